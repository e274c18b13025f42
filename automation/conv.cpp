// Conversions and numeric readings. Text to number goes through two scanners:
// ScanLeading (the lenient leading-number reading of Val, SqlNumber and the
// index keys) and ParseStrict (the whole-text parse of the variant
// conversion and IsNumeric). Both build an exact decimal digit string and let
// std::from_chars round it once, so no reading depends on the C locale.
#include "automation/conv.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <string>

#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

// These helpers raise with an empty source; a caller that knows its own name can put it in, as
// WithSource does for the collections.
[[noreturn]] void TypeMismatch() { Raise(13, {}); }
[[noreturn]] void Overflow() { Raise(6, {}); }
[[noreturn]] void InvalidNull() { Raise(94, {}); }

// The ideographic space U+3000 counts as a blank along with the ASCII ones.
bool IsStripChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x3000; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Removes blanks inside the text as well as around it, so "1 2 3" becomes "123" before it is
// scanned.
std::u16string StripAll(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s)
    if (!IsStripChar(c)) out += c;
  return out;
}

// A decimal number as significant digits D times 10^P; rounding to a double
// happens once, here.
double DigitsToDouble(const std::string& digits, long long p, bool neg, bool* overflow = nullptr) {
  if (overflow) *overflow = false;
  // No kept digits means that only zeros were read; the sign still goes into the result.
  if (digits.empty()) return neg ? -0.0 : 0.0;
  // The digits are written as a whole number with an exponent, so "12345" with p = -2 becomes
  // "12345e-2", which is 123.45. The exponent is always present because the scientific format
  // requires one.
  std::string t = digits + "e" + std::to_string(p);
  double d = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::scientific);
  // from_chars leaves d unchanged here, so the size of the number decides the result: one digit
  // with p = 400 gives 401 > 0 and infinity, with p = -400 it gives -399 and zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives infinity; too small gives 0.
    bool big = p + static_cast<long long>(digits.size()) > 0;
    d = big ? HUGE_VAL : 0.0;
    if (overflow) *overflow = big;
  }
  return neg ? -d : d;
}

// Digits accumulated while scanning: leading zeros are dropped, at most
// `maxSig` significant digits are kept, and `power` is the decimal exponent
// of the last kept digit.
struct DigitAcc {
  // The value is digits times 10^power. "0012.50" drops the two leading zeros, keeps "12", then
  // takes 5 and 0 as "1250" with power -2; Decimals passes over the last zero and answers 1.
  std::string digits;
  long long power = 0;
  int maxSig = 1000;
  bool any = false;  // at least one digit seen
  void Int(char16_t c) {
    any = true;
    // The zero is dropped but any is already set, so "0" counts as a number with no kept digits.
    if (digits.empty() && c == u'0') return;
    if (static_cast<int>(digits.size()) < maxSig) digits += char(c);
    else ++power;  // beyond the significant digits: a zero in its place
  }
  void Frac(char16_t c) {
    any = true;
    // A fraction digit past the limit is below the last kept place, so power must not move.
    if (static_cast<int>(digits.size()) >= maxSig) return;
    // A zero right after the point holds no digit but shifts the place: "0.05" goes to power -1,
    // then keeps 5 with power -2.
    if (digits.empty() && c == u'0') {
      --power;
      return;
    }
    digits += char(c);
    --power;
  }
  // Decimal places of the value (trailing zeros of the digits do not count).
  long long Decimals() const {
    // Each trailing zero raises the exponent by one without changing the value, so 1.50 has one
    // decimal place. A power of zero or more means a whole number.
    long long p = power;
    for (size_t i = digits.size(); i > 0 && digits[i - 1] == '0'; --i) ++p;
    return p < 0 ? -p : 0;
  }
};

// Reads an exponent "E[+-]digits" at s[i]; returns false (and leaves i) when
// there is none.
bool ReadExponent(std::u16string_view s, size_t& i, long long& exp) {
  if (i >= s.size() || (s[i] != u'e' && s[i] != u'E')) return false;
  size_t j = i + 1;
  bool neg = false;
  if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) neg = s[j++] == u'-';
  // A lone "E" or "E+" is not an exponent, and i stays at the "E" so the caller can decide what
  // the leftover means.
  if (j >= s.size() || !IsDigit(s[j])) return false;
  long long e = 0;
  // All the digits are consumed, but the value stops growing once it reaches 100000. That is far
  // beyond the range of a Double and keeps e from overflowing on a long run of digits.
  for (; j < s.size() && IsDigit(s[j]); ++j)
    if (e < 100000) e = e * 10 + (s[j] - u'0');
  exp = neg ? -e : e;
  i = j;
  return true;
}

