// Requests the core refuses, asked through the real core by each role: each
// gets its refusal, and the open database is byte-identical afterwards (no
// table, catalog row or user row is left behind by a refused write).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

std::string Bytes(const std::string& path) { return app::test::ReadWholeFile(path); }

std::string RunCode(const std::string& code) {
  return "{\"code\":" + Quote("Sub W()\n" + code + "\nEnd Sub") + ",\"procName\":\"W\"}";
}

class FailedRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = core_.Path("shop.accdb");
    backend_ = core_.Path("backend.accdb");
    test::MakeDatabase(backend_, {u"CREATE TABLE Orders (Id LONG)", u"CREATE TABLE Items (Id LONG)"});
    test::MakeDatabase(db_, {u"CREATE TABLE Items (Id LONG, Name TEXT(50))", u"INSERT INTO Items VALUES (1, 'one')"});
    core_.Open(db_);
  }
  void SaveUsers() {
    for (const char* user : {"boss:Admin", "op:Operator", "view:Viewer"}) {
      const std::string s(user);
      const std::string name = s.substr(0, s.find(':')), role = s.substr(s.find(':') + 1);
      Answer a = core_.Call("security.saveUser", "{\"username\":" + Quote(name) + ",\"role\":" + Quote(role) +
                                                     ",\"password\":\"pass-" + name + "\"}");
      ASSERT_TRUE(a.ok) << a.raw;
    }
  }
  void SignIn(const std::string& user) {
    ASSERT_TRUE(core_.Call("security.login", "{\"username\":" + Quote(user) + ",\"password\":\"pass-" + user + "\"}").ok);
  }
  CoreSession core_;
  std::string db_, backend_;
};

struct Refusal {
  const char* user;  // signed in first ("" for nobody: accounts are not made)
  const char* method;
  std::string params;
  const char* code;  // the answer's error code ("-32602" for the protocol's invalid params)
};

TEST_F(FailedRequests, ARefusedRequestLeavesTheDatabaseAsItWas) {
  const std::string attach = R"("fileName":"a.txt","dataBase64":"eA==")";
  const std::string link = "{\"sourceFileRef\":" + Quote(backend_) + ",\"onConflict\":\"\",\"tables\":";
  // Before any account exists: a refused first save makes no users table.
  const std::vector<Refusal> withoutAccounts = {
      {"", "security.saveUser", R"({"username":"boss","role":"Admin","password":"abc"})", "WEAK_PASSWORD"},
      {"", "security.saveUser", R"({"username":"boss","role":"Manager","password":"abcd"})", "INVALID_ARGUMENT"},
      {"", "security.saveUser", R"({"username":"","role":"Admin","password":"abcd"})", "INVALID_ARGUMENT"},
      {"", "attach.add", "{\"tableName\":\"Items\"," + attach + ",\"sizeBytes\":1e400}", "-32602"},
      {"", "attach.add", R"({"tableName":"Items","fileName":""})", "INVALID_ARGUMENT"},
      {"", "attach.add", "{\"tableName\":\"[qd_sysusers]\"," + attach + "}", "PERMISSION_DENIED"},
      {"", "link.attach", link + R"(["Orders","Missing"]})", ""},
      {"", "link.attach", "{\"sourceFileRef\":" + Quote(backend_) + R"(,"onConflict":"error","tables":["Orders","Items"]})",
       "LINK_ATTACH_FAILED"},
      {"", "link.attach", link + R"([]})", ""},
      {"", "query.executeCommand", R"j({"sql":"CREATE TABLE QD_SysUsers (Id LONG)"})j", "PERMISSION_DENIED"},
      {"", "module.run", RunCode("CurrentDb.Execute \"CREATE TABLE QD_SysUsers (UserId LONG)\""), ""},
      // A structure is no column value, a number no column name, a separator no statement.
      {"", "data.insertRow", R"({"tableName":"Items","fields":{"Id":2,"Name":[1,2]}})", "-32602"},
      {"", "data.applyChanges", R"({"changes":[{"op":"insert","tableName":"Items","fields":{"Id":2,"Name":{}}}]})",
       "INVALID_ARGUMENT"},
      {"", "data.applyChanges",
       R"({"changes":[{"op":"update","tableName":"Items","keyValues":{"Id":1},"changes":{"Name":["x"]}}]})", ""},
      {"", "schema.createTable", R"({"tableName":"Made","columns":[{"name":5,"type":true}]})", "INVALID_ARGUMENT"},
      {"", "schema.createTable", R"({"tableName":"Made","columns":[{"name":"A","type":"Text"},{"name":"B","type":4}]})",
       "INVALID_ARGUMENT"},
      {"", "schema.alterTable", R"({"tableName":"Items","action":"add","column":{"name":["C"],"type":"Text"}})",
       "INVALID_ARGUMENT"},
      {"", "db.splitDatabase", "{\"dstPath\":" + Quote(core_.Path("split.accdb")) + R"(,"includeTables":[true,{}]})",
       "-32602"},
      {"", "query.executeCommand", R"({"sql":";"})", "INVALID_ARGUMENT"},
      {"", "query.executeCommand", R"({"sql":" ; -- nothing\n; ;"})", "INVALID_ARGUMENT"},
  };
  const auto expectRefusals = [&](const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(std::string(r.user) + " " + r.method + " " + r.params);
      if (*r.user) SignIn(r.user);
      const std::string before = Bytes(db_);
      Answer a = core_.Call(r.method, r.params);
      EXPECT_FALSE(a.ok) << a.raw;
      if (*r.code) {
        EXPECT_EQ(a.code, r.code) << a.raw;
      }
      EXPECT_TRUE(Bytes(db_) == before);
    }
  };
  expectRefusals(withoutAccounts);
  SaveUsers();
  const std::vector<Refusal> withAccounts = {
      {"view", "attach.add", "{\"tableName\":\"Items\"," + attach + "}", ""},
      {"op", "attach.add", "{\"tableName\":\"QD_SysUsers\"," + attach + "}", "PERMISSION_DENIED"},
      {"op", "attach.add", "{\"tableName\":\"Items\"," + attach + ",\"sizeBytes\":4294967296}", "-32602"},
      {"op", "security.saveUser", R"({"username":"x","role":"Admin","password":"abcd"})", "ADMIN_REQUIRED"},
      {"boss", "security.saveUser", R"({"username":"new","role":"Operator","password":"abc"})", "WEAK_PASSWORD"},
      {"op", "link.attach", link + R"(["Orders"]})", ""},
      {"boss", "link.attach", link + R"(["Orders","Missing"]})", ""},
      {"view", "data.queryPage", R"({"source":"Items","offset":2147483648})", "-32602"},
      {"view", "data.queryPage", R"({"source":"Items","limit":18446744073709551616})", "-32602"},
      {"view", "data.queryPage", R"({"source":"Items","offset":-2147483649})", "-32602"},
      {"boss", "query.executeCommand", R"({"sql":"DROP TABLE QD_SysUsers"})", "PERMISSION_DENIED"},
      {"boss", "module.run", RunCode("CurrentDb.Execute \"ALTER TABLE QD_SysUsers DROP COLUMN Role\""), ""},
      {"boss", "module.run", RunCode("CurrentDb.TableDefs.Delete \"QD_SysUsers\""), ""},
  };
  expectRefusals(withAccounts);
  // Numbers within the range are taken.
  SignIn("view");
  Answer page = core_.Call("data.queryPage", R"({"source":"Items","offset":-2147483648,"limit":2147483647.4})");
  EXPECT_TRUE(page.ok) << page.raw;
}

