// Format expressions. A format is split into ";" sections, each section into
// tokens; the first section decides whether the format is a number, date or
// text format. Named formats are rewritten to the expression they stand for
// (Currency = "$#,##0.00;($#,##0.00)" and so on) or handled directly.
#include "automation/format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

// Raises error 5 without a source; the empty description makes Raise fill in the standard text.
[[noreturn]] void BadFormat() { Raise(5, {}); }

// Folds ASCII letters only; other characters compare exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// i must not exceed s.size(): the subtraction is unsigned and would wrap round to a huge length.
bool StartsNoCase(std::u16string_view s, size_t i, std::u16string_view p) {
  return s.size() - i >= p.size() && EqualsNoCase(s.substr(i, p.size()), p);
}

// Sections split at ";" outside quotes and escapes.
std::vector<std::u16string> SplitSections(std::u16string_view f) {
  // Starting with one empty section guarantees that sections[0] exists, which the callers index
  // without a test.
  std::vector<std::u16string> out(1);
  for (size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c == u'\\' && i + 1 < f.size()) {
      // The backslash stays in the section because KindOf and the tokenizers read the escape
      // again; here it only keeps an escaped ";" from splitting.
      out.back() += c;
      out.back() += f[++i];
    } else if (c == u'"') {
      size_t j = f.find(u'"', i + 1);
      // Rejecting an unclosed quote here is what lets the later passes search for the closing one
      // without testing for npos.
      if (j == std::u16string_view::npos) BadFormat();
      out.back() += f.substr(i, j - i + 1);
      i = j;
    } else if (c == u';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  // Number formats use up to four sections, in the order positive, negative, zero, null. The limit
  // holds for the other kinds too, since the kind is not known yet.
  if (out.size() > 4) BadFormat();
  return out;
}

enum class Kind { Number, Date, Text, Literal };

// The kind of a section by its unquoted, unescaped characters.
Kind KindOf(std::u16string_view s) {
  // A digit placeholder decides at once and wins over everything else. Text and date marks are
  // only noted, and text wins when both occur, so the whole section must be scanned before either
  // is returned.
  bool date = false, text = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\\') {
      ++i;
      continue;
    }
    if (c == u'"') {
      i = s.find(u'"', i + 1);
      continue;
    }
    if (c == u'0' || c == u'#') return Kind::Number;
    if (c == u'@' || c == u'&' || c == u'<' || c == u'>') text = true;
    switch (Lower(c)) {
      case u'd': case u'm': case u'y': case u'h': case u'n': case u's':
      case u'w': case u'q': case u'c': date = true; break;
      case u'a':
        if (StartsNoCase(s, i, u"am/pm") || StartsNoCase(s, i, u"a/p") || StartsNoCase(s, i, u"ampm")) date = true;
        break;
      default: break;
    }
  }
  if (text) return Kind::Text;
  if (date) return Kind::Date;
  return Kind::Literal;
}

// Reads a literal at s[i] (escape, quoted text or a pass-through character);
// returns false when s[i] is none of these.
bool TakeLiteral(std::u16string_view s, size_t& i, std::u16string& out, std::u16string_view passThrough) {
  // Needs i < s.size(). On success i stands past the literal; on false neither i nor out has
  // changed, so the caller can still raise or try something else.
  char16_t c = s[i];
  if (c == u'\\') {
    // A trailing backslash adds nothing, and i then ends one past the size, so callers must loop
    // on i < size rather than on equality.
    if (i + 1 < s.size()) out += s[i + 1];
    i += 2;
    return true;
  }
  if (c == u'"') {
    size_t j = s.find(u'"', i + 1);
    out += s.substr(i + 1, j - i - 1);
    i = j + 1;
    return true;
  }
  if (passThrough.find(c) != std::u16string_view::npos) {
    out += c;
    ++i;
    return true;
  }
  return false;
}

