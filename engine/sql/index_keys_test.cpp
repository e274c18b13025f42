// Index keys written in one process are found by another: each test builds
// its file here, then runs its checks in a fresh process, which fits the
// file's text key tables from the file alone. Then statements answered
// without a full scan (COUNT(*) from the stored count, LIKE prefixes and text
// ranges through the text index) give what the scan gives.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/index/text_key_calibration.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

// The database at the path a fresh process was given.
objects::DatabasePtr OpenGiven(const char* path) {
  auto engine = sql::NewEngine();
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
    idx::TextKeyState& keys = idx::FileTextKeys(t.db->FileState(), t.db->TotalPages);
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
    std::vector<storage::RowLocator> locators;
    const idx::TableRows rows = idx::ScanTableRows(db->FileState(), db->TotalPages, d, locators);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    size_t found = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<storage::RowLocator> seek;
      EXPECT_TRUE(objects::IndexSeekLocators(db->FileState(), db->TotalPages, d, u"name", rows[i][1], seek));
      found += seek == std::vector<storage::RowLocator>{locators[i]};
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
    auto engine = sql::NewEngine();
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
  EXPECT_EQ(idx::FileTextKeys(a.db->FileState(), a.db->TotalPages).TextKeyScheme, 2);
  EXPECT_EQ(idx::FileTextKeys(b->FileState(), b->TotalPages).TextKeyScheme, 1);
  EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*a.db, u"t"), 2 * texts.size());
  EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*b, u"t"), 2 * texts.size());
  a.db->Close();
  a.db = nullptr;
  b->Close();
  EXPECT_EQ(RunThisTestInFreshProcess((a.s.dir / a.file) + "|" + (other.dir / "b.accdb")), 0);
}

// ---- Statements answered without a full scan give what the scan gives ----


std::string CountOf(objects::Database& db, const std::string& table) {
  const std::vector<std::string> rows = SelectRows(db, "SELECT COUNT(*) FROM " + table);
  return rows.empty() ? "none" : rows[0];
}

// The count a scan makes (a condition keeps the statement off the stored count).
std::string ScannedCountOf(objects::Database& db, const std::string& table) {
  const std::vector<std::string> rows = SelectRows(db, "SELECT COUNT(*) FROM " + table + " WHERE Id > -1");
  return rows.empty() ? "none" : rows[0];
}

TEST(StoredCount, AgreesWithAScanThroughInsertsDeletesUpdatesAndRollbacks) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE T (Id LONG PRIMARY KEY, Note TEXT(200))");
  auto insert = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      ExecuteSql(*t.db, rt::U("INSERT INTO T (Id, Note) VALUES (" + std::to_string(i) + ", 'n')"));
  };
  auto expectCount = [&](const std::string& expected, const char* after) {
    EXPECT_EQ(ScannedCountOf(*t.db, "T"), expected) << after;
    EXPECT_EQ(CountOf(*t.db, "T"), expected) << after;
  };
  expectCount("0", "nothing");
  insert(0, 300);
  expectCount("300", "inserts");
  ExecuteSql(*t.db, u"DELETE FROM T WHERE Id >= 250 OR Id < 10");
  expectCount("240", "deletes");
  // Rows grown past their page move elsewhere; the count stays.
  ExecuteSql(*t.db, rt::U("UPDATE T SET Note = '" + std::string(190, 'x') + "' WHERE Id < 100"));
  expectCount("240", "updates that move rows");

  t.db->BeginTrans();
  insert(1000, 1020);
  ExecuteSql(*t.db, u"DELETE FROM T WHERE Id < 50");
  expectCount("220", "inside a transaction");
  t.db->Rollback();
  expectCount("240", "a rollback");

  // Aliases, repeats and spacing of the item; an empty table of its own.
  EXPECT_EQ(SelectRows(*t.db, "SELECT count ( * ) AS N, COUNT(*) FROM T"), std::vector<std::string>{"240|240"});
  ExecuteSql(*t.db, u"CREATE TABLE E (Id LONG)");
  EXPECT_EQ(CountOf(*t.db, "E"), "0");
  t.Reopen();
  expectCount("240", "the file opened again");
}

