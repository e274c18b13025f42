// Clause cutting, FROM items and the row-set cursor of the SELECT executor.
#include "engine/sql/select_clauses.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/row_format.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"
#include "engine/storage/row_locator.h"

namespace sql {

namespace {

// Clause texts as the executor's readers see them: comments are gone and
// characters are taken as written.
constexpr SqlLexOptions kClauseLex{false, false};

// The damaged-file error: an index access that meets it raises it rather
// than leave the answer to a scan, which would hide the damage.
bool IsDamage(const rt::Error& e) { return rt::IsError(e, 3343); }

}  // namespace

std::vector<bool> TopLevelPositions(std::u16string_view s) {
  std::vector<bool> top(s.size(), false);
  SqlLexer lexer(s, kClauseLex);
  for (SqlToken t; lexer.Next(t);)
    if (t.AtTopLevel()) std::fill(top.begin() + t.offset, top.begin() + static_cast<std::ptrdiff_t>(t.end()), true);
  return top;
}

namespace {

// Cuts a statement the classifier did not take for a SELECT: the clauses
// come off the end; DISTINCT and TOP words are dropped, not applied.
void CutClausesByKeyword(std::u16string_view statement, SelectClauses& out) {
  std::u16string whole = rt::Trim(statement);
  if (!whole.empty() && whole.back() == u';') whole = rt::Trim(std::u16string_view(whole).substr(0, whole.size() - 1));
  const struct {
    std::u16string_view keyword;
    std::u16string* target;
  } cuts[] = {{u"ORDER BY", &out.OrderByText},
              {u"HAVING", &out.HavingText},
              {u"GROUP BY", &out.GroupByText},
              {u"WHERE", &out.WhereText},
              {u"FROM", &out.FromText}};
  // One reading of the text; each clause comes off the end of what is left.
  const LexedSql lx(whole, SqlLexOptions{true, false});
  size_t restEnd = whole.size(), restTokens = lx.tokens.size();
  for (const auto& cut : cuts) {
    const size_t k = FindKeywordToken(lx, cut.keyword, restTokens, restEnd, false);
    if (k == std::u16string::npos) continue;
    const size_t at = lx.tokens[k].offset;
    *cut.target = rt::Trim(std::u16string_view(whole).substr(at + cut.keyword.size(), restEnd - at - cut.keyword.size()));
    restEnd = at;
    restTokens = k;
    while (restEnd > 0 && (whole[restEnd - 1] == u' ' || whole[restEnd - 1] == u'\u3000')) --restEnd;
  }
  std::u16string rest = whole.substr(0, restEnd);
  if (detail::StartsWithUpper(rest, u"SELECT ")) {
    rest = rt::Trim(std::u16string_view(rest).substr(7));
    if (detail::StartsWithUpper(rest, u"DISTINCT "))
      rest = rt::Trim(std::u16string_view(rest).substr(9));
    else if (detail::StartsWithUpper(rest, u"DISTINCTROW "))
      rest = rt::Trim(std::u16string_view(rest).substr(12));
    if (detail::StartsWithUpper(rest, u"TOP ")) {
      rest = rt::Trim(std::u16string_view(rest).substr(4));
      const size_t blank = rest.find(u' ');
      if (blank != std::u16string::npos) {
        rest = rt::Trim(std::u16string_view(rest).substr(blank + 1));
        if (detail::StartsWithUpper(rest, u"PERCENT ")) rest = rt::Trim(std::u16string_view(rest).substr(8));
      }
    }
    out.SelectList = rest;
  } else {
    out.FromText = rest;
  }
}

}  // namespace

void SplitSelectClauses(std::u16string_view text, SelectClauses& out) {
  out = SelectClauses{};
  // The statement as it is to run: its clauses are read strictly.
  const SqlStatementParts parts = SqlParser::ClassifySqlStatement(text, true);
  if (parts.Kind != kSqlSelect) {
    CutClausesByKeyword(text, out);
    return;
  }
  out.SelectList = parts.SelectList;
  out.FromText = parts.FromText;
  out.WhereText = parts.WhereText;
  out.OrderByText = parts.OrderByText;
  out.GroupByText = parts.GroupByText;
  out.HavingText = parts.HavingText;
  out.Distinct = parts.Distinct;
  out.TopCount = parts.TopCount;
  out.Percent = parts.TopCount > 0 && rt::UpperCase(text).find(u" PERCENT ") != std::u16string::npos;
}

void ParseTableReference(std::u16string_view item, std::u16string& name, std::u16string& alias) {
  const std::u16string s = rt::Trim(StripOuterParens(item));
  name.clear();
  alias.clear();
  if (s.empty()) return;
  if (int32_t p = FindTopLevelKeyword(s, u"AS"); p > 1) {
    name = GetBareName(std::u16string_view(s).substr(0, static_cast<size_t>(p) - 1));
    alias = GetBareName(std::u16string_view(s).substr(static_cast<size_t>(p) + 1));
    if (alias.empty()) alias = name;
    return;
  }
  // The last blank or tab at the top level parts the name from its alias.
  size_t last = std::u16string::npos;
  SqlLexer lexer(s, kClauseLex);
  for (SqlToken t; lexer.Next(t);)
    if (t.kind == SqlTokenKind::Space && t.depth == 0)
      for (size_t i = t.offset; i < t.end(); ++i)
        if (s[i] == u' ' || s[i] == u'\t') last = i;
  if (last != std::u16string::npos && last > 0 && last + 1 < s.size()) {
    const std::u16string head = rt::Trim(std::u16string_view(s).substr(0, last));
    const std::u16string tail = rt::UpperCase(GetBareName(std::u16string_view(s).substr(last + 1)));
    static constexpr std::u16string_view kClauseWords[] = {u"INNER", u"LEFT",  u"RIGHT", u"OUTER", u"JOIN",
                                                           u"ON",    u"WHERE", u"GROUP", u"ORDER"};
    bool clauseWord = false;
    for (std::u16string_view w : kClauseWords) clauseWord = clauseWord || tail == w;
    if (!head.empty() && !tail.empty() && !clauseWord) {
      name = GetBareName(head);
      alias = GetBareName(std::u16string_view(s).substr(last + 1));
      return;
    }
  }
  name = GetBareName(s);
  alias = name;
}

std::vector<std::u16string> SplitCommaList(std::u16string_view text) {
  std::vector<std::u16string> items;
  size_t start = 0;
  SqlLexer lexer(text, kClauseLex);
  for (SqlToken t; lexer.Next(t);) {
    if (t.kind == SqlTokenKind::Symbol && t.unit == u',' && t.depth == 0) {
      items.push_back(rt::Trim(text.substr(start, t.offset - start)));
      start = t.offset + 1;
    }
  }
  items.push_back(rt::Trim(text.substr(start)));
  return items;
}

void ExpandResult(SelectRows& rows) {
  if (!rows.Result) return;
  const objects::ResultRows& result = *rows.Result;
  auto list = std::make_shared<objects::RowList>();
  list->reserve(result.size());
  for (size_t r = 0; r < result.size(); ++r) {
    objects::RowData& row = list->emplace_back();
    row.reserve(result.Columns());
    for (size_t i = 0; i < result.Columns(); ++i) row.push_back(result.Value(r, i));
  }
  rows.Rows = std::move(list);
  rows.Result = nullptr;
}

SelectRows ReadRecordsetRows(objects::Recordset& rs, bool keepLocators) {
  SelectRows out;
  out.Descriptor = rs.Descriptor();
  if (keepLocators) out.Locators = std::make_shared<objects::LocatorList>();
  const int32_t columns = static_cast<int32_t>(out.Descriptor.Columns.size());
  if (rs.RecordCount() == 0) return out;
  out.Rows->reserve(static_cast<size_t>(rs.RecordCount()));
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
    objects::RowData row(static_cast<size_t>(columns), rt::Variant::Null());
    for (int32_t i = 0; i < columns; ++i) {
      try {
        row[static_cast<size_t>(i)] = rs.GetFieldValue(i);
      } catch (const rt::Error& e) {
        if (!rt::IsError(e, 9)) throw;  // a stored row shorter than its definition reads as Null
      }
    }
    out.Rows->push_back(std::move(row));
    if (keepLocators) out.Locators->push_back(rs.CurrentRowPlace());
  }
  return out;
}

