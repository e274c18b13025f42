#include "engine/sql/expr_tree.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/text.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/join_sides.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/row_functions.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

// ---- Compiling ---------------------------------------------------------------

// Nesting of the compiler: as deep as evaluation may nest (every level of
// the tree is one level of evaluation), a deeper text compiles to its
// out-of-stack error.
constexpr int kMaxCompileDepth = 600;
thread_local int g_compileDepth = 0;

struct CompileDepth {
  bool tooDeep;
  CompileDepth() : tooDeep(g_compileDepth >= kMaxCompileDepth) { ++g_compileDepth; }
  ~CompileDepth() { --g_compileDepth; }
  CompileDepth(const CompileDepth&) = delete;
  CompileDepth& operator=(const CompileDepth&) = delete;
};

// The error a raise would throw, kept to be thrown later.
template <class F>
rt::Error CaughtError(F raise) {
  try {
    raise();
  } catch (const rt::Error& e) {
    return e;
  }
  return rt::Error(51, std::u16string(kRowExprSource), u"");
}

// A node of either tree that raises e when evaluated.
template <class Node>
std::shared_ptr<const Node> FailNode(rt::Error e) {
  auto n = std::make_shared<Node>();
  n->kind = Node::Kind::Fail;
  n->Error = std::move(e);
  return n;
}
ExprTree ExprFail(rt::Error e) { return FailNode<ExprNode>(std::move(e)); }
ExprTree ExprValue(rt::Variant v) {
  auto n = std::make_shared<ExprNode>();
  n->Value = std::move(v);
  return n;
}
CondTree CondFail(rt::Error e) { return FailNode<CondNode>(std::move(e)); }
CondTree CondFail3061(std::u16string description) {
  return CondFail(rt::Error(3061, std::u16string(kWhereSource), std::move(description)));
}
rt::Error TooDeep(std::u16string_view source) {
  return CaughtError([&] { rt::Raise(28, source); });
}

ColumnRef MakeColumnRef(std::u16string_view text, bool bareToo) {
  if (bareToo) return ColumnRef::ForOperand(text);
  ColumnRef c;
  c.Text = rt::Trim(text);
  return c;
}

// Expression texts are read with their characters as written; comments
// are gone before an expression is compiled.
constexpr SqlLexOptions kAsWrittenLex{false, false};

// Positions (0-based) of the operator characters in `ops` that stand outside
// quotes, brackets, parentheses and #date# literals, among the tokens of
// the text.
std::vector<size_t> TopLevelOperators(const std::vector<SqlToken>& tokens, std::u16string_view ops) {
  std::vector<size_t> found;
  for (const SqlToken& t : tokens)
    if (t.kind == SqlTokenKind::Symbol && t.AtTopLevel() && ops.find(t.unit) != std::u16string_view::npos)
      found.push_back(t.offset);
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
size_t LastBinaryOperator(std::u16string_view s, const std::vector<SqlToken>& tokens, std::u16string_view ops) {
  const std::vector<size_t> found = TopLevelOperators(tokens, ops);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (*it == 0) break;
    const char16_t c = s[*it];
    if ((c == u'+' || c == u'-') && IsSignAt(s, *it)) continue;
    return *it;
  }
  return std::u16string_view::npos;
}

