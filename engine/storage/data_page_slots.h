// The slot table of a data page (layout in page_format.h) as far as page
// storage needs it: how many slots a page holds, where its lowest row starts
// and how long a row one more slot may take. The row layer builds its row
// access on these (engine/rows/data_page.h).
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/bytes.h"

namespace storage {

struct FileEngine;

// Slots that the page's row offset table can hold at most.
int32_t SlotCapacity(const Bytes& page);
// The page's row count, limited to what fits the buffer.
int32_t SlotCount(const Bytes& page);
// Lowest masked row start above 14 among the first rowCount slots, or 4096.
int32_t GetLowestRowStart(const Bytes& page, int32_t rowCount);
// What contradicts itself in the slot table of the data page pageNumber,
// empty when nothing: a slot count the page cannot hold, a live slot whose
// row would start inside the header and slot table or past the page, two
// live slots whose rows start at one offset (one row read for two). Deleted
// slots are not looked at: their offsets mean nothing.
std::u16string SlotTableDamage(const Bytes& page, int32_t pageNumber);
// The live slot among the first rowCount other than slot whose row starts
// where slot's does (one row read for two), or -1: what a read of that one
// row relies on, checked without the whole table's walk.
int32_t OtherSlotAtStart(const Bytes& page, int32_t rowCount, int32_t slot);

// Remembers the slot count and lowest row start of an image the row writer
// has just laid out for the file, so that the file's next room test of that
// very image (known by its address while the reference keeps it alive and
// unchanged) does not scan its slots. One image is remembered per file, by
// the file's engine.
void NoteLowestRowStart(FileEngine& file, PageRef image, int32_t rowCount, int32_t lowestStart);
// Whether page is that very image (by address, while it is remembered): the
// row writer lays one out only from a page whose slot table it checked, by
// adding one row below the others and its slot, so its slot table holds.
bool IsNotedRowStartImage(FileEngine& file, const Bytes& page);

// The longest row that fits the page in a new slot when the page is a data
// page of the table whose first definition page is tdefPage: the room test of
// an insert passes for a row of length L exactly when L <= this. -1 for any
// other page, and for a page whose next slot number would pass 255.
int32_t RoomForNewRow(const Bytes& page, int32_t tdefPage);
// The same, giving the page's lowest row start (GetLowestRowStart) when the
// page is such a data page.
int32_t RoomForNewRow(const Bytes& page, int32_t tdefPage, int32_t& lowestStart);
// The same for a page of the file, taking the lowest row start the file's
// writer last noted for this image (NoteLowestRowStart) instead of a scan.
int32_t RoomForNewRow(FileEngine& file, const Bytes& page, int32_t tdefPage, int32_t& lowestStart);

}  // namespace storage
