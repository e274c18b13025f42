// MainForm's construction, the view modes and their pane placement, the keys
// of the editing controls and the colour themes.
#include "classic/shell/main_form.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include "automation/error.h"
#include "automation/text.h"
#include "classic/shell/shell_state.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"
#include "ui/system_colors.h"
#include "vba/session.h"

namespace classic {

namespace {

// The length is passed along because a string view need not end in a null. The QString holds its
// own copy of the characters.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// A button shows "&" as a mnemonic mark; captions such as "Compact & Repair"
// are shown as written.
QString ButtonText(std::u16string_view caption) { return Q(caption).replace(u'&', QStringLiteral("&&")); }
// Undoes ButtonText, so a caption is read back as it was set: "Compact & Repair" is held by the
// button as "Compact && Repair".
std::u16string ButtonCaption(const QPushButton& button) {
  return button.text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdU16String();
}

namespace {

// The command buttons of the ribbon's pool, in the order they are made; the
// last two belong to the pool but are never shown.
constexpr std::u16string_view kRibbonButtons[] = {
    u"DesignViewButton",  u"DeleteButton",       u"SortButton",          u"FindReplaceButton",
    u"TotalsButton",      u"SubdatasheetButton", u"RelationsButton",     u"ModifySchemaButton",
    u"SaveObjectButton",  u"QueryDatasheetButton", u"QueryDesignViewButton", u"SqlViewButton",
    u"RunQueryButton",    u"QbeDesignButton",    u"QueryBuilderButton",  u"CrossTabButton",
    u"FormViewButton",    u"FormDesignButton",   u"NewFormButton",       u"AddControlButton",
    u"SaveRecordButton",  u"NewRecordButton",    u"VbaButton",           u"RunSubButton",
    u"SaveModuleButton",  u"NewDbButton",        u"OpenDbButton",        u"CloseDbButton",
    u"ExportAccdbButton", u"CompactRepairButton", u"DiagnosticsButton",  u"ThemeButton",
    u"NewTableButton",    u"ReportWizardButton", u"MacroButton",         u"ImportButton",
    u"ExportCsvButton",   u"ExportJsonButton",   u"PrintPdfButton",      u"LinkedTablesButton",
    u"ErdMapButton",      u"DocumenterButton",   u"RibbonPoolButton1",   u"RibbonPoolButton2"};

// The bar stands directly at the right edge of its canvas. In the datasheet view the canvas ends
// at 238 + 954 = 1192, which is the bar's left position.
constexpr int kScrollBarWidth = 17;
constexpr int32_t kOkExclamation = 0x30;

// The controls of the record editor panel.
constexpr std::u16string_view kRecordPanelControls[] = {
    u"RecordEditorHeader", u"RecordFieldLabel1", u"RecordFieldBox1",  u"RecordFieldLabel2",      u"RecordFieldBox2",
    u"RecordFieldLabel3",  u"RecordFieldBox3",   u"RecordFieldLabel4", u"RecordFieldBox4",       u"RecordFieldLabel5",
    u"RecordFieldBox5",    u"RecordEditorTitle", u"RecordEditorSideButton", u"CompactViewButton", u"SaveRecordButton",
    u"NewRecordButton"};

}  // namespace

// The window is the parent of each control, so Qt deletes them with it and controls_ needs only
// plain pointers. The explicit hide matters: a child that was not hidden would appear together
// with the window. The caption is used for buttons and labels and ignored for other types. Names
// have to be unique, because emplace keeps the first entry for a repeated name and the later
// control could not be found by it.
template <typename T>
T* MainForm::Make(std::u16string_view name, std::u16string_view caption) {
  T* w = new T(this);
  w->setObjectName(Q(name));
  if constexpr (std::is_same_v<T, QPushButton>) {
    w->setText(ButtonText(caption));
  } else if constexpr (std::is_same_v<T, QLabel>) {
    w->setText(Q(caption));
  }
  w->hide();
  controls_.emplace(std::u16string(name), w);
  return w;
}

MainForm::MainForm(ShellServices services, QWidget* parent)
    : QWidget(parent), shell(*services.session), services_(std::move(services)) {
  // By now shell has been bound to the session inside services, which has to happen before
  // services is moved into services_. Members are initialised in the order of their declaration,
  // so shell must stay declared ahead of services_.
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Q(kMessageTitle));
  resize(kDesignWidth, kDesignHeight);
  BuildControls();
  ConnectCommands();
  // The callback holds this window, so the destructor clears it. An empty optional means the
  // prompt returned false, which differs from credentials whose texts are empty.
  shell.signInPrompt = [this](const std::u16string& path, const std::u16string& failure) {
    Credentials c;
    if (!SignInPrompt(path, failure, c.username, c.password)) return std::optional<Credentials>();
    return std::optional<Credentials>(std::move(c));
  };
  // The session's code shows its boxes through the window's prompt service
  // while the window lives.
  shell.session.interpreter.dialogs = services_.dialogs;
}

MainForm::~MainForm() {
  // The interpreter's dialogs are cleared only while they are still this window's own, so a
  // service set by someone else in the meantime stays in place. The sign-in callback has to go in
  // any case, because calling it after this point would use a destroyed window.
  if (shell.session.interpreter.dialogs == services_.dialogs) shell.session.interpreter.dialogs = nullptr;
  shell.signInPrompt = nullptr;
  shell.databaseClosed = nullptr;
}

// Makes the controls once and leaves the placing of most of them to LayoutWorkspace. The order of
// creation is also Qt's default tab order, so moving a line here changes where the focus goes
// next. The names are the only link to the rest of the class: several callers use the result of
// Control without a null test, so a renamed control must be renamed there too.
void MainForm::BuildControls() {
  // The tab row.
  struct Tab {
    std::u16string_view name, caption;
    int left, width;
  };
  for (const Tab& t : {Tab{u"FileTabButton", u"FILE", 12, 70}, Tab{u"HomeTabButton", u"HOME", 88, 70},
                       Tab{u"CreateTabButton", u"CREATE", 164, 80},
                       Tab{u"ExternalTabButton", u"EXTERNAL DATA", 250, 110},
                       Tab{u"ToolsTabButton", u"DATABASE TOOLS", 366, 120}}) {
    // Each tab starts 6 pixels after the one before it ends: 12 + 70 + 6 = 88, then 88 + 70 + 6 =
    // 164, and so on to 366.
    QPushButton* b = Make<QPushButton>(t.name, t.caption);
    b->setGeometry(t.left, 4, t.width, 28);
    b->show();
  }
  // SaveRecordButton and NewRecordButton are made in this loop even though the record panel uses
  // them as well. The panel's section below must not make them again.
  for (std::u16string_view name : kRibbonButtons) ribbonButtons_.push_back(Make<QPushButton>(name));
  SetCaption(u"ThemeButton", u"Theme: Light");
  Make<QPushButton>(u"RibbonLeftButton", u"<")->setAccessibleName(QStringLiteral("Scroll the ribbon left"));
  Make<QPushButton>(u"RibbonRightButton", u">")->setAccessibleName(QStringLiteral("Scroll the ribbon right"));

  // The database window column.
  Make<QLabel>(u"WelcomeLabel", u"No database open. Click 'Open DB...' or 'New DB [+]' to begin.")
      ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Make<QPushButton>(u"CategoryButton", u"Category: " + GetObjectCategoryCaption(shell.objectCategoryIndex));
  Make<QLabel>(u"CategoryLabel", GetObjectCategoryCaption(shell.objectCategoryIndex) + u":");
  Make<QLineEdit>(u"ObjectSearchBox")->setPlaceholderText(QStringLiteral("Search objects"));
  Make<QListWidget>(u"ObjectList")->setAccessibleName(QStringLiteral("Database objects"));

  // The workspace panes.
  Make<QLabel>(u"WorkspaceTitleLabel", u"Datasheet View:");
  Make<QLabel>(u"PaneCaptionLabel");
  Make<QListWidget>(u"WorkspaceList")->setAccessibleName(QStringLiteral("Workspace list"));
  for (std::u16string_view c : {u"DatasheetCanvas", u"DiagramCanvas", u"QueryGridCanvas", u"FormSurfaceCanvas"})
    Make<ui::DrawingSurface>(c)->setAccessibleName(Q(c));
  Make<QScrollBar>(u"DatasheetScrollBar")->setOrientation(Qt::Vertical);
  // The in-place editors, laid over a cell of the grid when it is edited.
  Make<QLineEdit>(u"CellEditorBox");
  // An editable combo box has a line edit inside it. The focus tests in this class therefore
  // accept the combo and also any widget it contains.
  Make<QComboBox>(u"LookupPickerCombo")->setEditable(true);
  Make<QScrollBar>(u"FormSurfaceScrollBar")->setOrientation(Qt::Vertical);
  Make<QLabel>(u"SidePaneCaption");
  Make<QListWidget>(u"SidePaneList")->setAccessibleName(QStringLiteral("Side pane"));
  Make<QPlainTextEdit>(u"SqlViewTextBox")->setAccessibleName(QStringLiteral("SQL view"));
  Make<QLabel>(u"CodeWindowLabel", u"(General)");
  Make<QLineEdit>(u"ObjectBox")->setAccessibleName(QStringLiteral("Object"));
  Make<QLineEdit>(u"ProcedureBox")->setAccessibleName(QStringLiteral("Procedure"));
  Make<QPlainTextEdit>(u"CodeWindowText")->setAccessibleName(QStringLiteral("Code window"));
  Make<QListWidget>(u"CodeLineList")->setAccessibleName(QStringLiteral("Code lines"));

  // The record editor panel.
  Make<QLabel>(u"RecordEditorHeader", u"Record Editor");
  Make<QPushButton>(u"CompactViewButton", u"CALL MODULE");
  // ApplyCompactView builds the same numbered names for its five rows, and kRecordPanelControls
  // lists them. A change of the count has to be made in all three places.
  for (int i = 1; i <= 5; ++i) {
    Make<QLabel>(u"RecordFieldLabel" + rt::U(std::to_string(i)));
    Make<QLineEdit>(u"RecordFieldBox" + rt::U(std::to_string(i)));
  }
  Make<QPushButton>(u"RecordEditorSideButton", u"...");
  Make<QLabel>(u"RecordEditorTitle");

  // The record navigation row, placed at its design positions (with "Record:").
  Make<QLabel>(u"RecordNavLabel", u"Record:")->setGeometry(238, 636, 44, 18);
  struct Nav {
    std::u16string_view name, caption;
    int left, width;
  };
  for (const Nav& n : {Nav{u"NavFirstButton", u"|<", 286, 36}, Nav{u"NavPreviousButton", u"<", 326, 36},
                       Nav{u"NavNextButton", u">", 480, 36}, Nav{u"NavLastButton", u">|", 520, 36},
                       Nav{u"NavNewButton", u">*", 560, 44}})
    Make<QPushButton>(n.name, n.caption)->setGeometry(n.left, 632, n.width, 24);
  Make<QLineEdit>(u"RecordNumberBox")->setGeometry(366, 632, 46, 24);
  Make<QLabel>(u"RecordCountLabel", u"of 0")->setGeometry(416, 636, 60, 18);
  Make<QLabel>(u"CurrentRecordLabel")->setGeometry(608, 636, 640, 18);

  // The SQL command bar and the status line.
  Make<QLabel>(u"SqlBarLabel", u"SQL:");
  Make<QLineEdit>(u"SqlCommandBox")->setAccessibleName(QStringLiteral("SQL command"));
  Make<QPushButton>(u"RunSqlButton", u"Run SQL (!) (Trial)");
  Make<QPushButton>(u"SqlBarAuxButton", u"Eval Expr (?)");
  Make<QLabel>(u"StatusLabel");
  // These labels are read by their text, as shown; the description says
  // what each line is.
  Control(u"StatusLabel")->setAccessibleDescription(QStringLiteral("Status line"));
  Control(u"WelcomeLabel")->setAccessibleDescription(QStringLiteral("Welcome"));
  Control(u"WorkspaceTitleLabel")->setAccessibleDescription(QStringLiteral("Workspace title"));
  ArrangeViewPanes();
}

// Gives null for a name that Make never registered.
QWidget* MainForm::Control(std::u16string_view name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

// A cast of null gives null, so an unknown name passes through every test and ends as an empty
// text, as does a control without a text of its own, such as a list.
std::u16string MainForm::Caption(std::u16string_view name) const {
  QWidget* w = Control(name);
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdU16String();
  if (auto* b = qobject_cast<QPushButton*>(w)) return ButtonCaption(*b);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdU16String();
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText().toStdU16String();
  return {};
}

// Covers the same control types as Caption and ignores others and unknown names. Button texts go
// through ButtonText, so Caption returns exactly what was set.
void MainForm::SetCaption(std::u16string_view name, std::u16string_view text) {
  QWidget* w = Control(name);
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(Q(text));
  else if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(ButtonText(text));
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(Q(text));
  else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) t->setPlainText(Q(text));
}

// Every command reports on the status line: the controls' states follow.
void MainForm::SetStatus(std::u16string_view text) {
  SetCaption(u"StatusLabel", text);
  RefreshCommandStates();
}

// Null for an unknown name and also for a control that is not a list.
QListWidget* MainForm::List(std::u16string_view name) const { return qobject_cast<QListWidget*>(Control(name)); }

ui::DrawingSurface* MainForm::Canvas(std::u16string_view name) const {
  return qobject_cast<ui::DrawingSurface*>(Control(name));
}

int32_t MainForm::Message(std::u16string_view prompt, int32_t style, std::u16string_view title) {
  return services_.dialogs->ShowMessageBox(prompt, style, title);
}

// The place is set before the control is shown, so it does not appear at its old position first.
// Unknown names are skipped.
void MainForm::Show(std::u16string_view name, int l, int t, int w, int h) {
  if (QWidget* c = Control(name)) {
    c->setGeometry(l, t, w, h);
    c->show();
  }
}

// Unlike Show this keeps the control's present size.
void MainForm::ShowAt(std::u16string_view name, int l, int t) {
  if (QWidget* c = Control(name)) {
    c->move(l, t);
    c->show();
  }
}

void MainForm::Hide(std::u16string_view name) {
  if (QWidget* c = Control(name)) c->hide();
}

// ---- Window start and view modes ----

void MainForm::MainWindowLoad() {
  // A missing engine is only reported on the status line. The window is still laid out and shown.
  if (InitDatabaseEngine(shell))
    SetStatus(u"Ready | Engine v" + GetEngineVersionText(shell) + u" Active | Mode: Table Datasheet");
  else
    SetStatus(u"Notice: Database Engine not detected. Please register DLLs before connecting.");
  RecordPanelLeft = 690;
  RecordPanelTop = 130;
  RecordPanelWidth = 500;
  RecordPanelVisible = true;
  RecordPanelExpanded = false;
  UpdateRibbon(u"TABLE");
  LayoutWorkspace(0);
  if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
  showMaximized();
  // Maximising changes the window's size after LayoutWorkspace has arranged the panes, so they are
  // arranged once more.
  ArrangeViewPanes();
}

// Leaving a datasheet: the pending value and record are saved. What the
// database refuses cannot stay on a view that goes: it is dropped, and said.
void MainForm::CommitPendingEdit() {
  const ClassicAreas& a = services_.areas;
  // The cell comes before the record, so the test for a changed record sees the state after the
  // cell's value was taken or dropped.
  if (CellEditActive && a.commitCellEdit) {
    a.commitCellEdit();
    // commitCellEdit returns nothing. An editor that is still active after the call is the sign
    // that the value was refused. The reason is read from the status line before the editor is
    // closed.
    if (CellEditActive) {
      Message(u"The value typed in the datasheet was not saved: " + Caption(u"StatusLabel"), kOkExclamation,
              u"Unsaved Changes");
      HideCellEditor();
    }
  }
  if (RecordDirty && a.saveCurrentRecord) {
    // Starts as false, so a callback that does not set it counts as a refusal.
    bool saved = false;
    a.saveCurrentRecord(saved);
    if (!saved) {
      if (a.cancelRecordEdit) a.cancelRecordEdit();
      // Cleared here as well, so the record does not stay marked as changed when no cancel
      // callback is set.
      RecordDirty = false;
    }
  }
}

// Switches the workspace to a view mode. Pending edits are settled first, while ViewMode still
// names the old view. Then everything is hidden, the panes of the new mode are shown at their
// design positions, ArrangeViewPanes is called and the focus is put back. The command states come
// last, so they are worked out from the finished layout.
void MainForm::LayoutWorkspace(int32_t mode) {
  // Modes 0 and 11 both use the datasheet grid. Going from 0 to 11 commits the edit, while laying
  // out the same mode again leaves it open.
  if ((ViewMode == 0 || ViewMode == 11) && ViewMode != mode) CommitPendingEdit();
  ViewMode = mode;
  ShownReport.reset();
  SetCurrentViewKind(shell, mode);
  // Modes 11 to 13 keep the query name, so it survives a change among these three. Any other mode
  // forgets it.
  if (mode < 11 || mode > 13) CurrentQueryName.clear();

  // Hiding the focused pane hands the keys to the next control in line (the
  // SQL box); the pane takes them back when it shows again, the grid for its
  // editors.
  QWidget* canvas = Control(u"DatasheetCanvas");
  QWidget* picker = Control(u"LookupPickerCombo");
  // A QPointer becomes null if its widget is deleted, so the focus code at the end cannot touch a
  // widget that went away while the panes were being changed.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const bool inGrid = focused && (focused == canvas || focused == Control(u"CellEditorBox") || focused == picker ||
                                  picker->isAncestorOf(focused));

