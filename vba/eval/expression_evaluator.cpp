/*
 * Works out an expression straight from its text, with no tree in between. EvalExpr tries one form
 * after another and, for wrapped, negated or "Is Nothing" texts, calls itself on a shorter piece,
 * so a DepthGuard at its top bounds the recursion. Texts with a top-level operator go to
 * EvalBinaryExpr, constants come from a table built on first use, and other names go to
 * ResolveObjectReference. The order of the tests is part of the meaning: moving one changes which
 * reading wins.
 */
#include "vba/eval/expression_evaluator.h"

#include <string>
#include <unordered_map>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "vba/eval/names.h"
#include "vba/eval/object_references.h"
#include "vba/eval/operators.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"

namespace vba {

namespace {

constexpr std::u16string_view kSource = u"VbaInterpreter";

// Evaluations open at once on this thread.
class DepthGuard {
 public:
  // The limit is tested before the count goes up, because a constructor that throws gets no
  // destructor call; the count then still matches the evaluations that are open.
  DepthGuard() {
    if (depth_ >= kMaxExpressionDepth)
      rt::Raise(28, kSource, u"Out of stack space: the expression is nested too deeply");
    ++depth_;
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  static inline int32_t depth_ = 0;
};

// Seconds since local midnight with the milliseconds, in single precision.
rt::Variant SecondsSinceMidnight() {
  const sys::LocalTime t = sys::LocalNow();
  // A float has 24 significant bits, so from 65536 seconds (18:12:16) on, neighbouring values lie
  // 1/128 second apart and the milliseconds are rounded to that step.
  const float seconds = static_cast<float>(t.hour * 3600 + t.minute * 60 + t.second) +
                        static_cast<float>(t.millisecond) / 1000.0f;
  return rt::Variant(static_cast<double>(seconds));
}

using ConstantFn = rt::Variant (*)();
// The value is a function, not a stored Variant, so it is made at lookup and may differ from call
// to call.
struct NamedConstant {
  std::u16string_view name;
  ConstantFn value;
};

// Keywords and named constants, matched against the whole upper-cased text.
// Numbers are Longs. No other name starting with VB, DB or AC is known.
constexpr NamedConstant kNamedConstants[] = {
    {u"TRUE", [] { return rt::Variant(true); }},
    {u"FALSE", [] { return rt::Variant(false); }},
    {u"NULL", [] { return rt::Variant::Null(); }},
    {u"EMPTY", [] { return rt::Variant(); }},
    {u"NOTHING", [] { return rt::Variant::Nothing(); }},
    {u"NEW COLLECTION", [] { return rt::Variant(rt::Collection::Make()); }},
    {u"TIMER", SecondsSinceMidnight},
    {u"VBCRLF", [] { return rt::Variant(u"\r\n"); }},
    {u"VBNEWLINE", [] { return rt::Variant(u"\r\n"); }},
    {u"VBCR", [] { return rt::Variant(u"\r"); }},
    {u"VBLF", [] { return rt::Variant(u"\n"); }},
    {u"VBTAB", [] { return rt::Variant(u"\t"); }},
    {u"VBNULLSTRING", [] { return rt::Variant(u""); }},
    {u"VBBINARYCOMPARE", [] { return rt::Variant(int32_t{0}); }},
    {u"VBTEXTCOMPARE", [] { return rt::Variant(int32_t{1}); }},
    {u"VBOBJECTERROR", [] { return rt::Variant(rt::kObjectErrorBase); }},
    {u"VBOK", [] { return rt::Variant(int32_t{1}); }},
    {u"VBCANCEL", [] { return rt::Variant(int32_t{2}); }},
    {u"VBYESNO", [] { return rt::Variant(int32_t{4}); }},
    {u"VBYES", [] { return rt::Variant(int32_t{6}); }},
    {u"VBNO", [] { return rt::Variant(int32_t{7}); }},
    {u"VBCRITICAL", [] { return rt::Variant(int32_t{16}); }},
    {u"VBQUESTION", [] { return rt::Variant(int32_t{32}); }},
    {u"VBEXCLAMATION", [] { return rt::Variant(int32_t{48}); }},
    {u"VBINFORMATION", [] { return rt::Variant(int32_t{64}); }},
    {u"DBOPENDYNASET", [] { return rt::Variant(int32_t{2}); }},
    {u"DBOPENSNAPSHOT", [] { return rt::Variant(int32_t{4}); }},
    {u"ACVIEWNORMAL", [] { return rt::Variant(int32_t{0}); }},
    {u"ACVIEWDESIGN", [] { return rt::Variant(int32_t{1}); }},
    {u"ACVIEWPREVIEW", [] { return rt::Variant(int32_t{2}); }},
    {u"ACVIEWDS", [] { return rt::Variant(int32_t{0}); }},
    {u"ACVIEWDATASHEET", [] { return rt::Variant(int32_t{0}); }},
    {u"ACFORM", [] { return rt::Variant(int32_t{2}); }},
    {u"ACREPORT", [] { return rt::Variant(int32_t{3}); }},
};

// Step 3: the first "(" and the last ")" enclose the whole text.
bool WrapsWhole(std::u16string_view e) {
  // Rejects texts whose first parenthesis closes early: in "(1) + (2)" the depth is back at 0
  // after the third character, so the outer signs are not a pair. The loop leaves out the last
  // character, where depth 0 is expected.
  if (e.size() < 2 || e.front() != u'(' || e.back() != u')') return false;
  TopLevelScan scan;
  for (size_t i = 0; i + 1 < e.size(); ++i) {
    scan.TestsAt(e[i]);
    if (!scan.inQuotes && scan.depth == 0) return false;
  }
  return true;
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// Step 10: "&H" literals as the Long of Val, half to even. A text without a
// hexadecimal digit after "&H", and any error of the conversion, give Empty.
rt::Variant HexLiteral(std::u16string_view e) {
  // "&H" and "&HZZ" stop here as Empty, while "&HFF" goes on and gives 255.
  if (e.size() < 3 || !IsHexDigit(e[2])) return {};
  rt::ErrState ignored;
  return rt::StepOr(ignored, rt::Variant(), [&] { return rt::Variant(rt::RoundToLong(rt::Val(e))); });
}

// Step 14: a text the variant conversion reads as a number. A Double when
// it holds ".", else a Long (a whole number beyond 32 bits overflows).
bool NumberLiteral(std::u16string_view e, rt::Variant& value) {
  // "1.5" becomes a Double; "1,000" and "1e3" hold no point and become the Long 1000. When the
  // text is no number, value is left untouched.
  const std::optional<double> d = rt::TryParseNumberText(e);
  if (!d) return false;
  if (e.find(u'.') != std::u16string_view::npos) value = rt::Variant(*d);
  else value = rt::Variant(rt::RoundToLong(*d));
  return true;
}

}  // namespace

// Expects upper-cased text, as the keys are compared exactly. The keys are views of string
// literals, which live as long as the program, so the map copies no text.
bool LookupNamedConstant(std::u16string_view upperText, rt::Variant& value) {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::u16string_view, ConstantFn>();
    for (const NamedConstant& c : kNamedConstants) m->emplace(c.name, c.value);
    return m;
  }();
  auto it = table->find(upperText);
  if (it == table->end()) return false;
  // The function runs on each lookup, so "Timer" reads the clock again and "New Collection" makes
  // a separate collection.
  value = it->second();
  return true;
}

rt::Variant EvalExpr(std::u16string_view text) {
  DepthGuard depth;
  std::u16string e = ExpandWithPrefix(text);
  if (e.empty()) return {};

  // Takes off one pair per call: "((7))" needs three evaluations, and "()" leaves an empty text,
  // which is Empty.
  if (WrapsWhole(e)) return EvalExpr(std::u16string_view(e).substr(1, e.size() - 2));

  const bool literal = IsStringLiteral(e);
  if (!literal) {
    if (HasTopLevelOperator(e)) return EvalBinaryExpr(e);
    if (e.size() >= 4 && rt::UpperEquals(std::u16string_view(e).substr(0, 4), u"NOT ")) {
      return NegateValue(EvalExpr(rt::Trim(std::u16string_view(e).substr(4))));
    }
    // "-5" is itself a number text, so it skips this branch and stays a Long. "-x" with x = 4 is
    // computed as 0.0 - 4 and gives a Double.
    if (e.size() > 1 && e.front() == u'-' && !rt::TryParseNumberText(e)) {
      const rt::Variant operand = EvalExpr(rt::Trim(std::u16string_view(e).substr(1)));
      return rt::Variant(0.0 - rt::Val(rt::TextOrDefault(operand, u"0")));
    }
  }
  if (literal) return rt::Variant(UnquoteStringLiteral(e));

  const std::u16string upper = rt::UpperCase(e);
  rt::Variant value;
  // Constants are looked up before variables, so a variable with the name of a constant is not
  // reached by its bare name.
  if (LookupNamedConstant(upper, value)) return value;
  if (upper.starts_with(u"&H")) return HexLiteral(e);

  // The suffix has 11 characters, so the size test demands something in front of it. A value that
  // is no object also counts as Nothing: with x = 4, "x Is Nothing" is True.
  if (upper.size() > 11 && upper.ends_with(u" IS NOTHING")) {
    const rt::Variant v = EvalExpr(rt::Trim(std::u16string_view(e).substr(0, e.size() - 11)));
    return rt::Variant(!v.isObject() || v.isNothing());
  }
  if (upper == u"CURRENTDB" || upper == u"CURRENTDB()") return rt::Variant(GetCurrentDb());
  if (upper == u"ERR" || upper == u"ERR.NUMBER") {
    const CallFrame* f = CurrentFrame();
    return rt::Variant(Scopes().CallDepth >= 0 && f ? f->ErrNumber : int32_t{0});
  }
  if (upper == u"ERR.DESCRIPTION") {
    const CallFrame* f = CurrentFrame();
    return rt::Variant(Scopes().CallDepth >= 0 && f ? f->ErrDescription : std::u16string());
  }
  if (NumberLiteral(e, value)) return value;

  // Brackets come off only after the constant and number tests, so "[True]" and "[1]" are treated
  // as names. A second "[" prevents it: "[a] [b]" is not one bracketed name.
  if (e.size() >= 2 && e.front() == u'[' && e.back() == u']' && e.find(u'[', 1) == std::u16string::npos) {
    e = e.substr(1, e.size() - 2);
  }
  if (ResolveObjectReference(e, value)) return value;
  return EvalBinaryExpr(e);
}

}  // namespace vba
