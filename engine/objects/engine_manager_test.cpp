// The process engine behind DataEngine: mode checks, the shared engine and
// the forwarding that never raises.
#include <gtest/gtest.h>

#include "engine/objects/engine_manager.h"
#include "engine/objects/objects_test_util.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"

namespace objects::testing {
namespace {

// The padded lower-case mode and the empty one must both give an engine; any other mode must raise
// with the exact number, source and text.
TEST(EngineManager, Modes) {
  auto e = EngineManager::CreateDataEngine(u" native ");
  ASSERT_TRUE(e);
  EXPECT_EQ(Utf8(e->EngineName()), "Quorindale Native Engine");
  EXPECT_EQ(Utf8(e->EngineVersion()), "Quorindale Native 12.0 (In-Process)");
  EXPECT_TRUE(EngineManager::CreateDataEngine(u""));
  try {
    EngineManager::CreateDataEngine(u"ace");
    ADD_FAILURE();
  } catch (const rt::Error& err) {
    // 5101 is hex 13ED, added to the object-error base 80040000.
    EXPECT_EQ(err.number, static_cast<int32_t>(0x800413ED));
    EXPECT_EQ(Utf8(err.source), "EngineManager.CreateDataEngine");
    EXPECT_EQ(Utf8(err.description),
              "Red-Line Policy Violation: External engine mode 'ACE' is prohibited. Quorindale Studio operates "
              "exclusively on NATIVE.");
  }
}

TEST(NativeEngine, ForwardsWithoutRaising) {
  Scratch s;
  auto e = EngineManager::CreateDataEngine(u"NATIVE");
  // Opening a file that does not exist gives null, and the calls after it must fail quietly with
  // no database open.
  EXPECT_EQ(e->OpenDatabase(s.Path("missing.accdb"), false, false), nullptr);
  EXPECT_FALSE(e->IsOpen());
  EXPECT_FALSE(e->Execute(u"DELETE FROM x"));
  EXPECT_TRUE(e->GetTableNames().empty());

  DatabasePtr db = e->CreateDatabase(s.Path("n.accdb"));
  ASSERT_TRUE(db);
  EXPECT_TRUE(e->IsOpen());
  EXPECT_EQ(Utf8(e->DatabasePath()), Utf8(s.Path("n.accdb")));
  EXPECT_TRUE(e->GetTableNames().empty());  // only MSys tables in a new file
  // Existence checks see the system table that the listing above hides.
  EXPECT_TRUE(e->TableExists(u"MSysObjects"));
  EXPECT_FALSE(e->TableExists(u"Nope"));
  EXPECT_FALSE(e->QueryExists(u"Nope"));
  EXPECT_TRUE(e->OpenRecordset(u"SELECT * FROM MSysObjects", 2).isNothing());  // an engine without the SQL layer

  e->BeginTrans();
  e->BeginTrans();  // no nesting, no error
  EXPECT_TRUE(storage::IsTransactionActive(db->FileState()));
  e->CommitTrans();
  EXPECT_FALSE(storage::IsTransactionActive(db->FileState()));
  e->CommitTrans();  // nothing to do

  // Snapshot taken after the commit and before the next transaction; the file must match it byte
  // for byte once Close has rolled back.
  const auto bytes = ReadFileBytes(Utf8(db->Name));
  e->BeginTrans();
  AddAceRows(*db, 50, 9);
  e->Close();  // rolls back first
  // The test's own pointer keeps the object alive, so it can see that the database itself was
  // closed, not merely released.
  EXPECT_FALSE(db->IsOpen);
  EXPECT_FALSE(e->IsOpen());
  EXPECT_EQ(Utf8(e->DatabasePath()), "");
  EXPECT_EQ(ReadFileBytes(Utf8(s.Path("n.accdb"))), bytes);

  EXPECT_TRUE(e->CompactDatabase(s.Path("n.accdb"), s.Path("n2.accdb")));
  // The destination is the source again, spelled with a leading space and in upper case;
  // compacting a file onto itself must be refused.
  EXPECT_FALSE(e->CompactDatabase(s.Path("n.accdb"), u" " + rt::UpperCase(s.Path("n.accdb"))));

  // Passes the path alone, so the dispatch entry has to fill in both optional arguments.
  rt::Arg a[1] = {rt::Arg(rt::Variant(s.Path("n.accdb")))};
  rt::Variant v = e->Invoke(u"OpenDatabase", rt::CallKind::Method, rt::Args(a));
  EXPECT_FALSE(v.isNothing());
  EXPECT_TRUE(e->Invoke(u"IsOpen", rt::CallKind::Get, {}).boolean());
}

}  // namespace
}  // namespace objects::testing
