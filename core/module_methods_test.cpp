// module.run and module.listProcs through the core over its socket.
#include "core/module_methods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_test_support.h"
#include "vba/app_object_store.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

// Gives a test its own core session on a new database with one empty table, Items. The file is
// made before the core opens it.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("mod.accdb");
    test::MakeDatabase(path_, {u"CREATE TABLE Items (Id LONG, Name TEXT(40))"});
    core_.Open(path_);
  }
  // A failed ASSERT here leaves only this helper: the test is marked failed but goes on to its
  // next step.
  void SaveModule(const std::string& name, const std::string& code) {
    Answer a = core_.Call("app.saveModule", "{\"moduleName\":" + Quote(name) + ",\"code\":" + Quote(code) + "}");
    ASSERT_TRUE(a.ok) << a.raw;
  }
  Answer Run(const std::string& params) { return core_.Call("module.run", params); }
  CoreSession core_;
  std::string path_;
};

// Runs a stored function that waits for a message box, then functions sent with the request, and
// checks how numbers, dates and a Sub's missing result are answered.
TEST_F(Modules, StoredCodeAsksTheHostWhilePingsAreAnsweredAndRequestCodeTakesArguments) {
  SaveModule("Util", "Function Ask()\n  Ask = MsgBox(\"Go on?\", 4, \"Check\")\nEnd Function");
  std::vector<std::string> asked;
  // Called while the run waits inside MsgBox. The button number returned here becomes the value of
  // MsgBox, and so the 6 in returnValue below.
  core_.OnHostRequest([&](const std::string& method, const std::string& params) {
    asked.push_back(method + " " + params);
    // The core keeps serving while the dialog is open.
    EXPECT_TRUE(core_.Call("core.ping").raw.find("alive") != std::string::npos);
    return std::string(R"({"button":6})");
  });
  Answer run = Run(R"({"moduleName":"Util","procName":"Ask"})");
  ASSERT_TRUE(run.ok) << run.raw;
  // The whole data text is compared, so the order of the members counts as well. uiReply is null
  // because the dialog came from the running code and not from a uiPrompt parameter.
  EXPECT_EQ(run.data,
            R"({"moduleName":"Util","procName":"Ask","returnValue":6,"byRefArgs":{},"formChanges":[],)"
            R"("focusControl":null,"debugLog":"","uiActions":[],"uiReply":null})");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(R"("prompt":"Go on?")"), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find(R"("title":"Check")"), std::string::npos) << asked[0];

  // The blanks around procName are trimmed and the arguments are read out of it: a = 2 and b = 3
  // give 5. The answer repeats the trimmed text with its arguments.
  Answer add = Run(R"({"code":"Function Add(a, b)\n  Add = a + b\nEnd Function","procName":" Add(2, 3) "})");
  EXPECT_EQ(add.Get("/procName"), "Add(2, 3)");
  EXPECT_EQ(add.Get("/returnValue"), "5");
  // A date is answered as text with its time part, midnight here, and without a time zone.
  Answer date = Run(R"({"code":"Function When()\n  When = CDate(\"2024-01-02\")\nEnd Function","procName":"When"})");
  EXPECT_EQ(date.Get("/returnValue"), "2024-01-02T00:00:00") << date.raw;
  // A run in a session that was never opened creates it.
  Answer sub = Run(R"({"code":"Sub S()\nEnd Sub","procName":"S","formSessionId":"fresh"})");
  EXPECT_EQ(sub.Get("/returnValue"), "null") << sub.raw;
}

