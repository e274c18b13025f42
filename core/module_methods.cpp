/*
 * Turns a module's text into an answer in two ways: by running one procedure of it, or by scanning
 * it for procedure headers without running anything. A run accepts the procedure call, chooses the
 * text, lets the host show a dialog and then hands over to the interpreter; a refusal ends the
 * request before the next step. The scan needs only a text, and a line it does not recognise is
 * passed over. The handlers keep no state between requests and reach the core through the
 * MethodCall.
 */
#include "core/module_methods.h"

#include <exception>

#include "app/errors.h"
#include "app/host_requests.h"
#include "app/json_writer.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/interpreter_run.h"
#include "core/method_call.h"
#include "core/method_handlers.h"
#include "vba/exec/procedure_runner.h"

namespace core {

namespace {

// The one dialog a request may ask for before its run, the first of
// uiPrompt, uiInputPrompt and uiOpenForm that is set; the host's whole
// answer frame, "" when none was asked for or none came.
std::u16string AskHostFirst(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string prompt = call.Param(u"uiPrompt");
  if (!prompt.empty())
    return app::SendHostRequest(core, u"ui.msgBox",
                                u"{\"prompt\":" + app::JsonQuoted(prompt) + u",\"title\":\"Quorindale\",\"buttons\":4}",
                                call.OperationId());
  const std::u16string input = call.Param(u"uiInputPrompt");
  if (!input.empty())
    return app::SendHostRequest(core, 
        u"ui.inputBox", u"{\"prompt\":" + app::JsonQuoted(input) + u",\"title\":\"Quorindale\"}", call.OperationId());
  const std::u16string form = call.Param(u"uiOpenForm");
  if (!form.empty())
    return app::SendHostRequest(core, u"ui.openForm", u"{\"formName\":" + app::JsonQuoted(form) + u"}",
                                call.OperationId());
  return {};
}

}  // namespace

void HandleModuleRun(const MethodCall& call) {
  // The cleaned name is used from here on, in the lookup, the errors and the answer: "No/Such" is
  // reported as 'No_Such'.
  const std::u16string moduleName = SanitizeObjectName(call.Param(u"moduleName"));
  const std::u16string procName = rt::Trim(call.Param(u"procName"));
  const std::u16string code = call.Param(u"code");
  // procName may carry arguments, as in "Add(2, 3)". On a refusal the helper has already answered,
  // so the handler only returns.
  const std::optional<ProcedureCall> procedure = AcceptProcedureCall(call, u"procName", procName);
  if (!procedure) return;
  vba::ModuleCode module;
  ModuleTextSource source = ModuleTextSource::None;
  if (!ChooseModuleCode(call, moduleName, code, module, source)) return;
  // An empty text is an error only when a stored module was asked for. Otherwise the request goes
  // on, so that it can ask for a dialog alone.
  const bool empty = module.Text().empty();
  if (empty && source == ModuleTextSource::ProtectedStore) {
    call.Error(u"APP_OBJECT_NOT_FOUND", 3265, u"APP", u"Module '" + moduleName + u"' not found in protected store.");
    return;
  }
  if (empty && source == ModuleTextSource::AppStore) {
    call.Error(u"APP_OBJECT_NOT_FOUND", 3265, u"APP", u"Module '" + moduleName + u"' not found in database app store.");
    return;
  }

  try {
    // The dialog comes before the procedure is looked up, so an unknown procName is reported only
    // once the host has replied. Inside the try, a failure here is answered as MODULE_RUN_FAILED
    // too.
    const std::u16string reply = AskHostFirst(call);
    CoreRunOutput out;
    if (!empty) {
      // A name that finds no procedure is an error, not a silent null. A
      // procedure that holds a fault is found: its run names the fault.
      if (!vba::ModuleHasProcedure(module, procedure->name))
        rt::Raise(35, call.Source(), u"Sub or Function not defined: " + procName);
      out = RunForRequest(call, module, *procedure, rt::Trim(call.Param(u"formSessionId")), u"__mod");
    } else {
      // resultJson is JSON text and goes into the answer as it is, hence the inner quotes.
      out.resultJson = u"\"OK\"";
    }
    // The reply is a whole frame and is quoted as one JSON string, so the client has to parse it a
    // second time.
    call.Result(u"{\"moduleName\":" + app::JsonQuoted(moduleName) + u",\"procName\":" + app::JsonQuoted(procName) +
                RunOutputMembers(out, true) + u",\"uiReply\":" +
                (reply.empty() ? u"null" : app::JsonQuoted(reply)) + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"MODULE_RUN_FAILED", e.number, u"RUNTIME", e.description);
  }
}

void HandleModuleListProcs(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string moduleName = SanitizeObjectName(call.Param(u"moduleName"));
  std::u16string code = call.Param(u"code");
  // The request's own code wins over a stored module of that name.
  if (code.empty() && !moduleName.empty()) {
    bool found = false;
    code = LoadAppObject(core, u"Module", moduleName, found);
  }
  std::u16string procs;
  for (const ProcedureEntry& p : ListModuleProcedures(code)) {
    if (!procs.empty()) procs += u',';
    procs += u"{\"name\":" + app::JsonQuoted(p.name) + u",\"kind\":\"" + p.kind + u"\"}";
  }
  call.Result(u"{\"moduleName\":" + app::JsonQuoted(moduleName) + u",\"procs\":[" + procs + u"]}");
}

std::vector<ProcedureEntry> ListModuleProcedures(std::u16string_view moduleText) {
  // The blank that ends a prefix keeps "Submit" from matching SUB; it is also why "Public  Sub"
  // with two blanks matches none.
  static constexpr struct {
    std::u16string_view prefix, kind;
  } kHeaders[] = {{u"PUBLIC SUB ", u"Sub"},           {u"PRIVATE SUB ", u"Sub"},
                  {u"SUB ", u"Sub"},                  {u"PUBLIC FUNCTION ", u"Function"},
                  {u"PRIVATE FUNCTION ", u"Function"}, {u"FUNCTION ", u"Function"}};
  std::vector<ProcedureEntry> out;
  size_t start = 0;
  // The <= gives an empty text one pass, which finds an empty line and ends the loop.
  while (start <= moduleText.size()) {
    // A line ends at CR LF, a lone CR or a lone LF.
    size_t end = moduleText.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = moduleText.size();
    const std::u16string t = rt::Trim(moduleText.substr(start, end - start));
    start = end + (end + 1 < moduleText.size() && moduleText[end] == u'\r' && moduleText[end + 1] == u'\n' ? 2 : 1);
    if (t.empty() || t.front() == u'\'') continue;
    const std::u16string upper = rt::UpperCase(t);
    for (const auto& h : kHeaders) {
      if (!upper.starts_with(h.prefix)) continue;
      const std::u16string rest = rt::Trim(std::u16string_view(t).substr(h.prefix.size()));
      const size_t paren = rest.find(u'(');
      const size_t blank = rest.find(u' ');
      // The name ends at the first blank or parenthesis: "Bar(x As Long)" gives "Bar" and "Foo ()"
      // gives "Foo". With neither, as in "baz", cut is npos and the whole rest is the name.
      const size_t cut = paren != std::u16string::npos && (blank == std::u16string::npos || paren < blank) ? paren : blank;
      const std::u16string name = rt::Trim(std::u16string_view(rest).substr(0, cut));
      if (!name.empty()) out.push_back({name, std::u16string(h.kind)});
      break;
    }
  }
  return out;
}

}  // namespace core
