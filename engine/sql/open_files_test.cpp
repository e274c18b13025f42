// Files open side by side in one process keep their own engine state: work
// on one never evicts, forgets or rebuilds what another holds, so reads and
// writes interleaved across them leave each file exactly as if it had been
// worked on alone, and a query on a linked table does not make the front
// end's own lookups read their file again.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/fields.h"
#include "engine/objects/sql_layer_test_util.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/sql_layer.h"
#include "sys/file.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

constexpr int kFiles = 2;
constexpr int kSteps = 1500;

// The rows each file must hold: id -> "name|qty".
using Model = std::map<int, std::string>;

struct Step {
  int file;
  std::string sql;  // empty for a read of the file
  size_t rows;      // for a read: the rows the file holds
  int id;           // and a key it looks up,
  std::string row;  // with the row it must find
};

std::string Name(std::mt19937& rng) {
  static const char* parts[] = {"alpha", "Beta", "gamma ", "d_e", "Zeta", "eta-9", "theta", "IOTA"};
  return std::string(parts[rng() % 8]) + std::to_string(rng() % 97);
}

// One deterministic run of writes and reads over the files, alternating
// between them at random, and the rows it leaves in each.
std::vector<Step> Steps(std::vector<Model>& models) {
  std::mt19937 rng(4242);
  std::vector<Step> steps;
  models.assign(kFiles, Model{});
  std::vector<int> nextId(kFiles, 1);
  for (int i = 0; i < kSteps; ++i) {
    const int f = static_cast<int>(rng() % kFiles);
    Model& m = models[static_cast<size_t>(f)];
    const int kind = m.size() < 30 ? 0 : static_cast<int>(rng() % 10);
    if (kind < 4) {
      const int id = nextId[static_cast<size_t>(f)]++;
      const std::string name = Name(rng);
      const int qty = static_cast<int>(rng() % 1000);
      // Wide rows, so that each file spans many data and index pages.
      steps.push_back({f, "INSERT INTO t (id, name, qty, pad) VALUES (" + std::to_string(id) + ", '" + name + "', " +
                              std::to_string(qty) + ", '" + std::string(150, static_cast<char>('a' + id % 26)) + "')",
                       0, 0, ""});
      m[id] = name + "|" + std::to_string(qty);
    } else if (kind < 6) {
      auto it = m.begin();
      std::advance(it, static_cast<long>(rng() % m.size()));
      const std::string name = Name(rng);
      steps.push_back({f, "UPDATE t SET name = '" + name + "', qty = qty + 1 WHERE id = " + std::to_string(it->first), 0, 0,
                       ""});
      const std::string old = it->second;
      it->second = name + "|" + std::to_string(std::stoi(old.substr(old.find('|') + 1)) + 1);
    } else if (kind < 7) {
      auto it = m.begin();
      std::advance(it, static_cast<long>(rng() % m.size()));
      steps.push_back({f, "DELETE FROM t WHERE id = " + std::to_string(it->first), 0, 0, ""});
      m.erase(it);
    } else {
      auto it = m.begin();
      std::advance(it, static_cast<long>(rng() % m.size()));
      steps.push_back({f, "", m.size(), it->first, it->second});
    }
  }
  return steps;
}

std::string FileName(int f) { return "side" + std::to_string(f) + ".accdb"; }

