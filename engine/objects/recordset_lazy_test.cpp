// Table recordsets that read their rows from the pages when asked for: the
// same moves, reads and writes on a lazily read recordset and on one holding
// every row give the same states, and leave the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "engine/objects/tables_test_util.h"

namespace objects::testing {
namespace {

std::u16string Name(int i, size_t length = 60) {
  std::u16string s = u"Name " + rt::Utf8ToUtf16(std::to_string(i)) + u" ";
  while (s.size() < length) s += u'x';
  return s.substr(0, length);
}

void Exec(Database& db, const std::u16string& sql) {
  rt::Arg a[] = {rt::Variant(sql)};
  db.Execute(a);
}

// Writes table T (Id Long, Name Text(255), Seq AutoNumber) of n rows, every
// `holeEvery`-th deleted (none for 0), into db.
void FillT(Database& db, int n, int holeEvery) {
  Exec(db, u"CREATE TABLE T (Id LONG, Name TEXT(255), Seq COUNTER)");
  db.BeginTrans();
  for (int i = 0; i < n; ++i)
    Exec(db, u"INSERT INTO T (Id, Name) VALUES (" + rt::Utf8ToUtf16(std::to_string(i)) + u", '" + Name(i) + u"')");
  db.CommitTrans();
  if (holeEvery > 0) {
    std::u16string ids;
    for (int i = 3; i < n; i += holeEvery) ids += (ids.empty() ? u"" : u", ") + rt::Utf8ToUtf16(std::to_string(i));
    Exec(db, u"DELETE FROM T WHERE Id IN (" + ids + u")");
  }
}

// "t.accdb" and its copy "u.accdb" holding T, made by FillT or copied from
// a file holding it, both opened afresh.
struct TwinDb {
  TablesDb t;
  DatabasePtr lazyDb, fullDb;
  TwinDb(int n, int holeEvery) {
    FillT(*t.db, n, holeEvery);
    OpenBoth();
  }
  explicit TwinDb(const std::filesystem::path& source) {
    t.db->Close();
    std::filesystem::copy_file(source, t.s.dir / "t.accdb", std::filesystem::copy_options::overwrite_existing);
    t.db = nullptr;
    OpenBoth();
  }
  void OpenBoth() {
    if (t.db) t.db->Close();
    t.db = nullptr;
    std::filesystem::copy_file(t.s.dir / "t.accdb", t.s.dir / "u.accdb");
    lazyDb = t.s.Open("t.accdb");
    fullDb = t.s.Open("u.accdb");
  }
  ~TwinDb() {
    lazyDb->Close();
    fullDb->Close();
  }
};

RecordsetPtr OpenT(Database& db) { return db.GetTableDefs()->Find(u"T")->OpenRecordset(); }

// The recordset's state as text; a member that raises shows its number.
std::string State(Recordset& rs) {
  std::string s;
  auto part = [&](const char* what, auto read) {
    s += what;
    s += "=";
    try {
      s += read();
    } catch (const rt::Error& e) {
      s += "#" + std::to_string(e.number & 0xFFFF);
    }
    s += " ";
  };
  part("bof", [&] { return std::to_string(rs.IsBOF()); });
  part("eof", [&] { return std::to_string(rs.IsEOF()); });
  part("count", [&] { return std::to_string(rs.RecordCount()); });
  part("pos", [&] { return std::to_string(rs.AbsolutePosition()); });
  part("id", [&] { return Utf8(rt::ToText(rs.GetFieldValue(0))); });
  part("name", [&] { return Utf8(rt::ToText(rs.GetFieldValue(1))).substr(0, 12); });
  part("seq", [&] { return Utf8(rt::ToText(rs.GetFieldValue(2))); });
  part("at", [&] { return Utf8(rs.CurrentRowLocator()); });
  return s;
}

// One step of a script: F first, L last, N next, P previous, M move by n,
// E edit the name (n characters long), D delete, A add row n, C a clone
// moved by n from its first row, R requery.
struct Step {
  char op;
  int32_t n = 0;
};

std::string RunStep(Recordset& rs, const Step& step) {
  std::string out;
  try {
    switch (step.op) {
      case 'F': rs.MoveFirst(); break;
      case 'L': rs.MoveLast(); break;
      case 'N': rs.MoveNext(); break;
      case 'P': rs.MovePrevious(); break;
      case 'M': rs.Move(step.n); break;
      case 'E':
        rs.Edit();
        rs.SetFieldValue(1, rt::Variant(Name(-step.n, static_cast<size_t>(step.n))));
        rs.Update();
        break;
      case 'D': rs.Delete(); break;
      case 'A':
        rs.AddNew();
        rs.SetFieldValue(0, rt::Variant(step.n));
        rs.SetFieldValue(1, rt::Variant(Name(step.n)));
        rs.Update();
        break;
      case 'C': {
        auto clone = rs.Clone();
        clone->Move(step.n);
        out = "clone " + State(*clone);
        break;
      }
      case 'R': rs.Requery(); break;
    }
  } catch (const rt::Error& e) {
    out += "raised " + std::to_string(e.number & 0xFFFF) + " ";
  }
  return out + State(rs);
}

// Every row of T in file order, from a fresh open of the file.
std::vector<std::string> FileRows(Scratch& s, const std::string& file) {
  auto db = s.Open(file);
  auto rs = OpenT(*db);
  rs->LoadAllRows();
  std::vector<std::string> rows;
  for (; !rs->IsEOF(); rs->MoveNext()) rows.push_back(State(*rs));
  db->Close();
  return rows;
}

struct Script {
  const char* what;
  int rows, holeEvery;
  std::vector<Step> steps;
};

const Script kScripts[] = {
    {"moves from both ends", 700, 5,
     {{'N'}, {'N'}, {'L'}, {'P'}, {'P'}, {'M', -40}, {'M', 1000}, {'P'}, {'M', -100000}, {'N'}, {'M', 250},
      {'M', -3}, {'L'}, {'M', -300}, {'M', 299}, {'N'}, {'N'}, {'F'}, {'P'}, {'M', 560}, {'M', -559}}},
    {"positions met from both ends", 700, 5, {{'L'}, {'M', -200}, {'F'}, {'M', 250}, {'M', 100}, {'M', -1}, {'C', 559}}},
    {"edits, one too long for its page", 700, 5,
     {{'M', 10}, {'E', 40}, {'L'}, {'E', 200}, {'F'}, {'M', 30}, {'E', 255}, {'E', 255}, {'N'}, {'P'}, {'M', -5},
      {'C', 30}, {'L'}, {'M', -100}, {'E', 10}}},
    {"long edits that move rows off their full page", 700, 5,
     {{'M', 40}, {'E', 255}, {'N'}, {'E', 255}, {'N'}, {'E', 255}, {'N'}, {'E', 255}, {'N'}, {'E', 255}, {'N'},
      {'E', 255}, {'N'}, {'E', 255}, {'N'}, {'E', 255}, {'N'}, {'E', 255}, {'P'}, {'P'}, {'C', 47}, {'L'}, {'F'},
      {'M', 44}}},
    {"deletes at the ends and in the middle", 700, 5,
     {{'D'}, {'D'}, {'L'}, {'D'}, {'P'}, {'D'}, {'M', -250}, {'D'}, {'N'}, {'D'}, {'C', 270}, {'L'}, {'N'}, {'D'},
      {'F'}, {'M', 555}, {'D'}, {'D'}}},
    {"adds, then moves and edits", 700, 5,
     {{'A', 5000}, {'A', 5001}, {'P'}, {'F'}, {'A', 5002}, {'L'}, {'E', 30}, {'M', -600}, {'D'}, {'A', 5003},
      {'C', 561}, {'R'}, {'L'}, {'P'}}},
    {"adds after deletes made room on the first page", 700, 0,
     {{'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'D'},
      {'D'}, {'D'}, {'D'}, {'D'}, {'D'}, {'A', 6000}, {'A', 6001}, {'F'}, {'M', 3}, {'A', 6002}, {'L'}, {'P'},
      {'C', 681}}},
    {"one page", 6, 0, {{'L'}, {'D'}, {'A', 9}, {'F'}, {'E', 255}, {'M', 3}, {'D'}, {'C', 2}}},
    {"no rows", 0, 0, {{'F'}, {'L'}, {'N'}, {'M', 3}, {'D'}, {'A', 1}, {'L'}, {'P'}, {'D'}, {'F'}}},
};

TEST(LazyRecordset, ScriptsGiveTheStatesAndFilesOfAFullyReadRecordset) {
  // Each table is written once and copied for every script over it.
  TablesDb sources;
  std::map<std::pair<int, int>, std::filesystem::path> made;
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.what);
    const auto key = std::make_pair(script.rows, script.holeEvery);
    if (!made.count(key)) {
      const std::string file = "src" + std::to_string(made.size()) + ".accdb";
      auto db = sources.s.Create(file);
      FillT(*db, script.rows, script.holeEvery);
      db->Close();
      made[key] = sources.s.dir / file;
    }
    TwinDb twin(made[key]);
    auto lazy = OpenT(*twin.lazyDb);
    auto full = OpenT(*twin.fullDb);
    full->LoadAllRows();
    ASSERT_TRUE(lazy->IsLazy());
    ASSERT_FALSE(full->IsLazy());
    EXPECT_EQ(State(*lazy), State(*full));
    for (size_t i = 0; i < script.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i) + " '" + script.steps[i].op + "'");
      EXPECT_EQ(RunStep(*lazy, script.steps[i]), RunStep(*full, script.steps[i]));
    }
    lazy->Close();
    full->Close();
    twin.lazyDb->Close();
    twin.fullDb->Close();
    EXPECT_EQ(FileRows(twin.t.s, "t.accdb"), FileRows(twin.t.s, "u.accdb"));
    twin.lazyDb = twin.t.s.Open("t.accdb");
    twin.fullDb = twin.t.s.Open("u.accdb");
  }
}

