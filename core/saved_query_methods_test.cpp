// sql.describe and the saved-query methods through the core over its socket.

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

// An error number in its plain or its object-error-base form.
bool IsCode(int64_t number, int32_t code) {
  // The sum is made in unsigned arithmetic and then narrowed, so the based form is a negative
  // number: 3078 gives 0x80040C06, which is -2147218426 as an int32_t. Both forms count as the
  // same error.
  return number == code || number == static_cast<int32_t>(0x80040000u + static_cast<uint32_t>(code));
}

// Orders (key OrderID) with three rows, Customers (key CustId), Lines with a
// two-column primary key, Parts with a two-column primary key and a
// one-column unique index, a program-owned table and four saved queries,
// two of them hidden.
void MakeShop(const std::string& path) {
  // The statements run in list order, so tables must come before their indexes and rows. Later
  // tests lean on these rows: two orders belong to customer 7 and one to customer 8, and the
  // amounts 10, 20 and 30 lie on both sides of the limits the queries use.
  test::MakeDatabase(path, {
      u"CREATE TABLE Orders (OrderID LONG PRIMARY KEY, CustId LONG, Note TEXT(50), Amount DOUBLE)",
      u"CREATE TABLE Customers (CustId LONG PRIMARY KEY, Name TEXT(40))",
      u"CREATE TABLE [Order Details] (DetailId LONG PRIMARY KEY, OrderID LONG, Qty LONG)",
      u"CREATE TABLE Lines (OrderID LONG, LineNo LONG, Qty LONG)",
      u"CREATE UNIQUE INDEX PK ON Lines (OrderID, LineNo) WITH PRIMARY",
      u"CREATE TABLE Parts (A LONG, B LONG, Code LONG)",
      u"CREATE UNIQUE INDEX PK ON Parts (A, B) WITH PRIMARY",
      u"CREATE UNIQUE INDEX UCode ON Parts (Code)",
      u"CREATE TABLE QD_SysSecret (Secret TEXT(20))",
      u"INSERT INTO Orders (OrderID, CustId, Note, Amount) VALUES (1, 7, 'a', 10)",
      u"INSERT INTO Orders (OrderID, CustId, Note, Amount) VALUES (2, 7, 'b', 20)",
      u"INSERT INTO Orders (OrderID, CustId, Note, Amount) VALUES (3, 8, 'c', 30)",
      u"INSERT INTO Customers (CustId, Name) VALUES (7, 'Ann')",
  });
  // Only BigOrders is expected in query.list. The other three names cover the hidden prefixes,
  // with msysLower showing that the prefix is recognised in lower case too.
  test::WithDatabase(path, [](objects::Database& db) {
    db.CreateQueryDef(rt::Variant(u"BigOrders"), rt::Variant(u"SELECT * FROM Orders WHERE Amount > 15"));
    db.CreateQueryDef(rt::Variant(u"~sq_hidden"), rt::Variant(u"SELECT * FROM Orders"));
    db.CreateQueryDef(rt::Variant(u"MSysHelper"), rt::Variant(u"SELECT * FROM Orders"));
    db.CreateQueryDef(rt::Variant(u"msysLower"), rt::Variant(u"SELECT * FROM Orders"));
  });
}

// Each test gets its own shop database, already open in a core of its own. The helpers build the
// request and return the whole answer, so a test can check refusals as well as results.
class SqlQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("shop.accdb");
    MakeShop(path_);
    core_.Open(path_);
    // Drops whatever is pending after the open, so that a test expecting exactly one notification
    // counts only those its own calls cause.
    core_.TakeNotifications();
  }
  // Quote has to deliver a complete JSON string, because the text around it adds no quotation
  // marks. The statements used here contain line breaks and double quotes.
  Answer Describe(const std::string& sql) { return core_.Call("sql.describe", "{\"sql\":" + Quote(sql) + "}"); }
  Answer Validate(const std::string& sql) { return core_.Call("query.validate", "{\"sql\":" + Quote(sql) + "}"); }
  Answer Execute(const std::string& sql) {
    return core_.Call("query.executeCommand", "{\"sql\":" + Quote(sql) + "}");
  }

  CoreSession core_;
  // Kept so that a test can reopen the file after db.close, or read its rows directly instead of
  // through the core.
  std::string path_;
};

