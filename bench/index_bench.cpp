// Index upkeep throughput: rows inserted into a table with a Long primary key
// and a Text index, the index pages kept in memory so that only the tree
// work is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "automation/text.h"
#include "automation/variant.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_store.h"
#include "engine/index/index_test_support.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_upkeep.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"

namespace {

constexpr int32_t kTdef = 3;

// Each iteration builds its own store, table and definition inside the timed loop, so both trees
// grow from empty and this small setup counts in the figure along with the inserts.
void BM_InsertRowsIntoTwoIndexes(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    idx::MemoryIndexStore store(4);
    store.textKeysFitted = store.textKeys.CatalogLearned = true;  // no learning from the table itself
    storage::TableDescriptor table = idx::testing::MakeTable(
        u"Items", kTdef, {{u"ID", 4, true, 4}, {u"Name", 10, false, 0}, {u"Qty", 3, true, 2}});
    std::vector<idx::testing::RealIndexDef> defs = {{{0}, {1}, 0x01, 0}, {{1}, {1}, 0x00, 0}};
    // Each index gets its own empty leaf as root before the first row goes in.
    for (auto& d : defs) {
      d.root = store.AllocatePage(idx::page::kTypeLeaf, kTdef);
      store.pages[d.root] = idx::testing::EmptyLeaf(kTdef);
    }
    idx::Bytes tdef = idx::testing::StoreDefinition(store, kTdef, idx::testing::BuildDefinition(table, defs));
    for (int32_t i = 0; i < rows; ++i) {
      // Both row counts used below share no factor with 7919, so each name occurs once, in
      // scattered order: with 100000 rows, i = 13 gives 102947 % 100000 = 2947. The product passes
      // 32 bits at a million rows, hence int64_t.
      std::u16string name = u"Name " + std::u16string(rt::Utf8ToUtf16(std::to_string((int64_t{i} * 7919) % rows)));
      idx::RowValues values{rt::Variant(i), rt::Variant(name), rt::Variant(static_cast<int16_t>(i % 100))};
      table.RowCount = i + 1;
      // Every row gets a distinct page and slot pair, 200 to a page: i = 450 gives page 12, slot
      // 50.
      idx::SyncTableRealIndexes(store, table, tdef, idx::kIndexInsert, &values, 10 + i / 200,
                                static_cast<int16_t>(i % 200), 0, 0, nullptr);
      // Done after every row, so this write is part of the measured cost.
      store.WritePage(kTdef, tdef);
    }
    state.counters["pages"] = static_cast<double>(store.TotalPages());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
// One iteration is enough, as it already inserts every row.
BENCHMARK(BM_InsertRowsIntoTwoIndexes)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
