// The security methods through the core over its socket.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/core_test_support.h"
#include "core/password_hash.h"
#include "core/security_settings.h"
#include "sys/test_util.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

std::string User(const std::string& name, const std::string& role, const std::string& password,
                 const std::string& more = "") {
  return "{\"username\":" + Quote(name) + ",\"role\":" + Quote(role) +
         (password.empty() ? "" : ",\"password\":" + Quote(password)) + more + "}";
}
std::string Login(const std::string& name, const std::string& password) {
  return "{\"username\":" + Quote(name) + ",\"password\":" + Quote(password) + "}";
}

class Security : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("sec.accdb");
    test::MakeDatabase(path_, {u"CREATE TABLE Items (Id LONG)"});
    core_.Open(path_);
  }
  // The first account: an active Admin, signed in by its own save.
  void MakeBoss() {
    Answer a = core_.Call("security.saveUser", User("boss", "Administrator", "s3cret"));
    ASSERT_TRUE(a.ok) << a.raw;
  }
  CoreSession core_;
  std::string path_;
};

TEST_F(Security, WithoutAccountsEverybodyIsAdminUntilTheFirstActiveAdminIsSaved) {
  Answer status = core_.Call("security.getStatus");
  EXPECT_EQ(status.data,
            R"({"enabled":false,"authenticated":true,"username":"","displayName":"","role":"Admin","activeUserCount":0,"activeAdminCount":0})");
  Answer anyone = core_.Call("security.login", Login("whoever", "x"));
  EXPECT_EQ(anyone.data, R"({"authenticated":true,"username":"whoever","displayName":"whoever","role":"Admin"})");

  Answer op = core_.Call("security.saveUser", User("op", "Operator", "pass1"));
  EXPECT_EQ(op.code, "ADMIN_REQUIRED");
  EXPECT_EQ(op.category, "VALIDATION");
  EXPECT_EQ(op.message, "The first security user must be an active Admin account.");
  Answer weak = core_.Call("security.saveUser", User("boss", "admin", "abc"));
  EXPECT_EQ(weak.code, "WEAK_PASSWORD");
  EXPECT_EQ(weak.message, "Password must be at least 4 characters.");
  EXPECT_EQ(core_.Call("security.saveUser", User("", "admin", "abcd")).code, "INVALID_ARGUMENT");
  EXPECT_EQ(core_.Call("security.saveUser", User("boss", "Manager", "abcd")).code, "INVALID_ARGUMENT");

  Answer first = core_.Call("security.saveUser", User("boss", "Administrator", "abcd", R"(,"displayName":" The Boss ")"));
  EXPECT_EQ(first.data,
            R"({"saved":true,"username":"boss","role":"Admin","securityEnabled":true,"currentUser":"boss","currentRole":"Admin"})");
  status = core_.Call("security.getStatus");
  EXPECT_EQ(status.data,
            R"({"enabled":true,"authenticated":true,"username":"boss","displayName":"The Boss","role":"Admin","activeUserCount":1,"activeAdminCount":1})");
  Answer list = core_.Call("security.listUsers");
  EXPECT_EQ(list.Get("/enabled"), "true");
  EXPECT_EQ(list.Get("/users/0/username"), "boss");
  EXPECT_EQ(list.Get("/users/0/displayName"), "The Boss");
  EXPECT_EQ(list.Get("/users/0/isActive"), "true");
  EXPECT_EQ(list.data.find("salt"), std::string::npos);
  EXPECT_EQ(list.data.find("sha256$"), std::string::npos);
  EXPECT_EQ(core_.LogText().find("Saved user"), std::string::npos);  // activity is not logged

  // The file keeps the account: the next open requires sign-in.
  Answer reopened = core_.Open(path_);
  EXPECT_EQ(reopened.Get("/securityEnabled"), "true");
  EXPECT_EQ(reopened.Get("/authenticated"), "false");
  EXPECT_EQ(reopened.Get("/currentRole"), "None");
  EXPECT_EQ(core_.Call("security.listUsers").code, "AUTH_REQUIRED");
}

