// Transactions, the journal, page writes and allocation, usage-map updates
// and statement savepoints, on scratch databases made from the template.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/storage/journal_format.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_locks.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "engine/storage/table_def.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::ExpectError;
using testing::OpenDb;
using testing::NoFileEngine;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

Bytes Filled(uint8_t type, uint8_t fill) {
  Bytes b(4096, fill);
  b[0] = type;
  return b;
}

class TransactionTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "db.accdb";
  std::string journal = path + ".journal";
  std::unique_ptr<OpenDb> db;

  void SetUp() override {
    WriteFileBytes(path, AceTemplate());
    db = std::make_unique<OpenDb>(path);
  }
  void TearDown() override {
    sys::ClearFaults();
    if (db) {
      SetPendingPageLimit(db->Engine(), kDefaultPendingPageLimit);
      SetPendingMemoryLimit(db->Engine(), kDefaultPendingMemoryLimit);
    }
  }
  void Begin() { PageWriter::BeginTransaction(db->Engine(), db->path, db->pages); }
  void Write(int32_t page, const Bytes& b) { PageWriter::WritePageBytes(db->Engine(), db->pages, page, b); }
  Bytes FilePage(int32_t page) {
    Bytes all = ReadFileBytes(path);
    return Bytes(all.begin() + page * 4096, all.begin() + (page + 1) * 4096);
  }
  // Every page as a read sees it (pending pages included).
  std::vector<Bytes> Pages() {
    std::vector<Bytes> out;
    for (int32_t p = 0; p < db->pages; ++p) out.push_back(db->Read(p));
    return out;
  }
};

TEST_F(TransactionTest, CommitHoldsThePagesAndSyncsAFixedNumberOfTimes) {
  const Bytes before = ReadFileBytes(path);
  for (int pages : {1, 60}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    const Bytes original = FilePage(20);
    const int64_t ops = sys::DurableOpCount();
    Begin();
    for (int32_t p = 20; p < 20 + pages; ++p) Write(p, Filled(1, 0x11));
    Write(20, Filled(1, 0x22));
    const int32_t appended = PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0);
    // Nothing reaches the file before the commit; reads see the new pages.
    EXPECT_EQ(sys::DurableOpCount(), ops);
    EXPECT_FALSE(sys::FileExists(journal));
    EXPECT_EQ(FilePage(20), original);
    EXPECT_EQ(db->Read(20), Filled(1, 0x22));
    EXPECT_EQ(db->Read(appended)[0], 1);
    const int64_t syncs = sys::SyncCount();
    PageWriter::CommitTransaction(db->Engine());
    // The journal, its folder, the database and the footer.
    EXPECT_EQ(sys::SyncCount() - syncs, 4);
    EXPECT_FALSE(sys::FileExists(journal));
    EXPECT_FALSE(IsTransactionActive(db->Engine()));
    EXPECT_EQ(FilePage(20), Filled(1, 0x22));
    EXPECT_EQ(FilePage(21 + pages - 2)[5], pages > 1 ? 0x11 : 0x22);
    EXPECT_EQ(ReadFileBytes(path).size(), static_cast<size_t>(db->pages) * 4096);
  }
  // Both locks are released.
  const int32_t h = LockFilePages(db->path, 0, db->pages, true);
  EXPECT_NE(h, 0);
  UnlockFilePages(h, 0, db->pages);
  // A transaction that writes nothing touches no file.
  const int64_t ops = sys::DurableOpCount();
  Begin();
  PageWriter::CommitTransaction(db->Engine());
  EXPECT_EQ(sys::DurableOpCount(), ops);
  (void)before;
}

