// The read watch sees the base tables a statement reads, however the
// statement reaches them: directly, through saved queries, subqueries, joins
// and domain functions; only the innermost watch is told, and a watch that
// raises stops the read.
#include "engine/objects/table_read_watch.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/objects/tabledefs.h"
#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

void RunSql(objects::Database& db, std::u16string_view sql) {
  rt::Arg args[1] = {rt::Variant(std::u16string(sql))};
  db.Execute(rt::Args(args));
}

std::set<std::string> TablesRead(objects::Database& db, std::u16string_view source) {
  std::set<std::string> names;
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
  EXPECT_EQ(TablesRead(*t.db, u"QB"), (S{"B"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT * FROM A WHERE Id = 1"), (S{"A"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT * FROM A WHERE Ref IN (SELECT Id FROM C)"), (S{"A", "C"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT A.Id, B.Name FROM A INNER JOIN B ON A.Ref = B.Id"), (S{"A", "B"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT Id, DLookUp('Name', 'QB', 'Id = 1') AS N FROM A"), (S{"A", "B"}));
  EXPECT_EQ(TablesRead(*t.db, u"SELECT 'B' AS Word FROM A"), (S{"A"}));

  std::set<std::string> outer;
  objects::TableReadWatch watch([&](const objects::TableDef& table) { outer.insert(rt::Utf16ToUtf8(table.Name)); });
  EXPECT_EQ(TablesRead(*t.db, u"C"), (S{"C"}));
  EXPECT_TRUE(outer.empty());
  objects::TableReadWatch refusing([](const objects::TableDef& table) {
    if (table.Name == u"B") rt::Raise(3033, u"test", u"refused");
  });
  rt::Arg args[1] = {rt::Variant(u"SELECT * FROM A INNER JOIN B ON A.Ref = B.Id")};
  EXPECT_THROW(t.db->OpenRecordset(rt::Args(args)), rt::Error);
}

}  // namespace
}  // namespace sql::testing
