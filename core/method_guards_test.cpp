// The guards of the method table, in process: each method is refused or let
// through under each state of the core as its kind of access demands.
#include "core/method_guards.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/core_state.h"
#include "app/pipe_test_support.h"
#include "automation/text.h"
#include "core/core_test_support.h"
#include "core/method_call.h"
#include "core/method_table.h"
#include "engine/sql/sql_layer.h"
#include "sys/clock.h"

namespace core {
namespace {

using app::test::JsonPointer;

// What a method may do, stated apart from the table: the test holds the
// table to it.
enum class Access { None, Open, Read, Write, Admin, WriteAdmin, Design };

// WriteAdmin and Design both need a writable database and an administrator; they differ in that a
// protected runtime refuses Design. A method added to the core's table needs an entry here too, or
// the next test fails.
const std::map<std::u16string, Access>& Policy() {
  static const std::map<std::u16string, Access> p = {
      {u"db.getCapabilities", Access::None},  {u"db.open", Access::None},
      {u"db.close", Access::None},            {u"db.verifyOnly", Access::None},
      {u"form.openSession", Access::None},    {u"form.closeSession", Access::None},
      {u"security.logout", Access::None},     {u"diag.getReport", Access::None},
      {u"diag.logClientError", Access::None}, {u"diag.clearLog", Access::None},
      {u"security.getStatus", Access::Open},  {u"security.login", Access::Open},
      {u"db.getInfo", Access::Read},          {u"link.list", Access::Read},
      {u"link.inspectSource", Access::Read},  {u"schema.listTables", Access::Read},
      {u"schema.getTable", Access::Read},     {u"attach.list", Access::Read},
      {u"attach.get", Access::Read},          {u"data.queryPage", Access::Read},
      {u"data.exportDelimited", Access::Read}, {u"sql.describe", Access::Read},
      {u"query.list", Access::Read},          {u"query.getDef", Access::Read},
      {u"query.validate", Access::Read},      {u"rel.list", Access::Read},
      {u"expr.eval", Access::Read},           {u"app.listObjects", Access::Read},
      {u"app.getForm", Access::Read},         {u"app.getReport", Access::Read},
      {u"app.getConfig", Access::Read},       {u"module.listProcs", Access::Read},
      {u"app.getModule", Access::Read},       {u"app.listSnapshots", Access::Read},
      {u"app.getSnapshot", Access::Read},     {u"attach.add", Access::Write},
      {u"attach.delete", Access::Write},      {u"data.insertRow", Access::Write},
      {u"data.updateRowByKey", Access::Write}, {u"data.deleteRowByKey", Access::Write},
      {u"data.applyChanges", Access::Write},  {u"data.importDelimited", Access::Write},
      {u"module.run", Access::Write},         {u"form.triggerEvent", Access::Write},
      {u"db.backup", Access::Admin},          {u"db.compact", Access::Admin},
      {u"db.exportBundle", Access::Admin},    {u"security.listUsers", Access::Admin},
      {u"app.unpackFromDb", Access::Admin},   {u"db.smartCompact", Access::WriteAdmin},
      {u"query.executeCommand", Access::WriteAdmin}, {u"link.refresh", Access::WriteAdmin},
      {u"db.splitDatabase", Access::Design},  {u"link.attach", Access::Design},
      {u"schema.createTable", Access::Design}, {u"schema.alterTable", Access::Design},
      {u"schema.dropTable", Access::Design},  {u"schema.createIndex", Access::Design},
      {u"schema.dropIndex", Access::Design},  {u"query.saveDef", Access::Design},
      {u"query.deleteDef", Access::Design},   {u"rel.create", Access::Design},
      {u"rel.alter", Access::Design},         {u"rel.delete", Access::Design},
      {u"app.saveForm", Access::Design},      {u"app.saveReport", Access::Design},
      {u"app.saveModule", Access::Design},    {u"app.deleteObject", Access::Design},
      {u"app.saveConfig", Access::Design},    {u"app.packToDb", Access::Design},
      {u"app.exportProtected", Access::Design}, {u"app.restoreSnapshot", Access::Design},
      {u"security.saveUser", Access::Design}, {u"security.deleteUser", Access::Design},
      {u"security.disable", Access::Design},
  };
  return p;
}

// The loop finds methods listed twice and methods without a policy. Once every name in the table
// is known to be in the policy, equal sizes show that no policy entry is absent from the table.
TEST(MethodGuards, TheTableHoldsEachMethodOfThePolicyOnce) {
  std::set<std::u16string> table;
  for (const CoreMethod& m : CoreMethodTable()) {
    EXPECT_TRUE(table.insert(std::u16string(m.method)).second) << "twice: " << rt::Utf16ToUtf8(m.method);
    EXPECT_TRUE(Policy().count(std::u16string(m.method))) << "no policy: " << rt::Utf16ToUtf8(m.method);
  }
  EXPECT_EQ(table.size(), Policy().size());
}

// Methods that stay open inside a protected runtime (their data and their
// sign-in work there).
bool AllowedInProtectedRuntime(std::u16string_view m) {
  // These five only read or unpack, so their access kind alone would let them through, yet a
  // protected runtime refuses them. The lookup below uses at, which throws for a method the policy
  // does not hold.
  static const std::set<std::u16string> refused = {
      u"module.listProcs", u"app.getModule", u"app.unpackFromDb", u"app.listSnapshots", u"app.getSnapshot"};
  return Policy().at(std::u16string(m)) != Access::Design && !refused.count(std::u16string(m));
}

// Holds a core connected to a test host, which receives the refusals, and one database opened for
// the whole test. The core counts as having no database until Open hands it over, so a test can
// move between states without opening the file again.
class GuardStates : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = app::test::ConnectCoreToTestHost(core_);
    test::MakeDatabase(folder_.path() + "/g.accdb");
    engine_ = sql::NewEngine();
    db_ = engine_->OpenDatabase(rt::U(folder_.path() + "/g.accdb"));
  }
  void TearDown() override {
    // The core gives up its share first, so that it is not left holding a closed database.
    core_.CoreDb.reset();
    db_->Close();
  }

