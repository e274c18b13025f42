// Index keys written in one process are found by another: each test builds
// its file here, then runs its checks in a fresh process, which fits the
// file's text key tables from the file alone.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/text_key_calibration.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

// The database at the path a fresh process was given.
objects::DatabasePtr OpenGiven(const char* path) {
  InstallSqlLayer();
  auto engine = std::make_shared<objects::DBEngine>();
  return engine->OpenDatabase(rt::U(path));
}

void RunAll(objects::Database& db, const std::vector<std::string>& statements) {
  for (const std::string& s : statements) ExecuteSql(db, rt::U(s));
}

// Builds the file with the statements, those from `transactionFrom` on in
// one transaction, and runs this test again in a fresh process on it.
void BuildThenCheckFresh(const std::vector<std::string>& statements, size_t transactionFrom = SIZE_MAX) {
  DdlDb t;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (i == transactionFrom) t.db->BeginTrans();
    ExecuteSql(*t.db, rt::U(statements[i]));
  }
  if (transactionFrom < statements.size()) t.db->CommitTrans();
  t.db->Close();
  t.db = nullptr;
  EXPECT_EQ(RunThisTestInFreshProcess(t.s.dir / t.file), 0);
}

// The index pages (intermediate and leaf) of a file, with their numbers.
std::vector<std::pair<size_t, storage::Bytes>> IndexPages(const storage::Bytes& file) {
  std::vector<std::pair<size_t, storage::Bytes>> pages;
  for (size_t p = 0; (p + 1) * 4096 <= file.size(); ++p) {
    const uint8_t type = file[p * 4096];
    if (type == 3 || type == 4) pages.emplace_back(p, storage::Bytes(file.begin() + p * 4096, file.begin() + (p + 1) * 4096));
  }
  return pages;
}

TEST(IndexKeys, LeavesAlreadyLearnedFromGiveTheKeysOfAFullLearning) {
  // Entries stored with another code for "q" teach it to every later key;
  // the same writes with and without recognising leaves already learned
  // from must leave the same index pages.
  std::vector<std::vector<std::pair<size_t, storage::Bytes>>> results;
  for (bool shortcut : {true, false}) {
    SCOPED_TRACE(shortcut);
    idx::SetLearnedLeafShortcut(shortcut);
    DdlDb t;
    RunAll(*t.db, {"CREATE TABLE k (id LONG PRIMARY KEY, s TEXT(40))", "CREATE INDEX ix ON k (s)"});
    // The code of "q" under the file's scheme: another one first, between
    // those of "p" and "r", then the usual one.
    idx::TextKeyState& keys = idx::FileTextKeys(t.db->FileNumber, t.db->TotalPages);
    ASSERT_FALSE(keys.CatalogLearned);  // a new file's catalog teaches nothing
    uint8_t* code = keys.TextKeyScheme == 1 ? keys.Scheme1Code : keys.Scheme2Weight;
    const uint8_t usual = code['q'];
    const uint8_t other = static_cast<uint8_t>(usual - 1);
    ASSERT_GT(other, code['p']);
    code['q'] = other;
    for (int i = 0; i < 60; ++i)
      ExecuteSql(*t.db, rt::U("INSERT INTO k (id, s) VALUES (" + std::to_string(i) + ", 'q_" + std::to_string(i * 7 % 60) + "')"));
    code['q'] = usual;
    t.db->BeginTrans();
    const char* names[] = {"qa", "b_q", "zeta q", "a-q", "caf\u00e9", "Q_Q", "mq 9", "__"};
    for (int i = 60; i < 700; ++i) {
      const std::string name = std::string(names[i % 8]) + std::to_string(i * 37 % 701);
      ExecuteSql(*t.db, rt::U("INSERT INTO k (id, s) VALUES (" + std::to_string(i) + ", '" + name + "')"));
      if (i % 9 == 0) ExecuteSql(*t.db, rt::U("UPDATE k SET s = 'q" + name + "' WHERE id = " + std::to_string(i - 5)));
      if (i % 13 == 0) ExecuteSql(*t.db, rt::U("DELETE FROM k WHERE id = " + std::to_string(i - 7)));
    }
    t.db->CommitTrans();
    EXPECT_EQ(code['q'], other);
    t.db->Close();
    results.push_back(IndexPages(t.FileBytes()));
    t.db = nullptr;
  }
  idx::SetLearnedLeafShortcut(true);
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_GT(results[0].size(), 4u);
  for (size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_EQ(results[0][i].first, results[1][i].first);
    EXPECT_TRUE(results[0][i].second == results[1][i].second) << "page " << results[0][i].first;
  }
}

