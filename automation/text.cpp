/*
 * Converts text between UTF-16, UTF-8 and the code pages 1252 and 1256, and trims, folds, escapes,
 * compares and pattern-matches it. Comparison reads both texts through a fold table built on first
 * use. A LIKE pattern is compiled into tokens once, then WildcardWalk runs them over each text;
 * file name patterns use the same walk without tokens. The code page functions call HighTable
 * first, because it refuses unknown pages while Reverse takes them for 1252. The shared tables do
 * not change once built, and the one reused buffer belongs to its thread.
 */
#include "automation/text.h"

#include "automation/error.h"

#include <cstdint>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <utility>
#include <memory>

namespace rt {

// Malformed input does not fail; each bad stretch becomes U+FFFD and decoding goes on behind it.
std::u16string Utf8ToUtf16(std::string_view s) {
  // Never more UTF-16 units than UTF-8 bytes: the text is written into room
  // made once, then cut to its length.
  std::u16string out(s.size(), u'\0');
  char16_t* q = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      *q++ = c;
      ++i;
      continue;
    }
    int len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so
    // they are refused as lead bytes. They and stray continuation bytes each give one U+FFFD.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    else { *q++ = 0xFFFD; ++i; continue; }
    int k = 1;
    // k ends as the number of bytes that belong together. It stays below len when the text ends
    // early or a byte is not of the form 10xxxxxx.
    for (; k < len; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. For a cut sequence such as
    // E2 82 41, k is 2, so both bad bytes give one U+FFFD and 41 is read again as "A".
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // One replacement for the maximal bad prefix, then resynchronise.
      *q++ = 0xFFFD;
      i += (k > 1 ? k : 1);
      continue;
    }
    // Above the BMP a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, whose upper bits
    // 0x3D and lower ten bits 0x200 give D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *q++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *q++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *q++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  out.resize(static_cast<size_t>(q - out.data()));
  return out;
}

// A surrogate without its partner becomes U+FFFD under LoneSurrogate::Replace. Otherwise it is
// written as three bytes of its own value, D800 as ED A0 80, which Utf8ToUtf16 does not turn back
// but reads as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s, LoneSurrogate lone) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // The bound on i + 1 comes before the look at the next unit, so a high surrogate at the end of
    // the text counts as lone.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF && lone == LoneSurrogate::Replace) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ---- Trimming ----------------------------------------------------------------

namespace {
// Only the ordinary space and the ideographic space are trimmed; tabs, line ends and no-break
// spaces stay.
constexpr bool IsTrimBlank(char16_t c) { return c == 0x0020 || c == 0x3000; }
}  // namespace

