/*
 * Joins the datasheet's grid, cell editor, SQL runner and record saver to the main window. Calls
 * run both ways: the parts reach the window through hooks made of lambdas, and the window reaches
 * the parts through entries placed in its shared ClassicAreas and through its commands. Keys and
 * mouse events arrive by event filters and canvas handlers, go to the editor or the saver, and the
 * resulting cell position is copied back to the form. The shell and the runtime must hold the same
 * recordset object, so it is taken over again before rows are read. When the area ends, its
 * entries are withdrawn.
 */
#include "classic/shell/datasheet_binding.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include "automation/conv.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_editing.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/datasheet/record_save.h"
#include "classic/datasheet/sql_runner.h"
#include "classic/datasheet/subdatasheet.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "shell_core/current_rows.h"
#include "shell_core/shell_objects.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic {

namespace {
// Stands in activeRecordSource when the rows come from a typed statement. It is a marker and not a
// table name, so code that needs a table has to test for it first.
constexpr std::u16string_view kSqlResultSource = u"SQL Query Result";
constexpr int32_t kOkInformation = 0x40;
}

// The record editor panel's events: its header is the drag handle, and
// Enter in any of its five value boxes saves the record (the key swallowed).
class RecordPanelEvents : public QObject {
 public:
  RecordPanelEvents(MainForm& form, RecordSaver& saver) : form_(form), saver_(saver) {
    form.Control(u"RecordEditorHeader")->installEventFilter(this);
    // The boxes are numbered from 1 in their control names, while the saver's hooks count
    // positions from 0.
    for (int i = 1; i <= kRecordPanelFields; ++i)
      form.Control(u"RecordFieldBox" + rt::IntToText(i))->installEventFilter(this);
  }

  // Returning true stops the event here; false lets the box handle it as usual. The header is
  // tested first because its mouse events would be turned away by the key test.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == form_.Control(u"RecordEditorHeader")) return HandleDrag(event);
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // Both Enter keys are passed on as 13. The saver gets the variable itself and sets it to 0
    // when it has used the key, and only then is the key swallowed.
    int16_t code = 13;
    saver_.ValueBoxKeyPress(code);
    return code == 0;
  }

 private:
  // Takes press, move and release, and lets other events of the header through. The panel's place
  // travels from the form to the saver at the press and comes back through the applyCompactView
  // hook.
  bool HandleDrag(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto x = static_cast<float>(mouse->position().x());
    const auto y = static_cast<float>(mouse->position().y());
    if (type == QEvent::MouseButtonPress) {
      // The window's placement is where the drag starts from.
      saver_.RecordPanelLeft = form_.RecordPanelLeft;
      saver_.RecordPanelTop = form_.RecordPanelTop;
      saver_.PanelMouseDown(ui::ButtonFromQt(static_cast<int>(mouse->button())), x, y);
    } else if (type == QEvent::MouseMove) {
      saver_.PanelMouseMove(x, y);
    } else {
      saver_.PanelMouseUp();
    }
    return true;
  }

  MainForm& form_;
  RecordSaver& saver_;
};

// The keys typed into the in-place editors: the window's editing keys
// (Tab, Enter, Esc, the arrows and page keys, Ctrl+S and Ctrl+F) reach its
// key handler before the editor or the window's focus chain, so they move
// within the grid and never to the next control in line.
class EditorKeyEvents : public QObject {
 public:
  explicit EditorKeyEvents(MainForm& form) : form_(form) {
    form.Control(u"CellEditorBox")->installEventFilter(this);
    auto* picker = static_cast<QComboBox*>(form.Control(u"LookupPickerCombo"));
    picker->installEventFilter(this);
    // In an editable combo box the typing goes to its inner line edit, so a filter on the combo
    // alone would miss those keys. A combo that is not editable has no line edit, and the pointer
    // is null.
    if (picker->lineEdit()) picker->lineEdit()->installEventFilter(this);
  }

