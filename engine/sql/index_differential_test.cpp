// A randomized differential test of the indexes: the same table is written
// through inserts, updates and deletes with text, Decimal, whole-number and
// floating indexes, in both file formats, and given values that compare
// equal but differ in bytes (signed zeros; case, width and kana forms;
// Arabic marks and letter forms; trailing blanks); then a fresh process
// reads the file, and every lookup through an index, by the table and by
// SQL, must give exactly the rows a full scan gives for the same value.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/decimal.h"
#include "automation/text.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/sql_layer.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

constexpr int kOperations = 2000;
const std::vector<std::u16string> kIndexed = {u"name", u"amount", u"qty", u"dbl", u"sng"};

// Texts that the comparison calls equal to others of the list while their
// bytes, and often their keys, differ.
const std::vector<std::u16string> kEqualForms = {
    u"abc",          u"ABC",          u"\uFF21\uFF42\uFF43", u"abc ",          u"abc\u3000",
    u"\u30AB\u30CA",   u"\u304B\u306A",   u"\uFF76\uFF85",      u"\u0643\u062A\u0628", u"\u0643\u064E\u062A\u064E\u0628\u064E",
    u"\u0643\u062A\u0640\u0628", u"\u0623\u062D\u0645\u062F", u"\u0627\u062D\u0645\u062F", u"\u0625\u062D\u0645\u062F",
    u"\u0645\u062F\u0631\u0633\u0629", u"\u0645\u062F\u0631\u0633\u0647", u"Istanbul", u"\u0131stanbul",
    u"x-y",          u"X-Y ",         u"caf\u00E9",          u"CAF\u00C9",         u"\u0003abc",
    u"\u0003ABC",    u"\u0003",        u"ab\u0003c"};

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

std::string RandomFloat(std::mt19937& rng) {
  static const std::vector<std::string> values = {"0", "1.5", "-1.5", "0.1", "12345678.5", "-2.25", "3"};
  return values[rng() % values.size()];
}

// Dates about day 0, where a time of day before it lies on the other side
// of the whole day's serial, and a Null now and then.
std::string RandomDate(std::mt19937& rng) {
  static const std::vector<std::string> values = {"#12/29/1899 18:00#", "#12/29/1899 06:00#", "#12/30/1899 12:00#",
                                                  "#12/31/1899#",       "#1/1/1900 08:00#",   "#2024-01-15#",
                                                  "#2024-01-15 23:59#", "#1/5/1850 12:00#",   "NULL"};
  return values[rng() % values.size()];
}

std::string RandomNotes(std::mt19937& rng) {
  const int kind = static_cast<int>(rng() % 6);
  const size_t length = kind == 0 ? 5000 : kind < 3 ? 120 : 8;  // a chain, one long-value row, inline
  return std::string(length, static_cast<char>('a' + rng() % 26));
}

// Texts equal ignoring case, width and kana after the Arabic fold.
bool SameText(const std::u16string& a, const std::u16string& b) {
  return rt::FoldText(rt::FoldArabicText(a)) == rt::FoldText(rt::FoldArabicText(b));
}

// Values equal as the keyed lookup compares them.
bool Same(const rt::Variant& stored, const rt::Variant& sought) {
  if (stored.isNull() || sought.isNull()) return false;
  if (stored.isString() || sought.isString()) return SameText(rt::CStr(stored), rt::CStr(sought));
  if (stored.type() == rt::VarType::Decimal || sought.type() == rt::VarType::Decimal)
    return rt::ToDecimal(stored) == rt::ToDecimal(sought);
  return rt::ToDouble(stored) == rt::ToDouble(sought);
}

