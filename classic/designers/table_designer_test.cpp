// The table designer in the real window: drafts saved as tables, stored
// tables changed through the grid and the property sheet, every change
// checked in the file reopened by a fresh engine.
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include "automation/conv.h"
#include "classic/designers/designer_binding.h"
#include "classic/designers/table_designer.h"
#include "classic/runtime/control_painting.h"
#include "classic/querydesign/join_panel.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/shell_test_support.h"
#include "engine/objects/relations.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/report_source.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic::testing {
namespace {

// One column of a table as the file holds it.
struct StoredColumn {
  // Name, type number and size as the engine's field object reports them. In these tests LONG
  // reads back as type 4 with size 4, and TEXT(255) as type 10 with size 255.
  std::u16string name;
  int32_t type = 0, size = 0;
  bool autoNumber = false;
  // Compares all four members. An expected column written without the last one, such as {u"A", 4,
  // 4}, therefore also asserts that the column is not an AutoNumber.
  bool operator==(const StoredColumn&) const = default;
};

// The default values describe a table that was not found: no columns, no key, exists false. Tests
// check exists or the column count before they index into columns.
struct StoredTable {
  std::vector<StoredColumn> columns;
  std::vector<std::u16string> key;  // the primary index's columns
  bool exists = false;
};

// Reads the schema through an engine of its own, so nothing the shell keeps in memory can colour
// the result. Callers close the shell's database first. An error from opening the file is not
// caught here and fails the test, while an error from the table lookup comes back as exists ==
// false.
StoredTable ReadStoredTable(const std::u16string& path, const std::u16string& table) {
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  StoredTable out;
  try {
    auto t = db->TableDefs->Item(rt::Variant(table));
    // Set as soon as the lookup has returned. An rt::Error thrown later, while fields or indexes
    // are read, leaves exists true with whatever was collected up to then.
    out.exists = true;
    auto fields = t->GetFields();
    // Fields are taken by position, so columns keeps the order of the file's collection. The tests
    // compare whole vectors and rely on that order.
    for (int32_t i = 0; i < fields->Count(); ++i) {
      auto f = fields->Item(rt::Variant(i));
      out.columns.push_back({f->Name, f->Type, f->Size, f->IsAutoIncrement});
    }
    auto indexes = t->GetIndexes();
    for (int32_t i = 0; i < indexes->Count(); ++i) {
      auto index = indexes->Item(rt::Variant(i));
      // A table without a primary index leaves key empty, which the design lock test uses to prove
      // that no key was made.
      if (!index->Primary) continue;
      for (int32_t j = 0; j < index->ColumnCount(); ++j) out.key.push_back(index->ColumnName(j));
    }
  } catch (const rt::Error&) {
  }
  // Reached on both paths, because the catch above swallows the error instead of leaving the
  // function.
  db->Close();
  return out;
}

// Returns the first field of each row as text, in the order the query delivers. A test that
// compares the list needs an ORDER BY in its SQL. A query without rows gives an empty vector.
std::vector<std::u16string> StoredTexts(const std::u16string& path, const std::u16string& sql) {
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  std::vector<std::u16string> texts;
  auto rs = reports::OpenReportRows(*db, sql);
  while (!rs->IsEOF()) {
    texts.push_back(rt::ToText(rs->GetFieldValue(0)));
    rs->MoveNext();
  }
  rs->Close();
  db->Close();
  return texts;
}

// Runs the real window with the datasheet and designer bindings attached. The helpers turn rows
// and columns into canvas presses and read the result back from the designer's state or the side
// list.
class TableDesignerTest : public ShellTest {
 protected:
  // The base class must run first, since both bindings are built on *form.
  void SetUp() override {
    ShellTest::SetUp();
    datasheet = std::make_unique<DatasheetBinding>(*form);
    designers = std::make_unique<DesignerBinding>(*form);
  }
  // Reverse order of SetUp: the bindings go while the form they were built on still exists.
  void TearDown() override {
    designers.reset();
    datasheet.reset();
    ShellTest::TearDown();
  }