TEST_F(SqlQueries, DescribeOfOneTableListsColumnsKeyAndWritableFields) {
  Answer a = Describe("  SELECT * FROM Orders  ");
  ASSERT_TRUE(a.ok) << a.raw;
  // Comparing the whole text also fixes the order of the members. OrderID is reported as the key
  // and is therefore missing from updatableFields, while the other three columns are all there.
  EXPECT_EQ(a.data,
            R"({"columns":[{"name":"OrderID","dataType":"Long","size":4},{"name":"CustId","dataType":"Long","size":4},)"
            R"({"name":"Note","dataType":"Text","size":50},{"name":"Amount","dataType":"Double","size":8}],)"
            R"("isJoin":false,"isUpdatable":true,"targetTable":"Orders","primaryKey":["OrderID"],)"
            R"("updatableFields":["CustId","Note","Amount"]})");

  // A column named like the key in another case is the key; the clauses may
  // stand on lines of their own; no rows still gives the columns.
  Answer lower = Describe("SELECT orderid, Note\nFROM Orders\nWHERE Amount > 1000");
  ASSERT_TRUE(lower.ok) << lower.raw;
  EXPECT_EQ(lower.Get("/columns/1/name"), "Note");
  EXPECT_EQ(lower.Get("/targetTable"), "Orders");
  EXPECT_EQ(lower.Get("/isUpdatable"), "true");
  EXPECT_EQ(lower.Get("/updatableFields"), R"(["Note"])");

  Answer bracketed = Describe("SELECT * FROM [Order Details] AS d");
  ASSERT_TRUE(bracketed.ok) << bracketed.raw;
  // The target is the table's own name without its brackets, not the alias d.
  EXPECT_EQ(bracketed.Get("/targetTable"), "Order Details");
  EXPECT_EQ(bracketed.Get("/primaryKey"), R"(["DetailId"])");

  // A keyword inside a quoted text or a bracketed name is no clause.
  Answer quoted = Describe("SELECT * FROM Orders WHERE Note <> ' JOIN x GROUP BY y DISTINCT '");
  ASSERT_TRUE(quoted.ok) << quoted.raw;
  EXPECT_EQ(quoted.Get("/isJoin"), "false");
  EXPECT_EQ(quoted.Get("/isUpdatable"), "true");
}

TEST_F(SqlQueries, DescribeOfJoinsGroupingAndOtherSourcesIsReadOnly) {
  // One statement with the answer expected for it; a null target stands for a JSON null, which Get
  // returns as the text "null".
  struct Case {
    const char* sql;
    const char* isJoin;
    const char* target;
  } cases[] = {
      {"SELECT * FROM Orders INNER JOIN Customers ON Orders.CustId = Customers.CustId", "true", "Orders"},
      {"SELECT *\nFROM Orders LEFT JOIN Customers ON Orders.CustId = Customers.CustId\nWHERE Orders.OrderID > 0", "true",
       "Orders"},
      {"SELECT *\nFROM (Orders INNER JOIN Customers ON Orders.CustId = Customers.CustId)", "true", "Orders"},
      {"SELECT * FROM Orders, Customers", "true", "Orders"},
      {"SELECT DISTINCT CustId FROM Orders", "false", "Orders"},
      {"SELECT CustId, Count(*) AS N FROM Orders\nGROUP BY CustId", "false", "Orders"},
      {"SELECT CustId FROM Orders GROUP BY\nCustId", "false", "Orders"},
      {"SELECT * FROM BigOrders", "false", "BigOrders"},
      {"SELECT * FROM Lines", "false", "Lines"},
      {"SELECT 1 + 1 AS Two", "false", nullptr},
  };
  // None of these may be edited, yet targetTable still names the first source. DISTINCT and GROUP
  // BY block editing although Orders has a key. BigOrders is a query, and Lines has only a
  // two-column key with no one-column unique index to use instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Answer a = Describe(c.sql);
    ASSERT_TRUE(a.ok) << a.raw;
    EXPECT_EQ(a.Get("/isJoin"), c.isJoin);
    EXPECT_EQ(a.Get("/isUpdatable"), "false");
    EXPECT_EQ(a.Get("/targetTable"), c.target ? c.target : "null");
    EXPECT_EQ(a.Get("/primaryKey"), "[]");
    EXPECT_EQ(a.Get("/updatableFields"), "[]");
  }
  // Two-column primary key beside a one-column unique index: that index is
  // the key.
  Answer parts = Describe("SELECT * FROM Parts");
  ASSERT_TRUE(parts.ok) << parts.raw;
  EXPECT_EQ(parts.Get("/primaryKey"), R"(["Code"])");
  // A and B make up the primary key of the table, but they stay writable because Code was chosen
  // to identify the row.
  EXPECT_EQ(parts.Get("/updatableFields"), R"(["A","B"])");
}