bool WalkStoredRows(objects::Database& db, objects::TableDef& table, const storage::TableDescriptor& descriptor,
                    const std::function<void(StoredRowCursor&)>& visit) {
  const storage::TableDescriptor& d = table.Descriptor;
  if (!db.IsOpen || table.IsLinked() || d.TdefPage <= 0 || d.TdefPage >= db.TotalPages) return false;
  // Read from the pages directly, but reported like every read by name.
  objects::TableReadWatch::NoteRead(table);
  rows::FilePageSource source(db.FileState(), db.TotalPages);
  rows::TableCursor rows(source, descriptor);
  StoredRowCursor cursor(rows, descriptor);
  while (rows.Next()) {
    db.CheckStop();
    visit(cursor);
  }
  return true;
}

std::optional<SelectRows> ScanStoredRows(objects::Database& db, objects::TableDef& table,
                                         const storage::TableDescriptor& descriptor, const CondNode* where,
                                         const ExprContext& ctx, const std::vector<bool>& columns, bool keepLocators) {
  SelectRows out;
  out.Descriptor = descriptor;
  if (keepLocators) out.Locators = std::make_shared<objects::LocatorList>();
  // Every row is kept without a condition: the stored count sizes the lists
  // (bounded, as a damaged definition may claim any count).
  if (!where && table.Descriptor.RowCount > 0) {
    const size_t expected = std::min<size_t>(static_cast<size_t>(table.Descriptor.RowCount), size_t{1} << 20);
    out.Rows->reserve(expected);
    if (keepLocators) out.Locators->reserve(expected);
  }
  const bool walked = WalkStoredRows(db, table, descriptor, [&](StoredRowCursor& row) {
    if (where && !Evaluate(*where, &row, ctx)) return;
    out.Rows->push_back(row.BuildRow(columns));
    if (keepLocators) out.Locators->push_back(storage::RowLocator::At(row.Place().page, row.Place().slot));
  });
  if (!walked) return std::nullopt;
  return out;
}

std::optional<SelectRows> ScanStoredRows(objects::Database& db, objects::TableDef& table) {
  return ScanStoredRows(db, table, table.Descriptor, nullptr, ExprContext{}, {}, true);
}

std::optional<SelectRows> RowsForKeyEquality(objects::TableDef& table, std::u16string_view condition,
                                             const std::u16string& name, const std::u16string& alias) {
  if (condition.empty()) return std::nullopt;
  std::u16string column;
  rt::Variant value;
  const bool equality = TokenizePredicate(condition, name, column, value) ||
                        (!rt::TextEquals(alias, name) && TokenizePredicate(condition, alias, column, value));
  if (!equality) return std::nullopt;
  return RowsForKeyValue(table, column, value);
}

std::optional<SelectRows> RowsForKeyValue(objects::TableDef& table, const std::u16string& column,
                                          const rt::Variant& value, bool describe) {
  std::vector<std::vector<rt::Variant>> rows;
  std::vector<storage::RowLocator> locators;
  bool usedIndex = false;
  // A quoted literal is compared with the stored text less one leading
  // U+0003: the rows holding U+0003 and an equal text answer too, and a
  // literal that itself begins with U+0003 is left to the scan.
  const bool text = value.isString();
  if (text && !value.str().empty() && value.str().front() == u'\u0003') return std::nullopt;
  try {
    // Index only: without a single-column index the lookup would scan the
    // whole table for an answer the caller's own scan replaces.
    table.FindRowsByColumnValue(column, value, rows, locators, usedIndex, true);
    if (usedIndex && text && rows.size() == locators.size()) {
      std::vector<std::vector<rt::Variant>> marked;
      std::vector<storage::RowLocator> markedAt;
      bool markedIndex = false;
      table.FindRowsByColumnValue(column, rt::Variant(u"\u0003" + value.str()), marked, markedAt, markedIndex, true);
      if (!markedIndex || marked.size() != markedAt.size()) return std::nullopt;
      const std::set<storage::RowLocator> seen(locators.begin(), locators.end());
      for (size_t i = 0; i < marked.size(); ++i) {
        if (seen.count(markedAt[i])) continue;
        rows.push_back(std::move(marked[i]));
        locators.push_back(markedAt[i]);
      }
    }
  } catch (const rt::Error& e) {
    if (IsDamage(e)) throw;  // a damaged index or row never leaves the answer to a scan
    return std::nullopt;
  }
  if (!usedIndex || rows.size() != locators.size()) return std::nullopt;
  SelectRows out;
  if (describe) out.Descriptor = table.Descriptor;
  *out.Rows = std::move(rows);
  out.Locators = std::make_shared<objects::LocatorList>(std::move(locators));
  return out;
}