  rt::ErrState ignored;  // from here on a pane that cannot be placed is skipped
  rt::Step(ignored, [&] { HideAllWorkspacePanes(); });
  HideRecordPanel();
  for (std::u16string_view n : {u"CodeWindowLabel", u"ObjectBox", u"ProcedureBox", u"CodeWindowText",
                                u"CodeLineList", u"SidePaneCaption", u"SidePaneList"})
    Hide(n);
  Control(u"WorkspaceTitleLabel")->show();

  rt::Step(ignored, [&] {
    // Everything was hidden above, so each case shows only what its view needs. The full work area
    // runs from x 238 to about 1208 and from y 104 to 626.
    switch (mode) {
      case 0:
      case 11:
        Show(u"DatasheetCanvas", 238, 104, 954, 522);
        Show(u"DatasheetScrollBar", 1192, 104, kScrollBarWidth, 522);
        break;
      // The grid gives up its lower part: it ends at 104 + 300 = 404, the caption follows at 410
      // and the property list at 432.
      case 1:
        Show(u"DatasheetCanvas", 238, 104, 954, 300);
        Show(u"DatasheetScrollBar", 1192, 104, kScrollBarWidth, 300);
        SetCaption(u"SidePaneCaption", u"Field Properties (General / Lookup):");
        Show(u"SidePaneCaption", 238, 410, 954, 20);
        Show(u"SidePaneList", 238, 432, 954, 190);
        break;
      case 4:
        SetCaption(u"WorkspaceTitleLabel", u"VBA Module Editor (IDE)");
        SetCaption(u"PaneCaptionLabel", u"Immediate Window / Procedure Output:");
        Show(u"PaneCaptionLabel", 238, 508, 970, 20);
        Show(u"CodeWindowLabel", 238, 126, 190, 20);
        Show(u"ObjectBox", 440, 124, 240, 24);
        Show(u"ProcedureBox", 690, 124, 240, 24);
        Show(u"CodeWindowText", 238, 154, 970, 350);
        // The framed view with the immediate window's history, readable below the code.
        Show(u"WorkspaceList", 238, 530, 970, 92);
        break;
      case 6:
        Show(u"FormSurfaceCanvas", 238, 104, 638, 522);
        Show(u"FormSurfaceScrollBar", 878, 104, kScrollBarWidth, 522);
        SetCaption(u"SidePaneCaption", u"Property Sheet");
        Show(u"SidePaneCaption", 896, 104, 312, 22);
        Show(u"SidePaneList", 896, 128, 312, 498);
        break;
      case 8:
        Show(u"DiagramCanvas", 238, 104, 774, 250);
        SetCaption(u"SidePaneCaption", u"Add Tables (Dbl-Click):");
        Show(u"SidePaneCaption", 1016, 104, 192, 22);
        Show(u"SidePaneList", 1016, 126, 192, 228);
        FillNavigationItems();
        SetCaption(u"PaneCaptionLabel", u"Active Relationships (Drag fields between tables above to link, or "
                                         u"Dbl-Click below to Add / Delete):");
        Show(u"PaneCaptionLabel", 238, 360, 970, 20);
        Show(u"WorkspaceList", 238, 382, 970, 240);
        HideRecordNavigationBar(false);
        break;
      case 10:
        Hide(u"RecordEditorHeader");
        Hide(u"CompactViewButton");
        // This button belongs to the ribbon as well as the record panel. In the form view it is
        // wanted only while the ribbon shows the FORM tab.
        if (RibbonTab == u"FORM") Control(u"SaveRecordButton")->show();
        Show(u"FormSurfaceCanvas", 238, 104, 954, 522);
        Show(u"FormSurfaceScrollBar", 1192, 104, kScrollBarWidth, 522);
        // Moves the bar to the right to make room for the "Record:" label and shows it again,
        // since HideAllWorkspacePanes hid all of it.
        PlaceRecordNavigationBar(true);
        break;
      case 12:
        Show(u"DiagramCanvas", 238, 104, 774, 240);
        SetCaption(u"SidePaneCaption", u"Add Tables (Dbl-Click):");
        Show(u"SidePaneCaption", 1016, 104, 192, 22);
        Show(u"SidePaneList", 1016, 126, 192, 218);
        FillNavigationItems();
        Show(u"QueryGridCanvas", 238, 350, 970, 272);
        HideRecordNavigationBar(false);
        break;
      case 13:
        Show(u"SqlViewTextBox", 238, 104, 970, 518);
        HideRecordNavigationBar(false);
        break;
      // A mode without a case of its own gets a caption above a list of full height.
      default:
        Show(u"PaneCaptionLabel", 238, 104, 970, 20);
        Show(u"WorkspaceList", 238, 126, 970, 496);
        break;
    }
    if (mode == 0 || mode == 1 || mode == 6 || mode == 8 || mode == 10 || mode == 11 || mode == 12 || mode == 13)
      RecordPanelVisible = false;
    // The flag has just been cleared for this mode, so ApplyCompactView takes its early exit and
    // hides the panel.
    if (mode == 8) ApplyCompactView();
  });
  rt::Step(ignored, [&] { ArrangeViewPanes(); });
  // A widget that is still visible gets the keys back. If it was one of the grid's editors and is
  // now hidden, the grid takes them instead. In other cases the focus stays where Qt put it.
  if (focused && focused->isVisible()) {
    if (QApplication::focusWidget() != focused) focused->setFocus();
  } else if (inGrid && canvas->isVisible()) {
    canvas->setFocus();
  }
  RefreshCommandStates();
}

