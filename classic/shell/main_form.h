// MainForm: the classic window. One workspace at a time is shown, chosen by
// the view mode that every command passes to LayoutWorkspace; the fixed
// frame around it holds the ribbon (tab row and command row), the database
// window column, the SQL command bar and the status line.
//
// Controls are real Qt widgets named by their role (objectName "StatusLabel",
// "ObjectList", "DesignViewButton" ...), so a screen reader and a test read
// what a user sees; the canvases are persistent drawing surfaces. The members
// are implemented one file per pane or group: main_form.cpp (state, layout,
// keys, theme), ribbon.cpp, database_commands.cpp (open, create, close,
// start-up), database_window.cpp and datasheet_views.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>

#include "automation/variant.h"
#include "classic/shell/shell_services.h"
#include "reports/classic_database.h"
#include "reports/printed_report.h"
#include "shell_core/code_window_text.h"
#include "shell_core/shell_objects.h"
#include "shell_core/shell_state.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

namespace objects {
class Recordset;
}

namespace ui {
class DrawingSurface;
}

namespace forms {
struct SaveFormRequest;
struct SaveFormOutcome;
}  // namespace forms

namespace classic {

// The design size of the window's client area; every placement is in its pixels.
inline constexpr int kDesignWidth = 1220;
inline constexpr int kDesignHeight = 730;
inline constexpr std::u16string_view kMessageTitle = u"Quorindale Studio";

class MainForm : public QWidget {
  Q_OBJECT

 public:
  explicit MainForm(ShellServices services, QWidget* parent = nullptr);
  ~MainForm() override;

  // ---- Shared fields ----
  // The window's state and open database, over the session it was handed.
  ShellState shell;
  int32_t ViewMode = 0;
  std::u16string RibbonTab;
  bool CellEditActive = false;
  int32_t CellEditColumn = 0, CellEditRow = 0;
  bool RecordDirty = false;
  bool DesignGridEditActive = false;
  std::u16string CurrentQueryName;
  bool RecordPanelVisible = true;
  bool RecordPanelExpanded = false;
  float RecordPanelLeft = 690, RecordPanelTop = 130, RecordPanelWidth = 500;
  std::u16string CurrentFormName;
  std::vector<std::u16string> DiagramTableNames;
  // The report the workspace list shows (summary or grouped), which
  // Print/PDF prints; empty once the list or the workspace shows anything else.
  std::optional<reports::PrintedReport> ShownReport;

  // A control by its role name; null for an unknown name.
  QWidget* Control(std::u16string_view name) const;
  std::u16string Caption(std::u16string_view name) const;
  void SetCaption(std::u16string_view name, std::u16string_view text);
  void SetStatus(std::u16string_view text);
  QListWidget* List(std::u16string_view name) const;
  ui::DrawingSurface* Canvas(std::u16string_view name) const;

  // ---- Window state and view modes ----
  void MainWindowLoad();
  void LayoutWorkspace(int32_t mode);
  void HideAllWorkspacePanes();
  void PlaceRecordNavigationBar(bool showRecordLabel);
  void HideRecordNavigationBar(bool includeLabel);
  void ApplyCompactView();
  void ArrangeViewPanes();

  // ---- Ribbon ----
  void UpdateRibbon(std::u16string_view tabName);
  // Places the tab's command row from its first shown button (RibbonFirst)
  // to the window's right edge; a row that does not fit scrolls with the
  // arrow buttons, which ScrollRibbon runs (-1 left, +1 right).
  void PlaceRibbonRow();
  void ScrollRibbon(int32_t step);
  int32_t RibbonFirst = 0;
  void HideRibbonButtons();
  void PlaceRibbonButton(QPushButton* button, int32_t& left, int32_t width, std::u16string_view caption);
  void ShowFileTab();
  void ShowHomeTab();
  void ShowCreateTab();
  void ShowExternalTab();
  void ShowToolsTab();

  // ---- Keys, theme, status ----
  static void SuppressEnterKey(int16_t& keyAscii);
  void HandleWorkspaceKeyDown(int16_t& keyCode, int16_t shift);
  void CommitEditorOnLeave();
  void ToggleTheme();

