#include "engine/sql/sql_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/text.h"
#include "engine/objects/querydefs.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"

namespace sql::testing {
namespace {

// The tokens as "kind:text", with "~" after a token that is not closed and
// the depth after "@" when it is not 0; blanks and line breaks as "_" and "/".
std::string Render(std::u16string_view text, SqlLexOptions options) {
  std::string out;
  for (const SqlToken& t : LexSql(text, options)) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case SqlTokenKind::Space: out += "_"; continue;
      case SqlTokenKind::LineBreak: out += "/"; continue;
      case SqlTokenKind::Word: out += "W:"; break;
      case SqlTokenKind::Number: out += "N:"; break;
      case SqlTokenKind::Name: out += "B:"; break;
      case SqlTokenKind::Text: out += "T:"; break;
      case SqlTokenKind::Date: out += "D:"; break;
      case SqlTokenKind::Symbol: out += "S:"; break;
      case SqlTokenKind::Comment: out += "C:"; break;
    }
    out += rt::Utf16ToUtf8(text.substr(t.offset, t.length));
    if (!t.closed) out += "~";
    if (t.depth) out += "@" + std::to_string(t.depth);
  }
  return out;
}

TEST(SqlLexer, TokensOfTheDialect) {
  constexpr SqlLexOptions kAll{true, true}, kNoComments{true, false}, kPlain{false, true};
  const struct {
    const char16_t* text;
    SqlLexOptions options;
    const char* tokens;
  } cases[] = {
      {u"SELECT [O'Brien]]s], 'it''s' FROM t", kAll, "W:SELECT _ B:[O'Brien]]s] S:, _ T:'it''s' _ W:FROM _ W:t"},
      // Each quote is inert inside the other; brackets hide quotes.
      {u"\"a'b\" 'c\"d' [e\"f]", kAll, "T:\"a'b\" _ T:'c\"d' _ B:[e\"f]"},
      {u"a -- note\r\nb /* x */ c", kAll, "W:a _ C:-- note\r / W:b _ C:/* x */ _ W:c"},
      {u"5--3", kNoComments, "N:5 S:- S:- N:3"},
      {u"5--3", kAll, "N:5 C:--3~"},
      // Unclosed texts, names and block comments run to the end.
      {u"'ab [c", kAll, "T:'ab [c~"},
      {u"[a]]", kAll, "B:[a]]~"},
      {u"x /* y", kAll, "W:x _ C:/* y~"},
      // A date needs its closing "#" on the line, before a quote, bracket,
      // parenthesis, comma or comment.
      {u"d = #1/2/2020 10:00# OR #x, y#", kAll, "W:d _ S:= _ D:#1/2/2020 10:00# _ W:OR _ S:# W:x S:, _ W:y S:#"},
      // The sign of an exponent belongs to the number, not after a name's characters.
      {u"1E-5 + .5 - x.5E-3", kAll,
       "N:1E-5 _ S:+ _ N:.5 _ S:- _ W:x S:. N:5 W:E S:- N:3"},
      {u"f(a, (b)) , c", kAll, "W:f S:( W:a@1 S:,@1 _ S:(@1 W:b@2 S:)@1 S:) _ S:, _ W:c"},
      {u")a", kAll, "S:) W:a"},
      // Full-width quotes and brackets act like the plain ones when folded.
      {u"\uFF3Ba b\uFF3D \uFF07c\uFF07", kAll, "B:\xEF\xBC\xBB" "a b\xEF\xBC\xBD _ T:\xEF\xBC\x87" "c\xEF\xBC\x87"},
      {u"\uFF3Ba\uFF3D", kPlain, "S:\xEF\xBC\xBB W:a S:\xEF\xBC\xBD"},
      // A full-width digit is a character of a word, never a number.
      {u"\uFF11.5", kAll, "W:\xEF\xBC\x91 S:. N:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, c.options), c.tokens) << rt::Utf16ToUtf8(c.text);
}

TEST(SqlLexer, NamesHoldingBrackets) {
  const struct {
    const char16_t* text;
    const char16_t* bare;
    const char16_t* qualifier;
  } cases[] = {
      {u"[O'Brien]]s]", u"O'Brien]s", u""},
      {u"[a]]]", u"a]", u""},
      {u"[dbo].[x]]y]", u"x]y", u"dbo"},
      {u"[[]", u"[", u""},
      {u"[Orders].[Order ID]", u"Order ID", u"Orders"},
      {u"a]b", u"ab", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.text));
    EXPECT_EQ(GetBareName(c.text), c.bare);
    EXPECT_EQ(GetNameQualifier(c.text), c.qualifier);
  }
  EXPECT_EQ(BracketSqlName(u"O'Brien]s"), u"[O'Brien]]s]");
  EXPECT_EQ(SqlSourceName(u" [O'Brien]]s]; "), u"O'Brien]s");
  EXPECT_EQ(SqlSourceName(u"O'Brien]s"), u"O'Brien]s");
  EXPECT_EQ(BracketedNameEnd(u"[a]]b] c", 0), 5u);
  EXPECT_EQ(BracketedNameEnd(u"[a]]b", 0), std::u16string_view::npos);
  // Scanners see the doubled "]" as part of the name.
  EXPECT_EQ(FindTopLevelKeyword(u"[a]] OR b] = 1", u"OR"), 0);
  EXPECT_EQ(SplitTopLevelCommas(u"[a]],b], c").size(), 2u);
  EXPECT_TRUE(IsSingleName(u"[t].[a]]b]"));
  EXPECT_EQ(SqlParser::StripSqlComments(u"SELECT [a]]--b] FROM t"), u"SELECT [a]]--b] FROM t");
  SqlStatementParts parts = SqlParser::ClassifySqlStatement(u"SELECT [x] FROM [a]] WHERE b] WHERE c = 1");
  EXPECT_EQ(parts.FromText, u"[a]] WHERE b]");
  EXPECT_EQ(parts.TableName, u"a] WHERE b");
  EXPECT_EQ(parts.WhereText, u"c = 1");
}

// A table and a column whose names hold "]", written with the "]" doubled,
// through every kind of statement; the file read again after each step.
TEST(SqlLexer, NamesHoldingBracketsInEveryStatement) {
  DdlDb t;
  const struct {
    const char16_t* sql;
    std::vector<std::string> rows;  // SELECT [Co]]de], N, [Ex]]tra] ... afterwards
  } steps[] = {
      {u"CREATE TABLE [O'Brien]]s] ([Co]]de] TEXT(20), N LONG)", {}},
      {u"INSERT INTO [O'Brien]]s] ([Co]]de], N) VALUES ('a]b', 1)", {"a]b|1"}},
      {u"INSERT INTO [O'Brien]]s] VALUES ('x', 2)", {"a]b|1", "x|2"}},
      {u"INSERT INTO [O'Brien]]s] ([Co]]de], [N]) VALUES ('z', 3)", {"a]b|1", "x|2", "z|3"}},
      {u"UPDATE [O'Brien]]s] SET [Co]]de] = 'y' WHERE [O'Brien]]s].[Co]]de] = 'x'", {"a]b|1", "y|2", "z|3"}},
      {u"DELETE FROM [O'Brien]]s] WHERE [Co]]de] = 'z'", {"a]b|1", "y|2"}},
      {u"ALTER TABLE [O'Brien]]s] ADD COLUMN [Ex]]tra] LONG", {"a]b|1|Null", "y|2|Null"}},
      {u"UPDATE [O'Brien]]s] SET [Ex]]tra] = N * 10", {"a]b|1|10", "y|2|20"}},
      {u"ALTER TABLE [O'Brien]]s] ALTER COLUMN [Ex]]tra] DOUBLE", {"a]b|1|10", "y|2|20"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(rt::Utf16ToUtf8(step.sql));
    ExecuteStatement(*t.db, step.sql);
    t.Reopen();
    auto table = t.Table(u"O'Brien]s");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Descriptor.Columns[0].Name, u"Co]de");
    const bool extra = table->Descriptor.Columns.size() == 3;
    if (extra) {
      EXPECT_EQ(table->Descriptor.Columns[2].Name, u"Ex]tra");
    }
    EXPECT_EQ(SelectRows(*t.db, extra ? "SELECT [Co]]de], N, [Ex]]tra] FROM [O'Brien]]s] ORDER BY N"
                                      : "SELECT [Co]]de], [O'Brien]]s].N FROM [O'Brien]]s] AS [o]] x] ORDER BY N"),
              step.rows);
  }
  // By name, bracketed or not, and through a saved query.
  EXPECT_EQ(SelectRows(*t.db, "O'Brien]s").size(), 2u);
  EXPECT_EQ(SelectRows(*t.db, "[O'Brien]]s]").size(), 2u);
  t.db->CreateQueryDef(rt::Variant(u"q]1"), rt::Variant(u"SELECT [Co]]de] FROM [O'Brien]]s] WHERE [Ex]]tra] > 15"));
  t.Reopen();
  EXPECT_EQ(SelectRows(*t.db, "[q]]1]"), std::vector<std::string>{"y"});
  EXPECT_EQ(SelectRows(*t.db, "SELECT * FROM [q]]1]"), std::vector<std::string>{"y"});
  ExecuteStatement(*t.db, u"ALTER TABLE [O'Brien]]s] DROP COLUMN [Ex]]tra]");
  ExecuteStatement(*t.db, u"DROP TABLE [O'Brien]]s]");
  t.Reopen();
  EXPECT_FALSE(t.Table(u"O'Brien]s"));
  // A name whose closing bracket is missing is refused, not cut short.
  ExpectError([&] { ExecuteStatement(*t.db, u"CREATE TABLE T ([a]] TEXT(5))"); }, rt::OnBase(3290),
              u"Database.Execute", u"Syntax error in CREATE TABLE statement.");
}

}  // namespace
}  // namespace sql::testing