// Pages past the memory bound wait in the transaction's scratch file: the
// database and its journal stay untouched until the commit, every read sees
// the latest image (the page cache emptied, so they come from the scratch
// file), a statement and the whole transaction roll back, and the commit
// writes every page at the usual cost.
TEST_F(TransactionTest, PagesPastTheMemoryBoundWaitInTheScratchFile) {
  SetPendingMemoryLimit(db->Engine(), 2);
  const Bytes before = ReadFileBytes(path);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    const int64_t ops = sys::DurableOpCount();
    Begin();
    for (int32_t p = 20; p < 30; ++p) Write(p, Filled(1, static_cast<uint8_t>(p)));
    Write(22, Filled(1, 0x52));  // in the scratch file already: written over
    const int32_t appended = PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0);
    const int32_t pages = db->pages;
    ASSERT_TRUE(PageWriter::BeginStatement(db->Engine()));
    for (int32_t p = 24; p < 28; ++p) Write(p, Filled(1, 0x77));
    PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0);
    PageWriter::RollbackStatement(db->Engine(), db->pages);
    InvalidatePageCache(db->Engine());
    EXPECT_EQ(sys::DurableOpCount(), ops);
    EXPECT_FALSE(sys::FileExists(journal));
    EXPECT_EQ(ReadFileBytes(path), before);
    for (int32_t p = 20; p < 30; ++p) EXPECT_EQ(db->Read(p), Filled(1, p == 22 ? 0x52 : static_cast<uint8_t>(p))) << p;
    EXPECT_EQ(db->Read(appended)[0], 1);
    EXPECT_EQ(db->pages, pages);
    EXPECT_TRUE(WrittenByTransaction(db->Engine(), 21));
    if (!commit) {
      int32_t total = db->pages;
      PageWriter::RollbackTransaction(total, db->Engine());
      db->pages = total;
      EXPECT_EQ(ReadFileBytes(path), before);
      EXPECT_EQ(db->Read(22), FilePage(22));
      continue;
    }
    const int64_t syncs = sys::SyncCount();
    PageWriter::CommitTransaction(db->Engine());
    EXPECT_EQ(sys::SyncCount() - syncs, 4);
    for (int32_t p = 20; p < 30; ++p) EXPECT_EQ(FilePage(p), Filled(1, p == 22 ? 0x52 : static_cast<uint8_t>(p))) << p;
    EXPECT_EQ(FilePage(appended)[0], 1);
    EXPECT_EQ(ReadFileBytes(path).size(), static_cast<size_t>(pages) * 4096);
  }
}

TEST_F(TransactionTest, SpillsJournalTheOriginalsFirstAndGrowByWholeRecords) {
  SetPendingPageLimit(db->Engine(), 2);
  const Bytes before = ReadFileBytes(path);
  auto original = [&](int32_t p) { return Bytes(before.begin() + p * 4096, before.begin() + (p + 1) * 4096); };
  Begin();
  Write(22, Filled(1, 0x22));
  Write(20, Filled(1, 0x20));
  EXPECT_FALSE(sys::FileExists(journal));
  Write(21, Filled(1, 0x21));  // a third pending page: spill
  Bytes j = ReadFileBytes(journal);
  ASSERT_EQ(j.size(), 24u + 3 * 4100u);
  EXPECT_EQ(std::string(j.begin(), j.begin() + 8), "QDJRNL02");
  EXPECT_EQ(Le32(&j[8]), 133);
  EXPECT_EQ(Le32(&j[12]), 3);
  EXPECT_EQ(Bytes(j.begin() + 16, j.begin() + 24), (Bytes{0x41, 0xBE, 0x02, 0x00, 0, 0, 0, 0}));
  // Records in the order of the first writes, holding the original images.
  const int32_t order[] = {22, 20, 21};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Le32(&j[24 + 4100 * i]), order[i]);
    EXPECT_EQ(Bytes(j.begin() + 28 + 4100 * i, j.begin() + 24 + 4100 * (i + 1)), original(order[i]));
  }
  EXPECT_EQ(FilePage(21), Filled(1, 0x21));  // the spilled pages are in the file
  // Pages already journaled are not journaled again; appended ones never.
  Write(20, Filled(1, 0x30));
  Write(23, Filled(1, 0x23));
  const int32_t appended = PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0);
  EXPECT_EQ(appended, 52);
  j = ReadFileBytes(journal);
  EXPECT_EQ(Le32(&j[12]), static_cast<int32_t>((j.size() - 24) / 4100));
  EXPECT_EQ(Le32(&j[24 + 4100 * 3]), 23);

  // Rolled back, the file is as it was.
  int32_t total = db->pages;
  PageWriter::RollbackTransaction(total, db->Engine());
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(sys::FileExists(journal));

  // Committed after spills, the file holds every page.
  db->pages = total;
  Begin();
  for (int32_t p = 20; p < 30; ++p) Write(p, Filled(1, static_cast<uint8_t>(p)));
  PageWriter::CommitTransaction(db->Engine());
  for (int32_t p = 20; p < 30; ++p) EXPECT_EQ(FilePage(p), Filled(1, static_cast<uint8_t>(p)));
  EXPECT_FALSE(sys::FileExists(journal));
}

