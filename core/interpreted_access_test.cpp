// What interpreted code may reach through the real core: the program's own
// tables for no role, files, folders and the environment not for a Viewer,
// the secrets for nobody; procedure names that are never evaluated; and
// a refused attachment that leaves no table behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

// Hashes, ReadUsers and Wipe try three routes to the users table. Secrets puts bars between its
// values so that an empty one still shows, Echo reveals how its arguments arrive, and Items proves
// that ordinary tables stay readable.
constexpr char kProbe[] =
    "Function Hashes()\n  Hashes = DLookup(\"PasswordHash\", \"QD_SysUsers\")\nEnd Function\n"
    "Function ReadUsers()\n  Set rs = CurrentDb.OpenRecordset(\"SELECT * FROM QD_SysUsers\")\n"
    "  ReadUsers = rs!Username\nEnd Function\n"
    "Sub Wipe()\n  CurrentDb.Execute \"DELETE FROM QD_SysUsers\"\nEnd Sub\n"
    "Function Secrets()\n  Secrets = Environ(\"QUORINDALE_PASSWORD_PEPPER\") & \"|\" & "
    "Environ(\"quorindale_runtime_key\") & \"|\" & Environ(\"QD_PROBE\")\nEnd Function\n"
    "Function Echo(a, b)\n  Echo = a & \"/\" & b\nEnd Function\n"
    "Function Items()\n  Items = DCount(\"*\", \"Items\")\nEnd Function\n";

class InterpretedAccess : public ::testing::Test {
 protected:
  // The two secrets go in beside QD_PROBE, an ordinary variable. Without it, an empty answer could
  // just mean that Environ returns nothing at all.
  InterpretedAccess()
      : core_({"QUORINDALE_PASSWORD_PEPPER=pepper-secret", "QUORINDALE_RUNTIME_KEY=key-secret", "QD_PROBE=seen"}) {}
  void SetUp() override {
    path_ = core_.Path("shop.accdb");
    test::MakeDatabase(path_, {u"CREATE TABLE Items (Id LONG)", u"INSERT INTO Items VALUES (1)"});
    core_.Open(path_);
    // Each entry splits at the colon, so "boss:Admin" gives user boss with role Admin and password
    // pass-boss, the form SignIn builds again.
    for (const char* user : {"boss:Admin", "op:Operator", "view:Viewer"}) {
      const std::string s(user);
      const std::string name = s.substr(0, s.find(':')), role = s.substr(s.find(':') + 1);
      ASSERT_TRUE(core_.Call("security.saveUser", "{\"username\":" + Quote(name) + ",\"role\":" + Quote(role) +
                                                      ",\"password\":\"pass-" + name + "\"}")
                      .ok);
    }
    ASSERT_TRUE(core_.Call("app.saveModule", "{\"moduleName\":\"Probe\",\"code\":" + Quote(kProbe) + "}").ok);
  }
  void SignIn(const std::string& user) {
    ASSERT_TRUE(core_.Call("security.login", "{\"username\":" + Quote(user) + ",\"password\":\"pass-" + user + "\"}").ok);
  }
  Answer Eval(const std::string& expression) {
    return core_.Call("expr.eval", "{\"expression\":" + Quote(expression) + "}");
  }
  Answer RunProbe(const std::string& procName) {
    return core_.Call("module.run", "{\"moduleName\":\"Probe\",\"procName\":" + Quote(procName) + "}");
  }
  // Signs in as boss to list the users, so the caller's own sign-in is replaced and later calls
  // run as the administrator.
  size_t UserCount() {
    SignIn("boss");
    const std::string list = core_.Call("security.listUsers").data;
    size_t n = 0;
    // Counts the username keys in the raw JSON. Searching again from one past the last match keeps
    // the same key from being found twice.
    for (size_t at = list.find("\"username\""); at != std::string::npos; at = list.find("\"username\"", at + 1)) ++n;
    return n;
  }
  CoreSession core_;
  std::string path_;
};

