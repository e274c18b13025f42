// The one "save" command of the window: it saves what the window shows (a
// module, a form, the datasheet's record, a table design, a query), or asks
// which kind of object to keep in the object catalog. Whatever writes code,
// forms or schema is refused first while design is refused (the design lock
// or an account that is not an administrator).
#include <QListWidget>

#include "automation/text.h"
#include "classic/shell/form_opening.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "forms/save_form.h"
#include "ui/dialog_service.h"
#include "vba/object_catalog.h"

namespace classic {

namespace {

// Saves whatever the window's current view holds, by a chain of tests on ViewMode, RibbonTab and
// the active form names in which the first match wins: code, form, edited record, table design,
// query, then a dialog that asks for a catalog kind. Steps owned by other areas go through
// ClassicAreas entries, each tested for being bound before it is called. SaveFormCommand gathers
// the window's state into a request, hands it to the forms code and carries the outcome back into
// the window. Both paths share shell.activeFormName and CurrentFormName, which decide whether a
// later save goes to the form branch.
constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkExclamation = 0x30;
constexpr int32_t kOkInformation = 0x40;
constexpr std::u16string_view kNameClashTitle = u"Dedudedid Ozuvur";

// Brackets go first and the trim comes last, so blanks inside them are cut too: "[ qryAll ]"
// becomes " qryAll " and then "qryAll". An answer of "[]" ends up empty.
std::u16string Cleaned(const std::u16string& answer) {
  std::u16string name;
  for (char16_t c : answer)
    if (c != u'[' && c != u']') name += c;
  return rt::Trim(name);
}

}  // namespace

// Asks again until validateObjectName returns an empty text. Returns nullopt on cancel or on a
// name that is empty once cleaned; with no validator bound, the first non-empty name is taken.
std::optional<std::u16string> MainForm::AskQueryName(std::u16string proposal) {
  const ClassicAreas& a = services_.areas;
  for (;;) {
    std::optional<std::u16string> typed = services_.dialogs->ShowInputBox(u"Query Name:", u"Save As", proposal);
    const std::u16string name = typed ? Cleaned(*typed) : std::u16string();
    if (name.empty()) return std::nullopt;
    const std::u16string clash = a.validateObjectName ? a.validateObjectName(name, true) : std::u16string();
    if (clash.empty()) return name;
    Message(clash, kOkInformation, kNameClashTitle);
    // The refused name is offered again, so the user can correct it instead of retyping it.
    proposal = name;
  }
}

// One call runs one branch. The order of the tests is part of the behaviour: with ViewMode 1 and
// the FORM ribbon tab the form is saved, not the table design.
void MainForm::SaveActiveObject() {
  const ClassicAreas& a = services_.areas;
  if (!GetActiveDatabase(shell)) {
    Message(u"Please open a database first.", kOkInformation);
    return;
  }
  if (ViewMode == 4 || ViewMode == 7 || ViewMode == 9 || RibbonTab == u"MODULE") {
    SaveVbaModuleCommand();
    return;
  }
  // A form name that is not blank is enough to get here from any view the module test let through,
  // a datasheet included.
  if (ViewMode == 2 || ViewMode == 3 || ViewMode == 6 || ViewMode == 10 || RibbonTab == u"FORM" ||
      !rt::Trim(shell.activeFormName).empty() || !rt::Trim(CurrentFormName).empty()) {
    const std::u16string refusal = DesignRefusal(shell,
                                                 u"Design access denied: Form design is locked in compiled applications.");
    if (!refusal.empty()) {
      Message(refusal, kOkInformation);
      return;
    }
    if (a.saveFormCommand) a.saveFormCommand();
    else SaveFormCommand({});
    return;
  }
  if (ViewMode == 0 || ViewMode == 11) {
    // The open cell is committed before RecordDirty is read, so the test sees the record after
    // that commit.
    if (CellEditActive && a.commitCellEdit) a.commitCellEdit();
    if (RecordDirty) {
      // Stays false when no saver is bound, so the status line claims a save only if the saver
      // reported one. A dirty record ends the command either way; a clean one goes on to the tests
      // below.
      bool saved = false;
      if (a.saveCurrentRecord) a.saveCurrentRecord(saved);
      if (saved) SetStatus(u"Datasheet record saved to disk.");
      return;
    }
  }
  const std::u16string& source = shell.activeRecordSource;
  // The source that catalog names and definitions are built on. With Orders active, a form is
  // proposed as "frm_Orders" and defined as "AutoFormLayout|Orders".
  const std::u16string rs =
      source.empty() || rt::TextEquals(source, u"SQL Query Result") ? std::u16string(u"Customers") : source;
  if (ViewMode == 1) {
    const std::u16string refusal =
        DesignRefusal(shell, u"Design access denied: DDL statements are disabled in compiled applications.");
    if (!refusal.empty()) {
      Message(refusal, kOkInformation);
      return;
    }
    // An edit still open in the design grid is handled before the save, not after it.
    if (DesignGridEditActive && a.editTableDesignGrid) a.editTableDesignGrid();
    if (a.saveTableDesign) a.saveTableDesign();
    return;
  }
  // Reads SqlCommandBox when called, not when defined, so SQL rebuilt from the query design
  // further down is what gets saved.
  auto saveQuery = [&](const std::u16string& name, std::u16string& errorText) {
    if (!a.saveQueryDef) {
      errorText = u"Saving queries is not part of this build.";
      return false;
    }
    return a.saveQueryDef(name, Caption(u"SqlCommandBox"), errorText);
  };
  auto nextQueryName = [&] { return a.nextFreeQueryName ? a.nextFreeQueryName() : std::u16string(u"Query1"); };
  if (ViewMode == 11 || ViewMode == 12 || ViewMode == 13 || RibbonTab == u"QUERY") {
    // The current query's name is proposed only if it is a real name that the validator accepts;
    // otherwise the next free one is.
    std::u16string proposal = CurrentQueryName;
    if (proposal.empty() || rt::TextEquals(proposal, u"SQL Query Result") ||
        (a.validateObjectName && !a.validateObjectName(proposal, true).empty()))
      proposal = nextQueryName();
    // Only view 12 rebuilds the SQL from the design, and it must do so before saveQuery reads the
    // box. Views 11 and 13 save the text as it stands.
    if (ViewMode == 12 && a.fillQueryGridLists) a.fillQueryGridLists();
    if (ViewMode == 12 && a.buildSqlFromDesign) a.buildSqlFromDesign();
    // A design opened on a saved query is saved back into that query.
    const std::u16string opened = a.openedQueryDesign ? a.openedQueryDesign() : std::u16string();
    const std::optional<std::u16string> name = opened.empty() ? AskQueryName(proposal) : opened;
    if (!name) return;
    std::u16string errorText;
    if (!saveQuery(*name, errorText)) {
      Message(errorText, kOkInformation, kNameClashTitle);
      return;
    }
    // Set only after a successful save, so a failed one leaves the window's query name and title
    // as they were.
    CurrentQueryName = *name;
    SetCaption(u"WorkspaceTitleLabel", *name);
    FillObjectList();
    Message(u"QUERY [" + *name + u"] saved to database catalog successfully!", kOkInformation, u"Query Saved");
    SetStatus(u"Saved QUERY [" + *name + u"].");
    return;
  }

  std::optional<std::u16string> typed = services_.dialogs->ShowInputBox(
      u"Enter object type to save (QUERY, FORM, REPORT, MACRO, MODULE):", u"Save Dedodu Object (1/2)", u"QUERY");
  // Trimmed and upper-cased to match the table's exact comparison: " form " becomes "FORM". Cancel
  // and a blank answer both end the command silently.
  const std::u16string kind = typed ? rt::UpperCase(rt::Trim(*typed)) : std::u16string();
  if (kind.empty()) return;
  struct CatalogKind {
    std::u16string_view kind, prompt, title, prefix, lockedText;
  };
  static constexpr CatalogKind kKinds[] = {
      {u"FORM", u"Enter name for the saved Form:", u"Save Form (2/2)", u"frm_",
       u"Design access denied: Form design is locked in compiled applications."},
      {u"REPORT", u"Enter name for the saved Report:", u"Save Report (2/2)", u"rpt_",
       u"Design access denied: Form design is locked in compiled applications."},
      {u"MACRO", u"Enter name for the saved Macro:", u"Save Macro (2/2)", u"mac_",
       u"Design access denied: Cannot modify VBA code in compiled applications."},
      {u"MODULE", u"Enter name for the saved VBA Module:", u"Save VBA Module (2/2)", u"mod_",
       u"Design access denied: Cannot modify VBA code in compiled applications."},
  };
  // Both branches below fill these, and the shared ending reports them; ok stays false unless a
  // save succeeded.
  std::u16string name, errorText;
  bool ok = false;
  if (kind == u"QUERY") {
    const std::optional<std::u16string> asked = AskQueryName(nextQueryName());
    if (!asked) return;
    name = *asked;
    ok = saveQuery(name, errorText);
  } else {
    const CatalogKind* k = nullptr;
    for (const CatalogKind& c : kKinds)
      if (c.kind == kind) k = &c;
    if (!k) {
      Message(u"Unsupported object type: " + kind, kOkExclamation, u"Save Object");
      return;
    }
    const std::optional<std::u16string> answer =
        services_.dialogs->ShowInputBox(k->prompt, k->title, std::u16string(k->prefix) + rs);
    if (!answer || rt::Trim(*answer).empty()) return;
    name = *answer;
    // The catalog gets the trimmed name, while the messages show the name as typed.
    const std::u16string trimmed = rt::Trim(name);
    std::u16string sourceName = rs, definition;
    // A definition is a keyword and its argument parted by "|"; a macro strings such steps
    // together with ";".
    if (kind == u"FORM") definition = u"AutoFormLayout|" + rs;
    else if (kind == u"REPORT") definition = u"AutoReportLayout|" + rs;
    else if (kind == u"MACRO")
      definition = u"OpenTable|" + rs + u";ShowMessage|Macro [" + trimmed + u"] executed on [" + rs + u"]";
    if (kind == u"MODULE") {
      const std::optional<std::u16string> code = services_.dialogs->ShowInputBox(
          u"Enter VBA function or subroutine code:", u"VBA Module Code",
          u"Public Function GetVersion() As String : GetVersion = \"1.0\" : End Function");
      // A cancelled code box counts as empty code, and the module is still stored.
      definition = code.value_or(u"");
      sourceName = u"VBA";
    }
    // Checked after the questions but before the catalog is written. The refusal becomes
    // errorText, so it appears behind "Error saving object: ".
    const std::u16string refusal = DesignRefusal(shell, k->lockedText);
    if (!refusal.empty()) {
      errorText = refusal;
    } else {
      ok = vba::SaveCatalogObject(shell.Database().get(), kind, trimmed, sourceName, definition, errorText);
    }
  }
  if (!ok) {
    Message(u"Error saving object: " + errorText, kOkCritical, u"Save Error");
    return;
  }
  FillObjectList();
  Message(kind + u" [" + name + u"] saved to database catalog successfully!", kOkInformation, u"Object Saved");
  SetStatus(u"Saved " + kind + u" [" + name + u"].");
}

// The active form name and view mode always come from the window, whatever the caller put in the
// request; currentObjectName is filled only when empty.
forms::SaveFormOutcome MainForm::SaveFormCommand(forms::SaveFormRequest request) {
  const ClassicAreas& a = services_.areas;
  request.activeFormName = shell.activeFormName;
  if (request.currentObjectName.empty()) request.currentObjectName = CurrentFormName;
  // A Qt list can have a current item that is not selected, so both are tested.
  if (const QListWidgetItem* item = List(u"ObjectList")->currentItem(); item && item->isSelected())
    request.selectedObjectListEntry = item->text().toStdU16String();
  request.viewMode = ViewMode;
  // The code window's text is the form's module only while it shows that
  // module or none: another module's text is never written into it.
  const std::u16string shown = CodeWindowModule();
  const std::u16string named = rt::Trim(request.activeFormName).empty() ? rt::Trim(request.currentObjectName)
                                                                         : rt::Trim(request.activeFormName);
  // For frmMain the text goes along when the window shows "Form_frmMain" or no module, but not
  // when it shows "modX".
  if (shown.empty() || rt::TextEquals(shown, u"Form_" + named)) request.codeWindowText = Caption(u"CodeWindowText");
  if (a.saveFormRecord) request.saveRecord = a.saveFormRecord;
  if (ViewMode == 10 && a.openFormFromCatalog)
    request.openFormViewAndLoad = [&a](const std::u16string& name) { a.openFormFromCatalog(name, u""); };
  forms::SaveFormOutcome outcome = forms::SaveFormCommand(shell.session, request);
  // An empty formName in the outcome leaves the active form alone. Otherwise both names are set
  // together, since SaveActiveObject tests both.
  if (!outcome.formName.empty()) {
    SelectActiveForm(shell, outcome.formName);
    CurrentFormName = outcome.formName;
  }
  if (!outcome.statusLine.empty()) SetStatus(outcome.statusLine);
  Message(outcome.message, outcome.icon == forms::SaveFormIcon::Exclamation ? kOkExclamation : kOkInformation,
          outcome.title);
  return outcome;
}

}  // namespace classic