// The core holds a stored module with its image between requests: a text
// saved again, through the core or by another Database on the file, runs
// at the next request, a row written in between keeps it, a deleted one is
// gone.
TEST_F(Modules, AStoredModuleRunsItsLatestTextWhereverItWasSaved) {
  auto value = [&](const char* text) { return std::string("Function V()\n  V = ") + text + "\nEnd Function"; };
  auto run = [&] { return Run(R"({"moduleName":"Held","procName":"V"})"); };
  SaveModule("Held", value("1"));
  EXPECT_EQ(run().Get("/returnValue"), "1");
  EXPECT_EQ(run().Get("/returnValue"), "1");
  // Saved as "held" but run as "Held": names differing only in case mean the same module, so this
  // must replace the first text.
  SaveModule("held", value("2"));
  EXPECT_EQ(run().Get("/returnValue"), "2");
  ASSERT_TRUE(Run(R"({"code":"Sub W()\n CurrentDb.Execute \"INSERT INTO Items VALUES (1, 'a')\"\nEnd Sub","procName":"W"})").ok);
  EXPECT_EQ(run().Get("/returnValue"), "2");

  // This write does not pass through the core, so the core has to notice from the file that its
  // held module is out of date.
  test::WithDatabase(path_, [&](objects::Database& db) {
    vba::UpsertStoredObject(db, u"Module", u"Held", rt::Utf8ToUtf16(value("3")));
  });
  Answer other = run();
  EXPECT_EQ(other.Get("/returnValue"), "3") << other.raw;
  EXPECT_EQ(run().Get("/returnValue"), "3");

  // Unless the held module goes with the stored one, the next run would still answer 3.
  ASSERT_TRUE(core_.Call("app.deleteObject", R"({"objectType":"module","objectName":"Held"})").ok);
  EXPECT_EQ(run().code, "APP_OBJECT_NOT_FOUND");
}

// The first half checks what a run reports about the form it was given, the second half the dialog
// parameters of a request that has no code.
TEST_F(Modules, ControlsDebugLogAndOneDialogBeforeTheRun) {
  const std::string code = "Sub Go()\n  Debug.Print \"one\"\n  Me!Text1 = \"x\"\n  Me.Text1.SetFocus\n"
                           "  Debug.Print \"two\"\nEnd Sub";
  Answer run = Run("{\"code\":" + Quote(code) +
                   R"(,"procName":"Go","controls":[{"name":"Text1","value":"abc"},{"name":"Other","value":1}]})");
  ASSERT_TRUE(run.ok) << run.raw;
  // Only controls the run wrote to are reported: Text1 went from "abc" to "x", while Other was
  // passed in and never touched.
  EXPECT_EQ(run.Get("/formChanges"), R"([{"control":"Text1","props":{"value":"x"}}])");
  EXPECT_EQ(run.Get("/focusControl"), "Text1");
  // The printed lines are joined by a line feed, with none after the last.
  EXPECT_EQ(run.Get("/debugLog"), "one\ntwo");

  std::vector<std::string> methods;
  core_.OnHostRequest([&](const std::string& method, const std::string&) {
    methods.push_back(method);
    return std::string(R"({"button":1})");
  });
  // Nothing to run: only the message box, of the two dialogs asked for.
  Answer dialog = Run(R"({"procName":"Any","uiPrompt":"Hello \"you\"","uiInputPrompt":"Name?"})");
  ASSERT_TRUE(dialog.ok) << dialog.raw;
  EXPECT_EQ(methods, std::vector<std::string>{"ui.msgBox"});
  // With neither code nor a module name there is nothing to run, and the handler answers the fixed
  // text "OK" with empty run output.
  EXPECT_EQ(dialog.Get("/returnValue"), "OK");
  EXPECT_EQ(dialog.Get("/formChanges"), "[]");
  EXPECT_EQ(dialog.Get("/uiActions"), "[]");
  // uiReply holds the host's whole answer frame as a string, so the button is found by a second
  // lookup inside that text.
  EXPECT_EQ(app::test::JsonPointer(dialog.Get("/uiReply"), "/result/button"), "1") << dialog.raw;
  Answer form = Run(R"({"procName":"Any","uiOpenForm":"Orders"})");
  EXPECT_EQ(methods.back(), "ui.openForm");
  EXPECT_NE(form.Get("/uiReply"), "null");
}

