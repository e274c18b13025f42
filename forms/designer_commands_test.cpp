// The design model's property setter and the undoable designer commands,
// with and without a designer object.
#include "forms/designer_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "forms/designer_layout.h"

namespace forms {
namespace {

// A form named Orders with one text box, whose bounds and texts are the old state that the tests
// expect to return to.
FormLayout OneControl() {
  FormLayout l;
  ResetFormLayout(l, u"Orders");
  LayoutControl c;
  c.CtlType = u"TextBox";
  c.CtlName = u"Text1";
  c.LeftTw = 100;
  c.TopTw = 200;
  c.WidthTw = 1500;
  c.HeightTw = 400;
  c.Caption = u"Original Caption";
  c.ControlSource = u"OldField";
  l.Controls = {c};
  // Has to match the size of Controls, since the layout code checks indexes against this count and
  // not against the list.
  l.ControlCount = 1;
  return l;
}

// Googletest builds a new fixture for each test, so each one starts with the untouched layout and
// an empty history.
class DesignerCommands : public ::testing::Test {
 protected:
  const LayoutControl& C0() const { return model.layout.Controls[0]; }
  // Declared before the history, so it is destroyed after it; the recorded commands hold plain
  // pointers to this model.
  DesignModel model{OneControl()};  // the model and history of the designer under test
  DesignerCommandHistory h;
  std::vector<int32_t> Geometry() const { return {C0().LeftTw, C0().TopTw, C0().WidthTw, C0().HeightTw}; }
};

TEST_F(DesignerCommands, UndoAndRedoSequences) {
  EXPECT_EQ(h.NextUndoDescription(), u"");
  EXPECT_EQ(h.NextRedoDescription(), u"");
  // New bounds first, then the old ones, which equal those of OneControl so that a full undo lands
  // on the starting geometry.
  PushMoveResizeCommand(h, 0, 350, 450, 2200, 600, 100, 200, 1500, 400, nullptr, &model);
  RecordPropertyChange(h, 0, u"Caption", u"Updated Caption", u"Original Caption", nullptr, &model);
  RecordPropertyChange(h, 0, u"ControlSource", u"NewField", u"OldField", nullptr, &model);
  EXPECT_EQ(Geometry(), (std::vector<int32_t>{350, 450, 2200, 600}));
  EXPECT_EQ(C0().Caption, u"Updated Caption");
  EXPECT_EQ(C0().ControlSource, u"NewField");
  EXPECT_EQ(h.UndoCount(), 3);
  // The description is that of the latest command, the one the next Undo would take.
  EXPECT_EQ(h.NextUndoDescription(), u"Change ControlSource on control 0");

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.Undo());
  // A fourth undo finds the list empty and reports false without changing the layout.
  EXPECT_FALSE(h.Undo());
  EXPECT_EQ(Geometry(), (std::vector<int32_t>{100, 200, 1500, 400}));
  EXPECT_EQ(C0().Caption, u"Original Caption");
  EXPECT_EQ(C0().ControlSource, u"OldField");
  EXPECT_EQ(h.UndoCount(), 0);
  EXPECT_EQ(h.RedoCount(), 3);
  // Undoing reversed the order, so the first command recorded is now the first to be redone.
  EXPECT_EQ(h.NextRedoDescription(), u"Move/Resize Control 0");

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.Redo());
  EXPECT_FALSE(h.Redo());
  EXPECT_EQ(Geometry(), (std::vector<int32_t>{350, 450, 2200, 600}));
  EXPECT_EQ(C0().ControlSource, u"NewField");
  EXPECT_EQ(h.UndoCount(), 3);
  EXPECT_EQ(h.RedoCount(), 0);

  // A new command after an undo drops what could be redone.
  EXPECT_TRUE(h.Undo());
  // The undo just before left one command to redo and two to undo; this one clears the former and
  // makes three of the latter.
  RecordPropertyChange(h, 0, u"Caption", u"Third", u"Updated Caption", nullptr, &model);
  EXPECT_FALSE(h.CanRedo());
  // A command for a control the layout lacks changes nothing, yet moves
  // between the lists.
  PushMoveResizeCommand(h, 5, 1, 2, 3, 4, 5, 6, 7, 8, nullptr, &model);
  EXPECT_EQ(h.NextUndoDescription(), u"Move/Resize Control 5");
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(h.RedoCount(), 1);
  EXPECT_EQ(Geometry(), (std::vector<int32_t>{350, 450, 2200, 600}));
}

