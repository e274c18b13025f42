/*
 * Runs one procedure of interpreted code for a request and turns its outcome into JSON.
 * ReadProcedureCall reduces the request's text to a name and literal values, ChooseModuleCode
 * picks the module, RunForRequest executes it and RunOutputMembers joins the result with the
 * captured side effects. All runs of a core share one interpreter session, so CoreRunScope swaps
 * its own guard, limits, sender and dialogs into that session and its destructor puts the previous
 * ones back. Anything that reads or changes the session for a run must therefore happen while the
 * scope is alive.
 */
#include "core/interpreter_run.h"

#include <utility>
#include <vector>

#include "app/core_control.h"
#include "app/core_state.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/internal_tables.h"
#include "core/interpreter_host.h"
#include "core/security_settings.h"
#include "core/method_call.h"
#include "core/method_guards.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "platform/dialog_service.h"
#include "vba/exec/procedure_runner.h"

namespace core {

namespace {

// The write guard of interpreted code: the refusals of the core's own write
// methods, raised (3024, 3027, 3033, 3218).
void RaiseUnlessWritable(const app::CoreState& core) {
  // Installed as the session's write guard, this judges the core's state at each call, not once at
  // the start of the run. Returning normally lets the write go on.
  if (const std::optional<GuardRefusal> r = WritableRefusal(core))
    rt::Raise(r->nativeCode, u"QuorindaleCore", std::u16string(r->message));
}

// The core's dialog service: the core has no window, so every box its code
// asks for outside a request of the web interface (whose boxes the host
// answers) is refused at once with a text saying so, never left waiting.
class CoreDialogRefusal final : public platform::DialogService {
 public:
  int32_t ShowMessageBox(std::u16string_view, int32_t, std::u16string_view) override { Refuse(u"a message box"); }
  std::optional<std::u16string> ShowInputBox(std::u16string_view, std::u16string_view,
                                             std::u16string_view) override {
    Refuse(u"an input box");
  }
  std::u16string PickFile(const platform::FileDialogRequest&) override { Refuse(u"a file picker"); }

