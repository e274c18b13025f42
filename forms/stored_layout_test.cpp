// The layout readers over a database made by this program: the storage
// lookup, the Blob layout with its TypeInfo fallback, the loader's caches,
// the stored designs and the report reader.
#include <gtest/gtest.h>

#include "engine/objects/database.h"
#include "forms/blob_parser.h"
#include "forms/form_storage.h"
#include "forms/forms_test_util.h"
#include "forms/layout_cache_file.h"
#include "forms/layout_loader.h"
#include "forms/report_layout.h"
#include "forms/stored_designs.h"
#include "forms/stored_layout.h"
#include "sys/fs.h"
#include "vba/storage_sql.h"

namespace forms {
namespace {

using testing::BlobBuilder;
using testing::BuildDirData;
using testing::BuildTypeInfo;
using testing::FormsTestSession;
using testing::SetFormsTestDatabase;
using testing::StorageDb;
using testing::Utf8;

// A form with a record source and full geometry for both controls, which makes its layout exact
// and therefore cacheable. The tests read code 109 back as a TextBox and 104 as a CommandButton.
Bytes OrdersBlob() {
  BlobBuilder b;
  b.Int(147, 0).Text(156, u"tblOrders")
      .Open(1, 152).Int(44, 1500)
      .Open(2, 109).Name(u"Amount").Text(27, u"Amount").Geometry(1800, 100, 2000, 300).End()
      .Next(104).Name(u"cmdOK").Text(17, u"OK").Geometry(1800, 600, 1200, 400).End();
  return b.bytes();
}

// The storage most tests here share, with one form for each outcome: Orders parses fully, Big has
// a folder number above 255 and no TypeInfo, Stacked has a Blob that does not parse, NoBlob has
// only TypeInfo, and Other is listed without a folder. The table tblOrders is there for the record
// source lookups.
struct FormsDb : StorageDb {
  int32_t forms = 0;
  int32_t ordersFolder = 0;
  FormsDb() {
    vba::ExecuteSqlText(*db, u"CREATE TABLE [tblOrders] ([Id] LONG, [Amount] DOUBLE)");
    // The blanks and lower case of " orders " are deliberate input: the tests ask for it as
    // "ORDERS" and "Orders" and must still find folder 7.
    forms = AddFolder(u"Forms", BuildDirData({{u"Other", 3}, {u" orders ", 7}, {u"Big", 300}, {u"Stacked", 8},
                                              {u"Unlisted folder", 9}, {u"NoBlob", 10}}));
    ordersFolder = AddObject(forms, 7, OrdersBlob(), BuildTypeInfo({{109, "Amount"}}));
    BlobBuilder big;
    big.OpenOne(152).OpenOne(109).Name(u"Far").Geometry(1, 2, 3, 4).End();
    AddObject(forms, 300, big.bytes(), std::nullopt);
    AddObject(forms, 44, big.bytes(), std::nullopt);  // folder 44 = 300 read as one byte
    // The entries cover the stacking cases: two labels in a row, a label before a control, a name
    // repeated in other case, a type code that the fallback leaves out and a label at the end.
    // 0x016E has the low byte 110 and is stacked as a ListBox.
    AddObject(forms, 8, Bytes(5, 0),
              BuildTypeInfo({{100, "lblA"}, {100, "lblB"}, {109, "txtB"}, {0x016E, "lstC"}, {109, "TXTB"},
                             {250, "weird"}, {112, "sub"}, {100, "lblEnd"}}));
    AddObject(forms, 10, std::nullopt, BuildTypeInfo({}));
  }
};

TEST(FormStorage, LookupAndMessages) {
  FormsDb f;
  Bytes typeInfo, blob;
  std::u16string error;
  EXPECT_TRUE(ReadFormStorageStreams(FormsTestSession(), u"ORDERS", typeInfo, blob, error)) << Utf8(error);
  EXPECT_EQ(blob, OrdersBlob());
  EXPECT_FALSE(typeInfo.empty());
  // typeInfo still holds the bytes of Orders from the call above. Big has no such stream, so the
  // check for an empty typeInfo below shows that the reader clears its outputs.
  ASSERT_TRUE(ReadFormStorageStreams(FormsTestSession(), u"Big", typeInfo, blob, error));  // folder 300, read whole
  FormLayout l;
  ResetFormLayout(l, u"Big");
  ASSERT_TRUE(ParseFormBlob(blob, typeInfo, l));
  EXPECT_TRUE(typeInfo.empty());

  // A blank name gets the same message as a missing database, although one is open here. The other
  // three stop at successive steps: the name list, the folder, the Blob stream.
  const std::vector<std::pair<std::u16string, std::string>> failures = {
      {u"  ", "No database is open."},
      {u"Missing", "Form [Missing] is not listed in DirData."},
      {u"Other", "Storage folder of form [Other] not found."},
      {u"NoBlob", "Form [NoBlob] has no Blob stream."},
  };
  for (const auto& [name, message] : failures) {
    EXPECT_FALSE(ReadFormStorageStreams(FormsTestSession(), name, typeInfo, blob, error));
    EXPECT_EQ(Utf8(error), message);
  }
  // Orders was readable above, so only the detached database can cause this failure.
  SetFormsTestDatabase(nullptr);
  EXPECT_FALSE(ReadFormStorageStreams(FormsTestSession(), u"Orders", typeInfo, blob, error));
  EXPECT_EQ(Utf8(error), "No database is open.");
}

TEST(FormStorage, MissingFormsFolderAndRunScanner) {
  StorageDb s;
  Bytes typeInfo, blob;
  std::u16string error;
  EXPECT_FALSE(ReadFormStorageStreams(FormsTestSession(), u"Orders", typeInfo, blob, error));
  EXPECT_EQ(Utf8(error), "MSysAccessStorage has no Forms folder.");

  // The bytes are "ab", a zero character, a lone "c" and an odd last byte. Only "ab" is returned:
  // neither the single character nor the half character makes a run.
  Bytes runs = rt::Utf16LeEncode(u"ab");
  runs.insert(runs.end(), {0, 0, 'c', 0, 'x'});
  ASSERT_EQ(ScanPrintableUtf16Runs(runs).size(), 1u);
  EXPECT_EQ(Utf8(ScanPrintableUtf16Runs(runs)[0]), "ab");
}

TEST(StoredLayout, BlobLayoutAndStackedFallback) {
  FormsDb f;
  FormLayout l;
  std::u16string error;
  bool cacheable = false;
  ASSERT_TRUE(LoadLayoutFromStorage(FormsTestSession(), u"Orders", l, error, cacheable));
  EXPECT_EQ(Utf8(l.LayoutSource), "Blob");
  EXPECT_TRUE(cacheable);  // geometry complete and a record source
  EXPECT_EQ(Utf8(l.RecordSource), "tblOrders");

  // The layout and the flag are reused from the Orders load, so cacheable has to be set back to
  // false and no Orders control may remain.
  ASSERT_TRUE(LoadLayoutFromStorage(FormsTestSession(), u"Stacked", l, error, cacheable));
  EXPECT_FALSE(cacheable);
  EXPECT_EQ(Utf8(l.LayoutSource), "TypeInfoFallback");
  // Each control is written as type:name:caption:parent@left,top,widthxheight, so one comparison
  // covers order, pairing and positions.
  std::string summary;
  for (int32_t i = 0; i < l.ControlCount; ++i) {
    const LayoutControl& c = l.Controls[i];
    summary += Utf8(c.CtlType + u":" + c.CtlName + u":" + c.Caption + u":" + c.ParentLabelOf) + "@" +
               std::to_string(c.LeftTw) + "," + std::to_string(c.TopTw) + "," + std::to_string(c.WidthTw) + "x" +
               std::to_string(c.HeightTw) + " ";
  }
  // The tops follow from the row counts: the list box at 900 takes 4 rows, so the subform starts
  // at 2100; that takes 9 rows, so lblEnd starts at 4800. The next free row is 5100, and 300 more
  // gives the section height of 5400. "weird" and the repeated "TXTB" do not appear.
  EXPECT_EQ(summary,
            "Label:lblA:lblA:@300,300,1440x270 Label:lblB:txtB:txtB@300,600,1440x270 TextBox:txtB::@1860,600,2880x270 "
            "ListBox:lstC::@1860,900,2880x1170 Subform:sub::@1860,2100,2880x2670 Label:lblEnd:lblEnd:@300,4800,1440x270 ");
  EXPECT_EQ(l.SectionHeightTw[0], 5400);

  // Both attempts report the same reason because both read the streams through
  // ReadFormStorageStreams. The layout held six controls before this call; afterwards only the
  // form name is left.
  EXPECT_FALSE(LoadLayoutFromStorage(FormsTestSession(), u"NoBlob", l, error, cacheable));
  EXPECT_EQ(Utf8(error),
            "Could not read the layout of form [NoBlob]. Blob: Form [NoBlob] has no Blob stream.; TypeInfo: Form "
            "[NoBlob] has no Blob stream.;");
  EXPECT_EQ(Utf8(l.FormName), "NoBlob");
  EXPECT_EQ(l.ControlCount, 0);
}

TEST(StoredLayout, ApproximateBlobLayouts) {
  FormLayout l;
  ResetFormLayout(l, u"F");
  DefaultedProps& d = l.Defaulted;
  d.ControlDefaultedProps = {u"BackColor,Height"};
  d.ControlDefaultedPropsCount = 1;
  l.Controls.resize(1);
  l.Controls[0].Visible = true;
  l.ControlCount = 1;
  // With a record source set, the defaulted geometry alone decides, so the next two checks need
  // neither a Blob nor a table.
  l.RecordSource = u"T";
  EXPECT_TRUE(IsBlobLayoutApproximate(FormsTestSession(), {}, l));
  d.ControlDefaultedProps = {u"BackColor,FontName"};
  EXPECT_FALSE(IsBlobLayoutApproximate(FormsTestSession(), {}, l));

  FormsDb f;
  // From here on no geometry is defaulted and the record source is empty, so the answer depends on
  // the Blob text.
  l.RecordSource.clear();
  const Bytes select = rt::Utf16LeEncode(u"xx SELECT * FROM tblOrders");
  EXPECT_TRUE(IsBlobLayoutApproximate(FormsTestSession(), rt::Utf16LeEncode(u"SELECT * FROM T"), l));
  // The same SELECT text now belongs to a control and no longer counts as a lost record source.
  l.Controls[0].RowSource = u"SELECT * FROM T";
  EXPECT_FALSE(IsBlobLayoutApproximate(FormsTestSession(), rt::Utf16LeEncode(u"SELECT * FROM T"), l));
  // The text does not start with SELECT, but it names an existing table that no control uses.
  EXPECT_TRUE(IsBlobLayoutApproximate(FormsTestSession(), rt::Utf16LeEncode(u"tblOrders"), l));
  // One character over the limit of 64, so the name is refused before any lookup.
  EXPECT_FALSE(TableOrQueryExists(FormsTestSession(), std::u16string(65, u'a')));
  EXPECT_FALSE(TableOrQueryExists(FormsTestSession(), u"nope"));

  // One form property, three for the first control and none for the empty list add up to 4.
  d.FormDefaultedProps = u"DefaultView";
  d.ControlDefaultedProps = {u"A,B,C", u""};
  d.ControlDefaultedPropsCount = 2;
  EXPECT_EQ(CountDefaultedProps(l), 4);
}

TEST(LayoutLoader, CachesCompleteLayoutsUntilTheFileChanges) {
  FormsDb f;
  // The memory cache outlives a single test, so it is emptied before its size is checked.
  ClearLayoutMemoryCache();
  FormLayout l;
  std::u16string error;
  ASSERT_TRUE(LoadFormLayout(FormsTestSession(), u" ORDERS ", l, error)) << Utf8(error);
  EXPECT_EQ(Utf8(l.LayoutSource), "Blob");
  EXPECT_EQ(LayoutLoader().LayoutMemoryCache.size(), 1u);
  const std::u16string cacheFile = LayoutCacheFilePath(FormsTestSession(), u"ORDERS", false);
  EXPECT_TRUE(sys::FileExists(Utf8(cacheFile)));

  FormLayout again;
  ASSERT_TRUE(LoadFormLayout(FormsTestSession(), u"Orders", again, error));  // a memory hit keeps the first spelling
  EXPECT_EQ(Utf8(again.FormName), "ORDERS");
  EXPECT_EQ(Utf8(FormsTestSession().layoutLoad.LastLoadRecordSource), "tblOrders");
  // The key carries the spelling "ORDERS", although this load asked for "Orders".
  EXPECT_EQ(FormsTestSession().layoutLoad.LastLoadKey, f.db->Name + u"|ORDERS");
  EXPECT_EQ(again.ControlCount, l.ControlCount);

  // With the memory cache empty and the database unchanged, the layout can come from the cache
  // file, which the source "Cache" confirms.
  ClearLayoutMemoryCache();
  ASSERT_TRUE(LoadFormLayout(FormsTestSession(), u"ORDERS", again, error));
  EXPECT_EQ(Utf8(again.LayoutSource), "Cache");
  EXPECT_EQ(Utf8(again.Controls[1].Caption), "OK");
  // The defaulted lists survive the trip through the file. None of these names is a position or
  // size, which is why the layout counted as exact.
  EXPECT_EQ(Utf8(again.Defaulted.ControlDefaultedProps[0]), "BackColor,ForeColor,FontName,FontSize,FontWeight");

  // Any write to the database file makes a new stamp: the storage is read.
  f.AddRow(f.root, u"Touch", std::nullopt);
  ASSERT_TRUE(LoadFormLayout(FormsTestSession(), u"ORDERS", again, error));
  EXPECT_EQ(Utf8(again.LayoutSource), "Blob");

  // Approximate layouts are returned with their note and never cached.
  ClearLayoutMemoryCache();
  ASSERT_TRUE(LoadFormLayoutByName(FormsTestSession(), u"Stacked", again, error));
  EXPECT_EQ(Utf8(again.LayoutSource), "TypeInfoFallback");
  // The note is found although the name differs in case and has a trailing blank.
  EXPECT_NE(GetLayoutNote(FormsTestSession(), u"stacked ").find(u"Approximate layout"), std::u16string::npos);
  // The note is the session's: another session's load leaves it alone.
  {
    // A new session has no database, so its load fails early; what matters is that the first
    // session's note is still there afterwards.
    vba::Session other;
    FormLayout elsewhere;
    EXPECT_FALSE(LoadFormLayout(other, u"Stacked", elsewhere, error));
    EXPECT_EQ(Utf8(error), "No database is open.");
  }
  EXPECT_NE(GetLayoutNote(FormsTestSession(), u"stacked ").find(u"Approximate layout"), std::u16string::npos);
  EXPECT_TRUE(LayoutLoader().LayoutMemoryCache.empty());
  EXPECT_FALSE(sys::FileExists(Utf8(LayoutCacheFilePath(FormsTestSession(), u"Stacked", false))));

  EXPECT_FALSE(LoadFormLayout(FormsTestSession(), u"  ", again, error));
  EXPECT_EQ(Utf8(error), "No form name specified.");
  // Even a load refused for its blank name sets the note key, with nothing after the bar.
  EXPECT_EQ(FormsTestSession().layoutLoad.LayoutNoteKey, f.db->Name + u"|");
}

// Entries s0 to s255 fill the cache with 256. Storing s256 empties it first, so that entry is
// alone at index 0.
TEST(LayoutLoader, MemoryCacheIsEmptiedWhenFull) {
  ClearLayoutMemoryCache();
  FormLayout l;
  for (int i = 0; i < 257; ++i) StoreLayoutInMemoryCache(u"s" + rt::U(std::to_string(i)), l, u"");
  EXPECT_EQ(LayoutLoader().LayoutMemoryCache.size(), 1u);
  EXPECT_EQ(FindLayoutCacheEntry(u"s256"), 0);
  // Keys are compared with case here, and -1 means not found.
  EXPECT_EQ(FindLayoutCacheEntry(u"S256"), -1);
  ClearLayoutMemoryCache();
}

TEST(StoredDesigns, DescribesStoredForms) {
  FormsDb f;
  std::u16string recordSource, buttonName, buttonCaption, module;
  std::vector<std::u16string> controls;
  StoredDesignState design;
  ASSERT_TRUE(ReadStoredFormDesigns(FormsTestSession(), u"orders", recordSource, controls, buttonName, buttonCaption,
                                    module, &design));
  EXPECT_EQ(Utf8(recordSource), "tblOrders");
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(Utf8(controls[0] + u" " + controls[1]), "TextBox|Amount CommandButton|cmdOK");
  EXPECT_TRUE(design.StoredDesignLayoutValid);

  // A Blob that does not parse: the TypeInfo entries, all listed.
  ASSERT_TRUE(ReadStoredFormDesigns(FormsTestSession(), u"Stacked", recordSource, controls, buttonName, buttonCaption,
                                    module, &design));
  // All eight entries are listed, including "weird" and the second "TXTB", where the stacked
  // layout of the same form keeps six.
  EXPECT_EQ(controls.size(), 8u);
  // Code 100 has no name of its own in this list and reads "Control", while the stacked layout
  // shows the same entry as a Label.
  EXPECT_EQ(Utf8(controls[0]), "Control|lblA");
  EXPECT_FALSE(design.StoredDesignLayoutValid);

  // A form that DirData does not list is not described by another's design.
  f.AddObject(f.forms, 0, OrdersBlob(), std::nullopt);
  EXPECT_FALSE(
      ReadStoredFormDesigns(FormsTestSession(), u"Ghost", recordSource, controls, buttonName, buttonCaption, module));
  // The list still held the eight entries of Stacked, so a failed call must empty it.
  EXPECT_TRUE(controls.empty());
}

TEST(ReportLayout, ReadsReportsByNameOrFirst) {
  StorageDb s;
  // 70000 does not fit in 16 bits, so the folder is found only when the wider number is read.
  Bytes dir1 = BuildDirData({{u"Sales", 70000}});
  dir1.resize(dir1.size() - 6);
  const int32_t reports = s.AddFolder(u"Reports", dir1);
  s.AddRow(reports, u"DirDataCopy", BuildDirData({{u"Ignored", 5}}));
  Bytes dir2 = BuildDirData({{u"First", 12}});
  // This second stream is stored without the first four bytes that BuildDirData writes; its report
  // First must still be found, as the "FIRST" check below shows.
  s.AddRow(reports, u"DirData2", Bytes(dir2.begin() + 4, dir2.end()));
  BlobBuilder b;
  b.OpenOne(152).OpenOne(109).Name(u"Total").Geometry(1, 2, 3, 4).End();
  // These names follow the regular part of the Blob. The result lists "Detail" and "detail" as one
  // control, and " qrySales " becomes the record source without its blanks.
  b.Raw(BlobBuilder().Name(u"Detail").Name(u"detail").Name(u"Extra").Text(156, u" qrySales ").bytes());
  const int32_t folder = s.AddObject(reports, 70000, b.bytes(), BuildTypeInfo({{109, "Total"}, {106, "Flag"}}));
  s.AddRow(folder, u"BLOB", Bytes{});  // a second row adds nothing
  s.AddObject(reports, 12, Bytes(12, 0), std::nullopt);

  FormLayout l;
  std::u16string error;
  ASSERT_TRUE(ReadReportLayout(FormsTestSession(), u" sales ", l, error)) << Utf8(error);
  // The layout takes the trimmed name as asked for, not the spelling "Sales" from the list.
  EXPECT_EQ(Utf8(l.FormName), "sales");
  EXPECT_EQ(Utf8(l.LayoutSource), "Blob");
  EXPECT_EQ(Utf8(l.RecordSource), "qrySales");
  std::string names;
  for (int32_t i = 0; i < l.ControlCount; ++i) names += Utf8(l.Controls[i].CtlType + u":" + l.Controls[i].CtlName) + " ";
  // Extra comes out as a TextBox, and Flag, which only the TypeInfo lists, is added last as a
  // CheckBox.
  EXPECT_EQ(names, "TextBox:Total TextBox:detail TextBox:Extra CheckBox:Flag ");

  // "FIRST" names the report called First when there is one.
  EXPECT_FALSE(ReadReportLayout(FormsTestSession(), u"FIRST", l, error));
  EXPECT_EQ(Utf8(error), "Failed to parse report Blob layout.");
  EXPECT_FALSE(ReadReportLayout(FormsTestSession(), u"Nope", l, error));
  EXPECT_EQ(Utf8(error), "Report [Nope] is not listed in DirData.");
  EXPECT_FALSE(ReadReportLayout(FormsTestSession(), u"", l, error));
  EXPECT_EQ(Utf8(error), "No report name specified.");
}

}  // namespace
}  // namespace forms
