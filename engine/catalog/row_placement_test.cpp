/*
 * Runs the placer on a fresh in-memory database and checks the resulting pages by reading their
 * raw header and slot bytes. The placement tests pass db.pages by reference, so file growth shows
 * in that count. The last test needs no database: it edits one hand-built page step by step to
 * reach the different answers of CatalogPageHasRoom.
 */
#include "engine/catalog/row_placement.h"

#include <algorithm>

#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/rows/data_page.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_writer.h"

namespace catalog::testing {
namespace {

// The 69 bytes of the map row at row pointer ptr.
Bytes MapRow(OpenDb& db, int32_t ptr) {
  Bytes page = db.Read(ptr / 256);
  // The low 13 bits of a slot word are the row offset; the mask drops the flag bits above them.
  const int32_t off = storage::Le16(page.data() + 14 + 2 * (ptr % 256)) & 0x1FFF;
  return Bytes(page.begin() + off, page.begin() + off + kUsageMapRowSize);
}

TEST(RowPlacement, FillsOneCatalogPageRowAfterRow) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  const int32_t before = db.pages;
  const int32_t a = StoreRowOnDataPage(db.Engine(), db.pages, 700);
  const int32_t b = StoreRowOnDataPage(db.Engine(), db.pages, 300);
  const int32_t c = StoreRowOnDataPage(db.Engine(), db.pages, 0);
  // Consecutive pointers prove both that the rows share a page and that slots are handed out in
  // order.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  EXPECT_LE(db.pages, before + 1);

  Bytes page = db.Read(a / 256);
  EXPECT_EQ(page[0], 0x01);
  EXPECT_EQ(storage::Le32(page.data() + 4), 0);
  const int32_t rowsOnPage = storage::Le16(page.data() + 12);
  const int32_t offA = storage::Le16(page.data() + 14 + 2 * (a % 256));
  const int32_t offB = storage::Le16(page.data() + 14 + 2 * (b % 256));
  // Rows grow downward from the page end, so the later row b starts exactly one map row below a.
  EXPECT_EQ(offA - offB, 69);
  EXPECT_EQ(storage::Le16(page.data() + 2), rows::LowestRowOffset(page, rowsOnPage) - (14 + 2 * rowsOnPage));

  struct Case {
    int32_t ptr;
    int32_t first;
    int byte;  // -1: empty bitmap
    uint8_t bits;
  };
  // Page 700 starts its map at 696 and sets bit 4 of byte 0. Page 300 starts at 0 and lands in
  // byte 300 / 8 = 37, bit 4. Page 0 sets no bit.
  for (const Case& k : {Case{a, 696, 0, 0x10}, Case{b, 0, 37, 0x10}, Case{c, 0, -1, 0}}) {
    Bytes row = MapRow(db, k.ptr);
    EXPECT_EQ(row[0], 0x00);
    EXPECT_EQ(storage::Le32(row.data() + 1), k.first);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(row[5 + i], i == k.byte ? k.bits : 0) << "byte " << i;
  }
}

TEST(RowPlacement, FullPagesArePassedOverAndANewPageIsAdded) {
  MemoryDir dir;
  OpenDb db(FreshDatabase(dir));
  // The template's own catalog pages take rows first; each one is left only
  // when full, and a new page comes only after every page up to 128 is full.
  int32_t previous = StoreRowOnDataPage(db.Engine(), db.pages, 5);
  // The guard bounds the loop should the file never grow; the normal way out is the break after
  // the first new page.
  for (int guard = 0; guard < 2000; ++guard) {
    const int32_t pagesBefore = db.pages;
    const int32_t ptr = StoreRowOnDataPage(db.Engine(), db.pages, 5);
    if (ptr / 256 == previous / 256) {
      EXPECT_EQ(ptr, previous + 1);
    } else {
      EXPECT_FALSE(CatalogPageHasRoom(db.Read(previous / 256)));
      EXPECT_EQ(previous % 256, storage::Le16(db.Read(previous / 256).data() + 12) - 1);
    }
    previous = ptr;
    if (db.pages != pagesBefore) {
      EXPECT_EQ(db.pages, pagesBefore + 1);
      // The new page takes the old page count as its number, and its first row has index 0.
      EXPECT_EQ(ptr, pagesBefore * 256);
      for (int32_t p = 1; p <= std::min(pagesBefore - 1, 128); ++p) {
        Bytes page = db.Read(p);
        // Pages without rows are left out here because the placer's scan skips them even when they
        // have room.
        if (page[0] == 0x01 && storage::Le32(page.data() + 4) == 0 && storage::Le16(page.data() + 12) > 0) {
          EXPECT_FALSE(CatalogPageHasRoom(page)) << "page " << p;
        }
      }
      break;
    }
  }
  EXPECT_EQ(storage::Le32(db.Read(previous / 256).data() + 4), 0);
  // The next call stays on the new page.
  EXPECT_EQ(StoreRowOnDataPage(db.Engine(), db.pages, 5), previous + 1);
}

TEST(RowPlacement, RoomTest) {
  Bytes page(4096, 0);
  page[0] = 0x01;
  page[1] = 0x01;
  EXPECT_TRUE(CatalogPageHasRoom(page));
  storage::PutLe32(page.data() + 4, 9);  // owned by a table
  EXPECT_FALSE(CatalogPageHasRoom(page));
  storage::PutLe32(page.data() + 4, 0);
  // 54 rows leave room; the row area reaches down to just above the table.
  storage::PutLe16(page.data() + 12, 54);
  // The lowest row starts at 4096 - 69 * 54 = 370 and the slot table ends at 14 + 108 = 122,
  // leaving 248 bytes where 71 are needed.
  for (int i = 0; i < 54; ++i) storage::PutLe16(page.data() + 14 + 2 * i, 4096 - 69 * (i + 1));
  EXPECT_TRUE(CatalogPageHasRoom(page));
  // With 55 rows there are still 301 - 124 = 177 bytes free, so it is the row limit that refuses
  // the page, not the space.
  storage::PutLe16(page.data() + 12, 55);
  storage::PutLe16(page.data() + 14 + 2 * 54, 4096 - 69 * 55);
  EXPECT_FALSE(CatalogPageHasRoom(page));
  page[0] = 0x02;
  // The row count goes back to 0 so that the page type alone causes the refusal.
  storage::PutLe16(page.data() + 12, 0);
  EXPECT_FALSE(CatalogPageHasRoom(page));
}

}  // namespace
}  // namespace catalog::testing
