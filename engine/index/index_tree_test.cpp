#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_test_support.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_walk.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"

namespace idx {
namespace {

using namespace idx::page;
using testing::CheckIndexTree;

constexpr int32_t kTdef = 3;

// A table (ID Long, Name Text, Data Binary) and one index over chosen columns
// whose root is page `root` of a memory store.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.textKeysFitted = store.textKeys.CatalogLearned = true;  // the file's catalog was learned from already
    table = testing::MakeTable(u"T", kTdef, {{u"ID", 4, true, 4}, {u"Name", 10, false, 0}, {u"Data", 9, false, 0}});
    root = store.AllocatePage(kTypeLeaf, kTdef);
  }

  void Use(std::vector<int16_t> cols, uint8_t flags = 0) {
    columns = std::move(cols);
    ascending.assign(columns.size(), 1);
    indexFlags = flags;
  }

  // Runs one operation; returns the root afterwards.
  int32_t Op(int32_t op, const RowValues* values, int32_t page, int16_t row, int32_t oldPage = 0, int16_t oldRow = 0,
             const RowValues* oldValues = nullptr) {
    int32_t newRoot = root;
    RecordWriter::UpdateLeafIndexPage(store, table, root, columns, ascending, static_cast<int32_t>(columns.size()),
                                      indexFlags, op, values, page, row, oldPage, oldRow, oldValues, newRoot);
    return newRoot;
  }
  void Insert(const RowValues& v, int32_t page, int16_t row) { Op(kIndexInsert, &v, page, row); }

  EntryList Entries(int32_t p) { return ParseIndexPageEntries(store.ReadPage(p)); }

  static RowValues Row(int32_t id, const std::u16string& name = u"", Bytes data = {}) {
    return {rt::Variant(id), name.empty() ? rt::Variant::Null() : rt::Variant(name),
            data.empty() ? rt::Variant::Null() : rt::Variant::FromBytes(std::move(data))};
  }

  MemoryIndexStore store{5};
  storage::TableDescriptor table;
  int32_t root = 0;
  std::vector<int16_t> columns{0};
  std::vector<uint8_t> ascending{1};
  uint8_t indexFlags = 0;
};

// A store over a memory store that hands out shared page images, as the
// page cache does: an image stays the page's until the page is written.
class SharedImageStore final : public IndexStore {
 public:
  explicit SharedImageStore(MemoryIndexStore& inner) : inner_(inner) {}
  int16_t FileNumber() const override { return inner_.FileNumber(); }
  int32_t TotalPages() const override { return inner_.TotalPages(); }
  Bytes ReadPage(int32_t page) override { return inner_.ReadPage(page); }
  const Bytes& PeekPage(int32_t page) override { return inner_.PeekPage(page); }
  storage::PageRef SharedPage(int32_t page) override {
    images_.resize(inner_.pages.size());
    if (!images_[page]) images_[page] = std::make_shared<const Bytes>(inner_.PeekPage(page));
    return images_[page];
  }
  using IndexStore::WritePage;
  void WritePage(int32_t page, const Bytes& buffer) override {
    inner_.WritePage(page, buffer);
    if (static_cast<size_t>(page) < images_.size()) images_[page] = nullptr;
  }
  int32_t AllocatePage(uint8_t pageType, int32_t ownerTdefPage) override {
    return inner_.AllocatePage(pageType, ownerTdefPage);
  }
  std::vector<int32_t> FindAllDataPages(int32_t tdefPage) override { return inner_.FindAllDataPages(tdefPage); }
  std::vector<rt::Variant> CrackRow(const Bytes& row, const storage::TableDescriptor& t) override {
    return inner_.CrackRow(row, t);
  }
  bool ReadsLongValues() const override { return false; }
  TextKeyState& TextKeys() override { return inner_.TextKeys(); }
  storage::FileEngine& Engine() override { return inner_.Engine(); }

 private:
  MemoryIndexStore& inner_;
  std::vector<storage::PageRef> images_;
};

