// The classic window's open database as the reports and the package builder
// use it: its path, the design lock, and opening and closing it.
//
// The database itself is the one reference objects::GetCurrentDatabase()
// holds. The classic window owns this state: it installs its own open and
// close procedures (which also reset its panes and caches) with
// InstallClassicDatabaseHooks. Until it does, the defaults below open files
// through an engine of this module and keep the design lock here.
#pragma once

#include <string>

namespace objects {
class Database;
}

namespace reports {

// The path of the classic window's open database; empty when none is open.
std::u16string CurrentDatabasePath();

// Clears message, closes the open database and opens path. On failure
// message is "Cannot open database: " + the engine's description and no
// database is open afterwards. Sets the design lock when the database reads
// as a compiled package (IsCompiledPackageDatabase).
bool OpenDatabaseFile(const std::u16string& path, std::u16string& message);

// Closes the open database (its file is released) and clears the design lock.
void CloseDatabase();

// True while the open database is a compiled package.
bool IsDesignLocked();

// The classic window's runtime mode (its design commands are off while it
// is on); the window and the self-test set and read it here.
void SetRuntimeMode(bool on);
bool IsRuntimeMode();

// The start-up form of the open database: the first form named "Startup",
// "Main", "Switchboard", "Home" or "frmMain" (in that order of preference,
// case ignored), else its first form. False with formName empty when no
// database is open or it has no forms.
bool FindStartupForm(std::u16string& formName);

// True when the database is a compiled package: its file name ends in
// ".accde" or ".mde", or the first PropVal of its MSysAppInfo rows whose
// PropName is "IsCompiledLocked", trimmed, is "TRUE" (case ignored). Never
// raises: a database without that table is not locked by it.
bool IsCompiledPackageDatabase(objects::Database& db);

struct ClassicDatabaseHooks {
  bool (*openDatabaseFile)(const std::u16string& path, std::u16string& message) = nullptr;
  void (*closeDatabase)() = nullptr;
  bool (*isDesignLocked)() = nullptr;
};
// Replaces the defaults; a null member keeps the default of that member.
void InstallClassicDatabaseHooks(const ClassicDatabaseHooks& hooks);

}  // namespace reports
