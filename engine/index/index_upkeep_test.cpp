#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_test_support.h"
#include "engine/index/index_upkeep.h"
#include "engine/index/index_walk.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_writer.h"
#include "sys/file.h"

namespace idx {
namespace {

using testing::CheckIndexTree;

constexpr int32_t kUpkeepTdef = 3;

// A table (ID Long, Name Text, Qty Integer) with a primary key on ID and an
// index on Name, its definition on page 3 of a memory store.
class UpkeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.textKeysFitted = store.textKeys.CatalogLearned = true;  // the file's catalog was learned from already
    table = testing::MakeTable(u"Items", kUpkeepTdef, {{u"ID", 4, true, 4}, {u"Name", 10, false, 0}, {u"Qty", 3, true, 2}});
  }

  // Stores the definition with the given indexes (roots made here as empty
  // leaves) and returns the first page as the caller's buffer.
  Bytes Define(std::vector<testing::RealIndexDef> indexes, int32_t extraNameLength = 0) {
    for (auto& ix : indexes) {
      if (ix.root == 0) {
        ix.root = store.AllocatePage(page::kTypeLeaf, kUpkeepTdef);
        store.pages[ix.root] = testing::EmptyLeaf(kUpkeepTdef);
      }
    }
    return testing::StoreDefinition(store, kUpkeepTdef, testing::BuildDefinition(table, indexes, extraNameLength));
  }

  void Sync(Bytes& tdef, int32_t op, const RowValues* values, int32_t page, int16_t row, int32_t oldPage = 0,
            int16_t oldRow = 0, const RowValues* oldValues = nullptr) {
    SyncTableRealIndexes(store, table, tdef, op, values, page, row, oldPage, oldRow, oldValues);
    store.WritePage(kUpkeepTdef, tdef);
  }

  int32_t Root(const Bytes& tdef, int32_t i) {
    const Bytes def = testing::ReadDefinition(store, kUpkeepTdef, &tdef);
    return storage::Le32(def.data() + testing::RealIndexBlockOffset(def, i) + 38);
  }

  static RowValues Row(int32_t id, const rt::Variant& name, int16_t qty = 0) { return {rt::Variant(id), name, rt::Variant(qty)}; }

