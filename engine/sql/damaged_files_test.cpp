// Damaged files are reported, never read as if the damage were empty space:
// reads that meet a page of the wrong type or a page the file lacks raise the
// corruption error, and VerifyOnly names the problem.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/index/row_scan.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/restored_at_open.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_value_format.h"
#include "engine/rows/long_values.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/storage/journal.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"
#include "sys/fs.h"

namespace sql::testing {
namespace {

constexpr int kDamagedRows = 1500;
constexpr int32_t kDamagedPage = 4096;

// t (id primary key, s text, m memo, every 50th long enough for a long-value
// page) with enough rows for an intermediate index page, and w, whose
// definition needs a continuation page.
struct Base {
  DdlDb t;
  storage::Bytes bytes;
  int32_t tdefT = 0, tdefW = 0;

  Base() {
    ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, s TEXT(50), m MEMO)");
    std::u16string columns;
    for (int i = 0; i < 150; ++i) columns += (i ? u", " : u"") + rt::U("column_with_a_long_name_" + std::to_string(i)) + u" LONG";
    ExecuteSql(*t.db, u"CREATE TABLE w (" + columns + u")");
    storage::TableDescriptor d = t.Table(u"t")->Descriptor;
    t.db->BeginTrans();
    for (int i = 0; i < kDamagedRows; ++i) {
      objects::InsertCatalogRow(*t.db, d,
                                {rt::Variant(int32_t{i}), rt::Variant(rt::U("name " + std::to_string(i))),
                                 rt::Variant(std::u16string(i % 50 ? 10 : 100, static_cast<char16_t>(u'a' + i % 26)))});
    }
    t.db->CommitTrans();
    tdefT = d.TdefPage;
    tdefW = t.Table(u"w")->Descriptor.TdefPage;
    t.db->Close();
    t.db = nullptr;
    bytes = t.FileBytes();
  }
  uint8_t* Page(int32_t p) { return bytes.data() + static_cast<size_t>(p) * kDamagedPage; }
  int32_t Pages() const { return static_cast<int32_t>(bytes.size() / kDamagedPage); }
  int32_t FindPage(const std::function<bool(const uint8_t*)>& is) {
    for (int32_t p = 3; p < Pages(); ++p)
      if (is(Page(p))) return p;
    return -1;
  }
};

struct FileDamage {
  const char* what;
  std::function<void(Base&)> apply;
  const char* query;           // a statement that meets the damage, or nullptr
  int32_t error;               // the error it raises; 0: it answers `answer`
  const char* reportMentions;  // a piece of the verification report
  std::vector<std::string> answer = {};
};

TEST(DamagedFiles, ReadsRaiseAndVerificationNamesTheProblem) {
  Base base;
  const auto dataPage = [](Base& b, int32_t tdef) {
    return b.FindPage([&](const uint8_t* p) { return p[0] == 1 && storage::Le32(p + 4) == tdef && storage::Le16(p + 12) > 5; });
  };
  const std::vector<FileDamage> cases = {
      {"a file cut at a page boundary",
       [](Base& b) { b.bytes.resize(b.bytes.size() - 40 * kDamagedPage); }, "SELECT COUNT(s) FROM t", rt::OnBase(3343),
       "beyond the end"},
      {"a zeroed data page",
       [&](Base& b) { std::fill_n(b.Page(dataPage(b, b.tdefT)), kDamagedPage, 0); }, "SELECT COUNT(s) FROM t",
       rt::OnBase(3343), "not a data page"},
      {"an intermediate index page with a wrong type byte",
       [](Base& b) { b.Page(b.FindPage([](const uint8_t* p) { return p[0] == 3; }))[0] = 7; },
       // The lookup through the index fails; the rows themselves answer.
       "SELECT s FROM t WHERE id = 100", 0, "unknown page type 7", {"name 100"}},
      {"a long-value page turned into a free page",
       [](Base& b) {
         b.Page(b.FindPage([](const uint8_t* p) { return p[0] == 1 && std::equal(p + 4, p + 8, "LVAL"); }))[0] = 9;
       },
       nullptr, 0, "is not a long-value page"},
      {"a row count that disagrees with the rows",
       [](Base& b) { storage::PutLe32(b.Page(b.tdefT) + storage::tdef::kRowCount, kDamagedRows + 3); }, nullptr, 0,
       "counts 1503 rows"},
      {"an index entry whose key changed",
       [](Base& b) {
         uint8_t* leaf = b.Page(b.FindPage([](const uint8_t* p) { return p[0] == 4 && storage::Le16(p + 2) < 3000; }));
         leaf[480 + 4] ^= 0x01;  // the last key byte of the first entry, past the shared prefix
       },
       nullptr, 0, "does not hold the row's key"},
      {"a definition whose continuation page lost its type",
       // The catalog leaves the table out: it cannot be opened at all.
       [](Base& b) { b.Page(storage::Le32(b.Page(b.tdefW) + storage::tdef::kNextPage))[0] = 1; }, "SELECT * FROM w",
       rt::OnBase(3078), "should be a continuation page"},
  };
  for (const FileDamage& c : cases) {
    SCOPED_TRACE(c.what);
    Base& b = base;
    const storage::Bytes healthy = b.bytes;
    c.apply(b);
    objects::testing::WriteFileBytes(b.t.s.dir / b.t.file, b.bytes);
    b.bytes = healthy;
    objects::DatabasePtr db = b.t.s.Open(b.t.file);
    if (c.query && c.error != 0) {
      ExpectError([&] { SelectRows(*db, c.query); }, c.error);
    } else if (c.query) {
      EXPECT_EQ(SelectRows(*db, c.query), c.answer);
    }
    std::u16string report;
    EXPECT_GT(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    EXPECT_NE(rt::Utf16ToUtf8(report).find(c.reportMentions), std::string::npos) << rt::Utf16ToUtf8(report);
    db->Close();
  }
  // The healthy file passes.
  objects::testing::WriteFileBytes(base.t.s.dir / base.t.file, base.bytes);
  objects::DatabasePtr db = base.t.s.Open(base.t.file);
  std::u16string report;
  EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
  EXPECT_EQ(SelectRows(*db, "SELECT s FROM t WHERE id = 100"), std::vector<std::string>{"name 100"});
}


// Two values whose references name one long-value chain: each reads, so only
// the verification can tell, and it names the cross-link.
TEST(DamagedFiles, VerificationNamesCrossLinkedLongValues) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, m MEMO)");
  for (int i = 0; i < 3; ++i)
    ExecuteSql(*t.db, u"INSERT INTO t (id, m) VALUES (" + rt::U(std::to_string(i)) + u", '" +
                          std::u16string(i == 1 ? 300 : 5000, static_cast<char16_t>(u'k' + i)) + u"')");
  t.db->Close();
  t.db = nullptr;
  // The references of the two chains, as the rows hold them.
  std::vector<storage::Bytes> refs;
  {
    objects::DatabasePtr db = t.s.Open(t.file);
    const storage::TableDescriptor d = db->TableDefs->Find(u"t")->Descriptor;
    std::vector<std::u16string> locators;
    idx::ScanTableRows(db->FileNumber, db->TotalPages, d, locators);
    for (const std::u16string& locator : locators) {
      const storage::RowLocator at = storage::RowLocatorOf(locator, u"test");
      const storage::Bytes row = rows::ReadRowSlot(db->FileNumber, db->TotalPages, at.page, at.slot);
      for (const rows::LongValueReference& r : rows::LongValueReferences(d, row))
        if (row[r.offset + 3] == rows::lvfmt::kFlagChain) refs.emplace_back(row.begin() + r.offset, row.begin() + r.offset + 12);
    }
    db->Close();
  }
  ASSERT_EQ(refs.size(), 2u);
  storage::Bytes bytes = t.FileBytes();
  const auto second = std::search(bytes.begin(), bytes.end(), refs[1].begin(), refs[1].end());
  ASSERT_NE(second, bytes.end());
  std::copy_n(refs[0].begin() + 4, 4, second + 4);  // its row and page: the first one's chain
  objects::testing::WriteFileBytes(t.s.dir / t.file, bytes);
  objects::DatabasePtr db = t.s.Open(t.file);
  std::u16string report;
  EXPECT_GT(db->VerifyOnly(report), 0);
  EXPECT_NE(rt::Utf16ToUtf8(report).find("is also part of the value of"), std::string::npos) << rt::Utf16ToUtf8(report);
  db->Close();
}

