// Opening, creating and closing databases from the FILE tab: the design lock
// by ending and MSysAppInfo value, New (Template)'s refusals and its
// replacement through a renamed temporary file, sign-in and a Viewer's
// read-only window.
#include <filesystem>

#include "automation/error.h"
#include "classic/shell/shell_test_support.h"
#include "core/password_hash.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "sys/fs.h"

namespace classic::testing {
namespace {

constexpr char16_t kAppInfo[] = u"CREATE TABLE MSysAppInfo (PropName TEXT(50), PropVal TEXT(50))";

std::u16string AppInfoRow(const std::u16string& value) {
  return u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', '" + value + u"')";
}

TEST_F(ShellTest, DesignLockFollowsTheEndingAndTheAppInfoValue) {
  std::filesystem::create_directories(dir / "pack.mde");
  struct Case {
    std::string file;
    std::vector<std::u16string> statements;
    bool locked;
  };
  const std::vector<Case> cases = {
      {"plain.accdb", {u"CREATE TABLE T (A LONG)"}, false},
      {"APP.ACCDE", {u"CREATE TABLE T (A LONG)"}, true},
      {"old.mde", {}, true},
      {"pack.mde/app.accdb", {}, false},  // only the text from the last "." counts
      {"noending", {kAppInfo, AppInfoRow(u"  true ")}, true},
      {"spaced.accdb", {kAppInfo, AppInfoRow(u" TRUE  ")}, true},
      {"one.accdb", {kAppInfo, AppInfoRow(u"1")}, false},
      {"yes.accdb", {kAppInfo, AppInfoRow(u"Yes")}, false},
      {"norow.accdb", {kAppInfo}, false},
  };
  for (const Case& c : cases) {
    // A file of any ending is made as an .accdb and renamed to its name.
    const std::u16string made = Path("made.accdb");
    MakeDatabase(made, c.statements);
    sys::RenameFile(dir / "made.accdb", dir / c.file, true);
    dialogs.fileAnswers.push_back(Path(c.file));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State())) << c.file << ": " << Utf8(form->Caption(u"StatusLabel"));
    EXPECT_EQ(IsDesignLocked(State()), c.locked) << c.file;
    EXPECT_EQ(Db()->IsCompiledLocked, c.locked) << c.file;
    EXPECT_EQ(form->Caption(u"WelcomeLabel"), u"Active: " + Path(c.file));
    if (c.locked) {
      // The engine refuses schema statements of a locked database.
      EXPECT_THROW(Execute(*Db(), u"CREATE TABLE Other (B LONG)"), rt::Error) << c.file;
    }
  }
  // A failed open leaves nothing open and the lock cleared.
  dialogs.messageCalls.clear();
  dialogs.fileAnswers.push_back(Path("missing.accdb"));
  Click(u"OpenDbButton");
  EXPECT_FALSE(GetActiveDatabase(State()));
  EXPECT_FALSE(IsDesignLocked(State()));
  EXPECT_TRUE(GetActiveDatabasePath(State()).empty());
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Cannot open database: "));
  EXPECT_EQ(dialogs.messageCalls[0].style, 0x10);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Error opening file: " + dialogs.messageCalls[0].prompt);
  // The open picker's request.
  const ui::FileDialogRequest& r = dialogs.fileCalls.front();
  EXPECT_FALSE(r.save);
  EXPECT_EQ(r.title, u"Open Dedudedid Ozuvur Database - Quorindale Studio");
  ASSERT_EQ(r.filters.size(), 4u);
  EXPECT_EQ(r.filters[0].pattern, u"*.accdb;*.mdb");
}

