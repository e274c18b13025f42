// Inserts, updates, deletes and long values on scratch databases.
#include "engine/catalog/record_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <random>

#include "automation/conv.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/tdef_writer.h"
#include "engine/index/index_check.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_upkeep.h"
#include "engine/index/real_index.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"

namespace rows {
namespace {

using storage::Bytes;
using testing::Col;
using testing::ExpectError;
using testing::TestDb;
namespace dp = storage::datapage;

using Values = std::vector<rt::Variant>;

// id (autonumber), name (Text), memo (Memo), ok (Yes/No), pic (OLE)
const std::vector<Col> kPeople = {{u"id", 4, true, 0, 0, 4, 0, 0, true},
                                  {u"name", 10, false, 0, 0, 255, 0, 0, false, true},
                                  {u"memo", 12, false, 0, 1},
                                  {u"ok", 1},
                                  {u"pic", 11, false, 0, 2}};

// Values follow the column order of kPeople. A null id lets the insert assign the next autonumber;
// ok is true in every row built here.
Values Person(rt::Variant id, std::u16string name, rt::Variant memo = rt::Variant::Null(),
              rt::Variant pic = rt::Variant::Null()) {
  return {id, rt::Variant(std::move(name)), memo, rt::Variant(true), pic};
}

// The defaulted comparison orders by page and then slot, which is the order Sorted and
// IndexedPlaces rely on.
struct Loc {
  int32_t page = 0;
  int16_t slot = 0;
  bool operator==(const Loc&) const = default;
  auto operator<=>(const Loc&) const = default;
};
// GoogleTest finds this overload by argument lookup and prints a place as page/slot when a
// comparison fails.
void PrintTo(const Loc& l, std::ostream* os) { *os << l.page << "/" << l.slot; }

// A fatal assertion cannot be used in a function that returns a value, so a failed insert is
// recorded and the caller goes on with whatever place was filled in.
Loc Insert(TestDb& db, const Values& v) {
  Loc l;
  EXPECT_TRUE(InsertRecord(db.Engine(), db.pages(), db.table, v, l.page, l.slot, false));
  return l;
}

// A slot that yields no row gives an empty vector, so a caller may index the result only where a
// row must exist.
Values Read(TestDb& db, Loc l) {
  Bytes row = ReadRowSlot(db.Engine(), db.pages(), l.page, l.slot);
  if (row.empty()) return {};
  return RowDecoder::CrackJet4Row(db.Engine(), db.pages(), row, db.table);
}

// Reads the definition page itself and not db.table, so tests can check the stored counters apart
// from the descriptor in memory.
int32_t TdefInt(TestDb& db, int offset) { return storage::Le32(db.Read(db.tdefPage).data() + offset); }

// The stored bytes of a variable column of a stored row.
Bytes VarBytes(const Bytes& row, const storage::TableDescriptor& t, int varIndex) {
  const int L = static_cast<int>(row.size());
  // The row is taken apart from its end. For the 13-byte row 1 0 FF FE h i 6 0 2 0 1 0 1, the
  // column count 1 gives M = 1, so P = 12, and V, read at byte 10, is 1.
  const int M = (storage::Le16(row.data()) + 7) / 8;
  const int P = L - M;
  const int V = storage::Le16(row.data() + P - 2);
  // Start offsets run backwards from the count, one 16-bit word per variable column. In the same
  // row entry(0) lies at byte 8 and is 2.
  auto entry = [&](int j) { return storage::Le16(row.data() + P - 4 - 2 * j); };
  int start = entry(varIndex);
  // The last column has no successor, so it ends at the end-of-data word stored below all the
  // entries. In the same row that is byte 6, holding 6, so column 0 is bytes 2 to 5. varIndex
  // counts variable columns only: in kPeople name is 0, memo 1 and pic 2.
  int end = varIndex + 1 < V ? entry(varIndex + 1) : storage::Le16(row.data() + P - 4 - 2 * V);
  (void)t;
  return Bytes(row.begin() + start, row.begin() + end);
}

// The pattern steps by 7 and wraps at 256, so it repeats only every 256 bytes; seed 1 gives 1, 8,
// 15. A chain chunk of 4072 bytes is no multiple of 256, so chunks read in the wrong order do not
// compare equal.
Bytes BlobBytes(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Gives the scratch table a real index over one column, built by the
// definition writer from the rows the table holds.
void AddIndexOn(TestDb& db, const std::u16string& column) {
  // The index has to be in the descriptor before the rebuild, which writes the definition from
  // that descriptor.
  catalog::testing::AddIndex(db.table, catalog::testing::MakeIndex(u"By" + column, {column}));
  catalog::RebuildTableTdef(db.Engine(), db.pages(), db.table);
}

// Reads the stored definition afresh on each call, so the root and block offset are those now on
// the page. It throws when there is no index, because the callers use the result without a test.
idx::RealIndexDefinition FirstRealIndex(TestDb& db) {
  idx::StorageIndexStore store(db.Engine(), db.pages());
  const auto definitions = idx::RealIndexDefinitions(idx::ReadTableDefinition(store, db.tdefPage));
  if (!definitions || definitions->empty()) throw std::runtime_error("the table has no real index");
  return definitions->front();
}

// The places the entries of the table's first real index point at, sorted;
// the tree passes the strict checks.
std::vector<Loc> IndexedPlaces(TestDb& db) {
  idx::StorageIndexStore store(db.Engine(), db.pages());
  const idx::IndexTreeCheck check = idx::CheckIndexTree(store, FirstRealIndex(db).root, true);
  // Problems are reported as failures, yet the entries are still returned, so the caller's
  // comparison also shows which places are affected.
  for (const std::string& problem : check.problems) ADD_FAILURE() << problem;
  std::vector<Loc> out;
  for (const Bytes& e : check.entries) {
    const size_t n = e.size();
    // An entry ends in a 3-byte page number, high byte first, and a 1-byte slot: 00 00 3C 02 is
    // page 60, slot 2. Pointer slots and long-value references store the page low byte first, so
    // the two decodings cannot be shared.
    out.push_back({(e[n - 4] << 16) | (e[n - 3] << 8) | e[n - 2], static_cast<int16_t>(e[n - 1])});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Loc> Sorted(std::vector<Loc> places) {
  std::sort(places.begin(), places.end());
  return places;
}

// Points the first real index's root at a page that is not an index page, so
// that every index update raises.
void BreakFirstIndexRoot(TestDb& db) {
  const int64_t at = FirstRealIndex(db).blockOffset + storage::tdef::realindex::kRootPage;
  // Only the first definition page is patched below, so the whole 4-byte root field has to lie
  // inside its 4096 bytes.
  ASSERT_LT(at + 4, 4096);
  int32_t pages = db.pages();
  // Inside a caller's transaction this returns false and the change joins that transaction; only
  // one begun here may be committed here, or the caller would lose its chance to roll back.
  const bool own = storage::PageWriter::BeginAutoTransaction(db.Engine(), pages);
  Bytes tdef = db.Read(db.tdefPage);
  storage::PutLe32(tdef.data() + at, static_cast<uint32_t>(db.tdefPage + 1));  // the usage-map data page
  storage::PageWriter::WritePageBytes(db.Engine(), pages, db.tdefPage, tdef);
  if (own) storage::PageWriter::CommitTransaction(db.Engine());
  db.pages() = pages;
}

// ---- Inserts -----------------------------------------------------------------

TEST(Insert, PlacesRowsAndKeepsTheDefinition) {
  TestDb db(kPeople);
  const int32_t before = db.pages();
  Loc a = Insert(db, Person(rt::Variant::Null(), u"Ann"));
  EXPECT_GE(a.page, 52);  // a released page of the template, or one appended
  // before is the page count, and pages are numbered from 0, so a page equal to it is the first
  // one appended.
  EXPECT_LE(a.page, before);
  EXPECT_EQ(a.slot, 0);
  EXPECT_EQ(db.table.FirstDataPage, a.page);
  Bytes page = db.Read(a.page);
  const int L = static_cast<int>(ReadRowSlot(db.Engine(), db.pages(), a.page, 0).size());
  // Rows are stacked downward from the end of the page, so the first starts at 4096 - L. The page
  // header and this one slot word take 16 bytes, and what lies between is the free space.
  EXPECT_EQ(SlotWord(page, 0), 4096 - L);
  EXPECT_EQ(storage::Le16(page.data() + dp::kFreeSpaceOffset), 4096 - L - 16);
  EXPECT_EQ(storage::Le32(page.data() + dp::kOwnerOffset), db.tdefPage);

  Loc b = Insert(db, Person(rt::Variant::Null(), u"Bob"));
  EXPECT_EQ(b.page, a.page);
  EXPECT_EQ(b.slot, 1);
  // Ann and Bob have names of equal length, so both rows are L bytes and the second starts at 4096
  // - 2 * L.
  EXPECT_EQ(SlotWord(db.Read(a.page), 1), 4096 - 2 * L);
  EXPECT_EQ(GetLastInsertPage(db.Engine()).page, a.page);
  EXPECT_EQ(Read(db, a)[0], rt::Variant(int32_t{1}));
  EXPECT_EQ(Read(db, b)[0], rt::Variant(int32_t{2}));
  EXPECT_EQ(Read(db, b)[1], rt::Variant(u"Bob"));
  EXPECT_EQ(TdefInt(db, storage::tdef::kRowCount), 2);
  EXPECT_EQ(TdefInt(db, storage::tdef::kNextAutoNumber), 3);
  EXPECT_EQ(storage::FindAllDataPages(db.Engine(), db.pages(), db.tdefPage), std::vector<int32_t>{a.page});

  // Explicit autonumber values move the counter only upward.
  Insert(db, Person(rt::Variant(int32_t{50}), u"C"));
  // 50 lies past the counter, which becomes 51; the later 5 lies below it and leaves it there.
  EXPECT_EQ(TdefInt(db, storage::tdef::kNextAutoNumber), 51);
  Insert(db, Person(rt::Variant(int32_t{5}), u"D"));
  EXPECT_EQ(TdefInt(db, storage::tdef::kNextAutoNumber), 51);
  EXPECT_EQ(db.table.RowCount, 4);
}

TEST(Insert, BigRowsTakeNewPagesAndSlotsStopAt255) {
  TestDb big(kPeople);
  // Two names of 2100 characters need at least 4200 bytes, more than a 4096-byte page, so the
  // second row has to go elsewhere.
  Loc a = Insert(big, Person(rt::Variant::Null(), std::u16string(2100, u'x')));
  Loc b = Insert(big, Person(rt::Variant::Null(), std::u16string(2100, u'y')));
  EXPECT_NE(a.page, b.page);
  // The usage map lists both; with neither hinted, the higher page is tried first.
  storage::ResetWriterState(big.Engine());
  Loc c = Insert(big, Person(rt::Variant::Null(), u"small"));
  EXPECT_EQ(c.page, std::max(a.page, b.page));

  // The slot number is held in one byte in index entries and row pointers, so a page stops at slot
  // 255 however much room is left.
  TestDb flags({{u"b", 1}});  // 3-byte rows: a page could hold more than 256
  std::map<int32_t, int> perPage;
  storage::PageWriter::BeginTransaction(flags.Engine(), flags.db->path, flags.pages());
  for (int i = 0; i < 300; ++i) {
    Loc l = Insert(flags, {rt::Variant(i % 2 == 0)});
    ASSERT_LE(l.slot, 255);
    perPage[l.page]++;
  }
  storage::PageWriter::CommitTransaction(flags.Engine());
  EXPECT_EQ(perPage.size(), 2u);
  // The map is ordered by page, so begin() is the lower page, and that one has to be filled first.
  // It takes 256 of the 300 rows and the other page 44.
  EXPECT_EQ(perPage.begin()->second, 256);
}

TEST(Insert, RoomTestOnAnEmptyPage) {
  TestDb db({{u"t", 10, false, 0, 0, 255, 0, 0, false, true}});
  int32_t pages = db.pages();
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(db.Engine(), pages));
  const int32_t empty = storage::PageWriter::AllocateNewPage(db.Engine(), pages, 1, db.tdefPage);
  storage::PageWriter::CommitTransaction(db.Engine());
  db.pages() = pages;
  // Clearing the remembered insert page makes the next insert search the table's pages, where it
  // meets the empty one.
  storage::ResetWriterState(db.Engine());
  // Row length = characters + 11: 4079 bytes never fit an existing page, 4078 do.
  Loc big = Insert(db, {rt::Variant(std::u16string(4068, u'x'))});
  EXPECT_NE(big.page, empty);
  // The hint now names the page of the big row, which is full, so the search has to fall back to
  // the empty page. The row is 4067 + 11 = 4078 bytes and starts at 18; less 16 for header and
  // slot, 2 bytes stay free.
  Loc fits = Insert(db, {rt::Variant(std::u16string(4067, u'y'))});
  EXPECT_EQ(fits.page, empty);
  EXPECT_EQ(fits.slot, 0);
  EXPECT_EQ(storage::Le16(db.Read(empty).data() + dp::kFreeSpaceOffset), 2);
}

// Hand-built pages: page A holds a plain row, an overflow row, pointer slots
// to good and bad targets; page B is the target page.
TEST(Slots, ReadRowSlotFollowsOnePointer) {
  TestDb db({{u"t", 10, false, 0, 0, 255, 0, 0, false, true}});
  AddIndexOn(db, u"t");
  int32_t pages = db.pages();
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(db.Engine(), pages));
  const int32_t a = storage::PageWriter::AllocateNewPage(db.Engine(), pages, 1, db.tdefPage);
  const int32_t b = storage::PageWriter::AllocateNewPage(db.Engine(), pages, 1, db.tdefPage);
  const int32_t other = storage::PageWriter::AllocateNewPage(db.Engine(), pages, 2, 0);  // not a data page
  // A row pointer is the slot number in one byte and then the page number in three, low byte
  // first.
  auto ptr = [](int row, int32_t page) {
    return Bytes{static_cast<uint8_t>(row), static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
                 static_cast<uint8_t>(page >> 16)};
  };
  // One column, two marker bytes and the text hi, end offset 6, start offset 2, one variable
  // column, null mask 1. The text matches the key indexed further down.
  const Bytes plain = testing::B({1, 0, 0xFF, 0xFE, 'h', 'i', 6, 0, 2, 0, 1, 0, 1});
  // Page B: slot 0 an overflow row, slot 1 deleted.
  Bytes pb = storage::PageWriter::NewPageImage(1, db.tdefPage);
  std::memcpy(pb.data() + 4096 - plain.size(), plain.data(), plain.size());
  SetSlotWord(pb, 0, static_cast<uint16_t>(0x8000 | (4096 - plain.size())));
  // The deleted slot has the same start as slot 0. A row ends where the one before it starts, so
  // this slot covers no bytes.
  SetSlotWord(pb, 1, static_cast<uint16_t>(0xC000 | (4096 - plain.size())));
  storage::PutLe16(pb.data() + dp::kRowCountOffset, 2);
  // Page A: 0 plain, 1 pointer to B/0, 2 pointer of 3 bytes, 3 pointer out of
  // the file, 4 pointer to a definition page, 5 pointer to a deleted row.
  std::vector<Bytes> rowsA = {plain, ptr(0, b), Bytes{0, 1, 2}, ptr(0, 900000), ptr(0, other), ptr(1, b)};
  Bytes pa = storage::PageWriter::NewPageImage(1, db.tdefPage);
  int top = 4096;
  // The index in rowsA becomes the slot number. The starts fall from 4083 for the plain row to
  // 4079, 4076, 4072, 4068 and 4064, and every slot but 0 carries the pointer flag.
  for (size_t i = 0; i < rowsA.size(); ++i) {
    top -= static_cast<int>(rowsA[i].size());
    std::memcpy(pa.data() + top, rowsA[i].data(), rowsA[i].size());
    SetSlotWord(pa, static_cast<int32_t>(i), static_cast<uint16_t>((i == 0 ? 0 : 0x4000) | top));
  }
  storage::PutLe16(pa.data() + dp::kRowCountOffset, static_cast<uint32_t>(rowsA.size()));
  storage::PageWriter::WritePageBytes(db.Engine(), pages, a, pa);
  storage::PageWriter::WritePageBytes(db.Engine(), pages, b, pb);
  storage::PageWriter::CommitTransaction(db.Engine());
  db.pages() = pages;

  EXPECT_EQ(ReadRowSlot(db.Engine(), pages, a, 0), plain);
  EXPECT_EQ(ReadRowSlot(db.Engine(), pages, a, 1), plain);  // through the pointer
  EXPECT_EQ(ReadRowSlot(db.Engine(), pages, b, 0), plain);  // an overflow row reads like a plain one
  // Slots 2 to 5 are the bad pointers built above, and 6 and -1 lie outside the page's six slots.
  // All must give an empty row and raise nothing, since scans treat empty as no record here.
  for (int s : {2, 3, 4, 5, 6, -1}) EXPECT_TRUE(ReadRowSlot(db.Engine(), pages, a, s).empty()) << s;
  EXPECT_TRUE(ReadRowSlot(db.Engine(), pages, 0, 0).empty());
  EXPECT_TRUE(ReadRowSlot(db.Engine(), pages, other, 0).empty());
  int32_t home = 0;
  int16_t homeRow = -1;
  // The pointer slot of B/0 is found; its page must be listed in the table's map.
  EXPECT_TRUE(FindRowPointerSlot(db.Engine(), pages, db.tdefPage, b, 0, home, homeRow));
  EXPECT_EQ(home, a);
  EXPECT_EQ(homeRow, 1);
  // No pointer names B/7, so the search fails and sets homeRow back to -1, replacing the 1 left by
  // the call before.
  EXPECT_FALSE(FindRowPointerSlot(db.Engine(), pages, db.tdefPage, b, 7, home, homeRow));
  EXPECT_EQ(homeRow, -1);

  // Deleting the overflow row removes its pointer slot too; both places lose
  // their index entries (a file another writer left may point at either half
  // of a moved record).
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(db.Engine(), db.pages()));
  Bytes tdef = db.Read(db.tdefPage);
  const Values hi = {rt::Variant(u"hi")};
  // The same key is entered for three places, so the index holds both halves of the moved record
  // as well as the plain row.
  for (Loc at : {Loc{a, 0}, Loc{a, 1}, Loc{b, 0}}) {
    idx::SyncTableRealIndexes(db.Engine(), db.pages(), db.table, tdef, idx::kIndexInsert, &hi, at.page, at.slot, 0, 0,
                              nullptr);
  }
  // The index calls were handed this copy of the definition, so the copy goes back to its page
  // before the commit.
  storage::PageWriter::WritePageBytes(db.Engine(), db.pages(), db.tdefPage, tdef);
  storage::PageWriter::CommitTransaction(db.Engine());
  ASSERT_EQ(IndexedPlaces(db), (std::vector<Loc>{{a, 0}, {a, 1}, {b, 0}}));
  EXPECT_TRUE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, b, 0));
  EXPECT_EQ(SlotWord(db.Read(a), 1) & 0xC000, 0xC000);
  EXPECT_EQ(IndexedPlaces(db), (std::vector<Loc>{{a, 0}}));
}

