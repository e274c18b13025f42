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

std::shared_ptr<Field> FieldOf(Database& db, std::u16string_view table, std::u16string_view field) {
  return db.GetTableDefs()->Item(rt::Variant(table))->GetFields()->Item(rt::Variant(field));
}

void SetThroughProperties(Database& db, std::u16string_view field, std::u16string_view name, const rt::Variant& v) {
  FieldOf(db, u"T", field)->GetProperties()->Item(rt::Variant(name))->SetValue(v);
}

DatabasePtr Reopen(TableDb& f, const std::shared_ptr<DBEngine>& engine) {
  f.db->Close();
  return engine->OpenDatabase(f.s.Path("t.accdb"));
}

TEST(FieldProperties, WritesReachTheFileAndReadBackInAFreshEngine) {
  TableDb f(0);
  // An extended property present in the file is one Properties can write.
  f.db->WriteFieldProperty(u"T", u"Id", u"DecimalPlaces", uint8_t{1});
  f.db->WriteFieldProperty(u"T", u"Name", u"Caption", u"Old caption");
  f.db = Reopen(f, std::make_shared<DBEngine>());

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
  for (const Case& c : cases) SetThroughProperties(*f.db, c.field, c.name, c.value);
  f.db = Reopen(f, std::make_shared<DBEngine>());
  for (const Case& c : cases) {
    const rt::Variant now = FieldOf(*f.db, u"T", c.field)->GetProperty(c.name);
    EXPECT_EQ(now.type(), c.expected.type()) << c.what;
    EXPECT_EQ(rt::ToText(now), rt::ToText(c.expected)) << c.what;
  }
  // A later write replaces the entry; Null removes an extended one.
  SetThroughProperties(*f.db, u"Name", u"ValidationText", u"Again.");
  SetThroughProperties(*f.db, u"Name", u"Caption", rt::Variant::Null());
  f.db = Reopen(f, std::make_shared<DBEngine>());
  auto name = FieldOf(*f.db, u"T", u"Name");
  EXPECT_EQ(name->ValidationText, u"Again.");
  EXPECT_EQ(name->DefaultValue, u"'n/a'");
  EXPECT_FALSE(name->HasProperty(u"Caption"));
  f.db->Close();
}

TEST(FieldProperties, ReopenedChecksRefuseInserts) {
  sql::InstallSqlLayer();
  TableDb f(0);
  SetThroughProperties(*f.db, u"Name", u"Required", true);
  SetThroughProperties(*f.db, u"Name", u"AllowZeroLength", false);
  std::vector<rt::Arg> rule = {rt::Arg(rt::Variant(u"<>'bad'"))};  // the member, as code writes f.ValidationRule = ...
  FieldOf(*f.db, u"T", u"Name")->Invoke(u"ValidationRule", rt::CallKind::Let, rt::Args(rule));
  f.db = Reopen(f, std::make_shared<DBEngine>());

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
    auto rs = t->OpenRecordset();
    rs->AddNew();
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

TEST(FieldProperties, OnlyFieldsOfAStoredTableWrite) {
  TableDb f(0);
  // A table not yet appended has no file row: its field keeps the value.
  auto draft = f.db->CreateTableDef(rt::Variant(u"Draft"), rt::Missing(), rt::Missing(), rt::Missing());
  auto field = draft->CreateField(rt::Variant(u"A"), rt::Variant(int32_t{10}));
  draft->GetFields()->Append(field);
  draft->GetFields();
  field->SetProperty(u"Required", true);
  EXPECT_TRUE(field->Required);
  SetThroughProperties(*f.db, u"Id", u"DefaultValue", u"0");
  f.db = Reopen(f, std::make_shared<DBEngine>());
  EXPECT_EQ(FieldOf(*f.db, u"T", u"Name")->DefaultValue, u"");  // only the written column changed
  EXPECT_EQ(FieldOf(*f.db, u"T", u"Id")->DefaultValue, u"0");
  f.db->Close();
}

}  // namespace
}  // namespace objects::testing
