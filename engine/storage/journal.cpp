// Transactions and the rollback journal. The invariants J1..J7 are listed in
// journal.h; each step below names the one it keeps.
#include "engine/storage/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "automation/error.h"
#include "automation/stop_check.h"
#include "automation/text.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_locks.h"
#include "engine/storage/read_lock.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace storage {

namespace {

bool ValidFileNumber(int32_t f) { return f >= 1 && f <= kMaxFileNumber; }

// The file's transaction when one is open, else null. An engine of no file
// (number outside 1..kMaxFileNumber) never has one.
JournalSlot* ActiveSlotOf(const FileEngine& file) {
  auto& slot = const_cast<JournalSlot&>(file.journal.slot);
  return ValidFileNumber(file.fileNumber) && slot.Active ? &slot : nullptr;
}

// Pages one write of pending pages to the file covers at most.
constexpr int32_t kPagesPerWrite = 64;
// Sector size within which the commit footer must lie (J3).
constexpr int64_t kSector = 512;

[[noreturn]] void Raise3034(std::u16string_view source, std::u16string_view text) {
  rt::Raise(rt::OnBase(3034), source, text);
}

// True when the journal at path ends in a valid commit footer at the place
// its record count gives.
bool JournalIsCommitted(const std::string& path) {
  int no = 0;
  try {
    no = sys::FreeFile();
    sys::OpenFile(no, path, sys::OpenMode::Read);
    uint8_t head[journal::kHeaderSize];
    bool ok = false;
    if (sys::ReadAt(no, 0, head, sizeof head) == sizeof head) {
      const int64_t l = journal::RecordPosition(Le32(head + journal::kRecordCountOffset));
      uint8_t foot[journal::kFooterSize];
      ok = l > 0 && static_cast<int64_t>(sys::FileLength(no)) == l + journal::kFooterSize &&
           sys::ReadAt(no, static_cast<uint64_t>(l), foot, sizeof foot) == sizeof foot && journal::IsValidFooter(foot);
    }
    sys::CloseFile(no);
    return ok;
  } catch (const sys::SysError&) {
    CloseQuietly(no);
    return false;
  }
}

// True when the transaction holds the page, in memory or in its scratch file.
bool HoldsPage(const JournalSlot& slot, int32_t page) { return slot.Pending.count(page) || slot.Spilled.count(page); }

// Pages written to the scratch file in one write at most.
constexpr size_t kScratchPagesPerCall = 64;

// The image of a page held in the scratch file.
PageRef ReadSpilledPage(const JournalSlot& slot, uint32_t place, std::u16string_view source) {
  auto image = std::make_shared<Bytes>(page::kPageSize);
  WithFileErrors(source, [&] {
    slot.Scratch->ReadAt(static_cast<uint64_t>(place) * page::kPageSize, image->data(), image->size());
    return 0;
  });
  return image;
}

// Moves the pending pages held in memory into the scratch file: a page it
// already holds is written over at its place, the others after the last.
// Only when every write succeeded does memory let them go.
void SpillPendingToScratch(JournalSlot& slot, std::u16string_view source) {
  std::vector<std::pair<uint32_t, int32_t>> places;  // place in the file, page
  places.reserve(slot.Pending.size());
  uint32_t next = static_cast<uint32_t>(slot.Scratch ? slot.Scratch->Size() / page::kPageSize : 0);
  for (const auto& [p, image] : slot.Pending) {
    const auto it = slot.Spilled.find(p);
    places.emplace_back(it != slot.Spilled.end() ? it->second : next++, p);
  }
  std::sort(places.begin(), places.end());
  Bytes run;
  WithFileErrors(source, [&] {
    if (!slot.Scratch) slot.Scratch = std::make_unique<sys::ScratchFile>();
    for (size_t i = 0; i < places.size();) {
      size_t j = i + 1;
      while (j < places.size() && places[j].first == places[j - 1].first + 1 && j - i < kScratchPagesPerCall) ++j;
      run.resize((j - i) * page::kPageSize);
      for (size_t k = i; k < j; ++k)
        std::memcpy(run.data() + (k - i) * page::kPageSize, slot.Pending[places[k].second]->data(), page::kPageSize);
      slot.Scratch->WriteAt(static_cast<uint64_t>(places[i].first) * page::kPageSize, run.data(), run.size());
      i = j;
    }
    return 0;
  });
  for (const auto& [place, p] : places) slot.Spilled[p] = place;
  std::unordered_map<int32_t, PageRef>().swap(slot.Pending);
}

void ClearSlot(JournalSlot& slot) {
  slot.Active = false;
  std::unordered_map<int32_t, PageRef>().swap(slot.Pending);
  std::unordered_map<int32_t, uint32_t>().swap(slot.Spilled);
  slot.Scratch.reset();
  std::vector<int32_t>().swap(slot.Unjournaled);
  slot.PageCount = 0;
  slot.DbFileNumber = 0;
  slot.DbPath.clear();
  slot.JournalPath.clear();
  slot.OriginalPageCount = 0;
  slot.RecordCount = 0;
  std::unordered_set<int32_t>().swap(slot.JournaledPages);
  slot.JournalDirty = false;
  slot.Statement = StatementSavepoint{};
}

void ReleasePageZeroLock(JournalSlot& slot) {
  LetReadersIn(slot.ReaderLock);
  slot.ReaderLock = 0;
  if (slot.LockHandle != 0) UnlockFilePages(slot.LockHandle, 0, 1);
  slot.LockHandle = 0;
}

// J7: the file may have been written by another process since this one last
// wrote it; its cached pages and page directory are then stale.
int32_t RevalidateFile(FileEngine& file) {
  const FileStamp now = StampOf(file.fileNumber);
  if (StampChanged(file.journal.stamp, now)) {
    ResetEngineCaches(file);
  }
  return FilePageCount(file);
}


// Records of unchanged pages to add so that the footer after `count` records
// lies inside one sector (J3).
int32_t FooterPadding(int64_t count) {
  for (int32_t k = 0;; ++k) {
    const int64_t position = journal::RecordPosition(count + k);
    if (position % kSector <= kSector - journal::kFooterSize) return k;
  }
}

// Records written to the journal in one write at most: a large journal is
// streamed, not built whole in memory.
constexpr size_t kRecordsPerWrite = 256;

// Writes `head` and then the records of `pages` at the journal's offset
// `at`, a run of records per write (the head goes with the first). Each
// record holds the page's image as the database file holds it: the original,
// since no pending page reaches the file before its record is durable (J2).
void WriteRecords(const JournalSlot& slot, std::span<const uint8_t> head, const std::vector<int32_t>& pages,
                  uint64_t at, std::u16string_view source) {
  Bytes run, images;
  for (size_t i = 0; i == 0 || i < pages.size(); i += kRecordsPerWrite) {
    const size_t n = std::min(kRecordsPerWrite, pages.size() - i);
    const size_t lead = i == 0 ? head.size() : 0;
    run.resize(lead + n * journal::kRecordSize);
    std::copy(head.begin(), head.begin() + static_cast<long>(lead), run.begin());
    // Neighbouring pages are read from the file in one read.
    for (size_t k = 0; k < n;) {
      size_t m = k + 1;
      while (m < n && pages[i + m] == pages[i + m - 1] + 1) ++m;
      images.assign((m - k) * page::kPageSize, 0);  // zeros past the file's end
      WithFileErrors(source, [&] {
        return sys::ReadAt(slot.DbFileNumber, static_cast<uint64_t>(pages[i + k]) * page::kPageSize, images.data(),
                           images.size());
      });
      for (size_t q = k; q < m; ++q) {
        uint8_t* record = run.data() + lead + q * journal::kRecordSize;
        PutLe32(record + journal::kRecordPageOffset, static_cast<uint32_t>(pages[i + q]));
        std::memcpy(record + journal::kRecordImageOffset, images.data() + (q - k) * page::kPageSize, page::kPageSize);
      }
      k = m;
    }
    if (!run.empty()) sys::WriteAt(slot.JournalFileNumber, at, run.data(), run.size());
    at += run.size();
  }
}

// Writes the original images of the pending pages not yet journaled, so
// that the file may then take any pending page (J1, J2). Before the footer
// (beforeFooter) records of unchanged pages are added where the footer would
// straddle a sector.
void JournalPendingOriginals(JournalSlot& slot, bool beforeFooter, std::u16string_view source) {
  std::vector<int32_t> pages = std::move(slot.Unjournaled);
  slot.Unjournaled.clear();
  if (beforeFooter) {
    int32_t padding = FooterPadding(slot.RecordCount + static_cast<int64_t>(pages.size()));
    for (int32_t p = 0; padding > 0 && p < slot.OriginalPageCount; ++p) {
      if (slot.JournaledPages.count(p) || HoldsPage(slot, p)) continue;
      pages.push_back(p);
      --padding;
    }
  }
  if (pages.empty() && slot.JournalFileNumber > 0) return;
  const int64_t count = slot.RecordCount + static_cast<int64_t>(pages.size());
  // Journal positions are 32-bit: at most 523,777 records.
  if (journal::RecordPosition(count) > 0x7FFFFFFF) rt::Raise(6, source);

  const bool create = slot.JournalFileNumber <= 0;
  const std::string jp = PathUtf8(slot.JournalPath);
  std::string tempPath;
  bool renamed = false;
  try {
    WithFileErrors(source, [&] {
      if (create) {
        // J1: complete under a temporary name, flushed, renamed into place,
        // and the folder flushed before the database changes.
        uint8_t head[journal::kHeaderSize] = {};
        std::memcpy(head + journal::kMagicOffset, journal::kMagic, journal::kMagicLength);
        PutLe32(head + journal::kOriginalPageCountOffset, static_cast<uint32_t>(slot.OriginalPageCount));
        PutLe32(head + journal::kRecordCountOffset, static_cast<uint32_t>(count));
        std::memcpy(head + journal::kStateOffset, journal::kState, sizeof journal::kState);
        tempPath = sys::TempFileName(FolderOfPath(slot.JournalPath), sys::FileNameOf(jp) + ".");
        slot.JournalFileNumber = static_cast<int16_t>(sys::FreeFile());
        sys::OpenFile(slot.JournalFileNumber, tempPath, sys::OpenMode::ReadWrite);
        WriteRecords(slot, head, pages, 0, source);
        sys::Flush(slot.JournalFileNumber);
        sys::RenameFile(tempPath, jp, false);
        renamed = true;
        sys::FlushFolder(FolderOfPath(slot.JournalPath));
      } else {
        // J2: the records, flushed, then the count that takes them in.
        slot.JournalDirty = true;
        WriteRecords(slot, {}, pages, static_cast<uint64_t>(journal::RecordPosition(slot.RecordCount)), source);
        sys::Flush(slot.JournalFileNumber);
        uint8_t n[4];
        PutLe32(n, static_cast<uint32_t>(count));
        sys::WriteAt(slot.JournalFileNumber, journal::kRecordCountOffset, n, sizeof n);
        sys::Flush(slot.JournalFileNumber);
      }
      slot.JournalDirty = false;
      return 0;
    });
  } catch (const rt::Error&) {
    // The pages stay to be journaled by the next attempt.
    for (int32_t p : pages) {
      if (HoldsPage(slot, p)) slot.Unjournaled.push_back(p);
    }
    // A journal already under its name stays open for the rollback, which
    // removes it; one that never got there goes.
    if (create && !renamed) {
      CloseQuietly(slot.JournalFileNumber);
      slot.JournalFileNumber = 0;
      if (!tempPath.empty()) {
        try {
          sys::DeleteFile(tempPath);
        } catch (const sys::SysError&) {
        }
      }
    }
    throw;
  }
  slot.RecordCount = static_cast<int32_t>(count);
  for (int32_t p : pages) slot.JournaledPages.insert(p);
}

// Writes the pending pages into the database file in page order, runs of
// neighbouring pages in one write, and forgets them: the file holds them now.
// A page in the scratch file alone is read back from it.
void WritePendingPages(JournalSlot& slot, std::u16string_view source) {
  // Readers of other processes finish their reads first and wait for the
  // end of the transaction before they read again.
  if (slot.ReaderLock == 0) {
    slot.ReaderLock = LockOutReaders(slot.DbPath);
    if (slot.ReaderLock == 0) rt::Raise(3218, source, u"Commit lock acquisition failed.");
  }
  std::vector<int32_t> pages;
  pages.reserve(slot.Pending.size() + slot.Spilled.size());
  for (const auto& [p, image] : slot.Pending) pages.push_back(p);
  for (const auto& [p, place] : slot.Spilled)
    if (!slot.Pending.count(p)) pages.push_back(p);
  std::sort(pages.begin(), pages.end());
  Bytes run;
  WithFileErrors(source, [&] {
    for (size_t i = 0; i < pages.size();) {
      size_t j = i + 1;
      while (j < pages.size() && pages[j] == pages[j - 1] + 1 && j - i < kPagesPerWrite) ++j;
      run.resize((j - i) * page::kPageSize);
      for (size_t k = i; k < j; ++k) {
        uint8_t* to = run.data() + (k - i) * page::kPageSize;
        const auto held = slot.Pending.find(pages[k]);
        if (held != slot.Pending.end()) std::memcpy(to, held->second->data(), page::kPageSize);
        else slot.Scratch->ReadAt(static_cast<uint64_t>(slot.Spilled[pages[k]]) * page::kPageSize, to, page::kPageSize);
      }
      sys::WriteAt(slot.DbFileNumber, static_cast<uint64_t>(pages[i]) * page::kPageSize, run.data(), run.size());
      i = j;
    }
    return 0;
  });
  std::unordered_map<int32_t, PageRef>().swap(slot.Pending);
  std::unordered_map<int32_t, uint32_t>().swap(slot.Spilled);
  slot.Scratch.reset();
}

}  // namespace

