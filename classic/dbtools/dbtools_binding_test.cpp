/*
 * Drives the command through a real form with scripted dialog answers, and reads back the list,
 * the captions and the recorded dialog calls. The single test is one long sequence: it starts
 * without a database, opens one, and then runs the reports one after another on the same list.
 * Later checks rely on what earlier steps left there, so the steps cannot be reordered freely.
 */
#include "classic/dbtools/dbtools_binding.h"

#include <QPushButton>

#include "classic/shell/shell_test_support.h"

namespace classic {
namespace {

using testing::MakeDatabase;
using testing::Utf8;

class DatabaseToolsCommand : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The form must exist first, because the constructor adds the command to it at once.
    binding = std::make_unique<DatabaseToolsBinding>(*form);
  }
  // The answers are used in order, and nullopt stands for Cancel. Input calls are cleared for each
  // run, so index 0 is the choice and index 1 the name. Message calls are kept and add up over the
  // test.
  void Run(std::vector<std::optional<std::u16string>> answers) {
    dialogs.inputAnswers.assign(answers.begin(), answers.end());
    dialogs.inputCalls.clear();
    Click(u"DocumenterButton");
  }
  std::unique_ptr<DatabaseToolsBinding> binding;
};

TEST_F(DatabaseToolsCommand, AsksForAReportAndAppendsItsLinesToTheWorkspaceList) {
  Click(u"ToolsTabButton");
  auto* button = static_cast<QPushButton*>(form->Control(u"DocumenterButton"));
  ASSERT_TRUE(button->isVisible() && button->isEnabled());
  Run({u"1"});
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(Utf8(dialogs.messageCalls[0].prompt), "Please open a database first.");
  EXPECT_EQ(dialogs.messageCalls[0].style, 64);
  EXPECT_TRUE(dialogs.inputCalls.empty());

  MakeDatabase(Path("tools.accdb"), {u"CREATE TABLE Customers (CustomerID LONG PRIMARY KEY, Name TEXT(40))",
                                     u"CREATE TABLE [Order] (Id LONG, CustomerID LONG)",
                                     u"CREATE TABLE Orders (Id LONG)"});
  dialogs.fileAnswers.push_back(Path("tools.accdb"));
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  Click(u"ToolsTabButton");

  // The blanks around the 1 show that the choice is trimmed before it is compared.
  Run({u" 1 "});
  ASSERT_EQ(dialogs.inputCalls.size(), 1u);
  EXPECT_EQ(Utf8(dialogs.inputCalls[0].prompt),
            "Database Tools & Analysis:\r\n1 = Full Database Documenter\r\n2 = Object Dependencies Tracker\r\n"
            "3 = Table & Performance Analyzer");
  EXPECT_EQ(Utf8(dialogs.inputCalls[0].title), "Database Tools");
  EXPECT_EQ(Utf8(dialogs.inputCalls[0].defaultText), "1");
  std::vector<std::u16string> items = ListItems(u"WorkspaceList");
  ASSERT_GT(items.size(), 3u);
  EXPECT_TRUE(Shown(u"WorkspaceList"));
  EXPECT_EQ(items[0], std::u16string(80, u'='));
  EXPECT_EQ(Utf8(items[1]), "  QUORINDALE STUDIO - COMPLETE DATABASE DOCUMENTER SPECIFICATION");
  EXPECT_EQ(Utf8(items[2]), "  Database File : " + Utf8(Path("tools.accdb")));
  EXPECT_EQ(Utf8(form->Caption(u"WorkspaceTitleLabel")), "Database Documenter Specification");
  EXPECT_EQ(Utf8(form->Caption(u"StatusLabel")), "Completed database analysis tool.");
  // The length of the first report marks where the next one begins, as choice 2 appends: its heavy
  // rule is at index documenter and its heading one further.
  const size_t documenter = items.size();

  // The dependencies are appended below; the default object is Customers
  // while nothing is open in the workspace.
  Run({u"2", u"  Order "});
  ASSERT_EQ(dialogs.inputCalls.size(), 2u);
  EXPECT_EQ(Utf8(dialogs.inputCalls[1].prompt), "Enter object name to inspect dependencies:");
  EXPECT_EQ(Utf8(dialogs.inputCalls[1].title), "Object Dependencies");
  EXPECT_EQ(Utf8(dialogs.inputCalls[1].defaultText), "Customers");
  items = ListItems(u"WorkspaceList");
  ASSERT_GT(items.size(), documenter + 2);
  EXPECT_EQ(Utf8(items[documenter + 1]), "  OBJECT DEPENDENCIES & IMPACT ANALYSIS FOR: [Order]");
  EXPECT_EQ(Utf8(items.back()), std::string(80, '='));
  EXPECT_EQ(Utf8(form->Caption(u"WorkspaceTitleLabel")), "Object Dependencies: [Order]");

  // Choice 3 refuses an unknown table in one item and leaves the status line.
  form->SetStatus(u"before");
  Run({u"3", u"Nope"});
  EXPECT_EQ(Utf8(dialogs.inputCalls[1].prompt), "Enter table name to analyze:");
  EXPECT_EQ(Utf8(dialogs.inputCalls[1].title), "Table & Performance Analyzer");
  // Only the last item is read, because the failed report puts its single error line below the two
  // earlier reports.
  EXPECT_EQ(Utf8(ListItems(u"WorkspaceList").back()), "Analysis Error: Table not found: Nope");
  EXPECT_EQ(Utf8(form->Caption(u"WorkspaceTitleLabel")), "Table Analyzer Diagnostic: [Nope]");
  EXPECT_EQ(Utf8(form->Caption(u"StatusLabel")), "before");

  // Another choice, a blank or cancelled answer, or a cancelled name: nothing.
  items = ListItems(u"WorkspaceList");
  // U+3000 is the ideographic space, which must count as blank too. The last two answers choose a
  // valid report and then give no name, which has to end the command just as quietly.
  for (auto answers : std::vector<std::vector<std::optional<std::u16string>>>{
           {u"4"}, {u" \u3000"}, {std::nullopt}, {u"3", std::nullopt}, {u"2", u"  "}}) {
    Run(answers);
    EXPECT_EQ(ListItems(u"WorkspaceList"), items);
    EXPECT_EQ(Utf8(form->Caption(u"WorkspaceTitleLabel")), "Table Analyzer Diagnostic: [Nope]");
  }
  // Still the one message from the start: none of the refused answers opened a message box.
  EXPECT_EQ(dialogs.messageCalls.size(), 1u);

  // Choice 1 starts the list again.
  Run({u"1"});
  // The same length as the first time proves that the list was cleared; without that, the lines
  // would follow the older reports.
  EXPECT_EQ(ListItems(u"WorkspaceList").size(), documenter);
}

}  // namespace
}  // namespace classic