TEST_F(TransactionTest, TheFooterNeverStraddlesASector) {
  // 119 records would put the footer at 24 + 4100 * 119 = 487924, 500 bytes
  // into a sector: records of unchanged pages (0, 1, 2) move it to 488 + 24.
  const Bytes before = ReadFileBytes(path);
  const int rc = testing::RunInChild([&] {
    OpenDb child(path);
    PageWriter::BeginTransaction(child.Engine(), child.path, child.pages);
    for (int32_t p = 10; p < 129; ++p) PageWriter::WritePageBytes(child.Engine(), child.pages, p, Filled(1, 0x44));
    // Journal write and flush, rename, folder flush, two runs of pages, the
    // database flush, the footer and its flush: then the deletion.
    sys::SetCrashAfter(10);
    PageWriter::CommitTransaction(child.Engine());
    return 0;
  });
  ASSERT_EQ(rc, -9);
  const Bytes j = ReadFileBytes(journal);
  ASSERT_EQ(j.size(), 24u + 4100u * 122 + 16);
  EXPECT_EQ(Le32(&j[12]), 122);
  EXPECT_EQ(std::string(j.end() - 16, j.end() - 8), "QDCOMMIT");
  for (int32_t k = 0; k < 3; ++k) {
    const size_t at = 24 + 4100 * static_cast<size_t>(119 + k);
    EXPECT_EQ(Le32(&j[at]), k);
    EXPECT_EQ(Bytes(j.begin() + at + 4, j.begin() + at + 4100), Bytes(before.begin() + k * 4096, before.begin() + (k + 1) * 4096));
  }
  const int64_t footer = 24 + 4100 * 122;
  EXPECT_LE(footer % 512 + 16, 512);
  PageWriter::RecoverHotJournalIfPresent(db->path);  // committed: the journal goes, the pages stay
  EXPECT_FALSE(sys::FileExists(journal));
  EXPECT_EQ(FilePage(128), Filled(1, 0x44));
}

TEST_F(TransactionTest, RollbackRestoresImagesAndCutsAppendedPages) {
  const Bytes before = ReadFileBytes(path);
  Begin();
  Write(3, Filled(1, 0x33));
  Write(60, Filled(1, 0x60));
  // No released page is left from 52 up once they are all taken: append.
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x01));
  const int32_t appended = PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 2);
  EXPECT_EQ(appended, 133);
  EXPECT_EQ(db->pages, 134);
  const Bytes fresh = db->Read(133);
  EXPECT_EQ(Le16(&fresh[2]), 4082);
  EXPECT_EQ(Le32(&fresh[4]), 2);
  EXPECT_EQ(Le16(&fresh[12]), 0);
  EXPECT_EQ(db->Read(3)[5], 0x33);

  int32_t total = db->pages;
  EXPECT_EQ(PageWriter::RollbackTransaction(total, db->Engine()), 133);
  EXPECT_EQ(total, 133);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(sys::FileExists(journal));
  db->pages = total;
  EXPECT_EQ(db->Read(3), Bytes(before.begin() + 3 * 4096, before.begin() + 4 * 4096));  // not the cached copy

  // An empty transaction rolls back to the same length.
  Begin();
  PageWriter::RollbackTransaction(total, db->Engine());
  EXPECT_EQ(ReadFileBytes(path).size(), before.size());
}

