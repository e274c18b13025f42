#include "engine/index/index_store.h"

#include <unordered_map>

#include "automation/error.h"
#include "engine/index/index_check.h"
#include "engine/index/index_page_format.h"
#include "engine/index/text_key_calibration.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/usage_map.h"

namespace idx {

namespace {
using storage::page::kPageSize;
}

Bytes StorageIndexStore::ReadPage(int32_t page) {
  return storage::CatalogReader::ReadPageBytes(file_, total_, page);
}

const Bytes& StorageIndexStore::PeekPage(int32_t page) {
  peeked_ = storage::CatalogReader::ReadPage(file_, total_, page);
  return *peeked_;
}

namespace {

// The intermediate index pages met while the file's change mark stands, by
// number: the page cache keeps one page per slot, and in a file of many
// more data pages and leaves than slots the few intermediate pages that
// every search passes lost their slots to them and were read from the file
// again and again. A write, or anything that drops the cache, moves the mark.
struct HeldIntermediates : storage::FileEngineState {
  static constexpr size_t kMaxPages = 512;
  uint64_t mark = 0;
  std::unordered_map<int32_t, storage::PageRef> pages;
};

}  // namespace

storage::PageRef StorageIndexStore::SharedPage(int32_t page) {
  auto& held = storage::StateOf<HeldIntermediates>(file_, storage::EngineStateKind::HeldIntermediates);
  if (held.mark != file_.changes) {
    if (!held.pages.empty()) held.pages = {};
    held.mark = file_.changes;
  } else if (const auto it = held.pages.find(page); it != held.pages.end()) {
    return it->second;
  }
  storage::PageRef image = storage::CatalogReader::ReadPage(file_, total_, page);
  if ((*image)[page::kTypeOffset] == page::kTypeIntermediate && held.pages.size() < HeldIntermediates::kMaxPages)
    held.pages.emplace(page, image);
  return image;
}

// The index upkeep writes its pages here: what it writes needs no check when
// it is searched next (each insert would walk its leaf again).
void StorageIndexStore::WritePage(int32_t page, const Bytes& buffer) {
  const storage::PageRef before = SharedPage(page);
  storage::PageWriter::WritePageBytes(file_, total_, page, buffer);
  TakeIndexPageAsChecked(Engine(), before, SharedPage(page));
}

void StorageIndexStore::WritePage(int32_t page, Bytes&& buffer) {
  WritePageOver(page, std::move(buffer), SharedPage(page));
}

storage::PageRef StorageIndexStore::WritePageOver(int32_t page, Bytes&& buffer, const storage::PageRef& before) {
  // The image written is the one the cache and the pending pages hold from
  // now on: it is handed back without asking the cache again.
  storage::PageRef after = std::make_shared<const Bytes>(std::move(buffer));
  storage::PageWriter::WritePageBytes(file_, total_, page, after);
  TakeIndexPageAsChecked(Engine(), before, after);
  return after;
}

int32_t StorageIndexStore::AllocatePage(uint8_t pageType, int32_t ownerTdefPage) {
  return storage::PageWriter::AllocateNewPage(file_, total_, pageType, ownerTdefPage);
}

std::vector<int32_t> StorageIndexStore::FindAllDataPages(int32_t tdefPage) {
  return storage::FindAllDataPages(file_, total_, tdefPage);
}

bool StorageIndexStore::ListsDataPage(int32_t tdefPage, int32_t page) {
  // The usage map lists its pages in ascending order.
  return storage::UsageMapLists(file_, total_, tdefPage, page);
}

std::vector<rt::Variant> StorageIndexStore::CrackRow(const Bytes& row, const storage::TableDescriptor& table) {
  return rows::RowDecoder::CrackJet4Row(file_, total_, row, table);
}

TextKeyState& StorageIndexStore::TextKeys() {
  if (keys_ != nullptr) return *keys_;
  // A file number without tables of its own gets initial ones on every call.
  TextKeyState& keys = FileTextKeys(file_, total_);
  if (file_.fileNumber > 0 && file_.fileNumber <= storage::kMaxFileNumber) keys_ = &keys;
  return keys;
}

TextKeyState& MemoryIndexStore::TextKeys() {
  if (!textKeysFitted) {
    textKeysFitted = true;
    FitTextKeysToFile(*this, textKeys, nullptr);
  }
  return textKeys;
}

MemoryIndexStore::MemoryIndexStore(int32_t pageCount) : pages(static_cast<size_t>(pageCount), Bytes(kPageSize)) {}

Bytes MemoryIndexStore::ReadPage(int32_t page) { return PeekPage(page); }

const Bytes& MemoryIndexStore::PeekPage(int32_t page) {
  ++reads;
  if (page < 0 || page >= TotalPages()) {
    rt::Raise(rt::OnBase(3101), u"CatalogReader.ReadPageBytes",
              u"Page number " + storage::Dec(page) + u" is out of bounds (TotalPages=" + storage::Dec(TotalPages()) +
                  u").");
  }
  return pages[page];
}

void MemoryIndexStore::WritePage(int32_t page, const Bytes& buffer) {
  if (page < 0 || page >= TotalPages()) {
    rt::Raise(rt::OnBase(3301), u"PageWriter.WritePageBytes",
              u"Page number " + storage::Dec(page) + u" is out of bounds (TotalPages=" + storage::Dec(TotalPages()) +
                  u").");
  }
  if (buffer.size() != static_cast<size_t>(kPageSize)) {
    rt::Raise(rt::OnBase(3302), u"PageWriter.WritePageBytes",
              u"Buffer size (" + storage::Dec(static_cast<int64_t>(buffer.size())) +
                  u") does not match required PageSize (4096).");
  }
  ++writes;
  ++engine_->changes;  // as the page writer moves a file's mark
  pages[page] = buffer;
}

int32_t MemoryIndexStore::AllocatePage(uint8_t pageType, int32_t /*ownerTdefPage*/) {
  Bytes p(kPageSize);
  p[0] = pageType;
  p[1] = 1;
  pages.push_back(std::move(p));
  ++engine_->changes;
  return TotalPages() - 1;
}

std::vector<int32_t> MemoryIndexStore::FindAllDataPages(int32_t tdefPage) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < TotalPages(); ++i) {
    if (pages[i][0] == storage::page::kTypeData && storage::Le32(pages[i].data() + 4) == tdefPage) out.push_back(i);
  }
  return out;
}

std::vector<rt::Variant> MemoryIndexStore::CrackRow(const Bytes& row, const storage::TableDescriptor& table) {
  return rows::RowDecoder::CrackJet4Row(*engine_, 0, row, table);
}

}  // namespace idx
