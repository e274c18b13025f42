/*
 * Checks that saved queries survive a round trip through the file: create or change a query,
 * reopen the database, then compare the catalog rows, the rebuilt SQL and the results of running
 * it. QueryDb supplies a fresh database with known rows for each test, and its helpers read the
 * system tables directly, so stored rows are checked apart from the reader that rebuilds the text.
 * Further tests cover saving over an old query, the caller's transaction, refused saves and a
 * dropped column. Tests that run queries skip themselves when the executor answers with error
 * 3251.
 */
#include "engine/sql/query_persistence.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/table_persistence.h"
#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/saved_query_reader.h"
#include "engine/sql/msys_queries.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/file_engine.h"

namespace sql {
namespace {

using objects::testing::ExpectError;
using catalog::testing::MakeTable;

// A database with Customers (Id, Name, City) and Orders (Id, CustID, Amount,
// City), a few rows each, reopened from disk on demand.
struct QueryDb {
  // Declared before db so that it is destroyed after it: members go in reverse order, and the
  // database is released while its scratch area still exists.
  objects::testing::Scratch s;
  objects::DatabasePtr db;

  QueryDb() {
    db = s.Create("q.accdb");
    auto customers = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                                {.name = u"Name", .type = 10, .varIndex = 0, .length = 100, .compressed = true},
                                {.name = u"City", .type = 10, .varIndex = 1, .length = 100, .compressed = true}},
                               u"Customers");
    auto orders = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                             {.name = u"CustID", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4},
                             {.name = u"Amount", .type = 7, .fixed = true, .fixedOffset = 8, .length = 8},
                             {.name = u"City", .type = 10, .varIndex = 0, .length = 100, .compressed = true}},
                            u"Orders");
    catalog::PersistNewTableDef(db->FileState(), db->TotalPages, customers);
    catalog::PersistNewTableDef(db->FileState(), db->TotalPages, orders);
    // PersistNewTableDef gets the file state and page count, not the TableDefs collection.
    // Reopening loads both tables into it, which the Find calls in add depend on.
    Reopen();
    auto add = [&](const char16_t* table, std::vector<rt::Variant> row) {
      auto t = db->TableDefs->Find(table);
      // The descriptor is copied out and stored back around each insert, so the next row starts
      // from the state the previous insert left.
      storage::TableDescriptor d = t->Descriptor;
      objects::InsertCatalogRow(*db, d, row);
      t->Descriptor = d;
    };
    add(u"Customers", {int32_t{1}, std::u16string(u"Ann"), std::u16string(u"Paris")});
    add(u"Customers", {int32_t{2}, std::u16string(u"Bob"), std::u16string(u"Oslo")});
    add(u"Customers", {int32_t{3}, std::u16string(u"Cy"), std::u16string(u"Paris")});
    add(u"Orders", {int32_t{10}, int32_t{1}, 25.0, std::u16string(u"Paris")});
    add(u"Orders", {int32_t{11}, int32_t{1}, 5.0, std::u16string(u"Rome")});
    add(u"Orders", {int32_t{12}, int32_t{2}, 40.0, std::u16string(u"Oslo")});
  }

  void Reopen() {
    // Replaces db, so query and recordset objects fetched earlier belong to the closed database;
    // tests fetch them again after this call.
    db->Close();
    db = s.Open("q.accdb");
    // The catalog load fills QueryDefs with names only until it calls the
    // saved-query reader itself; reading again is harmless.
    objects::ReadSavedQueries(*db);
  }

  // Returns the first object of type 5 with this name, or 0 when there is none. Tests use that 0
  // to show that a query is absent.
  int32_t IdOf(const std::u16string& name) {
    for (auto& row : objects::testing::Rows(*db, u"MSYSOBJECTS").rows)
      if (objects::CatalogLong(objects::testing::Cell(*db, u"MSYSOBJECTS", row, u"TYPE")) == 5 &&
          rt::TextEquals(objects::CatalogText(objects::testing::Cell(*db, u"MSYSOBJECTS", row, u"NAME")), name))
        return objects::CatalogLong(objects::testing::Cell(*db, u"MSYSOBJECTS", row, u"ID"));
    return 0;
  }

  // The query's MSysQueries rows in stored order as
  // "attribute|flag|expression|name1|name2|order", Null shown as "~".
  std::vector<std::u16string> RowsOf(int32_t id) {
    std::vector<std::u16string> out;
    auto cell = [&](const std::vector<rt::Variant>& row, std::u16string_view c) {
      return objects::testing::Cell(*db, u"MSYSQUERIES", row, c);
    };
    auto text = [](const rt::Variant& v) { return v.isNull() ? std::u16string(u"~") : rt::ToText(v); };
    for (auto& row : objects::testing::Rows(*db, u"MSYSQUERIES").rows) {
      if (objects::CatalogLong(cell(row, u"OBJECTID")) != id) continue;
      // The order number sits in a four-byte value with its high byte first, and the last two
      // bytes are enough for these tests: 0, 0, 1, 2 would read as 1 * 256 + 2 = 258. Another
      // length fails the expectation and shows up as -1 in the row text.
      const auto& order = cell(row, u"ORDER").bytes().bytes;
      EXPECT_EQ(order.size(), 4u);
      const int n = order.size() == 4 ? order[2] * 256 + order[3] : -1;
      out.push_back(text(cell(row, u"ATTRIBUTE")) + u"|" + text(cell(row, u"FLAG")) + u"|" +
                    text(cell(row, u"EXPRESSION")) + u"|" + text(cell(row, u"NAME1")) + u"|" +
                    text(cell(row, u"NAME2")) + u"|" + rt::Utf8ToUtf16(std::to_string(n)));
    }
    return out;
  }

  // Counts objects of every type under the name, so a save that inserted a second row instead of
  // updating the old one shows as 2.
  size_t ObjectRowsNamed(const std::u16string& name) {
    size_t n = 0;
    for (auto& row : objects::testing::Rows(*db, u"MSYSOBJECTS").rows)
      n += rt::TextEquals(objects::CatalogText(objects::testing::Cell(*db, u"MSYSOBJECTS", row, u"NAME")), name);
    return n;
  }
};

