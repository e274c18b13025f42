// db.getInfo, db.verifyOnly and db.backup through the core over its socket.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// Builds a params object with one member. Quote supplies the quotes around the path, which is why
// none are written here.
std::string PathParam(const char* key, const std::string& path) { return std::string("{\"") + key + "\":" + Quote(path) + "}"; }

// The order of the steps matters: the refusals need a core with nothing open, and the later
// db.getInfo calls show that no verification closed the database.
TEST(DatabaseInfo, InfoDescribesTheOpenDatabaseAndVerifyLeavesItOpen) {
  CoreSession core;
  const std::string path = core.Path("Shop.accdb");
  // The title is stored as " Shop " with spaces on both sides, so that the appTitle check below
  // proves the trimming.
  MakeDatabase(path, {u"CREATE TABLE Orders (Id LONG)", u"CREATE TABLE QD_SysAppStore (ObjKey TEXT(200), ObjType "
                                                        u"TEXT(20), ObjName TEXT(128), Payload MEMO, UpdatedUtc TEXT(32))",
                      u"INSERT INTO QD_SysAppStore (ObjKey, ObjType, ObjName, Payload) VALUES ('Config:app_config', "
                      u"'Config', 'app_config', '{\"appTitle\":\" Shop \",\"startupForm\":\"Main\",\"runtimeMode\":true}')"});

  // Nothing is open yet, so db.getInfo has nothing to describe and db.verifyOnly has no open file
  // to fall back on.
  test::Answer none = core.Call("db.getInfo");
  EXPECT_EQ(none.code, "DB_NOT_OPEN");
  EXPECT_EQ(none.source, "QuorindaleCore.HandleDbGetInfo");
  test::Answer noPath = core.Call("db.verifyOnly");
  EXPECT_EQ(noPath.code, "INVALID_ARGUMENT");
  EXPECT_EQ(noPath.nativeCode, 3024);
  EXPECT_EQ(noPath.message, "Missing filePath parameter.");

  test::Answer open = core.Open(path);
  test::Answer info = core.Call("db.getInfo");
  ASSERT_TRUE(info.ok) << info.raw;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that also fixes the order of the members. It stops before the table count, which is compared
  // with the answer of db.open instead of a fixed number.
  EXPECT_EQ(info.data.rfind(R"({"dbId":"db_1","displayName":"Shop.accdb","readOnly":false,"tableCount":)", 0), 0u)
      << info.data;
  EXPECT_EQ(info.Get("/readOnly"), "false");
  EXPECT_EQ(info.Get("/tableCount"), open.Get("/tableCount"));
  EXPECT_EQ(info.Get("/queryCount"), "0");
  EXPECT_EQ(info.Get("/engineVersion"), open.Get("/engineVersion"));
  EXPECT_EQ(info.Get("/hasEmbeddedAppStore"), "true");
  EXPECT_EQ(info.Get("/startupForm"), "Main");
  EXPECT_EQ(info.Get("/runtimeMode"), "true");
  EXPECT_EQ(info.Get("/appTitle"), "Shop");
  // The member protectedRuntime belongs to the answer of db.open and must not appear in this one.
  EXPECT_EQ(info.Get("/protectedRuntime"), "<missing>");

  // Without a path the open file is checked, through a second open of its own.
  test::Answer clean = core.Call("db.verifyOnly");
  ASSERT_TRUE(clean.ok) << clean.raw;
  EXPECT_EQ(clean.Get("/errors"), "0");
  EXPECT_NE(clean.Get("/report"), "");
  EXPECT_TRUE(core.Call("db.getInfo").ok);

  test::Answer missing = core.Call("db.verifyOnly", PathParam("filePath", core.Path("nowhere.accdb")));
  EXPECT_EQ(missing.code, "VERIFY_FAILED");
  EXPECT_EQ(missing.category, "IO");
  EXPECT_NE(missing.nativeCode, 0);

  // A copy whose length no longer matches its pages.
  const std::string damaged = core.Path("damaged.accdb");
  std::filesystem::copy_file(path, damaged);
  // The bytes are appended to the copy, so the database that the core holds open stays intact.
  std::ofstream(damaged, std::ios::app | std::ios::binary) << std::string(100, 'x');
  test::Answer bad = core.Call("db.verifyOnly", PathParam("filePath", damaged));
  // Both outcomes are right: the engine may open the file and count errors, or refuse it. Only a
  // successful answer with 0 errors fails the test.
  if (bad.ok) {
    EXPECT_NE(bad.Get("/errors"), "0") << bad.raw;
  } else {
    EXPECT_EQ(bad.code, "VERIFY_FAILED") << bad.raw;
  }
  EXPECT_TRUE(core.Call("db.getInfo").ok);
}

TEST(DatabaseInfo, BackupCopiesTheOpenFileAndRefusesItsOwnPath) {
  CoreSession core;
  const std::string path = core.Path("Shop.accdb");
  MakeDatabase(path, {u"CREATE TABLE Orders (Id LONG)", u"INSERT INTO Orders VALUES (7)"});

  // The destination is a usable one, so the closed database is the only reason left for the
  // refusal.
  test::Answer closed = core.Call("db.backup", PathParam("dstPath", core.Path("b.accdb")));
  EXPECT_EQ(closed.code, "DB_NOT_OPEN");
  core.Open(path);

  const std::string link = core.Path("alias.accdb");
  std::filesystem::create_symlink(path, link);
  // Each entry reaches a different check: blanks are trimmed to an empty path, shop.ACCDB equals
  // the open path when case is ignored, and the link has another name, so only IsSameFile can
  // catch it.
  const struct {
    std::string dst;
    int64_t native;
    std::string message;
  } refused[] = {{"   ", 3001, "dstPath is required."},
                 {core.Path("shop.ACCDB"), 3000, "dstPath must differ from active database path."},
                 {link, 3000, "dstPath must differ from active database path."}};
  for (const auto& c : refused) {
    test::Answer a = core.Call("db.backup", PathParam("dstPath", c.dst));
    EXPECT_EQ(a.code, "INVALID_ARGUMENT") << c.dst;
    EXPECT_EQ(a.nativeCode, c.native) << c.dst;
    EXPECT_EQ(a.message, c.message) << c.dst;
  }

  const std::string dst = core.Path("copy.accdb");
  // A file already at the destination must be replaced, not refused.
  std::ofstream(dst) << "an older file";
  // The blanks around the path are trimmed, and the answer is expected to show the path without
  // them.
  test::Answer backup = core.Call("db.backup", PathParam("dstPath", "  " + dst + "  "));
  ASSERT_TRUE(backup.ok) << backup.raw;
  EXPECT_EQ(backup.data, "{\"backedUp\":true,\"dstPath\":" + Quote(dst) +
                             ",\"bytes\":" + std::to_string(std::filesystem::file_size(path)) + "}");
  // Reading the row back through the copy shows that it is a working database and not just a file
  // of the right length.
  EXPECT_EQ(test::ReadRows(dst, u"Orders").at(0).at("Id"), "7");

  // The folder does not exist, so the copy itself fails, and the system's number has to arrive
  // unchanged as nativeCode.
  test::Answer noFolder = core.Call("db.backup", PathParam("dstPath", core.Path("none/x.accdb")));
  EXPECT_EQ(noFolder.code, "BACKUP_FAILED");
  EXPECT_EQ(noFolder.nativeCode, ENOENT);
  EXPECT_EQ(noFolder.message, "CopyFileW failed for destination: " + core.Path("none/x.accdb"));
}

}  // namespace
}  // namespace core
