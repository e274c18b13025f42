// Free-space maps of data pages: for each table that an insert has searched,
// the room of every one of its data pages, kept in a tree of maxima over the
// page numbers, so that the highest-numbered page with room for a row is found
// in O(log n) instead of by reading every data page; and for each file how
// far its pages are known not to be released.
//
// The maps live in memory only and follow every page write of this process:
// the page writer reports each written page (NoteWrittenPage) and each data
// page it allocates (NoteDataPageAllocated), and whatever empties a file's
// page cache forgets the file's maps too (pages changed behind the writer's
// back), so they are built again from the pages on the next search.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/bytes.h"

namespace storage {

struct FileEngine;

// Each function takes the engine of the file (file_engine.h), which keeps
// the file's maps.

// The highest-numbered page of the table's data pages whose room
// (RoomForNewRow) is at least rowLength, or 0 when none has. candidates gives
// the table's data pages when the table has no map yet; the map is then
// built from their pages.
int32_t FindDataPageWithRoom(FileEngine& file, int32_t totalPages, int32_t tdefPage, int32_t rowLength,
                             const std::function<std::vector<int32_t>()>& candidates);

// The page allocator's search for a released page (type 9): no page from
// the first reusable one up to NoReleasedPageBelow (exclusive) is released,
// so a search starts there. The mark is kept low by every written released
// page and goes with the file's maps.
int32_t NoReleasedPageBelow(const FileEngine& file);
void NoteNoReleasedPageBelow(FileEngine& file, int32_t page);

// A page of the file was written with these bytes.
void NoteWrittenPage(FileEngine& file, int32_t page, const Bytes& image);
// A data page of the table was allocated (it joins the table's map).
void NoteDataPageAllocated(FileEngine& file, int32_t page, int32_t tdefPage, const Bytes& image);
// Forgets the maps of the file.
void ForgetFreeSpace(FileEngine& file);

}  // namespace storage
