// Slot helpers and page rebuilds on hand-built data pages.
#include "engine/rows/data_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/rows/row_packer.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"

namespace rows {
namespace {

using testing::B;
using testing::MakeTable;
namespace dp = storage::datapage;

// A data page of the given slot words; row bytes are placed by the caller.
Bytes PageWithSlots(std::initializer_list<uint16_t> words) {
  Bytes page = storage::PageWriter::NewPageImage(storage::page::kTypeData, 7);
  int i = 0;
  for (uint16_t w : words) SetSlotWord(page, i++, w);
  storage::PutLe16(page.data() + dp::kRowCountOffset, static_cast<uint32_t>(words.size()));
  return page;
}

TEST(DataPage, FreshPageAndRowEnds) {
  Bytes fresh = storage::PageWriter::NewPageImage(storage::page::kTypeData, 7);
  EXPECT_EQ(storage::Le16(fresh.data() + dp::kFreeSpaceOffset), 4082);
  EXPECT_EQ(GetLowestRowStart(fresh, 0), 4096);

  // Rows of one rebuild: slot 0 ends at 4096, each other at the previous live start.
  // Slot 2 is deleted with its offset equal to slot 3's start.
  Bytes page = PageWithSlots({4000, 3900, 0xC000 | 3800, 3800, 0});
  EXPECT_EQ(GetRowEnd(page, 5, 0, 4000), 4096);
  EXPECT_EQ(GetRowEnd(page, 5, 1, 3900), 4000);
  EXPECT_EQ(GetRowEnd(page, 5, 3, 3800), 3900);  // the deleted twin does not shorten it
  EXPECT_EQ(GetLowestRowStart(page, 5), 3800);   // the zero word is ignored
  EXPECT_EQ(LowestRowOffset(page, 5), 3800);
  // A start beyond the page never yields an end past it.
  Bytes bad = PageWithSlots({0x1F00, 0x1FF0});
  EXPECT_LE(GetRowEnd(bad, 2, 0, 0x1F00), 4096);
}

TEST(DataPage, RowEndsOfAllSlotsAgreeWithEachSlotsEnd) {
  const std::vector<std::vector<uint16_t>> pages = {
      {},
      {4000},
      {4000, 3900, 3800},                                  // rows in slot order from the end
      {4000, 0xC000 | 3900, 3900, 0xC000 | 3800, 0x4000 | 3800},  // deleted twins of the next start
      {3800, 4000, 3900, 0x8000 | 3700},                   // any other order
      {4000, 4000, 3900, 3900},                            // shared starts
      {0x1F00, 0x1FF0, 3000},                              // starts past the page
      {0, 4000, 0, 3900},                                  // zero words
  };
  for (const std::vector<uint16_t>& words : pages) {
    Bytes page = storage::PageWriter::NewPageImage(storage::page::kTypeData, 7);
    for (size_t i = 0; i < words.size(); ++i) SetSlotWord(page, static_cast<int32_t>(i), words[i]);
    const int32_t n = static_cast<int32_t>(words.size());
    storage::PutLe16(page.data() + dp::kRowCountOffset, static_cast<uint32_t>(n));
    std::vector<int32_t> ends;
    GetRowEnds(page, n, ends);
    ASSERT_EQ(ends.size(), words.size());
    for (int32_t i = 0; i < n; ++i)
      EXPECT_EQ(ends[static_cast<size_t>(i)], GetRowEnd(page, n, i, words[static_cast<size_t>(i)] & dp::kSlotOffsetMask))
          << "slot " << i << " of " << n;
  }
}

TEST(DataPage, EmptySlotRule) {
  struct Case {
    uint16_t word;
    int32_t length;
    bool empty;
  } cases[] = {{0xC000 | 100, 50, true}, {0x8000 | 100, 0, true}, {0x8000 | 100, 1, false},
               {0x4000 | 100, 0, false}, {0x4000 | 100, -5, false}, {100, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(IsRowSlotEmpty(c.word, c.length), c.empty) << std::hex << c.word;
}

TEST(DataPage, TrimRowLengthFindsTrueEnd) {
  auto t = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"name", 10, false, 0, 0, 50}});
  int32_t pages = 0;
  Bytes row = RecordWriter::PackJet4Row(t, {rt::Variant(int32_t{3}), rt::Variant(u"ab")}, storage::testing::NoFileEngine(), pages);
  Bytes page = PageWithSlots({4096 - 40});
  std::memcpy(page.data() + 4096 - 40, row.data(), row.size());  // followed by zeros
  const int32_t L = static_cast<int32_t>(row.size());
  EXPECT_EQ(TrimRowLength(page, 4096 - 40, 40, t), L);
  EXPECT_EQ(TrimRowLength(page, 4096 - 40, L, t), L);
  page[4096 - 40 + L + 5] = 1;  // a nonzero byte before the true end is reached
  EXPECT_EQ(TrimRowLength(page, 4096 - 40, 40, t), 40);
  auto fixedOnly = MakeTable({{u"id", 4, true, 0, 0, 4}});
  EXPECT_EQ(TrimRowLength(page, 4096 - 40, 40, fixedOnly), 40);
}

TEST(DataPage, RebuildKeepsSlotsAndFlags) {
  auto t = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"name", 10, false, 0, 0, 50}});
  int32_t pages = 0;
  auto pack = [&](int id, std::u16string s) {
    return RecordWriter::PackJet4Row(t, {rt::Variant(int32_t(id)), rt::Variant(s)}, storage::testing::NoFileEngine(), pages);
  };
  Bytes r0 = pack(0, u"zero"), r1 = pack(1, u"one"), r2 = pack(2, u"two");
  // Slot 0 is a plain row padded with zeros, slot 1 an overflow row, slot 2 a
  // pointer slot, slot 3 deleted.
  const int s0 = 4096 - static_cast<int>(r0.size()) - 8;
  const int s1 = s0 - static_cast<int>(r1.size());
  const int s2 = s1 - 4;
  Bytes page = PageWithSlots({uint16_t(s0), uint16_t(0x8000 | s1), uint16_t(0x4000 | s2), uint16_t(0xC000 | s2)});
  std::memcpy(page.data() + s0, r0.data(), r0.size());
  std::memcpy(page.data() + s1, r1.data(), r1.size());
  const Bytes ptr = B({5, 0x34, 0x12, 0});
  std::memcpy(page.data() + s2, ptr.data(), 4);

  KeptRows kept = CollectPageRows(page, t, -1, 0, &r2);  // replace slot 0
  EXPECT_EQ(kept.totalBytes, static_cast<int64_t>(r2.size() + r1.size() + 4));
  ASSERT_TRUE(KeptRowsFit(page, kept));
  PlaceKeptRows(page, kept);
  const int top0 = 4096 - static_cast<int>(r2.size());
  EXPECT_EQ(SlotWord(page, 0), top0);
  EXPECT_EQ(SlotWord(page, 1), 0x8000 | (top0 - static_cast<int>(r1.size())));
  const int top2 = top0 - static_cast<int>(r1.size()) - 4;
  EXPECT_EQ(SlotWord(page, 2), 0x4000 | top2);
  EXPECT_EQ(SlotWord(page, 3), 0xC000 | top2);
  EXPECT_EQ(Bytes(page.begin() + top2, page.begin() + top2 + 4), ptr);
  EXPECT_EQ(storage::Le16(page.data() + dp::kFreeSpaceOffset), top2 - (14 + 8));
  EXPECT_EQ(storage::Le16(page.data() + dp::kRowCountOffset), 4);
  EXPECT_EQ(Bytes(page.begin() + 14 + 8, page.begin() + top2), Bytes(top2 - 22, 0));

  // Removing slot 1 lets the rows after it move up; the count stays.
  kept = CollectPageRows(page, t, 1, -1, nullptr);
  PlaceKeptRows(page, kept);
  EXPECT_EQ(SlotWord(page, 1) & 0xC000, 0xC000);
  EXPECT_EQ(SlotWord(page, 2), 0x4000 | (top0 - 4));
}

