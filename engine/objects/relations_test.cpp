// Relationships created, listed, replaced, dropped and rolled back, and the
// catalog rows they leave in the file.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/relations.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "sys/fault.h"

namespace objects::testing {
namespace {

// Builds a relation without adding it to the collection. The default attribute 2, not enforced,
// keeps PersistRelation from creating foreign key indexes, so the tests deal with catalog rows
// alone. Two pairs give Key0 with CustKey0 and Key1 with CustKey1.
std::shared_ptr<Relation> MakeRelation(Database& db, const std::u16string& name, int pairs, int32_t attributes = 2) {
  auto r = db.CreateRelation(rt::Variant(name), rt::Variant(u"Customers"), rt::Variant(u"Orders"),
                             rt::Variant(attributes));
  for (int i = 0; i < pairs; ++i) {
    auto f = r->CreateField(u"Key" + storage::Dec(i));
    f->ForeignName = u"CustKey" + storage::Dec(i);
    r->Fields->items().Append(f->Name, f);
  }
  return r;
}

// MSysRelationships rows of one relationship, by ICOLUMN.
std::vector<std::vector<rt::Variant>> RelationRows(Database& db, std::u16string_view name) {
  // Nothing is sorted here: rows keep the order in which they are read, and the check of ICOLUMN
  // against the loop counter relies on that being the order of writing.
  std::vector<std::vector<rt::Variant>> out;
  for (auto& row : Rows(db, u"MSYSRELATIONSHIPS").rows)
    if (rt::TextEquals(CatalogText(Cell(db, u"MSYSRELATIONSHIPS", row, u"SZRELATIONSHIP")), name))
      out.push_back(row);
  return out;
}

// Returns a count, not a yes or no, so that a row written twice shows up as 2.
int ObjectRows(Database& db, int16_t type, std::u16string_view name) {
  int n = 0;
  for (auto& row : Rows(db, u"MSYSOBJECTS").rows)
    if (CatalogLong(Cell(db, u"MSYSOBJECTS", row, u"TYPE")) == type &&
        rt::TextEquals(CatalogText(Cell(db, u"MSYSOBJECTS", row, u"NAME")), name))
      ++n;
  return n;
}

TEST(Relations, CreateField) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  auto r = MakeRelation(*db, u"Rel", 0);
  auto f = r->CreateField(u"Id");
  EXPECT_EQ(f->Type, 10);
  EXPECT_EQ(f->Size, 255);
  EXPECT_EQ(Utf8(f->SourceTable), "Customers");
  // CreateField hands the field out without adding it, so the collection must still be empty.
  EXPECT_EQ(r->Fields->items().Count(), 0);
}

TEST(Relations, AppendWritesRowsAndReloads) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  auto rels = db->GetRelations();
  // 4352 is 4096 + 256, both cascade bits; with bit 2 the stored GRBIT must be 4354. The cascade
  // bits are thus kept even though the relationship is not enforced.
  rels->Append(MakeRelation(*db, u"CustOrders", 3, 4352 | 2));

  auto rows = RelationRows(*db, u"CustOrders");
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& row = rows[static_cast<size_t>(i)];
    EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSRELATIONSHIPS", row, u"ICOLUMN")), i);
    EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSRELATIONSHIPS", row, u"CCOLUMN")), 3);
    EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSRELATIONSHIPS", row, u"GRBIT")), 4354);
    EXPECT_EQ(Utf8(CatalogText(Cell(*db, u"MSYSRELATIONSHIPS", row, u"SZREFERENCEDOBJECT"))), "Customers");
    EXPECT_EQ(Utf8(CatalogText(Cell(*db, u"MSYSRELATIONSHIPS", row, u"SZOBJECT"))), "Orders");
    EXPECT_EQ(Utf8(CatalogText(Cell(*db, u"MSYSRELATIONSHIPS", row, u"SZCOLUMN"))), "CustKey" + std::to_string(i));
  }
  // The object row: first synthetic id, under the "Relationships" container, with its access row.
  bool found = false;
  for (auto& row : Rows(*db, u"MSYSOBJECTS").rows) {
    // Rows of other types are passed over. CustOrders is the one relationship so far, so any row
    // of type 8 must carry the expected id and parent.
    if (CatalogLong(Cell(*db, u"MSYSOBJECTS", row, u"TYPE")) != 8) continue;
    found = true;
    EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSOBJECTS", row, u"ID")), static_cast<int32_t>(0x80000008u));
    EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSOBJECTS", row, u"PARENTID")), static_cast<int32_t>(0xF0000003u));
  }
  EXPECT_TRUE(found);
  auto aces = Rows(*db, u"MSYSACES").rows;
  // Exactly one access row shows that the new database had none and that the append wrote one for
  // its object row.
  ASSERT_EQ(aces.size(), 1u);
  EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSACES", aces[0], u"OBJECTID")), static_cast<int32_t>(0x80000008u));
  EXPECT_EQ(CatalogLong(Cell(*db, u"MSYSACES", aces[0], u"ACM")), 1048575);

  // A second relationship takes the next id.
  rels->Append(MakeRelation(*db, u"Second", 1));
  EXPECT_EQ(Rows(*db, u"MSYSACES").rows.size(), 2u);

  // Reopening makes the checks below read what reached the file, not the objects still held in
  // memory.
  db->Close();
  db = s.Open("r.accdb");
  rels = db->GetRelations();
  ASSERT_EQ(rels->Count(), 2);
  // Both this spelling and the one with blanks turn into the key CUSTORDERS. Comparing the
  // pointers shows that they lead to the same object, not to two equal ones.
  auto r = rels->Item(rt::Variant(u"[custorders]"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r, rels->Item(rt::Variant(u" CUSTORDERS ")));
  EXPECT_EQ(r->Attributes, 4354);
  ASSERT_EQ(r->Fields->items().Count(), 3);
  EXPECT_EQ(Utf8(r->Fields->items().At(2)->ForeignName), "CustKey2");
  // Two relations occupy positions 0 and 1, so 2 is the first position out of range and gives
  // null.
  EXPECT_EQ(rels->Item(rt::Variant(int32_t{2})), nullptr);
  EXPECT_EQ(rels->Item(rt::Variant(u"Nope")), nullptr);
}

