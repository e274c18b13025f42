/*
 * Exercises reading a FormLayout from JSON text and finding the right entry among a database's
 * stored app objects. The first two tests hand text straight to ReadFormLayoutJson and check the
 * fields it fills, its defaults and its failures. The last one stores entries with
 * vba::WriteAppObjectsJson and reads them back through LoadFormFromAppStore, so the write has to
 * come before a lookup can succeed. The second and third tests reuse one layout across calls,
 * which lets them tell a cleared layout from an untouched one.
 */
#include "forms/app_store_layout.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/storage/storage_test_util.h"
#include "forms/forms_test_util.h"
#include "vba/app_side_file.h"

namespace forms {
namespace {

using testing::Utf8;

TEST(AppStoreLayout, ReadsDocumentsInAnyCaseAndOrder) {
  FormLayout l;
  ASSERT_TRUE(ReadFormLayoutJson(
      u" {\"FormName\":\"Orders\",\"extra\":{\"a\":[1,2]},\"RECORDSOURCE\":\"tblOrders\",\"defaultView\":1.5,"
      u"\"formWidthTw\":7200,\"recordSelectors\":true,\"navigationButtons\":1,\"allowAdditions\":\"true\","
      u"\"rightToLeft\":TRUE,\n\"sections\":[{\"index\":0,\"present\":true,\"heightTw\":2880},"
      u"{\"index\":5,\"present\":true},{\"present\":true},{\"index\":1,\"present\":false,\"backColor\":255},"
      u"{\"index\":0,\"present\":true,\"heightTw\":3000,\"backColor\":-1}],"
      u"\"controls\":[{\"ctlType\":\"CommandButton\",\"ctlName\":\"cmdOK\",\"caption\":\"OK\",\"section\":0,"
      u"\"leftTw\":100,\"topTw\":200,\"widthTw\":1500,\"heightTw\":400,\"onClick\":\"[Event Procedure]\","
      u"\"fontBold\":true,\"visible\":false,\"fontSize\":11,\"backColor\":0,\"foreColor\":255,\"fontName\":\"Arial\","
      u"\"textAlign\":2,\"readingOrder\":1,\"rightToLeft\":true,\"rowSource\":\"r\",\"boundColumn\":1,"
      u"\"columnWidths\":\"1440\",\"columnCount\":2,\"sourceObject\":\"s\",\"linkMaster\":\"m\",\"linkChild\":\"c\","
      u"\"controlSource\":\"cs\",\"parentLabelOf\":\"p\"},{\"ctlName\":\"lbl\",\"fontBold\":1}]}",
      l));
  EXPECT_EQ(Utf8(l.FormName), "Orders");
  EXPECT_EQ(Utf8(l.RecordSource), "tblOrders");
  // The document has no layoutSource key, so the reader supplies this tag; EdgeDocuments shows a
  // given value taking its place.
  EXPECT_EQ(Utf8(l.LayoutSource), "QuorindaleJson");
  EXPECT_EQ(l.DefaultView, 2);  // rounded half to even
  EXPECT_EQ(l.FormWidthTw, 7200);
  EXPECT_TRUE(l.RecordSelectors);
  EXPECT_FALSE(l.NavigationButtons);  // 1 is not true
  EXPECT_FALSE(l.AllowAdditions);     // nor is a quoted "true"
  EXPECT_TRUE(l.RightToLeft);
  EXPECT_TRUE(l.SectionPresent[0]);
  EXPECT_EQ(l.SectionHeightTw[0], 3000);  // the later object of an index wins
  EXPECT_EQ(l.SectionBackColor[0], -1);
  EXPECT_FALSE(l.SectionPresent[1]);
  // The colour is kept even though the same object says the section is not present.
  EXPECT_EQ(l.SectionBackColor[1], 255);
  // The section with index 5 and the one without an index must leave no trace in slots 2 and up.
  for (int i = 2; i < kSectionSlots; ++i) {
    EXPECT_FALSE(l.SectionPresent[i]);
    EXPECT_EQ(l.SectionHeightTw[i], 0);
    EXPECT_EQ(l.SectionBackColor[i], 0);
  }
  ASSERT_EQ(l.ControlCount, 2);
  ASSERT_EQ(l.Controls.size(), 2u);
  const LayoutControl& b = l.Controls[0];
  EXPECT_EQ(Utf8(b.CtlType + u"|" + b.CtlName + u"|" + b.Caption + u"|" + b.OnClick + u"|" + b.FontName + u"|" +
                 b.RowSource + u"|" + b.ColumnWidths + u"|" + b.SourceObject + u"|" + b.LinkMaster + u"|" +
                 b.LinkChild + u"|" + b.ControlSource + u"|" + b.ParentLabelOf),
            "CommandButton|cmdOK|OK|[Event Procedure]|Arial|r|1440|s|m|c|cs|p");
  EXPECT_EQ(b.LeftTw + b.TopTw + b.WidthTw + b.HeightTw, 2200);
  EXPECT_EQ(b.FontSize, 11);
  EXPECT_EQ(b.BackColor, 0);
  EXPECT_EQ(b.ForeColor, 255);
  // The factor of ten keeps the two values apart: 2 and 1 give 21, and swapped they would give 12.
  EXPECT_EQ(b.TextAlign * 10 + b.ReadingOrder, 21);
  EXPECT_EQ(b.BoundColumn * 10 + b.ColumnCount, 12);
  EXPECT_TRUE(b.FontBold && b.RightToLeft);
  EXPECT_FALSE(b.Visible);
  // A control without those keys takes the defaults, not the first's values.
  const LayoutControl& lbl = l.Controls[1];
  EXPECT_TRUE(lbl.Caption.empty());
  EXPECT_TRUE(lbl.Visible);
  // The number 1 is no more true here than it is for navigationButtons above.
  EXPECT_FALSE(lbl.FontBold);
  EXPECT_EQ(lbl.FontSize, 9);
  EXPECT_EQ(lbl.BackColor, 16777215);
  EXPECT_EQ(lbl.ForeColor, 0);
}

TEST(AppStoreLayout, EdgeDocuments) {
  FormLayout l;
  // A number for controls and a string for sections count as empty lists and do not fail the read.
  ASSERT_TRUE(ReadFormLayoutJson(u"{\"layoutSource\":\"Blob\",\"controls\":7,\"sections\":\"x\"}", l));
  EXPECT_EQ(Utf8(l.LayoutSource), "Blob");
  EXPECT_EQ(l.ControlCount, 0);
  EXPECT_FALSE(l.SectionPresent[0]);

  // An unterminated document keeps what it read, its open control included.
  ASSERT_TRUE(ReadFormLayoutJson(u"{\"formName\":\"F\",\"controls\":[{\"ctlName\":\"a\"},{\"ctlName\":\"b", l));
  EXPECT_EQ(l.ControlCount, 2);
  // The name is cut off inside its quotes and keeps the characters read so far.
  EXPECT_EQ(Utf8(l.Controls[1].CtlName), "b");

  // A lone brace fails, although the cut-off document above, which had delivered keys, succeeds.
  // An array around a valid object fails too.
  for (const char16_t* bad : {u"", u"{", u"[{\"formName\":\"F\"}]", u"  x"}) {
    // Set anew for each text, so the checks below prove that a failing read still resets the
    // layout.
    l.FormName = u"stale";
    l.RecordSelectors = true;
    EXPECT_FALSE(ReadFormLayoutJson(bad, l)) << Utf8(bad);
    EXPECT_TRUE(l.FormName.empty());
    EXPECT_FALSE(l.RecordSelectors);
  }
  // The value is beyond the 32-bit maximum of 2147483647; it raises an error and is not clamped.
  EXPECT_THROW(ReadFormLayoutJson(u"{\"formWidthTw\":99999999999}", l), rt::Error);
  EXPECT_THROW(ReadFormLayoutJson(u"{\"formName\":\"\\u12G4\"}", l), rt::Error);
}

TEST(AppStoreLayout, LoadsTheEntryOfTheNameAndType) {
  storage::testing::MemoryDir dir;
  objects::Database db;
  db.Name = rt::U(dir / "Shop.accdb");
  FormLayout l;
  l.FormName = u"untouched";
  std::u16string message = u"kept";
  // Nothing has been stored for this database yet, so the lookup fails.
  EXPECT_FALSE(LoadFormFromAppStore(&db, u"Orders", u"", l, message));
  // The first two names differ in case alone, so the type has to decide between them.
  vba::AppObjectEntries entries = {{u"Orders", u"Report", 1, u"{\"formName\":\"report\"}"},
                                   {u"ORDERS", u"form", 3, u"{\"formName\":\"form\"}"},
                                   {u"Bad", u"Form", 1, u"[]"}};
  ASSERT_TRUE(vba::WriteAppObjectsJson(&db, entries, 3, message));
  EXPECT_FALSE(LoadFormFromAppStore(&db, u"Missing", u"Form", l, message));
  // A failed lookup leaves the layout alone, unlike a failed ReadFormLayoutJson, which resets it.
  EXPECT_EQ(Utf8(l.FormName), "untouched");
  // A blank type stands for Form: the Report entry comes first in the list and is passed over.
  ASSERT_TRUE(LoadFormFromAppStore(&db, u"orders", u"  ", l, message));
  EXPECT_EQ(Utf8(l.FormName), "form");
  ASSERT_TRUE(LoadFormFromAppStore(&db, u"Orders", u"REPORT", l, message));
  EXPECT_EQ(Utf8(l.FormName), "report");
  EXPECT_FALSE(LoadFormFromAppStore(&db, u"Orders ", u"Form", l, message));  // names are not trimmed
  // This entry is found, but its text is an array, which gives no layout.
  EXPECT_FALSE(LoadFormFromAppStore(&db, u"Bad", u"Form", l, message));
  EXPECT_EQ(Utf8(message), "kept");
}

}  // namespace
}  // namespace forms