TEST_F(DesignerCommands, HistoryHasNoLimit) {
  // Step i moves the left edge from i to i + 1, so each command's old state is the new state of
  // the one before it.
  for (int32_t i = 0; i < 5000; ++i) PushMoveResizeCommand(h, 0, i + 1, 0, 200, 200, i, 0, 200, 200, nullptr, &model);
  EXPECT_EQ(h.UndoCount(), 5000);
  while (h.Undo()) {
  }
  // The last undo writes the stored old value 0, not the 100 the fixture started with, because
  // commands restore what they were given.
  EXPECT_EQ(C0().LeftTw, 0);
  EXPECT_EQ(h.RedoCount(), 5000);
}

// A designer reached by member name that records what it is asked.
class RecordingDesigner : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"Designer"; }
  // Turns each call into one line, the member name followed by its arguments as text, so a test
  // can compare both order and values.
  rt::Variant Invoke(std::u16string_view name, rt::CallKind, rt::Args args) override {
    std::u16string call(name);
    for (const rt::Arg& a : args) call += u" " + rt::ToText(a.value());
    calls.push_back(call);
    return rt::Variant();
  }
  std::vector<std::u16string> calls;
};

// Does not override Invoke, so a call by name falls to the base class, which the test below
// expects to raise.
class NoMembers : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"Plain"; }
};

TEST_F(DesignerCommands, DesignerObjectIsCalledByName) {
  auto designer = std::make_shared<RecordingDesigner>();
  // Index 2 is not in the fixture's layout, which does not matter here: with a designer object the
  // index is just passed on.
  PushMoveResizeCommand(h, 2, 10, 20, 30, 40, 1, 2, 3, 4, designer);
  RecordPropertyChange(h, 2, u"Caption", u"New", u"Old", designer);
  EXPECT_TRUE(h.Undo());
  EXPECT_TRUE(h.Undo());
  // Two executes in the order made, then two undos in reverse order, the undos carrying the old
  // values.
  EXPECT_EQ(designer->calls, (std::vector<std::u16string>{u"ApplyControlGeometry 2 10 20 30 40",
                                                          u"ApplyControlProperty 2 Caption New",
                                                          u"ApplyControlProperty 2 Caption Old",
                                                          u"ApplyControlGeometry 2 1 2 3 4"}));
  // The design model itself is not touched when a designer object is given.
  EXPECT_EQ(Geometry(), (std::vector<int32_t>{100, 200, 1500, 400}));

  // A designer without the members: the error reaches the caller; a failed
  // execute records nothing, a failed undo drops the command.
  h.Clear();
  auto plain = std::make_shared<NoMembers>();
  EXPECT_THROW(PushMoveResizeCommand(h, 0, 1, 1, 1, 1, 0, 0, 0, 0, plain), rt::Error);
  EXPECT_EQ(h.UndoCount(), 0);
  auto command = std::make_shared<MoveResizeControlCommand>();
  command->Init(designer, 0, 1, 1, 1, 1, 0, 0, 0, 0, u"");
  h.ExecuteCommand(command);
  // Swapped after a successful execute, so that the undo is the step that fails.
  command->Designer = plain;
  EXPECT_THROW(h.Undo(), rt::Error);
  // The sum is zero only if the command is in neither list, which shows that the failed undo did
  // not move it to the redo list.
  EXPECT_EQ(h.UndoCount() + h.RedoCount(), 0);
}