// A verification after an open that rolled a hot journal back says so: the
// open changed the file, the verification did not.
TEST(DamagedFiles, VerificationTellsThatTheOpenRestoredTheFile) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, m MEMO)");
  // A transaction caught with its pages in the file: the file and its
  // journal as a crash would leave them.
  storage::SetPendingPageLimit(1);
  t.db->BeginTrans();
  ExecuteSql(*t.db, u"INSERT INTO t (id, m) VALUES (1, '" + std::u16string(3000, u'x') + u"')");
  const std::string path = t.s.dir / t.file;
  const std::string copy = t.s.dir / "crashed.accdb";
  ASSERT_TRUE(sys::FileExists(path + ".journal"));
  objects::testing::WriteFileBytes(copy, ReadFileBytes(path));
  objects::testing::WriteFileBytes(copy + ".journal", ReadFileBytes(path + ".journal"));
  t.db->Rollback();
  storage::SetPendingPageLimit(8192);
  for (const bool restoring : {true, false}) {  // the open that restores, then the next one
    objects::DatabasePtr db = t.s.Open("crashed.accdb");
    EXPECT_EQ(objects::RestoredAtOpen(db->Name), restoring);
    std::u16string report;
    EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    const std::string text = rt::Utf16ToUtf8(report);
    EXPECT_EQ(text.find("No database bytes were modified.") != std::string::npos, !restoring) << text;
    EXPECT_EQ(text.find("restored before verification") != std::string::npos, restoring) << text;
    db->Close();
    EXPECT_FALSE(sys::FileExists(copy + ".journal"));
  }
}

}  // namespace
}  // namespace sql::testing
