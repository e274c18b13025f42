// Crash harness: a child process runs random transactions (inserting,
// changing and freeing pages) and loses its power at each write, flush,
// rename and delete of a transaction in turn: what it wrote since the last
// flush of each file is kept, lost or torn, and the folder changes since the
// last folder flush may be undone (sys/power_loss.h). After every cut the
// file is recovered and must equal the state after the last transaction
// whose commit footer was durable: nothing committed is lost, nothing
// uncommitted survives, and the file's header still checks.
//
// A reference run records the state before and after each transaction and
// the generator state at its start, so each child replays one transaction
// from its starting file instead of the whole workload. A small bound on the
// pending pages makes transactions spill, so that journal growth and the
// rollback of a journal that reached the file are cut too.
#include <gtest/gtest.h>

#include <random>

#include "engine/storage/header_check.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "engine/storage/usage_map.h"
#include "sys/fault.h"
#include "sys/fs.h"
#include "sys/power_loss.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::MemoryDir;
using testing::OpenDb;
using testing::ReadFileBytes;
using testing::RunInChild;
using testing::WriteFileBytes;

struct Workload {
  std::mt19937 rng;
  std::vector<int32_t> allocated;  // data pages inserted and not yet freed
};

// One transaction; every fourth one is rolled back. Returns whether it
// committed.
bool RunTransaction(OpenDb& db, Workload& w, int t) {
  const std::vector<int32_t> before = w.allocated;
  PageWriter::BeginTransaction(db.Engine(), db.path, db.pages);
  const int ops = 2 + static_cast<int>(w.rng() % 4);
  for (int o = 0; o < ops; ++o) {
    const unsigned kind = w.rng() % 3;
    if (kind == 0 || w.allocated.empty()) {  // insert a data page of MSysObjects
      const int32_t p = PageWriter::AllocateNewPage(db.Engine(), db.pages, 1, 2);
      Bytes page = db.Read(p);
      std::fill(page.begin() + 100, page.end(), static_cast<uint8_t>(w.rng()));
      PageWriter::WritePageBytes(db.Engine(), db.pages, p, page);
      w.allocated.push_back(p);
    } else if (kind == 1) {  // change an inserted page or a dead page below 52
      const int32_t p =
          (w.rng() % 2) ? w.allocated[w.rng() % w.allocated.size()] : 11 + static_cast<int32_t>(w.rng() % 40);
      Bytes page = db.Read(p);
      page[0] = 1;
      std::fill(page.begin() + 200, page.begin() + 1200, static_cast<uint8_t>(w.rng()));
      PageWriter::WritePageBytes(db.Engine(), db.pages, p, page);
    } else {  // free an inserted page
      const size_t i = w.rng() % w.allocated.size();
      const int32_t p = w.allocated[i];
      w.allocated.erase(w.allocated.begin() + static_cast<long>(i));
      Bytes freed(4096, 0);
      freed[0] = 9;
      PageWriter::WritePageBytes(db.Engine(), db.pages, p, freed);
      MarkPageInTableMaps(db.Engine(), db.pages, 2, p, false);
      SetGlobalPageUsage(db.Engine(), db.pages, p, false);
    }
  }
  if (t % 4 == 3) {
    PageWriter::RollbackTransaction(db.pages, db.Engine());
    w.allocated = before;
    return false;
  }
  PageWriter::CommitTransaction(db.Engine());
  return true;
}

struct Step {
  Workload start;      // generator state when the transaction begins
  Bytes before;        // the file when it begins
  Bytes after;         // the file when it ends
  int64_t ops = 0;     // its durable operations
  bool committed = false;
};

struct Harness {
  uint32_t seed;
  int32_t pendingLimit;
  std::function<bool(const std::string&)> skippedFlushes;  // none: every flush is real
  bool stopAtFirstWrong = false;  // enough to show that the harness sees a fault
  int32_t memoryLimit = kDefaultPendingMemoryLimit;  // pending pages past it wait in the scratch file
};

