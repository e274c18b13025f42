/*
 * Runs the catalog upkeep against a real blank database and checks the catalog rows it leaves. The
 * fixture inserts raw MSysObjects and MSysACEs rows through the record writer, bypassing table
 * creation, so a test can start from states such as a wrong parent or a Null owner. A test then
 * calls EnsureTableCatalogAndACEs and reads the rows back through fresh table scans. Two checks
 * compare whole file images instead, to show that nothing was written. The last test needs no
 * database and covers the value and prefix helpers.
 */
#include "engine/catalog/catalog_rows.h"

#include "automation/conv.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/table_persistence.h"
#include "engine/catalog/record_writer.h"
#include "engine/storage/file_engine.h"

namespace catalog::testing {
namespace {

// Id of the container that handled objects must end up under. As an int32 it is negative, so it
// can't collide with the small positive Ids the tests give their objects.
constexpr int32_t kTables = static_cast<int32_t>(0xF0000002u);

rt::Variant Blob(std::vector<uint8_t> b) { return rt::Variant::FromBytes(std::move(b)); }
// Null and other non-byte values become an empty array, so a missing owner can be written as {} in
// the expectations.
Bytes BytesOf(const rt::Variant& v) { return v.isByteArray() ? v.bytes().bytes : Bytes{}; }

class CatalogUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = FreshDatabase(dir_);
    db_ = std::make_unique<OpenDb>(path_);
  }

  // Columns not set here stay Null. The definition is read again on each call, so its counters
  // match the file after earlier inserts. Column names are passed in upper case, as ColumnPosition
  // requires.
  void AddObject(const std::u16string& name, int32_t id, int16_t type, rt::Variant parent, rt::Variant owner,
                 int32_t flags) {
    TableDescriptor catalog = ReadCatalogDefinition(db_->Engine(), db_->pages);
    std::vector<rt::Variant> row(catalog.Columns.size(), rt::Variant::Null());
    row[ColumnPosition(catalog, u"ID")] = rt::Variant(id);
    row[ColumnPosition(catalog, u"NAME")] = rt::Variant(name);
    row[ColumnPosition(catalog, u"TYPE")] = rt::Variant(type);
    row[ColumnPosition(catalog, u"PARENTID")] = parent;
    row[ColumnPosition(catalog, u"OWNER")] = owner;
    row[ColumnPosition(catalog, u"FLAGS")] = rt::Variant(flags);
    Insert(catalog, row);
  }
  // The table is taken by reference because InsertRecord updates its row count and may set its
  // first data page. The final false marks a new row rather than a moved one, so it is counted and
  // entered in the indexes.
  void Insert(TableDescriptor& table, const std::vector<rt::Variant>& row) {
    int32_t page = 0;
    int16_t slot = 0;
    rows::InsertRecord(db_->Engine(), db_->pages, table, row, page, slot, false);
  }
  void AddAce(int32_t objectId, int32_t acm, rt::Variant sid) {
    TableDescriptor aces = *FindCatalogTable(db_->Engine(), db_->pages, u"MSysACEs");
    std::vector<rt::Variant> row(aces.Columns.size(), rt::Variant::Null());
    row[ColumnPosition(aces, u"OBJECTID")] = rt::Variant(objectId);
    row[ColumnPosition(aces, u"ACM")] = rt::Variant(acm);
    row[ColumnPosition(aces, u"SID")] = sid;
    row[ColumnPosition(aces, u"FINHERITABLE")] = rt::Variant(false);
    Insert(aces, row);
  }
  // MSysObjects row of the object with this Id: ParentId, Owner, Flags.
  struct Obj {
    int32_t parent;
    Bytes owner;
    int32_t flags;
  };
  // Gives the first row with this Id; a missing one fails the test but still returns an empty Obj,
  // so the caller's other checks run.
  Obj Object(int32_t id) {
    TableDescriptor catalog = ReadCatalogDefinition(db_->Engine(), db_->pages);
    for (auto& row : ReadTableContent(db_->Engine(), db_->pages, catalog).rows) {
      if (CatalogNumber(row[ColumnPosition(catalog, u"ID")]) != id) continue;
      return {CatalogNumber(row[ColumnPosition(catalog, u"PARENTID")]), BytesOf(row[ColumnPosition(catalog, u"OWNER")]),
              CatalogNumber(row[ColumnPosition(catalog, u"FLAGS")])};
    }
    ADD_FAILURE() << "no object " << id;
    return {};
  }
  // SIDs of the access rows of an object, in table order.
  std::vector<Bytes> Sids(int32_t id) {
    TableDescriptor aces = *FindCatalogTable(db_->Engine(), db_->pages, u"MSysACEs");
    std::vector<Bytes> out;
    for (auto& row : ReadTableContent(db_->Engine(), db_->pages, aces).rows) {
      if (CatalogNumber(row[ColumnPosition(aces, u"OBJECTID")]) == id) out.push_back(BytesOf(row[ColumnPosition(aces, u"SID")]));
    }
    return out;
  }
  // Builds a table of 4-byte fixed columns packed one after another: with four columns the offsets
  // are 0, 4, 8 and 12. Rows read back can be indexed in the order of the names given.
  TableDescriptor MakeSystemTable(const std::u16string& name, const std::vector<std::u16string>& columns) {
    std::vector<Col> cols;
    for (size_t i = 0; i < columns.size(); ++i) {
      cols.push_back({.name = columns[i], .type = 4, .fixed = true, .fixedOffset = static_cast<int16_t>(4 * i), .length = 4});
    }
    TableDescriptor t = MakeTable(cols, name);
    PersistNewTableDef(db_->Engine(), db_->pages, t);
    return t;
  }

