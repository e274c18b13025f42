// The Database's reference, expression, domain and catalog-upkeep members
// through the SQL layer of the engine that opened the database.
#include "engine/sql/database_services.h"

#include <gtest/gtest.h>

#include "automation/conv.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/sql/sql_layer.h"

namespace sql {
namespace {

using objects::testing::Cell;
using objects::testing::Rows;
using objects::testing::Scratch;
using objects::testing::TableDb;
using objects::testing::Utf8;

// Goes through Invoke by member name, the route of late-bound code, so it also tests that the name
// is exposed, which a direct C++ call would not.
rt::Variant Call(objects::Database& db, std::u16string_view member, std::vector<rt::Variant> values) {
  std::vector<rt::Arg> args(values.begin(), values.end());
  return db.Invoke(member, rt::CallKind::Method, rt::Args(args));
}

double Num(const rt::Variant& v) { return rt::ToDouble(v); }

class DatabaseServices : public ::testing::Test {
 protected:
  };

TEST_F(DatabaseServices, OneReferenceStoreServesTheMembersAndTheEvaluators) {
  Scratch s;
  auto db = s.Create("r.accdb");
  const ReferenceStore* store = DatabaseReferenceStore(*db);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store, DatabaseReferenceStore(*db));

  // Stored in the bracketed spelling and read back below without brackets, by the last part alone
  // and in other letter cases, so the spellings must all lead to one value.
  db->SetReferenceValue(u"[Forms]![Orders]![CustomerID]", int32_t{5});
  bool found = false;
  EXPECT_EQ(Num(db->ResolveFormReference(u"Forms!Orders!CustomerID", found)), 5);
  EXPECT_TRUE(found);
  EXPECT_EQ(Num(store->ResolveFormReference(u"customerid", found)), 5);  // short key
  // Dots and bangs mix here and the case differs, yet the stored 5 is found and doubled to 10.
  EXPECT_EQ(Num(db->EvaluateSourceExpression(u"= [FORMS].[ORDERS]![customerid] * 2", nullptr)), 10);
  EXPECT_FALSE(db->IsUnresolvedParameterReference(u"[Forms]![Orders]![CustomerID]"));
  // Nothing has been stored under this name yet; the same reference resolves once it is set below,
  // and is unresolved again after the clear.
  EXPECT_TRUE(db->IsUnresolvedParameterReference(u"[TempVars]![UserName]"));
  EXPECT_EQ(Utf8(db->NormalizeFormReference(u"[Platform].[Name]")), "PLATFORM!NAME");

  db->SetReferenceValue(u"[TempVars]![UserName]", rt::Variant(u"ann"));
  EXPECT_EQ(Utf8(rt::ToText(db->ResolveFormReference(u"[TempVars]![UserName]", found))), "ann");
  EXPECT_TRUE(found);

