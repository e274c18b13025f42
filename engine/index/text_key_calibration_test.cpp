#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/index/index_test_support.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"

namespace idx {
namespace {

constexpr int32_t kTdef = 3;

class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Calibration().CalibratedFileNumber = 0;
    table = testing::MakeTable(u"Items", kTdef, {{u"ID", 4, true, 4}, {u"Name", 10, false, 0}, {u"Memo", 12, false, 0}});
  }

  // Page 2 as the definition of MSysObjects whose first Text column has the
  // given high byte of its sort version.
  void SystemCatalog(uint8_t sortVersionHigh) {
    storage::TableDescriptor sys =
        testing::MakeTable(u"MSysObjects", 2, {{u"Id", 4, true, 4}, {u"Name", 10, false, 0}});
    Bytes def = testing::BuildDefinition(sys, {});
    def[63 + 25 + 14] = sortVersionHigh;
    store.pages[2] = Bytes(def.begin(), def.begin() + 4096);
  }

  // A data page with one row (ID, name) and the leaf entry that an index on
  // (ID, Name) stored for it: the Long column, then textPart, then the pointer.
  EntryList StoredRow(const std::u16string& name, const Bytes& textPart, int32_t owner = kTdef) {
    const int32_t p = store.AllocatePage(1, owner);
    store.pages[p] = testing::MakeDataPage(
        owner, {testing::PackRow(table, {rt::Variant(int32_t{7}), rt::Variant(name), rt::Variant::Null()})});
    Bytes e = {0x7F, 0x80, 0x00, 0x00, 0x07};
    e.insert(e.end(), textPart.begin(), textPart.end());
    e.insert(e.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), 0});
    return {e};
  }

  void Learn(const EntryList& entries, std::vector<int16_t> cols = {0, 1}, std::vector<uint8_t> asc = {1, 1}) {
    CalibrateTextKeyTables(store, table, entries, cols, asc, static_cast<int32_t>(cols.size()));
  }

  MemoryIndexStore store{4};
  storage::TableDescriptor table;
  testing::FreshTextKeys keys_;
};

TEST_F(CalibrationTest, SchemeFollowsTheSystemCatalogEvenWithoutLearning) {
  const EntryList many(129, Bytes{0x7F, 0x01, 0x00, 0, 0, 9, 0});
  SystemCatalog(1);
  Learn(many);
  EXPECT_EQ(TextKeys().TextKeyScheme, 2);
  SystemCatalog(0);
  Learn(many);
  EXPECT_EQ(TextKeys().TextKeyScheme, 1);
}

TEST_F(CalibrationTest, LearnsSchemeOneCodesWithATwoByteUnderscore) {
  // ab_c stored with other codes for a and the underscore than the initial ones.
  const EntryList e = StoredRow(u"ab_c", {0x7F, 0x4B, 0x4C, 0x2C, 0x05, 0x4D, 0x01, 0x00});
  TextKeys().TextKeyScheme = 2;
  Learn(e);
  const TextKeyState& k = TextKeys();
  EXPECT_EQ(k.TextKeyScheme, 1);
  EXPECT_EQ(k.Scheme1UnderscoreLength, 2);
  EXPECT_EQ(k.Scheme1UnderscorePrefix, 0x2C);
  EXPECT_EQ(k.Scheme1Prefix['_'], 0x2C);
  EXPECT_EQ(k.Scheme1Code['_'], 0x05);
  EXPECT_EQ(k.Scheme1Code['a'], 0x4B);
  EXPECT_EQ(k.Scheme1Code['c'], 0x4D);
  EXPECT_EQ(EncodeTextKey(u"A_"), Bytes({0x4B, 0x2C, 0x05, 0x01, 0x00}));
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
    TextKeys() = TextKeyState{};
    InitTextKeyTables();
    Learn(StoredRow(c.text, c.part));
    EXPECT_EQ(TextKeys().TextKeyScheme, c.scheme);
  }
  EXPECT_EQ(TextKeys().Scheme2UnderscoreLength, 1);
  EXPECT_EQ(TextKeys().Scheme2Weight['_'], 0x45);
  EXPECT_EQ(EncodeTextKey(u"a_"), Bytes({0x0E, 0x02, 0x45, 0x01, 0x00}));
}

TEST_F(CalibrationTest, RowsAndIndexesThatTeachNothing) {
  const TextKeyState before = TextKeys();
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(std::memcmp(TextKeys().Scheme1Code, before.Scheme1Code, 128), 0) << what;
    EXPECT_EQ(TextKeys().TextKeyScheme, before.TextKeyScheme) << what;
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
  storage::TableDescriptor items = table;
  table = testing::MakeTable(u"MSysObjects", 2, {{u"Id", 4, true, 4}, {u"Name", 10, false, 0}, {u"X", 12, false, 0}});
  Learn(StoredRow(u"ab", {0x7F, 0x4A, 0x4C, 0x01, 0x00}, 2));
  EXPECT_EQ(Calibration().CalibratedFileNumber, store.FileNumber());

  // Another table of the same file: codes are not learned, the scheme still is.
  table = items;
  const EntryList e = StoredRow(u"ab", {0x7F, 0x0E, 0x05, 0x0E, 0x09, 0x01, 0x00});
  store.pages[2][63 + 25 + 14] = 1;
  Learn(e);
  EXPECT_EQ(TextKeys().TextKeyScheme, 2);
  EXPECT_NE(TextKeys().Scheme2Weight['a'], 0x05);
}

}  // namespace
}  // namespace idx