// Pads to a minimum width and never cuts: a longer number keeps all its digits.
std::u16string Pad(int v, int width) {
  std::u16string s = IntToText(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

// ---- dates -------------------------------------------------------------------

constexpr std::u16string_view kDateLiterals = u"-+/:_,. ()$Tt";

std::u16string FormatDate(double serial, std::u16string_view s) {
  DateTimeParts p = DateParts(serial);
  // A designator anywhere in the section switches h to the 12-hour clock.
  bool twelve = false;
  // This needs a pass of its own because the hour usually stands before the designator: 15:00 with
  // "h AM/PM" must already write 3 when it reaches h. Escaped and quoted text is skipped so that
  // it cannot switch the clock.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\') ++i;
    else if (s[i] == u'"') i = s.find(u'"', i + 1);
    else if (StartsNoCase(s, i, u"am/pm") || StartsNoCase(s, i, u"a/p") || StartsNoCase(s, i, u"ampm")) twelve = true;
  }
  std::u16string out;
  bool afterHour = false;  // the last date token was h or hh
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = Lower(s[i]);
    if (c == u'a' || c == u'p') {
      bool pm = p.hour >= 12;
      if (StartsNoCase(s, i, u"am/pm")) {
        // The designator is copied out of the format, so its case is kept: "am/pm" gives "pm" in
        // the afternoon. The "ampm" form below has fixed capitals instead.
        out += pm ? s.substr(i + 3, 2) : s.substr(i, 2);
        i += 5;
        continue;
      }
      if (StartsNoCase(s, i, u"a/p")) {
        out += pm ? s[i + 2] : s[i];
        i += 3;
        continue;
      }
      if (StartsNoCase(s, i, u"ampm")) {
        out += pm ? u"PM" : u"AM";
        i += 4;
        continue;
      }
      BadFormat();
    }
    // Counts the run of the same letter in either case, so "DDdd" reads as four. For a literal the
    // count is ignored and TakeLiteral moves i itself.
    size_t n = 1;
    while (i + n < s.size() && Lower(s[i + n]) == c) ++n;
    bool token = true;
    switch (c) {
      case u'd':
        if (n == 1) out += IntToText(p.day);
        else if (n == 2) out += Pad(p.day, 2);
        else if (n == 3) out += WeekdayAbbrev(Weekday(serial));
        else if (n == 4) out += WeekdayName(Weekday(serial));
        else if (n == 5) out += ShortDateText(serial);
        else if (n == 6) out += std::u16string(WeekdayName(Weekday(serial))) + u", " +
                                std::u16string(MonthName(p.month)) + u" " + IntToText(p.day) + u", " + IntToText(p.year);
        else BadFormat();
        break;
      case u'm':
        // Literals leave afterHour alone, so in "hh:mm" the colon does not disturb it and mm means
        // minutes, while in "mm/dd" it means the month. Three or four letters name the month even
        // after an hour.
        if (n <= 2 && afterHour) out += n == 1 ? IntToText(p.minute) : Pad(p.minute, 2);
        else if (n == 1) out += IntToText(p.month);
        else if (n == 2) out += Pad(p.month, 2);
        else if (n == 3) out += MonthAbbrev(p.month);
        else if (n == 4) out += MonthName(p.month);
        else BadFormat();
        break;
      case u'y':
        if (n == 1) out += IntToText(DayOfYear(serial));
        else if (n == 2) out += Pad(p.year % 100, 2);
        else if (n == 4) out += Pad(p.year, 4);
        else BadFormat();
        break;
      case u'h': {
        if (n > 2) BadFormat();
        int h = p.hour;
        if (twelve) {
          // Midnight and noon both leave 0 here and must show as 12; 15 becomes 3.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += n == 1 ? IntToText(h) : Pad(h, 2);
        break;
      }
      case u'n':
        if (n > 2) BadFormat();
        out += n == 1 ? IntToText(p.minute) : Pad(p.minute, 2);
        break;
      case u's':
        if (n > 2) BadFormat();
        out += n == 1 ? IntToText(p.second) : Pad(p.second, 2);
        break;
      case u'w':
        if (n == 1) out += IntToText(Weekday(serial));
        else if (n == 2) out += IntToText(WeekOfYear(serial));
        else BadFormat();
        break;
      case u'q':
        if (n > 1) BadFormat();
        // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
        out += IntToText((p.month - 1) / 3 + 1);
        break;
      case u'c':
        if (n > 1) BadFormat();
        out += DateToText(serial);
        break;
      case u't':
        if (n == 5) out += LongTimeText(serial);
        else token = false;  // a lone T is a literal
        break;
      default: token = false;
    }
    if (token) {
      afterHour = c == u'h';
      i += n;
      continue;
    }
    if (!TakeLiteral(s, i, out, kDateLiterals)) BadFormat();
  }
  return out;
}

// ---- numbers -----------------------------------------------------------------

struct NumTok {
  // Group is a passing state: FormatNumberSection decides what each comma means and turns it into
  // Lit before any output.
  enum K { Zero, Hash, Point, Group, Percent, Exp, Lit } k;
  std::u16string text;  // literal text, or "E+"/"e-" for Exp
};

// The point, the comma and the percent sign are missing here because they are tokens of their own.
// Letters must be quoted or escaped.
constexpr std::u16string_view kNumberLiterals = u"-+/:_ ()$";

std::vector<NumTok> TokenizeNumber(std::u16string_view s) {
  std::vector<NumTok> toks;
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'0') toks.push_back({NumTok::Zero, {}});
    else if (c == u'#') toks.push_back({NumTok::Hash, {}});
    else if (c == u'.') toks.push_back({NumTok::Point, {}});
    else if (c == u',') toks.push_back({NumTok::Group, {}});
    else if (c == u'%') toks.push_back({NumTok::Percent, {}});
    else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
      // An E counts as an exponent only with a sign after it; without one it is an unquoted letter
      // and raises below.
      toks.push_back({NumTok::Exp, std::u16string(s.substr(i, 2))});
      i += 2;
      continue;
    } else {
      std::u16string lit;
      if (!TakeLiteral(s, i, lit, kNumberLiterals)) BadFormat();
      toks.push_back({NumTok::Lit, lit});
      continue;
    }
    ++i;
  }
  return toks;
}

