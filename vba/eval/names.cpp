/*
 * Answers what a name stands for by reading the scopes or the session it is given; nothing here
 * changes them. Variables come from the top frame and then the module level, and control
 * properties from the state captured for the run. A name that is not found gives Empty, false,
 * null or a default value, so callers can try another reading.
 */
#include "vba/eval/names.h"

#include "automation/dictionary.h"
#include "automation/text.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

rt::Variant LookupVariable(const InterpreterScopes& s, std::u16string_view name) {
  const rt::Variant key(rt::LowerCase(rt::Trim(name)));
  // Exists decides, not the value: a local that holds Empty still hides a global of the same name.
  if (const CallFrame* f = s.Top; f && s.CallDepth >= 0 && f->Locals && f->Locals->Exists(key)) {
    return f->Locals->Item(key);
  }
  if (s.GlobalVariables && s.GlobalVariables->Exists(key)) return s.GlobalVariables->Item(key);
  return {};
}

bool IsDeclaredProcedure(const InterpreterSession& session, std::u16string_view name) {
  const DeclareRegistry& declares = session.declares;
  return !declares.Empty() && declares.Find(name);
}

rt::ObjectPtr GetCurrentDb(const InterpreterSession& session) { return session.formSession.InterpreterDatabase; }

rt::Variant ControlPropertyByName(const InterpreterSession& session, std::u16string_view controlName,
                                  std::u16string_view propertyName) {
  const FormSessionState& s = session.formSession;
  if (!s.RunControlState) return {};
  const std::u16string control = SessionKey(controlName);
  const std::u16string property = SessionKey(propertyName);
  const rt::Variant* entry = s.RunControlState->Find(control);
  std::shared_ptr<rt::Dictionary> props;
  // An entry that is no dictionary is treated like a control that was never stored.
  if (entry && entry->isObject()) props = std::dynamic_pointer_cast<rt::Dictionary>(entry->object());
  if (!props) {
    // SelectedIndex has its default only here. Once a control has stored properties, a missing
    // SelectedIndex gives Empty.
    if (property == u"listindex" || property == u"selectedindex") return rt::Variant(int32_t{-1});
    if (property == u"visible" || property == u"enabled") return rt::Variant(true);
    if (property == u"locked") return rt::Variant(false);
    return {};
  }
  // A stored property comes before every fallback below.
  if (const rt::Variant* v = props->Find(property)) return *v;
  if (property == u"text") {
    if (const rt::Variant* v = props->Find(u"value")) return *v;
  }
  if (property == u"listindex") {
    // With SelectedIndex stored as 2, ListIndex reads 2.
    const rt::Variant* v = props->Find(u"selectedindex");
    return v ? *v : rt::Variant(int32_t{-1});
  }
  if (property == u"visible" || property == u"enabled") return rt::Variant(true);
  if (property == u"locked") return rt::Variant(false);
  return {};
}

}  // namespace vba
