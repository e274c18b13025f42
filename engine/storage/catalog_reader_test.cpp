// Page cache, table definitions and usage maps, read from scratch files made
// from the blank template with hand-built pages put in.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "engine/storage/page_cache.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/storage_test_util.h"
#include "engine/storage/table_def.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::ExpectError;
using testing::OpenDb;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFileBytes;

Bytes* PageOf(Bytes& file, int32_t p) {
  if (file.size() < static_cast<size_t>(p + 1) * 4096) file.resize(static_cast<size_t>(p + 1) * 4096, 0);
  return &file;
}
void PutPage(Bytes& file, int32_t p, const Bytes& page) {
  PageOf(file, p);
  std::memcpy(&file[static_cast<size_t>(p) * 4096], page.data(), 4096);
}

// A data page whose rows are placed from the end downward; flags are or-ed
// into the slot words.
Bytes DataPage(int32_t owner, const std::vector<Bytes>& rows, const std::vector<uint16_t>& flags = {}) {
  Bytes page(4096, 0);
  page[0] = 1;
  page[1] = 1;
  PutLe32(&page[4], static_cast<uint32_t>(owner));
  int top = 4096;
  for (size_t i = 0; i < rows.size(); ++i) {
    top -= static_cast<int>(rows[i].size());
    std::memcpy(&page[top], rows[i].data(), rows[i].size());
    PutLe16(&page[14 + 2 * i], static_cast<uint32_t>(top) | (i < flags.size() ? flags[i] : 0));
  }
  PutLe16(&page[12], static_cast<uint32_t>(rows.size()));
  return page;
}

Bytes InlineMap(int32_t first, std::vector<uint8_t> bitmap) {
  Bytes row(5 + bitmap.size(), 0);
  PutLe32(&row[1], static_cast<uint32_t>(first));
  std::copy(bitmap.begin(), bitmap.end(), row.begin() + 5);
  return row;
}

Bytes ReferenceMap(std::vector<int32_t> slots) {
  Bytes row = {1};
  for (int32_t s : slots) {
    row.resize(row.size() + 4);
    PutLe32(&row[row.size() - 4], static_cast<uint32_t>(s));
  }
  return row;
}

// Table definition page builder for hand-made definitions.
struct Column {
  std::u16string name;
  uint8_t type = 4;
  uint8_t flags = 0x03;
  int16_t fixedOffset = 0;
  int16_t length = 4;
  uint8_t b11 = 0, b12 = 0;
  uint8_t flags2 = 0;
  int16_t number = -1;
};
struct RealIndex {
  std::vector<int32_t> keyColumns;
  uint8_t flags;
};
struct Logical {
  std::u16string name;
  int32_t real;
  uint8_t type;
};

Bytes Definition(const std::vector<Column>& cols, const std::vector<RealIndex>& reals = {},
                 const std::vector<Logical>& logicals = {}, int32_t usageMap = 0) {
  Bytes d(63 + 12 * reals.size(), 0);
  d[0] = 2;
  d[1] = 1;
  d[40] = 0x4E;
  PutLe16(&d[43], 0);
  PutLe16(&d[45], static_cast<uint32_t>(cols.size()));
  PutLe32(&d[47], static_cast<uint32_t>(logicals.size()));
  PutLe32(&d[51], static_cast<uint32_t>(reals.size()));
  PutLe32(&d[55], static_cast<uint32_t>(usageMap));
  for (size_t i = 0; i < cols.size(); ++i) {
    uint8_t b[25] = {};
    b[0] = cols[i].type;
    PutLe16(b + 5, static_cast<uint32_t>(cols[i].number >= 0 ? cols[i].number : static_cast<int16_t>(i)));
    PutLe16(b + 9, static_cast<uint32_t>(i));
    b[11] = cols[i].b11;
    b[12] = cols[i].b12;
    b[15] = cols[i].flags;
    b[16] = cols[i].flags2;
    PutLe16(b + 21, static_cast<uint16_t>(cols[i].fixedOffset));
    PutLe16(b + 23, static_cast<uint16_t>(cols[i].length));
    d.insert(d.end(), b, b + 25);
  }
  auto name = [&](const std::u16string& n) {
    d.push_back(static_cast<uint8_t>(n.size() * 2));
    d.push_back(0);
    for (char16_t c : n) {
      d.push_back(static_cast<uint8_t>(c));
      d.push_back(static_cast<uint8_t>(c >> 8));
    }
  };
  for (const auto& c : cols) name(c.name);
  for (const auto& r : reals) {
    uint8_t b[52] = {};
    // Unused key slots hold 0xFFFF (no column).
    for (int slot = 0; slot < 10; ++slot) {
      const int32_t column = slot < static_cast<int>(r.keyColumns.size()) ? r.keyColumns[slot] : 0xFFFF;
      PutLe16(b + 4 + 3 * slot, static_cast<uint16_t>(column));
    }
    b[46] = r.flags;
    d.insert(d.end(), b, b + 52);
  }
  for (size_t k = 0; k < logicals.size(); ++k) {
    uint8_t e[28] = {};
    PutLe32(e + 4, static_cast<uint32_t>(k));
    PutLe32(e + 8, static_cast<uint32_t>(logicals[k].real));
    e[23] = logicals[k].type;
    d.insert(d.end(), e, e + 28);
  }
  for (const auto& l : logicals) name(l.name);
  d.push_back(0xFF);
  d.push_back(0xFF);
  d.resize(4096, 0);
  return d;
}

