// Transactions, the journal, page writes and allocation, usage-map updates
// and statement savepoints, on scratch databases made from the template.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/storage/journal_format.h"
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
  void TearDown() override { sys::ClearFaults(); }
  void Begin() { PageWriter::BeginTransaction(db->no, db->path, db->pages); }
  void Write(int32_t page, const Bytes& b) { PageWriter::WritePageBytes(db->no, db->pages, page, b, 4096); }
  Bytes FilePage(int32_t page) {
    Bytes all = ReadFileBytes(path);
    return Bytes(all.begin() + page * 4096, all.begin() + (page + 1) * 4096);
  }
  int32_t JournalCount() { return Le32(ReadFileBytes(journal).data() + 12); }
};

TEST_F(TransactionTest, CommitJournalsEachPageOnceAndDeletesTheJournal) {
  Begin();
  const Bytes head = ReadFileBytes(journal);
  ASSERT_EQ(head.size(), 24u);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 8), "QDJRNL02");
  EXPECT_EQ(Le32(&head[8]), 133);
  EXPECT_EQ(Bytes(head.begin() + 16, head.end()), (Bytes{0x41, 0xBE, 0x02, 0x00, 0, 0, 0, 0}));

  const Bytes original = FilePage(20);
  const int64_t before = sys::DurableOpCount();
  Write(20, Filled(1, 0x11));
  const int64_t firstWrite = sys::DurableOpCount() - before;
  Write(20, Filled(1, 0x22));
  EXPECT_EQ(sys::DurableOpCount() - before - firstWrite, 1);  // no record, no journal flush
  EXPECT_EQ(firstWrite, 4);                                   // record, count, journal flush, page
  EXPECT_EQ(JournalCount(), 1);
  const Bytes j = ReadFileBytes(journal);
  ASSERT_EQ(j.size(), 24u + 4100u);
  EXPECT_EQ(Le32(&j[24]), 20);
  EXPECT_EQ(Bytes(j.begin() + 28, j.end()), original);

  // A page appended by the transaction is never journaled.
  const int32_t appended = PageWriter::AllocateNewPage(db->no, db->pages, 5, 0, 4096);
  EXPECT_EQ(appended, 52);  // reuse, journaled
  EXPECT_EQ(JournalCount(), 3);  // page 52 and the global map on page 1
  PageWriter::CommitTransaction(db->no);
  EXPECT_FALSE(sys::FileExists(journal));
  EXPECT_FALSE(IsTransactionActive(db->no));
  EXPECT_EQ(FilePage(20), Filled(1, 0x22));
  // Both locks are released.
  const int32_t h = LockFilePages(db->path, 0, 133, true);
  EXPECT_NE(h, 0);
  UnlockFilePages(h, 0, 133);
}

TEST_F(TransactionTest, RollbackRestoresImagesAndCutsAppendedPages) {
  const Bytes before = ReadFileBytes(path);
  Begin();
  Write(3, Filled(1, 0x33));
  Write(60, Filled(1, 0x60));
  // No released page is left from 52 up once they are all taken: append.
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x01));
  const int32_t appended = PageWriter::AllocateNewPage(db->no, db->pages, 1, 2, 4096);
  EXPECT_EQ(appended, 133);
  EXPECT_EQ(db->pages, 134);
  const Bytes fresh = db->Read(133);
  EXPECT_EQ(Le16(&fresh[2]), 4082);
  EXPECT_EQ(Le32(&fresh[4]), 2);
  EXPECT_EQ(Le16(&fresh[12]), 0);
  EXPECT_EQ(FilePage(133), fresh);
  EXPECT_EQ(db->Read(3)[5], 0x33);

  int32_t total = db->pages;
  EXPECT_EQ(PageWriter::RollbackTransaction(total, db->no), 133);
  EXPECT_EQ(total, 133);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(sys::FileExists(journal));
  db->pages = total;
  EXPECT_EQ(db->Read(3), Bytes(before.begin() + 3 * 4096, before.begin() + 4 * 4096));  // not the cached copy

  // An empty transaction rolls back to the same length.
  Begin();
  PageWriter::RollbackTransaction(total, db->no);
  EXPECT_EQ(ReadFileBytes(path).size(), before.size());
}

