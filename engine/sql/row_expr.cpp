#include "engine/sql/row_expr.h"

#include <cmath>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/row_functions.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_scanner.h"
#include "sys/clock.h"

namespace sql {
namespace {

// Deepest nesting of conditions and expressions evaluated at once; every
// level works on a shorter text, so only very long texts reach it.
constexpr int kMaxEvalDepth = 200;
thread_local int g_evalDepth = 0;

// Positions (0-based) of the operator characters in `ops` that stand outside
// quotes, brackets, parentheses and #date# literals.
std::vector<size_t> TopLevelOperators(std::u16string_view s, std::u16string_view ops) {
  std::vector<size_t> found;
  bool single = false, dbl = false, date = false;
  int brackets = 0, parens = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'\'' && !dbl) {
      single = !single;
    } else if (c == u'"' && !single) {
      dbl = !dbl;
    } else if (single || dbl) {
      continue;
    } else if (c == u'[') {
      ++brackets;
    } else if (c == u']') {
      if (brackets > 0) --brackets;
    } else if (brackets > 0) {
      continue;
    } else if (c == u'#') {
      date = !date;
    } else if (date) {
      continue;
    } else if (c == u'(') {
      ++parens;
    } else if (c == u')') {
      if (parens > 0) --parens;
    } else if (parens == 0 && ops.find(c) != std::u16string_view::npos) {
      found.push_back(i);
    }
  }
  return found;
}

// True when the "+" or "-" at pos is a sign rather than a binary operator:
// it starts the text or follows (blanks aside) an operator, "(" or ",", or
// it is the exponent sign of a number such as 1E-5.
bool IsSignAt(std::u16string_view s, size_t pos) {
  if (pos >= 2 && (s[pos - 1] == u'E' || s[pos - 1] == u'e')) {
    size_t j = pos - 1;
    bool digit = false;
    while (j > 0 && ((s[j - 1] >= u'0' && s[j - 1] <= u'9') || s[j - 1] == u'.')) {
      digit = digit || s[j - 1] != u'.';
      --j;
    }
    if (digit && (j == 0 || !IsSqlIdentifierChar(s[j - 1]))) return true;
  }
  size_t j = pos;
  while (j > 0 && detail::IsSqlSpace(s[j - 1])) --j;
  if (j == 0) return true;
  static constexpr std::u16string_view kBefore = u"+-*/&=<>(,\uFF08\uFF0C";
  return kBefore.find(s[j - 1]) != std::u16string_view::npos;
}

// The last binary operator of `ops` at position 2 or later, or npos.
size_t LastBinaryOperator(std::u16string_view s, std::u16string_view ops) {
  const std::vector<size_t> found = TopLevelOperators(s, ops);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (*it == 0) break;
    const char16_t c = s[*it];
    if ((c == u'+' || c == u'-') && IsSignAt(s, *it)) continue;
    return *it;
  }
  return std::u16string_view::npos;
}

double Finite(double d) {
  if (!std::isfinite(d)) rt::Raise(6, kRowExprSource);
  return d;
}

std::u16string Undouble(std::u16string_view inner, char16_t quote) {
  std::u16string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

rt::Variant Today(bool withTime) {
  const sys::LocalTime t = sys::LocalNow();
  double serial = rt::DateSerialOf(t.year, t.month, t.day).value_or(0);
  if (withTime) serial += rt::TimeFraction(t.hour, t.minute, t.second);
  return rt::Variant::FromDate(serial);
}

rt::Variant Column(std::u16string_view s, RowCursor* row, const ExprContext& ctx) {
  if (row && !row->Eof())
    if (auto v = LookupColumnValue(*row, s)) return *v;
  if (const rt::Variant* p = ctx.FindParameter(s)) return *p;
  rt::Raise(3085, kRowExprSource, u"Undefined function or expression '" + std::u16string(s) + u"'.");
}

// Bounds of SPACE(n): a count this large is taken as a fault in the text
// rather than asked-for blanks.
constexpr double kMaxSpaceCount = 1 << 24;

}  // namespace

EvalDepthGuard::EvalDepthGuard(std::u16string_view source) {
  if (g_evalDepth >= kMaxEvalDepth) rt::Raise(28, source);
  ++g_evalDepth;
}
EvalDepthGuard::~EvalDepthGuard() { --g_evalDepth; }

std::u16string ValueText(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return {};
  return rt::ToText(v);
}

