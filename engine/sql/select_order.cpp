// The last steps of the SELECT executor: DISTINCT, ORDER BY and TOP, in that
// order, so TOP counts the distinct rows in sorted order.
//
// The sort is a stable merge sort of positions, O(n log n) on any input;
// rows and locators are then moved together, so a sorted table result still
// reaches its stored rows. A result held in its store is not moved: the
// store reads its rows in the sorted order. A store that went partly to its
// scratch file is sorted in runs that are merged into a new store
// (SortSpilledResult), so that memory holds one run of rows at a time.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <string_view>
#include <utility>

#include "automation/text.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

// The items moved out of `items` in the order of the positions.
template <class T>
std::vector<T> TakeInOrder(std::vector<T>& items, const std::vector<size_t>& order) {
  std::vector<T> out;
  out.reserve(order.size());
  for (size_t i : order) out.push_back(std::move(items[i]));
  return out;
}

// Rows (and locators) in the order of the positions, which may name only
// the first rows of that order.
void Reorder(SelectRows& rows, const std::vector<size_t>& order) {
  const bool parallel = rows.Locators && rows.Locators->size() == rows.Rows->size();
  auto sorted = std::make_shared<objects::RowList>(TakeInOrder(*rows.Rows, order));
  if (parallel)
    rows.Locators = std::make_shared<objects::LocatorList>(TakeInOrder(*rows.Locators, order));
  rows.Rows = std::move(sorted);
}

std::vector<size_t> Identity(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  return order;
}

// How many units b shares with the start of a, at most upTo (a holds that
// many).
size_t CommonStart(std::u16string_view a, std::u16string_view b, size_t upTo) {
  size_t same = 0;
  while (same < upTo && same < b.size() && b[same] == a[same]) ++same;
  return same;
}