  // A folder of its own for a test's files, in memory where there is room.
  static std::string TempFolder() {
    char shm[] = "/dev/shm/qd_index_test_XXXXXX";
    char tmp[] = "/tmp/qd_index_test_XXXXXX";
    const char* made = ::mkdtemp(shm);
    return made ? made : ::mkdtemp(tmp);
  }
  static std::shared_ptr<storage::FileEngine> OpenIndexedFile(const std::string& path, int16_t& no, int32_t& pages) {
    no = static_cast<int16_t>(sys::FreeFile());
    sys::OpenFile(no, path, sys::OpenMode::ReadWrite);
    pages = static_cast<int32_t>(sys::FileLength(no) / 4096);
    return storage::AttachFileEngine(no, rt::U(path));
  }
  static void CloseIndexedFile(int16_t no, std::shared_ptr<storage::FileEngine>& engine) {
    storage::DetachFileEngine(*engine);
    engine.reset();
    sys::CloseFile(no);
  }
  // A file of 60 empty pages holding the table's definition with both
  // indexes, their roots empty leaves, opened.
  struct IndexedFile {
    std::string dir, path;
    int16_t no = 0;
    int32_t pages = 0;
    std::shared_ptr<storage::FileEngine> engine;
  };
  IndexedFile CreateIndexedFile() {
    const std::string dir = TempFolder();
    const std::string path = dir + "/index.accdb";
    int16_t no = 0;
    int32_t pages = 0;
    {
      std::ofstream out(path, std::ios::binary);
      const std::vector<char> zeros(60 * 4096, 0);
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    std::shared_ptr<storage::FileEngine> engine = OpenIndexedFile(path, no, pages);
    ForgetFileTextKeys(*engine);
    FileTextKeys(*engine, pages).CatalogLearned = true;
    storage::PageWriter::BeginTransaction(*engine, rt::U(path), pages);
    StorageIndexStore file(*engine, pages);
    std::vector<testing::RealIndexDef> defs = {{{0}, {1}, 0x01, 0}, {{1}, {1}, 0x00, 0}};
    for (auto& ix : defs) {
      ix.root = file.AllocatePage(page::kTypeLeaf, kUpkeepTdef);
      file.WritePage(ix.root, testing::EmptyLeaf(kUpkeepTdef));
    }
    const Bytes def = testing::BuildDefinition(table, defs);
    file.WritePage(kUpkeepTdef, Bytes(def.begin(), def.begin() + 4096));
    storage::PageWriter::CommitTransaction(*engine);
    return {dir, path, no, pages, engine};
  }

  MemoryIndexStore store{4};
  storage::TableDescriptor table;
};

const testing::RealIndexDef kPrimary{{0}, {1}, 0x01, 0};
const testing::RealIndexDef kByName{{1}, {1}, 0x00, 0};

TEST_F(UpkeepTest, RowCountsAndTheSkippedTables) {
  Bytes tdef = Define({kPrimary, kByName});
  storage::PutLe32(tdef.data() + 63, 5000);  // a first field outside 1..999 keeps its value
  storage::PutLe32(tdef.data() + 75, 5);
  table.RowCount = 42;
  const RowValues v = Row(1, u"a");
  Sync(tdef, kIndexInsert, &v, 70, 1);
  EXPECT_EQ(storage::Le32(tdef.data() + 63), 5000);
  EXPECT_EQ(storage::Le32(tdef.data() + 67), 42);
  EXPECT_EQ(storage::Le32(tdef.data() + 75), 42);
  EXPECT_EQ(storage::Le32(tdef.data() + 79), 42);
  EXPECT_EQ(CheckIndexTree(store, Root(tdef, 0)).entries.size(), 1u);

  // The storage table is never maintained, whatever the case and blanks.
  storage::TableDescriptor storageTable = table;
  storageTable.Name = u"  msysAccessStorage ";
  storageTable.RowCount = 7;
  const Bytes before = tdef;
  const int64_t writes = store.writes;
  SyncTableRealIndexes(store, storageTable, tdef, kIndexInsert, &v, 70, 2, 0, 0, nullptr);
  EXPECT_EQ(tdef, before);
  EXPECT_EQ(store.writes, writes);

  // No columns counted: nothing happens.
  Bytes noColumns = tdef;
  storage::PutLe16(noColumns.data() + 45, 0);
  SyncTableRealIndexes(store, table, noColumns, kIndexInsert, &v, 70, 3, 0, 0, nullptr);
  EXPECT_EQ(store.writes, writes);
}

TEST_F(UpkeepTest, KeyColumnsComeFromTheUsedSlots) {
  testing::RealIndexDef ix{{1}, {1}, 0, 0};
  Bytes tdef = Define({ix});
  // First slot empty, second slot the Name column.
  const Bytes def = testing::ReadDefinition(store, kUpkeepTdef, &tdef);
  const int64_t block = testing::RealIndexBlockOffset(def, 0);
  storage::PutLe16(tdef.data() + block + 4, 0xFFFF);
  storage::PutLe16(tdef.data() + block + 7, 1);
  tdef[block + 9] = 1;
  const RowValues v = Row(1, u"abc");
  Sync(tdef, kIndexInsert, &v, 70, 1);
  const EntryList e = CheckIndexTree(store, Root(tdef, 0)).entries;
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0], Bytes({0x7F, 0x4A, 0x4C, 0x4D, 0x01, 0x00, 0, 0, 70, 1}));
}

TEST_F(UpkeepTest, InPlaceUpdatesSkipIndexesWhoseKeyDidNotChange) {
  Bytes tdef = Define({kPrimary, kByName});
  const RowValues v = Row(1, u"Apple", 3);
  Sync(tdef, kIndexInsert, &v, 70, 1);
  const int32_t nameRoot = Root(tdef, 1);

  struct Case {
    RowValues next;
    bool nameIndexWritten;
  };
  const std::vector<Case> cases = {
      {Row(1, u"Apple", 9), false},              // a field outside every key
      {Row(1, u"APPLE", 9), false},              // a text key that changed only in case
      {Row(1, rt::Variant::Null(), 9), true},    // value to Null
      {Row(1, u"pear", 9), true},                // Null to a value
  };
  RowValues current = v;
  for (const Case& c : cases) {
    const int64_t writes = store.writes;
    table.RowCount = 1;
    Sync(tdef, kIndexUpdate, &c.next, 70, 1, 70, 1, &current);
    // The definition page is always written by the caller; index pages only when changed.
    EXPECT_EQ(store.writes - writes - 1, c.nameIndexWritten ? 1 : 0);
    current = c.next;
  }
  const EntryList e = CheckIndexTree(store, nameRoot).entries;
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0][0], 0x7F);
  EXPECT_EQ(e[0][1], 0x66);  // "pear"
}

