/*
 * Runs DoCmd lines as interpreted text and checks where their effect lands. With the host context
 * on, the evidence is the JSON from UiActionsJson and an empty forms collection. With it off, the
 * evidence is the open form, its Filter and the warnings flag, while the action list stays empty.
 */
#include "vba/exec/docmd_statement.h"

#include "vba/eval/eval_test_util.h"
#include "vba/exec/simple_statements.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/objects/runtime_form.h"

namespace vba {
namespace {

using namespace vba::testing;

class DoCmdStatement : public InterpreterTest {};

// Compares the whole queue as one text, so the order of the actions, the defaults of omitted
// arguments and the escaping are checked together.
TEST_F(DoCmdStatement, UnderTheHostWindowMethodsBecomeUiActions) {
  // Turning the context on starts a new action list, so the expected text holds nothing from
  // earlier code.
  SetHostUiContext(true, u"op-7");
  SetLocal("odd", rt::Variant(std::u16string(u"A\"B\\C\n\u0001")));
  const char* lines[] = {
      "DoCmd.OpenForm \"FrmAccounts\"",
      "DoCmd.OpenForm(\"F\", , , \"Id = 1\")",
      "docmd.close",
      "DoCmd.Close 3, \"Rpt\", 1",
      "DoCmd.OpenReport \"R\", , \"filter\", \"x > 1\"",
      "DoCmd.OpenQuery \"Q\", \"preview\"",
      "DoCmd.OpenTable \"T\"",
      "DoCmd.OpenForm  ",
      "DoCmd.OpenForm odd",
      "DoCmd.Maximize",
      "DoCmd.NoSuchMethod 1",
  };
  for (const char* line : lines) ExecuteStatement(rt::U(line));
  // The OpenForm line without a name leaves no entry between openTable and the form named by odd.
  // Skipped arguments keep their positions: in the second line "Id = 1" is still the fourth.
  EXPECT_EQ(UiActionsJson(),
            u"[{\"action\":\"openForm\",\"name\":\"FrmAccounts\",\"view\":0,\"whereCondition\":\"\",\"objectType\":2},"
            u"{\"action\":\"openForm\",\"name\":\"F\",\"view\":0,\"whereCondition\":\"Id = 1\",\"objectType\":2},"
            u"{\"action\":\"close\",\"name\":\"\",\"view\":0,\"whereCondition\":\"\",\"objectType\":2},"
            u"{\"action\":\"close\",\"name\":\"Rpt\",\"view\":1,\"whereCondition\":\"\",\"objectType\":3},"
            u"{\"action\":\"openReport\",\"name\":\"R\",\"view\":2,\"whereCondition\":\"x > 1\",\"objectType\":3},"
            u"{\"action\":\"openQuery\",\"name\":\"Q\",\"view\":0,\"whereCondition\":\"\",\"objectType\":1},"
            u"{\"action\":\"openTable\",\"name\":\"T\",\"view\":0,\"whereCondition\":\"\",\"objectType\":0},"
            u"{\"action\":\"openForm\",\"name\":\"A\\\"B\\\\C\\n\\u0001\",\"view\":0,\"whereCondition\":\"\",\"objectType\":2},"
            u"{\"action\":\"maximize\",\"name\":\"\",\"view\":0,\"whereCondition\":\"\",\"objectType\":0}]");
  // Queuing must not open a form in the interpreter as well.
  EXPECT_EQ(GetRuntimeForms()->Count(), 0);
  SetHostUiContext(false, u"");
}

TEST_F(DoCmdStatement, OutsideTheHostTheDoCmdObjectActs) {
  ExecuteStatement(u"DoCmd.OpenForm \"Orders\", , , \"Id = 2\"");
  ExecuteStatement(u"DoCmd.Maximize");
  ExecuteStatement(u"DoCmd.SetWarnings False");
  EXPECT_EQ(UiActionsJson(), u"[]");
  // The form was opened as "Orders" and is looked up as "orders", so the collection must find
  // names without regard to case.
  auto form = std::dynamic_pointer_cast<RuntimeForm>(GetRuntimeForms()->Item(rt::Variant(u"orders")));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Filter, u"Id = 2");
  // The statement obtained its DoCmd object through a separate call, so this also shows that the
  // setting outlasts that call.
  EXPECT_FALSE(NewDoCmd()->WarningsOn);
  // Without an argument the value is True, which undoes the False set above.
  ExecuteStatement(u"DoCmd.SetWarnings");
  EXPECT_TRUE(NewDoCmd()->WarningsOn);
  ExecuteStatement(u"DoCmd.Close acForm, \"Orders\"");
  EXPECT_EQ(GetRuntimeForms()->Count(), 0);
  // The view does not fit a Long, so the conversion raises 6 before OpenForm is called.
  EXPECT_EQ(ErrorOf([] { ExecuteStatement(u"DoCmd.OpenForm \"F\", 3000000000"); }).number, 6);
  // Leaves no form reference behind in the screen object.
  GetScreenObject().ActiveForm.reset();
}

}  // namespace
}  // namespace vba