  // Returns void because ASSERT_TRUE can only leave a void function. A failure ends this helper
  // but not its caller, which continues after the call.
  void Open(const std::u16string& path) {
    std::u16string errorText;
    ASSERT_TRUE(OpenDatabaseFile(State(), path, errorText)) << Utf8(errorText);
  }
  // Opens the file, shows the table in design and hands the designer over.
  TableDesigner& Design(const std::u16string& path, const std::u16string& table) {
    Open(path);
    designers->Table().ShowTableDesignView(table);
    return designers->Table();
  }
  // Gives the live state by reference, so each S() in a test sees what the last action left there.
  TableDesignState& S() { return designers->Table().State(); }

  ui::DrawingSurface* Grid() const { return form->Canvas(u"DatasheetCanvas"); }
  // The header takes 26 px and each row 24, and 12 more reach the middle of the row. Row 2 gives
  // 26 + 48 + 12 = 86.
  static int RowY(int row) { return 26 + row * 24 + 12; }
  // Calls the canvas handler directly, with no Qt mouse event involved. The x picks the column:
  // 100 lies in the name cell, 300 in the type cell. A row equal to FieldCount is the placeholder.
  void Press(int x, int row, int16_t button = ui::button::kLeft) { Grid()->onMouseDown(button, 0, x, RowY(row)); }
  // Types a name into the row's name cell and commits it with Enter.
  void TypeName(int row, const std::u16string& name) {
    // The press has to come first, as it puts CellEditorBox over this row's cell. The text set
    // next replaces the whole old name instead of adding to it.
    Press(100, row);
    static_cast<QLineEdit*>(form->Control(u"CellEditorBox"))->setText(QString::fromStdU16String(name));
    int16_t key = ui::key::kReturn;
    form->HandleWorkspaceKeyDown(key, 0);
  }
  // Leaves the caption in the combo's edit text and then has the designer take the edit. Setting
  // the text from code is not a user's choice of a list entry, so without the final call nothing
  // would be committed.
  void ChooseType(int row, const std::u16string& caption) {
    Press(300, row);
    auto* drop = static_cast<QComboBox*>(form->Control(u"LookupPickerCombo"));
    ASSERT_TRUE(drop->isVisible());
    EXPECT_TRUE(drop->view()->isVisible()) << "the click opens the list of types";
    drop->hidePopup();
    drop->setEditText(QString::fromStdU16String(caption));
    designers->Table().EditTableDesignGrid();
  }
  // The x where a row's buttons begin, 828. The tests reach the PK button at +10 or +20 and the
  // Del X button at +60.
  int ActionsLeft() const { return 468 + 360; }
  // The property sheet line that begins with the label.
  int SheetLine(std::u16string_view label) const {
    // Works on a copy of the lines now in the list, so the sheet of the wanted field must have
    // been built before. The index found is what EditFieldProperty takes. The first match wins,
    // and -1 means no line has the label.
    const std::vector<std::u16string> lines = ListItems(u"SidePaneList");
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].starts_with(label)) return static_cast<int>(i);
    return -1;
  }

  std::unique_ptr<DatasheetBinding> datasheet;
  std::unique_ptr<DesignerBinding> designers;
};

