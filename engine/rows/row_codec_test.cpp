// Packing and decoding rows against hand-built bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "automation/conv.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/row_packer.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/storage/file_engine.h"

namespace rows {
namespace {

using storage::Bytes;
using testing::B;
using testing::Col;
using testing::ExpectError;
using testing::MakeTable;

Bytes Pack(const storage::TableDescriptor& t, const std::vector<rt::Variant>& v) {
  int32_t pages = 0;
  return RecordWriter::PackJet4Row(t, v, storage::testing::NoFileEngine(), pages);
}

std::vector<rt::Variant> Crack(const storage::TableDescriptor& t, const Bytes& row) {
  return RowDecoder::CrackJet4Row(storage::testing::NoFileEngine(), 0, row, t);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

rt::Variant Dec(std::u16string_view text) { return rt::Variant(*rt::Decimal::Parse(text)); }

// The single-column readers agree with the value decoder: the text reader
// gives a text where it gives one for a Text column, the same characters
// over a reused text; the number reader gives a number where it gives a
// Byte, Integer, Long or Double of a fixed column, the same number; neither
// gives anything for any other column or value.
void ExpectSingleColumnReadersAgree(const storage::TableDescriptor& t, const Bytes& row) {
  StoredRowLayout layout;
  ReadRowLayout(row, 0, static_cast<int32_t>(row.size()), t, layout);
  std::u16string text(30, u'z');
  for (size_t i = 0; i < DecodedColumnCount(t); ++i) {
    const storage::ColumnDescriptor& c = t.Columns[i];
    const rt::Variant v = DecodeStoredColumn(storage::testing::NoFileEngine(), 0, layout, c);
    const bool read = DecodeStoredTextColumn(layout, c, text);
    EXPECT_EQ(read, c.Type == 10 && v.isString()) << rt::Utf16ToUtf8(c.Name);
    if (read) {
      EXPECT_EQ(text, v.str()) << rt::Utf16ToUtf8(c.Name);
    }
    const rt::VarType type = v.type();
    const bool plain = !v.isArray() && (type == rt::VarType::Byte || type == rt::VarType::Integer || type == rt::VarType::Long ||
                       type == rt::VarType::Double);
    double number = -12345;
    const bool readNumber = DecodeStoredNumberColumn(layout, c, number);
    EXPECT_EQ(readNumber, c.IsFixed && plain) << rt::Utf16ToUtf8(c.Name);
    if (readNumber) {
      EXPECT_EQ(number, rt::ToDouble(v)) << rt::Utf16ToUtf8(c.Name);
    }
  }
}

TEST(RowLayout, MixedRowMatchesHandBuiltBytes) {
  auto t = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"name", 10, false, 0, 0, 50, 0, 0, false, true}, {u"ok", 1}});
  Bytes row = Pack(t, {rt::Variant(int32_t{5}), rt::Variant(u"abc"), rt::Variant(true)});
  Bytes expected = B({0x03, 0x00, 0x05, 0, 0, 0, 0xFF, 0xFE, 0x61, 0x62, 0x63, 0x0B, 0x00, 0x06, 0x00, 0x01, 0x00, 0x07});
  EXPECT_EQ(row, expected);
  auto v = Crack(t, row);
  EXPECT_EQ(v[0], rt::Variant(int32_t{5}));
  EXPECT_EQ(v[1], rt::Variant(u"abc"));
  EXPECT_EQ(v[2], rt::Variant(true));

  // All Null: the offsets and the end-of-data word all equal 2 + F, the mask is 0.
  Bytes empty = Pack(t, testing::Nulls(3));
  EXPECT_EQ(empty, B({0x03, 0x00, 0, 0, 0, 0, 0x06, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00}));
  auto e = Crack(t, empty);
  EXPECT_TRUE(e[0].isNull());
  EXPECT_TRUE(e[1].isNull());
  EXPECT_EQ(e[2], rt::Variant(false));  // Yes/No is never Null
  ExpectSingleColumnReadersAgree(t, row);
  ExpectSingleColumnReadersAgree(t, empty);
}

