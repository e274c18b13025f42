/*
 * Tests the session's form and TempVars collections, first through their C++ methods and then
 * through member calls by name. Both tests fetch the collections from the fixture's session, so
 * each step builds on the entries left by the steps before it.
 */
#include "vba/objects/runtime_forms.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class RuntimeFormsTest : public InterpreterTest {};

TEST_F(RuntimeFormsTest, FormsAreFiledByTheirTrimmedLowerCaseName) {
  RuntimeForms& forms = *GetRuntimeForms(session);
  EXPECT_EQ(GetRuntimeForms(session).get(), &forms);
  auto customers = std::make_shared<FakeForm>(u"Customers");
  auto orders = std::make_shared<FakeForm>(u"Orders");
  forms.Add(customers);
  forms.Add(orders);
  forms.Add(nullptr);
  EXPECT_EQ(forms.Count(), 2);
  EXPECT_EQ(forms.Item(S("  customers ")), customers);
  EXPECT_EQ(forms.Item(L(0)), customers);
  EXPECT_EQ(forms.Item(L(2)), nullptr);
  EXPECT_EQ(forms.Item(S("1")), nullptr);  // a text of digits is a name
  EXPECT_EQ(forms.Item(rt::Variant::Null()), nullptr);
  // A second form of one name replaces the first and moves to the end.
  auto orders2 = std::make_shared<FakeForm>(u"ORDERS");
  forms.Add(orders2);
  // The list goes from Customers, Orders to Customers, ORDERS and now to ORDERS, Customers, so
  // position 0 holds orders2.
  forms.Add(std::make_shared<FakeForm>(u"Customers"));
  EXPECT_EQ(forms.Count(), 2);
  EXPECT_EQ(forms.Item(L(0)), orders2);
  EXPECT_TRUE(forms.IsLoaded(u"orders"));
  forms.Remove(u" Orders ");
  forms.Remove(u"never there");
  EXPECT_FALSE(forms.IsLoaded(u"orders"));
  // By member name as interpreted code reaches it.
  const rt::Variant held(GetRuntimeForms(session));
  EXPECT_TRUE(Same(CallMember(held, u"Count", rt::CallKind::Get), L(1)));
  // The empty member name reaches the default member Item; an unknown form comes back as Nothing
  // and not as an error.
  EXPECT_TRUE(CallMember(held, u"", rt::CallKind::Get, {S("missing")}).isNothing());
}

TEST_F(RuntimeFormsTest, TempVarsKeepOneValuePerName) {
  RuntimeTempVars& vars = *GetRuntimeTempVars(session);
  vars.Add(u" User ", S("ann"));
  vars.Add(u"user", S("bob"));
  EXPECT_EQ(vars.Count(), 1);
  EXPECT_TRUE(Same(GetTempVarValue(session, u"USER"), S("bob")));
  EXPECT_TRUE(GetTempVarValue(session, u"never set").isEmpty());
  const rt::Variant held(GetRuntimeTempVars(session));
  // Assigning to an Item that does not exist creates it, so the list now holds user and total;
  // removing TOTAL below leaves one.
  AssignMember(held, u"Item", {S("Total")}, L(5));
  EXPECT_TRUE(Same(CallMember(held, u"Item", rt::CallKind::Get, {S("total")}), L(5)));
  CallMember(held, u"Remove", rt::CallKind::Method, {S("TOTAL")});
  EXPECT_EQ(vars.Count(), 1);
  CallMember(held, u"RemoveAll", rt::CallKind::Method);
  EXPECT_EQ(vars.Count(), 0);
}

}  // namespace
}  // namespace vba
