// The join / relationship panel in the real window: Join Properties change
// the saved query's join (read back from the file and run), Edit
// Relationships preselects from partial information and stores the flags
// in the file, a refused save keeps the relationships that stood, and the
// panel's placement follows the window.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <optional>

#include "classic/querydesign/designer_schema.h"
#include "classic/querydesign/join_panel.h"
#include "classic/querydesign/query_designer.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/shell_test_support.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/sql/sql_layer.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic::testing {
namespace {

const std::vector<std::u16string> kShop = {
    u"CREATE TABLE Customers (ID COUNTER PRIMARY KEY, Name TEXT(40))",
    u"CREATE TABLE Orders (OrderID COUNTER PRIMARY KEY, Customer_ID LONG, Total DOUBLE)",
    u"CREATE TABLE Categories (CategoryID COUNTER PRIMARY KEY, Title TEXT(40))",
    u"INSERT INTO Customers (Name) VALUES ('Ada')",
    u"INSERT INTO Customers (Name) VALUES ('Bob')",
    u"INSERT INTO Orders (Customer_ID, Total) VALUES (1, 12.5)",
    u"INSERT INTO Orders (Customer_ID, Total) VALUES (99, 3)"};

class JoinPanelTest : public ShellTest {
 protected:
  void Open(const std::vector<std::u16string>& statements = kShop) {
    binding = std::make_unique<QueryDesignBinding>(*form);
    MakeDatabase(Path("shop.accdb"), statements);
    Reopen();
  }
  void Reopen() {
    if (GetActiveDatabase(State())) CloseDatabase(State());
    dialogs.fileAnswers.push_back(Path("shop.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  QueryDesigner& Designer() { return binding->Designer(); }
  JoinPanel& Panel() { return binding->Panel(); }
  static std::u16string Text(const QComboBox* box) { return Us(box->currentText()); }
  int32_t Rows(const std::u16string& sql) {
    rt::Arg args[] = {rt::Variant(sql)};
    const rt::Variant rs = Db()->OpenRecordset(args);
    int32_t n = 0;
    for (; !late::Flag(rs, u"EOF"); ++n) late::Call(rs, u"MoveNext");
    return n;
  }
  std::shared_ptr<objects::Relation> Relation(const std::u16string& name) {
    return Db()->GetRelations()->Item(rt::Variant(name));
  }
  std::unique_ptr<QueryDesignBinding> binding;
};

TEST_F(JoinPanelTest, JoinTypesRewriteTheLineAndReachTheSavedQuery) {
  Open();
  // The choice clicked decides the join written into the query; the file
  // keeps it and the rows follow (Bob has no order, order 99 no customer).
  // A right join is stored as the mirrored left join.
  struct Case {
    int choice;
    std::u16string_view type, from;
    int32_t rows;
  };
  for (const Case& c : {Case{1, u"LEFT", u"FROM [Customers] LEFT JOIN [Orders]", 2},
                        Case{2, u"RIGHT", u"FROM [Orders] LEFT JOIN [Customers]", 2},
                        Case{0, u"INNER", u"FROM [Customers] INNER JOIN [Orders]", 1}}) {
    const std::u16string name = u"Sales" + std::u16string(c.type);
    Db()->CreateQueryDef(rt::Variant(name), rt::Variant(u"SELECT Name, Total FROM Customers INNER JOIN Orders ON "
                                                        u"Customers.ID = Orders.Customer_ID"));
    form->Services().areas.showQueryDesigner(name);
    ASSERT_EQ(Designer().Model.QueryDesignJoins.size(), 1u);
    // A left click on the line opens the panel on it.
    std::optional<QPoint> onLine;
    for (int y = 40; y < 250 && !onLine; ++y)
      for (int x = 0; x < 774 && !onLine; ++x)
        if (Designer().HitTestJoinLine(static_cast<float>(x), static_cast<float>(y)) == 0) onLine = QPoint(x, y);
    ASSERT_TRUE(onLine);
    Designer().DesignCanvasMouseDown(ui::button::kLeft, 0, static_cast<float>(onLine->x()),
                                     static_cast<float>(onLine->y()));
    ASSERT_TRUE(Panel().JoinPanelOpen);
    EXPECT_EQ(Designer().SelectedJoinIndex, 0);
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Selected join [Customers].[ID] <---> [Orders].[Customer_ID]. Click "
                                             u"'Delete Join [X]' or press Delete to remove.");
    EXPECT_EQ(Text(Panel().LeftTableBox), u"Customers");
    EXPECT_EQ(Text(Panel().RightTableBox), u"Orders");
    EXPECT_EQ(Text(Panel().LeftFieldBox), u"ID");
    EXPECT_EQ(Text(Panel().RightFieldBox), u"Customer_ID");
    EXPECT_EQ(Us(Panel().Options[2]->text()), u"3: RIGHT JOIN (Include ALL records from [Orders])");
    EXPECT_EQ(ButtonCaption(*Panel().Buttons[0]), u"Save Join");
    Panel().Options[c.choice]->click();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Panel().Options[i]->isChecked(), i == c.choice);
    Panel().Buttons[0]->click();
    EXPECT_FALSE(Panel().JoinPanelOpen);
    EXPECT_EQ(Designer().Model.QueryDesignJoins[0].JoinType, c.type);
    EXPECT_EQ(form->Caption(u"StatusLabel"), u"Query relationship updated: [Customers].[ID] (" +
                                                 std::u16string(c.type) + u" JOIN) [Orders].[Customer_ID].");
    const std::u16string sql = form->Caption(u"SqlCommandBox");
    std::u16string errorText;
    ASSERT_TRUE(Designer().SaveQueryDef(name, sql, errorText)) << Utf8(errorText);
    Reopen();
    const std::u16string stored = Db()->GetQueryDefs()->Item(rt::Variant(name))->SQL;
    EXPECT_NE(stored.find(c.from), std::u16string::npos) << Utf8(stored);
    EXPECT_NE(stored.find(u"ON [Customers].[ID] = [Orders].[Customer_ID]"), std::u16string::npos) << Utf8(stored);
    EXPECT_EQ(Rows(stored), c.rows) << Utf8(stored);
  }
}

TEST_F(JoinPanelTest, StoredJoinTypesTickTheirChoiceAndRefusalsKeepTheLine) {
  Open();
  form->Services().areas.showQueryDesigner(u"Customers");
  Designer().Model.QueryDesignTables = {{u"Customers", {}}, {u"O", u"Orders"}};
  // A missing type reads as INNER, a padded lower-case one as itself, any
  // other word ticks nothing and is saved as INNER.
  struct Case {
    std::u16string stored;
    int ticked;  // -1: none
  };
  for (const Case& c : {Case{u"", 0}, Case{u" left ", 1}, Case{u"FULL", -1}}) {
    Designer().Model.QueryDesignJoins = {{u"Customers", u"ID", u"O", u"Customer_ID", c.stored}};
    Panel().OpenJoinProperties(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Panel().Options[i]->isChecked(), i == c.ticked) << Utf8(c.stored);
    // The alias's fields are its table's.
    EXPECT_EQ(Text(Panel().RightFieldBox), u"Customer_ID");
    Panel().SaveJoinPanel();
    EXPECT_EQ(Designer().Model.QueryDesignJoins[0].JoinType, c.ticked == 1 ? u"LEFT" : u"INNER");
  }
  Panel().OpenJoinProperties(5);  // out of range: nothing opens
  EXPECT_FALSE(Panel().JoinPanelOpen);

  // The same table twice, or a field missing, is refused and the line stays.
  const DesignJoin before = Designer().Model.QueryDesignJoins[0];
  Panel().OpenJoinProperties(0);
  Panel().RightTableBox->setEditText(Qs(u"customers"));
  dialogs.messageCalls.clear();
  Panel().Buttons[0]->click();
  Panel().RightTableBox->setEditText(Qs(u"O"));
  Panel().LeftFieldBox->setEditText(QString());
  Panel().LeftFieldBox->setCurrentIndex(-1);
  Panel().Buttons[0]->click();
  ASSERT_EQ(dialogs.messageCalls.size(), 2u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Left Table and Right Table must be two different tables.");
  EXPECT_EQ(dialogs.messageCalls[1].prompt, u"Please select both tables and fields from the dropdown lists.");
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Join Properties");
  EXPECT_EQ(dialogs.messageCalls[0].style, 0x30);
  EXPECT_TRUE(Panel().JoinPanelOpen);
  EXPECT_EQ(Designer().Model.QueryDesignJoins[0], before);
  // Delete Join removes the line.
  Panel().Buttons[2]->click();
  EXPECT_FALSE(Panel().JoinPanelOpen);
  EXPECT_TRUE(Designer().Model.QueryDesignJoins.empty());
}

TEST_F(JoinPanelTest, EditRelationshipsPreselectsAndStoresTheFlagsInTheFile) {
  Open();
  form->Services().areas.showRelationshipsWindow();
  ASSERT_EQ(form->ViewMode, 8);
  // From a related table and field only: the primary table is guessed from
  // the field's name, its key field chosen.
  struct Guess {
    std::u16string relatedTable, relatedField, primary, primaryField;
  };
  for (const Guess& g : {Guess{u"Orders", u"Customer_ID", u"Customers", u"ID"},
                         Guess{u"Orders", u"CategoryID", u"Categories", u"CategoryID"},
                         Guess{u"Orders", u"ID", u"Customers", u"ID"},        // too short for the name rule
                         Guess{u"Nowhere", u"", u"Customers", u"ID"}}) {     // not listed: the last entry
    form->Services().areas.showEditRelationshipsDialog(g.relatedTable, g.relatedField, {}, {}, {});
    ASSERT_TRUE(Panel().JoinPanelOpen);
    EXPECT_EQ(Text(Panel().LeftTableBox), g.primary) << Utf8(g.relatedField);
    EXPECT_EQ(Text(Panel().LeftFieldBox), g.primaryField) << Utf8(g.relatedField);
  }
  EXPECT_EQ(Text(Panel().RightTableBox), u"Categories");  // not listed: the last table
  form->Services().areas.showEditRelationshipsDialog(u"Orders", u"Customer_ID", {}, {}, {});
  EXPECT_EQ(Text(Panel().RightFieldBox), u"Customer_ID");
  EXPECT_EQ(ButtonCaption(*Panel().Buttons[0]), u"Create");
  EXPECT_TRUE(Panel().Options[0]->isChecked());
  EXPECT_FALSE(Panel().Options[1]->isChecked());
  Panel().Options[1]->click();
  Panel().Options[2]->click();
  Panel().Buttons[0]->click();
  EXPECT_FALSE(Panel().JoinPanelOpen);
  EXPECT_EQ(form->Caption(u"StatusLabel").substr(0, 15), u"Relationships: ");  // the view was rebuilt
  Reopen();
  auto rel = Relation(u"CustomersOrders");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->Table, u"Customers");
  EXPECT_EQ(rel->ForeignTable, u"Orders");
  EXPECT_EQ(rel->Attributes, 256 + 4096);

  // Opened from its listing row it shows the stored choices; integrity off
  // drops the cascades.
  form->Services().areas.showRelationshipsWindow();
  QListWidget* list = form->List(u"WorkspaceList");
  ASSERT_EQ(Us(list->item(list->count() - 1)->text()).substr(0, 18), u"CustomersOrders | ");
  emit list->itemDoubleClicked(list->item(list->count() - 1));
  ASSERT_TRUE(Panel().JoinPanelOpen);
  EXPECT_EQ(Panel().JoinPanelRelationName, u"CustomersOrders");
  EXPECT_EQ(ButtonCaption(*Panel().Buttons[0]), u"Save Changes");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Panel().Options[i]->isChecked()) << i;
  Panel().Options[0]->click();
  EXPECT_FALSE(Panel().Options[1]->isEnabled());
  Panel().Buttons[0]->click();
  Reopen();
  ASSERT_TRUE(Relation(u"CustomersOrders"));
  EXPECT_EQ(Relation(u"CustomersOrders")->Attributes, 2);
  EXPECT_EQ(Db()->GetRelations()->Count(), 1);

