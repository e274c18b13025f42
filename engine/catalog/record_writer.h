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
// Index upkeep belongs to the index layer, which sits above this one: it
// installs its routine with RegisterIndexUpkeep at start-up. A write to a
// table whose definition lists real indexes raises while none is installed,
// rather than leave the indexes stale.
#pragma once

#include <cstdint>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows {

// Operation codes passed to the index upkeep.
inline constexpr int32_t kIndexInsert = 1;
inline constexpr int32_t kIndexUpdate = 2;
inline constexpr int32_t kIndexDelete = 3;

// Brings every real index of the table up to date after one row write. Called
// between the data-page write and the write of the first definition page,
// whose buffer it may change (the caller writes it afterwards). Null value
// pointers stand for "no values": insert has no old values, delete no new
// ones; old values are null when the stored row could not be decoded. Delete
// passes the removed row's values as old values. Errors roll the write back.
using SyncTableRealIndexesFn = void (*)(int16_t fileNumber, int32_t& totalPages, const storage::TableDescriptor& table,
                                        storage::Bytes& tdefPage, int32_t operation,
                                        const std::vector<rt::Variant>* newValues, int32_t newPage, int16_t newRow,
                                        int32_t oldPage, int16_t oldRow, const std::vector<rt::Variant>* oldValues);
void RegisterIndexUpkeep(SyncTableRealIndexesFn fn);  // nullptr uninstalls
SyncTableRealIndexesFn RegisteredIndexUpkeep();

// Stores a new record (values[i] for Columns[i]) and returns True; failures
// raise with the source "InsertRecord [step] -> inner source". With
// isRelocation (a record moved by an update) no autonumber is assigned, the
// row count stays and the indexes are left to the caller.
bool InsertRecord(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& table,
                  const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot, bool isRelocation);

// Rewrites the record at (page, slot) from its new values. changedFlags
// (one per column, true for changed fields) may be null: every value is then
// packed anew. False when the slot holds no record. out page and slot name
// where the record's index entries point afterwards.
bool UpdateRowInPlace(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& table, int32_t page,
                      int16_t slot, const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot,
                      const std::vector<bool>* changedFlags);

namespace RecordWriter {
// Removes the record at (page, slot) with its long values, index entries and
// the other half of a moved record. A page number of 0 or less, or a slot
// outside the page's slot table, raises 3312 on the object-error base
// ("Invalid slot index for deletion."). Returns False when nothing was
// removed (page out of range, not a data page, slot already empty).
bool DeleteRecord(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& table, int32_t page,
                  int16_t slot);
}  // namespace RecordWriter

// The pointer slot of the table whose pointer names (targetPage, targetRow).
bool FindRowPointerSlot(int16_t fileNumber, int32_t totalPages, int32_t tdefPage, int32_t targetPage,
                        int16_t targetRow, int32_t& outPage, int16_t& outRow);
// Deletes one slot and rebuilds its page; long values, the definition and the
// indexes are left alone, and no transaction is begun.
void RemoveRowFromPage(int16_t fileNumber, int32_t& totalPages, const storage::TableDescriptor& table, int32_t page,
                       int16_t row);

// The placement hint of the inserter: the data page of the last insert.
struct LastInsertPage {
  int16_t fileNumber = 0;
  int32_t tdefPage = 0;
  int32_t page = 0;
};
LastInsertPage GetLastInsertPage();

}  // namespace rows
