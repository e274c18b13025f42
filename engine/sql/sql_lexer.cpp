/*
 * Cuts SQL text into tokens and builds keyword search and bracketed-name helpers on top of them.
 * Each call to Next starts where the previous token ended, so the tokens cover the text without
 * gaps, and parenthesis depth is carried from call to call. Keyword search walks those tokens,
 * which keeps it from matching inside quoted text or nested parentheses. The name helpers share
 * one bracket scanner with the lexer, so they agree on where a name ends.
 */
#include "engine/sql/sql_lexer.h"

#include <algorithm>

#include "engine/sql/sql_chars.h"
#include "automation/text.h"
#include "engine/sql/sql_scanner.h"

namespace sql {

namespace {

using detail::npos;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The end of the quoted text opening at i: just past its closing quote,
// or the text's end (closed false).
size_t QuotedEnd(std::u16string_view s, size_t i, char16_t quote, bool fold, bool& closed) {
  // In 'a''b' the quotes at 2 and 3 are skipped as a pair, and the one at 5 closes the text,
  // giving 6.
  for (size_t j = i + 1; j < s.size(); ++j) {
    const char16_t c = fold ? detail::ScanUnit(s[j]) : s[j];
    if (c != quote) continue;
    if (j + 1 < s.size() && (fold ? detail::ScanUnit(s[j + 1]) : s[j + 1]) == quote) {
      ++j;  // a doubled quote stays inside the text
      continue;
    }
    return j + 1;
  }
  // The flag is only ever written as false, so it must be true on entry.
  closed = false;
  return s.size();
}

// Returns the position just past the closing bracket, or the text's end with closed set to false.
// For "[a]]b] c" the pair at 2 and 3 is skipped and the result is 6.
size_t NameEnd(std::u16string_view s, size_t open, bool fold, bool& closed) {
  for (size_t j = open + 1; j < s.size(); ++j) {
    if ((fold ? detail::ScanUnit(s[j]) : s[j]) != u']') continue;
    if (j + 1 < s.size() && (fold ? detail::ScanUnit(s[j + 1]) : s[j + 1]) == u']') {
      ++j;  // "]]" is one "]" of the name
      continue;
    }
    return j + 1;
  }
  closed = false;
  return s.size();
}

// The closing "#" of a date opening at i, or npos when a character no date
// holds comes first.
size_t DateEnd(std::u16string_view s, size_t i, bool fold) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    switch (fold ? detail::ScanUnit(s[j]) : s[j]) {
      case u'#': return j + 1;
      case u'-': case u'/':
        if (j + 1 < s.size() && s[j + 1] == (s[j] == u'-' ? u'-' : u'*')) return npos;  // a comment
        break;
      case u'\'': case u'"': case u'[': case u']': case u'(': case u')': case u',': case u';': case u'\r': case u'\n':
        return npos;
      default: break;
    }
  }
  // Without a closing "#" there is no date, and Next tries its later branches. An unclosed quote
  // or bracket instead runs to the text's end.
  return npos;
}

// Digits and points, then an exponent: "E" with digits, or "E" and a sign
// (the sign belongs to the number even when no digit follows, as a reader
// of "1E-" would take it).
// Digits and points that follow a name's characters ("x.5E-3", "t1.5")
// take no exponent: the sign there is an operator.
size_t NumberEnd(std::u16string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && (IsDigit(s[j]) || s[j] == u'.')) ++j;
  // Walks back to the start of the digits and points to see what precedes them. In "x.5E-3" with i
  // at 2, b stops at 1 after the "x", so the number is just "5".
  size_t b = i;
  while (b > 0 && (IsDigit(s[b - 1]) || s[b - 1] == u'.')) --b;
  if (b > 0 && IsSqlIdentifierChar(s[b - 1])) return j;
  if (j + 1 < s.size() && (s[j] == u'E' || s[j] == u'e')) {
    // "1E--" is a number before a comment.
    if ((s[j + 1] == u'+' || s[j + 1] == u'-') && !(s[j + 1] == u'-' && j + 2 < s.size() && s[j + 2] == u'-')) {
      j += 2;
      while (j < s.size() && IsDigit(s[j])) ++j;
    } else if (IsDigit(s[j + 1])) {
      j += 1;
      while (j < s.size() && IsDigit(s[j])) ++j;
    }
  }
  // If neither exponent form fits, j still stands before the "E", so "1E--" yields the number "1".
  return j;
}

}  // namespace

