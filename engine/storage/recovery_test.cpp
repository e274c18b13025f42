// Hot-journal recovery and the storage steps of opening a database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "sys/fs.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::ExpectError;
using testing::OpenDb;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFileBytes;

// One page record of a journal to build: the page number and the byte that fills its whole saved
// image.
struct Record {
  int32_t page;
  uint8_t fill;
};

// Builds a journal image byte by byte: a 24-byte header (magic, original page count at 8, record
// count at 12, state bytes from 16), then 4100 bytes for each record, then an optional 16-byte
// footer. Two records without a footer give 24 + 2 * 4100 = 8224 bytes. The cases below damage
// such an image at these offsets.
Bytes Journal(int32_t original, const std::vector<Record>& records, bool footer) {
  Bytes j(24, 0);
  std::memcpy(j.data(), "QDJRNL02", 8);
  PutLe32(&j[8], static_cast<uint32_t>(original));
  PutLe32(&j[12], static_cast<uint32_t>(records.size()));
  j[16] = 0x41, j[17] = 0xBE, j[18] = 0x02;
  for (const auto& r : records) {
    const size_t at = j.size();
    // The resize fills all 4100 bytes, then the page number overwrites the first four, which
    // leaves 4096 bytes of page image.
    j.resize(at + 4100, r.fill);
    PutLe32(&j[at], static_cast<uint32_t>(r.page));
  }
  if (footer) {
    const char* text = "QDCOMMIT";
    for (int k = 0; k < 8; ++k) j.push_back(static_cast<uint8_t>(text[k]));
    // The second half of the footer is the complement of the first, byte for byte: 'Q' is 0x51, so
    // its partner is 0xAE.
    for (int k = 0; k < 8; ++k) j.push_back(static_cast<uint8_t>(255 - text[k]));
  }
  return j;
}

// One journal shape and its outcome. When error is set the journal must be refused, and expectDb
// is not called.
struct RecoveryCase {
  const char* name;
  std::function<Bytes()> journal;
  const char* error;  // empty: recovered
  std::function<void(Bytes&)> expectDb;  // what the database becomes
};

