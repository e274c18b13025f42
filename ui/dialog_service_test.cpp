#include "ui/dialog_service.h"

#include <gtest/gtest.h>

#include "ui/qt_dialogs.h"
#include "ui/scripted_dialogs.h"

namespace ui {
namespace {

// A style is a sum of parts: 2 + 0x10 + 0x200 picks the set 3, 4, 5, the critical icon and the
// third button as default, so both the default and the dismiss answer are 5.
TEST(MessageBoxStyle, ButtonSetIconDefaultAndDismiss) {
  struct Case {
    int32_t style;
    std::vector<int32_t> buttons;
    MessageIcon icon;
    int32_t defaultAnswer, dismiss;
  } cases[] = {
      {0, {1}, MessageIcon::None, 1, 1},
      {1 + 0x40, {1, 2}, MessageIcon::Information, 1, 2},
      {2 + 0x10 + 0x200, {3, 4, 5}, MessageIcon::Critical, 5, 5},
      {3 + 0x20 + 0x100, {6, 7, 2}, MessageIcon::Question, 7, 2},
      {4 + 0x30 + 0x100, {6, 7}, MessageIcon::Exclamation, 7, 7},
      {5 + 0x300, {4, 2}, MessageIcon::None, 4, 2},  // default past the set: the first
      {-1, {1}, MessageIcon::None, 1, 1},
  };
  for (const Case& c : cases) {
    MessageBoxStyle s = DecodeMessageBoxStyle(c.style);
    EXPECT_EQ(s.buttons, c.buttons) << c.style;
    EXPECT_EQ(s.icon, c.icon) << c.style;
    EXPECT_EQ(s.DefaultAnswer(), c.defaultAnswer) << c.style;
    EXPECT_EQ(s.DismissAnswer(), c.dismiss) << c.style;
  }
}

TEST(ScriptedDialogs, AnswersInOrderThenDefaults) {
  ScriptedDialogs d;
  d.messageAnswers = {6};
  d.inputAnswers = {u"x"};
  d.fileAnswers = {u"/a"};
  EXPECT_EQ(d.ShowMessageBox(u"p", 4, u"t"), 6);
  // The only queued answer is spent, so this box gives 2, the dismiss answer of button set 1.
  EXPECT_EQ(d.ShowMessageBox(u"p", 1, u"t"), 2);
  EXPECT_EQ(d.ShowInputBox(u"p", u"t", u""), std::optional<std::u16string>(u"x"));
  EXPECT_EQ(d.ShowInputBox(u"p", u"t", u""), std::nullopt);
  EXPECT_EQ(d.PickFile({}), u"/a");
  EXPECT_EQ(d.PickFile({}), u"");
  EXPECT_EQ(d.messageCalls.size(), 2u);
}

TEST(QtNameFilter, GlobsSeparatedByBlanks) {
  // The list in the description is replaced by the pattern's globs, not kept beside them.
  EXPECT_EQ(QtNameFilter({u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"}), u"Dedodu Databases (*.accdb *.mdb)");
  EXPECT_EQ(QtNameFilter({u"CSV Files (*.csv)", u"*.csv"}), u"CSV Files (*.csv)");
  EXPECT_EQ(QtNameFilter({u"All", u"*.*"}), u"All (*.*)");
}

}  // namespace
}  // namespace ui
