#include "reports/pdf_text.h"

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "automation/text.h"
#include "reports/pdf_standard_widths.h"
#include "reports/pdf_writer.h"

namespace reports {

namespace {

std::string Hex4(uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// The text as UTF-16BE hex digits with a byte-order mark, for ActualText.
std::string Utf16BeHex(std::u16string_view text) {
  std::string out = "FEFF";
  for (char16_t c : text) out += Hex4(c);
  return out;
}

// The Windows-1252 byte of a printable character, or -1 (controls, and
// characters the code page lacks, go to the embedded fonts).
int AnsiByte(char32_t c) {
  if (c > 0xFFFF || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return -1;
  const int b = rt::CharToAnsi(static_cast<char16_t>(c), rt::kAnsiCodePage);
  return b >= 0x20 && b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D ? b : -1;
}

std::u32string CodePoints(std::u16string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half of a pair alone
    }
    out += c;
  }
  return out;
}

std::u16string Utf16(std::u32string_view s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Tab, line feed and carriage return are drawn as blanks, as in the
// standard-font text.
char32_t Drawn(char32_t c) { return c == 9 || c == 10 || c == 13 ? U' ' : c; }

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What the standard fonts draw: the characters of Windows-1252, and the
// control characters, which EscapePdfString writes as "?".
bool StandardDraws(char32_t c) { return IsControl(c) || AnsiByte(c) >= 0; }

// The width in points of characters the standard font draws.
double StandardWidth(std::u32string_view text, PdfFont font, double size) {
  const uint16_t* widths = font == PdfFont::Bold ? kHelveticaBoldWidths : kHelveticaWidths;
  int64_t total = 0;
  for (char32_t c : text) {
    const int b = AnsiByte(Drawn(c));
    total += widths[(b >= 0 ? b : '?') - 32];
  }
  return static_cast<double>(total) * size / 1000;
}

}  // namespace

// The types PdfFonts::State holds: named, so that the state, which the
// header declares, holds no type of this file's unnamed namespace.
namespace pdf_text_detail {

// One font file in use: its HarfBuzz face and the glyphs drawn with it.
struct EmbeddedFont {
  std::string file;
  unsigned index = 0;
  std::string postScriptName;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  unsigned upem = 1000;
  std::map<uint32_t, int32_t> widths;      // glyph id -> advance in 1/1000 em
  std::map<uint32_t, std::u16string> text;  // glyph id -> its characters

  ~EmbeddedFont() {
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
  int32_t Thousandths(hb_position_t v) const { return static_cast<int32_t>(static_cast<int64_t>(v) * 1000 / upem); }
};

// The ordered candidates of fontconfig for one style: TrueType-outline files
// only, since those are what a PDF embeds as FontFile2.
struct Candidates {
  bool loaded = false;
  std::vector<std::pair<std::string, unsigned>> files;  // file, face index
  std::vector<FcCharSet*> charsets;                      // owned by set
  FcFontSet* set = nullptr;
};

}  // namespace pdf_text_detail

struct PdfFonts::State {
  pdf_text_detail::Candidates candidates[2];  // regular, bold
  std::vector<std::unique_ptr<pdf_text_detail::EmbeddedFont>> fonts;
  std::map<std::pair<std::string, unsigned>, size_t> byFile;
  std::map<std::pair<char32_t, int>, std::optional<size_t>> byChar;

  FcConfig* config = nullptr;  // a configuration of our own, released with the state

  ~State() {
    for (pdf_text_detail::Candidates& c : candidates)
      if (c.set) FcFontSetDestroy(c.set);
    if (config) FcConfigDestroy(config);
  }

