// The record and code panel in the real window: the record editor rows of a
// table's current record, the caption, run button and code window of the
// active object, the summary in the side list, and the message box lines the
// code window lists.
#include <QListWidget>
#include <QPushButton>

#include "classic/formview/form_view_test_support.h"
#include "automation/conv.h"
#include "vba/exec/procedure_runner.h"
#include "vba/module_saving.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic::testing {
namespace {

class CodePanelTest : public BoundWindowTest {
 protected:
  // Parts has seven columns, more than the panel's rows, one of them named TYPE, and two records;
  // Bare has two columns and no records. The tests count on these numbers.
  void OpenShop() {
    MakeDatabase(Path("p.accdb"),
                 {u"CREATE TABLE Parts (ID LONG, Name TEXT(20), TYPE LONG, A LONG, B LONG, C LONG, D LONG)",
                  u"CREATE TABLE Bare (X LONG, Y TEXT(5))", u"INSERT INTO Parts VALUES (1, 'bolt', 2, 3, 4, 5, 6)",
                  u"INSERT INTO Parts VALUES (2, 'nut', 1, 0, 0, 0, 0)"});
    // The file answer is queued before the click, because the click asks for a file and takes the
    // answer from this queue.
    dialogs.fileAnswers.push_back(Path("p.accdb"));
    Click(u"OpenDbButton");
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  std::vector<std::u16string> Lines(std::u16string_view list) const {
    std::vector<std::u16string> out;
    QListWidget* l = form->List(list);
    for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdU16String());
    return out;
  }
  using Lines_ = std::vector<std::u16string>;
};

// The stale entry is put in first so that the final check proves the side list was cleared, not
// merely that it had never been filled.
TEST_F(CodePanelTest, WithoutADatabaseThePanelSaysSo) {
  form->List(u"SidePaneList")->addItem(QStringLiteral("stale"));
  Area().ShowCodeAndRecordPanel();
  EXPECT_EQ(form->Caption(u"ObjectBox"), u"(General)");
  EXPECT_EQ(form->Caption(u"ProcedureBox"), u"(Declarations)");
  // The parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(Lines(u"CodeLineList"),
            (Lines_{u"Option Compare Database", u"' Open a database to view and edit Form/Module VBA code."}));
  EXPECT_EQ(form->Caption(u"CodeWindowText"), u"Option Compare Database");
  EXPECT_TRUE(Lines(u"SidePaneList").empty());
}

