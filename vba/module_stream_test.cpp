#include "vba/module_stream.h"

#include <gtest/gtest.h>

#include "automation/text.h"
#include "vba/dir_stream.h"
#include "vba/project_test_util.h"

namespace vba {
namespace {

using testing::Ascii;
using testing::BuildDirStream;
using testing::BuildModuleStream;
using testing::DirModule;
using testing::PutRecord;
using testing::Utf8;

TEST(DirStream, FindsModulesByNameRecord) {
  const Bytes dir = BuildDirStream({{"Module1", "Module1", 0}, {"Form_Orders", "FormOrdersStream", 1200},
                                    {"Utils", std::nullopt, std::nullopt}});
  std::u16string stream;
  int32_t offset = -1;
  ASSERT_TRUE(ParseVbaDirStream(dir, u"  form_orders ", stream, offset));
  EXPECT_EQ(Utf8(stream), "FormOrdersStream");
  EXPECT_EQ(offset, 1200);
  // Without stream name and offset records: the trimmed name and offset 0.
  ASSERT_TRUE(ParseVbaDirStream(dir, u"UTILS ", stream, offset));
  EXPECT_EQ(Utf8(stream), "UTILS");
  EXPECT_EQ(offset, 0);
  EXPECT_FALSE(ParseVbaDirStream(dir, u"Orders", stream, offset));
  EXPECT_FALSE(ParseVbaDirStream(dir, u"  ", stream, offset));
  EXPECT_EQ(ReadProjectCodePage(dir), 1252);
  EXPECT_EQ(ReadProjectCodePage(BuildDirStream({}, 1256)), 1256);
  EXPECT_EQ(ReadProjectCodePage(BuildDirStream({}, std::nullopt)), 0);

  // A stream of 20 bytes or fewer is not searched.
  Bytes small;
  PutRecord(small, 0x0019, Ascii("M"));
  PutRecord(small, 0x002B, {});
  small.resize(20, 0);
  EXPECT_FALSE(ParseVbaDirStream(small, u"M", stream, offset));
  small.push_back(0);
  EXPECT_TRUE(ParseVbaDirStream(small, u"M", stream, offset));

  // A size that cannot be represented makes the lookup fail.
  Bytes huge;
  PutRecord(huge, 0x0019, Ascii("Big"));
  PutRecord(huge, 0x0031, testing::UInt32Data(0x80000000u));
  PutRecord(huge, 0x002B, Bytes(10, 0));
  EXPECT_FALSE(ParseVbaDirStream(huge, u"Big", stream, offset));

  const Bytes hay = Ascii("abcabd");
  EXPECT_EQ(FindBytePattern(hay, Ascii("abd"), 0), 3);
  EXPECT_EQ(FindBytePattern(hay, Ascii("ab"), 1), 3);
  EXPECT_EQ(FindBytePattern(hay, Ascii("ab"), -5), 0);
  EXPECT_EQ(FindBytePattern(hay, Ascii("zz"), 0), -1);
  EXPECT_EQ(FindBytePattern(hay, {}, 0), -1);
}

TEST(ModuleStream, DecodesWithTheProjectCodePage) {
  // é (0xE9) lies in 0xC1..0xFE; without a code page record the bytes decide
  // and Western text stays Western, with one Arabic stays Arabic.
  const std::u16string western = u"Attribute VB_Name = \"Caf\u00E9\"\r\nConst T = \"R\u00E9sum\u00E9\"";
  const std::u16string arabic = u"Attribute VB_Name = \"M\"\r\nConst T = \"\u0645\u0631\u062D\u0628\u0627\"";
  const Bytes w = rt::ToAnsi(western, 1252), a = rt::ToAnsi(arabic, 1256);
  EXPECT_EQ(DecodeModuleStream(CompressVbaContainer(w), 0), western);
  EXPECT_EQ(DecodeModuleStream(CompressVbaContainer(a), 0), arabic);
  // A code page record decides.
  EXPECT_EQ(DecodeModuleStream(CompressVbaContainer(a), 0, 1252), rt::FromAnsi(a, 1252));
  EXPECT_EQ(DecodeModuleStream(CompressVbaContainer(w), 0, 1256), rt::FromAnsi(w, 1256));
  // A page without tables here reads ASCII as itself.
  EXPECT_EQ(Utf8(ModuleBytesToText(Ascii("Sub A()"), 7, 932)), "Sub A()");
  EXPECT_EQ(Utf8(ModuleBytesToText(Ascii("Sub A()"), 3)), "Sub");
  EXPECT_TRUE(ModuleBytesToText(Ascii("x"), 0).empty());
}

TEST(ModuleStream, DecodedTextIsTrimmedWithCrLfLines) {
  const Bytes text = Ascii("  Attribute VB_Name = \"M\"\rSub A()\nEnd Sub\r\n   ");
  EXPECT_EQ(Utf8(DecodeModuleStream(BuildModuleStream(text, 50), 50)),
            "Attribute VB_Name = \"M\"\r\nSub A()\r\nEnd Sub\r\n");
  // The zero padding of a raw last chunk is not part of the text.
  Bytes raw = {0x01, 0xFF, 0x3F};
  Bytes body = Ascii("Attribute VB_Name = \"R\"");
  body.resize(4096, 0);
  raw.insert(raw.end(), body.begin(), body.end());
  EXPECT_EQ(Utf8(DecodeModuleStream(raw, 0)), "Attribute VB_Name = \"R\"");
  EXPECT_EQ(Utf8(NormalizeLineEnds(u"a\rb\nc\r\nd\n\re")), "a\r\nb\r\nc\r\nd\r\n\r\ne");
}

TEST(ModuleStream, RecoversTextBehindAnOffsetThatDoesNotLeadToIt) {
  const Bytes text = Ascii("Attribute VB_Name = \"M\"\r\nSub A()\r\nEnd Sub");
  const std::string expected = "Attribute VB_Name = \"M\"\r\nSub A()\r\nEnd Sub";
  // The offset names the signature; position 5; position 1; found by the
  // "Attribut" literals behind a signature.
  EXPECT_EQ(Utf8(RecoverModuleText(BuildModuleStream(text, 30), 30)), expected);
  EXPECT_EQ(Utf8(RecoverModuleText(BuildModuleStream(text, 4), 900)), expected);
  EXPECT_EQ(Utf8(RecoverModuleText(BuildModuleStream(text, 0), 900)), expected);
  Bytes stream = BuildModuleStream(text, 77);
  stream[4] = 0x00;
  EXPECT_EQ(Utf8(RecoverModuleText(stream, 3)), expected);
  EXPECT_TRUE(RecoverModuleText(Bytes(200, 0x55), 0).empty());
  EXPECT_TRUE(RecoverModuleText(Bytes{1, 2}, 0).empty());
}

TEST(ModuleStream, EncodesWithTheSamePageAndRefusesWhatItCannotHold) {
  std::u16string error;
  // Line ends become CR LF and a final CR LF is added; the prefix is zeros
  // when the old stream reaches the text offset, else there is none.
  const Bytes old(1300, 0xAB);
  const auto stream = EncodeModuleText(u"Sub A()\rEnd Sub", old, 1200, error);
  ASSERT_TRUE(stream) << Utf8(error);
  EXPECT_TRUE(std::all_of(stream->begin(), stream->begin() + 1200, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ((*stream)[1200], 0x01);
  EXPECT_EQ(DecompressVbaContainer(*stream, 1200), Ascii("Sub A()\r\nEnd Sub\r\n"));
  const auto shortOld = EncodeModuleText(u"x", Bytes(100, 1), 1200, error);
  ASSERT_TRUE(shortOld);
  EXPECT_EQ((*shortOld)[0], 0x01);
  EXPECT_EQ(DecompressVbaContainer(*EncodeModuleText(u"x\r\n", std::nullopt, 0, error), 0), Ascii("x\r\n"));

  // Arabic goes out in 1256 and reads back the same.
  const std::u16string arabic = u"Const T = \"\u0645\u0631\u062D\u0628\u0627\"";
  const auto a = ModuleTextToBytes(arabic, error);
  ASSERT_TRUE(a) << Utf8(error);
  EXPECT_EQ(*a, rt::ToAnsi(arabic, 1256));
  EXPECT_EQ(ModuleBytesToText(*a, static_cast<int64_t>(a->size())), arabic);

  struct Refusal {
    std::u16string text;
    int codePage;
    const char* message;
  };
  const Refusal refusals[] = {
      {u"Const T = \"\u4E2D\"", 0, "Module text cannot be stored in code page 1252: the character U+4E2D is not in it."},
      {u"Const T = \"\u0645\u00F1\"", 1256, "Module text cannot be stored in code page 1256: the character U+00F1 is not in it."},
      {u"Const T = \"\u00E9\"", 932, "Module text cannot be stored: the project's code page 932 is not supported."},
      // Arabic glued to Latin letters would read back as Western text.
      {u"x\u0645y", 0, "Module text cannot be stored: it would not read back unchanged in code page 1256."},
  };
  for (const Refusal& r : refusals) {
    error.clear();
    EXPECT_FALSE(ModuleTextToBytes(r.text, error, r.codePage));
    EXPECT_EQ(Utf8(error), r.message);
  }
  EXPECT_TRUE(ModuleTextToBytes(u"Sub A()", error, 932));
  EXPECT_TRUE(ModuleTextToBytes(u"Const T = \"\u0645\u00E9\"", error, 1252) == std::nullopt);
}

}  // namespace
}  // namespace vba
