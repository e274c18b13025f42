/*
 * Rewrites SQL text for display and finds the parameter names in it, with a small character
 * scanner instead of a parser. FormatSqlText first folds all line ends to a line feed, then walks
 * the text once while tracking the open literal or bracket, and asks IsClauseKeywordAt where a
 * blank is missing. ScanSqlParameterNames is a separate pass that looks at brackets alone.
 */
#include "classic/datasheet/sql_text.h"

#include "automation/text.h"

namespace classic {

namespace {

bool WordIs(std::u16string_view word, std::u16string_view keyword) { return rt::UpperEquals(word, keyword); }

// The word after the one ending at end, when at least one blank separates them.
std::u16string_view NextWord(std::u16string_view s, size_t end, size_t& nextEnd) {
  const size_t p = SkipSqlBlanks(s, end);
  nextEnd = p;
  if (p == end) return {};
  return ReadSqlWord(s, p, nextEnd);
}

}  // namespace

bool IsSqlBlankChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

bool IsSqlWordChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

size_t SkipSqlBlanks(std::u16string_view s, size_t pos) {
  while (pos < s.size() && IsSqlBlankChar(s[pos])) ++pos;
  return pos;
}

std::u16string_view ReadSqlWord(std::u16string_view s, size_t pos, size_t& end) {
  end = pos;
  while (end < s.size() && IsSqlWordChar(s[end])) ++end;
  // A pos past the end gives an empty view; substr with the raw pos would throw std::out_of_range.
  return s.substr(std::min(pos, s.size()), end - std::min(pos, end));
}

bool IsClauseKeywordAt(std::u16string_view s, size_t pos) {
  size_t e = 0;
  const std::u16string_view w = ReadSqlWord(s, pos, e);
  for (std::u16string_view k : {u"FROM", u"WHERE", u"HAVING", u"ON", u"UNION", u"JOIN"}) {
    if (WordIs(w, k)) return true;
  }
  size_t e2 = 0;
  // GROUP or ORDER alone is not enough, and neither is LEFT below: in ")LEFT(a" no word follows
  // after a blank, so the function name is not taken for a join.
  if (WordIs(w, u"GROUP") || WordIs(w, u"ORDER")) return WordIs(NextWord(s, e, e2), u"BY");
  if (WordIs(w, u"INNER") || WordIs(w, u"LEFT") || WordIs(w, u"RIGHT")) {
    const std::u16string_view w2 = NextWord(s, e, e2);
    if (WordIs(w2, u"JOIN")) return true;
    size_t e3 = 0;
    return WordIs(w2, u"OUTER") && WordIs(NextWord(s, e2, e3), u"JOIN");
  }
  return false;
}

std::u16string FormatSqlText(std::u16string_view sql, bool singleLine) {
  // The first pass turns CR LF and a lone CR into one line feed, since IsSqlBlankChar does not
  // know the carriage return.
  std::u16string t;
  t.reserve(sql.size());
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == u'\r') {
      t += u'\n';
      if (i + 1 < sql.size() && sql[i + 1] == u'\n') ++i;
    } else {
      t += sql[i];
    }
  }
  std::u16string result;
  result.reserve(t.size() + 8);
  char16_t closer = 0;
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    const char16_t ch = t[i];
    // Inside a literal or bracketed name only the closer matters. A doubled quote needs no special
    // case: in 'it''s' the second quote closes, the third opens again, and the text comes out
    // unchanged.
    if (closer) {
      result += ch == u'\n' && singleLine ? u' ' : ch;
      if (ch == closer) closer = 0;
      ++i;
    } else if (IsSqlBlankChar(ch)) {
      const size_t j = SkipSqlBlanks(t, i);
      const std::u16string_view ws = std::u16string_view(t).substr(i, j - i);
      // A run of plain spaces keeps its width even on one line; only a run holding a line feed or
      // tab shrinks to one blank.
      if (singleLine && ws.find_first_of(u"\n\t") != std::u16string_view::npos) {
        result += u' ';
      } else {
        result += ws;
      }
      i = j;
    } else if (singleLine && ch == u'-' && i + 1 < n && t[i + 1] == u'-') {
      // A line comment would swallow the rest of the flattened statement.
      size_t end = t.find(u'\n', i);
      if (end == std::u16string::npos) end = n;
      std::u16string body(t.substr(i + 2, end - i - 2));
      for (size_t p = body.find(u"*/"); p != std::u16string::npos; p = body.find(u"*/", p)) body.replace(p, 2, u"* /");
      result += u"/*" + body + u" */";
      i = end;
    } else {
      if (ch == u'\'' || ch == u'"') {
        closer = ch;
      } else if (ch == u'[') {
        closer = u']';
      } else if (IsSqlWordChar(ch) && !result.empty() &&
                 std::u16string_view(u")]'\"").find(result.back()) != std::u16string_view::npos &&
                 IsClauseKeywordAt(t, i)) {
        // Reached only right after a closing character, so ")FROM" is split while "aFROM" stays
        // one word.
        result += u' ';
      }
      result += ch;
      ++i;
    }
  }
  while (!result.empty() && IsSqlBlankChar(result.back())) result.pop_back();
  // Trailing blanks are gone from both forms by now; leading ones are dropped only here, so the
  // multi-line form keeps its indentation.
  if (singleLine) {
    size_t start = 0;
    while (start < result.size() && IsSqlBlankChar(result[start])) ++start;
    result.erase(0, start);
    return result;
  }
  std::u16string out;
  out.reserve(result.size() + 16);
  for (char16_t c : result) {
    // No carriage return is left in result, so each line feed gets exactly one and formatting
    // twice changes nothing more.
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

std::vector<std::u16string> ScanSqlParameterNames(std::u16string_view sql) {
  std::vector<std::u16string> out;
  size_t p = sql.find(u'[');
  while (p != std::u16string_view::npos) {
    const size_t q = sql.find(u']', p + 1);
    // A bracket that is never closed ends the scan; names found before it are kept.
    if (q == std::u16string_view::npos) break;
    const std::u16string_view name = sql.substr(p + 1, q - p - 1);
    const bool parameter = rt::UpperCase(name).starts_with(u"ENTER ") ||
                           name.find_first_of(u"? ") != std::u16string_view::npos;
    if (parameter) {
      bool seen = false;
      // The first spelling wins: [enter x] followed by [Enter x] yields "enter x" alone.
      for (const std::u16string& known : out) seen = seen || rt::TextEquals(known, name);
      if (!seen) out.emplace_back(name);
    }
    p = sql.find(u'[', q + 1);
  }
  return out;
}

}  // namespace classic
