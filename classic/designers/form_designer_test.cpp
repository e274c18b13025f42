// The form designer in the real window: the surface's structure at probe
// points, drags and resizes through every handle as one undoable command
// each, the history across a form switch, the property sheet's tabs and
// edits, and a design saved and read back by the layout reader.
#include <QImage>
#include <QListWidget>

#include "classic/designers/designer_binding.h"
#include "classic/designers/form_designer.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/shell_test_support.h"
#include "forms/designer_commands.h"
#include "forms/layout_loader.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"
#include "vba/object_catalog.h"
#include "shell_core/shell_state.h"

namespace classic::testing {
namespace {

// The fixture opens a fresh two-table database for each test and drives the designer through the
// surface's own mouse and key handlers, so presses take the same way in as those of a user. Layout
// numbers are read in twips and mouse points given in pixels, 15 twips to the pixel.
class FormDesignerTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    datasheet = std::make_unique<DatasheetBinding>(*form);
    designers = std::make_unique<DesignerBinding>(*form);
    path = Path("f.accdb");
    MakeDatabase(path, {u"CREATE TABLE Customers (ID LONG, Name TEXT(40))", u"CREATE TABLE Orders (OrderID LONG)"});
    std::u16string errorText;
    ASSERT_TRUE(OpenDatabaseFile(State(), path, errorText)) << Utf8(errorText);
  }
  // The bindings were built on the window, so they go first, in the reverse of the order in which
  // SetUp made them, and the base class takes the window down last.
  void TearDown() override {
    State().activeFormName.clear();
    designers.reset();
    datasheet.reset();
    ShellTest::TearDown();
  }

  FormDesigner& D() { return designers->Form(); }
  ui::DrawingSurface* Surface() const { return form->Canvas(u"FormSurfaceCanvas"); }
  // Reads the layout the canvas draws, not the design model; the tests ask ModelLayout() where the
  // model matters.
  const forms::LayoutControl& Control(int i) { return D().CanvasLayout().Controls[static_cast<size_t>(i)]; }
  // Copies the four numbers, so a value taken before a drag can still be compared after the layout
  // has changed.
  std::vector<int32_t> Geometry(int i) {
    const forms::LayoutControl& c = Control(i);
    return {c.LeftTw, c.TopTw, c.WidthTw, c.HeightTw};
  }
  // Presses, moves halfway, moves to the end and releases there. The stop on the way makes sure
  // that several moves in one drag still end as one command.
  void Drag(QPoint from, QPoint to) {
    Surface()->onMouseDown(ui::button::kLeft, 0, from.x(), from.y());
    Surface()->onMouseMove(ui::button::kLeft, 0, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    Surface()->onMouseMove(ui::button::kLeft, 0, to.x(), to.y());
    Surface()->onMouseUp(ui::button::kLeft, 0, to.x(), to.y());
  }
  // Sends the key with Ctrl down; the tests use 90 for Z (undo) and 89 for Y (redo).
  void Key(int16_t code) {
    Surface()->onKeyDown(code, ui::shift::kCtrlMask);
  }
  // Returns the first line of the sheet that begins with the text, or -1 when there is none, so
  // callers need not know the order of the properties.
  int SheetLine(std::u16string_view start) const {
    const std::vector<std::u16string> lines = ListItems(u"SidePaneList");
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].starts_with(start)) return static_cast<int>(i);
    return -1;
  }
  void DoubleClickLine(std::u16string_view start) {
    const int line = SheetLine(start);
    // A failed assertion leaves only this helper: the line is then not clicked, and the test that
    // called it carries on.
    ASSERT_GE(line, 0) << Utf8(std::u16string(start));
    D().PropertyListDblClick(line);
  }

  std::u16string path;
  std::unique_ptr<DatasheetBinding> datasheet;
  std::unique_ptr<DesignerBinding> designers;
};

// The automatic form of Customers: per field a label (control 2k) and a text
// box (control 2k + 1); the ID text box sits at (128, 38), 200 by 21 pixels.
constexpr int kBoxX = 128, kBoxY = 38, kBoxW = 200, kBoxH = 21;

