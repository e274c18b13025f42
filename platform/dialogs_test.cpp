/*
 * Runs the dialogs against a scripted service that records each request and answers from lists
 * filled beforehand, so no window is needed. A test first fills the answer lists, then calls
 * through the interface and reads the recorded request. The request shows the defaults and the
 * parsed filters, while the returned value shows what was done to the answer. The last test binds
 * no service at all and expects error 5 from every kind of dialog.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/error.h"
#include "platform/win_pal.h"
#include "ui/scripted_dialogs.h"

namespace platform {
namespace {

using namespace std::string_literals;

// The dialogs over scripted answers.
class ScriptedBoxes : public ::testing::Test {
 protected:
  // Declared before dialogs_, which keeps a pointer to it: members are destroyed in reverse order,
  // so the service outlives its user.
  ui::ScriptedDialogs script_;
  std::unique_ptr<IWinPalDialogs> dialogs_ = std::make_unique<platform::Dialogs>(&script_);
};

// Order counts as well as content. The size test comes first because the loop indexes b by the
// length of a.
bool SameFilters(const std::vector<ui::FileFilter>& a, const std::vector<std::pair<std::u16string, std::u16string>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].description != b[i].first || a[i].pattern != b[i].second) return false;
  return true;
}

TEST_F(ScriptedBoxes, PickersFillInTheirDefaults) {
  // The s suffix keeps the text behind the NUL; from a bare literal, a string would end at the NUL
  // and the cut would go untested.
  script_.fileAnswers = {u"", u"  /home/u/Sales.accdb  ", u"/home/u/New.accdb\0garbage"s};
  EXPECT_EQ(dialogs_->ShowOpenFileDialog(0, u"", u"", u""), u"");  // cancelled
  const ui::FileDialogRequest& open = script_.fileCalls[0];
  EXPECT_EQ(open.title, u"Open Database");
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.defaultExtension, u"");
  EXPECT_TRUE(SameFilters(open.filters, {{u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"},
                                         {u"All Files (*.*)", u"*.*"}}));

  EXPECT_EQ(dialogs_->ShowOpenFileDialog(77, u"Pick", u"", u""), u"/home/u/Sales.accdb");  // trimmed
  EXPECT_EQ(script_.fileCalls[1].owner, 77u);
  EXPECT_EQ(script_.fileCalls[1].title, u"Pick");

  EXPECT_EQ(dialogs_->ShowSaveFileDialog(0, u"", u"", u""), u"/home/u/New.accdb");  // cut at the NUL
  const ui::FileDialogRequest& save = script_.fileCalls[2];
  EXPECT_EQ(save.title, u"Save Database");
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.defaultExtension, u"accdb");
  EXPECT_TRUE(SameFilters(save.filters, {{u"Dedodu Database (*.accdb)", u"*.accdb"},
                                         {u"Jet Database (*.mdb)", u"*.mdb"}}));
}

TEST_F(ScriptedBoxes, FilterTextWithOrWithoutItsClosingNuls) {
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"ACE 2007-2021 (*.accdb)", u"*.accdb"}, {u"All Files (*.*)", u"*.*"}};
  // The first text has no closing NUL, so its last item runs to the end. In the fourth, the empty
  // item after "*.*" stops the parsing before "Ignored". The fifth yields five items, and the
  // pairing loop takes items 0 to 3 and leaves the last.
  for (const std::u16string& filter : {u"ACE 2007-2021 (*.accdb)\0*.accdb\0All Files (*.*)\0*.*"s,
                                       u"ACE 2007-2021 (*.accdb)\0*.accdb\0All Files (*.*)\0*.*\0"s,
                                       u"ACE 2007-2021 (*.accdb)\0*.accdb\0All Files (*.*)\0*.*\0\0"s,
                                       u"ACE 2007-2021 (*.accdb)\0*.accdb\0All Files (*.*)\0*.*\0\0Ignored\0*.x"s,
                                       u"ACE 2007-2021 (*.accdb)\0*.accdb\0All Files (*.*)\0*.*\0Unpaired"s}) {
    dialogs_->ShowSaveFileDialog(0, u"T", filter, u"mdb");
    EXPECT_TRUE(SameFilters(script_.fileCalls.back().filters, expected));
    EXPECT_EQ(script_.fileCalls.back().defaultExtension, u"mdb");
  }
}

TEST_F(ScriptedBoxes, MessageAndInputBoxesPassTheirTexts) {
  script_.messageAnswers = {6};
  // nullopt stands for a cancelled box. The caller receives empty text for it, not the default
  // text, and cannot tell it from an empty entry.
  script_.inputAnswers = {u"typed", std::nullopt};
  EXPECT_EQ(dialogs_->ShowMessageBox(u"Continue?", 36, u"Title"), 6);
  ASSERT_EQ(script_.messageCalls.size(), 1u);
  EXPECT_EQ(script_.messageCalls[0].prompt, u"Continue?");
  EXPECT_EQ(script_.messageCalls[0].style, 36);
  EXPECT_EQ(script_.messageCalls[0].title, u"Title");
  // The only scripted answer is used up by now, so the style decides: 4 asks for Yes and No, 256
  // makes the second button the default, and No is 7.
  EXPECT_EQ(dialogs_->ShowMessageBox(u"p", 4 + 256, u"t"), 7);  // dismissed: the default button, No
  EXPECT_EQ(dialogs_->ShowInputBox(u"Name?", u"T", u"dflt"), u"typed");
  EXPECT_EQ(script_.inputCalls[0].defaultText, u"dflt");
  EXPECT_EQ(dialogs_->ShowInputBox(u"Name?", u"T", u"dflt"), u"");  // cancelled
}

TEST(DialogsWithoutService, RaiseAtOnceInsteadOfWaiting) {
  const auto dialogs = std::make_unique<platform::Dialogs>(nullptr);
  const std::function<void()> calls[] = {
      [&] { dialogs->ShowMessageBox(u"p", 0, u"t"); },
      [&] { dialogs->ShowInputBox(u"p", u"t", u""); },
      [&] { dialogs->ShowOpenFileDialog(0, u"", u"", u""); },
      [&] { dialogs->ShowSaveFileDialog(0, u"", u"", u""); },
  };
  for (const auto& call : calls) {
    try {
      call();
      // Reached only when the call returned normally, so a dialog that fails to raise cannot pass
      // unnoticed.
      ADD_FAILURE() << "a dialog was shown";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 5));
      EXPECT_NE(e.description.find(u"no window"), std::u16string::npos);
    }
  }
}

}  // namespace
}  // namespace platform
