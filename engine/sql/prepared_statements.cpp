#include "engine/sql/prepared_statements.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

std::u16string From(std::u16string_view text, int32_t position) {
  const size_t at = static_cast<size_t>(position - 1);
  return std::u16string(at < text.size() ? text.substr(at) : std::u16string_view());
}

std::u16string Before(std::u16string_view text, int32_t position) {
  return std::u16string(text.substr(0, std::min(text.size(), static_cast<size_t>(position - 1))));
}

// A whole number of ten to eighteen digits after an optional minus, read as
// ParseSqlLiteral reads it: a Long within the Long range, else a LongLong.
bool ReadLongWholeNumber(std::u16string_view t, rt::Variant& value) {
  const size_t start = !t.empty() && t[0] == u'-' ? 1 : 0;
  const size_t digits = t.size() - start;
  if (digits < 10 || digits > 18) return false;
  int64_t whole = 0;
  for (size_t i = start; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    whole = whole * 10 + (t[i] - u'0');
  }
  if (start == 1) whole = -whole;
  if (whole >= INT32_MIN && whole <= INT32_MAX) value = rt::Variant(static_cast<int32_t>(whole));
  else value = rt::Variant(whole);
  return true;
}

bool AsciiWordIs(std::u16string_view word, std::u16string_view upper);

void ReadValueInto(std::u16string_view text, PreparedValue& v) {
  // A text without blanks around it is taken into the storage v holds.
  auto blank = [](char16_t c) { return c == u' ' || c == u'\x3000'; };
  if (!text.empty() && (blank(text.front()) || blank(text.back()))) v.Text = rt::Trim(text);
  else v.Text.assign(text);
  v.LiteralError.reset();
  v.Expression = nullptr;
  v.BooleanWord = false;
  const std::u16string& t = v.Text;
  if (ReadPlainSqlLiteral(t, v.Literal) || ReadLongWholeNumber(t, v.Literal)) {
    v.IsLiteral = true;
    return;
  }
  v.Literal = rt::Variant();
  if (AsciiWordIs(t, u"TRUE") || AsciiWordIs(t, u"FALSE")) {
    v.BooleanWord = true;
    v.Literal = rt::Variant(t.size() == 4);
    return;
  }
  v.IsLiteral = rt::UpperCase(t) == u"NULL" || IsQuotedLiteral(t) ||
                (!t.empty() && t.front() == u'#' && t.back() == u'#') || IsSqlNumberLiteral(t);
  if (v.IsLiteral) {
    try {
      v.Literal = ParseSqlLiteral(t);
    } catch (const rt::Error& e) {
      // A literal the dialect cannot read (a date that does not exist) is
      // refused with the statement; one out of range raises where it is used.
      if (e.number == 3075) throw;
      v.LiteralError = e;
    }
  }
}

// The items of a list between its top-level commas: none for an empty
// list, and an item left out between two commas, or after the last, is a
// missing operand.
std::vector<std::u16string> ListItems(std::u16string_view list) {
  if (rt::Trim(list).empty()) return {};
  std::vector<std::u16string> items = SplitEveryTopLevelComma(list);
  for (const std::u16string& item : items)
    if (item.empty()) RaiseMissingOperand(u"(" + rt::Trim(list) + u")", kExecuteSource);
  return items;
}

PreparedValue ReadValue(std::u16string_view text) {
  PreparedValue v;
  ReadValueInto(text, v);
  return v;
}

// Classes of the ASCII characters the shape reader tells apart, looked up
// once per character.
enum : uint8_t { kBlankChar = 1, kDigitChar = 2, kWordChar = 4, kDateChar = 8 };
constexpr std::array<uint8_t, 128> kCharClasses = [] {
  std::array<uint8_t, 128> t{};
  for (char16_t c : std::u16string_view(u" \t\r\n")) t[c] |= kBlankChar;
  for (char16_t c = u'0'; c <= u'9'; ++c) t[c] |= kDigitChar | kWordChar | kDateChar;
  for (char16_t c = u'a'; c <= u'z'; ++c) t[c] |= kWordChar | kDateChar;
  for (char16_t c = u'A'; c <= u'Z'; ++c) t[c] |= kWordChar | kDateChar;
  for (char16_t c : std::u16string_view(u"_/:.- ")) t[c] |= kDateChar;
  t[u'_'] |= kWordChar;
  return t;
}();
uint8_t CharClass(char16_t c) { return c < 128 ? kCharClasses[c] : 0; }

