// The VBA tokenizer: cuts one module's source into tokens with their line
// and column, for the declaration scanner.
//
// It knows line continuations, comments (apostrophe and Rem), string
// literals with doubled quotes, date literals, conditional-compilation
// lines, bracketed names, numbers with radix prefixes and type characters,
// operators and punctuation, and folds line breaks and colons into
// end-of-statement tokens (never two in a row, never as the first token).
// It never fails: every character ends up in a token or is skipped, and the
// list always ends with one end-of-input token. Character tests ignore
// character width: full-width forms act as the plain ones. Letters and
// digits are the ASCII ones; any other character becomes a one-character
// punctuation token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vba {

enum VbaTokenKind : int32_t {
  TokenKeyword = 1,
  TokenIdentifier = 2,   // any other word, a bracketed name with its brackets, a lone "_"
  TokenString = 3,       // with its quotes
  TokenNumber = 4,       // with its prefix and type character
  TokenDate = 5,         // with its number signs
  TokenOperator = 6,     // <= <> >= + - * / \ ^ & = < >
  TokenPunctuation = 7,  // := ( ) ] , . ; and any character no other rule takes
  TokenComment = 8,      // from the apostrophe or Rem to the end of the line
  TokenEndOfStatement = 9,
  TokenDirective = 10,   // "#If ...", "#ElseIf", "#Else", "#End ...", "#Const ..."
  TokenBang = 11,        // the member-access "!"
  TokenEndOfInput = 12,
};

struct VbaToken {
  int32_t Kind = TokenEndOfInput;
  std::u16string Text;  // as in the source
  int32_t Line = 0;     // from 1
  int32_t Column = 0;   // from 1, a tab counting as one column
  int32_t Length = 0;   // characters of Text; 1 for a line-break end of statement; 0 at the end
};

struct VbaTokenList {
  std::vector<VbaToken> Tokens;  // always ends with a TokenEndOfInput token
  int32_t Count = 0;             // Tokens.size(), except 0 for an empty text
};

VbaTokenList TokenizeVbaText(std::u16string_view text);

// One of the 76 keywords (blanks trimmed, case and width ignored).
bool IsVbaKeyword(std::u16string_view word);

// Character classes of a one-character text (an empty text is in none).
bool IsLetterChar(std::u16string_view ch);
bool IsDigitChar(std::u16string_view ch);
bool IsHexDigitChar(std::u16string_view ch);
bool IsIdentifierChar(std::u16string_view ch);

}  // namespace vba
