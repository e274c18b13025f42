// Damaged copies of one healthy file: cut short, with pages swapped, with a
// Memo reference cross-linked to another value's chain, with structure bytes
// flipped. Every query on every copy either answers what it answers on the
// healthy file or raises the damaged-file error 3343; nothing else. When a
// read raised 3343, verification reports a problem too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/rows/long_value_format.h"
#include "engine/rows/long_values.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/storage/page_format.h"
#include "engine/storage/row_locator.h"

namespace sql::testing {
namespace {

using objects::DatabasePtr;
using storage::Bytes;

constexpr int32_t kHarnessPage = 4096;
constexpr int kHarnessRows = 800;

const std::vector<std::string> kQueries = {
    "SELECT COUNT(*) FROM t",
    "SELECT SUM(id) FROM t",
    "SELECT s FROM t WHERE id = 100",
    "SELECT s FROM t WHERE id = 777",
    "SELECT id, s, m FROM t WHERE id < 60 ORDER BY id",
    "SELECT m FROM t WHERE id = 250",
    "SELECT COUNT(*) FROM u WHERE n > 10",
    "SELECT id, m FROM t ORDER BY id",
};

// t (id primary key, s text, m memo: every tenth one long enough for a chain
// of long-value pages, each of its own length) and u, whose pages lie among
// t's.
struct Healthy {
  DdlDb t;
  Bytes bytes;
  int32_t tdefT = 0, tdefU = 0;
  std::vector<std::vector<std::string>> answers;
  std::vector<Bytes> chainRefs;  // the 12-byte references of chained Memo values, in scan order

