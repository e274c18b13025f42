// Helpers of the DDL statement tests: a fresh database made by the engine,
// reopened from its file on demand, with row and definition access.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_walk.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/index/text_key_calibration.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/rows/data_page.h"
#include "engine/rows/row_decoder.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/sql_layer.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/row_locator.h"
#include "sys/fault.h"
#include "sys/power_loss.h"

namespace sql::testing {

using objects::testing::ExpectError;
using objects::testing::ReadFileBytes;

// A statement and the error that refuses it.
struct Refusal {
  const char16_t* sql;
  int32_t number;
  const char16_t* description;
};

struct DdlDb {
  objects::testing::Scratch s;
  objects::DatabasePtr db;
  std::string file = "d.accdb";

  DdlDb() {
    db = s.Create(file);
  }
  ~DdlDb() {
    if (db) db->Close();
  }
  // Closes the database and opens its file again (journal recovery included).
  void Reopen() {
    db->Close();
    db = s.Open(file);
  }
  storage::Bytes FileBytes() const { return ReadFileBytes(s.dir / file); }
  std::shared_ptr<objects::TableDef> Table(std::u16string_view name) { return db->TableDefs->Find(name); }
  // The definition as the file holds it now.
  storage::TableDescriptor Stored(std::u16string_view name) {
    auto t = Table(name);
    EXPECT_TRUE(t) << rt::Utf16ToUtf8(name);
    return storage::CatalogReader::ParseTableDef(db->FileState(), db->TotalPages, t->Descriptor.TdefPage,
                                                 std::u16string(name));
  }
  idx::TableRows Rows(std::u16string_view name) {
    std::vector<storage::RowLocator> locators;
    return idx::ScanTableRows(db->FileState(), db->TotalPages, Stored(name), locators);
  }
  // MSysObjects rows of that type and name.
  int CatalogRows(int16_t type, std::u16string_view name) {
    int n = 0;
    for (auto& row : objects::testing::Rows(*db, u"MSYSOBJECTS").rows)
      n += objects::CatalogLong(objects::testing::Cell(*db, u"MSYSOBJECTS", row, u"TYPE")) == type &&
           rt::TextEquals(objects::CatalogText(objects::testing::Cell(*db, u"MSYSOBJECTS", row, u"NAME")), name);
    return n;
  }
  // Every real index of the table holds exactly one entry per stored row, in
  // strictly ascending key order; returns the number of real indexes.
  size_t ExpectIndexesCoverRows(std::u16string_view name, size_t expectedRows) {
    const storage::TableDescriptor d = Stored(name);
    std::vector<storage::RowLocator> locators;
    const auto rows = idx::ScanTableRows(db->FileState(), db->TotalPages, d, locators);
    EXPECT_EQ(rows.size(), expectedRows) << rt::Utf16ToUtf8(name);
    const std::set<storage::RowLocator> live(locators.begin(), locators.end());
    const auto tdef = storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, d.TdefPage);
    const std::vector<int32_t> roots = objects::TdefIndexRoots(tdef);
    for (size_t i = 0; i < roots.size(); ++i) {
      idx::EntryList entries;
      for (int32_t leaf : idx::CollectIndexTreePages(db->FileState(), db->TotalPages, roots[i], true)) {
        const auto page = storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, leaf);
        for (auto& e : idx::ParseIndexPageEntries(page)) entries.push_back(std::move(e));
      }
      std::set<storage::RowLocator> pointed;
      for (size_t k = 0; k < entries.size(); ++k) {
        pointed.insert(storage::RowLocator::At(idx::EntryDataPage(entries[k]), idx::EntryRowNumber(entries[k])));
        if (k > 0) {
          EXPECT_LT(idx::CompareIndexKeys(entries[k - 1], entries[k]), 0) << "index " << i << " entry " << k;
        }
      }
      EXPECT_EQ(entries.size(), expectedRows) << "index " << i;
      EXPECT_EQ(pointed, live) << "index " << i;
    }
    return roots.size();
  }
};

