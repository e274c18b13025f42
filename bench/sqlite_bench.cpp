// The same workloads on this engine and on SQLite, in one process and one
// run: for each workload the two wall-clock times and the ratio ours/SQLite,
// then the sizes of both files.
//
// Both engines commit durably: ours through its journal with fsync, SQLite
// with PRAGMA journal_mode=DELETE and synchronous=FULL. Bulk work runs inside
// one transaction on both (ours: Database.BeginTrans/CommitTrans); the UPDATE
// and DELETE are single statements that commit on their own. SQLite runs
// prepared statements with bound values (its ordinary use); ours takes SQL
// text, keeping what it read of a text it runs again.
//
// Sizes: --rows N (QD_BENCH_ROWS, default 100000), --lookups N
// (QD_BENCH_LOOKUPS, 10000), --big-rows N (QD_BENCH_BIG_ROWS, 1000000),
// --big-inserts N (QD_BENCH_BIG_INSERTS, 10000); --quick sets 1000, 1000,
// 10000 and 1000. The big inserts go into a table of big-rows rows and into
// one of a hundredth of that, so that the cost of one insert can be compared
// across sizes. Our syncs per commit are printed for the workloads that
// commit. Files go to --dir (QD_BENCH_DIR, else $TMPDIR, else /tmp).
// Our runs are bounded by QD_BENCH_BUDGET_S seconds (120) each, so that a
// slow path still gives a figure in a bounded run: the bulk
// insert stops there and the remaining rows are written through the record
// writer (the time is then a lower bound, printed with ">"); point lookups
// and the inserts into the big table stop there and are scaled to the full
// count. The big table is filled through the record writer. The output says
// so whenever a budget cut a run short. Single-row DELETEs by key are timed
// in three tables of growing size (per-row cost printed), and the filtered
// scan and the join print the peak memory each side added beside the file
// sizes. Last, a second file joins each side: a back end linked into ours,
// attached to SQLite's (ATTACH), holding the category table as "BackCats";
// the join of Items with it, keyed lookups in it, and the bytes a local
// lookup reads right after a query on the back end (read calls of the
// process, /proc/self/io) are printed for both. --wave-only runs only the
// ORDER BY of the rise-then-fall texts (with its table), for a profile.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/errors.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/catalog/record_writer.h"
#include "engine/sql/sql_layer.h"
#include "sys/memory.h"
#include "sys/fault.h"

namespace {

struct Sizes {
  int64_t rows = 100000;
  int64_t lookups = 10000;
  int64_t bigRows = 1000000;
  int64_t bigInserts = 10000;
  int64_t budgetSeconds = 120;  // for our point lookups
  std::string dir;
  bool waveOnly = false;  // --wave-only: only the ORDER BY of the rise-then-fall texts, for a profile
};

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

bool ParseArgs(int argc, char** argv, Sizes& s) {
  s.rows = EnvNumber("QD_BENCH_ROWS", s.rows);
  s.lookups = EnvNumber("QD_BENCH_LOOKUPS", s.lookups);
  s.bigRows = EnvNumber("QD_BENCH_BIG_ROWS", s.bigRows);
  s.bigInserts = EnvNumber("QD_BENCH_BIG_INSERTS", s.bigInserts);
  s.budgetSeconds = EnvNumber("QD_BENCH_BUDGET_S", s.budgetSeconds);
  const char* dir = std::getenv("QD_BENCH_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  s.dir = dir && *dir ? dir : "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](int64_t& target) {
      if (i + 1 >= argc) return false;
      target = std::atoll(argv[++i]);
      return true;
    };
    bool ok = true;
    if (a == "--quick") {
      s.rows = 1000, s.lookups = 1000, s.bigRows = 10000, s.bigInserts = 1000;
    } else if (a == "--rows") {
      ok = value(s.rows);
    } else if (a == "--lookups") {
      ok = value(s.lookups);
    } else if (a == "--big-rows") {
      ok = value(s.bigRows);
    } else if (a == "--big-inserts") {
      ok = value(s.bigInserts);
    } else if (a == "--wave-only") {
      s.waveOnly = true;
    } else if (a == "--dir" && i + 1 < argc) {
      s.dir = argv[++i];
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return s.rows >= 10 && s.lookups >= 1 && s.bigRows >= 1 && s.bigInserts >= 1;
}

// ---- The data: the same values on both sides ----------------------------

// Row i of a table of n rows: Id i, a name in a scattered order (so that the
// text index is not filled in key order), Qty 0..999, Price, Cat 0..99.
struct Row {
  int64_t id, qty, cat;
  double price;
  std::string name;
};

Row MakeRow(int64_t i, int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "Name %09lld", static_cast<long long>((i * 7919) % (n * 2 + 1)));
  return {i, (i * 37) % 1000, i % 100, static_cast<double>((i * 13) % 10000) / 4.0, name};
}

// Keys of the point lookups, spread over the table by a fixed LCG.
int64_t LookupKey(int64_t k, int64_t n) {
  return static_cast<int64_t>((static_cast<uint64_t>(k) * 6364136223846793005ull + 1442695040888963407ull) >> 33) % n;
}

std::string InsertSql(const char* table, const Row& r) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "INSERT INTO %s (Id, Name, Qty, Price, Cat) VALUES (%lld, '%s', %lld, %.2f, %lld)",
                table, static_cast<long long>(r.id), r.name.c_str(), static_cast<long long>(r.qty), r.price,
                static_cast<long long>(r.cat));
  return buf;
}

