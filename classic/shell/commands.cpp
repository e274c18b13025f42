// The window's command table (every button's click is a row: the control,
// the ribbon tabs it serves there, what it runs and when it can run), the
// shell's own rows, and what the window does so that nothing the user typed
// or designed is lost when it leaves an object, a database or closes.
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "automation/text.h"
#include "classic/querydesign/designer_schema.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic {

namespace {

constexpr int32_t kOkInformation = 0x40;
constexpr int32_t kYesNoExclamation = 4 | 0x30;
constexpr int32_t kYesNoCancelQuestion = 3 | 0x20;
// While an SQL statement's result is shown, activeRecordSource holds this text instead of the name
// of a table or query, so it must never be opened as one.
constexpr std::u16string_view kSqlResult = u"SQL Query Result";

// The ribbon's HOME tab shows the TABLE row.
std::u16string_view TabRow(std::u16string_view tab) { return tab == u"HOME" ? std::u16string_view(u"TABLE") : tab; }

// True when the active source can be opened again by name. Blank text and the SQL result caption
// both fail, so callers test this before they pass activeRecordSource to a datasheet or design
// view.
bool NamedSource(ShellState& shell) {
  const std::u16string& s = shell.activeRecordSource;
  return !rt::Trim(s).empty() && !rt::TextEquals(rt::Trim(s), kSqlResult);
}

}  // namespace

// ---- The command table ----

void MainForm::AddCommand(std::u16string_view control, std::function<void()> run, std::function<bool()> enabled,
                          std::initializer_list<std::u16string_view> tabs, const void* owner) {
  // A row is identified by its control and its exact tab list. The same pair registered again
  // replaces run, enabled and owner in place; another tab list adds a second row, as
  // DesignViewButton has one for QUERY and one for MODULE. The lists are compared in order, so the
  // same tabs written in another order count as a different row.
  std::vector<std::u16string> tabList;
  for (std::u16string_view t : tabs) tabList.emplace_back(t);
  bool connected = false;
  for (Command& c : commands_) {
    if (c.control != control) continue;
    connected = true;
    if (c.tabs == tabList) {
      c.run = std::move(run);
      c.enabled = std::move(enabled);
      c.owner = owner;
      return;
    }
  }
  commands_.push_back({std::u16string(control), std::move(tabList), std::move(run), std::move(enabled), owner});
  // An earlier row of this control has already connected the click; connecting it again here would
  // run the command twice for one click.
  if (connected) return;
  if (auto* b = qobject_cast<QPushButton*>(Control(control))) {
    const std::u16string name(control);
    // The connection keeps a copy of the control's name, not the row. The row is looked up at each
    // click, so the click follows the current ribbon tab and rows replaced later.
    connect(b, &QPushButton::clicked, this, [this, name] { RunCommand(name); });
  }
}

// The click stays connected; a control without rows runs nothing.
void MainForm::DropCommands(const void* owner) {
  std::erase_if(commands_, [owner](const Command& c) { return c.owner == owner; });
}

// A row that names the current tab wins wherever it stands in the table; otherwise the first row
// without tabs serves, and null means nothing runs on this tab. Both sides go through TabRow, so a
// row for TABLE also answers on HOME. The pointer leads into commands_ and is good only until rows
// are added or dropped.
const MainForm::Command* MainForm::FindCommand(std::u16string_view control) const {
  const Command* any = nullptr;
  for (const Command& c : commands_) {
    if (c.control != control) continue;
    if (c.tabs.empty()) {
      if (!any) any = &c;
      continue;
    }
    for (const std::u16string& t : c.tabs)
      if (TabRow(t) == TabRow(RibbonTab)) return &c;
  }
  return any;
}

// The enabled test is asked again at the click, because the button's look is only as fresh as the
// last RefreshCommandStates. A row without a test can always run.
void MainForm::RunCommand(std::u16string_view control) {
  const Command* c = FindCommand(control);
  if (!c || (c->enabled && !c->enabled())) return;
  // The row may be replaced while it runs.
  const std::function<void()> run = c->run;
  // Only the copy is used from here on: if the command adds or drops rows, c may point at a moved
  // or erased element.
  run();
}

// A control may have several rows, but only the one FindCommand picks for the current tab sets its
// state; otherwise the last row in the table would win. A control whose row has no test keeps the
// state it has, and a hidden one is left for a refresh after it is shown.
void MainForm::RefreshCommandStates() {
  for (const Command& c : commands_) {
    QWidget* w = Control(c.control);
    if (!w || w->isHidden()) continue;
    const Command* row = FindCommand(c.control);
    if (row != &c || !row->enabled) continue;
    w->setEnabled(row->enabled());
  }
}