// The four rows each expected list starts with. The first carries the statement kind (0 select, 2
// insert, 3 delete, 4 update in the cases below) and, for a statement kept whole, its text; the
// last carries the option flag. Header(0, 2), used for DISTINCT, gives "0|0|~|~|~|1",
// "255|~|~|~|~|1", "1|1|~|~|~|1" and "3|2|~|~|~|1".
std::vector<std::u16string> Header(int kindFlag, int options = 0, const std::u16string& text = u"~") {
  const std::u16string k = rt::Utf8ToUtf16(std::to_string(kindFlag));
  const std::u16string o = rt::Utf8ToUtf16(std::to_string(options));
  return {u"0|" + k + u"|" + text + u"|~|~|1", u"255|~|~|~|~|1", u"1|1|~|~|~|1", u"3|" + o + u"|~|~|~|1"};
}

// Takes the first list by value, so appending to it leaves the caller's list alone.
std::vector<std::u16string> Join(std::vector<std::u16string> a, const std::vector<std::u16string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Saves all the shapes in one session and checks them after a single reopen, so rows of one query
// leaking into another would show as well.
TEST(QueryPersistence, EveryShapeIsStoredAndRebuiltAfterReopening) {
  struct Case {
    std::u16string name, sql;
    std::vector<std::u16string> rows;
    std::u16string rebuilt;
  };
  // Each case pairs the SQL with its stored rows and the text rebuilt from them. In the strings,
  // attribute 5 is a source table, 6 a column, 7 a join, 8 WHERE, 9 GROUP BY, 10 HAVING and 11
  // ORDER BY, with "d" for descending. The last number restarts for each attribute: Grouped drops
  // the empty item in "City, , Name" and numbers the other two 1 and 2. RightNested stores its
  // inner join first, so the rebuilt text begins there and turns the LEFT JOIN into a RIGHT JOIN
  // with the same meaning.
  const std::vector<Case> cases = {
      {u"AllCustomers", u"SELECT * FROM Customers",
       Join(Header(0), {u"6|0|[Customers].[Id]|~|~|1", u"6|0|[Customers].[Name]|~|~|2", u"6|0|[Customers].[City]|~|~|3",
                        u"5|~|~|Customers|~|1"}),
       u"SELECT [Customers].[Id], [Customers].[Name], [Customers].[City] FROM [Customers];"},
      {u"JoinTwoKeys",
       u"SELECT c.Name AS Who, o.Amount FROM Orders AS o INNER JOIN Customers AS c "
       u"ON o.CustID = c.Id AND o.City = c.City WHERE o.Amount > 10 ORDER BY c.Name DESC, o.Amount ASC",
       Join(Header(0), {u"6|0|c.Name|Who|~|1", u"6|0|o.Amount|~|~|2", u"5|~|~|Orders|o|1", u"5|~|~|Customers|c|2",
                        u"7|1|o.CustID = c.Id AND o.City = c.City|o|c|1", u"8|~|o.Amount > 10|~|~|1",
                        u"11|~|c.Name|d|~|1", u"11|~|o.Amount|~|~|2"}),
       u"SELECT c.Name AS [Who], o.Amount FROM [Orders] AS [o] INNER JOIN [Customers] AS [c] "
       u"ON o.CustID = c.Id AND o.City = c.City WHERE o.Amount > 10 ORDER BY c.Name DESC, o.Amount;"},
      {u"Grouped", u"SELECT City, Count(*) AS N FROM Customers GROUP BY City, , Name HAVING Count(*) > 1;",
       Join(Header(0), {u"6|0|City|~|~|1", u"6|0|Count(*)|N|~|2", u"5|~|~|Customers|~|1", u"9|~|City|~|~|1",
                        u"9|~|Name|~|~|2", u"10|~|Count(*) > 1|~|~|1"}),
       u"SELECT City, Count(*) AS [N] FROM [Customers] GROUP BY City, Name HAVING Count(*) > 1;"},
      {u"Nested", u"SELECT * FROM (A LEFT JOIN B ON A.x = B.x) INNER JOIN C ON B.y = C.y",
       Join(Header(0), {u"3|1|~|~|~|1", u"5|~|~|A|~|1", u"5|~|~|B|~|2", u"5|~|~|C|~|3", u"7|2|A.x = B.x|A|B|1",
                        u"7|1|B.y = C.y|B|C|2"}),
       u"SELECT * FROM ([A] LEFT JOIN [B] ON A.x = B.x) INNER JOIN [C] ON B.y = C.y;"},
      {u"RightNested", u"SELECT * FROM Orders LEFT JOIN (Customers INNER JOIN B ON Customers.Id = B.k) ON "
                       u"Orders.CustID = Customers.Id",
       Join(Header(0), {u"3|1|~|~|~|1", u"5|~|~|Orders|~|1", u"5|~|~|Customers|~|2", u"5|~|~|B|~|3",
                        u"7|1|Customers.Id = B.k|Customers|B|1", u"7|2|Orders.CustID = Customers.Id|Orders|Customers|2"}),
       u"SELECT * FROM ([Customers] INNER JOIN [B] ON Customers.Id = B.k) RIGHT JOIN [Orders] ON "
       u"Orders.CustID = Customers.Id;"},
      {u"DistinctAlias", u"SELECT DISTINCT c.* FROM Customers AS c",
       Join(Header(0, 2), {u"3|1|~|~|~|1", u"5|~|~|Customers|c|1"}),
       u"SELECT DISTINCT * FROM [Customers] AS [c];"},
      {u"CommaList", u"SELECT Orders.Amount FROM Orders, Customers c WHERE Orders.CustID = c.Id",
       Join(Header(0), {u"6|0|Orders.Amount|~|~|1", u"5|~|~|Orders|~|1", u"5|~|~|Customers|c|2",
                        u"8|~|Orders.CustID = c.Id|~|~|1"}),
       u"SELECT Orders.Amount FROM [Orders], [Customers] AS [c] WHERE Orders.CustID = c.Id;"},
      // Clauses the rows cannot hold: the whole text goes into the statement row.
      {u"Top", u"SELECT TOP 2 Name FROM Customers ORDER BY Name DESC",
       Header(0, 0, u"SELECT TOP 2 Name FROM Customers ORDER BY Name DESC"),
       u"SELECT TOP 2 Name FROM Customers ORDER BY Name DESC;"},
      {u"Params", u"PARAMETERS [Which City] Text(255); SELECT Name FROM Customers WHERE City = [Which City];",
       Header(0, 0, u"PARAMETERS [Which City] Text(255); SELECT Name FROM Customers WHERE City = [Which City];"),
       u"PARAMETERS [Which City] Text(255); SELECT Name FROM Customers WHERE City = [Which City];"},
      {u"Upd", u"UPDATE Customers SET City = 'Rome' WHERE Id = 2", Header(4, 0, u"UPDATE Customers SET City = 'Rome' WHERE Id = 2"),
       u"UPDATE Customers SET City = 'Rome' WHERE Id = 2;"},
      {u"Del", u"DELETE FROM Orders WHERE Amount < 10", Header(3, 0, u"DELETE FROM Orders WHERE Amount < 10"),
       u"DELETE FROM Orders WHERE Amount < 10;"},
      {u"Ins", u"INSERT INTO Orders (Id, CustID) VALUES (20, 3)", Header(2, 0, u"INSERT INTO Orders (Id, CustID) VALUES (20, 3)"),
       u"INSERT INTO Orders (Id, CustID) VALUES (20, 3);"},
      {u"Subquery", u"SELECT x.Name FROM (SELECT Name FROM Customers) AS x",
       Header(0, 0, u"SELECT x.Name FROM (SELECT Name FROM Customers) AS x"),
       u"SELECT x.Name FROM (SELECT Name FROM Customers) AS x;"},
      {u"Union", u"SELECT Name FROM Customers UNION SELECT City FROM Orders",
       Header(0, 0, u"SELECT Name FROM Customers UNION SELECT City FROM Orders"),
       u"SELECT Name FROM Customers UNION SELECT City FROM Orders;"},
      // An outer join inside a join of two joins: the rebuild would regroup it.
      {u"Bushy", u"SELECT * FROM (A LEFT JOIN B ON A.x = B.x) INNER JOIN (C INNER JOIN D ON C.z = D.z) ON B.y = C.y",
       Header(0, 0, u"SELECT * FROM (A LEFT JOIN B ON A.x = B.x) INNER JOIN (C INNER JOIN D ON C.z = D.z) ON B.y = C.y"),
       u"SELECT * FROM (A LEFT JOIN B ON A.x = B.x) INNER JOIN (C INNER JOIN D ON C.z = D.z) ON B.y = C.y;"},
      // "c.*" next to another column cannot be said by the rows.
      {u"StarAndColumn", u"SELECT c.*, o.Amount FROM Orders AS o INNER JOIN Customers AS c ON o.CustID = c.Id",
       Header(0, 0, u"SELECT c.*, o.Amount FROM Orders AS o INNER JOIN Customers AS c ON o.CustID = c.Id"),
       u"SELECT c.*, o.Amount FROM Orders AS o INNER JOIN Customers AS c ON o.CustID = c.Id;"},
  };
  QueryDb f;
  for (const Case& c : cases) f.db->CreateQueryDef(rt::Variant(c.name), rt::Variant(c.sql));
  f.Reopen();
  // Ids are expected in creation order without gaps, so the first case gets 0x80000008 and the
  // second 0x80000009. Adding a case in the middle needs no other change.
  int32_t expectedId = static_cast<int32_t>(0x80000008u);
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.name));
    const int32_t id = f.IdOf(c.name);
    EXPECT_EQ(id, expectedId++);
    EXPECT_EQ(f.RowsOf(id), c.rows);
    auto q = f.db->GetQueryDefs()->Item(rt::Variant(c.name));
    // A fatal check, because the lines below dereference q.
    ASSERT_TRUE(q);
    EXPECT_EQ(q->SQL, c.rebuilt);
    EXPECT_EQ(q->CatalogId, id);
  }
  // The lower-case name finds "Params", so lookup ignores case. The count shows that the parameter
  // declaration is read back out of the stored statement text.
  EXPECT_EQ(f.db->GetQueryDefs()->Item(rt::Variant(u"params"))->GetParameters()->Count(), 1);
}

