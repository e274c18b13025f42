// The SQL builder of the query designer: the grid columns give the select
// list, WHERE and ORDER BY; the tables and join lines give FROM.
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/text.h"
#include "classic/querydesign/query_design.h"
#include "classic/runtime/sql_names.h"

namespace classic {

namespace {

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && rt::UpperCase(text.substr(0, prefix.size())) == prefix;
}

std::u16string QuotedText(const std::u16string& c) {
  bool isNull = false;
  return FormatSqlLiteral(rt::Variant(c), isNull);
}

// A cell that already is one whole SQL literal: quoted text, a date between
// hashes, True, False or Null.
bool IsWholeLiteral(const std::u16string& c) {
  if (c.size() >= 2 && (c.front() == u'\'' || c.front() == u'"') && c.back() == c.front()) return true;
  if (c.size() >= 2 && c.front() == u'#' && c.back() == u'#') return true;
  const std::u16string u = rt::UpperCase(c);
  return u == u"TRUE" || u == u"FALSE" || u == u"NULL";
}

std::u16string Join(const std::vector<std::u16string>& items, std::u16string_view separator) {
  std::u16string out;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k) out += separator;
    out += items[k];
  }
  return out;
}

std::u16string Qualified(const std::u16string& table, const std::u16string& field) {
  return QuoteSqlName(table) + u"." + QuoteSqlName(field);
}

// A table of the design in FROM: its design name, or the object it stands for
// with the design name as alias.
std::u16string FromItem(const DesignTable& t) {
  if (t.Name.empty()) return QuoteSqlName(t.Alias);
  return QuoteSqlName(t.Name) + u" AS " + QuoteSqlName(t.Alias);
}

// The alias of a Field cell written as "alias: expression", split off;
// empty when the cell has none.
std::u16string SplitFieldAlias(std::u16string& field) {
  const size_t colon = field.find(u':');
  if (colon == std::u16string::npos || colon == 0) return {};
  const std::u16string alias = rt::Trim(std::u16string_view(field).substr(0, colon));
  if (alias.empty() || alias.find_first_of(u"([]'\"#") != std::u16string::npos) return {};
  field = rt::Trim(std::u16string_view(field).substr(colon + 1));
  return alias;
}

// A Field cell that is an expression rather than a field name: it holds a
// parenthesis, a bracket or an operator no field name carries, so the texts
// the parser writes for select expressions (Price + 1) are not bracketed.
bool IsFieldExpression(const std::u16string& field) {
  return field.find_first_of(u"([+*/&=<>^\\") != std::u16string::npos || field.find(u" - ") != std::u16string::npos;
}

std::u16string BuildFromText(const QueryDesignModel& model) {
  const auto& tables = model.QueryDesignTables;
  const auto& joins = model.QueryDesignJoins;
  if (tables.empty()) return {};
  if (tables.size() == 1) return FromItem(tables[0]);
  std::u16string from;
  if (joins.empty()) {
    for (const DesignTable& t : tables) from += (from.empty() ? u"" : u", ") + FromItem(t);
    return from;
  }
  auto itemOf = [&](const std::u16string& name) {
    for (const DesignTable& t : tables)
      if (rt::UpperCase(t.Alias) == rt::UpperCase(name)) return FromItem(t);
    return QuoteSqlName(name);
  };
  const std::u16string anchor = joins[0].LeftTable;
  from = itemOf(anchor);
  std::u16string placed = u"|" + rt::UpperCase(anchor) + u"|";
  auto isPlaced = [&](const std::u16string& name) {
    return placed.find(u"|" + rt::UpperCase(name) + u"|") != std::u16string::npos;
  };
  auto place = [&](const std::u16string& name) { placed += rt::UpperCase(name) + u"|"; };
  std::vector<bool> used(joins.size(), false);
  for (size_t pass = 0; pass < joins.size(); ++pass) {
    for (size_t k = 0; k < joins.size(); ++k) {
      if (used[k]) continue;
      const DesignJoin& j = joins[k];
      const std::u16string type = rt::UpperCase(rt::Trim(j.JoinType));
      const bool left = isPlaced(j.LeftTable), right = isPlaced(j.RightTable);
      if (left && !right) {
        const std::u16string keyword = type == u"LEFT" ? u"LEFT JOIN" : type == u"RIGHT" ? u"RIGHT JOIN" : u"INNER JOIN";
        from += u" " + keyword + u" " + itemOf(j.RightTable) + u" ON " + Qualified(j.LeftTable, j.LeftField) +
                u" = " + Qualified(j.RightTable, j.RightField);
        place(j.RightTable);
        used[k] = true;
      } else if (right && !left) {
        // Written from the placed side, so the type is mirrored.
        const std::u16string keyword = type == u"LEFT" ? u"RIGHT JOIN" : type == u"RIGHT" ? u"LEFT JOIN" : u"INNER JOIN";
        from += u" " + keyword + u" " + itemOf(j.LeftTable) + u" ON " + Qualified(j.RightTable, j.RightField) +
                u" = " + Qualified(j.LeftTable, j.LeftField);
        place(j.LeftTable);
        used[k] = true;
      }
    }
  }
  for (const DesignTable& t : tables) {
    if (isPlaced(t.Alias)) continue;
    from += u", " + FromItem(t);
    place(t.Alias);
  }
  return from;
}

}  // namespace