// A count found to agree with the data pages' slot tables is kept until the
// file changes: another writer's commit (a second open of the file stands
// for another process) and bytes changed behind the engine are seen, and a
// damaged count is still not answered.
TEST(StoredCount, IsCheckedAgainOnceTheFileChanges) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE T (Id LONG PRIMARY KEY, Note TEXT(20))");
  for (int i = 0; i < 200; ++i)
    ExecuteSql(*t.db, rt::U("INSERT INTO T (Id, Note) VALUES (" + std::to_string(i) + ", 'n')"));
  EXPECT_EQ(CountOf(*t.db, "T"), "200");
  EXPECT_EQ(CountOf(*t.db, "T"), "200");
  {
    objects::DatabasePtr other = t.s.Open(t.file);
    ExecuteSql(*other, u"DELETE FROM T WHERE Id < 50");
    other->Close();
  }
  EXPECT_EQ(CountOf(*t.db, "T"), "150");
  EXPECT_EQ(ScannedCountOf(*t.db, "T"), "150");
  // The definition's count raised behind the engine: the scan reports it.
  const int32_t tdefPage = t.Table(u"T")->Descriptor.TdefPage;
  storage::Bytes bytes = t.FileBytes();
  storage::PutLe32(bytes.data() + static_cast<size_t>(tdefPage) * storage::page::kPageSize + storage::tdef::kRowCount,
                   153);
  objects::testing::WriteFileBytes(t.s.dir / t.file, bytes);
  ExpectError([&] { CountOf(*t.db, "T"); }, rt::OnBase(3343));
}

