/*
 * Tests schema changes on a real database file: columns added, altered and dropped, statements
 * that must be refused, interrupted writes, and reuse of freed pages. Most tests follow one path:
 * build a table, note its rows or the file's bytes, run the SQL, often reopen, then compare what
 * the file holds with what was noted. Rows inserted below the SQL layer change a copy of the
 * table's descriptor, so that copy must go back into the cached table before the next statement
 * runs. Refusals are judged by equal file bytes, not just by the error raised.
 */
#include <map>

#include "automation/conv.h"
#include "engine/objects/fields.h"
#include "engine/catalog/record_writer.h"
#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

constexpr int kRows = 120;

// T (ID COUNTER PRIMARY KEY, Code TEXT(10), Qty INTEGER, Due TEXT(30), Notes MEMO)
// with n rows and indexes on Code and (Qty, Code).
void MakeTable(DdlDb& t, int n = kRows) {
  // The column order fixes the layout checked later: ID and Qty have fixed size, while Code, Due
  // and Notes are variable.
  ExecuteCreateTable(*t.db, u"CREATE TABLE T (ID COUNTER PRIMARY KEY, Code TEXT(10), Qty INTEGER, "
                            u"Due TEXT(30), Notes MEMO)");
  ExecuteCreateIndex(*t.db, u"CREATE INDEX ICode ON T (Code)");
  ExecuteCreateIndex(*t.db, u"CREATE INDEX IQC ON T (Qty, Code)");
  // The inserts work on this copy and update it, so it is stored back after the loop. Without that
  // the cached table would still describe an empty T.
  storage::TableDescriptor d = t.Table(u"T")->Descriptor;
  for (int i = 0; i < n; ++i) {
    int32_t page = 0;
    int16_t slot = 0;
    // Code cycles through three kinds of text by i % 10. With 120 rows that gives 12 times "abc",
    // 12 times a single blank and 96 numeric texts such as "37", which a conversion to a number
    // must treat differently.
    const std::u16string code = i % 10 == 0 ? u"abc" : i % 10 == 1 ? u" " : rt::U(std::to_string(i));
    // The empty first value leaves ID to the autonumber. Qty runs from 0 to 49 and starts again,
    // so row i = 50 holds 0, and each note is one character longer than the one before.
    rows::InsertRecord(t.db->FileState(), t.db->TotalPages, d,
                       {rt::Variant(), rt::Variant(code), rt::Variant(int16_t(i % 50)), rt::Variant(u"2024-01-15"),
                        rt::Variant(std::u16string(300 + i, u'n'))},
                       page, slot, false);
  }
  t.Table(u"T")->Descriptor = d;
}

