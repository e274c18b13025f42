/*
 * Turns the same five answers into two statements: the TRANSFORM text, made without touching a
 * database, and a plain grouped SELECT, for which the pivot values are read first. Both quote
 * every name, but the aggregate goes in as bare SQL, so callers must pass it through
 * IsCrossTabAggregate beforehand.
 */
#include "classic/shell/crosstab.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/recordset.h"
#include "reports/report_source.h"

namespace classic {

// The whole trimmed text has to equal a known name, so "COUNT([A]) + SUM" fails although it begins
// with one.
bool IsCrossTabAggregate(std::u16string_view aggregate) {
  for (std::u16string_view known :
       {u"COUNT", u"SUM", u"AVG", u"MIN", u"MAX", u"FIRST", u"LAST", u"STDEV", u"STDEVP", u"VAR", u"VARP"})
    if (rt::TextEquals(rt::Trim(aggregate), known)) return true;
  return false;
}

std::u16string BuildCrossTabSql(std::u16string_view sourceTable, std::u16string_view rowColumn,
                                std::u16string_view pivotColumn, std::u16string_view valueColumn,
                                std::u16string_view aggregate) {
  const std::u16string agg = rt::Trim(aggregate).empty() ? u"COUNT" : rt::Trim(aggregate);
  const std::u16string row = QuoteSqlName(rowColumn);
  return u"TRANSFORM " + agg + u"(" + QuoteSqlName(valueColumn) + u") SELECT " + row + u" FROM " +
         QuoteSqlName(sourceTable) + u" GROUP BY " + row + u" PIVOT " + QuoteSqlName(pivotColumn) + u";";
}

std::u16string ExpandCrossTabSql(objects::Database& db, std::u16string_view sourceTable, std::u16string_view rowColumn,
                                 std::u16string_view pivotColumn, std::u16string_view valueColumn,
                                 std::u16string_view aggregate) {
  const std::u16string agg = rt::Trim(aggregate).empty() ? u"COUNT" : rt::Trim(aggregate);
  const std::u16string source = QuoteSqlName(sourceTable), row = QuoteSqlName(rowColumn),
                       pivot = QuoteSqlName(pivotColumn), value = QuoteSqlName(valueColumn);
  std::vector<rt::Variant> pivots;
  {
    auto rs = reports::OpenReportRows(db, u"SELECT DISTINCT " + pivot + u" FROM " + source + u" ORDER BY " + pivot);
    // Closes the recordset at the end of the block, also when reading a row raises.
    reports::RecordsetCloser closer(rs);
    for (; !rs->IsEOF(); rs->MoveNext()) pivots.push_back(rs->GetFieldValue(0));
  }
  // With the row column in front, 254 value columns make 255 fields.
  constexpr size_t kMaxValueColumns = 254;
  if (pivots.size() > kMaxValueColumns) rt::Raise(3190, u"CrossTab", u"Too many fields defined.");
  std::u16string columns;
  for (const rt::Variant& p : pivots) {
    bool isNull = false;
    const std::u16string literal = FormatSqlLiteral(p, isNull);
    // In SQL nothing equals Null, so the Null column needs a test of its own.
    const std::u16string test = isNull ? pivot + u" Is Null" : pivot + u" = " + literal;
    // A cell without rows is Null, whatever the aggregate makes of none.
    const std::u16string picked = u"IIf(" + test + u", " + value + u", Null)";
    // Count skips Nulls, so it is 0 when no row of the group has both this pivot value and a value
    // to total. That is why even a COUNT crosstab shows Null there and not 0.
    columns += u", IIf(Count(" + picked + u") = 0, Null, " + agg + u"(" + picked + u")) AS " +
               QuoteSqlName(isNull ? u"<>" : rt::ToText(p));
  }
  return u"SELECT " + row + columns + u" FROM " + source + u" GROUP BY " + row + u" ORDER BY " + row + u";";
}

}  // namespace classic