std::u16string Trim(std::u16string_view s) {
  // The second loop stops at b, so a text of blanks alone ends with b equal to e and gives an
  // empty result.
  size_t b = 0, e = s.size();
  while (b < e && IsTrimBlank(s[b])) ++b;
  while (e > b && IsTrimBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

std::u16string LTrim(std::u16string_view s) {
  size_t b = 0;
  while (b < s.size() && IsTrimBlank(s[b])) ++b;
  return std::u16string(s.substr(b));
}

std::u16string RTrim(std::u16string_view s) { return std::u16string(RTrimmedView(s)); }

// The result points into the caller's characters and is valid only as long as they are; RTrim
// returns a copy instead.
std::u16string_view RTrimmedView(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimBlank(s[e - 1])) --e;
  return s.substr(0, e);
}

// ---- Case mapping --------------------------------------------------------------

char16_t UnicodeUpperChar(char16_t c) {
  // Half of a surrogate pair has no case of its own, so it passes through unchanged.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 m = u_toupper(c);
  // The result must fit one code unit; a mapping outside the BMP is dropped and c kept.
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

char16_t UnicodeLowerChar(char16_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 m = u_tolower(c);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

// Mapping is one unit to one unit, so the length does not change and positions in the result match
// those in s.
std::u16string UpperCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

std::u16string LowerCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

bool UpperEquals(std::u16string_view a, std::u16string_view b) {
  // Since case mapping keeps the length, texts of different lengths cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// ---- JSON string escapes -----------------------------------------------------

std::u16string EscapeJsonText(std::u16string_view text, bool shortControls) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size() + 8);
  for (char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; continue;
      case u'"': out += u"\\\""; continue;
      case u'\r': out += u"\\r"; continue;
      case u'\n': out += u"\\n"; continue;
      case u'\t': out += u"\\t"; continue;
      case u'\b':
        if (shortControls) {
          out += u"\\b";
          continue;
        }
        break;
      case u'\f':
        if (shortControls) {
          out += u"\\f";
          continue;
        }
        break;
      default: break;
    }
    if (c < 0x20) {
      out += u"\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// ---- The fold: width, kana, case ---------------------------------------------

namespace {

// Per code unit: width variants (ICU decomposition type wide or narrow) become
// their ordinary form, hiragana becomes katakana, then the simple upper
// mapping. Built once; every variant maps to one BMP code unit.
struct FoldTable {
  // Indexed by the original code unit, so folding is one lookup. It takes 65536 entries of two
  // bytes, 128 KiB, which is why the table belongs in static storage and not on a stack.
  std::array<char16_t, 0x10000> map;
  // Owned by ICU and not to be deleted. Null turns off the merging of voicing marks in FoldCursor.
  const icu::Normalizer2* nfc = nullptr;

  FoldTable() {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(st);
    UErrorCode st2 = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(st2);
    if (U_FAILURE(st2)) nfc = nullptr;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      char16_t f = static_cast<char16_t>(c);
      // When the NFKC data could not be had, this step is skipped and width variants stay
      // distinct; kana and case are still folded.
      if (c >= 0x80 && !(c >= 0xD800 && c <= 0xDFFF) && U_SUCCESS(st)) {
        int dt = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
        if (dt == U_DT_WIDE || dt == U_DT_NARROW) {
          icu::UnicodeString d;
          // Only a decomposition of one unit is taken, so the table keeps one entry per unit.
          // Full-width "Ａ" (FF21) becomes "A", half-width "ｶ" (FF76) becomes "カ" (30AB).
          if (nfkc->getRawDecomposition(static_cast<UChar32>(c), d) && d.length() == 1) f = d.charAt(0);
        }
      }
      // Katakana lies 0x60 above hiragana: 3042 becomes 30A2. Width comes before the upper mapping
      // below, so that full-width "ａ" first becomes "a" and then "A".
      if ((f >= 0x3041 && f <= 0x3096) || f == 0x309D || f == 0x309E) f = static_cast<char16_t>(f + 0x60);
      map[c] = UpperChar(f);
    }
  }
};

const FoldTable& Folds() {
  // Built by the first caller; C++ makes threads that arrive meanwhile wait until the table is
  // complete.
  static const FoldTable t;
  return t;
}

// The combining marks. The half-width marks FF9E and FF9F have become these by the time they are
// tested, since the test is made on mapped units.
constexpr bool IsKanaVoicing(char16_t c) { return c == 0x3099 || c == 0x309A; }

// Walks a text yielding its folded code units. A (semi-)voiced sound mark
// after a letter that takes it merges into the voiced letter, so that the
// half-width pair "ｶﾞ" folds like "ガ".
class FoldCursor {
 public:
  FoldCursor(std::u16string_view s, const FoldTable& t) : s_(s), t_(t) {}
  bool done() const { return i_ >= s_.size(); }
  // Call only while done() is false, as the first read has no bounds check. One call may use up
  // two units of the text.
  char16_t next() {
    char16_t c = t_.map[s_[i_++]];
    // Only units from 3000 to 30FF look ahead, which spares other text the lookup of a mark.
    if (i_ < s_.size() && t_.nfc && c >= 0x3000 && c <= 0x30FF) {
      char16_t m = t_.map[s_[i_]];
      if (IsKanaVoicing(m)) {
        // composePair gives a negative value when the two do not combine. Then the mark is not
        // consumed and comes out of the next call as a unit of its own. 30AB with 3099 gives 30AC.
        UChar32 v = t_.nfc->composePair(c, m);
        if (v > 0 && v <= 0xFFFF) {
          ++i_;
          c = static_cast<char16_t>(v);
        }
      }
    }
    return c;
  }

 private:
  // A view, not a copy: the text must outlive the cursor.
  std::u16string_view s_;
  const FoldTable& t_;
  size_t i_ = 0;
};

}  // namespace

std::u16string FoldText(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  AppendFoldText(s, out);
  return out;
}

// Adds to what out already holds. s must not point into out, whose storage can move as it grows.
void AppendFoldText(std::u16string_view s, std::u16string& out) {
  const FoldTable& t = Folds();
  FoldCursor cur(s, t);
  while (!cur.done()) out.push_back(cur.next());
}

// Folds both texts step by step without copies and stops at the first difference. The order is
// that of the folded unit values, not of a language, and a text that is the beginning of the other
// comes first.
int TextCompare(std::u16string_view a, std::u16string_view b) {
  const FoldTable& t = Folds();
  FoldCursor x(a, t), y(b, t);
  while (!x.done() && !y.done()) {
    char16_t p = x.next(), q = y.next();
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.done() && y.done()) return 0;
  return x.done() ? -1 : 1;
}

bool TextEquals(std::u16string_view a, std::u16string_view b) { return TextCompare(a, b) == 0; }

// ---- UTF-16 little-endian ----------------------------------------------------

std::vector<uint8_t> Utf16LeEncode(std::u16string_view s) {
  // The low byte goes first whatever the machine's own order, and no byte-order mark is added:
  // U+3042 becomes 42 30.
  std::vector<uint8_t> out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

std::u16string Utf16LeDecode(std::span<const uint8_t> bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  // An odd last byte is half a unit; it is shown as U+FFFD and not silently lost.
  if (i < bytes.size()) out.push_back(0xFFFD);
  return out;
}

// ---- Arabic text -------------------------------------------------------------

namespace {

// One character of FoldArabicText: false for a mark that is dropped, else
// c made its letter's one form.
bool FoldArabicChar(char16_t& c) {
  // Vowel signs and related marks, the superscript alef and the stretching character 0640 are
  // dropped, so a word matches with or without them.
  if ((c >= 0x064B && c <= 0x0655) || c == 0x0670 || c == 0x0640) return false;
  switch (c) {
    // The alef forms with madda, hamza or wasla become the bare alef; below, teh marbuta becomes
    // heh, alef maksura and yeh with hamza become yeh, and waw with hamza becomes waw.
    case 0x0622: case 0x0623: case 0x0625: case 0x0671: c = 0x0627; break;
    case 0x0629: c = 0x0647; break;
    case 0x0649: case 0x0626: c = 0x064A; break;
    case 0x0624: c = 0x0648; break;
    default: break;
  }
  return true;
}

}  // namespace

// The result can be shorter than s, and is empty for a text of marks alone.
std::u16string FoldArabicText(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s)
    if (FoldArabicChar(c)) out.push_back(c);
  return out;
}

bool ContainsArabicText(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) {
    // Beside the main block this takes in the supplement, extended and presentation form blocks,
    // while HasArabicBlockChar looks at the main block alone.
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
           (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  });
}

bool HasArabicBlockChar(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c >= 0x0600 && c <= 0x06FF; });
}

