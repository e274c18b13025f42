// The window's view modes (which panes each mode shows, and where), the
// record editor panel's arrangement, the keys of the editing controls, the
// theme switch and a screenshot read by structure: panes and probe colours.
#include <QImage>

#include "classic/shell/shell_test_support.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"
#include "vba/eval/expression_tree.h"

namespace classic::testing {
namespace {

// The workspace panes a mode may show.
constexpr std::u16string_view kPanes[] = {
    u"DatasheetCanvas", u"DatasheetScrollBar", u"DiagramCanvas",  u"QueryGridCanvas", u"FormSurfaceCanvas",
    u"FormSurfaceScrollBar", u"SidePaneCaption", u"SidePaneList", u"SqlViewTextBox",  u"PaneCaptionLabel",
    u"WorkspaceList",   u"CodeWindowLabel",    u"ObjectBox",      u"ProcedureBox",    u"CodeWindowText",
    u"CodeLineList",    u"RecordNavLabel",     u"NavNewButton",   u"NavFirstButton",  u"CurrentRecordLabel"};

// One expected pane of a view mode: its role name from kPanes and the rectangle it must occupy, in
// design pixels.
struct Pane {
  std::u16string name;
  QRect rect;  // an empty rect: only the left and top are fixed
};

// Walks one window through the modes in sequence without rebuilding it, so a pane left over from
// the previous mode fails the next case just as a missing or misplaced pane does.
TEST_F(ShellTest, EachViewModeShowsItsPanesAtTheirPlaces) {
  struct Case {
    int32_t mode;
    std::vector<Pane> panes;
  };
  // Neighbouring rectangles have to agree. In mode 0 the canvas ends at 238 + 954 = 1192, where
  // the scroll bar starts. In mode 1 the canvas ends at 104 + 302 = 406, the caption follows at
  // 412, and the list ends at 434 + 192 = 626, the same bottom edge as the 522 high canvas of mode
  // 0. The order counts too: the title checked after the loop is the one mode 4 sets, so a later
  // case that changes the title would break that check.
  const std::vector<Case> cases = {
      {0, {{u"DatasheetCanvas", {238, 104, 954, 522}}, {u"DatasheetScrollBar", {1192, 104, 17, 522}}}},
      {11, {{u"DatasheetCanvas", {238, 104, 954, 522}}, {u"DatasheetScrollBar", {1192, 104, 17, 522}}}},
      {1,
       {{u"DatasheetCanvas", {238, 104, 954, 302}}, {u"DatasheetScrollBar", {1192, 104, 17, 302}},
        {u"SidePaneCaption", {238, 412, 970, 20}}, {u"SidePaneList", {238, 434, 970, 192}}}},
      {4,
       {{u"PaneCaptionLabel", {238, 508, 970, 20}}, {u"CodeWindowLabel", {238, 126, 190, 20}},
        {u"ObjectBox", {440, 124, 240, 24}}, {u"ProcedureBox", {690, 124, 240, 24}},
        {u"CodeWindowText", {238, 154, 970, 350}}, {u"WorkspaceList", {238, 530, 970, 92}}}},
      {6,
       {{u"FormSurfaceCanvas", {238, 104, 638, 522}}, {u"FormSurfaceScrollBar", {878, 104, 17, 522}},
        {u"SidePaneCaption", {896, 104, 312, 22}}, {u"SidePaneList", {896, 128, 312, 498}}}},
      {8,
       {{u"DiagramCanvas", {238, 104, 774, 281}}, {u"SidePaneCaption", {1016, 104, 192, 22}},
        {u"SidePaneList", {1016, 126, 192, 259}}, {u"PaneCaptionLabel", {238, 391, 970, 20}},
        {u"WorkspaceList", {238, 413, 970, 213}}}},
      {10,
       {{u"FormSurfaceCanvas", {238, 104, 954, 522}}, {u"FormSurfaceScrollBar", {1192, 104, 17, 522}},
        {u"RecordNavLabel", {238, 636, 44, 18}}, {u"NavNewButton", {560, 632, 44, 24}},
        {u"NavFirstButton", {286, 632, 36, 24}}, {u"CurrentRecordLabel", {608, 636, 600, 18}}}},
      {12,
       {{u"DiagramCanvas", {238, 104, 774, 250}}, {u"SidePaneCaption", {1016, 104, 192, 22}},
        {u"SidePaneList", {1016, 126, 192, 228}}, {u"QueryGridCanvas", {238, 360, 970, 266}}}},
      {13, {{u"SqlViewTextBox", {238, 104, 970, 522}}}},
      {7, {{u"PaneCaptionLabel", {238, 104, 970, 20}}, {u"WorkspaceList", {238, 126, 970, 496}}}},
  };
  for (const Case& c : cases) {
    // Set again on each pass, because most modes clear the flag; without this, the check at the
    // end of the loop could not tell a mode that clears it from one that keeps it.
    form->RecordPanelVisible = true;
    form->LayoutWorkspace(c.mode);
    EXPECT_EQ(form->ViewMode, c.mode);
    EXPECT_EQ(GetCurrentViewKind(State()), c.mode);
    EXPECT_TRUE(Shown(u"WorkspaceTitleLabel"));
    // Goes through every known pane rather than just the listed ones: a pane missing from the case
    // must be hidden, and only a listed one has its rectangle compared.
    for (std::u16string_view pane : kPanes) {
      auto it = std::find_if(c.panes.begin(), c.panes.end(), [&](const Pane& p) { return p.name == pane; });
      EXPECT_EQ(Shown(pane), it != c.panes.end()) << "mode " << c.mode << ": " << Utf8(pane);
      if (it != c.panes.end()) {
        EXPECT_EQ(Rect(pane), it->rect) << "mode " << c.mode << ": " << Utf8(pane);
      }
    }
    // The record editor panel stays hidden until editing starts, except in
    // the code window and the list layout, which keep its flag.
    EXPECT_EQ(form->RecordPanelVisible, c.mode == 4 || c.mode == 7) << "mode " << c.mode;
    EXPECT_FALSE(Shown(u"RecordEditorHeader"));
  }
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"VBA Module Editor (IDE)");  // from mode 4, kept since
}

// Modes 11, 12 and 13 share CurrentQueryName, and a switch from one of them to a mode outside the
// group must empty it, so that no later query command applies to a query that is no longer shown.
TEST_F(ShellTest, QueryNameSurvivesOnlyBetweenQueryModes) {
  struct Case {
    int32_t from, to;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{13, 12, true}, {11, 13, true}, {13, 0, false}, {12, 4, false}}) {
    // The name is assigned after entering the starting mode, since that switch may itself clear
    // it; only the second switch is under test.
    form->LayoutWorkspace(c.from);
    form->CurrentQueryName = u"qryX";
    form->LayoutWorkspace(c.to);
    EXPECT_EQ(form->CurrentQueryName.empty(), !c.kept) << c.from << " -> " << c.to;
  }
}