TEST_F(TableDesignerTest, DraftSavedAsTableHasItsSchemaAfterReopen) {
  const std::u16string path = Path("d.accdb");
  // Orders exists only to make the first name offered for the draft clash.
  MakeDatabase(path, {u"CREATE TABLE Orders (ID LONG)"});
  Open(path);
  Click(u"NewTableButton");
  ASSERT_EQ(form->ViewMode, 1);
  EXPECT_TRUE(S().IsNewDraft);
  EXPECT_EQ(S().TableName, u"Table1");
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Table: [Table1] - Design View (New Table Draft)");
  // A new draft already holds an ID row, so row 1 is the placeholder and typing there adds the
  // second field. It starts as TEXT(255), as the statement checked below shows.
  TypeName(1, u"Name");
  ASSERT_EQ(S().FieldCount, 2);
  EXPECT_EQ(CreateTableSql(u"T", S().BuildDesignColumnList()),
            u"CREATE TABLE [T] ([ID] AUTOINCREMENT PRIMARY KEY, [Name] TEXT(255));");

  // The first name clashes with a table: the message with its line breaks,
  // then the name is asked again.
  dialogs.inputAnswers = {u"[orders]", u"T"};
  // The answers are used in turn. "[orders]" loses its brackets and clashes with Orders although
  // the case differs; the second prompt then offers the cleaned name, and T is free.
  Click(u"SaveObjectButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 2u);
  EXPECT_EQ(dialogs.inputCalls[0].prompt, u"Enter table name to save:");
  EXPECT_EQ(dialogs.inputCalls[1].defaultText, u"orders");
  ASSERT_GE(dialogs.messageCalls.size(), 2u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt,
            u"You have given this table the same name as an existing table in your database.\r\n\r\n"
            u"You can't give two tables the same name ('orders').\r\n"
            u"Give this object a name that isn't already used by another table or query.");
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Dedudedid Ozuvur");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Table [T] created and saved successfully!");
  EXPECT_FALSE(S().IsNewDraft);
  CloseDatabase(State());

  const StoredTable t = ReadStoredTable(path, u"T");
  ASSERT_TRUE(t.exists);
  // The AutoNumber ID is stored as an ordinary type 4 column of size 4, and only the fourth member
  // tells it apart.
  EXPECT_EQ(t.columns, (std::vector<StoredColumn>{{u"ID", 4, 4, true}, {u"Name", 10, 255, false}}));
  EXPECT_EQ(t.key, (std::vector<std::u16string>{u"ID"}));
}

TEST_F(TableDesignerTest, FieldSizeEditsAreSentAndTheRowShowsTheFile) {
  const std::u16string path = Path("s.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (ID LONG, Code TEXT(50))"});
  // The size each answer asks for; "" (and Cancel) keeps the size unasked.
  struct Case {
    std::u16string answer;
    // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. Both 0 and 300 ask for
    // 255. A wanted value of 0 is a marker for "no change", not a size.
    int32_t wanted;
  } cases[] = {{u"12.5", 12}, {u"13.5", 14}, {u"0", 255}, {u"300", 255}, {u"", 0}};
  for (const Case& c : cases) {
    // The file is not made anew for each case, so a round starts from the size the previous one
    // left. That is why shownBefore is read inside the loop.
    Design(path, u"T");
    const std::u16string shownBefore = S().Rows[1].FieldSize;
    S().SelectedRow = 1;
    designers->Table().BuildFieldPropertySheet(1);
    dialogs.messageCalls.clear();
    dialogs.inputAnswers = {c.answer};
    designers->Table().EditFieldProperty(SheetLine(u"Field Size:"));
    const std::u16string shown = S().Rows[1].FieldSize;
    const bool reported = !dialogs.messageCalls.empty();
    CloseDatabase(State());
    const StoredTable t = ReadStoredTable(path, u"T");
    ASSERT_EQ(t.columns.size(), 2u);
    const int32_t stored = t.columns[1].size;
    SCOPED_TRACE(Utf8(c.answer));
    if (c.wanted == 0) {
      EXPECT_EQ(shown, shownBefore);
      EXPECT_FALSE(reported);
      continue;
    }
    // The row shows what the file holds, and a size the file did not take
    // is reported.
    EXPECT_EQ(shown, rt::IntToText(stored));
    // Either outcome passes as long as the user is told the truth. If 14 is wanted and the file
    // still holds 12, the row must show 12 and a message must have appeared; if the file holds 14,
    // there must be none.
    EXPECT_EQ(reported, stored != c.wanted);
  }
}

