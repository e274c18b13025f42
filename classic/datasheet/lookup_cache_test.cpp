/*
 * Tests how the lookup cache derives a field's lookup from the table design, loads its rows, and
 * translates between stored keys and display texts. The derivation and text tests build a scratch
 * database from one shared schema and go through a cache object. The row tests fill a FieldLookup
 * by hand and pass it straight to LoadRows, so they depend on no derivation rule. Most
 * expectations sit in case tables, where each row pins down one rule.
 */
#include "classic/datasheet/lookup_cache.h"

#include "classic/runtime/runtime_test_util.h"
#include "engine/objects/relations.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

// Each table is shaped for a case below. Customers has no declared primary key, Shippers has one
// and puts the numeric Phone before its first text field, and Notes has no text field at all. Boxs
// and Boxes have the same columns, but only Boxs has a row, so a display list of "small" also
// shows which one was picked.
std::vector<std::u16string> Schema() {
  return {u"CREATE TABLE Customers (CustomerID TEXT(10), CompanyName TEXT(40))",
          u"INSERT INTO Customers VALUES ('ALFKI', 'Alfreds')",
          u"INSERT INTO Customers VALUES ('BONAP', 'Bon app')",
          u"CREATE TABLE Shippers (ShipperID LONG PRIMARY KEY, Phone LONG, CompanyName TEXT(40))",
          u"INSERT INTO Shippers VALUES (1, 5, 'Speedy')",
          u"INSERT INTO Shippers VALUES (2, 6, 'United')",
          u"CREATE TABLE Boxs (BoxID LONG, Label TEXT(10))",
          u"INSERT INTO Boxs VALUES (1, 'small')",
          u"CREATE TABLE Boxes (BoxID LONG, Label TEXT(10))",
          u"CREATE TABLE Notes (NoteID LONG)",
          u"CREATE TABLE Orders (ID LONG, CustomerID TEXT(10), ShipVia LONG, BoxID LONG, NoteID LONG, OrderID LONG, "
          u"Memo TEXT(20))",
          u"CREATE TABLE Shipping (ID LONG, Orders LONG, ID2 LONG)"};
}

// Builds a one-field relation named after both tables, such as CustomersOrders. The field carries
// the primary table's key as its name and the other table's field as ForeignName. It is put into
// the relation before the relation is appended to the database.
void Relate(ScratchDb& s, const std::u16string& primary, const std::u16string& key, const std::u16string& foreign,
            const std::u16string& foreignField) {
  auto r = s.db->CreateRelation(rt::Variant(primary + foreign), rt::Variant(primary), rt::Variant(foreign),
                                rt::Variant(int32_t{0}));
  auto f = r->CreateField(key);
  f->ForeignName = foreignField;
  r->Fields->items().Append(f->Name, f);
  s.db->GetRelations()->Append(r);
}

// Null means either that the cache gave no index for the table or that its entry has no field of
// exactly this spelling. The pointer leads into the cache's own entry, so fetch it again after
// Clear().
const FieldLookup* Field(LookupCache& cache, const rt::Variant& db, const std::u16string& table,
                         std::u16string_view name) {
  const int32_t i = cache.GetEntry(db, table);
  if (i < 0) return nullptr;
  for (const FieldLookup& f : cache.Entry(i).FieldLookups) {
    if (f.FieldName == name) return &f;
  }
  return nullptr;
}

