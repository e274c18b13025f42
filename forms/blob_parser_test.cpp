/*
 * Builds small layout Blobs record by record, parses them and compares the resulting FormLayout
 * with values worked out by hand. Apart from the check of DesignControlTypeName, the tests go
 * through Parse, which resets a layout, runs ParseFormBlob on it and returns layout and answer
 * together. The order of the builder calls is the order of the bytes: Open and OpenOne begin a
 * child, Next begins a sibling, and the property calls between them belong to the object begun
 * last. Damaged, oversized and overflowing input is covered as well as well-formed Blobs.
 */
#include "forms/blob_parser.h"

#include <gtest/gtest.h>

#include <random>

#include "forms/forms_test_util.h"

namespace forms {
namespace {

using testing::BlobBuilder;
using testing::BuildTypeInfo;
using testing::Utf8;

struct Parsed {
  FormLayout layout;
  bool ok = false;
};
// The answer is kept beside the layout so that a test can also look at what a parse that answered
// false left behind. The reset comes first because a test may check values the Blob never sets.
Parsed Parse(const Bytes& blob, const Bytes& typeInfo = {}) {
  Parsed p;
  ResetFormLayout(p.layout, u"F");
  p.ok = ParseFormBlob(blob, typeInfo, p.layout);
  return p;
}

TEST(BlobParser, SectionAndControlCloseInOneStep) {
  BlobBuilder b;
  b.Int(147, 2).Text(156, u"Orders").Int(150, 7200).Flag(19, false)
      .Open(1, 152).Int(44, 2880).Int(28, 255)
      .Open(1, 109).Name(u"Amount").Text(27, u"Amt").Geometry(100, 200, 1500, 300).End();
  Parsed p = Parse(b.bytes());
  ASSERT_TRUE(p.ok);
  const FormLayout& l = p.layout;
  EXPECT_EQ(l.DefaultView, 2);
  EXPECT_EQ(Utf8(l.RecordSource), "Orders");
  EXPECT_EQ(l.FormWidthTw, 7200);
  EXPECT_FALSE(l.RecordSelectors);
  EXPECT_TRUE(l.SectionPresent[0]);
  EXPECT_EQ(l.SectionHeightTw[0], 2880);
  EXPECT_EQ(l.SectionBackColor[0], 255);
  // No record touches section 1, so it still has the colour it had before the section records were
  // read.
  EXPECT_EQ(l.SectionBackColor[1], 16777215);
  ASSERT_EQ(l.ControlCount, 1);
  const LayoutControl& c = l.Controls[0];
  EXPECT_EQ(Utf8(c.CtlType + u"|" + c.CtlName + u"|" + c.ControlSource), "TextBox|Amount|Amt");
  EXPECT_EQ(c.Section, 0);
  EXPECT_EQ(std::vector<int32_t>({c.LeftTw, c.TopTw, c.WidthTw, c.HeightTw}),
            std::vector<int32_t>({100, 200, 1500, 300}));
  EXPECT_TRUE(l.Defaulted.FormDefaultedProps.empty());
  // All four geometry values were stored, so only the colour and font properties are listed as
  // defaulted.
  EXPECT_EQ(Utf8(l.Defaulted.ControlDefaultedProps.at(0)), "BackColor,ForeColor,FontName,FontSize,FontWeight");
}

TEST(BlobParser, ShortBlobsAndEmptyRoots) {
  // Nine bytes are too few even for an empty root; the next case, a root without any items, also
  // answers false but still leaves a mapped layout.
  EXPECT_FALSE(Parse(Bytes(9, 0)).ok);
  Parsed ten = Parse(BlobBuilder().bytes());
  EXPECT_FALSE(ten.ok);
  EXPECT_EQ(ten.layout.DefaultView, 1);  // the root was mapped without property 147
  EXPECT_EQ(Utf8(ten.layout.Defaulted.FormDefaultedProps), "DefaultView");
}

TEST(BlobParser, DataTypesBySize) {
  // Integers by value length, flags, texts with their zero unit, and values
  // of types the parser frames but does not keep.
  BlobBuilder b;
  b.Open(1, 152).OpenOne(109).Name(u"T")
      .Int(54, -1, 2)                               // FF FF as a 16-bit value
      .Int(141, 255, 1)                             // FF as a byte
      .Int(150, -5, 4)
      .Record(44, 4, Bytes{1, 2, 3})                // 3 bytes: skipped
      .Record(13, 5, Bytes{9, 9, 9, 9})             // type 5: framed, not kept
      .Record(17, 10, rt::Utf16LeEncode(std::u16string(u"Cap\0", 4)))
      .Record(34, 2, rt::Utf16LeEncode(u"Arial"))   // a text slot with an integer type
      .End();
  Parsed p = Parse(b.bytes());
  ASSERT_EQ(p.layout.ControlCount, 1);
  const LayoutControl& c = p.layout.Controls[0];
  EXPECT_EQ(c.LeftTw, -1);
  EXPECT_EQ(c.TopTw, 255);
  EXPECT_EQ(c.WidthTw, -5);
  // The 3-byte record for property 44 is passed over, so the height is the text box default of
  // 315, not a number pieced together from 1, 2 and 3.
  EXPECT_EQ(c.HeightTw, 315);
  EXPECT_EQ(c.BoundColumn, 1);
  // The parser keeps the stored zero unit as a fourth character, unlike ReadUtf16ZText in the
  // patcher, which stops there.
  EXPECT_EQ(c.Caption, std::u16string(u"Cap\0", 4));
  // An integer record in a text slot is ignored, so the default font name stands.
  EXPECT_EQ(Utf8(c.FontName), "Calibri");

  BlobBuilder flags;
  flags.Record(19, 1, Bytes{}).Flag(279, true).Flag(315, true).Flag(362, false).End();
  Parsed f = Parse(flags.bytes());
  EXPECT_FALSE(f.layout.RecordSelectors);  // length 0 reads as false but counts as present
  EXPECT_TRUE(f.layout.NavigationButtons);
  EXPECT_FALSE(f.layout.RightToLeft);      // the later of 315 and 362 decides
}

TEST(BlobParser, SiblingsNestingAndChildCounts) {
  BlobBuilder b;
  // The root has two sections and the first section three controls. Lbl1 is the only child of
  // Txt1, so its End closes both, and the Next after it begins a sibling of Txt1 and not of Lbl1.
  b.Open(2, 152).Int(44, 1000)
      .Open(3, 109).Name(u"Txt1").Geometry(0, 0, 10, 10)
      .Open(0, 100).Name(u"Lbl1").Text(17, u"Total").End()  // count 0 acts as 1
      .Next(104).Name(u"Cmd").Text(17, u"Go").Text(126, u"[Event Procedure]").End()
      .Next(100).Name(u"Free").Text(17, u"x").End()
      .Next(153).Int(44, 500)
      .OpenOne(106).Name(u"Chk").End();
  Parsed p = Parse(b.bytes());
  ASSERT_EQ(p.layout.ControlCount, 5);
  const auto& c = p.layout.Controls;
  EXPECT_EQ(Utf8(c[0].CtlName), "Txt1");
  EXPECT_EQ(Utf8(c[1].CtlName + u"|" + c[1].ParentLabelOf), "Lbl1|Txt1");
  // A label without a stored width gets 120 twips for each caption character plus 60: "Total" has
  // 5 characters, which makes 660.
  EXPECT_EQ(c[1].WidthTw, 120 * 5 + 60);
  EXPECT_EQ(Utf8(c[2].CtlType + u"|" + c[2].OnClick), "CommandButton|[Event Procedure]");
  EXPECT_EQ(Utf8(c[3].CtlType), "Label");
  EXPECT_EQ(Utf8(c[4].CtlType), "CheckBox");
  EXPECT_EQ(c[4].Section, 1);
  EXPECT_TRUE(p.layout.SectionPresent[1]);
  EXPECT_EQ(p.layout.SectionHeightTw[1], 500);
}

TEST(BlobParser, LabelDirectlyInSectionHasNoParent) {
  BlobBuilder b;
  b.OpenOne(152).OpenOne(100).Name(u"L").Text(17, u"x").End();
  // ParentLabelOf is filled only when a label is nested in another control; a section does not
  // count as its parent.
  EXPECT_TRUE(Parse(b.bytes()).layout.Controls.at(0).ParentLabelOf.empty());
}

TEST(BlobParser, ResynchronisesAfterGarbage) {
  BlobBuilder b;
  // The stray bytes fit neither a tag nor a record, so the parser has to move past them until the
  // next item fits. They are placed after the section, inside the control and between two records,
  // and the last group begins with a zero byte as a record would.
  b.Open(1, 152).Raw({0xFF, 0x13, 0x00, 0x77, 0x01})
      .OpenOne(109).Raw({0x42}).Name(u"A").Raw({0x00, 0x99, 0x98}).Int(54, 700).End();
  Parsed p = Parse(b.bytes());
  ASSERT_EQ(p.layout.ControlCount, 1);
  EXPECT_EQ(Utf8(p.layout.Controls[0].CtlName), "A");
  EXPECT_EQ(p.layout.Controls[0].LeftTw, 700);
}

TEST(BlobParser, NestingStopsAt32OpenParents) {
  // 33 levels: the 33rd opening tag is skipped, so its object's records land
  // on the 32nd object.
  BlobBuilder b;
  for (int i = 0; i < 32; ++i) b.OpenOne(109).Name(u"N" + rt::U(std::to_string(i)));
  b.OpenOne(109).Name(u"Deep").End();
  Parsed p = Parse(b.bytes());
  ASSERT_EQ(p.layout.ControlCount, 32);
  // The name N31 was read first and is then overwritten by the name meant for the skipped object.
  EXPECT_EQ(Utf8(p.layout.Controls[31].CtlName), "Deep");
}

TEST(BlobParser, TypeDefaultsAndDefaultedLists) {
  BlobBuilder b;
  // Txt stores no geometry and takes Left 100 and Width 2000 from this object; Top 0 and Height
  // 315 come from the built-in defaults. That is why only Top and Height show up among its
  // defaulted geometry below.
  b.Open(3, 109).Int(54, 100).Int(150, 2000).End()  // unnamed form-level object: the text box default
      .Next(152)
      .Open(2, 109).Name(u"Txt").End()
      .Next(109).Name(u"Rect").Int(586, 500).Int(588, 2500).Int(587, 10).Int(37, 700).End()
      .Next(100).Name(u"Wide").Int(586, 500).End();
  Parsed p = Parse(b.bytes());
  ASSERT_EQ(p.layout.ControlCount, 3);
  const auto& c = p.layout.Controls;
  EXPECT_EQ(std::vector<int32_t>({c[0].LeftTw, c[0].TopTw, c[0].WidthTw, c[0].HeightTw}),
            std::vector<int32_t>({100, 0, 2000, 315}));
  EXPECT_EQ(Utf8(p.layout.Defaulted.ControlDefaultedProps.at(0)), "Top,Height,BackColor,ForeColor,FontName,FontSize,FontWeight");
  EXPECT_EQ(c[1].LeftTw, 500);
  // With 586 and 588 both present the width is the distance between the edges: 2500 - 500 = 2000.
  EXPECT_EQ(c[1].WidthTw, 2000);
  EXPECT_EQ(c[1].TopTw, 10);
  EXPECT_TRUE(c[1].FontBold);
  // A lone left edge gives no width. The label has no caption either and is sized as if it had one
  // character, which makes 180.
  EXPECT_EQ(c[2].WidthTw, 120 + 60);  // left without right: the size table, recorded
  EXPECT_NE(p.layout.Defaulted.ControlDefaultedProps.at(2).find(u"Width"), std::u16string::npos);
}

TEST(BlobParser, FileValuesNeverOverflow) {
  BlobBuilder b;
  // The edges are chosen so that their differences do not fit 32 bits. Right minus left is
  // 4294967295 and must come out as INT32_MAX; bottom minus top is about -4294967295 and must come
  // out as INT32_MIN.
  b.OpenOne(152).OpenOne(109).Name(u"X").Int(586, INT32_MIN).Int(588, INT32_MAX).Int(587, INT32_MAX)
      .Int(589, INT32_MIN).Int(13, INT32_MAX).End();
  const Parsed p = Parse(b.bytes());
  const LayoutControl& c = p.layout.Controls.at(0);
  EXPECT_EQ(c.WidthTw, INT32_MAX);
  EXPECT_EQ(c.HeightTw, INT32_MIN);
  EXPECT_EQ(c.BoundColumn, INT32_MAX);
}

TEST(BlobParser, TypeInfoNamesDecideTheType) {
  BlobBuilder b;
  b.OpenOne(152).Open(2, 109).Name(u"combo3").End().Next(250).Name(u"Mystery").Text(27, u"f").End();
  // The first entry matches combo3 once blanks and case are ignored, and its code 111 wins over
  // the 109 in the Blob. Mystery has no entry and its own code 250 maps to no type, so the parser
  // has to fall back on its properties.
  const Bytes typeInfo = BuildTypeInfo({{111, "  Combo3 "}, {0x0165, "Other"}, {0x00FE, "Unknown"}});
  Parsed p = Parse(b.bytes(), typeInfo);
  ASSERT_EQ(p.layout.ControlCount, 2);
  EXPECT_EQ(Utf8(p.layout.Controls[0].CtlType), "ComboBox");
  EXPECT_EQ(Utf8(p.layout.Controls[1].CtlType), "TextBox");  // guessed from its control source
}

TEST(BlobParser, ControlTypeTable) {
  // An empty name stands for a code without a control type; 113 shows that such gaps also occur
  // between known codes.
  const std::vector<std::pair<int32_t, std::string>> table = {
      {100, "Label"},       {104, "CommandButton"}, {109, "TextBox"},   {111, "ComboBox"},
      {112, "Subform"},     {113, ""},              {114, "ObjectFrame"}, {122, "ToggleButton"},
      {126, "Attachment"},  {132, "Edge"},          {133, ""},          {99, ""}};
  for (const auto& [code, name] : table) EXPECT_EQ(Utf8(DesignControlTypeName(code)), name) << code;
}

TEST(BlobParser, ArabicCaptionsSetRightToLeft) {
  BlobBuilder b;
  // The second caption is a Hebrew letter: it is written from right to left too, but only Arabic
  // text sets the flag. One Arabic caption is enough to turn the whole form.
  b.OpenOne(152).Open(2, 100).Name(u"A").Text(17, u"\u0645\u0631").End().Next(100).Name(u"H").Text(17, u"\u05D0").End();
  Parsed p = Parse(b.bytes());
  EXPECT_TRUE(p.layout.Controls[0].RightToLeft);
  EXPECT_FALSE(p.layout.Controls[1].RightToLeft);
  EXPECT_TRUE(p.layout.RightToLeft);
}

TEST(BlobParser, TakesAtMost2000Controls) {
  BlobBuilder b;
  b.Open(2001, 152);
  for (int i = 0; i < 2001; ++i) {
    if (i > 0) b.Next(109);
    b.Name(u"C" + rt::U(std::to_string(i))).End();
  }
  Parsed p = Parse(b.bytes());
  EXPECT_EQ(p.layout.ControlCount, 2000);
  // The list of defaulted properties must keep step with the controls, one entry for each control
  // taken.
  EXPECT_EQ(p.layout.Defaulted.ControlDefaultedPropsCount, 2000);
}

TEST(BlobParser, SurvivesMutatedBlobs) {
  // Random damage to a valid Blob: the parse ends, reads nothing past the
  // end and never takes more than 2000 controls.
  BlobBuilder b;
  b.Open(2, 152).Int(44, 100).Open(2, 109).Name(u"T").Geometry(1, 2, 3, 4).End().Next(100).Name(u"L").End()
      .Next(153).OpenOne(104).Name(u"B").Text(17, u"Go").End();
  // The fixed seed makes each run damage the Blob in the same way, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes blob = b.bytes();
    const int edits = 1 + static_cast<int>(rng() % 8);
    // The empty check is needed because an erase may remove the last byte, and rng() % 0 would be
    // undefined.
    for (int k = 0; k < edits && !blob.empty(); ++k) {
      const size_t at = rng() % blob.size();
      switch (rng() % 3) {
        case 0: blob[at] = static_cast<uint8_t>(rng()); break;
        case 1: blob.erase(blob.begin() + static_cast<std::ptrdiff_t>(at)); break;
        // Cutting behind the chosen byte leaves at least one byte and often ends the Blob in the
        // middle of a record.
        default: blob.resize(at + 1); break;
      }
    }
    // Up to 60 bytes of the damaged Blob double as the TypeInfo stream, so that reader meets
    // nonsense as well.
    Parsed p = Parse(blob, Bytes(blob.begin(), blob.begin() + std::min<size_t>(blob.size(), 60)));
    ASSERT_LE(p.layout.ControlCount, 2000);
  }
}

}  // namespace
}  // namespace forms
