// The Immediate window ("Eval Expr (?)") and Run Sub on the program's
// interpreter against the open database: expressions, domain aggregates,
// statements that write the file, and the interpreter's errors with their
// lines.
#include <QPlainTextEdit>

#include "classic/shell/whole_window_test_util.h"

namespace classic::testing {
namespace {

class ImmediateWindowTest : public WholeWindowTest {
 public:
  void SetUp() override {
    WholeWindowTest::SetUp();
    OpenShop();
  }
  // Evaluates the text through the window's button; the outcome box's text.
  std::u16string Evaluate(const std::u16string& text) {
    Forget();
    dialogs.inputAnswers = {text};
    Click(u"SqlBarAuxButton");
    return LastPrompt();
  }
};

TEST_F(ImmediateWindowTest, ExpressionsAndStatementsRunOnTheInterpreter) {
  struct Case {
    std::u16string text, shown;
  };
  const std::vector<Case> cases = {
      {u"? 1+2", u"Expression: ? 1+2\r\nResult: 3"},
      {u"? DLookup(\"Name\", \"Customers\", \"CustomerID = 2\")",
       u"Expression: ? DLookup(\"Name\", \"Customers\", \"CustomerID = 2\")\r\nResult: Bob"},
      {u"DCount(\"*\", \"Orders\") & \" orders\"", u"Expression: DCount(\"*\", \"Orders\") & \" orders\"\r\nResult: 2 orders"},
      {u"? Null", u"Expression: ? Null\r\nResult: Null"},
      // A statement runs: its Debug.Print is the result.
      {u"CurrentDb.Execute \"UPDATE Customers SET City = 'Kyiv' WHERE CustomerID = 1\": Debug.Print \"done\"",
       u"Expression: CurrentDb.Execute \"UPDATE Customers SET City = 'Kyiv' WHERE CustomerID = 1\": Debug.Print "
       u"\"done\"\r\nResult: done"},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(c.text), c.shown) << Utf8(c.text);
  EXPECT_EQ(Status(), u"Immediate Result: " + cases.back().text + u" ==> done");
  EXPECT_EQ(FileRows(u"SELECT City FROM Customers WHERE CustomerID = 1"), (std::vector<std::u16string>{u"Kyiv"}));
  // The code view lists what was evaluated.
  Activate(u"[Module] Module1");
  const std::vector<std::u16string> code = ListItems();
  EXPECT_NE(std::find(code.begin(), code.end(), u"  ? 1+2  ==>  3"), code.end());
}

TEST_F(ImmediateWindowTest, TheInterpretersErrorsAreShownWithTheirLines) {
  struct Case {
    std::u16string text, start;
  };
  const std::vector<Case> cases = {
      {u"? 1/0", u"Expression evaluation error: Expression Error: "},
      {u"? DLookup(\"Name\", \"NoSuchTable\")", u"Expression evaluation error: Expression Error: "},
      {u"Err.Raise 5", u"Expression evaluation error: Expression Error: Line 1 [Err.Raise 5]: "},
  };
  for (const Case& c : cases) {
    const std::u16string shown = Evaluate(c.text);
    EXPECT_TRUE(shown.starts_with(c.start)) << Utf8(c.text) << ": " << Utf8(shown);
    EXPECT_GT(shown.size(), c.start.size()) << Utf8(c.text);
    EXPECT_EQ(dialogs.messageCalls.back().title, u"Immediate Window");
  }
  // Without a database an expression still evaluates; CurrentDb says there is none.
  Click(u"CloseDbButton");
  EXPECT_EQ(Evaluate(u"? 2*21"), u"Expression: ? 2*21\r\nResult: 42");
  EXPECT_TRUE(Evaluate(u"? DCount(\"*\", \"Customers\")").starts_with(u"Expression evaluation error: ")) << Utf8(LastPrompt());
}

TEST_F(ImmediateWindowTest, RunSubShowsTheCodesOwnErrorWithItsLine) {
  Activate(u"[Module] Module1");
  auto* code = static_cast<QPlainTextEdit*>(Form().Control(u"CodeWindowText"));
  code->setPlainText(QStringLiteral("Sub Go()\n    Dim n As Long\n    n = \"many\"\nEnd Sub\n"));
  Forget();
  Click(u"RunSubButton");
  ASSERT_FALSE(dialogs.messageCalls.empty());
  EXPECT_TRUE(LastPrompt().starts_with(u"VBA Module error: Line 3")) << Utf8(LastPrompt());
  // Code that runs reports what it showed.
  code->setPlainText(QStringLiteral("Sub Hello()\n    MsgBox \"hi \" & (2 * 2)\nEnd Sub\n"));
  Forget();
  Click(u"RunSubButton");
  EXPECT_EQ(Status(), u"IDE Executed ==> hi 4") << Utf8(LastPrompt());
}

}  // namespace
}  // namespace classic::testing
