/*
 * Pins down the value rules that the rest of the code relies on when it passes Variants around:
 * which code and type name each kind reports, which reads raise, how array bounds and element
 * order work, and that copies stay independent. Errors are expected as thrown Error objects, whose
 * number is compared where the exact code matters. The closing table sends Empty and Null through
 * the conversion, test and format helpers and compares the outcomes as text. The tests share no
 * state, so they can run in any order.
 */
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"

namespace rt {
namespace {

TEST(Variant, KindsCodesAndTypeNames) {
  struct Case { Variant v; uint16_t code; const char* name; };
  // The C++ type of each literal picks the constructor and so the kind: a plain 1 is int32_t and
  // becomes Long, while int16_t{1} becomes Integer. Array codes are sums, for example 8192 + 12 =
  // 8204 for a Variant array.
  const Case cases[] = {
      {Variant(), 0, "Empty"},
      {Variant::Null(), 1, "Null"},
      {Variant(int16_t{1}), 2, "Integer"},
      {Variant(1), 3, "Long"},
      {Variant(1.0f), 4, "Single"},
      {Variant(1.0), 5, "Double"},
      {Variant(Currency::FromInt(1)), 6, "Currency"},
      {Variant::FromDate(1), 7, "Date"},
      {Variant(u"x"), 8, "String"},
      {Variant::Nothing(), 9, "Nothing"},
      {Variant::FromError(5), 10, "Error"},
      {Variant(true), 11, "Boolean"},
      {Variant(Decimal::FromInt64(1)), 14, "Decimal"},
      {Variant(uint8_t{1}), 17, "Byte"},
      {Variant(int64_t{1}), 20, "LongLong"},
      {Variant(Array::Make1(0, 2)), 8192 + 12, "Variant()"},
      {Variant(Array::Make1(0, 2, VarType::String)), 8192 + 8, "String()"},
      {Variant::FromBytes({1, 2}), 8192 + 17, "Byte()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.vartype(), c.code) << c.name;
    EXPECT_EQ(Utf16ToUtf8(TypeNameOf(c.v)), c.name);
  }
  // A raw payload is read only from its own kind.
  EXPECT_EQ(Variant(true).boolean(), true);
  EXPECT_THROW(Variant(1).double_(), Error);
  // A date keeps its serial in the same double member as a Double, yet the read raises because the
  // kind tag is compared before the payload is touched.
  EXPECT_THROW(Variant::FromDate(1).double_(), Error);
  EXPECT_THROW(Variant(Array::Make1(0, 0)).bytes(), Error);
}

TEST(Variant, MissingIsTheParamNotFoundError) {
  Variant m = Missing();
  EXPECT_TRUE(IsMissing(m));
  EXPECT_EQ(m.errorCode(), static_cast<int32_t>(0x80020004u));
  EXPECT_EQ(TypeNameOf(m), u"Error");
  EXPECT_FALSE(IsNumeric(m));
  EXPECT_FALSE(IsMissing(Variant::FromError(5)));
  // The kind is tested before the scode, so an Empty value gives false here instead of raising in
  // errorCode().
  EXPECT_FALSE(IsMissing(Variant()));
}

TEST(Variant, ArraysBoundsAndCopies) {
  Array a = Array::Make1(1, 3);
  EXPECT_EQ(a.lbound(), 1);
  EXPECT_EQ(a.ubound(), 3);
  EXPECT_TRUE(a.at(2).isEmpty());
  EXPECT_TRUE(Array::Make1(0, 2, VarType::String).at(0).isString());
  // 0 and 4 lie one step outside each end of 1..3, so both limits are checked.
  EXPECT_THROW(a.at(0), Error);
  EXPECT_THROW(a.at(4), Error);
  EXPECT_THROW(a.lbound(2), Error);

  // Two by three elements: the first index runs 0..1 and the second 1..3.
  Array m = Array::Make2({0, 1}, {1, 3});
  const int32_t i12[] = {1, 2}, i01[] = {0, 1}, i123[] = {1, 2, 3};
  m.at(i12) = Variant(u"x");
  EXPECT_EQ(m.items[3], Variant(u"x"));  // first index varies fastest: (1-0) + (2-1)*2
  EXPECT_TRUE(m.at(i01).isEmpty());
  EXPECT_THROW(m.at(i123), Error);  // the number of indexes must match
  EXPECT_THROW(m.at(1), Error);

  Array never;  // declared, never sized
  EXPECT_THROW(never.lbound(), Error);
  // An upper bound one below the lower is a sized array with no elements, unlike the unsized one
  // above, whose bounds raise.
  EXPECT_EQ(Array::Make1(0, -1).items.size(), 0u);
  EXPECT_EQ(Array::FromList({}).ubound(), -1);

  // Copies are values: changing one leaves the other.
  Variant v1(Array::Make1(0, 1));
  Variant v2 = v1;
  // mutableArray() must unshare the storage before handing it out, or this write would show
  // through v1 too.
  v2.mutableArray().at(0) = Variant(7);
  EXPECT_TRUE(v1.array().at(0).isEmpty());
  EXPECT_EQ(v2.array().at(0), Variant(7));
  Variant b1 = Variant::FromBytes({1, 2, 3}, 1);
  Variant b2 = b1;
  b2.mutableBytes().bytes[0] = 9;
  EXPECT_EQ(b1.bytes().bytes[0], 1);
  // Three bytes starting at index 1 end at 1 + 3 - 1 = 3.
  EXPECT_EQ(b1.bytes().ubound(), 3);
}

// Empty and Null through the value layer: each operation treats them as shown.
TEST(Variant, EmptyAndNullTable) {
  // Folds a result or a raised Error into one string, so a table cell can hold either: error
  // number 94 reads as "E94". Exceptions of other types pass through and fail the test.
  auto run = [](const std::function<std::u16string()>& f) -> std::string {
    try {
      return Utf16ToUtf8(f());
    } catch (const Error& e) {
      return "E" + std::to_string(e.number);
    }
  };
  auto b = [](bool x) { return std::u16string(x ? u"True" : u"False"); };
  struct Row {
    const char* op;
    std::function<std::u16string(const Variant&)> f;
    const char* empty;
    const char* null;
  };
  // Neighbouring helpers differ mainly on Null: CStr gives "" and CBool gives False, where ToText
  // and ToBoolean raise 94.
  const Row rows[] = {
      {"IsNullOrEmpty", [&](const Variant& v) { return b(IsNullOrEmpty(v)); }, "True", "True"},
      {"Coalesce", [](const Variant& v) { return ToText(Coalesce(v, Variant(u"d"))); }, "d", "d"},
      {"TextOrDefault", [](const Variant& v) { return TextOrDefault(v, u"d"); }, "d", "d"},
      {"IsNumeric", [&](const Variant& v) { return b(IsNumeric(v)); }, "True", "False"},
      {"IsDateValue", [&](const Variant& v) { return b(IsDateValue(v)); }, "False", "False"},
      {"CStr", [](const Variant& v) { return CStr(v); }, "", ""},
      {"CBool", [&](const Variant& v) { return b(CBool(v)); }, "False", "False"},
      {"Val reading", [](const Variant& v) { return DoubleToText(NumericReading(v)); }, "0", "0"},
      {"ToText", [](const Variant& v) { return ToText(v); }, "", "E94"},
      {"ToLong", [](const Variant& v) { return IntToText(ToLong(v)); }, "0", "E94"},
      {"ToBoolean", [&](const Variant& v) { return b(ToBoolean(v)); }, "False", "E94"},
      {"ToDate", [](const Variant& v) { return DoubleToText(ToDate(v)); }, "0", "E94"},
      {"IndexKeyNumber", [](const Variant& v) { return DoubleToText(IndexKeyNumber(v)); }, "0", "0"},
      {"Format", [](const Variant& v) { return FormatValue(v, u"0.00"); }, "", ""},
      {"Format Short Date", [](const Variant& v) { return FormatValue(v, u"Short Date"); }, "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(run([&] { return r.f(Variant()); }), r.empty) << r.op << " of Empty";
    EXPECT_EQ(run([&] { return r.f(Variant::Null()); }), r.null) << r.op << " of Null";
  }
  // Coalesce passes other values on unchanged.
  EXPECT_EQ(Coalesce(Variant(0), Variant(5)), Variant(0));
}

}  // namespace
}  // namespace rt
