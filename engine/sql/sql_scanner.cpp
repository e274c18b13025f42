#include "engine/sql/sql_scanner.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unicode/uchar.h>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_lexer.h"

namespace sql {

using detail::IsDelimitedAt;
using detail::MatchesAt;
using detail::ScanUnit;

namespace {

using detail::npos;

// Expressions and clause texts: comments are gone already.
constexpr SqlLexOptions kExpressionLex{true, false};

// The first character of the text that closes the parenthesis opening its
// first token: the ")" token back at depth 0. npos when none does.
size_t FirstOuterClose(std::u16string_view text) {
  SqlLexer lexer(text, kExpressionLex);
  SqlToken t;
  if (!lexer.Next(t)) return npos;
  while (lexer.Next(t))
    if (t.IsParen() && t.unit == u')' && t.depth == 0) return t.offset;
  return npos;
}

// The first place of op (no word delimiting) among the top-level tokens.
template <class Tokens>
int32_t OperatorPosition(std::u16string_view text, Tokens&& next, std::u16string_view op) {
  const size_t n = text.size(), k = op.size();
  if (k == 0 || n < k) return 0;
  for (SqlToken t; next(t);) {
    if (!t.AtTopLevel()) continue;
    for (size_t i = t.offset; i < t.end() && i + k <= n; ++i)
      if (MatchesAt(text, i, op)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

bool IsQuoteUnit(char16_t c) { return c == u'\'' || c == u'"'; }

}  // namespace

void RefuseRunawayStatement(std::u16string_view text, std::u16string_view source) {
  if (text.size() > kMaxStatementLength)
    rt::Raise(28, source,
              u"Out of stack space: the statement is " + rt::IntToText(static_cast<int64_t>(text.size())) +
                  u" characters long (at most " + rt::IntToText(static_cast<int64_t>(kMaxStatementLength)) + u")");
  auto tooDeep = [&] {
    rt::Raise(28, source,
              u"Out of stack space: the statement nests parentheses more than " + rt::IntToText(kMaxNestingDepth) +
                  u" deep");
  };
  auto tooLong = [&] {
    rt::Raise(28, source,
              u"Out of stack space: the statement joins more than " + rt::IntToText(kMaxChainLength) +
                  u" operators in one expression");
  };
  // A shorter text holds neither 501 parentheses nor 1001 operators.
  if (text.size() <= static_cast<size_t>(kMaxNestingDepth)) return;
  auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  auto isWord = [&](size_t at, size_t length, std::u16string_view upper) {
    if (length != upper.size()) return false;
    for (size_t k = 0; k < length; ++k)
      if ((ScanUnit(text[at + k]) & ~char16_t{0x20}) != upper[k]) return false;
    return true;
  };
  // Operators of the group each open parenthesis began, the statement's own first.
  std::vector<int32_t> chains(1, 0);
  char16_t closer = 0;  // the character that ends the quoted text, name or date being read
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = ScanUnit(text[i]);
    if (closer) {
      if (c == closer) closer = 0;
      continue;
    }
    int32_t operators = 0;
    switch (c) {
      case u'\'':
      case u'"':
      case u'#':
        closer = c;
        break;
      case u'[':
        closer = u']';
        break;
      case u'(':
        chains.push_back(0);
        if (static_cast<int32_t>(chains.size()) > kMaxNestingDepth + 1) tooDeep();
        break;
      case u')':
        if (chains.size() > 1) chains.pop_back();
        break;
      case u',':
        chains.back() = 0;
        break;
      case u'+': case u'-': case u'*': case u'/': case u'\\': case u'^': case u'&': case u'=': case u'<': case u'>':
        operators = 1;
        break;
      default:
        if (isLetter(c) && (i == 0 || !isLetter(ScanUnit(text[i - 1])))) {
          size_t end = i;
          while (end < text.size() && isLetter(ScanUnit(text[end]))) ++end;
          const size_t length = end - i;
          operators = isWord(i, length, u"AND") || isWord(i, length, u"OR") || isWord(i, length, u"NOT") ||
                      isWord(i, length, u"XOR") || isWord(i, length, u"MOD");
          i = end - 1;
        }
    }
    if (operators && (chains.back() += operators) > kMaxChainLength) tooLong();
  }
}

int32_t FindTopLevelKeyword(std::u16string_view text, std::u16string_view keyword) {
  if (keyword.empty() || text.size() < keyword.size()) return 0;
  SqlLexer lexer(text, kExpressionLex);
  for (SqlToken t; lexer.Next(t);) {
    const int at = KeywordAtToken(text, t, keyword, text.size(), false);
    if (at < 0) return 0;
    if (at > 0) return static_cast<int32_t>(t.offset + 1);
  }
  return 0;
}

int32_t FindTopLevelAnd(std::u16string_view text) {
  if (text.size() < 3) return 0;
  SqlLexer lexer(text, kExpressionLex);
  bool pendingBetween = false;
  for (SqlToken t; lexer.Next(t);) {
    if (t.kind != SqlTokenKind::Word || !t.AtTopLevel()) continue;
    const size_t i = t.offset;
    if (MatchesAt(text, i, u"BETWEEN") && IsDelimitedAt(text, i, 7, false)) pendingBetween = true;
    if (MatchesAt(text, i, u"AND") && IsDelimitedAt(text, i, 3, false)) {
      if (!pendingBetween) return static_cast<int32_t>(i + 1);
      pendingBetween = false;  // this AND closes the BETWEEN
    }
  }
  return 0;
}

int32_t FindSqlComparisonOperator(std::u16string_view text, std::u16string_view op) {
  // Bracketed names and #dates# are tokens of their own, so a name such as
  // [Part#] or [a<b] offers no operator.
  SqlLexer lexer(text, kExpressionLex);
  return OperatorPosition(text, [&](SqlToken& t) { return lexer.Next(t); }, op);
}

namespace {
// The items before each top-level comma; start receives where the last one begins.
std::vector<std::u16string> ItemsBeforeCommas(std::u16string_view text, size_t& start) {
  std::vector<std::u16string> items;
  SqlLexer lexer(text, kExpressionLex);
  start = 0;
  for (SqlToken t; lexer.Next(t);) {
    if (t.kind == SqlTokenKind::Symbol && t.unit == u',' && t.depth == 0) {
      items.push_back(rt::Trim(text.substr(start, t.offset - start)));
      start = t.offset + 1;
    }
  }
  return items;
}
}  // namespace

std::vector<std::u16string> SplitTopLevelCommas(std::u16string_view text) {
  size_t start = 0;
  std::vector<std::u16string> items = ItemsBeforeCommas(text, start);
  if (start < text.size()) items.push_back(rt::Trim(text.substr(start)));
  return items;
}

std::vector<std::u16string> SplitEveryTopLevelComma(std::u16string_view text) {
  size_t start = 0;
  std::vector<std::u16string> items = ItemsBeforeCommas(text, start);
  items.push_back(rt::Trim(text.substr(start)));
  return items;
}

void RaiseMissingOperand(std::u16string_view text, std::u16string_view source) {
  rt::Raise(3075, source, u"Syntax error (missing operand) in query expression '" + rt::Trim(text) + u"'.");
}

void RaiseBadDateLiteral(std::u16string_view literal, std::u16string_view source) {
  rt::Raise(3075, source,
            u"Syntax error in date in query expression '" + rt::Trim(literal) +
                u"'. Write a date that exists, such as #2024-02-29#.");
}

std::u16string StripOuterParens(std::u16string_view text) {
  std::u16string s = rt::Trim(text);
  for (;;) {
    const size_t n = s.size();
    if (n < 2 || ScanUnit(s.front()) != u'(' || ScanUnit(s.back()) != u')') return s;
    // The first parenthesis closes early: "(a) OR (b)".
    if (FirstOuterClose(s) < n - 1) return s;
    s = rt::Trim(std::u16string_view(s).substr(1, n - 2));
  }
}

bool MatchFunctionCall(std::u16string_view expression, std::u16string_view prefix, std::u16string& inner) {
  const std::u16string s = rt::Trim(expression);
  const size_t n = s.size(), p = prefix.size();
  if (n <= p || !MatchesAt(s, 0, prefix) || ScanUnit(s.back()) != u')') return false;
  // The prefix ends with the opening parenthesis; the call closes before
  // the end in "NZ(a) + NZ(b)".
  if (FirstOuterClose(std::u16string_view(s).substr(p - 1)) < n - p) return false;
  inner = rt::Trim(std::u16string_view(s).substr(p, n - 1 - p));
  return true;
}

std::u16string GetBareName(std::u16string_view name) {
  const std::u16string s = RemoveNameBrackets(rt::Trim(name));
  const size_t dot = s.rfind(u'.');
  if (dot == std::u16string::npos) return rt::Trim(s);
  return rt::Trim(std::u16string_view(s).substr(dot + 1));
}

std::u16string GetNameQualifier(std::u16string_view name) {
  const std::u16string s = rt::Trim(RemoveNameBrackets(name));
  const size_t dot = s.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return {};
  return rt::Trim(std::u16string_view(s).substr(0, dot));
}

bool NamesTheTable(std::u16string_view column, const std::u16string& name, const std::u16string& alias) {
  const std::u16string qualifier = GetNameQualifier(column);
  return qualifier.empty() || rt::TextEquals(qualifier, name) || rt::TextEquals(qualifier, alias);
}

bool ContainsJoinWord(std::u16string_view text) { return rt::UpperCase(text).find(u" JOIN ") != std::u16string::npos; }

namespace {

// A character that may stand in an unbracketed part of a name (blanks do:
// "Order ID" is read as written).
bool IsNameUnit(char16_t c) {
  static constexpr std::u16string_view kNotInNames = u"+-*/\\^&=<>()[],.;:!'\"";
  return kNotInNames.find(ScanUnit(c)) == std::u16string_view::npos;
}

}  // namespace

bool IsSingleName(std::u16string_view text) {
  const std::u16string s = rt::Trim(text);
  // A number is never a name: "0.5" is no column 5 of a table 0.
  if (IsSqlNumberLiteral(s)) return false;
  const size_t n = s.size();
  size_t i = 0;
  for (;;) {
    if (i < n && ScanUnit(s[i]) == u'[') {
      const size_t j = BracketedNameEnd(s, i, true);
      if (j == npos || j == i + 1) return false;
      i = j + 1;
    } else {
      const size_t start = i;
      bool digitsOnly = true;
      for (; i < n && IsNameUnit(s[i]); ++i) digitsOnly = digitsOnly && s[i] >= u'0' && s[i] <= u'9';
      if (i == start || digitsOnly) return false;
    }
    if (i == n) return true;
    if (ScanUnit(s[i]) != u'.') return false;
    ++i;
  }
}

bool IsQuotedLiteral(std::u16string_view text) {
  const size_t n = text.size();
  if (n < 2) return false;
  const char16_t q = ScanUnit(text[0]);
  if (!IsQuoteUnit(q) || ScanUnit(text[n - 1]) != q) return false;
  for (size_t i = 1; i + 1 < n;) {
    if (ScanUnit(text[i]) == q) {
      if (ScanUnit(text[i + 1]) != q) return false;  // i + 1 <= n - 1: may be the closing quote
      i += 2;
    } else {
      ++i;
    }
  }
  return true;
}

std::optional<double> ParseSqlDateText(std::u16string_view inner) {
  try {
    return rt::ToDate(rt::Variant(inner));
  } catch (const rt::Error&) {
    return std::nullopt;
  }
}

bool ReadPlainSqlLiteral(std::u16string_view t, rt::Variant& value) {
  const size_t n = t.size();
  if (n >= 2 && t.front() == u'\'' && t.back() == u'\'') {
    const std::u16string_view inner = t.substr(1, n - 2);
    for (char16_t c : inner)
      if (c == u'\'' || c == u'"' || c >= 0x3000) return false;
    value = rt::Variant(std::u16string(inner));
    return true;
  }
  const size_t start = n > 0 && t[0] == u'-' ? 1 : 0;
  size_t digits = 0, point = 0, fraction = 0;
  for (size_t i = start; i < n; ++i) {
    if (t[i] == u'.' && point == 0 && digits > 0) {
      point = i;
    } else if (t[i] >= u'0' && t[i] <= u'9') {
      ++(point == 0 ? digits : fraction);
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  if (point != 0) {
    // Digits, a point and digits: a Double. With at most 15 digits the
    // digits as a whole number and the power of ten are both exact doubles,
    // so their quotient is the correctly rounded value the number reader
    // gives.
    if (fraction == 0 || digits + fraction > 15) return false;
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    int64_t whole = 0;
    for (size_t i = start; i < n; ++i)
      if (i != point) whole = whole * 10 + (t[i] - u'0');
    const double magnitude = static_cast<double>(whole) / kPowersOfTen[fraction];
    value = rt::Variant(start == 1 ? -magnitude : magnitude);
    return true;
  }
  if (digits > 9) return false;
  int32_t number = 0;
  for (size_t i = start; i < n; ++i) number = number * 10 + (t[i] - u'0');
  value = rt::Variant(start == 1 ? -number : number);
  return true;
}

namespace {

// The significant digits of a plain number literal (an optional sign,
// digits with at most one "."; zeros before the first other digit do not
// count), or -1 for any other text.
int PlainLiteralDigits(const std::u16string& s) {
  size_t i = s.empty() || (s[0] != u'-' && s[0] != u'+') ? 0 : 1;
  if (i == s.size()) return -1;
  int significant = 0, points = 0, digits = 0;
  bool leading = true;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'.') {
      if (++points > 1) return -1;
    } else if (c >= u'0' && c <= u'9') {
      ++digits;
      leading = leading && c == u'0';
      if (!leading) ++significant;
    } else {
      return -1;
    }
  }
  return digits == 0 ? -1 : significant;
}

}  // namespace

std::optional<rt::Decimal> ReadLongDecimalLiteral(std::u16string_view text) {
  const std::u16string s = rt::Trim(text);
  if (PlainLiteralDigits(s) <= 15) return std::nullopt;
  return rt::Decimal::Parse(s);
}

std::optional<rt::Decimal> ReadExactNumberLiteral(std::u16string_view text) {
  const std::u16string s = rt::Trim(text);
  if (PlainLiteralDigits(s) < 0) return std::nullopt;
  try {
    return rt::Decimal::Parse(s);
  } catch (const rt::Error&) {
    return std::nullopt;  // beyond the Decimal range: the Double reading stands
  }
}

bool IsSqlNumberLiteral(std::u16string_view text) {
  // Up to 15 digits alone always read as a number: the common literal is
  // answered without the full reading below.
  if (!text.empty() && text.size() <= 15 &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    return true;
  const std::u16string s = rt::Trim(text);
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == u'-' || s[i] == u'+')) ++i;
  while (i < n && s[i] == u' ') ++i;
  if (i + 1 < n && s[i] == u'&' && (s[i + 1] == u'H' || s[i + 1] == u'h' || s[i + 1] == u'O' || s[i + 1] == u'o'))
    return rt::TryParseNumberText(s).has_value();
  size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (s[i] >= u'0' && s[i] <= u'9') ++digits;
    else if (s[i] == u'.' && !point) point = true;
    else break;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == u'E' || s[i] == u'e')) {
    ++i;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) ++i;
    const size_t start = i;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') ++i;
    if (i == start) return false;
  }
  return i == n && rt::TryParseNumberText(s).has_value();
}