namespace {

// The IN list of literals that the condition, or one of its parts joined
// by AND at the top, tests a column of the table against; null when none.
const CondNode* KeyListOf(const CondNode& c, const std::u16string& name, const std::u16string& alias) {
  if (c.kind == CondNode::Kind::And) {
    if (const CondNode* left = c.A ? KeyListOf(*c.A, name, alias) : nullptr) return left;
    return c.B ? KeyListOf(*c.B, name, alias) : nullptr;
  }
  if (c.kind != CondNode::Kind::InList || c.Negated || c.ItemsError || c.Items.empty() || c.LookupColumn.Bare.empty())
    return nullptr;
  return NamesTheTable(c.LookupColumn.Text, name, alias) ? &c : nullptr;
}

// Whether the index lookup of the column finds every row the IN test
// matches for this item: numbers in number columns, texts in text columns.
bool ItemFitsColumn(const rt::Variant& item, int32_t type) {
  namespace ct = rows::coltype;
  switch (type) {
    case ct::kByte: case ct::kInteger: case ct::kLong: case ct::kCurrency: case ct::kSingle: case ct::kDouble:
      return item.isNumberKind();
    case ct::kText:
      return item.isString();
    default:
      return false;
  }
}

bool IsWholeNumberType(int32_t type) {
  namespace ct = rows::coltype;
  return type == ct::kByte || type == ct::kInteger || type == ct::kLong;
}

}  // namespace

std::optional<SelectRows> RowsForKeyList(objects::TableDef& table, const CondNode& where, const std::u16string& name,
                                         const std::u16string& alias, const std::vector<bool>& columns, bool placed,
                                         bool* decided) {
  if (decided) *decided = false;
  const CondNode* list = KeyListOf(where, name, alias);
  if (!list) return std::nullopt;
  const std::u16string& column = list->LookupColumn.Bare;
  const storage::TableDescriptor& d = table.Descriptor;
  const storage::ColumnDescriptor* col = nullptr;
  for (const auto& c : d.Columns)
    if (!col && rt::TextEquals(c.Name, column)) col = &c;
  if (!col) return std::nullopt;
  for (const rt::Variant& item : list->Items)
    if (!item.isNull() && !ItemFitsColumn(item, col->Type)) return std::nullopt;
  std::vector<std::vector<rt::Variant>> rows;
  std::vector<storage::RowLocator> places;  // each row's, beside it
  // Numbers are probed in rising order (the list's numbers, sorted once):
  // neighbouring keys share the index pages their probes read.
  std::vector<const rt::Variant*> probes;
  if (!list->ItemNumbers.empty()) {
    // Each item's number read once, then sorted by it.
    std::vector<std::pair<double, const rt::Variant*>> numbered;
    numbered.reserve(list->Items.size());
    for (const rt::Variant& item : list->Items)
      if (!item.isNull()) numbered.emplace_back(*ComparedNumberOf(item), &item);
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    probes.reserve(numbered.size());
    for (const auto& [number, item] : numbered) probes.push_back(item);
  } else {
    for (const rt::Variant& item : list->Items)
      if (!item.isNull()) probes.push_back(&item);  // Null matches no row
  }
  // The index is found once for every item.
  try {
    if (!table.FindRowsByColumnValues(column, probes, rows, places, columns)) return std::nullopt;
  } catch (const rt::Error& e) {
    if (IsDamage(e)) throw;
    return std::nullopt;
  }
  if (rows.size() != places.size()) return std::nullopt;
  // In stored order, each row once (items may repeat or be equal). Rows
  // whose places rise with their keys (a counter's) come in that order
  // already.
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!std::is_sorted(places.begin(), places.end()))
    std::sort(order.begin(), order.end(), [&places](size_t a, size_t b) { return places[a] < places[b]; });
  SelectRows out;
  out.Rows->reserve(rows.size());
  if (placed) {
    out.Descriptor = d;
    out.Locators = std::make_shared<objects::LocatorList>();
    out.Locators->reserve(rows.size());
  }
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    if (k > 0 && places[i] == places[order[k - 1]]) continue;
    out.Rows->push_back(std::move(rows[i]));
    if (placed) out.Locators->push_back(places[i]);
  }
  // A list that is the whole condition, of numbers against a whole-number
  // column, keeps exactly the rows found: each was read back and compared.
  if (decided) *decided = list == &where && !list->ItemNumbers.empty() && IsWholeNumberType(col->Type);
  return out;
}

namespace {

namespace ct = rows::coltype;

bool IsIndexOrderedNumberType(int32_t type) {
  return type == ct::kByte || type == ct::kInteger || type == ct::kLong || type == ct::kBigInt ||
         type == ct::kSingle || type == ct::kDouble;
}

const storage::ColumnDescriptor* TableColumn(const storage::TableDescriptor& d, std::u16string_view bare) {
  for (const auto& col : d.Columns)
    if (rt::TextEquals(col.Name, bare)) return &col;
  return nullptr;
}

// A literal bound: a number or a date written in the text. A date before
// day 0 compares by its time, which its serial does not follow.
std::optional<rt::Variant> LiteralBound(const ExprTree& e) {
  if (!e || e->kind != ExprNode::Kind::Value) return std::nullopt;
  if (e->Value.isDate() && rt::ToDouble(e->Value) < 0) return std::nullopt;
  if (!e->Value.isNumberKind() && !e->Value.isDate()) return std::nullopt;
  return e->Value;
}

// The range the parts of a condition joined by AND at the top set on one
// column of the table: the column of the first part that bounds one, the
// tightest bounds of every part on that column.
struct ColumnRange {
  const storage::ColumnDescriptor* Column = nullptr;
  std::optional<rt::Variant> Low, High;