// Gives -1 for a name that is absent. Callers use the result directly as an index, so they must
// check it or name a column known to exist.
int Col(const storage::TableDescriptor& d, std::u16string_view name) {
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (rt::TextEquals(d.Columns[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Row values by ID, in the given columns.
std::map<int32_t, std::vector<rt::Variant>> ById(DdlDb& t, const std::vector<std::u16string>& columns) {
  const storage::TableDescriptor d = t.Stored(u"T");
  std::map<int32_t, std::vector<rt::Variant>> out;
  for (const auto& row : t.Rows(u"T")) {
    std::vector<rt::Variant> v;
    for (const auto& c : columns) v.push_back(row[Col(d, c)]);
    // A repeated ID would overwrite the earlier entry and make the map smaller, so comparing its
    // size with the row count also catches duplicates.
    out[rt::ToLong(row[Col(d, u"ID")])] = v;
  }
  return out;
}

// Null gets a visible mark, so a value lost to Null cannot compare equal to an empty text.
std::u16string Text(const rt::Variant& v) { return v.isNull() ? u"<null>" : rt::ToText(v); }

// Takes one table through adding, altering and dropping columns in turn. Each stage starts from
// the result of the one before, so the order of the blocks matters, and values are compared with
// those read at the start.
TEST(AlterTable, AddDropAndAlterKeepEveryRow) {
  DdlDb t;
  MakeTable(t);
  const auto original = ById(t, {u"Code", u"Qty", u"Due", u"Notes"});
  ASSERT_EQ(original.size(), static_cast<size_t>(kRows));
  // Kept to show that rewriting the table does not set the autonumber back.
  const int32_t nextAuto = t.Stored(u"T").NextAutoNumber;

  ExecuteAlterTable(*t.db, u"ALTER TABLE T ADD COLUMN Extra MEMO;");
  ExecuteAlterTable(*t.db, u"ALTER TABLE [T] ADD [Ship Date] DATETIME");
  t.Reopen();
  storage::TableDescriptor d = t.Stored(u"T");
  ASSERT_EQ(d.Columns.size(), 7u);
  EXPECT_EQ(d.Columns[5].Type, 12);
  EXPECT_EQ(d.Columns[6].Type, 8);
  EXPECT_EQ(d.Columns[6].Name, u"Ship Date");
  EXPECT_EQ(d.Columns[6].FixedOffset, 6);  // after ID (4) and Qty (2)
  // The variable columns are now Code, Due, Notes and Extra; Ship Date is a date and joins the
  // fixed ones.
  EXPECT_EQ(d.VarColumnCount, 4);
  EXPECT_GE(d.NextAutoNumber, nextAuto);
  EXPECT_TRUE(d.Columns[0].IsRequired);
  EXPECT_EQ(ById(t, {u"Code", u"Qty", u"Due", u"Notes"}), original);
  // Rows that existed before the change read Null in the new columns.
  for (const auto& [id, v] : ById(t, {u"Extra", u"Ship Date"})) {
    EXPECT_TRUE(v[0].isNull() && v[1].isNull()) << id;
  }
  // The three indexes are the primary key, ICode and IQC. They must survive the added columns and
  // still match the 120 rows.
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", kRows), 3u);

  // Code cannot become a number while a row holds "abc": refused, nothing
  // changes. Once those rows hold no code, numeric texts stay and " " holds
  // no value.
  const auto beforeRefusal = t.FileBytes();
  // The handler takes rt::Error alone, so another kind of exception fails the test, and
  // ADD_FAILURE reports a statement that went through.
  try {
    ExecuteAlterTable(*t.db, u"ALTER TABLE T ALTER COLUMN Code LONG");
    ADD_FAILURE() << "a text that is no number was converted";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 3421)) << e.number;
    EXPECT_NE(e.description.find(u"'Code'"), std::u16string::npos) << rt::Utf16ToUtf8(e.description);
    EXPECT_NE(e.description.find(u"'abc'"), std::u16string::npos) << rt::Utf16ToUtf8(e.description);
  }
  EXPECT_EQ(t.FileBytes(), beforeRefusal);
  EXPECT_EQ(t.Stored(u"T").Columns[Col(t.Stored(u"T"), u"Code")].Type, 10);
  // Clears Code in the 12 rows where i is a multiple of 10. The blank texts stay, to be turned
  // into Null by the conversion itself.
  ExecuteSql(*t.db, u"UPDATE T SET Code = Null WHERE Code = 'abc'");
  ExecuteAlterTable(*t.db, u"ALTER TABLE T ALTER COLUMN Code LONG");
  // Due keeps its written-out dates: the date target takes texts unchanged.
  ExecuteAlterTable(*t.db, u"ALTER TABLE T ALTER COLUMN Due DATE");
  // Qty becomes text.
  ExecuteAlterTable(*t.db, u"ALTER TABLE T ALTER COLUMN Qty TEXT(20)");
  t.Reopen();
  d = t.Stored(u"T");
  EXPECT_EQ(d.Columns[Col(d, u"Code")].Type, 4);
  EXPECT_EQ(d.Columns[Col(d, u"Due")].Type, 8);
  EXPECT_EQ(d.Columns[Col(d, u"Qty")].Type, 10);
  // Length counts bytes at two per character, so TEXT(20) is stored as 40.
  EXPECT_EQ(d.Columns[Col(d, u"Qty")].Length, 40);  // the declared 20 characters
  const auto altered = ById(t, {u"Code", u"Qty", u"Due", u"Notes"});
  ASSERT_EQ(altered.size(), static_cast<size_t>(kRows));
  for (const auto& [id, v] : altered) {
    const auto& old = original.at(id);
    const std::u16string oldCode = rt::ToText(old[0]);
    // These texts end as Null by two routes: the UPDATE cleared "abc", and the conversion read the
    // blank as no value.
    if (oldCode == u"abc" || oldCode == u" ") {
      EXPECT_TRUE(v[0].isNull()) << id;
    } else {
      EXPECT_EQ(rt::ToLong(v[0]), std::stoi(rt::Utf16ToUtf8(oldCode))) << id;
    }
    // Qty is compared as text because its type changed from number to text: an old 7 must now read
    // "7".
    EXPECT_EQ(Text(v[1]), rt::ToText(old[1])) << id;
    EXPECT_FALSE(v[2].isNull()) << id;
    EXPECT_EQ(Text(v[3]), rt::ToText(old[3])) << id;
  }
  // ICode and IQC hold keys of the altered columns, so this also shows that their entries follow
  // the new types.
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", kRows), 3u);

  // Dropping Code drops both indexes that use it; fixed offsets pack again.
  ExecuteAlterTable(*t.db, u"ALTER TABLE T DROP COLUMN Code");
  ExecuteAlterTable(*t.db, u"ALTER TABLE T DROP [Extra]");
  t.Reopen();
  d = t.Stored(u"T");
  std::vector<std::u16string> names;
  for (const auto& c : d.Columns) names.push_back(c.Name);
  // The remaining columns keep their relative order, with the added Ship Date last.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ID", u"Qty", u"Due", u"Notes", u"Ship Date"}));
  // Column numbers close up after a drop, so each equals the column's position again.
  for (size_t i = 0; i < d.Columns.size(); ++i) EXPECT_EQ(d.Columns[i].ColumnNumber, static_cast<int16_t>(i));
  EXPECT_EQ(d.Columns[0].FixedOffset, 0);
  // ID takes bytes 0 to 3, so Due starts at 4. Its eight bytes put Ship Date at 12; Qty is text by
  // now and takes no fixed space.
  EXPECT_EQ(d.Columns[2].FixedOffset, 4);   // Due, a date now
  EXPECT_EQ(d.Columns[4].FixedOffset, 12);  // Ship Date
  // ICode and IQC both contained Code, which leaves the primary key. The assertion stops the test
  // before Indexes[0] is read from an empty list.
  ASSERT_EQ(d.IndexCount, 1);
  EXPECT_EQ(d.Indexes[0].Name, u"PrimaryKey");
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", kRows), 1u);
  const auto dropped = ById(t, {u"Qty", u"Notes"});
  for (const auto& [id, v] : dropped) EXPECT_EQ(Text(v[1]), rt::ToText(original.at(id)[3])) << id;

  // The autonumber goes on from where it was.
  storage::TableDescriptor rowsDef = d;
  int32_t page = 0;
  int16_t slot = 0;
  // Values follow the present column order: ID, Qty, Due, Notes, Ship Date. ID is left empty again
  // for the autonumber.
  rows::InsertRecord(t.db->FileState(), t.db->TotalPages, rowsDef,
                     {rt::Variant(), rt::Variant(u"x"), rt::Variant::Null(), rt::Variant(u"n"), rt::Variant::Null()},
                     page, slot, false);
  // The map is ordered by ID, so its last key is the highest: 121 after 120 rows. The table
  // rewrites before it used up no numbers.
  EXPECT_EQ(ById(t, {u"Qty"}).rbegin()->first, kRows + 1);
}

// Checks which stored type and byte length each type word gives. The cases share one table and run
// in order: the ALTER cases at the end change columns that earlier ADD cases made, so moving a
// case can break later ones. T has no rows, so no value can stand in the way of a conversion.
TEST(AlterTable, TypeWordsOfAddAndAlterColumn) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE T (A LONG, name TEXT)");
  struct Case {
    const char16_t* sql;
    const char16_t* column;
    int32_t type;
    int16_t length;
  };
  // Text lengths are twice the characters: TEXT(50) gives 100, and a column without a type becomes
  // text of 255 characters, 510 bytes. INTEGER gives the same two-byte type as SHORT and SMALLINT
  // here.
  const Case cases[] = {
      {u"ALTER TABLE T ADD X TEXT(50)", u"X", 10, 100},  {u"ALTER TABLE T ADD X2", u"X2", 10, 510},
      {u"ALTER TABLE T ADD ID2 COUNTER", u"ID2", 4, 4},   {u"ALTER TABLE T ADD N SHORT", u"N", 3, 2},
      {u"ALTER TABLE T ADD G GUID", u"G", 15, 16},        {u"ALTER TABLE T ADD S SINGLE", u"S", 6, 4},
      {u"ALTER TABLE T ADD I INTEGER", u"I", 3, 2},       {u"ALTER TABLE T ADD B BIT", u"B", 1, 0},
      {u"ALTER TABLE T ADD D DEC(5,2)", u"D", 16, 17},    {u"ALTER TABLE T ADD O OLEOBJECT", u"O", 11, 0},
      {u"ALTER TABLE T ADD M MONEY", u"M", 5, 8},         {u"ALTER TABLE T ADD R REAL", u"R", 6, 4},
      {u"ALTER TABLE T ADD F FLOAT", u"F", 7, 8},         {u"ALTER TABLE T ADD Y BYTE", u"Y", 2, 1},
      {u"ALTER TABLE T ALTER COLUMN N LONGTEXT", u"N", 12, 0},
      {u"ALTER TABLE T ALTER COLUMN I SMALLINT", u"I", 3, 2},
      {u"ALTER TABLE T ALTER COLUMN G TINYINT", u"G", 2, 1},
      {u"ALTER TABLE T ALTER COLUMN S COUNTER", u"S", 4, 4},
      {u"ALTER TABLE T ALTER COLUMN F BYTE", u"F", 2, 1},
      {u"ALTER TABLE T ALTER COLUMN R FLOAT", u"R", 7, 8},
      {u"ALTER TABLE T ALTER COLUMN M REAL", u"M", 6, 4},
      {u"ALTER TABLE T ALTER COLUMN Y MONEY", u"Y", 5, 8},
      {u"ALTER TABLE T ALTER COLUMN A INTEGER", u"A", 3, 2},
      {u"ALTER TABLE T ALTER COLUMN B CURRENCY", u"B", 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    ExecuteAlterTable(*t.db, c.sql);
    const storage::TableDescriptor d = t.Stored(u"T");
    const int i = Col(d, c.column);
    // Stops before a missing column would be used as index -1.
    ASSERT_GE(i, 0);
    EXPECT_EQ(d.Columns[i].Type, c.type);
    EXPECT_EQ(d.Columns[i].Length, c.length);
    // This holds for the COUNTER cases too: in ALTER TABLE the word gives a plain four-byte number
    // that does not count up.
    EXPECT_FALSE(d.Columns[i].IsAutoNumber);
    // The Fields collection of the open table must grow along with the stored columns.
    EXPECT_EQ(t.Table(u"T")->Fields->Count(), static_cast<int32_t>(d.Columns.size()));
  }
}

// A change that would lose a stored value is refused with the conversion
// error naming the column and the value, and nothing changes; declared text
// sizes and NOT NULL are kept and enforced, after reopening too.
TEST(AlterTable, ChangesThatWouldLoseAValueAreRefusedAndDeclarationsKept) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE A (ID LONG PRIMARY KEY, s TEXT(20), n DOUBLE, i LONG)");
  // Each value is picked to fail in some target: 'apple' is no number or date and is longer than
  // three characters, 40000 has five digits and exceeds 32767, 1.5 is no truth value, and the Null
  // in n conflicts with NOT NULL.
  ExecuteSql(*t.db, u"INSERT INTO A VALUES (1, 'apple', 1.5, 40000), (2, 'b', Null, 2), (3, 'x7', 3, Null)");
  const std::vector<std::string> rows = {"1|apple|1.5|40000", "2|b|Null|2", "3|x7|3|Null"};
  const struct {
    const char16_t* sql;
    int32_t number;
    const char16_t* column;
    const char16_t* value;  // shown in the message
  } refused[] = {
      {u"ALTER TABLE A ALTER COLUMN s LONG", 3421, u"'s'", u"'apple'"},
      {u"ALTER TABLE A ALTER COLUMN s TEXT(3)", 3421, u"'s'", u"'apple'"},
      {u"ALTER TABLE A ALTER COLUMN s DATETIME", 3421, u"'s'", u"'apple'"},
      {u"ALTER TABLE A ALTER COLUMN i DECIMAL(4, 0)", 3421, u"'i'", u"40000"},
      {u"ALTER TABLE A ALTER COLUMN i TEXT(4)", 3421, u"'i'", u"40000"},
      {u"ALTER TABLE A ALTER COLUMN i SMALLINT", 3421, u"'i'", u"40000"},
      {u"ALTER TABLE A ALTER COLUMN i YESNO", 3421, u"'i'", u"40000"},
      {u"ALTER TABLE A ALTER COLUMN n BIT", 3421, u"'n'", u"1.5"},
      {u"ALTER TABLE A ALTER COLUMN n CURRENCY NOT NULL", 3314, u"'n'", u""},
      {u"ALTER TABLE A ADD COLUMN r LONG NOT NULL", 3314, u"'r'", u""},
  };
  // The same table serves each case, which works because a refused statement must leave nothing
  // behind for the next one.
  for (const auto& c : refused) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    const auto before = t.FileBytes();
    try {
      ExecuteSql(*t.db, c.sql);
      ADD_FAILURE() << "accepted";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, c.number)) << e.number << " " << rt::Utf16ToUtf8(e.description);
      EXPECT_NE(e.description.find(c.column), std::u16string::npos) << rt::Utf16ToUtf8(e.description);
      // An empty expected value is found at position 0 in whatever text there is, so the 3314
      // cases check the column name alone.
      EXPECT_NE(e.description.find(c.value), std::u16string::npos) << rt::Utf16ToUtf8(e.description);
    }
    EXPECT_EQ(t.FileBytes(), before);
    // Equal bytes prove the file is unchanged; this query also shows that the open database still
    // reads the table with its old definition.
    EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM A ORDER BY ID"), rows);
  }

  // The accepted changes fit exactly: 'apple' has five characters, and so does 40000 once written
  // as text.
  ExecuteSql(*t.db, u"ALTER TABLE A ALTER COLUMN s TEXT(5) NOT NULL");
  ExecuteSql(*t.db, u"ALTER TABLE A ADD COLUMN z TEXT(2)");
  ExecuteSql(*t.db, u"ALTER TABLE A ALTER COLUMN i TEXT(5)");
  // E has no rows, so a NOT NULL column can be added here although the same clause was refused on
  // the filled table A.
  ExecuteSql(*t.db, u"CREATE TABLE E (ID LONG)");
  ExecuteSql(*t.db, u"ALTER TABLE E ADD COLUMN r LONG NOT NULL");
  // Reopening makes the checks below depend on declarations kept in the file, not on objects still
  // in memory.
  t.Reopen();
  EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM A ORDER BY ID"),
            (std::vector<std::string>{"1|apple|1.5|40000|Null", "2|b|Null|2|Null", "3|x7|3|Null|Null"}));
  // Size counts characters, so it is 5, while the Length of a descriptor counts bytes.
  EXPECT_EQ(t.Table(u"A")->Fields->Item(rt::Variant(u"s"))->Size, 5);
  EXPECT_TRUE(t.Table(u"A")->Fields->Item(rt::Variant(u"s"))->Required);
  // Each statement breaks one declaration: six characters in TEXT(5), three in TEXT(2), Null in a
  // required column, and an INSERT that leaves out the required r.
  const struct {
    const char16_t* sql;
    int32_t number;
  } enforced[] = {
      {u"UPDATE A SET s = 'abcdef' WHERE ID = 2", 3163},
      {u"UPDATE A SET z = 'abc' WHERE ID = 2", 3163},
      {u"UPDATE A SET s = Null WHERE ID = 2", 3314},
      {u"INSERT INTO E (ID) VALUES (1)", 3314},
  };
  for (const auto& c : enforced) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    try {
      ExecuteSql(*t.db, c.sql);
      ADD_FAILURE() << "accepted";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, c.number)) << e.number << " " << rt::Utf16ToUtf8(e.description);
    }
  }
}