bool IsDigitTok(const NumTok& t) { return t.k == NumTok::Zero || t.k == NumTok::Hash; }

// |x| rounded half away from zero at `places` decimals, from its
// 15-significant-digit form: integer digits (no leading zeros) and exactly
// `places` fraction digits.
void DecimalDigits(double x, int places, std::string& intDigits, std::string& fracDigits) {
  // Works on decimal text because the binary value can lie just under a half. 2.675 at 2 places
  // prints as 2.67500000000000, keeps "267", sees the 5 after it and rounds up to "2" and "68".
  intDigits.clear();
  fracDigits.assign(static_cast<size_t>(places), '0');
  x = std::fabs(x);
  if (x == 0 || !std::isfinite(x)) return;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  std::string t(buf, r.ptr);
  size_t e = t.find('e');
  int exp = std::stoi(t.substr(e + 1));
  std::string d;
  for (size_t k = 0; k < e; ++k)
    if (t[k] != '.') d += t[k];
  // d holds digits with the first at 10^exp. Keep exp + 1 + places of them.
  long keep = exp + 1L + places;
  // The first digit lies more than one place beyond the last one wanted, so it cannot round up:
  // 0.004 at 1 place has exp -3 and keep -1. With keep 0 rounding is still possible: 0.06 at 1
  // place becomes 0.1.
  if (keep < 0) return;
  std::string kept = d.substr(0, static_cast<size_t>(std::min<long>(keep, static_cast<long>(d.size()))));
  bool up = keep < static_cast<long>(d.size()) && d[static_cast<size_t>(keep)] >= '5';
  while (static_cast<long>(kept.size()) < keep) kept += '0';
  int shift = 0;  // extra leading digit from a carry
  if (up) {
    long k = static_cast<long>(kept.size()) - 1;
    for (; k >= 0; --k) {
      if (kept[static_cast<size_t>(k)] == '9') kept[static_cast<size_t>(k)] = '0';
      else {
        ++kept[static_cast<size_t>(k)];
        break;
      }
    }
    // The carry ran through every kept digit, or none was kept. 9.996 at 2 places turns "999" into
    // "000" and then "1000", and shift makes intLen 2, giving "10" and "00".
    if (k < 0) {
      kept.insert(kept.begin(), '1');
      shift = 1;
    }
  }
  // kept now spans 10^(exp+shift) down to 10^-places.
  long intLen = exp + 1L + shift;
  if (intLen > 0) {
    intDigits = kept.substr(0, static_cast<size_t>(intLen));
    fracDigits = kept.substr(static_cast<size_t>(intLen));
  } else {
    // Below 1 the zeros between the point and the first digit have to be put back: 0.05 at 2
    // places has intLen -1 and kept "5", which gives "05".
    fracDigits = std::string(static_cast<size_t>(-intLen), '0') + kept;
    fracDigits = fracDigits.substr(fracDigits.size() - static_cast<size_t>(places));
  }
  size_t nz = intDigits.find_first_not_of('0');
  intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
}

