/*
 * Pins down how SQL text is cleaned, classified and cut into parts before anything evaluates it.
 * Most tests are tables of input and expected output, run through StripSqlComments,
 * ClassifySqlStatement, SplitSqlSelectClauses or ScanSqlText and compared field by field. The
 * clause tests call the splitter directly, while the ALTER TABLE and index tests go through the
 * classifier, so they also depend on comment stripping and on the choice of kind. The tests share
 * no state and can run in any order.
 */
#include "engine/sql/sql_statement.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_clauses.h"

namespace sql::SqlParser {
namespace {

using rt::U;

TEST(StripSqlComments, KeepsQuotesAndBracketsWhole) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 'a--b' FROM t -- note", "SELECT 'a--b' FROM t"},
      {"SELECT [x/*y] FROM t", "SELECT [x/*y] FROM t"},
      {"SELECT 'it''s' /* c */ FROM t", "SELECT 'it''s'   FROM t"},
      {"SELECT \"a/*b\"\"--\" FROM t", "SELECT \"a/*b\"\"--\" FROM t"},
      {"SELECT a -- c1\nFROM t", "SELECT a  FROM t"},
      {"a/**/b", "a b"},
      {"a/* x */-- y\n", "a"},
      {"  -- only a comment\n  ", ""},
      {"'unclosed -- x", "'unclosed -- x"},
      {"[a--b]--c", "[a--b]"},
      {"\u3000SELECT 1\u3000", "SELECT 1"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing rows; the
  // streamed input tells them apart.
  for (const auto& [text, want] : cases) EXPECT_EQ(StripSqlComments(U(text)), U(want)) << text;
}

TEST(StripSqlComments, UnclosedBlockCommentRaises3075) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 1 /* open", "Unclosed SQL block comment at position 10."},
      {"/*/ x", "Unclosed SQL block comment at position 1."},
  };
  for (const auto& [text, description] : cases) {
    try {
      StripSqlComments(U(text));
      // Reached only when nothing was raised; without it a missing error would pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 3075);  // plain, not on the object-error base
      EXPECT_EQ(e.source, u"SqlParser.StripSqlComments");
      EXPECT_EQ(e.description, U(description));
    }
  }
}

TEST(ClassifySqlStatement, KindsAndTheirParts) {
  struct Case {
    const char* sql;
    int32_t kind;
    const char* from;
    const char* table;
  };
  // FromText and TableName are filled only for some kinds. INSERT puts everything after INTO in
  // FromText and leaves TableName empty, UPDATE and DELETE leave both empty, and the definition
  // statements shown set TableName alone or, like CREATE TABLE, neither.
  const Case cases[] = {
      {"select a from t", kSqlSelect, "t", "t"},
      {"/* c */ SELECT * FROM [dbo].[Orders];", kSqlSelect, "[dbo].[Orders]", "Orders"},
      {"\r\nSELECT *\r\nFROM t;\r\n", kSqlSelect, "t", "t"},
      {"PARAMETERS p Long;\r\nSELECT * FROM t\r\n", kSqlSelect, "t", "t"},
      {"SELECT\ta FROM t", kSqlSelect, "t", "t"},
      {"INSERT INTO t (a) VALUES (1);", kSqlInsert, "t (a) VALUES (1)", ""},
      {"UPDATE t SET a = 1", kSqlUpdate, "", ""},
      {"delete * from t", kSqlDelete, "", ""},
      {"DELETE FROM t WHERE a = 1", kSqlDelete, "", ""},
      {"CREATE TABLE t (a LONG)", kSqlCreateTable, "", ""},
      {"DROP TABLE [My Table]", kSqlDropTable, "", "My Table"},
      {"ALTER TABLE t DROP COLUMN c", kSqlAlterTable, "", "t"},
      {"create unique index ix on t (a)", kSqlCreateIndex, "", "t"},
      {"CREATE INDEX ix ON t (a)", kSqlCreateIndex, "", "t"},
      {"DROP INDEX ix ON t", kSqlDropIndex, "", "t"},
      {"TRANSFORM Sum(x) SELECT a FROM t", kSqlOther, "", ""},
      {"EXEC something", kSqlOther, "", ""},
      {"", kSqlOther, "", ""},
  };
  for (const auto& c : cases) {
    const SqlStatementParts p = ClassifySqlStatement(U(c.sql));
    EXPECT_EQ(p.Kind, c.kind) << c.sql;
    EXPECT_EQ(p.FromText, U(c.from)) << c.sql;
    EXPECT_EQ(p.TableName, U(c.table)) << c.sql;
    // FromName() has to agree with the field for the kinds that leave the table empty too.
    EXPECT_EQ(p.FromName(), p.TableName);
  }
}