  void Narrow(const storage::ColumnDescriptor* column, std::optional<rt::Variant> low,
              std::optional<rt::Variant> high) {
    if (!column || (Column && Column != column)) return;
    Column = column;
    if (low && (!Low || CompareValues(*low, *Low) > 0)) Low = std::move(low);
    if (high && (!High || CompareValues(*high, *High) < 0)) High = std::move(high);
  }
};

void CollectRange(const CondNode& c, const storage::TableDescriptor& d, const std::u16string& name,
                  const std::u16string& alias, ColumnRange& range) {
  if (c.kind == CondNode::Kind::And) {
    if (c.A) CollectRange(*c.A, d, name, alias, range);
    if (c.B) CollectRange(*c.B, d, name, alias, range);
    return;
  }
  if (c.kind == CondNode::Kind::Compare && !c.LookupColumn.Bare.empty() &&
      NamesTheTable(c.LookupColumn.Text, name, alias) && c.CompareOp != CondNode::Op::Ne) {
    std::optional<rt::Variant> bound;
    if (c.RightForm == CondNode::Right::Number) bound = rt::Variant(c.RightNumber);
    else if (c.RightForm == CondNode::Right::Expression) bound = LiteralBound(c.RightExpr);
    if (!bound) return;
    const bool low = c.CompareOp != CondNode::Op::Lt && c.CompareOp != CondNode::Op::Le;
    const bool high = c.CompareOp != CondNode::Op::Gt && c.CompareOp != CondNode::Op::Ge;
    range.Narrow(TableColumn(d, c.LookupColumn.Bare), low ? bound : std::nullopt, high ? bound : std::nullopt);
    return;
  }
  if (c.kind == CondNode::Kind::Between && !c.Negated && c.Operand && c.Operand->kind == ExprNode::Kind::Column &&
      !c.Operand->Column.Bare.empty() && NamesTheTable(c.Operand->Column.Text, name, alias)) {
    std::optional<rt::Variant> low = LiteralBound(c.Low), high = LiteralBound(c.High);
    if (low && high) range.Narrow(TableColumn(d, c.Operand->Column.Bare), std::move(low), std::move(high));
  }
}

// A bound the walk keys as the comparison reads it: a whole number or a
// Double (a Single, Currency or Decimal literal is converted first).
bool ExactNumberBound(const ExprTree& e) {
  if (!e || e->kind != ExprNode::Kind::Value) return false;
  const rt::VarType t = e->Value.type();
  return t == rt::VarType::Byte || t == rt::VarType::Integer || t == rt::VarType::Long || t == rt::VarType::Double;
}

// Whether every row the walk of the range's span gives holds the part c,
// so that it need not be tested again: "=", ">=" or "<=" against a number,
// or BETWEEN two numbers, on the walked column when that is a whole-number
// or Double column. The span holds the rows from the tightest low bound to
// the tightest high one, each included, so it lies inside every such part.
// Left to test: "<" and ">" (the span includes their bound), a Single (its
// bound widened to the next float), a BigInt (compared as a Double), a
// date, and every part on another column or of another form.
bool SpanDecides(const CondNode& c, const ColumnRange& range, const storage::TableDescriptor& d,
                 const std::u16string& name, const std::u16string& alias) {
  const int32_t type = range.Column->Type;
  if (type != ct::kByte && type != ct::kInteger && type != ct::kLong && type != ct::kDouble) return false;
  if (c.kind == CondNode::Kind::Compare) {
    if (c.LookupColumn.Bare.empty() || !NamesTheTable(c.LookupColumn.Text, name, alias) ||
        TableColumn(d, c.LookupColumn.Bare) != range.Column)
      return false;
    if (c.CompareOp != CondNode::Op::Eq && c.CompareOp != CondNode::Op::Ge && c.CompareOp != CondNode::Op::Le)
      return false;
    return c.RightForm == CondNode::Right::Number ||
           (c.RightForm == CondNode::Right::Expression && ExactNumberBound(c.RightExpr));
  }
  if (c.kind == CondNode::Kind::Between && !c.Negated && c.Operand && c.Operand->kind == ExprNode::Kind::Column &&
      !c.Operand->Column.Bare.empty() && NamesTheTable(c.Operand->Column.Text, name, alias) &&
      TableColumn(d, c.Operand->Column.Bare) == range.Column)
    return ExactNumberBound(c.Low) && ExactNumberBound(c.High);
  return false;
}

// The parts joined by AND at the top that the span does not decide, in
// the order they are written.
void CollectResidual(const CondNode& c, const ColumnRange& range, const storage::TableDescriptor& d,
                     const std::u16string& name, const std::u16string& alias, std::vector<const CondNode*>& out) {
  if (c.kind == CondNode::Kind::And && c.A && c.B) {
    CollectResidual(*c.A, range, d, name, alias, out);
    CollectResidual(*c.B, range, d, name, alias, out);
    return;
  }
  if (!SpanDecides(c, range, d, name, alias)) out.push_back(&c);
}

// The same parts as written in text (the condition's tree compiled from
// it: each AND splits its text at the first AND that joins two parts).
void CollectResidualText(const CondNode& c, std::u16string_view text, const ColumnRange& range,
                         const storage::TableDescriptor& d, const std::u16string& name, const std::u16string& alias,
                         std::u16string& out) {
  if (c.kind == CondNode::Kind::And && c.A && c.B) {
    const std::u16string s = StripOuterParens(text);
    if (const int32_t p = FindTopLevelAnd(s)) {
      const std::u16string_view sv(s);
      CollectResidualText(*c.A, sv.substr(0, static_cast<size_t>(p - 1)), range, d, name, alias, out);
      CollectResidualText(*c.B, sv.substr(static_cast<size_t>(p - 1 + 3)), range, d, name, alias, out);
      return;
    }
  }
  if (!SpanDecides(c, range, d, name, alias)) out += (out.empty() ? u"" : u" AND ") + rt::Trim(text);
}

// A row an index walk gave, with its place in the table.
struct WalkedRow {
  storage::RowLocator at;
  objects::RowData row;
};

// Rows an index walk gave, put in stored order; with their locators and
// the table's descriptor where placed, else without either (the rows read
// against the table's own descriptor). Rows a maker made are the result's
// own and kept as they are.
SelectRows InStoredOrder(const storage::TableDescriptor& d, std::vector<WalkedRow>& found, bool placed = true,
                         bool made = false) {
  // A walk meets each row once: no two share a place. The rows of a key
  // range were often stored in key order, and then come in stored order.
  const auto byPlace = [](const WalkedRow& a, const WalkedRow& b) { return a.at < b.at; };
  if (!std::is_sorted(found.begin(), found.end(), byPlace)) std::sort(found.begin(), found.end(), byPlace);
  SelectRows out;
  out.Rows->reserve(found.size());
  if (placed) {
    out.Descriptor = d;
    out.Locators = std::make_shared<objects::LocatorList>();
    out.Locators->reserve(found.size());
  }
  for (WalkedRow& w : found) {
    if (!made) w.row.resize(d.Columns.size(), rt::Variant::Null());
    out.Rows->push_back(std::move(w.row));
    if (placed) out.Locators->push_back(w.at);
  }
  return out;
}

// Rows read one by one through an index cost more than the same rows of a
// scan: past this share of the table the scan answers.
size_t IndexedRowsWorthReading(const storage::TableDescriptor& d) {
  return std::max<size_t>(256, static_cast<size_t>(std::max<int64_t>(0, d.RowCount)) / 4);
}

// The rows an index walk of the column gives that keep (every row when
// empty) passes, in stored order; nullopt when no index serves, the walk
// fails (the scan answers, and finds what is wrong with the file) or it
// reads so many rows that a scan reads them sooner. Given make, each row
// kept goes through it as it is read and the rows it makes are the ones
// given; an error it raises ends the walk and is raised.
std::optional<SelectRows> RowsOfIndexWalk(objects::TableDef& table, const std::u16string& column,
                                          const objects::TableDef::IndexWalk& walk, bool placed = true,
                                          const std::function<bool(const objects::RowData&)>& keep = {},
                                          const WalkedRowMaker* make = nullptr) {
  const storage::TableDescriptor& d = table.Descriptor;
  const size_t limit = IndexedRowsWorthReading(d);
  std::vector<WalkedRow> found;
  found.reserve(32);
  size_t read = 0;
  bool tooMany = false;
  std::exception_ptr madeError;
  try {
    if (!table.WalkIndexedRows(column, walk, [&](std::vector<rt::Variant>& row, storage::RowLocator place) {
          if (++read > limit) {
            tooMany = true;
            return false;
          }
          if (keep && !keep(row)) return true;
          if (!make) {
            found.push_back({place, std::move(row)});
            return true;
          }
          row.resize(d.Columns.size(), rt::Variant::Null());
          objects::RowData out;
          try {
            if ((*make)(row, out)) found.push_back({place, std::move(out)});
          } catch (const rt::Error&) {
            madeError = std::current_exception();
            return false;
          }
          return true;
        }))
      return std::nullopt;
  } catch (const rt::Error& e) {
    if (IsDamage(e)) throw;
    return std::nullopt;
  }
  if (madeError) std::rethrow_exception(madeError);
  if (tooMany) return std::nullopt;
  return InStoredOrder(d, found, placed && !make, make != nullptr);
}

}  // namespace

