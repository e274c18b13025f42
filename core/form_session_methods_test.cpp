// form.openSession, form.triggerEvent and form.closeSession through the core
// over its socket.
#include "core/form_session_methods.h"

#include <gtest/gtest.h>

#include <string>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

// Each test gets a fresh core with a database open and Form_Orders saved, so the counts in hits
// start from nothing.
class FormSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("forms.accdb");
    test::MakeDatabase(path_, {u"CREATE TABLE Orders (Id LONG)"});
    core_.Open(path_);
    Answer saved = core_.Call("app.saveModule", "{\"moduleName\":\"Form_Orders\",\"code\":" + Quote(kModule) + "}");
    ASSERT_TRUE(saved.ok) << saved.raw;
  }
  Answer Trigger(const std::string& params) { return core_.Call("form.triggerEvent", params); }
  // The module-level hits shows whether variables outlive a run. Show_Click yields a changed
  // value, a focus move and a queued action in one go, and Fail_Click raises a number of its own.
  static constexpr const char* kModule =
      "Dim hits\n"
      "Sub Count_Click()\n  hits = hits + 1\n  Debug.Print hits\nEnd Sub\n"
      "Sub Show_Click()\n  Me!Total = Me!Qty * 2\n  Me.Total.SetFocus\n  DoCmd.OpenForm \"Details\", , , \"Id = 3\"\nEnd Sub\n"
      "Sub Fail_Click()\n  Err.Raise 5000, , \"no good\"\nEnd Sub";
  CoreSession core_;
  std::string path_;
};

TEST_F(FormSessions, ASessionKeepsItsModuleVariablesUntilItIsClosed) {
  // The blanks around the id are trimmed before it is stored and echoed.
  Answer open = core_.Call("form.openSession", R"({"sessionId":" Orders_1 "})");
  EXPECT_EQ(open.data, R"({"sessionId":"Orders_1","status":"open"})");
  // The id differs in case from the one opened. The answer repeats the caller's spelling, not the
  // stored one.
  const std::string click = R"({"sessionId":"ORDERS_1","moduleName":"Form_Orders","eventProc":"Count_Click"})";
  Answer first = Trigger(click);
  ASSERT_TRUE(first.ok) << first.raw;
  EXPECT_EQ(first.data,
            R"({"sessionId":"ORDERS_1","eventProc":"Count_Click","returnValue":null,"formChanges":[],)"
            R"("focusControl":null,"debugLog":"1","uiActions":[]})");
  // The second click prints 2 because hits was kept from the first run.
  EXPECT_EQ(Trigger(click).Get("/debugLog"), "2");
  // Another session has variables of its own.
  EXPECT_EQ(Trigger(R"({"sessionId":"other","moduleName":"Form_Orders","eventProc":"Count_Click"})").Get("/debugLog"), "1");

  // Closing under a third spelling must still reach the store that ORDERS_1 filled. If it did not,
  // the click after reopening would print 3 instead of 1.
  EXPECT_EQ(core_.Call("form.closeSession", R"({"sessionId":"orders_1"})").data,
            R"({"sessionId":"orders_1","status":"closed"})");
  core_.Call("form.openSession", R"({"sessionId":"Orders_1"})");
  EXPECT_EQ(Trigger(click).Get("/debugLog"), "1");
  // Closing an unknown id, or sending none, is no error, so a page may close without knowing
  // whether the session exists.
  EXPECT_EQ(core_.Call("form.closeSession", R"({"sessionId":"never"})").Get("/status"), "closed");
  EXPECT_EQ(core_.Call("form.closeSession").data, R"({"sessionId":"","status":"closed"})");
}

TEST_F(FormSessions, MadeIdsAreUniqueEvenBesideIdsThePageChose) {
  Answer a = core_.Call("form.openSession");
  ASSERT_TRUE(a.ok) << a.raw;
  const std::string first = a.Get("/sessionId");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(first.rfind("form_", 0), 0u) << first;
  // The page takes the id that would come next.
  const std::string next = "form_" + std::to_string(std::stoll(first.substr(5)) + 1);
  // If the first id was form_1, this takes form_2, and the next made id has to skip it and become
  // form_3.
  core_.Call("form.openSession", "{\"sessionId\":" + Quote(next) + "}");
  const std::string second = core_.Call("form.openSession").Get("/sessionId");
  EXPECT_NE(second, first);
  EXPECT_NE(second, next);
  EXPECT_EQ(second.rfind("form_", 0), 0u) << second;
}

