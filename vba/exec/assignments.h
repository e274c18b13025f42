// Assignment statements: where a target text stores its value, which lines
// are assignments at all, and whether a source is assigned as an object
// reference or as a value.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/variant.h"

namespace vba {

// Stores the value at the target, the first rule that applies deciding: the
// running function's own name (its result); Me!/Me. (the form-session state
// under the host UI context, else the current form's properties and
// controls); Forms!F!C (made on first use); TempVars!Name; a control of the
// current form; rs!Field of a recordset variable; arr(i[, j]) and
// obj(key); else a variable. Errors of conversions and late-bound members
// pass to the caller.
void AssignObjectTarget(std::u16string_view target, const rt::Variant& value);

// Stores a variable: localOnly makes it a local of the current frame;
// otherwise a name that is not local but declared at module level goes to
// the module-level store, and any other name becomes (or stays) local. A
// local named like the running procedure also sets its result.
void SetVariable(std::u16string_view name, const rt::Variant& value, bool localOnly);

// 1-based position of the "=" that makes the line an assignment (the first
// one outside quotes and parentheses, whose target holds no blank outside
// parentheses after Let/Set); 0 when the line is none. MsgBox, Debug.Print
// and Call lines are never assignments.
int32_t FindAssignmentPosition(std::u16string_view line);

// True when the source text denotes an object reference: Nothing, New ...,
// CurrentDb, CreateObject(...), ....OpenRecordset(...), or a plain variable
// (or a variable called with arguments) that holds an object.
bool IsObjectExpression(std::u16string_view expression);

// The value of the source: evaluated once; an object source keeps its
// result by reference. Errors of the evaluation pass to the caller.
void EvalObjectExpression(std::u16string_view expression, rt::Variant& destination);

}  // namespace vba