// A type chosen for a field shows the size the file keeps for it.
TEST_F(TableDesignerTest, ATypeChoiceShowsTheSizeTheFileKeeps) {
  const std::u16string path = Path("sizes.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (A LONG)"});
  Design(path, u"T");
  const std::vector<std::u16string> types = {u"Currency", u"Date/Time", u"Number (Double)", u"Integer (16-bit)",
                                             u"Byte", u"Single"};
  std::vector<std::u16string> shown;
  for (size_t i = 0; i < types.size(); ++i) {
    // Row 0 is the existing column A, and each name typed on the placeholder adds one row. The
    // type at index 0 thus lands in row 1 as field F1, and its stored column is found at i + 1
    // below.
    const int32_t row = static_cast<int32_t>(i) + 1;
    TypeName(row, u"F" + rt::IntToText(row));
    ChooseType(row, types[i]);
    shown.push_back(S().Rows[static_cast<size_t>(row)].FieldSize);
  }
  CloseDatabase(State());
  const StoredTable t = ReadStoredTable(path, u"T");
  ASSERT_EQ(t.columns.size(), types.size() + 1);
  for (size_t i = 0; i < types.size(); ++i)
    EXPECT_EQ(shown[i], rt::IntToText(t.columns[i + 1].size)) << Utf8(types[i]);
  // Fixed values back up the loop, which by itself shows only that the row and the file agree.
  EXPECT_EQ(shown[0], u"8");
  EXPECT_EQ(shown[1], u"8");
}

TEST_F(TableDesignerTest, GridAddsChangesKeysAndDropsColumns) {
  const std::u16string path = Path("g.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (A LONG, B TEXT(20))", u"INSERT INTO T VALUES (1, 'one')",
                      u"INSERT INTO T VALUES (2, 'two')"});
  Design(path, u"T");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Table Design View: [T] | 2 field(s).");
  // A name typed on the placeholder adds a text column; a type choice changes it.
  TypeName(2, u"Qty");
  ChooseType(2, u"Number (Long)");
  EXPECT_EQ(S().Rows[2].FieldSize, u"4");
  // The new column is empty in both existing rows, and a primary key accepts neither nulls nor
  // duplicates. This fills in 10 and 20 before Qty joins the key.
  Execute(*Db(), u"UPDATE T SET Qty = A * 10");
  // Composite key on: both flagged rows make the key.
  Press(ActionsLeft() + 10, 0);
  // The second press extends the key made by the first, so the file ends with one primary index
  // over A and Qty in row order.
  Press(ActionsLeft() + 10, 2);
  EXPECT_TRUE(S().Rows[0].IsPrimaryKey);
  EXPECT_TRUE(S().Rows[2].IsPrimaryKey);
  EXPECT_TRUE(dialogs.messageCalls.empty());
  CloseDatabase(State());
  StoredTable t = ReadStoredTable(path, u"T");
  EXPECT_EQ(t.columns, (std::vector<StoredColumn>{{u"A", 4, 4}, {u"B", 10, 20}, {u"Qty", 4, 4}}));
  EXPECT_EQ(t.key, (std::vector<std::u16string>{u"A", u"Qty"}));

  // One key row off keeps the other as the key; the Del X button drops B
  // after the confirmation; the rename keeps A's values.
  Design(path, u"T");
  // The design was opened afresh, so this flag comes from the file and not from the presses above.
  ASSERT_TRUE(S().Rows[2].IsPrimaryKey);
  Press(ActionsLeft() + 10, 0);
  EXPECT_FALSE(S().Rows[0].IsPrimaryKey);
  EXPECT_TRUE(S().Rows[2].IsPrimaryKey);
  dialogs.messageAnswers = {ui::answer::kYes};
  // Row 1 is B. Once it is gone Qty moves up to row 1, while A stays in row 0 for the rename that
  // follows.
  Press(ActionsLeft() + 60, 1);
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Do you want to permanently delete field [B]?");
  EXPECT_EQ(S().FieldCount, 2);
  TypeName(0, u"Amount");
  EXPECT_EQ(S().Rows[0].FieldName, u"Amount");
  CloseDatabase(State());
  t = ReadStoredTable(path, u"T");
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.key, (std::vector<std::u16string>{u"Qty"}));
  // Reading 1 and 2 under the new name proves that the rename carried the data along.
  EXPECT_EQ(StoredTexts(path, u"SELECT Amount FROM T ORDER BY Amount"), (std::vector<std::u16string>{u"1", u"2"}));

  // Answering No keeps the row and the column; Escape drops a typed name.
  Design(path, u"T");
  dialogs.messageAnswers = {ui::answer::kNo};
  // A right press on a row also leads to the delete question, which the queued No answers.
  Press(100, 0, ui::button::kRight);
  EXPECT_EQ(S().FieldCount, 2);
  const std::u16string first = S().Rows[0].FieldName;  // the renamed column went to the end
  EXPECT_EQ(S().Rows[1].FieldName, u"Amount");
  Press(100, 0);
  auto* box = static_cast<QLineEdit*>(form->Control(u"CellEditorBox"));
  box->setText(QStringLiteral("Other"));
  int16_t key = ui::key::kEscape;
  Grid()->onKeyDown(key, 0);
  EXPECT_FALSE(box->isVisible());
  // The box still contains "Other" after Escape. Taking the edit now must find nothing to commit,
  // so the row keeps its name.
  designers->Table().EditTableDesignGrid();
  EXPECT_EQ(S().Rows[0].FieldName, first);
}