TEST(LookupDerivation, SourcesByPrecedenceOverASmallSchema) {
  ScratchDb s(Schema());
  const rt::Variant db{rt::ObjectPtr(s.db)};
  struct Case {
    std::u16string table, field;
    std::string rowSource, widths, displayList;
  } cases[] = {
      // The naming rule: CustomerID -> Customers, the first text field other than the key.
      {u"Orders", u"CustomerID", "SELECT [CustomerID], [CompanyName] FROM [Customers]", "0;2", "Alfreds | Bon app"},
      // SHIPVIA in any case -> Shippers, its first text field (Phone is a number).
      {u"Orders", u"ShipVia", "SELECT [ShipperID], [CompanyName] FROM [Shippers]", "0;2", "Speedy | United"},
      // Boxs is tried before Boxes.
      {u"Orders", u"BoxID", "SELECT [BoxID], [Label] FROM [Boxs]", "0;2", "small"},
      // A lookup table whose only text field... has none: no lookup.
      {u"Orders", u"NoteID", "", "", ""},
      // The first field "ID" is a key; OrderID names its own table.
      {u"Orders", u"ID", "", "", ""},
      {u"Orders", u"OrderID", "", "", ""},
      // ShipperID is in the primary key of Shippers.
      {u"Shippers", u"ShipperID", "", "", ""},
      // ID at a later position is no key field, and has no rule either.
      {u"Shipping", u"ID2", "", "", ""},
  };
  // One cache serves all the cases, so the Orders rows after the first ask again for a table
  // already looked up.
  LookupCache cache;
  for (const Case& c : cases) {
    const FieldLookup* f = Field(cache, db, c.table, c.field);
    ASSERT_NE(f, nullptr) << Utf8(c.field);
    EXPECT_EQ(Utf8(f->RowSource), c.rowSource) << Utf8(c.field);
    EXPECT_EQ(Utf8(f->ColumnWidths), c.widths) << Utf8(c.field);
    EXPECT_EQ(Utf8(f->DisplayList), c.displayList) << Utf8(c.field);
    // The display control follows the row source: 111 where there is one, 109 where there is none.
    EXPECT_EQ(f->DisplayControl, c.rowSource.empty() ? 109 : 111);
  }
  // A relationship wins over the naming rule.
  Relate(s, u"Customers", u"CustomerID", u"Orders", u"CustomerID");
  // The Orders entry was derived before the relation existed. Clearing the cache makes the next
  // call derive it again with the relation in place.
  cache.Clear();
  const FieldLookup* f = Field(cache, db, u" orders ", u"CustomerID");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Utf8(f->RowSource), "SELECT [CustomerID], [CompanyName] FROM [Customers]");
  // The row source is the same text under both rules, so the widths tell them apart: "0;1440"
  // comes from the relationship, "0;2" from the naming rule.
  EXPECT_EQ(Utf8(f->ColumnWidths), "0;1440");
  // One entry per name, whatever the case and blanks; an unknown name stays not loaded.
  EXPECT_EQ(cache.GetEntry(db, u"ORDERS"), cache.GetEntry(db, u"Orders "));
  const int32_t unknown = cache.GetEntry(db, u"Nowhere");
  EXPECT_FALSE(cache.Entry(unknown).Loaded);
  // Since Clear() only Orders and Nowhere have been asked for. The other spellings of Orders add
  // nothing, while the unknown name does take an entry.
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.GetEntry(db, u"  "), -1);
}

// The list is cut at semicolons and dealt out ColumnCount pieces to a row. BoundColumn counts from
// 1 and picks the key; the display is the first other column, or the key itself if there is none.
// With two columns, "a;b;c;d;e" gives a/b and c/d and drops the lone e, yet "only" with three
// columns still makes one row. The last case expects a cut inside quotes too, with quotes removed
// only from a piece that has both.
TEST(LookupRows, ValueListsByColumnsAndBoundColumn) {
  struct Case {
    std::u16string list;
    int32_t columns, bound;
    std::string keys, displays;
  } cases[] = {
      {u"1;good;2;bad", 2, 1, "1,2", "good | bad"},
      {u"1;good;2;bad", 2, 2, "good,bad", "1 | 2"},
      {u"1;good;2;bad", 1, 1, "1,good,2,bad", "1 | good | 2 | bad"},
      {u"a;b;c;d;e", 2, 1, "a,c", "b | d"},
      {u"only", 3, 1, "only", "only"},
      {u"\"x;y\";\"z\"", 1, 1, "\"x,y\",z", "\"x | y\" | z"},
  };
  for (const Case& c : cases) {
    FieldLookup f;
    // The leading blank is deliberate input: the type must be recognised in spite of it.
    f.RowSourceType = u" Value List";
    f.RowSource = c.list;
    f.ColumnCount = c.columns;
    f.BoundColumn = c.bound;
    // A value list needs no database, so an empty object is enough here.
    LookupCache::LoadRows(rt::Variant(rt::ObjectPtr()), f);
    std::string keys;
    for (const LookupRow& r : f.Rows) keys += (keys.empty() ? "" : ",") + Utf8(r.KeyText);
    EXPECT_TRUE(f.HasRows);
    EXPECT_EQ(keys, c.keys) << Utf8(c.list);
    EXPECT_EQ(Utf8(f.DisplayList), c.displays) << Utf8(c.list);
  }
}

