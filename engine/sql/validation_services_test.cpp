// Recordset updates and deletes through the whole engine: validation rules,
// keys checked against the stored table, referential integrity with and
// without cascades over one- and two-column relationships, and the
// transaction that puts everything back when a write is refused; every
// result is read again from the reopened file.
#include "engine/sql/validation_services.h"

#include "automation/conv.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/table_persistence.h"
#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/file_engine.h"

namespace sql::testing {
namespace {

using namespace catalog::testing;

using objects::RecordsetPtr;

// A fixed column of 4 bytes, so neighbouring ones in a table need offsets 4 apart: 0, 4, 8.
Col LongCol(std::u16string name, int16_t offset, bool autoNumber = false) {
  return {.name = std::move(name), .type = 4, .fixed = true, .fixedOffset = offset, .length = 4,
          .autoNumber = autoNumber};
}
// varIndex counts the variable-length columns alone: Notes.Txt has index 0 although three Long
// columns stand before it.
Col TextCol(std::u16string name, int16_t varIndex) {
  return {.name = std::move(name), .type = 10, .varIndex = varIndex, .length = 100, .compressed = true};
}

// Customers (ID primary, Name, Code unique), Orders (OID autonumber primary,
// CustID, Note), Lines (A, B primary together, Qty), Notes (NID autonumber
// primary, A, B, Txt) and Parts (PID primary, Name required).
struct EditDb {
  // Declared first and so destroyed last, after the database and engine members that work on the
  // file in it.
  MemoryDir dir;
  std::string path;
  std::shared_ptr<objects::DBEngine> engine = sql::NewEngine();
  objects::DatabasePtr db;

  EditDb() {
    path = FreshDatabase(dir);
    {
      // The inner block ends this raw access to the file before Reopen opens the same path through
      // the engine.
      OpenDb raw(path);
      TableDescriptor customers = MakeTable({LongCol(u"ID", 0), TextCol(u"Name", 0), TextCol(u"Code", 1)}, u"Customers");
      AddIndex(customers, MakeIndex(u"PrimaryKey", {u"ID"}, true));
      AddIndex(customers, MakeIndex(u"CodeIdx", {u"Code"}, false, true));
      TableDescriptor orders =
          MakeTable({LongCol(u"OID", 0, true), LongCol(u"CustID", 4), TextCol(u"Note", 0)}, u"Orders");
      AddIndex(orders, MakeIndex(u"PrimaryKey", {u"OID"}, true));
      TableDescriptor lines = MakeTable({LongCol(u"A", 0), LongCol(u"B", 4), LongCol(u"Qty", 8)}, u"Lines");
      AddIndex(lines, MakeIndex(u"PrimaryKey", {u"A", u"B"}, true));
      TableDescriptor notes =
          MakeTable({LongCol(u"NID", 0, true), LongCol(u"A", 4), LongCol(u"B", 8), TextCol(u"Txt", 0)}, u"Notes");
      AddIndex(notes, MakeIndex(u"PrimaryKey", {u"NID"}, true));
      TableDescriptor parts = MakeTable({LongCol(u"PID", 0), TextCol(u"Name", 0)}, u"Parts");
      // Set before the table is persisted, so the flag has to come back from the stored definition
      // when the engine opens the file.
      parts.Columns[1].IsRequired = true;
      AddIndex(parts, MakeIndex(u"PrimaryKey", {u"PID"}, true));
      for (TableDescriptor* t : {&customers, &orders, &lines, &notes, &parts}) {
        catalog::PersistNewTableDef(raw.Engine(), raw.pages, *t);
      }
    }
    Reopen();
  }
  // Recordsets opened earlier belong to the database closed here, so a test finishes with them, or
  // opens new ones, before it calls this or Stored.
  void Reopen() {
    if (db) db->Close();
    db = engine->OpenDatabase(rt::U(path));
  }
  std::shared_ptr<objects::TableDef> T(std::u16string_view name) { return db->GetTableDefs()->Find(name); }
  RecordsetPtr Open(std::u16string_view name) { return T(name)->OpenRecordset(); }