std::optional<SelectRows> RowsForKeyRange(objects::TableDef& table, const CondNode& where, const std::u16string& name,
                                          const std::u16string& alias, const std::vector<bool>& columns,
                                          std::vector<const CondNode*>* residual, bool placed,
                                          const WalkedRowMaker* make) {
  const storage::TableDescriptor& d = table.Descriptor;
  ColumnRange range;
  CollectRange(where, d, name, alias, range);
  if (!range.Column || (!range.Low && !range.High)) return std::nullopt;
  if (residual) {
    residual->clear();
    CollectResidual(where, range, d, name, alias, *residual);
  }
  const int32_t type = range.Column->Type;
  // Before 31 Dec 1899 the serials of a day's times run against time, so
  // the index's order is time's only from then on.
  if (type == ct::kDateTime && (!range.Low || rt::ToDouble(*range.Low) < 1)) return std::nullopt;
  if (!IsIndexOrderedNumberType(type) && type != ct::kDateTime) return std::nullopt;
  objects::TableDef::IndexWalk walk;
  walk.Low = range.Low;
  walk.High = range.High;
  walk.Columns = columns;
  return RowsOfIndexWalk(table, range.Column->Name, walk, placed, {}, make);
}

std::optional<std::u16string> KeyRangeResidualText(const CondNode& where, std::u16string_view text,
                                                   const storage::TableDescriptor& d, const std::u16string& name,
                                                   const std::u16string& alias) {
  ColumnRange range;
  CollectRange(where, d, name, alias, range);
  if (!range.Column || (!range.Low && !range.High)) return std::nullopt;
  std::vector<const CondNode*> parts;
  CollectResidual(where, range, d, name, alias, parts);
  if (parts.size() == 1 && parts[0] == &where) return std::nullopt;  // the span decides no part
  std::u16string out;
  CollectResidualText(where, text, range, d, name, alias, out);
  return out;
}

