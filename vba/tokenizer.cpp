/*
 * Splits VBA source into tokens in one pass from left to right. Run calls Step until the text is
 * used up; Step looks at the next character and either handles it or hands over to the routine for
 * that kind of token, which moves the shared position and appends to the shared list. Line and
 * column advance with the position, so whatever crosses a line break has to call NewLine. Token
 * texts are cut from the source as written, while characters are classified in their narrowed
 * form. The keyword table and the character tests also serve the public functions at the end.
 */
#include "vba/tokenizer.h"

#include <array>
#include <unordered_set>

#include "automation/text.h"

namespace vba {

namespace {

// The array size has to follow the list: with a size too large the remaining entries are null
// pointers, which FoldedKeywords would pass on to FoldText.
constexpr std::array<const char16_t*, 76> kKeywords = {
    u"AND",        u"AS",       u"BYREF",    u"BYVAL",   u"CALL",       u"CASE",       u"CONST",  u"DATABASE",
    u"DIM",        u"DO",       u"EACH",     u"ELSE",    u"ELSEIF",     u"EMPTY",      u"END",    u"ENUM",
    u"EQV",        u"ERROR",    u"EXIT",     u"EXPLICIT", u"FALSE",     u"FOR",        u"FUNCTION", u"GET",
    u"GLOBAL",     u"GOSUB",    u"GOTO",     u"IF",      u"IMP",        u"IN",         u"IS",     u"LET",
    u"LIKE",       u"LOCAL",    u"LOOP",     u"LSET",    u"ME",         u"MOD",        u"NEW",    u"NEXT",
    u"NOT",        u"NOTHING",  u"NULL",     u"ON",      u"OPTION",     u"OPTIONAL",   u"OR",     u"PARAMARRAY",
    u"PRESERVE",   u"PRIVATE",  u"PROPERTY", u"PUBLIC",  u"RAISEEVENT", u"REDIM",      u"REM",    u"RESUME",
    u"RETURN",     u"RSET",     u"SELECT",   u"SET",     u"STATIC",     u"STEP",       u"STOP",   u"SUB",
    u"TEXT",       u"THEN",     u"TIME",     u"TO",      u"TRUE",       u"TYPE",       u"UNTIL",  u"WEND",
    u"WHILE",      u"WITH",     u"WITHEVENTS", u"XOR"};

bool Letter(char16_t c) {
  c = rt::NarrowChar(c);
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool Digit(char16_t c) {
  c = rt::NarrowChar(c);
  return c >= u'0' && c <= u'9';
}
bool HexDigit(char16_t c) {
  const char16_t n = rt::NarrowChar(c);
  return Digit(c) || (n >= u'A' && n <= u'F') || (n >= u'a' && n <= u'f');
}
bool Blank(char16_t c) {
  c = rt::NarrowChar(c);
  return c == u' ' || c == u'\t';
}
bool LineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::u16string_view text) : s_(text) { list_.Tokens.reserve(1024); }

  // Usable once per Tokenizer, as the list is moved out. Empty text still gets its end token, but
  // Count is then 0.
  VbaTokenList Run() {
    while (i_ < s_.size()) Step();
    AddToken(TokenEndOfInput, i_, 0);
    list_.Tokens.shrink_to_fit();
    list_.Count = s_.empty() ? 0 : static_cast<int32_t>(list_.Tokens.size());
    return std::move(list_);
  }

 private:
  // Gives a null character past the end, so lookahead such as At(i_ + 2) needs no bounds check of
  // its own.
  char16_t At(size_t k) const { return k < s_.size() ? rt::NarrowChar(s_[k]) : u'\0'; }
  bool Is(size_t k, char16_t plain) const { return k < s_.size() && At(k) == plain; }

