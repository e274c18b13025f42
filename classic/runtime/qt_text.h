// Texts between the runtime (UTF-16 std::u16string) and Qt (QString).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace classic {

inline QString Qs(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
inline std::u16string Us(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

}  // namespace classic