// A "&H"/"&O" literal at s[i] (i at "&"). Returns false when s[i] does not
// start one. `value` is the unsigned value; `tooBig` says it needs more than
// 32 bits.
bool ReadRadix(std::u16string_view s, size_t& i, uint64_t& value, bool& tooBig, bool& anyDigit) {
  // The three results are set only once the prefix is recognised; on false they may be
  // uninitialised in the caller. A bare "&H" returns true with anyDigit false.
  if (i + 1 >= s.size() || s[i] != u'&') return false;
  char16_t k = AsciiUpper(s[i + 1]);
  if (k != u'H' && k != u'O') return false;
  unsigned base = k == u'H' ? 16 : 8;
  size_t j = i + 2;
  value = 0;
  tooBig = false;
  anyDigit = false;
  for (; j < s.size(); ++j) {
    char16_t c = AsciiUpper(s[j]);
    unsigned d;
    if (IsDigit(c)) d = c - u'0';
    else if (base == 16 && c >= u'A' && c <= u'F') d = 10 + (c - u'A');
    else break;
    // An octal literal ends at an 8 or 9: "&O18" has the value 1 and stops at the 8.
    if (d >= base) break;
    anyDigit = true;
    // Once past 32 bits the value is frozen, so the 64-bit product cannot overflow, while the
    // remaining digits are still consumed.
    if (value > 0xFFFFFFFFull) tooBig = true;
    else value = value * base + d;
  }
  // Catches a literal whose last digit took it past 32 bits, since the test in the loop looks only
  // at earlier digits.
  if (value > 0xFFFFFFFFull) tooBig = true;
  i = j;
  return true;
}

// The 16-bit rule of radix literals: 8000..FFFF are Integers (negative) unless
// a type character that widens the literal follows; above FFFF the literal is
// a 32-bit Long.
double RadixValue(uint64_t v, char16_t next) {
  // "&HFFFF" gives 65535 - 65536 = -1, while "&HFFFF&" stays 65535. The value must fit 32 bits, so
  // callers deal with tooBig first.
  if (v >= 0x8000 && v <= 0xFFFF && next != u'!' && next != u'#' && next != u'&' && next != u'@')
    return static_cast<double>(static_cast<int64_t>(v) - 65536);
  // The upper half of the 32-bit range is read as two's complement: 80000000 becomes -2147483648.
  if (v >= 0x80000000ull) return static_cast<double>(static_cast<int64_t>(v) - (int64_t{1} << 32));
  return static_cast<double>(v);
}

// end lets a caller look at the character behind the number, which is how Val finds a type
// character.
struct Leading {
  bool found = false;
  double value = 0;
  long long decimals = 0;  // decimal places of the number as written
  bool overflow = false;   // beyond Double (or a radix literal beyond 32 bits)
  size_t end = 0;          // index after the number
};

// The longest leading number of s (already stripped as the reading requires).
Leading ScanLeading(std::u16string_view s, bool radix) {
  Leading r;
  size_t i = 0;
  if (radix && i < s.size() && s[i] == u'&') {
    uint64_t v;
    bool big, any;
    size_t j = i;
    // A bare "&H" is consumed but not found. An "&" that starts no radix literal falls through to
    // the decimal scan, which finds no digit either.
    if (ReadRadix(s, j, v, big, any)) {
      r.found = any;
      r.end = j;
      r.overflow = big;
      r.value = big ? static_cast<double>(v) : RadixValue(v, j < s.size() ? s[j] : u'\0');
      return r;
    }
  }
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  DigitAcc acc;
  // Further whole digits only raise the exponent and further fraction digits are dropped, so a
  // long text keeps its size but not its last places.
  acc.maxSig = 32;
  for (; i < s.size() && IsDigit(s[i]); ++i) acc.Int(s[i]);
  if (i < s.size() && s[i] == u'.') {
    size_t j = i + 1;
    for (; j < s.size() && IsDigit(s[j]); ++j) acc.Frac(s[j]);
    // The point is taken only when a digit stands on either side of it: "5." and ".5" are numbers,
    // "." alone is not.
    if (acc.any) i = j;
  }
  if (!acc.any) return r;
  long long exp = 0;
  ReadExponent(s, i, exp);
  acc.power += exp;
  r.found = true;
  r.end = i;
  // Counted after the exponent is applied: "1.25E1" is 12.5 and has one decimal place.
  r.decimals = acc.Decimals();
  r.value = DigitsToDouble(acc.digits, acc.power, neg, &r.overflow);
  return r;
}

