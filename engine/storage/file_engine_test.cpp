// The list of engines open in this process: what the walks over the open
// files (the read lock's, recovery's reset by path) find.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/storage_test_util.h"
#include "sys/file.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::OpenDb;
using testing::TempDir;
using testing::WriteFileBytes;

// The engines of mine that ForEachOpenEngine calls, in its order; engines of
// other tests of the process are left out.
std::vector<const FileEngine*> OpenAmong(const std::vector<const FileEngine*>& mine) {
  std::vector<const FileEngine*> seen;
  ForEachOpenEngine([&](FileEngine& e) {
    if (std::find(mine.begin(), mine.end(), &e) != mine.end()) seen.push_back(&e);
  });
  return seen;
}

TEST(OpenEngines, ListEachEngineWhileItsFileIsOpen) {
  TempDir dir;
  const std::string path = dir / "one.accdb";
  const std::string elsewhere = dir / "two.accdb";
  WriteFileBytes(path, AceTemplate());
  WriteFileBytes(elsewhere, AceTemplate());
  OpenDb a(path), b(path), c(elsewhere);
  const std::vector<const FileEngine*> mine = {&a.Engine(), &b.Engine(), &c.Engine()};
  EXPECT_EQ(OpenAmong(mine), mine);

  // Opened again, an engine stays the same object and is listed once.
  ReattachFileEngine(a.engine, a.no, a.path);
  EXPECT_EQ(OpenAmong(mine), (std::vector<const FileEngine*>{&b.Engine(), &c.Engine(), &a.Engine()}));

  // A reset by path reaches every engine open on the file, under any
  // spelling of it, and no other.
  for (OpenDb* db : {&a, &b, &c}) db->Read(5);
  const uint64_t aChanges = a.Engine().changes, bChanges = b.Engine().changes, cChanges = c.Engine().changes;
  ResetEnginesOfPath(rt::U(dir.path() + "/./one.accdb"));
  EXPECT_GT(a.Engine().changes, aChanges);
  EXPECT_GT(b.Engine().changes, bChanges);
  EXPECT_EQ(c.Engine().changes, cChanges);

  b.Close();
  EXPECT_EQ(OpenAmong(mine), (std::vector<const FileEngine*>{&c.Engine(), &a.Engine()}));

  // An engine its holder dropped without detaching it is no longer met.
  const int no = sys::FreeFile();
  sys::OpenFile(no, path, sys::OpenMode::ReadWrite);
  std::shared_ptr<FileEngine> dropped = AttachFileEngine(static_cast<int16_t>(no), rt::U(path));
  const FileEngine* gone = dropped.get();
  EXPECT_EQ(OpenAmong({gone}).size(), 1u);
  dropped.reset();
  EXPECT_TRUE(OpenAmong({gone}).empty());
  sys::CloseFile(no);
}

}  // namespace
}  // namespace storage
