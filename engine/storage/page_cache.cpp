#include "engine/storage/page_cache.h"

#include <cstring>
#include <memory>

#include "automation/error.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/page_format.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"

namespace storage {

namespace {

constexpr int kSlots = 2048;
constexpr int kSlotBytes = page::kPageSize;

struct PageCache {
  std::unique_ptr<uint8_t[]> data;  // kSlots contiguous page images
  int32_t slotPage[kSlots];         // -1 = empty
  int16_t slotFile[kSlots];         // 0 when empty
};

PageCache* g_cache = nullptr;  // created on first use, kept for the process

int SlotOf(int16_t fileNumber, int32_t pageNumber) {
  int32_t key = static_cast<int32_t>((static_cast<uint32_t>(pageNumber) & 0x7FFFFFFFu) +
                                     static_cast<uint32_t>(static_cast<int32_t>(fileNumber)));
  int32_t slot = key % kSlots;
  return slot < 0 ? slot + kSlots : slot;
}

}  // namespace

void InitPageCache() {
  if (g_cache) return;
  auto* c = new PageCache;
  c->data.reset(new uint8_t[static_cast<size_t>(kSlots) * kSlotBytes]);
  for (int i = 0; i < kSlots; ++i) {
    c->slotPage[i] = -1;
    c->slotFile[i] = 0;
  }
  g_cache = c;
}

bool ReadCachedPage(int16_t fileNumber, int32_t pageNumber, Bytes& data) {
  InitPageCache();
  int s = SlotOf(fileNumber, pageNumber);
  if (g_cache->slotPage[s] != pageNumber || g_cache->slotFile[s] != fileNumber) return false;
  const uint8_t* src = g_cache->data.get() + static_cast<size_t>(s) * kSlotBytes;
  data.assign(src, src + kSlotBytes);
  return true;
}

void StoreCachedPage(int16_t fileNumber, int32_t pageNumber, const Bytes& data) {
  if (pageNumber < 0 || data.size() != static_cast<size_t>(kSlotBytes)) return;
  InitPageCache();
  int s = SlotOf(fileNumber, pageNumber);
  std::memcpy(g_cache->data.get() + static_cast<size_t>(s) * kSlotBytes, data.data(), kSlotBytes);
  g_cache->slotFile[s] = fileNumber;
  g_cache->slotPage[s] = pageNumber;
}

void InvalidatePageCache(int16_t fileNumber) {
  if (!g_cache) return;
  for (int i = 0; i < kSlots; ++i) {
    if (fileNumber == 0 || g_cache->slotFile[i] == fileNumber) {
      g_cache->slotPage[i] = -1;
      g_cache->slotFile[i] = 0;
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

Bytes ReadPageBytes(int16_t fileNumber, int32_t totalPages, int32_t pageNumber, int32_t pageSize) {
  if (pageNumber < 0 || pageNumber >= totalPages) {
    rt::Raise(rt::OnBase(3101), u"CatalogReader.ReadPageBytes",
              u"Page number " + Dec(pageNumber) + u" is out of bounds (TotalPages=" + Dec(totalPages) + u").");
  }
  Bytes data;
  if (pageSize == page::kPageSize && ReadCachedPage(fileNumber, pageNumber, data)) return data;
  if (pageSize <= 0) rt::Raise(5, u"CatalogReader.ReadPageBytes");
  data = ReadPageFromFile(fileNumber, pageNumber, pageSize, u"CatalogReader.ReadPageBytes");
  if (pageSize == page::kPageSize) StoreCachedPage(fileNumber, pageNumber, data);
  return data;
}

}  // namespace CatalogReader

}  // namespace storage
