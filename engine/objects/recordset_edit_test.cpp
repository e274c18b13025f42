// Recordset editing over stored tables and rows in memory: AddNew, Edit,
// Update, CancelUpdate, the bulk-append mode, Delete and Close, checked
// again after reopening the file, and the same members by name.
#include <gtest/gtest.h>

#include "automation/conv.h"
#include "automation/ignore_errors.h"
#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/storage/bytes.h"

namespace objects::testing {
namespace {

// Table "A" (Id Long autonumber, Name Text(50), Flag Yes/No) with rows Id 1..n
// and the stored next autonumber `next`; reopened from disk.
struct AutoDb {
  // Declared before db, so it is destroyed after it: the database handle goes first, then the
  // scratch directory it works in.
  Scratch s;
  DatabasePtr db;
  int32_t tdef = 0;
  // Builds the table by appending raw pages to a closed, empty database file, then adds the rows
  // through an ordinary recordset. The file has to be closed while its bytes are rewritten, and
  // the definition and map pages must sit next to each other because one names the other by page
  // number.
  AutoDb(int n, int32_t next) {
    s.Create("a.accdb")->Close();
    auto bytes = ReadFileBytes(s.dir / "a.accdb");
    // Pages are 4096 bytes and counted from 0, so the old page count is the number of the first
    // appended page. A file of 40960 bytes gives tdef 10, and the map page becomes 11.
    tdef = static_cast<int32_t>(bytes.size() / 4096);
    const std::vector<rows::testing::Col> cols = {
        {.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4, .autoNumber = true},
        {.name = u"Name", .type = 10, .varIndex = 0, .length = 100},
        {.name = u"Flag", .type = 1}};
    auto def = rows::testing::TableDefPage(cols, tdef + 1);
    // Byte 20 of the definition page holds the next autonumber, little-endian;
    // StoredNextAutoNumber reads the same four bytes back.
    storage::PutLe32(&def[20], static_cast<uint32_t>(next));
    const auto map = rows::testing::MapPage();
    bytes.insert(bytes.end(), def.begin(), def.end());
    bytes.insert(bytes.end(), map.begin(), map.end());
    WriteFileBytes(s.dir / "a.accdb", bytes);
    db = s.Open("a.accdb");
    // The appended pages belong to no named object until this row links the name "A" to page tdef.
    // Closing and opening again makes Open() look the name up in what the file holds.
    AddObjectRow(*db, 1, u"A", tdef);
    db->Close();
    db = s.Open("a.accdb");
    auto rs = Open();
    for (int i = 1; i <= n; ++i) {
      rs->AddNew();
      // The explicit Id replaces the number AddNew offered, so the rows are numbered 1..n whatever
      // `next` was.
      rs->SetFieldValue(0, rt::Variant(int32_t{i}));
      rs->SetFieldValue(1, rt::Variant(u"n" + rt::IntToText(i)));
      rs->Update();
    }
    rs->Close();
    Reopen();
  }
  // Replaces db with a new Database. Recordsets opened earlier still belong to the closed one, so
  // tests open new ones after calling this or Stored().
  void Reopen() {
    db->Close();
    db = s.Open("a.accdb");
  }
  RecordsetPtr Open() { return db->GetTableDefs()->Find(u"A")->OpenRecordset(); }
  // Id and Name of every stored row, as "1:n1 2:n2".
  std::string Stored() {
    // Reopening first makes the result come from the file and not from rows a recordset still has
    // in memory. A table without rows gives an empty string.
    Reopen();
    auto rs = Open();
    std::string out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (!out.empty()) out += ' ';
      out += Utf8(rt::CStr(rs->GetFieldValue(0))) + ":" + Utf8(rt::CStr(rs->GetFieldValue(1)));
    }
    return out;
  }
  int32_t StoredNextAutoNumber() {
    // Reads the file directly, past the open database, so a number that has been changed in memory
    // but not written does not show here.
    return static_cast<int32_t>(storage::Le32(ReadFileBytes(s.dir / "a.accdb").data() + tdef * 4096 + 20));
  }
};

// A table without pages (Id Long autonumber, Name Text, Flag Yes/No) over
// the given Id values.
struct MemoryTable {
  std::shared_ptr<TableDef> table = std::make_shared<TableDef>();
  explicit MemoryTable(std::vector<rt::Variant> ids, int32_t next = 0) {
    storage::TableDescriptor d;
    d.Name = u"M";
    d.Columns = {{.Name = u"Id", .Type = 4, .IsAutoNumber = true}, {.Name = u"Name", .Type = 10}, {.Name = u"Flag", .Type = 1}};
    d.ColumnCount = 3;
    d.NextAutoNumber = next;
    // There is no database behind this table, so edits on its recordsets can only reach
    // MemoryRows.
    table->InitFromDescriptor(nullptr, d);
    for (auto& id : ids) table->MemoryRows->push_back({id, rt::Variant(u"x"), rt::Variant(false)});
  }
  RecordsetPtr Open() {
    auto rs = NewRecordset();
    // The recordset gets the table's own row list, not a copy, which lets tests look in
    // table->MemoryRows for what Update stored. The null after it stands for the locators: these
    // rows have no place in a file.
    rs->InitFromRows(nullptr, table->Descriptor, table->MemoryRows, nullptr, table);
    return rs;
  }
};

TEST(RecordsetEdit, AutonumbersOfNewAndEditedRows) {
  const rt::Variant null = rt::Variant::Null();
  {  // largest value 7 beats the next number 4
    MemoryTable m({rt::Variant(int32_t{1}), rt::Variant(int32_t{2}), rt::Variant(int32_t{7})}, 4);
    auto rs = m.Open();
    rs->AddNew();
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 8);
    // The descriptor takes on the offered number itself, 8, and not the one after it.
    EXPECT_EQ(rs->Descriptor().NextAutoNumber, 8);
    EXPECT_TRUE(rs->GetFieldValue(1).isNull());
    // A new row starts with Null in its columns, except that a Yes/No column starts as False.
    EXPECT_EQ(rs->GetFieldValue(2), rt::Variant(false));
    EXPECT_EQ(rs->AbsolutePosition(), 0);  // AddNew does not move
    rs->Update();
    EXPECT_EQ(rs->RecordCount(), 4);
    // Update makes the added row current: it is the fourth row, so its position is 3.
    EXPECT_EQ(rs->AbsolutePosition(), 3);
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 8);
  }
  {  // an empty table whose next number is 0 offers 1; two AddNew offer the same
    MemoryTable m({}, 0);
    auto rs = m.Open();
    rs->AddNew();
    // The second AddNew drops the first one's pending row. No number is used up by that, as only
    // Update stores a row.
    rs->AddNew();
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 1);
    // Cleared to Null, Update stores the next number, or RecordCount + 1 when
    // that is not above 0.
    rs->SetFieldValue(0, null);
    rs->Update();
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 1);
  }
  {  // Edit of a row without an autonumber at position 2 while another holds 3
    MemoryTable m({rt::Variant(int32_t{3}), rt::Variant(int32_t{1}), null});
    auto rs = m.Open();
    rs->MoveLast();
    rs->Edit();
    // Edit fills in a missing autonumber as AddNew would: the largest value present is 3, so the
    // row gets 4.
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 4);
    rs->Update();
    EXPECT_EQ(rt::ToLong((*m.table->MemoryRows)[2][0]), 4);
  }
}

