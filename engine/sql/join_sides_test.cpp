#include "engine/sql/join_sides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "automation/error.h"
#include "engine/sql/select_test_util.h"

namespace sql::testing {
namespace {

TEST(JoinKeys, MeetExactlyWhereTheCompareKeysMeet) {
  const std::vector<rt::Variant> values = {
      V(5), V("5"), V(5.0), V(" 5 "), V("abc "), V("ABC"), Nul(), V(""), V("  "), V(0.1 + 0.2), V(0.3),
      V(122.99999999999999), V(123), V(1e20), V("1E+20"), V(-0.0), V(0), V(1e15), V(999999999999999.0),
      V(1234567.8901234567), V(1234567.89012346), rt::Variant(true), V(-1), V("x"), V(-2.5), V("-2.5"),
      rt::Variant(std::nan(""))};
  for (size_t i = 0; i < values.size(); ++i) {
    const std::u16string a = ToCompareKey(values[i]);
    const std::optional<ValueKey> ka = JoinKeyOf(values[i]);
    EXPECT_EQ(ka.has_value(), !a.empty()) << i;
    for (size_t j = 0; j < values.size(); ++j) {
      const std::optional<ValueKey> kb = JoinKeyOf(values[j]);
      const bool textsMeet = !a.empty() && a == ToCompareKey(values[j]);
      EXPECT_EQ(ka && kb && *ka == *kb, textsMeet) << i << " " << j;
      if (ka && kb && *ka == *kb) {
        EXPECT_EQ(ValueKeyHash()(*ka), ValueKeyHash()(*kb)) << i << " " << j;
      }
    }
  }
}

TEST(JoinKeys, StatementColumnsAreTheNamesTheTextHolds) {
  auto reads = [](const char* list, const char16_t* column) {
    SelectClauses c;
    c.SelectList = rt::U(list);
    c.FromText = u"a INNER JOIN b ON a.k = b.k";
    c.WhereText = u"[Unit Price] > 3";
    storage::ColumnDescriptor d;
    d.Name = column;
    return StatementColumns(c).Reads(d);
  };
  EXPECT_TRUE(reads("a.x", u"X"));
  EXPECT_TRUE(reads("a.x", u"k"));
  EXPECT_TRUE(reads("a.x", u"unit price"));
  EXPECT_TRUE(reads("a.x", u"\uFF38"));  // a fullwidth X is the name x
  EXPECT_FALSE(reads("a.x", u"Label"));
  EXPECT_FALSE(reads("COUNT(*) AS n", u"Label"));
  EXPECT_FALSE(reads("COUNT( * ) AS n", u"Label"));
  EXPECT_TRUE(reads("*", u"Label"));
  EXPECT_TRUE(reads("a.*", u"Label"));
  EXPECT_TRUE(reads("a.x * 2 AS y", u"Label"));
  EXPECT_TRUE(reads("", u"Label"));
  EXPECT_TRUE(reads("[a]]b]", u"a]b"));  // written with its "]" doubled
}

// P[id, v] and Q[pid, w, t]: Q's keys repeat, miss P and hold a Null.
std::vector<TestTable> PairTables() {
  TestTable p{u"P", {{u"id"}, {u"v"}}, {{V(1), V(10)}, {V(2), V(20)}, {V(3), V(30)}}, {}, false};
  TestTable q{u"Q",
              {{u"pid"}, {u"w"}, {u"t", 10}},
              {{V(1), V(5), V("a")}, {V(2), V(0), V("b")}, {V(2), V(7), Nul()}, {V(4), V(1), V("d")}, {Nul(), V(2), V("e")}},
              {},
              false};
  TestTable e{u"E", {{u"eid"}, {u"x", 10}}, {}, {}, false};
  return {p, q, e};
}

rt::Error ErrorOfStatement(SelectDb& db, const char* sql) {
  try {
    db.Open(sql);
  } catch (const rt::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error: " << sql;
  return rt::Error(0, {}, {});
}

// A statement and the rows it gives, as RowTexts prints them.
struct RowsCase {
  const char* sql;
  std::vector<std::string> rows;
};

void ExpectRowsOfEachCase(SelectDb& db, std::span<const RowsCase> cases) {
  for (const auto& c : cases) {
    auto rs = db.Open(c.sql);
    ASSERT_TRUE(rs) << c.sql;
    EXPECT_EQ(RowTexts(*rs), c.rows) << c.sql;
  }
}

TEST(JoinRows, WhereDecidesEveryPairAndOuterSidesKeepTheirNulls) {
  SelectDb db(PairTables());
  const RowsCase cases[] = {
      // a condition on the optional side is no filter of that side
      {"SELECT P.id, Q.w FROM P LEFT JOIN Q ON P.id = Q.pid WHERE Q.t IS NULL", {"2|7", "3|Null"}},
      {"SELECT P.id, Q.w FROM P RIGHT JOIN Q ON P.id = Q.pid WHERE P.v IS NULL", {"Null|1", "Null|2"}},
      {"SELECT P.id, Q.w FROM P RIGHT JOIN Q ON P.id = Q.pid WHERE P.v IS NULL AND Q.w > 1", {"Null|2"}},
      {"SELECT P.id, Q.t FROM P INNER JOIN Q ON P.id = Q.pid WHERE Q.w > 0 AND P.v < 30", {"1|a", "2|Null"}},
      {"SELECT P.id, Q.t FROM P, Q WHERE P.id = Q.pid AND Q.w < 6 AND P.v > 5", {"1|a", "2|b"}},
      {"SELECT Q.t, P.id FROM Q, P WHERE Q.w = 1 AND P.v > 15", {"d|2", "d|3"}},
      // the column named in the ON condition is read even where the
      // select list does not name it
      {"SELECT COUNT(*) AS n FROM P INNER JOIN Q ON P.id = Q.pid", {"3"}},
      {"SELECT * FROM P INNER JOIN Q ON P.id = Q.pid WHERE Q.w = 0", {"2|20|2|0|b"}},
      // a table without rows (and so without data pages) on either side
      {"SELECT P.id, E.x FROM P LEFT JOIN E ON P.id = E.eid WHERE P.v > 10", {"2|Null", "3|Null"}},
      {"SELECT E.x, P.id FROM E RIGHT JOIN P ON E.eid = P.id WHERE P.v < 20", {"Null|1"}},
      {"SELECT P.id FROM E, P WHERE E.eid = P.id", {}},
  };
  ExpectRowsOfEachCase(db, cases);
}

TEST(JoinRows, ErrorsComeAsWhenEveryJoinedRowWasBuiltFirst) {
  SelectDb db(PairTables());
  // The WHERE's error on a joined row is the statement's error.
  const rt::Error where = ErrorOfStatement(db, "SELECT P.id FROM P INNER JOIN Q ON P.id = Q.pid WHERE Q.w <> 0 OR P.v >= Nosuch");
  const rt::Error alone = ErrorOfStatement(db, "SELECT w FROM Q WHERE w <> 0 OR w >= Nosuch");
  EXPECT_EQ(where.number, alone.number);
  EXPECT_EQ(where.description, alone.description);
  // An error of the ON condition on a later pair still comes first.
  const rt::Error on = ErrorOfStatement(db, "SELECT P.id FROM P INNER JOIN Q ON P.id = Q.pid AND P.v < ROUND(Q.w, -1)");
  const rt::Error both = ErrorOfStatement(
      db, "SELECT P.id FROM P INNER JOIN Q ON P.id = Q.pid AND P.v < ROUND(Q.w, -1) WHERE Q.w <> 0 OR P.v >= Nosuch");
  EXPECT_EQ(both.number, on.number);
  EXPECT_EQ(both.description, on.description);
  EXPECT_NE(where.number, on.number);
}

// Right keys that are whole numbers of a narrow span are found by their
// place; the pairs are those the hash finds, which a far key brings back.
TEST(JoinRows, KeysFoundByPlaceMeetAsHashedKeysDo) {
  TestTable d{u"D", {{u"x", 7}, {u"s", 10}}, {}, {}, false};
  for (const auto& [x, text] : std::vector<std::pair<rt::Variant, const char*>>{
           {V(1.0), "1"}, {V(2.5), "2"}, {V(2.0), " 2 "}, {V(-0.0), "0"}, {Nul(), "x"}, {V(4.0), "4.0"},
           {V(-3.0), "-3"}, {V(1e20), "1E+20"}, {V(2.0000001), "two"}})
    d.rows.push_back({x, V(text)});
  TestTable near{u"N", {{u"k"}, {u"w"}}, {}, {}, false};
  for (const auto& [k, w] : std::vector<std::pair<rt::Variant, int32_t>>{
           {V(1), 10}, {V(2), 20}, {V(2), 21}, {V(4), 40}, {Nul(), 50}, {V(-3), 60}, {V(0), 70}})
    near.rows.push_back({k, V(w)});
  TestTable far = near;
  far.name = u"F";
  far.rows.push_back({V(900000000), V(99)});
  SelectDb db({d, near, far});
  for (const std::string join : {"INNER", "LEFT", "RIGHT"})
    for (const std::string on : {"D.x = T.k", "D.s = T.k", "T.k = D.x"}) {
      auto rowsOf = [&](const std::string& table) {
        auto rs = db.Open(rt::U("SELECT D.x, D.s, T.w FROM D " + join + " JOIN " + table + " AS T ON " + on +
                                " WHERE T.w IS NULL OR T.w < 99"));
        return RowTexts(*rs);
      };
      const std::vector<std::string> placed = rowsOf("N");
      EXPECT_EQ(placed, rowsOf("F")) << join << " " << on;
      EXPECT_GE(placed.size(), 5u) << join << " " << on;
    }
}

// A join nested on the left streams its rows into the join above it; the
// errors still come as when the nested join's rows were all made first: its
// own error (as the side's 3078) before any of the join above, and the
// join above's ON error as it comes without the nesting.
TEST(JoinRows, ErrorsOfANestedJoinComeFirst) {
  SelectDb db(PairTables());
  const char* nestedFails = "SELECT P.id FROM (P INNER JOIN Q ON P.id = Q.pid AND P.v < ROUND(Q.w, -1)) ";
  const rt::Error inner = ErrorOfStatement(db, (std::string(nestedFails) + "INNER JOIN Q AS x ON P.id = x.pid").c_str());
  EXPECT_TRUE(rt::IsError(inner, 3078));
  EXPECT_NE(rt::Utf16ToUtf8(inner.description).find("P INNER JOIN Q ON"), std::string::npos)
      << rt::Utf16ToUtf8(inner.description);
  for (const char* above : {"INNER JOIN Nosuch ON P.id = Nosuch.x",
                            "INNER JOIN Q AS x ON P.id = x.pid AND P.v < ROUND(x.w, -1)"}) {
    const rt::Error both = ErrorOfStatement(db, (std::string(nestedFails) + above).c_str());
    EXPECT_EQ(both.number, inner.number) << above;
    EXPECT_EQ(both.description, inner.description) << above;
  }
  const rt::Error missing =
      ErrorOfStatement(db, "SELECT P.id FROM (P INNER JOIN Q ON P.id = Q.pid) INNER JOIN Nosuch ON P.id = Nosuch.x");
  EXPECT_EQ(rt::Utf16ToUtf8(missing.description), "Cannot find table or query 'Nosuch' in JOIN.");
  const rt::Error on = ErrorOfStatement(db, "SELECT P.id FROM P INNER JOIN Q ON P.id = Q.pid AND P.v < ROUND(Q.w, -1)");
  const rt::Error onAbove = ErrorOfStatement(
      db, "SELECT P.id FROM (P INNER JOIN Q AS y ON P.id = y.pid) INNER JOIN Q ON P.id = Q.pid AND "
          "P.v < ROUND(Q.w, -1) WHERE Q.w <> 0 OR P.v >= Nosuch");
  EXPECT_EQ(onAbove.number, on.number);
  EXPECT_EQ(onAbove.description, on.description);
}

TEST(JoinRows, SelectListIsComputedOnTheKeptPairs) {
  SelectDb db(PairTables());
  const RowsCase cases[] = {
      {"SELECT Q.w * 2 AS d, P.v & Q.t AS c FROM P INNER JOIN Q ON P.id = Q.pid WHERE Q.w > 0", {"10|10a", "14|20"}},
      {"SELECT Q.t & '-' & P.id AS c, Q.w FROM Q, P WHERE P.id = Q.pid AND P.v < 25", {"a-1|5", "b-2|0", "-2|7"}},
      // a name on both sides is the first side's; each side by its alias
      {"SELECT v, y.v, x.id + y.id AS s FROM P AS x INNER JOIN P AS y ON x.id = y.id WHERE y.v > 10",
       {"20|20|4", "30|30|6"}},
      {"SELECT P.id, P.id, Q.w FROM P LEFT JOIN Q ON P.id = Q.pid WHERE P.v > 10", {"2|2|0", "2|2|7", "3|3|Null"}},
      {"SELECT DISTINCT P.id FROM P INNER JOIN Q ON P.id = Q.pid", {"1", "2"}},
      {"SELECT Q.t FROM P INNER JOIN Q ON P.id = Q.pid ORDER BY t DESC", {"b", "a", "Null"}},
      {"SELECT TOP 1 Q.w FROM P, Q WHERE P.id = Q.pid AND Q.w > 1", {"5"}},
  };
  ExpectRowsOfEachCase(db, cases);
}

TEST(JoinRows, PushedDownTestsThatRaiseLeaveTheWhereToDecide) {
  SelectDb db(PairTables());
  // The test of Q's rows raises on every row and keeps them: the WHERE
  // then raises for the pairs, as over one table.
  const rt::Error pushed = ErrorOfStatement(db, "SELECT P.id FROM P INNER JOIN Q ON P.id = Q.pid WHERE Q.w >= Nosuch AND P.v > 0");
  const rt::Error alone = ErrorOfStatement(db, "SELECT w FROM Q WHERE w >= Nosuch AND w > -1");
  EXPECT_EQ(pushed.number, alone.number);
  EXPECT_EQ(pushed.description, alone.description);
  // The WHERE's error comes before the select list's.
  const rt::Error list = ErrorOfStatement(db, "SELECT CLng(Q.t) AS r FROM P INNER JOIN Q ON P.id = Q.pid");
  const rt::Error listAlone = ErrorOfStatement(db, "SELECT CLng(t) AS r FROM Q");
  EXPECT_EQ(list.number, listAlone.number);
  const rt::Error both = ErrorOfStatement(
      db, "SELECT CLng(Q.t) AS r FROM P INNER JOIN Q ON P.id = Q.pid WHERE Q.w <> 0 OR P.v >= Nosuch");
  EXPECT_EQ(both.number, alone.number);
  EXPECT_EQ(both.description, alone.description);
  EXPECT_NE(list.description, alone.description) << rt::Utf16ToUtf8(list.description);
}

TEST(JoinRows, AResultHeldInItsStoreReadsAsAListOfRows) {
  std::vector<TestTable> tables = PairTables();
  const std::u16string longText(300, u'z');
  tables[1].rows.push_back({V(3), V(9), rt::Variant(longText)});
  SelectDb db(tables);
  const char* sql = "SELECT Q.t, P.id, Q.w FROM P INNER JOIN Q ON P.id = Q.pid";
  auto rs = db.Open(sql);
  ASSERT_TRUE(rs);
  const std::vector<std::string> expected = {"a|1|5", "b|2|0", "Null|2|7", std::string(300, 'z') + "|3|9"};
  EXPECT_EQ(RowTexts(*rs), expected);
  // The same rows as a list (ORDER BY sorts a list of rows), kinds included.
  auto sorted = db.Open("SELECT Q.t, P.id, Q.w FROM P INNER JOIN Q ON P.id = Q.pid ORDER BY Q.w");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(RowTexts(*sorted), (std::vector<std::string>{"b|2|0", "a|1|5", "Null|2|7", expected[3]}));
  rs->MoveLast();
  sorted->MoveLast();
  EXPECT_EQ(rs->GetFieldValue(1).vartype(), sorted->GetFieldValue(1).vartype());
  EXPECT_EQ(rs->GetFieldValue(0).str(), longText);
  EXPECT_FALSE(rs->Updatable());
  EXPECT_THROW(rs->Edit(), rt::Error);
  // A clone shares the rows and starts on the first; moves are its own.
  auto clone = rs->Clone();
  EXPECT_EQ(clone->RecordCount(), 4);
  EXPECT_EQ(clone->GetFieldValue(0).str(), u"a");
  EXPECT_EQ(rs->AbsolutePosition(), 3);
  rs->MovePrevious();
  EXPECT_TRUE(rs->GetFieldValue(0).isNull());
  try {
    rs->GetFieldValue(3);
    ADD_FAILURE() << "no error for a column out of range";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 9));
  }
  // Requery reads the rows again; Close leaves none.
  rs->SetSourceSql(rt::U(sql));
  rs->Requery();
  EXPECT_EQ(RowTexts(*rs), expected);
  rs->Close();
  EXPECT_THROW(rs->RecordCount(), rt::Error);
  EXPECT_EQ(RowTexts(*clone), expected);
}

}  // namespace
}  // namespace sql::testing
