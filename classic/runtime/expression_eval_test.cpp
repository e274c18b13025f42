/*
 * Tests expression evaluation from the outside in: whole texts with their results, errors and
 * history, then argument splitting, then the statements built for the domain functions. The last
 * test runs those statements in an in-memory SQLite database filled with the same rows and
 * compares the answers with those of the domain functions. That gives expected values which do not
 * come from the engine under test. Numbers from both sides pass through one formatter, so they can
 * be compared as text.
 */
#include "classic/runtime/expression_eval.h"

#include <sqlite3.h>

#include "automation/conv.h"
#include "classic/runtime/domain_aggregates.h"
#include "classic/runtime/runtime_test_util.h"
#include "shell_core/shell_state.h"
#include "vba/session.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

struct Outcome {
  bool ok;
  std::string result;
  std::string error;
};
// Gathers the return value and both output texts, so that a case can also check that the text it
// does not expect is empty.
Outcome Eval(const objects::DatabasePtr& db, std::u16string_view text, std::vector<std::u16string>* history = nullptr) {
  std::u16string result, error;
  const bool ok = EvaluateExpressionText(db, text, result, error, history);
  return {ok, Utf8(result), Utf8(error)};
}

TEST(ExpressionEvaluation, ResultsErrorsAndHistory) {
  ScratchDb s(testing::OrdersTable(12));
  // The expected figures agree with an Amount of 1.5 times Id: Ids 1 to 12 add up to 78, and 78 *
  // 1.5 = 117, while the first two rows average (1.5 + 3) / 2 = 2.25. "Id > 4" leaves Ids 5 to 12,
  // which is 8 rows.
  struct Case {
    std::u16string input;
    bool ok;
    std::string text;  // the result, or the error text
  } cases[] = {
      {u"=1+2", true, "3"},
      {u"  ?  (1+2)", true, "3"},
      {u"?DCount('*','Orders')", true, "12"},
      {u"dcount(\"*\", \"Orders\", \"Id > 4\")", true, "8"},
      {u"DSum('Amount','Orders')", true, "117"},
      {u"DAvg('Amount','Orders','Id <= 2')", true, "2.25"},
      {u"DMax('Id','Orders')", true, "12"},
      {u"DLookup('Customer','Orders','Id=5')", true, "<NULL>"},
      {u"DLookup('Customer','Orders','Id=4')", true, "C1"},
      {u"DLookup('Customer','Nowhere')", true, "<NULL>"},
      {u"DCount('*','Nowhere')", true, "0"},
      {u"'a' & 'b'", true, "ab"},
      {u"Null", true, "<NULL>"},
      {u"?", false, "Empty expression."},
      {u"= ", false, "Empty expression."},
      // A domain call followed by more text is refused, never answered with
      // the bare aggregate.
      {u"DCount('*','Orders') + 1", false,
       "Expression Error: DCount cannot be combined with more text in one expression: + 1"},
      // A column the rule would bracket although it is no name.
      {u"DAvg('Amount*2','Orders')", false,
       "Expression Error: DAvg cannot use the expression 'Amount*2' as its column: write the field names in it in "
       "brackets."},
  };
  for (const Case& c : cases) {
    const Outcome o = Eval(s.db, c.input);
    EXPECT_EQ(o.ok, c.ok) << Utf8(c.input);
    EXPECT_EQ(c.ok ? o.result : o.error, c.text) << Utf8(c.input);
    // A success must leave the error text empty, and a failure must leave the result empty.
    EXPECT_EQ(c.ok ? o.error : o.result, "") << Utf8(c.input);
  }

  // The name is not a domain function, so the text goes to the engine as a SELECT. The wording of
  // the error is the engine's own, so only the prefix is compared.
  const Outcome bad = Eval(s.db, u"NoSuchFunction(1)");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error.rfind("Expression Error: ", 0), 0u) << bad.error;
  // Something must follow the prefix, or the user would get no reason for the failure.
  EXPECT_GT(bad.error.size(), std::string("Expression Error: ").size());

  std::vector<std::u16string> history;
  EXPECT_TRUE(Eval(s.db, u"?DCount('*','Orders')", &history).ok);
  EXPECT_TRUE(Eval(s.db, u"=  1+2 ", &history).ok);
  EXPECT_FALSE(Eval(s.db, u"?", &history).ok);  // failures leave no line
  EXPECT_TRUE(Eval(s.db, u"1+1").ok);            // no log given, none kept
  // An ASSERT, because the lines below index the vector and must not run when it is shorter.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(Utf8(history[0]), "? DCount('*','Orders')  ==>  12");
  // The logged text is the trimmed expression behind "? ", whichever mark the input began with.
  EXPECT_EQ(Utf8(history[1]), "? 1+2  ==>  3");
}

