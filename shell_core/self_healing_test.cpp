// The self-healing diagnostic on a file whose table definition the test
// damaged (its stored row count zeroed): the engine's refusal reaches the
// caller by every way in, the file keeps every byte and every row, and a
// refusal or a missing file is never a repair count.
#include "shell_core/self_healing.h"

#include <fstream>

#include "automation/conv.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/reports_test_util.h"
#include "shell_core/shell_state.h"
#include "vba/session.h"

namespace classic {
namespace {

using reports::testing::ExpectError;
using reports::testing::ReadFile;
using reports::testing::ReportDb;
using reports::testing::Sha256Hex;

constexpr int32_t kRepairRefused = static_cast<int32_t>(0x80040D3E);

std::vector<std::u16string> TwentyRows() {
  std::vector<std::u16string> sql = {u"CREATE TABLE T (ID LONG, Name TEXT(20))"};
  for (int i = 1; i <= 20; ++i)
    sql.push_back(u"INSERT INTO T (ID, Name) VALUES (" + rt::IntToText(i) + u", 'row" + rt::IntToText(i) + u"')");
  return sql;
}

// Zeroes T's stored row count in its definition page, nothing else.
void ZeroRowCount(const ReportDb& file) {
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(file.path);
  const int32_t tdef = db->GetTableDefs()->Find(u"T")->Descriptor.TdefPage;
  db->Close();
  std::fstream f(rt::Utf16ToUtf8(file.path), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(tdef) * 4096 + 16);
  f.write("\0\0\0\0", 4);
}

int32_t RowsScanned(const std::u16string& path) {
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  const rt::Variant rs = rt::CallMember(rt::Variant(db), u"OpenRecordset", rt::CallKind::Method,
                                       {rt::Variant(std::u16string(u"SELECT ID FROM T"))});
  int32_t n = 0;
  while (!rt::ToBoolean(rt::CallMember(rs, u"EOF", rt::CallKind::Get, {}))) {
    ++n;
    rt::CallMember(rs, u"MoveNext", rt::CallKind::Method, {});
  }
  rt::CallMember(rs, u"Close", rt::CallKind::Method, {});
  db->Close();
  return n;
}

TEST(SelfHealingDiagnosticTest, RefusesRepairOnADamagedFileAndLeavesItWhole) {
  vba::Session session;
  ShellState shell(session);
  ReportDb file(TwentyRows(), "damaged.accdb");
  ZeroRowCount(file);
  const std::string before = Sha256Hex(ReadFile(rt::Utf16ToUtf8(file.path)));

  struct Case {
    const char* name;
    bool openFirst;
    std::u16string path;
  };
  const Case cases[] = {
      {"path with blanks around it, nothing open", false, u"  " + file.path + u" "},
      {"path of the open database", true, file.path},
      {"blank path: the open database", true, u"   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDatabase(shell);
    shell.classicEngine.reset();  // started again by the diagnostic where a path is given
    std::u16string message;
    if (c.openFirst) {
      ASSERT_TRUE(OpenDatabaseFile(shell, file.path, message)) << rt::Utf16ToUtf8(message);
    }
    std::u16string report = u"left over";
    int32_t repaired = -1;
    ExpectError([&] { repaired = RunSelfHealingDiagnostic(shell, c.path, report); }, kRepairRefused,
                u"Database.VerifyAndRepair");
    EXPECT_EQ(repaired, -1);
    EXPECT_TRUE(report.empty());
    EXPECT_TRUE(shell.classicEngine != nullptr);
    CloseDatabase(shell);
    EXPECT_EQ(Sha256Hex(ReadFile(rt::Utf16ToUtf8(file.path))), before);
  }
  EXPECT_EQ(RowsScanned(file.path), 20);
}

TEST(SelfHealingDiagnosticTest, NothingToVerifyIsNoRepair) {
  vba::Session session;
  ShellState shell(session);
  CloseDatabase(shell);
  std::u16string report = u"left over";
  EXPECT_EQ(RunSelfHealingDiagnostic(shell, u" ", report), 0);
  EXPECT_EQ(report, u"No database open.");
  // A missing file is an error of the open, never a count.
  reports::testing::MemoryDir dir;
  int32_t repaired = -1;
  try {
    repaired = RunSelfHealingDiagnostic(shell, rt::U(dir / "missing.accdb"), report);
    ADD_FAILURE() << "no error raised";
  } catch (const rt::Error& e) {
    EXPECT_NE(e.number, 0);
  }
  EXPECT_EQ(repaired, -1);
}

}  // namespace
}  // namespace classic