TEST_F(UpkeepTest, AnUpdateThatLeavesEveryIndexAsItIsIsToldApart) {
  Bytes tdef = Define({kPrimary, kByName});
  const RowValues v = Row(1, u"Apple", 3);
  table.RowCount = 1;
  Sync(tdef, kIndexInsert, &v, 70, 1);

  struct Case {
    RowValues next;
    int32_t rowCount;
    bool leaves;
  };
  const std::vector<Case> cases = {
      {Row(1, u"Apple", 9), 1, true},   // a field outside every key
      {Row(1, u"APPLE", 9), 1, true},   // a text key that changed only in case
      {Row(2, u"Apple", 9), 1, false},  // the primary key
      {Row(1, u"pear", 9), 1, false},   // the key of the second index
      {Row(1, rt::Variant::Null(), 9), 1, false},
      {Row(1, u"Apple", 9), 2, false},  // index counters behind the row count
  };
  // One image of the page for every case: what it tells is read once and
  // asked again of each row and row count.
  const storage::PageRef page = std::make_shared<const Bytes>(tdef);
  for (const Case& c : cases) {
    table.RowCount = c.rowCount;
    EXPECT_EQ(UpdateLeavesIndexes(table, page, v, c.next), c.leaves);
    if (!c.leaves) continue;
    // What the whole upkeep would do then: nothing.
    Bytes after = tdef;
    const int64_t writes = store.writes;
    SyncTableRealIndexes(store, table, after, kIndexUpdate, &c.next, 70, 1, 70, 1, &v);
    EXPECT_EQ(after, tdef);
    EXPECT_EQ(store.writes, writes);
  }

  // A definition over two pages is left to the whole upkeep.
  Bytes wide = Define({kPrimary, kByName}, 1200);
  table.RowCount = 0;
  EXPECT_FALSE(UpdateLeavesIndexes(table, std::make_shared<const Bytes>(wide), v, Row(1, u"Apple", 9)));
}

TEST_F(UpkeepTest, ACollapsedRootIsRecorded) {
  Bytes tdef = Define({kPrimary});
  const int32_t firstRoot = Root(tdef, 0);
  for (int32_t id = 0; id < 1000; ++id) {
    const RowValues v = Row(id, u"x");
    Sync(tdef, kIndexInsert, &v, 100 + id / 200, static_cast<int16_t>(id % 200));
  }
  ASSERT_EQ(store.ReadPage(firstRoot)[0], page::kTypeIntermediate);
  for (int32_t id = 0; id < 1000; ++id) {
    Sync(tdef, kIndexDelete, nullptr, 0, 0, 100 + id / 200, static_cast<int16_t>(id % 200));
  }
  const int32_t root = Root(tdef, 0);
  EXPECT_NE(root, firstRoot);
  const testing::TreeReport t = CheckIndexTree(store, root);
  EXPECT_TRUE(t.error.empty()) << t.error;
  EXPECT_TRUE(t.entries.empty());
}

TEST_F(UpkeepTest, IndexesDefinedPastTheFirstDefinitionPageAreMaintained) {
  // Long column names push the index blocks onto a continuation page.
  Bytes tdef = Define({kPrimary, kByName}, 1200);
  ASSERT_NE(storage::Le32(tdef.data() + 4), 0);
  const Bytes def = testing::ReadDefinition(store, kUpkeepTdef, &tdef);
  ASSERT_GT(testing::RealIndexBlockOffset(def, 0), 4096);
  for (int32_t id = 0; id < 1500; ++id) {
    const RowValues v = Row(id, std::u16string(1, static_cast<char16_t>(u'a' + id % 26)));
    Sync(tdef, kIndexInsert, &v, 100 + id / 200, static_cast<int16_t>(id % 200));
  }
  for (int32_t i = 0; i < 2; ++i) {
    const testing::TreeReport t = CheckIndexTree(store, Root(tdef, i));
    EXPECT_TRUE(t.error.empty()) << t.error;
    EXPECT_EQ(t.entries.size(), 1500u);
  }
  // A root moved by a removal is written to the continuation page.
  const int32_t before = Root(tdef, 0);
  for (int32_t id = 0; id < 1500; ++id) Sync(tdef, kIndexDelete, nullptr, 0, 0, 100 + id / 200, static_cast<int16_t>(id % 200));
  EXPECT_NE(Root(tdef, 0), before);
  EXPECT_TRUE(CheckIndexTree(store, Root(tdef, 0)).entries.empty());
}

// A random workload of row writes over the Items table with its model: the
// rows as they should be, and the index entries they should have.
class RowWorkload {
 public:
  // sync(operation, new values, new pointer, old pointer, old values) hands
  // one row write to the index upkeep, with table.RowCount already set.
  using SyncFn = std::function<void(int32_t, const RowValues*, int32_t, int16_t, int32_t, int16_t, const RowValues*)>;

  RowWorkload(storage::TableDescriptor& table, uint32_t seed) : table_(table), rng_(seed) {}

  void Run(int ops, const SyncFn& sync) {
    for (int op = 0; op < ops; ++op) Step(sync);
  }

