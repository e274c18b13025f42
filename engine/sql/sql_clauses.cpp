#include "engine/sql/sql_clauses.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"

namespace sql {

namespace {

constexpr struct {
  std::u16string_view prefix;
  int32_t kind;
} kStatementPrefixes[] = {
    {u"SELECT ", kSqlSelect},           {u"INSERT INTO ", kSqlInsert},   {u"UPDATE ", kSqlUpdate},
    {u"DELETE FROM ", kSqlDelete},      {u"DELETE * FROM ", kSqlDelete}, {u"CREATE TABLE ", kSqlCreateTable},
    {u"DROP TABLE ", kSqlDropTable},    {u"ALTER TABLE ", kSqlAlterTable}, {u"CREATE INDEX ", kSqlCreateIndex},
    {u"CREATE UNIQUE INDEX ", kSqlCreateIndex}, {u"DROP INDEX ", kSqlDropIndex},
};

// The longest prefix and the characters of the statement read for it.
constexpr size_t kLongestPrefix = 20;

bool WordsMatch(const LexedSql& lx, std::u16string_view prefix, bool folded) {
  size_t k = 0;
  while (!prefix.empty()) {
    const size_t blank = prefix.find(u' ');
    const std::u16string_view word = prefix.substr(0, blank);
    prefix.remove_prefix(blank + 1);
    if (k >= lx.tokens.size()) return false;
    const std::u16string_view got = lx.Of(lx.tokens[k++]);
    if (got.size() != word.size() || !(folded ? rt::TextEquals(got, word) : rt::UpperCase(got) == word)) return false;
    // One blank between the words; after the last, a blank begins what follows.
    if (k >= lx.tokens.size() || lx.tokens[k].kind != SqlTokenKind::Space) return false;
    const char16_t space = lx.text[lx.tokens[k].offset];
    if (space != u' ' && !(folded && space == u'\u3000')) return false;
    if (!prefix.empty() && lx.tokens[k].length != 1) return false;
    ++k;
  }
  return true;
}

}  // namespace

bool StartsWithWords(std::u16string_view statement, std::u16string_view prefix, bool folded) {
  const LexedSql lx(statement.substr(0, std::min(statement.size(), prefix.size() + 1)), SqlLexOptions{false, false});
  return WordsMatch(lx, prefix, folded);
}

int32_t StatementKindOf(std::u16string_view statement, bool folded) {
  const LexedSql lx(statement.substr(0, std::min(statement.size(), kLongestPrefix + 1)), SqlLexOptions{false, false});
  for (const auto& p : kStatementPrefixes)
    if (WordsMatch(lx, p.prefix, folded)) return p.kind;
  return kSqlOther;
}

}  // namespace sql