TEST_F(FormDesignerTest, SurfaceShowsBarsGridControlsAndSelection) {
  State().activeRecordSource = u"Customers";
  Click(u"FormDesignButton");
  ASSERT_EQ(form->ViewMode, 6);
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Form Design: [Customers]");
  ASSERT_EQ(D().CanvasLayout().ControlCount, 4);
  // In pixels, 1920 / 15 = 128 from the left, and 240 / 15 = 16 below the top of the section body,
  // which starts at 22, so y is 38. The size 3000 by 315 is 200 by 21 pixels.
  EXPECT_EQ(Geometry(1), (std::vector<int32_t>{1920, 240, 3000, 315}));
  Surface()->onMouseDown(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  Surface()->onMouseUp(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  EXPECT_EQ(D().Sheet().SelectedDesignControl, 1);
  EXPECT_EQ(ListItems(u"SidePaneList")[1], u"Selection: ID (TextBox)");
  // Held by reference, so the probes after the second press look at the surface as it was painted
  // again.
  const QImage& image = Surface()->Backing();
  struct Probe {
    int x, y;
    QColor colour;
    const char* what;
  } probes[] = {
      {300, 10, QColor(216, 216, 216), "Detail caption bar"},
      {300, 0, QColor(255, 255, 255), "bar's top edge"},
      {300, 21, QColor(128, 128, 128), "bar's bottom edge, 22 pixels down"},
      {12, 30, QColor(192, 192, 192), "first grid dot, 8 below the body's top"},
      {24, 30, QColor(192, 192, 192), "next dot 12 to the right"},
      {12, 42, QColor(192, 192, 192), "next row 12 down"},
      {18, 30, QColor(255, 255, 255), "between dots"},
      {12, 36, QColor(255, 255, 255), "between rows"},
      {kBoxX + 150, kBoxY + 15, QColor(255, 255, 255), "text box fill"},
      {kBoxX + 60, kBoxY - 1, QColor(0, 0, 255), "selection frame"},
      {kBoxX - 3, kBoxY - 3, QColor(0, 0, 0), "top-left handle"},
      {kBoxX + kBoxW + 2, kBoxY + kBoxH + 2, QColor(0, 0, 0), "bottom-right handle"},
      {kBoxX + kBoxW / 2, kBoxY - 3, QColor(0, 0, 0), "top-centre handle"},
  };
  for (const Probe& p : probes) EXPECT_EQ(image.pixelColor(p.x, p.y), p.colour) << p.what;
  // A press on the empty surface selects the form: no marks.
  Surface()->onMouseDown(ui::button::kLeft, 0, 500, 200);
  EXPECT_EQ(D().Sheet().SelectedDesignControl, -1);
  // The point (125, 35) lies on no grid dot, the dots near it being at x 120 and 132 and at y 30
  // and 42, so white here shows that the handle is gone.
  EXPECT_EQ(image.pixelColor(kBoxX - 3, kBoxY - 3), QColor(255, 255, 255));
  EXPECT_EQ(image.pixelColor(kBoxX + 60, kBoxY - 1), QColor(255, 255, 255));
  EXPECT_EQ(ListItems(u"SidePaneList")[1], u"Selection: Form: Customers");
}

TEST_F(FormDesignerTest, EveryHandleAndMoveIsOneUndoableCommand) {
  D().OpenFormDesignView(u"Customers");
  Surface()->onMouseDown(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  Surface()->onMouseUp(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  forms::DesignerCommandHistory& h = D().History();
  ASSERT_EQ(h.UndoCount(), 0);  // a click that moves nothing records nothing
  // The box's middle is (228, 48), and its right and bottom edges are at 328 and 59; the handles
  // are grabbed at these points.
  const int cx = kBoxX + kBoxW / 2, cy = kBoxY + kBoxH / 2, r = kBoxX + kBoxW, b = kBoxY + kBoxH;
  // A drag of (10, 4) pixels is (150, 60) twips. At the top-left handle, left and top grow to 2070
  // and 300 while width and height shrink to 2850 and 255, so the opposite corner stays put.
  struct Case {
    QPoint from, delta;
    std::vector<int32_t> geometry;  // left, top, width, height in twips
    const char* what;
  } cases[] = {
      {{kBoxX, kBoxY}, {10, 4}, {2070, 300, 2850, 255}, "1 top-left"},
      {{cx, kBoxY}, {10, 4}, {1920, 300, 3000, 255}, "2 top-centre"},
      {{r, kBoxY}, {10, 4}, {1920, 300, 3150, 255}, "3 top-right"},
      {{r, cy}, {10, 4}, {1920, 240, 3150, 315}, "4 right-middle"},
      {{r, b}, {10, 4}, {1920, 240, 3150, 375}, "5 bottom-right"},
      {{cx, b}, {10, 4}, {1920, 240, 3000, 375}, "6 bottom-centre"},
      {{kBoxX, b}, {10, 4}, {2070, 240, 2850, 375}, "7 bottom-left"},
      {{kBoxX, cy}, {10, 4}, {2070, 240, 2850, 315}, "8 left-middle"},
      {{r, b}, {-300, -300}, {1920, 240, 180, 180}, "5 stops at 180 twips"},
      {{kBoxX, kBoxY}, {300, 300}, {6420, 4740, 180, 180}, "1 stops the size, left and top follow"},
      {{kBoxX, kBoxY}, {-200, -200}, {0, 0, 6000, 3315}, "1 stops left and top at 0"},
      {{kBoxX + 60, kBoxY + 8}, {1, 1}, {1935, 255, 3000, 315}, "move by one pixel is 15 twips"},
      {{kBoxX + 60, kBoxY + 8}, {-200, -200}, {0, 0, 3000, 315}, "move stops at 0"},
  };
  // The geometry each case starts from; a case has to restore it, because the handle positions are
  // computed once for the unmoved box.
  const std::vector<int32_t> start = Geometry(1);
  for (const Case& c : cases) {
    Drag(c.from, c.from + c.delta);
    EXPECT_EQ(Geometry(1), c.geometry) << c.what;
    EXPECT_EQ(h.UndoCount(), 1) << c.what;
    // The drag must reach the design model as well as the canvas layout, since the two are held
    // apart.
    EXPECT_EQ(D().ModelLayout().Controls[1].LeftTw, c.geometry[0]) << c.what;
    Key(90);  // Ctrl+Z
    EXPECT_EQ(Geometry(1), start) << c.what;
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Undo: Move/Resize Control 1") << c.what;
    Key(89);  // Ctrl+Y
    EXPECT_EQ(Geometry(1), c.geometry) << c.what;
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Redo: Move/Resize Control 1") << c.what;
    // The second undo puts the box back for the next case, and the clear below drops the redo
    // entry, so UndoCount starts from 0 again.
    Key(90);
    h.Clear();
    // Undo and redo must leave the control selected, since the next case grabs it by a handle
    // without clicking it first.
    ASSERT_EQ(D().Sheet().SelectedDesignControl, 1) << c.what;
  }
  // Two drags undo one at a time; moving back to the start records nothing.
  Drag({kBoxX + 60, kBoxY + 8}, {kBoxX + 70, kBoxY + 8});
  Drag({kBoxX + 70, kBoxY + 8}, {kBoxX + 80, kBoxY + 8});
  // Two drags of 10 pixels are 2 * 150 = 300 twips. The second one starts 10 pixels further right,
  // where the first left the box.
  EXPECT_EQ(Control(1).LeftTw, 1920 + 300);
  // The pointer goes 30 pixels out and returns to where it was pressed, so the geometry at release
  // equals that at the press and the count stays at 2.
  Surface()->onMouseDown(ui::button::kLeft, 0, kBoxX + 90, kBoxY + 8);
  Surface()->onMouseMove(ui::button::kLeft, 0, kBoxX + 120, kBoxY + 8);
  Surface()->onMouseMove(ui::button::kLeft, 0, kBoxX + 90, kBoxY + 8);
  Surface()->onMouseUp(ui::button::kLeft, 0, kBoxX + 90, kBoxY + 8);
  EXPECT_EQ(h.UndoCount(), 2);
  Key(90);
  EXPECT_EQ(Control(1).LeftTw, 1920 + 150);
  Key(90);
  EXPECT_EQ(Control(1).LeftTw, 1920);
  const std::u16string status = form->Caption(u"StatusLabel");
  Key(90);  // nothing left: the status line stays
  EXPECT_EQ(form->Caption(u"StatusLabel"), status);
}

// The undo list must not outlive the layout it was recorded on: after the switch to Orders, Ctrl+Z
// finds nothing to undo, and control 1 of Orders, at the same index as the moved one, stays where
// it is.
TEST_F(FormDesignerTest, UndoAfterAFormSwitchLeavesTheOtherFormAlone) {
  D().OpenFormDesignView(u"Customers");
  Surface()->onMouseDown(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  Drag({kBoxX + 50, kBoxY + 5}, {kBoxX + 60, kBoxY + 5});
  ASSERT_EQ(D().History().UndoCount(), 1);
  D().OpenFormDesignView(u"Orders");
  const std::vector<int32_t> orders = Geometry(1);
  Key(90);
  EXPECT_EQ(Geometry(1), orders);
  // Both lists are counted together, because an undo that wrongly ran would only move its entry to
  // the redo list and leave UndoCount at 0.
  EXPECT_EQ(D().History().UndoCount() + D().History().RedoCount(), 0);
  // Reopening the layout still loaded keeps its unsaved changes; another
  // layout is loaded afresh.
  D().OpenFormDesignView(u"Orders");
  Surface()->onMouseDown(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  Drag({kBoxX + 50, kBoxY + 5}, {kBoxX + 60, kBoxY + 5});
  D().OpenFormDesignView(u"Orders");
  EXPECT_EQ(Control(1).LeftTw, 1920 + 150);
  // A command recorded before the database closed reaches no layout after.
  CloseDatabase(State());
  Key(90);
  EXPECT_EQ(Control(1).LeftTw, 1920 + 150);
}

// In view mode 12 the keys arrive through the window's HandleDesignerKeyDown instead of the
// surface, and must work on the same history that the drag filled.
TEST_F(FormDesignerTest, QueryDesignKeysUndoAndRedoTheSameHistory) {
  D().OpenFormDesignView(u"Customers");
  const std::vector<int32_t> start = Geometry(1);
  // No click comes before this drag: the press itself selects the control and starts the move.
  Drag({kBoxX + 60, kBoxY + 8}, {kBoxX + 70, kBoxY + 8});
  const std::vector<int32_t> moved = Geometry(1);
  ASSERT_NE(moved, start);
  form->LayoutWorkspace(12);
  // Exactly Ctrl: Ctrl+Shift+Z does nothing.
  struct Step {
    int16_t key, shift;
    std::vector<int32_t> geometry;
    std::u16string status;
  };
  const int16_t ctrl = ui::shift::kCtrlMask;
  for (const Step& s : {Step{90, static_cast<int16_t>(ctrl | ui::shift::kShiftMask), moved, u""},
                        Step{90, ctrl, start, u"Undo: Move/Resize Control 1"},
                        Step{89, ctrl, moved, u"Redo: Move/Resize Control 1"}}) {
    // Emptied before each step, so the expected blank status of the Ctrl+Shift+Z step proves that
    // nothing was written and is not left over from earlier.
    form->SetStatus(u"");
    int16_t key = s.key;
    form->HandleDesignerKeyDown(key, s.shift);
    EXPECT_EQ(Geometry(1), s.geometry) << s.key;
    EXPECT_EQ(form->Caption(u"StatusLabel"), s.status) << s.key;
  }
  D().History().Clear();
}

TEST_F(FormDesignerTest, PropertySheetTabsAndEdits) {
  D().OpenFormDesignView(u"Customers");
  // The tab strip cycles through the five tabs and back.
  const std::u16string tabs[] = {u" [ DATA ] ", u" [ EVENT ] ", u" [ OTHER ] ", u" [ ALL ] ", u" [ FORMAT ] "};
  // The sheet opens on FORMAT, so the first click on the strip in row 0 shows DATA and the fifth
  // returns to FORMAT.
  for (const std::u16string& t : tabs) {
    form->List(u"SidePaneList")->setCurrentRow(0);
    D().PropertyListClick(0);
    EXPECT_NE(ListItems(u"SidePaneList")[0].find(t), std::u16string::npos) << Utf8(t);
  }
  // A form-level edit renames the form and keeps its controls.
  dialogs.inputAnswers = {u"Clients"};
  // Nothing has been selected since the form was opened, so this Caption line belongs to the form,
  // and the edit changes FormName.
  DoubleClickLine(u"Caption: ");
  EXPECT_EQ(dialogs.inputCalls.back().prompt, u"Edit property [Caption]:");
  EXPECT_EQ(dialogs.inputCalls.back().title, u"Form Design Property");
  EXPECT_EQ(D().CanvasLayout().FormName, u"Clients");
  EXPECT_EQ(D().CanvasLayout().ControlCount, 4);

  // A control's caption, then the same caption in another letter case, are
  // both applied; neither is an undoable command.
  Surface()->onMouseDown(ui::button::kLeft, 0, 25, kBoxY + 5);  // the ID label
  Surface()->onMouseUp(ui::button::kLeft, 0, 25, kBoxY + 5);
  ASSERT_EQ(D().Sheet().SelectedDesignControl, 0);
  // The check is a closure run after the edit, so it looks up the control again instead of keeping
  // a value from before.
  struct Edit {
    std::u16string_view line, answer;
    std::function<bool()> holds;
    const char* what;
  } edits[] = {
      {u"Caption: ", u"Customer Id", [&] { return Control(0).Caption == u"Customer Id"; }, "caption"},
      {u"Caption: ", u"CUSTOMER ID", [&] { return Control(0).Caption == u"CUSTOMER ID"; }, "case only"},
      {u"Left: ", u"600", [&] { return Control(0).LeftTw == 600; }, "left"},
      {u"Back Color: ", u"255", [&] { return Control(0).BackColor == 255; }, "label with a blank"},
  };
  for (const Edit& e : edits) {
    dialogs.inputAnswers = {std::u16string(e.answer)};
    DoubleClickLine(e.line);
    EXPECT_TRUE(e.holds()) << e.what;
  }
  EXPECT_EQ(D().ModelLayout().Controls[0].Caption, u"CUSTOMER ID");
  EXPECT_EQ(D().History().UndoCount(), 0);

  // A number beyond 32 bits is reported and changes nothing; an unchanged
  // answer shows the line's detail.
  dialogs.messageCalls.clear();
  // This is above 2147483647, the largest 32-bit number, so the conversion fails before Left is
  // assigned and the 600 set above remains.
  dialogs.inputAnswers = {u"99999999999"};
  DoubleClickLine(u"Left: ");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Error setting property [Left]: "));
  EXPECT_EQ(Control(0).LeftTw, 600);
  dialogs.inputAnswers = {u"600"};
  DoubleClickLine(u"Left: ");
  // The count runs on from the error message, so the detail box is the second call, at index 1.
  ASSERT_EQ(dialogs.messageCalls.size(), 2u);
  EXPECT_EQ(dialogs.messageCalls[1].prompt, u"Property Inspector Detail:\r\n\r\nLeft: 600");
  EXPECT_EQ(dialogs.messageCalls[1].title, u"Property Sheet");
}

TEST_F(FormDesignerTest, DesignLockRefusesTheFormDesignView) {
  // The lock is set just for the one call; the refusal has to come before the view mode changes or
  // a layout is loaded.
  State().designLocked = true;
  D().OpenFormDesignView(u"Customers");
  State().designLocked = false;
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Design access denied: Form design is locked in compiled applications.");
  EXPECT_NE(form->ViewMode, 6);
  EXPECT_FALSE(D().Sheet().FormLayoutLoaded);
}

TEST_F(FormDesignerTest, SavedDesignIsReadBackByTheLayoutReader) {
  std::u16string errorText;
  // Puts a form into the catalog whose body only refers to the automatic layout of Customers, so
  // the design saved later has a stored object to replace.
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"frmCustomers", u"Customers", u"AutoFormLayout|Customers", errorText))
      << Utf8(errorText);
  State().activeFormName = u"frmCustomers";
  Click(u"FormDesignButton");
  ASSERT_EQ(form->ViewMode, 6);
  // The key is the object's kind and its upper-cased name, so it does not depend on how the name
  // was typed.
  ASSERT_EQ(D().LoadedLayoutKey(), u"FORM|FRMCUSTOMERS");
  Surface()->onMouseDown(ui::button::kLeft, 0, kBoxX + 50, kBoxY + 5);
  Drag({kBoxX + 50, kBoxY + 5}, {kBoxX + 70, kBoxY + 25});
  // The first drag moved the box by 20 pixels both ways, so its bottom-right corner is now at
  // (348, 79). Dragging that corner 20 pixels sideways adds 300 twips to the width and leaves the
  // height at 315.
  Drag({kBoxX + kBoxW + 20, kBoxY + kBoxH + 20}, {kBoxX + kBoxW + 40, kBoxY + kBoxH + 20});
  const std::vector<int32_t> designed = Geometry(1);
  ASSERT_EQ(designed, (std::vector<int32_t>{2220, 540, 3300, 315}));
  Click(u"SaveObjectButton");
  ASSERT_FALSE(dialogs.messageCalls.empty());
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Form [frmCustomers] changes saved successfully!");
  EXPECT_EQ(D().ModelLayout().Controls[1].WidthTw, 3300);

  // Closing and reopening the database forces the layout to be read from the file, so designer
  // memory cannot make the comparison pass.
  CloseDatabase(State());
  ASSERT_TRUE(OpenDatabaseFile(State(), path, errorText)) << Utf8(errorText);
  forms::FormLayout read;
  ASSERT_TRUE(forms::LoadFormLayoutByName(State().session, u"frmCustomers", read, errorText)) << Utf8(errorText);
  ASSERT_GE(read.ControlCount, 2);
  const forms::LayoutControl& c = read.Controls[1];
  EXPECT_EQ((std::vector<int32_t>{c.LeftTw, c.TopTw, c.WidthTw, c.HeightTw}), designed);
  EXPECT_EQ(c.CtlName, u"ID");
}

}  // namespace
}  // namespace classic::testing
