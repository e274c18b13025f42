// The query commands of the main window: SQL View of a saved query, the
// query designer's ribbon commands and Run Query.
#include <QPlainTextEdit>
#include <QPushButton>

#include "automation/text.h"
#include "classic/datasheet/sql_text.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "ui/key_codes.h"

namespace classic {

// An empty result means no database is open and the user has already been told, so callers just
// stop. Otherwise the result is never empty: CurrentQueryName comes first, then
// activeRecordSource, and an unnamed result such as "SQL Query Result" becomes "Query1".
std::u16string MainForm::GetTargetQueryName() {
  if (!GetActiveDatabase(shell)) {
    Message(u"Please open a database first.", 0x40);
    return {};
  }
  std::u16string name = CurrentQueryName.empty() ? shell.activeRecordSource : CurrentQueryName;
  if (name.empty() || rt::TextEquals(name, u"SQL Query Result")) name = u"Query1";
  return name;
}

// keyCode is passed by reference: setting it to 0 tells the caller that the key was used up. Here
// that happens only when Delete or Backspace has removed a join line; with nothing selected the
// key passes on unchanged.
void MainForm::HandleDesignerKeyDown(int16_t& keyCode, int16_t shift) {
  const ClassicAreas& a = services_.areas;
  if (shift == ui::shift::kCtrlMask && (keyCode == 90 || keyCode == 89)) {
    const auto& step = keyCode == 90 ? a.undoDesignChange : a.redoDesignChange;
    if (step) step();
    return;
  }
  if (keyCode != ui::key::kDelete && keyCode != ui::key::kBack) return;
  // The grid's in-place editors keep their keys.
  if (ViewMode != 12 || !Control(u"CellEditorBox")->isHidden() || !Control(u"LookupPickerCombo")->isHidden()) return;
  if (a.queryDesignMacroCommand && a.queryDesignMacroCommand()) keyCode = 0;
}

void MainForm::OpenQueryDesignerCommand() {
  if (services_.areas.showVisualQueryDesigner) services_.areas.showVisualQueryDesigner();
}

void MainForm::QuerySqlViewCommand() {
  const std::u16string name = GetTargetQueryName();
  if (!name.empty()) ShowQuerySqlView(name);
}

void MainForm::QueryDesignViewCommand() {
  const ClassicAreas& a = services_.areas;
  // A design that already has tables on screen is only repainted. Going on to showQueryDesigner
  // would load the target query over edits not yet saved.
  if (ViewMode == 12 && a.queryDesignTableCount && a.queryDesignTableCount() > 0) {
    if (a.paintQueryDesign) a.paintQueryDesign();
    SetStatus(u"Query Tools: [" + (CurrentQueryName.empty() ? std::u16string(u"new query") : CurrentQueryName) +
              u"] | Design View drawn again.");
    return;
  }
  const std::u16string name = GetTargetQueryName();
  if (!name.empty() && a.showQueryDesigner) a.showQueryDesigner(name);
}

void MainForm::RunQueryCommand() {
  // Run SQL is the SQL runner's command; its button runs what the view holds.
  auto runSql = [this] { static_cast<QPushButton*>(Control(u"RunSqlButton"))->click(); };
  // In query design and SQL view the statement being edited is run, saved or not. In other views
  // the target query is opened by name as a datasheet.
  if (ViewMode == 12 || ViewMode == 13) {
    runSql();
    return;
  }
  const std::u16string name = GetTargetQueryName();
  if (!name.empty()) OpenQueryDatasheet(name);
  else runSql();
}

void MainForm::ShowQuerySqlView(const std::u16string& queryName) {
  CurrentQueryName = queryName;
  LayoutWorkspace(13);
  CurrentQueryName = queryName;
  SetCaption(u"WorkspaceTitleLabel", queryName);
  std::u16string info;
  std::u16string sql = GetSavedQuerySql(shell, queryName, info);
  // Without saved SQL the command bar's present text fills the view, so a statement typed there is
  // not lost.
  if (sql.empty()) sql = Caption(u"SqlCommandBox");
  static_cast<QPlainTextEdit*>(Control(u"SqlViewTextBox"))->setPlainText(Qs(FormatSqlText(sql, false)));
  if (!sql.empty()) SetCaption(u"SqlCommandBox", FormatSqlText(sql, true));
  SetStatus(u"Query Tools: [" + queryName + u"] | SQL View" + (info.empty() ? u"" : u" | " + info));
}

void MainForm::SyncSqlCommandText() {
  // Text set in the hidden SQL view must not overwrite the command bar, which other views use too.
  if (ViewMode != 13) return;
  const auto* view = static_cast<QPlainTextEdit*>(Control(u"SqlViewTextBox"));
  SetCaption(u"SqlCommandBox", FormatSqlText(Us(view->toPlainText()), true));
}

}  // namespace classic
