/*
 * Reads table rows into memory through a cursor, recording where each one came from. The entry
 * points differ only in where the cursor gets its pages and which slots it visits; one shared loop
 * drains it. The locators gathered there can later be handed back to release the rows' long
 * values.
 */
#include "engine/index/row_scan.h"

#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"
#include "engine/storage/row_locator.h"

namespace idx {

namespace {

// Every row the cursor gives, with its locator.
TableRows ReadAll(rows::TableCursor& cursor, std::vector<storage::RowLocator>& locators,
                  const sys::StopSignal* stop = nullptr) {
  // Cleared first so that a reused vector still pairs with the rows index by index.
  locators.clear();
  TableRows out;
  while (cursor.Next()) {
    rt::CheckStop(stop);
    out.push_back(cursor.TakeRow());
    // Place is read after TakeRow and before the next call to Next, so it must still name the row
    // just taken.
    locators.push_back(storage::RowLocator::At(cursor.Place().page, cursor.Place().slot));
  }
  return out;
}

}  // namespace

TableRows ScanTableRows(IndexStore& store, const storage::TableDescriptor& table,
                        std::vector<storage::RowLocator>& locators) {
  rows::TableCursor cursor(store, table);
  return ReadAll(cursor, locators);
}

TableRows ReadTableRowsAt(IndexStore& store, const storage::TableDescriptor& table,
                          const std::vector<std::pair<int32_t, int32_t>>& slots, std::vector<storage::RowLocator>& locators) {
  rows::TableCursor cursor(store, table, slots);
  return ReadAll(cursor, locators);
}

TableRows ScanTableRows(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                        std::vector<storage::RowLocator>& locators, const sys::StopSignal* stop) {
  // Declared before the cursor so that it is destroyed after it.
  rows::FilePageSource source(file, totalPages);
  rows::TableCursor cursor(source, table);
  return ReadAll(cursor, locators, stop);
}

void ReleaseLongValuesOfRows(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                             const std::vector<storage::RowLocator>& locators) {
  // Each row is read again from its slot, so this must run while the rows are still in place. The
  // page count is passed along by reference from row to row.
  for (const storage::RowLocator at : locators) {
    rows::ReleaseLongValues(file, totalPages, table, rows::ReadRowSlot(file, totalPages, at.page, at.slot),
                            nullptr);
  }
}

}  // namespace idx
