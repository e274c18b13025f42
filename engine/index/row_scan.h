// Table row scans: every live row of a table read straight from its data
// pages (rows::TableCursor) and decoded, with a parallel list of row locators
// (storage::RowLocator) naming each row's home slot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/stop_check.h"
#include "automation/variant.h"
#include "engine/index/index_store.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/table_def.h"

namespace idx {

using TableRows = std::vector<std::vector<rt::Variant>>;

// Rows in data-page order, slots in slot order; locators is replaced by one
// locator per row. Deleted slots and overflow rows are left out (an overflow
// row is returned through its pointer slot, under the pointer slot's
// locator); malformed slots are skipped. Page read errors pass on; a decoding
// error passes on too, except in tables whose name begins with "MSys", where
// the row is left out.
TableRows ScanTableRows(IndexStore& store, const storage::TableDescriptor& table,
                        std::vector<storage::RowLocator>& locators);
// With a stop signal, a scan that it stops raises 18 between rows.
TableRows ScanTableRows(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                        std::vector<storage::RowLocator>& locators, const sys::StopSignal* stop = nullptr);

// The rows of the given home slots (data page, slot) only, in the order and
// with the locators and errors ScanTableRows gives them; slots that are not
// on a data page of the table, or that the scan leaves out, are left out.
// Rows elsewhere in the table are not read.
TableRows ReadTableRowsAt(IndexStore& store, const storage::TableDescriptor& table,
                          const std::vector<std::pair<int32_t, int32_t>>& slots, std::vector<storage::RowLocator>& locators);

// Releases the long-value storage of the rows at the locators (as the scans
// give them): every Memo and OLE value that a row keeps on long-value pages,
// inside the caller's transaction. A table that is dropped or rewritten
// calls it so that no long-value page outlives the rows that named it.
void ReleaseLongValuesOfRows(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                             const std::vector<storage::RowLocator>& locators);

}  // namespace idx
