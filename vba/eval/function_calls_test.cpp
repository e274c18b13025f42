/*
 * Runs expressions through the interpreter to check how a name followed by parentheses is settled:
 * as an array element, a declared procedure, a built-in or an unknown name. The table of built-ins
 * is also checked directly.
 */
#include "vba/eval/function_calls.h"

#include <algorithm>
#include <set>

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class FunctionCalls : public InterpreterTest {};

// The count must change with every built-in added or removed. Names must be upper case because the
// lookup compares them exactly.
TEST_F(FunctionCalls, TheBuiltInTableHoldsEightyFourNames) {
  std::vector<std::u16string_view> names = BuiltinNames();
  EXPECT_EQ(names.size(), 84u);
  for (std::u16string_view n : names) EXPECT_EQ(rt::UpperCase(n), n);
}

TEST_F(FunctionCalls, ArrayVariablesAreIndexedByTheirNumericReading) {
  rt::Array a = rt::Array::Make1(0, 3);
  a.at(2) = S("two");
  a.at(3) = S("three");
  SetGlobal("a", rt::Variant(a));
  SetGlobal("k", S(" 2 "));
  rt::Array m = rt::Array::Make2({0, 2}, {0, 2});
  const int32_t at[] = {1, 2};
  m.at(at) = S("m12");
  SetGlobal("m", rt::Variant(m));
  SetGlobal("len", L(9));
  SetGlobal("b", rt::Variant::FromBytes({7, 8}));
  // Subscripts round halves to the even number: 2.5 reads as 2, while 3.5 below reads as 4, past
  // the upper bound 3, and raises 9.
  ExpectValues({
      {"a(2)", S("two")},
      {"a(k)", S("two")},
      {"a(2.5)", S("two")},
      {"m(1, 2)", S("m12")},
      {"Len(\"abc\")", L(3)},          // a variable that is no array or object hides nothing
      {"b(1)", rt::Variant(uint8_t{8})},
  });
  // The surplus subscript 1 / 0 raises 11 rather than 9, so subscripts are evaluated before their
  // number is judged.
  ExpectErrors({{"a(3.5)", 9}, {"a(-1)", 9}, {"m(1)", 9}, {"b(2)", 9}, {"a()", 9}, {"m(1, 2, 1 / 0)", 11}});
}

TEST_F(FunctionCalls, MissingArgumentsAndUnknownNames) {
  // These raise 9 because the bodies read an argument beyond the last one given.
  ExpectErrors({{"Len()", 9}, {"Left(\"abc\")", 9}, {"IIf(False, 1)", 9}});
  ExpectErrors({{"NoSuchFunction(1)", 35}, {"NoSuchFunction()", 35}});
  EXPECT_EQ(Eval("Now()").type(), rt::VarType::Date);
  EXPECT_EQ(Eval("Date()").type(), rt::VarType::Date);
}

TEST_F(FunctionCalls, DeclaredProceduresComeFirst) {
  session.declares.Register({u"GetTickCount", u"kernel32", u"GetTickCount", u"Long"});
  session.declares.Register({u"Len", u"kernel32", u"GetTickCount", u"Long"});
  EXPECT_EQ(Eval("GetTickCount()").type(), rt::VarType::Long);
  EXPECT_EQ(Eval("len(\"abc\")").type(), rt::VarType::Long);  // the declaration hides the built-in
  session.declares.Register({u"Evil", u"evil.dll", u"Run", u""});
  // The message names the entry point Run, not the declared name Evil.
  ExpectErrors({{"Evil(1)", 453, u"Calling procedure 'Run' in 'evil.dll' is restricted by security policy."}});
}

}  // namespace
}  // namespace vba
