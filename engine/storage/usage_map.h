// Usage maps: reading a table's data pages, the page owner directory that
// stands in when a map cannot be read, and the map updates that keep the
// maps in step when pages are allocated or released.
//
// A map is one row of a data page named by a row pointer (page * 256 + row):
// an inline bitmap over a window of pages, or a reference map whose slots name
// bitmap pages of 32736 pages each. Page 1 holds the database-wide map.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/bytes.h"

namespace storage {

struct FileEngine;

// Which table definition owns each data page of one file (-1 for pages that
// are not data pages, long-value pages included). Each file keeps its own
// (file_engine.h); it is built when a table's map cannot be read.
struct PageOwnerDirectory {
  bool built = false;  // false: describes nothing yet
  int32_t pageCount = 0;
  std::vector<int32_t> owner;
};

const PageOwnerDirectory& GetPageOwnerDirectory(const FileEngine& file);
// Forgets the file's directory.
void ForgetPageOwnerDirectory(FileEngine& file);

// Pages in the table's page map (definition offset 55); empty on any defect.
// Pages the map names at or beyond totalPages are left out; the first of them
// goes to *pageBeyondEnd when given (-1 when there is none).
std::vector<int32_t> DecodeUsageMap(FileEngine& file, int32_t totalPages, int32_t tdefPage,
                                    int64_t* pageBeyondEnd = nullptr);
// True when the table's page map lists the page, as DecodeUsageMap would;
// false also when the map cannot be read. Reads one bit, not the whole map.
bool UsageMapLists(FileEngine& file, int32_t totalPages, int32_t tdefPage, int32_t page);
// The table's data pages: its map, or when that is unreadable or empty the
// pages the owner directory gives the table. A map that names a page beyond
// the end of the file (a file cut short) raises 3343 on the object-error base
// instead of leaving that page's rows out.
std::vector<int32_t> FindAllDataPages(FileEngine& file, int32_t totalPages, int32_t tdefPage);
// (Re)builds the file's directory unless it already describes the file with
// this page count.
// Read errors pass to the caller.
void BuildPageOwnerDirectory(FileEngine& file, int32_t totalPages);
// Records a newly allocated data page while the directory describes the file.
void RecordPageOwner(FileEngine& file, int32_t page, int32_t owner);

// ---- Map updates -------------------------------------------------------------
// All reads go through the page cache and all writes through
// PageWriter::WritePageBytes, so every change is journaled. Structural
// defects (a pointer, row or map type that does not fit) make them return
// without change. Setting a page that a valid map cannot represent (outside
// an inline window too short to become a reference map, or beyond the slots
// of a reference map) raises 3197 instead of losing the page: a row must
// never live on a page that its table's map does not list.

void UpdateUsageMapBit(FileEngine& file, int32_t& totalPages, int32_t mapPointer, int32_t page, bool set);
// Both maps of the table (definition offsets 55 and 59).
void MarkPageInTableMaps(FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t page, bool set);
inline void SetTablePageMaps(FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t page, bool used) {
  MarkPageInTableMaps(file, totalPages, tdefPage, page, used);
}
// The owned-page and free-space maps of every long-value column of a
// one-page table definition.
void SetTablePageUsage(FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t page, bool set);
// Marks a page used or free in the database-wide map on page 1.
void SetGlobalPageUsage(FileEngine& file, int32_t totalPages, int32_t page, bool used);

}  // namespace storage