TEST(ClassifySqlStatement, ParametersDeclaration) {
  // The two semicolons play different parts: the last is dropped as the end of the statement, the
  // first closes the declaration and is kept in Text.
  const SqlStatementParts p = ClassifySqlStatement(u"PARAMETERS p Long; SELECT * FROM t;");
  EXPECT_EQ(p.Kind, kSqlSelect);
  EXPECT_EQ(p.ParametersText, u"p Long");
  EXPECT_EQ(p.SelectList, u"*");
  EXPECT_EQ(p.FromText, u"t");
  EXPECT_EQ(p.Text, u"PARAMETERS p Long; SELECT * FROM t");  // Text keeps the declaration

  const SqlStatementParts q = ClassifySqlStatement(u"PARAMETERS p Long SELECT * FROM t");
  EXPECT_EQ(q.Kind, kSqlOther);  // without ";" the text stays as it is
  EXPECT_EQ(q.ParametersText, u"");
}

// Splits without stripping comments or choosing a kind, so Kind says nothing here. Errors of the
// splitter pass through to the caller, which the overflow check on TOP relies on.
SqlStatementParts Select(const char* sql) {
  SqlStatementParts p;
  SplitSqlSelectClauses(U(sql), p);
  return p;
}

TEST(SplitSqlSelectClauses, Clauses) {
  struct Case {
    const char* sql;
    const char* select;
    const char* from;
    const char* where;
    const char* groupBy;
    const char* having;
    const char* orderBy;
  };
  // A clause word counts only outside quotes, brackets and parentheses. In the subquery row "WHERE
  // c" therefore stays in the FROM text and the outer "WHERE d" becomes the condition. A
  // parenthesis may follow the word directly, as in "WHERE(x=1)", but "ORDERBY" is no clause word
  // and stays with the FROM text.
  const Case cases[] = {
      {"SELECT a, b FROM [dbo].[My Table] WHERE x = 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY b DESC", "a, b",
       "[dbo].[My Table]", "x = 1", "a", "COUNT(*) > 1", "b DESC"},
      {"SELECT a FROM (SELECT b FROM t WHERE c) WHERE d", "a", "(SELECT b FROM t WHERE c)", "d", "", "", ""},
      {"SELECT 'x FROM y' FROM t", "'x FROM y'", "t", "", "", "", ""},
      {"SELECT a FROM t WHERE(x=1)", "a", "t", "(x=1)", "", "", ""},
      {"SELECT a FROM t WHERE b = 'x WHERE y' ORDER BY [order by]", "a", "t", "b = 'x WHERE y'", "", "",
       "[order by]"},
      // Clauses on lines of their own lose the line ends and tabs at their edges.
      {"SELECT [from]\r\nFROM t\r\nWHERE\ta = 1\r\nORDER BY a\r\n", "[from]", "t", "a = 1", "", "", "a"},
      {"SELECT a FROM t WHERE x = 'It''s ORDER BY'", "a", "t", "x = 'It''s ORDER BY'", "", "", ""},
      {"SELECT a FROM t ORDERBY b", "a", "t ORDERBY b", "", "", "", ""},
      {"SELECT 1 + 1", "1 + 1", "", "", "", "", ""},
      {"t WHERE a = 1", "", "t", "a = 1", "", "", ""},  // no SELECT: the rest is the FROM text
  };
  for (const auto& c : cases) {
    const SqlStatementParts p = Select(c.sql);
    EXPECT_EQ(p.SelectList, U(c.select)) << c.sql;
    EXPECT_EQ(p.FromText, U(c.from)) << c.sql;
    EXPECT_EQ(p.WhereText, U(c.where)) << c.sql;
    EXPECT_EQ(p.GroupByText, U(c.groupBy)) << c.sql;
    EXPECT_EQ(p.HavingText, U(c.having)) << c.sql;
    EXPECT_EQ(p.OrderByText, U(c.orderBy)) << c.sql;
  }
}

TEST(SplitSqlSelectClauses, DistinctAndTop) {
  struct Case {
    const char* sql;
    const char* select;
    bool distinct;
    int32_t top;
    const char* table;
  };
  // DISTINCT, TOP and its count are taken off the select list. PERCENT is dropped as well, leaving
  // a plain 5 in TopCount, so the parts checked here do not show that it was a percentage.
  const Case cases[] = {
      {"SELECT DISTINCTROW TOP 5 PERCENT a FROM t", "a", true, 5, "t"},
      {"select distinct top 3 * from [Order Details]", "*", true, 3, "Order Details"},
      {"SELECT DISTINCT 1", "DISTINCT 1", false, 0, ""},  // without FROM nothing is examined
      {"SELECT TOP 2.5 a FROM t", "a", false, 2, "t"},     // halves to even
      {"SELECT TOP 3.5 a FROM t", "a", false, 4, "t"},
      {"SELECT TOP a FROM t", "a", false, 0, "t"},         // no blank after the count
      {"SELECT DISTINCTROWa FROM t", "DISTINCTROWa", false, 0, "t"},
  };
  for (const auto& c : cases) {
    const SqlStatementParts p = Select(c.sql);
    EXPECT_EQ(p.SelectList, U(c.select)) << c.sql;
    EXPECT_EQ(p.Distinct, c.distinct) << c.sql;
    EXPECT_EQ(p.IsDistinct(), c.distinct) << c.sql;
    EXPECT_EQ(p.TopCount, c.top) << c.sql;
    EXPECT_EQ(p.TableName, U(c.table)) << c.sql;
  }
  try {
    // The count is beyond the int32_t range of TopCount (at most 2147483647) and raises plain
    // error 6 instead of wrapping.
    Select("SELECT TOP 99999999999 a FROM t");
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 6);
  }
}