// Works in passes over one token list: find the layout, settle the commas, scale x, produce the
// digits, hand them to placeholders, then write the tokens in order. x comes in without its sign,
// and minus says whether to print one.
std::u16string FormatNumberSection(double x, bool minus, std::u16string_view section) {
  std::vector<NumTok> toks = TokenizeNumber(section);
  // Layout: integer placeholders, then the point, fraction placeholders, then
  // an optional exponent with its own placeholders.
  int firstDigit = -1, lastInt = -1, point = -1, exp = -1;
  // Only the first point and the first exponent shape the layout; a point after that is printed as
  // it stands. Placeholders count as integer places only before both.
  for (int i = 0; i < static_cast<int>(toks.size()); ++i) {
    const NumTok& t = toks[static_cast<size_t>(i)];
    if (t.k == NumTok::Exp && exp < 0) exp = i;
    else if (t.k == NumTok::Point && point < 0 && exp < 0) point = i;
    else if (IsDigitTok(t) && point < 0 && exp < 0) {
      if (firstDigit < 0) firstDigit = i;
      lastInt = i;
    }
  }
  int fracEnd = exp >= 0 ? exp : static_cast<int>(toks.size());
  // Commas: grouping between integer placeholders, scaling right after them.
  bool grouping = false;
  int scaling = 0, percents = 0;
  for (int i = 0; i < static_cast<int>(toks.size()); ++i) {
    NumTok& t = toks[static_cast<size_t>(i)];
    if (t.k == NumTok::Percent) {
      ++percents;
      continue;
    }
    if (t.k != NumTok::Group) continue;
    // "#,##0," shows both uses with 1234567: the first comma lies between placeholders and groups,
    // the last follows them and divides by 1000, so the result is "1,235".
    if (firstDigit >= 0 && i > firstDigit && i < lastInt) {
      grouping = true;
      t.k = NumTok::Lit;
      t.text.clear();
    } else if (lastInt >= 0 && i > lastInt && (point < 0 ? i < fracEnd : i < point)) {
      ++scaling;
      t.k = NumTok::Lit;
      t.text.clear();
    } else {
      // A comma in any other place, such as among the fraction places, is plain text.
      t.k = NumTok::Lit;
      t.text = u",";
    }
  }
  // Scaling has to come before the digits are taken so that rounding sees the shown value: 0.1256
  // with "0%" becomes 12.56 and prints "13%".
  for (int k = 0; k < percents; ++k) x *= 100;
  for (int k = 0; k < scaling; ++k) x /= 1000;

  int fracPlaces = 0;
  if (point >= 0)
    for (int i = point + 1; i < fracEnd; ++i) fracPlaces += IsDigitTok(toks[static_cast<size_t>(i)]);
  int intPlaces = 0, minInt = 0;
  bool seenZero = false;
  // From the first "0" on, each place must be filled, "#" places included: 5 with "0##" gives
  // "005". Without a "0" nothing is forced, so 0.5 with "#.00" gives ".50".
  for (int i = 0; i <= lastInt; ++i) {
    const NumTok& t = toks[static_cast<size_t>(i)];
    if (!IsDigitTok(t) || i < firstDigit) continue;
    ++intPlaces;
    if (t.k == NumTok::Zero) seenZero = true;
    if (seenZero) ++minInt;
  }

  int e10 = 0;
  std::string intDigits, fracDigits;
  if (exp >= 0) {
    // The exponent is chosen so that the mantissa fills the integer places: 12345 with "00.0E+0"
    // has two, so e10 is 4 - 1 = 3 and the text is "12.3E+3".
    int mantInt = intPlaces > 0 ? intPlaces : 1;
    if (x != 0) e10 = static_cast<int>(std::floor(std::log10(std::fabs(x)))) - (mantInt - 1);
    // Rounding can add a digit: 9.996 with "0.00E+00" first gives "10" and "00", so e10 goes up to
    // 1 and the next turn gives "1.00E+01".
    for (int attempt = 0; attempt < 3; ++attempt) {
      DecimalDigits(x / std::pow(10.0, e10), fracPlaces, intDigits, fracDigits);
      if (static_cast<int>(intDigits.size()) <= mantInt) break;
      ++e10;  // rounding carried into a new digit
    }
  } else {
    DecimalDigits(x, fracPlaces, intDigits, fracDigits);
  }

  // The integer text: digits padded to the "0" places, grouped when asked.
  std::string idig = intDigits;
  while (static_cast<int>(idig.size()) < minInt) idig.insert(idig.begin(), '0');
  bool literalInside = false;
  for (int i = firstDigit; i >= 0 && i <= lastInt; ++i)
    if (toks[static_cast<size_t>(i)].k == NumTok::Lit && !toks[static_cast<size_t>(i)].text.empty()) literalInside = true;

  // Per-placeholder integer digits (right to left, the first takes the rest).
  std::vector<std::string> perInt(toks.size());
  if (firstDigit >= 0) {
    // With nothing printed between the places, the first placeholder carries the entire integer
    // and the others stay empty, so the separators can be set in one string.
    if (!literalInside) {
      std::string g = idig;
      if (grouping)
        for (int k = static_cast<int>(g.size()) - 3; k > 0; k -= 3) g.insert(static_cast<size_t>(k), 1, ',');
      perInt[static_cast<size_t>(firstDigit)] = g;
    } else {
      // A literal between the places forces digits to be dealt out singly from the right: 5551234
      // with "000-0000" gives "555-1234". Surplus digits stay with the first place, so 15551234
      // gives "1555-1234".
      int pos = static_cast<int>(idig.size());
      for (int i = lastInt; i >= firstDigit; --i) {
        const NumTok& t = toks[static_cast<size_t>(i)];
        if (!IsDigitTok(t)) continue;
        if (i == firstDigit) perInt[static_cast<size_t>(i)] = idig.substr(0, static_cast<size_t>(pos > 0 ? pos : 0));
        else if (pos > 0) perInt[static_cast<size_t>(i)] = idig.substr(static_cast<size_t>(--pos), 1);
      }
    }
  }

  // Fraction: "#" places drop trailing zeros; an all-"#" fraction that comes
  // out empty drops the point too.
  int lastShown = -1;
  {
    // k numbers the fraction places, matching the index into fracDigits. lastShown is the last "0"
    // place or nonzero digit, so a zero before it is kept: 1.05 with "0.0##" has "050" and prints
    // "1.05".
    int k = 0;
    for (int i = point + 1; point >= 0 && i < fracEnd; ++i) {
      const NumTok& t = toks[static_cast<size_t>(i)];
      if (!IsDigitTok(t)) continue;
      if (t.k == NumTok::Zero || fracDigits[static_cast<size_t>(k)] != '0') lastShown = k;
      ++k;
    }
  }
  bool anyFracPlace = fracPlaces > 0;
  // A point without any fraction places is kept, so 5 with "0." gives "5.".
  bool showPoint = point >= 0 && !(anyFracPlace && lastShown < 0);

  std::u16string out;
  // The sign goes before the whole section, literals included: -5 with "$0.00" gives "-$5.00".
  if (minus) out += u'-';
  int fk = 0;
  for (int i = 0; i < static_cast<int>(toks.size()); ++i) {
    const NumTok& t = toks[static_cast<size_t>(i)];
    if (i == exp) {
      out += t.text[0];
      if (e10 < 0) out += u'-';
      else if (t.text[1] == u'+') out += u'+';
      int ez = 0;
      // The "0" places after the exponent mark set its least width; a longer exponent is printed
      // in full.
      for (int j = exp + 1; j < static_cast<int>(toks.size()); ++j) ez += toks[static_cast<size_t>(j)].k == NumTok::Zero;
      std::u16string ed = IntToText(e10 < 0 ? -e10 : e10);
      while (static_cast<int>(ed.size()) < ez) ed.insert(ed.begin(), u'0');
      out += ed;
      // The exponent's own placeholders are consumed; literals after them stay.
      for (++i; i < static_cast<int>(toks.size()) && IsDigitTok(toks[static_cast<size_t>(i)]); ++i) {}
      // Steps back to the last consumed token, because the outer loop's ++i moves on from there.
      --i;
      continue;
    }
    switch (t.k) {
      case NumTok::Zero:
      case NumTok::Hash:
        if (point >= 0 && i > point && i < fracEnd) {
          if (fk <= lastShown) out += char16_t(fracDigits[static_cast<size_t>(fk)]);
          // Counts hidden places too, so that fk stays in step with fracDigits.
          ++fk;
        } else {
          const std::string& d = perInt[static_cast<size_t>(i)];
          out.append(d.begin(), d.end());
        }
        break;
      case NumTok::Point:
        if (i == point) {
          if (showPoint) out += u'.';
        } else {
          out += u'.';
        }
        break;
      case NumTok::Percent: out += u'%'; break;
      case NumTok::Lit: out += t.text; break;
      default: break;
    }
  }
  return out;
}

