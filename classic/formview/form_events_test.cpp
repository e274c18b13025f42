// Form event code in the real window: the form module's procedures run
// through the interpreter with scripted message boxes, their DoCmd requests
// are applied one per click in a fixed order, and the run command never runs
// a button the user did not choose.
#include <QLineEdit>
#include <QPushButton>

#include "classic/formview/form_view_test_support.h"
#include "automation/conv.h"
#include "engine/objects/recordset.h"
#include "reports/report_source.h"
#include "ui/dialog_service.h"
#include "vba/exec/procedure_runner.h"
#include "vba/module_saving.h"
#include "vba/object_catalog.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/session.h"

namespace classic::testing {
namespace {

// Builds a fresh database for each test, opens it through the window with a scripted file choice,
// and then drives forms and modules by clicks, queued DoCmd requests or the run command. Outcomes
// are read back from table rows, captions and the recorded message boxes. Each Form_Load used here
// inserts one row into LoadLog, so its row count is the number of Load events raised. The recorded
// message calls pile up until a test clears them, so a test clears the list right before the step
// whose boxes it counts, or counts from its start.
constexpr char16_t kModule[] =
    u"Option Compare Database\r\n"
    u"Private Sub Form_Load()\r\n"
    u"    DoCmd.RunSQL \"INSERT INTO LoadLog (Note) VALUES ('load')\"\r\n"
    u"End Sub\r\n"
    u"Private Sub Command1_Click()\r\n"
    u"    If MsgBox(\"Delete item 1?\", vbYesNo) = vbYes Then\r\n"
    u"        DoCmd.RunSQL \"DELETE FROM Items WHERE ID = 1\"\r\n"
    u"    End If\r\n"
    u"End Sub\r\n"
    u"Private Sub Command2_Click()\r\n"
    u"    DoCmd.RunSQL \"DELETE FROM NoSuchTable\"\r\n"
    u"    MsgBox \"not reached\"\r\n"
    u"End Sub\r\n";

// Gives each test a two-row Items table, an empty LoadLog and the form ItemsForm, whose module is
// kModule. Other forms and modules are saved by the tests that need them.
class FormEventTest : public BoundWindowTest {
 protected:
  // Empties the interpreter's DoCmd queue before anything else, so the requests a test sees are
  // its own. The form and its module are saved after the database is open, because both are
  // written into the active database.
  void SetUp() override {
    BoundWindowTest::SetUp();
    vba::ClearPendingDoCmd(State().session.interpreter);
    MakeDatabase(Path("e.accdb"), {u"CREATE TABLE Items (ID LONG, Name TEXT(20))", u"CREATE TABLE LoadLog (Note TEXT(20))",
                                   u"INSERT INTO Items VALUES (1, 'a')", u"INSERT INTO Items VALUES (2, 'b')"});
    // The answer must be waiting before the click, since the click is what asks for a file.
    dialogs.fileAnswers.push_back(Path("e.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
    std::u16string message;
    // Button=Go in the layout text gives the command button its caption. Event code still knows
    // the button as Command1.
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"ItemsForm", u"Items", u"AutoFormLayout|Items|Button=Go", message))
        << Utf8(message);
    // The module belongs to the form through its name, Form_ followed by the form's name. The
    // other forms' modules below follow the same pattern.
    ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Form_ItemsForm", kModule, message)) << Utf8(message);
  }