  // Adds a row given as column name / value pairs.
  void Add(std::u16string_view table, std::vector<std::pair<std::u16string, rt::Variant>> values,
           RecordsetPtr rs = nullptr) {
    // Without a recordset the row goes in through a new one, which leaves a recordset the test
    // already holds unaware of it.
    if (!rs) rs = Open(table);
    rs->AddNew();
    for (auto& [name, v] : values) rs->GetFields()->Item(rt::Variant(name))->SetValue(v);
    rs->Update();
  }
  // Each pair names the parent's column first and the child's second. In these tests attributes 0
  // refuses a change to a parent that has children, 256 carries a changed key to them, and 4096
  // deletes them with the parent.
  void Relate(const std::u16string& name, const std::u16string& parent, const std::u16string& child,
              std::vector<std::pair<std::u16string, std::u16string>> pairs, int32_t attributes) {
    auto r = db->CreateRelation(rt::Variant(name), rt::Variant(parent), rt::Variant(child), rt::Variant(attributes));
    for (auto& [p, c] : pairs) r->AddFieldPair(p, c);
    db->GetRelations()->Append(r);
  }
  // The named columns of every stored row of the table, after reopening:
  // "1,Ann 2,Bob".
  std::string Stored(std::u16string_view table, std::vector<std::u16string> columns) {
    Reopen();
    auto rs = Open(table);
    std::string out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (!out.empty()) out += ' ';
      for (size_t i = 0; i < columns.size(); ++i) {
        // A Null prints as nothing after its comma, so a row with ID 4 and no Code reads "4,".
        if (i) out += ',';
        out += rt::Utf16ToUtf8(rt::CStr(rs->GetFields()->Item(rt::Variant(columns[i]))->Value()));
      }
    }
    return out;
  }
  // Customer 1 is named "2" on purpose: the text equals the ID of customer 2, which shows whether
  // a related value is looked up by key before it is looked up by name.
  void Customers() {
    auto rs = Open(u"Customers");
    Add(u"Customers", {{u"ID", rt::Variant(int32_t{1})}, {u"Name", rt::Variant(u"2")}, {u"Code", rt::Variant(u"A")}}, rs);
    Add(u"Customers", {{u"ID", rt::Variant(int32_t{2})}, {u"Name", rt::Variant(u"Bob")}, {u"Code", rt::Variant(u"B")}},
        rs);
  }
  // OID is left to the autonumber, so in a new database the orders get 1, 2, 3 in the order of the
  // calls.
  void Order(int32_t cust, std::u16string note) {
    Add(u"Orders", {{u"CustID", rt::Variant(cust)}, {u"Note", rt::Variant(std::move(note))}});
  }
};

const std::u16string kDuplicate =
    u"The changes you requested to the table were not successful because they would create duplicate values in the "
    u"index, primary key, or relationship.";

// Runs the rules with no database, which EvaluateValidationRule accepts by using a default
// context. The cases cover rules on the column itself, conditions across columns, and mixtures of
// the two.
TEST(ValidationRules, ColumnRulesAndRowConditions) {
  TableDescriptor t = MakeTable({LongCol(u"Lo", 0), LongCol(u"Hi", 4), TextCol(u"S", 0)});
  struct Case {
    int column;
    const char16_t* rule;
    std::vector<rt::Variant> row;
    bool passes;
  };
  const rt::Variant null = rt::Variant::Null();
  // The values stand in the order of the table's columns, so a case's column number 0, 1 or 2
  // picks Lo, Hi or S.
  auto row = [](rt::Variant lo, rt::Variant hi, rt::Variant s) { return std::vector<rt::Variant>{lo, hi, s}; };
  const rt::Variant one(int32_t{1}), five(int32_t{5}), twelve(int32_t{12});
  const Case cases[] = {
      {0, u">0", row(one, null, null), true},
      {0, u"> 0", row(rt::Variant(int32_t{0}), null, null), false},
      {0, u"Between 1 And 9", row(five, null, null), true},
      {0, u"between 1 and 9", row(twelve, null, null), false},
      {0, u"Not Between 1 And 9", row(twelve, null, null), true},
      {0, u"In (1, 5)", row(five, null, null), true},
      {0, u"<>5", row(five, null, null), false},
      {2, u"Like 'A*'", row(null, null, rt::Variant(u"apple")), true},
      {2, u"Like 'A*'", row(null, null, rt::Variant(u"pear")), false},
      {0, u">0", row(null, null, null), true},  // a missing value passes a rule without Null
      {0, u"Is Not Null", row(null, null, null), false},
      {1, u"[Hi] >= [Lo]", row(five, twelve, null), true},
      {1, u"[Hi] >= [Lo]", row(twelve, five, null), false},
      // Each operand of AND and OR that leaves out its left side tests the column.
      {0, u">=0 And <10", row(five, null, null), true},
      {0, u">=0 And <10", row(twelve, null, null), false},
      {0, u"<2 Or >10", row(twelve, null, null), true},
      {0, u"<2 Or >10", row(five, null, null), false},
      {0, u"Between 1 And 9 Or =12", row(twelve, null, null), true},
      {0, u">0 And [Hi] > 4", row(five, five, null), true},
      {0, u">0 And [Hi] > 4", row(five, one, null), false},
      {2, u"Like 'A*' Or Like 'B*'", row(null, null, rt::Variant(u"berry")), true},
      {2, u"<>'a or <b'", row(null, null, rt::Variant(u"a or <b")), false},
  };
  // Two cases worth tracing: ">0 And [Hi] > 4" on column 0 becomes "[Lo] >0 AND [Hi] > 4", so the
  // row (5, 1) fails on Hi alone. In "<>'a or <b'" the "or" is inside quotes and must not split
  // the rule; the value equals the whole literal, so it fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.rule));
    EXPECT_EQ(EvaluateValidationRule(nullptr, t, c.row, c.column, c.rule), c.passes);
  }
}