bool SqlLexer::Next(SqlToken& token) {
  const std::u16string_view s = text_;
  const size_t i = at_;
  if (i >= s.size()) return false;
  const bool fold = options_.foldWidth;
  SqlToken t;
  // Offsets and lengths are kept in 32 bits, so the text must be shorter than 2^32 units.
  t.offset = static_cast<uint32_t>(i);
  const char16_t raw = s[i];
  // The folded unit selects quotes, brackets and other punctuation, while the raw unit decides
  // numbers and words.
  const char16_t c = fold ? detail::ScanUnit(raw) : raw;
  const char16_t next = i + 1 < s.size() ? (fold ? detail::ScanUnit(s[i + 1]) : s[i + 1]) : u'\0';
  t.unit = c;
  size_t end = i + 1;
  if (c == u' ' || c == u'\t' || raw == u'\u3000') {
    t.kind = SqlTokenKind::Space;
    while (end < s.size() && (s[end] == u' ' || s[end] == u'\t' || s[end] == u'\u3000' ||
                              (fold && detail::ScanUnit(s[end]) == u' ')))
      ++end;
  } else if (c == u'\r' || c == u'\n') {
    t.kind = SqlTokenKind::LineBreak;
    while (end < s.size() && (s[end] == u'\r' || s[end] == u'\n')) ++end;
  } else if (options_.comments && c == u'-' && next == u'-') {
    t.kind = SqlTokenKind::Comment;
    // Marked not closed when no line feed ends it.
    end = s.find(u'\n', i + 2);
    // The line feed is left for the next token. A carriage return alone does not end the comment.
    if (end == npos) {
      end = s.size();
      t.closed = false;
    }
  } else if (options_.comments && c == u'/' && next == u'*') {
    t.kind = SqlTokenKind::Comment;
    const size_t close = s.find(u"*/", i + 2);
    if (close == npos) {
      t.closed = false;
      end = s.size();
    } else {
      end = close + 2;
    }
  } else if (c == u'\'' || c == u'"') {
    t.kind = SqlTokenKind::Text;
    end = QuotedEnd(s, i, c, fold, t.closed);
  } else if (c == u'[') {
    t.kind = SqlTokenKind::Name;
    end = NameEnd(s, i, fold, t.closed);
  } else if (const size_t date = c == u'#' ? DateEnd(s, i, fold) : npos; date != npos) {
    t.kind = SqlTokenKind::Date;
    end = date;
  } else if (IsDigit(raw) ||
             (raw == u'.' && i + 1 < s.size() && IsDigit(s[i + 1]) && (i == 0 || !IsSqlIdentifierChar(s[i - 1])))) {
    // A leading point needs a digit after it and no name character before it, so ".5" is one
    // number but the point in "t.5" is not part of one.
    t.kind = SqlTokenKind::Number;
    end = NumberEnd(s, i);
  } else if (IsSqlIdentifierChar(raw)) {
    t.kind = SqlTokenKind::Word;
    while (end < s.size() && IsSqlIdentifierChar(s[end])) ++end;
  } else {
    t.kind = SqlTokenKind::Symbol;
  }
  // Depth falls before a ")" is recorded and rises after a "(" is, so both carry the outer depth:
  // "(a)" gives 0, 1, 0. An unmatched ")" leaves it at 0.
  if (t.kind == SqlTokenKind::Symbol && c == u')' && depth_ > 0) --depth_;
  t.depth = depth_;
  if (t.kind == SqlTokenKind::Symbol && c == u'(') ++depth_;
  t.length = static_cast<uint32_t>(end - i);
  at_ = end;
  token = t;
  return true;
}