  // The walk of each index equals the model: the same entries, in key order.
  void Verify(IndexStore& store, const std::vector<int32_t>& roots, std::vector<int>* depths = nullptr) {
    const int16_t primaryColumns[] = {0};
    const int16_t nameColumns[] = {1};
    const uint8_t asc[] = {1};
    for (size_t i = 0; i < roots.size(); ++i) {
      EntryList expected;
      for (const auto& [id, s] : rows_) {
        Bytes key;
        ASSERT_TRUE(EncodeIndexKey(store.TextKeys(), table_, s.values, i == 0 ? primaryColumns : nameColumns, asc, 1, 0, s.page, s.slot, key));
        expected.push_back(key);
      }
      std::sort(expected.begin(), expected.end());
      const testing::TreeReport t = CheckIndexTree(store, roots[i]);
      ASSERT_TRUE(t.error.empty()) << "index " << i << ": " << t.error;
      ASSERT_EQ(t.entries.size(), expected.size()) << "index " << i;
      for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(EntryKeyPart(t.entries[k]), EntryKeyPart(expected[k])) << "index " << i << ", entry " << k;
      }
      EntryList walked = t.entries;
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked, expected) << "index " << i;
      if (depths) depths->push_back(t.depth);
    }
  }

  size_t size() const { return rows_.size(); }

 private:
  struct Stored {
    RowValues values;
    int32_t page;
    int16_t slot;
  };

  rt::Variant RandomName() {
    const uint32_t kind = rng_() % 100;
    if (kind < 4) return rt::Variant::Null();
    static const std::u16string alphabet = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -'_.,;&";
    static const std::u16string foreign = u"\u00E9\u00FC\u00DF\u0436\u4E2D\u00C5";
    const size_t length = kind < 5 ? 200 + rng_() % 100 : rng_() % 40;
    std::u16string s;
    for (size_t i = 0; i < length; ++i) s.push_back(alphabet[rng_() % alphabet.size()]);
    if (kind >= 95 && !s.empty()) s[rng_() % s.size()] = foreign[rng_() % foreign.size()];
    return rt::Variant(s);
  }

  void NewPointer(int32_t& page, int16_t& slot) {
    page = 1000 + nextPointer_ / 200;
    slot = static_cast<int16_t>(nextPointer_ % 200);
    ++nextPointer_;
  }

  void Step(const SyncFn& sync) {
    const uint32_t dice = rng_() % 100;
    if (dice < 55 || ids_.empty()) {
      const int32_t id = static_cast<int32_t>((static_cast<uint64_t>(nextId_++) * 2654435761u) % 1000003u);
      Stored s{{rt::Variant(id), RandomName(), rt::Variant(static_cast<int16_t>(rng_() % 100))}, 0, 0};
      NewPointer(s.page, s.slot);
      table_.RowCount = static_cast<int32_t>(rows_.size() + 1);
      sync(kIndexInsert, &s.values, s.page, s.slot, 0, 0, nullptr);
      rows_[id] = s;
      ids_.push_back(id);
    } else if (dice < 80) {
      Stored& s = rows_[ids_[rng_() % ids_.size()]];
      RowValues next = s.values;
      const uint32_t what = rng_() % 10;
      if (what < 6) next[1] = RandomName();
      if (what >= 6 && what < 8) next[2] = rt::Variant(static_cast<int16_t>(rng_() % 100));
      if (what == 8 && next[1].isString()) next[1] = rt::Variant(rt::UpperCase(next[1].str()));
      int32_t page = s.page;
      int16_t slot = s.slot;
      if (rng_() % 3 == 0) NewPointer(page, slot);
      sync(kIndexUpdate, &next, page, slot, s.page, s.slot, &s.values);
      s = Stored{next, page, slot};
    } else {
      const size_t at = rng_() % ids_.size();
      const int32_t id = ids_[at];
      const Stored s = rows_[id];
      table_.RowCount = static_cast<int32_t>(rows_.size() - 1);
      // A few deletes reach the upkeep without the row's values (the walk
      // over the leaves), the others with them (the search).
      const bool withValues = rng_() % 500 != 0;
      sync(kIndexDelete, nullptr, 0, 0, s.page, s.slot, withValues ? &s.values : nullptr);
      rows_.erase(id);
      ids_[at] = ids_.back();
      ids_.pop_back();
    }
  }

  storage::TableDescriptor& table_;
  std::mt19937 rng_;
  std::unordered_map<int32_t, Stored> rows_;
  std::vector<int32_t> ids_;  // keys of rows_, for picking one at random
  int32_t nextId_ = 0;
  int32_t nextPointer_ = 0;
};

#if defined(__SANITIZE_ADDRESS__)
#define QD_INDEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD_INDEX_SANITIZED 1
#endif
#endif
#ifdef QD_INDEX_SANITIZED
constexpr int kRandomRowWrites = 50000;  // the sanitizer build checks memory use, not volume
#else
constexpr int kRandomRowWrites = 200000;
#endif

