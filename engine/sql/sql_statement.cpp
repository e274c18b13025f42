/*
 * Cleans the text of an SQL statement and sorts it into the fields of SqlStatementParts.
 * ClassifySqlStatement strips comments first, cuts off a closing ";" and a leading PARAMETERS
 * clause, and then lets the statement kind choose which helper fills the remaining fields.
 * RefuseSecondStatement is a separate check that ClassifySqlStatement does not call.
 */
#include "engine/sql/sql_statement.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_lexer.h"

namespace sql::SqlParser {

using detail::TrimSqlSpace;

// Rebuilds the text token by token. "SELECT a--x", a line feed and "FROM t" give "SELECT a FROM
// t": the comment becomes one blank and the line feed after it is skipped.
std::u16string StripSqlComments(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool dropLineFeed = false;  // a "--" comment takes its line feed with it
  SqlLexer lexer(text, SqlLexOptions{false, true});
  for (SqlToken t; lexer.Next(t);) {
    size_t i = t.offset;
    if (dropLineFeed) {
      dropLineFeed = false;
      ++i;
    }
    switch (t.kind) {
      case SqlTokenKind::Comment:
        if (text[t.offset] == u'/') {
          if (!t.closed)
            rt::Raise(3075, u"SqlParser.StripSqlComments",
                      u"Unclosed SQL block comment at position " + rt::IntToText(static_cast<int64_t>(t.offset + 1)) +
                          u".");
          out.push_back(u' ');
        } else if (t.closed) {
          out.push_back(u' ');
          dropLineFeed = true;
        } else {
          return rt::Trim(out);  // the comment runs to the end
        }
        continue;
      case SqlTokenKind::Text:
      case SqlTokenKind::Name:
        // Copied unchanged, so a tab or line break inside a quoted text or bracketed name
        // survives.
        out.append(text.substr(i, t.end() - i));
        continue;
      default:
        break;
    }
    // Tabs and line breaks between words are blanks: every later reading of
    // the text looks for words between spaces.
    for (; i < t.end(); ++i) {
      const char16_t c = text[i];
      out.push_back(c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ? u' ' : c);
    }
  }
  return rt::Trim(out);
}

// Expects text already cleaned by StripSqlComments: rt::Trim removes blanks only, so a line break
// or comment after the ";" would count as further text.
void RefuseSecondStatement(std::u16string_view text, std::u16string_view source) {
  SqlLexer lexer(text, SqlLexOptions{false, false});
  for (SqlToken t; lexer.Next(t);) {
    if (t.kind != SqlTokenKind::Symbol || t.unit != u';') continue;
    const std::u16string after = rt::Trim(text.substr(t.end()));
    if (!after.empty() && after != u";")
      rt::Raise(rt::OnBase(3142), source,
                u"Characters found after end of SQL statement: '" + after.substr(0, 40) +
                    u"'. Run one statement at a time.");
  }
}

SqlStatementParts ClassifySqlStatement(std::u16string_view text, bool strict) {
  SqlStatementParts parts;
  // Line ends and tabs at the edges go too: a statement written over several
  // lines would otherwise keep them before its first word or after its ";".
  std::u16string t = TrimSqlSpace(StripSqlComments(TrimSqlSpace(text)));
  if (!t.empty() && t.back() == u';') t = TrimSqlSpace(std::u16string_view(t).substr(0, t.size() - 1));
  // Stored before the PARAMETERS clause is cut off, so Text still contains it.
  parts.Text = t;

  if (StartsWithWords(t, u"PARAMETERS ")) {
    const size_t semi = t.find(u';');
    if (semi != std::u16string::npos) {
      // 11 is the length of "PARAMETERS " with its blank: in "PARAMETERS p Long; SELECT 1" the ";"
      // is at index 17, which leaves the 6 characters "p Long".
      parts.ParametersText = rt::Trim(std::u16string_view(t).substr(11, semi - 11));
      t = TrimSqlSpace(std::u16string_view(t).substr(semi + 1));
    }
  }

  parts.Kind = StatementKindOf(t);
  switch (parts.Kind) {
    case kSqlSelect: SplitSqlSelectClauses(t, parts, strict); break;
    // The offsets 12 and 11 skip "INSERT INTO " and "DROP TABLE ", counting one blank after each
    // word.
    case kSqlInsert: parts.FromText = rt::Trim(std::u16string_view(t).substr(12)); break;
    case kSqlDropTable: parts.TableName = UnbracketSqlName(std::u16string_view(t).substr(11)); break;
    case kSqlAlterTable: NormalizeAlterTable(t, parts); break;
    case kSqlCreateIndex: ParseCreateIndexText(t, parts); break;
    case kSqlDropIndex: ParseDropIndexText(t, parts); break;
    default: break;
  }
  return parts;
}

}  // namespace sql::SqlParser