std::u16string Undouble(std::u16string_view inner, char16_t quote) {
  std::u16string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

std::vector<ExprNode::ConcatPart> CompileConcatParts(std::u16string_view expression, const std::vector<SqlToken>& tokens,
                                                     const ExprContext& ctx) {
  std::vector<std::u16string> texts;
  size_t start = 0;
  for (size_t pos : TopLevelOperators(tokens, u"&")) {
    texts.push_back(rt::Trim(expression.substr(start, pos - start)));
    start = pos + 1;
  }
  texts.push_back(rt::Trim(expression.substr(start)));

  std::vector<ExprNode::ConcatPart> parts;
  for (const std::u16string& part : texts) {
    if (part.empty()) RaiseMissingOperand(expression, kRowExprSource);
    ExprNode::ConcatPart p;
    if (IsQuotedLiteral(part)) {
      p.Text = Undouble(std::u16string_view(part).substr(1, part.size() - 2), part[0]);
    } else if (part.size() >= 2 && (part[0] == u'\'' || part[0] == u'"') && part.back() == part[0]) {
      p.Text = part.substr(1, part.size() - 2);
    } else if (part.size() >= 7 && rt::UpperCase(part.substr(0, 6)) == u"SPACE(" && part.back() == u')') {
      p.kind = ExprNode::ConcatPart::Kind::Spaces;
      p.Text = part.substr(6, part.size() - 7);
    } else {
      p.kind = ExprNode::ConcatPart::Kind::Expression;
      p.Expression = CompileRowExpr(part, ctx);
    }
    parts.push_back(std::move(p));
  }
  return parts;
}

// ---- Evaluating ----------------------------------------------------------------

double Finite(double d) {
  if (!std::isfinite(d)) rt::Raise(6, kRowExprSource);
  return d;
}

rt::Variant Today(bool withTime) { return rt::Variant::FromDate(rt::LocalNowSerial(withTime)); }

// ---- Arithmetic on values ---------------------------------------------------
//
// + - * / work on the operands' values, never on their texts: Doubles (and
// Singles, dates, texts by their numeric reading) in Double arithmetic, and
// exact values (whole numbers, Currency, Decimal) in exact arithmetic when
// both sides are exact and one is wider than a Long: Currency with Currency
// or whole numbers stays Currency, anything with a Decimal or a LongLong, and
// a quotient of exact values, is a Decimal.

bool IsExactNumber(const rt::Variant& v) {
  if (v.isArray()) return false;
  if (v.type() == rt::VarType::Boolean) return true;
  return v.isNumberKind() && v.type() != rt::VarType::Single && v.type() != rt::VarType::Double;
}

bool IsWideExact(const rt::Variant& v) {
  const rt::VarType t = v.type();
  return !v.isArray() && (t == rt::VarType::LongLong || t == rt::VarType::Currency || t == rt::VarType::Decimal);
}

// An operand as arithmetic reads it: a number as it is, Null and Empty as
// 0, a date as its serial, a text (or anything else) by its numeric reading;
// a sum, which meets numeric texts only, converts them as numbers.
rt::Variant ArithmeticOperand(const rt::Variant& v, ExprNode::Kind op) {
  if (rt::IsNullOrEmpty(v)) return rt::Variant(int32_t{0});
  if (v.isString() && op == ExprNode::Kind::Add) return rt::Variant(rt::ToDouble(v));
  if (v.isArray() || v.isString() || v.isObject()) return rt::Variant(rt::SqlNumber(ValueText(v)));
  if (v.isDate()) return rt::Variant(v.dateSerial());
  if (v.isNumberKind()) return v;
  return rt::Variant(rt::SqlNumber(ValueText(v)));
}

rt::Variant Arithmetic(ExprNode::Kind op, const rt::Variant& left, const rt::Variant& right) {
  const rt::Variant a = ArithmeticOperand(left, op), b = ArithmeticOperand(right, op);
  if (IsExactNumber(a) && IsExactNumber(b) && (IsWideExact(a) || IsWideExact(b))) {
    const bool currency = op != ExprNode::Kind::Divide && a.type() != rt::VarType::Decimal &&
                          b.type() != rt::VarType::Decimal && a.type() != rt::VarType::LongLong &&
                          b.type() != rt::VarType::LongLong;
    if (currency) {
      const rt::Currency x = rt::ToCurrency(a), y = rt::ToCurrency(b);
      if (op == ExprNode::Kind::Add) return rt::Variant(x + y);
      if (op == ExprNode::Kind::Subtract) return rt::Variant(x - y);
      return rt::Variant(x * y);
    }
    const rt::Decimal x = rt::ToDecimal(a), y = rt::ToDecimal(b);
    switch (op) {
      case ExprNode::Kind::Add: return rt::Variant(x + y);
      case ExprNode::Kind::Subtract: return rt::Variant(x - y);
      case ExprNode::Kind::Multiply: return rt::Variant(x * y);
      default: return y.IsZero() ? rt::Variant::Null() : rt::Variant(x / y);
    }
  }
  const double x = rt::ToDouble(a), y = rt::ToDouble(b);
  switch (op) {
    case ExprNode::Kind::Add: return rt::Variant(Finite(x + y));
    case ExprNode::Kind::Subtract: return rt::Variant(Finite(x - y));
    case ExprNode::Kind::Multiply: return rt::Variant(Finite(x * y));
    default: return y == 0 ? rt::Variant::Null() : rt::Variant(Finite(x / y));
  }
}

// The exact reading of a number literal operand ("-x" of one included).
std::optional<rt::Decimal> LiteralExact(const ExprNode& n) {
  if (n.kind == ExprNode::Kind::Value) return n.Exact;
  if (n.kind == ExprNode::Kind::Sign && n.Left && n.Left->kind == ExprNode::Kind::Value && n.Left->Exact)
    return n.Negative ? -*n.Left->Exact : *n.Left->Exact;
  return std::nullopt;
}

// A number literal beside a Currency, a Decimal or a LongLong takes its exact
// reading, so that the sum, difference or product stays exact: a Currency
// when the literal has at most 4 places and the other side is a Currency,
// else a Decimal (m - 0.0001 on the Currency maximum keeps every digit).
void UseExactLiterals(const ExprNode& e, rt::Variant& left, rt::Variant& right) {
  auto exactFor = [](const ExprNode& side, const rt::Variant& other) -> std::optional<rt::Variant> {
    if (!IsWideExact(other)) return std::nullopt;
    const std::optional<rt::Decimal> exact = LiteralExact(side);
    if (!exact) return std::nullopt;
    if (other.type() == rt::VarType::Currency && exact->RoundHalfEven(4) == *exact) {
      try {
        return rt::Variant(exact->ToCurrency());
      } catch (const rt::Error&) {
        // beyond the Currency range: exact as a Decimal
      }
    }
    return rt::Variant(*exact);
  };
  std::optional<rt::Variant> l = exactFor(*e.Left, right), r = exactFor(*e.Right, left);
  if (l) left = std::move(*l);
  if (r) right = std::move(*r);
}

// Bounds of SPACE(n): a count this large is taken as a fault in the text
// rather than asked-for blanks.
constexpr double kMaxSpaceCount = 1 << 24;

inline bool ApplyOperator(CondNode::Op op, int c) {
  switch (op) {
    case CondNode::Op::Eq: return c == 0;
    case CondNode::Op::Ne: return c != 0;
    case CondNode::Op::Lt: return c < 0;
    case CondNode::Op::Gt: return c > 0;
    case CondNode::Op::Le: return c <= 0;
    case CondNode::Op::Ge: return c >= 0;
  }
  return false;
}

// Position (1-based) and length of the first of two keywords found, the
// negated form first; 0 when neither stands at the top level.
struct KeywordHit {
  int32_t pos = 0;
  size_t len = 0;
  bool negated = false;
};
KeywordHit FindKeywordPair(std::u16string_view s, std::u16string_view negated, std::u16string_view plain) {
  if (int32_t p = FindTopLevelKeyword(s, negated)) return {p, negated.size(), true};
  if (int32_t p = FindTopLevelKeyword(s, plain)) return {p, plain.size(), false};
  return {};
}

bool AnyUnresolved(const ExprContext& ctx, std::initializer_list<std::u16string_view> operands) {
  for (std::u16string_view op : operands)
    if (ctx.refs().IsUnresolvedParameterReference(op)) return true;
  return false;
}

CondTree CompileBetween(const std::u16string& s, const ExprContext& ctx) {
  const KeywordHit hit = FindKeywordPair(s, u"NOT BETWEEN", u"BETWEEN");
  if (!hit.pos) return nullptr;
  const std::u16string operand = rt::Trim(std::u16string_view(s).substr(0, hit.pos - 1));
  const std::u16string rest = rt::Trim(std::u16string_view(s).substr(hit.pos - 1 + hit.len));
  const int32_t andPos = FindTopLevelKeyword(rest, u"AND");
  if (!andPos) return nullptr;
  const std::u16string low = rt::Trim(std::u16string_view(rest).substr(0, andPos - 1));
  const std::u16string high = rt::Trim(std::u16string_view(rest).substr(andPos + 2));
  if (operand.empty() || low.empty() || high.empty()) RaiseMissingOperand(s, kWhereSource);
  if (AnyUnresolved(ctx, {operand, low, high})) return CondFail3061(u"Too few parameters. Expected 1.");
  auto n = std::make_shared<CondNode>();
  n->kind = CondNode::Kind::Between;
  n->Negated = hit.negated;
  n->Operand = CompileRowExpr(operand, ctx);
  n->Low = CompileRowExpr(low, ctx);
  n->High = CompileRowExpr(high, ctx);
  return n;
}

CondTree CompileLike(const std::u16string& s, const ExprContext& ctx) {
  const KeywordHit hit = FindKeywordPair(s, u"NOT LIKE", u"LIKE");
  if (!hit.pos) return nullptr;
  const std::u16string operand = StripOuterParens(std::u16string_view(s).substr(0, hit.pos - 1));
  std::u16string pattern = StripOuterParens(rt::Trim(std::u16string_view(s).substr(hit.pos - 1 + hit.len)));
  if (operand.empty() || pattern.empty()) RaiseMissingOperand(s, kWhereSource);
  if (AnyUnresolved(ctx, {operand, pattern})) return CondFail3061(u"Too few parameters. Expected 1.");
  // A lone quote counts as a quoted pattern with less than nothing inside.
  if (pattern.size() == 1 && (pattern[0] == u'\'' || pattern[0] == u'"'))
    return CondFail(CaughtError([] { rt::Raise(5, kWhereSource); }));
  auto n = std::make_shared<CondNode>();
  n->kind = CondNode::Kind::Like;
  n->Negated = hit.negated;
  n->Operand = CompileRowExpr(operand, ctx);
  // One quoted text is the pattern itself, read once (a quote doubled
  // inside it stands for one quote); any other pattern is an expression
  // whose value each row matches against.
  if (IsQuotedLiteral(pattern)) {
    n->Pattern = Undouble(std::u16string_view(pattern).substr(1, pattern.size() - 2), pattern[0]);
    n->CompiledPattern = std::make_shared<const rt::CompiledLike>(n->Pattern, rt::kLikeSql);
  } else
    n->PatternExpr = CompileRowExpr(pattern, ctx);
  return n;
}

void CompileLookup(CondNode& n, std::u16string_view operand, const ExprContext& ctx) {
  n.LookupColumn = MakeColumnRef(operand, true);
  n.LookupExpr = CompileRowExpr(operand, ctx);
}

// An IN list's numbers, looked up by a binary search of them: sorted once
// where its items are read. None unless every item is a number.
void SortItemNumbers(CondNode& n) {
  n.ItemNumbers.clear();
  for (const rt::Variant& item : n.Items) {
    const std::optional<double> x = ComparedNumberOf(item);
    if (!x || std::isnan(*x)) {
      n.ItemNumbers.clear();
      return;
    }
    n.ItemNumbers.push_back(*x);
  }
  std::sort(n.ItemNumbers.begin(), n.ItemNumbers.end());
}


CondTree CompileIn(const std::u16string& s, const ExprContext& ctx) {
  const KeywordHit hit = FindKeywordPair(s, u"NOT IN", u"IN");
  if (!hit.pos) return nullptr;
  const std::u16string after = rt::Trim(std::u16string_view(s).substr(hit.pos - 1 + hit.len));
  if (after.size() < 2 || after.front() != u'(' || after.back() != u')') return nullptr;
  auto n = std::make_shared<CondNode>();
  n->Negated = hit.negated;
  const std::u16string operand = StripOuterParens(rt::Trim(std::u16string_view(s).substr(0, hit.pos - 1)));
  if (operand.empty()) RaiseMissingOperand(s, kWhereSource);
  CompileLookup(*n, operand, ctx);
  const std::u16string list = rt::Trim(std::u16string_view(after).substr(1, after.size() - 2));
  if (rt::UpperCase(std::u16string_view(list).substr(0, 7)) == u"SELECT ") {
    n->kind = CondNode::Kind::InSubquery;
    n->Subquery = list;
    return n;
  }
  n->kind = CondNode::Kind::InList;
  // An empty list raises 9 when a row is tested; an item left
  // out between commas is a missing operand.
  std::vector<std::u16string> items;
  if (!list.empty()) items = SplitEveryTopLevelComma(list);
  for (const std::u16string& item : items)
    if (item.empty()) RaiseMissingOperand(s, kWhereSource);
  if (items.empty()) n->ItemsError = CaughtError([] { rt::Raise(9, kWhereSource); });
  for (const std::u16string& item : items) {
    try {
      n->Items.push_back(ParseSqlLiteral(StripOuterParens(item)));
    } catch (const rt::Error& e) {
      if (e.number == 3075) throw;  // an item the dialect cannot read (a date that does not exist)
      // The items before it are still compared first.
      n->ItemsError = e;
      break;
    }
  }
  if (!n->ItemsError) SortItemNumbers(*n);
  return n;
}

CondTree CompileComparison(const std::u16string& s, const ExprContext& ctx) {
  ComparisonParts parts;
  if (!CutComparison(s, parts)) return CondFail3061(u"Unsupported WHERE predicate: " + s);
  if (parts.leftText.empty() || parts.rightText.empty()) RaiseMissingOperand(s, kWhereSource);
  if (AnyUnresolved(ctx, {parts.leftText, parts.rightText})) return CondFail3061(u"Too few parameters. Expected 1.");
  auto n = std::make_shared<CondNode>();
  n->kind = CondNode::Kind::Compare;
  n->OpText = std::u16string(parts.op);
  static constexpr std::pair<std::u16string_view, CondNode::Op> kOps[] = {
      {u"=", CondNode::Op::Eq}, {u"<>", CondNode::Op::Ne}, {u"<", CondNode::Op::Lt},
      {u">", CondNode::Op::Gt}, {u"<=", CondNode::Op::Le}, {u">=", CondNode::Op::Ge}};
  for (const auto& [text, op] : kOps)
    if (parts.op == text) n->CompareOp = op;
  CompileLookup(*n, parts.leftText, ctx);

  const std::u16string& right = parts.rightText;
  if (IsQuotedLiteral(right)) {
    n->RightForm = CondNode::Right::Literal;
    n->RightLiteral = rt::FoldArabicText(Undouble(std::u16string_view(right).substr(1, right.size() - 2), right[0]));
    return n;
  }
  n->RightExpr = CompileRowExpr(right, ctx);
  n->RightKey = CaseBlindKey(right);
  if (IsSqlNumberLiteral(right)) {
    try {
      n->RightNumber = rt::SqlNumber(right);
      n->RightForm = CondNode::Right::Number;
    } catch (const rt::Error&) {
      // Compared the general way.
    }
  }
  return n;
}

// The left operand's value: the column's value where the cursor holds it
// (no copy), else the value read or computed into holder.
const rt::Variant& ReadLookup(const CondNode& n, RowCursor* row, const ExprContext& ctx, rt::Variant& holder) {
  try {
    if (row) {
      if (const rt::Variant* held = n.LookupColumn.Peek(*row)) return *held;
      if (auto v = n.LookupColumn.Read(*row)) return holder = std::move(*v);
    }
    return holder = Evaluate(*n.LookupExpr, row, ctx);
  } catch (const rt::Error& e) {
    if (NestedAggregateRefused()) throw;
    // A name that is no column, parameter or function of the row is a
    // fault of the statement (a typo, an alias where none is known), never
    // a missing value.
    if (e.number == 3085 && row && !row->Eof()) throw;
    return holder = rt::Variant();
  }
}

// The number of a value that holds one as it is (no text to read, no
// conversion that may raise): false for every other value.
bool PlainNumber(const rt::Variant& v, double& out) {
  int64_t whole = 0;
  if (WholeNumberOf(v, whole)) {
    out = static_cast<double>(whole);
    return true;
  }
  if (v.isArray()) return false;
  if (v.type() == rt::VarType::Double) out = v.double_();
  else if (v.type() == rt::VarType::Single) out = v.single();
  else return false;
  return true;
}

bool SubqueryValueMatches(const rt::Variant& v, const rt::Variant& item) {
  if (v.isString() || item.isString())
    return rt::TextEquals(rt::FoldArabicText(TextOf(v)), rt::FoldArabicText(TextOf(item)));
  if (rt::IsNumeric(v) && rt::IsNumeric(item)) return rt::ToDouble(v) == rt::ToDouble(item);
  return CompareValues(v, item) == 0;
}

}  // namespace

