// Macros: the step interpreter's results per action, the pinned execution
// log, the saved macro's step list, the ribbon command, and the start-up
// sequence that runs AutoExec or opens the start-up form only in runtime
// mode or under the design lock.
#include "classic/shell/macros.h"
#include "classic/shell/shell_test_support.h"
#include "sys/fs.h"
#include "vba/object_catalog.h"

namespace classic::testing {
namespace {

// Gives the tests a small database with one customer and a shortcut for writing catalog entries.
// The helpers return void because gtest's fatal assertions need that.
class MacroTest : public ShellTest {
 protected:
  void Open(const std::string& file = "m.accdb") {
    MakeDatabase(Path("made.accdb"), {u"CREATE TABLE Customers (ID LONG, Name TEXT(20))",
                                      u"INSERT INTO Customers (ID, Name) VALUES (1, 'Ann')"});
    // The database is built under a fixed name and then renamed, so a test can choose the file
    // name and its ending freely.
    sys::RenameFile(dir / "made.accdb", dir / file, true);
    // The path is queued as the dialog's answer before the click, because the click runs the open
    // command at once.
    dialogs.fileAnswers.push_back(Path(file));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  void SaveCatalog(const std::u16string& kind, const std::u16string& name, const std::u16string& definition) {
    std::u16string message;
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), kind, name, u"Customers", definition, message)) << Utf8(message);
  }
};

TEST_F(MacroTest, EachActionReportsItsOutcome) {
  Open();
  Db()->CreateQueryDef(rt::Variant(std::u16string(u"qryAnn")),
                       rt::Variant(std::u16string(u"SELECT * FROM Customers WHERE Name = 'Ann'")));
  struct Case {
    std::u16string action, argument1, argument2;
    bool ok;
    std::u16string result;  // a prefix of the result
  };
  // Kept as a std::string because it is used twice: converted to UTF-16 as the argument and
  // checked on disk after the loop.
  const std::string csv = dir / "c.csv";
  // The rows share one form and one database, so their order counts. The OpenTable row that
  // succeeds comes before the qryAnn row, which lets the ViewMode check after the loop see what
  // the query left. The last row has a trailing blank in its action word and must not be
  // recognised.
  const std::vector<Case> cases = {
      {u"OpenTable", u"Customers", u"", true, u"Opened table [Customers] successfully."},
      {u"opentable", u"Nowhere", u"", false, u"OpenTable failed: "},
      {u"OPENQUERY", u"qryAnn", u"", true, u"Opened saved query [qryAnn]."},
      {u"OpenQuery", u"qryNone", u"", false, u"OpenQuery failed: Query not found: qryNone"},
      {u"RunSQL", u"INSERT INTO Customers (ID, Name) VALUES (2, 'Bo')", u"", true, u"Executed SQL action successfully."},
      {u"RunSQL", u"DELETE FROM Nowhere", u"", false, u"RunSQL failed: Action Error: "},
      {u"ExportCsv", u"Customers", rt::U(csv), true, u"Exported [Customers] to " + rt::U(csv)},
      {u"ExportCsv", u"Customers", u"", false, u"ExportCsv failed: Failed to create target CSV file: "},
      {u"ExportJson", u"Customers", Path("c.json"), true, u"Exported [Customers] to JSON: " + Path("c.json")},
      {u"EvalExpr", u"1+1", u"", false, u"EvalExpr failed: "},
      {u"ShowMessage", u"", u"", true, u"MESSAGE: "},
      {u"OpenTable ", u"Customers", u"", false, u"Unknown macro action: OpenTable "},
  };
  for (const Case& c : cases) {
    // The old text shows that the action replaces the caller's string: had it been appended to,
    // the prefix check would fail.
    std::u16string result = u"stale";
    EXPECT_EQ(RunMacroAction(*form, c.action, c.argument1, c.argument2, result), c.ok) << Utf8(c.action);
    EXPECT_TRUE(result.starts_with(c.result)) << Utf8(c.action) << ": " << Utf8(result);
  }
  EXPECT_TRUE(std::filesystem::exists(csv));
  EXPECT_EQ(form->ViewMode, 11);  // the query opened as the SQL result
}

