/*
 * Leads the user through input boxes to make a new form or to add a button's click procedure, then
 * stores the result in the open database. CreateFormWizard collects the answers and hands them to
 * CreateFormFromWizard, which does the checks and the saving without any dialog and returns its
 * error as text. After a successful save the wizard opens the form through the ClassicAreas
 * entries. AddFormControlWizard stores a module itself and shows it in the code view. Both build
 * the procedure with WizardModuleText and ask DesignRefusal before they save.
 */
#include "classic/shell/form_wizards.h"

#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/tools_binding.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "forms/auto_form.h"
#include "forms/form_json.h"
#include "forms/form_layout.h"
#include "reports/report_source.h"
#include "ui/dialog_service.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/object_catalog.h"

namespace classic {

namespace {

constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkInformation = 0x40;
constexpr std::u16string_view kFormLocked = u"Design access denied: Form design is locked in compiled applications.";
constexpr std::u16string_view kSampleCall = u"Call SampleProcedure";

// Keeps a missing answer (nullopt) apart from a blank one, which comes back as an empty string.
// Callers that need a value must test for both.
std::optional<std::u16string> AskText(MainForm& form, std::u16string_view prompt, std::u16string_view title,
                                      std::u16string_view proposal) {
  const std::optional<std::u16string> a = form.Services().dialogs->ShowInputBox(prompt, title, proposal);
  if (!a) return std::nullopt;
  return rt::Trim(*a);
}

}  // namespace

// Only the start of the statement is indented; in a statement of several lines the others stay as
// given. Nothing is trimmed here, so callers pass the text as it should be stored.
std::u16string WizardModuleText(const std::u16string& buttonName, const std::u16string& statement) {
  return u"Option Compare Database\r\n\r\nPrivate Sub " + buttonName + u"_Click()\r\n    " + statement + u"\r\nEnd Sub";
}

bool CreateFormFromWizard(ShellState& shell, const std::u16string& formName, const std::u16string& recordSource,
                          const std::u16string& buttonCaption, const std::u16string& clickStatement,
                          forms::FormLayout& layout, std::u16string& errorText) {
  // An empty refusal means design is allowed, and it also clears what errorText held before.
  // Asking first means a locked application is refused before the record source is opened.
  errorText = DesignRefusal(shell, kFormLocked);
  if (!errorText.empty()) return false;
  auto db = shell.Database();
  if (!db) {
    errorText = u"No database is open.";
    return false;
  }
  std::shared_ptr<objects::Recordset> rs;
  try {
    // The source is quoted as a single name, so it has to be a table or query; a SELECT statement
    // would be looked up as a name and fail.
    rs = reports::OpenReportRows(*db, u"SELECT * FROM " + QuoteSqlName(recordSource));
  } catch (const rt::Error& e) {
    errorText = u"Could not open RecordSource [" + recordSource + u"]: " + e.description;
    return false;
  }
  // An open can also fail by returning no recordset; as there is no engine text then, the message
  // carries only the source.
  if (!rs) {
    errorText = u"Could not open RecordSource [" + recordSource + u"].";
    return false;
  }
  {
    // The block limits the closer's life, so it is done with the rows before the form is saved to
    // the same database.
    reports::RecordsetCloser closer(rs);
    // A blank caption passes an empty button name, which asks for a layout without a button.
    // Otherwise the name is Command1, and the module below must use the same name for its
    // procedure to match.
    const bool withButton = !rt::Trim(buttonCaption).empty();
    forms::BuildAutoFormLayout(formName, recordSource, rs.get(), withButton ? u"Command1" : u"",
                               rt::Trim(buttonCaption), layout);
  }
  if (!forms::SaveFormAppObject(db.get(), formName, u"Form", layout, errorText)) return false;
  // A click procedure needs both a statement and a button: caption "Go" with a blank statement
  // stores the form and no module.
  if (!rt::Trim(clickStatement).empty() && !rt::Trim(buttonCaption).empty()) {
    std::u16string message;
    // The form is already stored at this point and is not taken back when the module fails. False
    // therefore does not always mean that nothing was written, and the error text says so.
    if (!vba::SaveApplicationObject(db.get(), u"Module", u"Form_" + formName,
                                    WizardModuleText(u"Command1", rt::Trim(clickStatement)), message)) {
      errorText = u"The form was saved, but its module was not: " + message;
      return false;
    }
  }
  return true;
}

void CreateFormWizard(MainForm& form) {
  constexpr std::u16string_view title = u"Create Form Wizard";
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation, u"Create New Form Wizard");
    return;
  }
  std::u16string source = form.shell.activeRecordSource;
  // With no usable active source the proposal is Customers, and the proposed form name follows
  // from it as Form_Customers.
  if (source.empty() || rt::TextEquals(source, u"SQL Query Result")) source = u"Customers";
  const auto name =
      AskText(form, u"Create New Dedodu Form (Step 1/4)\r\nEnter a name for the new Form:", title, u"Form_" + source);
  if (!name || name->empty()) return;
  const auto recordSource =
      AskText(form, u"Create New Dedodu Form (Step 2/4)\r\nEnter RecordSource Table or Query name:", title, source);
  if (!recordSource || recordSource->empty()) return;
  // Cancelling this step counts as leaving it blank: the wizard goes on and makes a form without a
  // button. Cancelling or blanking step 1 or 2 ends it.
  const std::u16string caption =
      AskText(form, u"Create New Dedodu Form (Step 3/4)\r\nEnter optional CommandButton Caption on Form (or leave blank):",
              title, u"CALL MODULE")
          .value_or(u"");
  std::u16string statement;
  if (!caption.empty())
    statement = form.Services()
                    .dialogs
                    ->ShowInputBox(u"Create New Dedodu Form (Step 4/4)\r\nEnter VBA OnClick statement for button [" +
                                       caption + u"] (e.g. " + std::u16string(kSampleCall) + u" or MsgBox \"Hello\"):",
                                   title, kSampleCall)
                    .value_or(u"");
  forms::FormLayout layout;
  std::u16string error;
  if (!CreateFormFromWizard(form.shell, *name, *recordSource, caption, statement, layout, error)) {
    form.Message(u"Error creating form: " + error, kOkCritical, u"Form Wizard Error");
    return;
  }
  form.FillObjectList();
  std::u16string ignored;
  // The datasheet's error is set aside because the form is already stored, and the wizard carries
  // on to open it.
  form.OpenDatasheet(*recordSource, ignored);
  form.shell.activeFormName = *name;
  SetCurrentViewKind(form.shell, 2);
  const ClassicAreas& areas = form.Services().areas;
  // The entries are empty when no binding has filled them, and calling an empty std::function
  // throws, hence the tests.
  if (areas.openFormFromCatalog) areas.openFormFromCatalog(*name, u"");
  if (areas.showFormView) areas.showFormView(*name);
  if (!caption.empty()) form.SetCaption(u"CompactViewButton", caption);
  form.Message(u"New independent Form [" + *name + u"] bound to [" + *recordSource +
                   u"] saved in the database and opened!",
               kOkInformation, u"Form Created");
}

