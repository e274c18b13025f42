/*
 * Checks the PDF reports in two ways: by the drawing commands in a page's content stream, with
 * exact positions, and by the text that CheckedPdfText gets back from the file. One database is
 * made for the whole suite, while opening it and fixing the clock happen around each test. The
 * tests cover page breaks, a small table compared byte for byte, several scripts, line wrapping,
 * grouped sections and refused calls. The expected positions follow from the layout constants of
 * the exporter, so a change there changes numbers here too.
 */
#include "reports/pdf_table_report.h"

#include <gtest/gtest.h>

#include "engine/objects/recordset.h"
#include "reports/html_table_report.h"
#include "reports/pdf_text.h"
#include "reports/report_output.h"
#include "reports/report_source.h"
#include "reports/reports_test_util.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

// 2024-03-05 14:07:09
constexpr double kPdfFixedClock = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;

// Rows of Langs: Windows-1252 text (with a straight apostrophe, doubled for
// the SQL), Arabic, Japanese, a mix of scripts, and a text longer than its cell.
struct LanguageRow {
  int id;
  // name goes into the Name column, other into the column whose own name is Japanese.
  std::u16string name, other;
};
const std::vector<LanguageRow>& LanguageRows() {
  // Rows 1 to 4 have to stay short enough for one line each, because the positions expected for
  // row 5 count on four rows of 18 above it.
  static const std::vector<LanguageRow> rows = {
      {1, u"Zo\u00eb''s caf\u00e9 \u20ac5", u"na\u00efve"},
      {2, u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", u"\u0634\u0643\u0631\u0627"},
      {3, u"\u6771\u4eac\u30bf\u30ef\u30fc", u"\u4f60\u597d"},
      {4, u"Zo\u00eb \u6771\u4eac \u0645\u0631\u062d\u0628\u0627 end", u"\u0391\u03b8\u03ae\u03bd\u03b1"},
      {5, u"Long " + std::u16string(40, u'x') + u" tail beyond the cell", u"short \U0001F600"},
  };
  return rows;
}

class PdfTableReportTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The tests read these tables without changing them, so they can share
  // one database in any order.
  static void SetUpTestSuite() {
    // Two full pages hold 36 + 39 = 75 rows, so 76 is the smallest count that needs a third page.
    std::vector<std::u16string> sql = NumberedRows(u"Numbers", 76);
    sql.push_back(u"CREATE TABLE Items (Id LONG, Name TEXT(50), Price DOUBLE, Note TEXT(50))");
    // Parentheses and backslashes have a meaning inside a PDF string, so these two values must
    // come out escaped.
    sql.push_back(u"INSERT INTO Items (Id, Name, Price, Note) VALUES (1, 'Tea (green)', 2.5, 'a\\b')");
    sql.push_back(u"INSERT INTO Items (Id, Name, Price, Note) VALUES (2, 'Caf\u00e9', 10, NULL)");
    sql.push_back(u"INSERT INTO Items (Id, Name, Price, Note) VALUES (3, 'Scones', 4.75, 'fresh')");
    sql.push_back(u"CREATE TABLE Empty (Code TEXT(10), Qty LONG)");
    sql.push_back(u"CREATE TABLE Langs (Id LONG, Name TEXT(255), \u540d\u524d TEXT(50))");
    for (const auto& [id, name, other] : LanguageRows())
      sql.push_back(u"INSERT INTO Langs VALUES (" + rt::U(std::to_string(id)) + u", '" + name + u"', '" + other + u"')");
    db_ = new ReportDb(sql);
  }
  // The static pointer owns the database and nothing else would delete it.
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override {
    db_->Open();
    // The title band prints the time, so without a fixed clock the pinned size and hash could not
    // hold.
    SetReportClock(kPdfFixedClock);
  }
  void TearDown() override {
    SetReportClock(std::nullopt);
    // Also runs after a test that has closed the database itself, so this can be a second close.
    CloseDatabase(TestSession());
  }
  std::shared_ptr<objects::Recordset> Rows(const std::u16string& sql) { return OpenReportRows(*db_->db, sql); }

  static ReportDb* db_;
};
ReportDb* PdfTableReportTest::db_ = nullptr;



int PageCount(const std::string& pdf) {
  int n = 0;
  // The "/Parent" after "/Page" leaves out the root of the page tree, whose type is "/Pages".
  for (size_t at = pdf.find("/Type /Page /Parent"); at != std::string::npos; at = pdf.find("/Type /Page /Parent", at + 1))
    ++n;
  return n;
}