// Types that the context's caches below hold: named, so that those caches,
// which the header declares, hold no type of this file's unnamed namespace.
namespace expr_tree_detail {

// The first-column values of one IN subquery's rows, in a hash set of
// typed keys under which a value can match one of them. Every key is a
// necessary condition of SubqueryValueMatches: two texts match only when
// their Arabic-folded texts agree ignoring case, width and kana (the Text
// key), two numbers only when equal (the Number key), and a number meets a
// value without a number only through the text. So a number is looked up by
// its Text key only when some value has no Number key.
struct SubqueryValues {
  std::vector<rt::Variant> values;  // the values that are not Null or Empty, in row order
  std::unordered_map<ValueKey, std::vector<size_t>, ValueKeyHash> byKey;
  bool hashed = true;     // false when a value has no key: Matches then scans
  bool heldNull = false;  // a row's value was Null or Empty
  bool textOnly = false;  // a value is a String or has no Number key

  void Add(rt::Variant item) {
    if (hashed) {
      try {
        const std::optional<ValueKey> number = item.isString() ? std::nullopt : NumberKeyOf(item);
        if (number) byKey[*number].push_back(values.size());
        else textOnly = true;
        byKey[TextKey(item)].push_back(values.size());
      } catch (const rt::Error&) {
        hashed = false;
        byKey.clear();
      }
    }
    values.push_back(std::move(item));
  }

  bool Matches(const rt::Variant& v) const {
    if (hashed) {
      std::optional<ValueKey> number, text;
      try {
        if (!v.isString()) number = NumberKeyOf(v);
        if (!number || textOnly) text = TextKey(v);
      } catch (const rt::Error&) {
        number.reset();
        text.reset();
      }
      if (number || text) {
        for (const std::optional<ValueKey>* k : {&number, &text}) {
          if (!*k) continue;
          auto it = byKey.find(**k);
          if (it == byKey.end()) continue;
          for (size_t i : it->second)
            if (SubqueryValueMatches(v, values[i])) return true;
        }
        return false;
      }
    }
    for (const rt::Variant& item : values)
      if (SubqueryValueMatches(v, item)) return true;
    return false;
  }

  static ValueKey TextKey(const rt::Variant& v) { return ValueKey::OfText(rt::FoldText(rt::FoldArabicText(TextOf(v)))); }
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};
template <class Tree>
using TreesByText = std::unordered_map<std::u16string, Tree, TextHash, std::equal_to<>>;

}  // namespace expr_tree_detail

// The IN subqueries that one statement ran, by their text.
struct SubqueryCache : std::unordered_map<std::u16string, std::shared_ptr<const expr_tree_detail::SubqueryValues>> {};

// The texts one context compiled, by kind and text.
struct CompiledTexts {
  // What the trees took from the context: its store (and the store's
  // generation) and its parameter list.
  const ReferenceStore* store = nullptr;
  uint64_t generation = 0;
  const void* parameters = nullptr;
  expr_tree_detail::TreesByText<ExprTree> expressions;
  expr_tree_detail::TreesByText<ExprTree> concatenations;
  expr_tree_detail::TreesByText<CondTree> conditions;
  std::shared_ptr<const void> selectList;
  std::shared_ptr<const void> orderBy[2];  // the sort of the result's rows, of the source rows
  std::unordered_map<const void*, std::shared_ptr<const void>> joins;  // JoinSlot
};

namespace {

// The subquery's values. Its text is run on its own and never sees the
// outer row, so its rows are the same for every row of the statement: the
// first test runs it (before an UPDATE or DELETE changes any row) and the
// later ones reuse its values.
const expr_tree_detail::SubqueryValues& SubqueryOf(const std::u16string& text, const ExprContext& ctx) {
  if (!ctx.subqueries) ctx.subqueries = std::make_shared<SubqueryCache>();
  auto found = ctx.subqueries->find(text);
  if (found != ctx.subqueries->end()) return *found->second;
  auto sub = std::make_shared<expr_tree_detail::SubqueryValues>();
  if (std::unique_ptr<RowCursor> rs = ctx.OpenRecordset(text, kWhereSource)) {
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      rt::Variant item = rs->FieldValueAt(0);
      if (rt::IsNullOrEmpty(item)) {
        sub->heldNull = true;
        continue;
      }
      sub->Add(std::move(item));
    }
  }
  return *ctx.subqueries->emplace(text, std::move(sub)).first->second;
}

