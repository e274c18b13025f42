/*
 * Runs DDL text against a scratch database and checks what it leaves behind: table descriptors,
 * field flags, catalog rows, raised errors and the raw bytes of the file. Most tests follow one
 * path: execute a statement, look at the table held in memory, reopen the database, then check the
 * stored descriptor, so that a change made in memory alone would fail. Some tests add catalog rows
 * directly to set up queries and linked tables without any DDL. The last ones cover repair of
 * saved-query rows and the erasing of a dropped table's long values.
 */
#include "automation/conv.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/objects/fields.h"
#include "engine/objects/querydefs.h"
#include "engine/catalog/record_writer.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/saved_query_upkeep.h"
#include "engine/storage/file_engine.h"

namespace sql::testing {
namespace {

// One expected column. Only one of fixedOffset and varIndex is compared, chosen by fixed, so the
// other is a filler 0 in the lists. The two trailing flags default to false and are written out
// just where a column has them.
struct WantColumn {
  const char16_t* name;
  int32_t type;
  int16_t length;
  bool fixed;
  int16_t fixedOffset;  // fixed columns
  int16_t varIndex;     // variable columns
  bool autoNumber = false;
  bool required = false;
};

// Compares by position, so the list must follow the declared column order. The size check comes
// first to keep the indexing in range; as an ASSERT it leaves this helper only, and the calling
// test carries on.
void ExpectColumns(const storage::TableDescriptor& d, const std::vector<WantColumn>& want) {
  ASSERT_EQ(d.Columns.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& c = d.Columns[i];
    const auto& w = want[i];
    SCOPED_TRACE(rt::Utf16ToUtf8(w.name));
    EXPECT_EQ(c.Name, w.name);
    EXPECT_EQ(c.Type, w.type);
    EXPECT_EQ(c.Length, w.length);
    EXPECT_EQ(c.IsFixed, w.fixed);
    EXPECT_EQ(c.ColumnNumber, static_cast<int16_t>(i));
    if (w.fixed) {
      EXPECT_EQ(c.FixedOffset, w.fixedOffset);
    } else {
      EXPECT_EQ(c.VarIndex, w.varIndex);
    }
    EXPECT_EQ(c.IsAutoNumber, w.autoNumber);
    EXPECT_EQ(c.IsRequired, w.required);
  }
}

TEST(CreateTable, ExampleTableIsStoredAndReadBack) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE [Order Details] (ID COUNTER PRIMARY KEY, Name TEXT(50) NOT NULL, "
                            u"Qty INTEGER, Done YESNO, Price CURRENCY)");
  // TEXT(50) is stored as 100 bytes, two per character. Fixed columns are packed in order: ID
  // takes 0 to 3, Qty starts at 4, Price at 4 + 2 = 6. Done takes no room among them and reports
  // offset 0.
  const std::vector<WantColumn> want = {{u"ID", 4, 4, true, 0, 0, true, true},
                                        {u"Name", 10, 100, false, 0, 0, false, true},
                                        {u"Qty", 3, 2, true, 4, 0},
                                        {u"Done", 1, 0, true, 0, 0},
                                        {u"Price", 5, 8, true, 6, 0}};
  // In memory at once: the fields of the NOT NULL and key columns are required.
  auto table = t.Table(u"order details");
  // The lookup uses lower case while the stored name keeps the case of the statement. The ASSERT
  // stops the test before a null table is dereferenced.
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Name, u"Order Details");
  ExpectColumns(table->Descriptor, want);
  const bool requiredField[] = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table->Fields->items().At(i)->Required, requiredField[i]) << i;

  t.Reopen();
  const storage::TableDescriptor d = t.Stored(u"Order Details");
  ExpectColumns(d, want);
  // The required marks come back with the fields of the reopened table.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.Table(u"Order Details")->Fields->items().At(i)->Required, requiredField[i]) << i;
  }
  EXPECT_EQ(d.VarColumnCount, 1);
  EXPECT_TRUE(d.Columns[1].IsCompressedUnicode);
  ASSERT_EQ(d.IndexCount, 1);
  EXPECT_EQ(d.Indexes[0].Name, u"PrimaryKey");
  EXPECT_TRUE(d.Indexes[0].IsPrimary);
  EXPECT_TRUE(d.Indexes[0].IsUnique);
  EXPECT_EQ(d.Indexes[0].Columns, std::vector<std::u16string>{u"ID"});
  EXPECT_EQ(t.CatalogRows(1, u"Order Details"), 1);
  // A table's catalog id is the page number of its definition, so the two must agree.
  EXPECT_EQ(t.Table(u"Order Details")->CatalogId, d.TdefPage);

  // The new table takes rows.
  storage::TableDescriptor rowsDef = d;
  int32_t page = 0;
  int16_t slot = 0;
  // The empty first value stands in the COUNTER column, leaving the number to the insert; the
  // check for 1 below depends on that. The values follow column order, and a copy of the
  // descriptor is passed because d is const.
  rows::InsertRecord(t.db->FileState(), t.db->TotalPages, rowsDef,
                     {rt::Variant(), rt::Variant(std::u16string(u"Bolt")), rt::Variant(int16_t{3}), rt::Variant(true),
                      rt::Variant(2.5)},
                     page, slot, false);
  ASSERT_EQ(t.Rows(u"Order Details").size(), 1u);
  EXPECT_EQ(rt::ToLong(t.Rows(u"Order Details")[0][0]), 1);
}

