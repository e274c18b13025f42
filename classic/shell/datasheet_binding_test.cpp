// The datasheet bound into the real window: a table opened from the database
// window paints in the datasheet grid, and a cell edited in place reaches the
// file when the user moves off the record.
#include <QImage>
#include <QLineEdit>

#include "classic/datasheet/datasheet_grid.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/shell_test_support.h"
#include "automation/conv.h"
#include "engine/objects/recordset.h"
#include "reports/report_source.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic::testing {
namespace {

// The Name of the record with the given ID, read from the file by a fresh engine.
std::u16string StoredName(const std::u16string& path, int id) {
  auto engine = std::make_shared<objects::DBEngine>();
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
  ASSERT_TRUE(GetCurrentRecordset());
  Click(u"CloseDbButton");
  EXPECT_EQ(StoredName(Path("p.accdb"), 1), u"Adele");
  EXPECT_EQ(StoredName(Path("p.accdb"), 2), u"Bo");
}

}  // namespace
}  // namespace classic::testing
