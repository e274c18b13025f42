// Hot-journal recovery: a journal still beside a database when it is opened
// means a process stopped inside a transaction. Without a footer the journal
// is rolled back into the database; with a valid footer the transaction had
// committed and the journal is deleted; a journal that cannot be trusted is
// left in place and the open fails.
//
// Every check runs before a byte of the database is written, and the journal
// is deleted only after the database was cut and flushed, so a crash during
// recovery leaves a journal that the next open rolls back again (J4). The
// database's page-0 lock is held throughout (J6).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_locks.h"
#include "engine/storage/read_lock.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace storage::PageWriter {

namespace {

constexpr char16_t kSource[] = u"PageWriter.RecoverHotJournalIfPresent";

[[noreturn]] void Refuse(std::u16string_view text) { rt::Raise(rt::OnBase(3034), kSource, text); }

// What a disk writes whole: a file's length reaches the disk in such steps.
constexpr int64_t kSectorSize = 512;

}  // namespace

bool RecoverHotJournalIfPresent(const std::u16string& dbPath) {
  if (rt::Trim(dbPath).empty()) return false;
  const std::u16string journalPath = dbPath + journal::kSuffix16;
  const std::string jp = PathUtf8(journalPath);
  const std::string dp = PathUtf8(dbPath);
  if (!sys::FileExists(jp)) return false;
  if (!sys::FileExists(dp)) Refuse(u"Journal exists but database file is missing. Manual recovery is required.");

  // A journal of a transaction this process holds is left alone. The files
  // are compared by identity, not by path text.
  bool held = false;
  ForEachOpenEngine([&](FileEngine& e) {
    held = held || (e.journal.slot.Active && sys::SameFile(PathUtf8(e.journal.slot.DbPath), dp));
  });
  if (held) return false;

  // A writer of another process at work holds the page-0 lock: the journal
  // is its own, not a hot one, and its reads see only whole commits.
  const int32_t lock = LockFilePages(dbPath, 0, 1, true);
  if (lock == 0) return false;
  int journalNo = 0, dbNo = 0, readers = 0;
  try {
    // The writer may have finished while this process waited for the lock.
    if (!sys::FileExists(jp)) {
      UnlockFilePages(lock, 0, 1);
      return false;
    }
    WithFileErrors(kSource, [&] {
      journalNo = sys::FreeFile();
      sys::OpenFile(journalNo, jp, sys::OpenMode::ReadWrite);
      return 0;
    });
    const int64_t length = static_cast<int64_t>(WithFileErrors(kSource, [&] { return sys::FileLength(journalNo); }));
    auto readAt = [&](int64_t pos, void* buf, size_t len) {
      WithFileErrors(kSource, [&] {
        if (sys::ReadAt(journalNo, static_cast<uint64_t>(pos), buf, len) != len)
          throw sys::SysError("ReadAt", jp, EIO);
        return 0;
      });
    };

    if (length < journal::kHeaderSize) Refuse(u"Truncated Journal v2 header.");
    uint8_t head[journal::kHeaderSize];
    readAt(0, head, sizeof head);
    std::u16string magic;
    for (int k = 0; k < journal::kMagicLength; ++k) magic.push_back(static_cast<char16_t>(head[k]));
    if (!rt::UpperEquals(magic, Ascii(journal::kMagic)))
      Refuse(u"Unsupported or legacy Journal format. Journal preserved; manual recovery required.");
    const int32_t original = Le32(head + journal::kOriginalPageCountOffset);
    const int32_t records = Le32(head + journal::kRecordCountOffset);
    if (original < 1 || records < 0) Refuse(u"Invalid Journal metadata.");
    // A transaction only appends to the file, so its database is never
    // shorter than the journal's original size; a journal that says
    // otherwise would "restore" the file to a length it never had.
    const uint64_t dbLength = WithFileErrors(kSource, [&] { return sys::FileSize(dp); });
    if (static_cast<uint64_t>(original) * page::kPageSize > dbLength + page::kPageSize - 1)
      Refuse(u"Invalid Journal metadata.");
    if (head[16] != journal::kState[0] || head[17] != journal::kState[1] || head[18] != journal::kState[2])
      Refuse(u"Invalid Journal state header.");
    const int64_t l = journal::RecordPosition(records);
    // What lies past the counted records. A valid footer commits. Records
    // past the count are an append whose count was never written (J2):
    // their pages were not yet overwritten, so the counted records undo
    // everything; a power cut may leave such an append whole or cut at a
    // sector boundary, and a footer whose sector never reached the disk as
    // zeros. A footer that begins as one and fails its complement is no
    // power cut's work (J3 keeps it inside one sector): it is refused, as is
    // a length no cut can leave.
    bool committed = false;
    if (length == l + journal::kFooterSize) {
      uint8_t foot[journal::kFooterSize];
      readAt(l, foot, sizeof foot);
      committed = journal::IsValidFooter(foot);
      if (!committed && std::memcmp(foot, journal::kFooterText, 8) == 0)
        Refuse(u"Invalid or torn Commit footer. Journal preserved; manual recovery required.");
      const bool unwritten = std::all_of(foot, foot + journal::kFooterSize, [](uint8_t b) { return b == 0; });
      if (!committed && !unwritten && length % kSectorSize != 0)
        Refuse(u"Journal length does not match its record count.");
    } else if (length != l) {
      const bool unfinishedAppend =
          length > l && ((length - l) % journal::kRecordSize == 0 || length % kSectorSize == 0);
      if (!unfinishedAppend) Refuse(u"Journal length does not match its record count.");
    }

    std::unordered_set<int32_t> seen;
    for (int32_t i = 0; i < records; ++i) {
      uint8_t pn[4];
      readAt(journal::RecordPosition(i), pn, sizeof pn);
      const int32_t pg = Le32(pn);
      if (pg < 0 || pg >= original) Refuse(u"Journal page number is outside the original database size.");
      if (!seen.insert(pg).second) Refuse(u"Duplicate page number in Journal.");
    }

    if (committed) {
      WithFileErrors(kSource, [&] {
        sys::CloseFile(journalNo);
        journalNo = 0;
        sys::DeleteFile(jp);
        sys::FlushFolder(FolderOfPath(journalPath));
        return 0;
      });
      UnlockFilePages(lock, 0, 1);
      return false;
    }

    readers = LockOutReaders(dbPath);
    if (readers == 0)
      rt::Raise(3218, kSource, u"Could not lock database file for recovery; another process is reading it.");
    WithFileErrors(kSource, [&] {
      dbNo = sys::FreeFile();
      sys::OpenFile(dbNo, dp, sys::OpenMode::ReadWrite);
      Bytes record(journal::kRecordSize);
      for (int32_t i = 0; i < records; ++i) {
        readAt(journal::RecordPosition(i), record.data(), record.size());
        const int32_t pg = Le32(record.data() + journal::kRecordPageOffset);
        sys::WriteAt(dbNo, static_cast<uint64_t>(pg) * page::kPageSize, record.data() + journal::kRecordImageOffset,
                     page::kPageSize);
      }
      try {
        sys::Truncate(dbNo, static_cast<uint64_t>(original) * page::kPageSize);
      } catch (const sys::SysError&) {
        // Pages the transaction appended stay behind; nothing refers to them.
      }
      sys::Flush(dbNo);
      sys::CloseFile(dbNo);
      dbNo = 0;
      sys::CloseFile(journalNo);
      journalNo = 0;
      sys::DeleteFile(jp);
      sys::FlushFolder(FolderOfPath(journalPath));
      return 0;
    });
    ResetEnginesOfPath(dbPath);
    LetReadersIn(readers);
    UnlockFilePages(lock, 0, 1);
    return true;
  } catch (...) {
    CloseQuietly(dbNo);
    CloseQuietly(journalNo);
    LetReadersIn(readers);
    UnlockFilePages(lock, 0, 1);
    throw;
  }
}

}  // namespace storage::PageWriter