TEST(LazyRecordset, CountIsTheFilesAfterThisProcessesWrites) {
  TwinDb twin(300, 4);
  Database& db = *twin.lazyDb;
  auto exact = [&] {
    auto rs = OpenT(db);
    EXPECT_TRUE(rs->IsLazy());
    const int32_t count = rs->RecordCount();
    rs->LoadAllRows();
    return std::make_pair(count, rs->RecordCount());
  };
  auto [before, rowsBefore] = exact();
  EXPECT_EQ(before, rowsBefore);
  EXPECT_EQ(before, 225);
  Exec(db, u"INSERT INTO T (Id, Name) VALUES (1000, 'a')");
  Exec(db, u"DELETE FROM T WHERE Id < 20");
  auto [after, rowsAfter] = exact();
  EXPECT_EQ(after, rowsAfter);
  EXPECT_EQ(after, 211);
  db.BeginTrans();
  Exec(db, u"DELETE FROM T WHERE Id < 40");
  auto [inside, rowsInside] = exact();
  EXPECT_EQ(inside, rowsInside);
  db.Rollback();
  auto [rolledBack, rowsRolledBack] = exact();
  EXPECT_EQ(rolledBack, 211);
  EXPECT_EQ(rowsRolledBack, 211);
}

// Another process deletes two rows: one on a page the recordset counted and
// decoded before, one on a page it had not read. Once its page is decoded
// again the first keeps its place and reads as deleted; reading every row
// gives the file's rows.
TEST(LazyRecordset, RowDeletedByAnotherProcessReadsAsDeleted) {
  TwinDb twin(1200, 0);
  auto rs = OpenT(*twin.lazyDb);
  rs->Move(2);
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 2);
  ExecuteInAnotherProcess(twin.t.s.Path("t.accdb"), {u"DELETE FROM T WHERE Id = 2 OR Id = 1190"});
  // Rows of other pages take the first page's place among those decoded.
  for (int32_t p = 100; p <= 1000; p += 100) {
    rs->MoveFirst();
    rs->Move(p);
    (void)rs->GetFieldValue(0);
  }
  rs->MoveFirst();
  rs->Move(2);
  EXPECT_EQ(rs->RecordCount(), 1200);
  ExpectError([&] { rs->GetFieldValue(0); }, 3167, u"Recordset.Fields", u"Record is deleted.");
  ExpectError([&] { rs->Edit(); }, 3167, u"Recordset.Fields", u"Record is deleted.");
  rs->MoveNext();
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 3);
  rs->LoadAllRows();
  EXPECT_EQ(rs->RecordCount(), 1198);
  int32_t rows = 0;
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++rows) {
    const int32_t id = rt::ToLong(rs->GetFieldValue(0));
    EXPECT_TRUE(id != 2 && id != 1190);
  }
  EXPECT_EQ(rows, 1198);
}

// A definition page whose count says more rows than the pages hold: the
// recordset counts by the definition until the walks from both ends meet
// where the pages disagree; reading every row then meets the contradiction,
// which is damage, never a shorter answer.
TEST(LazyRecordset, CountThePagesContradictIsDamage) {
  TwinDb twin(200, 0);
  const int32_t tdef = twin.lazyDb->GetTableDefs()->Find(u"T")->Descriptor.TdefPage;
  twin.lazyDb->Close();
  auto bytes = ReadFileBytes(twin.t.s.dir / "t.accdb");
  bytes[static_cast<size_t>(tdef) * 4096 + 16] = 250;  // 200 rows, counted as 250
  WriteFileBytes(twin.t.s.dir / "t.accdb", bytes);
  twin.lazyDb = twin.t.s.Open("t.accdb");
  auto rs = OpenT(*twin.lazyDb);
  EXPECT_EQ(rs->RecordCount(), 250);
  ExpectError(
      [&] {
        rs->MoveLast();
        (void)rs->GetFieldValue(0);
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) (void)rs->GetFieldValue(0);
      },
      rt::OnBase(3343));
}

}  // namespace
}  // namespace objects::testing