// Workload texts that both engines run as they stand.
std::string LookupSql(int64_t key) { return "SELECT Id, Name, Qty FROM Items WHERE Id = " + std::to_string(key); }
const char* kScanSql = "SELECT Id, Name, Price FROM Items WHERE Qty < 100 AND Price > 500";
const char* kGroupSql = "SELECT Cat, SUM(Price) AS Total, COUNT(*) AS N FROM Items GROUP BY Cat";
const char* kJoinSql =
    "SELECT Items.Id, Cats.Label FROM Items INNER JOIN Cats ON Items.Cat = Cats.CatId WHERE Items.Qty < 500";
const char* kCommaJoinSql =
    "SELECT Items.Id, Cats.Label FROM Items, Cats WHERE Items.Cat = Cats.CatId AND Items.Qty < 500";
const char* kInSubquerySql = "SELECT Id, Qty FROM Items WHERE Cat IN (SELECT CatId FROM Cats WHERE CatId < 50)";
const char* kUpdateSql = "UPDATE Items SET Price = Price + 1 WHERE Cat < 10";
// An IN list of 100 literal keys spread over the table.
std::string InListSql(int64_t n) {
  std::string sql = "SELECT Id, Qty FROM Items WHERE Id IN (";
  for (int64_t k = 0; k < 100; ++k) sql += (k ? ", " : "") + std::to_string(LookupKey(k, n));
  return sql + ")";
}
// Keys from k to k + 20, one range lookup of the primary key's index.
std::string RangeSql(int64_t k) {
  return "SELECT Id, Qty FROM Items WHERE Id BETWEEN " + std::to_string(k) + " AND " + std::to_string(k + 20);
}
const char* kTopIndexedOursSql = "SELECT TOP 10 Id, Qty FROM Items ORDER BY Id DESC";
const char* kTopIndexedLiteSql = "SELECT Id, Qty FROM Items ORDER BY Id DESC LIMIT 10";
const char* kTopOursSql = "SELECT TOP 10 Id, Price FROM Items ORDER BY Price DESC, Id";
const char* kTopLiteSql = "SELECT Id, Price FROM Items ORDER BY Price DESC, Id LIMIT 10";
const char* kThreeJoinSql =
    "SELECT Items.Id, Cats.Label, C2.Label FROM (Items INNER JOIN Cats ON Items.Cat = Cats.CatId) "
    "INNER JOIN Cats AS C2 ON Items.Qty = C2.CatId";
const char* kLeftJoinSql =
    "SELECT Items.Id, Cats.Label FROM Items LEFT JOIN Cats ON Items.Qty = Cats.CatId WHERE Items.Qty < 500";
const char* kHavingSql =
    "SELECT Cat, COUNT(*) AS N, SUM(Price) AS Total FROM Items GROUP BY Cat HAVING SUM(Price) > 1000 AND COUNT(*) > 5";
// Texts that rise over the first half of the rows and fall over the second.
const char* kWaveSql = "SELECT Id, Label FROM Wave ORDER BY Label";
std::string WaveLabel(int64_t i, int64_t n) {
  char b[32];
  std::snprintf(b, sizeof b, "W%09lld", static_cast<long long>(i < n / 2 ? i : n - i));
  return b;
}
const char* kDeleteSql = "DELETE FROM Items WHERE Cat >= 90";

// ---- Our engine ----------------------------------------------------------

struct Ours {
  std::shared_ptr<objects::DBEngine> engine = std::make_shared<objects::DBEngine>();
  objects::DatabasePtr db;

  void Exec(const std::string& sql) {
    rt::Arg a{rt::Variant(rt::Utf8ToUtf16(sql))};
    db->Execute(rt::Args(&a, 1));
  }
  int32_t Affected() const { return db->RecordsAffected; }
  // Runs a SELECT and reads every value of every row; the number of rows.
  int64_t Query(const std::string& sql) {
    rt::Arg a{rt::Variant(rt::Utf8ToUtf16(sql))};
    rt::Variant v = db->OpenRecordset(rt::Args(&a, 1));
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
    if (!rs) rt::Raise(51, u"sqlite_bench", u"no recordset");
    const int32_t n = rs->RecordCount();
    if (n == 0) return 0;
    const int32_t columns = static_cast<int32_t>(rs->GetDescriptor().Columns.size());
    int64_t rows = 0;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++rows)
      for (int32_t c = 0; c < columns; ++c) (void)rs->GetFieldValue(c);
    return rows;
  }
};

// ---- SQLite --------------------------------------------------------------