// The blanks around the name must be gone from the stored row, since the save trims it before
// searching and writing.
TEST(QueryPersistence, CatalogRowsOfANewQuery) {
  QueryDb f;
  f.db->CreateQueryDef(rt::Variant(u"  Named  "), rt::Variant(u"SELECT Name FROM Customers"));
  f.Reopen();
  const int32_t id = f.IdOf(u"Named");
  // Fatal on a wrong id: the loops below select rows by it and would otherwise check nothing or
  // the wrong object.
  ASSERT_EQ(id, static_cast<int32_t>(0x80000008u));
  for (auto& row : objects::testing::Rows(*f.db, u"MSYSOBJECTS").rows) {
    auto cell = [&](std::u16string_view c) { return objects::testing::Cell(*f.db, u"MSYSOBJECTS", row, c); };
    if (objects::CatalogLong(cell(u"ID")) != id) continue;
    EXPECT_EQ(rt::ToText(cell(u"NAME")), u"Named");
    EXPECT_EQ(objects::CatalogLong(cell(u"TYPE")), 5);
    EXPECT_EQ(objects::CatalogLong(cell(u"FLAGS")), 0);
    // The parent expected here is the id of the Tables container, under which the query is filed.
    EXPECT_EQ(objects::CatalogLong(cell(u"PARENTID")), static_cast<int32_t>(0xF0000002u));
    EXPECT_EQ(cell(u"OWNER").bytes().bytes, (std::vector<uint8_t>{0xA6, 0x33}));
    // Both dates come from one clock reading, so they can be compared for exact equality.
    EXPECT_EQ(rt::ToDouble(cell(u"DATECREATE")), rt::ToDouble(cell(u"DATEUPDATE")));
  }
  // Counted rather than just found, so that a duplicate access row also fails the test.
  int aces = 0;
  for (auto& row : objects::testing::Rows(*f.db, u"MSYSACES").rows) {
    auto cell = [&](std::u16string_view c) { return objects::testing::Cell(*f.db, u"MSYSACES", row, c); };
    if (objects::CatalogLong(cell(u"OBJECTID")) != id) continue;
    ++aces;
    EXPECT_EQ(objects::CatalogLong(cell(u"ACM")), 1048575);
    // The same bytes as the OWNER value above, because the save uses the scanned owner for both
    // columns.
    EXPECT_EQ(cell(u"SID").bytes().bytes, (std::vector<uint8_t>{0xA6, 0x33}));
  }
  EXPECT_EQ(aces, 1);
}