// A refused Update must leave the new row pending and write nothing, both for a rule set on the
// table's field and for a required column left empty.
TEST(RecordsetUpdate, ValidationRuleAndRequiredFromTheCatalog) {
  EditDb e;
  auto customers = e.T(u"Customers");
  // Set before the recordset is opened below. The rule's own text then replaces a general message
  // when the rule refuses a row.
  customers->Fields->Item(rt::Variant(u"Code"))->ValidationRule = u"Like 'Q*'";
  customers->Fields->Item(rt::Variant(u"Code"))->ValidationText = u"Codes begin with Q.";
  auto rs = e.Open(u"Customers");
  rs->AddNew();
  rs->SetFieldValue(0, rt::Variant(int32_t{1}));
  // "11" does not begin with Q, so the first Update fails with 3317 and the field's
  // ValidationText.
  rs->SetFieldValue(2, rt::Variant(u"11"));
  ExpectError([&] { rs->Update(); }, 3317, u"Recordset.Update", u"Codes begin with Q.");
  // The added row is still pending after the error, with its ID in place, so correcting Code is
  // enough for the second Update.
  rs->SetFieldValue(2, rt::Variant(u"Q"));
  rs->Update();

  // NOT NULL of the stored definition makes Parts.Name required.
  auto parts = e.Open(u"Parts");
  parts->AddNew();
  // Only PID is given; Name stays unset and Update fails with 3314.
  parts->SetFieldValue(0, rt::Variant(int32_t{1}));
  ExpectError([&] { parts->Update(); }, 3314, u"Recordset.Update",
              u"The field 'Parts.Name' cannot contain a Null value because the Required property for this field is set "
              u"to True.");
  // A single customer shows that the refused attempt stored nothing beside the corrected row.
  EXPECT_EQ(e.Stored(u"Customers", {u"ID", u"Code"}), "1,Q");
  EXPECT_EQ(e.Stored(u"Parts", {u"PID"}), "");
}