  // The window's handler may change the key code; 0 means it used the key, and the editor then
  // never sees it. Keys not named in the switch go straight to the editor as typed text.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !static_cast<QWidget*>(watched)->isVisible()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    int16_t code = ui::KeyCodeFromQt(key->key());
    const int16_t shift = ui::ShiftStateFromQt(static_cast<int>(key->modifiers()));
    switch (code) {
      case ui::key::kUp:
      case ui::key::kDown:
        if (shift & ui::shift::kAltMask) return false;  // Alt+Down opens a list's choices
        break;
      case ui::key::kTab:
      case ui::key::kReturn:
      case ui::key::kEscape:
      case ui::key::kPageUp:
      case ui::key::kPageDown:
        break;
      case 'S':
      case 'F':
        // The shift state must be Ctrl alone: plain S is typed into the cell, and Ctrl+Shift+S is
        // left to the editor too.
        if (shift == ui::shift::kCtrlMask) break;
        return false;
      default:
        return false;
    }
    form_.HandleWorkspaceKeyDown(code, shift);
    return code == 0;
  }

 private:
  MainForm& form_;
};

// Owns the datasheet parts and the two event filters for one window. Most of its code runs later,
// from lambdas that hold this object's address, so it must stay where it was built and withdraw
// them when it ends.
class DatasheetArea {
 public:
  // The hooks are built while members are still being made, so they may only store lambdas and
  // addresses, not call into later members. Entries and commands are published in the body, once
  // all parts exist.
  explicit DatasheetArea(MainForm& form)
      : form_(form),
        grid_(GridContext(), form.Canvas(u"DatasheetCanvas"),
              static_cast<QScrollBar*>(form.Control(u"DatasheetScrollBar"))),
        editor_(grid_, EditorHooks(), static_cast<QLineEdit*>(form.Control(u"CellEditorBox")),
                static_cast<QComboBox*>(form.Control(u"LookupPickerCombo"))),
        sql_(grid_, SqlHooks()),
        saver_(grid_, SaveHooks()),
        panel_(form, saver_),
        keys_(form) {
    runtime_.session = &form.shell.session;
    Fill(form.Services().areas);
    Connect();
  }

  // The window's entries no longer reach the area once it is gone (a window
  // already gone has nothing left to clear).
  ~DatasheetArea() {
    // form_ is a plain reference and would dangle after the window's end; window_ turns null by
    // itself then, so it is the one to ask.
    if (!window_) return;
    ClassicAreas& a = form_.Services().areas;
    a.refreshDatasheet = nullptr;
    a.datasheetKeyDown = nullptr;
    a.commitCellEdit = nullptr;
    a.saveCurrentRecord = nullptr;
    a.cancelRecordEdit = nullptr;
    a.moveCellEditor = nullptr;
    a.pickLookupComboValue = nullptr;
    a.clearLookupCache = nullptr;
    a.findFieldLookup = nullptr;
    // The address of this area was given as owner in Fill and with its commands, which lets these
    // two calls find what to withdraw. Left in place, the lambdas would run on a destroyed object.
    a.DropOwner(this);
    form_.DropCommands(this);
  }

 private:
  // The runtime's current recordset is the shell's recordset object itself;
  // it is taken again whenever the shell has opened another one.
  void TakeShellRecordset() {
    const std::shared_ptr<objects::Recordset>& shown = form_.shell.currentRecordset;
    const rt::Variant& held = runtime_.CurrentRecordset;
    // Compares the objects themselves, not their contents: a table opened again gives a new
    // recordset and is taken anew, while repeated calls for the same one cost nothing.
    if (held.isObject() && held.object() == shown) return;
    if (shown) runtime_.SetCurrentRecordset(rt::Variant(shown));
    else runtime_.ForgetCurrentRecordset();
  }

  // Brings the grid up to date from the shell and draws it. The recordset, source name and
  // new-record flag are set before the drawing, which would otherwise use the old ones.
  void Refresh() {
    TakeShellRecordset();
    grid_.DatasheetSourceName = form_.shell.activeRecordSource;
    // Rows that cannot take a record (a read-only window, a computed query)
    // show no new-record row to type into.
    const std::shared_ptr<objects::Recordset>& shown = form_.shell.currentRecordset;
    bool updatable = false;
    rt::ErrState ignored;
    // If asking fails, the flag stays false, and the rows are shown without a new-record row.
    if (shown) rt::Step(ignored, [&] { updatable = shown->Updatable(); });
    // Both conditions must hold: an updatable query in view mode 11 still gives false here.
    grid_.DatasheetAllowNew = form_.ViewMode == 0 && updatable;
    grid_.RefreshDatasheet();
  }

