/*
 * Tests subform sources from the Source Object text to the opened child rows. A scratch database
 * holds orders, order lines and, in the first test, saved forms; the first two tests check names,
 * messages and SQL text, and the third opens child recordsets against a parent whose position is
 * moved between the checks. That position is shared by the later steps of the third test, so their
 * order matters.
 */
#include "classic/runtime/subform_source.h"

#include "automation/conv.h"
#include "automation/date.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"
#include "classic/runtime/sql_names.h"
#include "vba/object_catalog.h"
#include "shell_core/shell_state.h"
#include "vba/session.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

std::vector<std::u16string> Tables() {
  std::vector<std::u16string> t = testing::OrdersTable(4);
  t.push_back(u"CREATE TABLE [Order Lines] (LineId LONG, OrderId LONG, [Line]] Note] TEXT(20))");
  for (int i = 1; i <= 9; ++i)
    t.push_back(u"INSERT INTO [Order Lines] VALUES (" + rt::U(std::to_string(i)) + u", " +
                rt::U(std::to_string(1 + i % 3)) + u", 'n" + rt::U(std::to_string(i)) + u"')");
  return t;
}

// The form is stored in the object catalog with its record source, so lookups are answered there
// and never reach the layout, which is only "{}".
void SaveForm(objects::Database* db, std::u16string_view name, std::u16string_view source) {
  std::u16string message;
  ASSERT_TRUE(vba::SaveCatalogObject(db, u"FORM", name, source, u"{}", message)) << Utf8(message);
}

TEST(SubformSource, RecordSourcesAndMessages) {
  ScratchDb s(Tables());
  SaveForm(s.db.get(), u"Lines Sub", u"SELECT * FROM [Order Lines] WHERE LineId > 2");
  // The apostrophe has to be doubled in the catalog query, or the form would not be found. The
  // source is a plain table name, returned as it stands.
  SaveForm(s.db.get(), u"Bob's Lines", u"Order Lines");
  // Blanks alone are trimmed away, which makes the form found but without a record source.
  SaveForm(s.db.get(), u"Blank Sub", u"  ");
  struct Case {
    std::u16string sourceObject;
    std::string source;
    std::string message;
  } cases[] = {
      {u"Table.Orders", "Orders", ""},
      {u"  qUeRy.   Anything  ", "Anything", ""},  // not checked here: the child query fails later
      {u"Query.", "", "Subform Source Object [Query.] names no table or query."},
      {u" Form. ", "", "Subform Source Object [Form.] names no form."},
      {u"   ", "", "Subform has no Source Object."},
      {u"Form.Lines Sub", "SELECT * FROM [Order Lines] WHERE LineId > 2", ""},
      {u"Lines Sub", "SELECT * FROM [Order Lines] WHERE LineId > 2", ""},
      {u"Form.Bob's Lines", "Order Lines", ""},
      {u"Form.Blank Sub", "", "Subform form [Blank Sub] has no Record Source."},
      {u"Orders", "Orders", ""},  // no form of that name: the table
      {u"Form.Orders", "", "Subform Source Object [Form.Orders] was not found."},
      {u"Form.[Lines Sub]", "", "Subform Source Object [Form.[Lines Sub]] was not found."},
      {u"Nowhere", "", "Subform Source Object [Nowhere] was not found."},
  };
  // Source and message are checked together, since one of the two is empty in each case.
  // "Form.[Lines Sub]" fails because brackets are not taken off form names, unlike link fields.
  for (const Case& c : cases) {
    std::u16string message;
    EXPECT_EQ(Utf8(ValidateSubformSource(s.session, c.sourceObject, message)), c.source) << Utf8(c.sourceObject);
    EXPECT_EQ(Utf8(message), c.message) << Utf8(c.sourceObject);
  }
}