TEST(Relations, AppendSameNameReplacesAndDeleteRemoves) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  auto rels = db->GetRelations();
  rels->Append(MakeRelation(*db, u"Rel", 3));
  // The name differs in case alone and the number of pairs drops from 3 to 1. If the old rows
  // stayed, the count below would be 4.
  rels->Append(MakeRelation(*db, u"REL", 1));
  EXPECT_EQ(rels->Count(), 1);
  EXPECT_EQ(RelationRows(*db, u"Rel").size(), 1u);
  EXPECT_EQ(ObjectRows(*db, 8, u"Rel"), 1);  // the object row is never written twice

  rels->Delete(u"rel");
  EXPECT_EQ(rels->Count(), 0);
  EXPECT_EQ(RelationRows(*db, u"Rel").size(), 0u);
  EXPECT_EQ(ObjectRows(*db, 8, u"Rel"), 0);
  // The name is not in the list, yet both catalog deletions still run; they find no matching rows
  // and change nothing.
  rels->Delete(u"NotThere");  // no error
  db->Close();
  db = s.Open("r.accdb");
  EXPECT_EQ(db->GetRelations()->Count(), 0);
}

TEST(Relations, RollbackForgetsRelationshipsOfTheTransaction) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  db->GetRelations()->Append(MakeRelation(*db, u"Old", 2));
  db->BeginTrans();
  db->GetRelations()->Append(MakeRelation(*db, u"New", 1));
  EXPECT_EQ(db->GetRelations()->Count(), 2);
  db->Rollback();
  // The collection is fetched anew after the rollback, so the test does not depend on a pointer
  // obtained before it.
  auto rels = db->GetRelations();
  ASSERT_EQ(rels->Count(), 1);
  EXPECT_EQ(rels->Item(rt::Variant(u"New")), nullptr);
  // Reading the rows a second time into the relation already listed would give four fields here.
  EXPECT_EQ(rels->Item(rt::Variant(u"Old"))->Fields->items().Count(), 2);  // listed once, not twice
  EXPECT_EQ(RelationRows(*db, u"New").size(), 0u);
  EXPECT_EQ(ObjectRows(*db, 8, u"New"), 0);
}

TEST(Relations, ARollbackThatCannotRemoveItsJournalStillForgetsTheTransaction) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  db->GetRelations()->Append(MakeRelation(*db, u"Old", 1));
  const auto before = ReadFileBytes(Utf8(db->Name));
  // Fail each durable step of the rollback in turn until the one after the
  // pages are written back: the journal's removal.
  storage::SetPendingPageLimit(db->FileState(), 1);  // the transaction's pages reach the file
  bool cleanupFailed = false;
  // The upper bound ends the loop if the wanted failure never comes; the assertion after the loop
  // then reports it.
  for (int n = 1; n <= 40 && !cleanupFailed; ++n) {
    SCOPED_TRACE(n);
    db->BeginTrans();
    db->GetRelations()->Append(MakeRelation(*db, u"New", 1));
    // The fault is armed after Append has finished, so n counts the steps of the rollback and not
    // those of the write.
    sys::SetFailAfter(n, EIO);
    try {
      db->Rollback();  // a step whose failure the rollback passes over, or none
    } catch (const rt::Error& e) {
      sys::ClearFaults();
      // With the transaction still active, a second rollback without faults must succeed. It
      // clears the way for the next round, which begins a transaction of its own.
      if (storage::IsTransactionActive(db->FileState())) {  // the pages were not restored: tried again
        db->Rollback();
        continue;
      }
      cleanupFailed = true;
      // The number and the text together identify the failure sought: the transaction is over, but
      // its journal is still there.
      EXPECT_EQ(e.number, rt::OnBase(3034));
      EXPECT_NE(rt::Utf16ToUtf8(e.description).find("could not be removed after rollback"), std::string::npos);
    }
    sys::ClearFaults();
  }
  storage::SetPendingPageLimit(db->FileState(), storage::kDefaultPendingPageLimit);
  ASSERT_TRUE(cleanupFailed);
  // The collections show the restored file, as after a rollback that ends cleanly.
  auto rels = db->GetRelations();
  EXPECT_EQ(rels->Count(), 1);
  EXPECT_EQ(rels->Item(rt::Variant(u"New")), nullptr);
  EXPECT_EQ(RelationRows(*db, u"New").size(), 0u);
  // The rollback raised an error, and still the file must match the earlier copy byte for byte.
  EXPECT_EQ(ReadFileBytes(Utf8(db->Name)), before);
  // The journal left behind restores the same pages at the next open.
  db->Close();
  db = s.Open("r.accdb");
  EXPECT_EQ(db->GetRelations()->Count(), 1);
  EXPECT_EQ(RelationRows(*db, u"New").size(), 0u);
}

