// The table catalog: loading it, tables defined from fields and appended,
// deleted, refreshed, reopened from disk; field properties from the catalog;
// the relationship rows reader; and the same members called by name.
#include <gtest/gtest.h>

#include "engine/objects/containers.h"
#include "engine/objects/relations.h"
#include "engine/objects/tables_test_util.h"

namespace objects::testing {
namespace {

using V = rt::Variant;

// Reads a member by name through rt::CallMember, as a late-bound caller would. args carry an
// index: "Fields" with {1} gives the field at position 1, and without args the collection itself.
V GetMember(const V& target, std::u16string_view member, std::initializer_list<V> args = {}) {
  return rt::CallMember(target, member, rt::CallKind::Get, args);
}

TEST(TableDefsCatalog, FreshDatabase) {
  TablesDb t;
  auto defs = t.Tables();
  // Asserted rather than expected, because the next line takes the item at position 0.
  ASSERT_GT(defs->Count(), 1);
  EXPECT_EQ(Utf8(defs->Item(V(int32_t{0}))->Name), "MSysObjects");
  for (auto name : {u"MSysACEs", u"msysqueries", u"MSYSRELATIONSHIPS"}) EXPECT_TRUE(defs->Exists(name)) << Utf8(name);
  // ContainsName trims the name before looking it up; Exists compares it untrimmed, so the blanks
  // here would make Exists miss.
  EXPECT_TRUE(defs->ContainsName(u" msysaces "));
  EXPECT_FALSE(defs->Exists(u"Nope"));
  // Positions are 0-based, so Count is the first position past the end.
  ExpectError([&] { defs->Item(V(defs->Count())); }, rt::OnBase(3265), u"TableDefs.Item",
              u"Item not found in this collection.");
  ExpectError([&] { defs->Item(V(u"Nope")); }, rt::OnBase(3265), u"TableDefs.Item");
}

TEST(TableDefsCatalog, SystemTableNames) {
  struct Case {
    std::u16string name;
    bool listed;
  };
  // A system prefix alone does not decide: MSysIMEXSpecs and ~TMPCLP1234 are refused. For "f_"
  // names the length counts: 2 + 34 = 36 characters are listed, 35 are not. False for Orders means
  // that it is no listed system table, not that the catalog leaves it out.
  const std::vector<Case> cases = {{u"MSysACEs", true},
                                   {u"MSysAppInfo", true},
                                   {u"MSysIMEXSpecs", false},
                                   {u"~TMPCLP1234", false},
                                   {u"~QDUsers", true},
                                   {u"~qdApplicationStore", true},
                                   {u"f_" + std::u16string(34, u'A'), true},
                                   {u"f_" + std::u16string(33, u'A'), false},
                                   {u"Orders", false}};
  for (const Case& c : cases) EXPECT_EQ(IsListedSystemTable(c.name), c.listed) << Utf8(c.name);
}

TEST(TableDefsCatalog, BuildDescriptorFromFieldsLaysOutColumns) {
  TablesDb t;
  // A blank name is replaced by a generated one, seen below as "Table1".
  auto def = t.db->CreateTableDef(V(u"  "), rt::Missing(), rt::Missing(), rt::Missing());
  // The mix matters: fixed and variable columns alternate, so the test shows that the two kinds
  // are numbered independently of each other.
  for (auto [name, type, size] : std::vector<std::tuple<std::u16string, int32_t, int32_t>>{
           {u"Flag", 1, 0}, {u"Id", 4, 0}, {u"Title", 10, 50}, {u"Notes", 12, 0}, {u"Money", 5, 0}, {u"Wide", 10, 300}})
    def->GetFields()->Append(def->CreateField(V(name), V(type), V(size)));
  // Position 1 is Id; these attributes are what makes its column report IsAutoNumber below.
  def->GetFields()->items().At(1)->SetAttributes(17);
  const storage::TableDescriptor d = def->BuildDescriptorFromFields();
  EXPECT_EQ(Utf8(d.Name), "Table1");
  EXPECT_EQ(d.TableType, 0x4E);
  EXPECT_EQ(d.NextAutoNumber, 1);
  ASSERT_EQ(d.ColumnCount, 6);
  struct Want {
    int32_t type;
    int16_t length;
    bool fixed;
    int16_t offset;
    int16_t var;
  };
  // Fixed columns share a running byte offset: Flag takes no room there, so Id also starts at 0,
  // and Money follows Id's 4 bytes at 4. Variable columns count 0, 1, 2 for Title, Notes and Wide.
  // Text lengths are in bytes, two per character: 50 gives 100, and 300 is cut to 255 characters,
  // giving 510.
  const Want want[] = {{1, 1, true, 0, 0},    {4, 4, true, 0, 0},   {10, 100, false, 0, 0},
                       {12, 0, false, 0, 1}, {5, 8, true, 4, 0}, {10, 510, false, 0, 2}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.Columns[i].Type, want[i].type);
    EXPECT_EQ(d.Columns[i].Length, want[i].length);
    EXPECT_EQ(d.Columns[i].IsFixed, want[i].fixed);
    // A column is checked for its offset or its variable index, depending on its kind; the other
    // number in its row of want is a mere filler.
    if (want[i].fixed) {
      EXPECT_EQ(d.Columns[i].FixedOffset, want[i].offset);
    } else {
      EXPECT_EQ(d.Columns[i].VarIndex, want[i].var);
    }
    // Column numbers run over both kinds together, unlike the offsets and variable indexes.
    EXPECT_EQ(d.Columns[i].ColumnNumber, static_cast<int16_t>(i));
  }
  EXPECT_TRUE(d.Columns[1].IsAutoNumber);
  EXPECT_EQ(d.VarColumnCount, 3);