TEST_F(Security, SignInChecksNameStateAndPasswordAndKeepsTheEarlierUserOnFailure) {
  MakeBoss();
  ASSERT_TRUE(core_.Call("security.saveUser", User("clerk", "viewer", "view1")).ok);
  ASSERT_TRUE(core_.Call("security.saveUser", User("gone", "operator", "gone1", R"(,"isActive":false)")).ok);
  // The text "false" reads as false; any other text is no boolean and saves nothing.
  ASSERT_TRUE(core_.Call("security.saveUser", User("later", "operator", "later1", R"(,"isActive":"false")")).ok);
  EXPECT_EQ(core_.Call("security.saveUser", User("never", "operator", "never1", R"(,"isActive":"0")")).code, "-32602");

  Answer unknown = core_.Call("security.login", Login("nobody", "x"));
  Answer wrong = core_.Call("security.login", Login("clerk", "View1"));
  EXPECT_EQ(unknown.code, "INVALID_CREDENTIALS");
  EXPECT_EQ(wrong.code, "INVALID_CREDENTIALS");
  EXPECT_EQ(unknown.message, wrong.message);
  // A disabled account is told apart only with its own password.
  EXPECT_EQ(core_.Call("security.login", Login("gone", "wrong")).message, wrong.message);
  EXPECT_EQ(core_.Call("security.login", Login("gone", "gone1")).code, "ACCOUNT_DISABLED");
  EXPECT_EQ(core_.Call("security.login", Login("later", "later1")).code, "ACCOUNT_DISABLED");
  EXPECT_EQ(core_.Call("security.login", Login("never", "never1")).code, "INVALID_CREDENTIALS");
  EXPECT_EQ(core_.Call("security.login", Login(" ", "x")).message, "Username is required.");
  // The administrator who saved the accounts is still signed in.
  EXPECT_EQ(core_.Call("security.getStatus").Get("/username"), "boss");

  Answer clerk = core_.Call("security.login", Login("CLERK", "view1"));
  EXPECT_EQ(clerk.data, R"({"authenticated":true,"username":"clerk","displayName":"clerk","role":"Viewer"})");
  EXPECT_EQ(core_.Call("security.saveUser", User("x", "viewer", "xxxx")).code, "PERMISSION_DENIED");
  EXPECT_EQ(core_.Call("security.listUsers").code, "ADMIN_REQUIRED");

  Answer out = core_.Call("security.logout");
  EXPECT_EQ(out.data, R"({"loggedOut":true,"securityEnabled":true})");
  EXPECT_EQ(core_.Call("security.saveUser", User("x", "viewer", "xxxx")).code, "AUTH_REQUIRED");
  const std::string log = core_.LogText();
  EXPECT_NE(log.find("[SecurityLogin] Failed login (unknown user): nobody"), std::string::npos);
  EXPECT_NE(log.find("[SecurityLogin] Failed login (bad password) for user: clerk"), std::string::npos);
  EXPECT_NE(log.find("[SecurityLogin] Failed login (disabled account): gone"), std::string::npos);
  // Failed sign-ins are warnings; a sign-in or sign-out is activity, not logged.
  EXPECT_EQ(log.find("Signed in user"), std::string::npos);
  EXPECT_EQ(log.find("Signed out user"), std::string::npos);
  EXPECT_EQ(log.find("view1"), std::string::npos);  // no password is ever logged
}

TEST_F(Security, TheLastActiveAdminIsProtectedAndPasswordsFollowTheRules) {
  MakeBoss();
  for (const std::string& change : {User("boss", "Operator", ""), User("boss", "Admin", "", R"(,"isActive":false)")}) {
    Answer a = core_.Call("security.saveUser", change);
    EXPECT_EQ(a.code, "LAST_ADMIN_PROTECTED") << change;
    EXPECT_EQ(a.message, "Cannot demote or disable the last active Admin account.");
    EXPECT_EQ(a.constraintName, "boss");
  }
  Answer del = core_.Call("security.deleteUser", R"({"username":"BOSS"})");
  EXPECT_EQ(del.code, "LAST_ADMIN_PROTECTED");
  EXPECT_EQ(del.message, "Cannot delete the last active Admin account. Use Disable Security instead.");
  Answer missing = core_.Call("security.deleteUser", R"({"username":"ghost"})");
  EXPECT_EQ(missing.code, "USER_NOT_FOUND");
  EXPECT_EQ(missing.nativeCode, 3021);
  EXPECT_EQ(missing.message, "User 'ghost' not found.");

  EXPECT_EQ(core_.Call("security.saveUser", User("new", "operator", "abc")).message,
            "Password must be at least 4 characters for a new user.");
  EXPECT_EQ(core_.Call("security.saveUser", User("boss", "admin", "abc")).message,
            "New password must be at least 4 characters.");
  // A save without a password keeps the old one; the display name falls
  // back to the user name.
  ASSERT_TRUE(core_.Call("security.saveUser", User("boss", "admin", "", R"(,"displayName":"B")")).ok);
  ASSERT_TRUE(core_.Call("security.saveUser", User("boss", "admin", "")).ok);
  Answer login = core_.Call("security.login", Login("boss", "s3cret"));
  EXPECT_EQ(login.Get("/displayName"), "boss");
}

