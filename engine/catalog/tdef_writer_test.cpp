/*
 * Exercises the table definition writer against a fresh database in each test. The tests build a
 * descriptor, have it written, then check the result twice: through the catalog reader's parsed
 * descriptor, and through byte offsets in the joined definition image for what the reader leaves
 * out. The first tests create new tables; those on the TdefRewrite fixture start from a small
 * stored table and rewrite it, with and without rows. The writer also fills in the descriptor it
 * is given, so page numbers, lengths and index numbers are read from that descriptor after the
 * write.
 */
#include "engine/catalog/tdef_writer.h"

#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/index/index_page.h"
#include "engine/index/index_walk.h"
#include "engine/index/row_scan.h"
#include "engine/catalog/record_writer.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/tdef_format.h"
#include "sys/fault.h"

namespace catalog::testing {
namespace {

namespace td = storage::tdef;

// ID autonumber, Name Text(50), Qty Integer, Done Yes/No, Price Currency,
// Amount Numeric, Notes Memo, Code Text length 0.
TableDescriptor OrderTable() {
  // The fixed columns are packed without gaps: ID takes bytes 0 to 3, Qty 4 to 5, Price 6 to 13
  // and Amount 14 to 30. The variable columns number themselves separately, 0 to 2.
  TableDescriptor t = MakeTable({
      {.name = u"ID", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4, .autoNumber = true},
      {.name = u"Name", .type = 10, .varIndex = 0, .length = 100, .compressed = true},
      {.name = u"Qty", .type = 3, .fixed = true, .fixedOffset = 4, .length = 2},
      {.name = u"Done", .type = 1},
      {.name = u"Price", .type = 5, .fixed = true, .fixedOffset = 6, .length = 8},
      {.name = u"Amount", .type = 16, .fixed = true, .fixedOffset = 14, .length = 17, .precision = 10, .scale = 2},
      {.name = u"Notes", .type = 12, .varIndex = 1, .length = 0},
      {.name = u"Code", .type = 10, .varIndex = 2, .length = 0},
  }, u"Orders");
  AddIndex(t, MakeIndex(u"PrimaryKey", {u"ID"}, true));
  // The key column is spelled in lower case on purpose: the new-table test expects it back as
  // Name, so the lookup must ignore case.
  AddIndex(t, MakeIndex(u"Name", {u"name"}, false, true));
  AddIndex(t, MakeIndex(u"Qty", {u"Qty"}));
  return t;
}

// The want side must be the descriptor after the write, because the writer normalises lengths in
// it.
void ExpectSameColumns(const TableDescriptor& want, const TableDescriptor& got) {
  // A fatal assertion leaves only this helper, which keeps the loop below from indexing past the
  // shorter list; the calling test carries on.
  ASSERT_EQ(got.Columns.size(), want.Columns.size());
  for (size_t i = 0; i < want.Columns.size(); ++i) {
    const auto& a = want.Columns[i];
    const auto& b = got.Columns[i];
    SCOPED_TRACE(rt::Utf16ToUtf8(a.Name));
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Type, a.Type);
    EXPECT_EQ(b.ColumnNumber, a.ColumnNumber);
    EXPECT_EQ(b.ColumnIndex, a.ColumnIndex);
    EXPECT_EQ(b.IsFixed, a.IsFixed);
    if (!a.IsFixed) {
      EXPECT_EQ(b.VarIndex, a.VarIndex);
    }
    EXPECT_EQ(b.IsAutoNumber, a.IsAutoNumber);
    EXPECT_EQ(b.IsCompressedUnicode, a.IsCompressedUnicode);
    EXPECT_EQ(b.FixedOffset, a.FixedOffset);
    EXPECT_EQ(b.Length, a.Length);
    EXPECT_EQ(b.Precision, a.Precision);
    EXPECT_EQ(b.Scale, a.Scale);
  }
}

// Column blocks follow one counter record per real index, so the offset depends on the index count
// stored in the image. Passing the number of columns gives the end of the last block, which is
// where the column names begin.
int64_t ColumnBlock(const Bytes& image, int column) {
  return td::kRealIndexCounters + td::kRealIndexCounterSize * int64_t{storage::Le32(image.data() + td::kRealIndexCount)} +
         td::kColumnBlockSize * int64_t{column};
}

// Adds up the entries over the pages collected from the root, so the count also holds for an index
// that has outgrown a single page.
size_t CountEntries(OpenDb& db, int32_t root) {
  size_t n = 0;
  for (int32_t leaf : idx::CollectIndexTreePages(db.Engine(), db.pages, root, true)) {
    n += idx::CountIndexPageEntries(db.Read(leaf));
  }
  return n;
}

// The required marks of a stored definition, as the reader returns them.
std::vector<bool> ReadRequiredFlags(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage) {
  std::vector<bool> out;
  for (const auto& c : storage::CatalogReader::ParseTableDef(file, totalPages, tdefPage, u"").Columns)
    out.push_back(c.IsRequired);
  return out;
}

TEST(TdefWriter, NewTableReadsBackFieldByField) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  TableDescriptor t = OrderTable();
  const std::vector<bool> required = {true, true, false, false, false, false, false, false};
  for (size_t i = 0; i < required.size(); ++i) t.Columns[i].IsRequired = required[i];
  WriteTableTdefPages(db.Engine(), db.pages, t, true);