// Pins the order of work on leaving modes 0 and 11: the open cell goes into the record first, then
// the record is saved. The other way round, the last typed cell would miss the save.
TEST_F(ShellTest, LeavingADatasheetCommitsTheEditThenSavesTheRecord) {
  std::vector<std::string> calls;
  form->Services().areas.commitCellEdit = [&] {
    calls.push_back("commit");
    form->CellEditActive = false;
  };
  form->Services().areas.saveCurrentRecord = [&](bool& saved) {
    // Records ViewMode at the moment of saving. "save@0" on the way to mode 11 shows that the save
    // runs while the old mode is still set.
    calls.push_back("save@" + std::to_string(form->ViewMode));
    saved = true;
  };
  form->CellEditActive = true;
  form->RecordDirty = true;
  form->LayoutWorkspace(0);  // the same mode: nothing is committed
  EXPECT_TRUE(calls.empty());
  form->LayoutWorkspace(11);
  EXPECT_EQ(calls, (std::vector<std::string>{"commit", "save@0"}));
  calls.clear();
  // The commit callback cleared this flag during the switch to 11, so it is set again to give the
  // switch to 4 an open cell to commit.
  form->CellEditActive = true;
  form->LayoutWorkspace(4);
  form->LayoutWorkspace(8);  // leaving a mode other than a datasheet commits nothing
  EXPECT_EQ(calls, (std::vector<std::string>{"commit", "save@11"}));
}