TEST(Relations, FailedWriteLeavesFileAndCollectionAsTheyWere) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  db->GetRelations()->Append(MakeRelation(*db, u"Keep", 1));
  const auto before = ReadFileBytes(Utf8(db->Name));
  // Fail each durable step of the write in turn: nothing of it may stay.
  int failures = 0;
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    // Armed directly before Append, so the count starts with the write's own first step.
    sys::SetFailAfter(n, EIO);
    bool raised = false;
    try {
      db->GetRelations()->Append(MakeRelation(*db, u"Broken", 2));
    } catch (const rt::Error&) {
      raised = true;
    }
    sys::ClearFaults();
    // For a large enough n the write ends before the fault is due. The relation is then deleted,
    // so that the next round starts with Keep alone again.
    if (!raised) {
      db->GetRelations()->Delete(u"Broken");
      continue;
    }
    ++failures;
    EXPECT_EQ(db->GetRelations()->Count(), 1);
    EXPECT_EQ(RelationRows(*db, u"Broken").size(), 0u);
    EXPECT_EQ(ObjectRows(*db, 8, u"Broken"), 0);
    // Comparing whole files also catches changed pages that the row counts above would not show.
    EXPECT_EQ(ReadFileBytes(Utf8(db->Name)), before);
  }
  // Without this the test could pass with no failure raised and the checks in the loop never
  // reached.
  EXPECT_GT(failures, 3);
}

TEST(Relations, InsideAnOpenTransactionAFailureUndoesOnlyItself) {
  Scratch s;
  DatabasePtr db = s.Create("r.accdb");
  db->BeginTrans();
  db->GetRelations()->Append(MakeRelation(*db, u"First", 1));
  // Every write spills to the file, so that the failure hits the second
  // relation's own writes.
  storage::SetPendingPageLimit(db->FileState(), 1);
  // The limit and the fault are set after First is appended, so its writes are not affected.
  // Failing at the third step lets Second begin its work and leaves something to undo.
  sys::SetFailAfter(3, EIO);
  EXPECT_THROW(db->GetRelations()->Append(MakeRelation(*db, u"Second", 2)), rt::Error);
  sys::ClearFaults();
  storage::SetPendingPageLimit(db->FileState(), storage::kDefaultPendingPageLimit);
  // The outer transaction must survive the failed append: the commit succeeds and keeps First,
  // while no row of Second remains.
  db->CommitTrans();
  EXPECT_EQ(RelationRows(*db, u"First").size(), 1u);
  EXPECT_EQ(RelationRows(*db, u"Second").size(), 0u);
  EXPECT_EQ(ObjectRows(*db, 8, u"First"), 1);
  EXPECT_EQ(db->GetRelations()->Count(), 1);
}

TEST(Relations, ReadOnlyDatabaseRefusesWrites) {
  Scratch s;
  // The file is created and closed beforehand, because opening it read-only needs a database that
  // exists.
  s.Create("ro.accdb")->Close();
  DatabasePtr db = s.engine->OpenDatabase(s.Path("ro.accdb"), rt::Missing(), rt::Variant(true));
  EXPECT_TRUE(db->ReadOnly);
  ExpectError([&] { db->GetRelations()->Append(MakeRelation(*db, u"R", 1)); }, 3027, u"Database.PersistRelation",
              u"Cannot update. Database or object is read-only.");
  // Append lists the relation before it tries to write, so a count of 0 shows that the refusal
  // took it out again.
  EXPECT_EQ(db->GetRelations()->Count(), 0);
  db->InsertRelationObjectRow(u"R");  // returns at once
  EXPECT_EQ(ObjectRows(*db, 8, u"R"), 0);
}

}  // namespace
}  // namespace objects::testing
