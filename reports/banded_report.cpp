/*
 * Builds the report in one pass over rows sorted by the group field. A group is closed when a row
 * with another group value arrives, or after the last row, so the group's sum and count belong to
 * the one group still open. The outputs get their failure values first and their results at the
 * end. A missing database, a failed query or an unknown field ends the run with a message, while
 * an error on a single value is replaced by a default and the report goes on.
 */
#include "reports/banded_report.h"

#include <memory>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "reports/report_source.h"
#include "vba/session.h"

namespace reports {

namespace {

const std::u16string kDoubleRule(80, u'=');
const std::u16string kRule(80, u'-');
const std::u16string kGroupRule = u"  " + std::u16string(78, u'-');

std::u16string Amount(double v) { return rt::FormatValue(rt::Variant(v), u"0.00"); }
std::u16string Count(int32_t n) { return rt::U(std::to_string(n)); }
// The text serves both as the printed value and as the group key, so Null needs a text of its own
// to form a group.
std::u16string ValueText(const rt::Variant& v) { return v.isNull() ? std::u16string(u"<NULL>") : rt::ToText(v); }

// The position of the field of that name (case ignored), or -1.
int32_t FieldPosition(objects::Recordset& rs, const std::u16string& name) {
  const auto fields = rs.GetFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
    if (rt::TextEquals(fields->Item(rt::Variant(i))->Name, name)) return i;
  return -1;
}

std::u16string GroupFooter(const std::u16string& group, double sum, int32_t count) {
  return u"  [GroupFooter] [" + group + u"] Subtotal = " + Amount(sum) + u" (Count=" + Count(count) + u")";
}

}  // namespace

std::vector<std::u16string> BandedReportEngine(vba::Session& session, const std::u16string& tableName,
                                               const std::u16string& groupField, const std::u16string& metricField,
                                               std::vector<double>& runningGroupSums,
                                               std::vector<double>& runningTotals, double& grandTotal,
                                               std::u16string& errorText) {
  errorText.clear();
  grandTotal = 0;
  runningGroupSums.assign(1, 0.0);
  runningTotals.assign(1, 0.0);
  // Relies on the resets above: it sets only the message and returns no lines.
  const auto fail = [&](std::u16string message) {
    errorText = std::move(message);
    return std::vector<std::u16string>{};
  };

  const auto db = SessionDatabase(session, errorText);
  if (!db) return {};
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = OpenReportRows(*db, u"SELECT * FROM " + BracketedName(tableName) + u" ORDER BY " +
                                 BracketedName(groupField) + u";");
  } catch (const rt::Error& e) {
    return fail(u"Failed to run banded report query: " + e.description);
  }
  RecordsetCloser closer(rs);

  // Both fields are looked up before any row is read, so that a misspelt
  // name gives a message instead of a report full of zeros.
  rt::ErrState ignored;
  const int32_t groupAt = rt::StepOr(ignored, -1, [&] { return FieldPosition(*rs, groupField); });
  if (groupAt < 0) return fail(u"Banded report field not found: " + groupField);
  // metricAt is -1 both for a blank metric and for a name not found; this flag tells the permitted
  // case from the error.
  const bool hasMetric = !rt::Trim(metricField).empty();
  const int32_t metricAt = hasMetric ? rt::StepOr(ignored, -1, [&] { return FieldPosition(*rs, metricField); }) : -1;
  if (hasMetric && metricAt < 0) return fail(u"Banded report field not found: " + metricField);
  const int32_t fieldCount = rt::StepOr(ignored, int32_t{0}, [&] { return rs->GetFields()->Count(); });

  std::vector<std::u16string> lines = {
      kDoubleRule,
      u"[ReportHeader] QUORINDALE STUDIO - BANDED REPORT WITH RUNNING SUMS",
      u"[ReportHeader] Source Table: [" + tableName + u"] | Group: [" + groupField + u"] | Metric: [" + metricField +
          u"]",
      kDoubleRule,
      u"[PageHeader] Page 1",
      kRule,
  };

  // Tells "no group open yet" from an open group whose text is empty.
  bool first = true;
  std::u16string group;
  double groupSum = 0, overallSum = 0;
  int32_t groupCount = 0, totalCount = 0;
  std::vector<double> groupSums, totals;
  // An error while testing for the end counts as the end, so it cannot keep the loop running.
  while (!rt::StepOr(ignored, true, [&] { return rs->IsEOF(); })) {
    const std::u16string rowGroup =
        rt::StepOr(ignored, std::u16string(), [&] { return ValueText(rs->GetFieldValue(groupAt)); });
    // group changes only here, so it keeps the spelling of the first row met: "Sales", "sales",
    // "Sales" make one group headed "Sales".
    if (first || !rt::TextEquals(rowGroup, group)) {
      if (!first) {
        // The footer must be written before the group's name, sum and count are overwritten below.
        lines.push_back(GroupFooter(group, groupSum, groupCount));
        lines.emplace_back();
      }
      group = rowGroup;
      groupSum = 0;
      groupCount = 0;
      first = false;
      lines.push_back(u"  [GroupHeader] Group: [" + groupField + u"] = " + group);
      lines.push_back(kGroupRule);
    }

    // Null, unreadable and non-numeric values count as 0: the text "12.5" adds 12.5, "twelve" adds
    // nothing.
    const double metric = metricAt < 0 ? 0.0 : rt::StepOr(ignored, 0.0, [&] {
      const rt::Variant v = rs->GetFieldValue(metricAt);
      return !v.isNull() && rt::IsNumeric(v) ? rt::ToDouble(v) : 0.0;
    });
    groupSum += metric;
    overallSum += metric;
    ++groupCount;
    ++totalCount;
    // Rows with the metrics 10.25 in one group and 0 in the next give group sums 10.25, 0 and
    // totals 10.25, 10.25.
    groupSums.push_back(groupSum);
    totals.push_back(overallSum);

    std::u16string detail = u"    [Detail] ";
    // The separator depends on the position alone, so a value that cannot be read leaves an empty
    // place and the columns after it stay in order.
    for (int32_t i = 0; i < fieldCount; ++i) {
      if (i > 0) detail += u" | ";
      detail += rt::StepOr(ignored, std::u16string(), [&] { return ValueText(rs->GetFieldValue(i)); });
    }
    detail += u" | RunningGrpSum=" + Amount(groupSum) + u" | RunningAllSum=" + Amount(overallSum);
    lines.push_back(std::move(detail));
    if (!rt::Step(ignored, [&] { rs->MoveNext(); })) break;  // a row that cannot be left ends the report
  }
  // The loop closes a group only when another begins, so the last one is closed here; without rows
  // there is none to close.
  if (!first) lines.push_back(GroupFooter(group, groupSum, groupCount));

  lines.push_back(kRule);
  lines.push_back(u"[PageFooter] End of Page 1");
  lines.push_back(kDoubleRule);
  lines.push_back(u"[ReportFooter] Total Records = " + Count(totalCount) + u" | Grand Total = " + Amount(overallSum));
  lines.push_back(kDoubleRule);

  // Without rows the single 0 set at the start stays in both arrays.
  if (!groupSums.empty()) {
    runningGroupSums = std::move(groupSums);
    runningTotals = std::move(totals);
  }
  grandTotal = overallSum;
  return lines;
}

}  // namespace reports