// The same texts in a table with a text index (T) and one without (U):
// every condition keeps the same rows in both, and the index walk is taken
// where the condition allows it.
TEST(TextIndexWalk, GivesWhatTheScanGivesForPrefixesAndRanges) {
  DdlDb t;
  const std::vector<std::u16string> texts = {
      u"Name 0001", u"name 0001x", u"NAME 0001-y", u"Name 00010", u"Name 0002", u"Nam", u"",
      u"\uFF2Eame 0001",        // a full-width N
      u"Name 0001\u00E9",       // a letter outside ASCII after the prefix (a locale key)
      u"Na\u0640me 0001", u"Na\u064Bme 0001",  // Arabic marks the comparisons drop
      u"Name 0001   ", u"Name 0001\t", u"\u0131tem 1", u"Item 1", u"ITEM 2", u"\u017Ftar", u"Star", u"S-tar",
      u"A-b", u"Ab", u"a'b", u"ab", u"Abc", u"abd\u00FC", u"b", u"B2", u"\uFF22", u"a\u3000b", u"[x]abc",
      u"It", u"Iu", u"Itz", u"It-s"};
  for (const char16_t* table : {u"T", u"U"})
    ExecuteSql(*t.db, std::u16string(u"CREATE TABLE ") + table + u" (Id LONG PRIMARY KEY, Name TEXT(60))");
  ExecuteSql(*t.db, u"CREATE INDEX TByName ON T (Name)");
  auto insert = [&](int id, std::u16string text, bool null) {
    for (size_t at = text.find(u'\''); at != std::u16string::npos; at = text.find(u'\'', at + 2))
      text.insert(at, 1, u'\'');
    for (const char16_t* table : {u"T", u"U"})
      ExecuteSql(*t.db, std::u16string(u"INSERT INTO ") + table + u" (Id, Name) VALUES (" +
                            rt::U(std::to_string(id)) + u", " + (null ? u"Null" : u"'" + text + u"'") + u")");
  };
  for (size_t i = 0; i < texts.size(); ++i) insert(static_cast<int>(i), texts[i], false);
  insert(1000, u"", true);
  for (int i = 0; i < 300; ++i) insert(2000 + i, u"Filler " + rt::U(std::to_string(i)), false);

  struct Case {
    const char* condition;
    bool walks;  // the index walk answers
  };
  const Case cases[] = {
      {"Name LIKE 'Name 0001*'", true},    {"Name LIKE 'name 0001%'", true},
      {"Name LIKE 'NAME 0001?'", true},    {"Name LIKE 'Name 000[1-2]*'", true},
      {"Name LIKE 'Nam*'", true},          {"Name LIKE 'Name 0001'", true},
      {"Name LIKE 'Name 0001 *'", true},   {"Name LIKE 'Item*'", false},  // a dotless i sorts apart
      {"Name LIKE 'ITEM ?'", false},       {"Name LIKE 'Star*'", false},
      {"Name LIKE 'A-b*'", true},          {"Name LIKE 'A''b*'", true},
      {"Name LIKE 'ab#'", true},           {"Name LIKE '[N]ame*'", false},
      {"Name LIKE '*0001'", false},        {"Name LIKE '\uFF2Eame*'", false},
      {"Name LIKE 'N\uFF0A'", true},       {"Name LIKE 'Na_e*' AND Id < 100", true},
      {"NOT Name LIKE 'Name*'", false},    {"Name NOT LIKE 'Name*'", false},
      {"Name >= 'a' AND Name < 'b'", true}, {"Name >= 'Name 0001' AND Name < 'Name 0002'", true},
      {"Name BETWEEN 'A' AND 'B'", true},  {"Name > 'It' AND Name <= 'Iu'", false},
      {"Name >= 'ab' AND Name < 'ab'", true}, {"Name > 'Ab' AND Name < 'Abd'", true},
      // A high end one character past the shared start: left out, no text
      // beginning with it is in the range; kept, the text equal to it is.
      {"Name >= 'Name 0001' AND Name <= 'Name 0002'", true}, {"Name BETWEEN 'Name 0001' AND 'Name 0002'", true},
      {"Name > 'Name 0001' AND Name < 'NAME 0002'", true}, {"Name >= 'Name 0001' AND Name < 'Name 000\u06402'", true},
      {"Name >= 'Name 0001' AND Name < 'Name 0002' AND Name <= 'Name 0002'", true},
      // Patterns of characters and one closing wildcard, and ranges of one
      // low and one high end, in case and width variants.
      {"Name LIKE 'NAME 0001*'", true},    {"Name LIKE 'nAmE 0001%'", true},
      {"Name LIKE 'Name 0001\uFF0A'", true}, {"Name LIKE 'Ab*'", true},
      {"Name LIKE 'Ab[c]*'", true},        {"Name LIKE '[[]x]*'", false},
      {"Name LIKE '*'", false},            {"Name LIKE '%'", false},
      {"Name LIKE 'It*'", false},          {"Name LIKE 'S*'", false},
      {"Name LIKE 'Abs*'", true},          {"Name LIKE 'Name 0001*' AND Name LIKE '*1'", true},
      {"Name < 'Name 0002' AND Name >= 'Name 0001'", true}, {"Name >= 'Ab' AND Name < 'Ac'", true},
      {"Name >= '\uFF2Eame 0001' AND Name < 'Name 0002'", true}, {"Name > 'Ab' AND Name <= 'Abc'", true},
      {"Name >= 'Name 0001 ' AND Name < 'Name 0001x'", true}, {"Name >= 'A' AND Name < 'C' AND Id > 3", true},
  };
  // The conditions whose rows the walk tests as it reads them (every part
  // is one the prefixes came from); the statement tests the others again.
  const std::set<std::string> testedByTheWalk = {
      "Name LIKE 'Name 0001*'", "Name LIKE 'name 0001%'", "Name LIKE 'Nam*'", "Name LIKE 'Name 0001 *'",
      "Name LIKE 'A-b*'", "Name LIKE 'A''b*'", "Name LIKE 'N\uFF0A'", "Name LIKE 'NAME 0001*'",
      "Name LIKE 'nAmE 0001%'", "Name LIKE 'Name 0001\uFF0A'", "Name LIKE 'Ab*'", "Name LIKE 'Abs*'",
      "Name >= 'a' AND Name < 'b'", "Name >= 'Name 0001' AND Name < 'Name 0002'", "Name >= 'ab' AND Name < 'ab'",
      "Name > 'Ab' AND Name < 'Abd'", "Name >= 'Name 0001' AND Name <= 'Name 0002'",
      "Name > 'Name 0001' AND Name < 'NAME 0002'", "Name >= 'Name 0001' AND Name < 'Name 000\u06402'",
      "Name < 'Name 0002' AND Name >= 'Name 0001'", "Name >= 'Ab' AND Name < 'Ac'",
      "Name >= '\uFF2Eame 0001' AND Name < 'Name 0002'", "Name > 'Ab' AND Name <= 'Abc'",
      "Name >= 'Name 0001 ' AND Name < 'Name 0001x'"};
  auto ids = [&](const char* table, const char* condition) {
    std::vector<std::string> rows =
        SelectRows(*t.db, std::string("SELECT Id FROM ") + table + " WHERE " + condition);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids("T", c.condition), ids("U", c.condition)) << c.condition;
    const CondTree where = CompileCondition(rt::U(c.condition), ExprContext{});
    bool tested = false;
    EXPECT_EQ(RowsForTextPrefix(*t.Table(u"T"), *where, u"T", u"T", {}, true, &tested).has_value(), c.walks)
        << c.condition;
    EXPECT_EQ(tested, testedByTheWalk.count(c.condition) > 0) << c.condition;
  }
  // The walk keeps whole rows: their other columns and their edits.
  EXPECT_EQ(SelectRows(*t.db, "SELECT Id, Name FROM T WHERE Name LIKE 'Name 000?'"),
            (std::vector<std::string>{"0|Name 0001", "4|Name 0002", "9|Na\u0640me 0001", "10|Na\u064Bme 0001"}));
}

