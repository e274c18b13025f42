// Opening, creating, closing, transactions, containers, verification and the
// lock-file check of databases made by this program.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/objects/containers.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/objects/sql_layer_test_util.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "sys/file.h"

namespace objects::testing {
namespace {

// Rows of 250-byte SIDs that fill the blank template's released pages and
// make the file grow.
constexpr int kGrowRows = 2200;

// A failed open throws before OpenDatabase reaches its last step, the assignment to
// CurrentDatabase, so the pointer is still null at the end of the test. BeginTrans then has no
// database to forward to and raises 3034 on the base: 0x80040000 + 3034 = 0x80040BDA.
TEST(DBEngine, OpenDatabaseErrors) {
  Scratch s;
  EXPECT_EQ(Utf8(s.engine->Version()), "12.0");
  // The name is trimmed before the lookup, so three spaces end up as an empty name in the message.
  // The number is 0x80040000 + 3024.
  ExpectError([&] { s.engine->OpenDatabase(u"   "); }, static_cast<int32_t>(0x80040BD0), u"DBEngine.OpenDatabase",
              u"Could not find file ''.");
  try {
    s.Open("missing.accdb");
    // Reached only if the open did not throw; without it a wrongly successful open would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 3024));
    EXPECT_EQ(Utf8(e.source), "DBEngine.OpenDatabase");
  }
  EXPECT_EQ(s.engine->CurrentDatabase, nullptr);
  ExpectError([&] { s.engine->BeginTrans(); }, static_cast<int32_t>(0x80040BDA), u"DBEngine.BeginTrans",
              u"No active database for transaction.");
}

// With no options the extension decides, in either case: a.MDB becomes Jet 4.0 and d.accdb ACE
// 12.0. A numeric option wins over the extension, so 128 turns b.mdb into ACE 12.0 and 64 turns
// c.accdb into Jet 4.0.
TEST(DBEngine, CreateChoosesTheFormat) {
  Scratch s;
  ScopedEnv env("QUORINDALE_TEMPLATE_DIR", InstalledTemplates().c_str());
  struct Case {
    const char* name;
    rt::Variant options;
    const char* format;
  } cases[] = {{"a.MDB", rt::Missing(), "Jet 4.0 (Dedodu 2000-2003)"},
               {"b.mdb", rt::Variant(int32_t{128}), "ACE 12.0 (Dedodu 2007)"},
               {"c.accdb", rt::Variant(int32_t{64}), "Jet 4.0 (Dedodu 2000-2003)"},
               {"d.accdb", rt::Missing(), "ACE 12.0 (Dedodu 2007)"}};
  for (const Case& c : cases) {
    // The expectations are shared by all the cases, so the trace is what tells which file name
    // failed.
    SCOPED_TRACE(c.name);
    DatabasePtr db = s.engine->CreateDatabase(s.Path(c.name), rt::Missing(), c.options);
    EXPECT_EQ(Utf8(db->GetVersion()), c.format);
    // Creation ends in an open, so every new database takes over as the current one from the case
    // before it.
    EXPECT_EQ(s.engine->CurrentDatabase, db);
    EXPECT_TRUE(db->Updatable());
  }
  // Here the number is the plain 3024, without the 0x80040000 base that a blank name gets from
  // OpenDatabase.
  ExpectError([&] { s.engine->CreateDatabase(u"  "); }, 3024, u"DBEngine.CreateDatabase");
}

TEST(DBEngine, WorkspacesForwardToTheirEngine) {
  Scratch s;
  auto ws = s.engine->Workspaces();
  EXPECT_EQ(ws->Count(), 1);
  // The number 0 and the text "0" must lead to the same object. Index 1 is already past the end
  // and throws, whereas the containers collection answers null for an unknown index.
  auto w0 = ws->Item(rt::Variant(int32_t{0}));
  EXPECT_EQ(w0, ws->Item(rt::Variant(u"0")));
  EXPECT_EQ(Utf8(w0->Name), "#Default Workspace#");
  EXPECT_EQ(w0->GetEngine(), s.engine);
  EXPECT_THROW(ws->Item(rt::Variant(int32_t{1})), rt::Error);

  DatabasePtr made = w0->CreateDatabase(s.Path("w.accdb"));
  made->Close();
  // Opens by member name, which also exercises the dispatch table and the argument handling. The
  // result comes back as an object variant and has to be cast to Database before use.
  rt::Arg args[1] = {rt::Arg(rt::Variant(s.Path("w.accdb")))};
  rt::Variant v = w0->Invoke(u"OpenDatabase", rt::CallKind::Method, rt::Args(args));
  auto db = std::dynamic_pointer_cast<Database>(v.object());
  ASSERT_TRUE(db);
  // The workspace keeps no current database of its own. The open is recorded in the engine, which
  // is why the engine's BeginTrans on the next line acts on db.
  EXPECT_EQ(s.engine->CurrentDatabase, db);
  s.engine->BeginTrans();
  EXPECT_TRUE(storage::IsTransactionActive(db->FileState()));
  s.engine->Rollback();

  // A workspace never given an engine works on one of its own.
  Workspace lone;
  // The first GetEngine call creates the private engine and the second must find it again; it may
  // never be the fixture's engine.
  EXPECT_TRUE(lone.GetEngine());
  EXPECT_NE(lone.GetEngine(), s.engine);
}

TEST(Database, LifeCycleAndValidity) {
  Scratch s;
  DatabasePtr db = s.Create("life.accdb");
  EXPECT_TRUE(db->IsOpen);
  EXPECT_GT(db->FileNumber, 0);
  // The collections are created once and then handed out again, so a caller that keeps one sees
  // the same object as later callers.
  EXPECT_EQ(db->GetQueryDefs(), db->GetQueryDefs());
  EXPECT_EQ(db->GetRelations(), db->GetRelations());
  EXPECT_EQ(db->GetContainers(), db->GetContainers());
  EXPECT_TRUE(db->GetTableDefs()->Find(u"msysobjects"));
  EXPECT_TRUE(db->GetTableDefs()->Find(u"MSysRelationships"));
  EXPECT_FALSE(db->IsCompiledLocked);

  db->Close();
  EXPECT_FALSE(db->IsOpen);
  EXPECT_EQ(db->FileNumber, 0);
  // 0x80040D5C is 0x80040000 + 3420, the error that members of a closed database raise, whether
  // called directly or by name.
  ExpectError([&] { db->GetName(); }, static_cast<int32_t>(0x80040D5C), u"Database.Name",
              u"Object invalid or no longer set.");
  ExpectError([&] { db->Invoke(u"TableDefs", rt::CallKind::Get, {}); }, static_cast<int32_t>(0x80040D5C),
              u"Database.TableDefs");
  // Close does not clear the engine's CurrentDatabase. The call therefore still reaches the closed
  // database, and the error comes from Database.BeginTrans instead of the engine's "no active
  // database".
  ExpectError([&] { s.engine->BeginTrans(); }, static_cast<int32_t>(0x80040D5C), u"Database.BeginTrans");
  // A second Close must be harmless, and IsCompiledLocked must stay readable by name after
  // closing, unlike TableDefs above.
  db->Close();
  EXPECT_FALSE(db->Invoke(u"IsCompiledLocked", rt::CallKind::Get, {}).boolean());

  // The upper-case extension alone makes the database locked. Updatable is then false while
  // ReadOnly stays false, so code that tests ReadOnly alone would miss this case.
  DatabasePtr locked = s.Create("app.ACCDE");
  EXPECT_TRUE(locked->IsCompiledLocked);
  EXPECT_FALSE(locked->Updatable());
  EXPECT_FALSE(locked->ReadOnly);
}

TEST(Database, TransactionsCommitRollbackAndClose) {
  Scratch s;
  DatabasePtr db = s.Create("tx.accdb");
  // The page count in memory and the bytes on disk are both kept as a baseline, because a rollback
  // has to restore the two together.
  const int32_t before = db->TotalPages;
  const auto fileBefore = ReadFileBytes(Utf8(db->Name));

  db->BeginTrans();
  EXPECT_THROW(db->BeginTrans(), rt::Error);  // the page writer refuses a second one
  // 2200 rows with 250-byte SIDs carry 550,000 bytes, more than 134 pages of 4096, so the
  // transaction has to add pages and not just fill existing ones.
  AddAceRows(*db, kGrowRows, 77, 250);
  const int32_t grown = db->TotalPages;
  EXPECT_GT(grown, before);
  db->Rollback();
  // A count left at the grown value would point past the end of the restored file.
  EXPECT_EQ(db->TotalPages, before);
  EXPECT_EQ(Rows(*db, u"MSYSACES").rows.size(), 0u);
  EXPECT_EQ(ReadFileBytes(Utf8(db->Name)), fileBefore);

  db->BeginTrans();
  AddAceRows(*db, kGrowRows, 77, 250);
  db->CommitTrans();
  // The same rows must reach the same page count as in the rolled-back attempt, which shows that
  // the rollback left no pages marked as taken.
  EXPECT_EQ(db->TotalPages, grown);
  const auto committed = ReadFileBytes(Utf8(db->Name));

  // Closing inside a transaction rolls it back.
  db->BeginTrans();
  // The uncommitted rows use 78 instead of 77. If Close kept them, the reopened table would hold
  // 2500 rows and not 2200.
  AddAceRows(*db, 300, 78);
  db->Close();
  EXPECT_EQ(ReadFileBytes(Utf8(s.Path("tx.accdb"))), committed);
  DatabasePtr again = s.Open("tx.accdb");
  EXPECT_EQ(Rows(*again, u"MSYSACES").rows.size(), static_cast<size_t>(kGrowRows));
}

TEST(Database, RefreshSeesAnotherWriter) {
  Scratch s;
  DatabasePtr db = s.Create("shared.accdb");
  // A second engine opens the same file, so the write goes through a Database object whose cached
  // state db does not share.
  auto other = std::make_shared<DBEngine>();
  DatabasePtr second = other->OpenDatabase(db->Name);
  AddAceRows(*second, kGrowRows, 5, 250);
  second->Close();
  // Read after the other writer has closed, yet still the old count: db notices the growth only in
  // RefreshIfFileChanged.
  const int32_t pages = db->TotalPages;
  db->RefreshIfFileChanged();
  EXPECT_GT(db->TotalPages, pages);
  EXPECT_EQ(Rows(*db, u"MSYSACES").rows.size(), static_cast<size_t>(kGrowRows));
}

TEST(Containers, FreshDatabaseAndDocuments) {
  Scratch s;
  DatabasePtr db = s.Create("docs.accdb");
  auto c = db->GetContainers();
  EXPECT_EQ(c->Count(), 4);
  EXPECT_EQ(Utf8(c->Item(rt::Variant(u"forms"))->Name), "Forms");
  // Unknown names and indexes give null, not an error. The four containers have indexes 0 to 3, so
  // 4 is the first one out of range.
  EXPECT_EQ(c->Item(rt::Variant(u"Tables")), nullptr);
  EXPECT_EQ(c->Item(rt::Variant(int32_t{4})), nullptr);
  EXPECT_EQ(Utf8(c->Item(rt::Variant(int32_t{3}))->Name), "Scripts");
  EXPECT_EQ(c->Item(rt::Variant(u"Forms"))->Documents()->Count(), 0);

  // Of these three rows only one may be listed: ORDERS differs from Orders in case alone and is
  // dropped in favour of the first, and names starting with a tilde are left out.
  AddObjectRow(*db, -32768, u"Orders", static_cast<int32_t>(0x80000010u));
  AddObjectRow(*db, -32768, u"ORDERS", static_cast<int32_t>(0x80000011u));
  AddObjectRow(*db, -32768, u"~TMP", static_cast<int32_t>(0x80000012u));
  AddObjectRow(*db, -32764, u"Invoice", static_cast<int32_t>(0x80000013u));
  AddObjectRow(*db, -32761, u"Module1", static_cast<int32_t>(0x80000014u));
  AddObjectRow(*db, -32766, u"AutoExec", static_cast<int32_t>(0x80000015u));
  // The Forms documents were already read as empty above; closing and reopening makes the list
  // come from the rows now in the file.
  db->Close();
  db = s.Open("docs.accdb");
  auto forms = db->GetContainers()->Item(rt::Variant(u"Forms"))->Documents();
  EXPECT_EQ(forms->Count(), 1);
  EXPECT_EQ(Utf8(forms->Item(rt::Variant(u"orders"))->Name), "Orders");
  EXPECT_EQ(forms->Item(rt::Variant(u"~TMP")), nullptr);
  for (const char16_t* name : {u"Reports", u"Modules", u"Scripts"})
    EXPECT_EQ(db->GetContainers()->Item(rt::Variant(name))->Documents()->Count(), 1) << Utf8(name);
  rt::Arg a[1] = {rt::Arg(rt::Variant(u"Forms"))};
  // With an argument the property returns the named container itself, not the collection.
  auto byName = db->Invoke(u"Containers", rt::CallKind::Get, rt::Args(a));
  EXPECT_EQ(std::dynamic_pointer_cast<Container>(byName.object())->Documents()->Count(), 1);
}

TEST(Verify, ReportsWithoutWriting) {
  Scratch s;
  DatabasePtr db = s.Create("v.accdb");
  std::u16string report;
  EXPECT_EQ(db->VerifyOnly(report), 0);
  EXPECT_NE(Utf8(report).find("Target: " + Utf8(db->Name) + "\r\n"), std::string::npos);
  EXPECT_NE(Utf8(report).find("Verification finished. Errors: 0\r\nNo database bytes were modified.\r\n"),
            std::string::npos);

  const auto bytes = ReadFileBytes(Utf8(db->Name));
  // Repair is refused even for a database that has just verified without errors, and the engine's
  // wrapper reports the same source because it forwards to the database. 0x80040D3E is 0x80040000
  // + 3390.
  ExpectError([&] { db->VerifyAndRepair(); }, static_cast<int32_t>(0x80040D3E), u"Database.VerifyAndRepair");
  ExpectError([&] { s.engine->VerifyAndRepairDatabase(db->Name, rt::Missing()); }, static_cast<int32_t>(0x80040D3E),
              u"Database.VerifyAndRepair");
  EXPECT_EQ(ReadFileBytes(Utf8(db->Name)), bytes);

  // Extra bytes after the last page, and a page 1 of the wrong type.
  {
    std::ofstream out(Utf8(db->Name), std::ios::binary | std::ios::app);
    out << "xyz";
  }
  // Pins the page count to the size before the append. The expected size in the report is pages
  // times 4096, so the three added bytes are the one error counted.
  db->TotalPages = static_cast<int32_t>(bytes.size() / 4096);
  EXPECT_EQ(db->VerifyOnly(report), 1);
  EXPECT_NE(Utf8(report).find("Actual bytes: " + std::to_string(bytes.size() + 3) + "\r\nExpected bytes: " +
                              std::to_string(bytes.size()) + "\r\n"),
            std::string::npos);
  db->Close();
  auto damaged = bytes;
  // Offset 4096 is the first byte of page 1, where its type is stored. The file is rebuilt from
  // the earlier snapshot, so the three extra bytes are gone and the type is the only error.
  damaged[4096] = 2;
  WriteFileBytes(Utf8(s.Path("v.accdb")), damaged);
  DatabasePtr d2 = s.Open("v.accdb");
  EXPECT_EQ(d2->VerifyOnly(report), 1);
  EXPECT_NE(Utf8(report).find("[ERROR] Page 1 type is not a recognized usage-map/data-page type."), std::string::npos);
  // An unusable page count ends the check with -1 instead of an error count, and the report then
  // holds nothing but the heading, the target and the fatal line.
  d2->TotalPages = 3;
  EXPECT_EQ(d2->VerifyOnly(report), -1);
  EXPECT_EQ(Utf8(report), "=== Quorindale Read-Only Verification ===\r\nTarget: " + Utf8(d2->Name) +
                              "\r\n[FATAL] Invalid database handle or page count.\r\n");
  d2->Close();
  ExpectError([&] { d2->VerifyOnly(report); }, static_cast<int32_t>(0x80040D5C), u"Database.VerifyOnly");
}

TEST(LockFile, HeldLockMakesTheDatabaseReadOnly) {
  Scratch s;
  s.Create("app.accdb")->Close();
  const std::string lockPath = s.dir / "app.laccdb";
  // The lock file exists but nobody has locked it. Its presence alone must not make the database
  // read-only, since such files can be left behind.
  WriteFileBytes(lockPath, storage::Bytes(64, 0));
  // A lock file nobody holds: writable.
  EXPECT_FALSE(IsDatabaseLockFileHeld(s.Path("app.accdb")));
  EXPECT_FALSE(s.Open("app.accdb")->ReadOnly);

  // Another open file description holding a lock on it (as another process would).
  const int holder = sys::FreeFile();
  sys::OpenFile(holder, lockPath, sys::OpenMode::ReadWrite);
  // ASSERT, because without this lock the read-only checks below would fail for the wrong reason.
  ASSERT_TRUE(sys::TryLock(holder, 0, 1, sys::LockKind::Exclusive));
  EXPECT_TRUE(IsDatabaseLockFileHeld(s.Path("app.accdb")));
  DatabasePtr db = s.Open("app.accdb");
  EXPECT_TRUE(db->ReadOnly);
  EXPECT_FALSE(db->Updatable());
  db->Close();
  // The lock file stays on disk; closing the holder drops its lock, and that is enough for the
  // check to answer false again.
  sys::CloseFile(holder);
  EXPECT_FALSE(IsDatabaseLockFileHeld(s.Path("app.accdb")));

  // The base is everything before the last dot, even in a folder name.
  const std::string folder = s.dir / "my.data";
  sys::CreateFolders(folder);
  // For the path my.data/db the last dot lies in the folder name, so the base is "my" and the lock
  // file looked for is my.ldb beside the folder, not one inside it.
  WriteFileBytes(s.dir / "my.ldb", storage::Bytes(8, 0));
  const int h2 = sys::FreeFile();
  sys::OpenFile(h2, s.dir / "my.ldb", sys::OpenMode::ReadWrite);
  ASSERT_TRUE(sys::TryLock(h2, 0, 1, sys::LockKind::Exclusive));
  EXPECT_TRUE(IsDatabaseLockFileHeld(rt::U(folder + "/db")));
  sys::CloseFile(h2);
}

}  // namespace
}  // namespace objects::testing

