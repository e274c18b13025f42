#include "vba/exec/form_session.h"

#include "automation/dispatch.h"
#include "automation/text.h"
#include "automation/conv.h"
#include "platform/win_pal.h"
#include "vba/exec/call_frames.h"

namespace vba {

FormSessionState& FormSession() {
  static FormSessionState* s = [] {
    auto* made = new FormSessionState;
    rt::RegisterSingleton([made] {
      made->InterpreterDatabase.reset();
      made->RunControlState.reset();
      made->ChangedControls.reset();
      made->RunUiActions.reset();
      made->FormSessions.reset();
    });
    return made;
  }();
  return *s;
}

std::u16string SessionKey(std::u16string_view name) { return rt::LowerCase(rt::Trim(name)); }

void SetInterpreterDatabase(rt::ObjectPtr database) { FormSession().InterpreterDatabase = std::move(database); }

void SetHostUiContext(bool enabled, std::u16string_view operationId) {
  FormSessionState& s = FormSession();
  s.HostUiEnabled = enabled;
  s.HostUiOperationId.assign(operationId);
  if (!enabled) return;
  if (!s.RunControlState) s.RunControlState = platform::NewDictionary();
  if (!s.ChangedControls) s.ChangedControls = platform::NewDictionary();
  s.FocusControlName.clear();
  s.RunDebugLog.clear();
  s.RunUiActions = rt::Collection::Make();
}

void BeginRunCapture() {
  FormSessionState& s = FormSession();
  s.RunControlState = platform::NewDictionary();
  s.ChangedControls = platform::NewDictionary();
  s.FocusControlName.clear();
  s.RunDebugLog.clear();
  s.RunUiActions = rt::Collection::Make();
}

void SetSessionControlValue(std::u16string_view controlName, std::u16string_view propertyName,
                            const rt::Variant& value, bool markChanged) {
  FormSessionState& s = FormSession();
  if (!s.RunControlState) s.RunControlState = platform::NewDictionary();
  if (!s.ChangedControls) s.ChangedControls = platform::NewDictionary();
  const std::u16string key = SessionKey(controlName);
  if (key.empty()) return;
  std::shared_ptr<rt::Dictionary> props;
  if (const rt::Variant* held = s.RunControlState->Find(key); held && held->isObject()) {
    props = std::dynamic_pointer_cast<rt::Dictionary>(held->object());
  }
  if (!props) {
    props = platform::NewDictionary();
    props->SetItem(rt::Variant(u"__name"), rt::Variant(rt::Trim(controlName)));
    s.RunControlState->SetItem(rt::Variant(key), rt::Variant(props));
  }
  props->SetItem(rt::Variant(SessionKey(propertyName)), value);
  if (markChanged && !s.ChangedControls->Exists(rt::Variant(key))) {
    s.ChangedControls->SetItem(rt::Variant(key), rt::Variant(true));
  }
}

std::u16string EscapeUiJson(std::u16string_view text) { return rt::JsonEscape(text); }

std::u16string UiActionsJson() {
  const FormSessionState& s = FormSession();
  if (!s.RunUiActions || s.RunUiActions->Count() == 0) return u"[]";
  std::u16string out = u"[";
  for (int32_t i = 1; i <= s.RunUiActions->Count(); ++i) {
    if (i > 1) out += u',';
    out += rt::ToText(s.RunUiActions->ItemAt(i));
  }
  return out + u"]";
}

void GetOrCreateSession(std::u16string_view sessionId) {
  FormSessionState& s = FormSession();
  InterpreterScopes& scopes = Scopes();
  if (!s.FormSessions) s.FormSessions = platform::NewDictionary();
  const std::u16string key = SessionKey(sessionId);
  s.CurrentSessionKey = key;
  if (key.empty()) {
    if (!scopes.GlobalVariables) scopes.GlobalVariables = platform::NewDictionary();
    return;
  }
  const rt::Variant k(key);
  if (!s.FormSessions->Exists(k)) s.FormSessions->SetItem(k, rt::Variant(platform::NewDictionary()));
  scopes.GlobalVariables = std::dynamic_pointer_cast<rt::Dictionary>(s.FormSessions->Item(k).object());
}

void RemoveSession(std::u16string_view sessionId) {
  FormSessionState& s = FormSession();
  if (!s.FormSessions) return;
  const std::u16string key = SessionKey(sessionId);
  if (key.empty()) return;
  if (s.FormSessions->Exists(rt::Variant(key))) s.FormSessions->Remove(rt::Variant(key));
  if (s.CurrentSessionKey == key) {
    s.CurrentSessionKey.clear();
    Scopes().GlobalVariables = platform::NewDictionary();
  }
}

std::u16string UiValueToJson(const rt::Variant& value) {
  if (rt::IsNullOrEmpty(value)) return u"null";
  if (value.isBoolean()) return value.boolean() ? u"true" : u"false";
  if (value.isNumberKind()) {
    std::u16string text = rt::ToText(value);
    for (char16_t& c : text)
      if (c == u',') c = u'.';
    return text;
  }
  return u"\"" + EscapeUiJson(rt::ToText(value)) + u"\"";
}

std::u16string FormChangesJson() {
  const FormSessionState& s = FormSession();
  if (!s.ChangedControls || !s.RunControlState || s.ChangedControls->Count() == 0) return u"[]";
  std::u16string out = u"[";
  bool first = true;
  for (const std::u16string& key : s.ChangedControls->KeyTexts()) {
    const rt::Variant* entry = s.RunControlState->Find(key);
    if (!entry || !entry->isObject()) continue;
    const auto props = std::dynamic_pointer_cast<rt::Dictionary>(entry->object());
    if (!props) continue;
    const rt::Variant* written = props->Find(u"__name");
    const std::u16string name = written ? rt::ToText(*written) : key;
    if (!first) out += u',';
    first = false;
    out += u"{\"control\":\"" + EscapeUiJson(name) + u"\",\"props\":{";
    bool firstProp = true;
    for (const std::u16string& prop : props->KeyTexts()) {
      if (prop == u"__name") continue;
      if (!firstProp) out += u',';
      firstProp = false;
      out += u"\"" + EscapeUiJson(prop) + u"\":" + UiValueToJson(*props->Find(prop));
    }
    out += u"}}";
  }
  return out + u"]";
}

const std::u16string& GetFocusControlName() { return FormSession().FocusControlName; }
const std::u16string& GetDebugLogText() { return FormSession().RunDebugLog; }

SavedRunContext SaveRunContext() {
  const FormSessionState& s = FormSession();
  SavedRunContext c;
  c.InterpreterDatabase = s.InterpreterDatabase;
  c.RunControlState = s.RunControlState;
  c.ChangedControls = s.ChangedControls;
  c.ModuleVariables = Scopes().GlobalVariables;
  c.FocusControlName = s.FocusControlName;
  c.RunDebugLog = s.RunDebugLog;
  c.HostUiOperationId = s.HostUiOperationId;
  c.CurrentSessionKey = s.CurrentSessionKey;
  c.RunUiActions = s.RunUiActions;
  c.HostUiEnabled = s.HostUiEnabled;
  return c;
}

void RestoreRunContext(SavedRunContext c) {
  FormSessionState& s = FormSession();
  s.InterpreterDatabase = std::move(c.InterpreterDatabase);
  s.RunControlState = std::move(c.RunControlState);
  s.ChangedControls = std::move(c.ChangedControls);
  Scopes().GlobalVariables = std::move(c.ModuleVariables);
  s.FocusControlName = std::move(c.FocusControlName);
  s.RunDebugLog = std::move(c.RunDebugLog);
  s.HostUiOperationId = std::move(c.HostUiOperationId);
  s.CurrentSessionKey = std::move(c.CurrentSessionKey);
  s.RunUiActions = std::move(c.RunUiActions);
  s.HostUiEnabled = c.HostUiEnabled;
}

}  // namespace vba