TEST(CreateTable, TypeWordsLengthsAndMarks) {
  DdlDb t;
  ExecuteCreateTable(*t.db,
                     u"CREATE TABLE dbo.Types(A NUMBER, B DEC(10,2), C LONGCHAR, D BINARY(16), E TIME, F TEXT(20), "
                     u"G, H VARCHAR(300), I TEXT(0), J CHAR(abc), [K] UNIQUEIDENTIFIER, L LONG AUTOINCREMENT, "
                     u"M TEXT(10) COUNTER, N BIGINT, O TINYINT, P REAL, Q FLOAT, R LONGTEXT, S OLEOBJECT, T BIT, "
                     u"[x.y] LONG, [Unit Price] MONEY, V SMALLINT, W DATETIME, X GUID)");
  // Each fixed offset is the sum of the fixed lengths before it: A and B take 17 bytes each, so C
  // starts at 34, E at 38 and K at 46. T takes no bytes, so y follows Q at 83 + 8 = 91. Text
  // without a usable length gets 510 bytes, which is 255 characters. Changing one length shifts
  // every later fixed offset.
  const std::vector<WantColumn> want = {
      {u"A", 16, 17, true, 0, 0},     {u"B", 16, 17, true, 17, 0},   {u"C", 4, 4, true, 34, 0},
      {u"D", 9, 255, false, 0, 0},    {u"E", 8, 8, true, 38, 0},     {u"F", 10, 40, false, 0, 1},
      {u"G", 10, 510, false, 0, 2},   {u"H", 10, 510, false, 0, 3},  {u"I", 10, 510, false, 0, 4},
      {u"J", 10, 510, false, 0, 5},   {u"K", 15, 16, true, 46, 0},   {u"L", 4, 4, true, 62, 0, true},
      {u"M", 4, 4, true, 66, 0, true}, {u"N", 19, 8, true, 70, 0},   {u"O", 2, 1, true, 78, 0},
      {u"P", 6, 4, true, 79, 0},      {u"Q", 7, 8, true, 83, 0},     {u"R", 12, 0, false, 0, 6},
      {u"S", 11, 0, false, 0, 7},     {u"T", 1, 0, true, 0, 0},      {u"y", 4, 4, true, 91, 0},
      {u"Unit Price", 5, 8, true, 95, 0}, {u"V", 3, 2, true, 103, 0}, {u"W", 8, 8, true, 105, 0},
      {u"X", 15, 16, true, 113, 0}};
  t.Reopen();
  const storage::TableDescriptor d = t.Stored(u"Types");
  ExpectColumns(d, want);
  // The variable columns D, F, G, H, I, J, R and S have indexes 0 to 7, hence 8.
  EXPECT_EQ(d.VarColumnCount, 8);
  // "UNIQUEIDENTIFIER" carries the UNIQUE mark.
  ASSERT_EQ(d.IndexCount, 1);
  // An index made by a UNIQUE mark is named idx_ plus the column name.
  EXPECT_EQ(d.Indexes[0].Name, u"idx_K");
  EXPECT_FALSE(d.Indexes[0].IsPrimary);
  EXPECT_TRUE(d.Indexes[0].IsUnique);
}

