// Form View in the real window: forms of the catalog opened over tables of a
// database made by the engine, the navigation row after each move, and Save
// Form Record writing the edited controls to the file, or nothing.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <tuple>

#include "classic/datasheet/record_save.h"
#include "classic/shell/form_opening.h"
#include "classic/formview/form_view_test_support.h"
#include "automation/conv.h"
#include "engine/objects/recordset.h"
#include "engine/sql/sql_layer.h"
#include "forms/form_json.h"
#include "reports/report_source.h"
#include "vba/object_catalog.h"
#include "shell_core/shell_state.h"

namespace classic::testing {
namespace {

class FormViewTest : public BoundWindowTest {
 protected:

  // Items(ID, Name, Qty, Price, Seen) with rows 1..n, opened in the window,
  // and the form ItemsForm over it in the catalog.
  void OpenItems(int n, const std::u16string& source = u"Items") {
    std::vector<std::u16string> sql = {
        u"CREATE TABLE Items (ID LONG, Name TEXT(20) NOT NULL, Qty LONG, Price DECIMAL(10,2), Seen DATETIME)"};
    for (int i = 1; i <= n; ++i) {
      const std::u16string k = rt::IntToText(i);
      sql.push_back(u"INSERT INTO Items VALUES (" + k + u", 'N" + k + u"', " + k + u", " + k + u".5, #2024-01-0" + k +
                    u"#)");
    }
    MakeDatabase(Path("f.accdb"), sql);
    dialogs.fileAnswers.push_back(Path("f.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
    std::u16string message;
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"ItemsForm", source, u"AutoFormLayout|" + source, message))
        << Utf8(message);
  }


  struct Nav {
    std::u16string number, count, current;
    bool first, previous, next, last, add;
  };
  Nav ReadNav() const {
    auto on = [&](std::u16string_view b) { return form->Control(b)->isEnabled(); };
    return {form->Caption(u"RecordNumberBox"), form->Caption(u"RecordCountLabel"), form->Caption(u"CurrentRecordLabel"),
            on(u"NavFirstButton"), on(u"NavPreviousButton"), on(u"NavNextButton"), on(u"NavLastButton"),
            on(u"NavNewButton")};
  }
  // The recordset's own 1-based position (count + 1 past the end).
  int32_t RecordsetNumber() const {
    auto rs = State().currentRecordset;
    if (rs->IsEOF()) return rs->RecordCount() + 1;
    return rs->AbsolutePosition() + 1;
  }

  // The pooled text box showing the field, or null.
  QLineEdit* BoxOf(std::u16string_view field) {
    FormViewRenderer& r = Area().Renderer();
    for (int32_t n = 1; n <= kPoolTextBoxes; ++n) {
      const int32_t owner = r.PoolOwner[size_t(n)];
      if (owner >= 0 && Area().Runtime().BoundFieldName(owner) == field) return r.GetPooledTextBox(n);
    }
    return nullptr;
  }
  // Types into the box as the user does.
  void Edit(std::u16string_view field, const std::u16string& text) {
    QLineEdit* box = BoxOf(field);
    ASSERT_TRUE(box) << Utf8(field);
    box->setText(QString::fromStdU16String(text));
    Area().Renderer().PoolEdited[size_t(Area().Renderer().PoolNumberOf(box))] = true;
  }

