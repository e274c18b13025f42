// Nothing the user typed is lost and nothing stale stays on screen: Form
// View's edits are saved when the record changes or the window closes (a
// refused save keeps them on screen), an unsaved table design is asked for
// before the window closes, another database empties the views of the first,
// an action query and a record deleted elsewhere show the rows as they are,
// and a Viewer's Compact & Repair is refused before it starts.
#include <filesystem>

#include "classic/designers/designer_binding.h"
#include "classic/designers/table_designer.h"
#include "classic/formview/form_view_area.h"
#include "classic/querydesign/query_designer.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/form_view_binding.h"
#include "classic/shell/whole_window_test_util.h"
#include "core/password_hash.h"
#include "engine/sql/sql_layer.h"

namespace classic::testing {
namespace {

class UnsavedWorkTest : public WholeWindowTest {
 public:
  void SetUp() override {
    WholeWindowTest::SetUp();
    OpenShop();
  }
  FormViewArea& FormView() { return window->FormView().Area(); }
  // The pooled text box that shows the field in Form View.
  QLineEdit* FieldBox(std::u16string_view field) {
    FormViewArea& area = FormView();
    for (int32_t n = 1; n <= kPoolTextBoxes; ++n) {
      const int32_t owner = area.Renderer().PoolOwner[size_t(n)];
      if (owner >= 0 && rt::TextEquals(area.Runtime().BoundFieldName(owner), field))
        return static_cast<QLineEdit*>(area.Renderer().GetPooledControl(n));
    }
    return nullptr;
  }
  std::u16string CityOf(int id) {
    const auto rows = FileRows(u"SELECT City FROM Customers WHERE CustomerID = " + rt::IntToText(id));
    return rows.empty() ? u"" : rows[0];
  }
};

TEST_F(UnsavedWorkTest, FormViewEditsAreSavedWhenTheRecordChangesOrTheWindowCloses) {
  Activate(u"[Form] CustomerForm");
  ASSERT_EQ(Form().ViewMode, 10);
  Click(u"NavLastButton");
  ASSERT_NE(FieldBox(u"City"), nullptr);
  FieldBox(u"City")->setText(QStringLiteral("Paris"));
  Click(u"NavPreviousButton");
  EXPECT_EQ(CityOf(3), u"Paris");
  EXPECT_EQ(Form().Caption(u"RecordNumberBox"), u"2");

  // A save the table refuses (Name is required) says why and keeps the
  // record and the edit on screen.
  FieldBox(u"Name")->setText(QString());
  Click(u"NavNextButton");
  EXPECT_TRUE(LastPrompt().starts_with(u"Could not update record: ")) << Utf8(LastPrompt());
  EXPECT_EQ(Form().Caption(u"RecordNumberBox"), u"2");
  EXPECT_TRUE(FieldBox(u"Name")->text().isEmpty());

  // The window closes only with the edit saved or discarded: the refusal is
  // said again, and No stays.
  dialogs.messageAnswers = {ui::answer::kOk, ui::answer::kNo};
  ASSERT_FALSE(Form().close());
  ASSERT_NE(FieldBox(u"Name"), nullptr);
  FieldBox(u"Name")->setText(QStringLiteral("Bea"));
  FieldBox(u"City")->setText(QStringLiteral("Bern"));
  EXPECT_TRUE(Form().close());
  EXPECT_EQ(FileRows(u"SELECT Name, City FROM Customers WHERE CustomerID = 2"),
            (std::vector<std::u16string>{u"Bea|Bern"}));
}

TEST_F(UnsavedWorkTest, ValuesTypedOnTheNewRecordOfAFormAddOne) {
  Activate(u"[Form] CustomerForm");
  Click(u"NavNewButton");
  ASSERT_EQ(Form().Caption(u"CurrentRecordLabel"), u"Current Record: (New)");
  FieldBox(u"Name")->setText(QStringLiteral("Dan"));
  FieldBox(u"City")->setText(QStringLiteral("Kyiv"));
  Click(u"NavFirstButton");
  EXPECT_EQ(FileRows(u"SELECT Name, City FROM Customers WHERE CustomerID = 4"),
            (std::vector<std::u16string>{u"Dan|Kyiv"}));
}

TEST_F(UnsavedWorkTest, ClosingAsksForAnUnsavedTableDesign) {
  struct Case {
    int32_t answer;
    std::optional<std::u16string> name;
    bool closes;
    bool stored;
  };
  const std::vector<Case> cases = {{ui::answer::kCancel, std::nullopt, false, false},
                                   {ui::answer::kYes, std::nullopt, false, false},  // the name asked, cancelled
                                   {ui::answer::kNo, std::nullopt, true, false},
                                   {ui::answer::kYes, u"Memo1", true, true}};
  for (const Case& c : cases) {
    Click(u"CreateTabButton");
    Click(u"NewTableButton");
    window->Designers().Table().OpenDesignEditor(1, 1);
    CellEditor()->setText(QStringLiteral("Title"));
    Forget();
    dialogs.messageAnswers = {c.answer};
    if (c.name) dialogs.inputAnswers = {*c.name};
    EXPECT_EQ(Form().close(), c.closes) << c.answer;
    ASSERT_FALSE(dialogs.messageCalls.empty());
    EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Do you want to save the new table design [Table1]?"))
        << Utf8(dialogs.messageCalls[0].prompt);
    EXPECT_EQ(FileRows(u"SELECT COUNT(*) FROM MSysObjects WHERE Name = 'Memo1'"),
              (std::vector<std::u16string>{c.stored ? u"1" : u"0"}));
    if (c.closes && !c.stored) Open(DbPath());
  }
}

TEST_F(UnsavedWorkTest, ClosingAsksForANewQueryDesign) {
  Click(u"CreateTabButton");
  Click(u"QbeDesignButton");
  ASSERT_EQ(Form().ViewMode, 12);
  window->QueryDesign().Designer().AddTableToDesignCanvas(u"[Table] Customers");
  dialogs.messageAnswers = {ui::answer::kYes};
  dialogs.inputAnswers = {u"qryAll"};
  EXPECT_TRUE(Form().close());
  ASSERT_FALSE(dialogs.messageCalls.empty());
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Do you want to save the new query design?"))
      << Utf8(dialogs.messageCalls[0].prompt);
  EXPECT_EQ(FileRows(u"SELECT COUNT(*) FROM MSysObjects WHERE Name = 'qryAll'"), (std::vector<std::u16string>{u"1"}));
}

TEST_F(UnsavedWorkTest, AnotherDatabaseTakesThePendingEditAndEmptiesTheViews) {
  MakeDatabase(Path("other.accdb"), {u"CREATE TABLE Other (A LONG)"});
  Activate(u"Customers");
  Form().Services().areas.moveCellEditor(1, 0);
  ASSERT_TRUE(CellEditor()->isVisible());
  CellEditor()->setText(QStringLiteral("Alma"));
  Open(Path("other.accdb"));
  EXPECT_EQ(FileRows(u"SELECT Name FROM Customers WHERE CustomerID = 1"), (std::vector<std::u16string>{u"Alma"}));
  EXPECT_FALSE(CellEditor()->isVisible());
  EXPECT_EQ(Form().ViewMode, 0);
  // The new file's first table is shown, none of the old one's rows.
  EXPECT_EQ(Form().Caption(u"WorkspaceTitleLabel"), u"Datasheet View: [Other]");
  EXPECT_EQ(State().activeRecordSource, u"Other");
  EXPECT_EQ(Form().Caption(u"RecordCountLabel"), u"of 0");
}

TEST_F(UnsavedWorkTest, AnActionQueryShowsTheRowsAsTheyAreNow) {
  Activate(u"Customers");
  ASSERT_EQ(Form().Caption(u"RecordCountLabel"), u"of 3");
  Form().SetCaption(u"SqlCommandBox", u"DELETE FROM Customers WHERE CustomerID = 3");
  Click(u"RunSqlButton");
  EXPECT_EQ(Form().Caption(u"RecordCountLabel"), u"of 2");
  EXPECT_EQ(Status(), u"Action query executed successfully (1 records affected).");
  // A SQL result whose rows the statement may have changed is closed.
  Form().SetCaption(u"SqlCommandBox", u"SELECT Name FROM Customers");
  Click(u"RunSqlButton");
  ASSERT_EQ(Form().Caption(u"RecordCountLabel"), u"of 2");
  Form().SetCaption(u"SqlCommandBox", u"DELETE FROM Orders WHERE OrderID = 1");
  Click(u"RunSqlButton");
  EXPECT_EQ(State().currentRecordset, nullptr);
  EXPECT_EQ(Form().Caption(u"RecordCountLabel"), u"of 0");
}

TEST_F(UnsavedWorkTest, AnEditOfARecordDeletedElsewhereSaysSo) {
  Activate(u"Customers");
  // Another user deletes the third customer through an engine of its own.
  {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(DbPath());
    Execute(*db, u"DELETE FROM Customers WHERE CustomerID = 3");
    db->Close();
  }
  Form().Services().areas.moveCellEditor(1, 2);
  if (CellEditor()->isVisible()) {
    CellEditor()->setText(QStringLiteral("Cyd"));
    Form().Services().areas.commitCellEdit();
  }
  const std::u16string said = LastPrompt() + u" " + Status();
  EXPECT_EQ(said.find(u"disk page"), std::u16string::npos) << Utf8(said);
  EXPECT_NE(said.find(u"deleted"), std::u16string::npos) << Utf8(said);
  EXPECT_EQ(FileRows(u"SELECT Name FROM Customers ORDER BY CustomerID"),
            (std::vector<std::u16string>{u"Ada", u"Bob"}));
}

TEST_F(UnsavedWorkTest, AViewersCompactAndRepairIsRefusedBeforeItStarts) {
  const std::u16string path = Path("secured.accdb");
  const std::u16string salt = u"saltreader";
  MakeDatabase(path, {u"CREATE TABLE [QD_SysUsers] ([UserId] COUNTER PRIMARY KEY, [Username] TEXT(64), "
                      u"[DisplayName] TEXT(128), [Role] TEXT(24), [Salt] TEXT(32), [PasswordHash] TEXT(128), "
                      u"[IsActive] TEXT(4), [CreatedUtc] TEXT(32))",
                      u"INSERT INTO QD_SysUsers (Username, DisplayName, Role, Salt, PasswordHash, IsActive) VALUES "
                      u"('reader', 'reader', 'Viewer', '" + salt + u"', '" + core::HashPassword(u"r3ad", salt) +
                          u"', '1')"});
  dialogs.inputAnswers = {u"reader", u"r3ad"};
  Open(path);
  ASSERT_TRUE(IsReadOnlyWindow(State()));
  Forget();
  Click(u"FileTabButton");
  Click(u"CompactRepairButton");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"The account [reader] (Viewer) may not compact"))
      << Utf8(dialogs.messageCalls[0].prompt);
  EXPECT_TRUE(dialogs.inputCalls.empty());  // no second sign-in
  EXPECT_FALSE(std::filesystem::exists(storage::PathUtf8(path + u".repair_bak")));
  EXPECT_TRUE(GetActiveDatabase(State()));
  EXPECT_EQ(GetActiveDatabasePath(State()), path);
}

}  // namespace
}  // namespace classic::testing