// Covers both ways of overwriting: new SQL on a loaded query, and a separate object appended under
// a name already in use.
TEST(QueryPersistence, SavingAgainKeepsTheObjectRowAndReplacesTheQueryRows) {
  QueryDb f;
  f.db->CreateQueryDef(rt::Variant(u"Q1"), rt::Variant(u"SELECT Name FROM Customers WHERE City = 'Paris'"));
  f.db->CreateQueryDef(rt::Variant(u"Q2"), rt::Variant(u"SELECT City FROM Orders"));
  f.Reopen();
  // Remembered before the change, to prove below that the second save did not hand out a new id.
  const int32_t id = f.IdOf(u"Q1");
  // SQL let on a loaded (bound, saved) query writes the new text.
  f.db->GetQueryDefs()->Item(rt::Variant(u"q1"))->SetSQL(u"SELECT Id FROM Orders ORDER BY Id DESC");
  // Append of a new object under a saved name (any case) saves it over the old one.
  auto again = std::make_shared<objects::QueryDef>();
  again->Name = u"q2";
  again->SetSQL(u"DELETE FROM Orders");
  f.db->GetQueryDefs()->Append(again);
  f.Reopen();
  EXPECT_EQ(f.IdOf(u"Q1"), id);
  EXPECT_EQ(f.ObjectRowsNamed(u"Q1"), 1u);
  EXPECT_EQ(f.ObjectRowsNamed(u"Q2"), 1u);
  // Compares the whole list. The WHERE row of the first text (attribute 8) must be gone, not
  // merely joined by the new rows.
  EXPECT_EQ(f.RowsOf(id), Join(Header(0), {u"6|0|Id|~|~|1", u"5|~|~|Orders|~|1", u"11|~|Id|d|~|1"}));
  EXPECT_EQ(f.db->GetQueryDefs()->Item(rt::Variant(u"Q1"))->SQL, u"SELECT Id FROM [Orders] ORDER BY Id DESC;");
  EXPECT_EQ(f.db->GetQueryDefs()->Item(rt::Variant(u"Q2"))->SQL, u"DELETE FROM Orders;");
  // Two, not three: appending "q2" took the place of the old entry.
  EXPECT_EQ(f.db->GetQueryDefs()->Count(), 2);
}