  ASSERT_GT(t.TdefPage, 2);
  EXPECT_EQ(t.TableType, td::kUserTable);
  EXPECT_EQ(t.NextAutoNumber, 1);
  EXPECT_EQ(t.Columns[7].Length, 510);  // Text of length 0
  EXPECT_EQ(t.Columns[3].Length, 0);    // Yes/No

  // Without this the parse below could be answered from cached state instead of the pages just
  // written.
  storage::ResetEngineCaches(db.Engine());
  const TableDescriptor r = storage::CatalogReader::ParseTableDef(db.Engine(), db.pages, t.TdefPage, u"Orders");
  ExpectSameColumns(t, r);
  EXPECT_EQ(r.TableType, td::kUserTable);
  EXPECT_EQ(r.RowCount, 0);
  EXPECT_EQ(r.NextAutoNumber, 1);
  EXPECT_EQ(r.VarColumnCount, 3);
  EXPECT_EQ(r.FirstDataPage, t.FirstDataPage);
  EXPECT_EQ(r.UsageMap, t.UsageMap);
  ASSERT_EQ(r.IndexCount, 3);
  struct Want {
    const char16_t* name;
    bool primary, unique;
    const char16_t* column;
    uint8_t flags;
  };
  // A plain index carries 0x80, a unique one adds 0x01, and the primary key adds 0x08 on top of
  // that, giving 0x89.
  const Want want[] = {{u"PrimaryKey", true, true, u"ID", 0x89}, {u"Name", false, true, u"Name", 0x81},
                       {u"Qty", false, false, u"Qty", 0x80}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.Indexes[k].Name, want[k].name);
    EXPECT_EQ(r.Indexes[k].IsPrimary, want[k].primary);
    EXPECT_EQ(r.Indexes[k].IsUnique, want[k].unique);
    EXPECT_EQ(r.Indexes[k].RealIndexNumber, k);
    EXPECT_EQ(r.Indexes[k].RealIndexFlags, want[k].flags);
    ASSERT_EQ(r.Indexes[k].Columns.size(), 1u);
    EXPECT_EQ(r.Indexes[k].Columns[0], want[k].column);
  }
  EXPECT_EQ(ReadRequiredFlags(db.Engine(), db.pages, t.TdefPage), required);

  // Layout details the reader does not surface.
  const Bytes image = ReadTdefImage(db.Engine(), db.pages, t.TdefPage);
  const Bytes first = db.Read(t.TdefPage);
  EXPECT_EQ(storage::Le32(first.data() + td::kNextPage), 0);
  const int32_t length = storage::Le32(image.data() + td::kDefinitionLength);
  // The definition fits one page here, so the free byte count is whatever the length leaves of
  // 4096: a length of 1000 would give 3096.
  EXPECT_EQ(storage::Le16(first.data() + td::kFreeBytes), 4096 - length);
  EXPECT_EQ(storage::Le16(image.data() + length - 2), 0xFFFF);
  const int64_t amount = ColumnBlock(image, 5);
  EXPECT_EQ(image[amount + td::column::kPrecision], 10);
  EXPECT_EQ(image[amount + td::column::kScale], 2);
  const int64_t name = ColumnBlock(image, 1);
  EXPECT_NE(storage::Le16(image.data() + name + td::column::kSortOrder), 0);
  Bytes data = db.Read(t.FirstDataPage);
  EXPECT_EQ(data[0], 0x01);
  // Bytes 4 to 7 of a data page name the definition page of the table that owns it.
  EXPECT_EQ(storage::Le32(data.data() + 4), t.TdefPage);
}

