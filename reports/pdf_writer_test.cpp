/*
 * Checks the PDF writer down to single bytes: fixed offsets, agreement between the cross-reference
 * table and the objects, replacement of an existing file, and the text forms of numbers and
 * strings. The file tests write into a MemoryDir and read the result back through WriteOrFail, and
 * two of them also pass it to CheckedPdfText. Because the layout is compared literally, a change
 * to any dictionary text or line end in the writer shifts the expected numbers here.
 */
#include "reports/pdf_writer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "reports/reports_test_util.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

// The preset error text serves as a marker that would show if a successful write assigned to it.
std::string WriteOrFail(const PdfPageList& pages, const std::string& path) {
  std::u16string error = u"kept";
  EXPECT_TRUE(WritePdfFile(pages, static_cast<int32_t>(pages.size()), path, error)) << Utf8(error);
  EXPECT_EQ(error, u"kept");  // left untouched on success
  return ReadFile(path);
}

// The offset recorded for object k in the cross-reference table.
long XrefOffset(const std::string& pdf, int k) {
  // The search lands on entry 0, so entry k starts 20 * k bytes further on, and its first ten
  // characters are the offset.
  const size_t table = pdf.find("0000000000 65535 f\r\n");
  return std::stol(pdf.substr(table + 20 * static_cast<size_t>(k), 10));
}