  auto empty = t.db->CreateTableDef(V(u"Empty"), rt::Missing(), rt::Missing(), rt::Missing());
  // Without fields the call returns the definition unchanged, so TableType stays 0 instead of the
  // 0x4E that a built definition gets.
  EXPECT_EQ(empty->BuildDescriptorFromFields().ColumnCount, 0);
  EXPECT_EQ(empty->Descriptor.TableType, 0);  // left as it was
}

TEST(TableDefsCatalog, AppendDeleteAndReopen) {
  TablesDb t;
  // A new database already lists its system tables, so the checks count from here rather than from
  // zero.
  const int32_t before = t.Tables()->Count();
  auto def = t.Create(u"Orders", {{u"Id", 4}, {u"Customer", 10, 40}, {u"Paid", 1}, {u"Notes", 12}},
                      {{u"PrimaryKey", {u"Id"}, true}});
  // Append fills in the page of the written definition; 0 would mean that the table has no pages.
  EXPECT_GT(def->Descriptor.TdefPage, 0);
  EXPECT_EQ(t.Tables()->Count(), before + 1);
  // Compares pointers: the collection holds the very object that was appended, not a copy.
  EXPECT_EQ(t.Tables()->Find(u"ORDERS"), def);
  t.Create(u"Lines", {{u"OrderId", 4}, {u"Qty", 3}});

  // A second table of the same name is refused by the writer and not added.
  ExpectError([&] { t.Create(u"orders", {{u"X", 4}}); }, 3010);
  EXPECT_EQ(t.Tables()->Count(), before + 2);

  // From here on the definitions come from the file, not from the objects built above.
  t.Reopen();
  auto orders = t.Tables()->Item(V(u"orders"));
  auto fields = orders->GetFields();
  ASSERT_EQ(fields->Count(), 4);
  struct Want {
    const char* name;
    int32_t type;
    int32_t size;
  };
  // A size of -1 means that the size is not checked. Text sizes read back in characters, so
  // Customer gives 40 although its column is stored with twice as many bytes.
  const Want want[] = {{"Id", 4, 4}, {"Customer", 10, 40}, {"Paid", 1, -1}, {"Notes", 12, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    auto f = fields->Item(V(i));
    EXPECT_EQ(Utf8(f->Name), want[i].name);
    EXPECT_EQ(f->Type, want[i].type);
    if (want[i].size >= 0) {
      EXPECT_EQ(f->Size, want[i].size) << want[i].name;
    }
    EXPECT_EQ(Utf8(f->SourceTable), "Orders");
  }
  // Nothing set Required on Id; it follows from the column's membership in the primary key.
  EXPECT_TRUE(fields->Item(V(u"id"))->Required);  // primary key column
  EXPECT_FALSE(fields->Item(V(u"Customer"))->Required);
  ASSERT_EQ(orders->GetIndexes()->Count(), 1);
  EXPECT_TRUE(orders->GetIndexes()->Item(V(int32_t{0}))->Primary);

  // Delete: gone from the file as well.
  ExpectError([&] { t.Tables()->Delete(u"Missing"); }, rt::OnBase(3265), u"TableDefs.Delete",
              u"Item not found in this collection.");
  // The blanks and the lower case are deliberate: Delete finds the table by its trimmed name,
  // ignoring case.
  t.Tables()->Delete(u" lines ");
  EXPECT_FALSE(t.Tables()->Exists(u"Lines"));
  // The first check saw just the collection in memory; reopening proves that the catalog row is
  // gone and that the neighbouring table survived.
  t.Reopen();
  EXPECT_FALSE(t.Tables()->Exists(u"Lines"));
  EXPECT_TRUE(t.Tables()->Exists(u"Orders"));
}

TEST(TableDefsCatalog, DeleteRefusedWhileInRelationship) {
  TablesDb t;
  t.Create(u"Customers", {{u"Id", 4}, {u"Name", 10, 40}}, {{u"PrimaryKey", {u"Id"}, true}});
  t.Create(u"Orders", {{u"Id", 4}, {u"CustId", 4}}, {{u"PrimaryKey", {u"Id"}, true}});
  auto r = t.db->CreateRelation(V(u"CustOrders"), V(u"Customers"), V(u"Orders"), V(int32_t{0}));
  // The field pairs are added before the relation is appended, since Append is what stores it.
  r->AddFieldPair(u"Id", u"CustId");
  t.db->GetRelations()->Append(r);
  // Either side of the relationship blocks the delete: Orders as the foreign table and Customers
  // as the primary one. After the refusal the table must still be in the collection.
  for (auto name : {u"Orders", u"Customers"}) {
    ExpectError([&] { t.Tables()->Delete(name); }, rt::OnBase(3280), u"TableDefs.Delete",
                u"You can't delete the table '" + std::u16string(name) +
                    u"'; it is participating in one or more relationships. Delete its relationships in the "
                    u"Relationships window first before you delete the table.");
    EXPECT_TRUE(t.Tables()->Exists(name));
  }
}

// The relationship rows reader: one relation per name, its field pairs in
// order, the attributes as stored.
TEST(TableDefsCatalog, RelationshipsReadBackFromDisk) {
  TablesDb t;
  // A key of two columns gives the relation two field pairs, which the reader has to gather under
  // one name.
  t.Create(u"Parent", {{u"A", 4}, {u"B", 4}}, {{u"PrimaryKey", {u"A", u"B"}, true}});
  t.Create(u"Child", {{u"Id", 4}, {u"PA", 4}, {u"PB", 4}});
  // 4352 is 4096 + 256, so two separate bits have to survive the round trip.
  auto r = t.db->CreateRelation(V(u"ParentChild"), V(u"Parent"), V(u"Child"), V(int32_t{4352}));
  r->AddFieldPair(u"A", u"PA");
  r->AddFieldPair(u"B", u"PB");
  t.db->GetRelations()->Append(r);
  t.Reopen();
  auto rels = t.db->GetRelations();
  // Two field pairs must give one relation with two fields, not two relations of the same name.
  ASSERT_EQ(rels->Count(), 1);
  auto back = rels->Item(V(u"parentchild"));
  ASSERT_TRUE(back);
  EXPECT_EQ(Utf8(back->Table), "Parent");
  EXPECT_EQ(Utf8(back->ForeignTable), "Child");
  EXPECT_EQ(back->Attributes, 4352);
  ASSERT_EQ(back->Fields->Count(), 2);
  EXPECT_EQ(Utf8(back->Fields->Item(V(int32_t{0}))->Name), "A");
  EXPECT_EQ(Utf8(back->Fields->Item(V(int32_t{0}))->ForeignName), "PA");
  EXPECT_EQ(Utf8(back->Fields->Item(V(int32_t{1}))->Name), "B");
  EXPECT_EQ(Utf8(back->Fields->Item(V(int32_t{1}))->ForeignName), "PB");

  // The foreign column got its stored lookup properties with the relationship.
  auto pa = t.Tables()->Find(u"CHILD")->GetFields()->Item(V(u"PA"));
  // Checks just that a lookup source was stored for the foreign column, not its text.
  EXPECT_FALSE(rt::CStr(pa->GetProperty(u"RowSource")).empty());
}

// Catalog rows classified: a link replaces a local table of its name, a
// second local table of a name is dropped, forms become documents, hidden
// names stay out.
TEST(TableDefsCatalog, CatalogRowsClassified) {
  TablesDb t;
  auto first = t.Create(u"Dup", {{u"A", 4}});
  auto other = t.Create(u"Other", {{u"B", 4}, {u"C", 4}});
  // Writes rows straight into the catalog, past TableDefs, so that LoadCatalog meets combinations
  // which Append would refuse, such as two tables of one name.
  auto row = [&](int16_t type, const std::u16string& name, int32_t id, const std::u16string& database) {
    AddObjectRow(*t.db, type, name, id, static_cast<int32_t>(0xF0000002u), database);
  };
  // Twin points at Other's definition (two columns) and TWIN at Dup's (one column), so the field
  // count checked below tells which row was kept.
  row(1, u"Twin", other->Descriptor.TdefPage, u"");
  row(1, u"TWIN", first->Descriptor.TdefPage, u"");  // a second local table of the name
  row(6, u"Linked", static_cast<int32_t>(0x80000010u), u"C:\\data\\back.accdb");
  row(6, u"Dup", static_cast<int32_t>(0x80000011u), u"C:\\data\\back.accdb");  // replaces the local Dup
  row(1, u"~TMPCLP1", other->Descriptor.TdefPage, u"");
  row(static_cast<int16_t>(-32768), u"Form1", static_cast<int32_t>(0x80000012u), u"");
  // The rows were added behind the loaded catalog; reopening makes LoadCatalog classify them.
  t.Reopen();
  auto defs = t.Tables();
  ASSERT_TRUE(defs->Exists(u"Twin"));
  EXPECT_EQ(defs->Find(u"TWIN")->GetFields()->Count(), 2);  // the first row's definition
  auto linked = defs->Find(u"LINKED");
  ASSERT_TRUE(linked);
  // The row holds just the path; loading puts ";DATABASE=" before it to form the connect text. The
  // checks on links stay with such stored values, because asking for the fields would need the
  // back-end file.
  EXPECT_EQ(Utf8(linked->Connect), ";DATABASE=C:\\data\\back.accdb");
  EXPECT_EQ(Utf8(linked->SourceTableName), "Linked");
  EXPECT_TRUE(defs->Find(u"DUP")->IsLinked());
  EXPECT_FALSE(defs->Exists(u"~TMPCLP1"));
  auto forms = t.db->GetContainers()->Item(V(u"Forms"));
  ASSERT_TRUE(forms);
  EXPECT_TRUE(forms->Documents()->Item(V(u"Form1")));
}

TEST(TableDefsCatalog, RefreshKeepsObjectsAndAddsNewTables) {
  TablesDb t;
  // Held so that the last check can compare the object itself.
  auto a = t.Create(u"A", {{u"X", 4}});
  // A second database object on the same file adds a table behind this one's back.
  {
    auto other = t.s.engine->OpenDatabase(t.s.Path("t.accdb"));
    auto b = other->CreateTableDef(V(u"B"), rt::Missing(), rt::Missing(), rt::Missing());
    b->GetFields()->Append(b->CreateField(V(u"Y"), V(int32_t{10}), V(int32_t{20})));
    other->GetTableDefs()->Append(b);
    other->Close();
  }
  // Making the database current does not reload the catalog: B stays unknown until Refresh is
  // called.
  t.db->MakeDatabaseCurrent(true);
  EXPECT_FALSE(t.Tables()->Exists(u"B"));
  const int32_t count = t.Tables()->Count();
  rt::CallMember(V(rt::ObjectPtr(t.Tables())), u"Refresh", rt::CallKind::Method);
  EXPECT_EQ(t.Tables()->Count(), count + 1);
  // New tables go to the end, so the old count is B's position.
  EXPECT_EQ(Utf8(t.Tables()->Item(V(count))->Name), "B");
  // Table A is still the same object after the merge, so references that callers hold stay valid.
  EXPECT_EQ(t.Tables()->Find(u"A"), a);
}

TEST(FieldProperties, FromStoredBlock) {
  // A property block with a column chunk for "Title": AllowZeroLength False,
  // Required True, DefaultValue and Caption texts.
  storage::Bytes b = {0x4D, 0x52, 0x32, 0x00};
  // Numbers are written low byte first; put32 builds on this with the low half first.
  auto put16 = [](storage::Bytes& x, uint32_t v) {
    x.push_back(static_cast<uint8_t>(v));
    x.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](storage::Bytes& x, uint32_t v) {
    put16(x, v & 0xFFFF);
    put16(x, v >> 16);
  };
  auto text = [&](storage::Bytes& x, std::u16string_view s) {
    for (char16_t c : s) put16(x, c);
  };
  // The order matters: entries refer to a name by its position here, so 0 is AllowZeroLength and 3
  // is Caption.
  const std::vector<std::u16string> names = {u"AllowZeroLength", u"Required", u"DefaultValue", u"Caption"};
  storage::Bytes chunk;
  for (auto& n : names) {
    put16(chunk, static_cast<uint32_t>(n.size() * 2));
    text(chunk, n);
  }
  // A chunk's length counts itself and the chunk type, 4 + 2 bytes, besides its content. The four
  // names with their length prefixes take 32 + 18 + 26 + 16 = 92 bytes, so 98 is written.
  put32(b, static_cast<uint32_t>(6 + chunk.size()));
  put16(b, 0x80);
  b.insert(b.end(), chunk.begin(), chunk.end());
  storage::Bytes col;
  const std::u16string column = u"Title";
  // The column's name has a length of its own that again includes the 6 bytes before the text:
  // "Title" takes 10 bytes, giving 16. The entries that follow are not counted in it.
  put32(col, static_cast<uint32_t>(6 + column.size() * 2));
  put16(col, static_cast<uint32_t>(column.size() * 2));
  text(col, column);
  auto entry = [&](uint8_t type, uint16_t index, const storage::Bytes& value) {
    // The 8 covers the entry's fixed part: its length (2), two single bytes, the name's index (2)
    // and the value's size (2). A one-byte Boolean entry is thus 9 long.
    put16(col, static_cast<uint32_t>(8 + value.size()));
    col.push_back(0);
    col.push_back(type);
    put16(col, index);
    put16(col, static_cast<uint32_t>(value.size()));
    col.insert(col.end(), value.begin(), value.end());
  };
  entry(1, 0, {0});
  entry(1, 1, {1});
  storage::Bytes dv, cap;
  // The quotation marks belong to the stored text and come back as part of DefaultValue.
  text(dv, u"\"n/a\"");
  text(cap, u"Book title");
  entry(10, 2, dv);
  entry(10, 3, cap);
  // Written after the last entry, because the length depends on the finished size of col.
  put32(b, static_cast<uint32_t>(6 + col.size()));
  put16(b, 1);
  b.insert(b.end(), col.begin(), col.end());

  TablesDb t;
  auto def = t.Create(u"Books", {{u"Id", 4}, {u"Title", 10, 80}});
  def->ApplyStoredProperties(V::FromBytes(b));
  auto title = def->GetFields()->Item(V(u"Title"));
  EXPECT_FALSE(title->AllowZeroLength);
  EXPECT_TRUE(title->Required);
  EXPECT_EQ(Utf8(title->DefaultValue), "\"n/a\"");
  EXPECT_EQ(Utf8(rt::CStr(title->GetProperty(u"caption"))), "Book title");
  // The block has no chunk for Id, so its field keeps the default.
  EXPECT_TRUE(def->GetFields()->Item(V(u"Id"))->AllowZeroLength);

  // By name: built-in and stored properties read and written; a missing one raises 3270.
  const V f{rt::ObjectPtr(title)};
  EXPECT_EQ(Utf8(rt::CStr(GetMember(GetMember(f, u"Properties", {V(u"Caption")}), u"Value"))), "Book title");
  rt::AssignMember(GetMember(f, u"Properties", {V(u"Caption")}), u"Value", {}, V(u"Title of the book"));
  // Reads through the C++ member what was written by name, to show that both reach the same stored
  // value.
  EXPECT_EQ(Utf8(rt::CStr(title->GetProperty(u"Caption"))), "Title of the book");
  rt::AssignMember(GetMember(f, u"Properties", {V(u"required")}), u"Value", {}, V(false));
  EXPECT_FALSE(title->Required);
  ExpectError([&] { GetMember(f, u"Properties", {V(u"InputMask")}); }, rt::OnBase(3270));
  EXPECT_GE(rt::ToLong(GetMember(GetMember(f, u"Properties"), u"Count")), 13);

  // A corrupt block changes nothing.
  storage::Bytes bad = b;
  // 20 bytes end inside the chunk of names, which claims 98 bytes after the 4-byte start.
  bad.resize(20);
  // The table has a Title column too, so a block applied in part would show up as AllowZeroLength
  // False.
  auto other = t.Create(u"Other", {{u"Title", 10, 80}});
  other->ApplyStoredProperties(V::FromBytes(bad));
  EXPECT_TRUE(other->GetFields()->Item(V(u"Title"))->AllowZeroLength);
}

TEST(FieldProperties, RequiredColumnFlagComesFromTheDefinition) {
  TablesDb t;
  auto def = t.db->CreateTableDef(V(u"Req"), rt::Missing(), rt::Missing(), rt::Missing());
  auto must = def->CreateField(V(u"Must"), V(int32_t{10}), V(int32_t{10}));
  // Set before the table is appended, so that it goes into the column's stored definition. The
  // table has no primary key, so Required cannot come from key membership here.
  must->Required = true;
  def->GetFields()->Append(must);
  def->GetFields()->Append(def->CreateField(V(u"May"), V(int32_t{10}), V(int32_t{10})));
  t.Tables()->Append(def);
  t.Reopen();
  auto fields = t.Tables()->Find(u"REQ")->GetFields();
  EXPECT_TRUE(fields->Item(V(u"Must"))->Required);
  EXPECT_FALSE(fields->Item(V(u"May"))->Required);
}

TEST(TableDefsLateBound, MembersByName) {
  TablesDb t;
  t.Create(u"People", {{u"Id", 4}, {u"Name", 10, 30}}, {{u"PrimaryKey", {u"Id"}, true}});
  t.Insert(u"People", {{V(int32_t{1}), V(u"Ann")}, {V(int32_t{2}), V(u"Ben")}});
  // RecordCount answers from the definition as loaded, so the file is loaded again after the rows
  // were inserted.
  t.Reopen();
  const V defs(rt::ObjectPtr(t.Tables()));
  const V people = GetMember(defs, u"Item", {V(u"people")});
  EXPECT_EQ(Utf8(rt::CStr(GetMember(people, u"Name"))), "People");
  EXPECT_EQ(rt::ToLong(GetMember(people, u"RecordCount")), 2);
  EXPECT_EQ(rt::ToLong(GetMember(GetMember(people, u"Fields"), u"Count")), 2);
  // The index goes straight to Fields, which then returns the item; the second column happens to
  // be called Name as well.
  EXPECT_EQ(Utf8(rt::CStr(GetMember(GetMember(people, u"Fields", {V(int32_t{1})}), u"Name"))), "Name");
  EXPECT_EQ(rt::ToLong(GetMember(GetMember(people, u"Fields", {V(u"Name")}), u"Size")), 30);
  EXPECT_TRUE(rt::ToBoolean(GetMember(GetMember(people, u"Indexes", {V(int32_t{0})}), u"Primary")));
  EXPECT_TRUE(rt::ToBoolean(rt::CallMember(defs, u"ContainsName", rt::CallKind::Method, {V(u"PEOPLE")})));
  EXPECT_GT(rt::ToLong(GetMember(defs, u"Count")), 1);

  // Called without arguments to get the defaults: empty name, type 10 (Text), size 255.
  const V field = rt::CallMember(people, u"CreateField", rt::CallKind::Method);
  EXPECT_EQ(Utf8(rt::CStr(GetMember(field, u"Name"))), "");
  EXPECT_EQ(rt::ToLong(GetMember(field, u"Type")), 10);
  EXPECT_EQ(rt::ToLong(GetMember(field, u"Size")), 255);
  EXPECT_TRUE(rt::ToBoolean(GetMember(field, u"AllowZeroLength")));
  EXPECT_FALSE(rt::ToBoolean(GetMember(field, u"Required")));
  EXPECT_EQ(rt::ToLong(GetMember(GetMember(people, u"Fields"), u"Count")), 2);  // not appended
  EXPECT_TRUE(GetMember(field, u"Value").isNull());
  // A field of a definition has no current row: reading Value gives Null, but writing it raises
  // 3420.
  ExpectError([&] { rt::AssignMember(field, u"Value", {}, V(int32_t{1})); }, rt::OnBase(3420), u"Field.Value",
              u"Field is not bound to an active Recordset.");

  const V index = rt::CallMember(people, u"CreateIndex", rt::CallKind::Method, {V(u"ByName")});
  EXPECT_EQ(Utf8(rt::CStr(GetMember(index, u"Name"))), "ByName");
  const V rs = rt::CallMember(people, u"OpenRecordset", rt::CallKind::Method);
  EXPECT_EQ(rt::ToLong(GetMember(rs, u"RecordCount")), 2);
}

TEST(TableDefsLinked, LinkToBackEnd) {
  TablesDb t;
  {
    auto back = t.s.Create("back.accdb");
    auto def = back->CreateTableDef(V(u"Remote"), rt::Missing(), rt::Missing(), rt::Missing());
    def->GetFields()->Append(def->CreateField(V(u"Code"), V(int32_t{4})));
    def->GetFields()->Append(def->CreateField(V(u"Label"), V(int32_t{10}), V(int32_t{20})));
    back->GetTableDefs()->Append(def);
    // Closed before linking, so the link has to open the file itself.
    back->Close();
  }
  const std::u16string path = t.s.Path("back.accdb");
  // The lower-case keyword and the entry after the path are deliberate: the link resolves only if
  // the path is found regardless of case and ends at the next semicolon.
  auto link = t.db->CreateTableDef(V(u"Local"), rt::Missing(), V(u"Remote"), V(u";database=" + path + u";PWD=x"));
  t.Tables()->Append(link);
  // No field was created on the link; Append resolved it and took both from Remote.
  EXPECT_EQ(link->GetFields()->Count(), 2);
  EXPECT_EQ(link->RecordCount(), 0);

  auto missing = t.db->CreateTableDef(V(u"Ghost"), rt::Missing(), V(u"NoSuchTable"), V(u";DATABASE=" + path));
  // The error names RefreshLink although Append was called, because Append resolves the new link
  // through it and passes its errors on.
  ExpectError([&] { t.Tables()->Append(missing); }, rt::OnBase(3078), u"TableDef.RefreshLink",
              u"The database engine could not find the table 'NoSuchTable' in Back-End '" + path + u"'.");

  EXPECT_FALSE(t.Tables()->Exists(u"Ghost"));

  t.Reopen();
  EXPECT_FALSE(t.Tables()->Exists(u"Ghost"));  // the refused link left no catalog row
  auto back = t.Tables()->Find(u"LOCAL");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsLinked());
  // The link's own name and the back end's name for the table are kept apart across the reopen.
  EXPECT_EQ(Utf8(back->SourceTableName), "Remote");
  EXPECT_EQ(Utf8(back->GetFields()->Item(V(int32_t{1}))->Name), "Label");
  // Deleting a link has to remove its catalog row too, which the reopen then confirms.
  t.Tables()->Delete(u"Local");
  t.Reopen();
  EXPECT_FALSE(t.Tables()->Exists(u"Local"));
}

}  // namespace
}  // namespace objects::testing