int32_t SignOf(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// The order of rows by key columns, over a list of rows or a result's
// store. A key column whose values are all of one class (texts, or numbers
// and dates, Nulls among either) is compared by keys made once per row, as
// SortKeyOf makes them: numbers in one array, text folds one after another
// in one text; any other column is compared value by value. Each row also
// gets a head: a number whose order agrees with the first key's (the number
// itself, or the fold's first units after the part every fold shares), so
// that most comparisons of a sort are one comparison of heads.
class RowOrder {
 public:
  struct Entry {
    uint64_t head;
    size_t row;
  };

  RowOrder(const objects::RowList& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending)
      : list_(&rows), count_(rows.size()), keys_(keys), descending_(descending) {
    Prepare();
  }
  // The store's rows as it reads them now; every key is one of its columns.
  RowOrder(const objects::ResultRows& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending)
      : store_(&rows), count_(rows.size()), keys_(keys), descending_(descending) {
    Prepare();
  }

  // Whether every key column compares by keys made once per row, none
  // value by value.
  bool ByKeys() const {
    return std::none_of(columns_.begin(), columns_.end(), [](const KeyColumn& c) { return c.form == Form::Values; });
  }
  Entry EntryOf(size_t row) const { return {heads_.empty() ? 0 : heads_[row], row}; }
  bool Before(const Entry& a, const Entry& b) const {
    if (a.head != b.head) return a.head < b.head;
    return Compare(a.row, b.row) < 0;
  }

  int32_t Compare(size_t a, size_t b) const {
    for (size_t k = 0; k < keys_.size(); ++k) {
      const KeyColumn& column = columns_[k];
      int32_t c;
      if (column.form == Form::Values) {
        const size_t at = static_cast<size_t>(keys_[k]);
        c = list_ ? CompareStoredValues((*list_)[a][at], (*list_)[b][at], descending_[k])
                  : CompareStoredValues(store_->Value(a, at), store_->Value(b, at), descending_[k]);
      } else {
        c = CompareKeys(column, a, b);
        if (descending_[k]) c = -c;
      }
      if (c != 0) return c;
    }
    return 0;
  }

 private:
  enum class Form : uint8_t { Values, Numbers, Texts };
  struct KeyColumn {
    Form form = Form::Values;
    std::vector<uint8_t> nulls;        // per row
    std::vector<double> numbers;       // Numbers: per row
    std::u16string folds;              // Texts: the folds, one after another
    std::vector<size_t> starts;        // Texts: where each row's fold starts, and the end
    std::vector<std::u16string> ties;  // Texts: per row, SortKey::tie; empty when no row has one
  };

  // One row's value of a key column, as ReadColumn takes it: Null, a text's
  // characters, or another value.
  struct KeyValue {
    bool null = false;
    bool text = false;
    std::u16string_view chars;  // a text's
    const rt::Variant* other = nullptr;
    rt::Variant held;  // other, when the store made it
  };

  void Prepare() {
    columns_.resize(keys_.size());
    for (size_t k = 0; k < keys_.size(); ++k) ReadColumn(static_cast<size_t>(keys_[k]), columns_[k]);
    if (!columns_.empty()) MakeHeads(columns_[0], descending_[0]);
  }

  // False when the row has no such column.
  bool ValueOf(size_t row, size_t at, KeyValue& out) const {
    out.other = nullptr;
    if (list_) {
      if (at >= (*list_)[row].size()) return false;
      const rt::Variant& v = (*list_)[row][at];
      out.null = v.isNull();
      out.text = v.isString();
      if (out.text) out.chars = v.str();
      else out.other = &v;
      return true;
    }
    if (at >= store_->Columns()) return false;
    const rt::VarType kind = store_->Kind(row, at);
    out.null = kind == rt::VarType::Null;
    out.text = kind == rt::VarType::String;
    if (out.text) {
      out.chars = store_->Text(row, at);
    } else if (!out.null) {
      out.held = store_->Value(row, at);
      out.other = &out.held;
    }
    return true;
  }

  void ReadColumn(size_t at, KeyColumn& column) const {
    const size_t n = count_;
    bool numbers = false, texts = false;
    column.nulls.assign(n, 0);
    std::u16string tie;
    KeyValue v;
    for (size_t i = 0; i < n; ++i) {
      if (!ValueOf(i, at, v)) return FallBack(column);
      if (v.null) {
        column.nulls[i] = 1;
        if (texts) column.starts.push_back(column.folds.size());
        if (numbers) column.numbers.push_back(0);
        continue;
      }
      if (v.text) {
        if (numbers) return FallBack(column);
        if (!texts) {
          texts = true;
          column.starts.reserve(n + 1);
          column.starts.assign(i, 0);
          column.folds.reserve(n * (v.chars.size() + 1));
        }
        column.starts.push_back(column.folds.size());
        if (AppendTextSortKey(v.chars, column.folds, tie)) {
          column.ties.resize(n);
          column.ties[i] = std::move(tie);
          tie.clear();
        }
        continue;
      }
      const std::optional<SortKey> key = SortKeyOf(*v.other);
      if (!key || texts) return FallBack(column);
      if (!numbers) {
        numbers = true;
        column.numbers.assign(i, 0);
        column.numbers.reserve(n);
      }
      column.numbers.push_back(key->number);
    }
    if (texts) {
      column.form = Form::Texts;
      column.starts.push_back(column.folds.size());
    } else {
      // A column of Nulls alone compares as numbers do.
      column.form = Form::Numbers;
      column.numbers.resize(n, 0);
    }
  }

  static void FallBack(KeyColumn& column) { column = KeyColumn(); }

  std::u16string_view FoldOf(const KeyColumn& column, size_t row) const {
    const size_t start = column.starts[row];
    return std::u16string_view(column.folds.data() + start, column.starts[row + 1] - start);
  }

  // CompareSortKey of the two rows' keys, ascending.
  int32_t CompareKeys(const KeyColumn& column, size_t a, size_t b) const {
    const bool nullA = column.nulls[a] != 0, nullB = column.nulls[b] != 0;
    if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
    if (column.form == Form::Numbers) {
      const double x = column.numbers[a], y = column.numbers[b];
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    int c = FoldOf(column, a).compare(FoldOf(column, b));
    if (c == 0 && !column.ties.empty() && (!column.ties[a].empty() || !column.ties[b].empty())) {
      const std::u16string_view x = column.ties[a].empty() ? FoldOf(column, a) : column.ties[a];
      const std::u16string_view y = column.ties[b].empty() ? FoldOf(column, b) : column.ties[b];
      c = x.compare(y);
    }
    return SignOf(c);
  }

  // Heads in the order of the column's keys (Null lowest), turned around
  // for a descending key; rows whose heads are equal compare their keys.
  void MakeHeads(const KeyColumn& column, bool descending) {
    const size_t n = count_;
    if (column.form == Form::Values) return;
    heads_.assign(n, 0);
    if (column.form == Form::Numbers) {
      for (size_t i = 0; i < n; ++i) {
        if (column.nulls[i]) continue;
        const double d = column.numbers[i];
        if (d != d) {  // NaN compares equal to every number: heads cannot order it
          heads_.clear();
          return;
        }
        const uint64_t bits = std::bit_cast<uint64_t>(d == 0 ? 0.0 : d);
        heads_[i] = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
      }
    } else {
      // The part every fold shares orders nothing: the head starts after it.
      size_t shared = std::u16string::npos;
      std::u16string_view first;
      for (size_t i = 0; i < n && shared != 0; ++i) {
        if (column.nulls[i]) continue;
        const std::u16string_view fold = FoldOf(column, i);
        if (shared == std::u16string::npos) {
          first = fold;
          shared = fold.size();
          continue;
        }
        shared = CommonStart(first, fold, shared);
      }
      if (shared == std::u16string::npos) shared = 0;
      // Eight units of a byte each when every fold's first eight units after
      // the shared part are below 256, else four of 16 bits: either way a
      // head orders as the units it holds, a missing unit as 0.
      const auto make = [&](size_t units, size_t bits) {
        char16_t seen = 0;  // every unit taken, or-ed
        for (size_t i = 0; i < n; ++i) {
          if (column.nulls[i]) continue;
          const std::u16string_view fold = FoldOf(column, i);
          uint64_t head = 0;
          for (size_t j = 0; j < units; ++j) {
            const char16_t unit = shared + j < fold.size() ? fold[shared + j] : 0;
            seen |= unit;
            head = (head << bits) | unit;
          }
          heads_[i] = head;
        }
        return seen;
      };
      if (make(8, 8) >= 0x100) make(4, 16);
    }
    if (descending)
      for (uint64_t& head : heads_) head = ~head;
  }

  const objects::RowList* list_ = nullptr;      // the rows, or
  const objects::ResultRows* store_ = nullptr;  // the store that holds them
  size_t count_;                                // rows
  const std::vector<int32_t>& keys_;
  const std::vector<bool>& descending_;
  std::vector<KeyColumn> columns_;
  std::vector<uint64_t> heads_;  // per row; empty: the first key has none
};

// Entries in the order of their heads, entries of one head in the order
// they came: a radix sort of a byte per pass, passing over a byte that every
// head holds alike (as the high bytes of texts that share their first units).
void SortByHeads(std::vector<RowOrder::Entry>& entries) {
  const size_t n = entries.size();
  std::array<std::array<size_t, 256>, 8> counts{};
  for (const RowOrder::Entry& e : entries)
    for (size_t pass = 0; pass < 8; ++pass) ++counts[pass][(e.head >> (8 * pass)) & 0xFF];
  std::vector<RowOrder::Entry> sorted;
  for (size_t pass = 0; pass < 8; ++pass) {
    std::array<size_t, 256>& at = counts[pass];
    if (at[(entries[0].head >> (8 * pass)) & 0xFF] == n) continue;
    size_t next = 0;
    for (size_t& count : at) next += std::exchange(count, next);
    sorted.resize(n);
    for (const RowOrder::Entry& e : entries) sorted[at[(e.head >> (8 * pass)) & 0xFF]++] = e;
    entries.swap(sorted);
  }
}

// Below this many rows a merge sort of the entries is cheaper than the
// radix passes.
constexpr size_t kRadixRows = 256;

// Entries (at least one) in the order of their heads and, among equal
// heads, of byKeys, entries of equal keys in the order they came: a radix
// sort of the heads, then a merge sort of each run of equal heads.
template <class Less>
void SortByHeadsThenKeys(std::vector<RowOrder::Entry>& entries, const Less& byKeys) {
  SortByHeads(entries);
  for (auto run = entries.begin(); run != entries.end();) {
    const auto end = std::find_if(run + 1, entries.end(), [&](const RowOrder::Entry& e) { return e.head != run->head; });
    if (end - run > 16) {
      std::stable_sort(run, end, byKeys);
    } else {
      // A short run: an insertion sort, which keeps equal rows in place.
      for (auto i = run + 1; i < end; ++i)
        for (auto j = i; j > run && byKeys(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
    }
    run = end;
  }
}

// Sorts the positions order[low..high], O(n log n) on any input, keeping
// rows of equal keys in the order they came: by heads (a merge sort, or for
// many rows a radix sort and a merge sort of each run of equal heads by the
// keys).
void StableSort(std::vector<size_t>& order, int64_t low, int64_t high, const RowOrder& rows) {
  if (low >= high) return;
  std::vector<RowOrder::Entry> entries;
  entries.reserve(static_cast<size_t>(high - low + 1));
  for (int64_t i = low; i <= high; ++i) entries.push_back(rows.EntryOf(order[static_cast<size_t>(i)]));
  if (entries.size() < kRadixRows) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const RowOrder::Entry& a, const RowOrder::Entry& b) { return rows.Before(a, b); });
  } else {
    SortByHeadsThenKeys(entries, [&](const RowOrder::Entry& a, const RowOrder::Entry& b) {
      return rows.Compare(a.row, b.row) < 0;
    });
  }
  for (size_t i = 0; i < entries.size(); ++i) order[static_cast<size_t>(low) + i] = entries[i].row;
}

// ---- The sort of a result store that went partly to its scratch file ----
//
// The store's rows are sorted a run at a time (as many rows as the store's
// read cache, widened for the sort to four times its blocks and at most
// kSortCachedBlocks, holds the cells of): the run's keys are made in the
// order the rows were added, sorted in memory, and the run's rows copied in
// that order into a store of its own, which keeps almost nothing in memory.
// The runs are merged, at most twice the store's cached blocks at once (and
// at most kMergeFanIn), into a new store that holds the rows in sorted order, so that the result is read
// front to back. Values go from store to store as cells, never as Variants.
// A row's key is one text that orders as RowOrder compares rows: per key
// column a mark for Null (the lowest) or a value, then a number's ordered
// bits or a text's fold, ending in a unit below every unit it holds, and
// where its tie stands; the column's units turned around when it sorts
// descending. Rows of equal keys keep the order they came in: each run is
// sorted stably, and the merge takes the earlier run's row first.

constexpr size_t kSortCachedBlocks = 32;
constexpr size_t kMergeFanIn = 64;

// Appends a unit of a fold: 0 and 1 become two units from 1 up, so that the
// unit 0 ends a fold below every unit of it.
void AppendFoldUnit(std::u16string& key, char16_t unit) {
  if (unit >= 2) {
    key.push_back(unit);
  } else {
    key.push_back(1);
    key.push_back(static_cast<char16_t>(unit + 1));
  }
}

void AppendFold(std::u16string& key, std::u16string_view fold) {
  if (std::none_of(fold.begin(), fold.end(), [](char16_t unit) { return unit < 2; })) {
    key.append(fold);
  } else {
    for (const char16_t unit : fold) AppendFoldUnit(key, unit);
  }
  key.push_back(0);
}

// Builds the keys of the rows of one sort; false once a key column held both
// a text and another value, or a value without a key (the values then
// compare themselves: RowOrder's fallback).
class SortKeyWriter {
 public:
  SortKeyWriter(const std::vector<int32_t>& keys, const std::vector<bool>& descending)
      : keys_(keys), descending_(descending), texts_(keys.size(), 0), numbers_(keys.size(), 0) {}

  bool Append(const objects::ResultRows& store, size_t row, std::u16string& key) {
    for (size_t k = 0; k < keys_.size(); ++k) {
      const size_t start = key.size();
      const size_t at = static_cast<size_t>(keys_[k]);
      const rt::VarType kind = store.Kind(row, at);
      if (kind == rt::VarType::Null) {
        key.push_back(0);
      } else if (kind == rt::VarType::String) {
        texts_[k] = 1;
        key.push_back(1);
        tie_.clear();
        // The fold is made in place; the rare fold holding a unit below 2
        // is written again unit by unit.
        const size_t foldAt = key.size();
        const bool tied = AppendTextSortKey(store.Text(row, at), key, tie_);
        const bool plain = std::none_of(key.begin() + static_cast<std::ptrdiff_t>(foldAt), key.end(),
                                        [](char16_t unit) { return unit < 2; });
        if (!plain || tied) fold_.assign(key, foldAt);
        if (plain) {
          key.push_back(0);
        } else {
          key.resize(foldAt);
          AppendFold(key, fold_);
        }
        // Rows of equal folds are ordered by their ties, a row without one
        // standing with its fold: a mark says whether the tie is below the
        // fold (1), the same or none (2) or above it (3), and only a tie
        // that differs follows, so the fold is not written twice.
        const int c = tied ? SignOf(std::u16string_view(tie_).compare(fold_)) : 0;
        key.push_back(static_cast<char16_t>(2 + c));
        if (c != 0) AppendFold(key, tie_);
      } else {
        const std::optional<SortKey> sortKey = SortKeyOf(store.Value(row, at));
        if (!sortKey) return false;
        numbers_[k] = 1;
        const double d = sortKey->number;
        uint64_t bits = std::bit_cast<uint64_t>(d == 0 ? 0.0 : d);
        bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
        key.push_back(1);
        for (int shift = 48; shift >= 0; shift -= 16) key.push_back(static_cast<char16_t>(bits >> shift));
      }
      if (texts_[k] && numbers_[k]) return false;
      if (descending_[k])
        for (size_t i = start; i < key.size(); ++i) key[i] = static_cast<char16_t>(~key[i]);
    }
    return true;
  }

 private:
  const std::vector<int32_t>& keys_;
  const std::vector<bool>& descending_;
  std::vector<uint8_t> texts_, numbers_;  // per key column: a text, another value seen
  std::u16string fold_, tie_;
};

// A store for a run: its filled blocks go to its scratch file at once.
std::unique_ptr<objects::ResultRows> RunStore(size_t columns) {
  auto run = std::make_unique<objects::ResultRows>(columns);
  run->SetMemoryBound(0, 1);
  return run;
}

// Merges the runs (each row its key, then its values) into out, whose rows
// are the key too when keepKeys, else the values alone. Every key begins
// with the same `shared` units; the four after them make a number that
// orders most rows without their keys. A run's key is read in place: the
// run is read again only once its row has left the heap.
void MergeRuns(std::vector<std::unique_ptr<objects::ResultRows>>& runs, objects::ResultRows& out, bool keepKeys,
               size_t shared, const ExprContext& ctx) {
  struct Head {
    size_t run;
    size_t row;
    std::u16string_view key;  // past the shared units
    uint64_t order;           // the key's first four units
  };
  const auto headOf = [shared](size_t run, size_t row, std::u16string_view key) {
    Head head{run, row, key.substr(shared), 0};
    for (size_t u = 0; u < 4; ++u) head.order = (head.order << 16) | (u < head.key.size() ? head.key[u] : 0);
    return head;
  };
  std::vector<Head> heads;
  for (size_t r = 0; r < runs.size(); ++r)
    if (!runs[r]->empty()) heads.push_back(headOf(r, 0, runs[r]->Text(0, 0)));
  // Of equal keys the earlier run's row comes first: the runs hold the rows
  // in the order they came.
  const auto later = [](const Head& a, const Head& b) {
    if (a.order != b.order) return a.order > b.order;
    const int c = a.key.compare(b.key);
    return c != 0 ? c > 0 : a.run > b.run;
  };
  std::make_heap(heads.begin(), heads.end(), later);
  size_t emitted = 0;
  while (!heads.empty()) {
    if ((++emitted & 0xFFF) == 0) ctx.CheckStop();
    std::pop_heap(heads.begin(), heads.end(), later);
    Head& head = heads.back();
    const objects::ResultRows& run = *runs[head.run];
    for (size_t c = keepKeys ? 0 : 1; c < run.Columns(); ++c) out.PushFrom(run, head.row, c);
    if (++head.row < run.size()) {
      head = headOf(head.run, head.row, run.Text(head.row, 0));
      std::push_heap(heads.begin(), heads.end(), later);
    } else {
      runs[head.run].reset();  // its scratch file goes
      heads.pop_back();
    }
  }
}

// Sorts rows.Result, which went partly to its scratch file, into a new store
// in sorted order. False (the store unchanged) when the keys cannot be made:
// the caller sorts the values.
bool SortSpilledResult(SelectRows& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending,
                       const ExprContext& ctx) {
  objects::ResultRows& store = *rows.Result;
  const size_t columns = store.Columns(), n = store.size();
  const size_t cached = store.CachedBlocks();
  const size_t fanIn = std::clamp<size_t>(2 * cached, 2, kMergeFanIn);
  store.SetCachedBlocks(std::min(4 * cached, kSortCachedBlocks));
  const size_t runRows = store.RowsInCachedBlocks();
  SortKeyWriter writer(keys, descending);
  std::vector<std::unique_ptr<objects::ResultRows>> runs;
  auto sorted = std::make_shared<objects::ResultRows>(columns);
  std::u16string keyText;
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // per row of the run: its key in keyText
  std::vector<RowOrder::Entry> entries;  // per row of the run: its head and its place in the run
  std::u16string firstOfAll;             // the first run's first key
  size_t sharedByAll = 0;                // the units every key shares
  for (size_t first = 0; first < n; first += runRows) {
    const size_t end = std::min(n, first + runRows);
    keyText.clear();
    spans.clear();
    entries.clear();
    for (size_t r = first; r < end; ++r) {
      if ((r & 0xFFF) == 0) ctx.CheckStop();
      const size_t start = keyText.size();
      if (!writer.Append(store, r, keyText)) {
        store.SetCachedBlocks(cached);
        return false;
      }
      spans.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(keyText.size() - start));
    }
    const auto keyOf = [&](uint32_t i) {
      return std::u16string_view(keyText).substr(spans[i].first, spans[i].second);
    };
    // The units every key of the run shares order nothing (a mark and the
    // common start of texts, as in a column of codes): each head holds the
    // units after them, so that most rows are ordered by heads alone.
    size_t shared = spans.empty() ? 0 : spans[0].second;
    const std::u16string_view firstKey = spans.empty() ? std::u16string_view() : keyOf(0);
    for (uint32_t i = 1; i < spans.size() && shared > 0; ++i) shared = CommonStart(firstKey, keyOf(i), shared);
    // What every key of every run shares, for the merge.
    if (first == 0) {
      firstOfAll.assign(firstKey);
      sharedByAll = shared;
    } else {
      sharedByAll = CommonStart(firstOfAll, firstKey, std::min(sharedByAll, shared));
    }
    // Eight units of a byte each when all of them are below 256, else four
    // of 16 bits, as the heads of the sort in memory.
    const auto makeHeads = [&](size_t units, size_t bits) {
      char16_t seen = 0;
      entries.clear();
      for (uint32_t i = 0; i < spans.size(); ++i) {
        const std::u16string_view key = keyOf(i);
        uint64_t head = 0;
        for (size_t u = shared; u < shared + units; ++u) {
          const char16_t unit = u < key.size() ? key[u] : 0;
          seen |= unit;
          head = (head << bits) | unit;
        }
        entries.push_back({head, i});
      }
      return seen;
    };
    if (makeHeads(8, 8) >= 0x100) makeHeads(4, 16);
    const auto byKeys = [&](const RowOrder::Entry& a, const RowOrder::Entry& b) {
      return keyOf(static_cast<uint32_t>(a.row)).substr(shared) < keyOf(static_cast<uint32_t>(b.row)).substr(shared);
    };
    if (entries.size() < kRadixRows) {
      std::stable_sort(entries.begin(), entries.end(), [&](const RowOrder::Entry& a, const RowOrder::Entry& b) {
        return a.head != b.head ? a.head < b.head : byKeys(a, b);
      });
    } else {
      SortByHeadsThenKeys(entries, byKeys);
    }
    const bool only = runs.empty() && end == n;
    objects::ResultRows* to = sorted.get();
    if (!only) {
      runs.push_back(RunStore(columns + 1));
      to = runs.back().get();
    }
    for (const RowOrder::Entry& e : entries) {
      if (!only) to->PushText(keyOf(static_cast<uint32_t>(e.row)));
      for (size_t c = 0; c < columns; ++c) to->PushFrom(store, first + e.row, c);
    }
  }
  std::u16string().swap(keyText);
  rows.Result = nullptr;  // the rows are in the runs now; the store and its file go
  while (runs.size() > fanIn) {
    std::vector<std::unique_ptr<objects::ResultRows>> merged;
    for (size_t first = 0; first < runs.size(); first += fanIn) {
      std::vector<std::unique_ptr<objects::ResultRows>> group;
      for (size_t i = first; i < std::min(runs.size(), first + fanIn); ++i) group.push_back(std::move(runs[i]));
      merged.push_back(RunStore(columns + 1));
      MergeRuns(group, *merged.back(), true, sharedByAll, ctx);
    }
    runs = std::move(merged);
  }
  if (!runs.empty()) MergeRuns(runs, *sorted, false, sharedByAll, ctx);
  rows.Result = std::move(sorted);
  return true;
}