// ---- Long values -------------------------------------------------------------

struct RefInfo {
  // flags tells where the value is: 0x80 right behind the reference in the row, 0x40 in one
  // long-value row, 0 in a chain of rows. row and page give the first stored row.
  int length, flags, row, page;
};
// Length and page are 3-byte numbers, low byte first: a length of 5000 is stored as 88 13 00. The
// last 4 bytes of the 12-byte reference are not looked at.
RefInfo RefOf(const Bytes& ref) {
  return {ref[0] | (ref[1] << 8) | (ref[2] << 16), ref[3], ref[4], ref[5] | (ref[6] << 8) | (ref[7] << 16)};
}

TEST(LongValues, ThresholdsAndLayouts) {
  TestDb db(kPeople);
  // The sizes sit on the limits. 64 bytes stay inline: 12 + 64 = 76. 65 and 4000 fill one row
  // without a link. From 4001 each row starts with a 4-byte link, so the start is 4096 - 4005 =
  // 91. A full chain row holds 4072 bytes and starts at 20, so 8144 needs two pages and 8145 a
  // third.
  struct Case {
    size_t size;
    int flags;
    int pages;      // long-value pages used
    int rowStart;   // row start on the first page (0: inline)
    size_t refSize;
  } cases[] = {{64, 0x80, 0, 0, 76},      {65, 0x40, 1, 4096 - 65, 12}, {4000, 0x40, 1, 96, 12},
               {4001, 0x00, 1, 91, 12},   {8144, 0x00, 2, 20, 12},      {8145, 0x00, 3, 20, 12}};
  for (const Case& c : cases) {
    // The size's low byte is the seed, so each case has its own pattern and cannot pass by reading
    // another case's pages.
    const Bytes value = BlobBytes(c.size, static_cast<uint8_t>(c.size));
    Loc l = Insert(db, Person(rt::Variant::Null(), u"x", rt::Variant::Null(), rt::Variant::FromBytes(value)));
    Bytes ref = VarBytes(ReadRowSlot(db.Engine(), db.pages(), l.page, l.slot), db.table, 2);
    ASSERT_EQ(ref.size(), c.refSize) << c.size;
    RefInfo r = RefOf(ref);
    EXPECT_EQ(r.length, static_cast<int>(c.size));
    EXPECT_EQ(r.flags, c.flags) << c.size;
    EXPECT_EQ(Read(db, l)[4], rt::Variant::FromBytes(value)) << c.size;
    if (c.pages == 0) continue;
    // Walk the pages: one row each, "LVAL" owner, the last link 0.
    int page = r.page, count = 0;
    while (page != 0) {
      Bytes p = db.Read(page);
      EXPECT_EQ(std::memcmp(p.data() + dp::kOwnerOffset, "LVAL", 4), 0);
      EXPECT_EQ(storage::Le16(p.data() + dp::kRowCountOffset), 1);
      const int start = SlotWord(p, 0);
      if (count == 0) {
        EXPECT_EQ(start, c.rowStart) << c.size;
      }
      EXPECT_EQ(storage::Le16(p.data() + dp::kFreeSpaceOffset), start - 16);
      ++count;
      // A single row has no link; its first bytes are value data and must not be followed as a
      // page number.
      if (c.flags == 0x40) break;
      EXPECT_EQ(p[start], 0);  // chains continue at slot 0
      // The link is laid out like a row pointer, slot and then page; page 0 ends the chain.
      page = p[start + 1] | (p[start + 2] << 8) | (p[start + 3] << 16);
      if (page == 0 && count == 3) {
        // Only the 8145-byte case reaches a third page: a 4-byte link plus the 1 byte left after 2
        // * 4072.
        EXPECT_EQ(start, 4096 - 5);  // the last page holds one byte
      }
    }
    EXPECT_EQ(count, c.pages) << c.size;
  }
}

