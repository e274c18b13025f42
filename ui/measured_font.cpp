#include "ui/measured_font.h"

#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "ui/text_measure.h"

namespace ui {

namespace {

// Letters, digits and the blank in the proportions of ordinary text.
constexpr std::u16string_view kSample = u"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QFont MeasuredFont(std::u16string_view family, int pointSize, bool bold) {
  if (pointSize <= 0) pointSize = 8;
  using Key = std::tuple<std::u16string, int, bool>;
  static std::map<Key, int> pixelSizes;  // the fit depends only on the installed fonts
  QFont font(ToQ(family));
  font.setBold(bold);
  const Key key{std::u16string(family), pointSize, bold};
  auto found = pixelSizes.find(key);
  if (found == pixelSizes.end()) {
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    const double real = QFontMetricsF(font).horizontalAdvance(ToQ(kSample));
    const double table = MeasureTextWidth(kSample, pointSize);
    const int nominal = (pointSize * 96 + 36) / 72;  // the point size at 96 pixels per inch
    int pixels = nominal;
    if (real > 0) pixels = std::clamp(static_cast<int>(std::floor(kProbe * table / real)), 1, nominal);
    found = pixelSizes.emplace(key, pixels).first;
  }
  font.setPixelSize(found->second);
  return font;
}

}  // namespace ui
