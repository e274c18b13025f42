// Text of the PDF reports in every language. Characters of Windows-1252 are
// drawn with the standard fonts (declared with /WinAnsiEncoding, so each
// byte means its Windows-1252 character); every other character is drawn
// with a free TrueType font found through fontconfig (DejaVu Sans first,
// then the first installed font that has the character), shaped with
// HarfBuzz (Arabic joined), laid out right to left where the Unicode bidi
// rules say so, and embedded as a subset of the glyphs used with a
// ToUnicode map and the logical text as ActualText, so text extraction
// gives the characters back in reading order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// The standard font slots of the report's resources.
enum class PdfFont { Regular, Bold };  // /F1 Helvetica, /F2 Helvetica-Bold

// A text drawn by PdfFonts::Show: the operators that go between "Td" and
// "ET", and its width in points (by the standard font metrics and the
// shaped advances).
struct PdfShownText {
  std::string operators;
  double width = 0;
};

class PdfFonts {
 public:
  PdfFonts();
  ~PdfFonts();
  PdfFonts(const PdfFonts&) = delete;
  PdfFonts& operator=(const PdfFonts&) = delete;

  // The operators showing text in font at size, starting at the current
  // text position: "(...) Tj" for a text of Windows-1252 only (as
  // EscapePdfString writes it), else runs that switch between the standard
  // font and the embedded fonts (each embedded run a TJ array of glyph ids
  // inside a marked-content span carrying its ActualText). The standard
  // font is current again at the end.
  PdfShownText Show(std::u16string_view text, PdfFont font, double size);

  // True when some text needed an embedded font.
  bool HasEmbeddedFonts() const;

  // The font objects of the embedded fonts, numbered from firstObject on
  // (five objects per font: the Type0 font, its CID font, its descriptor,
  // its ToUnicode map and the subset font file), and the entries
  // " /F4 <n> 0 R ..." they add to the resource dictionary.
  std::vector<std::string> FontObjects(int32_t firstObject, std::string& resourceEntries) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One content-stream line (without its line end) drawing text with its
// baseline starting at (x, y) in font and size, filled with rgb ("r g b"):
// "BT /F1 8.5 Tf <rgb> rg <x> <y> Td ... ET". When the text could be wider
// than the box (left, bottom, width, height), the line clips it to the box:
// "q <box> re W n BT ... ET Q".
struct PdfBox {
  double left, bottom, width, height;
};
std::string PdfTextLine(PdfFonts& fonts, std::u16string_view text, PdfFont font, double size, std::string_view rgb,
                        double x, double y, const PdfBox& clip);

// The text broken into lines no wider than width in font at size: at line
// breaks (CR LF, LF, CR), between words where a line would run over, and
// inside a word that alone is wider than the line (never inside a surrogate
// pair). An empty text gives one empty line. When more than maxLines lines
// would come, the first maxLines are kept and the last of them ends in
// "\u2026", so a cut never goes unmarked.
std::vector<std::u16string> WrapPdfText(PdfFonts& fonts, std::u16string_view text, PdfFont font, double size,
                                        double width, size_t maxLines);

}  // namespace reports
