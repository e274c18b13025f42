// Text helpers. Every string value of the system is UTF-16 (std::u16string):
// lengths and positions count UTF-16 code units. UTF-8 appears only at the
// edges (files, frames, logs, Qt).
//
// The rules here are the only ones in the system: no other layer trims,
// changes case, folds or compares text "ignoring case" on its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// ---- UTF-8 and UTF-16 ------------------------------------------------------

// Malformed input (bad sequences, lone surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// How Utf16ToUtf8 writes a lone surrogate: as U+FFFD, or as the three-byte
// form of the code unit itself (byte streams that carry every code unit,
// such as the bytes of a QR code).
enum class LoneSurrogate { Replace, Encode };
std::string Utf16ToUtf8(std::u16string_view s, LoneSurrogate lone = LoneSurrogate::Replace);

// UTF-16 little-endian bytes (no byte-order mark is written or removed). An
// odd trailing byte decodes as U+FFFD.
std::vector<uint8_t> Utf16LeEncode(std::u16string_view s);
std::u16string Utf16LeDecode(std::span<const uint8_t> bytes);

// Short spelling for literals and tests: U("abc") == u"abc" as std::u16string.
inline std::u16string U(std::string_view utf8) { return Utf8ToUtf16(utf8); }

// ---- JSON string escapes -----------------------------------------------------

// The text escaped for use between the double quotes of a JSON string: the
// quote and the backslash with a backslash, CR, LF and tab as \r \n \t,
// backspace and form feed as \b \f when shortControls is set, every other
// code unit below U+0020 as \u and four upper-case hexadecimal digits;
// everything from U+0020 up (the solidus too) unchanged.
std::u16string EscapeJsonText(std::u16string_view text, bool shortControls);

// Every line end (CR LF, a lone CR, a lone LF) as CR LF.
std::u16string LineEndsAsCrLf(std::u16string_view text);

// Replaces every from in s by to, left to right; a replacement is not
// searched again. from is not empty.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to);

// ---- Trimming ----------------------------------------------------------------

// Removes blanks (U+0020) and ideographic blanks (U+3000) only; tabs and line
// ends stay.
std::u16string Trim(std::u16string_view s);
std::u16string LTrim(std::u16string_view s);
std::u16string RTrim(std::u16string_view s);
// The part of s that RTrim keeps, without a copy.
std::u16string_view RTrimmedView(std::u16string_view s);

// ---- Case mapping --------------------------------------------------------------

// One code unit in, one code unit out: the simple Unicode upper/lower mapping
// of BMP characters, no special casing (U+00DF stays, no Turkish i), surrogates
// unchanged. The result always has the length of the argument, so a position
// found in the mapped copy is a position in the original.
// ASCII is mapped inline (the common case of names and keys); the rest by the
// Unicode tables.
char16_t UnicodeUpperChar(char16_t c);
char16_t UnicodeLowerChar(char16_t c);
inline char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  return UnicodeUpperChar(c);
}
inline char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  return UnicodeLowerChar(c);
}
std::u16string UpperCase(std::u16string_view s);
std::u16string LowerCase(std::u16string_view s);

// ---- The fold and comparisons ---------------------------------------------

// The key of comparisons that ignore case, character width and kana type:
// full-width and half-width forms become their ordinary forms (U+3000 becomes
// U+0020, half-width katakana with a following voiced mark becomes the voiced
// full-width letter), hiragana becomes katakana, then UpperChar. Punctuation is
// kept and Arabic letters are untouched (see FoldArabicText). The key may be
// shorter than the text.
std::u16string FoldText(std::u16string_view s);
// FoldText(s) appended to out, for keys kept one after another in one text.
void AppendFoldText(std::u16string_view s, std::u16string& out);

// The plain form of a full-width ASCII character (U+FF01..U+FF5E) and of the
// ideographic blank (U+3000); every other code unit unchanged. For scanners
// whose character tests ignore width but not case.
constexpr char16_t NarrowChar(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFEE0);
  return c == 0x3000 ? u' ' : c;
}

// ---- Comparisons -------------------------------------------------------------

// Exactly equal texts, compared as bytes (the standard comparison of 16-bit
// texts goes one character at a time).
inline bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Comparison that ignores case, character width and kana type: both texts are
// compared code unit by code unit after FoldText. No further tie-break, so
// texts that differ only in case, width or kana compare 0.
bool TextEquals(std::u16string_view a, std::u16string_view b);
// -1, 0 or 1.
int TextCompare(std::u16string_view a, std::u16string_view b);
// Both sides upper-cased (UpperCase), then compared exactly.
bool UpperEquals(std::u16string_view a, std::u16string_view b);