// Runs every case against a fresh copy of the template and compares the whole database file
// afterwards, so a stray write to any other page also fails. The template has 133 pages, which is
// why 133 is the largest original count accepted here.
TEST(Recovery, SettlesOrRefusesJournalsByTheirShape) {
  const Bytes base = AceTemplate();
  auto same = [](Bytes&) {};
  const std::vector<RecoveryCase> cases = {
      {"empty uncommitted journal cuts the file", [] { return Journal(100, {}, false); }, "",
       [](Bytes& db) { db.resize(100 * 4096); }},
      {"committed journal is deleted", [] { return Journal(100, {}, true); }, "", same},
      {"committed with records", [] { return Journal(133, {{5, 0xAA}}, true); }, "", same},
      {"records are written back", [] { return Journal(133, {{5, 0xAA}, {7, 0xBB}}, false); }, "",
       [](Bytes& db) {
         // Page n starts at byte n * 4096, so page 5 covers bytes 20480 to 24575.
         std::memset(&db[5 * 4096], 0xAA, 4096);
         std::memset(&db[7 * 4096], 0xBB, 4096);
       }},
      {"magic in lower case, other byte 19",
       [] {
         Bytes j = Journal(133, {{5, 0xAA}}, false);
         // The magic is matched without regard to case and byte 19 is not checked, so this journal
         // is rolled back like any other.
         std::memcpy(j.data(), "qdjrnl02", 8);
         j[19] = 7;
         return j;
       },
       "", [](Bytes& db) { std::memset(&db[5 * 4096], 0xAA, 4096); }},
      {"an append whose count was not written",
       [] {
         Bytes j = Journal(133, {{5, 0xAA}, {6, 0xCC}}, false);
         // The header counts one record while two are present. Only page 5 is restored; page 6
         // must keep its template bytes, not 0xCC.
         PutLe32(&j[12], 1);
         return j;
       },
       "", [](Bytes& db) { std::memset(&db[5 * 4096], 0xAA, 4096); }},
      // What a power cut leaves of an append and of a footer: the file's
      // length reached the disk up to a sector boundary, the footer's sector
      // not at all.
      {"an append cut at a sector boundary",
       [] {
         Bytes j = Journal(133, {{5, 0xAA}, {6, 0xCC}}, false);
         PutLe32(&j[12], 1);
         // This leaves 4608 bytes. The header and the first record end at 4124, so 484 bytes of
         // the uncounted second record remain.
         j.resize(9 * 512);
         return j;
       },
       "", [](Bytes& db) { std::memset(&db[5 * 4096], 0xAA, 4096); }},
      {"a footer whose sector never reached the disk",
       [] {
         Bytes j = Journal(133, {{5, 0xAA}}, true);
         // The length is that of a committed journal, but the footer is all zeros. It counts as
         // uncommitted, so page 5 is written back.
         std::fill(j.end() - 16, j.end(), uint8_t{0});
         return j;
       },
       "", [](Bytes& db) { std::memset(&db[5 * 4096], 0xAA, 4096); }},
      {"truncated header", [] { return Bytes(23, 0); }, "Truncated Journal v2 header.", same},
      {"wrong magic",
       [] {
         Bytes j = Journal(133, {}, false);
         j[7] = '1';
         return j;
       },
       "Unsupported or legacy Journal format. Journal preserved; manual recovery required.", same},
      {"no original pages", [] { return Journal(0, {}, false); }, "Invalid Journal metadata.", same},
      {"original size beyond the file", [] { return Journal(134, {}, false); }, "Invalid Journal metadata.", same},
      {"negative record count",
       [] {
         Bytes j = Journal(133, {}, false);
         // Read as a signed 32-bit number this count is -1.
         PutLe32(&j[12], 0xFFFFFFFF);
         return j;
       },
       "Invalid Journal metadata.", same},
      {"state bytes",
       [] {
         Bytes j = Journal(133, {}, false);
         j[17] = 0;
         return j;
       },
       "Invalid Journal state header.", same},
      {"8 bytes too long",
       [] {
         Bytes j = Journal(133, {{5, 0xAA}}, false);
         // The result is 4132 bytes: half a footer after the record, and no multiple of 512 as in
         // the cut append above.
         j.resize(j.size() + 8);
         return j;
       },
       "Journal length does not match its record count.", same},
      {"page at the original count", [] { return Journal(133, {{5, 0xAA}, {133, 0xBB}}, false); },
       "Journal page number is outside the original database size.", same},
      {"duplicate page", [] { return Journal(133, {{5, 0xAA}, {5, 0xBB}}, false); },
       "Duplicate page number in Journal.", same},
      {"torn footer",
       [] {
         Bytes j = Journal(133, {{5, 0xAA}}, true);
         // One flipped bit breaks the match between the last letter and its complement. Unlike a
         // footer of zeros, this one is refused, not taken as uncommitted.
         j.back() ^= 1;
         return j;
       },
       "Invalid or torn Commit footer. Journal preserved; manual recovery required.", same},
  };
  TempDir dir;
  const std::string db = dir / "db.accdb";
  const std::string journal = db + ".journal";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A recovered case changes the database, so each case starts again from the template.
    WriteFileBytes(db, base);
    const Bytes j = c.journal();
    WriteFileBytes(journal, j);
    Bytes expected = base;
    if (*c.error) {
      ExpectError([&] { PageWriter::RecoverHotJournalIfPresent(rt::U(db)); }, rt::OnBase(3034),
                  u"PageWriter.RecoverHotJournalIfPresent", rt::U(c.error));
      EXPECT_EQ(ReadFileBytes(journal), j);  // kept, and nothing written before the checks
    } else {
      PageWriter::RecoverHotJournalIfPresent(rt::U(db));
      EXPECT_FALSE(sys::FileExists(journal));
      // The edit is applied to the expected copy only; for a refused journal that copy stays equal
      // to the template.
      c.expectDb(expected);
    }
    EXPECT_EQ(ReadFileBytes(db), expected);
    EXPECT_EQ(sys::FreeFile(), 1);  // nothing left open
  }

  // A journal without its database cannot be rolled back. It is refused with the same error number
  // but its own message; the empty source is not compared.
  sys::DeleteFile(db);
  WriteFileBytes(journal, Journal(133, {}, false));
  ExpectError([&] { PageWriter::RecoverHotJournalIfPresent(rt::U(db)); }, rt::OnBase(3034), {},
              u"Journal exists but database file is missing. Manual recovery is required.");
}