// ---- Pattern matching ----------------------------------------------------------

namespace {

// The plain form of a wildcard character when full-width forms count.
char16_t Meta(char16_t c, bool fullWidth) {
  // Only the seven characters with a meaning in patterns are narrowed; other full-width characters
  // come back unchanged and so match only themselves as literals.
  if (fullWidth && c >= 0xFF01 && c <= 0xFF5E) {
    char16_t n = NarrowChar(c);
    if (n == u'*' || n == u'?' || n == u'#' || n == u'[' || n == u']' || n == u'!' || n == u'-') return n;
  }
  return c;
}

std::vector<LikeToken> CompileLike(std::u16string_view p, bool fullWidth) {
  std::vector<LikeToken> toks;
  size_t i = 0;
  while (i < p.size()) {
    char16_t m = Meta(p[i], fullWidth);
    if (m == u'*') {
      // Stars in a row mean the same as one, so "a**" compiles like "a*" and can still take the
      // prefix path in CompiledLike.
      if (toks.empty() || toks.back().kind != LikeToken::kStar) toks.push_back({LikeToken::kStar});
      ++i;
    } else if (m == u'?') {
      toks.push_back({LikeToken::kAny});
      ++i;
    } else if (m == u'#') {
      toks.push_back({LikeToken::kDigit});
      ++i;
    } else if (m == u'[') {
      // The search starts right after the bracket, so "]" cannot be a member of a list.
      size_t close = i + 1;
      while (close < p.size() && Meta(p[close], fullWidth) != u']') ++close;
      if (close >= p.size()) {
        // Compiling does not raise. The error comes when matching tries this token on a character,
        // so "abc[" against "xyz" is simply false, while "abcd" raises.
        toks.push_back({LikeToken::kBad});
        return toks;  // nothing after an unclosed list can be reached
      }
      LikeToken t{LikeToken::kList};
      size_t j = i + 1;
      // "!" negates only in first place; further on it is an ordinary member.
      if (j < close && Meta(p[j], fullWidth) == u'!') {
        t.negate = true;
        ++j;
      }
      bool bad = false;
      while (j < close) {
        char16_t lo = p[j];
        // A range needs a character on both sides within the list. In "[a-]" the index j + 2 is
        // already the closing bracket, so "a" and "-" become single members.
        if (j + 2 < close && Meta(p[j + 1], fullWidth) == u'-') {
          char16_t hi = p[j + 2];
          // A backward range such as "[z-a]" spoils the whole list, which becomes a kBad token
          // below.
          if (hi < lo) bad = true;
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (bad) {
        toks.push_back({LikeToken::kBad});
        return toks;
      }
      // "[]" stands for nothing; "[!]" is one code unit outside an empty list.
      if (!t.ranges.empty() || t.negate) toks.push_back(std::move(t));
      i = close + 1;
    } else {
      LikeToken t{LikeToken::kLit};
      // The character is kept as written, not in its narrowed form m.
      t.ch = p[i];
      toks.push_back(std::move(t));
      ++i;
    }
  }
  return toks;
}

bool TokenTakes(const LikeToken& t, char16_t c, bool fullWidth) {
  switch (t.kind) {
    case LikeToken::kLit: return c == t.ch;
    case LikeToken::kAny: return true;
    case LikeToken::kDigit: return (c >= u'0' && c <= u'9') || (fullWidth && c >= 0xFF10 && c <= 0xFF19);
    case LikeToken::kList: {
      bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                            [c](const auto& r) { return c >= r.first && c <= r.second; });
      // With no ranges in is false, so the negated empty list "[!]" takes any one unit.
      return in != t.negate;
    }
    case LikeToken::kBad: Raise(kUnspecifiedError, u"LikeMatch");
    // WildcardWalk handles stars before it asks what a place takes, so this case is here for
    // completeness of the switch.
    case LikeToken::kStar: break;
  }
  return false;
}

// The text as the SQL dialect's LIKE compares it: upper-cased, then the
// written variants of Arabic letters made one (FoldArabicText), in one pass.
void FoldForLike(std::u16string_view text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t c : text) {
    c = UpperChar(c);
    if (FoldArabicChar(c)) out.push_back(c);
  }
}

// Greedy walk of a pattern of patternSize places over a text of textSize
// code units; on a mismatch the last star takes one more code unit.
// isStar(p): place p is a star; takes(p, t): place p takes text unit t.
template <class IsStar, class Takes>
bool WildcardWalk(size_t textSize, size_t patternSize, IsStar isStar, Takes takes) {
  size_t ti = 0, pi = 0;
  // SIZE_MAX means that no star has been passed yet.
  size_t starP = SIZE_MAX, starT = 0;
  while (true) {
    // Stars are taken before the end of the text is tested, so "a*" still matches "a", where the
    // star stands for nothing.
    if (pi < patternSize && isStar(pi)) {
      starP = ++pi;
      starT = ti;
      continue;
    }
    if (ti == textSize) return pi == patternSize;
    if (pi < patternSize && takes(pi, ti)) {
      ++pi;
      ++ti;
      continue;
    }
    if (starP == SIZE_MAX) return false;
    // Only the last star needs to be remembered. For "a*b" over "axbb" the star first takes "x",
    // then "b" matches too early with text left over; the star grows to "xb" and the last "b"
    // completes the match. starT rises each time, so the walk ends.
    pi = starP;
    ti = ++starT;
  }
}

}  // namespace

