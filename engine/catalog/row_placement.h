// Usage-map rows on catalog data pages: data pages owned by no table that
// collect the one-page inline maps of new tables and new index roots.
#pragma once

#include <cstdint>

#include "engine/storage/bytes.h"

namespace storage {
struct FileEngine;
}

namespace catalog {

inline constexpr int32_t kUsageMapRowSize = 69;
inline constexpr int32_t kCatalogPageMaxRows = 55;

// True when the page is a catalog data page (type 1, owner 0) that holds
// fewer than 55 rows and has room for one more map row and its slot.
bool CatalogPageHasRoom(const storage::Bytes& page);

// Builds an inline usage map marking markPage (none when markPage <= 0),
// places it on a catalog data page (the one used last for this file, else the
// first of pages 1..128 that has room and rows, else a new page) and returns
// its row pointer: page * 256 + row index. The page is written whole through
// the page writer, so the row joins the open transaction; errors of the page
// reader and writer pass on and leave no half-written row.
int32_t StoreRowOnDataPage(storage::FileEngine& file, int32_t& totalPages, int32_t markPage);

}  // namespace catalog