std::vector<SqlToken> LexSql(std::u16string_view s, SqlLexOptions options) {
  std::vector<SqlToken> out;
  // Only a guess at the token count to limit reallocation; the vector still grows if needed.
  out.reserve(s.size() / 3 + 4);
  SqlLexer lexer(s, options);
  for (SqlToken t; lexer.Next(t);) out.push_back(t);
  return out;
}

// Returns 1 when the keyword starts at this token, 0 to go on to the next token, and -1 when the
// search must stop.
int KeywordAtToken(std::u16string_view text, const SqlToken& t, std::u16string_view keyword, size_t endChar,
                   bool plainBreaks) {
  const std::u16string_view head = text.substr(0, std::min(endChar, text.size()));
  // Later tokens start further right, so once the keyword no longer fits before endChar, none of
  // them can match.
  if (t.offset + keyword.size() > head.size()) return -1;
  if (t.kind == SqlTokenKind::Comment) {
    const bool line = text[t.offset] == u'-';
    // A line comment must end before the searched part does, while a block comment may end exactly
    // there. With 10 units searched, one ending at 10 gives -1 for a line comment and 0 for a
    // block.
    return !t.closed || (line ? t.end() >= head.size() : t.end() > head.size()) ? -1 : 0;
  }
  if (!t.AtTopLevel() || t.kind == SqlTokenKind::Space || t.kind == SqlTokenKind::LineBreak) return 0;
  return detail::MatchesAt(head, t.offset, keyword) && detail::IsDelimitedAt(head, t.offset, keyword.size(), plainBreaks);
}

// The result is an index into the tokens, not a character offset. npos covers an empty keyword, no
// match and a stopped search alike.
size_t FindKeywordToken(const LexedSql& lexed, std::u16string_view keyword, size_t toToken, size_t endChar,
                        bool plainBreaks) {
  if (keyword.empty()) return npos;
  toToken = std::min(toToken, lexed.tokens.size());
  for (size_t k = 0; k < toToken; ++k) {
    const int at = KeywordAtToken(lexed.text, lexed.tokens[k], keyword, endChar, plainBreaks);
    if (at < 0) return npos;
    if (at > 0) return k;
  }
  return npos;
}

// The first unit is skipped unchecked, so the token must start with its "[". "[a]]b]" gives "a]b",
// and an unclosed "[ab" gives "ab".
std::u16string BracketedNameText(std::u16string_view token) {
  std::u16string out;
  if (token.empty()) return out;
  out.reserve(token.size());
  bool closed = true;
  const size_t e = NameEnd(token, 0, false, closed);
  const size_t end = closed ? e - 1 : token.size();
  for (size_t j = 1; j < end; ++j) {
    out.push_back(token[j]);
    if (token[j] == u']' && j + 1 < end && token[j + 1] == u']') ++j;
  }
  return out;
}

// Gives the index of the closing bracket itself, one less than NameEnd: 3 for "[ab]".
size_t BracketedNameEnd(std::u16string_view text, size_t open, bool foldWidth) {
  bool closed = true;
  const size_t end = NameEnd(text, open, foldWidth, closed);
  return closed ? end - 1 : npos;
}

// "[a b].[c]" becomes "a b.c". A "]" outside any name is dropped, and an unclosed name runs to the
// text's end.
std::u16string RemoveNameBrackets(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'[') {
      bool closed = true;
      const size_t end = NameEnd(text, i, false, closed);
      out += BracketedNameText(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != u']') out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::u16string SqlSourceName(std::u16string_view text) {
  std::u16string name = text.find(u'[') == npos ? std::u16string(text) : RemoveNameBrackets(text);
  // Semicolons go before the trim, so the space in "T ;" ends up last and is trimmed too.
  std::erase(name, u';');
  return rt::Trim(name);
}

// The reverse of BracketedNameText: "a]b" becomes "[a]]b]", and an empty name becomes "[]".
std::u16string BracketSqlName(std::u16string_view name) {
  std::u16string out(1, u'[');
  for (char16_t c : name) {
    out.push_back(c);
    if (c == u']') out.push_back(u']');
  }
  out.push_back(u']');
  return out;
}

}  // namespace sql
