// The form wizard and the add-control wizard: what they store, the design
// lock tested before anything is written, and no success message after a
// save that failed.
#include <filesystem>

#include "classic/shell/form_wizards.h"
#include "classic/shell/tools_test_support.h"
#include "vba/app_side_file.h"
#include "vba/object_catalog.h"

namespace classic::testing {
namespace {

// The wizards run from their real buttons against scripted dialogs: inputAnswers supplies the
// replies, while inputCalls and messageCalls record what was asked and shown.
class FormWizardsTest : public ToolsTest {
 protected:
  // Reads the catalog of the database open at the moment, so the answer changes when a test opens
  // another one.
  bool HasForm(const std::u16string& name) {
    const auto forms = vba::ListCatalogObjects(State().Database().get(), u"FORM");
    return std::find(forms.begin(), forms.end(), name) != forms.end();
  }
  // Looks through every message recorded so far, not only the last, so a success shown before a
  // later error is found too.
  bool AnyTitled(std::u16string_view title) const {
    for (const auto& m : dialogs.messageCalls)
      if (m.title == title) return true;
    return false;
  }
};

TEST_F(FormWizardsTest, FormWizardStoresTheFormAndItsClickProcedure) {
  Open("f.accdb", {u"CREATE TABLE Customers (ID LONG, Name TEXT(20))"});
  // The blanks around the name and the statement show the trimming: AskText cleans the name and
  // CreateFormFromWizard the statement.
  dialogs.inputAnswers = {u" Orders Form ", u"Customers", u"Go", u"  MsgBox \"Hi\"  "};
  Click(u"NewFormButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 4u);
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Form_Customers");
  EXPECT_EQ(LastMessage(),
            u"New independent Form [Orders Form] bound to [Customers] saved in the database and opened!");
  EXPECT_TRUE(HasForm(u"Orders Form"));
  EXPECT_EQ(ModuleSourceText(State(), u"Form_Orders Form"),
            u"Option Compare Database\r\n\r\nPrivate Sub Command1_Click()\r\n    MsgBox \"Hi\"\r\nEnd Sub");
  EXPECT_EQ(GetCurrentViewKind(State()), 2);

  // A blank caption skips the statement and stores no module; a source
  // that cannot be opened is an error.
  dialogs.inputAnswers = {u"Plain", u"Customers", u""};
  Click(u"NewFormButton");
  // The record of questions runs on through the test: four from the first form and three from this
  // one make seven, so the statement was not asked for.
  EXPECT_EQ(dialogs.inputCalls.size(), 7u);
  EXPECT_TRUE(HasForm(u"Plain"));
  EXPECT_EQ(ModuleSourceText(State(), u"Form_Plain"), u"");
  dialogs.inputAnswers = {u"Bad", u"NoSuchTable", u""};
  Click(u"NewFormButton");
  EXPECT_EQ(LastMessage(), u"Error creating form: Could not open RecordSource [NoSuchTable]: The Quorindale database "
                           u"engine cannot find the input table or query '[NoSuchTable]'.");
  // The source is opened before the save, so a missing table leaves no form behind.
  EXPECT_FALSE(HasForm(u"Bad"));
}

TEST_F(FormWizardsTest, LockAndFailedSavesEndWithoutSuccess) {
  // The application store refuses the row (a table of its name without its columns).
  Open("s.accdb", {u"CREATE TABLE Customers (ID LONG)", u"CREATE TABLE QD_SysAppStore (Other LONG)"});
  dialogs.inputAnswers = {u"F", u"Customers", u""};
  Click(u"NewFormButton");
  // Only the start is compared, because the rest is the engine's own reason.
  EXPECT_TRUE(LastMessage().starts_with(u"Error creating form: Cannot save Form [F] into the database's application "
                                        u"store: "))
      << Utf8(LastMessage());
  EXPECT_FALSE(AnyTitled(u"Form Created"));
  CloseDatabase(State());

  // A compiled package: both wizards refuse before writing anything.
  MakeDatabase(Path("made.accdb"), {u"CREATE TABLE Customers (ID LONG)"});
  // The database is built under an ordinary name and renamed afterwards, so that it is opened with
  // the extension of a compiled application.
  std::filesystem::rename(dir / "made.accdb", dir / "app.accde");
  dialogs.fileAnswers.push_back(Path("app.accde"));
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  // All four answers are needed, since this wizard asks everything before CreateFormFromWizard
  // meets the lock. The add-control wizard below stops after its first answer.
  dialogs.inputAnswers = {u"F", u"Customers", u"Go", u"Beep"};
  Click(u"NewFormButton");
  EXPECT_EQ(LastMessage(), u"Error creating form: Design access denied: Form design is locked in compiled applications.");
  dialogs.inputAnswers = {u"1", u"Command2", u"OK", u"Beep"};
  Click(u"AddControlButton");
  EXPECT_EQ(LastMessage(), u"Design access denied: Form design is locked in compiled applications.");
  EXPECT_FALSE(AnyTitled(u"Form Created"));
  EXPECT_FALSE(AnyTitled(u"Control Added"));
  EXPECT_FALSE(HasForm(u"F"));
  // The refusal must not leave a side file next to the package either.
  EXPECT_FALSE(std::filesystem::exists(dir / "app.accde.qd_app.json"));
}

TEST_F(FormWizardsTest, AddControlStoresTheClickProcedureAndShowsIt) {
  Open("c.accdb", {u"CREATE TABLE Orders (ID LONG)"});
  // With no active form the wizard derives its target from this source, which gives Form_Orders.
  State().activeRecordSource = u"Orders";
  dialogs.inputAnswers = {u"1", u" btnGo ", u"Go!", u"DoCmd.Beep"};
  Click(u"AddControlButton");
  // The first 30 characters reach into the target: 21 up to the bracket and nine of Form_Orders.
  EXPECT_EQ(dialogs.inputCalls[0].prompt.substr(0, 30), u"Add Control to Form [Form_Orde");
  EXPECT_EQ(LastMessage(), u"CommandButton [btnGo] with caption 'Go!' added to Form [Form_Orders]!");
  // The second prefix comes from the module name, which is Form_ plus the target Form_Orders.
  EXPECT_EQ(ModuleSourceText(State(), u"Form_Form_Orders"),
            u"Option Compare Database\r\n\r\nPrivate Sub btnGo_Click()\r\n    DoCmd.Beep\r\nEnd Sub");
  // The value is the one the wizard passes to LayoutWorkspace before it shows the module.
  EXPECT_EQ(form->ViewMode, 4);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Added CommandButton [btnGo] ('Go!') to [Form_Orders].");
  // Other kinds and a cancelled name store nothing.
  const size_t shown = dialogs.messageCalls.size();
  // Kind 4 matches no branch, and the blank name after kind 1 ends the wizard early. An unchanged
  // message count shows that neither run reported a success or an error.
  dialogs.inputAnswers = {u"4"};
  Click(u"AddControlButton");
  dialogs.inputAnswers = {u"1", u""};
  Click(u"AddControlButton");
  EXPECT_EQ(dialogs.messageCalls.size(), shown);
}

}  // namespace
}  // namespace classic::testing