// The rows a SELECT answers, each value as text joined by "|" ("Null" for
// Null), in the order the recordset gives them.
inline std::vector<std::string> SelectRows(objects::Database& db, const std::string& statement) {
  std::vector<std::string> out;
  const rt::Variant v = OpenSelectRecordset(db, rt::U(statement));
  auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
  if (!rs || rs->RecordCount() == 0) return out;
  const int32_t columns = static_cast<int32_t>(rs->Descriptor().Columns.size());
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
    std::string line;
    for (int32_t i = 0; i < columns; ++i) {
      const rt::Variant value = rs->GetFieldValue(i);
      if (i) line += "|";
      line += value.isNull() ? std::string("Null") : rt::Utf16ToUtf8(rt::ToText(value));
    }
    out.push_back(line);
  }
  return out;
}

// The rows a SELECT answers as one text: each value as text with its type
// number ("Null" for Null), "|" after each value, a line per row.
inline std::string TypedRows(objects::Database& db, const std::u16string& statement) {
  auto rs = std::dynamic_pointer_cast<objects::Recordset>(OpenSelectRecordset(db, statement).object());
  std::string out;
  if (!rs) return out;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    for (int32_t c = 0; c < rs->Descriptor().ColumnCount; ++c) {
      const rt::Variant v = rs->GetFieldValue(c);
      out += v.isNull() ? "Null" : rt::Utf16ToUtf8(rt::ToText(v)) + ":" + std::to_string(static_cast<int>(v.type()));
      out += "|";
    }
    out += "\n";
  }
  rs->Close();
  return out;
}

// Every entry of every real index of the table holds the key that the file's
// text key tables make from the row it points at: the key a lookup or the
// removal of that row searches for. Returns the number of entries checked.
inline size_t ExpectEntriesHoldTheirRowsKeys(objects::Database& db, std::u16string_view table) {
  auto t = db.TableDefs->Find(table);
  EXPECT_TRUE(t) << rt::Utf16ToUtf8(table);
  if (!t) return 0;
  const storage::TableDescriptor d = storage::CatalogReader::ParseTableDef(
      db.FileState(), db.TotalPages, t->Descriptor.TdefPage, std::u16string(table));
  int32_t pages = db.TotalPages;
  idx::StorageIndexStore store(db.FileState(), pages);
  const auto indexes = idx::RealIndexDefinitions(idx::ReadTableDefinition(store, d.TdefPage));
  EXPECT_TRUE(indexes.has_value());
  size_t checked = 0;
  for (const idx::RealIndexDefinition& r : indexes.value_or(std::vector<idx::RealIndexDefinition>{})) {
    for (int32_t leaf : idx::CollectIndexTreePages(store, r.root, true)) {
      for (const storage::Bytes& e : idx::ParseIndexPageEntries(store.ReadPage(leaf))) {
        const int32_t page = idx::EntryDataPage(e);
        const int32_t slot = idx::EntryRowNumber(e);
        const storage::Bytes row = rows::ReadRowSlot(db.FileState(), db.TotalPages, page, static_cast<int16_t>(slot));
        EXPECT_FALSE(row.empty()) << "index " << r.number << " points at " << rt::Utf16ToUtf8(storage::FormatRowLocator(page, slot));
        if (row.empty()) continue;
        const auto values = rows::RowDecoder::CrackJet4Row(db.FileState(), db.TotalPages, row, d);
        storage::Bytes key;
        EXPECT_TRUE(idx::EncodeIndexKey(store.TextKeys(), d, values, r.keyColumns, r.keyFlags,
                                        static_cast<int32_t>(r.keyColumns.size()), r.flags, page,
                                        static_cast<int16_t>(slot), key));
        EXPECT_EQ(key, e) << "index " << r.number << ", row " << rt::Utf16ToUtf8(storage::FormatRowLocator(page, slot));
        ++checked;
      }
    }
  }
  return checked;
}