TEST_F(MacroTest, SavedMacroRunsItsNonEmptyStepsIntoThePinnedLog) {
  Open();
  // Cut at the semicolons this gives five pieces, two of them blank, so three steps remain. The
  // blanks round the second step are there to be trimmed away.
  SaveCatalog(u"MACRO", u"Tidy", u"OpenTable|Customers;; ShowMessage|Done ;Bogus|x;  ");
  form->FillObjectList();
  QListWidget* objects = form->List(u"ObjectList");
  // Filling the list ran nothing.
  EXPECT_TRUE(ListItems(u"WorkspaceList").empty());
  objects->setCurrentItem(objects->findItems(QStringLiteral("[Macro] Tidy"), Qt::MatchExactly).front());
  form->ActivateObject();
  std::vector<std::u16string> log = ListItems(u"WorkspaceList");
  // Four heading lines, three steps, a rule and the verdict: 4 + 3 + 2 = 9. The assertion also
  // guards the index used next.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_TRUE(log[2].starts_with(u"  Started: "));
  // The lead text has 11 characters and the time stamp 19, which makes 30.
  EXPECT_EQ(log[2].size(), 30u);  // "  Started: YYYY-MM-DD HH:NN:SS"
  // This is the one line that differs from run to run. With fixed text in its place the whole log
  // can be compared at once.
  log[2] = u"  Started: (time)";
  const std::u16string rule(80, u'=');
  EXPECT_EQ(log, (std::vector<std::u16string>{
                     rule, u"  MACRO AUTOMATION SEQUENCE EXECUTION LOG", u"  Started: (time)", rule,
                     u"  [STEP 1: OpenTable] SUCCESS -> Opened table [Customers] successfully.",
                     u"  [STEP 2: ShowMessage] SUCCESS -> MESSAGE: Done",
                     u"  [STEP 3: Bogus] FAILED  -> Unknown macro action: Bogus", rule,
                     u"  MACRO EXECUTION FINISHED WITH ERRORS."}));
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Saved Macro Execution Log: [Tidy]");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Executed Macro: [Tidy]");
}

TEST_F(MacroTest, RibbonCommandRunsTheCheckOfTheActiveSource) {
  Click(u"ToolsTabButton");
  Click(u"MacroButton");
  EXPECT_EQ(dialogs.messageCalls.back().prompt, u"Please open a database first.");
  Open();
  // Drops the box about the missing database, so the count of one further down covers the
  // successful run alone.
  dialogs.messageCalls.clear();
  Click(u"MacroButton");
  const std::vector<std::u16string> log = ListItems(u"WorkspaceList");
  // Four heading lines, two steps, a rule and the verdict. The second step is therefore at index 5
  // and the verdict at index 7.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[5], u"  [STEP 2: ShowMessage] SUCCESS -> MESSAGE: Automated macro successfully verified table "
                    u"[Customers].");
  EXPECT_EQ(log[7], u"  MACRO EXECUTION COMPLETED SUCCESSFULLY (All steps passed).");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Macro automation sequence completed successfully.");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Macro Automation");
  // With a form active its code runs instead.
  int ran = 0;
  // RunMacroCommand comes to this callback only when runActiveCode is not set. The counter is
  // captured by reference, so the callback must not be called once the test body has ended.
  form->Services().areas.runFormOrModuleCode = [&] { ++ran; };
  State().activeFormName = u"Orders";
  Click(u"MacroButton");
  EXPECT_EQ(ran, 1);
  State().activeFormName.clear();
}