TEST(RecordsetEdit, EditModesAndTheirErrors) {
  MemoryTable m({rt::Variant(int32_t{1})});
  auto rs = m.Open();
  // 3020 is raised as a bare number, while the 3021 errors below go through rt::OnBase; the
  // expected number has to match the form used.
  ExpectError([&] { rs->Update(); }, 3020, u"Recordset.Update", u"Update or CancelUpdate without AddNew or Edit.");
  rs->CancelUpdate();  // without an edit: no error
  rs->SetFieldValue(1, rt::Variant(u"y"));  // starts Edit
  EXPECT_EQ(rs->EditMode(), 1);
  // The columns are 0 to 2. An index past the last one is passed over without an error.
  rs->SetFieldValue(3, rt::Variant(u"ignored"));
  rs->CancelUpdate();
  EXPECT_EQ(rs->EditMode(), 0);
  // The pending "y" lived only in the edit, so after CancelUpdate the field shows the row's own
  // value again.
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(1)), u"x");
  rs->Edit();
  rs->SetFieldValue(1, rt::Variant(u"y"));
  rs->MoveFirst();  // a move drops the edit
  EXPECT_EQ(rs->EditMode(), 0);
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(1)), u"x");
  // With a single row this moves past the end, which leaves Edit and Delete without a record to
  // work on.
  rs->MoveNext();
  ExpectError([&] { rs->Edit(); }, rt::OnBase(3021), u"Recordset.Edit", u"No current record.");
  ExpectError([&] { rs->Delete(); }, rt::OnBase(3021), u"Recordset.Delete", u"No current record.");
}