bool IsBlank(char16_t c) { return CharClass(c) & kBlankChar; }
bool IsShapeDigit(char16_t c) { return CharClass(c) & kDigitChar; }
// Whether a word of ASCII characters is upper (in upper case) with case
// ignored: ASCII letters fold to their upper case one by one.
bool AsciiWordIs(std::u16string_view word, std::u16string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (rt::UpperChar(word[i]) != upper[i]) return false;
  return true;
}
bool IsShapeWordChar(char16_t c) { return CharClass(c) & kWordChar; }
// Characters a #date# item may hold for its shape to be read.
bool IsDateChar(char16_t c) { return CharClass(c) & kDateChar; }

// The end of the quoted run that starts at i (one past its closing quote), a
// doubled quote staying inside; 0 when the quote is not closed.
size_t ShapeQuotedEnd(std::u16string_view text, size_t i) {
  const char16_t q = text[i];
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] != q) continue;
    if (j + 1 < text.size() && text[j + 1] == q) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return 0;
}

// Whether a shape reader reads on at i: not where a comment starts (it
// hides what it holds from the statement reader) nor at a character the
// statement reader folds to another (a full-width form could open or close
// a quote there).
bool ShapeReadsOn(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  if (c >= 0x3000) return false;
  return !((c == u'-' || c == u'/') && i + 1 < text.size() && text[i + 1] == (c == u'-' ? u'-' : u'*'));
}

// The end of the quoted text, bracketed name or #date# item that starts at
// i (c is one of the four marks); 0 when it is not closed, or a date holds
// what no date holds: such a text has no shape.
size_t ShapeItemEnd(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  if (c == u'\'' || c == u'"') return ShapeQuotedEnd(text, i);
  if (c == u'[') {
    const size_t close = BracketedNameEnd(text, i);
    return close == std::u16string_view::npos ? 0 : close + 1;
  }
  const size_t close = text.find(u'#', i + 1);
  if (close == std::u16string_view::npos) return 0;
  for (size_t j = i + 1; j < close; ++j)
    if (!IsDateChar(text[j]) || (text[j] == u'-' && text[j + 1] == u'-')) return 0;
  return close + 1;
}
bool OpensShapeItem(char16_t c) { return c == u'\'' || c == u'"' || c == u'[' || c == u'#'; }

// The end of the number that starts at i: an optional minus, digits, a
// fraction and an exponent.
size_t ShapeNumberEnd(std::u16string_view text, size_t i) {
  const size_t n = text.size();
  size_t j = i;
  if (text[j] == u'-') ++j;
  while (j < n && IsShapeDigit(text[j])) ++j;
  if (j < n && text[j] == u'.') {
    ++j;
    while (j < n && IsShapeDigit(text[j])) ++j;
  }
  if (j < n && (text[j] == u'E' || text[j] == u'e')) {
    size_t k = j + 1;
    if (k < n && (text[k] == u'+' || text[k] == u'-')) ++k;
    if (k < n && IsShapeDigit(text[k])) {
      while (k < n && IsShapeDigit(text[k])) ++k;
      j = k;
    }
  }
  return j;
}

}  // namespace

PreparedValue ReadPreparedValue(std::u16string_view text) { return ReadValue(text); }

void ReadPreparedValue(std::u16string_view text, PreparedValue& value) { ReadValueInto(text, value); }