TEST_F(TransactionTest, RefusesBadRequestsWithTheirMessages) {
  const char16_t* begin = u"PageWriter.BeginTransaction";
  int32_t zero = 0, pages = 133;
  // An engine of a file number that no file was attached under.
  FileEngine unregistered;
  unregistered.fileNumber = 77;
  ExpectError([&] { PageWriter::BeginTransaction(NoFileEngine(), db->path, pages); }, rt::OnBase(3034), begin,
              u"Invalid database file handle.");
  ExpectError([&] { PageWriter::BeginTransaction(db->Engine(), u"  ", pages); }, rt::OnBase(3034), begin,
              u"Invalid database file handle.");
  ExpectError([&] { PageWriter::BeginTransaction(db->Engine(), db->path, zero); }, rt::OnBase(3034), begin,
              u"Invalid initial page count.");
  ExpectError([&] { PageWriter::BeginAutoTransaction(NoFileEngine(), pages); }, rt::OnBase(3034),
              u"PageWriter.BeginAutoTransaction", u"Invalid database handle or page count for transaction.");
  ExpectError([&] { PageWriter::BeginAutoTransaction(unregistered, pages); }, rt::OnBase(3034),
              u"PageWriter.BeginAutoTransaction",
              u"Database handle is not registered for journaling; aborting unprotected write.");
  ExpectError([&] { PageWriter::CommitTransaction(db->Engine()); }, rt::OnBase(3034), u"PageWriter.CommitTransaction",
              u"Cannot CommitTrans without an active transaction.");
  ExpectError([&] { PageWriter::RollbackTransaction(pages, db->Engine()); }, rt::OnBase(3034),
              u"PageWriter.RollbackTransaction", u"Cannot Rollback without an active transaction.");

  EXPECT_TRUE(PageWriter::BeginAutoTransaction(db->Engine(), db->pages));
  EXPECT_FALSE(PageWriter::BeginAutoTransaction(db->Engine(), db->pages));  // joins
  ExpectError([&] { Begin(); }, rt::OnBase(3034), begin, u"A transaction is already active.");
  // An engine of no file holds no transaction,
  // so a commit through it is refused and leaves the file's own one open.
  EXPECT_FALSE(IsTransactionActive(NoFileEngine()));
  ExpectError([&] { PageWriter::CommitTransaction(NoFileEngine()); }, rt::OnBase(3034), u"PageWriter.CommitTransaction",
              u"Cannot CommitTrans without an active transaction.");
  EXPECT_TRUE(IsTransactionActive(db->Engine()));
  PageWriter::CommitTransaction(db->Engine());
  EXPECT_FALSE(IsTransactionActive(db->Engine()));

  // An existing journal is refused and the page-0 lock released again.
  WriteFileBytes(journal, Bytes(24, 0));
  ExpectError([&] { Begin(); }, rt::OnBase(3034), begin,
              u"An existing journal requires recovery; refusing to overwrite it.");
  const int32_t h = LockFilePages(db->path, 0, 1, true);
  EXPECT_NE(h, 0);
  UnlockFilePages(h, 0, 1);
}

TEST_F(TransactionTest, WritesCheckPageBoundsAndBufferSize) {
  const char16_t* src = u"PageWriter.WritePageBytes";
  ExpectError([&] { Write(133, Filled(1, 0)); }, rt::OnBase(3301), src,
              u"Page number 133 is out of bounds (TotalPages=133).");
  Begin();
  for (size_t size : {4095u, 4097u}) {
    ExpectError([&] { Write(5, Bytes(size, 0)); }, rt::OnBase(3302), src,
                u"Buffer size (" + Dec(static_cast<int64_t>(size)) + u") does not match required PageSize (4096).");
  }
  EXPECT_FALSE(sys::FileExists(journal));
  ExpectError([&] { PageWriter::WritePageBytes(db->Engine(), 600000, 524287, Filled(1, 0)); }, rt::OnBase(3035),
              src, u"Database file size limit (2 GB) exceeded.");
}

TEST_F(TransactionTest, AllocationReusesFromPage52AndMapsDataPages) {
  Begin();
  BuildPageOwnerDirectory(db->Engine(), db->pages);
  const int32_t page = PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 2);
  EXPECT_EQ(page, 52);
  EXPECT_EQ(db->pages, 133);
  const Bytes p = db->Read(52);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(Le32(&p[4]), 2);
  EXPECT_EQ(DecodeUsageMap(db->Engine(), db->pages, 2), (std::vector<int32_t>{3, 52}));
  EXPECT_TRUE(db->Read(1)[8 + 52 / 8] & (1 << (52 % 8)));
  EXPECT_EQ(GetPageOwnerDirectory(db->Engine()).owner.at(52), 2);
  PageWriter::CommitTransaction(db->Engine());

  // A file of 52 pages never reuses: page 51 stays free and 52 is appended.
  db->Close();
  Bytes small = AceTemplate();
  small.resize(52 * 4096);
  WriteFileBytes(path, small);
  db = std::make_unique<OpenDb>(path);
  Begin();
  EXPECT_EQ(PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0), 52);
  EXPECT_EQ(db->pages, 53);
  EXPECT_EQ(db->Read(51)[0], 9);
  PageWriter::CommitTransaction(db->Engine());
}

