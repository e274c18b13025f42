// The datasheet bound into the real window: a table opened from the database
// window paints in the datasheet grid, and a cell edited in place reaches the
// file when the user moves off the record.
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>

#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/subdatasheet.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/shell_test_support.h"
#include "automation/conv.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/table_read_watch.h"
#include "engine/sql/sql_layer.h"
#include "reports/report_source.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic::testing {
namespace {

// The Name of the record with the given ID, read from the file by a fresh engine.
std::u16string StoredName(const std::u16string& path, int id) {
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  auto rs = reports::OpenReportRows(*db, u"SELECT Name FROM People WHERE ID = " + rt::IntToText(id));
  const std::u16string name = rt::ToText(rs->GetFieldValue(0));
  rs->Close();
  db->Close();
  return name;
}

TEST_F(ShellTest, BoundDatasheetPaintsTheTableAndSavesAnEditedCell) {
  const DatasheetBinding binding(*form);
  MakeDatabase(Path("p.accdb"), {u"CREATE TABLE People (ID LONG, Name TEXT(20))",
                                 u"INSERT INTO People VALUES (1, 'Ada')", u"INSERT INTO People VALUES (2, 'Bo')"});
  dialogs.fileAnswers.push_back(Path("p.accdb"));
  Click(u"OpenDbButton");
  QListWidget* list = form->List(u"ObjectList");
  ASSERT_EQ(ListItems(u"ObjectList"), (std::vector<std::u16string>{u"People"}));
  list->setCurrentRow(0);
  form->ActivateObject();
  ASSERT_EQ(form->ViewMode, 0);

  // The datasheet grid's own colours: the header band, and the current
  // (first) record's row; the shell's plain grid paints neither.
  ui::DrawingSurface* canvas = form->Canvas(u"DatasheetCanvas");
  const QImage& image = canvas->Backing();
  const int cellX = grid::kSelectorWidth + 2;
  EXPECT_EQ(image.pixelColor(cellX, 2), grid::kHeaderFill);
  EXPECT_EQ(image.pixelColor(cellX, grid::kHeaderHeight + 2), grid::kCurrentRowFill);
  EXPECT_EQ(image.pixelColor(cellX, grid::kHeaderHeight + grid::kRowHeight + 2), grid::kCellFill);

  // A click in the Name cell of the first record opens the in-place editor
  // there; the user types and clicks the second record.
  int nameX = 0;
  for (int x = grid::kSelectorWidth; x < canvas->width(); ++x) {
    if (image.pixelColor(x, grid::kHeaderHeight + 2) != grid::kCurrentRowFill) continue;
    nameX = x;  // the last column's fill ends the row
  }
  ASSERT_GT(nameX, cellX);
  const int rowY = grid::kHeaderHeight + grid::kRowHeight / 2;
  canvas->onMouseDown(ui::button::kLeft, 0, nameX - 4, rowY);
  canvas->onMouseUp(ui::button::kLeft, 0, nameX - 4, rowY);
  ASSERT_TRUE(form->CellEditActive);
  auto* box = static_cast<QLineEdit*>(form->Control(u"CellEditorBox"));
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->text().toStdU16String(), u"Ada");
  box->setText(QStringLiteral("Adele"));
  canvas->onMouseDown(ui::button::kLeft, 0, cellX, rowY + grid::kRowHeight);
  canvas->onMouseUp(ui::button::kLeft, 0, cellX, rowY + grid::kRowHeight);
  EXPECT_FALSE(form->RecordDirty);

  // One recordset, held by the shell and read by the grid.
  ASSERT_TRUE(GetCurrentRecordset(State()));
  Click(u"CloseDbButton");
  EXPECT_EQ(StoredName(Path("p.accdb"), 1), u"Adele");
  EXPECT_EQ(StoredName(Path("p.accdb"), 2), u"Bo");
}

