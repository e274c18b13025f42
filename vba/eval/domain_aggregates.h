// The domain aggregates of interpreted code, Name(expression, domain[,
// criteria]), all run against the database the code runs against
// (GetCurrentDb of its session). DLookup, DCount, DSum, DMin and DMax go to that Database's
// members of the same names; DAvg, DFirst and DLast become one SELECT
//   SELECT Avg(E) AS AggregateResult FROM D [WHERE criteria]
// opened on that Database. A failing member call or SELECT raises the
// engine's error (an unknown table, field or a bad criteria must not pass
// for a missing value), and without a current database the call raises 91;
// a SELECT without rows gives 0 for DCount and Null for the others.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

struct InterpreterSession;

// functionName in any case ("DSUM", "DAvg" ...); the three texts as the call
// gave them (EvalStringArgument of each argument, "" for a missing criteria).
rt::Variant EvaluateDomainAggregate(const InterpreterSession& session, std::u16string_view functionName,
                                    std::u16string_view expression, std::u16string_view domain,
                                    std::u16string_view criteria);

// The expression prepared for the built SELECT: trimmed; kept as it is when
// bracketed, when it holds any of * + - / & ( ), or has no blank; put in
// brackets when it holds a blank (Unit Price -> [Unit Price]).
std::u16string BracketFieldName(std::u16string_view expression);

}  // namespace vba
