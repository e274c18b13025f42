// The window assembled as the program does it (every area bound): Save
// Object's query path into the file, Save Form's record, module and
// refusals, the Print/PDF command's files, the event-procedure switch to
// the code view, the add-control wizard's toolbox and a report entry of the
// database window.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "classic/designers/designer_binding.h"
#include "classic/designers/form_designer.h"
#include "classic/designers/table_designer.h"
#include "classic/formview/form_view_area.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/form_view_binding.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/shell_test_support.h"
#include "classic/shell/tools_binding.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/sql/sql_layer.h"
#include "reports/report_source.h"
#include "reports/reports_test_util.h"
#include "vba/module_saving.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/session.h"

namespace classic::testing {
namespace {

class FormCommandsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    datasheet = std::make_unique<DatasheetBinding>(*form);
    designers = std::make_unique<DesignerBinding>(*form);
    tools = std::make_unique<ToolsBinding>(*form);
    formView = std::make_unique<FormViewBinding>(*form);
    queryDesign = std::make_unique<QueryDesignBinding>(*form);
  }
  void TearDown() override {
    State().activeFormName.clear();
    queryDesign.reset();
    formView.reset();
    tools.reset();
    designers.reset();
    datasheet.reset();
    ShellTest::TearDown();
  }

  // Items(ID, Name, Qty) with three rows and the catalog form ItemsForm over
  // it, opened through the Open button.
  void OpenItems() {
    MakeDatabase(Path("f.accdb"), {u"CREATE TABLE Items (ID LONG, Name TEXT(20), Qty LONG)",
                                   u"INSERT INTO Items VALUES (1, 'Zo\u00eb Ada', 3)",
                                   u"INSERT INTO Items VALUES (2, 'Bob', 4)", u"INSERT INTO Items VALUES (3, 'Cy', 5)"});
    dialogs.fileAnswers.push_back(Path("f.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
    std::u16string message;
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"ItemsForm", u"Items", u"AutoFormLayout|Items", message))
        << Utf8(message);
    State().activeFormName.clear();
    form->FillObjectList();
    dialogs.messageCalls.clear();
    dialogs.inputCalls.clear();
  }
  // Reopens the file so what follows reads what the file holds.
  void Reopen() {
    CloseDatabase(State());
    std::u16string message;
    ASSERT_TRUE(OpenDatabaseFile(State(), Path("f.accdb"), message)) << Utf8(message);
  }
  std::u16string StoredText(const std::u16string& sql) {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(Path("f.accdb"));
    auto rs = reports::OpenReportRows(*db, sql);
    const std::u16string text = rt::ToText(rs->GetFieldValue(0));
    rs->Close();
    db->Close();
    return text;
  }
  void SelectEntry(const std::u16string& text) {
    QListWidget* list = form->List(u"ObjectList");
    const QList<QListWidgetItem*> found = list->findItems(QString::fromStdU16String(text), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << Utf8(text);
    QSignalBlocker quiet(list);
    list->setCurrentItem(found[0]);
  }
  std::u16string LastPrompt() const { return dialogs.messageCalls.empty() ? u"" : dialogs.messageCalls.back().prompt; }
  FormDesigner& Designer() { return designers->Form(); }

  std::unique_ptr<DatasheetBinding> datasheet;
  std::unique_ptr<DesignerBinding> designers;
  std::unique_ptr<ToolsBinding> tools;
  std::unique_ptr<FormViewBinding> formView;
  std::unique_ptr<QueryDesignBinding> queryDesign;
};

TEST_F(FormCommandsTest, SaveObjectKeepsTheShownQueryInTheFile) {
  OpenItems();
  std::u16string errorText;
  const std::u16string sql = u"SELECT Name FROM Items WHERE Qty > 3";
  ASSERT_TRUE(form->RunSqlToResultView(sql, errorText)) << Utf8(errorText);
  ASSERT_EQ(form->ViewMode, 11);
  form->SetCaption(u"SqlCommandBox", sql);
  // A table's name clashes: the message, then the name is asked again.
  dialogs.inputAnswers = {u"Items", u"[qryBig]"};
  Click(u"SaveObjectButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 2u);
  EXPECT_EQ(dialogs.inputCalls[0].prompt, u"Query Name:");
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Query1");
  EXPECT_EQ(dialogs.inputCalls[1].defaultText, u"Items");
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Dedudedid Ozuvur");
  EXPECT_EQ(LastPrompt(), u"QUERY [qryBig] saved to database catalog successfully!");
  EXPECT_EQ(form->CurrentQueryName, u"qryBig");
  EXPECT_NE(std::find(ListItems(u"ObjectList").begin(), ListItems(u"ObjectList").end(), u"[Query] qryBig"),
            ListItems(u"ObjectList").end());

  // The shown saved query proposes a free name; Cancel saves nothing.
  dialogs.inputCalls.clear();
  dialogs.messageCalls.clear();
  dialogs.inputAnswers = {std::nullopt};
  Click(u"SaveObjectButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 1u);
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Query1");
  EXPECT_TRUE(dialogs.messageCalls.empty());

  Reopen();
  auto queries = State().Database()->GetQueryDefs();
  EXPECT_EQ(queries->Count(), 1);
  EXPECT_NE(queries->Item(rt::Variant(u"qryBig"))->SQL.find(u"Qty > 3"), std::u16string::npos);
}

TEST_F(FormCommandsTest, SaveFormSavesRecordOrModuleAndSaysWhich) {
  OpenItems();
  form->UpdateRibbon(u"FORM");
  form->LayoutWorkspace(5);
  struct Case {
    std::u16string selected, codeLabel, code;
    std::u16string message;
  };
  const std::vector<Case> cases = {
      // No form named anywhere; a table entry names none either.
      {u"", u"(General)", u"", u"No active Form is open to save."},
      {u"Items", u"(General)", u"", u"No active Form is open to save."},
      // The module header alone changes nothing.
      {u"[Form] ItemsForm", u"(General)", u"Option Compare Database", u"Form [ItemsForm] saved successfully!"},
      // Another module's text is never written into the form's module.
      {u"", u"IDE Code: Module1 (Code)", u"Sub Other()\r\nEnd Sub", u"Form [ItemsForm] saved successfully!"},
      {u"", u"(General)", u"Private Sub Form_Load()\r\nEnd Sub", u"Form [ItemsForm] changes saved successfully!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.selected + u"|" + c.code));
    if (!c.selected.empty()) SelectEntry(c.selected);
    form->SetCaption(u"CodeWindowLabel", c.codeLabel);
    form->SetCaption(u"CodeWindowText", c.code);
    dialogs.messageCalls.clear();
    Click(u"SaveObjectButton");
    ASSERT_EQ(dialogs.messageCalls.size(), 1u);
    EXPECT_EQ(dialogs.messageCalls[0].prompt, c.message);
    EXPECT_EQ(dialogs.messageCalls[0].title, u"Save Form");
    if (c.message.starts_with(u"No ")) {
      form->List(u"ObjectList")->clearSelection();
      continue;
    }
    EXPECT_EQ(State().activeFormName, u"ItemsForm");  // the named form is the active one now
    if (c.message.find(u"changes") == std::u16string::npos) {
      EXPECT_TRUE(rt::Trim(vba::GetModuleSource(State().Database().get(), u"Form_ItemsForm")).empty());
      EXPECT_EQ(form->Caption(u"StatusLabel"), u"Form [ItemsForm] is up to date.");
    }
  }
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Form [ItemsForm] saved directly to database.");

  // In Form View the edited record is written; with nothing edited the
  // form is up to date rather than "saved".
  // Form View shows the form's module in the code window; emptied here so
  // only the record path is saved.
  form->Services().areas.doCmdOpenForm(u"ItemsForm", u"");
  ASSERT_EQ(form->ViewMode, 10);
  form->SetCaption(u"CodeWindowText", u"");
  dialogs.messageCalls.clear();
  Click(u"SaveObjectButton");
  EXPECT_EQ(LastPrompt(), u"Form [ItemsForm] saved successfully!");
  FormViewRenderer& r = formView->Area().Renderer();
  QLineEdit* qty = nullptr;
  for (int32_t n = 1; n <= kPoolTextBoxes && !qty; ++n)
    if (r.PoolOwner[size_t(n)] >= 0 && formView->Area().Runtime().BoundFieldName(r.PoolOwner[size_t(n)]) == u"Qty")
      qty = r.GetPooledTextBox(n);
  ASSERT_TRUE(qty);
  qty->setText(QStringLiteral("42"));
  r.PoolEdited[size_t(r.PoolNumberOf(qty))] = true;
  Click(u"SaveObjectButton");
  EXPECT_EQ(LastPrompt(), u"Form [ItemsForm] changes saved successfully!");
  EXPECT_EQ(StoredText(u"SELECT Qty FROM Items WHERE ID = 1"), u"42");

  Reopen();
  EXPECT_EQ(vba::GetModuleSource(State().Database().get(), u"Form_ItemsForm").find(u"Sub Form_Load()") != std::u16string::npos, true)
      << Utf8(vba::GetModuleSource(State().Database().get(), u"Form_ItemsForm"));
}

TEST_F(FormCommandsTest, PrintPdfWritesTheDocumentTheAnswerNames) {
  Click(u"PrintPdfButton");
  EXPECT_EQ(LastPrompt(), u"Please select a table to export for print/PDF.");
  OpenItems();
  std::u16string errorText;
  ASSERT_TRUE(form->RunSqlToResultView(u"SELECT * FROM Items", errorText));
  Click(u"PrintPdfButton");
  EXPECT_EQ(LastPrompt(), u"Please select a table to export for print/PDF.");
  EXPECT_TRUE(dialogs.inputCalls.empty());

  form->OpenTableDatasheet(u"Items");
  struct Case {
    std::optional<std::u16string> answer;
    std::string file;  // "" : nothing written
    bool pdf;
  };
  const std::string pdf = dir / "items.PDF", html = dir / "items.txt";
  const std::vector<Case> cases = {
      {rt::U(pdf) + u" ", pdf, true},  // an upper-case extension, and a trailing blank trimmed
      {rt::U(html), html, false},
      {std::nullopt, "", false},
      {u"  ", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dialogs.inputCalls.clear();
    dialogs.messageCalls.clear();
    dialogs.inputAnswers = {c.answer};
    Click(u"PrintPdfButton");
    ASSERT_EQ(dialogs.inputCalls.size(), 1u);
    EXPECT_EQ(dialogs.inputCalls[0].title, u"Print/PDF Document Export");
    EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Items_report.pdf");
    if (c.file.empty()) {
      EXPECT_TRUE(dialogs.messageCalls.empty());
      continue;
    }
    ASSERT_EQ(dialogs.messageCalls.size(), 1u);
    EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Printable report created successfully at:\r\n" + rt::U(c.file));
    EXPECT_EQ(dialogs.messageCalls[0].title, u"Report Generated");
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Print report generated: " + rt::U(c.file));
    const std::string text = c.pdf ? reports::testing::CheckedPdfText(c.file) : reports::testing::ReadFile(c.file);
    if (!c.pdf) {
      EXPECT_EQ(text.rfind("<", 0), 0u) << text.substr(0, 40);
    }
    EXPECT_NE(text.find("Zo\xc3\xab Ada"), std::string::npos) << text;
    EXPECT_NE(text.find("Bob"), std::string::npos);
  }
  // A folder that does not exist: the failure, and the status line stays.
  const std::u16string status = form->Caption(u"StatusLabel");
  dialogs.inputAnswers = {rt::U(dir / "missing/x.pdf")};
  Click(u"PrintPdfButton");
  EXPECT_TRUE(LastPrompt().starts_with(u"Error generating print report: ")) << Utf8(LastPrompt());
  EXPECT_EQ(dialogs.messageCalls.back().title, u"Print Error");
  EXPECT_EQ(form->Caption(u"StatusLabel"), status);
}

// CREATE -> Table Design from Form Design view goes to a table's design.
TEST_F(FormCommandsTest, TableDesignOnCreateLeavesFormDesign) {
  OpenItems();
  State().activeFormName = u"ItemsForm";
  Click(u"FormDesignButton");
  ASSERT_EQ(form->ViewMode, 6);
  Click(u"CreateTabButton");
  Click(u"DesignViewButton");
  EXPECT_EQ(form->ViewMode, 1) << Utf8(LastPrompt()) << " / " << Utf8(form->Caption(u"StatusLabel"));
}

TEST_F(FormCommandsTest, EventLineOpensItsProcedureAtTheCaret) {
  OpenItems();
  State().activeFormName = u"ItemsForm";
  Click(u"FormDesignButton");
  ASSERT_EQ(form->ViewMode, 6);
  auto doubleClick = [&](std::u16string_view label) {
    Designer().PropertyListClick(0);  // to the next tab until the event tab shows the line
    for (int tab = 0; tab < 5; ++tab) {
      const std::vector<std::u16string> lines = ListItems(u"SidePaneList");
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(label)) return Designer().PropertyListDblClick(static_cast<int32_t>(i));
      Designer().PropertyListClick(0);
    }
    ADD_FAILURE() << Utf8(std::u16string(label));
  };
  auto* editor = static_cast<QPlainTextEdit*>(form->Control(u"CodeWindowText"));
  auto caretAfter = [&](const QString& header) {
    const int at = editor->toPlainText().indexOf(header);
    EXPECT_GE(at, 0) << header.toStdString();
    EXPECT_FALSE(editor->textCursor().hasSelection());
    return editor->textCursor().position() == at + header.size();
  };

  struct Case {
    int32_t control;  // -1: the form itself
    std::u16string line, object, event, header;
  };
  const std::vector<Case> cases = {
      {-1, u"On Load:", u"Form", u"Load", u"Private Sub Form_Load()"},
      {1, u"On Key Down:", u"ID", u"KeyDown", u"Private Sub ID_KeyDown(KeyCode As Integer, Shift As Integer)"},
      {1, u"On Dbl Click:", u"ID", u"DblClick", u"Private Sub ID_DblClick(Cancel As Integer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.line));
    Click(u"FormDesignButton");
    Designer().Sheet().SelectedDesignControl = c.control;
    doubleClick(c.line);
    EXPECT_EQ(form->ViewMode, 4);
    EXPECT_EQ(form->Caption(u"CodeWindowLabel"), u"IDE Code: Form_ItemsForm (Code)");
    EXPECT_EQ(form->Caption(u"ObjectBox"), c.object);
    EXPECT_EQ(form->Caption(u"ProcedureBox"), c.event);
    const QString header = QString::fromStdU16String(c.header);
    EXPECT_TRUE(caretAfter(header.left(header.indexOf('(') + 1)));
  }
  // The module as stored: the option lines once, each stub once.
  const std::u16string stored = vba::GetModuleSource(State().Database().get(), u"Form_ItemsForm");
  EXPECT_TRUE(stored.starts_with(u"Option Compare Database\r\nOption Explicit\r\n")) << Utf8(stored);
  EXPECT_EQ(stored.find(u"Form_Load()"), stored.rfind(u"Form_Load()"));

  // An existing Public header is kept as it is and the caret goes there.
  std::u16string errorText;
  ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Form_ItemsForm", u"Public Sub Form_Open(Cancel As Integer)\r\nEnd Sub\r\n",
                                 errorText));
  Click(u"FormDesignButton");
  Designer().Sheet().SelectedDesignControl = -1;
  doubleClick(u"On Open:");
  EXPECT_EQ(vba::GetModuleSource(State().Database().get(), u"Form_ItemsForm"), u"Public Sub Form_Open(Cancel As Integer)\r\nEnd Sub\r\n");
  EXPECT_TRUE(caretAfter(QStringLiteral("Public Sub Form_Open(")));
  // The code view names the module's first procedure in its boxes.
  form->ShowModuleInCodeView(u"Form_ItemsForm");
  EXPECT_EQ(form->Caption(u"ObjectBox"), u"Form");
  EXPECT_EQ(form->Caption(u"ProcedureBox"), u"Open");

  // Under the design lock the stub is refused and reported, and the locked
  // code view shows no code.
  Click(u"FormDesignButton");
  State().designLocked = true;
  Designer().Sheet().SelectedDesignControl = -1;
  dialogs.messageCalls.clear();
  doubleClick(u"On Close:");
  State().designLocked = false;
  EXPECT_TRUE(LastPrompt().starts_with(u"Error saving VBA code: Design access denied")) << Utf8(LastPrompt());
  EXPECT_EQ(vba::GetModuleSource(State().Database().get(), u"Form_ItemsForm").find(u"Form_Close"), std::u16string::npos);
  EXPECT_TRUE(form->Caption(u"CodeWindowText").empty());
}

TEST_F(FormCommandsTest, ToolboxChoicesAndReportEntry) {
  OpenItems();
  form->OpenTableDatasheet(u"Items");
  // 4 does nothing; 2 opens the source table's design; 3 the lookup picker.
  dialogs.inputAnswers = {u"4"};
  Click(u"AddControlButton");
  EXPECT_EQ(dialogs.inputCalls.size(), 1u);
  EXPECT_EQ(dialogs.inputCalls[0].title, u"Form Control Toolbox");
  EXPECT_EQ(form->ViewMode, 0);
  dialogs.inputAnswers = {u" 3 ", std::nullopt};
  Click(u"AddControlButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 3u);
  EXPECT_EQ(dialogs.inputCalls[2].title, u"Lookup ComboBox Picker");
  dialogs.inputAnswers = {u"2"};
  Click(u"AddControlButton");
  EXPECT_EQ(form->ViewMode, 1);
  EXPECT_EQ(designers->Table().State().TableName, u"Items");

  // A report entry shows its source's summary where it can be read.
  std::u16string errorText;
  ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"REPORT", u"rptItems", u"Items", u"AutoReportLayout|Items", errorText));
  form->FillObjectList();
  SelectEntry(u"[Report] rptItems");
  form->ActivateObject();
  EXPECT_TRUE(Shown(u"WorkspaceList"));
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Table Summary Report: [Items]");
  const std::vector<std::u16string> lines = ListItems(u"WorkspaceList");
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"  Total Records Found : 3"), lines.end());
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Report View: [rptItems]");
}

}  // namespace
}  // namespace classic::testing