  // The editor keeps its own cell position; the window's keys move from the
  // window's copy.
  void SyncCell() {
    form_.CellEditColumn = editor_.CellEditColumn;
    form_.CellEditRow = editor_.CellEditRow;
  }

  // Hands the grid addresses and lambdas, not values. The database, view mode and dirty flag are
  // looked up at each call, so opening another database needs no new wiring.
  DatasheetContext GridContext() {
    DatasheetContext c;
    c.runtime = &runtime_;
    c.lookups = &lookups_;
    c.database = [this] {
      auto db = form_.shell.Database();
      // With no database open the grid gets Nothing, not an object variant around a null pointer.
      return db ? rt::Variant(db) : rt::Variant::Nothing();
    };
    c.viewMode = [this] { return form_.ViewMode; };
    c.recordDirty = [this] { return form_.RecordDirty; };
    // The database is tested first, so table names are not listed when none is open.
    c.hasTables = [this] { return form_.shell.Database() && !ListTableNames(form_.shell).empty(); };
    return c;
  }

  DatasheetHooks EditorHooks() {
    DatasheetHooks h;
    h.dialogs = form_.Services().dialogs;
    h.setStatus = [this](std::u16string_view s) { form_.SetStatus(s); };
    // The caption entry belongs to another area and may be unset, so it is tested. The grid is
    // refreshed in either case.
    h.updateNavigationCaption = [this] {
      const auto& update = form_.Services().areas.updateNavigationCaption;
      if (update) update();
      Refresh();
    };
    h.activeRecordSource = [this] { return form_.shell.activeRecordSource; };
    h.openDatasheet = [this](const std::u16string& source, std::u16string& errorText) {
      const bool ok = form_.OpenDatasheet(source, errorText);
      // Opening may have replaced the shell's recordset. It is taken over before returning,
      // whether or not the opening succeeded, so the editor goes on with the current one.
      TakeShellRecordset();
      return ok;
    };
    h.openTableDatasheet = [this](const std::u16string& table) { form_.OpenTableDatasheet(table); };
    h.openOnceWithin = [this](const std::function<void()>& step) {
      // The guard lasts for the whole step and ends when the lambda is left, also by an exception.
      const ReuseSameOpen once(form_.shell);
      step();
    };
    h.openQueryDatasheet = [this](const std::u16string& query) { form_.OpenQueryDatasheet(query); };
    h.setCurrentViewKind = [this](int32_t kind) { SetCurrentViewKind(form_.shell, kind); };
    h.shownTableName = [this] { return form_.shell.activeRecordSource; };
    h.setCaption = [this](std::u16string_view control, std::u16string_view caption) {
      form_.SetCaption(control, caption);
    };
    h.layoutWorkspace = [this](int32_t mode) { form_.LayoutWorkspace(mode); };
    h.runFormOrModuleCode = [this] {
      const auto& run = form_.Services().areas.runFormOrModuleCode;
      if (run) run();
    };
    h.showCodeAndRecordPanel = [this] {
      const auto& show = form_.Services().areas.showCodeAndRecordPanel;
      if (show) show();
    };
    // Addresses, not copies: editor, form and shell work on the same flags and texts. Giving the
    // editor values here would let its dirty flag drift from the one the grid reads.
    h.recordDirty = &form_.RecordDirty;
    h.cellEditActive = &form_.CellEditActive;
    h.sortText = &form_.shell.datasheetSortText;
    h.filterText = &form_.shell.datasheetFilterText;
    h.totalsRowShown = &form_.shell.totalsRowShown;
    return h;
  }

