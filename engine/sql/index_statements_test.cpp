/*
 * Runs CREATE INDEX and DROP INDEX against a small database file and checks the result on three
 * levels: the descriptor and Indexes held in memory, the definition read back after Reopen, and
 * the index contents compared with the rows. Refused statements are checked by their error number
 * and by comparing the file's bytes before and after. Other tests cover a caller's transaction,
 * interrupted writes, DROP TABLE and the range of an indexed Single column. Most start from the
 * table MakeIndexedTable fills, whose repeating A and B values supply the duplicate keys.
 */
#include "engine/objects/indexes.h"
#include "engine/catalog/record_writer.h"
#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

// T (ID LONG, A TEXT, B LONG) with n rows: ID = i, A = "a<i mod 7>", B = i mod 3.
void MakeIndexedTable(DdlDb& t, int n) {
  ExecuteCreateTable(*t.db, u"CREATE TABLE T (ID LONG, A TEXT(20), B LONG)");
  // The inserts work on a copy of the descriptor. It is handed back to the TableDef after the
  // loop, so that the statements under test start from the state the inserts left.
  storage::TableDescriptor d = t.Table(u"T")->Descriptor;
  for (int i = 0; i < n; ++i) {
    int32_t page = 0;
    int16_t slot = 0;
    rows::InsertRecord(t.db->FileState(), t.db->TotalPages, d,
                       {rt::Variant(int32_t{i}), rt::Variant(u"a" + rt::U(std::to_string(i % 7))),
                        rt::Variant(int32_t{i % 3})},
                       page, slot, false);
  }
  t.Table(u"T")->Descriptor = d;
}

struct WantIndex {
  const char16_t* name;
  bool primary, unique;
  std::vector<std::u16string> columns;
};

// Compares by position, so it also proves that a replaced index keeps its place and that a dropped
// one closes the gap. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectIndexes(const storage::TableDescriptor& d, const std::vector<WantIndex>& want) {
  ASSERT_EQ(d.IndexCount, static_cast<int16_t>(want.size()));
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(rt::Utf16ToUtf8(want[k].name));
    // Names must match to the letter, since an index takes the spelling of the statement that last
    // wrote it; columns below match without regard to case.
    EXPECT_EQ(d.Indexes[k].Name, want[k].name);
    EXPECT_EQ(d.Indexes[k].IsPrimary, want[k].primary);
    EXPECT_EQ(d.Indexes[k].IsUnique, want[k].unique);
    ASSERT_EQ(d.Indexes[k].Columns.size(), want[k].columns.size());
    for (size_t c = 0; c < want[k].columns.size(); ++c) {
      EXPECT_TRUE(rt::TextEquals(d.Indexes[k].Columns[c], want[k].columns[c])) << c;
    }
  }
}