TEST_F(TransactionTest, RefusesBadRequestsWithTheirMessages) {
  const char16_t* begin = u"PageWriter.BeginTransaction";
  int32_t zero = 0, pages = 133;
  ExpectError([&] { PageWriter::BeginTransaction(0, db->path, pages); }, rt::OnBase(3034), begin,
              u"Invalid database file handle.");
  ExpectError([&] { PageWriter::BeginTransaction(db->no, u"  ", pages); }, rt::OnBase(3034), begin,
              u"Invalid database file handle.");
  ExpectError([&] { PageWriter::BeginTransaction(db->no, db->path, zero); }, rt::OnBase(3034), begin,
              u"Invalid initial page count.");
  ExpectError([&] { PageWriter::BeginAutoTransaction(600, pages); }, rt::OnBase(3034),
              u"PageWriter.BeginAutoTransaction", u"Invalid database handle or page count for transaction.");
  ExpectError([&] { PageWriter::BeginAutoTransaction(77, pages); }, rt::OnBase(3034),
              u"PageWriter.BeginAutoTransaction",
              u"Database handle is not registered for journaling; aborting unprotected write.");
  ExpectError([&] { PageWriter::CommitTransaction(db->no); }, rt::OnBase(3034), u"PageWriter.CommitTransaction",
              u"Cannot CommitTrans without an active transaction.");
  ExpectError([&] { PageWriter::RollbackTransaction(pages, db->no); }, rt::OnBase(3034),
              u"PageWriter.RollbackTransaction", u"Cannot Rollback without an active transaction.");

  EXPECT_TRUE(PageWriter::BeginAutoTransaction(db->no, db->pages));
  EXPECT_FALSE(PageWriter::BeginAutoTransaction(db->no, db->pages));  // joins
  ExpectError([&] { Begin(); }, rt::OnBase(3034), begin, u"A transaction is already active.");
  ExpectError([&] { PageWriter::JournalPageBeforeWrite(db->no, 5, 2048); }, rt::OnBase(3034),
              u"PageWriter.JournalPageBeforeWrite", u"Journal v2 currently supports 4096-byte pages only.");
  // Commit and rollback with a number outside 1..512 take the last begun one.
  EXPECT_TRUE(IsTransactionActive(0));
  EXPECT_EQ(ResolveTransactionSlot(-1), db->no);
  PageWriter::CommitTransaction(0);
  EXPECT_FALSE(IsTransactionActive(0));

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
  EXPECT_EQ(JournalCount(), 0);
  ExpectError([&] { PageWriter::WritePageBytes(db->no, 600000, 524287, Filled(1, 0), 4096); }, rt::OnBase(3035),
              src, u"Database file size limit (2 GB) exceeded.");
}

TEST_F(TransactionTest, AllocationReusesFromPage52AndMapsDataPages) {
  Begin();
  BuildPageOwnerDirectory(db->no, db->pages);
  const int32_t page = PageWriter::AllocateNewPage(db->no, db->pages, 1, 2, 4096);
  EXPECT_EQ(page, 52);
  EXPECT_EQ(db->pages, 133);
  const Bytes p = db->Read(52);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(Le32(&p[4]), 2);
  EXPECT_EQ(DecodeUsageMap(db->no, db->pages, 2), (std::vector<int32_t>{3, 52}));
  EXPECT_TRUE(db->Read(1)[8 + 52 / 8] & (1 << (52 % 8)));
  EXPECT_EQ(GetPageOwnerDirectory().owner.at(52), 2);
  PageWriter::CommitTransaction(db->no);

  // A file of 52 pages never reuses: page 51 stays free and 52 is appended.
  db->Close();
  Bytes small = AceTemplate();
  small.resize(52 * 4096);
  WriteFileBytes(path, small);
  db = std::make_unique<OpenDb>(path);
  Begin();
  EXPECT_EQ(PageWriter::AllocateNewPage(db->no, db->pages, 1, 0, 4096), 52);
  EXPECT_EQ(db->pages, 53);
  EXPECT_EQ(db->Read(51)[0], 9);
  PageWriter::CommitTransaction(db->no);
}

TEST_F(TransactionTest, AllocationSeesPagesReleasedOrRestoredDuringTheTransaction) {
  Begin();
  auto allocate = [&] { return PageWriter::AllocateNewPage(db->no, db->pages, 1, 0, 4096); };
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x01));
  EXPECT_EQ(allocate(), 133);  // nothing released: append
  Write(90, Filled(9, 0));
  Write(70, Filled(9, 0));
  EXPECT_EQ(allocate(), 70);  // released below every page searched so far
  ASSERT_TRUE(PageWriter::BeginStatement(db->no));
  EXPECT_EQ(allocate(), 90);
  EXPECT_EQ(allocate(), 134);
  int32_t total = db->pages;
  PageWriter::RollbackStatement(db->no, total);
  db->pages = total;
  EXPECT_EQ(total, 134);
  EXPECT_EQ(allocate(), 90);  // the statement's rollback gave page 90 back
  PageWriter::CommitTransaction(db->no);
  // A new transaction searches from the first reusable page again.
  Begin();
  Write(60, Filled(9, 0));
  EXPECT_EQ(allocate(), 60);
  PageWriter::CommitTransaction(db->no);
}

