// db.open and db.close through the core over its socket.
#include "core/database_methods.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/core_test_support.h"
#include "sys/file.h"

namespace core {
namespace {

using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// The readOnly text goes into the JSON as it stands: false gives the literal, "false" with its
// quotes gives a string, and an empty argument leaves the key out, which is how the default is
// tested.
std::string OpenParams(const std::string& path, const std::string& readOnly) {
  return "{\"filePath\":" + Quote(path) + (readOnly.empty() ? "" : ",\"readOnly\":" + readOnly) + "}";
}

TEST(DatabaseMethods, OpenAnswersTheFifteenKeysAndCloseAnnouncesItself) {
  CoreSession core;
  const std::string path = core.Path("shop.accdb");
  MakeDatabase(path, {u"CREATE TABLE Orders (Id LONG, Note TEXT(20))"});

  test::Answer open = core.Call("db.open", OpenParams(path, "false"));
  ASSERT_TRUE(open.ok) << open.raw;
  EXPECT_EQ(open.Get("/dbId"), "db_1");
  EXPECT_EQ(open.Get("/readOnly"), "false");
  EXPECT_NE(open.Get("/tableCount"), "0");
  EXPECT_EQ(open.Get("/queryCount"), "0");
  EXPECT_NE(open.Get("/engineVersion"), "<missing>");
  EXPECT_EQ(open.Get("/hasEmbeddedAppStore"), "false");
  EXPECT_EQ(open.Get("/protectedRuntime"), "false");
  EXPECT_EQ(open.Get("/hasLegacySidecar"), "false");
  EXPECT_EQ(open.Get("/autoHydratedObjects"), "0");
  EXPECT_EQ(open.Get("/startupForm"), "");
  EXPECT_EQ(open.Get("/runtimeMode"), "false");
  EXPECT_EQ(open.Get("/appTitle"), "");
  EXPECT_EQ(open.Get("/securityEnabled"), "false");
  EXPECT_EQ(open.Get("/authenticated"), "true");
  EXPECT_EQ(open.Get("/currentRole"), "Admin");
  EXPECT_TRUE(core.TakeNotifications().empty());
  EXPECT_EQ(core.LogText().find("Opened DB"), std::string::npos);  // activity is not logged

  test::Answer close = core.Call("db.close");
  EXPECT_EQ(close.data, R"({"closed":true})");
  // TakeNotifications hands over what has gathered and empties the list, so each check sees only
  // what came since the one before; the last check of this test relies on that.
  auto notes = core.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].method, "db.closed");
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","reason":"CLOSED"})");

  // A second close has no database to announce.
  EXPECT_TRUE(core.Call("db.close").ok);
  EXPECT_TRUE(core.TakeNotifications().empty());
}

TEST(DatabaseMethods, ReadOnlyUnlessTheValueIsFalse) {
  CoreSession core;
  const std::string path = core.Path("a.accdb");
  MakeDatabase(path);
  const struct {
    std::string value;
    std::string readOnly;
  } cases[] = {{"", "true"}, {"false", "false"}, {"\"false\"", "false"}, {"true", "true"}, {"\"true\"", "true"},
               {"null", "true"}};
  for (const auto& c : cases) {
    test::Answer a = core.Call("db.open", OpenParams(path, c.value));
    ASSERT_TRUE(a.ok) << a.raw;
    EXPECT_EQ(a.Get("/readOnly"), c.readOnly) << c.value;
    // Each round opens the same file over the one still open, and the id stays db_1: it does not
    // count up per open.
    EXPECT_EQ(a.Get("/dbId"), "db_1");
  }
  // Any other value is no boolean: refused, the open database kept.
  for (const char* value : {"\"FALSE\"", "\"0\"", "\"no\"", "0", "\"\""}) {
    EXPECT_EQ(core.Call("db.open", OpenParams(path, value)).code, "-32602") << value;
    // The last case above opened the file read-only, so true here shows that the refused call
    // replaced nothing. If the case list is reordered, it must still end with a value that opens
    // read-only.
    EXPECT_EQ(core.Call("db.getInfo").Get("/readOnly"), "true") << value;
  }
  // Opening another file replaces the open one without a db.closed.
  EXPECT_TRUE(core.TakeNotifications().empty());
  // A missing filePath gets the method's own error code, unlike the -32602 for a readOnly value of
  // the wrong kind.
  EXPECT_EQ(core.Call("db.open", "{}").code, "INVALID_ARGUMENT");
}

