#include "engine/sql/select_executor.h"

#include <map>

#include "automation/error.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/select_test_util.h"

namespace sql::testing {
namespace {

using Lines = std::vector<std::string>;

std::vector<TestTable> ShopTables() {
  TestTable customers{u"Customers", {{u"ID"}, {u"Name", 10}, {u"City", 10}}, {}, {u"ID"}, true};
  customers.rows = {{V(1), V("Ann"), V("Paris")},
                    {V(2), V("Bob"), V("London")},
                    {V(3), V("Cid"), V("Paris")},
                    {V(4), V("Dee"), Nul()},
                    {V(5), V("Eve"), V("Rome")}};
  TestTable orders{u"Orders",
                   {{u"OrderID"}, {u"CustomerID"}, {u"Amount", 7}, {u"Item Description", 10}},
                   {},
                   {u"OrderID", u"CustomerID"},
                   true};
  orders.rows = {{V(10), V(1), V(5.5), V("pen")},
                 {V(11), V(1), V(20.0), V("book")},
                 {V(12), V(2), V(7.0), V("ink")},
                 {V(13), V(3), Nul(), V("pad")},
                 {V(14), V(9), V(3.0), V("cap")}};
  TestTable emp{u"Emp", {{u"Id"}, {u"Dept", 10}, {u"Pay", 7}}, {}, {}, false};
  emp.rows = {{V(1), V("Sales"), V(10.0)},
              {V(2), V("sales "), V(20.0)},
              {V(3), V("IT"), V(5.0)},
              {V(4), Nul(), V(1.0)},
              {V(5), Nul(), V(2.0)}};
  return {customers, orders, emp};
}

class SelectExecutorTest : public ::testing::Test {
 protected:
  SelectDb shop{ShopTables()};