// The table pairs a request with the error it must give. Refusals made before the run have their
// own codes, while anything raised during it comes back as MODULE_RUN_FAILED with the number of
// the runtime error, such as 11 for the division by zero.
TEST_F(Modules, RefusalsAndFailures) {
  const struct {
    const char* params;
    const char* code;
    int64_t nativeCode;
    const char* message;  // "" when only the start of it is checked below
  } cases[] = {
      {R"({"code":"Sub A()\nEnd Sub","procName":"  "})", "INVALID_ARGUMENT", 3075, "Missing procName parameter."},
      {R"({"moduleName":"No/Such","procName":"A"})", "APP_OBJECT_NOT_FOUND", 3265,
       "Module 'No_Such' not found in database app store."},
      // A name that finds no procedure fails instead of answering null.
      {R"({"code":"Sub A()\nEnd Sub","procName":"B"})", "MODULE_RUN_FAILED", 35, "Sub or Function not defined: B"},
      {R"j({"code":"Debug.Print 1","procName":"Main(1)"})j", "MODULE_RUN_FAILED", 35, "Sub or Function not defined: Main(1)"},
      {R"({"code":"Sub A()\n  x = 1 / 0\nEnd Sub","procName":"A"})", "MODULE_RUN_FAILED", 11, ""},
  };
  for (const auto& c : cases) {
    Answer a = Run(c.params);
    EXPECT_EQ(a.code, c.code) << c.params << " " << a.raw;
    EXPECT_EQ(a.nativeCode, c.nativeCode) << c.params;
    if (*c.message) {
      EXPECT_EQ(a.message, c.message) << c.params;
    }
  }
  // Asked again for the members the table does not hold. The source names the handler that
  // answered, and the message quotes the failing statement in brackets.
  Answer failed = Run(R"({"code":"Sub A()\n  x = 1 / 0\nEnd Sub","procName":"A"})");
  EXPECT_EQ(failed.category, "RUNTIME");
  EXPECT_EQ(failed.source, "QuorindaleCore.HandleModuleRun");
  EXPECT_NE(failed.message.find("[x = 1 / 0]"), std::string::npos) << failed.message;
  // Closed last, since the cases above need an open database. Even code that never touches the
  // database is then refused.
  core_.Call("db.close");
  EXPECT_EQ(Run(R"({"code":"Sub A()\nEnd Sub","procName":"A"})").code, "DB_NOT_OPEN");
}