TEST(TdefWriter, LengthsAndNumericDefaults) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  TableDescriptor t = MakeTable({{.name = u"A", .type = 10, .varIndex = 0, .length = 0},
                                 {.name = u"B", .type = 10, .varIndex = 1, .length = 51},
                                 {.name = u"C", .type = 10, .varIndex = 2, .length = 100},
                                 {.name = u"D", .type = 10, .varIndex = 3, .length = 600},
                                 {.name = u"N", .type = 16, .fixed = true, .length = 17},
                                 {.name = u"O", .type = 11, .varIndex = 4, .length = 99}});
  WriteTableTdefPages(db.Engine(), db.pages, t, true);
  // Text lengths: 0 and the oversized 600 both become 510, the odd 51 is doubled to 102, and the
  // even 100 is kept. The Numeric column keeps its 17, and the type 11 column loses its 99 and
  // stores 0.
  const int16_t want[] = {510, 102, 100, 510, 17, 0};
  const Bytes image = ReadTdefImage(db.Engine(), db.pages, t.TdefPage);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.Columns[i].Length, want[i]) << i;
    // The same length must appear in the descriptor and in the stored block, or later code using
    // the descriptor would disagree with the file.
    EXPECT_EQ(storage::Le16(image.data() + ColumnBlock(image, i) + td::column::kLength), want[i]) << i;
  }
  // The Numeric column was given neither precision nor scale, so the writer's defaults of 18 and 4
  // are stored.
  EXPECT_EQ(image[ColumnBlock(image, 4) + td::column::kPrecision], 18);
  EXPECT_EQ(image[ColumnBlock(image, 4) + td::column::kScale], 4);
  EXPECT_EQ(ReadRequiredFlags(db.Engine(), db.pages, t.TdefPage), std::vector<bool>(6, false));
}