bool EndsWithWord(const std::u16string& item, std::u16string_view upperWord) {
  if (item.size() <= upperWord.size()) return false;
  const size_t at = item.size() - upperWord.size();
  const char16_t before = item[at - 1];
  if (before != u' ' && before != u'\t') return false;
  if (rt::UpperCase(std::u16string_view(item).substr(at)) != upperWord) return false;
  // The word must stand outside brackets: "[Item Desc]" ends with "]".
  int depth = 0;
  for (size_t i = 0; i < at; ++i) {
    if (item[i] == u'[') ++depth;
    if (item[i] == u']' && depth > 0) --depth;
  }
  return depth == 0;
}

}  // namespace

void ParseOrderByItem(std::u16string_view item, std::u16string& name, bool& descending) {
  name = GetBareName(OrderByItemHead(item, descending));
}

std::u16string OrderByItemHead(std::u16string_view item, bool& descending) {
  const std::u16string s = rt::Trim(item);
  descending = EndsWithWord(s, u"DESC");
  if (descending) return rt::Trim(std::u16string_view(s).substr(0, s.size() - 4));
  if (EndsWithWord(s, u"ASC")) return rt::Trim(std::u16string_view(s).substr(0, s.size() - 3));
  return s;
}

int32_t OrderByPosition(std::u16string_view head, size_t columns) {
  if (head.empty() || head.size() > 9) return 0;
  int32_t n = 0;
  for (char16_t ch : head) {
    if (ch < u'0' || ch > u'9') return 0;
    n = n * 10 + (ch - u'0');
  }
  if (n < 1 || static_cast<size_t>(n) > columns)
    rt::Raise(3075, u"Database.OpenRecordset",
              u"ORDER BY " + std::u16string(head) + u" names no column: the select list gives " +
                  rt::IntToText(static_cast<int64_t>(columns)) + u". Write a column's name or its place from 1.");
  return n;
}