void SetPendingPageLimit(FileEngine& file, int32_t pages) { file.pendingPageLimit = pages > 0 ? pages : 1; }
int32_t PendingPageLimit(const FileEngine& file) { return file.pendingPageLimit; }
void SetPendingMemoryLimit(FileEngine& file, int32_t pages) { file.pendingMemoryLimit = pages > 0 ? pages : 1; }

PageRef PendingPageRef(const FileEngine& file, int32_t pageNumber) {
  const JournalSlot* active = ActiveSlotOf(file);
  if (!active) return nullptr;
  const JournalSlot& slot = *active;
  const auto it = slot.Pending.find(pageNumber);
  if (it != slot.Pending.end()) return it->second;
  const auto spilled = slot.Spilled.find(pageNumber);
  if (spilled == slot.Spilled.end()) return nullptr;
  return ReadSpilledPage(slot, spilled->second, u"CatalogReader.ReadPageBytes");
}

void ForEachPendingPage(const FileEngine& file, const std::function<void(int32_t, const Bytes&)>& visit) {
  const JournalSlot* active = ActiveSlotOf(file);
  if (!active) return;
  const JournalSlot& slot = *active;
  for (const auto& [p, image] : slot.Pending) visit(p, *image);
  for (const auto& [p, place] : slot.Spilled)
    if (!slot.Pending.count(p)) visit(p, *ReadSpilledPage(slot, place, u"PageWriter.ForEachPendingPage"));
}