TEST(RecordsetEdit, StoredRowsAreWrittenAndReadBack) {
  AutoDb a(3, 0);
  auto rs = a.Open();
  rs->MoveNext();
  rs->Edit();
  rs->SetFieldValue(1, rt::Variant(u"second"));
  rs->Update();
  EXPECT_EQ(rs->EditMode(), 0);
  rs->AddNew();
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 4);
  rs->SetFieldValue(1, rt::Variant(u"fourth"));
  rs->Update();
  EXPECT_EQ(rs->AbsolutePosition(), 3);
  // A row appended by Update must have a real locator, as rows read from the file do; "0|0" would
  // mean that it has none.
  EXPECT_NE(rs->CurrentRowLocator(), u"0|0");
  EXPECT_EQ(a.Stored(), "1:n1 2:second 3:n3 4:fourth");
  // Stored() has just reopened the database, so this count was read from the file and is not the
  // one kept up during the edits.
  EXPECT_EQ(a.db->GetTableDefs()->Find(u"A")->Descriptor.RowCount, 4);

  // Edit starts from the stored row, which another recordset changed.
  auto first = a.Open(), other = a.Open();
  other->Edit();
  other->SetFieldValue(1, rt::Variant(u"changed"));
  other->Update();
  // `first` was opened before the change and would still show "n1" if Edit used its own copy of
  // the row.
  first->Edit();
  EXPECT_EQ(rt::ToText(first->GetFieldValue(1)), u"changed");
  first->CancelUpdate();
  EXPECT_EQ(rt::ToText(first->GetFieldValue(1)), u"changed");  // the memory row was replaced
}