// Overflow is kept apart from NotNumber because the two lead to different errors, 6 and 13.
enum class Parsed { Ok, NotNumber, Overflow };

// canonical stays empty for a radix literal and for text that was refused; check status and radix
// before using it.
struct Strict {
  Parsed status = Parsed::NotNumber;
  double value = 0;
  bool radix = false;
  std::u16string canonical;  // "-123.45e6" form of a decimal number, for Decimal
};

// withCanonical: also give the canonical form (readers of the value alone
// skip making it).
Strict ParseStrict(std::u16string_view s, bool withCanonical = true) {
  Strict r;
  size_t b = 0, e = s.size();
  while (b < e && IsStripChar(s[b])) ++b;
  while (e > b && IsStripChar(s[e - 1])) --e;
  s = s.substr(b, e - b);
  if (s.empty()) return r;
  size_t i = 0;
  if (s[0] == u'&') {
    uint64_t v;
    bool big, any;
    // The literal must fill the whole text, so a type character behind it, as in "&HFF&", makes
    // the text no number here, unlike in Val.
    if (!ReadRadix(s, i, v, big, any) || !any || i != s.size()) return r;
    r.radix = true;
    if (big) {
      r.status = Parsed::Overflow;
      return r;
    }
    r.value = RadixValue(v, u'\0');
    r.status = Parsed::Ok;
    return r;
  }
  // One sign in all is accepted, in front or behind, and none together with a parenthesis: "(-5)"
  // stops at the "-" with no digit read and is refused.
  bool neg = false, sign = false, paren = false, dollar = false;
  // Leading decoration: "(", one sign, one "$", blanks after them.
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'(' && i == 0) paren = true;
    else if ((c == u'+' || c == u'-') && !sign && !paren) {
      sign = true;
      neg = c == u'-';
    } else if (c == u'$' && !dollar) dollar = true;
    else if (c == u' ' && i > 0) continue;
    else break;
  }
  DigitAcc acc;
  bool point = false;
  // Commas are skipped after the first digit and before the point, without a check of the
  // grouping: "1,234.5" and "12,34.5" both read as 1234.5.
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    if (IsDigit(c)) point ? acc.Frac(c) : acc.Int(c);
    else if (c == u',' && !point && acc.any) continue;
    else if (c == u'.' && !point) point = true;
    else break;
  }
  if (!acc.any) return r;
  long long exp = 0;
  // An "e" with no digits behind it refuses the whole text, where ScanLeading would read the
  // number in front of it.
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E') && !ReadExponent(s, i, exp)) return r;
  acc.power += exp;
  // Trailing decoration: blanks, a sign when none led, ")" closing "(".
  while (i < s.size() && s[i] == u' ') ++i;
  // A trailing sign counts when none led: "5-" is -5.
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-') && !sign && !paren) {
    sign = true;
    neg = s[i++] == u'-';
    while (i < s.size() && s[i] == u' ') ++i;
  }
  // Parentheses mean a negative number, and the closing one is required: "(5)" is -5, "(5" is
  // refused.
  if (paren) {
    if (i >= s.size() || s[i] != u')') return r;
    ++i;
    neg = true;
  }
  // Anything left over makes the text no number; this is what separates the strict parse from the
  // leading one.
  if (i != s.size()) return r;
  bool over = false;
  r.value = DigitsToDouble(acc.digits, acc.power, neg, &over);
  r.status = over ? Parsed::Overflow : Parsed::Ok;
  if (!withCanonical) return r;
  // The kept digits go out as a whole number with the exponent: "($1,234.50)" gives "-123450e-2".
  std::string c = (neg ? "-" : "") + (acc.digits.empty() ? std::string("0") : acc.digits) + "e" + std::to_string(acc.power);
  r.canonical.assign(c.begin(), c.end());
  return r;
}

// Text that is a number too large for a Double raises 6; text that is no number raises 13.
double StrictDouble(const std::u16string& s) {
  Strict p = ParseStrict(s, false);
  if (p.status == Parsed::Overflow) Overflow();
  if (p.status != Parsed::Ok) TypeMismatch();
  return p.value;
}

