/*
 * Tests reading table rows out of data pages held in memory, both by a full scan and by a chosen
 * list of slots. The tests build pages from packed rows and a flag word per slot, run the reader,
 * then check the rows, the locators or the error that comes back. The locator list is an output
 * that runs parallel to the rows. The table's name matters too: damage that raises error 3343 in
 * an ordinary table is tolerated under a system name such as MSysItems.
 */
#include "engine/index/row_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_test_support.h"
#include "engine/storage/row_locator.h"

namespace idx {
namespace {

// The table descriptor and its data pages carry this same number, which ties the pages to the
// table; a later test uses 99 for a different owner.
constexpr int32_t kScanTdef = 3;

// Builds the four bytes of a pointer slot: the row in one byte, then the page in three, low byte
// first. Row 2 on page 0x0304 gives 02 04 03 00.
Bytes Pointer(int32_t row, int32_t page) {
  return {static_cast<uint8_t>(row), static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
          static_cast<uint8_t>(page >> 16)};
}

class RowScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table = testing::MakeTable(u"Items", kScanTdef, {{u"ID", 4, true, 4}, {u"Name", 10, false, 0}});
  }
  // Values are packed in the order of the table's columns, so in a scanned row index 0 is the ID
  // and index 1 the Name.
  Bytes R(int32_t id, const std::u16string& name) { return testing::PackRow(table, {rt::Variant(id), rt::Variant(name)}); }

  MemoryIndexStore store{4};
  storage::TableDescriptor table;
};

TEST_F(RowScanTest, NoDataPages) {
  // A stale locator goes in to show that the scan clears the list and does not add to it.
  std::vector<storage::RowLocator> locators = {storage::RowLocator{9, 9}};
  EXPECT_TRUE(ScanTableRows(store, table, locators).empty());
  EXPECT_TRUE(locators.empty());
}

TEST_F(RowScanTest, LiveRowsInPageAndSlotOrderWithTheirHomeSlots) {
  const int32_t p1 = store.AllocatePage(1, kScanTdef);
  const int32_t p2 = store.AllocatePage(1, kScanTdef);
  // By slot: 0 is a live row, 0xC000 keeps slot 1 out of the result, and 0x8000 marks slot 2 as a
  // moved row, returned only through a pointer to it.
  store.pages[p1] = testing::MakeDataPage(
      kScanTdef, {R(1, u"one"), R(9, u"gone"), R(3, u"moved"), R(2, u"two")}, {0, 0xC000, 0x8000, 0});
  // Slot 0 points (0x4000) to slot 2 of p1, so the row with ID 3 comes out third, at its place in
  // p2, and not between IDs 1 and 2.
  store.pages[p2] = testing::MakeDataPage(kScanTdef, {Pointer(2, p1), R(4, u"four")}, {0x4000, 0});
  std::vector<storage::RowLocator> locators;
  const TableRows rows = ScanTableRows(store, table, locators);
  const std::vector<storage::RowLocator> expected = {storage::RowLocator::At(p1, 0), storage::RowLocator::At(p1, 3),
                                                     storage::RowLocator::At(p2, 0), storage::RowLocator::At(p2, 1)};
  EXPECT_EQ(locators, expected);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][1], rt::Variant(u"one"));
  EXPECT_EQ(rows[1][0], rt::Variant(int32_t{2}));
  EXPECT_EQ(rows[2][1], rt::Variant(u"moved"));  // the overflow row, under its pointer slot
  EXPECT_EQ(rows[3][1], rt::Variant(u"four"));
}

// Slots that contradict the table's structure are damage (3343), never rows
// passed over; a system table passes its malformed rows over.
TEST_F(RowScanTest, MalformedSlotsAreDamage) {
  struct Case {
    const char* what;
    std::vector<Bytes> rows;
    std::vector<uint16_t> flags;
    size_t systemRows = 1;  // what a system table's scan gives instead
  };
  const std::vector<Case> cases = {
      {"a live row of two bytes", {R(1, u"one"), Bytes{2, 0}}, {0, 0}},
      {"a pointer to page 0", {R(1, u"one"), Pointer(0, 0)}, {0, 0x4000}},
      {"a pointer past the target's slots", {R(1, u"one"), Pointer(7, 0)}, {0, 0x4000}},
      {"a pointer to a live row, not a moved one", {R(1, u"one"), Pointer(0, 0)}, {0, 0x4000}, 2},
      {"a pointer cut short", {R(1, u"one"), Bytes{0, 1}}, {0, 0x4000}},
      {"a row whose header claims 100 columns", {R(1, u"one"), Bytes{100, 0, 0, 0}}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryIndexStore pages{4};
    const int32_t p = pages.AllocatePage(1, kScanTdef);
    // A copy, because the page number is known only after the allocation and the cases are const.
    // Patching the low page byte is enough for page numbers below 256. The two-byte pointer must
    // stay cut short, hence the size check.
    std::vector<Bytes> rows = c.rows;
    // Pointers name the page itself (page 0 stays 0 for the first case).
    if (std::string(c.what) != "a pointer to page 0" && (c.flags.back() & 0x4000) && rows.back().size() == 4)
      rows.back()[1] = static_cast<uint8_t>(p);
    pages.pages[p] = testing::MakeDataPage(kScanTdef, rows, c.flags);
    std::vector<storage::RowLocator> locators;
    try {
      ScanTableRows(pages, table, locators);
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 3343)) << rt::Utf16ToUtf8(e.description);
    }
    // The same page is read again under a system name. The old name has to come back afterwards,
    // because the table belongs to the fixture and the next case expects an error again.
    table.Name = u"MSysItems";
    EXPECT_EQ(ScanTableRows(pages, table, locators).size(), c.systemRows);
    table.Name = u"Items";
  }
}