TEST_F(Modules, ArraysAndObjectsAreAnsweredAndFaultsNameTheirLine) {
  const std::string code =
      "Function Pair()\n  CurrentDb.Execute \"INSERT INTO Items (Id, Name) VALUES (7, 'seven')\"\n"
      "  Debug.Print \"made\"\n  Pair = Array(1, \"b\", Array(True, Null))\nEnd Function\n"
      "Function Grid()\n  Dim m(1, 2)\n  m(1, 2) = 12\n  m(0, 1) = 1\n  Grid = m\nEnd Function\n"
      "Function Rows()\n  Set Rows = CurrentDb.OpenRecordset(\"SELECT * FROM Items\")\nEnd Function\n"
      "Function Broken()\n  Broken = 1 +\nEnd Function";
  auto run = [&](const char* proc) { return Run("{\"code\":" + Quote(code) + ",\"procName\":\"" + proc + "\"}"); };
  Answer pair = run("Pair");
  ASSERT_TRUE(pair.ok) << pair.raw;
  // A nested array becomes a nested JSON array, with True as true and Null as null.
  EXPECT_EQ(pair.Get("/returnValue"), R"([1,"b",[true,null]])");
  EXPECT_EQ(pair.Get("/debugLog"), "made");
  // The row the run wrote is there, once.
  Answer rows = run("Rows");
  ASSERT_TRUE(rows.ok) << rows.raw;
  // An object is answered by the name of its type, not by its content.
  EXPECT_EQ(rows.Get("/returnValue"), "Recordset");
  EXPECT_EQ(core_.Call("expr.eval", R"j({"expression":"DCount(\"*\", \"Items\", \"Id = 7\")"})j").Get("/value"), "1");
  // m(i, j) as rows of i.
  EXPECT_EQ(run("Grid").Get("/returnValue"), "[[null,1,null],[null,null,12]]");
  Answer broken = run("Broken");
  EXPECT_EQ(broken.code, "MODULE_RUN_FAILED");
  EXPECT_EQ(broken.message, "Line 16 [Broken = 1 +]: Syntax error near end of statement") << broken.raw;
}

TEST_F(Modules, ListProcsReadsTheHeadersOfATextOrAStoredModule) {
  // CR LF, a lone CR and a lone LF all end lines.
  const std::string text =
      R"(Public Sub Foo()\r\nEnd Sub\r\nPrivate Function Bar(x As Long) As Long\rEnd Function\n' Sub Commented()\n)"
      R"(sub baz\nPublic Static Sub Q()\nPublic  Sub TwoBlanks()\n  Function Indented (a)\nFriend Sub F())";
  // The text goes in without Quote: its \r and \n are already JSON escapes, and the core turns
  // them into the real line ends.
  Answer listed = core_.Call("module.listProcs", "{\"code\":\"" + text + "\"}");
  ASSERT_TRUE(listed.ok) << listed.raw;
  // Four lines are left out: the commented Sub, the Static one, the one with two blanks after
  // Public, and the Friend one. "sub baz" is listed without parentheses and in lower case, and
  // Indented in spite of its leading blanks.
  EXPECT_EQ(listed.data,
            R"({"moduleName":"","procs":[{"name":"Foo","kind":"Sub"},{"name":"Bar","kind":"Function"},)"
            R"({"name":"baz","kind":"Sub"},{"name":"Indented","kind":"Function"}]})");
  // Here a blank stands before the parenthesis, and the name must end at that blank.
  SaveModule("Stored", "Public Sub Foo ()\nEnd Sub");
  EXPECT_EQ(core_.Call("module.listProcs", R"({"moduleName":"Stored"})").Get("/procs"),
            R"([{"name":"Foo","kind":"Sub"}])");
  // A module that is not stored gives an empty list and no error, under the cleaned name: a/b
  // becomes a_b.
  EXPECT_EQ(core_.Call("module.listProcs", R"({"moduleName":"a/b"})").data, R"({"moduleName":"a_b","procs":[]})");
}

// Starts a second run from inside the dialog of the first and checks that log and form changes
// stay with the run that made them.
TEST_F(Modules, ARunServedWhileAnotherWaitsForTheHostLeavesTheWaitingRunsAnswerWhole) {
  const std::string outer = "Sub Outer()\n  Debug.Print \"before\"\n  MsgBox \"wait\"\n  Debug.Print \"after\"\n"
                            "  Me!Text1 = \"outer\"\nEnd Sub";
  // Declared outside the callback so that the answers received during the dialog can be checked
  // after the outer run has ended.
  Answer inner, close, open;
  // The outer run is halted at its MsgBox until this returns, so all three calls in here are
  // served in the middle of it.
  core_.OnHostRequest([&](const std::string&, const std::string&) {
    inner = Run(R"({"code":"Sub Inner()\n  Debug.Print \"inner\"\n  Me!Other = 1\nEnd Sub","procName":"Inner"})");
    // The waiting run still works on the open database.
    close = core_.Call("db.close");
    open = core_.Call("db.open", "{\"filePath\":" + Quote(path_) + "}");
    return std::string(R"({"button":1})");
  });
  Answer run = Run("{\"code\":" + Quote(outer) + R"(,"procName":"Outer","controls":[{"name":"Text1","value":"a"}]})");
  ASSERT_TRUE(run.ok) << run.raw;
  // The inner run's line would stand between these two if both runs shared one log.
  EXPECT_EQ(run.Get("/debugLog"), "before\nafter");
  EXPECT_EQ(run.Get("/formChanges"), R"([{"control":"Text1","props":{"value":"outer"}}])");
  ASSERT_TRUE(inner.ok) << inner.raw;
  EXPECT_EQ(inner.Get("/debugLog"), "inner");
  // The inner request listed no controls, yet its write to Me!Other is reported, with the number
  // kept as a number.
  EXPECT_EQ(inner.Get("/formChanges"), R"([{"control":"Other","props":{"value":1}}])");
  // Closing or opening would take the database away from the waiting run, so both are refused
  // until the host has answered.
  EXPECT_EQ(close.code, "HOST_REQUEST_PENDING") << close.raw;
  EXPECT_EQ(open.code, "HOST_REQUEST_PENDING") << open.raw;
  EXPECT_TRUE(core_.Call("db.getInfo").ok);
}

