// Save Object: what it saves for each view, the two-step catalog dialog with
// its definitions, the query name loop, and the design lock's refusals
// before anything is written.
#include "classic/shell/shell_test_support.h"
#include "sys/fs.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic::testing {
namespace {

// Clicks the real Save Object button with scripted answers, then checks the prompts, the status
// line and what the catalog or the area entries received. Each test calls Open for a database with
// a Customers table, under a file name of its choice; the lock test relies on the name
// locked.accde. Answers must be queued before the click that uses them, and the recorded calls
// cleared where a test counts them. Stored reads a definition back from the catalog, so a save is
// checked by its result and not only by its message.
class SaveObjectTest : public ShellTest {
 protected:
  // Builds the file as made.accdb, closes it, renames it and then opens it through the window's
  // own button. The messages of opening are cleared, so later counts start at zero. A failing
  // ASSERT here leaves only this helper, not the test that called it.
  void Open(const std::string& file) {
    MakeDatabase(Path("made.accdb"), {u"CREATE TABLE Customers (ID LONG)"});
    {
      // The catalog table exists before a locked file is opened.
      std::u16string message;
      ASSERT_TRUE(OpenDatabaseFile(State(), Path("made.accdb"), message));
      ASSERT_TRUE(vba::EnsureCatalogTable(State().Database().get(), message)) << Utf8(message);
      CloseDatabase(State());
    }
    sys::RenameFile(dir / "made.accdb", dir / file, true);
    // Queued before the click, because the button's file picker takes its answer from this list.
    dialogs.fileAnswers.push_back(Path(file));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
    dialogs.messageCalls.clear();
  }
  // Reads the definition through the loader and undoes the loader's effect on the window. A form
  // name left behind would send the next click into the form branch instead of the catalog dialog.
  std::u16string Stored(const std::u16string& kind, const std::u16string& name) {
    std::u16string source, message;
    const std::u16string definition = vba::LoadObjectDefinition(State().session.classicLink, State().Database().get(), kind, name, source, message);
    // Loading makes a form or module the active one; the window did not show it.
    State().activeFormName.clear();
    State().activeModuleName.clear();
    return definition;
  }
};

TEST_F(SaveObjectTest, CatalogDialogSavesEachKindWithItsDefinition) {
  Click(u"SaveObjectButton");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Please open a database first.");
  Open("s.accdb");
  // The TABLE tab and view 5 match no branch of SaveActiveObject, so with no form active the click
  // falls through to the catalog dialog.
  form->UpdateRibbon(u"TABLE");
  form->LayoutWorkspace(5);  // a list view: the generic dialog
  // The answers stand in the order the boxes appear: kind, name and, for a module, the code.
  // defaultName is the text the second box should propose.
  struct Case {
    std::vector<std::optional<std::u16string>> answers;
    std::u16string kind, name, definition;  // kind "" : nothing saved
    std::u16string defaultName;
  };
  // The rows cover a padded lower-case kind, a padded name, a module with empty code, a blank name
  // and a cancelled first box.
  const std::vector<Case> cases = {
      {{u" form ", u"frmMain"}, u"FORM", u"frmMain", u"AutoFormLayout|Customers", u"frm_Customers"},
      {{u"REPORT", u" rptAll "}, u"REPORT", u"rptAll", u"AutoReportLayout|Customers", u"rpt_Customers"},
      {{u"macro", u"macRun"}, u"MACRO", u"macRun",
       u"OpenTable|Customers;ShowMessage|Macro [macRun] executed on [Customers]", u"mac_Customers"},
      {{u"MODULE", u"modX", u"Sub X()\r\nEnd Sub"}, u"MODULE", u"modX", u"Sub X()\r\nEnd Sub", u"mod_Customers"},
      {{u"MODULE", u"modEmpty", u""}, u"MODULE", u"modEmpty", u"", u"mod_Customers"},
      {{u"FORM", u"   "}, u"", u"", u"", u"frm_Customers"},
      {{std::nullopt}, u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    // Answers and records start afresh in each round, so the indexes 0 and 1 below refer to this
    // click alone.
    dialogs.inputAnswers.assign(c.answers.begin(), c.answers.end());
    dialogs.inputCalls.clear();
    dialogs.messageCalls.clear();
    Click(u"SaveObjectButton");
    ASSERT_FALSE(dialogs.inputCalls.empty());
    EXPECT_EQ(dialogs.inputCalls[0].title, u"Save Dedodu Object (1/2)");
    // A row with a single answer cancels the first box, so there is no second call to look at.
    if (c.answers.size() > 1) {
      EXPECT_EQ(dialogs.inputCalls[1].defaultText, c.defaultName);
    }
    // Giving up is silent: neither a success nor an error message may appear.
    if (c.kind.empty()) {
      EXPECT_TRUE(dialogs.messageCalls.empty());
      continue;
    }
    // Looks up the trimmed name: " rptAll " is found as "rptAll", although the status line below
    // keeps the blanks.
    EXPECT_EQ(Stored(c.kind, c.name), c.definition) << Utf8(c.kind);
    ASSERT_EQ(dialogs.messageCalls.size(), 1u);
    EXPECT_EQ(dialogs.messageCalls[0].title, u"Object Saved");
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Saved " + c.kind + u" [" + c.answers[1].value() + u"].");  // the name as typed
  }
  // The message shows TABLE because the kind is upper-cased before it is looked up.
  dialogs.inputAnswers = {u"table"};
  Click(u"SaveObjectButton");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Unsupported object type: TABLE");
  // The saved objects are listed in the database window.
  const std::vector<std::u16string> listed = ListItems(u"ObjectList");
  EXPECT_NE(std::find(listed.begin(), listed.end(), u"[Macro] macRun"), listed.end());
}

TEST_F(SaveObjectTest, LockRefusesCodeAndFormSavesBeforeWriting) {
  Open("locked.accde");
  form->UpdateRibbon(u"TABLE");
  form->LayoutWorkspace(5);
  for (const std::u16string kind : {u"MODULE", u"FORM", u"MACRO"}) {
    // Only MODULE asks for a third answer; FORM and MACRO leave "code" unused, and the next
    // assignment replaces the list. The names come out as xMODULE, xFORM and xMACRO.
    dialogs.inputAnswers = {kind, u"x" + kind, u"code"};
    dialogs.messageCalls.clear();
    Click(u"SaveObjectButton");
    ASSERT_EQ(dialogs.messageCalls.size(), 1u);
    EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Error saving object: Design access denied: "))
        << Utf8(dialogs.messageCalls[0].prompt);
    // An empty definition shows that the refusal came before the catalog was written.
    EXPECT_TRUE(Stored(kind, u"x" + kind).empty());
  }
  // Form design and table design refuse as well, before their savers run.
  int saves = 0;
  // Both savers only count their calls, so a count of 0 at the end proves that the refusal
  // returned before either ran.
  form->Services().areas.saveFormCommand = [&] { ++saves; };
  form->Services().areas.saveTableDesign = [&] { ++saves; };
  form->LayoutWorkspace(6);
  Click(u"SaveObjectButton");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Design access denied: Form design is locked in compiled applications.");
  // The table branch is reached only while no form name is set, because the form test comes before
  // it.
  form->LayoutWorkspace(1);
  Click(u"SaveObjectButton");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Design access denied: DDL statements are disabled in compiled applications.");
  EXPECT_EQ(saves, 0);
}

TEST_F(SaveObjectTest, QueryNameIsAskedUntilFree) {
  Open("q.accdb");
  std::vector<std::pair<std::u16string, std::u16string>> saved;
  ClassicAreas& a = form->Services().areas;
  // Refuses just one name, so the loop in AskQueryName runs exactly twice with the answers below.
  a.validateObjectName = [](const std::u16string& name, bool) {
    return name == u"Customers" ? std::u16string(u"That name is taken.") : std::u16string();
  };
  a.nextFreeQueryName = [] { return std::u16string(u"Query7"); };
  a.saveQueryDef = [&](const std::u16string& name, const std::u16string& sql, std::u16string&) {
    saved.emplace_back(name, sql);
    return true;
  };
  // View 13 does not rebuild the SQL from a design, so the text put into SqlCommandBox must arrive
  // unchanged in saveQueryDef.
  form->LayoutWorkspace(13);
  // This placeholder is not offered as a name; the first box proposes Query7 from
  // nextFreeQueryName instead.
  form->CurrentQueryName = u"SQL Query Result";
  form->SetCaption(u"SqlCommandBox", u"SELECT * FROM Customers");
  // The first answer is refused and comes back as the second box's default. The second loses its
  // brackets and blanks and is saved as qryAll.
  dialogs.inputAnswers = {u"Customers", u" [qryAll] "};
  Click(u"SaveObjectButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 2u);
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Query7");
  EXPECT_EQ(dialogs.inputCalls[1].defaultText, u"Customers");
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"That name is taken.");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], std::pair(std::u16string(u"qryAll"), std::u16string(u"SELECT * FROM Customers")));
  EXPECT_EQ(form->CurrentQueryName, u"qryAll");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Saved QUERY [qryAll].");
  // The code view saves the module whatever the ribbon shows.
  form->ViewCodeCommand();
  // The QUERY tab alone would lead to the query branch; the module test wins because it comes
  // first.
  form->UpdateRibbon(u"QUERY");
  form->SetCaption(u"CodeWindowText", u"Sub Y()\r\nEnd Sub");
  Click(u"SaveObjectButton");
  EXPECT_EQ(dialogs.messageCalls.back().title, u"IDE Code Saved");
}

}  // namespace
}  // namespace classic::testing