struct Lite {
  sqlite3* db = nullptr;
  ~Lite() {
    if (db) sqlite3_close(db);
  }
  void Check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  }
  void Exec(const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr));
    return st;
  }
  // Steps a prepared statement to its end, reading every column; the rows.
  int64_t Drain(sqlite3_stmt* st) {
    int64_t rows = 0;
    int rc;
    const int columns = sqlite3_column_count(st);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < columns; ++c)
        if (sqlite3_column_type(st, c) == SQLITE_TEXT) (void)sqlite3_column_text(st, c);
        else (void)sqlite3_column_double(st, c);
    }
    Check(rc);
    sqlite3_reset(st);
    return rows;
  }
  int64_t Query(const std::string& sql) {
    sqlite3_stmt* st = Prepare(sql);
    const int64_t n = Drain(st);
    sqlite3_finalize(st);
    return n;
  }
  void InsertRows(const char* table, int64_t from, int64_t to, int64_t n) {
    sqlite3_stmt* st = Prepare(std::string("INSERT INTO ") + table + " (Id, Name, Qty, Price, Cat) VALUES (?, ?, ?, ?, ?)");
    for (int64_t i = from; i < to; ++i) {
      const Row r = MakeRow(i, n);
      sqlite3_bind_int64(st, 1, r.id);
      sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 3, r.qty);
      sqlite3_bind_double(st, 4, r.price);
      sqlite3_bind_int64(st, 5, r.cat);
      Check(sqlite3_step(st));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
};

// ---- Timing and the report ----------------------------------------------

struct Outcome {
  std::optional<double> ms;  // empty when the workload failed
  int64_t count = 0;         // rows returned or affected, for a cross-check
  std::string error;
  std::string note;
  bool lowerBound = false;  // stopped at the budget: the full work takes longer
  double syncsPerCommit = -1;  // ours: fdatasync and fsync calls per commit, when counted
};

// Runs work, which makes `commits` commits of ours, and notes the syncs (of
// files and folders) it made per commit.
Outcome TimeCommits(int64_t commits, const std::function<int64_t()>& work);

Outcome Time(const std::function<int64_t()>& work) {
  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  try {
    o.count = work();
    o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    o.error = "error " + std::to_string(e.number) + " (" + rt::Utf16ToUtf8(e.source) + "): " +
              rt::Utf16ToUtf8(e.description);
  }
  return o;
}

Outcome TimeCommits(int64_t commits, const std::function<int64_t()>& work) {
  const int64_t syncs = sys::SyncCount();
  Outcome o = Time(work);
  if (commits > 0) o.syncsPerCommit = static_cast<double>(sys::SyncCount() - syncs) / static_cast<double>(commits);
  return o;
}

// bar: the ratio ours/SQLite the workload is to stay within (0: none); the
// line then says whether this run met it.
void Report(const std::string& name, const Outcome& ours, const Outcome& lite, double bar = 0) {
  auto cell = [](const Outcome& o) {
    char b[32];
    if (!o.ms) return std::string("failed");
    std::snprintf(b, sizeof b, "%s%.1f", o.lowerBound ? ">" : "", *o.ms);
    return std::string(b);
  };
  std::string ratio = "-";
  if (ours.ms && lite.ms && *lite.ms > 0) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.2f", ours.lowerBound ? ">" : "", *ours.ms / *lite.ms);
    ratio = b;
  }
  std::string check;
  if (ours.ms && lite.ms && ours.count != lite.count && !ours.lowerBound)
    check = "  (rows differ: ours " + std::to_string(ours.count) + ", SQLite " + std::to_string(lite.count) + ")";
  std::string against;
  if (bar > 0 && ours.ms && lite.ms && *lite.ms > 0) {
    char b[48];
    std::snprintf(b, sizeof b, "  (bar %gx: %s)", bar, *ours.ms / *lite.ms <= bar ? "met" : "missed");
    against = b;
  }
  std::printf("%-44s %12s %12s %12s%s%s\n", name.c_str(), cell(ours).c_str(), cell(lite).c_str(), ratio.c_str(),
              against.c_str(), check.c_str());
  if (ours.syncsPerCommit >= 0) std::printf("    ours: %.1f syncs per commit\n", ours.syncsPerCommit);
  if (!ours.error.empty()) std::printf("    ours: %s\n", ours.error.c_str());
  if (!ours.note.empty()) std::printf("    ours: %s\n", ours.note.c_str());
  if (!lite.error.empty()) std::printf("    SQLite: %s\n", lite.error.c_str());
  std::fflush(stdout);
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

const char* kCreateItems[] = {
    "CREATE TABLE %s (Id LONG PRIMARY KEY, Name TEXT(50), Qty LONG, Price DOUBLE, Cat LONG)",
    "CREATE INDEX %sByName ON %s (Name)",
};

std::string Fill(const char* pattern, const char* table) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, table, table, table);
  return buf;
}

using Clock = std::chrono::steady_clock;

// Rows [from, to) of a table of n rows written straight through the record
// writer (index upkeep included), below the SQL layer, in one transaction.
int64_t OursWriteRows(Ours& o, const char* table, int64_t from, int64_t to, int64_t n) {
  auto t = o.db->GetTableDefs()->Find(rt::Utf8ToUtf16(table));
  if (!t) rt::Raise(3078, u"sqlite_bench", u"no table");
  storage::TableDescriptor d = t->Descriptor;
  o.db->BeginTrans();
  try {
    for (int64_t i = from; i < to; ++i) {
      const Row r = MakeRow(i, n);
      const std::vector<rt::Variant> values = {rt::Variant(static_cast<int32_t>(r.id)), rt::Variant(rt::Utf8ToUtf16(r.name)),
                                               rt::Variant(static_cast<int32_t>(r.qty)), rt::Variant(r.price),
                                               rt::Variant(static_cast<int32_t>(r.cat))};
      int32_t page = 0;
      int16_t slot = 0;
      rows::InsertRecord(o.db->FileNumber, o.db->TotalPages, d, values, page, slot, false);
    }
  } catch (...) {
    rt::ErrState ignore;
    rt::Step(ignore, [&] { o.db->Rollback(); });
    throw;
  }
  o.db->CommitTrans();
  t->Descriptor = d;
  return to - from;
}

