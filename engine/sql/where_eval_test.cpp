/*
 * Checks what condition texts decide, and which errors they raise, mostly against one fixed row.
 * Eval hands the text, the shared row cursor and the fake database's context to EvaluateCondition;
 * that context keeps subquery results between calls, so the order of evaluations matters once a
 * table changes. The last test instead compiles each condition itself and evaluates the tree
 * through two cursors over the same rows, comparing the outcomes with each other and not with a
 * listed answer.
 */
#include "engine/sql/where_eval.h"

#include <gtest/gtest.h>

#include "automation/date.h"
#include "automation/text.h"
#include "engine/sql/expr_test_util.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/row_expr.h"

namespace sql {
namespace {

using sql::testing::Table;
using sql::testing::FakeDatabase;
using sql::testing::N;
using sql::testing::D;
using sql::testing::S;
using sql::testing::ErrorOf;
using rt::U;

class WhereTest : public ::testing::Test {
 protected:
  WhereTest() {
    // With a Null among the subquery's rows, 9 NOT IN (1, Null) is expected False although no row
    // equals 9.
    db.tables[u"T"] = Table{{u"y"}, {{rt::Variant(int32_t{1})}, {N()}}};
    db.tables[u"U"] = Table{{u"y"}, {{rt::Variant(int32_t{1})}, {D(9)}}};
    db.tables[u"V"] = Table{{u"y"}, {{S("9")}, {S("10")}}};
    // A full-width nine and a four after a space: 9 matches the first, but 4 does not match the
    // second, so width is folded while the space counts.
    db.tables[u"X"] = Table{{u"y"}, {{S("\uFF19")}, {S(" 4")}}};
    db.tables[u"Y"] = Table{{u"y"}, {{D(9.0000001)}, {D(8.9999999)}, {rt::Variant(int64_t{4})}}};
    // The Null comes before the match: 9 IN is still True, 4 NOT IN is False, and a Null left side
    // is False too.
    db.tables[u"Z"] = Table{{u"y"}, {{N()}, {D(9)}}};
  }
  // Amount and Qty differ in integer width, x is Null, Txt holds the word "Null" as text, and the
  // Arabic text starts with another form of alef than the conditions use.
  Table table{{u"Name", u"Amount", u"Qty", u"x", u"Txt", u"d", u"Arabic"},
              {{S("O'Neil"), rt::Variant(int32_t{9}), rt::Variant(int16_t{4}), N(), S("Null"),
                rt::Variant::FromDate(*rt::DateSerialOf(2024, 1, 15)), rt::Variant(u"\u0625\u0633\u0644\u0627\u0645")}}};
  // Built from table, which must stay declared above it: members are initialized in declaration
  // order.
  RowSetCursor row{table.columns, table.rows};
  FakeDatabase db;

