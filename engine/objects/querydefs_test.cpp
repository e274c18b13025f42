/*
 * Exercises saved queries first without a database, then against a small test database whose SQL
 * layer counts catalog writes. The first tests cover lookup, replacement, late-bound properties
 * and parameter declarations. The later ones rebuild SQL text from catalog rows and check when a
 * loaded, new or blank-named query is written. Several tests change one object step by step, so
 * their expectations depend on the order of the lines.
 */
#include "engine/objects/querydefs.h"

#include <gtest/gtest.h>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/saved_query_reader.h"
#include "engine/objects/sql_layer_test_util.h"

namespace objects {
namespace {

using testing::ExpectError;

// The name is set before the text, but with no database bound SetSQL only parses and never writes.
std::shared_ptr<QueryDef> Query(const std::u16string& name, const std::u16string& sql = u"") {
  auto q = std::make_shared<QueryDef>();
  q->Name = name;
  q->SetSQL(sql);
  return q;
}

TEST(QueryDefs, ItemAddLoadedAndDeleteWithoutADatabase) {
  QueryDefs qs;
  qs.AddLoaded(Query(u"Qry1"));
  qs.AddLoaded(Query(u"Other"));
  qs.AddLoaded(Query(u""));
  qs.AddLoaded(Query(u""));
  EXPECT_EQ(qs.Count(), 4);  // unnamed queries are each kept, without a key
  EXPECT_EQ(qs.Item(rt::Variant(u"qry1"))->Name, u"Qry1");
  // Two unnamed queries are present, yet an empty name finds neither, because they are held under
  // generated keys.
  EXPECT_FALSE(qs.Item(rt::Variant(u"")));
  EXPECT_FALSE(qs.Item(rt::Variant(u"missing")));
  EXPECT_EQ(qs.Item(rt::Variant(int32_t{0}))->Name, u"Qry1");
  // With four items the valid positions are 0 to 3; one past the end and a negative position both
  // give null instead of raising.
  EXPECT_FALSE(qs.Item(rt::Variant(int32_t{4})));
  EXPECT_FALSE(qs.Item(rt::Variant(int32_t{-1})));

  // A second query of the same name replaces the first and moves to the end.
  auto later = Query(u"QRY1");
  qs.AddLoaded(later);
  EXPECT_EQ(qs.Count(), 4);
  // The order is now Other, the two unnamed queries, QRY1, so the replacement sits at position 3.
  EXPECT_EQ(qs.Item(rt::Variant(int32_t{3})), later);

  // Without a database, Append only adds; Delete of a missing name is quiet.
  qs.Append(Query(u"  "));
  // A name of two blanks is not empty, so it is held under that name like any other and the count
  // goes from 4 to 5.
  EXPECT_EQ(qs.Count(), 5);
  // Delete trims the name and lookup ignores case, so this removes the item named "QRY1".
  qs.Delete(u" qry1 ");
  qs.Delete(u"nothing");
  EXPECT_FALSE(qs.Item(rt::Variant(u"Qry1")));

  // Late bound: Item is the default member and a miss gives Nothing.
  std::vector<rt::Arg> a{rt::Arg(rt::Variant(u"other"))};
  // An empty member name stands for the default member.
  EXPECT_TRUE(qs.Invoke(u"", rt::CallKind::Get, rt::Args(a)).isObject());
  std::vector<rt::Arg> miss{rt::Arg(rt::Variant(u"none"))};
  EXPECT_TRUE(qs.Invoke(u"Item", rt::CallKind::Get, rt::Args(miss)).isNothing());
}

TEST(QueryDefs, QueryWithoutADatabaseOnlyHoldsText) {
  auto q = Query(u"Q", u"SELECT 1");
  EXPECT_EQ(q->RecordsAffected(), 0);
  q->Execute(rt::Missing());  // does nothing
  rt::Variant rs = q->OpenRecordset(rt::Missing(), rt::Missing());
  EXPECT_TRUE(rs.isObject() && !rs.isNothing());
  EXPECT_EQ(rs.object()->TypeName(), u"Recordset");
  // The plain properties are stored as given.
  EXPECT_EQ(q->QueryType(), 0);
  EXPECT_TRUE(q->ReturnsRecords);
  // The leading blank and mixed case check that the keyword test trims and folds the text.
  q->SetSQL(u" create TABLE x (a LONG)");
  EXPECT_EQ(rt::ToLong(q->Invoke(u"Type", rt::CallKind::Get, {})), 96);
  std::vector<rt::Arg> t{rt::Arg(rt::Variant(int32_t{112}))};
  // The text is still CREATE TABLE, which alone would give 96; a type that was set takes
  // precedence over it.
  q->Invoke(u"Type", rt::CallKind::Let, rt::Args(t));
  EXPECT_EQ(q->QueryType(), 112);
  std::vector<rt::Arg> v{rt::Arg(rt::Variant(u"ODBC;DSN=x"))};
  q->Invoke(u"connect", rt::CallKind::Let, rt::Args(v));
  EXPECT_EQ(q->Connect, u"ODBC;DSN=x");
  std::vector<rt::Arg> s{rt::Arg(rt::Variant(u"SELECT 2"))};
  // Goes through SetSQL, as a direct call would; the lower-case read below shows that member names
  // ignore case.
  q->Invoke(u"SQL", rt::CallKind::Let, rt::Args(s));
  EXPECT_EQ(rt::ToText(q->Invoke(u"sql", rt::CallKind::Get, {})), u"SELECT 2");
}

TEST(QueryDefs, ParametersComeFromTheDeclaration) {
  struct Case {
    std::u16string sql;
    std::vector<std::pair<std::u16string, int32_t>> declared;
  };
  // Each case pairs a text with the declarations expected in order. Beyond plain types they cover
  // brackets kept in names, a lower-case keyword after blanks, a ";" inside brackets that must not
  // end the clause, and a longer word that merely begins with the keyword.
  const std::vector<Case> cases = {
      {u"PARAMETERS [Start Date] DateTime, n Long, [Who?] Text(50); SELECT 1",
       {{u"[Start Date]", 8}, {u"n", 4}, {u"[Who?]", 10}}},
      {u"  parameters a Short, b Currency, c YesNo, d Memo, e Double, f Byte; SELECT 1",
       {{u"a", 3}, {u"b", 5}, {u"c", 1}, {u"d", 12}, {u"e", 7}, {u"f", 2}}},
      {u"PARAMETERS [a;b] Text; SELECT 1", {{u"[a;b]", 10}}},
      {u"PARAMETERS x Long SELECT 1", {}},  // no ";": no declaration
      {u"SELECT 1", {}},
      {u"PARAMETERSX a Long; SELECT 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(c.sql));
    EXPECT_EQ(ParseParameterDeclarations(c.sql), c.declared);
  }

  auto q = Query(u"P", u"PARAMETERS a Long, b Text; SELECT 1");
  auto ps = q->GetParameters();
  ASSERT_EQ(ps->Count(), 2);
  // Found as "A" although declared as "a": lookup by name ignores case.
  ps->Item(rt::Variant(u"A"))->Value = int32_t{7};
  // A new text keeps the value of a parameter it still declares.
  q->SetSQL(u"PARAMETERS b Text, a Long; SELECT 2");
  // ps was fetched before the text changed and still shows the new list, because SetSQL refills
  // the same object. Swapping the declarations moves "a" from position 0 to 1.
  ASSERT_EQ(ps->Count(), 2);
  EXPECT_EQ(ps->Item(rt::Variant(int32_t{1}))->Name, u"a");
  EXPECT_EQ(ps->Item(rt::Variant(u"a"))->Value, rt::Variant(int32_t{7}));
  // "b" never received a value but is still listed, as Empty.
  EXPECT_EQ(q->ParameterValues().size(), 2u);
  EXPECT_FALSE(ps->Item(rt::Variant(u"zz")));
  EXPECT_FALSE(ps->Item(rt::Variant(int32_t{2})));
  ExpectError([&] { ps->Append(nullptr); }, 91);
  q->SetSQL(u"SELECT 3");
  // A text without the clause empties the list, values included.
  EXPECT_EQ(ps->Count(), 0);
}

// Keeps the tables below short: most rows need only an attribute, a flag and one or two texts. The
// last member of the row stays 0.
SavedQueryRow R(int32_t attribute, int32_t flag, std::u16string expression, std::u16string name1 = u"",
                std::u16string name2 = u"") {
  return {attribute, flag, std::move(expression), std::move(name1), std::move(name2), 0};
}

TEST(SavedQueryReader, RebuildsTheSqlText) {
  struct Case {
    const char* what;
    std::vector<SavedQueryRow> rows;
    std::u16string sql;
  };
  // The expected texts show the part each attribute plays: 5 gives a table, 6 a column, 7 a join,
  // 8 WHERE, 9 GROUP BY, 10 HAVING and 11 ORDER BY. A join flag of 1 comes out as INNER and 2 as
  // LEFT, while 3 becomes a LEFT JOIN with its sides swapped: A, B turns into [B] LEFT JOIN [A].
  const std::vector<Case> cases = {
      {"clauses",
       {R(5, 0, u"", u"Customers"), R(6, 0, u"[Customers].[Name]"), R(8, 0, u"[Customers].[City]='Paris'"),
        R(11, 0, u"[Customers].[Name]", u"D")},
       u"SELECT [Customers].[Name] FROM [Customers] WHERE [Customers].[City]='Paris' ORDER BY [Customers].[Name] "
       u"DESC;"},
      {"left join",
       {R(5, 0, u"", u"Orders", u"O"), R(5, 0, u"", u"Customers"), R(7, 2, u"O.CustID = Customers.ID", u"O",
                                                                      u"Customers")},
       u"SELECT * FROM [Orders] AS [O] LEFT JOIN [Customers] ON O.CustID = Customers.ID;"},
      {"right then inner",
       {R(5, 0, u"", u"A"), R(5, 0, u"", u"B"), R(5, 0, u"", u"C"), R(7, 3, u"A.k = B.k", u"A", u"B"),
        R(7, 1, u"B.j = C.j", u"B", u"C")},
       u"SELECT * FROM ([B] LEFT JOIN [A] ON A.k = B.k) INNER JOIN [C] ON B.j = C.j;"},
      {"stored text gets a semicolon", {R(0, 4, u"UPDATE t SET a = 1"), R(255, 0, u"")}, u"UPDATE t SET a = 1;"},
      {"no from and no text", {R(6, 0, u"a"), R(8, 0, u"a > 1")}, u""},
      {"last where wins, havings combine",
       {R(5, 0, u"", u"T"), R(8, 0, u"a = 1"), R(8, 0, u"a = 2"), R(10, 0, u"x"), R(10, 0, u"y")},
       u"SELECT * FROM [T] WHERE a = 2 HAVING (x) AND (y);"},
      {"alias equal to the name", {R(5, 0, u"", u"Orders", u"orders")}, u"SELECT * FROM [Orders];"},
      {"both sides joined becomes a filter",
       {R(5, 0, u"", u"A"), R(5, 0, u"", u"B"), R(8, 0, u"A.z = 0"), R(7, 1, u"A.k = B.k", u"A", u"B"),
        R(7, 1, u"A.m = B.m", u"A", u"B")},
       u"SELECT * FROM [A] INNER JOIN [B] ON A.k = B.k WHERE (A.z = 0) AND (A.m = B.m);"},
      {"distinct option and aliases", {R(3, 2, u""), R(5, 0, u"", u"T"), R(6, 0, u"a", u"Total")},
       u"SELECT DISTINCT a AS [Total] FROM [T];"},
      {"a whole FROM text", {R(5, 0, u"[X] INNER JOIN [Y] ON X.a = Y.a"), R(9, 0, u"a"), R(9, 0, u"b")},
       u"SELECT * FROM [X] INNER JOIN [Y] ON X.a = Y.a GROUP BY a, b;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RebuildQuerySql(c.rows), c.sql);
  }
  EXPECT_EQ(RebuildQuerySql({}), u"");

  // Keys are "A_" followed by the alias in upper case, so "o" is looked up as "A_O".
  QueryAliasMap aliases{{u"A_O", u"Orders"}, {u"A_CUSTOMERS", u"Customers"}};
  EXPECT_EQ(TableReferenceText(aliases, u"o"), u"[Orders] AS [o]");
  // When alias and table name are the same no AS is written, and a name missing from the map, such
  // as Z below, is taken as the table itself.
  EXPECT_EQ(TableReferenceText(aliases, u"Customers"), u"[Customers]");
  EXPECT_EQ(TableReferenceText(aliases, u"Z"), u"[Z]");

  // What the rebuild could not place is reported.
  RebuildReport report;
  // A-B and C-D share no table, so they cannot form one chain: one join is dropped and two of the
  // four tables stay outside the joins.
  RebuildQuerySql({R(5, 0, u"", u"A"), R(5, 0, u"", u"B"), R(5, 0, u"", u"C"), R(5, 0, u"", u"D"),
                   R(7, 1, u"A.k = B.k", u"A", u"B"), R(7, 1, u"C.k = D.k", u"C", u"D")},
                  &report);
  EXPECT_EQ(report.DroppedJoins, 1);
  EXPECT_EQ(report.InputsOutsideJoins, 2);
}

// Counts the saved-query writes instead of making them.
struct CountingWriter : testing::ForwardingSqlLayer {
  int writes = 0;
  void PersistQueryDef(Database&, QueryDef&) override { ++writes; }
};

TEST(SavedQueryReader, LoadedQueriesAreBoundAndNotWrittenBack) {
  testing::TableDb f(0);
  // Two saved queries in the catalog, one with rows, one without.
  testing::AddObjectRow(*f.db, 5, u"WithRows", static_cast<int32_t>(0x80000008u));
  // Has an object row but gets no query rows, so its text must load as empty.
  testing::AddObjectRow(*f.db, 5, u"NoRows", static_cast<int32_t>(0x80000009u));
  auto t = testing::Sys(*f.db, u"MSYSQUERIES");
  storage::TableDescriptor d = t->Descriptor;
  auto row = [&](int attribute, const rt::Variant& expr, const rt::Variant& name1, int order) {
    // Starts with Null in each column and fills the needed ones by name, so the test does not
    // depend on column order.
    std::vector<rt::Variant> v(d.Columns.size(), rt::Variant::Null());
    // The same id as the object row of WithRows; it ties these rows to that query.
    v[static_cast<size_t>(ColumnOf(d, u"OBJECTID"))] = static_cast<int32_t>(0x80000008u);
    v[static_cast<size_t>(ColumnOf(d, u"ATTRIBUTE"))] = static_cast<uint8_t>(attribute);
    v[static_cast<size_t>(ColumnOf(d, u"EXPRESSION"))] = expr;
    v[static_cast<size_t>(ColumnOf(d, u"NAME1"))] = name1;
    // The position is four bytes with the number in the last one, so 1 sorts before 2 byte by
    // byte.
    v[static_cast<size_t>(ColumnOf(d, u"ORDER"))] =
        rt::Variant::FromBytes({0, 0, 0, static_cast<uint8_t>(order)});
    InsertCatalogRow(*f.db, d, v);
  };
  // Stored out of order: the position column puts the columns back in order.
  row(6, rt::Variant(u"Name"), rt::Variant::Null(), 2);
  row(5, rt::Variant::Null(), rt::Variant(u"T"), 1);
  row(6, rt::Variant(u"Id"), rt::Variant::Null(), 1);
  // The inserts worked on the local copy d, so it is put back on the table before the reader uses
  // it.
  t->Descriptor = d;

  // Declared before the scoped layer that points to it, so it is destroyed after that layer.
  CountingWriter writer;
  const testing::ScopedSqlLayer counting(*f.db, &writer);
  ReadSavedQueries(*f.db);
  auto qs = f.db->GetQueryDefs();
  auto with = qs->Item(rt::Variant(u"withrows"));
  ASSERT_TRUE(with);
  // Id has position 1 and Name position 2, so Id comes first although its row was inserted last.
  EXPECT_EQ(with->SQL, u"SELECT Id, Name FROM [T];");
  EXPECT_EQ(qs->Item(rt::Variant(u"NoRows"))->SQL, u"");
  EXPECT_EQ(with->GetDatabase(), f.db);
  EXPECT_FALSE(with->IsLoading);
  // Loading sets the text of both queries, yet none of that may reach the writer.
  EXPECT_EQ(writer.writes, 0);
  // Setting SQL of a saved, bound query writes it; an unsaved one is not.
  with->SetSQL(u"SELECT Id FROM T");
  EXPECT_EQ(writer.writes, 1);
  auto fresh = std::make_shared<QueryDef>();
  // Bound and not loading, so only the missing catalog entry keeps the SetSQL below from writing.
  fresh->Bind(f.db, false);
  fresh->Name = u"NotSaved";
  fresh->SetSQL(u"SELECT 1");
  EXPECT_EQ(writer.writes, 1);
  // Append saves through the writer; a blank name does not.
  qs->Append(fresh);
  // Append writes without asking whether the name is already in the catalog, which is how a new
  // query gets there.
  EXPECT_EQ(writer.writes, 2);
  auto blank = std::make_shared<QueryDef>();
  // Three blanks are a name to the collection but trim to nothing, so the query is added and not
  // saved.
  blank->Name = u"   ";
  qs->Append(blank);
  EXPECT_EQ(writer.writes, 2);
  {
    // Removes the SQL layer for this block only. The query is still saved and bound, so SetSQL
    // gets as far as the write and raises there.
    const testing::ScopedSqlLayer none(*f.db, nullptr);
    ExpectError([&] { with->SetSQL(u"SELECT 2"); }, 3251, u"QueryDef.SQL");
  }
  EXPECT_EQ(with->SQL, u"SELECT 2");  // the text is kept
}

}  // namespace
}  // namespace objects