inline bool CompareNumbers(CondNode::Op op, double left, double right) {
  return ApplyOperator(op, left < right ? -1 : (left > right ? 1 : 0));
}

}  // namespace

bool LiteralComparisonHolds(const CondNode& n, const rt::Variant& left) {
  if (rt::IsNullOrEmpty(left)) return false;
  // A text is compared where it lies; FoldArabicText changes characters of
  // the Arabic block only, so a text without any is its own folded form.
  std::u16string made;
  if (!left.isString()) made = TextOf(left);
  std::u16string_view leftValue = left.isString() ? std::u16string_view(left.str()) : std::u16string_view(made);
  if (!leftValue.empty() && leftValue[0] == u'\u0003') leftValue.remove_prefix(1);
  if (!rt::HasArabicBlockChar(leftValue)) return ApplyOperator(n.CompareOp, rt::TextCompare(leftValue, n.RightLiteral));
  return ApplyOperator(n.CompareOp, rt::TextCompare(rt::FoldArabicText(leftValue), n.RightLiteral));
}

namespace {

bool EvaluateCompare(const CondNode& n, RowCursor* row, const ExprContext& ctx) {
  rt::Variant holder;
  const rt::Variant& left = ReadLookup(n, row, ctx, holder);
  if (n.RightForm == CondNode::Right::Number) {
    double leftNumber = 0;
    if (PlainNumber(left, leftNumber)) return CompareNumbers(n.CompareOp, leftNumber, n.RightNumber);
  }
  if (n.RightForm == CondNode::Right::Literal) return LiteralComparisonHolds(n, left);
  if (rt::IsNullOrEmpty(left)) return false;
  if (n.RightForm == CondNode::Right::Number) {
    try {
      const double leftNumber = rt::ToDouble(left);
      return ApplyOperator(n.CompareOp, leftNumber < n.RightNumber ? -1 : (leftNumber > n.RightNumber ? 1 : 0));
    } catch (const rt::Error&) {
      // A left value without a number is compared the general way.
    }
  }
  // A column on the right is read where the cursor holds it, as on the left.
  const rt::Variant* held = n.RightExpr->kind == ExprNode::Kind::Column && row && !row->Eof()
                                ? n.RightExpr->Column.Peek(*row)
                                : nullptr;
  rt::Variant computed;
  if (!held) computed = Evaluate(*n.RightExpr, row, ctx);
  const rt::Variant& right = held ? *held : computed;
  if (!rt::IsNullOrEmpty(right)) return ApplyOperator(n.CompareOp, CompareValues(left, right));
  if (n.CompareOp != CondNode::Op::Eq && n.CompareOp != CondNode::Op::Ne) {
    // Ordering against the word NULL is refused; against a value that is
    // Null in this row (a column, an expression) it does not hold.
    if (n.RightExpr->kind != ExprNode::Kind::Value) return false;
    rt::Raise(3061, kWhereSource, u"Unsupported comparison operator: " + n.OpText);
  }
  const bool equal = CaseBlindKey(TextOf(left)) == n.RightKey;
  return n.CompareOp == CondNode::Op::Eq ? equal : !equal;
}

bool EvaluateInList(const CondNode& n, const rt::Variant& v) {
  if (n.Items.empty() && n.ItemsError) throw *n.ItemsError;
  if (!n.ItemNumbers.empty()) {
    if (const std::optional<double> x = ComparedNumberOf(v); x && !std::isnan(*x))
      return std::binary_search(n.ItemNumbers.begin(), n.ItemNumbers.end(), *x);
  }
  for (const rt::Variant& item : n.Items)
    if (CompareValues(v, item) == 0) return true;
  if (n.ItemsError) throw *n.ItemsError;
  return false;
}

constexpr size_t kMaxCompiledTexts = 4096;

CompiledTexts& TextsOf(const ExprContext& ctx) {
  if (!ctx.compiled) ctx.compiled = std::make_shared<CompiledTexts>();
  CompiledTexts& t = *ctx.compiled;
  const ReferenceStore* store = &ctx.refs();
  if (t.store != store || t.generation != store->Generation() || t.parameters != ctx.parameters ||
      t.expressions.size() + t.concatenations.size() + t.conditions.size() > kMaxCompiledTexts) {
    t.store = store;
    t.generation = store->Generation();
    t.parameters = ctx.parameters;
    t.expressions.clear();
    t.concatenations.clear();
    t.conditions.clear();
    t.selectList.reset();
    for (auto& order : t.orderBy) order.reset();
    t.joins.clear();
  }
  return t;
}

}  // namespace

// ---- Shared text forms -----------------------------------------------------------

std::u16string CaseBlindKey(std::u16string_view text) { return rt::FoldArabicText(rt::UpperCase(rt::Trim(text))); }

bool CutComparison(const std::u16string& s, ComparisonParts& out) {
  for (std::u16string_view candidate : {u"<>", u"<=", u">=", u"<", u">", u"="}) {
    if (int32_t pos = FindSqlComparisonOperator(s, candidate)) {
      out.op = candidate;
      out.leftText = StripOuterParens(std::u16string_view(s).substr(0, pos - 1));
      out.rightText = StripOuterParens(rt::Trim(std::u16string_view(s).substr(pos - 1 + candidate.size())));
      return true;
    }
  }
  return false;
}

// ---- Column references -------------------------------------------------------------

ColumnRef ColumnRef::ForOperand(std::u16string_view text) {
  ColumnRef c;
  c.Text = rt::Trim(text);
  if (IsSingleName(c.Text)) c.Bare = GetBareName(c.Text);
  return c;
}

int32_t ColumnRef::Resolve(const RowCursor& row) const {
  const int32_t at = row.ColumnOf(Text);
  return at == -1 && !Bare.empty() ? row.ColumnOf(Bare) : at;
}

int32_t ColumnRef::PositionOn(const RowCursor& row) const {
  if (cursor_ != row.Identity()) {
    position_ = Resolve(row);
    cursor_ = row.Identity();
  }
  return position_;
}

const rt::Variant* ColumnRef::Peek(const RowCursor& row) const {
  const int32_t at = PositionOn(row);
  return at >= 0 ? row.ValueOf(at) : nullptr;
}

bool ColumnRef::PeekNumber(const RowCursor& row, double& number) const {
  const int32_t at = PositionOn(row);
  return at >= 0 && row.NumberOf(at, number);
}

std::optional<rt::Variant> ColumnRef::Read(const RowCursor& row) const {
  PositionOn(row);
  if (position_ >= 0) return row.FieldValueOf(position_);
  if (position_ == -1) return std::nullopt;
  if (auto v = row.FieldValue(Text)) return v;
  if (Bare.empty()) return std::nullopt;
  return row.FieldValue(Bare);
}

// ---- Compiling -----------------------------------------------------------------------

