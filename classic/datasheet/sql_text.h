// SQL text for the window's text boxes: line ends normalised, optionally
// flattened to one line, literals and bracketed names kept, and a blank put
// between a closing ")", "]" or quote and a clause keyword glued to it. The
// one-line form is for showing a statement in the one-line command box; the
// runner executes the text as it was written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace classic {

// Blank, tab or line feed (a carriage return is not).
bool IsSqlBlankChar(char16_t c);
// ASCII letters, digits and "_".
bool IsSqlWordChar(char16_t c);
// Positions are 0-based here: the first non-blank at or after pos (size when none).
size_t SkipSqlBlanks(std::u16string_view s, size_t pos);
// The run of word characters starting at pos; end is the position after it.
std::u16string_view ReadSqlWord(std::u16string_view s, size_t pos, size_t& end);
// FROM, WHERE, HAVING, ON, UNION, JOIN, GROUP BY, ORDER BY, INNER/LEFT/RIGHT
// [OUTER] JOIN at pos.
bool IsClauseKeywordAt(std::u16string_view s, size_t pos);

// singleLine: line breaks and tabs between tokens become one blank, a line
// feed inside a literal becomes a blank, and a "--" comment becomes a
// "/* */" comment so that it no longer swallows the rest of the line. The
// multi-line form ends its lines with CR LF.
std::u16string FormatSqlText(std::u16string_view sql, bool singleLine);

// The bracketed names of the statement that are parameters (they begin with
// "ENTER ", or hold a "?" or a blank), in order of first appearance, each
// once (names compared ignoring case).
std::vector<std::u16string> ScanSqlParameterNames(std::u16string_view sql);

}  // namespace classic