class CatalogReaderTest : public ::testing::Test {
 protected:
  TempDir dir;
  Bytes file = AceTemplate();
  std::string path = dir / "db.accdb";
  std::unique_ptr<OpenDb> db;

  void Open() {
    WriteFileBytes(path, file);
    db = std::make_unique<OpenDb>(path);
  }
  TableDescriptor Parse(int32_t page) { return CatalogReader::ParseTableDef(db->Engine(), db->pages, page, u"T"); }
};

TEST_F(CatalogReaderTest, PageCacheServesOwnFilesPagesAndCopies) {
  Open();
  ExpectError([&] { db->Read(133); }, rt::OnBase(3101), u"CatalogReader.ReadPageBytes",
              u"Page number 133 is out of bounds (TotalPages=133).");
  ExpectError([&] { db->Read(-1); }, rt::OnBase(3101));

  // Two files whose pages share a slot: each read still returns its own bytes.
  Bytes other = file;
  other[static_cast<size_t>(20) * 4096 + 100] = 0x77;
  WriteFileBytes(dir / "other.accdb", other);
  OpenDb db2(dir / "other.accdb");
  const int32_t p1 = 30, p2 = p1 + db->no - db2.no;
  file[static_cast<size_t>(p1) * 4096 + 100] = 0x55;
  sys::WriteAt(db->no, static_cast<uint64_t>(p1) * 4096 + 100, &file[static_cast<size_t>(p1) * 4096 + 100], 1);
  sys::WriteAt(db2.no, static_cast<uint64_t>(p2) * 4096 + 100, "\x66", 1);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(db->Read(p1)[100], 0x55);
    EXPECT_EQ(db2.Read(p2)[100], 0x66);
  }

  // A returned page is a copy; a change behind the cache shows only after
  // the cache is emptied.
  Bytes page = db->Read(5);
  page[0] = 0xEE;
  EXPECT_EQ(db->Read(5)[0], 2);
  sys::WriteAt(db->no, 5 * 4096, "\xEE", 1);
  EXPECT_EQ(db->Read(5)[0], 2);
  InvalidatePageCache(db->Engine());
  EXPECT_EQ(db->Read(5)[0], 0xEE);
  // A read from the file goes past the cache.
  sys::WriteAt(db->no, 5 * 4096, "\xEF", 1);
  EXPECT_EQ(ReadPageFromFile(db->Engine(), 5, u"test")[0], 0xEF);
  EXPECT_EQ(db->Read(5)[0], 0xEE);
  StoreCachedPage(db->Engine(), 5, Bytes(4095, 1));  // ignored
  EXPECT_EQ(db->Read(5)[0], 0xEE);
  // Below the page count but past the end of the file: zeros.
  EXPECT_EQ(CatalogReader::ReadPageBytes(db->Engine(), 200, 150), Bytes(4096, 0));
}