// Readers answer only from storage that holds the whole value: anything
// else is damage (3343), never empty text, zeros or the reference's bytes.
TEST(LongValues, ReadersRefuseDamagedReferences) {
  TestDb db(kPeople);
  storage::FileEngine& f = db.Engine();
  const int32_t n = db.pages();
  // True only when the call raises error 3343. A call that returns normally, or raises another
  // rt::Error, counts as not detecting the damage.
  auto damaged = [](auto&& read) {
    try {
      read();
    } catch (const rt::Error& e) {
      return rt::IsError(e, 3343);
    }
    return false;
  };
  Bytes ten = BlobBytes(10);
  EXPECT_EQ(ReadOleValue(f, n, ten), ten);  // too short for a reference: the value itself
  EXPECT_TRUE(damaged([&] { ReadLongValue(f, n, BlobBytes(11)); }));  // a Memo's bytes are always a reference
  // An inline value: a 12-byte reference with length 40 and flag 0x80, followed by its 40 bytes.
  Bytes inl(12, 0);
  inl[0] = 40;
  inl[3] = 0x80;
  Bytes forty = BlobBytes(40);
  inl.insert(inl.end(), forty.begin(), forty.end());
  EXPECT_EQ(ReadOleValue(f, n, inl), forty);
  inl[0] = 100;  // longer than the bytes that hold it
  EXPECT_TRUE(damaged([&] { ReadOleValue(f, n, inl); }));
  // Three references without a usable target: pageZero names page 0, c0 sets both the inline and
  // the single-row bit, and beyond names page 65535. Each claims 200 bytes that cannot be
  // delivered.
  Bytes pageZero = {200, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes c0 = pageZero;
  c0[3] = 0xC0;
  c0[5] = 3;
  Bytes beyond = pageZero;
  beyond[5] = 0xFF;
  beyond[6] = 0xFF;
  for (const Bytes& ref : {pageZero, c0, beyond}) {
    EXPECT_TRUE(damaged([&] { ReadOleValue(f, n, ref); }));
    EXPECT_TRUE(damaged([&] { ReadLongValue(f, n, ref); }));
  }

  // A chain of 4072 + 928 bytes read with other lengths.
  int32_t pages = db.pages();
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(f, pages));
  const Bytes value = BlobBytes(5000, 3);
  Bytes ref = WriteLongValue(f, pages, db.tdefPage, value);
  storage::PageWriter::CommitTransaction(f);
  db.pages() = pages;
  EXPECT_EQ(ReadLongValueChain(f, pages, ref, 5000), value);
  // The length argument decides how much is read: 4500 takes all 4072 bytes of the first row and
  // 428 of the second.
  Bytes part = ReadLongValueChain(f, pages, ref, 4500);
  EXPECT_EQ(part, Bytes(value.begin(), value.begin() + 4500));
  EXPECT_TRUE(damaged([&] { ReadLongValueChain(f, pages, ref, 6000); }));  // the chain ends first

  // A damaged chain whose row links back to itself without data.
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(f, pages));
  const int32_t first = RefOf(ref).page;
  Bytes p = storage::CatalogReader::ReadPageBytes(f, pages, first);
  // Starting the row at 4092 leaves just its 4-byte link, which names slot 0 of the same page.
  // Each turn yields no data, so a reader that only counted bytes would never finish.
  SetSlotWord(p, 0, 4092);
  p[4092] = 0;
  p[4093] = static_cast<uint8_t>(first);
  p[4094] = static_cast<uint8_t>(first >> 8);
  p[4095] = static_cast<uint8_t>(first >> 16);
  storage::PageWriter::WritePageBytes(f, pages, first, p);
  storage::PageWriter::CommitTransaction(f);
  EXPECT_TRUE(damaged([&] { ReadLongValueChain(f, pages, ref, 5000); }));
  EXPECT_TRUE(damaged([&] { ReadLongValue(f, pages, ref); }));
  FreeLongValuePages(f, pages, db.tdefPage, first, 0, true);  // outside a transaction: not journaled
  // Freeing has to end on the looped chain as well, and still release the page.
  EXPECT_EQ(db.Read(first)[0], storage::page::kTypeReleased);
}