TEST_F(TreeTest, FirstEntryInAFreshlyAllocatedRoot) {
  Insert(Row(5), 70, 1);
  const Bytes p = store.ReadPage(root);
  EXPECT_EQ(Entries(root), EntryList({{0x7F, 0x80, 0, 0, 5, 0, 0, 70, 1}}));
  EXPECT_EQ(storage::Le16(p.data() + kFreeSpaceOffset), kEntryAreaSize - 9);
}

TEST_F(TreeTest, EqualKeysFollowRowPointerOrderAndUpdatesReplaceTheEntry) {
  Insert(Row(5), 70, 9);
  Insert(Row(5), 70, 2);
  Insert(Row(5), 12, 200);
  Insert(Row(4), 99, 0);
  EntryList e = Entries(root);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(EntryDataPage(e[0]), 99);
  EXPECT_EQ(EntryDataPage(e[1]), 12);
  EXPECT_EQ(EntryRowNumber(e[2]), 2);
  EXPECT_EQ(EntryRowNumber(e[3]), 9);

  // Inserting the same row pointer again replaces its entry.
  Insert(Row(1), 70, 9);
  EXPECT_EQ(Entries(root).size(), 4u);

  // An update on a one-page index: old entry out, new one in, one write.
  const int64_t writes = store.writes;
  const RowValues v = Row(50);
  Op(kIndexUpdate, &v, 70, 2, 70, 2);
  EXPECT_EQ(store.writes, writes + 1);
  e = Entries(root);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e.back(), Bytes({0x7F, 0x80, 0, 0, 50, 0, 0, 70, 2}));
}

TEST_F(TreeTest, RowWithoutKeyGetsNoEntryButTheLeafIsRewritten) {
  Use({1}, kIndexFlagIgnoreNulls);
  const int64_t writes = store.writes;
  Insert(Row(1), 70, 1);
  EXPECT_TRUE(Entries(root).empty());
  EXPECT_EQ(store.writes, writes + 1);
}

TEST_F(TreeTest, AnEntryLargerThanAPageIsRefused) {
  // Binary of 3280 bytes (3690 key bytes) and a Long: 3700 bytes per entry.
  while (store.TotalPages() <= 7) store.AllocatePage(kTypeLeaf, kTdef);
  root = 7;
  Use({2, 0});
  const int64_t writes = store.writes;
  try {
    Insert(Row(1, u"", Bytes(3280, 1)), 70, 1);
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 3197);
    EXPECT_EQ(e.source, u"RecordWriter.UpdateLeafIndexPage");
    EXPECT_EQ(e.description, u"Index leaf page 7 cannot fit single entry (3700 bytes).");
  }
  EXPECT_EQ(store.writes, writes);
}

TEST_F(TreeTest, TwoLargeEntriesSplitTheRootLeaf) {
  Use({2});
  store.pages[root] = testing::EmptyLeaf(kTdef);
  Insert(Row(1, u"", Bytes(1768, 1)), 70, 1);
  Insert(Row(2, u"", Bytes(1768, 2)), 70, 2);
  const Bytes r = store.ReadPage(root);
  ASSERT_EQ(r[0], kTypeIntermediate);
  const EntryList sep = Entries(root);
  ASSERT_EQ(sep.size(), 1u);
  const int32_t left = EntryChildPage(sep[0]);
  const int32_t right = storage::Le32(r.data() + kTailPageOffset);
  const EntryList l = Entries(left), rt = Entries(right);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(rt.size(), 1u);
  EXPECT_EQ(EntryKeyPart(sep[0]), EntryKeyPart(l[0]));
  EXPECT_EQ(storage::Le32(store.ReadPage(left).data() + kNextPageOffset), right);
  EXPECT_EQ(storage::Le32(store.ReadPage(right).data() + kPrevPageOffset), left);
  EXPECT_EQ(storage::Le32(store.ReadPage(left).data() + kOwnerOffset), kTdef);
  EXPECT_TRUE(CheckIndexTree(store, root).error.empty());
}