// Fields 2 and 4 have no caption, so their rows take no space. Rows are 30 pixels apart: field 1
// sits at 158, field 3 moves up to 188 (its label 2 pixels lower, at 190), field 5 to 218, and the
// title takes the next step at 248.
TEST_F(ShellTest, RecordPanelRowsCloseUpAroundEmptyCaptions) {
  form->SetCaption(u"RecordFieldLabel1", u"ID");
  form->SetCaption(u"RecordFieldLabel3", u"Name");
  form->SetCaption(u"RecordFieldLabel5", u"Notes");
  struct Case {
    float width;
    bool expanded;
    int panel;  // laid out width
    std::u16string toggle;
  };
  // A stored width of 200 is laid out as 340, while 620 is used as it is. The toggle's caption
  // names the view a click would switch to, not the current one.
  for (const Case& c : std::vector<Case>{{200, false, 340, u"Expand View [+]"}, {620, true, 620, u"Compact View [-]"}}) {
    form->RecordPanelVisible = true;
    form->RecordPanelWidth = c.width;
    form->RecordPanelExpanded = c.expanded;
    form->ApplyCompactView();
    // The 690 is RecordPanelLeft's default. Field boxes are 120 narrower than the panel: 340 gives
    // 220, 620 gives 500.
    const int x = 690, bw = c.panel - 120;
    EXPECT_EQ(Rect(u"RecordEditorHeader"), QRect(x, 130, c.panel, 22));
    EXPECT_EQ(Rect(u"CompactViewButton"), QRect(x + c.panel - 130, 130, 130, 22));
    EXPECT_EQ(form->Caption(u"CompactViewButton"), c.toggle);
    EXPECT_EQ(Rect(u"RecordFieldBox1"), QRect(x + 94, 158, bw, 24));
    EXPECT_EQ(Rect(u"RecordFieldLabel3"), QRect(x, 190, 90, 20));  // directly below row 1
    EXPECT_FALSE(Shown(u"RecordFieldBox2"));
    // Row 5 shares its width with the side button. At panel width 340 the box is 160 wide and ends
    // at 944, and the button runs from 948 to 1002, just inside the 1004 where the full width
    // boxes end.
    EXPECT_EQ(Rect(u"RecordFieldBox5"), QRect(x + 94, 218, bw - 60, 24));
    EXPECT_EQ(Rect(u"RecordEditorSideButton"), QRect(x + 94 + bw - 56, 218, 54, 24));
    EXPECT_EQ(Rect(u"RecordEditorTitle"), QRect(x, 248, c.panel, 18));
    EXPECT_EQ(Rect(u"SaveRecordButton"), QRect(x, 270, 110, 26));
    EXPECT_EQ(Rect(u"NewRecordButton"), QRect(x + 120, 270, 110, 26));
  }
  form->RecordPanelVisible = false;
  form->ApplyCompactView();
  EXPECT_FALSE(Shown(u"RecordEditorHeader"));
  EXPECT_FALSE(Shown(u"SaveRecordButton"));
}

