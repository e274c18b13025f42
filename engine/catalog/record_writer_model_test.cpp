// Random inserts, updates and deletes checked against an in-memory model:
// every row reads back equal, scans see each record once, the free space of
// every data page is accounted, and no long-value row is leaked or lost.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "automation/text.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_value_format.h"
#include "engine/catalog/record_writer.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/storage/data_page_slots.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace rows {
namespace {

using storage::Bytes;
using testing::Col;
using testing::TestDb;
namespace dp = storage::datapage;
using Values = std::vector<rt::Variant>;
using Key = std::pair<int32_t, int32_t>;

// Column order carries meaning: Column(c) builds values by position, and LongValueRows takes memo
// and pic to be variable columns 1 and 2, counted after name.
const std::vector<Col> kColumns = {{u"n", 4, true, 0, 0, 4},
                                   {u"name", 10, false, 0, 0, 255, 0, 0, false, true},
                                   {u"memo", 12, false, 0, 1},
                                   {u"flag", 1},
                                   {u"pic", 11, false, 0, 2},
                                   {u"x", 7, true, 4, 0, 8}};

// Step makes one random change in the database and the same change in rows_; Check then compares
// the stored pages with rows_. Rows are keyed by page and slot, so an update that moves a record
// moves its key too.
class Model {
 public:
  // The fixed seed repeats the same steps on a rerun, so a failing step number can be reproduced.
  explicit Model(TestDb& db) : db_(db), rng_(12345) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::u16string Text(int len) {
    std::u16string s;
    for (int i = 0; i < len; ++i) s.push_back(char16_t(u'a' + Pick(0, 25)));
    return s;
  }
  // The ranges cover the ways a long value is stored. For pic, 40 to 60 bytes stay inside the row,
  // 700 to 1900 take one long-value row, and 2100 to 5000 fall on both sides of the 4000-byte step
  // from a single row to a chain.
  int Size() {
    switch (Pick(0, 4)) {
      case 0: return Pick(0, 20);
      case 1: return Pick(40, 60);
      case 2: return Pick(700, 1900);
      case 3: return Pick(2100, 5000);
      default: return Pick(1, 3);
    }
  }
  rt::Variant Column(int c) {
    switch (c) {
      case 0: return Pick(0, 5) == 0 ? rt::Variant::Null() : rt::Variant(int32_t(Pick(-100000, 100000)));
      case 1: {
        int kind = Pick(0, 9);
        if (kind == 0) return rt::Variant::Null();
        // Kinds 1 to 5 give short names, 6 to 8 middling ones, and 9 a name that fills a large
        // part of a page. Updates that switch between them make rows outgrow their page.
        return rt::Variant(Text(kind < 6 ? Pick(0, 20) : kind < 9 ? Pick(200, 900) : Pick(1500, 2500)));
      }
      case 2: return Pick(0, 3) == 0 ? rt::Variant::Null() : rt::Variant(Text(Size()));
      case 3: return rt::Variant(Pick(0, 1) == 1);
      case 4: {
        if (Pick(0, 3) == 0) return rt::Variant::Null();
        // Size() may return 0; raising it to 1 keeps an empty byte array out of the model.
        Bytes b(std::max(1, Size()));
        for (auto& x : b) x = static_cast<uint8_t>(Pick(0, 255));
        return rt::Variant::FromBytes(b);
      }
      // Eighths have an exact binary form, so the value read back can be compared for equality.
      default: return Pick(0, 4) == 0 ? rt::Variant::Null() : rt::Variant(Pick(-1000, 1000) / 8.0);
    }
  }
  Values Random() {
    Values v;
    for (int c = 0; c < 6; ++c) v.push_back(Column(c));
    return v;
  }