CompiledLike::CompiledLike(std::u16string_view pattern, const LikeOptions& o) : options_(o) {
  std::u16string p;
  // The pattern is folded exactly like the text in Matches; otherwise a lower-case letter or a
  // dropped mark in it could never match.
  if (o.fold) FoldForLike(pattern, p);
  else p.assign(pattern);
  if (o.sqlWildcards) {
    // The SQL wildcards are rewritten before compiling, so CompileLike knows one set of signs;
    // "*", "?" and "#" keep their meaning beside them.
    for (auto& c : p) {
      if (c == u'%') c = u'*';
      else if (c == u'_') c = u'?';
    }
  }
  tokens_ = CompileLike(p, o.fullWidth);
  for (const LikeToken& t : tokens_) {
    if (t.kind != LikeToken::kLit) break;
    prefix_.push_back(t.ch);
  }
  // True for patterns such as "ab*": three tokens, two of them in the prefix, the last a star. An
  // empty pattern fails the size test, so back() is not called on an empty list.
  prefixOnly_ = tokens_.size() == prefix_.size() + 1 && tokens_.back().kind == LikeToken::kStar;
}

bool CompiledLike::Matches(std::u16string_view text) const {
  if (prefixOnly_) {
    // Characters and one closing star: the text begins with the characters.
    // Folded one by one as they are compared, without a folded copy.
    size_t j = 0;
    for (size_t i = 0; i < text.size() && j < prefix_.size(); ++i) {
      char16_t c = text[i];
      if (options_.fold) {
        c = UpperChar(c);
        // A dropped mark uses up text but no place of the prefix, which gives the same result as
        // folding the whole text first.
        if (!FoldArabicChar(c)) continue;
      }
      if (c != prefix_[j++]) return false;
    }
    // A text that ran out before the prefix did is no match; an empty prefix, from "*" alone,
    // matches every text.
    return j == prefix_.size();
  }
  // One buffer per thread saves an allocation per call and lets threads share a CompiledLike. text
  // is pointed at it, so it must not be refilled before the walk is over.
  thread_local std::u16string folded;
  if (options_.fold) {
    FoldForLike(text, folded);
    text = folded;
  }
  const std::vector<LikeToken>& toks = tokens_;
  return WildcardWalk(
      text.size(), toks.size(), [&](size_t pi) { return toks[pi].kind == LikeToken::kStar; },
      [&](size_t pi, size_t ti) { return TokenTakes(toks[pi], text[ti], options_.fullWidth); });
}