// The file holds exactly the model's rows: by a full scan, by a lookup of
// each key and each name through the indexes, and in every index entry.
void ExpectFileHolds(objects::Database& db, const Model& model) {
  std::vector<std::string> scanned = SelectRows(db, "SELECT id, name, qty FROM t WHERE id > 0 OR id IS NULL");
  std::vector<std::string> expected;
  for (const auto& [id, rest] : model) expected.push_back(std::to_string(id) + "|" + rest);
  std::sort(scanned.begin(), scanned.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(scanned, expected);
  for (const auto& [id, rest] : model) {
    EXPECT_EQ(SelectRows(db, "SELECT name, qty FROM t WHERE id = " + std::to_string(id)),
              std::vector<std::string>{rest})
        << id;
    const std::string name = rest.substr(0, rest.find('|'));
    bool found = false;
    for (const std::string& row : SelectRows(db, "SELECT id FROM t WHERE name = '" + name + "'"))
      found = found || row == std::to_string(id);
    EXPECT_TRUE(found) << name;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(db, u"t"), 2 * model.size());
  std::u16string report;
  EXPECT_EQ(db.VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
}

TEST(OpenFiles, InterleavedWorkOnTwoFilesLeavesEachAsItsOwnRunWouldInAFreshProcess) {
  std::vector<Model> models;
  const std::vector<Step> steps = Steps(models);
  if (const char* dir = FreshProcessArgument()) {
    auto engine = sql::NewEngine();
    for (int f = 0; f < kFiles; ++f) {
      SCOPED_TRACE(FileName(f));
      auto db = engine->OpenDatabase(rt::U(std::string(dir) + "/" + FileName(f)));
      ExpectFileHolds(*db, models[static_cast<size_t>(f)]);
      db->Close();
    }
    return;
  }
  objects::testing::Scratch scratch;
  std::vector<objects::DatabasePtr> dbs;
  for (int f = 0; f < kFiles; ++f) {
    dbs.push_back(scratch.Create(FileName(f)));
    ExecuteSql(*dbs.back(), u"CREATE TABLE t (id LONG PRIMARY KEY, name TEXT(40), qty LONG, pad TEXT(200))");
    ExecuteSql(*dbs.back(), u"CREATE INDEX ix_name ON t (name)");
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    objects::Database& db = *dbs[static_cast<size_t>(s.file)];
    if (!s.sql.empty()) {
      ASSERT_NO_THROW(ExecuteSql(db, rt::U(s.sql))) << s.sql;
      continue;
    }
    // A read: the count and one keyed lookup of this file.
    ASSERT_EQ(SelectRows(db, "SELECT COUNT(*) FROM t"), std::vector<std::string>{std::to_string(s.rows)}) << i;
    ASSERT_EQ(SelectRows(db, "SELECT name, qty FROM t WHERE id = " + std::to_string(s.id)),
              std::vector<std::string>{s.row})
        << i;
  }
  // A transaction on one file rolled back while the other commits.
  dbs[0]->BeginTrans();
  ExecuteSql(*dbs[0], u"DELETE FROM t");
  ExecuteSql(*dbs[1], u"UPDATE t SET qty = qty WHERE id = 1");
  EXPECT_EQ(SelectRows(*dbs[0], "SELECT COUNT(*) FROM t"), std::vector<std::string>{"0"});
  dbs[0]->Rollback();
  for (int f = 0; f < kFiles; ++f) {
    SCOPED_TRACE(FileName(f));
    ExpectFileHolds(*dbs[static_cast<size_t>(f)], models[static_cast<size_t>(f)]);
    dbs[static_cast<size_t>(f)]->Close();
  }
  EXPECT_EQ(RunThisTestInFreshProcess(scratch.dir.path()), 0);
}

// A front end with a local table and a back end linked into it: keyed and
// filtered reads of the linked table, joins across the two files, writes
// through the link, and a local lookup that reads nothing from the files
// once it has read its pages, even right after work on the back end.
TEST(OpenFiles, LinkedTableQueriesOnASplitDatabase) {
  objects::testing::Scratch scratch;
  constexpr int kCustomers = 400, kOrders = 1200;
  {
    auto back = scratch.Create("back.accdb");
    ExecuteSql(*back, u"CREATE TABLE Customers (id LONG PRIMARY KEY, name TEXT(40), pad TEXT(200))");
    back->BeginTrans();
    for (int c = 1; c <= kCustomers; ++c)
      ExecuteSql(*back, rt::U("INSERT INTO Customers VALUES (" + std::to_string(c) + ", 'cust" + std::to_string(c) +
                              "', '" + std::string(180, 'p') + "')"));
    back->CommitTrans();
    back->Close();
  }
  auto front = scratch.Create("front.accdb");
  ExecuteSql(*front, u"CREATE TABLE Orders (id LONG PRIMARY KEY, custId LONG, amount LONG, pad TEXT(200))");
  ExecuteSql(*front, u"CREATE INDEX ix_cust ON Orders (custId)");
  front->BeginTrans();
  for (int o = 1; o <= kOrders; ++o)
    ExecuteSql(*front, rt::U("INSERT INTO Orders VALUES (" + std::to_string(o) + ", " +
                             std::to_string(1 + (o * 7) % kCustomers) + ", " + std::to_string(o % 50) + ", '" +
                             std::string(180, 'q') + "')"));
  front->CommitTrans();
  front->InsertLinkedTableRow(u"Clients", u";DATABASE=" + scratch.Path("back.accdb"), u"Customers");
  front->Close();
  front = scratch.Open("front.accdb");

  const std::string local = "SELECT custId, amount FROM Orders WHERE id = 77";
  const std::vector<std::string> localRow = {std::to_string(1 + (77 * 7) % kCustomers) + "|27"};
  const struct {
    std::string sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT name FROM Clients WHERE id = 123", {"cust123"}},
      {"SELECT COUNT(*) FROM Clients WHERE name LIKE 'cust1*'", {"111"}},
      {"SELECT o.id, c.name FROM Orders AS o INNER JOIN Clients AS c ON o.custId = c.id WHERE o.id IN (1, 2, 500)",
       {"1|cust8", "2|cust15", "500|cust301"}},
      {"SELECT COUNT(*) FROM Orders AS o INNER JOIN Clients AS c ON o.custId = c.id WHERE o.amount = 0", {"24"}},
      {local, localRow},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      std::vector<std::string> got = SelectRows(*front, c.sql);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.rows) << c.sql;
      // The local lookup's pages stay cached beside the back end's: it reads
      // nothing from the files again, whatever ran before it.
      const uint64_t before = sys::BytesReadAt();
      EXPECT_EQ(SelectRows(*front, local), localRow);
      if (round > 0) {
        EXPECT_EQ(sys::BytesReadAt() - before, 0u) << "after " << c.sql;
      }
    }
  }
  // Writes through the link reach the back end and are read back through it.
  ExecuteSql(*front, u"UPDATE Clients SET name = 'renamed' WHERE id = 8");
  ExecuteSql(*front, u"INSERT INTO Clients (id, name) VALUES (9999, 'new')");
  EXPECT_EQ(SelectRows(*front, "SELECT c.name FROM Orders AS o INNER JOIN Clients AS c ON o.custId = c.id WHERE o.id = 1"),
            std::vector<std::string>{"renamed"});
  EXPECT_EQ(SelectRows(*front, "SELECT name FROM Clients WHERE id = 9999"), std::vector<std::string>{"new"});
  EXPECT_EQ(SelectRows(*front, local), localRow);
  front->Close();
  auto back = scratch.Open("back.accdb");
  EXPECT_EQ(SelectRows(*back, "SELECT name FROM Customers WHERE id IN (8, 9999) ORDER BY id"),
            (std::vector<std::string>{"renamed", "new"}));
  EXPECT_EQ(ExpectEntriesHoldTheirRowsKeys(*back, u"Customers"), static_cast<size_t>(kCustomers + 1));
  std::u16string report;
  EXPECT_EQ(back->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
  back->Close();
}

// A keyed lookup in a linked table reads the back end's index, and gives
// what the scan of the whole linked table gives (the same condition written
// so that no index serves it), also after another writer changed the back
// end's rows, columns and indexes, and once the table is gone.
TEST(OpenFiles, KeyedLookupsInALinkedTableFollowTheBackEnd) {
  objects::testing::Scratch scratch;
  {
    auto back = scratch.Create("back.accdb");
    ExecuteSql(*back, u"CREATE TABLE Customers (id LONG PRIMARY KEY, name TEXT(40))");
    ExecuteSql(*back, u"CREATE INDEX ix_name ON Customers (name)");
    for (int c = 1; c <= 30; ++c)
      ExecuteSql(*back, rt::U("INSERT INTO Customers VALUES (" + std::to_string(c) + ", 'cust" + std::to_string(c % 20) +
                              "')"));
    back->Close();
  }
  auto front = scratch.Create("front.accdb");
  front->InsertLinkedTableRow(u"Clients", u";DATABASE=" + scratch.Path("back.accdb"), u"Customers");
  auto writer = scratch.engine->OpenDatabase(scratch.Path("back.accdb"));
  const std::vector<std::string> conditions = {
      "id = 5", "c.id = 6", "Clients.id = 7", "id = 99", "id = '8'", "id = 2.5", "name = 'cust3'", "c.name = 'cust11'",
      "name = 'nobody'", "id = 4 AND name = 'x'",
  };
  auto check = [&](const std::string& step) {
    for (const std::string& condition : conditions) {
      const std::string head = "SELECT * FROM Clients" + std::string(condition.find("Clients.") == 0 ? "" : " AS c") +
                               " WHERE ";
      std::vector<std::string> keyed, scanned;
      int keyedError = 0, scannedError = 0;
      try {
        keyed = SelectRows(*front, head + condition);
      } catch (const rt::Error& e) {
        keyedError = e.number;
      }
      try {
        scanned = SelectRows(*front, head + "(" + condition + ") OR 1 = 0");
      } catch (const rt::Error& e) {
        scannedError = e.number;
      }
      std::sort(keyed.begin(), keyed.end());
      std::sort(scanned.begin(), scanned.end());
      EXPECT_EQ(keyed, scanned) << step << " / " << condition;
      EXPECT_EQ(keyedError, scannedError) << step << " / " << condition;
    }
  };
  check("at first");
  EXPECT_EQ(SelectRows(*front, "SELECT name FROM Clients WHERE id = 5"), std::vector<std::string>{"cust5"});
  ExecuteSql(*writer, u"UPDATE Customers SET name = 'renamed' WHERE id = 5");
  ExecuteSql(*writer, u"DELETE FROM Customers WHERE id = 6");
  ExecuteSql(*writer, u"INSERT INTO Customers VALUES (99, 'cust3')");
  check("after rows changed");
  EXPECT_EQ(SelectRows(*front, "SELECT name FROM Clients WHERE id = 5"), std::vector<std::string>{"renamed"});
  EXPECT_EQ(SelectRows(*front, "SELECT id FROM Clients WHERE name = 'cust3' ORDER BY id"),
            (std::vector<std::string>{"3", "23", "99"}));
  ExecuteSql(*writer, u"ALTER TABLE Customers ADD COLUMN extra LONG");
  ExecuteSql(*writer, u"UPDATE Customers SET extra = id * 2");
  check("after a column was added");
  ExecuteSql(*writer, u"DROP INDEX ix_name ON Customers");
  check("after an index was dropped");
  ExecuteSql(*writer, u"DROP TABLE Customers");
  check("after the table was dropped");
  EXPECT_THROW(SelectRows(*front, "SELECT name FROM Clients WHERE id = 5"), rt::Error);
  // Pointed at another file, the link reads that one (not the back end it held).
  {
    auto other = scratch.Create("other.accdb");
    ExecuteSql(*other, u"CREATE TABLE Customers (id LONG PRIMARY KEY, name TEXT(40))");
    ExecuteSql(*other, u"INSERT INTO Customers VALUES (5, 'elsewhere')");
    other->Close();
  }
  front->GetTableDefs()->Find(u"Clients")->Connect = u";DATABASE=" + scratch.Path("other.accdb");
  EXPECT_EQ(SelectRows(*front, "SELECT name FROM Clients WHERE id = 5"), std::vector<std::string>{"elsewhere"});
  check("after the link was pointed at another file");
  writer->Close();
  front->Close();
}

// Two Database objects on one file in one process see each other's commits
// as two processes do: tables created and dropped, rows written, and the
// schema of a table that was dropped and made again with other columns.
TEST(OpenFiles, TwoObjectsOnOneFileSeeEachOthersCommits) {
  objects::testing::Scratch scratch;
  auto a = scratch.Create("one.accdb");
  ExecuteSql(*a, u"CREATE TABLE kept (id LONG PRIMARY KEY, name TEXT(20))");
  ExecuteSql(*a, u"CREATE TABLE gone (id LONG PRIMARY KEY)");
  auto b = scratch.engine->OpenDatabase(a->Name);
  EXPECT_EQ(SelectRows(*b, "SELECT COUNT(*) FROM gone"), std::vector<std::string>{"0"});
  EXPECT_EQ(SelectRows(*b, "SELECT COUNT(*) FROM kept"), std::vector<std::string>{"0"});

  ExecuteSql(*a, u"DROP TABLE gone");
  EXPECT_THROW(SelectRows(*b, "SELECT COUNT(*) FROM gone"), rt::Error) << "b still sees the dropped table";
  EXPECT_EQ(b->GetTableDefs()->Find(u"gone"), nullptr);

  ExecuteSql(*b, u"CREATE TABLE fresh (id LONG PRIMARY KEY, label TEXT(10))");
  ExecuteSql(*b, u"INSERT INTO fresh (id, label) VALUES (1, 'one')");
  EXPECT_EQ(SelectRows(*a, "SELECT label FROM fresh WHERE id = 1"), std::vector<std::string>{"one"});
  ExecuteSql(*a, u"INSERT INTO kept (id, name) VALUES (7, 'seven')");
  EXPECT_EQ(SelectRows(*b, "SELECT name FROM kept WHERE id = 7"), std::vector<std::string>{"seven"});

  ExecuteSql(*a, u"DROP TABLE fresh");
  ExecuteSql(*a, u"CREATE TABLE fresh (id LONG PRIMARY KEY, other LONG)");
  ExecuteSql(*a, u"INSERT INTO fresh (id, other) VALUES (2, 22)");
  EXPECT_EQ(SelectRows(*b, "SELECT other FROM fresh WHERE id = 2"), std::vector<std::string>{"22"});

  auto rs = b->GetTableDefs()->Find(u"kept")->OpenRecordset();
  EXPECT_EQ(rs->RecordCount(), 1);
  b->Close();
  a->Close();
}

// At its first validation rule, has another writer of the file store the
// key that the row being checked holds, and keeps what that writer met.
class OtherWriterAtRule : public objects::testing::ForwardingSqlLayer {
 public:
  explicit OtherWriterAtRule(objects::Database& other) : ForwardingSqlLayer(other.Sql), other_(other) {}
  bool EvaluateValidationRule(objects::Database* db, const storage::TableDescriptor& table,
                              const std::vector<rt::Variant>& row, int32_t column, const std::u16string& rule) override {
    if (!tried) {
      tried = true;
      try {
        ExecuteSql(other_, u"INSERT INTO t (id, qty) VALUES (5, 1)");
      } catch (const rt::Error& e) {
        refusal = e.number;
      }
    }
    return ForwardingSqlLayer::EvaluateValidationRule(db, table, row, column, rule);
  }
  bool tried = false;
  int32_t refusal = 0;

 private:
  objects::Database& other_;
};

// An Update's checks (rules, keys) and its write are one step against other
// writers: one that tries to store the same key while the checks run is
// refused at once, and the row checked is the one stored, once.
TEST(OpenFiles, NoOtherWriterCommitsBetweenUpdatesChecksAndItsWrite) {
  objects::testing::Scratch scratch;
  auto db = scratch.Create("keys.accdb");
  ExecuteSql(*db, u"CREATE TABLE t (id LONG PRIMARY KEY, qty LONG)");
  db->GetTableDefs()->Find(u"t")->Fields->Item(rt::Variant(u"qty"))->ValidationRule = u">0";
  auto other = scratch.engine->OpenDatabase(db->Name);
  OtherWriterAtRule layer(*other);
  for (bool recordset : {false, true}) {
    SCOPED_TRACE(recordset ? "recordset" : "statement");
    ExecuteSql(*db, u"DELETE FROM t");
    layer.tried = false;
    layer.refusal = 0;
    const objects::testing::ScopedSqlLayer scoped(*db, &layer);
    if (recordset) {
      auto rs = db->GetTableDefs()->Find(u"t")->OpenRecordset();
      rs->AddNew();
      rs->SetFieldValue(0, rt::Variant(int32_t{5}));
      rs->SetFieldValue(1, rt::Variant(int32_t{2}));
      EXPECT_NO_THROW(rs->Update());
    } else {
      EXPECT_NO_THROW(ExecuteSql(*db, u"INSERT INTO t (id, qty) VALUES (5, 2)"));
    }
    EXPECT_TRUE(layer.tried);
    EXPECT_EQ(layer.refusal, 3218);
    EXPECT_EQ(SelectRows(*db, "SELECT id, qty FROM t"), std::vector<std::string>{"5|2"});
    EXPECT_EQ(SelectRows(*other, "SELECT id, qty FROM t"), std::vector<std::string>{"5|2"});
  }
  other->Close();
  db->Close();
}

}  // namespace
}  // namespace sql::testing