  // Column values of row id as the file holds them, read by a fresh engine.
  std::u16string Stored(const std::u16string& column, int id) {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(Path("f.accdb"));
    auto rs = reports::OpenReportRows(*db, u"SELECT " + column + u" FROM Items WHERE ID = " + rt::IntToText(id));
    const rt::Variant v = rs->GetFieldValue(0);
    const std::u16string text = v.isNull() ? u"<Null>" : rt::ToText(v);
    rs->Close();
    db->Close();
    return text;
  }

};

TEST_F(FormViewTest, NavigationRowFollowsEveryMove) {
  OpenItems(5);
  Area().DoCmdOpenForm(u"[ItemsForm]", u"");
  ASSERT_EQ(form->ViewMode, 10);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Form View: [ItemsForm] opened via DoCmd.OpenForm.");
  EXPECT_EQ(GetActiveFormName(State()), u"ItemsForm");
  ASSERT_TRUE(BoxOf(u"Name"));
  EXPECT_EQ(BoxOf(u"Name")->text(), QStringLiteral("N1"));

  struct Step {
    const char* button;
    Nav nav;
  };
  const std::vector<Step> steps = {
      {"NavNewButton", {u"6", u"of 5", u"Current Record: (New)", true, true, false, true, false}},
      {"NavPreviousButton", {u"5", u"of 5", u"Current Record: #5", true, true, false, false, true}},
      {"NavFirstButton", {u"1", u"of 5", u"Current Record: #1", false, false, true, true, true}},
      {"NavNextButton", {u"2", u"of 5", u"Current Record: #2", true, true, true, true, true}},
      {"NavNextButton", {u"3", u"of 5", u"Current Record: #3", true, true, true, true, true}},
      {"NavPreviousButton", {u"2", u"of 5", u"Current Record: #2", true, true, true, true, true}},
      {"NavLastButton", {u"5", u"of 5", u"Current Record: #5", true, true, false, false, true}},
  };
  for (const Step& s : steps) {
    Click(rt::U(s.button));
    const Nav got = ReadNav();
    SCOPED_TRACE(s.button + std::string(" -> ") + Utf8(s.nav.current));
    EXPECT_EQ(got.number, s.nav.number);
    EXPECT_EQ(got.count, s.nav.count);
    EXPECT_EQ(got.current, s.nav.current);
    EXPECT_EQ(got.first, s.nav.first);
    EXPECT_EQ(got.previous, s.nav.previous);
    EXPECT_EQ(got.next, s.nav.next);
    EXPECT_EQ(got.last, s.nav.last);
    EXPECT_EQ(got.add, s.nav.add);
    // The window's counter and the recordset stand on the same record, and
    // the form shows that record.
    EXPECT_EQ(rt::IntToText(RecordsetNumber()), s.nav.number);
    EXPECT_EQ(rt::IntToText(State().recordPosition), s.nav.number);
    if (s.nav.number != u"6") {
      EXPECT_EQ(BoxOf(u"Name")->text().toStdU16String(), u"N" + s.nav.number);
    }
  }

  // A typed record number: one past the count is the new record, beyond it
  // the last, 0 the first, text only refreshes.
  const std::vector<std::pair<std::u16string, std::u16string>> typed = {
      {u"3", u"3"}, {u"6", u"6"}, {u"99", u"5"}, {u"0", u"1"}, {u"x", u"1"}};
  auto* number = static_cast<QLineEdit*>(form->Control(u"RecordNumberBox"));
  for (const auto& [text, shown] : typed) {
    number->setText(QString::fromStdU16String(text));
    emit number->returnPressed();
    EXPECT_EQ(form->Caption(u"RecordNumberBox"), shown) << Utf8(text);
  }
}

TEST_F(FormViewTest, RecordMovesStopAtTheBounds) {
  OpenItems(5);
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  FormViewArea& a = Area();
  EXPECT_FALSE(a.MoveActivePrevious());  // record 1
  EXPECT_TRUE(a.MoveActiveLast());
  EXPECT_EQ(State().recordPosition, 5);
  EXPECT_FALSE(a.MoveActiveNext());  // never onto the new record
  EXPECT_EQ(RecordsetNumber(), 5);
  EXPECT_TRUE(a.MoveActiveFirst());
  EXPECT_EQ(RecordsetNumber(), 1);

  // Without rows nothing moves and the form stands on its new record.
  Execute(*Db(), u"DELETE FROM Items");
  a.DoCmdOpenForm(u"ItemsForm", u"");
  EXPECT_FALSE(a.MoveActiveLast());
  EXPECT_EQ(State().recordCount, 0);
  EXPECT_FALSE(a.MoveActiveFirst());
  const Nav nav = ReadNav();
  EXPECT_EQ(nav.number, u"1");
  EXPECT_EQ(nav.count, u"of 0");
  EXPECT_EQ(nav.current, u"Current Record: (New)");
  EXPECT_FALSE(nav.first || nav.previous || nav.next || nav.last || nav.add);
}

TEST_F(FormViewTest, DoCmdOpenFormFiltersTheFormsRows) {
  OpenItems(5);
  struct Case {
    std::u16string source, condition;
    std::u16string count;  // the navigation row's count
  };
  const std::vector<Case> cases = {
      {u"Items", u"Qty >= 4", u"of 2"},
      {u"Items", u"", u"of 5"},
      {u"SELECT * FROM Items WHERE Qty > 1;", u"Qty < 4", u"of 2"},
      // The condition stays inside its parentheses: OR cannot widen the source's own WHERE.
      {u"SELECT * FROM Items WHERE Qty > 3", u"Qty = 1 OR Qty = 5", u"of 1"},
  };
  for (const Case& c : cases) {
    std::u16string message;
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"F", c.source, u"AutoFormLayout|Items", message));
    Area().DoCmdOpenForm(u"F", c.condition);
    EXPECT_EQ(form->Caption(u"RecordCountLabel"), c.count) << Utf8(c.source) << " / " << Utf8(c.condition);
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Form View: [F] opened via DoCmd.OpenForm.");
  }
  // A condition the engine refuses is reported, and no unfiltered rows are shown.
  Area().DoCmdOpenForm(u"F", u"NoSuchColumn = 1");
  EXPECT_TRUE(form->Caption(u"StatusLabel").starts_with(u"Form View: [F] could not be opened via DoCmd.OpenForm: "))
      << Utf8(form->Caption(u"StatusLabel"));
  EXPECT_EQ(form->Caption(u"RecordCountLabel"), u"of 0");
  // A blank name does nothing.
  form->SetStatus(u"before");
  Area().DoCmdOpenForm(u" [ ] ", u"");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"before");
}