struct HarnessResult {
  int64_t cuts = 0;           // power cuts made
  int64_t wrongStates = 0;    // recovered files that were neither the state before nor after
  int64_t refusedOpens = 0;   // recoveries that refused the journal
};

// Runs every transaction of the workload with a power cut at each of its
// durable operations and recovers after each. Committed transactions end
// with the footer's write, its flush and the journal's deletion: a cut before
// the flush may or may not keep the footer; a cut after it must keep the
// transaction.
HarnessResult RunHarness(const Harness& h) {
  MemoryDir dir;
  const std::string path = dir / "db.accdb";
  const std::string journal = path + ".journal";
  std::vector<Step> steps;
  WriteFileBytes(path, AceTemplate());
  {
    OpenDb db(path);
    SetPendingPageLimit(db.Engine(), h.pendingLimit);
    SetPendingMemoryLimit(db.Engine(), h.memoryLimit);
    Workload w{std::mt19937(h.seed), {}};
    for (int t = 0; t < 6; ++t) {
      Step s{w, ReadFileBytes(path), {}, 0, false};
      const int64_t first = sys::DurableOpCount();
      s.committed = RunTransaction(db, w, t);
      s.ops = sys::DurableOpCount() - first;
      s.after = ReadFileBytes(path);
      steps.push_back(std::move(s));
    }
  }

  HarnessResult result;
  for (int t = 0; t < static_cast<int>(steps.size()); ++t) {
    for (int64_t n = 1; n <= steps[t].ops; ++n) {
      SCOPED_TRACE("transaction " + std::to_string(t) + ", power cut at durable op " + std::to_string(n));
      WriteFileBytes(path, steps[t].before);
      const int rc = RunInChild([&] {
        OpenDb db(path);
        SetPendingPageLimit(db.Engine(), h.pendingLimit);
        SetPendingMemoryLimit(db.Engine(), h.memoryLimit);
        Workload w = steps[t].start;
        sys::ArmPowerLoss(h.seed * 7919u + static_cast<uint64_t>(t) * 613u + static_cast<uint64_t>(n));
        if (h.skippedFlushes) sys::SetSkippedFlushes(h.skippedFlushes);
        sys::SetCrashAfter(n);
        RunTransaction(db, w, t);
        return 0;
      });
      EXPECT_EQ(rc, -9);
      ++result.cuts;
      try {
        PageWriter::RecoverHotJournalIfPresent(rt::U(path));
      } catch (const rt::Error&) {
        ++result.refusedOpens;
        std::filesystem::remove(journal);
        if (h.stopAtFirstWrong) break;
        continue;
      }
      EXPECT_FALSE(sys::FileExists(journal));
      const Bytes now = ReadFileBytes(path);
      const bool committed = steps[t].committed && n >= steps[t].ops;
      const bool inDoubt = steps[t].committed && n == steps[t].ops - 1;
      const bool asBefore = now == steps[t].before, asAfter = now == steps[t].after;
      if (!(committed ? asAfter : inDoubt ? asBefore || asAfter : asBefore)) ++result.wrongStates;
      if (ValidateDatabaseHeader(rt::U(path)).Status != 1) ++result.wrongStates;
      if (h.stopAtFirstWrong && result.wrongStates + result.refusedOpens > 0) break;
    }
    if (h.stopAtFirstWrong && result.wrongStates + result.refusedOpens > 0) break;
  }
  return result;
}

// Parameters: the seed, the pending pages before they go into the file, and
// those held in memory before they go to the scratch file.
class CrashHarness : public ::testing::TestWithParam<std::tuple<uint32_t, int32_t, int32_t>> {};