  Healthy() {
    ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, s TEXT(50), m MEMO)");
    ExecuteSql(*t.db, u"CREATE TABLE u (n LONG, label TEXT(20))");
    t.db->BeginTrans();
    for (int i = 0; i < kHarnessRows; ++i) {
      const std::u16string memo(i % 10 ? 20 + i % 7 : 3000 + i, static_cast<char16_t>(u'a' + i % 26));
      ExecuteSql(*t.db, u"INSERT INTO t (id, s, m) VALUES (" + rt::U(std::to_string(i)) + u", 'name " +
                                 rt::U(std::to_string(i)) + u"', '" + memo + u"')");
      if (i % 4 == 0)
        ExecuteSql(*t.db, u"INSERT INTO u (n, label) VALUES (" + rt::U(std::to_string(i)) + u", 'u" +
                                   rt::U(std::to_string(i)) + u"')");
    }
    t.db->CommitTrans();
    tdefT = t.Table(u"t")->Descriptor.TdefPage;
    tdefU = t.Table(u"u")->Descriptor.TdefPage;
    for (const std::string& q : kQueries) answers.push_back(SelectRows(*t.db, q));
    const storage::TableDescriptor d = t.Table(u"t")->Descriptor;
    std::vector<storage::RowLocator> locators;
    idx::ScanTableRows(t.db->FileState(), t.db->TotalPages, d, locators);
    for (const storage::RowLocator at : locators) {
      const Bytes row = rows::ReadRowSlot(t.db->FileState(), t.db->TotalPages, at.page, at.slot);
      for (const rows::LongValueReference& r : rows::LongValueReferences(d, row))
        if (row[r.offset + 3] == rows::lvfmt::kFlagChain) chainRefs.emplace_back(row.begin() + r.offset, row.begin() + r.offset + 12);
    }
    t.db->Close();
    t.db = nullptr;
    bytes = t.FileBytes();
  }
  int32_t Pages() const { return static_cast<int32_t>(bytes.size() / kHarnessPage); }
  const uint8_t* Page(const Bytes& b, int32_t p) const { return b.data() + static_cast<size_t>(p) * kHarnessPage; }
  bool IsLongValuePage(const Bytes& b, int32_t p) const {
    return Page(b, p)[0] == 1 && std::equal(Page(b, p) + 4, Page(b, p) + 8, "LVAL");
  }
  bool IsDataPageOf(const Bytes& b, int32_t p, int32_t tdef) const {
    return Page(b, p)[0] == 1 && storage::Le32(Page(b, p) + 4) == tdef;
  }
  // Pages for which is(page) holds, in page order.
  std::vector<int32_t> Find(const std::function<bool(int32_t)>& is) const {
    std::vector<int32_t> out;
    for (int32_t p = 3; p < Pages(); ++p)
      if (is(p)) out.push_back(p);
    return out;
  }
};

struct Damage {
  std::string what;
  Bytes bytes;
};

void SwapPages(Bytes& b, int32_t p, int32_t q) {
  std::swap_ranges(b.begin() + static_cast<ptrdiff_t>(p) * kHarnessPage, b.begin() + static_cast<ptrdiff_t>(p + 1) * kHarnessPage,
                   b.begin() + static_cast<ptrdiff_t>(q) * kHarnessPage);
}

std::vector<Damage> MakeDamages(const Healthy& h) {
  std::vector<Damage> out;
  const Bytes& good = h.bytes;
  const auto add = [&](const std::string& what, const std::function<void(Bytes&)>& change) {
    Bytes b = good;
    change(b);
    out.push_back({what, std::move(b)});
  };
  const std::vector<int32_t> dataT = h.Find([&](int32_t p) { return h.IsDataPageOf(good, p, h.tdefT); });
  const std::vector<int32_t> dataU = h.Find([&](int32_t p) { return h.IsDataPageOf(good, p, h.tdefU); });
  const std::vector<int32_t> lval = h.Find([&](int32_t p) { return h.IsLongValuePage(good, p); });
  const std::vector<int32_t> index = h.Find([&](int32_t p) { return h.Page(good, p)[0] == 3 || h.Page(good, p)[0] == 4; });
  EXPECT_GE(dataT.size(), 4u);
  EXPECT_FALSE(dataU.empty());
  EXPECT_GE(lval.size(), 4u);
  EXPECT_GE(index.size(), 2u);

  for (int32_t cut : {1, 2, 5, 12, h.Pages() / 3, h.Pages() / 2})
    add("cut by " + std::to_string(cut) + " pages", [&](Bytes& b) { b.resize(b.size() - static_cast<size_t>(cut) * kHarnessPage); });
  add("cut inside the last page", [&](Bytes& b) { b.resize(b.size() - kHarnessPage / 2); });

  for (size_t i = 0; i < std::min<size_t>(3, dataT.size()); ++i) {
    const int32_t d = dataT[i * (dataT.size() - 1) / 2];
    add("data page " + std::to_string(d) + " swapped with long-value page " + std::to_string(lval[i]),
        [&](Bytes& b) { SwapPages(b, d, lval[i]); });
    add("data page " + std::to_string(d) + " swapped with a page of u", [&](Bytes& b) { SwapPages(b, d, dataU[0]); });
  }
  add("two data pages of t swapped", [&](Bytes& b) { SwapPages(b, dataT.front(), dataT.back()); });
  add("two index pages swapped", [&](Bytes& b) { SwapPages(b, index.front(), index.back()); });
  add("an index page swapped with a data page", [&](Bytes& b) { SwapPages(b, index.back(), dataT[1]); });
  add("two long-value pages swapped", [&](Bytes& b) { SwapPages(b, lval[1], lval[lval.size() - 2]); });

  // A chained Memo reference pointed at another value's chain: the same page
  // and row as the first chained reference found, from the second one on.
  add("cross-linked Memo chains", [&](Bytes& b) {
    ASSERT_GE(h.chainRefs.size(), 3u);
    for (size_t k = 1; k < 3; ++k) {
      const Bytes& ref = h.chainRefs[k * h.chainRefs.size() / 3];
      const auto at = std::search(b.begin(), b.end(), ref.begin(), ref.end());
      ASSERT_NE(at, b.end());
      std::copy_n(h.chainRefs[0].begin() + 4, 4, at + 4);
    }
  });

  // Structure bytes flipped: page types, owners, slot counts, slot words,
  // and the column counts at the head of rows.
  for (size_t i = 0; i < dataT.size(); i += std::max<size_t>(1, dataT.size() / 3)) {
    const int32_t d = dataT[i];
    const size_t at = static_cast<size_t>(d) * kHarnessPage;
    add("type of data page " + std::to_string(d), [&](Bytes& b) { b[at] = 2; });
    add("owner of data page " + std::to_string(d), [&](Bytes& b) { b[at + 4] ^= 0x01; });
    add("slot count of data page " + std::to_string(d), [&](Bytes& b) { b[at + 13] ^= 0x40; });
    add("slot words of data page " + std::to_string(d), [&](Bytes& b) {
      for (size_t s = 0; s < 6; ++s) b[at + 14 + 2 * s + 1] ^= 0x10;  // offsets moved by 4096
    });
    add("slot word pointing into the slot table on page " + std::to_string(d),
        [&](Bytes& b) { storage::PutLe16(b.data() + at + 16, 20); });
    add("row column counts on page " + std::to_string(d), [&](Bytes& b) {
      const int32_t slots = storage::Le16(b.data() + at + 12);
      for (int32_t s = 0; s < slots; s += 3) b[at + (storage::Le16(b.data() + at + 14 + 2 * s) & 0x1FFF) + 1] ^= 0x7F;
    });
  }
  for (size_t i = 0; i < lval.size(); i += std::max<size_t>(1, lval.size() / 3)) {
    const size_t at = static_cast<size_t>(lval[i]) * kHarnessPage;
    add("type of long-value page " + std::to_string(lval[i]), [&](Bytes& b) { b[at] = 4; });
    add("slot words of long-value page " + std::to_string(lval[i]), [&](Bytes& b) {
      for (size_t s = 0; s < 2; ++s) b[at + 14 + 2 * s] ^= 0x08;
    });
    add("a chain link of long-value page " + std::to_string(lval[i]), [&](Bytes& b) {
      const int32_t start = storage::Le16(b.data() + at + 14) & 0x1FFF;
      b[at + static_cast<size_t>(start) + 1] ^= 0x03;  // the page of the next link
    });
  }
  for (size_t i = 0; i < index.size(); i += std::max<size_t>(1, index.size() / 3)) {
    const size_t at = static_cast<size_t>(index[i]) * kHarnessPage;
    add("type of index page " + std::to_string(index[i]), [&](Bytes& b) { b[at] = 1; });
    add("owner of index page " + std::to_string(index[i]), [&](Bytes& b) { b[at + 4] ^= 0x01; });
  }
  return out;
}

// Where a wrong answer departs from the right one, briefly.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  if (got.size() != want.size()) return std::to_string(got.size()) + " rows instead of " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    return "row " + std::to_string(i) + " of " + std::to_string(got[i].size()) + " characters: " + got[i].substr(0, 24) +
           "..." + got[i].substr(got[i].size() - std::min<size_t>(got[i].size(), 8)) + " instead of " +
           std::to_string(want[i].size()) + ": " + want[i].substr(0, 24);
  }
  return "the same rows";
}

