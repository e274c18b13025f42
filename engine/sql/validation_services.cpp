/*
 * Tests one column's validation rule against a row by turning the rule text into a full condition
 * and handing it to the WHERE evaluator. A rule that starts without a left operand has the
 * column's bracketed name put in wherever one is left out; any other rule goes through as written.
 * The row is then shown to the evaluator as a one-row set under the table's column names, so a
 * rule can also read its neighbours.
 */
#include "engine/sql/validation_services.h"

#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/record_validation.h"
#include "engine/sql/database_services.h"
#include "engine/sql/row_context.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/where_eval.h"

namespace sql {

namespace {

// Both arguments must be upper case. The character after the word decides, so "IN(1, 5)" counts as
// IN while a name such as INVOICE does not.
bool StartsWithWord(const std::u16string& upper, std::u16string_view word) {
  if (upper.size() < word.size() || upper.compare(0, word.size(), word) != 0) return false;
  if (upper.size() == word.size()) return true;
  const char16_t next = upper[word.size()];
  return next == u' ' || next == u'(' || next == u'\t' || next == u'\u3000';
}

// True when the rule leaves out its left operand: the column itself.
bool AppliesToColumn(const std::u16string& rule) {
  const std::u16string upper = rt::UpperCase(rt::Trim(rule));
  if (upper.empty()) return false;
  const char16_t c = upper[0];
  if (c == u'=' || c == u'<' || c == u'>') return true;
  for (std::u16string_view w : {u"BETWEEN", u"LIKE", u"IN", u"IS"})
    if (StartsWithWord(upper, w)) return true;
  if (StartsWithWord(upper, u"NOT")) {
    // Dropping the three letters of NOT lets "NOT BETWEEN 1 AND 9" be judged by its BETWEEN.
    const std::u16string rest = rt::Trim(std::u16string_view(upper).substr(3));
    for (std::u16string_view w : {u"BETWEEN", u"LIKE", u"IN"})
      if (StartsWithWord(rest, w)) return true;
  }
  return false;
}

// The rule as a condition on the column: the rule, and each operand of its
// top-level OR and AND, that leaves out its left operand takes the column
// there, so that ">=0 And <100" reads "[Qty] >=0 AND [Qty] <100".
std::u16string OnColumn(std::u16string_view rule, const std::u16string& column) {
  // OR is cut before AND because it binds more loosely. The positions count from 1, so p - 1 is
  // the length of the left part, and p + 1 or p + 2 skips the two or three letters of the keyword.
  const std::u16string s = rt::Trim(rule);
  if (const int32_t p = FindTopLevelKeyword(s, u"OR"))
    return OnColumn(std::u16string_view(s).substr(0, static_cast<size_t>(p - 1)), column) + u" OR " +
           OnColumn(std::u16string_view(s).substr(static_cast<size_t>(p + 1)), column);
  if (const int32_t p = FindTopLevelAnd(s))
    return OnColumn(std::u16string_view(s).substr(0, static_cast<size_t>(p - 1)), column) + u" AND " +
           OnColumn(std::u16string_view(s).substr(static_cast<size_t>(p + 2)), column);
  return AppliesToColumn(s) ? u"[" + column + u"] " + s : s;
}

}  // namespace

bool EvaluateValidationRule(objects::Database* db, const storage::TableDescriptor& table,
                            const std::vector<rt::Variant>& row, int32_t column, const std::u16string& rule) {
  if (column < 0 || static_cast<size_t>(column) >= table.Columns.size()) return true;
  const std::u16string trimmed = rt::Trim(rule);
  if (trimmed.empty()) return true;
  const rt::Variant value = static_cast<size_t>(column) < row.size() ? row[static_cast<size_t>(column)] : rt::Variant();
  // With Null, ">0" passes here, but "Is Not Null" contains NULL and goes on to be evaluated.
  if (objects::IsMissingValue(value) && rt::UpperCase(trimmed).find(u"NULL") == std::u16string::npos) return true;

  std::vector<std::u16string> names;
  for (const auto& c : table.Columns) names.push_back(c.Name);
  RowSet rows{Row(row.begin(), row.end())};
  // A row shorter than the column list is padded, so each name has a value behind it.
  rows[0].resize(names.size());
  RowSetCursor cursor(names, rows);
  const std::u16string condition =
      AppliesToColumn(trimmed) ? OnColumn(trimmed, table.Columns[static_cast<size_t>(column)].Name) : trimmed;
  // The rule's tree serves every row to come.
  const ExprContext ctx = db ? KeptTextsContext(*db) : ExprContext{};
  return EvaluateCondition(condition, &cursor, ctx);
}

}  // namespace sql
