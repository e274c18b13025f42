/*
 * Checks ExportTableToHtml and EscapeHtml by comparing what they produce with expected text. A
 * fixture opens a small database and fixes the report clock, so the time printed on the page is
 * the same on each run. One test compares a whole page, one looks at a table without rows, and one
 * makes the export fail at several stages and then looks at the target file and its folder.
 * Reports go into the database's own folder, so a listing of it also shows leftovers.
 */
#include "reports/html_table_report.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "reports/report_output.h"
#include "reports/reports_test_util.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

// Counts days from 1899-12-30, with the time as a fraction of a day: 45356 is the date, and
// 14:07:09 is second 50829 of 86400, about 0.588.
constexpr double kFixedClock = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;  // 2024-03-05 14:07:09

class HtmlTableReportTest : public ::testing::Test {
 protected:
  // The characters that need escaping appear in the table name, a column name and the cells. The
  // brackets let SQL accept such names, and the NULL price is there for the empty cell.
  HtmlTableReportTest()
      : db({u"CREATE TABLE [Caf\u00e9 <Menu>] (Id LONG, [Dish & Co] TEXT(50), Price DOUBLE)",
            u"INSERT INTO [Caf\u00e9 <Menu>] (Id, [Dish & Co], Price) VALUES (1, '<b>Cr\u00eape</b>', 4.5)",
            u"INSERT INTO [Caf\u00e9 <Menu>] (Id, [Dish & Co], Price) VALUES (2, 'Tom''s \"pie\"', NULL)",
            u"CREATE TABLE Empty (Code TEXT(10))"}) {
    db.Open();
    SetReportClock(kFixedClock);
  }
  // The clock outlives the fixture object, so it is released here; otherwise later tests would
  // print this time too.
  ~HtmlTableReportTest() override { SetReportClock(std::nullopt); }

  ReportDb db;
};

// The expected start of a page, up to the opening of its body. The title is inserted as given, so
// the caller passes it already escaped and in UTF-8.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'>\r\n"
         "<title>Report: " + title + "</title>\r\n"
         "<style>\r\n"
         "@media print { body { -webkit-print-color-adjust: exact; } .no-print { display: none; } }\r\n"
         "body { font-family: 'Segoe UI', Tahoma, sans-serif; margin: 30px; color: #111; }\r\n"
         ".header { border-bottom: 3px solid #b91c1c; padding-bottom: 12px; margin-bottom: 20px; }\r\n"
         ".title { font-size: 22px; font-weight: bold; color: #b91c1c; }\r\n"
         ".meta { font-size: 12px; color: #666; margin-top: 4px; }\r\n"
         "table { width: 100%; border-collapse: collapse; margin-top: 15px; font-size: 13px; }\r\n"
         "th { background-color: #f3f4f6; color: #1f2937; padding: 10px; border: 1px solid #d1d5db; text-align: left; }\r\n"
         "td { padding: 8px 10px; border: 1px solid #e5e7eb; }\r\n"
         ".group td { background-color: #e0e7f5; font-weight: bold; color: #1e3a8a; }\r\n"
         ".subtotal td { background-color: #f3f4f6; font-weight: bold; }\r\n"
         ".lines { font-size: 13px; margin: 4px 0; white-space: pre-wrap; }\r\n"
         "tr:nth-child(even) { background-color: #f9fafb; }\r\n"
         ".footer { margin-top: 25px; border-top: 1px solid #e5e7eb; padding-top: 10px; font-size: 12px; color: "
         "#6b7280; display: flex; justify-content: space-between; }\r\n"
         "</style></head><body>\r\n";
}

TEST_F(HtmlTableReportTest, WritesTheWholeDocumentEscaped) {
  const std::string path = db / "menu.html";
  WriteFile(path, std::string(20000, 'x'));  // an earlier, longer file is replaced
  // A success has to clear text left by an earlier call.
  std::u16string error = u"stale";
  ASSERT_TRUE(ExportTableToHtml(TestSession(), u"Caf\u00e9 <Menu>", rt::U(path), error)) << Utf8(error);
  EXPECT_TRUE(error.empty());
  // The expected text is written in bytes, as the file is: U+00E9 becomes C3 A9. The doubled
  // apostrophe of the SQL is one apostrophe in the cell, and the NULL price leaves its cell empty.
  const std::string expected = Head("Caf\xC3\xA9 &lt;Menu&gt;") +
                               "<div class='header'>\r\n"
                               "  <div class='title'>Quorindale Studio - Table Report: Caf\xC3\xA9 &lt;Menu&gt;</div>\r\n"
                               "  <div class='meta'>Generated: 2024-03-05 14:07:09 | Source: reports.accdb"
                               "</div>\r\n"
                               "</div>\r\n"
                               "<table><thead><tr>\r\n"
                               "<th>Id</th>\r\n<th>Dish &amp; Co</th>\r\n<th>Price</th>\r\n"
                               "</tr></thead><tbody>\r\n"
                               "<tr>\r\n<td>1</td>\r\n<td>&lt;b&gt;Cr\xC3\xAApe&lt;/b&gt;</td>\r\n<td>4.5</td>\r\n</tr>\r\n"
                               "<tr>\r\n<td>2</td>\r\n<td>Tom&#39;s &quot;pie&quot;</td>\r\n<td></td>\r\n</tr>\r\n"
                               "</tbody></table>\r\n"
                               "<div class='footer'>\r\n"
                               "  <span>Total Rows: 2</span>\r\n"
                               "  <span>Quorindale Studio Native Report Engine</span>\r\n"
                               "</div></body></html>\r\n";
  // Comparing the whole file also catches a tail of the 20000 earlier bytes or a wrong line end.
  EXPECT_EQ(ReadFile(path), expected);
  // Just the report and the database are listed, so no temporary file stayed behind.
  EXPECT_EQ(sys::ListFolder(db.dir.path()), (std::vector<std::string>{"menu.html", "reports.accdb"}));
}

