// Built-in text functions. Texts are UTF-16 code units; lengths and
// positions count code units from 1. Most read their texts with
// Args::Text(i, ""), so Null and Empty count as the empty text rather than
// propagating Null. A name with a trailing "$" behaves as the name without.
//
// Comparison modes of InStr, InStrRev, Replace and Split: 0 compares code units exactly,
// 1 as text ignoring case, width and kana; another value names a locale,
// and one this system does not know raises 5.
#include <string>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/builtins.h"
#include "vba/eval/format_named.h"
#include "vba/eval/text_helpers.h"
#include "vba/eval/text_limits.h"

namespace vba {

namespace {

using rt::Variant;

constexpr int32_t kMaxLength = 1073741823;  // the longest text a length argument may ask for

[[noreturn]] void InvalidArgument() { rt::Raise(5, {}); }

Variant Mid(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  const int32_t start = a.Long(1);
  const bool hasLength = a.Count() >= 3;
  const int32_t length = hasLength ? a.Long(2) : 0;
  if (start < 1 || start > kMaxLength + 1 || (hasLength && length < 0)) InvalidArgument();
  if (static_cast<size_t>(start) > s.size()) return Variant(u"");
  return Variant(s.substr(static_cast<size_t>(start - 1), hasLength ? static_cast<size_t>(length) : std::u16string::npos));
}

int32_t CountArgument(const CallArgs& a, int32_t i) {
  const int32_t n = a.Long(i);
  if (n < 0 || n > kMaxLength) InvalidArgument();
  return n;
}

Variant Left(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  return Variant(s.substr(0, static_cast<size_t>(CountArgument(a, 1))));
}

Variant Right(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  const size_t n = static_cast<size_t>(CountArgument(a, 1));
  return Variant(n >= s.size() ? s : s.substr(s.size() - n));
}

Variant Space(const CallArgs& a) {
  const int32_t n = CountArgument(a, 0);
  CheckTextLength(static_cast<size_t>(n));
  return Variant(std::u16string(static_cast<size_t>(n), u' '));
}

Variant String(const CallArgs& a) {
  const Variant count = a.Value(0);
  const std::u16string c = a.Text(1, u" ");
  const int32_t n = rt::ToLong(count);
  if (c.empty() || n < 0 || n > kMaxLength) InvalidArgument();
  CheckTextLength(static_cast<size_t>(n));
  return Variant(std::u16string(static_cast<size_t>(n), c.front()));
}


Variant Chr(const CallArgs& a) {
  const int32_t code = a.Long(0);
  // The code page (1252) is a single-byte one: only 0..255 exist.
  if (code < 0 || code > 255) InvalidArgument();
  return Variant(std::u16string(1, rt::AnsiToChar(static_cast<uint8_t>(code))));
}

Variant ChrW(const CallArgs& a) {
  const int32_t code = a.Long(0);
  if (code < -32768 || code > 65535) InvalidArgument();
  return Variant(std::u16string(1, static_cast<char16_t>(code & 0xFFFF)));
}

Variant Asc(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  if (s.empty()) return Variant(int32_t{0});
  // The first character, a surrogate pair counting as one.
  const size_t units = (s.size() >= 2 && s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) ? 2 : 1;
  return Variant(int32_t{rt::ToAnsi(std::u16string_view(s).substr(0, units)).front()});
}

Variant AscW(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  return Variant(s.empty() ? int32_t{0} : int32_t{static_cast<int16_t>(s.front())});
}

// ---- Searching ---------------------------------------------------------------------

enum class Comparison { Binary, Text };

Comparison ComparisonOf(int32_t mode) {
  if (mode == 0) return Comparison::Binary;
  // vbTextCompare and the locales of this system (user and system default,
  // invariant, English (United States)).
  if (mode == 1 || mode == 0x400 || mode == 0x800 || mode == 0x7F || mode == 0x409) return Comparison::Text;
  InvalidArgument();
}

// 0-based position of the first occurrence of find in s at or after from;
// npos when there is none. find is not empty.
size_t FindFrom(std::u16string_view s, std::u16string_view find, size_t from, Comparison mode) {
  if (mode == Comparison::Binary) return s.find(find, from);
  for (size_t i = from; i + find.size() <= s.size(); ++i)
    if (rt::TextEquals(s.substr(i, find.size()), find)) return i;
  return std::u16string_view::npos;
}

// Split(s[, delimiter[, limit[, compare]]]): at most limit pieces (-1: no
// limit), the last one holding the rest of s.
Variant Split(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  const std::u16string delimiter = a.Count() == 1 ? std::u16string(u" ") : a.String(1);
  const int32_t limit = a.Present(2) ? a.Long(2) : -1;
  const Comparison mode = ComparisonOf(a.Present(3) ? a.Long(3) : 0);
  if (limit < -1) InvalidArgument();
  std::vector<Variant> pieces;
  if (!s.empty() && limit != 0) {
    if (delimiter.empty()) {
      pieces.emplace_back(s);
    } else {
      size_t start = 0;
      while (limit == -1 || pieces.size() + 1 < static_cast<size_t>(limit)) {
        const size_t at = FindFrom(s, delimiter, start, mode);
        if (at == std::u16string::npos) break;
        pieces.emplace_back(s.substr(start, at - start));
        start = at + delimiter.size();
      }
      pieces.emplace_back(s.substr(start));
    }
  }
  return Variant(rt::Array::FromList(std::move(pieces), rt::VarType::String));
}

// InStr([start, ]s, t[, compare]): a compare argument needs the start.
Variant InStr(const CallArgs& a) {
  if (a.Count() < 2) return Variant(int32_t{0});
  std::u16string s, t;
  int32_t start = 1;
  Comparison mode = Comparison::Binary;
  if (a.Count() == 2) {
    s = a.Text(0, u"");
    t = a.Text(1, u"");
  } else {
    const Variant first = a.Value(0);
    s = a.Text(1, u"");
    t = a.Text(2, u"");
    start = rt::ToLong(first);
    if (a.Present(3)) mode = ComparisonOf(a.Long(3));
  }
  if (s.empty()) return Variant(int32_t{0});
  if (start < 1 || start > kMaxLength + 1) InvalidArgument();
  if (t.empty()) return Variant(start);
  if (static_cast<size_t>(start) > s.size()) return Variant(int32_t{0});
  const size_t at = FindFrom(s, t, static_cast<size_t>(start - 1), mode);
  return Variant(at == std::u16string::npos ? int32_t{0} : static_cast<int32_t>(at + 1));
}

Variant InStrRev(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  const std::u16string t = a.Text(1, u"");
  const int32_t start = a.Present(2) ? a.Long(2) : -1;
  const Comparison mode = ComparisonOf(a.Present(3) ? a.Long(3) : 0);
  if (start == 0 || start < -1) InvalidArgument();
  if (s.empty()) return Variant(int32_t{0});
  const size_t end = start == -1 ? s.size() : static_cast<size_t>(start);  // last position an occurrence may end at
  if (t.empty()) return Variant(end <= s.size() ? static_cast<int32_t>(end) : int32_t{0});
  int32_t found = 0;
  for (size_t at = FindFrom(s, t, 0, mode); at != std::u16string::npos && at + t.size() <= end;
       at = FindFrom(s, t, at + 1, mode)) {
    found = static_cast<int32_t>(at + 1);
  }
  return Variant(found);
}

Variant Replace(const CallArgs& a) {
  const std::u16string s = a.Text(0, u"");
  const std::u16string find = a.Text(1, u"");
  const std::u16string with = a.Text(2, u"");
  const int32_t start = a.Present(3) ? a.Long(3) : 1;
  const int32_t count = a.Present(4) ? a.Long(4) : -1;
  const Comparison mode = ComparisonOf(a.Present(5) ? a.Long(5) : 0);
  if (start < 1 || count < -1) InvalidArgument();
  if (static_cast<size_t>(start) > s.size()) return Variant(u"");
  const std::u16string_view rest = std::u16string_view(s).substr(static_cast<size_t>(start - 1));
  if (find.empty() || count == 0) return Variant(rest);
  // The occurrences are counted first, so that the result's length is known
  // (and checked) before anything is built.
  std::vector<size_t> found;
  for (size_t at = FindFrom(rest, find, 0, mode); at != std::u16string_view::npos && (count == -1 || found.size() < static_cast<size_t>(count));
       at = FindFrom(rest, find, at + find.size(), mode)) {
    found.push_back(at);
  }
  CheckTextLength(rest.size() - found.size() * find.size() + found.size() * with.size());
  std::u16string out;
  out.reserve(rest.size() - found.size() * find.size() + found.size() * with.size());
  size_t from = 0;
  for (size_t at : found) {
    out.append(rest.substr(from, at - from));
    out += with;
    from = at + find.size();
  }
  out.append(rest.substr(from));
  return Variant(std::move(out));
}

Variant StrComp(const CallArgs& a) {
  const int32_t mode = a.Count() >= 3 ? a.Long(2) : 0;
  const std::u16string l = a.Text(0, u"");
  const std::u16string r = a.Text(1, u"");
  if (mode != 0) return Variant(int32_t{rt::TextCompare(l, r)});
  const int c = l.compare(r);
  return Variant(int32_t{c < 0 ? -1 : c > 0 ? 1 : 0});
}

// The format argument is a value like any other (a literal or a variable).
Variant Format(const CallArgs& a) {
  const Variant value = a.Value(0);
  const std::u16string format = a.Count() >= 2 ? a.Text(1, u"") : std::u16string();
  return Variant(FormatNamed(value, format));
}

// Len(Null) is Null, as every operation on Null is.
Variant Len(const CallArgs& a) {
  const Variant v = a.Value(0);
  if (v.isNull()) return Variant::Null();
  return Variant(static_cast<int32_t>(rt::TextOrDefault(v, u"").size()));
}
Variant TrimText(const CallArgs& a) { return Variant(rt::Trim(a.Text(0, u""))); }
Variant LTrimText(const CallArgs& a) { return Variant(rt::LTrim(a.Text(0, u""))); }
Variant RTrimText(const CallArgs& a) { return Variant(rt::RTrim(a.Text(0, u""))); }
Variant UCase(const CallArgs& a) { return Variant(rt::UpperCase(a.Text(0, u""))); }
Variant LCase(const CallArgs& a) { return Variant(rt::LowerCase(a.Text(0, u""))); }

// Format's first-day-of-week and first-week-of-year arguments are not in the
// dialect: a call that gives them is refused.
constexpr Builtin kTextBuiltins[] = {
    {u"LEN", Len, 1},           {u"MID", Mid, 3},             {u"MID$", Mid, 3},          {u"LEFT", Left, 2},
    {u"LEFT$", Left, 2},        {u"RIGHT", Right, 2},         {u"RIGHT$", Right, 2},      {u"TRIM", TrimText, 1},
    {u"TRIM$", TrimText, 1},    {u"LTRIM", LTrimText, 1},     {u"LTRIM$", LTrimText, 1},  {u"RTRIM", RTrimText, 1},
    {u"RTRIM$", RTrimText, 1},  {u"UCASE", UCase, 1},         {u"UCASE$", UCase, 1},      {u"LCASE", LCase, 1},
    {u"LCASE$", LCase, 1},      {u"SPACE", Space, 1},         {u"SPACE$", Space, 1},      {u"STRING", String, 2},
    {u"STRING$", String, 2},    {u"SPLIT", Split, 4},         {u"CHR", Chr, 1},           {u"CHR$", Chr, 1},
    {u"CHRW", ChrW, 1},         {u"CHRW$", ChrW, 1},          {u"ASC", Asc, 1},           {u"ASCW", AscW, 1},
    {u"INSTR", InStr, 4},       {u"INSTRREV", InStrRev, 4},   {u"REPLACE", Replace, 6},   {u"STRCOMP", StrComp, 3},
    {u"FORMAT", Format, 2},     {u"FORMAT$", Format, 2},
};

}  // namespace

std::span<const Builtin> TextBuiltins() { return kTextBuiltins; }

}  // namespace vba
