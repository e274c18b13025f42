// Form View of the classic window: one form of the open database shown over
// its record source on the form runtime's control pool, with the record
// navigation row, the record moves, the save of the edited controls, the
// opening of forms from the catalog and by DoCmd.OpenForm, and the form's
// Load event.
//
// The window-wide active-object state (active form, module, record source,
// button, and the two record counters) is ShellState's; the fields of the
// form shown are the area's own (FormViewState). The area's FormRuntime
// holds the shell's current recordset object itself, taken again whenever
// the shell has opened another one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/form_view.h"
#include "vba/exec/module_code.h"

namespace classic {

struct ShellState;

class MainForm;
class FormViewFormObject;
class AccountsForm;

// The fields of the form shown in Form View. The layout and its key sit in
// FormRuntime (FormViewLayout, FormViewLayoutLoaded, FormViewObjectKey), the
// top row, notice and search text in FormViewRenderer.
struct FormViewState {
  std::u16string FormViewFormName;  // the form that events, saves and search refer to
  std::u16string FormViewLastForm;  // the form of the previous ShowFormView
  bool FormViewReopenPending = false;
  // DoCmd.OpenForm opened the form's rows filtered; the next ShowFormView
  // keeps them instead of reopening the layout's record source.
  bool KeepFilteredRows = false;
  bool SuppressFormRepaint = false;
  bool SearchProducts = true;
  bool SearchSuppliers = false;
  // The source (with its image) and name of the form whose event code is
  // loaded.
  vba::ModuleCode FormModule;
  std::u16string EventFormName;
};

// The active-object accessors over ShellState.
std::u16string GetActiveRecordSource(const ShellState& s);
std::u16string GetFormButtonCaption(const ShellState& s);
bool HasActiveModuleName(const ShellState& s);
std::u16string GetActiveModuleName(const ShellState& s);
bool HasActiveFormName(const ShellState& s);
std::u16string GetActiveFormName(const ShellState& s);

// What a Form View search asks: the text, the match mode (1: at the start
// of the field, else anywhere) and the sample search form's two options.
struct SearchRequest {
  std::u16string text;
  int32_t mode = 0;
  bool products = true, suppliers = false;
};
struct SearchField {
  std::u16string name;
  int32_t type = 0;
};
// The LIKE condition of a search over the rows' fields ("" for none): the
// sample form's ProductName and supplier fields when there are any, else the
// first two text or memo fields; names through QuoteSqlName, "'" doubled.
std::u16string BuildSearchFilter(const SearchRequest& request, const std::vector<SearchField>& fields);

// The side list's summary of the active form's stored design (name, record
// source, default view, controls, button), else of the object and its rows.
std::vector<std::u16string> BuildFormSummaryText(ShellState& shell, const std::u16string& objectName);

class FormViewArea {
 public:
  explicit FormViewArea(MainForm& form);
  ~FormViewArea();
  FormViewArea(const FormViewArea&) = delete;
  FormViewArea& operator=(const FormViewArea&) = delete;

  FormViewState State;
  FormRuntime& Runtime() { return runtime_; }
  FormViewRenderer& Renderer() { return renderer_; }
  FormViewWidgets& Widgets() { return widgets_; }

  // ---- Display ------------------------------------------------------------------
  void ShowFormView(const std::u16string& formName);
  void OpenActiveObjectInFormView(const std::u16string& objectName);
  // Renders the form again while Form View shows a loaded form.
  void RepaintFormView();
  void RefreshFormViewSubforms();
  // Loads the form's event code and raises its Load event.
  bool OpenFormViewAndLoad(const std::u16string& formName);

  // ---- Record moves, navigation, saving ------------------------------------------
  bool MoveActiveFirst();
  bool MoveActiveLast();
  bool MoveActivePrevious();
  bool MoveActiveNext();
  void UpdateNavigationCaption();
  // The window's navigation buttons: a pending datasheet edit is saved, the
  // move made and the row brought up to date.
  enum class Move { First, Previous, Next, Last };
  void NavigationButton(Move move);
  void FormViewNewRecord();
  void GoToRecordNumber(const std::u16string& text);
  bool SaveFormRecord();  // true when edited fields were written
  // Edited fields of the form shown wait to be saved.
  bool FormEditsPending() const;
  // Saves them before the record changes: true when nothing waits any more;
  // false when the save was refused (the reason shown, the edits kept).
  bool SaveFormEdits();
  // The record shown again as stored.
  void DiscardFormEdits();
  // The open database went away: no form of it stays loaded.
  void ForgetDatabase();

