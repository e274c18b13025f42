// The path checks every request path passes, by the kind of entry a path
// names: what a source, a target file and a target folder each take.
#include "sys/destination.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sys/test_util.h"

namespace sys {
namespace {

using testing::TempDir;

class PathChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "db.accdb") << "database";
    std::ofstream(dir_ / "db.laccdb") << "";
    std::ofstream(dir_ / "other.csv") << "a,b";
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_symlink(dir_ / "db.accdb", dir_ / "link.accdb");
    std::filesystem::create_symlink(dir_ / "db.accdb.journal", dir_ / "dangling");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    guard_ = FileFamilyGuard(dir_ / "db.accdb", {dir_ / "db.laccdb"});
  }
  TempDir dir_;
  FileFamilyGuard guard_;
};

TEST_F(PathChecks, EachKindOfEntryIsTakenOnlyWhereItFits) {
  using R = PathRefusal;
  struct Case {
    std::string path;
    R source, target, folder;
  };
  const Case cases[] = {
      {dir_ / "other.csv", R::None, R::None, R::NotAFolder},
      {dir_ / "new.csv", R::Missing, R::None, R::None},
      {dir_ / "sub", R::NotAFile, R::NotAFile, R::None},
      {dir_ / "pipe", R::NotAFile, R::NotAFile, R::NotAFolder},
      {"/dev/zero", R::NotAFile, R::NotAFile, R::NotAFolder},
      {"/dev/null", R::NotAFile, R::NotAFile, R::NotAFolder},
      // The guarded file may be read, never written over; its companions
      // are neither read nor written, made or used as a folder.
      {dir_ / "db.accdb", R::None, R::Guarded, R::NotAFolder},
      {dir_ / "link.accdb", R::None, R::Guarded, R::NotAFolder},
      {dir_ / "db.laccdb", R::Guarded, R::Guarded, R::NotAFolder},
      {dir_ / "db.accdb.journal", R::Missing, R::Guarded, R::Guarded},
      {dir_ / "db.accdb.qd_app", R::Missing, R::Guarded, R::Guarded},
      {dir_ / "dangling", R::Missing, R::NotAFile, R::NotAFolder},
      {"", R::Invalid, R::Invalid, R::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CheckReadSource(c.path, 1 << 20).refusal, c.source);
    EXPECT_EQ(ResolveWriteDestination(c.path).refusal, c.target);
    EXPECT_EQ(CheckTargetFolder(c.path).refusal, c.folder);
  }
  EXPECT_EQ(CheckReadSource(dir_ / "other.csv", 2).refusal, R::TooLarge);
  // Nothing was made by any check.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "db.accdb.journal"));
}

// Each owner's guard ends only its own entries: a file two owners hold open
// stays guarded until both let go, and a moved guard is the same guard.
TEST_F(PathChecks, AGuardEndsOnlyWithItsOwner) {
  const std::string db = dir_ / "db.accdb", lock = dir_ / "db.laccdb", other = dir_ / "other.csv";
  {
    FileFamilyGuard second(db, {lock});
    FileFamilyGuard third(other);
    EXPECT_TRUE(IsGuardedPath(other));
    guard_.Reset();
    EXPECT_TRUE(IsGuardedPath(db));
    EXPECT_TRUE(IsGuardedPath(lock));
    FileFamilyGuard moved(std::move(second));
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(IsGuardedPath(db + ".journal"));
  }
  EXPECT_FALSE(IsGuardedPath(db));
  EXPECT_FALSE(IsGuardedPath(lock));
  EXPECT_FALSE(IsGuardedPath(other));
  EXPECT_EQ(ResolveWriteDestination(db).refusal, PathRefusal::None);
  EXPECT_FALSE(FileFamilyGuard("").Active());
}

}  // namespace
}  // namespace sys
