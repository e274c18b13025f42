// The plan a SELECT runs by, as qd-sql --plan prints it: which index each
// table is read through, the join order, where WHERE is decided and how the
// rows are sorted; and a schema change, this process's or another's, drops
// the plans kept for the tables it touched, so that their next run reads the
// new definition, and keeps the plans of the other tables.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/objects/tables_test_util.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_layer.h"

namespace sql::testing {
namespace {

std::string PlanOf(objects::Database& db, const std::string& statement) {
  return rt::Utf16ToUtf8(DescribeStatementPlan(db, rt::U(statement)));
}

struct PlanDb : DdlDb {
  PlanDb() {
    for (const char16_t* sql : {
             u"CREATE TABLE Items (Id LONG PRIMARY KEY, Cat LONG, Qty LONG, Name TEXT(20))",
             u"CREATE TABLE Cats (CatId LONG PRIMARY KEY, Label TEXT(20))",
             u"CREATE INDEX iq ON Items (Qty)",
             u"INSERT INTO Cats VALUES (1, 'one')",
             u"INSERT INTO Cats VALUES (2, 'two')",
             u"INSERT INTO Items VALUES (1, 1, 5, 'a')",
             u"INSERT INTO Items VALUES (2, 2, 7, 'b')",
             u"INSERT INTO Items VALUES (3, 1, 9, 'c')",
         })
      ExecuteSql(*db, sql);
    db->CreateQueryDef(rt::Variant(u"Cheap"), rt::Variant(u"SELECT Id, Qty FROM Items WHERE Qty < 8"));
  }
};

TEST(SelectPlanTree, ShowsTheIndexTheJoinOrderWhereConditionsAreDecidedAndTheSort) {
  PlanDb t;
  const struct {
    std::string statement, plan;
  } cases[] = {
      // A key equality and a range go through the index of their column;
      // the condition still decides each row the index gives.
      {"SELECT Id, Name FROM Items WHERE Id = 2",
       "Project: Id, Name\n"
       "  Filter: Id = 2 (on the rows an index gives, else as each row is read)\n"
       "    Table Items: IndexLookup(Id), IndexRange(Id), else Scan\n"},
      {"SELECT Id FROM Items WHERE Qty BETWEEN 5 AND 7 AND Name <> 'x'",
       "Project: Id\n"
       "  Filter: Qty BETWEEN 5 AND 7 AND Name <> 'x' (on the rows an index gives, else as each row is read; on "
       "the rows IndexRange(Qty) gives only Name <> 'x')\n"
       "    Table Items: IndexRange(Qty), else Scan\n"},
      {"SELECT Id FROM Items WHERE Qty IN (5, 9)",
       "Project: Id\n"
       "  Filter: Qty IN (5, 9) (on the rows an index gives, else as each row is read)\n"
       "    Table Items: IndexInList(Qty), else Scan\n"},
      // A column without an index is scanned, the condition tested as each
      // row is read.
      {"SELECT Name FROM Items WHERE Cat = 1 ORDER BY Name DESC",
       "Sort: Name DESC (in memory, or in sorted runs on scratch files past 16 MiB of rows)\n"
       "  Project: Name\n"
       "    Filter: Cat = 1 (as each row is read)\n"
       "      Table Items: Scan\n"},
      // TOP n of an indexed number column walks its index; a sort by a
      // column the list leaves out sorts the source rows first.
      {"SELECT TOP 2 Name FROM Items ORDER BY Qty DESC",
       "Top 2\n"
       "  Sort: Qty DESC (the source sort's order)\n"
       "    Project: Name\n"
       "      Sort source rows: Qty DESC (in memory, a heap of the first 2 rows)\n"
       "        Table Items: IndexOrderedTop(Qty), else Scan\n"},
      // Grouping names its keys and HAVING; no index serves a grouped read.
      {"SELECT Cat, COUNT(*) AS N FROM Items WHERE Qty > 1 GROUP BY Cat HAVING COUNT(*) > 1",
       "Group by Cat having COUNT(*) > 1: Cat, COUNT(*) AS N\n"
       "  Filter: Qty > 1 (as each row is read)\n"
       "    Table Items: Scan\n"},
      // Joins: the left side is read first; a small left side probes the
      // right table's index; nested joins nest.
      {"SELECT Items.Id, Cats.Label FROM Items INNER JOIN Cats ON Items.Cat = Cats.CatId WHERE Items.Qty < 8",
       "Project: Items.Id, Cats.Label\n"
       "  Filter: Items.Qty < 8 (on each joined row as it is made)\n"
       "    INNERJoin ON Items.Cat = Cats.CatId: hash of the right side, or its index probed per left row\n"
       "      Table Items: Scan\n"
       "      Table Cats: IndexLookup(CatId), else Scan\n"},
      {"SELECT c.Label FROM Cats AS c LEFT JOIN Items AS i ON c.CatId = i.Cat",
       "Project: c.Label\n"
       "  LEFTJoin ON c.CatId = i.Cat: hash of the right side\n"
       "    Table Cats AS c: Scan\n"
       "    Table Items AS i: Scan\n"},
      {"SELECT Items.Id FROM (Items INNER JOIN Cats ON Items.Cat = Cats.CatId) INNER JOIN Cats AS c2 ON "
       "Items.Cat = c2.CatId",
       "Project: Items.Id\n"
       "  INNERJoin ON Items.Cat = c2.CatId: hash of the right side, or its index probed per left row; where the "
       "right side is no larger than Items, its rows whose Cat finds no partner here are passed over before the "
       "nested join\n"
       "    INNERJoin ON Items.Cat = Cats.CatId: hash of the right side, or its index probed per left row\n"
       "      Table Items: Scan\n"
       "      Table Cats: IndexLookup(CatId), else Scan\n"
       "    Table Cats AS c2: IndexLookup(CatId), else Scan\n"},
      {"SELECT Items.Id, Cats.Label, c2.Label FROM (Items INNER JOIN Cats ON Items.Cat = Cats.CatId) INNER JOIN "
       "Cats AS c2 ON Items.Qty = c2.CatId",
       "Project: Items.Id, Cats.Label, c2.Label\n"
       "  INNERJoin ON Items.Qty = c2.CatId: hash of the right side, or its index probed per left row; where the "
       "right side is no larger than Items, its rows whose Qty finds no partner here are passed over before the "
       "nested join\n"
       "    INNERJoin ON Items.Cat = Cats.CatId: hash of the right side, or its index probed per left row\n"
       "      Table Items: Scan\n"
       "      Table Cats: IndexLookup(CatId), else Scan\n"
       "    Table Cats AS c2: IndexLookup(CatId), else Scan\n"},
      // No partner check over a nested join whose pairs do not follow from
      // its key alone, nor for a key of the nested join's second table.
      {"SELECT Items.Id FROM (Items INNER JOIN Cats ON Items.Cat = Cats.CatId AND Cats.Label <> 'x') INNER JOIN "
       "Cats AS c2 ON Items.Cat = c2.CatId",
       "Project: Items.Id\n"
       "  INNERJoin ON Items.Cat = c2.CatId: hash of the right side, or its index probed per left row\n"
       "    INNERJoin ON Items.Cat = Cats.CatId AND Cats.Label <> 'x': hash of the right side, or its index probed "
       "per left row\n"
       "      Table Items: Scan\n"
       "      Table Cats: IndexLookup(CatId), else Scan\n"
       "    Table Cats AS c2: IndexLookup(CatId), else Scan\n"},
      {"SELECT Items.Id FROM (Items INNER JOIN Cats ON Items.Cat = Cats.CatId) INNER JOIN Cats AS c2 ON "
       "Cats.CatId = c2.CatId",
       "Project: Items.Id\n"
       "  INNERJoin ON Cats.CatId = c2.CatId: hash of the right side, or its index probed per left row\n"
       "    INNERJoin ON Items.Cat = Cats.CatId: hash of the right side, or its index probed per left row\n"
       "      Table Items: Scan\n"
       "      Table Cats: IndexLookup(CatId), else Scan\n"
       "    Table Cats AS c2: IndexLookup(CatId), else Scan\n"},
      // A comma join with an equality pairs by that equality; the rest of
      // the WHERE is tested on each item's rows as they are read.
      {"SELECT Items.Id, Cats.Label FROM Items, Cats WHERE Items.Cat = Cats.CatId AND Items.Qty < 8",
       "Project: Items.Id, Cats.Label\n"
       "  Filter: Items.Cat = Cats.CatId AND Items.Qty < 8 (on each joined row as it is made)\n"
       "    CrossProduct: hash-joined on the equalities WHERE requires\n"
       "      Table Items: Scan\n"
       "      Table Cats: Scan\n"},
      {"SELECT DISTINCT Items.Cat FROM Items, Cats WHERE Items.Cat = Cats.CatId",
       "Distinct\n"
       "  Project: Items.Cat\n"
       "    Filter: Items.Cat = Cats.CatId (on each joined row as it is made)\n"
       "      CrossProduct: hash-joined on the equalities WHERE requires\n"
       "        Table Items: Scan\n"
       "        Table Cats: Scan\n"},
      // A saved query in FROM is its own plan; a SELECT without FROM is one row.
      {"SELECT Id FROM Cheap WHERE Qty > 5",
       "Project: Id\n"
       "  Filter: Qty > 5 (on the source's rows)\n"
       "    SavedQuery Cheap\n"
       "      Project: Id, Qty\n"
       "        Filter: Qty < 8 (on the rows an index gives, else as each row is read)\n"
       "          Table Items: IndexRange(Qty), else Scan\n"},
      {"SELECT 1 + 1", "OneRow\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlanOf(*t.db, c.statement), c.plan) << c.statement;
}

// A kept plan's join, once run, shows what it was bound to: the key's
// column on each side, the columns the joined row holds, and where the
// WHERE's conjuncts are tested; the next run takes that binding as it is.
TEST(SelectPlanTree, AJoinOfAKeptPlanShowsWhatItsRunBoundItTo) {
  PlanDb t;
  const struct {
    std::string statement;
    std::vector<std::string> rows;
    std::string bound;  // the binding lines of the plan after the runs
  } cases[] = {
      // A small left side probes the right table's index; Qty is tested on
      // the left rows as they are read.
      {"SELECT Items.Id, Cats.Label FROM Items INNER JOIN Cats ON Items.Cat = Cats.CatId WHERE Items.Qty < 8",
       {"1|one", "2|two"},
       "      Bound for the index probe: key Items.Cat (left column 1) = Cats.CatId (right column 0); the joined "
       "row holds 5 of 6 columns; 1 WHERE conjunct(s) tested on the left rows as read; 0 left for each pair\n"},
      // The optional side of a LEFT join is tested on each pair only.
      {"SELECT c.Label, i.Id FROM Cats AS c LEFT JOIN Items AS i ON c.CatId = i.Cat AND i.Qty > 5 WHERE i.Name <> 'c'",
       {"two|2"},
       "      Bound for the hash: key c.CatId (left column 0) = i.Cat (right column 1); the joined row holds 6 of 6 "
       "columns; further ON conjuncts compiled; 1 left for each pair\n"},
      // The nested join is bound on its own, to the columns the whole
      // statement reads; an ON without a key is compiled once for every pair.
      {"SELECT Items.Id, c2.Label FROM (Items INNER JOIN Cats ON Items.Cat = Cats.CatId) INNER JOIN Cats AS c2 ON "
       "Items.Qty = c2.CatId + 4",
       {"1|one"},
       "    Bound for the hash: no key; the joined row holds 7 of 7 columns; further ON conjuncts compiled\n"
       "      Bound for the index probe: key Items.Cat (left column 1) = Cats.CatId (right column 0); the joined "
       "row holds 5 of 6 columns\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    for (int run = 0; run < 2; ++run) EXPECT_EQ(SelectRows(*t.db, c.statement), c.rows);
    const std::string plan = PlanOf(*t.db, c.statement);
    std::string bound;
    for (size_t at = 0; at < plan.size();) {
      const size_t end = plan.find('\n', at);
      if (plan.find("Bound for", at) < end) bound += plan.substr(at, end + 1 - at);
      at = end + 1;
    }
    EXPECT_EQ(bound, c.bound) << plan;
  }
}

// A table read through an alias, the sides of a join and the items of a
// comma list are copies of their tables' columns under the names the
// statement reads them by: the plan numbers each copy with a layout of its
// own, so that the names its first run resolved hold for the next, and a
// comma list of three items keeps the tests it puts on its items' rows as
// two items keep theirs. Each statement gives the same rows run after run.
TEST(SelectPlanTree, NamesReadThroughAliasesJoinsAndCommaListsAreResolvedOncePerPlan) {
  PlanDb t;
  ExecuteSql(*t.db, u"CREATE TABLE Tags (TagId LONG PRIMARY KEY, Tag TEXT(10))");
  for (const char16_t* sql : {u"INSERT INTO Tags VALUES (5, 'five')", u"INSERT INTO Tags VALUES (9, 'nine')"})
    ExecuteSql(*t.db, sql);
  const std::string kept = "Names resolved at the first run, kept under the plan's layout\n";
  const struct {
    std::string statement, plan;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT i.Id FROM Items AS i WHERE i.Cat > 1",
       "Project: i.Id\n"
       "  Filter: i.Cat > 1 (as each row is read)\n"
       "    Table Items AS i: Scan\n"
       "      " + kept,
       {"2"}},
      // Through the index of the column named.
      {"SELECT i.Id FROM Items AS i WHERE i.Qty > 6",
       "Project: i.Id\n"
       "  Filter: i.Qty > 6 (on the rows an index gives, else as each row is read)\n"
       "    Table Items AS i: IndexRange(Qty), else Scan\n"
       "      " + kept,
       {"2", "3"}},
      // The whole rows of an aliased table: no select list to make as read.
      {"SELECT * FROM Items AS i WHERE i.Name <> 'b' ORDER BY i.Id DESC",
       "Sort: i.Id DESC (in memory)\n"
       "  Filter: i.Name <> 'b' (as each row is read)\n"
       "    Table Items AS i: Scan\n"
       "      " + kept,
       {"3|1|9|c", "1|1|5|a"}},
      {"SELECT Items.Id, Cats.Label, Tags.Tag FROM Items, Cats, Tags WHERE Items.Cat = Cats.CatId AND "
       "Items.Qty = Tags.TagId AND Cats.Label <> 'x'",
       "Project: Items.Id, Cats.Label, Tags.Tag\n"
       "  Filter: Items.Cat = Cats.CatId AND Items.Qty = Tags.TagId AND Cats.Label <> 'x' (on each joined row as "
       "it is made)\n"
       "    CrossProduct: hash-joined on the equalities WHERE requires\n"
       "      Bound for the product: Cats by hash on Items.Cat = Cats.CatId; Tags by hash on Items.Qty = "
       "Tags.TagId; the joined row holds 7 of 8 columns; 3 WHERE conjunct(s) tested on the items' rows as read; "
       "1 left for each pair\n"
       "      " + kept +
       "      Table Items: Scan\n"
       "        " + kept +
       "      Table Cats: Scan\n"
       "        " + kept +
       "      Table Tags: Scan\n"
       "        " + kept,
       {"1|one|five", "3|one|nine"}},
      {"SELECT a.Id, b.Id FROM Items AS a, Items AS b WHERE a.Qty + 2 = b.Qty",
       "Project: a.Id, b.Id\n"
       "  Filter: a.Qty + 2 = b.Qty (on each joined row as it is made)\n"
       "    CrossProduct: hash-joined on the equalities WHERE requires\n"
       "      Bound for the product: Items AS b with every row; the joined row holds 4 of 8 columns; 0 WHERE "
       "conjunct(s) tested on the items' rows as read; 1 left for each pair\n"
       "      " + kept +
       "      Table Items AS a: Scan\n"
       "        " + kept +
       "      Table Items AS b: Scan\n"
       "        " + kept,
       {"1|2", "2|3"}},
      // A self join through two aliases: each side under its own layout.
      {"SELECT c.Label, i.Id FROM Cats AS c INNER JOIN Items AS i ON c.CatId = i.Cat WHERE i.Qty > 5",
       "Project: c.Label, i.Id\n"
       "  Filter: i.Qty > 5 (on each joined row as it is made)\n"
       "    INNERJoin ON c.CatId = i.Cat: hash of the right side\n"
       "      Bound for the hash: key c.CatId (left column 0) = i.Cat (right column 1); the joined row holds 5 of 6 "
       "columns; 1 WHERE conjunct(s) tested on the right rows as read; 0 left for each pair\n"
       "      Table Cats AS c: Scan\n"
       "        " + kept +
       "      Table Items AS i: Scan\n"
       "        " + kept,
       {"one|3", "two|2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(SelectRows(*t.db, c.statement), c.rows);
    EXPECT_EQ(PlanOf(*t.db, c.statement), c.plan);
  }
}

// The steps a run takes are the plan's: each shape's tree, and the rows the
// run of that tree gives.
TEST(SelectPlanTree, ShowsTheStepsARunTakesForEachSource) {
  PlanDb t;
  ExecuteSql(*t.db, u"CREATE INDEX iname ON Items (Name)");
  const std::string cheap =
      "    SavedQuery Cheap\n"
      "      Project: Id, Qty\n"
      "        Filter: Qty < 8 (on the rows an index gives, else as each row is read)\n"
      "          Table Items: IndexRange(Qty), else Scan\n";
  const struct {
    std::string statement, plan;
    std::vector<std::string> rows;
  } cases[] = {
      // A plain "*" hands the table's own rows on.
      {"SELECT * FROM Items", "Table Items: Scan\n", {"1|1|5|a", "2|2|7|b", "3|1|9|c"}},
      {"SELECT COUNT(*) AS N FROM Items", "Project: COUNT(*) AS N\n  Table Items: StoredCount, else Scan\n", {"3"}},
      {"SELECT Id FROM Items WHERE Name LIKE 'b*'",
       "Project: Id\n"
       "  Filter: Name LIKE 'b*' (on the rows an index gives, else as each row is read)\n"
       "    Table Items: IndexTextPrefix(Name), else Scan\n",
       {"2"}},
      // A range walk's span holds every row its inclusive bounds allow:
      // those parts are not tested again, the others are, on the rows the
      // walk gives, whether the select list follows at once or a sort does.
      {"SELECT Id FROM Items WHERE Qty BETWEEN 5 AND 7",
       "Project: Id\n"
       "  Filter: Qty BETWEEN 5 AND 7 (on the rows an index gives, else as each row is read; the rows "
       "IndexRange(Qty) gives hold it whole)\n"
       "    Table Items: IndexRange(Qty), else Scan\n",
       {"1", "2"}},
      {"SELECT Id FROM Items WHERE Qty BETWEEN 5 AND 9 AND Name <> 'b' AND Qty <= 7",
       "Project: Id\n"
       "  Filter: Qty BETWEEN 5 AND 9 AND Name <> 'b' AND Qty <= 7 (on the rows an index gives, else as each row "
       "is read; on the rows IndexRange(Qty) gives only Name <> 'b')\n"
       "    Table Items: IndexRange(Qty), else Scan\n",
       {"1"}},
      {"SELECT Id FROM Items WHERE Qty > 5 AND Qty <= 9 ORDER BY Id DESC",
       "Sort: Id DESC (in memory, or in sorted runs on scratch files past 16 MiB of rows)\n"
       "  Project: Id\n"
       "    Filter: Qty > 5 AND Qty <= 9 (on the rows an index gives, else as each row is read; on the rows "
       "IndexRange(Qty) gives only Qty > 5)\n"
       "      Table Items: IndexRange(Qty), else Scan\n",
       {"3", "2"}},
      {"SELECT TOP 50 PERCENT Id FROM Items WHERE Cat = 1",
       "Top 50 Percent\n"
       "  Project: Id\n"
       "    Filter: Cat = 1 (as each row is read)\n"
       "      Table Items: Scan\n",
       {"1"}},
      // A saved query in FROM runs its own plan under the steps.
      {"SELECT DISTINCT Qty FROM Cheap", "Distinct\n  Project: Qty\n" + cheap, {"5", "7"}},
      {"SELECT Qty, COUNT(*) AS N FROM Cheap AS q GROUP BY Qty ORDER BY Qty DESC",
       "Sort: Qty DESC (in memory)\n"
       "  Group by Qty: Qty, COUNT(*) AS N\n"
       "    SavedQuery Cheap AS q\n"
       "      Project: Id, Qty\n"
       "        Filter: Qty < 8 (on the rows an index gives, else as each row is read)\n"
       "          Table Items: IndexRange(Qty), else Scan\n",
       {"7|1", "5|1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanOf(*t.db, c.statement), c.plan) << c.statement;
    EXPECT_EQ(SelectRows(*t.db, c.statement), c.rows) << c.statement;
  }
  // A statement that is a saved query's name runs the query's SQL.
  EXPECT_EQ(rt::Utf16ToUtf8(DescribePlan(*SelectPlanOf(*t.db, u"Cheap")->Operators)), "QueryText(Cheap)");
  EXPECT_EQ(SelectRows(*t.db, "Cheap"), (std::vector<std::string>{"1|5", "2|7"}));
}

TEST(SelectPlanTree, RefusesWhatIsNoSelectAndWhatTheParserRefuses) {
  PlanDb t;
  t.db->CreateQueryDef(rt::Variant(u"Loop"), rt::Variant(u"SELECT * FROM Loop"));
  const struct {
    const char* statement;
    int32_t number;
  } cases[] = {
      {"DELETE FROM Items WHERE Id = 1", 3129},
      {"SELECT Id FROM Items WHERE Id = 1 OR", 3075},
      {"SELECT Id FROM Nosuch WHERE Id = 1", 3078},
      {"SELECT * FROM Loop", 3075},
  };
  for (const auto& c : cases) {
    try {
      PlanOf(*t.db, c.statement);
      ADD_FAILURE() << c.statement << " was planned";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, c.number)) << c.statement << ": " << e.number << " " << rt::Utf16ToUtf8(e.description);
    }
  }
  EXPECT_EQ(SelectRows(*t.db, "SELECT COUNT(*) FROM Items"), std::vector<std::string>{"3"});
}

// A part of WHERE left to test that raises on a row a range walk gives
// raises as it does where the table is scanned (Cat has no index).
TEST(SelectPlanTree, APartLeftToTestRaisesOnTheWalkedRowsAsOnAScan) {
  PlanDb t;
  int32_t numbers[2] = {};
  const char* statements[2] = {"SELECT Id FROM Items WHERE Qty BETWEEN 5 AND 7 AND CLng(Name) > 0",
                               "SELECT Id FROM Items WHERE Cat BETWEEN 1 AND 2 AND CLng(Name) > 0"};
  for (int k = 0; k < 2; ++k) {
    try {
      SelectRows(*t.db, statements[k]);
      ADD_FAILURE() << statements[k] << " gave rows";
    } catch (const rt::Error& e) {
      numbers[k] = e.number;
    }
  }
  EXPECT_NE(numbers[0], 0);
  EXPECT_EQ(numbers[0], numbers[1]);
}

int ChangeSchemaIn(const std::string& path) {
  try {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    ExecuteSql(*db, u"ALTER TABLE Items ADD COLUMN Note TEXT(10)");
    ExecuteSql(*db, u"UPDATE Items SET Note = 'new' WHERE Id = 2");
    ExecuteSql(*db, u"DROP INDEX iq ON Items");
    db->Close();
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "schema change: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 1;
  }
  return 0;
}

std::shared_ptr<SelectPlan> KeptPlan(objects::Database& db, const std::string& statement) {
  return DatabaseStatementCache(db).FindSelect(rt::U(statement));
}

// Texts of one shape run one after another on the shape's plan with their
// own numbers: each gives its own rows, whether it is new, comes again at
// once or after another text, takes the plan another text of its shape
// took last (its numbers written into that plan's tree), its number is a
// key, a range bound, an IN item or in a condition no index serves, or a
// subquery reads a saved query.
TEST(SelectPlanTree, TextsOfOneShapeEachGiveTheirOwnRows) {
  PlanDb t;
  t.db->CreateQueryDef(rt::Variant(u"Second"), rt::Variant(u"SELECT Id FROM Items WHERE Id = 2"));
  const struct {
    std::string statement;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT Id, Name FROM Items WHERE Id = 1", {"1|a"}},
      {"SELECT Id, Name FROM Items WHERE Id = 3", {"3|c"}},
      {"SELECT Id, Name FROM Items WHERE Id = 3", {"3|c"}},
      {"SELECT Id, Name FROM Items WHERE Id = 2", {"2|b"}},
      {"SELECT Id, Name FROM Items WHERE Id = 3", {"3|c"}},
      {"SELECT Id, Name FROM Items WHERE Id = 4", {}},
      {"  SELECT Id, Name FROM Items WHERE Id = 1  ", {"1|a"}},
      {"SELECT Id FROM Items WHERE Qty BETWEEN 5 AND 7", {"1", "2"}},
      {"SELECT Id FROM Items WHERE Qty BETWEEN 8 AND 9", {"3"}},
      {"SELECT Id FROM Items WHERE Qty BETWEEN 1 AND 5", {"1"}},
      {"SELECT Id FROM Items WHERE Cat = 1 AND Qty > 6", {"3"}},
      {"SELECT Id FROM Items WHERE Cat = 2 AND Qty > 6", {"2"}},
      {"SELECT Id FROM Items WHERE Cat = 1 AND Qty > 4", {"1", "3"}},
      {"SELECT Id FROM Items WHERE Cat = 2 AND Qty > 8", {}},
      {"SELECT Id FROM Items WHERE Id = 1 OR Id IN (SELECT Id FROM Second)", {"1", "2"}},
      {"SELECT Id FROM Items WHERE Id = 3 OR Id IN (SELECT Id FROM Second)", {"2", "3"}},
      {"SELECT Id FROM Items WHERE Qty = 7.0", {"2"}},
      {"SELECT Id FROM Items WHERE Qty = 9.0", {"3"}},
      // An IN list's numbers, through the index and without one.
      {"SELECT Id FROM Items WHERE Qty IN (5, 9)", {"1", "3"}},
      {"SELECT Id FROM Items WHERE Qty IN (7, 8)", {"2"}},
      {"SELECT Id FROM Items WHERE Cat IN (2, 3)", {"2"}},
      {"SELECT Id FROM Items WHERE Cat IN (1, 3)", {"1", "3"}},
      {"SELECT Id FROM Items WHERE Cat IN (3, 2)", {"2"}},
      {"SELECT Id FROM Items WHERE Qty IN (9, 7)", {"2", "3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectRows(*t.db, c.statement), c.rows) << c.statement;
  // The shape's plan serves a text whose table changed since as a new text would.
  ExecuteSql(*t.db, u"DELETE FROM Items WHERE Id = 3");
  EXPECT_EQ(SelectRows(*t.db, "SELECT Id, Name FROM Items WHERE Id = 3"), std::vector<std::string>{});
  EXPECT_EQ(SelectRows(*t.db, "SELECT Id, Name FROM Items WHERE Id = 2"), std::vector<std::string>{"2|b"});
}

// A plan's ORDER BY is read once and serves every run: each run sorts the
// rows there are then (one is added between runs) by a column the list
// leaves out, a place in the list, an expression, and TOP n of one; a place
// beyond the columns is refused at every run; a saved query whose columns
// moved is sorted by its columns now; parameter values each sort by theirs.
TEST(SelectPlanTree, AKeptOrderBySortsTheRowsOfEachRun) {
  PlanDb t;
  const std::shared_ptr<objects::QueryDef> all =
      t.db->CreateQueryDef(rt::Variant(u"Listed"), rt::Variant(u"SELECT Id, Name FROM Items"));
  using Lines = std::vector<std::string>;
  const struct {
    std::string statement;
    Lines before, after;
  } cases[] = {
      {"SELECT Name FROM Items ORDER BY Qty DESC", {"c", "b", "a"}, {"c", "b", "d", "a"}},
      {"SELECT Id, Name FROM Items ORDER BY 2 DESC", {"3|c", "2|b", "1|a"}, {"4|d", "3|c", "2|b", "1|a"}},
      {"SELECT Id FROM Items ORDER BY Cat, Qty DESC", {"3", "1", "2"}, {"3", "1", "2", "4"}},
      {"SELECT TOP 2 Id FROM Items ORDER BY Qty - 4 * Cat, Id DESC", {"2", "1"}, {"4", "2"}},
      {"SELECT DISTINCT Cat, Qty FROM Items ORDER BY Qty - 4 * Cat DESC", {"1|9", "1|5", "2|7"},
       {"1|9", "1|5", "2|7", "2|6"}},
      {"SELECT * FROM Listed ORDER BY Name DESC", {"3|c", "2|b", "1|a"}, {"4|d", "3|c", "2|b", "1|a"}},
  };
  for (const auto& c : cases)
    for (int run = 0; run < 2; ++run) EXPECT_EQ(SelectRows(*t.db, c.statement), c.before) << c.statement;
  ExecuteSql(*t.db, u"INSERT INTO Items VALUES (4, 2, 6, 'd')");
  for (const auto& c : cases)
    for (int run = 0; run < 2; ++run) EXPECT_EQ(SelectRows(*t.db, c.statement), c.after) << c.statement;

  all->SetSQL(u"SELECT Name, Id FROM Items");
  EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM Listed ORDER BY Name DESC"), (Lines{"d|4", "c|3", "b|2", "a|1"}));
  for (int run = 0; run < 2; ++run)
    ExpectError([&] { SelectRows(*t.db, "SELECT * FROM Items ORDER BY 9"); }, 3075);

  const std::u16string byParameter = u"PARAMETERS k Long; SELECT DISTINCT Id FROM Items ORDER BY Id * k";
  for (const int k : {1, -1, 1}) {
    const SelectParameters values{{u"k", rt::Variant(k)}};
    const rt::Variant v = OpenSelectRecordset(*t.db, byParameter, &values);
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
    ASSERT_TRUE(rs);
    std::string ids;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ids += rt::Utf16ToUtf8(rt::ToText(rs->GetFieldValue(0)));
    EXPECT_EQ(ids, k > 0 ? "1234" : "4321") << k;
  }
}

// The plans kept for these texts are made before another process adds a
// column and drops an index; the same texts then answer with the new
// column and plan without the index, while the plans of the untouched
// table and of the saved query (whose text did not change) stay kept.
TEST(SelectPlanTree, ASchemaChangeInAnotherProcessDropsTheKeptPlansOfItsTable) {
  PlanDb t;
  const std::string star = "SELECT * FROM Items WHERE Id = 2", byQty = "SELECT Id FROM Items WHERE Qty = 7";
  const std::string cats = "SELECT Label FROM Cats WHERE CatId = 2", joined =
      "SELECT Label FROM Cats INNER JOIN Items ON Cats.CatId = Items.Cat WHERE Id = 3";
  EXPECT_EQ(SelectRows(*t.db, star), std::vector<std::string>{"2|2|7|b"});
  EXPECT_EQ(SelectRows(*t.db, byQty), std::vector<std::string>{"2"});
  EXPECT_EQ(SelectRows(*t.db, cats), std::vector<std::string>{"two"});
  EXPECT_EQ(SelectRows(*t.db, joined), std::vector<std::string>{"one"});
  EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM Cheap"), (std::vector<std::string>{"1|5", "2|7"}));
  EXPECT_NE(PlanOf(*t.db, byQty).find("IndexLookup(Qty)"), std::string::npos) << PlanOf(*t.db, byQty);
  const std::shared_ptr<SelectPlan> catsPlan = KeptPlan(*t.db, cats), queryPlan = KeptPlan(*t.db, "SELECT * FROM Cheap");
  ASSERT_TRUE(catsPlan && queryPlan && KeptPlan(*t.db, joined) && KeptPlan(*t.db, star));

  const pid_t child = ::fork();
  if (child == 0) ::_exit(ChangeSchemaIn(rt::Utf16ToUtf8(t.s.Path(t.file))));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(SelectRows(*t.db, cats), std::vector<std::string>{"two"});  // the read that sees the change
  EXPECT_EQ(KeptPlan(*t.db, cats), catsPlan);
  EXPECT_EQ(KeptPlan(*t.db, "SELECT * FROM Cheap"), queryPlan);
  EXPECT_EQ(KeptPlan(*t.db, star), nullptr);
  EXPECT_EQ(KeptPlan(*t.db, joined), nullptr);
  EXPECT_EQ(SelectRows(*t.db, star), std::vector<std::string>{"2|2|7|b|new"});
  EXPECT_EQ(SelectRows(*t.db, byQty), std::vector<std::string>{"2"});
  EXPECT_EQ(PlanOf(*t.db, byQty),
            "Project: Id\n"
            "  Filter: Qty = 7 (as each row is read)\n"
            "    Table Items: Scan\n");
  EXPECT_EQ(SelectRows(*t.db, "SELECT Note FROM Items WHERE Id = 2"), std::vector<std::string>{"new"});
  EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM Cheap"), (std::vector<std::string>{"1|5", "2|7"}));
  EXPECT_EQ(SelectRows(*t.db, joined), std::vector<std::string>{"one"});
}

// A plan of a join bound at its runs, run again after a column of one of its
// tables was dropped and one added (here, or by another process), reads the
// columns the tables have now: the join binds them afresh and reads no
// column at the place the old definition had it.
TEST(SelectPlanTree, AKeptJoinRunAfterAColumnChangeBindsTheNewColumns) {
  const std::string text =
      "SELECT * FROM Items INNER JOIN Cats ON Items.Cat = Cats.CatId WHERE Cats.Label <> 'x' AND Items.Name <> 'b'";
  const std::string hashed = "SELECT Items.Name, Cats.Label FROM Cats LEFT JOIN Items ON Cats.CatId = Items.Cat "
                             "WHERE Items.Name <> 'a'";
  const char16_t* changes[] = {u"ALTER TABLE Items DROP COLUMN Qty", u"ALTER TABLE Cats ADD COLUMN Note TEXT(5)"};
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "another process" : "this process");
    PlanDb t;
    EXPECT_EQ(SelectRows(*t.db, text), (std::vector<std::string>{"1|1|5|a|1|one", "3|1|9|c|1|one"}));
    EXPECT_EQ(SelectRows(*t.db, hashed), (std::vector<std::string>{"c|one", "b|two"}));
    const std::shared_ptr<SelectPlan> plan = KeptPlan(*t.db, text), hashPlan = KeptPlan(*t.db, hashed);
    ASSERT_TRUE(plan && hashPlan);
    if (elsewhere) {
      const pid_t child = ::fork();
      if (child == 0) {
        try {
          auto engine = sql::NewEngine();
          auto db = engine->OpenDatabase(rt::U(rt::Utf16ToUtf8(t.s.Path(t.file))));
          for (const char16_t* change : changes) ExecuteSql(*db, change);
          ExecuteSql(*db, u"UPDATE Cats SET Note = 'n' WHERE CatId = 1");
          db->Close();
        } catch (const rt::Error&) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      for (const char16_t* change : changes) ExecuteSql(*t.db, change);
      ExecuteSql(*t.db, u"UPDATE Cats SET Note = 'n' WHERE CatId = 1");
    }
    SelectRows(*t.db, "SELECT COUNT(*) FROM Cats");  // the read that sees the change
    // The plans bound to the old columns run again as they were kept, their
    // stamps taken anew so that no check drops them first.
    for (const auto& [statement, kept] : {std::pair{text, plan}, std::pair{hashed, hashPlan}}) {
      kept->Reads = PlanReads(*t.db, *kept);
      DatabaseStatementCache(*t.db).KeepSelect(rt::U(statement), kept);
    }
    EXPECT_EQ(SelectRows(*t.db, text), (std::vector<std::string>{"1|1|a|1|one|n", "3|1|c|1|one|n"}));
    EXPECT_EQ(SelectRows(*t.db, hashed), (std::vector<std::string>{"c|one", "b|two"}));
    EXPECT_EQ(KeptPlan(*t.db, text), plan);
    EXPECT_EQ(KeptPlan(*t.db, hashed), hashPlan);
  }
}

// A table's layout number stays while rows are written through SQL and
// through a recordset, so that the plans bound to it stay bound; a change
// of its columns gives it a new one.
TEST(SelectPlanTree, RowWritesKeepATablesLayoutAndAColumnChangeRenewsIt) {
  PlanDb t;
  auto layout = [&] { return t.db->GetTableDefs()->Find(u"Items")->Descriptor.Layout.Value(); };
  const uint64_t first = layout();
  ASSERT_NE(first, 0u);
  ExecuteSql(*t.db, u"INSERT INTO Items VALUES (4, 2, 11, 'd')");
  ExecuteSql(*t.db, u"UPDATE Items SET Qty = Qty + 1 WHERE Cat = 1");
  ExecuteSql(*t.db, u"DELETE FROM Items WHERE Id = 4");
  EXPECT_EQ(layout(), first);
  {
    auto rs = t.db->GetTableDefs()->Find(u"Items")->OpenRecordset();
    rs->AddNew();
    rs->SetFieldValue(0, rt::Variant(int32_t{5}));
    rs->Update();
  }
  EXPECT_EQ(layout(), first);
  EXPECT_EQ(SelectRows(*t.db, "SELECT Id FROM Items WHERE Qty > 6"), (std::vector<std::string>{"2", "3"}));
  ExecuteSql(*t.db, u"ALTER TABLE Items ADD COLUMN Note TEXT(5)");
  EXPECT_NE(layout(), first);
  EXPECT_NE(layout(), 0u);
}

// The kept plans of a table read through an alias, as a join's side and
// as comma items are dropped when another process drops a column of the
// table: the next runs read the columns it has now, and a name of the
// dropped column is refused, not read at the place the column had.
TEST(SelectPlanTree, AColumnDroppedInAnotherProcessDropsThePlansReadingItsTableUnderOtherNames) {
  PlanDb t;
  const struct {
    std::string statement;
    std::vector<std::string> before, after;
  } cases[] = {
      {"SELECT * FROM Items AS i WHERE i.Id > 1", {"2|2|7|b", "3|1|9|c"}, {"2|2|b", "3|1|c"}},
      {"SELECT i.Name, c.Label FROM Items AS i INNER JOIN Cats AS c ON i.Cat = c.CatId WHERE i.Id > 1",
       {"b|two", "c|one"}, {"b|two", "c|one"}},
      {"SELECT * FROM Cats AS c INNER JOIN Items AS i ON c.CatId = i.Cat WHERE i.Name <> 'a'",
       {"1|one|3|1|9|c", "2|two|2|2|7|b"}, {"1|one|3|1|c", "2|two|2|2|b"}},
      {"SELECT * FROM Items AS i, Cats AS c, Cats WHERE i.Cat = c.CatId AND c.CatId = Cats.CatId AND i.Id < 3",
       {"1|1|5|a|1|one|1|one", "2|2|7|b|2|two|2|two"}, {"1|1|a|1|one|1|one", "2|2|b|2|two|2|two"}},
  };
  const std::string dropped = "SELECT i.Id FROM Items AS i, Cats WHERE i.Cat = Cats.CatId AND i.Qty > 6";
  EXPECT_EQ(SelectRows(*t.db, dropped), (std::vector<std::string>{"2", "3"}));
  for (const auto& c : cases)
    for (int run = 0; run < 2; ++run) EXPECT_EQ(SelectRows(*t.db, c.statement), c.before) << c.statement;
  for (const auto& c : cases) ASSERT_TRUE(KeptPlan(*t.db, c.statement)) << c.statement;

  objects::testing::ExecuteInAnotherProcess(t.s.Path(t.file), {u"ALTER TABLE Items DROP COLUMN Qty"});
  SelectRows(*t.db, "SELECT COUNT(*) FROM Cats");  // the read that sees the change
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(KeptPlan(*t.db, c.statement), nullptr);
    for (int run = 0; run < 2; ++run) EXPECT_EQ(SelectRows(*t.db, c.statement), c.after);
  }
  try {
    SelectRows(*t.db, dropped);
    ADD_FAILURE() << "a dropped column was read";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 3085) << rt::Utf16ToUtf8(e.description);
  }
}

// This process's own schema changes drop the plans of what they touch: a
// table made under the name a kept plan could not find, a column added, an
// index made and dropped, a table dropped, a saved query rewritten; the
// plans of the other tables and queries stay kept.
TEST(SelectPlanTree, ASchemaChangeHereDropsOnlyThePlansOfWhatItTouched) {
  PlanDb t;
  const std::string texts[] = {"SELECT Label FROM Cats WHERE CatId = 1", "SELECT * FROM Items WHERE Id = 1",
                               "SELECT * FROM Cheap", "SELECT * FROM Later"};
  const struct {
    std::u16string change;
    std::vector<bool> dropped;  // by texts
  } cases[] = {
      {u"CREATE TABLE Later (A LONG)", {false, false, false, true}},
      {u"ALTER TABLE Items ADD COLUMN Note TEXT(10)", {false, true, false, false}},
      {u"CREATE INDEX ic ON Items (Cat)", {false, true, false, false}},
      {u"DROP INDEX ic ON Items", {false, true, false, false}},
      {u"DROP TABLE Later", {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.change));
    std::vector<std::shared_ptr<const SelectPlan>> before;
    for (const std::string& text : texts) before.push_back(SelectPlanOf(*t.db, rt::U(text)));
    ExecuteSql(*t.db, c.change);
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(KeptPlan(*t.db, texts[i]), c.dropped[i] ? nullptr : before[i]) << texts[i];
  }
  EXPECT_EQ(SelectRows(*t.db, texts[1]), std::vector<std::string>{"1|1|5|a|Null"});
  try {
    SelectRows(*t.db, texts[3]);
    ADD_FAILURE() << "a dropped table was read";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, rt::OnBase(3078));
  }

  const std::shared_ptr<const SelectPlan> cats = SelectPlanOf(*t.db, rt::U(texts[0]));
  SelectPlanOf(*t.db, rt::U(texts[2]));
  t.db->GetQueryDefs()->Item(rt::Variant(u"Cheap"))->SetSQL(u"SELECT Id FROM Items WHERE Qty > 8");
  EXPECT_EQ(KeptPlan(*t.db, texts[2]), nullptr);
  EXPECT_EQ(KeptPlan(*t.db, texts[0]), cats);
  EXPECT_EQ(SelectRows(*t.db, texts[2]), std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace sql::testing