TEST_F(TreeTest, AscendingInsertsSplitTheTailLeaf) {
  for (int32_t id = 0; id < 1000; ++id) Insert(Row(id), 100 + id / 200, static_cast<int16_t>(id % 200));
  const testing::TreeReport t = CheckIndexTree(store, root);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_EQ(t.depth, 2);
  ASSERT_EQ(t.entries.size(), 1000u);
  // The rightmost leaf is the root's tail and every separator ends a leaf.
  const Bytes r = store.ReadPage(root);
  const EntryList sep = Entries(root);
  const int32_t tail = storage::Le32(r.data() + kTailPageOffset);
  EXPECT_EQ(storage::Le32(store.ReadPage(tail).data() + kNextPageOffset), 0);
  for (const Bytes& s : sep) EXPECT_EQ(EntryKeyPart(Entries(EntryChildPage(s)).back()), EntryKeyPart(s));
  // Each leaf a rising key left behind is full: it split only when the next
  // key did not fit, and kept all its entries.
  for (const Bytes& s : sep)
    EXPECT_LT(storage::Le16(store.ReadPage(EntryChildPage(s)).data() + kFreeSpaceOffset), 10) << EntryChildPage(s);
  // Keys that fall into those full leaves split them as before.
  for (int32_t k = 0; k < 300; ++k) Insert(Row((k * 37) % 1000), 200, static_cast<int16_t>(k));
  const testing::TreeReport after = CheckIndexTree(store, root);
  ASSERT_TRUE(after.error.empty()) << after.error;
  EXPECT_EQ(after.entries.size(), 1300u);
}

TEST_F(TreeTest, LongKeysGrowTheTreeBeyondTwoLevels) {
  Use({1});
  std::vector<std::u16string> names;
  for (int i = 0; i < 3000; ++i) {
    std::u16string n(180, u'a');
    for (int k = 0, v = (i * 7919) % 3000; k < 4; ++k, v /= 10) n[3 - k] = static_cast<char16_t>(u'0' + v % 10);
    names.push_back(n);
    Insert(Row(i, n), 100 + i / 100, static_cast<int16_t>(i % 100));
  }
  const testing::TreeReport t = CheckIndexTree(store, root);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_GE(t.depth, 3);
  EXPECT_EQ(t.entries.size(), 3000u);
  EXPECT_EQ(store.ReadPage(root)[0], kTypeIntermediate);
}

TEST_F(TreeTest, EntriesThatNoTwoPagesHoldSpreadOverThree) {
  Use({2});
  // 1697, 1994 and 1697 bytes: any two of them neighbouring in key order pass
  // a page.
  Insert(Row(1, u"", Bytes(1500, 1)), 70, 1);
  Insert(Row(3, u"", Bytes(1500, 3)), 70, 3);
  Insert(Row(2, u"", Bytes(1768, 2)), 70, 2);
  const testing::TreeReport t = CheckIndexTree(store, root);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(CollectIndexTreePages(store, root, true).size(), 3u);
  // Their two separators do not fit one page either: the root grew again.
  EXPECT_EQ(t.depth, 3);
}

TEST_F(TreeTest, BrokenTreesRaise3197WithoutWriting) {
  for (int32_t id = 0; id < 1000; ++id) Insert(Row(id), 100 + id / 250, static_cast<int16_t>(id % 250));
  ASSERT_EQ(store.ReadPage(root)[0], kTypeIntermediate);
  const RowValues v = Row(1700);
  auto expect3197 = [&](const char* what) {
    const int64_t writes = store.writes;
    try {
      Insert(v, 200, 1);
      ADD_FAILURE() << what << ": no error";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 3197) << what;
    }
    EXPECT_EQ(store.writes, writes) << what;
  };

  Bytes r = store.ReadPage(root);
  const Bytes saved = r;
  storage::PutLe32(r.data() + kTailPageOffset, 99999);  // the search for 1700 takes the tail
  store.pages[root] = r;
  expect3197("child outside the file");

  r = saved;
  store.pages[3][0] = 1;  // a data page
  storage::PutLe32(r.data() + kTailPageOffset, 3);
  store.pages[root] = r;
  expect3197("child that is not an index page");

  store.pages[root][0] = 1;
  expect3197("root that is not an index page");
}

