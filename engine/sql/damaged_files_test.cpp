// Damaged files are reported, never read as if the damage were empty space:
// reads that meet a page of the wrong type or a page the file lacks raise the
// corruption error, and VerifyOnly names the problem.
#include <algorithm>
#include <utility>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/index/row_scan.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/restored_at_open.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_value_format.h"
#include "engine/rows/long_values.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"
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
       // The lookup through the index meets the damage: it is not left to a scan.
       "SELECT s FROM t WHERE id = 100", rt::OnBase(3343), "unknown page type 7"},
      {"a long-value page turned into a free page",
       [](Base& b) {
         b.Page(b.FindPage([](const uint8_t* p) { return p[0] == 1 && std::equal(p + 4, p + 8, "LVAL"); }))[0] = 9;
       },
       nullptr, 0, "is not a long-value page"},
      {"a row count above the rows",
       [](Base& b) { storage::PutLe32(b.Page(b.tdefT) + storage::tdef::kRowCount, kDamagedRows + 3); },
       "SELECT COUNT(*) FROM t", rt::OnBase(3343), "counts 1503 rows"},
      {"a row count below the rows",
       // The count of the whole table is the rows', as a scan reads them all.
       [](Base& b) { storage::PutLe32(b.Page(b.tdefT) + storage::tdef::kRowCount, kDamagedRows - 256); },
       "SELECT COUNT(*) FROM t", 0, "counts 1244 rows", {std::to_string(kDamagedRows)}},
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


// Two values whose references name one long-value chain: each reads alone,
// but a scan of the table meets the second claim, and the verification names
// the cross-link.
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
    std::vector<storage::RowLocator> locators;
    idx::ScanTableRows(db->FileState(), db->TotalPages, d, locators);
    for (const storage::RowLocator at : locators) {
      const storage::Bytes row = rows::ReadRowSlot(db->FileState(), db->TotalPages, at.page, at.slot);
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
  EXPECT_NE(rt::Utf16ToUtf8(report).find("which another row's value holds"), std::string::npos) << rt::Utf16ToUtf8(report);
  db->Close();
}

// One damage of each kind the readers check: each raises the damaged-file
// error on a read that meets it, makes the verification name it, and a write
// that meets it is refused with the file left byte for byte as it was.
struct KindsBase {
  DdlDb t;
  storage::Bytes bytes;
  int32_t tdef = 0, pkRoot = 0;
  std::vector<storage::Bytes> chainRefs;  // 12-byte references of the chained Memo values, in scan order