TEST(QueryPersistence, LongTextsAndNamesSurviveReopening) {
  QueryDb f;
  std::u16string list;
  // Builds '0', '1' and so on up to '599'. That is 1690 digits, 1200 quotes and 1198 separator
  // characters, 4088 in all, so the finished condition is 4098 characters long.
  for (int i = 0; i < 600; ++i) list += (i ? u", '" : u"'") + rt::Utf8ToUtf16(std::to_string(i)) + u"'";
  const std::u16string where = u"Name IN (" + list + u")";
  const std::u16string longName(300, u'n');  // longer than a name cell holds
  f.db->CreateQueryDef(rt::Variant(u"LongWhere"), rt::Variant(u"SELECT Name FROM Customers WHERE " + where));
  f.db->CreateQueryDef(rt::Variant(u"LongAlias"), rt::Variant(u"SELECT Name AS " + longName + u" FROM Customers"));
  f.Reopen();
  // The brackets around Customers show that this text was rebuilt from separate rows, with the
  // long condition held in one of them.
  EXPECT_EQ(f.db->GetQueryDefs()->Item(rt::Variant(u"LongWhere"))->SQL,
            u"SELECT Name FROM [Customers] WHERE " + where + u";");
  // Here Customers has no brackets: the alias does not fit a name cell, so the statement was kept
  // whole and came back as typed, plus the semicolon.
  EXPECT_EQ(f.db->GetQueryDefs()->Item(rt::Variant(u"LongAlias"))->SQL,
            u"SELECT Name AS " + longName + u" FROM Customers;");
}

// Runs one save inside a transaction that is rolled back and one inside a transaction that is
// committed, to show that the save's own commit does not end the caller's transaction.
TEST(QueryPersistence, JoinsTheCallersTransaction) {
  QueryDb f;
  f.db->BeginTrans();
  f.db->CreateQueryDef(rt::Variant(u"Gone"), rt::Variant(u"SELECT Name FROM Customers"));
  // Inside the open transaction the new row can already be read; this also keeps the check after
  // Rollback from passing just because nothing was written.
  EXPECT_NE(f.IdOf(u"Gone"), 0);
  f.db->Rollback();
  EXPECT_EQ(f.IdOf(u"Gone"), 0);
  f.db->BeginTrans();
  f.db->CreateQueryDef(rt::Variant(u"Kept"), rt::Variant(u"SELECT Name FROM Customers"));
  f.db->CommitTrans();
  f.Reopen();
  EXPECT_EQ(f.IdOf(u"Gone"), 0);
  EXPECT_EQ(f.ObjectRowsNamed(u"Gone"), 0u);
  EXPECT_FALSE(f.db->GetQueryDefs()->Item(rt::Variant(u"Gone")));
  const int32_t kept = f.IdOf(u"Kept");
  // The rolled-back query left no rows behind and its id was free again.
  EXPECT_EQ(kept, static_cast<int32_t>(0x80000008u));
  // Six rows: the four from Header, one for the column and one for the table.
  EXPECT_EQ(f.RowsOf(kept).size(), 6u);
  // Counts the whole table, whatever the object id, so rows left over from the rolled-back query
  // would push the total above six.
  size_t all = objects::testing::Rows(*f.db, u"MSYSQUERIES").rows.size();
  EXPECT_EQ(all, 6u);
}