TEST_F(TreeTest, CollectingTreePages) {
  EXPECT_EQ(CollectIndexTreePages(store, root, false), std::vector<int32_t>({root}));
  for (int32_t id = 0; id < 1500; ++id) Insert(Row(id), 100 + id / 250, static_cast<int16_t>(id % 250));
  const std::vector<int32_t> all = CollectIndexTreePages(store, root, false);
  const std::vector<int32_t> leaves = CollectIndexTreePages(store, root, true);
  EXPECT_EQ(all.front(), root);
  EXPECT_EQ(all.size(), leaves.size() + 1);
  // Leaves come in the order of the root's entries, then its tail.
  std::vector<int32_t> expected;
  for (const Bytes& e : Entries(root)) expected.push_back(EntryChildPage(e));
  expected.push_back(storage::Le32(store.ReadPage(root).data() + kTailPageOffset));
  EXPECT_EQ(leaves, expected);

  // Leaves linked in a circle are listed once each.
  Bytes last = store.ReadPage(expected.back());
  storage::PutLe32(last.data() + kNextPageOffset, expected.front());
  store.pages[expected.back()] = last;
  EXPECT_EQ(CollectIndexTreePages(store, root, true).size(), leaves.size());
  EXPECT_TRUE(CollectIndexTreePages(store, 0, true).empty());
  EXPECT_TRUE(CollectIndexTreePages(store, store.TotalPages(), true).empty());
}

TEST_F(TreeTest, RemovingEntries) {
  Insert(Row(1), 70, 1);
  int32_t newRoot = root;
  DeleteIndexEntryForRow(store, root, 70, 300, newRoot);  // a row number above 255 matches nothing
  EXPECT_EQ(Entries(root).size(), 1u);
  DeleteIndexEntryForRow(store, root, 70, 1, newRoot);
  EXPECT_TRUE(Entries(root).empty());  // the root leaf is written empty and stays the root
  EXPECT_EQ(newRoot, root);
  EXPECT_EQ(storage::Le16(store.ReadPage(root).data() + kFreeSpaceOffset), kEntryAreaSize);
}

TEST_F(TreeTest, EmptiedLeavesLeaveTheTreeAndTheRootCollapses) {
  Use({2});
  // Root over two leaves of one entry each.
  Insert(Row(1, u"", Bytes(1768, 1)), 70, 1);
  Insert(Row(2, u"", Bytes(1768, 2)), 70, 2);
  const int32_t left = EntryChildPage(Entries(root)[0]);

  // Emptying the tail leaf: the last entry's child becomes the tail; that
  // leaves the root with its tail alone, so it collapses onto the left leaf.
  const Bytes rootBefore = store.ReadPage(root);
  int32_t newRoot = root;
  DeleteIndexEntryForRow(store, root, 70, 2, newRoot);
  EXPECT_EQ(newRoot, left);
  EXPECT_EQ(store.ReadPage(root), rootBefore);  // the old root is not written
  EXPECT_EQ(storage::Le32(store.ReadPage(left).data() + kNextPageOffset), 0);
  EXPECT_TRUE(CheckIndexTree(store, newRoot).error.empty());

  // Emptying the leaf that the root's only entry points to.
  root = store.AllocatePage(kTypeLeaf, kTdef);
  Insert(Row(1, u"", Bytes(1768, 1)), 70, 1);
  Insert(Row(2, u"", Bytes(1768, 2)), 70, 2);
  const int32_t tail = storage::Le32(store.ReadPage(root).data() + kTailPageOffset);
  newRoot = root;
  DeleteIndexEntryForRow(store, root, 70, 1, newRoot);
  EXPECT_EQ(newRoot, tail);
}

