// The banded text report: the rows of one table of the classic window's open
// database as a one-page text report in bands (report header, page header,
// per group of rows a group header, detail lines and a footer with the
// group's subtotal and count, page footer, report footer with the record
// count and the grand total). Each detail line carries the running sum of
// the metric field within its group and over the whole report, and the
// engine hands both running sums back per row.
#pragma once

#include <string>
#include <vector>

namespace vba {
class Session;
}

namespace reports {

// Reads "SELECT * FROM [tableName] ORDER BY [groupField];". Groups are runs
// of rows whose group values, as text ("<NULL>" for Null), are equal ignoring
// case, width and kana. The metric of a row is the metricField's value when
// it is numeric (a number or a text that reads as one), else 0; a blank
// metricField counts every metric as 0.
//
// On success errorText is empty, grandTotal is the sum of the metric, the two
// arrays hold one entry per row (one entry holding 0 without rows) and the
// lines the whole report. On failure errorText is "No database open.",
// "Failed to run banded report query: " + the description, or "Banded report
// field not found: " + the name of a group or metric field the table lacks;
// grandTotal is 0, both arrays hold one 0 and no line is returned.
std::vector<std::u16string> BandedReportEngine(vba::Session& session, const std::u16string& tableName,
                                               const std::u16string& groupField, const std::u16string& metricField,
                                               std::vector<double>& runningGroupSums,
                                               std::vector<double>& runningTotals, double& grandTotal,
                                               std::u16string& errorText);

}  // namespace reports