ExprTree CompileRowExpr(std::u16string_view expression, const ExprContext& ctx) {
  CompileDepth depth;
  if (depth.tooDeep) return ExprFail(TooDeep(kRowExprSource));
  const std::u16string s = StripOuterParens(expression);
  if (s.empty()) return ExprValue(rt::Variant::Null());

  if (IsQuotedLiteral(s)) return ExprValue(rt::Variant(Undouble(std::u16string_view(s).substr(1, s.size() - 2), s[0])));

  // One #date# literal: "#a# - #b#" is two of them and an operator.
  if (s.size() >= 3 && s.front() == u'#' && s.back() == u'#' &&
      s.find(u'#', 1) == s.size() - 1) {
    if (auto serial = ParseSqlDateText(std::u16string_view(s).substr(1, s.size() - 2)))
      return ExprValue(rt::Variant::FromDate(*serial));
    RaiseBadDateLiteral(s, kRowExprSource);
  }

  try {
    bool found = false;
    rt::Variant stored = ctx.refs().ResolveFormReference(s, found);
    if (found) return ExprValue(std::move(stored));
  } catch (const rt::Error& e) {
    return ExprFail(e);
  }

  const std::u16string u = rt::UpperCase(s);
  if (u == u"NULL") return ExprValue(rt::Variant::Null());
  if (u == u"TRUE") return ExprValue(rt::Variant(true));
  if (u == u"FALSE") return ExprValue(rt::Variant(false));
  if (u == u"DATE()" || u == u"DATE" || u == u"NOW()" || u == u"NOW") {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Today;
    n->WithTime = u[0] == u'N';
    return n;
  }

  if (IsSqlNumberLiteral(s)) {
    try {
      // More digits than a Double holds stay exact, as a Decimal.
      if (std::optional<rt::Decimal> exact = ReadLongDecimalLiteral(s)) return ExprValue(rt::Variant(*exact));
      auto n = std::make_shared<ExprNode>();
      n->Value = rt::Variant(rt::SqlNumber(s));
      n->Exact = ReadExactNumberLiteral(s);
      return n;
    } catch (const rt::Error& e) {
      return ExprFail(e);
    }
  }

  // The operator that splits the expression, read from its tokens.
  const std::vector<SqlToken> tokens = LexSql(s, kAsWrittenLex);
  if (!TopLevelOperators(tokens, u"&").empty()) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Concat;
    n->Parts = CompileConcatParts(s, tokens, ctx);
    return n;
  }

  const std::u16string_view sv(s);
  for (std::u16string_view ops : {std::u16string_view(u"+-"), std::u16string_view(u"*/")}) {
    const size_t op = LastBinaryOperator(sv, tokens, ops);
    // "* x" and "/ x" lack their left operand ("*" alone is the star of a
    // select list, which names nothing here).
    if (op == std::u16string_view::npos && ops[0] == u'*' && s.size() > 1 && (s[0] == u'*' || s[0] == u'/'))
      RaiseMissingOperand(s, kRowExprSource);
    if (op == std::u16string_view::npos) continue;
    auto n = std::make_shared<ExprNode>();
    switch (s[op]) {
      case u'+': n->kind = ExprNode::Kind::Add; break;
      case u'-': n->kind = ExprNode::Kind::Subtract; break;
      case u'*': n->kind = ExprNode::Kind::Multiply; break;
      default: n->kind = ExprNode::Kind::Divide; break;
    }
    if (rt::Trim(sv.substr(op + 1)).empty()) RaiseMissingOperand(s, kRowExprSource);
    n->Left = CompileRowExpr(sv.substr(0, op), ctx);
    n->Right = CompileRowExpr(sv.substr(op + 1), ctx);
    return n;
  }

  {
    auto n = std::make_shared<ExprNode>();
    if (CompileRowFunction(s, ctx, n->Call)) {
      n->kind = ExprNode::Kind::Function;
      return n;
    }
  }

  // A sign before an operand (a name, a call, a parenthesis): "+" keeps the
  // operand's value, "-" negates its numeric reading, the way "0 - x"
  // would, except that the sign of Null is Null. A column whose name is the
  // whole text is read as that column.
  if (s.size() > 1 && (s[0] == u'-' || s[0] == u'+') && !rt::Trim(sv.substr(1)).empty()) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::Sign;
    n->Negative = s[0] == u'-';
    n->Column = MakeColumnRef(s, false);
    n->Left = CompileRowExpr(sv.substr(1), ctx);
    return n;
  }

  auto n = std::make_shared<ExprNode>();
  n->kind = ExprNode::Kind::Column;
  n->Column = MakeColumnRef(s, true);
  n->Text = s;
  n->Parameter = ctx.FindParameter(s);
  return n;
}

ExprTree CompileConcatenation(std::u16string_view expression, const ExprContext& ctx) {
  CompileDepth depth;
  if (depth.tooDeep) return ExprFail(TooDeep(kRowExprSource));
  auto n = std::make_shared<ExprNode>();
  n->kind = ExprNode::Kind::Concat;
  n->Parts = CompileConcatParts(expression, LexSql(expression, kAsWrittenLex), ctx);
  return n;
}

CondTree CompileCondition(std::u16string_view condition, const ExprContext& ctx) {
  CompileDepth depth;
  if (depth.tooDeep) return CondFail(TooDeep(kWhereSource));
  const std::u16string s = StripOuterParens(condition);
  if (s.empty()) {
    // No text is no condition; parentheses around nothing are a fault.
    if (!rt::Trim(condition).empty()) RaiseMissingOperand(condition, kWhereSource);
    return std::make_shared<CondNode>();
  }
  const std::u16string_view sv(s);
  int32_t p = FindTopLevelKeyword(s, u"OR");
  size_t width = 2;
  CondNode::Kind kind = CondNode::Kind::Or;
  if (!p) {
    p = FindTopLevelAnd(s);
    width = 3;
    kind = CondNode::Kind::And;
  }
  if (p) {
    // Each side of OR and AND is a condition of its own: a side left empty
    // is a missing operand, never a side that holds.
    const std::u16string left = rt::Trim(sv.substr(0, p - 1)), right = rt::Trim(sv.substr(p - 1 + width));
    if (left.empty() || right.empty()) RaiseMissingOperand(s, kWhereSource);
    auto n = std::make_shared<CondNode>();
    n->kind = kind;
    n->A = CompileCondition(left, ctx);
    n->B = CompileCondition(right, ctx);
    return n;
  }
  return CompilePredicate(s, ctx);
}

CondTree CompilePredicate(std::u16string_view predicate, const ExprContext& ctx) {
  CompileDepth depth;
  if (depth.tooDeep) return CondFail(TooDeep(kWhereSource));
  const std::u16string s = StripOuterParens(predicate);
  const std::u16string u = rt::UpperCase(s);
  const std::u16string_view uv(u);

  if (uv.starts_with(u"NOT ") || uv.starts_with(u"NOT(")) {
    auto n = std::make_shared<CondNode>();
    n->kind = CondNode::Kind::Not;
    n->A = CompileCondition(rt::Trim(std::u16string_view(s).substr(3)), ctx);
    return n;
  }

  for (auto [suffix, isNull] : {std::pair{std::u16string_view(u"IS NOT NULL"), false},
                                std::pair{std::u16string_view(u"IS NULL"), true}}) {
    if (!uv.ends_with(suffix)) continue;
    const std::u16string operand = rt::Trim(std::u16string_view(s).substr(0, s.size() - suffix.size()));
    if (operand.empty()) RaiseMissingOperand(s, kWhereSource);
    auto n = std::make_shared<CondNode>();
    n->kind = CondNode::Kind::IsNull;
    n->Negated = !isNull;
    n->Unresolved = ctx.refs().IsUnresolvedParameterReference(operand);
    if (!n->Unresolved) n->Operand = CompileRowExpr(operand, ctx);
    return n;
  }

  if (CondTree n = CompileBetween(s, ctx)) return n;
  if (CondTree n = CompileLike(s, ctx)) return n;
  if (CondTree n = CompileIn(s, ctx)) return n;
  return CompileComparison(s, ctx);
}

// ---- Evaluating ------------------------------------------------------------------------

namespace {
// Set while an aggregate's argument is evaluated: arithmetic with a Null
// operand is Null there, so that the aggregate skips the row.
thread_local bool g_nullsPropagate = false;

// What a name that is no column, parameter or function says. A qualified
// name is most often a column its table no longer has, as in a saved query
// whose columns were listed when it was saved.
std::u16string UndefinedNameText(const std::u16string& name) {
  std::u16string text = u"Undefined function or expression '" + name + u"'.";
  if (!GetNameQualifier(name).empty())
    text += u" No table this statement reads has that column under that name: check the names; a column "
            u"dropped or renamed after a query was saved must be changed in that query too.";
  return text;
}
}  // namespace

NullsPropagateScope::NullsPropagateScope() : saved_(g_nullsPropagate) { g_nullsPropagate = true; }
NullsPropagateScope::~NullsPropagateScope() { g_nullsPropagate = saved_; }