  // Opens a new recordset on each call, so it sees rows that event code has just added or deleted.
  // The table name goes into the SQL unquoted and so has to be a plain identifier.
  int32_t Count(const std::u16string& table) {
    auto rs = reports::OpenReportRows(*Db(), u"SELECT * FROM " + table);
    const int32_t n = rs->RecordCount();
    rs->Close();
    return n;
  }
  // The first column of the first row, as text.
  std::u16string First(const std::u16string& sql) {
    // Reads field 0 without testing for an empty result, so the query must return at least one
    // row.
    auto rs = reports::OpenReportRows(*Db(), sql);
    const std::u16string text = rt::ToText(rs->GetFieldValue(0));
    rs->Close();
    return text;
  }
  // The pooled command button the form's Command1 borrowed.
  QPushButton* Button() {
    // Command buttons occupy pool numbers 37 to 44, and a slot in use holds its control's layout
    // index, which is 0 or more. The first such slot wins, and nullptr means the form shows no
    // button, so callers assert the result before clicking.
    FormViewRenderer& r = Area().Renderer();
    for (int32_t n = 37; n <= 44; ++n)
      if (r.PoolOwner[size_t(n)] >= 0) return static_cast<QPushButton*>(r.GetPooledControl(n));
    return nullptr;
  }

};

// Follows one form through three openings and two clicks, checking the rows its code changes
// rather than just the calls made.
TEST_F(FormEventTest, ClickCodeRunsItsBranchOnlyOnYesAndLoadRunsOncePerOpening) {
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  EXPECT_EQ(Count(u"LoadLog"), 1);
  ASSERT_TRUE(Button());
  EXPECT_EQ(Button()->text(), QStringLiteral("Go"));

  // With No the procedure still runs to its end, so both rows stay while the status line reports
  // the run together with the prompt.
  dialogs.messageAnswers = {ui::answer::kNo};
  Button()->click();
  EXPECT_EQ(Count(u"Items"), 2);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Executed Form [ItemsForm] Button [Command1] ==> Delete item 1?");
  // This replaces the answer list, so the second click gets Yes and deletes the row with ID 1,
  // taking Items from 2 rows to 1.
  dialogs.messageAnswers = {ui::answer::kYes};
  Button()->click();
  EXPECT_EQ(Count(u"Items"), 1);
  // Nothing has cleared the list since the form opened, so two entries mean one prompt per click.
  ASSERT_EQ(dialogs.messageCalls.size(), 2u);
  EXPECT_EQ(dialogs.messageCalls[1].prompt, u"Delete item 1?");

  // Each way into Form View raises Load once: from the database window, and
  // the Form View switch from the code view.
  form->FillObjectList();
  // Opening a form that is already shown counts as a new opening, so LoadLog goes from 1 to 2.
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  EXPECT_EQ(Count(u"LoadLog"), 2);
  form->LayoutWorkspace(4);
  Click(u"FormViewButton");
  // View mode 10 is Form View.
  EXPECT_EQ(form->ViewMode, 10);
  EXPECT_EQ(Count(u"LoadLog"), 3);
}

// Command2_Click deletes from a table that does not exist, so the procedure should stop there and
// never reach its MsgBox.
TEST_F(FormEventTest, AFailingStatementIsReportedAndEndsTheProcedure) {
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  // A known text is put on the status line first, so the last check can tell that a failed run
  // leaves it alone.
  form->SetStatus(u"before");
  dialogs.messageCalls.clear();
  // The run command runs the active form's default button, Command2.
  form->Services().areas.runFormOrModuleCode();
  // Exactly one box is the error report. A second would mean that the statement after the failing
  // one ran.
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Form event error: ")) << Utf8(dialogs.messageCalls[0].prompt);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Form Event");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"before");
}

