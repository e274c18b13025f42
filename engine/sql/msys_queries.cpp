/*
 * Turns the SQL text of a saved query into the row values of its MSysQueries entry, and inserts
 * such values into the table one row at a time. A statement is first classified; a SELECT that
 * passes the keyword tests has its FROM text broken into inputs and joins, then its other clauses
 * turned into rows. Those rows are rebuilt into SQL as a trial, and a bad report, like a failure
 * on the way, makes the encoder drop them and keep the whole text in the statement row. Failure
 * travels as a false result or a cleared exact flag, not as an exception. Encoding only reads the
 * table definitions, so the caller passes each row on to the writer. Deriving column names is a
 * separate path that needs just the text.
 */
#include "engine/sql/msys_queries.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/saved_query_reader.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_clauses.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"

namespace sql {

namespace {

// Attribute codes of MSysQueries rows.
constexpr int16_t kAttrKind = 0;
constexpr int16_t kAttrFixed = 1;
// Used for two kinds of information: the header row has flag 2 for DISTINCT and 0 without it, and
// a further row with flag 1 stands for an output list of "*".
constexpr int16_t kAttrOptions = 3;
constexpr int16_t kAttrInput = 5;
constexpr int16_t kAttrColumn = 6;
constexpr int16_t kAttrJoin = 7;
constexpr int16_t kAttrWhere = 8;
constexpr int16_t kAttrGroupBy = 9;
constexpr int16_t kAttrHaving = 10;
constexpr int16_t kAttrOrderBy = 11;
constexpr int16_t kAttrEnd = 255;

// Longest name a Name1/Name2 cell holds (Text 255).
constexpr size_t kMaxNameLength = 255;

// A word at the top level of a text: outside quotes, brackets and parentheses.
struct TopWord {
  // Upper-cased for keyword tests only. The offsets index the scanned text itself, so slices cut
  // with them keep their original spelling.
  std::u16string upper;
  size_t start = 0, end = 0;  // [start, end)
};

// Finds keywords that belong to the outermost clause. In "a INNER JOIN (b INNER JOIN c ON x) ON y"
// only the first INNER, JOIN and the last ON are seen, because words inside parentheses are passed
// over. An unclosed quote or bracket swallows the rest of the text.
std::vector<TopWord> TopLevelWords(std::u16string_view text) {
  std::vector<TopWord> out;
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\'' || c == u'"') {
      // A doubled quote needs no special case: 'it''s' reads as two literals side by side, and the
      // scan is outside quotes again after the second.
      const size_t close = text.find(c, i + 1);
      i = close == std::u16string_view::npos ? text.size() : close + 1;
    } else if (c == u'[') {
      const size_t close = text.find(u']', i + 1);
      i = close == std::u16string_view::npos ? text.size() : close + 1;
    } else if (c == u'(') {
      ++depth;
      ++i;
    } else if (c == u')') {
      // A stray closing parenthesis leaves the depth at 0; a negative depth would hide the words
      // after it from the test for depth 0.
      if (depth > 0) --depth;
      ++i;
    } else if (IsSqlIdentifierChar(c)) {
      size_t j = i;
      while (j < text.size() && IsSqlIdentifierChar(text[j])) ++j;
      if (depth == 0) out.push_back({rt::UpperCase(text.substr(i, j - i)), i, j});
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

bool HasTopLevelComma(std::u16string_view text) { return SplitTopLevelCommas(text).size() > 1; }

// One FROM item that is exactly a table or query name with an optional
// alias: «name», «[a name]», «name alias», «name AS alias». False for
// anything else (qualified names, subqueries, IN clauses ...).
bool ReadPlainTableReference(std::u16string_view text, std::u16string& name, std::u16string& alias) {
  std::vector<std::u16string> tokens;
  size_t i = 0;
  const std::u16string t = rt::Trim(text);
  while (i < t.size()) {
    if (detail::IsSqlSpace(t[i])) {
      ++i;
      continue;
    }
    if (t[i] == u'[') {
      const size_t close = t.find(u']', i + 1);
      // An unclosed bracket or an empty [] gives no usable name.
      if (close == std::u16string::npos || close == i + 1) return false;
      tokens.push_back(t.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (IsSqlIdentifierChar(t[i])) {
      size_t j = i;
      while (j < t.size() && IsSqlIdentifierChar(t[j])) ++j;
      tokens.push_back(t.substr(i, j - i));
      i = j;
    } else {
      return false;
    }
    // A token must be followed by white space or the end of the text, so "a.b" and "[a][b]" are
    // refused here instead of being read as a name and an alias.
    if (i < t.size() && !detail::IsSqlSpace(t[i])) return false;  // a "." or other joiner
  }
  if (tokens.empty() || tokens.size() > 3) return false;
  name = tokens[0];
  if (tokens.size() == 1) {
    alias.clear();
  } else if (tokens.size() == 2) {
    // Two tokens are a name and an alias, so "Orders AS" with nothing after it is refused. With
    // three tokens the middle one has to be AS.
    if (rt::TextEquals(tokens[1], u"AS")) return false;
    alias = tokens[1];
  } else {
    if (!rt::TextEquals(tokens[1], u"AS")) return false;
    alias = tokens[2];
  }
  // An alias that repeats the name says nothing new, and dropping it gives "Orders AS Orders" the
  // same row as "Orders".
  if (rt::TextEquals(alias, name)) alias.clear();
  for (const auto& tk : tokens)
    if (tk.find(u']') != std::u16string::npos || tk.size() > kMaxNameLength) return false;
  return true;
}

// The names qualifying column references in a condition: the text before
// the "." of «q.col» or «[q].[col]», in order, brackets removed.
std::vector<std::u16string> ConditionQualifiers(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    std::u16string name;
    size_t j = i;
    if (c == u'\'' || c == u'"') {
      const size_t close = text.find(c, i + 1);
      i = close == std::u16string_view::npos ? text.size() : close + 1;
      continue;
    }
    if (c == u'[') {
      const size_t close = text.find(u']', i + 1);
      // The names found before an unclosed bracket are still returned.
      if (close == std::u16string_view::npos) break;
      name = std::u16string(text.substr(i + 1, close - i - 1));
      j = close + 1;
    } else if (IsSqlIdentifierChar(c)) {
      while (j < text.size() && IsSqlIdentifierChar(text[j])) ++j;
      name = std::u16string(text.substr(i, j - i));
    } else {
      ++i;
      continue;
    }
    // Only a name directly followed by a dot counts, so "a.b = c.d" yields a and c, while "a.b.c"
    // yields both a and b.
    if (j < text.size() && text[j] == u'.') out.push_back(name);
    i = j;
  }
  return out;
}

// An input as the rest of the query sees it: once an alias is given, column references and join
// rows use the alias and not the table name.
struct FromInput {
  std::u16string name, alias;
  std::u16string Effective() const { return alias.empty() ? name : alias; }
};

// The sides are effective names of single inputs, even where a side is itself a join. The kind is
// 1 for INNER, 2 for LEFT and 3 for RIGHT, and goes unchanged into the flag of the join row.
struct FromJoin {
  std::u16string left, right, condition;
  int16_t kind = 1;
};

struct FromEncoding {
  std::vector<FromInput> inputs;
  std::vector<FromJoin> joins;
  // Starts true and is only ever cleared. Once it is false the lists may be partly filled, so
  // check it before using them.
  bool exact = true;
  bool outer = false;  // some join is LEFT or RIGHT
  bool bushy = false;  // some join has joins on both sides
};

void AddTableReference(FromEncoding& enc, const std::u16string& name, const std::u16string& alias) {
  if (name.empty()) return;
  // Uniqueness is tested on the effective name: "Orders, Orders AS o2" gives two inputs, while
  // "Orders, Orders" clears exact.
  const std::u16string key = alias.empty() ? name : alias;
  for (const auto& in : enc.inputs)
    if (rt::TextEquals(in.Effective(), key)) {
      enc.exact = false;  // the same name twice: the rows cannot tell them apart
      return;
    }
  enc.inputs.push_back({name, rt::TextEquals(key, name) ? std::u16string() : key});
}

// Walks a FROM text with joins, inner joins first; returns the effective
// names of the inputs of this side (empty when it could not be read).
std::vector<std::u16string> BuildJoinText(std::u16string_view text, FromEncoding& enc, bool& isJoin) {
  // Removing the outer parentheses brings the JOIN of a nested side such as "(a INNER JOIN b ON
  // x)" to the top level, where the word scan can see it.
  const std::u16string t = StripOuterParens(text);
  const std::vector<TopWord> words = TopLevelWords(t);
  isJoin = false;
  // Ends up as the last top-level JOIN, or stays at words.size() when there is none. Splitting at
  // the last one makes a chain group to the left: in "a INNER JOIN b ON x INNER JOIN c ON y" the
  // left side is the whole first join and the right side is c.
  size_t k = words.size();
  for (size_t w = 0; w < words.size(); ++w)
    if (words[w].upper == u"JOIN") k = w;
  if (k == words.size()) {
    std::u16string name, alias;
    if (!ReadPlainTableReference(t, name, alias)) {
      enc.exact = false;
      return {};
    }
    AddTableReference(enc, name, alias);
    return {alias.empty() ? name : alias};
  }
  isJoin = true;
  // The type word before JOIN: INNER, LEFT [OUTER] or RIGHT [OUTER].
  int16_t kind = 0;
  // Where the type word begins, which is also where the left side ends. For "a LEFT OUTER JOIN b
  // ON x" it is 2, the offset of LEFT, so OUTER does not leak into the left text.
  size_t typeStart = 0;
  if (k >= 1 && words[k - 1].upper == u"INNER") {
    kind = 1;
    typeStart = words[k - 1].start;
  } else if (k >= 1 && (words[k - 1].upper == u"LEFT" || words[k - 1].upper == u"RIGHT")) {
    kind = words[k - 1].upper == u"LEFT" ? 2 : 3;
    typeStart = words[k - 1].start;
  } else if (k >= 2 && words[k - 1].upper == u"OUTER" &&
             (words[k - 2].upper == u"LEFT" || words[k - 2].upper == u"RIGHT")) {
    kind = words[k - 2].upper == u"LEFT" ? 2 : 3;
    typeStart = words[k - 2].start;
  }
  // The first ON after the chosen JOIN; any later ON stays part of the condition.
  size_t on = words.size();
  for (size_t w = k + 1; w < words.size(); ++w)
    if (words[w].upper == u"ON") {
      on = w;
      break;
    }
  // Refuses a JOIN without a type word, one without ON, and one whose type word opens the text and
  // so has no left side.
  if (kind == 0 || on == words.size() || typeStart == 0) {
    enc.exact = false;
    return {};
  }
  // With "A INNER JOIN B ON A.x=B.x" the type word starts at 2, JOIN ends at 12 and ON covers 15
  // to 17, which gives "A ", " B " and the condition "A.x=B.x".
  const std::u16string leftText = t.substr(0, typeStart);
  const std::u16string rightText = t.substr(words[k].end, words[on].start - words[k].end);
  const std::u16string condition = rt::Trim(std::u16string_view(t).substr(words[on].end));
  if (condition.empty()) {
    enc.exact = false;
    return {};
  }
  bool leftJoin = false, rightJoin = false;
  // Both sides are walked before this join is recorded. That order puts nested joins ahead of the
  // join that uses them and lists the inputs from left to right.
  std::vector<std::u16string> leftNames = BuildJoinText(leftText, enc, leftJoin);
  std::vector<std::u16string> rightNames = BuildJoinText(rightText, enc, rightJoin);
  if (leftNames.empty() || rightNames.empty()) {
    enc.exact = false;
    return {};
  }
  if (leftJoin && rightJoin) enc.bushy = true;
  if (kind != 1) enc.outer = true;

  // The name each side is referred to by: the input itself, or for a side
  // that is a join the first of its inputs the condition names.
  auto sideName = [&](const std::vector<std::u16string>& names, bool join) -> std::u16string {
    if (!join) return names[0];
    // The order of the condition decides, not the order of the inputs. If the left side holds A
    // and B and the condition is "B.id = C.bid", the join row names B on the left.
    for (const std::u16string& q : ConditionQualifiers(condition))
      for (const std::u16string& n : names)
        if (rt::TextEquals(q, n)) return n;
    return u"";
  };
  const std::u16string left = sideName(leftNames, leftJoin), right = sideName(rightNames, rightJoin);
  // A condition that does not qualify a column from a joined side leaves that side without a name,
  // so the join cannot be put in a row.
  if (left.empty() || right.empty()) {
    enc.exact = false;
    return {};
  }
  enc.joins.push_back({left, right, condition, kind});
  // The join above may refer to any input beneath it, so the names of both sides are handed up.
  std::vector<std::u16string> all = leftNames;
  all.insert(all.end(), rightNames.begin(), rightNames.end());
  return all;
}

// The input rows 5 and join rows 7 of a FROM text.
FromEncoding BuildFromClause(const std::u16string& fromText) {
  FromEncoding enc;
  const std::vector<TopWord> words = TopLevelWords(fromText);
  const bool hasJoin =
      std::any_of(words.begin(), words.end(), [](const TopWord& w) { return w.upper == u"JOIN"; });
  if (hasJoin) {
    if (HasTopLevelComma(fromText)) {
      enc.exact = false;  // a comma list mixed with joins has no row form
      return enc;
    }
    bool isJoin = false;
    BuildJoinText(fromText, enc, isJoin);
    // Regrouping inner joins keeps the result, but moving an outer join can change which unmatched
    // rows survive. Only the combination of both flags is therefore refused.
    if (enc.bushy && enc.outer) enc.exact = false;  // the rebuild nests joins to the left
    return enc;
  }
  for (const std::u16string& item : SplitTopLevelCommas(fromText)) {
    std::u16string name, alias;
    if (!ReadPlainTableReference(item, name, alias)) {
      enc.exact = false;
      return enc;
    }
    AddTableReference(enc, name, alias);
  }
  if (enc.inputs.empty()) enc.exact = false;
  return enc;
}

// Needs drop to be no larger than the length of s, since the subtraction is unsigned; the ORDER BY
// code tests the length before calling.
std::u16string EndTrim(std::u16string_view s, size_t drop) { return rt::Trim(s.substr(0, s.size() - drop)); }

// The header rows: statement kind, end marker, fixed row, options.
void HeaderRows(std::vector<QueryRowValues>& rows, int32_t kind, bool distinct, const std::u16string& storedText) {
  // Stays 0 for a SELECT and also for any kind not tested below.
  int16_t kindFlag = 0;
  if (kind == kSqlInsert) kindFlag = 2;
  else if (kind == kSqlDelete) kindFlag = 3;
  else if (kind == kSqlUpdate) kindFlag = 4;
  // The stored text is what separates the two forms: empty when clause rows follow, the full SQL
  // when the header rows stand alone.
  rows.push_back({kAttrKind, rt::Variant(kindFlag), storedText, u"", u"", 1});
  rows.push_back({kAttrEnd, rt::Variant::Null(), u"", u"", u"", 1});
  rows.push_back({kAttrFixed, rt::Variant(int16_t{1}), u"", u"", u"", 1});
  rows.push_back({kAttrOptions, rt::Variant(static_cast<int16_t>(distinct ? 2 : 0)), u"", u"", u"", 1});
}

std::vector<QueryRowValues> StoredTextRows(int32_t kind, bool distinct, const std::u16string& sqlText) {
  std::vector<QueryRowValues> rows;
  HeaderRows(rows, kind, distinct, rt::Trim(sqlText));
  return rows;
}

// Positions past 32767 all become 32767, because a plain cast to 16 bits could turn them negative.
int16_t Position(size_t n) { return static_cast<int16_t>(std::min<size_t>(n, 32767)); }

// The clause rows of a SELECT; false when they would not rebuild into the
// same query.
bool SelectClauseRows(objects::Database& db, const SqlStatementParts& parts, std::vector<QueryRowValues>& rows) {
  if (parts.FromText.empty()) return false;  // nothing for the rebuild to start from
  const FromEncoding from = BuildFromClause(parts.FromText);
  if (!from.exact) return false;
  // Rows are added from here on although later steps can still return false, so the caller must
  // discard the vector in that case.
  HeaderRows(rows, parts.Kind, parts.IsDistinct(), u"");

  // Output columns.
  const std::vector<std::u16string> items = SplitTopLevelCommas(parts.SelectList);
  size_t nonEmpty = 0;
  for (const auto& it : items) nonEmpty += !rt::Trim(it).empty();
  // Counts output columns, not list items: if "a.*" expands to three columns, the item after it
  // gets position 4.
  size_t position = 1;
  for (const std::u16string& raw : items) {
    const std::u16string item = rt::Trim(raw);
    if (item.empty()) continue;
    const bool star = item == u"*";
    if (star || (item.size() > 2 && item.compare(item.size() - 2, 2, u".*") == 0)) {
      // All columns of one input: listed one by one when the input is a table
      // of this database, else one row that stands for "*".
      std::u16string qualifier, table;
      if (star) {
        // With several inputs a bare "*" belongs to no single table. Both names stay empty, the
        // lookup is skipped and the item is handled as a "*" row.
        if (from.inputs.size() == 1) {
          qualifier = from.inputs[0].Effective();
          table = from.inputs[0].name;
        }
      } else {
        qualifier = table = GetBareName(std::u16string_view(item).substr(0, item.size() - 2));
      }
      std::shared_ptr<objects::TableDef> def;
      if (!table.empty() && db.TableDefs) def = db.TableDefs->Find(rt::UpperCase(table));
      // A linked table, a name that is not in TableDefs and a table without columns all take the
      // other branch.
      if (def && !def->IsLinked() && !def->Descriptor.Columns.empty()) {
        for (const auto& col : def->Descriptor.Columns)
          rows.push_back({kAttrColumn, rt::Variant(int16_t{0}), u"[" + qualifier + u"].[" + col.Name + u"]", u"",
                          u"", Position(position++)});
      } else {
        // The rebuild turns a list without output rows into "*": right only
        // when this item is the whole list and "*" means the same.
        if (nonEmpty != 1 || (!star && from.inputs.size() != 1)) return false;
        // "SELECT * FROM a, b" gets this row, but "SELECT *, x FROM a, b" does not, since the "*"
        // would be lost beside the row for x. It comes in addition to the options row of the
        // header.
        rows.push_back({kAttrOptions, rt::Variant(int16_t{1}), u"", u"", u"", 1});
      }
      continue;
    }
    std::u16string expression, alias;
    SplitAsAlias(item, expression, alias);
    // The alias goes into a name cell, so it must fit there and must not contain a closing
    // bracket. An item that begins with AS has no expression and is refused too.
    if (expression.empty() || alias.size() > kMaxNameLength || alias.find(u']') != std::u16string::npos) return false;
    rows.push_back({kAttrColumn, rt::Variant(int16_t{0}), expression, alias, u"", Position(position++)});
  }

  // Inputs and joins.
  for (size_t i = 0; i < from.inputs.size(); ++i)
    rows.push_back({kAttrInput, rt::Variant::Null(), u"", from.inputs[i].name, from.inputs[i].alias, Position(i + 1)});
  // The order from the FROM walk is kept, so a nested join has a lower position than the join
  // built on it.
  for (size_t i = 0; i < from.joins.size(); ++i)
    rows.push_back({kAttrJoin, rt::Variant(from.joins[i].kind), from.joins[i].condition, from.joins[i].left,
                    from.joins[i].right, Position(i + 1)});

  if (!parts.WhereText.empty()) rows.push_back({kAttrWhere, rt::Variant::Null(), parts.WhereText, u"", u"", 1});
  position = 1;
  for (const std::u16string& raw : SplitTopLevelCommas(parts.GroupByText)) {
    const std::u16string item = rt::Trim(raw);
    if (!item.empty()) rows.push_back({kAttrGroupBy, rt::Variant::Null(), item, u"", u"", Position(position++)});
  }
  if (!parts.HavingText.empty()) rows.push_back({kAttrHaving, rt::Variant::Null(), parts.HavingText, u"", u"", 1});
  position = 1;
  for (const std::u16string& raw : SplitTopLevelCommas(parts.OrderByText)) {
    std::u16string item = rt::Trim(raw);
    if (item.empty()) continue;
    std::u16string direction;
    const std::u16string upper = rt::UpperCase(item);
    // The leading space keeps a column such as LASTDESC whole, and the length test demands
    // something before the keyword. "Name desc" becomes "Name" with direction "d"; ASC is cut off
    // and leaves the direction empty, as if nothing had been written.
    if (upper.size() > 5 && upper.compare(upper.size() - 5, 5, u" DESC") == 0) {
      direction = u"d";
      item = EndTrim(item, 5);
    } else if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, u" ASC") == 0) {
      item = EndTrim(item, 4);
    }
    rows.push_back({kAttrOrderBy, rt::Variant::Null(), item, direction, u"", Position(position++)});
  }

  // The rebuild must place every join as a join and keep every input.
  std::vector<objects::SavedQueryRow> check;
  // The trial rows carry the same values as the real ones, except that a Null flag is passed as 0.
  for (const auto& r : rows)
    check.push_back({r.Attribute, r.Flag.isNull() ? 0 : rt::ToLong(r.Flag), r.Expression, r.Name1, r.Name2, r.Order});
  // The SQL text of the trial is ignored; only the counts in the report decide.
  objects::RebuildReport report;
  objects::RebuildQuerySql(check, &report);
  return report.DroppedJoins == 0 && report.JoinsTurnedIntoFilters == 0 && report.InputsOutsideJoins == 0;
}

}  // namespace

void WriteMSysQueriesRows(objects::Database& db, int32_t objectId, int16_t attribute, const rt::Variant& flag,
                          const std::u16string& expression, const std::u16string& name1,
                          const std::u16string& name2, int16_t order) {
  auto table = db.TableDefs ? db.TableDefs->Find(u"MSYSQUERIES") : nullptr;
  if (!table)
    rt::Raise(rt::OnBase(3265), u"TableDefs.Item",
              u"Item not found in this collection: this database has no system table 'MSysQueries', which saved "
              u"queries are written to. Check the file (verify and repair it).");
  // Works on a copy that is stored back after the insert. If the insert raises, the descriptor
  // held by the table object stays as it was.
  storage::TableDescriptor d = table->Descriptor;
  if (d.Columns.size() < 5) return;
  // The high byte comes first, so comparing the bytes also compares the numbers: order 300 is
  // written as 0, 0, 1, 44.
  const int n = order <= 0 ? 1 : order;
  const rt::Variant orderBytes =
      rt::Variant::FromBytes({0, 0, static_cast<uint8_t>(n / 256), static_cast<uint8_t>(n % 256)});
  auto textOrNull = [](const std::u16string& s) { return s.empty() ? rt::Variant::Null() : rt::Variant(s); };
  // One value for each column in the table's own column order; columns are matched by name, so
  // their order in the table does not matter.
  std::vector<rt::Variant> values;
  for (const auto& col : d.Columns) {
    const std::u16string c = rt::UpperCase(col.Name);
    if (c == u"OBJECTID") values.emplace_back(objectId);
    else if (c == u"ATTRIBUTE") values.emplace_back(static_cast<uint8_t>(attribute & 0xFF));
    else if (c == u"FLAG")
      values.push_back(rt::IsNullOrEmpty(flag) ? rt::Variant::Null()
                                               : rt::Variant(static_cast<int16_t>(rt::ToInteger(flag))));
    else if (c == u"EXPRESSION") values.push_back(textOrNull(expression));
    else if (c == u"NAME1") values.push_back(textOrNull(name1));
    else if (c == u"NAME2") values.push_back(textOrNull(name2));
    else if (c == u"ORDER") values.push_back(orderBytes);
    else values.push_back(rt::Variant::Null());
  }
  objects::InsertCatalogRow(db, d, values);
  table->Descriptor = d;
}

void SplitAsAlias(const std::u16string& item, std::u16string& expression, std::u16string& alias) {
  expression = rt::Trim(item);
  alias.clear();
  // The position counts from 1. In "Price AS P" it is 7, so the expression is the first 6
  // characters and the alias starts at index 8, after both letters of AS.
  const int32_t p = SqlParser::ScanSqlText(expression, u"AS");
  if (p >= 1) {
    // The alias has to be taken first, because the next statement overwrites the text it is cut
    // from.
    alias = rt::Trim(GetBareName(std::u16string_view(expression).substr(static_cast<size_t>(p) + 1)));
    expression = rt::Trim(std::u16string_view(expression).substr(0, static_cast<size_t>(p) - 1));
  }
}

std::vector<QueryRowValues> EncodeQueryRows(objects::Database& db, const std::u16string& sqlText) {
  const SqlStatementParts parts = SqlParser::ClassifySqlStatement(sqlText);
  // The rows built here have no place for parameters, TOP, a second SELECT or a target table. TOP
  // is also searched for as a word, so one that leaves the count at 0 still goes to the stored
  // text.
  if (parts.Kind == kSqlSelect && parts.ParametersText.empty() && parts.TopCount == 0 &&
      FindTopLevelKeyword(parts.Text, u"TOP") == 0 && FindTopLevelKeyword(parts.Text, u"UNION") == 0 &&
      FindTopLevelKeyword(parts.Text, u"INTO") == 0) {
    // Local to the attempt, so a half-filled list disappears before the text form is built.
    std::vector<QueryRowValues> rows;
    if (SelectClauseRows(db, parts, rows)) return rows;
  }
  return StoredTextRows(parts.Kind, parts.Kind == kSqlSelect && parts.IsDistinct(), sqlText);
}

std::vector<std::u16string> DeriveQueryColumnNames(const std::u16string& sqlText) {
  std::vector<std::u16string> out;
  const SqlStatementParts parts = SqlParser::ClassifySqlStatement(sqlText);
  const std::u16string list = rt::Trim(parts.SelectList);
  if (list.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(u',', start);
    const std::u16string entry =
        rt::Trim(std::u16string_view(list).substr(start, comma == std::u16string::npos ? std::u16string::npos
                                                                                       : comma - start));
    if (!entry.empty()) {
      std::u16string name;
      // An alias wins, then the part after the last dot, then the whole entry. "[Orders].[Order
      // ID]" gives "[Order ID]", and "Order ID" once the brackets are removed.
      const int32_t p = SqlParser::ScanSqlText(entry, u"AS");
      if (p >= 1) name = rt::Trim(std::u16string_view(entry).substr(static_cast<size_t>(p) + 1));
      else if (entry.find(u'.') != std::u16string::npos) name = rt::Trim(entry.substr(entry.rfind(u'.') + 1));
      else name = entry;
      name.erase(std::remove_if(name.begin(), name.end(), [](char16_t c) { return c == u'[' || c == u']'; }),
                 name.end());
      name = rt::Trim(name);
      // "*" and "Orders.*" both end up as "*" and add no name, so the result can be shorter than
      // the real output. Repeated names are kept: "a.ID, b.ID" gives ID twice.
      if (!name.empty() && name != u"*") out.push_back(name);
    }
    if (comma == std::u16string::npos) break;
    // After a trailing comma this equals the length of the list; substr accepts that and yields an
    // empty entry, which is skipped.
    start = comma + 1;
  }
  return out;
}

}  // namespace sql
