/*
 * Serialises ready page streams into one PDF in a single forward pass. WritePdfFile checks the
 * page count, then has WritePdfObjects emit the objects in ascending number through PdfFileStream,
 * whose byte count supplies the offsets for the cross-reference table. Object numbers follow from
 * the page count alone, so a page can name its content stream before that is written. The
 * formatting functions at the end keep no state; FormatPdfNumber and FormatXrefOffset also serve
 * the writer itself.
 */
#include "reports/pdf_writer.h"

#include <cmath>
#include <cstdio>

#include "automation/text.h"
#include "reports/pdf_text.h"
#include "reports/report_output.h"
#include "sys/replacing_file.h"

namespace reports {

namespace {

std::string Digits(int64_t n) { return std::to_string(n); }

// Writes the objects and keeps the offset of each and the running position.
class PdfFileStream {
 public:
  // One slot more than there are objects, so that an object number is its own index.
  explicit PdfFileStream(sys::ReplacingFile& file, int32_t objectCount)
      : file_(file), offsets_(static_cast<size_t>(objectCount) + 1, 0) {}

  // All output has to pass through here: bytes written to file_ directly would not be counted, and
  // every later offset would be too small.
  void Put(std::string_view bytes) {
    file_.Write(bytes);
    position_ += static_cast<int64_t>(bytes.size());
  }
  // Records the offset of object k at the current position.
  void Mark(int32_t k) { offsets_[static_cast<size_t>(k)] = position_; }
  // The offset is taken before the header, because a cross-reference entry must point at the "k 0
  // obj" line itself.
  void Object(int32_t k, std::string_view body) {
    Mark(k);
    Put(Digits(k) + " 0 obj" + std::string(kPdfEol) + std::string(body) + std::string(kPdfEol) + "endobj" +
        std::string(kPdfEol));
  }
  int64_t Position() const { return position_; }
  int64_t Offset(int32_t k) const { return offsets_[static_cast<size_t>(k)]; }

 private:
  sys::ReplacingFile& file_;
  std::vector<int64_t> offsets_;  // index 1..M; 0 unused
  int64_t position_ = 0;          // bytes written so far
};

void WritePdfObjects(sys::ReplacingFile& file, const PdfPageList& pages, int32_t pageCount, const PdfFonts* fonts) {
  // Two pages give 2 * 2 + 3 = 7: objects 1 to 3 are shared, 4 to 7 belong to the pages, and
  // embedded fonts start at 8.
  const int32_t pageObjects = 2 * pageCount + 3;
  std::string embeddedEntries;
  // The font objects are written last but built first, since object 3 needs their resource entries
  // and the offset table needs the total count.
  const std::vector<std::string> fontObjects =
      fonts ? fonts->FontObjects(pageObjects + 1, embeddedEntries) : std::vector<std::string>();
  const int32_t m = pageObjects + static_cast<int32_t>(fontObjects.size());
  PdfFileStream out(file, m);
  std::string eol(kPdfEol);

  // The comment line of four bytes above 127 marks the file as binary for programs that inspect
  // its start.
  out.Put("%PDF-1.4" + eol + "%\xE2\xE3\xCF\xD3" + eol);
  out.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");

  std::string kids;
  for (int32_t i = 1; i <= pageCount; ++i) kids += Digits(2 * i + 2) + " 0 R ";
  // The pages carry no media box of their own and inherit this one from the tree node.
  out.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + Digits(pageCount) + " /MediaBox [0 0 " +
                    FormatPdfNumber(595.28) + " " + FormatPdfNumber(841.89) + "] >>");
  out.Object(3,
             "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
             "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> "
             "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>" +
                 embeddedEntries + " >> /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >>");

  for (int32_t i = 1; i <= pageCount; ++i) {
    const std::string& text = pages[static_cast<size_t>(i - 1)];
    out.Object(2 * i + 2, "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents " + Digits(2 * i + 3) + " 0 R >>");
    // The content stream is put out in pieces instead of through Object, so Mark has to be called
    // by hand just before the header. Length covers the page text only, not the line end before
    // "endstream".
    out.Mark(2 * i + 3);
    out.Put(Digits(2 * i + 3) + " 0 obj" + eol + "<< /Length " + Digits(static_cast<int64_t>(text.size())) + " >>" +
            eol + "stream" + eol);
    out.Put(text);
    out.Put(eol + "endstream" + eol + "endobj" + eol);
  }
  for (size_t k = 0; k < fontObjects.size(); ++k) out.Object(pageObjects + 1 + static_cast<int32_t>(k), fontObjects[k]);

  const int64_t xref = out.Position();
  // Entry 0 heads the list of free objects. Each entry takes exactly 20 bytes including CR LF,
  // which lets a reader jump straight to entry k.
  std::string table = "xref" + eol + "0 " + Digits(m + 1) + eol + "0000000000 65535 f" + eol;
  for (int32_t k = 1; k <= m; ++k) table += FormatXrefOffset(static_cast<int32_t>(out.Offset(k))) + " 00000 n" + eol;
  out.Put(table);
  out.Put("trailer" + eol + "<< /Size " + Digits(m + 1) + " /Root 1 0 R >>" + eol + "startxref" + eol +
          Digits(xref) + eol + "%%EOF" + eol);
}

}  // namespace

bool WritePdfFile(const PdfPageList& pages, int32_t pageCount, const std::string& path, std::u16string& errorText,
                  const PdfFonts* fonts) {
  // Pages beyond pageCount are accepted and left out.
  if (pageCount < 0 || pages.size() < static_cast<size_t>(pageCount)) {
    errorText = u"PDF write error: the page list holds fewer pages than the page count.";
    return false;
  }
  std::u16string failure;
  const bool ok = WriteReplacingFile(path, failure, [&](sys::ReplacingFile& file) {
    WritePdfObjects(file, pages, pageCount, fonts);
  });
  if (!ok) errorText = u"PDF write error: " + failure;
  return ok;
}

// 515.28 prints as "5.15280000000000e+02", which leaves digits "51528" and exponent 2; the point
// goes after 2 + 1 digits. For 0.00001 the exponent -5 puts four zeros between "0." and "1".
std::string FormatPdfNumber(double value) {
  // 15 significant digits in scientific form, then the point moved into place.
  if (!std::isfinite(value)) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", value);
  std::string s(buf);
  const size_t e = s.find('e');
  const int exponent = std::stoi(s.substr(e + 1));
  const bool negative = s[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Returning here also drops the sign of negative zero.
  if (digits == "0") return "0";
  std::string out;
  if (exponent < 0) {
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." + digits.substr(static_cast<size_t>(exponent) + 1);
  }
  return negative ? "-" + out : out;
}

std::string FormatXrefOffset(int32_t offset) {
  std::string s = std::to_string(offset);
  if (s.size() < 10) s.insert(0, 10 - s.size(), '0');
  return s;
}

std::string EscapePdfString(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\\' || c == u'(' || c == u')') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c == 9 || c == 10 || c == 13) {
      out += ' ';
    } else if (const int b = c >= 0xA0 && (c < 0xD800 || c > 0xDFFF) ? rt::CharToAnsi(c) : -1; b >= 0x80) {
      // The three octal digits hold 2, 3 and 3 bits: 0xE9 (233) gives 3, 5 and 1, hence "\351".
      // Writing all three keeps a digit that follows in the text from being read as part of the
      // escape.
      const char octal[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                            static_cast<char>('0' + (b & 7))};
      out.append(octal, sizeof octal);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace reports