TEST_F(TransactionTest, AllocationSeesPagesReleasedOrRestoredDuringTheTransaction) {
  Begin();
  auto allocate = [&] { return PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0); };
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x01));
  EXPECT_EQ(allocate(), 133);  // nothing released: append
  Write(90, Filled(9, 0));
  Write(70, Filled(9, 0));
  EXPECT_EQ(allocate(), 70);  // released below every page searched so far
  ASSERT_TRUE(PageWriter::BeginStatement(db->Engine()));
  EXPECT_EQ(allocate(), 90);
  EXPECT_EQ(allocate(), 134);
  int32_t total = db->pages;
  PageWriter::RollbackStatement(db->Engine(), total);
  db->pages = total;
  EXPECT_EQ(total, 134);
  EXPECT_EQ(allocate(), 90);  // the statement's rollback gave page 90 back
  PageWriter::CommitTransaction(db->Engine());
  // The mark outlives the transaction; a page released later lowers it, and
  // a rollback that gives a released page back forgets it.
  Begin();
  Write(60, Filled(9, 0));
  EXPECT_EQ(allocate(), 60);
  Write(80, Filled(9, 0));
  PageWriter::CommitTransaction(db->Engine());
  Begin();
  EXPECT_EQ(allocate(), 80);
  EXPECT_EQ(allocate(), 134);  // none released below the end now
  total = db->pages;
  PageWriter::RollbackTransaction(total, db->Engine());
  db->pages = total;
  Begin();
  EXPECT_EQ(allocate(), 80);
  EXPECT_EQ(allocate(), 134);
  PageWriter::CommitTransaction(db->Engine());
}

TEST_F(TransactionTest, UsageMapsMoveConvertOrRefuseButNeverDropAPage) {
  // Map rows on page 4: the template's 69-byte rows. Row 0 of MSysObjects
  // marks page 3; a 9-byte inline row is added as a fifth table.
  Begin();
  int32_t& total = db->pages;
  const int32_t ptr = 1024;  // MSysObjects used-page map, inline over pages 0..511
  UpdateUsageMapBit(db->Engine(), total, ptr, 100, true);
  EXPECT_EQ(DecodeUsageMap(db->Engine(), total, 2), (std::vector<int32_t>{3, 100}));
  UpdateUsageMapBit(db->Engine(), total, ptr, 3, false);
  UpdateUsageMapBit(db->Engine(), total, ptr, 100, false);
  // An empty map moves its window to the page.
  UpdateUsageMapBit(db->Engine(), total, ptr, 1003, true);
  Bytes mp = db->Read(4);
  const int start = Le16(&mp[14]);
  EXPECT_EQ(Le32(&mp[start + 1]), 1000);
  EXPECT_EQ(mp[start + 5], 1 << 3);
  // Clearing outside the window changes nothing.
  UpdateUsageMapBit(db->Engine(), total, ptr, 5, false);
  EXPECT_EQ(db->Read(4), mp);
  // Setting outside a non-empty window turns the row into a reference map
  // holding every page; the map pages come from the free pages.
  UpdateUsageMapBit(db->Engine(), total, ptr, 40000, true);
  mp = db->Read(4);
  EXPECT_EQ(mp[start], 1);
  EXPECT_EQ(DecodeUsageMap(db->Engine(), 50000, 2), (std::vector<int32_t>{1003, 40000}));
  EXPECT_EQ(db->pages, 133);

  // A row too short to convert, or a page beyond a reference map's slots:
  // the set is refused so the caller's transaction rolls back.
  Bytes page4 = db->Read(4);
  const int rows = Le16(&page4[12]);
  const int lowest = Le16(&page4[14 + 2 * (rows - 1)]);
  const uint8_t shortRow[] = {0, 0, 0, 0, 0, 0x01, 0x00};   // inline, pages 0..15, page 0 set
  const uint8_t refRow[9] = {1};                             // reference map with two slots
  std::memcpy(&page4[lowest - 7], shortRow, 7);
  std::memcpy(&page4[lowest - 16], refRow, 9);
  PutLe16(&page4[14 + 2 * rows], static_cast<uint32_t>(lowest - 7));
  PutLe16(&page4[14 + 2 * (rows + 1)], static_cast<uint32_t>(lowest - 16));
  PutLe16(&page4[12], static_cast<uint32_t>(rows + 2));
  Write(4, page4);
  ExpectError([&] { UpdateUsageMapBit(db->Engine(), total, 1024 + rows, 900, true); }, 3197, u"UpdateUsageMapBit");
  UpdateUsageMapBit(db->Engine(), total, 1024 + rows, 900, false);  // clearing is fine
  ExpectError([&] { UpdateUsageMapBit(db->Engine(), total, 1024 + rows + 1, 70000, true); }, 3197);
  UpdateUsageMapBit(db->Engine(), total, 1024 + rows + 1, 100, true);
  EXPECT_GT(Le32(&db->Read(4)[lowest - 16 + 1]), 51);  // a map page was allocated for the slot

  // Pointers that name no map change nothing.
  const std::vector<Bytes> snapshot = Pages();
  UpdateUsageMapBit(db->Engine(), total, 200, 7, true);        // page 0
  UpdateUsageMapBit(db->Engine(), total, 2 * 256, 7, true);   // not a data page
  UpdateUsageMapBit(db->Engine(), total, 4 * 256 + 99, 7, true);  // no such row
  EXPECT_EQ(Pages(), snapshot);
  PageWriter::CommitTransaction(db->Engine());
}

