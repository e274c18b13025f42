// The module methods: module.run runs one Sub or Function of a module
// (the request's code, the application store's module, or in a protected
// runtime its standard modules), after at most one host dialog, and answers
// with the result and the run's side effects; module.listProcs lists the
// Sub and Function headers of a module text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

struct ProcedureEntry {
  std::u16string name;  // as written
  std::u16string kind;  // "Sub" or "Function"
};

// The Public, Private and plain Sub and Function headers of a module text,
// in source order (comment lines, Static, Friend, Property and Declare lines
// not listed).
std::vector<ProcedureEntry> ListModuleProcedures(std::u16string_view moduleText);

}  // namespace core
