#include "engine/storage/page_cache.h"

#include <cstring>
#include <memory>

#include "automation/error.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_format.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"

namespace storage {

namespace {

constexpr int kSlots = 2048;
constexpr int kSlotBytes = page::kPageSize;

struct PageCache {
  PageRef image[kSlots];     // the slot's page; its 4096 bytes are contiguous
  int32_t slotPage[kSlots];  // -1 = empty
  int16_t slotFile[kSlots];  // 0 when empty
};

PageCache* g_cache = nullptr;  // created on first use, kept for the process

int SlotOf(int16_t fileNumber, int32_t pageNumber) {
  int32_t key = static_cast<int32_t>((static_cast<uint32_t>(pageNumber) & 0x7FFFFFFFu) +
                                     static_cast<uint32_t>(static_cast<int32_t>(fileNumber)));
  int32_t slot = key % kSlots;
  return slot < 0 ? slot + kSlots : slot;
}

// The slot's image when it holds this file's page.
const PageRef* CachedRef(int16_t fileNumber, int32_t pageNumber) {
  InitPageCache();
  const int s = SlotOf(fileNumber, pageNumber);
  if (g_cache->slotPage[s] != pageNumber || g_cache->slotFile[s] != fileNumber) return nullptr;
  return &g_cache->image[s];
}

}  // namespace

void InitPageCache() {
  if (g_cache) return;
  auto* c = new PageCache;
  for (int i = 0; i < kSlots; ++i) {
    c->slotPage[i] = -1;
    c->slotFile[i] = 0;
  }
  g_cache = c;
}

bool ReadCachedPage(int16_t fileNumber, int32_t pageNumber, Bytes& data) {
  const PageRef* ref = CachedRef(fileNumber, pageNumber);
  if (!ref) return false;
  data = **ref;
  return true;
}

void StoreCachedPage(int16_t fileNumber, int32_t pageNumber, const Bytes& data) {
  if (pageNumber < 0 || data.size() != static_cast<size_t>(kSlotBytes)) return;
  StoreCachedPageRef(fileNumber, pageNumber, std::make_shared<const Bytes>(data));
}

void StoreCachedPageRef(int16_t fileNumber, int32_t pageNumber, PageRef image) {
  if (pageNumber < 0 || !image || image->size() != static_cast<size_t>(kSlotBytes)) return;
  InitPageCache();
  const int s = SlotOf(fileNumber, pageNumber);
  g_cache->image[s] = std::move(image);
  g_cache->slotFile[s] = fileNumber;
  g_cache->slotPage[s] = pageNumber;
}

void InvalidatePageCache(int16_t fileNumber) {
  ForgetFreeSpace(fileNumber);  // built from the pages that are now stale
  if (!g_cache) return;
  for (int i = 0; i < kSlots; ++i) {
    if (fileNumber == 0 || g_cache->slotFile[i] == fileNumber) {
      g_cache->slotPage[i] = -1;
      g_cache->slotFile[i] = 0;
      g_cache->image[i].reset();
    }
  }
}

void ResetEngineCaches() {
  ForgetPageOwnerDirectory();
  InvalidatePageCache(0);
}

Bytes ReadPageFromFile(int16_t fileNumber, int32_t pageNumber, int32_t pageSize, std::u16string_view source) {
  Bytes data(static_cast<size_t>(pageSize), 0);
  WithFileErrors(source, [&] {
    return sys::ReadAt(fileNumber, static_cast<uint64_t>(pageNumber) * static_cast<uint64_t>(pageSize),
                       data.data(), data.size());
  });
  return data;
}

namespace CatalogReader {

PageRef ReadPage(int16_t fileNumber, int32_t totalPages, int32_t pageNumber, int32_t pageSize) {
  if (pageNumber < 0 || pageNumber >= totalPages) {
    rt::Raise(rt::OnBase(3101), u"CatalogReader.ReadPageBytes",
              u"Page number " + Dec(pageNumber) + u" is out of bounds (TotalPages=" + Dec(totalPages) + u").");
  }
  if (pageSize <= 0) rt::Raise(5, u"CatalogReader.ReadPageBytes");
  if (pageSize != page::kPageSize) {
    return std::make_shared<const Bytes>(ReadPageFromFile(fileNumber, pageNumber, pageSize, u"CatalogReader.ReadPageBytes"));
  }
  if (const PageRef* cached = CachedRef(fileNumber, pageNumber)) return *cached;
  // J8: a page the transaction wrote that the cache let go.
  PageRef image = PendingPageRef(fileNumber, pageNumber);
  if (!image) {
    image = std::make_shared<const Bytes>(ReadPageFromFile(fileNumber, pageNumber, pageSize, u"CatalogReader.ReadPageBytes"));
  }
  StoreCachedPageRef(fileNumber, pageNumber, image);
  return image;
}

Bytes ReadPageBytes(int16_t fileNumber, int32_t totalPages, int32_t pageNumber, int32_t pageSize) {
  return *ReadPage(fileNumber, totalPages, pageNumber, pageSize);
}

}  // namespace CatalogReader

}  // namespace storage