  pdf_text_detail::Candidates& Load(PdfFont style) {
    pdf_text_detail::Candidates& c = candidates[style == PdfFont::Bold ? 1 : 0];
    if (c.loaded) return c;
    c.loaded = true;
    if (!config) config = FcInitLoadConfigAndFonts();
    if (!config) return c;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(
        style == PdfFont::Bold ? "DejaVu Sans:weight=bold" : "DejaVu Sans"));
    if (!pattern) return c;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    c.set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!c.set) return c;
    for (int i = 0; i < c.set->nfont; ++i) {
      FcPattern* f = c.set->fonts[i];
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      FcCharSet* charset = nullptr;
      int index = 0;
      if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
      if (FcPatternGetString(f, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
          std::string_view(reinterpret_cast<const char*>(format)) != "TrueType")
        continue;
      if (FcPatternGetCharSet(f, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
      FcPatternGetInteger(f, FC_INDEX, 0, &index);
      c.files.emplace_back(reinterpret_cast<const char*>(file), static_cast<unsigned>(index));
      c.charsets.push_back(charset);
    }
    return c;
  }

  std::optional<size_t> Open(const std::string& file, unsigned index) {
    const auto key = std::make_pair(file, index);
    if (auto it = byFile.find(key); it != byFile.end()) return it->second;
    auto f = std::make_unique<pdf_text_detail::EmbeddedFont>();
    f->file = file;
    f->index = index;
    f->blob = hb_blob_create_from_file_or_fail(file.c_str());
    if (!f->blob) return std::nullopt;
    f->face = hb_face_create(f->blob, index);
    f->upem = std::max(1u, hb_face_get_upem(f->face));
    f->font = hb_font_create(f->face);
    char name[128];
    unsigned size = sizeof name;
    if (hb_ot_name_get_utf8(f->face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) > 0)
      f->postScriptName = name;
    // A name token may hold no delimiters or blanks.
    std::string clean;
    for (char ch : f->postScriptName)
      if (ch > 32 && ch < 127 && std::string_view("()<>[]{}/%#").find(ch) == std::string_view::npos) clean += ch;
    f->postScriptName = clean.empty() ? "Embedded" + std::to_string(fonts.size() + 1) : clean;
    fonts.push_back(std::move(f));
    byFile[key] = fonts.size() - 1;
    return fonts.size() - 1;
  }

  // The font that draws c in style: the first candidate holding it, else
  // the first candidate at all (whose missing glyph then stands for c).
  std::optional<size_t> FontFor(char32_t c, PdfFont style) {
    const auto key = std::make_pair(c, style == PdfFont::Bold ? 1 : 0);
    if (auto it = byChar.find(key); it != byChar.end()) return it->second;
    pdf_text_detail::Candidates& cand = Load(style);
    std::optional<size_t> chosen;
    for (size_t i = 0; i < cand.files.size() && !chosen; ++i)
      if (FcCharSetHasChar(cand.charsets[i], c)) chosen = Open(cand.files[i].first, cand.files[i].second);
    if (!chosen && !cand.files.empty()) chosen = Open(cand.files[0].first, cand.files[0].second);
    byChar[key] = chosen;
    return chosen;
  }
};

PdfFonts::PdfFonts() : state_(std::make_unique<State>()) {}
PdfFonts::~PdfFonts() = default;

bool PdfFonts::HasEmbeddedFonts() const {
  for (const auto& f : state_->fonts)
    if (!f->widths.empty()) return true;
  return false;
}

namespace {

// The resource name of embedded font k (0-based): /F4, /F5, ...
std::string EmbeddedName(size_t k) { return "/F" + std::to_string(k + 4); }

// Shapes one run of one font and writes it as a TJ array; returns its
// width in points.
double ShowShaped(pdf_text_detail::EmbeddedFont& f, size_t k, std::u32string_view run, bool rtl, double size,
                  std::string& out) {
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  std::u32string drawn(run);
  for (char32_t& c : drawn) c = Drawn(c);
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(drawn.data()), static_cast<int>(drawn.size()), 0,
                      static_cast<int>(drawn.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(f.font, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

  // The characters of each glyph: from its cluster to the next cluster in
  // logical order.
  std::vector<uint32_t> starts;
  for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
  std::vector<uint32_t> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  out += EmbeddedName(k) + " " + FormatPdfNumber(size) + " Tf [";
  int64_t pen = 0, at = 0;  // in 1/1000 em: where the glyphs should be, where the viewer is
  std::string glyphs;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t gid = info[i].codepoint;
    const int32_t natural = f.Thousandths(hb_font_get_glyph_h_advance(f.font, gid));
    f.widths.emplace(gid, natural);
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), info[i].cluster);
    const size_t end = next == sorted.end() ? run.size() : *next;
    if (!f.text.count(gid) && info[i].cluster < end)
      f.text[gid] = Utf16(run.substr(info[i].cluster, end - info[i].cluster));
    const int64_t want = pen + f.Thousandths(pos[i].x_offset);
    if (want != at) {
      if (!glyphs.empty()) out += "<" + glyphs + ">";
      glyphs.clear();
      out += std::to_string(at - want);
    }
    glyphs += Hex4(gid);
    at = want + natural;
    pen += f.Thousandths(pos[i].x_advance);
  }
  if (!glyphs.empty()) out += "<" + glyphs + ">";
  if (pen != at) out += std::to_string(at - pen);
  out += "] TJ";
  hb_buffer_destroy(buf);
  return static_cast<double>(pen) * size / 1000;
}

}  // namespace

PdfShownText PdfFonts::Show(std::u16string_view text, PdfFont font, double size) {
  PdfShownText shown;
  const std::u32string cps = CodePoints(text);
  // A standard-font character is never wider than one em.
  if (std::all_of(cps.begin(), cps.end(), [](char32_t c) { return StandardDraws(Drawn(c)); })) {
    shown.operators = "(" + EscapePdfString(text) + ") Tj";
    shown.width = StandardWidth(cps, font, size);
    return shown;
  }
  const std::string standard = std::string(font == PdfFont::Bold ? "/F2 " : "/F1 ") + FormatPdfNumber(size) + " Tf";

  // The visual runs of the bidi algorithm, the paragraph direction from its
  // first strong character.
  const std::u16string u16(text);
  std::vector<std::pair<int32_t, int32_t>> runs;  // logical start, length (UTF-16)
  std::vector<bool> rtl;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &status);
  if (U_SUCCESS(status))
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
  const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
  for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
    int32_t start = 0, length = 0;
    const UBiDiDirection dir = ubidi_getVisualRun(bidi, i, &start, &length);
    runs.emplace_back(start, length);
    rtl.push_back(dir == UBIDI_RTL);
  }
  if (bidi) ubidi_close(bidi);
  if (runs.empty()) {
    runs.emplace_back(0, static_cast<int32_t>(u16.size()));
    rtl.push_back(false);
  }