TEST_F(HtmlTableReportTest, EmptyTableCountsNoRows) {
  const std::string path = db / "empty.htm";
  std::u16string error;
  ASSERT_TRUE(ExportTableToHtml(TestSession(), u"Empty", rt::U(path), error)) << Utf8(error);
  const std::string html = ReadFile(path);
  // The heading row stays although no data row lies between the start and the end of the table
  // body.
  EXPECT_NE(html.find("<th>Code</th>\r\n</tr></thead><tbody>\r\n</tbody></table>\r\n"), std::string::npos);
  EXPECT_NE(html.find("  <span>Total Rows: 0</span>\r\n"), std::string::npos);
}

TEST_F(HtmlTableReportTest, FailuresAreReportedAndLeaveTheTargetAlone) {
  const std::string path = db / "out.html";
  WriteFile(path, "earlier");
  std::u16string error;

  EXPECT_FALSE(ExportTableToHtml(TestSession(), u"Missing", rt::U(path), error));
  // What follows the prefix is the engine's own wording, so the prefix alone is compared.
  EXPECT_TRUE(error.starts_with(u"Cannot query table for printable report: ")) << Utf8(error);
  // The closing bracket would end the bracketed name early and turn the rest into SQL, so the
  // export has to report the name as invalid.
  EXPECT_FALSE(ExportTableToHtml(TestSession(), u"Empty] UNION SELECT [x", rt::U(path), error));
  EXPECT_EQ(error, u"Cannot query table for printable report: 'Empty] UNION SELECT [x' is not a valid name.");

  // A missing folder fails when the file is created, which has its own message, apart from a
  // failure while writing.
  EXPECT_FALSE(ExportTableToHtml(TestSession(), u"Empty", rt::U(db / "no/such/folder/out.html"), error));
  EXPECT_TRUE(error.starts_with(u"Cannot create target report file: File not found")) << Utf8(error);

  // A failing write or rename is an error, never a report "created successfully".
  for (int failAt : {1, 3}) {
    // ENOSPC is what the message reports as "Disk full". The two counts let the fault strike at
    // different points of the same export.
    sys::SetFailAfter(failAt, ENOSPC);
    EXPECT_FALSE(ExportTableToHtml(TestSession(), u"Empty", rt::U(path), error)) << failAt;
    // Cleared before the checks, because reading and listing the files below could otherwise meet
    // the fault.
    sys::ClearFaults();
    EXPECT_EQ(error, u"Cannot write target report file: Disk full: " + rt::U(path));
  }
  EXPECT_EQ(ReadFile(path), "earlier");
  EXPECT_EQ(sys::ListFolder(db.dir.path()), (std::vector<std::string>{"out.html", "reports.accdb"}));

  // Closing comes last, since the calls above need the open database to reach their own failures.
  CloseDatabase(TestSession());
  EXPECT_FALSE(ExportTableToHtml(TestSession(), u"Empty", rt::U(path), error));
  EXPECT_EQ(error, u"No database open.");
}

TEST(HtmlEscapeTest, EscapesMarkupCharacters) {
  EXPECT_EQ(EscapeHtml(u""), u"");
  EXPECT_EQ(EscapeHtml(u"<a href=\"x\">Tom's & Jerry</a>"),
            u"&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&lt;/a&gt;");
  // An ampersand is escaped even where it already begins a reference, so the text shows as it was
  // typed. Letters outside ASCII stay as they are.
  EXPECT_EQ(EscapeHtml(u"&amp; \u00e9\u20ac"), u"&amp;amp; \u00e9\u20ac");
}

}  // namespace
}  // namespace reports
