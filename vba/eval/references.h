// What the names of an expression denote when it runs (in the scopes of
// the run each call is handed), and where an
// assignment stores: declared variables by slot; other names in the frame's
// own store, a control of the current form, the module level, the
// procedures of the running module, the built-ins and declared procedures;
// Me, Forms!F!C, TempVars!Name, Err, CurrentDb; members, fields (rs!Name)
// and calls of objects by late binding, elements of arrays.
//
// A call of a name that none of these knows raises 35 "Sub or Function not
// defined"; a plain name that none knows is Empty (an implicit variable).
#pragma once

#include <vector>

#include "automation/variant.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/call_frames.h"

namespace vba {

struct ModuleImage;

// The value of a Name, Member, Bang, WithMember, WithBang or Call node.
rt::Variant ReadReference(const ExprNode& e, InterpreterScopes& run);
// ReadReference of a Call node: a call, an element or a default member.
rt::Variant EvaluateCall(const ExprNode& call, InterpreterScopes& run);

// Stores the value at the target (a variable, element, member, field,
// control, TempVar). Declared types convert the value (6 on overflow, 13 on
// a mismatch).
void AssignTo(const ExprNode& target, const rt::Variant& value, InterpreterScopes& run);
// The same with a value the caller gives up (a declared local takes it
// without a copy).
void AssignTo(const ExprNode& target, rt::Variant&& value, InterpreterScopes& run);

// The storage of a variable name: its declared slot, or the frame's or the
// top level's own store; null for anything else (a control, a constant, a
// function's result).
rt::Variant* VariableStorage(const ExprNode& name, InterpreterScopes& run);

// True when the name of an undeclared variable with a slot of the frame
// (SlotKind::Implicit) denotes that slot even while it is Empty: nothing
// else takes the name (a global, a control of the current form, a declared
// procedure). Looked up by name on the first use in the frame
// (LookAtImplicitName), then kept in the frame.
bool LookAtImplicitName(const ExprNode& name, CallFrame& f, InterpreterScopes& run);
inline bool ImplicitSlotServes(const ExprNode& name, CallFrame& f, InterpreterScopes& run) {
  const size_t slot = static_cast<size_t>(name.slot);
  if (slot < f.ImplicitNames.size() && f.ImplicitNames[slot] != 0) return f.ImplicitNames[slot] == 1;
  return LookAtImplicitName(name, f, run);
}

// The value a Let assignment stores: an object gives its default member's
// value (a Field its Value; 438 for an object without one), Nothing raises
// 91; other values stay as they are. Set stores the object itself.
rt::Variant LetValue(rt::Variant value);

// Runs a call statement: the target called with the arguments (null: left
// out); its value is dropped.
void CallStatement(const ExprNode& target, const std::vector<const ExprNode*>& args, InterpreterScopes& run);

// Option Compare Text of the module.
bool ModuleComparesText(const ModuleImage& image);

// value converted to the declared type (Variant: unchanged).
struct SlotType;
rt::Variant ConvertToSlotType(const rt::Variant& value, const SlotType& type);

}  // namespace vba
