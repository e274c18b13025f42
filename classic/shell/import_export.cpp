// The External Data Wizard: a CSV file into a new or existing table, or the
// whole database as a portable SQL script.
#include <QPushButton>

#include "automation/conv.h"
#include "automation/text.h"
#include "classic/shell/csv_import.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/sql_dump.h"
#include "classic/shell/tools_binding.h"
#include "ui/dialog_service.h"

namespace classic {

namespace {

constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkInformation = 0x40;
// The skipped rows a message lists before it only counts the rest.
constexpr size_t kSkippedRowsListed = 10;

// Cancel and a blank answer both come back as nullopt, so callers need just one test to stop.
// Other answers are returned trimmed: " t.csv " becomes "t.csv".
std::optional<std::u16string> Ask(MainForm& form, std::u16string_view prompt, std::u16string_view title,
                                  std::u16string_view proposal) {
  std::optional<std::u16string> answer = form.Services().dialogs->ShowInputBox(prompt, title, proposal);
  if (!answer) return std::nullopt;
  std::u16string trimmed = rt::Trim(*answer);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Starts with a blank line so that it can be appended straight to a message, and is empty when
// nothing was skipped.
std::u16string SkippedRowsText(const std::vector<CsvSkippedRow>& skipped) {
  if (skipped.empty()) return {};
  std::u16string text = u"\r\n\r\nSkipped " + rt::IntToText(static_cast<int64_t>(skipped.size())) + u" row(s):";
  // With 12 skipped rows the heading says 12, ten are listed and the tail reads "... and 2 more.";
  // with exactly 10 there is no tail.
  for (size_t i = 0; i < skipped.size() && i < kSkippedRowsListed; ++i)
    text += u"\r\nLine " + rt::IntToText(skipped[i].line) + u": " + skipped[i].reason;
  if (skipped.size() > kSkippedRowsListed)
    text += u"\r\n... and " + rt::IntToText(static_cast<int64_t>(skipped.size() - kSkippedRowsListed)) + u" more.";
  return text;
}

// Both questions come before the import starts, so giving up at either one leaves the database as
// it was.
void ImportCsvStep(MainForm& form) {
  const auto path = Ask(form, u"Enter source CSV file path to import:", u"Import CSV (1/2)", u"import_data.csv");
  if (!path) return;
  const auto table = Ask(form, u"Enter destination table name:", u"Import CSV (2/2)", u"ImportedTable");
  if (!table) return;
  int32_t count = 0;
  std::u16string error;
  std::vector<CsvSkippedRow> skipped;
  // On failure the error is the whole message: the object list is not refilled, and rows collected
  // in skipped are not shown.
  if (!ImportCsvFile(form.shell, *path, *table, true, count, error, &skipped)) {
    form.Message(u"CSV Import error: " + error, kOkCritical, u"Import Error");
    return;
  }
  // The import may have created the table, so the list is refilled before the message appears.
  form.FillObjectList();
  form.Message(u"Imported " + rt::IntToText(count) + u" row(s) into table [" + *table + u"]!" + SkippedRowsText(skipped),
               kOkInformation, u"CSV Import Complete");
  // The status bar gets counts only, without the reasons: 8 imported and 2 skipped into T reads
  // "CSV Import complete: 8 row(s) imported into [T]. 2 row(s) skipped."
  std::u16string status = u"CSV Import complete: " + rt::IntToText(count) + u" row(s) imported into [" + *table + u"].";
  if (!skipped.empty()) status += u" " + rt::IntToText(static_cast<int64_t>(skipped.size())) + u" row(s) skipped.";
  form.SetStatus(status);
}

void ExportSqlStep(MainForm& form) {
  const auto path = Ask(form, u"Enter output file path for portable SQL script dump:", u"Export SQL Script",
                        u"database_dump.sql");
  if (!path) return;
  int32_t tables = 0, rows = 0;
  std::u16string error;
  std::vector<std::u16string> skipped;
  if (!ExportSqlDumpScript(form.shell, *path, tables, rows, error, &skipped)) {
    form.Message(u"SQL Export error: " + error, kOkCritical, u"Export Error");
    return;
  }
  // Stays empty when nothing was left out, so the message then ends with the path. Otherwise each
  // entry goes on a line of its own, with no limit on how many are listed.
  std::u16string left;
  if (!skipped.empty()) {
    left = u"\r\n\r\nLeft out of the script:";
    for (const std::u16string& s : skipped) left += u"\r\n" + s;
  }
  form.Message(u"Exported " + rt::IntToText(tables) + u" table(s) and " + rt::IntToText(rows) +
                   u" row(s) to SQL script:\r\n" + *path + left,
               kOkInformation, u"SQL Dump Complete");
  form.SetStatus(u"Database exported to SQL script: " + *path);
}

}  // namespace

// Checks for an open database before asking anything, since both steps work on it, then hands over
// to one step, which does its own prompting and reporting.
void ShowExternalDataWizard(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  const auto choice = Ask(form,
                          u"External Data Wizard:\r\n1 = Import CSV File into New/Existing Table\r\n"
                          u"2 = Export Database to Portable SQL Script (.sql)",
                          u"External Data Import / Export", u"1");
  if (!choice) return;
  // The choice is compared as trimmed text, so " 2 " exports, while "3" or "1." matches neither
  // and the wizard ends without a message. Accepting the proposed "1" imports.
  if (*choice == u"1") ImportCsvStep(form);
  else if (*choice == u"2") ExportSqlStep(form);
}

}  // namespace classic