std::u16string FormatNumber(const Variant& v, const std::vector<std::u16string>& sections) {
  // Null and Empty have a text only through the fourth section and never fall back to the first.
  if (IsNullOrEmpty(v)) return sections.size() >= 4 ? FormatNumberSection(0, false, sections[3]) : std::u16string();
  double x = ToDouble(v);
  const std::u16string* sec = &sections[0];
  // A negative value in its own section loses the sign, as that section brings its own marks: -5
  // gives "(5)" with "0;(0)" but "-5" with "0". A missing or empty section falls back to the
  // first.
  bool minus = x < 0;
  if (x < 0 && sections.size() >= 2 && !sections[1].empty()) {
    sec = &sections[1];
    minus = false;
  } else if (x == 0 && sections.size() >= 3 && !sections[2].empty()) {
    sec = &sections[2];
  }
  return FormatNumberSection(std::fabs(x), minus, *sec);
}

// ---- text --------------------------------------------------------------------

std::u16string FormatTextSection(std::u16string s, std::u16string_view f) {
  struct Tok {
    bool place;
    bool at;  // "@" (blank when empty) rather than "&" (nothing)
    std::u16string lit;
  };
  std::vector<Tok> toks;
  bool leftToRight = false;
  size_t i = 0;
  while (i < f.size()) {
    char16_t c = f[i];
    if (c == u'@' || c == u'&') {
      toks.push_back({true, c == u'@', {}});
      ++i;
    } else if (c == u'<') {
      // The case marks change the entire value wherever they stand, and the last one wins.
      // Literals keep their case.
      s = LowerCase(s);
      ++i;
    } else if (c == u'>') {
      s = UpperCase(s);
      ++i;
    } else if (c == u'!') {
      leftToRight = true;
      ++i;
    } else {
      std::u16string lit;
      if (!TakeLiteral(f, i, lit, u"-+/:_,. ()$")) BadFormat();
      toks.push_back({false, false, lit});
    }
  }
  std::vector<std::u16string> fill(toks.size());
  std::vector<size_t> places;
  for (size_t k = 0; k < toks.size(); ++k)
    if (toks[k].place) places.push_back(k);
  if (places.empty()) {
    if (toks.empty()) return s;  // only "<", ">" or "!": the whole text
    std::u16string out;
    for (auto& t : toks) out += t.lit;
    return out;
  }
  size_t n = places.size();
  if (leftToRight) {
    for (size_t k = 0; k < n; ++k) {
      size_t tk = places[k];
      // Filling from the left, the last placeholder takes all that remains, so no text is lost.
      if (k < s.size()) fill[tk] = k + 1 == n ? s.substr(k) : s.substr(k, 1);
      else if (toks[tk].at) fill[tk] = u" ";
    }
  } else {
    // Without "!" the text is set against the right end: "ab" with "@@@" gives " ab", while "!@@@"
    // gives "ab ".
    for (size_t k = 0; k < n; ++k) {  // k counts placeholders from the right
      size_t tk = places[n - 1 - k];
      if (k < s.size()) {
        size_t end = s.size() - k;
        // The leftmost placeholder takes the surplus: "12345" with "@@-@@" gives "123-45".
        fill[tk] = k + 1 == n ? s.substr(0, end) : s.substr(end - 1, 1);
      } else if (toks[tk].at) {
        fill[tk] = u" ";
      }
    }
  }
  std::u16string out;
  for (size_t k = 0; k < toks.size(); ++k) out += toks[k].place ? fill[k] : toks[k].lit;
  return out;
}