TEST_F(TreeTest, AParentSplitTakesThePlaceOfTheFullParentError) {
  // Separators of about 900 bytes: four fit an intermediate page.
  Use({2, 0});
  for (int32_t i = 0; i < 40; ++i) {
    Bytes data(800, static_cast<uint8_t>(i));
    Insert(Row(i, u"", data), 70, static_cast<int16_t>(i));
  }
  const testing::TreeReport t = CheckIndexTree(store, root);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_GE(t.depth, 3);
  EXPECT_EQ(t.entries.size(), 40u);

  // Removing everything again leaves a valid, empty tree under the moved root.
  int32_t current = root;
  for (int32_t i = 0; i < 40; ++i) {
    int32_t newRoot = current;
    const RowValues old = Row(i, u"", Bytes(800, static_cast<uint8_t>(i)));
    RecordWriter::UpdateLeafIndexPage(store, table, current, columns, ascending, 2, 0, kIndexDelete, nullptr, 0, 0, 70,
                                      static_cast<int16_t>(i), i % 2 ? &old : nullptr, newRoot);
    current = newRoot;
    const testing::TreeReport after = CheckIndexTree(store, current);
    ASSERT_TRUE(after.error.empty()) << "after removing " << i << ": " << after.error;
    ASSERT_EQ(after.entries.size(), static_cast<size_t>(39 - i));
  }
  // And the tree takes rows again.
  root = current;
  Insert(Row(1, u"", Bytes(800, 1)), 70, 1);
  EXPECT_EQ(CheckIndexTree(store, root).entries.size(), 1u);
}

TEST_F(TreeTest, LeavesChangedInPlaceStayAsARebuildLaysThem) {
  // Names sharing a long prefix, so that full leaves store it once; inserts
  // and removals in random order, each checked against a model.
  Use({1});
  std::mt19937 rng(99);
  std::map<std::pair<int32_t, int16_t>, std::u16string> rows;
  int32_t current = root;
  int compressedLeaves = 0;
  for (int step = 0; step < 3000; ++step) {
    if (rows.empty() || rng() % 3 != 0) {
      const int32_t page = 60 + static_cast<int32_t>(rng() % 400);
      const auto row = static_cast<int16_t>(rng() % 256);
      if (rows.count({page, row})) continue;
      const std::u16string name = u"customer number " + rt::U(std::to_string(rng() % 5000));
      const RowValues v = Row(1, name);
      int32_t newRoot = current;
      RecordWriter::UpdateLeafIndexPage(store, table, current, columns, ascending, 1, 0, kIndexInsert, &v, page, row, 0,
                                        0, nullptr, newRoot);
      rows[{page, row}] = name;
    } else {
      auto it = std::next(rows.begin(), static_cast<long>(rng() % rows.size()));
      const RowValues old = Row(1, it->second);
      int32_t newRoot = current;
      RecordWriter::UpdateLeafIndexPage(store, table, current, columns, ascending, 1, 0, kIndexDelete, nullptr, 0, 0,
                                        it->first.first, it->first.second, &old, newRoot);
      current = newRoot;
      rows.erase(it);
    }
    if (step % 300 != 299) continue;
    const testing::TreeReport t = CheckIndexTree(store, current);
    ASSERT_TRUE(t.error.empty()) << "step " << step << ": " << t.error;
    ASSERT_EQ(t.entries.size(), rows.size());
    // Every leaf has the prefix that laying its entries out anew gives it.
    for (int32_t leaf : CollectIndexTreePages(store, current, true)) {
      const Bytes page = store.ReadPage(leaf);
      const EntryList entries = ParseIndexPageEntries(page);
      const EntryViews views = ViewsOf(entries);
      EXPECT_EQ(storage::Le16(page.data() + kPrefixLengthOffset), LeafRewritePrefix(views)) << "leaf " << leaf;
      compressedLeaves += LeafRewritePrefix(views) > 0;
    }
  }
  EXPECT_GT(CheckIndexTree(store, current).pages, 3);
  EXPECT_GT(compressedLeaves, 0);
}

