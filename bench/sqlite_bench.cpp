// The same workloads on this engine and on SQLite, side by side: each
// workload runs once on each side to warm up, then --runs times (5)
// interleaved, ours then SQLite; the report gives both medians, the median
// of the per-run ratios ours/SQLite and their spread (lowest to highest).
//
// Both engines commit durably: ours through its journal with fsync, SQLite
// with PRAGMA journal_mode=DELETE and synchronous=FULL; both keep a page
// cache of 8 MiB (ours: 2048 pages of 4096 bytes; SQLite: cache_size=-8192
// with 4096-byte pages). Bulk work runs inside one transaction on both
// (ours: Database.BeginTrans/CommitTrans); the UPDATE and DELETE are single
// statements that commit on their own. SQLite runs prepared statements with
// bound values (its ordinary use); ours takes SQL text, keeping what it read
// of a text it runs again. SQLite's Name column compares without regard to
// case (COLLATE NOCASE), as ours does, so that its index serves its LIKE.
//
// A workload that changes the tables is put back between runs where the
// next run needs it (the deleted rows inserted again, a fresh table for the
// bulk insert and the import, new keys for every run of inserts); all of
// that is untimed.
//
// Sizes: --rows N (QD_BENCH_ROWS, 100000), --lookups N (QD_BENCH_LOOKUPS,
// 10000), --big-rows N (QD_BENCH_BIG_ROWS, 1000000), --big-inserts N
// (QD_BENCH_BIG_INSERTS, 10000), --import-rows N (100000), --runs N (5);
// --quick sets 1000, 1000, 10000, 1000 and 1000. --big runs rows 10 000 000
// with only the scans, lookups and inserts. --only TEXT times only the
// workloads whose name holds TEXT (the setup still runs). --memory then
// runs each workload once more in a child process of its own per side (on
// a copy of the files when it writes) and prints each child's peak resident
// size. Files go to --dir (QD_BENCH_DIR, else $TMPDIR, else /tmp). A
// workload whose warm-up run of ours takes longer than QD_BENCH_BUDGET_S
// seconds (120) over the runs is run fewer times, down to once; the report
// says so. The instructions of one side, the repeatable figure: valgrind
// --tool=callgrind --collect-atstart=no with QD_BENCH_CALLGRIND=ours (or
// sqlite) collects only that side's runs of the workloads.
#include <sqlite3.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define RUNNING_ON_VALGRIND 0
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/errors.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "core/delimited_import.h"
#include "engine/catalog/record_writer.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "sys/fault.h"
#include "sys/memory.h"

namespace {

struct Sizes {
  int64_t rows = 100000;
  int64_t lookups = 10000;
  int64_t bigRows = 1000000;
  int64_t bigInserts = 10000;
  int64_t importRows = 100000;
  int64_t runs = 5;
  int64_t budgetSeconds = 120;
  bool big = false;     // --big: 10^7 rows, the scans, lookups and inserts only
  bool memory = false;  // --memory: peak resident size of each workload in a child
  std::string only;     // --only: the workloads whose name holds this text
  std::string dir;
  // A child's work (--child ID --side ours|sqlite --files BASE --csv FILE).
  std::string childId, childSide, childBase, childCsv;
  std::vector<std::string> sizeArgs;  // the size options, passed on to the children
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
    const bool hasValue = i + 1 < argc;
    auto number = [&](int64_t& target) {
      if (!hasValue) return false;
      s.sizeArgs.push_back(a);
      s.sizeArgs.push_back(argv[i + 1]);
      target = std::atoll(argv[++i]);
      return true;
    };
    auto text = [&](std::string& target) {
      if (!hasValue) return false;
      target = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--quick") {
      s.rows = 1000, s.lookups = 1000, s.bigRows = 10000, s.bigInserts = 1000, s.importRows = 1000;
      s.sizeArgs.push_back(a);
    } else if (a == "--big") {
      s.big = true, s.rows = 10000000;
      s.sizeArgs.push_back(a);
    } else if (a == "--rows") {
      ok = number(s.rows);
    } else if (a == "--lookups") {
      ok = number(s.lookups);
    } else if (a == "--big-rows") {
      ok = number(s.bigRows);
    } else if (a == "--big-inserts") {
      ok = number(s.bigInserts);
    } else if (a == "--import-rows") {
      ok = number(s.importRows);
    } else if (a == "--runs") {
      ok = number(s.runs);
    } else if (a == "--memory") {
      s.memory = true;
    } else if (a == "--only") {
      ok = text(s.only);
    } else if (a == "--dir") {
      ok = text(s.dir);
    } else if (a == "--child") {
      ok = text(s.childId);
    } else if (a == "--side") {
      ok = text(s.childSide);
    } else if (a == "--files") {
      ok = text(s.childBase);
    } else if (a == "--csv") {
      ok = text(s.childCsv);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return s.rows >= 10 && s.lookups >= 1 && s.bigRows >= 1 && s.bigInserts >= 1 && s.importRows >= 1 && s.runs >= 1;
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

// The INSERT text of a row, written straight into UTF-16 without printf:
// making the text is the harness's cost, not the engine's. Into the checked
// table the price is left to its default and the Yes/No column is TRUE.
std::u16string InsertText(const char* table, const Row& r, bool checked = false) {
  std::u16string text;
  text.reserve(128);
  auto put = [&](std::string_view s) { text.append(s.begin(), s.end()); };  // ASCII only
  char digits[32];
  auto number = [&](auto value, auto... format) {
    put(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value, format...).ptr));
  };
  put("INSERT INTO ");
  put(table);
  put(checked ? " (Id, Name, Qty, Cat, Flag) VALUES (" : " (Id, Name, Qty, Price, Cat) VALUES (");
  number(r.id);
  put(", '");
  put(r.name);
  put("', ");
  number(r.qty);
  put(", ");
  if (!checked) {
    number(r.price, std::chars_format::fixed, 2);
    put(", ");
  }
  number(r.cat);
  put(checked ? ", TRUE)" : ")");
  return text;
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
// The same pairs from a comma list of three items, paired by the
// equalities its WHERE requires.
const char* kThreeCommaJoinSql =
    "SELECT Items.Id, Cats.Label, C2.Label FROM Items, Cats, Cats AS C2 "
    "WHERE Items.Cat = Cats.CatId AND Items.Qty = C2.CatId";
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
// The new shapes: a prefix LIKE and a text range on the indexed Name (about
// 50 rows at any size), COUNT(*), DISTINCT, a LEFT JOIN counted.
const char* kLikePrefixSql = "SELECT Id, Name FROM Items WHERE Name LIKE 'Name 0000123%'";
const char* kTextRangeSql = "SELECT Id, Name FROM Items WHERE Name >= 'Name 0000123' AND Name < 'Name 0000124'";
const char* kCountSql = "SELECT COUNT(*) AS N FROM Items";
const char* kDistinctSql = "SELECT DISTINCT Cat FROM Items";
const char* kLeftJoinCountSql = "SELECT COUNT(*) AS N FROM Items LEFT JOIN Cats ON Items.Qty = Cats.CatId";
const char* kDeleteTenthName = "DELETE of 10% of the rows";
// The rows the DELETE of 10% removes (Cat >= 90), put back between its runs.
bool DeletedByTheDelete(int64_t i) { return i % 100 >= 90; }

// ---- Our engine ----------------------------------------------------------

struct Ours {
  std::shared_ptr<objects::DBEngine> engine = sql::NewEngine();
  objects::DatabasePtr db;

