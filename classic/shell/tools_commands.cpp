// The FILE tab's maintenance commands over their workers: Export .accdb,
// Compact & Repair and Diagnostics; the EXTERNAL tab's linked table manager
// and the table exports to CSV and JSON; the QUERY tab's CrossTab wizard;
// the Report Wizard's text reports.
#include <QListWidget>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "classic/datasheet/sql_text.h"
#include "classic/shell/crosstab.h"
#include "classic/shell/ddl_export.h"
#include "classic/shell/health_report.h"
#include "classic/shell/linked_tables.h"
#include "classic/shell/main_form.h"
#include "classic/shell/maintenance.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/text_reports.h"
#include "classic/shell/tools_binding.h"
#include "shell_core/self_healing.h"
#include "ui/dialog_service.h"

namespace classic {

namespace {
// The low bits of a message's flags choose the buttons and the higher ones the icon. These three
// leave the button part zero, which gives a lone OK.
constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkExclamation = 0x30;
constexpr int32_t kOkInformation = 0x40;

// A maintenance command that could not open the database again leaves the
// window as Close DB does, not half closed.
void NoDatabaseLeft(MainForm& form) {
  // Only the list and the welcome text change here; the callers write the status line afterwards.
  form.List(u"ObjectList")->clear();
  form.SetCaption(u"WelcomeLabel", u"No database open. Click 'Open DB...' or 'New DB [+]' to begin.");
}
}  // namespace

// The target is asked for and pending work settled before anything is closed, so leaving at either
// step ends the command with the database still open. The object list is put right before the
// outcome is told, whichever way the copy went.
void ExportAccdbCommand(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  const std::u16string target = form.PickNewDatabasePath();
  // A blank path ends the command without a message. The trimmed text is only tested; the path
  // goes on as it was picked.
  if (rt::Trim(target).empty()) return;
  // The database is closed for the copy: what was typed in it is kept first.
  if (!form.SettlePendingWork()) return;
  form.SetStatus(u"Exporting Dedodu-compatible database...");
  std::u16string summary, error;
  // The result says only whether the copy was made. Whether a database is open afterwards is asked
  // separately, so the window matches the real state after a success as well as after a failure.
  const bool exported = ExportDatabaseCopy(form.shell, target, summary, error);
  // The database was closed and opened again.
  if (GetActiveDatabase(form.shell)) form.FillObjectList();
  else NoDatabaseLeft(form);
  if (exported) {
    form.Message(u"Database exported successfully!\r\nSaved to: " + target + u"\r\n\r\n" + summary, kOkInformation,
                 u"Export .accdb");
    form.SetStatus(u"Exported .accdb: " + target);
  } else {
    form.Message(u"Error exporting database: " + error, kOkCritical, u"Export Error");
    form.SetStatus(u"Export failed.");
  }
}

// The file is rewritten only after three checks have passed in turn: a database is open, the
// account may do it, and the pending work is settled.
void CompactAndRepairCommand(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  // The account's right comes first: a refused account changes nothing and
  // leaves no file behind.
  const ShellState& s = form.shell;
  // A read-only window is refused whatever its role, and so is a signed-in role other than exactly
  // "Admin", compared with case. An empty role passes the second test, so a window without a
  // sign-in may compact unless it is read-only.
  if (IsReadOnlyWindow(form.shell) || (!s.signedInRole.empty() && s.signedInRole != u"Admin")) {
    // User "reader" with the role "Viewer" reads "The account [reader] (Viewer) may not compact
    // the database"; without a user name the sentence starts with "This window".
    const std::u16string who = s.signedInUser.empty() ? std::u16string(u"This window")
                                                      : u"The account [" + s.signedInUser + u"] (" + s.signedInRole + u")";
    form.Message(who + u" may not compact the database: Compact & Repair rewrites the file, which only an "
                       u"administrator may do. Sign in as an administrator to compact it.",
                 kOkExclamation, u"Compact & Repair");
    form.SetStatus(u"Compact & Repair refused: the database is open read-only for this account.");
    return;
  }
  // The database is closed for the compaction: what was typed in it is kept first.
  if (!form.SettlePendingWork()) return;
  form.SetStatus(u"Compacting and repairing database...");
  std::u16string error;
  int32_t reclaimed = 0;
  if (CompactAndRepairDatabase(form.shell, error, reclaimed)) {
    form.FillObjectList();
    // Dividing by 1024.0 instead of 1024 keeps the fraction that the "0.0" format shows: 1536
    // gives 1.5 KB, where whole-number division would give 1.
    form.Message(u"Compact and Repair completed successfully!\r\nStorage reclaimed: " +
                     rt::FormatValue(rt::Variant(reclaimed / 1024.0), u"0.0") + u" KB",
                 kOkInformation, u"Compact & Repair");
    form.SetStatus(u"Compact & Repair finished. Database re-indexed.");
  } else {
    // A failure may leave the database open or closed, so the state is asked before the list is
    // filled or emptied.
    if (GetActiveDatabase(form.shell)) form.FillObjectList();
    else NoDatabaseLeft(form);
    form.Message(u"Compact & Repair error: " + error, kOkCritical, u"Maintenance Error");
    form.SetStatus(u"Compact & Repair failed: " + error);
  }
}

void ShowHealthDiagnostics(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  std::u16string error;
  std::u16string text;
  for (const std::u16string& line : BuildHealthReport(form.shell, error)) text += line + u"\r\n";
  // The engine refuses to repair a file in place; the refusal is shown, never
  // taken for a repair.
  try {
    // The try covers the repair attempt alone: an rt::Error raised here adds its reason to the
    // report, and the lines gathered above are still shown. A count of zero adds nothing.
    const int32_t repaired = RunSelfHealingDiagnostic(form.shell, u"", error);
    if (repaired > 0)
      text += u"\r\nSelf-Healing Diagnostic: " + rt::IntToText(repaired) +
              u" issue(s) detected and repaired automatically.";
  } catch (const rt::Error& e) {
    text += u"\r\nSelf-Healing Diagnostic: no repair made: " + e.description;
  }
  form.Message(text, kOkInformation, u"Database Health & Storage Diagnostics");
}

namespace {
// 4 asks for Yes and No and 0x20 for the question icon. The bits do not overlap, so the result,
// 0x24, carries both.
constexpr int32_t kYesNoQuestion = 4 | 0x20;

// A cancelled box and a blank answer both come back as nullopt, so callers cannot tell them apart.
// With keepAsTyped the outer spaces of an answer survive: " Sales " stays as it is, where the
// default gives "Sales". Blankness is judged on the trimmed text in both modes.
std::optional<std::u16string> AskTrimmed(MainForm& form, std::u16string_view prompt, std::u16string_view title,
                                         std::u16string_view proposal, bool keepAsTyped = false) {
  std::optional<std::u16string> answer = form.Services().dialogs->ShowInputBox(prompt, title, proposal);
  if (!answer || rt::Trim(*answer).empty()) return std::nullopt;
  return keepAsTyped ? *answer : rt::Trim(*answer);
}
}  // namespace

// The list is shown first, and its Yes/No question leads to the three prompts. No link is made
// until all three have an answer, so leaving at any prompt adds nothing.
void ShowLinkedTableManager(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  // Each link is read again from its back end first, so what is listed is
  // what the source holds now.
  const std::vector<std::u16string> problems = RefreshLinkedTables(form.shell);
  const std::vector<std::u16string> entries = ListLinkedTables(form.shell);
  std::u16string text = u"Active Linked Tables in this database (" + rt::IntToText(static_cast<int64_t>(entries.size())) +
                        u"):\r\n";
  for (const std::u16string& e : entries) text += u" * " + e + u"\r\n";
  // Unreadable links are reported but do not stop the command; a new link can still be added from
  // the same box.
  if (!problems.empty()) {
    text += u"\r\nLinks whose source cannot be read:\r\n";
    for (const std::u16string& p : problems) text += u" ! " + p + u"\r\n";
  }
  text += u"\r\nWould you like to link a new external table from another Dedodu database?";
  if (form.Message(text, kYesNoQuestion, u"Linked Table Manager") != ui::answer::kYes) return;
  // This answer and the next two are kept as typed, so outer spaces in a table name or a path
  // reach LinkExternalTable unchanged.
  const auto local = AskTrimmed(form, u"Enter local name for the linked table:", u"Link External Table (1/3)",
                                u"RemoteTable1", true);
  if (!local) return;
  const auto path = AskTrimmed(form, u"Enter absolute file path of external .accdb or .mdb database:",
                               u"Link External Table (2/3)", u"backend.accdb", true);
  if (!path) return;
  const auto source = AskTrimmed(form, u"Enter table name inside the external database to link:",
                                 u"Link External Table (3/3)", u"Departments", true);
  if (!source) return;
  std::u16string error;
  if (LinkExternalTable(form.shell, *local, *path, *source, error)) {
    form.Message(u"Table [" + *local + u"] successfully linked to [" + *path + u"] -> [" + *source + u"]!",
                 kOkInformation, u"Link Complete");
    form.FillObjectList();
  } else {
    form.Message(u"Error linking table: " + error, kOkCritical, u"Link Error");
  }
}

namespace {

// What sets one table export apart from another. The commands fill it by position, so reordering
// the members silently swaps texts. The views point at string literals, which is why a temporary
// can be passed.
struct TableExportTexts {
  std::u16string_view select, suffix, title, prompt, success, errorPrefix, errorTitle;
  // Takes the record source and then the target path. It returns false on failure, with the reason
  // in the last argument.
  bool (*writer)(ShellState&, const std::u16string&, const std::u16string&, std::u16string&);
};

// The common course of the table exports. The writer works from a table's name, so a SQL result,
// which has only a label in place of one, is turned away like an empty selection.
void ExportActiveTable(MainForm& form, const TableExportTexts& t) {
  // A copy, so the prompt, the export and the messages all speak of the same table even if the
  // window's state changes meanwhile.
  const std::u16string source = form.shell.activeRecordSource;
  if (!GetActiveDatabase(form.shell) || source.empty() || rt::TextEquals(source, u"SQL Query Result")) {
    form.Message(t.select, kOkInformation);
    return;
  }
  // The proposal is the table's name plus the suffix: Customers gives "Customers_export.csv".
  // Unlike the answers in the linking prompts, this path is trimmed.
  const auto path = AskTrimmed(form, t.prompt, t.title, source + std::u16string(t.suffix));
  if (!path) return;
  // Filled either by the own-file refusal or by the writer; both fall through to the one error box
  // at the end.
  std::u16string error;
  // The open database's file and its companions are never an export target.
  if (IsOpenDatabaseOrCompanion(form.shell, *path)) error = u"The target is the open database's own file.";
  else if (t.writer(form.shell, source, *path, error)) {
    // The success text begins with the bracket that closes the name: for Orders the CSV message
    // reads "Table [Orders] exported successfully to:" with the path on the next line.
    form.Message(u"Table [" + source + std::u16string(t.success) + u"\r\n" + *path, kOkInformation, u"Export Complete");
    form.SetStatus(u"Exported [" + source + u"] to " + *path);
    return;
  }
  form.Message(std::u16string(t.errorPrefix) + error, kOkCritical, t.errorTitle);
}

}  // namespace

void ExportCsvCommand(MainForm& form) {
  ExportActiveTable(form, {u"Please select a table to export.", u"_export.csv", u"Export Table to CSV",
                           u"Enter target file path for CSV export:", u"] exported successfully to:",
                           u"Error exporting table: ", u"Export Error", &ExportTableToCsv});
}

void ExportJsonCommand(MainForm& form) {
  ExportActiveTable(form, {u"Please select a table to export to JSON.", u"_export.json", u"Export Table to JSON",
                           u"Enter target JSON export path:", u"] exported successfully to JSON:",
                           u"Error exporting JSON: ", u"JSON Export Error", &ExportTableToJson});
}

// Two statements are made from the same five answers: BuildCrossTabSql gives the one shown to the
// user, and ExpandCrossTabSql the one that is run. The second is made only after the user says
// Yes.
void CrossTabQueryWizard(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  std::u16string source = form.shell.activeRecordSource;
  // Only a proposal for the first prompt; the user can type another table over it.
  if (source.empty() || rt::TextEquals(source, u"SQL Query Result")) source = u"Employees";
  struct Step {
    std::u16string_view title, prompt, proposal;
  };
  // The first proposal is a view into source, so source must not change while these steps are in
  // use.
  const Step steps[] = {
      {u"CrossTab Query Wizard (1/5)", u"CrossTab - Source Table:", source},
      {u"CrossTab Query Wizard (2/5)", u"CrossTab - Row Heading Column (GROUP BY):", u"Department"},
      {u"CrossTab Query Wizard (3/5)", u"CrossTab - Column Heading Column (PIVOT):", u"JobTitle"},
      {u"CrossTab Query Wizard (4/5)", u"CrossTab - Summary Value Column:", u"EmployeeID"},
  };
  // Filled in the order the SQL builders take them: source table, row heading, column heading,
  // value, aggregate.
  std::u16string answers[5];
  // These four answers are required: a cancelled or blank one ends the wizard before the query box
  // is touched.
  for (size_t i = 0; i < 4; ++i) {
    const auto a = AskTrimmed(form, steps[i].prompt, steps[i].title, steps[i].proposal, true);
    if (!a) return;
    answers[i] = *a;
  }
  // Cancel does not end the wizard here: a cancelled or blank answer becomes COUNT. Other answers
  // reach the check below with their spaces and case as typed.
  answers[4] = AskTrimmed(form, u"CrossTab - Aggregate Function (COUNT, SUM, AVG):", u"CrossTab Query Wizard (5/5)",
                          u"COUNT", true)
                   .value_or(u"COUNT");
  // The aggregate stands in the statement as written: only a function name.
  if (!IsCrossTabAggregate(answers[4])) {
    // Refused before any SQL is built, so the query box keeps what it held.
    form.Message(u"Unknown aggregate function: " + answers[4] +
                     u"\r\nUse COUNT, SUM, AVG, MIN, MAX, FIRST, LAST, STDEV, STDEVP, VAR or VARP.",
                 kOkExclamation);
    return;
  }
  const std::u16string sql = BuildCrossTabSql(answers[0], answers[1], answers[2], answers[3], answers[4]);
  // The box gets the formatted text, while the question below quotes the statement as built.
  // Answering No leaves the text in the box for later use.
  form.SetCaption(u"SqlCommandBox", FormatSqlText(sql, true));
  form.SetStatus(u"CrossTab SQL generated into query box.");
  if (form.Message(u"Generated CrossTab SQL:\r\n" + sql + u"\r\n\r\nExecute this CrossTab matrix query now?",
                   kYesNoQuestion, u"Run CrossTab?") != ui::answer::kYes)
    return;
  // The engine runs the crosstab as its expansion into one grouped SELECT,
  // which then stands in the query box.
  std::u16string error;
  // A failure can arrive in two ways: as a thrown rt::Error, or as false from RunSqlToResultView
  // with the reason in error. Both end at the same status line and message below.
  try {
    const std::u16string expanded =
        ExpandCrossTabSql(*form.shell.Database(), answers[0], answers[1], answers[2], answers[3], answers[4]);
    if (form.RunSqlToResultView(expanded, error)) {
      form.SetStatus(u"CrossTab query executed.");
      return;
    }
  } catch (const rt::Error& e) {
    error = e.description;
  }
  form.SetStatus(u"SQL Error: " + error);
  form.Message(u"SQL Error: " + error, kOkCritical, u"SQL Execution Error");
}

namespace {

// 3 adds Cancel to Yes and No, so the Report Wizard can tell its second kind of report from
// leaving.
constexpr int32_t kYesNoCancelQuestion = 3 | 0x20;
// The view mode whose layout is the workspace list over the whole pane:
// where the text reports are read.
constexpr int32_t kReportListMode = 2;

// errorText decides what is shown. When it is empty the lines fill the list and the printed form
// is kept on the window; otherwise the lines are ignored and a single line, the prefix plus the
// reason, takes their place. The layout and both titles change either way.
void ShowReportLines(MainForm& form, const std::u16string& title, const std::vector<std::u16string>& lines,
                     const std::u16string& errorPrefix, const std::u16string& errorText,
                     reports::PrintedReport printed) {
  form.LayoutWorkspace(kReportListMode);
  form.SetCaption(u"WorkspaceTitleLabel", title);
  form.SetCaption(u"PaneCaptionLabel", title);
  form.FillWorkspaceList(errorText.empty() ? lines : std::vector<std::u16string>{errorPrefix + errorText});
  // After an error this is skipped, and the printed form passed in is dropped with the parameter.
  if (errorText.empty()) form.ShownReport = std::move(printed);
}

}  // namespace

void ShowTableSummaryReport(MainForm& form, const std::u16string& tableName) {
  std::u16string error;
  reports::PrintedReport printed;
  const std::vector<std::u16string> lines = BuildTableSummaryReport(form.shell, tableName, error, &printed);
  ShowReportLines(form, u"Table Summary Report: [" + tableName + u"]", lines, u"Report Generation Error: ", error,
                  std::move(printed));
  // Success alone writes the status line; a failure is told by the line in the list, without a
  // message box.
  if (error.empty()) form.SetStatus(u"Summary report generated for table [" + tableName + u"].");
}

// Needs a named table, as the exports do. Yes leads to the grouped report, No to the table
// summary, and other answers end the wizard without a report.
void ShowReportWizard(MainForm& form) {
  const std::u16string source = form.shell.activeRecordSource;
  if (!GetActiveDatabase(form.shell) || source.empty() || rt::TextEquals(source, u"SQL Query Result")) {
    form.Message(u"Please select a table to generate a report.", kOkInformation);
    return;
  }
  // Set before the question, so it stands even if the user then cancels. It is set again after
  // either report has been laid out.
  SetCurrentViewKind(form.shell, 4);
  const int32_t choice = form.Message(
      u"Would you like to generate a Grouped Report with Subtotals (Yes) or a Standard Table Summary Report (No)?",
      kYesNoCancelQuestion, u"Report Wizard");
  if (choice == ui::answer::kNo) {
    ShowTableSummaryReport(form, source);
    SetCurrentViewKind(form.shell, 4);
    return;
  }
  if (choice != ui::answer::kYes) return;
  const auto group = AskTrimmed(form, u"Enter Group By column name:", u"Grouped Report Wizard (1/2)", u"ID");
  if (!group) return;
  // AskTrimmed is not used because it would make a blank answer look like leaving, and here blank
  // is a valid choice. Cancel also becomes an empty text, so it goes on to the report without a
  // sum column instead of ending the wizard.
  const std::u16string sum = rt::Trim(form.Services()
                                          .dialogs
                                          ->ShowInputBox(u"Enter numeric column for SUM/Subtotal calculation (or leave blank):",
                                                         u"Grouped Report Wizard (2/2)", u"ID")
                                          .value_or(u""));
  std::u16string error;
  reports::PrintedReport printed;
  const std::vector<std::u16string> lines = BuildGroupedReport(form.shell, source, *group, sum, error, &printed);
  // Customers grouped by City is titled "Grouped Summary Report: [Customers] (Grouped by City)";
  // the title is the same when the report failed.
  ShowReportLines(form, u"Grouped Summary Report: [" + source + u"] (Grouped by " + *group + u")", lines,
                  u"Grouped Report Error: ", error, std::move(printed));
  SetCurrentViewKind(form.shell, 4);
  if (error.empty()) form.SetStatus(u"Grouped report generated for [" + source + u"].");
}

}  // namespace classic