TEST(RowLayout, ShapesWithoutVariableColumnsAndWideMasks) {
  auto yesNo = MakeTable({{u"b", 1}});
  EXPECT_EQ(Pack(yesNo, {rt::Variant(true)}), B({1, 0, 1}));
  EXPECT_EQ(Pack(yesNo, {rt::Variant()}), B({1, 0, 0}));

  auto fixedOnly = MakeTable({{u"a", 2, true, 0, 0, 1}, {u"b", 3, true, 1, 0, 2}, {u"c", 4, true, 3, 0, 4}});
  Bytes row = Pack(fixedOnly, {rt::Variant(uint8_t{1}), rt::Variant(int16_t{2}), rt::Variant(int32_t{3})});
  EXPECT_EQ(row, B({3, 0, 1, 2, 0, 3, 0, 0, 0, 0x07}));  // 2 + F + M, no tail

  std::vector<Col> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({u"b" + std::u16string(1, char16_t(u'0' + i)), 1});
  auto t9 = MakeTable(nine);
  std::vector<rt::Variant> vals(9, rt::Variant(false));
  vals[8] = rt::Variant(true);
  EXPECT_EQ(Pack(t9, vals), B({9, 0, 0x00, 0x01}));
}

TEST(RowLayout, YesNoValues) {
  auto t = MakeTable({{u"b", 1}});
  for (const rt::Variant& v : {rt::Variant(true), rt::Variant(u"True"), rt::Variant(int32_t{-1}), rt::Variant(1.0)})
    EXPECT_EQ(Pack(t, {v})[2], 1);
  for (const rt::Variant& v : {rt::Variant::Null(), rt::Variant(), rt::Variant(false)}) EXPECT_EQ(Pack(t, {v})[2], 0);
}

// One fixed column at offset 0: row = 01 00, the value's bytes, mask 01.
TEST(RowLayout, FixedColumnEncodings) {
  const double two = 2.5;
  const rt::Variant guid(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  struct Case {
    Col col;
    rt::Variant in;
    Bytes stored;
    rt::Variant out;
  } cases[] = {
      {{u"c", 2, true, 0, 0, 1}, rt::Variant(254.5), B({254}), rt::Variant(uint8_t{254})},
      {{u"c", 2, true, 0, 0, 1}, rt::Variant(253.5), B({254}), rt::Variant(uint8_t{254})},
      {{u"c", 3, true, 0, 0, 2}, rt::Variant(u"12"), B({12, 0}), rt::Variant(int16_t{12})},
      {{u"c", 3, true, 0, 0, 2}, rt::Variant(int32_t{-2}), B({0xFE, 0xFF}), rt::Variant(int16_t{-2})},
      {{u"c", 4, true, 0, 0, 4}, rt::Variant(-1.0), B({0xFF, 0xFF, 0xFF, 0xFF}), rt::Variant(int32_t{-1})},
      {{u"c", 18, true, 0, 0, 4}, rt::Variant(int32_t{7}), B({7, 0, 0, 0}), rt::Variant(int32_t{7})},
      {{u"c", 5, true, 0, 0, 8}, rt::Variant(1.5), B({0x98, 0x3A, 0, 0, 0, 0, 0, 0}),
       rt::Variant(rt::Currency::FromRaw(15000))},
      {{u"c", 6, true, 0, 0, 4}, rt::Variant(1.5), B({0, 0, 0xC0, 0x3F}), rt::Variant(1.5f)},
      {{u"c", 7, true, 0, 0, 8}, rt::Variant(2.5), B({0, 0, 0, 0, 0, 0, 4, 0x40}), rt::Variant(2.5)},
      {{u"c", 8, true, 0, 0, 8}, rt::Variant(2.5), B({0, 0, 0, 0, 0, 0, 4, 0x40}), rt::Variant::FromDate(two)},
      {{u"c", 8, true, 0, 0, 8}, rt::Variant::FromDate(2.0), B({0, 0, 0, 0, 0, 0, 0, 0x40}), rt::Variant::FromDate(2.0)},
      {{u"c", 19, true, 0, 0, 8}, rt::Variant(int32_t{-2}), B({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       rt::Variant(int64_t{-2})},
      {{u"c", 15, true, 0, 0, 16}, guid,
       B({0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}), guid},
      {{u"c", 9, true, 0, 0, 3}, rt::Variant::FromBytes({1, 2, 3, 4}), B({1, 2, 3}), rt::Variant::FromBytes({1, 2, 3})},
      {{u"c", 9, true, 0, 0, 3}, rt::Variant(u"x"), B({0, 0, 0}), rt::Variant::FromBytes({0, 0, 0})},
      {{u"c", 16, true, 0, 0, 17, 10, 2}, Dec(u"1.23"), B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 123, 0, 0, 0}),
       Dec(u"1.23")},
      {{u"c", 16, true, 0, 0, 16, 10, 2}, Dec(u"-1.23"), B({0x80, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 123, 0, 0, 0}),
       Dec(u"-1.23")},
      // Precision 0: packed with the column's own scale, so it reads back unchanged.
      {{u"c", 16, true, 0, 0, 17, 0, 0}, rt::Variant(int32_t{12}), B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}),
       Dec(u"12")},
      {{u"c", 20, true, 0, 0, 1}, rt::Variant(u"x"), B({0}), rt::Variant::Null()},
  };
  for (const Case& c : cases) {
    auto t = MakeTable({c.col});
    Bytes row = Pack(t, {c.in});
    EXPECT_EQ(row, Concat({B({1, 0}), c.stored, B({1})})) << "type " << c.col.type;
    EXPECT_EQ(Crack(t, row)[0], c.out) << "type " << c.col.type;
    ExpectSingleColumnReadersAgree(t, row);
  }
}