TEST_F(TreeTest, InsertsLeaveEveryLeafAsTheRebuildWritesIt) {
  // Text keys with many duplicates and a long shared start, inserted in
  // random order until leaves split: after every insert that splits nothing,
  // the changed leaf is byte for byte the leaf laid out anew from its old
  // entries and the new one (the rebuild's own layout).
  Use({1});
  std::mt19937 rng(7);
  const TextKeyState& keys = store.TextKeys();
  int inPlaceSized = 0, splits = 0;
  for (int step = 0; step < 3000; ++step) {
    const std::u16string name = u"warehouse shelf " + rt::U(std::to_string(rng() % 40));
    const int32_t page = 60 + static_cast<int32_t>(step / 200);
    const auto row = static_cast<int16_t>(step % 200);
    const RowValues v = Row(step, name);
    Bytes key;
    ASSERT_TRUE(EncodeIndexKey(keys, table, v, columns, ascending, 1, 0, page, row, key));
    const std::vector<Bytes> before = store.pages;
    Insert(v, page, row);
    if (store.pages.size() != before.size()) {
      ++splits;
      continue;
    }
    int changed = 0;
    for (size_t p = 0; p < before.size(); ++p) {
      if (store.pages[p] == before[p]) continue;
      ++changed;
      const Bytes& old = before[p];
      ASSERT_EQ(old[kTypeOffset], kTypeLeaf) << "step " << step;
      int32_t lastEnd = 0;
      EntryList entries = ParseIndexPageEntries(old, lastEnd);
      entries.insert(std::upper_bound(entries.begin(), entries.end(), key,
                                      [](const Bytes& a, const Bytes& b) { return CompareIndexKeys(a, b) < 0; }),
                     key);
      int32_t capacity = lastEnd + storage::Le16(old.data() + kFreeSpaceOffset);
      if (capacity <= 0 || capacity > kEntryAreaSize) capacity = kEntryAreaSize;
      Bytes expected = old;
      const EntryViews views = ViewsOf(entries);
      const int32_t prefix = LeafRewritePrefix(views);
      const int32_t used = LayIndexPageEntries(expected, views, 0, static_cast<int32_t>(views.size()) - 1, prefix);
      storage::PutLe16(expected.data() + kFreeSpaceOffset, static_cast<uint32_t>(std::max(0, capacity - used)));
      ASSERT_EQ(store.pages[p], expected) << "step " << step << ", leaf " << p;
      inPlaceSized += prefix > 0 && prefix == storage::Le16(old.data() + kPrefixLengthOffset);
    }
    ASSERT_EQ(changed, 1) << "step " << step;
  }
  const testing::TreeReport t = CheckIndexTree(store, root);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_EQ(t.entries.size(), 3000u);
  EXPECT_GT(splits, 5);
  EXPECT_GT(inPlaceSized, 100);  // leaves that kept a shared prefix took entries in place
}

TEST_F(TreeTest, LeavesRememberedFromTheirLastWriteTakeRowsAsAScanWouldPlaceThem) {
  // The same inserts into two trees, one through shared page images (so that
  // the in-place insert knows the leaves it wrote and skips their scan for
  // rows above every stored one): the pages stay identical, also when a row
  // comes again at a place the leaf already points at.
  Use({1});
  MemoryIndexStore plainStore{5};
  plainStore.textKeysFitted = plainStore.textKeys.CatalogLearned = true;
  ASSERT_EQ(plainStore.AllocatePage(kTypeLeaf, kTdef), root);
  SharedImageStore shared(store);
  auto insert = [&](IndexStore& s, const RowValues& v, int32_t page, int16_t row) {
    int32_t newRoot = root;
    RecordWriter::UpdateLeafIndexPage(s, table, root, columns, ascending, 1, 0, kIndexInsert, &v, page, row, 0, 0,
                                      nullptr, newRoot);
  };
  std::mt19937 rng(11);
  for (int step = 0; step < 2000; ++step) {
    const RowValues v = Row(step, u"bin " + rt::U(std::to_string(rng() % 60)));
    int32_t page = 60 + step / 100;
    auto row = static_cast<int16_t>(step % 100);
    if (step % 97 == 96) {
      page = 60 + static_cast<int32_t>(rng() % static_cast<uint32_t>(step / 100 + 1));  // a place already used
      row = static_cast<int16_t>(rng() % 50);
    }
    insert(plainStore, v, page, row);
    insert(shared, v, page, row);
    ASSERT_EQ(store.pages, plainStore.pages) << "step " << step;
  }
  const testing::TreeReport t = CheckIndexTree(store, root);
  ASSERT_TRUE(t.error.empty()) << t.error;
  EXPECT_GT(t.pages, 3);
  EXPECT_LT(t.entries.size(), 2000u);  // the rows that came again replaced their entries
}

}  // namespace
}  // namespace idx