TEST(TdefWriter, IndexKeysFlagsAndNames) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  std::vector<Col> cols;
  std::vector<std::u16string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back(u"K" + storage::Dec(i));
    cols.push_back({.name = names.back(), .type = 4, .fixed = true, .fixedOffset = static_cast<int16_t>(4 * i), .length = 4});
  }
  TableDescriptor t = MakeTable(cols);
  // The primary key has no name; the writer must supply PrimaryKey, which the end of the test
  // reads back.
  AddIndex(t, MakeIndex(u"", {u"K0"}, true));
  // Twelve key columns are offered but an index block has ten slots, so K10 and K11 do not get
  // one.
  AddIndex(t, MakeIndex(u"Wide", names));
  // No column has this name. The key falls back to column 0 instead of raising an error.
  AddIndex(t, MakeIndex(u"Lost", {u"Nowhere"}));
  storage::IndexDescriptor fk = MakeIndex(u"FK", {u"K1"}, false, false, 2);
  fk.RelatedTableType = 1;
  fk.RelatedTablePage = 77;
  fk.RelatedIndexNumber = 3;
  AddIndex(t, fk);
  storage::IndexDescriptor fk2 = MakeIndex(u"FK2", {u"K2"}, false, false, 2);
  AddIndex(t, fk2);
  WriteTableTdefPages(db.Engine(), db.pages, t, true);

  // The foreign key with related-table kind 1 shares real index 0.
  EXPECT_EQ(t.Indexes[3].RealIndexNumber, 0);
  // Real indexes are numbered only when they are new: the primary key is 0, Wide 1, Lost 2, FK
  // shares 0, and FK2 takes 3. That makes four real indexes for five logical ones.
  EXPECT_EQ(t.Indexes[4].RealIndexNumber, 3);
  const Bytes image = ReadTdefImage(db.Engine(), db.pages, t.TdefPage);
  EXPECT_EQ(storage::Le32(image.data() + td::kRealIndexCount), 4);
  EXPECT_EQ(storage::Le32(image.data() + td::kIndexCount), 5);
  int64_t names_end = ColumnBlock(image, 12);
  // Each stored name is a two-byte length followed by two bytes per unit: K0 takes 6 bytes and K10
  // takes 8, so the twelve names take 76.
  for (const auto& n : names) names_end += 2 + 2 * static_cast<int64_t>(n.size());
  auto block = [&](int r) { return names_end + td::kRealIndexBlockSize * r; };
  // Wide: ten key slots, columns 0..9, ascending.
  for (int j = 0; j < 10; ++j) {
    // A key slot is three bytes starting at offset 4 of the block: two for the column number, one
    // for the order. Slot 9 therefore has its column at 31 and its order byte at 33.
    EXPECT_EQ(storage::Le16(image.data() + block(1) + 4 + 3 * j), j);
    EXPECT_EQ(image[block(1) + 6 + 3 * j], 0x01);
  }
  // Lost: column 0, rest empty.
  EXPECT_EQ(storage::Le16(image.data() + block(2) + 4), 0);
  // The second slot starts at 7; a column number of 0xFFFF marks it as unused.
  EXPECT_EQ(storage::Le16(image.data() + block(2) + 7), 0xFFFF);
  const uint8_t flags[] = {0x89, 0x80, 0x80, 0x82};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(image[block(r) + td::realindex::kFlags], flags[r]) << r;
    const int32_t root = storage::Le32(image.data() + block(r) + td::realindex::kRootPage);
    const Bytes leaf = db.Read(root);
    EXPECT_EQ(leaf[0], 0x04);
    EXPECT_EQ(storage::Le16(leaf.data() + 2), 0x0E20);
    EXPECT_EQ(storage::Le32(leaf.data() + 4), t.TdefPage);
  }
  // One past the last real block is where the logical index blocks start, 28 bytes each. FK was
  // added fourth, so its block lies 84 bytes in.
  const int64_t logical = block(4);
  EXPECT_EQ(image[logical + 28 * 3 + td::logicalindex::kRelatedTableType], 1);
  EXPECT_EQ(storage::Le32(image.data() + logical + 28 * 3 + td::logicalindex::kRelatedTablePage), 77);
  EXPECT_EQ(image[logical + 28 * 0 + td::logicalindex::kIndexType], 1);
  // An index that takes part in no relationship stores -1 as its related index, since 0 would be a
  // valid index number.
  EXPECT_EQ(storage::Le32(image.data() + logical + 28 * 1 + td::logicalindex::kRelatedIndex), -1);
  const TableDescriptor r = storage::CatalogReader::ParseTableDef(db.Engine(), db.pages, t.TdefPage, u"T");
  EXPECT_EQ(r.Indexes[0].Name, u"PrimaryKey");
  EXPECT_EQ(r.Indexes[3].Name, u"FK");
}

// A definition of about 13 KB: three continuation pages.
TableDescriptor WideTable(int columns) {
  std::vector<Col> cols;
  for (int i = 0; i < columns; ++i) {
    // A one-digit column name has 44 units and takes 90 bytes when stored; each further digit adds
    // two. The names alone come to 13880 bytes for 150 columns and 65580 for 700.
    cols.push_back({.name = u"Column number " + storage::Dec(i) + u" with a long descriptive name",
                    .type = 10, .varIndex = static_cast<int16_t>(i), .length = 40});
  }
  return MakeTable(cols, u"Wide");
}

