// Dropping tables and saved queries, and the page-level steps of splitting a
// database, on files made by this program with a user table added.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/storage/file_engine.h"
#include "sys/fault.h"

namespace objects::testing {
namespace {

TEST(DropTable, ReleasesEveryPageAndItsRows) {
  TableDb f(200);
  auto t = f.db->GetTableDefs()->Find(u"T");
  const auto dataPages = storage::FindAllDataPages(f.db->FileState(), f.db->TotalPages, f.tdef);
  ASSERT_GT(dataPages.size(), 3u);
  // The blanks and lower case check that the name is trimmed and compared without regard to case.
  f.db->DropTableCompletely(u" t ");
  EXPECT_EQ(f.db->GetTableDefs()->Find(u"T"), nullptr);
  EXPECT_EQ(f.ObjectRows(1, u"T"), 0);
  EXPECT_EQ(f.AceRowsOf(f.tdef), 0);
  // The access rows of another object id must survive, which shows that the delete goes by
  // OBJECTID and does not clear the table.
  EXPECT_EQ(f.AceRowsOf(4242), 2);
  EXPECT_EQ(f.PageType(f.tdef), 9);
  for (int32_t p : dataPages) EXPECT_EQ(f.PageType(p), 9) << p;
  f.db->Close();
  // Opening the file again makes the last checks read what was stored rather than what the first
  // Database still held in memory.
  f.db = f.s.Open("t.accdb");
  EXPECT_EQ(f.db->GetTableDefs()->Find(u"T"), nullptr);
  std::u16string report;
  EXPECT_EQ(f.db->VerifyOnly(report), 0) << Utf8(report);
}

TEST(DropTable, FailureUndoesTheWholeDrop) {
  TableDb f(200);
  const auto before = ReadFileBytes(Utf8(f.db->Name));
  int failures = 0;
  // Moves the failure point through the drop, trying n = 1, 4, 7 and so on, until one drop gets
  // through. The same database is used each time, so every round depends on the undo of the round
  // before.
  for (int n = 1; n <= 40; n += 3) {
    sys::SetFailAfter(n, EIO);
    bool raised = false;
    try {
      f.db->DropTableStorage(u"T", false);
    } catch (const rt::Error&) {
      raised = true;
    }
    sys::ClearFaults();
    if (!raised) break;
    ++failures;
    EXPECT_EQ(ReadFileBytes(Utf8(f.db->Name)), before) << n;
    // The undo also refreshes TableDefs, so the table must still be found there and not just in
    // the file.
    EXPECT_TRUE(f.db->GetTableDefs()->Find(u"T")) << n;
  }
  // Guards the sweep itself: if the first drops succeeded, the loop would end early and the undo
  // would hardly have been tried.
  EXPECT_GT(failures, 3);
}

TEST(DropQuery, RemovesItsRowsOnly) {
  TableDb f(0);
  // The top bit makes this id negative as an int32_t, which the drop must treat as a normal id.
  const int32_t q = static_cast<int32_t>(0x80000020u);
  AddObjectRow(*f.db, 5, u"Q One", q);
  AddObjectRow(*f.db, 1, u"Q One", 4242);  // a table row of the same name stays
  AddAceRows(*f.db, 2, q);
  auto mq = Sys(*f.db, u"MSYSQUERIES");
  storage::TableDescriptor d = mq->Descriptor;
  std::vector<rt::Variant> row(d.Columns.size(), rt::Variant::Null());
  row[static_cast<size_t>(ColumnOf(d, u"OBJECTID"))] = q;
  row[static_cast<size_t>(ColumnOf(d, u"ATTRIBUTE"))] = uint8_t{0};
  InsertCatalogRow(*f.db, d, row);
  // InsertCatalogRow works on the descriptor it is given, here a copy, so the copy is put back for
  // later readers of the collection's entry.
  mq->Descriptor = d;

  // The brackets are stripped before the comparison, so this matches the row stored as "Q One".
  f.db->DeleteQueryCatalogRows(u"[Q One]");
  EXPECT_EQ(f.ObjectRows(5, u"Q One"), 0);
  EXPECT_EQ(f.ObjectRows(1, u"Q One"), 1);
  EXPECT_EQ(f.AceRowsOf(q), 0);
  EXPECT_EQ(Rows(*f.db, u"MSYSQUERIES").rows.size(), 0u);
}

TEST(Split, FrontEndDropAndLinkRows) {
  TableDb f(200);
  auto rel = f.db->CreateRelation(rt::Variant(u"TRel"), rt::Variant(u"Other"), rt::Variant(u"T"), rt::Variant(2));
  rel->AddFieldPair(u"Id", u"Id");
  f.db->GetRelations()->Append(rel);
  const int32_t relId = static_cast<int32_t>(0x80000008u);
  ASSERT_EQ(f.AceRowsOf(relId), 1);
  const int32_t pagesBefore = f.db->TotalPages;
  const auto dataPages = storage::FindAllDataPages(f.db->FileState(), f.db->TotalPages, f.tdef);

  f.db->BeginTrans();
  // The list is split at '|'. The second "t" names the same table, the empty part and "Nope" name
  // none, so the count is 1.
  EXPECT_EQ(f.db->BulkDropMovedTablesForSplit(u"T| t || Nope "), 1);
  f.db->RefreshPageDirectoryNow();
  EXPECT_EQ(f.db->GetRelations()->Count(), 0);
  EXPECT_EQ(f.ObjectRows(8, u"TRel"), 0);
  EXPECT_EQ(f.AceRowsOf(relId), 0);
  EXPECT_EQ(f.AceRowsOf(f.tdef), 0);
  EXPECT_EQ(Rows(*f.db, u"MSYSRELATIONSHIPS").rows.size(), 0u);
  // A released page reads as type 9, so this shows that each former data page was given back.
  for (int32_t p : dataPages) EXPECT_EQ(f.PageType(p), 9);

  const int32_t parent = f.db->GetTablesParentId();
  EXPECT_EQ(parent, static_cast<int32_t>(0xF0000002u));
  const int32_t id = f.db->GetNextSyntheticObjectId();
  EXPECT_EQ(id, static_cast<int32_t>(0x80000008u));  // the relationship's row went with the table
  const std::u16string back = f.s.Path("back.accdb");
  // Two rows to compare: "T" of type 6 with an empty foreign name, and "U" of type 1 with a
  // foreign name given. The checks below expect "T" to get its own name as FOREIGNNAME, and "U" to
  // keep neither DATABASE nor FOREIGNNAME.
  f.db->FastInsertCatalogObject(id, parent, u"T", 6, back, u";DATABASE=" + back, u"");
  f.db->FastInsertCatalogObject(id + 1, parent, u"U", 1, back, u";DATABASE=" + back, u"x");
  EXPECT_EQ(f.AceRowsOf(id), 1);  // the parent has no access rows: the owner value stands in
  // The table's separate usage-map page stays and is the file's last page.
  EXPECT_EQ(f.db->PrepareShrinkTrailingFreePages(), pagesBefore);
  EXPECT_EQ(f.db->TotalPages, pagesBefore);
  f.db->CommitTrans();

  for (auto& row : Rows(*f.db, u"MSYSOBJECTS").rows) {
    const std::u16string name = CatalogText(Cell(*f.db, u"MSYSOBJECTS", row, u"NAME"));
    if (name == u"T") {
      EXPECT_EQ(CatalogLong(Cell(*f.db, u"MSYSOBJECTS", row, u"TYPE")), 6);
      // The connect text only repeats the path, so it is stored as Null.
      EXPECT_TRUE(Cell(*f.db, u"MSYSOBJECTS", row, u"CONNECT").isNull());
      EXPECT_EQ(Utf8(CatalogText(Cell(*f.db, u"MSYSOBJECTS", row, u"FOREIGNNAME"))), "T");
    } else if (name == u"U") {
      EXPECT_TRUE(Cell(*f.db, u"MSYSOBJECTS", row, u"DATABASE").isNull());
      EXPECT_TRUE(Cell(*f.db, u"MSYSOBJECTS", row, u"FOREIGNNAME").isNull());
    }
  }
  f.db->Close();
  f.db = f.s.Open("t.accdb");
  auto link = f.db->GetTableDefs()->Find(u"T");
  ASSERT_TRUE(link);
  // CONNECT was stored as Null, so the text found after reopening has to be put together from the
  // row's other values.
  EXPECT_EQ(Utf8(link->Connect), ";DATABASE=" + Utf8(back));
}

TEST(Split, BackEndLosesInterfaceObjects) {
  TableDb f(0);
  AddObjectRow(*f.db, -32768, u"Form1", static_cast<int32_t>(0x80000010u));
  AddObjectRow(*f.db, -32764, u"Report1", static_cast<int32_t>(0x80000011u));
  AddObjectRow(*f.db, 5, u"Query1", static_cast<int32_t>(0x80000012u));
  // A query row whose name starts with MSys is not removed, so BulkRemoveQueries counts 1 for the
  // two rows of type 5.
  AddObjectRow(*f.db, 5, u"MSysKeep", static_cast<int32_t>(0x80000013u));
  AddAceRows(*f.db, 2, static_cast<int32_t>(0x80000010u));
  f.db->BeginTrans();
  EXPECT_EQ(f.db->BulkRemoveQueries(), 1);
  EXPECT_EQ(f.ObjectRows(5, u"Query1"), 0);
  EXPECT_EQ(f.db->BulkRemoveUiObjectsFromBackend(), 2);
  f.db->RefreshPageDirectoryNow();
  f.db->CommitTrans();
  EXPECT_EQ(f.ObjectRows(-32768, u"Form1"), 0);
  EXPECT_EQ(f.ObjectRows(-32764, u"Report1"), 0);
  EXPECT_EQ(f.ObjectRows(5, u"MSysKeep"), 1);
  EXPECT_EQ(f.AceRowsOf(static_cast<int32_t>(0x80000010u)), 0);
  EXPECT_TRUE(f.db->GetTableDefs()->Find(u"T"));
  // The loaded QueryDefs collection must follow the deleted rows too, not just MSysObjects.
  EXPECT_EQ(f.db->GetQueryDefs()->items().Count(), 0);
}

// A split step whose catalog write fails (each durable operation in turn,
// with the transaction's pages written through to the file) raises, and the
// rollback leaves the file byte for byte as it was; once the fault falls past
// the step, the step has done all of its work. A step that passed a failed
// write over would answer without raising and leave catalog rows behind.
TEST(Split, ACatalogWriteThatFailsFailsTheWholeStep) {
  // For each case, prepare runs once and its result becomes the baseline; run is the step under
  // test, repeated with a later failure point each time; expectDone checks the first run that gets
  // through.
  const struct {
    const char* step;
    std::function<void(Database&)> prepare;
    std::function<void(Database&)> run;
    std::function<void(TableDb&)> expectDone;
  } cases[] = {
      {"front end: drop the moved table",
       [](Database& db) {
         auto rel = db.CreateRelation(rt::Variant(u"TRel"), rt::Variant(u"Other"), rt::Variant(u"T"), rt::Variant(2));
         rel->AddFieldPair(u"Id", u"Id");
         db.GetRelations()->Append(rel);
       },
       [](Database& db) { db.BulkDropMovedTablesForSplit(u"T"); },
       [](TableDb& f) {
         EXPECT_EQ(f.ObjectRows(1, u"T"), 0);
         EXPECT_EQ(f.ObjectRows(8, u"TRel"), 0);
         EXPECT_EQ(f.AceRowsOf(f.tdef), 0);
         EXPECT_EQ(Rows(*f.db, u"MSYSRELATIONSHIPS").rows.size(), 0u);
       }},
      {"back end: remove the forms, reports and queries",
       [](Database& db) {
         AddObjectRow(db, -32768, u"Form1", static_cast<int32_t>(0x80000010u));
         AddObjectRow(db, -32764, u"Report1", static_cast<int32_t>(0x80000011u));
         AddObjectRow(db, 5, u"Query1", static_cast<int32_t>(0x80000012u));
         AddAceRows(db, 2, static_cast<int32_t>(0x80000010u));
       },
       [](Database& db) {
         db.BulkRemoveQueries();
         db.BulkRemoveUiObjectsFromBackend();
       },
       [](TableDb& f) {
         EXPECT_EQ(f.ObjectRows(-32768, u"Form1"), 0);
         EXPECT_EQ(f.ObjectRows(-32764, u"Report1"), 0);
         EXPECT_EQ(f.ObjectRows(5, u"Query1"), 0);
         EXPECT_EQ(f.AceRowsOf(static_cast<int32_t>(0x80000010u)), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    TableDb f(20);
    c.prepare(*f.db);
    // Closed before the bytes are read, so the baseline is the finished file with no open Database
    // holding changes to it.
    f.db->Close();
    const auto before = ReadFileBytes(f.s.dir / "t.accdb");
    int failures = 0;
    bool done = false;
    for (int n = 1; n <= 400 && !done; ++n) {
      SCOPED_TRACE(n);
      f.db = f.s.Open("t.accdb");
      f.db->BeginTrans();
      // The limit is set again in every round because each one opens the file anew.
      storage::SetPendingPageLimit(f.db->FileState(), 1);
      sys::SetFailAfter(n, EIO);
      bool raised = false;
      try {
        c.run(*f.db);
      } catch (const rt::Error&) {
        raised = true;
      }
      // The fault is cleared before anything else touches the file; otherwise the rollback or the
      // checks could be the operation that fails.
      sys::ClearFaults();
      storage::SetPendingPageLimit(f.db->FileState(), storage::kDefaultPendingPageLimit);
      if (raised) {
        ++failures;
        f.db->Rollback();
        f.db->Close();
        // An ASSERT, because each later round starts from this file and would mean nothing once it
        // differs from the baseline.
        ASSERT_EQ(ReadFileBytes(f.s.dir / "t.accdb"), before);
        continue;
      }
      done = true;
      // Runs inside the still open transaction, so it sees the step's changes although they are
      // rolled back right after.
      c.expectDone(f);
      f.db->Rollback();
      f.db->Close();
    }
    EXPECT_TRUE(done);
    // Requires that the sweep really hit the step several times before a run got through.
    EXPECT_GT(failures, 3);
  }
}

TEST(Split, ShrinkAndRefreshOnClosedOrSmallFiles) {
  Scratch s;
  DatabasePtr db = s.Create("a.accdb");
  // Every page from 52 up is free in a blank file.
  db->BeginTrans();
  EXPECT_EQ(db->PrepareShrinkTrailingFreePages(), 52);
  db->Rollback();
  db->Close();
  // On a closed database the shrink step changes nothing and answers with the page count it
  // already has.
  EXPECT_EQ(db->PrepareShrinkTrailingFreePages(), db->TotalPages);
  db->RefreshPageDirectoryNow();  // nothing for a closed database
  EXPECT_EQ(db->BulkDropMovedTablesForSplit(u"T"), 0);
}

}  // namespace
}  // namespace objects::testing
