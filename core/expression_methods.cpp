/*
 * Evaluates a single expression for a request after preparing its text. HandleExprEval drops a
 * leading equals sign, SubstituteRowValues puts the row's values in place of bracketed names, and
 * NormalizeOperatorSpacing then sets spaces around the arithmetic operators before the interpreter
 * sees the text. Substitution has to come first, because an inserted value can bring its own sign:
 * [A]-[B] with 5 and -2 becomes 5--2 and then 5 - -2. Errors thrown while spacing or evaluating
 * are answered as EXPR_EVAL_FAILED.
 */
#include "core/expression_methods.h"

#include <array>
#include <exception>
#include <vector>

#include "app/core_state.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/interpreter_run.h"
#include "core/method_call.h"
#include "core/method_handlers.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/form_session.h"

namespace core {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Every character from 0x80 up counts as part of a word, so an accented letter does not end a
// name.
bool IsWordChar(char16_t c) {
  return IsDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}

// The sign of a number's exponent: directly behind the E of digits (with a
// decimal point) that no name or &H literal runs into, and before a digit.
bool IsExponentSign(std::u16string_view text, size_t i) {
  // These bounds also keep the reads on both sides of i inside the text.
  if (i < 2 || i + 1 >= text.size() || !IsDigit(text[i + 1])) return false;
  if (text[i - 1] != u'E' && text[i - 1] != u'e') return false;
  size_t k = i - 1;
  bool digits = false;
  while (k > 0 && (IsDigit(text[k - 1]) || text[k - 1] == u'.')) {
    digits = digits || IsDigit(text[k - 1]);
    --k;
  }
  // In 1.5E+3 the walk back reaches the start, so the plus is a sign. In A1E+3 and &H1E+3 it stops
  // at a letter, so the plus is an operator.
  return digits && (k == 0 || (!IsWordChar(text[k - 1]) && text[k - 1] != u'&'));
}

// A + or - is a sign when nothing but an operator, an opening parenthesis or
// a comma (or nothing at all) stands before it.
bool IsSignPosition(std::u16string_view before) {
  size_t end = before.size();
  while (end > 0 && before[end - 1] == u' ') --end;
  if (end == 0) return true;
  const char16_t c = before[end - 1];
  if (std::u16string_view(u"(,+-*/\\^=<>&").find(c) != std::u16string_view::npos) return true;
  // What remains, such as a closing parenthesis, bracket or quote, ends an operand, so the sign
  // behind it is an operator.
  if (!IsWordChar(c)) return false;
  size_t start = end;
  while (start > 0 && IsWordChar(before[start - 1])) --start;
  static constexpr std::array<std::u16string_view, 9> kWordOperators = {u"MOD", u"AND", u"OR",   u"XOR", u"NOT",
                                                                       u"EQV", u"IMP", u"LIKE", u"IS"};
  // The whole word is compared: the minus in a Mod -1 is a sign, but a name like Band does not
  // pass for And.
  const std::u16string word = rt::UpperCase(before.substr(start, end - start));
  for (std::u16string_view w : kWordOperators)
    if (word == w) return true;
  return false;
}

}  // namespace

void HandleExprEval(const MethodCall& call) {
  app::CoreState& core = call.Core();
  std::u16string expression = rt::Trim(call.Param(u"expression"));
  if (!expression.empty() && expression.front() == u'=') expression = rt::Trim(std::u16string_view(expression).substr(1));
  if (expression.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"Empty expression.");
    return;
  }
  const std::u16string rowContext = call.ParamObject(u"rowContext");
  if (!rowContext.empty()) expression = SubstituteRowValues(expression, rowContext);

  try {
    const std::u16string text = NormalizeOperatorSpacing(expression);
    // Evaluated outside any run's host UI context: while another run waits
    // for the host, its controls and dialogs are not this request's.
    CoreRunScope scope(core);
    vba::SetHostUiContext(scope.Session(), false, u"");
    vba::SetInterpreterDatabase(scope.Session(), core.CoreDb);
    const rt::Variant value = vba::EvalExpr(scope.Session(), text);
    call.Result(u"{\"value\":" + app::ValueToJson(value, 0, u"__expr", 0, 0) + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"EXPR_EVAL_FAILED", e.number, u"RUNTIME", e.description);
  }
}

// Works in one pass and does not scan inserted text again, so a value that itself contains [Qty]
// stays as it is. Keys match without regard to case, and the first of two equal keys wins.
std::u16string SubstituteRowValues(std::u16string_view expression, std::u16string_view rowContext) {
  struct Value {
    std::u16string key, text;
  };
  std::vector<Value> values;
  for (const std::u16string& entry : app::JsonParseFlatObject(rowContext)) {
    Value v;
    std::u16string raw;
    bool isString = false;
    app::SplitFlatObjectEntry(entry, v.key, raw, isString);
    if (isString) {
      v.text = u"\"";
      for (char16_t c : raw) {
        // Doubling the quotes keeps the value one string literal: say "hi" becomes "say ""hi""".
        if (c == u'"') v.text += u'"';
        v.text += c;
      }
      v.text += u'"';
    } else {
      v.text = rt::UpperEquals(raw, u"null") ? u"Null" : raw;
    }
    values.push_back(std::move(v));
  }
  std::u16string out;
  out.reserve(expression.size());
  size_t i = 0;
  while (i < expression.size()) {
    const size_t close = expression[i] == u'[' ? expression.find(u']', i + 1) : std::u16string_view::npos;
    const Value* found = nullptr;
    if (close != std::u16string_view::npos) {
      const std::u16string_view name = expression.substr(i + 1, close - i - 1);
      for (const Value& v : values) {
        if (rt::UpperEquals(v.key, name)) {
          found = &v;
          break;
        }
      }
    }
    if (found) {
      out += found->text;
      i = close + 1;
    } else {
      // A name without a value, or a bracket that is never closed, is copied unchanged for the
      // evaluator to deal with.
      out += expression[i++];
    }
  }
  return out;
}

// Turns a*-b into a * -b and 1E+3-2 into 1E+3 - 2, leaving quoted text and bracketed names as they
// are.
std::u16string NormalizeOperatorSpacing(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 16);
  bool inQuotes = false;
  // Adds no space at the start or behind another one, so runs of spaces shrink to one.
  const auto blank = [&out] {
    if (!out.empty() && out.back() != u' ') out += u' ';
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"') {
      // A doubled quote inside a literal flips this twice and so stays inside the literal.
      inQuotes = !inQuotes;
      out += c;
    } else if (inQuotes) {
      out += c;
    } else if (c == u'[') {
      // A bracketed name is copied whole.
      size_t close = text.find(u']', i + 1);
      if (close == std::u16string_view::npos) close = text.size() - 1;
      out += text.substr(i, close - i + 1);
      i = close;
    } else if (c == u' ') {
      blank();
    } else if ((c == u'+' || c == u'-') && (IsExponentSign(text, i) || IsSignPosition(out))) {
      // The exponent test reads the source text, while the sign test reads the output written so
      // far.
      out += c;
    } else if (c == u'*' || c == u'/' || c == u'+' || c == u'-') {
      blank();
      out += c;
      out += u' ';
    } else {
      out += c;
    }
  }
  const size_t first = out.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  size_t last = out.size();
  // Inside a quote left open, trailing spaces belong to the literal and are kept.
  if (!inQuotes)
    while (last > first && out[last - 1] == u' ') --last;
  return out.substr(first, last - first);
}

}  // namespace core