// Our side of a bulk insert: INSERT statements for rows [from, to) of a table
// of n rows in one transaction, stopping once budget has passed. Returns the
// rows inserted.
int64_t OursInsertRows(Ours& o, const char* table, int64_t from, int64_t to, int64_t n,
                       std::optional<Clock::duration> budget = std::nullopt) {
  const auto start = Clock::now();
  int64_t i = from;
  o.db->BeginTrans();
  try {
    while (i < to) {
      o.Exec(InsertSql(table, MakeRow(i, n)));
      ++i;
      if (budget && Clock::now() - start > *budget) break;
    }
  } catch (...) {
    rt::ErrState ignore;
    rt::Step(ignore, [&] { o.db->Rollback(); });
    throw;
  }
  o.db->CommitTrans();
  return i - from;
}

int64_t LiteInsertRows(Lite& l, const char* table, int64_t from, int64_t to, int64_t n) {
  l.Exec("BEGIN");
  l.InsertRows(table, from, to, n);
  l.Exec("COMMIT");
  return to - from;
}

// A table of `rows` rows, filled untimed (ours through the record writer),
// then s.bigInserts INSERTs into it in one transaction; the report gives the
// cost of one insert on both sides.
void InsertsIntoAFilledTable(Ours& ours, Lite& lite, const Sizes& s, const char* table, int64_t rows) {
  const int64_t total = rows + s.bigInserts;
  std::printf("    filling %s with %lld rows (not timed) ...\n", table, static_cast<long long>(rows));
  std::fflush(stdout);
  Outcome fillOurs = Time([&] {
    for (const char* p : kCreateItems) ours.Exec(Fill(p, table));
    return OursWriteRows(ours, table, 0, rows, total);
  });
  Outcome fillLite = Time([&] {
    lite.Exec(Fill("CREATE TABLE %s (Id INTEGER PRIMARY KEY, Name TEXT, Qty INTEGER, Price REAL, Cat INTEGER);"
                   "CREATE INDEX %sByName ON %s (Name);",
                   table));
    return LiteInsertRows(lite, table, 0, rows, total);
  });
  Report(std::string("    (fill of ") + table + "; ours by the record writer)", fillOurs, fillLite);
  // Every INSERT costs about the same here (the table hardly grows), so a
  // run stopped at the budget is scaled to the full count.
  Outcome oursInserts = fillOurs;
  if (fillOurs.ms) {
    oursInserts = Time([&] { return OursInsertRows(ours, table, rows, total, total, std::chrono::seconds(s.budgetSeconds)); });
    if (oursInserts.ms && oursInserts.count < s.bigInserts) {
      oursInserts.note = "stopped after " + std::to_string(oursInserts.count) + " inserts (" +
                         std::to_string(s.budgetSeconds) + " s budget); time scaled to " + std::to_string(s.bigInserts);
      *oursInserts.ms *= static_cast<double>(s.bigInserts) / static_cast<double>(std::max<int64_t>(oursInserts.count, 1));
      oursInserts.count = s.bigInserts;
    }
  }
  const Outcome liteInserts = Time([&] { return LiteInsertRows(lite, table, rows, total, total); });
  Report(std::to_string(s.bigInserts) + " inserts into a table of " + std::to_string(rows) + " rows", oursInserts,
         liteInserts);
  if (oursInserts.ms && liteInserts.ms) {
    std::printf("    per insert: ours %.1f us, SQLite %.1f us\n", *oursInserts.ms * 1000 / s.bigInserts,
                *liteInserts.ms * 1000 / s.bigInserts);
  }
}


// ---- Peak memory ---------------------------------------------------------

// Bytes the process has read through read calls (rchar of /proc/self/io),
// less what reading that file itself costs; -1 when it cannot be read.
int64_t ProcessBytesRead() {
  auto read = [] {
    FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return int64_t{-1};
    char line[128];
    int64_t value = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "rchar:", 6) == 0) value = std::atoll(line + 6);
    std::fclose(f);
    return value;
  };
  static const int64_t overhead = [&] {
    const int64_t a = read();
    return read() - a;
  }();
  const int64_t v = read();
  return v < 0 ? -1 : v - overhead;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
int64_t StatusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t kb = -1;
  const size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
      kb = std::atoll(line + len + 1);
      break;
    }
  }
  std::fclose(f);
  return kb;
}

// The growth of the process's peak resident memory while work runs: the peak
// is reset to the present size first (writing 5 to /proc/self/clear_refs),
// so the figure is what the workload added on top of what was resident
// before. Empty when the kernel offers no reset.
struct PeakMemory {
  std::optional<int64_t> kb;
  template <class F>
  explicit PeakMemory(F&& work) {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    const bool reset = f && std::fputs("5", f) >= 0;
    if (f) std::fclose(f);
    const int64_t before = StatusKb("VmRSS");
    work();
    const int64_t peak = StatusKb("VmHWM");
    if (reset && before >= 0 && peak >= 0) kb = std::max<int64_t>(0, peak - before);
  }
};