// Removing a row in place gives the page a rebuild would give, wherever the
// removed slot stands among live, deleted, overflow and pointer slots; a
// layout no rebuild leaves is refused untouched and rebuilt instead.
TEST(DataPage, RowRemovedInPlaceAsARebuildWould) {
  auto t = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"name", 10, false, 0, 0, 50}});
  int32_t pages = 0;
  auto pack = [&](int id) {
    return RecordWriter::PackJet4Row(t, {rt::Variant(int32_t(id)), rt::Variant(std::u16string(id + 1, u'x'))},
                                     storage::testing::NoFileEngine(), pages);
  };
  // Slot 0 deleted at the page's end, slot 3 deleted between rows, slot 4 an
  // overflow row, slot 5 a pointer slot; laid out by a rebuild.
  Bytes page = PageWithSlots({0xC000 | 4096, 0, 0, 0xC000 | 4096, 0, 0, 0});
  int top = 4096;
  for (int i : {1, 2, 4, 5, 6}) {
    Bytes r = i == 5 ? B({3, 9, 0, 0}) : pack(i);
    top -= static_cast<int>(r.size());
    std::memcpy(page.data() + top, r.data(), r.size());
    SetSlotWord(page, i, static_cast<uint16_t>((i == 4 ? 0x8000 : i == 5 ? 0x4000 : 0) | top));
  }
  PlaceKeptRows(page, CollectPageRows(page, t, -1, -1, nullptr));
  EXPECT_EQ(storage::SlotTableDamage(page, 9), u"");
  for (int32_t slot = 0; slot < 7; ++slot) {
    const RebuiltPageLayout layout = ReadRebuiltPageLayout(page, slot);
    ASSERT_TRUE(layout.holds) << "slot " << slot;
    EXPECT_EQ(layout.start, SlotWord(page, slot) & dp::kSlotOffsetMask);
    EXPECT_EQ(layout.end, GetRowEnd(page, 7, slot, layout.start)) << "slot " << slot;
    EXPECT_EQ(layout.lowest, GetLowestRowStart(page, 7));
  }
  // A page closed up in place keeps the layout: the bounds read from the
  // slot's run alone are those the pass over every slot finds.
  const auto expectHeldAsRead = [](const Bytes& p) {
    for (int32_t slot = 0; slot < 7; ++slot) {
      const RebuiltPageLayout read = ReadRebuiltPageLayout(p, slot), held = HeldPageLayout(p, slot);
      ASSERT_TRUE(read.holds) << "slot " << slot;
      EXPECT_TRUE(held.holds);
      EXPECT_EQ(std::tuple(held.start, held.end, held.lowest, held.runFirst),
                std::tuple(read.start, read.end, read.lowest, read.runFirst))
          << "slot " << slot;
    }
  };
  expectHeldAsRead(page);
  for (int32_t slot : {1, 2, 4, 5, 6}) {
    Bytes rebuilt = page, inPlace = page;
    PlaceKeptRows(rebuilt, CollectPageRows(rebuilt, t, slot, -1, nullptr));
    ASSERT_TRUE(RemoveRowInPlace(inPlace, slot)) << "slot " << slot;
    EXPECT_EQ(inPlace, rebuilt) << "slot " << slot;
    expectHeldAsRead(inPlace);
    // The page stays one that removes in place: every row of it in turn.
    for (int32_t next : {6, 5, 4, 2, 1}) {
      if (next == slot) continue;
      PlaceKeptRows(rebuilt, CollectPageRows(rebuilt, t, next, -1, nullptr));
      ASSERT_TRUE(RemoveRowInPlace(inPlace, next)) << "slot " << slot << " then " << next;
      EXPECT_EQ(inPlace, rebuilt) << "slot " << slot << " then " << next;
      expectHeldAsRead(inPlace);
    }
    EXPECT_EQ(storage::Le16(inPlace.data() + dp::kFreeSpaceOffset), 4096 - (14 + 2 * 7));
  }
  EXPECT_FALSE(RemoveRowInPlace(page, 0));  // already deleted

  // Layouts a rebuild does not leave: rows out of slot order, a deleted slot
  // owning bytes (a moved row's old place), a start inside the slot table.
  const int s1 = SlotWord(page, 1) & dp::kSlotOffsetMask, s2 = SlotWord(page, 2) & dp::kSlotOffsetMask;
  Bytes swapped = page, owning = page, inside = page;
  SetSlotWord(swapped, 1, static_cast<uint16_t>(s2));
  SetSlotWord(swapped, 2, static_cast<uint16_t>(s1));
  SetSlotWord(owning, 1, static_cast<uint16_t>(0xC000 | s1));
  SetSlotWord(inside, 3, static_cast<uint16_t>(0xC000 | 20));
  for (Bytes* odd : {&swapped, &owning, &inside}) {
    EXPECT_FALSE(ReadRebuiltPageLayout(*odd, 6).holds);
    const Bytes before = *odd;
    EXPECT_FALSE(RemoveRowInPlace(*odd, 6));
    EXPECT_EQ(*odd, before);
    Bytes rebuilt = before;
    PlaceKeptRows(rebuilt, CollectPageRows(rebuilt, t, 6, -1, nullptr));
    RemovePageRow(*odd, t, 6);
    EXPECT_EQ(*odd, rebuilt);
  }
}