int32_t CompareSortKeys(const objects::RowData& a, const objects::RowData& b, const std::vector<int32_t>& keys,
                        const std::vector<bool>& descending) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const size_t at = static_cast<size_t>(keys[k]);
    const int32_t c = CompareStoredValues(a[at], b[at], descending[k]);
    if (c != 0) return c;
  }
  return 0;
}

void QuickSortRows(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high,
                   const std::vector<int32_t>& keys, const std::vector<bool>& descending) {
  StableSort(order, low, high, RowOrder(rows, keys, descending));
}

void SortRows(objects::RowList& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending) {
  if (rows.size() < 2) return;
  std::vector<size_t> order = Identity(rows.size());
  QuickSortRows(order, rows, 0, static_cast<int64_t>(rows.size()) - 1, keys, descending);
  rows = TakeInOrder(rows, order);
}

void SortRowRange(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high, int32_t column,
                  bool descending) {
  const std::vector<int32_t> keys{column};
  const std::vector<bool> directions{descending};
  StableSort(order, low, high, RowOrder(rows, keys, directions));
}

void SortRowCollection(objects::RowList& rows, int32_t column, bool descending) {
  if (rows.size() < 2) return;
  std::vector<size_t> order = Identity(rows.size());
  SortRowRange(order, rows, 0, static_cast<int64_t>(rows.size()) - 1, column, descending);
  rows = TakeInOrder(rows, order);
}

