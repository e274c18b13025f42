// PrepareStatement against a database with rows: a statement the executor
// would refuse raises the executor's error, one it would run passes, and
// nothing is written either way.
#include "engine/sql/statement_prepare.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "engine/sql/ddl_test_util.h"

namespace sql {
namespace {

// GoogleTest builds a new fixture for each test, so what one test runs cannot reach the other. The
// two helpers send the same text down the checking path and the running path and hand back numbers
// that can be compared.
class PrepareStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The index and the rows need their tables to exist first. The DROP INDEX texts in the tests
    // name ixLine.
    for (std::u16string_view s : {
             u"CREATE TABLE Orders (OrderID LONG PRIMARY KEY, Note TEXT(20))",
             u"CREATE TABLE Lines (OrderID LONG, LineNo LONG)",
             u"CREATE INDEX ixLine ON Lines (LineNo)",
             u"INSERT INTO Orders (OrderID, Note) VALUES (1, 'a')",
             u"INSERT INTO Lines (OrderID, LineNo) VALUES (1, 1)",
         })
      ExecuteSql(*t.db, s);
    // The saved query makes AllOrders a name that is taken without being a table: CREATE TABLE
    // must refuse it, while a SELECT may read from it.
    t.db->CreateQueryDef(rt::Variant(u"AllOrders"), rt::Variant(u"SELECT * FROM Orders"));
  }
  // The plain number PrepareStatement raises; 0 when it passes.
  int32_t PrepareCode(std::u16string_view text) {
    try {
      PrepareStatement(*t.db, text);
      return 0;
    } catch (const rt::Error& e) {
      // rt::ErrorCode reduces the raised number to the form of literals such as 3144. An exception
      // of another type is not caught and fails the test.
      return rt::ErrorCode(e.number);
    }
  }
  // Runs the text for real, so a statement that passes changes the database for whatever follows
  // it.
  int32_t ExecuteCode(std::u16string_view text) {
    try {
      ExecuteSql(*t.db, text);
      return 0;
    } catch (const rt::Error& e) {
      return rt::ErrorCode(e.number);
    }
  }
  testing::DdlDb t;
};

TEST_F(PrepareStatementTest, RefusesWhatTheExecutorRefusesWithItsError) {
  const std::u16string_view refused[] = {
      u"UPDATE Orders Note = 'x'",        u"UPDATE Ordrs SET Note = 'x'",
      u"UPDATE Orders SET Nte = 'x'",     u"DELETE Orders",
      u"DELETE FROM Ordrs WHERE 1 = 1",   u"INSERT INTO Orders (OrderID) (2)",
      u"INSERT INTO Ordrs VALUES (2)",    u"INSERT INTO Orders (OrdrID) VALUES (2)",
      u"CREATE TABLE Orders (A LONG)",    u"CREATE TABLE AllOrders (A LONG)",
      u"CREATE TABLE NoColumns",          u"DROP TABLE Ordrs",
      u"ALTER TABLE Ordrs ADD COLUMN X LONG", u"ALTER TABLE Orders DROP COLUMN Nte",
      u"CREATE INDEX ix ON Orders (Nte)", u"CREATE INDEX ix Orders (Note)",
      u"CREATE INDEX ix ON Ordrs (Note)", u"DROP INDEX ixLine ON Lnes",
      u"DROP INDEX ixLine",               u"EXPLODE Orders",
      u"/* never closed",
  };
  // The check comes before the run, so both meet the same tables and columns.
  for (std::u16string_view sql : refused) {
    SCOPED_TRACE(rt::Utf16ToUtf8(sql));
    const int32_t prepared = PrepareCode(sql);
    // Without this, a text that both paths accept would give 0 twice and satisfy the equality
    // below.
    EXPECT_NE(prepared, 0);
    EXPECT_EQ(prepared, ExecuteCode(sql));
  }
  // Stricter than the run, which passes over an assignment without "=".
  EXPECT_EQ(PrepareCode(u"UPDATE Orders SET Note"), 3144);
  // A SELECT's single source must exist; the executor does not run SELECT
  // texts, so the reading side gives the error.
  EXPECT_EQ(PrepareCode(u"SELECT * FROM Ordrs WHERE 1 = 1"), 3078);
}

TEST_F(PrepareStatementTest, PassesRunnableStatementsAndWritesNothing) {
  // Taken after SetUp has written its tables and rows, so a difference at the end can come only
  // from the prepare calls.
  const storage::Bytes before = t.FileBytes();
  // The DELETE with p passes although p has no value, because conditions are not evaluated here.
  const std::u16string_view runnable[] = {
      u"UPDATE [Orders] SET Note = 'x', OrderID = OrderID + 1 WHERE OrderID = 1",
      u"DELETE * FROM Orders",
      u"INSERT INTO Orders VALUES (2, 'b');",
      u"-- why\nINSERT INTO Orders (OrderID, [Note]) VALUES (3, 'c')",
      u"PARAMETERS p LONG; DELETE FROM Orders WHERE OrderID = p",
      u"CREATE TABLE Fresh (A LONG)",
      u"ALTER TABLE Orders ADD COLUMN Extra TEXT(10)",
      u"ALTER TABLE Orders ALTER COLUMN Note TEXT(40)",
      u"CREATE UNIQUE INDEX ix2 ON Lines (OrderID ASC, LineNo DESC)",
      u"DROP INDEX ixLine ON Lines",
      u"DROP TABLE Lines",
      u"SELECT * FROM AllOrders",
      u"SELECT * FROM Orders INNER JOIN Lines ON Orders.OrderID = Lines.OrderID",
      u"TRANSFORM Count(*) SELECT Note FROM Orders GROUP BY Note PIVOT OrderID",
      u"",
  };
  for (std::u16string_view sql : runnable) {
    SCOPED_TRACE(rt::Utf16ToUtf8(sql));
    EXPECT_EQ(PrepareCode(sql), 0);
  }
  EXPECT_EQ(t.FileBytes(), before);
  // These look the tables up by name after DROP TABLE Lines and CREATE TABLE Fresh were both
  // prepared: the first must still exist and the second must not.
  EXPECT_TRUE(t.Table(u"Lines"));
  EXPECT_FALSE(t.Table(u"Fresh"));
}

}  // namespace
}  // namespace sql