TEST(LongValues, AFreedValueLeavesNoBytesBehind) {
  TestDb db(kPeople);
  storage::FileEngine& f = db.Engine();
  int32_t pages = db.pages();
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(f, pages));
  const Bytes value = BlobBytes(5000, 7);  // a chain over two pages
  const Bytes ref = WriteLongValue(f, pages, db.tdefPage, value);
  const int32_t first = RefOf(ref).page;
  // The value is written and freed within one transaction, so the commit must not bring its bytes
  // to the file either.
  FreeLongValuePages(f, pages, db.tdefPage, first, RefOf(ref).row, true);
  storage::PageWriter::CommitTransaction(f);
  db.pages() = pages;
  const Bytes page = db.Read(first);
  EXPECT_EQ(page[0], storage::page::kTypeReleased);
  EXPECT_EQ(Bytes(page.begin() + 1, page.end()), Bytes(4095, 0));
  const Bytes file = db.ReadFile();
  // The pattern repeats every 256 bytes, so these 40 bytes also occur in the part held by the
  // second page; one search covers both pages of the chain.
  const Bytes probe(value.begin() + 100, value.begin() + 140);
  EXPECT_EQ(std::search(file.begin(), file.end(), probe.begin(), probe.end()), file.end());
}

TEST(LongValues, OversizeValueRefusedAndRolledBack) {
  TestDb db(kPeople);
  Insert(db, Person(rt::Variant::Null(), u"first"));
  const Bytes before = db.ReadFile();
  const int32_t pages = db.pages();
  Loc l;
  // 1 << 24 is 16777216, one more than the largest length a 3-byte field can hold.
  const Values v = Person(rt::Variant::Null(), u"x", rt::Variant::Null(), rt::Variant::FromBytes(Bytes(1 << 24, 1)));
  ExpectError([&] { InsertRecord(db.Engine(), db.pages(), db.table, v, l.page, l.slot, false); }, rt::OnBase(3047),
              u"InsertRecord [PackJet4Row] -> WriteLongValue",
              u"Long value is too large (16777216 bytes exceeds max long value size of 16777215 bytes).");
  // The page count and the file bytes must both be as before, so no page taken for the refused row
  // may remain.
  EXPECT_EQ(db.pages(), pages);
  EXPECT_EQ(db.ReadFile(), before);
}

