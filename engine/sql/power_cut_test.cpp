// SQL work under power cuts: a table with two indexes and long values over
// 4 KB takes inserts, deletes, updates, ALTER TABLE and CREATE INDEX, in
// transactions of their own, explicit ones and one rolled back. Every
// transaction is cut at each of its durable operations in turn, for each
// seed (what the cut leaves of every unflushed sector; every other seed with
// a pending-page bound that makes the transactions spill into the file
// before they commit);
// after recovery the file verifies and holds exactly the transactions whose
// commit was durable (ExpectCrashSafe compares it byte for byte with the
// undisturbed run).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

std::u16string Num(int64_t v) { return rt::U(std::to_string(v)); }

// A Memo text of n characters drawn from the generator.
std::u16string CutMemo(std::mt19937& rng, size_t n) {
  std::u16string s(n, u'a');
  for (char16_t& c : s) c = static_cast<char16_t>(u'a' + rng() % 26);
  return s;
}

// One row of the workload's table: a Memo over 4 KB for every third one.
std::u16string CutInsert(std::mt19937& rng, int32_t id) {
  const size_t memo = rng() % 3 == 0 ? 4200 + rng() % 6000 : 10 + rng() % 300;
  return u"INSERT INTO t (id, grp, s, m) VALUES (" + Num(id) + u", " + Num(rng() % 5) + u", 'text " +
         Num(rng() % 1000) + u"', '" + CutMemo(rng, memo) + u"')";
}

class PowerCutWorkload : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PowerCutWorkload, EveryCutLeavesTheCommittedTransactionsExactly) {
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, grp LONG, s TEXT(40), m MEMO)");
  ExecuteSql(*t.db, u"CREATE INDEX ixGrp ON t (grp)");
  int32_t next = 1;
  for (int i = 0; i < 6; ++i) ExecuteSql(*t.db, CutInsert(rng, next++));

  struct Transaction {
    std::string what;
    std::function<void(objects::Database&)> run;
    bool commits = true;
  };
  // The statements are drawn once: each child of a cut runs the same ones.
  auto batch = [&](int rows, int32_t from) {
    std::vector<std::u16string> statements;
    for (int i = 0; i < rows; ++i) statements.push_back(CutInsert(rng, from + i));
    return statements;
  };
  const std::vector<std::u16string> first = batch(6, next);
  next += 6;
  const std::vector<std::u16string> abandoned = batch(3, next);
  const std::vector<std::u16string> last = batch(4, next);
  next += 4;
  const std::u16string longMemo = CutMemo(rng, 9000);
  const int32_t goneGroup = static_cast<int32_t>(rng() % 5), lastGroup = static_cast<int32_t>(rng() % 5);
  const std::vector<Transaction> work = {
      {"six inserts in one transaction",
       [&](objects::Database& db) {
         db.BeginTrans();
         for (const auto& s : first) ExecuteSql(db, s);
         db.CommitTrans();
       }},
      // A group drawn may hold no row: row 4 goes with it, so that the delete commits a change.
      {"a delete of one group",
       [&](objects::Database& db) { ExecuteSql(db, u"DELETE FROM t WHERE grp = " + Num(goneGroup) + u" OR id = 4"); }},
      {"inserts and a delete rolled back",
       [&](objects::Database& db) {
         db.BeginTrans();
         for (const auto& s : abandoned) ExecuteSql(db, s);
         ExecuteSql(db, u"DELETE FROM t WHERE id = 1");
         db.Rollback();
       },
       false},
      {"ALTER TABLE ADD COLUMN", [&](objects::Database& db) { ExecuteSql(db, u"ALTER TABLE t ADD COLUMN extra LONG"); }},
      {"an update that replaces long values",
       [&](objects::Database& db) { ExecuteSql(db, u"UPDATE t SET m = '" + longMemo + u"', extra = 3 WHERE id < 9"); }},
      {"CREATE INDEX", [&](objects::Database& db) { ExecuteSql(db, u"CREATE INDEX ixS ON t (s)"); }},
      {"inserts and a delete in one transaction",
       [&](objects::Database& db) {
         db.BeginTrans();
         for (const auto& s : last) ExecuteSql(db, s);
         ExecuteSql(db, u"DELETE FROM t WHERE grp = " + Num(lastGroup));
         db.CommitTrans();
       }},
  };
  int64_t cuts = 0;
  const bool spills = seed % 2 == 0;
  for (const Transaction& w : work) {
    SCOPED_TRACE(w.what);
    cuts += spills ? ExpectCrashSafe(t, w.run, {8}, seed, w.commits) : ExpectCrashSafe(t, w.run, {0}, seed, w.commits);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(cuts, 40);
  // The workload ends with both indexes (three with CREATE INDEX) whole.
  t.ExpectIndexesCoverRows(u"t", t.Rows(u"t").size());
}

// One suite per seed, so that each runs as a CTest entry of its own.
INSTANTIATE_TEST_SUITE_P(Seed1, PowerCutWorkload, ::testing::Values(1u));
INSTANTIATE_TEST_SUITE_P(Seed2, PowerCutWorkload, ::testing::Values(2u));
INSTANTIATE_TEST_SUITE_P(Seed3, PowerCutWorkload, ::testing::Values(3u));
INSTANTIATE_TEST_SUITE_P(Seed4, PowerCutWorkload, ::testing::Values(4u));
INSTANTIATE_TEST_SUITE_P(Seed5, PowerCutWorkload, ::testing::Values(5u));
INSTANTIATE_TEST_SUITE_P(Seed6, PowerCutWorkload, ::testing::Values(6u));

}  // namespace
}  // namespace sql::testing
