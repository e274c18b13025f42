// Compaction through a staging copy and one atomic rename: rows and
// relationships kept, freed pages released and cut, and a crash at any step
// leaving the source and the destination whole.
#include <gtest/gtest.h>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/relations.h"
#include "sys/fault.h"

namespace objects::testing {
namespace {

constexpr int kFillRows = 2200;  // rows of 250-byte SIDs: fill the released pages and grow the file

enum class Fill { None, Kept, Emptied };

// A database with one relationship; Kept: a file grown by rows that fill every
// released page; Emptied: the same rows deleted again, leaving empty data pages.
void MakeSource(Scratch& s, const std::string& name, Fill fill) {
  DatabasePtr db = s.Create(name);
  auto r = db->CreateRelation(rt::Variant(u"Rel"), rt::Variant(u"A"), rt::Variant(u"B"), rt::Variant(int32_t{2}));
  r->AddFieldPair(u"Id", u"AId");
  db->GetRelations()->Append(r);
  AddAceRows(*db, 20, 1);
  if (fill != Fill::None) {
    db->BeginTrans();
    AddAceRows(*db, kFillRows, 2, 250);
    db->CommitTrans();
  }
  if (fill == Fill::Emptied) {
    db->BeginTrans();
    DeleteAceRows(*db, 2);
    db->CommitTrans();
  }
  db->Close();
}

TEST(Compaction, RefusesIdenticalAndMissingPaths) {
  Scratch s;
  MakeSource(s, "a.accdb", Fill::None);
  const auto bytes = ReadFileBytes(s.dir / "a.accdb");
  ExpectError([&] { s.engine->CompactDatabase(s.Path("a.accdb"), u"  " + rt::UpperCase(s.Path("a.accdb")) + u" "); },
              static_cast<int32_t>(0x80040BB8), u"DBEngine.CompactDatabase",
              u"Destination path cannot be identical to source path.");
  ExpectError([&] { s.engine->CompactDatabase(s.Path("none.accdb"), s.Path("b.accdb")); }, 3024,
              u"DBEngine.CompactDatabase", u"Could not find file '" + s.Path("none.accdb") + u"'.");
  EXPECT_EQ(ReadFileBytes(s.dir / "a.accdb"), bytes);
  EXPECT_FALSE(sys::FileExists(s.dir / "b.accdb"));
}

TEST(Compaction, WithoutEmptyPagesTheCopyIsIdentical) {
  // Every released page of the blank file is filled, so nothing is freed or cut.
  Scratch s;
  MakeSource(s, "a.accdb", Fill::Kept);
  WriteFileBytes(s.dir / "b.accdb.compact_tmp", storage::Bytes(10, 1));  // left over from an earlier run
  WriteFileBytes(s.dir / "b.accdb", storage::Bytes(4096, 7));
  EXPECT_TRUE(s.engine->CompactDatabase(s.Path("a.accdb"), s.Path("b.accdb")));
  EXPECT_EQ(ReadFileBytes(s.dir / "b.accdb"), ReadFileBytes(s.dir / "a.accdb"));
  EXPECT_FALSE(sys::FileExists(s.dir / "b.accdb.compact_tmp"));
  // The engine's current database is the closed staging copy.
  ExpectError([&] { s.engine->BeginTrans(); }, static_cast<int32_t>(0x80040D5C), u"Database.BeginTrans");
}

TEST(Compaction, ReleasesEmptyPagesAndShrinks) {
  Scratch s;
  MakeSource(s, "a.accdb", Fill::Emptied);
  const auto source = ReadFileBytes(s.dir / "a.accdb");
  ASSERT_GT(source.size(), 133u * 4096);
  EXPECT_TRUE(s.engine->CompactDatabase(s.Path("a.accdb"), s.Path("b.accdb")));
  EXPECT_EQ(ReadFileBytes(s.dir / "a.accdb"), source);
  const auto out = ReadFileBytes(s.dir / "b.accdb");
  EXPECT_LT(out.size(), source.size());
  EXPECT_GE(out.size(), 52u * 4096);
  EXPECT_EQ(out.size() % 4096, 0u);

  DatabasePtr db = s.Open("b.accdb");
  std::u16string report;
  EXPECT_EQ(db->VerifyOnly(report), 0) << Utf8(report);
  EXPECT_EQ(Rows(*db, u"MSYSACES").rows.size(), 21u);  // 20 rows + the relationship's access row
  ASSERT_EQ(db->GetRelations()->Count(), 1);
  EXPECT_EQ(Utf8(db->GetRelations()->Item(rt::Variant(u"Rel"))->Fields->items().At(0)->ForeignName), "AId");
  for (int32_t p = 52; p < db->TotalPages; ++p) {
    const auto page = storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, p);
    if (page[0] != 1 || (page[4] == 'L' && page[5] == 'V')) continue;
    EXPECT_GT(storage::ReadUInt16LE(page, 12), 0) << "empty data page " << p;
  }
  // The released pages are reused: the compacted file takes new rows.
  AddAceRows(*db, 100, 3, 250);
  EXPECT_EQ(Rows(*db, u"MSYSACES").rows.size(), 121u);
}

TEST(Compaction, FailedVerificationKeepsTheDestination) {
  Scratch s;
  MakeSource(s, "a.accdb", Fill::None);
  auto bytes = ReadFileBytes(s.dir / "a.accdb");
  bytes[4096] = 2;  // page 1 of the wrong type
  WriteFileBytes(s.dir / "bad.accdb", bytes);
  WriteFileBytes(s.dir / "b.accdb", storage::Bytes(4096, 7));
  ExpectError([&] { s.engine->CompactDatabase(s.Path("bad.accdb"), s.Path("b.accdb")); },
              static_cast<int32_t>(0x80040D3E), u"DBEngine.CompactDatabase",
              u"Verification failed before compact replacement.");
  EXPECT_EQ(ReadFileBytes(s.dir / "b.accdb"), storage::Bytes(4096, 7));
  EXPECT_FALSE(sys::FileExists(s.dir / "b.accdb.compact_tmp"));
}

// The kill at every step is cut into kKillShards shards, shard k killing at
// the steps k+1, k+1+kKillShards, ...: together they kill at every step. Each
// shard is a test suite of its own (ShardK/CompactionKill), and so a CTest
// entry of its own, so the shards run side by side.
constexpr int kKillShards = 8;

class CompactionKill : public ::testing::TestWithParam<int> {};

TEST_P(CompactionKill, SurvivesAKillAtEveryStep) {
  Scratch s;
  MakeSource(s, "a.accdb", Fill::Emptied);
  const auto source = ReadFileBytes(s.dir / "a.accdb");
  const storage::Bytes oldDestination(8192, 7);
  // The result of an undisturbed run, for comparison.
  ASSERT_TRUE(s.engine->CompactDatabase(s.Path("a.accdb"), s.Path("ref.accdb")));
  const auto compacted = ReadFileBytes(s.dir / "ref.accdb");

  bool finished = false;
  for (int64_t n = 1 + GetParam(); n < 5000 && !finished; n += kKillShards) {
    WriteFileBytes(s.dir / "b.accdb", oldDestination);
    const int rc = sys::testing::RunInChild([&] {
      sys::SetCrashAfter(n);
      auto engine = std::make_shared<DBEngine>();
      return engine->CompactDatabase(s.Path("a.accdb"), s.Path("b.accdb")) ? 0 : 1;
    });
    ASSERT_TRUE(rc == 0 || rc == -9) << "step " << n << " rc " << rc;
    finished = rc == 0;
    ASSERT_EQ(ReadFileBytes(s.dir / "a.accdb"), source) << "source changed at step " << n;
    const auto dst = ReadFileBytes(s.dir / "b.accdb");
    ASSERT_TRUE(dst == oldDestination || dst == compacted) << "destination half written at step " << n;
    if (finished) {
      EXPECT_EQ(dst, compacted);
    }
  }
  EXPECT_TRUE(finished);
  // A later run clears what a killed one left behind.
  EXPECT_TRUE(s.engine->CompactDatabase(s.Path("a.accdb"), s.Path("b.accdb")));
  EXPECT_EQ(ReadFileBytes(s.dir / "b.accdb"), compacted);
}

INSTANTIATE_TEST_SUITE_P(Shard0, CompactionKill, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Shard1, CompactionKill, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(Shard2, CompactionKill, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(Shard3, CompactionKill, ::testing::Values(3));
INSTANTIATE_TEST_SUITE_P(Shard4, CompactionKill, ::testing::Values(4));
INSTANTIATE_TEST_SUITE_P(Shard5, CompactionKill, ::testing::Values(5));
INSTANTIATE_TEST_SUITE_P(Shard6, CompactionKill, ::testing::Values(6));
INSTANTIATE_TEST_SUITE_P(Shard7, CompactionKill, ::testing::Values(7));
static_assert(kKillShards == 8, "one instantiation per shard");

}  // namespace
}  // namespace objects::testing