TEST_F(TableDesignerTest, EditsReachTheFileOrAreReportedAndReverted) {
  const std::u16string path = Path("f.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (A LONG, B TEXT(20))"});
  Design(path, u"T");
  // A rename onto an existing column fails in the engine: reported, row kept.
  const size_t before = dialogs.messageCalls.size();
  TypeName(1, u"b ");  // the same name but for case is no change
  EXPECT_EQ(dialogs.messageCalls.size(), before);
  EXPECT_EQ(S().Rows[1].FieldName, u"B");
  TypeName(0, u"B");
  // The engine refused the second B, so the row has gone back to the name the file holds.
  EXPECT_EQ(S().Rows[0].FieldName, u"A");
  ASSERT_GT(dialogs.messageCalls.size(), before);
  EXPECT_TRUE(dialogs.messageCalls.back().prompt.starts_with(u"Error changing field [A]: "));

  // A property write reaches the file: the row equals the file, which holds
  // the new value after reopening, and nothing is reported.
  S().SelectedRow = 1;
  // Counted after the rename error, so the comparison at the end covers the property writes alone.
  const size_t shown = dialogs.messageCalls.size();
  struct Edit {
    std::u16string_view label, answer;
  } edits[] = {{u"Default Value:", u"'x'"}, {u"Validation Rule:", u"<>'q'"}, {u"Required:", u""},
               {u"Allow Zero Length:", u""}};
  for (const Edit& e : edits) {
    // Built again before each edit, because the line index is looked up in the sheet's current
    // text.
    designers->Table().BuildFieldPropertySheet(1);
    if (!e.answer.empty()) dialogs.inputAnswers = {std::u16string(e.answer)};
    designers->Table().EditFieldProperty(SheetLine(e.label));
  }
  // A copy, not a reference: the row is compared after the database is closed, when the designer's
  // state need no longer hold it.
  const DesignFieldRow row = S().Rows[1];
  CloseDatabase(State());
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  auto field = db->TableDefs->Item(rt::Variant(u"T"))->GetFields()->Item(rt::Variant(u"B"));
  EXPECT_EQ(field->DefaultValue, u"'x'");
  EXPECT_EQ(field->ValidationRule, u"<>'q'");
  EXPECT_TRUE(field->Required);
  EXPECT_FALSE(field->AllowZeroLength);
  EXPECT_EQ(row.DefaultValue, field->DefaultValue);
  EXPECT_EQ(row.ValidationRule, field->ValidationRule);
  EXPECT_EQ(row.Required, field->Required);
  EXPECT_EQ(row.AllowZeroLength, field->AllowZeroLength);
  db->Close();
  EXPECT_EQ(dialogs.messageCalls.size(), shown);
}

