// Readers in other processes see whole commits: while one process commits in
// a loop, every count another process reads is a count some commit left,
// counts never go back, no read fails, the last read sees the last commit,
// and the writer is never refused. One reader counts with a statement, the
// other moves through a table recordset it opened before the writer began,
// read again each time (Requery).
//
// A file one process wrote through a varied workload (inserts, updates of
// indexed columns, deletes, a rolled back transaction, long values, ALTER
// TABLE, CREATE INDEX) holds indexes another process can trust: there every
// key an index stores is found by a search through its tree exactly for the
// rows a scan finds with that key, and every row is in every index once.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_page_format.h"
#include "engine/rows/row_format.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/sql_layer.h"

namespace sql::testing {
namespace {

constexpr int kCommits = 150;
constexpr int kFinalCount = 2 * kCommits - 2 * (kCommits / 5);

enum class ReadBy { Statement, TableRecordset };

// Each commit adds two rows (and every fifth also deletes two), so every
// committed count is even; long rows make commits allocate pages and change
// the usage maps while the readers read.
int WriterProcess(const std::string& path) {
  int refused = 0;
  try {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    const std::string pad(220, 'w');
    for (int i = 0; i < kCommits; ++i) {
      try {
        db->BeginTrans();
        for (int k = 0; k < 2; ++k)
          ExecuteSql(*db, rt::U("INSERT INTO t (id, pad) VALUES (" + std::to_string(2 * i + k + 1) + ", '" + pad + "')"));
        if (i % 5 == 4) ExecuteSql(*db, rt::U("DELETE FROM t WHERE id IN (" + std::to_string(2 * i - 1) + ", " +
                                               std::to_string(2 * i) + ")"));
        db->CommitTrans();
      } catch (const rt::Error& e) {
        ++refused;
        std::fprintf(stderr, "writer refused: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
        rt::ErrState ignore;
        rt::Step(ignore, [&] { db->Rollback(); });
      }
    }
    db->Close();
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "writer: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 2;
  }
  return refused == 0 ? 0 : 1;
}

// The rows of t: a COUNT(*) statement, or the rows met moving through the
// recordset from its first row to its end after reading it again.
int CountRows(objects::Database& db, ReadBy by, const objects::RecordsetPtr& rs) {
  if (by == ReadBy::Statement) {
    const std::vector<std::string> count = SelectRows(db, "SELECT COUNT(*) FROM t");
    return count.size() == 1 ? std::stoi(count[0]) : -1;
  }
  rs->Requery();
  int n = 0;
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ++n;
  return n;
}

// Reads until the writer's end mark appears, then once more; fails on a
// read that fails, an odd count, a count lower than one read before or a
// last count short of the last commit.
int ReaderProcess(const std::string& path, const std::string& doneMark, ReadBy by) {
  int bad = 0, reads = 0, last = 0;
  try {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    const objects::RecordsetPtr rs =
        by == ReadBy::TableRecordset ? db->TableDefs->Item(rt::Variant(u"t"))->OpenRecordset() : nullptr;
    for (bool done = false; !done;) {
      done = ::access(doneMark.c_str(), F_OK) == 0;
      try {
        const int n = CountRows(*db, by, rs);
        ++reads;
        if (n < last || n % 2 != 0) {
          ++bad;
          std::fprintf(stderr, "reader saw %d rows after %d\n", n, last);
        }
        last = std::max(last, n);
      } catch (const rt::Error& e) {
        ++bad;
        std::fprintf(stderr, "reader refused: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
      }
    }
    db->Close();
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "reader: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 2;
  }
  if (last != kFinalCount) std::fprintf(stderr, "reader's last count %d, not %d\n", last, kFinalCount);
  return bad == 0 && reads > 0 && last == kFinalCount ? 0 : 1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(SharedReads, ReadersInOtherProcessesSeeOnlyWholeCommitsAndNeverStopTheWriter) {
  objects::testing::Scratch scratch;
  const std::string path = scratch.dir / "shared.accdb";
  const std::string doneMark = scratch.dir / "writer.done";
  {
    auto db = scratch.Create("shared.accdb");
    ExecuteSql(*db, u"CREATE TABLE t (id LONG PRIMARY KEY, pad TEXT(250))");
    db->Close();
  }
  // Nothing is open here while the children run: they share no descriptor.
  std::vector<pid_t> readers;
  for (ReadBy by : {ReadBy::Statement, ReadBy::TableRecordset}) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(ReaderProcess(path, doneMark, by));
    readers.push_back(pid);
  }
  const pid_t writer = ::fork();
  if (writer == 0) ::_exit(WriterProcess(path));
  EXPECT_EQ(Wait(writer), 0) << "the writer was refused or failed";
  std::FILE* mark = std::fopen(doneMark.c_str(), "w");
  ASSERT_TRUE(mark);
  std::fclose(mark);
  for (pid_t pid : readers) EXPECT_EQ(Wait(pid), 0) << "a reader saw a half commit or was refused";

  auto db = scratch.Open("shared.accdb");
  EXPECT_EQ(SelectRows(*db, "SELECT COUNT(*) FROM t"), std::vector<std::string>{std::to_string(kFinalCount)});
  std::u16string report;
  EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
  db->Close();
}

// ---- indexes of a varied workload, read in a fresh process ----

// The rows of one index, as its leaves list them and as a search finds them.
struct IndexedRowsSeen {
  std::multiset<storage::RowLocator> listed;                          // every leaf entry's row
  std::map<storage::Bytes, std::set<storage::RowLocator>> byKeyPart;  // key part -> rows
};

IndexedRowsSeen LeafEntriesOfIndex(idx::StorageIndexStore& store, int32_t root) {
  IndexedRowsSeen seen;
  for (int32_t leaf : idx::CollectIndexTreePages(store, root, true))
    for (const storage::Bytes& e : idx::ParseIndexPageEntries(store.ReadPage(leaf))) {
      const storage::RowLocator at = storage::RowLocator::At(idx::EntryDataPage(e), idx::EntryRowNumber(e));
      seen.listed.insert(at);
      seen.byKeyPart[idx::EntryKeyPart(e)].insert(at);
    }
  return seen;
}

// The rows a search for the key part finds: down the tree to the first leaf
// that can hold it, then along the leaves while the entries hold it.
std::set<storage::RowLocator> RowsSearchFinds(idx::StorageIndexStore& store, int32_t root, const storage::Bytes& keyPart) {
  storage::Bytes probe = keyPart;
  probe.insert(probe.end(), 4, 0);
  const idx::LeafSearch found = idx::SearchLeafFor(store, root, probe);
  EXPECT_EQ(found.stop, idx::LeafSearch::Stop::None) << found.damage;
  std::set<storage::RowLocator> rows;
  std::set<int32_t> visited;
  for (int32_t leaf = found.leaf; leaf != 0 && visited.insert(leaf).second;) {
    const storage::Bytes page = store.ReadPage(leaf);
    bool past = false;
    for (const storage::Bytes& e : idx::ParseIndexPageEntries(page)) {
      const int order = idx::CompareEntryKeyParts(e, probe);
      if (order > 0) past = true;
      if (order == 0) rows.insert(storage::RowLocator::At(idx::EntryDataPage(e), idx::EntryRowNumber(e)));
    }
    if (past) break;
    leaf = static_cast<int32_t>(storage::ReadUInt32LE(page, idx::page::kNextPageOffset));
  }
  return rows;
}

void ExpectEveryIndexAgreesWithTheScan(objects::Database& db, const std::u16string& name) {
  SCOPED_TRACE(rt::Utf16ToUtf8(name));
  auto table = db.TableDefs->Find(name);
  ASSERT_TRUE(table);
  const storage::TableDescriptor d = table->Descriptor;
  std::vector<storage::RowLocator> locators;
  const idx::TableRows rows = idx::ScanTableRows(db.FileState(), db.TotalPages, d, locators);
  ASSERT_GT(rows.size(), 20u);
  const std::set<storage::RowLocator> scanned(locators.begin(), locators.end());
  ASSERT_EQ(scanned.size(), rows.size());
  int32_t pages = db.TotalPages;
  idx::StorageIndexStore store(db.FileState(), pages);
  const auto indexes = idx::RealIndexDefinitions(idx::ReadTableDefinition(store, d.TdefPage));
  ASSERT_TRUE(indexes.has_value());
  EXPECT_GE(indexes->size(), 2u);
  for (const idx::RealIndexDefinition& r : *indexes) {
    SCOPED_TRACE("real index " + std::to_string(r.number));
    const IndexedRowsSeen seen = LeafEntriesOfIndex(store, r.root);
    // Each row once: the leaves list exactly the rows the scan reads.
    EXPECT_EQ(std::set<storage::RowLocator>(seen.listed.begin(), seen.listed.end()), scanned);
    EXPECT_EQ(seen.listed.size(), rows.size());
    // Each row's own key, searched for, finds exactly the rows whose values
    // make that key.
    std::map<storage::Bytes, std::set<storage::RowLocator>> byRowKey;
    for (size_t i = 0; i < rows.size(); ++i) {
      const storage::RowLocator at = locators[i];
      storage::Bytes key;
      ASSERT_TRUE(idx::EncodeIndexKey(store.TextKeys(), d, rows[i], r.keyColumns, r.keyFlags,
                                      static_cast<int32_t>(r.keyColumns.size()), r.flags, at.page,
                                      static_cast<int16_t>(at.slot), key));
      byRowKey[idx::EntryKeyPart(key)].insert(locators[i]);
    }
    EXPECT_EQ(seen.byKeyPart.size(), byRowKey.size());
    for (const auto& [keyPart, expected] : byRowKey) {
      EXPECT_EQ(RowsSearchFinds(store, r.root, keyPart), expected);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The lookups statements make through single-column indexes.
  for (const std::u16string column : {u"code", u"grp", u"extra", u"pid"}) {
    int position = -1;
    for (size_t i = 0; i < d.Columns.size(); ++i)
      if (rt::TextEquals(d.Columns[i].Name, column)) position = static_cast<int>(i);
    if (position < 0) continue;
    std::map<std::u16string, std::set<storage::RowLocator>> expected;
    for (size_t i = 0; i < rows.size(); ++i) {
      const rt::Variant& v = rows[i][static_cast<size_t>(position)];
      if (!v.isNull()) expected[rt::UpperCase(rt::ToText(v))].insert(locators[i]);
    }
    for (const auto& [text, want] : expected) {
      const rt::Variant sought = d.Columns[static_cast<size_t>(position)].Type == rows::coltype::kText
                                     ? rt::Variant(text)
                                     : rt::Variant(static_cast<int32_t>(std::stol(rt::Utf16ToUtf8(text))));
      std::vector<std::vector<rt::Variant>> found;
      std::vector<storage::RowLocator> foundAt;
      bool usedIndex = false;
      table->FindRowsByColumnValue(column, sought, found, foundAt, usedIndex);
      EXPECT_TRUE(usedIndex) << rt::Utf16ToUtf8(column);
      EXPECT_EQ(std::set<storage::RowLocator>(foundAt.begin(), foundAt.end()), want)
          << rt::Utf16ToUtf8(column) << " = " << rt::Utf16ToUtf8(text);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

std::string WorkloadMemo(std::mt19937& rng) {
  const size_t length = rng() % 4 == 0 ? 4500 + rng() % 2000 : rng() % 3 == 0 ? 300 : 6;
  return std::string(length, static_cast<char>('a' + rng() % 26));
}

void RunVariedWorkload(objects::Database& db) {
  ExecuteSql(db, u"CREATE TABLE P (id AUTOINCREMENT PRIMARY KEY, code TEXT(20), grp LONG, amount DOUBLE, note MEMO)");
  ExecuteSql(db, u"CREATE UNIQUE INDEX ixCode ON P (code)");
  ExecuteSql(db, u"CREATE INDEX ixGrp ON P (grp)");
  ExecuteSql(db, u"CREATE INDEX ixGrpAmount ON P (grp, amount DESC)");
  ExecuteSql(db, u"CREATE TABLE C (k LONG PRIMARY KEY, pid LONG, label TEXT(40))");
  ExecuteSql(db, u"CREATE INDEX ixPid ON C (pid)");
  std::mt19937 rng(6060);
  int nextCode = 0;
  std::vector<int> live;  // P's ids, in the order autonumbering gives them
  auto step = [&](int round) {
    const int kind = live.size() < 30 ? 0 : static_cast<int>(rng() % 10);
    if (kind < 5) {
      ExecuteSql(db, rt::U("INSERT INTO P (code, grp, amount, note) VALUES ('K" + std::to_string(nextCode++) + "-code', " +
                           std::to_string(rng() % 9) + ", " + std::to_string(static_cast<int>(rng() % 40) - 20) +
                           ".5, '" + WorkloadMemo(rng) + "')"));
      live.push_back(std::stoi(SelectRows(db, "SELECT id FROM P WHERE code = 'K" + std::to_string(nextCode - 1) + "-code'").at(0)));
      ExecuteSql(db, rt::U("INSERT INTO C (k, pid, label) VALUES (" + std::to_string(round) + ", " +
                           std::to_string(live.back()) + ", 'L" + std::to_string(rng() % 7) + "')"));
    } else if (kind < 8) {
      const std::string id = std::to_string(live[rng() % live.size()]);
      static const char* const sets[] = {"code = 'K%'", "grp = grp + 1", "amount = -amount", "grp = NULL",
                                         "note = '~', code = 'K%'", "amount = NULL, grp = 3"};
      std::string set = sets[rng() % 6];
      if (const size_t at = set.find('%'); at != std::string::npos) set.replace(at, 1, std::to_string(nextCode++));
      if (const size_t at = set.find('~'); at != std::string::npos) set.replace(at, 1, WorkloadMemo(rng));
      ExecuteSql(db, rt::U("UPDATE P SET " + set + " WHERE id = " + id));
      ExecuteSql(db, rt::U("UPDATE C SET pid = " + id + " WHERE k = " + std::to_string(rng() % round + 1)));
    } else {
      const size_t at = rng() % live.size();
      ExecuteSql(db, rt::U("DELETE FROM P WHERE id = " + std::to_string(live[at])));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
  };
  int round = 1;
  for (; round <= 300; ++round) step(round);
  // A transaction rolled back: none of its changes reaches the file.
  db.BeginTrans();
  ExecuteSql(db, u"INSERT INTO P (code, grp, amount, note) VALUES ('rolled back', 1, 1, 'x')");
  ExecuteSql(db, u"UPDATE P SET grp = grp + 100, code = code & 'r'");
  ExecuteSql(db, u"DELETE FROM P WHERE grp < 105");
  ExecuteSql(db, u"DELETE FROM C WHERE k < 50");
  db.Rollback();
  // Many rows in one transaction.
  db.BeginTrans();
  for (int i = 0; i < 400; ++i)
    ExecuteSql(db, rt::U("INSERT INTO P (code, grp, amount, note) VALUES ('B" + std::to_string(i) + "-bulk', " +
                         std::to_string(i % 11) + ", " + std::to_string(i % 17) + ", '" + WorkloadMemo(rng) + "')"));
  db.CommitTrans();
  live.clear();
  for (const std::string& id : SelectRows(db, "SELECT id FROM P ORDER BY id")) live.push_back(std::stoi(id));
  ExecuteSql(db, u"ALTER TABLE P ADD COLUMN extra LONG");
  ExecuteSql(db, u"UPDATE P SET extra = grp * 2 WHERE grp > 4");
  ExecuteSql(db, u"CREATE INDEX ixExtra ON P (extra)");
  ExecuteSql(db, u"ALTER TABLE C ADD COLUMN weight LONG");
  ExecuteSql(db, u"CREATE INDEX ixLabel ON C (label, weight)");
  for (; round <= 500; ++round) step(round);
}

TEST(SharedReads, AFreshProcessFindsEveryRowThroughEveryIndexAfterAVariedWorkload) {
  if (const char* path = sys::testing::FreshProcessArgument()) {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    for (const std::u16string table : {u"P", u"C"}) ExpectEveryIndexAgreesWithTheScan(*db, table);
    std::u16string report;
    EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    db->Close();
    return;
  }
  objects::testing::Scratch scratch;
  {
    auto db = scratch.Create("varied.accdb");
    ASSERT_NO_THROW(RunVariedWorkload(*db));
    db->Close();
  }
  EXPECT_EQ(sys::testing::RunThisTestInFreshProcess(scratch.dir / "varied.accdb"), 0);
}

}  // namespace
}  // namespace sql::testing
