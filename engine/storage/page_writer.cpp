// Page writes and allocation; the invariants W1..W5 are listed in
// page_writer.h.
#include "engine/storage/page_writer.h"

#include <algorithm>
#include <memory>

#include "automation/error.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/usage_map.h"
#include "engine/storage/usage_map_format.h"
#include "sys/file.h"

namespace storage::PageWriter {

namespace {

// Works in 64 bits, since page times 4096 can pass the int32_t range. The highest page let through
// is 524286 (2147475456 + 4096 + 1 = 2147479553); page 524287 gives 2147483649 and is refused.
bool PastSizeLimit(int32_t page, int32_t pageSize) {
  return static_cast<int64_t>(page) * pageSize + pageSize + 1 > page::kFileSizeLimit;
}

}  // namespace

Bytes NewPageImage(uint8_t pageType, int32_t owner) {
  constexpr int32_t pageSize = page::kPageSize;
  Bytes image(static_cast<size_t>(pageSize), 0);
  image[page::kTypeOffset] = pageType;
  image[page::kConstantOffset] = page::kConstantValue;
  // With an owner, free space starts at 4096 - 14 = 4082. A data page made with owner 0 or less
  // keeps these fields zero.
  if (pageType == page::kTypeData && owner > 0) {
    PutLe16(image.data() + datapage::kFreeSpaceOffset, static_cast<uint32_t>(pageSize - datapage::kHeaderSize));
    PutLe32(image.data() + datapage::kOwnerOffset, static_cast<uint32_t>(owner));
    PutLe16(image.data() + datapage::kRowCountOffset, 0);
  }
  return image;
}

namespace {

// One count for the whole process, raised by WritePage and by the append in AllocateNewPage. It
// goes up before the write is tried, so a write that then fails still looks like a change to
// readers of the count.
uint64_t& WriteCounter() {
  static uint64_t writes = 0;
  return writes;
}

// One page write; owned, when given, holds the bytes of buffer and becomes
// the page's image without a copy.
void WritePage(FileEngine& engine, int32_t totalPages, int32_t pageNumber, const Bytes& buffer,
               std::shared_ptr<const Bytes> owned) {
  constexpr int32_t pageSize = page::kPageSize;
  constexpr char16_t kSource[] = u"PageWriter.WritePageBytes";
  if (pageNumber < 0 || pageNumber >= totalPages) {
    rt::Raise(rt::OnBase(3301), kSource,
              u"Page number " + Dec(pageNumber) + u" is out of bounds (TotalPages=" + Dec(totalPages) + u").");
  }
  if (static_cast<int64_t>(buffer.size()) != pageSize) {
    rt::Raise(rt::OnBase(3302), kSource,
              u"Buffer size (" + Dec(static_cast<int64_t>(buffer.size())) + u") does not match required PageSize (" +
                  Dec(pageSize) + u").");
  }
  if (PastSizeLimit(pageNumber, pageSize)) rt::Raise(rt::OnBase(3035), kSource, u"Database file size limit (2 GB) exceeded.");

  ++WriteCounter();
  ++engine.changes;
  FileEngine* file = IsTransactionActive(engine) ? &engine : nullptr;
  JournalSlot* slot = file ? &file->journal.slot : nullptr;
  // The old image must be read before HoldPendingPage below puts the new one in its place. Pages
  // from Statement.pageCount up are left out, and the Holds test keeps a second write in the
  // statement from replacing the first image.
  if (slot && slot->Statement.active && pageNumber < slot->Statement.pageCount &&
      !slot->Statement.Holds(pageNumber)) {
    // W5: the image at the statement's start, for RollbackStatement.
    slot->Statement.Hold(pageNumber, CatalogReader::ReadPage(engine, totalPages, pageNumber));
  }
  // Comes before HoldPendingPage, because the page has to be noted for the journal before its new
  // image can reach the file by a spill or commit.
  if (file) JournalPageBeforeWrite(*file, pageNumber);
  if (slot) {
    HoldPendingPage(*file, pageNumber, owned ? std::move(owned) : std::make_shared<const Bytes>(buffer));  // W1, W2
  } else {
    // Outside a transaction the write goes straight to the file (W2).
    WithFileErrors(kSource, [&] {
      sys::WriteAt(engine.fileNumber, static_cast<uint64_t>(pageNumber) * static_cast<uint64_t>(pageSize), buffer.data(),
                   buffer.size());
      return 0;
    });
    // Cached only after WriteAt has returned: if that raises, the cache is not given an image the
    // file may lack.
    if (owned) StoreCachedPageRef(engine, pageNumber, std::move(owned));
    else StoreCachedPage(engine, pageNumber, buffer);
    NoteWrittenPage(engine, pageNumber, buffer);
  }
}

}  // namespace

uint64_t WritesSoFar() { return WriteCounter(); }

void WritePageBytes(FileEngine& engine, int32_t totalPages, int32_t pageNumber, const Bytes& buffer) {
  WritePage(engine, totalPages, pageNumber, buffer, nullptr);
}

// Even a write that raises uses up the buffer, since its contents are moved out before the checks
// in WritePage run.
void WritePageBytes(FileEngine& engine, int32_t totalPages, int32_t pageNumber, Bytes&& buffer) {
  WritePageBytes(engine, totalPages, pageNumber, std::make_shared<const Bytes>(std::move(buffer)));
}

void WritePageBytes(FileEngine& engine, int32_t totalPages, int32_t pageNumber, PageRef image) {
  // Bound before the move, which may empty image before the other argument is read. The bytes
  // themselves stay where they are.
  const Bytes& bytes = *image;
  WritePage(engine, totalPages, pageNumber, bytes, std::move(image));
}

// Picks a released page or the file's end, writes the blank image there, then enters the page in
// the maps. totalPages can grow by more than one when the file was longer than the caller knew, so
// the caller must go on with the updated count.
int32_t AllocateNewPage(FileEngine& engine, int32_t& totalPages, uint8_t pageType, int32_t owner) {
  constexpr char16_t kSource[] = u"PageWriter.AllocateNewPage";
  constexpr int32_t pageSize = page::kPageSize;
  const Bytes image = NewPageImage(pageType, owner);

  // W3: another process may have appended pages the caller has not counted.
  FileEngine* file = IsTransactionActive(engine) ? &engine : nullptr;
  const int32_t realPages = FilePageCount(engine);
  if (realPages > totalPages) totalPages = realPages;

  // The first released page from the first reusable page up. The pages
  // already found not released are skipped (free_space_map.h), so that
  // filling a table does not read the whole file for every new page.
  int32_t newPage = -1;
  if (totalPages > page::kFirstReusablePage) {
    int32_t p = page::kFirstReusablePage;
    p = std::max(p, NoReleasedPageBelow(engine));
    for (; p < totalPages; ++p) {
      if (CatalogReader::ReadPageBytes(engine, totalPages, p)[0] == page::kTypeReleased) {
        newPage = p;
        break;
      }
    }
    // If page 60 is found, 60 is noted: all below it was ruled out. The next scan starts at 60,
    // sees the type written there now and moves on. If none is found, the next scan starts at the
    // present totalPages.
    NoteNoReleasedPageBelow(engine, newPage >= 0 ? newPage : totalPages);
  }
  if (newPage >= 0) {
    WritePageBytes(engine, totalPages, newPage, image);
  } else {
    // An append cannot go through WritePageBytes, which raises 3301 for a page number equal to
    // totalPages, so the size check, counters and cache steps are repeated here.
    newPage = totalPages;
    if (PastSizeLimit(newPage, pageSize)) rt::Raise(rt::OnBase(3035), kSource, u"Database file size limit (2 GB) exceeded.");
    ++WriteCounter();
    ++engine.changes;
    if (file) {
      HoldPendingPage(*file, newPage, std::make_shared<const Bytes>(image));  // never journaled
    } else {
      WithFileErrors(kSource, [&] {
        sys::WriteAt(engine.fileNumber, static_cast<uint64_t>(newPage) * static_cast<uint64_t>(pageSize), image.data(), image.size());
        return 0;
      });
      StoreCachedPage(engine, newPage, image);
      NoteWrittenPage(engine, newPage, image);
    }
    // Counted only once the write has succeeded, and before the map updates, which are passed a
    // count that must include the new page.
    totalPages += 1;
  }

  // W4
  if (pageType == page::kTypeData && owner > 0) {
    RecordPageOwner(engine, newPage, owner);
    NoteDataPageAllocated(engine, newPage, owner, image);
    MarkPageInTableMaps(engine, totalPages, owner, newPage, true);
  }
  if (totalPages > 2 && newPage < (pageSize - usagemap::kGlobalBitmap) * 8) {
    Bytes global = CatalogReader::ReadPageBytes(engine, totalPages, page::kGlobalMapPage);
    if (global[0] == page::kTypeUsageMap) {
      // One bit per page, lowest bit first: page 60 is byte 60 / 8 = 7 of the bitmap, bit 60 % 8 =
      // 4, mask 0x10.
      global[usagemap::kGlobalBitmap + newPage / 8] |= static_cast<uint8_t>(1u << (newPage % 8));
      WritePageBytes(engine, totalPages, page::kGlobalMapPage, global);
    } else if (global[0] == page::kTypeData) {
      UpdateUsageMapBit(engine, totalPages, usagemap::kGlobalMapRowPointer, newPage, false);
    }
  }
  return newPage;
}

}  // namespace storage::PageWriter