// Ranges of several prefixes over an index of several leaves (each range
// within the share of the table a walk reads): the spans of neighbouring
// prefixes meet inside leaves and across them, and texts keyed by the
// locale sit among them.
TEST(TextIndexWalk, SpansOverManyLeavesGiveWhatTheScanGives) {
  DdlDb t;
  for (const char16_t* table : {u"T", u"U"})
    ExecuteSql(*t.db, std::u16string(u"CREATE TABLE ") + table + u" (Id LONG PRIMARY KEY, Name TEXT(60))");
  ExecuteSql(*t.db, u"CREATE INDEX TByName ON T (Name)");
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Name %04d", i);
    std::u16string text = rt::U(name);
    if (i % 97 == 0) text += u"é";  // keyed by the locale
    for (const char16_t* table : {u"T", u"U"})
      ExecuteSql(*t.db, std::u16string(u"INSERT INTO ") + table + u" (Id, Name) VALUES (" + rt::U(std::to_string(i)) +
                            u", '" + text + u"')");
  }
  const char* conditions[] = {
      "Name >= 'Name 0100' AND Name < 'Name 04'",
      "Name >= 'Name 05' AND Name < 'Name 08'",
      "Name >= 'Name 111' AND Name <= 'Name 13'",
      "Name LIKE 'Name 07*'",
      "Name LIKE 'Name 12?9'",
  };
  auto ids = [&](const char* table, const char* condition) {
    std::vector<std::string> rows = SelectRows(*t.db, std::string("SELECT Id FROM ") + table + " WHERE " + condition);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const char* condition : conditions) {
    const std::vector<std::string> walked = ids("T", condition);
    EXPECT_FALSE(walked.empty()) << condition;
    EXPECT_EQ(walked, ids("U", condition)) << condition;
    const CondTree where = CompileCondition(rt::U(condition), ExprContext{});
    EXPECT_TRUE(RowsForTextPrefix(*t.Table(u"T"), *where, u"T", u"T").has_value()) << condition;
  }
}

// A row whose text changed behind its index entry (the data page written
// over, the index left alone) is damage to the walks that read it, also
// where the walk tests the rows in place of the condition.
TEST(TextIndexWalk, AnEntryThatIsNotItsRowsKeyIsDamage) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE T (Id LONG PRIMARY KEY, Name TEXT(60))");
  ExecuteSql(*t.db, u"CREATE INDEX TByName ON T (Name)");
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Name %04d", i);
    ExecuteSql(*t.db, rt::U("INSERT INTO T (Id, Name) VALUES (" + std::to_string(i) + ", '" + name + "')"));
  }
  ASSERT_EQ(SelectRows(*t.db, "SELECT Id FROM T WHERE Name LIKE 'Name 0012*'"), (std::vector<std::string>{"12"}));
  // The row's text where it is stored, in the compressed or the plain form.
  storage::Bytes bytes = t.FileBytes();
  const std::string from = "Name 0012", to = "Name 0090";
  size_t replaced = 0;
  for (const bool wide : {false, true}) {
    storage::Bytes seek, put;
    for (size_t i = 0; i < from.size(); ++i) {
      seek.push_back(static_cast<uint8_t>(from[i]));
      put.push_back(static_cast<uint8_t>(to[i]));
      if (wide) seek.push_back(0), put.push_back(0);
    }
    for (auto at = std::search(bytes.begin(), bytes.end(), seek.begin(), seek.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), seek.begin(), seek.end()), ++replaced)
      std::copy(put.begin(), put.end(), at);
  }
  ASSERT_EQ(replaced, 1u);
  objects::testing::WriteFileBytes(t.s.dir / t.file, bytes);
  for (const char* condition : {"Name LIKE 'Name 001*'", "Name >= 'Name 0010' AND Name < 'Name 0020'",
                                "Name LIKE 'Name 001?'"})
    ExpectError([&] { SelectRows(*t.db, std::string("SELECT Id, Name FROM T WHERE ") + condition); },
                rt::OnBase(3343));
}

}  // namespace
}  // namespace sql::testing
