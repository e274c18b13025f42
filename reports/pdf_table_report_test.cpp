#include "reports/pdf_table_report.h"

#include <gtest/gtest.h>

#include "engine/objects/recordset.h"
#include "reports/report_output.h"
#include "reports/report_source.h"
#include "reports/reports_test_util.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

// 2024-03-05 14:07:09
constexpr double kFixedClock = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;

class PdfTableReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::u16string> sql = NumberedRows(u"Numbers", 76);
    sql.push_back(u"CREATE TABLE Items (Id LONG, Name TEXT(50), Price DOUBLE, Note TEXT(50))");
    sql.push_back(u"INSERT INTO Items (Id, Name, Price, Note) VALUES (1, 'Tea (green)', 2.5, 'a\\b')");
    sql.push_back(u"INSERT INTO Items (Id, Name, Price, Note) VALUES (2, 'Caf\u00e9', 10, NULL)");
    sql.push_back(u"INSERT INTO Items (Id, Name, Price, Note) VALUES (3, 'Scones', 4.75, 'fresh')");
    sql.push_back(u"CREATE TABLE Empty (Code TEXT(10), Qty LONG)");
    db_ = new ReportDb(sql);
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override {
    db_->Open();
    SetReportClock(kFixedClock);
  }
  void TearDown() override {
    SetReportClock(std::nullopt);
    CloseDatabase();
  }
  std::shared_ptr<objects::Recordset> Rows(const std::u16string& sql) { return OpenReportRows(*db_->db, sql); }

  static ReportDb* db_;
};
ReportDb* PdfTableReportTest::db_ = nullptr;

int PageCount(const std::string& pdf) {
  int n = 0;
  for (size_t at = pdf.find("/Type /Page /Parent"); at != std::string::npos; at = pdf.find("/Type /Page /Parent", at + 1))
    ++n;
  return n;
}

// The content stream of page i (1-based).
std::string PageStream(const std::string& pdf, int i) {
  const std::string head = "\r\n" + std::to_string(2 * i + 3) + " 0 obj\r\n";
  const size_t at = pdf.find(head);
  const size_t start = pdf.find("stream\r\n", at) + 8;
  return pdf.substr(start, pdf.find("\r\nendstream", start) - start);
}

TEST_F(PdfTableReportTest, PaginatesThirtySixRowsThenThirtyNine) {
  const std::string path = *db_ / "numbers.pdf";
  const struct {
    int rows;
    int pages;
  } cases[] = {{0, 1}, {36, 1}, {37, 2}, {75, 2}, {76, 3}};
  for (const auto& c : cases) {
    std::u16string error;
    auto rs = Rows(u"SELECT * FROM Numbers WHERE Id <= " + rt::U(std::to_string(c.rows)));
    ASSERT_TRUE(ExportRecordsetToPdf(rs, u"Numbers", u"test", rt::U(path), error)) << Utf8(error);
    EXPECT_TRUE(rs->IsEOF());
    const std::string pdf = ReadFile(path);
    EXPECT_EQ(PageCount(pdf), c.pages) << c.rows;
    const std::string last = PageStream(pdf, c.pages);
    EXPECT_NE(last.find("(Page " + std::to_string(c.pages) + ") Tj ET\r\n"), std::string::npos);
    if (c.pages > 1) {
      // A continuation page starts with the header row at the top and no title band.
      EXPECT_TRUE(last.starts_with("0.953 0.957 0.965 rg 40 779.89 515.28 22 re f\r\n")) << c.rows;
    }
    const std::string text = CheckedPdfText(path);
    for (const char* header : {"Numbers", "Id", "Name", "Amount"}) EXPECT_NE(text.find(header), std::string::npos);
    for (int r = 1; r <= c.rows; ++r)
      EXPECT_NE(text.find("Row " + std::to_string(r) + " "), std::string::npos) << r << " of " << c.rows;
  }
  // Row 37 is the only row of page 2 and is striped like every odd row.
  std::u16string error;
  ASSERT_TRUE(ExportRecordsetToPdf(Rows(u"SELECT * FROM Numbers WHERE Id <= 37"), u"N", u"s", rt::U(path), error));
  const std::string page2 = PageStream(ReadFile(path), 2);
  EXPECT_NE(page2.find("0.976 0.980 0.984 rg 40 761.89 515.28 18 re f\r\n"), std::string::npos);
  EXPECT_NE(page2.find("(Row 37)"), std::string::npos);
  EXPECT_EQ(page2.find("(Row 36)"), std::string::npos);
}