  // Appends a token of the source characters [start, start + length) at the
  // current line and the column given (default: the current one).
  void AddToken(int32_t kind, size_t start, size_t length, int32_t column = 0) {
    VbaToken t;
    t.Kind = kind;
    t.Text = std::u16string(s_.substr(start, length));
    t.Line = line_;
    // Columns start at 1, which leaves 0 free to mean "the current column".
    t.Column = column ? column : col_;
    t.Length = static_cast<int32_t>(length);
    list_.Tokens.push_back(std::move(t));
  }
  void AddEndOfStatement(std::u16string_view text) {
    // Separators collapse: none is added at the start of the text or directly after another. In "a
    // = 1:" followed by two line breaks, the colon gives the only one, and blank lines add
    // nothing.
    if (list_.Tokens.empty() || list_.Tokens.back().Kind == TokenEndOfStatement) return;
    VbaToken t;
    t.Kind = TokenEndOfStatement;
    t.Text = text;
    t.Line = line_;
    t.Column = col_;
    t.Length = 1;
    list_.Tokens.push_back(std::move(t));
  }
  // Consumes n characters of the current line.
  void Take(size_t n) {
    i_ += n;
    col_ += static_cast<int32_t>(n);
  }
  void NewLine() {
    ++line_;
    col_ = 1;
  }
  // Takes characters up to (not including) the next line break or the end.
  void TakeRestOfLine() {
    while (i_ < s_.size() && !LineBreak(s_[i_])) Take(1);
  }
  // Emits the token of the characters taken since start, at startColumn.
  void Emit(int32_t kind, size_t start, int32_t startColumn) { AddToken(kind, start, i_ - start, startColumn); }

  // The order of the tests matters. Longer forms come before their first character alone (":="
  // before ":", "<=" before "<"), and numbers before operators and punctuation, so that ".5" and
  // "&HFF" stay whole while the point in "rs.Name" is punctuation.
  void Step() {
    const char16_t c = At(i_);
    const size_t start = i_;
    const int32_t column = col_;
    if (c == u' ' || c == u'\t') return Take(1);
    if (c == u'_') return Underscore();
    if (LineBreak(s_[i_])) {
      AddEndOfStatement(u"\r\n");
      // A CR LF pair counts as one break; taken singly, it would raise the line number twice. Take
      // is not used, because NewLine resets the column anyway.
      i_ += (s_[i_] == u'\r' && i_ + 1 < s_.size() && s_[i_ + 1] == u'\n') ? 2 : 1;
      return NewLine();
    }
    if (c == u':') {
      if (Is(i_ + 1, u'=')) {
        Take(2);
        return Emit(TokenPunctuation, start, column);
      }
      AddEndOfStatement(s_.substr(i_, 1));
      return Take(1);
    }
    if (c == u'\'') {
      TakeRestOfLine();
      return Emit(TokenComment, start, column);
    }
    if (c == u'"') return StringLiteral();
    if (c == u'#') return NumberSign();
    if (c == u'[') {
      // The brackets stay in the token's text. Without a closing one the name stops before the
      // line break, so the statement still gets its end token.
      while (i_ < s_.size() && !LineBreak(s_[i_])) {
        const bool close = At(i_) == u']';
        Take(1);
        if (close) break;
      }
      return Emit(TokenIdentifier, start, column);
    }
    if (c == u'!') {
      Take(1);
      return Emit(TokenBang, start, column);
    }
    if (Digit(c) || (c == u'.' && Digit(At(i_ + 1))) ||
        (c == u'&' && (At(i_ + 1) == u'H' || At(i_ + 1) == u'h' || At(i_ + 1) == u'O' || At(i_ + 1) == u'o')))
      return Number();
    if ((c == u'<' && (Is(i_ + 1, u'=') || Is(i_ + 1, u'>'))) || (c == u'>' && Is(i_ + 1, u'='))) {
      Take(2);
      return Emit(TokenOperator, start, column);
    }
    if (std::u16string_view(u"+-*/\\^&=<>").find(c) != std::u16string_view::npos) {
      Take(1);
      return Emit(TokenOperator, start, column);
    }
    if (std::u16string_view(u"(),.;]").find(c) != std::u16string_view::npos) {
      Take(1);
      return Emit(TokenPunctuation, start, column);
    }
    if (Letter(c)) return Word();
    // Whatever no rule claimed becomes a one-character punctuation token. This also guarantees
    // progress: a Step that took nothing would keep Run looping forever.
    Take(1);
    Emit(TokenPunctuation, start, column);
  }