TEST_F(TransactionTest, GlobalAndLongValueMapUpdates) {
  Begin();
  SetGlobalPageUsage(db->Engine(), db->pages, 20, true);
  EXPECT_TRUE(db->Read(1)[8 + 2] & (1 << 4));
  SetGlobalPageUsage(db->Engine(), db->pages, 20, false);
  EXPECT_FALSE(db->Read(1)[8 + 2] & (1 << 4));
  const Bytes page1 = db->Read(1);
  for (int32_t p : {0, 1, 32704}) SetGlobalPageUsage(db->Engine(), db->pages, p, true);
  EXPECT_EQ(db->Read(1), page1);

  // A table without long-value columns stops at the end marker.
  const std::vector<Bytes> before = Pages();
  SetTablePageUsage(db->Engine(), db->pages, 2, 60, true);
  EXPECT_EQ(Pages(), before);
  // One long-value column whose maps are the ACEs table's map rows.
  Bytes def = db->Read(5);
  const int marker = Le32(&def[8]) - 2;
  ASSERT_EQ(Le16(&def[marker]), 0xFFFF);
  PutLe16(&def[marker], 3);
  PutLe32(&def[marker + 2], 1026);
  PutLe32(&def[marker + 6], 1027);
  PutLe16(&def[marker + 10], 0xFFFF);
  Write(5, def);
  SetTablePageUsage(db->Engine(), db->pages, 5, 60, true);
  EXPECT_EQ(DecodeUsageMap(db->Engine(), db->pages, 5), (std::vector<int32_t>{6, 60}));
  PageWriter::CommitTransaction(db->Engine());
}

TEST_F(TransactionTest, StatementRollbackUndoesOneOperationOnly) {
  EXPECT_FALSE(PageWriter::BeginStatement(db->Engine()));  // no transaction
  Begin();
  Write(20, Filled(1, 0x01));
  ASSERT_TRUE(PageWriter::BeginStatement(db->Engine()));
  EXPECT_FALSE(PageWriter::BeginStatement(db->Engine()));
  Write(20, Filled(1, 0x02));
  Write(21, Filled(1, 0x03));
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x04));
  PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0);
  EXPECT_EQ(db->pages, 134);
  PageWriter::RollbackStatement(db->Engine(), db->pages);
  EXPECT_EQ(db->pages, 133);
  EXPECT_EQ(db->Read(20), Filled(1, 0x01));
  EXPECT_EQ(db->Read(21)[0], 9);
  EXPECT_EQ(db->Read(60)[0], 9);
  EXPECT_EQ(ReadFileBytes(path).size(), 133u * 4096);
  PageWriter::CommitTransaction(db->Engine());
  EXPECT_EQ(FilePage(20), Filled(1, 0x01));

  // A statement whose pages spilled to the file: its appended pages are cut
  // from the file and its overwritten ones come back.
  SetPendingPageLimit(db->Engine(), 3);
  Begin();
  Write(20, Filled(1, 0x05));
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x07));  // nothing left to reuse
  ASSERT_TRUE(PageWriter::BeginStatement(db->Engine()));
  for (int p = 20; p < 26; ++p) Write(p, Filled(1, 0x06));
  for (int k = 0; k < 5; ++k) PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0);
  EXPECT_EQ(db->pages, 138);
  EXPECT_GT(ReadFileBytes(path).size(), 133u * 4096);  // spilled
  PageWriter::RollbackStatement(db->Engine(), db->pages);
  EXPECT_EQ(db->pages, 133);
  EXPECT_EQ(ReadFileBytes(path).size(), 133u * 4096);
  EXPECT_EQ(db->Read(20), Filled(1, 0x05));
  EXPECT_EQ(db->Read(21)[0], 9);
  PageWriter::CommitTransaction(db->Engine());
  EXPECT_EQ(FilePage(20), Filled(1, 0x05));
  EXPECT_EQ(FilePage(21)[0], 9);
  EXPECT_EQ(FilePage(52), Filled(1, 0x07));
  EXPECT_EQ(ReadFileBytes(path).size(), 133u * 4096);
}