  SqlRunnerHooks SqlHooks() {
    SqlRunnerHooks h;
    h.dialogs = form_.Services().dialogs;
    h.setStatus = [this](std::u16string_view s) { form_.SetStatus(s); };
    h.setTitle = [this](std::u16string_view s) { form_.SetCaption(u"WorkspaceTitleLabel", s); };
    h.viewMode = [this] { return form_.ViewMode; };
    h.layoutWorkspace = [this](int32_t mode) { form_.LayoutWorkspace(mode); };
    // After an action query the rows shown are read again; a SQL result is
    // closed rather than left showing rows the statement may have changed.
    h.fillObjectList = [this] {
      // The statement's report stays on the status line.
      const std::u16string said = form_.Caption(u"StatusLabel");
      form_.FillObjectList();
      form_.SetStatus(said);
      // Only a datasheet showing a statement's result is closed; when a table or query is shown,
      // control falls through to RefreshShownObject below.
      if ((form_.ViewMode == 0 || form_.ViewMode == 11) &&
          rt::TextEquals(form_.shell.activeRecordSource, kSqlResultSource)) {
        ShellState& s = form_.shell;
        rt::ErrState ignored;
        if (s.currentRecordset) rt::Step(ignored, [&] { s.currentRecordset->Close(); });
        // Dropped before Refresh, which then finds no shell recordset and makes the runtime forget
        // the closed one.
        s.currentRecordset.reset();
        s.recordCount = 0;
        Refresh();
        form_.SetCaption(u"WorkspaceTitleLabel",
                         u"SQL Query Result (closed: the action query may have changed its rows)");
        const auto& update = form_.Services().areas.updateNavigationCaption;
        if (update) update();
        return;
      }
      form_.RefreshShownObject();
    };
    h.resultOpened = [this](const rt::Variant& recordset) {
      // The result becomes the shell's recordset, so both read one object.
      ShellState& s = form_.shell;
      // A value that is no object, or an object of another type, leaves the shell without a
      // recordset.
      s.currentRecordset =
          recordset.isObject() ? std::dynamic_pointer_cast<objects::Recordset>(recordset.object()) : nullptr;
      s.activeRecordSource = std::u16string(kSqlResultSource);
      // Has to come before the count, which the runtime gives for the recordset it holds.
      TakeShellRecordset();
      s.recordCount = runtime_.GetRecordCount();
    };
    return h;
  }

  RecordSaveHooks SaveHooks() {
    RecordSaveHooks h;
    h.dialogs = form_.Services().dialogs;
    h.setStatus = [this](std::u16string_view s) { form_.SetStatus(s); };
    h.viewMode = [this] { return form_.ViewMode; };
    h.currentViewKind = [this] { return GetCurrentViewKind(form_.shell); };
    h.activeRecordSource = [this] { return form_.shell.activeRecordSource; };
    h.openTableDatasheet = [this](const std::u16string& table) { form_.OpenTableDatasheet(table); };
    // Position 0 reads RecordFieldBox1; the labels and the writing of boxes below shift by one in
    // the same way.
    h.boxText = [this](int position) { return form_.Caption(u"RecordFieldBox" + rt::IntToText(position + 1)); };
    h.setBoxText = [this](int position, const std::u16string& text) {
      form_.SetCaption(u"RecordFieldBox" + rt::IntToText(position + 1), text);
    };
    h.labelCaption = [this](int position) {
      return form_.Caption(u"RecordFieldLabel" + rt::IntToText(position + 1));
    };
    // The dragged panel's place becomes the window's, which lays it out.
    h.applyCompactView = [this] {
      form_.RecordPanelLeft = saver_.RecordPanelLeft;
      form_.RecordPanelTop = saver_.RecordPanelTop;
      form_.ApplyCompactView();
    };
    h.saveFormRecord = [this] {
      const auto& save = form_.Services().areas.saveFormRecord;
      if (save) save();
    };
    return h;
  }

