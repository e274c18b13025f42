// The text reports of a table that the Report Wizard shows in the
// workspace's list: the table summary (counts, column definitions, every
// row) and the grouped report (every record under a header per value of one
// column, with a count and a sum per group and grand totals). Values show in
// their display format (Currency with its two decimals), Null as "<NULL>".
// Each builder also gives the same report as Print/PDF prints it.
#pragma once

#include <string>
#include <vector>

#include "reports/printed_report.h"

namespace classic {

struct ShellState;

// The lines of the summary report; empty with errorText "No database open."
// or "Cannot open report source: " + reason. printed, when given, receives
// the report to print.
std::vector<std::u16string> BuildTableSummaryReport(ShellState& shell, const std::u16string& tableName,
                                                    std::u16string& errorText,
                                                    reports::PrintedReport* printed = nullptr);

// The lines of the grouped report, ordered by the group column; the sum
// column may be empty. Empty with errorText "No database open." or "Failed
// to run grouped report query: " + reason.
std::vector<std::u16string> BuildGroupedReport(ShellState& shell, const std::u16string& tableName,
                                               const std::u16string& groupColumn,
                                               const std::u16string& sumColumn, std::u16string& errorText,
                                               reports::PrintedReport* printed = nullptr);

}  // namespace classic