// The value itself, or for an object the value of its default member
// (followed through objects whose default is again an object).
const Variant& Resolve(const Variant& v, Variant& holder) {
  // The result refers either to v itself or to holder, so both must outlive its use. Callers
  // therefore declare holder next to the reference.
  if (!v.isObject()) return v;
  const Variant* cur = &v;
  for (int depth = 0; cur->isObject(); ++depth) {
    if (cur->isNothing()) Raise(91, {});
    // Ends a chain of default members that leads back to itself: after sixteen steps an object
    // that is still not a plain value raises 13.
    if (depth >= 16) TypeMismatch();
    holder = DefaultValueOf(cur->object());
    cur = &holder;
  }
  return *cur;
}

[[noreturn]] void NotConvertible(const Variant& v) {
  // Null has its own error, 94; whatever else has no conversion raises 13.
  if (v.isNull()) InvalidNull();
  TypeMismatch();
}

// The upper bound is exclusive because 2^63 is a Double and 2^63 - 1 is not. NaN fails both
// comparisons and so counts as out of range.
bool InRangeLongLong(double r) { return r >= -9223372036854775808.0 && r < 9223372036854775808.0; }

int64_t CheckRange(int64_t x, int64_t lo, int64_t hi) {
  if (x < lo || x > hi) Overflow();
  return x;
}

// Whole-number conversion with the target range lo..hi.
int64_t ToWhole(const Variant& in, int64_t lo, int64_t hi) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Empty: return CheckRange(0, lo, hi);
    case VarType::Boolean: return CheckRange(v.boolean() ? -1 : 0, lo, hi);
    case VarType::Byte: return CheckRange(v.byte(), lo, hi);
    case VarType::Integer: return CheckRange(v.integer(), lo, hi);
    case VarType::Long: return CheckRange(v.long_(), lo, hi);
    // Whole kinds are checked as integers without a detour through Double, which would lose digits
    // above 2^53.
    case VarType::LongLong: return CheckRange(v.longLong(), lo, hi);
    case VarType::Currency: return CheckRange(v.currency().RoundToInt64(), lo, hi);
    case VarType::Decimal: return CheckRange(v.decimal().ToInt64(), lo, hi);
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
    case VarType::String: {
      double d = v.type() == VarType::Single ? v.single()
                 : v.type() == VarType::Double ? v.double_()
                 : v.type() == VarType::Date  ? v.dateSerial()
                                              : StrictDouble(v.str());
      // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
      // The range applies to the rounded value, so for an Integer 32767.4 passes and 32767.5
      // raises 6.
      double r = std::nearbyint(d);
      // Has to come before the cast, which is undefined for a value outside the 64-bit range.
      if (!InRangeLongLong(r)) Overflow();
      return CheckRange(static_cast<int64_t>(r), lo, hi);
    }
    default: NotConvertible(v);
  }
}

// Widens each char by itself, which is right only for ASCII text such as the output of to_chars.
std::u16string Ascii(const char* b, const char* e) { return std::u16string(b, e); }

// Shared text of Double and Single: `sig` significant digits, plain notation
// for -5 < exponent < plainLimit.
std::u16string FloatText(double d, int sig, int plainLimit) {
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d < 0 ? u"-Infinity" : u"Infinity";
  // Also catches negative zero, which would otherwise print with a sign.
  if (d == 0) return u"0";
  char buf[64];
  // The precision counts the digits behind the point, so sig - 1 gives sig digits in all.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, sig - 1);
  std::string t(buf, res.ptr);
  bool neg = t[0] == '-';
  if (neg) t.erase(0, 1);
  size_t epos = t.find('e');
  // Read from the rounded text, not computed from d: 999999999999999.9 at 15 digits rounds up to 1
  // with exponent 15 and so takes the E form.
  int exp = std::stoi(t.substr(epos + 1));
  std::string digits;
  for (size_t k = 0; k < epos; ++k)
    if (t[k] != '.') digits += t[k];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // With 15 digits, 0.00012 has exponent -4 and prints as "0." + "000" + "12"; 1200 is "12" plus
  // two zeros; 1234.5 is split after four digits. 0.00001 has exponent -5 and prints as "1E-05".
  if (exp > -5 && exp < plainLimit) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out += digits;
      out.append(static_cast<size_t>(exp + 1) - digits.size(), '0');
    } else {
      out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "E-" : "E+";
    int a = exp < 0 ? -exp : exp;
    // The exponent has at least two digits.
    if (a < 10) out += '0';
    out += std::to_string(a);
  }
  return Ascii(out.data(), out.data() + out.size());
}

}  // namespace

// ---- readings ----------------------------------------------------------------