// Each refusal is followed by a count of MSysObjects rows, so an error raised after a partial
// write would be noticed.
TEST(QueryPersistence, FailuresAreRaisedAndWriteNothing) {
  QueryDb f;
  const size_t objectsBefore = objects::testing::Rows(*f.db, u"MSYSOBJECTS").rows.size();
  // A database without MSysQueries cannot keep the query.
  f.db->TableDefs->ForgetTable(u"MSysQueries");
  ExpectError([&] { f.db->CreateQueryDef(rt::Variant(u"NoTable"), rt::Variant(u"SELECT 1")); }, rt::OnBase(3265),
              u"Database.PersistQueryDef");
  // Only the in-memory collection forgot the table, so a refresh brings it back. Without this the
  // next step would stop at error 3265, because the table is looked up before the SQL is encoded.
  f.db->TableDefs->Refresh();
  EXPECT_EQ(objects::testing::Rows(*f.db, u"MSYSOBJECTS").rows.size(), objectsBefore);
  // An unclosed comment is refused before anything is written.
  ExpectError([&] { f.db->CreateQueryDef(rt::Variant(u"Bad"), rt::Variant(u"SELECT 1 /* open")); }, 3075,
              u"SqlParser.StripSqlComments");
  EXPECT_EQ(objects::testing::Rows(*f.db, u"MSYSOBJECTS").rows.size(), objectsBefore);
  // A refused save must not leave a transaction open, since later writes would then land inside
  // it.
  EXPECT_FALSE(storage::IsTransactionActive(f.db->FileState()));
  // A read-only database refuses.
  f.db->Close();
  // The last argument opens the file read-only.
  f.db = f.s.engine->OpenDatabase(f.s.Path("q.accdb"), rt::Missing(), rt::Variant(true));
  auto q = std::make_shared<objects::QueryDef>();
  q->Name = u"RO";
  q->SetSQL(u"SELECT Name FROM Customers");
  // Calls the writer directly, so the error comes from its own check. The name must not be blank,
  // as a blank one returns before that check.
  ExpectError([&] { PersistQueryDef(*f.db, *q); }, 3027, u"Database.PersistQueryDef");
  EXPECT_EQ(objects::testing::Rows(*f.db, u"MSYSOBJECTS").rows.size(), objectsBefore);
}

// When a query cannot be run, its fields are derived from the select list: the alias if there is
// one, otherwise the last part of the name without brackets.
TEST(QueryPersistence, FieldsFromTheSelectListWhenTheQueryCannotRun) {
  QueryDb f;
  auto q = std::make_shared<objects::QueryDef>();
  q->Name = u"Loose";
  q->SetSQL(u"SELECT a.b AS c, t.x, [y], t.* FROM Missing");
  q->Bind(f.db, false);
  auto fields = q->GetFields();  // the query cannot run: read from the text
  // Four items but three fields: "t.*" names no single column and adds nothing.
  ASSERT_EQ(fields->items().Count(), 3);
  const char16_t* names[] = {u"c", u"x", u"y"};
  for (int i = 0; i < 3; ++i) {
    auto fld = fields->items().At(i);
    EXPECT_EQ(fld->Name, names[i]);
    // With no source table to ask, each field is given as text (type 10) of size 255, and the
    // query's own name stands as its source table.
    EXPECT_EQ(fld->Type, 10);
    EXPECT_EQ(fld->Size, 255);
    EXPECT_EQ(fld->ColumnIndex, i);
    EXPECT_EQ(fld->SourceTable, u"Loose");
  }
  // An action query has no select list. The zero also shows that the fields are worked out again
  // after SetSQL and not kept from the earlier text.
  q->SetSQL(u"UPDATE t SET a = 1");
  EXPECT_EQ(q->GetFields()->items().Count(), 0);
}