TEST(LongValues, LargeMemoSurvivesReopen) {
  TestDb db(kPeople);
  std::u16string text;
  // Every third character lies above 0xFF and cannot be held in one byte, so the text takes more
  // than 14000 bytes and has to be stored as a chain.
  for (int i = 0; i < 14000; ++i) text.push_back(i % 3 == 0 ? char16_t(0x0627 + i % 20) : char16_t(u'a' + i % 26));
  Loc l = Insert(db, Person(rt::Variant::Null(), u"m", rt::Variant(text)));
  db.db->Close();
  db.db = std::make_unique<storage::testing::OpenDb>(db.path);
  EXPECT_EQ(Read(db, l)[2], rt::Variant(text));
}

// ---- Updates -----------------------------------------------------------------

TEST(Update, InPlaceShrinkGrowAndMove) {
  TestDb db(kPeople);
  AddIndexOn(db, u"name");
  std::vector<Loc> locs;
  // Three names of 600 characters fit on one page together, so the rows take slots 0 to 2 of it.
  for (int i = 0; i < 3; ++i) locs.push_back(Insert(db, Person(rt::Variant::Null(), std::u16string(600, u'a' + i))));
  const int32_t page = locs[0].page;
  const int freeBefore = storage::Le16(db.Read(page).data() + dp::kFreeSpaceOffset);
  Loc out;
  // Shrink slot 1: it keeps its slot, the page gains the bytes saved.
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, page, 1, Person(rt::Variant(int32_t{2}), u"short"),
                               out.page, out.slot, nullptr));
  EXPECT_EQ(out.page, page);
  EXPECT_EQ(out.slot, 1);
  // The name went from 600 characters to 5 at one byte each, which gives 595 bytes back.
  EXPECT_EQ(storage::Le16(db.Read(page).data() + dp::kFreeSpaceOffset), freeBefore + 595);
  // Slot 2 lies below the row that shrank and had to be shifted; its slot word must follow the
  // bytes.
  EXPECT_EQ(Read(db, locs[2])[1], rt::Variant(std::u16string(600, u'c')));
  // Grow slot 0 with room left on the page: it stays.
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, page, 0,
                               Person(rt::Variant(int32_t{1}), std::u16string(2000, u'z')), out.page, out.slot, nullptr));
  EXPECT_EQ(out.page, page);
  EXPECT_EQ(Read(db, {page, 0})[1], rt::Variant(std::u16string(2000, u'z')));
  EXPECT_EQ(Read(db, {page, 1})[1], rt::Variant(u"short"));
  // Grow slot 2 past the page: the old slot is deleted, the row moves, the
  // row count stays, and its index entry moves with it.
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, page, 2,
                               Person(rt::Variant(int32_t{3}), std::u16string(2500, u'q')), out.page, out.slot, nullptr));
  // A 2500-byte name cannot share the page with the 2000-byte name now in slot 0, so out must name
  // another page.
  EXPECT_NE(out.page, page);
  EXPECT_EQ(SlotWord(db.Read(page), 2) & 0xC000, 0xC000);
  EXPECT_EQ(Read(db, out)[1], rt::Variant(std::u16string(2500, u'q')));
  EXPECT_EQ(TdefInt(db, storage::tdef::kRowCount), 3);
  // The new page may have a lower number than the old one, so the expected places are sorted
  // before comparing.
  EXPECT_EQ(IndexedPlaces(db), Sorted({{page, 0}, {page, 1}, out}));

  EXPECT_FALSE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, page, 2, Person(rt::Variant::Null(), u"x"), out.page,
                                out.slot, nullptr));  // deleted slot
  // A slot past the page's last one, and page 0 below, are answered with false and not with an
  // error, the same as a deleted slot.
  EXPECT_FALSE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, page, 9, Person(rt::Variant::Null(), u"x"), out.page,
                                out.slot, nullptr));
  EXPECT_FALSE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, 0, 0, Person(rt::Variant::Null(), u"x"), out.page,
                                out.slot, nullptr));
  // Neither the updates that succeeded nor the refused ones may leave a transaction of their own
  // open.
  EXPECT_FALSE(storage::IsTransactionActive(db.Engine()));
}