TEST(CreateTable, TableConstraintsAreSetAside) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE T1 (A LONG, B TEXT, PRIMARY KEY (A))");
  ExecuteCreateTable(*t.db, u"CREATE TABLE T2 (A LONG, B TEXT, CONSTRAINT PK PRIMARY KEY (A))");
  ExecuteCreateTable(*t.db, u"CREATE TABLE T3 (A LONG, B TEXT, FOREIGN KEY (B) REFERENCES U (C))");
  // Only constraints: they are read as columns.
  ExecuteCreateTable(*t.db, u"CREATE TABLE T4 (PRIMARY KEY(A))");
  // Marks written on a column do make indexes, unlike the table constraints above: one per mark,
  // in column order. Both key marks yield the name PrimaryKey, so the checks below go by position
  // and columns, not by name.
  ExecuteCreateTable(*t.db, u"CREATE TABLE T5 (A LONG PRIMARY KEY, B LONG PRIMARY KEY, C LONG UNIQUE)");
  t.Reopen();
  for (const char16_t* n : {u"T1", u"T2", u"T3"}) {
    const auto d = t.Stored(n);
    ASSERT_EQ(d.Columns.size(), 2u) << rt::Utf16ToUtf8(n);
    EXPECT_EQ(d.IndexCount, 0);
  }
  const auto t4 = t.Stored(u"T4");
  ASSERT_EQ(t4.Columns.size(), 1u);
  EXPECT_EQ(t4.Columns[0].Name, u"PRIMARY");
  // The column has no recognised type word, so it gets the default text length, 255 characters of
  // two bytes.
  EXPECT_EQ(t4.Columns[0].Length, 510);
  const auto t5 = t.Stored(u"T5");
  ASSERT_EQ(t5.IndexCount, 3);
  EXPECT_EQ(t5.Indexes[0].Name, u"PrimaryKey");
  EXPECT_EQ(t5.Indexes[1].Name, u"PrimaryKey");
  EXPECT_EQ(t5.Indexes[1].Columns, std::vector<std::u16string>{u"B"});
  EXPECT_EQ(t5.Indexes[2].Name, u"idx_C");
  EXPECT_TRUE(t5.Columns[0].IsRequired);
  // UNIQUE alone does not make a column required; a PRIMARY KEY mark does.
  EXPECT_FALSE(t5.Columns[2].IsRequired);
}

TEST(CreateTable, RefusalsLeaveTheFileUnchanged) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE Orders (A LONG)");
  objects::testing::AddObjectRow(*t.db, 5, u"Recent", static_cast<int32_t>(0x80000008u));
  // Taken after Orders and the query row Recent are in place, so each refusal below can be held
  // against the same bytes.
  const auto before = t.FileBytes();
  struct Case {
    const char16_t* sql;
    int32_t number;
    const char16_t* source;
  };
  // Three groups: malformed text raises 3290 with its base added, a taken name raises 3010 for a
  // table or 3012 for a query, and a length too large for 32 bits raises 6. Names clash regardless
  // of case or brackets.
  const Case cases[] = {
      {u"CREATE TABLE T", rt::OnBase(3290), u"Database.Execute"},
      {u"CREATE TABLE ORDERS (B LONG)", 3010, u"Dedudedid Ozuvur"},
      {u"CREATE TABLE [orders] (B LONG)", 3010, u"Dedudedid Ozuvur"},
      {u"CREATE TABLE Recent (B LONG)", 3012, u"Dedudedid Ozuvur"},
      // System-looking names are checked too: MSysObjects exists.
      {u"CREATE TABLE MSysObjects (B LONG)", 3010, u"Dedudedid Ozuvur"},
      {u"CREATE TABLE T ([A LONG)", rt::OnBase(3290), u"Database.Execute"},
      {u"CREATE TABLE T ()", rt::OnBase(3290), u"Database.Execute"},
      {u"CREATE TABLE (A LONG)", rt::OnBase(3290), u"Database.Execute"},
      {u"CREATE TABLE T (A TEXT(99999999999))", 6, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    ExpectError([&] { ExecuteCreateTable(*t.db, c.sql); }, c.number, c.source);
    // Compared after each case rather than once at the end, so a failure points at the statement
    // that wrote something.
    EXPECT_EQ(t.FileBytes(), before);
  }
  ExpectError([&] { ExecuteCreateTable(*t.db, u"CREATE TABLE Orders (B LONG)"); }, 3010, u"Dedudedid Ozuvur",
              u"You have given this table the same name as an existing table ('Orders') in your database.\r\n\r\n"
              u"Give this object a name that isn't already used by another table or query.");
  // A system-looking name not yet taken is created.
  ExecuteCreateTable(*t.db, u"CREATE TABLE _Quorindale_Scratch (A LONG)");
  t.Reopen();
  EXPECT_EQ(t.CatalogRows(1, u"_Quorindale_Scratch"), 1);
  // Still one row: the refused duplicates added none to the catalog.
  EXPECT_EQ(t.CatalogRows(1, u"Orders"), 1);
}