TEST(TdefWriter, LongDefinitionSpansContinuationPages) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  TableDescriptor t = WideTable(150);
  AddIndex(t, MakeIndex(u"PrimaryKey", {u"Column number 3 with a long descriptive name"}, true));
  WriteTableTdefPages(db.Engine(), db.pages, t, true);

  std::vector<int32_t> chain;
  // Bytes 4 to 7 of every page in the chain hold the next page number, and 0 ends it.
  for (int32_t p = storage::Le32(db.Read(t.TdefPage).data() + 4); p != 0;) {
    chain.push_back(p);
    const Bytes page = db.Read(p);
    EXPECT_EQ(page[0], 0x02);
    p = storage::Le32(page.data() + 4);
  }
  const Bytes image = ReadTdefImage(db.Engine(), db.pages, t.TdefPage);
  const int32_t length = storage::Le32(image.data() + td::kDefinitionLength);
  ASSERT_GT(length, 4096);
  // The first page holds 4096 bytes of the image and each continuation page 4088, after its 8
  // header bytes; adding 4087 rounds up. A length of 10000 leaves 5904 bytes, which need two
  // pages.
  EXPECT_EQ(static_cast<int32_t>(chain.size()), (length - 4096 + 4087) / 4088);
  EXPECT_EQ(storage::Le16(db.Read(t.TdefPage).data() + 2), 0);
  // Only the last page has room left. With a length of 10000 it would hold 1816 bytes and report
  // 2272 free.
  EXPECT_EQ(storage::Le16(db.Read(chain.back()).data() + 2), 4088 - (length - 4096 - 4088 * (chain.size() - 1)));

  storage::ResetEngineCaches(db.Engine());
  TableDescriptor r = storage::CatalogReader::ParseTableDef(db.Engine(), db.pages, t.TdefPage, u"Wide");
  ExpectSameColumns(t, r);
  ASSERT_EQ(r.IndexCount, 1);
  EXPECT_EQ(r.Indexes[0].Columns[0], t.Columns[3].Name);

  // A shorter rewrite reuses the head of the chain and releases the rest.
  TableDescriptor shorter = t;
  // The primary key's column, number 3, is among the 60 kept, so the index stays valid. The two
  // counts below must follow the resize by hand.
  shorter.Columns.resize(60);
  shorter.ColumnCount = 60;
  shorter.VarColumnCount = 60;
  RebuildTableTdef(db.Engine(), db.pages, shorter);
  EXPECT_EQ(storage::Le32(db.Read(t.TdefPage).data() + 4), chain[0]);
  EXPECT_EQ(storage::Le32(db.Read(chain[0]).data() + 4), 0);
  EXPECT_EQ(db.Read(chain[1])[0], 0x09);  // a free page again
  r = storage::CatalogReader::ParseTableDef(db.Engine(), db.pages, t.TdefPage, u"Wide");
  ExpectSameColumns(shorter, r);

  // Beyond the 65536-byte image the writer refuses before writing.
  TableDescriptor huge = WideTable(700);
  ExpectError([&] { WriteTableTdefPages(db.Engine(), db.pages, huge, true); }, 9);
}

// Gives each test a stored table without rows or indexes, so that a test adds just the rows and
// indexes it needs.
class TdefRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = FreshDatabase(dir_);
    db_ = std::make_unique<OpenDb>(path_);
    t_ = MakeTable({{.name = u"ID", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                    {.name = u"Name", .type = 10, .varIndex = 0, .length = 40}},
                   u"People");
    WriteTableTdefPages(db_->Engine(), db_->pages, t_, true);
  }
  void Insert(int id, const std::u16string& name) {
    // The row's location is returned through these two and not needed here.
    int32_t page = 0;
    int16_t slot = 0;
    rows::InsertRecord(db_->Engine(), db_->pages, t_, {rt::Variant(int32_t{id}), rt::Variant(name)}, page, slot, false);
  }
  // Closes the database before reading, so that the bytes compared are those of the file at rest,
  // then opens it again. This replaces the object behind db_: engine references or page counts
  // taken from it before the call must not be used as if they were still live.
  Bytes FileBytes() {
    db_->Close();
    Bytes b = ReadFileBytes(path_);
    db_ = std::make_unique<OpenDb>(path_);
    return b;
  }
  // Members are destroyed in reverse order, so the open database goes before the directory that
  // holds its file.
  MemoryDir dir_;
  std::string path_;
  std::unique_ptr<OpenDb> db_;
  TableDescriptor t_;
};

