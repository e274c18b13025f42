// The Diagnostics report on a sound file and on one whose table definition
// was damaged by the test (its row count zeroed): the integrity line is the
// engine's verification, not a constant.
#include <filesystem>
#include <fstream>

#include "automation/format.h"
#include "classic/shell/health_report.h"
#include "classic/shell/tools_test_support.h"

namespace classic::testing {
namespace {

class HealthReportTest : public ToolsTest {};

const std::u16string kRefused =
    u"\r\nSelf-Healing Diagnostic: no repair made: Automatic repair is disabled in this build. Run VerifyOnly and "
    u"repair a verified copy only.";

TEST_F(HealthReportTest, SoundFileIsHealthyAndDamagedOneSaysWhy) {
  Open("h.accdb", {u"CREATE TABLE T (ID LONG)", u"INSERT INTO T (ID) VALUES (1)", u"INSERT INTO T (ID) VALUES (2)",
                   u"CREATE TABLE U (ID LONG)", u"CREATE TABLE V (A LONG, B LONG)"});
  Click(u"DiagnosticsButton");
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls.back().title, u"Database Health & Storage Diagnostics");
  const auto bytes = std::filesystem::file_size(dir / "h.accdb");
  const std::u16string rule(80, u'=');
  const std::u16string head = rule + u"\r\n  DATABASE HEALTH & STORAGE DIAGNOSTICS\r\n" + rule +
                              u"\r\n  Active File Path    : " + Path("h.accdb") + u"\r\n  Current File Size   : " +
                              rt::FormatValue(rt::Variant(static_cast<double>(bytes) / 1024.0), u"0.0") + u" KB (" +
                              rt::IntToText(static_cast<int64_t>(bytes)) + u" bytes)\r\n";
  const std::u16string sound = LastMessage();
  EXPECT_TRUE(sound.starts_with(head)) << Utf8(sound);
  // The self-healing diagnostic runs after the report; the engine refuses to
  // repair in place, and that refusal is what the last line says.
  EXPECT_TRUE(sound.ends_with(u"\r\n  Integrity Status    : Normal / Healthy\r\n" + rule + u"\r\n" + kRefused))
      << Utf8(sound);
  // The count is the collection's own, system tables included.
  std::u16string error;
  const auto lines = BuildHealthReport(State(), error);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_TRUE(lines[6].starts_with(u"  Total TableDefs     : "));
  EXPECT_GT(rt::ToLong(rt::Variant(lines[6].substr(24))), 3);

  // The row count of T's definition zeroed on disk.
  const int32_t tdef = Db()->TableDefs->Find(u"T")->Descriptor.TdefPage;
  CloseDatabase(State());
  {
    std::fstream f(dir / "h.accdb", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(tdef) * 4096 + 16);
    f.write("\0\0\0\0", 4);
  }
  dialogs.fileAnswers.push_back(Path("h.accdb"));
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  Click(u"DiagnosticsButton");
  const std::u16string damaged = LastMessage();
  EXPECT_NE(damaged.find(u"\r\n  Integrity Status    : Damaged: 1 error(s) found by verification\r\n    [ERROR] "),
            std::u16string::npos)
      << Utf8(damaged);
  EXPECT_NE(damaged.find(u"counts 0 rows, its pages hold 2."), std::u16string::npos) << Utf8(damaged);
  EXPECT_EQ(damaged.find(u"Healthy"), std::u16string::npos);
  EXPECT_TRUE(damaged.ends_with(rule + u"\r\n" + kRefused)) << Utf8(damaged);
  EXPECT_EQ(damaged.find(u"repaired automatically"), std::u16string::npos);

  CloseDatabase(State());
  EXPECT_TRUE(BuildHealthReport(State(), error).empty());
  EXPECT_EQ(error, u"No database open.");
  Click(u"DiagnosticsButton");
  EXPECT_EQ(LastMessage(), u"Please open a database first.");
}

}  // namespace
}  // namespace classic::testing
