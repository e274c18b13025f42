/*
 * Computes the results of the interpreter's operators on Variants. ApplyOperator sorts each
 * operand pair: Longs and Doubles take a short route through LongsOperator or NumbersOperator, and
 * the rest goes to SlowOperator, which hands over to Arithmetic, CompareForOrder, Logical or
 * LikeMatch. Both routes narrow whole results through Whole and test Doubles through Checked, so
 * value and type do not depend on the route taken. Nothing is kept between calls; failures leave
 * as raised errors.
 */
#include "vba/eval/value_operators.h"

#include <cmath>
#include <limits>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/text_limits.h"
#include "vba/interpreter_source.h"

namespace vba {

namespace {

// Boolean and Empty count as whole because WholeOf gives them exact values, -1 or 0. Kinds not
// listed here are calculated as Doubles.
bool IsWholeKind(const rt::Variant& v) {
  switch (v.type()) {
    case rt::VarType::Byte:
    case rt::VarType::Integer:
    case rt::VarType::Long:
    case rt::VarType::LongLong:
    case rt::VarType::Boolean:
    case rt::VarType::Empty:
      return !v.isArray();
    default:
      return false;
  }
}

// The number a value takes in arithmetic: a text must read as one (13).
double NumberOf(const rt::Variant& v) {
  if (v.isEmpty()) return 0;
  if (v.isString()) {
    // The number reading comes first, so a text that could be read both ways counts as a number
    // and not as a date.
    if (const std::optional<double> d = rt::TryParseNumberText(v.str())) return *d;
    if (const std::optional<double> d = rt::TryParseDate(v.str())) return *d;
    rt::Raise(13, kInterpreterSource);
  }
  if (v.isArray() || v.isObject() || v.isError()) {
    // An object stands for its default value, which may itself be an object, hence the recursion.
    // Nothing has no such value and raises 13.
    if (v.isObject() && !v.isNothing()) return NumberOf(rt::DefaultValueOf(v.object()));
    rt::Raise(13, kInterpreterSource);
  }
  return rt::ToDouble(v);
}

// True is -1, all bits set, so that bitwise operators and arithmetic agree on it. Callers test
// IsWholeKind first or pass a Long, so no fraction arrives here.
int64_t WholeOf(const rt::Variant& v) {
  if (v.isEmpty()) return 0;
  if (v.isBoolean()) return v.boolean() ? -1 : 0;
  return rt::ToLongLong(v);
}

// Turns a result that no Double can hold into error 6: 1E308 * 10 becomes infinite and raises
// instead of spreading through later sums.
rt::Variant Checked(double d) {
  if (std::isinf(d) || std::isnan(d)) rt::Raise(6, kInterpreterSource);
  return rt::Variant(d);
}

// A whole result: Integer when both operands were Integers (or Bytes) and it
// fits, Long when it fits, else a Double.
rt::Variant Whole(int64_t r, const rt::Variant& a, const rt::Variant& b) {
  const auto small = [](const rt::Variant& v) {
    return v.type() == rt::VarType::Integer || v.type() == rt::VarType::Byte || v.type() == rt::VarType::Boolean;
  };
  // Booleans count as small too, so True + True is the Integer -2. The result may outgrow its
  // operands: 32767 + 1 on two Integers fails this test and becomes the Long 32768.
  if (small(a) && small(b) && r >= -32768 && r <= 32767) return rt::Variant(static_cast<int16_t>(r));
  if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
    return rt::Variant(static_cast<int32_t>(r));
  // A LongLong operand keeps a large result whole. Without one, 2147483647 + 1 on two Longs gives
  // the Double 2147483648.
  if (a.type() == rt::VarType::LongLong || b.type() == rt::VarType::LongLong) return rt::Variant(r);
  return rt::Variant(static_cast<double>(r));
}


// The order of the tests decides the meaning: Null wins over everything, then two texts are
// joined, then dates, then whole numbers, and what is left is done in Doubles. So "1" + "2" is
// "12", while "1" + 2 is 3.
rt::Variant Arithmetic(Op op, const rt::Variant& a, const rt::Variant& b) {
  if (a.isNull() || b.isNull()) return rt::Variant::Null();
  if (op == Op::Add && a.isString() && b.isString()) {
    // Tested before the joined text is built, so an oversized one is never allocated.
    CheckTextLength(a.str().size() + b.str().size());
    return rt::Variant(a.str() + b.str());
  }
  // Only adding and subtracting keep a date a date; multiplying one, for instance, gives a plain
  // number.
  const bool date = (a.isDate() || b.isDate()) && (op == Op::Add || op == Op::Sub);
  if (date) {
    const double r = op == Op::Add ? NumberOf(a) + NumberOf(b) : NumberOf(a) - NumberOf(b);
    // Two dates apart are a number of days; a date moved by days stays one.
    if (op == Op::Sub && a.isDate() && b.isDate()) return Checked(r);
    if (!rt::IsValidDateSerial(r)) rt::Raise(6, kInterpreterSource);
    return rt::Variant::FromDate(r);
  }
  // Whole operands are calculated in 64 bits, since a Double holds whole numbers exactly only up
  // to 2^53. If even 64 bits overflow, the code falls through and repeats the operation in
  // Doubles.
  if ((op == Op::Add || op == Op::Sub || op == Op::Mul) && IsWholeKind(a) && IsWholeKind(b)) {
    const int64_t x = WholeOf(a), y = WholeOf(b);
    int64_t r = 0;
    bool overflow = false;
    if (op == Op::Add) overflow = __builtin_add_overflow(x, y, &r);
    else if (op == Op::Sub) overflow = __builtin_sub_overflow(x, y, &r);
    else overflow = __builtin_mul_overflow(x, y, &r);
    if (!overflow) return Whole(r, a, b);
  }
  const double x = NumberOf(a), y = NumberOf(b);
  switch (op) {
    case Op::Add: return Checked(x + y);
    case Op::Sub: return Checked(x - y);
    case Op::Mul: return Checked(x * y);
    case Op::Div:
      // Has to come before the division: x / 0 would be infinite and Checked would report 6
      // instead of 11.
      if (y == 0) rt::Raise(11, kInterpreterSource, u"Division by zero (/)");
      return Checked(x / y);
    case Op::Pow: {
      const double r = std::pow(x, y);
      // A negative base with a fractional exponent, such as (-8) ^ 0.5, has no real result and
      // raises 5. An infinite result is left to Checked, which raises 6.
      if (std::isnan(r)) rt::Raise(5, kInterpreterSource);
      return Checked(r);
    }
    case Op::IntDiv:
    case Op::Mod: {
      const double dx = rt::RoundHalfEven(x), dy = rt::RoundHalfEven(y);
      if (dy == 0)
        rt::Raise(11, kInterpreterSource, op == Op::Mod ? u"Division by zero (Mod)" : u"Division by zero (\\)");
      // The bound lies just below 2^63, about 9.223e18; converting a larger Double to int64_t
      // would be undefined.
      if (std::fabs(dx) > 9.2e18 || std::fabs(dy) > 9.2e18) rt::Raise(6, kInterpreterSource);
      const int64_t ix = static_cast<int64_t>(dx), iy = static_cast<int64_t>(dy);
      if (ix == std::numeric_limits<int64_t>::min() && iy == -1) rt::Raise(6, kInterpreterSource);
      const int64_t r = op == Op::Mod ? ix % iy : ix / iy;
      // Unlike + - *, these two do not widen to a Double: a result outside the Long range raises 6
      // unless an operand is a LongLong.
      if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) {
        if (a.type() != rt::VarType::LongLong && b.type() != rt::VarType::LongLong) rt::Raise(6, kInterpreterSource);
        return rt::Variant(r);
      }
      return Whole(r, a, b);
    }
    default: return {};
  }
}

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

int CompareTexts(const std::u16string& a, const std::u16string& b, bool textCompare) {
  if (textCompare) {
    const int c = rt::TextCompare(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Orders by code unit, so capitals come before small letters: "B" (66) is less than "a" (97).
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

rt::Variant Logical(Op op, const rt::Variant& a, const rt::Variant& b) {
  if (a.isNull() || b.isNull()) {
    // Null And False is False, Null Or True is True; anything else Null.
    const rt::Variant& other = a.isNull() ? b : a;
    if (!other.isNull()) {
      const int64_t o = WholeOf(rt::Variant(Truth(other) ? int32_t{-1} : int32_t{0}));
      if (op == Op::And && o == 0) return rt::Variant(false);
      if (op == Op::Or && o == -1) return rt::Variant(true);
    }
    return rt::Variant::Null();
  }
  // Gives the operand's bits as a whole number in the Long range. The words True and False are
  // looked for first, because NumberOf would raise 13 for them; fractions are rounded.
  const auto bits = [](const rt::Variant& v) -> int64_t {
    if (v.isBoolean()) return v.boolean() ? -1 : 0;
    if (v.isString()) {
      if (rt::UpperEquals(rt::Trim(v.str()), u"TRUE")) return -1;
      if (rt::UpperEquals(rt::Trim(v.str()), u"FALSE")) return 0;
    }
    const double d = NumberOf(v);
    if (std::fabs(d) > 2147483647.5) rt::Raise(6, kInterpreterSource);
    return rt::RoundToLong(d);
  };
  // The operators work bit by bit: 6 And 3 is 110 And 011 = 2, so two operands that are both true
  // can give 0, as 1 And 2 does.
  const int64_t x = bits(a), y = bits(b);
  int64_t r = 0;
  switch (op) {
    case Op::And: r = x & y; break;
    case Op::Or: r = x | y; break;
    case Op::Xor: r = x ^ y; break;
    // Sets the bits in which both sides agree: two equal operands give -1.
    case Op::Eqv: r = ~(x ^ y); break;
    case Op::Imp: r = (~x) | y; break;
    default: break;
  }
  // Only two Booleans give a Boolean; True And 6 is the Long 6.
  if (a.isBoolean() && b.isBoolean()) return rt::Variant(r != 0);
  return rt::Variant(static_cast<int32_t>(r));
}

}  // namespace

// Decides whether a value counts as true. Null and Empty are false without an error. A text must
// be True, False or a number ("0" is false, "2" is true), and anything else raises 13; an object
// is judged by its default value.
bool Truth(const rt::Variant& v) {
  if (v.isNull() || v.isEmpty()) return false;
  if (v.isBoolean()) return v.boolean();
  if (v.isString()) {
    const std::u16string t = rt::Trim(v.str());
    if (rt::UpperEquals(t, u"TRUE")) return true;
    if (rt::UpperEquals(t, u"FALSE")) return false;
    if (const std::optional<double> d = rt::TryParseNumberText(t)) return *d != 0;
    rt::Raise(13, kInterpreterSource);
  }
  if (v.isObject() && !v.isNothing()) return Truth(rt::DefaultValueOf(v.object()));
  return rt::ToBoolean(v);
}

// Gives -1, 0 or 1 for a against b. Null has no place in this order, so SlowOperator answers Null
// operands before it calls here. Objects are replaced by their default values first, and the kinds
// are compared after that.
int CompareForOrder(const rt::Variant& a, const rt::Variant& b, bool textCompare) {
  const rt::Variant& x = a.isObject() && !a.isNothing() ? rt::DefaultValueOf(a.object()) : a;
  const rt::Variant& y = b.isObject() && !b.isNothing() ? rt::DefaultValueOf(b.object()) : b;
  if (x.isString() && y.isString()) return CompareTexts(x.str(), y.str(), textCompare);
  // Empty next to a text counts as "", so the two are equal when the text is empty; next to a
  // number NumberOf makes it 0.
  if (x.isEmpty() && y.isString()) return CompareTexts(u"", y.str(), textCompare);
  if (y.isEmpty() && x.isString()) return CompareTexts(x.str(), u"", textCompare);
  if (x.isString() != y.isString()) {
    // A text against a number or a date: as numbers when the text reads as
    // one, else the number orders first.
    const rt::Variant& text = x.isString() ? x : y;
    const rt::Variant& other = x.isString() ? y : x;
    std::optional<double> n = rt::TryParseNumberText(text.str());
    // A date reading is tried only against a date; against a plain number such a text stays a
    // text.
    if (!n && other.isDate()) n = rt::TryParseDate(text.str());
    if (!n) {
      if (other.isBoolean()) return CompareTexts(x.isString() ? x.str() : rt::ToText(x),
                                                 y.isString() ? y.str() : rt::ToText(y), textCompare);
      // A text that is no number comes after any number: "abc" against 5 gives 1, and 5 against
      // "abc" gives -1.
      return x.isString() ? 1 : -1;
    }
    const double t = *n, o = NumberOf(other);
    // text and other may have swapped places, so the sign is turned to stay that of a against b:
    // 10 against "9" gives Sign(10 - 9) = 1.
    return x.isString() ? Sign(t - o) : Sign(o - t);
  }
  return Sign(NumberOf(x) - NumberOf(y));
}

namespace {

// A comparison of two numbers of one kind (op is one of = <> < > <= >=).
template <class T>
rt::Variant CompareNumbers(Op op, T x, T y) {
  switch (op) {
    case Op::Eq: return rt::Variant(x == y);
    case Op::Ne: return rt::Variant(x != y);
    case Op::Lt: return rt::Variant(x < y);
    case Op::Gt: return rt::Variant(x > y);
    case Op::Le: return rt::Variant(x <= y);
    // Stands for >=, but any other operator would land here too, so callers must sort out the
    // arithmetic ones first.
    default: return rt::Variant(x >= y);
  }
}

bool IsNumericFastOp(Op op) {
  // Relies on the six comparisons standing together in Op, from Eq to Ge. Another operator placed
  // between them would be taken for a comparison and end in the default of CompareNumbers.
  return op == Op::Mul || op == Op::Div || op == Op::Add || op == Op::Sub || (op >= Op::Eq && op <= Op::Ge);
}

// The operators on two Longs or two Doubles (or one of each), the commonest
// operands of all, without the general path's conversions (each result
// made where the caller takes it). Only for the operators IsNumericFastOp
// names; the caller knows neither operand is an array.
enum class FastKinds : uint8_t { None, Longs, Numbers };

FastKinds FastKindsOf(Op op, const rt::Variant& a, const rt::Variant& b) {
  if (a.isArray() || b.isArray() || !IsNumericFastOp(op)) return FastKinds::None;
  const rt::VarType ta = a.type(), tb = b.type();
  // Dividing two Longs goes the general way, which calculates in Doubles: 1 / 2 is 0.5.
  if (ta == rt::VarType::Long && tb == rt::VarType::Long) return op == Op::Div ? FastKinds::None : FastKinds::Longs;
  const bool da = ta == rt::VarType::Double, db = tb == rt::VarType::Double;
  if ((da || ta == rt::VarType::Long) && (db || tb == rt::VarType::Long) && (da || db)) {
    // A zero divisor is left to Arithmetic, which raises 11; NumbersOperator makes no such test.
    if (op == Op::Div && (db ? b.double_() : b.long_()) == 0) return FastKinds::None;
    return FastKinds::Numbers;
  }
  return FastKinds::None;
}

rt::Variant LongsOperator(Op op, const rt::Variant& a, const rt::Variant& b) {
  // Widened to 64 bits, where no result can overflow: the largest product of two Longs is 2^62.
  // Whole then picks the type, so 100000 * 100000 becomes the Double 10000000000, and 1 + 1 stays
  // a Long.
  const int64_t x = a.long_(), y = b.long_();
  switch (op) {
    case Op::Add: return Whole(x + y, a, b);
    case Op::Sub: return Whole(x - y, a, b);
    case Op::Mul: return Whole(x * y, a, b);
    default: return CompareNumbers(op, x, y);
  }
}

rt::Variant NumbersOperator(Op op, const rt::Variant& a, const rt::Variant& b) {
  const bool da = a.type() == rt::VarType::Double, db = b.type() == rt::VarType::Double;
  // Every Long fits a Double exactly, so mixing the two kinds loses nothing here.
  const double x = da ? a.double_() : a.long_(), y = db ? b.double_() : b.long_();
  switch (op) {
    case Op::Add: return Checked(x + y);
    case Op::Sub: return Checked(x - y);
    case Op::Mul: return Checked(x * y);
    case Op::Div: return Checked(x / y);
    default: return CompareNumbers(op, x, y);
  }
}

// Declared ahead because ApplyOperator calls it before its body appears.
rt::Variant SlowOperator(Op op, const rt::Variant& a, const rt::Variant& b, bool textCompare);

}  // namespace

// Null and Empty are neither Long nor Double, so they always reach SlowOperator and its rules. A
// change to the arithmetic or the comparisons there has to be made in the short routes as well.
rt::Variant ApplyOperator(Op op, const rt::Variant& a, const rt::Variant& b, bool textCompare) {
  switch (FastKindsOf(op, a, b)) {
    case FastKinds::Longs: return LongsOperator(op, a, b);
    case FastKinds::Numbers: return NumbersOperator(op, a, b);
    default: return SlowOperator(op, a, b, textCompare);
  }
}

namespace {

rt::Variant SlowOperator(Op op, const rt::Variant& a, const rt::Variant& b, bool textCompare) {
  switch (op) {
    case Op::Concat: {
      std::u16string l = rt::TextOrDefault(a, u"");
      const std::u16string r = rt::TextOrDefault(b, u"");
      // A single Null joins as an empty text, so Null & "a" is "a"; only two Nulls give Null. This
      // differs from +, where one Null is enough.
      if (a.isNull() && b.isNull()) return rt::Variant::Null();
      CheckTextLength(l.size() + r.size());
      l += r;
      return rt::Variant(std::move(l));
    }
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::IntDiv: case Op::Mod: case Op::Pow:
      return Arithmetic(op, a, b);
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Gt: case Op::Le: case Op::Ge: {
      // Comparing with Null is neither true nor false: even Null = Null gives Null.
      if (a.isNull() || b.isNull()) return rt::Variant::Null();
      // One three-way order serves all six operators, so they cannot contradict each other.
      const int c = CompareForOrder(a, b, textCompare);
      bool r = false;
      switch (op) {
        case Op::Eq: r = c == 0; break;
        case Op::Ne: r = c != 0; break;
        case Op::Lt: r = c < 0; break;
        case Op::Gt: r = c > 0; break;
        case Op::Le: r = c <= 0; break;
        default: r = c >= 0; break;
      }
      return rt::Variant(r);
    }
    case Op::Like:
      if (a.isNull() || b.isNull()) return rt::Variant::Null();
      return rt::Variant(LikeMatch(rt::ToText(a), rt::ToText(b), textCompare));
    case Op::And: case Op::Or: case Op::Xor: case Op::Eqv: case Op::Imp:
      return Logical(op, a, b);
    default:
      return {};
  }
}

}  // namespace

// Not flips Booleans logically and other values bit by bit: Not 5 is ~5 = -6. Any operator other
// than Not is taken as the minus sign. Null comes back as it is.
rt::Variant ApplyUnary(Op op, const rt::Variant& v) {
  if (v.isNull()) return v;
  if (op == Op::Not) {
    if (v.isBoolean()) return rt::Variant(!v.boolean());
    // Empty is 0, and flipping all its bits gives -1.
    if (v.isEmpty()) return rt::Variant(int32_t{-1});
    if (v.isString()) {
      if (rt::UpperEquals(rt::Trim(v.str()), u"TRUE")) return rt::Variant(false);
      if (rt::UpperEquals(rt::Trim(v.str()), u"FALSE")) return rt::Variant(true);
    }
    const double d = NumberOf(v);
    if (std::fabs(d) > 2147483647.5) rt::Raise(6, kInterpreterSource);
    return rt::Variant(static_cast<int32_t>(~rt::RoundToLong(d)));
  }
  if (v.isDate()) return rt::Variant::FromDate(-v.dateSerial());
  // v stands for both operands, so Whole chooses the type from it alone: minus the Integer -32768
  // is 32768, which becomes a Long, and minus True is the Integer 1.
  if (IsWholeKind(v)) return Whole(-WholeOf(v), v, v);
  return Checked(-NumberOf(v));
}

// The usual reading has precedence; the day-first one is tried only after it fails, so a text that
// can be read normally never changes its meaning.
std::optional<double> ReadDateText(std::u16string_view text) {
  if (const std::optional<double> d = rt::TryParseDate(text)) return d;
  // n/n/yyyy with a first number above 12: day first.
  const std::u16string t = rt::Trim(text);
  const size_t a = t.find(u'/');
  const size_t b = a == std::u16string::npos ? a : t.find(u'/', a + 1);
  if (b == std::u16string::npos) return std::nullopt;
  const std::optional<double> first = rt::TryParseNumberText(std::u16string_view(t).substr(0, a));
  const std::optional<double> second = rt::TryParseNumberText(std::u16string_view(t).substr(a + 1, b - a - 1));
  // Swapping makes sense only when the first number cannot be a month and the second can.
  if (!first || !second || *first <= 12 || *second > 12) return std::nullopt;
  // The rest from the second slash on is kept as it stands: "25/3/2024" becomes "3" + "/" + "25" +
  // "/2024".
  const std::u16string swapped = t.substr(a + 1, b - a - 1) + u"/" + t.substr(0, a) + t.substr(b);
  return rt::TryParseDate(swapped);
}

bool LikeMatch(std::u16string_view text, std::u16string_view pattern, bool textCompare) {
  const auto same = [&](char16_t a, char16_t b) {
    return textCompare ? rt::UpperChar(a) == rt::UpperChar(b) : a == b;
  };
  // Iterative match with one backtrack point for the last "*".
  size_t t = 0, p = 0, starP = std::u16string_view::npos, starT = 0;
  // Tests one character against one pattern element and moves pi past that element even when the
  // test fails. The caller therefore passes a copy and takes it over only on a match.
  const auto matchOne = [&](size_t& pi, char16_t c) -> bool {
    const char16_t pc = pattern[pi];
    if (pc == u'?') { ++pi; return true; }
    if (pc == u'#') { ++pi; return c >= u'0' && c <= u'9'; }
    if (pc == u'[') {
      const size_t close = pattern.find(u']', pi + 1);
      if (close == std::u16string_view::npos) rt::Raise(93, kInterpreterSource);
      size_t k = pi + 1;
      bool negate = false;
      if (k < close && pattern[k] == u'!') { negate = true; ++k; }
      bool in = false;
      for (; k < close; ++k) {
        // A range needs an end before the bracket closes: [a-c] is a range, while [a-] lists the
        // two characters "a" and "-".
        if (k + 2 < close && pattern[k + 1] == u'-') {
          const char16_t lo = pattern[k], hi = pattern[k + 2];
          const char16_t cc = textCompare ? rt::UpperChar(c) : c;
          if ((cc >= (textCompare ? rt::UpperChar(lo) : lo) && cc <= (textCompare ? rt::UpperChar(hi) : hi))) in = true;
          k += 2;
        } else if (same(pattern[k], c)) {
          in = true;
        }
      }
      pi = close + 1;
      return in != negate;
    }
    ++pi;
    return same(pc, c);
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      // Remembers the place after the star and lets the star match nothing at first. A later star
      // replaces an earlier one, which need not be tried again: its shortest match left the most
      // text for what follows.
      starP = ++p;
      starT = t;
      continue;
    }
    size_t np = p;
    if (p < pattern.size() && matchOne(np, text[t])) {
      p = np;
      ++t;
      continue;
    }
    if (starP == std::u16string_view::npos) return false;
    // The star takes one character more and the rest of the pattern starts over. For "abac" Like
    // "a*ac", "b" fails against the second "a", starT goes from 1 to 2, and "ac" then matches to
    // the end.
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // With the text used up, only stars may be left over: "ab" is Like "ab*" but not Like "abc".
  return p == pattern.size();
}

}  // namespace vba