  void Fill(ClassicAreas& a) {
    a.refreshDatasheet = [this] { Refresh(); };
    a.datasheetKeyDown = [this](int16_t& key, int16_t shift) {
      // Without an open editor the keys move from the current record.
      if (!form_.CellEditActive) {
        TakeShellRecordset();
        // The row is read from the runtime, so the shell's recordset is taken over first. Form and
        // editor both get it, as the editor starts from its own copy and would otherwise move from
        // the last cell edited.
        form_.CellEditRow = runtime_.GetCurrentRecordPosition(runtime_.GetRecordCount());
        editor_.CellEditRow = form_.CellEditRow;
      }
      editor_.GridKeyDown(key, shift);
      SyncCell();
    };
    // Lets go of what the area keeps from an open database. The recordset is forgotten first, so
    // the cancelled edit has no current record to act on, and the cached lookups go last.
    a.owned.push_back({this, nullptr, [this] {
                         runtime_.ForgetCurrentRecordset();
                         editor_.CancelCellEdit();
                         grid_.RecordWritten();
                         lookups_.Clear();
                       }});
    a.commitCellEdit = [this] { editor_.CommitCellEdit(); };
    a.saveCurrentRecord = [this](bool& saved) { editor_.SaveCurrentRecord(saved); };
    a.cancelRecordEdit = [this] { editor_.CancelRecordEdit(); };
    a.moveCellEditor = [this](int32_t column, int32_t row) {
      editor_.MoveCellEditor(column, row);
      SyncCell();
    };
    // Record panel.
    a.pickLookupComboValue = [this] { saver_.PickLookupComboValue(); };
    a.clearLookupCache = [this] {
      lookups_.Clear();
      // The grid keeps texts of its own, so clearing the lookups alone would leave old display
      // texts on the screen.
      grid_.ClearDisplayTexts();
    };
    // A lookup definition of the field (its rows need not be there).
    a.findFieldLookup = [this](const std::u16string& table, const std::u16string& field) {
      auto db = form_.shell.Database();
      // Without a database, or without an entry for the table, the index is -1 and the answer is
      // false. A field counts only if its name matches, outer blanks ignored, and its row source
      // is not empty.
      const int32_t entry = db ? lookups_.GetEntry(rt::Variant(db), table) : -1;
      if (entry < 0) return false;
      for (const FieldLookup& f : lookups_.Entry(entry).FieldLookups)
        if (rt::TextEquals(rt::Trim(f.FieldName), rt::Trim(field)) && !f.RowSource.empty()) return true;
      return false;
    };
  }

  void Connect() {
    ui::DrawingSurface* canvas = grid_.Canvas();
    canvas->onMouseDown = [this](int16_t button, int16_t shift, int x, int y) {
      editor_.DatasheetMouseDown(button, shift, x, y);
      SyncCell();
    };
    canvas->onMouseMove = [this](int16_t button, int16_t shift, int x, int y) {
      editor_.DatasheetMouseMove(button, shift, x, y);
    };
    canvas->onMouseUp = [this](int16_t button, int16_t shift, int x, int y) {
      editor_.DatasheetMouseUp(button, shift, x, y);
    };
    QObject::connect(grid_.ScrollBar(), &QScrollBar::valueChanged, &form_, [this](int value) {
      // The scroll bar signals a change made by code just as it does a user's drag.
      // DatasheetScrollSync holds back the former, so the grid's own setting of the bar does not
      // come back as a scroll.
      if (!grid_.DatasheetScrollSync) editor_.DatasheetScrollBarChange(value);
    });
    // The datasheet's commands.
    MainForm& f = form_;
    f.AddCommand(u"RunSqlButton", [this] { RunSql(); }, {}, {}, this);
    // Save Record saves what the record panel or Form View shows; neither
    // shown, there is no record to save.
    f.AddCommand(
        u"SaveRecordButton", [this] { saver_.SaveRecordWithValidation(); },
        [this] {
          // Also true with no database open, whatever the panel shows; the view and panel are
          // looked at only once there is one.
          return !GetActiveDatabase(form_.shell) || form_.ViewMode == 10 || !form_.Control(u"RecordEditorHeader")->isHidden();
        },
        {}, this);
    f.AddCommand(u"SubdatasheetButton", [this] { SubdatasheetCommand(); }, {}, {}, this);
    f.AddCommand(u"DeleteButton", [this] { editor_.DeleteCurrentRecordCommand(); }, {}, {}, this);
    f.AddCommand(u"SortButton", [this] { editor_.SortAndFilterCommand(); }, {}, {}, this);
    f.AddCommand(u"FindReplaceButton", [this] { editor_.FindAndReplaceCommand(); }, {}, {}, this);
    f.AddCommand(u"TotalsButton", [this] { editor_.TotalsRowCommand(); }, {}, {}, this);
    // + New Record: the datasheet's new-record row; Form View's new record.
    f.AddCommand(
        u"NewRecordButton",
        [this] {
          if (form_.ViewMode == 10) {
            if (form_.Services().areas.formViewNewRecord) form_.Services().areas.formViewNewRecord();
          } else {
            editor_.StartDatasheetNewRecord();
          }
        },
        [this] {
          const int32_t m = form_.ViewMode;
          // With a database open, modes 0 and 10 pass, mode 11 passes only while the new-record
          // row is shown, and the SQL view, mode 13, does not. With no database it is true in any
          // mode.
          return !GetActiveDatabase(form_.shell) || m == 0 || m == 10 || (m == 11 && grid_.DatasheetNewRowShown);
        },
        {}, this);
  }