TEST_F(TableDesignerTest, DesignLockRefusesEverySchemaPath) {
  const std::u16string path = Path("l.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (A LONG, B TEXT(20))"});
  TableDesigner& d = Design(path, u"T");
  // Set after the design is open, so the rows are loaded and each path below has something it
  // could change.
  State().designLocked = true;
  const std::u16string refusal = u"Design access denied: DDL statements are disabled in compiled applications.";
  std::u16string errorText;
  EXPECT_FALSE(SetFieldProperty(State(), u"T", u"B", u"Required", rt::Variant(true), errorText));
  EXPECT_EQ(errorText, refusal);
  EXPECT_FALSE(d.AddDesignColumn(u"T", u"C", u"LONG", errorText));
  EXPECT_EQ(errorText, refusal);
  // The empty table name shows that the lock is tested before the arguments: the refusal comes
  // back, not a complaint about the name.
  EXPECT_FALSE(d.CreateTableFromDesign(u"", u"[X] LONG", errorText));
  EXPECT_EQ(errorText, refusal);
  // From here on this name hides the Path() helper, which was last needed at the top of the test.
  struct Path {
    const char* what;
    std::function<void()> run;
  } paths[] = {
      {"key", [&] { d.TogglePrimaryKey(0); }},
      {"delete", [&] { d.DeleteDesignField(1); }},
      {"show", [&] { d.ShowTableDesignView(u"T"); }},
  };
  for (const Path& p : paths) {
    // A waiting Yes would let a delete go through if the question were asked. Exactly one new
    // message, with the refusal as its text, shows that the lock is tested before the
    // confirmation.
    dialogs.messageAnswers = {ui::answer::kYes};
    const size_t before = dialogs.messageCalls.size();
    p.run();
    ASSERT_EQ(dialogs.messageCalls.size(), before + 1) << p.what;
    EXPECT_EQ(dialogs.messageCalls.back().prompt, refusal) << p.what;
  }
  EXPECT_FALSE(S().Rows[0].IsPrimaryKey);
  EXPECT_EQ(S().FieldCount, 2);
  State().designLocked = false;
  CloseDatabase(State());
  const StoredTable t = ReadStoredTable(path, u"T");
  EXPECT_EQ(t.columns.size(), 2u);
  EXPECT_TRUE(t.key.empty());
}

TEST_F(TableDesignerTest, DesignViewButtonSwitchesBetweenDatasheetAndDesign) {
  const std::u16string path = Path("v.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (A LONG, B TEXT(20))"});
  Open(path);
  form->OpenTableDatasheet(u"T");
  ASSERT_EQ(form->ViewMode, 0);
  Click(u"DesignViewButton");
  // ViewMode is 1 in design and 0 in the datasheet. The button's caption names the view it leads
  // to, not the current one.
  ASSERT_EQ(form->ViewMode, 1);
  EXPECT_EQ(S().TableName, u"T");
  EXPECT_EQ(S().FieldCount, 2);
  EXPECT_EQ(form->Caption(u"DesignViewButton"), u"Datasheet View");
  // A type chosen in design reaches the file before the datasheet comes back.
  ChooseType(1, u"Number (Long)");
  Click(u"DesignViewButton");
  EXPECT_EQ(form->ViewMode, 0);
  CloseDatabase(State());
  // Column 1 is B, created as TEXT and now stored as type 4.
  EXPECT_EQ(ReadStoredTable(path, u"T").columns[1].type, 4);
}

