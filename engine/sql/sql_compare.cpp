#include "engine/sql/sql_compare.h"

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_set>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"

namespace sql {

std::u16string TextOf(const rt::Variant& v) { return v.isString() ? v.str() : rt::ToText(v); }

namespace {

int CompareDoubles(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareTexts(const std::u16string& a, const std::u16string& b) {
  // FoldArabicText only changes characters of the Arabic block; without any
  // the folded texts are the texts themselves.
  if (!rt::HasArabicBlockChar(a) && !rt::HasArabicBlockChar(b)) return rt::TextCompare(a, b);
  const int c = rt::TextCompare(rt::FoldArabicText(a), rt::FoldArabicText(b));
  return c != 0 ? c : rt::TextCompare(a, b);
}

// A date's serial as a point in time. Before day 0 the serial's whole part
// counts back while its fraction still counts forward (29 Dec 1899 06:00 is
// -1.25, 18:00 is -1.75), so the fraction is turned around there.
double TimeOrderOf(const rt::Variant& v) {
  const double d = rt::ToDouble(v);
  if (!v.isDate() || d >= 0) return d;
  const double day = std::trunc(d);
  return day - (d - day);
}

int CompareAscending(const rt::Variant& a, const rt::Variant& b) {
  if (a.isNull()) return b.isNull() ? 0 : -1;
  if (b.isNull()) return 1;
  // Dates take part in the numeric comparison by serial: their display text
  // (M/d/yyyy) does not sort in time order.
  const bool an = a.isDate() || rt::IsNumeric(a);
  const bool bn = b.isDate() || rt::IsNumeric(b);
  if (an && bn) return CompareDoubles(TimeOrderOf(a), TimeOrderOf(b));
  return CompareTexts(TextOf(a), TextOf(b));
}

}  // namespace

int32_t CompareValues(const rt::Variant& a, const rt::Variant& b, bool descending) {
  const int c = CompareAscending(a, b);
  return descending ? -c : c;
}

std::optional<double> ComparedNumberOf(const rt::Variant& v) {
  if (v.isNull() || !(v.isDate() || rt::IsNumeric(v))) return std::nullopt;
  return TimeOrderOf(v);
}

int32_t CompareStoredValues(const rt::Variant& a, const rt::Variant& b, bool descending) {
  int c;
  if (a.isString() && b.isString())
    c = CompareTexts(a.str(), b.str());
  else if (!a.isNull() && !b.isNull() && !a.isString() && !b.isString() && (a.isDate() || rt::IsNumeric(a)) &&
           (b.isDate() || rt::IsNumeric(b)))
    c = CompareDoubles(TimeOrderOf(a), TimeOrderOf(b));
  else
    c = CompareAscending(a, b);
  return descending ? -c : c;
}

bool AppendTextSortKey(std::u16string_view s, std::u16string& key, std::u16string& tie) {
  if (!rt::HasArabicBlockChar(s)) {
    rt::AppendFoldText(s, key);
    return false;
  }
  rt::AppendFoldText(rt::FoldArabicText(s), key);
  tie = rt::FoldText(s);
  return true;
}

std::optional<SortKey> SortKeyOf(const rt::Variant& v) {
  SortKey k;
  if (v.isNull()) return k;
  if (v.isString()) {
    k.kind = SortKey::Kind::Text;
    k.hasTie = AppendTextSortKey(v.str(), k.text, k.tie);
    return k;
  }
  if (!v.isDate() && !rt::IsNumeric(v)) return std::nullopt;
  k.kind = SortKey::Kind::Number;
  k.number = TimeOrderOf(v);
  return k;
}

std::optional<int32_t> CompareSortKey(const SortKey& a, const SortKey& b, bool descending) {
  int c;
  if (a.kind == SortKey::Kind::Null || b.kind == SortKey::Kind::Null) {
    c = a.kind == b.kind ? 0 : (a.kind == SortKey::Kind::Null ? -1 : 1);
  } else if (a.kind != b.kind) {
    return std::nullopt;
  } else if (a.kind == SortKey::Kind::Number) {
    c = CompareDoubles(a.number, b.number);
  } else {
    c = a.text.compare(b.text);
    // Without Arabic letters on either side the text is the whole comparison.
    if (c == 0 && (a.hasTie || b.hasTie)) c = (a.hasTie ? a.tie : a.text).compare(b.hasTie ? b.tie : b.text);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return descending ? -c : c;
}

size_t ValueKeyHash::operator()(const ValueKey& k) const {
  const size_t kind = static_cast<size_t>(k.kind) * 0x9E3779B97F4A7C15ull;
  if (k.kind == ValueKey::Kind::Number) return std::hash<double>()(k.number) ^ kind;
  return std::hash<std::u16string>()(k.text) ^ kind;
}

std::optional<ValueKey> NumberKeyOf(const rt::Variant& v) {
  if (v.isDate() || rt::IsNumeric(v)) return ValueKey::OfNumber(rt::ToDouble(v));
  return std::nullopt;
}

void AppendEqualityKeys(const rt::Variant& v, std::vector<ValueKey>& keys, bool withText) {
  if (std::optional<ValueKey> number = NumberKeyOf(v)) keys.push_back(std::move(*number));
  // Texts equal under the comparison are equal unfolded, ignoring case,
  // width and kana: their FoldText keys agree.
  if (withText) keys.push_back(ValueKey::OfText(rt::FoldText(TextOf(v))));
}

namespace {

// Marks the first row of each distinct key. elementOf(r, i) gives element i
// of row r or raises 9. Every key is built before the caller moves any row,
// so a failure leaves the rows whole.
template <class ElementOf>
std::vector<bool> FirstOfEachKey(size_t rowCount, int32_t columnCount, ElementOf elementOf,
                                 const sys::StopSignal* stop = nullptr) {
  std::vector<bool> keep(rowCount, false);
  DistinctRows seen;
  for (size_t r = 0; r < rowCount; ++r) {
    rt::CheckStop(stop);
    keep[r] = seen.First(columnCount, [&](int32_t i) -> const rt::Variant& { return elementOf(r, i); });
  }
  return keep;
}

}  // namespace

bool DistinctRows::WholeNumberOf(const rt::Variant& v, int64_t& number) {
  if (v.isArray()) return false;
  switch (v.type()) {
    case rt::VarType::Byte: number = v.byte(); return true;
    case rt::VarType::Integer: number = v.integer(); return true;
    case rt::VarType::Long: number = v.long_(); return true;
    case rt::VarType::LongLong: number = v.longLong(); return true;
    default: return false;
  }
}

bool DistinctRows::NumberWritten(std::u16string_view key, int64_t& number) {
  // rt::ToText writes an optional minus and at most 19 digits, without a
  // leading zero but for 0 itself.
  if (key.empty() || key.size() > 20) return false;
  char digits[21];
  for (size_t i = 0; i < key.size(); ++i) {
    const char16_t c = key[i];
    if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0))) return false;
    digits[i] = static_cast<char>(c);
  }
  const auto [end, error] = std::from_chars(digits, digits + key.size(), number);
  if (error != std::errc() || end != digits + key.size()) return false;
  return rt::IntToText(number) == key;
}

