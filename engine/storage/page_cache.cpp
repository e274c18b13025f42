#include "engine/storage/page_cache.h"

#include <cstring>
#include <memory>

#include "automation/error.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_format.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"

namespace storage {

namespace {

constexpr int kSlots = PageCachePartition::kCacheSlots;
constexpr int kSlotBytes = page::kPageSize;

bool Cacheable(int16_t fileNumber, int32_t pageNumber) {
  return fileNumber >= 1 && fileNumber <= kMaxFileNumber && pageNumber >= 0;
}

int SlotOf(int32_t pageNumber) { return static_cast<int>((static_cast<uint32_t>(pageNumber) & 0x7FFFFFFFu) % kSlots); }

// The slot's image when it holds this page of the file.
const PageRef* CachedRef(int16_t fileNumber, int32_t pageNumber) {
  if (!Cacheable(fileNumber, pageNumber)) return nullptr;
  PageCachePartition& c = EngineOf(fileNumber).cache;
  const int s = SlotOf(pageNumber);
  if (c.slotPage[s] != pageNumber || !c.image[s]) return nullptr;
  return &c.image[s];
}

}  // namespace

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
  if (!Cacheable(fileNumber, pageNumber) || !image || image->size() != static_cast<size_t>(kSlotBytes)) return;
  PageCachePartition& c = EngineOf(fileNumber).cache;
  const int s = SlotOf(pageNumber);
  c.image[s] = std::move(image);
  c.slotPage[s] = pageNumber;
}

void InvalidatePageCache(int16_t fileNumber) {
  // The free-space maps were built from the pages that are now stale.
  if (fileNumber != 0) {
    if (FileEngine* e = ExistingEngine(fileNumber)) ForgetFreeSpace(*e);
    if (Cacheable(fileNumber, 0)) EngineOf(fileNumber).cache.Clear();
    NoteFileChanged(fileNumber);
    return;
  }
  ForEachEngine([](FileEngine& e) {
    ForgetFreeSpace(e);
    if (e.fileNumber == 0) return;
    e.cache.Clear();
    ++e.changes;
  });
}

void ResetEngineCaches(int16_t fileNumber) {
  ForgetPageOwnerDirectory(fileNumber);
  InvalidatePageCache(fileNumber);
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
  PageRef image = PendingPageRef(EngineOf(fileNumber), pageNumber);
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