bool ReadInsertShape(std::u16string_view text, StatementShape& shape) {
  const size_t n = text.size();
  size_t i = 0;
  char16_t lastMark = 0;  // the last character outside blanks
  size_t kept = 0;        // the text from here on is not in the key yet
  // What the reader does before the first literal item depends on that text
  // alone: the item follows a "(" or "," and nothing before looks past it.
  StatementShape::InsertHead& head = shape.Head;
  const bool resumed = !head.Text.empty() && n > head.Text.size() && text.starts_with(head.Text);
  if (resumed) {
    i = head.Text.size();
    kept = head.Kept;
    lastMark = head.LastMark;
  } else {
    while (i < n && IsBlank(text[i])) ++i;
    if (n - i < 7 || (text.substr(i, 6) != u"INSERT" && !rt::TextEquals(text.substr(i, 6), u"INSERT")) || !IsBlank(text[i + 6])) return false;
    kept = i;
  }
  shape.Key.clear();
  shape.Key.reserve(n);
  shape.Literals.clear();
  shape.Literals.reserve(16);
  while (i < n) {
    const char16_t c = text[i];
    const uint8_t kind = CharClass(c);
    if (kind & kBlankChar) {
      ++i;
      continue;
    }
    if (!ShapeReadsOn(text, i)) return false;
    size_t end = i + 1;
    bool literal = false;
    if ((kind & (kWordChar | kDigitChar)) == kWordChar) {
      while (end < n && IsShapeWordChar(text[end])) ++end;
      const std::u16string_view word = text.substr(i, end - i);
      const char16_t first = static_cast<char16_t>(word[0] | 0x20);  // lower case of an ASCII letter
      literal = (first == u'n' || first == u't' || first == u'f') &&
                (AsciiWordIs(word, u"NULL") || AsciiWordIs(word, u"TRUE") || AsciiWordIs(word, u"FALSE"));
    } else if (OpensShapeItem(c)) {
      end = ShapeItemEnd(text, i);
      if (end == 0) return false;
      literal = c != u'[';
    } else if (IsShapeDigit(c) || (c == u'-' && i + 1 < n && IsShapeDigit(text[i + 1]))) {
      end = ShapeNumberEnd(text, i);
      literal = true;
    }
    if (literal) {
      // Only a whole item of a parenthesised list is taken out.
      size_t next = end;
      while (next < n && IsBlank(text[next])) ++next;
      literal = (lastMark == u'(' || lastMark == u',') && next < n && (text[next] == u',' || text[next] == u')');
    }
    if (literal) {
      if (shape.Literals.empty() && !resumed) {
        head.Text.assign(text.substr(0, i));
        head.Kept = kept;
        head.LastMark = lastMark;
      }
      shape.Key.append(text.substr(kept, i - kept));
      shape.Key.push_back(u'\x01');
      shape.Literals.push_back(text.substr(i, end - i));
      kept = end;
    }
    lastMark = text[end - 1];
    i = end;
  }
  shape.Key.append(text.substr(kept));
  return !shape.Literals.empty();
}

namespace {

// The shape of a text that starts with word (six letters) and a blank.
bool ReadNumberShape(std::u16string_view text, std::u16string_view word, StatementShape& shape) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  if (n - i < 7 || !AsciiWordIs(text.substr(i, 6), word) || !IsBlank(text[i + 6])) return false;
  shape.Key.clear();
  shape.Key.reserve(n + 8);
  shape.Literals.clear();
  shape.Values.clear();
  // Characters a number may follow and be followed by to stand alone.
  auto opens = [](char16_t c) { return IsBlank(c) || std::u16string_view(u"=<>(,+-*/").find(c) != std::u16string_view::npos; };
  auto closes = [](char16_t c) {
    return IsBlank(c) || std::u16string_view(u"=<>),;+-*/^").find(c) != std::u16string_view::npos;
  };
  size_t kept = 0;  // the text from here on is not in the key yet
  while (i < n) {
    const char16_t c = text[i];
    const uint8_t kind = CharClass(c);
    if (kind & kBlankChar) {
      ++i;
      continue;
    }
    // Nor at the mark the key writes for a number.
    if (!ShapeReadsOn(text, i) || c == u'\x01') return false;
    size_t end = i + 1;
    if (kind & kDigitChar) {
      end = ShapeNumberEnd(text, i);
      rt::Variant value;
      if (opens(text[i - 1]) && (end == n || closes(text[end])) && ReadPlainSqlLiteral(text.substr(i, end - i), value) &&
          (value.type() == rt::VarType::Long || value.type() == rt::VarType::Double)) {
        shape.Key.append(text.substr(kept, i - kept));
        shape.Key.push_back(u'\x01');
        shape.Key.push_back(value.type() == rt::VarType::Long ? u'L' : u'D');
        shape.Literals.push_back(text.substr(i, end - i));
        shape.Values.push_back(std::move(value));
        kept = end;
      }
    } else if (kind & kWordChar) {
      while (end < n && IsShapeWordChar(text[end])) ++end;
    } else if (OpensShapeItem(c)) {
      end = ShapeItemEnd(text, i);
      if (end == 0) return false;
    }
    i = end;
  }
  shape.Key.append(text.substr(kept));
  return !shape.Literals.empty();
}

}  // namespace