double Val(std::u16string_view text) {
  // Blanks are gone before the scan, so "1 234abc" reads as 1234 and the "a" ends the number.
  std::u16string s = StripAll(text);
  Leading r = ScanLeading(s, true);
  if (!r.found) return 0;
  if (r.overflow) Overflow();
  char16_t next = r.end < s.size() ? s[r.end] : u'\0';
  // A type character right behind the number limits it: "12%" is 12, "1.5%" raises 13 and "40000%"
  // raises 6. Any other character is simply where the reading stopped.
  switch (next) {
    case u'%':
      if (r.decimals > 0) TypeMismatch();
      if (r.value < -32768 || r.value > 32767) Overflow();
      break;
    case u'&':
      if (r.decimals > 0) TypeMismatch();
      if (r.value < -2147483648.0 || r.value > 2147483647.0) Overflow();
      break;
    case u'@':
      if (r.decimals > 4) TypeMismatch();
      if (std::fabs(r.value) > 922337203685477.5807) Overflow();
      break;
    default: break;
  }
  return r.value;
}

double SqlNumber(std::u16string_view text) {
  std::u16string s = StripAll(text);
  Leading r = ScanLeading(s, true);
  // Shares Val's scan but ignores type characters and the overflow flag: "1E400" gives infinity
  // here, where Val raises 6.
  return r.found ? r.value : 0;
}

// Text without a leading number gives 0 and "2.5" gives 2; a value outside 32 bits, infinity
// included, raises 6 in RoundToLong.
int32_t RequestInt32(std::u16string_view text) { return RoundToLong(SqlNumber(text)); }

namespace {

// A whole number of up to 15 digits with at most a leading sign, blanks
// around it: the common text of typed and imported values, read without the
// general parser (whose reading of it is the same exact value).
std::optional<double> PlainWholeNumber(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsStripChar(s[b])) ++b;
  while (e > b && IsStripChar(s[e - 1])) --e;
  size_t i = b;
  const bool neg = i < e && s[i] == u'-';
  if (i < e && (s[i] == u'-' || s[i] == u'+')) ++i;
  // Fifteen digits stay below 2^53, so the value is exact as a Double. An empty result here does
  // not mean that the text is no number, only that ParseStrict has to decide.
  if (i == e || e - i > 15) return std::nullopt;
  int64_t v = 0;
  for (; i < e; ++i) {
    if (!IsDigit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - u'0');
  }
  const double d = static_cast<double>(v);
  return neg ? -d : d;
}

}  // namespace

std::optional<double> TryParseNumberText(std::u16string_view text) {
  if (std::optional<double> plain = PlainWholeNumber(text)) return plain;
  Strict p = ParseStrict(text, false);
  // Overflow is refused as well, so "1E400" is not a number for the callers of this function.
  if (p.status != Parsed::Ok) return std::nullopt;
  return p.value;
}

double IndexKeyNumber(const Variant& v) {
  // An object gives 0 without its default member being read.
  if (v.isArray() || v.isObject() || IsNullOrEmpty(v) || v.isError()) return 0;
  if (v.isDate()) return v.dateSerial();
  if (v.isString()) {
    // The date is tried first because the number scan would take only the leading digits of one:
    // "3/4" would read as 3.
    if (auto d = TryParseDate(v.str())) return *d;
    std::u16string_view s = v.str();
    size_t i = 0;
    while (i < s.size() && s[i] == u' ') ++i;
    // Only spaces in front are skipped, so "1 2" reads as 1, where Val gives 12. Radix literals
    // are not read: "&H10" gives 0.
    Leading r = ScanLeading(s.substr(i), false);
    return r.found ? r.value : 0;
  }
  // Keeps the reading from raising a conversion error: a value with no numeric form gets the key
  // 0.
  try {
    return ToDouble(v);
  } catch (const Error&) {
    return 0;
  }
}

Variant JsonScalarToValue(std::u16string_view raw) {
  std::u16string t = Trim(raw);
  std::u16string lower = LowerCase(t);
  if (t.empty() || lower == u"null") return Variant::Null();
  // The text between the quotes is taken as it stands; escape sequences are not decoded. The size
  // test keeps a single quote mark from matching as both ends.
  if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') return Variant(t.substr(1, t.size() - 2));
  if (lower == u"true") return Variant(true);
  if (lower == u"false") return Variant(false);
  if (auto d = TryParseNumberText(t)) {
    // The point in the text decides the type: "1.0" becomes a Double, "1e3" a Long of 1000.
    // Without a point, a number beyond 32 bits raises 6.
    if (t.find(u'.') != std::u16string::npos) return Variant(*d);
    return Variant(RoundToLong(*d));
  }
  return Variant(std::move(t));
}