// Schema calls of the object model on the program's own tables, from an
// administrator's interpreted code: each is refused as the statements are,
// before it changes the file or the objects the core reads its tables
// through, so the users table still signs in afterwards.
TEST_F(FailedRequests, InterpretedSchemaCallsOnOwnTablesAreRefused) {
  SaveUsers();
  SignIn("boss");
  const std::string own = "Set t = CurrentDb.TableDefs(\"QD_SysUsers\")\n";
  const std::vector<std::string> calls = {
      own + "t.Fields.Append t.CreateField(\"Extra\", 10, 20)",
      own + "t.Fields.Delete \"Role\"",
      own + "Set i = t.CreateIndex(\"ByRole\")\ni.Fields.Append i.CreateField(\"Role\")\nt.Indexes.Append i",
      own + "t.Indexes.Delete \"PrimaryKey\"",
      own + "t.Name = \"Members\"",
      own + "t.Connect = \";DATABASE=" + backend_ + "\"",
      own + "t.Fields(\"Role\").Required = True",
      own + "t.Fields(\"Role\").Properties(\"DefaultValue\").Value = \"Admin\"",
      "CurrentDb.TableDefs(\"Items\").Name = \"QD_SysItems\"",
      "Set t = CurrentDb.CreateTableDef(\"QD_SysExtra\")\nt.Fields.Append t.CreateField(\"Id\", 4)\n"
      "CurrentDb.TableDefs.Append t",
      "Set r = CurrentDb.CreateRelation(\"Own\", \"QD_SysUsers\", \"Items\", 0)\n"
      "Set f = r.CreateField(\"UserId\")\nf.ForeignName = \"Id\"\nr.Fields.Append f\n"
      "CurrentDb.Relations.Append r",
  };
  for (const std::string& code : calls) {
    SCOPED_TRACE(code);
    const std::string before = Bytes(db_);
    Answer a = core_.Call("module.run", RunCode(code));
    EXPECT_FALSE(a.ok) << a.raw;
    EXPECT_NE(a.raw.find("internal system/security table is forbidden"), std::string::npos) << a.raw;
    EXPECT_TRUE(Bytes(db_) == before);
  }
  // The same calls on a table of the user's are carried out.
  Answer userTable = core_.Call("module.run", RunCode("CurrentDb.TableDefs(\"Items\").Fields(\"Name\").Required = True"));
  EXPECT_TRUE(userTable.ok) << userTable.raw;
  SignIn("view");
  EXPECT_EQ(core_.Call("data.queryPage", R"({"source":"QD_SysUsers"})").code, "PERMISSION_DENIED");
}