// A Yes/No takes what reads back as it was: 0, -1 and 1, and the words
// (a Null is No, as a Yes/No holds no Null).
TEST(AlterTable, YesNoTakesTruthValuesOnly) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE Y (ID LONG, f LONG, w TEXT(5))");
  // Row 3 covers both special cases: the 1 in f must read back as True, and the Null in w must
  // become False.
  ExecuteSql(*t.db, u"INSERT INTO Y VALUES (1, -1, 'Yes'), (2, 0, 'off'), (3, 1, Null)");
  ExecuteSql(*t.db, u"ALTER TABLE Y ALTER COLUMN f YESNO");
  ExecuteSql(*t.db, u"ALTER TABLE Y ALTER COLUMN w BIT");
  EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM Y ORDER BY ID"),
            (std::vector<std::string>{"1|True|True", "2|False|False", "3|True|False"}));
}

// Covers syntax errors, unknown or repeated names and changes that cannot be made, checking
// number, source and message. The bytes are noted once before the loop, so a change left by one
// case would show in that case and in the later ones.
TEST(AlterTable, RefusalsLeaveTheFileAsItWas) {
  DdlDb t;
  ExecuteCreateTable(*t.db, u"CREATE TABLE T (A LONG, name TEXT)");
  ExecuteCreateTable(*t.db, u"CREATE TABLE One (A LONG)");
  // Adds a catalog row of type 6 named Linked, which the case expecting 3219 addresses.
  objects::testing::AddObjectRow(*t.db, 6, u"Linked", 4000);
  t.Reopen();
  const auto before = t.FileBytes();
  // Name is refused because column names match without regard to case and T already has name. One
  // has a single column, so dropping it would leave a table without columns.
  const Refusal cases[] = {
      {u"ALTER TABLE ", rt::OnBase(3129), u"Syntax error in ALTER TABLE statement."},
      {u"ALTER TABLE T", rt::OnBase(3129), u"Missing clause in ALTER TABLE statement."},
      {u"ALTER TABLE [T", rt::OnBase(3129), u"Missing closing bracket in table name."},
      {u"ALTER TABLE Nope ADD X LONG", rt::OnBase(3078), u"Cannot find table 'Nope'. Check the table's name: only a table of this database can be changed this way."},
      {u"ALTER TABLE T ADD [X LONG", rt::OnBase(3129), u"Syntax error in column specification."},
      {u"ALTER TABLE T ALTER COLUMN [A LONG", rt::OnBase(3129), u"Syntax error in column specification."},
      {u"ALTER TABLE T ADD Name TEXT", rt::OnBase(3191), u"Column 'Name' already exists in table 'T'."},
      {u"ALTER TABLE T DROP Nope", rt::OnBase(3265), u"Column 'Nope' not found in table 'T'. Check the column's name."},
      {u"ALTER TABLE T ALTER COLUMN Nope LONG", rt::OnBase(3265), u"Column 'Nope' not found in table 'T'. Check the column's name."},
      {u"ALTER TABLE T RENAME COLUMN A TO B", rt::OnBase(3129), u"Invalid ALTER TABLE syntax: RENAME COLUMN A TO B"},
      {u"ALTER TABLE Linked ADD X LONG", rt::OnBase(3219), u""},
      {u"ALTER TABLE One DROP A", rt::OnBase(3129), u""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    ExpectError([&] { ExecuteAlterTable(*t.db, c.sql); }, c.number, u"Database.Execute", c.description);
    EXPECT_EQ(t.FileBytes(), before);
    // The cached definition must stay at two columns as well; a change undone in the file alone
    // would be missed by the byte comparison.
    EXPECT_EQ(t.Table(u"T")->Descriptor.Columns.size(), 2u);
  }
}

TEST(AlterTable, ARowThatNoLongerFitsUndoesTheWholeStatement) {
  DdlDb t;
  // Eight Memo columns of long texts become eight 255-character texts: a
  // row of 8 x 510 bytes does not fit a page.
  ExecuteCreateTable(*t.db, u"CREATE TABLE W (ID LONG, M1 MEMO, M2 MEMO, M3 MEMO, M4 MEMO, M5 MEMO, M6 MEMO, "
                            u"M7 MEMO, M8 MEMO)");
  storage::TableDescriptor d = t.Table(u"W")->Descriptor;
  for (int i = 0; i < 3; ++i) {
    std::vector<rt::Variant> row = {rt::Variant(int32_t{i})};
    // Each column repeats its own character from U+4E00 on, which needs two bytes in UTF-16, so
    // 255 of them take 510 bytes and mixed-up columns would show.
    for (int k = 0; k < 8; ++k) row.emplace_back(std::u16string(255, static_cast<char16_t>(0x4E00 + k)));
    int32_t page = 0;
    int16_t slot = 0;
    rows::InsertRecord(t.db->FileState(), t.db->TotalPages, d, row, page, slot, false);
  }
  t.Table(u"W")->Descriptor = d;
  t.Reopen();
  // Zero means no failure yet. The loop converts one column per statement and ends at the first
  // refusal, so the test does not depend on the exact row size limit.
  int failedAt = 0;
  for (int k = 1; k <= 8 && failedAt == 0; ++k) {
    const auto before = t.FileBytes();
    const int32_t pages = t.db->TotalPages;
    try {
      ExecuteAlterTable(*t.db, u"ALTER TABLE W ALTER COLUMN M" + rt::U(std::to_string(k)) + u" TEXT");
    } catch (const rt::Error& e) {
      failedAt = k;
      EXPECT_EQ(t.FileBytes(), before) << rt::Utf16ToUtf8(e.description);
      // The page count held in memory must go back together with the file, or later writes would
      // start from a wrong end.
      EXPECT_EQ(t.db->TotalPages, pages);
      // ID is column 0, so column k is Mk, and it must still be a memo.
      EXPECT_EQ(t.Table(u"W")->Descriptor.Columns[k].Type, 12);
    }
  }
  // Demands that at least one conversion worked before one failed. The check of column failedAt -
  // 1 below needs this, as it would otherwise look at ID.
  ASSERT_GT(failedAt, 1);
  t.Reopen();
  const storage::TableDescriptor stored = t.Stored(u"W");
  EXPECT_EQ(stored.Columns[failedAt].Type, 12);
  EXPECT_EQ(stored.Columns[failedAt - 1].Type, 10);
  const auto rows = t.Rows(u"W");
  ASSERT_EQ(rows.size(), 3u);
  // Memo and text columns must both hold their first values. Here k starts at 1, so 0x4DFF + 1
  // gives the 0x4E00 written to M1.
  for (const auto& row : rows)
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(rt::ToText(row[k]), std::u16string(255, static_cast<char16_t>(0x4DFF + k)));
}

// Changing Qty rewrites the rows and the keys of IQC, so a cut can fall between many dependent
// writes. Twelve rows keep the repeated runs short.
TEST(AlterTable, APowerCutInTheMiddleLeavesTheTableAsItWasOrAsAltered) {
  DdlDb t;
  MakeTable(t, 12);
  const int64_t points = ExpectCrashSafe(
      t, [](objects::Database& db) { ExecuteAlterTable(db, u"ALTER TABLE T ALTER COLUMN Qty TEXT(20)"); }, {0, 12});
  // A low count would mean that the statement was hardly interrupted and the test proved little.
  EXPECT_GT(points, 6);
  EXPECT_EQ(t.Stored(u"T").Columns[2].Type, 10);
  EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", 12), 3u);
}

TEST(RowStatements, APowerCutLeavesEachCommitWholeOrAbsent) {
  struct Case {
    const char16_t* sql;
    size_t rowsAfter;  // of the 60 rows
  };
  // Row counts follow from Qty = i % 50 over 60 rows. Qty >= 45 matches i = 45 to 49, which leaves
  // 55; Qty < 5 matches 0 to 4 and 50 to 54, ten rows changed and none removed. The UPDATE touches
  // key columns of both secondary indexes.
  const Case cases[] = {
      {u"INSERT INTO T (Code, Qty, Due, Notes) VALUES ('new', 7, 'soon', 'a note')", 61},
      {u"UPDATE T SET Qty = Qty + 1, Code = Code & 'x' WHERE Qty < 5", 60},
      {u"DELETE FROM T WHERE Qty >= 45", 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    // A new database for each case, so that each starts from the same 60 rows.
    DdlDb t;
    MakeTable(t, 60);
    EXPECT_GT(ExpectCrashSafe(t, [&](objects::Database& db) { ExecuteSql(db, c.sql); }, {0, 3}), 6);
    EXPECT_EQ(t.ExpectIndexesCoverRows(u"T", c.rowsAfter), 3u);
  }
}

}  // namespace
}  // namespace sql::testing