bool ReadSelectShape(std::u16string_view text, StatementShape& shape) {
  return ReadNumberShape(text, u"SELECT", shape);
}

bool ReadDeleteShape(std::u16string_view text, StatementShape& shape) {
  return ReadNumberShape(text, u"DELETE", shape);
}

const std::optional<PreparedRowStatement::KeyEquality>& PreparedRowStatement::KeyFor(const std::u16string& table) {
  if (!KeyRead) {
    KeyRead = true;
    KeyEquality key;
    if (!Where.empty() && TokenizePredicate(Where, table, key.Column, key.Value)) Key = std::move(key);
  }
  return Key;
}

bool ReadUpdateShape(std::u16string_view text, StatementShape& shape) {
  return ReadNumberShape(text, u"UPDATE", shape);
}

bool KeyedShapeFits(PreparedRowStatement& statement, const StatementShape& shape) {
  if (statement.kind == PreparedRowStatement::Kind::Insert || shape.Literals.empty() || !statement.Condition)
    return false;
  // Each number before the last is the whole value of an assignment, in
  // order; an assignment of another value keeps it in the shape's key.
  std::vector<size_t> places;
  for (size_t a = 0; a < statement.Assignments.size() && places.size() + 1 < shape.Literals.size(); ++a) {
    const PreparedValue& value = statement.Assignments[a].Value;
    if (value.IsLiteral && !value.LiteralError && value.Text == shape.Literals[places.size()]) places.push_back(a);
  }
  if (places.size() + 1 != shape.Literals.size()) return false;
  // The condition's one number is the whole right side of its equality,
  // which ends the condition (the equality reads it as a Double).
  const std::u16string_view number = shape.Literals.back();
  const std::u16string& where = statement.Where;
  if (!where.ends_with(number)) return false;
  const std::optional<PreparedRowStatement::KeyEquality>& key = statement.KeyFor(statement.Table);
  if (!key || key->Value.type() != rt::VarType::Double || key->Value.double_() != rt::SqlNumber(number)) return false;
  statement.ShapeNumber = std::u16string(number);
  statement.ShapeAssignments = std::move(places);
  return true;
}