// Random inserts, updates and deletes of 200 000 rows through the index
// upkeep; afterwards each index holds exactly the table's rows in key order
// and every page obeys the layout.
TEST_F(UpkeepTest, RandomRowWritesKeepBothIndexesExact) {
  Bytes tdef = Define({kPrimary, kByName});
  RowWorkload work(table, 20240611);
  work.Run(kRandomRowWrites, [&](int32_t op, const RowValues* nv, int32_t np, int16_t nr, int32_t op2, int16_t or2,
                       const RowValues* ov) { Sync(tdef, op, nv, np, nr, op2, or2, ov); });
  std::vector<int> depths;
  work.Verify(store, {Root(tdef, 0), Root(tdef, 1)}, &depths);
  ASSERT_EQ(depths.size(), 2u);
  EXPECT_GE(depths[0], 2);
  EXPECT_GE(depths[1], kRandomRowWrites >= 200000 ? 3 : 2);
  EXPECT_EQ(storage::Le32(tdef.data() + 67), static_cast<int32_t>(work.size()));
}

// The same workload on a database file, in several transactions, one of them
// rolled back; the indexes are checked again after the file is reopened.
TEST_F(UpkeepTest, RandomRowWritesSurviveReopeningTheFile) {
  auto [dir, path, no, pages, engine] = CreateIndexedFile();
  RowWorkload work(table, 77);
  auto syncFile = [&](int32_t op, const RowValues* nv, int32_t np, int16_t nr, int32_t op2, int16_t or2,
                      const RowValues* ov) {
    Bytes tdef = storage::CatalogReader::ReadPageBytes(*engine, pages, kUpkeepTdef);
    SyncTableRealIndexes(*engine, pages, table, tdef, op, nv, np, nr, op2, or2, ov);
    storage::PageWriter::WritePageBytes(*engine, pages, kUpkeepTdef, tdef);
  };
  auto currentRoots = [&](IndexStore& s) {
    const Bytes def = s.ReadPage(kUpkeepTdef);
    return std::vector<int32_t>{storage::Le32(def.data() + testing::RealIndexBlockOffset(def, 0) + 38),
                                storage::Le32(def.data() + testing::RealIndexBlockOffset(def, 1) + 38)};
  };
  for (int t = 0; t < 4; ++t) {
    storage::PageWriter::BeginTransaction(*engine, rt::U(path), pages);
    work.Run(5000, syncFile);
    storage::PageWriter::CommitTransaction(*engine);
  }
  {
    // Writes rolled back leave the committed trees as they were.
    storage::PageWriter::BeginTransaction(*engine, rt::U(path), pages);
    RowWorkload scratch(table, 5);
    scratch.Run(3000, syncFile);
    storage::PageWriter::RollbackTransaction(pages, *engine);
  }
  CloseIndexedFile(no, engine);

  engine = OpenIndexedFile(path, no, pages);
  StorageIndexStore reopened(*engine, pages);
  work.Verify(reopened, currentRoots(reopened));
  CloseIndexedFile(no, engine);
  std::filesystem::remove_all(dir);
}