  // ---- Opening, creating, closing; start-up ----
  std::u16string ShowOpenDatabaseDialog();
  std::u16string PickNewDatabasePath();
  void OpenDatabaseCommand();
  void NewDatabaseFromTemplateCommand();
  void CloseDatabaseCommand();
  void ApplyRuntimeMode();
  void OpenStartupDatabase(const std::u16string& path, bool runtime);

  // ---- Database window ----
  void FillObjectList();
  void ShowFirstObject();
  int32_t ShownObjectRow(const QListWidget& list) const;
  void SelectShownObject();
  void FilterObjectList();
  void CycleObjectCategory();
  void FillNavigationItems();
  void ActivateObject();
  void ShowObjectContextMenu(int16_t button, int16_t shift, float x, float y);
  bool DeleteTableChecked(const std::u16string& tableName, std::u16string& errorText);
  void RemoveDiagramTable(const std::u16string& tableName);
  void HideCellEditor();

  // ---- Code window and immediate window ----
  void ShowModuleInCodeView(const std::u16string& moduleName);
  void ViewCodeCommand();
  void EvaluateImmediateCommand();
  void CodeWindowKeyDown(int16_t& keyCode, int16_t shift);
  void SaveVbaModuleCommand();

  // ---- Save Object ----
  void SaveActiveObject();

  // ---- Save Form, Print/PDF and event procedures ----
  // Saves the active form's record (Form View), module (the code window's
  // text) and design (when the request carries the designer's layout),
  // reports the outcome and returns it.
  forms::SaveFormOutcome SaveFormCommand(forms::SaveFormRequest request);
  void PrintReportCommand();
  void GenerateEventProcedure(const std::u16string& controlName, const std::u16string& eventName);
  std::u16string CodeWindowModule() const;  // the module the code window's title names, "" when none

  // ---- Macros ----
  bool RunSavedMacro(const std::u16string& macroName, const std::u16string& macroText);
  void RunMacroCommand();
  void FillWorkspaceList(const std::vector<std::u16string>& lines);

  // ---- Datasheet views ----
  bool OpenDatasheet(const std::u16string& source, std::u16string& errorText);
  void OpenTableDatasheet(const std::u16string& tableName);
  void OpenQueryDatasheet(const std::u16string& queryName);
  // Runs SQL text and shows its rows as the "SQL Query Result" datasheet (view mode 11).
  bool RunSqlToResultView(const std::u16string& sql, std::u16string& errorText);
  void RefreshDatasheet();

  // ---- Query design and relationships (pane arrangement, query commands) ----
  bool ArrangingPanes = false;
  void ShowQuerySqlView(const std::u16string& queryName);
  // While the SQL view shows (view mode 13), the command bar shows its text
  // as one line; the SQL view's own text is what Run SQL executes there.
  void SyncSqlCommandText();
  // The query the query commands apply to ("Query1" when none; "" with a
  // message when no database is open).
  std::u16string GetTargetQueryName();
  // Ctrl+Z / Ctrl+Y undo and redo a design change; Delete and Backspace
  // remove the selected join line of the query design.
  void HandleDesignerKeyDown(int16_t& keyCode, int16_t shift);
  void OpenQueryDesignerCommand();
  void QuerySqlViewCommand();
  void QueryDesignViewCommand();
  void RunQueryCommand();
  // A query (saved name or SQL text) opened with its parameters resolved
  // from forms and TempVars or asked; null with cancelled set when a prompt
  // was abandoned (errorText then empty), or with errorText on failure.
  std::shared_ptr<objects::Recordset> OpenParameterQuery(const std::u16string& nameOrSql, bool& cancelled,
                                                         std::u16string& errorText);
  rt::Variant ResolveQueryParameters(const std::u16string& name, int32_t type, bool& cancelled);