TEST_F(Security, AnAccountThatIsDemotedDisabledOrDeletedLosesItsRightsAtOnce) {
  MakeBoss();
  ASSERT_TRUE(core_.Call("security.saveUser", User("deputy", "admin", "dep1")).ok);
  ASSERT_TRUE(core_.Call("security.login", Login("deputy", "dep1")).ok);
  // The deputy demotes itself: the next administrator call is refused.
  Answer demoted = core_.Call("security.saveUser", User("deputy", "viewer", ""));
  EXPECT_EQ(demoted.Get("/currentRole"), "Viewer");
  EXPECT_EQ(core_.Call("security.listUsers").code, "ADMIN_REQUIRED");

  ASSERT_TRUE(core_.Call("security.login", Login("boss", "s3cret")).ok);
  ASSERT_TRUE(core_.Call("security.saveUser", User("deputy", "admin", "")).ok);
  ASSERT_TRUE(core_.Call("security.login", Login("deputy", "dep1")).ok);
  Answer disabled = core_.Call("security.saveUser", User("deputy", "admin", "", R"(,"isActive":false)"));
  EXPECT_EQ(disabled.Get("/currentUser"), "");
  EXPECT_EQ(core_.Call("security.listUsers").code, "AUTH_REQUIRED");

  ASSERT_TRUE(core_.Call("security.login", Login("boss", "s3cret")).ok);
  ASSERT_TRUE(core_.Call("security.saveUser", User("deputy", "admin", "", R"(,"isActive":true)")).ok);
  ASSERT_TRUE(core_.Call("security.login", Login("deputy", "dep1")).ok);
  EXPECT_EQ(core_.Call("security.deleteUser", R"({"username":"deputy"})").data,
            R"({"deleted":true,"username":"deputy"})");
  EXPECT_EQ(core_.Call("security.getStatus").Get("/authenticated"), "false");
}

TEST_F(Security, DisableEmptiesTheTablesAndTheNextOpenFindsNoAccounts) {
  MakeBoss();
  EXPECT_EQ(core_.Call("security.disable").data, R"({"disabled":true,"securityEnabled":false})");
  EXPECT_EQ(core_.Call("security.getStatus").Get("/role"), "Admin");
  Answer reopened = core_.Open(path_);
  EXPECT_EQ(reopened.Get("/securityEnabled"), "false");
  core_.Call("db.close");
  test::WithDatabase(path_, [](objects::Database& db) {
    EXPECT_TRUE(db.TableDefs->ContainsName(u"QD_SysUsers"));
    EXPECT_EQ(db.TableDefs->Find(u"QD_SysUsers")->OpenRecordset()->RecordCount(), 0);
  });
}

// A users table that cannot be read keeps security on: nobody signs in and
// nothing is saved over it.
TEST(SecurityStore, AnUnreadableUsersTableIsNotAnEmptyOne) {
  CoreSession core;
  const std::string path = core.Path("odd.accdb");
  test::MakeDatabase(path, {u"CREATE TABLE [QD_SysUsers] ([Something] LONG)",
                            u"INSERT INTO [QD_SysUsers] ([Something]) VALUES (1)"});
  Answer open = core.Open(path);
  EXPECT_EQ(open.Get("/securityEnabled"), "true");
  EXPECT_EQ(open.Get("/authenticated"), "false");
  Answer login = core.Call("security.login", Login("anyone", "x"));
  EXPECT_EQ(login.code, "SECURITY_STORE_UNREADABLE") << login.raw;
  EXPECT_EQ(core.Call("security.getStatus").Get("/enabled"), "true");
  EXPECT_EQ(core.Call("security.saveUser", User("me", "admin", "abcd")).code, "AUTH_REQUIRED");
}

// A users table of the program's own shape under the name.
std::u16string UsersTable(std::u16string_view name) {
  return u"CREATE TABLE [" + std::u16string(name) +
         u"] ([UserId] COUNTER PRIMARY KEY, [Username] TEXT(64), [DisplayName] TEXT(128), [Role] TEXT(24), "
         u"[Salt] TEXT(32), [PasswordHash] TEXT(128), [IsActive] TEXT(4), [CreatedUtc] TEXT(32))";
}