TEST(IndexStatements, CreateAndDropRebuildEveryIndexFromTheRows) {
  DdlDb t;
  MakeIndexedTable(t, 300);
  // Keywords are searched in an upper-cased copy but names are cut from the statement itself, so
  // this index is stored as "ix", not "IX".
  ExecuteCreateIndex(*t.db, u"create index ix on t (a)");
  // Both sort suffixes and the closing semicolon are dropped, leaving the key columns B and ID in
  // the order written.
  ExecuteCreateIndex(*t.db, u"CREATE INDEX IX2 ON T(B DESC, [ID] ASC);");
  // The name alone, in any case, makes the index primary and therefore unique.
  ExecuteCreateIndex(*t.db, u"CREATE INDEX primarykey ON T (ID)");
  // The list is split at every comma, even inside brackets: "[ID,B]" gives "[ID" and "B]", which
  // must still come out as ID and B.
  ExecuteCreateIndex(*t.db, u"CREATE UNIQUE INDEX UB ON [T] ([ID,B]) WITH DISALLOW NULL");
  // Only one semicolon is removed beforehand. The other does no harm, because the column list ends
  // at the last closing parenthesis.
  ExecuteCreateIndex(*t.db, u"CREATE INDEX PK2 ON T (ID) WITH PRIMARY;;");
  const std::vector<WantIndex> all = {{u"ix", false, false, {u"a"}},
                                      {u"IX2", false, false, {u"B", u"ID"}},
                                      {u"primarykey", true, true, {u"ID"}},
                                      {u"UB", false, true, {u"ID", u"B"}},
                                      {u"PK2", true, true, {u"ID"}}};
  ExpectIndexes(t.Table(u"T")->Descriptor, all);
  // The collection must have been reloaded from the new descriptor, without reopening the
  // database.
  EXPECT_EQ(t.Table(u"T")->GetIndexes()->items().Count(), 5);
  t.Reopen();
  ExpectIndexes(t.Stored(u"T"), all);
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", 300), 5u);

  // The same name again replaces the entry in its place.
  ExecuteCreateIndex(*t.db, u"CREATE INDEX IX ON T (B)");
  std::vector<WantIndex> replaced = all;
  replaced[0] = {u"IX", false, false, {u"B"}};
  ExpectIndexes(t.Table(u"T")->Descriptor, replaced);

  ExecuteDropIndex(*t.db, u"drop index ix2 on t");
  ExecuteDropIndex(*t.db, u"DROP INDEX [UB] ON [T];");
  const auto before = t.FileBytes();
  // No such index: refused with its name and the table's, nothing is written.
  ExpectError([&] { ExecuteDropIndex(*t.db, u"DROP INDEX Nope ON T"); }, rt::OnBase(3265), {},
              u"Item not found in this collection: table 'T' has no index 'Nope'. Check the index's name; its indexes "
              u"are IX, primarykey, PK2.");
  EXPECT_EQ(t.FileBytes(), before);
  // Positions 1 (IX2) and 3 (UB) were dropped; the rest keep their order.
  const std::vector<WantIndex> left = {replaced[0], replaced[2], replaced[4]};
  ExpectIndexes(t.Table(u"T")->Descriptor, left);
  EXPECT_EQ(t.Table(u"T")->GetIndexes()->items().Count(), 3);
  t.Reopen();
  ExpectIndexes(t.Stored(u"T"), left);
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", 300), 3u);
}

