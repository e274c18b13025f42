// The window from the keyboard alone, keys sent where the focus is as the
// desktop sends them: rows entered into the datasheet with Enter and Tab,
// Esc undoing a field and then a saved record, the page keys, Delete on the
// current record, Ctrl+F; the table designer's Tab and Ctrl+S; Enter in the
// object list. Each outcome is read back from the file.
#include "classic/shell/whole_window_test_util.h"

#include "classic/designers/designer_binding.h"
#include "classic/designers/table_designer.h"
#include "engine/sql/sql_layer.h"

namespace classic::testing {
namespace {

class KeyboardTest : public WholeWindowTest {
 public:
  void SetUp() override {
    WholeWindowTest::SetUp();
    OpenShop();
    ActivateWindow();
  }
  // The focus is on the grid or its editor, never on the SQL command box.
  void ExpectFocusInGrid(const char* where) {
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == Grid() || focused == CellEditor() ||
                Form().Control(u"LookupPickerCombo")->isAncestorOf(focused))
        << where << ": " << (focused ? focused->objectName().toStdString() : "none");
  }
  void ClickGrid(int x, int y) {
    Grid()->setFocus();
    Grid()->onMouseDown(ui::button::kLeft, 0, x, y);
    Grid()->onMouseUp(ui::button::kLeft, 0, x, y);
  }
};

TEST_F(KeyboardTest, RowsEnteredWithEnterAndTabStayInTheGrid) {
  Activate(u"Notes");
  Form().SetCaption(u"SqlCommandBox", u"SELECT 1");
  Grid()->setFocus();
  // Tab on the empty table's grid opens the editor on the new row's Title
  // (the AutoNumber column is skipped); each Enter or Tab saves the value
  // and goes on to the next row's Title.
  Key(Qt::Key_Tab, Qt::NoModifier, {}, Grid());
  ASSERT_TRUE(CellEditor()->isVisible());
  for (const char* title : {"First", "Second", "Third"}) {
    Type(QString::fromUtf8(title));
    Key(std::string(title) == "Second" ? Qt::Key_Tab : Qt::Key_Return);
    ExpectFocusInGrid(title);
    ASSERT_TRUE(CellEditor()->isVisible()) << title << ": " << Utf8(Status());
    EXPECT_TRUE(CellEditor()->text().isEmpty()) << title;
  }
  // Esc drops the empty field of the fourth row; the command box kept its text.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(CellEditor()->isVisible());
  ExpectFocusInGrid("Esc");
  EXPECT_EQ(Form().Caption(u"SqlCommandBox"), u"SELECT 1");
  EXPECT_EQ(FileRows(u"SELECT Title FROM Notes ORDER BY NoteID"),
            (std::vector<std::u16string>{u"First", u"Second", u"Third"}));
  // Up from there is the third row, Shift+Tab the second row's last field.
  Key(Qt::Key_Up, Qt::NoModifier, {}, Grid());
  ASSERT_TRUE(CellEditor()->isVisible());
  EXPECT_EQ(CellEditor()->text(), QStringLiteral("Third"));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(CellEditor()->text(), QStringLiteral("Second"));
}

TEST_F(KeyboardTest, EscUndoesTheFieldThenTheSavedRecord) {
  Activate(u"Customers");
  Key(Qt::Key_Tab, Qt::NoModifier, {}, Grid());  // the first record's Name
  ASSERT_EQ(CellEditor()->text(), QStringLiteral("Ada"));
  Type(QStringLiteral("Zed"));
  Key(Qt::Key_Tab);  // saved; on to City
  EXPECT_EQ(FileRows(u"SELECT Name FROM Customers WHERE CustomerID = 1"), (std::vector<std::u16string>{u"Zed"}));
  Type(QStringLiteral("Nowhere"));
  Key(Qt::Key_Escape);  // the field's typing goes
  EXPECT_FALSE(CellEditor()->isVisible());
  Key(Qt::Key_Escape, Qt::NoModifier, {}, Grid());  // then the record's saved change
  EXPECT_EQ(Status(), u"Record changes undone.");
  EXPECT_EQ(FileRows(u"SELECT Name, City FROM Customers WHERE CustomerID = 1"),
            (std::vector<std::u16string>{u"Ada|Oslo"}));
  // A row the editing added goes again.
  Key(Qt::Key_PageDown, Qt::NoModifier, {}, Grid());
  Key(Qt::Key_Down);                         // the new row's City
  Key(Qt::Key_Backtab, Qt::ShiftModifier);  // its Name
  Type(QStringLiteral("New"));
  Key(Qt::Key_Tab);
  ASSERT_EQ(FileRows(u"SELECT COUNT(*) FROM Customers"), (std::vector<std::u16string>{u"4"}));
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape, Qt::NoModifier, {}, Grid());
  EXPECT_EQ(Status(), u"The new record was removed.");
  EXPECT_EQ(FileRows(u"SELECT COUNT(*) FROM Customers"), (std::vector<std::u16string>{u"3"}));
}

