// Dim, ReDim, Static and Const inside procedures, and the array values they
// build. Declared types are not interpreted: every variable starts Empty and
// arrays are arrays of Variants with one or two dimensions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

// One item of a declaration list: "name[(bounds)] [As type] [= value]".
struct DeclaredItem {
  std::u16string name;        // as written; empty: no name
  std::u16string boundsText;  // between the brackets; empty without bounds
  std::u16string valueText;   // after the top-level "="; empty without one
};
DeclaredItem ReadDeclaredItem(std::u16string_view item);

// Declares the listed names as locals of the current frame: Empty, an array
// for an item with bounds, or (constant) the value after "=". Errors of a
// value or a bound end the statement; earlier items keep their new values.
void ExecuteDim(std::u16string_view list, bool constant);

// ReDim [Preserve] of one or more array variables; items without brackets,
// or with "(" first, are skipped.
void ExecuteReDim(std::u16string_view text);

// The array of a bounds list: Empty without bounds; an array without
// elements (0 to -1) when the first dimension's upper bound is below its
// lower; Empty when the second's is; specifications after the second are
// ignored. keep copies the overlap of a previous array (objects by
// reference); nothing of that copy ever raises.
rt::Variant BuildArrayValue(std::u16string_view boundsList, const rt::Variant& previous, bool keep);

// "l To u" or "u" (lower bound 0); each bound evaluated, Null and Empty read
// as 0, read as Val reads text and rounded half to even (6 outside Long).
void ParseArrayBounds(std::u16string_view specification, int32_t& lower, int32_t& upper);

}  // namespace vba
