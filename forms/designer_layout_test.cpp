/*
 * Checks the property sheet's text, the edits that change a window's layout and hand a copy to the
 * design model, and the save command's outcomes. Sheet() supplies the window state for the first
 * two tests, which then alter it step by step. The save test runs one request after another
 * against a storage database it fills itself, so its steps depend on their order: the untouched
 * Blob must be read before the application store is broken.
 */
#include "forms/designer_layout.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "forms/form_storage.h"
#include "forms/forms_test_util.h"
#include "forms/save_form.h"
#include "sys/fs.h"
#include "vba/app_side_file.h"
#include "vba/storage_sql.h"

namespace forms {
namespace {

using testing::BlobBuilder;
using testing::BuildDirData;
using testing::FormsTestSession;
using testing::StorageDb;
using testing::Utf8;

// One form with a single text box, so index 0 is the only valid control index. ControlCount is set
// by hand because the size of Controls does not stand in for it.
DesignSheetState Sheet() {
  DesignSheetState s;
  ResetFormLayout(s.CurrentFormLayout, u"Orders");
  s.CurrentFormLayout.DefaultView = 2;
  LayoutControl c;
  c.CtlType = u"TextBox";
  c.CtlName = u"Text1";
  c.BackColor = 16777215;
  // As 32 bits this is 80000005 in hexadecimal, which makes it a negative number here; -2147483648
  // + 5 gives the value.
  c.ForeColor = -2147483643;
  c.LeftTw = -15;
  c.Visible = true;
  s.CurrentFormLayout.Controls = {c};
  s.CurrentFormLayout.ControlCount = 1;
  s.FormLayoutLoaded = true;
  return s;
}

TEST(PropertySheet, FormAndControlLines) {
  DesignSheetState s = Sheet();
  // The vector starts with a line of its own so that the refused call can be seen to leave it
  // alone.
  std::vector<std::u16string> lines = {u"kept"};
  s.FormLayoutLoaded = false;
  EXPECT_FALSE(BuildPropertySheetText(s, -1, lines));
  EXPECT_EQ(Utf8(lines[0]), "kept");

  s.FormLayoutLoaded = true;
  s.PropertySheetTab = 4;
  ASSERT_TRUE(BuildPropertySheetText(s, -1, lines));
  // Three heading lines (tab strip, selection, rule) come before the 21 property lines of the
  // form.
  ASSERT_EQ(lines.size(), 3u + 21u);
  EXPECT_EQ(Utf8(lines[0]), "  Format    Data    Event    Other   [ ALL ] ");
  EXPECT_EQ(Utf8(lines[1]), "Selection: Form: Orders");
  EXPECT_EQ(lines[2], std::u16string(40, u'-'));
  EXPECT_EQ(Utf8(lines[4]), "Default View: Datasheet");
  EXPECT_EQ(Utf8(lines[9]), "Filter: ");
  EXPECT_EQ(Utf8(lines[10]), "Filter On Load: No");
  EXPECT_EQ(Utf8(lines[12]), "On Current:             [Event Procedure] [...]");

  // The strip keeps its width of 45 whichever tab is marked. Tab 4 shows the other four blocks
  // together, hence 12 + 5 + 8 + 3 = 28 lines.
  for (int32_t tab = 0; tab < 5; ++tab) {
    s.PropertySheetTab = tab;
    BuildPropertySheetText(s, 0, lines);
    EXPECT_EQ(lines[0].size(), 45u);
    const size_t expected[] = {12, 5, 8, 3, 28};
    EXPECT_EQ(lines.size() - 3, expected[tab]) << tab;
  }
  s.PropertySheetTab = 0;
  BuildPropertySheetText(s, 0, lines);
  EXPECT_EQ(Utf8(lines[1]), "Selection: Text1 (TextBox)");
  EXPECT_EQ(Utf8(lines[5]), "Left: -15");
  // Colours appear in hexadecimal without leading zeros, and a negative one as its unsigned 32-bit
  // pattern.
  EXPECT_EQ(Utf8(lines[9]), "Back Color: &HFFFFFF");
  EXPECT_EQ(Utf8(lines[10]), "Fore Color: &H80000005");
  // A tab number outside 0 to 4 yields the three heading lines and no properties.
  s.PropertySheetTab = 7;
  BuildPropertySheetText(s, 0, lines);
  EXPECT_EQ(lines.size(), 3u);

  // The blanks around the filter do not count; what is left after trimming turns the line to Yes.
  s.ActiveFilterText = u" [x]=1 ";
  s.PropertySheetTab = 1;
  BuildPropertySheetText(s, 5, lines);  // not a control index: the form
  EXPECT_EQ(Utf8(lines[5]), "Filter On Load: Yes");
}

TEST(PropertySheet, ApplyingPropertiesAndGeometry) {
  DesignSheetState s = Sheet();
  FormLayout& l = s.CurrentFormLayout;
  DesignModel model;
  struct Case {
    std::u16string key, value;
    // A pointer to member lets one loop check a different field for each case.
    int32_t LayoutControl::*field;
    int32_t expected;
  };
  // Blanks inside a number are skipped, text without a number gives 0, and &H introduces
  // hexadecimal. Halves go to the even neighbour, so 12.5 becomes 12 while 13.5 becomes 14.
  const std::vector<Case> numbers = {{u"left", u"1 440", &LayoutControl::LeftTw, 1440},
                                     {u" LeftTw ", u"12.5", &LayoutControl::LeftTw, 12},
                                     {u"top", u"13.5", &LayoutControl::TopTw, 14},
                                     {u"Width", u"abc", &LayoutControl::WidthTw, 0},
                                     {u"HEIGHT", u"&H10", &LayoutControl::HeightTw, 16},
                                     {u"heighttw", u"-7", &LayoutControl::HeightTw, -7}};
  for (const Case& k : numbers) {
    ASSERT_TRUE(ApplyControlProperty(l, 0, k.key, k.value, model));
    EXPECT_EQ(l.Controls[0].*k.field, k.expected) << Utf8(k.key) << " " << Utf8(k.value);
  }
  // The key is trimmed and its case ignored, but the value is stored with its blanks.
  ASSERT_TRUE(ApplyControlProperty(l, 0, u" CAPTION ", u" Total ", model));
  EXPECT_EQ(Utf8(l.Controls[0].Caption), " Total ");
  ASSERT_TRUE(ApplyControlProperty(l, 0, u"name", u"txtTotal", model));
  EXPECT_EQ(Utf8(l.Controls[0].CtlName), "txtTotal");
  EXPECT_EQ(Utf8(model.layout.Controls[0].CtlName), "txtTotal");  // handed over

  // The model's copy is made to differ first, so the old name coming back proves that the next
  // call handed the layout over. The key does not match because of its inner blank.
  model.layout.Controls[0].CtlName = u"changed";
  EXPECT_TRUE(ApplyControlProperty(l, 0, u"Control Source", u"x", model));  // no key, still handed over
  EXPECT_EQ(Utf8(model.layout.Controls[0].CtlName), "txtTotal");
  EXPECT_TRUE(l.Controls[0].ControlSource.empty());

  const int32_t left = l.Controls[0].LeftTw;
  try {
    // One more than the largest 32-bit value, so error 6 must come before the field is touched; it
    // still holds the 12 set above.
    ApplyControlProperty(l, 0, u"left", u"2147483648", model);
    ADD_FAILURE() << "no overflow";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 6));
  }
  EXPECT_EQ(l.Controls[0].LeftTw, left);