 private:
  // Being noreturn lets the overrides above end without a return value, so this must raise on
  // every path.
  [[noreturn]] static void Refuse(std::u16string_view what) {
    rt::Raise(5, u"QuorindaleCore",
              u"The core has no window to show " + std::u16string(what) +
                  u": run the code from the web interface, which answers its boxes, or from the classic window.");
  }
};

// RunForRequest passes the addresses of these two to vba::ReadControlsParam, so their signatures
// have to stay what it expects.
std::u16string ReadString(std::u16string_view json, std::u16string_view key) { return app::JsonGetString(json, key); }
std::u16string ReadScalar(std::u16string_view json, std::u16string_view key) { return app::JsonGetScalar(json, key); }

}  // namespace

bool ChooseModuleCode(const MethodCall& call, const std::u16string& moduleName, const std::u16string& code,
                      vba::ModuleCode& module, ModuleTextSource& source) {
  app::CoreState& core = call.Core();
  // Both outputs are reset first. A refusal leaves an empty module and None, and so does a request
  // with neither code nor a module name, which still returns true: the caller has to look at
  // source.
  module = vba::ModuleCode();
  source = ModuleTextSource::None;
  // This case has to be tested first. Request code is then ignored in a protected runtime without
  // the administrator check being asked.
  if (core.ProtectedRuntime.active) {
    source = ModuleTextSource::ProtectedStore;
    module = vba::ModuleCode(CollectStandardModuleCode(core, moduleName));
  } else if (!code.empty()) {
    // Code that the request brings runs only for an administrator.
    if (!RequireAdmin(call)) return false;
    source = ModuleTextSource::Request;
    module = vba::ModuleCode(code);
  } else if (!moduleName.empty()) {
    source = ModuleTextSource::AppStore;
    module = StoredModuleCode(core, moduleName);
  }
  return true;
}

namespace {

// Code run for a Viewer is read-only and stays inside the database.
bool CallerMayReachOutside(const app::CoreState& core) {
  // With security off the role does not matter. With it on, only the viewer role is held back;
  // every other role text gives true.
  const app::SecurityState& s = core.Security;
  return !s.SecurityEnabled || !rt::TextEquals(rt::Trim(s.SignedInRole), u"viewer");
}

// Callback of the scope's read watch: it returns for an ordinary table, and the raised error stops
// the read of an internal one.
void RefuseInternalTable(const objects::TableDef& table) {
  if (IsInternalTableName(table.Name)) rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
}

// The static is set on the first call and kept for the life of the process, so a later change of
// the setting has no effect on a running core. The upper bound of 86400000 ms is one day.
int64_t RunTimeLimitSetting() {
  static const int64_t ms = CoreSettingNumber("QUORINDALE_RUN_TIME_LIMIT_MS", u"runTimeLimitMs",
                                              vba::kDefaultRunTimeLimitMs, 0, int64_t{86400000});
  return ms;
}

// Read once like the time limit. The upper bound is 2 to the power 50, about 1.1e15 steps.
int64_t RunStepLimitSetting() {
  static const int64_t steps = CoreSettingNumber("QUORINDALE_RUN_STEP_LIMIT", u"runStepLimit",
                                                 vba::kDefaultRunStepLimit, 0, int64_t{1} << 50);
  return steps;
}

}  // namespace

// CoreRunScope calls this in its first initializer, so a core without an interpreter raises before
// any session member has been swapped.
vba::InterpreterSession& InterpreterOf(app::CoreState& core) {
  if (!core.Interpreter)
    rt::Raise(91, u"QuorindaleCore", u"This core has no interpreter session: it cannot run interpreted code.");
  return *core.Interpreter;
}

CoreRunScope::CoreRunScope(app::CoreState& core)
    : session_(InterpreterOf(core)),
      outside_(session_, CallerMayReachOutside(core)),
      internalTables_(&RefuseInternalTable, &RefuseInternalTableStatement) {
  // outer_ stays empty when no run is waiting, and the destructor then restores nothing. The
  // saving comes before the swaps below, which would otherwise already have changed the waiting
  // run's session.
  if (vba::InterpreterRunActive(session_)) outer_ = vba::SaveRunContext(session_);
  // Each exchange installs the new value and keeps the old one, so nested scopes behave like a
  // stack: the inner scope hands back what the outer one installed.
  previousGuard_ = std::exchange(session_.writeGuard, [&core] { RaiseUnlessWritable(core); });
  session_.limits.timeLimitMs = RunTimeLimitSetting();
  session_.limits.stepLimit = RunStepLimitSetting();
  // While code runs, the stop signal of the request (its op.cancel, the
  // core's end) turns into a cancel of the run.
  vba::RunLimits& limits = session_.limits;
  // The lambda holds references to core and to the session's limits. The destructor takes it out
  // again, so it is not called after the scope has ended.
  previousPoll_ = std::exchange(limits.poll, [&core, &limits] {
    if (core.Control.Signal()->Raised()) limits.RequestCancel();
  });
  // This is a plain pointer that does not keep the signal alive, which is why the destructor
  // replaces it.
  previousStop_ = std::exchange(limits.stopSignal, core.Control.Signal().get());
  previousSender_ = std::exchange(session_.hostSender, HostRequestSenderFor(core, limits));
  static CoreDialogRefusal refusal;  // holds no state
  previousDialogs_ = std::exchange(session_.dialogs, &refusal);
}

// The UI context is switched off before the waiting run's context is restored; in the other order
// the switch-off would hit the run that was just put back. The outside access scope and the read
// watch are members, so they end only after this body.
CoreRunScope::~CoreRunScope() {
  session_.dialogs = previousDialogs_;
  session_.hostSender = std::move(previousSender_);
  session_.limits.stopSignal = previousStop_;
  session_.limits.poll = std::move(previousPoll_);
  vba::SetHostUiContext(session_, false, u"");
  session_.writeGuard = std::move(previousGuard_);
  if (outer_) vba::RestoreRunContext(session_, std::move(*outer_));
}

namespace {

// Only ASCII letters count. In "Prüfen" the scan stops after "Pr", the rest does not open with a
// parenthesis, and ReadProcedureCall gives nullopt.
bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9'); }

// One literal argument (trimmed text), or nullopt.
std::optional<rt::Variant> ReadLiteral(std::u16string_view text) {
  // An empty piece is no literal, so "(1,,2)" and "(1,)" are refused as a whole instead of passing
  // a missing argument.
  if (text.empty()) return std::nullopt;
  if (text.front() == u'"') {
    std::u16string value;
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] != u'"') {
        value += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == u'"') {
        // A doubled quote stands for one quote, and the extra step skips its second half: "a""b"
        // is read as a"b.
        value += u'"';
        ++i;
      } else {
        // The closing quote must be the last character. This refuses "a" & "b", where more text
        // follows the first closing quote.
        return i + 1 == text.size() ? std::optional<rt::Variant>(rt::Variant(std::move(value))) : std::nullopt;
      }
    }
    return std::nullopt;
  }
  if (rt::TextEquals(text, u"True")) return rt::Variant(true);
  if (rt::TextEquals(text, u"False")) return rt::Variant(false);
  if (rt::TextEquals(text, u"Null")) return rt::Variant::Null();
  // The character check comes before the number parser, so any wider forms that parser reads are
  // never accepted as an argument.
  for (char16_t c : text)
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return std::nullopt;
  const std::optional<double> number = rt::TryParseNumberText(text);
  if (!number) return std::nullopt;
  // The spelling chooses the type: 42 becomes a 32-bit integer, while 42.0 and 4e1 stay Double
  // because they hold a point or an exponent.
  if (*number == static_cast<double>(static_cast<int32_t>(*number)) && text.find_first_of(u".eE") == std::u16string_view::npos)
    return rt::Variant(static_cast<int32_t>(*number));
  return rt::Variant(*number);
}

}  // namespace