// A journal on disk normally means a transaction that was cut short, but here its transaction is
// still running in this process. Recovery must recognise that by the file, not by the spelling of
// the path.
TEST(Recovery, LeavesThisProcesssOwnTransactionAlone) {
  TempDir dir;
  const std::string db = dir / "db.accdb";
  WriteFileBytes(db, AceTemplate());
  OpenDb open(db);
  SetPendingPageLimit(open.Engine(), 1);  // the second write spills: the journal is on disk
  PageWriter::BeginTransaction(open.Engine(), open.path, open.pages);
  PageWriter::WritePageBytes(open.Engine(), open.pages, 20, Bytes(4096, 1));
  PageWriter::WritePageBytes(open.Engine(), open.pages, 21, Bytes(4096, 1));
  // Another spelling of the same file is still the same file.
  PageWriter::RecoverHotJournalIfPresent(rt::U(dir.path() + "/./db.accdb"));
  EXPECT_TRUE(sys::FileExists(db + ".journal"));
  EXPECT_EQ(open.Read(20), Bytes(4096, 1));
  // Committing here matters: OpenDb rolls back a transaction that is still active when it closes.
  PageWriter::CommitTransaction(open.Engine());
  SetPendingPageLimit(open.Engine(), kDefaultPendingPageLimit);
}

// Checks the errors of opening and that a journal is settled before the header is judged. The page
// totals at the end depend on that order.
TEST(OpenChecks, RaiseTheOpenErrorsAndSettleJournalsFirst) {
  TempDir dir;
  const char16_t* src = u"DBEngine.OpenDatabase";
  // A path of spaces only is reported as an empty name.
  ExpectError([&] { PrepareDatabaseOpen(u"   "); }, rt::OnBase(3024), src, u"Could not find file ''.");
  const std::u16string missing = rt::U(dir / "none.accdb");
  ExpectError([&] { PrepareDatabaseOpen(missing); }, rt::OnBase(3024), src,
              u"Could not find file '" + missing + u"' or file is corrupt: I/O Error 53: File not found");
  Bytes jet3 = AceTemplate();
  // Turns the template into an older format by its header alone: the name at byte 4 and the byte
  // at 20 are enough for the refusal below.
  std::memcpy(&jet3[4], "Standard Jet DB", 15);
  jet3[20] = 0;
  WriteFileBytes(dir / "old.mdb", jet3);
  // The second argument becomes the source of the error; the calls above leave it out and get
  // DBEngine.OpenDatabase.
  ExpectError([&] { PrepareDatabaseOpen(rt::U(dir / "old.mdb"), u"X.Open"); }, rt::OnBase(3343), u"X.Open",
              u"Unrecognized database format (Jet 3.x (Dedodu 97)): Jet 3.x (2048-byte pages) is outside initial "
              u"release scope.");

  // A committed journal is removed before the header is read; an
  // uncommitted one is rolled back first.
  const std::string db = dir / "db.accdb";
  WriteFileBytes(db, AceTemplate());
  WriteFileBytes(db + ".journal", Journal(133, {{5, 0xAA}}, true));
  EXPECT_EQ(PrepareDatabaseOpen(rt::U(db)).TotalPages, 133);
  EXPECT_FALSE(sys::FileExists(db + ".journal"));
  Bytes grown = AceTemplate();
  // The file has 140 pages and its journal names 133 as the original count. The total of 133 below
  // shows that the 7 added pages were cut before the pages were counted.
  grown.resize(140 * 4096);
  WriteFileBytes(db, grown);
  WriteFileBytes(db + ".journal", Journal(133, {}, false));
  const DatabaseHeaderInfo h = PrepareDatabaseOpen(rt::U(db));
  EXPECT_EQ(Utf8(h.FormatName), "ACE 12.0 (Dedodu 2007)");
  EXPECT_EQ(h.TotalPages, 133);
  EXPECT_EQ(EngineVersion(), u"12.0");
}

}  // namespace
}  // namespace storage
