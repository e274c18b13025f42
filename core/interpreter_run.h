// One run of interpreted code for a core request (module.run,
// form.triggerEvent): the open database handed to the interpreter, the host
// UI context on for the run and off again after it, also when it fails, the
// request's form session and control values, and the side effects the run
// left in the form-session state.
//
// A request served while another run waits for the host (a MsgBox that the
// page has not answered yet) gets a capture of its own: the waiting run's
// context is saved before and put back after, so its answer stays whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "engine/objects/table_read_watch.h"
#include "vba/eval/host_ui.h"
#include "vba/eval/outside_access.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"
#include "vba/exec/module_code.h"
#include "vba/exec/run_limits.h"
#include "vba/exec/write_guard.h"

namespace app {
struct CoreState;
}  // namespace app

namespace core {

class MethodCall;

// Saves the context of a run that waits for the host, and lends the
// interpreter the core's writable guard for its writes, the core's pipe
// for its host requests and the core's dialog service (which refuses every
// box: the core shows none); on leaving, turns the host UI context off, puts
// the guard and the sender back and restores the waiting run's context.
// While it lasts, the code reads none of the program's own tables (the read
// watch of the data methods, for every role: 3033), and code run
// for a Viewer reaches no file, folder, environment or process. The run is
// bounded by the core's time limit (QUORINDALE_RUN_TIME_LIMIT_MS or
// runTimeLimitMs in the settings file, default 30 s, 0 for none) and, when
// one is set, its step limit (QUORINDALE_RUN_STEP_LIMIT or runStepLimit,
// default 0: none); it stops with error 18 when the request's stop signal
// comes up (an op.cancel of its operation, the core's end); a transaction
// the stopped code left open is rolled back.
// The interpreter session of the core's runs; raises 91 when the core was
// made without one.
vba::InterpreterSession& InterpreterOf(app::CoreState& core);

class CoreRunScope {
 public:
  // core: the core the run is for; it outlives the scope.
  explicit CoreRunScope(app::CoreState& core);
  ~CoreRunScope();
  CoreRunScope(const CoreRunScope&) = delete;
  CoreRunScope& operator=(const CoreRunScope&) = delete;

  // The session the run goes on in.
  vba::InterpreterSession& Session() const { return session_; }

 private:
  vba::InterpreterSession& session_;
  std::optional<vba::SavedRunContext> outer_;
  vba::WriteGuardFn previousGuard_;
  vba::OutsideAccessScope outside_;
  objects::TableReadWatch internalTables_;
  vba::RunPollFn previousPoll_;
  const sys::StopSignal* previousStop_ = nullptr;
  vba::HostRequestSender previousSender_;
  platform::DialogService* previousDialogs_ = nullptr;
};

// Where the text of a run comes from.
enum class ModuleTextSource { None, ProtectedStore, AppStore, Request };

// The module a module or form run executes: in a protected runtime its
// standard modules (CollectStandardModuleCode), the request's code ignored;
// else the request's code, which only an administrator may bring (false
// after RequireAdmin has answered); else the stored module moduleName
// (StoredModuleCode: held with its image between requests).
bool ChooseModuleCode(const MethodCall& call, const std::u16string& moduleName, const std::u16string& code,
                      vba::ModuleCode& module, ModuleTextSource& source);

// What a run answers with: the procedure's result and the captured
// formChanges array, focus control, Debug.Print log and uiActions array.
struct CoreRunOutput {
  std::u16string resultJson = u"null";  // the result as returnValue writes it (ResultJson)
  std::u16string formChanges = u"[]";
  std::u16string focusControl;
  std::u16string debugLog;
  std::u16string uiActions = u"[]";
};

// A procedure a request names: its name and its arguments (Empty: none,
// else an array numbered from 0).
struct ProcedureCall {
  std::u16string name;
  rt::Variant arguments;
};

// Reads a request's procedure text: a name (letters, digits and "_", not
// starting with a digit), optionally followed by arguments in parentheses
// that are literals only (numbers, texts in double quotes with "" for a
// quote, True, False, Null). Anything else, an expression above all, gives
// nullopt: the text is never evaluated.
std::optional<ProcedureCall> ReadProcedureCall(std::u16string_view text);

// Answers INVALID_ARGUMENT (3075) naming the parameter when the text is
// empty ("Missing <param> parameter.") or no procedure call
// ReadProcedureCall reads.
std::optional<ProcedureCall> AcceptProcedureCall(const MethodCall& call, std::u16string_view param,
                                                 std::u16string_view text);

// Runs the procedure of the module for the request, in the form session
// sessionId (none when empty), with the request's controls parameter.
// Errors of the run reach the caller after the host UI context is off.
CoreRunOutput RunForRequest(const MethodCall& call, const vba::ModuleCode& module, const ProcedureCall& procedure,
                            const std::u16string& sessionId, std::u16string_view blobSource);

// A procedure's result as JSON: an array as a JSON array of its elements
// (nested by dimension: a two-dimensional m(i, j) as rows of i), an object
// as its type name, other values by ValueToJson with blobSource.
std::u16string ResultJson(const rt::Variant& value, std::u16string_view blobSource);

// The run's answer members from returnValue on, as the module and form
// methods write them: returnValue (resultJson),
// [byRefArgs,] formChanges, focusControl (null when empty), debugLog,
// uiActions; each preceded by ",".
std::u16string RunOutputMembers(const CoreRunOutput& out, bool withByRefArgs);

}  // namespace core
