// What the readers' damage checks cost beside the work they guard: keyed
// lookups, range counts, whole scans, the count of the whole table and
// inserts through SQL on a table of 20000 rows with two indexes and long
// values, and the checks alone on the pages those statements read (an index
// leaf, a data page, the definition, the slot tables counted, a row's
// layout).
// Run it under callgrind too for the share of instructions in the checks
// (CheckIndexPage, SlotTableDamage, DefinitionDamage, ClaimLongValues,
// CheckRowCount), e.g. valgrind --tool=callgrind --toggle-collect='*BM_*'
// qd_damage_checks_bench --benchmark_filter=BM_LookupByKey, then
// callgrind_annotate --inclusive=yes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "automation/text.h"
#include "automation/variant.h"
#include "engine/index/index_check.h"
#include "engine/index/real_index.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/table_cursor.h"
#include "engine/sql/sql_layer.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/data_page_slots.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/table_def.h"

namespace {

constexpr int kRows = 20000;

std::u16string Num(int64_t v) { return rt::U(std::to_string(v)); }

// One database for every benchmark, in a scratch folder of its own.
struct BenchDatabase {
  std::string dir;
  std::shared_ptr<objects::DBEngine> engine = sql::NewEngine();
  objects::DatabasePtr db;
  int32_t nextId = kRows + 1;

  BenchDatabase() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qd_damage_bench_XXXXXX";
    dir = ::mkdtemp(pattern.data());
    db = engine->CreateDatabase(rt::U(dir + "/b.accdb"), rt::Missing(), rt::Variant(int32_t{128}), false);
    sql::ExecuteSql(*db, u"CREATE TABLE t (id LONG PRIMARY KEY, grp LONG, s TEXT(40), m MEMO)");
    sql::ExecuteSql(*db, u"CREATE INDEX ixGrp ON t (grp)");
    db->BeginTrans();
    for (int i = 1; i <= kRows; ++i) {
      const std::u16string memo(i % 50 == 0 ? 5000 : 20, static_cast<char16_t>(u'a' + i % 26));
      sql::ExecuteSql(*db, u"INSERT INTO t (id, grp, s, m) VALUES (" + Num(i) + u", " + Num(i % 97) + u", 'name " +
                               Num(i) + u"', '" + memo + u"')");
    }
    db->CommitTrans();
  }
  ~BenchDatabase() {
    db->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  storage::Bytes Page(int32_t p) { return storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, p); }
  const storage::TableDescriptor& Table() { return db->TableDefs->Find(u"t")->Descriptor; }
  int64_t Rows(const std::u16string& select) {
    rt::Arg arg{rt::Variant(select)};
    const rt::Variant v = db->OpenRecordset(rt::Args(&arg, 1));
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
    int64_t n = 0;
    if (rs && rs->RecordCount() > 0)
      for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) benchmark::DoNotOptimize(rs->GetFieldValue(0)), ++n;
    return n;
  }
};

BenchDatabase& Db() {
  static BenchDatabase* d = new BenchDatabase;
  return *d;
}

void BM_LookupByKey(benchmark::State& state) {
  BenchDatabase& d = Db();
  int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.Rows(u"SELECT s FROM t WHERE id = " + Num(1 + (i++ * 7919) % kRows)));
}
BENCHMARK(BM_LookupByKey)->Unit(benchmark::kMicrosecond);

void BM_LookupByGroup(benchmark::State& state) {
  BenchDatabase& d = Db();
  int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.Rows(u"SELECT id FROM t WHERE grp = " + Num(i++ % 97)));
}
BENCHMARK(BM_LookupByGroup)->Unit(benchmark::kMicrosecond);

void BM_RangeCount(benchmark::State& state) {
  BenchDatabase& d = Db();
  int64_t i = 0;
  for (auto _ : state) {
    const int64_t low = 1 + (i++ * 613) % (kRows - 200);
    benchmark::DoNotOptimize(
        d.Rows(u"SELECT COUNT(*) FROM t WHERE id BETWEEN " + Num(low) + u" AND " + Num(low + 150)));
  }
}
BENCHMARK(BM_RangeCount)->Unit(benchmark::kMicrosecond);

void BM_WholeScan(benchmark::State& state) {
  BenchDatabase& d = Db();
  for (auto _ : state) benchmark::DoNotOptimize(d.Rows(u"SELECT SUM(grp), COUNT(m) FROM t"));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WholeScan)->Unit(benchmark::kMillisecond);