  // The guards' answer for the method: "" when it passes, else the code.
  std::string Run(std::u16string_view method, std::u16string params = u"{}") {
    // A method without an entry, or a refusal that sent nothing, comes back as a marker in angle
    // brackets. No expected code looks like that, so the comparison fails and names the cause.
    const CoreMethod* m = FindCoreMethod(method);
    if (!m) return "<no entry>";
    // The call keeps references to both strings, so they need names that live as long as it does.
    const std::u16string id = u"1", op = u"op";
    const MethodCall call(core_, method, id, op, app::JsonDoc(u"{\"params\":" + params + u"}"), sys::TickMs());
    if (PassMethodGuards(m->guards, call)) return "";
    // Reading the frame also takes it off the connection; left there, it would be read as the
    // answer to a later refusal.
    auto frame = app::test::ReadCoreFrame(host_, 2000);
    return frame ? JsonPointer(*frame, "/result/error/code") : "<no frame>";
  }

  // The core as it starts: no database, security off.
  void Reset() {
    core_.Reset();
    core_.CoreDb.reset();
  }
  // The same database object serves both cases. Only the core's flag changes, which is what the
  // guards read.
  void Open(bool readOnly) {
    core_.CoreDb = db_;
    core_.ReadOnly = readOnly;
  }
  // The role is set even when security is off, so a test can show that it is then ignored.
  void SignIn(bool security, std::u16string role) {
    core_.Security.SecurityEnabled = security;
    core_.Security.SignedInRole = std::move(role);
  }

  app::test::TempFolder folder_;
  app::CoreState core_;
  sys::LocalConnection host_;
  std::shared_ptr<objects::DBEngine> engine_;
  objects::DatabasePtr db_;
};