namespace sql::SqlParser {

using detail::StartsWithUpper;
using detail::TrimSqlSpace;

namespace {

constexpr size_t npos = std::u16string::npos;

std::u16string_view After(std::u16string_view s, size_t n) { return s.substr(std::min(n, s.size())); }

// Drops prefix (given in upper case) from the start of s when it stands
// there, compared upper-cased, and trims what is left.
std::u16string DropWord(std::u16string s, std::u16string_view prefix) {
  if (StartsWithUpper(s, prefix)) return rt::Trim(After(s, prefix.size()));
  return s;
}

// Statement texts as the clause readers see them: comments are tokens,
// characters are taken as written.
constexpr SqlLexOptions kStatementLex{false, true};

// The first blank that stands outside bracketed names, so that a name such
// as [Order Details] or [a]]b c] stays whole.
size_t FindNameEnd(std::u16string_view s) {
  SqlLexer lexer(s, kStatementLex);
  for (SqlToken t; lexer.Next(t);) {
    if (t.kind != SqlTokenKind::Space) continue;
    for (size_t i = t.offset; i < t.end(); ++i)
      if (s[i] == u' ') return i;
  }
  return npos;
}

// A column name followed by an optional type: "[My Col] TEXT(50)".
void SplitNameAndType(std::u16string_view rest, SqlStatementParts& parts, std::u16string_view defaultType) {
  const size_t b = FindNameEnd(rest);
  if (b != npos) {
    parts.ColumnName = UnbracketSqlName(rest.substr(0, b));
    parts.ColumnType = rt::Trim(rest.substr(b + 1));
  } else {
    parts.ColumnName = UnbracketSqlName(rest);
    parts.ColumnType = std::u16string(defaultType);
  }
}

constexpr std::u16string_view kSplitSource = u"SqlParser.SplitSqlSelectClauses";

// The n of TOP n: the numeric reading rounded half to even to a Long. A
// count below 1 asks for no rows: refused, since it is never meant.
int32_t TopCountOf(std::u16string_view word, bool strict) {
  int32_t n = 0;
  try {
    n = rt::RequestInt32(word);
  } catch (const rt::Error& e) {
    rt::Raise(e.number, kSplitSource, e.description);
  }
  if (strict && n < 1)
    rt::Raise(3075, kSplitSource,
              u"Syntax error in TOP clause: TOP " + std::u16string(word) +
                  u" asks for no rows. Write a count of 1 or more after TOP, or leave TOP out.");
  return n;
}

// A clause keyword with nothing after it.
[[noreturn]] void RaiseEmptyClause(std::u16string_view keyword, std::u16string_view what) {
  rt::Raise(3075, kSplitSource,
            u"Syntax error in " + std::u16string(keyword) + u" clause: nothing follows " + std::u16string(keyword) +
                u". Write " + std::u16string(what) + u" after " + std::u16string(keyword) + u", or leave " +
                std::u16string(keyword) + u" out.");
}

// A comma list of a clause (the select list, GROUP BY, ORDER BY) read from
// the statement's tokens within [from, to): every item between top-level
// commas must hold something.
void RefuseEmptyListItem(const LexedSql& lx, size_t from, size_t to, std::u16string_view clause) {
  bool filled = false;
  auto refuse = [&] {
    rt::Raise(3075, kSplitSource,
              u"Syntax error (missing operand) in " + std::u16string(clause) + u" '" +
                  TrimSqlSpace(lx.text.substr(from, to - from)) +
                  u"': an item is missing between its commas. Write the item, or remove the extra comma.");
  };
  for (const SqlToken& t : lx.tokens) {
    if (t.offset < from) continue;
    if (t.offset >= to) break;
    if (t.kind == SqlTokenKind::Space || t.kind == SqlTokenKind::LineBreak || t.kind == SqlTokenKind::Comment) continue;
    if (t.kind == SqlTokenKind::Symbol && t.unit == u',' && t.depth == 0) {
      if (!filled) refuse();
      filled = false;
      continue;
    }
    filled = true;
  }
  if (!filled) refuse();
}

}  // namespace

int32_t ScanSqlText(std::u16string_view text, std::u16string_view keyword) {
  if (keyword.empty() || keyword.size() > text.size()) return 0;
  const LexedSql lx(text, kStatementLex);
  const size_t k = FindKeywordToken(lx, keyword, lx.tokens.size(), text.size(), true);
  return k == npos ? 0 : static_cast<int32_t>(lx.tokens[k].offset + 1);
}

std::u16string UnbracketSqlName(std::u16string_view name) { return GetBareName(name); }

void SplitSqlSelectClauses(std::u16string_view text, SqlStatementParts& parts, bool strict) {
  // One reading of the text: each clause comes off the end of what is left.
  const std::u16string whole = TrimSqlSpace(text);
  const LexedSql lx(whole, kStatementLex);
  size_t restEnd = whole.size(), restTokens = lx.tokens.size();
  auto find = [&](std::u16string_view keyword) {
    return keyword.size() > restEnd ? npos : FindKeywordToken(lx, keyword, restTokens, restEnd, true);
  };
  // A clause keyword stands with what follows it: an empty clause is a
  // fault of the statement, never a clause left out.
  auto cut = [&](std::u16string_view keyword, std::u16string& clause, std::u16string_view what, bool list) {
    const size_t k = find(keyword);
    if (k == npos) return;
    const size_t at = lx.tokens[k].offset;
    clause = TrimSqlSpace(std::u16string_view(whole).substr(at + keyword.size(), restEnd - at - keyword.size()));
    if (strict && clause.empty()) RaiseEmptyClause(keyword, what);
    if (strict && list) RefuseEmptyListItem(lx, at + keyword.size(), restEnd, keyword);
    restEnd = at;
    while (restEnd > 0 && detail::IsSqlSpace(whole[restEnd - 1])) --restEnd;
    restTokens = k;
  };
  cut(u"ORDER BY", parts.OrderByText, u"the columns to sort by", true);
  cut(u"HAVING", parts.HavingText, u"the condition on the groups", false);
  cut(u"GROUP BY", parts.GroupByText, u"the columns to group by", true);
  cut(u"WHERE", parts.WhereText, u"the condition", false);

  const size_t fromToken = find(u"FROM");
  const std::u16string rest = whole.substr(0, restEnd);
  const int32_t from = fromToken == npos ? 0 : static_cast<int32_t>(lx.tokens[fromToken].offset + 1);
  if (from > 0) {
    parts.FromText = TrimSqlSpace(After(rest, from - 1 + 4));
    if (strict && parts.FromText.empty()) RaiseEmptyClause(u"FROM", u"the table or query to read");
    std::u16string select = TrimSqlSpace(std::u16string_view(rest).substr(0, from - 1));
    if (strict && rt::UpperCase(select) == u"SELECT") select.clear();  // "SELECT FROM t"
    if (StartsWithUpper(select, u"SELECT ")) {
      select = TrimSqlSpace(After(select, 7));
      if (StartsWithUpper(select, u"DISTINCT ")) {
        parts.Distinct = true;
        select = TrimSqlSpace(After(select, 9));
      } else if (StartsWithUpper(select, u"DISTINCTROW ")) {
        parts.Distinct = true;
        select = TrimSqlSpace(After(select, 12));
      }
      if (StartsWithUpper(select, u"TOP ")) {
        select = TrimSqlSpace(After(select, 4));
        const size_t blank = select.find(u' ');
        if (blank != npos) {
          parts.TopCount = TopCountOf(std::u16string_view(select).substr(0, blank), strict);
          select = TrimSqlSpace(After(select, blank + 1));
          if (StartsWithUpper(select, u"PERCENT ")) select = TrimSqlSpace(After(select, 8));
        } else if (strict) {
          // "SELECT TOP 2 FROM t": the count, and no column after it.
          parts.TopCount = TopCountOf(select, strict);
          select.clear();
        }
      }
    }
    // The list is checked where it stands in the statement: it ends
    // before FROM and begins after the words taken off its start.
    if (strict && select.empty())
      rt::Raise(3075, kSplitSource,
                u"Syntax error in SELECT statement: no column stands between SELECT and FROM. Name the columns to "
                u"read, or write * for all of them.");
    size_t listEnd = static_cast<size_t>(from - 1);
    while (listEnd > 0 && detail::IsSqlSpace(whole[listEnd - 1])) --listEnd;
    if (strict) RefuseEmptyListItem(lx, listEnd - select.size(), listEnd, u"SELECT list");
    parts.SelectList = std::move(select);
  } else if (StartsWithUpper(rest, u"SELECT ")) {
    parts.SelectList = TrimSqlSpace(After(rest, 7));
    if (strict && !parts.SelectList.empty())
      RefuseEmptyListItem(lx, restEnd - parts.SelectList.size(), restEnd, u"SELECT list");
  } else {
    parts.FromText = rest;
  }
  parts.TableName = parts.FromText.empty() ? std::u16string() : UnbracketSqlName(parts.FromText);
}

void NormalizeAlterTable(std::u16string_view text, SqlStatementParts& parts) {
  const std::u16string t = rt::Trim(After(text, 12));  // "ALTER TABLE "
  const size_t blank = FindNameEnd(t);
  if (blank == npos) return;
  parts.TableName = UnbracketSqlName(std::u16string_view(t).substr(0, blank));
  const std::u16string action = rt::Trim(After(t, blank + 1));
  if (StartsWithUpper(action, u"ADD ")) {
    parts.AlterAction = u"ADD";
    SplitNameAndType(DropWord(rt::Trim(After(action, 4)), u"COLUMN "), parts, u"TEXT(255)");
  } else if (StartsWithUpper(action, u"DROP ")) {
    parts.AlterAction = u"DROP";
    parts.ColumnName = UnbracketSqlName(DropWord(rt::Trim(After(action, 5)), u"COLUMN "));
  } else if (StartsWithUpper(action, u"ALTER ")) {
    parts.AlterAction = u"ALTER";
    SplitNameAndType(DropWord(rt::Trim(After(action, 6)), u"COLUMN "), parts, u"");
  }
}

void ParseCreateIndexText(std::u16string_view text, SqlStatementParts& parts) {
  parts.Unique = rt::UpperCase(text.substr(0, std::min<size_t>(22, text.size()))).find(u" UNIQUE ") != npos;
  const std::u16string t = rt::Trim(After(text, parts.Unique ? 20 : 13));
  const size_t on = rt::UpperCase(t).find(u" ON ");
  if (on == npos) return;
  parts.IndexName = UnbracketSqlName(std::u16string_view(t).substr(0, on));
  const std::u16string target = rt::Trim(After(t, on + 4));
  const size_t open = target.find(u'('), close = target.rfind(u')');
  if (open != npos && close != npos && close > open) {
    parts.TableName = UnbracketSqlName(std::u16string_view(target).substr(0, open));
    parts.IndexColumns = rt::Trim(std::u16string_view(target).substr(open + 1, close - open - 1));
  } else {
    parts.TableName = UnbracketSqlName(target);
  }
}

void ParseDropIndexText(std::u16string_view text, SqlStatementParts& parts) {
  const std::u16string t = rt::Trim(After(text, 11));  // "DROP INDEX "
  const size_t on = rt::UpperCase(t).find(u" ON ");
  if (on != npos) {
    parts.IndexName = UnbracketSqlName(std::u16string_view(t).substr(0, on));
    parts.TableName = UnbracketSqlName(After(t, on + 4));
  } else {
    parts.IndexName = UnbracketSqlName(t);
  }
}

}  // namespace sql::SqlParser