TEST(IndexKeys, AnUpdatedTextKeyIsFoundAfterReopening) {
  if (const char* path = FreshProcessArgument()) {
    auto db = OpenGiven(path);
    EXPECT_EQ(SelectRows(*db, "SELECT id FROM t WHERE s = 'upd65'"), std::vector<std::string>{"1"});
    EXPECT_EQ(SelectRows(*db, "SELECT id FROM u WHERE s = 'zeta3'"), std::vector<std::string>{"7"});
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*db, u"t"), 2u);
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*db, u"u"), 2u);
    return;
  }
  // The update writes the row before its index entry: nothing may be learned
  // from that pair, here or for the other table written afterwards.
  BuildThenCheckFresh({"CREATE TABLE t (id LONG PRIMARY KEY, s TEXT(20))", "CREATE INDEX ix ON t (s)",
                       "INSERT INTO t (id, s) VALUES (1, 'zeta3')", "UPDATE t SET s = 'upd65' WHERE id = 1",
                       "CREATE TABLE u (id LONG PRIMARY KEY, s TEXT(20))", "CREATE INDEX ix ON u (s)",
                       "INSERT INTO u (id, s) VALUES (7, 'zeta3')"});
}

TEST(IndexKeys, UnderscoreTextsKeepTheFilesScheme) {
  const std::vector<std::string> texts = {"_", "abc", "___", "a_b", "hello world"};
  if (const char* path = FreshProcessArgument()) {
    auto db = OpenGiven(path);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(SelectRows(*db, "SELECT id FROM t WHERE s = '" + texts[i] + "'"),
                std::vector<std::string>{std::to_string(i + 1)})
          << texts[i];
    }
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*db, u"t"), 2 * texts.size());
    return;
  }
  std::vector<std::string> statements = {"CREATE TABLE t (id LONG PRIMARY KEY, s TEXT(20))",
                                         "CREATE INDEX ix ON t (s)"};
  for (size_t i = 0; i < texts.size(); ++i) {
    statements.push_back("INSERT INTO t (id, s) VALUES (" + std::to_string(i + 1) + ", '" + texts[i] + "')");
  }
  BuildThenCheckFresh(statements);
}

TEST(IndexKeys, DecimalEqualityNeedsNoEarlierTextLookup) {
  if (const char* path = FreshProcessArgument()) {
    auto db = OpenGiven(path);
    EXPECT_EQ(SelectRows(*db, "SELECT id FROM t WHERE n = 1.5"), std::vector<std::string>{"1"});
    EXPECT_EQ(SelectRows(*db, "SELECT id FROM t WHERE n = -12"), std::vector<std::string>{"2"});
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*db, u"t"), 6u);
    return;
  }
  BuildThenCheckFresh({"CREATE TABLE t (id LONG PRIMARY KEY, n DECIMAL(10,2))", "CREATE INDEX ixn ON t (n)",
                       "INSERT INTO t (id, n) VALUES (1, 1.5)", "INSERT INTO t (id, n) VALUES (2, -12)",
                       "INSERT INTO t (id, n) VALUES (3, 12345.6789)"});
}