// Each method goes through one chain of states, and a step changes only what it names: the
// database opened for writing stays open to the end of the round. Reset at the top clears what the
// method before left behind.
TEST_F(GuardStates, EachMethodGetsTheAccessItsKindNeeds) {
  for (const auto& [method, access] : Policy()) {
    SCOPED_TRACE(rt::Utf16ToUtf8(method));
    const bool none = access == Access::None;
    const bool write = access == Access::Write || access == Access::WriteAdmin || access == Access::Design;
    const bool admin = access == Access::Admin || access == Access::WriteAdmin || access == Access::Design;

    Reset();
    EXPECT_EQ(Run(method), none ? "" : "DB_NOT_OPEN");

    // With security off everybody counts as administrator, so the read-only flag is the one thing
    // left that can refuse.
    Open(true);
    SignIn(false, u"Admin");
    EXPECT_EQ(Run(method), write ? "READ_ONLY_DATABASE" : "");

    // Nobody is signed in now. Methods of the Open kind must still pass, as security.login is one
    // of them and could otherwise never be reached.
    Open(false);
    SignIn(true, u"");
    EXPECT_EQ(Run(method), (none || access == Access::Open) ? "" : "AUTH_REQUIRED");

    SignIn(true, u"VIEWER");
    // The write test comes first for methods that need both rights: a viewer calling
    // schema.createTable gets PERMISSION_DENIED, while db.backup, which needs only the
    // administrator, gives ADMIN_REQUIRED.
    EXPECT_EQ(Run(method), write ? "PERMISSION_DENIED" : admin ? "ADMIN_REQUIRED" : "");

    // An Operator may write, so data.insertRow passes here and just the methods for administrators
    // are refused.
    SignIn(true, u"Operator");
    // A link refresh needs no administrator inside a protected runtime only.
    EXPECT_EQ(Run(method), admin ? "ADMIN_REQUIRED" : "");

    // The odd case of the role shows that its name is compared without regard to case.
    SignIn(true, u"aDMIN");
    EXPECT_EQ(Run(method), "");
    core_.PausedTransaction = true;
    // These three are not writes by the policy, but they copy the whole file and are refused
    // during a paused transaction all the same. db.smartCompact is not named because it already
    // counts as a write.
    const bool copies = method == u"db.backup" || method == u"db.compact" || method == u"db.exportBundle";
    EXPECT_EQ(Run(method), (write || copies) ? "TX_BUSY" : "");
    core_.PausedTransaction = false;

    // The pause was lifted before this step and an administrator is signed in, so a refusal can
    // come only from the protected runtime.
    core_.ProtectedRuntime.active = true;
    EXPECT_EQ(Run(method), AllowedInProtectedRuntime(method) ? "" : "PROTECTED_RUNTIME");
    core_.ProtectedRuntime.active = false;

    SignIn(false, u"Viewer");  // with security off the role is not looked at
    EXPECT_EQ(Run(method), "");
  }
}

TEST_F(GuardStates, RefusalsCarryTheExactEnvelope) {
  struct Case {
    std::u16string method;
    // Runs after Reset, so it starts from a core without a database and sets up all that its case
    // needs.
    std::function<void()> state;
    std::string code, category, source, message;
    int nativeCode;
  };
  const auto none = [] {};
  // Both DB_NOT_OPEN rows have the same message but not the same source: app.getForm is refused
  // under its handler's name, data.queryPage under the general one. The three AUTH_REQUIRED rows
  // share code and number, and only the message tells whether the read, write or administrator
  // guard spoke.
  const Case cases[] = {
      {u"data.queryPage", none, "DB_NOT_OPEN", "STATE", "QuorindaleCore", "No database is currently open.", 3024},
      {u"app.getForm", none, "DB_NOT_OPEN", "STATE", "QuorindaleCore.HandleAppGetForm",
       "No database is currently open.", 3024},
      {u"data.queryPage", [&] { Open(false), SignIn(true, u""); }, "AUTH_REQUIRED", "SECURITY", "QuorindaleCore",
       "Sign-in is required to access this protected database.", 3033},
      {u"data.insertRow", [&] { Open(false), SignIn(true, u""); }, "AUTH_REQUIRED", "SECURITY", "QuorindaleCore",
       "Sign-in is required before modifying data.", 3033},
      {u"security.listUsers", [&] { Open(false), SignIn(true, u""); }, "AUTH_REQUIRED", "SECURITY",
       "QuorindaleCore", "Administrator sign-in is required for this operation.", 3033},
      {u"schema.createTable", [&] { Open(true), SignIn(false, u"Admin"); }, "READ_ONLY_DATABASE", "STATE",
       "QuorindaleCore", "Database was opened in Read-Only mode.", 3027},
      {u"schema.createTable", [&] { Open(false), SignIn(true, u"Viewer"); }, "PERMISSION_DENIED", "SECURITY",
       "QuorindaleCore", "Viewer role has read-only permissions.", 3033},
      {u"rel.create", [&] { Open(false), SignIn(true, u"Operator"); }, "ADMIN_REQUIRED", "SECURITY",
       "QuorindaleCore", "Administrator role is required to modify design, schema, or security settings.", 3033},
      {u"data.updateRowByKey", [&] { Open(false), SignIn(false, u"Admin"), core_.PausedTransaction = true; },
       "TX_BUSY", "CONCURRENCY", "QuorindaleCore", "Write rejected while a paused VBA transaction is active.", 3218},
      {u"schema.dropIndex", [&] { Open(false), SignIn(true, u"Admin"), core_.ProtectedRuntime.active = true; },
       "PROTECTED_RUNTIME", "SECURITY", "QuorindaleCore", "Index modification is disabled in Protected Runtime mode.",
       3033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.method) + " " + c.code);
    Reset();
    c.state();
    const CoreMethod* m = FindCoreMethod(c.method);
    ASSERT_TRUE(m);
    const std::u16string id = u"7", op = u"op-7";
    // The request has no params at all, which these guards do not need. The ids 7 and op-7 are
    // checked below to come back in the envelope.
    ASSERT_FALSE(PassMethodGuards(m->guards, MethodCall(core_, c.method, id, op, app::JsonDoc(u"{}"), sys::TickMs())));
    auto frame = app::test::ReadCoreFrame(host_, 2000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(JsonPointer(*frame, "/id"), "7");
    EXPECT_EQ(JsonPointer(*frame, "/result/error/code"), c.code);
    EXPECT_EQ(JsonPointer(*frame, "/result/error/nativeCode"), std::to_string(c.nativeCode));
    EXPECT_EQ(JsonPointer(*frame, "/result/error/category"), c.category);
    EXPECT_EQ(JsonPointer(*frame, "/result/error/source"), c.source);
    EXPECT_EQ(JsonPointer(*frame, "/result/error/message"), c.message);
    EXPECT_EQ(JsonPointer(*frame, "/result/meta/operationId"), "op-7");
  }
  // link.refresh: an Operator may refresh inside a protected runtime only.
  Reset();
  Open(false);
  SignIn(true, u"Operator");
  EXPECT_EQ(Run(u"link.refresh"), "ADMIN_REQUIRED");
  core_.ProtectedRuntime.active = true;
  // Only the administrator test falls away here. The write guard still applies, and an Operator
  // with a writable database and no paused transaction passes it.
  EXPECT_EQ(Run(u"link.refresh"), "");
}