// One variable column: row = 01 00, data, end-of-data, entry 2, count 1, mask 01.
TEST(RowLayout, VariableColumnEncodings) {
  const double half = 0.5;
  struct Case {
    Col col;
    rt::Variant in;
    Bytes stored;
    rt::Variant out;
  } cases[] = {
      {{u"c", 10, false, 0, 0, 50, 0, 0, false, true}, rt::Variant(u"abc"), B({0xFF, 0xFE, 0x61, 0x62, 0x63}),
       rt::Variant(u"abc")},
      {{u"c", 10, false, 0, 0, 50, 0, 0, false, true}, rt::Variant(u"\u0142"), B({0x42, 0x01}), rt::Variant(u"\u0142")},
      {{u"c", 10, false, 0, 0, 50}, rt::Variant(u""), B({0}), rt::Variant(u"")},
      {{u"c", 10, false, 0, 0, 50, 0, 0, false, true}, rt::Variant(u""), B({0xFF, 0xFE}), rt::Variant(u"")},
      {{u"c", 10, false, 0, 0, 2}, rt::Variant(u"long"), B({'l', 0, 'o', 0, 'n', 0, 'g', 0}), rt::Variant(u"long")},
      {{u"c", 10, false}, rt::Variant(int32_t{42}), B({'4', 0, '2', 0}), rt::Variant(u"42")},
      {{u"c", 2}, rt::Variant(int32_t{200}), B({200}), rt::Variant(uint8_t{200})},
      {{u"c", 3}, rt::Variant(u"-2"), B({0xFE, 0xFF}), rt::Variant(int16_t{-2})},
      {{u"c", 4}, rt::Variant(int32_t{70000}), B({0x70, 0x11, 0x01, 0}), rt::Variant(int32_t{70000})},
      {{u"c", 7}, rt::Variant(0.5), B({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}), rt::Variant(half)},
      {{u"c", 16, false, 0, 0, 17, 5, 1}, Dec(u"2.5"), B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 0, 0, 0}),
       Dec(u"2.5")},
      {{u"c", 9}, rt::Variant::FromBytes({9, 8}), B({9, 8}), rt::Variant::FromBytes({9, 8})},
      {{u"c", 9}, rt::Variant(u"ab"), B({0xFF, 0xFE, 'a', 'b'}), rt::Variant::FromBytes({0xFF, 0xFE, 'a', 'b'})},
      {{u"c", 20}, rt::Variant(u"ab"), B({'a', 0, 'b', 0}), rt::Variant::FromBytes({'a', 0, 'b', 0})},
      // Memo and OLE without a database: the reference carries the value inline.
      {{u"c", 12}, rt::Variant(u"hi"), B({4, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 'h', 0, 'i', 0}), rt::Variant(u"hi")},
      {{u"c", 12}, rt::Variant(u""), B({1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}), rt::Variant(u"")},
      {{u"c", 11}, rt::Variant::FromBytes({5}), B({1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 5}),
       rt::Variant::FromBytes({5})},
      {{u"c", 11}, rt::Variant::FromBytes({}), B({}), rt::Variant::Null()},  // no bytes, no reference
  };
  for (const Case& c : cases) {
    auto t = MakeTable({c.col});
    Bytes row = Pack(t, {c.in});
    const int eod = 2 + static_cast<int>(c.stored.size());
    EXPECT_EQ(row, Concat({B({1, 0}), c.stored, B({eod, 0, 2, 0, 1, 0, 1})})) << "type " << c.col.type;
    EXPECT_EQ(Crack(t, row)[0], c.out) << "type " << c.col.type;
  }
}

