/*
 * Builds two plain-text reports of a table, each as a list of lines and, on request, as a
 * structure for printing. Both builders open a recordset over the table, pass through it once and
 * let RecordLine produce the listing line and the printed cells from the same values, so the two
 * forms stay in step. The summary collects its column and row lines first, because its heading
 * quotes their counts. The grouped report writes lines as it reads and depends on the records
 * arriving sorted by the group column.
 */
#include "classic/shell/text_reports.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "reports/design_text_view.h"
#include "reports/report_source.h"
#include "sys/clock.h"

namespace classic {

namespace {

const std::u16string kRule(80, u'=');
const std::u16string kDashes(80, u'-');

// Keeps Null apart from an empty text in the listing: the first shows as <NULL>, the second as
// nothing.
std::u16string CellText(const rt::Variant& v) { return v.isNull() ? u"<NULL>" : reports::ReportValueText(v); }

// The current record's values: as one line of the listing, and as the
// printed row's cells (Null printed as an empty cell).
std::u16string RecordLine(objects::Recordset& rs, int32_t columns, std::vector<std::vector<std::u16string>>* cells) {
  std::u16string line;
  std::vector<std::u16string> row;
  // Each value is read once and rendered twice, since the listing marks Null while the printed
  // cell does not.
  for (int32_t i = 0; i < columns; ++i) {
    const rt::Variant v = rs.GetFieldValue(i);
    line += (i ? u" | " : u"") + CellText(v);
    row.push_back(reports::ReportValueText(v));
  }
  if (cells) cells->push_back(std::move(row));
  return line;
}

// Names come back in field order, the same order in which RecordLine adds its cells, so headings
// and cells line up by index.
std::vector<std::u16string> FieldNames(objects::Recordset& rs, int32_t columns) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < columns; ++i) names.push_back(rs.GetFields()->Item(rt::Variant(i))->Name);
  return names;
}

std::u16string TwoDigits(int n) { return (n < 10 ? u"0" : u"") + rt::IntToText(n); }

// Two decimals whatever the column's own format, so 5.5 shows as 5.50.
std::u16string Money(double v) { return rt::FormatValue(rt::Variant(v), u"0.00"); }

}  // namespace

// Reads the table in two steps, columns and then records, and puts the lines together afterwards.
// An early return leaves the list empty, which together with errorText is how the caller
// recognises a failure.
std::vector<std::u16string> BuildTableSummaryReport(ShellState& s, const std::u16string& tableName,
                                                    std::u16string& errorText,
                                                    reports::PrintedReport* printed) {
  std::vector<std::u16string> lines;
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return lines;
  const std::u16string sql = u"SELECT * FROM " + QuoteSqlName(tableName);
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = reports::OpenReportRows(*db, sql);
  } catch (const rt::Error& e) {
    errorText = u"Cannot open report source: " + e.description;
    return lines;
  }
  int32_t columns = 0, records = 0;
  std::vector<std::u16string> columnLines, sampleLines, names;
  reports::PrintedSection rows;
  {
    reports::RecordsetCloser closer(rs);
    // Nothing reads this state later; the report is put together from what the two steps have
    // collected.
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      auto fields = rs->GetFields();
      // Has to be set before the second step, which passes it to RecordLine as the number of
      // fields to read.
      columns = fields->Count();
      for (int32_t i = 0; i < columns; ++i) {
        auto f = fields->Item(rt::Variant(i));
        columnLines.push_back(u"    * " + f->Name + u" [" + reports::FieldTypeDisplayName(f->Type) + u"] (Size: " +
                              rt::IntToText(f->Size) + u")");
      }
      names = FieldNames(*rs, columns);
    });
    rt::Step(ignored, [&] {
      for (; !rs->IsEOF(); rs->MoveNext()) {
        // Raised before the line is built, so the listing numbers its records from #1.
        ++records;
        sampleLines.push_back(u"  #" + rt::IntToText(records) + u": " + RecordLine(*rs, columns, &rows.rows));
      }
    });
  }
  const sys::LocalTime now = sys::LocalNow();
  // These nine lines are fixed, so the column lines start at index 9. With two columns, the dash
  // line and the sample heading follow at 11 and 12, and record #1 stands at index 13.
  lines = {kRule,
           u"  QUORINDALE STUDIO - TABLE SUMMARY REPORT",
           u"  Report Source : [" + tableName + u"]",
           u"  Generated At  : " + rt::IntToText(now.year) + u"-" + TwoDigits(now.month) + u"-" + TwoDigits(now.day) +
               u" " + TwoDigits(now.hour) + u":" + TwoDigits(now.minute) + u":" + TwoDigits(now.second),
           kRule,
           u"  Total Records Found : " + rt::IntToText(records),
           u"  Total Columns Count : " + rt::IntToText(columns),
           kDashes,
           u"  COLUMN DEFINITIONS & METRICS:"};
  lines.insert(lines.end(), columnLines.begin(), columnLines.end());
  lines.push_back(kDashes);
  lines.push_back(u"  SAMPLE DATA ROWS:");
  lines.insert(lines.end(), sampleLines.begin(), sampleLines.end());
  lines.insert(lines.end(), {kRule, u"  SUMMARY TOTALS & AGGREGATIONS:",
                             u"  Record Count: " + rt::IntToText(records), kRule});
  // The printed form takes over the cells by move; this is their last use, as the listing has its
  // own text in sampleLines.
  if (printed) {
    *printed = {u"Table Summary Report: [" + tableName + u"]", reports::ReportSourceName(db->Name),
                {u"Total Records Found: " + rt::IntToText(records), u"Total Columns Count: " + rt::IntToText(columns),
                 u"Column definitions:"},
                names, {std::move(rows)}, {u"Record Count: " + rt::IntToText(records)}};
    // Appended after the "Column definitions:" entry, without the indent that the listing uses.
    for (const std::u16string& line : columnLines) printed->intro.push_back(rt::Trim(line));
  }
  return lines;
}