TEST_F(InterpretedAccess, OwnTablesAreRefusedForEveryRoleAndAViewerReachesNothingOutside) {
  struct Case {
    const char* user;
    bool outside;  // files, folders and the environment are reachable
  };
  for (const Case c : {Case{"view", false}, Case{"op", true}, Case{"boss", true}}) {
    SCOPED_TRACE(c.user);
    SignIn(c.user);
    // Two domain functions and a bracketed name must all be stopped, since the brackets do not
    // make it another table.
    for (const char* own : {"DLookup(\"PasswordHash\", \"QD_SysUsers\")", "DCount(\"*\", \"QD_SysUsers\")",
                            "DLookup(\"Salt\", \"[QD_SysUsers]\")"}) {
      Answer a = Eval(own);
      EXPECT_FALSE(a.ok) << own << ": " << a.raw;
      // A refusal must not carry a stored hash in its error text either.
      EXPECT_EQ(a.raw.find("sha256$"), std::string::npos);
    }
    // The same function on an ordinary table works for each role, so the refusals above come from
    // the table and not from DCount.
    EXPECT_EQ(Eval("DCount(\"*\", \"Items\")").Get("/value"), "1");
    for (const char* outside : {"Environ(\"PATH\")", "Dir(\"/etc/\")",
                                "CreateQRCode(\"x\", \"" "/tmp/qd-never.bmp" "\")"}) {
      Answer a = Eval(outside);
      if (c.outside) {
        // For the roles with outside access the outcome of this call is left unchecked. Its
        // refusal is pinned for the Viewer below.
        if (std::string(outside).starts_with("CreateQRCode")) continue;
        EXPECT_TRUE(a.ok) << outside << ": " << a.raw;
      } else {
        // 70 is the Visual Basic number for "Permission denied".
        EXPECT_EQ(a.nativeCode, 70) << outside << ": " << a.raw;
      }
    }
    // The secrets stay hidden whoever asks; other variables do not.
    if (c.outside) {
      // A hidden variable reads as an empty text instead of raising an error, so only the bar and
      // "seen" remain.
      EXPECT_EQ(Eval("Environ(\"QUORINDALE_PASSWORD_PEPPER\") & \"|\" & Environ(\"QD_PROBE\")").Get("/value"), "|seen");
    }
  }
}