// Goes through the roles in turn: administrator, operator, nobody signed in, viewer. The row count
// at the end shows which of the writes got through.
TEST_F(Modules, SecurityRequestCodeIsForAdministratorsAndInterpretedWritesPassTheWriteGuard) {
  // AddRow writes at once and AddAfterDialog only after a dialog, which leaves a moment for the
  // sign-in to change in the middle of a run.
  SaveModule("Writer",
             "Sub AddRow()\n  CurrentDb.Execute \"INSERT INTO Items (Id) VALUES (1)\"\nEnd Sub\n"
             "Sub AddAfterDialog()\n  MsgBox \"wait\"\n  CurrentDb.Execute \"INSERT INTO Items (Id) VALUES (2)\"\nEnd Sub");
  ASSERT_TRUE(core_.Call("security.saveUser", R"({"username":"boss","role":"admin","password":"s3cret"})").ok);
  ASSERT_TRUE(core_.Call("security.saveUser", R"({"username":"op","role":"operator","password":"oper1"})").ok);
  ASSERT_TRUE(core_.Call("security.saveUser", R"({"username":"eye","role":"viewer","password":"view1"})").ok);
  const std::string requestCode = R"({"code":"Function F()\n  F = 1\nEnd Function","procName":"F"})";
  EXPECT_EQ(Run(requestCode).Get("/returnValue"), "1");  // the administrator who saved the accounts

  // An operator may run modules stored in the database but not code sent with a request, and
  // form.triggerEvent holds to the same rule.
  ASSERT_TRUE(core_.Call("security.login", R"({"username":"op","password":"oper1"})").ok);
  Answer refused = Run(requestCode);
  EXPECT_EQ(refused.code, "ADMIN_REQUIRED");
  EXPECT_EQ(refused.nativeCode, 3033);
  EXPECT_EQ(core_.Call("form.triggerEvent", R"({"code":"Sub C()\nEnd Sub","eventProc":"C"})").code, "ADMIN_REQUIRED");
  // The one insert of this test that succeeds; it writes the row with Id 1.
  Answer stored = Run(R"({"moduleName":"Writer","procName":"AddRow"})");
  EXPECT_TRUE(stored.ok) << stored.raw;
  // Signed out while the run waits for its dialog: the write that follows is refused.
  core_.OnHostRequest([&](const std::string&, const std::string&) {
    EXPECT_TRUE(core_.Call("security.logout").ok);
    return std::string(R"({"button":1})");
  });
  Answer late = Run(R"({"moduleName":"Writer","procName":"AddAfterDialog"})");
  EXPECT_EQ(late.code, "MODULE_RUN_FAILED");
  // The number is the same 3033 as for the refused request code. The code differs because this
  // refusal is raised inside the running procedure and not before it.
  EXPECT_EQ(late.nativeCode, 3033) << late.raw;

  // Nobody signed in: nothing is read or run.
  for (const char* method : {"module.run", "module.listProcs", "form.triggerEvent", "expr.eval"}) {
    // One set of parameters serves all four methods, as it holds the names they need between them.
    // The refusal must be the same for each, whatever else the request says.
    Answer a = core_.Call(method, R"({"moduleName":"Writer","procName":"AddRow","eventProc":"AddRow","expression":"1"})");
    EXPECT_EQ(a.code, "AUTH_REQUIRED") << method;
    EXPECT_EQ(a.message, "Sign-in is required to access this protected database.") << method;
  }
  // Opening and closing a form session is allowed without a sign-in, unlike the four methods
  // above.
  EXPECT_TRUE(core_.Call("form.openSession", R"({"sessionId":"s"})").ok);
  EXPECT_TRUE(core_.Call("form.closeSession", R"({"sessionId":"s"})").ok);

  ASSERT_TRUE(core_.Call("security.login", R"({"username":"eye","password":"view1"})").ok);
  // The viewer is turned away before the run starts: a refusal from within it would be
  // MODULE_RUN_FAILED, as for the late write.
  EXPECT_EQ(Run(R"({"moduleName":"Writer","procName":"AddRow"})").code, "PERMISSION_DENIED");
  core_.Call("db.close");
  // One row is left, the operator's. The write after the sign-out and the viewer's attempt added
  // nothing. The database is closed before its file is read directly.
  EXPECT_EQ(test::ReadRows(path_, u"Items").size(), 1u);
}

