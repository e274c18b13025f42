// db.compact and db.smartCompact through the core over its socket, with the
// smart compaction's failure at each step forced by QD_FAIL_PATH.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

void MakeCompactionShop(const std::string& path) {
  MakeDatabase(path, {u"CREATE TABLE Orders (Id LONG PRIMARY KEY, Note TEXT(50))", u"INSERT INTO Orders VALUES (1, 'one')",
                      u"INSERT INTO Orders VALUES (2, 'two')", u"CREATE TABLE Scratch (Id LONG)",
                      u"INSERT INTO Scratch VALUES (1)", u"DROP TABLE Scratch"});
}

std::string Compact(const std::string& src, const std::string& dst) {
  return "{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) + "}";
}

TEST(Compaction, CompactWritesACopyAndKeepsTheOpenDatabaseOpen) {
  CoreSession core;
  const std::string path = core.Path("shop.accdb"), other = core.Path("other.accdb");
  MakeCompactionShop(path);
  MakeCompactionShop(other);
  core.Open(path);

  test::Answer missing = core.Call("db.compact", "{\"srcPath\":\" \"}");
  EXPECT_EQ(missing.code, "INVALID_ARGUMENT");
  EXPECT_EQ(missing.nativeCode, 3001);
  EXPECT_EQ(missing.message, "srcPath and dstPath are required.");

  // Only dstPath: the open database is compacted and opened again.
  const std::string own = core.Path("own.accdb");
  test::Answer a = core.Call("db.compact", "{\"dstPath\":" + Quote(own) + "}");
  ASSERT_TRUE(a.ok) << a.raw;
  EXPECT_EQ(a.data, "{\"compacted\":true,\"srcBytes\":" + std::to_string(std::filesystem::file_size(path)) +
                        ",\"dstBytes\":" + std::to_string(std::filesystem::file_size(own)) + ",\"dstPath\":" +
                        Quote(own) + "}");
  EXPECT_EQ(test::ReadRows(own, u"Orders").size(), 2u);
  EXPECT_EQ(core.Call("db.getInfo").Get("/readOnly"), "false");

  // Another file: the open one stays as it is; the source is never changed.
  const std::string before = app::test::ReadWholeFile(other);
  ASSERT_TRUE(core.Call("db.compact", Compact(other, core.Path("other2.accdb"))).ok);
  EXPECT_EQ(app::test::ReadWholeFile(other), before);

  // The same file as source and destination, by text or through a link, is
  // refused by the engine; the open database is open again afterwards.
  std::filesystem::create_symlink(path, core.Path("alias.accdb"));
  for (const std::string& dst : {path, core.Path("alias.accdb")}) {
    test::Answer same = core.Call("db.compact", Compact(path, dst));
    EXPECT_EQ(same.code, "COMPACT_FAILED") << dst;
    EXPECT_TRUE(core.Call("db.getInfo").ok);
  }
  // A source that matches the open file only in letter case counts as the
  // open database; where it names no file the open one is still reopened.
  EXPECT_EQ(core.Call("db.compact", Compact(core.Path("SHOP.accdb"), core.Path("x.accdb"))).code, "COMPACT_FAILED");
  EXPECT_TRUE(core.Call("db.getInfo").ok);
  // Compacting another file over the open one is refused.
  test::Answer overOpen = core.Call("db.compact", Compact(other, path));
  EXPECT_EQ(overOpen.code, "COMPACT_FAILED");
  EXPECT_EQ(test::ReadRows(path, u"Orders").size(), 2u);
}

TEST(Compaction, SmartCompactReplacesTheFileBehindABackup) {
  CoreSession core;
  const std::string path = core.Path("shop.accdb");
  MakeCompactionShop(path);
  core.Open(path, true);
  EXPECT_EQ(core.Call("db.smartCompact").code, "READ_ONLY_DATABASE");
  core.Open(path);
  std::ofstream(path + ".compact_tmp.accdb") << "left by an earlier run";

  const auto before = std::filesystem::file_size(path);
  test::Answer a = core.Call("db.smartCompact");
  ASSERT_TRUE(a.ok) << a.raw;
  EXPECT_EQ(a.Get("/inPlace"), "true");
  EXPECT_EQ(a.Get("/srcBytes"), std::to_string(before));
  EXPECT_EQ(a.Get("/dstBytes"), std::to_string(std::filesystem::file_size(path)));
  EXPECT_EQ(a.Get("/verifyErrors"), "0");
  EXPECT_EQ(a.Get("/backupFile"), "shop.accdb.pre_compact.bak");
  EXPECT_NE(a.Get("/report"), "");
  EXPECT_TRUE(std::filesystem::exists(path + ".pre_compact.bak"));
  EXPECT_FALSE(std::filesystem::exists(path + ".compact_tmp.accdb"));
  EXPECT_EQ(core.Call("db.getInfo").Get("/readOnly"), "false");
  EXPECT_EQ(test::ReadRows(path, u"Orders").size(), 2u);
}

TEST(Compaction, ASmartCompactThatFailsAtAnyStepLeavesTheOriginalOpenAndIntact) {
  const struct {
    const char* fault;  // QD_FAIL_PATH
    const char* code;
    const char* message;  // a part of the message
  } cases[] = {
      {"CopyFile:.pre_compact.bak", "SMART_COMPACT_BACKUP_FAILED", "Failed to create pre-compact safety backup: "},
      {"CopyFile:.compact_tmp.accdb.compact_tmp", "SMART_COMPACT_FAILED", ""},
      {"RenameFile:.compact_tmp.accdb.compact_tmp", "SMART_COMPACT_FAILED", ""},
      // The swap and the restoring copy both fail: the answer names the backup.
      {"CopyFile:/shop.accdb", "SMART_COMPACT_SWAP_FAILED", "the intact copy is "},
  };
  for (const auto& c : cases) {
    CoreSession core({std::string("QD_FAIL_PATH=") + c.fault});
    const std::string path = core.Path("shop.accdb");
    MakeCompactionShop(path);
    const std::string original = app::test::ReadWholeFile(path);
    core.Open(path);
    test::Answer a = core.Call("db.smartCompact");
    EXPECT_EQ(a.code, c.code) << c.fault << " " << a.raw;
    EXPECT_NE(a.message.find(c.message), std::string::npos) << a.message;
    EXPECT_EQ(app::test::ReadWholeFile(path), original) << c.fault;
    EXPECT_FALSE(std::filesystem::exists(path + ".compact_tmp.accdb")) << c.fault;
    EXPECT_EQ(core.Call("db.getInfo").Get("/dbId"), "db_1") << c.fault;
  }
}

}  // namespace
}  // namespace core
