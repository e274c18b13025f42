// The FILE tab's maintenance commands over their workers: Export .accdb,
// Compact & Repair and Diagnostics.
#include "automation/conv.h"
#include "automation/format.h"
#include "automation/text.h"
#include "classic/shell/health_report.h"
#include "classic/shell/main_form.h"
#include "classic/shell/maintenance.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/tools_binding.h"

namespace classic {

namespace {
constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkInformation = 0x40;
}  // namespace

void ExportAccdbCommand(MainForm& form) {
  if (!GetActiveDatabase()) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  const std::u16string target = form.PickNewDatabasePath();
  if (rt::Trim(target).empty()) return;
  form.SetStatus(u"Exporting Dedodu-compatible database...");
  std::u16string summary, error;
  const bool exported = ExportDatabaseCopy(target, summary, error);
  // The database was closed and opened again.
  if (GetActiveDatabase()) form.FillObjectList();
  if (exported) {
    form.Message(u"Database exported successfully!\r\nSaved to: " + target + u"\r\n\r\n" + summary, kOkInformation,
                 u"Export .accdb");
    form.SetStatus(u"Exported .accdb: " + target);
  } else {
    form.Message(u"Error exporting database: " + error, kOkCritical, u"Export Error");
    form.SetStatus(u"Export failed.");
  }
}

void CompactAndRepairCommand(MainForm& form) {
  if (!GetActiveDatabase()) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  form.SetStatus(u"Compacting and repairing database...");
  std::u16string error;
  int32_t reclaimed = 0;
  if (CompactAndRepairDatabase(error, reclaimed)) {
    form.FillObjectList();
    form.Message(u"Compact and Repair completed successfully!\r\nStorage reclaimed: " +
                     rt::FormatValue(rt::Variant(reclaimed / 1024.0), u"0.0") + u" KB",
                 kOkInformation, u"Compact & Repair");
    form.SetStatus(u"Compact & Repair finished. Database re-indexed.");
  } else {
    if (GetActiveDatabase()) form.FillObjectList();
    form.Message(u"Compact & Repair error: " + error, kOkCritical, u"Maintenance Error");
  }
}

void ShowHealthDiagnostics(MainForm& form) {
  if (!GetActiveDatabase()) {
    form.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  std::u16string error;
  std::u16string text;
  for (const std::u16string& line : BuildHealthReport(error)) text += line + u"\r\n";
  form.Message(text, kOkInformation, u"Database Health & Storage Diagnostics");
}

}  // namespace classic