TEST_F(KeyboardTest, AValueTheTableRefusesStaysInTheEditor) {
  Activate(u"Customers");
  Grid()->setFocus();
  Key(Qt::Key_Tab, Qt::NoModifier, {}, Grid());  // the first record's Name
  ASSERT_EQ(CellEditor()->text(), QStringLiteral("Ada"));
  CellEditor()->clear();  // Name is required
  Key(Qt::Key_Tab);
  EXPECT_TRUE(Status().starts_with(u"Validation error: ")) << Utf8(Status());
  EXPECT_TRUE(CellEditor()->isVisible());
  EXPECT_EQ(Form().CellEditColumn, 1);  // it did not move on
  // Leaving the window asks; No stays with the value kept.
  dialogs.messageAnswers = {ui::answer::kNo};
  EXPECT_FALSE(Form().close());
  EXPECT_TRUE(CellEditor()->isVisible());
  Type(QStringLiteral("Ann"));
  Key(Qt::Key_Return);
  EXPECT_EQ(Status(), u"Record saved.");
  EXPECT_EQ(FileRows(u"SELECT Name FROM Customers WHERE CustomerID = 1"), (std::vector<std::u16string>{u"Ann"}));
}

TEST_F(KeyboardTest, DeleteFindAndPageKeysOnTheGrid) {
  for (const char16_t* name : {u"Ada2", u"Bob2", u"Cy2", u"Di2", u"Ed2", u"Flo2", u"Gus2", u"Hal2"})
    Execute(*State().Database(), u"INSERT INTO Customers (Name, City) VALUES ('" + std::u16string(name) + u"', 'X')");
  Activate(u"Customers");
  auto current = [&] { return Form().Caption(u"RecordNumberBox"); };
  // The row selector of the third record, then Delete: asked, deleted.
  ClickGrid(5, 22 + 2 * 20 + 5);
  EXPECT_EQ(current(), u"3");
  dialogs.messageAnswers = {ui::answer::kYes};
  Key(Qt::Key_Delete, Qt::NoModifier, {}, Grid());
  ASSERT_FALSE(dialogs.messageCalls.empty());
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Are you sure you want to delete this record?");
  EXPECT_TRUE(FileRows(u"SELECT * FROM Customers WHERE Name = 'Cy'").empty());
  EXPECT_EQ(FileRows(u"SELECT COUNT(*) FROM Customers"), (std::vector<std::u16string>{u"10"}));

  // Ctrl+F asks what to find and makes the first match the current record.
  Forget();
  dialogs.inputAnswers = {u"Name", u"cy2", u""};
  Grid()->setFocus();
  Key(Qt::Key_F, Qt::ControlModifier, {}, Grid());
  ASSERT_EQ(dialogs.inputCalls.size(), 3u);
  EXPECT_TRUE(LastPrompt().starts_with(u"Search completed!\r\nMatching records found: 1")) << Utf8(LastPrompt());
  const std::u16string found = current();
  EXPECT_EQ(found, u"5");

  // PgDn and PgUp move the editor a page of rows.
  Key(Qt::Key_Home, Qt::NoModifier, {}, Grid());
  ClickGrid(5, 22 + 5);
  Key(Qt::Key_PageDown, Qt::NoModifier, {}, Grid());
  ASSERT_TRUE(CellEditor()->isVisible());
  const int after = std::stoi(Utf8(current()));
  EXPECT_GT(after, 2);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(current(), u"1");
}

TEST_F(KeyboardTest, TableDesignerTabsThroughTheGridAndCtrlSSaves) {
  Click(u"CreateTabButton");
  Click(u"NewTableButton");
  ASSERT_EQ(Form().ViewMode, 1);
  TableDesigner& designer = window->Designers().Table();
  designer.OpenDesignEditor(1, 1);  // the placeholder row's name
  Type(QStringLiteral("Title"));
  Key(Qt::Key_Tab);  // to its data type
  EXPECT_TRUE(Form().Control(u"LookupPickerCombo")->isVisible());
  Key(Qt::Key_Tab);  // to its description
  Key(Qt::Key_Tab);  // to the next row's name
  ASSERT_TRUE(CellEditor()->isVisible());
  Type(QStringLiteral("Body"));
  Key(Qt::Key_Tab);
  ASSERT_EQ(designer.State().FieldCount, 3);
  EXPECT_EQ(designer.State().Rows[2].FieldName, u"Body");
  dialogs.inputAnswers = {u"Memo1"};
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(FileRows(u"SELECT COUNT(*) FROM Memo1"), (std::vector<std::u16string>{u"0"}));
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(DbPath());
  auto fields = db->TableDefs->Item(rt::Variant(std::u16string(u"Memo1")))->GetFields();
  ASSERT_EQ(fields->Count(), 3);
  EXPECT_EQ(fields->Item(rt::Variant(int32_t{2}))->Name, u"Body");
  db->Close();
}

TEST_F(KeyboardTest, EnterInTheObjectListOpensTheEntry) {
  QListWidget* list = Form().List(u"ObjectList");
  list->setFocus();
  list->setCurrentRow(0);
  ASSERT_EQ(list->currentItem()->text(), QStringLiteral("Customers"));
  Key(Qt::Key_Return, Qt::NoModifier, {}, list);
  EXPECT_EQ(Form().ViewMode, 0);
  EXPECT_EQ(Form().Caption(u"WorkspaceTitleLabel"), u"Datasheet View: [Customers]");
}

}  // namespace
}  // namespace classic::testing