TEST(ScanSqlText, SkipsCommentsQuotesBracketsAndParentheses) {
  struct Case {
    const char* text;
    const char* keyword;
    int32_t want;
  };
  // The result is the position of the keyword counted from 1, with 0 for not found. In "a --
  // WHERE\n WHERE b" the line feed is character 11 and a blank is 12, so the second WHERE gives
  // 13. The last row has a keyword longer than the text, which must give 0.
  const Case cases[] = {
      {"a -- WHERE\n WHERE b", "WHERE", 13},
      {"a /* WHERE */ b", "WHERE", 0},
      {"a -- WHERE", "WHERE", 0},      // a line comment without its line feed ends the search
      {"a /* WHERE", "WHERE", 0},
      {"'it''s WHERE' WHERE", "WHERE", 15},
      {"[x WHERE] WHERE", "WHERE", 11},
      {"f(a WHERE b) WHERE", "WHERE", 14},
      {"a where(b)", "WHERE", 3},
      {"SOMEWHERE x", "WHERE", 0},
      {"WHERE", "WHEREVER", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanSqlText(U(c.text), U(c.keyword)), c.want) << c.text;
}

TEST(DdlText, AlterTable) {
  struct Case {
    const char* sql;
    const char* table;
    const char* action;
    const char* column;
    const char* type;
  };
  // ADD without a type falls back to TEXT(255), while ALTER without one leaves the type empty. The
  // action comes back upper-cased, but the type text keeps its case and whatever follows it, such
  // as "not null". An unknown action keeps the table name only; with nothing after the table, even
  // that is empty. PrepareAlterTable turns such empty parts into error 3129.
  const Case cases[] = {
      {"ALTER TABLE [T] ADD COLUMN [C]", "T", "ADD", "C", "TEXT(255)"},
      {"ALTER TABLE T ALTER COLUMN C", "T", "ALTER", "C", ""},
      {"ALTER TABLE T ALTER COLUMN C LONG", "T", "ALTER", "C", "LONG"},
      {"alter table t add c text(50) not null", "t", "ADD", "c", "text(50) not null"},
      {"ALTER TABLE T DROP COLUMN [C]", "T", "DROP", "C", ""},
      {"ALTER TABLE T DROP C", "T", "DROP", "C", ""},
      {"ALTER TABLE [Order Details] ADD COLUMN [Unit Cost] CURRENCY", "Order Details", "ADD", "Unit Cost",
       "CURRENCY"},
      {"ALTER TABLE T RENAME x", "T", "", "", ""},
      {"ALTER TABLE T", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const SqlStatementParts p = ClassifySqlStatement(U(c.sql));
    // The kind rests on the leading words alone, so it holds even where the parts could not be
    // read.
    EXPECT_EQ(p.Kind, kSqlAlterTable) << c.sql;
    EXPECT_EQ(p.TableName, U(c.table)) << c.sql;
    EXPECT_EQ(p.AlterAction, U(c.action)) << c.sql;
    EXPECT_EQ(p.ColumnName, U(c.column)) << c.sql;
    EXPECT_EQ(p.ColumnType, U(c.type)) << c.sql;
  }
}

TEST(DdlText, CreateAndDropIndex) {
  struct Case {
    const char* sql;
    bool unique;
    const char* index;
    const char* table;
    const char* columns;
  };
  // The column list is what stands between the parentheses, with DESC left in for the caller to
  // take off. In "t )a(" the closing one comes first, so there is no list and all the text after
  // ON becomes the table name. Without ON, CREATE INDEX loses the index name too, whereas DROP
  // INDEX keeps it; PrepareCreateIndex reads both names being empty as a missing ON.
  const Case cases[] = {
      {"CREATE UNIQUE INDEX ix ON t (a, b)", true, "ix", "t", "a, b"},
      {"CREATE INDEX [My Ix] ON [My Table]([Col A] DESC)", false, "My Ix", "My Table", "[Col A] DESC"},
      {"create index ix on t (a)", false, "ix", "t", "a"},
      {"CREATE INDEX ix ON t", false, "ix", "t", ""},
      {"CREATE INDEX ix ON t )a(", false, "ix", "t )a(", ""},
      {"CREATE INDEX ix", false, "", "", ""},
      {"DROP INDEX ix", false, "ix", "", ""},
      {"DROP INDEX [ix] ON [t]", false, "ix", "t", ""},
  };
  for (const auto& c : cases) {
    const SqlStatementParts p = ClassifySqlStatement(U(c.sql));
    EXPECT_EQ(p.Unique, c.unique) << c.sql;
    EXPECT_EQ(p.IndexName, U(c.index)) << c.sql;
    EXPECT_EQ(p.TableName, U(c.table)) << c.sql;
    EXPECT_EQ(p.IndexColumns, U(c.columns)) << c.sql;
  }
}

}  // namespace
}  // namespace sql::SqlParser