TEST(DamageHarness, EveryQueryAnswersAsTheHealthyFileDoesOrRaisesDamage) {
  Healthy h;
  const std::vector<Damage> damages = MakeDamages(h);
  int raised = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    objects::testing::WriteFileBytes(h.t.s.dir / h.t.file, d.bytes);
    DatabasePtr db;
    try {
      db = h.t.s.Open(h.t.file);
    } catch (const rt::Error& e) {
      // A length that is no whole number of pages is refused by the open's
      // own length rule.
      EXPECT_TRUE(rt::IsError(e, 3343) || (rt::IsError(e, 3024) && d.bytes.size() % kHarnessPage != 0))
          << "open: " << e.number << " " << rt::Utf16ToUtf8(e.description);
      ++raised;
      continue;
    }
    bool damageSeen = false;
    for (size_t q = 0; q < kQueries.size(); ++q) {
      try {
        const std::vector<std::string> answer = SelectRows(*db, kQueries[q]);
        EXPECT_TRUE(answer == h.answers[q]) << kQueries[q] << " answered " << Difference(answer, h.answers[q]);
      } catch (const rt::Error& e) {
        EXPECT_TRUE(rt::IsError(e, 3343)) << kQueries[q] << ": " << e.number << " " << rt::Utf16ToUtf8(e.description);
        damageSeen = true;
      }
    }
    if (damageSeen) {
      ++raised;
      std::u16string report;
      EXPECT_GT(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
    }
    try {
      db->Close();
    } catch (const rt::Error&) {
    }
  }
  // The harness damages what the reads meet: most copies are refused.
  EXPECT_GT(raised, static_cast<int>(damages.size()) / 2);
}

}  // namespace
}  // namespace sql::testing