rt::Variant EvaluateRowExpr(std::u16string_view expression, RowCursor* row, const ExprContext& ctx) {
  EvalDepthGuard guard(kRowExprSource);
  const std::u16string s = StripOuterParens(expression);
  if (s.empty()) return rt::Variant::Null();

  if (IsQuotedLiteral(s)) return rt::Variant(Undouble(std::u16string_view(s).substr(1, s.size() - 2), s[0]));

  if (s.size() >= 3 && s.front() == u'#' && s.back() == u'#') {
    const std::u16string inner = s.substr(1, s.size() - 2);
    if (auto serial = ParseSqlDateText(inner)) return rt::Variant::FromDate(*serial);
    return rt::Variant(inner);
  }

  bool found = false;
  rt::Variant stored = ctx.refs().ResolveFormReference(s, found);
  if (found) return stored;

  const std::u16string u = rt::UpperCase(s);
  if (u == u"NULL") return rt::Variant::Null();
  if (u == u"TRUE") return rt::Variant(true);
  if (u == u"FALSE") return rt::Variant(false);
  if (u == u"DATE()" || u == u"DATE") return Today(false);
  if (u == u"NOW()" || u == u"NOW") return Today(true);

  if (s.find(u'[') == std::u16string::npos && rt::TryParseNumberText(s)) return rt::Variant(rt::SqlNumber(s));

  if (!TopLevelOperators(s, u"&").empty()) return rt::Variant(EvaluateConcatenation(s, row, ctx));

  const std::u16string_view sv(s);
  size_t op = LastBinaryOperator(sv, u"+-");
  if (op != std::u16string_view::npos) {
    const rt::Variant left = EvaluateRowExpr(sv.substr(0, op), row, ctx);
    const rt::Variant right = EvaluateRowExpr(sv.substr(op + 1), row, ctx);
    if (s[op] == u'+') {
      const bool ln = rt::IsNumeric(left), rn = rt::IsNumeric(right);
      if (ln && rn) return rt::Variant(Finite(rt::ToDouble(left) + rt::ToDouble(right)));
      if (left.isNull() && rn) return rt::Variant(rt::ToDouble(right));
      if (right.isNull() && ln) return rt::Variant(rt::ToDouble(left));
      return rt::Variant(ValueText(left) + ValueText(right));
    }
    return rt::Variant(Finite(rt::SqlNumber(ValueText(left)) - rt::SqlNumber(ValueText(right))));
  }

  op = LastBinaryOperator(sv, u"*/");
  if (op != std::u16string_view::npos) {
    const rt::Variant left = EvaluateRowExpr(sv.substr(0, op), row, ctx);
    const rt::Variant right = EvaluateRowExpr(sv.substr(op + 1), row, ctx);
    const double a = rt::SqlNumber(ValueText(left)), b = rt::SqlNumber(ValueText(right));
    if (s[op] == u'*') return rt::Variant(Finite(a * b));
    if (b == 0) return rt::Variant::Null();
    return rt::Variant(Finite(a / b));
  }

  rt::Variant result;
  if (EvaluateRowFunction(s, row, ctx, result)) return result;

  // A sign before an operand (a name, a call, a parenthesis): "+" keeps the
  // operand's value, "-" negates its numeric reading, the way "0 - x"
  // would, except that the sign of Null is Null. A column whose name is the
  // whole text is read as that column.
  if (s.size() > 1 && (s[0] == u'-' || s[0] == u'+') && !rt::Trim(sv.substr(1)).empty()) {
    if (row && !row->Eof())
      if (auto v = row->FieldValue(s)) return *v;
    rt::Variant operand = EvaluateRowExpr(sv.substr(1), row, ctx);
    if (s[0] == u'+' || operand.isNull()) return operand;
    return rt::Variant(Finite(0.0 - rt::SqlNumber(ValueText(operand))));
  }

  return Column(s, row, ctx);
}

std::u16string EvaluateConcatenation(std::u16string_view expression, RowCursor* row, const ExprContext& ctx) {
  EvalDepthGuard guard(kRowExprSource);
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t pos : TopLevelOperators(expression, u"&")) {
    parts.push_back(rt::Trim(expression.substr(start, pos - start)));
    start = pos + 1;
  }
  parts.push_back(rt::Trim(expression.substr(start)));

  std::u16string out;
  for (const std::u16string& part : parts) {
    if (IsQuotedLiteral(part)) {
      out += Undouble(std::u16string_view(part).substr(1, part.size() - 2), part[0]);
    } else if (part.size() >= 2 && (part[0] == u'\'' || part[0] == u'"') && part.back() == part[0]) {
      out += part.substr(1, part.size() - 2);
    } else if (part.size() >= 7 && rt::UpperCase(part.substr(0, 6)) == u"SPACE(" && part.back() == u')') {
      const double n = rt::RoundHalfEven(rt::SqlNumber(std::u16string_view(part).substr(6, part.size() - 7)));
      if (n > kMaxSpaceCount) rt::Raise(7, kRowExprSource);
      if (n >= 1) out.append(static_cast<size_t>(n), u' ');
    } else {
      out += ValueText(EvaluateRowExpr(part, row, ctx));
    }
  }
  return out;
}

const ReferenceStore& ExprContext::refs() const {
  static const ReferenceStore kEmpty;
  return references ? *references : kEmpty;
}

const rt::Variant* ExprContext::FindParameter(std::u16string_view name) const {
  if (!parameters || parameters->empty()) return nullptr;
  std::u16string key;
  for (char16_t c : name)
    if (c != u'[' && c != u']') key += c;
  key = rt::Trim(key);
  if (key.empty()) return nullptr;
  for (const auto& [parameterName, value] : *parameters) {
    std::u16string candidate;
    for (char16_t c : parameterName)
      if (c != u'[' && c != u']') candidate += c;
    if (rt::TextEquals(rt::Trim(candidate), key)) return &value;
  }
  return nullptr;
}

std::unique_ptr<RowCursor> ExprContext::OpenRecordset(std::u16string_view selectText,
                                                      std::u16string_view source) const {
  if (!openRecordset) rt::Raise(5, source, u"No SELECT executor is attached to this database.");
  return openRecordset(selectText);
}

}  // namespace sql