std::u16string FormatText(const Variant& v, const std::vector<std::u16string>& sections) {
  // Null and Empty without a second section give an empty result, whereas a zero-length text then
  // goes through the first section, where each "@" still writes a blank.
  if (IsNullOrEmpty(v)) return sections.size() >= 2 ? FormatTextSection(u"", sections[1]) : std::u16string();
  std::u16string s = ToText(v);
  if (s.empty() && sections.size() >= 2) return FormatTextSection(s, sections[1]);
  return FormatTextSection(std::move(s), sections[0]);
}

std::u16string FormatExpression(const Variant& v, std::u16string_view format) {
  std::vector<std::u16string> sections = SplitSections(format);
  // The first section settles the kind for all of them. A section with only literals goes the
  // number way, so the sign, zero and null sections still apply to it.
  switch (KindOf(sections[0])) {
    case Kind::Number:
    case Kind::Literal: return FormatNumber(v, sections);
    case Kind::Text: return FormatText(v, sections);
    case Kind::Date:
      if (IsNullOrEmpty(v)) return {};
      return FormatDate(ToDate(v), sections[0]);
  }
  return {};
}

std::u16string GeneralNumber(const Variant& v) {
  // Number kinds keep their own text form; other values are converted to a double first.
  if (v.isNumberKind()) return ToText(v);
  return DoubleToText(ToDouble(v));
}

}  // namespace