void RemoveDuplicateRows(RowSet& rows, int32_t columnCount, const sys::StopSignal* stop) {
  if (rows.size() < 2) return;
  const std::vector<bool> keep = FirstOfEachKey(
      rows.size(), columnCount,
      [&rows](size_t r, int32_t i) -> const rt::Variant& {
        if (static_cast<size_t>(i) >= rows[r].size()) rt::Raise(9, u"Database.RemoveDuplicateRows");
        return rows[r][static_cast<size_t>(i)];
      },
      stop);
  RowSet result;
  for (size_t r = 0; r < rows.size(); ++r)
    if (keep[r]) result.push_back(std::move(rows[r]));
  rows = std::move(result);
}

void RemoveDuplicateRows(std::shared_ptr<rt::Collection>& rows, int32_t columnCount) {
  if (!rows || rows->Count() < 2) return;
  const rt::Collection& in = *rows;
  const std::vector<bool> keep = FirstOfEachKey(
      static_cast<size_t>(in.Count()), columnCount, [&in](size_t r, int32_t i) -> const rt::Variant& {
        const rt::Variant& row = in.ItemAt(static_cast<int64_t>(r) + 1);
        if (!row.isArray() || row.isByteArray()) rt::Raise(13, u"Database.RemoveDuplicateRows");
        const rt::Array& a = row.array();
        if (!a.sized() || i > a.ubound() - a.lbound()) rt::Raise(9, u"Database.RemoveDuplicateRows");
        return a.at(a.lbound() + i);
      });
  auto result = rt::Collection::Make();
  for (size_t r = 0; r < keep.size(); ++r)
    if (keep[r]) result->Append(in.ItemAt(static_cast<int64_t>(r) + 1));
  rows = std::move(result);
}

}  // namespace sql