TEST_F(CatalogReaderTest, ReadsTheTemplateCatalog) {
  Open();
  const TableDescriptor t = CatalogReader::ParseTableDef(db->Engine(), db->pages, 2, u"MSysObjects");
  EXPECT_EQ(t.TableType, 0x53);
  EXPECT_EQ(t.RowCount, 6);
  EXPECT_EQ(t.FirstDataPage, 3);
  EXPECT_EQ(t.ColumnCount, 17);
  EXPECT_EQ(t.VarColumnCount, 11);
  EXPECT_EQ(t.IndexCount, 0);
  EXPECT_EQ(t.UsageMap, 1024);
  ASSERT_EQ(t.Columns.size(), 17u);
  EXPECT_EQ(Utf8(t.Columns[2].Name), "Type");
  EXPECT_EQ(t.Columns[2].FixedOffset, 8);
  EXPECT_TRUE(t.Columns[6].IsCompressedUnicode);
  EXPECT_EQ(t.Columns[9].VarIndex, 3);
  EXPECT_EQ(Utf8(t.Columns[9].TableName), "MSysObjects");
  for (auto [tdef, data, columns] : {std::tuple{5, 6, 4}, {7, 8, 7}, {9, 10, 8}}) {
    const TableDescriptor s = Parse(tdef);
    EXPECT_EQ(s.FirstDataPage, data);
    EXPECT_EQ(s.ColumnCount, columns);
    EXPECT_EQ(s.RowCount, 0);
    EXPECT_EQ(DecodeUsageMap(db->Engine(), db->pages, tdef), std::vector<int32_t>{data});
  }
}

TEST_F(CatalogReaderTest, ReadsColumnsAndBothIndexForms) {
  std::vector<Column> cols = {{u"id", 4, 0x07, 0, 4},
                              {u"amount", 16, 0x03, 4, 17, 18, 4},
                              {u"label", 10, 0x02 | 0x04, 0, 510, 9, 9, 1},
                              {u"wide", 4, 0x01, 5000, 4}};  // 0x02 clear: NOT NULL
  // Standard form: index 0 named PrimaryKey with type 0, index 1 points to
  // real index 7 of 2 and so uses block 0; index 2 is unique by its block.
  PutPage(file, 60,
          Definition(cols, {{{0}, 0}, {{2, 0}, 1}},
                     {{u"primarykey", 0, 0}, {u"byLabel", 7, 0}, {u"label", 1, 0}}));
  // Compact form: no real indexes, one unique index over two columns.
  Bytes compact = Definition({{u"a"}, {u"b"}});
  {
    size_t end = 63 + 50 + 4 + 4;  // after the names "a" and "b"
    PutLe32(&compact[47], 1);
    const uint8_t ix[] = {4, 0, 'i', 0, 'x', 0, 1, 0, 2, 0, 2, 0, 'a', 0, 2, 0, 'b', 0};
    std::memcpy(&compact[end], ix, sizeof ix);
  }
  PutPage(file, 61, compact);
  Open();

  const TableDescriptor t = Parse(60);
  ASSERT_EQ(t.ColumnCount, 4);
  EXPECT_TRUE(t.Columns[0].IsAutoNumber);
  EXPECT_FALSE(t.Columns[2].IsAutoNumber);  // the flag on a Text column means nothing
  EXPECT_FALSE(t.Columns[2].IsFixed);
  EXPECT_TRUE(t.Columns[2].IsCompressedUnicode);
  EXPECT_EQ(t.Columns[1].Precision, 18);
  EXPECT_EQ(t.Columns[1].Scale, 4);
  EXPECT_EQ(t.Columns[2].Precision, 0);
  EXPECT_EQ(t.Columns[3].FixedOffset, 0);
  EXPECT_FALSE(t.Columns[0].IsRequired);
  EXPECT_TRUE(t.Columns[3].IsRequired);
  ASSERT_EQ(t.IndexCount, 3);
  EXPECT_TRUE(t.Indexes[0].IsPrimary);
  EXPECT_TRUE(t.Indexes[0].IsUnique);
  EXPECT_EQ(t.Indexes[0].Columns, std::vector<std::u16string>{u"id"});
  EXPECT_EQ(t.Indexes[1].RealIndexNumber, 0);
  EXPECT_FALSE(t.Indexes[1].IsUnique);
  EXPECT_TRUE(t.Indexes[2].IsUnique);
  // Every key column of the real index, in key order.
  EXPECT_EQ(t.Indexes[2].Columns, (std::vector<std::u16string>{u"label", u"id"}));
  EXPECT_EQ(t.Indexes[2].ColumnCount, 2);
  EXPECT_EQ(t.Indexes[2].RelatedIndexNumber, 0);

  const TableDescriptor c = Parse(61);
  ASSERT_EQ(c.IndexCount, 1);
  EXPECT_EQ(Utf8(c.Indexes[0].Name), "ix");
  EXPECT_TRUE(c.Indexes[0].IsUnique);
  EXPECT_FALSE(c.Indexes[0].IsPrimary);
  EXPECT_EQ(c.Indexes[0].ColumnCount, 2);
  EXPECT_EQ(c.Indexes[0].Columns, (std::vector<std::u16string>{u"a", u"b"}));
}