  std::string& out = shown.operators;
  bool standardCurrent = true;
  auto sep = [&] {
    if (!out.empty()) out += ' ';
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::u32string run = CodePoints(std::u16string_view(u16).substr(runs[r].first, runs[r].second));
    // Pieces of one font in logical order; a left-to-right run keeps its
    // Windows-1252 characters in the standard font, a right-to-left one is
    // shaped whole (its blanks and punctuation mirror and join the run).
    struct Piece {
      size_t begin, end;
      int font;  // an embedded font, or -1: the standard font
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < run.size(); ++i) {
      const char32_t c = Drawn(run[i]);
      int f = -1;
      if (!(StandardDraws(c) && (!rtl[r] || IsControl(c)))) {
        // Blanks and marks stay in the embedded font before them.
        if (!pieces.empty() && pieces.back().font >= 0 && (c == U' ' || u_getCombiningClass(static_cast<UChar32>(c)) != 0))
          f = pieces.back().font;
        else if (const std::optional<size_t> found = state_->FontFor(c, font))
          f = static_cast<int>(*found);
      }
      if (!pieces.empty() && pieces.back().font == f)
        pieces.back().end = i + 1;
      else
        pieces.push_back({i, i + 1, f});
    }
    if (rtl[r]) std::reverse(pieces.begin(), pieces.end());
    for (const Piece& p : pieces) {
      const std::u32string_view piece = std::u32string_view(run).substr(p.begin, p.end - p.begin);
      if (p.font < 0) {
        if (!standardCurrent) {
          sep();
          out += standard;
          standardCurrent = true;
        }
        sep();
        out += "(" + EscapePdfString(Utf16(piece)) + ") Tj";
        shown.width += StandardWidth(piece, font, size);
        continue;
      }
      sep();
      // Text extraction reads a right-to-left run from its glyphs (drawn in
      // visual order, as readers expect); a left-to-right run also carries
      // its characters whole, which keeps what shaping merged.
      if (!rtl[r]) out += "/Span << /ActualText <" + Utf16BeHex(Utf16(piece)) + "> >> BDC ";
      const size_t k = static_cast<size_t>(p.font);
      shown.width += ShowShaped(*state_->fonts[k], k, piece, rtl[r], size, out);
      if (!rtl[r]) out += " EMC";
      standardCurrent = false;
    }
  }
  if (!standardCurrent) {
    sep();
    out += standard;
  }
  return shown;
}

std::vector<std::string> PdfFonts::FontObjects(int32_t firstObject, std::string& resourceEntries) const {
  std::vector<std::string> objects;
  resourceEntries.clear();
  int32_t n = firstObject;
  for (size_t k = 0; k < state_->fonts.size(); ++k) {
    pdf_text_detail::EmbeddedFont& f = *state_->fonts[k];
    if (f.widths.empty()) continue;
    // The subset keeps glyph ids, so CIDs are glyph ids (/Identity).
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    std::string fontFile;
    if (input) {
      hb_set_t* glyphs = hb_subset_input_glyph_set(input);
      hb_set_add(glyphs, 0);
      for (const auto& [gid, w] : f.widths) hb_set_add(glyphs, gid);
      hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
      if (hb_face_t* subset = hb_subset_or_fail(f.face, input)) {
        hb_blob_t* blob = hb_face_reference_blob(subset);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        fontFile.assign(data, length);
        hb_blob_destroy(blob);
        hb_face_destroy(subset);
      }
      hb_subset_input_destroy(input);
    }
    // The subset tag: six capitals from the glyph set, so the same glyphs
    // give the same file.
    uint32_t hash = 2166136261u;
    for (const auto& [gid, w] : f.widths) hash = (hash ^ gid) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
    const std::string baseFont = "/" + tag + "+" + f.postScriptName;

    hb_font_extents_t extents{};
    hb_font_get_h_extents(f.font, &extents);
    const int32_t ascent = f.Thousandths(extents.ascender), descent = f.Thousandths(extents.descender);

    std::string widths;
    for (const auto& [gid, w] : f.widths) widths += std::to_string(gid) + " [" + std::to_string(w) + "] ";

    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint32_t, std::u16string>> mapped(f.text.begin(), f.text.end());
    for (size_t i = 0; i < mapped.size(); i += 100) {
      const size_t end = std::min(mapped.size(), i + 100);
      cmap += std::to_string(end - i) + " beginbfchar\n";
      for (size_t j = i; j < end; ++j) cmap += "<" + Hex4(mapped[j].first) + "> <" + Utf16BeHex(mapped[j].second).substr(4) + ">\n";
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";

    const int32_t type0 = n, cid = n + 1, descriptor = n + 2, toUnicode = n + 3, file = n + 4;
    resourceEntries += " " + EmbeddedName(k) + " " + std::to_string(type0) + " 0 R";
    objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont " + baseFont + " /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(cid) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
    objects.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + baseFont +
                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                      std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000 /W [" + widths + "] >>");
    objects.push_back("<< /Type /FontDescriptor /FontName " + baseFont + " /Flags 4 /FontBBox [-1000 " +
                      std::to_string(descent) + " 2000 " + std::to_string(ascent) + "] /ItalicAngle 0 /Ascent " +
                      std::to_string(ascent) + " /Descent " + std::to_string(descent) + " /CapHeight " +
                      std::to_string(ascent) + " /StemV 80 /FontFile2 " + std::to_string(file) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\r\nstream\r\n" + cmap + "\r\nendstream");
    // The font file is deflated: a subset that keeps glyph ids holds long
    // runs of empty entries.
    uLongf packedSize = compressBound(static_cast<uLong>(fontFile.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(fontFile.data()),
                  static_cast<uLong>(fontFile.size()), Z_BEST_COMPRESSION) == Z_OK) {
      packed.resize(packedSize);
      objects.push_back("<< /Length " + std::to_string(packed.size()) + " /Length1 " +
                        std::to_string(fontFile.size()) + " /Filter /FlateDecode >>\r\nstream\r\n" + packed +
                        "\r\nendstream");
    } else {
      objects.push_back("<< /Length " + std::to_string(fontFile.size()) + " /Length1 " +
                        std::to_string(fontFile.size()) + " >>\r\nstream\r\n" + fontFile + "\r\nendstream");
    }
    n += 5;
  }
  return objects;
}

std::string PdfTextLine(PdfFonts& fonts, std::u16string_view text, PdfFont font, double size, std::string_view rgb,
                        double x, double y, const PdfBox& clip) {
  const PdfShownText shown = fonts.Show(text, font, size);
  std::string line = std::string("BT ") + (font == PdfFont::Bold ? "/F2 " : "/F1 ") + FormatPdfNumber(size) + " Tf " +
                     std::string(rgb) + " rg " + FormatPdfNumber(x) + " " + FormatPdfNumber(y) + " Td " +
                     shown.operators + " ET";
  if (x + shown.width <= clip.left + clip.width) return line;
  return "q " + FormatPdfNumber(clip.left) + " " + FormatPdfNumber(clip.bottom) + " " + FormatPdfNumber(clip.width) +
         " " + FormatPdfNumber(clip.height) + " re W n " + line + " Q";
}

namespace {

bool IsLeadSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Lines of one paragraph (a text without line breaks), appended to lines.
void WrapParagraph(PdfFonts& fonts, std::u16string_view text, PdfFont font, double size, double width,
                   size_t limit, std::vector<std::u16string>& lines) {
  auto fits = [&](std::u16string_view candidate) { return fonts.Show(candidate, font, size).width <= width; };
  std::u16string line;
  size_t at = 0;
  while (at < text.size() && lines.size() < limit) {
    const size_t end = std::min(text.find(u' ', at), text.size());
    std::u16string_view word = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    const std::u16string candidate = line.empty() ? std::u16string(word) : line + u" " + std::u16string(word);
    if (fits(candidate)) {
      line = candidate;
      continue;
    }
    if (!line.empty()) {
      lines.push_back(std::move(line));
      line.clear();
      if (fits(word)) {
        line = word;
        continue;
      }
    }
    // A word wider than the line: as many characters per line as fit, at
    // least one character (a whole surrogate pair) each.
    while (!word.empty() && lines.size() < limit) {
      size_t take = 0;
      while (take < word.size()) {
        const size_t next = take + (IsLeadSurrogate(word[take]) && take + 1 < word.size() ? 2 : 1);
        if (take > 0 && !fits(word.substr(0, next))) break;
        take = next;
      }
      if (take == word.size()) {
        line = word;
        break;
      }
      lines.emplace_back(word.substr(0, take));
      word.remove_prefix(take);
    }
  }
  if (lines.size() < limit && !line.empty()) lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::u16string> WrapPdfText(PdfFonts& fonts, std::u16string_view text, PdfFont font, double size,
                                        double width, size_t maxLines) {
  std::vector<std::u16string> lines;
  const size_t limit = std::max<size_t>(maxLines, 1) + 1;  // one more tells that the text goes on
  size_t at = 0;
  while (lines.size() < limit) {
    const size_t brk = std::min(text.find_first_of(u"\r\n", at), text.size());
    const size_t before = lines.size();
    WrapParagraph(fonts, text.substr(at, brk - at), font, size, width, limit, lines);
    if (lines.size() == before) lines.emplace_back();
    if (brk >= text.size()) break;
    at = brk + (text[brk] == u'\r' && brk + 1 < text.size() && text[brk + 1] == u'\n' ? 2 : 1);
  }
  if (lines.size() > std::max<size_t>(maxLines, 1)) {
    lines.resize(std::max<size_t>(maxLines, 1));
    std::u16string& last = lines.back();
    while (!last.empty() && fonts.Show(last + u"\u2026", font, size).width > width) {
      last.pop_back();
      if (!last.empty() && IsLeadSurrogate(last.back())) last.pop_back();
    }
    last += u"\u2026";
  }
  return lines;
}

}  // namespace reports