  bool Eval(std::u16string_view text) { return EvaluateCondition(text, &row, db.ctx); }
};

TEST_F(WhereTest, Conditions) {
  // "Amount = 9 OR Qty = 0 AND Name = 'zzz'" is True OR (False AND False), so True; grouping the
  // OR first would end False. "Amount > '10'" is True because a text operand makes it a comparison
  // of texts, where "9" sorts after "10". "Txt = null" is True because the column's text meets the
  // operand as written, ignoring case. "d IN (1, 45306)" is True because 45306 is the date serial
  // of 2024-01-15.
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"", true},
      // AND binds tighter than OR; the AND of BETWEEN is not a joining AND
      {"Amount = 1 OR Qty = 4 AND Name = 'zzz'", false},
      {"Amount = 9 OR Qty = 0 AND Name = 'zzz'", true},
      {"Amount BETWEEN 1 AND 10 AND Qty = 4", true},
      {"Amount BETWEEN 1 AND 5 AND Qty = 4", false},
      {"(Amount = 9) AND NOT (Qty = 5)", true},
      {"NOT(Amount = 9 OR Qty = 5)", false},
      // Null meets every predicate with False, except IS NULL
      {"x = 1", false},
      {"x <> 1", false},
      {"x BETWEEN 1 AND 2", false},
      {"x NOT BETWEEN 1 AND 2", false},
      {"x LIKE 'a*'", false},
      {"x NOT LIKE 'a*'", false},
      {"x IN (1)", false},
      {"x NOT IN (1)", false},
      {"x IS NULL", true},
      {"x IS NOT NULL", false},
      {"Amount IS NOT NULL", true},
      {"NOT x = 1", true},
      // texts
      {"Name = 'o''neil'", true},
      {"Name = \"O'Neil\"", true},
      {"Name LIKE 'o%'", true},
      {"Name LIKE 'O_Neil'", true},
      {"Name LIKE '*o''n*'", true},  // the doubled quote is one quote of the pattern
      {"Name LIKE \"O'N*\"", true},
      {"Name LIKE 'o''''n*'", false},
      {"Name LIKE 'O?N*'", true},
      {"Name NOT LIKE 'o*'", false},
      {"Name LIKE '[A-P]*'", true},
      {"Amount > '10'", true},
      {"Arabic = '\u0627\u0633\u0644\u0627\u0645'", true},
      {"Arabic LIKE '\u0627\u0633*'", true},
      // numbers and dates
      {"Amount >= 9", true},
      {"Amount < 9", false},
      {"Amount <> 9", false},
      {"Amount = 9.0", true},
      {"Qty * 2 = 8", true},
      {"-Qty < 0", true},
      {"NOT (-Qty > 0)", true},
      // an operand is read as a column only when it is one name
      {"[t].Qty = 4", true},
      {"Amount + [t].Qty = 4", false},
      {"Amount + [t].Qty = 13", true},
      {"d > #2023-12-01#", true},
      {"d BETWEEN #2024-01-01# AND #2024-01-31#", true},
      {"d NOT BETWEEN #2024-01-01# AND #2024-01-31#", false},
      // lists
      {"Amount IN (1, 9, 12)", true},
      {"Amount NOT IN (1, 2)", true},
      {"Name IN ('o''neil', 'x')", true},
      {"Amount IN (1, 2)", false},
      // lists of numbers in any order, other kinds of values against them
      {"Amount IN (12, 1, 9.0, 3)", true},
      {"Amount IN (9.5, 8.99, 10, -9)", false},
      {"Amount NOT IN (12, 9, 1)", false},
      {"Qty IN (3, Null, 4)", true},
      {"d IN (#2024-01-16#, #2024-01-15#)", true},
      {"d IN (1, 45306)", true},
      {"d IN (45306.5, 45305)", false},
      {"Name IN (1, 2)", false},
      {"Txt NOT IN (2, 1)", true},
      // comparisons with NULL as written
      {"Amount <> NULL", true},
      {"Txt <> NULL", false},
      {"Txt = null", true},
      // subqueries
      {"Amount NOT IN (SELECT y FROM t)", false},
      {"Amount IN (SELECT y FROM u)", true},
      {"Amount NOT IN (SELECT y FROM u)", false},
      {"Amount IN (SELECT y FROM v)", true},
      {"Qty NOT IN (SELECT y FROM v)", true},
      {"Amount IN (SELECT y FROM nosuch)", false},
      // a number meets a text by its text (width ignored), a number by its value
      {"Amount IN (SELECT y FROM x)", true},
      {"Qty IN (SELECT y FROM x)", false},
      {"Amount IN (SELECT y FROM y)", false},
      {"Qty IN (SELECT y FROM y)", true},
      {"Amount IN (SELECT y FROM z)", true},
      {"Qty NOT IN (SELECT y FROM z)", false},
      {"x IN (SELECT y FROM z)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval(U(c.text)), c.expected);
  }
}

TEST_F(WhereTest, Errors) {
  // An unknown column raises 3085 even under IS NULL, whereas a form reference without a value is
  // accepted there as Null.
  const struct {
    const char* text;
    int32_t number;
    const char* description;  // nullptr: not checked
  } cases[] = {
      {"Amount < NULL", 3061, "Unsupported comparison operator: <"},
      {"Active", 3061, "Unsupported WHERE predicate: Active"},
      {"[Forms]![F]![Txt] = 1", 3061, "Too few parameters. Expected 1."},
      {"Amount > [Forms]![F]![Txt]", 3061, "Too few parameters. Expected 1."},
      {"Amount BETWEEN 1 AND [TempVars]![Top]", 3061, "Too few parameters. Expected 1."},
      {"Nosuch IS NULL", 3085, nullptr},
      {"Nosuch = 1", 3085, nullptr},
      {"Nosuch IN (1, 2)", 3085, nullptr},
      {"Nosuch LIKE 'a*'", 3085, nullptr},
      {"Amount = Nosuch", 3085, nullptr},
      {"Amount IN ()", 9, nullptr},
      // An operand left out is a syntax error, never a predicate that holds
      {"( )", 3075, nullptr},
      {"Amount = 1 OR", 3075, nullptr},
      {"AND Amount = 1", 3075, nullptr},
      {"Amount = 1 OR ()", 3075, nullptr},
      {"Amount =", 3075, nullptr},
      {"Amount BETWEEN AND 5", 3075, nullptr},
      {"Amount IN (1, , 2)", 3075, nullptr},
      {"Name LIKE", 3075, nullptr},
      {"IS NULL", 3075, nullptr},
      {"Name LIKE '", 5, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const rt::Error e = ErrorOf([&] { Eval(U(c.text)); });
    EXPECT_EQ(e.number, c.number);
    // The source is checked only along with a description, which in this table means the 3061
    // rows; the other rows pin the number alone.
    if (c.description) {
      EXPECT_EQ(e.description, U(c.description));
      EXPECT_EQ(e.source, u"ExprEngine.EvaluateWhereCondition");
    }
  }
}

// IS NULL accepts a reference that would raise 3061 in a comparison, and counts it as Null. Once 9
// is stored, the same reference equals Amount and IS NOT NULL turns True.
TEST_F(WhereTest, FormReferencesWithoutValues) {
  EXPECT_TRUE(Eval(u"[Forms]![F]![Txt] IS NULL"));
  EXPECT_FALSE(Eval(u"[Forms]![F]![Txt] IS NOT NULL"));
  db.references.SetReferenceValue(u"[Forms]![F]![Txt]", rt::Variant(int32_t{9}));
  EXPECT_TRUE(Eval(u"Amount = [Forms]![F]![Txt]"));
  EXPECT_TRUE(Eval(u"[Forms]![F]![Txt] IS NOT NULL"));
}

TEST_F(WhereTest, SubqueryRunsOncePerContextAndMatchesByTheSameRules) {
  // Each row matches one column by a different rule: letter case, form of alef, date, Double
  // against a 16-bit integer, full-width letters. None equals Amount's 9, so the NOT condition
  // holds as well.
  db.tables[u"W"] = Table{{u"y"},
                          {{S("o'neil")},
                           {rt::Variant(u"\u0627\u0633\u0644\u0627\u0645")},
                           {rt::Variant::FromDate(*rt::DateSerialOf(2024, 1, 15))},
                           {D(4.0)},
                           {S("\uFF4E\uFF55\uFF4C\uFF4C")}}};
  for (const char* text : {"Name IN (SELECT y FROM w)", "Arabic IN (SELECT y FROM w)", "d IN (SELECT y FROM w)",
                           "Qty IN (SELECT y FROM w)", "Txt IN (SELECT y FROM w)", "NOT Amount IN (SELECT y FROM w)"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Eval(U(text)));
  }
  // The six conditions contain the same SELECT, so the first one runs it and the other five reuse
  // its rows.
  EXPECT_EQ(db.statements.size(), 1u);
  // A new context (a new statement) runs the subquery again and sees its
  // rows as they are now.
  db.tables[u"W"].rows.push_back({D(9)});
  EXPECT_FALSE(Eval(u"Amount IN (SELECT y FROM w)"));
  // A copied context would carry the kept results along; dropping them is what makes the copy act
  // as a new statement.
  ExprContext next = db.ctx;
  next.subqueries.reset();
  EXPECT_TRUE(EvaluateCondition(u"Amount IN (SELECT y FROM w)", &row, next));
  EXPECT_EQ(db.statements.size(), 2u);
}

// A default-made context has nothing to run a SELECT with, so the condition raises 5 although the
// fixture's database holds table T.
TEST_F(WhereTest, SubqueryNeedsAnExecutor) {
  ExprContext bare;
  EXPECT_EQ(ErrorOf([&] { EvaluateCondition(u"Amount IN (SELECT y FROM t)", &row, bare); }).number, 5);
}

TEST_F(WhereTest, IifUsesTheConditionRules) {
  EXPECT_TRUE(EvaluateRowExpr(u"IIF(Name LIKE 'o*' AND Amount IN (9), 1, 2)", &row, db.ctx) == D(1));
}

// A cursor over the same rows that gives values only by copy, so that a
// condition is decided the general way.
class CopyingCursor final : public RowCursor {
 public:
  // Whatever RowCursor offers beyond the overrides below keeps its base behaviour. Forwarding an
  // accessor that exposes the stored value would send both sides of the comparison down the same
  // route and leave the test checking nothing.
  explicit CopyingCursor(RowSetCursor& rows) : rows_(rows) {}
  int32_t ColumnCount() const override { return rows_.ColumnCount(); }
  std::u16string ColumnName(int32_t i) const override { return rows_.ColumnName(i); }
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override { return rows_.FieldValue(name); }
  rt::Variant FieldValueAt(int32_t i) const override { return rows_.FieldValueAt(i); }
  int32_t RecordCount() const override { return rows_.RecordCount(); }
  bool Eof() const override { return rows_.Eof(); }
  void MoveFirst() override { rows_.MoveFirst(); }
  void MoveNext() override { rows_.MoveNext(); }
  int32_t ColumnOf(std::u16string_view name) const override { return rows_.ColumnOf(name); }
  std::optional<rt::Variant> FieldValueOf(int32_t at) const override { return rows_.FieldValueOf(at); }

 private:
  // Borrowed, with no position of its own: moving the wrapped cursor moves this one too, which is
  // why the test loop advances only held.
  RowSetCursor& rows_;
};

// A column compared with a number reads the value the cursor holds; every
// kind of value decides as it does when the value is copied.
TEST_F(WhereTest, HeldValuesDecideAsCopiedOnes) {
  const std::vector<std::u16string> columns{u"v"};
  // Fives of several types sit beside padded and non-numeric texts, a Null, a default-made
  // Variant, a Boolean and a date, so conversions are exercised as well as ordering.
  const RowSet rows{{rt::Variant(int32_t{5})},  {rt::Variant(int16_t{-3})}, {D(5.5)},
                    {rt::Variant(uint8_t{7})},   {rt::Variant(float{2.5f})}, {rt::Variant(int64_t{5})},
                    {S("5")},                    {S(" 12 ")},                {S("abc")},
                    {N()},                       {rt::Variant()},            {rt::Variant(true)},
                    {rt::Variant::FromDate(2)},  {rt::Variant(rt::Currency::FromDouble(5))}};
  RowSetCursor held(columns, rows);
  CopyingCursor copied(held);
  for (const char* text : {"v = 5", "v <> 5", "v < 5", "v > 5", "v <= 2.5", "v >= -3", "[v] < 6 AND v > 1",
                           "NOT v = 5", "v IN (5, 7)", "v = 5E0", "v = [v]", "v < v + 1"}) {
    SCOPED_TRACE(text);
    // One tree serves all rows and both cursors, so a value remembered from one evaluation would
    // show up as a mismatch in a later one.
    const CondTree tree = CompileCondition(U(text), db.ctx);
    size_t i = 0;
    for (held.MoveFirst(); !held.Eof(); held.MoveNext(), ++i) {
      SCOPED_TRACE(i);
      // The answer, or the number of the error raised.
      const auto decide = [&](RowCursor& row) -> std::pair<bool, int32_t> {
        // Pairing the answer with the error number keeps a plain False (false, 0) apart from a
        // raised error (false, number).
        try {
          return {Evaluate(*tree, &row, db.ctx), 0};
        } catch (const rt::Error& e) {
          return {false, e.number};
        }
      };
      // Passes when both routes agree, even on an error; which answer is right is not tested here.
      EXPECT_EQ(decide(held), decide(copied));
    }
  }
}

}  // namespace
}  // namespace sql