TEST(Update, StorageTableMovesBehindPointerAsOverflowRow) {
  // The name is padded and in lower case on purpose: the storage table must be recognised without
  // regard to case or outer spaces.
  TestDb db(kPeople, u" msysaccessstorage ");
  Loc a = Insert(db, Person(rt::Variant::Null(), std::u16string(1900, u'a')));
  Loc b = Insert(db, Person(rt::Variant::Null(), std::u16string(1900, u'b')));
  ASSERT_EQ(a.page, b.page);
  Loc out;
  // 3000 and 1900 characters together exceed a page, so the record has to leave while b stays.
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, a.page, a.slot,
                               Person(rt::Variant(int32_t{1}), std::u16string(3000, u'c')), out.page, out.slot, nullptr));
  EXPECT_EQ(out.page, a.page);  // the home slot stays the record's place
  EXPECT_EQ(out.slot, a.slot);
  Bytes home = db.Read(a.page);
  EXPECT_EQ(SlotWord(home, a.slot) & 0xC000, 0x4000);
  // The low 13 bits of a slot word are the row start; the flags sit above them. There the home
  // page holds the 4-byte pointer, slot first and then page.
  const int s = SlotWord(home, a.slot) & 0x1FFF;
  const int32_t target = home[s + 1] | (home[s + 2] << 8) | (home[s + 3] << 16);
  const int row = home[s];
  EXPECT_EQ(SlotWord(db.Read(target), row) & 0xC000, 0x8000);  // scans skip it
  EXPECT_EQ(Read(db, a)[1], rt::Variant(std::u16string(3000, u'c')));

  // Moving again replaces the overflow copy instead of leaving the first behind.
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, a.page, a.slot,
                               Person(rt::Variant(int32_t{1}), std::u16string(3100, u'd')), out.page, out.slot, nullptr));
  // The first copy's slot must now be deleted. Left alive, it would be a row that no pointer leads
  // to and that scans skip.
  EXPECT_EQ(SlotWord(db.Read(target), row) & 0xC000, 0xC000);
  EXPECT_EQ(Read(db, a)[1], rt::Variant(std::u16string(3100, u'd')));

  // An update given the overflow copy's place updates the record at home;
  // the record fits there again, so the copy goes away.
  home = db.Read(a.page);
  int s1 = SlotWord(home, a.slot) & 0x1FFF;
  const int32_t target1 = home[s1 + 1] | (home[s1 + 2] << 8) | (home[s1 + 3] << 16);
  const int row1 = home[s1];
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, target1, static_cast<int16_t>(row1),
                               Person(rt::Variant(int32_t{1}), u"home"), out.page, out.slot, nullptr));
  EXPECT_EQ(out.page, a.page);
  EXPECT_EQ(out.slot, a.slot);
  EXPECT_EQ(SlotWord(db.Read(a.page), a.slot) & 0xC000, 0);
  EXPECT_EQ(SlotWord(db.Read(target1), row1) & 0xC000, 0xC000);
  EXPECT_EQ(Read(db, a)[1], rt::Variant(u"home"));
  // Moved out once more, because the delete below needs a record that sits behind a pointer.
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, a.page, a.slot,
                               Person(rt::Variant(int32_t{1}), std::u16string(3200, u'e')), out.page, out.slot, nullptr));

  // Deleting the pointer slot removes the overflow row too.
  home = db.Read(a.page);
  const int s2 = SlotWord(home, a.slot) & 0x1FFF;
  const int32_t target2 = home[s2 + 1] | (home[s2 + 2] << 8) | (home[s2 + 3] << 16);
  const int row2 = home[s2];
  EXPECT_TRUE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, a.page, a.slot));
  EXPECT_EQ(SlotWord(db.Read(target2), row2) & 0xC000, 0xC000);
  // The neighbour shared the home page through all the rebuilds and must still read the same.
  EXPECT_EQ(Read(db, b)[1], rt::Variant(std::u16string(1900, u'b')));
}