int32_t FilePageCount(const FileEngine& file) {
  // J7: the file was measured when the transaction began, and nobody else
  // can have grown it since; what it grows by now is counted in memory.
  if (const JournalSlot* slot = ActiveSlotOf(file)) return slot->PageCount;
  const uint64_t length =
      WithFileErrors(u"PageWriter.FilePageCount", [&] { return sys::FileLength(file.fileNumber); });
  const uint64_t pages = (length + page::kPageSize - 1) / page::kPageSize;
  return pages > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(pages);
}

namespace PageWriter {

void BeginTransaction(FileEngine& file, const std::u16string& dbPath, int32_t& pageCount) {
  const int16_t f = file.fileNumber;
  constexpr char16_t kSource[] = u"PageWriter.BeginTransaction";
  if (!ValidFileNumber(f) || rt::Trim(dbPath).empty()) Raise3034(kSource, u"Invalid database file handle.");
  if (pageCount < 1) Raise3034(kSource, u"Invalid initial page count.");
  FileJournal& r = file.journal;
  JournalSlot& slot = r.slot;
  if (slot.Active) Raise3034(kSource, u"A transaction is already active.");

  slot.LockHandle = LockFilePages(dbPath, 0, 1, true);
  if (slot.LockHandle == 0) rt::Raise(3218, kSource, u"Could not lock database file for writing.");

  const std::u16string journalPath = dbPath + journal::kSuffix16;
  const std::string jp = PathUtf8(journalPath);
  try {
    slot.JournalPath = journalPath;
    if (sys::FileExists(jp)) {
      // A journal this process committed but could not remove (J3) is done
      // with; any other one belongs to recovery.
      const bool ours = r.pendingJournal == journalPath && JournalIsCommitted(jp);
      if (!ours) Raise3034(kSource, u"An existing journal requires recovery; refusing to overwrite it.");
      WithFileErrors(kSource, [&] {
        sys::DeleteFile(jp);
        sys::FlushFolder(FolderOfPath(journalPath));
      });
    }
    r.pendingJournal.clear();

    const int32_t realPages = RevalidateFile(file);
    const int32_t original = realPages > 0 ? realPages : pageCount;

    // The journal itself is made when the transaction first writes the file
    // (J1): a transaction that writes nothing costs no file operation.
    slot.JournalFileNumber = 0;
    slot.DbFileNumber = f;
    slot.DbPath = dbPath;
    slot.OriginalPageCount = original;
    slot.PageCount = original;
    slot.RecordCount = 0;
    slot.JournaledPages.clear();
    slot.Pending.clear();
    slot.Spilled.clear();
    slot.Scratch.reset();
    slot.Unjournaled.clear();
    slot.JournalDirty = false;
    slot.Statement = StatementSavepoint{};
    slot.Active = true;
    pageCount = original;
  } catch (const rt::Error&) {
    ReleasePageZeroLock(slot);
    throw;
  }
}

bool BeginAutoTransaction(FileEngine& file, int32_t& pageCount) {
  const int16_t f = file.fileNumber;
  constexpr char16_t kSource[] = u"PageWriter.BeginAutoTransaction";
  if (!ValidFileNumber(f) || pageCount <= 0)
    Raise3034(kSource, u"Invalid database handle or page count for transaction.");
  if (file.journal.slot.Active) return false;
  const std::u16string path = GetRegisteredJournalPath(file);
  if (rt::Trim(path).empty())
    Raise3034(kSource, u"Database handle is not registered for journaling; aborting unprotected write.");
  BeginTransaction(file, path, pageCount);
  return true;
}

void JournalPageBeforeWrite(FileEngine& file, int32_t pageNumber) {
  JournalSlot* active = ActiveSlotOf(file);
  if (!active) return;
  JournalSlot& slot = *active;
  if (pageNumber < 0 || pageNumber >= slot.OriginalPageCount) return;
  if (slot.JournaledPages.count(pageNumber) || HoldsPage(slot, pageNumber)) return;
  // The file still holds the original image: the record is made from it when
  // the transaction first writes the file (J2).
  slot.Unjournaled.push_back(pageNumber);
}

void HoldPendingPage(FileEngine& file, int32_t pageNumber, PageRef image) {
  JournalSlot& slot = file.journal.slot;
  NoteWrittenPage(file, pageNumber, *image);
  StoreCachedPageRef(file, pageNumber, image);
  slot.Pending[pageNumber] = std::move(image);
  if (pageNumber >= slot.PageCount) slot.PageCount = pageNumber + 1;
  constexpr char16_t kSource[] = u"PageWriter.WritePageBytes";
  const size_t inMemory = slot.Pending.size();
  if (static_cast<int64_t>(inMemory + slot.Spilled.size()) > file.pendingPageLimit) {
    // Pages held both ways count twice: the bound is met no later for it.
    // J2: the originals go to the journal first; the database is not
    // flushed until commit.
    JournalPendingOriginals(slot, false, kSource);
    WritePendingPages(slot, kSource);
  } else if (static_cast<int64_t>(inMemory) > file.pendingMemoryLimit) {
    SpillPendingToScratch(slot, kSource);
  }
}

void CommitTransaction(FileEngine& file, const sys::StopSignal* stop) {
  constexpr char16_t kSource[] = u"PageWriter.CommitTransaction";
  JournalSlot* active = ActiveSlotOf(file);
  if (!active) Raise3034(kSource, u"Cannot CommitTrans without an active transaction.");
  FileJournal& r = file.journal;
  JournalSlot& slot = *active;
  const int32_t original = slot.OriginalPageCount;
  const std::u16string journalPath = slot.JournalPath;
  int32_t commitLock = 0;
  const bool wrote = !slot.Pending.empty() || !slot.Spilled.empty() || slot.JournalFileNumber > 0;
  try {
    if (slot.DbPath.empty() || journalPath.empty()) Raise3034(kSource, u"Transaction state is incomplete.");
    if (original > 1) {
      commitLock = LockFilePages(slot.DbPath, 1, original - 1, true);
      if (commitLock == 0) rt::Raise(3218, kSource, u"Commit lock acquisition failed.");
    }
    rt::CheckStop(stop);
    if (wrote) {
      // J3, J5: the journal, then the database, then the footer.
      JournalPendingOriginals(slot, true, kSource);
      rt::CheckStop(stop);
      WritePendingPages(slot, kSource);
      rt::CheckStop(stop);
      WithFileErrors(kSource, [&] {
        sys::Flush(slot.DbFileNumber);
        // The footer goes where the record count says the records end, even
        // if a failed append left bytes behind them.
        const uint64_t end = static_cast<uint64_t>(journal::RecordPosition(slot.RecordCount));
        if (sys::FileLength(slot.JournalFileNumber) > end) sys::Truncate(slot.JournalFileNumber, end);
        return 0;
      });
      rt::CheckStop(stop);
      WriteCommitMarker(slot.JournalFileNumber, journalPath);
    }
  } catch (const rt::Error&) {
    if (commitLock != 0) UnlockFilePages(commitLock, 1, original - 1);
    throw;
  }

  // Committed. Removing the journal is retried; a failure is reported, but
  // the transaction stays committed and the journal is removed later. The
  // folder is not flushed: a journal that a power cut brings back carries
  // its footer, and recovery deletes it.
  std::u16string cleanupError;
  const std::string jp = PathUtf8(journalPath);
  for (int attempt = 0; wrote && attempt < 3; ++attempt) {
    try {
      if (slot.JournalFileNumber > 0 && sys::IsOpen(slot.JournalFileNumber)) sys::CloseFile(slot.JournalFileNumber);
      slot.JournalFileNumber = 0;
      if (sys::FileExists(jp)) sys::DeleteFile(jp);
      cleanupError.clear();
      break;
    } catch (const sys::SysError& e) {
      cleanupError = FileError(e, kSource).description;
    }
  }
  if (!cleanupError.empty()) {
    CloseQuietly(slot.JournalFileNumber);
    slot.JournalFileNumber = 0;
    r.pendingJournal = journalPath;
  }
  r.stamp = MarkWritten(slot.DbFileNumber);
  ClearSlot(slot);
  if (commitLock != 0) UnlockFilePages(commitLock, 1, original - 1);
  ReleasePageZeroLock(slot);
  if (!cleanupError.empty()) {
    Raise3034(kSource, u"The transaction was committed, but its journal could not be removed (" + cleanupError +
                           u"); it is removed by the next write or open.");
  }
}

int32_t RollbackTransaction(int32_t& totalPages, FileEngine& file) {
  constexpr char16_t kSource[] = u"PageWriter.RollbackTransaction";
  JournalSlot* active = ActiveSlotOf(file);
  if (!active) Raise3034(kSource, u"Cannot Rollback without an active transaction.");
  FileJournal& r = file.journal;
  JournalSlot& slot = *active;
  const int32_t original = slot.OriginalPageCount;

  // J4. Without a journal the file was never written: the pending pages are
  // simply dropped.
  const bool reachedFile = slot.JournalFileNumber > 0;
  if (reachedFile) {
    WithFileErrors(kSource, [&] {
      const uint64_t end = static_cast<uint64_t>(journal::RecordPosition(slot.RecordCount));
      // A footer written by a failed commit must not survive the restore.
      if (sys::FileLength(slot.JournalFileNumber) > end) {
        sys::Truncate(slot.JournalFileNumber, end);
        sys::Flush(slot.JournalFileNumber);
      }
      Bytes record(journal::kRecordSize);
      for (int32_t i = 0; i < slot.RecordCount; ++i) {
        const uint64_t pos = static_cast<uint64_t>(journal::RecordPosition(i));
        if (sys::ReadAt(slot.JournalFileNumber, pos, record.data(), record.size()) != record.size())
          throw sys::SysError("ReadAt", PathUtf8(slot.JournalPath), EIO);
        const int32_t pg = Le32(record.data() + journal::kRecordPageOffset);
        if (pg >= 0 && pg < original)
          sys::WriteAt(slot.DbFileNumber, static_cast<uint64_t>(pg) * page::kPageSize,
                       record.data() + journal::kRecordImageOffset, page::kPageSize);
      }
      if (original > 0) {
        try {
          sys::Truncate(slot.DbFileNumber, static_cast<uint64_t>(original) * page::kPageSize);
        } catch (const sys::SysError&) {
          // The pages appended by the transaction stay; nothing refers to them.
        }
      }
      sys::Flush(slot.DbFileNumber);
      return 0;
    });
  }
  totalPages = original;

  std::u16string cleanupError;
  CloseQuietly(slot.JournalFileNumber);
  slot.JournalFileNumber = 0;
  try {
    const std::string jp = PathUtf8(slot.JournalPath);
    if (reachedFile && !slot.JournalPath.empty() && sys::FileExists(jp)) {
      sys::DeleteFile(jp);
      sys::FlushFolder(FolderOfPath(slot.JournalPath));
    }
  } catch (const sys::SysError& e) {
    // The database is restored; the journal left behind is rolled back again,
    // to the same images, by the next open.
    cleanupError = FileError(e, kSource).description;
  }
  if (reachedFile) r.stamp = MarkWritten(slot.DbFileNumber);
  // A transaction that wrote no page (refused by its checks) left nothing
  // in the caches to forget.
  const bool wroteNothing = !reachedFile && slot.Pending.empty() && slot.Spilled.empty();
  ClearSlot(slot);
  ReleasePageZeroLock(slot);
  if (!wroteNothing) ResetEngineCaches(file);
  if (!cleanupError.empty()) Raise3034(kSource, u"The journal could not be removed after rollback: " + cleanupError);
  return original;
}

void AbandonTransaction(FileEngine& file) {
  JournalSlot* active = ActiveSlotOf(file);
  if (!active) return;
  JournalSlot& slot = *active;
  CloseQuietly(slot.JournalFileNumber);
  slot.JournalFileNumber = 0;
  ClearSlot(slot);
  ReleasePageZeroLock(slot);
  ResetEngineCaches(file);
}

bool BeginStatement(FileEngine& file) {
  JournalSlot* slot = ActiveSlotOf(file);
  if (!slot || slot->Statement.active) return false;
  slot->Statement.Begin(FilePageCount(file));
  return true;
}

void EndStatement(FileEngine& file) {
  if (JournalSlot* slot = ActiveSlotOf(file)) slot->Statement.End();
}

void RollbackStatement(FileEngine& file, int32_t& totalPages) {
  constexpr char16_t kSource[] = u"PageWriter.RollbackStatement";
  JournalSlot* active = ActiveSlotOf(file);
  if (!active || !active->Statement.active) return;
  JournalSlot& slot = *active;
  StatementSavepoint statement = std::move(slot.Statement);
  slot.Statement = StatementSavepoint{};
  const int32_t pages = statement.pageCount;
  // Pages appended since the statement began go, from memory and from the
  // file where a spill put them.
  std::erase_if(slot.Pending, [&](const auto& entry) { return entry.first >= pages; });
  std::erase_if(slot.Spilled, [&](const auto& entry) { return entry.first >= pages; });
  WithFileErrors(kSource, [&] {
    if (sys::FileLength(slot.DbFileNumber) > static_cast<uint64_t>(pages) * page::kPageSize)
      sys::Truncate(slot.DbFileNumber, static_cast<uint64_t>(pages) * page::kPageSize);
    return 0;
  });
  slot.PageCount = pages;
  totalPages = pages;
  ResetEngineCaches(file);
  // The images the statement started from become the pending pages again.
  for (auto& [pg, image] : statement.images) HoldPendingPage(file, pg, std::move(image));
}

}  // namespace PageWriter