// Works by detecting a change of group: while the group value stays the same the counters grow,
// and when it changes the old group is closed and a new one opened. This needs only one pass, but
// equal values have to be adjacent, which the ORDER BY provides.
std::vector<std::u16string> BuildGroupedReport(ShellState& s, const std::u16string& tableName,
                                               const std::u16string& groupColumn,
                                               const std::u16string& sumColumn, std::u16string& errorText,
                                               reports::PrintedReport* printed) {
  std::vector<std::u16string> lines;
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return lines;
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = reports::OpenReportRows(*db, u"SELECT * FROM " + QuoteSqlName(tableName) + u" ORDER BY " +
                                          QuoteSqlName(groupColumn) + u";");
  } catch (const rt::Error& e) {
    errorText = u"Failed to run grouped report query: " + e.description;
    return lines;
  }
  reports::RecordsetCloser closer(rs);
  // -1 stands for a column not found. That is an error for the group column, but for the sum
  // column it only means that nothing is added up.
  int32_t columns = 0, groupAt = -1, sumAt = -1;
  std::vector<std::u16string> names;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto fields = rs->GetFields();
    columns = fields->Count();
    names = FieldNames(*rs, columns);
    for (int32_t i = 0; i < columns; ++i) {
      const std::u16string name = fields->Item(rt::Variant(i))->Name;
      // The test for a negative index keeps the first match if several names compare equal.
      if (groupAt < 0 && rt::TextEquals(name, rt::Trim(groupColumn))) groupAt = i;
      if (sumAt < 0 && !rt::Trim(sumColumn).empty() && rt::TextEquals(name, rt::Trim(sumColumn))) sumAt = i;
    }
  });
  // Checked before the heading is filled in, so the caller still gets an empty list with the
  // error.
  if (groupAt < 0) {
    errorText = u"Failed to run grouped report query: the table has no column [" + groupColumn + u"].";
    return lines;
  }
  lines = {kRule, u"  QUORINDALE STUDIO - GROUPED SUMMARY REPORT", u"  Source Table : [" + tableName + u"]",
           u"  Group By     : [" + groupColumn + u"]  |  Summary Metric: [" + sumColumn + u"]", kRule};
  // Four blanks and 76 dashes, 80 characters in all, so it ends level with kRule.
  const std::u16string groupRule = u"    " + std::u16string(76, u'-');
  std::u16string previous;
  // Needed besides previous, which starts out empty: a first group whose value is an empty text
  // would otherwise compare equal and get no header.
  bool first = true;
  int32_t groupCount = 0, total = 0;
  double groupSum = 0, grandSum = 0;
  std::vector<reports::PrintedSection> sections;
  // Reads the running group values by reference, so it has to be called before previous,
  // groupCount and groupSum are changed for the next group.
  auto subtotal = [&] {
    return u"    GROUP SUBTOTAL [" + previous + u"]: Count = " + rt::IntToText(groupCount) + u" | Sum(" + sumColumn +
           u") = " + Money(groupSum);
  };
  rt::Step(ignored, [&] {
    for (; !rs->IsEOF(); rs->MoveNext()) {
      const std::u16string group = CellText(rs->GetFieldValue(groupAt));
      if (first || !rt::TextEquals(group, previous)) {
        if (!first) {
          lines.insert(lines.end(), {groupRule, subtotal(), u""});
          sections.back().footer.push_back(rt::Trim(subtotal()));
        }
        lines.push_back(u"  >> GROUP HEADER: [" + groupColumn + u"] = " + group);
        // Added before the record's line is built, because RecordLine stores the cells in the last
        // section.
        sections.push_back({u"[" + groupColumn + u"] = " + group, {}, {}});
        lines.push_back(groupRule);
        // Keeps the spelling of the group's first record, which the subtotal then shows for the
        // whole group.
        previous = group;
        groupCount = 0;
        groupSum = 0;
        first = false;
      }
      ++groupCount;
      ++total;
      if (sumAt >= 0) {
        const rt::Variant v = rs->GetFieldValue(sumAt);
        // Null and non-numeric values add nothing to the sums, yet their record has already been
        // counted: a group of one Null amount gives Count = 1 and a sum of 0.00.
        if (!rt::IsNullOrEmpty(v) && rt::IsNumeric(v)) {
          const double amount = rt::ToDouble(v);
          groupSum += amount;
          grandSum += amount;
        }
      }
      lines.push_back(u"    " + RecordLine(*rs, columns, &sections.back().rows));
    }
  });
  // The loop closes a group only when another one begins, so the last is closed here, without the
  // blank line that separates groups. With no records there is no group to close.
  if (!first) {
    lines.insert(lines.end(), {groupRule, subtotal()});
    sections.back().footer.push_back(rt::Trim(subtotal()));
  }
  // Built once, so that the listing and the printed report carry the same totals.
  const std::u16string grand = u"GRAND TOTALS: Total Records = " + rt::IntToText(total) + u" | Grand Sum(" +
                               sumColumn + u") = " + Money(grandSum);
  lines.insert(lines.end(), {kRule, u"  " + grand, kRule});
  if (printed)
    *printed = {u"Grouped Summary Report: [" + tableName + u"] (Grouped by " + groupColumn + u")",
                reports::ReportSourceName(db->Name),
                {u"Group By: [" + groupColumn + u"]  |  Summary Metric: [" + sumColumn + u"]"},
                names, std::move(sections), {grand}};
  return lines;
}

}  // namespace classic