TEST_F(TdefRewrite, BuildsEveryIndexFromTheRows) {
  // IDs go in from 999 down to 0, so row order is the reverse of key order and the build has to
  // sort. The ten names repeat 100 times each, which a non-unique index must accept.
  for (int i = 0; i < 1000; ++i) Insert(999 - i, u"Person " + storage::Dec(i % 10));
  AddIndex(t_, MakeIndex(u"PrimaryKey", {u"ID"}, true));
  AddIndex(t_, MakeIndex(u"Name", {u"Name"}));
  // A stale count on purpose: without givenCounters the rewrite takes the stored count, so 1000
  // must come back in the descriptor.
  t_.RowCount = 0;
  RebuildTableTdef(db_->Engine(), db_->pages, t_);
  EXPECT_EQ(t_.RowCount, 1000);

  const TableDescriptor r = storage::CatalogReader::ParseTableDef(db_->Engine(), db_->pages, t_.TdefPage, u"People");
  EXPECT_EQ(r.RowCount, 1000);
  const Bytes image = ReadTdefImage(db_->Engine(), db_->pages, t_.TdefPage);
  // Skips the two stored names to reach the real index blocks: ID takes 2 + 4 bytes and Name 2 +
  // 8.
  int64_t blocks = ColumnBlock(image, 2) + 2 + 4 + 2 + 8;
  for (int k = 0; k < 2; ++k) {
    // The counter covers entries, not distinct keys: the Name index also shows 1000 although it
    // has ten different values.
    EXPECT_EQ(storage::Le32(image.data() + td::kRealIndexCounters + 12 * k + 4), 1000);
    const int32_t root = storage::Le32(image.data() + blocks + 52 * k + td::realindex::kRootPage);
    EXPECT_EQ(CountEntries(*db_, root), 1000u) << k;
  }
  // Rows are still all there after the rewrite.
  std::vector<storage::RowLocator> locators;
  EXPECT_EQ(idx::ScanTableRows(db_->Engine(), db_->pages, r, locators).size(), 1000u);
}

TEST_F(TdefRewrite, DuplicateOrNullKeysRefuseBeforeWriting) {
  Insert(1, u"Ann");
  Insert(2, u"Bob");
  Insert(2, u"Ann");
  int32_t page = 0;
  int16_t slot = 0;
  rows::InsertRecord(db_->Engine(), db_->pages, t_, {rt::Variant::Null(), rt::Variant(std::u16string(u"Cy"))}, page, slot,
                     false);
  struct Case {
    storage::IndexDescriptor index;
    int32_t number;
  };
  const Case cases[] = {
      {MakeIndex(u"PrimaryKey", {u"ID"}, true), rt::OnBase(3058)},      // Null in a primary key
      {MakeIndex(u"UID", {u"ID"}, false, true), rt::OnBase(3022)},      // 2 twice
      {MakeIndex(u"UName", {u"Name"}, false, true), rt::OnBase(3022)},  // Ann twice
  };
  const Bytes before = FileBytes();
  for (const Case& c : cases) {
    // Works on a copy, so an index refused in one case is not carried into the next.
    TableDescriptor t = t_;
    AddIndex(t, c.index);
    ExpectError([&] { RebuildTableTdef(db_->Engine(), db_->pages, t); }, c.number, u"WriteTableTdefPages");
    // Compares the whole file, which would also reveal pages allocated or index roots written
    // before the refusal.
    EXPECT_EQ(FileBytes(), before) << rt::Utf16ToUtf8(c.index.Name);
  }
  // A unique index over both columns holds: incomplete keys pass.
  TableDescriptor t = t_;
  // 2 and Ann each occur twice, but no pair does: (1, Ann), (2, Bob), (2, Ann) and (Null, Cy) all
  // differ. The Null is accepted because this index is not the primary key.
  AddIndex(t, MakeIndex(u"Both", {u"ID", u"Name"}, false, true));
  RebuildTableTdef(db_->Engine(), db_->pages, t);
  EXPECT_EQ(t.RowCount, 4);
}