TEST_F(ShellTest, NewDatabaseNeverDeletesTheOpenFileAndAsksBeforeReplacing) {
  const std::u16string open = Path("open.accdb");
  MakeDatabase(open, {u"CREATE TABLE Keep (A LONG)", u"INSERT INTO Keep (A) VALUES (7)"});
  const std::string openBytes = storage::testing::Utf8(open);
  dialogs.fileAnswers.push_back(open);
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  dialogs.messageCalls.clear();

  // The open database's own file, reached by another spelling of its path.
  std::filesystem::create_symlink(dir / "open.accdb", dir / "alias.accdb");
  dialogs.fileAnswers.push_back(u"");
  dialogs.inputAnswers.push_back(u"  " + Path("alias.accdb") + u"  ");
  dialogs.messageAnswers.push_back(ui::answer::kYes);  // replace it?
  dialogs.messageAnswers.push_back(ui::answer::kNo);   // open another instead?
  Click(u"NewDbButton");
  ASSERT_TRUE(GetActiveDatabase(State())) << "the refusal closes nothing";
  EXPECT_TRUE(Db()->TableDefs->Find(u"Keep"));
  ASSERT_EQ(dialogs.messageCalls.size(), 2u);
  EXPECT_EQ(dialogs.messageCalls[1].title, u"Select Existing File");
  EXPECT_NE(dialogs.messageCalls[1].prompt.find(u"the database open now is that file"), std::u16string::npos);
  EXPECT_TRUE(form->Caption(u"StatusLabel").starts_with(u"Error: Cannot create database file: "));
  EXPECT_EQ(dialogs.inputCalls.back().defaultText, u"NewDatabase1.accdb");

  // Another existing file: No keeps it as it was.
  const std::u16string other = Path("other.accdb");
  MakeDatabase(other, {u"CREATE TABLE Old (A LONG)"});
  const auto before = std::filesystem::file_size(dir / "other.accdb");
  dialogs.messageCalls.clear();
  dialogs.fileAnswers.push_back(u"");
  dialogs.inputAnswers.push_back(other);
  dialogs.messageAnswers.push_back(ui::answer::kNo);
  Click(u"NewDbButton");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].style & 0xF, 4);
  EXPECT_EQ(std::filesystem::file_size(dir / "other.accdb"), before);
  ASSERT_TRUE(GetActiveDatabase(State()));
  EXPECT_EQ(GetActiveDatabasePath(State()), open);

  // Yes replaces it with an empty database; no temporary file stays.
  dialogs.messageCalls.clear();
  dialogs.fileAnswers.push_back(u"");
  dialogs.inputAnswers.push_back(other);
  dialogs.messageAnswers.push_back(ui::answer::kYes);
  Click(u"NewDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  EXPECT_EQ(GetActiveDatabasePath(State()), other);
  EXPECT_FALSE(Db()->TableDefs->Find(u"Old"));
  // The database window's notice of the empty database has the last word.
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Database opened successfully (0 tables).");
  ASSERT_EQ(dialogs.messageCalls.size(), 3u);  // replace?, empty database notice, created
  EXPECT_EQ(dialogs.messageCalls[2].title, u"Database Created");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".qd_new_"), std::string::npos) << entry.path();
  // The first file is untouched.
  CloseDatabase(State());
  dialogs.fileAnswers.push_back(open);
  Click(u"OpenDbButton");
  EXPECT_TRUE(Db()->TableDefs->Find(u"Keep"));
}