TEST(IndexKeys, DeletesByKeyAfterReopeningFindTheirEntries) {
  constexpr int kRows = 1000;
  if (const char* path = FreshProcessArgument()) {
    auto db = OpenGiven(path);
    // Before anything is written in this process, a search down the text
    // index finds every row by its key, with no walk over the leaves.
    const storage::TableDescriptor d = db->TableDefs->Find(u"t")->Descriptor;
    std::vector<std::u16string> locators;
    const idx::TableRows rows = idx::ScanTableRows(db->FileNumber, db->TotalPages, d, locators);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    size_t found = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<std::u16string> seek;
      EXPECT_TRUE(objects::IndexSeekLocators(db->FileNumber, db->TotalPages, d, u"name", rows[i][1], seek));
      found += seek == std::vector<std::u16string>{locators[i]};
    }
    EXPECT_EQ(found, rows.size());
    // The removal searches for the key made from the row: it must be the
    // stored one, or the entry stays behind or is found only by a walk.
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*db, u"t"), 2u * kRows);
    for (int i = 1; i <= kRows; i += 2) ExecuteSql(*db, rt::U("DELETE FROM t WHERE name = 'name_" + std::to_string(i) + "'"));
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*db, u"t"), kRows);
    EXPECT_EQ(SelectRows(*db, "SELECT COUNT(*) FROM t"), std::vector<std::string>{std::to_string(kRows / 2)});
    return;
  }
  std::vector<std::string> statements = {"CREATE TABLE t (id LONG PRIMARY KEY, name TEXT(30))",
                                         "CREATE INDEX ixname ON t (name)"};
  for (int i = 1; i <= kRows; ++i) {
    statements.push_back("INSERT INTO t (id, name) VALUES (" + std::to_string(i) + ", 'name_" + std::to_string(i) + "')");
  }
  BuildThenCheckFresh(statements, 2);
}

// Gives the file's catalog the sort version of text key scheme 1 (the
// template's is scheme 2), before any table exists.
void UseSchemeOne(const std::string& path) {
  storage::Bytes bytes = ReadFileBytes(path);
  uint8_t* page2 = bytes.data() + 2 * storage::page::kPageSize;
  namespace td = storage::tdef;
  const int64_t columns = storage::Le16(page2 + td::kColumnCount);
  int64_t pos = td::kRealIndexCounters + td::kRealIndexCounterSize * int64_t{storage::Le32(page2 + td::kRealIndexCount)};
  for (int64_t c = 0; c < columns; ++c, pos += td::kColumnBlockSize) {
    if (page2[pos + td::column::kType] == 10) {
      page2[pos + td::column::kSortVersion + 1] = 0;
      break;
    }
  }
  objects::testing::WriteFileBytes(path, bytes);
}

TEST(IndexKeys, FilesOpenSideBySideKeepTheirOwnScheme) {
  const std::vector<std::string> texts = {"abc", "a_b", "_", "zeta3"};
  if (const char* paths = FreshProcessArgument()) {
    const std::string both(paths);
    const size_t bar = both.find('|');
    InstallSqlLayer();
    auto engine = std::make_shared<objects::DBEngine>();
    auto one = engine->OpenDatabase(rt::U(both.substr(0, bar)));
    auto two = engine->OpenDatabase(rt::U(both.substr(bar + 1)));
    for (size_t i = 0; i < texts.size(); ++i) {
      for (objects::Database* db : {one.get(), two.get()}) {
        EXPECT_EQ(SelectRows(*db, "SELECT id FROM t WHERE s = '" + texts[i] + "'"),
                  std::vector<std::string>{std::to_string(i + 1)});
      }
    }
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*one, u"t"), 2 * texts.size());
    EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*two, u"t"), 2 * texts.size());
    return;
  }
  DdlDb a;
  objects::testing::Scratch other;
  other.Create("b.accdb")->Close();
  UseSchemeOne(other.dir / "b.accdb");
  auto b = other.Open("b.accdb");
  for (objects::Database* db : {a.db.get(), b.get()}) {
    RunAll(*db, {"CREATE TABLE t (id LONG PRIMARY KEY, s TEXT(20))", "CREATE INDEX ix ON t (s)"});
  }
  // Written in turns, so that each file's writes follow the other's.
  for (size_t i = 0; i < texts.size(); ++i) {
    for (objects::Database* db : {a.db.get(), b.get()}) {
      ExecuteSql(*db, rt::U("INSERT INTO t (id, s) VALUES (" + std::to_string(i + 1) + ", '" + texts[i] + "')"));
    }
  }
  EXPECT_EQ(idx::FileTextKeys(a.db->FileNumber, a.db->TotalPages).TextKeyScheme, 2);
  EXPECT_EQ(idx::FileTextKeys(b->FileNumber, b->TotalPages).TextKeyScheme, 1);
  EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*a.db, u"t"), 2 * texts.size());
  EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*b, u"t"), 2 * texts.size());
  a.db->Close();
  a.db = nullptr;
  b->Close();
  EXPECT_EQ(RunThisTestInFreshProcess((a.s.dir / a.file) + "|" + (other.dir / "b.accdb")), 0);
}

}  // namespace
}  // namespace sql::testing
