// The database window: what the list holds per category, that filling it
// opens nothing, the search, the empty-database notices, and the pop-up
// menu's guarded deletions.
#include "classic/shell/shell_test_support.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"

namespace classic::testing {
namespace {

// Tests here go through the real open path: a database file is built from SQL statements, and the
// window opens it as it would for a user's click on the button.
class DatabaseWindowTest : public ShellTest {
 protected:
  // The path is queued as the file dialog's answer before the click, since the dialog asks for it
  // while the click is being handled. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void Open(const std::vector<std::u16string>& statements) {
    MakeDatabase(Path("w.accdb"), statements);
    dialogs.fileAnswers.push_back(Path("w.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
};

TEST_F(DatabaseWindowTest, OpeningShowsTheFirstTableAndFillingCountsTheCatalog) {
  // Four tables are made, but [~TMPScratch] appears neither in the list nor in the count:
  // Customers, Orders and QD_AppObjects give the 3 of the status line.
  Open({u"CREATE TABLE Customers (ID LONG, Name TEXT(20))", u"INSERT INTO Customers (ID, Name) VALUES (1, 'Ann')",
        u"CREATE TABLE Orders (ID LONG)", u"CREATE TABLE [~TMPScratch] (A LONG)", u"CREATE TABLE QD_AppObjects (A LONG)"});
  Db()->CreateQueryDef(rt::Variant(std::u16string(u"qryAll")), rt::Variant(std::u16string(u"SELECT * FROM Customers")));
  // The query was made directly on the database, past the window, so the list has to be filled by
  // hand to show it.
  form->FillObjectList();
  EXPECT_EQ(ListItems(u"ObjectList"), (std::vector<std::u16string>{u"Customers", u"Orders", u"[Query] qryAll"}));
  // "QD_AppObjects" is counted though not listed.
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Catalog: 3 table(s), 1 query(ies), 0 custom object(s).");
  // The file opened shows its first table, the entry selected; filling the
  // list again opens nothing else.
  EXPECT_EQ(form->List(u"ObjectList")->currentRow(), 0);
  EXPECT_EQ(form->ViewMode, 0);
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View: [Customers]");

  // A user's click opens the selected table.
  QListWidget* list = form->List(u"ObjectList");
  // Row 0 is selected already, so this changes nothing; ActivateObject below, called in place of
  // the click, does the opening.
  list->setCurrentRow(0);
  form->ActivateObject();
  ASSERT_TRUE(GetCurrentRecordset(State()));
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View: [Customers]");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Table Tools: [Customers] | Datasheet View");
  EXPECT_EQ(form->Caption(u"SqlCommandBox"), u"SELECT * FROM [Customers]");
  // The query opens in view mode 11 and is remembered there.
  list->setCurrentRow(2);
  form->ActivateObject();
  EXPECT_EQ(form->ViewMode, 11);
  EXPECT_EQ(form->CurrentQueryName, u"qryAll");
  EXPECT_EQ(form->RibbonTab, u"QUERY");
  // The one record is Ann's row, inserted when the database was made.
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Query Tools: [qryAll] | Datasheet View | 1 record(s)");
  // Refilling the list (after any change of the objects) keeps the entry of
  // what is shown selected.
  form->FillObjectList();
  EXPECT_EQ(list->currentRow(), 2);

  // Categories cycle through all seven and come back.
  std::vector<std::u16string> captions;
  // The list starts on all objects, so the first click gives Tables and the seventh returns to the
  // start. The search cases below depend on that, as they expect tables and queries alike.
  for (int i = 0; i < 7; ++i) {
    Click(u"CategoryButton");
    captions.push_back(form->Caption(u"CategoryLabel"));
  }
  EXPECT_EQ(captions, (std::vector<std::u16string>{u"Tables:", u"Queries:", u"Forms:", u"Reports:", u"Macros:",
                                                     u"Modules:", u"All Dedodu Objects:"}));
  EXPECT_EQ(form->Caption(u"CategoryButton"), u"Category: All Dedodu Objects");

  // The search matches bare names, lower-cased on both sides, and keeps QD_AppObjects.
  struct Case {
    std::u16string text;
    std::vector<std::u16string> items;
  };
  // "que" finds nothing although the entry reads "[Query] qryAll", so the prefix is not searched.
  // "  CUST " shows that outer blanks are dropped, and "appobj" brings up a table the unfiltered
  // list leaves out.
  for (const Case& c : std::vector<Case>{{u"que", {}},
                                         {u"  CUST ", {u"Customers"}},
                                         {u"appobj", {u"QD_AppObjects"}},
                                         {u"all", {u"[Query] qryAll"}}}) {
    // Setting the text is enough to refill the list; no FillObjectList call is needed.
    form->SetCaption(u"ObjectSearchBox", c.text);
    EXPECT_EQ(ListItems(u"ObjectList"), c.items) << Utf8(c.text);
  }
}

TEST_F(DatabaseWindowTest, EmptyDatabaseAndEmptyCategoryNotices) {
  // The only table is a ~TMP one, which does not count, so the database is reported as empty with
  // 0 tables.
  Open({u"CREATE TABLE [~TMPx] (A LONG)"});
  EXPECT_EQ(ListItems(u"WorkspaceList"),
            (std::vector<std::u16string>{u"[ Connected to: " + Path("w.accdb") + u" ]",
                                         u"Notice: This database is empty and contains no tables yet."}));
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Database opened successfully (0 tables).");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].title, u"Empty Database - Quorindale Studio");
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View: (No Tables)");
  CloseDatabase(State());

  // Set before the file is opened, so that the first filling of the list already runs under Forms.
  // Index 0 is all objects, which makes Forms the third click from there.
  State().objectCategoryIndex = 3;  // Forms
  MakeDatabase(Path("t.accdb"), {u"CREATE TABLE Customers (ID LONG)"});
  dialogs.fileAnswers.push_back(Path("t.accdb"));
  Click(u"OpenDbButton");
  EXPECT_EQ(ListItems(u"WorkspaceList").back(), u"Notice: No objects found in category [Forms].");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Connected. No matching objects in active filter.");
  // Still the one box from the first database: an empty category is told in the list and on the
  // status line, without a message box.
  EXPECT_EQ(dialogs.messageCalls.size(), 1u);
}

TEST_F(DatabaseWindowTest, ContextMenuDeletesOnlyWhatNoRelationshipHolds) {
  Open({u"CREATE TABLE Customers (ID LONG PRIMARY KEY)", u"CREATE TABLE Orders (ID LONG, CustomerID LONG)",
        u"CREATE TABLE Loose (A LONG)"});
  Db()->CreateQueryDef(rt::Variant(std::u16string(u"qryLoose")), rt::Variant(std::u16string(u"SELECT * FROM Loose")));
  form->FillObjectList();
  auto rel = Db()->CreateRelation(rt::Variant(std::u16string(u"CustOrders")), rt::Variant(std::u16string(u"Customers")),
                                  rt::Variant(std::u16string(u"Orders")), rt::Variant(0));
  // The field pair goes in before the relation is appended: ID in Customers is matched by
  // CustomerID in Orders.
  rel->AddFieldPair(u"ID", u"CustomerID");
  Db()->GetRelations()->Append(rel);
  // The name may come in brackets, and the answer is the table at the other end of the relation.
  EXPECT_EQ(ListRelatedTables(State(), u"[Orders]"), u"Customers");

  QListWidget* list = form->List(u"ObjectList");
  // Queues the menu choice before the menu is shown, then points at the middle of the entry. The
  // entry is not selected first, so the menu has to find it by position. The text must match
  // exactly one entry, prefix included.
  auto rightClick = [&](const std::u16string& entry, int32_t choice) {
    const auto items = list->findItems(QString::fromStdU16String(entry), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << Utf8(entry);
    const QRect r = list->visualItemRect(items[0]);
    menus.answers.push_back(choice);
    form->ShowObjectContextMenu(2, 0, r.center().x(), r.center().y());
  };
  // Orders holds the foreign side of the relation. The refusal is the only message, so no question
  // was asked and no answer is queued.
  rightClick(u"Orders", 1);
  EXPECT_EQ(menus.shown.back().size(), 4u);
  EXPECT_EQ(menus.shown.back()[0].text, u"Delete Table");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt,
            u"You can't delete the table 'Orders' because it is participating in one or more relationships with "
            u"table(s): Customers.\r\n\r\nDelete its relationships in the Relationships window first before you "
            u"delete the table.");
  EXPECT_TRUE(Db()->TableDefs->Find(u"Orders"));

  // Loose is in no relation, so the deletion is put as a question, and No keeps the table.
  dialogs.messageAnswers.push_back(ui::answer::kNo);
  rightClick(u"Loose", 1);
  EXPECT_TRUE(Db()->TableDefs->Find(u"Loose"));
  EXPECT_EQ(dialogs.messageCalls.back().style, 4 | 0x20 | 0x100);

  dialogs.messageAnswers.push_back(ui::answer::kYes);
  // Choice 1 deletes whatever kind of object is under the pointer; the menu text changes to match.
  rightClick(u"[Query] qryLoose", 1);
  EXPECT_EQ(menus.shown.back()[0].text, u"Delete Query");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Deleted query [qryLoose].");
  dialogs.messageAnswers.push_back(ui::answer::kYes);
  // The diagram names are planted by hand to show that deleting a table takes out its own name and
  // leaves Customers.
  form->DiagramTableNames = {u"Loose", u"Customers"};
  rightClick(u"Loose", 1);
  EXPECT_FALSE(Db()->TableDefs->Find(u"Loose"));
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Deleted table [Loose].");
  EXPECT_EQ(form->DiagramTableNames, std::vector<std::u16string>{u"Customers"});
  EXPECT_EQ(ListItems(u"ObjectList"), (std::vector<std::u16string>{u"Customers", u"Orders"}));

  // Open Datasheet View from the menu opens the entry under the pointer.
  rightClick(u"Customers", 3);
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View: [Customers]");
  // Choosing nothing does nothing.
  const size_t shown = dialogs.messageCalls.size();
  rightClick(u"Orders", 0);
  EXPECT_EQ(dialogs.messageCalls.size(), shown);
}

}  // namespace
}  // namespace classic::testing
