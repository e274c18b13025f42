#include "core/interpreter_run.h"

#include <utility>

#include "app/core_state.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/error.h"
#include "core/app_store.h"
#include "core/method_call.h"
#include "core/method_guards.h"
#include "vba/exec/procedure_runner.h"

namespace core {

namespace {

// The write guard of interpreted code: the refusals of the core's own write
// methods, raised (3024, 3027, 3033, 3218).
void RaiseUnlessWritable() {
  if (const std::optional<GuardRefusal> r = WritableRefusal())
    rt::Raise(r->nativeCode, u"QuorindaleCore", std::u16string(r->message));
}

std::u16string ReadString(std::u16string_view json, std::u16string_view key) { return app::JsonGetString(json, key); }
std::u16string ReadScalar(std::u16string_view json, std::u16string_view key) { return app::JsonGetScalar(json, key); }

}  // namespace

bool ChooseModuleText(const MethodCall& call, const std::u16string& moduleName, const std::u16string& code,
                      std::u16string& text, ModuleTextSource& source) {
  text.clear();
  source = ModuleTextSource::None;
  if (app::CoreState().ProtectedRuntime.active) {
    source = ModuleTextSource::ProtectedStore;
    text = CollectStandardModuleCode(moduleName);
  } else if (!code.empty()) {
    // Code that the request brings runs only for an administrator.
    if (!RequireAdmin(call.RequestId(), call.OperationId(), call.StartTick())) return false;
    source = ModuleTextSource::Request;
    text = code;
  } else if (!moduleName.empty()) {
    source = ModuleTextSource::AppStore;
    bool found = false;
    text = LoadAppObject(u"Module", moduleName, found);
  }
  return true;
}

std::u16string JsonQuoted(std::u16string_view text) { return u"\"" + app::JsonEscape(text) + u"\""; }

CoreRunScope::CoreRunScope() {
  if (vba::InterpreterRunActive()) outer_ = vba::SaveRunContext();
  previousGuard_ = vba::InstallWriteGuard(&RaiseUnlessWritable);
}

CoreRunScope::~CoreRunScope() {
  vba::SetHostUiContext(false, u"");
  vba::InstallWriteGuard(previousGuard_);
  if (outer_) vba::RestoreRunContext(std::move(*outer_));
}

CoreRunOutput RunForRequest(const MethodCall& call, const std::u16string& moduleText, const std::u16string& procName,
                            const std::u16string& sessionId) {
  CoreRunScope scope;
  vba::SetInterpreterDatabase(app::CoreState().CoreDb);
  vba::SetHostUiContext(true, call.OperationId());
  if (!sessionId.empty()) vba::GetOrCreateSession(sessionId);
  vba::BeginRunCapture();
  // Only the controls member of params is read: a text elsewhere in the
  // request that merely holds the word never stands in for it.
  const std::u16string controls = call.ParamArray(u"controls");
  if (!controls.empty()) vba::ReadControlsParam(u"{\"controls\":" + controls + u"}", {&ReadString, &ReadScalar});
  CoreRunOutput out;
  out.result = vba::RunProcedure(moduleText, nullptr, procName, {});
  out.formChanges = vba::FormChangesJson();
  out.focusControl = vba::GetFocusControlName();
  out.debugLog = vba::GetDebugLogText();
  out.uiActions = vba::UiActionsJson();
  return out;
}

std::u16string RunOutputMembers(const CoreRunOutput& out, std::u16string_view blobSource, bool withByRefArgs) {
  std::u16string json = u",\"returnValue\":" + app::ValueToJson(out.result, 0, blobSource, 0, 0);
  if (withByRefArgs) json += u",\"byRefArgs\":{}";
  json += u",\"formChanges\":" + out.formChanges;
  json += u",\"focusControl\":";
  json += out.focusControl.empty() ? u"null" : JsonQuoted(out.focusControl);
  json += u",\"debugLog\":" + JsonQuoted(out.debugLog);
  json += u",\"uiActions\":" + out.uiActions;
  return json;
}

}  // namespace core