TEST_F(CatalogReaderTest, DamagedDefinitionsRaiseOrStopQuietly) {
  // 200 columns need one continuation page; a chain cut by a page of another
  // type, or pointing outside the file, ends there without an error.
  Bytes big = Definition({});
  PutLe16(&big[45], 200);  // zero blocks and empty names, most of them on the continuation
  PutPage(file, 62, big);
  PutLe32(&file[62 * 4096 + 4], 63);
  Bytes cont(4096, 0);
  cont[0] = 2;
  PutLe32(&cont[4], 64);
  PutPage(file, 63, cont);
  Bytes mapPage(4096, 0);
  mapPage[0] = 5;
  PutPage(file, 64, mapPage);
  PutPage(file, 65, big);
  PutLe32(&file[65 * 4096 + 4], 999);  // beyond the file
  Bytes zero = Definition({});
  PutLe16(&zero[45], 0);
  PutLe32(&zero[47], 5);
  PutPage(file, 66, zero);
  Bytes overflow = Definition({});
  PutLe16(&overflow[45], 40000);
  PutPage(file, 67, overflow);
  Bytes badName = Definition({{u"x"}});
  PutLe16(&badName[63 + 25], 5000);
  PutPage(file, 68, badName);
  Bytes noNameRoom = Definition({});
  PutLe16(&noNameRoom[45], 161);  // blocks end at 4088: no room for a name length
  PutPage(file, 69, noNameRoom);
  Open();

  EXPECT_EQ(Parse(62).ColumnCount, 200);
  ExpectError([&] { Parse(65); }, rt::OnBase(3103), u"CatalogReader.ParseTableDef", u"Corrupt TDEF column block offset.");
  ExpectError([&] { Parse(3); }, rt::OnBase(3102), u"CatalogReader.ParseTableDef",
              u"Page 3 is not a valid TDEF page (type=&H1).");
  const TableDescriptor z = Parse(66);
  EXPECT_TRUE(z.Columns.empty());
  EXPECT_TRUE(z.Indexes.empty());
  ExpectError([&] { Parse(67); }, 6, u"CatalogReader.ParseTableDef");
  ExpectError([&] { Parse(68); }, rt::OnBase(3105), u"CatalogReader.ParseTableDef",
              u"Truncated UCS-2 column name in TDEF.");
  ExpectError([&] { Parse(69); }, rt::OnBase(3104), u"CatalogReader.ParseTableDef",
              u"Corrupt TDEF column name length.");
  ExpectError([&] { CatalogReader::ParseTableDef(db->Engine(), db->pages, 500, u"T"); }, rt::OnBase(3101),
              u"CatalogReader.ParseTableDef");
}