TEST_F(InterpretedAccess, StoredCodeReachesNoOwnTableAndProcedureNamesAreNeverEvaluated) {
  SignIn("op");
  // Both secrets come back empty, including the one the code asks for in lower case, which leaves
  // two bars before "seen".
  EXPECT_EQ(RunProbe("Secrets").Get("/returnValue"), "||seen");
  for (const char* proc : {"Hashes", "ReadUsers", "Wipe"}) {
    Answer a = RunProbe(proc);
    EXPECT_FALSE(a.ok) << proc << ": " << a.raw;
    EXPECT_EQ(a.raw.find("sha256$"), std::string::npos);
  }
  EXPECT_EQ(RunProbe("Items").Get("/returnValue"), "1");
  // Blanks around the call are accepted, and the doubled quote inside the literal stands for one,
  // so b arrives as a"b.
  EXPECT_EQ(RunProbe(" Echo(1, \"a\"\"b\") ").Get("/returnValue"), "1/a\"b");
  // A signed number and True count as literals too.
  EXPECT_EQ(RunProbe("Echo(-2.5, True)").Get("/returnValue"), "-2.5/True");
  // A built-in's name is looked up as a procedure of the module, not called.
  Answer builtIn = RunProbe("Environ(\"QUORINDALE_PASSWORD_PEPPER\")");
  // 35 is "Sub or Function not defined": the text passes as a name with a literal argument, but
  // the module has no such procedure.
  EXPECT_EQ(builtIn.nativeCode, 35) << builtIn.raw;
  EXPECT_EQ(builtIn.raw.find("pepper-secret"), std::string::npos);
  // In turn these hold a nested call, an expression after the call, arithmetic in an argument, an
  // unclosed text and a name starting with a digit. They are refused as arguments, before any
  // lookup that could give 35.
  for (const char* expression : {"Echo(1, Environ(\"QD_PROBE\"))",
                                 "Echo(1, 2) & Secrets()", "Echo(1 + 1, 2)", "Echo(1, \"open)", "1Echo"}) {
    Answer a = RunProbe(expression);
    EXPECT_EQ(a.code, "INVALID_ARGUMENT") << expression << ": " << a.raw;
    EXPECT_EQ(a.message, "procName must be a procedure name with literal arguments.");
  }
  // An administrator's own code does not change the program's own tables
  // either, by row or by definition statements, and query.executeCommand
  // refuses the same texts.
  SignIn("boss");
  // The statement is placed inside a Visual Basic text literal, so it must contain no double
  // quotes. That is why the values below use single ones.
  const auto runStatement = [&](const std::string& statement) {
    return core_.Call("module.run", "{\"code\":" + Quote("Sub W()\n  CurrentDb.Execute \"" + statement + "\"\nEnd Sub") +
                                        ",\"procName\":\"W\"}");
  };
  // Names are matched by prefix after folding, so tables that do not exist yet are covered too.
  // The blanks inside "[ qd_sysusers ]" only separate words, and the full-width letters in the
  // second DROP TABLE fold to plain QD.
  for (const char* statement : {"DELETE FROM QD_SysUsers", "INSERT INTO QD_SysUsers (Username, Role) VALUES ('x', 'Admin')",
                                "UPDATE QD_SysUsers SET Role = 'Admin'", "DROP TABLE QD_SysUsers",
                                "DROP TABLE [ qd_sysusers ]", "ALTER TABLE QD_SysUsers DROP COLUMN Role",
                                "ALTER TABLE [QD_SysUsers] ADD COLUMN Extra TEXT(10)",
                                "CREATE INDEX ByRole ON QD_SysUsers (Role)", "DROP INDEX PrimaryKey ON QD_SysUsers",
                                "CREATE TABLE QD_SysAttachments (Id LONG)", "CREATE TABLE ~QDUsers (Id LONG)",
                                "DROP TABLE \uFF31\uFF24_SysUsers", "SELECT * INTO QD_SysCopy FROM Items",
                                "INSERT INTO QD_SysUsers (Username) SELECT 'y' FROM Items"}) {
    Answer run = runStatement(statement);
    EXPECT_FALSE(run.ok) << statement << ": " << run.raw;
    // The number matters as well as the failure: a plain syntax or missing-table error would also
    // fail, but would not show that the guard stopped the statement.
    EXPECT_EQ(run.nativeCode, 3033) << statement << ": " << run.raw;
    Answer command = core_.Call("query.executeCommand", "{\"sql\":" + Quote(statement) + "}");
    EXPECT_EQ(command.code, "PERMISSION_DENIED") << statement << ": " << command.raw;
  }
  // An ordinary insert by the same route goes through and takes Items from one row to two, so the
  // guard does not block writing as such.
  EXPECT_TRUE(runStatement("INSERT INTO Items VALUES (2)").ok);
  EXPECT_EQ(RunProbe("Items").Get("/returnValue"), "2");
  // Boss, op and view are all still there, so none of the refused deletes, inserts or drops took
  // effect.
  EXPECT_EQ(UserCount(), 3u);
}

TEST_F(InterpretedAccess, AnAttachmentToAnOwnTableIsRefusedAndLeavesNoTable) {
  SignIn("op");
  Answer attach = core_.Call("attach.add", R"({"tableName":"QD_SysUsers","fileName":"a.txt","dataBase64":"eA=="})");
  EXPECT_EQ(attach.code, "PERMISSION_DENIED") << attach.raw;
  // The core closes the database before the test opens the same file directly.
  ASSERT_TRUE(core_.Call("db.close").ok);
  // A table found here would mean that the attachment store had been made before the request was
  // refused.
  test::WithDatabase(path_, [](objects::Database& db) { EXPECT_FALSE(db.TableDefs->ContainsName(u"QD_SysAttachments")); },
                     true);
}

}  // namespace
}  // namespace core
