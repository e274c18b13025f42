// The Case test of Select Case blocks: does one Case line's clause list
// match the Select value?
#pragma once

#include <string_view>

#include "automation/variant.h"

namespace vba {

// The clause list is split at every comma (quotes and parentheses are not
// looked at). Clauses "Is >=", "Is <=", "Is >" and "Is <" compare the Val
// readings of both sides; "Is <>" compares the texts (case counts); any
// other clause is evaluated whole and matches when equal to the value
// (never when either side is Null). The first matching clause ends the test;
// operands are evaluated anew for every test, and their errors pass on.
bool EvalCaseTest(const rt::Variant& value, std::u16string_view clauseList);

}  // namespace vba