// A click on a column heading sorts the rows and shows them: the sorted
// statement reads the table once, not once to sort and again to show.
TEST_F(ShellTest, HeadingClickReadsTheSortedRowsOnce) {
  const DatasheetBinding binding(*form);
  MakeDatabase(Path("h.accdb"), {u"CREATE TABLE People (ID LONG, Name TEXT(20))",
                                 u"INSERT INTO People VALUES (2, 'Bo')", u"INSERT INTO People VALUES (1, 'Ada')"});
  dialogs.fileAnswers.push_back(Path("h.accdb"));
  Click(u"OpenDbButton");
  form->OpenTableDatasheet(u"People");
  ui::DrawingSurface* canvas = form->Canvas(u"DatasheetCanvas");
  int reads = 0;
  {
    const objects::TableReadWatch watch([&](const objects::TableDef&) { ++reads; });
    canvas->onMouseDown(ui::button::kLeft, 0, grid::kSelectorWidth + 4, grid::kHeaderHeight / 2);
    canvas->onMouseUp(ui::button::kLeft, 0, grid::kSelectorWidth + 4, grid::kHeaderHeight / 2);
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(State().datasheetSortText, u"[ID] ASC");
  auto rs = GetCurrentRecordset(State());
  ASSERT_TRUE(rs);
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 1);
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View: [People]");
  // The next open, outside the click, reads the table again.
  std::u16string error;
  {
    const objects::TableReadWatch watch([&](const objects::TableDef&) { ++reads; });
    ASSERT_TRUE(form->OpenDatasheet(u"People", error));
  }
  EXPECT_EQ(reads, 2);
  EXPECT_NE(GetCurrentRecordset(State()), rs);
  State().datasheetSortText.clear();
}

// The Subdatasheet command on a parent/child pair joined by a text key: each
// customer is followed by its own orders, a key holding a quote included; a
// child with a Null key belongs to no one; a table that is only a child gets the notice.
TEST_F(ShellTest, SubdatasheetListsEachMasterRecordWithItsChildren) {
  const DatasheetBinding binding(*form);
  Click(u"SubdatasheetButton");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Please select a master table first.");

  MakeDatabase(Path("s.accdb"),
               {u"CREATE TABLE Customers (CustID TEXT(10), Name TEXT(20))",
                u"INSERT INTO Customers VALUES ('O''Brien', 'Pat')", u"INSERT INTO Customers VALUES ('ADA', 'Ada')",
u"INSERT INTO Customers VALUES ('Z', 'Zed')",
                u"CREATE TABLE Orders (OrderNo LONG, CustID TEXT(10))", u"INSERT INTO Orders VALUES (1, 'O''Brien')",
                u"INSERT INTO Orders VALUES (2, 'ADA')", u"INSERT INTO Orders VALUES (3, 'O''Brien')",
                u"INSERT INTO Orders VALUES (4, NULL)"});
  dialogs.fileAnswers.push_back(Path("s.accdb"));
  Click(u"OpenDbButton");
  auto rel = Db()->CreateRelation(rt::Variant(std::u16string(u"CustOrders")), rt::Variant(std::u16string(u"Customers")),
                                  rt::Variant(std::u16string(u"Orders")), rt::Variant(0));
  rel->AddFieldPair(u"CustID", u"CustID");
  Db()->GetRelations()->Append(rel);
  EXPECT_EQ(ListChildRelations(rt::Variant(Db()), u"customers"),
            (std::vector<std::u16string>{u"Orders|CustID|CustID|CustOrders"}));

  form->OpenTableDatasheet(u"Customers");
  Click(u"SubdatasheetButton");
  EXPECT_EQ(GetCurrentViewKind(State()), 5);
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Hierarchical Subdatasheet View: [Customers]");
  const std::u16string equals(80, u'='), hyphens(80, u'-');
  const std::u16string childHead = u"       +--- SUBDATASHEET [Orders]: ( OrderNo | CustID )";
  EXPECT_EQ(ListItems(u"WorkspaceList"),
            (std::vector<std::u16string>{equals,
                                         u"  HIERARCHICAL SUBDATASHEET: [Customers] -> [Orders]",
                                         u"  Link Key: [Customers].CustID === [Orders].CustID",
                                         equals,
                                         u"[ +/- ] [ CustID | Name ]",
                                         hyphens,
                                         u" [-]  O'Brien | Pat",
                                         childHead,
                                         u"       |--> #1: 1 | O'Brien",
                                         u"       |--> #2: 3 | O'Brien",
                                         u" [-]  ADA | Ada",
                                         childHead,
                                         u"       |--> #1: 2 | ADA",
                                         u" [-]  Z | Zed",
                                         childHead,
                                         u"       |--> (0 matching related records in child table)"}));
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Subdatasheet view active for table [Customers].");

  // Only the records whose key matches (case ignored) are expanded.
  std::u16string errorText;
  const auto lines = BuildSubdatasheetReport(rt::Variant(Db()), u"Customers", u"ada", errorText);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[6], u" [+]  O'Brien | Pat");
  EXPECT_EQ(lines[7], u" [-]  ADA | Ada");

  form->OpenTableDatasheet(u"Orders");
  Click(u"SubdatasheetButton");
  EXPECT_EQ(ListItems(u"WorkspaceList"),
            (std::vector<std::u16string>{
                u"Notice: No 1-to-Many relationships found with [Orders] as parent table.",
                u"Tip: Use 'Relations [Rel]' to create a relationship linking [Orders] to a child table."}));
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Subdatasheet view active for table [Orders].");
}

