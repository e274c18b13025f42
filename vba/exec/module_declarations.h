// Module declarations and parameter lists: the module-level constants and
// variables a module declares before its first procedure, and the names and
// default texts of a procedure header's parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vba {

// Reads the declaration lines of a module (its normalised lines, letter
// case as written) up to the first Sub or Function header: every declared
// name goes into ModuleVariableNames; a constant's value is evaluated anew
// on every scan; a variable gets Empty (or its array) only when the
// module-level store does not hold it yet, so values of earlier runs stay.
// Declare, Type and Enum lines declare nothing. Errors of a constant's value
// or an array bound end the scan and pass to the caller.
void ScanModuleDeclarations(const std::vector<std::u16string>& lines);

// The parameter's name in lower case: Optional, ByVal and ByRef in front
// removed (any order and number), the text from "=" and from " As " cut off,
// surrounding square brackets removed.
std::u16string ParseParameter(std::u16string_view text);

// The trimmed text after the first "=" outside quotes and parentheses, or
// empty when there is none.
std::u16string ParamDefaultText(std::u16string_view text);

}  // namespace vba