std::shared_ptr<PreparedRowStatement> KeyedStatementOfShape(PreparedRowStatement& first, std::u16string_view text,
                                                            const StatementShape& shape, const ExprContext& ctx) {
  if (first.kind == PreparedRowStatement::Kind::Insert || first.ShapeNumber.empty() || !first.Key ||
      shape.Literals.size() != first.ShapeAssignments.size() + 1 || !first.Where.ends_with(first.ShapeNumber))
    return nullptr;
  std::shared_ptr<PreparedRowStatement>& statement = first.Bound;
  // The same text again runs as it was bound.
  if (statement && statement.use_count() == 1 && first.BoundText == text) return statement;
  first.BoundText.clear();
  if (!statement || statement.use_count() > 1) {
    // A run holds the last one (a statement run from inside another's).
    statement = std::make_shared<PreparedRowStatement>(first);
    statement->Bound = nullptr;
    statement->BoundText.clear();
    statement->ConditionSlots = NumberSlots{};
    statement->ShapeNumber.clear();
    statement->ShapeAssignments.clear();
  }
  const std::u16string_view now = shape.Literals.back();
  try {
    // The bound statement's trees are compiled for the state first's are.
    first.CompileFor(ctx);
    statement->CompileFor(ctx);
    // The statement's own condition takes the number where it holds it (its
    // tree current and held by no run); else first's is copied with it.
    if (!statement->ConditionSlots.Write(first.Condition, {now}, ctx))
      statement->Condition = RebindNumbers(first.Condition, {first.ShapeNumber}, {now}, ctx, &statement->ConditionSlots);
    for (size_t i = 0; i < first.ShapeAssignments.size(); ++i)
      ReadPreparedValue(shape.Literals[i], statement->Assignments[first.ShapeAssignments[i]].Value);
  } catch (const rt::Error&) {
    statement = nullptr;
    return nullptr;  // read on its own, the text raises what it gets wrong
  }
  if (!statement->Condition) {
    statement = nullptr;
    return nullptr;
  }
  statement->Where.assign(first.Where, 0, first.Where.size() - first.ShapeNumber.size());
  statement->Where.append(now);
  // The number as the shape read it (a Long or a Double), as the equality reads it: a Double.
  statement->Key->Value = rt::Variant(shape.Values.size() == shape.Literals.size() ? rt::ToDouble(shape.Values.back())
                                                                                  : rt::SqlNumber(now));
  first.BoundText.assign(text);
  return statement;
}

bool ShapeFits(const PreparedRowStatement& statement, const StatementShape& shape) {
  if (statement.kind != PreparedRowStatement::Kind::Insert || statement.Values.size() != shape.Literals.size() ||
      !statement.MoreRows.empty())
    return false;
  for (size_t i = 0; i < shape.Literals.size(); ++i)
    if (statement.Values[i].Text != shape.Literals[i]) return false;
  return true;
}

rt::Variant PreparedValue::ForColumn(int32_t columnType, rt::Variant value) const {
  // Only Currency and Decimal columns read the text exactly; every other
  // column takes the literal's value as it stands.
  if (!IsLiteral || LiteralError || (columnType != 5 && columnType != 16)) return value;
  const std::optional<rt::Decimal> exact = ReadExactNumberLiteral(Text);
  if (!exact) return value;
  if (columnType == 5) return rt::Variant(exact->ToCurrency());
  return rt::Variant(*exact);
}

rt::Variant PreparedValue::Evaluate(RowCursor* row, const ExprContext& ctx) const {
  if (IsLiteral) {
    if (LiteralError) throw *LiteralError;
    return Literal;
  }
  // A copy of the tree: an evaluation that runs this statement again may
  // compile it anew.
  const ExprTree tree = Expression ? Expression : CompileRowExpr(Text, ctx);
  return sql::Evaluate(*tree, row, ctx);
}

void PreparedRowStatement::CompileFor(const ExprContext& ctx) {
  const ReferenceStore& store = ctx.refs();
  if (compiled_ && compiledStore_ == &store && compiledGeneration_ == store.Generation()) return;
  for (PreparedValue& v : Values)
    if (!v.IsLiteral) v.Expression = CompileRowExpr(v.Text, ctx);
  for (std::vector<PreparedValue>& row : MoreRows)
    for (PreparedValue& v : row)
      if (!v.IsLiteral) v.Expression = CompileRowExpr(v.Text, ctx);
  for (Assignment& a : Assignments)
    if (!a.Value.IsLiteral) a.Value.Expression = CompileRowExpr(a.Value.Text, ctx);
  if (kind != Kind::Insert) Condition = CompileCondition(Where, ctx);
  compiledStore_ = &store;
  compiledGeneration_ = store.Generation();
  compiled_ = true;
}

