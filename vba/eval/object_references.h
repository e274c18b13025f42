// The names of an expression that reach outside it (steps 16 to 22 of
// EvalExpr): controls of open forms (Forms!F!C), TempVars (TempVars!Name),
// the running form (Me!C, Me.C, Me.Caption ...), controls of the current
// form, variables, fields of a recordset held in a variable (rs!Price),
// members of an object held in a variable or of CurrentDb (rs.EOF,
// rs.Fields(0), d.Exists("k"), CurrentDb.OpenRecordset(sql)), and calls
// name(arguments). Members are reached by late binding, so any object that
// has the member serves.
//
// Only one dot is interpreted: in CurrentDb.TableDefs.Count the member text
// is TableDefs.Count, which names no member, so the result is Empty. The
// member reads rs!Field and obj.Member (other than the method forms and
// Fields(...)) suppress their errors and give Empty.
#pragma once

#include <string>

#include "automation/variant.h"

namespace vba {

// True when e (trimmed, With prefix expanded, outer brackets removed) is one
// of these references; result then holds its value. False lets EvalExpr go
// on to its last step.
bool ResolveObjectReference(const std::u16string& e, rt::Variant& result);

}  // namespace vba