rt::Variant Evaluate(const ExprNode& e, RowCursor* row, const ExprContext& ctx) {
  EvalDepthGuard guard(kRowExprSource);
  switch (e.kind) {
    case ExprNode::Kind::Value:
      return e.Value;
    case ExprNode::Kind::Today:
      return Today(e.WithTime);
    case ExprNode::Kind::Fail:
      throw *e.Error;
    case ExprNode::Kind::Concat:
      return rt::Variant(EvaluateConcat(e, row, ctx));
    case ExprNode::Kind::Add: {
      rt::Variant left = Evaluate(*e.Left, row, ctx);
      rt::Variant right = Evaluate(*e.Right, row, ctx);
      if (g_nullsPropagate && (left.isNull() || right.isNull())) return rt::Variant::Null();
      UseExactLiterals(e, left, right);
      // A date plus a number of days is a date.
      if (left.isDate() != right.isDate() && (left.isDate() ? rt::IsNumeric(right) : rt::IsNumeric(left)))
        return rt::Variant::FromDate(Finite(rt::ToDouble(left) + rt::ToDouble(right)));
      const bool ln = rt::IsNumeric(left), rn = rt::IsNumeric(right);
      if (ln && rn) return Arithmetic(e.kind, left, right);
      // With Null the other side's number (an exact one as it is).
      if (left.isNull() && rn) return IsWideExact(right) ? right : rt::Variant(rt::ToDouble(right));
      if (right.isNull() && ln) return IsWideExact(left) ? left : rt::Variant(rt::ToDouble(left));
      return rt::Variant(ValueText(left) + ValueText(right));
    }
    case ExprNode::Kind::Subtract: {
      rt::Variant left = Evaluate(*e.Left, row, ctx);
      rt::Variant right = Evaluate(*e.Right, row, ctx);
      if (g_nullsPropagate && (left.isNull() || right.isNull())) return rt::Variant::Null();
      UseExactLiterals(e, left, right);
      // Two dates give the days between them; a date less a number of days
      // is a date.
      if (left.isDate() && right.isDate()) return rt::Variant(Finite(rt::ToDouble(left) - rt::ToDouble(right)));
      if (left.isDate() && rt::IsNumeric(right))
        return rt::Variant::FromDate(Finite(rt::ToDouble(left) - rt::ToDouble(right)));
      return Arithmetic(e.kind, left, right);
    }
    case ExprNode::Kind::Multiply:
    case ExprNode::Kind::Divide: {
      rt::Variant left = Evaluate(*e.Left, row, ctx);
      rt::Variant right = Evaluate(*e.Right, row, ctx);
      if (g_nullsPropagate && (left.isNull() || right.isNull())) return rt::Variant::Null();
      // A quotient keeps its own reading (a Double beside a literal).
      if (e.kind == ExprNode::Kind::Multiply) UseExactLiterals(e, left, right);
      return Arithmetic(e.kind, left, right);
    }
    case ExprNode::Kind::Function:
      return EvaluateRowFunction(e.Call, row, ctx);
    case ExprNode::Kind::Sign: {
      if (row && !row->Eof())
        if (auto v = e.Column.Read(*row)) return *v;
      rt::Variant operand = Evaluate(*e.Left, row, ctx);
      if (!e.Negative || operand.isNull()) return operand;
      // An exact value keeps its kind; any other is negated as a Double.
      if (operand.type() == rt::VarType::Currency && !operand.isArray()) return rt::Variant(-operand.currency());
      if (IsWideExact(operand)) return rt::Variant(-rt::ToDecimal(operand));
      return Arithmetic(ExprNode::Kind::Subtract, rt::Variant(0.0), operand);
    }
    case ExprNode::Kind::Column:
      if (row && !row->Eof())
        if (auto v = e.Column.Read(*row)) return *v;
      if (e.Parameter) return *e.Parameter;
      rt::Raise(3085, kRowExprSource, UndefinedNameText(e.Text));
  }
  return {};
}

std::u16string EvaluateConcat(const ExprNode& e, RowCursor* row, const ExprContext& ctx) {
  EvalDepthGuard guard(kRowExprSource);
  if (e.kind != ExprNode::Kind::Concat) return ValueText(Evaluate(e, row, ctx));
  std::u16string out;
  for (const ExprNode::ConcatPart& part : e.Parts) {
    switch (part.kind) {
      case ExprNode::ConcatPart::Kind::Text:
        out += part.Text;
        break;
      case ExprNode::ConcatPart::Kind::Spaces: {
        const double n = rt::RoundHalfEven(rt::SqlNumber(part.Text));
        if (n > kMaxSpaceCount) rt::Raise(7, kRowExprSource);
        if (n >= 1) out.append(static_cast<size_t>(n), u' ');
        break;
      }
      case ExprNode::ConcatPart::Kind::Expression:
        out += ValueText(Evaluate(*part.Expression, row, ctx));
        break;
    }
  }
  return out;
}

namespace {

// Every node but a column against a number (Evaluate decides those), kept
// out of line so that the step taken for every row stays small.
[[gnu::noinline]] // The value of an operand: a literal's own, a column's where the cursor
// holds it (read as Evaluate reads it), else Evaluate's, kept in `kept`.
const rt::Variant& ValueIn(const ExprNode& e, RowCursor* row, const ExprContext& ctx, rt::Variant& kept) {
  if (e.kind == ExprNode::Kind::Value) return e.Value;
  if (e.kind == ExprNode::Kind::Column && row && !row->Eof())
    if (const rt::Variant* held = e.Column.Peek(*row)) return *held;
  kept = Evaluate(e, row, ctx);
  return kept;
}

bool EvaluateNode(const CondNode& c, RowCursor* row, const ExprContext& ctx) {
  // Only the nodes that hold conditions nest here; the others reach
  // deeper through Evaluate of their operands, which counts its own depth.
  switch (c.kind) {
    case CondNode::Kind::True:
      return true;
    case CondNode::Kind::Fail:
      throw *c.Error;
    case CondNode::Kind::Or: {
      EvalDepthGuard guard(kWhereSource);
      return Evaluate(*c.A, row, ctx) || Evaluate(*c.B, row, ctx);
    }
    case CondNode::Kind::And: {
      EvalDepthGuard guard(kWhereSource);
      return Evaluate(*c.A, row, ctx) && Evaluate(*c.B, row, ctx);
    }
    case CondNode::Kind::Not: {
      EvalDepthGuard guard(kWhereSource);
      return !Evaluate(*c.A, row, ctx);
    }
    case CondNode::Kind::IsNull: {
      if (c.Unresolved) return !c.Negated;
      const bool null = rt::IsNullOrEmpty(Evaluate(*c.Operand, row, ctx));
      return c.Negated ? !null : null;
    }
    case CondNode::Kind::Between: {
      // A literal bound and a column the cursor holds are read in place,
      // any other operand evaluated.
      rt::Variant vs, los, his;
      const rt::Variant& v = ValueIn(*c.Operand, row, ctx, vs);
      const rt::Variant& lo = ValueIn(*c.Low, row, ctx, los);
      const rt::Variant& hi = ValueIn(*c.High, row, ctx, his);
      if (rt::IsNullOrEmpty(v) || rt::IsNullOrEmpty(lo) || rt::IsNullOrEmpty(hi)) return false;
      const bool inside = CompareValues(v, lo) >= 0 && CompareValues(v, hi) <= 0;
      return c.Negated ? !inside : inside;
    }
    case CondNode::Kind::Like: {
      const rt::Variant v = Evaluate(*c.Operand, row, ctx);
      if (rt::IsNullOrEmpty(v)) return false;
      // A pattern that is Null in this row matches nothing, NOT LIKE too.
      std::u16string rowPattern;
      if (c.PatternExpr) {
        const rt::Variant p = Evaluate(*c.PatternExpr, row, ctx);
        if (rt::IsNullOrEmpty(p)) return false;
        rowPattern = TextOf(p);
      }
      // The SQL dialect's options turn "%" and "_" into "*" and "?", and
      // compare upper-cased, folded texts.
      const bool match = c.CompiledPattern && !c.PatternExpr
                             ? (v.isString() ? c.CompiledPattern->Matches(v.str()) : c.CompiledPattern->Matches(TextOf(v)))
                             : rt::LikeMatch(TextOf(v), c.PatternExpr ? rowPattern : c.Pattern, rt::kLikeSql);
      return c.Negated ? !match : match;
    }
    case CondNode::Kind::InList: {
      rt::Variant holder;
      const rt::Variant& v = ReadLookup(c, row, ctx, holder);
      if (rt::IsNullOrEmpty(v)) return false;
      const bool matched = EvaluateInList(c, v);
      // A Null item leaves NOT IN unknown for every value it does not list.
      if (c.Negated && !matched)
        for (const rt::Variant& item : c.Items)
          if (item.isNull()) return false;
      return c.Negated ? !matched : matched;
    }
    case CondNode::Kind::InSubquery: {
      rt::Variant holder;
      const rt::Variant& v = ReadLookup(c, row, ctx, holder);
      if (rt::IsNullOrEmpty(v)) return false;
      const expr_tree_detail::SubqueryValues& sub = SubqueryOf(c.Subquery, ctx);
      const bool matched = sub.Matches(v);
      return c.Negated ? (!matched && !sub.heldNull) : matched;
    }
    case CondNode::Kind::Compare:
      return EvaluateCompare(c, row, ctx);
  }
  return false;
}

}  // namespace