// HandleWorkspaceKeyDown takes the key by reference: 0 afterwards means the key was consumed, an
// unchanged value means the control still gets it. Each row checks that result together with the
// callbacks run and their order.
TEST_F(ShellTest, EditingKeysPerViewMode) {
  std::vector<std::string> calls;
  ClassicAreas& a = form->Services().areas;
  a.commitCellEdit = [&] { calls.push_back("commit"); };
  a.saveCurrentRecord = [&](bool&) { calls.push_back("save"); };
  a.cancelRecordEdit = [&] { calls.push_back("cancel"); };
  a.moveCellEditor = [&](int32_t col, int32_t row) {
    calls.push_back("move " + std::to_string(col) + "," + std::to_string(row));
  };
  a.editTableDesignGrid = [&] { calls.push_back("design grid"); };
  a.fillQueryGridLists = [&] { calls.push_back("qbe grid"); };
  a.filterFormBySearchText = [&] { calls.push_back("filter"); };
  using namespace ui::key;
  struct Case {
    int32_t mode;
    int16_t key, shift;
    bool cellEdit, dirty;
    int16_t keyAfter;
    std::vector<std::string> calls;
  };
  // The editor starts at column 2, row 5, so Enter and Tab give "move 3,5", Shift+Tab "move 1,5",
  // Up "move 2,4" and Down "move 2,6". Shift+Enter saves the record instead of moving. The commit
  // is expected although CellEditActive is false in these rows. Escape in a datasheet is consumed
  // even with nothing to cancel, whereas Left passes through.
  const std::vector<Case> cases = {
      {0, kReturn, 1, false, false, 0, {"commit", "save"}},
      {0, kReturn, 0, false, false, 0, {"commit", "move 3,5"}},
      {11, kTab, 0, false, false, 0, {"commit", "move 3,5"}},
      {0, kTab, 1, false, false, 0, {"commit", "move 1,5"}},
      {0, kUp, 0, false, false, 0, {"commit", "move 2,4"}},
      {0, kDown, 0, false, false, 0, {"commit", "move 2,6"}},
      {0, kEscape, 0, false, true, 0, {"cancel"}},
      {0, kEscape, 0, false, false, 0, {}},
      {0, kLeft, 0, false, false, kLeft, {}},
      {1, kTab, 0, false, false, 0, {"design grid"}},
      {1, kEscape, 0, false, false, 0, {}},
      {12, kReturn, 0, false, false, 0, {"qbe grid"}},
      {12, kTab, 0, false, false, kTab, {}},
      {10, kReturn, 0, false, false, 0, {"filter"}},
      {4, kReturn, 0, false, false, kReturn, {}},
      {6, kEscape, 0, false, false, kEscape, {}},
      {8, kDown, 0, false, false, kDown, {}},
      {13, kTab, 1, false, false, kTab, {}},
  };
  for (const Case& c : cases) {
    form->LayoutWorkspace(c.mode);
    // Switching modes can itself commit or save, so the log is emptied after the layout and holds
    // only what the key causes.
    calls.clear();
    form->CellEditColumn = 2;
    form->CellEditRow = 5;
    form->CellEditActive = c.cellEdit;
    form->RecordDirty = c.dirty;
    // Turned on for each case so that Escape in mode 1 has an edit to end; the check below would
    // otherwise pass without the key doing anything.
    form->DesignGridEditActive = true;
    int16_t key = c.key;
    form->HandleWorkspaceKeyDown(key, c.shift);
    EXPECT_EQ(key, c.keyAfter) << "mode " << c.mode << " key " << c.key;
    EXPECT_EQ(calls, c.calls) << "mode " << c.mode << " key " << c.key;
    if (c.mode == 1 && c.key == kEscape) {
      EXPECT_FALSE(form->DesignGridEditActive);
    }
    // Keeps a dirty record from reaching the next LayoutWorkspace, which would try to save it on
    // leaving a datasheet; the save callback here never sets its saved result.
    form->RecordDirty = false;
  }
  // The key press counterpart works on character codes: Enter becomes 0, and any other character,
  // such as 'a', must come through unchanged.
  int16_t ascii = kReturn;
  MainForm::SuppressEnterKey(ascii);
  EXPECT_EQ(ascii, 0);
  ascii = 'a';
  MainForm::SuppressEnterKey(ascii);
  EXPECT_EQ(ascii, 'a');
}

// The colour of a pixel of the window as the user sees it.
QColor Probe(const QImage& shot, int x, int y) { return shot.pixelColor(x, y); }