TEST(DataPage, NamedRowsOfOnePageAgreeOnEveryRead) {
  struct Case {
    int32_t slot;
    int32_t start, end;  // the row's bounds; start 0: damage
  };
  struct PageCase {
    const char* name;
    Bytes page;
    std::vector<Case> rows;
  };
  const PageCase pages[] = {
      // Rows placed downward: rows 0 and 4 stand alone; rows 1 and 3 are
      // live rows sharing a start (a deleted slot 2 shares it too); slot 5
      // lies past the slot table.
      {"downward",
       PageWithSlots({4000, 3900, 3900 | dp::kSlotDeleted, 3900, 3800}),
       {{0, 4000, 4096}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 3800, 3900}, {5, 0, 0}}},
      // Rows in another order, a deleted slot sharing a live row's start.
      {"any order",
       PageWithSlots({3800, 4000, 3900 | dp::kSlotDeleted, 3900, 3700}),
       {{0, 3800, 3900}, {1, 4000, 4096}, {2, 0, 0}, {3, 3900, 4000}, {4, 3700, 3800}}},
      // Rows placed downward, each of two after a deleted slot that shares
      // its start: the row ends where the slot before both starts.
      {"downward after deleted slots",
       PageWithSlots({4000, 3950 | dp::kSlotDeleted, 3950, 3800 | dp::kSlotDeleted, 3800, 3700}),
       {{0, 4000, 4096}, {1, 0, 0}, {2, 3950, 4000}, {3, 0, 0}, {4, 3800, 3950}, {5, 3700, 3800}}},
  };
  Bytes file = storage::testing::AceTemplate();
  ASSERT_FALSE(file.empty());
  const int32_t first = static_cast<int32_t>(file.size() / 4096);
  for (const PageCase& p : pages) file.insert(file.end(), p.page.begin(), p.page.end());
  sys::testing::TempDir dir;
  const std::string path = dir / "named.accdb";
  storage::testing::WriteFileBytes(path, file);
  storage::testing::OpenDb db(path);
  for (int32_t k = 0; k < static_cast<int32_t>(std::size(pages)); ++k) {
    const int32_t at = first + k;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the bounds the first one found
      for (const Case& c : pages[k].rows) {
        const std::string where = std::string(pages[k].name) + " slot " + std::to_string(c.slot);
        if (c.start == 0) {
          try {
            (void)FindNamedRow(db.Engine(), db.pages, at, c.slot, 7, u"test");
            ADD_FAILURE() << where << " read";
          } catch (const rt::Error& e) {
            EXPECT_TRUE(rt::IsError(e, 3343)) << where << ": " << rt::Utf16ToUtf8(e.description);
          }
          continue;
        }
        const NamedRowPlace place = FindNamedRow(db.Engine(), db.pages, at, c.slot, 7, u"test");
        EXPECT_EQ(place.start, c.start) << where;
        EXPECT_EQ(place.end, c.end) << where;
        EXPECT_EQ(ReadNamedRow(db.Engine(), db.pages, at, c.slot, 7, u"test").size(), static_cast<size_t>(c.end - c.start))
            << where;
      }
    }
  }
}

TEST(DataPage, HelpersStayInsideDamagedPages) {
  Bytes page(4096, 0);
  page[0] = 1;
  storage::PutLe16(page.data() + dp::kRowCountOffset, 60000);  // more slots than fit
  EXPECT_EQ(SlotCount(page), 2041);
  EXPECT_EQ(GetLowestRowStart(page, 60000), 4096);
  auto t = MakeTable({{u"x", 10}});
  KeptRows kept = CollectPageRows(page, t, -1, -1, nullptr);
  EXPECT_EQ(kept.totalBytes, 0);
  EXPECT_THROW(RowWriterReadUInt16LE(page, 4095), rt::Error);
}

}  // namespace
}  // namespace rows