  EXPECT_FALSE(ApplyControlProperty(l, 1, u"caption", u"x", model));
  EXPECT_FALSE(ApplyControlGeometry(l, 1, 1, 2, 3, 4, model));
  // Negative sizes are stored as given, without clamping.
  ASSERT_TRUE(ApplyControlGeometry(l, 0, 1, 2, -3, -4, model));
  EXPECT_EQ(model.layout.Controls[0].HeightTw, -4);
  l.Controls[0].HeightTw = 99;
  EXPECT_EQ(model.layout.Controls[0].HeightTw, -4);  // an independent copy

  // The comparison is exact, so a change of case is an edit, while an empty answer means no
  // change.
  EXPECT_TRUE(IsPropertyEdit(u"total", u"Total"));
  EXPECT_FALSE(IsPropertyEdit(u"Total", u"Total"));
  EXPECT_FALSE(IsPropertyEdit(u"Total", u""));
}

TEST(SaveForm, SavesWhatAppliesAndReportsRealSuccesses) {
  StorageDb d;
  // DirData lists Orders under number 7, and the object added below with that number holds its
  // Blob.
  const int32_t forms = d.AddFolder(u"Forms", BuildDirData({{u"Orders", 7}}));
  BlobBuilder b;
  b.OpenOne(152).OpenOne(109).Name(u"Amount").Geometry(1, 2, 3, 4).End();
  d.AddObject(forms, 7, b.bytes(), std::nullopt);

  SaveFormRequest none;
  // An entry for a table names no form, so there is nothing to save.
  none.selectedObjectListEntry = u"[Table] Orders";
  SaveFormOutcome out = SaveFormCommand(FormsTestSession(), none);
  EXPECT_TRUE(out.formName.empty());
  EXPECT_EQ(Utf8(out.message), "No active Form is open to save.");

  // Form View: a failed record save is not a success.
  SaveFormRequest view;
  // The prefix is matched without regard to case and the blanks around the name are dropped.
  view.selectedObjectListEntry = u"[form]  Orders ";
  view.viewMode = 10;
  view.codeWindowText = u"  option compare database ";
  view.saveRecord = [] { return false; };
  out = SaveFormCommand(FormsTestSession(), view);
  EXPECT_EQ(Utf8(out.formName), "Orders");
  EXPECT_EQ(Utf8(out.statusLine), "Form [Orders] is up to date.");
  // A record save that raises says what went wrong, not "saved successfully!".
  view.saveRecord = []() -> bool {
    rt::Raise(3317, u"Recordset.Update", u"One or more values are prohibited by the validation rule 'Amount > 0'.");
  };
  out = SaveFormCommand(FormsTestSession(), view);
  EXPECT_FALSE(out.recordSaved);
  EXPECT_EQ(Utf8(out.message), "Error saving Form [Orders]: One or more values are prohibited by the validation rule 'Amount > 0'.");
  EXPECT_EQ(out.icon, SaveFormIcon::Exclamation);
  view.saveRecord = [] { return true; };
  out = SaveFormCommand(FormsTestSession(), view);
  EXPECT_EQ(Utf8(out.message), "Form [Orders] changes saved successfully!");

  // Design view: the application object is written, the storage untouched.
  FormLayout layout;
  ResetFormLayout(layout, u"Orders");
  layout.Controls.resize(1);
  layout.Controls[0].CtlName = u"Amount";
  layout.Controls[0].LeftTw = 500;
  layout.ControlCount = 1;
  SaveFormRequest design;
  design.activeFormName = u"Orders";
  design.viewMode = 6;
  design.formLayoutLoaded = true;
  // The request only points at the layout, which must therefore outlive the calls made with it.
  design.currentFormLayout = &layout;
  out = SaveFormCommand(FormsTestSession(), design);
  EXPECT_TRUE(out.designSaved);
  EXPECT_EQ(Utf8(out.statusLine), "Form [Orders] saved directly to database.");
  Bytes typeInfo, blob;
  std::u16string error;
  ASSERT_TRUE(ReadFormStorageStreams(FormsTestSession(), u"Orders", typeInfo, blob, error));
  // Identical bytes show that the design went to the application object and not into the Blob.
  EXPECT_EQ(blob, b.bytes());

  // When the application store refuses the row the Blob is written; when
  // neither can be, the reason is reported.
  vba::ExecuteSqlText(*d.db, u"DROP TABLE [QD_SysAppStore]");
  // The new table lacks the store's own columns, so the row is refused and the save falls back to
  // the Blob.
  vba::ExecuteSqlText(*d.db, u"CREATE TABLE [QD_SysAppStore] ([Other] LONG)");
  out = SaveFormCommand(FormsTestSession(), design);
  EXPECT_TRUE(out.designSaved);
  ASSERT_TRUE(ReadFormStorageStreams(FormsTestSession(), u"Orders", typeInfo, blob, error));
  EXPECT_NE(blob, b.bytes());
  // With the store still broken, a form that DirData does not list has nowhere to go; the storage
  // lookup's text ends up in the status line.
  design.activeFormName = u"Ghost";
  out = SaveFormCommand(FormsTestSession(), design);
  EXPECT_FALSE(out.designSaved);
  EXPECT_EQ(Utf8(out.statusLine), "Form Save Error: Form [Ghost] is not listed in DirData.");
  EXPECT_EQ(out.icon, SaveFormIcon::Exclamation);
}

}  // namespace
}  // namespace forms