TEST(Update, ReleasesReplacedLongValuesOnly) {
  TestDb db(kPeople);
  const Values v = Person(rt::Variant::Null(), u"n", rt::Variant(std::u16string(300, u'm')),
                          rt::Variant::FromBytes(BlobBytes(500)));
  // Memo and picture are both too long to stay inline, so each gets a long-value page of its own,
  // and the release of one can be told from the other.
  Loc l = Insert(db, v);
  Bytes row = ReadRowSlot(db.Engine(), db.pages(), l.page, l.slot);
  const int memoPage = RefOf(VarBytes(row, db.table, 1)).page;
  const int picPage = RefOf(VarBytes(row, db.table, 2)).page;
  Values changed = Read(db, l);
  changed[2] = rt::Variant(std::u16string(400, u'n'));
  // Only the memo is marked as changed. The picture is passed as decoded bytes, and its false flag
  // is what lets the row keep the reference it has.
  std::vector<bool> flags = {false, false, true, false, false};
  Loc out;
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, l.page, l.slot, changed, out.page, out.slot, &flags));
  EXPECT_EQ(out.page, l.page);
  EXPECT_EQ(db.Read(memoPage)[0], storage::page::kTypeReleased);  // the replaced memo
  EXPECT_EQ(db.Read(picPage)[0], storage::page::kTypeData);        // the unchanged picture
  auto now = Read(db, l);
  EXPECT_EQ(now[2], rt::Variant(std::u16string(400, u'n')));
  EXPECT_EQ(now[4], rt::Variant::FromBytes(BlobBytes(500)));
}

// ---- Deletes -----------------------------------------------------------------

TEST(Delete, RebuildsThePageAndReportsWhatItRemoved) {
  TestDb db(kPeople);
  AddIndexOn(db, u"name");
  Loc r[3];
  for (int i = 0; i < 3; ++i) r[i] = Insert(db, Person(rt::Variant::Null(), std::u16string(10 + i, u'a' + i),
                                                       rt::Variant(std::u16string(100, u'm'))));
  const int32_t page = r[0].page;
  // Sizes, starts and the memo's page are noted before the delete, since the rebuild shifts the
  // rows and frees the memo.
  Bytes row1 = ReadRowSlot(db.Engine(), db.pages(), page, 1);
  const int memoPage = RefOf(VarBytes(row1, db.table, 1)).page;
  const int free0 = storage::Le16(db.Read(page).data() + dp::kFreeSpaceOffset);
  const int start0 = SlotWord(db.Read(page), 0);
  EXPECT_TRUE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, page, 1));
  Bytes p = db.Read(page);
  EXPECT_EQ(SlotWord(p, 1) & 0xC000, 0xC000);
  EXPECT_EQ(GetRowEnd(p, 3, 2, SlotWord(p, 2) & 0x1FFF), start0);  // slot 2 moved up to slot 0's row
  // Only the row's own bytes come back. The slot word stays, as the count of 3 below shows, so the
  // slot numbers of later rows do not change.
  EXPECT_EQ(storage::Le16(p.data() + dp::kFreeSpaceOffset), free0 + static_cast<int>(row1.size()));
  EXPECT_EQ(storage::Le16(p.data() + dp::kRowCountOffset), 3);
  EXPECT_EQ(Read(db, r[2])[1], rt::Variant(std::u16string(12, u'c')));
  EXPECT_EQ(db.Read(memoPage)[0], storage::page::kTypeReleased);
  EXPECT_EQ(db.table.RowCount, 2);
  EXPECT_EQ(IndexedPlaces(db), Sorted({r[0], r[2]}));

  EXPECT_FALSE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, page, 1));  // already deleted
  // The refused second delete must not take another index entry or lower the row count again.
  EXPECT_EQ(IndexedPlaces(db), Sorted({r[0], r[2]}));
  EXPECT_EQ(TdefInt(db, storage::tdef::kRowCount), 2);
  // A slot number outside the page is a caller's error and raises, while a deleted slot or a page
  // past the end of the file just returns false.
  for (int16_t bad : {int16_t{-1}, int16_t{3}}) {
    ExpectError([&] { RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, page, bad); }, rt::OnBase(3312),
                u"RecordWriter.DeleteRecord", u"Invalid slot index for deletion.");
  }
  // Page 0 is refused, not read as the first data page.
  ExpectError([&] { RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, 0, 0); }, rt::OnBase(3312));
  EXPECT_EQ(Read(db, r[0])[1], rt::Variant(std::u16string(10, u'a')));
  EXPECT_FALSE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, db.pages() + 5, 0));
  EXPECT_FALSE(storage::IsTransactionActive(db.Engine()));
}