std::optional<ProcedureCall> ReadProcedureCall(std::u16string_view text) {
  const std::u16string whole = rt::Trim(text);
  // From here text is a view into whole, so whole has to live as long as text is used.
  text = whole;
  size_t end = 0;
  if (text.empty() || !IsNameStart(text[0])) return std::nullopt;
  while (end < text.size() && IsNameChar(text[end])) ++end;
  ProcedureCall out{std::u16string(text.substr(0, end)), rt::Variant()};
  std::u16string rest = rt::Trim(text.substr(end));
  if (rest.empty()) return out;
  // A lone "(" fails the test of the last character, so rest has at least two characters and
  // size() - 2 below cannot wrap.
  if (rest.front() != u'(' || rest.back() != u')') return std::nullopt;
  rest = rt::Trim(std::u16string_view(rest).substr(1, rest.size() - 2));
  // "Foo()" gives the same call as "Foo": the arguments stay Empty, not an array of no elements.
  if (rest.empty()) return out;
  std::vector<rt::Variant> values;
  size_t start = 0;
  bool quoted = false;
  // The loop runs one step past the end so that the last argument is closed without a comma. For
  // 1, "a,b" it cuts at the first comma and at the end; the comma inside the quotes is passed
  // over.
  for (size_t i = 0; i <= rest.size(); ++i) {
    // A doubled quote flips the flag twice and leaves it as it was, so "" inside a text does not
    // expose its commas.
    if (i < rest.size() && rest[i] == u'"') quoted = !quoted;
    if (i < rest.size() && (quoted || rest[i] != u',')) continue;
    std::optional<rt::Variant> value = ReadLiteral(rt::Trim(std::u16string_view(rest).substr(start, i - start)));
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
    start = i + 1;
  }
  out.arguments = rt::Variant(rt::Array::FromList(std::move(values)));
  return out;
}

std::optional<ProcedureCall> AcceptProcedureCall(const MethodCall& call, std::u16string_view param,
                                                 std::u16string_view text) {
  // A text of blanks only is not empty here. It gets the second message, because ReadProcedureCall
  // trims it to nothing.
  if (text.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"Missing " + std::u16string(param) + u" parameter.");
    return std::nullopt;
  }
  std::optional<ProcedureCall> procedure = ReadProcedureCall(text);
  if (!procedure)
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION",
               std::u16string(param) + u" must be a procedure name with literal arguments.");
  return procedure;
}