TEST_F(SqlQueries, DescribeErrors) {
  Answer blank = Describe("   ");
  // Text of blanks only is refused as a bad argument, with a fixed message, unlike the misspelt
  // table below, whose message has to name the table.
  EXPECT_EQ(blank.code, "INVALID_ARGUMENT");
  EXPECT_EQ(blank.nativeCode, 3075);
  EXPECT_EQ(blank.category, "VALIDATION");
  EXPECT_EQ(blank.message, "Missing sql parameter.");
  EXPECT_EQ(blank.source, "QuorindaleCore.HandleSqlDescribe");

  Answer missing = Describe("SELECT * FROM Ordrs");
  EXPECT_EQ(missing.code, "SQL_ERROR");
  EXPECT_EQ(missing.category, "SQL");
  EXPECT_NE(missing.nativeCode, 0);
  EXPECT_NE(missing.message.find("Ordrs"), std::string::npos) << missing.raw;

  // The program's own table is refused both as a source after FROM and as a name inside a quoted
  // function argument, so looking at the FROM clause alone would not pass.
  for (const char* sql : {"SELECT * FROM QD_SysSecret", "SELECT DLookup(\"Secret\", \"QD_SysSecret\") AS S"}) {
    Answer own = Describe(sql);
    EXPECT_EQ(own.code, "PERMISSION_DENIED") << own.raw;
  }
  // This has to come last, since everything above needs the open database. The statement itself is
  // a good one, so the code can only come from the closed state.
  core_.Call("db.close");
  EXPECT_EQ(Describe("SELECT * FROM Orders").code, "DB_NOT_OPEN");
}

TEST_F(SqlQueries, QueriesAreListedReadSavedAndDeleted) {
  Answer list = core_.Call("query.list");
  ASSERT_TRUE(list.ok) << list.raw;
  EXPECT_EQ(list.data, R"({"queries":[{"name":"BigOrders"}]})");

  Answer def = core_.Call("query.getDef", R"({"queryName":"BigOrders"})");
  ASSERT_TRUE(def.ok) << def.raw;
  EXPECT_EQ(def.Get("/name"), "BigOrders");
  // Only a fragment is compared, because the text does not come back exactly as it was saved:
  // Orders was written without brackets and is returned as [Orders].
  EXPECT_NE(def.Get("/sql").find("FROM [Orders] WHERE Amount > 15"), std::string::npos) << def.raw;
  // The name is not trimmed when reading: " BigOrders" is not found, whereas saving and deleting
  // below accept " Cheap " for Cheap.
  for (const char* name : {R"(" BigOrders")", R"("Nope")", R"("")"}) {
    Answer none = core_.Call("query.getDef", std::string(R"({"queryName":)") + name + "}");
    EXPECT_EQ(none.code, "QUERY_NOT_FOUND") << name;
    EXPECT_EQ(none.category, "QUERY");
  }

  // A new query, saved under "name", then changed.
  Answer created = core_.Call("query.saveDef", R"({"name":" Cheap ","sql":" SELECT * FROM Orders WHERE Amount < 15 "})");
  ASSERT_TRUE(created.ok) << created.raw;
  // Name and statement were sent with blanks around them; the answer and the notification carry
  // the trimmed name.
  EXPECT_EQ(created.data, R"({"name":"Cheap","saved":true})");
  std::vector<test::Notification> notes = core_.TakeNotifications();
  // The size is asserted before notes[0] is read, since indexing an empty vector would be
  // undefined behaviour. TakeNotifications also empties the queue, so the next check starts from
  // nothing.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].method, "schema.changed");
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","tableName":"Cheap","kind":"query.created"})");

  // The same method creates or updates depending on whether the name exists. This time the name is
  // sent as queryName instead of name, and the kind changes from query.created to query.updated.
  Answer updated = core_.Call("query.saveDef", R"({"queryName":"Cheap","sql":"SELECT OrderID FROM Orders"})");
  ASSERT_TRUE(updated.ok) << updated.raw;
  notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Get("/kind"), "query.updated");

  // Each request has one field that is blank after trimming, so either one alone is enough for the
  // refusal.
  for (const char* params : {R"({"queryName":" ","sql":"SELECT 1"})", R"({"queryName":"X","sql":"  "})"}) {
    Answer bad = core_.Call("query.saveDef", params);
    EXPECT_EQ(bad.code, "INVALID_ARGUMENT") << params;
    EXPECT_EQ(bad.message, "queryName and sql are required.");
  }
  // Orders is already the name of a table, so a query cannot take it. The failed save must not
  // announce a schema change either.
  Answer taken = core_.Call("query.saveDef", R"({"queryName":"Orders","sql":"SELECT 1"})");
  EXPECT_EQ(taken.code, "QUERY_SAVE_FAILED") << taken.raw;
  EXPECT_TRUE(core_.TakeNotifications().empty());

  // Saved in the file: the changed text is there after reopening.
  core_.Call("db.close");
  core_.Open(path_);
  // Position 0 means that the text starts with the new statement, so nothing of the old one is
  // left in front of it.
  EXPECT_EQ(core_.Call("query.getDef", R"({"queryName":"Cheap"})").Get("/sql").find("SELECT OrderID FROM"), 0u);
  EXPECT_EQ(core_.Call("query.list").data, R"({"queries":[{"name":"BigOrders"},{"name":"Cheap"}]})");
  // The queue is emptied again after the reopening, so that the single notification expected below
  // is the one for the deletion.
  core_.TakeNotifications();

  Answer deleted = core_.Call("query.deleteDef", R"({"queryName":" Cheap "})");
  ASSERT_TRUE(deleted.ok) << deleted.raw;
  EXPECT_EQ(deleted.data, R"({"name":"Cheap","deleted":true})");
  notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Get("/kind"), "query.deleted");
  EXPECT_EQ(notes[0].Get("/tableName"), "Cheap");

  // A second deletion finds nothing to delete. It has to fail with the engine's number and stay
  // silent, as no schema change took place.
  Answer again = core_.Call("query.deleteDef", R"({"queryName":"Cheap"})");
  EXPECT_EQ(again.code, "QUERY_DELETE_FAILED") << again.raw;
  EXPECT_NE(again.nativeCode, 0);
  EXPECT_TRUE(core_.TakeNotifications().empty());

  // Reopening shows that the deletion reached the file and not just the state of the running core.
  core_.Call("db.close");
  core_.Open(path_);
  EXPECT_EQ(core_.Call("query.list").data, R"({"queries":[{"name":"BigOrders"}]})");
}

