/*
 * Checks the lookups of names against state that each test builds in its own session: globals and
 * frames, a registered declare, databases and stored control values. The tests read a name both
 * before and after the state is set, so the order of their lines is part of the check. Where
 * identity matters, pointers are compared instead of contents.
 */
#include "vba/eval/names.h"

#include "engine/objects/engine_manager.h"
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class Names : public InterpreterTest {};

TEST_F(Names, LookupVariableSearchesTheFrameThenTheModuleLevel) {
  SetGlobal("MyVar", L(1));
  // No frame has been pushed yet, so the global answers.
  EXPECT_TRUE(Same(LookupVariable(session.scopes, u"  MYVAR  "), L(1)));
  PushFrame(session.scopes, u"Outer");
  SetLocal("MyVar", L(2));
  SetLocal("OnlyHere", L(3));
  // The local 2 hides the global 1.
  EXPECT_TRUE(Same(LookupVariable(session.scopes, u"myvar"), L(2)));
  PushFrame(session.scopes, u"Inner");
  // A called procedure never sees its caller's locals.
  EXPECT_TRUE(Same(LookupVariable(session.scopes, u"myvar"), L(1)));
  EXPECT_TRUE(LookupVariable(session.scopes, u"OnlyHere").isEmpty());
  // One pop for each push, so the last lookup sees only the module level again.
  PopFrame(session.scopes);
  PopFrame(session.scopes);
  EXPECT_TRUE(LookupVariable(session.scopes, u"nosuch").isEmpty());

  const auto d = platform::NewDictionary();
  SetGlobal("dict", rt::Variant(d));
  // The same pointer comes back: an object is given by reference, not copied.
  EXPECT_EQ(LookupVariable(session.scopes, u"dict").object(), d);
}

TEST_F(Names, IsDeclaredProcedure) {
  // False here comes from an empty registry; the check for Sleep below covers one that has entries
  // but no match.
  EXPECT_FALSE(IsDeclaredProcedure(session, u"GetTickCount"));
  session.declares.Register({u"GetTickCount", u"kernel32", u"GetTickCount", u"Long"});
  EXPECT_TRUE(IsDeclaredProcedure(session, u"gettickcount"));
  EXPECT_FALSE(IsDeclaredProcedure(session, u"Sleep"));
}

TEST_F(Names, GetCurrentDbIsTheSessionsDatabase) {
  EXPECT_EQ(GetCurrentDb(session), nullptr);
  // The null pointer of the line above reaches VBA code as Nothing.
  EXPECT_TRUE(Eval("CurrentDb").isNothing());
  ScratchDatabase classic({});
  SetInterpreterDatabase(session, classic.db);
  EXPECT_EQ(GetCurrentDb(session), classic.db);
  ScratchDatabase core({});
  // A second database replaces the first. Both stay open, so comparing pointers shows which one is
  // current.
  SetInterpreterDatabase(session, core.db);
  EXPECT_EQ(GetCurrentDb(session), core.db);
  EXPECT_EQ(Eval("CurrentDb()").object(), core.db);
}

TEST_F(Names, ControlPropertyByNameAndItsDefaults) {
  EXPECT_TRUE(ControlPropertyByName(session, u"txtName", u"Value").isEmpty());  // before any run
  BeginRunCapture(session);
  // The name is stored with blanks and found below in another case, since both sides are folded.
  // The value kept under Value also answers for Text.
  SetSessionControlValue(session.formSession, u" txtName ", u"Value", S("Ann"), false);
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"TxtName", u"Text"), S("Ann")));
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"TxtName", u"ListIndex"), L(-1)));
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"TxtName", u"Visible"), B(true)));
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"TxtName", u"Locked"), B(false)));
  EXPECT_TRUE(ControlPropertyByName(session, u"TxtName", u"Tag").isEmpty());
  // This control has stored properties, so a missing SelectedIndex is Empty; the unknown control
  // on the next line gets -1.
  EXPECT_TRUE(ControlPropertyByName(session, u"TxtName", u"SelectedIndex").isEmpty());
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"other", u"SelectedIndex"), L(-1)));
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"other", u"Enabled"), B(true)));
  SetSessionControlValue(session.formSession, u"lst", u"SelectedIndex", L(2), true);
  // ListIndex is answered from the stored SelectedIndex.
  EXPECT_TRUE(Same(ControlPropertyByName(session, u"LST", u"listindex"), L(2)));
  // The control keeps the name as first written.
  const rt::Variant* entry = session.formSession.RunControlState->Find(u"txtname");
  // The entry is dereferenced next, so a missing one must stop the test.
  ASSERT_TRUE(entry);
  EXPECT_TRUE(Same(CallMember(*entry, u"Item", rt::CallKind::Get, {S("__name")}), S("txtName")));
  // The last argument of SetSessionControlValue makes the difference: lst was stored with true and
  // is listed as changed, txtName with false and is not.
  EXPECT_TRUE(session.formSession.ChangedControls->Exists(S("lst")));
  EXPECT_FALSE(session.formSession.ChangedControls->Exists(S("txtname")));
}

}  // namespace
}  // namespace vba