// The window's controls must exist before this runs, since the pointers that Control, List and
// Canvas return are used directly below. The casts are unchecked too, so the named controls have
// to stay of the classes written here.
void MainForm::ConnectCommands() {
  // Rows made through this helper name no tab, so they serve on every tab where the button has no
  // row of its own.
  auto on = [this](std::u16string_view button, void (MainForm::*command)(), std::function<bool()> enabled = {}) {
    AddCommand(button, [this, command] { (this->*command)(); }, std::move(enabled));
  };
  AddCommand(u"RibbonLeftButton", [this] { ScrollRibbon(-1); }, [this] { return RibbonFirst > 0; });
  AddCommand(u"RibbonRightButton", [this] { ScrollRibbon(1); }, [this] { return ribbonHiddenRight_; });
  on(u"FileTabButton", &MainForm::ShowFileTab);
  on(u"HomeTabButton", &MainForm::ShowHomeTab);
  on(u"CreateTabButton", &MainForm::ShowCreateTab);
  on(u"ExternalTabButton", &MainForm::ShowExternalTab);
  on(u"ToolsTabButton", &MainForm::ShowToolsTab);
  on(u"OpenDbButton", &MainForm::OpenDatabaseCommand);
  on(u"NewDbButton", &MainForm::NewDatabaseFromTemplateCommand);
  on(u"CloseDbButton", &MainForm::CloseDatabaseCommand);
  on(u"ThemeButton", &MainForm::ToggleTheme);
  on(u"CategoryButton", &MainForm::CycleObjectCategory);
  on(u"VbaButton", &MainForm::ViewCodeCommand);
  on(u"MacroButton", &MainForm::RunMacroCommand);
  on(u"SaveObjectButton", &MainForm::SaveActiveObject);
  on(u"SaveModuleButton", &MainForm::SaveVbaModuleCommand);
  on(u"PrintPdfButton", &MainForm::PrintReportCommand);
  on(u"SqlBarAuxButton", &MainForm::EvaluateImmediateCommand);
  on(u"QbeDesignButton", &MainForm::OpenQueryDesignerCommand);
  on(u"SqlViewButton", &MainForm::QuerySqlViewCommand);
  on(u"QueryDesignViewButton", &MainForm::QueryDesignViewCommand);
  on(u"RunQueryButton", &MainForm::RunQueryCommand);

  // The query tab's datasheet and designer of the query the commands apply to.
  AddCommand(u"QueryDatasheetButton", [this] {
    const std::u16string name = GetTargetQueryName();
    if (!name.empty()) OpenQueryDatasheet(name);
  });
  AddCommand(u"QueryBuilderButton", [this] {
    const std::u16string name = GetTargetQueryName();
    if (!name.empty() && services_.areas.showQueryDesigner) services_.areas.showQueryDesigner(name);
  });
  // "SQL / Design" on the query tab: from the SQL view to the design, else to the SQL view.
  AddCommand(
      u"DesignViewButton",
      [this] {
        const std::u16string name = GetTargetQueryName();
        if (name.empty()) return;
        if (ViewMode == 13 && services_.areas.showQueryDesigner) services_.areas.showQueryDesigner(name);
        else ShowQuerySqlView(name);
      },
      {}, {u"QUERY"});
  // "Datasheet View" on the module tab: back to the rows of the active table or query.
  AddCommand(
      u"DesignViewButton",
      [this] {
        if (!GetActiveDatabase(shell)) {
          Message(u"Please open a database first.", kOkInformation);
          return;
        }
        if (!NamedSource(shell)) {
          Message(u"Please open and select a table first.", kOkInformation);
          return;
        }
        // Copied because the calls below work on the same shell state: UpdateRibbon runs before
        // the name is used.
        const std::u16string source = shell.activeRecordSource;
        shell.activeModuleName.clear();
        UpdateRibbon(u"TABLE");
        OpenTableDatasheet(source);
      },
      {}, {u"MODULE"});
  // The relationships as a text map, in the workspace list.
  AddCommand(u"ErdMapButton", [this] {
    if (!GetActiveDatabase(shell)) {
      Message(u"Please open a database first.", kOkInformation);
      return;
    }
    std::u16string notice;
    const std::vector<std::u16string> lines = TextErdDiagram(shell.Database(), notice);
    LayoutWorkspace(2);
    SetCaption(u"WorkspaceTitleLabel", u"ERD Map (Text Relationship Diagram)");
    SetCaption(u"PaneCaptionLabel", u"ERD Map (Text Relationship Diagram)");
    // When there are no lines, the notice becomes the list's single row, so the reason is readable
    // in the pane as well as on the status line.
    FillWorkspaceList(lines.empty() ? std::vector<std::u16string>{notice} : lines);
    SetStatus(notice.empty() ? u"ERD Map drawn." : notice);
  });

  Control(u"CodeWindowText")->installEventFilter(this);
  Control(u"DatasheetCanvas")->installEventFilter(this);
  Control(u"FormSurfaceCanvas")->installEventFilter(this);
  QListWidget* objects = List(u"ObjectList");
  objects->installEventFilter(this);
  connect(static_cast<QLineEdit*>(Control(u"ObjectSearchBox")), &QLineEdit::textChanged, this,
          [this] { FilterObjectList(); });
  connect(static_cast<QPlainTextEdit*>(Control(u"SqlViewTextBox")), &QPlainTextEdit::textChanged, this,
          [this] { SyncSqlCommandText(); });
  // itemClicked covers the mouse, and itemActivated brings in the Enter key.
  connect(objects, &QListWidget::itemClicked, this, [this] { ActivateObject(); });
  connect(objects, &QListWidget::itemActivated, this, [this] { ActivateObject(); });
  // Qt emits customContextMenuRequested only under this policy. The position it hands over is in
  // the list's own coordinates.
  objects->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(objects, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    ShowObjectContextMenu(ui::button::kRight, 0, static_cast<float>(at.x()), static_cast<float>(at.y()));
  });
  Canvas(u"DatasheetCanvas")->onKeyDown = [this](int16_t& key, int16_t shift) { HandleWorkspaceKeyDown(key, shift); };
  Canvas(u"DatasheetCanvas")->onKeyPress = [](int16_t& ascii) { SuppressEnterKey(ascii); };
  // The hook holds a bare this pointer, so it may be called only while the window lives.
  shell.databaseClosed = [this] { ForgetClosedDatabase(); };
}

