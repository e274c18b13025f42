// The tables of built-in functions, one per group; function_calls.cpp
// gathers them for the lookup by name.
#pragma once

#include <span>

#include "vba/eval/function_calls.h"

namespace vba {

// Tests, choices, conversions and arithmetic.
std::span<const Builtin> ValueBuiltins();
// Text functions and Format.
std::span<const Builtin> TextBuiltins();
// Dates, data, objects, dialogs and the environment.
std::span<const Builtin> EnvironmentBuiltins();

}  // namespace vba