// Accounts of the older table count: their database requires sign-in, and
// nothing is written into the older table.
TEST(SecurityStore, AccountsOfTheOlderTableKeepSecurityOn) {
  CoreSession core;
  const std::string path = core.Path("older.accdb");
  test::MakeDatabase(path, {UsersTable(u"~QDUsers"),
                            u"INSERT INTO [~QDUsers] ([Username], [Role], [IsActive]) VALUES (' Old ', 'guest', NULL)"});
  Answer open = core.Open(path);
  EXPECT_EQ(open.Get("/securityEnabled"), "true");
  EXPECT_EQ(core.Call("security.login", Login("old", "")).code, "INVALID_CREDENTIALS");  // no hash stored
  core.Call("db.close");
  test::WithDatabase(path, [](objects::Database& db) {
    EXPECT_TRUE(db.TableDefs->ContainsName(u"~QDUsers"));
    EXPECT_FALSE(db.TableDefs->ContainsName(u"QD_SysUsers"));
  });
}

// The rewrite of the accounts is one transaction: a row that fails leaves
// the accounts as they were.
TEST(SecurityStore, AFailedSaveKeepsEveryEarlierAccount) {
  CoreSession core;
  const std::string path = core.Path("unique.accdb");
  // A table of the program's shape whose display names must be unique: the
  // third row of the rewrite fails.
  test::MakeDatabase(path, {UsersTable(u"QD_SysUsers"),
                            u"CREATE UNIQUE INDEX [OneDisplay] ON [QD_SysUsers] ([DisplayName])"});
  core.Open(path);
  ASSERT_TRUE(core.Call("security.saveUser", User("boss", "admin", "abcd")).ok);
  ASSERT_TRUE(core.Call("security.saveUser", User("clerk", "viewer", "abcd")).ok);
  Answer failed = core.Call("security.saveUser", User("third", "viewer", "abcd", R"(,"displayName":"clerk")"));
  EXPECT_EQ(failed.code, "SECURITY_SAVE_FAILED") << failed.raw;
  EXPECT_EQ(failed.constraintName, "third");
  Answer list = core.Call("security.listUsers");
  EXPECT_EQ(list.Get("/users/0/username"), "boss") << list.raw;
  EXPECT_EQ(list.Get("/users/1/username"), "clerk");
  EXPECT_EQ(list.Get("/users/2"), "<missing>");
}

// After the free attempts each failure doubles the wait before the next
// attempt of that name; known and unknown names answer alike, a waiting
// name is refused even with the right password, and others are not held up.
TEST(SignInDelay, FailuresOfANameMakeItsNextAttemptWaitLongerAndAlike) {
  CoreSession core({"QUORINDALE_LOGIN_FREE_ATTEMPTS=2", "QUORINDALE_LOGIN_DELAY_MS=400",
                    "QUORINDALE_LOGIN_MAX_DELAY_MS=800"});
  const std::string path = core.Path("sec.accdb");
  test::MakeDatabase(path, {u"CREATE TABLE Items (Id LONG)"});
  core.Open(path);
  ASSERT_TRUE(core.Call("security.saveUser", User("boss", "admin", "s3cret")).ok);
  ASSERT_TRUE(core.Call("security.saveUser", User("clerk", "viewer", "view1")).ok);
  for (const char* name : {"clerk", "nobody"}) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(core.Call("security.login", Login(name, "guess")).code, "INVALID_CREDENTIALS");
    Answer held = core.Call("security.login", Login(name, name == std::string("clerk") ? "view1" : "x"));
    EXPECT_EQ(held.code, "LOGIN_DELAYED");
    EXPECT_EQ(held.message, "Too many failed sign-in attempts. Try again in 1 seconds.");
  }
  EXPECT_TRUE(core.Call("security.login", Login("boss", "s3cret")).ok);
  ::usleep(450 * 1000);  // past the first wait
  EXPECT_EQ(core.Call("security.login", Login("clerk", "guess")).code, "INVALID_CREDENTIALS");
  EXPECT_EQ(core.Call("security.login", Login("clerk", "view1")).code, "LOGIN_DELAYED");  // now 800 ms
  ::usleep(850 * 1000);
  EXPECT_TRUE(core.Call("security.login", Login("clerk", "view1")).ok);
  // Success clears the count: the free attempts are there again.
  EXPECT_EQ(core.Call("security.login", Login("clerk", "guess")).code, "INVALID_CREDENTIALS");
  EXPECT_TRUE(core.Call("security.login", Login("clerk", "view1")).ok);
}

