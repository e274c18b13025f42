// The procedure runner's entry and the text helpers that find procedures in
// a module's source.
//
// RunProcedure is the one way into a Sub or Function of a module: the
// expression evaluator calls it for user Functions, and the statement
// runner for Call statements. The runner itself fills the entry through
// InstallProcedureRunner; until something does, a call raises 35 "Sub or
// Function not defined".
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

// Runs the procedure `name` of the module text with the form object Me
// denotes (null: keep the current one) and the arguments (Empty: none, else
// an array of Variants numbered from 0); returns its result, by reference
// when it is an object.
using ProcedureRunnerFn = rt::Variant (*)(const std::u16string& moduleText, const rt::ObjectPtr& form,
                                          const std::u16string& name, const rt::Variant& arguments);
// Installs the runner (null removes it); returns the one installed before.
ProcedureRunnerFn InstallProcedureRunner(ProcedureRunnerFn runner);

rt::Variant RunProcedure(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                         const rt::Variant& arguments);

// The statement runner: finds the procedure (an empty name: the first one;
// "Foo(1, 2)": arguments from the text when none are given; a text without
// procedures runs whole), pushes its frame, binds the parameters and walks
// its lines. A named procedure that is not there gives Empty. More than
// 500000 line visits in one run raise 1001; an error the procedure does not
// handle pops its frame and leaves with "Line <n> [<line>]: " in front of
// its description (source "VbaInterpreter").
rt::Variant RunProcedureText(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                             const rt::Variant& arguments);

// True when RunProcedureText finds the procedure that the name asks for
// ("Foo" or "Foo(1, 2)"); an empty name always runs something.
bool ModuleHasProcedure(std::u16string_view moduleText, std::u16string_view name);

// Installs RunProcedureText as the runner; every program that runs
// interpreted code calls it once at start-up.
void InstallStatementRunner();

// True while a run is under way (a procedure frame above frame 0): a request
// that arrives while interpreted code waits for the host is a re-entry.
bool InterpreterRunActive();

// CR LF and lone CR become LF; each line is right-trimmed; a line ending in
// " _" (outside a comment line) is joined with the next one, trimmed, after
// one blank; empty lines before the first non-empty one are dropped.
std::u16string NormaliseSourceLines(std::u16string_view text);

// True when a line of the module, trimmed and lower-cased, begins with
// "function ", "sub ", "public function ", "public sub ", "private function "
// or "private sub " and the last blank-separated word before its first "("
// (of at least two words) is the name, trimmed and lower-cased.
bool FindProcedureHeader(std::u16string_view moduleText, std::u16string_view name);

}  // namespace vba