// The content stream of page i (1-based).
std::string PageStream(const std::string& pdf, int i) {
  // The stream of page i is object 2 * i + 3: 5 for page 1, 7 for page 2. The line break in front
  // keeps "5 0 obj" from being found at the end of "15 0 obj".
  const std::string head = "\r\n" + std::to_string(2 * i + 3) + " 0 obj\r\n";
  const size_t at = pdf.find(head);
  // The added 8 is the length of "stream" with its CR LF, so start is the first byte of the
  // content.
  const size_t start = pdf.find("stream\r\n", at) + 8;
  return pdf.substr(start, pdf.find("\r\nendstream", start) - start);
}

TEST_F(PdfTableReportTest, PaginatesThirtySixRowsThenThirtyNine) {
  const std::string path = *db_ / "numbers.pdf";
  const struct {
    // The cases lie on both sides of each limit: 36 rows fill the first page and 75 the second,
    // and one row more opens another. With 0 rows there is still one page with title and header.
    int rows;
    int pages;
  } cases[] = {{0, 1}, {36, 1}, {37, 2}, {75, 2}, {76, 3}};
  for (const auto& c : cases) {
    std::u16string error;
    auto rs = Rows(u"SELECT * FROM Numbers WHERE Id <= " + rt::U(std::to_string(c.rows)));
    ASSERT_TRUE(ExportRecordsetToPdf(rs, u"Numbers", u"test", rt::U(path), error)) << Utf8(error);
    // The recordset is left behind its last row, so the export has read to the end.
    EXPECT_TRUE(rs->IsEOF());
    const std::string pdf = ReadFile(path);
    EXPECT_EQ(PageCount(pdf), c.pages) << c.rows;
    const std::string last = PageStream(pdf, c.pages);
    EXPECT_NE(last.find("(Page " + std::to_string(c.pages) + ") Tj ET\r\n"), std::string::npos);
    // The 779.89 below is the top of the page, 801.89, less the 22 of the header row.
    if (c.pages > 1) {
      // A continuation page starts with the header row at the top and no title band.
      EXPECT_TRUE(last.starts_with("0.953 0.957 0.965 rg 40 779.89 515.28 22 re f\r\n")) << c.rows;
    }
    const std::string text = CheckedPdfText(path);
    for (const char* header : {"Numbers", "Id", "Name", "Amount"}) EXPECT_NE(text.find(header), std::string::npos);
    // The blank after the number keeps "Row 1" from being found in "Row 10".
    for (int r = 1; r <= c.rows; ++r)
      EXPECT_NE(text.find("Row " + std::to_string(r) + " "), std::string::npos) << r << " of " << c.rows;
  }
  // Row 37 is the only row of page 2 and is striped like every odd row.
  std::u16string error;
  ASSERT_TRUE(ExportRecordsetToPdf(Rows(u"SELECT * FROM Numbers WHERE Id <= 37"), u"N", u"s", rt::U(path), error));
  const std::string page2 = PageStream(ReadFile(path), 2);
  // The row lies directly under the repeated header: 779.89 - 18 = 761.89.
  EXPECT_NE(page2.find("0.976 0.980 0.984 rg 40 761.89 515.28 18 re f\r\n"), std::string::npos);
  EXPECT_NE(page2.find("(Row 37)"), std::string::npos);
  EXPECT_EQ(page2.find("(Row 36)"), std::string::npos);
}

