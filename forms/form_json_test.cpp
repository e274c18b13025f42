/*
 * Pins the JSON text of a layout, checks that it can be read back, follows it into the application
 * store and out through the loader, and checks the layouts built from a table's fields. The
 * expected texts are compared literally, so a change in member order, spacing or escaping fails
 * here. The store test builds up its rows step by step, and its last checks rely on the saves
 * before them.
 */
#include "forms/form_json.h"

#include <gtest/gtest.h>

#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "forms/app_store_layout.h"
#include "forms/auto_form.h"
#include "forms/forms_test_util.h"
#include "forms/layout_loader.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/storage_sql.h"

namespace forms {
namespace {

using testing::FormsTestSession;
using testing::StorageDb;
using testing::Utf8;

TEST(FormJson, PinnedDocument) {
  FormLayout l;
  ResetFormLayout(l, u"F");
  // A reset layout has just its name and three flags set; the five section slots are still written
  // although none is present.
  EXPECT_EQ(Utf8(WriteFormDesignJson(l)),
            "{\"schemaVersion\":2,\"formName\":\"F\",\"recordSource\":\"\",\"defaultView\":0,\"recordSelectors\":true,"
            "\"navigationButtons\":true,\"allowAdditions\":true,\"formWidthTw\":0,\"rightToLeft\":false,"
            "\"layoutSource\":\"QuorindaleJson\",\"sections\":[{\"index\":0,\"present\":false,\"heightTw\":0,"
            "\"backColor\":0},{\"index\":1,\"present\":false,\"heightTw\":0,\"backColor\":0},{\"index\":2,\"present\":"
            "false,\"heightTw\":0,\"backColor\":0},{\"index\":3,\"present\":false,\"heightTw\":0,\"backColor\":0},"
            "{\"index\":4,\"present\":false,\"heightTw\":0,\"backColor\":0}],\"controls\":[]}");

  // This source name and the second control are there to show that neither reaches the text: the
  // source is fixed, and only ControlCount controls are written.
  l.LayoutSource = u"Blob";
  l.Controls.resize(2);
  l.ControlCount = 1;
  LayoutControl& c = l.Controls[0];
  c.CtlType = u"Label";
  c.CtlName = u"L";
  c.Caption = u"q\"b\\t\tn\n\u0001\u0645";
  c.BackColor = -2147483633;
  c.Visible = true;
  const std::u16string json = WriteFormDesignJson(l);
  EXPECT_NE(json.find(u"\"layoutSource\":\"QuorindaleJson\""), std::u16string::npos);
  EXPECT_NE(json.find(u"\"controls\":[{\"ctlType\":\"Label\",\"ctlName\":\"L\",\"section\":0,\"leftTw\":0,\"topTw\":0,"
                      u"\"widthTw\":0,\"heightTw\":0,\"caption\":\"q\\\"b\\\\t\\tn\\n\\u0001\u0645\",\"controlSource\":\"\","
                      u"\"rowSource\":\"\",\"boundColumn\":0,\"columnWidths\":\"\",\"columnCount\":0,\"sourceObject\":"
                      u"\"\",\"linkMaster\":\"\",\"linkChild\":\"\",\"onClick\":\"\",\"parentLabelOf\":\"\",\"backColor\":"
                      u"-2147483633,\"foreColor\":0,\"fontName\":\"\",\"fontSize\":0,\"fontBold\":false,\"visible\":true,"
                      u"\"textAlign\":0,\"readingOrder\":0,\"rightToLeft\":false}]}"),
            std::u16string::npos)
      << Utf8(json);
  EXPECT_EQ(json, WriteFormDesignJson(l));

  // The side file's reader reads the document back.
  FormLayout back;
  ASSERT_TRUE(ReadFormLayoutJson(json, back));
  EXPECT_EQ(back.Controls.at(0).Caption, c.Caption);
}

TEST(FormJson, ApplicationObjectSaves) {
  StorageDb s;
  FormLayout l;
  ResetFormLayout(l, u"x");
  std::u16string error;
  // The database is checked before the name, so a null one is reported even though the name is
  // good.
  EXPECT_FALSE(SaveFormAppObject(nullptr, u"Orders", u"Form", l, error));
  EXPECT_EQ(Utf8(error), "Database is not open.");
  EXPECT_FALSE(SaveFormAppObject(s.db.get(), u"  ", u"Form", l, error));
  EXPECT_EQ(Utf8(error), "Object name cannot be empty.");

  // A module with the form's name shows that the type is part of what identifies a stored object;
  // the form saves below must not replace it.
  ASSERT_TRUE(vba::SaveApplicationObject(s.db.get(), u"Module", u"Orders", u"Sub A()\nEnd Sub", error));
  // The blank type falls back to Form. The blanks around the name stay in the layout but not in
  // the stored name.
  ASSERT_TRUE(SaveFormAppObject(s.db.get(), u" Orders ", u" ", l, error)) << Utf8(error);
  EXPECT_EQ(Utf8(l.FormName), " Orders ");
  l.RecordSource = u"tblOrders";
  // Differs from the earlier save only in case, so it replaces that row and its spelling becomes
  // the listed one.
  ASSERT_TRUE(SaveCurrentFormAppObject(FormsTestSession(), u" ORDERS ", l, error));
  // One row per type and name in the database's own store; no side file.
  EXPECT_EQ(vba::ListStoredObjectNames(*s.db, u"Form"), std::vector<std::u16string>{u"ORDERS"});  // the last spelling
  EXPECT_EQ(vba::ListStoredObjectNames(*s.db, u"Module"), std::vector<std::u16string>{u"Orders"});
  EXPECT_FALSE(vba::AppSidecarExists(s.db.get()));

  // The loader takes the application object first.
  FormLayout loaded;
  // Getting tblOrders back proves that the second save was the one loaded, since the first had no
  // record source.
  ASSERT_TRUE(LoadFormLayoutByName(FormsTestSession(), u" ORDERS ", loaded, error));
  EXPECT_EQ(Utf8(loaded.RecordSource), "tblOrders");
  EXPECT_EQ(Utf8(loaded.LayoutSource), "QuorindaleJson");
}

TEST(AutoForm, FromATable) {
  StorageDb s;
  vba::ExecuteSqlText(*s.db, u"CREATE TABLE [People] ([Id] LONG, [Name] TEXT(50), [Born] DATETIME)");
  auto rs = vba::OpenSqlRecordset(*s.db, u"SELECT * FROM [People]");
  FormLayout l;
  // The form name keeps its trailing blank, while the record source is trimmed. The button is
  // given no name and ends up as Command1.
  ASSERT_TRUE(BuildAutoFormLayout(u"People ", u"  People ", rs.get(), u"", u"Save", l));
  EXPECT_EQ(Utf8(l.FormName + u"|" + l.RecordSource + u"|" + l.LayoutSource), "People |People|AutoForm");
  // Three fields give a label and a text box each, and the button makes seven.
  ASSERT_EQ(l.ControlCount, 7);
  EXPECT_EQ(Utf8(l.Controls[2].CtlName + u"|" + l.Controls[2].Caption + u"|" + l.Controls[2].ParentLabelOf),
            "Name_Label|Name|Name");
  EXPECT_EQ(Utf8(l.Controls[3].ControlSource), "Name");
  // Rows start at 240 and lie 420 apart, so the third field's box is at 1080 and the button 480
  // below that.
  EXPECT_EQ(l.Controls[5].TopTw, 240 + 420 * 2);
  EXPECT_EQ(Utf8(l.Controls[6].CtlName + u"|" + l.Controls[6].OnClick), "Command1|[Event Procedure]");
  EXPECT_EQ(l.Controls[6].TopTw, 1560);
  EXPECT_EQ(l.SectionHeightTw[0], 2580);
  EXPECT_TRUE(l.RecordSelectors && l.NavigationButtons && l.AllowAdditions);
  rs->Close();

  // Without a recordset there are no fields, and a blank caption gives no button. The layout is
  // reused on purpose: its seven earlier controls must not survive.
  ASSERT_TRUE(BuildAutoFormLayout(u"E", u"", nullptr, u"Btn", u"   ", l));
  EXPECT_EQ(l.ControlCount, 0);
  EXPECT_EQ(l.SectionHeightTw[0], 480);
}

}  // namespace
}  // namespace forms