// Goes through the general entry point instead of calling one executor, so it also covers what
// surrounds a statement: one or more trailing semicolons and a qualifier before the table name.
TEST(DdlThroughExecute, EveryStatementReachesItsExecutor) {
  DdlDb t;
  ExecuteStatement(*t.db, u"CREATE TABLE [Order Details] (ID COUNTER PRIMARY KEY, Name TEXT(50) NOT NULL);");
  ExecuteStatement(*t.db, u"CREATE UNIQUE INDEX UName ON [Order Details] (Name);;");
  ExecuteStatement(*t.db, u"ALTER TABLE [Order Details] ADD COLUMN Qty INTEGER");
  EXPECT_EQ(t.db->RecordsAffected, 0);
  auto table = t.Table(u"Order Details");
  // The two are the primary key from CREATE TABLE and UName.
  EXPECT_EQ(table->Descriptor.IndexCount, 2);
  EXPECT_EQ(table->Fields->Count(), 3);
  EXPECT_TRUE(table->Fields->items().At(1)->Required);  // kept through ALTER TABLE
  t.Reopen();
  EXPECT_EQ(t.Stored(u"Order Details").IndexCount, 2);
  EXPECT_EQ(t.Stored(u"Order Details").Columns.size(), 3u);
  ExecuteStatement(*t.db, u"DROP INDEX UName ON [Order Details];;");
  // Read without a reopen, so the drop must already show in the running session.
  EXPECT_EQ(t.Stored(u"Order Details").IndexCount, 1);
  ExecuteStatement(*t.db, u"DROP TABLE x.[Order Details]");
  t.Reopen();
  EXPECT_FALSE(t.Table(u"Order Details"));
  EXPECT_EQ(t.CatalogRows(1, u"Order Details"), 0);
}

TEST(CatalogLookups, CollectionThenCatalogRows) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE Orders (A LONG)");
  // These rows are put straight into the catalog, not created by a statement. Type 5 is looked up
  // as a query, types 1 and 6 both as tables. The cast is needed because the id has its top bit
  // set and becomes negative as int32_t.
  objects::testing::AddObjectRow(*t.db, 5, u"Orders Query", static_cast<int32_t>(0x80000008u));
  objects::testing::AddObjectRow(*t.db, 6, u"Linked", 4000);
  objects::testing::AddObjectRow(*t.db, 1, u"Unloaded", 4001);
  struct Case {
    const char16_t* name;
    bool table, query;
  };
  // Brackets and case do not matter, but a blank inside a name does: "Ord ers" is not Orders. A
  // name that is empty, or nothing but brackets and blanks, matches neither kind.
  const Case cases[] = {{u"[Orders]", true, false},   {u"orders", true, false},       {u"Ord ers", false, false},
                        {u"Orders Query", false, true}, {u"Linked", true, false},     {u"Unloaded", true, false},
                        {u"", false, false},          {u" [ ] ", false, false},       {u"Nothing", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.name));
    EXPECT_EQ(HasTableName(*t.db, c.name), c.table);
    EXPECT_EQ(HasQueryName(*t.db, c.name), c.query);
  }
}