namespace {

bool IsTextColumnType(int32_t type) { return type == ct::kText || type == ct::kMemo; }

// The text bounds the condition's parts joined by AND at the top set on one
// text column of the table: a LIKE pattern's fixed prefix, or a range of
// comparisons with text literals.
struct TextBounds {
  const storage::ColumnDescriptor* Column = nullptr;
  std::optional<std::u16string> LikePrefix, Low, High;
  bool HighIncluded = true;  // false for "<": a text equal to High is left out
};

std::optional<std::u16string> TextLiteralOf(const ExprTree& e) {
  if (!e || e->kind != ExprNode::Kind::Value || !e->Value.isString()) return std::nullopt;
  return e->Value.str();
}

void CollectTextBounds(const CondNode& c, const storage::TableDescriptor& d, const std::u16string& name,
                       const std::u16string& alias, TextBounds& b) {
  if (c.kind == CondNode::Kind::And) {
    if (c.A) CollectTextBounds(*c.A, d, name, alias, b);
    if (c.B) CollectTextBounds(*c.B, d, name, alias, b);
    return;
  }
  // The first text column bounded is the one walked.
  auto column = [&](const ColumnRef& ref) {
    if (ref.Bare.empty() || !NamesTheTable(ref.Text, name, alias)) return false;
    const storage::ColumnDescriptor* col = TableColumn(d, ref.Bare);
    if (!col || !IsTextColumnType(col->Type) || (b.Column && b.Column != col)) return false;
    b.Column = col;
    return true;
  };
  if (c.kind == CondNode::Kind::Like && !c.Negated && c.CompiledPattern && !c.PatternExpr && c.Operand &&
      c.Operand->kind == ExprNode::Kind::Column && !c.CompiledPattern->LiteralPrefix().empty() &&
      column(c.Operand->Column)) {
    if (!b.LikePrefix) b.LikePrefix = c.CompiledPattern->LiteralPrefix();
  } else if (c.kind == CondNode::Kind::Compare && c.RightForm == CondNode::Right::Literal &&
             c.CompareOp != CondNode::Op::Ne && c.CompareOp != CondNode::Op::Eq && column(c.LookupColumn)) {
    const bool low = c.CompareOp == CondNode::Op::Gt || c.CompareOp == CondNode::Op::Ge;
    (low ? b.Low : b.High) = c.RightLiteral;
    if (!low) b.HighIncluded = c.CompareOp != CondNode::Op::Lt;
  } else if (c.kind == CondNode::Kind::Between && !c.Negated && c.Operand &&
             c.Operand->kind == ExprNode::Kind::Column) {
    std::optional<std::u16string> low = TextLiteralOf(c.Low), high = TextLiteralOf(c.High);
    if (low && high && column(c.Operand->Column)) b.Low = std::move(low), b.High = std::move(high), b.HighIncluded = true;
  }
}

// The prefixes every text inside the bounds begins with: the LIKE prefix,
// or for a range the shared start of its ends (folded as the comparison
// folds them) followed by each character from the low end's next one to the
// high end's (the high end's own left out when the range leaves out every
// text beginning with it). Empty when they say nothing a walk could use.
std::vector<std::u16string> PrefixesOf(const TextBounds& b) {
  if (b.LikePrefix) return {*b.LikePrefix};
  if (!b.Low || !b.High) return {};
  const std::u16string low = rt::FoldText(*b.Low), high = rt::FoldText(*b.High);
  size_t k = 0;
  while (k < low.size() && k < high.size() && low[k] == high[k]) ++k;
  if (k == low.size()) return low.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{low};
  if (k == high.size() || high[k] < low[k]) return {};  // an empty range: the scan finds nothing
  constexpr char16_t kMostCharacters = 32;
  if (high[k] - low[k] > kMostCharacters)
    return k == 0 ? std::vector<std::u16string>{} : std::vector<std::u16string>{low.substr(0, k)};
  // A high end left out that is its shared start and one character more
  // ends the range before every text with that prefix: those texts compare
  // equal to it or above it.
  const char16_t last = !b.HighIncluded && high.size() == k + 1 ? static_cast<char16_t>(high[k] - 1) : high[k];
  std::vector<std::u16string> out;
  for (char16_t ch = low[k]; ch <= last; ++ch) out.push_back(low.substr(0, k) + ch);
  return out;
}

// The test of a walked row that stands for the whole condition, where every
// part of it is one the prefixes came from: a LIKE of characters and one
// closing wildcard, or one low and one high comparison with a text literal.
// A row whose text begins, in printable ASCII, with a prefix that lies
// wholly inside the range passes without being compared: the comparisons
// fold such characters one by one and compare the results in order.
class WalkedRowTest {
 public:
  // nullopt when the condition has other parts.
  static std::optional<WalkedRowTest> Of(const CondNode& where, const TextBounds& b,
                                         const storage::TableDescriptor& d, const std::u16string& name,
                                         const std::u16string& alias, const std::vector<std::u16string>& prefixes) {
    auto onColumn = [&](const ColumnRef& ref) {
      return !ref.Bare.empty() && NamesTheTable(ref.Text, name, alias) && TableColumn(d, ref.Bare) == b.Column;
    };
    WalkedRowTest t;
    t.position_ = static_cast<size_t>(b.Column - d.Columns.data());
    if (where.kind == CondNode::Kind::Like) {
      if (where.Negated || !where.CompiledPattern || where.PatternExpr || !where.CompiledPattern->IsPrefixOnly() ||
          !where.Operand || where.Operand->kind != ExprNode::Kind::Column || !onColumn(where.Operand->Column))
        return std::nullopt;
      t.like_ = &where;
      return t;
    }
    if (where.kind != CondNode::Kind::And || !where.A || !where.B) return std::nullopt;
    for (const CondNode* part : {where.A.get(), where.B.get()}) {
      if (part->kind != CondNode::Kind::Compare || part->RightForm != CondNode::Right::Literal ||
          !onColumn(part->LookupColumn))
        return std::nullopt;
      const CondNode::Op op = part->CompareOp;
      const CondNode** end = op == CondNode::Op::Gt || op == CondNode::Op::Ge   ? &t.low_
                             : op == CondNode::Op::Lt || op == CondNode::Op::Le ? &t.high_
                                                                                : nullptr;
      if (!end || *end) return std::nullopt;
      *end = part;
    }
    const std::u16string low = rt::FoldText(t.low_->RightLiteral), high = rt::FoldText(t.high_->RightLiteral);
    for (const std::u16string& p : prefixes) {
      if (!std::all_of(p.begin(), p.end(), [](char16_t c) { return c >= 32 && c <= 126; })) continue;
      // A text that begins with p is above the low end when p is, or when
      // p begins with the low end (and is longer, or the end is included);
      // below the high end when p is.
      const size_t m = std::min(p.size(), low.size()), n = std::min(p.size(), high.size());
      const int toLow = p.compare(0, m, low, 0, m);
      const bool aboveLow = toLow > 0 || (toLow == 0 && low.size() <= p.size() &&
                                          (low.size() < p.size() || t.low_->CompareOp == CondNode::Op::Ge));
      if (aboveLow && p.compare(0, n, high, 0, n) < 0) t.inside_.push_back(p);
    }
    return t;
  }

  bool operator()(const objects::RowData& row) const {
    const rt::Variant& v = row[position_];
    if (like_) {
      if (rt::IsNullOrEmpty(v)) return false;
      return v.isString() ? like_->CompiledPattern->Matches(v.str()) : like_->CompiledPattern->Matches(TextOf(v));
    }
    if (v.isString() && BeginsInside(v.str())) return true;
    return LiteralComparisonHolds(*low_, v) && LiteralComparisonHolds(*high_, v);
  }

 private:
  bool BeginsInside(std::u16string_view text) const {
    for (const std::u16string& p : inside_) {
      if (text.size() < p.size()) continue;
      size_t i = 0;
      while (i < p.size() && text[i] >= 32 && text[i] <= 126 && rt::UpperChar(text[i]) == p[i]) ++i;
      if (i == p.size()) return true;
    }
    return false;
  }