TEST_F(DesignerCommands, DesignPropertyKeysAndValues) {
  // Each row applies one key and value to a fresh layout and checks the result; the last field
  // names the row in a failure message. The 12.5 and 13.5 rows show halves going to the even
  // number, 12 and 14.
  struct Case {
    int32_t index;
    std::u16string_view key, value;
    std::function<bool(const FormLayout&)> holds;
    const char* what;
  } cases[] = {
      {0, u"  Caption  ", u"Updated Caption", [](const FormLayout& l) { return l.Controls[0].Caption == u"Updated Caption"; }, "trimmed key"},
      {0, u"Control Source", u"NewField", [](const FormLayout& l) { return l.Controls[0].ControlSource == u"OldField"; }, "inner blank"},
      {0, u"CONTROLSOURCE", u"NewField", [](const FormLayout& l) { return l.Controls[0].ControlSource == u"NewField"; }, "case"},
      {0, u"left", u"12.5", [](const FormLayout& l) { return l.Controls[0].LeftTw == 12; }, "12.5"},
      {0, u"left", u"13.5", [](const FormLayout& l) { return l.Controls[0].LeftTw == 14; }, "13.5"},
      {0, u"left", u"&H10", [](const FormLayout& l) { return l.Controls[0].LeftTw == 16; }, "hex"},
      {0, u"lefttw", u"1e3", [](const FormLayout& l) { return l.Controls[0].LeftTw == 1000; }, "exponent"},
      {0, u"left", u"abc", [](const FormLayout& l) { return l.Controls[0].LeftTw == 0; }, "no digits"},
      {0, u"visible", u"Yes", [](const FormLayout& l) { return l.Controls[0].Visible; }, "Yes"},
      {0, u"visible", u"TRUE", [](const FormLayout& l) { return l.Controls[0].Visible; }, "TRUE"},
      {0, u"visible", u"-1", [](const FormLayout& l) { return !l.Controls[0].Visible; }, "-1"},
      {0, u"visible", u" yes", [](const FormLayout& l) { return !l.Controls[0].Visible; }, "leading blank"},
      {0, u"fontbold", u"on", [](const FormLayout& l) { return !l.Controls[0].FontBold; }, "on"},
      {0, u"backcolor", u"255", [](const FormLayout& l) { return l.Controls[0].BackColor == 255; }, "colour"},
      {-1, u"caption", u"Customers", [](const FormLayout& l) { return l.FormName == u"Customers"; }, "form caption"},
      {-1, u"width", u"9000", [](const FormLayout& l) { return l.FormWidthTw == 9000; }, "form width"},
      {-1, u"visible", u"no", [](const FormLayout& l) { return l.Controls[0].Visible && l.FormName == u"Orders"; }, "form has no visible"},
      {-2, u"caption", u"x", [](const FormLayout& l) { return l.FormName == u"Orders" && l.Controls[0].Caption == u"Original Caption"; }, "index -2"},
      {1, u"caption", u"x", [](const FormLayout& l) { return l.Controls[0].Caption == u"Original Caption"; }, "index = count"},
  };
  for (const Case& c : cases) {
    FormLayout start = OneControl();
    // Control rows start hidden, so "Yes" and "TRUE" have to switch the flag on; form rows start
    // visible, so a "no" that wrongly reached the control would show.
    start.Controls[0].Visible = c.index == -1;
    model.layout = start;
    ApplyDesignProperty(model, c.index, c.key, c.value);
    EXPECT_TRUE(c.holds(model.layout)) << c.what;
  }
  // Eleven nines overflow, the field unchanged.
  model.layout = OneControl();
  // Caught by hand rather than with EXPECT_THROW because the error number is checked as well.
  try {
    ApplyDesignProperty(model, 0, u"left", u"99999999999");
    ADD_FAILURE() << "no overflow";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 6);
  }
  EXPECT_EQ(C0().LeftTw, 100);
  // A copy is independent of the model.
  FormLayout copy = model.layout;
  copy.Controls[0].Caption = u"changed";
  EXPECT_EQ(C0().Caption, u"Original Caption");
}

// Two models with a history each: an edit or undo through one must leave the other as it was.
TEST_F(DesignerCommands, EachDesignerChangesOnlyItsOwnModel) {
  DesignModel other{OneControl()};
  DesignerCommandHistory otherHistory;
  PushMoveResizeCommand(h, 0, 350, 450, 2200, 600, 100, 200, 1500, 400, nullptr, &model);
  RecordPropertyChange(otherHistory, 0, u"Caption", u"Other's", u"Original Caption", nullptr, &other);
  EXPECT_EQ(Geometry(), (std::vector<int32_t>{350, 450, 2200, 600}));
  EXPECT_EQ(C0().Caption, u"Original Caption");
  EXPECT_EQ(other.layout.Controls[0].LeftTw, 100);
  EXPECT_EQ(other.layout.Controls[0].Caption, u"Other's");
  // Takes back the move in the first model; the caption set through the other history has to
  // survive it.
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(other.layout.Controls[0].Caption, u"Other's");
  // A command with neither a designer nor a model has nothing to change.
  DesignerCommandHistory orphan;
  // The model argument defaults to null and the designer is null too, so executing raises before
  // anything is recorded.
  EXPECT_THROW(RecordPropertyChange(orphan, 0, u"Caption", u"x", u"y", nullptr), rt::Error);
  EXPECT_EQ(orphan.UndoCount(), 0);
}

}  // namespace
}  // namespace forms
