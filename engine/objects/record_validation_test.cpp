// Record checks of Recordset.Update over rows in memory: required values,
// zero-length texts, primary and unique keys; a refused Update leaves the
// recordset as it was with the edit still in progress.
#include <gtest/gtest.h>

#include "automation/conv.h"
#include "engine/index/row_scan.h"
#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/record_validation.h"
#include "engine/objects/recordset.h"
#include "engine/objects/sql_layer_test_util.h"
#include "engine/objects/tables_test_util.h"
#include "engine/storage/page_format.h"
#include "engine/storage/usage_map.h"

namespace objects::testing {
namespace {

// Table "V" without pages: K Text (primary key), N Long (unique), Memo Memo,
// L Long, A Long autonumber (required), R Text (required through the
// catalog's NOT NULL), and rows ("a", 1) and ("B", 2).
struct Checked {
  std::shared_ptr<TableDef> table = std::make_shared<TableDef>();
  Checked() {
    storage::TableDescriptor d;
    d.Name = u"V";
    d.Columns = {{.Name = u"K", .Type = 10},
                 {.Name = u"N", .Type = 4},
                 {.Name = u"Memo", .Type = 12},
                 {.Name = u"L", .Type = 4},
                 {.Name = u"A", .Type = 4, .IsAutoNumber = true},
                 {.Name = u"R", .Type = 10, .IsRequired = true}};
    d.ColumnCount = 6;
    d.Indexes = {MakeIndexDef(u"PrimaryKey", {u"K"}, true, false), MakeIndexDef(u"ByN", {u"N"}, false, true)};
    d.IndexCount = 2;
    table->InitFromDescriptor(nullptr, d);
    table->Fields->items().At(0)->Required = false;  // so that the key check sees the Null
    table->Fields->items().At(2)->AllowZeroLength = false;
    table->Fields->items().At(4)->Required = true;
    Add(u"a", rt::Variant(int32_t{1}));
    Add(u"B", rt::Variant(int32_t{2}));
  }
  void Add(std::u16string k, rt::Variant n) {
    table->MemoryRows->push_back({rt::Variant(std::move(k)), std::move(n), rt::Variant::Null(), rt::Variant::Null(),
                                  rt::Variant(int32_t{1}), rt::Variant(u"r")});
  }
  RecordsetPtr Open() { return OpenMemoryTable(table); }
};

struct NewRowCase {
  const char* what;
  std::vector<std::pair<int, rt::Variant>> values;  // column ordinal, value
  int32_t error;                                     // 0: accepted
  std::u16string description;
};

TEST(RecordValidation, NewRowsTable) {
  const rt::Variant null = rt::Variant::Null();
  const std::u16string dup =
      u"The changes you requested to the table were not successful because they would create duplicate values in "
      u"the index, primary key, or relationship.";
  const NewRowCase cases[] = {
      {"accepted", {{0, rt::Variant(u"c")}, {5, rt::Variant(u"r")}}, 0, u""},
      {"required through the catalog",
       {{0, rt::Variant(u"c")}},
       3314,
       u"The field 'V.R' cannot contain a Null value because the Required property for this field is set to True."},
      {"required text left empty passes the required check",
       {{0, rt::Variant(u"c")}, {5, rt::Variant(u"")}},
       0,
       u""},
      {"autonumber left Null passes although required", {{0, rt::Variant(u"c")}, {4, null}, {5, rt::Variant(u"r")}}, 0,
       u""},
      {"empty memo refused",
       {{0, rt::Variant(u"c")}, {2, rt::Variant(u"")}, {5, rt::Variant(u"r")}},
       3315,
       u"Field 'V.Memo' cannot be a zero-length string."},
      {"empty text in a Long column passes", {{0, rt::Variant(u"c")}, {3, rt::Variant(u"")}, {5, rt::Variant(u"r")}}, 0,
       u""},
      {"primary key Null", {{5, rt::Variant(u"r")}}, 3058, u"Index or primary key cannot contain a Null value."},
      {"primary key repeated in another case", {{0, rt::Variant(u"A")}, {5, rt::Variant(u"r")}}, 3022, dup},
      {"unique key repeated as 1.0", {{0, rt::Variant(u"c")}, {1, rt::Variant(1.0)}, {5, rt::Variant(u"r")}}, 3022, dup},
      {"unique key as the text 2", {{0, rt::Variant(u"c")}, {1, rt::Variant(u"2")}, {5, rt::Variant(u"r")}}, 3022, dup},
  };
  for (const NewRowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Checked t;
    auto rs = t.Open();
    rs->AddNew();
    for (const auto& [ord, v] : c.values) rs->SetFieldValue(ord, v);
    if (c.error == 0) {
      rs->Update();
      EXPECT_EQ(rs->RecordCount(), 3);
      continue;
    }
    ExpectError([&] { rs->Update(); }, c.error, u"Recordset.Update", c.description);
    EXPECT_EQ(rs->EditMode(), 2);  // the edit stays in progress
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(t.table->MemoryRows->size(), 2u);
    rs->CancelUpdate();
    EXPECT_EQ(rs->EditMode(), 0);
  }
}

TEST(RecordValidation, UniqueNullsAndEditsThatLeaveTheKey) {
  Checked t;
  t.Add(u"c", rt::Variant::Null());
  auto rs = t.Open();
  // Two Nulls in a unique index do not collide.
  rs->AddNew();
  rs->SetFieldValue(0, rt::Variant(u"d"));
  rs->SetFieldValue(5, rt::Variant(u"r"));
  rs->Update();
  // The table now holds a duplicate key; an edit that does not write the
  // key columns is not checked against it, one that writes them is.
  t.Add(u"b", rt::Variant(int32_t{9}));
  auto again = t.Open();
  again->MoveLast();
  again->Edit();
  again->SetFieldValue(3, rt::Variant(int32_t{5}));
  again->Update();
  again->Edit();
  again->SetFieldValue(0, rt::Variant(u"b"));
  ExpectError([&] { again->Update(); }, 3022, u"Recordset.Update");
  // Writing the row's own key again is no duplicate of itself.
  again->MoveFirst();
  again->Edit();
  again->SetFieldValue(0, rt::Variant(u"A"));
  again->Update();
  EXPECT_EQ(rt::ToText((*t.table->MemoryRows)[0][0]), u"A");
}

// New rows of a stored table whose one-column key is a whole number: the index
// upkeep refuses a key its tree holds as it places the key, at any place in
// the tree (the first and last entries of every leaf among them), also a key
// this transaction added; a refused row leaves no trace.
TEST(RecordValidation, WholeNumberKeysOfNewStoredRowsAreRefusedWhereTheTreeHoldsThem) {
  TablesDb t;
  t.Create(u"Parts", {{u"Id", 4}, {u"Code", 3}, {u"Label", 10, 50}},
           {{u"PrimaryKey", {u"Id"}, true}, {u"ByCode", {u"Code"}, false, true}});
  constexpr int32_t kRows = 1500;  // several leaves in each index
  std::vector<std::vector<rt::Variant>> rows;
  for (int32_t i = 0; i < kRows; ++i)
    rows.push_back({rt::Variant(i * 2), rt::Variant(static_cast<int16_t>(i * 2)), rt::Variant(u"part")});
  t.Insert(u"Parts", rows);
  auto table = t.Tables()->Find(u"Parts");
  auto count = [&] {
    std::vector<storage::RowLocator> locators;
    return idx::ScanTableRows(t.db->FileState(), t.db->TotalPages, table->Descriptor, locators).size();
  };
  auto rs = table->OpenRecordset();
  auto add = [&](rt::Variant id, rt::Variant code) {
    rs->AddNew();
    rs->SetFieldValue(0, id);
    rs->SetFieldValue(1, code);
    rs->SetFieldValue(2, rt::Variant(u"new"));
  };
  t.db->BeginTrans();
  for (int32_t i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    add(rt::Variant(i * 2), rt::Variant(static_cast<int16_t>(i * 2 + 1)));  // the primary key taken
    ExpectError([&] { rs->Update(); }, 3022, u"Recordset.Update");
    rs->CancelUpdate();
    add(rt::Variant(i * 2 + 1), rt::Variant(static_cast<int16_t>(i * 2)));  // the unique code taken
    ExpectError([&] { rs->Update(); }, 3022, u"Recordset.Update");
    rs->CancelUpdate();
  }
  EXPECT_EQ(count(), static_cast<size_t>(kRows));
  // Keys below and above every stored one, then one of them again.
  add(rt::Variant(int32_t{-1}), rt::Variant(int16_t{-1}));
  rs->Update();
  add(rt::Variant(kRows * 2), rt::Variant(static_cast<int16_t>(kRows * 2)));
  rs->Update();
  add(rt::Variant(int32_t{-1}), rt::Variant(int16_t{-5}));
  ExpectError([&] { rs->Update(); }, 3022, u"Recordset.Update");
  rs->CancelUpdate();
  t.db->CommitTrans();
  EXPECT_EQ(count(), static_cast<size_t>(kRows + 2));
  std::u16string report;
  EXPECT_EQ(t.db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
}

TEST(RecordValidation, KeyEquality) {
  struct Case {
    rt::Variant a, b;
    bool key, related;
  };
  const Case cases[] = {
      {rt::Variant(int32_t{1}), rt::Variant(1.0), true, true},
      {rt::Variant(int32_t{5}), rt::Variant(u" 5 "), true, true},
      {rt::Variant(u"abc"), rt::Variant(u"ABC"), true, true},
      {rt::Variant(u"abc"), rt::Variant(u"abc "), false, true},
      {rt::Variant(u"abc"), rt::Variant(u"abd"), false, false},
      {rt::Variant::Null(), rt::Variant::Null(), false, false},
      {rt::Variant(), rt::Variant(int32_t{0}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(rt::CStr(c.a)) + " / " + Utf8(rt::CStr(c.b)));
    EXPECT_EQ(KeyValuesEqual(c.a, c.b), c.key);
    EXPECT_EQ(RelatedValuesEqual(c.a, c.b), c.related);
  }
}

TEST(RecordValidation, RulesNeedTheDatabasesEvaluator) {
  TablesDb db;
  rt::Arg create[] = {rt::Variant(u"CREATE TABLE V (K TEXT(10), L LONG, R TEXT(10))")};
  db.db->Execute(create);
  auto table = db.db->GetTableDefs()->Find(u"V");
  table->Fields->Item(rt::Variant(u"L"))->ValidationRule = u">0";
  const auto open = [&] {
    auto rs = table->OpenRecordset();
    rs->AddNew();
    rs->SetFieldValue(0, rt::Variant(u"c"));
    rs->SetFieldValue(2, rt::Variant(u"r"));
    rs->SetFieldValue(1, rt::Variant(int32_t{-1}));
    return rs;
  };
  auto rs = open();
  {
    const ScopedSqlLayer none(*db.db, nullptr);
    ExpectError([&] { rs->Update(); }, 3251, u"Recordset.Update");  // never accepted unchecked
  }
  // A rule evaluator that passes positive values only.
  struct PositiveRule : ForwardingSqlLayer {
    bool EvaluateValidationRule(Database*, const storage::TableDescriptor&, const std::vector<rt::Variant>& row,
                                int32_t column, const std::u16string&) override {
      return rt::ToLong(row[static_cast<size_t>(column)]) > 0;
    }
  } positive;
  const ScopedSqlLayer rule(*db.db, &positive);
  ExpectError([&] { rs->Update(); }, 3317, u"Recordset.Update",
              u"One or more values are prohibited by the validation rule '>0' set for 'V.L'. Enter a value that the "
              u"expression for this field can accept.");
  table->Fields->Item(rt::Variant(u"L"))->ValidationText = u"L must be positive.";
  auto other = open();
  ExpectError([&] { other->Update(); }, 3317, u"Recordset.Update", u"L must be positive.");
  other->SetFieldValue(1, rt::Variant(int32_t{4}));
  other->Update();
}

// The related-row checks read the other table of each relationship: when its
// rows cannot be read (a damaged data page), the delete of a parent row or
// the insert of a child row raises instead of passing the check over, and
// nothing is written.
TEST(RecordValidation, RelatedRowChecksRaiseWhenTheOtherTableCannotBeRead) {
  struct Case {
    const char* name;
    int32_t attributes;  // of the relationship: 0 restricts, 4096 cascades deletes
    const char16_t* damaged;
    bool deleteParent;  // else a child row is added
  };
  for (const Case& c : {Case{"restricted delete", 0, u"C", true}, Case{"cascading delete", 4096, u"C", true},
                        Case{"child insert", 0, u"P", false}}) {
    SCOPED_TRACE(c.name);
    TablesDb t;
    const auto execute = [&](const std::u16string& text) {
      rt::Arg a[] = {rt::Variant(text)};
      t.db->Execute(a);
    };
    execute(u"CREATE TABLE P (id LONG PRIMARY KEY)");
    execute(u"CREATE TABLE C (id LONG PRIMARY KEY, p LONG)");
    execute(u"INSERT INTO P (id) VALUES (1)");
    execute(u"INSERT INTO C (id, p) VALUES (1, 1)");
    auto relation =
        t.db->CreateRelation(rt::Variant(u"PC"), rt::Variant(u"P"), rt::Variant(u"C"), rt::Variant(c.attributes));
    relation->AddFieldPair(u"id", u"p");
    t.db->GetRelations()->Append(relation);
    const std::vector<int32_t> pages = storage::FindAllDataPages(t.db->FileState(), t.db->TotalPages,
                                                                 t.Tables()->Find(c.damaged)->Descriptor.TdefPage);
    ASSERT_EQ(pages.size(), 1u);
    t.db->Close();
    const std::string path = Utf8(t.s.Path("t.accdb"));
    storage::Bytes file = ReadFileBytes(path);
    file[static_cast<size_t>(pages[0]) * storage::page::kPageSize + storage::page::kTypeOffset] =
        storage::page::kTypeUsageMap;
    WriteFileBytes(path, file);
    const storage::Bytes damaged = ReadFileBytes(path);
    t.db = t.s.Open("t.accdb");
    if (c.deleteParent) {
      auto rs = t.Tables()->Find(u"P")->OpenRecordset();
      ASSERT_FALSE(rs->IsEOF());
      EXPECT_THROW(rs->Delete(), rt::Error);
      rs->Close();
    } else {
      auto rs = t.Tables()->Find(u"C")->OpenRecordset();
      rs->AddNew();
      rs->SetFieldValue(0, rt::Variant(int32_t{2}));
      rs->SetFieldValue(1, rt::Variant(int32_t{1}));
      EXPECT_THROW(rs->Update(), rt::Error);
      rs->Close();
    }
    t.db->Close();
    t.db = nullptr;
    EXPECT_TRUE(ReadFileBytes(path) == damaged);
  }
}

}  // namespace
}  // namespace objects::testing
