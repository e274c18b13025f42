// The query designer and the relationships window bound into the real
// window: the pane layout read from widget geometry, Design View of saved
// queries (the refusal box and its SQL View choice, Save back into the
// opened query), relationships made and removed through the window's
// operations, the listing and text diagram, and the diagram's boxes and
// join lines compared by structure (rectangles and probe colours).
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "classic/querydesign/design_painting.h"
#include "classic/querydesign/designer_schema.h"
#include "classic/querydesign/query_designer.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/shell_test_support.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic::testing {
namespace {

const std::vector<std::u16string> kShop = {
    u"CREATE TABLE Customers (ID COUNTER PRIMARY KEY, Name TEXT(40), City TEXT(40))",
    u"CREATE TABLE Orders (OrderID COUNTER PRIMARY KEY, CustomerID LONG, Total DOUBLE)",
    u"INSERT INTO Customers (Name, City) VALUES ('Ada', 'Leeds')",
    u"INSERT INTO Orders (CustomerID, Total) VALUES (1, 12.5)"};

class QueryDesignTest : public ShellTest {
 protected:
  void Open(const std::vector<std::u16string>& statements = kShop) {
    binding = std::make_unique<QueryDesignBinding>(*form);
    MakeDatabase(Path("shop.accdb"), statements);
    dialogs.fileAnswers.push_back(Path("shop.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  QueryDesigner& Designer() { return binding->Designer(); }
  QImage Canvas() { return form->Canvas(u"DiagramCanvas")->Backing(); }
  std::unique_ptr<QueryDesignBinding> binding;
};

TEST_F(QueryDesignTest, PanesFollowTheClientSizeWithAMinimumLayout) {
  struct Case {
    int width, height, mode;
    std::vector<std::pair<std::u16string, QRect>> rects;
  };
  const std::vector<Case> cases = {
      {1220, 730, 8,
       {{u"StatusLabel", {12, 702, 1196, 22}},
        {u"SqlBarAuxButton", {1091, 666, 117, 28}},
        {u"RunSqlButton", {950, 666, 135, 28}},
        {u"SqlCommandBox", {96, 666, 848, 28}},
        {u"ObjectList", {12, 158, 216, 470}},
        {u"DiagramCanvas", {238, 104, 774, 281}},
        {u"SidePaneList", {1016, 126, 192, 259}},
        {u"WorkspaceList", {238, 413, 970, 213}}}},
      {1220, 730, 12, {{u"DiagramCanvas", {238, 104, 774, 250}}, {u"QueryGridCanvas", {238, 360, 970, 266}}}},
      {1400, 900, 0, {{u"DatasheetCanvas", {238, 104, 1134, 692}}, {u"StatusLabel", {12, 872, 1376, 22}}}},
      // Below 780 x 480 the layout of 780 x 480 stands.
      {640, 400, 13, {{u"StatusLabel", {12, 452, 756, 22}}, {u"SqlCommandBox", {96, 416, 408, 28}},
                       {u"SqlViewTextBox", {238, 104, 530, 272}}}},
  };
  for (const Case& c : cases) {
    form->showNormal();
    form->resize(c.width, c.height);
    form->LayoutWorkspace(c.mode);
    ASSERT_EQ(form->contentsRect().size(), QSize(c.width, c.height));
    for (const auto& [name, rect] : c.rects) EXPECT_EQ(Rect(name), rect) << c.width << " " << Utf8(name);
    EXPECT_EQ(form->Control(u"NavFirstButton")->y(), std::max(c.height, 480) - 98);
  }
  // A nested call returns at once.
  form->ArrangingPanes = true;
  form->resize(1220, 730);
  EXPECT_EQ(Rect(u"StatusLabel").top(), 452);
  form->ArrangingPanes = false;
}

TEST_F(QueryDesignTest, DesignViewOpensQueriesAndRefusesOnesItCannotShow) {
  Open();
  Db()->CreateQueryDef(rt::Variant(u"Both"), rt::Variant(u"SELECT Name FROM Customers UNION SELECT City FROM Customers"));
  Db()->CreateQueryDef(rt::Variant(u"Big"), rt::Variant(u"SELECT Name, Total FROM Customers INNER JOIN Orders ON "
                                                        u"Customers.ID = Orders.CustomerID"));
  // A UNION is refused with its reason; Yes opens SQL View, No keeps the empty design.
  struct Case {
    int32_t answer, mode;
  };
  for (const Case& c : {Case{ui::answer::kYes, 13}, Case{ui::answer::kNo, 12}}) {
    dialogs.messageCalls.clear();
    dialogs.messageAnswers.push_back(c.answer);
    Designer().ShowQueryDesignView(u"Both");
    EXPECT_TRUE(Designer().WasDesignRefused());
    ASSERT_EQ(dialogs.messageCalls.size(), 1u);
    EXPECT_EQ(dialogs.messageCalls[0].title, u"Dedudedid Ozuvur");
    EXPECT_EQ(dialogs.messageCalls[0].style, 4 | 0x40);
    const std::u16string& prompt = dialogs.messageCalls[0].prompt;
    EXPECT_EQ(prompt.substr(0, 46), u"This query cannot be shown in Design View.\r\n\r\n");
    EXPECT_NE(prompt.find(u"\r\n\r\nOpen [Both] in SQL View?"), std::u16string::npos);
    EXPECT_EQ(form->ViewMode, c.mode);
    EXPECT_TRUE(Designer().Model.QueryDesignTables.empty());
  }
  EXPECT_NE(Us(static_cast<QPlainTextEdit*>(form->Control(u"SqlViewTextBox"))->toPlainText()).find(u"UNION"),
            std::u16string::npos);
  // The same refusal comes through the database window's Design View entry.
  dialogs.messageAnswers.push_back(ui::answer::kNo);
  form->Services().areas.showQueryDesigner(u"Both");
  EXPECT_TRUE(Designer().WasDesignRefused());
  EXPECT_TRUE(Designer().OpenedQueryName.empty());

  // A join query loads; unqualified shown columns take their source tables.
  Designer().ShowQueryDesignView(u"Big");
  EXPECT_FALSE(Designer().WasDesignRefused());
  ASSERT_EQ(Designer().Model.QueryDesignColumns.size(), 2u);
  EXPECT_EQ(Designer().Model.QueryDesignColumns[0].Table, u"Customers");
  EXPECT_EQ(Designer().Model.QueryDesignColumns[1].Table, u"Orders");
  EXPECT_EQ(form->Caption(u"StatusLabel"),
            u"Query Tools: [Big] | Design View | 2 table(s), 1 join(s), 2 column(s)");
  // Neither query nor table: told on the status line, no box.
  dialogs.messageCalls.clear();
  Designer().ShowQueryDesignView(u"Nothing");
  EXPECT_TRUE(dialogs.messageCalls.empty());
  EXPECT_EQ(form->Caption(u"StatusLabel"),
            u"Query Tools: [Nothing] | Design View | Query or table not found: Nothing");
}

TEST_F(QueryDesignTest, SaveUpdatesTheOpenedQueryAndNamesOnlyNewOnes) {
  Open(std::vector<std::u16string>(kShop.begin(), kShop.end()));
  Execute(*Db(), u"CREATE TABLE Query1 (A LONG)");
  Db()->CreateQueryDef(rt::Variant(u"Names"), rt::Variant(u"SELECT Name FROM Customers"));
  const int32_t queries = Db()->GetQueryDefs()->Count();
  form->Services().areas.showQueryDesigner(u"Names");
  ASSERT_EQ(Designer().OpenedQueryName, u"Names");
  Designer().Model.QueryDesignColumns[0].Criteria = u"'Ada'";
  dialogs.inputCalls.clear();
  form->SaveActiveObject();
  EXPECT_TRUE(dialogs.inputCalls.empty());  // no name asked
  EXPECT_EQ(Db()->GetQueryDefs()->Count(), queries);
  const std::u16string saved = Db()->GetQueryDefs()->Item(rt::Variant(u"Names"))->SQL;
  EXPECT_NE(saved.find(u"'Ada'"), std::u16string::npos) << Utf8(saved);
  EXPECT_EQ(saved.find(u"'''Ada'''"), std::u16string::npos) << Utf8(saved);

  // A new design over a table proposes the first free name (a table named
  // Query1 counts) and creates a query.
  form->Services().areas.showQueryDesigner(u"Orders");
  EXPECT_TRUE(Designer().OpenedQueryName.empty());
  EXPECT_EQ(Designer().QueryDesignName, u"Query2");
  EXPECT_EQ(Designer().NextFreeQueryName(), u"Query2");
  dialogs.inputAnswers.push_back(u"Query2");
  form->SaveActiveObject();
  ASSERT_EQ(Db()->GetQueryDefs()->Count(), queries + 1);
  EXPECT_NE(Db()->GetQueryDefs()->Item(rt::Variant(u"Query2"))->SQL.find(u"[Orders]"), std::u16string::npos);
  std::u16string errorText;
  EXPECT_FALSE(Designer().SaveQueryDef(u"Customers", u"SELECT 1", errorText));
  EXPECT_FALSE(errorText.empty());
}

TEST_F(QueryDesignTest, RelationshipsAreReplacedSafelyListedAndDeleted) {
  Open();
  std::u16string errorText;
  RelationshipRequest r{u"CustOrders", u"Customers", u"Orders", u"ID", u"CustomerID", false, true, true};
  ASSERT_TRUE(CreateRelationship(State(), r, errorText)) << Utf8(errorText);
  auto rel = Db()->GetRelations()->Item(rt::Variant(u"CustOrders"));
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->Attributes, 4354);
  // A replacement the file refuses (read-only here) keeps the relationship that stood.
  RelationshipRequest other{u"CustOrders", u"Orders", u"Customers", u"CustomerID", u"ID"};
  Db()->ReadOnly = true;
  EXPECT_FALSE(CreateRelationship(State(), other, errorText));
  Db()->ReadOnly = false;
  EXPECT_EQ(errorText.substr(0, 31), u"Failed to append relationship: ") << Utf8(errorText);
  rel = Db()->GetRelations()->Item(rt::Variant(u"CustOrders"));
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->Table, u"Customers");
  EXPECT_EQ(rel->Attributes, 4354);
  // Under the same name a new one replaces the old.
  ASSERT_TRUE(CreateRelationship(State(), other, errorText)) << Utf8(errorText);
  EXPECT_EQ(Db()->GetRelations()->Item(rt::Variant(u"CustOrders"))->Table, u"Orders");
  EXPECT_EQ(Db()->GetRelations()->Count(), 1);
  ASSERT_TRUE(CreateRelationship(State(), r, errorText)) << Utf8(errorText);

  std::u16string notice;
  EXPECT_EQ(RelationshipsReportText(Db(), notice),
            (std::vector<std::u16string>{
                u"[ Relationship Name | Primary Table(Field) -> Foreign Table(Field) | Referential Integrity | "
                u"Cascades ]",
                std::u16string(90, u'-'),
                u"CustOrders | Customers(ID) -> Orders(CustomerID) | Enforced: No | Update & Delete"}));
  const std::vector<std::u16string> erd = TextErdDiagram(Db(), notice);
  ASSERT_EQ(erd.size(), 19u);
  EXPECT_EQ(erd[4], u"  RELATIONSHIP #1: [CustOrders]");
  EXPECT_EQ(erd[8], u"  | TABLE: Customers            |              | TABLE: Orders               |");
  EXPECT_EQ(erd[10], u"  | [PK] ID              [1]==============[oo]=>| [FK] CustomerID         |");
  EXPECT_EQ(erd[11], u"  |                             |              |        OrderID              |");
  EXPECT_EQ(erd[12], u"  |        Name                 |              |                             |");
  EXPECT_EQ(erd[16], u"  INTEGRITY: Enforced: No  |  CASCADES: Cascade Update & Delete");
  for (size_t i : {7u, 9u, 15u}) EXPECT_EQ(erd[i].size(), 78u) << i;

  // The relationships window draws the pair with one line; the list reads the listing.
  Click(u"RelationsButton");
  EXPECT_EQ(form->ViewMode, 8);
  ASSERT_EQ(Designer().Model.QueryDesignJoins.size(), 1u);
  EXPECT_EQ(Designer().Model.QueryDesignJoins[0],
            (DesignJoin{u"Customers", u"ID", u"Orders", u"CustomerID", u"ONE_TO_MANY"}));
  EXPECT_EQ(ListItems(u"WorkspaceList").back(),
            u"CustOrders | Customers(ID) -> Orders(CustomerID) | Enforced: No | Update & Delete");

  ASSERT_TRUE(DeleteRelationship(State(), u"CustOrders", errorText)) << Utf8(errorText);
  EXPECT_FALSE(Db()->GetRelations()->Item(rt::Variant(u"CustOrders")));
  EXPECT_EQ(RelationshipsReportText(Db(), notice).back(), u"(No user table relationships found in this database.)");
}

TEST_F(QueryDesignTest, DesignLockRefusesRelationshipChanges) {
  Open({u"CREATE TABLE MSysAppInfo (PropName TEXT(50), PropVal TEXT(50))",
        u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', 'True')",
        u"CREATE TABLE A (ID LONG)", u"CREATE TABLE B (AID LONG)"});
  ASSERT_TRUE(IsDesignLocked(State()));
  const std::u16string locked =
      u"Design access denied: Schema relationships cannot be altered in compiled applications.";
  std::u16string errorText;
  EXPECT_FALSE(CreateRelationship(State(), {u"AB", u"A", u"B", u"ID", u"AID"}, errorText));
  EXPECT_EQ(errorText, locked);
  EXPECT_FALSE(DeleteRelationship(State(), u"AB", errorText));
  EXPECT_EQ(errorText, locked);
  QueryDesignModel model;
  EXPECT_FALSE(Designer().OpenQueryInDesignView(u"A", model, errorText));
  EXPECT_EQ(errorText, u"Design access denied: Query design view is disabled in compiled applications.");
}

TEST_F(QueryDesignTest, KeyFieldsFollowNamesRelationsAndIndexes) {
  Open({u"CREATE TABLE Categories (Code TEXT(5), CategoryID LONG)", u"CREATE TABLE Items (ItemID LONG, Name TEXT(9))",
        u"CREATE TABLE Tags (Label TEXT(9) CONSTRAINT pk PRIMARY KEY, TagCode LONG)",
        u"CREATE TABLE Notes (Code TEXT(5), Body TEXT(50))"});
  struct Case {
    std::u16string table, field;
    bool key;
  };
  for (const Case& c : std::vector<Case>{{u"Any", u"id", true},
                                         {u"Any", u"PK", true},
                                         {u"Categories", u"CategoryID", true},
                                         {u"Categories", u"CategorieID", false},
                                         {u"Customers", u"Customer_ID", true},
                                         {u"Items", u"ItemID", true},   // first field ending in ID
                                         {u"Notes", u"Code", false},    // first field, no ID ending
                                         {u"Tags", u"Label", true},     // primary key index
                                         {u"Tags", u"TagCode", false},
                                         {u"[Items]", u"Name", false}})
    EXPECT_EQ(IsKeyField(Db(), c.table, c.field), c.key) << Utf8(c.table) << "." << Utf8(c.field);
}

TEST_F(QueryDesignTest, DiagramDrawsBoxesJoinLinesAndEndMarks) {
  Open();
  struct Case {
    std::u16string kind;
    bool relationships;
    bool leftMarkIsOne, rightMarkIsOne;
    int arrow;  // +1 into the right box, -1 into the left box, 0 none
  };
  const std::vector<Case> cases = {
      {u"INNER", false, true, false, 0},  // ID is the key side
      {u"LEFT", false, true, false, +1},
      {u"RIGHT", false, true, false, -1},
      {u"ONE_TO_ONE", true, true, true, 0},
      {u"ONE_TO_MANY", true, true, false, 0},
  };
  ui::DrawingSurface* canvas = form->Canvas(u"DiagramCanvas");
  canvas->resize(774, 250);
  canvas->Clear();
  for (const Case& c : cases) {
    QueryDesignModel model;
    model.QueryDesignTables = {{u"Customers", {}}, {u"Orders", {}}};
    model.QueryDesignJoins = {{u"Customers", u"ID", u"Orders", u"CustomerID", c.kind}};
    DiagramPositions at;
    PaintRelationshipDiagram(canvas, model, DiagramView{c.relationships, -1, &at, Db()});
    const QImage img = Canvas();
    // Boxes 0 and 1 stand in the grid: (20, 44) and (206, 44), 150 wide.
    EXPECT_EQ(img.pixelColor(20, 44), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(25, 50), QColor(198, 217, 240));
    // The one close-box square, corners inside and one pixel beyond outside.
    EXPECT_EQ(img.pixelColor(20 + 133, 44 + 4), QColor(192, 32, 32));
    EXPECT_NE(img.pixelColor(20 + 147, 44 + 4), QColor(192, 32, 32));
    EXPECT_TRUE(InCloseBox(20, 44, 20 + 132, 44 + 3));
    EXPECT_TRUE(InCloseBox(20, 44, 20 + 145, 44 + 16));
    EXPECT_FALSE(InCloseBox(20, 44, 20 + 146, 44 + 16));
    EXPECT_FALSE(InCloseBox(20, 44, 20 + 145, 44 + 17));
    // The line runs from x 170 (row 1 of Customers: ID) to 205 (row 2 of
    // Orders: CustomerID): y 44 + 22 + 16 + 8 = 90 and 106.
    EXPECT_EQ(img.pixelColor(171, 90), QColor(Qt::black)) << Utf8(c.kind);
    EXPECT_EQ(img.pixelColor(204, 106), QColor(Qt::black)) << Utf8(c.kind);
    // End marks: the width of the mark colour's run tells "1" from "oo".
    auto markWidth = [&](int x0, int y0) {
      int lo = 1000, hi = -1;
      for (int x = x0; x < x0 + 18; ++x)
        for (int y = y0; y < y0 + 14; ++y)
          if (img.pixelColor(x, y) == QColor(160, 0, 0)) lo = std::min(lo, x), hi = std::max(hi, x);
      return hi < 0 ? 0 : hi - lo + 1;
    };
    const int left = markWidth(170 + 4, 90 - 14), right = markWidth(205 - 20, 106 - 14);
    ASSERT_GT(left, 0) << Utf8(c.kind);
    ASSERT_GT(right, 0) << Utf8(c.kind);
    EXPECT_EQ(left < 7, c.leftMarkIsOne) << Utf8(c.kind) << " " << left;
    EXPECT_EQ(right < 7, c.rightMarkIsOne) << Utf8(c.kind) << " " << right;
    // Arrowheads: the base 7 pixels behind the tip, 4 above it.
    EXPECT_EQ(img.pixelColor(205 - 7, 106 - 4) == QColor(Qt::black), c.arrow == +1) << Utf8(c.kind);
    EXPECT_EQ(img.pixelColor(170 + 7, 90 - 4) == QColor(Qt::black), c.arrow == -1) << Utf8(c.kind);
  }
}

TEST_F(QueryDesignTest, QueryRibbonCommandsReachTheDesignerAndTheViews) {
  Open();
  Db()->CreateQueryDef(rt::Variant(u"Names"), rt::Variant(u"SELECT Name FROM Customers"));
  form->UpdateRibbon(u"QUERY");
  Click(u"QbeDesignButton");
  EXPECT_EQ(form->ViewMode, 12);
  EXPECT_EQ(form->Caption(u"SqlCommandBox"), u"SELECT *;");
  EXPECT_EQ(Designer().QueryDesignName, u"Query1");
  // With no design tables Design View opens the target query.
  form->CurrentQueryName = u"Names";
  Click(u"QueryDesignViewButton");
  EXPECT_EQ(Designer().OpenedQueryName, u"Names");
  EXPECT_EQ(Designer().Model.QueryDesignColumns.size(), 1u);
  Click(u"SqlViewButton");
  EXPECT_EQ(form->ViewMode, 13);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Query Tools: [Names] | SQL View");
  // Typing in the SQL view shows the text as one line in the command bar,
  // a line comment made a block comment; outside the SQL view nothing follows.
  auto* view = static_cast<QPlainTextEdit*>(form->Control(u"SqlViewTextBox"));
  view->setPlainText(QStringLiteral("SELECT City -- where\r\nFROM Customers"));
  EXPECT_EQ(form->Caption(u"SqlCommandBox"), u"SELECT City /* where */ FROM Customers");
  form->LayoutWorkspace(0);
  view->setPlainText(QStringLiteral("SELECT 1"));
  EXPECT_EQ(form->Caption(u"SqlCommandBox"), u"SELECT City /* where */ FROM Customers");
  form->CurrentQueryName = u"Names";
  Click(u"RunQueryButton");
  EXPECT_EQ(form->ViewMode, 11);
}

TEST_F(QueryDesignTest, CanvasAddsTablesWithJoinsAndEditsBoxesLinesAndFields) {
  Open();
  std::u16string errorText;
  ASSERT_TRUE(CreateRelationship(State(), {u"CO", u"Customers", u"Orders", u"ID", u"CustomerID"}, errorText));
  form->Canvas(u"DiagramCanvas")->resize(774, 250);
  Designer().ShowVisualQueryDesigner();
  QueryDesigner& d = Designer();
  d.AddTableToDesignCanvas(u"[Table] Customers");
  EXPECT_EQ(d.Model.QueryDesignColumns.size(), 3u);  // the first table seeds the grid
  d.AddTableToDesignCanvas(u"[Table] Orders");
  d.AddTableToDesignCanvas(u"[table] [Orders]");
  EXPECT_EQ(d.Model.QueryDesignTables,
            (std::vector<DesignTable>{{u"Customers", {}}, {u"Orders", {}}, {u"Orders_1", u"Orders"}}));
  EXPECT_EQ(d.Model.QueryDesignJoins,
            (std::vector<DesignJoin>{{u"Customers", u"ID", u"Orders", u"CustomerID", u"INNER"},
                                     {u"Customers", u"ID", u"Orders_1", u"CustomerID", u"INNER"}}));
  EXPECT_EQ(d.Model.QueryDesignColumns.size(), 3u);  // later tables leave the grid alone

  // Boxes stand at (20, 44), (206, 44), (392, 44); the first line runs from
  // (170, 82 + 8) to (205, 82 + 16 + 8).
  d.DesignCanvasMouseDown(1, 0, 180, 92);
  EXPECT_EQ(d.SelectedJoinIndex, 0);
  d.DesignCanvasMouseDown(2, 0, 180, 92);  // a right click removes it
  ASSERT_EQ(d.Model.QueryDesignJoins.size(), 1u);
  EXPECT_EQ(d.Model.QueryDesignJoins[0].RightTable, u"Orders_1");

  // Delete removes the selected line, not while a grid editor is open.
  d.DesignCanvasMouseDown(1, 0, 180, 92);
  ASSERT_EQ(d.SelectedJoinIndex, 0);
  int16_t key = ui::key::kDelete;
  form->Control(u"CellEditorBox")->show();
  form->HandleDesignerKeyDown(key, 0);
  EXPECT_EQ(key, ui::key::kDelete);
  EXPECT_EQ(d.Model.QueryDesignJoins.size(), 1u);
  form->Control(u"CellEditorBox")->hide();
  form->HandleDesignerKeyDown(key, 0);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(d.Model.QueryDesignJoins.empty());
  key = ui::key::kDelete;
  form->HandleDesignerKeyDown(key, 0);  // nothing selected any more
  EXPECT_EQ(key, ui::key::kDelete);
  d.Model.QueryDesignJoins = {{u"Customers", u"ID", u"Orders_1", u"CustomerID", u"INNER"}};

  // A title bar drag moves the box, kept at 6 from the edges.
  struct Move {
    float x, y;
    int left, top;
  };
  for (const Move& m : {Move{300, 150, 290, 145}, Move{-40, -40, 6, 6}, Move{2000, 2000, 774 - 156, 250 - 36}}) {
    d.DesignCanvasMouseDown(1, 0, 30, 49);
    d.DesignCanvasMouseMove(1, 0, m.x, m.y);
    d.DesignCanvasMouseUp(1, 0, m.x, m.y);
    EXPECT_EQ(d.Positions.SavedBoxLeft[0], m.left) << m.x;
    EXPECT_EQ(d.Positions.SavedBoxTop[0], m.top) << m.x;
    d.Positions.SavedBoxLeft[0] = d.Positions.SavedBoxTop[0] = 0;
  }

  // A field dragged from Customers (row 2: Name) onto the title bar of
  // Orders joins it to Orders' field of that name, else its first field;
  // the click also adds the field to the grid.
  d.DesignCanvasMouseDown(1, 0, 40, 44 + 22 + 32 + 4);
  EXPECT_TRUE(d.FieldDragActive);
  EXPECT_EQ(d.Model.QueryDesignColumns.back().Field, u"Name");
  d.DesignCanvasMouseUp(1, 0, 230, 50);
  EXPECT_EQ(d.Model.QueryDesignJoins.back(), (DesignJoin{u"Customers", u"Name", u"Orders", u"OrderID", u"INNER"}));

  // The close box removes Orders with its lines and columns; Orders_1 stays.
  d.AddFieldToQueryGrid(u"Total", u"Orders");
  d.DesignCanvasMouseDown(1, 0, 206 + 138, 44 + 10);
  EXPECT_EQ(d.Model.QueryDesignTables, (std::vector<DesignTable>{{u"Customers", {}}, {u"Orders_1", u"Orders"}}));
  for (const DesignJoin& j : d.Model.QueryDesignJoins) EXPECT_NE(j.RightTable, u"Orders");
  for (const DesignColumn& c : d.Model.QueryDesignColumns) EXPECT_NE(c.Table, u"Orders");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Removed table [Orders] from query.");

  // In the relationships window a table is shown once.
  form->Services().areas.showRelationshipsWindow();
  Designer().AddTableToDesignCanvas(u"[Table] Orders");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Table [Orders] is already shown on the Relationships canvas.");
}

TEST_F(QueryDesignTest, GridClicksEditCellsThroughTheInPlaceEditors) {
  Open();
  form->UpdateRibbon(u"QUERY");
  form->Services().areas.showQueryDesigner(u"Customers");  // a new design over the table
  QueryDesigner& d = Designer();
  ASSERT_EQ(d.Model.QueryDesignColumns.size(), 3u);
  auto* combo = static_cast<QComboBox*>(form->Control(u"LookupPickerCombo"));
  auto* text = static_cast<QLineEdit*>(form->Control(u"CellEditorBox"));
  const QPoint grid = form->Control(u"QueryGridCanvas")->geometry().topLeft();
  // Field row of column 1: the choice box lists every table's fields, over the cell.
  d.QueryGridMouseDown(1, 0, 200, 12);
  ASSERT_FALSE(combo->isHidden());
  EXPECT_EQ(combo->geometry(), QRect(grid + QPoint(200, 10), QSize(120, 26)));
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Customers.*"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Customers.Name"));
  combo->setEditText(QStringLiteral("Customers.City"));
  form->Services().areas.fillQueryGridLists();
  EXPECT_TRUE(combo->isHidden());
  EXPECT_EQ(d.Model.QueryDesignColumns[1].Field, u"City");
  // Sort: "(not sorted)" is stored empty.
  struct Case {
    std::u16string typed, stored;
  };
  for (const Case& c : {Case{u"Descending", u"Descending"}, Case{u"(not sorted)", u""}}) {
    d.QueryGridMouseDown(1, 0, 90, 10 + 44 + 3);
    combo->setEditText(Qs(c.typed));
    form->Services().areas.fillQueryGridLists();
    EXPECT_EQ(d.Model.QueryDesignColumns[0].Sort, c.stored);
  }
  // Show toggles without an editor; Criteria goes through the text box, emptied too.
  d.QueryGridMouseDown(1, 0, 90, 10 + 66 + 3);
  EXPECT_EQ(d.Model.QueryDesignColumns[0].Show, u"0");
  for (const std::u16string& typed : {std::u16string(u"'Ada'"), std::u16string()}) {
    d.QueryGridMouseDown(1, 0, 90, 10 + 88 + 3);
    ASSERT_FALSE(text->isHidden());
    text->setText(Qs(typed));
    form->Services().areas.fillQueryGridLists();
    EXPECT_EQ(d.Model.QueryDesignColumns[0].Criteria, typed);
  }
  // The Field row of the first free column adds a column; the header strip removes one.
  d.QueryGridMouseDown(1, 0, 80 + 3 * 120 + 5, 12);
  EXPECT_EQ(d.Model.QueryDesignColumns.size(), 4u);
  d.QueryGridMouseDown(1, 0, 80 + 3 * 120 + 5, 5);
  EXPECT_EQ(d.Model.QueryDesignColumns.size(), 3u);
  d.QueryGridMouseDown(1, 0, 79.4f, 12);  // the row labels
  EXPECT_EQ(d.QueryGridEditColumn, -1);
}