TEST(RowPacking, ConversionErrorsInEveryPlacement) {
  struct Case {
    Col col;
    rt::Variant in;
    int32_t number;
  } cases[] = {
      {{u"c", 2, true, 0, 0, 1}, rt::Variant(255.4), 6},  // the range check precedes rounding
      {{u"c", 2, true, 0, 0, 1}, rt::Variant(-1.0), 6},
      {{u"c", 2, true, 0, 0, 1}, rt::Variant(u"abc"), 3421},
      {{u"c", 3, true, 0, 0, 2}, rt::Variant(u"abc"), 3421},
      {{u"c", 3, true, 0, 0, 2}, rt::Variant(int32_t{32768}), 6},
      {{u"c", 4, true, 0, 0, 4}, rt::Variant(2147483648.0), 6},
      {{u"c", 7, true, 0, 0, 8}, rt::Variant::FromDate(1.0), 3421},  // a date is not numeric
      {{u"c", 8, true, 0, 0, 8}, rt::Variant(u"abc"), 3421},
      {{u"c", 16, true, 0, 0, 17, 5, 0}, rt::Variant(u"x"), 3421},
      {{u"c", 19, true, 0, 0, 8}, rt::Variant(u"x"), 3421},
      {{u"c", 15, true, 0, 0, 16}, rt::Variant(u"{not-a-guid}"), 3421},
      // Variable placement applies the same checks instead of storing zeros.
      {{u"c", 15}, rt::Variant(u"{0123}"), 3421},
      {{u"c", 4}, rt::Variant(u"abc"), 3421},
      {{u"c", 2}, rt::Variant(int32_t{300}), 6},
      {{u"c", 7}, rt::Variant(u"abc"), 3421},
      {{u"c", 6}, rt::Variant(u"abc"), 3421},
      {{u"c", 5}, rt::Variant(u"abc"), 3421},
      {{u"c", 8}, rt::Variant(u"abc"), 3421},
      {{u"c", 16}, rt::Variant(u"x"), 3421},
      {{u"c", 19}, rt::Variant(u"x"), 3421},
  };
  for (const Case& c : cases) {
    auto t = MakeTable({c.col});
    ExpectError([&] { Pack(t, {c.in}); }, c.number,
                c.number == 3421 || c.col.fixed ? u"RecordWriter.PackJet4Row" : u"");
  }
  auto two = MakeTable({{u"a", 4, true, 0, 0, 4}, {u"b", 4, true, 4, 0, 4}});
  ExpectError([&] { Pack(two, {rt::Variant(int32_t{1})}); }, 9);
}

TEST(RowPacking, RowSizeLimit) {
  auto t = MakeTable({{u"c", 10, false, 0, 0, 255, 0, 0, false, true}});
  // Row length = 2 + (2 + characters) + 6 + 1.
  EXPECT_EQ(Pack(t, {rt::Variant(std::u16string(4069, u'x'))}).size(), 4080u);
  ExpectError([&] { Pack(t, {rt::Variant(std::u16string(4070, u'x'))}); }, rt::OnBase(3047),
              u"RecordWriter.PackJet4Row", u"Record is too large (4081 bytes exceeds max page row size of 4080 bytes).");
  ExpectError([&] { Pack(t, {rt::Variant(std::u16string(40000, u'x'))}); }, 6);  // offsets beyond 16 bits
}