std::u16string FormatValue(const Variant& v, std::u16string_view format) {
  if (format.empty()) return ToText(v);
  struct Named {
    std::u16string_view name;
    std::u16string_view expr;  // empty: handled below
  };
  // Names match whole and in any case. A new entry with an empty expr needs its own branch in the
  // loop below, since a name left over there ends up as On or Off.
  static constexpr Named kNamed[] = {
      {u"General Date", u""},
      {u"Long Date", u"dddd, mmmm d, yyyy"},
      {u"Medium Date", u"dd-mmm-yy"},
      {u"Short Date", u"m/d/yyyy"},
      {u"Long Time", u"h:nn:ss AM/PM"},
      {u"Medium Time", u"hh:nn AM/PM"},
      {u"Short Time", u"hh:nn"},
      {u"Currency", u"$#,##0.00;($#,##0.00)"},
      {u"Fixed", u"0.00"},
      {u"Standard", u"#,##0.00"},
      {u"Percent", u"0.00%"},
      {u"Scientific", u"0.00E+00"},
      {u"General Number", u""},
      {u"Yes/No", u""},
      {u"True/False", u""},
      {u"On/Off", u""},
  };
  for (const Named& n : kNamed) {
    if (!EqualsNoCase(format, n.name)) continue;
    // This test comes before the conversions, so a named format gives an empty text for Null and
    // Empty.
    if (IsNullOrEmpty(v)) return {};
    if (!n.expr.empty()) return FormatExpression(v, n.expr);
    if (n.name == u"General Date") return DateToText(ToDate(v));
    if (n.name == u"General Number") return GeneralNumber(v);
    bool b = ToBoolean(v);
    if (n.name == u"Yes/No") return b ? u"Yes" : u"No";
    if (n.name == u"True/False") return b ? u"True" : u"False";
    return b ? u"On" : u"Off";
  }
  return FormatExpression(v, format);
}

std::u16string HexColour(int32_t v) {
  // Unsigned, so a negative value shows its 32-bit pattern (-1 gives "&HFFFFFFFF") and the shift
  // brings in zeros that end the loop. The test comes after the first digit, so 0 gives "&H0".
  uint32_t u = static_cast<uint32_t>(v);
  std::u16string digits;
  do {
    digits.insert(digits.begin(), u"0123456789ABCDEF"[u & 15]);
    u >>= 4;
  } while (u);
  return u"&H" + digits;
}

}  // namespace rt
