// Saved queries read into the design and built back: the rebuilt SQL returns
// the rows of the original, in our engine and in SQLite.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "classic/querydesign/query_design.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

// Checks the query design's parser and SQL builder together by comparing result rows instead of
// SQL text. The same tables are created in a scratch database and in an in-memory SQLite database;
// each case is parsed into a model and rebuilt, the original runs in the engine as the baseline,
// and the rebuilt SQL runs in both. The two row readers must print values identically, with NULL
// spelled out, numbers as %.9g and "|" after each cell, because rows are compared as plain
// strings.
std::string Cell(const rt::Variant& v) {
  if (v.isNull()) return "NULL";
  if (v.isNumberKind()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", rt::ToDouble(v));
    return buf;
  }
  return Utf8(rt::ToText(v));
}

// Walks the recordset until EOF; MoveNext has to end each pass or the loop would not finish. A row
// of a name and a quantity reads "Ann|5|".
std::vector<std::string> EngineRows(ScratchDb& s, const std::u16string& sql) {
  std::vector<std::string> rows;
  const rt::Variant rs = s.Open(sql);
  const int32_t n = rt::ToLong(late::Get(late::Get(rs, u"Fields"), u"Count"));
  while (!late::Flag(rs, u"EOF")) {
    std::string row;
    for (int32_t k = 0; k < n; ++k) row += Cell(late::FieldValue(rs, rt::Variant(k))) + "|";
    rows.push_back(row);
    late::Call(rs, u"MoveNext");
  }
  return rows;
}

std::vector<std::string> SqliteRowsOf(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. After a failed prepare st is null, so the loop is skipped and an empty list is
  // returned.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int k = 0; k < sqlite3_column_count(st); ++k) {
      switch (sqlite3_column_type(st, k)) {
        case SQLITE_NULL:
          row += "NULL|";
          break;
        case SQLITE_INTEGER:
        // Integers and floats share one format, so 24 and 24.0 both print as "24" and match the
        // engine's text whichever numeric type each side used.
        case SQLITE_FLOAT: {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.9g", sqlite3_column_double(st, k));
          row += std::string(buf) + "|";
          break;
        }
        default:
          row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, k))) + "|";
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  return rows;
}

// The data covers the edges the cases rely on: customer 4 has a Null city and no orders, and order
// 14 names customer 9, who does not exist, so a left join from either table yields a row with
// NULL. O'Neil tests the doubled quote. Each CREATE must stay ahead of its INSERTs.
const std::vector<std::u16string>& Tables() {
  static const std::vector<std::u16string> statements = {
      u"CREATE TABLE Customers (ID LONG, Name TEXT(30), City TEXT(30))",
      u"INSERT INTO Customers VALUES (1, 'Ann', 'Oslo')",
      u"INSERT INTO Customers VALUES (2, 'Bo', 'Rome')",
      u"INSERT INTO Customers VALUES (3, 'O''Neil', 'Oslo')",
      u"INSERT INTO Customers VALUES (4, 'Dee', Null)",
      u"CREATE TABLE Orders (OrderID LONG, CustomerID LONG, Qty LONG)",
      u"INSERT INTO Orders VALUES (10, 1, 5)",
      u"INSERT INTO Orders VALUES (11, 1, 12)",
      u"INSERT INTO Orders VALUES (12, 2, 7)",
      u"INSERT INTO Orders VALUES (13, 3, 1)",
      u"INSERT INTO Orders VALUES (14, 9, 3)",
  };
  return statements;
}

TEST(QueryDesignRoundTrip, RebuiltSqlReturnsTheSameRows) {
  ScratchDb s(Tables());
  sqlite3* lite = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
  for (const std::u16string& statement : Tables()) {
    std::string sql = Utf8(statement);
    for (const char* type : {" LONG", " TEXT(30)"}) {
      // SQLite gets NUMERIC for both column types; text that is not a number, such as 'Ann', is
      // still stored as text. The loop ends because the replacement contains neither searched
      // type.
      size_t at;
      while ((at = sql.find(type)) != std::string::npos) sql.replace(at, std::string(type).size(), " NUMERIC");
    }
    ASSERT_EQ(sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  struct Case {
    std::u16string sql;
    bool ordered;  // the rows come in a fixed order
  } cases[] = {
      {u"SELECT * FROM Customers", false},
      {u"SELECT Name, City FROM Customers WHERE City = 'Oslo' ORDER BY Name DESC", true},
      {u"SELECT Name FROM Customers WHERE Name = 'O''Neil' OR City IS NULL ORDER BY Name", true},
      {u"SELECT Name FROM Customers WHERE (City = 'Oslo' AND ID > 1) OR Name = 'Bo'", false},
      {u"SELECT Name AS Who FROM Customers WHERE ID BETWEEN 2 AND 3 AND City <> 'Rome'", false},
      {u"SELECT c.Name, o.Qty FROM Customers AS c INNER JOIN Orders AS o ON o.CustomerID = c.ID WHERE o.Qty > 4"
       u" ORDER BY o.Qty",
       true},
      {u"SELECT Customers.Name, Orders.OrderID FROM Customers LEFT JOIN Orders ON Customers.ID = Orders.CustomerID"
       u" ORDER BY Customers.Name, Orders.OrderID",
       true},
      {u"SELECT Orders.OrderID, Customers.Name FROM Orders LEFT OUTER JOIN Customers ON Orders.CustomerID ="
       u" Customers.ID ORDER BY Orders.OrderID",
       true},
      {u"SELECT Qty * 2 AS Twice FROM Orders WHERE (Qty >= 5) AND (OrderID < 13)", false},
      {u"SELECT OrderID FROM Orders WHERE Qty IN (1, 3) OR CustomerID = 2 ORDER BY OrderID", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.sql));
    QueryDesignModel model;
    std::u16string reason;
    // Fatal, because a refused query leaves an empty model and there would be nothing meaningful
    // to rebuild. The reason is printed with the failure.
    ASSERT_TRUE(QueryDesignParser(c.sql, model, reason)) << Utf8(reason);
    const std::u16string rebuilt = BuildSqlFromDesign(model);
    SCOPED_TRACE(Utf8(rebuilt));
    std::vector<std::string> original = EngineRows(s, c.sql), ours = EngineRows(s, rebuilt);
    std::vector<std::string> theirs = SqliteRowsOf(lite, Utf8(rebuilt));
    // Two empty results would compare equal and prove nothing, so each case has to return rows.
    EXPECT_FALSE(original.empty());
    // Without a fixed order the rows are sorted as strings. "Qty * 2 AS Twice" gives "10|", "24|"
    // and "14|" for orders 10 to 12, and the sort puts the lists in the same sequence. Ordered
    // cases are compared as they come, which also checks the rebuilt ORDER BY.
    if (!c.ordered) {
      std::sort(original.begin(), original.end());
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(ours, original);
    EXPECT_EQ(theirs, original);
  }
  sqlite3_close(lite);
}

}  // namespace
}  // namespace classic