// Rows put in one at a time, in the orders that reach the insert's shortcuts
// (rising and falling keys, random ones, runs of one text key, keys long
// enough to split leaves at every level): written through the file's page
// cache, each index is page for page the tree a store without shared images
// builds from the same inserts (which reads and lays every leaf out whole),
// holds exactly the rows' keys in key order with every leaf laid out as its
// entries laid anew lay it (with the prefix of a rewrite or of a split),
// finds every row's entry by a lookup, and a key the primary key holds
// already is refused with nothing of its tree written.
TEST_F(UpkeepTest, SingleInsertsBuildTheTreesALayoutAnewWouldHold) {
  struct Order {
    const char* name;
    std::function<std::u16string(int32_t, std::mt19937&)> text;
    bool falling;
    bool shuffled;
  };
  const auto number = [](int32_t i, int width) {
    std::string s = std::to_string(i);
    return rt::U(std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s);
  };
  const std::vector<Order> orders = {
      {"rising", [&](int32_t i, std::mt19937&) { return u"N" + number(i, 6); }, false, false},
      {"falling", [&](int32_t i, std::mt19937&) { return u"N" + number(i, 6); }, true, false},
      {"random", [&](int32_t, std::mt19937& rng) { return u"N" + number(static_cast<int32_t>(rng() % 1000000), 6); },
       false, true},
      {"duplicates", [&](int32_t, std::mt19937& rng) { return u"shelf " + number(static_cast<int32_t>(rng() % 7), 1); },
       false, true},
      {"long keys", [&](int32_t i, std::mt19937&) { return number(i * 7919 % 3001, 5) + std::u16string(180, u'k'); },
       false, true},
  };
  constexpr int32_t kRows = 3000;
  const int16_t primaryColumns[] = {0};
  const int16_t nameColumns[] = {1};
  const uint8_t asc[] = {1};
  const int16_t unique[] = {0};
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    std::mt19937 rng(31);
    std::vector<int32_t> ids(kRows);
    for (int32_t i = 0; i < kRows; ++i) ids[i] = order.falling ? kRows - i : i + 1;
    if (order.shuffled) std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<RowValues> rows;
    for (int32_t id : ids) rows.push_back(Row(id, rt::Variant(order.text(id, rng))));
    const auto pointer = [](size_t i) { return std::pair{100 + static_cast<int32_t>(i / 200), static_cast<int16_t>(i % 200)}; };

    // The file, through the page cache and the page writer.
    auto [dir, path, no, pages, engine] = CreateIndexedFile();
    storage::PageWriter::BeginTransaction(*engine, rt::U(path), pages);
    table.RowCount = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      ++table.RowCount;
      Bytes tdef = storage::CatalogReader::ReadPageBytes(*engine, pages, kUpkeepTdef);
      SyncTableRealIndexes(*engine, pages, table, tdef, kIndexInsert, &rows[i], pointer(i).first, pointer(i).second, 0,
                           0, nullptr, unique);
      storage::PageWriter::WritePageBytes(*engine, pages, kUpkeepTdef, tdef);
    }
    StorageIndexStore file(*engine, pages);

    // The same inserts into pages in memory, laid out as the file's are.
    MemoryIndexStore plain{60};
    plain.textKeysFitted = plain.textKeys.CatalogLearned = true;
    std::vector<testing::RealIndexDef> defs = {kPrimary, kByName};
    for (auto& ix : defs) {
      ix.root = plain.AllocatePage(page::kTypeLeaf, kUpkeepTdef);
      plain.pages[ix.root] = testing::EmptyLeaf(kUpkeepTdef);
    }
    Bytes plainTdef = testing::StoreDefinition(plain, kUpkeepTdef, testing::BuildDefinition(table, defs));
    table.RowCount = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      ++table.RowCount;
      SyncTableRealIndexes(plain, table, plainTdef, kIndexInsert, &rows[i], pointer(i).first, pointer(i).second, 0, 0,
                           nullptr, unique);
      plain.WritePage(kUpkeepTdef, plainTdef);
    }
    ASSERT_EQ(file.TotalPages(), plain.TotalPages());
    for (int32_t p = 60; p < plain.TotalPages(); ++p) ASSERT_EQ(file.ReadPage(p), plain.pages[p]) << "page " << p;

    const Bytes def = file.ReadPage(kUpkeepTdef);
    for (int32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "primary key" : "by name");
      const int32_t root = storage::Le32(def.data() + testing::RealIndexBlockOffset(def, i) + 38);
      const std::span<const int16_t> columns = i == 0 ? std::span<const int16_t>(primaryColumns) : nameColumns;
      std::vector<Bytes> keys;
      for (size_t r = 0; r < rows.size(); ++r) {
        Bytes key;
        ASSERT_TRUE(EncodeIndexKey(file.TextKeys(), table, rows[r], columns, asc, 1, 0, pointer(r).first,
                                   pointer(r).second, key));
        keys.push_back(std::move(key));
      }
      const testing::TreeReport t = CheckIndexTree(file, root);
      ASSERT_TRUE(t.error.empty()) << t.error;
      // The entries are the rows' keys, in key order; equal keys that span
      // leaves stand in the order the inserts put them (a search passes the
      // row pointers over), each leaf's in row order.
      const auto whole = [](const Bytes& a, const Bytes& b) { return CompareIndexKeys(a, b) < 0; };
      std::vector<Bytes> walked = t.entries;
      for (size_t k = 1; k < walked.size(); ++k) ASSERT_LE(CompareEntryKeyParts(walked[k - 1], walked[k]), 0) << k;
      std::sort(walked.begin(), walked.end(), whole);
      std::sort(keys.begin(), keys.end(), whole);
      ASSERT_EQ(walked, keys);
      if (order.name == std::string("long keys") && i == 1) {
        EXPECT_GE(t.depth, 3);
      }
      for (int32_t leaf : CollectIndexTreePages(file, root, true)) {
        const Bytes page = file.ReadPage(leaf);
        int32_t lastEnd = 0;
        const EntryList entries = ParseIndexPageEntries(page, lastEnd);
        const EntryViews views = ViewsOf(entries);
        // A leaf keeps the prefix a rewrite gives it, or the one a split
        // gave it (what its entries share) until its next rewrite.
        const int32_t last = static_cast<int32_t>(views.size()) - 1;
        const int32_t prefix = storage::Le16(page.data() + page::kPrefixLengthOffset);
        ASSERT_TRUE(prefix == LeafRewritePrefix(views) || prefix == RunPrefixLength(views, 0, last, 255))
            << "leaf " << leaf;
        Bytes anew = page;
        std::fill(anew.begin() + page::kBitmaskOffset, anew.end(), uint8_t{0});
        LayIndexPageEntries(anew, views, 0, last, prefix);
        ASSERT_EQ(page, anew) << "leaf " << leaf;
      }
      // A lookup starts at the leaf the search gives and walks on while the
      // leaves hold the key.
      for (const Bytes& key : keys) {
        const LeafSearch found = SearchLeafFor(file, root, key);
        ASSERT_EQ(found.stop, LeafSearch::Stop::None);
        bool held = false;
        for (int32_t leaf = found.leaf; leaf != 0 && !held;) {
          const Bytes page = file.ReadPage(leaf);
          const EntryList entries = ParseIndexPageEntries(page);
          held = std::find(entries.begin(), entries.end(), key) != entries.end();
          if (entries.empty() || CompareEntryKeyParts(entries.back(), key) > 0) break;
          leaf = storage::Le32(page.data() + page::kNextPageOffset);
        }
        ASSERT_TRUE(held);
      }
    }

    // A second row with a stored primary key is refused by the descent that
    // places it, before its tree is written.
    const int32_t primaryRoot = storage::Le32(def.data() + testing::RealIndexBlockOffset(def, 0) + 38);
    std::vector<std::pair<int32_t, Bytes>> before;
    for (int32_t p : CollectIndexTreePages(file, primaryRoot, false)) before.emplace_back(p, file.ReadPage(p));
    const RowValues again = Row(ids[kRows / 2], rt::Variant(u"another"));
    Bytes tdef = storage::CatalogReader::ReadPageBytes(*engine, pages, kUpkeepTdef);
    try {
      SyncTableRealIndexes(*engine, pages, table, tdef, kIndexInsert, &again, 200, 0, 0, 0, nullptr, unique);
      ADD_FAILURE() << "a stored key was taken";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 3022);
    }
    for (const auto& [p, image] : before) ASSERT_EQ(file.ReadPage(p), image) << "page " << p;
    storage::PageWriter::RollbackTransaction(pages, *engine);
    CloseIndexedFile(no, engine);
    std::filesystem::remove_all(dir);
  }
}