// A text longer than its Text column is refused with 3163 and leaves the
// edit's value as it was; the file's own catalog tables take it.
TEST(RecordsetEdit, TextLongerThanItsColumnIsRefused) {
  AutoDb a(1, 0);  // Name holds 50 characters
  // The column length of 100 counts bytes, two for each character. The two texts lie on either
  // side of the limit: 50 characters fit, 51 do not.
  const std::u16string fits(50, u'f'), tooLong(51, u'x');
  const std::u16string message =
      u"The field 'Name' is too small to accept the amount of data you attempted to add (51 characters; it holds "
      u"50). Try inserting or pasting less data.";
  auto rs = a.Open();
  rs->Edit();
  ExpectError([&] { rs->SetFieldValue(1, rt::Variant(tooLong)); }, rt::OnBase(3163), u"Field.Value", message);
  // Setting the value through the Field object must run into the same check as SetFieldValue, with
  // the same error source.
  ExpectError([&] { rs->GetFields()->Item(rt::Variant(u"Name"))->SetValue(rt::Variant(tooLong)); },
              rt::OnBase(3163), u"Field.Value", message);
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(1)), u"n1");
  // A refusal does not end the edit: Update still succeeds and writes the unchanged "n1".
  rs->Update();
  rs->AddNew();
  ExpectError([&] { rs->SetFieldValue(1, rt::Variant(tooLong)); }, rt::OnBase(3163), u"Field.Value", message);
  rs->SetFieldValue(1, rt::Variant(fits));
  rs->Update();
  EXPECT_EQ(a.Stored(), "1:n1 2:" + Utf8(fits));

  struct Case {
    std::u16string table, stored;
  };
  // The two tables differ only in name, so the name alone decides. "abcdef" has 6 characters for a
  // column of 4: Notes keeps "abc", MSysNotes stores the whole text.
  for (const Case& c : {Case{u"Notes", u"abc"}, Case{u"MSysNotes", u"abcdef"}}) {
    storage::TableDescriptor d;
    d.Name = c.table;
    d.Columns = {{.Name = u"Note", .Type = 10, .Length = 8}};  // 4 characters
    d.ColumnCount = 1;
    auto t = std::make_shared<TableDef>();
    t->InitFromDescriptor(nullptr, d);
    t->MemoryRows->push_back({rt::Variant(u"abc")});
    auto m = NewRecordset();
    m->InitFromRows(nullptr, t->Descriptor, t->MemoryRows, nullptr, t);
    m->Edit();
    rt::IgnoreErrors(u"the refusal is what the stored value shows",
                     [&] { m->SetFieldValue(0, rt::Variant(u"abcdef")); });
    m->Update();
    EXPECT_EQ(Utf8(rt::ToText((*t->MemoryRows)[0][0])), Utf8(c.stored)) << Utf8(c.table);
  }
}

TEST(RecordsetEdit, AnUpdateOfARowDeletedMeanwhileSaysTheRecordIsDeleted) {
  AutoDb a(2, 0);
  auto first = a.Open(), other = a.Open();
  first->Edit();
  first->SetFieldValue(1, rt::Variant(u"late"));
  // A pending Edit does not hold the row in the file, so another recordset can delete it; the
  // conflict shows up only at Update.
  other->Delete();
  try {
    first->Update();
    ADD_FAILURE() << "the update of a deleted row succeeded";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 3167)) << e.number;
    EXPECT_EQ(e.description, u"Record is deleted.");
  }
  // The failed Update must neither bring row 1 back nor write "late" into the row that is left.
  EXPECT_EQ(a.Stored(), "2:n2");
}

TEST(RecordsetEdit, AutonumbersAddedElsewhereAreNotHandedOutAgain) {
  AutoDb a(2, 0);
  auto first = a.Open(), second = a.Open();
  // Both recordsets were opened with Ids 1 and 2. This one takes 3; if `second` looked only at its
  // own rows it would offer 3 as well.
  first->AddNew();
  first->SetFieldValue(1, rt::Variant(u"one"));
  first->Update();
  second->AddNew();  // its rows end at 2, the table's next number is 4
  EXPECT_EQ(rt::ToLong(second->GetFieldValue(0)), 4);
  second->SetFieldValue(1, rt::Variant(u"two"));
  second->Update();
  EXPECT_EQ(a.Stored(), "1:n1 2:n2 3:one 4:two");
}

TEST(RecordsetEdit, ResultsWithoutStoredPlacesChangeMemoryOnly) {
  AutoDb a(2, 0);
  auto table = a.Open();
  auto rows = std::make_shared<RowList>();
  for (; !table->IsEOF(); table->MoveNext())
    rows->push_back({table->GetFieldValue(0), table->GetFieldValue(1), table->GetFieldValue(2)});
  auto sorted = NewRecordset();
  // The database is given, but without locators nothing ties a row to its place in the file.
  // Update and Delete therefore work on the shared `rows` list alone.
  sorted->InitFromRows(a.db, table->Descriptor(), rows, nullptr, nullptr);  // no locators
  sorted->Edit();
  sorted->SetFieldValue(1, rt::Variant(u"memory"));
  sorted->Update();
  EXPECT_EQ(rt::ToText((*rows)[0][1]), u"memory");
  sorted->Delete();
  EXPECT_EQ(sorted->RecordCount(), 1);
  EXPECT_EQ(a.Stored(), "1:n1 2:n2");
}