bool Evaluate(const CondNode& c, RowCursor* row, const ExprContext& ctx) {
  // A column against a number: the value where the cursor holds it. A
  // value that cannot be read is left to the general way, which decides
  // what its error means.
  if (c.kind == CondNode::Kind::Compare && c.RightForm == CondNode::Right::Number && row) {
    try {
      double left = 0;
      if (c.LookupColumn.PeekNumber(*row, left)) return CompareNumbers(c.CompareOp, left, c.RightNumber);
      if (const rt::Variant* held = c.LookupColumn.Peek(*row); held && PlainNumber(*held, left))
        return CompareNumbers(c.CompareOp, left, c.RightNumber);
    } catch (const rt::Error&) {
      return EvaluateCompare(c, row, ctx);
    }
  }
  return EvaluateNode(c, row, ctx);
}

// ---- Column references of a tree -------------------------------------------------------

namespace {

// Walks a tree: onColumn for every column reference, onCall for every
// function call; false when a call reads every row of the cursor.
struct TreeVisit {
  const std::function<void(const ColumnRef&)>& onColumn;
  const std::function<void(const ExprNode::FunctionCall&)>* onCall;

  bool Walk(const ExprNode& e) const {
    bool rowOnly = true;
    auto sub = [&](const ExprTree& t) {
      if (t && !Walk(*t)) rowOnly = false;
    };
    switch (e.kind) {
      case ExprNode::Kind::Sign:
      case ExprNode::Kind::Column:
        onColumn(e.Column);
        break;
      case ExprNode::Kind::Function:
        if (e.Call.Aggregate != AggregateKind::None) rowOnly = false;
        if (onCall) (*onCall)(e.Call);
        for (const ExprTree& a : e.Call.Args) sub(a);
        sub(e.Call.InnerExpr);
        if (e.Call.FirstCondition && !Walk(*e.Call.FirstCondition)) rowOnly = false;
        break;
      case ExprNode::Kind::Concat:
        for (const ExprNode::ConcatPart& part : e.Parts) sub(part.Expression);
        break;
      default:
        break;
    }
    sub(e.Left);
    sub(e.Right);
    return rowOnly;
  }

  bool Walk(const CondNode& c) const {
    bool rowOnly = true;
    for (const CondTree* t : {&c.A, &c.B})
      if (*t && !Walk(**t)) rowOnly = false;
    for (const ExprTree* t : {&c.Operand, &c.Low, &c.High, &c.PatternExpr, &c.LookupExpr, &c.RightExpr})
      if (*t && !Walk(**t)) rowOnly = false;
    if (c.kind == CondNode::Kind::InList || c.kind == CondNode::Kind::InSubquery || c.kind == CondNode::Kind::Compare)
      onColumn(c.LookupColumn);
    return rowOnly;
  }
};

}  // namespace

bool ForEachColumn(const ExprNode& e, const std::function<void(const ColumnRef&)>& visit) {
  return TreeVisit{visit, nullptr}.Walk(e);
}

bool ForEachColumn(const CondNode& c, const std::function<void(const ColumnRef&)>& visit) {
  return TreeVisit{visit, nullptr}.Walk(c);
}

void ForEachCall(const CondNode& c, const std::function<void(const ExprNode::FunctionCall&)>& visit) {
  const std::function<void(const ColumnRef&)> none = [](const ColumnRef&) {};
  TreeVisit{none, &visit}.Walk(c);
}

// ---- Per-context compilation -------------------------------------------------------------

namespace {
template <class Tree, class Compile>
Tree Cached(expr_tree_detail::TreesByText<Tree>& trees, std::u16string_view text, const ExprContext& ctx,
            Compile compile) {
  auto found = trees.find(text);
  if (found != trees.end()) return found->second;
  Tree tree = compile(text, ctx);
  trees.emplace(std::u16string(text), tree);
  return tree;
}
}  // namespace

std::shared_ptr<CompiledTexts> NewCompiledTexts() { return std::make_shared<CompiledTexts>(); }

std::shared_ptr<const void>& SelectListSlot(const ExprContext& ctx) { return TextsOf(ctx).selectList; }

std::shared_ptr<const void>& OrderBySlot(const ExprContext& ctx, bool sourceRows) {
  return TextsOf(ctx).orderBy[sourceRows ? 1 : 0];
}

std::shared_ptr<const void>& JoinSlot(const ExprContext& ctx, const void* join) {
  CompiledTexts& t = TextsOf(ctx);
  // A context that meets ever new joins keeps the last few.
  if (t.joins.size() >= 64 && !t.joins.count(join)) t.joins.clear();
  return t.joins[join];
}

std::shared_ptr<const void> KeptJoinSlot(const CompiledTexts& compiled, const void* join) {
  const auto found = compiled.joins.find(join);
  return found == compiled.joins.end() ? nullptr : found->second;
}

void ShareSelectList(const CompiledTexts& from, CompiledTexts& to) {
  if (!from.selectList) return;
  // The slot holds for the store and parameters from's trees were made for.
  to.store = from.store;
  to.generation = from.generation;
  to.parameters = from.parameters;
  to.selectList = from.selectList;
}

void KeepCompiledCondition(std::u16string_view text, CondTree tree, const ExprContext& ctx) {
  TextsOf(ctx).conditions.insert_or_assign(std::u16string(text), std::move(tree));
}

void ReplaceCompiledCondition(std::u16string_view was, std::u16string_view text, CondTree tree,
                              const ExprContext& ctx) {
  auto& conditions = TextsOf(ctx).conditions;
  const auto found = conditions.find(was);
  if (found == conditions.end()) {
    conditions.insert_or_assign(std::u16string(text), std::move(tree));
    return;
  }
  // The dropped entry's storage holds the new one.
  auto entry = conditions.extract(found);
  entry.key().assign(text);
  entry.mapped() = std::move(tree);
  auto kept = conditions.insert(std::move(entry));
  if (!kept.inserted) kept.position->second = std::move(kept.node.mapped());
}