// The record editor panel bound into the window: its header drags the panel
// within its bounds, Enter in a value box saves the record (the key is
// swallowed), and the lookup picker entry writes the current record.
TEST_F(ShellTest, RecordPanelDragsSavesOnEnterAndPicksALookupValue) {
  const DatasheetBinding binding(*form);
  MakeDatabase(Path("r.accdb"), {u"CREATE TABLE People (ID LONG, Name TEXT(20), type TEXT(10))",
                                 u"INSERT INTO People VALUES (1, 'Ada', 'good')",
                                 u"INSERT INTO People VALUES (2, 'Bo', 'good')"});
  dialogs.fileAnswers.push_back(Path("r.accdb"));
  Click(u"OpenDbButton");
  form->OpenTableDatasheet(u"People");
  const std::u16string labels[] = {u"ID:", u"Name:", u"type:"}, values[] = {u"1", u"Ada", u"good"};
  for (int i = 0; i < 3; ++i) {
    form->SetCaption(u"RecordFieldLabel" + rt::IntToText(i + 1), labels[i]);
    form->SetCaption(u"RecordFieldBox" + rt::IntToText(i + 1), values[i]);
  }
  form->RecordPanelVisible = true;
  form->ApplyCompactView();

  QWidget* header = form->Control(u"RecordEditorHeader");
  auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button) {
    QMouseEvent e(type, at, header->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(header, &e);
  };
  struct Case {
    Qt::MouseButton button;
    QPointF to;
    QPoint expected;
  } cases[] = {  // each drag starts where the last one left the panel
      {Qt::LeftButton, {15, 8}, {695, 133}},        // moved by the pointer's travel
      {Qt::LeftButton, {-5000, 5000}, {238, 650}},  // far left and down: held at the bounds
      {Qt::LeftButton, {5000, -5000}, {1150, 100}},
      {Qt::RightButton, {300, 300}, {1150, 100}},   // only the left button drags
  };
  for (const Case& c : cases) {
    mouse(QEvent::MouseButtonPress, {10, 5}, c.button);
    mouse(QEvent::MouseMove, c.to, c.button);
    mouse(QEvent::MouseButtonRelease, c.to, c.button);
    EXPECT_EQ(header->geometry().topLeft(), c.expected);
    EXPECT_EQ(QPoint(int(form->RecordPanelLeft), int(form->RecordPanelTop)), c.expected);
  }
  // After the release a move drags nothing.
  mouse(QEvent::MouseMove, {400, 400}, Qt::NoButton);
  EXPECT_EQ(header->geometry().topLeft(), QPoint(1150, 100));

  auto* box = static_cast<QLineEdit*>(form->Control(u"RecordFieldBox2"));
  box->setText(QStringLiteral("Adele"));
  int returnsSeen = 0;
  QObject::connect(box, &QLineEdit::returnPressed, [&] { ++returnsSeen; });
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(box, &enter);
  EXPECT_EQ(returnsSeen, 0);  // swallowed
  // The saved record is shown again (the reopened datasheet's status).
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Loaded table [People] (2 records) | Fast Datasheet View");

  ASSERT_TRUE(form->Services().areas.pickLookupComboValue);
  dialogs.inputAnswers.push_back(u" bad ");
  form->Services().areas.pickLookupComboValue();
  ASSERT_EQ(dialogs.inputCalls.size(), 1u);
  EXPECT_EQ(dialogs.inputCalls[0].title, u"Lookup ComboBox Picker");

  Click(u"CloseDbButton");
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(Path("r.accdb"));
  auto rs = reports::OpenReportRows(*db, u"SELECT Name, type FROM People WHERE ID = 1");
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(0)), u"Adele");
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(1)), u"bad");
  rs->Close();
  db->Close();
}

}  // namespace
}  // namespace classic::testing