TEST(RowPacking, UpdateReusesUnchangedColumnsExceptText) {
  auto t = MakeTable({{u"n", 4, true, 0, 0, 4}, {u"t", 10, false, 0, 0, 50}, {u"m", 12, false, 0, 1}});
  Bytes prev = Pack(t, {rt::Variant(int32_t{1}), rt::Variant(u"a"), rt::Variant(u"memo")});
  int32_t pages = 0;
  std::vector<rt::Variant> now = {rt::Variant(int32_t{2}), rt::Variant(u"b"), rt::Variant(u"other")};
  std::vector<bool> unchanged = {false, false, false};
  auto v = Crack(t, RecordWriter::PackJet4Row(t, now, storage::testing::NoFileEngine(), pages, &prev, &unchanged));
  EXPECT_EQ(v[0], rt::Variant(int32_t{1}));  // stored bytes kept
  EXPECT_EQ(v[1], rt::Variant(u"b"));        // Text is always encoded again
  EXPECT_EQ(v[2], rt::Variant(u"memo"));     // the reference is kept
  std::vector<bool> changed = {true, false};  // columns past the flags count as changed
  v = Crack(t, RecordWriter::PackJet4Row(t, now, storage::testing::NoFileEngine(), pages, &prev, &changed));
  EXPECT_EQ(v[0], rt::Variant(int32_t{2}));
  EXPECT_EQ(v[2], rt::Variant(u"other"));
  Bytes junk = B({1, 2, 3});  // an unusable stored row packs everything anew
  v = Crack(t, RecordWriter::PackJet4Row(t, now, storage::testing::NoFileEngine(), pages, &junk, &unchanged));
  EXPECT_EQ(v[0], rt::Variant(int32_t{2}));
}

TEST(RowDecoding, ErrorsAndDamage) {
  auto t = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"name", 10, false, 0, 0, 50}});
  ExpectError([&] { Crack(t, B({1})); }, rt::OnBase(3203), u"RowDecoder.CrackJet4Row",
              u"Row buffer too short (< 2 bytes).");
  ExpectError([&] { Crack(t, B({9, 0})); }, rt::OnBase(3204), u"RowDecoder.CrackJet4Row",
              u"Row truncated before null_mask.");
  ExpectError([&] { Crack(t, B({0x41, 0x9C, 0, 0, 0, 0, 0, 0})); }, 6);  // column count 40001
  // Fixed Long at offset 0 reaching into the mask: 2 + 0 + 4 > P (a row
  // written before the variable column).
  ExpectError([&] { Crack(t, B({1, 0, 5, 0, 1})); }, 3197, u"RowDecoder.CrackJet4Row",
              u"Truncated or out-of-bounds fixed column 'id'.");
  {
    // The number reader leaves such a column to the decoder, which raises.
    const Bytes cut = B({1, 0, 5, 0, 1});
    StoredRowLayout layout;
    ReadRowLayout(cut, 0, static_cast<int32_t>(cut.size()), t, layout);
    double number = 0;
    EXPECT_FALSE(DecodeStoredNumberColumn(layout, t.Columns[0], number));
  }

  Bytes row = Pack(t, {rt::Variant(int32_t{9}), rt::Variant(u"xy")});
  Bytes padded = row;
  padded.insert(padded.end(), 3, 0);  // zero padding after the mask, as a slot may carry
  EXPECT_EQ(Crack(t, padded), Crack(t, row));

  // A variable count above the row's own columns: the row's variable
  // columns cannot be found, which is damage, not Nulls.
  Bytes damaged = row;
  damaged[damaged.size() - 3] = 9;
  ExpectError([&] { Crack(t, damaged); }, rt::OnBase(3343));

  auto noVar = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"x", 10, false}});
  noVar.VarColumnCount = 0;
  EXPECT_TRUE(Crack(noVar, B({2, 0, 1, 0, 0, 0, 3}))[1].isNull());
  for (const Bytes& r : {row, padded, Pack(t, {rt::Variant(int32_t{1}), rt::Variant::Null()}),
                         Pack(t, {rt::Variant(int32_t{2}), rt::Variant(u"\u0142 wide")})})
    ExpectSingleColumnReadersAgree(t, r);
  ExpectSingleColumnReadersAgree(noVar, B({2, 0, 1, 0, 0, 0, 3}));

  // A text whose start lies past its end is damage to either reader.
  Bytes backwards = row;
  backwards[backwards.size() - 5] = 0xFF;
  ExpectError([&] { Crack(t, backwards); }, rt::OnBase(3343));
  ExpectError(
      [&] {
        StoredRowLayout layout;
        ReadRowLayout(backwards, 0, static_cast<int32_t>(backwards.size()), t, layout);
        std::u16string text;
        DecodeStoredTextColumn(layout, t.Columns[1], text);
      },
      rt::OnBase(3343));
}