std::string Megabytes(std::optional<int64_t> kb) {
  if (!kb) return "unavailable";
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(*kb) / 1024.0);
  return b;
}

// A workload timed on both sides, with the peak memory each run added
// (measured outside the timed part), printed beside the size of the file it
// reads.
void ReportWithMemory(const std::string& name, const std::function<int64_t()>& ours,
                      const std::function<int64_t()>& lite, const std::string& oursPath, const std::string& litePath) {
  Outcome o, l;
  const PeakMemory oursPeak([&] { o = Time(ours); });
  const PeakMemory litePeak([&] { l = Time(lite); });
  Report(name, o, l);
  std::printf("    peak memory growth: ours %s (file %s), SQLite %s (file %s)\n", Megabytes(oursPeak.kb).c_str(),
              Megabytes(FileSize(oursPath) / 1024).c_str(), Megabytes(litePeak.kb).c_str(),
              Megabytes(FileSize(litePath) / 1024).c_str());
}

// Single-row DELETEs by key in a table of `rows` rows whose Ids cover
// 0..keys-1 (those of Cat >= 90 gone when gappy), in one transaction on each
// side: the cost of one delete, to compare across table sizes. Ours stop
// once the budget has passed; the cost per row is then that of the rows
// deleted so far.
void DeletesByKey(Ours& ours, Lite& lite, const char* table, int64_t keys, int64_t rows, bool gappy,
                  const Sizes& s) {
  const int64_t deletes = std::max<int64_t>(1, std::min<int64_t>(1000, rows / 10));
  const int64_t stride = std::max<int64_t>(1, keys / deletes);
  auto key = [&](int64_t k) {
    int64_t id = k * stride;
    if (gappy && id % 100 >= 90) id -= 10;
    return id;
  };
  const std::string prefix = std::string("DELETE FROM ") + table + " WHERE Id = ";
  int64_t oursDeletes = 0;
  Outcome o = Time([&] {
    int64_t affected = 0;
    const auto start = Clock::now();
    ours.db->BeginTrans();
    try {
      for (; oursDeletes < deletes; ++oursDeletes) {
        ours.Exec(prefix + std::to_string(key(oursDeletes)));
        affected += ours.Affected();
        if (Clock::now() - start > std::chrono::seconds(s.budgetSeconds)) {
          ++oursDeletes;
          break;
        }
      }
    } catch (...) {
      rt::ErrState ignore;
      rt::Step(ignore, [&] { ours.db->Rollback(); });
      throw;
    }
    ours.db->CommitTrans();
    return affected;
  });
  const Outcome l = Time([&] {
    int64_t affected = 0;
    lite.Exec("BEGIN");
    sqlite3_stmt* st = lite.Prepare(prefix + "?");
    for (int64_t k = 0; k < deletes; ++k) {
      sqlite3_bind_int64(st, 1, key(k));
      lite.Check(sqlite3_step(st));
      sqlite3_reset(st);
      affected += sqlite3_changes(lite.db);
    }
    sqlite3_finalize(st);
    lite.Exec("COMMIT");
    return affected;
  });
  if (o.ms && oursDeletes < deletes) {
    o.lowerBound = true;
    o.note = "stopped after " + std::to_string(oursDeletes) + " DELETEs (" + std::to_string(s.budgetSeconds) +
             " s budget)";
  }
  Report(std::to_string(deletes) + " DELETEs by key, table of " + std::to_string(rows) + " rows", o, l);
  if (o.ms && l.ms) {
    std::printf("    per deleted row: ours %.1f us, SQLite %.1f us (%lld and %lld rows deleted)\n",
                *o.ms * 1000 / static_cast<double>(std::max<int64_t>(o.count, 1)),
                *l.ms * 1000 / static_cast<double>(std::max<int64_t>(l.count, 1)), static_cast<long long>(o.count),
                static_cast<long long>(l.count));
  }
}

