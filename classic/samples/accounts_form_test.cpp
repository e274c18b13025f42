// The sample accounts form in the real window: its outline of TblAccounts,
// expanding and collapsing, showing, adding, editing and deleting accounts,
// a refused INSERT kept on screen, and the search; the outline's depth
// limit on the handlers' own state.
#include <QListWidget>
#include <QPushButton>

#include "classic/formview/form_view_test_support.h"
#include "classic/samples/accounts_form.h"
#include "automation/conv.h"
#include "engine/objects/recordset.h"
#include "forms/form_json.h"
#include "forms/form_layout.h"
#include "reports/report_source.h"
#include "ui/dialog_service.h"
#include "shell_core/shell_state.h"

namespace classic::testing {
namespace {

using Lines = std::vector<std::u16string>;

// Fields not set here keep the values of StandardLayoutControl. The list takes the left column,
// from 150 to 5150 twips, and the rest stack in a column from 6000 to 8000, so the two never
// overlap within the form width of 9000.
forms::LayoutControl At(std::u16string_view type, std::u16string_view name, int top, int height = 300) {
  forms::LayoutControl c = forms::StandardLayoutControl();
  c.CtlType = std::u16string(type);
  c.CtlName = std::u16string(name);
  c.Caption = std::u16string(name);
  c.LeftTw = type == u"ListBox" ? 150 : 6000;
  c.TopTw = top;
  c.WidthTw = type == u"ListBox" ? 5000 : 2000;
  c.HeightTw = height;
  return c;
}

// Opens a small accounts database and a saved FRMACCOUNTS form in the real window before each
// test. The helpers then act on the live widgets, while Stored reads the tables directly, so a
// test can compare what is shown with what was written.
class AccountsFormTest : public BoundWindowTest {
 protected:
  void SetUp() override {
    BoundWindowTest::SetUp();
    // The rows are picked for their edge cases: 3 has a Null currency, 4 a Null parent instead of
    // 0, and 5 a parent that does not exist. The unique index on AccId is what later makes an
    // INSERT fail.
    MakeDatabase(Path("acc.accdb"),
                 {u"CREATE TABLE TblAccounts (Ref_ID LONG, AccId TEXT(10), AccName TEXT(40), IsPrimary TEXT(5), "
                  u"AccParent LONG, CurrencyId LONG)",
                  u"CREATE UNIQUE INDEX AccCode ON TblAccounts (AccId)",
                  u"INSERT INTO TblAccounts VALUES (1, '1', 'Assets', '1', 0, 1)",
                  u"INSERT INTO TblAccounts VALUES (2, '11', 'Cash', '0', 1, 1)",
                  u"INSERT INTO TblAccounts VALUES (3, '111', 'Petty', '0', 2, NULL)",
                  u"INSERT INTO TblAccounts VALUES (4, '2', 'Liabilities', '1', NULL, 1)",
                  u"INSERT INTO TblAccounts VALUES (5, '9', 'Orphan', '0', 99, 1)"});
    // The answer must be queued before the click, because the open handler asks for the file while
    // the click runs.
    dialogs.fileAnswers.push_back(Path("acc.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
    forms::FormLayout f;
    forms::ResetFormLayout(f, u"FRMACCOUNTS");
    f.RecordSource = u"TblAccounts";
    f.SectionPresent = {true, false, false, false, false};
    f.SectionHeightTw = {7000, 0, 0, 0, 0};
    f.FormWidthTw = 9000;
    f.Controls.push_back(At(u"ListBox", u"lstTree", 100, 5000));
    // One running offset serves both loops: the text boxes start at 100 to 2020 and the buttons at
    // 2340 to 4260. The step of 320 leaves 20 twips between controls 300 high.
    int top = 100;
    for (std::u16string_view box : {u"txtRefId", u"txtAccId", u"txtAccName", u"txtIsPrimary", u"txtAccParent",
                                    u"txtCurr", u"txtSearch"}) {
      f.Controls.push_back(At(u"TextBox", box, top));
      top += 320;
    }
    for (std::u16string_view button :
         {u"btnAdd", u"btnEdit", u"btnDelete", u"btnSave", u"btnCancel", u"BTNREFRESH", u"BTNCLEARSEARCH"}) {
      f.Controls.push_back(At(u"CommandButton", button, top));
      top += 320;
    }
    // The count is stored apart from the vector, so it is set only after the last control has been
    // added.
    f.ControlCount = int32_t(f.Controls.size());
    std::u16string error;
    ASSERT_TRUE(forms::SaveCurrentFormAppObject(State().session, u"FRMACCOUNTS", f, error)) << Utf8(error);
    Area().DoCmdOpenForm(u"FRMACCOUNTS", u"");
    ASSERT_EQ(form->ViewMode, 10);
  }

  // Goes from the name to the layout index, then to the pool slot owned by that index; slots are
  // numbered from 1. Yields null when the name is unknown or no slot holds the control, and Tree
  // and Press use the result unchecked.
  QWidget* Pooled(std::u16string_view name) {
    FormViewRenderer& r = Area().Renderer();
    const int32_t index = Area().FindLayoutControl(name);
    for (int32_t n = 1; n <= kPoolSize; ++n)
      if (index >= 0 && r.PoolOwner[size_t(n)] == index) return r.GetPooledControl(n);
    return nullptr;
  }
  QListWidget* Tree() { return static_cast<QListWidget*>(Pooled(u"lstTree")); }
  Lines Rows() {
    Lines out;
    for (int i = 0; i < Tree()->count(); ++i) out.push_back(Tree()->item(i)->text().toStdU16String());
    return out;
  }
  std::u16string Box(std::u16string_view name) { return Area().Renderer().GetControlText(name); }
  void Type(std::u16string_view name, std::u16string_view text) {
    Area().Renderer().SetControlText(name, text);  // raises the box's Change as typing does
  }
  void Press(std::u16string_view button) { static_cast<QPushButton*>(Pooled(button))->click(); }
  // The row is made current before the signal, since the handlers work on the selected line. The
  // signals are emitted directly, so a double pick raises no plain click first. The row must
  // exist.
  void Pick(int row, bool twice = false) {
    Tree()->setCurrentRow(row);
    if (twice) emit Tree()->itemDoubleClicked(Tree()->item(row));
    else emit Tree()->itemClicked(Tree()->item(row));
  }
  std::u16string Stored(const std::u16string& sql) {
    auto rs = reports::OpenReportRows(*Db(), sql);
    const rt::Variant v = rs->IsEOF() ? rt::Variant(std::u16string(u"<none>")) : rs->GetFieldValue(0);
    rs->Close();
    return v.isNull() ? u"<Null>" : rt::ToText(v);
  }
};

TEST_F(AccountsFormTest, OutlineExpandsAndShowsTheSelectedAccount) {
  // Top-level accounts (parent 0 or Null) in code order; an orphan is never shown.
  EXPECT_EQ(Rows(), (Lines{u"[+] 1 - Assets", u"    2 - Liabilities"}));
  // TempTreeDisplay holds the lines on show, not the five accounts of the table.
  EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM TempTreeDisplay"), u"2");

  Pick(0, true);
  // Each level indents by 7 spaces, and a leaf has 4 blanks where a parent has its mark. Petty, a
  // leaf at level 2, therefore starts after 2 * 7 + 4 = 18 spaces.
  EXPECT_EQ(Rows(), (Lines{u"[-] 1 - Assets", u"       [+] 11 - Cash", u"    2 - Liabilities"}));
  EXPECT_EQ(Tree()->currentRow(), 0);  // the toggled row stays selected
  Pick(1, true);
  EXPECT_EQ(Rows(), (Lines{u"[-] 1 - Assets", u"       [-] 11 - Cash", u"                  111 - Petty",
                           u"    2 - Liabilities"}));
  // Levels count from 0: Assets is 0, Cash 1 and Petty 2.
  EXPECT_EQ(Stored(u"SELECT NodeLevel FROM TempTreeDisplay WHERE RefID = 3"), u"2");

  // A Null currency shows as 1.
  Pick(2);
  EXPECT_EQ(Box(u"txtAccName"), u"Petty");
  EXPECT_EQ(Box(u"txtAccParent"), u"2");
  EXPECT_EQ(Box(u"txtCurr"), u"1");

  // Collapsing the top hides the subtree; expanding again brings Cash back expanded.
  Pick(0, true);
  EXPECT_EQ(Rows(), (Lines{u"[+] 1 - Assets", u"    2 - Liabilities"}));
  Pick(0, true);
  // Four rows rather than three: collapsing Assets left Cash marked as expanded, so Petty returns
  // with it.
  EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(AccountsFormTest, AddEditDeleteAndARefusedInsertKeptOnScreen) {
  // Supplies the plain click that a double pick leaves out.
  Pick(1);
  // Edit: a double click on a leaf edits it.
  Pick(1, true);
  EXPECT_FALSE(Pooled(u"btnAdd")->isEnabled());
  EXPECT_TRUE(Pooled(u"btnSave")->isEnabled());
  Type(u"txtAccName", u"Debts");
  Press(u"btnSave");
  EXPECT_EQ(Stored(u"SELECT AccName FROM TblAccounts WHERE Ref_ID = 4"), u"Debts");
  EXPECT_EQ(Rows(), (Lines{u"[+] 1 - Assets", u"    2 - Debts"}));
  EXPECT_TRUE(Pooled(u"btnAdd")->isEnabled());

  // Add: cleared boxes, a parent that is no number saved as 0, the next Ref_ID.
  Press(u"btnAdd");
  EXPECT_EQ(Box(u"txtIsPrimary"), u"0");
  EXPECT_EQ(Box(u"txtCurr"), u"1");
  Type(u"txtAccId", u"3");
  // The quote would end the SQL text early if the statement did not double it.
  Type(u"txtAccName", u"O'Brien");
  Type(u"txtAccParent", u"x");
  Press(u"btnSave");
  // The highest Ref_ID so far is 5, so the new account gets 6; the typed "x" became parent 0,
  // which also puts the account at the top level.
  EXPECT_EQ(Stored(u"SELECT Ref_ID & '/' & AccParent & '/' & IsPrimary FROM TblAccounts WHERE AccId = '3'"),
            u"6/0/0");
  EXPECT_EQ(Rows().back(), u"    3 - O'Brien");

  // A refused INSERT (the code is taken) is shown; the form stays in Add with the entries.
  Press(u"btnAdd");
  // Code 1 already belongs to Assets, so the AccCode index refuses the row.
  Type(u"txtAccId", u"1");
  Type(u"txtAccName", u"Twin");
  dialogs.messageCalls.clear();
  Press(u"btnSave");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  // Only the start is compared, as the rest is the reason for the failure.
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"The account could not be saved: "))
      << Utf8(dialogs.messageCalls[0].prompt);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Accounts");
  EXPECT_EQ(Box(u"txtAccName"), u"Twin");
  EXPECT_TRUE(Pooled(u"btnSave")->isEnabled());
  // The list stays disabled while adding, so the selection cannot change under the entries.
  EXPECT_FALSE(Pooled(u"lstTree")->isEnabled());
  // Validation: a blank name is the only message, even with a blank code.
  Type(u"txtAccId", u"");
  Type(u"txtAccName", u"");
  dialogs.messageCalls.clear();
  Press(u"btnSave");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Account name cannot be empty.");
  Press(u"btnCancel");
  EXPECT_TRUE(Pooled(u"lstTree")->isEnabled());

  // Delete: a parent is refused before the question; No keeps, Yes deletes.
  struct Step {
    int row;
    int32_t answer;
    std::u16string prompt;
    std::u16string stored;  // Ref_ID 1 / 4 afterwards
  };
  // The order matters, as the last step removes row 1. The first step queues Yes although no
  // question is due, so a delete that slipped past the parent check would show in the stored
  // names.
  const Step steps[] = {
      {0, ui::answer::kYes, u"An account with sub-accounts cannot be deleted.", u"Assets/Debts"},
      {1, ui::answer::kNo, u"Are you sure you want to delete this account?", u"Assets/Debts"},
      {1, ui::answer::kYes, u"Are you sure you want to delete this account?", u"Assets/<none>"},
  };
  for (const Step& s : steps) {
    Pick(s.row);
    dialogs.messageCalls.clear();
    // Replaces the whole queue, so the answer left unused by the refused step does not reach the
    // next question.
    dialogs.messageAnswers = {s.answer};
    Press(u"btnDelete");
    ASSERT_EQ(dialogs.messageCalls.size(), 1u);
    EXPECT_EQ(dialogs.messageCalls[0].prompt, s.prompt);
    EXPECT_EQ(Stored(u"SELECT AccName FROM TblAccounts WHERE Ref_ID = 1") + u"/" +
                  Stored(u"SELECT AccName FROM TblAccounts WHERE Ref_ID = 4"),
              s.stored);
  }
}

TEST_F(AccountsFormTest, SearchMatchesCodesAndNamesWithAQuote) {
  // The row is added behind the form's back, so the outline needs the refresh below before it
  // knows the account.
  Execute(*Db(), u"INSERT INTO TblAccounts VALUES (7, '5', 'O''Hara', '0', 0, 1)");
  Press(u"BTNREFRESH");
  // Matches are listed flat, without marks or indent, and include accounts whose parents are
  // collapsed: "1" finds Cash and Petty by their codes. With no match, a single notice line takes
  // the place of the rows.
  const std::pair<std::u16string, Lines> cases[] = {
      {u"'", {u"5 - O'Hara"}},
      {u"1", {u"1 - Assets", u"11 - Cash", u"111 - Petty"}},
      {u"zzz", {u"No matching accounts found"}},
  };
  for (const auto& [text, rows] : cases) {
    Type(u"txtSearch", text);
    EXPECT_EQ(Rows(), rows) << Utf8(text);
  }
  // The search is not a filter of the form's rows; clearing brings the outline back.
  EXPECT_EQ(form->Caption(u"RecordCountLabel"), u"of 5");  // the rows opened with the form
  Press(u"BTNCLEARSEARCH");
  EXPECT_EQ(Box(u"txtSearch"), u"");
  EXPECT_EQ(Rows(), (Lines{u"[+] 1 - Assets", u"    2 - Liabilities", u"    5 - O'Hara"}));
}

TEST_F(AccountsFormTest, AnAccountThatCannotBeReadEndsTheHandlerWithAMessage) {
  // The Null code and name are what the refresh cannot read; the error must end as one message
  // instead of escaping the click.
  Execute(*Db(), u"INSERT INTO TblAccounts VALUES (8, NULL, NULL, NULL, 0, 1)");
  dialogs.messageCalls.clear();
  Press(u"BTNREFRESH");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Form event error: ")) << Utf8(dialogs.messageCalls[0].prompt);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Form Event");
}

// Runs without a window or database: the host is Nothing and there is no message function, which
// is enough because the outline is built from the maps filled here. The session is declared first
// because the form keeps a reference to it.
TEST(AccountsOutline, LevelsBeyondFiftyAreNotShown) {
  const vba::Session session;
  AccountsForm f(session, rt::Variant::Nothing(), nullptr);
  for (int32_t id = 1; id <= 60; ++id) {
    const std::u16string n = rt::IntToText(id);
    // Builds a single chain in which account n is the only child of n - 1, starting under parent
    // 0. With each one marked expanded, nothing but the depth limit can stop the walk.
    f.ChildAccounts[u"P" + rt::IntToText(id - 1)].push_back(n + u"|" + n + u"|A" + n + u"|0|" +
                                                             rt::IntToText(id - 1) + u"|1");
    const std::u16string key = u"E" + n;
    f.ExpandedAccounts.push_back(u"1", &key);
  }
  f.AddChildTreeLines(0, 0);
  ASSERT_EQ(f.TreeLines.size(), 51u);  // levels 0 to 50
  const std::u16string& last = f.TreeLines.at(50);
  // Account n sits at level n - 1, so the last line is account 51, with parent and level both 50
  // and an indent of 50 * 7 = 350 spaces. It still carries "[-]", though its child 52 is left out.
  EXPECT_TRUE(last.starts_with(u"51|50|51|A51|0|50|1|" + std::u16string(350, u' ') + u"[-] 51 - A51")) << Utf8(last);
}

}  // namespace
}  // namespace classic::testing