// COUNT(*) of the whole table: the stored count, answered once the data
// pages' slot tables hold as many rows.
void BM_CountWholeTable(benchmark::State& state) {
  BenchDatabase& d = Db();
  for (auto _ : state) benchmark::DoNotOptimize(d.Rows(u"SELECT COUNT(*) FROM t"));
}
BENCHMARK(BM_CountWholeTable)->Unit(benchmark::kMicrosecond);

void BM_InsertRow(benchmark::State& state) {
  BenchDatabase& d = Db();
  d.db->BeginTrans();
  for (auto _ : state) {
    const int32_t id = d.nextId++;
    sql::ExecuteSql(*d.db, u"INSERT INTO t (id, grp, s, m) VALUES (" + Num(id) + u", " + Num(id % 97) +
                               u", 'name', 'short')");
  }
  d.db->CommitTrans();
}
BENCHMARK(BM_InsertRow)->Unit(benchmark::kMicrosecond);

// The checks alone, on pages of the table.
void BM_CheckIndexLeaf(benchmark::State& state) {
  BenchDatabase& d = Db();
  const storage::TableDescriptor& t = d.Table();
  const std::vector<int32_t> roots = objects::TdefIndexRoots(d.Page(t.TdefPage));
  // The first leaf under the primary key's root: a full one.
  storage::Bytes page = d.Page(roots.at(0));
  while (page[0] == 3) {
    const idx::IndexPageFindings f = idx::CheckIndexPage(page);
    const storage::Bytes& e = f.first;
    const int32_t child = (e[e.size() - 4] << 24) | (e[e.size() - 3] << 16) | (e[e.size() - 2] << 8) | e[e.size() - 1];
    page = d.Page(child);
  }
  for (auto _ : state) benchmark::DoNotOptimize(idx::CheckIndexPage(page));
  state.counters["entries_bytes"] = 3616 - storage::Le16(page.data() + 2);
}
BENCHMARK(BM_CheckIndexLeaf)->Unit(benchmark::kMicrosecond);

void BM_CheckDataPageSlots(benchmark::State& state) {
  BenchDatabase& d = Db();
  const storage::Bytes page = d.Page(d.Table().FirstDataPage);
  for (auto _ : state) benchmark::DoNotOptimize(storage::SlotTableDamage(page, 1));
  state.counters["slots"] = storage::Le16(page.data() + 12);
}
BENCHMARK(BM_CheckDataPageSlots)->Unit(benchmark::kMicrosecond);

void BM_CountRowSlots(benchmark::State& state) {
  BenchDatabase& d = Db();
  rows::FilePageSource source(d.db->FileState(), d.db->TotalPages);
  for (auto _ : state) benchmark::DoNotOptimize(rows::CountRowSlots(source, d.Table()));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CountRowSlots)->Unit(benchmark::kMicrosecond);

// A row's layout (its offsets checked) read from a data page.
void BM_ReadRowLayout(benchmark::State& state) {
  BenchDatabase& d = Db();
  const storage::Bytes page = d.Page(d.Table().FirstDataPage);
  const int32_t start = storage::Le16(page.data() + 14) & 0x1FFF;
  const storage::Bytes row(page.begin() + start, page.end());
  rows::StoredRowLayout layout;
  for (auto _ : state) {
    rows::ReadRowLayout(row, 0, static_cast<int32_t>(row.size()), d.Table(), layout);
    benchmark::DoNotOptimize(layout.offsets.data());
  }
}
BENCHMARK(BM_ReadRowLayout)->Unit(benchmark::kNanosecond);

void BM_ParseDefinition(benchmark::State& state) {
  BenchDatabase& d = Db();
  const int32_t tdef = d.Table().TdefPage;
  for (auto _ : state)
    benchmark::DoNotOptimize(storage::CatalogReader::ParseTableDef(d.db->FileState(), d.db->TotalPages, tdef, u"t"));
}
BENCHMARK(BM_ParseDefinition)->Unit(benchmark::kMicrosecond);

}  // namespace

// The database is built before the first benchmark, so that a profile
// collected inside the benchmarks alone (callgrind's --toggle-collect='*BM_*')
// holds none of the set-up.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)Db();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