TEST_F(ShellTest, NewDatabaseFormatFollowsTheEndingAndCancelEndsSilently) {
  // The Jet 4 template is a file beside the executable (build/app/templates);
  // the engine also looks in the working folder's templates/.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app");
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{before};
  dialogs.fileAnswers.push_back(Path("jet.MDB"));
  Click(u"NewDbButton");
  ASSERT_TRUE(GetActiveDatabase(State())) << Utf8(form->Caption(u"StatusLabel"));
  const std::u16string jet = Db()->Version;
  EXPECT_FALSE(Db()->TableDefs->Find(u"Table1"));
  dialogs.fileAnswers.push_back(Path("ace.accdb"));
  Click(u"NewDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  EXPECT_NE(Db()->Version, jet);
  EXPECT_TRUE(dialogs.fileCalls.back().save);
  EXPECT_EQ(dialogs.fileCalls.back().defaultExtension, u"accdb");

  const size_t shown = dialogs.messageCalls.size();
  const std::u16string status = form->Caption(u"StatusLabel");
  Click(u"NewDbButton");  // picker and input box both cancelled
  EXPECT_EQ(dialogs.messageCalls.size(), shown);
  EXPECT_EQ(form->Caption(u"StatusLabel"), status);
  EXPECT_EQ(GetActiveDatabasePath(State()), Path("ace.accdb"));
}

TEST_F(ShellTest, CloseClearsTheWindowStateEvenWithNothingOpen) {
  Click(u"CloseDbButton");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Database closed.");
  MakeDatabase(Path("c.accdb"), {u"CREATE TABLE Customers (ID LONG, Name TEXT(20))"});
  dialogs.fileAnswers.push_back(Path("c.accdb"));
  Click(u"OpenDbButton");
  ASSERT_FALSE(ListItems(u"ObjectList").empty());
  State().activeFormName = u"F";
  State().activeModuleName = u"M";
  Click(u"CloseDbButton");
  EXPECT_FALSE(GetActiveDatabase(State()));
  EXPECT_TRUE(ListItems(u"ObjectList").empty());
  EXPECT_TRUE(State().activeFormName.empty());
  EXPECT_TRUE(State().activeModuleName.empty());
  EXPECT_EQ(GetCurrentViewKind(State()), 0);
  EXPECT_EQ(form->Caption(u"WelcomeLabel"), u"No database open. Click 'Open DB...' or 'New DB [+]' to begin.");
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View:");
}

// A database with accounts in its users table.
void MakeSecuredDatabase(const std::u16string& path) {
  std::vector<std::u16string> statements = {
      u"CREATE TABLE [QD_SysUsers] ([UserId] COUNTER PRIMARY KEY, [Username] TEXT(64), [DisplayName] TEXT(128), "
      u"[Role] TEXT(24), [Salt] TEXT(32), [PasswordHash] TEXT(128), [IsActive] TEXT(4), [CreatedUtc] TEXT(32))",
      u"CREATE TABLE Orders (ID LONG, Amount DOUBLE)"};
  struct Account {
    std::u16string name, role, password, active;
  };
  for (const Account& a : {Account{u"boss", u"Admin", u"b0ss!", u"1"}, Account{u"reader", u"Viewer", u"r3ad", u"1"},
                           Account{u"gone", u"Admin", u"g0ne", u"0"}}) {
    const std::u16string salt = u"salt" + a.name;
    statements.push_back(u"INSERT INTO QD_SysUsers (Username, DisplayName, Role, Salt, PasswordHash, IsActive) "
                         u"VALUES ('" + a.name + u"', '" + a.name + u"', '" + a.role + u"', '" + salt + u"', '" +
                         core::HashPassword(a.password, salt) + u"', '" + a.active + u"')");
  }
  MakeDatabase(path, statements);
}

TEST_F(ShellTest, SecuredDatabaseOpensOnlyAfterSignInAndAViewerReadsOnly) {
  const std::u16string path = Path("secured.accdb");
  MakeSecuredDatabase(path);
  struct Case {
    std::vector<std::optional<std::u16string>> answers;  // name, password, name, password ...
    bool opens;
    bool readOnly;
  };
  const std::vector<Case> cases = {
      {{std::nullopt}, false, false},                                   // cancelled at the name
      {{u"boss", std::nullopt}, false, false},                          // cancelled at the password
      {{u"boss", u"wrong", std::nullopt}, false, false},                // wrong, then cancelled
      {{u"gone", u"g0ne", std::nullopt}, false, false},                 // a disabled account
      {{u"boss", u"wrong", u" BOSS ", u"b0ss!"}, true, false},          // second try, name case and blanks
      {{u"reader", u"r3ad"}, true, true},
  };
  for (const Case& c : cases) {
    dialogs.inputCalls.clear();
    dialogs.messageCalls.clear();
    dialogs.inputAnswers.assign(c.answers.begin(), c.answers.end());
    dialogs.fileAnswers.push_back(path);
    Click(u"OpenDbButton");
    EXPECT_EQ(GetActiveDatabase(State()), c.opens) << Utf8(form->Caption(u"StatusLabel"));
    EXPECT_TRUE(dialogs.inputAnswers.empty());
    if (!c.opens) {
      // Cancelling is the user's choice: said plainly, no error box.
      EXPECT_TRUE(GetActiveDatabasePath(State()).empty());
      EXPECT_TRUE(dialogs.messageCalls.empty());
      EXPECT_EQ(form->Caption(u"StatusLabel"),
                u"Sign-in was cancelled: " + path + u" was not opened. Open it again to sign in.");
      continue;
    }
    EXPECT_EQ(IsReadOnlyWindow(State()), c.readOnly);
    EXPECT_EQ(IsDesignRefused(State()), c.readOnly);
    if (c.answers.size() > 2) {
      // The second name prompt says why the first sign-in was refused.
      EXPECT_TRUE(dialogs.inputCalls[2].prompt.starts_with(u"Invalid username or password."));
    }
    if (c.readOnly) {
      EXPECT_THROW(Execute(*Db(), u"INSERT INTO Orders (ID, Amount) VALUES (1, 2)"), rt::Error);
      EXPECT_THROW(Execute(*Db(), u"CREATE TABLE X (A LONG)"), rt::Error);
    } else {
      Execute(*Db(), u"INSERT INTO Orders (ID, Amount) VALUES (1, 2)");
    }
  }
  // The users table stays out of the object list.
  for (const std::u16string& e : ListItems(u"ObjectList")) EXPECT_NE(e, u"QD_SysUsers");
}

}  // namespace
}  // namespace classic::testing
