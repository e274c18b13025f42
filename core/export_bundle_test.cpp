// db.exportBundle through the core over its socket.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

std::string Dir(const std::string& dir) { return "{\"dstDir\":" + Quote(dir) + "}"; }

TEST(ExportBundle, WritesTheCopyAndAManifestThatCountsTheStore) {
  CoreSession core;
  const std::string path = core.Path("Sales.accdb");
  // Types count after trimming and without regard to case, so 'Form' and 'form' make two forms and
  // '  REPORT ' one report. The Config row and the row without a type belong to no count.
  MakeDatabase(path, {u"CREATE TABLE QD_SysAppStore (ObjKey TEXT(200), ObjType TEXT(20), ObjName TEXT(128), "
                      u"Payload MEMO, UpdatedUtc TEXT(32))",
                      u"INSERT INTO QD_SysAppStore (ObjType, ObjName) VALUES ('Form', 'A')",
                      u"INSERT INTO QD_SysAppStore (ObjType, ObjName) VALUES ('  REPORT ', 'B')",
                      u"INSERT INTO QD_SysAppStore (ObjType, ObjName) VALUES ('module', 'C')",
                      u"INSERT INTO QD_SysAppStore (ObjType, ObjName) VALUES ('form', 'D')",
                      u"INSERT INTO QD_SysAppStore (ObjType, ObjName) VALUES ('Config', 'app_config')",
                      u"INSERT INTO QD_SysAppStore (ObjName) VALUES ('untyped')"});
  // The folder is a usable one here, so the missing open database alone causes this refusal.
  EXPECT_EQ(core.Call("db.exportBundle", Dir(core.Path("b"))).code, "DB_NOT_OPEN");
  core.Open(path);

  // The spaces are trimmed first, so a blank folder name is refused just like a missing one.
  test::Answer blank = core.Call("db.exportBundle", Dir("   "));
  EXPECT_EQ(blank.code, "INVALID_ARGUMENT");
  EXPECT_EQ(blank.nativeCode, 3001);
  EXPECT_EQ(blank.message, "dstDir is required.");

  const std::string dir = core.Path("bundle");
  // Holds the folder without spaces or trailing separator, since the answer repeats the cleaned
  // name and not the one given.
  const std::string expected = "{\"exported\":true,\"dstDir\":" + Quote(dir) + ",\"forms\":2,\"reports\":1,\"modules\":1}";
  // One trailing separator is dropped; the second export replaces both files.
  for (const std::string& given : {dir + "/", dir}) {
    test::Answer a = core.Call("db.exportBundle", Dir(" " + given + " "));
    ASSERT_TRUE(a.ok) << a.raw;
    EXPECT_EQ(a.data, expected);
    EXPECT_EQ(app::test::ReadWholeFile(dir + "/bundle_manifest.json"),
              R"({"schemaVersion":2,"apiVersion":1,"storageMode":"single-file","databaseFile":"Sales.accdb",)"
              R"("counts":{"forms":2,"reports":1,"modules":1}})");
    // The copy is compared byte for byte while the core still has the database open.
    EXPECT_EQ(app::test::ReadWholeFile(dir + "/Sales.accdb"), app::test::ReadWholeFile(path));
    // The manifest is written under a temporary name first, and that name must be gone once the
    // export succeeds.
    EXPECT_FALSE(std::filesystem::exists(dir + "/bundle_manifest.json.tmp"));
  }

  // Only the last folder of the path would be made, so with its parent missing the copy is the
  // step that fails, and the system's error number is passed on.
  test::Answer noParent = core.Call("db.exportBundle", Dir(core.Path("none/deeper")));
  EXPECT_EQ(noParent.code, "BUNDLE_FAILED");
  EXPECT_EQ(noParent.nativeCode, ENOENT);
  EXPECT_EQ(noParent.message, "Failed to copy database into bundle folder.");

  // The open file's own folder would have the copy land on the database.
  test::Answer own = core.Call("db.exportBundle", Dir(core.Folder()));
  EXPECT_EQ(own.code, "INVALID_ARGUMENT");
  // The database still answers after the refusal, so the attempt did not disturb the open file.
  EXPECT_TRUE(core.Call("db.getInfo").ok);
}

// Without a store table there is no recordset to walk; the counts stay zero and the bundle is
// still written.
TEST(ExportBundle, ADatabaseWithoutAStoreCountsNothing) {
  CoreSession core;
  const std::string path = core.Path("plain.accdb");
  MakeDatabase(path);
  core.Open(path, true);
  test::Answer a = core.Call("db.exportBundle", Dir(core.Path("out")));
  ASSERT_TRUE(a.ok) << a.raw;
  EXPECT_EQ(app::test::ReadWholeFile(core.Path("out/bundle_manifest.json")),
            R"({"schemaVersion":2,"apiVersion":1,"storageMode":"single-file","databaseFile":"plain.accdb",)"
            R"("counts":{"forms":0,"reports":0,"modules":0}})");
}

}  // namespace
}  // namespace core