// Runs the panel over a table with more fields than rows and over one with no records, then once
// more with an active module. No form is active in any of these, so the header falls to the table
// wording first and to the module wording after that.
TEST_F(CodePanelTest, ATablesRecordFillsTheEditorRowsAndTheSummary) {
  OpenShop();
  struct Case {
    std::u16string table;
    // An empty label stands for an unused row, whose box is not compared.
    Lines_ labels, values;  // the five rows
    std::u16string hint;
    Lines_ summary;
  };
  const Case cases[] = {
      // Seven fields fill the five rows; a field named TYPE brings the lookup hint.
      {u"Parts",
       {u"ID:", u"Name:", u"TYPE:", u"A:", u"B:"},
       {u"1", u"bolt", u"2", u"3", u"4"},
       u"Lookup [TYPE]: 1=good | 2=bad",
       {u"Object Name     : Parts", u"Record Source   : Parts", u"Total Records   : 2", u"Active Record   : #1"}},
      // No rows: the names with empty values, the other rows unused.
      {u"Bare",
       {u"X:", u"Y:", u"", u"", u""},
       {u"", u"", u"", u"", u""},
       u"",
       {u"Object Name     : Bare", u"Record Source   : Bare", u"Total Records   : 0", u"Active Record   : #0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.table));
    // Filling the boxes with old text shows whether the panel really writes each used one. For
    // Bare the first two must turn empty although no value is read.
    for (int i = 1; i <= 5; ++i) form->SetCaption(u"RecordFieldBox" + rt::IntToText(i), u"stale");
    form->OpenTableDatasheet(c.table);
    Area().ShowCodeAndRecordPanel();
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(form->Caption(u"RecordFieldLabel" + rt::IntToText(i + 1)), c.labels[size_t(i)]) << i;
      // Boxes of unused rows still hold "stale", since the panel empties labels only and hides the
      // rest.
      if (!c.labels[size_t(i)].empty()) {
        EXPECT_EQ(form->Caption(u"RecordFieldBox" + rt::IntToText(i + 1)), c.values[size_t(i)]) << i;
      }
    }
    EXPECT_EQ(form->Caption(u"RecordEditorTitle"), c.hint);
    EXPECT_EQ(form->Caption(u"RecordEditorHeader"), u"Form Detail Surface [" + c.table + u"]:");
    EXPECT_EQ(form->Caption(u"CompactViewButton"), u"CALL MODULE");
    // The database holds no module at this point, so the panel falls back on the name Module1.
    EXPECT_EQ(form->Caption(u"CodeWindowLabel"), u"IDE Code: Module1 (Code)");
    EXPECT_EQ(Lines(u"SidePaneList"), c.summary);
  }

  // With an active module the panel runs it, and its code is shown.
  std::u16string message;
  // Main_Run is chosen for its underscore: the code view is expected to split it into the object
  // Main and the procedure Run.
  ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Tools", u"Option Compare Database\r\nPublic Sub Main_Run()\r\nEnd Sub\r\n", message));
  State().activeModuleName = u"Tools";
  Area().ShowCodeAndRecordPanel();
  EXPECT_EQ(form->Caption(u"RecordEditorHeader"), u"VBA Module [Tools] Active:");
  EXPECT_EQ(form->Caption(u"CompactViewButton"), u"Run [Tools]");
  EXPECT_EQ(form->Caption(u"CodeWindowLabel"), u"IDE Code: Tools (Code)");
  EXPECT_EQ(form->Caption(u"ObjectBox"), u"Main");
  EXPECT_EQ(form->Caption(u"ProcedureBox"), u"Run");
  EXPECT_TRUE(form->Caption(u"CodeWindowText").starts_with(u"Option Compare Database"));
}

// Follows one form from opening to its logged message boxes. The saved names matter: the module
// must be called Form_PartsForm, as both the code window and RunButtonClickProcedure build that
// name from the form's.
TEST_F(CodePanelTest, AFormInFormViewShowsItsModuleAndEachMessageBoxIsLogged) {
  OpenShop();
  std::u16string message;
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"PartsForm", u"Parts", u"AutoFormLayout|Parts|Button=Go", message));
  ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Form_PartsForm",
                                 u"Private Sub Command1_Click()\r\n    MsgBox \"part \" & Me!ID\r\nEnd Sub\r\n", message));
  Area().DoCmdOpenForm(u"PartsForm", u"");
  // The later steps need Form View: only in mode 10 does the run hand the form to the code as Me,
  // which Me!ID depends on.
  ASSERT_EQ(form->ViewMode, 10);
  EXPECT_EQ(form->Caption(u"RecordEditorHeader"), u"Form [PartsForm] Detail Section (RecordSource: Parts):");
  EXPECT_EQ(form->Caption(u"CompactViewButton"), u"Form Event [Run]");
  EXPECT_EQ(form->Caption(u"CodeWindowLabel"), u"IDE Code: Form_PartsForm (Code)");
  EXPECT_EQ(form->Caption(u"ObjectBox"), u"Command1");
  EXPECT_EQ(form->Caption(u"ProcedureBox"), u"Click");
  // Form View shows the record itself: no editor rows.
  EXPECT_EQ(form->Caption(u"RecordFieldLabel1"), u"");
  // Moves to the second record, whose ID is 2. The side list must follow, and the click procedure
  // below must then say "part 2".
  Click(u"NavNextButton");
  EXPECT_EQ(Lines(u"SidePaneList").back(), u"Active Record   : #2");

  // Emptied so that the comparison below sees the entries of the two runs and nothing that opening
  // the form may have logged.
  State().immediateHistory.clear();
  std::u16string output, error;
  // With showMessages false no box waits for an answer, yet its text is still logged.
  ASSERT_TRUE(Area().RunButtonClickProcedure(u"PartsForm", u"Command1", false, output, error)) << Utf8(error);
  ASSERT_TRUE(Area().RunProcedureText(u"Sub Two()\r\nMsgBox \"one\"\r\nMsgBox \"two\"\r\nEnd Sub\r\n", u"", false,
                                      output, error))
      << Utf8(error);
  // The word in parentheses is the procedure name passed to the run. The second run passes an
  // empty one and is logged as Module, even though its procedure is called Two.
  EXPECT_EQ(State().immediateHistory, (Lines_{u"[VBA MsgBox] (Command1_Click) ==> \"part 2\"",
                                              u"[VBA MsgBox] (Module) ==> \"one\"", u"[VBA MsgBox] (Module) ==> \"two\""}));
  std::u16string refusal;
  const auto code = BuildVbaCodeWindowText(State(), u"Tools", refusal);
  ASSERT_TRUE(code);
  // The code window text lists a history entry with two spaces in front, so the searched line
  // carries them as well.
  EXPECT_NE(std::find(code->begin(), code->end(), u"  [VBA MsgBox] (Module) ==> \"one\""), code->end());
}

}  // namespace
}  // namespace classic::testing
