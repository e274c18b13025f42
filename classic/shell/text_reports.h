// The text reports of a table that the Report Wizard shows in the
// workspace's list: the table summary (counts, column definitions, up to ten
// sample rows) and the grouped report (every record under a header per
// value of one column, with a count and a sum per group and grand totals).
#pragma once

#include <string>
#include <vector>

namespace classic {

// The lines of the summary report; empty with errorText "No database open."
// or "Cannot open report source: " + reason.
std::vector<std::u16string> BuildTableSummaryReport(const std::u16string& tableName, std::u16string& errorText);

// The lines of the grouped report, ordered by the group column; the sum
// column may be empty. Empty with errorText "No database open." or "Failed
// to run grouped report query: " + reason.
std::vector<std::u16string> BuildGroupedReport(const std::u16string& tableName, const std::u16string& groupColumn,
                                               const std::u16string& sumColumn, std::u16string& errorText);

}  // namespace classic