  // Members are destroyed in reverse order, so the open database goes before the directory that
  // holds its file.
  MemoryDir dir_;
  std::string path_;
  std::unique_ptr<OpenDb> db_;
};

TEST_F(CatalogUpkeep, FixesParentOwnerFlagsAndAccessRowsOfHandledObjectsOnly) {
  const rt::Variant defaultOwner = DefaultOwnerValue();
  AddObject(u"Orphan", 500, 1, rt::Variant(int32_t{77}), rt::Variant::Null(), 9);
  AddObject(u"~tmp", 501, 1, rt::Variant(int32_t{77}), rt::Variant::Null(), 8);
  AddObject(u"F_x", 502, 5, rt::Variant(int32_t{77}), rt::Variant::Null(), 8);
  AddObject(u"msysFoo", 503, 1, rt::Variant(int32_t{77}), rt::Variant::Null(), 8);
  AddObject(u"Q", 504, 5, rt::Variant(kTables), defaultOwner, 0);
  AddObject(u"Link", 505, 6, rt::Variant(kTables), Blob({1, 2}), 8);
  AddObject(u"Other", 506, 4, rt::Variant(int32_t{77}), rt::Variant::Null(), 8);
  // The container's own access rows supply the SIDs to copy. Their ACM of 1 lacks bit 4, which
  // doesn't matter for a source row.
  AddAce(kTables, 1, Blob({0x01}));
  AddAce(kTables, 1, Blob({0x02}));
  AddAce(505, 4, Blob({0x09}));  // covered: ACM bit 4
  AddAce(504, 1, Blob({0x01}));  // not covered

  // A read-only file is left alone.
  db_->Close();
  const Bytes before = ReadFileBytes(path_);
  // The assignment constructs the new OpenDb before destroying the old one, hence the explicit
  // Close first.
  db_ = std::make_unique<OpenDb>(path_);
  EnsureTableCatalogAndACEs(db_->Engine(), db_->pages, true, 0);
  db_->Close();
  EXPECT_EQ(ReadFileBytes(path_), before);
  db_ = std::make_unique<OpenDb>(path_);

  EnsureTableCatalogAndACEs(db_->Engine(), db_->pages, false, 0);
  const Bytes owner = BytesOf(defaultOwner);  // the container's Owner
  struct Want {
    int32_t id;
    int32_t parent;
    Bytes owner;
    int32_t flags;
    std::vector<Bytes> sids;
  };
  // Object 500 loses bit 8 of its flags (9 becomes 1) and gains both container SIDs. 504 keeps its
  // ACM 1 row and gets both SIDs as well, so {0x01} appears twice. 505 keeps its own owner and its
  // single covering row. The others are passed over: 501 to 503 for their name prefixes, with msys
  // matched in any case, and 506 for its type.
  const Want wants[] = {
      {500, kTables, owner, 1, {{0x01}, {0x02}}},
      {501, 77, {}, 8, {}},
      {502, 77, {}, 8, {}},
      {503, 77, {}, 8, {}},
      {504, kTables, owner, 0, {{0x01}, {0x01}, {0x02}}},
      {505, kTables, {1, 2}, 0, {{0x09}}},
      {506, 77, {}, 8, {}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    const Obj o = Object(w.id);
    EXPECT_EQ(o.parent, w.parent);
    EXPECT_EQ(o.owner, w.owner);
    EXPECT_EQ(o.flags, w.flags);
    EXPECT_EQ(Sids(w.id), w.sids);
  }
  // A second run finds nothing to do.
  db_->Close();
  // For the file to stay identical, the access rows added by the first run must carry ACM bit 4;
  // otherwise this run would add them again.
  const Bytes settled = ReadFileBytes(path_);
  db_ = std::make_unique<OpenDb>(path_);
  EnsureTableCatalogAndACEs(db_->Engine(), db_->pages, false, 0);
  db_->Close();
  EXPECT_EQ(ReadFileBytes(path_), settled);
}

TEST_F(CatalogUpkeep, TargetIdHandlesOneObjectAndTheContainerOwnerIsTheFallback) {
  AddObject(u"One", 600, 1, rt::Variant(int32_t{77}), rt::Variant::Null(), 8);
  AddObject(u"Two", 601, 1, rt::Variant(int32_t{77}), rt::Variant::Null(), 8);
  // No access rows were added for the container here, so the new object gets one row with the
  // fallback owner as its SID.
  EnsureTableCatalogAndACEs(db_->Engine(), db_->pages, false, 601);
  EXPECT_EQ(Object(600).flags, 8);
  EXPECT_TRUE(Sids(600).empty());
  EXPECT_EQ(Object(601).parent, kTables);
  EXPECT_EQ(Object(601).owner, (Bytes{0xA6, 0x33}));
  EXPECT_EQ(Sids(601), (std::vector<Bytes>{{0xA6, 0x33}}));
}

TEST_F(CatalogUpkeep, NavigationPaneRowsArePurgedAndFlagsCleared) {
  TableDescriptor ids = MakeSystemTable(u"MSysNavPaneObjectIDs", {u"Id", u"Type"});
  TableDescriptor groups = MakeSystemTable(u"MSysNavPaneGroupToObjects", {u"Id", u"GroupID", u"ObjectID", u"Flags"});
  AddObject(u"Shown", 700, 1, rt::Variant(kTables), DefaultOwnerValue(), 8);
  const rt::Variant null = rt::Variant::Null();
  auto v = [](int32_t x) { return rt::Variant(x); };
  // Two rows to be purged lie next to each other, so deleting the first must not make the walk
  // miss the second. Of the four, the row with Id 6 is the one without a Null.
  for (auto row : {std::vector<rt::Variant>{null, v(1)}, {null, v(2)}, {v(5), null}, {v(6), v(1)}}) Insert(ids, row);
  // The first two rows are complete and differ in ObjectID; the other three have a Null in Id,
  // GroupID and ObjectID in turn. The purge covers them although the upkeep is limited to object
  // 700.
  for (auto row : {std::vector<rt::Variant>{v(1), v(1), v(700), v(9)}, {v(2), v(1), v(999), v(8)},
                   {null, v(1), v(700), v(0)}, {v(3), null, v(700), v(0)}, {v(4), v(1), null, v(0)}}) {
    Insert(groups, row);
  }
  EnsureTableCatalogAndACEs(db_->Engine(), db_->pages, false, 700);
  storage::ResetEngineCaches(db_->Engine());
  const TableDescriptor idsNow = *FindCatalogTable(db_->Engine(), db_->pages, u"MSysNavPaneObjectIDs");
  auto left = ReadTableContent(db_->Engine(), db_->pages, idsNow).rows;
  // A fatal check, because the next line indexes the first row.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(CatalogNumber(left[0][0]), 6);
  const TableDescriptor groupsNow = *FindCatalogTable(db_->Engine(), db_->pages, u"MSysNavPaneGroupToObjects");
  auto groupRows = ReadTableContent(db_->Engine(), db_->pages, groupsNow).rows;
  ASSERT_EQ(groupRows.size(), 2u);
  // Clearing bit 8 keeps the other bits: 9 becomes 1.
  EXPECT_EQ(CatalogNumber(groupRows[0][3]), 1);  // its object was handled
  EXPECT_EQ(CatalogNumber(groupRows[1][3]), 8);  // another object's row keeps its flags
  EXPECT_EQ(Object(700).flags, 0);
}

TEST(CatalogValues, NumbersNamesAndPrefixes) {
  EXPECT_EQ(CatalogNumber(rt::Variant(std::u16string(u"12"))), 12);
  EXPECT_EQ(CatalogNumber(rt::Variant(std::u16string(u"x"))), 0);
  EXPECT_EQ(CatalogNumber(rt::Variant::Null()), 0);
  // 1e12 is beyond the int32 maximum of 2147483647 and reads as 0 instead of being cut to its low
  // bits.
  EXPECT_EQ(CatalogNumber(rt::Variant(1e12)), 0);
  // The ideographic space U+3000 counts as a blank too.
  EXPECT_EQ(CatalogName(rt::Variant(std::u16string(u"\u3000 Tables "))), u"Tables");
  EXPECT_TRUE(StartsWithFolded(u"\uFF2DSysX", u"MSys"));  // full-width M
  EXPECT_TRUE(StartsWithFolded(u"msys", u"MSys"));
  // A text shorter than the prefix never matches, even when all its characters agree.
  EXPECT_FALSE(StartsWithFolded(u"MSy", u"MSys"));
}

}  // namespace
}  // namespace catalog::testing