TEST_F(MacroTest, StartupRunsAutoExecOrOpensTheStartupFormOnlyAsAnApplication) {
  struct Case {
    std::string file;
    bool runtime;
    std::vector<std::u16string> forms;
    bool autoExec;
    std::u16string opened;  // the form opened, "" for none
    bool macroRan;
  };
  // The design row has both a start-up form and a macro, yet nothing may start. The accde row gets
  // runtime mode from its file ending alone. In rt1 and rt2 a known start-up name wins over the
  // form listed before it, and in rt3, with no such name, Customers comes before Orders. In rt5
  // the macro runs and the form stays closed.
  const std::vector<Case> cases = {
      {"design.accdb", false, {u"Startup", u"Main"}, true, u"", false},
      {"app.accde", false, {u"Orders"}, false, u"Orders", false},
      {"rt1.accdb", true, {u"Orders", u"Switchboard"}, false, u"Switchboard", false},
      {"rt2.accdb", true, {u"frmMain", u"Main"}, false, u"Main", false},
      {"rt3.accdb", true, {u"Orders", u"Customers"}, false, u"Customers", false},  // the catalog's name order
      {"rt4.accdb", true, {}, false, u"", false},
      {"rt5.accdb", true, {u"Startup"}, true, u"", true},
  };
  for (const Case& c : cases) {
    // Each row begins in design mode, whatever the row before it left behind.
    SetRuntimeMode(State(), false);
    MakeDatabase(Path("made.accdb"), {u"CREATE TABLE Customers (ID LONG)"});
    {
      // The catalog is written while the file is still a design file.
      std::u16string message;
      ASSERT_TRUE(OpenDatabaseFile(State(), Path("made.accdb"), message)) << Utf8(message);
      for (const std::u16string& f : c.forms) SaveCatalog(u"FORM", f, u"AutoFormLayout|Customers");
      if (c.autoExec) SaveCatalog(u"MACRO", u"autoexec", u"ShowMessage|hello");
      // Closed before the rename, so the file is not moved while the shell has it open.
      CloseDatabase(State());
    }
    sys::RenameFile(dir / "made.accdb", dir / c.file, true);
    std::u16string opened;
    // Records the name instead of showing a form. The captured string lives for one pass of the
    // loop, so the callback has to be set again in each pass.
    form->Services().areas.openFormFromCatalog = [&](const std::u16string& name, const std::u16string& where) {
      opened = name;
      EXPECT_TRUE(where.empty());
    };
    // Emptied so that a log left by an earlier row cannot count as this row's macro run.
    form->List(u"WorkspaceList")->clear();
    form->OpenStartupDatabase(Path(c.file), c.runtime);
    ASSERT_TRUE(GetActiveDatabase(State())) << c.file;
    EXPECT_EQ(opened, c.opened) << c.file;
    EXPECT_EQ(IsRuntimeMode(State()), c.runtime || c.file.ends_with(".accde")) << c.file;
    const std::vector<std::u16string> log = ListItems(u"WorkspaceList");
    // Index 4 is the first step line, after the rule, the title, the start time and the second
    // rule. The test for an empty list comes first so that rows without a log read nothing.
    EXPECT_EQ(!log.empty() && log[4] == u"  [STEP 1: ShowMessage] SUCCESS -> MESSAGE: hello", c.macroRan) << c.file;
    if (IsRuntimeMode(State())) {
      EXPECT_FALSE(Shown(u"CreateTabButton"));
    }
    CloseDatabase(State());
  }
  SetRuntimeMode(State(), false);
  // A file the command line names that is not there: said in a box as well
  // as on the status line, in words a user can act on.
  dialogs.messageCalls.clear();
  // Runtime mode is asked for here, but a failed open has to leave it off, which the last check
  // confirms. The box shows the plain message, while the status line puts a prefix before it.
  form->OpenStartupDatabase(Path("missing.accdb"), true);
  const std::u16string missing = u"Cannot open database: there is no file " + Path("missing.accdb") +
                                 u". Check the name and folder, or open another database with Open DB.";
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Runtime Error opening file: " + missing);
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, missing);
  EXPECT_EQ(dialogs.messageCalls[0].style, 0x10);
  EXPECT_FALSE(IsRuntimeMode(State()));
}

}  // namespace
}  // namespace classic::testing
