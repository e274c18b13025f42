#include "engine/index/equal_keys.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/index/text_key.h"
#include "engine/rows/row_format.h"

namespace idx {

namespace {

// More keys than this and a scan answers instead.
constexpr size_t kMaxProbeKeys = 64;
// A text of up to this many units keeps its locale key within 1024 bytes in
// all its forms.
constexpr size_t kLongLocaleText = 100;

bool IsTextType(int32_t type) { return type == rows::coltype::kText || type == rows::coltype::kMemo; }

// The one fold of the comparison: Arabic written variants, then case, width
// and kana. Empty for a code unit the Arabic fold drops.
std::u16string FoldedUnit(char16_t c) {
  const std::u16string arabic = rt::FoldArabicText(std::u16string_view(&c, 1));
  return arabic.empty() ? arabic : rt::FoldText(arabic);
}

// Which code units fold to each folded unit, and the locale weights of each
// code unit on its own (its locale key less the closing 01 00), learned once.
class FoldClasses {
 public:
  static FoldClasses& Get() {
    static FoldClasses classes;
    return classes;
  }

  // False when some code unit the fold drops has a weight of its own in the
  // locale key: equal texts would then have keys that cannot be listed.
  bool DroppedUnitsWeightless() const { return droppedWeightless_; }

  // The code units folding to f (f itself first when it folds to itself).
  std::vector<char16_t> Members(char16_t f) const {
    std::vector<char16_t> out;
    auto [from, to] = std::equal_range(byFold_.begin(), byFold_.end(), std::pair<char16_t, char16_t>(f, 0),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = from; it != to; ++it) out.push_back(it->second);
    return out;
  }

  storage::Bytes Weights(char16_t c) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = weights_.find(c);
    if (it != weights_.end()) return it->second;
    storage::Bytes key = LocaleTextKey(std::u16string(1, c));
    key.resize(key.size() >= 2 ? key.size() - 2 : 0);
    return weights_.emplace(c, std::move(key)).first->second;
  }