TEST(RecordsetEdit, DerivedResultsAndReadOnlyDatabasesRefuseChanges) {
  AutoDb a(2, 0);
  auto rs = a.Open();
  // Marked before Clone, so the loop also checks that the clone inherits the mark.
  rs->MarkDerivedResult();
  auto clone = rs->Clone();
  for (auto& r : {rs, clone}) {
    EXPECT_FALSE(r->Updatable());
    ExpectError([&] { r->AddNew(); }, rt::OnBase(3027), u"Recordset.AddNew",
                u"Cannot update. Database or object is read-only.");
    ExpectError([&] { r->Edit(); }, rt::OnBase(3027), u"Recordset.Edit");
    ExpectError([&] { r->Delete(); }, rt::OnBase(3027), u"Recordset.Delete");
    // Setting a field outside an edit starts one implicitly, so the error names Recordset.Edit as
    // its source.
    ExpectError([&] { r->SetFieldValue(1, rt::Variant(u"z")); }, rt::OnBase(3027), u"Recordset.Edit");
  }
  EXPECT_EQ(a.Stored(), "1:n1 2:n2");

  auto plain = a.Open();
  // `plain` was opened while the database was writable, so the flag has to be looked at on each
  // call. This refusal uses the bare 3027 and a "Database." source, unlike the derived results
  // above.
  a.db->ReadOnly = true;
  EXPECT_FALSE(plain->Updatable());
  ExpectError([&] { plain->Edit(); }, 3027, u"Database.Edit", u"Cannot update. Database or object is read-only.");
  ExpectError([&] { plain->AddNew(); }, 3027, u"Database.AddNew");
  ExpectError([&] { plain->Delete(); }, 3027, u"Database.Delete");
  a.db->ReadOnly = false;
}

TEST(RecordsetEdit, BulkAppendNumbersFromTheNextAutonumberAndCloseStoresIt) {
  AutoDb a(0, 10);
  auto rs = a.Open();
  rs->SetBulkAppendMode(true);
  for (int i = 0; i < 3; ++i) {
    rs->AddNew();
    rs->SetFieldValue(1, rt::Variant(u"b"));
    rs->Update();
  }
  EXPECT_EQ(rs->RecordCount(), 3);
  // The recordset was opened on an empty table, so the position that stays is -1, even though
  // RecordCount has grown to 3.
  EXPECT_EQ(rs->AbsolutePosition(), -1);  // new rows are not kept: the position stays
  rs->Close();
  // Three rows took 10, 11 and 12, so 13 is next. The number is checked after Close, which is when
  // bulk mode must have it in the file.
  EXPECT_EQ(a.StoredNextAutoNumber(), 13);
  EXPECT_EQ(a.Stored(), "10:b 11:b 12:b");
  auto again = a.Open();
  again->AddNew();
  EXPECT_EQ(rt::ToLong(again->GetFieldValue(0)), 13);
}