// ---- Nothing typed is lost ----

bool MainForm::SettlePendingWork() {
  // Settles the cell, the record, the form fields and then the open designs, and returns false at
  // the first one the user wants to keep. Whatever was saved or discarded before that point stays
  // so. The cell goes first so that RecordDirty is read only after the commit has had its chance
  // to change it.
  const ClassicAreas& a = services_.areas;
  // A save the database refused leaves the edit on screen; the user keeps
  // it (and stays) unless the edit is to be discarded.
  auto discard = [this](const std::u16string& what) {
    // Only Yes discards; any other answer, including a closed box, counts as staying.
    return Message(what + u"\r\n\r\nDiscard it and go on? Choose No to stay and correct it.", kYesNoExclamation,
                   u"Unsaved Changes") == ui::answer::kYes;
  };
  if (CellEditActive && a.commitCellEdit) {
    a.commitCellEdit();
    // The commit returns nothing, so the flag is the result: still set means the value was not
    // taken. The prompt then quotes the status line for the reason, so nothing may overwrite that
    // line in between.
    if (CellEditActive) {
      if (!discard(u"The value typed in the datasheet was not saved: " + Caption(u"StatusLabel"))) return false;
      HideCellEditor();
    }
  }
  if (RecordDirty && a.saveCurrentRecord) {
    // Starts false, so a save that returns without setting it is treated as refused.
    bool saved = false;
    a.saveCurrentRecord(saved);
    if (!saved) {
      if (!discard(u"The record was not saved: " + Caption(u"StatusLabel"))) return false;
      if (a.cancelRecordEdit) a.cancelRecordEdit();
      // Cleared here as well, so that the next call does not ask about the same record when no
      // cancelRecordEdit is installed.
      RecordDirty = false;
    }
  }
  // The order of the tests matters: the save is tried only when edits are pending, and a save that
  // succeeds ends the condition without a question.
  if (a.formEditsPending && a.formEditsPending() && a.saveFormEdits && !a.saveFormEdits()) {
    if (!discard(u"The fields edited in Form View were not saved: " + Caption(u"StatusLabel"))) return false;
    if (a.discardFormEdits) a.discardFormEdits();
  }
  // The probes are copied: a save may change the areas' entries.
  const std::vector<ClassicAreas::Owned> owned = a.owned;
  for (const ClassicAreas::Owned& o : owned) {
    if (!o.unsavedDesign) continue;
    // An empty result means this area has no unsaved design, and the user is not asked about it.
    std::optional<UnsavedDesign> design = o.unsavedDesign();
    if (!design) continue;
    const int32_t answer =
        Message(u"Do you want to save " + design->what + u"?\r\n\r\nYes saves it, No discards it, Cancel stays here.",
                kYesNoCancelQuestion, u"Unsaved Design");
    if (answer == ui::answer::kYes) {
      // A save that fails has the same effect as Cancel: the user stays, and the remaining designs
      // are not asked about.
      if (!design->save()) return false;
    } else if (answer == ui::answer::kNo) {
      design->discard();
    } else {
      return false;
    }
  }
  return true;
}

