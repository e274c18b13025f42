/*
 * Patches a small sample Blob and checks the result mostly by parsing it again, so writer and
 * reader are tested against each other. The sample holds numbers in 4, 2 and 1 bytes and leaves
 * some properties out, which leads the patcher through its in-place, replacing and inserting
 * branches. Sizes and raw bytes are compared where a parsed layout would not show a difference.
 */
#include "forms/blob_patcher.h"

#include <gtest/gtest.h>

#include "forms/blob_parser.h"
#include "forms/forms_test_util.h"

namespace forms {
namespace {

using testing::BlobBuilder;
using testing::Utf8;

FormLayout ParseOf(const Bytes& blob) {
  FormLayout l;
  ResetFormLayout(l, u"F");
  ParseFormBlob(blob, {}, l);
  return l;
}

// Root, Detail, a text box with 4-byte geometry, a label with a 2-byte Left
// and a 1-byte Top following it as a sibling, and a last button.
Bytes SampleBlob() {
  BlobBuilder b;
  b.Open(1, 152).Int(44, 1000)
      .Open(3, 109).Name(u"Txt").Geometry(100, 200, 1440, 300).Text(17, u"abc").End()
      .Next(100).Name(u"Lbl").Int(54, 10, 2).Int(141, 5, 1).End()
      .Next(104).Name(u"Btn").Int(34, 1).End();
  return b.bytes();
}

TEST(BlobPatcher, FourByteValuesArePatchedInPlace) {
  Bytes blob = SampleBlob();
  const Bytes before = blob;
  ASSERT_TRUE(PatchFormBlob(blob, u" txt ", 54, int32_t{-300}));
  ASSERT_EQ(blob.size(), before.size());
  size_t changed = 0;
  for (size_t i = 0; i < blob.size(); ++i) changed += blob[i] != before[i];
  // Only the value may differ: 100 is stored as 64 00 00 00 and -300 as D4 FE FF FF.
  EXPECT_LE(changed, 4u);
  EXPECT_EQ(ParseOf(blob).Controls[0].LeftTw, -300);
}

TEST(BlobPatcher, GeometryRoundTrips) {
  struct Case {
    const char16_t* control;
    int32_t l, t, w, h;
  };
  // The first Lbl case fits the 2-byte Left exactly at its limits; the second, with 40000, forces
  // a 4-byte record. Btn has no geometry, so all its records are added. Its edges stay within 32
  // bits (-5 + 2147483647 = 2147483642), so the extreme sizes can be read back exactly.
  for (const Case& k : {Case{u"Txt", -1440, 40000, 70000, -1}, Case{u"Lbl", 32767, -32768, 2000, 500},
                        Case{u"Lbl", 40000, 65536, 1, 2}, Case{u"Btn", -5, 7, INT32_MAX, INT32_MIN}}) {
    Bytes blob = SampleBlob();
    EXPECT_TRUE(PatchControlGeometry(blob, k.control, k.l, k.t, k.w, k.h));
    const FormLayout l = ParseOf(blob);
    ASSERT_EQ(l.ControlCount, 3);
    const LayoutControl* c = nullptr;
    for (const LayoutControl& x : l.Controls)
      if (x.CtlName == k.control) c = &x;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<int32_t>({c->LeftTw, c->TopTw, c->WidthTw, c->HeightTw}),
              std::vector<int32_t>({k.l, k.t, k.w, k.h}))
        << Utf8(k.control);
    EXPECT_EQ(Utf8(l.Controls[0].CtlName), "Txt");  // the neighbours keep their values
  }
}

TEST(BlobPatcher, RecordsGrowShrinkAndAreAdded) {
  Bytes blob = SampleBlob();
  const size_t size = blob.size();
  ASSERT_TRUE(PatchControlCaption(blob, u"Txt", u"abcdefghij"));
  EXPECT_EQ(blob.size(), size + 14);  // 3 to 10 characters
  // The bytes in front of the first item must not move or change.
  EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + 10, SampleBlob().begin()));

  // A numeric value held in 1 byte becomes a 4-byte record.
  const size_t grown = blob.size();
  ASSERT_TRUE(PatchFormBlob(blob, u"Lbl", 141, int32_t{9}));
  // The value grows from 1 byte to 4 while the header keeps its size, hence 3 more bytes.
  EXPECT_EQ(blob.size(), grown + 3);

  // A missing caption on a later sibling goes after its type code.
  ASSERT_TRUE(PatchControlCaption(blob, u"Lbl", u"Hello"));
  ASSERT_TRUE(PatchControlCaption(blob, u"Btn", u""));
  const FormLayout l = ParseOf(blob);
  ASSERT_EQ(l.ControlCount, 3);
  EXPECT_EQ(Utf8(l.Controls[0].Caption), "abcdefghij");
  EXPECT_EQ(Utf8(l.Controls[1].Caption), "Hello");  // no trailing zero unit
  EXPECT_EQ(l.Controls[1].TopTw, 9);
  // The type survives only if the new record was placed behind the sibling's type code.
  EXPECT_EQ(Utf8(l.Controls[1].CtlType), "Label");
  EXPECT_TRUE(l.Controls[2].Caption.empty());
  EXPECT_EQ(Utf8(l.Controls[2].CtlType), "CommandButton");
}

TEST(BlobPatcher, RectangleEdgesAndUnknownNames) {
  Bytes blob = SampleBlob();
  const Bytes before = blob;
  EXPECT_FALSE(PatchControlGeometry(blob, u"Nobody", 1, 2, 3, 4));
  // The sample contains objects without a name, and a blank name must not select one of them.
  EXPECT_FALSE(PatchFormBlob(blob, u"", 54, int32_t{1}));
  EXPECT_EQ(blob, before);
  // One byte less than a record header, so the patcher gives up before it searches.
  Bytes tiny(17, 0);
  EXPECT_FALSE(PatchFormBlob(tiny, u"Txt", 54, int32_t{1}));

  ASSERT_TRUE(PatchControlGeometry(blob, u"Txt", 100, 50, 1440, 300));
  size_t start = 0, end = 0;
  ASSERT_TRUE(FindObjectPropertySpan(blob, u"Txt", start, end));
  int32_t right = 0;
  // Walks the span as the patcher does, going on by one byte where no record fits and otherwise by
  // header plus value.
  for (size_t p = start; p + 18 <= end;) {
    if (!IsPropertyRecordAt(blob, p, end)) {
      ++p;
      continue;
    }
    if (BlobU16(blob, p + 4) == 588) BlobIntBySize(blob, p + 18, 4, right);
    p += 18 + BlobU32(blob, p + 14);
  }
  // Left 100 plus width 1440.
  EXPECT_EQ(right, 1540);
}

TEST(BlobPatcher, FirstOfTwoLikeNamedObjectsIsPatched) {
  BlobBuilder b;
  // The two names are equal once case and outer blanks are ignored. Only the second object has a
  // Top, so a search for the property that ran past the first object's span would change the wrong
  // control.
  b.Open(1, 152).Open(2, 109).Name(u"Same").Int(54, 1).End().Next(109).Name(u"SAME ").Int(54, 2).Int(141, 3).End();
  Bytes blob = b.bytes();
  ASSERT_TRUE(PatchFormBlob(blob, u"same", 141, int32_t{77}));
  const FormLayout l = ParseOf(blob);
  EXPECT_EQ(l.Controls[0].TopTw, 77);  // added to the first, not changed in the second
  EXPECT_EQ(l.Controls[1].TopTw, 3);
}

}  // namespace
}  // namespace forms