  // ---- The command table ----
  // One row per control and ribbon tab: what a click runs and when the
  // command can run in the window's state. A button that carries different
  // captions on different tabs has a row per tab; a row without tabs serves
  // every tab that has no row of its own. A shown control whose row says it
  // cannot run is disabled.
  struct Command {
    std::u16string control;
    std::vector<std::u16string> tabs;  // RibbonTab values; empty: every other tab
    std::function<void()> run;
    std::function<bool()> enabled;     // empty: always
    const void* owner = nullptr;       // the binding whose objects the row reaches
  };
  // Adds a row (a row of the same control and tabs is replaced); the
  // control's click runs RunCommand from then on. A binding that goes before
  // the window drops its rows (DropCommands).
  void AddCommand(std::u16string_view control, std::function<void()> run, std::function<bool()> enabled = {},
                  std::initializer_list<std::u16string_view> tabs = {}, const void* owner = nullptr);
  void DropCommands(const void* owner);
  // The row a click of the control runs on the ribbon tab shown; null when none.
  const Command* FindCommand(std::u16string_view control) const;
  void RunCommand(std::u16string_view control);
  // Every shown control with a row: enabled as its row says.
  void RefreshCommandStates();
  const std::vector<Command>& Commands() const { return commands_; }

  // ---- Nothing typed is lost ----
  // Brings what the user typed or designed to rest before the window leaves
  // it (another object or database, closing): a pending cell or record is
  // saved, Form View's edited fields are saved, an unsaved design is offered
  // for saving. A save the database refuses, and a design not saved, ask
  // whether to discard it; false when the user chose to stay (nothing was
  // discarded then).
  bool SettlePendingWork();
  // The open database went away (closed, or another one opened): every view
  // that showed its objects is emptied, so no row of it stays on screen.
  void ForgetClosedDatabase();
  // After an action query or a schema statement: the datasheet, Form View
  // or table design shown is read again from the file.
  void RefreshShownObject();
  // Shows WorkspaceList with its caption over the workspace (the Sigma
  // totals listing, the subdatasheet), the view mode kept.
  void ShowListOverWorkspace(std::u16string_view caption);

  ShellServices& Services() { return services_; }
  int32_t Message(std::u16string_view prompt, int32_t style, std::u16string_view title = kMessageTitle);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <typename T>
  T* Make(std::u16string_view name, std::u16string_view caption = {});
  void BuildControls();
  void ConnectCommands();
  void Show(std::u16string_view name, int l, int t, int w, int h);
  void ShowAt(std::u16string_view name, int l, int t);
  void Hide(std::u16string_view name);
  void Place(std::u16string_view name, int l, int t, int w, int h);
  void CommitPendingEdit();
  void ApplyThemeColours(uint32_t window, uint32_t fields, uint32_t text);
  void PaintPlainGrid();
  void HideRecordPanel();
  std::optional<std::u16string> AskQueryName(std::u16string proposal);
  bool SignInPrompt(const std::u16string& path, const std::u16string& failure, std::u16string& user,
                    std::u16string& password);

  ShellServices services_;
  std::map<std::u16string, QWidget*, std::less<>> controls_;  // by role name
  std::vector<Command> commands_;                              // the command table, in the order added
  std::vector<QPushButton*> ribbonButtons_;                    // the pool the ribbon hides and places
  struct RibbonSlot {
    std::u16string button, caption;
    int32_t width;
  };
  std::vector<RibbonSlot> ribbonRow_;                          // the shown tab's command row
  bool ribbonHiddenRight_ = false;                             // buttons past the right arrow
};

// A caption as a button's text ("&" shown as written) and back.
QString ButtonText(std::u16string_view caption);
std::u16string ButtonCaption(const QPushButton& button);

std::u16string GetObjectCategoryCaption(int32_t index);
std::u16string NextObjectCategory(ShellState& shell);
// The other tables of the relations a table takes part in, joined by ", ".
std::u16string ListRelatedTables(ShellState& shell, const std::u16string& tableName);
bool MacroExists(ShellState& shell, const std::u16string& name);
// The Sigma totals listing of a table: header, rows, totals line; empty with
// errorText set when the table cannot be opened.
std::vector<std::u16string> BuildTotalsDatasheetText(MainForm& form, const std::u16string& tableName,
                                                     std::u16string& errorText);
// The SQL text of a saved query; "" with errorText set when there is none.
std::u16string GetSavedQuerySql(ShellState& shell, const std::u16string& queryName, std::u16string& errorText);

}  // namespace classic
