// Opening forms in Form View: the catalog definition's button item, the
// filtered statement DoCmd.OpenForm and the search open a form's rows with,
// the reading of form references, and the active form.
#pragma once

#include <string>
#include <string_view>

namespace classic {

struct ShellState;

// The value of the first button item of a catalog definition ("Button=" or
// "Button:", case ignored), trimmed; empty when there is none.
std::u16string ParseButtonItem(std::u16string_view definition);

// The statement that opens the rows of a record source filtered by a
// condition: a table or query name as SELECT * FROM [name] WHERE (condition);
// SQL text (a final ";" dropped) with the condition joined to its own WHERE,
// SELECT ... WHERE (its condition) AND (condition) [GROUP BY / ORDER BY ...],
// so that neither condition can widen the other.
std::u16string FilteredSourceSql(std::u16string_view recordSource, std::u16string_view condition);

// A reference to a form control or a TempVar as query parameters write it:
// kind "FORM" (formName, controlName, subformName), "TEMPVAR" (controlName is
// the variable) or "PROMPT" (controlName the cleaned text). False only for an
// empty reference.
struct FormReference {
  std::u16string kind = u"PROMPT";
  std::u16string formName, controlName, subformName;
};
bool ParseFormReference(std::u16string_view reference, FormReference& out);

// Makes formName the active form; a blank name also forgets the active
// form's button name and caption.
void SelectActiveForm(ShellState& shell, const std::u16string& formName);

}  // namespace classic
