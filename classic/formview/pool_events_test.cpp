// The control pool's check boxes 1 to 3 and combo boxes 3 to 5 while the
// join / relationship panel is open: the panel takes them (its option boxes
// and choosers), with its guard and its mode, and what they chose is what
// Save stores in the file.
#include <QCheckBox>
#include <QComboBox>

#include "classic/formview/form_view_test_support.h"
#include "classic/querydesign/join_panel.h"
#include "classic/querydesign/query_designer.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/query_design_binding.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"

namespace classic::testing {
namespace {

class PoolEventsTest : public BoundWindowTest {
 protected:
  void SetUp() override {
    BoundWindowTest::SetUp();
    queries = std::make_unique<QueryDesignBinding>(*form);
    MakeDatabase(Path("shop.accdb"),
                 {u"CREATE TABLE Customers (ID COUNTER PRIMARY KEY, Name TEXT(40))",
                  u"CREATE TABLE Orders (OrderID COUNTER PRIMARY KEY, Customer_ID LONG, Total DOUBLE)",
                  u"CREATE TABLE Categories (CategoryID COUNTER PRIMARY KEY, Title TEXT(40))"});
    Reopen();
  }
  void TearDown() override {
    queries.reset();
    BoundWindowTest::TearDown();
  }
  void Reopen() {
    if (GetActiveDatabase(State())) CloseDatabase(State());
    dialogs.fileAnswers.push_back(Path("shop.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  JoinPanel& Panel() { return queries->Panel(); }
  // The pool's own widgets, as the window's events reach them.
  void PoolCheck(int n) { Area().Widgets().checkBoxes[size_t(n - 1)]->click(); }
  void PoolComboClick(int n) { emit Area().Widgets().comboBoxes[size_t(n - 1)]->activated(0); }
  std::vector<bool> Ticks() {
    return {Panel().Options[0]->isChecked(), Panel().Options[1]->isChecked(), Panel().Options[2]->isChecked()};
  }
  static void Pick(QComboBox* box, std::u16string_view item) {
    const int i = box->findText(Qs(std::u16string(item)));
    ASSERT_GE(i, 0) << Utf8(std::u16string(item));
    box->setCurrentIndex(i);
  }

  std::unique_ptr<QueryDesignBinding> queries;
};

TEST_F(PoolEventsTest, JoinTypeBoxesActAsOptionButtonsAndTheChoiceIsStored) {
  Db()->CreateQueryDef(rt::Variant(std::u16string(u"Sales")),
                       rt::Variant(std::u16string(
                           u"SELECT Name, Total FROM Customers INNER JOIN Orders ON Customers.ID = Orders.Customer_ID")));
  form->Services().areas.showQueryDesigner(u"Sales");
  ASSERT_EQ(queries->Designer().Model.QueryDesignJoins.size(), 1u);
  Panel().OpenJoinProperties(0);
  ASSERT_TRUE(Panel().JoinPanelOpen);
  ASSERT_EQ(Ticks(), (std::vector<bool>{true, false, false}));

  // The pool's box n and the panel's own box n both choose join type n; a
  // click while the guard is set, or on a box the panel does not borrow,
  // changes nothing.
  struct Step {
    bool pool, guard;
    int box;
    std::vector<bool> ticks;
  };
  const Step steps[] = {{true, false, 3, {false, false, true}},
                        {false, false, 1, {true, false, false}},
                        {true, true, 2, {true, false, false}},
                        {true, false, 4, {true, false, false}},
                        {true, false, 2, {false, true, false}},
                        {false, false, 2, {false, true, false}}};  // ticked again: stays the choice
  for (const Step& s : steps) {
    Panel().JoinPanelLoading = s.guard;
    if (s.pool) PoolCheck(s.box);
    else Panel().Options[s.box - 1]->click();
    Panel().JoinPanelLoading = false;
    EXPECT_EQ(Ticks(), s.ticks) << s.pool << s.guard << s.box;
  }

  // Combo box 5 is the left field chooser: its selected item becomes its text.
  Panel().LeftFieldBox->setEditText(Qs(u"typed"));
  PoolComboClick(5);
  EXPECT_EQ(Us(Panel().LeftFieldBox->currentText()), u"ID");

  Panel().Buttons[0]->click();
  EXPECT_FALSE(Panel().JoinPanelOpen);
  std::u16string errorText;
  ASSERT_TRUE(queries->Designer().SaveQueryDef(u"Sales", form->Caption(u"SqlCommandBox"), errorText))
      << Utf8(errorText);
  Reopen();
  const std::u16string stored = Db()->GetQueryDefs()->Item(rt::Variant(std::u16string(u"Sales")))->SQL;
  EXPECT_NE(stored.find(u"FROM [Customers] LEFT JOIN [Orders]"), std::u16string::npos) << Utf8(stored);
  EXPECT_NE(stored.find(u"ON [Customers].[ID] = [Orders].[Customer_ID]"), std::u16string::npos) << Utf8(stored);

  // With the panel closed the boxes are the form's again: the panel ignores them.
  PoolCheck(1);
  EXPECT_FALSE(Panel().JoinPanelOpen);
  EXPECT_FALSE(Panel().PoolCheckBoxClick(1));
  EXPECT_FALSE(Panel().PoolComboBoxClick(4));
}

TEST_F(PoolEventsTest, RelationshipBoxesFollowIntegrityAndTheChoosersReachTheFile) {
  form->Services().areas.showRelationshipsWindow();
  form->Services().areas.showEditRelationshipsDialog(u"Orders", u"Customer_ID", {}, {}, {});
  ASSERT_TRUE(Panel().JoinPanelOpen);
  ASSERT_EQ(Us(Panel().LeftTableBox->currentText()), u"Customers");

  // Combo box 3 picks the primary table: its key field is chosen and the
  // related field proposed for it. Combo box 4 picks the related table.
  Pick(Panel().LeftTableBox, u"Categories");
  PoolComboClick(3);
  EXPECT_EQ(Us(Panel().LeftTableBox->currentText()), u"Categories");
  EXPECT_EQ(Us(Panel().LeftFieldBox->currentText()), u"CategoryID");
  Pick(Panel().LeftTableBox, u"Customers");
  emit Panel().LeftTableBox->activated(Panel().LeftTableBox->currentIndex());
  EXPECT_EQ(Us(Panel().LeftFieldBox->currentText()), u"ID");
  Pick(Panel().RightTableBox, u"Orders");
  PoolComboClick(4);
  EXPECT_EQ(Us(Panel().RightTableBox->currentText()), u"Orders");
  EXPECT_EQ(Us(Panel().RightFieldBox->currentText()), u"Customer_ID");
  // The relationship's option texts stay its own.
  EXPECT_EQ(Us(Panel().Options[0]->text()), u"Enforce Referential Integrity");

  // Both cascades ticked; integrity off clears and disables them; on again
  // enables them unticked.
  Panel().Options[1]->click();
  PoolCheck(3);  // the pool's box 3 is not the panel's: its tick stays the panel's own
  Panel().Options[2]->click();
  ASSERT_EQ(Ticks(), (std::vector<bool>{true, true, true}));
  Panel().Options[0]->click();
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(Panel().Options[1]->isEnabled());
  EXPECT_FALSE(Panel().Options[2]->isEnabled());
  Panel().Options[0]->click();
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(Panel().Options[1]->isEnabled());
  Panel().Options[1]->click();
  // The pool's box 1 re-applies the panel's integrity box as it stands.
  PoolCheck(1);
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, false}));

  Panel().Buttons[0]->click();
  EXPECT_FALSE(Panel().JoinPanelOpen);
  Reopen();
  auto rel = Db()->GetRelations()->Item(rt::Variant(std::u16string(u"CustomersOrders")));
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->Table, u"Customers");
  EXPECT_EQ(rel->ForeignTable, u"Orders");
  EXPECT_EQ(rel->Attributes, 256);  // cascade updates only
}

}  // namespace
}  // namespace classic::testing