void MainForm::HideAllWorkspacePanes() {
  for (std::u16string_view n : {u"FormSurfaceCanvas", u"FormSurfaceScrollBar", u"DatasheetCanvas",
                                u"DatasheetScrollBar", u"DiagramCanvas", u"QueryGridCanvas", u"SqlViewTextBox",
                                u"PaneCaptionLabel", u"WorkspaceList"})
    Hide(n);
  rt::ErrState ignored;
  if (services_.areas.hidePooledControls) rt::Step(ignored, [&] { services_.areas.hidePooledControls(); });
  if (services_.areas.resetSubformSlots) rt::Step(ignored, [&] { services_.areas.resetSubformSlots(); });
  // The bar is moved to its position without the label before it is hidden. This removes the 48
  // pixel shift the form view may have left behind.
  PlaceRecordNavigationBar(false);
  HideRecordNavigationBar(true);
}

void MainForm::PlaceRecordNavigationBar(bool showRecordLabel) {
  // The table below holds the positions without the label. Adding 48 gives the ones BuildControls
  // uses: 238 becomes 286 for the first button, 318 becomes 366 for the number box and 432 becomes
  // 480 for the next button.
  const int d = showRecordLabel ? 48 : 0;
  QWidget* label = Control(u"RecordNavLabel");
  label->move(238, 636);
  label->setVisible(showRecordLabel);
  struct At {
    std::u16string_view name;
    int left;
  };
  for (const At& a : {At{u"NavFirstButton", 238}, At{u"NavPreviousButton", 278}, At{u"RecordNumberBox", 318},
                      At{u"RecordCountLabel", 368}, At{u"NavNextButton", 432}, At{u"NavLastButton", 472}}) {
    QWidget* w = Control(a.name);
    // Only the left position changes. The count label keeps its own y, four pixels below that of
    // the buttons.
    w->move(a.left + d, w->y());
  }
  QWidget* next = Control(u"NavNewButton");
  next->move(512 + d, 632);
  next->setVisible(showRecordLabel);
  QWidget* current = Control(u"CurrentRecordLabel");
  // The label loses as much width as it moves, so its right edge stays put: 560 + 688 and 608 +
  // 640 are both 1248.
  current->setGeometry(560 + d, current->y(), 688 - d, current->height());
  // Without the label the controls are moved but not shown. The caller decides whether they
  // appear.
  if (showRecordLabel)
    for (std::u16string_view n : {u"NavFirstButton", u"NavPreviousButton", u"RecordNumberBox", u"RecordCountLabel",
                                  u"NavNextButton", u"NavLastButton", u"CurrentRecordLabel"})
      Control(n)->show();
  ArrangeViewPanes();
}