  // A line continuation (a blank or the text's start before, only blanks
  // and then a line break or a comment after) or a lone "_".
  void Underscore() {
    const bool afterBlank = i_ == 0 || Blank(s_[i_ - 1]);
    size_t j = i_ + 1;
    while (j < s_.size() && Blank(s_[j])) ++j;
    // "x = 1 _" before a line break continues the line; an underscore with other text after it
    // becomes an identifier token of its own. Underscores inside a name don't get here, as Word
    // takes them.
    if (!afterBlank || j >= s_.size() || !(LineBreak(s_[j]) || At(j) == u'\'')) {
      const size_t start = i_;
      const int32_t column = col_;
      Take(1);
      return Emit(TokenIdentifier, start, column);
    }
    // No end-of-statement token is added, so the statement runs on into the next line, and a
    // comment after the underscore is dropped without a token. NewLine still counts the line,
    // which keeps later positions right.
    i_ = j;
    if (At(i_) == u'\'')
      while (i_ < s_.size() && !LineBreak(s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == u'\r') ++i_;
    if (i_ < s_.size() && s_[i_] == u'\n') ++i_;
    NewLine();
  }

  void StringLiteral() {
    const size_t start = i_;
    const int32_t column = col_;
    Take(1);
    while (i_ < s_.size()) {
      if (At(i_) == u'"') {
        // A doubled quote is a quote inside the string: "a""b" is one token of six characters,
        // with its quotes and the doubling left in the text.
        if (Is(i_ + 1, u'"')) {
          Take(2);
          continue;
        }
        Take(1);
        break;
      }
      // A break doesn't end the string and adds no end-of-statement token, but it must be counted
      // for the lines of the tokens that follow.
      if (LineBreak(s_[i_])) {
        i_ += (s_[i_] == u'\r' && i_ + 1 < s_.size() && s_[i_ + 1] == u'\n') ? 2 : 1;
        NewLine();
        continue;
      }
      Take(1);
    }
    Emit(TokenString, start, column);
  }

  // A conditional-compilation line, or else a date literal.
  void NumberSign() {
    const size_t start = i_;
    const int32_t column = col_;
    std::u16string next;
    // Six characters are enough for the longest directive word, ELSEIF. "#If" and "#End If" match,
    // whereas "#3:15#" starts with none of the words and is read as a date.
    for (size_t k = i_ + 1; k < s_.size() && k <= i_ + 6; ++k) next += At(k);
    next = rt::UpperCase(next);
    bool directive = false;
    for (std::u16string_view word : {u"IF", u"ELSEIF", u"ELSE", u"END", u"CONST"})
      directive = directive || next.starts_with(word);
    Take(1);
    if (directive) {
      while (i_ < s_.size() && (Letter(s_[i_]) || Digit(s_[i_]) || At(i_) == u' ')) Take(1);
      // The stretch begins with the sign, so trimming only cuts its end.
      AddToken(TokenDirective, start, rt::Trim(s_.substr(start, i_ - start)).size(), column);
      return;
    }
    // Ends with the closing sign or, without one, before the line break.
    while (i_ < s_.size() && !LineBreak(s_[i_])) {
      const bool close = At(i_) == u'#';
      Take(1);
      if (close) break;
    }
    Emit(TokenDate, start, column);
  }

  void Number() {
    const size_t start = i_;
    const int32_t column = col_;
    if (At(i_) == u'&') {
      Take(2);
      while (i_ < s_.size() && HexDigit(s_[i_])) Take(1);
      // The type suffix belongs to the number, so "&HFF&" is one token of five characters.
      if (Is(i_, u'&') || Is(i_, u'%')) Take(1);
      return Emit(TokenNumber, start, column);
    }
    const bool leadingPoint = At(i_) == u'.';
    if (leadingPoint) Take(1);
    while (i_ < s_.size() && Digit(s_[i_])) Take(1);
    // The point is taken only with a digit behind it and only if the number did not begin with
    // one: "1.2.3" gives "1.2" and ".3".
    if (!leadingPoint && Is(i_, u'.') && Digit(At(i_ + 1))) {
      Take(1);
      while (i_ < s_.size() && Digit(s_[i_])) Take(1);
    }
    const char16_t e = At(i_);
    // The letter counts as an exponent only when digits follow, with or without a sign. "2E5" and
    // "1.5D+3" are whole numbers here, but "1Else" splits into "1" and the word Else.
    if ((e == u'E' || e == u'e' || e == u'D' || e == u'd') && i_ + 1 < s_.size()) {
      const char16_t after = At(i_ + 1);
      if ((after == u'+' || after == u'-') && Digit(At(i_ + 2))) {
        Take(2);
        while (i_ < s_.size() && Digit(s_[i_])) Take(1);
      } else if (Digit(after)) {
        Take(1);
        while (i_ < s_.size() && Digit(s_[i_])) Take(1);
      }
    }
    if (i_ < s_.size() && std::u16string_view(u"%&!#@").find(At(i_)) != std::u16string_view::npos) Take(1);
    Emit(TokenNumber, start, column);
  }

  void Word() {
    const size_t start = i_;
    const int32_t column = col_;
    while (i_ < s_.size() && (Letter(s_[i_]) || Digit(s_[i_]) || At(i_) == u'_')) Take(1);
    if (i_ < s_.size()) {
      const char16_t t = At(i_);
      if (std::u16string_view(u"%&#$@").find(t) != std::u16string_view::npos) {
        Take(1);
      } else if (t == u'!') {
        // An exclamation mark is either a type suffix or the member operator, and what follows
        // decides. In "x! = 1" it joins the name; in "rs!Name" a letter follows, so it is left for
        // Step to emit as a separate TokenBang.
        size_t j = i_ + 1;
        while (j < s_.size() && Blank(s_[j])) ++j;
        const bool member = j < s_.size() && (Letter(s_[j]) || At(j) == u'[' || At(j) == u'_');
        if (!member) Take(1);
      }
    }
    // A suffix is part of the word looked up, so Error is a keyword but Error$ is an identifier.
    const std::u16string_view word = s_.substr(start, i_ - start);
    // Tested before the keyword lookup, because REM is in the table too and would otherwise come
    // out as a keyword with its remark split into tokens.
    if (rt::TextEquals(word, u"REM")) {
      TakeRestOfLine();
      return Emit(TokenComment, start, column);
    }
    Emit(IsVbaKeyword(word) ? TokenKeyword : TokenIdentifier, start, column);
  }

  std::u16string_view s_;
  size_t i_ = 0;
  int32_t line_ = 1;
  int32_t col_ = 1;
  VbaTokenList list_;
};

// Built once, on first use. The table goes through the same FoldText as the word being looked up,
// which the match in IsVbaKeyword depends on.
const std::unordered_set<std::u16string>& FoldedKeywords() {
  static const std::unordered_set<std::u16string> set = [] {
    std::unordered_set<std::u16string> s;
    for (const char16_t* k : kKeywords) s.insert(rt::FoldText(k));
    return s;
  }();
  return set;
}

// Empty text and text of more than one UTF-16 unit fail the test, so ch[0] is read only when it
// exists.
bool OneChar(std::u16string_view ch, bool (*test)(char16_t)) { return ch.size() == 1 && test(ch[0]); }

}  // namespace

VbaTokenList TokenizeVbaText(std::u16string_view text) { return Tokenizer(text).Run(); }

// Surrounding blanks are ignored, so " Dim " counts as a keyword too.
bool IsVbaKeyword(std::u16string_view word) { return FoldedKeywords().count(rt::FoldText(rt::Trim(word))) > 0; }

bool IsLetterChar(std::u16string_view ch) { return OneChar(ch, Letter); }
bool IsDigitChar(std::u16string_view ch) { return OneChar(ch, Digit); }
bool IsHexDigitChar(std::u16string_view ch) { return OneChar(ch, HexDigit); }
bool IsIdentifierChar(std::u16string_view ch) { return IsLetterChar(ch) || IsDigitChar(ch); }

}  // namespace vba
