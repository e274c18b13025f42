// The one lexer of the SQL dialect. A statement text is read once into
// tokens, each a span of the text (offset and length), and every reader of
// the statement (clause cutting, FROM items, comma lists, keyword and
// operator searches, name reading) walks those tokens instead of scanning
// the characters again. The dialect's rules live here alone:
// - quoted texts in apostrophes or double quotes, each quote inert inside
//   the other; a doubled quote inside a text stays inside it;
// - bracketed names "[...]": quotes, parentheses and "[" are plain
//   characters inside them, and a doubled "]" is one "]" of the name, so
//   [O'Brien]]s] is the name O'Brien]s;
// - #date# literals (a "#" with no closing "#" before the end of the line,
//   a quote, a bracket, a parenthesis, a comma, a ";" or a comment is a
//   plain symbol);
// - "--" comments to the end of the line and "/* */" comments;
// - blanks (U+0020, U+3000) and tabs, and line breaks (CR, LF).
// An unclosed text, name, date or block comment runs to the end of the text
// and is marked as not closed. Lexing never raises.
//
// Each token also carries the parenthesis depth it stands at (a ")" below 0
// is ignored), so a walk over the top level needs no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

enum class SqlTokenKind : uint8_t {
  Word,       // a run of letters, digits of any script and "_" starting with no digit
  Number,     // digits with "." and an exponent ("1.5", "1E-5", ".5")
  Name,       // "[...]" with its brackets
  Text,       // '...' or "..." with its quotes
  Date,       // #...# with its "#"
  Symbol,     // one character of anything else: operators, punctuation, "(" and ")"
  Comment,    // "--" up to its line feed (not included; not closed without one), or "/* ... */"
  Space,      // a run of blanks and tabs
  LineBreak,  // a run of carriage returns and line feeds
};

struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::Symbol;
  bool closed = true;   // a text, name, date or block comment has its closing mark
  char16_t unit = 0;    // the first character as the lexer read it (width folded when asked for)
  int32_t depth = 0;    // parentheses open around the token; "(" and ")" count as outside their pair
  uint32_t offset = 0;  // 0-based start in the text
  uint32_t length = 0;

  size_t end() const { return static_cast<size_t>(offset) + length; }
  bool IsParen() const { return kind == SqlTokenKind::Symbol && (unit == u'(' || unit == u')'); }
  // Outside parentheses and none of a text, name, date, comment or paren.
  bool AtTopLevel() const {
    return depth == 0 && kind != SqlTokenKind::Name && kind != SqlTokenKind::Text && kind != SqlTokenKind::Date &&
           kind != SqlTokenKind::Comment && !IsParen();
  }
};

struct SqlLexOptions {
  // Full-width quotes, brackets, parentheses, commas, "#" and the
  // ideographic blank act like the plain ones.
  bool foldWidth = true;
  // "--" and "/*" begin comments. Texts whose comments are gone already
  // (expressions, clause texts) are read with comments off, so that "5--3"
  // stays an expression.
  bool comments = true;
};

// Reads the tokens of a text one by one, for readers that stop at the first
// token they look for. The text must outlive the lexer.
class SqlLexer {
 public:
  explicit SqlLexer(std::u16string_view text, SqlLexOptions options = {}) : text_(text), options_(options) {}
  // The next token; false at the end of the text.
  bool Next(SqlToken& token);

 private:
  std::u16string_view text_;
  SqlLexOptions options_;
  size_t at_ = 0;      // where the next token begins
  int32_t depth_ = 0;  // parentheses open at at_
};

// Every token of the text.
std::vector<SqlToken> LexSql(std::u16string_view text, SqlLexOptions options = {});

// A text and its tokens, read once and handed to the readers.
struct LexedSql {
  std::u16string_view text;
  std::vector<SqlToken> tokens;

  LexedSql(std::u16string_view t, SqlLexOptions options = {}) : text(t), tokens(LexSql(t, options)) {}
  std::u16string_view Of(const SqlToken& t) const { return text.substr(t.offset, t.length); }
};

// The index of the first of the tokens before `toToken` where the keyword
// (compared without regard to case, width and kana; inner blanks
// literally) begins as a word at the top level of text[0, endChar): the
// character before it is a blank, tab, line break or ")" (or the text
// starts), the one after it a blank, tab, line break or "(" (or endChar).
// `plainBreaks` compares those neighbours as written, otherwise width
// folded. A comment that does not end before endChar stops the search.
// npos when none.
size_t FindKeywordToken(const LexedSql& lexed, std::u16string_view keyword, size_t toToken, size_t endChar,
                        bool plainBreaks);

// What FindKeywordToken decides for one token of text[0, endChar): 1 when
// the keyword begins there, 0 when not, -1 when the search ends there.
int KeywordAtToken(std::u16string_view text, const SqlToken& token, std::u16string_view keyword, size_t endChar,
                   bool plainBreaks);

// The name a bracketed name token stands for: the text between its
// brackets with each doubled "]" read as one (an unclosed name: all after
// its "[").
std::u16string BracketedNameText(std::u16string_view token);

// The index of the "]" that closes the bracketed name opening at text[open]
// (a doubled "]" does not close it); npos when it is not closed. With
// foldWidth the full-width "]" counts as one.
size_t BracketedNameEnd(std::u16string_view text, size_t open, bool foldWidth = false);

// The text with every bracketed name unbracketed (a doubled "]" inside
// read as one) and every other "[" and "]" removed: names as written in a
// statement become the names they stand for.
std::u16string RemoveNameBrackets(std::u16string_view text);

// The source a statement text that is no SELECT names: a bracketed name
// read as a name (a doubled "]" is one "]"), other brackets and every ";"
// removed, trimmed. A text without any "[" is taken as the name itself, so
// a name holding "]" may be given as it is.
std::u16string SqlSourceName(std::u16string_view text);

// The name in brackets, each "]" in it doubled: "O'Brien]s" gives
// "[O'Brien]]s]".
std::u16string BracketSqlName(std::u16string_view name);

}  // namespace sql