TEST(DatabaseMethods, AHeldLockFileRefusesOnlyAWritableOpen) {
  CoreSession core;
  const std::string path = core.Path("Locked.ACCDB");
  MakeDatabase(path);
  // The database ends in .ACCDB, yet its lock file ends in lower-case .laccdb: the ending is
  // matched ignoring case and replaced by the lower-case form, while the rest of the name keeps
  // its case.
  const std::string lock = core.Path("Locked.laccdb");
  { std::ofstream(lock) << ""; }
  // A lock file nobody holds does not block.
  ASSERT_TRUE(core.Call("db.open", OpenParams(path, "false")).ok);

  // Another process's lock (an open-file-description lock, as the engine
  // takes them) blocks a writable open and keeps the open database.
  const int n = sys::FreeFile();
  sys::OpenFile(n, lock, sys::OpenMode::ReadWrite);
  // The refusal below depends on this lock being held, not on the file being there: the open just
  // before succeeded with the same file present.
  ASSERT_TRUE(sys::TryLock(n, 0, 1, sys::LockKind::Exclusive));
  test::Answer refused = core.Call("db.open", OpenParams(path, "false"));
  EXPECT_EQ(refused.code, "LOCK_CONFLICT");
  EXPECT_EQ(refused.nativeCode, 3045);
  EXPECT_EQ(refused.category, "CONCURRENCY");
  EXPECT_EQ(refused.message, "External Dedudedid Ozuvur lock file detected (.laccdb/.ldb).");
  EXPECT_TRUE(core.Call("db.getInfo").code != "DB_NOT_OPEN");  // the earlier open stands
  EXPECT_TRUE(core.Call("db.open", OpenParams(path, "")).ok);   // read-only never looks
  sys::CloseFile(n);
  EXPECT_EQ(LockFilePath(u"C:\\Data\\Shop.ACCDB"), u"C:\\Data\\Shop.laccdb");
  EXPECT_EQ(LockFilePath(u"/d/a.Mdb"), u"/d/a.ldb");
  EXPECT_EQ(LockFilePath(u"/d/a.accde"), u"");
}

TEST(DatabaseMethods, AFailedOpenLeavesNoDatabaseBehind) {
  CoreSession core;
  const std::string good = core.Path("good.accdb");
  MakeDatabase(good);
  ASSERT_TRUE(core.Call("db.open", OpenParams(good, "false")).ok);
  // 8192 bytes of x make a file that exists and can be read but is no database, so the failure
  // comes out of the open itself and not from a missing path.
  const std::string bad = core.Path("bad.accdb");
  { std::ofstream(bad) << std::string(8192, 'x'); }
  test::Answer a = core.Call("db.open", OpenParams(bad, "false"));
  EXPECT_EQ(a.code, "OPEN_FAILED") << a.raw;
  EXPECT_EQ(a.category, "IO");
  EXPECT_EQ(a.source, "QuorindaleCore.HandleDbOpen");
  // The earlier database was closed for the attempt and nothing is open now.
  EXPECT_EQ(core.Call("security.getStatus").code, "DB_NOT_OPEN");
  EXPECT_TRUE(core.Call("db.close").ok);
  // Neither the failed attempt, though it closed the earlier database, nor the close with nothing
  // open announced a db.closed.
  EXPECT_TRUE(core.TakeNotifications().empty());
}

TEST(DatabaseMethods, ALegacyFolderIsReportedOnlyWithoutAStore) {
  CoreSession core;
  const std::string path = core.Path("side.accdb");
  MakeDatabase(path);
  std::filesystem::create_directories(path + ".qd_app");
  EXPECT_EQ(core.Open(path).Get("/hasLegacySidecar"), "true");
  ASSERT_TRUE(core.Call("app.saveConfig", R"({"config":{"startupForm":" Main ","appTitle":"Shop","runtimeMode":true}})").ok);
  test::Answer again = core.Open(path);
  // The folder still stands beside the file; the saved configuration has given the database a
  // store of its own, and that alone turns the flag off.
  EXPECT_EQ(again.Get("/hasLegacySidecar"), "false");
  EXPECT_EQ(again.Get("/hasEmbeddedAppStore"), "true");
  EXPECT_EQ(again.Get("/startupForm"), "Main");
  EXPECT_EQ(again.Get("/appTitle"), "Shop");
  EXPECT_EQ(again.Get("/runtimeMode"), "true");
}

}  // namespace
}  // namespace core
