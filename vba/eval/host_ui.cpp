/*
 * Carries message boxes, input boxes and requests to open objects from interpreted code to the
 * host window, and shows native message boxes when the host is not in use. HostUiCall picks the
 * method for a kind, writes its parameters as JSON, sends them through the session's sender and
 * turns the answer into a Variant. ShowMsgBox chooses between that path and the native dialog by
 * the form session's HostUiEnabled.
 */
#include "vba/eval/host_ui.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

constexpr std::u16string_view kDefaultTitle = u"Quorindale";


// The params object, written without blanks: each member as "key":value.
class ParamsWriter {
 public:
  // Only the value is escaped; keys are written as they stand and must be plain names. Returning
  // the writer lets calls be chained, and members keep the order of the calls.
  ParamsWriter& Text(std::u16string_view key, std::u16string_view value) {
    Key(key);
    out_ += u'"';
    out_ += rt::EscapeJsonText(value, false);
    out_ += u'"';
    return *this;
  }
  ParamsWriter& Number(std::u16string_view key, int32_t value) {
    Key(key);
    out_ += rt::IntToText(value);
    return *this;
  }
  std::u16string Done() { return out_ + u"}"; }

 private:
  // The text starts as a lone brace, so a length above 1 means a member is already there and a
  // comma is due.
  void Key(std::u16string_view key) {
    out_ += out_.size() > 1 ? u",\"" : u"\"";
    out_ += key;
    out_ += u"\":";
  }
  std::u16string out_ = u"{";
};

// The first match wins. A missing key and an empty value both give "", which is what lets callers
// try a second key.
std::u16string AnswerMember(const HostAnswer& answer, std::u16string_view key) {
  for (const auto& [k, v] : answer)
    if (k == key) return v;
  return {};
}

// Takes the button as a word or a number, in any letter case: " yes " and "6" both give 6.
// Anything unrecognised, an empty answer included, counts as 1.
int32_t MessageBoxAnswer(const HostAnswer& answer) {
  std::u16string value = AnswerMember(answer, u"button");
  if (value.empty()) value = AnswerMember(answer, u"result");
  value = rt::UpperCase(rt::Trim(value));
  if (value == u"YES" || value == u"6") return 6;
  if (value == u"NO" || value == u"7") return 7;
  if (value == u"CANCEL" || value == u"2") return 2;
  return 1;
}

}  // namespace

// The meaning of text2 depends on the kind: the title of a box, the where condition of a form or
// report, and unused for queries and tables. text3 is read only as the default of an input box.
rt::Variant HostUiCall(const InterpreterSession& session, std::u16string_view kind, std::u16string_view text1,
                       std::u16string_view text2, int32_t number, std::u16string_view operationId,
                       std::u16string_view text3) {
  const std::u16string k = rt::LowerCase(rt::Trim(kind));
  // Used by the two boxes only; the openers send text2 itself, so an empty where condition stays
  // empty.
  const std::u16string_view title = text2.empty() ? kDefaultTitle : text2;
  std::u16string_view method;
  ParamsWriter params;
  if (k == u"ui.msgbox") {
    method = u"ui.msgBox";
    params.Text(u"prompt", text1).Text(u"title", title).Number(u"buttons", number);
  } else if (k == u"ui.inputbox") {
    method = u"ui.inputBox";
    params.Text(u"prompt", text1).Text(u"title", title).Text(u"defaultValue", text3);
  } else {
    // The openers: the object's name, the where condition where the kind
    // has one, and the view.
    static constexpr struct {
      std::u16string_view kind, method, nameKey;
      bool hasWhere;
    } kOpeners[] = {{u"ui.openform", u"ui.openForm", u"formName", true},
                    {u"ui.openreport", u"ui.openReport", u"reportName", true},
                    {u"ui.openquery", u"ui.openQuery", u"queryName", false},
                    {u"ui.opentable", u"ui.openTable", u"tableName", false}};
    for (const auto& o : kOpeners) {
      if (k != o.kind) continue;
      method = o.method;
      params.Text(o.nameKey, text1);
      if (o.hasWhere) params.Text(u"whereCondition", text2);
      params.Number(u"view", number);
    }
    // An unknown kind ends here with Empty, before the sender is looked at, so it raises nothing
    // even with no host connected.
    if (method.empty()) return {};
  }

  const HostRequestSender& send = session.hostSender;
  if (!send) {
    rt::Raise(5, u"VbaInterpreter",
              u"No host window is connected to answer " + std::u16string(method) + u" in this process.");
  }
  // The method goes out in the fixed spelling from above, not as the caller wrote the kind.
  const HostAnswer answer = send(method, params.Done(), operationId);
  if (k == u"ui.msgbox") return rt::Variant(MessageBoxAnswer(answer));
  if (k == u"ui.inputbox") {
    std::u16string value = AnswerMember(answer, u"value");
    if (value.empty()) value = AnswerMember(answer, u"text");
    return rt::Variant(std::move(value));
  }
  // For the openers the content of the answer is not read: True means only that the send returned
  // without raising.
  return rt::Variant(true);
}

int32_t NativeMsgBox(const InterpreterSession& session, std::u16string_view prompt, int32_t buttons,
                     std::u16string_view title) {
  return platform::Dialogs(session.dialogs).ShowMessageBox(prompt, buttons, title);
}

int32_t ShowMsgBox(const InterpreterSession& session, std::u16string_view prompt, int32_t buttons,
                   std::u16string_view title) {
  if (session.formSession.HostUiEnabled) {
    // Copied: requests served while the host answers may start runs of their own.
    const std::u16string operationId = session.formSession.HostUiOperationId;
    const rt::Variant answer = HostUiCall(session, u"ui.msgBox", prompt, title, buttons, operationId, u"");
    // The answer comes as a Variant holding the button number; it is read back through its text,
    // so 6 becomes "6" and then 6 again.
    return rt::RoundToLong(rt::Val(rt::ToText(answer)));
  }
  return NativeMsgBox(session, prompt, buttons, title);
}

}  // namespace vba
