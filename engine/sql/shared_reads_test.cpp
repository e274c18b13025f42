// Readers in other processes see whole commits: while one process commits in
// a loop, every count another process reads is a count some commit left,
// counts never go back, no read fails, the last read sees the last commit,
// and the writer is never refused. One reader counts with a statement, the
// other moves through a table recordset it opened before the writer began,
// read again each time (Requery).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

constexpr int kCommits = 150;
constexpr int kFinalCount = 2 * kCommits - 2 * (kCommits / 5);

enum class ReadBy { Statement, TableRecordset };

// Each commit adds two rows (and every fifth also deletes two), so every
// committed count is even; long rows make commits allocate pages and change
// the usage maps while the readers read.
int WriterProcess(const std::string& path) {
  int refused = 0;
  try {
    auto engine = std::make_shared<objects::DBEngine>();
    auto db = engine->OpenDatabase(rt::U(path));
    const std::string pad(220, 'w');
    for (int i = 0; i < kCommits; ++i) {
      try {
        db->BeginTrans();
        for (int k = 0; k < 2; ++k)
          ExecuteSql(*db, rt::U("INSERT INTO t (id, pad) VALUES (" + std::to_string(2 * i + k + 1) + ", '" + pad + "')"));
        if (i % 5 == 4) ExecuteSql(*db, rt::U("DELETE FROM t WHERE id IN (" + std::to_string(2 * i - 1) + ", " +
                                               std::to_string(2 * i) + ")"));
        db->CommitTrans();
      } catch (const rt::Error& e) {
        ++refused;
        std::fprintf(stderr, "writer refused: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
        rt::ErrState ignore;
        rt::Step(ignore, [&] { db->Rollback(); });
      }
    }
    db->Close();
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "writer: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 2;
  }
  return refused == 0 ? 0 : 1;
}

// The rows of t: a COUNT(*) statement, or the rows met moving through the
// recordset from its first row to its end after reading it again.
int CountRows(objects::Database& db, ReadBy by, const objects::RecordsetPtr& rs) {
  if (by == ReadBy::Statement) {
    const std::vector<std::string> count = SelectRows(db, "SELECT COUNT(*) FROM t");
    return count.size() == 1 ? std::stoi(count[0]) : -1;
  }
  rs->Requery();
  int n = 0;
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ++n;
  return n;
}

// Reads until the writer's end mark appears, then once more; fails on a
// read that fails, an odd count, a count lower than one read before or a
// last count short of the last commit.
int ReaderProcess(const std::string& path, const std::string& doneMark, ReadBy by) {
  int bad = 0, reads = 0, last = 0;
  try {
    auto engine = std::make_shared<objects::DBEngine>();
    auto db = engine->OpenDatabase(rt::U(path));
    const objects::RecordsetPtr rs =
        by == ReadBy::TableRecordset ? db->TableDefs->Item(rt::Variant(u"t"))->OpenRecordset() : nullptr;
    for (bool done = false; !done;) {
      done = ::access(doneMark.c_str(), F_OK) == 0;
      try {
        const int n = CountRows(*db, by, rs);
        ++reads;
        if (n < last || n % 2 != 0) {
          ++bad;
          std::fprintf(stderr, "reader saw %d rows after %d\n", n, last);
        }
        last = std::max(last, n);
      } catch (const rt::Error& e) {
        ++bad;
        std::fprintf(stderr, "reader refused: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
      }
    }
    db->Close();
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "reader: %d %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 2;
  }
  if (last != kFinalCount) std::fprintf(stderr, "reader's last count %d, not %d\n", last, kFinalCount);
  return bad == 0 && reads > 0 && last == kFinalCount ? 0 : 1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(SharedReads, ReadersInOtherProcessesSeeOnlyWholeCommitsAndNeverStopTheWriter) {
  InstallSqlLayer();
  objects::testing::Scratch scratch;
  const std::string path = scratch.dir / "shared.accdb";
  const std::string doneMark = scratch.dir / "writer.done";
  {
    auto db = scratch.Create("shared.accdb");
    ExecuteSql(*db, u"CREATE TABLE t (id LONG PRIMARY KEY, pad TEXT(250))");
    db->Close();
  }
  // Nothing is open here while the children run: they share no descriptor.
  std::vector<pid_t> readers;
  for (ReadBy by : {ReadBy::Statement, ReadBy::TableRecordset}) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(ReaderProcess(path, doneMark, by));
    readers.push_back(pid);
  }
  const pid_t writer = ::fork();
  if (writer == 0) ::_exit(WriterProcess(path));
  EXPECT_EQ(Wait(writer), 0) << "the writer was refused or failed";
  std::FILE* mark = std::fopen(doneMark.c_str(), "w");
  ASSERT_TRUE(mark);
  std::fclose(mark);
  for (pid_t pid : readers) EXPECT_EQ(Wait(pid), 0) << "a reader saw a half commit or was refused";

  auto db = scratch.Open("shared.accdb");
  EXPECT_EQ(SelectRows(*db, "SELECT COUNT(*) FROM t"), std::vector<std::string>{std::to_string(kFinalCount)});
  std::u16string report;
  EXPECT_EQ(db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
  db->Close();
}

}  // namespace
}  // namespace sql::testing
