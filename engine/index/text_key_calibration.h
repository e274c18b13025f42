// Text key calibration: fits the process-wide text key tables to a file
// before keys are encoded for it, so that the keys this engine writes sort
// among the keys other writers stored. The scheme follows the sort version of
// the first Text column of MSysObjects (TDEF page 2); character codes are
// learned from leaf entries of rows whose key text holds only letters,
// digits, blanks and underscores.
#pragma once

#include <cstdint>
#include <span>

#include "engine/index/index_page.h"
#include "engine/index/index_store.h"
#include "engine/storage/table_def.h"

namespace idx {

struct CalibrationState {
  // The file whose MSysObjects rows were used for learning; once set, other
  // tables of that file are not learned from. Never cleared.
  int16_t CalibratedFileNumber = 0;
};

CalibrationState& Calibration();

// entries: the entries of the leaf page about to change. Never raises: a step
// that fails is skipped.
void CalibrateTextKeyTables(IndexStore& store, const storage::TableDescriptor& table, const EntryList& entries,
                            std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                            int32_t keyColumnCount);
// The same for the entries of a leaf page given whole (a buffer of the
// caller's own, not a peeked page), as the tree update calls it: nothing
// happens for a page without entries, and the entries are restored only when
// learning goes ahead.
void CalibrateTextKeyTablesFromPage(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                    std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                                    int32_t keyColumnCount);
void CalibrateTextKeyTables(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
                            const EntryList& entries, std::span<const int16_t> keyColumnNumbers,
                            std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount);

}  // namespace idx
