// Field properties written on a stored table reach its property block: read
// back by a fresh engine, and enforced by the record checks after reopening.
#include <gtest/gtest.h>

#include "automation/conv.h"
#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/record_validation.h"
#include "engine/objects/recordset.h"
#include "engine/sql/sql_layer.h"

namespace objects::testing {
namespace {

// Walks the collections afresh on each call, so after a reopen it returns the field of the new
// Database and not one kept from the closed one.
std::shared_ptr<Field> FieldOf(Database& db, std::u16string_view table, std::u16string_view field) {
  return db.GetTableDefs()->Item(rt::Variant(table))->GetFields()->Item(rt::Variant(field));
}

// Writes to table T by way of the Properties collection, so the named property has to be present
// there already. Tests that write through SetProperty or a member call take a different route.
void SetThroughProperties(Database& db, std::u16string_view field, std::u16string_view name, const rt::Variant& v) {
  FieldOf(db, u"T", field)->GetProperties()->Item(rt::Variant(name))->SetValue(v);
}

// Closes first, so that what is read afterwards comes from the file and not from objects in
// memory. The caller must store the result in f.db, which still points to the closed database
// until then.
DatabasePtr Reopen(TableDb& f, const std::shared_ptr<DBEngine>& engine) {
  f.db->Close();
  return engine->OpenDatabase(f.s.Path("t.accdb"));
}

// Covers built-in and extended properties together: one round of writes is read back after a
// reopen, then a replacement and a removal are checked after another.
TEST(FieldProperties, WritesReachTheFileAndReadBackInAFreshEngine) {
  TableDb f(0);
  // An extended property present in the file is one Properties can write.
  f.db->WriteFieldProperty(u"T", u"Id", u"DecimalPlaces", uint8_t{1});
  f.db->WriteFieldProperty(u"T", u"Name", u"Caption", u"Old caption");
  // Reopened so that the two entries just written are loaded from the file and can be found in
  // Properties.
  f.db = Reopen(f, sql::NewEngine());

  // Value and expected differ where the stored type wins over the type assigned: the text "True"
  // comes back as a Boolean, and the 16-bit 3 comes back as a byte because DecimalPlaces was
  // stored as one. The rule of 300 characters must come back whole.
  struct Case {
    const char* what;
    std::u16string field, name;
    rt::Variant value, expected;
  } cases[] = {
      {"required", u"Name", u"Required", true, true},
      {"zero length", u"Name", u"AllowZeroLength", false, false},
      {"default", u"Name", u"DefaultValue", u"'n/a'", u"'n/a'"},
      {"rule", u"Name", u"ValidationRule", u"<>'bad'", u"<>'bad'"},
      {"rule text", u"Name", u"ValidationText", u"Not that one.", u"Not that one."},
      {"flag as text", u"Id", u"Required", u"True", true},
      {"long rule", u"Id", u"ValidationRule", std::u16string(300, u'1'), std::u16string(300, u'1')},
      {"caption", u"Name", u"Caption", u"Full name", u"Full name"},
      {"stored byte", u"Id", u"DecimalPlaces", int16_t{3}, uint8_t{3}},
  };
  // All cases are written before the single reopen, so a write that damaged an earlier entry would
  // show up below.
  for (const Case& c : cases) SetThroughProperties(*f.db, c.field, c.name, c.value);
  f.db = Reopen(f, sql::NewEngine());
  for (const Case& c : cases) {
    const rt::Variant now = FieldOf(*f.db, u"T", c.field)->GetProperty(c.name);
    // The type is compared separately because the text comparison cannot tell a byte 3 from a
    // 16-bit 3.
    EXPECT_EQ(now.type(), c.expected.type()) << c.what;
    EXPECT_EQ(rt::ToText(now), rt::ToText(c.expected)) << c.what;
  }
  // A later write replaces the entry; Null removes an extended one.
  SetThroughProperties(*f.db, u"Name", u"ValidationText", u"Again.");
  SetThroughProperties(*f.db, u"Name", u"Caption", rt::Variant::Null());
  f.db = Reopen(f, sql::NewEngine());
  auto name = FieldOf(*f.db, u"T", u"Name");
  EXPECT_EQ(name->ValidationText, u"Again.");
  // Not touched in the second round, so it shows that replacing one entry and removing another
  // keep the rest.
  EXPECT_EQ(name->DefaultValue, u"'n/a'");
  EXPECT_FALSE(name->HasProperty(u"Caption"));
  f.db->Close();
}

// Sets two properties through Properties and the rule through the member call, then checks that
// all three are enforced on records after a reopen.
TEST(FieldProperties, ReopenedChecksRefuseInserts) {
  TableDb f(0);
  SetThroughProperties(*f.db, u"Name", u"Required", true);
  SetThroughProperties(*f.db, u"Name", u"AllowZeroLength", false);
  std::vector<rt::Arg> rule = {rt::Arg(rt::Variant(u"<>'bad'"))};  // the member, as code writes f.ValidationRule = ...
  FieldOf(*f.db, u"T", u"Name")->Invoke(u"ValidationRule", rt::CallKind::Let, rt::Args(rule));
  f.db = Reopen(f, sql::NewEngine());

  // Each refused value breaks a different check: Null fails Required, the empty text fails
  // AllowZeroLength although it satisfies <>'bad', and "bad" fails only the rule.
  struct Case {
    const char* what;
    rt::Variant name;
    int32_t error;  // 0: accepted
  } cases[] = {
      {"null", rt::Variant::Null(), 3314},
      {"empty", u"", 3315},
      {"against the rule", u"bad", 3317},
      {"fine", u"good", 0},
  };
  auto t = f.db->GetTableDefs()->Item(rt::Variant(u"T"));
  int32_t id = 0;
  for (const Case& c : cases) {
    // A new recordset for each case keeps a refused, still pending row from carrying over into the
    // next one.
    auto rs = t->OpenRecordset();
    rs->AddNew();
    // Counts up even after a refusal, so the cases use Ids 1 to 4 and cannot clash with each
    // other.
    rs->SetFieldValue(0, rt::Variant(++id));
    rs->SetFieldValue(1, c.name);
    if (c.error)
      ExpectError([&] { rs->Update(); }, c.error, u"Recordset.Update");
    else
      EXPECT_NO_THROW(rs->Update()) << c.what;
    rs->Close();
  }
  f.db->Close();
}

// Checks both sides: a draft field accepts a property without a stored table behind it, and a
// write to a stored field changes that column alone.
TEST(FieldProperties, OnlyFieldsOfAStoredTableWrite) {
  TableDb f(0);
  // A table not yet appended has no file row: its field keeps the value.
  auto draft = f.db->CreateTableDef(rt::Variant(u"Draft"), rt::Missing(), rt::Missing(), rt::Missing());
  auto field = draft->CreateField(rt::Variant(u"A"), rt::Variant(int32_t{10}));
  draft->GetFields()->Append(field);
  draft->GetFields();
  // Must succeed although the draft was never appended to TableDefs; the value lives in the field
  // object.
  field->SetProperty(u"Required", true);
  EXPECT_TRUE(field->Required);
  SetThroughProperties(*f.db, u"Id", u"DefaultValue", u"0");
  f.db = Reopen(f, sql::NewEngine());
  EXPECT_EQ(FieldOf(*f.db, u"T", u"Name")->DefaultValue, u"");  // only the written column changed
  EXPECT_EQ(FieldOf(*f.db, u"T", u"Id")->DefaultValue, u"0");
  f.db->Close();
}

// Lets the statement's error through, so it can be wrapped in ExpectError.
void Sql(Database& db, const std::u16string& statement) {
  std::vector<rt::Arg> args = {rt::Arg(rt::Variant(statement))};
  db.Execute(rt::Args(args));
}

// The values of one column of a table, in stored order.
std::vector<rt::Variant> ColumnValues(Database& db, std::u16string_view table, int32_t column) {
  // The column is a 0-based position, and Null values are kept as Null entries, so the result has
  // one element for each record.
  std::vector<rt::Variant> out;
  auto rs = db.GetTableDefs()->Item(rt::Variant(table))->OpenRecordset();
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) out.push_back(rs->GetFieldValue(column));
  return out;
}

// A column added under the name of a dropped one must start with defaults; entries left behind
// under the old name would attach themselves to it.
TEST(FieldProperties, ADroppedColumnTakesItsPropertiesAlong) {
  TableDb f(0);
  SetThroughProperties(*f.db, u"Name", u"DefaultValue", u"'n/a'");
  SetThroughProperties(*f.db, u"Name", u"AllowZeroLength", false);
  SetThroughProperties(*f.db, u"Name", u"ValidationRule", u"<>'bad'");
  SetThroughProperties(*f.db, u"Id", u"DefaultValue", u"7");
  Sql(*f.db, u"ALTER TABLE T DROP COLUMN Name");
  // The new name differs only in case from the dropped one, so leftovers matched without regard to
  // case would be caught too.
  Sql(*f.db, u"ALTER TABLE T ADD COLUMN [name] TEXT(50)");
  f.db = Reopen(f, sql::NewEngine());
  auto name = FieldOf(*f.db, u"T", u"name");
  EXPECT_EQ(name->DefaultValue, u"");
  EXPECT_EQ(name->ValidationRule, u"");
  EXPECT_TRUE(name->AllowZeroLength);
  EXPECT_EQ(FieldOf(*f.db, u"T", u"Id")->DefaultValue, u"7");  // the other column keeps its own
  f.db->Close();
}

// The properties are set while the table exists only in memory, so appending the definition has to
// write them along with the columns.
TEST(FieldProperties, PropertiesSetBeforeAppendAreStoredWithTheTable) {
  TableDb f(0);
  auto draft = f.db->CreateTableDef(rt::Variant(u"Draft"), rt::Missing(), rt::Missing(), rt::Missing());
  auto id = draft->CreateField(rt::Variant(u"Id"), rt::Variant(int32_t{4}));
  auto code = draft->CreateField(rt::Variant(u"Code"), rt::Variant(int32_t{10}), rt::Variant(int32_t{20}));
  draft->GetFields()->Append(id);
  draft->GetFields()->Append(code);
  code->SetProperty(u"AllowZeroLength", false);
  code->SetProperty(u"DefaultValue", u"'new'");
  code->SetProperty(u"ValidationRule", u"<>'bad'");
  code->SetProperty(u"ValidationText", u"Not bad.");
  // The step that stores the table; everything set on the code field above has to be carried over
  // here.
  f.db->GetTableDefs()->Append(draft);
  f.db = Reopen(f, sql::NewEngine());
  auto stored = FieldOf(*f.db, u"Draft", u"Code");
  EXPECT_FALSE(stored->AllowZeroLength);
  EXPECT_EQ(stored->DefaultValue, u"'new'");
  EXPECT_EQ(stored->ValidationRule, u"<>'bad'");
  EXPECT_EQ(stored->ValidationText, u"Not bad.");
  auto rs = f.db->GetTableDefs()->Item(rt::Variant(u"Draft"))->OpenRecordset();
  rs->AddNew();
  // Reading the rule back is not enough: the reopened table must also refuse a record that breaks
  // it.
  rs->SetFieldValue(1, u"bad");
  ExpectError([&] { rs->Update(); }, 3317, u"Recordset.Update");
  // Discards the refused record, which is still pending, before the database is closed.
  rs->CancelUpdate();
  f.db->Close();
}

// V loses the requirement that came from NOT NULL, while K stays required because it is the
// primary key, although both are assigned False in the same way.
TEST(FieldProperties, RequiredFalseClearsTheColumnsFlagButNotTheKeys) {
  TableDb f(0);
  Sql(*f.db, u"CREATE TABLE R (K LONG PRIMARY KEY, V TEXT(10) NOT NULL, W LONG)");
  auto r = f.db->GetTableDefs()->Item(rt::Variant(u"R"));
  for (const char16_t* column : {u"V", u"K"}) {
    std::vector<rt::Arg> no = {rt::Arg(rt::Variant(false))};
    r->GetFields()->Item(rt::Variant(column))->Invoke(u"Required", rt::CallKind::Let, rt::Args(no));
  }
  f.db = Reopen(f, sql::NewEngine());
  EXPECT_FALSE(FieldOf(*f.db, u"R", u"V")->Required);
  EXPECT_TRUE(FieldOf(*f.db, u"R", u"K")->Required);
  Sql(*f.db, u"INSERT INTO R (K, W) VALUES (1, 5)");  // V left Null
  // Leaves out K, so the refusal comes from the key and not from V, which is given a value.
  ExpectError([&] { Sql(*f.db, u"INSERT INTO R (V) VALUES ('x')"); }, 3314, u"Recordset.Update");
  // Column 1 is V. A single Null entry shows that the first insert was stored without V and that
  // the refused one left no record.
  EXPECT_EQ(ColumnValues(*f.db, u"R", 1), std::vector<rt::Variant>{rt::Variant::Null()});
  f.db->Close();
}

// Stores default expressions, reopens, and compares a record that omits the columns with one that
// names some of them.
TEST(FieldProperties, DefaultValuesFillTheColumnsAnInsertLeavesOut) {
  TableDb f(0);
  Sql(*f.db, u"CREATE TABLE D (Id LONG, N LONG, S TEXT(20), B BIT, W DATETIME, X LONG)");
  // Listed in the table's column order after Id, since the loop below reads case i from column i +
  // 1. The expressions are evaluated, not copied: =6*7 gives 42, the quoted text loses its quotes,
  // and 2024-01-31 is day 45322 counted from 1899-12-30.
  struct Case {
    const char16_t* column;
    const char16_t* defaultValue;
    rt::Variant expected;
  } cases[] = {
      {u"N", u"=6*7", int32_t{42}},
      {u"S", u"\"abc\"", u"abc"},
      {u"B", u"True", true},
      {u"W", u"#2024-01-31#", rt::Variant::FromDate(45322.0)},
      {u"X", u"(", rt::Variant::Null()},  // no expression: the column stays Null
  };
  auto d = f.db->GetTableDefs()->Item(rt::Variant(u"D"));
  for (const Case& c : cases) d->GetFields()->Item(rt::Variant(c.column))->SetProperty(u"DefaultValue", c.defaultValue);
  f.db = Reopen(f, sql::NewEngine());
  Sql(*f.db, u"INSERT INTO D (Id) VALUES (1)");
  Sql(*f.db, u"INSERT INTO D (Id, N, S) VALUES (2, NULL, 'given')");  // what the statement names stays as given
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::vector<rt::Variant> values = ColumnValues(*f.db, u"D", static_cast<int32_t>(i + 1));
    // Stops the test if a record is missing, because both elements are indexed below.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].isNull(), cases[i].expected.isNull()) << rt::Utf16ToUtf8(cases[i].column);
    // The text is compared only when neither side is Null; a difference in nullness has already
    // been reported by the line above.
    if (!values[0].isNull() && !cases[i].expected.isNull()) {
      EXPECT_EQ(rt::ToText(values[0]), rt::ToText(cases[i].expected)) << rt::Utf16ToUtf8(cases[i].column);
    }
  }
  // The second record names N with an explicit NULL, which must not be replaced by the default 42.
  EXPECT_TRUE(ColumnValues(*f.db, u"D", 1)[1].isNull());
  EXPECT_EQ(ColumnValues(*f.db, u"D", 2)[1], rt::Variant(u"given"));
  f.db->Close();
}

}  // namespace
}  // namespace objects::testing