// The front/back workloads (see the head of the file). Ours links the back
// end's table into the front end; SQLite attaches the back end's file.
void FrontAndBackEnds(Ours& ours, Lite& lite, const std::string& base, const Sizes& s, int64_t rows) {
  const std::string oursBack = base + "_back.accdb", liteBack = base + "_back.sqlite";
  std::filesystem::remove(oursBack);
  std::filesystem::remove(liteBack);
  {
    Ours back;
    back.db = back.engine->CreateDatabase(rt::Utf8ToUtf16(oursBack), rt::Missing(), rt::Variant(int32_t{128}));
    back.Exec("CREATE TABLE BackCats (CatId LONG PRIMARY KEY, Label TEXT(30))");
    back.db->BeginTrans();
    for (int c = 0; c < 100; ++c)
      back.Exec("INSERT INTO BackCats (CatId, Label) VALUES (" + std::to_string(c) + ", 'Category " + std::to_string(c) +
                "')");
    back.db->CommitTrans();
    back.db->Close();
  }
  ours.db->InsertLinkedTableRow(u"BackCats", u";DATABASE=" + rt::Utf8ToUtf16(oursBack), u"BackCats");
  lite.Exec("ATTACH DATABASE '" + liteBack + "' AS back");
  lite.Exec("PRAGMA back.journal_mode=DELETE; PRAGMA back.synchronous=FULL;");
  lite.Exec("CREATE TABLE back.BackCats (CatId INTEGER PRIMARY KEY, Label TEXT)");
  lite.Exec("BEGIN");
  for (int c = 0; c < 100; ++c)
    lite.Exec("INSERT INTO back.BackCats VALUES (" + std::to_string(c) + ", 'Category " + std::to_string(c) + "')");
  lite.Exec("COMMIT");

  const char* join =
      "SELECT Items.Id, BackCats.Label FROM Items INNER JOIN BackCats ON Items.Cat = BackCats.CatId "
      "WHERE Items.Qty < 500";
  Report("join of a local table with a back end's", Time([&] { return ours.Query(join); }),
         Time([&] { return lite.Query(join); }));
  const int64_t lookups = std::min<int64_t>(s.lookups, 1000);
  auto backLookup = [](int64_t k) {
    return "SELECT CatId, Label FROM BackCats WHERE CatId = " + std::to_string(k % 100);
  };
  Report(std::to_string(lookups) + " keyed lookups in the back end", Time([&] {
           int64_t found = 0;
           for (int64_t k = 0; k < lookups; ++k) found += ours.Query(backLookup(k));
           return found;
         }),
         Time([&] {
           int64_t found = 0;
           for (int64_t k = 0; k < lookups; ++k) found += lite.Query(backLookup(k));
           return found;
         }));
  // A back-end query, then a local lookup whose read bytes are counted, once
  // the lookups' pages have been read (a first round, not counted).
  auto bytesPerLookup = [&](const std::function<int64_t(const std::string&)>& query) {
    for (int64_t k = 0; k < 10; ++k) query(LookupSql(LookupKey(k, rows)));
    int64_t bytes = 0;
    for (int64_t k = 0; k < lookups; ++k) {
      query(backLookup(k));
      const int64_t before = ProcessBytesRead();
      query(LookupSql(LookupKey(k % 10, rows)));
      bytes += ProcessBytesRead() - before;
    }
    return static_cast<double>(bytes) / static_cast<double>(lookups);
  };
  const double oursBytes = bytesPerLookup([&](const std::string& q) { return ours.Query(q); });
  const double liteBytes = bytesPerLookup([&](const std::string& q) { return lite.Query(q); });
  std::printf("    bytes read per local lookup after a back-end query: ours %.1f, SQLite %.1f\n", oursBytes,
              liteBytes);
  std::fflush(stdout);
  lite.Exec("DETACH DATABASE back");
  std::filesystem::remove(oursBack);
  std::filesystem::remove(liteBack);
}

// The rise-then-fall table (filled untimed) and its ORDER BY.
void WaveOrderBy(Ours& ours, Lite& lite, int64_t n) {
  ours.Exec("CREATE TABLE Wave (Id LONG PRIMARY KEY, Label TEXT(20))");
  lite.Exec("CREATE TABLE Wave (Id INTEGER PRIMARY KEY, Label TEXT)");
  ours.db->BeginTrans();
  lite.Exec("BEGIN");
  for (int64_t i = 0; i < n; ++i) {
    const std::string insert =
        "INSERT INTO Wave (Id, Label) VALUES (" + std::to_string(i) + ", '" + WaveLabel(i, n) + "')";
    ours.Exec(insert);
    lite.Exec(insert);
  }
  ours.db->CommitTrans();
  lite.Exec("COMMIT");
  Report("ORDER BY of rising then falling texts", Time([&] { return ours.Query(kWaveSql); }),
         Time([&] { return lite.Query(kWaveSql); }), 2);
}

