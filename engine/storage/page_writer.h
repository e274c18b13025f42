// Page writes and page allocation: the only road by which a page of an
// existing database reaches the file.
//
// Invariants:
//  W1  Inside a transaction a write reaches the file only through the
//      transaction (J2 of journal.h): the page is noted for the journal and
//      held among the transaction's pending pages until commit or a spill.
//  W2  Every 4096-byte page written goes into the page cache at once, so the
//      cache (or the pending pages, J8) always holds what was last written.
//  W3  A new page is appended at the file's real end: allocation never takes
//      a page number below the file's length, whatever count the caller has.
//  W4  A data page with an owner is entered in its table's maps and in the
//      database-wide map on page 1 before the allocation returns.
//  W5  Inside a statement savepoint, a page's image is kept in memory before
//      its first overwrite in the statement.
#pragma once

#include <cstdint>

#include "engine/storage/bytes.h"

namespace storage {
struct FileEngine;
}

namespace storage::PageWriter {

// The image of a page made by allocation (page::kPageSize bytes): zeros,
// byte 0 the type, byte 1 = 1; a data page with an owner also gets its free
// space, owner and row count.
Bytes NewPageImage(uint8_t pageType, int32_t ownerTdefPage);

// Raises 3301 for a page outside 0..totalPages-1, 3302 for a buffer of
// another size than page::kPageSize, 3035 past the 2 GB limit (all on the base).
void WritePageBytes(FileEngine& file, int32_t totalPages, int32_t page, const Bytes& buffer);
// The same, taking the buffer over as the page's image instead of copying it.
void WritePageBytes(FileEngine& file, int32_t totalPages, int32_t page, Bytes&& buffer);
// The same with an image made by the caller, which becomes the page's image.
void WritePageBytes(FileEngine& file, int32_t totalPages, int32_t page, PageRef image);

// Page writes this process has made, of every file: a reader that sees the
// count unchanged knows no page changed under it in this process.
uint64_t WritesSoFar();

// A new page of the given type: a released page (type 9) from page 52 up,
// else one appended at the end; totalPages grows by one when appended.
int32_t AllocateNewPage(FileEngine& file, int32_t& totalPages, uint8_t pageType, int32_t ownerTdefPage);

}  // namespace storage::PageWriter