namespace sql::testing {
namespace {

// Index changes and ALTER TABLE free the index pages and long values they
// replace in the same unit of work, and DROP TABLE frees every page of the
// table, its long values (one page and chains) included: repeating them
// leaves the file's size as it was after the first round.
TEST(SchemaChanges, FreeThePagesTheyReplace) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE T (ID LONG PRIMARY KEY, Name TEXT(40), Notes MEMO)");
  storage::TableDescriptor d = t.Table(u"T")->Descriptor;
  // One transaction around the 400 inserts makes them a single commit.
  t.db->BeginTrans();
  for (int i = 0; i < 400; ++i) {
    // 7 and 400 share no factor, so i * 7 % 400 gives each row a different name in an order unlike
    // that of the IDs.
    objects::InsertCatalogRow(*t.db, d,
                              {rt::Variant(int32_t{i}), rt::Variant(rt::U("name " + std::to_string(i * 7 % 400))),
                               rt::Variant(std::u16string(300, static_cast<char16_t>(u'a' + i % 26)))});
  }
  t.db->CommitTrans();
  t.Table(u"T")->Descriptor = d;
  // A round ends with the schema it began with, so a difference in file size between rounds comes
  // from pages that were not given back.
  auto round = [&] {
    ExecuteSql(*t.db, u"CREATE INDEX IName ON T (Name)");
    ExecuteSql(*t.db, u"ALTER TABLE T ADD COLUMN Extra LONG");
    ExecuteSql(*t.db, u"DROP INDEX IName ON T");
    ExecuteSql(*t.db, u"ALTER TABLE T DROP COLUMN Extra");
    ExecuteSql(*t.db, u"CREATE TABLE U (ID LONG PRIMARY KEY, Notes MEMO, Picture LONGBINARY)");
    for (int i = 0; i < 20; ++i) {
      // Even rows get 9000 characters and odd ones 300, to cover long values in page chains as
      // well as those on one page. The letters run from a to t, so no quote can end the SQL
      // literal early.
      const std::u16string notes(i % 2 ? 300 : 9000, static_cast<char16_t>(u'a' + i));
      ExecuteSql(*t.db, u"INSERT INTO U (ID, Notes) VALUES (" + rt::U(std::to_string(i)) + u", '" + notes + u"')");
    }
    ExecuteSql(*t.db, u"DROP TABLE U");
    return t.db->TotalPages;
  };
  // The first round may extend the file; the following ones must manage with the pages it freed.
  const int32_t first = round();
  EXPECT_EQ(round(), first);
  EXPECT_EQ(round(), first);
  std::u16string report;
  EXPECT_EQ(t.db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
  // For ID 7 the name is 7 * 7 % 400 = 49 and the letter is 'a' + 7 = 'h', which shows that the
  // rounds left T's own rows alone.
  EXPECT_EQ(SelectRows(*t.db, "SELECT Name, Notes FROM T WHERE ID = 7"),
            std::vector<std::string>{"name 49|" + std::string(300, 'h')});
}

}  // namespace
}  // namespace sql::testing