TEST_F(TableDesignerTest, GridPaintsHeaderRowsKeysAndButtons) {
  const std::u16string path = Path("p.accdb");
  // ID is an AutoNumber without a PRIMARY KEY clause, yet its row is expected to carry the key
  // badge and the amber button.
  MakeDatabase(path, {u"CREATE TABLE T (ID AUTOINCREMENT, Name TEXT(20))"});
  Design(path, u"T");
  // Held by reference on purpose: the last check reads the same image after a press and must see
  // the repainted pixels.
  const QImage& image = Grid()->Backing();
  const int a = ActionsLeft();
  struct Probe {
    int x, y;
    // The low byte is red and the high byte blue. 0x00C0FF is red 255, green 192, blue 0, which is
    // the amber of the key, and 0xF2E6D8 is the pale blue of a selected row.
    int32_t colour;
    const char* what;
  } probes[] = {
      {250, 10, 0xE6E6E6, "header"},
      {100, 30, 0xF2E6D8, "selected row 0"},
      {100, 26 + 24 + 4, 0xFFFFFF, "row 1"},
      {100, 26 + 24, 0xD8D8D8, "row 1 frame, 24 px below row 0"},
      {100, 26 + 48, 0xD8D8D8, "placeholder frame"},
      {9, 26 + 10, 0x00C0FF, "key badge of the first AutoNumber"},
      {9, 26 + 24 + 10, 0xEEEEEE, "no badge on row 1"},
      {a + 20, 26 + 12, 0x00C0FF, "amber PK button"},
      {a + 20, 26 + 24 + 12, 0xE0E0E0, "grey PK button"},
      {a + 60, 26 + 24 + 12, 0xE8E8F8, "Del X button"},
      {a + 20, 26 + 48 + 12, 0xFFFFFF, "no buttons on the placeholder"},
  };
  for (const Probe& p : probes) EXPECT_EQ(image.pixelColor(p.x, p.y), ToQColor(p.colour)) << p.what;
  // A press in the header does nothing.
  Grid()->onMouseDown(ui::button::kLeft, 0, 100, 10);
  // A y of 10 lies above the first row, which starts at 26, so the selection stays where it was.
  EXPECT_EQ(S().SelectedRow, 0);
  Press(100, 1);
  EXPECT_EQ(image.pixelColor(100, 26 + 24 + 4), ToQColor(0xF2E6D8));
}

TEST_F(TableDesignerTest, LookupWizardStoresTheDraftAndLinksTheFieldToItsPrimaryTable) {
  // The lookup dialog is this binding's join panel, so the binding must exist before the wizard
  // runs. As a local it is destroyed before TearDown takes the designer and the form away.
  QueryDesignBinding queries(*form);
  JoinPanel& panel = queries.Panel();
  const std::u16string path = Path("l.accdb");
  MakeDatabase(path, {u"CREATE TABLE Customers (ID COUNTER PRIMARY KEY, Name TEXT(40))"});
  Open(path);
  // Cancelling the name keeps the draft with the field's new type.
  Click(u"NewTableButton");
  TypeName(1, u"CustomerID");
  // An empty optional stands for Cancel, unlike an empty string, which would be an answer.
  dialogs.inputAnswers = {std::nullopt};
  ChooseType(1, u"Lookup Wizard...");
  EXPECT_TRUE(S().IsNewDraft);
  EXPECT_EQ(S().Rows[1].DataType, u"Number (Long)");
  EXPECT_FALSE(panel.JoinPanelOpen);

  // Named, the draft is stored and the dialog opens on the field, the
  // primary table guessed from its name.
  dialogs.inputCalls.clear();
  dialogs.inputAnswers = {u"[Sales]"};
  // Row 1 can be chosen again because the cancelled run left the draft in place, with the field as
  // Number (Long), the type that can link to an AutoNumber key.
  ChooseType(1, u"Lookup Wizard...");
  ASSERT_EQ(dialogs.inputCalls.size(), 1u);
  EXPECT_EQ(dialogs.inputCalls[0].prompt, u"Save new table before running Lookup Wizard. Enter table name:");
  EXPECT_EQ(dialogs.inputCalls[0].title, u"Lookup Wizard - Save Table");
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Table1");
  EXPECT_FALSE(S().IsNewDraft);
  EXPECT_EQ(S().TableName, u"Sales");
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Table: [Sales] - Design View");
  ASSERT_TRUE(panel.JoinPanelOpen);
  // The right side holds the table being designed with its lookup field, the left side the primary
  // table. CustomerID leads to Customers and its key ID.
  EXPECT_EQ(panel.RightTableBox->currentText(), QStringLiteral("Sales"));
  EXPECT_EQ(panel.RightFieldBox->currentText(), QStringLiteral("CustomerID"));
  EXPECT_EQ(panel.LeftTableBox->currentText(), QStringLiteral("Customers"));
  EXPECT_EQ(panel.LeftFieldBox->currentText(), QStringLiteral("ID"));
  // Button 0 accepts the dialog and stores the link, which the Row Source line and the relation
  // read at the end both confirm.
  panel.Buttons[0]->click();
  EXPECT_FALSE(panel.JoinPanelOpen);
  // The sheet shows the link at once.
  const int source = SheetLine(u"Row Source:");
  ASSERT_GE(source, 0);
  EXPECT_NE(ListItems(u"SidePaneList")[static_cast<size_t>(source)].find(u"SELECT * FROM [Customers] (Bound to [ID])"),
            std::u16string::npos);
  // Double-clicking a lookup line of a stored table opens the dialog on it again.
  designers->Table().EditFieldProperty(source);
  EXPECT_TRUE(panel.JoinPanelOpen);
  EXPECT_EQ(panel.LeftTableBox->currentText(), QStringLiteral("Customers"));
  panel.Buttons[1]->click();
  CloseDatabase(State());

  const StoredTable t = ReadStoredTable(path, u"Sales");
  ASSERT_TRUE(t.exists);
  EXPECT_EQ(t.columns.back(), (StoredColumn{u"CustomerID", 4, 4, false}));
  Open(path);
  // The relation is named after the two tables, primary first: Customers and Sales give
  // CustomersSales.
  auto rel = Db()->GetRelations()->Item(rt::Variant(u"CustomersSales"));
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->Table, u"Customers");
  EXPECT_EQ(rel->ForeignTable, u"Sales");
  EXPECT_EQ(rel->Attributes, 0);
}

