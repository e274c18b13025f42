// Page reads through the page cache of each open file (file_engine.h).
//
// A file's cache is direct-mapped: 2048 slots of one page each, one slot per
// key (page AND &H7FFFFFFF) mod 2048, no chaining; files never share or
// evict each other's slots. The page writer
// stores every page it writes into the cache at once, so a cached page is
// always the page's current content in this process; a page that a
// transaction wrote and the cache has since dropped is found among the
// transaction's pending pages (J8 of journal.h). Whatever changes pages
// behind the writer's back (rollback, recovery, another process's commit)
// invalidates the file's entries.
//
// A slot holds a shared, never-changing image (PageRef): ReadPage hands it out
// without a copy, and replacing the slot leaves the holders' images intact.
// A miss reads the page into a buffer of an image the cache let go and
// nobody held (PageBufferPool, file_engine.h), as a new image.
#pragma once

#include <cstdint>

#include "engine/storage/bytes.h"

namespace storage {

struct FileEngine;

namespace CatalogReader {
// One page of the file, page::kPageSize bytes. Raises 3101 on the object-error base when page is
// outside 0..totalPages-1; a page past the end of the file but below
// totalPages comes back with zeros where the file ends.
Bytes ReadPageBytes(FileEngine& file, int32_t totalPages, int32_t page);
// The same page by reference, without a copy of its own.
PageRef ReadPage(FileEngine& file, int32_t totalPages, int32_t page);
}  // namespace CatalogReader

// The cache of a file is its engine's (file_engine.h); an engine of no file
// (number outside 1..kMaxFileNumber) caches nothing.
// True and a fresh copy of the page when the slot holds this file's page.
bool ReadCachedPage(FileEngine& file, int32_t page, Bytes& data);
// Copies a page of page::kPageSize bytes into its slot; other sizes and
// negative pages are ignored.
void StoreCachedPage(FileEngine& file, int32_t page, const Bytes& data);
// Puts a shared image of page::kPageSize bytes into its slot.
void StoreCachedPageRef(FileEngine& file, int32_t page, PageRef image);
// Empties the file's slots and forgets its free-space maps.
void InvalidatePageCache(FileEngine& file);
// Forgets the file's page owner directory and free-space maps and empties
// its cache.
void ResetEngineCaches(FileEngine& file);

// Reads the page straight from the file, past the cache (zeros past its
// end), translating file errors with the given source.
Bytes ReadPageFromFile(const FileEngine& file, int32_t page, std::u16string_view source);

}  // namespace storage