TEST_F(Modules, AProtectedRuntimeRunsItsOwnStandardModulesAndHidesTheirProcedures) {
  SaveModule("Util", "Function Hello()\n  Hello = \"from the runtime\"\nEnd Function");
  const std::string runtime = core_.Path("runtime.accdb");
  ASSERT_TRUE(core_.Call("app.exportProtected", "{\"dstPath\":" + Quote(runtime) + "}").ok);
  // Opening the exported file puts it in place of mod.accdb, so the requests below go to the
  // protected copy.
  Answer open = core_.Open(runtime);
  ASSERT_EQ(open.Get("/protectedRuntime"), "true");
  // Both texts define Hello. The stored one must win although the request names no module, so code
  // sent by a client cannot stand in for a procedure of the runtime.
  Answer run = Run(R"({"code":"Function Hello()\n  Hello = \"request\"\nEnd Function","procName":"Hello"})");
  EXPECT_EQ(run.Get("/returnValue"), "from the runtime") << run.raw;
  Answer listed = core_.Call("module.listProcs", R"({"moduleName":"Util"})");
  EXPECT_EQ(listed.code, "PROTECTED_RUNTIME");
  EXPECT_EQ(listed.message, "Inspecting VBA procedures is disabled in Protected Runtime mode.");
}

// A run is bounded by the core's time limit, and while it runs the core
// reads its pipe: an op.cancel sent behind the request stops it.
TEST(ModuleRunBounds, ARunStopsAtItsTimeLimitOrWhenCancelledWhileItRuns) {
  // The limit is handed to this session when it is made, so the test has a core of its own and
  // leaves the other tests at their usual limit.
  CoreSession core({"QUORINDALE_RUN_TIME_LIMIT_MS=300"});
  const std::string path = core.Path("spin.accdb");
  test::MakeDatabase(path, {u"CREATE TABLE Items (Id LONG)"});
  core.Open(path);
  // The loop has no exit. Left cuts the 40000 characters joined in a step back to 20000, so the
  // run takes time but its string does not grow.
  const std::string spin = Quote("Sub Spin()\n  Do\n    s = Left(Space(20000) & s, 20000)\n  Loop\nEnd Sub");
  Answer timed = core.Call("module.run", "{\"code\":" + spin + ",\"procName\":\"Spin\"}");
  // A timed-out run and a cancelled one share the number 18; only the message tells them apart.
  EXPECT_EQ(timed.nativeCode, 18) << timed.raw;
  EXPECT_NE(timed.message.find("longer than its time limit of 300 ms"), std::string::npos) << timed.message;

  // Both frames are written by hand because the cancel has to follow at once, without waiting for
  // the answer to the run. It finds the run by the operationId op-spin, and must take effect
  // within the 300 ms or the time limit would end the run first.
  const std::string run = R"({"jsonrpc":"2.0","id":"r-spin","method":"module.run","params":{"code":)" + spin +
                          R"(,"procName":"Spin"},"meta":{"operationId":"op-spin"}})";
  const std::string cancel =
      R"({"jsonrpc":"2.0","id":"c-spin","method":"op.cancel","params":{"operationId":"op-spin"},"meta":{"operationId":"op-spin"}})";
  Answer cancelled = core.CallFrames({run, cancel}, "r-spin");
  EXPECT_EQ(cancelled.nativeCode, 18) << cancelled.raw;
  EXPECT_NE(cancelled.message.find("The run was cancelled."), std::string::npos) << cancelled.message;
  // Stopping two runs must leave the core able to serve further requests.
  EXPECT_NE(core.Call("core.ping").raw.find("alive"), std::string::npos);
}

