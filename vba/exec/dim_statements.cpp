/*
 * Carries out Dim, constant and ReDim lists by taking their text apart: a list into items, an item
 * into name, bounds and value, which are then evaluated and stored through SetVariable. Bounds are
 * evaluated when the statement runs, so they may be expressions. The type after As is cut off, so
 * a variable declared without bounds or constant value starts as Empty whatever its type.
 */
#include "vba/exec/dim_statements.h"

#include <array>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/names.h"
#include "vba/eval/operators.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/assignments.h"
#include "vba/exec/statement_text.h"

namespace vba {

namespace {

int32_t BoundValue(std::u16string_view text) {
  return rt::CLng(rt::Val(rt::ToText(CoalesceValue(EvalExpr(rt::Trim(text)), rt::Variant(u"0")))));
}

// The name part before " As ", split into the name and the bounds text.
void SplitNameAndBounds(std::u16string_view namePart, DeclaredItem& d) {
  const size_t open = namePart.find(u'(');
  if (open == std::u16string_view::npos) {
    d.name = rt::Trim(namePart);
    return;
  }
  d.name = rt::Trim(namePart.substr(0, open));
  // Bounds count only when the part ends in the closing parenthesis. "a(5)" has size 4 and open 1,
  // which leaves one character, "5"; "a()" leaves an empty text, which ExecuteDim treats like a
  // plain variable.
  if (namePart.size() >= 2 && namePart.back() == u')' && open < namePart.size() - 1) {
    d.boundsText = rt::Trim(namePart.substr(open + 1, namePart.size() - open - 2));
  }
}

std::u16string BeforeAs(std::u16string_view item) {
  const size_t as = FindNoCase(item, u" As ");
  return rt::Trim(as == std::u16string_view::npos ? item : item.substr(0, as));
}

// Copies the overlap of the previous array into the new one; nothing raises.
void KeepOverlap(rt::Array& made, const rt::Variant& previous) {
  if (!previous.isArray() || previous.isByteArray()) return;
  const rt::Array& old = previous.array();
  // With a different number of dimensions there is no overlap to speak of, and the new array stays
  // as made.
  if (old.dims() != made.dims()) return;
  const int dims = made.dims();
  std::array<int32_t, 2> lo{}, hi{};
  for (int d = 0; d < dims; ++d) {
    // The overlap runs from the larger lower bound to the smaller upper bound: 0 To 5 copied into
    // 2 To 9 keeps 2 to 5. Ranges that do not meet give hi below lo, and the loops do not run.
    lo[d] = std::max(old.lbound(d + 1), made.lbound(d + 1));
    hi[d] = std::min(old.ubound(d + 1), made.ubound(d + 1));
  }
  if (dims == 1) {
    for (int32_t i = lo[0]; i <= hi[0]; ++i) made.at(i) = old.at(i);
    return;
  }
  for (int32_t i = lo[0]; i <= hi[0]; ++i) {
    for (int32_t j = lo[1]; j <= hi[1]; ++j) {
      const std::array<int32_t, 2> idx{i, j};
      made.at(idx) = old.at(idx);
    }
  }
}

}  // namespace

DeclaredItem ReadDeclaredItem(std::u16string_view item) {
  DeclaredItem d;
  std::u16string it = rt::Trim(item);
  // The position counts from 1. In "X = 5" it is 3, so the value starts at offset 3 and the name
  // is the first 2 characters. The value comes off first, so that a parenthesis or an " As "
  // inside it is not read as part of the name.
  if (const int32_t p = FindComparisonOperator(it, u"="); p > 0) {
    d.valueText = rt::Trim(std::u16string_view(it).substr(static_cast<size_t>(p)));
    it = rt::Trim(std::u16string_view(it).substr(0, static_cast<size_t>(p) - 1));
  }
  SplitNameAndBounds(BeforeAs(it), d);
  return d;
}

void ParseArrayBounds(std::u16string_view specification, int32_t& lower, int32_t& upper) {
  const std::u16string s = rt::Trim(specification);
  if (const int32_t p = FindComparisonOperator(s, u" To "); p > 0) {
    lower = BoundValue(std::u16string_view(s).substr(0, static_cast<size_t>(p) - 1));
    // Skips the four characters of " To ": in "1 To 10" the position is 2, so the upper bound
    // starts at offset 5.
    upper = BoundValue(std::u16string_view(s).substr(static_cast<size_t>(p) + 3));
    return;
  }
  // A single bound is the upper one, so a(5) runs from 0 to 5 and has six elements.
  lower = 0;
  upper = BoundValue(s);
}

rt::Variant BuildArrayValue(std::u16string_view boundsList, const rt::Variant& previous, bool keep) {
  const std::vector<std::u16string> specs = SplitArgumentList(boundsList);
  if (specs.empty()) return {};
  int32_t l1 = 0, u1 = 0;
  ParseArrayBounds(specs[0], l1, u1);
  // An upper bound below the lower, as in a(-1), gives an array without elements, so the variable
  // still holds an array.
  if (u1 < l1) return rt::Variant(rt::Array::Make1(0, -1));
  rt::Array made;
  if (specs.size() == 1) {
    made = rt::Array::Make1(l1, u1);
  } else {
    int32_t l2 = 0, u2 = 0;
    ParseArrayBounds(specs[1], l2, u2);
    if (u2 < l2) return {};
    made = rt::Array::Make2({l1, u1}, {l2, u2});
  }
  if (keep) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { KeepOverlap(made, previous); });
  }
  return rt::Variant(std::move(made));
}

void ExecuteDim(std::u16string_view list, bool constant) {
  for (const std::u16string& item : SplitArgumentList(list)) {
    const DeclaredItem d = ReadDeclaredItem(item);
    if (d.name.empty()) continue;
    // A constant without a value falls through and is declared like a variable.
    if (constant && !d.valueText.empty()) {
      SetVariable(d.name, EvalExpr(d.valueText), true);
    } else if (d.boundsText.empty()) {
      SetVariable(d.name, rt::Variant(), true);
    } else {
      SetVariable(d.name, BuildArrayValue(d.boundsText, rt::Variant(), false), true);
    }
  }
}

void ExecuteReDim(std::u16string_view text) {
  std::u16string t = rt::Trim(text);
  bool keep = false;
  if (rt::UpperCase(t).starts_with(u"PRESERVE ")) {
    keep = true;
    t = rt::Trim(std::u16string_view(t).substr(9));
  }
  for (const std::u16string& item : SplitArgumentList(t)) {
    const std::u16string namePart = BeforeAs(item);
    const size_t open = namePart.find(u'(');
    // An item without a name or without a closing parenthesis at its end is skipped, and its
    // variable keeps its value.
    if (open == std::u16string::npos || open == 0 || namePart.back() != u')') continue;
    const std::u16string name = rt::Trim(std::u16string_view(namePart).substr(0, open));
    const std::u16string bounds = rt::Trim(std::u16string_view(namePart).substr(open + 1, namePart.size() - open - 2));
    // Read before SetVariable replaces it; without Preserve the old value is not looked up.
    const rt::Variant previous = keep ? LookupVariable(name) : rt::Variant();
    SetVariable(name, BuildArrayValue(bounds, previous, keep), false);
  }
}

}  // namespace vba