  void Exec(const std::string& sql) { Exec(rt::Utf8ToUtf16(sql)); }
  void Exec(std::u16string sql) {
    rt::Arg a{rt::Variant(std::move(sql))};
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
  void InsertRows(const char* table, int64_t from, int64_t to, int64_t n, bool (*only)(int64_t) = nullptr,
                  bool checked = false) {
    sqlite3_stmt* st = Prepare(std::string("INSERT INTO ") + table +
                               (checked ? " (Id, Name, Qty, Cat, Flag) VALUES (?, ?, ?, ?, 1)"
                                        : " (Id, Name, Qty, Price, Cat) VALUES (?, ?, ?, ?, ?)"));
    for (int64_t i = from; i < to; ++i) {
      if (only && !only(i)) continue;
      const Row r = MakeRow(i, n);
      sqlite3_bind_int64(st, 1, r.id);
      sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 3, r.qty);
      if (checked) {
        sqlite3_bind_int64(st, 4, r.cat);
      } else {
        sqlite3_bind_double(st, 4, r.price);
        sqlite3_bind_int64(st, 5, r.cat);
      }
      Check(sqlite3_step(st));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
};

// ---- Runs and the report --------------------------------------------------

struct Outcome {
  std::optional<double> ms;  // empty when the workload failed
  int64_t count = 0;         // rows returned or affected, for a cross-check
  std::string error;
};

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

// One workload: the same work on each side. A setup step is run once on
// each side, untimed, and reported only when it fails.
struct Workload {
  std::string id;    // the name a child is given (--child)
  std::string name;  // as printed
  std::function<int64_t()> ours, lite;
  std::function<void()> beforeOurs, beforeLite;  // untimed, before every run of that side
  double bar = 0;           // the ratio ours/SQLite to stay within (0: none)
  int64_t oursCommits = 0;  // commits one run of ours makes: its syncs per commit are printed
  int64_t units = 0;        // > 0: the cost of one unit (a lookup, an insert) is printed
  const char* unit = "";
  bool writes = false;  // a child measuring memory works on copies of the files
  bool big = false;     // part of the --big run
  bool setup = false;
  std::string undoes;  // a setup putting back what the workload of this name changed: it runs only with it
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Measured {
  std::string name;
  double ours = 0, lite = 0, ratio = 0, low = 0, high = 0;  // medians; the ratios' spread
  size_t runs = 0;
};

// Runs a setup step on both sides; false (with the error printed) when one
// of them fails.
bool RunSetup(const Workload& w) {
  for (const auto* work : {&w.ours, &w.lite}) {
    if (!*work) continue;
    const Outcome o = Time(*work);
    if (!o.ms) {
      std::printf("    setup \"%s\" failed on %s: %s\n", w.name.c_str(), work == &w.ours ? "ours" : "SQLite",
                  o.error.c_str());
      std::fflush(stdout);
      return false;
    }
  }
  return true;
}

// Under callgrind (--collect-atstart=no), QD_BENCH_CALLGRIND=ours or
// =sqlite collects the instructions of that side's runs of each workload
// (warm-up included, the untimed steps before them left out).
bool CountsInstructionsOf(const Workload& w, const std::function<int64_t()>& work) {
  static const char* side = std::getenv("QD_BENCH_CALLGRIND");
  if (!side || !RUNNING_ON_VALGRIND) return false;
  return std::strcmp(side, "sqlite") == 0 ? &work == &w.lite : &work == &w.ours;
}

std::optional<Measured> Measure(const Workload& w, const Sizes& s) {
  int64_t syncs = 0;  // ours: the syncs of the timed runs
  auto run = [&syncs, &w](const std::function<void()>& before, const std::function<int64_t()>& work) {
    if (before) {
      const Outcome b = Time([&] {
        before();
        return int64_t{0};
      });
      if (!b.ms) return b;
    }
    const int64_t from = sys::SyncCount();
    const bool counted = CountsInstructionsOf(w, work);
    if (counted) CALLGRIND_TOGGLE_COLLECT;
    Outcome o = Time(work);
    if (counted) CALLGRIND_TOGGLE_COLLECT;
    syncs += sys::SyncCount() - from;
    return o;
  };
  // Warm-up, then the runs, interleaved.
  const Outcome warmOurs = run(w.beforeOurs, w.ours);
  const Outcome warmLite = run(w.beforeLite, w.lite);
  if (!warmOurs.ms || !warmLite.ms) {
    std::printf("%-46s failed\n", w.name.c_str());
    if (!warmOurs.error.empty()) std::printf("    ours: %s\n", warmOurs.error.c_str());
    if (!warmLite.error.empty()) std::printf("    SQLite: %s\n", warmLite.error.c_str());
    std::fflush(stdout);
    return std::nullopt;
  }
  int64_t runs = s.runs;
  const double budgetMs = static_cast<double>(s.budgetSeconds) * 1000;
  if (*warmOurs.ms * static_cast<double>(runs) > budgetMs)
    runs = std::max<int64_t>(1, static_cast<int64_t>(budgetMs / std::max(*warmOurs.ms, 1.0)));
  std::vector<double> ours, lite, ratios;
  int64_t oursCount = warmOurs.count, liteCount = warmLite.count;
  syncs = 0;
  std::string error;
  for (int64_t r = 0; r < runs && error.empty(); ++r) {
    const Outcome o = run(w.beforeOurs, w.ours);
    const Outcome l = run(w.beforeLite, w.lite);
    if (!o.ms || !l.ms) {
      error = !o.ms ? "ours: " + o.error : "SQLite: " + l.error;
      break;
    }
    ours.push_back(*o.ms);
    lite.push_back(*l.ms);
    ratios.push_back(*l.ms > 0 ? *o.ms / *l.ms : 0);
    oursCount = o.count, liteCount = l.count;
  }
  if (ours.empty()) {
    std::printf("%-46s failed: %s\n", w.name.c_str(), error.c_str());
    return std::nullopt;
  }
  Measured m;
  m.name = w.name;
  m.ours = Median(ours), m.lite = Median(lite), m.ratio = Median(ratios);
  m.low = *std::min_element(ratios.begin(), ratios.end());
  m.high = *std::max_element(ratios.begin(), ratios.end());
  m.runs = ours.size();
  std::string against;
  if (w.bar > 0) {
    char b[48];
    std::snprintf(b, sizeof b, "  (bar %gx: %s)", w.bar, m.ratio <= w.bar ? "met" : "missed");
    against = b;
  }
  // Times under 10 ms keep three decimals.
  auto ms = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, v < 10 ? "%.3f" : "%.1f", v);
    return std::string(b);
  };
  std::printf("%-46s %10s %10s %7.2f  %5.2f-%-5.2f%s\n", w.name.c_str(), ms(m.ours).c_str(), ms(m.lite).c_str(), m.ratio,
              m.low, m.high, against.c_str());
  if (oursCount != liteCount)
    std::printf("    rows differ: ours %lld, SQLite %lld\n", static_cast<long long>(oursCount),
                static_cast<long long>(liteCount));
  if (m.runs < static_cast<size_t>(s.runs))
    std::printf("    %zu runs only: the warm-up of ours took %.0f ms (budget %lld s)\n", m.runs, *warmOurs.ms,
                static_cast<long long>(s.budgetSeconds));
  if (w.oursCommits > 0) {
      std::printf("    ours: %.1f syncs per commit\n",
                static_cast<double>(syncs) / static_cast<double>(w.oursCommits * static_cast<int64_t>(m.runs)));
  }
  if (w.units > 0)
    std::printf("    per %s: ours %.2f us, SQLite %.2f us\n", w.unit, m.ours * 1000 / static_cast<double>(w.units),
                m.lite * 1000 / static_cast<double>(w.units));
  if (!error.empty()) std::printf("    a run failed: %s\n", error.c_str());
  std::fflush(stdout);
  return m;
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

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

// ---- The workloads ----------------------------------------------------------

const char* kCreateItems[] = {
    "CREATE TABLE %s (Id LONG PRIMARY KEY, Name TEXT(50), Qty LONG, Price DOUBLE, Cat LONG)",
    "CREATE INDEX %sByName ON %s (Name)",
};
const char* kCreateLiteItems =
    "CREATE TABLE %s (Id INTEGER PRIMARY KEY, Name TEXT COLLATE NOCASE, Qty INTEGER, Price REAL, Cat INTEGER);"
    "CREATE INDEX %sByName ON %s (Name);";

std::string Fill(const char* pattern, const char* table) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, table, table, table);
  return buf;
}


void OursCreateItems(Ours& o, const char* table) {
  for (const char* p : kCreateItems) o.Exec(Fill(p, table));
}

// The table whose new rows meet a validation rule (Qty >= 0), take a default
// value (Price), have a parent row in Cats (Cat, with referential integrity)
// and a Yes/No column.
void OursCreateChecked(Ours& o) {
  o.Exec("CREATE TABLE Checked (Id LONG PRIMARY KEY, Name TEXT(50), Qty LONG, Price DOUBLE, Cat LONG, Flag YESNO)");
  auto fields = o.db->GetTableDefs()->Find(u"Checked")->GetFields();
  fields->Item(rt::Variant(u"Qty"))->SetProperty(u"ValidationRule", rt::Variant(u">=0"));
  fields->Item(rt::Variant(u"Price"))->SetProperty(u"DefaultValue", rt::Variant(u"1.5"));
  auto rel = o.db->CreateRelation(rt::Variant(u"CatsChecked"), rt::Variant(u"Cats"), rt::Variant(u"Checked"),
                                  rt::Variant(int32_t{0}));
  auto pair = rel->CreateField(u"CatId");
  pair->ForeignName = u"Cat";
  rel->Fields->items().Append(pair->Name, pair);
  o.db->GetRelations()->Append(rel);
}
const char* kCreateLiteChecked =
    "CREATE TABLE Checked (Id INTEGER PRIMARY KEY, Name TEXT COLLATE NOCASE, Qty INTEGER CHECK (Qty >= 0), "
    "Price REAL DEFAULT 1.5, Cat INTEGER REFERENCES Cats (CatId), Flag INTEGER)";

// Drops a table of ours when there is one.
void OursDropQuietly(Ours& o, const std::string& table) {
  rt::ErrState ignore;
  rt::Step(ignore, [&] { o.Exec("DROP TABLE " + table); });
}

// Rows [from, to) of a table of n rows written straight through the record
// writer (index upkeep included), below the SQL layer, in one transaction:
// the untimed fills.
int64_t OursWriteRows(Ours& o, const char* table, int64_t from, int64_t to, int64_t n,
                      bool (*only)(int64_t) = nullptr) {
  auto t = o.db->GetTableDefs()->Find(rt::Utf8ToUtf16(table));
  if (!t) rt::Raise(3078, u"sqlite_bench", u"no table");
  storage::TableDescriptor d = t->Descriptor;
  o.db->BeginTrans();
  try {
    for (int64_t i = from; i < to; ++i) {
      if (only && !only(i)) continue;
      const Row r = MakeRow(i, n);
      const std::vector<rt::Variant> values = {rt::Variant(static_cast<int32_t>(r.id)), rt::Variant(rt::Utf8ToUtf16(r.name)),
                                               rt::Variant(static_cast<int32_t>(r.qty)), rt::Variant(r.price),
                                               rt::Variant(static_cast<int32_t>(r.cat))};
      int32_t page = 0;
      int16_t slot = 0;
      rows::InsertRecord(o.db->FileState(), o.db->TotalPages, d, values, page, slot, false);
    }
  } catch (...) {
    rt::ErrState ignore;
    rt::Step(ignore, [&] { o.db->Rollback(); });
    throw;
  }
  o.db->CommitTrans();
  // The new counts over the same columns: the table keeps its layout.
  objects::AssignDescriptor(t->Descriptor, d);
  return to - from;
}

// INSERT statements for rows [from, to) of a table of n rows in one
// transaction; the rows inserted.
int64_t OursInsertRows(Ours& o, const char* table, int64_t from, int64_t to, int64_t n, bool checked = false) {
  o.db->BeginTrans();
  try {
    for (int64_t i = from; i < to; ++i) o.Exec(InsertText(table, MakeRow(i, n), checked));
  } catch (...) {
    rt::ErrState ignore;
    rt::Step(ignore, [&] { o.db->Rollback(); });
    throw;
  }
  o.db->CommitTrans();
  return to - from;
}

int64_t LiteInsertRows(Lite& l, const char* table, int64_t from, int64_t to, int64_t n, bool checked = false) {
  l.Exec("BEGIN");
  l.InsertRows(table, from, to, n, nullptr, checked);
  l.Exec("COMMIT");
  return to - from;
}

// The keys the runs of an insert workload write: a stretch of their own per
// workload (slot), a new part of it per run. A child starts far beyond the
// parent's runs, so that its rows are new to the files it copied.
struct InsertKeys {
  int64_t slot, perRun, run;
  int64_t Next() { return 1000000000 + slot * 100000000 + (run++) * perRun; }
};

// The delimited file of the import workload: a header and m rows.
void WriteImportFile(const std::string& path, int64_t m) {
  std::ofstream f(path, std::ios::binary);
  f << "Id,Name,Qty,Price,Cat\r\n";
  char line[160];
  for (int64_t i = 0; i < m; ++i) {
    const Row r = MakeRow(i, m);
    std::snprintf(line, sizeof line, "%lld,%s,%lld,%.2f,%lld\r\n", static_cast<long long>(r.id), r.name.c_str(),
                  static_cast<long long>(r.qty), r.price, static_cast<long long>(r.cat));
    f << line;
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// SQLite's side of the import, as its own shell imports a file: the lines
// split at the delimiter (the file has no quoted fields), one prepared
// INSERT in one transaction.
int64_t LiteImport(Lite& l, const std::string& path, const char* table) {
  const std::string text = ReadWholeFile(path);
  sqlite3_stmt* st = l.Prepare(std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, ?, ?)");
  l.Exec("BEGIN");
  int64_t rows = 0;
  size_t at = text.find('\n') + 1;  // past the header
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t lineEnd = end > at && text[end - 1] == '\r' ? end - 1 : end;
    int column = 1;
    size_t from = at;
    while (from <= lineEnd && column <= 5) {
      size_t comma = text.find(',', from);
      if (comma == std::string::npos || comma > lineEnd) comma = lineEnd;
      sqlite3_bind_text(st, column++, text.data() + from, static_cast<int>(comma - from), SQLITE_TRANSIENT);
      from = comma + 1;
    }
    l.Check(sqlite3_step(st));
    sqlite3_reset(st);
    ++rows;
    at = end + 1;
  }
  sqlite3_finalize(st);
  l.Exec("COMMIT");
  return rows;
}

int64_t OursImport(Ours& o, const std::string& path, const char* table) {
  const std::u16string text = rt::Utf8ToUtf16(ReadWholeFile(path));
  core::DelimitedReader records(text, u",");
  core::DelimitedRecord header;
  records.Next(header);
  core::InternalTableWatch watch;
  const core::DelimitedImport done =
      core::ImportDelimitedRecords(*o.db, rt::Utf8ToUtf16(table), header.fields, records, watch);
  if (done.failed > 0) rt::Raise(3000, u"sqlite_bench", rt::Utf8ToUtf16("import refused a record: ") + done.firstError);
  return done.stored;
}

// count statements in one transaction: ours as the texts text(k) gives,
// SQLite's as sql prepared once with bind(statement, k); each answers the
// rows the statements changed.
int64_t OursStatementsInOneTransaction(Ours& ours, int64_t count, const std::function<std::string(int64_t)>& text) {
  int64_t affected = 0;
  ours.db->BeginTrans();
  try {
    for (int64_t k = 0; k < count; ++k) {
      ours.Exec(text(k));
      affected += ours.Affected();
    }
  } catch (...) {
    rt::ErrState ignore;
    rt::Step(ignore, [&] { ours.db->Rollback(); });
    throw;
  }
  ours.db->CommitTrans();
  return affected;
}

int64_t LiteStatementsInOneTransaction(Lite& lite, const std::string& sql, int64_t count,
                                       const std::function<void(sqlite3_stmt*, int64_t)>& bind) {
  int64_t affected = 0;
  lite.Exec("BEGIN");
  sqlite3_stmt* st = lite.Prepare(sql);
  for (int64_t k = 0; k < count; ++k) {
    bind(st, k);
    lite.Check(sqlite3_step(st));
    sqlite3_reset(st);
    affected += sqlite3_changes(lite.db);
  }
  sqlite3_finalize(st);
  lite.Exec("COMMIT");
  return affected;
}

// Single-row DELETEs by key in a table whose Ids cover 0..keys-1 (those of
// Cat >= 90 gone when gappy), in one transaction on each side; each run
// deletes other keys.
void AddDeletesByKey(std::vector<Workload>& list, Ours& ours, Lite& lite, const char* table, int64_t keys,
                     bool gappy, bool child) {
  const int64_t deletes = std::max<int64_t>(1, std::min<int64_t>(1000, keys / 10));
  const int64_t stride = std::max<int64_t>(1, keys / deletes);
  auto runs = std::make_shared<std::pair<int64_t, int64_t>>(child ? stride - 1 : 0, child ? stride - 1 : 0);
  auto key = [=](int64_t k, int64_t run) {
    int64_t id = k * stride + run % stride;
    if (gappy && id % 100 >= 90) id -= 10;
    return id;
  };
  const std::string prefix = std::string("DELETE FROM ") + table + " WHERE Id = ";
  Workload w;
  w.id = std::string("deletes-") + table;
  w.name = std::to_string(deletes) + " DELETEs by key in " + table + " (" + std::to_string(keys) + " keys)";
  w.writes = true;
  w.oursCommits = 1;
  w.units = deletes;
  w.unit = "DELETE";
  w.ours = [&ours, runs, key, prefix, deletes] {
    const int64_t run = runs->first++;
    return OursStatementsInOneTransaction(ours, deletes, [&](int64_t k) { return prefix + std::to_string(key(k, run)); });
  };
  w.lite = [&lite, runs, key, prefix, deletes] {
    const int64_t run = runs->second++;
    return LiteStatementsInOneTransaction(lite, prefix + "?", deletes,
                                          [&](sqlite3_stmt* st, int64_t k) { sqlite3_bind_int64(st, 1, key(k, run)); });
  };
  list.push_back(std::move(w));
}

// Single-row UPDATEs by key of Items (Ids 0..keys-1, those of Cat >= 90
// left out), in one transaction on each side; each run sets other values.
// The keys are the last of each stride, which the DELETEs by key in Items
// (the first of each stride, one further each run) leave in place, so that
// every UPDATE finds its row.
void AddUpdatesByKey(std::vector<Workload>& list, Ours& ours, Lite& lite, int64_t keys) {
  const int64_t updates = std::max<int64_t>(1, std::min<int64_t>(1000, keys / 10));
  const int64_t stride = std::max<int64_t>(1, keys / updates);
  auto runs = std::make_shared<std::pair<int64_t, int64_t>>(0, 0);
  auto key = [=](int64_t k) {
    const int64_t id = k * stride + stride - 1;
    return id % 100 >= 90 ? id - 10 : id;
  };
  Workload w;
  w.id = "updates-Items";
  w.name = std::to_string(updates) + " UPDATEs by key in Items (" + std::to_string(keys) + " keys)";
  w.writes = true;
  w.oursCommits = 1;
  w.units = updates;
  w.unit = "UPDATE";
  w.bar = 1.5;
  w.ours = [&ours, runs, key, updates] {
    const int64_t run = runs->first++;
    return OursStatementsInOneTransaction(ours, updates, [&](int64_t k) {
      return "UPDATE Items SET Qty = " + std::to_string(run * updates + k) + " WHERE Id = " + std::to_string(key(k));
    });
  };
  w.lite = [&lite, runs, key, updates] {
    const int64_t run = runs->second++;
    return LiteStatementsInOneTransaction(lite, "UPDATE Items SET Qty = ? WHERE Id = ?", updates,
                                          [&](sqlite3_stmt* st, int64_t k) {
                                            sqlite3_bind_int64(st, 1, run * updates + k);
                                            sqlite3_bind_int64(st, 2, key(k));
                                          });
  };
  list.push_back(std::move(w));
}

// `inserts` INSERTs into a table in one transaction, new keys each run.
Workload InsertsInto(Ours& ours, Lite& lite, const char* table, int64_t rows, int64_t inserts, int64_t slot,
                     bool child, bool checked = false) {
  auto oursKeys = std::make_shared<InsertKeys>(InsertKeys{slot, inserts, child ? 1000 : 0});
  auto liteKeys = std::make_shared<InsertKeys>(*oursKeys);
  Workload w;
  w.id = std::string("inserts-") + table;
  w.name = std::to_string(inserts) + " inserts into " + table + " (" +
           (checked ? "a rule, a default, a parent, TRUE" : std::to_string(rows) + " rows") + ")";
  w.writes = true;
  w.oursCommits = 1;
  w.units = inserts;
  w.unit = "insert";
  const std::string t = table;
  w.ours = [&ours, oursKeys, t, inserts, checked] {
    const int64_t from = oursKeys->Next();
    return OursInsertRows(ours, t.c_str(), from, from + inserts, from + inserts, checked);
  };
  w.lite = [&lite, liteKeys, t, inserts, checked] {
    const int64_t from = liteKeys->Next();
    return LiteInsertRows(lite, t.c_str(), from, from + inserts, from + inserts, checked);
  };
  return w;
}

// A read-only workload: the same text on both sides.
Workload SameText(std::string id, std::string name, Ours& ours, Lite& lite, const std::string& sql, double bar = 0,
               bool big = false) {
  Workload w;
  w.id = std::move(id);
  w.name = std::move(name);
  w.bar = bar;
  w.big = big;
  w.ours = [&ours, sql] { return ours.Query(sql); };
  w.lite = [&lite, sql] { return lite.Query(sql); };
  return w;
}

Workload Setup(std::string name, std::function<int64_t()> ours, std::function<int64_t()> lite, bool big = false) {
  Workload w;
  w.id = "setup";
  w.name = std::move(name);
  w.setup = true;
  w.big = big;
  w.ours = std::move(ours);
  w.lite = std::move(lite);
  return w;
}

// Every workload and the setup steps between them, in the order they run.
// A child builds the same list and runs one of them.
std::vector<Workload> Workloads(Ours& ours, Lite& lite, const Sizes& s, const std::string& csv, bool child) {
  std::vector<Workload> list;
  const int64_t n = s.rows;
  // Whether the DELETE of 10% ran on each side (ours, SQLite): its rows are
  // put back before its next run, and after it only where it ran.
  auto deleted = std::make_shared<std::pair<bool, bool>>(false, false);

  list.push_back(Setup(
      "schema",
      [&ours, &s, csv] {
        ours.Exec("CREATE TABLE Cats (CatId LONG PRIMARY KEY, Label TEXT(30))");
        ours.db->BeginTrans();
        for (int c = 0; c < 100; ++c)
          ours.Exec("INSERT INTO Cats (CatId, Label) VALUES (" + std::to_string(c) + ", 'Category " + std::to_string(c) +
                    "')");
        ours.db->CommitTrans();
        OursCreateChecked(ours);
        WriteImportFile(csv, s.importRows);
        return int64_t{0};
      },
      [&lite] {
        lite.Exec("CREATE TABLE Cats (CatId INTEGER PRIMARY KEY, Label TEXT)");
        lite.Exec("BEGIN");
        for (int c = 0; c < 100; ++c)
          lite.Exec("INSERT INTO Cats VALUES (" + std::to_string(c) + ", 'Category " + std::to_string(c) + "')");
        lite.Exec("COMMIT");
        lite.Exec("PRAGMA foreign_keys = ON");
        lite.Exec(kCreateLiteChecked);
        return int64_t{0};
      },
      true));

  {
    Workload w;
    w.id = "bulk";
    w.name = "bulk insert " + std::to_string(n) + " rows, one transaction";
    w.writes = w.big = true;
    w.oursCommits = 1;
    w.units = n;
    w.unit = "row";
    w.beforeOurs = [&ours] {
      OursDropQuietly(ours, "Items");
      OursCreateItems(ours, "Items");
    };
    w.ours = [&ours, n] { return OursInsertRows(ours, "Items", 0, n, n); };
    w.beforeLite = [&lite] { lite.Exec(Fill("DROP TABLE IF EXISTS %s;", "Items") + Fill(kCreateLiteItems, "Items")); };
    w.lite = [&lite, n] { return LiteInsertRows(lite, "Items", 0, n, n); };
    list.push_back(std::move(w));
  }

  if (!s.big) {
    list.push_back(Setup(
        "the Wave, Small and Big tables",
        [&ours, &s, n] {
          ours.Exec("CREATE TABLE Wave (Id LONG PRIMARY KEY, Label TEXT(20))");
          ours.db->BeginTrans();
          for (int64_t i = 0; i < n; ++i)
            ours.Exec("INSERT INTO Wave (Id, Label) VALUES (" + std::to_string(i) + ", '" + WaveLabel(i, n) + "')");
          ours.db->CommitTrans();
          const int64_t small = std::max<int64_t>(1, s.bigRows / 100);
          OursCreateItems(ours, "Small");
          OursWriteRows(ours, "Small", 0, small, small);
          OursCreateItems(ours, "Big");
          OursWriteRows(ours, "Big", 0, s.bigRows, s.bigRows);
          return int64_t{0};
        },
        [&lite, &s, n] {
          lite.Exec("CREATE TABLE Wave (Id INTEGER PRIMARY KEY, Label TEXT)");
          lite.Exec("BEGIN");
          for (int64_t i = 0; i < n; ++i)
            lite.Exec("INSERT INTO Wave (Id, Label) VALUES (" + std::to_string(i) + ", '" + WaveLabel(i, n) + "')");
          lite.Exec("COMMIT");
          const int64_t small = std::max<int64_t>(1, s.bigRows / 100);
          lite.Exec(Fill(kCreateLiteItems, "Small"));
          LiteInsertRows(lite, "Small", 0, small, small);
          lite.Exec(Fill(kCreateLiteItems, "Big"));
          LiteInsertRows(lite, "Big", 0, s.bigRows, s.bigRows);
          return int64_t{0};
        }));
  }

  {
    Workload w;
    w.id = "lookups";
    w.name = std::to_string(s.lookups) + " point lookups by key";
    w.big = true;
    w.units = s.lookups;
    w.unit = "lookup";
    w.ours = [&ours, &s, n] {
      int64_t found = 0;
      for (int64_t k = 0; k < s.lookups; ++k) found += ours.Query(LookupSql(LookupKey(k, n)));
      return found;
    };
    w.lite = [&lite, &s, n] {
      sqlite3_stmt* st = lite.Prepare("SELECT Id, Name, Qty FROM Items WHERE Id = ?");
      int64_t found = 0;
      for (int64_t k = 0; k < s.lookups; ++k) {
        sqlite3_bind_int64(st, 1, LookupKey(k, n));
        found += lite.Drain(st);
      }
      sqlite3_finalize(st);
      return found;
    };
    list.push_back(std::move(w));
  }
  list.push_back(SameText("scan", "filtered scan", ours, lite, kScanSql, 1.5, true));
  list.push_back(SameText("count", "COUNT(*) of the table", ours, lite, kCountSql, 2, true));
  list.push_back(SameText("like", "LIKE 'prefix%' on an indexed text", ours, lite, kLikePrefixSql, 2, true));
  list.push_back(SameText("textrange", "text range on an indexed text", ours, lite, kTextRangeSql, 2, true));
  list.push_back(SameText("distinct", "SELECT DISTINCT of 100 values", ours, lite, kDistinctSql, 1.5));
  list.push_back(SameText("group", "GROUP BY with SUM and COUNT", ours, lite, kGroupSql, 1.5));
  list.push_back(SameText("join", "join on an indexed key", ours, lite, kJoinSql, 1.5));
  list.push_back(SameText("commajoin", "comma join with an equality", ours, lite, kCommaJoinSql, 1.5));
  list.push_back(SameText("insub", "IN (SELECT ...) over 100 rows", ours, lite, kInSubquerySql, 1.5));
  list.push_back(SameText("inlist", "IN list of 100 keys", ours, lite, InListSql(n), 1.5));
  {
    Workload w = SameText("top", "TOP 10 ... ORDER BY", ours, lite, kTopOursSql, 1.5);
    w.lite = [&lite] { return lite.Query(kTopLiteSql); };
    list.push_back(std::move(w));
    Workload x = SameText("topindexed", "TOP 10 ... ORDER BY an indexed column", ours, lite, kTopIndexedOursSql, 1.5);
    x.lite = [&lite] { return lite.Query(kTopIndexedLiteSql); };
    list.push_back(std::move(x));
  }
  {
    // Range lookups of 21 keys each, spread over the table.
    const int64_t ranges = std::min<int64_t>(s.lookups, 1000);
    Workload w;
    w.id = "ranges";
    w.name = std::to_string(ranges) + " range lookups of 21 keys";
    w.big = true;
    w.bar = 1.5;
    w.units = ranges;
    w.unit = "range";
    w.ours = [&ours, ranges, n] {
      int64_t found = 0;
      for (int64_t k = 0; k < ranges; ++k) found += ours.Query(RangeSql(LookupKey(k, n)));
      return found;
    };
    w.lite = [&lite, ranges, n] {
      sqlite3_stmt* st = lite.Prepare("SELECT Id, Qty FROM Items WHERE Id BETWEEN ?1 AND ?2");
      int64_t found = 0;
      for (int64_t k = 0; k < ranges; ++k) {
        sqlite3_bind_int64(st, 1, LookupKey(k, n));
        sqlite3_bind_int64(st, 2, LookupKey(k, n) + 20);
        found += lite.Drain(st);
      }
      sqlite3_finalize(st);
      return found;
    };
    list.push_back(std::move(w));
  }
  list.push_back(SameText("threejoin", "join of three tables", ours, lite, kThreeJoinSql, 1.5));
  list.push_back(SameText("threecomma", "comma join of three tables", ours, lite, kThreeCommaJoinSql, 1.5));
  list.push_back(SameText("leftjoin", "LEFT JOIN", ours, lite, kLeftJoinSql, 1.5));
  list.push_back(SameText("leftjoincount", "LEFT JOIN counted", ours, lite, kLeftJoinCountSql, 1.5));
  list.push_back(SameText("having", "GROUP BY with HAVING", ours, lite, kHavingSql, 1.5));
  if (!s.big) list.push_back(SameText("wave", "ORDER BY of rising then falling texts", ours, lite, kWaveSql, 1.5));
  {
    // One SELECT text run again and again; SQLite prepares it once.
    const int64_t repeats = 10000;
    const std::string again = LookupSql(LookupKey(7, n));
    Workload w;
    w.id = "again";
    w.name = "one SELECT run " + std::to_string(repeats) + " times";
    w.bar = 1.5;
    w.units = repeats;
    w.unit = "run";
    w.ours = [&ours, again, repeats] {
      int64_t found = 0;
      for (int64_t k = 0; k < repeats; ++k) found += ours.Query(again);
      return found;
    };
    w.lite = [&lite, again, repeats] {
      sqlite3_stmt* st = lite.Prepare(again);
      int64_t found = 0;
      for (int64_t k = 0; k < repeats; ++k) found += lite.Drain(st);
      sqlite3_finalize(st);
      return found;
    };
    list.push_back(std::move(w));
  }
  if (!s.big) {
    Workload w;
    w.id = "update";
    w.name = "UPDATE of 10% of the rows";
    w.writes = true;
    w.oursCommits = 1;
    w.bar = 1.5;
    w.ours = [&ours] {
      ours.Exec(kUpdateSql);
      return int64_t{ours.Affected()};
    };
    w.lite = [&lite] {
      lite.Exec(kUpdateSql);
      return int64_t{sqlite3_changes(lite.db)};
    };
    list.push_back(std::move(w));

    // The rows are put back before every run but the first.
    Workload d;
    d.id = "delete";
    d.name = kDeleteTenthName;
    d.writes = true;
    d.oursCommits = 1;
    d.bar = 1.5;
    d.beforeOurs = [&ours, deleted, n] {
      if (deleted->first) OursWriteRows(ours, "Items", 0, n, n, DeletedByTheDelete);
    };
    d.ours = [&ours, deleted] {
      ours.Exec(kDeleteSql);
      deleted->first = true;
      return int64_t{ours.Affected()};
    };
    d.beforeLite = [&lite, deleted, n] {
      if (!deleted->second) return;
      lite.Exec("BEGIN");
      lite.InsertRows("Items", 0, n, n, DeletedByTheDelete);
      lite.Exec("COMMIT");
    };
    d.lite = [&lite, deleted] {
      lite.Exec(kDeleteSql);
      deleted->second = true;
      return int64_t{sqlite3_changes(lite.db)};
    };
    list.push_back(std::move(d));
  }
  {
    // One-row INSERTs that each commit on their own: the cost of a commit.
    const int64_t single = std::min<int64_t>(s.lookups, 200);
    auto oursKeys = std::make_shared<InsertKeys>(InsertKeys{0, single, child ? 1000 : 0});
    auto liteKeys = std::make_shared<InsertKeys>(*oursKeys);
    Workload w;
    w.id = "commits";
    w.name = std::to_string(single) + " one-row INSERTs, each committing";
    w.writes = w.big = true;
    w.oursCommits = single;
    w.units = single;
    w.unit = "insert";
    w.ours = [&ours, oursKeys, single] {
      const int64_t from = oursKeys->Next();
      for (int64_t i = 0; i < single; ++i) ours.Exec(InsertText("Items", MakeRow(from + i, from + single)));
      return single;
    };
    w.lite = [&lite, liteKeys, single] {
      const int64_t from = liteKeys->Next();
      lite.InsertRows("Items", from, from + single, from + single);  // outside BEGIN: each row commits
      return single;
    };
    list.push_back(std::move(w));
  }
  {
    Workload w = InsertsInto(ours, lite, "Items", n, s.bigInserts, 1, child);
    w.big = true;
    list.push_back(std::move(w));
  }
  {
    Workload w;
    w.id = "import";
    w.name = "delimited import of " + std::to_string(s.importRows) + " rows";
    w.writes = true;
    w.oursCommits = (s.importRows + core::kImportRecordsPerTransaction - 1) / core::kImportRecordsPerTransaction;
    w.bar = 2;
    w.units = s.importRows;
    w.unit = "row";
    w.beforeOurs = [&ours] {
      OursDropQuietly(ours, "Imported");
      OursCreateItems(ours, "Imported");
    };
    w.ours = [&ours, csv] { return OursImport(ours, csv, "Imported"); };
    w.beforeLite = [&lite] {
      lite.Exec(Fill("DROP TABLE IF EXISTS %s;", "Imported") + Fill(kCreateLiteItems, "Imported"));
    };
    w.lite = [&lite, csv] { return LiteImport(lite, csv, "Imported"); };
    list.push_back(std::move(w));
  }
  if (!s.big) {
    const int64_t small = std::max<int64_t>(1, s.bigRows / 100);
    list.push_back(InsertsInto(ours, lite, "Small", small, s.bigInserts, 2, child));
    list.push_back(InsertsInto(ours, lite, "Big", s.bigRows, s.bigInserts, 3, child));
    list.push_back(InsertsInto(ours, lite, "Checked", 0, s.bigInserts, 4, child, true));
    // The cost of one delete should grow no faster than the depth of the
    // key's index.
    AddDeletesByKey(list, ours, lite, "Small", small, false, child);
    AddDeletesByKey(list, ours, lite, "Items", n, true, child);
    AddUpdatesByKey(list, ours, lite, n);
    AddDeletesByKey(list, ours, lite, "Big", s.bigRows, false, child);
    // A child's DELETE of 10% finds the rows.
    Workload putBack = Setup(
        "the deleted 10% put back",
        [&ours, deleted, n] {
          return deleted->first ? OursWriteRows(ours, "Items", 0, n, n, DeletedByTheDelete) : int64_t{0};
        },
        [&lite, deleted, n] {
          if (!deleted->second) return int64_t{0};
          lite.Exec("BEGIN");
          lite.InsertRows("Items", 0, n, n, DeletedByTheDelete);
          lite.Exec("COMMIT");
          return int64_t{0};
        });
    putBack.undoes = kDeleteTenthName;
    list.push_back(std::move(putBack));
  }
  return list;
}

bool Selected(const Workload& w, const Sizes& s);

// The front/back workloads (see the head of the file). Ours links the back
// end's table into the front end; SQLite attaches the back end's file.
// --only picks among them as among the others; the bytes read after a
// back-end query are counted on a whole run only.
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
  if (const Workload w = SameText("backjoin", "join of a local table with a back end's", ours, lite, join);
      Selected(w, s))
    Measure(w, s);
  const int64_t lookups = std::min<int64_t>(s.lookups, 1000);
  auto backLookup = [](int64_t k) {
    return "SELECT CatId, Label FROM BackCats WHERE CatId = " + std::to_string(k % 100);
  };
  {
    Workload w;
    w.name = std::to_string(lookups) + " keyed lookups in the back end";
    w.ours = [&] {
      int64_t found = 0;
      for (int64_t k = 0; k < lookups; ++k) found += ours.Query(backLookup(k));
      return found;
    };
    w.lite = [&] {
      int64_t found = 0;
      for (int64_t k = 0; k < lookups; ++k) found += lite.Query(backLookup(k));
      return found;
    };
    if (Selected(w, s)) Measure(w, s);
  }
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
  if (s.only.empty()) {
    const double oursBytes = bytesPerLookup([&](const std::string& q) { return ours.Query(q); });
    const double liteBytes = bytesPerLookup([&](const std::string& q) { return lite.Query(q); });
    std::printf("    bytes read per local lookup after a back-end query: ours %.1f, SQLite %.1f\n", oursBytes,
                liteBytes);
    std::fflush(stdout);
  }
  lite.Exec("DETACH DATABASE back");
  std::filesystem::remove(oursBack);
  std::filesystem::remove(liteBack);
}

// ---- Peak memory, one child process per workload and side ----------------

// A field of /proc/self/status in kB ("VmHWM"), or -1.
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

std::string Quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs one workload once on one side in a child process (this program with
// --child) on the files at `files`; its peak resident size in kB, which the
// child reads from its own /proc/self/status (VmHWM) as it ends.
std::optional<int64_t> ChildPeakKb(const Sizes& s, const std::string& id, const char* side, const std::string& files,
                                   const std::string& csv) {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return std::nullopt;
  std::string command = Quoted(self);
  for (const std::string& a : s.sizeArgs) command += " " + Quoted(a);
  command += " --child " + Quoted(id) + " --side " + side + " --files " + Quoted(files) + " --csv " +
             Quoted(csv) + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::optional<int64_t> kb;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    if (std::strncmp(line, "peak-kb ", 8) == 0) kb = std::atoll(line + 8);
    else std::printf("    child %s (%s): %s", id.c_str(), side, line);
  }
  if (::pclose(p) != 0) return std::nullopt;
  return kb;
}

void OpenLite(Lite& lite, const std::string& path) {
  if (sqlite3_open(path.c_str(), &lite.db) != SQLITE_OK) throw std::runtime_error("cannot open SQLite file");
  // The same durability and the same 8 MiB page cache as ours.
  lite.Exec("PRAGMA page_size=4096; PRAGMA cache_size=-8192; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
}

bool Selected(const Workload& w, const Sizes& s) {
  if (w.setup)
    return (!s.big || w.big) && (w.undoes.empty() || s.only.empty() || w.undoes.find(s.only) != std::string::npos);
  if (s.big && !w.big) return false;
  return s.only.empty() || w.name.find(s.only) != std::string::npos;
}

// A child: one workload once on one side (setup steps are in the files).
int RunChild(const Sizes& s) {
  Ours ours;
  Lite lite;
  try {
    const bool oursSide = s.childSide == "ours";
    if (oursSide) ours.db = ours.engine->OpenDatabase(rt::Utf8ToUtf16(s.childBase + ".accdb"));
    else OpenLite(lite, s.childBase + ".sqlite");
    for (const Workload& w : Workloads(ours, lite, s, s.childCsv, true)) {
      if (w.setup || w.id != s.childId) continue;
      const auto& before = oursSide ? w.beforeOurs : w.beforeLite;
      const auto& work = oursSide ? w.ours : w.lite;
      // Under callgrind the child runs a reading workload once to warm its
      // cache and counts the second run, on the files another run kept.
      const bool counted = CountsInstructionsOf(w, work) && !w.writes;
      if (before) before();
      if (counted) {
        work();
        CALLGRIND_TOGGLE_COLLECT;
      }
      work();
      if (counted) CALLGRIND_TOGGLE_COLLECT;
      if (ours.db) ours.db->Close();
      std::printf("peak-kb %lld\n", static_cast<long long>(StatusKb("VmHWM")));
      return 0;
    }
    std::printf("no workload %s\n", s.childId.c_str());
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    std::printf("error %d: %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
  }
  return 1;
}

void CopyFileOver(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void PrintMemory(const std::vector<Workload>& list, const Sizes& s, const std::string& base, const std::string& csv) {
  std::printf("\nPeak resident memory, one child process per workload and side (MB; a writing workload works on "
              "copies of the files):\n");
  std::printf("%-46s %10s %10s\n", "workload", "ours MB", "SQLite MB");
  const std::string copy = base + "_copy";
  for (const Workload& w : list) {
    if (w.setup || !Selected(w, s) || w.id.empty()) continue;
    std::optional<int64_t> kb[2];
    const char* sides[2] = {"ours", "sqlite"};
    for (int side = 0; side < 2; ++side) {
      std::string files = base;
      if (w.writes) {
        const char* ext = side == 0 ? ".accdb" : ".sqlite";
        CopyFileOver(base + ext, copy + ext);
        files = copy;
      }
      kb[side] = ChildPeakKb(s, w.id, sides[side], files, csv);
    }
    auto cell = [](const std::optional<int64_t>& k) {
      char b[32];
      if (!k) return std::string("failed");
      std::snprintf(b, sizeof b, "%.1f", static_cast<double>(*k) / 1024.0);
      return std::string(b);
    };
    std::printf("%-46s %10s %10s\n", w.name.c_str(), cell(kb[0]).c_str(), cell(kb[1]).c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove(copy + ".accdb");
  std::filesystem::remove(copy + ".sqlite");
}

}  // namespace

int main(int argc, char** argv) {
  Sizes s;
  if (!ParseArgs(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: qd_sqlite_bench [--quick] [--big] [--rows N] [--lookups N] [--big-rows N] [--big-inserts N] "
                 "[--import-rows N] [--runs N] [--only TEXT] [--memory] [--dir FOLDER]\n");
    return 2;
  }
  sys::KeepFreedMemoryForReuse();  // as the studio's own processes run
  if (!s.childId.empty()) return RunChild(s);

  const std::string base = s.dir + "/qd_sqlite_bench_" + std::to_string(::getpid());
  const std::string oursPath = base + ".accdb", litePath = base + ".sqlite", csv = base + ".csv";
  std::filesystem::remove(oursPath);
  std::filesystem::remove(litePath);

  std::printf("Durability: ours commits through its journal with fsync; SQLite runs with "
              "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL. Page caches: 8 MiB each.\n");
  std::printf("Rows %lld, lookups %lld, big table %lld rows + %lld inserts, import %lld rows; %lld runs after a "
              "warm-up; files in %s\n",
              static_cast<long long>(s.rows), static_cast<long long>(s.lookups), static_cast<long long>(s.bigRows),
              static_cast<long long>(s.bigInserts), static_cast<long long>(s.importRows),
              static_cast<long long>(s.runs), s.dir.c_str());
  std::printf("%-46s %10s %10s %7s  %s\n", "workload", "ours ms", "SQLite ms", "ratio", "spread (medians; ratio "
              "ours/SQLite)");

  Ours ours;
  Lite lite;
  int status = 0;
  std::vector<Workload> list;
  try {
    ours.db = ours.engine->CreateDatabase(rt::Utf8ToUtf16(oursPath), rt::Missing(), rt::Variant(int32_t{128}));
    OpenLite(lite, litePath);
    list = Workloads(ours, lite, s, csv, false);
    for (const Workload& w : list) {
      // The bulk insert fills Items, which the workloads after it read: left
      // out, it still runs once, untimed.
      if (w.id == "bulk" && !Selected(w, s)) {
        if (w.beforeOurs) w.beforeOurs();
        if (w.beforeLite) w.beforeLite();
        if (!RunSetup(w)) throw std::runtime_error("setup failed: " + w.name);
        continue;
      }
      if (!Selected(w, s)) continue;
      if (w.setup) {
        if (!RunSetup(w)) throw std::runtime_error("setup failed: " + w.name);
        continue;
      }
      Measure(w, s);
      if (w.id == "bulk")
        std::printf("    file sizes after the bulk insert: ours %lld bytes, SQLite %lld bytes\n",
                    static_cast<long long>(FileSize(oursPath)), static_cast<long long>(FileSize(litePath)));
    }
    if (!s.big) FrontAndBackEnds(ours, lite, base, s, s.rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qd_sqlite_bench: %s\n", e.what());
    status = 1;
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    std::fprintf(stderr, "qd_sqlite_bench: %s\n", rt::Utf16ToUtf8(e.description).c_str());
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
  if (status == 0 && s.memory) PrintMemory(list, s, base, csv);
  // QD_BENCH_KEEP_FILES=1 keeps the files for a child run under a profiler.
  if (const char* keep = std::getenv("QD_BENCH_KEEP_FILES"); keep && std::string(keep) == "1") {
    std::printf("Files kept: %s.accdb, .sqlite, .csv\n", base.c_str());
    return status;
  }
  std::filesystem::remove(oursPath);
  std::filesystem::remove(litePath);
  std::filesystem::remove(csv);
  return status;
}
