// Index upkeep after row writes: brings every real index of a table up to
// date after the record writer inserted, updated or deleted one row.
#pragma once

#include <cstdint>

#include "engine/index/index_store.h"
#include "engine/index/index_tree.h"
#include "engine/storage/table_def.h"

namespace idx {

// tdefBuffer: the table's first TDEF page as the caller holds it; the caller
// writes it afterwards. Refreshes every real index's row count, updates each
// index tree whose key changed (operation 1 insert, 2 update, 3 delete), and
// records a moved root. The whole definition is worked on: definition pages
// after the first are read through the store and those that changed are
// written back here. Insert passes 0, 0 and no old values; delete passes no
// new values and 0, 0 for the new pointer (its old values, when the caller
// has them, make the removal a search instead of a walk over the leaves).
// Errors of the tree updates pass on; the caller rolls its transaction back.
// The table MSysAccessStorage is never maintained.
// uniqueColumns (an insert only): the column numbers whose keys must be new;
// each real index keyed on one of them alone refuses a key it holds (3022).
void SyncTableRealIndexes(IndexStore& store, const storage::TableDescriptor& table, Bytes& tdefBuffer,
                          int32_t operation, const RowValues* newValues, int32_t newDataPage, int16_t newRowNumber,
                          int32_t oldDataPage, int16_t oldRowNumber, const RowValues* oldValues,
                          std::span<const int16_t> uniqueColumns = {});
void SyncTableRealIndexes(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                          Bytes& tdefBuffer, int32_t operation, const RowValues* newValues, int32_t newDataPage,
                          int16_t newRowNumber, int32_t oldDataPage, int16_t oldRowNumber, const RowValues* oldValues,
                          std::span<const int16_t> uniqueColumns = {});

// The index upkeep of a run of deletes of the table's rows, once for all of
// them: every real index loses the entries of rows (each leaf searched,
// copied and written once for the entries it holds) and takes the row count
// of table, as SyncTableRealIndexes does for the delete of each. tdefBuffer
// as there.
void RemoveRowsFromTableIndexes(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                                Bytes& tdefBuffer, std::span<const RecordWriter::RemovedRow> rows);

// True when SyncTableRealIndexes, told of an update of a row that keeps its
// place, would change nothing: tdef (the first definition page as stored)
// is the whole definition, every real index keeps its key and every index
// counter holds the table's row count already. The caller then need not
// copy, visit or write the definition at all. The key columns and counters
// are read once for each image of the page (and row count): an update of
// many rows compares only their key values.
bool UpdateLeavesIndexes(const storage::TableDescriptor& table, const storage::PageRef& tdef,
                         const RowValues& oldValues, const RowValues& newValues);

// True when the key columns' values agree between the two rows (Null and
// Empty states, numbers as doubles, texts ignoring case, kana and width); a
// key column without a position in both arrays counts as changed.
bool KeyValuesUnchanged(const storage::TableDescriptor& table, std::span<const int16_t> keyColumnNumbers,
                        const RowValues& oldValues, const RowValues& newValues);

}  // namespace idx