TEST(PdfWriterTest, OneEmptyPageHasTheFixedLayout) {
  MemoryDir dir;
  const std::string pdf = WriteOrFail({""}, dir / "empty.pdf");
  EXPECT_EQ(pdf.substr(0, 17), "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n");
  // The header takes 10 + 7 = 17 bytes. Object 1 adds 9 for its first line, 33 for the dictionary
  // and 10 for the line ends and "endobj", so object 2 starts at 69.
  const long expected[] = {17, 69, 160, 503, 586};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(XrefOffset(pdf, k), expected[k - 1]) << k;
    EXPECT_EQ(pdf.substr(static_cast<size_t>(expected[k - 1]), 9), std::to_string(k) + " 0 obj\r\n") << k;
  }
  EXPECT_EQ(pdf.find("xref\r\n0 6\r\n"), 641u);
  EXPECT_NE(pdf.find("<< /Type /Pages /Kids [4 0 R ] /Count 1 /MediaBox [0 0 595.28 841.89] >>"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Length 0 >>\r\nstream\r\n\r\nendstream"), std::string::npos);
  EXPECT_TRUE(pdf.ends_with("trailer\r\n<< /Size 6 /Root 1 0 R >>\r\nstartxref\r\n641\r\n%%EOF\r\n"));
  CheckedPdfText(dir / "empty.pdf");
}

TEST(PdfWriterTest, PagesStreamsAndCrossReferenceAgree) {
  MemoryDir dir;
  const std::string page1 = "BT /F1 12 Tf 40 800 Td (First) Tj ET";
  // Two operator lines and escaped parentheses show that the writer passes page text through
  // unchanged and counts its CR LF in Length.
  const std::string page2 = "BT /F3 9 Tf 40 700 Td (Second \\(2\\)) Tj ET\r\nBT /F2 9 Tf 40 680 Td (x) Tj ET";
  const std::string pdf = WriteOrFail({page1, page2}, dir / "two.pdf");
  EXPECT_NE(pdf.find("/Kids [4 0 R 6 0 R ] /Count 2"), std::string::npos);
  EXPECT_NE(pdf.find("\r\n5 0 obj\r\n<< /Length " + std::to_string(page1.size()) + " >>\r\nstream\r\n" + page1 +
                     "\r\nendstream\r\nendobj\r\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("7 0 obj\r\n<< /Length " + std::to_string(page2.size()) + " >>\r\nstream\r\n" + page2 + "\r\n"),
            std::string::npos);
  // The line "0 8" is part of the search because "startxref" contains "xref" as well. Together the
  // two lines take 11 bytes, the distance to entry 0 used below.
  const size_t xref = pdf.find("xref\r\n0 8\r\n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_EQ(pdf.substr(xref + 11, 20), "0000000000 65535 f\r\n");
  for (int k = 1; k <= 7; ++k) {
    const std::string entry = pdf.substr(xref + 11 + 20 * static_cast<size_t>(k), 20);
    EXPECT_TRUE(entry.ends_with(" 00000 n\r\n")) << entry;
    // The extra 6 characters are " 0 obj".
    EXPECT_EQ(pdf.substr(static_cast<size_t>(XrefOffset(pdf, k)), std::to_string(k).size() + 6),
              std::to_string(k) + " 0 obj");
  }
  EXPECT_NE(pdf.find("startxref\r\n" + std::to_string(xref) + "\r\n"), std::string::npos);
  const std::string text = CheckedPdfText(dir / "two.pdf");
  EXPECT_NE(text.find("First"), std::string::npos);
  EXPECT_NE(text.find("Second (2)"), std::string::npos);
}

TEST(PdfWriterTest, ReplacesAFileWholeAndKeepsItWhenWritingFails) {
  MemoryDir dir;
  const std::string path = dir / "out.pdf";
  // The old file is longer than the new one, so overwriting it in place without truncation would
  // leave a tail of "z" and fail the size check.
  WriteFile(path, std::string(5000, 'z'));
  const std::string pdf = WriteOrFail({""}, path);
  // 641 bytes precede the table, 11 are its two heading lines, 6 * 20 its entries, and 59 run from
  // "trailer" to the end: 831 in all.
  EXPECT_EQ(pdf.size(), 641u + 11 + 6 * 20 + 59);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4"));

  // A failing write or rename: false with the message, the earlier file kept,
  // no temporary left.
  for (int failAt : {1, 3}) {
    sys::SetFailAfter(failAt, ENOSPC);
    std::u16string error;
    EXPECT_FALSE(WritePdfFile({"BT ET"}, 1, path, error)) << failAt;
    // The fault is cleared before the file is read back, so that the checks do not run into it.
    sys::ClearFaults();
    EXPECT_EQ(error, u"PDF write error: Disk full: " + rt::U(path));
    EXPECT_EQ(ReadFile(path), pdf);
  }
  EXPECT_EQ(sys::ListFolder(dir.path()), std::vector<std::string>{"out.pdf"});

  std::u16string error;
  EXPECT_FALSE(WritePdfFile({""}, 1, dir / "missing/out.pdf", error));
  EXPECT_TRUE(error.starts_with(u"PDF write error: File not found")) << Utf8(error);
  // One page against a count of 2 is refused before the file is opened.
  EXPECT_FALSE(WritePdfFile({""}, 2, path, error));
  EXPECT_TRUE(error.starts_with(u"PDF write error: ")) << Utf8(error);
}

TEST(PdfWriterTest, NumbersAndOffsets) {
  // The last value has 18 digits: 15 are kept, rounded to 123456789012346, and three zeros restore
  // the magnitude. Negative zero must come out without a sign.
  const struct {
    double value;
    const char* text;
  } numbers[] = {
      {40, "40"},         {515.28, "515.28"},  {801.89 - 50, "751.89"}, {8.5, "8.5"},
      {0, "0"},           {-0.0, "0"},         {-12.25, "-12.25"},      {515.28 / 4, "128.82"},
      {1e15, "1000000000000000"}, {0.00001, "0.00001"}, {1.0 / 3, "0.333333333333333"},
      {123456789012345678.0, "123456789012346000"},
  };
  for (const auto& c : numbers) EXPECT_EQ(FormatPdfNumber(c.value), c.text) << c.value;
  EXPECT_EQ(FormatXrefOffset(0), "0000000000");
  EXPECT_EQ(FormatXrefOffset(17), "0000000017");
  EXPECT_EQ(FormatXrefOffset(2147483647), "2147483647");
}

TEST(PdfWriterTest, StringEscapes) {
  // The emoji is a surrogate pair and gives one "?" per half. The Arabic letter has no
  // Windows-1252 byte, while the euro sign has 0x80, octal 200.
  const struct {
    std::u16string text;
    const char* escaped;
  } cases[] = {
      {u"", ""},
      {u"plain text 123", "plain text 123"},
      {u"a\\b", "a\\\\b"},
      {u"(x)", "\\(x\\)"},
      {u"\\(", "\\\\\\("},
      {u"tab\there\nline\rend", "tab here line end"},
      {u"caf\u00e9 \u20ac", "caf\\351 \\200"},  // the bytes of Windows-1252 in octal
      {u"'\u2019\u0645", "'\\222?"},
      {u"\U0001F600", "??"},
      {u"\x01\x7f~", "??~"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapePdfString(c.text), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace reports