rt::Variant ParseSqlLiteral(std::u16string_view text) {
  const std::u16string s = rt::Trim(text);
  const size_t n = s.size();
  if (rt::Variant plain; ReadPlainSqlLiteral(s, plain)) return plain;
  if (n == 0 || rt::TextEquals(s, u"NULL")) return rt::Variant::Null();
  if (rt::TextEquals(s, u"TRUE") || rt::TextEquals(s, u"YES")) return rt::Variant(true);
  if (rt::TextEquals(s, u"FALSE") || rt::TextEquals(s, u"NO")) return rt::Variant(false);

  const char16_t first = ScanUnit(s.front()), last = ScanUnit(s.back());
  if (IsQuoteUnit(first) && last == first) {
    // A lone quote begins and ends with the quote and has no inner text.
    if (n < 2) rt::Raise(5, u"Database.ParseSqlLiteral");
    std::u16string inner = s.substr(1, n - 2);
    rt::ReplaceAll(inner, u"''", u"'");
    rt::ReplaceAll(inner, u"\"\"", u"\"");
    return rt::Variant(std::move(inner));
  }
  if (n >= 3 && first == u'#' && last == u'#') {
    if (auto serial = ParseSqlDateText(std::u16string_view(s).substr(1, n - 2))) return rt::Variant::FromDate(*serial);
    RaiseBadDateLiteral(s, u"Database.ParseSqlLiteral");
  }
  if (IsSqlNumberLiteral(s)) {
    // A fraction of more digits than a Double holds is kept exactly.
    if (s.find(u'.') != std::u16string::npos)
      if (std::optional<rt::Decimal> exact = ReadLongDecimalLiteral(s)) return rt::Variant(*exact);
    const double r = rt::SqlNumber(s);
    // A fraction stays a Double even without a ".", as in 1E-5: rounding it
    // to a Long would turn the literal into 0.
    if (s.find(u'.') != std::u16string::npos || !std::isfinite(r) || r != std::floor(r)) {
      if (!std::isfinite(r)) rt::Raise(6, u"Database.ParseSqlLiteral");
      return rt::Variant(r);
    }
    if (r < -2147483648.0 || r > 2147483647.0) {
      // A whole number beyond the Long range is a LongLong, read digit by
      // digit so that no Double rounds it; beyond that range it overflows.
      __int128 whole = 0;
      bool negative = false, digitsOnly = true;
      for (char16_t ch : s) {
        if (ch == u'-') negative = true;
        else if (ch >= u'0' && ch <= u'9') whole = whole * 10 + (ch - u'0');
        else if (ch != u'+' && ch != u' ') digitsOnly = false;
        if (whole > (static_cast<__int128>(1) << 64)) break;
      }
      if (negative) whole = -whole;
      if (digitsOnly && whole >= INT64_MIN && whole <= INT64_MAX) return rt::Variant(static_cast<int64_t>(whole));
      if (!digitsOnly && r >= -9223372036854775808.0 && r < 9223372036854775808.0)
        return rt::Variant(static_cast<int64_t>(r));
      // An exponent beyond that range (1E+30) is a Double, as a fraction is.
      if (!digitsOnly) return rt::Variant(r);
      rt::Raise(6, u"Database.ParseSqlLiteral");
    }
    try {
      return rt::Variant(rt::RoundToLong(r));
    } catch (const rt::Error& e) {
      rt::Raise(e.number, u"Database.ParseSqlLiteral", e.description);
    }
  }
  return rt::Variant(s);
}