TEST(IndexStatements, RefusalsWriteNothingAndKeepTheTable) {
  DdlDb t;
  MakeIndexedTable(t, 20);
  // Two rows share ID 5, one row has a Null ID.
  storage::TableDescriptor d = t.Table(u"T")->Descriptor;
  int32_t page = 0;
  int16_t slot = 0;
  // IDs run from 0 to 19, so this second 5 is what makes a unique index on ID fail.
  rows::InsertRecord(t.db->FileState(), t.db->TotalPages, d,
                     {rt::Variant(int32_t{5}), rt::Variant(u"dup"), rt::Variant(int32_t{9})}, page, slot, false);
  t.Table(u"T")->Descriptor = d;
  ExecuteCreateIndex(*t.db, u"CREATE INDEX IB ON T (B)");
  // Gives the catalog a table without a definition page in this file, for the cases that expect
  // 3219. The bytes are captured only after this row and the reopen, so that they are not counted
  // as a change.
  objects::testing::AddObjectRow(*t.db, 6, u"Linked", 4000);
  t.Reopen();
  const auto before = t.FileBytes();
  const storage::TableDescriptor kept = t.Table(u"T")->Descriptor;
  struct Case {
    const char16_t* sql;
    int32_t number;
    const char16_t* description;
  };
  // " ON " needs a space on both sides, which is why "ON(T)" reports a missing keyword. The case
  // on Linked names a column too, but the definition page is checked before the columns.
  const Case cases[] = {
      {u"CREATE INDEX IX T (A)", rt::OnBase(3129), u"Syntax error in CREATE INDEX statement; missing ON keyword."},
      {u"CREATE INDEX IX ON(T)", rt::OnBase(3129), u"Syntax error in CREATE INDEX statement; missing ON keyword."},
      {u"CREATE INDEX IX ON T A", rt::OnBase(3129),
       u"Syntax error in CREATE INDEX statement; missing column list in parentheses."},
      {u"CREATE INDEX IX ON T ()", rt::OnBase(3129),
       u"Syntax error in CREATE INDEX statement; missing column list in parentheses."},
      {u"CREATE INDEX IX ON Missing (A)", rt::OnBase(3078), u"Cannot find table 'Missing'. Check the table's name: only a table of this database can be changed this way."},
      {u"CREATE INDEX IX ON T (A, Nope)", rt::OnBase(3265), u"Column 'Nope' not found in table 'T'. Check the column's name."},
      {u"CREATE UNIQUE INDEX UX ON T (ID)", rt::OnBase(3022), u""},
      {u"CREATE INDEX PrimaryKey ON T (B)", rt::OnBase(3022), u""},
      {u"CREATE INDEX IX ON Linked (A)", rt::OnBase(3219), u""},
      {u"DROP INDEX IB", rt::OnBase(3129), u"Syntax error in DROP INDEX statement; missing ON keyword."},
      {u"DROP INDEX IB ON Missing", rt::OnBase(3078), u"Cannot find table 'Missing'. Check the table's name: only a table of this database can be changed this way."},
      {u"DROP INDEX IB ON Linked", rt::OnBase(3219), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    const std::u16string sql = c.sql;
    ExpectError([&] {
      if (sql.rfind(u"DROP", 0) == 0) ExecuteDropIndex(*t.db, sql);
      else ExecuteCreateIndex(*t.db, sql);
    }, c.number, {}, c.description);
    EXPECT_EQ(t.FileBytes(), before);
    EXPECT_EQ(t.Table(u"T")->Descriptor.IndexCount, kept.IndexCount);
  }
  // A Null key under a primary key.
  d = t.Table(u"T")->Descriptor;
  rows::InsertRecord(t.db->FileState(), t.db->TotalPages, d, {rt::Variant::Null(), rt::Variant(u"n"), rt::Variant(1)},
                     page, slot, false);
  t.Table(u"T")->Descriptor = d;
  const auto withNull = t.FileBytes();
  // B holds no Null but repeats its values, so the scan for equal keys refuses it before the
  // rewrite starts.
  ExpectError([&] { ExecuteCreateIndex(*t.db, u"CREATE INDEX P ON T (B) WITH PRIMARY"); }, rt::OnBase(3022));
  // ID has both a Null and the repeated 5. The scan leaves a primary key with a Null to the
  // writer, so 3058 wins over 3022, and the unit already begun must be undone.
  ExpectError([&] { ExecuteCreateIndex(*t.db, u"CREATE INDEX P ON T (ID) WITH PRIMARY"); }, rt::OnBase(3058));
  EXPECT_EQ(t.FileBytes(), withNull);
  t.Reopen();
  EXPECT_EQ(t.Stored(u"T").IndexCount, 1);
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", 22), 1u);
}

TEST(IndexStatements, InsideTheCallersTransactionAFailureUndoesOnlyTheStatement) {
  DdlDb t;
  MakeIndexedTable(t, 10);
  t.db->BeginTrans();
  ExecuteCreateIndex(*t.db, u"CREATE INDEX IA ON T (A)");
  // Rows 0 and 3 both hold B = 0. The refusal must leave the caller's transaction open with IA
  // still in it, for the commit below to store.
  ExpectError([&] { ExecuteCreateIndex(*t.db, u"CREATE UNIQUE INDEX UB ON T (B)"); }, rt::OnBase(3022));
  t.db->CommitTrans();
  t.Reopen();
  ExpectIndexes(t.Stored(u"T"), {{u"IA", false, false, {u"A"}}});
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", 10), 1u);
}

TEST(IndexStatements, APowerCutInTheMiddleLeavesTheTableAsItWasOrIndexed) {
  DdlDb t;
  MakeIndexedTable(t, 30);
  const int64_t points = ExpectCrashSafe(
      t, [](objects::Database& db) { ExecuteCreateIndex(db, u"CREATE INDEX IA ON T (A, B)"); }, {0, 3});
  EXPECT_GT(points, 6);
  ExpectIndexes(t.Stored(u"T"), {{u"IA", false, false, {u"A", u"B"}}});
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", 30), 1u);
}

TEST(DropTable, RemovesTheTableAndItsCatalogRows) {
  DdlDb t;
  MakeIndexedTable(t, 5);
  ExpectError([&] { ExecuteDropTable(*t.db, u"Missing"); }, rt::OnBase(3376), u"Database.Execute",
              u"Table 'Missing' does not exist. Check the table's name.");
  ExecuteCreateTable(*t.db, u"CREATE TABLE [my table] (A LONG)");
  ExecuteDropTable(*t.db, u"my table");
  // Table names are found without regard to case: "t" drops T.
  ExecuteDropTable(*t.db, u"t");
  EXPECT_FALSE(t.Table(u"T"));
  t.Reopen();
  EXPECT_FALSE(t.Table(u"T"));
  EXPECT_FALSE(t.Table(u"my table"));
  EXPECT_EQ(t.CatalogRows(1, u"T"), 0);
  EXPECT_EQ(t.CatalogRows(1, u"my table"), 0);
}

TEST(IndexStatements, AnIndexedSingleColumnKeepsTheRangeAPlainOneKeeps) {
  // The range is that of the value rounded to a Single: the largest Single
  // written in full, and anything up to half a unit past it, is stored in
  // both columns; beyond that both refuse with Overflow.
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE S (id LONG PRIMARY KEY, plain SINGLE, keyed SINGLE)");
  ExecuteSql(*t.db, u"CREATE INDEX ks ON S (keyed)");
  struct Case {
    const char16_t* value;
    bool stored;
  };
  // The largest Single is about 3.40282347E+38 and half a unit past it about 3.40282357E+38. So
  // 3.40282356E+38 still rounds down to the largest, while 3.4028236E+38 is already beyond.
  const Case cases[] = {{u"3.4028235E+38", true}, {u"-3.4028235E+38", true}, {u"3.40282356E+38", true},
                        {u"3.4028236E+38", false}, {u"-1E+39", false}};
  int32_t id = 0, stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.value));
    // The id advances for refused values too; the stored rows are 1, 2 and 3.
    const std::u16string v(c.value), n = rt::IntToText(++id);
    if (c.stored) {
      ExecuteSql(*t.db, u"INSERT INTO S (id, plain, keyed) VALUES (" + n + u", " + v + u", " + v + u")");
      ++stored;
      const auto row = SelectRows(*t.db, "SELECT plain, keyed FROM S WHERE id = " + rt::Utf16ToUtf8(n));
      ASSERT_EQ(row.size(), 1u);
      EXPECT_EQ(row[0], (v[0] == u'-' ? "-3.402823E+38|-3.402823E+38" : "3.402823E+38|3.402823E+38"));
    } else {
      // Each column is tried alone, to show that the index does not change the limit. Both tries
      // can use the same id because neither row is stored.
      for (const char16_t* column : {u"plain", u"keyed"})
        ExpectError([&] { ExecuteSql(*t.db, u"INSERT INTO S (id, " + std::u16string(column) + u") VALUES (" + n +
                                                u", " + v + u")"); },
                    6);
    }
  }
  // Two indexes: the primary key on id, and ks.
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"S", static_cast<size_t>(stored)), 2u);
  // Row 2 is the negative one. Rows 1 and 3 rounded to the same Single, so id decides their order.
  EXPECT_EQ(SelectRows(*t.db, "SELECT id FROM S ORDER BY keyed, id"), (std::vector<std::string>{"2", "1", "3"}));
}

}  // namespace
}  // namespace sql::testing