// Every workload, in the order of the report.
void AllWorkloads(Ours& ours, Lite& lite, const Sizes& s, const std::string& base, const std::string& oursPath,
                  const std::string& litePath) {
  // Schema and the small join table (not timed).
  Outcome setup = Time([&] {
    for (const char* p : kCreateItems) ours.Exec(Fill(p, "Items"));
    ours.Exec("CREATE TABLE Cats (CatId LONG PRIMARY KEY, Label TEXT(30))");
    ours.db->BeginTrans();
    for (int c = 0; c < 100; ++c)
      ours.Exec("INSERT INTO Cats (CatId, Label) VALUES (" + std::to_string(c) + ", 'Category " + std::to_string(c) +
                "')");
    ours.db->CommitTrans();
    return int64_t{0};
  });
  lite.Exec("CREATE TABLE Items (Id INTEGER PRIMARY KEY, Name TEXT, Qty INTEGER, Price REAL, Cat INTEGER);"
            "CREATE INDEX ItemsByName ON Items (Name);"
            "CREATE TABLE Cats (CatId INTEGER PRIMARY KEY, Label TEXT);");
  lite.Exec("BEGIN");
  for (int c = 0; c < 100; ++c)
    lite.Exec("INSERT INTO Cats VALUES (" + std::to_string(c) + ", 'Category " + std::to_string(c) + "')");
  lite.Exec("COMMIT");
  if (!setup.error.empty()) std::printf("    ours (schema): %s\n", setup.error.c_str());

  const int64_t n = s.rows;
  // Our INSERTs stop at the budget; the rest of the rows are then written
  // through the record writer, untimed, so the later workloads see all rows.
  const auto budget = std::chrono::seconds(s.budgetSeconds);
  Outcome bulkOurs = TimeCommits(1, [&] { return OursInsertRows(ours, "Items", 0, n, n, budget); });
  if (bulkOurs.ms && bulkOurs.count < n) {
    const int64_t done = bulkOurs.count;
    bulkOurs.lowerBound = true;
    bulkOurs.note = "stopped after " + std::to_string(done) + " of " + std::to_string(n) + " rows (" +
                    std::to_string(s.budgetSeconds) + " s budget); the other rows were written through the record writer";
    Outcome rest = Time([&] { return OursWriteRows(ours, "Items", done, n, n); });
    if (!rest.ms) bulkOurs.error = "record writer: " + rest.error;
  }
  Report("bulk insert " + std::to_string(n) + " rows, one transaction", bulkOurs,
         Time([&] { return LiteInsertRows(lite, "Items", 0, n, n); }));
  std::printf("    file sizes after the bulk insert: ours %lld bytes, SQLite %lld bytes\n",
              static_cast<long long>(FileSize(oursPath)), static_cast<long long>(FileSize(litePath)));

  // Our lookups stop after the time budget and are scaled to the full
  // count, so that a slow path still gives a figure in a bounded run.
  int64_t oursLookups = 0;
  Outcome oursLookup = Time([&] {
    const auto start = std::chrono::steady_clock::now();
    int64_t found = 0;
    for (; oursLookups < s.lookups; ++oursLookups) {
      found += ours.Query(LookupSql(LookupKey(oursLookups, n)));
      if (std::chrono::steady_clock::now() - start > budget) {
        ++oursLookups;
        break;
      }
    }
    return found;
  });
  if (oursLookup.ms && oursLookups < s.lookups) {
    oursLookup.note = "stopped after " + std::to_string(oursLookups) + " lookups (" +
                      std::to_string(s.budgetSeconds) + " s budget); time and rows scaled to " +
                      std::to_string(s.lookups);
    *oursLookup.ms *= static_cast<double>(s.lookups) / static_cast<double>(oursLookups);
    oursLookup.count = oursLookup.count * s.lookups / oursLookups;
  }
  Report(std::to_string(s.lookups) + " point lookups by key", oursLookup,
         Time([&] {
           sqlite3_stmt* st = lite.Prepare("SELECT Id, Name, Qty FROM Items WHERE Id = ?");
           int64_t found = 0;
           for (int64_t k = 0; k < s.lookups; ++k) {
             sqlite3_bind_int64(st, 1, LookupKey(k, n));
             found += lite.Drain(st);
           }
           sqlite3_finalize(st);
           return found;
         }));
  ReportWithMemory("filtered scan", [&] { return ours.Query(kScanSql); }, [&] { return lite.Query(kScanSql); },
                   oursPath, litePath);
  Report("GROUP BY with SUM and COUNT", Time([&] { return ours.Query(kGroupSql); }),
         Time([&] { return lite.Query(kGroupSql); }));
  ReportWithMemory("join on an indexed key", [&] { return ours.Query(kJoinSql); },
                   [&] { return lite.Query(kJoinSql); }, oursPath, litePath);
  Report("comma join with an equality", Time([&] { return ours.Query(kCommaJoinSql); }),
         Time([&] { return lite.Query(kCommaJoinSql); }), 2);
  Report("IN (SELECT ...) over 100 rows", Time([&] { return ours.Query(kInSubquerySql); }),
         Time([&] { return lite.Query(kInSubquerySql); }), 2);
  const std::string inList = InListSql(n);
  Report("IN list of 100 keys", Time([&] { return ours.Query(inList); }), Time([&] { return lite.Query(inList); }),
         5);
  Report("TOP 10 ... ORDER BY", Time([&] { return ours.Query(kTopOursSql); }),
         Time([&] { return lite.Query(kTopLiteSql); }), 2);
  Report("TOP 10 ... ORDER BY an indexed column", Time([&] { return ours.Query(kTopIndexedOursSql); }),
         Time([&] { return lite.Query(kTopIndexedLiteSql); }), 2);
  {
    // Range lookups of 21 keys each, spread over the table.
    const int64_t ranges = std::min<int64_t>(s.lookups, 1000);
    Report(std::to_string(ranges) + " range lookups of 21 keys", Time([&] {
             int64_t found = 0;
             for (int64_t k = 0; k < ranges; ++k) found += ours.Query(RangeSql(LookupKey(k, n)));
             return found;
           }),
           Time([&] {
             sqlite3_stmt* st = lite.Prepare("SELECT Id, Qty FROM Items WHERE Id BETWEEN ?1 AND ?2");
             int64_t found = 0;
             for (int64_t k = 0; k < ranges; ++k) {
               sqlite3_bind_int64(st, 1, LookupKey(k, n));
               sqlite3_bind_int64(st, 2, LookupKey(k, n) + 20);
               found += lite.Drain(st);
             }
             sqlite3_finalize(st);
             return found;
           }),
           2);
  }
  Report("join of three tables", Time([&] { return ours.Query(kThreeJoinSql); }),
         Time([&] { return lite.Query(kThreeJoinSql); }), 2);
  Report("LEFT JOIN", Time([&] { return ours.Query(kLeftJoinSql); }), Time([&] { return lite.Query(kLeftJoinSql); }),
         2);
  Report("GROUP BY with HAVING", Time([&] { return ours.Query(kHavingSql); }),
         Time([&] { return lite.Query(kHavingSql); }), 2);
  WaveOrderBy(ours, lite, n);
  {
    // One SELECT text run again and again; SQLite prepares it once.
    const int64_t repeats = 10000;
    const std::string again = LookupSql(LookupKey(7, n));
    Report("one SELECT run " + std::to_string(repeats) + " times", Time([&] {
             int64_t found = 0;
             for (int64_t k = 0; k < repeats; ++k) found += ours.Query(again);
             return found;
           }),
           Time([&] {
             sqlite3_stmt* st = lite.Prepare(again);
             int64_t found = 0;
             for (int64_t k = 0; k < repeats; ++k) found += lite.Drain(st);
             sqlite3_finalize(st);
             return found;
           }),
           1.5);
  }
  Report("UPDATE of 10% of the rows", TimeCommits(1, [&] {
           ours.Exec(kUpdateSql);
           return int64_t{ours.Affected()};
         }),
         Time([&] {
           lite.Exec(kUpdateSql);
           return int64_t{sqlite3_changes(lite.db)};
         }),
         2);
  Report("DELETE of 10% of the rows", TimeCommits(1, [&] {
           ours.Exec(kDeleteSql);
           return int64_t{ours.Affected()};
         }),
         Time([&] {
           lite.Exec(kDeleteSql);
           return int64_t{sqlite3_changes(lite.db)};
         }));

  // One-row INSERTs that each commit on their own: the cost of a commit.
  const int64_t single = std::min<int64_t>(s.lookups, 200);
  Report(std::to_string(single) + " one-row INSERTs, each committing", TimeCommits(single, [&] {
           for (int64_t i = 0; i < single; ++i) ours.Exec(InsertSql("Items", MakeRow(n + i, n)));
           return single;
         }),
         Time([&] {
           lite.InsertRows("Items", n, n + single, n);  // outside BEGIN: each row commits
           return single;
         }));

  // Tables that already hold bigRows / 100 and bigRows rows (filled
  // untimed), then the same number of inserts into each: the cost of one
  // insert should not grow with the table.
  InsertsIntoAFilledTable(ours, lite, s, "Small", std::max<int64_t>(1, s.bigRows / 100));
  InsertsIntoAFilledTable(ours, lite, s, "Big", s.bigRows);

  // The same single-row DELETEs in the three tables: the cost of one
  // delete should grow no faster than the depth of the key's index.
  const int64_t smallRows = std::max<int64_t>(1, s.bigRows / 100) + s.bigInserts;
  DeletesByKey(ours, lite, "Small", smallRows, smallRows, false, s);
  const int64_t itemsRows = n - (n / 100) * 10 - std::max<int64_t>(0, n % 100 - 90) + single;
  DeletesByKey(ours, lite, "Items", n, itemsRows, true, s);
  DeletesByKey(ours, lite, "Big", s.bigRows + s.bigInserts, s.bigRows + s.bigInserts, false, s);
  FrontAndBackEnds(ours, lite, base, s, n);
}

}  // namespace