PreparedRowStatement PrepareInsert(const std::u16string& statement) {
  PreparedRowStatement s;
  s.kind = PreparedRowStatement::Kind::Insert;
  const std::u16string rest = rt::Trim(std::u16string_view(statement).substr(std::min<size_t>(12, statement.size())));
  int32_t p = FindTopLevelKeyword(rest, u"VALUES");
  if (p == 0) {
    // The keyword glued to its parenthesis: "VALUES(".
    const size_t at = rt::UpperCase(rest).find(u"VALUES(");
    if (at != std::u16string::npos) p = static_cast<int32_t>(at) + 1;
  }
  if (p == 0) rt::Raise(rt::OnBase(3134), kExecuteSource, u"Syntax error in INSERT INTO statement.");

  const std::u16string target = rt::Trim(std::u16string_view(rest).substr(0, static_cast<size_t>(p - 1)));
  const std::u16string allValues =
      rt::Trim(std::u16string_view(rest).substr(std::min(rest.size(), static_cast<size_t>(p - 1 + 6))));
  // "VALUES (1, 'a'), (2, 'b')": one row per parenthesised list.
  std::vector<std::u16string> rowTexts = SplitTopLevelCommas(allValues);
  bool severalRows = rowTexts.size() > 1;
  for (std::u16string& row : rowTexts) {
    row = rt::Trim(row);
    if (row.size() < 2 || row.front() != u'(' || StripOuterParens(row).size() + 2 > row.size()) severalRows = false;
  }
  const std::u16string valuesText = StripOuterParens(severalRows ? rowTexts[0] : allValues);
  if (severalRows)
    for (size_t r = 1; r < rowTexts.size(); ++r) {
      std::vector<PreparedValue>& values = s.MoreRows.emplace_back();
      for (const std::u16string& item : ListItems(StripOuterParens(rowTexts[r]))) values.push_back(ReadValue(item));
    }

  std::u16string columnText;
  const size_t q = target.find(u'(');
  if (q != std::u16string::npos) {
    s.Table = GetBareName(std::u16string_view(target).substr(0, q));
    columnText = StripOuterParens(std::u16string_view(target).substr(q));
  } else {
    s.Table = GetBareName(target);
  }
  for (const std::u16string& item : ListItems(valuesText)) s.Values.push_back(ReadValue(item));
  s.Named = !rt::Trim(columnText).empty();
  for (const std::u16string& item : ListItems(columnText)) s.Columns.push_back(GetBareName(item));
  return s;
}

// The one table an UPDATE or DELETE changes: a join names no table.
std::u16string RowStatementTable(std::u16string_view text, std::u16string_view statement) {
  if (FindTopLevelKeyword(text, u"JOIN"))
    rt::Raise(rt::OnBase(3265), u"TableDefs.Item",
              u"Item not found in this collection: '" + rt::Trim(text) + u"' is a join, no table. " +
                  std::u16string(statement) +
                  u" changes the rows of one table: name that table, and choose its rows with WHERE (a condition "
                  u"such as ID IN (SELECT ...) reaches the other table).");
  return GetBareName(text);
}

// A WHERE with no condition after it would change every row: refused as the
// syntax error it is.
bool EndsWithBareWhere(std::u16string_view statement, int32_t where, const std::u16string& condition) {
  if (where > 0) return condition.empty();
  const std::u16string t = rt::Trim(statement);
  return t.size() >= 6 && t[t.size() - 6] == u' ' && rt::TextEquals(std::u16string_view(t).substr(t.size() - 5), u"WHERE");
}

