// The record writer: inserting, updating and deleting the rows of a table.
//
// Every operation runs inside a transaction: it begins an automatic one when
// the file has none (and then commits it, or rolls it back on failure). Inside
// a transaction the caller holds, it opens a statement savepoint instead, so
// that a failure undoes this operation's pages - data pages, long-value pages,
// allocations, map and definition pages - and nothing else. On failure the
// descriptor's RowCount, NextAutoNumber and FirstDataPage are put back too.
//
// Rows of one data page never use a slot number above 255: row pointers and
// index entries keep the slot in one byte.
//
// Every write brings the table's real indexes up to date in the same
// operation (idx::SyncTableRealIndexes), between the data-page write and the
// write of the first definition page; an error of the index upkeep rolls the
// write back like any other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows {

// Stores a new record (values[i] for Columns[i]) and returns True; failures
// raise with the source "InsertRecord [step] -> inner source". With
// isRelocation (a record moved by an update) no autonumber is assigned, the
// row count stays and the indexes are left to the caller.
bool InsertRecord(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table,
                  const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot, bool isRelocation);
// The same for a new record whose keys in the columns numbered uniqueColumns
// the index upkeep checks as it places them: a key a real index on one of
// those columns alone already holds raises 3022 and the write is undone.
bool InsertRecord(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table,
                  const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot,
                  std::span<const int16_t> uniqueColumns);

// Rewrites the record at (page, slot) from its new values. changedFlags
// (one per column, true for changed fields) may be null: every value is then
// packed anew. False when the slot holds no record. out page and slot name
// where the record's index entries point afterwards. decodedOld, when
// given, are the record's stored bytes as RowDecoder::CrackJet4Row decodes
// them now (the caller decoded them and no page changed since): they are not
// decoded again.
bool UpdateRowInPlace(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table, int32_t page,
                      int16_t slot, const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot,
                      const std::vector<bool>* changedFlags,
                      const std::vector<rt::Variant>* decodedOld = nullptr);

namespace RecordWriter {
// Removes the record at (page, slot) with its long values, index entries and
// the other half of a moved record; its data page is closed up over the row
// at once (rows::RemovePageRow), so the page's free space is the room left. A page number of 0 or less, or a slot
// outside the page's slot table, raises 3312 on the object-error base
// ("Invalid slot index for deletion."). Returns False when nothing was
// removed (page out of range, not a data page, slot already empty).
//
// With gathered, a run of deletes of one table leaves its index upkeep for
// later: each call removes the row from its data page and counts it, and
// keeps the row's index entries in gathered, while the definition page, its
// row count and the indexes wait for RemoveGatheredIndexEntries, which takes
// every gathered entry out of each index (one search and one write per
// leaf) and writes the definition once. Nothing may read the table's indexes
// or its stored row count in between; a failure on the way leaves the
// caller's transaction or statement to roll back.
struct GatheredIndexRemovals {
  struct Row {
    int32_t page = 0;
    int16_t slot = 0;
    std::optional<std::vector<rt::Variant>> values;
  };
  std::vector<Row> rows;
  int32_t removed = 0;  // rows deleted since the definition page was last written
};
// decodedOld, when given, are the record's values as RowDecoder::CrackJet4Row
// decodes its stored bytes now (the caller decoded them and no page changed
// since): a record stored whole on its page is not decoded again for its
// index keys.
bool DeleteRecord(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table, int32_t page,
                  int16_t slot, GatheredIndexRemovals* gathered = nullptr,
                  const std::vector<rt::Variant>* decodedOld = nullptr);
void RemoveGatheredIndexEntries(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table,
                                GatheredIndexRemovals& gathered);
}  // namespace RecordWriter

// The pointer slot of the table whose pointer names (targetPage, targetRow).
bool FindRowPointerSlot(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage, int32_t targetPage,
                        int16_t targetRow, int32_t& outPage, int16_t& outRow);
// Deletes one slot, its page closed up over the row (rows::RemovePageRow);
// long values, the definition and the indexes are left alone, and no
// transaction is begun.
void RemoveRowFromPage(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table, int32_t page,
                       int16_t row);

// The placement hint of the inserter in one file: the data page of its last
// insert.
struct LastInsertPage {
  int32_t tdefPage = 0;
  int32_t page = 0;
};
LastInsertPage GetLastInsertPage(storage::FileEngine& file);

}  // namespace rows
