/*
 * Checks lookup texts from the relation up to the form controls. The scratch database first gets a
 * relation from Orders.ShipVia to Shippers, which the direct calls resolve; the same database then
 * backs a form with a combo box and a text box, to show which of them uses the lookup and how long
 * a cached text lasts. The steps build on each other, so their order matters.
 */
#include "classic/runtime/lookup_text.h"

#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"
#include "engine/objects/relations.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

// Shippers has its key and display text as the first two columns, the layout a lookup source
// needs. Customers is there for the case of a table's own key.
std::vector<std::u16string> ShippingTables() {
  return {u"CREATE TABLE Shippers (ShipperID LONG PRIMARY KEY, CompanyName TEXT(40))",
          u"INSERT INTO Shippers VALUES (1, 'Speedy')",
          u"INSERT INTO Shippers VALUES (2, 'United')",
          u"INSERT INTO Shippers VALUES (3, 'Federal')",
          u"CREATE TABLE Orders (OrderID LONG, ShipVia LONG, Note TEXT(20))",
          u"INSERT INTO Orders VALUES (10, 2, 'a')",
          u"INSERT INTO Orders VALUES (11, 7, 'b')",
          u"CREATE TABLE Customers (CustomerID LONG, Name TEXT(20))"};
}

TEST(LookupTexts, RelationsGiveDisplayTexts) {
  ScratchDb s(ShippingTables());
  auto r = s.db->CreateRelation(rt::Variant(u"ShipOrders"), rt::Variant(u"Shippers"), rt::Variant(u"Orders"),
                                rt::Variant(int32_t{0}));
  auto f = r->CreateField(u"ShipperID");
  // ForeignName is the column on the Orders side; the field's own name is the one in Shippers.
  f->ForeignName = u"ShipVia";
  r->Fields->items().Append(f->Name, f);
  s.db->GetRelations()->Append(r);
  // The lower-case table name shows that the comparison ignores case, while the entry keeps the
  // names as the relation has them.
  ASSERT_EQ(FindLookupRelation(s.db, u"orders"), std::vector<std::u16string>{u"ShipVia|Shippers|ShipperID"});
  // found tells that a source was read, not that a row matched: 9 has no shipper, so its own text
  // comes back with found true. Note has no relation, so found stays false.
  struct Case {
    std::u16string table, field;
    rt::Variant value;
    std::string text;
    bool found;
  } cases[] = {
      {u"Orders", u"ShipVia", rt::Variant(int32_t{2}), "United", true},
      {u"Orders", u"ShipVia", rt::Variant(u" federal "), "Federal", true},  // the display column matches too
      {u"Orders", u"ShipVia", rt::Variant(int32_t{9}), "9", true},
      {u"Orders", u"Note", rt::Variant(u"a"), "a", false},
      {u"Customers", u"CustomerID", rt::Variant(int32_t{1}), "1", false},  // the table's own key by name
      {u"Orders", u"ShipVia", rt::Variant::Null(), "", true},
  };
  for (const Case& c : cases) {
    bool found = false;
    std::u16string all;
    EXPECT_EQ(Utf8(ResolveRowSourceRows(s.db, c.table, c.field, c.value, found, all)), c.text) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
    if (found) {
      EXPECT_EQ(Utf8(all), "Speedy | United | Federal");
    }
  }

  // Form controls: combo boxes show the lookup text, cached per control and value.
  FormRuntime fr;
  fr.session = &s.session;
  fr.FormViewLayout.RecordSource = u"Orders";
  forms::LayoutControl combo = forms::StandardLayoutControl();
  combo.CtlType = u"ComboBox";
  combo.ControlSource = u"ShipVia";
  forms::LayoutControl text = combo;
  text.CtlType = u"TextBox";
  // The two controls differ in CtlType alone, so a difference in their texts comes from the
  // control type.
  fr.FormViewLayout.Controls = {combo, text};
  fr.FormViewLayoutLoaded = true;
  const rt::Variant rs = s.Open(u"SELECT * FROM Orders ORDER BY OrderID");
  // The recordset stands on order 10, whose ShipVia is 2.
  EXPECT_EQ(Utf8(fr.ControlDisplayText(0, rs)), "United");
  EXPECT_EQ(Utf8(fr.ControlDisplayText(1, rs)), "2");
  EXPECT_EQ(rt::ToLong(fr.ControlBoundValue(0, rs)), 2);
  // One key, for control 0 and value 2: the text box left nothing in the cache.
  ASSERT_EQ(fr.LookupTextKeys, std::vector<std::u16string>{u"0|2"});
  // Changed behind the cache's back, so the old text below proves that the source was not read
  // again.
  s.Execute(u"UPDATE Shippers SET CompanyName = 'Renamed' WHERE ShipperID = 2");
  EXPECT_EQ(Utf8(fr.GetControlLookupText(0, rt::Variant(int32_t{2}))), "United");  // from the cache
  fr.ClearLookupTexts();
  EXPECT_EQ(Utf8(fr.GetControlLookupText(0, rt::Variant(int32_t{2}))), "Renamed");
  late::Call(rs, u"MoveLast");
  // Moves past the last row, where there is no record to take a value from.
  late::Call(rs, u"MoveNext");
  EXPECT_EQ(Utf8(fr.ControlDisplayText(0, rs)), "");
  EXPECT_TRUE(fr.ControlBoundValue(0, rs).isNull());
}

}  // namespace
}  // namespace classic
