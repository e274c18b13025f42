// What the module stores need of the classic window, which sits above them:
// the window installs these calls when it starts. Until then (and in the
// core, which has no classic window) the design lock follows the current
// database's compiled-application flag and the active-object state is not
// kept.
#pragma once

#include <string>

namespace objects {
class Database;
}  // namespace objects

namespace vba {

struct ClassicWindowLink {
  // The window's design lock (set while the open database is a compiled
  // application).
  bool (*designLocked)() = nullptr;
  // The active form and its command button, and the active module, set when
  // an object is loaded from the catalog or the module stores.
  void (*setActiveForm)(const std::u16string& formName, const std::u16string& buttonName,
                        const std::u16string& buttonCaption) = nullptr;
  void (*setActiveModule)(const std::u16string& moduleName) = nullptr;
};

void InstallClassicWindowLink(const ClassicWindowLink& link);
const ClassicWindowLink& ClassicWindow();

// The design lock: the installed answer, else the compiled-application flag
// of db (false without one).
bool IsDesignLocked(const objects::Database* db);

}  // namespace vba