TEST(SubformSource, LinkFieldsAndLiterals) {
  // Covers lists that hold nothing but separators, blanks inside and outside the brackets, and a
  // bracket pair with no name in it, which is dropped.
  struct Split {
    std::u16string list;
    std::vector<std::u16string> names;
  } splits[] = {{u"", {}},
                {u" ; ;  ", {}},
                {u"OrderID", {u"OrderID"}},
                {u" [Order ID] ; Line;;[ x ]", {u"Order ID", u"Line", u"x"}},
                {u"[]", {}}};
  for (const Split& c : splits) EXPECT_EQ(SplitLinkFields(c.list), c.names) << Utf8(c.list);

  const double when = *rt::DateSerialOf(2024, 3, 5) + rt::TimeFraction(7, 8, 9);
  // A date literal carries its time even at midnight, and an Empty value is reported as Null just
  // as Null itself is.
  struct Literal {
    rt::Variant value;
    std::string text;
    bool isNull;
  } literals[] = {
      {rt::Variant(int32_t{7}), "7", false},
      {rt::Variant(1.5), "1.5", false},
      {rt::Variant(rt::CCur(-2.25)), "-2.25", false},
      {rt::Variant(true), "True", false},
      {rt::Variant::FromDate(when), "#2024-03-05 07:08:09#", false},
      {rt::Variant::FromDate(*rt::DateSerialOf(2024, 12, 31)), "#2024-12-31 00:00:00#", false},
      {rt::Variant(u"A'B"), "'A''B'", false},
      {rt::Variant::Null(), "", true},
      {rt::Variant(), "", true},
  };
  for (const Literal& c : literals) {
    bool isNull = false;
    EXPECT_EQ(Utf8(FormatSqlLiteral(c.value, isNull)), c.text);
    EXPECT_EQ(isNull, c.isNull) << c.text;
  }

  // A closing bracket inside a name is doubled, a name already in brackets is left alone, and a
  // lone "[" is quoted like other text.
  struct Quote {
    std::u16string name;
    std::string quoted;
  } quotes[] = {
      {u"Orders", "[Orders]"}, {u" Order Lines ", "[Order Lines]"}, {u"a]b", "[a]]b]"}, {u"[x]", "[x]"}, {u"[", "[[]"}};
  for (const Quote& c : quotes) EXPECT_EQ(Utf8(QuoteSqlName(c.name)), c.quoted);

  // The keyword must be followed by white space, so "SELECT*FROM t" is taken for a name; leading
  // blanks and an opening parenthesis are accepted.
  struct SqlCase {
    std::u16string isSql;
    bool expected;
  } sqlTexts[] = {{u"select\t* from t", true}, {u"SELECT*FROM t", false}, {u"  (SELECT 1)", true},
                  {u"WITH x", false},          {u"TRANSFORM x", true},    {u"", false}};
  for (const SqlCase& c : sqlTexts) EXPECT_EQ(IsSqlText(c.isSql), c.expected) << Utf8(c.isSql);
}