TEST_F(FormViewTest, SaveFormRecordWritesAllEditedFieldsOrNone) {
  OpenItems(3);
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  Click(u"NavNextButton");  // record 2

  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> edits;
    std::u16string message;                   // "" for none
    std::vector<std::pair<std::u16string, std::u16string>> stored;  // record 2 afterwards
  };
  const std::vector<Case> cases = {
      // A value that is no number refuses the whole save, valid fields included.
      {{{u"Qty", u"7"}, {u"Price", u"12a"}},
       u"Validation Error: Field [Price] must be a valid numeric value.",
       {{u"Qty", u"2"}, {u"Price", u"2.5"}}},
      {{{u"Qty", u""}}, u"Validation Error: Field [Qty] must be a valid numeric value.", {{u"Qty", u"2"}}},
      {{{u"Seen", u"not a date"}},
       u"Validation Error: Field [Seen] must be a valid date/time format.",
       {{u"Seen", u"1/2/2024"}}},
      // The engine refuses the second field (Name is required): the first stays unwritten.
      {{{u"Qty", u"7"}, {u"Name", u""}}, u"Could not update record: ", {{u"Qty", u"2"}, {u"Name", u"N2"}}},
      {{{u"Qty", u"8"}, {u"Price", u"3.25"}, {u"Name", u"Eight"}}, u"",
       {{u"Qty", u"8"}, {u"Price", u"3.25"}, {u"Name", u"Eight"}}},
  };
  for (const Case& c : cases) {
    Area().RepaintFormView();  // fills the boxes from the record again
    for (const auto& [field, text] : c.edits) Edit(field, text);
    dialogs.messageCalls.clear();
    Click(u"SaveRecordButton");
    SCOPED_TRACE(Utf8(c.edits.back().first + u"=" + c.edits.back().second));
    if (c.message.empty()) {
      EXPECT_TRUE(dialogs.messageCalls.empty());
      EXPECT_EQ(form->Caption(u"StatusLabel"), u"Form View: ItemsForm | Saved 3 field(s) of record #2.");
    } else {
      ASSERT_EQ(dialogs.messageCalls.size(), 1u);
      EXPECT_TRUE(dialogs.messageCalls[0].prompt.starts_with(c.message)) << Utf8(dialogs.messageCalls[0].prompt);
    }
    for (const auto& [field, value] : c.stored) {
      EXPECT_EQ(Stored(field, 2), value) << Utf8(field);
    }
  }
  // Nothing edited, and the new record: reported on the status line only.
  Area().RepaintFormView();
  dialogs.messageCalls.clear();
  Area().SaveFormRecord();
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Form View: ItemsForm | No changes to save.");
  Click(u"NavNewButton");
  Area().SaveFormRecord();
  EXPECT_EQ(form->Caption(u"StatusLabel"),
            u"Form View: ItemsForm | The (New) record has no saved values to update (use + New Record).");
  EXPECT_TRUE(dialogs.messageCalls.empty());
}