PreparedRowStatement PrepareUpdate(const std::u16string& statement) {
  PreparedRowStatement s;
  s.kind = PreparedRowStatement::Kind::Update;
  const int32_t set = FindTopLevelKeyword(statement, u"SET");
  if (set == 0) rt::Raise(rt::OnBase(3144), kExecuteSource, u"Syntax error in UPDATE statement.");
  // The table name stands between "UPDATE " and SET.
  const size_t nameEnd = static_cast<size_t>(set - 1);
  s.Table = RowStatementTable(nameEnd > 7 ? std::u16string_view(statement).substr(7, nameEnd - 7) : std::u16string_view(),
                              u"UPDATE");
  const std::u16string setText = rt::Trim(From(statement, set + 4));
  std::u16string assignmentText = setText;
  const int32_t w = FindTopLevelKeyword(setText, u"WHERE");
  if (w > 0) {
    assignmentText = rt::Trim(Before(setText, w));
    s.Where = rt::Trim(From(setText, w + 5));
  }
  if (EndsWithBareWhere(setText, w, s.Where))
    rt::Raise(rt::OnBase(3144), kExecuteSource,
              u"Syntax error in UPDATE statement: nothing follows WHERE. Write the condition after WHERE, or leave "
              u"WHERE out to change every row.");
  for (const std::u16string& a : ListItems(assignmentText)) {
    // An assignment without "=" sets nothing; one with nothing on a side of
    // its "=" is a missing operand.
    const size_t eq = a.find(u'=');
    if (eq == std::u16string::npos) continue;
    const std::u16string column = rt::Trim(std::u16string_view(a).substr(0, eq));
    if (column.empty() || rt::Trim(std::u16string_view(a).substr(eq + 1)).empty())
      RaiseMissingOperand(a, kExecuteSource);
    s.Assignments.push_back({GetBareName(column), ReadValue(std::u16string_view(a).substr(eq + 1))});
  }
  // A SET list without one assignment would change nothing, yet count every
  // row it passed: refused as the empty clause it is.
  if (s.Assignments.empty())
    rt::Raise(rt::OnBase(3144), kExecuteSource,
              u"Syntax error in UPDATE statement: SET holds no assignment of the form column = value. Write one, "
              u"such as SET k = 9.");
  return s;
}

PreparedRowStatement PrepareDelete(const std::u16string& statement) {
  PreparedRowStatement s;
  s.kind = PreparedRowStatement::Kind::Delete;
  const int32_t f = FindTopLevelKeyword(statement, u"FROM");
  if (f == 0)
    rt::Raise(rt::OnBase(3128), kExecuteSource, u"Specify the table containing the records you want to delete.");
  const std::u16string rest = rt::Trim(From(statement, f + 4));
  const int32_t w = FindTopLevelKeyword(rest, u"WHERE");
  if (w > 0) {
    s.Table = RowStatementTable(Before(rest, w), u"DELETE");
    s.Where = rt::Trim(From(rest, w + 5));
  } else {
    s.Table = RowStatementTable(rest, u"DELETE");
  }
  if (EndsWithBareWhere(rest, w, s.Where))
    rt::Raise(rt::OnBase(3075), kExecuteSource,
              u"Syntax error in DELETE statement: nothing follows WHERE. Write the condition after WHERE, or leave "
              u"WHERE out to delete every row.");
  return s;
}

size_t PreparedStatementCache::TextHash::operator()(std::u16string_view text) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size() * sizeof(char16_t);
  uint64_t h = 0x9E3779B97F4A7C15ull ^ left;
  auto mix = [&h](uint64_t word) {
    h ^= word;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  };
  for (; left >= 8; left -= 8, bytes += 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    mix(word);
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    mix(word);
  }
  h *= 0x94D049BB133111EBull;
  return static_cast<size_t>(h ^ (h >> 31));
}

bool PreparedStatementCache::TextEqual::operator()(std::u16string_view a, std::u16string_view b) const {
  return rt::SameText(a, b);
}

template <class T>
std::shared_ptr<T> PreparedStatementCache::FindIn(MapOf<T>& map, std::u16string_view text) {
  auto it = map.entries.find(text);
  if (it == map.entries.end()) return nullptr;
  map.recency.splice(map.recency.begin(), map.recency, it->second.Place);
  return it->second.Statement;
}

template <class T>
void PreparedStatementCache::KeepIn(MapOf<T>& map, std::u16string_view text, std::shared_ptr<T> statement) {
  if (auto it = map.entries.find(text); it != map.entries.end()) {
    it->second.Statement = std::move(statement);
    map.recency.splice(map.recency.begin(), map.recency, it->second.Place);
    return;
  }
  if (map.entries.size() >= kCapacity && !map.recency.empty()) {
    map.entries.erase(map.entries.find(*map.recency.back()));
    map.recency.pop_back();
  }
  auto [it, added] = map.entries.emplace(std::u16string(text), Entry<T>{std::move(statement), {}});
  map.recency.push_front(&it->first);
  it->second.Place = map.recency.begin();
}