  KindsBase() {
    ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, grp LONG, s TEXT(20), m MEMO)");
    ExecuteSql(*t.db, u"CREATE INDEX ixGrp ON t (grp)");
    t.db->BeginTrans();
    for (int i = 1; i <= 60; ++i) {
      // Rows 5, 15, ... hold values over 4 KB of lengths of their own, 10 and
      // 20 two of one length; the others short ones.
      const size_t memo = i % 10 == 5 ? 5000 + 10 * i : i == 10 || i == 20 ? 6000 : 8;
      ExecuteSql(*t.db, u"INSERT INTO t (id, grp, s, m) VALUES (" + rt::U(std::to_string(i)) + u", " +
                            rt::U(std::to_string(i % 4)) + u", 's" + rt::U(std::to_string(i)) + u"', '" +
                            std::u16string(memo, static_cast<char16_t>(u'a' + i % 26)) + u"')");
    }
    t.db->CommitTrans();
    const storage::TableDescriptor d = t.Table(u"t")->Descriptor;
    tdef = d.TdefPage;
    const std::vector<int32_t> roots =
        objects::TdefIndexRoots(storage::CatalogReader::ReadPageBytes(t.db->FileState(), t.db->TotalPages, tdef));
    for (const auto& ix : d.Indexes)
      if (ix.IsPrimary) pkRoot = roots.at(static_cast<size_t>(ix.RealIndexNumber));
    std::vector<storage::RowLocator> locators;
    idx::ScanTableRows(t.db->FileState(), t.db->TotalPages, d, locators);
    for (const storage::RowLocator at : locators) {
      const storage::Bytes row = rows::ReadRowSlot(t.db->FileState(), t.db->TotalPages, at.page, at.slot);
      for (const rows::LongValueReference& r : rows::LongValueReferences(d, row))
        if (row[r.offset + 3] == rows::lvfmt::kFlagChain) chainRefs.emplace_back(row.begin() + r.offset, row.begin() + r.offset + 12);
    }
    t.db->Close();
    t.db = nullptr;
    bytes = t.FileBytes();
  }
  uint8_t* Page(storage::Bytes& b, int32_t p) const { return b.data() + static_cast<size_t>(p) * 4096; }
  // The first data page of t with at least `slots` slots.
  int32_t DataPage(storage::Bytes& b, int slots) const {
    for (int32_t p = 3; p < static_cast<int32_t>(b.size() / 4096); ++p) {
      const uint8_t* q = Page(b, p);
      if (q[0] == 1 && storage::Le32(q + 4) == tdef && storage::Le16(q + 12) >= slots) return p;
    }
    ADD_FAILURE() << "no data page of t";
    return 3;
  }
  // Where the row of slot 0 of data page p starts and ends.
  std::pair<int32_t, int32_t> FirstRow(storage::Bytes& b, int32_t p) const {
    const uint8_t* q = Page(b, p);
    const int32_t start = storage::Le16(q + 14) & 0x1FFF;
    int32_t end = 4096;
    for (int32_t i = 1; i < storage::Le16(q + 12); ++i) {
      const int32_t other = storage::Le16(q + 14 + 2 * i) & 0x1FFF;
      if (other > start) end = std::min(end, other);
    }
    return {start, end};
  }
  // The primary key's leaf (its root, for 60 rows) relaid with changed entries.
  void ChangeKeyEntries(storage::Bytes& b, const std::function<void(idx::EntryList&)>& change) const {
    storage::Bytes leaf(Page(b, pkRoot), Page(b, pkRoot) + 4096);
    EXPECT_EQ(leaf[0], 4);
    idx::EntryList entries = idx::ParseIndexPageEntries(leaf);
    change(entries);
    idx::WriteIndexPageEntries(leaf, entries, 0, static_cast<int32_t>(entries.size()) - 1);
    std::copy(leaf.begin(), leaf.end(), Page(b, pkRoot));
  }
  // The reference of chained value `to` written over that of value `from`:
  // its page and row, or its length too (a link of equal length).
  void CrossLink(storage::Bytes& b, size_t from, size_t to, bool withLength) const {
    const auto at = std::search(b.begin(), b.end(), chainRefs[from].begin(), chainRefs[from].end());
    ASSERT_NE(at, b.end());
    std::copy_n(chainRefs[to].begin() + (withLength ? 0 : 4), withLength ? 8 : 4, at + (withLength ? 0 : 4));
  }
};