void ApplyDistinct(SelectRows& rows, const ExprContext& ctx) {
  rows.Locators = nullptr;
  if (rows.Rows->size() < 2) return;
  RemoveDuplicateRows(*rows.Rows, static_cast<int32_t>(rows.Descriptor.Columns.size()), ctx.stop);
}

OrderKeys ReadOrderKeys(const storage::TableDescriptor& d, std::u16string_view orderBy) {
  const size_t width = d.Columns.size();
  OrderKeys out;
  for (const std::u16string& item : SplitTopLevelCommas(orderBy)) {
    if (item.empty()) continue;
    bool desc = false;
    const std::u16string head = OrderByItemHead(item, desc);
    if (head.empty()) continue;
    int32_t at = -1;
    if (const int32_t position = OrderByPosition(head, width)) {
      at = position - 1;
    } else if (IsSingleName(head)) {
      // "t.x" prefers the column x of t when the result has one.
      at = FindQualifiedColumn(d, GetNameQualifier(head), GetBareName(head));
    } else {
      size_t length = 0;
      // An aggregate is the value of a group, which only a result column holds.
      if (FindAggregateCall(head, length) > 0) continue;
      at = static_cast<int32_t>(width + out.computed.size());
      out.computed.push_back(head);
    }
    if (at < 0) continue;
    out.keys.push_back(at);
    out.descending.push_back(desc);
  }
  return out;
}