// Rising keys go to the end of the last leaf without a descent while its
// pages keep the images the last insert left: a statement rolled back, rows
// removed from the end and a key equal to the highest stored one each send
// the next insert down the tree again, and the trees hold exactly the keys
// of the rows kept.
TEST_F(UpkeepTest, RisingKeysAfterRollbacksAndRemovalsLandInSoundTrees) {
  auto [dir, path, no, pages, engine] = CreateIndexedFile();
  storage::PageWriter::BeginTransaction(*engine, rt::U(path), pages);
  const int16_t unique[] = {0};
  const auto values = [](int32_t id) { return Row(id, rt::Variant(u"N" + rt::U(std::to_string(100000 + id)))); };
  const auto pointer = [](int32_t id) { return std::pair{100 + id / 200, static_cast<int16_t>(id % 200)}; };
  const auto write = [&](int32_t op, int32_t id) {
    const RowValues v = values(id);
    Bytes tdef = storage::CatalogReader::ReadPageBytes(*engine, pages, kUpkeepTdef);
    const auto [page, row] = pointer(id);
    if (op == kIndexInsert) {
      ++table.RowCount;
      SyncTableRealIndexes(*engine, pages, table, tdef, op, &v, page, row, 0, 0, nullptr, unique);
    } else {
      --table.RowCount;
      SyncTableRealIndexes(*engine, pages, table, tdef, op, nullptr, 0, 0, page, row, &v);
    }
    storage::PageWriter::WritePageBytes(*engine, pages, kUpkeepTdef, tdef);
  };
  table.RowCount = 0;
  std::vector<int32_t> kept;
  for (int32_t id = 1; id <= 4000; ++id) {
    if (id % 7 == 0) {  // written in a statement that is rolled back (some of them split a leaf)
      ASSERT_TRUE(storage::PageWriter::BeginStatement(*engine));
      write(kIndexInsert, id);
      storage::PageWriter::RollbackStatement(*engine, pages);
      --table.RowCount;
      continue;
    }
    if (id == 3000) {  // the rows from 1000 on leave the tree's end, and their leaves with them
      for (; !kept.empty() && kept.back() >= 1000; kept.pop_back()) write(kIndexDelete, kept.back());
    }
    write(kIndexInsert, id);
    kept.push_back(id);
  }
  StorageIndexStore file(*engine, pages);
  const Bytes def = file.ReadPage(kUpkeepTdef);
  const int32_t primaryRoot = storage::Le32(def.data() + testing::RealIndexBlockOffset(def, 0) + 38);
  // The highest key again is refused, with the primary key's tree unwritten.
  std::vector<std::pair<int32_t, Bytes>> before;
  for (int32_t p : CollectIndexTreePages(file, primaryRoot, false)) before.emplace_back(p, file.ReadPage(p));
  try {
    const RowValues again = Row(kept.back(), rt::Variant(u"another"));
    Bytes tdef = storage::CatalogReader::ReadPageBytes(*engine, pages, kUpkeepTdef);
    SyncTableRealIndexes(*engine, pages, table, tdef, kIndexInsert, &again, 190, 0, 0, 0, nullptr, unique);
    ADD_FAILURE() << "a stored key was taken";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 3022);
  }
  for (const auto& [p, image] : before) ASSERT_EQ(file.ReadPage(p), image) << "page " << p;

  const int16_t columns[2][1] = {{0}, {1}};
  const uint8_t asc[] = {1};
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const int32_t root = storage::Le32(def.data() + testing::RealIndexBlockOffset(def, i) + 38);
    const testing::TreeReport t = CheckIndexTree(file, root);
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_GE(t.depth, 2);
    EntryList keys;
    for (int32_t id : kept) {
      Bytes key;
      ASSERT_TRUE(EncodeIndexKey(file.TextKeys(), table, values(id), columns[i], asc, 1, 0, pointer(id).first,
                                 pointer(id).second, key));
      keys.push_back(std::move(key));
    }
    ASSERT_EQ(t.entries, keys);
  }
  storage::PageWriter::RollbackTransaction(pages, *engine);
  CloseIndexedFile(no, engine);
  std::filesystem::remove_all(dir);
}

