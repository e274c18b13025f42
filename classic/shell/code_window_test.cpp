// The code window: the framed view of a module, the design lock's refusal,
// the sample module, the immediate window's history, Ctrl+F with its
// wrap-around and Ctrl+S saving the module with the key consumed.
#include <QPlainTextEdit>
#include <QTextCursor>

#include "classic/shell/shell_test_support.h"
#include "sys/fs.h"
#include "ui/key_codes.h"
#include "vba/object_catalog.h"

namespace classic::testing {
namespace {

class CodeWindowTest : public ShellTest {
 protected:
  void Open(const std::string& file) {
    MakeDatabase(Path("made.accdb"), {u"CREATE TABLE Customers (ID LONG)"});
    sys::RenameFile(dir / "made.accdb", dir / file, true);
    dialogs.fileAnswers.push_back(Path(file));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  std::u16string CodeText() const { return form->Caption(u"CodeWindowText"); }
};

TEST_F(CodeWindowTest, FramedViewDropsAttributeLinesAndListsTheHistory) {
  Open("code.accdb");
  std::u16string message;
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"MODULE", u"Module1", u"VBA",
                                     u"Attribute VB_Name = \"Module1\"\r\n  attribute VB_Exposed = False\r\n"
                                     u"Sub Hello() ' Attribute stays here\r\nEnd Sub",
                                     message))
      << Utf8(message);
  form->FillObjectList();
  QListWidget* objects = form->List(u"ObjectList");
  objects->setCurrentItem(objects->findItems(QStringLiteral("[Module] Module1"), Qt::MatchExactly).front());
  form->ActivateObject();
  EXPECT_EQ(form->ViewMode, 4);
  EXPECT_EQ(form->RibbonTab, u"MODULE");
  std::vector<std::u16string> lines = ListItems(u"WorkspaceList");
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[0], std::u16string(80, u'='));
  EXPECT_EQ(lines[2], u"  Active Module: [Module1]");
  EXPECT_EQ(std::vector<std::u16string>(lines.begin() + 4, lines.begin() + 9),
            (std::vector<std::u16string>{u"  Option Compare Database", u"  Option Explicit", u"",
                                         u"  Sub Hello() ' Attribute stays here", u"  End Sub"}));
  EXPECT_EQ(lines[lines.size() - 2],
            u"  (No expressions evaluated yet. Click 'Eval Expr (?)' to evaluate an expression.)");
  EXPECT_EQ(form->Caption(u"CodeWindowLabel"), u"IDE Code: Module1 (Code)");
  EXPECT_NE(CodeText().find(u"Sub Hello()"), std::u16string::npos);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"IDE Tools: [Module1] | VBA Module Editor");

  // The immediate window: a SELECT in the command bar is not proposed.
  form->Services().areas.evaluateExpressionText = [this](const std::u16string& e, std::u16string& value,
                                                     std::u16string&) {
    State().immediateHistory.push_back(e);
    value = std::u16string(1, u'3');
    return true;
  };
  form->SetCaption(u"SqlCommandBox", u"select * from Customers");
  dialogs.inputAnswers.push_back(u"  1 + 2 ");
  Click(u"VbaButton");  // the view kind of the code command
  Click(u"SqlBarAuxButton");
  EXPECT_EQ(dialogs.inputCalls.back().defaultText, u"DCount(\"*\", \"Customers\")");
  // The code view shown again lists the new line (and has the status line's last word).
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"VBA Module Editor (IDE): [Mod_Customers]");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Expression: 1 + 2\r\nResult: 3");
  lines = ListItems(u"WorkspaceList");
  EXPECT_EQ(lines[lines.size() - 2], u"  1 + 2");
  form->SetCaption(u"SqlCommandBox", u"Date()");
  Click(u"SqlBarAuxButton");  // cancelled
  EXPECT_EQ(dialogs.inputCalls.back().defaultText, u"Date()");
  State().immediateHistory.clear();
}

TEST_F(CodeWindowTest, LockedDatabaseShowsOnlyTheRefusal) {
  Open("locked.accde");
  State().activeRecordSource.clear();  // no table shown
  form->ViewCodeCommand();
  EXPECT_EQ(ListItems(u"WorkspaceList"),
            std::vector<std::u16string>{u"Design access denied: VBA code editor is locked in compiled applications."});
  EXPECT_TRUE(CodeText().empty());
  // The module chosen without an active object names the record source.
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"VBA Module Editor (IDE): [Mod_Database]");
  EXPECT_EQ(GetCurrentViewKind(State()), 9);
}

TEST_F(CodeWindowTest, SampleModuleFindAndSave) {
  Open("sample.accdb");
  State().activeRecordSource.clear();  // no table shown
  form->ViewCodeCommand();
  const std::vector<std::u16string> lines = ListItems(u"WorkspaceList");
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"      totalRows = StudioController.DCount(\"*\", \"Customers\")"),
            lines.end());
  EXPECT_TRUE(CodeText().empty());

  auto* box = static_cast<QPlainTextEdit*>(form->Control(u"CodeWindowText"));
  box->setPlainText(QStringLiteral("Sub A()\r\n  x = 1\r\nEnd Sub\r\nSub B()\r\n  x = 2\r\nEnd Sub"));
  QTextCursor end = box->textCursor();
  end.movePosition(QTextCursor::End);
  box->setTextCursor(end);
  auto find = [&](const std::u16string& text) {
    dialogs.inputAnswers.push_back(text);
    int16_t key = 'F';
    form->CodeWindowKeyDown(key, ui::shift::kCtrlMask);
    EXPECT_EQ(key, 0);
    return std::pair(box->textCursor().selectionStart(), box->textCursor().selectedText().toStdU16String());
  };
  // From the end it wraps to the first "sub"; again it moves to the next.
  EXPECT_EQ(find(u"sub"), std::pair(0, std::u16string(u"Sub")));
  EXPECT_EQ(find(u"SUB"), std::pair(static_cast<int>(box->toPlainText().indexOf(QStringLiteral("End Sub")) + 4),
                                    std::u16string(u"Sub")));
  const size_t shown = dialogs.messageCalls.size();
  find(u"nowhere");
  ASSERT_EQ(dialogs.messageCalls.size(), shown + 1);
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Text not found: nowhere");
  int16_t other = 'F';
  form->CodeWindowKeyDown(other, 0);  // without Ctrl nothing happens
  EXPECT_EQ(other, 'F');

  int16_t save = 'S';
  form->CodeWindowKeyDown(save, ui::shift::kCtrlMask);
  EXPECT_EQ(save, 0);
  EXPECT_EQ(dialogs.messageCalls.back().title, u"IDE Code Saved") << Utf8(dialogs.messageCalls.back().prompt);
  EXPECT_NE(ModuleSourceText(State(), u"Mod_Database").find(u"x = 2"), std::u16string::npos);
}

}  // namespace
}  // namespace classic::testing