TEST_F(TransactionTest, SeesAnotherWritersCommitAtBegin) {
  // Two opens of one file stand for two processes: each has its own cache
  // entries and page count.
  OpenDb other(path);
  Begin();  // after its own commit this open knows the file's exact stamp
  PageWriter::CommitTransaction(db->Engine());
  EXPECT_EQ(db->Read(20)[0], 9);  // cached by this open
  PageWriter::BeginTransaction(other.Engine(), other.path, other.pages);
  PageWriter::WritePageBytes(other.Engine(), other.pages, 20, Filled(1, 0x42));
  for (int p = 52; p < 133; ++p) PageWriter::WritePageBytes(other.Engine(), other.pages, p, Filled(1, 0x01));
  const int32_t theirs = PageWriter::AllocateNewPage(other.Engine(), other.pages, 1, 0);
  PageWriter::CommitTransaction(other.Engine());
  EXPECT_EQ(theirs, 133);

  EXPECT_EQ(db->pages, 133);  // stale
  Begin();
  EXPECT_EQ(db->pages, 134);
  EXPECT_EQ(db->Read(20), Filled(1, 0x42));
  int32_t stale = 133;  // even a caller with an old count appends after their page
  EXPECT_EQ(PageWriter::AllocateNewPage(db->Engine(), stale, 1, 0), 134);
  EXPECT_EQ(db->Read(133), other.Read(133));
  PageWriter::CommitTransaction(db->Engine());
  // A page the other writer releases is found by this one's next allocation,
  // though this one had found none released below the end.
  PageWriter::BeginTransaction(other.Engine(), other.path, other.pages);
  PageWriter::WritePageBytes(other.Engine(), other.pages, 100, Filled(9, 0));
  PageWriter::CommitTransaction(other.Engine());
  Begin();
  EXPECT_EQ(PageWriter::AllocateNewPage(db->Engine(), db->pages, 1, 0), 100);
  PageWriter::CommitTransaction(db->Engine());
}

TEST_F(TransactionTest, FailedFlushesNeverPassForDurableWrites) {
  const Bytes before = ReadFileBytes(path);
  // The commit's durable operations for one page: the journal's write and
  // flush, its rename and the folder's flush, the page's write, the
  // database's flush, the footer's write and flush, the journal's deletion.
  struct Case {
    int64_t failing;
    bool committed;
  };
  for (const Case c : {Case{2, false}, Case{4, false}, Case{6, false}, Case{8, false}, Case{9, true}}) {
    SCOPED_TRACE("failing operation " + std::to_string(c.failing));
    Begin();
    Write(20, Filled(1, 0x56));
    sys::SetFailAfter(c.failing, EIO);
    if (!c.committed) {
      ExpectError([&] { PageWriter::CommitTransaction(db->Engine()); }, 57);
      EXPECT_TRUE(IsTransactionActive(db->Engine()));
      int32_t total = db->pages;
      PageWriter::RollbackTransaction(total, db->Engine());
      EXPECT_EQ(ReadFileBytes(path), before);
    } else {
      // Past the durable footer a failed journal deletion is retried, and
      // the commit stands.
      PageWriter::CommitTransaction(db->Engine());
      EXPECT_EQ(FilePage(20), Filled(1, 0x56));
    }
    EXPECT_FALSE(sys::FileExists(journal));
    sys::ClearFaults();
    // No temporary journal is left behind.
    for (const std::string& name : sys::ListFolder(dir.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace storage