// The control values come with the request. The answer is the difference the code made to them, as
// no form exists in the core.
TEST_F(FormSessions, AnEventAnswersWithChangedControlsFocusAndQueuedUiActions) {
  Answer shown = Trigger(R"({"sessionId":"s1","moduleName":"Form_Orders","eventProc":"Show_Click",)"
                         R"("controls":[{"name":"Qty","value":4},{"name":"Total","value":0,"visible":true}]})");
  ASSERT_TRUE(shown.ok) << shown.raw;
  // Qty is 4, so Total goes from 0 to 8. Qty did not change and is left out, while the entry for
  // Total carries its untouched visible property as well.
  EXPECT_EQ(shown.Get("/formChanges"), R"([{"control":"Total","props":{"value":8,"visible":true}}])");
  EXPECT_EQ(shown.Get("/focusControl"), "Total");
  EXPECT_EQ(shown.Get("/uiActions/0/action"), "openForm");
  EXPECT_EQ(shown.Get("/uiActions/0/name"), "Details");
  // The fourth argument of DoCmd.OpenForm is the where condition, so the skipped arguments must
  // keep their places.
  EXPECT_EQ(shown.Get("/uiActions/0/whereCondition"), "Id = 3");
  // SetFocus is reported through focusControl and adds no action, so the list ends after openForm.
  EXPECT_EQ(shown.Get("/uiActions/1"), "<missing>");
  // Nothing opens in the core; a procedure that is not in the text runs nothing.
  Answer none = Trigger(R"({"code":"Sub A()\nEnd Sub","eventProc":"Missing_Click"})");
  EXPECT_EQ(none.data, R"({"sessionId":"","eventProc":"Missing_Click","returnValue":null,"formChanges":[],)"
                       R"("focusControl":null,"debugLog":"","uiActions":[]})");
}

TEST_F(FormSessions, RefusalsAndFailures) {
  // The module exists here, so the refusal can come only from the event name, which is empty once
  // trimmed.
  Answer blank = Trigger(R"({"moduleName":"Form_Orders","eventProc":"   "})");
  EXPECT_EQ(blank.code, "INVALID_ARGUMENT");
  EXPECT_EQ(blank.message, "Missing eventProc parameter.");
  Answer missing = Trigger(R"({"moduleName":"Form_Nothing","eventProc":"Command1_Click"})");
  EXPECT_EQ(missing.code, "APP_OBJECT_NOT_FOUND");
  EXPECT_EQ(missing.nativeCode, 3265);
  EXPECT_EQ(missing.message, "No VBA code found for form event 'Command1_Click'.");
  // The padded name is trimmed before the run, and the error hands it back in constraintName
  // without the blanks.
  Answer failed = Trigger(R"({"moduleName":"Form_Orders","eventProc":" Fail_Click "})");
  EXPECT_EQ(failed.code, "FORM_EVENT_FAILED");
  EXPECT_EQ(failed.nativeCode, 5000);
  EXPECT_EQ(failed.category, "RUNTIME");
  EXPECT_EQ(failed.constraintName, "Fail_Click");
  EXPECT_NE(failed.message.find("no good"), std::string::npos) << failed.message;
  // The session and the core go on after a failed event.
  EXPECT_TRUE(Trigger(R"({"moduleName":"Form_Orders","eventProc":"Count_Click"})").ok);
  // Without a database the saved module cannot be looked up, so the event is refused. Opening a
  // session touches only the interpreter's state and still works.
  core_.Call("db.close");
  EXPECT_EQ(Trigger(R"({"moduleName":"Form_Orders","eventProc":"Count_Click"})").code, "DB_NOT_OPEN");
  EXPECT_TRUE(core_.Call("form.openSession", R"({"sessionId":"x"})").ok);
}

}  // namespace
}  // namespace core
