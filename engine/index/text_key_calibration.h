// Text key calibration: fits a file's text key tables to the file, so that
// the keys this engine writes sort among the keys other writers stored.
//
// The tables belong to the engine of the open file (FileTextKeys).
// They are fitted when the file is opened: the scheme follows the sort
// version of the first Text column of MSysObjects (TDEF page 2) and is then
// fixed for the file; codes are learned from the entries of an MSysObjects
// text index when the catalog has one. Later changes of a leaf page may learn
// further codes from rows whose key text holds only letters, digits, blanks
// and underscores, paired with the entries that point at them.
//
// What calibration never does:
//  C1  learn from a row that is being written (its stored values and its
//      index entry do not agree while the write is under way);
//  C2  change a scheme that the file's catalog fixed, or apply the length
//      rules of the other scheme (an underscore-only text would otherwise
//      look like the other scheme's key);
//  C3  change the tables of any other open file.
#pragma once

#include <cstdint>
#include <span>

#include "automation/variant.h"

#include "engine/index/index_page.h"
#include "engine/index/index_store.h"
#include "engine/index/text_key.h"
#include "engine/storage/table_def.h"

namespace idx {

// A leaf of more entries is never learned from: its calibration and the
// note of an entry put into it change nothing.
inline constexpr size_t kMaxEntriesOfALeafLearnedFrom = 128;

// The place of a row: data page and slot.
struct RowPointer {
  int32_t page = 0;
  int32_t row = -1;
};

// The text key tables of the file, fitted to it on first use (totalPages:
// its page count). The engine of no file (a number outside 1..512) gets a
// state of the initial tables.
TextKeyState& FileTextKeys(storage::FileEngine& file, int32_t totalPages);

// Fits the tables of the file to it (the file's open routine calls it): the initial tables, the scheme of MSysObjects' first
// Text column, then the codes of MSysObjects' text index. Never raises: a step
// that fails leaves what the steps before it set.
void FitTextKeysToFile(storage::FileEngine& file, int32_t totalPages);
// The same into a state of the caller's own; catalog is MSysObjects' parsed
// definition, or null when the store has none to learn from.
void FitTextKeysToFile(IndexStore& store, TextKeyState& keys, const storage::TableDescriptor* catalog);
// Forgets the tables of the file; the next use fits them to it again.
void ForgetFileTextKeys(storage::FileEngine& file);

// Learns codes from the entries of the leaf page about to change, into the
// store's file tables. rowsBeingWritten: the old and new place of the row
// whose write asks for the change (C1). Never raises: a step that fails is
// skipped.
void CalibrateTextKeyTables(IndexStore& store, const storage::TableDescriptor& table, const EntryList& entries,
                            std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                            int32_t keyColumnCount, std::span<const RowPointer> rowsBeingWritten = {});
// The same for the entries of a leaf page given whole (a buffer of the
// caller's own): nothing happens for a page without entries, and the entries
// are restored only when learning goes ahead. True when the tables may have
// changed (keys made before must then be made again).
bool CalibrateTextKeyTablesFromPage(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                    std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                                    int32_t keyColumnCount, std::span<const RowPointer> rowsBeingWritten = {});
// The same for a leaf whose entries the caller counted.
bool CalibrateTextKeyTablesFromPage(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                    size_t entryCount, std::span<const int16_t> keyColumnNumbers,
                                    std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
                                    std::span<const RowPointer> rowsBeingWritten = {});

// False when no leaf of the index can change the tables keys: its key holds
// no text column they learn from, or they learned from the file's catalog
// already and the table is another one. A calibration of its leaves then
// changes no table, so a caller may leave out reading a leaf only for it.
bool IndexCanTeachTextKeys(const TextKeyState& keys, const storage::TableDescriptor& table,
                           std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                           int32_t keyColumnCount);

// The same for a leaf held as a shared image (IndexStore::HoldPage): an image
// found to hold more entries than are learned from is remembered with the
// file's tables and not counted again while the page keeps it.
bool CalibrateTextKeyTablesFromImage(IndexStore& store, const storage::TableDescriptor& table,
                                     const storage::PageRef& leaf, std::span<const int16_t> keyColumnNumbers,
                                     std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
                                     std::span<const RowPointer> rowsBeingWritten = {});

// That a leaf's bytes were kept as learned from, for the caller that keeps
// the leaf's image: while the file's tables stay those it was given for, the
// leaf teaches nothing more (agreeing: every entry on its own). epoch 0: no
// mark.
struct TextKeyLeafMark {
  uint64_t epoch = 0;
  bool agreeing = false;
};

// After an entry was put into a leaf without rebuilding it (leafPage: the
// leaf as written, entryCount: its entries now, entry: the new entry,
// rowValues: the values of its row by column position): keeps the leaf as learned from when the leaf it changed
// was, and the entry teaches the tables nothing new, so that the next change
// of the leaf need not read its rows again; the mark says so. The file's
// tables only; never raises. keepHash false: the leaf's hash, by which a
// calibration of those bytes without the mark knows them, is left to
// KeepTextKeyLeafHash (the caller keeps the image and the mark until then).
TextKeyLeafMark NoteTextKeyEntryAdded(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                      size_t entryCount, std::span<const int16_t> keyColumnNumbers,
                                      std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
                                      const Bytes& entry, std::span<const rt::Variant> rowValues, bool keepHash = true);
// Keeps the hash of a leaf a mark was given for without it (the bytes as
// the mark's note saw them, of the table whose definition page is tdefPage),
// while the mark holds; nothing otherwise. Never raises.
void KeepTextKeyLeafHash(IndexStore& store, int32_t tdefPage, const Bytes& leafPage,
                         std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                         int32_t keyColumnCount, const TextKeyLeafMark& mark);
// Calibrating the leaf image a mark was given for, ended as its hash would
// end it (nothing to learn) without hashing its bytes: true while the mark
// holds; false, with nothing done, otherwise.
bool TakeTextKeyLeafMark(IndexStore& store, const TextKeyLeafMark& mark);

// After a leaf was rebuilt in place or split into leaves (leaves: each one
// as written, holding entries of the leaf calibrated last, those of the rows
// being written left out, and perhaps the new entry, entry, whose row holds
// rowValues; entry null for none): keeps each one as learned from when every
// entry of the leaf calibrated, and the new one, teaches the tables nothing
// on its own, so that the next change of those leaves reads no rows. The
// file's tables only; never raises.
void NoteTextKeyLeavesRebuilt(IndexStore& store, const storage::TableDescriptor& table,
                              std::span<const Bytes* const> leaves, std::span<const int16_t> keyColumnNumbers,
                              std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount, const Bytes* entry,
                              std::span<const rt::Variant> rowValues);

// Whether leaves already learned from are recognised (on by default); off, every
// leaf change learns from all its rows again. For tests that compare the two.
void SetLearnedLeafShortcut(bool on);

}  // namespace idx
