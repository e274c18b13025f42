#include "sys/power_loss.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <set>

#include "sys/fault.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::RunInChild;
using testing::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PowerLossTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisarmPowerLoss();
    SetSkippedFlushes(nullptr);
    ClearFaults();
    for (FileNo n = 1; n <= kMaxFileNo; ++n) {
      if (IsOpen(n)) CloseFile(n);
    }
  }
  TempDir dir_;
};

// What each 512-byte sector of an unflushed block became: the new bytes,
// the old ones, or zeros.
std::string SectorPattern(const std::string& block, char fresh, char old) {
  std::string pattern;
  for (size_t k = 0; k < block.size(); k += 512) {
    const std::string sector = block.substr(k, 512);
    pattern += sector == std::string(sector.size(), fresh) ? 'n'
               : sector == std::string(sector.size(), old) ? 'o'
                                                           : '?';
  }
  return pattern;
}

TEST_F(PowerLossTest, UnflushedSectorsAreKeptOrLostAndGrowthStopsAtSectors) {
  const std::string path = dir_ / "f";
  const std::string a(4096, 'a'), b(4096, 'b'), c(4096, 'c');
  std::set<std::string> outcomes;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    OpenFile(1, path, OpenMode::CreateReadWrite);
    WriteAt(1, 0, (a + a).data(), 8192);
    Flush(1);
    ArmPowerLoss(seed);
    WriteAt(1, 0, b.data(), 4096);     // block 0: "a" durable, "b" not
    Flush(1);                          // now "b" is durable
    WriteAt(1, 4096, c.data(), 4096);  // block 1 overwritten and a third block grown, not flushed
    WriteAt(1, 8192, c.data(), 4096);
    CloseFile(1);
    SimulatePowerLoss();
    const std::string got = Slurp(path);
    ASSERT_GE(got.size(), 8192u);
    ASSERT_LE(got.size(), 12288u);
    ASSERT_EQ(got.size() % 512, 0u);
    EXPECT_EQ(got.substr(0, 4096), b);
    // An overwritten sector is old or new, never anything else.
    const std::string overwritten = SectorPattern(got.substr(4096, 4096), 'c', 'a');
    ASSERT_EQ(overwritten.find('?'), std::string::npos) << overwritten;
    outcomes.insert(overwritten == "nnnnnnnn" ? "kept" : overwritten == "oooooooo" ? "lost" : "torn");
    // A grown sector is new or zeros.
    const std::string grown = SectorPattern(got.substr(8192), 'c', '\0');
    ASSERT_EQ(grown.find('?'), std::string::npos) << grown;
    if (grown.find('o') != std::string::npos) outcomes.insert("zeroed");
    outcomes.insert(got.size() == 8192 ? "shorter" : got.size() == 12288 ? "longer" : "partly grown");
    DisarmPowerLoss();
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"kept", "lost", "torn", "zeroed", "shorter", "longer", "partly grown"}));
}

TEST_F(PowerLossTest, FolderChangesSinceTheFolderFlushMayBeUndone) {
  const std::string target = dir_ / "target";
  const std::string gone = dir_ / "gone";
  std::set<std::string> outcomes;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    std::ofstream(gone) << "old";
    std::filesystem::remove(target);
    ArmPowerLoss(seed);
    const std::string temp = TempFileName(dir_.path(), "t.");
    OpenFile(1, temp, OpenMode::ReadWrite);
    WriteAt(1, 0, "new", 3);
    Flush(1);
    CloseFile(1);
    RenameFile(temp, target, false);
    DeleteFile(gone);
    SimulatePowerLoss();
    // The changes stay in order: a later one never survives an earlier one.
    const bool renamed = FileExists(target), deleted = !FileExists(gone), tempLeft = FileExists(temp);
    if (renamed) {
      EXPECT_EQ(Slurp(target), "new");
    }
    if (!deleted) {
      EXPECT_EQ(Slurp(gone), "old");
    }
    ASSERT_FALSE(deleted && !renamed);
    ASSERT_FALSE(renamed && tempLeft);
    outcomes.insert(std::string(tempLeft ? "t" : "") + (renamed ? "r" : "") + (deleted ? "d" : ""));
    if (tempLeft) DeleteFile(temp);
    DisarmPowerLoss();
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"", "t", "r", "rd"}));

  // After the folder's flush nothing is undone.
  std::filesystem::remove(target);
  std::ofstream(gone) << "old";
  ArmPowerLoss(3);
  const std::string temp = TempFileName(dir_.path(), "t.");
  RenameFile(temp, target, false);
  DeleteFile(gone);
  FlushFolder(dir_.path());
  SimulatePowerLoss();
  EXPECT_TRUE(FileExists(target));
  EXPECT_FALSE(FileExists(gone));
}

TEST_F(PowerLossTest, TheCrashPointCutsThePowerAndSkippedFlushesStoreNothing) {
  const std::string path = dir_ / "f";
  // One write and its flush in a child that then reaches its crash point.
  auto afterCut = [&](uint64_t seed, bool skipFlush) {
    std::ofstream(path, std::ios::trunc).flush();
    const int rc = RunInChild([&] {
      ArmPowerLoss(seed);
      if (skipFlush) SetSkippedFlushes([](const std::string& p) { return p.ends_with("/f"); });
      OpenFile(1, path, OpenMode::ReadWrite);
      WriteAt(1, 0, "x", 1);
      Flush(1);
      SetCrashAfter(1);
      FlushFolder(dir_.path());
      return 0;
    });
    EXPECT_EQ(rc, -SIGKILL);
    return Slurp(path);
  };
  std::set<std::string> skipped;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    EXPECT_EQ(afterCut(seed, false), "x");
    skipped.insert(afterCut(seed, true));
  }
  // A flush that only claims success loses the write to the cut.
  EXPECT_TRUE(skipped.count(""));

  // Real flushes are counted.
  const int64_t before = SyncCount();
  OpenFile(1, path, OpenMode::ReadWrite);
  WriteAt(1, 0, "y", 1);
  Flush(1);
  FlushFolder(dir_.path());
  FlushPath(path);
  EXPECT_EQ(SyncCount() - before, 3);
}

}  // namespace
}  // namespace sys