// Uniqueness has to be judged by what the file holds, not by the rows a recordset has loaded. The
// test tries this with an outdated recordset, with an edit in place and with a recordset of a
// single row.
TEST(RecordsetUpdate, KeysAreCheckedAgainstTheStoredTable) {
  EditDb e;
  e.Customers();
  // A recordset opened before another one added a row does not hold that
  // row in memory; the stored table still refuses its key.
  auto early = e.Open(u"Customers");
  e.Add(u"Customers", {{u"ID", rt::Variant(int32_t{3})}, {u"Code", rt::Variant(u"C")}});
  struct Case {
    const char* what;
    int32_t id;
    rt::Variant code;
    int32_t error;
  };
  // The cases build on one another: ID 4 is refused for its Code "c", which equals the stored "C"
  // without regard to case, and is then still free for the row with a Null Code. Two Null codes do
  // not collide in the unique index.
  const Case cases[] = {
      {"primary key of a row added elsewhere", 3, rt::Variant(u"Z"), 3022},
      {"unique code in another case", 4, rt::Variant(u"c"), 3022},
      {"unique Null twice", 4, rt::Variant::Null(), 0},
      {"unique Null again", 5, rt::Variant::Null(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    early->AddNew();
    early->SetFieldValue(0, rt::Variant(c.id));
    early->SetFieldValue(2, c.code);
    if (c.error) {
      ExpectError([&] { early->Update(); }, c.error, u"Recordset.Update", kDuplicate);
      // Mode 2 means the added row is still pending after the refusal; it is cancelled so that the
      // next case can start with its own AddNew.
      EXPECT_EQ(early->EditMode(), 2);
      early->CancelUpdate();
    } else {
      early->Update();
    }
  }
  // An edit keeping its own key is no duplicate; taking another's is.
  early->MoveFirst();
  early->Edit();
  early->SetFieldValue(0, rt::Variant(int32_t{1}));
  early->Update();
  early->Edit();
  early->SetFieldValue(0, rt::Variant(int32_t{2}));
  ExpectError([&] { early->Update(); }, 3022, u"Recordset.Update");
  early->CancelUpdate();
  // A result filtered to one row (as WHERE leaves it) is checked the same way.
  auto all = e.Open(u"Customers");
  auto rows = std::make_shared<objects::RowList>();
  auto locators = std::make_shared<objects::LocatorList>();
  // The last row is customer 5, added by the last case above with a Null Code.
  all->MoveLast();
  rows->push_back({all->GetFieldValue(0), all->GetFieldValue(1), all->GetFieldValue(2)});
  // The locator at an index belongs to the row at the same index; it tells the filtered recordset
  // which stored row to update.
  locators->push_back(all->CurrentRowPlace());
  auto filtered = objects::NewRecordset();
  filtered->InitFromRows(e.db, all->Descriptor(), rows, locators, nullptr);
  filtered->Edit();
  // Code A belongs to customer 1, which this recordset does not hold, so the refusal can only come
  // from the stored table.
  filtered->SetFieldValue(2, rt::Variant(u"A"));
  ExpectError([&] { filtered->Update(); }, 3022, u"Recordset.Update");
  filtered->SetFieldValue(2, rt::Variant(u"W"));
  filtered->Update();
  EXPECT_EQ(e.Stored(u"Customers", {u"ID", u"Code"}), "1,A 2,B 3,C 4, 5,W");
}

// An order's CustID must name an existing customer or be Null. A value that matches no key may
// still match the customer's second column, and the customer's ID is then what gets stored.
TEST(RecordsetUpdate, RelatedParentRequired) {
  EditDb e;
  e.Customers();
  e.Relate(u"CustOrders", u"Customers", u"Orders", {{u"ID", u"CustID"}}, 0);
  struct Case {
    rt::Variant cust;
    int32_t error;
  };
  // The value 2 fits both the key of customer 2 and the name of customer 1, so a stored 2 proves
  // that the key wins. The value 7 fits neither and is refused with 3201.
  const Case cases[] = {
      {rt::Variant(int32_t{1}), 0},
      {rt::Variant(int32_t{2}), 0},  // equals the first customer's Name, and stays 2
      {rt::Variant::Null(), 0},
      {rt::Variant(int32_t{7}), 3201},
      {rt::Variant(u"bob"), 0},  // no key matches: the second column names customer 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(rt::CStr(c.cust)));
    auto rs = e.Open(u"Orders");
    rs->AddNew();
    rs->SetFieldValue(1, c.cust);
    if (c.error) {
      ExpectError([&] { rs->Update(); }, c.error, u"Recordset.Update",
                  u"You cannot add or change a record because a related record is required in table 'Customers'.");
    } else {
      rs->Update();
    }
  }
  // OID runs from 1 to 4 without a gap: the refused order used up no number. "bob" was stored as
  // 2, found without regard to case.
  EXPECT_EQ(e.Stored(u"Orders", {u"OID", u"CustID"}), "1,1 2,2 3, 4,2");
}

// The same key change, customer 1 to 9, runs once without a cascade and once with attribute 256,
// each time on a new database.
TEST(RecordsetUpdate, ChangedParentKeysRefuseOrCascade) {
  for (int32_t attributes : {0, 256}) {
    SCOPED_TRACE(attributes);
    EditDb e;
    e.Customers();
    e.Relate(u"CustOrders", u"Customers", u"Orders", {{u"ID", u"CustID"}}, attributes);
    e.Order(1, u"x");
    e.Order(2, u"y");
    e.Order(1, u"z");
    auto rs = e.Open(u"Customers");
    rs->Edit();
    rs->SetFieldValue(0, rt::Variant(int32_t{9}));
    if (attributes == 0) {
      ExpectError([&] { rs->Update(); }, 3200, u"Recordset.Update",
                  u"The record cannot be deleted or changed because table 'Orders' includes related records.");
      // Mode 1 means the edit is still open, and the buffer keeps the refused 9 until CancelUpdate
      // brings back the stored 1.
      EXPECT_EQ(rs->EditMode(), 1);
      EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 9);
      rs->CancelUpdate();
      EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 1);
      EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "1 2");
      EXPECT_EQ(e.Stored(u"Orders", {u"CustID"}), "1 2 1");
    } else {
      rs->Update();
      EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "9 2");
      // Orders x and z follow their customer to 9; y belongs to customer 2 and must not change.
      EXPECT_EQ(e.Stored(u"Orders", {u"CustID", u"Note"}), "9,x 2,y 9,z");
    }
  }
}