TopRows::TopRows(size_t limit, std::vector<int32_t> keys, std::vector<bool> descending)
    : limit_(limit), keys_(std::move(keys)), descending_(std::move(descending)) {
  heap_.reserve(std::min<size_t>(limit, 1024));
}

bool TopRows::Before(const Entry& a, const Entry& b) const {
  const int32_t c = CompareSortKeys(a.row, b.row, keys_, descending_);
  return c != 0 ? c < 0 : a.arrival < b.arrival;
}

bool TopRows::Admits(const objects::RowData& row) const {
  if (limit_ == 0) return false;
  // A row that ties with the last one kept comes after it, so it stays out.
  return heap_.size() < limit_ || CompareSortKeys(row, heap_.front().row, keys_, descending_) < 0;
}

void TopRows::Push(objects::RowData row) {
  if (limit_ == 0) return;
  const auto before = [this](const Entry& a, const Entry& b) { return Before(a, b); };
  if (heap_.size() == limit_) {
    std::pop_heap(heap_.begin(), heap_.end(), before);
    heap_.pop_back();
  }
  heap_.push_back({std::move(row), arrivals_++});
  std::push_heap(heap_.begin(), heap_.end(), before);
}

objects::RowList TopRows::Take() {
  std::sort_heap(heap_.begin(), heap_.end(), [this](const Entry& a, const Entry& b) { return Before(a, b); });
  objects::RowList out;
  out.reserve(heap_.size());
  for (Entry& e : heap_) out.push_back(std::move(e.row));
  heap_.clear();
  return out;
}

