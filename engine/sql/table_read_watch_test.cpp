// The read watch sees the base tables a statement reads, however the
// statement reaches them: directly, through saved queries, subqueries, joins
// and domain functions; only the innermost watch is told, and a watch that
// raises stops the read.
#include "engine/objects/table_read_watch.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

void RunSql(objects::Database& db, std::u16string_view sql) {
  rt::Arg args[1] = {rt::Variant(std::u16string(sql))};
  db.Execute(rt::Args(args));
}

// Opens source under a watch of its own and returns the table names reported. The set folds
// repeated reads into one name, so the result tells which tables were read, not how often.
std::set<std::string> TablesRead(objects::Database& db, std::u16string_view source) {
  std::set<std::string> names;
  // names is declared before the watch that fills it by reference, so it outlives the watch.
  objects::TableReadWatch watch([&](const objects::TableDef& t) { names.insert(rt::Utf16ToUtf8(t.Name)); });
  rt::Arg args[1] = {rt::Variant(std::u16string(source))};
  db.OpenRecordset(rt::Args(args));
  return names;
}

TEST(TableReadWatch, SeesEveryBaseTableAStatementReads) {
  DdlDb t;
  RunSql(*t.db, u"CREATE TABLE A (Id LONG PRIMARY KEY, Ref LONG)");
  RunSql(*t.db, u"CREATE TABLE B (Id LONG PRIMARY KEY, Name TEXT(10))");
  RunSql(*t.db, u"CREATE TABLE C (Id LONG)");
  RunSql(*t.db, u"INSERT INTO A (Id, Ref) VALUES (1, 1)");
  RunSql(*t.db, u"INSERT INTO B (Id, Name) VALUES (1, 'x')");
  t.db->CreateQueryDef(rt::Variant(u"QB"), rt::Variant(u"SELECT * FROM B"));
  using S = std::set<std::string>;
  EXPECT_EQ(TablesRead(*t.db, u"A"), (S{"A"}));
  // The table beneath the query is reported, not the query's own name.
  EXPECT_EQ(TablesRead(*t.db, u"QB"), (S{"B"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT * FROM A WHERE Id = 1"), (S{"A"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT * FROM A WHERE Ref IN (SELECT Id FROM C)"), (S{"A", "C"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT A.Id, B.Name FROM A INNER JOIN B ON A.Ref = B.Id"), (S{"A", "B"}));
  // A comes from the FROM clause and B from the lookup, which reaches it through QB. The row
  // inserted into A gives the lookup a row to run for.
  EXPECT_EQ(TablesRead(*t.db, u"SELECT Id, DLookUp('Name', 'QB', 'Id = 1') AS N FROM A"), (S{"A", "B"}));
  // Here 'B' is a text value, so a table's name inside a literal must not count as a read.
  EXPECT_EQ(TablesRead(*t.db, u"SELECT 'B' AS Word FROM A"), (S{"A"}));

  std::set<std::string> outer;
  objects::TableReadWatch watch([&](const objects::TableDef& table) { outer.insert(rt::Utf16ToUtf8(table.Name)); });
  // TablesRead sets its own watch inside the outer one and takes the report of C, which is why
  // outer stays empty.
  EXPECT_EQ(TablesRead(*t.db, u"C"), (S{"C"}));
  EXPECT_TRUE(outer.empty());
  // Now the innermost watch, it lets A pass and raises only for B, so the join is refused because
  // of one of its two tables.
  objects::TableReadWatch refusing([](const objects::TableDef& table) {
    if (table.Name == u"B") rt::Raise(3033, u"test", u"refused");
  });
  rt::Arg args[1] = {rt::Variant(u"SELECT * FROM A INNER JOIN B ON A.Ref = B.Id")};
  EXPECT_THROW(t.db->OpenRecordset(rt::Args(args)), rt::Error);
}

// An equality on a column answers the same rows whether an index serves it
// or not; without one the table is read once, not looked up and then scanned.
TEST(TableReadWatch, KeyEqualityReadsTheTableOnceWithoutAnIndex) {
  DdlDb t;
  // P and Q get the same columns and rows but only Q is indexed, so one condition can be answered
  // both ways and compared.
  RunSql(*t.db, u"CREATE TABLE P (Id LONG, Tag TEXT(10), Qty LONG)");
  RunSql(*t.db, u"CREATE TABLE Q (Id LONG, Tag TEXT(10), Qty LONG)");
  RunSql(*t.db, u"CREATE INDEX QTag ON Q (Tag)");
  RunSql(*t.db, u"CREATE INDEX QQty ON Q (Qty)");
  // Qty is i % 7, so the value 3 falls on i = 3, 10, 17, 24, 31 and 38: six of the 40 rows. Tag
  // runs from T0 to T3, ten rows each.
  for (const char16_t* table : {u"P", u"Q"})
    for (int i = 1; i <= 40; ++i)
      RunSql(*t.db, u"INSERT INTO " + std::u16string(table) + u" VALUES (" + rt::IntToText(i) + u", 'T" +
                        rt::IntToText(i % 4) + u"', " + rt::IntToText(i % 7) + u")");
  // The watch lives until the rows have been walked, so reads made after the opening count too.
  // The multiset ignores row order, which an index may change, but still shows a row returned
  // twice.
  auto ids = [&](const std::u16string& sql, int& reads) {
    reads = 0;
    objects::TableReadWatch watch([&](const objects::TableDef&) { ++reads; });
    rt::Arg args[1] = {rt::Variant(sql)};
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(t.db->OpenRecordset(rt::Args(args)).object());
    std::multiset<int32_t> out;
    for (; !rs->IsEOF(); rs->MoveNext()) out.insert(rt::ToLong(rs->GetFieldValue(0)));
    return out;
  };
  // 't2' differs in case from the stored 'T2', and 99 matches nothing because Qty stays within 0
  // to 6. Index and scan must agree on both.
  for (const char16_t* where : {u"Tag = 't2'", u"Qty = 3", u"Qty = 99", u"[Tag] = 'T1'"}) {
    SCOPED_TRACE(rt::Utf16ToUtf8(where));
    int scanned = 0, looked = 0;
    const auto plain = ids(u"SELECT Id FROM P WHERE " + std::u16string(where), scanned);
    EXPECT_EQ(plain, ids(u"SELECT Id FROM Q WHERE " + std::u16string(where), looked));
    EXPECT_EQ(scanned, 1);
    // The indexed side has only a lower bound; the exact count of one is required of the scan.
    EXPECT_GE(looked, 1);
  }
  int reads = 0;
  {
    // The block ends this watch after the DELETE, so the count covers that statement alone.
    objects::TableReadWatch watch([&](const objects::TableDef&) { ++reads; });
    RunSql(*t.db, u"DELETE FROM P WHERE Qty = 3");
  }
  // One report for the whole statement, though the executor returns to the matched rows by slot to
  // remove them.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(ids(u"SELECT Id FROM P WHERE Qty = 3", reads).size(), 0u);
  // The six rows with Qty 3 are gone, which leaves 40 - 6 = 34.
  EXPECT_EQ(ids(u"SELECT Id FROM P", reads).size(), 34u);
}

}  // namespace
}  // namespace sql::testing