// Without a database, domain calls still succeed with their neutral values, 0 for a count and
// "<NULL>" for a lookup. Plain arithmetic fails, since it needs the engine to run a SELECT.
TEST(ExpressionEvaluation, WithoutDatabase) {
  const Outcome count = Eval(nullptr, u"?DCount('*','Orders')");
  EXPECT_TRUE(count.ok);
  EXPECT_EQ(count.result, "0");
  const Outcome lookup = Eval(nullptr, u"DLookup('a','b')");
  EXPECT_TRUE(lookup.ok);
  EXPECT_EQ(lookup.result, "<NULL>");
  const Outcome sum = Eval(nullptr, u"?1+2");
  EXPECT_FALSE(sum.ok);
  EXPECT_EQ(sum.error, "Open a database to evaluate domain or SQL expressions.");
}

TEST(ExpressionEvaluation, ArgumentsAndQuotes) {
  // Only a matching pair is removed. A lone quote, an unclosed one and a mixed pair all stay, and
  // a doubled quote inside is not reduced to one.
  struct Case {
    std::u16string in;
    std::string out;
  } unquote[] = {{u"  'abc'  ", "abc"}, {u"\"", "\""}, {u"'abc", "'abc"}, {u"\"a\"\"b\"", "a\"\"b"}, {u"'x\"", "'x\""}};
  for (const Case& c : unquote) EXPECT_EQ(Utf8(UnquoteText(c.in)), c.out) << c.out;

  const auto a = SplitDomainArguments(u"'City', \"Customers\" ,'[Country] IN (1,2)'");
  EXPECT_EQ(Utf8(a[0]), "City");
  EXPECT_EQ(Utf8(a[1]), "Customers");
  // The third piece ends at the comma inside the IN list. Its opening quote then has no partner,
  // so it is kept.
  EXPECT_EQ(Utf8(a[2]), "'[Country] IN (1");  // every comma splits
  const auto one = SplitDomainArguments(u" 'Orders' ");
  EXPECT_EQ(Utf8(one[0]), "Orders");
  EXPECT_EQ(one[1], u"");
  EXPECT_EQ(one[2], u"");
}

TEST(DomainAggregates, StatementsByRule) {
  using F = DomainFunction;
  // These cases compare text only and need no database. They cover when a column is bracketed,
  // when it stays as written, and that criteria made of blanks add no WHERE.
  struct Case {
    F f;
    std::u16string expression, domain, criteria;
    std::string sql;
  } cases[] = {
      {F::Count, u"*", u"Orders", u"", "SELECT COUNT(*) AS CntVal FROM [Orders]"},
      {F::Count, u"", u"Orders", u"", "SELECT COUNT(*) AS CntVal FROM [Orders]"},
      {F::Count, u" * ", u"Orders", u"  ", "SELECT COUNT(*) AS CntVal FROM [Orders]"},
      {F::Count, u"OrderID", u"Orders", u"CustomerID = 5",
       "SELECT COUNT([OrderID]) AS CntVal FROM [Orders] WHERE CustomerID = 5"},
      {F::Count, u"[a]+[b]", u"Orders", u" x = 1", "SELECT COUNT([a]+[b]) AS CntVal FROM [Orders] WHERE  x = 1"},
      {F::Sum, u"Quantity*UnitPrice", u"Lines", u"", "SELECT SUM(Quantity*UnitPrice) AS SumVal FROM [Lines]"},
      {F::Avg, u"[Quantity]*[UnitPrice]", u"Lines", u"", "SELECT AVG([Quantity]*[UnitPrice]) AS AvgVal FROM [Lines]"},
      {F::Lookup, u"City", u"Customers", u"CustomerID=5", "SELECT [City] FROM [Customers] WHERE CustomerID=5"},
      {F::Lookup, u"*", u"Customers", u"", "SELECT * FROM [Customers]"},
      {F::Min, u"Len(City)", u"Customers", u"   ", "SELECT MIN(Len(City)) AS MinVal FROM [Customers]"},
      {F::Max, u"Unit Price", u"Order Lines", u"", "SELECT MAX([Unit Price]) AS MaxVal FROM [Order Lines]"},
      // Names with "]" have it doubled; a bracketed domain is kept as given.
      {F::Lookup, u"a]b", u"x]y", u"", "SELECT [a]]b] FROM [x]]y]"},
      {F::Count, u"*", u"[Orders]", u"", "SELECT COUNT(*) AS CntVal FROM [Orders]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(DomainStatement(c.f, c.expression, c.domain, c.criteria)), c.sql) << c.sql;

  // Bracketing these would name fields that do not exist: refused.
  struct Refused {
    F f;
    std::u16string expression;
  } refused[] = {{F::Avg, u"Quantity*UnitPrice"}, {F::Count, u"Len(City)"}, {F::Lookup, u"a+b"}, {F::Min, u"a/2"}};
  // Each expression has a character that the function's own rule does not let through. Len(City)
  // is refused for DCount but accepted for DMin above, because only the latter's rule lists "(".
  for (const Refused& r : refused) {
    try {
      DomainStatement(r.f, r.expression, u"T", u"");
      // Reached only when nothing was raised, which is the failure being looked for. The loop then
      // goes on to the next expression.
      ADD_FAILURE() << Utf8(r.expression) << " was accepted";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 3075)) << Utf8(r.expression);
    }
  }
}

