// Per-file write transactions protected by a rollback journal, and the
// recovery of a journal left behind by a crash.
//
// A transaction holds the pages it writes (its pending pages) and leaves the
// database file untouched until it commits, or until the pending pages pass a
// bound and are spilled into the file. Pending pages past a smaller bound on
// memory go to a scratch file of the transaction (sys/scratch_file.h), which
// costs no sync: only the most recently written pages stay in memory. Commit
// then costs a fixed number of syncs, whatever the number of pages: the
// journal (the original images), its folder, the database, and the journal
// once more for its footer.
//
// Invariants (the on-disk state relies on them; the code refers to them by
// number):
//  J1  The journal appears under its real name only complete and flushed: it
//      is written under a temporary name, flushed, renamed into place, and the
//      folder is flushed before any page of the database changes.
//  J2  A page below OriginalPageCount is overwritten in the file only after
//      its old image and the record count that covers it are flushed to the
//      journal. A journal grows by whole records flushed before the count that
//      takes them in; a crash in between leaves records past the count, which
//      recovery ignores. Pages appended by the transaction are never
//      journaled; rollback cuts them off.
//  J3  At commit the journal is flushed, then the database, and only then the
//      footer is written and flushed. A durable footer is the commit point:
//      after it nothing rolls the transaction back; a failure to close or
//      delete the journal is reported, and the journal is removed later.
//      The footer never straddles a 512-byte sector: a record of an unchanged
//      page is added in front of it where it would, so no power cut can tear
//      it.
//  J4  Rollback first cuts any footer off the journal, writes the images
//      back, cuts the database to OriginalPageCount pages and flushes it
//      before the journal is deleted; repeating it gives the same result. A
//      transaction that never reached the file rolls back in memory.
//  J5  Every flush on these paths raises when it fails; a failed flush is
//      never taken for a durable write.
//  J6  Recovery holds the database's page-0 lock, so it never touches a
//      journal that a live writer in another process still owns.
//  J7  Another process may have committed since this one last wrote: at
//      begin, with the page-0 lock held, the page count is taken from the
//      file and the caches of the file are emptied when its change stamp
//      moved. This is the one check of the file per transaction.
//  J8  While a transaction is open, a read of a page it wrote returns what it
//      wrote: the page cache holds it, or else its pending pages do (in
//      memory, or in its scratch file when memory holds no newer image).
//
// State of a slot: idle -> (BeginTransaction) active -> (CommitTransaction |
// RollbackTransaction) idle. A statement savepoint (BeginStatement) inside an
// active transaction keeps the images of the pages one operation overwrites,
// so that RollbackStatement undoes that operation alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/file_errors.h"
#include "sys/scratch_file.h"
#include "sys/stop_signal.h"

namespace storage {

inline constexpr int kMaxFileNumber = 512;

// The pages a statement inside a transaction has written, each with its
// image at the statement's start. Whether a page is held is one look at a
// mark per page: the mark is the number of the statement that took the
// image, so a new statement starts with no page held without clearing marks,
// and the storage of both lists is kept from one statement to the next.
struct StatementSavepoint {
  bool active = false;
  int32_t pageCount = 0;                                  // pages when the statement began
  std::vector<std::pair<int32_t, PageRef>> images;        // page, image at the statement's start
  std::vector<uint32_t> heldBy;                           // per page below pageCount: its statement's number
  uint32_t number = 0;                                    // this statement's number