// Compiles the pattern on each call; for many texts keep one CompiledLike and call Matches.
bool LikeMatch(std::u16string_view text, std::u16string_view pattern, const LikeOptions& o) {
  return CompiledLike(pattern, o).Matches(text);
}

bool FileNameMatches(std::u16string_view name, std::u16string_view pattern) {
  // Otherwise "*.*" would demand a dot and leave out names without an extension.
  if (pattern == u"*.*") pattern = u"*";
  // The same walk as LikeMatch over the two wildcards alone.
  return WildcardWalk(
      name.size(), pattern.size(), [&](size_t pi) { return pattern[pi] == u'*'; },
      [&](size_t pi, size_t ti) { return pattern[pi] == u'?' || UpperChar(pattern[pi]) == UpperChar(name[ti]); });
}

// ---- Code pages ----------------------------------------------------------------

namespace {

// The entry at i is the character of byte 0x80 + i. Bytes that 1252 leaves undefined, such as
// 0x81, stand for the character of the same value and so survive conversion both ways.
constexpr char16_t kHigh1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr char16_t kHigh1256[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

const char16_t* HighTable(int codePage, std::u16string_view source) {
  if (codePage == 1252) return kHigh1252;
  if (codePage == 1256) return kHigh1256;
  // Any other page raises error 5, with source naming the public function that was called.
  Raise(5, source);
}

// Character to byte for the upper half, sorted by character.
struct ReverseTable {
  std::array<std::pair<char16_t, uint8_t>, 128> v;
  explicit ReverseTable(const char16_t* high) {
    for (int i = 0; i < 128; ++i) v[i] = {high[i], static_cast<uint8_t>(0x80 + i)};
    std::sort(v.begin(), v.end());
  }
  int find(char16_t c) const {
    // Bytes in the table start at 0x80, so the pair of c and 0 sorts before the entry for c, and
    // the search lands on that entry if there is one.
    auto it = std::lower_bound(v.begin(), v.end(), std::pair<char16_t, uint8_t>{c, 0});
    return (it != v.end() && it->first == c) ? it->second : -1;
  }
};

const ReverseTable& Reverse(int codePage) {
  // Any page but 1256 gets the 1252 table, so the page has to be checked with HighTable
  // beforehand.
  static const ReverseTable r1252(kHigh1252), r1256(kHigh1256);
  return codePage == 1256 ? r1256 : r1252;
}

}  // namespace

char16_t AnsiToChar(uint8_t b, int codePage) {
  const char16_t* high = HighTable(codePage, u"Text.AnsiToChar");
  return b < 0x80 ? b : high[b - 0x80];
}

std::u16string FromAnsi(std::span<const uint8_t> bytes, int codePage) {
  const char16_t* high = HighTable(codePage, u"Text.FromAnsi");
  std::u16string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) out.push_back(b < 0x80 ? b : high[b - 0x80]);
  return out;
}

