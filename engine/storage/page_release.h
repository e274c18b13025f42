// Releasing a page that nothing refers to any more: it becomes a free page
// that page allocation reuses, inside the caller's transaction.
#pragma once

#include <cstdint>

namespace storage {

struct FileEngine;

// Overwrites the page with the free-page image (type 9, every other byte 0)
// and clears its bit in the database-wide usage map. Pages 0 to 2 are never
// released; a page outside the file raises as a write would.
void ReleasePage(FileEngine& file, int32_t& totalPages, int32_t page);

}  // namespace storage