// Stored macros in a real file, laid out as the database keeps them:
// MSysAccessStorage's Scripts folder with its DirData directory and one
// folder per macro holding its Blob. Most blobs are UTF-16 bytes; one is
// written as a String, which the engine stores as compressed text.
TEST(StoredMacros, RunThroughTheCoreWithConditionsSubMacrosAndErrors) {
  // Builds the storage rows by hand, opens the file in the core, runs macros by name, and reads
  // from the Notes table which actions were carried out.
  CoreSession core;
  const std::string path = core.Path("macros.accdb");
  // A word in braces marks a place where the loop further down puts an insert into Notes. Whatever
  // ran thus leaves a row, and the rows show the order.
  const std::vector<std::pair<std::u16string, std::u16string>> macros = {
      {u"Cond",
       u"<ConditionalBlock><If><Condition>1 = 2</Condition><Statements><Action Name=\"RunSQL\"><Argument "
       u"Name=\"SQLStatement\">DELETE FROM Notes</Argument></Action></Statements></If><Else><Statements>"
       u"{else}</Statements></Else></ConditionalBlock><SubMacro Name=\"Extra\"><Statements>{extra}</Statements>"
       u"</SubMacro>"},
      {u"Tell", u"<Action Name=\"MsgBox\"><Argument Name=\"Message\">Saved it</Argument></Action>{told}"},
      {u"Unk", u"{before}<Action Name=\"Frobnicate\"/>{after}"},
      {u"Bad", u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">DELETE FROM Nowhere</Argument></Action>"
               u"{after}"},
  };
  // The directory begins with four zero bytes, followed by one entry for each macro and a closing
  // zero.
  std::vector<uint8_t> dir(4, 0);
  std::vector<std::u16string> statements = {u"CREATE TABLE Notes (Note TEXT(20))",
                                            u"CREATE TABLE MSysAccessStorage (Id LONG, ParentId LONG, Name TEXT(255), "
                                            u"Lv LONGBINARY)",
                                            u"INSERT INTO MSysAccessStorage VALUES (10, 0, 'Scripts', NULL)",
                                            u"INSERT INTO MSysAccessStorage VALUES (11, 10, 'DirData', NULL)"};
  for (size_t i = 0; i < macros.size(); ++i) {
    const std::u16string& name = macros[i].first;
    dir.push_back(0);
    // The length counts the bytes that follow it in the entry: two for each character of the name
    // and four for the number. "Cond" gives 4 * 2 + 4 = 12.
    dir.push_back(static_cast<uint8_t>(name.size() * 2 + 4));
    for (uint8_t b : rt::Utf16LeEncode(name)) dir.push_back(b);
    // The number ties the name to its folder. The first macro gets 40, and the folder row inserted
    // for it below is named '40'.
    for (uint8_t b : {static_cast<uint8_t>(40 + i), uint8_t{0}, uint8_t{0}, uint8_t{0}}) dir.push_back(b);
    // Each macro takes two row ids, an even one for its folder and the next odd one for the Blob
    // inside it: 20 and 21 for the first, 22 and 23 for the second. EditRow uses the odd id later
    // to fill in the macro's text.
    const std::u16string folder = rt::IntToText(static_cast<int64_t>(20 + 2 * i));
    statements.push_back(u"INSERT INTO MSysAccessStorage VALUES (" + folder + u", 10, '" +
                         rt::IntToText(static_cast<int64_t>(40 + i)) + u"', NULL)");
    statements.push_back(u"INSERT INTO MSysAccessStorage VALUES (" + rt::IntToText(static_cast<int64_t>(21 + 2 * i)) +
                         u", " + folder + u", 'Blob', NULL)");
  }
  dir.push_back(0);
  test::MakeDatabase(path);
  test::WithDatabase(path, [&](objects::Database& db) {
    for (const std::u16string& sql : statements) {
      rt::Arg args[1] = {rt::Variant(sql)};
      db.Execute(rt::Args(args));
    }
  });
  // The rows were inserted with Lv as NULL; the directory's bytes are put into row 11 here.
  test::EditRow(path, u"MSysAccessStorage", u"Id", u"11", u"Lv", rt::Variant::FromBytes(dir));
  for (size_t i = 0; i < macros.size(); ++i) {
    std::u16string body = macros[i].second;
    for (const char16_t* note : {u"else", u"extra", u"told", u"before", u"after"}) {
      const std::u16string mark = u"{" + std::u16string(note) + u"}";
      // Replaces the first occurrence only, which is enough as no body holds a mark twice. {else}
      // in Cond becomes an insert of 'Cond else'.
      if (const size_t at = body.find(mark); at != std::u16string::npos)
        body.replace(at, mark.size(), u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">INSERT INTO Notes "
                                      u"VALUES ('" + macros[i].first + u" " + note + u"')</Argument></Action>");
    }
    const std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><UserInterfaceMacro><Statements>" +
                               body + u"</Statements></UserInterfaceMacro>";
    // Tell, at index 1, is the macro written as a String; the runner must read it like the ones
    // stored as bytes.
    test::EditRow(path, u"MSysAccessStorage", u"Id", rt::IntToText(static_cast<int64_t>(21 + 2 * i)), u"Lv",
                  i == 1 ? rt::Variant(xml) : rt::Variant::FromBytes(rt::Utf16LeEncode(xml)));
  }

  std::vector<std::string> asked;
  core.OnHostRequest([&](const std::string& method, const std::string& params) {
    asked.push_back(method + " " + params);
    return std::string(R"({"button":1})");
  });
  // Opened only now, when the storage rows are complete, so the core sees the finished file.
  core.Open(path);
  auto run = [&](const std::string& line) {
    return core.Call("module.run", "{\"code\":" + Quote("Sub Go()\n  " + line + "\nEnd Sub") + ",\"procName\":\"Go\"}");
  };
  // Reads Notes through the interpreter and joins its rows with semicolons, so one comparison
  // covers both which actions ran and in what order.
  auto notes = [&] {
    Answer a = core.Call("module.run", "{\"code\":" +
                                           Quote("Function L()\n  Dim rs, s\n  Set rs = CurrentDb.OpenRecordset(\"Notes\")\n"
                                                 "  Do Until rs.EOF\n    s = s & rs!Note & \";\"\n    rs.MoveNext\n"
                                                 "  Loop\n  L = s\nEnd Function") +
                                           ",\"procName\":\"L\"}");
    return a.Get("/returnValue");
  };

  for (const char* line : {"MacroRunner.Cond", "MacroRunner.Cond.Extra", "MacroRunner.Tell"}) {
    Answer a = run(line);
    EXPECT_TRUE(a.ok) << line << ": " << a.raw;
  }
  // 1 = 2 is false, so Cond takes its Else branch and deletes nothing. Its submacro Extra does not
  // run with it, only when named in the second call.
  EXPECT_EQ(notes(), "Cond else;Cond extra;Tell told;");
  // Of the three macros only Tell shows a message box.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("ui.msgBox ", 0), 0u) << asked[0];
  EXPECT_NE(asked[0].find(R"("prompt":"Saved it")"), std::string::npos) << asked[0];

  // An action the runner does not know and a failing action end the macro
  // with their error; what ran before them stays done.
  const struct {
    const char* line;
    // 0 leaves the number unchecked; for Bad only the text of the error is compared.
    int64_t number;
    const char* text;
  } failures[] = {
      {"MacroRunner.Unk", 2950, "Macro Unk: the action Frobnicate is not an action"},
      {"MacroRunner.Bad", 0, "Macro Bad, action RunSQL: "},
      {"MacroRunner.Nope", 2485, "Macro not found: Nope"},
  };
  for (const auto& f : failures) {
    Answer a = run(f.line);
    EXPECT_FALSE(a.ok) << f.line;
    if (f.number) {
      EXPECT_EQ(a.nativeCode, f.number) << a.raw;
    }
    EXPECT_NE(a.message.find(std::string("Line 2 [") + f.line + "]: " + f.text), std::string::npos) << a.raw;
  }
  // Unk wrote its first note before it met the unknown action. The notes placed after the failing
  // actions in Unk and Bad are missing, so neither macro went on past its error.
  EXPECT_EQ(notes(), "Cond else;Cond extra;Tell told;Unk before;");
}

}  // namespace
}  // namespace core