// ---- tests ---------------------------------------------------------------------

// The value a test looks at: an object through its default value, or nullptr
// when that read fails (the tests then answer False).
static const Variant* TestedValue(const Variant& in, Variant& holder) {
  if (!in.isObject()) return &in;
  try {
    return &Resolve(in, holder);
  } catch (const Error&) {
    return nullptr;
  }
}

bool IsNumeric(const Variant& in) {
  Variant holder;
  const Variant* v = TestedValue(in, holder);
  if (!v || v->isArray()) return false;
  if (v->isEmpty() || v->isBoolean() || v->isNumberKind()) return true;
  return v->isString() && TryParseNumberText(v->str()).has_value();
}

bool IsDateValue(const Variant& in) {
  Variant holder;
  const Variant* v = TestedValue(in, holder);
  if (!v) return false;
  if (v->isDate()) return true;
  if (v->isString()) return TryParseDate(v->str()).has_value();
  return false;
}

// ---- rounding ------------------------------------------------------------------

double RoundHalfEven(double x) { return std::nearbyint(x); }
// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3, where RoundHalfEven gives 2 and -2.
double RoundHalfAway(double x) { return std::round(x); }

double RoundDigits(double x, int places) {
  if (places < 0) Raise(5, {});
  // 10^22 is the largest power of ten that a Double holds exactly, so beyond 22 places the scaling
  // itself would add error.
  if (!std::isfinite(x) || places > 22) return x;
  double f = std::pow(10.0, places);
  double y = x * f;
  if (!std::isfinite(y) || std::fabs(y) >= 4503599627370496.0) return x;  // no fraction left to round
  // Halves go to even after scaling: 0.125 at two places is 12.5, rounds to 12 and gives 0.12.
  return std::nearbyint(y) / f;
}

int32_t RoundToLong(double x) {
  double r = std::nearbyint(x);
  // The negated test makes NaN raise as well, since every comparison with it is false.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) Overflow();
  return static_cast<int32_t>(r);
}

int64_t RoundToLongLong(double x) {
  double r = std::nearbyint(x);
  if (!InRangeLongLong(r)) Overflow();
  return static_cast<int64_t>(r);
}

// ---- the variant conversion ----------------------------------------------------

bool ToBoolean(const Variant& in) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Empty: return false;
    case VarType::Boolean: return v.boolean();
    case VarType::Byte: return v.byte() != 0;
    case VarType::Integer: return v.integer() != 0;
    case VarType::Long: return v.long_() != 0;
    case VarType::LongLong: return v.longLong() != 0;
    case VarType::Single: return v.single() != 0;
    case VarType::Double: return v.double_() != 0;
    case VarType::Date: return v.dateSerial() != 0;
    case VarType::Currency: return v.currency().raw != 0;
    case VarType::Decimal: return !v.decimal().IsZero();
    case VarType::String: {
      // True and False are accepted as words in any case; other text has to be a number. It is
      // compared without rounding, so "0.5" is true.
      std::u16string t = Trim(v.str());
      std::u16string u = UpperCase(t);
      if (u == u"TRUE") return true;
      if (u == u"FALSE") return false;
      return StrictDouble(t) != 0;
    }
    default: NotConvertible(v);
  }
}

// The narrowing casts here and below lose nothing, because ToWhole has already raised 6 for a
// value outside the target's range.
uint8_t ToByte(const Variant& v) { return static_cast<uint8_t>(ToWhole(v, 0, 255)); }
int16_t ToInteger(const Variant& v) { return static_cast<int16_t>(ToWhole(v, -32768, 32767)); }
int32_t ToLong(const Variant& v) { return static_cast<int32_t>(ToWhole(v, INT32_MIN, INT32_MAX)); }
int64_t ToLongLong(const Variant& v) { return ToWhole(v, INT64_MIN, INT64_MAX); }

double ToDouble(const Variant& in) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return v.boolean() ? -1 : 0;
    case VarType::Byte: return v.byte();
    case VarType::Integer: return v.integer();
    case VarType::Long: return v.long_();
    // Above 2^53 this gives the nearest Double, not always the same number.
    case VarType::LongLong: return static_cast<double>(v.longLong());
    case VarType::Single: return v.single();
    case VarType::Double: return v.double_();
    case VarType::Date: return v.dateSerial();
    case VarType::Currency: return v.currency().ToDouble();
    case VarType::Decimal: return v.decimal().ToDouble();
    case VarType::String: return StrictDouble(v.str());
    default: NotConvertible(v);
  }
}