  // ---- Opening forms -------------------------------------------------------------
  bool OpenFormFromCatalog(const std::u16string& formName, const std::u16string& definition,
                           const std::u16string& recordSource);
  void DoCmdOpenForm(const std::u16string& formName, const std::u16string& whereCondition);
  // The form's definition from the catalog, its layout and its rows, filtered
  // by the condition when one is given; false with the reason when the
  // filtered rows cannot be opened.
  bool LoadFormForView(const std::u16string& name, const std::u16string& whereCondition, std::u16string& failure);
  // The ribbon's Form View / Datasheet View switch.
  void ToggleFormView();
  // Opens a table, query or SQL text as the shell's current recordset; an
  // empty source leaves none (an unbound form). False with the reason.
  bool OpenRecordSource(const std::u16string& source, std::u16string& errorText);

  // The shell's current recordset, taken into the runtime when it changed.
  void TakeShellRecordset();

  // ---- Event code ------------------------------------------------------------------
  // The form as event code's Me (form_object.h), made once and kept.
  rt::ObjectPtr FormObject();
  // The layout control of that name (blanks trimmed, case ignored), or -1.
  int32_t FindLayoutControl(std::u16string_view name) const;
  // A control's value: what its pooled control shows once edited (or when it
  // is unbound), else its bound field in the current record.
  rt::Variant ControlValue(int32_t layoutIndex);
  // Shows the value in the control's pooled control and marks it edited;
  // 2448 when the control is not shown or cannot hold a value.
  void SetControlValue(int32_t layoutIndex, const rt::Variant& value);
  // The current record's field of that name (Null off the rows); found
  // tells whether the rows have such a field.
  rt::Variant RecordFieldValue(const std::u16string& field, bool& found);
  // Me.Requery: the record source read again, without a second Load event.
  void RequeryFormView();
  // Me.Refresh / Me.Repaint: the current record drawn again.
  void RefreshFormView();
  // Runs the procedure of the module text through the interpreter, which
  // evaluates its conditions and raises real errors: true when it ran (an
  // empty name runs the module's first procedure), false when the module is
  // blank ("Empty VBA module code."), has no such procedure, or the code
  // raised an error (its description in errorText). The output gets one line
  // per message box and per DoCmd request the run queued.
  bool RunProcedureText(const std::u16string& moduleText, const std::u16string& procedureName, bool showMessages,
                        std::u16string& output, std::u16string& errorText);
  // The same for a module held with its image (the form's own event code).
  bool RunModuleCode(const vba::ModuleCode& module, const std::u16string& procedureName, bool showMessages,
                     std::u16string& output, std::u16string& errorText);
  // A procedure of the form open in Form View; an error is shown ("Form Event").
  bool RunFormModuleProcedure(const std::u16string& procedureName);
  bool RunButtonClickProcedure(const std::u16string& formName, const std::u16string& buttonName, bool showMessages,
                               std::u16string& output, std::u16string& errorText);
  bool DispatchFormControlEvent(const std::u16string& formName, const std::u16string& controlName,
                                const std::u16string& eventName, bool& cancel);
  bool RaiseFormEvent(const std::u16string& formName, const std::u16string& eventName, bool& cancel);
  void RouteControlClick(int32_t listBox);
  void RouteControlDblClick(int32_t listBox, bool& cancel);
  void FormButtonClick(int32_t button);
  // Applies one queued DoCmd request: an OpenForm before an OpenQuery before
  // a Close; an OpenReport, which this window cannot show, is reported.
  void ApplyPendingDoCmdActions();
  // ---- Search -----------------------------------------------------------------------
  void FilterFormBySearchText();
  // Keeps the filter as the window's datasheet filter and opens the active
  // record source again with it; false with the reason.
  bool ApplyFormFilter(const std::u16string& filterText, bool apply, std::u16string& message);

