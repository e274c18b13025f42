/*
 * Opens, creates and closes the shell's database and keeps the window state that belongs to it.
 * The session owns the open database, while the path, design lock, signed-in role and counters
 * live in ShellState. OpenDatabaseFile and CreateNewDatabase both start the engine if needed,
 * close the old database through CloseDatabase, and give the session the new one only once it is
 * open. OpenDatabaseFile also goes through SignIn, whose role, together with the lock, later
 * decides IsDesignRefused.
 */
#include "shell_core/shell_state.h"

#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/users_table.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_errors.h"
#include "forms/layout_loader.h"
#include "reports/classic_database.h"
#include "reports/report_source.h"
#include "shell_core/sign_in_outcome.h"
#include "sys/fs.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/session.h"

namespace classic {

namespace {

// The shell's open database: the session's.
void SetOpenDatabase(ShellState& s, std::shared_ptr<objects::Database> db) { s.session.SetDatabase(std::move(db)); }

}  // namespace

// The callbacks capture this, so the state must stay at its address while they are set, and the
// session must outlive it because the destructor clears them there.
ShellState::ShellState(vba::Session& session) : session(session) {
  session.window.openDatabaseFile = [this](const std::u16string& path, std::u16string& message) {
    return OpenDatabaseFile(*this, path, message);
  };
  session.window.closeDatabase = [this] { CloseDatabase(*this); };
  session.window.isDesignLocked = [this] { return IsDesignLocked(*this); };
  vba::ClassicWindowLink& link = session.classicLink;
  // This link also counts the signed-in role, whereas isDesignLocked above reports the lock alone.
  link.designLocked = [this] { return IsDesignRefused(*this); };
  link.setActiveForm = [this](const std::u16string& name, const std::u16string& buttonName,
                              const std::u16string& caption) {
    activeFormName = name;
    formButtonName = buttonName;
    formButtonCaption = caption;
  };
  link.setActiveModule = [this](const std::u16string& name) { activeModuleName = name; };
}

ShellState::~ShellState() {
  session.window = vba::WindowServices{};
  // The form-design reader is the role's, not the state's: it stays.
  vba::ClassicWindowLink& link = session.classicLink;
  link.designLocked = nullptr;
  link.setActiveForm = nullptr;
  link.setActiveModule = nullptr;
}

const std::shared_ptr<objects::Database>& ShellState::Database() const { return session.Database(); }

bool GetActiveDatabase(const ShellState& s) { return s.Database() != nullptr; }

std::shared_ptr<objects::Database> DatabaseForRequest(const ShellState& s, std::u16string& errorText) {
  errorText.clear();
  auto db = s.Database();
  if (!db) errorText = u"No database open.";
  return db;
}
void SetRuntimeMode(ShellState& s, bool on) { s.session.runtimeMode = on; }
bool IsRuntimeMode(const ShellState& s) { return s.session.runtimeMode; }
const std::u16string& GetActiveDatabasePath(const ShellState& s) { return s.activeDatabasePath; }
bool IsDesignLocked(const ShellState& s) { return s.designLocked; }
bool IsReadOnlyWindow(const ShellState& s) {
  const auto& db = s.Database();
  return db && db->ReadOnly;
}
bool IsDesignRefused(const ShellState& s) {
  // An empty role means that no sign-in took place and allows design. Any role other than exactly
  // Admin refuses it, and the lock refuses it even for Admin.
  return s.designLocked || (!s.signedInRole.empty() && s.signedInRole != u"Admin");
}
const std::u16string& GetEngineVersionText(const ShellState& s) { return s.engineVersionText; }
void SetCurrentViewKind(ShellState& s, int32_t kind) { s.currentViewKind = kind; }
int32_t GetCurrentViewKind(const ShellState& s) { return s.currentViewKind; }
bool ToggleDarkTheme(ShellState& s) { return s.darkThemeOn = !s.darkThemeOn; }
void SetActiveRibbonTabIndex(ShellState& s, int32_t index) { s.activeRibbonTabIndex = index; }
std::shared_ptr<objects::Recordset> GetCurrentRecordset(const ShellState& s) { return s.currentRecordset; }
bool IsFormActive(const ShellState& s) { return !rt::Trim(s.activeFormName).empty(); }
bool IsModuleActive(const ShellState& s) { return !rt::Trim(s.activeModuleName).empty(); }

bool InitDatabaseEngine(ShellState& s) {
  rt::ErrState ignored;
  // The window opens its files with the session's engine.
  rt::Step(ignored, [&] { s.classicEngine = s.session.SharedEngine(); });
  // Set only after Version has answered, so an engine that raises there is reported as not
  // started.
  bool ok = false;
  rt::Step(ignored, [&] {
    if (s.classicEngine) {
      s.engineVersionText = s.classicEngine->Version();
      ok = true;
    }
  });
  s.immediateHistoryMade = true;
  return ok;
}

namespace {

void CloseQuietly(std::shared_ptr<objects::Database>& db) {
  rt::ErrState ignored;
  if (db) rt::Step(ignored, [&] { db->Close(); });
  db.reset();
}

// Signs in to the just opened database when its users table asks for it.
// True when the database may stay open; db is reopened read-only for a
// Viewer. errorText says why not.
bool SignIn(ShellState& s, const std::u16string& path, std::shared_ptr<objects::Database>& db,
            std::u16string& errorText) {
  // Cleared first because a database without active accounts returns early below and must leave an
  // empty role.
  s.signedInUser.clear();
  s.signedInRole.clear();
  std::vector<std::u16string> users;
  try {
    users = core::LoadUsersOf(*db);
  } catch (const rt::Error& e) {
    // Security stays on when its accounts cannot be read: nobody can sign in.
    errorText = u"Sign-in is required, but the user accounts cannot be read: " + e.description;
    return false;
  }
  bool anyActive = false;
  for (const std::u16string& u : users) anyActive = anyActive || core::UserRecordActive(u);
  if (!anyActive) return true;
  std::u16string failure;
  // Repeats until a check passes or the prompt returns nothing. Each new prompt receives the
  // message of the failed attempt, the first an empty one; with no prompt set, the sign-in counts
  // as cancelled.
  for (;;) {
    std::optional<Credentials> given = s.signInPrompt ? s.signInPrompt(path, failure) : std::nullopt;
    if (!given) {
      errorText = std::u16string(kSignInCancelled) + u": " + path + u" was not opened. Open it again to sign in.";
      return false;
    }
    const core::SignInCheck check = core::CheckSignIn(users, rt::Trim(given->username), given->password);
    if (!check.ok) {
      failure = check.message;
      continue;
    }
    s.signedInUser = check.name;
    s.signedInRole = check.role;
    break;
  }
  if (s.signedInRole == u"Viewer") {
    // The writable database is closed before the read-only open. If that open fails, db stays
    // null, which the caller's CloseQuietly accepts.
    CloseQuietly(db);
    try {
      db = s.classicEngine->OpenDatabase(path, rt::Missing(), rt::Variant(true));
    } catch (const rt::Error& e) {
      errorText = u"Cannot open database: " + e.description;
      return false;
    }
  }
  return true;
}

}  // namespace

bool OpenDatabaseFile(ShellState& s, const std::u16string& path, std::u16string& errorText) {
  errorText.clear();
  if (!s.classicEngine && !InitDatabaseEngine(s)) {
    errorText = u"Failed to initialize Database Engine component.";
    return false;
  }
  // The old database is closed before the new path is checked, so a failed open leaves none open.
  CloseDatabase(s);
  // A blank path skips this check and gets the engine's own error.
  if (!rt::Trim(path).empty() && !sys::FileExists(storage::PathUtf8(path))) {
    // The engine's own text names an I/O error number; the user needs to
    // know that the name leads nowhere.
    errorText = u"Cannot open database: there is no file " + path +
                u". Check the name and folder, or open another database with Open DB.";
    return false;
  }
  std::shared_ptr<objects::Database> db;
  try {
    db = s.classicEngine->OpenDatabase(path);
    if (!db) rt::Raise(3024, u"DBEngine.OpenDatabase", u"No database was opened.");
  } catch (const rt::Error& e) {
    errorText = u"Cannot open database: " + e.description;
    return false;
  }
  if (!SignIn(s, path, db, errorText)) {
    CloseQuietly(db);
    // SignIn may already have stored the user and role when a Viewer's read-only open fails, so
    // both are emptied again.
    s.signedInUser.clear();
    s.signedInRole.clear();
    return false;
  }
  // Handed over only after the sign-in, so the session's code does not see a database that is
  // still waiting for one.
  SetOpenDatabase(s, db);
  s.activeDatabasePath = path;
  s.designLocked = reports::IsCompiledPackageDatabase(*db);
  rt::ErrState ignored;
  rt::Step(ignored, [&] { db->IsCompiledLocked = s.designLocked; });
  return true;
}

bool CreateNewDatabase(ShellState& s, const std::u16string& path, bool withStarterTable, std::u16string& errorText) {
  errorText.clear();
  if (!s.classicEngine && !InitDatabaseEngine(s)) {
    errorText = u"Database Engine is not initialized.";
    return false;
  }
  const std::string target = storage::PathUtf8(path);
  // Tested before CloseDatabase, so this refusal leaves the current database open.
  if (GetActiveDatabase(s) && sys::SameFile(target, storage::PathUtf8(s.activeDatabasePath))) {
    errorText = u"Cannot create database file: the database open now is that file; close it or choose another "
                u"name.";
    return false;
  }
  CloseDatabase(s);
  // The new file is made beside the target under a fresh name with the
  // target's ending (which decides the file format), and replaces an
  // existing file only by the final rename.
  const size_t dot = path.rfind(u'.');
  // For new.mdb the ending is .mdb and the temporary name gets it too; a path without a dot adds
  // nothing.
  const std::u16string ending = dot == std::u16string::npos ? std::u16string() : path.substr(dot);
  std::u16string temp;
  try {
    const std::string folder = storage::FolderOfPath(path);
    const std::string placeholder = sys::TempFileName(folder.empty() ? "." : folder, ".qd_new_");
    sys::DeleteFile(placeholder);  // the engine makes the file itself; the name stays ours
    temp = rt::Utf8ToUtf16(placeholder) + ending;
  } catch (const sys::SysError& e) {
    errorText = u"Cannot create database file: " + rt::Utf8ToUtf16(e.what());
    return false;
  }
  // The length test keeps the subtraction from wrapping round on paths shorter than four
  // characters. data.mdb gives option 64, data.accdb 128.
  const bool jet4 = path.size() >= 4 && rt::TextEquals(path.substr(path.size() - 4), u".mdb");
  const rt::Variant option(static_cast<int32_t>(jet4 ? 64 : 128));
  const rt::Variant locale(std::u16string(u";LANGID=0x0409;CP=1252;COUNTRY=0"));
  std::shared_ptr<objects::Database> made;
  std::u16string description;
  // The second attempt, without the option, runs only when the first made nothing; if both raise,
  // the later error is the one reported.
  for (int attempt = 0; attempt < 2 && !made; ++attempt) {
    try {
      made = attempt == 0 ? s.classicEngine->CreateDatabase(temp, locale, option)
                          : s.classicEngine->CreateDatabase(temp, locale);
    } catch (const rt::Error& e) {
      description = e.description;
      made.reset();
    }
  }
  auto dropTemp = [&] {
    rt::IgnoreAnyError(u"the temporary file stays behind; the target was never touched, and the failure that "
                       u"ended the create is the one reported",
                       [&] {
                         if (sys::FileExists(storage::PathUtf8(temp))) sys::DeleteFile(storage::PathUtf8(temp));
                       });
  };
  if (!made) {
    dropTemp();
    errorText = u"Cannot create database file: " + description;
    return false;
  }
  // Closed so that the file can be moved; it is opened again below under its final name.
  CloseQuietly(made);
  if (!s.classicEngine->ReplaceFileAtomically(temp, path)) {
    dropTemp();
    errorText = u"Cannot create database file: the new file could not be moved to " + path + u".";
    return false;
  }
  try {
    // The rename is done by now, so a failure here leaves the new file at path and no database
    // open.
    made = s.classicEngine->OpenDatabase(path);
  } catch (const rt::Error& e) {
    errorText = u"Cannot create database file: " + e.description;
    return false;
  }
  SetOpenDatabase(s, made);
  s.activeDatabasePath = path;
  if (withStarterTable) {
    // The starter table is optional: an error while making it is ignored and the new database
    // still counts as created.
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      rt::Arg args[] = {rt::Variant(std::u16string(
          u"CREATE TABLE [Table1] ([ID] AUTOINCREMENT PRIMARY KEY, [Title] TEXT(100), [Notes] MEMO);"))};
      made->Execute(args);
      made->TableDefs->Refresh();
    });
  }
  return true;
}