  // Of 20 draws 9 insert, 7 update and 4 delete, so the table grows over a run. An empty table has
  // no row to change, so the step inserts.
  void Step() {
    const int op = rows_.empty() ? 0 : Pick(0, 19);
    if (op < 9) {
      Values v = Random();
      // The page an insert must take: the last insert's page when the row
      // fits there, else the highest-numbered data page with room, else a
      // new one.
      std::map<int32_t, int32_t> room;
      for (int32_t p : storage::FindAllDataPages(db_.Engine(), db_.pages(), db_.tdefPage))
        room[p] = storage::RoomForNewRow(db_.Read(p), db_.tdefPage);
      // The hint and the room map are taken before the insert, because they must describe the
      // state in which the insert chose its page.
      const LastInsertPage hint = GetLastInsertPage(db_.Engine());
      int32_t page = 0;
      int16_t slot = 0;
      ASSERT_TRUE(InsertRecord(db_.Engine(), db_.pages(), db_.table, v, page, slot, false));
      ASSERT_TRUE(rows_.emplace(Key{page, slot}, v).second) << rt::Utf16ToUtf8(storage::FormatRowLocator(page, slot));
      const int32_t length = static_cast<int32_t>(ReadRowSlot(db_.Engine(), db_.pages(), page, slot).size());
      int32_t expected = 0;
      // The count() test keeps operator[] from adding a page the table does not own. Example: a
      // 300-byte row, hinted page 60 with room 100, page 58 with room 400: the hint fails, the
      // walk from the highest page skips 60 and settles on 58.
      if (hint.tdefPage == db_.tdefPage && room.count(hint.page) && room[hint.page] >= length) expected = hint.page;
      for (auto it = room.rbegin(); expected == 0 && it != room.rend(); ++it)
        if (it->second >= length) expected = it->first;
      if (expected != 0) {
        ASSERT_EQ(page, expected) << "row of " << length << " bytes";
      } else {
        ASSERT_FALSE(room.count(page)) << "row of " << length << " bytes";
      }
    } else if (op < 16) {
      auto it = std::next(rows_.begin(), Pick(0, static_cast<int>(rows_.size()) - 1));
      Values v = it->second;
      std::vector<bool> flags(6, false);
      for (int c = 0; c < 6; ++c) {
        // About half the columns get new values; the others keep the model's, so v is a complete
        // row even when no flags are passed.
        if (Pick(0, 1)) {
          v[c] = Column(c);
          flags[c] = true;
        }
      }
      const bool withFlags = Pick(0, 3) != 0;
      int32_t page = 0;
      int16_t slot = 0;
      ASSERT_TRUE(UpdateRowInPlace(db_.Engine(), db_.pages(), db_.table, it->first.first,
                                   static_cast<int16_t>(it->first.second), v, page, slot,
                                   withFlags ? &flags : nullptr));
      if (Key{page, slot} != it->first) ++moves_;
      // The old key goes first: an update in place returns the same key, and emplace would refuse
      // it while the old entry stands.
      rows_.erase(it);
      ASSERT_TRUE(rows_.emplace(Key{page, slot}, v).second);
    } else {
      auto it = std::next(rows_.begin(), Pick(0, static_cast<int>(rows_.size()) - 1));
      ASSERT_TRUE(RecordWriter::DeleteRecord(db_.Engine(), db_.pages(), db_.table, it->first.first,
                                             static_cast<int16_t>(it->first.second)));
      rows_.erase(it);
    }
  }

  // Long-value rows a stored row references.
  int LongValueRows(const Bytes& row) {
    int count = 0;
    const int L = static_cast<int>(row.size());
    // The row is read from its tail: M is the size of the null mask for the column count at the
    // row's start, P the mask's start, and V the variable column count stored just before it. Six
    // columns give a mask of 1 byte.
    const int M = (storage::Le16(row.data()) + 7) / 8, P = L - M, V = storage::Le16(row.data() + P - 2);
    auto entry = [&](int j) { return storage::Le16(row.data() + P - 4 - 2 * j); };
    for (int j : {1, 2}) {
      const int a = entry(j), b = j + 1 < V ? entry(j + 1) : storage::Le16(row.data() + P - 4 - 2 * V);
      // A null column spans no bytes, so it holds no reference to count.
      if (b - a < lvfmt::kRefSize) continue;
      const int len = row[a] | (row[a + 1] << 8) | (row[a + 2] << 16);
      if (row[a + 3] == lvfmt::kFlagSingleRow) count += 1;
      // The division rounds up: 5000 bytes in chunks of 4072 make 2 rows. An inline value matches
      // neither flag and adds nothing.
      if (row[a + 3] == lvfmt::kFlagChain) count += (len + lvfmt::kChainChunk - 1) / lvfmt::kChainChunk;
    }
    return count;
  }