TEST(SubformSource, ChildQueries) {
  using V = rt::Variant;
  struct Case {
    std::u16string source, child;
    std::vector<V> values;
    std::string sql;
  } cases[] = {
      {u"Orders", u"", {}, "SELECT * FROM [Orders]"},
      {u"Order Lines", u"OrderID", {V(int32_t{7})}, "SELECT * FROM [Order Lines] WHERE [OrderID] = 7"},
      {u"Order Lines",
       u"[Order ID]; Line",
       {V(int32_t{7}), V(u"A'B")},
       "SELECT * FROM [Order Lines] WHERE [Order ID] = 7 AND [Line] = 'A''B'"},
      {u"SELECT * FROM Lines;\r\n",
       u"Amount",
       {V(1.5)},
       "SELECT * FROM (SELECT * FROM Lines) AS [_c] WHERE [Amount] = 1.5"},
      {u"Order Lines", u"A;B", {V(int32_t{1}), V::Null()}, "SELECT * FROM [Order Lines] WHERE 1 = 0"},
      {u"Order Lines", u"A", {V::Null()}, "SELECT * FROM [Order Lines] WHERE 1 = 0"},
      {u"Order Lines", u"A", {}, "SELECT * FROM [Order Lines] WHERE 1 = 0"},
      {u"Order Lines",
       u"Line] Note",
       {V::FromDate(*rt::DateSerialOf(2024, 3, 5))},
       "SELECT * FROM [Order Lines] WHERE [Line]] Note] = #2024-03-05 00:00:00#"},
  };
  // Only text is built here, so the tables and columns named in the cases need not exist.
  for (const Case& c : cases) EXPECT_EQ(Utf8(BuildChildQuerySql(c.source, c.child, c.values)), c.sql) << c.sql;

  ScratchDb s(Tables());
  const rt::Variant parent = s.Open(u"SELECT * FROM Orders ORDER BY Id");
  // Gives the number of child rows, or -1 when no recordset was opened, which keeps a failure
  // apart from a query that matched nothing.
  auto rows = [&](std::u16string_view sourceObject, std::u16string_view child, std::u16string_view master,
                  std::u16string& error) {
    const rt::Variant rs = BuildSubformChildQuery(s.session, sourceObject, child, master, parent, error);
    if (!late::IsSet(rs)) return -1;
    int n = 0;
    while (!late::Flag(rs, u"EOF")) {
      ++n;
      late::Call(rs, u"MoveNext");
    }
    return n;
  };
  std::u16string error;
  EXPECT_EQ(rows(u"Table.Order Lines", u"", u"", error), 9);
  EXPECT_EQ(rows(u"Table.Order Lines", u"OrderId", u"Id", error), 3);  // Id 1: lines 3, 6, 9
  EXPECT_EQ(error, u"");
  late::Call(parent, u"MoveLast");
  late::Call(parent, u"MoveNext");  // the parent's new record: no child rows, no message
  EXPECT_EQ(rows(u"Table.Order Lines", u"OrderId", u"Id", error), 0);
  EXPECT_EQ(error, u"");
  // A parent that is Nothing still gets an opened recordset; the link value stays Null and the
  // condition matches no row.
  EXPECT_EQ(
      BuildSubformChildQuery(s.session, u"Table.Order Lines", u"OrderId", u"Id", rt::Variant(rt::ObjectPtr()),
                             error).isNothing(),
      false);
  // Back to a real record, because the missing field "Nope" is only noticed when the parent has a
  // current record to read from.
  late::Call(parent, u"MoveFirst");

  struct Failure {
    std::u16string sourceObject, child, master;
    std::string message;  // the start of the message
  } failures[] = {
      {u"Query.", u"", u"", "Subform Source Object [Query.] names no table or query."},
      {u"Table.Order Lines", u"A", u"A;B",
       "Link Master Fields (2) and Link Child Fields (1) have different field counts."},
      {u"Table.Order Lines", u"A", u"",
       "Link Master Fields (0) and Link Child Fields (1) have different field counts."},
      {u"Table.Order Lines", u"OrderId", u"Nope", "Link master field [Nope] not found in the parent record source: "},
      {u"Table.Nowhere", u"", u"", "Subform query error: "},
  };
  // A message that ends in a blank is followed by the engine's own text, so just the start is
  // compared and the rest must not be empty.
  for (const Failure& f : failures) {
    EXPECT_EQ(rows(f.sourceObject, f.child, f.master, error), -1) << f.message;
    EXPECT_EQ(Utf8(error).substr(0, f.message.size()), f.message);
    if (f.message.back() == ' ') {
      EXPECT_GT(error.size(), f.message.size()) << "the engine's description follows";
    }
  }

  // The missing database is reported before the source is looked at, even though "Table.Orders" is
  // valid.
  s.session.SetDatabase(nullptr);
  EXPECT_EQ(rows(u"Table.Orders", u"", u"", error), -1);
  EXPECT_EQ(Utf8(error), "No database currently open.");
  s.session.SetDatabase(s.db);
}

}  // namespace
}  // namespace classic