float ToSingle(const Variant& v) {
  double d = ToDouble(v);
  float f = static_cast<float>(d);
  // Only a finite value that turned infinite is an overflow: 1E39 raises 6, while an infinity
  // passes through.
  if (std::isinf(f) && std::isfinite(d)) Overflow();
  return f;
}

Currency ToCurrency(const Variant& in) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Currency: return v.currency();
    case VarType::Decimal: return v.decimal().ToCurrency();
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    // Whole kinds go through the 64-bit integer, not a Double, so large LongLong values keep their
    // digits up to FromInt64.
    case VarType::LongLong: return Currency::FromInt64(ToLongLong(v));
    case VarType::Single:
    case VarType::Double:
    case VarType::Date: return Currency::FromDouble(ToDouble(v));
    case VarType::String: {
      // A decimal text converts digit for digit: its last places are not
      // rounded through a Double (922337203685477.5807 is the maximum).
      const Strict p = ParseStrict(v.str());
      if (p.status == Parsed::Ok && !p.radix)
        if (std::optional<Decimal> d = Decimal::Parse(p.canonical)) return d->ToCurrency();
      return Currency::FromDouble(ToDouble(v));
    }
    default: NotConvertible(v);
  }
}

Decimal ToDecimal(const Variant& in) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Decimal: return v.decimal();
    case VarType::Currency: return Decimal::FromCurrency(v.currency());
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::LongLong: return Decimal::FromInt64(ToLongLong(v));
    case VarType::Single: {
      // A Single carries 7 significant digits; widening it first would add noise.
      if (!std::isfinite(v.single())) Overflow();
      char buf[32];
      // Precision 6 gives one digit before the point and six behind it: a Single of 0.1 becomes
      // "1.000000e-01".
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v.single()), std::chars_format::scientific, 6);
      auto d = Decimal::Parse(Ascii(buf, r.ptr));
      if (!d) Overflow();
      return *d;
    }
    case VarType::Double: return Decimal::FromDouble(v.double_());
    case VarType::Date: return Decimal::FromDouble(v.dateSerial());
    case VarType::String: {
      Strict p = ParseStrict(v.str());
      if (p.status == Parsed::Overflow) Overflow();
      if (p.status != Parsed::Ok) TypeMismatch();
      // A radix literal has no canonical form, but its value is whole and fits 32 bits, so the
      // cast is exact.
      if (p.radix) return Decimal::FromInt64(static_cast<int64_t>(p.value));
      auto d = Decimal::Parse(p.canonical);
      if (!d) TypeMismatch();
      return *d;
    }
    default: NotConvertible(v);
  }
}

double ToDate(const Variant& in) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Date: return v.dateSerial();
    case VarType::String: {
      if (auto d = TryParseDate(v.str())) return *d;
      auto n = TryParseNumberText(v.str());
      // Text that reads as a number but is no valid date serial raises 13; a numeric value outside
      // the range raises 6 further down.
      if (n && IsValidDateSerial(*n)) return *n;
      TypeMismatch();
    }
    case VarType::Null:
    case VarType::Error:
    case VarType::Object: NotConvertible(v);
    default: {
      double d = ToDouble(v);
      if (!IsValidDateSerial(d)) Overflow();
      return d;
    }
  }
}

std::u16string ToText(const Variant& in) {
  Variant holder;
  const Variant& v = Resolve(in, holder);
  // A byte array is the one array with a text form, so it is handled before the test that refuses
  // arrays.
  if (v.isByteArray()) {
    const auto& b = v.bytes().bytes;
    std::u16string s;
    s.reserve(b.size() / 2);
    // Each pair of bytes is one UTF-16 unit, low byte first: 41, 00 in hex gives "A". An odd last
    // byte is dropped.
    for (size_t i = 0; i + 1 < b.size(); i += 2) s += char16_t(b[i] | (b[i + 1] << 8));
    return s;
  }
  if (v.isArray()) TypeMismatch();
  switch (v.type()) {
    case VarType::Empty: return {};
    case VarType::Boolean: return v.boolean() ? u"True" : u"False";
    case VarType::Byte: return IntToText(v.byte());
    case VarType::Integer: return IntToText(v.integer());
    case VarType::Long: return IntToText(v.long_());
    case VarType::LongLong: return IntToText(v.longLong());
    case VarType::Single: return SingleToText(v.single());
    case VarType::Double: return DoubleToText(v.double_());
    case VarType::Currency: return v.currency().ToText();
    case VarType::Decimal: return v.decimal().ToText();
    case VarType::Date: return DateToText(v.dateSerial());
    case VarType::String: return v.str();
    default: NotConvertible(v);
  }
}

