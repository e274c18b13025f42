/*
 * Checks both directions between SQL text and a query design with tables of literal cases.
 * QueryDesignParser turns SQL into the tables, joins and columns of a QueryDesignModel, or refuses
 * it with a reason; BuildSqlFromDesign writes a model back as SQL, using the criteria rules that
 * BuildCriteriaText is tested for on its own. Parsed models are flattened to short strings by
 * Write before they are compared, while the builder tests assemble models by hand through Design.
 * The token test covers the lexing layer under the parser, including how a token range is turned
 * back into source text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/text.h"
#include "classic/querydesign/query_design.h"

namespace classic {
namespace {

using rt::U;
using rt::Utf16ToUtf8;

// The design in a written form: tables "alias|name" (or the name alone),
// joins "L|lf|R|rf|type", columns "Field|Table|Sort|Show|Criteria|Or", each
// list joined with " ; ".
struct Written {
  // An empty string means the list had no items, which is how a case states that it expects no
  // joins.
  std::string tables, joins, columns;
};

// Flattens a model so that a whole design compares as three strings and a failure prints readably.
// A column always yields five bars, so the plain star column reads "*|||1||": no table, no sort,
// shown, no criteria. A table without a separate name is written as its alias alone.
Written Write(const QueryDesignModel& m) {
  Written w;
  auto add = [](std::string& to, const std::u16string& item) {
    if (!to.empty()) to += " ; ";
    to += Utf16ToUtf8(item);
  };
  for (const DesignTable& t : m.QueryDesignTables) add(w.tables, t.Name.empty() ? t.Alias : t.Alias + u"|" + t.Name);
  for (const DesignJoin& j : m.QueryDesignJoins)
    add(w.joins, j.LeftTable + u"|" + j.LeftField + u"|" + j.RightTable + u"|" + j.RightField + u"|" + j.JoinType);
  for (const DesignColumn& c : m.QueryDesignColumns)
    add(w.columns, c.Field + u"|" + c.Table + u"|" + c.Sort + u"|" + c.Show + u"|" + c.Criteria + u"|" + c.Or);
  return w;
}

// Wraps the text in the given number of parentheses: Nested(2, "t") gives "((t))".
std::string Nested(int pairs, const std::string& inner) {
  return std::string(pairs, '(') + inner + std::string(pairs, ')');
}

// An ON condition whose AND groups are nested levels deep.
std::string AndNested(int levels) {
  // Each turn encloses the previous text and adds one more equality, so two levels give "((a.x =
  // b.x AND a.y = b.y) AND a.y = b.y)". The parentheses always hold an AND, so they cannot be
  // dropped as redundant.
  std::string on = "a.x = b.x";
  for (int k = 0; k < levels; ++k) on = "(" + on + " AND a.y = b.y)";
  return on;
}

// The reason is compared word for word, because the designer shows it to the user. Some cases sit
// close to accepted input: [SELECT] in brackets is a name and not the keyword, a trailing AND
// counts as an empty condition, and two OR alternatives in WHERE are allowed while three are not.
// The last two cases go one level past the limit of 64 that the next test accepts.
TEST(QueryDesignParser, RefusesEveryUnsupportedShapeWithItsReason) {
  struct Case {
    std::string sql, reason;
  } cases[] = {
      {"", "empty SQL"},
      {" \r\n\t ", "empty SQL"},
      {"PARAMETERS [x] Long;", "not a SELECT query"},
      {"UPDATE T SET A = 1", "not a SELECT query"},
      {"[SELECT] * FROM T", "not a SELECT query"},
      {"TRANSFORM Sum(X) SELECT A FROM T GROUP BY A PIVOT B", "crosstab query"},
      {"SELECT A FROM T UNION SELECT A FROM U", "UNION query"},
      {"SELECT * INTO N FROM T", "make-table query"},
      {"SELECT * FROM", "missing table name"},
      {"SELECT * FROM a,", "missing table name"},
      {"SELECT * FROM (SELECT * FROM t) AS s", "subquery in FROM"},
      {"SELECT * FROM (a, b", "unbalanced parentheses in FROM"},
      {"SELECT * FROM a FULL OUTER JOIN b ON a.x = b.x", "unsupported FROM clause"},
      {"SELECT * FROM 5", "unsupported FROM clause"},
      {"SELECT * FROM a) x", "unsupported FROM clause"},
      {"SELECT * FROM t AS", "missing alias"},
      {"SELECT * FROM t IN 'other.mdb'", "table in an external database"},
      {"SELECT * FROM a INNER OUTER JOIN b ON a.x = b.x", "unsupported join type"},
      {"SELECT * FROM a JOIN b", "join without ON"},
      {"SELECT * FROM a JOIN b ON ()", "empty join condition"},
      {"SELECT * FROM a JOIN b ON a.x = b.x AND", "empty join condition"},
      {"SELECT * FROM a JOIN b ON a.x = b.x OR a.y = b.y", "OR in a join condition"},
      {"SELECT * FROM a JOIN b ON a.x > b.x", "join that is not an equality"},
      {"SELECT * FROM a JOIN b ON a.x = 5", "unsupported join expression"},
      {"SELECT * FROM a JOIN b ON Left(a.x, 2) = b.x", "unsupported join expression"},
      {"SELECT * FROM a JOIN b ON a.x = b.x = a.y", "unsupported join expression"},
      {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON Left(c.n, 1) = b.n", "unsupported join expression"},
      {"SELECT * FROM a JOIN b ON x = b.x", "unqualified field in a join"},
      {"SELECT a, FROM T", "empty SELECT item"},
      {"SELECT FROM T", "empty SELECT item"},
      {"SELECT A FROM T WHERE A = 1 OR A = 2 OR A = 3", "more than two OR alternatives in WHERE"},
      {"SELECT * FROM " + Nested(65, "t"), "FROM clause nested too deeply"},
      {"SELECT * FROM a JOIN b ON " + AndNested(65), "join condition nested too deeply"},
  };
  for (const Case& c : cases) {
    QueryDesignModel m;
    // Puts a leftover table into the model first, so the emptiness check below proves that a
    // refused parse clears what the caller passed in, not merely that it added nothing.
    m.QueryDesignTables.push_back({u"stale", {}});
    std::u16string reason;
    EXPECT_FALSE(QueryDesignParser(U(c.sql), m, reason)) << c.sql;
    EXPECT_EQ(Utf16ToUtf8(reason), c.reason) << c.sql;
    EXPECT_TRUE(m.QueryDesignTables.empty() && m.QueryDesignJoins.empty() && m.QueryDesignColumns.empty()) << c.sql;
  }
}

// Counterpart of the 65-level refusals above: together they fix the limit at exactly 64 for both
// kinds of nesting, so an off-by-one change in either direction fails one of the two tests.
TEST(QueryDesignParser, NestingUpToTheLimitIsRead) {
  // 64 groups in FROM; AND groups of an ON condition nested 64 deep.
  for (const std::string& sql : {"SELECT * FROM " + Nested(64, "t"), "SELECT * FROM a JOIN b ON " + AndNested(64)}) {
    // A fresh model and reason per statement keep one parse from influencing the next.
    QueryDesignModel m;
    std::u16string reason;
    EXPECT_TRUE(QueryDesignParser(U(sql), m, reason)) << Utf16ToUtf8(reason);
  }
}

// With one table in FROM, an unqualified field is given that table; with two, its table stays
// blank because the SQL does not say which one it is. A column alias that equals the field apart
// from case is dropped, yet "Items AS items" keeps both spellings for a table. In ORDER BY, 2
// means the second select item, so B is sorted, whereas 7 exceeds the three items and becomes a
// hidden column of its own. GROUP BY, HAVING and text after the semicolon leave nothing in the
// columns.
TEST(QueryDesignParser, ReadsTablesJoinsAndColumns) {
  struct Case {
    std::string sql;
    Written want;
  } cases[] = {
      {"SELECT * FROM Customers c INNER JOIN Orders AS o ON c.ID = o.CustomerID",
       {"c|Customers ; o|Orders", "c|ID|o|CustomerID|INNER", "*|||1||"}},
      // ON operands written the other way round are swapped.
      {"SELECT * FROM a LEFT OUTER JOIN b ON b.k = a.k", {"a ; b", "a|k|b|k|LEFT", "*|||1||"}},
      {"SELECT * FROM a RIGHT JOIN b ON (b.k = a.k) AND ((a.m = b.n))",
       {"a ; b", "a|k|b|k|RIGHT ; a|m|b|n|RIGHT", "*|||1||"}},
      {"SELECT * FROM (a INNER JOIN b ON a.x = b.x) INNER JOIN c ON b.y = c.y",
       {"a ; b ; c", "a|x|b|x|INNER ; b|y|c|y|INNER", "*|||1||"}},
      {"SELECT * FROM a, b", {"a ; b", "", "*|||1||"}},
      {"SELECT * FROM Orders AS Orders, Items AS items", {"Orders ; items|Items", "", "*|||1||"}},
      {"SELECT T.*, [T]![Name], Name AS N, Price * 2 AS Double, (Qty), Price + 1 FROM T",
       {"T", "", "T.*|T||1|| ; Name|T||1|| ; N: Name|T||1|| ; Double: Price * 2|||1|| ; Qty|T||1|| ; Price + 1|||1||"}},
      {"SELECT Name AS name, T.Name AS Other FROM T, U", {"T ; U", "", "Name|||1|| ; Other: Name|T||1||"}},
      {"SELECT [Odd]]Name] FROM [My]]Table]", {"My]Table", "", "Odd]Name|My]Table||1||"}},
      // The criteria: "=" dropped, other operators kept, BETWEEN's AND does
      // not split, a condition that is no column test becomes a hidden
      // expression column, a field not in the select list a hidden column.
      {"SELECT A, X FROM T WHERE A = 5 AND A < 9 AND X BETWEEN 1 AND 5 AND Year(D) = 2024 AND N IS NOT NULL",
       {"T", "", "A|T||1|5 And < 9| ; X|T||1|BETWEEN 1 AND 5| ; Year(D) = 2024|||0|True| ; N|T||0|IS NOT NULL|"}},
      {"SELECT A, B FROM T WHERE (A = 1 AND B = 2) OR C = 3",
       {"T", "", "A|T||1|1| ; B|T||1|2| ; C|T||0||3"}},
      {"SELECT A FROM T WHERE (((T.A)='x''y'))", {"T", "", "A|T||1|'x''y'|"}},
      {"SELECT A FROM T WHERE A = 1 OR (B = 2 OR C = 3)", {"T", "", "A|T||1|1| ; B|T||0||2 OR C = 3"}},
      {"SELECT A, B, C FROM T ORDER BY A DESC, 2, 7, Z ASC",
       {"T", "", "A|T|Descending|1|| ; B|T|Ascending|1|| ; C|T||1|| ; 7||Ascending|0|| ; Z|T|Ascending|0||"}},
      {"SELECT Price AS P FROM T, U ORDER BY P", {"T ; U", "", "P: Price||Ascending|1||"}},
      {"SELECT Price AS P FROM T ORDER BY P", {"T", "", "P: Price|T||1|| ; P|T|Ascending|0||"}},
      {"PARAMETERS [d] DateTime; SELECT DISTINCT TOP 10 PERCENT * FROM T WHERE F > [d] GROUP BY G HAVING Count(*) > 1;"
       " anything",
       {"T", "", "*|||1|| ; F|T||0|> [d]|"}},
      {"SELECT A, Count(*) AS N FROM T GROUP BY A HAVING Count(*) > 1 WITH OWNERACCESS OPTION",
       {"T", "", "A|T||1|| ; N: Count(*)|||1||"}},
      {"SELECT 1 + 1", {"", "", "1 + 1|||1||"}},
      {"SELECT A FROM T ORDER BY A WHERE A <> 'x'", {"T", "", "A|T|Ascending|1|<> 'x'|"}},
  };
  for (const Case& c : cases) {
    QueryDesignModel m;
    std::u16string reason;
    // Stops the test at the first refusal, since the lists of a refused design are empty and
    // comparing them would only add noise.
    ASSERT_TRUE(QueryDesignParser(U(c.sql), m, reason)) << c.sql << ": " << Utf16ToUtf8(reason);
    const Written got = Write(m);
    EXPECT_EQ(got.tables, c.want.tables) << c.sql;
    EXPECT_EQ(got.joins, c.want.joins) << c.sql;
    EXPECT_EQ(got.columns, c.want.columns) << c.sql;
  }
}

TEST(QueryDesignTokens, SourceTextOfARange) {
  QueryParseState s;
  InitQueryParseState(s, u"a<>b=<[x]]y].[z] 'it''s' #1/2# 'open");
  // Asserted rather than expected because the checks below index tokens up to 10.
  ASSERT_EQ(s.TokenCount, 11);
  EXPECT_EQ(s.TokenTexts[1], u"<>");
  EXPECT_EQ(s.TokenTexts[3], u"=");
  EXPECT_EQ(s.TokenTexts[4], u"<");
  // A bracketed name is stored without its brackets and with "]]" reduced to "]", so the kind is
  // what still tells it from a bare word. String tokens, by contrast, keep their quotes and
  // doubled apostrophes.
  EXPECT_EQ(s.TokenKinds[5], 2);
  EXPECT_EQ(s.TokenTexts[5], u"x]y");
  EXPECT_EQ(s.TokenTexts[8], u"'it''s'");
  EXPECT_EQ(s.TokenKinds[9], 4);
  EXPECT_EQ(s.TokenTexts[10], u"'open");
  // The end of the range is exclusive: tokens 5, 6 and 7 are the name, the dot and the second
  // name. The brackets and the doubled "]" come back, unlike in the stored token text.
  EXPECT_EQ(TokenRangeText(s, 5, 8), u"[x]]y].[z]");
  QueryParseState t;
  // A string that is never closed runs to the end of the input, so the bracket inside it starts no
  // token.
  InitQueryParseState(t, u"'open [never");
  ASSERT_EQ(t.TokenCount, 1);
  EXPECT_EQ(t.TokenTexts[0], u"'open [never");
  // Initialising a used state again must discard its earlier token. Line breaks and tabs each
  // become one space without being collapsed: CR, LF and two spaces give the four spaces expected
  // after "f(".
  InitQueryParseState(t, u"f(\r\n  a,\tb )");
  EXPECT_EQ(TokenRangeText(t, 0, t.TokenCount), u"f(    a, b )");
}

}  // namespace
}  // namespace classic

namespace classic {
namespace {

// Assembles a model from brace lists, whose values follow the field order: alias then name for a
// table; left table, left field, right table, right field, type for a join; field, table, sort,
// show, criteria, or for a column.
QueryDesignModel Design(std::vector<DesignTable> tables, std::vector<DesignJoin> joins,
                        std::vector<DesignColumn> columns) {
  QueryDesignModel m;
  m.QueryDesignTables = std::move(tables);
  m.QueryDesignJoins = std::move(joins);
  m.QueryDesignColumns = std::move(columns);
  return m;
}

// The chain starts at the left table of the first usable line, not at the first table listed,
// which is why a line from B to A begins with FROM [B]. A line naming a table outside the design
// is ignored. Join types are matched without regard to case or surrounding spaces, and both an
// empty type and FULL are written as INNER.
TEST(BuildSqlFromDesign, ChainsJoinsFromTheAnchor) {
  struct Case {
    QueryDesignModel model;
    std::u16string sql;
  } cases[] = {
      {Design({}, {{u"A", u"id", u"B", u"aid", u"LEFT"}}, {}), u"SELECT *;"},
      {Design({{u"A", {}}, {u"B", {}}}, {}, {}), u"SELECT * FROM [A], [B];"},
      {Design({{u"T", {}}}, {{u"T", u"x", u"U", u"y", u""}}, {{u"*", u"T", u"", u"1", u"", u""}}),
       u"SELECT [T].* FROM [T];"},
      // The second line is written from B's side, its type mirrored.
      {Design({{u"A", {}}, {u"B", {}}, {u"C", {}}},
              {{u"A", u"id", u"B", u"aid", u"LEFT"}, {u"C", u"cid", u"B", u"bid", u"RIGHT"}}, {}),
       u"SELECT * FROM [A] LEFT JOIN [B] ON [A].[id] = [B].[aid] LEFT JOIN [C] ON [B].[bid] = [C].[cid];"},
      {Design({{u"A", {}}, {u"B", {}}}, {{u"B", u"aid", u"A", u"id", u" right "}}, {}),
       u"SELECT * FROM [B] RIGHT JOIN [A] ON [B].[aid] = [A].[id];"},
      // A line closing a cycle is dropped, a line found only in a later pass
      // is written, a table no line reaches follows in the comma list.
      {Design({{u"A", {}}, {u"B", {}}, {u"C", {}}, {u"D", {}}, {u"E", {}}},
              {{u"A", u"x", u"B", u"x", u"FULL"},
               {u"C", u"y", u"D", u"y", u"left"},
               {u"B", u"y", u"C", u"y", u""},
               {u"A", u"z", u"C", u"z", u"INNER"}},
              {}),
       u"SELECT * FROM [A] INNER JOIN [B] ON [A].[x] = [B].[x] INNER JOIN [C] ON [B].[y] = [C].[y]"
       u" LEFT JOIN [D] ON [C].[y] = [D].[y], [E];"},
      // An alias stands for its table; "]" in a name is doubled.
      {Design({{u"c", u"Customers"}, {u"o]x", {}}}, {{u"c", u"ID", u"o]x", u"C]ID", u"INNER"}}, {}),
       u"SELECT * FROM [Customers] AS [c] INNER JOIN [o]]x] ON [c].[ID] = [o]]x].[C]]ID];"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(BuildSqlFromDesign(c.model)), Utf16ToUtf8(c.sql));
}

// Qty and Name have Show "0", so they are missing from the select list but still reach WHERE and
// ORDER BY. Criteria cells are joined with AND, and the Or cells form a second group. "N:
// Sum([Qty])" is split into expression and alias, is not prefixed with its table, and is sorted by
// the expression. The last column has no field, so its sort and its criterion 7 are ignored.
TEST(BuildSqlFromDesign, HiddenColumnsStillFilterAndSort) {
  const QueryDesignModel m = Design({{u"T", {}}}, {},
                                    {{u"Qty", u"T", u"Descending", u"0", u">5", u""},
                                     {u"Name", u"T", u"", u"0", u"Smith", u"Jones"},
                                     {u"Price + 1", u"", u"", u"1", u"", u""},
                                     {u"N: Sum([Qty])", u"T", u"asc", u"1", u"", u""},
                                     {u"", u"T", u"Descending", u"1", u"7", u""}});
  EXPECT_EQ(Utf16ToUtf8(BuildSqlFromDesign(m)),
            "SELECT Price + 1, Sum([Qty]) AS [N] FROM [T] WHERE ([T].[Qty] >5 AND [T].[Name] = 'Smith') OR"
            " ([T].[Name] = 'Jones')"
            " ORDER BY [T].[Qty] DESC, Sum([Qty]) ASC;");
}

// E stands for the column expression placed before the cell. A blank cell gives no term, a cell
// starting with an operator is appended as typed, a bare wildcard pattern becomes a quoted LIKE,
// and other plain text is quoted with its apostrophes doubled. Numbers stay unquoted, including
// negative ones.
TEST(BuildCriteriaText, WritesEachKindOfCell) {
  struct Case {
    std::u16string cell, term;
  } cases[] = {
      {u"  ", u""},
      {u">=5", u"E >=5"},
      {u"<> 'x'", u"E <> 'x'"},
      {u"between 1 and 5", u"E between 1 and 5"},
      {u"Is Not Null", u"E Is Not Null"},
      {u"Not Like 'a*'", u"E Not Like 'a*'"},
      {u"Sm*", u"E LIKE 'Sm*'"},
      {u"O'Brien", u"E = 'O''Brien'"},
      {u"12.5", u"E = 12.5"},
      {u"-3", u"E = -3"},
      // Cells that already are literals, as the parser stores them.
      {u"'Smith'", u"E = 'Smith'"},
      {u"'it''s'", u"E = 'it''s'"},
      {u"#2024-01-31#", u"E = #2024-01-31#"},
      {u"Null", u"E = Null"},
      {u"true", u"E = true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(BuildCriteriaText(u"E", c.cell)), Utf16ToUtf8(c.term));
}

}  // namespace
}  // namespace classic
