/*
 * Serves page reads from memory where it can and from the file where it must. A read checks the
 * page number, then tries the file's cache slot, the transaction's pending pages and last the
 * file, and stores what it found back in the slot. Buffers circulate: one taken from the pool is
 * filled, shared as a read-only image, and offered back to the pool when its last holder lets go.
 * Invalidation drops the free-space data along with the slots, since both derive from the same
 * pages.
 */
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

bool Cacheable(const FileEngine& file, int32_t pageNumber) { return file.fileNumber >= 1 && pageNumber >= 0; }

// With 2048 slots, pages 5 and 2053 both map to slot 5, so storing one evicts the other.
int SlotOf(int32_t pageNumber) { return static_cast<int>((static_cast<uint32_t>(pageNumber) & 0x7FFFFFFFu) % kSlots); }

// The slot's image when it holds this page of the file.
const PageRef* CachedRef(FileEngine& file, int32_t pageNumber) {
  if (!Cacheable(file, pageNumber)) return nullptr;
  PageCachePartition& c = file.cache;
  const int s = SlotOf(pageNumber);
  if (c.slotPage[s] != pageNumber || !c.image[s]) return nullptr;
  return &c.image[s];
}

}  // namespace

// A spare buffer still holds its former page's bytes, so the caller must overwrite all of it
// before sharing it.
std::unique_ptr<Bytes> PageBufferPool::Take() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!spare_.empty()) {
      std::unique_ptr<Bytes> b = std::move(spare_.back());
      spare_.pop_back();
      return b;
    }
  }
  return std::make_unique<Bytes>(static_cast<size_t>(kSlotBytes));
}

PageRef PageBufferPool::Share(std::unique_ptr<Bytes> buffer) {
  // The weak pointer lets an image outlive the pool: its deleter then frees the buffer instead of
  // returning it.
  std::weak_ptr<PageBufferPool> home = weak_from_this();
  return PageRef(buffer.release(), [home](const Bytes* b) {
    Bytes* owned = const_cast<Bytes*>(b);  // made non-const by Take
    if (const auto pool = home.lock()) pool->Give(owned);
    else delete owned;
  });
}

void PageBufferPool::Give(Bytes* buffer) {
  std::unique_ptr<Bytes> b(buffer);
  const std::lock_guard<std::mutex> hold(mutex_);
  // A buffer not kept is freed by b on return, after the lock is released, because hold was
  // declared later.
  if (spare_.size() < kKept && b->size() == static_cast<size_t>(kSlotBytes)) spare_.push_back(std::move(b));
}

bool ReadCachedPage(FileEngine& file, int32_t pageNumber, Bytes& data) {
  const PageRef* ref = CachedRef(file, pageNumber);
  if (!ref) return false;
  data = **ref;
  return true;
}

void StoreCachedPage(FileEngine& file, int32_t pageNumber, const Bytes& data) {
  if (!Cacheable(file, pageNumber) || data.size() != static_cast<size_t>(kSlotBytes)) return;
  StoreCachedPageRef(file, pageNumber, std::make_shared<const Bytes>(data));
}

void StoreCachedPageRef(FileEngine& file, int32_t pageNumber, PageRef image) {
  if (!Cacheable(file, pageNumber) || !image || image->size() != static_cast<size_t>(kSlotBytes)) return;
  PageCachePartition& c = file.cache;
  const int s = SlotOf(pageNumber);
  c.image[s] = std::move(image);
  c.slotPage[s] = pageNumber;
}

void InvalidatePageCache(FileEngine& file) {
  // Done before the test below, so an engine that caches nothing still loses its maps.
  ForgetFreeSpace(file);  // built from the pages that are now stale
  if (!Cacheable(file, 0)) return;
  file.cache.Clear();
  ++file.changes;
}

void ResetEngineCaches(FileEngine& file) {
  ForgetPageOwnerDirectory(file);
  InvalidatePageCache(file);
}

namespace {

// The page's bytes at out (page::kPageSize of them), zeros past the file's end.
void ReadPageInto(const FileEngine& file, int32_t pageNumber, uint8_t* out, std::u16string_view source) {
  constexpr size_t pageSize = page::kPageSize;
  const size_t got = WithFileErrors(source, [&] {
    return sys::ReadAt(file.fileNumber, static_cast<uint64_t>(pageNumber) * pageSize, out, pageSize);
  });
  // If the file ends 1000 bytes into a 4096-byte page, the last 3096 bytes are cleared; a reused
  // buffer would otherwise show another page's data there.
  if (got < pageSize) std::memset(out + got, 0, pageSize - got);
}

}  // namespace

Bytes ReadPageFromFile(const FileEngine& file, int32_t pageNumber, std::u16string_view source) {
  Bytes data(static_cast<size_t>(page::kPageSize));
  ReadPageInto(file, pageNumber, data.data(), source);
  return data;
}

namespace CatalogReader {

PageRef ReadPage(FileEngine& file, int32_t totalPages, int32_t pageNumber) {
  if (pageNumber < 0 || pageNumber >= totalPages) {
    rt::Raise(rt::OnBase(3101), u"CatalogReader.ReadPageBytes",
              u"Page number " + Dec(pageNumber) + u" is out of bounds (TotalPages=" + Dec(totalPages) + u").");
  }
  if (const PageRef* cached = CachedRef(file, pageNumber)) return *cached;
  // J8: a page the transaction wrote that the cache let go.
  PageRef image = PendingPageRef(file, pageNumber);
  if (!image) {
    // Into a buffer the cache let go, when one is spare.
    std::unique_ptr<Bytes> buffer = file.cache.buffers->Take();
    // If this read raises, buffer still owns the memory and no half-filled image reaches the
    // cache.
    ReadPageInto(file, pageNumber, buffer->data(), u"CatalogReader.ReadPageBytes");
    image = file.cache.buffers->Share(std::move(buffer));
  }
  // Also puts a pending page back in its slot; for an engine that caches nothing, the store is
  // ignored and the caller still gets the image.
  StoreCachedPageRef(file, pageNumber, image);
  return image;
}

Bytes ReadPageBytes(FileEngine& file, int32_t totalPages, int32_t pageNumber) {
  return *ReadPage(file, totalPages, pageNumber);
}

}  // namespace CatalogReader

}  // namespace storage