std::u16string TextOrDefault(const Variant& v, std::u16string_view fallback) {
  if (IsNullOrEmpty(v)) return std::u16string(fallback);
  return ToText(v);
}

Variant ChangeType(const Variant& v, VarType to) {
  // This test comes before the one for Null, so a Null passes unchanged to a Variant target; for
  // other targets except Null itself it raises 94.
  if (to == VarType::Variant) return v;
  if (v.isNull()) {
    if (to == VarType::Null) return v;
    InvalidNull();
  }
  switch (to) {
    case VarType::Empty: return Variant();
    case VarType::Null: TypeMismatch();
    case VarType::Boolean: return Variant(ToBoolean(v));
    case VarType::Byte: return Variant(ToByte(v));
    case VarType::Integer: return Variant(ToInteger(v));
    case VarType::Long: return Variant(ToLong(v));
    case VarType::LongLong: return Variant(ToLongLong(v));
    case VarType::Single: return Variant(ToSingle(v));
    case VarType::Double: return Variant(ToDouble(v));
    case VarType::Currency: return Variant(ToCurrency(v));
    case VarType::Decimal: return Variant(ToDecimal(v));
    case VarType::Date: return Variant::FromDate(ToDate(v));
    case VarType::String: return Variant(ToText(v));
    case VarType::Object:
      // The object itself is passed on and its default member is not read. A value that is no
      // object raises 424, not 13.
      if (v.isObject()) return v;
      Raise(424, {});
    case VarType::Error:
      if (v.isError()) return v;
      TypeMismatch();
    default: TypeMismatch();
  }
}

int64_t StorageWholeNumber(const Variant& v, int64_t lo, int64_t hi, std::u16string_view source) {
  // A Long in range is its own value (as the conversion through Double
  // below gives it).
  if (v.type() == VarType::Long && v.long_() >= lo && v.long_() <= hi) return v.long_();
  if (!IsNumeric(v)) Raise(3421, source, u"Data type conversion error.");
  double d = ToDouble(v);
  // The range is tested before rounding, unlike in ToWhole: with hi = 32767, a value of 32767.4
  // raises 6 here.
  if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) Raise(6, source, u"Overflow");
  return static_cast<int64_t>(std::nearbyint(d));
}

// ---- number to text ------------------------------------------------------------

std::u16string DoubleToText(double d) { return FloatText(d, 15, 15); }
// Seven digits hide what widening adds, so a Single of 0.1 prints as "0.1".
std::u16string SingleToText(float f) { return FloatText(static_cast<double>(f), 7, 7); }

std::u16string IntToText(int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so the buffer always suffices.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Ascii(buf, r.ptr);
}

// ---- the interpreter's built-ins ---------------------------------------------

double NumericReading(const Variant& v) { return IsNullOrEmpty(v) ? 0.0 : Val(ToText(v)); }

int32_t CLng(double x) { return RoundToLong(x); }
int16_t CInt(double x) {
  int32_t l = RoundToLong(x);
  // RoundToLong has already raised 6 for anything beyond 32 bits; this narrows the rounded value
  // to 16.
  if (l < -32768 || l > 32767) Overflow();
  return static_cast<int16_t>(l);
}
// Keeps the low eight bits where ToByte raises 6: 300 gives 44 and -1 gives 255. Only values
// beyond 32 bits raise.
uint8_t CByte(double x) { return static_cast<uint8_t>(RoundToLong(x) & 255); }
int64_t CLngLng(double x) { return RoundToLongLong(x); }
float CSng(double x) {
  float f = static_cast<float>(x);
  if (std::isinf(f) && std::isfinite(x)) Overflow();
  return f;
}
Currency CCur(double x) { return Currency::FromDouble(x); }
bool CBool(const Variant& v) { return IsNullOrEmpty(v) ? false : ToBoolean(v); }
// There is no default for Null here: ToDate raises 94 for it, while CBool and CStr test with
// IsNullOrEmpty first.
double CDate(const Variant& v) { return ToDate(v); }
std::u16string CStr(const Variant& v) { return TextOrDefault(v, u""); }
Decimal CDec(const Variant& v) { return ToDecimal(v); }

}  // namespace rt