 private:
  FoldClasses() {
    byFold_.reserve(0x10000);
    for (uint32_t u = 0; u < 0x10000; ++u) {
      const char16_t c = static_cast<char16_t>(u);
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::u16string f = FoldedUnit(c);
      if (f.empty()) {
        droppedWeightless_ = droppedWeightless_ && Weights(c).empty();
        continue;
      }
      if (f.size() == 1) byFold_.emplace_back(f[0], c);
    }
    std::stable_sort(byFold_.begin(), byFold_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  std::vector<std::pair<char16_t, char16_t>> byFold_;
  bool droppedWeightless_ = true;
  std::mutex mutex_;
  std::unordered_map<char16_t, storage::Bytes> weights_;
};

// Every combination of one choice per position, each text built and given to
// take; false as soon as take refuses (too many keys).
template <class Take>
bool EachCombination(const std::vector<std::vector<char16_t>>& choices, size_t length, std::u16string& text,
                     Take&& take) {
  if (text.size() == length) return take(text);
  for (char16_t c : choices[text.size()]) {
    text.push_back(c);
    const bool more = EachCombination(choices, length, text, take);
    text.pop_back();
    if (!more) return false;
  }
  return true;
}

void AddKey(std::vector<storage::Bytes>& keys, storage::Bytes key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
}

std::optional<std::vector<storage::Bytes>> TextSegments(const TextKeyState& tables, const std::u16string& sought,
                                                        bool memo) {
  FoldClasses& classes = FoldClasses::Get();
  if (!classes.DroppedUnitsWeightless()) return std::nullopt;
  const std::u16string folded = rt::FoldText(rt::FoldArabicText(sought));
  // Per position, one code unit for each distinct key a form of it can
  // give: the table path's lower-cased printable ASCII units and the locale
  // path's distinct weights.
  std::vector<std::vector<char16_t>> tableChoices(folded.size()), localeChoices(folded.size());
  bool tableForm = folded.size() > 0;
  for (size_t i = 0; i < folded.size(); ++i) {
    std::vector<storage::Bytes> seen;
    for (char16_t c : classes.Members(folded[i])) {
      const char16_t lower = rt::LowerChar(c);
      if (lower >= 32 && lower <= 126 &&
          std::find(tableChoices[i].begin(), tableChoices[i].end(), lower) == tableChoices[i].end())
        tableChoices[i].push_back(lower);
      storage::Bytes w = classes.Weights(c);
      if (std::find(seen.begin(), seen.end(), w) == seen.end()) {
        seen.push_back(std::move(w));
        localeChoices[i].push_back(c);
      }
    }
    if (localeChoices[i].empty()) localeChoices[i].push_back(folded[i]);
    tableForm = tableForm && !tableChoices[i].empty();
  }

  std::vector<storage::Bytes> segments;
  bool fits = true;
  // Forms made only of printable ASCII take the table path, with the text's
  // own trimming and cut; the empty text keys as 01 00 on both paths.
  if (folded.empty()) segments.push_back(EncodeTextKey(u"", tables));
  std::u16string text;
  if (tableForm)
    fits = EachCombination(tableChoices, folded.size(), text, [&](const std::u16string& t) {
      AddKey(segments, EncodeIndexColumnKey(tables, rows::coltype::kText, rt::Variant(t)));
      return segments.size() <= kMaxProbeKeys;
    });
  // Any other form takes the locale path. Units the fold drops have no
  // weight, so the key is that of what remains after trimming and cutting:
  // a prefix of the folded text. Trimming takes trailing blanks only; a Memo
  // value cut at 255 units may keep any prefix. A locale key that cannot be
  // built (past 1024 bytes, which long texts with marks may reach) is 01 00.
  if (memo || folded.size() > kLongLocaleText) AddKey(segments, storage::Bytes{0x01, 0x00});
  size_t shortest = folded.size();
  if (memo) {
    shortest = 0;
  } else {
    while (shortest > 0 && folded[shortest - 1] == u' ') --shortest;
  }
  const size_t longest = std::min(folded.size(), kMaxKeyTextLength);
  for (size_t length = std::max<size_t>(shortest, 1); fits && length <= longest; ++length) {
    text.clear();
    fits = EachCombination(localeChoices, length, text, [&](const std::u16string& t) {
      AddKey(segments, LocaleTextKey(t));
      return segments.size() <= kMaxProbeKeys;
    });
  }
  if (!fits) return std::nullopt;
  return segments;
}

storage::Bytes WithFlag(storage::Bytes segment, bool descending) {
  storage::Bytes key;
  key.reserve(segment.size() + 1);
  key.push_back(descending ? 0x80 : 0x7F);
  for (uint8_t b : segment) key.push_back(descending ? static_cast<uint8_t>(255 - b) : b);
  return key;
}

}  // namespace

std::optional<std::vector<storage::Bytes>> EqualValueKeys(const TextKeyState& keys, const rt::Variant& value,
                                                          int32_t columnType, bool descending) {
  if (rt::IsNullOrEmpty(value) || value.isArray() || value.isObject()) return std::nullopt;
  if (IsTextType(columnType)) {
    if (!value.isString() || rt::IsNumeric(value)) return std::nullopt;
    std::optional<std::vector<storage::Bytes>> segments =
        TextSegments(keys, value.str(), columnType == rows::coltype::kMemo);
    if (!segments) return std::nullopt;
    for (storage::Bytes& s : *segments) s = WithFlag(std::move(s), descending);
    return segments;
  }
  storage::Bytes key = EncodeIndexColumnKey(keys, value, columnType, descending);
  if (key.empty()) return std::nullopt;
  std::vector<storage::Bytes> out;  // (an initializer list would copy the key)
  out.push_back(std::move(key));
  if (columnType >= 6 && columnType <= 8) {
    // -0 and 0 are equal numbers with different keys.
    double x = 0;
    try {
      x = rt::ToDouble(value);
    } catch (const rt::Error&) {
      return std::nullopt;
    }
    if (columnType == 6 ? static_cast<float>(x) == 0.0f : x == 0.0) {
      out.push_back(EncodeIndexColumnKey(keys, rt::Variant(0.0), columnType, descending));
      out.push_back(EncodeIndexColumnKey(keys, rt::Variant(-0.0), columnType, descending));
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
    }
  }
  return out;
}

bool LookupTextsEqual(std::u16string_view a, std::u16string_view b) {
  if (!rt::HasArabicBlockChar(a) && !rt::HasArabicBlockChar(b)) return rt::TextEquals(a, b);
  return rt::TextEquals(rt::FoldArabicText(a), rt::FoldArabicText(b));
}

}  // namespace idx
