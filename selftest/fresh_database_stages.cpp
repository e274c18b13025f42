// Phases 1 and 2: a new database built from nothing, one user table with
// four rows written through SQL and a recordset, edited and deleted, then
// read back through a new engine and a transaction rolled back.
#include "automation/conv.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "selftest/stage_support.h"

namespace selftest {
namespace {

constexpr std::u16string_view kOrderedRows = u"SELECT EmpID, FullName, Balance, Dept FROM Employees ORDER BY EmpID";

struct EmployeeRow {
  int32_t id;
  std::u16string_view name;
  int32_t balance;
  std::u16string_view dept;
};

constexpr EmployeeRow kSqlRows[] = {
    {101, u"Amara Lindqvist", 2500, u"Engineering"},
    {102, u"Tobias Okafor", -450, u"Finance"},
    {103, u"Mirela Santos", 1800, u"Engineering"},
};

std::u16string InsertStatement(const EmployeeRow& r) {
  return u"INSERT INTO Employees (EmpID, FullName, Balance, Dept) VALUES (" + Num(r.id) + u", '" +
         std::u16string(r.name) + u"', " + Num(r.balance) + u", '" + std::u16string(r.dept) + u"')";
}

// Walks rs from its first row until EOF and stops on the row whose EmpID is
// id; true when one was found.
bool FindEmployee(const rt::Variant& rs, int32_t id) {
  CallOn(rs, u"MoveFirst");
  while (!AtEnd(rs)) {
    if (AsLong(FieldOf(rs, u"EmpID")) == id) return true;
    CallOn(rs, u"MoveNext");
  }
  return false;
}

void RunPhaseOne(SelfTestRun& run) {
  run.engine = std::make_shared<objects::DBEngine>();
  run.db = run.engine->CreateDatabase(run.targetPath);

  const int32_t pages = run.db->TotalPages;
  run.Assert(pages >= 4, u"Stage 1.1 CreateDatabase Pages", u"TotalPages = " + Num(pages) + u" (expected >= 4)");

  auto defs = run.db->GetTableDefs();
  run.Log(u"DEBUG testDbPath: " + run.targetPath);
  run.Log(u"DEBUG TableDefs.Count: " + Num(defs->Count()));
  for (int32_t i = 0; i < defs->Count(); ++i) {
    rt::Variant item = GetOn(rt::Variant(defs), u"Item", {rt::Variant(i)});
    run.Log(u"  DEBUG TableDef(" + Num(i) + u"): " + TextOf(GetOn(item, u"Name")));
  }

  const int32_t columns = run.TableDef(u"MSysObjects")->GetFields()->Count();
  run.Assert(columns == 17, u"Stage 1.2 MSysObjects Schema",
             u"MSysObjects.Fields.Count = " + Num(columns) + u" (expected 17)");

  run.Execute(u"CREATE TABLE Employees (EmpID LONG, FullName TEXT(50), Balance LONG, Dept TEXT(30))");
  auto employees = run.TableDef(u"Employees");
  run.Assert(employees != nullptr, u"Stage 2.1 CREATE TABLE Registered",
             u"TableDefs.Count = " + Num(run.db->GetTableDefs()->Count()));

  const int32_t tdefPage = employees ? employees->Descriptor.TdefPage : 0;
  const int32_t dataPage = employees ? employees->Descriptor.FirstDataPage : 0;
  run.Assert(tdefPage >= 4 && dataPage > 0, u"Stage 2.2 Physical TDEF & Data Page Allocated",
             u"TdefPage=" + Num(tdefPage) + u", DataPage=" + Num(dataPage));

  for (const EmployeeRow& r : kSqlRows) run.Execute(InsertStatement(r));
  run.OpenRecordset(u"Employees");
  int32_t count = RecordCountOf(run.rs);
  run.Assert(count == 3, u"Stage 3.1 INSERT INTO RecordCount", u"RecordCount = " + Num(count) + u" (expected 3)");

  run.CloseRecordset();
  run.OpenRecordset(u"Employees");
  CallOn(run.rs, u"AddNew");
  SetFieldOf(run.rs, u"EmpID", rt::Variant(int32_t{104}));
  SetFieldOf(run.rs, u"FullName", rt::Variant(u"Noor Haddad"));
  SetFieldOf(run.rs, u"Balance", rt::Variant(int32_t{3200}));
  SetFieldOf(run.rs, u"Dept", rt::Variant(u"Management"));
  CallOn(run.rs, u"Update");
  count = RecordCountOf(run.rs);
  run.Assert(count == 4, u"Stage 4.1 Recordset.AddNew + Update", u"RecordCount = " + Num(count) + u" (expected 4)");

  run.CloseRecordset();
  run.OpenRecordset(u"Employees");
  const bool found = FindEmployee(run.rs, 102);
  if (found) {
    CallOn(run.rs, u"Edit");
    SetFieldOf(run.rs, u"Balance", rt::Variant(int32_t{-150}));
    SetFieldOf(run.rs, u"Dept", rt::Variant(u"Treasury"));
    CallOn(run.rs, u"Update");
  }
  run.Assert(found, u"Stage 5.1 Locate EmpID 102 for Edit", u"Found = " + Flag(found));

  const rt::Variant balance = FieldOf(run.rs, u"Balance");
  const rt::Variant dept = FieldOf(run.rs, u"Dept");
  run.Assert(AsLong(balance) == -150 && SameText(dept, u"Treasury"), u"Stage 5.2 In-Memory Edit Buffer Applied",
             u"Balance=" + TextOf(balance) + u", Dept=" + TextOf(dept));

  run.CloseRecordset();
  run.OpenRecordset(u"Employees");
  bool deleted = false;
  if (FindEmployee(run.rs, 103)) {
    CallOn(run.rs, u"Delete");
    deleted = true;
  }
  run.CloseRecordset();
  run.Assert(deleted, u"Stage 6.1 Recordset.Delete EmpID 103", u"Deleted = " + Flag(deleted));

  run.OpenRecordset(kOrderedRows);
  count = RecordCountOf(run.rs);
  run.Assert(count == 3, u"Stage 6.2 Post-Delete Row Count", u"RecordCount = " + Num(count) + u" (expected 3)");
  CallOn(run.rs, u"MoveFirst");
  while (!AtEnd(run.rs)) {
    run.Log(u"   -> [In-Session Row] EmpID=" + TextOf(FieldOf(run.rs, u"EmpID")) + u" | Name=" +
            TextOf(FieldOf(run.rs, u"FullName")) + u" | Balance=" + TextOf(FieldOf(run.rs, u"Balance")) +
            u" | Dept=" + TextOf(FieldOf(run.rs, u"Dept")));
    CallOn(run.rs, u"MoveNext");
  }
  run.EndPhase();
}

void RunPhaseTwo(SelfTestRun& run) {
  run.engine = std::make_shared<objects::DBEngine>();
  run.db = run.engine->OpenDatabase(run.targetPath);

  auto employees = run.TableDef(u"Employees");
  run.Assert(employees != nullptr, u"Stage 7.1 Reopen Catalog Discovery",
             u"Employees found in MSysObjects on disk (TdefPage=" +
                 Num(employees ? employees->Descriptor.TdefPage : 0) + u")");

  run.OpenRecordset(kOrderedRows);
  int32_t count = RecordCountOf(run.rs);
  run.Assert(count == 3, u"Stage 7.2 Reopen Disk Row Count", u"RecordCount = " + Num(count) + u" (expected 3)");

  auto id = [&] { return FieldOf(run.rs, u"EmpID"); };
  auto balance = [&] { return FieldOf(run.rs, u"Balance"); };
  auto dept = [&] { return FieldOf(run.rs, u"Dept"); };
  CallOn(run.rs, u"MoveFirst");
  run.Assert(AsLong(id()) == 101 && AsLong(balance()) == 2500, u"Stage 7.3 Reopen Row 1 (EmpID 101)",
             u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance()));
  CallOn(run.rs, u"MoveNext");
  run.Assert(AsLong(id()) == 102 && AsLong(balance()) == -150 && SameText(dept(), u"Treasury"),
             u"Stage 7.4 Reopen Row 2 (EmpID 102 Updated)",
             u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance()) + u", Dept=" + TextOf(dept()));
  CallOn(run.rs, u"MoveNext");
  run.Assert(AsLong(id()) == 104 && AsLong(balance()) == 3200, u"Stage 7.5 Reopen Row 3 (EmpID 104)",
             u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance()));

  run.CloseRecordset();
  run.engine->BeginTrans();
  run.Execute(u"DELETE FROM Employees");
  const int32_t affected = run.db->RecordsAffected;
  run.Assert(affected == 3, u"Stage 8.1 DELETE FROM Employees Inside Trans",
             u"RecordsAffected = " + Num(affected) + u" (expected 3)");

  run.OpenRecordset(u"SELECT * FROM Employees");
  count = RecordCountOf(run.rs);
  run.Assert(count == 0, u"Stage 8.2 Table Empty Before Rollback", u"RecordCount = " + Num(count) + u" (expected 0)");

  run.CloseRecordset();
  run.engine->Rollback();
  run.OpenRecordset(kOrderedRows);
  count = RecordCountOf(run.rs);
  run.Assert(count == 3, u"Stage 8.3 Rollback Restored All 3 Rows", u"RecordCount = " + Num(count) + u" (expected 3)");

  CallOn(run.rs, u"MoveFirst");
  CallOn(run.rs, u"MoveNext");
  run.Assert(AsLong(id()) == 102 && AsLong(balance()) == -150 && SameText(dept(), u"Treasury"),
             u"Stage 8.4 Rollback Preserved Updated Row 102",
             u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance()));
}

}  // namespace

void RunFreshDatabaseStages(SelfTestRun& run) {
  RunPhaseOne(run);
  RunPhaseTwo(run);
}

}  // namespace selftest
