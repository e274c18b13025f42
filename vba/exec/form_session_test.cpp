/*
 * Runs small VBA modules against one interpreter session to check what a form session keeps and
 * what a run reports to its host. A test picks a session by key, may switch the host UI on and
 * begin a capture, runs procedures, and then reads the debug log, the UI actions or the form
 * changes. Control values enter through the JSON readers at the top and leave as JSON again. The
 * last test serves a run inside another run's host call, where the state must be saved before and
 * restored after.
 */
#include "vba/exec/form_session.h"

#include "vba/eval/eval_test_util.h"
#include "vba/eval/host_ui.h"
#include "vba/exec/procedure_runner.h"

namespace vba {
namespace {

using namespace vba::testing;

// Key readers for the flat objects of these tests: the value after the
// first "key": up to the next "," or "}" (a string keeps its quotes for the
// scalar reader and loses them for the string reader).
std::u16string RawValue(std::u16string_view json, std::u16string_view key) {
  const std::u16string quoted = u"\"" + std::u16string(key) + u"\"";
  const size_t at = json.find(quoted);
  if (at == std::u16string_view::npos) return {};
  // The search starts at the key and passes its closing quote, so the colon found is the one that
  // separates key and value.
  size_t i = json.find(u':', at) + 1;
  while (json[i] == u' ') ++i;
  // The next quote ends the text, so test values must hold no escaped quotes.
  if (json[i] == u'"') return std::u16string(json.substr(i, json.find(u'"', i + 1) - i + 1));
  const size_t end = json.find_first_of(u",}", i);
  return std::u16string(json.substr(i, end - i));
}
std::u16string TestScalar(std::u16string_view json, std::u16string_view key) { return RawValue(json, key); }
std::u16string TestString(std::u16string_view json, std::u16string_view key) {
  std::u16string raw = RawValue(json, key);
  // "abc" with its quotes becomes abc, a bare null becomes empty, and 12.5 stays as it is.
  if (raw.size() >= 2 && raw.front() == u'"') return raw.substr(1, raw.size() - 2);
  return raw == u"null" ? u"" : raw;
}
// The string reader comes first; both have the same signature, so a swap would still compile.
const JsonKeyReaders kReaders{&TestString, &TestScalar};

class FormSessions : public InterpreterTest {
 protected:
  FormSessions() { session.procedureRunner = &RunProcedureText; }
};

TEST_F(FormSessions, SessionsKeepTheirModuleVariables) {
  const std::u16string module = u"Dim hits\nSub Click()\n  hits = hits + 1\nEnd Sub\nFunction Count()\n  Count = hits + 0\nEnd Function";
  GetOrCreateSession(session, u"Form_1");
  RunProcedure(session, module, nullptr, u"Click", {});
  // The key matches despite its spaces and capitals, so the second Click raises the same hits from
  // 1 to 2.
  GetOrCreateSession(session, u" FORM_1 ");
  RunProcedure(session, module, nullptr, u"Click", {});
  EXPECT_TRUE(Same(RunProcedure(session, module, nullptr, u"Count", {}), L(2)));
  // A new key starts with an unassigned hits, and Empty + 0 gives 0.
  GetOrCreateSession(session, u"other");
  EXPECT_TRUE(Same(RunProcedure(session, module, nullptr, u"Count", {}), L(0)));
  RemoveSession(session, u"Form_1");  // not the current one
  EXPECT_EQ(session.formSession.CurrentSessionKey, u"other");
  // Removing the current session also empties the global variables.
  RemoveSession(session, u"other");
  EXPECT_EQ(session.scopes.GlobalVariables->Count(), 0);
}

TEST_F(FormSessions, ControlsParameterAndFormChanges) {
  SetHostUiContext(session, true, u"op");
  BeginRunCapture(session);
  // The entry without a name and the one with a blank name create no control.
  ReadControlsParam(session, 
      u"{\"params\":{\"controls\":[{\"name\":\"Text1\",\"value\":\"abc\"},"
      u"{\"name\":\"lst\",\"visible\":\"false\",\"caption\":\"C\",\"listIndex\":2.5,\"locked\":1,\"value\":12.5},"
      u"{\"value\":1},{\"name\":\"  \"}]}}",
      kReaders);
  EXPECT_EQ(FormChangesJson(session), u"[]");
  RunProcedure(session,
               u"Sub Go()\n  Me!TEXT1 = \"x\" & Chr(9) & \"\"\"\"\n  Me.lst.Caption = 3\n  Me.lst.SetFocus\nEnd Sub",
               nullptr, u"Go", {});
  // Text1 lists just its value, while lst lists the properties it was given too: 2.5 is reported
  // as 2, and both "false" and 1 as true.
  EXPECT_EQ(FormChangesJson(session),
            u"[{\"control\":\"Text1\",\"props\":{\"value\":\"x\\t\\\"\"}},"
            u"{\"control\":\"lst\",\"props\":{\"value\":12.5,\"caption\":3,\"listindex\":2,\"visible\":true,\"locked\":true}}]");
  EXPECT_EQ(GetFocusControlName(session), u"lst");
  EXPECT_EQ(UiValueToJson(rt::Variant::Null()), u"null");
  EXPECT_EQ(UiValueToJson(S("12")), u"\"12\"");
  EXPECT_EQ(UiValueToJson(S("\x01")), u"\"\\u0001\"");
  ReadControlsParam(session, u"{\"controls\":[{\"name\":\"a\"", kReaders);  // never closed: nothing, no error
  SetHostUiContext(session, false, u"");
}

TEST_F(FormSessions, ARunServedWhileAnotherWaitsForTheHostLeavesItsAnswerWhole) {
  // The host sender stands for the core's wait: while the outer run's MsgBox
  // waits, a nested module run is served, as the core's handlers do it.
  static bool sawActiveRun = false;
  session.hostSender = ([this](std::u16string_view, std::u16string_view, std::u16string_view) -> HostAnswer {
    sawActiveRun = InterpreterRunActive(session);
    // Saved before the inner run changes the UI context, form session and capture, which the outer
    // run still needs.
    SavedRunContext saved = SaveRunContext(session);
    SetHostUiContext(session, true, u"inner");
    GetOrCreateSession(session, u"inner-form");
    BeginRunCapture(session);
    RunProcedure(session, u"Sub Inner()\n  Debug.Print \"inner\"\n  DoCmd.OpenForm \"X\"\n  Me!c = 1\nEnd Sub", nullptr,
                 u"Inner", {});
    SetHostUiContext(session, false, u"");
    RestoreRunContext(session, std::move(saved));
    return {{u"button", u"1"}};
  });
  SetHostUiContext(session, true, u"outer");
  GetOrCreateSession(session, u"outer-form");
  BeginRunCapture(session);
  RunProcedure(session,
               u"Dim v\nSub Outer()\n  v = 5\n  Debug.Print \"before\"\n  MsgBox \"wait\"\n  Debug.Print \"after\" & "
               u"v\n  DoCmd.OpenForm \"Y\"\nEnd Sub",
               nullptr, u"Outer", {});
  EXPECT_TRUE(sawActiveRun);
  // Nothing of the inner output is left, and v is still 5 although another form session was
  // current meanwhile.
  EXPECT_EQ(GetDebugLogText(session), u"before\nafter5");
  EXPECT_EQ(UiActionsJson(session), u"[{\"action\":\"openForm\",\"name\":\"Y\",\"view\":0,\"whereCondition\":\"\",\"objectType\":2}]");
  EXPECT_EQ(FormChangesJson(session), u"[]");
  // The inner run switched the UI off; restoring the context switched it on again.
  EXPECT_TRUE(session.formSession.HostUiEnabled);
  EXPECT_FALSE(InterpreterRunActive(session));
  SetHostUiContext(session, false, u"");
}

}  // namespace
}  // namespace vba