  size_t position_ = 0;
  const CondNode* like_ = nullptr;
  const CondNode *low_ = nullptr, *high_ = nullptr;
  std::vector<std::u16string> inside_;  // folded prefixes whose texts all lie inside the range
};

}  // namespace

std::u16string TextPrefixColumn(const CondNode& where, const storage::TableDescriptor& d, const std::u16string& name,
                                const std::u16string& alias) {
  TextBounds b;
  CollectTextBounds(where, d, name, alias, b);
  return b.Column && !PrefixesOf(b).empty() ? b.Column->Name : std::u16string();
}

std::optional<SelectRows> RowsForTextPrefix(objects::TableDef& table, const CondNode& where, const std::u16string& name,
                                            const std::u16string& alias, const std::vector<bool>& columns,
                                            bool placed, bool* tested) {
  const storage::TableDescriptor& d = table.Descriptor;
  TextBounds b;
  CollectTextBounds(where, d, name, alias, b);
  objects::TableDef::IndexWalk walk;
  walk.Columns = columns;
  if (b.Column) walk.TextPrefixes = PrefixesOf(b);
  if (walk.TextPrefixes.empty()) return std::nullopt;
  std::optional<WalkedRowTest> test;
  if (tested) test = WalkedRowTest::Of(where, b, d, name, alias, walk.TextPrefixes);
  std::optional<SelectRows> rows = RowsOfIndexWalk(table, b.Column->Name, walk, placed,
                                                   test ? std::function<bool(const objects::RowData&)>(*test) : nullptr);
  if (tested) *tested = rows && test;
  return rows;
}

bool IsStoredCountShape(const SelectClauses& c) { return c.WhereText.empty() && CountsRowsOnly(c); }

bool CountsRowsOnly(const SelectClauses& c) {
  if (!c.GroupByText.empty() || !c.HavingText.empty() || c.Distinct || !c.OrderByText.empty() || c.TopCount > 0)
    return false;
  const std::vector<std::u16string> items = SplitTopLevelCommas(c.SelectList);
  if (items.empty()) return false;
  for (const std::u16string& item : items) {
    std::u16string expression, alias;
    if (!SplitSelectAlias(item, expression, alias)) expression = item;
    std::u16string bare;
    for (const char16_t ch : expression)
      if (ch != u' ' && ch != u'\t' && ch != u'\r' && ch != u'\n') bare.push_back(rt::UpperChar(ch));
    if (bare != u"COUNT(*)") return false;
  }
  return true;
}

std::optional<SelectRows> RowsOfStoredCount(const SelectSession& s, const SelectClauses& c, objects::TableDef& table,
                                            const storage::TableDescriptor& d) {
  objects::Database& db = s.db;
  const int32_t tdefPage = table.Descriptor.TdefPage;
  if (!db.IsOpen || table.IsLinked() || tdefPage <= 0 || tdefPage >= db.TotalPages) return std::nullopt;
  int32_t count = -1;
  try {
    const storage::PageRef page = storage::CatalogReader::ReadPage(db.FileState(), db.TotalPages, tdefPage);
    if (page && page->size() >= static_cast<size_t>(storage::tdef::kRowCount + 4) &&
        (*page)[storage::page::kTypeOffset] == storage::page::kTypeTableDef)
      count = static_cast<int32_t>(storage::Le32(page->data() + storage::tdef::kRowCount));
    // The count answers only when the data pages' slot tables hold as many
    // rows (a finding kept until the file changes): a count that is off is
    // the scan's to count and report.
    rows::FilePageSource source(db.FileState(), db.TotalPages);
    if (count >= 0 && !rows::SlotTablesHoldRowCount(source, table.Descriptor, count)) count = -1;
  } catch (const rt::Error&) {
    return std::nullopt;  // the scan reports what is wrong with the pages
  }
  if (count < 0) return std::nullopt;
  objects::TableReadWatch::NoteRead(table);
  return RowsOfCount(s, c, d, count);
}

std::optional<SelectRows> RowsOfCount(const SelectSession& s, const SelectClauses& c, const storage::TableDescriptor& d,
                                      int32_t count) {
  SelectRows none;
  none.Descriptor = d;
  SelectRows out = ProjectSelectList(s, c, std::move(none));
  if (out.Rows->size() != 1) return std::nullopt;
  for (rt::Variant& v : out.Rows->front()) v = rt::Variant(count);
  return out;
}

std::optional<SelectRows> RowsForOrderedTop(objects::TableDef& table, const SelectClauses& c, const CondNode* where,
                                            const ExprContext& ctx, const std::u16string& name,
                                            const std::u16string& alias, const std::vector<bool>& columns) {
  if (c.TopCount <= 0 || c.Percent || c.Distinct || !c.GroupByText.empty() || c.OrderByText.empty())
    return std::nullopt;
  size_t length = 0;
  if (FindAggregateCall(c.SelectList, length)) return std::nullopt;
  const storage::TableDescriptor& d = table.Descriptor;
  const size_t n = static_cast<size_t>(c.TopCount);
  if (n > IndexedRowsWorthReading(d)) return std::nullopt;
  const std::vector<std::u16string> items = SplitTopLevelCommas(c.OrderByText);
  if (items.empty()) return std::nullopt;
  bool descending = false;
  const std::u16string head = OrderByItemHead(items[0], descending);
  if (!IsSingleName(head) || !NamesTheTable(head, name, alias)) return std::nullopt;
  if (std::all_of(head.begin(), head.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; }))
    return std::nullopt;
  const std::u16string bare = GetBareName(head);
  const storage::ColumnDescriptor* col = TableColumn(d, bare);
  if (!col || !IsIndexOrderedNumberType(col->Type)) return std::nullopt;
  // A result column of that name that is another expression is what sorts.
  for (const std::u16string& item : SplitTopLevelCommas(c.SelectList)) {
    std::u16string expression, itemAlias;
    if (SplitSelectAlias(item, expression, itemAlias) && rt::TextEquals(GetBareName(itemAlias), bare) &&
        !(IsSingleName(expression) && rt::TextEquals(GetBareName(expression), bare)))
      return std::nullopt;
  }
  const size_t at = static_cast<size_t>(col - d.Columns.data());

  // The condition reads each row under the names the statement gives it.
  storage::TableDescriptor named = d;
  if (!alias.empty() && !rt::TextEquals(alias, name))
    for (auto& column : named.Columns) column.TableName = alias;
  objects::RowList one(1);
  SelectRowCursor cursor(named, one);
  std::vector<WalkedRow> found;
  objects::TableDef::IndexWalk walk;
  walk.Descending = descending;
  walk.WithNulls = true;
  walk.Columns = columns;
  // A condition that few rows pass leaves the rest to the scan.
  const size_t limit = IndexedRowsWorthReading(d);
  size_t read = 0;
  bool tooMany = false;
  try {
    if (!table.WalkIndexedRows(col->Name, walk, [&](std::vector<rt::Variant>& row, storage::RowLocator place) {
          if (found.size() >= n && CompareStoredValues(row[at], found.back().row[at], false) != 0) return false;
          if (++read > limit) {
            tooMany = true;
            return false;
          }
          if (where) {
            row.resize(d.Columns.size(), rt::Variant::Null());
            one[0] = std::move(row);
            cursor.MoveTo(0);
            const bool kept = Evaluate(*where, &cursor, ctx);
            row = std::move(one[0]);
            if (!kept) return true;
          }
          found.push_back({place, std::move(row)});
          return true;
        }))
      return std::nullopt;
  } catch (const rt::Error& e) {
    if (IsDamage(e)) throw;
    return std::nullopt;  // the scan answers, and raises what the condition raises
  }
  if (tooMany) return std::nullopt;
  return InStoredOrder(d, found, true);
}

