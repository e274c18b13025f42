// The datasheet grid on big tables: the time of opening a table, painting a
// page, jumping to the last page and paging back, at 10 000 and 1 000 000
// rows (--small N, --big N), each step's best of --repeats N (5) runs printed
// with the ratio big/small; then
// sorting and filtering a table of --sort-rows N (100 000) rows through the
// grid against the same ORDER BY and WHERE read to the end in SQLite. Files
// go to QD_BENCH_DIR, else $TMPDIR, else /tmp. Runs under the offscreen Qt
// platform. Build it Release for figures.
#include <sqlite3.h>

#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "automation/text.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/runtime/form_runtime.h"
#include "engine/catalog/record_writer.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "ui/browser_window.h"
#include "ui/drawing_surface.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Dir() {
  const char* dir = std::getenv("QD_BENCH_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::u16string RowName(int64_t i) { return u"Name " + rt::Utf8ToUtf16(std::to_string((i * 7919) % 100003)); }
int32_t RowQty(int64_t i) { return static_cast<int32_t>((i * 31) % 97); }

// A table T (Id, Name, Qty) of n rows written through the record writer.
objects::DatabasePtr MakeTable(const std::string& path, int64_t n) {
  std::filesystem::remove(path);
  auto engine = sql::NewEngine();
  auto db = engine->CreateDatabase(rt::Utf8ToUtf16(path));
  rt::Arg create[] = {rt::Variant(std::u16string(u"CREATE TABLE T (Id LONG, Name TEXT(50), Qty LONG)"))};
  db->Execute(create);
  auto t = db->GetTableDefs()->Find(u"T");
  storage::TableDescriptor d = t->Descriptor;
  db->BeginTrans();
  db->MakeDatabaseCurrent(false);
  for (int64_t i = 0; i < n; ++i) {
    const std::vector<rt::Variant> values = {rt::Variant(static_cast<int32_t>(i)), rt::Variant(RowName(i)),
                                             rt::Variant(RowQty(i))};
    int32_t page = 0;
    int16_t slot = 0;
    rows::InsertRecord(db->FileState(), db->TotalPages, d, values, page, slot, false);
  }
  db->CommitTrans();
  t->Descriptor = d;
  return db;
}

struct Grid {
  classic::FormRuntime runtime;
  classic::LookupCache lookups;
  ui::DrawingSurface canvas;
  QScrollBar scrollBar{Qt::Vertical};
  std::unique_ptr<classic::DatasheetGrid> grid;
  explicit Grid(const objects::DatabasePtr& db) {
    canvas.resize(954, 522);
    classic::DatasheetContext c;
    c.runtime = &runtime;
    c.lookups = &lookups;
    c.database = [db] { return rt::Variant(rt::ObjectPtr(db)); };
    c.viewMode = [] { return 0; };
    c.recordDirty = [] { return false; };
    grid = std::make_unique<classic::DatasheetGrid>(c, &canvas, &scrollBar);
    grid->DatasheetSourceName = u"T";
    grid->DatasheetAllowNew = true;
  }
  void Open(const objects::DatabasePtr& db, const std::u16string& sql) {
    rt::Arg args[] = {rt::Variant(sql)};
    runtime.SetCurrentRecordset(db->OpenRecordset(args));
  }
};

struct Steps {
  double read = 0, open = 0, paint = 0, last = 0, back = 0;
};

// Each step's best time over --repeats runs, each run on a grid and a
// recordset of its own, so that a busy machine's pauses count less.
Steps Measure(int64_t n, int repeats) {
  const std::string path = Dir() + "/qd_datasheet_bench_" + std::to_string(n) + ".accdb";
  auto db = MakeTable(path, n);
  Steps best;
  for (int r = 0; r < repeats; ++r) {
    Grid g(db);
    Steps s;
    s.read = Ms([&] { g.Open(db, u"SELECT * FROM [T]"); });
    s.open = Ms([&] { g.grid->RefreshDatasheet(); });
    s.paint = Ms([&] { g.grid->RefreshDatasheet(); });
    const rt::Variant rs = g.runtime.GetCurrentRecordset();
    s.last = Ms([&] {
      rt::CallMember(rs, u"MoveLast", rt::CallKind::Method);
      g.grid->RefreshDatasheet();
    });
    const int32_t visible = g.grid->CountVisibleDatasheetRows();
    s.back = Ms([&] {
      g.grid->DatasheetUserScrolled = true;
      g.grid->DatasheetTopRow = std::max(0, g.grid->DatasheetTopRow - visible);
      g.grid->RefreshDatasheet();
    });
    auto keep = [&](double& to, double t) { to = r == 0 ? t : std::min(to, t); };
    keep(best.read, s.read);
    keep(best.open, s.open);
    keep(best.paint, s.paint);
    keep(best.last, s.last);
    keep(best.back, s.back);
  }
  db->Close();
  std::filesystem::remove(path);
  return best;
}

double SqliteMs(sqlite3* db, const char* sql) {
  return Ms([&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      (void)sqlite3_column_int(st, 0);
      (void)sqlite3_column_text(st, 1);
      (void)sqlite3_column_int(st, 2);
    }
    sqlite3_finalize(st);
  });
}