int CharToAnsi(char16_t c, int codePage) {
  // Called only for its check of the page; the table it returns is not needed.
  HighTable(codePage, u"Text.CharToAnsi");
  if (c < 0x80) return c;
  // Gives -1 when the page lacks the character; ToAnsi writes "?" in that case.
  return Reverse(codePage).find(c);
}

std::vector<uint8_t> ToAnsi(std::u16string_view s, int codePage) {
  HighTable(codePage, u"Text.ToAnsi");
  const ReverseTable& rev = Reverse(codePage);
  std::vector<uint8_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // A surrogate pair is one character, so its low half is skipped and the pair gives one "?" and
    // not two.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    int b = rev.find(c);
    out.push_back(b < 0 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(b));
  }
  return out;
}

// Arabic written in 1256 is made of runs of high bytes (every Arabic letter
// lies above 0x7F), set apart by blanks and punctuation. Western text in 1252
// has its accented letters inside words of ASCII letters. So: every run of
// bytes that read as Arabic-block characters in 1256 and touches an ASCII
// letter counts for 1252; a run of two or more that stands free counts for
// 1256, as does every byte that 1252 leaves undefined.
int ChooseModuleCodePage(std::span<const uint8_t> bytes) {
  // Without a byte from C1 to FE there is nothing to weigh, and the default page is returned at
  // once.
  bool gate = std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0xC1 && b <= 0xFE; });
  if (!gate) return kAnsiCodePage;
  auto arabicByte = [](uint8_t b) {
    if (b < 0x80) return false;
    char16_t c = kHigh1256[b - 0x80];
    return c >= 0x0600 && c <= 0x06FF;
  };
  auto asciiLetter = [](uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
  size_t arabic = 0, western = 0;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    uint8_t b = bytes[i];
    // Counts an undefined byte at the position i, whether it stands outside a run, as 0x9D does,
    // or begins one, as 0x81 can.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) ++arabic;
    if (!arabicByte(b)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && arabicByte(bytes[j])) ++j;
    size_t len = j - i;
    bool touchesLatin = (i > 0 && asciiLetter(bytes[i - 1])) || (j < n && asciiLetter(bytes[j]));
    // The "ä" in "Bär" is E4, an Arabic letter in 1256, but it touches "B" and counts 1 for
    // western. C7 E1 between blanks counts 2 for Arabic, and a single free byte counts for
    // neither.
    if (touchesLatin) western += len;
    else if (len >= 2) arabic += len;
    // Starts at i + 1 because the first byte of the run was already tested above; starting at i
    // would count it twice.
    for (size_t k = i + 1; k < j; ++k) {
      uint8_t x = bytes[k];
      if (x == 0x81 || x == 0x8D || x == 0x8F || x == 0x90 || x == 0x9D) ++arabic;
    }
    i = j;
  }
  // A tie, zero on both sides included, goes to kAnsiCodePage.
  return arabic > western ? kArabicCodePage : kAnsiCodePage;
}

std::u16string LineEndsAsCrLf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // A CR LF pair is taken as one line end, so text already in that form stays as it is; a CR
      // or LF alone becomes a pair.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// from must not be empty, since an empty text is found at every position and the loop would not
// end.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::u16string::npos) {
    s.replace(pos, from.size(), to);
    // Goes on behind the inserted text, so replacing "a" by "aa" does not find its own output
    // again.
    pos += to.size();
  }
}

}  // namespace rt
