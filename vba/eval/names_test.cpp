#include "vba/eval/names.h"

#include "engine/objects/engine_manager.h"
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class Names : public InterpreterTest {};

TEST_F(Names, LookupVariableSearchesTheFrameThenTheModuleLevel) {
  SetGlobal("MyVar", L(1));
  EXPECT_TRUE(Same(LookupVariable(u"  MYVAR  "), L(1)));
  PushFrame(u"Outer");
  SetLocal("MyVar", L(2));
  SetLocal("OnlyHere", L(3));
  EXPECT_TRUE(Same(LookupVariable(u"myvar"), L(2)));
  PushFrame(u"Inner");
  // A called procedure never sees its caller's locals.
  EXPECT_TRUE(Same(LookupVariable(u"myvar"), L(1)));
  EXPECT_TRUE(LookupVariable(u"OnlyHere").isEmpty());
  PopFrame();
  PopFrame();
  EXPECT_TRUE(LookupVariable(u"nosuch").isEmpty());

  const auto d = platform::NewDictionary();
  SetGlobal("dict", rt::Variant(d));
  EXPECT_EQ(LookupVariable(u"dict").object(), d);
}

TEST_F(Names, IsDeclaredProcedure) {
  EXPECT_FALSE(IsDeclaredProcedure(u"GetTickCount"));
  RegisterDeclaredProcedure({u"GetTickCount", u"kernel32", u"GetTickCount", u"Long"});
  EXPECT_TRUE(IsDeclaredProcedure(u"gettickcount"));
  EXPECT_FALSE(IsDeclaredProcedure(u"Sleep"));
}

TEST_F(Names, GetCurrentDbIsTheSessionsDatabase) {
  EXPECT_EQ(GetCurrentDb(), nullptr);
  EXPECT_TRUE(Eval("CurrentDb").isNothing());
  ScratchDatabase classic({});
  SetInterpreterDatabase(session, classic.db);
  EXPECT_EQ(GetCurrentDb(), classic.db);
  ScratchDatabase core({});
  SetInterpreterDatabase(session, core.db);
  EXPECT_EQ(GetCurrentDb(), core.db);
  EXPECT_EQ(Eval("CurrentDb()").object(), core.db);
}

TEST_F(Names, ControlPropertyByNameAndItsDefaults) {
  EXPECT_TRUE(ControlPropertyByName(u"txtName", u"Value").isEmpty());  // before any run
  BeginRunCapture(session);
  SetSessionControlValue(session.formSession, u" txtName ", u"Value", S("Ann"), false);
  EXPECT_TRUE(Same(ControlPropertyByName(u"TxtName", u"Text"), S("Ann")));
  EXPECT_TRUE(Same(ControlPropertyByName(u"TxtName", u"ListIndex"), L(-1)));
  EXPECT_TRUE(Same(ControlPropertyByName(u"TxtName", u"Visible"), B(true)));
  EXPECT_TRUE(Same(ControlPropertyByName(u"TxtName", u"Locked"), B(false)));
  EXPECT_TRUE(ControlPropertyByName(u"TxtName", u"Tag").isEmpty());
  EXPECT_TRUE(ControlPropertyByName(u"TxtName", u"SelectedIndex").isEmpty());
  EXPECT_TRUE(Same(ControlPropertyByName(u"other", u"SelectedIndex"), L(-1)));
  EXPECT_TRUE(Same(ControlPropertyByName(u"other", u"Enabled"), B(true)));
  SetSessionControlValue(session.formSession, u"lst", u"SelectedIndex", L(2), true);
  EXPECT_TRUE(Same(ControlPropertyByName(u"LST", u"listindex"), L(2)));
  // The control keeps the name as first written.
  const rt::Variant* entry = session.formSession.RunControlState->Find(u"txtname");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(Same(CallMember(*entry, u"Item", rt::CallKind::Get, {S("__name")}), S("txtName")));
  EXPECT_TRUE(session.formSession.ChangedControls->Exists(S("lst")));
  EXPECT_FALSE(session.formSession.ChangedControls->Exists(S("txtname")));
}

}  // namespace
}  // namespace vba