  void Begin(int32_t pages) {
    images.clear();
    if (++number == 0) {
      std::fill(heldBy.begin(), heldBy.end(), 0u);
      number = 1;
    }
    pageCount = pages;
    if (pages > 0 && heldBy.size() < static_cast<size_t>(pages)) heldBy.resize(static_cast<size_t>(pages), 0u);
    active = true;
  }
  bool Holds(int32_t page) const {
    return page >= 0 && static_cast<size_t>(page) < heldBy.size() && heldBy[static_cast<size_t>(page)] == number;
  }
  // page is below pageCount and not held yet.
  void Hold(int32_t page, PageRef image) {
    images.emplace_back(page, std::move(image));
    heldBy[static_cast<size_t>(page)] = number;
  }
  void End() {
    active = false;
    pageCount = 0;
    images.clear();
  }
};

struct JournalSlot {
  bool Active = false;
  int16_t DbFileNumber = 0;
  std::u16string DbPath;
  std::u16string JournalPath;
  int16_t JournalFileNumber = 0;
  int32_t OriginalPageCount = 0;
  int32_t RecordCount = 0;
  std::unordered_set<int32_t> JournaledPages;
  int32_t LockHandle = 0;
  int32_t ReaderLock = 0;  // holds other processes' reads out once the file is written (read_lock.h)
  bool JournalDirty = false;  // records were written and not yet flushed
  StatementSavepoint Statement;
  // Pages written by the transaction and not yet in the file (J8): the
  // images in memory, and the pages whose image is in the scratch file (at
  // their place in it, in pages) when memory holds none newer; and the pages
  // below OriginalPageCount among them not yet journaled, in the order of
  // their first writes.
  std::unordered_map<int32_t, PageRef> Pending;
  std::unique_ptr<sys::ScratchFile> Scratch;
  std::unordered_map<int32_t, uint32_t> Spilled;
  std::vector<int32_t> Unjournaled;
  // Page count of the file as the transaction sees it: its pending appended
  // pages included.
  int32_t PageCount = 0;
};

// What the journal keeps for one open file, held by the file's engine
// (FileEngine::journal, file_engine.h): its transaction, the path it is
// journaled under, what the file looked like when this process last opened
// or finished writing it (J7), and a committed journal whose removal failed
// (J3), removed by the next begin.
struct FileJournal {
  JournalSlot slot;
  std::u16string registeredPath;
  FileStamp stamp;
  std::u16string pendingJournal;
};

struct FileEngine;

// Every function below takes the engine of the file it works on
// (file_engine.h); an engine of no file (number outside 1..kMaxFileNumber)
// has no transaction.
namespace PageWriter {

// Opens a transaction: locks page 0, refuses an existing journal, creates the
// journal. pageCount is updated to the file's real page count (J7).
void BeginTransaction(FileEngine& file, const std::u16string& dbPath, int32_t& pageCount);
// Opens a transaction for one write unless one is open; True when it opened
// one. pageCount is updated as by BeginTransaction when it opens one.
bool BeginAutoTransaction(FileEngine& file, int32_t& pageCount);
// Notes a page below OriginalPageCount for the journal before its first
// write; its original image is written to the journal when the transaction
// first writes the file (spill or commit). Called by WritePageBytes.
void JournalPageBeforeWrite(FileEngine& file, int32_t page);
// Takes a written page into the transaction's pending pages (and the page
// cache); spills when they pass the bound. Called by WritePageBytes and
// AllocateNewPage.
void HoldPendingPage(FileEngine& file, int32_t page, PageRef image);
// A stop signal that is up before the footer is written (between the journal,
// the database's pages, its flush and the footer) ends the commit with error
// 18 before its point of no return; the caller then rolls back. Once the
// footer is durable the commit finishes whatever the signal says.
void CommitTransaction(FileEngine& file, const sys::StopSignal* stop = nullptr);
// Undoes the transaction; totalPages becomes OriginalPageCount, also returned.
int32_t RollbackTransaction(int32_t& totalPages, FileEngine& file);
// For a file being closed whose transaction could not be rolled back: the
// pages it held are dropped and its locks released; a journal that reached
// the disk stays there, and the next open rolls the file back with it.
void AbandonTransaction(FileEngine& file);

// Statement savepoints inside an open transaction. BeginStatement returns
// True when it started one (False without a transaction on the file, or when
// one is already running, which the caller's writes then join). The caller
// that started it ends it with EndStatement, or on failure with
// RollbackStatement, which writes back the images kept in memory, cuts the
// pages appended since, sets totalPages and empties the caches of the file.
bool BeginStatement(FileEngine& file);
void EndStatement(FileEngine& file);
void RollbackStatement(FileEngine& file, int32_t& totalPages);

// Settles a journal beside the database before anything reads it.
// True when it wrote the database (a journal rolled back); false when it
// found nothing to do or only removed the journal of a finished commit.
bool RecoverHotJournalIfPresent(const std::u16string& dbPath);

}  // namespace PageWriter

bool IsTransactionActive(const FileEngine& file);
// True while a transaction is open on the file and it has written the page
// (held, journaled, or appended by it).
bool WrittenByTransaction(const FileEngine& file, int32_t page);
// True when the file may have been written by another
// process since this one last opened, read or wrote it (the stamp of J7);
// false while this process has a transaction on it.
bool ChangedBehindThisProcess(const FileEngine& file);
std::u16string GetRegisteredJournalPath(const FileEngine& file);
// Registers (or with an empty path clears) the path kept for journaling the
// file.
void RegisterJournalPath(FileEngine& file, const std::u16string& path);
// Appends the commit footer at the journal's end and flushes it (raises).
void WriteCommitMarker(int16_t journalFileNumber, const std::u16string& journalPath);
// Sets a file's length and flushes it; False on any failure.
bool TruncateFileByPath(const std::u16string& path, int64_t length);

// Current page count of an open file: its length in pages, rounded up, or
// within a transaction the count that takes its pending pages in.
int32_t FilePageCount(const FileEngine& file);

// The transaction's pending image of a page, or null (no transaction, or the
// page is as the file holds it). An image in the scratch file is read back.
PageRef PendingPageRef(const FileEngine& file, int32_t page);
// Calls f with each page the transaction of the file holds and its image
// (those in the scratch file read back one at a time), in no order.
void ForEachPendingPage(const FileEngine& file, const std::function<void(int32_t, const Bytes&)>& f);

// How many pages a transaction of the file holds (in memory and in its
// scratch file) before it spills them into the file, and how many of them it
// holds in memory; kept by the file's engine (so a file opened again starts
// with the defaults: 1 GiB and 4 MiB). For tests and benchmarks.
inline constexpr int32_t kDefaultPendingPageLimit = 262144;
inline constexpr int32_t kDefaultPendingMemoryLimit = 1024;
void SetPendingPageLimit(FileEngine& file, int32_t pages);
int32_t PendingPageLimit(const FileEngine& file);
void SetPendingMemoryLimit(FileEngine& file, int32_t pages);

}  // namespace storage