int main(int argc, char** argv) {
  Sizes s;
  if (!ParseArgs(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: qd_sqlite_bench [--quick] [--rows N] [--lookups N] [--big-rows N] [--big-inserts N] "
                 "[--wave-only] [--dir FOLDER]\n");
    return 2;
  }
  sys::KeepFreedMemoryForReuse();  // as the studio's own processes run
  sql::InstallSqlLayer();
  const std::string base = s.dir + "/qd_sqlite_bench_" + std::to_string(::getpid());
  const std::string oursPath = base + ".accdb", litePath = base + ".sqlite";
  std::filesystem::remove(oursPath);
  std::filesystem::remove(litePath);

  std::printf("Durability: ours commits through its journal with fsync; SQLite runs with "
              "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL.\n");
  std::printf("Rows %lld, lookups %lld, big table %lld rows + %lld inserts; files in %s\n",
              static_cast<long long>(s.rows), static_cast<long long>(s.lookups), static_cast<long long>(s.bigRows),
              static_cast<long long>(s.bigInserts), s.dir.c_str());
  std::printf("%-44s %12s %12s %12s\n", "workload", "ours ms", "SQLite ms", "ours/SQLite");

  Ours ours;
  Lite lite;
  int status = 0;
  try {
    ours.db = ours.engine->CreateDatabase(rt::Utf8ToUtf16(oursPath), rt::Missing(), rt::Variant(int32_t{128}));
    if (sqlite3_open(litePath.c_str(), &lite.db) != SQLITE_OK) throw std::runtime_error("cannot open SQLite file");
    lite.Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");

    if (s.waveOnly) WaveOrderBy(ours, lite, s.rows);
    else AllWorkloads(ours, lite, s, base, oursPath, litePath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qd_sqlite_bench: %s\n", e.what());
    status = 1;
  }
  if (ours.db) {
    rt::ErrState ignore;
    rt::Step(ignore, [&] { ours.db->Close(); });
  }
  if (lite.db) {
    sqlite3_close(lite.db);
    lite.db = nullptr;
  }
  std::printf("File sizes: ours %lld bytes, SQLite %lld bytes\n", static_cast<long long>(FileSize(oursPath)),
              static_cast<long long>(FileSize(litePath)));
  std::filesystem::remove(oursPath);
  std::filesystem::remove(litePath);
  return status;
}
