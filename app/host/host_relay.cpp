// The broker's handling of web messages: the five file pickers and their
// file tokens, relaying requests to the core, and the core's "ui." requests.
//
// The page never sees real paths: a picked path is handed out as a token
// "tok_<n>_<first 8 characters of the session id>" and put back in place of
// the token when a request is relayed. Tokens live as long as the broker.
#include <cerrno>
#include <cstdint>

#include "app/host/host_broker.h"
#include "app/envelopes.h"
#include "app/json_reader.h"
#include "automation/conv.h"
#include "automation/text.h"

namespace app {

namespace {

const std::vector<PickerMethod>& Pickers() {
  static const std::vector<PickerMethod> pickers = {
      {u"host.pickDatabase", u"Open Dedodu Database",
       {{u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"}, {u"All Files (*.*)", u"*.*"}}, false, u"accdb"},
      {u"host.pickOpenAccdb", u"Select Back-End Dedodu Database",
       {{u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"}, {u"All Files (*.*)", u"*.*"}}, false, u"accdb"},
      {u"host.pickSaveAccdb", u"Save Dedodu Database", {{u"Dedodu Database (*.accdb)", u"*.accdb"}}, true, u"accdb"},
      {u"host.pickCsvOpen", u"Import CSV File", {{u"CSV Files (*.csv)", u"*.csv"}, {u"All Files (*.*)", u"*.*"}},
       false, u"csv"},
      {u"host.pickCsvSave", u"Export CSV File", {{u"CSV Files (*.csv)", u"*.csv"}}, true, u"csv"},
  };
  return pickers;
}

// The top-level id (a string, or a number as written) and method of a
// message. A text that does not parse falls back to the raw field scan.
void TopMembers(std::u16string_view text, std::u16string& id, std::u16string& method, bool& valid) {
  JsonDoc doc{std::u16string(text)};
  valid = doc.Valid();
  if (valid) {
    id = doc.Id();
    method = doc.Method();
  } else {
    id = QDHostBroker::HostJsonField(text, u"id");
    method = QDHostBroker::HostJsonField(text, u"method");
  }
}

// A leading optional "-" and decimal digits; 0 when there are none.
int32_t ParseStyle(std::u16string_view text) {
  std::u16string t = rt::Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  int64_t v = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
    v = v * 10 + (t[i] - u'0');
    if (v > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

}  // namespace

const PickerMethod* FindPickerMethod(std::u16string_view method) {
  for (const PickerMethod& p : Pickers())
    if (rt::UpperEquals(p.method, method)) return &p;
  return nullptr;
}

std::u16string QDHostBroker::CoreDisconnectedAnswer(std::u16string_view id, std::u16string_view message) const {
  return u"{\"jsonrpc\":\"2.0\",\"id\":\"" + JsonEsc(id) +
         u"\",\"result\":{\"ok\":false,\"error\":{\"code\":\"CORE_DISCONNECTED\",\"message\":\"" + JsonEsc(message) +
         u"\"}}}";
}

std::u16string QDHostBroker::HandleWebMessage(std::u16string_view text) {
  // The host keeps the core's rules before anything else: a request that is
  // no JSON, or one without an id (whose answer could not be found), is
  // answered as the core would answer it, and nothing is run for it.
  const JsonDoc doc{std::u16string(text)};
  if (!doc.Valid()) return BuildParseError(JsonScanRequestId(text));
  if (const std::u16string refusal = RequestRuleRefusal(doc); !refusal.empty()) return refusal;
  const std::u16string id = doc.Id();
  if (const PickerMethod* picker = FindPickerMethod(doc.Method())) return AnswerPickRequest(id, *picker);
  if (!IsCoreConnected()) return CoreDisconnectedAnswer(id, NotRunningMessage());
  return RelayToCore(ResolveFileTokens(text), id);
}

std::u16string QDHostBroker::AnswerPickRequest(std::u16string_view id, const PickerMethod& picker) {
  std::u16string path = ShowFileDialog(picker);
  std::u16string head = u"{\"jsonrpc\":\"2.0\",\"id\":\"" + JsonEsc(id) + u"\",\"result\":{\"ok\":true,\"data\":{";
  if (path.empty()) return head + u"\"cancelled\":true}}}";
  std::u16string token = MintFileToken(path);
  return head + u"\"cancelled\":false,\"fileRef\":\"" + JsonEsc(token) + u"\",\"displayName\":\"" +
         JsonEsc(FileDisplayName(path)) + u"\"}}}";
}

std::u16string QDHostBroker::ShowFileDialog(const PickerMethod& picker) {
  ui::FileDialogRequest request;
  request.owner = m_ownerHwnd;
  request.title = picker.title;
  request.filters = picker.filters;
  request.save = picker.save;
  request.defaultExtension = picker.defaultExtension;
  return m_dialogs.PickFile(request);
}

std::u16string QDHostBroker::MintFileToken(std::u16string_view path) {
  ++m_tokenCounter;
  std::u16string token = u"tok_" + rt::IntToText(m_tokenCounter) + u"_" + m_sessionId.substr(0, 8);
  m_fileTokens[rt::UpperCase(token)] = std::u16string(path);
  return token;
}

std::u16string QDHostBroker::LookupFileToken(std::u16string_view token) const {
  auto it = m_fileTokens.find(rt::UpperCase(token));
  return it == m_fileTokens.end() ? std::u16string() : it->second;
}

std::u16string QDHostBroker::ResolveFileTokens(std::u16string_view text) const {
  std::u16string s(text);
  size_t p = s.find(u"\"tok_");
  while (p != std::u16string::npos) {
    size_t q = s.find(u'"', p + 1);
    if (q == std::u16string::npos) break;
    std::u16string path = LookupFileToken(std::u16string_view(s).substr(p + 1, q - p - 1));
    if (!path.empty()) {
      std::u16string escaped = JsonEsc(path);
      s.replace(p + 1, q - p - 1, escaped);
      p = s.find(u"\"tok_", p + 1 + escaped.size() + 1);
    } else {
      p = s.find(u"\"tok_", p + 1);
    }
  }
  return s;
}

std::u16string QDHostBroker::RelayToCore(std::u16string_view text, std::u16string_view id) {
  if (!HostWriteFrame(text)) {
    if (m_lastSysError == EMSGSIZE) {
      // Nothing was sent and the core runs on: the request alone is at fault.
      return u"{\"jsonrpc\":\"2.0\",\"id\":\"" + JsonEsc(id) +
             u"\",\"result\":{\"ok\":false,\"error\":{\"code\":\"REQUEST_TOO_LARGE\",\"message\":\"The request is "
             u"larger than the 16777216 bytes a frame can carry, so it was not sent to QuorindaleCore. Send its data "
             u"in smaller requests.\"}}}";
    }
    // The core is gone (or the pipe broke, which ends it too).
    CoreGone(std::nullopt);
    return CoreDisconnectedAnswer(id, NotRunningMessage());
  }
  for (;;) {
    std::u16string frame;
    if (!HostReadFrame(frame)) {
      CoreGone(std::nullopt);
      return CoreDisconnectedAnswer(id, NotRunningMessage());
    }
    std::u16string rid, method;
    bool valid = false;
    TopMembers(frame, rid, method, valid);
    if (method.size() >= 3 && rt::UpperEquals(method.substr(0, 3), u"ui.") && !rid.empty()) {
      std::u16string result = AnswerUiRequest(method, frame);
      HostWriteFrame(u"{\"jsonrpc\":\"2.0\",\"id\":\"" + JsonEsc(rid) + u"\",\"result\":" + result + u"}");
      continue;
    }
    if (!id.empty() && rt::UpperEquals(rid, id)) return frame;
    // A notification (db.closed ...) or an answer to someone else: dropped.
  }
}

std::u16string QDHostBroker::AnswerUiRequest(std::u16string_view method, std::u16string_view frame) {
  // The core escapes these texts; the user sees them unescaped.
  std::u16string prompt = JsonGetString(frame, u"prompt");
  std::u16string title = JsonGetString(frame, u"title");
  if (title.empty()) title = u"Quorindale Studio";
  if (rt::UpperEquals(method, u"ui.msgBox")) {
    // The button set, icon and default button are the ones the core asked for.
    int32_t style = ParseStyle(JsonGetString(frame, u"buttons"));
    int32_t pressed = m_dialogs.ShowMessageBox(prompt, style, title);
    return u"{\"button\":" + rt::IntToText(pressed) + u"}";
  }
  if (rt::UpperEquals(method, u"ui.inputBox")) {
    std::optional<std::u16string> typed = m_dialogs.ShowInputBox(prompt, title, u"");
    return u"{\"value\":\"" + JsonEsc(typed.value_or(std::u16string())) + u"\"}";
  }
  return u"{\"ok\":true}";
}

}  // namespace app
