/*
 * Overwrites a page with a blank free-page image, then clears its bit in the global usage map.
 */
#include "engine/storage/page_release.h"

#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/usage_map.h"

namespace storage {

void ReleasePage(FileEngine& file, int32_t& totalPages, int32_t page) {
  if (page <= page::kSystemCatalogPage) return;
  Bytes image(page::kPageSize, 0);
  image[page::kTypeOffset] = page::kTypeReleased;
  // Raises for a page outside the file before the map is touched.
  PageWriter::WritePageBytes(file, totalPages, page, image);
  SetGlobalPageUsage(file, totalPages, page, false);
}

}  // namespace storage