TEST_F(FormViewTest, ContinuousRowsScrollAndTheNewRowClickGoesToTheNewRecord) {
  OpenItems(9);
  for (int i = 10; i <= 30; ++i)
    Execute(*Db(), u"INSERT INTO Items (ID, Name, Qty) VALUES (" + rt::IntToText(i) + u", 'N', 1)");
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  Area().Runtime().FormViewLayout.DefaultView = 1;  // continuous rows
  Area().RepaintFormView();
  FormViewRenderer& r = Area().Renderer();
  auto* bar = static_cast<QScrollBar*>(form->Control(u"FormSurfaceScrollBar"));
  ASSERT_TRUE(r.RowGeometryValid);
  ASSERT_GT(r.RowHeight, 0);
  ASSERT_LT(r.RowsShown, 30);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->maximum(), 31 - r.RowsShown);  // 30 rows and the (New) row

  // Scrolling moves the rows shown, not the current record.
  bar->setValue(5);
  EXPECT_EQ(r.FormViewTopRow, 5);
  EXPECT_EQ(State().recordPosition, 1);
  // A click on the third row shown makes record 8 current; the rows stay.
  Area().FormSurfaceMouseDown(1, 40, r.FirstRowTop + 2 * r.RowHeight + 1);
  EXPECT_EQ(form->Caption(u"CurrentRecordLabel"), u"Current Record: #8");
  EXPECT_EQ(RecordsetNumber(), 8);
  EXPECT_EQ(r.FormViewTopRow, 5);
  // Outside Form View the bar's changes do nothing.
  form->LayoutWorkspace(6);
  bar->setValue(2);
  EXPECT_EQ(r.FormViewTopRow, 5);
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  Area().Runtime().FormViewLayout.DefaultView = 1;
  Area().RepaintFormView();

  // The (New) row at the end goes to the new record.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(r.NewRowShown);
  Area().FormSurfaceMouseDown(1, 40, r.FirstRowTop + (30 - r.FormViewTopRow) * r.RowHeight + 1);
  EXPECT_EQ(form->Caption(u"CurrentRecordLabel"), u"Current Record: (New)");
  EXPECT_EQ(RecordsetNumber(), 31);
  EXPECT_EQ(form->Caption(u"StatusLabel"),
            u"Form View: ItemsForm | New record (use Add Record or click the (New) row to insert).");
  // The right button does nothing.
  Area().FormSurfaceMouseDown(2, 40, r.FirstRowTop + 1);
  EXPECT_EQ(RecordsetNumber(), 31);
}