TEST_F(SqlQueries, ValidateOpensSelectsAndPreparesOtherStatementsWithoutRunningThem) {
  Answer empty = Validate("  ");
  // A blank statement is a successful call with a negative verdict, where sql.describe treats the
  // same input as an error.
  ASSERT_TRUE(empty.ok) << empty.raw;
  EXPECT_EQ(empty.data, R"({"valid":false,"message":"Empty SQL statement."})");

  EXPECT_EQ(Validate("SELECT OrderID, Note FROM Orders").data, R"({"valid":true,"kind":"SELECT","columnCount":2})");
  Answer missing = Validate("SELECT * FROM Ordrs");
  ASSERT_TRUE(missing.ok) << missing.raw;
  EXPECT_EQ(missing.Get("/valid"), "false");
  // The number may arrive in either form, so it is parsed and handed to IsCode instead of being
  // compared as text.
  EXPECT_TRUE(IsCode(std::stoll(missing.Get("/nativeCode")), 3078)) << missing.raw;
  EXPECT_NE(missing.Get("/message").find("Ordrs"), std::string::npos);
  EXPECT_EQ(Validate("SELECT * FROM QD_SysSecret").Get("/nativeCode"), "3033");

  // Every statement is valid against the shop as it was made. The leading comment and the
  // PARAMETERS clause must not hide the command behind them, and several entries would destroy
  // data or tables if they were run.
  const char* good[] = {
      "DELETE FROM Orders WHERE OrderID = 99",
      "UPDATE Orders SET Note = 'x', Amount = Amount * 2 WHERE OrderID = 1",
      "INSERT INTO Orders (OrderID, Note) VALUES (9, 'n')",
      "-- a comment\nUPDATE Orders SET Note = 'y'",
      "PARAMETERS p LONG; DELETE FROM Orders WHERE OrderID = p",
      "CREATE TABLE Fresh (A LONG)",
      "ALTER TABLE Orders ADD COLUMN Extra TEXT(10)",
      "CREATE INDEX ixNote ON Orders (Note DESC)",
      "DROP INDEX PK ON Lines",
      "DROP TABLE Customers",
  };
  for (const char* sql : good) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Validate(sql).data, R"({"valid":true,"kind":"COMMAND"})");
  }
  // The number expected for a missing table depends on the statement: 3265 for UPDATE and DELETE,
  // 3078 for ALTER TABLE and DROP INDEX, 3376 for DROP TABLE. A missing column gives 3265
  // throughout.
  struct Bad {
    const char* sql;
    int code;
  } bad[] = {
      {"UPDATE Orders Note = 'x'", 3144},
      {"UPDATE Orders SET Note", 3144},
      {"UPDATE Ordrs SET Note = 'x'", 3265},
      {"UPDATE Orders SET Nte = 'x'", 3265},
      {"DELETE Orders", 3129},
      {"DELETE FROM Ordrs", 3265},
      {"INSERT INTO Orders (OrderID) (1)", 3134},
      {"INSERT INTO Orders (OrdrID) VALUES (1)", 3265},
      {"CREATE TABLE Orders (A LONG)", 3010},
      {"CREATE TABLE Nothing", 3290},
      {"DROP TABLE Ordrs", 3376},
      {"ALTER TABLE Ordrs ADD COLUMN X LONG", 3078},
      {"ALTER TABLE Orders DROP COLUMN Nte", 3265},
      {"CREATE INDEX ix ON Orders (Nte)", 3265},
      {"CREATE INDEX ix Orders (Note)", 3129},
      {"DROP INDEX ix ON Ordrs", 3078},
      {"EXPLODE Orders", 3129},
      {"/* never closed", 3075},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.sql);
    Answer a = Validate(b.sql);
    // The call succeeds even for a broken statement; the failure is reported inside the answer, as
    // valid, nativeCode and message.
    ASSERT_TRUE(a.ok) << a.raw;
    EXPECT_EQ(a.Get("/valid"), "false");
    EXPECT_TRUE(IsCode(std::stoll(a.Get("/nativeCode")), b.code)) << a.raw;
    EXPECT_NE(a.Get("/message"), "");
  }
  // Nothing ran: the tables, their columns and rows are as they were.
  const std::vector<test::TextRow> orders = test::ReadRows(path_, u"Orders");
  ASSERT_EQ(orders.size(), 3u);
  // Four columns mean that the ALTER TABLE above did not add Extra, and three rows that neither
  // the DELETE nor the INSERT took effect.
  EXPECT_EQ(orders[0].size(), 4u);
  EXPECT_EQ(orders[0].at("Note"), "a");
  EXPECT_EQ(test::ReadRows(path_, u"Customers").size(), 1u);
  EXPECT_FALSE(core_.Call("schema.getTable", R"({"tableName":"Fresh"})").ok);
}

