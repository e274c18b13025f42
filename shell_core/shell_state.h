// The classic window's shared state and its one open database.
//
// A ShellState is the state of one classic window (or of one self-test run,
// which drives the window's code without a window): its design lock, the
// active object names, the current rows and the sign-in of the open
// database. Whoever holds the window makes it over the session the assembly
// point handed down (vba::Session) and passes it to everything that works
// on the window's database; there is no process-wide one. The open database
// is the session's, which the reports and forms are handed; the state lends
// the session its own open and close (with sign-in and the panes' reset) as
// the session's window services while it lives. Nothing here needs a window.
//
// Sign-in: a database with an active account in its users table (or a users
// table that cannot be read) opens only after the user signs in through the
// sign-in handler the window sets; a Viewer's database is opened again
// read-only, so the engine refuses every write whatever path asks for it.
#pragma once

#include "reports/classic_database.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace objects {
class Database;
class DBEngine;
class Recordset;
}  // namespace objects
namespace vba {
class Session;
}

namespace classic {

// The answer to a sign-in prompt; nullopt when the user cancelled.
struct Credentials {
  std::u16string username, password;
};
using SignInPrompt = std::function<std::optional<Credentials>(const std::u16string& databasePath,
                                                              const std::u16string& failure)>;

// The open a ReuseSameOpen scope on the window may hand on: what was opened,
// on which database of how many pages (shell_core/current_rows.h).
struct ReusableOpen {
  bool armed = false;
  std::weak_ptr<objects::Database> database;
  std::weak_ptr<objects::Recordset> rows;
  std::u16string sql;
  int32_t totalPages = 0;
};

struct ShellState {
  // Works for session (which must outlive it) and lends it the state's open,
  // close and design lock, and the module stores' classic link (the design
  // refusal and the active form and module).
  explicit ShellState(vba::Session& session);
  // Takes back what it lent the session.
  ~ShellState();
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  // The session the window works for.
  vba::Session& session;
  // The open database (the session's), or null.
  const std::shared_ptr<objects::Database>& Database() const;

  std::shared_ptr<objects::DBEngine> classicEngine;   // engine of every open and create
  std::u16string activeDatabasePath;                   // "" while none is open
  bool designLocked = false;                           // compiled application package
  std::u16string engineVersionText;
  bool immediateHistoryMade = false;
  std::vector<std::u16string> immediateHistory;        // lines of the immediate window

  std::u16string activeRecordSource, activeModuleName, activeFormName;
  std::u16string formButtonName, formButtonCaption;    // the active form's command button
  std::shared_ptr<objects::Recordset> currentRecordset;
  int32_t currentViewKind = 0;
  int32_t recordPosition = 0, recordCount = 0;
  std::u16string datasheetSortText, datasheetFilterText;
  bool totalsRowShown = false;                         // the Sigma totals switch
  ReusableOpen reusableOpen;                           // of this window's ReuseSameOpen scope

  bool darkThemeOn = false;
  int32_t activeRibbonTabIndex = 0;
  int32_t objectCategoryIndex = 0;

  // Sign-in of the open database: the account and its role ("" while the
  // database has no security; everybody works as an administrator then).
  std::u16string signedInUser, signedInRole;
  SignInPrompt signInPrompt;                           // set by the window
  // Called after the open database was closed (also before another one
  // opens), so the window empties what it showed of it; set by the window.
  std::function<void()> databaseClosed;
};

// ---- Accessors ----
bool GetActiveDatabase(const ShellState& s);
// The open database with errorText cleared, or null with "No database
// open." in errorText: how a request of the window begins.
std::shared_ptr<objects::Database> DatabaseForRequest(const ShellState& s, std::u16string& errorText);
const std::u16string& GetActiveDatabasePath(const ShellState& s);
bool IsDesignLocked(const ShellState& s);
// The open database was opened read-only for a Viewer.
bool IsReadOnlyWindow(const ShellState& s);
// Design changes are refused: the design lock, or a signed-in account that
// is not an administrator.
bool IsDesignRefused(const ShellState& s);
const std::u16string& GetEngineVersionText(const ShellState& s);
void SetCurrentViewKind(ShellState& s, int32_t kind);
int32_t GetCurrentViewKind(const ShellState& s);
// Runtime mode is the session's (vba::Session::runtimeMode), where the
// self-test reads it too.
void SetRuntimeMode(ShellState& s, bool on);
bool IsRuntimeMode(const ShellState& s);
bool ToggleDarkTheme(ShellState& s);
void SetActiveRibbonTabIndex(ShellState& s, int32_t index);
std::shared_ptr<objects::Recordset> GetCurrentRecordset(const ShellState& s);
bool IsFormActive(const ShellState& s);
bool IsModuleActive(const ShellState& s);

// ---- Opening, creating and closing ----

// Makes sure an engine exists and records its version; also makes the
// immediate history. True when an engine is available.
bool InitDatabaseEngine(ShellState& s);

// Closes the open database and opens path, signing in where the database
// asks for it. On failure errorText holds the reason and no database is open.
bool OpenDatabaseFile(ShellState& s, const std::u16string& path, std::u16string& errorText);

// Creates a new empty database at path and opens it. The file is made under
// a temporary name beside the target and renamed into place only when it is
// complete; a path naming the open database's own file is refused before
// anything is closed. An existing file is replaced only by the rename (the
// command asks first).
bool CreateNewDatabase(ShellState& s, const std::u16string& path, bool withStarterTable, std::u16string& errorText);

// Closes the open database and empties the state that belongs to it.
void CloseDatabase(ShellState& s);

}  // namespace classic