// ---- Arabic text -------------------------------------------------------------

// Makes the written variants of Arabic text equal: harakat, the maddah and
// hamza marks, the superscript alef and tatweel are dropped; alef forms become
// alef, teh marbuta heh, alef maksura and yeh with hamza yeh, waw with hamza
// waw. Other characters, case included, are kept.
std::u16string FoldArabicText(std::u16string_view s);
// A code unit in U+0600..U+06FF, U+0750..U+077F, U+08A0..U+08FF,
// U+FB50..U+FDFF or U+FE70..U+FEFF.
bool ContainsArabicText(std::u16string_view s);
// A code unit in the Arabic block U+0600..U+06FF only.
bool HasArabicBlockChar(std::u16string_view s);

// ---- Pattern matching (LIKE) ---------------------------------------------------

// The one pattern matcher: "*" any run (also none), "?" any one code unit,
// "#" one digit, "[list]" one code unit in the list (ranges "a-z"), "[!list]"
// one not in it, "[]" nothing; every other character matches itself exactly.
// A malformed list (a "[" never closed, a range whose ends are reversed)
// raises kUnspecifiedError when the match reaches it while code units of the
// text remain; with none left the text does not match.
inline constexpr int32_t kUnspecifiedError = static_cast<int32_t>(0x80004005u);  // "Unspecified error"

struct LikeOptions {
  bool sqlWildcards = false;  // "%" and "_" in the pattern act as "*" and "?"
  bool fullWidth = false;     // full-width * ? # [ ] ! - act as wildcards; "#" also takes U+FF10..U+FF19
  bool fold = false;          // text and pattern are upper-cased and passed through FoldArabicText
};
// Plain grammar, exact comparison (the interpreter's patterns).
inline constexpr LikeOptions kLikePlain{};
// The SQL dialect's LIKE.
inline constexpr LikeOptions kLikeSql{true, true, true};

bool LikeMatch(std::u16string_view text, std::u16string_view pattern, const LikeOptions& options = kLikePlain);

// One element of a pattern made ready for matching.
struct LikeToken {
  enum Kind { kLit, kAny, kDigit, kList, kStar, kBad };
  LikeToken(Kind k) : kind(k) {}  // NOLINT: implicit on purpose, for push_back({kind})
  Kind kind;
  char16_t ch = 0;
  bool negate = false;
  std::vector<std::pair<char16_t, char16_t>> ranges;
};

// A pattern read once for matching many texts (a statement's literal
// pattern): Matches(text) answers what LikeMatch(text, pattern, options)
// answers, folding only the text.
class CompiledLike {
 public:
  CompiledLike(std::u16string_view pattern, const LikeOptions& options);
  bool Matches(std::u16string_view text) const;
  // The characters every matching text begins with, as the pattern has them
  // after the fold: its literal characters before the first wildcard or list.
  const std::u16string& LiteralPrefix() const { return prefix_; }
  // The pattern is its literal prefix and one closing "*" (or "%"): a text
  // matches when it begins with the prefix.
  bool IsPrefixOnly() const { return prefixOnly_; }

 private:
  LikeOptions options_;
  std::vector<LikeToken> tokens_;
  std::u16string prefix_;
  bool prefixOnly_ = false;
};

// The file-name pattern of a folder search: "*" any run (also none), "?" any
// one code unit, every other character itself without regard to case
// (UpperChar); "*.*" matches every name, also one without a dot.
bool FileNameMatches(std::u16string_view name, std::u16string_view pattern);

// ---- Code pages ----------------------------------------------------------------

// The system's ANSI code page. Windows-1256 (Arabic) is the only other one.
inline constexpr int kAnsiCodePage = 1252;
inline constexpr int kArabicCodePage = 1256;

// Bytes to text, one character per byte. In 1252 the five undefined bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number. Another code page raises 5.
std::u16string FromAnsi(std::span<const uint8_t> bytes, int codePage = kAnsiCodePage);
char16_t AnsiToChar(uint8_t b, int codePage = kAnsiCodePage);
// Text to bytes, one byte per character; a character the code page cannot
// hold (a surrogate pair counts as one character) becomes "?" (0x3F).
std::vector<uint8_t> ToAnsi(std::u16string_view s, int codePage = kAnsiCodePage);
// The byte of one code unit, or -1 when the code page cannot hold it.
int CharToAnsi(char16_t c, int codePage = kAnsiCodePage);

// The code page of stored module bytes: 1256 only when some byte lies in
// 0xC1..0xFE and the bytes read as Arabic words rather than as Western text
// with accented letters; otherwise 1252.
int ChooseModuleCodePage(std::span<const uint8_t> bytes);

}  // namespace rt