// RecordNavLabel and NavNewButton are hidden only on request; the other seven controls are hidden
// in either case.
void MainForm::HideRecordNavigationBar(bool includeLabel) {
  for (std::u16string_view n : {u"NavFirstButton", u"NavPreviousButton", u"RecordNumberBox", u"RecordCountLabel",
                                u"NavNextButton", u"NavLastButton", u"CurrentRecordLabel"})
    Hide(n);
  if (includeLabel) {
    Hide(u"RecordNavLabel");
    Hide(u"NavNewButton");
  }
}

// The record panel's two buttons are also the form row's "Save Form Record"
// and "+ New Record": where the ribbon shows them they stay.
void MainForm::HideRecordPanel() {
  for (std::u16string_view n : kRecordPanelControls) {
    const QWidget* w = Control(n);
    const bool inRibbon = std::any_of(ribbonRow_.begin(), ribbonRow_.end(),
                                      [n](const RibbonSlot& slot) { return slot.button == n; });
    // Being listed in ribbonRow_ is not enough, because the button may at present stand in the
    // panel. It is kept only if it is also shown at y 38, the height of the ribbon row.
    // isVisibleTo asks about visibility within this window, so the test works before the window
    // itself is on screen.
    if (!(inRibbon && w && w->isVisibleTo(this) && w->y() == 38)) Hide(n);
  }
}