// The counts of failed attempts belong to the user, not to one core: a
// core that opens the file later is held by the delay that another core's
// failures made, and the file that keeps the counts is the user's alone and
// holds no name.
TEST(SignInDelay, TheDelayHoldsForEveryCoreOfTheUser) {
  const std::vector<std::string> limits = {"QUORINDALE_LOGIN_FREE_ATTEMPTS=1", "QUORINDALE_LOGIN_DELAY_MS=600000",
                                           "QUORINDALE_LOGIN_MAX_DELAY_MS=600000"};
  CoreSession first(limits);
  const std::string path = first.Path("sec.accdb");
  test::MakeDatabase(path, {u"CREATE TABLE Items (Id LONG)"});
  first.Open(path);
  ASSERT_TRUE(first.Call("security.saveUser", User("boss", "admin", "s3cret")).ok);
  ASSERT_TRUE(first.Call("security.logout").ok);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(first.Call("security.login", Login("boss", "guess")).code, "INVALID_CREDENTIALS");

  std::vector<std::string> shared = limits;
  shared.push_back("APPDATA=" + first.Folder());  // the same user's settings
  CoreSession second(shared);
  second.Open(path, true);
  Answer held = second.Call("security.login", Login("BOSS", "s3cret"));
  EXPECT_EQ(held.code, "LOGIN_DELAYED") << held.raw;
  first.Restart(limits);
  first.Open(path);
  EXPECT_EQ(first.Call("security.login", Login("boss", "s3cret")).code, "LOGIN_DELAYED");

  const std::string counts = first.Folder() + "/QuorindaleStudio/sign-in.failures";
  struct stat st{};
  ASSERT_EQ(::stat(counts.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(app::test::ReadWholeFile(counts).find("boss"), std::string::npos);
}

// An account whose hash is of the older form still signs in with its
// password, and that sign-in puts the current form in its place; a wrong
// password changes nothing.
TEST_F(Security, AnOlderHashStillSignsInAndIsReplacedByTheCurrentForm) {
  MakeBoss();
  ASSERT_TRUE(core_.Call("security.saveUser", User("clerk", "Viewer", "view-pass")).ok);
  ASSERT_TRUE(core_.Call("db.close").ok);
  const std::u16string oldSalt = u"0123456789abcdef01234567";
  std::u16string oldHash;
  {
    // The core's pepper: the default of a fresh installation.
    sys::testing::ScopedEnv pepper(kPepperVariable, nullptr);
    sys::testing::ScopedEnv settings("APPDATA", core_.Folder().c_str());
    oldHash = HashPasswordSha256(u"view-pass", oldSalt);
  }
  test::EditRow(path_, u"QD_SysUsers", u"Username", u"clerk", u"Salt", rt::Variant(oldSalt));
  test::EditRow(path_, u"QD_SysUsers", u"Username", u"clerk", u"PasswordHash", rt::Variant(oldHash));
  auto clerkRow = [&] {
    for (const test::TextRow& row : test::ReadRows(path_, u"QD_SysUsers"))
      if (row.at("Username") == "clerk") return row;
    return test::TextRow{};
  };
  core_.Open(path_);

  EXPECT_EQ(core_.Call("security.login", Login("clerk", "view-Pass")).code, "INVALID_CREDENTIALS");
  EXPECT_EQ(clerkRow().at("PasswordHash"), rt::Utf16ToUtf8(oldHash));
  Answer in = core_.Call("security.login", Login("clerk", "view-pass"));
  ASSERT_TRUE(in.ok) << in.raw;
  const test::TextRow upgraded = clerkRow();
  EXPECT_TRUE(upgraded.at("PasswordHash").starts_with("scrypt$ln=14,r=8,p=1$")) << upgraded.at("PasswordHash");
  EXPECT_NE(upgraded.at("Salt"), rt::Utf16ToUtf8(oldSalt));
  EXPECT_EQ(upgraded.at("Role"), "Viewer");
  EXPECT_EQ(upgraded.at("DisplayName"), "clerk");
  ASSERT_TRUE(core_.Call("security.logout").ok);
  EXPECT_TRUE(core_.Call("security.login", Login("clerk", "view-pass")).ok);
  EXPECT_EQ(core_.Call("security.login", Login("clerk", "view-Pass")).code, "INVALID_CREDENTIALS");
}

}  // namespace
}  // namespace core
