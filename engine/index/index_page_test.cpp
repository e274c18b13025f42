#include <gtest/gtest.h>

#include <random>

#include "automation/error.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"

namespace idx {
namespace {

using namespace idx::page;

Bytes Page() {
  Bytes p(kPageSize);
  p[0] = kTypeLeaf;
  p[1] = 1;
  return p;
}

Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

void SetEnd(Bytes& p, int n) { p[kBitmaskOffset + n / 8] |= BitMask8(static_cast<int16_t>(n % 8)); }

TEST(IndexPage, EmptyBitmaskMeansNoEntries) {
  Bytes p = Page();
  storage::PutLe16(p.data() + kFreeSpaceOffset, 12);
  storage::PutLe16(p.data() + kPrefixLengthOffset, 7);
  p[kEntryAreaOffset] = 0x55;
  EXPECT_TRUE(ParseIndexPageEntries(p).empty());
}

TEST(IndexPage, SharedPrefixIsRestored) {
  Bytes p = Page();
  storage::PutLe16(p.data() + kPrefixLengthOffset, 3);
  const Bytes stored = {10, 20, 30, 40, 50, 60, 70, 99, 98};  // first entry 7 bytes, second stores 2
  std::copy(stored.begin(), stored.end(), p.begin() + kEntryAreaOffset);
  SetEnd(p, 7);
  SetEnd(p, 9);
  const EntryList e = ParseIndexPageEntries(p);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], Bytes({10, 20, 30, 40, 50, 60, 70}));
  EXPECT_EQ(e[1], Bytes({10, 20, 30, 99, 98}));
}

TEST(IndexPage, DamagedBitmaskAndPrefix) {
  Bytes p = Page();
  p[kEntryAreaOffset] = 1;
  p[kEntryAreaOffset + 1] = 2;
  p[kBitmaskOffset] = 0x01;  // offset 0: never an end
  SetEnd(p, 2);
  p[kBitmaskOffset + 452] = 0xFF;  // offsets 3616 and beyond 3616
  const EntryList e = ParseIndexPageEntries(p);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], Bytes({1, 2}));
  EXPECT_EQ(e[1].size(), 3614u);  // up to offset 3616, the last that carries meaning

  // A prefix longer than the first entry cannot restore the second.
  Bytes q = Page();
  storage::PutLe16(q.data() + kPrefixLengthOffset, 5);
  SetEnd(q, 3);
  SetEnd(q, 6);
  try {
    ParseIndexPageEntries(q);
    ADD_FAILURE() << "restored an entry from a prefix it does not have";
  } catch (const rt::Error& err) {
    EXPECT_EQ(err.number, 9);
  }
}

TEST(IndexPage, WritingRuns) {
  Bytes p = Page();
  WriteIndexPageEntries(p, {Filled(9, 7)}, 0, 0);
  EXPECT_EQ(storage::Le16(p.data() + kPrefixLengthOffset), 0);
  EXPECT_EQ(storage::Le16(p.data() + kFreeSpaceOffset), kEntryAreaSize - 9);
  EXPECT_EQ(p[kBitmaskOffset + 1], BitMask8(1));

  // First and last share 300 bytes of key: the prefix stops at 255.
  Bytes a = Filled(310, 1), b = Filled(310, 1), c = Filled(320, 1);
  a[305] = 0;
  c[300] = 2;
  WriteIndexPageEntries(p, {a, b, c}, 0, 2);
  EXPECT_EQ(storage::Le16(p.data() + kPrefixLengthOffset), 255);
  EXPECT_EQ(ParseIndexPageEntries(p), EntryList({a, b, c}));
  EXPECT_EQ(storage::Le16(p.data() + kFreeSpaceOffset), kEntryAreaSize - (310 + 55 + 65));

  // The 4 pointer bytes never count.
  WriteIndexPageEntries(p, {Filled(4, 3), Filled(4, 3)}, 0, 1);
  EXPECT_EQ(storage::Le16(p.data() + kPrefixLengthOffset), 0);

  // An empty range.
  WriteIndexPageEntries(p, {}, 0, -1);
  EXPECT_EQ(storage::Le16(p.data() + kFreeSpaceOffset), kEntryAreaSize);
  EXPECT_TRUE(std::all_of(p.begin() + kBitmaskOffset, p.end(), [](uint8_t x) { return x == 0; }));
  EXPECT_EQ(p[0], kTypeLeaf);  // the header stays

  // An entry ending at the last offset has its bit at byte 479, bit 0.
  WriteIndexPageEntries(p, {Filled(kEntryAreaSize, 5)}, 0, 0);
  EXPECT_EQ(p[479], 0x01);
  EXPECT_EQ(storage::Le16(p.data() + kFreeSpaceOffset), 0);
}

TEST(IndexPage, RandomRunsRoundTrip) {
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    EntryList entries;
    size_t used = 0;
    while (true) {
      Bytes e(5 + rng() % 40);
      for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i < 3 ? 0x7F : rng() % 4);
      if (used + e.size() > static_cast<size_t>(kEntryAreaSize)) break;
      used += e.size();
      entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end());
    Bytes p = Page();
    WriteIndexPageEntries(p, entries, 0, static_cast<int32_t>(entries.size()) - 1);
    EXPECT_EQ(ParseIndexPageEntries(p), entries);
  }
}