namespace {

bool ReadPredicate(std::u16string_view condition, std::u16string_view tableName, std::u16string& column,
                   rt::Variant& value) {
  const std::u16string s = StripOuterParens(rt::Trim(condition));
  if (s.empty()) return false;
  // One reading of the condition for every keyword and operator test.
  const LexedSql lx(s, kExpressionLex);
  for (std::u16string_view kw : {u"AND", u"OR", u"NOT", u"LIKE", u"IN", u"IS"})
    if (kw.size() <= s.size() && FindKeywordToken(lx, kw, lx.tokens.size(), s.size(), false) != npos) return false;
  auto operatorAt = [&](std::u16string_view op) {
    size_t k = 0;
    return OperatorPosition(s, [&](SqlToken& t) { return k < lx.tokens.size() && (t = lx.tokens[k++], true); }, op);
  };
  for (std::u16string_view op : {u"<>", u"<=", u">=", u"<", u">"})
    if (operatorAt(op) != 0) return false;
  const int32_t eq = operatorAt(u"=");
  if (eq < 2) return false;
  const std::u16string left = rt::Trim(std::u16string_view(s).substr(0, eq - 1));
  const std::u16string right = rt::Trim(std::u16string_view(s).substr(eq));
  if (left.empty() || right.empty() || !IsSingleName(left)) return false;

  std::u16string col;
  const size_t dot = left.find(u'.');
  if (dot != std::u16string::npos) {
    const std::u16string qualifier = GetBareName(std::u16string_view(left).substr(0, dot));
    if (!qualifier.empty() && !rt::TextEquals(qualifier, tableName)) return false;
    col = GetBareName(std::u16string_view(left).substr(dot + 1));
  } else {
    col = GetBareName(left);
  }
  if (col.empty()) return false;

  const size_t n = right.size();
  rt::Variant v;
  if (n >= 2 && ScanUnit(right.front()) == u'\'' && ScanUnit(right.back()) == u'\'') {
    // Only one whole literal gives a value: "'a' & 'b'" is an expression.
    if (!IsQuotedLiteral(right)) return false;
    std::u16string inner = right.substr(1, n - 2);
    rt::ReplaceAll(inner, u"''", u"'");
    v = rt::Variant(std::move(inner));
  } else if (n >= 3 && ScanUnit(right.front()) == u'#' && ScanUnit(right.back()) == u'#') {
    auto serial = ParseSqlDateText(std::u16string_view(right).substr(1, n - 2));
    if (!serial) return false;
    v = rt::Variant::FromDate(*serial);
  } else if (IsSqlNumberLiteral(right)) {
    v = rt::Variant(rt::SqlNumber(right));
  } else {
    return false;
  }
  column = std::move(col);
  value = std::move(v);
  return true;
}

// The readings of the conditions read so far on this thread, by the
// condition and the table name: a statement run again (and the plan and the
// lookup of one run) reads the same condition each time.
struct PredicateReadings {
  static constexpr size_t kCapacity = 64;
  struct Reading {
    bool Equality = false;
    std::u16string Column;
    rt::Variant Value;
  };
  std::unordered_map<std::u16string, Reading> byText;
  std::u16string key;  // storage for the key of each look-up
};

}  // namespace

