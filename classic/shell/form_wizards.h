// The form wizard (a new AutoForm over a record source, with an optional
// command button and its Click procedure) and the add-control wizard's
// command button. Both check the design lock before they write anything,
// and a save that fails is reported as a failure, never as a success.
#pragma once

#include <string>

namespace forms {
struct FormLayout;
}

namespace classic {

struct ShellState;

// "Option Compare Database", "", "Private Sub <button>_Click()", four blanks
// and the statement, "End Sub", joined by CR LF.
std::u16string WizardModuleText(const std::u16string& buttonName, const std::u16string& statement);

// Builds the AutoForm of the record source (a button "Command1" when the
// caption is not blank) into layout, stores it as the form's application
// object and, with a caption and a statement, its Click procedure as the
// module "Form_" + name. Errors: the design refusal, "No database is open.",
// "Could not open RecordSource [x].", the form save's own, and "The form
// was saved, but its module was not: " + reason.
bool CreateFormFromWizard(ShellState& shell, const std::u16string& formName, const std::u16string& recordSource,
                          const std::u16string& buttonCaption, const std::u16string& clickStatement,
                          forms::FormLayout& layout, std::u16string& errorText);

}  // namespace classic