namespace {

// Sorts the rows by the keys read from an ORDER BY; trees holds the trees
// of its expressions made so far (in the order of order.computed), each
// made as its first value is computed.
bool SortByOrder(SelectRows& rows, const OrderKeys& order, std::vector<ExprTree>& trees, const ExprContext& ctx,
                 size_t limit) {
  const size_t width = rows.Descriptor.Columns.size();
  const std::vector<int32_t>& keys = order.keys;
  const std::vector<bool>& descending = order.descending;
  const std::vector<std::u16string>& computed = order.computed;  // expressions whose values are sorted on
  if (keys.empty()) return false;
  if (rows.Result) {
    // Sorted by keys of its own columns, the store takes the order of its
    // rows; a column compared value by value would make its values at every
    // comparison, so such a sort reads them as rows.
    objects::ResultRows& store = *rows.Result;
    if (computed.empty() && limit == 0 && store.Columns() == width) {
      if (store.size() < 2) return true;
      if (store.Spilled()) {
        if (SortSpilledResult(rows, keys, descending, ctx)) return true;
      }
    }
    if (computed.empty() && limit == 0 && store.Columns() == width && !store.Spilled()) {
      const RowOrder byKeys(store, keys, descending);
      if (byKeys.ByKeys()) {
        std::vector<size_t> positions = Identity(store.size());
        StableSort(positions, 0, static_cast<int64_t>(positions.size()) - 1, byKeys);
        store.SetOrder(std::vector<uint32_t>(positions.begin(), positions.end()));
        return true;
      }
    }
    ExpandResult(rows);
  }
  if (rows.Rows->size() < 2) return true;
  for (const auto& row : *rows.Rows)
    if (row.size() < width) return false;  // cannot happen for rows this executor built
  // An expression's value for each row is computed once, kept after the
  // row's columns while the rows are sorted, then dropped.
  if (!computed.empty()) {
    std::vector<rt::Variant> values;
    values.reserve(rows.Rows->size() * computed.size());
    SelectRowCursor cursor(rows.Descriptor, *rows.Rows);
    for (size_t i = 0; i < rows.Rows->size(); ++i) {
      ctx.CheckStop();
      cursor.MoveTo(i);
      for (size_t k = 0; k < computed.size(); ++k) {
        if (trees.size() <= k) trees.push_back(CachedRowExpr(computed[k], ctx));
        values.push_back(Evaluate(*trees[k], &cursor, ctx));
      }
    }
    size_t next = 0;
    for (auto& row : *rows.Rows) {
      row.resize(width);
      for (size_t k = 0; k < computed.size(); ++k) row.push_back(std::move(values[next++]));
    }
  }
  std::vector<size_t> positions = Identity(rows.Rows->size());
  const RowOrder sortOrder(*rows.Rows, keys, descending);
  if (limit > 0 && limit < positions.size()) {
    // Only the first rows are kept: they are picked in O(n log limit), ties
    // in the order the rows came, as the full stable sort would give them.
    std::vector<RowOrder::Entry> entries;
    entries.reserve(positions.size());
    for (size_t i : positions) entries.push_back(sortOrder.EntryOf(i));
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(limit), entries.end(),
                      [&](const RowOrder::Entry& a, const RowOrder::Entry& b) {
                        if (sortOrder.Before(a, b)) return true;
                        return !sortOrder.Before(b, a) && a.row < b.row;
                      });
    positions.resize(limit);
    for (size_t i = 0; i < limit; ++i) positions[i] = entries[i].row;
  } else {
    StableSort(positions, 0, static_cast<int64_t>(positions.size()) - 1, sortOrder);
  }
  Reorder(rows, positions);
  if (!computed.empty())
    for (auto& row : *rows.Rows) row.resize(width);
  return true;
}