// Runs `statement`, one transaction, on the closed database file in a child
// process whose power is cut at each durable operation in turn
// (sys/power_loss.h: what was written since a file's last flush is kept,
// lost or torn sector by sector). After journal recovery the file must equal
// its state after an undisturbed run once the commit's footer was flushed,
// its state before it until the footer was written (between the two either),
// and it must verify; a statement that does not commit (its transaction
// rolled back) must leave the file as it was at every cut. It runs once for
// each pending-page bound (0: the default), a small bound making the
// transaction spill its pages to the file before it commits, each time from
// the file as it was; the file is left as the statement leaves it. seed
// varies what each cut leaves. Returns the fewest cuts a run made.
// The pending-page bound of the run on the open database: 0 keeps the default.
inline void SetPendingLimitOf(objects::Database& db, int32_t pendingLimit) {
  storage::SetPendingPageLimit(db.FileState(), pendingLimit > 0 ? pendingLimit : storage::kDefaultPendingPageLimit);
}

inline int64_t ExpectCrashSafe(DdlDb& t, const std::function<void(objects::Database&)>& statement,
                               std::initializer_list<int32_t> pendingLimits = {0}, uint64_t seed = 0,
                               bool commits = true) {
  t.db->Close();
  const std::string path = t.s.dir / t.file;
  const storage::Bytes before = t.FileBytes();
  const auto expectVerifies = [&] {
    objects::DatabasePtr db = t.s.Open(t.file);
    std::u16string report;
    EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    db->Close();
  };
  int64_t fewest = INT64_MAX;
  for (const int32_t pendingLimit : pendingLimits) {
    SCOPED_TRACE("pending-page bound " + std::to_string(pendingLimit));
    objects::testing::WriteFileBytes(path, before);
    int64_t ops = 0;
    {
      objects::DatabasePtr db = t.s.Open(t.file);
      SetPendingLimitOf(*db, pendingLimit);
      const int64_t first = sys::DurableOpCount();
      statement(*db);
      ops = sys::DurableOpCount() - first;
      db->Close();
    }
    const storage::Bytes after = t.FileBytes();
    EXPECT_EQ(before != after, commits);
    // The commit ends with the footer's write, its flush and the journal's
    // deletion.
    const int64_t footerFlush = ops - 1;
    for (int64_t n = 1; n <= ops; ++n) {
      SCOPED_TRACE("power cut at durable op " + std::to_string(n) + " of " + std::to_string(ops));
      objects::testing::WriteFileBytes(path, before);
      const int rc = sys::testing::RunInChild([&] {
        auto engine = sql::NewEngine();
        objects::DatabasePtr db = engine->OpenDatabase(rt::U(path));
        SetPendingLimitOf(*db, pendingLimit);
        sys::ArmPowerLoss(static_cast<uint64_t>(n) * 2654435761u + static_cast<uint64_t>(pendingLimit) +
                          seed * 0x9E3779B97F4A7C15u);
        sys::SetCrashAfter(n);
        statement(*db);
        return 0;
      });
      EXPECT_EQ(rc, -9);
      storage::PageWriter::RecoverHotJournalIfPresent(rt::U(path));
      const storage::Bytes now = t.FileBytes();
      if (!commits) {
        EXPECT_TRUE(now == before);
      } else if (n < footerFlush) {
        EXPECT_TRUE(now == before);
      } else if (n == footerFlush) {
        EXPECT_TRUE(now == before || now == after);
      } else {
        EXPECT_TRUE(now == after);
      }
      // A file byte for byte as before or after verifies as they did.
      if (now != before && now != after) expectVerifies();
      if (::testing::Test::HasFailure()) break;
    }
    for (const storage::Bytes* state : {&before, &after}) {
      objects::testing::WriteFileBytes(path, *state);
      expectVerifies();
    }
    objects::testing::WriteFileBytes(path, after);
    fewest = std::min(fewest, ops);
  }
  t.db = t.s.Open(t.file);
  return fewest;
}

}  // namespace sql::testing
