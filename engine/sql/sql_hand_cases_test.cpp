// Hand cases of the SQL layer that the differential test cannot reach: each
// runs a few statements on a small fresh database and names the rows a
// query gives, or the error a statement raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_layer.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/statement_prepare.h"
#include "engine/objects/querydefs.h"

namespace sql {
namespace {

using objects::testing::Scratch;
using objects::testing::Utf8;

struct HandDb {
  Scratch s;
  objects::DatabasePtr db;
  HandDb() {
    s.Create("h.accdb")->Close();
    db = s.Open("h.accdb");
  }
  void Exec(const std::string& sql) { ExecuteSql(*db, rt::U(sql)); }
  // The rows of a SELECT, values as texts joined by "|" ("Null" for Null).
  std::vector<std::string> Rows(const std::string& sql) {
    rt::Variant v = OpenSelectRecordset(*db, rt::U(sql));
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
    std::vector<std::string> out;
    const auto n = static_cast<int32_t>(rs->Descriptor().Columns.size());
    if (rs->RecordCount() == 0) return out;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
      std::string line;
      for (int32_t i = 0; i < n; ++i) {
        const rt::Variant f = rs->GetFieldValue(i);
        line += (i ? "|" : "") + (f.isNull() ? std::string("Null") : Utf8(rt::ToText(f)));
      }
      out.push_back(line);
    }
    return out;
  }
};

// The fixture every case starts from: X with a few kinds of columns, P and K
// to join.
void Fill(HandDb& h) {
  h.Exec("CREATE TABLE X (ID LONG PRIMARY KEY, L LONG, D DOUBLE, S TEXT(10), DT DATETIME, C CURRENCY, B BIGINT)");
  h.Exec("INSERT INTO X (ID, L, D, S) VALUES (1, 10, 1.5, 'apple')");
  h.Exec("INSERT INTO X (ID, L, D, S) VALUES (2, Null, 2.5, 'berry')");
  h.Exec("INSERT INTO X (ID, L, D, S) VALUES (3, 30, Null, Null)");
  h.Exec("CREATE TABLE K (CatID LONG, KName TEXT(10))");
  h.Exec("INSERT INTO K VALUES (1, 'one')");
  h.Exec("INSERT INTO K VALUES (2, 'two')");
  h.Exec("CREATE TABLE P (PID LONG, CatID LONG)");
  h.Exec("INSERT INTO P VALUES (1, 1)");
  h.Exec("INSERT INTO P VALUES (2, 1)");
  h.Exec("INSERT INTO P VALUES (3, 2)");
  h.Exec("INSERT INTO P VALUES (4, 9)");
}

struct Case {
  std::vector<std::string> setup;  // statements run first
  std::string query;               // a SELECT
  std::vector<std::string> rows;   // its rows in order (or sorted, see below)
  int error = 0;                   // or the error the setup's last statement or the query raises
};

void RunCase(const Case& c) {
  HandDb h;
  Fill(h);
  try {
    for (const std::string& st : c.setup) h.Exec(st);
    std::vector<std::string> got = c.query.empty() ? std::vector<std::string>{} : h.Rows(c.query);
    EXPECT_EQ(c.error, 0) << c.query << ": no error raised";
    EXPECT_EQ(got, c.rows) << (c.setup.empty() ? "" : c.setup.back()) << " / " << c.query;
  } catch (const rt::Error& e) {
    EXPECT_TRUE(c.error != 0 && rt::IsError(e, c.error))
        << (c.setup.empty() ? "" : c.setup.back()) << " / " << c.query << ": " << e.number << " "
        << Utf8(e.description);
  }
}

TEST(SqlHandCases, NumberTextsInParenthesesAndSigns) {
  const Case cases[] = {
      {{"INSERT INTO X (ID, L, D, S) VALUES (4, (2), (2.5), (3))"}, "SELECT L, D, S FROM X WHERE ID = 4", {"2|2.5|3"}},
      {{"UPDATE X SET L = (7) WHERE ID = 1"}, "SELECT L FROM X WHERE ID = 1", {"7"}},
      {{"UPDATE X SET L = 0 WHERE ID = 3"}, "SELECT ID FROM X WHERE L IN ((10), 99)", {"1"}},
      {{}, "SELECT ID FROM X WHERE D = (2.5)", {"2"}},
      {{}, "SELECT ID FROM X WHERE L = -(-10)", {"1"}},
      {{"INSERT INTO X (ID, L, D) VALUES (4, 2, 5-)"}, "", {}, 3075},
      {{"UPDATE X SET D = 0 WHERE ID = 3"}, "SELECT ID FROM X WHERE D = $5", {}, 3085},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, JoinsOnAnyCondition) {
  const Case cases[] = {
      {{}, "SELECT P.PID, K.KName FROM P INNER JOIN K ON P.PID > 1 AND P.CatID = K.CatID ORDER BY P.PID",
       {"2|one", "3|two"}},
      {{}, "SELECT P.PID, K.KName FROM P INNER JOIN K ON P.CatID = K.CatID OR P.PID = 4 ORDER BY P.PID, K.KName",
       {"1|one", "2|one", "3|two", "4|one", "4|two"}},
      {{}, "SELECT P.PID, K.KName FROM P LEFT JOIN K ON P.CatID = K.CatID OR P.PID = 4 ORDER BY P.PID, K.KName",
       {"1|one", "2|one", "3|two", "4|one", "4|two"}},
      {{}, "SELECT P.PID, K.KName FROM P LEFT JOIN K ON P.CatID < K.CatID ORDER BY P.PID, K.KName",
       {"1|two", "2|two", "3|Null", "4|Null"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, WhitespaceOfEveryKind) {
  const Case cases[] = {
      {{}, "SELECT ID FROM X WHERE L > 0 AND\r\n S = 'apple'", {"1"}},
      {{}, "SELECT ID FROM X WHERE L > 0\tAND\tS = 'apple'", {"1"}},
      {{}, "SELECT ID FROM X ORDER BY ID\nDESC", {"3", "2", "1"}},
      {{}, "SELECT\tID\nFROM\tX\r\nWHERE\tID\t=\t2", {"2"}},
      {{"UPDATE X\nSET L = 5\nWHERE ID = 2"}, "SELECT L FROM X WHERE ID = 2", {"5"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, AggregatesInTheirClauses) {
  const Case cases[] = {
      {{}, "SELECT ID FROM X WHERE Nosuch = 1", {}, 3085},
      {{}, "SELECT ID FROM X WHERE S = 'apple' AND Nosuch > 1", {}, 3085},
      {{}, "SELECT L, COUNT(*) AS N FROM X GROUP BY L HAVING N > 1", {}, 3085},
      {{}, "SELECT COUNT(DISTINCT S) AS N FROM X", {}, 3075},
      {{}, "SELECT L, SUM( DISTINCT D) AS N FROM X GROUP BY L", {}, 3075},
      {{}, "SELECT COUNT(*) AS N FROM X HAVING COUNT(*) > 5", {}},
      {{}, "SELECT COUNT(*) AS N FROM X HAVING COUNT(*) > 2", {"3"}},
      {{}, "SELECT ID FROM X WHERE COUNT(*) > 1", {}, 3096},
      {{}, "SELECT ID FROM X WHERE ID IN (SELECT MAX(ID) FROM X) AND S & 'SUM(x)' <> ''", {"3"}},
      {{}, "SELECT ID FROM X WHERE ID IN (SELECT MAX(ID) FROM X)", {"3"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, DatesAndNumbers) {
  const Case cases[] = {
      {{"UPDATE X SET DT = #12/29/1899 18:00# WHERE ID = 1", "UPDATE X SET DT = #12/29/1899 06:00# WHERE ID = 2",
        "UPDATE X SET DT = #12/28/1899 23:00# WHERE ID = 3"},
       "SELECT ID, DT FROM X ORDER BY DT",
       {"3|12/28/1899 11:00:00 PM", "2|12/29/1899 6:00:00 AM", "1|12/29/1899 6:00:00 PM"}},
      {{"UPDATE X SET DT = #12/29/1899 18:00# WHERE ID = 1", "UPDATE X SET DT = #12/29/1899 06:00# WHERE ID = 2"},
       "SELECT ID FROM X WHERE DT BETWEEN #12/29/1899 05:00# AND #12/29/1899 07:00#",
       {"2"}},
      {{"UPDATE X SET DT = #12/29/1899 18:00# WHERE ID = 1", "UPDATE X SET DT = #12/29/1899 06:00# WHERE ID = 2"},
       "SELECT MIN(DT) AS A, MAX(DT) AS B FROM X",
       {"12/29/1899 6:00:00 AM|12/29/1899 6:00:00 PM"}},
      {{"UPDATE X SET DT = #2024-01-15# WHERE ID = 1"}, "SELECT DT + 1 AS N, DT - 15 AS M FROM X WHERE ID = 1",
       {"1/16/2024|12/31/2023"}},
      {{}, "SELECT #2024-01-15# - #2024-01-01# AS N FROM X WHERE ID = 1", {"14"}},
      // An indexed number against a date before day 0, which compares by its time
      {{"UPDATE X SET D = -1 WHERE ID = 1", "CREATE INDEX ixd ON X (D)"},
       "SELECT ID FROM X WHERE D < #12/29/1899 18:00#", {"1"}},
      {{"UPDATE X SET DT = #12/29/1899 18:00# WHERE ID = 1", "UPDATE X SET DT = #1/2/1900# WHERE ID = 2",
        "CREATE INDEX ixt ON X (DT)"},
       "SELECT ID FROM X WHERE DT > #12/29/1899 12:00# ORDER BY ID", {"1", "2"}},
      {{}, "SELECT #2024-01-15# - #2024-01-01# AS N", {"14"}},
      {{}, "SELECT COUNT(L + 1) AS N, SUM(L * 2) AS T, COUNT(NZ(L, 0)) AS Z FROM X", {"2|80|3"}},
      {{"UPDATE X SET B = 5000000000 WHERE ID = 1"}, "SELECT B FROM X WHERE ID = 1", {"5000000000"}},
      {{"UPDATE X SET C = 92233720368547.75 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1", {"92233720368547.75"}},
      {{"UPDATE X SET S = 'abcdefghijk' WHERE ID = 1"}, "", {}, 3163},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, ListsAndResults) {
  const Case cases[] = {
      {{"INSERT INTO X (ID, L) VALUES (4, 40), (5, 50)", "INSERT INTO X (ID, L) VALUES (6, 60), (7, 70)"},
       "SELECT ID, L FROM X WHERE ID > 3 ORDER BY ID",
       {"4|40", "5|50", "6|60", "7|70"}},
      {{}, "SELECT S FROM X ORDER BY L DESC", {"Null", "apple", "berry"}},
      {{}, "SELECT ID, S FROM X WHERE ID > 1 ORDER BY D DESC", {"2|berry", "3|Null"}},
      {{}, "SELECT ID * 2 AS Twice FROM X ORDER BY S, ID", {"6", "2", "4"}},
      {{}, "SELECT ID FROM X WHERE L NOT IN (1, NULL)", {}},
      {{}, "SELECT ID FROM X WHERE L IN (10, NULL)", {"1"}},
      {{}, "SELECT L AS D, D AS L FROM X WHERE ID = 1", {"10|1.5"}},
      {{"INSERT INTO K VALUES (3, 'ａｂｃ')", "INSERT INTO K VALUES (4, 'abc')", "INSERT INTO K VALUES (5, 'ｱ')",
        "INSERT INTO K VALUES (6, 'ア')"},
       "SELECT COUNT(*) AS N FROM K WHERE CatID > 2 GROUP BY KName",
       {"2", "2"}},
  };
  for (const Case& c : cases) RunCase(c);
  // A failing row of several leaves none of the statement's rows.
  HandDb h;
  Fill(h);
  EXPECT_THROW(h.Exec("INSERT INTO X (ID, L) VALUES (4, 40), (1, 50)"), rt::Error);
  EXPECT_EQ(h.Rows("SELECT COUNT(*) AS N FROM X"), std::vector<std::string>{"3"});
}

TEST(SqlHandCases, DeepExpressions) {
  std::string ands = "SELECT ID FROM X WHERE ID = 1", plus = "SELECT 0", nots = "SELECT ID FROM X WHERE ";
  for (int i = 0; i < 199; ++i) ands += " AND ID < " + std::to_string(i + 5);
  for (int i = 0; i < 200; ++i) plus += " + 1";
  plus += " AS N FROM X WHERE ID = 1";
  for (int i = 0; i < 100; ++i) nots += "NOT ";
  nots += "ID = 2";
  const Case cases[] = {
      {{}, ands, {"1"}},
      {{}, plus, {"200"}},
      {{}, nots + " ORDER BY ID", {"2"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, OrdinalsExpressionsAndOuterNames) {
  const Case cases[] = {
      // ORDER BY a position in the select list, or an expression of the row
      {{}, "SELECT ID, L FROM X ORDER BY 2 DESC, 1", {"3|30", "1|10", "2|Null"}},
      {{}, "SELECT S, ID FROM X ORDER BY 1", {"Null|3", "apple|1", "berry|2"}},
      // texts equal but for case tie, and keep the order of their rows
      {{"UPDATE X SET S = 'APPLE' WHERE ID = 3"}, "SELECT S, ID FROM X ORDER BY 1 DESC",
       {"berry|2", "apple|1", "APPLE|3"}},
      {{"UPDATE X SET S = 'APPLE' WHERE ID = 1", "UPDATE X SET S = 'apple' WHERE ID = 3"},
       "SELECT ID, S FROM X ORDER BY S", {"1|APPLE", "3|apple", "2|berry"}},
      {{}, "SELECT ID FROM X ORDER BY 3", {}, 3075},
      {{}, "SELECT ID FROM X ORDER BY 0", {}, 3075},
      // (arithmetic reads a Null as 0)
      {{}, "SELECT ID FROM X ORDER BY L * -1", {"3", "1", "2"}},
      {{}, "SELECT ID, S FROM X ORDER BY 2 DESC, L", {"2|berry", "1|apple", "3|Null"}},
      {{}, "SELECT ID * 2 AS T, L FROM X ORDER BY T DESC, L", {"6|30", "4|Null", "2|10"}},
      {{}, "SELECT ID, L FROM X ORDER BY L * 2 DESC", {"3|30", "1|10", "2|Null"}},
      {{}, "SELECT ID, L * 2 AS T FROM X ORDER BY L * 2 DESC, ID", {"3|60", "1|20", "2|0"}},
      {{}, "SELECT P.PID, K.KName FROM P INNER JOIN K ON P.CatID = K.CatID ORDER BY 2 DESC, 1 DESC",
       {"3|two", "2|one", "1|one"}},
      {{}, "SELECT P.PID, K.KName FROM P INNER JOIN K ON P.CatID = K.CatID ORDER BY P.PID * -1",
       {"3|two", "2|one", "1|one"}},
      {{}, "SELECT P.PID * 10 AS T, K.KName FROM P INNER JOIN K ON P.CatID = K.CatID ORDER BY P.PID DESC",
       {"30|two", "20|one", "10|one"}},
      {{}, "SELECT P.PID, K.KName FROM P, K WHERE P.CatID = K.CatID ORDER BY K.KName DESC, P.PID DESC",
       {"3|two", "2|one", "1|one"}},
      // A subquery reads no outer row: a name of the outer table is refused,
      // never read from the inner table's column of that name
      {{}, "SELECT PID FROM P AS o WHERE PID IN (SELECT CatID FROM K WHERE K.CatID = o.CatID)", {}, 3085},
      {{}, "SELECT PID FROM P WHERE PID IN (SELECT CatID FROM K WHERE P.CatID = 1)", {}, 3085},
      {{}, "SELECT PID FROM P AS o WHERE o.PID IN (SELECT k.CatID FROM K AS k WHERE k.CatID > 1)", {"2"}},
      {{}, "SELECT PID FROM P WHERE PID IN (SELECT CatID FROM K WHERE [K].[CatID] = 1)", {"1"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, ValuesBeyondTheirColumn) {
  const Case cases[] = {
      {{"CREATE TABLE F (ID LONG, R SINGLE, I SHORT, Y BYTE)", "INSERT INTO F (ID, R) VALUES (1, 1E+30)"},
       "SELECT R FROM F", {"1E+30"}},
      {{"CREATE TABLE F (ID LONG, R SINGLE)", "INSERT INTO F (ID, R) VALUES (1, 1E+300)"}, "", {}, 6},
      {{"CREATE TABLE F (ID LONG, R SINGLE)", "INSERT INTO F (ID, R) VALUES (1, 2)", "UPDATE F SET R = -1E+39"},
       "", {}, 6},
      // A second INSERT of the same shape takes its values through the kept statement
      {{"CREATE TABLE F (ID LONG, R SINGLE)", "INSERT INTO F (ID, R) VALUES (1, 2)",
        "INSERT INTO F (ID, R) VALUES (2, 3.4E+39)"},
       "", {}, 6},
      {{"CREATE TABLE F (ID LONG, R SINGLE)", "INSERT INTO F (ID, R) VALUES (1, 2)",
        "INSERT INTO F (ID, R) VALUES (2, -1E+30)"},
       "SELECT R FROM F WHERE ID = 2", {"-1E+30"}},
      {{"CREATE TABLE F (ID LONG, R SINGLE)", "INSERT INTO F (ID, R) VALUES (1, 2)",
        "INSERT INTO F (ID, R) VALUES (2, 1E+300)"},
       "", {}, 6},
      {{"CREATE TABLE F (ID LONG, I SHORT)", "INSERT INTO F (ID, I) VALUES (1, 40000)"}, "", {}, 6},
      {{"CREATE TABLE F (ID LONG, Y BYTE)", "INSERT INTO F (ID, Y) VALUES (1, 256)"}, "", {}, 6},
      {{"CREATE TABLE F (ID LONG, Y BYTE)", "INSERT INTO F (ID, Y) VALUES (1, 255)"}, "SELECT Y FROM F", {"255"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, UniqueIndexOverEqualForms) {
  const Case cases[] = {
      {{"UPDATE X SET D = 0 WHERE ID = 1", "UPDATE X SET D = -0.0 WHERE ID = 2", "UPDATE X SET D = 1 WHERE ID = 3",
        "CREATE UNIQUE INDEX ud ON X (D)"},
       "", {}, 3022},
      {{"UPDATE X SET S = 'abc' WHERE ID = 1", "UPDATE X SET S = 'Ａｂｃ' WHERE ID = 2", "CREATE UNIQUE INDEX us ON X (S)"},
       "", {}, 3022},
      {{"UPDATE X SET S = 'abc' WHERE ID = 1", "UPDATE X SET S = 'ABC' WHERE ID = 2", "CREATE UNIQUE INDEX us ON X (S)"},
       "", {}, 3022},
      {{"UPDATE X SET S = 'abc' WHERE ID = 1", "UPDATE X SET S = 'abd' WHERE ID = 2", "CREATE UNIQUE INDEX us ON X (S)"},
       "SELECT COUNT(*) AS N FROM X", {"3"}},
      {{"CREATE UNIQUE INDEX ul ON X (L)"}, "SELECT COUNT(*) AS N FROM X", {"3"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, RunawayTextsAreRefused) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const struct {
    const char* what;
    std::string sql;
    int error;  // 0: runs
  } cases[] = {
      {"100000 nested parentheses", "SELECT ID FROM X WHERE ID = " + repeat("(", 100000) + "1" + repeat(")", 100000), 28},
      {"a million terms", "SELECT ID FROM X WHERE ID = 0" + repeat("+1", 1000000), 28},
      {"a long flat sum", "SELECT 0" + repeat(" + ID", 300000) + " AS N FROM X", 28},
      {"a flat sum within the length", "SELECT 0" + repeat(" + ID", 150000) + " AS N FROM X", 28},
      {"ANDs within the length", "SELECT ID FROM X WHERE ID > 0" + repeat(" AND ID > 0", 70000), 28},
      {"a long IN list", "SELECT ID FROM X WHERE ID IN (0" + repeat(", 1", 100000) + ")", 0},
      {"many rows of VALUES", "INSERT INTO X (ID, L) VALUES (10, -1)" + repeat(", (11, -1)", 2000), 3022},
      {"nested parentheses in an UPDATE", "UPDATE X SET L = " + repeat("(", 501) + "1" + repeat(")", 501), 28},
      {"a million terms in an UPDATE", "UPDATE X SET L = 0" + repeat("+1", 1000000), 28},
      {"deep but within bounds", "SELECT ID FROM X WHERE ID = " + repeat("(", 400) + "1" + repeat(")", 400), 0},
      {"parentheses in a text", "SELECT ID FROM X WHERE S = '" + repeat("(", 1000) + "'", 0},
  };
  HandDb h;
  Fill(h);
  for (const auto& c : cases) {
    try {
      if (c.sql.rfind("SELECT", 0) != 0) h.Exec(c.sql);
      else h.Rows(c.sql);
      EXPECT_EQ(c.error, 0) << c.what << ": no error raised";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(c.error != 0 && rt::IsError(e, c.error)) << c.what << ": " << e.number;
    }
  }
}

TEST(SqlHandCases, QuotesInBracketsAndAggregatesOfNulls) {
  const Case cases[] = {
      {{}, "SELECT ID AS [it's] FROM X WHERE ID = 1", {"1"}},
      {{}, "SELECT [it's].ID FROM X AS [it's] WHERE [it's].ID = 2", {"2"}},
      {{}, "SELECT S AS [a \"b\"], ID AS [x'y] FROM X WHERE ID = 1 ORDER BY [x'y]", {"apple|1"}},
      // Over no value but Nulls (or no rows) Sum is 0, everywhere it stands;
      // Avg, Min and Max are Null; Count is 0
      {{}, "SELECT SUM(L) AS A, AVG(L) AS B, MIN(L) AS C, MAX(L) AS D, COUNT(L) AS E FROM X WHERE ID = 2",
       {"0|Null|Null|Null|0"}},
      {{}, "SELECT SUM(C) AS A, AVG(DT) AS B, MIN(S) AS C, MAX(B) AS D, COUNT(C) AS E FROM X",
       {"0|Null|apple|Null|0"}},
      {{}, "SELECT SUM(L) AS A, COUNT(*) AS N FROM X WHERE ID > 5", {"0|0"}},
      {{}, "SELECT ID, SUM(L) AS A, MAX(D) AS M FROM X GROUP BY ID ORDER BY ID",
       {"1|10|1.5", "2|0|2.5", "3|30|Null"}},
      {{}, "SELECT SUM(L * 2) AS A FROM X WHERE ID = 2", {"0"}},
      {{}, "SELECT P.PID, SUM(K.CatID) AS T FROM P LEFT JOIN K ON P.CatID = K.CatID GROUP BY P.PID ORDER BY P.PID",
       {"1|1", "2|1", "3|2", "4|0"}},
      {{}, "SELECT SUM(L) + 1 AS A, SUM(L) AS B FROM X WHERE ID = 2", {"1|0"}},
      {{}, "SELECT ID FROM X GROUP BY ID HAVING SUM(L) <= 5 ORDER BY ID", {"2"}},
  };
  for (const Case& c : cases) RunCase(c);
}

// A statement text run again reuses what was read from it, and still sees
// every change of the file's schema since.
TEST(SqlHandCases, TextsRunAgainSeeTheSchemaAsItIsNow) {
  HandDb h;
  Fill(h);
  const std::string star = "SELECT * FROM X WHERE ID = 1", named = "SELECT KName FROM Q ORDER BY KName";
  const std::string ranged = "SELECT ID FROM X WHERE L > 5 ORDER BY ID";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(h.Rows(star), std::vector<std::string>{"1|10|1.5|apple|Null|Null|Null"});
    EXPECT_EQ(h.Rows(ranged), (std::vector<std::string>{"1", "3"}));
  }
  h.Exec("ALTER TABLE X ADD COLUMN Extra LONG");
  h.Exec("UPDATE X SET Extra = 7 WHERE ID = 1");
  EXPECT_EQ(h.Rows(star), std::vector<std::string>{"1|10|1.5|apple|Null|Null|Null|7"});
  h.Exec("CREATE INDEX il ON X (L)");
  EXPECT_EQ(h.Rows(ranged), (std::vector<std::string>{"1", "3"}));
  h.Exec("DROP INDEX il ON X");
  EXPECT_EQ(h.Rows(ranged), (std::vector<std::string>{"1", "3"}));

  // Q first a table, then dropped, then a saved query of that name.
  h.Exec("CREATE TABLE Q (KName TEXT(10))");
  h.Exec("INSERT INTO Q VALUES ('zz')");
  EXPECT_EQ(h.Rows(named), std::vector<std::string>{"zz"});
  h.Exec("DROP TABLE Q");
  EXPECT_THROW(h.Rows(named), rt::Error);
  h.db->CreateQueryDef(u"Q", u"SELECT KName FROM K");
  EXPECT_EQ(h.Rows(named), (std::vector<std::string>{"one", "two"}));
}

// The plan of a text is made once and kept; a schema change drops it, and
// the text's next run plans it again against the indexes as they are then:
// the path changes, the answer does not.
TEST(SqlHandCases, IndexChangesBetweenRunsChangeThePlanNotTheRows) {
  HandDb h;
  Fill(h);
  const struct {
    std::string query;
    std::vector<std::string> rows;
    std::string without, with;  // the plan before CREATE INDEX il ON X (L) and after
  } cases[] = {
      {"SELECT ID FROM X WHERE L = 30", {"3"}, "Scan(X) > Filter > Project", "Scan(X: IndexLookup L, IndexRange L) > Filter > Project"},
      {"SELECT ID FROM X WHERE L IN (10, 30) ORDER BY ID", {"1", "3"}, "Scan(X) > Filter > Project > Sort",
       "Scan(X: IndexInList L) > Filter > Project > Sort"},
      {"SELECT ID FROM X WHERE L > 5 AND ID > 1", {"3"}, "Scan(X) > Filter > Project",
       "Scan(X: IndexRange L) > Filter > Project"},
      {"SELECT P.PID, X.ID FROM P LEFT JOIN X ON P.CatID = X.L ORDER BY P.PID", {"1|Null", "2|Null", "3|Null", "4|Null"},
       "LEFTJoin(Scan(P), Scan(X)) > Project > Sort", "LEFTJoin(Scan(P), Scan(X: IndexLookup L)) > Project > Sort"},
      {"SELECT X.ID, P.PID FROM X INNER JOIN P ON X.ID = P.CatID ORDER BY P.PID", {"1|1", "1|2", "2|3"},
       "INNERJoin(Scan(X), Scan(P)) > Project > Sort", "INNERJoin(Scan(X), Scan(P)) > Project > Sort"},
      {"SELECT TOP 1 ID FROM X ORDER BY L DESC", {"3"}, "Scan(X) > SourceSort > Project > Sort > TopN",
       "Scan(X: IndexOrderedTop L) > SourceSort > Project > Sort > TopN"},
  };
  auto planOf = [&](const std::string& query) {
    return Utf8(DescribePlan(*SelectPlanOf(*h.db, rt::U(query))->Operators));
  };
  for (const char* step : {"", "CREATE INDEX il ON X (L)", "DROP INDEX il ON X"}) {
    if (*step) h.Exec(step);
    const bool indexed = std::string(step).starts_with("CREATE");
    for (const auto& c : cases) {
      EXPECT_EQ(h.Rows(c.query), c.rows) << step << " / " << c.query;
      EXPECT_EQ(planOf(c.query), indexed ? c.with : c.without) << step << " / " << c.query;
    }
  }
  EXPECT_EQ(planOf("SELECT ID FROM X WHERE ID > 1 AND L > 5"), "Scan(X: IndexRange ID) > Filter > Project");
  // A three-table join plans each nested join as a node of its own, and
  // the index a small left side may probe each right table with.
  EXPECT_EQ(planOf("SELECT P.PID FROM (P INNER JOIN K ON P.CatID = K.CatID) LEFT JOIN X AS x ON P.PID = x.ID"),
            "LEFTJoin(INNERJoin(Scan(P), Scan(K)), Scan(X: IndexLookup ID)) > Project");
}

// An IN list sought through the primary key of a table of many leaves gives
// the rows the same list gives tested row by row (ID + 0 reaches no index),
// in the same order, each row once: items sorted or not, repeated, missing,
// Null, of another type, the list alone or beside other tests.
TEST(SqlHandCases, KeyListsGiveTheRowsOfAScan) {
  HandDb h;
  h.Exec("CREATE TABLE N (ID LONG PRIMARY KEY, Q LONG)");
  for (int batch = 0; batch < 6; ++batch) {
    std::string values;
    for (int i = batch * 500; i < (batch + 1) * 500; ++i)
      values += (values.empty() ? "" : ", ") + ("(" + std::to_string(i * 3) + ", " + std::to_string(i % 7) + ")");
    h.Exec("INSERT INTO N (ID, Q) VALUES " + values);
  }
  std::string dense;  // every key of a span of leaves, and some between them
  for (int id = 900; id < 2400; id += 2) dense += (dense.empty() ? "" : ", ") + std::to_string(id);
  const char* const lists[] = {
      "3, 300, 2997, 6000, 8997",          // sorted, spread over the table
      "8997, 12, 4500, 0, 6003, 1203",     // unsorted
      "30, 30, 8997, 30, 0, 0",            // repeated, at both ends
      "1, 2, 4, -3, 9000, 99999, 3",       // mostly keys no row holds
      "Null, 21, Null",                    // Null matches nothing
      "2.5, 6.0, 9",                       // numbers that are and are not whole
      "'12', 15",                          // a text of digits against a number column
      "600",                               // one item
  };
  for (const char* list : lists) {
    for (const std::string& rest : {std::string(), std::string(" AND Q > 2"), std::string(" ORDER BY ID DESC")}) {
      const std::string indexed = "SELECT ID, Q FROM N WHERE ID IN (" + std::string(list) + ")" + rest;
      const std::string scanned = "SELECT ID, Q FROM N WHERE ID + 0 IN (" + std::string(list) + ")" + rest;
      EXPECT_EQ(h.Rows(indexed), h.Rows(scanned)) << indexed;
    }
  }
  const std::string indexed = "SELECT ID FROM N WHERE ID IN (" + dense + ")";
  const std::vector<std::string> rows = h.Rows(indexed);
  EXPECT_EQ(rows.size(), 250u);
  EXPECT_EQ(rows, h.Rows("SELECT ID FROM N WHERE ID + 0 IN (" + dense + ")"));
  EXPECT_EQ(Utf8(DescribePlan(*SelectPlanOf(*h.db, rt::U(indexed))->Operators)),
            "Scan(N: IndexInList ID) > Filter > Project");
}

// Texts that differ only in their numbers share the plan of the first one
// of their shape, with their own numbers in its WHERE text: each gives the
// rows (or the error) and the plan it gives planned alone. Numbers of
// another kind, or standing outside WHERE, make a shape of their own or
// none.
TEST(SqlHandCases, TextsOfOneShapeAnswerAsEachAnswersAlone) {
  HandDb h;
  Fill(h);
  h.Exec("CREATE INDEX il ON X (L)");
  struct Run {
    std::vector<std::string> rows;
    int error = 0;
    std::string plan;
  };
  auto run = [&](const std::string& query) {
    Run r;
    try {
      r.rows = h.Rows(query);
      r.plan = Utf8(DescribePlan(*SelectPlanOf(*h.db, rt::U(query))->Operators));
    } catch (const rt::Error& e) {
      r.error = e.number;
    }
    return r;
  };
  const std::vector<std::vector<std::string>> groups = {
      {"SELECT ID, S FROM X WHERE ID = 1", "SELECT ID, S FROM X WHERE ID = 3", "SELECT ID, S FROM X WHERE ID = 9",
       "SELECT ID, S FROM X WHERE ID = 2.5", "SELECT ID, S FROM X WHERE ID = 2.0", "SELECT ID, S FROM X WHERE ID = 1234567890"},
      {"SELECT ID FROM X WHERE L BETWEEN 5 AND 15", "SELECT ID FROM X WHERE L BETWEEN 15 AND 35",
       "SELECT ID FROM X WHERE L BETWEEN 10.5 AND 35"},
      {"SELECT ID FROM X WHERE L IN (10, 30) ORDER BY ID", "SELECT ID FROM X WHERE L IN (30, 31) ORDER BY ID"},
      {"SELECT ID FROM X WHERE D = 1.5", "SELECT ID FROM X WHERE D = 2.5", "SELECT ID FROM X WHERE D = 2"},
      // Numbers outside WHERE, a WHERE text written twice, and a subquery.
      {"SELECT TOP 1 ID FROM X WHERE ID > 0 ORDER BY ID DESC", "SELECT TOP 2 ID FROM X WHERE ID > 0 ORDER BY ID DESC"},
      {"SELECT ID + 1 FROM X WHERE ID = 1", "SELECT ID + 2 FROM X WHERE ID = 1", "SELECT ID + 2 FROM X WHERE ID = 2"},
      {"SELECT ID, (L = 10) FROM X WHERE L = 10", "SELECT ID, (L = 30) FROM X WHERE L = 30"},
      {"SELECT ID FROM X WHERE ID IN (SELECT CatID FROM P WHERE PID = 3)",
       "SELECT ID FROM X WHERE ID IN (SELECT CatID FROM P WHERE PID = 1)"},
      // Numbers inside names and texts are not taken out.
      {"SELECT ID FROM X WHERE S = '1' OR ID = 2", "SELECT ID FROM X WHERE S = '2' OR ID = 3",
       "SELECT [ID] FROM X WHERE ID = 1 - 1", "SELECT ID FROM X WHERE ID = 4 / 2"},
      {"SELECT ID FROM X WHERE ID = 1 / 1", "SELECT ID FROM X WHERE ID = 1 / 0", "SELECT ID FROM X WHERE ID = 3 / 1"},
      // Each number read into its own place of the condition, in the
      // text's order, also where two of them are equal in the first text.
      {"SELECT ID FROM X WHERE ID = 1 AND L = 1", "SELECT ID FROM X WHERE ID = 3 AND L = 30",
       "SELECT ID FROM X WHERE ID = 30 AND L = 3"},
      {"SELECT ID FROM X WHERE L BETWEEN 1 AND 1 OR ID >= 2", "SELECT ID FROM X WHERE L BETWEEN 5 AND 15 OR ID >= 3",
       "SELECT ID FROM X WHERE L BETWEEN 15 AND 5 OR ID >= 9"},
      {"SELECT ID FROM X WHERE ID IN (1, 'x', 2) AND NOT (L < 5)", "SELECT ID FROM X WHERE ID IN (3, 'x', 1) AND NOT (L < 20)",
       "SELECT ID FROM X WHERE ID IN (2, 'x', 9) AND NOT (L < 0)"},
      {"SELECT ID FROM X WHERE 0.5 < ID AND ID < 2.5", "SELECT ID FROM X WHERE 1.5 < ID AND ID < 3.5"},
      {"SELECT ID FROM X WHERE L = 1234567890 OR ID = 1", "SELECT ID FROM X WHERE L = 1234567890 OR ID = 3"},
      {"SELECT ID FROM X WHERE ID = (1) OR ID = -2", "SELECT ID FROM X WHERE ID = (3) OR ID = -1"},
      {"SELECT ID FROM X WHERE S LIKE '1*' OR L > 20 OR D IS NULL", "SELECT ID FROM X WHERE S LIKE '1*' OR L > 5 OR D IS NULL"},
  };
  for (const auto& group : groups) {
    std::vector<Run> together;
    for (const std::string& query : group) together.push_back(run(query));
    for (size_t i = 0; i < group.size(); ++i) {
      h.db->DropPreparedStatements();
      const Run alone = run(group[i]);
      EXPECT_EQ(together[i].rows, alone.rows) << group[i];
      EXPECT_EQ(together[i].error, alone.error) << group[i];
      EXPECT_EQ(together[i].plan, alone.plan) << group[i];
    }
  }
  EXPECT_EQ(run("SELECT ID, S FROM X WHERE ID = 3").rows, std::vector<std::string>{"3|Null"});
  EXPECT_EQ(run("SELECT ID + 2 FROM X WHERE ID = 2").rows, std::vector<std::string>{"4"});

  // The shape's plan is shared; a number of another kind plans anew, and a
  // schema change drops the shape's plan with the texts' plans.
  auto operators = [&](const std::string& query) { return SelectPlanOf(*h.db, rt::U(query))->Operators.get(); };
  EXPECT_EQ(operators("SELECT ID FROM X WHERE L = 10"), operators("SELECT ID FROM X WHERE L = 20"));
  EXPECT_NE(operators("SELECT ID FROM X WHERE L = 10"), operators("SELECT ID FROM X WHERE L = 10.5"));
  EXPECT_EQ(run("SELECT ID FROM X WHERE L = 10").plan, "Scan(X: IndexLookup L, IndexRange L) > Filter > Project");
  h.Exec("DROP INDEX il ON X");
  EXPECT_EQ(run("SELECT ID FROM X WHERE L = 30").plan, "Scan(X) > Filter > Project");
  EXPECT_EQ(run("SELECT ID FROM X WHERE L = 30").rows, std::vector<std::string>{"3"});
  h.Exec("CREATE INDEX il ON X (L)");
  EXPECT_EQ(run("SELECT ID FROM X WHERE L = 11").plan, "Scan(X: IndexLookup L, IndexRange L) > Filter > Project");
  EXPECT_EQ(run("SELECT * FROM X WHERE L = 10").rows, std::vector<std::string>{"1|10|1.5|apple|Null|Null|Null"});
  h.Exec("ALTER TABLE X ADD COLUMN Extra LONG");
  h.Exec("UPDATE X SET Extra = 5 WHERE ID = 3");
  EXPECT_EQ(run("SELECT * FROM X WHERE L = 30").rows, std::vector<std::string>{"3|30|Null|Null|Null|Null|Null|5"});
}

// A join whose outer side is small against its indexed inner table probes
// the index for each outer row and gives the rows the hash join gives.
TEST(SqlHandCases, ProbedJoinsGiveTheHashJoinsRows) {
  HandDb h;
  h.Exec("CREATE TABLE Big (ID LONG PRIMARY KEY, V TEXT(10))");
  h.Exec("CREATE TABLE Mid (MID LONG, Ref DOUBLE)");
  h.db->BeginTrans();
  for (int i = 0; i < 2400; ++i)
    h.Exec("INSERT INTO Big VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i % 7) + "')");
  for (int i = 0; i < 120; ++i)
    h.Exec("INSERT INTO Mid VALUES (" + std::to_string(i) + ", " +
           (i % 9 == 0 ? std::string("Null") : std::to_string((i * 37) % 2600) + (i % 4 ? "" : ".5")) + ")");
  h.db->CommitTrans();
  for (const char* type : {"INNER", "LEFT"}) {
    auto probed = h.Rows(std::string("SELECT Mid.MID, Big.V FROM Mid ") + type +
                         " JOIN Big ON Mid.Ref = Big.ID ORDER BY Mid.MID");
    auto hashed = h.Rows(std::string("SELECT Mid.MID, Big.V FROM Mid ") + type +
                         " JOIN Big ON Mid.Ref = Big.ID OR Mid.MID < 0 ORDER BY Mid.MID");
    EXPECT_EQ(probed, hashed) << type;
    EXPECT_GT(probed.size(), 60u) << type;
  }
}

// A statement with an operand, a clause or a list item left out is a syntax
// error where it is read, before any row: run, checked (as query.validate
// checks it) or run over a table of no rows, it raises 3075 and changes
// nothing.
TEST(SqlHandCases, MalformedStatementsAreRefusedAndChangeNothing) {
  const char* const statements[] = {
      "DELETE FROM X WHERE ID = 1 OR",
      "DELETE FROM X WHERE ()",
      "DELETE FROM X WHERE ID = 1 OR ()",
      "DELETE FROM X WHERE OR OR",
      "DELETE FROM X WHERE ID =",
      "DELETE FROM X WHERE = 1",
      "DELETE FROM X WHERE ID BETWEEN 1 AND",
      "DELETE FROM X WHERE ID IN (1, , 2)",
      "DELETE FROM X WHERE S LIKE",
      "DELETE FROM X WHERE NOT ()",
      "DELETE FROM X WHERE DT = #2024-02-30#",
      "UPDATE X SET L = 9 WHERE ID = 1 OR",
      "UPDATE X SET L = 9 WHERE ID = 1 AND",
      "UPDATE X SET L = L * WHERE ID = 1",
      "UPDATE X SET L = NZ(L, ) WHERE ID = 1",
      "UPDATE X SET S = 'a' & WHERE ID = 1",
      "INSERT INTO X (ID, DT) VALUES (9, #2024-02-30#)",
      "INSERT INTO X (ID, L) VALUES (9, , 1)",
      "INSERT INTO X (ID, L, ) VALUES (9, 1)",
      "INSERT INTO X (ID, L) VALUES (9, 1), (10, )",
      "UPDATE X SET L = WHERE ID = 1",
      "UPDATE X SET L = 1, WHERE ID = 1",
      "UPDATE X SET = 1 WHERE ID = 1",
      "SELECT ID FROM X WHERE ID = 1 AND",
      "SELECT ID FROM X WHERE",
      "SELECT ID FROM X ORDER BY",
      "SELECT ID FROM X GROUP BY",
      "SELECT L FROM X GROUP BY L HAVING",
      "SELECT * FROM",
      "SELECT FROM X",
      "SELECT ID, FROM X",
      "SELECT ID,, L FROM X",
      "SELECT ID FROM X ORDER BY ID,",
      "SELECT L FROM X GROUP BY , L",
      "SELECT SUM(L +) AS T FROM X",
      "SELECT ID FROM X WHERE ID = #2024-02-30#",
      "SELECT TOP 0 ID FROM X",
      "SELECT 1 +",
      "SELECT ID FROM X INNER JOIN K AS C ON",
      "SELECT ID FROM X INNER JOIN K AS C ON ID = C.CatID AND",
      "SELECT ID FROM X LEFT JOIN K AS C ON AND ID = C.CatID",
      "SELECT TOP 2 FROM X",
      "SELECT DISTINCT TOP 2 FROM X",
  };
  // A SET list without an assignment is an empty clause (an assignment
  // without "=" beside valid ones is passed over).
  const char* const noAssignment[] = {
      "UPDATE X SET",
      "UPDATE X SET L",
      "UPDATE X SET L 9",
      "UPDATE X SET WHERE ID = 1",
      "UPDATE X SET L 9 WHERE ID = 1",
  };
  HandDb h;
  Fill(h);
  h.Exec("CREATE TABLE E (ID LONG, L LONG, S TEXT(5), DT DATETIME)");
  const std::vector<std::string> before = h.Rows("SELECT * FROM X ORDER BY ID");
  auto number = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const rt::Error& e) {
      return e.number;
    }
    return 0;
  };
  auto check = [&](const std::string& text, int expected) {
    SCOPED_TRACE(text);
    const bool select = text.starts_with("SELECT");
    EXPECT_EQ(number([&] { select ? (void)h.Rows(text) : h.Exec(text); }), expected);
    EXPECT_EQ(number([&] { PrepareStatement(*h.db, rt::U(text)); }), expected);
    // Over a table of no rows too.
    std::string empty = text;
    if (const size_t at = empty.find(" X"); at != std::string::npos) empty.replace(at, 2, " E");
    EXPECT_EQ(number([&] { select ? (void)h.Rows(empty) : h.Exec(empty); }), expected) << empty;
    EXPECT_EQ(h.Rows("SELECT * FROM X ORDER BY ID"), before);
  };
  for (const char* sql : statements) check(sql, 3075);
  for (const char* sql : noAssignment) check(sql, rt::OnBase(3144));
  h.Exec("UPDATE X SET L = 9, L2 WHERE ID = 1");
  EXPECT_EQ(h.Rows("SELECT L FROM X WHERE ID = 1"), std::vector<std::string>{"9"});
}

TEST(SqlHandCases, LiteralsReadExactlyAtTheLimitsOfTheirType) {
  const Case cases[] = {
      {{"UPDATE X SET C = 922337203685477.5807 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1",
       {"922337203685477.5807"}},
      {{"UPDATE X SET C = -922337203685477.5808 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1",
       {"-922337203685477.5808"}},
      {{"UPDATE X SET C = 922337203685476.9999 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1",
       {"922337203685476.9999"}},
      {{"INSERT INTO X (ID, C) VALUES (4, 900000000000000.1234)"}, "SELECT C FROM X WHERE ID = 4",
       {"900000000000000.1234"}},
      {{"UPDATE X SET C = 1234.5678 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1", {"1234.5678"}},
      {{"UPDATE X SET C = 922337203685477.5808 WHERE ID = 1"}, "", {}, 6},
      {{"CREATE TABLE N (ID LONG, V DECIMAL(28, 10))", "INSERT INTO N VALUES (1, 123456789012345678.0123456789)"},
       "SELECT V FROM N", {"123456789012345678.0123456789"}},
      {{"CREATE TABLE N (ID LONG, V DECIMAL(18, 4))", "INSERT INTO N VALUES (1, 12345678901234.56785)"},
       "SELECT V FROM N", {"12345678901234.5679"}},
      {{"UPDATE X SET B = 9223372036854775807 WHERE ID = 1"}, "SELECT B FROM X WHERE ID = 1",
       {"9223372036854775807"}},
      {{"UPDATE X SET L = 2147483648 WHERE ID = 1"}, "", {}, 6},
      // Arithmetic on the values: exact where both sides are exact, Double
      // (never a text read back) otherwise
      {{"UPDATE X SET C = 922337203685477.5807 WHERE ID = 1", "UPDATE X SET C = 0.0001 WHERE ID = 2"},
       "SELECT (A.C - B.C) + B.C - A.C AS Z, A.C - B.C AS D FROM X AS A, X AS B WHERE A.ID = 1 AND B.ID = 2",
       {"0|922337203685477.5806"}},
      {{}, "SELECT ID FROM X WHERE -384.761 + 227 - 227 > -384.761", {}},
      // a number literal beside a Currency or a Decimal keeps them exact
      {{"UPDATE X SET C = 922337203685477.5807 WHERE ID = 1", "UPDATE X SET C = C - 1 WHERE ID = 1"},
       "SELECT C FROM X WHERE ID = 1", {"922337203685476.5807"}},
      {{"UPDATE X SET C = 922337203685477.5807 WHERE ID = 1", "UPDATE X SET C = C - 0.0001 WHERE ID = 1"},
       "SELECT C FROM X WHERE ID = 1", {"922337203685477.5806"}},
      {{"UPDATE X SET C = 922337203685477.5807 WHERE ID = 1", "UPDATE X SET C = -0.0001 + C * 1 WHERE ID = 1"},
       "SELECT C FROM X WHERE ID = 1", {"922337203685477.5806"}},
      {{"UPDATE X SET C = 922337203685477.5807 WHERE ID = 1", "UPDATE X SET C = C + 0.0001 WHERE ID = 1"}, "", {}, 6},
      {{"CREATE TABLE N (ID LONG, V DECIMAL(18, 4))", "INSERT INTO N VALUES (1, 12345678901234.5678)",
        "UPDATE N SET V = V - 1"},
       "SELECT V FROM N", {"12345678901233.5678"}},
      {{"UPDATE X SET C = -384.761 WHERE ID = 1"}, "SELECT ID FROM X WHERE C * 3 = -1154.283", {"1"}},
      {{"UPDATE X SET B = 9007199254740993 WHERE ID = 1"}, "SELECT B + 0.5 AS Z FROM X WHERE ID = 1",
       {"9007199254740993.5"}},
      // a literal of more places into a Currency: its exact value rounded to
      // 4 places, halves to even as every Currency conversion rounds
      {{"UPDATE X SET C = 0.00035 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1", {"0.0004"}},
      {{"UPDATE X SET C = 0.00015 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1", {"0.0002"}},
      {{"UPDATE X SET C = 2.00025 WHERE ID = 1"}, "SELECT C FROM X WHERE ID = 1", {"2.0002"}},
      {{"INSERT INTO X (ID, C) VALUES (4, -2.00035)"}, "SELECT C FROM X WHERE ID = 4", {"-2.0004"}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(SqlHandCases, NumbersAreNeverNamesAndPatternsAreExpressions) {
  const Case cases[] = {
      {{}, "SELECT ID FROM X WHERE 0.5 < ID ORDER BY ID", {"1", "2", "3"}},
      {{}, "SELECT ID FROM X WHERE 1.0 = 1.0 AND ID < 3 ORDER BY ID", {"1", "2"}},
      {{}, "SELECT ID FROM X WHERE 0.5 IN (0.5) AND ID = 2", {"2"}},
      {{}, "SELECT ID FROM X WHERE 2.5 = D", {"2"}},
      // a LIKE pattern is evaluated on each row; a Null pattern matches nothing
      {{}, "SELECT ID FROM X WHERE S LIKE S ORDER BY ID", {"1", "2"}},
      {{}, "SELECT ID FROM X WHERE S NOT LIKE S", {}},
      {{}, "SELECT ID FROM X WHERE 'APPLE' LIKE S", {"1"}},
      {{}, "SELECT ID FROM X WHERE S LIKE 'a' & '*'", {"1"}},
      {{"UPDATE X SET S = 'b%' WHERE ID = 3"}, "SELECT ID FROM X WHERE 'berry' LIKE S ORDER BY ID", {"2", "3"}},
      {{"DELETE FROM X WHERE S NOT LIKE S"}, "SELECT COUNT(*) AS N FROM X", {"3"}},
      {{}, "SELECT K.KName FROM P INNER JOIN K ON P.CatID = K.CatID WHERE K.KName LIKE 'o' & '%' AND P.PID = 2",
       {"one"}},
      {{}, "SELECT ID FROM X WHERE S LIKE 'app%'", {"1"}},
  };
  for (const Case& c : cases) RunCase(c);
  // Through a saved query as well.
  HandDb h;
  Fill(h);
  h.db->CreateQueryDef(u"QN", u"SELECT ID FROM X WHERE 0.5 < ID AND S LIKE S");
  EXPECT_EQ(h.Rows("SELECT * FROM QN ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
}

TEST(SqlHandCases, ShapesFirstLastAndParametersOfSavedQueries) {
  const Case cases[] = {
      {{"CREATE TABLE Z (a LONG, A LONG)"}, "", {}, 3191},
      {{"CREATE TABLE Z (a LONG, [b] TEXT(5), [B] LONG)"}, "", {}, 3191},
      {{"INSERT INTO K VALUES (20)"}, "", {}, 3346},
      {{"INSERT INTO K VALUES (20, 'x', 1)"}, "", {}, 3346},
      {{"INSERT INTO K (CatID) VALUES (20, 'x')"}, "", {}, 3346},
      {{"INSERT INTO K (CatID, KName) VALUES (20)"}, "", {}, 3346},
      // FIRST and LAST: the first and the last row's value as the rows are read
      {{}, "SELECT FIRST(S) AS F, LAST(S) AS L FROM X", {"apple|Null"}},
      {{}, "SELECT FIRST(L) AS F, LAST(L) AS L, MIN(L) AS A, MAX(L) AS B FROM X WHERE ID < 3", {"10|Null|10|10"}},
      {{}, "SELECT CatID, FIRST(PID) AS F, LAST(PID) AS L FROM P GROUP BY CatID ORDER BY CatID",
       {"1|1|2", "2|3|3", "9|4|4"}},
      {{}, "SELECT CatID FROM P GROUP BY CatID HAVING LAST(PID) = 2", {"1"}},
      {{}, "SELECT FIRST(L) AS F FROM X WHERE ID > 5", {"Null"}},
  };
  for (const Case& c : cases) RunCase(c);
  HandDb h;
  Fill(h);
  EXPECT_EQ(h.Rows("SELECT COUNT(*) AS N FROM K"), std::vector<std::string>{"2"});
  // A saved query read in a FROM in the order its ORDER BY gives.
  h.db->CreateQueryDef(u"QO", u"SELECT L FROM X WHERE L IS NOT NULL ORDER BY L DESC");
  EXPECT_EQ(h.Rows("SELECT FIRST(L) AS F, LAST(L) AS T FROM QO"), std::vector<std::string>{"30|10"});
  // A saved query whose parameter has no value fails as its text run alone
  // fails, also read in FROM; with a value it gives its rows.
  const char* const text = "PARAMETERS p Long; SELECT ID FROM X WHERE ID > p";
  h.db->CreateQueryDef(u"QP", rt::U(text));
  auto query = h.db->GetQueryDefs()->Item(rt::Variant(u"QP"));
  ASSERT_TRUE(query && query->GetParameters()->Count() == 1);
  for (const char* sql : {text, "QP", "SELECT * FROM QP", "SELECT COUNT(*) AS N FROM QP"}) {
    try {
      h.Rows(sql);
      ADD_FAILURE() << sql << ": no error";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 3085) << sql;
    }
  }
  query->GetParameters()->Item(rt::Variant(u"p"))->Value = rt::Variant(int32_t{1});
  rt::Variant v = query->OpenRecordset(rt::Missing(), rt::Missing());
  EXPECT_EQ(std::dynamic_pointer_cast<objects::Recordset>(v.object())->RecordCount(), 2);
}

TEST(SqlHandCases, NotFoundErrorsNameWhatTheyLookedFor) {
  HandDb h;
  Fill(h);
  const struct {
    const char* sql;
    int number;
    const char* named;  // in the description
  } cases[] = {
      {"DELETE FROM Nosuch", 3265, "'Nosuch'"},
      {"UPDATE Nosuch SET L = 1", 3265, "'Nosuch'"},
      {"INSERT INTO X (ID, Nope) VALUES (9, 1)", 3265, "table 'X' has no column 'Nope'"},
      {"UPDATE X SET Nope = 1 WHERE ID = 1", 3265, "table 'X' has no column 'Nope'"},
      {"UPDATE X INNER JOIN K ON X.ID = K.CatID SET X.L = 1", 3265, "is a join, no table"},
      {"DROP INDEX nosuch ON X", 3265, "table 'X' has no index 'nosuch'"},
      {"SELECT ID FROM Nosuch", 3078, "'Nosuch'"},
      {"ALTER TABLE X ALTER COLUMN nosuch LONG", 3265,
       "Column 'nosuch' not found in table 'X'. Check the column's name."},
      {"CREATE INDEX I1 ON X (L, nosuch)", 3265, "Column 'nosuch' not found in table 'X'. Check the column's name."},
      {"ALTER TABLE Nosuch ADD z LONG", 3078, "Cannot find table 'Nosuch'. Check the table's name"},
      {"DROP INDEX I1 ON Nosuch", 3078, "Cannot find table 'Nosuch'. Check the table's name"},
      {"DROP TABLE Nosuch", 3376, "Table 'Nosuch' does not exist. Check the table's name."},
      // a table constraint over a column the table lacks makes no table
      {"CREATE TABLE Z (a LONG, CONSTRAINT pk PRIMARY KEY (c))", 3191, "defines no column 'c'"},
      {"CREATE TABLE Z (a LONG, b LONG, CONSTRAINT pk PRIMARY KEY (a, [c]))", 3191, "defines no column 'c'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      if (std::string(c.sql).starts_with("SELECT")) h.Rows(c.sql);
      else h.Exec(c.sql);
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, c.number)) << e.number;
      EXPECT_NE(Utf8(e.description).find(c.named), std::string::npos) << Utf8(e.description);
    }
  }
  EXPECT_EQ(h.Rows("SELECT L FROM X ORDER BY ID"), (std::vector<std::string>{"10", "Null", "30"}));
  EXPECT_FALSE(h.db->TableDefs->Find(u"Z"));
  h.Exec("CREATE TABLE Z (a LONG, CONSTRAINT pk PRIMARY KEY ([a]))");
}

TEST(SqlHandCases, MessagesSayWhatToDo) {
  const Case cases[] = {
      {{}, "SELECT ID FROM X UNION SELECT CatID FROM K", {}, 3078},
      {{}, "SELECT ID FROM (SELECT ID FROM X)", {}, 3078},
      {{}, "TRANSFORM COUNT(ID) SELECT L FROM X GROUP BY L PIVOT S", {}, 3075},
      {{}, "SELECT 1; SELECT 2", {}, 3142},
      {{"UPDATE X SET L = 1 WHERE"}, "", {}, 3144},
      {{"DELETE FROM X WHERE"}, "", {}, 3075},
  };
  for (const Case& c : cases) RunCase(c);
}

}  // namespace
}  // namespace sql