  // The active table as master records, each followed by its child records.
  void SubdatasheetCommand() {
    const std::u16string source = form_.shell.activeRecordSource;
    // A statement's result has no table behind it that could serve as master, so it is refused
    // like an empty source. The return comes before the view kind is changed.
    if (!GetActiveDatabase(form_.shell) || source.empty() || source == kSqlResultSource) {
      form_.Message(u"Please select a master table first.", kOkInformation);
      return;
    }
    SetCurrentViewKind(form_.shell, 5);
    ShowHierarchicalSubdatasheet(source);
  }

  void ShowHierarchicalSubdatasheet(const std::u16string& table) {
    form_.SetCaption(u"WorkspaceTitleLabel", u"Hierarchical Subdatasheet View: [" + table + u"]");
    // The lines are shown where the grid was.
    form_.ShowListOverWorkspace(u"Subdatasheet: [" + table + u"]");
    QListWidget* list = form_.List(u"WorkspaceList");
    list->clear();
    std::u16string errorText;
    const auto db = form_.shell.Database();
    // Title and list are already in place, so an error text appears as the only line where the
    // report would have been. The status line changes only when the report succeeds.
    const std::vector<std::u16string> lines =
        BuildSubdatasheetReport(db ? rt::Variant(db) : rt::Variant::Nothing(), table, u"", errorText);
    if (!errorText.empty()) {
      list->addItem(Qs(u"Subdatasheet Error: " + errorText));
      return;
    }
    for (const std::u16string& line : lines) list->addItem(Qs(line));
    form_.SetStatus(u"Subdatasheet view active for table [" + table + u"].");
  }

  // The SQL view runs its own text; elsewhere the command bar's.
  void RunSql() {
    if (form_.ViewMode == 13) {
      auto* view = static_cast<QPlainTextEdit*>(form_.Control(u"SqlViewTextBox"));
      sql_.ExecuteSqlCommand(Us(view->toPlainText()));
    } else {
      sql_.ExecuteSqlCommand(form_.Caption(u"SqlCommandBox"));
    }
  }

  MainForm& form_;
  QPointer<MainForm> window_{&form_};
  // Members are made in this order and destroyed in reverse. The grid holds the addresses of the
  // runtime and the lookups, and the editor, SQL runner and saver work on the grid, so moving a
  // line here can leave one part using another that does not exist yet.
  FormRuntime runtime_;
  LookupCache lookups_;
  DatasheetGrid grid_;
  DatasheetEditor editor_;
  SqlRunner sql_;
  RecordSaver saver_;
  RecordPanelEvents panel_;
  EditorKeyEvents keys_;
};

DatasheetBinding::DatasheetBinding(MainForm& form) : area_(std::make_unique<DatasheetArea>(form)) {}
// Defined here, where DatasheetArea is a complete type; the unique_ptr could not delete it where
// the class is only declared.
DatasheetBinding::~DatasheetBinding() = default;

}  // namespace classic
