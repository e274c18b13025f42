// The row cursor over a scratch table: the rows and places the slots give,
// column subsets decoded on demand, and rows that moved or were deleted.
#include "engine/rows/table_cursor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "automation/error.h"
#include "engine/rows/data_page.h"
#include "engine/catalog/record_writer.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"

namespace rows {
namespace {

using testing::Col;
using testing::TestDb;
using Values = std::vector<rt::Variant>;

// id (Long), name (Text), memo (Memo), ok (Yes/No), qty (Integer)
const std::vector<Col> kItems = {{u"id", 4, true, 0, 0, 4},
                                 {u"name", 10, false, 0, 0, 255, 0, 0, false, true},
                                 {u"memo", 12, false, 0, 1},
                                 {u"ok", 1},
                                 {u"qty", 3, true, 4, 0, 2}};

Values Item(int32_t id, std::u16string name, rt::Variant memo = rt::Variant::Null()) {
  return {rt::Variant(id), rt::Variant(std::move(name)), std::move(memo), rt::Variant(id % 2 == 0),
          rt::Variant(static_cast<int16_t>(id * 3))};
}

// Counts the column decodes: the cursor asks whether to read long values
// once for every column it decodes.
class CountingSource final : public RowPageSource {
 public:
  CountingSource(storage::FileEngine& file, const int32_t& pages) : inner_(file, pages) {}
  storage::FileEngine& Engine() override { return inner_.Engine(); }
  int32_t TotalPages() const override { return inner_.TotalPages(); }
  storage::PageRef HoldPage(int32_t page) override { return inner_.HoldPage(page); }
  std::vector<int32_t> FindAllDataPages(int32_t tdefPage) override { return inner_.FindAllDataPages(tdefPage); }
  bool ReadsLongValues() const override {
    ++decodes;
    return true;
  }
  mutable int64_t decodes = 0;

 private:
  FilePageSource inner_;
};

class TableCursorTest : public ::testing::Test {
 protected:
  TableCursorTest() : db(kItems, u"Items") {}

  RowPlace Insert(const Values& v) {
    RowPlace at;
    int16_t slot = 0;
    EXPECT_TRUE(InsertRecord(db.Engine(), db.pages(), db.table, v, at.page, slot, false));
    at.slot = slot;
    return at;
  }
  // The rows the cursor gives, by id, with their places.
  std::map<int32_t, std::pair<RowPlace, Values>> ScanAll() {
    FilePageSource source(db.Engine(), db.pages());
    TableCursor cursor(source, db.table);
    std::map<int32_t, std::pair<RowPlace, Values>> out;
    while (cursor.Next()) {
      const int32_t id = cursor.Value(0).long_();
      EXPECT_EQ(out.count(id), 0u) << "row " << id << " read twice";
      out[id] = {cursor.Place(), cursor.TakeRow()};
    }
    return out;
  }

  TestDb db;
};

TEST_F(TableCursorTest, GivesEveryLiveRowOnceAsTheDecoderReadsItsSlot) {
  std::map<int32_t, Values> expected;
  std::map<int32_t, RowPlace> placed;
  const std::u16string longText(6000, u'm');  // a memo on long-value pages
  for (int32_t id = 1; id <= 120; ++id) {
    Values v = Item(id, u"name " + std::u16string(static_cast<size_t>(id % 40), u'x'),
                    id == 7 ? rt::Variant(longText) : rt::Variant::Null());
    placed[id] = Insert(v);
    expected[id] = v;
  }
  // Deleted slots are passed over.
  for (int32_t id : {3, 60, 119}) {
    EXPECT_TRUE(RecordWriter::DeleteRecord(db.Engine(), db.pages(), db.table, placed[id].page,
                                           static_cast<int16_t>(placed[id].slot)));
    expected.erase(id);
  }
  // A row that grows past its page's room moves: read once, at its new place.
  // (Rows behind pointer slots: row_scan_test's hand-made pages.)
  const Values grown = Item(10, std::u16string(250, u'g'), rt::Variant(std::u16string(3000, u'q')));
  int32_t outPage = 0;
  int16_t outSlot = 0;
  ASSERT_TRUE(UpdateRowInPlace(db.Engine(), db.pages(), db.table, placed[10].page, static_cast<int16_t>(placed[10].slot),
                               grown, outPage, outSlot, nullptr));
  expected[10] = grown;
  // Here the writer moves the whole record: the old slot is deleted.
  EXPECT_EQ(SlotWord(db.Read(placed[10].page), placed[10].slot) & 0xC000, 0xC000);
  placed[10] = RowPlace{outPage, outSlot};

  const auto rows = ScanAll();
  ASSERT_EQ(rows.size(), expected.size());
  for (const auto& [id, row] : rows) {
    ASSERT_TRUE(expected.count(id)) << id;
    EXPECT_EQ(row.first.page, placed[id].page) << id;
    EXPECT_EQ(row.first.slot, placed[id].slot) << id;
    EXPECT_EQ(row.second, expected[id]) << id;
    if (id != 10) {
      const Bytes stored = ReadRowSlot(db.Engine(), db.pages(), row.first.page, row.first.slot);
      EXPECT_EQ(row.second, RowDecoder::CrackJet4Row(db.Engine(), db.pages(), stored, db.table)) << id;
    }
  }
  EXPECT_EQ(rows.at(7).second[2], rt::Variant(longText));
}

TEST_F(TableCursorTest, DecodesOnlyTheColumnsAskedForOncePerRow) {
  for (int32_t id = 1; id <= 50; ++id) Insert(Item(id, u"n" + std::u16string(static_cast<size_t>(id), u'z')));
  CountingSource source(db.Engine(), db.pages());
  TableCursor cursor(source, db.table);
  int32_t rows = 0, kept = 0;
  while (cursor.Next()) {
    ++rows;
    // A test on qty that rejects most rows decodes qty alone for them.
    const int16_t qty = cursor.Value(4).integer();
    EXPECT_EQ(cursor.Value(4), rt::Variant(qty));  // the second read is the same value, not decoded again
    if (qty % 10 != 0) continue;
    ++kept;
    EXPECT_EQ(cursor.Value(1).str(), u"n" + std::u16string(static_cast<size_t>(qty / 3), u'z'));
    EXPECT_TRUE(cursor.Value(7).isNull());  // past the columns
  }
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(kept, 5);
  EXPECT_EQ(source.decodes, rows + kept);
}

TEST_F(TableCursorTest, AFixedColumnOutsideTheRowRaisesWhetherOrNotItIsRead) {
  Insert(Item(1, u"one"));
  storage::TableDescriptor damaged = db.table;
  damaged.Columns[4].FixedOffset = 3000;
  FilePageSource source(db.Engine(), db.pages());
  TableCursor cursor(source, damaged);
  try {
    cursor.Next();
    FAIL() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 3343)) << rt::Utf16ToUtf8(e.description);
  }
  // A system table passes such a row over instead.
  damaged.Name = u"MSysItems";
  TableCursor system(source, damaged);
  EXPECT_FALSE(system.Next());
}

TEST_F(TableCursorTest, AnEmptyTableGivesNoRow) {
  FilePageSource source(db.Engine(), db.pages());
  TableCursor cursor(source, db.table);
  EXPECT_FALSE(cursor.Next());
  EXPECT_FALSE(cursor.Next());
}

}  // namespace
}  // namespace rows