// Every row of a result, as texts, in order.
std::vector<std::vector<std::u16string>> RowsOfResult(const rt::Variant& v) {
  std::vector<std::vector<std::u16string>> out;
  auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
  if (!rs) return out;
  const int32_t n = rs->GetFields()->items().Count();
  for (; !rs->IsEOF(); rs->MoveNext()) {
    std::vector<std::u16string> row;
    for (int32_t c = 0; c < n; ++c) {
      const rt::Variant x = rs->GetFieldValue(c);
      // Null gets a marker of its own, so the comparison can tell it from an empty text.
      row.push_back(x.isNull() ? u"<null>" : rt::ToText(x));
    }
    out.push_back(row);
  }
  return out;
}

// Runs each SQL text directly first and uses those rows as the expectation, so what is tested is
// that saving and reloading does not change the result, whatever the executor returns.
TEST(QueryPersistence, ReopenedQueriesGiveTheRowsOfTheirSavedText) {
  // The joined query with two keys gives Bob 40 and then Ann 25: order 11 is in Rome while Ann is
  // in Paris, so its city does not match. In the LEFT JOIN, Cy has no order and appears with a
  // Null amount.
  const std::vector<std::u16string> sqls = {
      u"SELECT * FROM Customers",
      u"SELECT c.Name AS Who, o.Amount FROM Orders AS o INNER JOIN Customers AS c "
      u"ON o.CustID = c.Id AND o.City = c.City WHERE o.Amount > 1 ORDER BY c.Name DESC, o.Amount",
      u"SELECT c.Name, o.Amount FROM Customers AS c LEFT JOIN Orders AS o ON c.Id = o.CustID ORDER BY c.Name, o.Amount",
      u"SELECT City, Count(*) AS N FROM Customers GROUP BY City HAVING Count(*) > 1",
      u"SELECT DISTINCT City FROM Orders ORDER BY City DESC",
      u"SELECT TOP 2 Name FROM Customers ORDER BY Name DESC",
  };
  QueryDb f;
  std::vector<std::vector<std::vector<std::u16string>>> expected;
  // Error 3251 skips the test; any other error is passed on and fails it.
  try {
    for (const auto& sql : sqls) expected.push_back(RowsOfResult(OpenSelectRecordset(*f.db, sql)));
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3251)) GTEST_SKIP() << "the SELECT executor is not installed yet";
    throw;
  }
  for (size_t i = 0; i < sqls.size(); ++i)
    f.db->CreateQueryDef(rt::Variant(u"R" + rt::Utf8ToUtf16(std::to_string(i))), rt::Variant(sqls[i]));
  f.Reopen();
  for (size_t i = 0; i < sqls.size(); ++i) {
    SCOPED_TRACE(rt::Utf16ToUtf8(sqls[i]));
    auto q = f.db->GetQueryDefs()->Item(rt::Variant(u"R" + rt::Utf8ToUtf16(std::to_string(i))));
    ASSERT_TRUE(q);
    // Guards the comparison below, which would also hold for two empty results.
    EXPECT_FALSE(expected[i].empty());
    EXPECT_EQ(RowsOfResult(q->OpenRecordset(rt::Missing(), rt::Missing())), expected[i]);
  }
}

// Action queries are stored as whole statements, and here the reloaded text has to execute and
// change the tables.
TEST(QueryPersistence, SavedActionQueriesRunAfterReopening) {
  QueryDb f;
  f.db->CreateQueryDef(rt::Variant(u"Upd"), rt::Variant(u"UPDATE Customers SET City = 'Rome' WHERE Id = 2"));
  f.db->CreateQueryDef(rt::Variant(u"Del"), rt::Variant(u"DELETE FROM Orders WHERE Amount < 10"));
  f.Reopen();
  try {
    f.db->GetQueryDefs()->Item(rt::Variant(u"Upd"))->Execute(rt::Missing());
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3251)) GTEST_SKIP() << "the statement executor is not installed yet";
    throw;
  }
  // One row: Id 2 is Bob.
  EXPECT_EQ(f.db->GetQueryDefs()->Item(rt::Variant(u"Upd"))->RecordsAffected(), 1);
  f.db->GetQueryDefs()->Item(rt::Variant(u"Del"))->Execute(rt::Missing());
  // Order 11, with amount 5, is the one order below 10. The count is read from the database object
  // here, not from the query.
  EXPECT_EQ(f.db->RecordsAffected, 1);
  // Reopened so that the checks below read what reached the file.
  f.Reopen();
  EXPECT_EQ(RowsOfResult(OpenSelectRecordset(*f.db, u"SELECT City FROM Customers WHERE Id = 2")),
            (std::vector<std::vector<std::u16string>>{{u"Rome"}}));
  // Three orders were added and one was deleted.
  EXPECT_EQ(objects::testing::Rows(*f.db, u"ORDERS").rows.size(), 2u);
}

