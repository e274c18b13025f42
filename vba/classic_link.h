// What the module stores need of the classic window, which sits above them:
// the window's session carries it (vba::Session::classicLink), the window
// fills it in while it lives and the role that starts the window sets its
// form-design reader. A member left empty (in the core, which has no classic
// window, or in a test) keeps the stores' own behaviour: the design lock
// follows the database's compiled-application flag, the active-object state
// is not kept and no stored form design is looked for.
#pragma once

#include <functional>
#include <string>

namespace objects {
class Database;
}  // namespace objects

namespace vba {

// A form design kept in the storage tree, as the layout storage reads it.
struct StoredFormDesign {
  std::u16string recordSource;
  std::u16string buttonName;     // the form's command button
  std::u16string buttonCaption;  // and its caption
};
// True when a design of the form is stored (the layout storage's reader).
using StoredFormDesignReader = bool (*)(objects::Database* db, const std::u16string& formName,
                                        StoredFormDesign& design);

struct ClassicWindowLink {
  // The window's design lock (set while the open database is a compiled
  // application).
  std::function<bool()> designLocked;
  // The active form and its command button, and the active module, set when
  // an object is loaded from the catalog or the module stores.
  std::function<void(const std::u16string& formName, const std::u16string& buttonName,
                     const std::u16string& buttonCaption)>
      setActiveForm;
  std::function<void(const std::u16string& moduleName)> setActiveModule;
  // The catalog's fallback for a form it does not hold.
  StoredFormDesignReader formDesignReader = nullptr;
};

// The design lock: the link's answer, else the compiled-application flag of
// db (false without one).
bool IsDesignLocked(const ClassicWindowLink& link, const objects::Database* db);

}  // namespace vba
