/*
 * Runs domain functions over small scratch databases, mostly as interpreted expressions. A session
 * must first be given its database; the calls then take one of two paths, to a member of that
 * database or through a SELECT built from the bracketed names. DAvg stands for the second path, so
 * its cases also exercise the bracketing and the closing of the recordset. Further tests call the
 * C++ functions directly to check the missing database and the bracketing rules.
 */
#include "vba/eval/domain_aggregates.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class DomainAggregates : public InterpreterTest {};

// Avg accumulates in a Decimal.
rt::Variant Dec(double v) { return rt::Variant(rt::ToDecimal(D(v))); }

TEST_F(DomainAggregates, RunOnTheDatabaseTheCodeRunsAgainst) {
  // The destructor closes the database, so this object has to stay in scope while expressions are
  // evaluated.
  ScratchDatabase data(ProductRows());
  SetInterpreterDatabase(session, data.db);
  SetGlobal("who", S("Coffee"));
  SetGlobal("minimum", L(5));
  // Criteria are trimmed before use, so blanks alone mean no WHERE and all four rows count.
  SetGlobal("blank", S("   "));
  // The prices are 4, 6, 5 and 9: their average is 24 / 4 = 6, and three are at least 5. DSum is
  // compared inside the expression, which leaves the kind of its result untested.
  ExpectValues({
      {"DLookup(\"Price\", \"Products\", \"Id = 2\")", D(6)},
      {"DLookup(\"Name\", \"Products\", \"Name = '\" & who & \"'\")", S("Coffee")},
      {"DLookup(\"Id\", \"Products\", \"Name = 'O''Neil Mix'\")", L(4)},
      {"DLookup(\"Price\", \"Products\", \"Id = 99\")", rt::Variant::Null()},
      {"DCount(\"*\", \"Products\")", L(4)},
      {"DCount(\"*\", \"Products\", \"Price >= \" & minimum)", L(3)},
      {"DCount(\"*\", \"Products\", \"Id = 99\")", L(0)},
      {"DCount(\"*\", \"Products\", blank)", L(4)},
      {"DCount(\"*\", \"Products\", Null)", L(4)},
      {"DMax(\"Price\", \"Products\")", D(9)},
      {"DMin(\"Price\", \"Products\", \"Id > 1\")", D(5)},
      {"DAvg(\"Price\", \"Products\")", Dec(6)},
      {"DAvg(\"Unit Price\", \"Products\", \"Id <= 2\")", Dec(1.5)},
      {"DAvg(\"Price * 2\", \"Products\", \"Id = 1\")", Dec(8)},
      {"DAvg(\"Price\", \"Products\", \"Id = 99\")", rt::Variant::Null()},
      {"DSum(\"Price\", \"Products\", \"Id < 3\") = 10", B(true)},
  });
  // A failing member call or SELECT raises the engine's error.
  const struct {
    const char* expression;
    int32_t number;
  } failing[] = {{"DLookup(\"Nope\", \"Products\")", 3265},
                 {"DSum(\"Price\", \"NoTable\")", 3078},
                 {"DAvg(\"Price\", \"NoTable\")", 3078},
                 {"DCount(\"*\", \"Products\", \"Price >\")", 3075}};  // a missing operand
  // These numbers are matched through rt::IsError, unlike ExpectErrors, which compares the number
  // field directly.
  for (const auto& c : failing) {
    const rt::Error e = ErrorOf([&] { Eval(c.expression); });
    EXPECT_TRUE(rt::IsError(e, c.number)) << c.expression << ": " << e.what();
  }
  ExpectErrors({{"DCount(\"*\")", 9}, {"DSum(\"Price\", 1 / 0)", 11}});
}

// One name from each path: the database is checked before the paths part, so both raise 91.
TEST_F(DomainAggregates, WithoutADatabaseTheCallRaises91) {
  EXPECT_EQ(ErrorOf([&] { EvaluateDomainAggregate(session, u"DCOUNT", u"*", u"Products", u""); }).number, 91);
  EXPECT_EQ(ErrorOf([&] { EvaluateDomainAggregate(session, u"DAVG", u"Price", u"Products", u""); }).number, 91);
}

TEST_F(DomainAggregates, TheBuiltSelectBracketsNamesWithBlanks) {
  EXPECT_EQ(BracketFieldName(u" Unit Price "), u"[Unit Price]");
  EXPECT_EQ(BracketFieldName(u"[Unit Price]"), u"[Unit Price]");
  EXPECT_EQ(BracketFieldName(u"Price*Qty"), u"Price*Qty");
  // The operator test comes before the blank test; brackets here would turn the product into a
  // single field name.
  EXPECT_EQ(BracketFieldName(u"Price * Qty"), u"Price * Qty");
  EXPECT_EQ(BracketFieldName(u"*"), u"*");
  EXPECT_EQ(BracketFieldName(u"Price"), u"Price");
  // The averages expected below are (2 + 4) / 2 = 3 for the price and (2 * 3 + 4 * 1) / 2 = 5 for
  // the product.
  ScratchDatabase data({u"CREATE TABLE [Order Details] (OrderId LONG, [Unit Price] DOUBLE, Qty LONG)",
                        u"INSERT INTO [Order Details] (OrderId, [Unit Price], Qty) VALUES (5, 2, 3)",
                        u"INSERT INTO [Order Details] (OrderId, [Unit Price], Qty) VALUES (5, 4, 1)"});
  SetInterpreterDatabase(session, data.db);
  // DCount goes to the database member with its domain unbracketed, so that member must cope with
  // the blank itself.
  ExpectValues({
      {"DAvg(\"Unit Price\", \"Order Details\", \"OrderId = 5\")", Dec(3)},
      {"DAvg(\"[Unit Price] * Qty\", \"[Order Details]\")", Dec(5)},
      {"DCount(\"*\", \"Order Details\")", L(2)},
  });
}

}  // namespace
}  // namespace vba