TEST_F(SqlQueries, ExecuteCommandRunsActionStatements) {
  Answer updated = Execute("UPDATE Orders SET Note = 'z'");
  ASSERT_TRUE(updated.ok) << updated.raw;
  // Without a WHERE clause the update touches all three orders. The deletion after it removes the
  // two of customer 7, so order 3 alone is left.
  EXPECT_EQ(updated.data, R"({"executed":true,"recordsAffected":3})");
  Answer deleted = Execute("DELETE FROM Orders WHERE CustId = 7");
  EXPECT_EQ(deleted.Get("/recordsAffected"), "2");
  // Changing rows is not a schema change, so neither statement may send a notification.
  EXPECT_TRUE(core_.TakeNotifications().empty());

  Answer failed = Execute("UPDATE Ordrs SET Note = 'x'");
  EXPECT_EQ(failed.code, "SQL_EXECUTE_FAILED");
  EXPECT_EQ(failed.category, "SQL");
  EXPECT_EQ(failed.source, "QuorindaleCore.HandleQueryExecuteCommand");
  EXPECT_EQ(Execute("DELETE FROM QD_SysSecret").code, "PERMISSION_DENIED");

  std::vector<test::TextRow> rows = test::ReadRows(path_, u"Orders");
  ASSERT_EQ(rows.size(), 1u);
  // The remaining row holds 'z' from the first update, which shows that the successful statements
  // reached the file and the refused ones left the table alone.
  EXPECT_EQ(rows[0].at("Note"), "z");
}

TEST_F(SqlQueries, ReadOnlyDatabaseRefusesChangesButAnswersReads) {
  core_.Call("db.close");
  // The second argument opens the file read-only. BigOrders exists in it, so the refusal to delete
  // it below comes from the mode and not from a missing name.
  core_.Open(path_, true);
  EXPECT_EQ(core_.Call("query.saveDef", R"({"queryName":"Q","sql":"SELECT 1"})").code, "READ_ONLY_DATABASE");
  EXPECT_EQ(core_.Call("query.deleteDef", R"({"queryName":"BigOrders"})").code, "READ_ONLY_DATABASE");
  EXPECT_EQ(Execute("DELETE FROM Orders").code, "READ_ONLY_DATABASE");
  // Validation does not run the statement, so a DELETE is still judged valid here although
  // executing it was just refused.
  EXPECT_EQ(Validate("DELETE FROM Orders").Get("/valid"), "true");
  EXPECT_TRUE(core_.Call("query.list").ok);
}

}  // namespace
}  // namespace core