  Lines Rows(const char* sql) {
    auto rs = shop.Open(sql);
    EXPECT_TRUE(rs) << sql;
    return rs ? RowTexts(*rs) : Lines{};
  }
  rt::Error ErrorOf(const char* sql) {
    try {
      shop.Open(sql);
    } catch (const rt::Error& e) {
      return e;
    }
    ADD_FAILURE() << "no error for " << sql;
    return rt::Error(0, u"", u"");
  }
};

TEST_F(SelectExecutorTest, QueriesOverOneTable) {
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      {"SELECT Name FROM Customers WHERE City = 'Paris'", {"Ann", "Cid"}},
      {"SELECT Name, City FROM Customers WHERE City IS NULL", {"Dee|Null"}},
      {"SELECT * FROM Customers WHERE ID = 3", {"3|Cid|Paris"}},
      {"SELECT c.Name FROM Customers AS c WHERE c.ID = 2", {"Bob"}},
      {"SELECT Name, City FROM Customers ORDER BY City DESC, Name",
       {"Eve|Rome", "Ann|Paris", "Cid|Paris", "Bob|London", "Dee|Null"}},
      {"SELECT Name, City FROM Customers ORDER BY City, Name DESC",
       {"Dee|Null", "Bob|London", "Cid|Paris", "Ann|Paris", "Eve|Rome"}},
      // ORDER BY sorts by a column the result leaves out too.
      {"SELECT Name FROM Customers ORDER BY City DESC", {"Eve", "Ann", "Cid", "Bob", "Dee"}},
      {"SELECT TOP 2 Name FROM Customers ORDER BY Name DESC", {"Eve", "Dee"}},
      {"SELECT TOP 40 PERCENT ID FROM Customers", {"1", "2"}},
      {"SELECT TOP 150 PERCENT ID FROM Customers WHERE ID < 3", {"1", "2"}},
      {"SELECT TOP 9 ID FROM Customers WHERE ID > 3", {"4", "5"}},
      {"SELECT DISTINCT City FROM Customers", {"Paris", "London", "Null", "Rome"}},
      {"SELECT ID FROM Customers ORDER BY NoSuchColumn", {"1", "2", "3", "4", "5"}},
      {"SELECT [Item Description] FROM Orders ORDER BY [Item Description]", {"book", "cap", "ink", "pad", "pen"}},
      {"SELECT OrderID, Amount FROM Orders ORDER BY Amount", {"13|Null", "14|3", "10|5.5", "12|7", "11|20"}},
      {"SELECT Name & '-' & City AS NC FROM Customers WHERE ID < 3", {"Ann-Paris", "Bob-London"}},
      {"SELECT ID * 2 AS Twice FROM Customers WHERE ID = 2", {"4"}},
      {"-- comment\nSELECT Name FROM Customers /* block */ WHERE ID = 1;", {"Ann"}},
      {"SELECT Name FROM Customers WHERE ID IN (SELECT CustomerID FROM Orders WHERE Amount > 6)", {"Ann", "Bob"}},
      {"SELECT Name FROM Customers WHERE DLookup(\"Item Description\", \"Orders\", \"CustomerID = 2\") = 'ink' AND "
       "ID = 5",
       {"Eve"}},
      {"SELECT * FROM Customers HAVING ID > 1", {"1|Ann|Paris", "2|Bob|London", "3|Cid|Paris", "4|Dee|Null",
                                                  "5|Eve|Rome"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
}

TEST_F(SelectExecutorTest, TablesPassThroughAndFilteredTablesKeepTheirLocators) {
  auto table = shop.db->GetTableDefs()->Find(u"Customers");
  for (const char* sql : {"Customers", "[Customers];", "SELECT * FROM Customers"}) {
    auto rs = shop.Open(sql);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->GetTableDef(), table) << sql;
    EXPECT_TRUE(rs->Updatable()) << sql;
    EXPECT_EQ(rs->RecordCount(), 5) << sql;
  }

  std::map<std::string, std::u16string> locatorOf;  // stored locator by ID
  auto all = shop.Open("Customers");
  for (all->MoveFirst(); !all->IsEOF(); all->MoveNext())
    locatorOf[rt::Utf16ToUtf8(rt::ToText(all->GetFieldValue(0)))] = all->CurrentRowLocator();

  for (const char* sql : {"SELECT * FROM Customers WHERE ID > 1 ORDER BY Name DESC",
                          "SELECT TOP 2 * FROM Customers ORDER BY City DESC", "SELECT * FROM Customers WHERE ID = 4"}) {
    auto rs = shop.Open(sql);
    ASSERT_TRUE(rs);
    EXPECT_TRUE(rs->Updatable()) << sql;
    EXPECT_FALSE(rs->IsDerivedResult()) << sql;
    EXPECT_EQ(rs->Descriptor().TdefPage, table->Descriptor.TdefPage) << sql;
    ASSERT_GT(rs->RecordCount(), 0) << sql;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
      EXPECT_EQ(rs->CurrentRowLocator(), locatorOf[rt::Utf16ToUtf8(rt::ToText(rs->GetFieldValue(0)))]) << sql;
  }
}

TEST_F(SelectExecutorTest, DerivedResultsAreNotUpdatable) {
  for (const char* sql :
       {"SELECT Name FROM Customers", "SELECT DISTINCT * FROM Customers", "SELECT COUNT(*) FROM Customers",
        "SELECT * FROM Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID",
        "SELECT * FROM Customers, Orders", "SELECT 42", "SELECT Dept FROM Emp GROUP BY Dept"}) {
    auto rs = shop.Open(sql);
    ASSERT_TRUE(rs) << sql;
    EXPECT_TRUE(rs->IsDerivedResult()) << sql;
    EXPECT_FALSE(rs->Updatable()) << sql;
    if (rs->RecordCount() > 0) {
      rs->MoveFirst();
      EXPECT_EQ(rs->CurrentRowLocator(), u"0|0") << sql;
    }
  }
}

TEST_F(SelectExecutorTest, RowsWithoutASourceAreEvaluated) {
  auto rs = shop.Open("SELECT 42");
  EXPECT_EQ(rs->Descriptor().Name, u"ScalarResult");
  EXPECT_EQ(ColumnNames(*rs), Lines{"ExprResult"});
  rs->MoveFirst();
  EXPECT_EQ(rs->GetFieldValue(0), rt::Variant(int32_t{42}));
  EXPECT_EQ(Rows("SELECT 1+1"), Lines{"2"});
  EXPECT_EQ(Rows("SELECT 'a'"), Lines{"a"});
  EXPECT_EQ(Rows("SELECT 'x' & 'y' AS xy, 2 * 3"), Lines{"xy|6"});
  EXPECT_EQ(Rows("SELECT DCount(\"*\", \"Orders\", \"CustomerID = 1\")"), Lines{"2"});
}

TEST_F(SelectExecutorTest, SourceErrors) {
  const struct {
    const char* sql;
    int32_t number;
    const char* description;
  } cases[] = {
      {"SELECT * FROM nosuch", 3078, "The Quorindale database engine cannot find the input table or query 'nosuch'."},
      {"SELECT * FROM nosuch n", 3078,
       "The Quorindale database engine cannot find the input table or query 'nosuch n'."},
      {"nosuch", 3078, "The Quorindale database engine cannot find the input table or query 'nosuch'."},
      {"SELECT * FROM Customers, nosuch", 3078,
       "The Quorindale database engine cannot find the input table or query 'nosuch'."},
      {"SELECT * FROM Customers JOIN Orders ON Customers.ID = Orders.CustomerID", 3078, nullptr},
      {"transform Sum(x) SELECT a FROM t GROUP BY a PIVOT b", 3075,
       "Crosstab query (TRANSFORM) is not supported for direct datasheet rendering. Please inspect in SQL View."},
      {"SELECT * FROM nosuch INNER JOIN Orders ON nosuch.ID = Orders.CustomerID", 3078,
       "Cannot find table or query 'nosuch' in JOIN."},
      {"SELECT * FROM Customers LEFT JOIN nosuch ON Customers.ID = nosuch.ID", 3078,
       "Cannot find table or query 'nosuch' in JOIN."},
  };
  for (const auto& c : cases) {
    const rt::Error e = ErrorOf(c.sql);
    EXPECT_TRUE(rt::IsError(e, c.number)) << c.sql << ": " << e.number;
    EXPECT_EQ(e.number, rt::OnBase(c.number)) << c.sql;
    EXPECT_EQ(e.source, u"Database.OpenRecordset") << c.sql;
    if (c.description) {
      EXPECT_EQ(rt::Utf16ToUtf8(e.description), c.description) << c.sql;
    }
  }
}

TEST_F(SelectExecutorTest, Joins) {
  const struct {
    const char* sql;
    Lines rows;
  } cases[] = {
      {"SELECT Name, OrderID FROM Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID",
       {"Ann|10", "Ann|11", "Bob|12", "Cid|13"}},
      {"SELECT Name, OrderID FROM Customers AS c INNER JOIN Orders AS o ON o.CustomerID = c.ID",
       {"Ann|10", "Ann|11", "Bob|12", "Cid|13"}},
      {"SELECT Name, OrderID FROM Customers LEFT JOIN Orders ON Customers.ID = Orders.CustomerID",
       {"Ann|10", "Ann|11", "Bob|12", "Cid|13", "Dee|Null", "Eve|Null"}},
      {"SELECT Name, OrderID FROM Customers RIGHT OUTER JOIN Orders ON Customers.ID = Orders.CustomerID",
       {"Ann|10", "Ann|11", "Bob|12", "Cid|13", "Null|14"}},
      // Every conjunct of ON applies to each pair.
      {"SELECT Name, OrderID FROM Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID AND "
       "Orders.Amount > 6",
       {"Ann|11", "Bob|12"}},
      {"SELECT Name, OrderID FROM Customers LEFT JOIN Orders ON (Customers.ID = Orders.CustomerID AND "
       "Orders.Amount > 6)",
       {"Ann|11", "Bob|12", "Cid|Null", "Dee|Null", "Eve|Null"}},
      {"SELECT Name, OrderID FROM Customers RIGHT JOIN Orders ON Customers.ID = Orders.CustomerID AND "
       "Orders.Amount > 6",
       {"Ann|11", "Bob|12", "Null|10", "Null|13", "Null|14"}},
      // Qualified names pick the column of their side.
      {"SELECT c.ID, o.OrderID FROM Customers c INNER JOIN Orders o ON c.ID = o.CustomerID WHERE o.Amount >= 7 "
       "ORDER BY o.OrderID DESC",
       {"2|12", "1|11"}},
      {"SELECT Name, e.Pay FROM (Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID) INNER JOIN Emp "
       "AS e ON Orders.OrderID = e.Id",
       {}},
      {"SELECT Name, e.Id FROM (Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID) LEFT JOIN Emp AS "
       "e ON Customers.ID = e.Id WHERE OrderID > 10",
       {"Ann|1", "Bob|2", "Cid|3"}},
      // An ON condition of other comparisons is tested on every pair.
      {"SELECT Name FROM Customers INNER JOIN Orders ON Customers.ID > Orders.CustomerID",
       {"Bob", "Bob", "Cid", "Cid", "Cid", "Dee", "Dee", "Dee", "Dee", "Eve", "Eve", "Eve", "Eve"}},
      // A comma list is a cross product, filtered by WHERE.
      {"SELECT Name, OrderID FROM Customers, Orders WHERE Customers.ID = Orders.CustomerID AND Amount > 6",
       {"Ann|11", "Bob|12"}},
      {"SELECT COUNT(*) FROM Customers, Orders", {"25"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;

  auto rs = shop.Open("SELECT * FROM Customers INNER JOIN Orders ON Customers.ID = Orders.CustomerID");
  EXPECT_EQ(rs->Descriptor().Name, u"JoinedRecordset");
  EXPECT_EQ(ColumnNames(*rs), (Lines{"ID", "Name", "City", "OrderID", "CustomerID", "Amount", "Item Description"}));
  EXPECT_EQ(rs->Descriptor().Columns[0].TableName, u"Customers");
  EXPECT_EQ(rs->Descriptor().Columns[3].TableName, u"Orders");
}

// A query and the rows it must give, in order.
struct SelectRowsCase {
  const char* sql;
  Lines rows;
};

void ExpectRows(SelectDb& db, std::initializer_list<SelectRowsCase> cases) {
  for (const SelectRowsCase& c : cases) {
    auto rs = db.Open(c.sql);
    ASSERT_TRUE(rs) << c.sql;
    EXPECT_EQ(RowTexts(*rs), c.rows) << c.sql;
  }
}

// Small tables that show one wrong result each, as a user would meet it.
TEST(SelectResults, SignsAndExpressionsEndingInAQualifiedColumn) {
  TestTable t{u"T", {{u"ID"}, {u"n"}}, {{V(1), V(4)}, {V(2), V(-3)}, {V(3), Nul()}}, {}};
  TestTable u{u"U", {{u"ID"}, {u"a"}, {u"b"}}, {{V(1), V(1), V(10)}}, {}};
  SelectDb db({t, u});
  ExpectRows(db, {
      {"SELECT ID FROM T WHERE -n > 0", {"2"}},
      {"SELECT ID FROM T WHERE NOT (-n > 0)", {"1", "3"}},
      {"SELECT -n AS x, -(n) AS y, -NZ(n, 0) AS z, 5 * -n AS w FROM T",
       {"-4|-4|-4|-20", "3|3|3|15", "Null|Null|0|0"}},
      {"SELECT a + U.b AS x, U.b + a AS y, a + b AS b FROM U", {"11|11|11"}},
      {"SELECT ID FROM U WHERE a + U.b = 10", {}},
      {"SELECT ID FROM U WHERE a + U.b = 11", {"1"}},
      {"SELECT SUM(a + U.b) AS s, MAX(-U.b) AS m FROM U", {"11|-10"}},
      {"SELECT p.a + q.b AS x FROM U AS p INNER JOIN U AS q ON p.ID = q.ID", {"11"}},
  });
  // A domain function takes a field name, not an expression ending in one.
  try {
    db.Open("SELECT DSum('a + U.b', 'U') AS s FROM U");
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, rt::OnBase(3265));
  }
}

TEST(SelectResults, JoinKeysComeFromTheColumnTheirQualifierNames) {
  TestTable a{u"A", {{u"ID"}, {u"k"}}, {{V(1), Nul()}}, {}};
  TestTable b{u"B", {{u"ID"}, {u"k"}, {u"n"}}, {{V(1), V(5), V(7)}}, {}};
  TestTable c{u"C", {{u"ID"}, {u"k"}}, {{V(7), V(5)}}, {}};
  TestTable d{u"D", {{u"ID"}, {u"k"}, {u"n"}}, {{V(1), V(1), V(2)}, {V(2), V(2), V(3)}}, {}};
  SelectDb db({a, b, c, d});
  ExpectRows(db, {
      // A Null key joins nothing, though a later column of its name holds 5.
      {"SELECT p.ID, q.ID, r.ID FROM (A AS p INNER JOIN B AS q ON p.ID = q.ID) LEFT JOIN C AS r ON p.k = r.k",
       {"1|1|Null"}},
      {"SELECT p.ID, q.ID, r.ID FROM (A AS p INNER JOIN B AS q ON p.ID = q.ID) INNER JOIN C AS r ON p.k = r.k", {}},
      {"SELECT p.ID, q.ID, r.ID FROM (A AS p INNER JOIN B AS q ON p.ID = q.ID) INNER JOIN C AS r ON r.k = q.k",
       {"1|1|7"}},
      // A side with an alias answers to its alias only.
      {"SELECT D.ID, x.ID FROM D INNER JOIN D AS x ON D.k = x.n", {"2|1"}},
      {"SELECT D.ID, x.ID FROM D INNER JOIN D AS x ON x.n = D.k", {"2|1"}},
      {"SELECT D.ID, x.ID FROM D AS x INNER JOIN D ON D.k = x.n", {"2|1"}},
  });
  EXPECT_TRUE(QualifierNamesSide(u"x", u"D", u"x"));
  EXPECT_FALSE(QualifierNamesSide(u"D", u"D", u"x"));
  EXPECT_TRUE(QualifierNamesSide(u"d", u"D", u"D"));
  EXPECT_FALSE(QualifierNamesSide(u"", u"D", u"D"));
  EXPECT_FALSE(QualifierNamesSide(u"D", u"", u""));
}

// A comma list whose WHERE requires an equality between two items joins
// them by hash; the rows and their order are those of the filtered cross
// product, which the same condition gives when an OR keeps the join from
// being planned.
TEST(SelectResults, CommaJoinsGiveTheRowsOfTheFilteredCrossProduct) {
  TestTable p{u"P", {{u"ID"}, {u"k", 10}, {u"x", 7}},
              {{V(1), V("abc"), V(5.0)},
               {V(2), V("ABC "), V(0.0)},
               {V(3), Nul(), V(2.0)},
               {V(4), V("q.k"), V(-1.0)},
               {V(5), V("\uFF41\uFF42\uFF43"), V(5.0)},
               {V(6), V("5"), Nul()}},
              {}};
  TestTable q{u"Q", {{u"ID"}, {u"k", 10}, {u"y"}},
              {{V(10), V("ABC"), V(5)}, {V(11), Nul(), V(0)}, {V(12), V("5.0"), V(2)}, {V(13), V("abc"), Nul()},
               {V(14), V("x"), V(5)}, {V(15), V("p.k"), V(1)}},
              {}};
  TestTable r{u"R", {{u"ID"}, {u"y"}}, {{V(20), V(5)}, {V(21), V(2)}, {V(22), V(5)}}, {}};
  SelectDb db({p, q, r});
  for (const char* where : {"P.k = Q.k", "Q.k = P.k", "k = Q.k", "p.x = q.y", "q.y = p.x", "P.k = q.y",
                            "P.x = Q.k AND Q.ID > 10", "P.x = Q.y AND Q.y = R.y", "R.y = P.x AND Q.ID = 10",
                            "P.ID = P.ID AND Q.k = P.k", "P.ID = Q.y AND R.y = Q.y"}) {
    const std::string joined = std::string("SELECT * FROM P, Q, R WHERE ") + where;
    const std::string crossed = std::string("SELECT * FROM P, Q, R WHERE (") + where + " OR 1 = 0)";
    auto planned = db.Open(joined.c_str());
    auto filtered = db.Open(crossed.c_str());
    ASSERT_TRUE(planned && filtered) << where;
    EXPECT_EQ(RowTexts(*planned), RowTexts(*filtered)) << where;
  }
  // Texts meet ignoring case and width but not trailing blanks, numbers as
  // numbers; a Null right operand compares the left text with its text as
  // written ("q.k" meets the Null of Q.k, "p.k" the Null of P.k).
  auto rs = db.Open("SELECT a.ID, b.ID FROM P AS a, Q AS b WHERE a.k = b.k");
  ASSERT_TRUE(rs);
  EXPECT_EQ(RowTexts(*rs), (Lines{"1|10", "1|13", "5|10", "5|13", "6|12"}));
  rs = db.Open("SELECT P.ID, Q.ID FROM P, Q WHERE P.k = Q.k");
  ASSERT_TRUE(rs);
  EXPECT_EQ(RowTexts(*rs), (Lines{"1|10", "1|13", "4|11", "5|10", "5|13", "6|12"}));
  rs = db.Open("SELECT P.ID, Q.ID FROM P, Q WHERE Q.k = P.k");
  ASSERT_TRUE(rs);
  EXPECT_EQ(RowTexts(*rs), (Lines{"1|10", "1|13", "3|15", "5|10", "5|13", "6|12"}));
}

TEST_F(SelectExecutorTest, SelectListAndGrouping) {
  const struct {
    const char* sql;
    Lines names;
    Lines rows;
  } cases[] = {
      {"SELECT COUNT(*) FROM Orders", {"CountOf*"}, {"5"}},
      // The table's first columns in their order take each source row cut
      // to the list; other lists make their rows anew.
      {"SELECT ID, Name FROM Customers WHERE ID = 3", {"ID", "Name"}, {"3|Cid"}},
      {"SELECT ID FROM Customers WHERE ID > 3", {"ID"}, {"4", "5"}},
      {"SELECT ID, Name FROM Customers WHERE City = 'Paris'", {"ID", "Name"}, {"1|Ann", "3|Cid"}},
      {"SELECT ID, Name, ID AS Again FROM Customers WHERE ID = 2", {"ID", "Name", "Again"}, {"2|Bob|2"}},
      {"SELECT Name, ID FROM Customers WHERE ID = 1", {"Name", "ID"}, {"Ann|1"}},
      {"SELECT SUM([Amount]) AS total FROM Orders", {"total"}, {"35.5"}},
      // the first and the last row's value, in the order the rows are read
      {"SELECT FIRST(Amount), LAST(Amount) FROM Orders", {"FirstOfAmount", "LastOfAmount"}, {"5.5|3"}},
      {"SELECT COUNT(*) FROM Orders WHERE 1 = 0", {"CountOf*"}, {"0"}},
      {"SELECT SUM(Amount) + COUNT(*) AS s FROM Orders", {"s"}, {"40.5"}},
      {"SELECT Dept, COUNT(*) AS n FROM Emp GROUP BY Dept", {"Dept", "n"}, {"Sales|2", "IT|1", "Null|2"}},
      {"SELECT Dept, SUM(Pay) AS total, [total] * 2 AS twice FROM Emp GROUP BY Dept HAVING COUNT(*) > 1",
       {"Dept", "total", "twice"},
       {"Sales|30|60", "Null|3|6"}},
      // Earlier output columns named in a grouped item: whole operands, in
      // a call, under a sign, and in IIF's test, which reads them as text.
      {"SELECT Dept, SUM(Pay) AS total, COUNT(*) AS n, ROUND([total] / [n], 1) AS mean, -[total] + 1 AS neg, "
       "IIF([total] > 10, 'big', 'small') AS size FROM Emp GROUP BY Dept",
       {"Dept", "total", "n", "mean", "neg", "size"},
       {"Sales|30|2|15|-29|big", "IT|5|1|5|-4|small", "Null|3|2|1.5|-2|small"}},
      // HAVING's calls each read their group's total: one call twice, a
      // total the select list takes too, calls inside an expression.
      {"SELECT Dept FROM Emp GROUP BY Dept HAVING SUM(Pay) > 4 AND SUM(Pay) < 30", {"Dept"}, {"IT"}},
      {"SELECT Dept, SUM(Pay) AS total FROM Emp GROUP BY Dept HAVING SUM(Pay) >= 5", {"Dept", "total"},
       {"Sales|30", "IT|5"}},
      {"SELECT Dept FROM Emp GROUP BY Dept HAVING sum(pay) / count(*) = 5 AND MAX(Pay) = 5", {"Dept"}, {"IT"}},
      {"SELECT CustomerID, MAX(Amount) AS top FROM Orders GROUP BY CustomerID ORDER BY top DESC",
       {"CustomerID", "top"},
       {"1|20", "2|7", "9|3", "3|Null"}},
      {"SELECT c.* FROM Customers AS c WHERE c.ID = 1", {"ID", "Name", "City"}, {"1|Ann|Paris"}},
      {"SELECT Customers.* FROM Customers AS c WHERE c.ID = 1", {}, {""}},
      {"SELECT Customers.Name & Customers.City FROM Customers WHERE ID = 1", {"City"}, {"AnnParis"}},
      // An item copies the column it names, not one its alias names.
      {"SELECT Name AS ID, ID AS Key FROM Customers WHERE ID = 2", {"ID", "Key"}, {"Bob|2"}},
      {"SELECT City AS Place FROM Customers WHERE ID = 2", {"Place"}, {"London"}},
  };
  for (const auto& c : cases) {
    auto rs = shop.Open(c.sql);
    ASSERT_TRUE(rs) << c.sql;
    EXPECT_EQ(ColumnNames(*rs), c.names) << c.sql;
    if (!c.names.empty()) {
      EXPECT_EQ(RowTexts(*rs), c.rows) << c.sql;
    }
    // A row holds the listed columns and no more.
    if (rs->RecordCount() > 0) {
      rs->MoveFirst();
      EXPECT_THROW(rs->GetFieldValue(static_cast<int32_t>(c.names.size())), rt::Error) << c.sql;
    }
  }
  auto count = shop.Open("SELECT COUNT(*) FROM Orders");
  EXPECT_EQ(count->Descriptor().Columns[0].Type, 4);
  auto text = shop.Open("SELECT Name & City FROM Customers");
  EXPECT_EQ(text->Descriptor().Columns[0].Type, 10);
  EXPECT_EQ(text->Descriptor().Columns[0].Length, 255);
}

TEST(SelectGrouping, ValuesWrittenIntoLaterColumnsStayValues) {
  TestTable labels{u"Labels", {{u"Id"}, {u"Label", 10}}, {{V(1), V("[n]")}, {V(2), V("[n]")}, {V(3), V("x\"y")}}, {}};
  SelectDb db({labels});
  auto rs = db.Open("SELECT Label, COUNT(*) AS n, TRIM([Label]) AS t, [n] * 10 AS tens FROM Labels GROUP BY Label");
  EXPECT_EQ(RowTexts(*rs), (Lines{"[n]|2|[n]|20", "x\"y|1|x\"y|10"}));
}

TEST_F(SelectExecutorTest, SavedQueries) {
  shop.AddQuery(u"Paris", u"SELECT * FROM Customers WHERE City = 'Paris'");
  shop.AddQuery(u"Self", u"SELECT * FROM Self");
  shop.AddQuery(u"Ping", u"SELECT * FROM Pong WHERE ID > 0");
  shop.AddQuery(u"Pong", u"Ping");
  shop.AddQuery(u"Named", u"Named");
  EXPECT_EQ(Rows("Paris"), (Lines{"1|Ann|Paris", "3|Cid|Paris"}));
  EXPECT_EQ(Rows("SELECT Name FROM Paris ORDER BY Name DESC"), (Lines{"Cid", "Ann"}));
  auto rs = shop.Open("SELECT x.* FROM Paris AS x");
  EXPECT_EQ(RowTexts(*rs).size(), 2u);
  EXPECT_EQ(rs->Descriptor().Columns[0].TableName, u"x");
  EXPECT_EQ(Rows("SELECT Name, OrderID FROM Paris INNER JOIN Orders ON Paris.ID = Orders.CustomerID"),
            (Lines{"Ann|10", "Ann|11", "Cid|13"}));

  for (const char* sql : {"Self", "SELECT * FROM Self", "Ping", "SELECT Name FROM Pong", "Named"}) {
    const rt::Error e = ErrorOf(sql);
    EXPECT_EQ(e.number, rt::OnBase(3075)) << sql;
    EXPECT_EQ(e.source, u"Database.OpenRecordset") << sql;
    EXPECT_TRUE(e.description.ends_with(u"' refers to itself (nesting deeper than 32 levels).")) << sql;
    EXPECT_TRUE(e.description.starts_with(u"Query '")) << sql;
  }
  // Through a domain function, whose failure the condition would take for a
  // missing value, the statement fails the same way (and at once).
  shop.AddQuery(u"Loop", u"SELECT * FROM Customers WHERE DCount(\"*\", \"Loop\") > 0");
  EXPECT_EQ(ErrorOf("Loop").description, u"Query 'Loop' refers to itself (nesting deeper than 32 levels).");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Paris"), Lines{"2"});  // the count of open levels went back to 0
}

TEST_F(SelectExecutorTest, ParametersTakeTheCallersValues) {
  const SelectParameters params{{u"[Which City]", V("Rome")}, {u"lowest", V(3)}};
  auto open = [&](const char* sql) {
    rt::Variant v = OpenSelectRecordset(*shop.db, rt::U(sql), &params);
    return RowTexts(*std::dynamic_pointer_cast<objects::Recordset>(v.object()));
  };
  EXPECT_EQ(open("PARAMETERS [Which City] Text, lowest Long; SELECT Name FROM Customers WHERE City = [Which City]"),
            Lines{"Eve"});
  EXPECT_EQ(open("SELECT Name FROM Customers WHERE ID > LOWEST AND ID IN (SELECT ID FROM Customers WHERE ID > lowest)"),
            (Lines{"Dee", "Eve"}));
  EXPECT_EQ(open("SELECT ID + lowest AS s FROM Customers WHERE ID = 1"), Lines{"4"});
  // A column wins over a parameter of the same name.
  const SelectParameters shadow{{u"Name", V("zzz")}};
  rt::Variant v = OpenSelectRecordset(*shop.db, u"SELECT Name FROM Customers WHERE ID = 1", &shadow);
  EXPECT_EQ(RowTexts(*std::dynamic_pointer_cast<objects::Recordset>(v.object())), Lines{"Ann"});
  // Without values the name stays unknown.
  EXPECT_EQ(ErrorOf("SELECT ID + lowest FROM Customers").number, 3085);
}

TEST_F(SelectExecutorTest, LinkedTablesAreReadThroughTheirBackEnd) {
  SelectDb back{{ShopTables()[0]}};
  back.db->Close();
  shop.db->AddLinkedTableEntry(u"Clients", u";DATABASE=" + rt::U(back.path), u"Customers");
  shop.db->Close();
  shop.db = shop.engine->OpenDatabase(rt::U(shop.path));
  EXPECT_EQ(Rows("SELECT Name FROM Clients WHERE ID >= 4"), (Lines{"Dee", "Eve"}));
  EXPECT_EQ(Rows("SELECT Name, Pay FROM Clients INNER JOIN Emp ON Clients.ID = Emp.Id WHERE Pay > 4"),
            (Lines{"Ann|10", "Bob|20", "Cid|5"}));
  // Filtered rows of the back end cannot be written through the front end.
  auto rs = shop.Open("SELECT * FROM Clients WHERE ID = 2");
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_FALSE(rs->Updatable());
  rs->MoveFirst();
  EXPECT_EQ(rs->CurrentRowLocator(), u"0|0");
  // The back end's index serves a key equality; a text of the same shape
  // looks up its own key.
  EXPECT_EQ(rt::Utf16ToUtf8(DescribePlan(*SelectPlanOf(*shop.db, u"SELECT * FROM Clients WHERE ID = 2")->Operators)),
            "Scan(Clients: IndexLookup ID) > Filter");
  EXPECT_EQ(Rows("SELECT Name FROM Clients WHERE ID = 3"), Lines{"Cid"});
  EXPECT_EQ(Rows("SELECT Name FROM Clients WHERE ID = 5"), Lines{"Eve"});
}

// The front end's plans of a linked table stay kept when only the back end
// changes: their runs read the back end's columns as they are now.
TEST_F(SelectExecutorTest, KeptPlansOfALinkedTableReadTheBackEndsColumnsAsTheyAreNow) {
  SelectDb back{{ShopTables()[0]}};
  shop.db->AddLinkedTableEntry(u"Clients", u";DATABASE=" + rt::U(back.path), u"Customers");
  shop.db->Close();
  shop.db = shop.engine->OpenDatabase(rt::U(shop.path));
  const char* texts[] = {"SELECT * FROM Clients WHERE ID = 2", "SELECT City, ID FROM Clients WHERE ID >= 4",
                         "SELECT ID FROM Clients ORDER BY ID DESC"};
  std::vector<Lines> before;
  for (const char* text : texts) before.push_back(Rows(text));
  ExecuteSql(*back.db, u"ALTER TABLE Customers ADD COLUMN Note TEXT(10)");
  ExecuteSql(*back.db, u"UPDATE Customers SET Note = 'n' & ID");
  ExecuteSql(*back.db, u"ALTER TABLE Customers DROP COLUMN Name");  // City and Note move up
  back.db->Close();
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    const Lines kept = Rows(texts[i]);
    shop.db->DropPreparedStatements();
    EXPECT_EQ(kept, Rows(texts[i]));
    if (i > 0) {
      EXPECT_EQ(kept, before[i]);
    }
  }
  EXPECT_EQ(Rows(texts[0]), Lines{"2|London|n2"});
}

TEST_F(SelectExecutorTest, FormReferencesComeFromTheDatabaseStore) {
  const char* sql = "SELECT Name FROM Customers WHERE City = [Forms]![Find]![City]";
  EXPECT_EQ(ErrorOf(sql).description, u"Too few parameters. Expected 1.");
  shop.db->SetReferenceValue(u"[Forms]![Find]![City]", V("Rome"));
  EXPECT_EQ(Rows(sql), Lines{"Eve"});
}

TEST_F(SelectExecutorTest, OpenRecordsetByMemberName) {
  rt::Variant rs = rt::CallMember(rt::Variant(shop.db), u"OpenRecordset", rt::CallKind::Method,
                                  {rt::Variant(std::u16string(u"SELECT Name FROM Customers WHERE ID = 5"))});
  EXPECT_EQ(RowTexts(*std::dynamic_pointer_cast<objects::Recordset>(rs.object())), Lines{"Eve"});
  shop.db->Close();
  try {
    OpenSelectRecordset(*shop.db, u"Customers");
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, rt::OnBase(3420));
  }
}

// ---- The clause and FROM parsers ----

TEST(SelectClauses, SplitsTheClauses) {
  SelectClauses c;
  SplitSelectClauses(u"SELECT DISTINCTROW TOP 5 PERCENT a FROM t ORDER BY a", c);
  EXPECT_EQ(c.SelectList, u"a");
  EXPECT_EQ(c.FromText, u"t");
  EXPECT_EQ(c.OrderByText, u"a");
  EXPECT_TRUE(c.Distinct);
  EXPECT_EQ(c.TopCount, 5);
  EXPECT_TRUE(c.Percent);
  SplitSelectClauses(u"SELECT a, b FROM t WHERE x = 1 GROUP BY a HAVING COUNT(*) > 1", c);
  EXPECT_EQ(c.WhereText, u"x = 1");
  EXPECT_EQ(c.GroupByText, u"a");
  EXPECT_EQ(c.HavingText, u"COUNT(*) > 1");
  EXPECT_FALSE(c.Percent);
}

TEST(SelectClauses, TableReferencesAndCommaLists) {
  const struct {
    const char16_t* item;
    const char16_t* name;
    const char16_t* alias;
  } cases[] = {
      {u"Customers AS c", u"Customers", u"c"},   {u"Customers c", u"Customers", u"c"},
      {u"[Customers] AS [c]", u"Customers", u"c"}, {u"(Customers c)", u"Customers", u"c"},
      {u"Customers", u"Customers", u"Customers"}, {u"Customers WHERE", u"Customers WHERE", u"Customers WHERE"},
      {u"[My Table]", u"My Table", u"My Table"},  {u"db.[Order Details]", u"Order Details", u"Order Details"},
      {u"[Order Details] od", u"Order Details", u"od"},
  };
  for (const auto& c : cases) {
    std::u16string name, alias;
    ParseTableReference(c.item, name, alias);
    EXPECT_EQ(name, c.name) << rt::Utf16ToUtf8(c.item);
    EXPECT_EQ(alias, c.alias) << rt::Utf16ToUtf8(c.item);
  }
  EXPECT_EQ(SplitCommaList(u"a, (b, c), 'd,e'"), (std::vector<std::u16string>{u"a", u"(b, c)", u"'d,e'"}));
  EXPECT_EQ(SplitCommaList(u"a,"), (std::vector<std::u16string>{u"a", u""}));
  EXPECT_EQ(SplitCommaList(u""), (std::vector<std::u16string>{u""}));
}

TEST(SelectClauses, JoinClauses) {
  JoinClause j;
  ASSERT_TRUE(ParseJoinClause(u"(a INNER JOIN b ON a.id = b.aid) LEFT JOIN c ON c.bid = b.id AND c.k = 1", j));
  EXPECT_EQ(j.Type, u"LEFT");
  EXPECT_EQ(j.LeftText, u"a INNER JOIN b ON a.id = b.aid");
  EXPECT_EQ(j.RightText, u"c");
  EXPECT_EQ(j.LeftColumn, u"id");
  EXPECT_EQ(j.LeftQualifier, u"b");
  EXPECT_EQ(j.RightColumn, u"bid");
  EXPECT_EQ(j.RightQualifier, u"c");
  EXPECT_EQ(j.RestCondition, u"c.k = 1");
  ASSERT_TRUE(ParseJoinClause(u"a RIGHT OUTER JOIN [b x] AS y ON a.id = y.aid", j));
  EXPECT_EQ(j.Type, u"RIGHT");
  EXPECT_EQ(j.RightName, u"b x");
  EXPECT_EQ(j.RightAlias, u"y");
  for (const char16_t* notJoin : {u"a JOIN b ON a.id = b.id", u"a INNER  JOIN b ON a.id = b.id",
                                  u"a INNER JOIN b", u"'x INNER JOIN y ON 1'"})
    EXPECT_FALSE(ParseJoinClause(notJoin, j)) << rt::Utf16ToUtf8(notJoin);
}

TEST(SelectClauses, CompareKeysAndOrderItems) {
  EXPECT_EQ(ToCompareKey(V(5)), ToCompareKey(V("5")));
  EXPECT_EQ(ToCompareKey(V(5.0)), ToCompareKey(V(5)));
  EXPECT_EQ(ToCompareKey(V("abc ")), ToCompareKey(V("ABC")));
  EXPECT_EQ(ToCompareKey(Nul()), u"");
  EXPECT_EQ(ToCompareKey(V("  ")), u"");
  const struct {
    const char16_t* item;
    const char16_t* name;
    bool descending;
  } cases[] = {{u"[Item Description]", u"Item Description", false},
               {u"[Item Description] DESC", u"Item Description", true},
               {u"t.b desc", u"b", true},
               {u"a ASC", u"a", false},
               {u"[Ascending]", u"Ascending", false},
               {u"[x DESC]", u"x DESC", false}};
  for (const auto& c : cases) {
    std::u16string name;
    bool desc = false;
    ParseOrderByItem(c.item, name, desc);
    EXPECT_EQ(name, c.name) << rt::Utf16ToUtf8(c.item);
    EXPECT_EQ(desc, c.descending) << rt::Utf16ToUtf8(c.item);
  }
}

TEST(SelectClauses, TopAndSort) {
  const struct {
    int32_t rows, count;
    bool percent;
    size_t kept;
  } cases[] = {{25, 10, true, 3}, {5, 10, true, 1}, {0, 10, true, 0}, {3, 150, true, 3}, {3, 5, false, 3}, {9, 4, false, 4}};
  for (const auto& c : cases) {
    sql::SelectRows r;
    for (int32_t i = 0; i < c.rows; ++i) r.Rows->push_back({V(i)});
    ApplyTop(r, c.count, c.percent);
    EXPECT_EQ(r.Rows->size(), c.kept) << c.rows << " " << c.count;
  }
  // Null first ascending, last descending; texts without regard to case.
  objects::RowList rows = {{V("b")}, {Nul()}, {V("A")}, {V("c")}};
  SortRowCollection(rows, 0, false);
  EXPECT_TRUE(rows[0][0].isNull());
  EXPECT_EQ(rows[1][0], V("A"));
  SortRows(rows, {0}, {true});
  EXPECT_EQ(rows[0][0], V("c"));
  EXPECT_TRUE(rows[3][0].isNull());
}

// The rows to sort as ApplyOrderBy meets them: a list of rows, a finished
// result's store, which the sort orders in place, or such a store whose
// blocks went to its scratch file, which the sort merges from runs of a few
// rows into a new store.
enum class SortForm { List, Store, Spilled };
const SortForm kSortForms[] = {SortForm::List, SortForm::Store, SortForm::Spilled};

sql::SelectRows RowsToSort(const objects::RowList& rows, size_t columns, SortForm form) {
  sql::SelectRows r;
  r.Descriptor.Columns.resize(columns);
  if (form == SortForm::List) {
    *r.Rows = rows;
    return r;
  }
  r.Result = std::make_shared<objects::ResultRows>(columns);
  if (form == SortForm::Spilled) r.Result->SetMemoryBound(0, 1);
  for (const objects::RowData& row : rows)
    for (const rt::Variant& v : row) r.Result->Push(v);
  return r;
}

// The positions of the rows in the order of a stable sort by the value
// comparison of the keys.
std::vector<size_t> ValueSortOrder(const objects::RowList& rows, const std::vector<int32_t>& keys,
                                   const std::vector<bool>& descending) {
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareSortKeys(rows[a], rows[b], keys, descending) < 0; });
  return order;
}

// The ORDER BY text of the keys by their places ("2, 1 DESC").
std::u16string OrderByOfPlaces(const std::vector<int32_t>& keys, const std::vector<bool>& descending) {
  std::u16string orderBy;
  for (size_t k = 0; k < keys.size(); ++k)
    orderBy += (k ? u", " : u"") + rt::IntToText(keys[k] + 1) + (descending[k] ? u" DESC" : u"");
  return orderBy;
}

// Column 0 of the sorted row i, in either form.
rt::Variant FirstOfSorted(const sql::SelectRows& r, size_t i) { return r.Result ? r.Result->Value(i, 0) : (*r.Rows)[i][0]; }

// Sorts by keys made once per row and TOP n's heap give the order of the
// value comparison, stable: over a column of texts that rise then fall, a
// column that mixes numbers, numeric texts and other texts (compared value
// by value), and Nulls.
TEST(SelectClauses, SortsAndTopRowsKeepTheValueOrder) {
  // A few rows, enough for the radix sort of heads, and enough for a
  // spilled store to be sorted in more runs than one merge takes.
  for (const int count : {64, 640, 12000}) {
    objects::RowList rows;
    const rt::Variant mixed[] = {V(10), V("9"), V("abc"), Nul(), V(2.5), V("ABC"), V("10a"), rt::Variant(true)};
    for (int i = 0; i < count; ++i) {
      const int wave = i < count / 2 ? i : count - i;
      const std::string label = std::string(wave % 3 == 0 ? "W" : "w") + std::to_string(100 + wave);
      rows.push_back({V(i), V(label.c_str()),
                      mixed[static_cast<size_t>(i) % std::size(mixed)], i % 9 == 0 ? Nul() : V(i % 5)});
    }
    // The mixed column's comparison is no order (2.5 < 10 < "10a" < 2.5):
    // only the sort, which compares as the value sort does, is checked on it.
    const struct {
      std::vector<int32_t> keys;
      std::vector<bool> descending;
      bool ordered;
    } sorts[] = {{{1}, {false}, true},
                 {{1}, {true}, true},
                 {{2, 0}, {false, true}, false},
                 {{3, 1}, {true, false}, true},
                 {{3}, {false}, true}};
    for (const auto& sort : sorts) {
      const std::vector<size_t> want = ValueSortOrder(rows, sort.keys, sort.descending);
      const std::u16string orderBy = OrderByOfPlaces(sort.keys, sort.descending);
      for (const SortForm form : kSortForms) {
        sql::SelectRows r = RowsToSort(rows, 4, form);
        ASSERT_TRUE(ApplyOrderBy(r, orderBy, ExprContext{}));
        ASSERT_EQ(r.RowCount(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
          ASSERT_EQ(FirstOfSorted(r, i), rows[want[i]][0])
              << rt::Utf16ToUtf8(orderBy) << " " << static_cast<int>(form) << " " << count << " row " << i;
      }
      if (!sort.ordered) continue;
      for (size_t limit : {size_t{1}, size_t{7}, size_t{64}, size_t{100}}) {
        TopRows top(limit, sort.keys, sort.descending);
        for (const objects::RowData& row : rows)
          if (top.Admits(row)) top.Push(row);
        const objects::RowList kept = top.Take();
        ASSERT_EQ(kept.size(), std::min(limit, rows.size()));
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i][0], rows[want[i]][0]) << limit << " " << count;
      }
    }
  }
}

// A sort orders most rows by a head taken from the first key (a number, or
// code units of a text past the part all texts share) and the rest by their
// keys: texts that share a long start, end early or differ past the head,
// differ in case or Arabic marks only, numbers of both signs and zeros, and
// Nulls, in full sorts and TOP n sorts, against the value comparison. The
// last column's texts fold to units below 256, whose heads hold eight of
// them: they differ in their fifth to ninth unit past the shared start.
TEST(SelectClauses, SortHeadsKeepTheKeyOrder) {
  const char16_t* texts[] = {u"Name 0001", u"name 00011", u"Name 0001", u"NAME 00010", u"Name 000",
                             u"Name 0002x", u"Name 0002", u"Name 0001\u0627", u"Name 0001\u0623", u"Name 00"};
  const char16_t* narrow[] = {u"W-00012345", u"w-00012344", u"W-000123450", u"W-0001234", u"W-00012346",
                              u"W-000123\u00e9", u"W-000123\u00c9x", u"W-00012345", u"W-", u"W-000123456789"};
  const rt::Variant numbers[] = {V(-0.0), V(0), V(-2.5), V(3), V(-1e300), V(1e300), V(-2.5), V(7)};
  // Few rows, enough for the radix sort of heads (runs of equal heads longer
  // than its insertion sort takes among them), and enough for a spilled
  // store to be sorted in one run and in two.
  for (const int count : {48, 480, 2000, 6000}) {
    objects::RowList rows;
    for (int i = 0; i < count; ++i) {
      const size_t t = static_cast<size_t>(i * 7) % std::size(texts);
      const rt::Variant text = i % 11 == 5 ? Nul() : rt::Variant(std::u16string(texts[t]));
      const rt::Variant number = i % 13 == 4 ? Nul() : numbers[static_cast<size_t>(i * 5) % std::size(numbers)];
      const size_t n = static_cast<size_t>(i * 3) % std::size(narrow);
      const rt::Variant latin = i % 17 == 3 ? Nul() : rt::Variant(std::u16string(narrow[n]));
      rows.push_back({V(i), text, number, latin});
    }
    const struct {
      std::vector<int32_t> keys;
      std::vector<bool> descending;
    } sorts[] = {{{1}, {false}}, {{1}, {true}}, {{2}, {false}}, {{2, 1}, {true, false}}, {{1, 2}, {true, true}},
                 {{3}, {false}}, {{3, 2}, {true, false}}};
    for (const auto& sort : sorts) {
      const std::vector<size_t> want = ValueSortOrder(rows, sort.keys, sort.descending);
      const std::u16string orderBy = OrderByOfPlaces(sort.keys, sort.descending);
      for (size_t limit : {size_t{0}, size_t{1}, size_t{9}}) {
        for (const SortForm form : kSortForms) {
          sql::SelectRows r = RowsToSort(rows, 4, form);
          ASSERT_TRUE(ApplyOrderBy(r, orderBy, ExprContext{}, limit));
          ASSERT_EQ(r.RowCount(), limit ? limit : rows.size());
          for (size_t i = 0; i < r.RowCount(); ++i)
            ASSERT_EQ(FirstOfSorted(r, i), rows[want[i]][0])
                << rt::Utf16ToUtf8(orderBy) << " " << limit << " " << static_cast<int>(form) << " " << count;
        }
      }
    }
  }
}

// A spilled sort whose runs share more of their keys' start than all keys
// do: the store's runs (6 144 rows of two columns, three blocks of cells)
// begin their texts with "aa" and "ab" by turns, the codes after them rise
// then fall; merged in one pass and in two.
TEST(SelectClauses, SpilledSortMergesRunsOfDifferentSharedStarts) {
  for (const int count : {9000, 20000}) {
    objects::RowList rows;
    for (int i = 0; i < count; ++i) {
      const int code = i % 4500 < 2250 ? i % 4500 : 4500 - i % 4500;
      const std::string text = std::string((i / 6144) % 2 ? "ab" : "aa") + std::to_string(10000 + code);
      rows.push_back({V(i), V(text.c_str())});
    }
    for (const bool descending : {false, true}) {
      const std::vector<size_t> want = ValueSortOrder(rows, {1}, {descending});
      sql::SelectRows r = RowsToSort(rows, 2, SortForm::Spilled);
      ASSERT_TRUE(ApplyOrderBy(r, descending ? u"2 DESC" : u"2", ExprContext{}));
      ASSERT_EQ(r.RowCount(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(FirstOfSorted(r, i), rows[want[i]][0]) << count << " " << descending << " row " << i;
    }
  }
}

}  // namespace
}  // namespace sql::testing
