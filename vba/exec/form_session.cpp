#include "vba/exec/form_session.h"

#include "automation/dispatch.h"
#include "automation/text.h"
#include "platform/win_pal.h"

namespace vba {

FormSessionState& FormSession() {
  static FormSessionState* s = [] {
    auto* made = new FormSessionState;
    rt::RegisterSingleton([made] {
      made->InterpreterDatabase.reset();
      made->RunControlState.reset();
      made->ChangedControls.reset();
      made->RunUiActions.reset();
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

}  // namespace vba
