/*
 * Table-driven tests for the SQL text helpers: each case holds an input and the exact output
 * expected from FormatSqlText or ScanSqlParameterNames. Results are converted to UTF-8 before they
 * are compared, and the input is added to the failure message, so a failing row can be told from
 * the others in its loop.
 */
#include "classic/datasheet/sql_text.h"

#include <gtest/gtest.h>

#include "automation/text.h"

namespace classic {
namespace {

std::string SqlTextUtf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

TEST(SqlTextFormatter, OneLineAndMultiLineForms) {
  // Each input is given with both forms. The near misses matter as much as the hits: ORDERBY,
  // LEFTJOIN and aFROM must stay glued, because a blank is added only between a closing character
  // and a whole clause keyword.
  struct Case {
    std::u16string in;
    std::string oneLine, multiLine;
  } cases[] = {
      {u"", "", ""},
      {u" \t\r\n \n", "", ""},
      {u"SELECT * FROM t  ", "SELECT * FROM t", "SELECT * FROM t"},
      {u"SELECT *\r\nFROM t\rWHERE a = 1", "SELECT * FROM t WHERE a = 1", "SELECT *\r\nFROM t\r\nWHERE a = 1"},
      {u"SELECT COUNT(*)FROM t", "SELECT COUNT(*) FROM t", "SELECT COUNT(*) FROM t"},
      {u"SELECT [a]FROM [t]WHERE [a]>1", "SELECT [a] FROM [t] WHERE [a]>1", "SELECT [a] FROM [t] WHERE [a]>1"},
      {u"SELECT 'x'ORDER BY 1", "SELECT 'x' ORDER BY 1", "SELECT 'x' ORDER BY 1"},
      {u"SELECT \"x\"GROUP  BY 1", "SELECT \"x\" GROUP  BY 1", "SELECT \"x\" GROUP  BY 1"},
      {u"SELECT 'x'ORDERBY 1", "SELECT 'x'ORDERBY 1", "SELECT 'x'ORDERBY 1"},
      {u"SELECT (a)LEFT JOIN b", "SELECT (a) LEFT JOIN b", "SELECT (a) LEFT JOIN b"},
      {u"SELECT (a)RIGHT  OUTER JOIN b", "SELECT (a) RIGHT  OUTER JOIN b", "SELECT (a) RIGHT  OUTER JOIN b"},
      {u"SELECT (a)LEFTJOIN b", "SELECT (a)LEFTJOIN b", "SELECT (a)LEFTJOIN b"},
      {u"SELECT aFROM t", "SELECT aFROM t", "SELECT aFROM t"},
      {u"SELECT a\tb", "SELECT a b", "SELECT a\tb"},
      {u"SELECT a   b", "SELECT a   b", "SELECT a   b"},
      {u"WHERE a = 'x\r\ny'", "WHERE a = 'x y'", "WHERE a = 'x\r\ny'"},
      {u"WHERE [a)FROM\nb] = 'it''s'FROM", "WHERE [a)FROM b] = 'it''s' FROM", "WHERE [a)FROM\r\nb] = 'it''s' FROM"},
      {u"  SELECT 1", "SELECT 1", "  SELECT 1"},
      {u"SELECT 'open\nend", "SELECT 'open end", "SELECT 'open\r\nend"},
      // A line comment keeps its meaning on one line.
      {u"SELECT a -- the key */\r\nFROM t", "SELECT a /* the key * / */ FROM t", "SELECT a -- the key */\r\nFROM t"},
      {u"SELECT '--x' FROM t", "SELECT '--x' FROM t", "SELECT '--x' FROM t"},
  };
  for (const Case& c : cases) {
    // The flattened form is checked once only; the multi-line form is also fed back in below,
    // which would show carriage returns being doubled.
    EXPECT_EQ(SqlTextUtf8(FormatSqlText(c.in, true)), c.oneLine) << SqlTextUtf8(c.in);
    EXPECT_EQ(SqlTextUtf8(FormatSqlText(c.in, false)), c.multiLine) << SqlTextUtf8(c.in);
    // Normalised text comes back unchanged.
    EXPECT_EQ(SqlTextUtf8(FormatSqlText(FormatSqlText(c.in, false), false)), c.multiLine) << SqlTextUtf8(c.in);
  }
}

TEST(SqlTextFormatter, ParameterNamesInOrderEachOnce) {
  // Names are expected without their brackets and in the spelling that appears first. A plain
  // [Orders] and a bare [Enter] are no parameters, since neither holds a blank or "?", and the
  // unclosed bracket in the last case gives no name.
  struct Case {
    std::u16string sql;
    std::vector<std::string> names;
  } cases[] = {
      {u"SELECT * FROM [Orders]", {}},
      {u"SELECT * FROM [Order Details]", {"Order Details"}},
      {u"SELECT * FROM [Orders] WHERE [Enter a date] > 0", {"Enter a date"}},
      {u"SELECT * FROM t WHERE [Which?] = 1 AND [enter x] = [WHICH?] OR [Enter x] > [which?]", {"Which?", "enter x"}},
      {u"SELECT '[Start date]' FROM t WHERE [Enter]=1", {"Start date"}},
      {u"SELECT [a b FROM t", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const auto& n : ScanSqlParameterNames(c.sql)) got.push_back(SqlTextUtf8(n));
    // Comparing whole vectors checks order and duplicates as well as the names.
    EXPECT_EQ(got, c.names) << SqlTextUtf8(c.sql);
  }
}

}  // namespace
}  // namespace classic