namespace objects::testing {
namespace {

// Counts the saved-query writes instead of making them.
struct CountingQueryWriter : ForwardingSqlLayer {
  int writes = 0;
  void PersistQueryDef(Database&, QueryDef&) override { ++writes; }
};

TEST(Database, CreateQueryDefNames) {
  Scratch s;
  DatabasePtr db = s.Create("q.accdb");
  AddObjectRow(*db, 5, u"Existing", static_cast<int32_t>(0x80000010u));
  const auto bytes = ReadFileBytes(Utf8(db->Name));
  // The name is trimmed and compared without regard to case, so " msysaces " collides with the
  // system table. A clash with a table and a clash with a query share the number 3012 and differ
  // in their text.
  ExpectError([&] { db->CreateQueryDef(rt::Variant(u" msysaces "), rt::Variant(u"SELECT 1")); }, 3012,
              u"Dedudedid Ozuvur",
              u"You have given this query the same name as an existing table in your database.\r\n\r\nYou can't give "
              u"a table and a query the same name.\r\nGive this object a name that isn't already used by another "
              u"table or query.");
  // Brackets are removed before the comparison, so [Existing] meets the type 5 row added above.
  ExpectError([&] { db->CreateQueryDef(rt::Variant(u"[Existing]"), rt::Variant(u"SELECT 2")); }, 3012,
              u"Dedudedid Ozuvur",
              u"You have given this query the same name as an existing query in your database.\r\n\r\nGive this "
              u"object a name that isn't already used by another table or query.");
  auto temp = db->CreateQueryDef(rt::Missing(), rt::Variant(u"SELECT 3"));
  EXPECT_EQ(Utf8(temp->SQL), "SELECT 3");
  EXPECT_EQ(db->GetQueryDefs()->items().Count(), 0);  // a temporary query is not listed
  // Covers both refusals and the temporary query: none of them may have written a byte.
  EXPECT_EQ(ReadFileBytes(Utf8(db->Name)), bytes);
  {
    // A named query has to be saved, and with no SQL layer to save it the creation fails with
    // 3251.
    const ScopedSqlLayer none(*db, nullptr);
    ExpectError([&] { db->CreateQueryDef(rt::Variant(u"New"), rt::Missing()); }, 3251, u"Database.CreateQueryDef");
  }

  // Declared outside the block so that it outlives the guard that lends its address to the
  // database, and so that the count can still be read.
  CountingQueryWriter writer;
  std::shared_ptr<QueryDef> q;
  {
    const ScopedSqlLayer counting(*db, &writer);
    q = db->CreateQueryDef(rt::Variant(u"New"), rt::Variant(u"SELECT 4"));
  }
  EXPECT_EQ(writer.writes, 1);
  EXPECT_EQ(db->GetQueryDefs()->Find(u"NEW"), q);

  // The flag is set by hand to reach the refusal without a lock. The member name passed in becomes
  // the part of the error source after "Database.".
  db->ReadOnly = true;
  ExpectError([&] { db->EnsureWritable(u"Execute"); }, 3027, u"Database.Execute",
              u"Cannot update. Database or object is read-only.");
}


TEST(Database, CatalogNameLookups) {
  Scratch s;
  DatabasePtr db = s.Create("n.accdb");
  AddObjectRow(*db, 5, u"Saved", static_cast<int32_t>(0x80000010u));
  // A type 5 row counts as a query and not as a table, and the query lookup ignores both case and
  // brackets.
  EXPECT_TRUE(db->HasQueryName(u"[saved]"));
  EXPECT_FALSE(db->HasTableName(u"Saved"));
  EXPECT_TRUE(db->HasTableName(u"MSysObjects"));
}

// This binary has no SQL layer: its members refuse, the catalog upkeep of a
// new link is skipped.
TEST(Database, SqlServicesMissing) {
  Scratch s;
  DatabasePtr db = s.Create("x.accdb");
  const ScopedSqlLayer none(*db, nullptr);
  ExpectError([&] { db->DLookup(u"Id", u"T"); }, rt::OnBase(3251), u"Database.RunDomainAggregate");
  ExpectError([&] { db->SetReferenceValue(u"[x]", 1); }, rt::OnBase(3251), u"Database.SetReferenceValue");
  // 438 is the Automation error for an unsupported member: the name is not offered at all, unlike
  // the two members above, which exist but refuse with 3251.
  ExpectError([&] { db->Invoke(u"GetBareName", rt::CallKind::Method, {}); }, 438);
  // Must return quietly; a throw here would fail the test.
  db->EnsureTableCatalogAndACEs(0);
}

}  // namespace
}  // namespace objects::testing
