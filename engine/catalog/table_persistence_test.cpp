/*
 * Tests that a table definition built in memory becomes a registered table, and that a refusal or
 * failure leaves no trace of it. The tests work on a fresh database in a memory directory, persist
 * a small Customers table or a variant of it, and then check the catalog rows, the stored
 * definition or the raw file bytes. Byte comparisons are made with the database closed, so they
 * cover the whole file and not just the rows a test thinks of. The helpers at the top read
 * MSysObjects and MSysACEs back by the table's definition page, which doubles as its object Id.
 */
#include "engine/catalog/table_persistence.h"

#include <cmath>

#include "automation/conv.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/record_writer.h"
#include "engine/storage/file_engine.h"
#include "sys/fault.h"

namespace catalog::testing {
namespace {

// The smallest table that reaches all parts of a definition: a fixed autonumber column, a variable
// text column and a primary key index. Tests change the name or single columns of it to provoke a
// case.
TableDescriptor Customers(std::u16string name = u"Customers") {
  TableDescriptor t = MakeTable({{.name = u"ID", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4,
                                  .autoNumber = true},
                                 {.name = u"Name", .type = 10, .varIndex = 0, .length = 100, .compressed = true}},
                                std::move(name));
  AddIndex(t, MakeIndex(u"PrimaryKey", {u"ID"}, true));
  return t;
}

// The MSysObjects rows whose Id is id.
std::vector<std::vector<rt::Variant>> ObjectRows(OpenDb& db, int32_t id) {
  const TableDescriptor catalog = ReadCatalogDefinition(db.Engine(), db.pages);
  const int idCol = ColumnPosition(catalog, u"ID");
  std::vector<std::vector<rt::Variant>> out;
  for (auto& row : ReadTableContent(db.Engine(), db.pages, catalog).rows) {
    if (CatalogNumber(row[idCol]) == id) out.push_back(row);
  }
  return out;
}

// Access rows carry the object's Id in OBJECTID, so the definition page number that finds the
// MSysObjects row finds these too.
std::vector<std::vector<rt::Variant>> AceRows(OpenDb& db, int32_t id) {
  const TableDescriptor aces = *FindCatalogTable(db.Engine(), db.pages, u"MSysACEs");
  const int objCol = ColumnPosition(aces, u"OBJECTID");
  std::vector<std::vector<rt::Variant>> out;
  for (auto& row : ReadTableContent(db.Engine(), db.pages, aces).rows) {
    if (CatalogNumber(row[objCol]) == id) out.push_back(row);
  }
  return out;
}

// A value that is not a byte array gives an empty result, so a comparison with expected bytes
// fails cleanly and shows both sides.
Bytes PersistedBytesOf(const rt::Variant& v) { return v.isByteArray() ? v.bytes().bytes : Bytes{}; }

// The required marks of a stored definition, as the reader returns them.
std::vector<bool> ReadRequiredColumns(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage) {
  std::vector<bool> out;
  for (const auto& c : storage::CatalogReader::ParseTableDef(file, totalPages, tdefPage, u"").Columns)
    out.push_back(c.IsRequired);
  return out;
}

// Checks the MSysObjects row and the single MSysACEs row of one table. The ASSERT lines end just
// this helper when they fail; the calling test goes on.
void ExpectRegistered(OpenDb& db, const TableDescriptor& t, double before, double after) {
  const TableDescriptor catalog = ReadCatalogDefinition(db.Engine(), db.pages);
  auto rows = ObjectRows(db, t.TdefPage);
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  auto col = [&](const char16_t* n) { return row[ColumnPosition(catalog, n)]; };
  EXPECT_EQ(CatalogName(col(u"NAME")), t.Name);
  EXPECT_EQ(CatalogNumber(col(u"TYPE")), 1);
  EXPECT_EQ(CatalogNumber(col(u"FLAGS")), 0);
  // Ids are signed 32-bit numbers in the catalog, so 0xF0000002 is compared as -268435454.
  EXPECT_EQ(CatalogNumber(col(u"PARENTID")), static_cast<int32_t>(0xF0000002u));  // the "Tables" container
  EXPECT_EQ(PersistedBytesOf(col(u"OWNER")), (Bytes{0xA6, 0x33}));
  const double created = rt::ToDouble(col(u"DATECREATE"));
  EXPECT_EQ(created, rt::ToDouble(col(u"DATEUPDATE")));
  // Dates are counted in days, so 1/86400 is one second. The lower bound is cut down to a whole
  // second and both bounds get a second of slack, because the stored time may be rounded.
  EXPECT_GE(created, std::floor(before * 86400) / 86400 - 1.0 / 86400);
  EXPECT_LE(created, after + 1.0 / 86400);
  for (int c : {ColumnPosition(catalog, u"DATABASE"), ColumnPosition(catalog, u"CONNECT")}) {
    EXPECT_TRUE(row[c].isNull());
  }

  const TableDescriptor aces = *FindCatalogTable(db.Engine(), db.pages, u"MSysACEs");
  auto aceRows = AceRows(db, t.TdefPage);
  ASSERT_EQ(aceRows.size(), 1u);
  EXPECT_EQ(CatalogNumber(aceRows[0][ColumnPosition(aces, u"ACM")]), 1048575);
  EXPECT_EQ(PersistedBytesOf(aceRows[0][ColumnPosition(aces, u"SID")]), (Bytes{0xA6, 0x33}));
  EXPECT_FALSE(rt::ToBoolean(aceRows[0][ColumnPosition(aces, u"FINHERITABLE")]));
}

TEST(TablePersistence, RegistersTheTableAndSurvivesReopening) {
  MemoryDir dir;
  const std::string path = FreshDatabase(dir);
  TableDescriptor t = Customers();
  double before = 0;
  double after = 0;
  {
    OpenDb db(path);
    // The two clock readings enclose the call, and ExpectRegistered later requires the creation
    // date to lie between them.
    before = rt::ToDouble(CurrentLocalDate());
    t.Columns[0].IsRequired = t.Columns[1].IsRequired = true;
    PersistNewTableDef(db.Engine(), db.pages, t);
    after = rt::ToDouble(CurrentLocalDate());
    ASSERT_GT(t.TdefPage, 0);
    EXPECT_FALSE(storage::IsTransactionActive(db.Engine()));
  }
  // The first OpenDb has gone out of scope, so what follows is read from the file and not from the
  // state of the instance that wrote it.
  OpenDb db(path);
  ExpectRegistered(db, t, before, after);
  const TableDescriptor r = storage::CatalogReader::ParseTableDef(db.Engine(), db.pages, t.TdefPage, t.Name);
  EXPECT_EQ(r.ColumnCount, 2);
  EXPECT_EQ(r.Indexes.at(0).Name, u"PrimaryKey");
  EXPECT_EQ(ReadRequiredColumns(db.Engine(), db.pages, t.TdefPage), (std::vector<bool>{true, true}));
  EXPECT_EQ(FindCatalogTable(db.Engine(), db.pages, u"customers")->TdefPage, t.TdefPage);

  // Rows go into the new table and its index.
  TableDescriptor live = r;
  int32_t page = 0;
  int16_t slot = 0;
  rows::InsertRecord(db.Engine(), db.pages, live, {rt::Variant(), rt::Variant(std::u16string(u"Ann"))}, page, slot, false);
  EXPECT_EQ(ReadTableContent(db.Engine(), db.pages, live).rows.size(), 1u);
}

TEST(TablePersistence, LeavesWrittenOrEmptyDefinitionsAlone) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  const int32_t pages = db.pages;
  TableDescriptor written = Customers();
  // Any positive page marks the definition as written. Page 7 need not hold this table, since the
  // call must return without allocating anything.
  written.TdefPage = 7;
  PersistNewTableDef(db.Engine(), db.pages, written);
  TableDescriptor empty = MakeTable({}, u"Empty");
  PersistNewTableDef(db.Engine(), db.pages, empty);
  EXPECT_EQ(db.pages, pages);
  EXPECT_EQ(empty.TdefPage, 0);
}

TEST(TablePersistence, RefusesTakenNamesWithoutWriting) {
  MemoryDir dir;
  const std::string path = FreshDatabase(dir);
  std::unique_ptr<OpenDb> db = std::make_unique<OpenDb>(path);
  TableDescriptor first = Customers();
  PersistNewTableDef(db->Engine(), db->pages, first);
  // A saved query's catalog row, Type 5.
  TableDescriptor catalog = ReadCatalogDefinition(db->Engine(), db->pages);
  // Only Id, name and type are filled in, as the name check looks at no more than the last two;
  // the other columns stay Null.
  std::vector<rt::Variant> q(catalog.Columns.size(), rt::Variant::Null());
  q[ColumnPosition(catalog, u"ID")] = rt::Variant(static_cast<int32_t>(0x80000008u));
  q[ColumnPosition(catalog, u"NAME")] = rt::Variant(std::u16string(u"Open Orders"));
  q[ColumnPosition(catalog, u"TYPE")] = rt::Variant(int16_t{5});
  int32_t page = 0;
  int16_t slot = 0;
  rows::InsertRecord(db->Engine(), db->pages, catalog, q, page, slot, false);
  // Closing before the snapshot, and again before the comparison further down, makes both byte
  // images those of a file at rest.
  db->Close();
  const Bytes before = ReadFileBytes(path);
  db = std::make_unique<OpenDb>(path);

  struct Case {
    std::u16string name;
    int32_t number;
    std::u16string description;
  };
  // The names differ from the stored ones in case, apart from MSysACEs, so the comparison must
  // ignore case while the message repeats the name as the caller spelled it.
  const Case cases[] = {
      {u"CUSTOMERS", 3010, u"Table 'CUSTOMERS' already exists."},
      {u"msysobjects", 3010, u"Table 'msysobjects' already exists."},  // system-looking names are checked too
      {u"MSysACEs", 3010, u"Table 'MSysACEs' already exists."},
      {u"open orders", 3012, u"You can't give a table and a query the same name ('open orders')."},
  };
  for (const Case& c : cases) {
    TableDescriptor t = Customers(c.name);
    ExpectError([&] { PersistNewTableDef(db->Engine(), db->pages, t); }, c.number,
                u"PersistNewTableDef [Start] -> Dedudedid Ozuvur", c.description);
    EXPECT_EQ(t.TdefPage, 0);
  }
  // The caller's own lookups take precedence.
  TableDescriptor t = Customers(u"Fresh");
  // No table is called Fresh, so error 3010 can come only from the supplied lookup. The empty
  // query lookup is harmless here because the table name is refused already.
  CatalogNameLookups lookups{[](const std::u16string&) { return true; }, nullptr};
  ExpectError([&] { PersistNewTableDef(db->Engine(), db->pages, t, lookups); }, 3010);
  db->Close();
  EXPECT_EQ(ReadFileBytes(path), before);

  // A new system-looking name that nobody holds is written.
  db = std::make_unique<OpenDb>(path);
  TableDescriptor own = Customers(u"_Quorindale_Settings");
  PersistNewTableDef(db->Engine(), db->pages, own);
  EXPECT_EQ(ObjectRows(*db, own.TdefPage).size(), 1u);
}

TEST(TablePersistence, AnUnexpectedCatalogLayoutIsRefusedAndRolledBack) {
  MemoryDir dir;
  const std::string path = FreshDatabase(dir);
  {
    OpenDb db(path);
    Bytes page2 = db.Read(2);
    // Sixteen columns: the last block's bytes then read as the first name.
    storage::PutLe16(page2.data() + 41, 16);
    storage::PutLe16(page2.data() + 45, 16);
    storage::PageWriter::WritePageBytes(db.Engine(), db.pages, 2, page2);
  }
  // The snapshot is taken after page 2 was altered: the test asks for the altered file back, not
  // for the fresh one.
  const Bytes before = ReadFileBytes(path);
  OpenDb db(path);
  // Both lookups answer no, so the name check does not depend on the altered catalog and the error
  // arises in the later step named in the source.
  auto no = [](const std::u16string&) { return false; };
  TableDescriptor t = Customers();
  try {
    PersistNewTableDef(db.Engine(), db.pages, t, CatalogNameLookups{no, no});
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, rt::OnBase(3110));
    EXPECT_EQ(e.source, u"PersistNewTableDef [CreateTableTdefPage] -> Database.PersistNewTableDef");
    // rfind with position 0 finds the text only at the very start, so this is a prefix test; the
    // rest of the message is left open.
    EXPECT_EQ(e.description.rfind(u"Cannot register table 'Customers' in MSysObjects: ", 0), 0u)
        << rt::Utf16ToUtf8(e.description);
  }
  EXPECT_EQ(t.TdefPage, 0);
  db.Close();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(TablePersistence, AFailureAnywhereLeavesTheFileAsBefore) {
  MemoryDir dir;
  const std::string path = FreshDatabase(dir);
  const Bytes before = ReadFileBytes(path);
  int64_t n = 1;
  // Makes the operation fail at step 1, then 2, then 3 and so on, each time on the same file,
  // until a run gets through without a failure. The limit of 400 stops the loop if that never
  // happens.
  for (;; ++n) {
    ASSERT_LT(n, 400);
    storage::PageWriter::RecoverHotJournalIfPresent(rt::U(path));  // as opening a file does
    OpenDb db(path);
    TableDescriptor t = Customers();
    bool failed = false;
    sys::SetFailAfter(n, 5);
    try {
      PersistNewTableDef(db.Engine(), db.pages, t);
    } catch (const std::exception&) {
      failed = true;
    }
    // Faults are switched off before the checks, so that closing and journal recovery are not hit
    // by them.
    sys::ClearFaults();
    if (!failed) break;
    EXPECT_EQ(t.TdefPage, 0);
    EXPECT_FALSE(storage::IsTransactionActive(db.Engine()));
    db.Close();
    storage::PageWriter::RecoverHotJournalIfPresent(rt::U(path));
    ASSERT_EQ(ReadFileBytes(path), before) << "failure at durable step " << n;
  }
  // n is now the number of the first run that succeeded. More than 3 means that runs 1, 2 and 3
  // really failed, so the loop did test something.
  EXPECT_GT(n, 3);
  OpenDb db(path);
  const auto t = FindCatalogTable(db.Engine(), db.pages, u"Customers");
  ASSERT_NE(t, std::nullopt);
  EXPECT_EQ(AceRows(db, t->TdefPage).size(), 1u);
}

TEST(TablePersistence, InsideACallersTransactionAFailureUndoesOnlyThisTable) {
  MemoryDir dir;
  const std::string path = FreshDatabase(dir);
  OpenDb db(path);
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(db.Engine(), db.pages));
  TableDescriptor kept = Customers(u"Kept");
  PersistNewTableDef(db.Engine(), db.pages, kept);
  // Taken after Kept was written, so the later comparison shows that the failure goes back to this
  // point and not to the start of the transaction.
  const int32_t pages = db.pages;
  TableDescriptor lost = Customers(u"Lost");
  // 40000 characters need 80000 bytes against a limit of 65536. The image is built after pages
  // were allocated, so there is a grown page count to put back.
  lost.Columns[1].Name = std::u16string(40000, u'x');  // the image outgrows its buffer
  ExpectError([&] { PersistNewTableDef(db.Engine(), db.pages, lost); }, 9, u"PersistNewTableDef [CreateTableTdefPage] -> WriteTableTdefPages");
  // The caller's transaction must outlive the failed statement, otherwise the commit below would
  // have nothing of Kept to save.
  EXPECT_TRUE(storage::IsTransactionActive(db.Engine()));
  EXPECT_EQ(db.pages, pages);
  storage::PageWriter::CommitTransaction(db.Engine());
  EXPECT_TRUE(FindCatalogTable(db.Engine(), db.pages, u"Kept").has_value());
  EXPECT_FALSE(FindCatalogTable(db.Engine(), db.pages, u"Lost").has_value());
}

}  // namespace
}  // namespace catalog::testing