TEST_F(FormViewTest, FormReferencesOfParametersReadTheShownForm) {
  OpenItems(3);
  Area().DoCmdOpenForm(u"ItemsForm", u"");
  Click(u"NavNextButton");
  struct Case {
    std::u16string reference, value;
    bool asked;  // the prompt answered instead
  };
  const Case cases[] = {
      {u"[Forms]![ItemsForm]![Name]", u"N2", false},
      {u"Forms!itemsform! qty ", u"2", false},
      {u"Forms!OtherForm!Name", u"answer", true},
      {u"Forms!ItemsForm!NoSuchControl", u"answer", true},
  };
  for (const Case& c : cases) {
    dialogs.inputCalls.clear();
    dialogs.inputAnswers = {std::u16string(u"answer")};
    bool cancelled = false;
    const rt::Variant v = form->ResolveQueryParameters(c.reference, 10, cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(rt::ToText(v), c.value) << Utf8(c.reference);
    EXPECT_EQ(dialogs.inputCalls.size(), c.asked ? 1u : 0u) << Utf8(c.reference);
  }
}

TEST_F(FormViewTest, ATypedComboTextIsSavedAsItsLookupKey) {
  MakeDatabase(Path("t.accdb"), {u"CREATE TABLE Orders (ID LONG, Tier TEXT(10))", u"CREATE TABLE Tiers (K TEXT(5), N TEXT(10))",
                                 u"INSERT INTO Orders VALUES (1, '1')", u"INSERT INTO Tiers VALUES ('1', 'Gold')",
                                 u"INSERT INTO Tiers VALUES ('2', 'Silver')"});
  dialogs.fileAnswers.push_back(Path("t.accdb"));
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  Db()->CreateQueryDef(rt::Variant(std::u16string(u"~sq_cOrders~sq_cTier")),
                       rt::Variant(std::u16string(u"SELECT K, N FROM Tiers")));
  forms::FormLayout f;
  forms::ResetFormLayout(f, u"OrdersForm");
  f.RecordSource = u"Orders";
  f.SectionPresent = {true, false, false, false, false};
  f.SectionHeightTw = {3000, 0, 0, 0, 0};
  f.FormWidthTw = 6000;
  forms::LayoutControl combo = forms::StandardLayoutControl();
  combo.CtlType = u"ComboBox";
  combo.CtlName = u"cboTier";
  combo.ControlSource = u"Tier";
  combo.LeftTw = 150;
  combo.TopTw = 150;
  combo.WidthTw = 2000;
  combo.HeightTw = 300;
  f.Controls = {combo};
  f.ControlCount = 1;
  std::u16string error;
  ASSERT_TRUE(forms::SaveCurrentFormAppObject(State().session, u"OrdersForm", f, error)) << Utf8(error);
  Area().DoCmdOpenForm(u"OrdersForm", u"");
  FormViewRenderer& r = Area().Renderer();
  ASSERT_EQ(r.PoolOwner[25], 0);
  QComboBox* box = r.GetPooledComboBox(1);

  // The typed text matches a lookup row's display text or its key, ignoring
  // case and blanks; any other text is saved as typed.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"  gold ", u"1"}, {u"2", u"2"}, {u"SILVER", u"2"}, {u"Bronze", u"Bronze"}};
  for (const auto& [typed, stored] : cases) {
    Area().RepaintFormView();
    box->setEditText(QString::fromStdU16String(typed));
    r.PoolEdited[25] = true;
    Area().SaveFormRecord();
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(Path("t.accdb"));
    auto rs = reports::OpenReportRows(*db, u"SELECT Tier FROM Orders WHERE ID = 1");
    EXPECT_EQ(rt::ToText(rs->GetFieldValue(0)), stored) << Utf8(typed);
    rs->Close();
    db->Close();
  }
}

TEST_F(FormViewTest, EachSubformSlotScrollsOnlyItsOwnRows) {
  // Order 1 has 8 lines and 6 notes; each subform shows 3 rows at a time.
  std::vector<std::u16string> sql = {u"CREATE TABLE Orders (Id LONG, Title TEXT(20))",
                                     u"CREATE TABLE Lines (LineId LONG, OrderId LONG)",
                                     u"CREATE TABLE Notes (NoteId LONG, OrderId LONG)",
                                     u"INSERT INTO Orders VALUES (1, 'first')", u"INSERT INTO Orders VALUES (2, 'second')"};
  for (int i = 1; i <= 8; ++i) sql.push_back(u"INSERT INTO Lines VALUES (" + rt::IntToText(i) + u", 1)");
  for (int i = 1; i <= 6; ++i) sql.push_back(u"INSERT INTO Notes VALUES (" + rt::IntToText(i) + u", 1)");
  MakeDatabase(Path("s.accdb"), sql);
  dialogs.fileAnswers.push_back(Path("s.accdb"));
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  forms::FormLayout f;
  forms::ResetFormLayout(f, u"OrderForm");
  f.RecordSource = u"Orders";
  f.SectionPresent = {true, false, false, false, false};
  f.SectionHeightTw = {4500, 0, 0, 0, 0};
  f.FormWidthTw = 9000;
  for (const auto& [name, source, top] : {std::tuple{u"LinesSub", u"Table.Lines", 150}, std::tuple{u"NotesSub", u"Table.Notes", 2400}}) {
    forms::LayoutControl sub = forms::StandardLayoutControl();
    sub.CtlType = u"Subform";
    sub.CtlName = name;
    sub.SourceObject = source;
    sub.LinkChild = u"OrderId";
    sub.LinkMaster = u"Id";
    sub.LeftTw = 150;
    sub.TopTw = top;
    sub.WidthTw = 4500;
    sub.HeightTw = 1500;
    f.Controls.push_back(sub);
  }
  f.ControlCount = 2;
  std::u16string error;
  ASSERT_TRUE(forms::SaveCurrentFormAppObject(State().session, u"OrderForm", f, error)) << Utf8(error);
  Area().DoCmdOpenForm(u"OrderForm", u"");
  ASSERT_EQ(form->ViewMode, 10);

  FormViewRenderer& r = Area().Renderer();
  FormViewWidgets& w = Area().Widgets();
  QScrollBar* bars[2] = {w.subformScrollBars[0], w.subformScrollBars[1]};
  const int32_t rows[2] = {8, 6};
  for (int slot = 0; slot < 2; ++slot) {
    ASSERT_TRUE(r.Subforms[size_t(slot)].active) << slot;
    ASSERT_EQ(r.Subforms[size_t(slot)].rowCount, rows[slot]) << slot;
    ASSERT_FALSE(bars[slot]->isHidden()) << slot;
    ASSERT_GT(bars[slot]->maximum(), 0) << slot;
    // Three rows fit: the bar's range ends where the last row (or the new row) shows.
    const int32_t newRow = r.Subforms[size_t(slot)].layout.AllowAdditions ? 1 : 0;
    EXPECT_EQ(bars[slot]->maximum(), rows[slot] + newRow - 3) << slot;
  }
  auto image = [&](int slot) { return w.subformSurfaces[size_t(slot)]->image().copy(); };
  const QImage first[2] = {image(0), image(1)};

  // Each bar moves its own slot's rows and repaints only that slot; the
  // value is held within the bar's range at both ends.
  struct Step {
    int slot, value;
    int32_t top0, top1;  // -1: the bar's maximum
  };
  const Step steps[] = {{0, 2, 2, 0}, {1, 1000, 2, -1}, {0, 1000, -1, -1}, {0, -5, 0, -1}, {1, -5, 0, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "slot " << s.slot + 1 << " to " << s.value);
    const QImage before[2] = {image(0), image(1)};
    const int32_t old[2] = {r.Subforms[0].topRow, r.Subforms[1].topRow};
    bars[s.slot]->setValue(s.value);
    const int32_t want[2] = {s.top0 < 0 ? bars[0]->maximum() : s.top0, s.top1 < 0 ? bars[1]->maximum() : s.top1};
    for (int slot = 0; slot < 2; ++slot) {
      EXPECT_EQ(r.Subforms[size_t(slot)].topRow, want[slot]) << slot;
      EXPECT_EQ(bars[slot]->value(), want[slot]) << slot;
      // A slot whose top row changed was drawn again; the other was not.
      EXPECT_EQ(image(slot) != before[slot], want[slot] != old[slot]) << slot;
      // Back at the top a slot shows what it showed at first.
      if (want[slot] == 0) {
        EXPECT_EQ(image(slot), first[slot]) << slot;
      }
    }
  }

  // Outside Form View the bars move nothing.
  form->LayoutWorkspace(6);
  bars[0]->setValue(1);
  EXPECT_EQ(r.Subforms[0].topRow, 0);
}

TEST(FieldTypeTable, DecimalIsNumericAndExtendedDateIsADate) {
  struct Case {
    int32_t type;
    bool numeric, date;
  };
  const Case cases[] = {{2, true, false},  {3, true, false},  {4, true, false},  {5, true, false},
                        {6, true, false},  {7, true, false},  {16, true, false}, {8, false, true},
                        {20, false, true}, {10, false, false}, {12, false, false}, {1, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsNumericFieldType(c.type), c.numeric) << c.type;
    EXPECT_EQ(IsDateFieldType(c.type), c.date) << c.type;
  }
}

TEST(FormOpeningText, ButtonItemsFilteredSqlAndFormReferences) {
  const std::pair<std::u16string, std::u16string> buttons[] = {
      {u"AutoFormLayout|Items|Button= Go ", u"Go"},
      {u"NativeDesignForm|Orders|Button:cmdGo|Caption:Go!", u"cmdGo"},
      {u"AutoFormLayout|Items", u""},
      {u"", u""},
  };
  for (const auto& [definition, caption] : buttons) EXPECT_EQ(ParseButtonItem(definition), caption);

  const std::pair<std::u16string, std::u16string> filtered[] = {
      {u"Items", u"SELECT * FROM [Items] WHERE (A = 1);"},
      {u"Odd]Name", u"SELECT * FROM [Odd]]Name] WHERE (A = 1);"},
      {u"SELECT * FROM T; ", u"SELECT * FROM T WHERE (A = 1);"},
      {u"SELECT * FROM T WHERE B = 2 OR C = 3 ORDER BY B",
       u"SELECT * FROM T WHERE (B = 2 OR C = 3) AND (A = 1) ORDER BY B;"},
      // Keywords inside literals, brackets and sub-expressions are no clauses.
      {u"SELECT [x where] FROM T WHERE N = ' ORDER BY ' AND (M IN (SELECT M FROM U WHERE K = 1))",
       u"SELECT [x where] FROM T WHERE (N = ' ORDER BY ' AND (M IN (SELECT M FROM U WHERE K = 1))) AND (A = 1);"},
  };
  for (const auto& [source, sql] : filtered) EXPECT_EQ(FilteredSourceSql(source, u"A = 1"), sql);

  struct Ref {
    std::u16string text, kind, form, control, subform;
  };
  const Ref refs[] = {
      {u"Forms!Orders!Total", u"FORM", u"Orders", u"Total", u""},
      {u"[Forms]![Orders]![Total]", u"FORM", u"Orders", u"Total", u""},
      {u"Forms(\"Orders\").Controls(\"Total\")", u"FORM", u"Orders", u"Total", u""},
      {u"Forms.Orders.Total", u"FORM", u"Orders", u"Total", u""},
      {u"Forms!Orders!Sub1!Qty", u"FORM", u"Orders", u"Qty", u"Sub1"},
      {u"TempVars!UserID", u"TEMPVAR", u"", u"UserID", u""},
      {u"Forms!Orders", u"PROMPT", u"", u"Forms!Orders", u""},
      {u"Enter Start Date", u"PROMPT", u"", u"Enter Start Date", u""},
  };
  for (const Ref& r : refs) {
    FormReference out;
    EXPECT_TRUE(ParseFormReference(r.text, out));
    EXPECT_EQ(out.kind, r.kind) << Utf8(r.text);
    EXPECT_EQ(out.formName, r.form) << Utf8(r.text);
    EXPECT_EQ(out.controlName, r.control) << Utf8(r.text);
    EXPECT_EQ(out.subformName, r.subform) << Utf8(r.text);
  }
  FormReference out;
  EXPECT_FALSE(ParseFormReference(u"  ", out));
}

}  // namespace
}  // namespace classic::testing