TEST(RecordsetDelete, PositionAfterDeletingAndStoredRowsRemoved) {
  struct Case {
    int rows;
    int at;  // position deleted
    int32_t count, absolute;
    bool eof;
    const char* stored;
  };
  // Deleting a middle row makes the following one current at the same position: without Id 2, Id 3
  // stands at position 1. Deleting the last row leaves the recordset at EOF with position -1.
  const Case cases[] = {
      {1, 0, 0, -1, true, ""},
      {3, 1, 2, 1, false, "1:n1 3:n3"},
      {3, 2, 2, -1, true, "1:n1 2:n2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, delete " + std::to_string(c.at));
    AutoDb a(c.rows, 0);
    auto rs = a.Open();
    for (int i = 0; i < c.at; ++i) rs->MoveNext();
    rs->Delete();
    EXPECT_EQ(rs->RecordCount(), c.count);
    EXPECT_EQ(rs->AbsolutePosition(), c.absolute);
    EXPECT_EQ(rs->IsEOF(), c.eof);
    if (c.count == 0) {
      EXPECT_TRUE(rs->IsBOF());
    }
    if (c.at == 1) {
      EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 3);
    }
    EXPECT_EQ(a.Stored(), c.stored);
  }
  // A statement-style loop visits every row once.
  AutoDb a(5, 0);
  auto rs = a.Open();
  int visited = 0;
  // Delete already lands on the following row, so only the other branch moves. Calling MoveNext
  // after Delete as well would skip Id 3 after removing Id 2.
  while (!rs->IsEOF()) {
    ++visited;
    if (rt::ToLong(rs->GetFieldValue(0)) % 2 == 0) rs->Delete();
    else rs->MoveNext();
  }
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(a.Stored(), "1:n1 3:n3 5:n5");
}

TEST(RecordsetDelete, CloseEndsTheRecordset) {
  AutoDb a(1, 0);
  auto rs = a.Open();
  auto clone = rs->Clone();
  rs->Close();
  // Closing twice is allowed; the other members raise 3420 from here on.
  rs->Close();
  ExpectError([&] { rs->MoveNext(); }, rt::OnBase(3420), u"Recordset.MoveNext", u"Object invalid or no longer set.");
  ExpectError([&] { rs->Update(); }, rt::OnBase(3420), u"Recordset.Update");
  EXPECT_EQ(clone->RecordCount(), 1);  // the clone keeps the shared rows
  EXPECT_EQ(rt::ToLong(clone->GetFieldValue(0)), 1);
}

TEST(RecordsetEdit, MembersByName) {
  AutoDb a(1, 0);
  const rt::Variant rs{rt::ObjectPtr(a.Open())};
  auto call = [&](const char16_t* name) { rt::CallMember(rs, name, rt::CallKind::Method); };
  // Fetches the field anew at each use, through Fields with the column name as its argument.
  auto name = [&] { return rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(u"Name")}); };
  call(u"AddNew");
  // EditMode is 2 during AddNew, 1 during Edit and 0 otherwise.
  EXPECT_EQ(rt::ToLong(rt::CallMember(rs, u"EditMode", rt::CallKind::Get)), 2);
  rt::AssignMember(name(), u"Value", {}, rt::Variant(u"by name"));
  call(u"Update");
  // Update left the new row current. Going back to the first row makes the Delete below remove Id
  // 1 and keep the row named "by name".
  call(u"MoveFirst");
  call(u"Edit");
  rt::AssignMember(name(), u"Value", {}, rt::Variant(u"dropped"));
  call(u"CancelUpdate");
  call(u"Delete");
  EXPECT_EQ(rt::ToLong(rt::CallMember(rs, u"RecordCount", rt::CallKind::Get)), 1);
  call(u"Requery");
  EXPECT_EQ(rt::ToLong(rt::CallMember(rs, u"RecordCount", rt::CallKind::Get)), 1);
  call(u"Close");
  call(u"Close");
  EXPECT_EQ(a.Stored(), "2:by name");
}

TEST(RecordsetEdit, RequeryReadsTheTableAgain) {
  AutoDb a(2, 0);
  auto rs = a.Open(), other = a.Open();
  other->Delete();
  // `rs` goes on counting the rows it was opened with; a delete through another recordset is not
  // noticed until Requery.
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->MoveLast();
  rs->Requery();
  EXPECT_EQ(rs->RecordCount(), 1);
  // Requery returns to the first row, although MoveLast had left the position at 1.
  EXPECT_EQ(rs->AbsolutePosition(), 0);
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 2);
}

}  // namespace
}  // namespace objects::testing
