#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_test_support.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"

namespace idx {
namespace {

constexpr int32_t kCalibrationTdef = 3;

class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.textKeysFitted = true;  // the initial tables, no scheme fixed: each test sets what it needs
    table = testing::MakeTable(u"Items", kCalibrationTdef, {{u"ID", 4, true, 4}, {u"Name", 10, false, 0}, {u"Memo", 12, false, 0}});
  }

  // Page 2 as the definition of MSysObjects whose first Text column has the
  // given high byte of its sort version, with the given real indexes.
  storage::TableDescriptor SystemCatalog(uint8_t sortVersionHigh, const std::vector<testing::RealIndexDef>& indexes = {}) {
    storage::TableDescriptor sys =
        testing::MakeTable(u"MSysObjects", 2, {{u"Id", 4, true, 4}, {u"Name", 10, false, 0}});
    Bytes def = testing::BuildDefinition(sys, indexes);
    def[63 + 12 * indexes.size() + 25 + 14] = sortVersionHigh;
    store.pages[2] = Bytes(def.begin(), def.begin() + 4096);
    return sys;
  }

  // A data page with one row (ID, name) and the leaf entry that an index on
  // (ID, Name) stored for it: the Long column, then textPart, then the pointer.
  EntryList StoredRow(const std::u16string& name, const Bytes& textPart, int32_t owner = kCalibrationTdef) {
    const int32_t p = store.AllocatePage(1, owner);
    store.pages[p] = testing::MakeDataPage(
        owner, {testing::PackRow(table, {rt::Variant(int32_t{7}), rt::Variant(name), rt::Variant::Null()})});
    Bytes e = {0x7F, 0x80, 0x00, 0x00, 0x07};
    e.insert(e.end(), textPart.begin(), textPart.end());
    e.insert(e.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), 0});
    return {e};
  }

  void Learn(const EntryList& entries, std::vector<int16_t> cols = {0, 1}, std::vector<uint8_t> asc = {1, 1},
             std::vector<RowPointer> written = {}) {
    CalibrateTextKeyTables(store, table, entries, cols, asc, static_cast<int32_t>(cols.size()), written);
  }

  TextKeyState& Keys() { return store.textKeys; }
  // The tables fitted to the store as an open file's are.
  void Fit(const storage::TableDescriptor* catalog = nullptr) { FitTextKeysToFile(store, store.textKeys, catalog); }

  MemoryIndexStore store{4};
  storage::TableDescriptor table;
};

TEST_F(CalibrationTest, TheFileFixesTheSchemeWhenItIsFitted) {
  SystemCatalog(1);
  Fit();
  EXPECT_EQ(Keys().TextKeyScheme, 2);
  EXPECT_TRUE(Keys().SchemeFixed);
  SystemCatalog(0);
  Fit();
  EXPECT_EQ(Keys().TextKeyScheme, 1);
  EXPECT_TRUE(Keys().SchemeFixed);
  store.pages[2] = Bytes(4096);  // no catalog definition: nothing fixed
  Fit();
  EXPECT_EQ(Keys().TextKeyScheme, 1);
  EXPECT_FALSE(Keys().SchemeFixed);
}

TEST_F(CalibrationTest, AFixedSchemeNeverTurnsIntoTheOther) {
  // An underscore alone has the length of a two-byte scheme-1 code too.
  SystemCatalog(1);
  Fit();
  Learn(StoredRow(u"_", {0x7F, 0x07, 0x44, 0x01, 0x00}));
  EXPECT_EQ(Keys().TextKeyScheme, 2);
  EXPECT_EQ(Keys().Scheme2UnderscoreLength, 2);
  EXPECT_EQ(EncodeTextKey(u"abc", Keys()), Bytes({0x0E, 0x02, 0x0E, 0x09, 0x0E, 0x0A, 0x01, 0x00}));
  // Two bytes a character in a scheme-1 file teach nothing.
  SystemCatalog(0);
  Fit();
  Learn(StoredRow(u"ab", {0x7F, 0x0E, 0x05, 0x0E, 0x09, 0x01, 0x00}));
  EXPECT_EQ(Keys().TextKeyScheme, 1);
  EXPECT_EQ(Keys().Scheme1Code['a'], 0x4A);
}

TEST_F(CalibrationTest, TheRowBeingWrittenTeachesNothing) {
  // The row already holds its new text while its entry still has the old key.
  const EntryList e = StoredRow(u"upd65", {0x7F, 0x78, 0x51, 0x6D, 0x4A, 0x3C, 0x01, 0x00});  // "zeta3"
  const int32_t page = store.TotalPages() - 1;
  Learn(e, {0, 1}, {1, 1}, {{page, 0}});
  EXPECT_EQ(Keys().Scheme1Code['u'], 0x6F);
  EXPECT_EQ(Keys().Scheme1Code['5'], 0x40);
  Learn(e);  // the same pair outside a write of that row is learned from
  EXPECT_EQ(Keys().Scheme1Code['u'], 0x78);
}