TEST_F(TransactionTest, UsageMapsMoveConvertOrRefuseButNeverDropAPage) {
  // Map rows on page 4: the template's 69-byte rows. Row 0 of MSysObjects
  // marks page 3; a 9-byte inline row is added as a fifth table.
  Begin();
  int32_t& total = db->pages;
  const int32_t ptr = 1024;  // MSysObjects used-page map, inline over pages 0..511
  UpdateUsageMapBit(db->no, total, ptr, 100, true, 4096);
  EXPECT_EQ(DecodeUsageMap(db->no, total, 2), (std::vector<int32_t>{3, 100}));
  UpdateUsageMapBit(db->no, total, ptr, 3, false, 4096);
  UpdateUsageMapBit(db->no, total, ptr, 100, false, 4096);
  // An empty map moves its window to the page.
  UpdateUsageMapBit(db->no, total, ptr, 1003, true, 4096);
  Bytes mp = db->Read(4);
  const int start = Le16(&mp[14]);
  EXPECT_EQ(Le32(&mp[start + 1]), 1000);
  EXPECT_EQ(mp[start + 5], 1 << 3);
  // Clearing outside the window changes nothing.
  UpdateUsageMapBit(db->no, total, ptr, 5, false, 4096);
  EXPECT_EQ(db->Read(4), mp);
  // Setting outside a non-empty window turns the row into a reference map
  // holding every page; the map pages come from the free pages.
  UpdateUsageMapBit(db->no, total, ptr, 40000, true, 4096);
  mp = db->Read(4);
  EXPECT_EQ(mp[start], 1);
  EXPECT_EQ(DecodeUsageMap(db->no, 50000, 2), (std::vector<int32_t>{1003, 40000}));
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
  ExpectError([&] { UpdateUsageMapBit(db->no, total, 1024 + rows, 900, true, 4096); }, 3197, u"UpdateUsageMapBit");
  UpdateUsageMapBit(db->no, total, 1024 + rows, 900, false, 4096);  // clearing is fine
  ExpectError([&] { UpdateUsageMapBit(db->no, total, 1024 + rows + 1, 70000, true, 4096); }, 3197);
  UpdateUsageMapBit(db->no, total, 1024 + rows + 1, 100, true, 4096);
  EXPECT_GT(Le32(&db->Read(4)[lowest - 16 + 1]), 51);  // a map page was allocated for the slot

  // Pointers that name no map change nothing.
  const Bytes snapshot = ReadFileBytes(path);
  UpdateUsageMapBit(db->no, total, 200, 7, true, 4096);        // page 0
  UpdateUsageMapBit(db->no, total, 2 * 256, 7, true, 4096);    // not a data page
  UpdateUsageMapBit(db->no, total, 4 * 256 + 99, 7, true, 4096);  // no such row
  EXPECT_EQ(ReadFileBytes(path), snapshot);
  PageWriter::CommitTransaction(db->no);
}

TEST_F(TransactionTest, GlobalAndLongValueMapUpdates) {
  Begin();
  SetGlobalPageUsage(db->no, db->pages, 20, true, 4096);
  EXPECT_TRUE(db->Read(1)[8 + 2] & (1 << 4));
  SetGlobalPageUsage(db->no, db->pages, 20, false, 4096);
  EXPECT_FALSE(db->Read(1)[8 + 2] & (1 << 4));
  const Bytes page1 = db->Read(1);
  for (int32_t p : {0, 1, 32704}) SetGlobalPageUsage(db->no, db->pages, p, true, 4096);
  EXPECT_EQ(db->Read(1), page1);

  // A table without long-value columns stops at the end marker.
  const Bytes before = ReadFileBytes(path);
  SetTablePageUsage(db->no, db->pages, 2, 60, true, 4096);
  EXPECT_EQ(ReadFileBytes(path), before);
  // One long-value column whose maps are the ACEs table's map rows.
  Bytes def = db->Read(5);
  const int marker = Le32(&def[8]) - 2;
  ASSERT_EQ(Le16(&def[marker]), 0xFFFF);
  PutLe16(&def[marker], 3);
  PutLe32(&def[marker + 2], 1026);
  PutLe32(&def[marker + 6], 1027);
  PutLe16(&def[marker + 10], 0xFFFF);
  Write(5, def);
  SetTablePageUsage(db->no, db->pages, 5, 60, true, 4096);
  EXPECT_EQ(DecodeUsageMap(db->no, db->pages, 5), (std::vector<int32_t>{6, 60}));
  PageWriter::CommitTransaction(db->no);
}