void SortAndFilter(int64_t n) {
  const std::string path = Dir() + "/qd_datasheet_bench_sort.accdb";
  const std::string lite = Dir() + "/qd_datasheet_bench_sort.sqlite";
  auto db = MakeTable(path, n);
  std::filesystem::remove(lite);
  sqlite3* s = nullptr;
  sqlite3_open(lite.c_str(), &s);
  sqlite3_exec(s, "CREATE TABLE T (Id INTEGER, Name TEXT, Qty INTEGER); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s, "INSERT INTO T VALUES (?, ?, ?)", -1, &ins, nullptr);
  for (int64_t i = 0; i < n; ++i) {
    const std::string name = rt::Utf16ToUtf8(RowName(i));
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, RowQty(i));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);

  Grid g(db);
  struct Case {
    const char* what;
    std::u16string ours;
    const char* sqlite;
  } cases[] = {{"sort", u"SELECT * FROM [T] ORDER BY [Name] DESC", "SELECT * FROM T ORDER BY Name DESC"},
               {"filter", u"SELECT * FROM [T] WHERE [Qty] = 7", "SELECT * FROM T WHERE Qty = 7"}};
  for (const Case& c : cases) {
    // The previous case's result is released first, outside the timing: its
    // destructor is no part of this statement's work.
    g.runtime.ForgetCurrentRecordset();
    g.grid->ForgetMeasuredRecordset();
    const double ours = Ms([&] {
      g.Open(db, c.ours);
      g.grid->RefreshDatasheet();
    });
    const double theirs = SqliteMs(s, c.sqlite);
    std::printf("%-7s %8lld rows: grid %9.2f ms  SQLite %9.2f ms  ratio %5.2f\n", c.what, static_cast<long long>(n),
                ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }
  sqlite3_close(s);
  db->Close();
  std::filesystem::remove(path);
  std::filesystem::remove(lite);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t small = 10000, big = 1000000, sortRows = 100000, repeats = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int64_t v = std::atoll(argv[i + 1]);
    if (a == "--small") small = v;
    else if (a == "--big") big = v;
    else if (a == "--sort-rows") sortRows = v;
    else if (a == "--repeats") repeats = std::max<int64_t>(v, 1);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
  const Steps a = Measure(small, static_cast<int>(repeats)), b = Measure(big, static_cast<int>(repeats));
  auto line = [&](const char* step, double x, double y) {
    std::printf("%-34s %8lld rows %9.2f ms  %8lld rows %9.2f ms  ratio %6.2f\n", step, static_cast<long long>(small),
                x, static_cast<long long>(big), y, x > 0 ? y / x : 0.0);
  };
  line("engine reads the table (open)", a.read, b.read);
  line("first paint (widths from 50 rows)", a.open, b.open);
  line("paint a page", a.paint, b.paint);
  line("jump to the last page", a.last, b.last);
  line("page back", a.back, b.back);
  SortAndFilter(sortRows);
  return 0;
}