TEST(Delete, RowCountNeverBelowZero) {
  TestDb db(kPeople);
  Loc l = Insert(db, Person(rt::Variant::Null(), u"x"));
  // Overwrite the stored count with 0, as another writer might have left it.
  int32_t pages = db.pages();
  ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(db.Engine(), pages));
  Bytes tdef = db.Read(db.tdefPage);
  // Only the stored count is set to 0; the row itself stays live and can still be deleted.
  storage::PutLe32(tdef.data() + storage::tdef::kRowCount, 0);
  storage::PageWriter::WritePageBytes(db.Engine(), pages, db.tdefPage, tdef);
  storage::PageWriter::CommitTransaction(db.Engine());
  EXPECT_TRUE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, l.page, l.slot));
  // The count stops at 0 where a plain subtraction would store -1.
  EXPECT_EQ(TdefInt(db, storage::tdef::kRowCount), 0);
}

// ---- Failures ------------------------------------------------------------------

TEST(Failures, UndoOnlyTheFailedOperationInsideATransaction) {
  TestDb db(kPeople);
  AddIndexOn(db, u"name");
  // This row is inserted before the transaction begins and the next one inside it, so both kinds
  // have to survive the failures below.
  Loc first = Insert(db, Person(rt::Variant::Null(), u"kept"));
  int32_t pages = db.pages();
  storage::PageWriter::BeginTransaction(db.Engine(), db.db->path, pages);
  db.pages() = pages;
  Loc second = Insert(db, Person(rt::Variant::Null(), u"also kept"));
  BreakFirstIndexRoot(db);  // every index update fails from here on
  // The snapshot is taken after the index root is broken, so it includes that change and each
  // failed operation must return exactly to this state.
  const Bytes before = db.ReadFile();
  const int32_t pagesBefore = db.pages();
  const auto saved = db.table;

  Loc l;
  // The memo and picture need pages of their own, so by the time the index update fails there are
  // long-value pages, a data row and counters to take back.
  const Values big = Person(rt::Variant::Null(), u"x", rt::Variant(std::u16string(9000, u'w')),
                            rt::Variant::FromBytes(BlobBytes(3000)));
  ExpectError([&] { InsertRecord(db.Engine(), db.pages(), db.table, big, l.page, l.slot, false); }, 3197,
              u"InsertRecord [SyncTableRealIndexes] -> RecordWriter.UpdateLeafIndexPage");
  // The page count and the descriptor in memory are restored along with the file; otherwise the
  // next insert would continue from pages and numbers that no longer exist.
  EXPECT_EQ(db.pages(), pagesBefore);
  EXPECT_EQ(db.table.RowCount, saved.RowCount);
  EXPECT_EQ(db.table.NextAutoNumber, saved.NextAutoNumber);
  EXPECT_EQ(db.ReadFile(), before);  // long-value pages, data page and definition undone

  Loc out;
  ExpectError([&] {
    UpdateRowInPlace(db.Engine(), db.pages(), db.table, first.page, first.slot, big, out.page, out.slot, nullptr);
  }, 3197);
  EXPECT_EQ(db.ReadFile(), before);
  ExpectError([&] { RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, first.page, first.slot); },
              rt::OnBase(3343));  // the damaged tree, met on the way to the entry
  EXPECT_EQ(db.ReadFile(), before);
  EXPECT_EQ(db.table.RowCount, saved.RowCount);
  // A failed operation undoes its own work only. If it rolled back the whole transaction, the row
  // also kept would be lost.
  EXPECT_TRUE(storage::IsTransactionActive(db.Engine()));  // the caller's transaction goes on

  storage::PageWriter::CommitTransaction(db.Engine());
  // Rows are read by their place and not through the index, so the broken root does not matter
  // here.
  EXPECT_EQ(Read(db, first)[1], rt::Variant(u"kept"));
  EXPECT_EQ(Read(db, second)[1], rt::Variant(u"also kept"));
}

TEST(Failures, OwnTransactionRolledBack) {
  TestDb db(kPeople);
  AddIndexOn(db, u"name");
  // No transaction is open at this point, so the helper commits its own change and the snapshot
  // below starts from a finished state.
  BreakFirstIndexRoot(db);
  const Bytes before = db.ReadFile();
  Loc l;
  ExpectError([&] {
    // With no outer transaction the insert opens one itself, and on failure it has to roll that
    // one back and close it.
    InsertRecord(db.Engine(), db.pages(), db.table, Person(rt::Variant::Null(), u"x"), l.page, l.slot, false);
  }, 3197, u"InsertRecord [SyncTableRealIndexes] -> RecordWriter.UpdateLeafIndexPage");
  EXPECT_FALSE(storage::IsTransactionActive(db.Engine()));
  EXPECT_EQ(db.ReadFile(), before);
  // The failed insert was the table's first, so the descriptor must again say that the table has
  // no data page.
  EXPECT_EQ(db.table.FirstDataPage, 0);
}

}  // namespace
}  // namespace rows
