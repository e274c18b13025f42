// The saves of the classic window's Save Form command: the record being
// edited in Form View, the form's module and the form's design, each on its
// own, and the outcome the window reports (status line and message box,
// which the window shows).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace forms {

struct SaveFormRequest {
  std::u16string activeFormName;         // GetActiveFormName()
  std::u16string currentObjectName;      // the workspace's last object
  std::u16string selectedObjectListEntry;  // the database window's selected entry ("" when none)
  int32_t viewMode = 0;                  // 10 Form View, 6 (or 3) form design
  std::u16string codeWindowText;
  bool formLayoutLoaded = false;
  FormLayout* currentFormLayout = nullptr;
  // The Form View's Save Record; true when the record was saved.
  std::function<bool()> saveRecord;
  // Reloads the form in Form View after its module was saved.
  std::function<void(const std::u16string&)> openFormViewAndLoad;
};

enum class SaveFormIcon { Information, Exclamation };

struct SaveFormOutcome {
  std::u16string formName;    // empty when no form was named
  std::u16string statusLine;  // empty when the status line stays
  std::u16string message;
  std::u16string title;
  SaveFormIcon icon = SaveFormIcon::Information;
  bool recordSaved = false;
  bool moduleSaved = false;
  bool designSaved = false;
  std::u16string recordError;  // what the record save raised, when it raised
  std::u16string moduleError;
  std::u16string designError;  // the Blob save's reason when both design saves failed
};

// Finds the form's name (active form, current object, then a selected
// "[Form] " entry), saves what applies and says what to report. The window
// sets its active form and CurrentObjectName to outcome.formName.
SaveFormOutcome SaveFormCommand(vba::Session& session, const SaveFormRequest& request);

}  // namespace forms