// The design of the program's own tables is nobody's to change, and only
// the administrator sees their description.
TEST_F(GuardStates, OwnTablesKeepTheirDesign) {
  // All five name their table in the parameter tableName, so one params text serves them all.
  const char16_t* design[] = {u"schema.createTable", u"schema.alterTable", u"schema.dropTable",
                              u"schema.createIndex", u"schema.dropIndex"};
  Open(false);
  // The names vary in case, blanks and brackets, since " [qd_sysattachments] " has to be
  // recognised like the plain name.
  for (const char16_t* own : {u"QD_SysUsers", u" [qd_sysattachments] ", u"QD_SysX", u"~QDUsers"}) {
    const std::u16string params = u"{\"tableName\":\"" + std::u16string(own) + u"\"}";
    for (const char16_t* method : design) {
      SCOPED_TRACE(rt::Utf16ToUtf8(std::u16string(method) + u" " + own));
      // Security off and a signed-in administrator are the two ways to hold every right, and
      // neither opens these tables to a design change.
      SignIn(false, u"Admin");
      EXPECT_EQ(Run(method, params), "PERMISSION_DENIED");
      SignIn(true, u"Admin");
      EXPECT_EQ(Run(method, params), "PERMISSION_DENIED");
      // The same caller and method pass for an ordinary table, which shows that the name alone
      // caused the refusals above.
      EXPECT_EQ(Run(method, u"{\"tableName\":\"Items\"}"), "");
    }
    // Reading the description is milder than changing it: viewer and Operator are refused for an
    // own table but may read Items, and the administrator may read both.
    SignIn(true, u"Viewer");
    EXPECT_EQ(Run(u"schema.getTable", params), "PERMISSION_DENIED");
    SignIn(true, u"Operator");
    EXPECT_EQ(Run(u"schema.getTable", params), "PERMISSION_DENIED");
    EXPECT_EQ(Run(u"schema.getTable", u"{\"tableName\":\"Items\"}"), "");
    SignIn(true, u"Admin");
    EXPECT_EQ(Run(u"schema.getTable", params), "");
  }
}

}  // namespace
}  // namespace core