TEST(RowDecoding, OlderRowsAndEmptyValues) {
  // A row written when the table had 3 columns, read with 5: columns 3 and 4
  // (a Yes/No among them) are Null.
  auto old = MakeTable({{u"a", 1}, {u"b", 1}, {u"c", 1}});
  auto now = MakeTable({{u"a", 1}, {u"b", 1}, {u"c", 1}, {u"d", 1}, {u"e", 4, true, 0, 0, 4}});
  Bytes row = Pack(old, {rt::Variant(true), rt::Variant(false), rt::Variant(true)});
  auto v = Crack(now, row);
  EXPECT_EQ(v[0], rt::Variant(true));
  EXPECT_EQ(v[1], rt::Variant(false));
  EXPECT_TRUE(v[3].isNull());
  EXPECT_TRUE(v[4].isNull());
  ExpectSingleColumnReadersAgree(MakeTable({{u"a", 1}, {u"b", 1}, {u"c", 1}, {u"s", 10}}), row);  // s added later

  // Text and Memo with a set bit and no bytes read as "", a Binary as Null.
  auto t = MakeTable({{u"t", 10}, {u"m", 12, false, 0, 1}, {u"b", 9, false, 0, 2}});
  Bytes none = B({3, 0, 2, 0, 2, 0, 2, 0, 2, 0, 3, 0, 0x07});
  v = Crack(t, none);
  EXPECT_EQ(v[0], rt::Variant(u""));
  EXPECT_EQ(v[1], rt::Variant(u""));
  EXPECT_TRUE(v[2].isNull());
  ExpectSingleColumnReadersAgree(t, none);
}

// A row's first variable column starts where the fixed columns it was
// written with end. Moved by a byte it would read its neighbours' bytes as
// a value: damage. A table whose rows were written with a column since
// dropped (its number missing) has rows with a wider fixed part, which read.
TEST(RowDecoding, TheFirstVariableOffsetEndsTheFixedColumnsTheRowWasWrittenWith) {
  auto t = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"n", 4, true, 4, 0, 4}, {u"name", 10, false, 0, 0, 50, 0, 0, false, true},
                      {u"note", 10, false, 0, 1, 50}});
  const Bytes row = Pack(t, {rt::Variant(int32_t{7}), rt::Variant(int32_t{8}), rt::Variant(u"C0123"), rt::Variant(u"xy")});
  // Tail: ..., eod, offset of note, offset of name, count 2, mask (1 byte).
  const size_t first = row.size() - 5;
  ASSERT_EQ(storage::Le16(row.data() + first), 10);
  struct Case {
    const char* what;
    int firstOffset;
    bool damage;
  } cases[] = {{"as written", 10, false}, {"one byte on", 11, true}, {"one byte back", 9, true},
               {"past the next column's start", 15, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes moved = row;
    storage::PutLe16(moved.data() + first, static_cast<uint16_t>(c.firstOffset));
    if (c.damage) {
      ExpectError([&] { Crack(t, moved); }, rt::OnBase(3343));
    } else {
      EXPECT_EQ(Crack(t, moved)[2], rt::Variant(u"C0123"));
    }
  }
  // Column n dropped without the rows rewritten: the table keeps id and the
  // text columns under their numbers, and the row's fixed part is wider.
  storage::TableDescriptor dropped = t;
  dropped.Columns.erase(dropped.Columns.begin() + 1);
  dropped.ColumnCount = 3;
  dropped.MaxColumnCount = 4;
  const auto v = Crack(dropped, row);
  EXPECT_EQ(v[0], rt::Variant(int32_t{7}));
  EXPECT_EQ(v[1], rt::Variant(u"C0123"));
  EXPECT_EQ(v[2], rt::Variant(u"xy"));
  // There the offsets are still held to their order.
  Bytes crossed = row;
  storage::PutLe16(crossed.data() + row.size() - 7, 9);
  ExpectError([&] { Crack(dropped, crossed); }, rt::OnBase(3343));
  // A row written before note was added holds three of the four columns.
  auto older = MakeTable({{u"id", 4, true, 0, 0, 4}, {u"n", 4, true, 4, 0, 4}, {u"name", 10, false, 0, 0, 50, 0, 0, false, true}});
  const Bytes before = Pack(older, {rt::Variant(int32_t{1}), rt::Variant(int32_t{2}), rt::Variant(u"old")});
  EXPECT_EQ(Crack(t, before)[2], rt::Variant(u"old"));
  EXPECT_TRUE(Crack(t, before)[3].isNull());
}

}  // namespace
}  // namespace rows