namespace {

const std::vector<DefinitionStamp>& ReadsOf(const PreparedRowStatement& statement) { return statement.Reads; }
const std::vector<DefinitionStamp>& ReadsOf(const SelectPlan& plan) { return plan.Reads; }
const std::vector<DefinitionStamp>& ReadsOf(const PreparedStatementCache::SelectShape& shape) {
  // A shape without a plan plans each text on its own: it reads nothing.
  static const std::vector<DefinitionStamp> none;
  return shape.Plan ? shape.Plan->Reads : none;
}

}  // namespace

template <class T, class Test>
void PreparedStatementCache::DropWhere(MapOf<T>& map, const Test& stale) {
  for (auto it = map.entries.begin(); it != map.entries.end();) {
    if (it->second.Statement && stale(ReadsOf(*it->second.Statement))) {
      map.recency.erase(it->second.Place);
      it = map.entries.erase(it);
    } else {
      ++it;
    }
  }
}

void PreparedStatementCache::DropReading(std::u16string_view name) {
  const std::u16string upper = rt::UpperCase(GetBareName(name));
  const auto names = [&](const std::vector<DefinitionStamp>& reads) { return ReadsName(reads, upper); };
  DropWhere(entries_, names);
  DropWhere(shapes_, names);
  DropWhere(selects_, names);
  DropWhere(selectShapes_, names);
  rules_.reset();
}

void PreparedStatementCache::DropStale(objects::Database& db) {
  std::unordered_map<std::u16string, uint64_t> memo;
  const auto stale = [&](const std::vector<DefinitionStamp>& reads) { return !StampsCurrent(db, reads, memo); };
  DropWhere(entries_, stale);
  DropWhere(shapes_, stale);
  DropWhere(selects_, stale);
  DropWhere(selectShapes_, stale);
  rules_.reset();
}

std::shared_ptr<SelectPlan> PreparedStatementCache::FindSelect(std::u16string_view text) {
  return FindIn(selects_, text);
}

void PreparedStatementCache::KeepSelect(std::u16string_view text, std::shared_ptr<SelectPlan> plan) {
  KeepIn(selects_, text, std::move(plan));
}

std::shared_ptr<PreparedStatementCache::SelectShape> PreparedStatementCache::FindSelectShape(std::u16string_view key) {
  return FindIn(selectShapes_, key);
}

void PreparedStatementCache::KeepSelectShape(std::u16string_view key, std::shared_ptr<SelectShape> shape) {
  KeepIn(selectShapes_, key, std::move(shape));
}

std::shared_ptr<PreparedRowStatement> PreparedStatementCache::Find(std::u16string_view text) {
  return FindIn(entries_, text);
}

void PreparedStatementCache::Keep(std::u16string_view text, std::shared_ptr<PreparedRowStatement> statement) {
  KeepIn(entries_, text, std::move(statement));
}

std::shared_ptr<PreparedRowStatement> PreparedStatementCache::FindShape(std::u16string_view key) {
  return FindIn(shapes_, key);
}

void PreparedStatementCache::KeepShape(std::u16string_view key, std::shared_ptr<PreparedRowStatement> statement) {
  KeepIn(shapes_, key, std::move(statement));
}

PreparedStatementCache& DatabaseStatementCache(objects::Database& db) {
  if (!db.PreparedStatements) db.PreparedStatements = std::make_shared<PreparedStatementCache>();
  return *static_cast<PreparedStatementCache*>(db.PreparedStatements.get());
}

size_t PreparedStatementCount(const objects::Database& db) {
  return db.PreparedStatements ? static_cast<const PreparedStatementCache*>(db.PreparedStatements.get())->Size() : 0;
}

}  // namespace sql
