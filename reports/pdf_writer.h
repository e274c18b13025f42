// The PDF file writer: an ordered list of page content streams becomes a
// complete PDF 1.4 file with a catalog, a page tree with one A4 media box,
// one resource dictionary with the standard fonts F1 (Helvetica), F2
// (Helvetica-Bold) and F3 (Courier), each with /WinAnsiEncoding, and the
// embedded fonts of the pages' texts (F4 on, see pdf_text.h), one page
// object and one uncompressed content stream per page, a cross-reference
// table and the trailer.
//
// Objects are numbered 1 catalog, 2 page tree, 3 resources, then 2i + 2 the
// page object and 2i + 3 the content stream of page i (1-based), then the
// objects of the embedded fonts. The file is produced in one pass with a
// running byte position and contains no time stamp, so one page list always
// gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// The line end of the file's lines and of the content streams' operators.
inline constexpr std::string_view kPdfEol = "\r\n";

// One complete content stream per page, drawing operators joined by CR LF.
// Page texts hold single-byte characters only (printable ASCII, blank, CR,
// LF): every text taken from data passes through EscapePdfString or
// PdfFonts::Show first.
using PdfPageList = std::vector<std::string>;

// Writes the file. The bytes go to a temporary file beside path, which
// replaces path only once everything is written, so a failure leaves any
// earlier file at path as it was and no partial file behind. On failure it
// returns false and sets errorText to "PDF write error: " and the failure's
// description; on success errorText is left as it was.
// fonts, when given, holds the embedded fonts the pages use.
class PdfFonts;
bool WritePdfFile(const PdfPageList& pages, int32_t pageCount, const std::string& path, std::u16string& errorText,
                  const PdfFonts* fonts = nullptr);

// The value in plain decimal notation with at most 15 significant digits,
// trailing zeros and a trailing point dropped, "." as the point: 40, 515.28,
// 8.5, -3.
std::string FormatPdfNumber(double value);

// The offset's digits left-padded with "0" to 10 characters (a longer number
// is not cut).
std::string FormatXrefOffset(int32_t offset);

// Text safe between "(" and ") Tj" in a font of /WinAnsiEncoding: "\"
// doubled, "(" and ")" escaped with a backslash; tab, line feed and carriage
// return become a blank; another character of Windows-1252 outside 32..126
// becomes its byte as a three-digit octal escape ("\351" for "é"); every
// other code unit (controls, each half of a surrogate pair too) becomes "?".
std::string EscapePdfString(std::u16string_view text);

}  // namespace reports