void MainForm::ApplyCompactView() {
  if (!RecordPanelVisible) {
    HideRecordPanel();
    return;
  }
  // The lower limit keeps the boxes usable: at 340 a normal box is 220 wide and the fifth still
  // has 160.
  const int p = static_cast<int>(std::max(RecordPanelWidth, 340.0f));
  const int x = static_cast<int>(RecordPanelLeft);
  const int y0 = static_cast<int>(RecordPanelTop);
  Show(u"RecordEditorHeader", x, y0, p, 22);
  SetCaption(u"CompactViewButton", RecordPanelExpanded ? u"Compact View [-]" : u"Expand View [+]");
  Show(u"CompactViewButton", x + p - 130, y0, 130, 22);
  const int lw = 90, bw = p - 120;
  int y = y0 + 28;
  for (int row = 1; row <= 5; ++row) {
    const std::u16string n = rt::U(std::to_string(row));
    // A field row without a label text is skipped and y stays as it is, so the rows after it move
    // up and leave no gap.
    if (Caption(u"RecordFieldLabel" + n).empty()) continue;
    Show(u"RecordFieldLabel" + n, x, y + 2, lw, 20);
    if (row < 5) {
      Show(u"RecordFieldBox" + n, x + lw + 4, y, bw, 24);
    } else {
      // The fifth box shares its line with the side button. It is 60 pixels narrower, and the
      // button starts 4 pixels after its end. The button is only placed here, not shown.
      Show(u"RecordFieldBox" + n, x + lw + 4, y, bw - 60, 24);
      Control(u"RecordEditorSideButton")->setGeometry(x + lw + 4 + bw - 56, y, 54, 24);
    }
    y += 30;
  }
  Show(u"RecordEditorTitle", x, y, p, 18);
  y += 22;
  // The caption is set each time because the ribbon's form row uses the same button under another
  // caption.
  SetCaption(u"SaveRecordButton", u"Save Record");
  Show(u"SaveRecordButton", x, y, 110, 26);
  SetCaption(u"NewRecordButton", u"+ New Record");
  Show(u"NewRecordButton", x + 120, y, 110, 26);
}