  void Check() {
    storage::FileEngine& f = db_.Engine();
    const int32_t n = db_.pages();
    std::map<Key, Values> seen;
    int referenced = 0;
    for (int32_t p : storage::FindAllDataPages(f, n, db_.tdefPage)) {
      Bytes page = db_.Read(p);
      ASSERT_EQ(page[0], 1);
      const int32_t slots = SlotCount(page);
      ASSERT_LE(slots, 256);
      EXPECT_EQ(storage::Le16(page.data() + dp::kFreeSpaceOffset), FreeSpaceFor(slots, GetLowestRowStart(page, slots)))
          << "page " << p;
      for (int32_t s = 0; s < slots; ++s) {
        // The mask covers both flag bits. Deleted means both are set, while pointer and overflow
        // have one each, so the comparisons must be for equality. A moved record is counted at its
        // pointer slot, through which ReadRowSlot fetches the overflow row.
        const uint16_t flags = SlotWord(page, s) & dp::kSlotDeleted;
        pointers_ += flags == dp::kSlotPointer;
        if (flags == dp::kSlotDeleted || flags == dp::kSlotOverflow) continue;  // as a table scan does
        Bytes row = ReadRowSlot(f, n, p, s);
        ASSERT_FALSE(row.empty()) << rt::Utf16ToUtf8(storage::FormatRowLocator(p, s));
        referenced += LongValueRows(row);
        seen.emplace(Key{p, s}, RowDecoder::CrackJet4Row(f, n, row, db_.table));
      }
    }
    ASSERT_EQ(seen.size(), rows_.size());
    for (const auto& [key, values] : rows_) {
      auto it = seen.find(key);
      ASSERT_NE(it, seen.end()) << rt::Utf16ToUtf8(storage::FormatRowLocator(key.first, key.second));
      for (size_t c = 0; c < values.size(); ++c) ASSERT_EQ(it->second[c], values[c]) << "column " << c;
    }
    EXPECT_EQ(storage::Le32(db_.Read(db_.tdefPage).data() + storage::tdef::kRowCount),
              static_cast<int32_t>(rows_.size()));
    int live = 0;
    // This walk covers the long-value pages of the whole file, whichever table they serve, so the
    // equality below also needs the other tables to reference no long-value rows.
    for (int32_t p = 1; p < n; ++p) {
      Bytes page = db_.Read(p);
      if (page[0] != 1 || std::memcmp(page.data() + dp::kOwnerOffset, dp::kLongValueMarker, 4) != 0) continue;
      for (int32_t s = 0; s < SlotCount(page); ++s) live += (SlotWord(page, s) & dp::kSlotDeleted) != dp::kSlotDeleted;
    }
    EXPECT_EQ(live, referenced);
  }

  std::map<Key, Values> rows_;
  int moves_ = 0;     // updates that moved a record to another slot
  int pointers_ = 0;  // pointer slots met by the checks

 private:
  TestDb& db_;
  std::mt19937 rng_;
};

void RunModel(const std::u16string& tableName) {
  TestDb db(kColumns, tableName);
  Model model(db);
  storage::PageWriter::BeginTransaction(db.Engine(), db.db->path, db.pages());
  for (int i = 1; i <= 3000; ++i) {
    ASSERT_NO_FATAL_FAILURE(model.Step()) << "step " << i;
    if (i % 250 == 0) {
      ASSERT_NO_FATAL_FAILURE(model.Check()) << "after step " << i;
    }
  }
  storage::PageWriter::CommitTransaction(db.Engine());
  db.db->Close();
  // Reopening makes the last check read what reached the file. The model holds only the TestDb and
  // asks it for the engine anew, so it can go on using it.
  db.db = std::make_unique<storage::testing::OpenDb>(db.path);
  model.Check();
  // The run must have exercised the moving paths.
  if (tableName == u"T") {
    // An ordinary table reports a new place for a moved row, which moves_ counts; the storage
    // table keeps the home place, so only its pointer slots show a move.
    EXPECT_GT(model.moves_, 20);
  } else {
    EXPECT_GT(model.pointers_, 20);
  }
}

TEST(RecordWriterModel, OrdinaryTable) { RunModel(u"T"); }
TEST(RecordWriterModel, StorageTableWithPointerSlots) { RunModel(u"MSysAccessStorage"); }

}  // namespace
}  // namespace rows