// An ORDER BY as read against the columns of the rows it sorts.
struct KeptOrder {
  std::u16string text;
  std::vector<std::pair<std::u16string, std::u16string>> columns;  // each column's name and table
  OrderKeys order;
  std::vector<ExprTree> trees;  // those of order.computed made so far
};

bool KeptFor(const KeptOrder& kept, std::u16string_view orderBy, const storage::TableDescriptor& d) {
  if (kept.text != orderBy || kept.columns.size() != d.Columns.size()) return false;
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (kept.columns[i].first != d.Columns[i].Name || kept.columns[i].second != d.Columns[i].TableName) return false;
  return true;
}

}  // namespace

bool ApplyOrderBy(SelectRows& rows, std::u16string_view orderBy, const ExprContext& ctx, size_t limit) {
  const OrderKeys order = ReadOrderKeys(rows.Descriptor, orderBy);
  std::vector<ExprTree> trees;
  return SortByOrder(rows, order, trees, ctx, limit);
}

bool ApplyPlanOrder(SelectRows& rows, std::u16string_view orderBy, bool sourceRows, const ExprContext& ctx,
                    size_t limit) {
  std::shared_ptr<const KeptOrder> kept;
  if (const std::shared_ptr<const void>& slot = OrderBySlot(ctx, sourceRows)) {
    auto found = std::static_pointer_cast<const KeptOrder>(slot);
    if (KeptFor(*found, orderBy, rows.Descriptor)) kept = std::move(found);
  }
  if (!kept) {
    auto made = std::make_shared<KeptOrder>();
    made->order = ReadOrderKeys(rows.Descriptor, orderBy);  // a place beyond the columns raises: nothing is kept
    made->text.assign(orderBy);
    for (const storage::ColumnDescriptor& c : rows.Descriptor.Columns) made->columns.emplace_back(c.Name, c.TableName);
    OrderBySlot(ctx, sourceRows) = made;
    kept = std::move(made);
  }
  std::vector<ExprTree> trees = kept->trees;
  const bool sorted = SortByOrder(rows, kept->order, trees, ctx, limit);
  if (trees.size() > kept->trees.size()) {
    // The trees made in this run serve the next ones; making them may have
    // emptied the slot (the store moved on), so it is filled after.
    auto withTrees = std::make_shared<KeptOrder>(*kept);
    withTrees->trees = std::move(trees);
    OrderBySlot(ctx, sourceRows) = std::move(withTrees);
  }
  return sorted;
}

void ApplyTop(SelectRows& rows, int32_t count, bool percent) {
  if (count <= 0 || rows.Rows->empty()) return;
  const int64_t total = static_cast<int64_t>(rows.Rows->size());
  int64_t limit = percent ? (int64_t{count} * total + 99) / 100 : int64_t{count};
  if (limit < 0) limit = 0;
  if (total <= limit) return;
  rows.Rows->resize(static_cast<size_t>(limit));
  if (rows.Locators && static_cast<int64_t>(rows.Locators->size()) > limit)
    rows.Locators->resize(static_cast<size_t>(limit));
}

}  // namespace sql