TEST_F(TdefRewrite, RequiredMarksTravelWithTheColumns) {
  TableDescriptor t = t_;
  t.Columns[1].IsRequired = true;
  RebuildTableTdef(db_->Engine(), db_->pages, t);
  EXPECT_EQ(ReadRequiredFlags(db_->Engine(), db_->pages, t.TdefPage), (std::vector<bool>{false, true}));
  // The definition read back and rewritten, reordered and with an added
  // column: each mark stays with its column.
  t = storage::CatalogReader::ParseTableDef(db_->Engine(), db_->pages, t.TdefPage, t.Name);
  std::swap(t.Columns[0], t.Columns[1]);
  // After the swap, position 1 holds ID, which is not required, so Extra inherits an unset mark
  // and the expected order is true, false, false.
  t.Columns.push_back(t.Columns[1]);
  t.Columns.back().Name = u"Extra";
  t.ColumnCount = 3;
  RebuildTableTdef(db_->Engine(), db_->pages, t);
  EXPECT_EQ(ReadRequiredFlags(db_->Engine(), db_->pages, t.TdefPage), (std::vector<bool>{true, false, false}));
}

TEST_F(TdefRewrite, TablesWithoutADefinitionPageAreRefused) {
  TableDescriptor linked = t_;
  linked.TdefPage = 0;
  ExpectError([&] { RebuildTableTdef(db_->Engine(), db_->pages, linked); }, rt::OnBase(3219), u"RebuildTableTdef");
  // This page number is within the file and would pass the range check, so the writer is called
  // directly to reach its check of the page type.
  linked.TdefPage = t_.FirstDataPage;  // a data page, not a definition
  ExpectError([&] { WriteTableTdefPages(db_->Engine(), db_->pages, linked, false); }, rt::OnBase(3219));
}

TEST_F(TdefRewrite, FailedWriteRollsBackInsideATransaction) {
  for (int i = 0; i < 50; ++i) Insert(i, u"N" + storage::Dec(i));
  const Bytes before = FileBytes();
  const int32_t pagesBefore = db_->pages;
  // Fail each durable step in turn until the rewrite gets through.
  int64_t n = 1;
  for (;; ++n) {
    TableDescriptor t = t_;
    AddIndex(t, MakeIndex(u"PrimaryKey", {u"ID"}, true));
    // The writer opens no transaction itself, so the test has to own one to be able to roll back.
    ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(db_->Engine(), db_->pages));
    bool failed = false;
    sys::SetFailAfter(n, 5);
    try {
      RebuildTableTdef(db_->Engine(), db_->pages, t);
      // Committing inside the try block lets the injected failure also strike the commit, not just
      // the rewrite.
      storage::PageWriter::CommitTransaction(db_->Engine());
    } catch (const std::exception&) {
      failed = true;
    }
    // Faults must be off before the rollback and the file comparison, which do file work of their
    // own.
    sys::ClearFaults();
    if (!failed) break;
    // A failure during the commit may leave no transaction open, so the rollback depends on there
    // being one.
    if (storage::IsTransactionActive(db_->Engine())) storage::PageWriter::RollbackTransaction(db_->pages, db_->Engine());
    // This must come before FileBytes, which reopens the database and would replace the page count
    // that the rollback restored.
    EXPECT_EQ(db_->pages, pagesBefore);
    ASSERT_EQ(FileBytes(), before) << "failure at durable step " << n;
    // Bounds the loop in case the rewrite never succeeds.
    ASSERT_LT(n, 200);
  }
  // The loop ends with n at the first step count that no longer causes a failure, so 6 would mean
  // that steps 1 to 5 each failed and were undone.
  EXPECT_GT(n, 5);  // several failure points were passed
  const TableDescriptor r = storage::CatalogReader::ParseTableDef(db_->Engine(), db_->pages, t_.TdefPage, u"People");
  EXPECT_EQ(r.IndexCount, 1);
}

}  // namespace
}  // namespace catalog::testing