TEST_F(QueryDesignTest, ParameterPromptsTellCancelFromAnEmptyAnswer) {
  Open();
  Db()->CreateQueryDef(rt::Variant(u"ByNumber"),
                       rt::Variant(u"PARAMETERS [Which order] Long; SELECT * FROM Orders WHERE OrderID = [Which order]"));
  Db()->CreateQueryDef(rt::Variant(u"ByCity"),
                       rt::Variant(u"PARAMETERS [City?] Text(40); SELECT * FROM Customers WHERE City = [City?]"));
  struct Case {
    std::u16string query;
    std::optional<std::u16string> answer;
    bool opened;
    int32_t rows;
  };
  const std::vector<Case> cases = {
      {u"ByNumber", u"1", true, 1},
      {u"ByNumber", u"abc", true, 0},   // kept as text, matching nothing
      {u"ByNumber", u"", false, 0},     // an empty number abandons the open
      {u"ByNumber", std::nullopt, false, 0},
      {u"ByCity", u"", true, 0},        // an empty text is a value
      {u"ByCity", u"Leeds", true, 1},
      {u"ByCity", std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    dialogs.inputCalls.clear();
    dialogs.inputAnswers.push_back(c.answer);
    std::u16string errorText;
    const bool ok = form->OpenDatasheet(c.query, errorText);
    ASSERT_EQ(dialogs.inputCalls.size(), 1u) << Utf8(c.query);
    EXPECT_EQ(dialogs.inputCalls[0].title, u"Enter Parameter Value");
    EXPECT_EQ(dialogs.inputCalls[0].prompt, c.query == u"ByNumber" ? u"Which order" : u"City?");
    EXPECT_EQ(ok, c.opened) << Utf8(c.query) << " " << Utf8(c.answer.value_or(u"<cancel>"));
    if (ok) {
      EXPECT_EQ(State().recordCount, c.rows);
    } else {
      EXPECT_EQ(errorText, u"");  // Cancel and an abandoned empty answer are no error
    }
  }
}

}  // namespace
}  // namespace classic::testing