// Sorted random entries of 5 to 16 bytes that begin alike, about 2000 bytes
// of them.
EntryList SortedEntriesSharingAPrefix(std::mt19937& rng) {
  EntryList entries;
  size_t used = 0;
  for (;;) {
    Bytes e(5 + rng() % 12);
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i < 2 ? 0x7F : rng() % 3);
    if (used + e.size() > 2000) break;
    used += e.size();
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(IndexPage, RemovingEntriesInPlaceLeavesThePageAWriteOfTheRestWouldGive) {
  // Pages of sorted entries sharing a prefix; random entries other than the
  // first and last (which fix the prefix) are taken out in place, and the
  // page must equal one written from the remaining entries.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const EntryList entries = SortedEntriesSharingAPrefix(rng);
    const int32_t n = static_cast<int32_t>(entries.size());
    Bytes page = Page();
    WriteIndexPageEntries(page, entries, 0, n - 1);
    std::vector<bool> remove(static_cast<size_t>(n), false);
    EntryList rest{entries.front()};
    const int every = 1 + static_cast<int>(rng() % 5);
    for (int32_t i = 1; i + 1 < n; ++i) {
      remove[i] = rng() % every == 0;
      if (!remove[i]) rest.push_back(entries[i]);
    }
    rest.push_back(entries.back());
    Bytes expected = Page();
    WriteIndexPageEntries(expected, rest, 0, static_cast<int32_t>(rest.size()) - 1);
    ASSERT_EQ(storage::Le16(expected.data() + kPrefixLengthOffset), storage::Le16(page.data() + kPrefixLengthOffset));
    const IndexPageEntries view(page);
    ASSERT_TRUE(RemoveEntriesInPlace(page, view, remove, kEntryAreaSize));
    EXPECT_EQ(page, expected) << "round " << round;
  }
}

TEST(IndexPage, RemovingARunOfEntriesInPlaceLeavesThePageAWriteOfTheRestWouldGive) {
  // As above, with one run of entries taken out (the first and last entries,
  // which fix the prefix, stay), and the runs a page keeps its prefix
  // without refused.
  std::mt19937 rng(23);
  for (int round = 0; round < 200; ++round) {
    const EntryList entries = SortedEntriesSharingAPrefix(rng);
    const int32_t n = static_cast<int32_t>(entries.size());
    Bytes page = Page();
    WriteIndexPageEntries(page, entries, 0, n - 1);
    const int32_t from = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n - 2));
    const int32_t after = from + 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(std::min(n - 1 - from, 4)));
    EntryList rest(entries.begin(), entries.begin() + from);
    rest.insert(rest.end(), entries.begin() + after, entries.end());
    Bytes expected = Page();
    WriteIndexPageEntries(expected, rest, 0, static_cast<int32_t>(rest.size()) - 1);
    ASSERT_EQ(storage::Le16(expected.data() + kPrefixLengthOffset), storage::Le16(page.data() + kPrefixLengthOffset));
    const Bytes before = page;
    const IndexPageEntries view(page);
    if (view.Prefix() > 0) {
      EXPECT_FALSE(RemoveEntryRunInPlace(page, view, 0, 1, kEntryAreaSize));  // entry 0 holds the prefix
    }
    EXPECT_FALSE(RemoveEntryRunInPlace(page, view, from, from, kEntryAreaSize));
    EXPECT_FALSE(RemoveEntryRunInPlace(page, view, from, n + 1, kEntryAreaSize));
    ASSERT_EQ(page, before);
    ASSERT_TRUE(RemoveEntryRunInPlace(page, view, from, after, kEntryAreaSize));
    EXPECT_EQ(page, expected) << "round " << round;
    // The same run found by offset through the view of the page.
    Bytes byOffset = before;
    const IndexPageView offsets(before);
    ASSERT_EQ(offsets.EndsIn(0, offsets.Used()), n);
    ASSERT_EQ(offsets.EndsIn(view.Start(from), view.Start(after)), after - from);
    EXPECT_FALSE(RemoveEntrySpanInPlace(byOffset, offsets, view.Start(from), view.Start(from), kEntryAreaSize));
    ASSERT_TRUE(RemoveEntrySpanInPlace(byOffset, offsets, view.Start(from), view.Start(after), kEntryAreaSize));
    EXPECT_EQ(byOffset, expected) << "round " << round;
  }
}

TEST(IndexPage, SmallHelpers) {
  EXPECT_EQ(BitMask8(0), 1);
  EXPECT_EQ(BitMask8(6), 64);
  EXPECT_EQ(BitMask8(7), 128);
  EXPECT_EQ(BitMask8(8), 128);
  EXPECT_EQ(BitMask8(-1), 128);
  EXPECT_EQ(CompareEntryKeyParts(Bytes{1, 2, 3, 4, 5}, Bytes{1, 9, 9, 9, 9}), 0);
  EXPECT_EQ(CompareEntryKeyParts(Bytes{1, 2, 3}, Bytes{1, 2, 3, 4}), 0);
  EXPECT_EQ(CompareEntryKeyParts(Bytes{1, 0, 0, 0, 0}, Bytes{2, 0, 0, 0, 0}), -1);
  EXPECT_EQ(CompareEntryKeyParts(Bytes{1, 5, 0, 0, 0, 0}, Bytes{1, 0, 0, 0, 0}), 1);
  EXPECT_EQ(EntryChildPage(MakeIntermediateEntry(Bytes{9}, 0x01020304)), 0x01020304);
  EXPECT_EQ(EntryDataPage(Bytes{9, 0x01, 0x23, 0x45, 0x03}), 0x012345);
  EXPECT_EQ(EntryRowNumber(Bytes{9, 0x01, 0x23, 0x45, 0x03}), 3);
}

}  // namespace
}  // namespace idx