TEST_F(PdfTableReportTest, SmallTableIsPinnedByteForByte) {
  const std::string path = *db_ / "items.pdf";
  std::u16string error;
  // The backslashes of the source path are doubled once by the PDF string and once more by the C++
  // literal that expects them.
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
  // The header ends at 741.89 - 22 = 719.89. The first row's box therefore starts at 719.89 - 18 =
  // 701.89, and its text stands on 719.89 - 13 = 706.89.
  EXPECT_NE(page.find("0.976 0.980 0.984 rg 40 701.89 515.28 18 re f\r\n"), std::string::npos);
  // Text in the third column starts at 40 + 2 * 128.82 + 6 = 303.64, and in the fourth one column
  // further on, at 432.46.
  EXPECT_NE(page.find("BT /F1 8.5 Tf 0.1 0.1 0.1 rg 303.64 706.89 Td (2.5) Tj ET\r\n"), std::string::npos);
  EXPECT_NE(page.find("rg 432.46 706.89 Td (a\\\\b) Tj ET"), std::string::npos);
  EXPECT_NE(page.find("1 1 1 rg 40 683.89 515.28 18 re f\r\n"), std::string::npos);
  EXPECT_NE(page.find("rg 174.82 688.89 Td (Caf\\351) Tj ET"), std::string::npos);  // the byte of "\u00e9"
  EXPECT_NE(page.find("rg 432.46 688.89 Td () Tj ET"), std::string::npos);  // Null prints nothing
  EXPECT_NE(page.find("(Tea \\(green\\))"), std::string::npos);
  // The page footer has to be the last thing drawn on the page.
  EXPECT_TRUE(page.ends_with(
      "0.5 w 0.8 0.8 0.8 RG 40 48 m 555.28 48 l S\r\n"
      "BT /F1 8 Tf 0.5 0.5 0.5 rg 40 36 Td (Quorindale Studio Native Vector PDF-1.4 Exporter) Tj ET\r\n"
      "BT /F1 8 Tf 0.5 0.5 0.5 rg 490.28 36 Td (Page 1) Tj ET\r\n"));
  // The size tells more than the hash when the two runs differ in length. A deliberate change of
  // the output needs both values renewed.
  EXPECT_EQ(pdf.size(), 2606u);
  EXPECT_EQ(Sha256Hex(pdf), "84a84a0c984e6d4b1e78d0f644dabce69fe826cce1a1c7692859da527c94c060");
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);  // Windows-1252 needs no embedded font
  const std::string text = CheckedPdfText(path);
  for (const char* s : {"Table Report: Items", "Generated: 2024-03-05 14:07:09", "Tea (green)", "Caf\u00e9", "Scones",
                        "4.75", "fresh", "Page 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

// Every language prints: Windows-1252 through the standard fonts, the rest
// through embedded font subsets, shaped and in reading order; a text longer
// than its cell is cut at the cell.
TEST_F(PdfTableReportTest, PrintsEveryLanguageAndKeepsTextsInTheirCells) {
  const std::string path = *db_ / "langs.pdf";
  std::u16string error;
  ASSERT_TRUE(ExportTableToPdf(db_->db, u"Langs", rt::U(path), error)) << Utf8(error);
  const std::string pdf = ReadFile(path);
  const std::string page = PageStream(pdf, 1);
  // The standard fonts declare their encoding; the Latin row needs no other font.
  EXPECT_NE(pdf.find("/BaseFont /Helvetica /Encoding /WinAnsiEncoding"), std::string::npos);
  // The octal escapes are Windows-1252 bytes, and \200 is the euro sign. An escape takes at most
  // three digits, so "\2005" reads as the euro sign followed by a 5.
  EXPECT_NE(page.find("Td (Zo\\353's caf\\351 \\2005) Tj ET"), std::string::npos) << page;
  // These entries belong to an embedded composite font. ToUnicode leads from its glyphs back to
  // characters, which searching and copying need.
  for (const char* part : {"/Subtype /Type0", "/CIDToGIDMap /Identity", "/FontFile2", "/ToUnicode", "+DejaVuSans"})
    EXPECT_NE(pdf.find(part), std::string::npos) << part;
  // ActualText gives the characters of a run whose glyphs alone would not give them back in order;
  // FEFF is the byte order mark of its UTF-16 text.
  EXPECT_NE(page.find("/Span << /ActualText <FEFF"), std::string::npos);
  // The long text wraps within its cell (the second column: 171.76 wide from
  // x 211.76): the word too long for one line is broken, the row grows by a
  // line step per further line, and nothing is clipped.
  EXPECT_NE(page.find("rg 217.76 634.89 Td (Long) Tj ET"), std::string::npos) << page;
  // Four rows of 18 end at 719.89 - 72 = 647.89. The lines of row 5 stand 13 below that and then
  // 10.5 apart: 634.89, 624.39 and 613.89.
  EXPECT_NE(page.find("rg 217.76 624.39 Td (xxxx"), std::string::npos) << page;
  EXPECT_NE(page.find("rg 217.76 613.89 Td (xx tail beyond the cell) Tj ET"), std::string::npos) << page;
  // Three lines make the row 18 + 2 * 10.5 = 39 high, from 647.89 down to 608.89. It is row 5, an
  // odd one, so it is light grey.
  EXPECT_NE(page.find("0.976 0.980 0.984 rg 40 608.89 515.28 39 re f"), std::string::npos) << page;
  // The operators "re W n" would set a clipping rectangle.
  EXPECT_EQ(page.find(" re W n "), std::string::npos);
  const std::string text = CheckedPdfText(path);
  for (const char* s : {"Zo\u00eb's caf\u00e9 \u20ac5", "na\u00efve", "\u0645\u0631\u062d\u0628\u0627",
                        "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", "\u0634\u0643\u0631\u0627",
                        "\u6771\u4eac\u30bf\u30ef\u30fc", "\u4f60\u597d", "\u540d\u524d", "Zo\u00eb",
                        "\u0391\u03b8\u03ae\u03bd\u03b1", "Long", "tail beyond the", "short \U0001F600"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(text.find("\u2019"), std::string::npos) << text;  // the apostrophe stays straight
  // None of the printed texts has a question mark, so one here would stand for a lost character.
  EXPECT_EQ(text.find('?'), std::string::npos) << text;

  // The same rows give the same bytes.
  ASSERT_TRUE(ExportTableToPdf(db_->db, u"Langs", rt::U(path), error)) << Utf8(error);
  // Font subsets and their names are part of the file, so they too must come out the same on a
  // second run.
  EXPECT_EQ(ReadFile(path), pdf);
}

// Lines of Helvetica 10: an "x" is 5 points wide, a blank 2.78, "\u2026" 10.
TEST(WrapPdfText, BreaksBetweenWordsInsideLongWordsAndAtLineBreaks) {
  // The lines below are 52 wide: ten "x" take 50 and fit, eleven would take 55.
  const std::u16string x10(10, u'x');
  const struct {
    std::u16string text;
    size_t maxLines;
    // Two words of six "x" need 62.78 with their blank, so they are split and the blank is
    // dropped. The word of twelve starts on a line of its own, and its last two "x" share the next
    // line with the word after it. CR LF counts as one break, and a break at the end leaves an
    // empty last line. Where two lines are allowed, the second holds eight "x" and the ellipsis,
    // 40 + 10 = 50.
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"", 5, {u""}},
      {u"xxx xxx", 5, {u"xxx xxx"}},
      {u"xxxxxx xxxxxx", 5, {u"xxxxxx", u"xxxxxx"}},
      {std::u16string(25, u'x'), 5, {x10, x10, u"xxxxx"}},
      {u"xx " + std::u16string(12, u'x') + u" xx", 5, {u"xx", x10, u"xx xx"}},
      {u"ab\r\ncd\n\nef\r", 5, {u"ab", u"cd", u"", u"ef", u""}},
      {std::u16string(50, u'x'), 2, {x10, u"xxxxxxxx\u2026"}},  // the cut is marked
      {u"\u00e9\u00e9\u00e9", 5, {u"\u00e9\u00e9\u00e9"}},
  };
  for (const auto& c : cases) {
    // New for each case, so no result depends on fonts that an earlier case collected.
    PdfFonts fonts;
    EXPECT_EQ(WrapPdfText(fonts, c.text, PdfFont::Regular, 10, 52, c.maxLines), c.lines) << Utf8(c.text);
  }
  // A line too narrow for one character still takes one, a surrogate pair whole.
  PdfFonts fonts;
  // Each of these characters is two UTF-16 units; a cut between them would leave half a character
  // on either line.
  EXPECT_EQ(WrapPdfText(fonts, u"\U0001F600\U0001F600", PdfFont::Regular, 10, 1, 5),
            (std::vector<std::u16string>{u"\U0001F600", u"\U0001F600"}));
}

// A printed report: lines above the table, sections with heading bands and
// footer lines (a group's subtotal), a table running onto a second page with
// its header row again, and the closing line; the same report as HTML.
TEST_F(PdfTableReportTest, PrintedReportCarriesGroupsSubtotalsAndTotals) {
  PrintedReport report;
  report.title = u"Grouped Summary Report: [Sales]";
  report.source = u"shop.accdb";
  report.intro = {u"Group By: [Region]  |  Summary Metric: [Amount]"};
  report.columns = {u"Region", u"Amount"};
  PrintedSection east{u"[Region] = East", {}, {u"GROUP SUBTOTAL [East]: Count = 50 | Sum(Amount) = $50.00"}};
  // Fifty rows force a page break inside the first section. The intro line, header and heading
  // leave y at 741.89 - 13 - 22 - 20 = 686.89, where 34 rows fit, so row 35 opens page 2.
  for (int i = 1; i <= 50; ++i) east.rows.push_back({u"East", u"Sale " + rt::U(std::to_string(i))});
  // The second heading holds markup characters, which the PDF prints as they are and the HTML page
  // below must escape.
  report.sections = {east, {u"[Region] = <West & Co>", {{u"West", u"$9.99"}}, {u"GROUP SUBTOTAL [West]: Count = 1"}}};
  report.closing = {u"GRAND TOTALS: Total Records = 51 | Grand Sum(Amount) = $59.99"};

  const std::string path = *db_ / "grouped.pdf";
  std::u16string error;
  ASSERT_TRUE(WritePrintedReportPdf(report, rt::U(path), error)) << Utf8(error);
  const std::string pdf = ReadFile(path);
  ASSERT_EQ(PageCount(pdf), 2);
  EXPECT_TRUE(PageStream(pdf, 2).starts_with("0.953 0.957 0.965 rg 40 779.89 515.28 22 re f\r\n"));
  const std::string text = CheckedPdfText(path);
  // The line break in "Sale 1\n" keeps it from being found in "Sale 10".
  for (const char* s : {"Grouped Summary Report: [Sales]", "Source: shop.accdb", "Group By: [Region]", "[Region] = East",
                        "Sale 1\n", "Sale 49", "Sale 50", "GROUP SUBTOTAL [East]: Count = 50", "[Region] = <West & Co>", "$9.99",
                        "GROUP SUBTOTAL [West]: Count = 1", "GRAND TOTALS: Total Records = 51", "Page 2"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // All rows of the first section come before the second heading, and the totals follow the last
  // subtotal.
  EXPECT_LT(text.find("Sale 50"), text.find("[Region] = <West"));
  EXPECT_LT(text.find("[West]: Count = 1"), text.find("GRAND TOTALS"));

  // The same report object goes to the other writer. There a heading or subtotal row has one cell
  // spanning both columns, hence the colspan of 2.
  const std::string html = *db_ / "grouped.html";
  ASSERT_TRUE(WritePrintedReportHtml(report, rt::U(html), error)) << Utf8(error);
  const std::string page = ReadFile(html);
  for (const char* s : {"<tr class='group'><td colspan='2'>[Region] = &lt;West &amp; Co&gt;</td></tr>",
                        "<tr class='subtotal'><td colspan='2'>GROUP SUBTOTAL [East]: Count = 50",
                        "<td>Sale 50</td>", "Source: shop.accdb", "GRAND TOTALS: Total Records = 51"})
    EXPECT_NE(page.find(s), std::string::npos) << s;
}

// Starts from the session, so it also covers finding the open database and taking the printed
// source name from it.
TEST_F(PdfTableReportTest, ExportsTablesOfTheOpenDatabase) {
  const std::string path = *db_ / "active.pdf";
  std::u16string error;
  ASSERT_TRUE(ExportActiveTableToPdf(TestSession(), u"Empty", rt::U(path), error)) << Utf8(error);
  EXPECT_TRUE(error.empty());
  const std::string pdf = ReadFile(path);
  EXPECT_EQ(PageCount(pdf), 1);
  const std::string text = CheckedPdfText(path);
  EXPECT_NE(text.find("Quorindale Studio - Table Report: Empty"), std::string::npos);
  EXPECT_NE(text.find("Source: reports.accdb"), std::string::npos);  // the file, not its folders
  // The full path must not appear anywhere in the printed text.
  EXPECT_EQ(text.find(Utf8(db_->path)), std::string::npos);
  EXPECT_NE(text.find("Code"), std::string::npos);
  EXPECT_NE(text.find("Qty"), std::string::npos);
}

// Each case breaks one condition, so the message shows which check refused the call.
TEST_F(PdfTableReportTest, RefusalsTouchNoFile) {
  const std::u16string path = rt::U(*db_ / "refused.pdf");
  const struct {
    // Takes the error text by reference, so the loop can put an old message in first and see that
    // it is replaced, not extended.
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
  // The reason comes from the engine, so just the prefix is fixed here; the size check asks that
  // some reason follows it.
  EXPECT_FALSE(ExportTableToPdf(db_->db, u"Nope", path, error));
  EXPECT_TRUE(error.starts_with(u"Cannot open recordset for table 'Nope': ")) << Utf8(error);
  EXPECT_GT(error.size(), std::u16string(u"Cannot open recordset for table 'Nope': ").size());
  // Closed after the other calls, as they need the open database.
  CloseDatabase(TestSession());
  EXPECT_FALSE(ExportActiveTableToPdf(TestSession(), u"Items", path, error));
  EXPECT_EQ(error, u"No database open.");
  // One check at the end serves the refusals above, which share this path apart from the case with
  // a blank one.
  EXPECT_FALSE(sys::FileExists(Utf8(path)));
}

}  // namespace
}  // namespace reports