// Deleting customer 1, the current row after opening, is refused while orders x and z refer to it.
// With attribute 4096 both go along and order y of customer 2 remains.
TEST(RecordsetDelete, RelatedRowsRefuseOrCascadeInOneTransaction) {
  for (int32_t attributes : {0, 4096}) {
    SCOPED_TRACE(attributes);
    EditDb e;
    e.Customers();
    e.Relate(u"CustOrders", u"Customers", u"Orders", {{u"ID", u"CustID"}}, attributes);
    e.Order(1, u"x");
    e.Order(2, u"y");
    e.Order(1, u"z");
    auto rs = e.Open(u"Customers");
    if (attributes == 0) {
      ExpectError([&] { rs->Delete(); }, 3200, u"Recordset.Delete",
                  u"The record cannot be deleted or changed because table 'Orders' includes related records.");
      // The refused row must also stay in the recordset's own rows, not just in the file.
      EXPECT_EQ(rs->RecordCount(), 2);
      EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "1 2");
      EXPECT_EQ(e.Stored(u"Orders", {u"Note"}), "x y z");
    } else {
      rs->Delete();
      EXPECT_EQ(rs->RecordCount(), 1);
      EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "2");
      EXPECT_EQ(e.Stored(u"Orders", {u"Note"}), "y");
    }
  }
}

// A cascade can fail after part of its work is done, and every row it removed must then return.
// This has to hold both when the delete runs in a transaction of its own and when the caller
// already has one open.
TEST(RecordsetDelete, AFailingCascadeLeavesEveryRowStored) {
  for (bool callersTransaction : {false, true}) {
    SCOPED_TRACE(callersTransaction ? "inside the caller's transaction" : "own transaction");
    EditDb e;
    e.Customers();
    // The line goes in before its relationship exists, because order 2, which it refers to, is
    // only added further down.
    e.Add(u"Lines", {{u"A", rt::Variant(int32_t{2})}, {u"B", rt::Variant(int32_t{1})}});
    // Customers -> Orders cascades; Orders -> Lines (OID = A) refuses.
    e.Relate(u"CustOrders", u"Customers", u"Orders", {{u"ID", u"CustID"}}, 4096);
    e.Relate(u"OrderLines", u"Orders", u"Lines", {{u"OID", u"A"}}, 0);
    e.Order(2, u"free");   // OID 1, no line
    e.Order(2, u"held");   // OID 2, needed by line (2, 1)
    e.Order(1, u"other");  // OID 3
    if (callersTransaction) e.db->BeginTrans();
    auto rs = e.Open(u"Customers");
    // Moves to customer 2, who owns orders 1 and 2; only order 2 is needed by a line.
    rs->MoveNext();
    // Order 1 is deleted first, then order 2 refuses: both stay.
    ExpectError([&] { rs->Delete(); }, 3200, u"Recordset.Delete",
                u"The record cannot be deleted or changed because table 'Lines' includes related records.");
    EXPECT_EQ(rs->RecordCount(), 2);
    // The recordset still stands on customer 2 after the refusal.
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 2);
    // If the deletion of order 1 were still part of the caller's transaction, this commit would
    // store it, and the check of the orders below would fail.
    if (callersTransaction) e.db->CommitTrans();
    EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "1 2");
    EXPECT_EQ(e.Stored(u"Orders", {u"OID", u"Note"}), "1,free 2,held 3,other");
    auto first = e.Open(u"Customers");
    first->Delete();  // order 3 has no lines: both go
    EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "2");
    EXPECT_EQ(e.Stored(u"Orders", {u"Note"}), "free held");
  }
}