// The leaf a search from root reaches, page by page.
int32_t DescendTo(IndexStore& store, int32_t root, const Bytes& key) {
  int32_t p = root;
  for (Bytes page = store.ReadPage(p); page[page::kTypeOffset] == page::kTypeIntermediate; page = store.ReadPage(p))
    p = SearchChild(page, key);
  return p;
}

// Rising keys of one index between the random ones of another: each search
// after the first in a leaf reuses the last descent of its tree, and lands
// where a descent page by page lands, for every entry's key taken in order,
// in reverse order and at random (the keys that close a leaf included).
TEST_F(UpkeepTest, SearchesReusingADescentLandOnTheLeafOfAFullDescent) {
  auto [dir, path, no, pages, engine] = CreateIndexedFile();
  storage::PageWriter::BeginTransaction(*engine, rt::U(path), pages);
  std::mt19937 rng(5);
  for (int32_t id = 1; id <= 6000; ++id) {
    const RowValues values = Row(id, rt::Variant(u"N" + rt::U(std::to_string(rng() % 100000))));
    Bytes tdef = storage::CatalogReader::ReadPageBytes(*engine, pages, kUpkeepTdef);
    SyncTableRealIndexes(*engine, pages, table, tdef, kIndexInsert, &values, 100 + id / 200, static_cast<int16_t>(id % 200),
                         0, 0, nullptr);
    storage::PageWriter::WritePageBytes(*engine, pages, kUpkeepTdef, tdef);
  }
  StorageIndexStore file(*engine, pages);
  const Bytes def = file.ReadPage(kUpkeepTdef);
  for (int i = 0; i < 2; ++i) {
    const int32_t root = storage::Le32(def.data() + testing::RealIndexBlockOffset(def, i) + 38);
    ASSERT_EQ(file.ReadPage(root)[page::kTypeOffset], page::kTypeIntermediate);
    std::vector<Bytes> keys;
    for (int32_t leaf = DescendTo(file, root, Bytes(1, 0)); leaf != 0;) {
      const Bytes page = file.ReadPage(leaf);
      for (Bytes& e : ParseIndexPageEntries(page)) keys.push_back(std::move(e));
      leaf = storage::Le32(page.data() + page::kNextPageOffset);
    }
    ASSERT_GT(keys.size(), 5000u);
    std::vector<Bytes> orders = keys;
    orders.insert(orders.end(), keys.rbegin(), keys.rend());
    std::shuffle(keys.begin(), keys.end(), rng);
    orders.insert(orders.end(), keys.begin(), keys.end());
    for (const Bytes& key : orders) {
      const LeafSearch found = SearchLeafFor(file, root, key);
      ASSERT_EQ(found.stop, LeafSearch::Stop::None);
      ASSERT_EQ(found.leaf, DescendTo(file, root, key)) << "index " << i;
    }
  }
  storage::PageWriter::RollbackTransaction(pages, *engine);
  CloseIndexedFile(no, engine);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace idx