TEST(LookupRows, TableRowsByColumnWidthsAndTheRowLimit) {
  std::vector<std::u16string> sql = {u"CREATE TABLE Big (K LONG, T TEXT(10))"};
  ScratchDb s(sql);
  s.Execute(u"INSERT INTO Big VALUES (0, 'zero')");
  // With the row for 0 this makes 4100 rows, numbered 0 to 4099. The table must hold more rows
  // than kLookupRowLimit, or the size check below would no longer test the cut-off.
  for (int i = 1; i < 4100; ++i) {
    s.Execute(u"INSERT INTO Big VALUES (" + rt::U(std::to_string(i)) + u", 't" + rt::U(std::to_string(i)) + u"')");
  }
  const rt::Variant db{rt::ObjectPtr(s.db)};
  // The display is the first column that is not hidden by a zero width: "0;1440" hides K and shows
  // T. If every width is zero, the first column is used. Without widths, two columns show the
  // second and a single column shows itself.
  struct Case {
    std::u16string widths;
    int32_t columns;
    std::string firstDisplay;
  } cases[] = {{u"0;1440", 2, "zero"}, {u"0;0", 2, "0"}, {u"", 2, "zero"}, {u"", 1, "0"}};
  for (const Case& c : cases) {
    FieldLookup f;
    f.RowSource = u"SELECT K, T FROM Big ORDER BY K";
    f.ColumnWidths = c.widths;
    f.ColumnCount = c.columns;
    LookupCache::LoadRows(db, f);
    ASSERT_TRUE(f.HasRows);
    EXPECT_EQ(f.Rows.size(), kLookupRowLimit);
    EXPECT_EQ(Utf8(f.Rows[0].DisplayText), c.firstDisplay) << Utf8(c.widths);
  }
  // A query that cannot run must not throw out of LoadRows; it leaves HasRows false.
  FieldLookup broken;
  broken.RowSource = u"SELECT nothing FROM Missing";
  LookupCache::LoadRows(db, broken);
  EXPECT_FALSE(broken.HasRows);
}

TEST(LookupText, DisplayTextsAndTypedKeys) {
  ScratchDb s(Schema());
  // These two keys differ only in case. The list expected below holds both Upper and Mixed, so
  // loading must not merge them.
  s.Execute(u"INSERT INTO Customers VALUES ('SMITH', 'Upper')");
  s.Execute(u"INSERT INTO Customers VALUES ('Smith', 'Mixed')");
  const rt::Variant db{rt::ObjectPtr(s.db)};
  LookupCache cache;
  bool isLookup = false;
  std::u16string list;
  EXPECT_EQ(Utf8(cache.DisplayText(db, u"Orders", u"customerid", rt::Variant(u"bonap"), isLookup, list)), "Bon app");
  EXPECT_TRUE(isLookup);
  EXPECT_EQ(Utf8(list), "Alfreds | Bon app | Upper | Mixed");
  // A key without a matching row is shown as it is stored.
  EXPECT_EQ(Utf8(cache.DisplayText(db, u"Orders", u"CustomerID", rt::Variant(u"ZZZ"), isLookup, list)), "ZZZ");
  // Null gives an empty text and reports no lookup, although CustomerID has one.
  EXPECT_EQ(Utf8(cache.DisplayText(db, u"Orders", u"CustomerID", rt::Variant::Null(), isLookup, list)), "");
  EXPECT_FALSE(isLookup);
  EXPECT_EQ(Utf8(cache.DisplayText(db, u"Orders", u"Memo", rt::Variant(u"m"), isLookup, list)), "m");
  EXPECT_FALSE(isLookup);
  EXPECT_TRUE(cache.IsLookupField(db, u"Orders", u"ShipVia"));
  EXPECT_FALSE(cache.IsLookupField(db, u"Orders", u"Memo"));

  // ResolveKey fills key even when it refuses: "Federal" matches no shipper and comes back
  // unchanged with false. A field without a lookup, such as Memo, accepts whatever is typed.
  struct Case {
    std::u16string field, typed;
    bool accepted;
    std::string key;
  } cases[] = {
      {u"ShipVia", u" UNITED ", true, "2"},  // a display text, case and blanks ignored
      {u"ShipVia", u"1", true, "1"},        // a key
      {u"ShipVia", u"Federal", false, "Federal"},
      {u"ShipVia", u"   ", true, "   "},     // blank: accepted unchanged
      {u"Memo", u"anything", true, "anything"},
  };
  for (const Case& c : cases) {
    std::u16string key;
    EXPECT_EQ(cache.ResolveKey(db, u"Orders", c.field, c.typed, key), c.accepted) << Utf8(c.typed);
    EXPECT_EQ(Utf8(key), c.key) << Utf8(c.typed);
  }
}

}  // namespace
}  // namespace classic