// Runs last: it needs the SELECT executor.
TEST(QueryPersistence, SavedQueryWithParametersRunsAfterReopening) {
  QueryDb f;
  f.db->CreateQueryDef(rt::Variant(u"ByCity"),
                       rt::Variant(u"PARAMETERS [Which City] Text(255); SELECT Name FROM Customers "
                                   u"WHERE City = [Which City] ORDER BY Name DESC"));
  f.Reopen();
  auto q = f.db->GetQueryDefs()->Item(rt::Variant(u"ByCity"));
  ASSERT_TRUE(q);
  auto params = q->GetParameters();
  ASSERT_EQ(params->Count(), 1);
  // The name keeps the brackets it has in the PARAMETERS clause.
  EXPECT_EQ(params->Item(rt::Variant(int32_t{0}))->Name, u"[Which City]");
  EXPECT_EQ(params->Item(rt::Variant(int32_t{0}))->Type, 10);
  // Late bound, as the form and datasheet code sets it.
  rt::Variant p = q->Invoke(u"Parameters", rt::CallKind::Get, {});
  // These vectors are named variables because Args is built from them and they must outlive the
  // call.
  std::vector<rt::Arg> idx{rt::Arg(rt::Variant(int32_t{0}))};
  rt::Variant item = p.object()->Invoke(u"Item", rt::CallKind::Get, rt::Args(idx));
  std::vector<rt::Arg> val{rt::Arg(rt::Variant(u"Paris"))};
  item.object()->Invoke(u"Value", rt::CallKind::Let, rt::Args(val));

  rt::Variant rsv;
  try {
    // Must come after the value is set, since the WHERE clause compares City with the parameter.
    rsv = q->OpenRecordset(rt::Missing(), rt::Missing());
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3251)) GTEST_SKIP() << "the SELECT executor is not installed yet";
    throw;
  }
  auto rs = std::dynamic_pointer_cast<objects::Recordset>(rsv.object());
  ASSERT_TRUE(rs);
  std::vector<std::u16string> names;
  for (; !rs->IsEOF(); rs->MoveNext()) names.push_back(rt::ToText(rs->GetFieldValue(0)));
  // Ann and Cy live in Paris, and descending order puts Cy first.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Cy", u"Ann"}));
}


// Rows store "*" over one table as that table's columns, as written when the
// query is saved; "*" over a join stays "*". After a column is dropped the
// first kind names it on the next load and says so when opened.
TEST(QueryPersistence, AllColumnsQueriesAfterAColumnIsDropped) {
  // The opens flag says whether the query can still be opened once City is gone.
  struct Case {
    std::u16string name, sql, reopened;
    bool opens;
  };
  const std::vector<Case> cases = {
      {u"Star", u"SELECT * FROM Customers", u"SELECT [Customers].[Id], [Customers].[Name], [Customers].[City] FROM [Customers];",
       false},
      {u"Qualified", u"SELECT Customers.* FROM Customers",
       u"SELECT [Customers].[Id], [Customers].[Name], [Customers].[City] FROM [Customers];", false},
      {u"Joined", u"SELECT * FROM Orders INNER JOIN Customers ON Orders.CustID = Customers.Id",
       u"SELECT * FROM [Orders] INNER JOIN [Customers] ON Orders.CustID = Customers.Id;", true},
  };
  QueryDb f;
  for (const Case& c : cases) f.db->CreateQueryDef(rt::Variant(c.name), rt::Variant(c.sql));
  rt::Arg drop[1] = {rt::Variant(std::u16string(u"ALTER TABLE Customers DROP COLUMN City"))};
  f.db->Execute(rt::Args(drop));
  // The SQL has to be read back after the drop, so that it comes from the stored rows and not from
  // objects loaded earlier.
  f.Reopen();
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.name));
    auto q = f.db->GetQueryDefs()->Item(rt::Variant(c.name));
    // The rebuilt text still lists City for the first two cases: dropping the column does not
    // rewrite the saved rows.
    EXPECT_EQ(q->SQL, c.reopened);
    if (c.opens) {
      // The star over the join is stored as a star and names no column, so there is no reference
      // to City left to fail on.
      EXPECT_NO_THROW(q->OpenRecordset(rt::Missing(), rt::Missing()));
      continue;
    }
    try {
      q->OpenRecordset(rt::Missing(), rt::Missing());
      // Reached only when opening raised nothing; without it a query that opened by mistake would
      // pass unnoticed.
      ADD_FAILURE() << "opened a query naming a dropped column";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 3085));
      // The message must name the missing column, so that the user can tell which part of the
      // query to change.
      EXPECT_NE(e.description.find(u"'[Customers].[City]'"), std::u16string::npos);
      EXPECT_NE(e.description.find(u"dropped or renamed"), std::u16string::npos);
    }
  }
}

}  // namespace
}  // namespace sql