// The same rows in SQLite: each aggregate's statement, which both dialects
// read alike, gives the same answer through the window's domain functions.
class SqliteRows {
 public:
  // Takes the statements that also fill the scratch database and rewrites them for SQLite, so both
  // sides hold the same rows.
  explicit SqliteRows(const std::vector<std::u16string>& statements) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    for (const auto& s : statements) {
      std::string sql = Utf8(s);
      // Date literals stand between "#" marks in the Access dialect, while SQLite takes them as
      // quoted text. Each "#" in a statement is replaced, so the test rows must not contain one in
      // their data.
      for (auto& c : sql)
        if (c == '#') c = '\'';
      // The leading blank keeps a match from starting inside a longer word. The replacement
      // contains none of the three type names, so the inner loop comes to an end.
      for (const char* type : {" LONG", " DOUBLE", " DATETIME"}) {
        size_t at;
        while ((at = sql.find(type)) != std::string::npos) sql.replace(at, std::string(type).size(), " NUMERIC");
      }
      EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
  }
  ~SqliteRows() { sqlite3_close(db_); }
  // The first column of the first row as text ("NULL" for Null, numbers %.9g).
  std::string First(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    // Keeps an empty result apart from a row holding Null. A DLookup case must therefore match a
    // row, as its function answers Null for both.
    std::string out = "no row";
    // A failed prepare leaves the statement null, and the EXPECT above does not stop the function,
    // so the pointer is tested before stepping.
    if (st && sqlite3_step(st) == SQLITE_ROW) {
      switch (sqlite3_column_type(st, 0)) {
        case SQLITE_NULL:
          out = "NULL";
          break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          out = Number(sqlite3_column_double(st, 0));
          break;
        default:
          // SQLite owns this text and releases it with the statement, so it is copied into out
          // before the finalize below.
          out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
    }
    // Needed on every call, because sqlite3_close refuses to close a connection that still has
    // open statements. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    return out;
  }
  static std::string Number(double d) {
    char buf[64];
    // Nine significant digits hide tiny rounding differences between the engines, and a whole
    // number prints alike whether it came as an integer or a double.
    std::snprintf(buf, sizeof buf, "%.9g", d);
    return buf;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Brings a Variant into the same form as SqliteRows::First, with "NULL" for Null and numbers
// through the shared formatter.
std::string Shown(const rt::Variant& v) {
  if (v.isNull()) return "NULL";
  if (v.isNumberKind()) return SqliteRows::Number(rt::ToDouble(v));
  return Utf8(rt::ToText(v));
}

// The table has 40 rows, so "Id > 99" matches none and exercises the answers over no rows: 0 for
// DSum and DAvg, Null for DMin.
TEST(DomainAggregates, ResultsMatchSqlite) {
  const auto rows = testing::OrdersTable(40);
  ScratchDb s(rows);
  SqliteRows lite(rows);
  using F = DomainFunction;
  struct Case {
    F f;
    std::u16string expression, criteria;
  } cases[] = {
      {F::Count, u"*", u""},
      {F::Count, u"Customer", u""},
      {F::Count, u"*", u"Id > 30"},
      {F::Sum, u"Amount", u""},
      {F::Sum, u"[Amount]*2", u"Id <= 10"},
      {F::Sum, u"Amount", u"Id > 99"},
      {F::Avg, u"Amount", u"Id > 4"},
      {F::Avg, u"Amount", u"Id > 99"},
      {F::Min, u"Customer", u""},
      {F::Max, u"Amount", u"Customer = 'C2'"},
      {F::Min, u"Id", u"Id > 99"},
      {F::Lookup, u"Customer", u"Id = 7"},
      {F::Lookup, u"Customer", u"Id = 10"},
  };
  for (const Case& c : cases) {
    // SQLite runs the very statement that the domain function builds from the same arguments. It
    // also accepts names in square brackets, so the text needs no rewriting.
    const std::u16string sql = DomainStatement(c.f, c.expression, u"Orders", c.criteria);
    std::string expected = lite.First(Utf8(sql));
    std::string got;
    switch (c.f) {
      case F::Count:
        got = SqliteRows::Number(DomainCount(s.db, c.expression, u"Orders", c.criteria));
        break;
      case F::Sum:
        got = SqliteRows::Number(DomainSum(s.db, c.expression, u"Orders", c.criteria));
        break;
      case F::Avg:
        got = SqliteRows::Number(DomainAvg(s.db, c.expression, u"Orders", c.criteria));
        break;
      case F::Lookup:
        got = Shown(DomainLookup(s.db, c.expression, u"Orders", c.criteria));
        break;
      case F::Min:
        got = Shown(DomainMin(s.db, c.expression, u"Orders", c.criteria));
        break;
      case F::Max:
        got = Shown(DomainMax(s.db, c.expression, u"Orders", c.criteria));
        break;
    }
    // Over no rows SUM and AVG give Null, which the functions answer with 0.
    if (expected == "NULL" && (c.f == F::Sum || c.f == F::Avg)) expected = "0";
    EXPECT_EQ(got, expected) << Utf8(sql);
  }
}

}  // namespace
}  // namespace classic