TEST_F(PdfTableReportTest, SmallTableIsPinnedByteForByte) {
  const std::string path = *db_ / "items.pdf";
  std::u16string error;
  ASSERT_TRUE(ExportRecordsetToPdf(Rows(u"SELECT * FROM Items"), u"Quorindale Studio - Table Report: Items",
                                   u"C:\\data\\shop.accdb", rt::U(path), error))
      << Utf8(error);
  const std::string pdf = ReadFile(path);
  const std::string page = PageStream(pdf, 1);
  EXPECT_TRUE(page.starts_with(
      "0.118 0.227 0.541 rg 40 751.89 515.28 50 re f\r\n"
      "BT /F2 15 Tf 1 1 1 rg 55 779.89 Td (Quorindale Studio - Table Report: Items) Tj ET\r\n"
      "BT /F1 8.5 Tf 0.85 0.90 0.98 rg 55 763.89 Td (Generated: 2024-03-05 14:07:09 | Source: C:\\\\data\\\\shop.accdb) "
      "Tj ET\r\n"))
      << page;
  // Four columns 128.82 wide; the first row is light grey, the second white.
  EXPECT_NE(page.find("BT /F2 9.5 Tf 0.15 0.15 0.15 rg 174.82 726.89 Td (Name) Tj ET\r\n"), std::string::npos);
  EXPECT_NE(page.find("0.976 0.980 0.984 rg 40 701.89 515.28 18 re f\r\n"), std::string::npos);
  EXPECT_NE(page.find("BT /F1 8.5 Tf 0.1 0.1 0.1 rg 303.64 706.89 Td (2.5) Tj ET\r\n"), std::string::npos);
  EXPECT_NE(page.find("rg 432.46 706.89 Td (a\\\\b) Tj ET"), std::string::npos);
  EXPECT_NE(page.find("1 1 1 rg 40 683.89 515.28 18 re f\r\n"), std::string::npos);
  EXPECT_NE(page.find("rg 174.82 688.89 Td (Caf?) Tj ET"), std::string::npos);
  EXPECT_NE(page.find("rg 432.46 688.89 Td () Tj ET"), std::string::npos);  // Null prints nothing
  EXPECT_NE(page.find("(Tea \\(green\\))"), std::string::npos);
  EXPECT_TRUE(page.ends_with(
      "0.5 w 0.8 0.8 0.8 RG 40 48 m 555.28 48 l S\r\n"
      "BT /F1 8 Tf 0.5 0.5 0.5 rg 40 36 Td (Quorindale Studio Native Vector PDF-1.4 Exporter) Tj ET\r\n"
      "BT /F1 8 Tf 0.5 0.5 0.5 rg 490.28 36 Td (Page 1) Tj ET\r\n"));
  EXPECT_EQ(pdf.size(), 2522u);
  EXPECT_EQ(Sha256Hex(pdf), "bde1ab4468d1cbb6644acbbe783cffa276170434225dd94d52852aee39405c02");
  const std::string text = CheckedPdfText(path);
  for (const char* s : {"Table Report: Items", "Generated: 2024-03-05 14:07:09", "Tea (green)", "Scones", "4.75", "fresh",
                        "Page 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST_F(PdfTableReportTest, ExportsTablesOfTheOpenDatabase) {
  const std::string path = *db_ / "active.pdf";
  std::u16string error;
  ASSERT_TRUE(ExportActiveTableToPdf(u"Empty", rt::U(path), error)) << Utf8(error);
  EXPECT_TRUE(error.empty());
  const std::string pdf = ReadFile(path);
  EXPECT_EQ(PageCount(pdf), 1);
  const std::string text = CheckedPdfText(path);
  EXPECT_NE(text.find("Quorindale Studio - Table Report: Empty"), std::string::npos);
  EXPECT_NE(text.find("Source: " + Utf8(db_->path)), std::string::npos);
  EXPECT_NE(text.find("Code"), std::string::npos);
  EXPECT_NE(text.find("Qty"), std::string::npos);
}

TEST_F(PdfTableReportTest, RefusalsTouchNoFile) {
  const std::u16string path = rt::U(*db_ / "refused.pdf");
  const struct {
    std::function<bool(std::u16string&)> call;
    std::u16string message;
  } cases[] = {
      {[&](std::u16string& e) { return ExportTableToPdf(nullptr, u"Items", path, e); }, u"Database reference is Nothing."},
      {[&](std::u16string& e) { return ExportTableToPdf(db_->db, u"  ", path, e); }, u"Table name cannot be empty."},
      {[&](std::u16string& e) { return ExportTableToPdf(db_->db, u"Items", u" ", e); }, u"Target PDF path cannot be empty."},
      {[&](std::u16string& e) { return ExportTableToPdf(db_->db, u"Items] WHERE 1=0 UNION SELECT [x", path, e); },
       u"Cannot open recordset for table 'Items] WHERE 1=0 UNION SELECT [x': 'Items] WHERE 1=0 UNION SELECT [x' is not a "
       u"valid name."},
      {[&](std::u16string& e) { return ExportRecordsetToPdf(nullptr, u"t", u"s", path, e); }, u"Recordset is Nothing."},
  };
  for (const auto& c : cases) {
    std::u16string error = u"stale";
    EXPECT_FALSE(c.call(error));
    EXPECT_EQ(error, c.message);
  }
  std::u16string error;
  EXPECT_FALSE(ExportTableToPdf(db_->db, u"Nope", path, error));
  EXPECT_TRUE(error.starts_with(u"Cannot open recordset for table 'Nope': ")) << Utf8(error);
  EXPECT_GT(error.size(), std::u16string(u"Cannot open recordset for table 'Nope': ").size());
  CloseDatabase();
  EXPECT_FALSE(ExportActiveTableToPdf(u"Items", path, error));
  EXPECT_EQ(error, u"No database open.");
  EXPECT_FALSE(sys::FileExists(Utf8(path)));
}

}  // namespace
}  // namespace reports