TEST_F(TableDesignerTest, LookupBlockShowsTheRelationElseWhatTheLookupCacheKnows) {
  const std::u16string path = Path("c.accdb");
  MakeDatabase(path, {u"CREATE TABLE Customers (ID COUNTER PRIMARY KEY, Name TEXT(40))",
                      u"CREATE TABLE Shops (ShopID COUNTER PRIMARY KEY, Title TEXT(40))",
                      u"CREATE TABLE Orders (OrderID COUNTER PRIMARY KEY, CustomerID LONG, ShopID LONG, Note TEXT(40))"});
  TableDesigner& t = Design(path, u"Orders");
  auto rel = Db()->CreateRelation(rt::Variant(u"CO"), rt::Variant(u"Customers"), rt::Variant(u"Orders"),
                                  rt::Variant(int32_t{0}));
  // The primary table's field comes first and the foreign one second. The pair is added before
  // Append, so the relation is complete when it is stored.
  rel->AddFieldPair(u"ID", u"CustomerID");
  Db()->GetRelations()->Append(rel);
  // A relation names its table; without one the cache's naming rule
  // (ShopID in a database with Shops) still makes a list; a plain field has none.
  struct Case {
    std::u16string field, rowSource;
  };
  for (const Case& c : {Case{u"CustomerID", u"SELECT * FROM [Customers] (Bound to [ID])"},
                        Case{u"ShopID", u"Table/Query Lookup Active"},
                        Case{u"Note", u"(None - Double-click to link Lookup Table)"}}) {
    // The row is found by field name, so the cases do not depend on column order. It stays -1 if
    // no row matches, which the assertion catches before the value is used.
    int32_t row = -1;
    for (int32_t i = 0; i < S().FieldCount; ++i)
      if (S().Rows[static_cast<size_t>(i)].FieldName == c.field) row = i;
    ASSERT_GE(row, 0) << Utf8(c.field);
    // The relation was appended after the design was shown and the table is not shown again, so
    // building the sheet has to look the link up itself.
    t.BuildFieldPropertySheet(row);
    const int line = SheetLine(u"Row Source:");
    ASSERT_GE(line, 0);
    EXPECT_NE(ListItems(u"SidePaneList")[static_cast<size_t>(line)].find(c.rowSource), std::u16string::npos)
        << Utf8(ListItems(u"SidePaneList")[static_cast<size_t>(line)]);
  }
}

}  // namespace
}  // namespace classic::testing
