// The crosstab statement the CrossTab wizard builds from its five answers.
#pragma once

#include <string>
#include <string_view>

namespace objects {
class Database;
}

namespace classic {

// True for the aggregate functions a crosstab can sum its values with
// (COUNT, SUM, AVG, MIN, MAX, FIRST, LAST, STDEV, STDEVP, VAR, VARP), case
// ignored.
bool IsCrossTabAggregate(std::u16string_view aggregate);

// "TRANSFORM agg([value]) SELECT [row] FROM [source] GROUP BY [row] PIVOT
// [pivot];" with every name through QuoteSqlName; a blank aggregate is
// COUNT, any other is written as typed (the caller checks it first).
std::u16string BuildCrossTabSql(std::u16string_view sourceTable, std::u16string_view rowColumn,
                                std::u16string_view pivotColumn, std::u16string_view valueColumn,
                                std::u16string_view aggregate);

// The crosstab as one SELECT the engine runs, which has no TRANSFORM of its
// own: the pivot column's distinct values are read first, and each becomes a
// column agg(IIf([pivot] = value, [value], Null)) named after it (Null
// values in a column named "<>"; a cell without rows is Null), grouped by
// the row column and sorted by it. Raises what reading the pivot values raises; at most 254 value
// columns (3190 beyond).
std::u16string ExpandCrossTabSql(objects::Database& db, std::u16string_view sourceTable, std::u16string_view rowColumn,
                                 std::u16string_view pivotColumn, std::u16string_view valueColumn,
                                 std::u16string_view aggregate);

}  // namespace classic