// An administrator's schema methods on the program's own tables: every one
// is refused before anything is written (no backup either), and security
// still holds afterwards.
TEST_F(FailedRequests, TheSchemaMethodsLeaveTheOwnTablesAlone) {
  SaveUsers();
  SignIn("boss");
  ASSERT_TRUE(core_.Call("attach.add", R"({"tableName":"Items","fileName":"a.txt","dataBase64":"eA=="})").ok);
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"schema.dropTable", R"({"tableName":"QD_SysUsers"})"},
      {"schema.dropTable", R"({"tableName":" [qd_sysattachments] "})"},
      {"schema.alterTable", R"({"tableName":"QD_SysUsers","action":"dropColumn","columnName":"PasswordHash"})"},
      {"schema.alterTable", R"({"tableName":"QD_SysUsers","action":"add","column":{"name":"X","type":"text"}})"},
      {"schema.createIndex", R"({"tableName":"QD_SysUsers","indexName":"ByHash","field":"PasswordHash"})"},
      {"schema.dropIndex", R"({"tableName":"QD_SysUsers","indexName":"PrimaryKey"})"},
      {"schema.createTable", R"({"tableName":"QD_SysX","columns":[{"name":"Id","type":"long"}]})"},
      {"query.executeCommand", R"({"sql":"DROP INDEX PrimaryKey ON QD_SysUsers"})"},
  };
  const auto files = [&] { return std::filesystem::directory_iterator(core_.Folder()); };
  size_t entries = 0;
  for (auto it = files(); it != std::filesystem::end(it); ++it) ++entries;
  for (const auto& [method, params] : calls) {
    SCOPED_TRACE(method + " " + params);
    const std::string before = Bytes(db_);
    Answer a = core_.Call(method, params);
    EXPECT_EQ(a.code, "PERMISSION_DENIED") << a.raw;
    EXPECT_EQ(a.nativeCode, 3033) << a.raw;
    EXPECT_TRUE(Bytes(db_) == before);
  }
  size_t after = 0;
  for (auto it = files(); it != std::filesystem::end(it); ++it) ++after;
  EXPECT_EQ(after, entries) << "a refused schema change left a file behind";
  // The users table still holds the accounts: after a reopen security is
  // on and a Viewer may not read the users table's design.
  core_.Open(db_);
  EXPECT_EQ(core_.Call("security.getStatus").Get("/enabled"), "true");
  SignIn("view");
  EXPECT_EQ(core_.Call("schema.getTable", R"({"tableName":"QD_SysUsers"})").code, "PERMISSION_DENIED");
  EXPECT_TRUE(core_.Call("schema.getTable", R"({"tableName":"Items"})").ok);
}

// The engine's internal members are no part of the object model that
// interpreted code reaches by name: each is unknown to it (438) and the
// file stays as it was, on a user table as on an own one.
TEST_F(FailedRequests, InterpretedCodeReachesNoInternalMemberOfTheEngine) {
  SaveUsers();
  SignIn("boss");
  const std::vector<std::string> calls = {
      "CurrentDb.DropTableStorage \"Items\"",
      "CurrentDb.DropTableStorage \"QD_SysUsers\", False",
      "CurrentDb.DropTableCompletely \"Items\"",
      "CurrentDb.WriteMSysQueriesRows 1, 5, Null, \"\", \"\", \"\"",
      "CurrentDb.PersistRelation Nothing",
      "CurrentDb.PersistNewTableDef CurrentDb.CreateTableDef(\"Z\")",
      "CurrentDb.ExecuteDropTable \"Items\"",
      "CurrentDb.DeleteLinkedTableRow \"Items\"",
      "CurrentDb.TotalPages = 1",
      "x = CurrentDb.FileNumber",
      "CurrentDb.OpenFromPath \"" + backend_ + "\", \"\", 1",
      "CurrentDb.TableDefs(\"Items\").RefreshLinkReuseHandle",
      "Set r = CurrentDb.OpenRecordset(\"Items\")\nr.SetFieldValue 1, \"x\"",
      "CurrentDb.QueryDefs.AddLoaded Nothing",
      "CurrentDb.TableDefs.ForgetTable \"QD_SysUsers\"",
      "CurrentDb.TableDefs.SetSkipRelationships True",
  };
  for (const std::string& code : calls) {
    SCOPED_TRACE(code);
    const std::string before = Bytes(db_);
    Answer a = core_.Call("module.run", RunCode(code));
    EXPECT_FALSE(a.ok) << a.raw;
    EXPECT_EQ(a.nativeCode, 438) << a.raw;
    EXPECT_TRUE(Bytes(db_) == before);
  }
  EXPECT_EQ(core_.Call("data.queryPage", R"({"source":"Items"})").Get("/rows/0/values/1"), "one");
}

}  // namespace
}  // namespace core
