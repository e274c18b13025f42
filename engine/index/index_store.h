// The database file as the index code sees it: page reads, page writes and
// page allocation, plus the two row services a table scan needs (the table's
// data pages and the row decoder). The tree code is written against this
// interface only, so that tests run it over pages in memory and the engine
// over the page cache and the page writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "automation/variant.h"
#include "engine/index/text_key.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/table_def.h"

namespace idx {

using storage::Bytes;

// The row services are those of a row cursor's page source
// (Engine, TotalPages, HoldPage, FindAllDataPages, ListsDataPage).
class IndexStore : public rows::RowPageSource {
 public:
  // The number of the store's file.
  virtual int16_t FileNumber() const = 0;
  // A copy of one 4096-byte page. Raises 3101 on the object-error base for a
  // page outside 0..TotalPages()-1.
  virtual Bytes ReadPage(int32_t page) = 0;
  // The same page to look at without a copy of one's own: the reference is
  // valid until the next call on the store. Searches and walks use it.
  virtual const Bytes& PeekPage(int32_t page) = 0;
  // The page's shared image when the store has one (the page cache's): the
  // same image comes back until the page is written, so holding it tells
  // whether the page changed since. Null when the store cannot tell.
  virtual storage::PageRef SharedPage(int32_t page) {
    (void)page;
    return nullptr;
  }
  // A page to look at for as long as the returned image is kept: the shared
  // one when the store has it, else a copy.
  storage::PageRef HoldPage(int32_t page) final {
    storage::PageRef image = SharedPage(page);
    return image ? image : std::make_shared<const Bytes>(ReadPage(page));
  }
  // Raises 3301 on the base for a page outside the file and 3302 for a buffer
  // of another size than a page.
  virtual void WritePage(int32_t page, const Bytes& buffer) = 0;
  // The same, taking the buffer over where the store can keep it as the
  // page's image without a copy.
  virtual void WritePage(int32_t page, Bytes&& buffer) { WritePage(page, static_cast<const Bytes&>(buffer)); }
  // The same for a buffer made from `before`, the page's shared image as the
  // caller read it (or null); gives the page's shared image after the write
  // (null when the store keeps none), so that the caller need not ask again.
  virtual storage::PageRef WritePageOver(int32_t page, Bytes&& buffer, const storage::PageRef& before) {
    (void)before;
    WritePage(page, std::move(buffer));
    return SharedPage(page);
  }
  // A new page whose bytes are 0 but byte 0 (the type) and byte 1 (1); may
  // raise TotalPages().
  virtual int32_t AllocatePage(uint8_t pageType, int32_t ownerTdefPage) = 0;
  // One stored row decoded into one value per column of the table.
  virtual std::vector<rt::Variant> CrackRow(const Bytes& row, const storage::TableDescriptor& table) = 0;
  // The text key tables of the file, fitted to it on first use; the key
  // calibration corrects them. Every key of the file is made with them.
  virtual TextKeyState& TextKeys() = 0;
  // The engine state of the store's file, which keeps the index code's
  // memos of it (a store of pages in memory keeps one of its own).
  storage::FileEngine& Engine() override = 0;
};

// An open database file: reads through the page cache, writes and allocations
// through the page writer inside the caller's transaction. totalPages is the
// caller's count and grows with appended pages; it must outlive the store.
class StorageIndexStore final : public IndexStore {
 public:
  StorageIndexStore(storage::FileEngine& file, int32_t& totalPages) : file_(file), total_(totalPages) {}

  int16_t FileNumber() const override { return file_.fileNumber; }
  storage::FileEngine& Engine() override { return file_; }
  int32_t TotalPages() const override { return total_; }
  Bytes ReadPage(int32_t page) override;
  const Bytes& PeekPage(int32_t page) override;
  storage::PageRef SharedPage(int32_t page) override;
  void WritePage(int32_t page, const Bytes& buffer) override;
  void WritePage(int32_t page, Bytes&& buffer) override;
  storage::PageRef WritePageOver(int32_t page, Bytes&& buffer, const storage::PageRef& before) override;
  int32_t AllocatePage(uint8_t pageType, int32_t ownerTdefPage) override;
  std::vector<int32_t> FindAllDataPages(int32_t tdefPage) override;
  bool ListsDataPage(int32_t tdefPage, int32_t page) override;
  std::vector<rt::Variant> CrackRow(const Bytes& row, const storage::TableDescriptor& table) override;
  // The tables of the file (FileTextKeys), looked up once per store.
  TextKeyState& TextKeys() override;

 private:
  storage::FileEngine& file_;  // the open file's engine
  int32_t& total_;             // the caller's total page count
  storage::PageRef peeked_;  // the page PeekPage last returned, shared with the page cache
  TextKeyState* keys_ = nullptr;  // the file's tables once TextKeys found them
};

// Pages held in memory, for tests and benchmarks. Errors mirror the storage
// layer's; allocation always appends. Rows are decoded without long values.
class MemoryIndexStore final : public IndexStore {
 public:
  // pageCount zero pages; file number 1.
  explicit MemoryIndexStore(int32_t pageCount = 3);

  int16_t FileNumber() const override { return fileNumber; }
  int32_t TotalPages() const override { return static_cast<int32_t>(pages.size()); }
  Bytes ReadPage(int32_t page) override;
  const Bytes& PeekPage(int32_t page) override;
  using IndexStore::WritePage;
  void WritePage(int32_t page, const Bytes& buffer) override;
  int32_t AllocatePage(uint8_t pageType, int32_t ownerTdefPage) override;
  // Data pages (type 1) whose owner field names the TDEF page, in page order.
  std::vector<int32_t> FindAllDataPages(int32_t tdefPage) override;
  std::vector<rt::Variant> CrackRow(const Bytes& row, const storage::TableDescriptor& table) override;
  bool ReadsLongValues() const override { return false; }
  // textKeys, fitted to page 2 of the store on first use unless a test set
  // textKeysFitted itself.
  TextKeyState& TextKeys() override;
  // An engine of the store's own: no memo of it meets a file's. Its change
  // mark moves with every write and allocation, as a file's does; a test
  // that changes pages behind the store's back moves it itself.
  storage::FileEngine& Engine() override { return *engine_; }

  std::vector<Bytes> pages;  // page images, index = page number
  int16_t fileNumber = 1;
  int64_t reads = 0;         // ReadPage and PeekPage calls
  int64_t writes = 0;        // WritePage calls
  TextKeyState textKeys;     // the store's own text key tables
  bool textKeysFitted = false;

 private:
  std::unique_ptr<storage::FileEngine> engine_ = std::make_unique<storage::FileEngine>();
};

}  // namespace idx