TEST_F(RowScanTest, APointerToAPageThatIsNoDataPageIsDamage) {
  const int32_t p = store.AllocatePage(1, kScanTdef);
  const int32_t other = store.AllocatePage(4, kScanTdef);  // an index page
  std::vector<storage::RowLocator> locators;
  // The two targets cover a page of another type and a page number that was never allocated.
  for (int32_t target : {other, 9999}) {
    store.pages[p] = testing::MakeDataPage(kScanTdef, {R(1, u"one"), Pointer(0, target)}, {0, 0x4000});
    try {
      ScanTableRows(store, table, locators);
      ADD_FAILURE() << "no error for a pointer to page " << target;
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 3343)) << rt::Utf16ToUtf8(e.description);
    }
  }
}

TEST_F(RowScanTest, FirstDataPageStandsInForAnEmptyPageList) {
  const int32_t p = store.AllocatePage(1, kScanTdef);
  store.pages[p] = testing::MakeDataPage(99, {R(5, u"five")});  // owned by another definition
  // The page's owner is 99, so a search by the table's own definition number would miss it; the
  // row can only be reached through this field.
  table.FirstDataPage = p;
  std::vector<storage::RowLocator> locators;
  EXPECT_EQ(ScanTableRows(store, table, locators).size(), 1u);
}

TEST_F(RowScanTest, UndecodableRowsAreLeftOutOfSystemTablesOnly) {
  const int32_t p = store.AllocatePage(1, kScanTdef);
  const Bytes damaged = {100, 0, 0, 0};  // claims 100 columns
  store.pages[p] = testing::MakeDataPage(kScanTdef, {R(1, u"one"), damaged, R(2, u"two")});
  std::vector<storage::RowLocator> locators;
  // The lower-case prefix shows that system tables are recognised whatever the case of their name.
  table.Name = u"msysObjects";
  EXPECT_EQ(ScanTableRows(store, table, locators).size(), 2u);
  // Slot 2 comes last and the damaged slot 1 gets no locator, which keeps locators and rows in
  // step.
  EXPECT_EQ(locators.back(), storage::RowLocator::At(p, 2));
  table.Name = u"Items";
  EXPECT_THROW(ScanTableRows(store, table, locators), rt::Error);
}

TEST_F(RowScanTest, ReadingChosenSlotsGivesTheScansRowsForThemAlone) {
  const int32_t p1 = store.AllocatePage(1, kScanTdef);
  const int32_t p2 = store.AllocatePage(1, kScanTdef);
  const Bytes damaged = {100, 0, 0, 0};
  store.pages[p1] = testing::MakeDataPage(kScanTdef, {R(1, u"one"), R(3, u"moved"), damaged, R(2, u"two")},
                                          {0, 0x8000, 0, 0});
  store.pages[p2] = testing::MakeDataPage(kScanTdef, {Pointer(1, p1), R(4, u"four")}, {0x4000, 0});
  std::vector<storage::RowLocator> locators = {storage::RowLocator{9, 9}};
  // Scan order whatever the order asked; slots the scan leaves out (the
  // overflow half, a slot past the page's end, a page of no data) stay out,
  // and the damaged row is never read.
  const TableRows rows = ReadTableRowsAt(store, table, {{p2, 1}, {p1, 3}, {p2, 0}, {p1, 1}, {p1, 9}, {0, 0}, {p1, 0}},
                                         locators);
  const std::vector<storage::RowLocator> expected = {storage::RowLocator::At(p1, 0), storage::RowLocator::At(p1, 3),
                                                     storage::RowLocator::At(p2, 0), storage::RowLocator::At(p2, 1)};
  EXPECT_EQ(locators, expected);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][1], rt::Variant(u"two"));
  EXPECT_EQ(rows[2][1], rt::Variant(u"moved"));
  // Asked for by itself the damaged slot does raise an error, so the call above succeeded only
  // because its list did not name slot 2.
  EXPECT_THROW(ReadTableRowsAt(store, table, {{p1, 2}}, locators), rt::Error);
  EXPECT_TRUE(ReadTableRowsAt(store, table, {}, locators).empty());
  EXPECT_TRUE(locators.empty());
}

}  // namespace
}  // namespace idx