namespace {

// Whether the tree holds a number value, or a node that stands for an error
// or a text read later: a number a rebinding would leave behind.
bool HoldsNumberOrText(const ExprTree& e) {
  if (!e) return false;
  switch (e->kind) {
    case ExprNode::Kind::Value: return e->Value.isNumberKind();
    case ExprNode::Kind::Fail: return true;
    default: break;
  }
  if (HoldsNumberOrText(e->Left) || HoldsNumberOrText(e->Right)) return true;
  for (const ExprNode::ConcatPart& part : e->Parts)
    if (part.kind != ExprNode::ConcatPart::Kind::Text || HoldsNumberOrText(part.Expression)) return true;
  if (e->kind == ExprNode::Kind::Function) {
    if (HoldsNumberOrText(e->Call.InnerExpr)) return true;
    for (const ExprTree& arg : e->Call.Args)
      if (HoldsNumberOrText(arg)) return true;
  }
  return false;
}

bool SameValue(const rt::Variant& a, const rt::Variant& b) {
  return a.type() == b.type() && a.isNumberKind() && b.isNumberKind() && rt::ToDouble(a) == rt::ToDouble(b);
}

// A number of digits with an optional point and fraction, as the plain
// literal reader reads it (a Long of up to nine digits, a Double of up to
// 15): its value is the compiler's, and its case-blind key is the text.
std::optional<double> ShortPlainNumber(std::u16string_view text) {
  rt::Variant value;
  if (text.empty() || text[0] == u'-' || !ReadPlainSqlLiteral(text, value)) return std::nullopt;
  if (value.type() == rt::VarType::Long) return static_cast<double>(value.long_());
  if (value.type() == rt::VarType::Double) return value.double_();
  return std::nullopt;
}

// A value node of a short plain number: its value and exact reading.
void SetShortNumber(ExprNode& n, std::u16string_view text, double number) {
  n.Value = rt::Variant(number);
  n.Exact = text.find(u'.') == std::u16string_view::npos
                ? std::optional<rt::Decimal>(rt::Decimal::FromInt64(static_cast<int64_t>(number)))
                : ReadExactNumberLiteral(text);
}

// The tree the compiler makes of a number text (CompileRowExpr), a short
// plain number (its ShortPlainNumber) read without the general readers.
ExprTree NumberTree(std::u16string_view text, const std::optional<double>& number, const ExprContext& ctx) {
  if (!number) return CompileRowExpr(text, ctx);
  auto n = std::make_shared<ExprNode>();
  SetShortNumber(*n, text, *number);
  return n;
}

ExprTree NumberTree(std::u16string_view text, const ExprContext& ctx) {
  return NumberTree(text, ShortPlainNumber(text), ctx);
}

std::u16string NumberKey(std::u16string_view text, const std::optional<double>& number) {
  return number ? std::u16string(text) : CaseBlindKey(text);
}

// Writes a number's text into one place of a tree of its own: the right
// side of a comparison, a bound of BETWEEN, an item of an IN list. Raises
// what reading the number raises.
void WriteNumber(CondNode& n, NumberSlots::Place place, size_t item, std::u16string_view text,
                 const ExprContext& ctx) {
  switch (place) {
    case NumberSlots::Place::Compare: {
      const std::optional<double> number = ShortPlainNumber(text);
      n.RightNumber = number ? *number : rt::SqlNumber(text);
      if (number && n.RightExpr && n.RightExpr.use_count() == 1 && n.RightExpr->kind == ExprNode::Kind::Value) {
        // The value node is this tree's alone (made by NumberTree for it):
        // it takes the number as NumberTree would make it.
        SetShortNumber(const_cast<ExprNode&>(*n.RightExpr), text, *number);
      } else {
        n.RightExpr = NumberTree(text, number, ctx);
      }
      if (number) n.RightKey.assign(text);
      else n.RightKey = CaseBlindKey(text);
      return;
    }
    case NumberSlots::Place::Low: n.Low = NumberTree(text, ctx); return;
    case NumberSlots::Place::High: n.High = NumberTree(text, ctx); return;
    default: n.Items[item] = ParseSqlLiteral(std::u16string(text)); return;
  }
}

struct NumberRebinder {
  const std::vector<std::u16string_view>& was;
  const std::vector<std::u16string_view>& now;
  const ExprContext& ctx;
  NumberSlots* slots = nullptr;  // where the places are noted
  size_t next = 0;

  void Note(CondNode& n, NumberSlots::Place place, size_t item = 0) {
    if (slots) slots->places.push_back({&n, place, item});
  }

  // The value the compiler reads from the next number's text, as a bound
  // of BETWEEN: null when there is no next number or the old one is not
  // the node's value.
  ExprTree Bound(const ExprTree& old) {
    if (!old || old->kind != ExprNode::Kind::Value || next >= was.size()) return nullptr;
    const ExprTree before = NumberTree(was[next], ctx);
    if (!before || before->kind != ExprNode::Kind::Value || !SameValue(before->Value, old->Value)) return nullptr;
    ExprTree after = NumberTree(now[next++], ctx);
    return after && after->kind == ExprNode::Kind::Value ? after : nullptr;
  }

  CondTree Copy(const CondTree& c) {
    if (!c) return nullptr;
    auto n = std::make_shared<CondNode>(*c);
    switch (c->kind) {
      case CondNode::Kind::Or:
      case CondNode::Kind::And:
      case CondNode::Kind::Not:
        if (c->A && !(n->A = Copy(c->A))) return nullptr;
        if (c->B && !(n->B = Copy(c->B))) return nullptr;
        return n;
      case CondNode::Kind::IsNull:
        return HoldsNumberOrText(c->Operand) ? nullptr : n;
      case CondNode::Kind::Like:
        return HoldsNumberOrText(c->Operand) || HoldsNumberOrText(c->PatternExpr) ? nullptr : n;
      case CondNode::Kind::Between:
        if (HoldsNumberOrText(c->Operand)) return nullptr;
        if (!(n->Low = Bound(c->Low))) return nullptr;
        Note(*n, NumberSlots::Place::Low);
        if (!(n->High = Bound(c->High))) return nullptr;
        Note(*n, NumberSlots::Place::High);
        return n;
      case CondNode::Kind::InList:
        if (HoldsNumberOrText(c->LookupExpr) || c->ItemsError) return nullptr;
        for (size_t k = 0; k < n->Items.size(); ++k) {
          rt::Variant& item = n->Items[k];
          if (!item.isNumberKind() || item.isBoolean()) continue;
          if (next >= was.size()) return nullptr;
          try {
            if (!SameValue(ParseSqlLiteral(std::u16string(was[next])), item)) return nullptr;
            item = ParseSqlLiteral(std::u16string(now[next++]));
          } catch (const rt::Error&) {
            return nullptr;
          }
          Note(*n, NumberSlots::Place::Item, k);
        }
        SortItemNumbers(*n);
        return n;
      case CondNode::Kind::Compare: {
        if (HoldsNumberOrText(c->LookupExpr)) return nullptr;
        if (c->RightForm == CondNode::Right::Literal) return n;
        if (c->RightForm == CondNode::Right::Expression) return HoldsNumberOrText(c->RightExpr) ? nullptr : n;
        // The right side is the number's text itself.
        if (next >= was.size() || c->RightKey != NumberKey(was[next], ShortPlainNumber(was[next]))) return nullptr;
        try {
          WriteNumber(*n, NumberSlots::Place::Compare, 0, now[next], ctx);
        } catch (const rt::Error&) {
          return nullptr;
        }
        Note(*n, NumberSlots::Place::Compare);
        ++next;
        return n;
      }
      default:  // an empty condition, an error, a subquery's text
        return nullptr;
    }
  }
};

}  // namespace

CondTree RebindNumbers(const CondTree& tree, const std::vector<std::u16string_view>& was,
                       const std::vector<std::u16string_view>& now, const ExprContext& ctx, NumberSlots* slots) {
  if (slots) *slots = NumberSlots{};
  if (!tree || was.size() != now.size()) return nullptr;
  NumberRebinder rebind{was, now, ctx, slots};
  CondTree out = rebind.Copy(tree);
  if (!out || rebind.next != was.size()) {
    if (slots) *slots = NumberSlots{};
    return nullptr;
  }
  if (slots) {
    slots->tree = out;
    slots->source = tree;
  }
  return out;
}

bool NumberSlots::Write(const CondTree& from, const std::vector<std::u16string_view>& now, const ExprContext& ctx) {
  // Only a tree no one else holds (its kept entry and these slots) is
  // written over: a run reading it would see its numbers change.
  if (!tree || tree.use_count() != 2 || source != from || now.size() != places.size()) {
    *this = NumberSlots{};
    return false;
  }
  // Every number is read before any is written, so that a text whose
  // number cannot be read leaves the tree as it was.
  try {
    for (size_t i = 0; i < places.size(); ++i) {
      if (places[i].place == Place::Compare && !ShortPlainNumber(now[i])) (void)rt::SqlNumber(now[i]);
      if (places[i].place == Place::Item) (void)ParseSqlLiteral(std::u16string(now[i]));
    }
  } catch (const rt::Error&) {
    *this = NumberSlots{};
    return false;
  }
  CondNode* list = nullptr;
  for (size_t i = 0; i < places.size(); ++i) {
    // The nodes were made by RebindNumbers for this tree alone.
    CondNode& n = *places[i].node;
    WriteNumber(n, places[i].place, places[i].item, now[i], ctx);
    if (places[i].place == Place::Item && list != &n) {
      if (list) SortItemNumbers(*list);
      list = &n;
    }
  }
  if (list) SortItemNumbers(*list);
  return true;
}

ExprTree CachedRowExpr(std::u16string_view text, const ExprContext& ctx) {
  return Cached(TextsOf(ctx).expressions, text, ctx, CompileRowExpr);
}

ExprTree CachedConcatenation(std::u16string_view text, const ExprContext& ctx) {
  return Cached(TextsOf(ctx).concatenations, text, ctx, CompileConcatenation);
}

CondTree CachedCondition(std::u16string_view text, const ExprContext& ctx) {
  return Cached(TextsOf(ctx).conditions, text, ctx, CompileCondition);
}

}  // namespace sql