TEST_P(CrashHarness, EveryPowerCutRecoversToTheLastCommit) {
  const auto [seed, limit, memory] = GetParam();
  const HarnessResult r = RunHarness({seed, limit, nullptr, false, memory});
  EXPECT_EQ(r.wrongStates, 0);
  EXPECT_EQ(r.refusedOpens, 0);
  EXPECT_GT(r.cuts, 20);
  EXPECT_LT(r.cuts, 400);  // bounded by the workload's size
}

// One suite per seed, so that each runs as a CTest entry of its own, beside
// the others.
INSTANTIATE_TEST_SUITE_P(Seed20240601, CrashHarness,
                         ::testing::Values(std::tuple{20240601u, 8192, kDefaultPendingMemoryLimit}));
INSTANTIATE_TEST_SUITE_P(Seed7, CrashHarness, ::testing::Values(std::tuple{7u, 2, kDefaultPendingMemoryLimit}));
INSTANTIATE_TEST_SUITE_P(Seed11, CrashHarness, ::testing::Values(std::tuple{11u, 3, kDefaultPendingMemoryLimit}));
INSTANTIATE_TEST_SUITE_P(Seed5Scratch, CrashHarness, ::testing::Values(std::tuple{5u, 8192, 2}));
INSTANTIATE_TEST_SUITE_P(Seed13ScratchAndFile, CrashHarness, ::testing::Values(std::tuple{13u, 6, 2}));

// The harness sees a missing flush: with the journal's flushes or the
// database's flush made to do nothing, some power cut loses a committed
// transaction, keeps an uncommitted one or leaves a journal recovery refuses.
TEST(CrashHarnessSelfCheck, CatchesAMissingJournalOrDatabaseFlush) {
  const HarnessResult noJournalFlush =
      RunHarness({7u, 2, [](const std::string& p) { return p.find(".journal") != std::string::npos; }, true});
  EXPECT_GT(noJournalFlush.wrongStates + noJournalFlush.refusedOpens, 0);
  const HarnessResult noDatabaseFlush =
      RunHarness({7u, 2, [](const std::string& p) { return p.ends_with(".accdb"); }, true});
  EXPECT_GT(noDatabaseFlush.wrongStates + noDatabaseFlush.refusedOpens, 0);
}

TEST(CrashHarnessSelfCheck, RecoveryCutByPowerLossIsRepeatable) {
  // A journal that reached the file, cut while it commits; then recovery is
  // itself cut at each of its durable operations, and the next recovery
  // still brings the file back.
  MemoryDir dir;
  const std::string path = dir / "db.accdb";
  WriteFileBytes(path, AceTemplate());
  const Bytes before = ReadFileBytes(path);
  auto interruptedCommit = [&] {
    WriteFileBytes(path, before);
    return RunInChild([&] {
      OpenDb db(path);
      SetPendingPageLimit(db.Engine(), 2);
      PageWriter::BeginTransaction(db.Engine(), db.path, db.pages);
      for (int32_t p : {20, 21, 22, 23, 24}) PageWriter::WritePageBytes(db.Engine(), db.pages, p, Bytes(4096, 1));
      sys::SetCrashAfter(1);  // the commit's first operation: the spilled pages are in the file
      PageWriter::CommitTransaction(db.Engine());
      return 0;
    });
  };
  for (int64_t r = 1;; ++r) {
    SCOPED_TRACE("recovery cut at durable op " + std::to_string(r));
    ASSERT_EQ(interruptedCommit(), -9);
    ASSERT_TRUE(sys::FileExists(path + ".journal"));
    const int rc = RunInChild([&] {
      sys::ArmPowerLoss(static_cast<uint64_t>(r));
      sys::SetCrashAfter(r);
      PageWriter::RecoverHotJournalIfPresent(rt::U(path));
      return 0;
    });
    PageWriter::RecoverHotJournalIfPresent(rt::U(path));
    ASSERT_EQ(ReadFileBytes(path), before);
    if (rc == 0) break;  // recovery ran to its end before the cut
    ASSERT_EQ(rc, -9);
    ASSERT_LT(r, 100);
  }
}

}  // namespace
}  // namespace storage