// A key of two columns must match as a pair within one parent row. Comparing the columns one at a
// time would accept values taken from different rows.
TEST(RecordsetUpdate, TwoColumnRelationshipsCompareThePairsTogether) {
  EditDb e;
  for (auto [a, b] : {std::pair{1, 3}, std::pair{2, 2}})
    e.Add(u"Lines", {{u"A", rt::Variant(int32_t{a})}, {u"B", rt::Variant(int32_t{b})}});
  // With both attributes set, a changed pair is carried to the notes and a deleted line takes its
  // notes with it.
  e.Relate(u"LineNotes", u"Lines", u"Notes", {{u"A", u"A"}, {u"B", u"B"}}, 4096 | 256);
  auto notes = e.Open(u"Notes");
  notes->AddNew();
  notes->SetFieldValue(1, rt::Variant(int32_t{1}));
  notes->SetFieldValue(2, rt::Variant(int32_t{2}));  // (1, 2): each value exists, the pair does not
  ExpectError([&] { notes->Update(); }, 3201, u"Recordset.Update");
  // The note is still pending with A = 1, so B = 3 completes the existing pair (1, 3).
  notes->SetFieldValue(2, rt::Variant(int32_t{3}));
  notes->Update();
  e.Add(u"Notes", {{u"A", rt::Variant(int32_t{2})}, {u"B", rt::Variant(int32_t{2})}, {u"Txt", rt::Variant(u"22")}});
  // A duplicate pair in the two-column primary key.
  auto lines = e.Open(u"Lines");
  lines->AddNew();
  lines->SetFieldValue(0, rt::Variant(int32_t{2}));
  lines->SetFieldValue(1, rt::Variant(int32_t{2}));
  ExpectError([&] { lines->Update(); }, 3022, u"Recordset.Update");
  // Changing B alone makes the key unique: (2, 3) shares A with (2, 2), yet the pair is new.
  lines->SetFieldValue(1, rt::Variant(int32_t{3}));
  lines->Update();  // (2, 3)
  // Changing line (1, 3) to (1, 4) carries its note along; deleting line
  // (2, 3) touches neither note, deleting (2, 2) removes its note.
  lines->MoveFirst();
  lines->Edit();
  lines->SetFieldValue(1, rt::Variant(int32_t{4}));
  lines->Update();
  // The line (2, 3) was added last and has no note, so deleting it tests that (2, 2) is not caught
  // by its equal A.
  lines->MoveLast();
  lines->Delete();
  EXPECT_EQ(e.Stored(u"Notes", {u"A", u"B"}), "1,4 2,2");
  // Stored has reopened the database, so the lines are opened again. The second row is now (2, 2),
  // after (1, 4).
  lines = e.Open(u"Lines");
  lines->MoveNext();
  lines->Delete();
  EXPECT_EQ(e.Stored(u"Lines", {u"A", u"B"}), "1,4");
  EXPECT_EQ(e.Stored(u"Notes", {u"A", u"B"}), "1,4");
}

// Drives the recordset through calls by member name, as a script would, and expects the same
// errors and results as from the direct methods.
TEST(RecordsetUpdate, MembersByName) {
  EditDb e;
  e.Customers();
  const rt::Variant rs{rt::ObjectPtr(e.Open(u"Customers"))};
  rt::CallMember(rs, u"AddNew", rt::CallKind::Method);
  auto field = [&](const char16_t* name) {
    return rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(name)});
  };
  // ID 2 belongs to Bob, so Update refuses it. The row stays pending, and ID 6 can be assigned
  // without another AddNew.
  rt::AssignMember(field(u"ID"), u"Value", {}, rt::Variant(int32_t{2}));
  ExpectError([&] { rt::CallMember(rs, u"Update", rt::CallKind::Method); }, 3022, u"Recordset.Update");
  rt::AssignMember(field(u"ID"), u"Value", {}, rt::Variant(int32_t{6}));
  rt::CallMember(rs, u"Update", rt::CallKind::Method);
  EXPECT_EQ(rt::ToLong(rt::CallMember(rs, u"RecordCount", rt::CallKind::Get)), 3);
  EXPECT_EQ(e.Stored(u"Customers", {u"ID"}), "1 2 6");
}

}  // namespace
}  // namespace sql::testing