bool TokenizePredicate(std::u16string_view condition, std::u16string_view tableName, std::u16string& column,
                       rt::Variant& value) {
  thread_local PredicateReadings readings;
  std::u16string& key = readings.key;
  key.assign(condition);
  key.push_back(u'\0');
  key.append(tableName);
  auto it = readings.byText.find(key);
  if (it == readings.byText.end()) {
    PredicateReadings::Reading reading;
    reading.Equality = ReadPredicate(condition, tableName, reading.Column, reading.Value);
    if (readings.byText.size() >= PredicateReadings::kCapacity) readings.byText.clear();
    it = readings.byText.emplace(key, std::move(reading)).first;
  }
  if (!it->second.Equality) return false;
  column = it->second.Column;
  value = it->second.Value;
  return true;
}

bool IsSqlIdentifierChar(char16_t c) {
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
  return u_isalnum(static_cast<UChar32>(c)) != 0;
}

int32_t FindFunctionPrefix(std::u16string_view text, std::u16string_view prefix, int32_t start) {
  const size_t k = prefix.size();
  if (k == 0) return 0;
  if (start < 1) start = 1;
  for (size_t i = static_cast<size_t>(start) - 1; i + k <= text.size(); ++i) {
    if (!MatchesAt(text, i, prefix)) continue;
    if (i > 0 && IsSqlIdentifierChar(text[i - 1])) continue;
    return static_cast<int32_t>(i + 1);
  }
  return 0;
}

}  // namespace sql