TEST_F(TransactionTest, StatementRollbackUndoesOneOperationOnly) {
  EXPECT_FALSE(PageWriter::BeginStatement(db->no));  // no transaction
  Begin();
  Write(20, Filled(1, 0x01));
  ASSERT_TRUE(PageWriter::BeginStatement(db->no));
  EXPECT_FALSE(PageWriter::BeginStatement(db->no));
  Write(20, Filled(1, 0x02));
  Write(21, Filled(1, 0x03));
  for (int p = 52; p < 133; ++p) Write(p, Filled(1, 0x04));
  PageWriter::AllocateNewPage(db->no, db->pages, 1, 0, 4096);
  EXPECT_EQ(db->pages, 134);
  PageWriter::RollbackStatement(db->no, db->pages);
  EXPECT_EQ(db->pages, 133);
  EXPECT_EQ(db->Read(20), Filled(1, 0x01));
  EXPECT_EQ(db->Read(21)[0], 9);
  EXPECT_EQ(db->Read(60)[0], 9);
  EXPECT_EQ(ReadFileBytes(path).size(), 133u * 4096);
  PageWriter::CommitTransaction(db->no);
  EXPECT_EQ(FilePage(20), Filled(1, 0x01));
}

TEST_F(TransactionTest, SeesAnotherWritersCommitAtBegin) {
  // Two opens of one file stand for two processes: each has its own cache
  // entries and page count.
  OpenDb other(path);
  Begin();  // after its own commit this open knows the file's exact stamp
  PageWriter::CommitTransaction(db->no);
  EXPECT_EQ(db->Read(20)[0], 9);  // cached by this open
  PageWriter::BeginTransaction(other.no, other.path, other.pages);
  PageWriter::WritePageBytes(other.no, other.pages, 20, Filled(1, 0x42), 4096);
  for (int p = 52; p < 133; ++p) PageWriter::WritePageBytes(other.no, other.pages, p, Filled(1, 0x01), 4096);
  const int32_t theirs = PageWriter::AllocateNewPage(other.no, other.pages, 1, 0, 4096);
  PageWriter::CommitTransaction(other.no);
  EXPECT_EQ(theirs, 133);

  EXPECT_EQ(db->pages, 133);  // stale
  Begin();
  EXPECT_EQ(db->pages, 134);
  EXPECT_EQ(db->Read(20), Filled(1, 0x42));
  int32_t stale = 133;  // even a caller with an old count appends after their page
  EXPECT_EQ(PageWriter::AllocateNewPage(db->no, stale, 1, 0, 4096), 134);
  EXPECT_EQ(db->Read(133), other.Read(133));
  PageWriter::CommitTransaction(db->no);
}

TEST_F(TransactionTest, FailedFlushesNeverPassForDurableWrites) {
  const Bytes before = ReadFileBytes(path);
  Begin();
  // The journal flush before the page write fails: the page stays untouched.
  sys::SetFailAfter(3, EIO);
  ExpectError([&] { Write(20, Filled(1, 0x55)); }, 57);
  EXPECT_EQ(FilePage(20), Bytes(before.begin() + 20 * 4096, before.begin() + 21 * 4096));
  int32_t total = db->pages;
  PageWriter::RollbackTransaction(total, db->no);

  // The flush after the footer fails: the commit raises and the transaction
  // can still be rolled back; the footer does not survive the rollback.
  Begin();
  Write(20, Filled(1, 0x56));
  sys::SetFailAfter(4, EIO);  // journal flush, database flush, footer, flush
  ExpectError([&] { PageWriter::CommitTransaction(db->no); }, 57, u"PageWriter.WriteCommitMarker");
  EXPECT_TRUE(IsTransactionActive(db->no));
  PageWriter::RollbackTransaction(total, db->no);
  EXPECT_EQ(ReadFileBytes(path), before);

  // Past the durable footer a failed journal deletion is retried, and the
  // commit stands.
  Begin();
  Write(20, Filled(1, 0x57));
  sys::SetFailAfter(5, EIO);
  PageWriter::CommitTransaction(db->no);
  EXPECT_FALSE(sys::FileExists(journal));
  EXPECT_EQ(FilePage(20), Filled(1, 0x57));
}

}  // namespace
}  // namespace storage