void MainForm::closeEvent(QCloseEvent* event) {
  // This has to come before CloseDatabase, because the saves it may run need the database open.
  if (!SettlePendingWork()) {
    event->ignore();
    SetStatus(u"The window stays open: the unsaved work is kept.");
    return;
  }
  rt::ErrState ignored;
  // Step takes up an error from the close, and nothing reads it: the work is settled by now, so a
  // failing close must not keep the window open.
  rt::Step(ignored, [&] { CloseDatabase(shell); });
  QWidget::closeEvent(event);
}

// Drops the edit flags without saving or asking, so pending work must be settled before the
// database closes. The flags and names are cleared ahead of RefreshDatasheet at the end, which
// then draws from the emptied state.
void MainForm::ForgetClosedDatabase() {
  CellEditActive = false;
  RecordDirty = false;
  DesignGridEditActive = false;
  Hide(u"CellEditorBox");
  Hide(u"LookupPickerCombo");
  const std::vector<ClassicAreas::Owned> owned = services_.areas.owned;
  for (const ClassicAreas::Owned& o : owned)
    if (o.databaseClosed) o.databaseClosed();
  CurrentQueryName.clear();
  CurrentFormName.clear();
  DiagramTableNames.clear();
  for (std::u16string_view n : {u"WorkspaceList", u"CodeLineList", u"SidePaneList"}) List(n)->clear();
  static_cast<QPlainTextEdit*>(Control(u"SqlViewTextBox"))->clear();
  // These three tabs belong to an object that went with the database, so the ribbon falls back to
  // TABLE; other tabs stay as they are.
  if (RibbonTab == u"FORM" || RibbonTab == u"MODULE" || RibbonTab == u"QUERY") UpdateRibbon(u"TABLE");
  LayoutWorkspace(0);
  SetCaption(u"WorkspaceTitleLabel", u"Datasheet View:");
  RefreshDatasheet();
  if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
}

// Opens the object on screen again, chosen by ViewMode, so that it shows the data as it is now. An
// SQL result has no name to open, and a datasheet with its totals row shown is left alone.
void MainForm::RefreshShownObject() {
  if (!GetActiveDatabase(shell)) return;
  const ShellState& s = shell;
  // What the statement reported stays on the status line.
  const std::u16string said = Caption(u"StatusLabel");
  // The destructor puts the status text back on every way out, including the early returns, after
  // the reopened view has written its own. It holds a reference to said, which must therefore be
  // declared first so that it is destroyed last.
  struct Restore {
    MainForm& form;
    const std::u16string& text;
    ~Restore() { form.SetStatus(text); }
  } restore{*this, said};
  if (ViewMode == 10 && services_.areas.showFormView && !CurrentFormName.empty()) {
    services_.areas.showFormView(CurrentFormName);
    return;
  }
  if (ViewMode == 1 && services_.areas.refreshTableDesign) {
    if (services_.areas.showTableDesignView && NamedSource(shell)) services_.areas.showTableDesignView(s.activeRecordSource);
    return;
  }
  if (ViewMode == 0 && NamedSource(shell) && !s.totalsRowShown) {
    OpenTableDatasheet(s.activeRecordSource);
  } else if (ViewMode == 11 && !CurrentQueryName.empty()) {
    OpenQueryDatasheet(CurrentQueryName);
  }
}

// The list takes the place of the datasheet, so canvas and scroll bar are hidden before it is
// shown. The panes are arranged last, once it is settled which controls are visible.
void MainForm::ShowListOverWorkspace(std::u16string_view caption) {
  ShownReport.reset();
  SetCaption(u"PaneCaptionLabel", caption);
  Hide(u"DatasheetCanvas");
  Hide(u"DatasheetScrollBar");
  Show(u"PaneCaptionLabel", 238, 104, 970, 20);
  Show(u"WorkspaceList", 238, 126, 970, 496);
  ArrangeViewPanes();
}

}  // namespace classic