TEST_F(ShellTest, ScreenshotShowsTheGridAndTheThemeByStructure) {
  MakeDatabase(Path("s.accdb"), {u"CREATE TABLE Customers (ID LONG, Name TEXT(20))",
                                 u"INSERT INTO Customers (ID, Name) VALUES (1, 'Ann')",
                                 u"INSERT INTO Customers (ID, Name) VALUES (2, 'Bo')"});
  // The answer is queued before the click, because the open command asks for the file while the
  // click is being handled.
  dialogs.fileAnswers.push_back(Path("s.accdb"));
  Click(u"OpenDbButton");
  form->List(u"ObjectList")->setCurrentRow(0);
  form->ActivateObject();
  // The probes below use design coordinates, so the window must have exactly the design size when
  // it is grabbed.
  form->resize(kDesignWidth, kDesignHeight);
  QImage shot = form->grab().toImage();
  // The canvas: the header band, two record rows with their selectors, and
  // the empty window colour below them.
  const QColor header(240, 240, 240);
  // The header band is 22 pixels high and each record row 20, so an offset of 30 lies 8 pixels
  // into the first row.
  EXPECT_EQ(Probe(shot, 238 + 5, 104 + 30), header);  // record selector of row 1
  EXPECT_EQ(Probe(shot, 238 + 400, 104 + 10), header);  // header band right of the columns
  const QColor empty = Probe(shot, 238 + 400, 104 + 200);
  // Guards the probes that follow: if the empty area had the header's colour, the check for a
  // missing third row would prove nothing.
  EXPECT_NE(empty, header);
  // Two rows end at 22 + 40 = 62 below the canvas top; 10 further down, a third row would show its
  // selector in the header colour.
  EXPECT_EQ(Probe(shot, 238 + 5, 104 + 22 + 40 + 10), empty);  // no third row
  const QColor lightBackground = Probe(shot, 5, 650);

  Click(u"FileTabButton");
  Click(u"ThemeButton");
  EXPECT_EQ(form->Caption(u"ThemeButton"), u"Theme: Dark");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Switched to Modern Dark Theme.");
  // The earlier image is a copy that does not follow the window, so the dark theme needs a new
  // grab.
  shot = form->grab().toImage();
  EXPECT_EQ(Probe(shot, 5, 650), QColor(0x26, 0x25, 0x25));
  EXPECT_EQ(Probe(shot, 12 + 110, 156 + 300), QColor(0x1E, 0x1E, 0x1E));  // the object list's field colour
  Click(u"ThemeButton");
  EXPECT_EQ(form->Caption(u"ThemeButton"), u"Theme: Light");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Switched to Classic Light Theme.");
  EXPECT_EQ(Probe(form->grab().toImage(), 5, 650), lightBackground);
  // The theme's caption survives ribbon refreshes.
  form->UpdateRibbon(u"TABLE");
  form->UpdateRibbon(u"FILE");
  EXPECT_EQ(form->Caption(u"ThemeButton"), u"Theme: Light");
}

// Each window lends its prompt service to its own session: the session's
// code shows its boxes there, two windows' sessions never answer each
// other's, and once a window is gone its session shows none (no box goes to
// a service that no longer exists).
TEST_F(ShellTest, EachWindowAnswersTheBoxesOfItsOwnSession) {
  // The session and the dialogs are declared before the window that points to them, so they
  // outlive it even if the test returns early.
  vba::Session otherSession;
  ui::ScriptedDialogs otherDialogs;
  ShellServices services;
  services.session = &otherSession;
  services.dialogs = &otherDialogs;
  services.menus = &menus;
  auto other = std::make_unique<MainForm>(std::move(services));
  // Different answers reveal which service was asked: 6 is the Yes result of a vbYesNo box and 7
  // the No result.
  dialogs.messageAnswers = {6};
  otherDialogs.messageAnswers = {7};
  otherDialogs.inputAnswers = {std::u16string(u"typed")};
  EXPECT_EQ(rt::ToLong(vba::EvalExpr(session.interpreter, u"MsgBox(\"mine\", vbYesNo)")), 6);
  EXPECT_EQ(rt::ToLong(vba::EvalExpr(otherSession.interpreter, u"MsgBox(\"theirs\", vbYesNo)")), 7);
  EXPECT_EQ(rt::ToText(vba::EvalExpr(otherSession.interpreter, u"InputBox(\"Name?\")")), u"typed");
  // ASSERT rather than EXPECT, because the next line indexes the first call and must not run on an
  // empty list.
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"mine");
  ASSERT_EQ(otherDialogs.messageCalls.size(), 1u);
  EXPECT_EQ(otherDialogs.messageCalls[0].prompt, u"theirs");
  EXPECT_TRUE(dialogs.inputCalls.empty());

  // Only the window goes; its session and dialogs stay alive, so the evaluation below runs in a
  // working session that has lost its prompt service.
  other.reset();
  try {
    vba::EvalExpr(otherSession.interpreter, u"MsgBox(\"gone\")");
    ADD_FAILURE() << "a box was shown for a window that is gone";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 5);
  }
  // The count is still 1, so the failed call did not reach the old dialogs before raising its
  // error.
  EXPECT_EQ(otherDialogs.messageCalls.size(), 1u);
  // The first window is unaffected by the other one's end. Its single queued answer was used
  // above, so this box returns 1, the OK result.
  EXPECT_EQ(rt::ToLong(vba::EvalExpr(session.interpreter, u"MsgBox(\"still mine\")")), 1);
}

}  // namespace
}  // namespace classic::testing
