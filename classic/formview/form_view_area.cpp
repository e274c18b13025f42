/*
 * Runs the window's Form View: it loads or builds a layout, opens and draws the rows, moves
 * through them and writes edited controls back. The shell state and the runtime both hold a
 * recordset, a position and a count, so methods call TakeShellRecordset before they use the
 * runtime's rows, and SyncCounters or UpdateNavigationCaption copies the runtime's numbers back to
 * the shell. ShowFormView expects the layout to be loaded already, draws the form and then runs
 * its load code. Navigation buttons, record numbers and the new-record command save pending edits
 * first and stay put when that fails.
 */
#include "classic/formview/form_view_area.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/datasheet/record_save.h"
#include "classic/datasheet/sql_text.h"
#include "classic/formview/form_object.h"
#include "classic/samples/accounts_form.h"
#include "classic/runtime/form_view_members.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/form_opening.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "forms/auto_form.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"
#include "vba/exec/procedure_runner.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/session.h"

namespace classic {

using datasheet::Failure;
using datasheet::kExclamation;
using datasheet::kInformation;
using datasheet::Try;
using late::IsSet;

// ---- Active-object accessors ----

std::u16string GetActiveRecordSource(const ShellState& s) { return s.activeRecordSource; }
std::u16string GetFormButtonCaption(const ShellState& s) { return s.formButtonCaption; }
// A name made only of blanks counts as no name, but the getters return the stored text untrimmed.
bool HasActiveModuleName(const ShellState& s) { return !rt::Trim(s.activeModuleName).empty(); }
std::u16string GetActiveModuleName(const ShellState& s) { return s.activeModuleName; }
bool HasActiveFormName(const ShellState& s) { return !rt::Trim(s.activeFormName).empty(); }
std::u16string GetActiveFormName(const ShellState& s) { return s.activeFormName; }

FormViewArea::FormViewArea(MainForm& form) : form_(form), widgets_(&form), renderer_(runtime_, widgets_) {
  // The runtime borrows the shell's session by pointer, so the main form has to outlive this area.
  runtime_.session = &form.shell.session;
  // The window's own form surface scroll bar is the one the rows scroll by.
  if (auto* bar = qobject_cast<QScrollBar*>(form.Control(u"FormSurfaceScrollBar"))) {
    // The bar made with the widgets is deleted before its pointer is replaced. When the window has
    // no scroll bar of that name, the made one stays in use.
    delete widgets_.formViewScrollBar;
    widgets_.formViewScrollBar = bar;
  }
  // The sample accounts form reaches the form's controls through the
  // window's control operations.
  accounts_ = std::make_unique<AccountsForm>(
      form_.shell.session, rt::Variant(rt::ObjectPtr(std::make_shared<FormViewMembers>(renderer_))),
      [this](std::u16string_view prompt, int32_t style, std::u16string_view title) {
        return Message(prompt, style, title);
      });
  // Both handlers capture this area, so they may be called only while it lives.
  BuiltInEvents = [this](const std::u16string& formName, const std::u16string& control, const std::u16string& event,
                         bool& cancel) { return accounts_->HandleEvent(formName, control, event, cancel); };
  ResetSampleState = [this] { accounts_->Reset(); };
}

FormViewArea::~FormViewArea() {
  // Event code may still hold the form object, so its pointer back to this area is cleared first.
  if (me_) me_->Detach();
}

int32_t FormViewArea::Message(std::u16string_view prompt, int32_t style, std::u16string_view title) {
  return form_.Message(prompt, style, title);
}

void FormViewArea::Status(std::u16string_view text) { form_.SetStatus(text); }

// Makes the runtime hold the recordset the shell shows. Call it after anything that may have
// replaced the shell's rows and before reading the runtime's position or count.
void FormViewArea::TakeShellRecordset() {
  const std::shared_ptr<objects::Recordset>& shown = form_.shell.currentRecordset;
  const rt::Variant& held = runtime_.CurrentRecordset;
  // Objects are compared by identity, so repeated calls over the same rows cost nothing and do not
  // set the recordset again.
  if (held.isObject() && held.object() == shown) return;
  if (shown) {
    runtime_.SetCurrentRecordset(rt::Variant(shown));
  } else {
    // With no recordset the runtime gets the shell's numbers as its cached ones. They are set
    // after the forgetting, so they are the values that stand.
    runtime_.ForgetCurrentRecordset();
    runtime_.CachedRecordCount = form_.shell.recordCount;
    runtime_.CachedRecordNumber = form_.shell.recordPosition;
  }
}

// ---- Display ----

namespace {

// The SQL the form's rows come from, for the SQL pane.
std::u16string RecordSourceSql(ShellState& shell, const std::u16string& source) {
  // SQL stands for itself, and a name is looked up among the saved queries. If no query is found
  // or the lookup fails, the name is read as a table: Notes gives SELECT * FROM [Notes];
  if (source.empty() || IsSqlText(source)) return source;
  rt::ErrState ignored;
  if (auto db = shell.Database()) {
    std::u16string sql;
    rt::Step(ignored, [&] {
      if (auto q = db->GetQueryDefs()->Find(source)) sql = q->SQL;
    });
    if (!sql.empty()) return sql;
  }
  return u"SELECT * FROM " + QuoteSqlName(source) + u";";
}

}  // namespace

// Shows the form whose layout is in the runtime, reopening its rows only when needed. The order
// matters: rows first, then the per-form resets, the first drawing, and the load code last.
void FormViewArea::ShowFormView(const std::u16string& formName) {
  State.FormViewFormName = formName;
  const std::u16string src = rt::Trim(runtime_.FormViewLayout.RecordSource);
  bool opened = true;
  std::u16string openError;
  TakeShellRecordset();
  // The rows are opened again when that was asked for, when there are none, or when the shell's
  // rows come from another source than the layout names.
  bool reopen = State.FormViewReopenPending || !IsSet(runtime_.GetCurrentRecordset()) ||
                !rt::TextEquals(src, form_.shell.activeRecordSource);
  // The rows DoCmd.OpenForm filtered stay: they are this form's rows now.
  if (State.KeepFilteredRows) reopen = false;
  // The request holds for one showing only; the next one decides by the usual tests.
  State.KeepFilteredRows = false;
  if (reopen) opened = OpenRecordSource(src, openError);
  State.FormViewReopenPending = false;
  // Opening may have given the shell a new recordset, and the count and index below must come from
  // that one.
  TakeShellRecordset();
  const int32_t count = runtime_.GetRecordCount();
  const int32_t index = runtime_.GetCurrentRecordPosition(count);
  // An index equal to the count stands for the (New) position after the last record: with 5
  // records that is index 5.
  runtime_.OnNewRecord = index == runtime_.GetRecordCount();
  // Showing the same form again over the same rows keeps its scroll position.
  if (reopen || !rt::TextEquals(formName, State.FormViewLastForm)) renderer_.FormViewTopRow = 0;
  State.FormViewLastForm = formName;
  // Lookup texts, bindings and search options belong to the form shown before, so they are reset
  // before anything is drawn.
  runtime_.ClearLookupTexts();
  lookups_.Clear();
  renderer_.ResetFormViewBindings();
  renderer_.SearchMatchMode = 0;
  State.SearchProducts = true;
  State.SearchSuppliers = false;
  renderer_.FormViewSearchText.clear();
  // 10 is the view mode that the repaint, scroll and save methods test for; until it is set they
  // do nothing.
  form_.LayoutWorkspace(10);
  form_.SetCaption(u"WorkspaceTitleLabel", formName);
  form_.SetCaption(u"SqlCommandBox", FormatSqlText(RecordSourceSql(form_.shell, src), true));
  if (ui::DrawingSurface* canvas = form_.Canvas(u"FormSurfaceCanvas")) {
    renderer_.SetFormViewSurface(&canvas->Backing(), canvas->pos(), canvas);
  }
  // The form is drawn before its Load event, so Load-time code finds its
  // controls; it is drawn again when that code changed the rows or moved.
  TakeShellRecordset();
  renderer_.RenderFormView();
  // A requery shows a form that is already open, so its load code is not run a second time.
  if (!formName.empty() && !requerying_) {
    const rt::Variant rows = runtime_.GetCurrentRecordset();
    const int32_t position = runtime_.GetRecordPosition(), records = runtime_.GetRecordCount();
    OpenFormViewAndLoad(formName);
    TakeShellRecordset();
    const rt::Variant after = runtime_.GetCurrentRecordset();
    // Two states without a recordset also count as the same rows; otherwise the very same object
    // is required.
    const bool sameRows = after.isObject() == rows.isObject() && (!after.isObject() || after.object() == rows.object());
    if (!sameRows || runtime_.GetRecordPosition() != position || runtime_.GetRecordCount() != records)
      renderer_.RenderFormView();
  }
  std::u16string status = u"Form View: " + formName + u" | Record Source: " + src;
  // A source that failed to open does not stop the form from being shown; the error is added to
  // the status line.
  if (!opened && !openError.empty()) status += u" | " + openError;
  if (!renderer_.PoolLimitMessage.empty()) status += u" | " + renderer_.PoolLimitMessage;
  Status(status);
  ShowCodeAndRecordPanel();
}

// An active form is shown from its saved definition; without one, an automatic layout is built for
// the named object from the rows now shown.
void FormViewArea::OpenActiveObjectInFormView(const std::u16string& objectName) {
  if (HasActiveFormName(form_.shell)) {
    const std::u16string name = GetActiveFormName(form_.shell);
    // The key tells which layout is loaded, as in FORM|ORDERS for the form Orders. The definition
    // is loaded again only when the key differs or no layout is loaded.
    if (!runtime_.FormViewLayoutLoaded || !rt::TextEquals(runtime_.FormViewObjectKey, u"FORM|" + rt::UpperCase(name))) {
      std::u16string recordSource, message;
      const std::u16string definition = vba::LoadObjectDefinition(form_.shell.session.classicLink, form_.shell.Database().get(), u"FORM", name, recordSource, message);
      // A form saved without a record source takes the object name it was called with.
      if (rt::Trim(recordSource).empty()) recordSource = objectName;
      OpenFormFromCatalog(name, definition, recordSource);
    }
    ShowFormView(name);
    return;
  }
  TakeShellRecordset();
  forms::BuildAutoFormLayout(objectName, objectName, form_.shell.currentRecordset.get(), u"", u"",
                             runtime_.FormViewLayout);
  // The TABLE prefix keeps a table's layout from being taken for that of a form with the same
  // name.
  runtime_.FormViewObjectKey = u"TABLE|" + rt::UpperCase(objectName);
  runtime_.FormViewLayoutLoaded = true;
  // The layout was just built over the shell's current rows, so a reopening left pending by an
  // earlier form must not carry over.
  State.FormViewReopenPending = false;
  ShowFormView(objectName);
}

// The tests run in order: a known form in certain view modes, then no usable record source, then
// the way back to the datasheet, and last the way into Form View.
void FormViewArea::ToggleFormView() {
  if (!GetActiveDatabase(form_.shell)) {
    Message(u"Please open a database first.", kInformation, kMessageTitle);
    return;
  }
  // The active form comes first, then the form last shown here, so the toggle can return to it.
  std::u16string formName = HasActiveFormName(form_.shell) ? GetActiveFormName(form_.shell) : State.FormViewFormName;
  const int32_t mode = form_.ViewMode;
  if (!formName.empty() && (mode == 3 || mode == 4 || mode == 6 || mode == 7 || mode == 9)) {
    // ShowFormView loads the form's code and raises Load, once.
    SelectActiveForm(form_.shell, formName);
    form_.UpdateRibbon(u"FORM");
    SetCurrentViewKind(form_.shell, 2);
    OpenActiveObjectInFormView(formName);
    return;
  }
  const std::u16string src = GetActiveRecordSource(form_.shell);
  // SQL Query Result is treated like an empty source: it cannot be opened as a table, so only a
  // known form can be shown.
  if (src.empty() || rt::TextEquals(src, u"SQL Query Result")) {
    if (formName.empty()) {
      Message(u"Please open and select a table first.", kInformation, kMessageTitle);
      return;
    }
    SetCurrentViewKind(form_.shell, 2);
    LeaveModuleRow();
    form_.SetCaption(u"FormViewButton", u"Datasheet View");
    OpenActiveObjectInFormView(formName);
    return;
  }
  if (GetCurrentViewKind(form_.shell) == 2 || mode == 10) {
    // The window leaves mode 10 before the datasheet opens, so methods that test for Form View no
    // longer act.
    if (mode == 10) form_.LayoutWorkspace(0);
    SetCurrentViewKind(form_.shell, 0);
    form_.SetCaption(u"FormViewButton", u"Form View [Card]");
    form_.OpenTableDatasheet(src);
    return;
  }
  SetCurrentViewKind(form_.shell, 2);
  LeaveModuleRow();
  form_.SetCaption(u"FormViewButton", u"Datasheet View");
  OpenActiveObjectInFormView(src);
}

// Form View shows the form row: on the module row, the toggle (then
// "Datasheet View") and the row's own "Datasheet View" would be two buttons
// for the one way back to the rows.
void FormViewArea::LeaveModuleRow() {
  if (form_.RibbonTab == u"MODULE") form_.UpdateRibbon(u"FORM");
}

void FormViewArea::RepaintFormView() {
  // Does nothing outside Form View or without a layout, so callers need not check first.
  if (form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return;
  TakeShellRecordset();
  renderer_.RenderFormView();
}

void FormViewArea::RefreshFormViewSubforms() {
  if (form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return;
  // Slots count from 1 and the array from 0, so slot 1 is element 0.
  for (int slot = 1; slot <= kSubformSlots; ++slot)
    if (renderer_.Subforms[size_t(slot - 1)].active) renderer_.LoadSubformRows(slot);
}

// ---- Record moves ----

bool FormViewArea::MoveActiveFirst() {
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  // The test uses the shell's count, so SyncCounters has to run before this when the count may be
  // out of date.
  if (!IsSet(rs) || form_.shell.recordCount <= 0) return false;
  Try([&] { late::Call(rs, u"MoveFirst"); });
  form_.shell.recordPosition = 1;
  return true;
}

bool FormViewArea::MoveActiveLast() {
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  if (!IsSet(rs)) return false;
  int32_t count = 0;
  // The count is asked of the recordset and then stored in the shell. It stays 0 if that fails,
  // which ends the move as for an empty recordset.
  Try([&] { count = rt::ToLong(late::Get(rs, u"RecordCount")); });
  form_.shell.recordCount = count;
  if (count <= 0) return false;
  Try([&] { late::Call(rs, u"MoveLast"); });
  form_.shell.recordPosition = count;
  return true;
}

bool FormViewArea::MoveActivePrevious() {
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  // Position 1 is the first record, so no step is taken that would leave the rows at the front.
  if (!IsSet(rs) || form_.shell.recordPosition <= 1) return false;
  Try([&] { late::Call(rs, u"MovePrevious"); });
  --form_.shell.recordPosition;
  return true;
}

bool FormViewArea::MoveActiveNext() {
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  // Stops on the last record; the (New) position is reached through FormViewNewRecord instead.
  if (!IsSet(rs) || form_.shell.recordPosition >= form_.shell.recordCount) return false;
  Try([&] { late::Call(rs, u"MoveNext"); });
  ++form_.shell.recordPosition;
  return true;
}

// ---- Navigation ----

void FormViewArea::SyncCounters() {
  TakeShellRecordset();
  // Without a recordset the shell's numbers are the source for the runtime's cached ones, so they
  // are left alone.
  if (!IsSet(runtime_.GetCurrentRecordset())) return;
  form_.shell.recordPosition = runtime_.GetRecordPosition();
  form_.shell.recordCount = runtime_.GetRecordCount();
  runtime_.OnNewRecord = runtime_.GetCurrentRecordPosition(form_.shell.recordCount) == form_.shell.recordCount;
}

// Brings captions, buttons and, in Form View, the drawn record in line with the current position.
// Record moves end here, because the MoveActive methods change only the recordset and the shell's
// position.
void FormViewArea::UpdateNavigationCaption() {
  TakeShellRecordset();
  ShellState& s = form_.shell;
  const bool hasRecordset = IsSet(runtime_.GetCurrentRecordset());
  int32_t pos = runtime_.GetRecordPosition();
  int32_t count = runtime_.GetRecordCount();
  // An open recordset decides the numbers and the shell follows; without one the shell's own
  // numbers are shown.
  if (hasRecordset) {
    s.recordPosition = pos;
    s.recordCount = count;
  } else {
    pos = s.recordPosition;
    count = s.recordCount;
  }
  auto enable = [&](std::u16string_view name, bool on) {
    if (QWidget* w = form_.Control(name)) w->setEnabled(on);
  };
  auto text = [](int32_t n) { return rt::IntToText(n); };
  const int32_t mode = form_.ViewMode;
  if (mode == 10 || mode == 0 || mode == 11) {
    if (mode != 10 && !hasRecordset) {
      count = 0;
      pos = 0;
    }
    // With no recordset the index is set to the count, so the code below treats it as the (New)
    // position.
    const int32_t index = hasRecordset ? runtime_.GetCurrentRecordPosition(count) : count;
    const bool onNew = index == count;
    runtime_.OnNewRecord = onNew;
    const bool has = count > 0;
    const bool showsNewRow = mode == 0 && hasRecordset;  // the table datasheet ends with its (New) row
    if (mode == 10) form_.SetCaption(u"RecordNavLabel", u"Record:");
    // On the (New) row the box shows one past the count: with 5 records it reads 6, next to "of
    // 5".
    form_.SetCaption(u"RecordNumberBox", text((onNew && (mode == 10 || showsNewRow)) ? count + 1 : pos));
    form_.SetCaption(u"RecordCountLabel", u"of " + text(count));
    // From the (New) row one can go back whatever pos holds, so onNew alone is enough when there
    // are records.
    enable(u"NavFirstButton", has && (onNew || pos > 1));
    enable(u"NavPreviousButton", has && (onNew || pos > 1));
    enable(u"NavNextButton", has && !onNew && pos < count);
    enable(u"NavLastButton", has && (onNew || pos < count));
    if (mode == 10) {
      enable(u"NavNewButton", runtime_.FormViewLayoutLoaded && runtime_.FormViewLayout.AllowAdditions && !onNew);
      form_.SetCaption(u"CurrentRecordLabel", onNew ? u"Current Record: (New)" : u"Current Record: #" + text(pos));
      // While repainting is suppressed, only captions and buttons change, and neither the form nor
      // its subforms are drawn.
      if (!State.SuppressFormRepaint) {
        RepaintFormView();
        ShowCodeAndRecordPanel();
        RefreshFormViewSubforms();
      }
    } else {
      form_.SetCaption(u"CurrentRecordLabel", onNew ? (showsNewRow ? u"Current Record: (New)" : u"")
                                                    : u"Current Record: #" + text(pos));
      form_.RefreshDatasheet();
    }
    return;
  }
  form_.SetCaption(u"RecordNumberBox", text(pos));
  form_.SetCaption(u"RecordCountLabel", u"of " + text(count));
  enable(u"NavFirstButton", pos > 1);
  enable(u"NavPreviousButton", pos > 1);
  enable(u"NavNextButton", pos < count);
  enable(u"NavLastButton", pos < count);
  if (count > 0 && pos > 0) {
    if (GetCurrentViewKind(form_.shell) == 2) {
      OpenActiveObjectInFormView(GetActiveRecordSource(form_.shell));
    } else {
      // Record 1 is list row 2, so the first two rows are not records. The count test keeps the
      // selection inside the list.
      if (QListWidget* rows = form_.List(u"WorkspaceList"); rows && rows->count() > pos + 1) rows->setCurrentRow(pos + 1);
      ShowCodeAndRecordPanel();
    }
    form_.SetCaption(u"CurrentRecordLabel", u"Current Record: #" + text(pos));
  } else {
    form_.SetCaption(u"CurrentRecordLabel", u"");
    ShowCodeAndRecordPanel();
  }
}

// Pending work is settled from the inside out: the open cell, then the datasheet record, then the
// form's edits. Only when all three are done does the position change.
void FormViewArea::NavigationButton(Move move) {
  const ClassicAreas& areas = form_.Services().areas;
  // A value or record the database refused stays on screen: no move.
  if (form_.CellEditActive && areas.commitCellEdit) {
    areas.commitCellEdit();
    // A cell still in edit after the commit means its value was not accepted.
    if (form_.CellEditActive) return;
  }
  if (form_.RecordDirty && areas.saveCurrentRecord) {
    bool saved = false;
    areas.saveCurrentRecord(saved);
    if (!saved) return;
  }
  if (!SaveFormEdits()) return;
  // The MoveActive methods check their limits against the shell's numbers, so these are refreshed
  // first.
  SyncCounters();
  switch (move) {
    case Move::First: MoveActiveFirst(); break;
    case Move::Next: MoveActiveNext(); break;
    case Move::Last: MoveActiveLast(); break;
    case Move::Previous:
      // From the new-record position one step back is the last record.
      if (runtime_.OnNewRecord) MoveActiveLast();
      else MoveActivePrevious();
      break;
  }
  UpdateNavigationCaption();
}

// Moves to the position after the last record and inserts nothing; SaveFormRecord adds the record
// once values have been typed.
void FormViewArea::FormViewNewRecord() {
  if (form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return;
  if (!runtime_.FormViewLayout.AllowAdditions) {
    Status(FormPrefix() + u" | This form does not allow new records.");
    return;
  }
  if (!SaveFormEdits()) return;
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  // Without records there is no last one to step past, so the recordset is not moved.
  if (IsSet(rs) && runtime_.GetRecordCount() > 0) {
    MoveActiveLast();
    Try([&] {
      // One step from the last record reaches the end; the test prevents a further step when the
      // rows are already there.
      if (!late::Flag(rs, u"EOF")) late::Call(rs, u"MoveNext");
    });
  }
  UpdateNavigationCaption();
  Status(FormPrefix() + u" | New record (use Add Record or click the (New) row to insert).");
}

void FormViewArea::GoToRecordNumber(const std::u16string& text) {
  TakeShellRecordset();
  const int32_t count = runtime_.GetRecordCount();
  const std::u16string t = rt::Trim(text);
  // Text that is not a number only puts the caption back to the real position, leaving edits and
  // the current record untouched.
  if (t.empty() || !rt::IsNumeric(rt::Variant(t)) || count <= 0) {
    UpdateNavigationCaption();
    return;
  }
  if (!SaveFormEdits()) return;
  double value = 0;
  Try([&] { value = rt::ToDouble(rt::Variant(t)); });
  // The conversion drops a fraction, so 3.9 goes to record 3.
  int64_t n = static_cast<int64_t>(value);
  // One past the count asks for a new record: 6 with 5 records. Where additions are not allowed,
  // it falls through and is limited to 5.
  if (n == int64_t{count} + 1 && runtime_.FormViewLayoutLoaded && runtime_.FormViewLayout.AllowAdditions) {
    FormViewNewRecord();
    return;
  }
  // Numbers outside the rows go to the nearest end: 0 becomes 1, and 99 of 5 becomes 5.
  n = std::clamp<int64_t>(n, 1, count);
  SyncCounters();
  // Walks from the first record: for 3 that is one MoveActiveFirst and two MoveActiveNext, which
  // keeps the shell's position in step.
  MoveActiveFirst();
  for (int64_t i = 1; i < n; ++i) MoveActiveNext();
  UpdateNavigationCaption();
}

// ---- Scroll bars ----

void FormViewArea::FormSurfaceScroll() {
  // A value change made while the renderer sets the bar is not a scroll by the user and must not
  // start another drawing.
  if (renderer_.ScrollBarUpdating || form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return;
  const int32_t kind = runtime_.FormViewLayout.DefaultView;
  if ((kind != 1 && kind != 2) || !widgets_.formViewScrollBar) return;
  const int32_t v = widgets_.formViewScrollBar->value();
  if (v == renderer_.FormViewTopRow) return;
  renderer_.FormViewTopRow = v;
  // Drawn from the new top row: rendering leaves the current record where it is.
  const FlagScope rendering(renderer_.ScrollRepaint);
  TakeShellRecordset();
  renderer_.RenderFormView();
}

void FormViewArea::SubformScrollChange(int slot) {
  // Changes that come from drawing or from setting the bar are ignored, so painting does not call
  // itself again.
  if (renderer_.ScrollRepaint || renderer_.SubformScrollUpdating || form_.ViewMode != 10) return;
  // The range is checked before slot - 1 is used as an index.
  if (slot < 1 || slot > kSubformSlots) return;
  SubformSlot& s = renderer_.Subforms[size_t(slot - 1)];
  QScrollBar* bar = renderer_.GetSubformScrollBar(slot);
  if (!s.active || !bar || bar->isHidden()) return;
  const int32_t v = bar->value();
  if (v == s.topRow) return;
  s.topRow = v;
  // Only this slot is painted again from its new top row; its rows are not loaded anew as in
  // RefreshFormViewSubforms.
  renderer_.PaintSubform(slot);
}

// ---- Form references ----

rt::Variant FormViewArea::GetFormFieldValue(const std::u16string& formName, const std::u16string& controlName,
                                            const std::u16string& /*subformName*/) {
  // Only the active form can be read, compared without regard to case or outer blanks; any other
  // name gives an empty value.
  if (rt::UpperCase(rt::Trim(formName)) != rt::UpperCase(rt::Trim(GetActiveFormName(form_.shell)))) return {};
  // A control of that name wins over a field of the same name.
  if (const int32_t index = FindLayoutControl(controlName); index >= 0)
    return rt::Variant(runtime_.GetControlSourceValue(index));
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  if (!IsSet(rs)) return {};
  rt::Variant result;
  Try([&] {
    // Before the first or after the last row there is no current record, so the value stays empty.
    if (!late::Flag(rs, u"BOF") && !late::Flag(rs, u"EOF")) result = late::FieldValue(rs, rt::Variant(controlName));
  });
  return result;
}

// ---- Saving ----

std::u16string FormViewArea::ListSelectionValue(int32_t box, int32_t layoutIndex) {
  // Box numbers run through the combo boxes first and go on with the list boxes, so box
  // kPoolComboBoxes + 1 is list box 1.
  if (box >= 1 && box <= kPoolComboBoxes) {
    QComboBox* combo = renderer_.GetPooledComboBox(box);
    if (!combo) return {};
    const ComboSlot& slot = renderer_.ComboSlots[size_t(box - 1)];
    const int index = combo->currentIndex();
    // An editable combo box can keep its index while other text is typed over it, so the index
    // counts only while the text still matches the item.
    if (slot.filled && index >= 0 && size_t(index) < slot.values.size() &&
        combo->currentText() == combo->itemText(index))
      return slot.values[size_t(index)];
    // A typed text: the key of the lookup row whose key or display text it is.
    const std::u16string typed = rt::Trim(combo->currentText().toStdU16String());
    if (typed.empty()) return typed;
    std::u16string key = typed;
    auto db = form_.shell.Database();
    if (!db) return typed;
    Try([&] {
      // When no lookup row fits, the typed text itself is returned, and the field checks or the
      // database decide on it.
      if (!lookups_.ResolveKey(rt::Variant(db), rt::Trim(runtime_.FormViewLayout.RecordSource),
                               runtime_.BoundFieldName(layoutIndex), typed, key))
        key = typed;
    });
    return key;
  }
  QListWidget* list = renderer_.GetPooledListBox(box - kPoolComboBoxes);
  if (!list || !list->currentItem()) return {};
  return list->currentItem()->text().toStdU16String();
}

// Gathers the edited controls, checks them all and only then writes. True means the record was
// written; having nothing to save returns false.
bool FormViewArea::SaveFormRecord() {
  if (!GetActiveDatabase(form_.shell)) {
    Message(u"Please open a database first.", kInformation, u"Save Record");
    return false;
  }
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  if (!runtime_.FormViewLayoutLoaded || !IsSet(rs)) return false;
  // Values typed on the (New) record make a new record.
  const bool adding = runtime_.OnNewRecord;
  if (adding && !FormEditsPending()) {
    Status(FormPrefix() + u" | The (New) record has no saved values to update (use + New Record).");
    return false;
  }
  std::vector<std::pair<std::u16string, std::u16string>> values;
  for (int32_t n = 1; n <= kPoolSize; ++n) {
    // The pool's number ranges decide the casts below: up to 24 line edits, 25 to 36 combo and
    // list boxes, from 45 on check boxes. 37 to 44 are never saved. A change to the pool has to be
    // made here and in FormEditsPending.
    if (n >= 37 && n <= 44) continue;
    const int32_t owner = renderer_.PoolOwner[size_t(n)];
    if (owner < 0 || !renderer_.PoolEdited[size_t(n)]) continue;
    const std::u16string fieldName = runtime_.BoundFieldName(owner);
    QWidget* control = renderer_.GetPooledControl(n);
    // A control without a bound field has no place in the record, so its edit is passed over.
    if (fieldName.empty() || !control) continue;
    std::u16string value;
    if (n >= 45) {
      // A checked box is stored as -1, the value Access uses for True; a partly checked one is
      // saved as 0.
      value = static_cast<QCheckBox*>(control)->checkState() == Qt::Checked ? u"-1" : u"0";
    } else if (n >= 25) {
      // Pool control 25 is box 1 and 36 is box 12.
      value = ListSelectionValue(n - 24, owner);
    } else {
      value = rt::Trim(static_cast<QLineEdit*>(control)->text().toStdU16String());
    }
    // If the field's type cannot be read it stays 10, which the search code counts as text.
    int32_t type = 10;
    Try([&] {
      const rt::Variant f = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(fieldName)});
      type = rt::ToLong(late::Get(f, u"Type"));
    });
    std::u16string problem;
    // An empty value is refused like a wrong one, so an edited number or date field cannot be
    // saved blank.
    if (IsNumericFieldType(type) && (value.empty() || !rt::IsNumeric(rt::Variant(value))))
      problem = u"Validation Error: Field [" + fieldName + u"] must be a valid numeric value.";
    else if (IsDateFieldType(type) && (value.empty() || !rt::IsDateValue(rt::Variant(value))))
      problem = u"Validation Error: Field [" + fieldName + u"] must be a valid date/time format.";
    if (!problem.empty()) {
      Message(problem, kExclamation, u"Validation Error");
      // The first problem ends the save before anything is written, and the edited marks stay set.
      return false;
    }
    values.emplace_back(fieldName, value);
  }
  if (values.empty()) {
    Status(FormPrefix() + u" | No changes to save.");
    return false;
  }
  // All fields in one Edit (or AddNew) and one Update: a failing field
  // leaves the record as it was, and the edits stay on screen.
  std::u16string errorText;
  const bool ok = WriteRecordFields(runtime_, values, errorText, adding);
  if (ok) {
    runtime_.ClearLookupTexts();
    SyncCounters();
    // A new record changes count and position, so the whole navigation is updated, which also
    // repaints in Form View; a changed record needs only the repaint.
    if (adding) UpdateNavigationCaption();
    else RepaintFormView();
    Status(FormPrefix() + u" | Saved " + rt::IntToText(static_cast<int32_t>(values.size())) +
           u" field(s) of record #" + rt::IntToText(runtime_.GetRecordPosition()) + u".");
    return true;
  }
  Status(FormPrefix() + u" | Saved 0 field(s), " + rt::IntToText(static_cast<int32_t>(values.size())) +
         u" failed: " + errorText);
  Message(u"Could not update record: " + errorText, kExclamation, u"Save Record");
  return false;
}

// Uses the same skipped range, owner test and field test as SaveFormRecord, so an edit reported
// here is one that the save would pick up.
bool FormViewArea::FormEditsPending() const {
  if (form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return false;
  for (int32_t n = 1; n <= kPoolSize; ++n) {
    if (n >= 37 && n <= 44) continue;
    const int32_t owner = renderer_.PoolOwner[size_t(n)];
    if (owner >= 0 && renderer_.PoolEdited[size_t(n)] && !runtime_.BoundFieldName(owner).empty()) return true;
  }
  return false;
}

// True means the record may be left: either nothing was pending or the save succeeded.
bool FormViewArea::SaveFormEdits() { return !FormEditsPending() || SaveFormRecord(); }

void FormViewArea::DiscardFormEdits() {
  // The marks are cleared before the repaint, so no control is drawn as edited.
  renderer_.PoolEdited.fill(false);
  RepaintFormView();
}

// Drops what was tied to the database without drawing anything. With the layout marked as not
// loaded, repaint, scroll and save calls return early until a form is shown again.
void FormViewArea::ForgetDatabase() {
  runtime_.ForgetCurrentRecordset();
  runtime_.FormViewLayoutLoaded = false;
  runtime_.FormViewObjectKey.clear();
  runtime_.ClearLookupTexts();
  renderer_.PoolEdited.fill(false);
  // -1 marks a pool control that no layout control uses; 0 is a valid layout index.
  renderer_.PoolOwner.fill(-1);
  lookups_.Clear();
  State = FormViewState();
}

}  // namespace classic