TEST(DamagedFiles, EachKindRaisesOnReadAndRefusesWritesLeavingTheFileAsItWas) {
  KindsBase base;
  ASSERT_GE(base.chainRefs.size(), 4u);
  struct Kind {
    const char* what;
    std::function<void(storage::Bytes&)> damage;
    const char* read;
    const char16_t* write;
  };
  const std::vector<Kind> kinds = {
      {"a definition counting one variable column too many",
       [&](storage::Bytes& b) { b[static_cast<size_t>(base.tdef) * 4096 + storage::tdef::kVarColumnCount] += 1; },
       "SELECT COUNT(s) FROM t", u"INSERT INTO t (id, grp, s, m) VALUES (100, 1, 'new', 'x')"},
      {"two columns of a definition sharing a number",
       [&](storage::Bytes& b) {
         uint8_t* blocks = base.Page(b, base.tdef) + storage::tdef::kRealIndexCounters +
                           storage::tdef::kRealIndexCounterSize * storage::Le32(base.Page(b, base.tdef) + storage::tdef::kRealIndexCount);
         storage::PutLe16(blocks + storage::tdef::kColumnBlockSize + storage::tdef::column::kNumber, 0);
       },
       "SELECT s FROM t WHERE id = 7", u"UPDATE t SET s = 'x' WHERE id = 7"},
      {"two slots of a data page naming one row",
       [&](storage::Bytes& b) {
         uint8_t* page = base.Page(b, base.DataPage(b, 3));
         storage::PutLe16(page + 16, storage::Le16(page + 14));
       },
       "SELECT SUM(id) FROM t", u"DELETE FROM t WHERE grp = 1"},
      {"a slot pointing into the slot table",
       [&](storage::Bytes& b) { storage::PutLe16(base.Page(b, base.DataPage(b, 3)) + 18, 16); },
       "SELECT s FROM t ORDER BY id", u"UPDATE t SET grp = 9 WHERE grp = 2"},
      {"a slot marked deleted, hiding its row",
       [&](storage::Bytes& b) { base.Page(b, base.DataPage(b, 3))[15] |= 0xC0; },
       "SELECT COUNT(s) FROM t", u"UPDATE t SET s = 'x'"},
      {"a row saying it holds two of its four columns",
       [&](storage::Bytes& b) {
         const int32_t p = base.DataPage(b, 3);
         storage::PutLe16(base.Page(b, p) + base.FirstRow(b, p).first, 2);
       },
       "SELECT id, s FROM t", u"UPDATE t SET grp = 5"},
      {"a row's end-of-data word cutting its Memo reference short",
       [&](storage::Bytes& b) {
         // The tail of a row of t: mask (1 byte), variable count, 2 offsets, end-of-data word.
         const int32_t p = base.DataPage(b, 3);
         uint8_t* word = base.Page(b, p) + base.FirstRow(b, p).second - 9;
         storage::PutLe16(word, static_cast<uint16_t>(storage::Le16(word) - 1));
       },
       "SELECT m FROM t", u"UPDATE t SET s = 'x'"},
      {"a row's first variable column moved one byte on",
       [&](storage::Bytes& b) {
         // The tail of a row of t: mask (1 byte), variable count, the offset of s.
         const int32_t p = base.DataPage(b, 3);
         uint8_t* offset = base.Page(b, p) + base.FirstRow(b, p).second - 5;
         storage::PutLe16(offset, static_cast<uint16_t>(storage::Le16(offset) + 1));
       },
       "SELECT s FROM t", u"UPDATE t SET grp = 7"},
      {"primary key entries out of order",
       [&](storage::Bytes& b) { base.ChangeKeyEntries(b, [](idx::EntryList& e) { std::swap(e[20], e[21]); }); },
       "SELECT s FROM t WHERE id = 22", u"INSERT INTO t (id, grp, s, m) VALUES (100, 1, 'new', 'x')"},
      {"a primary key leaf naming another table as its owner",
       [&](storage::Bytes& b) { storage::PutLe32(base.Page(b, base.pkRoot) + idx::page::kOwnerOffset, 2); },
       "SELECT s FROM t WHERE id = 22", u"INSERT INTO t (id, grp, s, m) VALUES (100, 1, 'new', 'x')"},
      {"a primary key entry pointing at no row",
       [&](storage::Bytes& b) { base.ChangeKeyEntries(b, [](idx::EntryList& e) { e[30].back() = 200; }); },
       "SELECT s FROM t WHERE id = 31", u"DELETE FROM t WHERE id = 31"},
      {"a long value naming another row's chain",
       [&](storage::Bytes& b) { base.CrossLink(b, 2, 0, false); },
       "SELECT m FROM t WHERE id = 15", u"DELETE FROM t WHERE id = 15"},
      {"two long values of one length naming one chain",
       [&](storage::Bytes& b) { base.CrossLink(b, 3, 1, true); },
       "SELECT id, m FROM t", u"UPDATE t SET s = 'x'"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    storage::Bytes damaged = base.bytes;
    k.damage(damaged);
    const std::string path = base.t.s.dir / base.t.file;
    objects::testing::WriteFileBytes(path, damaged);
    {
      objects::DatabasePtr db = base.t.s.Open(base.t.file);
      ExpectError([&] { SelectRows(*db, k.read); }, rt::OnBase(3343));
      std::u16string report;
      EXPECT_GT(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
      db->Close();
    }
    ASSERT_EQ(ReadFileBytes(path), damaged);
    {
      objects::DatabasePtr db = base.t.s.Open(base.t.file);
      ExpectError([&] { ExecuteSql(*db, k.write); }, rt::OnBase(3343));
      db->Close();
    }
    EXPECT_EQ(ReadFileBytes(path), damaged);
  }
}

// A verification after an open that rolled a hot journal back says so: the
// open changed the file, the verification did not.
TEST(DamagedFiles, VerificationTellsThatTheOpenRestoredTheFile) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, m MEMO)");
  // A transaction caught with its pages in the file: the file and its
  // journal as a crash would leave them.
  storage::SetPendingPageLimit(t.db->FileState(), 1);
  t.db->BeginTrans();
  ExecuteSql(*t.db, u"INSERT INTO t (id, m) VALUES (1, '" + std::u16string(3000, u'x') + u"')");
  const std::string path = t.s.dir / t.file;
  const std::string copy = t.s.dir / "crashed.accdb";
  ASSERT_TRUE(sys::FileExists(path + ".journal"));
  objects::testing::WriteFileBytes(copy, ReadFileBytes(path));
  objects::testing::WriteFileBytes(copy + ".journal", ReadFileBytes(path + ".journal"));
  t.db->Rollback();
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