// A result of true ends the event here. In all other cases it goes on to the watched control.
bool MainForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the object list opens the entry, as a click does.
  if (watched == Control(u"ObjectList") && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      QListWidget* list = List(u"ObjectList");
      if (QListWidgetItem* item = list->currentItem()) {
        // In Qt an item can be current without being selected. Selecting it first leaves the list
        // as a click would. With no current item the key is passed on to the list.
        item->setSelected(true);
        ActivateObject();
        return true;
      }
    }
  }
  // The mouse wheel over the grid or the form surface scrolls it, as over
  // its scroll bar.
  if (event->type() == QEvent::Wheel) {
    const std::u16string_view bar = watched == Control(u"DatasheetCanvas")     ? u"DatasheetScrollBar"
                                    : watched == Control(u"FormSurfaceCanvas") ? u"FormSurfaceScrollBar"
                                                                                : u"";
    // The name is empty for all other controls, and a hidden bar is not used. The wheel event then
    // takes its normal way.
    if (QWidget* target = bar.empty() ? nullptr : Control(bar); target && !target->isHidden()) {
      // sendEvent delivers the event at once and does not take ownership of it, so the same event
      // can be handed on.
      QCoreApplication::sendEvent(target, event);
      return true;
    }
  }
  if (watched == Control(u"CodeWindowText") && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    int16_t code = ui::KeyCodeFromQt(key->key());
    const int16_t shift = ui::ShiftStateFromQt(static_cast<int>(key->modifiers()));
    // A code of zero skips the handler. Otherwise a zero after the call could not be told apart
    // from a key that had none to begin with.
    if (code != 0) {
      CodeWindowKeyDown(code, shift);
      if (code == 0) return true;  // the key was consumed
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Keys ----

void MainForm::SuppressEnterKey(int16_t& keyAscii) {
  // A key code of zero tells the caller that the key has been used up. The other key handlers here
  // follow the same convention.
  if (keyAscii == ui::key::kReturn) keyAscii = 0;
}

// Handles the editing keys for the view that is shown: 1 is the table design grid, 12 the query
// grid, 10 the form, and 0 and 11 the datasheet. A key that was used is set to zero; one that is
// left unchanged goes on to the control.
void MainForm::HandleWorkspaceKeyDown(int16_t& keyCode, int16_t shift) {
  const ClassicAreas& a = services_.areas;
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  const bool shifted = (shift & ui::shift::kShiftMask) != 0;
  if (ViewMode == 1) {
    // The whole shift state must equal Ctrl, so Ctrl+Shift+S is not taken. The test for shifted
    // above looks at a single bit and ignores other modifiers.
    if (shift == ui::shift::kCtrlMask && keyCode == 'S') {
      keyCode = 0;
      call(a.saveTableDesign);
    } else if (keyCode == ui::key::kReturn || keyCode == ui::key::kTab) {
      // The edit is taken and the editor moves on within the grid.
      const bool back = keyCode == ui::key::kTab && shifted;
      keyCode = 0;
      if (a.moveTableDesignEditor) a.moveTableDesignEditor(back);
      else call(a.editTableDesignGrid);
    } else if (keyCode == ui::key::kEscape) {
      keyCode = 0;
      // Escape closes the design editors without passing their text to a callback.
      DesignGridEditActive = false;
      Hide(u"CellEditorBox");
      Hide(u"LookupPickerCombo");
    }
    return;
  }
  if (ViewMode == 12) {
    if (keyCode == ui::key::kReturn) {
      keyCode = 0;
      call(a.fillQueryGridLists);
    }
    return;
  }
  if (ViewMode == 10) {
    if (keyCode == ui::key::kReturn) {
      keyCode = 0;
      call(a.filterFormBySearchText);
    }
    return;
  }
  if (ViewMode != 0 && ViewMode != 11) return;
  // The grid's own keys first (Delete, Ctrl+F, the page keys, undoing a
  // saved record); it also brings the editor's cell to the current record.
  if (a.datasheetKeyDown) {
    a.datasheetKeyDown(keyCode, shift);
    if (keyCode == 0) return;
  }
  auto move = [&](int32_t column, int32_t row) {
    if (a.moveCellEditor) a.moveCellEditor(column, row);
  };
  // A value the database refused stays in the editor: the editor does not move.
  auto commit = [&] {
    call(a.commitCellEdit);
    return !CellEditActive;
  };
  switch (keyCode) {
    case ui::key::kReturn:
      // A refused value leaves the switch with break, not return, so the key still counts as used
      // and does not reach the editor.
      if (!commit()) break;
      // Shift+Enter saves the record and the editor is not moved. Plain Enter goes one column to
      // the right in the same row.
      if (shifted) {
        bool saved = false;
        if (a.saveCurrentRecord) a.saveCurrentRecord(saved);
      } else {
        move(CellEditColumn + 1, CellEditRow);
      }
      break;
    case ui::key::kTab:
      if (commit()) move(shifted ? CellEditColumn - 1 : CellEditColumn + 1, CellEditRow);
      break;
    case ui::key::kEscape:
      // Escape works in two stages: the first press closes the editor and drops the typed value,
      // and a press with no editor open undoes the changes to the record.
      if (CellEditActive) HideCellEditor();
      else if (RecordDirty) call(a.cancelRecordEdit);
      break;
    case ui::key::kUp:
      // In row 0 the value is still committed, but there is no row above to move to.
      if (commit() && CellEditRow > 0) move(CellEditColumn, CellEditRow - 1);
      break;
    case ui::key::kDown:
      if (commit()) move(CellEditColumn, CellEditRow + 1);
      break;
    default:
      // Keys not listed return with keyCode unchanged. All the others reach the line below the
      // switch.
      return;
  }
  keyCode = 0;
}

// Takes the open editor's value when the focus leaves it, through the same callbacks the keys use.
// The view decides which one; in a view outside these three groups nothing happens.
void MainForm::CommitEditorOnLeave() {
  const ClassicAreas& a = services_.areas;
  if ((ViewMode == 0 || ViewMode == 11) && a.commitCellEdit) a.commitCellEdit();
  else if (ViewMode == 12 && a.fillQueryGridLists) a.fillQueryGridLists();
  else if (ViewMode == 1 && a.editTableDesignGrid) a.editTableDesignGrid();
}

void MainForm::HideCellEditor() {
  // Without an open editor there is nothing to close, and the grid is not redrawn.
  if (!CellEditActive) return;
  // The keys stay with the grid, never with the next control in line.
  QWidget* focused = QApplication::focusWidget();
  // The focus has to move before the editors are hidden, because Qt passes it on as soon as a
  // focused widget is hidden.
  if (focused && (focused == Control(u"CellEditorBox") || Control(u"LookupPickerCombo")->isAncestorOf(focused) ||
                  focused == Control(u"LookupPickerCombo")))
    Control(u"DatasheetCanvas")->setFocus();
  Hide(u"CellEditorBox");
  Hide(u"LookupPickerCombo");
  // Cleared before the refresh, so the grid is drawn in the state without an editor.
  CellEditActive = false;
  RefreshDatasheet();
}

// ---- Themes ----

void MainForm::ToggleTheme() {
  // The result is the new state after the switch: true means dark. The light theme takes the
  // platform's own colours, while the dark one uses fixed values.
  if (ToggleDarkTheme(shell)) {
    SetCaption(u"ThemeButton", u"Theme: Dark");
    SetStatus(u"Switched to Modern Dark Theme.");
    ApplyThemeColours(0x252526, 0x1E1E1E, 0xF0F0F0);
  } else {
    SetCaption(u"ThemeButton", u"Theme: Light");
    SetStatus(u"Switched to Classic Light Theme.");
    ApplyThemeColours(ui::SystemColor(ui::syscolor::kButtonFace), ui::SystemColor(ui::syscolor::kWindow),
                      ui::SystemColor(ui::syscolor::kButtonText));
  }
}

void MainForm::ApplyThemeColours(uint32_t window, uint32_t fields, uint32_t text) {
  const QColor a = ui::ResolveColor(window), b = ui::ResolveColor(fields), c = ui::ResolveColor(text);
  // With no background given only the text colour changes, and the control goes on showing the
  // window's colour behind it. Otherwise both Base and Window are set, since edit and list
  // controls paint with Base and other widgets with Window. Starting from the control's present
  // palette keeps its remaining colours.
  auto colour = [&](QWidget* w, const QColor* background, const QColor& foreground) {
    if (!w) return;
    QPalette p = w->palette();
    if (background) {
      p.setColor(QPalette::Base, *background);
      p.setColor(QPalette::Window, *background);
    }
    p.setColor(QPalette::Text, foreground);
    p.setColor(QPalette::WindowText, foreground);
    w->setPalette(p);
    if (background) w->setAutoFillBackground(true);
  };
  QPalette own = palette();
  // Qt passes a window's palette on to children that have not set the same colour themselves. The
  // controls below that need a background of their own therefore set it one by one.
  own.setColor(QPalette::Window, a);
  setPalette(own);
  setAutoFillBackground(true);
  for (std::u16string_view n :
       {u"ObjectList", u"WorkspaceList", u"SidePaneList", u"CodeLineList", u"CodeWindowText", u"ObjectBox",
        u"ProcedureBox", u"RecordFieldBox1", u"RecordFieldBox2", u"RecordFieldBox3", u"RecordFieldBox4",
        u"RecordFieldBox5", u"SqlCommandBox", u"RecordNumberBox"})
    colour(Control(n), &b, c);
  // These are labels, so no background is given and only their text is coloured.
  for (std::u16string_view n :
       {u"WelcomeLabel", u"CategoryLabel", u"WorkspaceTitleLabel", u"RecordFieldLabel1", u"RecordFieldLabel2",
        u"RecordFieldLabel3", u"RecordFieldLabel4", u"RecordFieldLabel5", u"RecordEditorHeader",
        u"RecordEditorTitle", u"PaneCaptionLabel", u"CodeWindowLabel", u"SidePaneCaption", u"RecordCountLabel",
        u"CurrentRecordLabel", u"SqlBarLabel", u"StatusLabel"})
    colour(Control(n), nullptr, c);
}

}  // namespace classic
