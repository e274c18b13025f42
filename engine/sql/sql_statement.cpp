#include "engine/sql/sql_statement.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_chars.h"

namespace sql::SqlParser {

using detail::StartsWithUpper;
using detail::TrimSqlSpace;

std::u16string StripSqlComments(std::u16string_view text) {
  enum class State { Plain, Single, Double, Bracket };
  State state = State::Plain;
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    const char16_t next = i + 1 < n ? text[i + 1] : u'\0';
    switch (state) {
      case State::Single:
      case State::Double: {
        const char16_t quote = state == State::Single ? u'\'' : u'"';
        out.push_back(c);
        ++i;
        if (c == quote) {
          if (next == quote) {
            out.push_back(next);  // a doubled quote stays inside the text
            ++i;
          } else {
            state = State::Plain;
          }
        }
        continue;
      }
      case State::Bracket:
        out.push_back(c);
        ++i;
        if (c == u']') state = State::Plain;
        continue;
      case State::Plain:
        break;
    }
    if (c == u'-' && next == u'-') {
      const size_t lf = text.find(u'\n', i + 2);
      if (lf == std::u16string_view::npos) break;  // the comment runs to the end
      out.push_back(u' ');
      i = lf + 1;
      continue;
    }
    if (c == u'/' && next == u'*') {
      const size_t end = text.find(u"*/", i + 2);
      if (end == std::u16string_view::npos)
        rt::Raise(3075, u"SqlParser.StripSqlComments",
                  u"Unclosed SQL block comment at position " + rt::IntToText(static_cast<int64_t>(i + 1)) + u".");
      out.push_back(u' ');
      i = end + 2;
      continue;
    }
    if (c == u'\'') state = State::Single;
    else if (c == u'"') state = State::Double;
    else if (c == u'[') state = State::Bracket;
    // Tabs and line breaks between words are blanks: every later reading of
    // the text looks for words between spaces.
    out.push_back(c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' ? u' ' : c);
    ++i;
  }
  return rt::Trim(out);
}

void RefuseSecondStatement(std::u16string_view text, std::u16string_view source) {
  char16_t quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
      continue;
    }
    if (c == u'\'' || c == u'"') quote = c;
    else if (c == u'[') quote = u']';
    else if (c == u';' && !rt::Trim(text.substr(i + 1)).empty() && rt::Trim(text.substr(i + 1)) != u";")
      rt::Raise(rt::OnBase(3142), source,
                u"Characters found after end of SQL statement: '" + rt::Trim(text.substr(i + 1)).substr(0, 40) +
                    u"'. Run one statement at a time.");
  }
}

SqlStatementParts ClassifySqlStatement(std::u16string_view text) {
  SqlStatementParts parts;
  // Line ends and tabs at the edges go too: a statement written over several
  // lines would otherwise keep them before its first word or after its ";".
  std::u16string t = TrimSqlSpace(StripSqlComments(TrimSqlSpace(text)));
  if (!t.empty() && t.back() == u';') t = TrimSqlSpace(std::u16string_view(t).substr(0, t.size() - 1));
  parts.Text = t;

  if (StartsWithUpper(t, u"PARAMETERS ")) {
    const size_t semi = t.find(u';');
    if (semi != std::u16string::npos) {
      parts.ParametersText = rt::Trim(std::u16string_view(t).substr(11, semi - 11));
      t = TrimSqlSpace(std::u16string_view(t).substr(semi + 1));
    }
  }

  auto starts = [&t](std::u16string_view prefix) { return StartsWithUpper(t, prefix); };
  if (starts(u"SELECT ")) {
    parts.Kind = kSqlSelect;
    SplitSqlSelectClauses(t, parts);
  } else if (starts(u"INSERT INTO ")) {
    parts.Kind = kSqlInsert;
    parts.FromText = rt::Trim(std::u16string_view(t).substr(12));
  } else if (starts(u"UPDATE ")) {
    parts.Kind = kSqlUpdate;
  } else if (starts(u"DELETE FROM ") || starts(u"DELETE * FROM ")) {
    parts.Kind = kSqlDelete;
  } else if (starts(u"CREATE TABLE ")) {
    parts.Kind = kSqlCreateTable;
  } else if (starts(u"DROP TABLE ")) {
    parts.Kind = kSqlDropTable;
    parts.TableName = UnbracketSqlName(std::u16string_view(t).substr(11));
  } else if (starts(u"ALTER TABLE ")) {
    parts.Kind = kSqlAlterTable;
    NormalizeAlterTable(t, parts);
  } else if (starts(u"CREATE INDEX ") || starts(u"CREATE UNIQUE INDEX ")) {
    parts.Kind = kSqlCreateIndex;
    ParseCreateIndexText(t, parts);
  } else if (starts(u"DROP INDEX ")) {
    parts.Kind = kSqlDropIndex;
    ParseDropIndexText(t, parts);
  }
  return parts;
}

}  // namespace sql::SqlParser