void CloseDatabase(ShellState& s) {
  // Read before the session's database is emptied below, because databaseClosed must run only when
  // one was really open.
  const bool wasOpen = s.Database() != nullptr;
  rt::ErrState ignored;
  // The recordset is closed before the database it reads from, and an error in either close does
  // not stop the resets that follow.
  if (s.currentRecordset) rt::Step(ignored, [&] { s.currentRecordset->Close(); });
  s.currentRecordset.reset();
  if (auto db = s.Database()) rt::Step(ignored, [&] { db->Close(); });
  SetOpenDatabase(s, nullptr);
  s.activeDatabasePath.clear();
  // CreateNewDatabase sets neither lock nor role, so a new file relies on these resets to be open
  // to design.
  s.designLocked = false;
  s.activeRecordSource.clear();
  s.recordPosition = 0;
  s.recordCount = 0;
  s.currentViewKind = 0;
  s.datasheetSortText.clear();
  s.activeFormName.clear();
  s.formButtonName.clear();
  s.formButtonCaption.clear();
  s.activeModuleName.clear();
  s.datasheetFilterText.clear();
  s.signedInUser.clear();
  s.signedInRole.clear();
  // DoCmd requests of the closed database's code are not carried into the next.
  vba::ClearPendingDoCmd(s.session.interpreter);
  forms::ClearLayoutMemoryCache();
  if (wasOpen && s.databaseClosed) {
    // A copy is called so that the callback may replace or clear databaseClosed while it runs. It
    // comes last and therefore sees the state already emptied.
    const std::function<void()> notify = s.databaseClosed;
    notify();
  }
}

}  // namespace classic
