// Crash harness: a child process runs random transactions (inserting,
// changing and freeing pages) and is killed with SIGKILL at each write,
// flush, rename and delete of a transaction in turn. After every kill the
// file is recovered and must equal the state after the last transaction
// whose commit footer was written: nothing committed is lost, nothing
// uncommitted survives.
//
// A reference run records the state before and after each transaction and
// the generator state at its start, so each child replays one transaction
// from its starting file instead of the whole workload.
#include <gtest/gtest.h>

#include <random>

#include "engine/storage/header_check.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "engine/storage/usage_map.h"
#include "sys/fault.h"
#include "sys/fs.h"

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
  PageWriter::BeginTransaction(db.no, db.path, db.pages);
  const int ops = 2 + static_cast<int>(w.rng() % 4);
  for (int o = 0; o < ops; ++o) {
    const unsigned kind = w.rng() % 3;
    if (kind == 0 || w.allocated.empty()) {  // insert a data page of MSysObjects
      const int32_t p = PageWriter::AllocateNewPage(db.no, db.pages, 1, 2, 4096);
      Bytes page = db.Read(p);
      std::fill(page.begin() + 100, page.end(), static_cast<uint8_t>(w.rng()));
      PageWriter::WritePageBytes(db.no, db.pages, p, page, 4096);
      w.allocated.push_back(p);
    } else if (kind == 1) {  // change an inserted page or a dead page below 52
      const int32_t p =
          (w.rng() % 2) ? w.allocated[w.rng() % w.allocated.size()] : 11 + static_cast<int32_t>(w.rng() % 40);
      Bytes page = db.Read(p);
      page[0] = 1;
      std::fill(page.begin() + 200, page.begin() + 1200, static_cast<uint8_t>(w.rng()));
      PageWriter::WritePageBytes(db.no, db.pages, p, page, 4096);
    } else {  // free an inserted page
      const size_t i = w.rng() % w.allocated.size();
      const int32_t p = w.allocated[i];
      w.allocated.erase(w.allocated.begin() + static_cast<long>(i));
      Bytes freed(4096, 0);
      freed[0] = 9;
      PageWriter::WritePageBytes(db.no, db.pages, p, freed, 4096);
      MarkPageInTableMaps(db.no, db.pages, 2, p, false, 4096);
      SetGlobalPageUsage(db.no, db.pages, p, false, 4096);
    }
  }
  if (t % 4 == 3) {
    PageWriter::RollbackTransaction(db.pages, db.no);
    w.allocated = before;
    return false;
  }
  PageWriter::CommitTransaction(db.no);
  return true;
}

struct Step {
  Workload start;     // generator state when the transaction begins
  Bytes before;       // the file when it begins
  Bytes after;        // the file when it ends
  int64_t ops = 0;    // its durable operations
  int64_t footer = 0; // index of the footer write among them (committed ones)
  bool committed = false;
};

class CrashHarness : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CrashHarness, EveryCrashPointRecoversToTheLastCommit) {
  MemoryDir dir;
  const std::string path = dir / "db.accdb";
  const std::string journal = path + ".journal";
  std::vector<Step> steps;
  WriteFileBytes(path, AceTemplate());
  {
    OpenDb db(path);
    Workload w{std::mt19937(GetParam()), {}};
    for (int t = 0; t < 5; ++t) {
      Step s{w, ReadFileBytes(path), {}, 0, 0, false};
      const int64_t first = sys::DurableOpCount();
      s.committed = RunTransaction(db, w, t);
      s.ops = sys::DurableOpCount() - first;
      // After the footer come its flush, the journal's deletion and the
      // folder flush.
      s.footer = s.ops - 3;
      s.after = ReadFileBytes(path);
      steps.push_back(std::move(s));
    }
  }

  auto crashInside = [&](int t, int64_t n) {
    WriteFileBytes(path, steps[t].before);
    return RunInChild([&] {
      OpenDb db(path);
      Workload w = steps[t].start;
      sys::SetCrashAfter(n);
      RunTransaction(db, w, t);
      return 0;
    });
  };
  auto expected = [&](int t, int64_t n) -> const Bytes& {
    return steps[t].committed && n > steps[t].footer ? steps[t].after : steps[t].before;
  };

  int deepestT = -1;
  int64_t deepestN = 0;
  size_t deepestJournal = 0;
  int64_t children = 0;
  for (int t = 0; t < static_cast<int>(steps.size()); ++t) {
    for (int64_t n = 1; n <= steps[t].ops; ++n, ++children) {
      SCOPED_TRACE("transaction " + std::to_string(t) + ", crash at durable op " + std::to_string(n));
      ASSERT_EQ(crashInside(t, n), -9);
      const size_t size = sys::FileExists(journal) ? ReadFileBytes(journal).size() : 0;
      if (size > deepestJournal && size % 4100 == 24) deepestJournal = size, deepestT = t, deepestN = n;
      PageWriter::RecoverHotJournalIfPresent(rt::U(path));
      EXPECT_FALSE(sys::FileExists(journal));
      ASSERT_EQ(ReadFileBytes(path), expected(t, n));
      EXPECT_EQ(ValidateDatabaseHeader(rt::U(path)).Status, 1);
    }
  }
  EXPECT_LT(children, 400);  // bounded by the workload's size

  // A crash in the middle of recovery leaves a journal that the next
  // recovery rolls back again to the same state.
  ASSERT_GE(deepestT, 0);
  for (int64_t r = 1;; ++r) {
    SCOPED_TRACE("recovery crash at durable op " + std::to_string(r));
    ASSERT_EQ(crashInside(deepestT, deepestN), -9);
    const int rc = RunInChild([&] {
      sys::SetCrashAfter(r);
      PageWriter::RecoverHotJournalIfPresent(rt::U(path));
      return 0;
    });
    PageWriter::RecoverHotJournalIfPresent(rt::U(path));
    ASSERT_EQ(ReadFileBytes(path), expected(deepestT, deepestN));
    if (rc == 0) break;  // recovery ran to its end before the crash point
    ASSERT_EQ(rc, -9);
    ASSERT_LT(r, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CrashHarness, ::testing::Values(20240601u, 7u));

}  // namespace
}  // namespace storage