TEST_F(CalibrationTest, LearnsSchemeOneCodesWithATwoByteUnderscore) {
  // ab_c stored with other codes for a and the underscore than the initial ones.
  const EntryList e = StoredRow(u"ab_c", {0x7F, 0x4B, 0x4C, 0x2C, 0x05, 0x4D, 0x01, 0x00});
  Keys().TextKeyScheme = 2;
  Learn(e);
  const TextKeyState& k = Keys();
  EXPECT_EQ(k.TextKeyScheme, 1);
  EXPECT_EQ(k.Scheme1UnderscoreLength, 2);
  EXPECT_EQ(k.Scheme1UnderscorePrefix, 0x2C);
  EXPECT_EQ(k.Scheme1Prefix['_'], 0x2C);
  EXPECT_EQ(k.Scheme1Code['_'], 0x05);
  EXPECT_EQ(k.Scheme1Code['a'], 0x4B);
  EXPECT_EQ(k.Scheme1Code['c'], 0x4D);
  EXPECT_EQ(EncodeTextKey(u"A_", k), Bytes({0x4B, 0x2C, 0x05, 0x01, 0x00}));
}

TEST_F(CalibrationTest, LearnsEitherSchemeFromTheTextLength) {
  struct Case {
    std::u16string text;
    Bytes part;
    int scheme;
  };
  const std::vector<Case> cases = {
      {u"a_b", {0x7F, 0x4A, 0x03, 0x4C, 0x01, 0x00}, 1},              // one-byte underscore
      {u"ab", {0x7F, 0x0E, 0x05, 0x0E, 0x09, 0x01, 0x00}, 2},         // two bytes a character
      {u"a_b", {0x7F, 0x0E, 0x02, 0x45, 0x0E, 0x09, 0x01, 0x00}, 2},  // scheme 2, one-byte underscore
  };
  for (const Case& c : cases) {
    InitTextKeyTables(Keys());
    Learn(StoredRow(c.text, c.part));
    EXPECT_EQ(Keys().TextKeyScheme, c.scheme);
  }
  EXPECT_EQ(Keys().Scheme2UnderscoreLength, 1);
  EXPECT_EQ(Keys().Scheme2Weight['_'], 0x45);
  EXPECT_EQ(EncodeTextKey(u"a_", Keys()), Bytes({0x0E, 0x02, 0x45, 0x01, 0x00}));
}

TEST_F(CalibrationTest, RowsAndIndexesThatTeachNothing) {
  const TextKeyState before = Keys();
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(std::memcmp(Keys().Scheme1Code, before.Scheme1Code, 128), 0) << what;
    EXPECT_EQ(Keys().TextKeyScheme, before.TextKeyScheme) << what;
  };
  Learn(StoredRow(u"a-b", {0x7F, 0x10, 0x11, 0x12, 0x01, 0x00}));
  unchanged("a hyphen");
  Learn(StoredRow(u"caf\u00E9", {0x7F, 0x10, 0x11, 0x12, 0x13, 0x01, 0x00}));
  unchanged("an accented letter");
  Learn(StoredRow(u"ab", {0x7F, 0x10, 0x11, 0x01, 0x00}), {0, 1}, {1, 0});
  unchanged("a descending text column");
  Learn(StoredRow(u"ab", {0x7F, 0x10, 0x11, 0x01, 0x00}), {2, 1}, {1, 1});
  unchanged("a Memo column before the text");
}

TEST_F(CalibrationTest, TheSystemCatalogIsLearnedFromOncePerFile) {
  SystemCatalog(0);
  Fit();
  storage::TableDescriptor items = table;
  table = testing::MakeTable(u"MSysObjects", 2, {{u"Id", 4, true, 4}, {u"Name", 10, false, 0}, {u"X", 12, false, 0}});
  Learn(StoredRow(u"ab", {0x7F, 0x4B, 0x4C, 0x01, 0x00}, 2));
  EXPECT_TRUE(Keys().CatalogLearned);
  EXPECT_EQ(Keys().Scheme1Code['a'], 0x4B);

  // Another table of the same file teaches nothing.
  table = items;
  Learn(StoredRow(u"ab", {0x7F, 0x4D, 0x4C, 0x01, 0x00}));
  EXPECT_EQ(Keys().Scheme1Code['a'], 0x4B);
}

TEST_F(CalibrationTest, FittingLearnsFromTheCatalogIndex) {
  // MSysObjects with an index on Name whose only entry stores "ab" with codes
  // of its own.
  const int32_t root = store.AllocatePage(page::kTypeLeaf, 2);
  const storage::TableDescriptor sys = SystemCatalog(0, {{{1}, {1}, 0, root}});
  const int32_t data = store.AllocatePage(1, 2);
  store.pages[data] = testing::MakeDataPage(2, {testing::PackRow(sys, {rt::Variant(int32_t{1}), rt::Variant(u"ab")})});
  Bytes leaf = testing::EmptyLeaf(2);
  WriteIndexPageEntries(leaf, {{0x7F, 0x4B, 0x4D, 0x01, 0x00, 0, 0, static_cast<uint8_t>(data), 0}}, 0, 0);
  store.pages[root] = leaf;
  Fit(&sys);
  EXPECT_TRUE(Keys().SchemeFixed);
  EXPECT_TRUE(Keys().CatalogLearned);
  EXPECT_EQ(Keys().Scheme1Code['a'], 0x4B);
  EXPECT_EQ(Keys().Scheme1Code['b'], 0x4D);
}

}  // namespace
}  // namespace idx