  // A click on the drawn header controls of the sample search form.
  void FormHeaderControlClick(float x, float y);
  // The Form View surface: a click above the record rows goes to the header
  // controls; a click on a continuous form's row makes it the current record.
  void FormSurfaceMouseDown(int16_t button, int x, int y);
  // The form surface's scroll bar (Change and Scroll) in a continuous or
  // datasheet form: the rows shown from its value on.
  void FormSurfaceScroll();
  // A subform slot's scroll bar (slot 1 or 2): the slot's rows from its value on.
  void SubformScrollChange(int slot);
  // A form reference of a query parameter: the value of the active form's
  // control of that name as it shows it, else the current record's field;
  // Empty when the form is not the active one or neither exists.
  rt::Variant GetFormFieldValue(const std::u16string& formName, const std::u16string& controlName,
                                const std::u16string& subformName);

  // ---- Edit reports -------------------------------------------------------------------
  void ReportControlEdit(int32_t poolNumber, const std::u16string& detail);
  void FormTextBoxChange(int32_t textBox);
  void FormComboBoxChange(int32_t comboBox);
  void ApplyListSelection(int32_t comboBox);
  // A pool combo box's Click and check box's Click: the join / relationship
  // panel takes its boxes while it is open, else they are the form's edits.
  void FormComboBoxClick(int32_t comboBox);
  void FormCheckBoxClick(int32_t checkBox);

  // ---- Run command ------------------------------------------------------------------
  bool RunModuleFirstProcedure(const std::u16string& moduleName, bool showMessages, std::u16string& output,
                               std::u16string& errorText);
  // The record panel's action button: the compact/expand toggle in a table
  // datasheet or the code view, else the active form's button code or the
  // active module's first procedure. It never runs a button the user did
  // not choose.
  void RunFormOrModuleCode();
  // The run half of it: the active form's button code, else the active
  // module's first procedure, else the catalog's first runnable code.
  void RunActiveCode();
  // Run Sub: the code editor's text, else RunFormOrModuleCode.
  void RunCodeEditorText();
  // The Immediate window: "? expression" (or "=") evaluated on the
  // interpreter; other text evaluated as an expression when it reads as one,
  // else run as statements (the value is what they printed, else their
  // message boxes, else "(done)"). CurrentDb and the domain aggregates read
  // the open database. On success the line is added to the immediate
  // history; false with "Expression Error: " and the interpreter's error
  // (statements with their line).
  bool EvaluateImmediateText(const std::u16string& text, std::u16string& valueText, std::u16string& errorText);
  // The record and code panel: the current record's first five fields
  // outside Form View, the caption and run button of the active form or
  // module, that object's module in the code window and its summary in the
  // side list. A step that fails leaves its part as it was.
  void ShowCodeAndRecordPanel();

  // The built-in handlers of a sample form: (form, control, event, cancel)
  // -> true when they took the event. The sample accounts form's by default.
  std::function<bool(const std::u16string&, const std::u16string&, const std::u16string&, bool&)> BuiltInEvents;
  // Resets the sample forms' state whenever a form's code is loaded.
  std::function<void()> ResetSampleState;

 private:
  void LeaveModuleRow();
  int32_t Message(std::u16string_view prompt, int32_t style, std::u16string_view title);
  void Status(std::u16string_view text);
  std::u16string FormPrefix() const { return u"Form View: " + State.FormViewFormName; }
  // The shell's two counters from the recordset's own position.
  void SyncCounters();
  // The bound value of the row chosen in combo or list box `box` (1 to 12).
  std::u16string ListSelectionValue(int32_t box, int32_t layoutIndex);
  // BuiltInEvents with an error it raises shown as a form event error (the
  // event is then taken).
  bool TakenByBuiltIn(const std::u16string& formName, const std::u16string& controlName,
                      const std::u16string& eventName, bool& cancel);
  // The pool number showing the layout control, 0 when none does.
  int32_t PoolNumberShowing(int32_t layoutIndex) const;

  MainForm& form_;
  FormRuntime runtime_;
  FormViewWidgets widgets_;
  FormViewRenderer renderer_;
  LookupCache lookups_;  // the lookup settings of the form's fields, for typed list texts
  std::shared_ptr<FormViewFormObject> me_;
  std::unique_ptr<AccountsForm> accounts_;  // the sample accounts form's handlers
  bool requerying_ = false;
};

}  // namespace classic
