/*
 * Tests the choice of format by file name and then the whole path from a table in a real database
 * to the written file. The second test depends on its order: the first call must come before the
 * database is opened, and the calls with bare file names must run while the current folder is the
 * test's own.
 */
#include "reports/print_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "reports/reports_test_util.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

TEST(PrintReportTest, TheTargetNameChoosesPdfOrHtml) {
  // "pdf" fails for want of the point, and "a.pdf.bak" because only the end of the name counts.
  const struct {
    const char16_t* path;
    bool pdf;
  } cases[] = {
      {u"a.pdf", true}, {u"a.PDF", true}, {u"a.pdf ", true}, {u" x.Pdf", true}, {u"a.html", false},
      {u"a.htm", false}, {u"a.txt", false}, {u"report", false}, {u"pdf", false}, {u"a.pdf.bak", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPdfTarget(c.path), c.pdf) << Utf8(c.path);
  EXPECT_EQ(DefaultPrintReportPath(u"Orders"), u"Orders_report.pdf");
}

TEST(PrintReportTest, WritesTheChosenReportOfTheActiveTable) {
  ReportDb db({u"CREATE TABLE Orders (Id LONG, Item TEXT(20))", u"INSERT INTO Orders (Id, Item) VALUES (7, 'Lamp')"});
  std::u16string error;
  EXPECT_FALSE(WritePrintReport(TestSession(), u"Orders", rt::U(db / "x.pdf"), error));
  EXPECT_EQ(error, kNothingToPrintMessage);  // no database open

  db.Open();
  // A database is open from here on, so these refusals come from the record source alone.
  for (const char16_t* source : {u"", u"SQL Query Result", u"sql query result"}) {
    EXPECT_FALSE(WritePrintReport(TestSession(), source, rt::U(db / "x.pdf"), error));
    EXPECT_EQ(error, kNothingToPrintMessage);
  }
  EXPECT_FALSE(WritePrintReport(TestSession(), u"Orders", u"   ", error));
  EXPECT_EQ(error, u"Target path cannot be empty.");

  // The default answer is a bare file name: it lands in the current folder.
  const std::string cwd = sys::CanonicalPath(".");
  ASSERT_EQ(::chdir(db.dir.path().c_str()), 0);
  EXPECT_TRUE(WritePrintReport(TestSession(), u"Orders", DefaultPrintReportPath(u"Orders"), error)) << Utf8(error);
  EXPECT_TRUE(WritePrintReport(TestSession(), u"Orders", u" upper.PDF ", error)) << Utf8(error);
  EXPECT_TRUE(WritePrintReport(TestSession(), u"Orders", u"plain.txt", error)) << Utf8(error);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_TRUE(ReadFile(db / "Orders_report.pdf").starts_with("%PDF-1.4"));
  EXPECT_TRUE(ReadFile(db / "upper.PDF").starts_with("%PDF-1.4"));
  // An unknown ending such as ".txt" gets HTML content under the name as given.
  const std::string html = ReadFile(db / "plain.txt");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(html.find("<td>Lamp</td>"), std::string::npos);

  EXPECT_FALSE(WritePrintReport(TestSession(), u"Orders", rt::U(db / "none/x.pdf"), error));
  EXPECT_TRUE(error.starts_with(u"PDF write error: ")) << Utf8(error);
}

}  // namespace
}  // namespace reports