std::u16string BuildCriteriaText(std::u16string_view expression, std::u16string_view cell) {
  const std::u16string c = rt::Trim(cell);
  if (c.empty()) return {};
  const std::u16string e(expression);
  for (std::u16string_view op : {u">", u"<", u"="})
    if (StartsWithNoCase(c, op)) return e + u" " + c;
  for (std::u16string_view word : {u"LIKE ", u"BETWEEN ", u"IN ", u"IS NULL", u"IS NOT NULL", u"NOT "})
    if (StartsWithNoCase(c, word)) return e + u" " + c;
  // A literal as the parser stores it is used as it is, so a design read from
  // SQL keeps its meaning.
  if (IsWholeLiteral(c)) return e + u" = " + c;
  if (c.find_first_of(u"*?") != std::u16string::npos) return e + u" LIKE " + QuotedText(c);
  if (rt::TryParseNumberText(c)) return e + u" = " + c;
  return e + u" = " + QuotedText(c);
}

std::u16string BuildSqlFromDesign(const QueryDesignModel& model) {
  // The Criteria row is one alternative of WHERE and the Or row the other,
  // each the AND of its cells, as the parser reads the two alternatives.
  std::vector<std::u16string> select, criteria, alternative, order;
  for (const DesignColumn& col : model.QueryDesignColumns) {
    std::u16string field = rt::Trim(col.Field);
    const std::u16string table = rt::Trim(col.Table);
    if (field.empty()) continue;
    const std::u16string alias = SplitFieldAlias(field);
    std::u16string e;
    if (field == u"*" || (!table.empty() && field == table + u".*"))
      e = table.empty() ? u"*" : QuoteSqlName(table) + u".*";
    else if (IsFieldExpression(field))
      e = field;
    else
      e = table.empty() ? QuoteSqlName(field) : Qualified(table, field);
    const std::u16string show = rt::Trim(col.Show);
    if (show == u"1" || show.empty()) select.push_back(alias.empty() ? e : e + u" AS " + QuoteSqlName(alias));
    const std::u16string sort = rt::UpperCase(rt::Trim(col.Sort));
    if (!sort.empty()) order.push_back(e + (sort == u"DESCENDING" || sort == u"DESC" ? u" DESC" : u" ASC"));
    const std::u16string c1 = BuildCriteriaText(e, col.Criteria), c2 = BuildCriteriaText(e, col.Or);
    if (!c1.empty()) criteria.push_back(c1);
    if (!c2.empty()) alternative.push_back(c2);
  }
  std::u16string where = Join(criteria, u" AND ");
  if (!alternative.empty()) {
    const std::u16string second = Join(alternative, u" AND ");
    where = where.empty() ? second : u"(" + where + u") OR (" + second + u")";
  }
  std::u16string sql = select.empty() ? u"SELECT *" : u"SELECT " + Join(select, u", ");
  const std::u16string from = BuildFromText(model);
  if (!from.empty()) sql += u" FROM " + from;
  if (!where.empty()) sql += u" WHERE " + where;
  if (!order.empty()) sql += u" ORDER BY " + Join(order, u", ");
  return sql + u";";
}

}  // namespace classic