  // Delete Rel removes it from the file.
  form->Services().areas.showRelationshipsWindow();
  form->Services().areas.showEditRelationshipsDialog({}, {}, {}, {}, u"CustomersOrders");
  Panel().Buttons[2]->click();
  EXPECT_EQ(form->Caption(u"StatusLabel").substr(0, 15), u"Relationships: ");
  Reopen();
  EXPECT_EQ(Db()->GetRelations()->Count(), 0);
}

TEST_F(JoinPanelTest, RefusedSavesKeepTheRelationshipsThatStood) {
  Open();
  std::u16string errorText;
  ASSERT_TRUE(CreateRelationship(State(), {u"Link", u"Customers", u"Orders", u"ID", u"Customer_ID", true, true, false},
                                 errorText));
  form->Services().areas.showEditRelationshipsDialog({}, {}, {}, {}, u"Link");
  ASSERT_EQ(Panel().JoinPanelRelationName, u"Link");
  // Saving replaces "Link" by "CustomersOrders"; the file refuses the write,
  // so "Link" must still stand.
  Db()->ReadOnly = true;
  dialogs.messageCalls.clear();
  Panel().Options[2]->click();
  Panel().Buttons[0]->click();
  Db()->ReadOnly = false;
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Edit Relationships");
  EXPECT_EQ(dialogs.messageCalls[0].prompt.substr(0, 29), u"Failed to save relationship: ");
  EXPECT_TRUE(Panel().JoinPanelOpen);
  Reopen();
  ASSERT_TRUE(Relation(u"Link"));
  EXPECT_EQ(Relation(u"Link")->Attributes, 256);
  EXPECT_FALSE(Relation(u"CustomersOrders"));
}

TEST_F(JoinPanelTest, DesignLockRefusesTheSaveAndTheDelete) {
  // A compiled package that already holds a relationship.
  {
    auto engine = sql::NewEngine();
    auto db = engine->CreateDatabase(Path("shop.accdb"));
    for (const std::u16string sql : {u"CREATE TABLE A (ID LONG)", u"CREATE TABLE B (AID LONG)",
                                     u"CREATE TABLE MSysAppInfo (PropName TEXT(50), PropVal TEXT(50))",
                                     u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', 'True')"})
      Execute(*db, sql);
    auto rel = db->CreateRelation(rt::Variant(u"AB"), rt::Variant(u"A"), rt::Variant(u"B"), rt::Variant(int32_t{0}));
    rel->AddFieldPair(u"ID", u"AID");
    db->GetRelations()->Append(rel);
    db->Close();
  }
  binding = std::make_unique<QueryDesignBinding>(*form);
  Reopen();
  ASSERT_TRUE(IsDesignLocked(State()));
  const std::u16string locked =
      u"Design access denied: Schema relationships cannot be altered in compiled applications.";
  form->Services().areas.showEditRelationshipsDialog({}, {}, {}, {}, u"AB");
  ASSERT_TRUE(Panel().JoinPanelOpen);
  dialogs.messageCalls.clear();
  Panel().Options[0]->click();
  Panel().Buttons[0]->click();
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"Failed to save relationship: " + locked);
  // Delete is refused too and says so; the relationship stays as it was.
  Panel().Buttons[2]->click();
  EXPECT_EQ(form->Caption(u"StatusLabel"), locked);
  Reopen();
  ASSERT_EQ(Db()->GetRelations()->Count(), 1);
  EXPECT_EQ(Relation(u"AB")->Attributes, 0);
}

TEST_F(JoinPanelTest, PanelIsPlacedOverTheWorkspaceAndFollowsTheWindow) {
  Open();
  form->showNormal();
  // The window's size decides the corner; below the minimum the design size counts.
  struct Case {
    int width, height;
    QPoint corner;
  };
  form->Services().areas.showEditRelationshipsDialog(u"Orders", u"Customer_ID", {}, {}, {});
  for (const Case& c : {Case{1220, 730, {455, 214}}, Case{800, 600, {248, 149}}, Case{640, 400, {455, 214}}}) {
    form->resize(c.width, c.height);
    form->ArrangeViewPanes();
    EXPECT_EQ(Panel().Panel->geometry(), QRect(c.corner, QSize(536, 310))) << c.width;
    EXPECT_EQ(Panel().Options[1]->geometry(), QRect(c.corner + QPoint(42, 196), QSize(348, 22)));
    EXPECT_EQ(Panel().Buttons[2]->geometry().topLeft(), c.corner + QPoint(410, 128));
  }
  // A new relationship outside the relationships view has no Delete button.
  EXPECT_NE(form->ViewMode, 8);
  EXPECT_TRUE(Panel().Buttons[2]->isHidden());
  // The drawing: frame, title bar, group headers and the tip bar.
  const QImage image = Panel().Panel->Backing();
  struct Probe {
    int x, y;
    QColor colour;
  };
  for (const Probe& p : {Probe{0, 0, Grey(64)}, Probe{1, 1, Grey(144)}, Probe{530, 26, QColor(30, 58, 107)},
                         Probe{198, 55, QColor(213, 223, 232)}, Probe{14, 100, Grey(192)},
                         Probe{520, 296, Grey(234)}, Probe{500, 200, Grey(244)}})
    EXPECT_EQ(QColor(image.pixel(p.x, p.y)), p.colour) << p.x << "," << p.y;
  Panel().Buttons[1]->click();  // Cancel
  EXPECT_TRUE(Panel().Panel->isHidden());
  EXPECT_TRUE(Panel().LeftTableBox->isHidden());
}

}  // namespace
}  // namespace classic::testing
