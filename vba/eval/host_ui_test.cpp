/*
 * Runs MsgBox, InputBox and HostUiCall against a scripted host and checks both the JSON that is
 * sent and the value VBA code gets back. The fixture installs the host as the session's transport,
 * and each request uses up the oldest answer left. SetHostUiContext picks the path: with it on,
 * dialogs become requests; without it they go to the dialog service the session points to and the
 * host sees nothing.
 */
#include "vba/eval/host_ui.h"

#include "ui/scripted_dialogs.h"
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

// A host that records every request and answers from a script.
struct ScriptedHost {
  struct Request {
    std::u16string method, params, operationId;
  };
  std::vector<Request> requests;
  std::vector<HostAnswer> answers;  // oldest first; none left: no answer

  // The returned function keeps a pointer to this host, so the host must stay in place and outlive
  // every request sent through it.
  HostRequestSender Sender() {
    return [this](std::u16string_view method, std::u16string_view params, std::u16string_view op) {
      // The arguments are views that need not outlast the call, so the record keeps its own
      // copies.
      requests.push_back({std::u16string(method), std::u16string(params), std::u16string(op)});
      if (answers.empty()) return HostAnswer();
      HostAnswer a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
  }
};

class HostUi : public InterpreterTest {
 protected:
  // The body runs once host is constructed, so the pointer held by the sender refers to a live
  // member.
  HostUi() { session.hostSender = (host.Sender()); }
  ScriptedHost host;
};

TEST_F(HostUi, MessageBoxRequestsAndTheirAnswers) {
  SetHostUiContext(session, true, u"op-7");
  // Six answers serve seven calls in order. A word with blanks around it (" yes ") counts as 6,
  // and a number under "result" is accepted as well. An answer without a usable code gives 1: "ok"
  // alone, the code 3, or no answer at all for the seventh call.
  host.answers = {{{u"button", u"6"}}, {{u"button", u" yes "}}, {{u"button", u"no"}}, {{u"result", u"2"}},
                  {{u"ok", u"true"}},  {{u"button", u"3"}}};
  ExpectValues({
      {"MsgBox(\"Save \"\"it\"\"?\\path\" & vbCrLf & \"now\", vbYesNo + vbQuestion)", L(6)},
      {"MsgBox(\"a\")", L(6)},
      {"MsgBox(\"a\", -1, \"Title\")", L(7)},
      {"MsgBox(\"a\")", L(2)},
      {"MsgBox(\"a\")", L(1)},
      {"MsgBox(\"a\")", L(1)},
      {"MsgBox(\"no answer at all\")", L(1)},
  });
  // The checks below index the list, so a wrong count has to end the test here.
  ASSERT_EQ(host.requests.size(), 7u);
  EXPECT_EQ(host.requests[0].method, u"ui.msgBox");
  EXPECT_EQ(host.requests[0].operationId, u"op-7");
  // 36 is vbYesNo (4) plus vbQuestion (32). Quotes, the backslash and CR LF arrive escaped.
  EXPECT_EQ(host.requests[0].params,
            u"{\"prompt\":\"Save \\\"it\\\"?\\\\path\\r\\nnow\",\"title\":\"Quorindale\",\"buttons\":36}");
  // A negative buttons value is passed on unchanged.
  EXPECT_EQ(host.requests[2].params, u"{\"prompt\":\"a\",\"title\":\"Title\",\"buttons\":-1}");
  ExpectErrors({{"MsgBox(Null)", 94}});
}

TEST_F(HostUi, InputBoxRequestsAndTheirAnswers) {
  SetHostUiContext(session, true, u"op-8");
  // The second answer has an empty "value" beside a filled "text", and the text wins; an empty
  // "value" alone gives "".
  host.answers = {{{u"value", u"Ann"}}, {{u"value", u""}, {u"text", u"Bob"}}, {{u"value", u""}}};
  ExpectValues({
      {"InputBox(\"Name?\")", S("Ann")},
      {"InputBox(\"Name?\", \"Who\", \"x\")", S("Bob")},
      {"InputBox(\"Name?\")", S("")},
  });
  // An omitted default is still sent, as an empty string.
  EXPECT_EQ(host.requests[0].params, u"{\"prompt\":\"Name?\",\"title\":\"Quorindale\",\"defaultValue\":\"\"}");
  EXPECT_EQ(host.requests[1].params, u"{\"prompt\":\"Name?\",\"title\":\"Who\",\"defaultValue\":\"x\"}");
}

TEST_F(HostUi, OpenRequestsAndUnknownKinds) {
  // The kind has blanks and capitals here, yet the recorded method is the plain lower-case name.
  EXPECT_TRUE(Same(HostUiCall(session, u" UI.OpenForm ", u"Orders", u"Id = 1", 0, u"op", u""), B(true)));
  EXPECT_TRUE(Same(HostUiCall(session, u"ui.openReport", u"Sales", u"", 2, u"op", u""), B(true)));
  EXPECT_TRUE(Same(HostUiCall(session, u"ui.openQuery", u"Q", u"", 1, u"op", u""), B(true)));
  EXPECT_TRUE(Same(HostUiCall(session, u"ui.openTable", u"T", u"", 0, u"op", u""), B(true)));
  EXPECT_TRUE(HostUiCall(session, u"ui.beep", u"", u"", 0, u"op", u"").isEmpty());
  // Five calls but four requests: the unknown kind sent nothing.
  ASSERT_EQ(host.requests.size(), 4u);
  EXPECT_EQ(host.requests[0].method, u"ui.openForm");
  EXPECT_EQ(host.requests[0].params, u"{\"formName\":\"Orders\",\"whereCondition\":\"Id = 1\",\"view\":0}");
  EXPECT_EQ(host.requests[1].params, u"{\"reportName\":\"Sales\",\"whereCondition\":\"\",\"view\":2}");
  // Queries and tables carry no whereCondition key, while a report sends it even when empty.
  EXPECT_EQ(host.requests[2].params, u"{\"queryName\":\"Q\",\"view\":1}");
  EXPECT_EQ(host.requests[3].params, u"{\"tableName\":\"T\",\"view\":0}");
}

TEST_F(HostUi, WithoutAHostTheCallFailsClearly) {
  // An empty function means no transport. The host context stays on, so MsgBox still takes the
  // host's path and raises there.
  session.hostSender = {};
  SetHostUiContext(session, true, u"op");
  const rt::Error e = ErrorOf([&] { Eval("MsgBox(\"hi\")"); });
  EXPECT_EQ(e.number, 5);
  EXPECT_EQ(e.description, u"No host window is connected to answer ui.msgBox in this process.");
}

TEST_F(HostUi, OutsideTheHostContextDialogsAreTheSessionsOwn) {
  // A session lent no dialog service (the windowless core's) fails at once.
  EXPECT_EQ(ErrorOf([&] { Eval("MsgBox(\"hi\")"); }).number, 5);
  EXPECT_EQ(ErrorOf([&] { Eval("InputBox(\"hi\")"); }).number, 5);
  // The fixture's transport is still set, so it is the context and not the transport that selects
  // the host.
  EXPECT_TRUE(host.requests.empty());

  ui::ScriptedDialogs dialogs;
  // The session only borrows the service, so dialogs must live until the last call below.
  session.dialogs = &dialogs;
  dialogs.messageAnswers = {7};
  dialogs.inputAnswers = {std::u16string(u"typed")};
  ExpectValues({
      {"MsgBox(\"Delete?\", vbYesNo, \"Confirm\")", L(7)},
      {"InputBox(\"Name?\", , \"x\")", S("typed")},
      {"InputBox(\"Name?\")", S("")},  // cancelled
  });
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Delete?");
  EXPECT_EQ(dialogs.messageCalls[0].style, 4);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Confirm");
  ASSERT_EQ(dialogs.inputCalls.size(), 2u);
  EXPECT_EQ(dialogs.inputCalls[0].title, u"");  // a blank second argument is an empty title
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"x");
  // An omitted title gets the default, unlike the blank argument above.
  EXPECT_EQ(dialogs.inputCalls[1].title, u"Quorindale");
  // With the scripted 7 used up, the message box gives 1, the code of vbOK.
  EXPECT_EQ(NativeMsgBox(session, u"p", 0, u""), 1);
}

}  // namespace
}  // namespace vba
