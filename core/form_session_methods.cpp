/*
 * Answers three requests that open, close and run events in form sessions, which are kept in the
 * core's interpreter session and found by id. Opening registers the id, making one up when the
 * page sends none, and closing drops it. An event first has its procedure name accepted, then its
 * module text chosen, and then runs with the session id. Each request that gets past its checks is
 * answered here with JSON or an error.
 */
#include "core/form_session_methods.h"

#include <cstdint>
#include <exception>
#include <memory>

#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/dictionary.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/interpreter_run.h"
#include "core/method_call.h"
#include "core/method_handlers.h"
#include "vba/exec/form_session.h"

namespace core {

void HandleFormOpenSession(const MethodCall& call) {
  std::u16string id = rt::Trim(call.Param(u"sessionId"));
  vba::InterpreterSession& session = InterpreterOf(call.Core());
  if (id.empty()) id = NewFormSessionId(session);
  vba::GetOrCreateSession(session, id);
  call.Result(u"{\"sessionId\":" + app::JsonQuoted(id) + u",\"status\":\"open\"}");
}

void HandleFormCloseSession(const MethodCall& call) {
  const std::u16string id = rt::Trim(call.Param(u"sessionId"));
  if (!id.empty()) vba::RemoveSession(InterpreterOf(call.Core()), id);
  call.Result(u"{\"sessionId\":" + app::JsonQuoted(id) + u",\"status\":\"closed\"}");
}

void HandleFormTriggerEvent(const MethodCall& call) {
  const std::u16string sessionId = rt::Trim(call.Param(u"sessionId"));
  const std::u16string moduleName = SanitizeObjectName(call.Param(u"moduleName"));
  const std::u16string eventProc = rt::Trim(call.Param(u"eventProc"));
  const std::u16string code = call.Param(u"code");
  const std::optional<ProcedureCall> procedure = AcceptProcedureCall(call, u"eventProc", eventProc);
  if (!procedure) return;
  vba::ModuleCode module;
  ModuleTextSource source = ModuleTextSource::None;
  if (!ChooseModuleCode(call, moduleName, code, module, source)) return;
  // An absent module is an error, while a module that merely lacks the procedure runs nothing and
  // succeeds.
  if (module.Text().empty()) {
    call.Error(u"APP_OBJECT_NOT_FOUND", 3265, u"APP", u"No VBA code found for form event '" + eventProc + u"'.");
    return;
  }

  // Nothing thrown by the run leaves the handler. Err.Raise 5000 in the event code, for example,
  // comes back as FORM_EVENT_FAILED with number 5000.
  try {
    const CoreRunOutput out = RunForRequest(call, module, *procedure, sessionId, u"__evt");
    call.Result(u"{\"sessionId\":" + app::JsonQuoted(sessionId) + u",\"eventProc\":" + app::JsonQuoted(eventProc) +
                RunOutputMembers(out, false) + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"FORM_EVENT_FAILED", e.number, u"RUNTIME", e.description, u"", eventProc);
  }
}

// The id is not registered here, so the caller must do that. The counter is a reference and keeps
// its advance: after form_1, with form_2 taken by the page, the loop passes 2 and returns form_3.
std::u16string NewFormSessionId(vba::InterpreterSession& session) {
  uint64_t& counter = session.formSession.LastFormSessionNumber;
  const std::shared_ptr<rt::Dictionary>& sessions = session.formSession.FormSessions;
  for (;;) {
    const std::u16string id = u"form_" + rt::IntToText(static_cast<int64_t>(++counter));
    // A page may have chosen this id itself already.
    if (!sessions || !sessions->Find(vba::SessionKey(id))) return id;
  }
}

}  // namespace core
