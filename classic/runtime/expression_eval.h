// Evaluation of single expression texts for the Immediate window, the
// EVALEXPR macro action and "=" control sources: the six domain aggregates
// run through the window's own domain functions, every other expression as a
// one-column SELECT on the open database. A successful evaluation adds a
// line to the history its caller hands in.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Database;
}

namespace classic {

// Evaluates the text (an optional leading "?" or "=" is dropped) on the
// database (null when none is open). True with
// the result text ("<NULL>" for Null), or false with the error text. A domain
// call followed by more text is refused rather than evaluated without it.
// Each evaluation that succeeds is logged as "? text  ==>  result" in
// history when one is given (the caller's log; a control's source is
// evaluated without one).
bool EvaluateExpressionText(const std::shared_ptr<objects::Database>& db, std::u16string_view text, std::u16string& result,
                            std::u16string& errorText, std::vector<std::u16string>* history = nullptr);

// The first three comma-separated arguments, each through UnquoteText.
std::array<std::u16string, 3> SplitDomainArguments(std::u16string_view list);

// The text trimmed, without one pair of enclosing double or single quotes.
std::u16string UnquoteText(std::u16string_view text);

}  // namespace classic
