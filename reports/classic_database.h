// A session's open database as the reports and the package builder use it:
// the design lock, and opening and closing it.
//
// The database itself is the session's (vba::Session::Database). A window
// that holds the session lends its own open and close procedures (which also
// reset its panes and caches) as the session's WindowServices; without them
// the procedures below open files through the session's engine and keep the
// design lock in the session.
#pragma once

#include <string>

namespace objects {
class Database;
}
namespace vba {
class Session;
}

namespace reports {

// Clears message, closes the session's open database and opens path. On
// failure message is "Cannot open database: " + the engine's description and
// no database is open afterwards. Sets the design lock when the database
// reads as a compiled package (IsCompiledPackageDatabase).
bool OpenDatabaseFile(vba::Session& session, const std::u16string& path, std::u16string& message);

// Closes the session's open database (its file is released) and clears the
// design lock.
void CloseDatabase(vba::Session& session);

// True while the session's open database is a compiled package.
bool IsDesignLocked(const vba::Session& session);

// The start-up form of the open database: the first form named "Startup",
// "Main", "Switchboard", "Home" or "frmMain" (in that order of preference,
// case ignored), else its first form. False with formName empty when no
// database is open or it has no forms.
bool FindStartupForm(vba::Session& session, std::u16string& formName);

// True when the database is a compiled package: its file name ends in
// ".accde" or ".mde", or the first PropVal of its MSysAppInfo rows whose
// PropName is "IsCompiledLocked", trimmed, is "TRUE" (case ignored). Never
// raises: a database without that table is not locked by it.
bool IsCompiledPackageDatabase(objects::Database& db);

}  // namespace reports