void CheckEveryLookupAgainstTheScan(objects::Database& db) {
  auto table = db.TableDefs->Find(u"t");
  ASSERT_TRUE(table);
  const storage::TableDescriptor d = table->Descriptor;
  std::vector<storage::RowLocator> locators;
  const idx::TableRows rows = idx::ScanTableRows(db.FileState(), db.TotalPages, d, locators);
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
    values.push_back(rt::Variant(-0.0));
    values.push_back(rt::Variant(0.0));
    for (const std::u16string& form : kEqualForms) values.push_back(rt::Variant(form));
    std::set<std::u16string> seen;
    for (const rt::Variant& v : values) {
      if (v.isNull()) continue;
      // Each distinct value once (its bytes and kind), -0 apart from 0.
      const std::u16string mark = (v.isString() ? u"s" : u"n") + rt::ToText(v) +
                                  (v.isString() || !std::signbit(rt::ToDouble(v)) ? u"" : u"-");
      if (!seen.insert(mark).second) continue;
      const bool text = column == u"name";
      if (text != v.isString()) continue;
      std::set<storage::RowLocator> expected;
      for (size_t i = 0; i < rows.size(); ++i)
        if (Same(rows[i][static_cast<size_t>(position)], v)) expected.insert(locators[i]);
      std::vector<std::vector<rt::Variant>> found;
      std::vector<storage::RowLocator> foundAt;
      bool usedIndex = false;
      table->FindRowsByColumnValue(column, v, found, foundAt, usedIndex);
      // A text that reads as a number equals texts of other keys ("07" and
      // "7"): only those are left to the scan.
      EXPECT_EQ(usedIndex, !(text && rt::IsNumeric(v))) << rt::Utf16ToUtf8(column) << " = " << rt::Utf16ToUtf8(rt::ToText(v));
      EXPECT_EQ(std::set<storage::RowLocator>(foundAt.begin(), foundAt.end()), expected)
          << rt::Utf16ToUtf8(column) << " = " << rt::Utf16ToUtf8(rt::ToText(v));
      // The statement's own lookup agrees with its scan (the OR keeps the
      // index out of the second).
      std::string literal = text ? "'" : "";
      for (char16_t c : text ? v.str() : rt::ToText(v)) literal += c == u'\'' ? "''" : rt::Utf16ToUtf8(std::u16string(1, c));
      if (text) literal += "'";
      const std::string where = " FROM t WHERE " + rt::Utf16ToUtf8(column) + " = " + literal;
      if (!std::signbit(text ? 1.0 : rt::ToDouble(v))) {
        std::vector<std::string> looked = SelectRows(db, "SELECT id" + where);
        std::vector<std::string> scanned = SelectRows(db, "SELECT id" + where + " OR id IS NULL");
        std::sort(looked.begin(), looked.end());
        std::sort(scanned.begin(), scanned.end());
        EXPECT_EQ(looked, scanned) << where;
      }
      ++lookups;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(lookups, 200u);  // distinct values of five columns
}

// Ranges of the number and date columns, read through their indexes,
// against the same condition with an OR that keeps every index out; and
// TOP n in the order of each column against the first n rows of the whole
// sorted table.
void CheckRangesAndOrderedTops(objects::Database& db) {
  auto sorted = [&](const std::string& sql) {
    std::vector<std::string> rows = SelectRows(db, sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const struct {
    const char* column;
    std::vector<const char*> bounds;
  } columns[] = {
      {"qty", {"-10", "-0.5", "0", "7", "12.5", "39", "40000", "-40000"}},
      {"dbl", {"-2.25", "-0.0", "0", "0.1", "1.5", "3", "1E+300"}},
      {"sng", {"-1.5", "-0", "0", "0.1", "3", "12345678.5", "1E+39"}},
      {"id", {"0", "15", "150.5", "1000", "4000"}},
      {"amount", {"-1.5", "0", "12.005"}},
      {"dt", {"#12/29/1899 12:00#", "#12/30/1899#", "#12/31/1899#", "#1/1/1900#", "#2024-01-15 12:00#", "#1/1/1800#"}},
  };
  size_t checked = 0;
  for (const auto& c : columns) {
    const std::string col = c.column;
    std::vector<std::string> conditions;
    for (const char* b : c.bounds)
      for (const char* op : {" < ", " <= ", " > ", " >= ", " = "}) conditions.push_back(col + op + b);
    for (const char* lo : c.bounds)
      for (const char* hi : c.bounds) {
        conditions.push_back(col + " BETWEEN " + lo + " AND " + hi);
        conditions.push_back(col + " > " + lo + " AND id > 20 AND " + col + " <= " + hi);
      }
    for (const std::string& where : conditions) {
      // The columns the walk decodes are the ones named: a text, the bounded one.
      const std::string sql = "SELECT id, name, " + col + " FROM t WHERE " + where;
      EXPECT_EQ(sorted(sql), sorted(sql + " OR id IS NULL")) << sql;
      ++checked;
      if (::testing::Test::HasFailure()) return;
    }
    for (const char* order : {"", " DESC"})
      for (int n : {1, 5, 40}) {
        const std::string tail = " id, " + col + " FROM t ORDER BY " + col + order + ", id";
        std::vector<std::string> all = SelectRows(db, "SELECT TOP 1000000" + tail);
        all.resize(std::min<size_t>(all.size(), static_cast<size_t>(n)));
        EXPECT_EQ(SelectRows(db, "SELECT TOP " + std::to_string(n) + tail), all) << tail;
        const std::string filtered = " id, " + col + " FROM t WHERE id > 30 ORDER BY " + col + order + ", id";
        all = SelectRows(db, "SELECT TOP 1000000" + filtered);
        all.resize(std::min<size_t>(all.size(), static_cast<size_t>(n)));
        EXPECT_EQ(SelectRows(db, "SELECT TOP " + std::to_string(n) + filtered), all) << filtered;
        if (::testing::Test::HasFailure()) return;
      }
  }
  EXPECT_GT(checked, 300u);
}

TEST(IndexDifferential, EveryIndexedLookupAgreesWithAFullScanInAFreshProcess) {
  if (const char* path = FreshProcessArgument()) {
    SCOPED_TRACE(path);
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    CheckEveryLookupAgainstTheScan(*db);
    CheckRangesAndOrderedTops(*db);
    ExpectEntriesHoldTheirRowsKeys(*db, u"t");
    std::u16string report;
    EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    return;
  }
  // The blank template of the older format is the installed one.
  objects::testing::ScopedEnv templates("QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str());
  for (const std::string file : {"d.accdb", "d.mdb"}) {
    SCOPED_TRACE(file);
    objects::testing::Scratch scratch;
    objects::DatabasePtr db = scratch.Create(file);
    ExecuteSql(*db, u"CREATE TABLE t (id LONG PRIMARY KEY, name TEXT(40), amount DECIMAL(10,2), qty INTEGER, "
                    u"dbl DOUBLE, sng SINGLE, notes MEMO, dt DATETIME)");
    for (const std::u16string& c : kIndexed) ExecuteSql(*db, u"CREATE INDEX ix_" + c + u" ON t (" + c + u")");
    ExecuteSql(*db, u"CREATE INDEX ix_dt ON t (dt DESC)");
    std::mt19937 rng(20240531);
    std::vector<int> live;
    int nextId = 1;
    for (int op = 0; op < kOperations; ++op) {
      const int kind = live.size() < 40 ? 0 : static_cast<int>(rng() % 10);
      std::string sql;
      if (kind < 5) {
        const int id = nextId++;
        sql = "INSERT INTO t (id, name, amount, qty, dbl, sng, notes, dt) VALUES (" + std::to_string(id) + ", '" +
              RandomName(rng) + "', " + RandomAmount(rng) + ", " + std::to_string(static_cast<int>(rng() % 50) - 10) +
              ", " + RandomFloat(rng) + ", " + RandomFloat(rng) + ", '" + RandomNotes(rng) + "', " + RandomDate(rng) +
              ")";
        live.push_back(id);
      } else if (kind < 8) {
        const int id = live[rng() % live.size()];
        static const std::vector<std::string> sets = {"name = '%N'", "amount = %A", "qty = qty + 1",
                                                      "notes = '%M', name = '%N'", "amount = NULL", "name = NULL",
                                                      "dbl = %F", "sng = %F", "dbl = NULL", "qty = NULL",
                                                      "dt = %D"};
        std::string set = sets[rng() % sets.size()];
        for (auto [mark, value] : {std::pair<std::string, std::string>{"%N", RandomName(rng)},
                                   {"%A", RandomAmount(rng)}, {"%M", RandomNotes(rng)}, {"%F", RandomFloat(rng)},
                                   {"%D", RandomDate(rng)}}) {
          const size_t at = set.find(mark);
          if (at != std::string::npos) set.replace(at, 2, value);
        }
        sql = "UPDATE t SET " + set + " WHERE id = " + std::to_string(id);
      } else {
        const size_t at = rng() % live.size();
        sql = "DELETE FROM t WHERE id = " + std::to_string(live[at]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      }
      ASSERT_NO_THROW(ExecuteSql(*db, rt::U(sql))) << sql;
    }
    // The equal forms, each a few times, and signed zeros, through the
    // table's recordset so that -0 is stored as it is.
    auto rs = db->TableDefs->Find(u"t")->OpenRecordset();
    for (int round = 0; round < 3; ++round)
      for (size_t i = 0; i < kEqualForms.size(); ++i) {
        rs->AddNew();
        rs->SetFieldValue(0, rt::Variant(static_cast<int32_t>(nextId++)));
        rs->SetFieldValue(1, rt::Variant(kEqualForms[i]));
        rs->SetFieldValue(4, rt::Variant(i % 2 ? -0.0 : 0.0));
        rs->SetFieldValue(5, rt::Variant(static_cast<float>(i % 3 ? -0.0 : 0.0)));
        rs->Update();
      }
    rs->Close();
    db->Close();
    db = nullptr;
    EXPECT_EQ(RunThisTestInFreshProcess(scratch.dir / file), 0);
  }
}

// A unique index refuses every value that the comparison calls equal to a
// stored one, whichever key that value has, and accepts the others.
TEST(IndexDifferential, UniqueIndexesRefuseEveryEqualForm) {
  objects::testing::ScopedEnv templates("QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str());
  for (const std::string file : {"u.accdb", "u.mdb"}) {
    SCOPED_TRACE(file);
    objects::testing::Scratch scratch;
    objects::DatabasePtr db = scratch.Create(file);
    ExecuteSql(*db, u"CREATE TABLE u (id LONG PRIMARY KEY, name TEXT(40), dbl DOUBLE, sng SINGLE)");
    for (const char16_t* c : {u"name", u"dbl", u"sng"})
      ExecuteSql(*db, std::u16string(u"CREATE UNIQUE INDEX ux_") + c + u" ON u (" + c + u")");
    auto rs = db->TableDefs->Find(u"u")->OpenRecordset();
    int32_t id = 1;
    auto add = [&](int column, const rt::Variant& v) {
      rs->AddNew();
      rs->SetFieldValue(0, rt::Variant(id++));
      rs->SetFieldValue(column, v);
      try {
        rs->Update();
        return true;
      } catch (const rt::Error& e) {
        EXPECT_TRUE(rt::IsError(e, 3022)) << rt::Utf16ToUtf8(e.description);
        rs->CancelUpdate();
        return false;
      }
    };
    const struct {
      int column;
      rt::Variant first;
      std::vector<rt::Variant> equal;
      rt::Variant other;
    } cases[] = {
        {1, rt::Variant(u"abc"), {rt::Variant(u"ABC"), rt::Variant(u"\uFF21\uFF42\uFF43")}, rt::Variant(u"abd")},
        {1, rt::Variant(u"\uFF4B\uFF4C"), {rt::Variant(u"kl"), rt::Variant(u"KL")}, rt::Variant(u"k-l")},
        {1, rt::Variant(u"\u0643\u062A\u0628"), {rt::Variant(u"\u0643\u064E\u062A\u064E\u0628\u064E")},
         rt::Variant(u"\u0643\u062A")},
        {1, rt::Variant(u"\u0623\u062D\u0645\u062F"), {rt::Variant(u"\u0627\u062D\u0645\u062F")},
         rt::Variant(u"\u062D\u0645\u062F")},
        {2, rt::Variant(0.0), {rt::Variant(-0.0)}, rt::Variant(1e-300)},
        {3, rt::Variant(-0.0f), {rt::Variant(0.0f), rt::Variant(0.0)}, rt::Variant(1.5f)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(rt::Utf16ToUtf8(rt::ToText(c.first)));
      EXPECT_TRUE(add(c.column, c.first));
      for (const rt::Variant& v : c.equal) EXPECT_FALSE(add(c.column, v)) << rt::Utf16ToUtf8(rt::ToText(v));
      EXPECT_TRUE(add(c.column, c.other));
    }
    rs->Close();
  }
}

}  // namespace
}  // namespace sql::testing