TEST(CatalogUpkeepOnDatabase, RewritesLostQueryRowsAndFollowsTheCounters) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE Items (ID LONG, [Item Name] TEXT(40))");
  // Saved queries known to QueryDefs whose MSysQueries rows are gone.
  const int32_t starId = static_cast<int32_t>(0x80000010u), joinId = static_cast<int32_t>(0x80000011u);
  objects::testing::AddObjectRow(*t.db, 5, u"AllItems", starId);
  objects::testing::AddObjectRow(*t.db, 5, u"Joined", joinId);
  auto queries = t.db->GetQueryDefs();
  // Shares ownership with the existing pointer; a fresh shared_ptr made from the raw one would
  // delete the database a second time.
  auto self = std::static_pointer_cast<objects::Database>(t.db->shared_from_this());
  // Builds a loaded query whose id equals that of its catalog row, which is the id rowsOf counts
  // by later. The text is set between the two Bind calls, and the query joins the collection last.
  auto add = [&](const char16_t* name, int32_t id, const char16_t* sqlText) {
    auto q = std::make_shared<objects::QueryDef>();
    q->Name = name;
    q->CatalogId = id;
    q->Bind(self, true);
    q->SetSQL(sqlText);
    q->Bind(self, false);
    queries->AddLoaded(q);
    return q;
  };
  auto star = add(u"AllItems", starId, u"SELECT * FROM Items");
  auto joined = add(u"Joined", joinId, u"SELECT * FROM Items INNER JOIN Items AS B ON Items.ID = B.ID");

  EnsureTableCatalogAndACEs(*t.db, 0);
  // A star over a single table is spelled out as its columns in declared order, while the join
  // below keeps its text as written. Both still get their rows back.
  EXPECT_EQ(star->SQL, u"SELECT [Items].[ID], [Items].[Item Name] FROM [Items];");
  EXPECT_EQ(joined->SQL, u"SELECT * FROM Items INNER JOIN Items AS B ON Items.ID = B.ID");
  // Counts the MSYSQUERIES rows of one query; each comparison adds 0 or 1.
  auto rowsOf = [&](int32_t id) {
    int n = 0;
    for (auto& row : objects::testing::Rows(*t.db, u"MSYSQUERIES").rows)
      n += rt::SqlNumber(rt::ToText(objects::testing::Cell(*t.db, u"MSYSQUERIES", row, u"OBJECTID"))) == id;
    return n;
  };
  EXPECT_GT(rowsOf(starId), 0);
  EXPECT_GT(rowsOf(joinId), 0);
  // The cached definitions of the system tables match the file.
  for (const char16_t* name : {u"MSYSOBJECTS", u"MSYSACES"}) {
    auto cached = t.Table(name)->Descriptor;
    const auto stored = storage::CatalogReader::ParseTableDef(t.db->FileState(), t.db->TotalPages, cached.TdefPage,
                                                              cached.Name);
    // Code that adds a catalog row but updates the count in just one of the two places would fail
    // here.
    EXPECT_EQ(cached.RowCount, stored.RowCount) << rt::Utf16ToUtf8(name);
  }
}

TEST(DdlThroughExecute, DropTableLeavesNoneOfItsLongValuesInTheFile) {
  DdlDb t;
  // The phrase has 30 characters, so 300 copies make exactly 9000. That exceeds two 4096-byte
  // pages even at one byte per character, so the value must spread over several pages; the second
  // row's 3000 characters give a shorter one.
  std::u16string body;
  while (body.size() < 9000) body += u"LONG-VALUE-OF-A-DROPPED-TABLE ";
  ExecuteStatement(*t.db, u"CREATE TABLE Notes (Id LONG, Body MEMO)");
  ExecuteStatement(*t.db, u"INSERT INTO Notes VALUES (1, '" + body + u"')");
  ExecuteStatement(*t.db, u"INSERT INTO Notes VALUES (2, '" + body.substr(0, 3000) + u"')");
  // Looks for the phrase in both forms text may take in the file: one byte per character, and two
  // bytes with a zero after each letter.
  const auto holds = [&] {
    const storage::Bytes bytes = t.FileBytes();
    const std::string file(bytes.begin(), bytes.end());
    std::string wide;
    for (char c : std::string_view("LONG-VALUE-OF-A-DROPPED")) wide += {c, '\0'};
    return file.find("LONG-VALUE-OF-A-DROPPED") != std::string::npos || file.find(wide) != std::string::npos;
  };
  t.Reopen();
  // Without this the search after the drop would prove nothing, since a phrase that was never
  // found would also pass.
  ASSERT_TRUE(holds());
  ExecuteStatement(*t.db, u"DROP TABLE Notes");
  t.Reopen();
  EXPECT_FALSE(holds());
  std::u16string report;
  // Erasing the values must also leave the file consistent, so verification has to count no
  // problems.
  EXPECT_EQ(t.db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
}

}  // namespace
}  // namespace sql::testing
