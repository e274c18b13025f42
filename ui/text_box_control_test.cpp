/*
 * Checks the text box, the editor that the platform layer puts on top of it, and the display
 * answers, all against real Qt objects. Most steps write through the editor and then read the box
 * or the Qt control, so both layers must agree on offsets and line breaks. Each test starts Qt
 * first, since widgets cannot be created without an application.
 */
#include "ui/text_box_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTextEdit>

#include "automation/error.h"
#include "platform/win_pal.h"
#include "ui/browser_window.h"
#include "ui/qt_display.h"

namespace ui {
namespace {

void StartQt() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  EnsureApplication();
}

TEST(TextBoxControl, TheEditorCountsLinesOfTheQtControl) {
  StartQt();
  auto box = std::make_shared<TextBoxControl>(false);
  auto editor = platform::GetWinPal()->NewTextBoxEditor(box);

  editor->SetText(u"ab\ncd\nef");
  EXPECT_EQ(editor->GetText(), u"ab\ncd\nef");
  editor->SelectRange(7, 0);
  EXPECT_EQ(editor->GetCaretLine(), 3);
  EXPECT_EQ(editor->GetCaretColumn(), 2);
  editor->SelectRange(0, 0);
  EXPECT_EQ(editor->GetCaretLine(), 1);
  EXPECT_EQ(editor->GetCaretColumn(), 1);

  // Text written with CR LF is held with LF alone.
  editor->SetText(u"ab\r\ncd");
  EXPECT_EQ(editor->GetText(), u"ab\ncd");
  // Offset 4 is before "d" only if the break takes one unit; with CR LF kept it would be before
  // "c", in column 1.
  editor->SelectRange(4, 0);
  EXPECT_EQ(editor->GetCaretLine(), 2);
  EXPECT_EQ(editor->GetCaretColumn(), 2);

  editor->SelectRange(1, 3);
  EXPECT_EQ(box->SelStart(), 1);
  EXPECT_EQ(box->SelLength(), 3);
  EXPECT_EQ(box->Widget()->textCursor().selectedText().size(), 3);
  editor->SelectRange(4, 100);  // cut at the end
  EXPECT_EQ(box->SelLength(), 1);
  editor->SelectRange(-1, 1);   // refused by the box, ignored by the editor
  EXPECT_EQ(box->SelStart(), 4);

  // A plain box has no colour; the range is still selected.
  editor->ColorRange(0, 2, 0x0000FF);
  EXPECT_EQ(box->SelStart(), 0);
  EXPECT_EQ(box->SelLength(), 2);
  EXPECT_THROW(rt::CallMember(rt::Variant(box), u"SelColor", rt::CallKind::Get), rt::Error);
}

TEST(TextBoxControl, ARichBoxColoursItsSelection) {
  StartQt();
  auto box = std::make_shared<TextBoxControl>(true);
  auto editor = platform::GetWinPal()->NewTextBoxEditor(box);
  editor->SetText(u"red and blue");
  editor->ColorRange(0, 3, 0x0000FF);   // red
  editor->ColorRange(8, 4, 0xFF0000);   // blue
  // Selects the "e" of "red"; the later range 9, 2 selects the "lu" of "blue", so both reads fall
  // inside a coloured word.
  editor->SelectRange(1, 1);
  EXPECT_EQ(rt::ToLong(rt::CallMember(rt::Variant(box), u"SelColor", rt::CallKind::Get)), 0x0000FF);
  editor->SelectRange(9, 2);
  EXPECT_EQ(box->SelColor(), 0xFF0000);
  EXPECT_EQ(editor->GetText(), u"red and blue");  // colours are no text
}

TEST(TextBoxControl, ABoxWhoseControlIsGoneAnswersNothing) {
  StartQt();
  auto parent = std::make_unique<QWidget>();
  auto box = std::make_shared<TextBoxControl>(false, parent.get());
  auto editor = platform::GetWinPal()->NewTextBoxEditor(box);
  editor->SetText(u"x");
  // Destroying the parent deletes the QTextEdit as its child, while the box and the editor live
  // on.
  parent.reset();
  EXPECT_EQ(box->Widget(), nullptr);
  // The box's own Text() raises 91 here; the editor answers with empty text instead.
  EXPECT_EQ(editor->GetText(), u"");
  editor->SetText(u"y");  // no crash, nothing happens
}

TEST(QtDisplay, AnswersTheEmulatedBeepAndMetrics) {
  StartQt();
  EXPECT_TRUE(QtBeep());
  EXPECT_GT(QtSystemMetric(0).value_or(0), 0);
  EXPECT_GT(QtSystemMetric(2).value_or(0), 0);
  EXPECT_EQ(QtSystemMetric(43), 3);
  EXPECT_EQ(QtSystemMetric(9999), std::nullopt);

  platform::SetDisplayServices({QtBeep, QtSystemMetric});
  rt::Array args = rt::Array::Make1(0, 0);
  // Index 1 asks for the screen height, so the emulated call must match the direct one below.
  args.items[0] = rt::Variant(int32_t{1});
  EXPECT_EQ(platform::WinPalInterop()->CallProcedure(u"user32", u"GetSystemMetrics", args, 3, nullptr),
            rt::Variant(*QtSystemMetric(1)));
  // Puts empty services back so that the Qt functions do not stay installed after this test.
  platform::SetDisplayServices({});
}

}  // namespace
}  // namespace ui