// Three orders matter here: the order in the code, the order in the output text and the order in
// which the window applies the requests. All three differ.
TEST_F(FormEventTest, QueuedRequestsApplyOneAtATimeAndCloseWithTheDatabase) {
  // The query and the form Other must exist for their requests to succeed when applied.
  Db()->CreateQueryDef(rt::Variant(std::u16string(u"qryItems")), rt::Variant(std::u16string(u"SELECT * FROM Items")));
  std::u16string message;
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"Other", u"Items", u"AutoFormLayout|Items", message));
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  // OpenForm is queued twice on purpose. The queue keeps one form request, so Other replaces
  // First, which was never saved as a form.
  const std::u16string code =
      u"Sub Queue()\r\n"
      u"    DoCmd.Close\r\n"
      u"    DoCmd.OpenQuery \"qryItems\"\r\n"
      u"    DoCmd.OpenForm \"First\"\r\n"
      u"    DoCmd.OpenForm \"Other\", , , \"ID = 2\"\r\n"
      u"    DoCmd.OpenReport \"rptItems\"\r\n"
      u"End Sub\r\n";
  std::u16string output, error;
  ASSERT_TRUE(Area().RunProcedureText(code, u"Queue", true, output, error)) << Utf8(error) << "/" << Utf8(output);
  // Running the code changes nothing in the window yet. The output lists what is queued, with form
  // and report ahead of close and query, whatever order the code used.
  EXPECT_EQ(output, u"DoCmd.OpenForm [Other]\r\nDoCmd.OpenReport [rptItems]\r\nDoCmd.Close\r\nDoCmd.OpenQuery [qryItems]");

  // The state expected after one more request has been applied.
  struct Step {
    int32_t viewMode;
    std::u16string status;  // a prefix
  };
  // The form comes first, then the query, the close and the report. Closing after the query takes
  // the view from 11 back to 0, and the unsupported report request leaves it there.
  const std::vector<Step> steps = {
      {10, u"Form View: [Other] opened via DoCmd.OpenForm."},  // the last OpenForm, filtered
      {11, u"Query Tools: [qryItems]"},
      {0, u"Closed active form via DoCmd.Close."},
      {0, u"DoCmd.OpenReport [rptItems] is not supported in Form View."},
  };
  for (const Step& s : steps) {
    // Each call takes one request off the queue, so the four steps need four calls.
    Area().ApplyPendingDoCmdActions();
    EXPECT_EQ(form->ViewMode, s.viewMode) << Utf8(s.status);
    EXPECT_TRUE(form->Caption(u"StatusLabel").starts_with(s.status)) << Utf8(form->Caption(u"StatusLabel"));
    // Items holds IDs 1 and 2, so the filter ID = 2 leaves a single row.
    if (s.viewMode == 10) {
      EXPECT_EQ(form->Caption(u"RecordCountLabel"), u"of 1");
    }
  }
  EXPECT_TRUE(GetActiveFormName(State()).empty());

  // What is still queued when the database closes goes with it.
  ASSERT_TRUE(Area().RunProcedureText(code, u"Queue", false, output, error));
  // The same code has filled the queue again and nothing has been applied, so all four kinds of
  // request are pending when the database closes.
  CloseDatabase(State());
  const vba::PendingDoCmdRequests& q = vba::PendingDoCmd(State().session.interpreter);
  EXPECT_TRUE(q.openFormName.empty() && q.openQueryName.empty() && q.openReportName.empty() && !q.closeRequested);
}

// Covers Me from the first Load to the moment the form object has no window behind it: reading
// fields, editing a control, requery, an unknown name and use after closing.
TEST_F(FormEventTest, EventCodeReachesTheShownFormAsMe) {
  std::u16string message;
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"MeForm", u"Items", u"AutoFormLayout|Items|Button=Go", message));
  // In the Load code + binds tighter than &, so ID 1 becomes 1 + 1 = 2 before it is joined into
  // the SQL, and the note reads 2.
  ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Form_MeForm",
                                 u"Private Sub Form_Load()\r\n"
                                 u"    DoCmd.RunSQL \"INSERT INTO LoadLog (Note) VALUES ('\" & Me!ID + 1 & \"')\"\r\n"
                                 u"End Sub\r\n"
                                 u"Private Sub Command1_Click()\r\n"
                                 u"    MsgBox \"ID \" & Me!ID & \" is \" & Me.Name.Value & \" in \" & Me.Name\r\n"
                                 u"    If Not Me.NewRecord Then Me!Name = \"edited\"\r\n"
                                 u"End Sub\r\n"
                                 u"Sub Bump()\r\n"
                                 u"    CurrentDb.Execute \"INSERT INTO Items VALUES (3, 'c')\"\r\n"
                                 u"    Me.Requery\r\n"
                                 u"    MsgBox Me!Missing\r\n"
                                 u"End Sub\r\n",
                                 message))
      << Utf8(message);
  Area().DoCmdOpenForm(u"MeForm", u"");
  ASSERT_EQ(Count(u"LoadLog"), 1);
  EXPECT_EQ(First(u"SELECT Note FROM LoadLog"), u"2");  // the bound field, as a number

  dialogs.messageCalls.clear();
  ASSERT_TRUE(Button());
  Button()->click();
  ASSERT_EQ(dialogs.messageCalls.size(), 1u) << Utf8(dialogs.messageCalls.back().prompt);
  // The table has a field called Name, which clashes with the form's own property. Me.Name.Value
  // reaches the control and gives a, while Me.Name alone gives MeForm.
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"ID 1 is a in MeForm");
  // The assignment shows in the window and is written by Save Form Record.
  FormViewRenderer& r = Area().Renderer();
  const int32_t nameBox = Area().FindLayoutControl(u"Name");
  ASSERT_GE(nameBox, 0);
  int32_t pool = 0;
  // Text boxes take pool numbers 1 to 24. Numbering starts at 1, so pool staying 0 means that no
  // text box shows the control.
  for (int32_t n = 1; n <= 24; ++n)
    if (r.PoolOwner[size_t(n)] == nameBox) pool = n;
  ASSERT_GT(pool, 0);
  EXPECT_EQ(r.GetPooledTextBox(pool)->text(), QStringLiteral("edited"));
  Area().SaveFormRecord();
  EXPECT_EQ(First(u"SELECT Name FROM Items WHERE ID = 1"), u"edited");

  // Requery reads the rows again without raising Load a second time; a name
  // that is neither control nor field is the interpreter's error.
  dialogs.messageCalls.clear();
  // Bump fails at its last line, yet the insert and the requery before it stand, which is why the
  // label reads 3 rows after a false result.
  EXPECT_FALSE(Area().RunFormModuleProcedure(u"Bump"));
  EXPECT_EQ(form->Caption(u"RecordCountLabel"), u"of 3") << Utf8(dialogs.messageCalls.back().prompt);
  EXPECT_EQ(Count(u"LoadLog"), 1);
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(u"Form event error: ")) << Utf8(dialogs.messageCalls[0].prompt);

  // Me outlives the area only as a closed form.
  const rt::ObjectPtr me = Area().FormObject();
  // The local pointer keeps the form object alive past its area. Its next use has to raise an
  // error instead of reaching into the destroyed window.
  binding.reset();
  EXPECT_THROW(rt::CallMember(rt::Variant(me), u"Name", rt::CallKind::Get), rt::Error);
}