CoreRunOutput RunForRequest(const MethodCall& call, const vba::ModuleCode& module, const ProcedureCall& procedure,
                            const std::u16string& sessionId, std::u16string_view blobSource) {
  app::CoreState& core = call.Core();
  // The scope comes before every change of the session: it saves a waiting run's context first,
  // and its destructor also cleans up when a later step raises.
  CoreRunScope scope(core);
  vba::InterpreterSession& session = scope.Session();
  vba::SetInterpreterDatabase(session, core.CoreDb);
  vba::SetHostUiContext(session, true, call.OperationId());
  if (!sessionId.empty()) vba::GetOrCreateSession(session, sessionId);
  vba::BeginRunCapture(session);
  // Only the controls member of params is read: a text elsewhere in the
  // request that merely holds the word never stands in for it.
  const std::u16string controls = call.ParamArray(u"controls");
  // ParamArray gives the bare array, while the reader looks for a member, so the array is wrapped
  // in an object with controls as its only member.
  if (!controls.empty()) vba::ReadControlsParam(session, u"{\"controls\":" + controls + u"}", {&ReadString, &ReadScalar});
  CoreRunOutput out;
  const std::shared_ptr<objects::Database> db = CoreDatabase(core);
  // Remembers whether a transaction was already open. The catch below must not roll back work that
  // was begun before this run.
  const bool transactionBefore = db && db->IsOpen && storage::IsTransactionActive(db->FileState());
  try {
    // The result is written while the run is still under way: every value
    // the code can return has a written form, so nothing fails once the run
    // is over and its writes are in the file.
    out.resultJson =
        ResultJson(vba::RunProcedureCode(session, module, nullptr, procedure.name, procedure.arguments), blobSource);
  } catch (...) {
    // Stopped code changes nothing: what its own transaction wrote goes.
    if (core.Control.Signal()->Raised() && !transactionBefore && db && db->IsOpen &&
        storage::IsTransactionActive(db->FileState())) {
      RollbackQuietly(*db);
    }
    // Rethrows the same error, and leaving the function then ends the scope. The side effects
    // captured so far are not returned.
    throw;
  }
  // The captures are read before the scope ends, because its destructor may put a waiting run's
  // context back into the session.
  out.formChanges = vba::FormChangesJson(session);
  out.focusControl = vba::GetFocusControlName(session);
  out.debugLog = vba::GetDebugLogText(session);
  out.uiActions = vba::UiActionsJson(session);
  return out;
}

namespace {

// The elements of dimension d (from 0) with the earlier indexes fixed in idx:
// a JSON array of them, nested for the later dimensions.
std::u16string ArrayJson(const rt::Array& a, std::vector<int32_t>& idx, size_t d, std::u16string_view blobSource) {
  std::u16string json = u"[";
  // The array's bounds count dimensions from 1, while d and idx count from 0.
  const int32_t dim = static_cast<int32_t>(d) + 1;
  // Real bounds are used, not 0 to n - 1: m(1 To 2, 0 To 1) becomes
  // [[m(1,0),m(1,1)],[m(2,0),m(2,1)]].
  for (int32_t i = a.lbound(dim); i <= a.ubound(dim); ++i) {
    if (i > a.lbound(dim)) json += u',';
    idx[d] = i;
    // Elements go back through ResultJson, so an array held in an element is nested too.
    json += d + 1 < idx.size() ? ArrayJson(a, idx, d + 1, blobSource) : ResultJson(a.at(idx), blobSource);
  }
  return json + u"]";
}

}  // namespace

std::u16string ResultJson(const rt::Variant& value, std::u16string_view blobSource) {
  // A byte array is left out here and written as a single value by ValueToJson.
  if (value.isArray() && !value.isByteArray()) {
    const rt::Array& a = value.array();
    // An array that has not been sized has no bounds to ask for, so it is answered before dims and
    // lbound are used.
    if (!a.sized()) return u"[]";
    std::vector<int32_t> idx(static_cast<size_t>(a.dims()));
    return ArrayJson(a, idx, 0, blobSource);
  }
  if (value.isObject()) return app::JsonQuoted(rt::ClassNameOf(value));
  return app::ValueToJson(value, 0, blobSource, 0, 0);
}

std::u16string RunOutputMembers(const CoreRunOutput& out, bool withByRefArgs) {
  std::u16string json = u",\"returnValue\":" + out.resultJson;
  if (withByRefArgs) json += u",\"byRefArgs\":{}";
  // resultJson, formChanges and uiActions are already JSON and go in as they are; focusControl and
  // debugLog are plain text and must be quoted.
  json += u",\"formChanges\":" + out.formChanges;
  json += u",\"focusControl\":";
  json += out.focusControl.empty() ? u"null" : app::JsonQuoted(out.focusControl);
  json += u",\"debugLog\":" + app::JsonQuoted(out.debugLog);
  json += u",\"uiActions\":" + out.uiActions;
  return json;
}

}  // namespace core