TEST_F(CatalogReaderTest, DecodesMapsAndFallsBackToTheOwnerScan) {
  // Page 70 holds the map rows; tables on pages 71.. point at them.
  Bytes bitmapPage(4096, 0);
  bitmapPage[0] = 5;
  bitmapPage[4 + 1] = 0x01;  // page m * 32736 + 8
  PutPage(file, 80, bitmapPage);
  Bytes notMap = bitmapPage;
  notMap[0] = 1;
  PutPage(file, 81, notMap);
  Bytes second = bitmapPage;
  second[4] = 0x02;  // page 32736 + 1
  second[5] = 0;
  PutPage(file, 82, second);
  PutPage(file, 70,
          DataPage(0,
                   {InlineMap(100, {0x05}),                          // row 0: 100, 102
                    InlineMap(0, {0x03, 0, 0, 0}),                   // row 1: page 0 ignored, page 1
                    ReferenceMap({80, 0}),                           // row 2: page 8 only
                    ReferenceMap({81, 82}),                          // row 3: 81 skipped, 32737
                    InlineMap(0, {0xFF}),                            // row 4: deleted slot
                    InlineMap(33000, {0x01})},                       // row 5: beyond the file
                   {0, 0, 0, 0, 0xC000, 0}));
  const int32_t ptr = 70 * 256;
  for (int i = 0; i < 6; ++i) PutPage(file, 71 + i, Definition({{u"x"}}, {}, {}, ptr + i));
  PutPage(file, 90, DataPage(75, {}));  // owned by table 75
  Bytes lval = DataPage(0, {});
  std::memcpy(&lval[4], "LVAL", 4);
  PutPage(file, 91, lval);
  Open();
  const int32_t wide = 40000;  // a page count beyond the file: only map pages are read

  EXPECT_EQ(DecodeUsageMap(db->Engine(), db->pages, 71), (std::vector<int32_t>{100, 102}));
  EXPECT_EQ(DecodeUsageMap(db->Engine(), db->pages, 72), (std::vector<int32_t>{1}));
  EXPECT_EQ(DecodeUsageMap(db->Engine(), db->pages, 73), (std::vector<int32_t>{8}));
  EXPECT_EQ(DecodeUsageMap(db->Engine(), wide, 74), (std::vector<int32_t>{32737}));
  EXPECT_EQ(DecodeUsageMap(db->Engine(), wide, 76), (std::vector<int32_t>{33000}));
  EXPECT_TRUE(DecodeUsageMap(db->Engine(), db->pages, 75).empty());
  // One page's bit answers as the whole map does.
  for (int32_t t = 71; t <= 76; ++t) {
    for (int32_t total : {db->pages, wide}) {
      const std::vector<int32_t> listed = DecodeUsageMap(db->Engine(), total, t);
      for (int32_t p : {0, 1, 2, 8, 9, 100, 101, 102, 32737, 33000}) {
        EXPECT_EQ(UsageMapLists(db->Engine(), total, t, p), std::count(listed.begin(), listed.end(), p) == 1)
            << "table " << t << " page " << p << " of " << total;
      }
    }
  }
  // An unreadable or empty map falls back to the page owners; a map that
  // names a page the file does not hold is a file cut short.
  int64_t beyond = 0;
  EXPECT_TRUE(DecodeUsageMap(db->Engine(), db->pages, 76, &beyond).empty());  // its only page is beyond the file
  EXPECT_EQ(beyond, 33000);
  EXPECT_EQ(FindAllDataPages(db->Engine(), db->pages, 75), (std::vector<int32_t>{90}));
  ExpectError([&] { FindAllDataPages(db->Engine(), db->pages, 76); }, rt::OnBase(3343), u"FindAllDataPages");
  EXPECT_EQ(FindAllDataPages(db->Engine(), db->pages, 2), (std::vector<int32_t>{3}));
  const PageOwnerDirectory& d = GetPageOwnerDirectory(db->Engine());
  EXPECT_EQ(d.fileNumber, db->no);
  EXPECT_EQ(d.owner[3], 2);
  EXPECT_EQ(d.owner[4], -1);   // catalog data page without owner
  EXPECT_EQ(d.owner[91], -1);  // long-value page
  EXPECT_EQ(d.owner[6], 5);
  ResetEngineCaches(db->Engine());
  EXPECT_EQ(GetPageOwnerDirectory(db->Engine()).fileNumber, 0);
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

TEST(ByteHelpers, LittleEndianAccessNamesAndKeyOrder) {
  Bytes b(6, 0);
  WriteUInt32LE(b, 2, -2);
  EXPECT_EQ(ReadUInt32LE(b, 2), -2);
  EXPECT_EQ(ReadUInt16LE(b, 4), 0xFFFF);
  WriteUInt16LE(b, 0, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  testing::ExpectError([&] { ReadUInt16LE(b, 5); }, 9);
  testing::ExpectError([&] { WriteUInt32LE(b, 3, 1); }, 9);
  EXPECT_EQ(UInt16ToInteger(40000), 40000 - 65536);
  EXPECT_EQ(CompareKeyBytes(Bytes{1, 2}, 2, Bytes{1, 2, 0}, 3), -1);
  EXPECT_EQ(CompareKeyBytes(Bytes{0xFF}, 1, Bytes{1, 0xFF}, 2), 1);
  EXPECT_EQ(CompareKeyBytes(Bytes{7, 8}, 2, Bytes{7, 8}, 2), 0);
  const Bytes name = {'A', 0, 'b', 0, 'c'};
  EXPECT_EQ(ReadUcs2Name(name, 0, 5), u"Ab");  // the odd last byte is ignored
  EXPECT_EQ(ReadUcs2Name(name, 0, 0), u"");
  const uint8_t ansi[] = {'x', 0x80, 0x9F, 0xE9, 0, 'y'};
  EXPECT_EQ(BytesToAnsiString(ansi, sizeof ansi, 0, 6), u"x\u20AC\u0178\u00E9");
}

}  // namespace
}  // namespace storage