// Checks that code and window share one set of rows: a move made by either side must show up in
// the other.
TEST_F(FormEventTest, MeControlsAndMeRecordsetAreTheShownFormsOwn) {
  // The third row goes in before the form opens, so RecordCount is 3 and Back has room for two
  // steps from the last row.
  Execute(*Db(), u"INSERT INTO Items VALUES (3, 'c')");
  std::u16string message;
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"RowsForm", u"Items", u"AutoFormLayout|Items|Button=Go", message));
  ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Form_RowsForm",
                                 u"Private Sub Command1_Click()\r\n"
                                 u"    Dim c, names\r\n"
                                 u"    For Each c In Me.Controls\r\n"
                                 u"        names = names & c.Name & \";\"\r\n"
                                 u"    Next\r\n"
                                 u"    MsgBox Me.Controls.Count & \"|\" & names & \"|\" & Me.Controls(\"Name\").Value & \"|\" & _\r\n"
                                 u"        Me.Controls(1).Name & \"|\" & Me.Recordset.RecordCount & \"|\" & Me.Name.Value\r\n"
                                 u"    Me.Recordset.MoveNext\r\n"
                                 u"End Sub\r\n"
                                 u"Sub Back()\r\n"
                                 u"    With Me.Recordset\r\n"
                                 u"        .MoveLast\r\n"
                                 u"        .MovePrevious\r\n"
                                 u"        .MovePrevious\r\n"
                                 u"    End With\r\n"
                                 u"End Sub\r\n"
                                 u"Sub Stay()\r\n"
                                 u"    MsgBox Me.Recordset!Name\r\n"
                                 u"End Sub\r\n",
                                 message))
      << Utf8(message);
  Area().DoCmdOpenForm(u"RowsForm", u"");
  ASSERT_TRUE(Button());
  // The expected names come from the loaded layout, so the test does not depend on which controls
  // the automatic layout creates.
  const auto& controls = Area().Runtime().FormViewLayout.Controls;
  std::u16string names;
  for (const auto& c : controls) names += c.CtlName + u";";

  // The controls in their order, by name and by index; the form's rows.
  dialogs.messageCalls.clear();
  Button()->click();
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  // The message is built before MoveNext, so both reads of Name give a. Controls(1) is compared
  // with controls[1] because the index counts from 0.
  EXPECT_EQ(dialogs.messageCalls[0].prompt,
            rt::IntToText(int32_t(controls.size())) + u"|" + names + u"|a|" + controls[1].CtlName + u"|3|a");
  // Moving the rows moved the form: the record shown and the navigation row.
  auto rows = State().currentRecordset;
  // AbsolutePosition counts from 0 and the labels count from 1, so position 1 is shown as record
  // 2.
  EXPECT_EQ(rows->AbsolutePosition(), 1);
  EXPECT_EQ(form->Caption(u"CurrentRecordLabel"), u"Current Record: #2");
  EXPECT_EQ(form->Caption(u"RecordNumberBox"), u"2");
  const int32_t nameBox = Area().FindLayoutControl(u"Name");
  FormViewRenderer& r = Area().Renderer();
  int32_t pool = 0;
  for (int32_t n = 1; n <= 24; ++n)
    if (r.PoolOwner[size_t(n)] == nameBox) pool = n;
  ASSERT_GT(pool, 0);
  EXPECT_EQ(r.GetPooledTextBox(pool)->text(), QStringLiteral("b"));

  // With blocks over the rows move it too; reading them does not.
  ASSERT_TRUE(Area().RunFormModuleProcedure(u"Back"));
  EXPECT_EQ(form->Caption(u"CurrentRecordLabel"), u"Current Record: #1");
  EXPECT_EQ(rows->AbsolutePosition(), 0);
  // The navigation button continues from where the code left the rows, so one click leads to
  // record 2.
  Click(u"NavNextButton");
  EXPECT_EQ(form->Caption(u"CurrentRecordLabel"), u"Current Record: #2");
  dialogs.messageCalls.clear();
  ASSERT_TRUE(Area().RunFormModuleProcedure(u"Stay"));
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"b");
  EXPECT_EQ(form->Caption(u"CurrentRecordLabel"), u"Current Record: #2");
  // The form has kept the same recordset object through all these moves, not a copy of it.
  EXPECT_EQ(State().currentRecordset, rows);
}