int32_t ColumnPositionIn(const storage::TableDescriptor& d, std::u16string_view name) {
  const std::u16string trimmed = rt::Trim(name);
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (rt::TextEquals(d.Columns[i].Name, trimmed)) return static_cast<int32_t>(i);
  // "t.x": the column x of the table (or alias) t. Without such a column the
  // evaluators retry with the bare name.
  const std::u16string qualifier = GetNameQualifier(trimmed);
  if (qualifier.empty()) return -1;
  const std::u16string bare = GetBareName(trimmed);
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (rt::TextEquals(d.Columns[i].TableName, qualifier) && rt::TextEquals(d.Columns[i].Name, bare))
      return static_cast<int32_t>(i);
  return -1;
}

std::u16string StoredRowCursor::ColumnName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= descriptor_.Columns.size()) rt::Raise(9, u"Recordset.Fields");
  return descriptor_.Columns[static_cast<size_t>(index)].Name;
}

std::optional<rt::Variant> StoredRowCursor::FieldValue(std::u16string_view name) const {
  return FieldValueOf(ColumnPositionIn(descriptor_, name));
}

std::optional<rt::Variant> StoredRowCursor::FieldValueOf(int32_t at) const {
  if (at < 0) return std::nullopt;
  return rows_.Value(at);
}

rt::Variant StoredRowCursor::FieldValueAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= descriptor_.Columns.size()) rt::Raise(9, u"Recordset.Fields");
  return rows_.Value(index);
}

objects::RowData StoredRowCursor::BuildRow(const std::vector<bool>& columns) const {
  const size_t n = descriptor_.Columns.size();
  if (columns.empty()) {
    objects::RowData row = rows_.TakeRow();
    row.resize(n, rt::Variant::Null());
    return row;
  }
  objects::RowData row(n, rt::Variant::Null());
  for (size_t i = 0; i < n && i < columns.size(); ++i)
    if (columns[i]) row[i] = rows_.Value(static_cast<int32_t>(i));
  return row;
}

int32_t FindQualifiedColumn(const storage::TableDescriptor& d, std::u16string_view qualifier,
                            std::u16string_view bare) {
  if (!qualifier.empty()) {
    for (size_t i = 0; i < d.Columns.size(); ++i)
      if (rt::TextEquals(d.Columns[i].TableName, qualifier) && rt::TextEquals(d.Columns[i].Name, bare))
        return static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (rt::TextEquals(d.Columns[i].Name, bare)) return static_cast<int32_t>(i);
  return -1;
}

SelectRowCursor::SelectRowCursor(const storage::TableDescriptor& descriptor, const objects::RowList& rows)
    : RowCursor(descriptor.Layout.Value()), descriptor_(descriptor), rows_(rows) {}

int32_t SelectRowCursor::ColumnCount() const { return static_cast<int32_t>(descriptor_.Columns.size()); }

std::u16string SelectRowCursor::ColumnName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= descriptor_.Columns.size()) rt::Raise(9, u"Recordset.Fields");
  return descriptor_.Columns[static_cast<size_t>(index)].Name;
}

int32_t SelectRowCursor::ColumnPosition(std::u16string_view name) const {
  return ColumnPositionIn(descriptor_, name);
}

int32_t SelectRowCursor::OperandColumn(std::u16string_view text) const {
  const int32_t at = ColumnPosition(text);
  if (at >= 0 || !IsSingleName(text)) return at;
  return ColumnPosition(GetBareName(text));
}

std::optional<rt::Variant> SelectRowCursor::FieldValue(std::u16string_view name) const {
  if (pos_ >= rows_.size()) return std::nullopt;
  return FieldValueOf(ColumnPosition(name));
}

std::optional<rt::Variant> SelectRowCursor::FieldValueOf(int32_t at) const {
  if (pos_ >= rows_.size() || at < 0) return std::nullopt;
  const objects::RowData& row = rows_[pos_];
  return static_cast<size_t>(at) < row.size() ? row[static_cast<size_t>(at)] : rt::Variant::Null();
}

const rt::Variant* SelectRowCursor::ValueOf(int32_t at) const {
  if (pos_ >= rows_.size() || at < 0) return nullptr;
  const objects::RowData& row = rows_[pos_];
  return static_cast<size_t>(at) < row.size() ? &row[static_cast<size_t>(at)] : nullptr;
}

rt::Variant SelectRowCursor::FieldValueAt(int32_t index) const {
  if (pos_ >= rows_.size() || index < 0 || static_cast<size_t>(index) >= rows_[pos_].size())
    rt::Raise(9, u"Recordset.Fields");
  return rows_[pos_][static_cast<size_t>(index)];
}

int32_t SelectRowCursor::RecordCount() const { return static_cast<int32_t>(rows_.size()); }
bool SelectRowCursor::Eof() const { return pos_ >= rows_.size(); }
void SelectRowCursor::MoveFirst() { pos_ = 0; }
void SelectRowCursor::MoveNext() {
  if (pos_ < rows_.size()) ++pos_;
}

}  // namespace sql
