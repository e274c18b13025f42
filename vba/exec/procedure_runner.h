// The procedure runner's entry and what finds procedures in a module.
//
// RunProcedure is the one way into a Sub or Function of a module from
// outside a run (given the session) or from within one (given the run's
// scopes); inside a run, calls go from the image straight to
// CallProcedure, given the scopes of the run too. RunProcedure calls the session's runner
// (InterpreterSession::procedureRunner, the statement runner unless the
// owner took it away); without one a call raises 35 "Sub or Function not
// defined".
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "vba/exec/module_code.h"

namespace vba {

struct InterpreterScopes;
struct InterpreterSession;
struct ModuleImage;
struct Procedure;

// Runs the procedure `name` of the module text for the run of the scopes
// (the session's own, or those of a run under way) with the form object Me
// denotes (null: keep the current one) and the arguments (Empty: none, else
// an array of Variants numbered from 0); returns its result, by reference
// when it is an object.
using ProcedureRunnerFn = rt::Variant (*)(InterpreterScopes& run, const std::u16string& moduleText,
                                          const rt::ObjectPtr& form, const std::u16string& name,
                                          const rt::Variant& arguments);
// For session: its code runs with its scopes, form session, limits and
// services (the entry from outside a run).
rt::Variant RunProcedure(InterpreterSession& session, const std::u16string& moduleText, const rt::ObjectPtr& form,
                         const std::u16string& name, const rt::Variant& arguments);
// Within a run: for the run of the scopes.
rt::Variant RunProcedure(InterpreterScopes& run, const std::u16string& moduleText, const rt::ObjectPtr& form,
                         const std::u16string& name, const rt::Variant& arguments);

// The statement runner: finds the procedure in the module's image (an empty
// name: the first one; "Foo(1, 2)": literal arguments from the text when none
// are given; a text without procedures runs whole), pushes its frame, binds
// the parameters and runs its statements. A named procedure that is not
// there gives Empty. A fault of the module's declarations, or of the
// procedure itself, is raised before anything runs (ModuleCompileFaults). An error the procedure does not handle pops its frame
// and leaves with "Line <n> [<line>]: " in front of its description (source
// "VbaInterpreter"). A top-level run is bounded by the run limits (time,
// cancel, the step limit when one is set) and runs on the run stack, so
// that its recursion goes as deep as that stack holds (then 28).
rt::Variant RunProcedureText(InterpreterScopes& run, const std::u16string& moduleText, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments);
// The same for session, from outside a run (RunProcedure without the
// session's runner).
rt::Variant RunProcedureText(InterpreterSession& session, const std::u16string& moduleText, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments);

// The same for a module held with its image: after the handle's first entry
// an entry costs the same whatever the module's size.
rt::Variant RunProcedureCode(InterpreterScopes& run, const ModuleCode& code, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments);
rt::Variant RunProcedureCode(InterpreterSession& session, const ModuleCode& code, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments);

// A call of a procedure of the image from code running in the scopes (the
// caller keeps the image alive): args[i] holds argument i (present[i] false: left out),
// taken by the call, and after it the last value of a ByRef parameter that
// the procedure may change (Parameter::written; the others are left as
// taken).
rt::Variant CallProcedure(InterpreterScopes& run, const ModuleImage& image, const Procedure& procedure,
                          std::span<rt::Variant> args, std::span<const bool> present);

// A statement of a module that the interpreter cannot read. A fault of the
// declarations (procedure empty) stops every procedure of the module; a
// procedure's own fault stops that procedure alone. Running a faulty
// procedure raises number with description ("Line <n> [<line>]: <message>",
// source "VbaInterpreter"), as RunProcedureText does.
struct ModuleFault {
  int32_t line = 0;          // physical line of the module text, from 1
  std::u16string lineText;   // that line, trimmed
  std::u16string procedure;  // the procedure it belongs to; empty for the declarations
  int32_t number = 0;
  std::u16string message;    // what is wrong
  std::u16string description;
};

// Every fault of the module text, by line: what a Run Sub or a check of the
// code shows before (or instead of) running it.
std::vector<ModuleFault> ModuleCompileFaults(std::u16string_view moduleText);

// True when RunProcedureText finds the procedure that the name asks for
// ("Foo" or "Foo(1, 2)"); an empty name always runs something.
bool ModuleHasProcedure(std::u16string_view moduleText, std::u16string_view name);
bool ModuleHasProcedure(const ModuleCode& code, std::u16string_view name);

// True while a run of session is under way (a procedure frame above frame
// 0): a request that arrives while interpreted code waits for the host is a
// re-entry.
bool InterpreterRunActive(const InterpreterSession& session);

// True when the module declares a Sub or Function of that name (case
// ignored).
bool FindProcedureHeader(std::u16string_view moduleText, std::u16string_view name);

}  // namespace vba