bool ChangedBehindThisProcess(const FileEngine& file) {
  if (!ValidFileNumber(file.fileNumber) || file.journal.slot.Active) return false;
  // Compared as they stand: a commit of another process gives the file a
  // time of its own (MarkWritten), so an equal stamp is an unchanged file.
  const FileStamp& before = file.journal.stamp;
  const FileStamp now = StampOf(file.fileNumber);
  return before.valid && now.valid && !SameStamp(before, now);
}

bool IsTransactionActive(const FileEngine& file) { return ActiveSlotOf(file) != nullptr; }

bool WrittenByTransaction(const FileEngine& file, int32_t page) {
  const JournalSlot* active = ActiveSlotOf(file);
  if (!active) return false;
  const JournalSlot& slot = *active;
  return page >= 0 &&
         (page >= slot.OriginalPageCount || HoldsPage(slot, page) || slot.JournaledPages.count(page));
}

std::u16string GetRegisteredJournalPath(const FileEngine& file) {
  if (ValidFileNumber(file.fileNumber) && !rt::Trim(file.journal.registeredPath).empty())
    return file.journal.registeredPath;
  return {};
}

void RegisterJournalPath(FileEngine& file, const std::u16string& path) {
  const int16_t f = file.fileNumber;
  if (!ValidFileNumber(f)) return;
  FileJournal& r = file.journal;
  if (!rt::Trim(path).empty()) {
    r.registeredPath = path;
    r.stamp = StampOf(f);
  } else {
    r.registeredPath.clear();
    r.stamp = FileStamp{};
  }
}

void WriteCommitMarker(int16_t journalFileNumber, const std::u16string& journalPath) {
  uint8_t footer[journal::kFooterSize];
  journal::FooterBytes(footer);
  WithFileErrors(u"PageWriter.WriteCommitMarker", [&] {
    const uint64_t end = sys::FileLength(journalFileNumber);
    sys::WriteAt(journalFileNumber, end, footer, sizeof footer);
    sys::Flush(journalFileNumber);
    return 0;
  });
  (void)journalPath;
}


bool TruncateFileByPath(const std::u16string& path, int64_t length) {
  if (rt::Trim(path).empty() || length < 0) return false;
  try {
    sys::TruncatePath(PathUtf8(path), static_cast<uint64_t>(length));
    return true;
  } catch (const sys::SysError&) {
    return false;
  }
}

}  // namespace storage