// Goes through the command's choices by view and active module: nothing to run, an active module's
// first procedure, and a datasheet where no code runs at all.
TEST_F(FormEventTest, TheRunCommandRunsOnlyWhatTheUserChose) {
  // No active form: the catalog's form is not run, and with no module there
  // is nothing to run.
  dialogs.messageCalls.clear();
  // The view kind says Form View although no form was opened, so the command cannot rely on the
  // view kind alone.
  State().currentViewKind = 10;
  form->Services().areas.runFormOrModuleCode();
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt,
            u"No executable Form CommandButton or VBA Module procedure found in the current database.");
  // Both rows are still there, so Command1_Click of the stored ItemsForm has deleted nothing.
  EXPECT_EQ(Count(u"Items"), 2);

  // An active module runs its first procedure; one that needs arguments
  // fails with the interpreter's error.
  struct Case {
    // The outcome is the full status text when status is true, and the start of a message box
    // prompt when it is false.
    std::u16string module, header, outcome;
    bool status;  // on the status line, else in a message box
  };
  const Case cases[] = {
      {u"Tools", u"Public  Sub Main()", u"Executed VBA Module [Tools] ==> MsgBox: hi", true},
      {u"Sums", u"Private Function Total(x As Long) As Long", u"VBA Module error: ", false},
  };
  for (const Case& c : cases) {
    std::u16string message;
    // Every module begins with a comment that looks like a procedure header. Decoy must be passed
    // over, and the doubled space in the header of Main must not hide it.
    ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), c.module, u"' Sub Decoy()\r\n" + c.header + u"\r\n  MsgBox \"hi\"\r\nEnd Sub\r\n",
                                   message));
    State().activeModuleName = c.module;
    dialogs.messageCalls.clear();
    // Clearing the line keeps the text of an earlier run from satisfying the check.
    form->SetStatus(u"");
    form->Services().areas.runFormOrModuleCode();
    if (c.status) {
      EXPECT_EQ(form->Caption(u"StatusLabel"), c.outcome);
      ASSERT_EQ(dialogs.messageCalls.size(), 1u);  // the code's own MsgBox
      EXPECT_EQ(dialogs.messageCalls[0].prompt, u"hi");
    } else {
      ASSERT_FALSE(dialogs.messageCalls.empty());
      EXPECT_TRUE(dialogs.messageCalls.back().prompt.starts_with(c.outcome)) << Utf8(dialogs.messageCalls.back().prompt);
      EXPECT_EQ(dialogs.messageCalls.back().title, u"VBA Execution");
    }
  }

  // In a table datasheet the button only toggles the panel's size.
  State().currentViewKind = 0;
  form->Services().areas.runFormOrModuleCode();
  EXPECT_EQ(form->RecordPanelWidth, 620);
  form->Services().areas.runFormOrModuleCode();
  EXPECT_EQ(form->RecordPanelWidth, 460);
}

}  // namespace
}  // namespace classic::testing