void AddFormControlWizard(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", kOkInformation, u"Add Form Control Wizard");
    return;
  }
  // Without an active form the target is made from the record source: Orders gives Form_Orders.
  const std::u16string target =
      form.shell.activeFormName.empty() ? u"Form_" + form.shell.activeRecordSource : form.shell.activeFormName;
  const auto kind = AskText(form,
                            u"Add Control to Form [" + target +
                                u"]:\r\n1 = CommandButton (with VBA OnClick Event)\r\n2 = Bound TextBox / Field "
                                u"Column\r\n3 = Lookup ComboBox Control",
                            u"Form Control Toolbox", u"1");
  if (!kind) return;
  // 2 adds a bound field column through the table's schema, 3 picks a
  // lookup value with the lookup combo; anything else but 1 does nothing.
  const ClassicAreas& a = form.Services().areas;
  if (*kind == u"2") {
    if (a.modifyTableSchema) a.modifyTableSchema();
    return;
  }
  if (*kind == u"3") {
    if (a.pickLookupComboValue) a.pickLookupComboValue();
    return;
  }
  if (*kind != u"1") return;
  // The lock is asked only for kind 1, after the choice and before the name, caption and code, so
  // a locked application does not put those questions in vain.
  const std::u16string refusal = DesignRefusal(form.shell, kFormLocked);
  if (!refusal.empty()) {
    form.Message(refusal, kOkInformation);
    return;
  }
  const auto name = AskText(form, u"Enter CommandButton Control Name:", u"Add CommandButton (1/3)", u"Command2");
  // A cancelled or blank name ends the wizard without a message, and so does the caption below.
  // Nothing has been written yet.
  if (!name || name->empty()) return;
  const auto caption = AskText(form, u"Enter CommandButton Caption:", u"Add CommandButton (2/3)", u"CALL MODULE");
  if (!caption || caption->empty()) return;
  // Cancelling here does not stop the wizard; it stores a Click procedure without a statement.
  const std::u16string code =
      AskText(form, u"Enter VBA code for " + *name + u"_Click():", u"Add CommandButton (3/3)", kSampleCall).value_or(u"");
  // The prefix is added even when the target already starts with it, so Form_Orders has its code
  // in Form_Form_Orders.
  const std::u16string moduleName = u"Form_" + target;
  std::u16string message;
  if (!vba::SaveCatalogObject(form.shell.Database().get(), u"MODULE", moduleName, u"VBA", WizardModuleText(*name, code), message)) {
    form.Message(u"Error adding control: " + message, kOkCritical, u"Add Control Error");
    return;
  }
  form.SetCaption(u"CompactViewButton", *caption);
  form.LayoutWorkspace(4);
  form.ShowModuleInCodeView(moduleName);
  form.SetStatus(u"Added CommandButton [" + *name + u"] ('" + *caption + u"') to [" + target + u"].");
  form.Message(u"CommandButton [" + *name + u"] with caption '" + *caption + u"' added to Form [" + target + u"]!",
               kOkInformation, u"Control Added");
}

}  // namespace classic
