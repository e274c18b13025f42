// A randomized differential test of the indexes: the same table is written
// through inserts, updates and deletes with text, Decimal and whole-number
// indexes; then a fresh process reads the file, and every lookup through an
// index must give exactly the rows a full scan gives for the same value.
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/decimal.h"
#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

constexpr int kOperations = 2000;
const std::vector<std::u16string> kIndexed = {u"name", u"amount", u"qty"};

// Texts that stress the text keys: both letter cases, digits, blanks, lone
// and repeated underscores, hyphens and apostrophes (tie-breaking entries),
// characters outside printable ASCII (the locale path) and trailing blanks.
std::string RandomName(std::mt19937& rng) {
  static const std::vector<std::string> parts = {"a", "B", "zeta", "_", "__", "9", "07", " ", "it''s", "-", "x-y",
                                                 "\xC3\xA9t\xC3\xA9", "upd", "Name", "q_r", "\xC3\x84"};
  std::string s;
  const int n = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) s += parts[rng() % parts.size()];
  if (rng() % 10 == 0) s += "  ";
  return s;
}

std::string RandomAmount(std::mt19937& rng) {
  static const std::vector<std::string> amounts = {"0", "1.5", "-1.5", "12", "12.005", "99999999.99", "-0.01",
                                                   "3.14159", "100", "7.25", "-250.5"};
  return amounts[rng() % amounts.size()];
}

std::string RandomNotes(std::mt19937& rng) {
  const int kind = static_cast<int>(rng() % 6);
  const size_t length = kind == 0 ? 5000 : kind < 3 ? 120 : 8;  // a chain, one long-value row, inline
  return std::string(length, static_cast<char>('a' + rng() % 26));
}

// Values equal as the keyed lookup compares them.
bool Same(const rt::Variant& stored, const rt::Variant& sought) {
  if (stored.isNull() || sought.isNull()) return false;
  if (stored.isString() || sought.isString()) return rt::TextEquals(rt::CStr(stored), rt::CStr(sought));
  if (stored.type() == rt::VarType::Decimal || sought.type() == rt::VarType::Decimal)
    return rt::ToDecimal(stored) == rt::ToDecimal(sought);
  return rt::ToDouble(stored) == rt::ToDouble(sought);
}

void CheckEveryLookupAgainstTheScan(objects::Database& db) {
  auto table = db.TableDefs->Find(u"t");
  ASSERT_TRUE(table);
  const storage::TableDescriptor d = table->Descriptor;
  std::vector<std::u16string> locators;
  const idx::TableRows rows = idx::ScanTableRows(db.FileNumber, db.TotalPages, d, locators);
  ASSERT_GT(rows.size(), 50u);
  size_t lookups = 0;
  for (const std::u16string& column : kIndexed) {
    int position = -1;
    for (size_t i = 0; i < d.Columns.size(); ++i)
      if (rt::TextEquals(d.Columns[i].Name, column)) position = static_cast<int>(i);
    ASSERT_GE(position, 0);
    // Every stored value, and values no row holds any more.
    std::vector<rt::Variant> values;
    for (const auto& row : rows) values.push_back(row[static_cast<size_t>(position)]);
    values.push_back(rt::Variant(u"no such name"));
    values.push_back(rt::Variant(12345.678));
    for (const rt::Variant& v : values) {
      if (v.isNull()) continue;
      std::set<std::u16string> expected;
      for (size_t i = 0; i < rows.size(); ++i)
        if (Same(rows[i][static_cast<size_t>(position)], v)) expected.insert(locators[i]);
      std::vector<std::vector<rt::Variant>> found;
      std::vector<std::u16string> foundAt;
      bool usedIndex = false;
      table->FindRowsByColumnValue(column, v, found, foundAt, usedIndex);
      EXPECT_TRUE(usedIndex) << rt::Utf16ToUtf8(column);
      EXPECT_EQ(std::set<std::u16string>(foundAt.begin(), foundAt.end()), expected)
          << rt::Utf16ToUtf8(column) << " = " << rt::Utf16ToUtf8(rt::ToText(v));
      ++lookups;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(lookups, 2 * rows.size());
}

TEST(IndexDifferential, EveryIndexedLookupAgreesWithAFullScanInAFreshProcess) {
  if (const char* path = FreshProcessArgument()) {
    InstallSqlLayer();
    auto engine = std::make_shared<objects::DBEngine>();
    auto db = engine->OpenDatabase(rt::U(path));
    CheckEveryLookupAgainstTheScan(*db);
    ExpectEntriesHoldTheirRowsKeys(*db, u"t");
    std::u16string report;
    EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    return;
  }
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, name TEXT(40), amount DECIMAL(10,2), qty INTEGER, "
                    u"notes MEMO)");
  for (const std::u16string& c : kIndexed) ExecuteSql(*t.db, u"CREATE INDEX ix_" + c + u" ON t (" + c + u")");
  std::mt19937 rng(20240531);
  std::vector<int> live;
  int nextId = 1;
  for (int op = 0; op < kOperations; ++op) {
    const int kind = live.size() < 40 ? 0 : static_cast<int>(rng() % 10);
    std::string sql;
    if (kind < 5) {
      const int id = nextId++;
      sql = "INSERT INTO t (id, name, amount, qty, notes) VALUES (" + std::to_string(id) + ", '" + RandomName(rng) +
            "', " + RandomAmount(rng) + ", " + std::to_string(static_cast<int>(rng() % 50) - 10) + ", '" +
            RandomNotes(rng) + "')";
      live.push_back(id);
    } else if (kind < 8) {
      const int id = live[rng() % live.size()];
      static const std::vector<std::string> sets = {"name = '%N'", "amount = %A", "qty = qty + 1",
                                                    "notes = '%M', name = '%N'", "amount = NULL", "name = NULL"};
      std::string set = sets[rng() % sets.size()];
      for (auto [mark, value] : {std::pair<std::string, std::string>{"%N", RandomName(rng)},
                                 {"%A", RandomAmount(rng)}, {"%M", RandomNotes(rng)}}) {
        const size_t at = set.find(mark);
        if (at != std::string::npos) set.replace(at, 2, value);
      }
      sql = "UPDATE t SET " + set + " WHERE id = " + std::to_string(id);
    } else {
      const size_t at = rng() % live.size();
      sql = "DELETE FROM t WHERE id = " + std::to_string(live[at]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_NO_THROW(ExecuteSql(*t.db, rt::U(sql))) << sql;
  }
  t.db->Close();
  t.db = nullptr;
  EXPECT_EQ(RunThisTestInFreshProcess(t.s.dir / t.file), 0);
}

}  // namespace
}  // namespace sql::testing