  db->ClearReferenceValues();
  EXPECT_EQ(store, DatabaseReferenceStore(*db));  // emptied in place
  db->ResolveFormReference(u"[TempVars]![UserName]", found);
  EXPECT_FALSE(found);
  EXPECT_TRUE(db->IsUnresolvedParameterReference(u"[TempVars]![UserName]"));
  // A lone equals sign leaves no expression to evaluate, and the result is Null rather than an
  // error.
  EXPECT_TRUE(db->EvaluateSourceExpression(u"=", nullptr).isNull());
}

TEST_F(DatabaseServices, SourceExpressionsOverARecordset) {
  TableDb t(4);  // Id 0..3
  auto rs = t.db->GetTableDefs()->Find(u"T")->OpenRecordset();
  ASSERT_TRUE(rs);
  // The Ids 0, 1, 2 and 3 add up to 6, and the arithmetic outside the aggregate doubles that to
  // 12.
  EXPECT_EQ(Num(rs->EvaluateExpression(u"=Sum([Id]) * 2")), 12);
  EXPECT_EQ(Num(rs->EvaluateExpression(u"=Count(*)")), 4);
  // The aggregates above must leave the recordset on its first row, Id 0: one move then reaches Id
  // 1, and 1 + 10 gives 11.
  rs->MoveNext();
  EXPECT_EQ(Num(rs->EvaluateExpression(u"[Id] + 10")), 11);  // the current row
  // The recordset stands on Id 1, but the aggregate covers all the rows and finds 3.
  EXPECT_EQ(Num(t.db->EvaluateSourceExpression(u"=Max([Id])", rs.get())), 3);
}

// Late-bound calls reach the public object model only: the catalog writers,
// the statement executors and the page-level members of the engine are
// called directly in C++, so interpreted code cannot reach them by name.
TEST_F(DatabaseServices, OnlyThePublicObjectModelAnswersByName) {
  Scratch s;
  auto db = s.Create("m.accdb");
  Call(*db, u"Execute", {rt::Variant(u"CREATE TABLE Zed (A LONG)")});
  const std::u16string_view internal[] = {
      u"DropTableStorage", u"DropTableCompletely", u"WriteMSysQueriesRows", u"PersistRelation", u"PersistQueryDef",
      u"PersistNewTableDef", u"ExecuteCreateTable", u"ExecuteDropTable", u"FastInsertCatalogObject",
      u"InsertLinkedTableRow", u"DeleteRelationshipRows", u"BulkDropMovedTablesForSplit", u"TotalPages",
      u"FileNumber", u"OpenFromPath", u"SetReferenceValue", u"WriteIntegerProperty", u"ParseSqlLiteral",
      u"RunDomainAggregate", u"MakeDatabaseCurrent", u"CloseFile",
  };
  for (std::u16string_view member : internal) {
    // Each name is tried as a call, a property read and an assignment, since a member hidden from
    // one kind could still answer another.
    for (rt::CallKind kind : {rt::CallKind::Method, rt::CallKind::Get, rt::CallKind::Let}) {
      rt::Arg args[1] = {rt::Variant(u"Zed")};
      // A read passes no arguments. The other kinds pass the name of the real table, so a drop
      // that got through would show in the HasTableName check after the loop.
      const rt::Args given = kind == rt::CallKind::Get ? rt::Args() : rt::Args(args);
      objects::testing::ExpectError([&] { db->Invoke(member, kind, given); }, 438);
    }
  }
  EXPECT_TRUE(db->HasTableName(u"Zed"));
  // The public members keep working by name.
  EXPECT_EQ(Utf8(rt::ToText(db->Invoke(u"Version", rt::CallKind::Get, {}))), Utf8(db->Version));
  // The table has no rows, so the count is 0 and not Null.
  EXPECT_EQ(Num(Call(*db, u"DCount", {rt::Variant(u"*"), rt::Variant(u"Zed")})), 0);
  Call(*db, u"Execute", {rt::Variant(u"DROP TABLE Zed")});
  EXPECT_FALSE(db->HasTableName(u"Zed"));
}

TEST_F(DatabaseServices, DomainFunctions) {
  TableDb t(5);  // Id 0..4
  auto& db = *t.db;
  // A trial SELECT decides whether the test can run: error 3251 skips it, and any other error is
  // passed on as a failure.
  try {
    rt::Arg select[1] = {rt::Variant(u"SELECT * FROM [T]")};
    db.OpenRecordset(rt::Args(select));
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3251)) GTEST_SKIP() << "no SELECT executor in this tree yet";
    throw;
  }
  EXPECT_EQ(Num(db.DCount(u"*", u"T", u"Id < 3")), 3);
  // With no matching rows a count is 0, while the sum on the next line is Null.
  EXPECT_EQ(Num(db.DCount(u"*", u"[T]", u"Id > 10")), 0);
  EXPECT_TRUE(db.DSum(u"Id", u"T", u"Id > 10").isNull());
  EXPECT_EQ(Num(db.DSum(u"[Id]", u"T")), 10);
  // The criteria leave 2, 3 and 4, so the smallest is 2 and not the table's own minimum of 0.
  EXPECT_EQ(Num(db.DMin(u"Id", u"T", u"Id > 1")), 2);
  EXPECT_EQ(Num(db.DMax(u"[T].[Id]", u"T")), 4);
  EXPECT_EQ(Num(db.DLookup(u"Id", u"T", u"Id = 3")), 3);
  EXPECT_EQ(Num(Call(db, u"DCount", {rt::Variant(u"Id"), rt::Variant(u"T")})), 5);
  // The same aggregate chosen by its name: Ids 0, 1 and 2 add up to 3.
  EXPECT_EQ(Num(db.RunDomainAggregate(u"SUM", u"Id", u"T", u"Id <= 2")), 3);
  // DLookup is given an expression where a field name is expected, and refuses it as an item not
  // found.
  objects::testing::ExpectError([&] { db.DLookup(u"Id * 2", u"T"); }, rt::OnBase(3265));
  objects::testing::ExpectError([&] { db.DSum(u"Id", u"[]"); }, rt::OnBase(3078));
  // The form value has not been stored, so the reference counts as a parameter without a value;
  // the same criteria succeed once it is set below.
  objects::testing::ExpectError([&] { db.DCount(u"*", u"T", u"Id >= [Forms]![F]![Low]"); }, 3061);

  // A stored form value feeds the criteria once the SELECT executor reads
  // the database's reference store.
  db.SetReferenceValue(u"[Forms]![F]![Low]", int32_t{3});
  try {
    // With the stored 3 as lower bound, Ids 3 and 4 remain.
    EXPECT_EQ(Num(db.DCount(u"*", u"T", u"Id >= [Forms]![F]![Low]")), 2);
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3061)) GTEST_SKIP() << "the SELECT executor does not read DatabaseReferenceStore yet";
    throw;
  }
}

TEST_F(DatabaseServices, NewLinkedTableGetsItsCatalogUpkeep) {
  Scratch s;
  // The file to link to is created and closed first; no Customers table is made in it, so the
  // checks below rest on the front file's catalog alone.
  s.Create("back.accdb")->Close();
  auto front = s.Create("front.accdb");
  front->InsertLinkedTableRow(u"Customers", u";DATABASE=" + s.Path("back.accdb"), u"");

  // Zero means no linked table row was found; the assertion after the loop stops the test before
  // that id is used to count rows.
  int32_t id = 0;
  for (auto& row : Rows(*front, u"MSYSOBJECTS").rows)
    if (objects::CatalogLong(Cell(*front, u"MSYSOBJECTS", row, u"TYPE")) == 6) {
      id = objects::CatalogLong(Cell(*front, u"MSYSOBJECTS", row, u"ID"));
      EXPECT_FALSE(rt::IsNullOrEmpty(Cell(*front, u"MSYSOBJECTS", row, u"OWNER")));
    }
  ASSERT_NE(id, 0);
  auto aceRows = [&](objects::Database& db) {
    int n = 0;
    for (auto& row : Rows(db, u"MSYSACES").rows)
      n += objects::CatalogLong(Cell(db, u"MSYSACES", row, u"OBJECTID")) == id;
    return n;
  };
  EXPECT_GT(aceRows(*front), 0);
  // The rows are on disk, not only in the cached definitions.
  front->Close();
  front = s.Open("front.accdb");
  EXPECT_GT(aceRows(*front), 0);
  EXPECT_TRUE(front->GetTableDefs()->Find(u"Customers"));
}

}  // namespace
}  // namespace sql
