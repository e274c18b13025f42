/*
 * Checks the SQL text scanners against small texts with an exact expected result for each. Except
 * for the full-width checks, a test loops over a table of rows, turns the narrow texts into UTF-16
 * with U, calls the scanner and prints the row's text on a mismatch, so a failure names its row.
 * The EXPECT macros do not end the loop, so one run reports later failing rows too. The tests
 * share only the PosCase row type and keep no state, so their order does not matter.
 */
#include "engine/sql/sql_scanner.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/text.h"

namespace sql {
namespace {

using rt::U;
using rt::Variant;

// Row for the scanners that return a position. The AND test leaves word empty because
// FindTopLevelAnd takes no keyword.
struct PosCase {
  const char* text;
  const char* word;
  int32_t want;
};

// In the first row the quoted text covers positions 8 to 15, so the OR at 11 is passed over and
// the one at 17 is the result; the OR after "= 1" is also at the top level but comes later. In "a
// 'It''s OR' OR b" the doubled quote must not close the text, or the OR at 10 would be found
// instead of the one at 14.
TEST(SqlScanner, FindTopLevelKeyword) {
  const PosCase cases[] = {
      {"Name = 'A OR B' OR [X OR] = 1 OR (a OR b)", "OR", 17},  // not inside quotes, brackets or parentheses
      {"'A OR B' OR x", "OR", 10},
      {"[X OR] = 1", "OR", 0},
      {"(a OR b)", "OR", 0},
      {"SELECTOR x", "SELECT", 0},
      {"a ORDER b", "OR", 0},
      {"x BETWEEN(1) AND 2", "BETWEEN", 3},  // "(" after the word delimits it
      {"(a)OR(b)", "OR", 4},                 // ")" before the word delimits it
      {"[A]OR[B]", "OR", 0},                 // "]" does not
      {"a or b", "OR", 3},
      {"a\tOR\nb", "OR", 3},
      {"x NOT BETWEEN 1 AND 2", "NOT BETWEEN", 3},
      {"OR", "OR", 1},
      {"OR", "ORDER", 0},
      {"'abc OR d", "OR", 0},  // an unclosed quote hides the rest
      {"a 'It''s OR' OR b", "OR", 14},
      {"", "OR", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindTopLevelKeyword(U(c.text), U(c.word)), c.want) << c.text;
}

// Each full-width character is one UTF-16 unit, so positions equal those of the plain spelling:
// the quotes stand at 1 and 8, and the OR after them starts at 10.
TEST(SqlScanner, FullWidthFormsActLikePlainOnes) {
  EXPECT_EQ(FindTopLevelKeyword(u"a \uFF2F\uFF32 b", u"OR"), 3);             // full-width keyword
  EXPECT_EQ(FindTopLevelKeyword(u"\uFF07a OR b\uFF07 OR c", u"OR"), 10);     // full-width quotes
  EXPECT_EQ(FindTopLevelKeyword(u"\uFF08a OR b\uFF09 OR c", u"OR"), 10);     // full-width parentheses
  EXPECT_EQ(FindTopLevelKeyword(u"a\u3000OR\u3000b", u"OR"), 3);             // ideographic blanks delimit
  EXPECT_EQ(SplitTopLevelCommas(u"a\uFF0Cb"), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(FindSqlComparisonOperator(u"a \uFF1D b", u"="), 3);
  EXPECT_EQ(StripOuterParens(u"\uFF08x\uFF09"), u"x");
}

// In the first row the AND at 22 belongs to the BETWEEN, so the search goes on to the one at 37.
// An AND before the BETWEEN is a joining one: "a = 1 AND b BETWEEN 1 AND 2" gives 7.
TEST(SqlScanner, FindTopLevelAndSkipsTheAndOfBetween) {
  const PosCase cases[] = {
      {"d BETWEEN #1/1/2020# AND #2/1/2020# AND x = 1", "", 37},
      {"a BETWEEN 1 AND 2", "", 0},
      {"x BETWEEN(1) AND 2 AND y = 1", "", 20},
      {"a = 1 AND b = 2", "", 7},
      {"a = 1 AND b BETWEEN 1 AND 2", "", 7},
      {"'a AND b'", "", 0},
      {"(a AND b)", "", 0},
      {"a BAND b", "", 0},
      {"ab", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindTopLevelAnd(U(c.text)), c.want) << c.text;
}

// The date in "#1=2# = d" covers positions 1 to 5, which rules out the "=" at 3 and leaves 7. If
// the "#" of "[Part#] = 5" opened a date, that date would stay open to the end and the result
// would be 0 instead of 9.
TEST(SqlScanner, FindSqlComparisonOperator) {
  const PosCase cases[] = {
      {"a = 'x=y'", "=", 3},
      {"'x=y' = a", "=", 7},
      {"\"x=y\" = a", "=", 7},
      {"#1=2# = d", "=", 7},   // inside a #date# nothing is found
      {"f(a=b) = c", "=", 8},  // nor inside parentheses
      {"a <> b", "<>", 3},
      {"a <> b", ">", 4},      // no word delimiting: callers try "<>" first
      {"a = b", "<", 0},
      {"[Part#] = 5", "=", 9},  // a "#" inside a bracketed name opens no date
      {"[a<b] < 3", "<", 7},    // nor does a bracketed name offer an operator
      {"[Order Date] >= #1/2/2024#", ">=", 14},
  };
  for (const auto& c : cases) EXPECT_EQ(FindSqlComparisonOperator(U(c.text), U(c.word)), c.want) << c.text;
}

// The open quote of "'a,b" runs to the end of the text, so its comma belongs to the one item and
// does not split it.
TEST(SqlScanner, SplitTopLevelCommas) {
  using V = std::vector<std::u16string>;
  const std::pair<const char*, V> cases[] = {
      {"1, 'a,b', [c,d], f(1,2),", V{u"1", u"'a,b'", u"[c,d]", u"f(1,2)"}},
      {"", V{}},
      {",a", V{u"", u"a"}},
      {"a,,b", V{u"a", u"", u"b"}},
      {" a , b ", V{u"a", u"b"}},
      {"'a,b", V{u"'a,b"}},
      {"\"x,y\", z", V{u"\"x,y\"", u"z"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(SplitTopLevelCommas(U(text)), want) << text;
}

// "(a) AND (b)" starts and ends with a parenthesis, but the first one closes at position 3;
// removing the outer characters would leave "a) AND (b". "( (a = 1) )" needs a trim between the
// two rounds, since its inner text starts with a blank once the outer pair is gone.
TEST(SqlScanner, StripOuterParens) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ((x))  ", "x"},
      {"(a) AND (b)", "(a) AND (b)"},
      {"(')')", "')'"},
      {"( (a = 1) )", "a = 1"},
      {"((a) OR (b))", "(a) OR (b)"},
      {"()", ""},
      {"(a", "(a"},
      {"x", "x"},
      {"(\"(\")", "\"(\""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(StripOuterParens(U(text)), U(want)) << text;
}

TEST(SqlScanner, MatchFunctionCall) {
  struct Case {
    const char* expr;
    bool ok;
    const char* inner;
  };
  const Case cases[] = {
      {"nz( [a] , 0 )", true, "[a] , 0"},
      {"NZ(a) & NZ(b)", false, ""},
      {"NZ(')')", true, "')'"},
      {"NZ()", true, ""},
      {"NZ(", false, ""},
      {"NZ(a", false, ""},
      {"DNZ(a)", false, ""},
      {"  NZ(f(x), g(y))  ", true, "f(x), g(y)"},
  };
  for (const auto& c : cases) {
    // A marker text rather than an empty one: "NZ()" succeeds with an empty inner, and a failing
    // call that cleared inner would go unnoticed if it had started out empty.
    std::u16string inner = u"untouched";
    EXPECT_EQ(MatchFunctionCall(U(c.expr), u"NZ(", inner), c.ok) << c.expr;
    EXPECT_EQ(inner, c.ok ? U(c.inner) : u"untouched") << c.expr;
  }
}

// Both functions run on the same row, which shows that they cut at the same dot: " a.b.c " is cut
// at the last one into "a.b" and "c".
TEST(SqlScanner, BareNamesAndQualifiers) {
  struct Case {
    const char* name;
    const char* bare;
    const char* qualifier;
  };
  const Case cases[] = {
      {"[Orders].[Order ID]", "Order ID", "Orders"},
      {"Total", "Total", ""},
      {"[o].[x]", "x", "o"},
      {".x", "x", ""},
      {" a.b.c ", "c", "a.b"},
      {"[My Table]", "My Table", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetBareName(U(c.name)), U(c.bare)) << c.name;
    EXPECT_EQ(GetNameQualifier(U(c.name)), U(c.qualifier)) << c.name;
  }
}

TEST(SqlScanner, IsSingleName) {
  for (const char* name : {"x", " [Order ID] ", "t.x", "[t].[x]", "a.b.c", "Order ID", "[a+b]", "Part#"})
    EXPECT_TRUE(IsSingleName(U(name))) << name;
  // "t." and ".x" have an empty part, "[]" an empty bracketed one, and "[a]b" and "x.[y]z" go on
  // after the closing bracket without a dot.
  for (const char* text : {"", "a + t.x", "-x", "+x", "NZ(x)", "t.", ".x", "[x", "[]", "[a]b", "'x'", "a&b", "x.[y]z",
                           "Forms!F!x", "a, b", "x=1"})
    EXPECT_FALSE(IsSingleName(U(text))) << text;
}

TEST(SqlScanner, IsQuotedLiteral) {
  const std::pair<const char*, bool> cases[] = {
      {"'O''Neil'", true}, {"'a'b'", false},     {"'abc", false},  {"''", true},
      {"'", false},        {"\"a\"\"b\"", true}, {"'a\"b'", true}, {"'ab''", true},  // the pair may end on the closing quote
      {"'a' & 'b'", false}, {"abc", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(IsQuotedLiteral(U(text)), want) << text;
}

// Serial 45293 is 2 January 2024, so "#1/2/2024#" is read month first and agrees with
// "#2024-01-02#". The type follows the spelling as well as the value: "2.0" is a Double for its
// point, while "1E3" has none, reads as a whole number and is a Long.
TEST(SqlScanner, ParseSqlLiteral) {
  const std::pair<const char*, Variant> cases[] = {
      {"null", Variant::Null()},
      {"  ", Variant::Null()},
      {"Yes", Variant(true)},
      {"TRUE", Variant(true)},
      {"no", Variant(false)},
      {"'It''s'", Variant(u"It's")},
      {"\"say \"\"hi\"\"\"", Variant(u"say \"hi\"")},
      {"'a\"\"b'", Variant(u"a\"b")},  // both undoublings apply whichever quote encloses
      {"#1/2/2024#", Variant::FromDate(45293)},
      {"#2024-01-02#", Variant::FromDate(45293)},
      {"#45000#", Variant::FromDate(45000)},  // a plain number is a date serial
      {"12", Variant(int32_t{12})},
      {" -3 ", Variant(int32_t{-3})},
      {"12.5", Variant(12.5)},
      {"2.0", Variant(2.0)},
      {"&H10", Variant(int32_t{16})},
      {"1E3", Variant(int32_t{1000})},
      {"1E-5", Variant(1e-5)},  // a fraction stays a Double
      {"1E+30", Variant(1e30)},  // so does an exponent beyond the LongLong range
      {"-2E+19", Variant(-2e19)},
      {"abc", Variant(u"abc")},
      {"a b", Variant(u"a b")},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseSqlLiteral(U(text)), want) << text;
}

TEST(SqlScanner, ParseSqlLiteralErrors) {
  // 9223372036854775808 is one more than the largest LongLong, the smallest positive whole number
  // that raises 6.
  const std::pair<const char*, int32_t> cases[] = {{"'", 5}, {"\"", 5}, {"99999999999999999999", 6}, {"9223372036854775808", 6}};
  for (const auto& [text, number] : cases) {
    try {
      ParseSqlLiteral(U(text));
      // Reached only when the call returns without raising; without it such a row would pass
      // unnoticed.
      ADD_FAILURE() << text;
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, number) << text;
    }
  }
  // The lowest Long is written as a subtraction because 2147483648 itself does not fit an int32_t.
  EXPECT_EQ(ParseSqlLiteral(u"-2147483648"), Variant(int32_t{-2147483647 - 1}));
  // Whole numbers beyond the Long range are LongLongs, exactly.
  EXPECT_EQ(ParseSqlLiteral(u"-2147483649"), Variant(int64_t{-2147483649}));
  // This is 2 to the power 53, plus 1, which a Double cannot hold: a reading that went through a
  // Double would end in 2 instead of 3.
  EXPECT_EQ(ParseSqlLiteral(u"9007199254740993"), Variant(int64_t{9007199254740993}));
}

// Numbers are expected as Doubles here, so "ID = 5" gives 5.0 where ParseSqlLiteral gives a Long
// for "5". The row "d = #notadate#" must return False without raising, as an error would end the
// test.
TEST(SqlScanner, TokenizePredicate) {
  struct Case {
    const char* condition;
    const char* table;
    bool ok;
    const char* column;
    Variant value;
  };
  const Case cases[] = {
      {"([t].[ID] = 5)", "t", true, "ID", Variant(5.0)},
      {"([t].[ID] = 5)", "u", false, "", {}},
      {"T.id = 5", "t", true, "id", Variant(5.0)},  // qualifier case ignored
      {"ID = 5", "u", true, "ID", Variant(5.0)},
      {"ID >= 5", "t", false, "", {}},
      {"ID = 5 AND x = 1", "t", false, "", {}},
      {"ID IN (5)", "t", false, "", {}},
      {"Name = 'O''Neil'", "t", true, "Name", Variant(u"O'Neil")},
      {"Name = 'a' & 'b'", "t", false, "", {}},  // an expression, not one literal
      {"Name = \"x\"", "t", false, "", {}},
      {"d = #1/2/2024#", "t", true, "d", Variant::FromDate(45293)},
      {"d = #notadate#", "t", false, "", {}},
      {"x = y", "t", false, "", {}},
      {"= 5", "t", false, "", {}},
      {"x =", "t", false, "", {}},
      {"[Part#] = 3", "t", true, "Part#", Variant(3.0)},
      {"Order ID = 3", "t", true, "Order ID", Variant(3.0)},
      {"t.ID + a = 3", "t", false, "", {}},  // an expression is no column
      {"-ID = 3", "t", false, "", {}},
      {"", "t", false, "", {}},
  };
  for (const auto& c : cases) {
    std::u16string column = u"-";
    Variant value(u"-");
    EXPECT_EQ(TokenizePredicate(U(c.condition), U(c.table), column, value), c.ok) << c.condition;
    if (c.ok) {
      EXPECT_EQ(column, U(c.column)) << c.condition;
      EXPECT_EQ(value, c.value) << c.condition;
    } else {
      // A failed call must leave column as it was; value is not checked in that case.
      EXPECT_EQ(column, u"-") << c.condition;
    }
  }
}

// The result counts from the start of the text, not from start: searching "SUM(a)+SUM(b)" from 2
// passes the call at 1 and gives 8.
TEST(SqlScanner, FindFunctionPrefixFindsWholeIdentifiersOnly) {
  struct Case {
    const char* text;
    const char* prefix;
    int32_t start;
    int32_t want;
  };
  const Case cases[] = {
      {"DCOUNT(x) + COUNT(y)", "COUNT(", 1, 13},
      {"dcount(x)", "COUNT(", 1, 0},
      {"Sum(a)/Count(*)", "COUNT(", 1, 8},
      {"SUM(a)+SUM(b)", "SUM(", 2, 8},
      {"x_SUM(a)", "SUM(", 1, 0},
      {"[x]MAX(a)", "MAX(", 1, 4},
      {"DMIN(a) + \u00E9MIN(b)", "MIN(", 1, 0},  // a letter of any script joins the identifier
  };
  for (const auto& c : cases) EXPECT_EQ(FindFunctionPrefix(U(c.text), U(c.prefix), c.start), c.want) << c.text;
}

}  // namespace
}  // namespace sql
