// Phase 7: a front end and a back end of its own, the back end's table
// linked into the front end and used as a local table would be: schema and
// count from the back end, SELECT, INSERT, UPDATE and DELETE through the link
// seen by a second open of the back end, a join with a local table, and a
// page lock on the back-end file.
#include <filesystem>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/page_locks.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"

namespace selftest {
namespace {

rt::Variant Open(const std::shared_ptr<objects::Database>& db, std::u16string_view sql) {
  return CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(std::u16string(sql))});
}

// Drops whatever the call returns, so a stage that must know the effect of a statement reads the
// table back with a SELECT.
void Execute(const std::shared_ptr<objects::Database>& db, std::u16string_view sql) {
  CallOn(rt::Variant(db), u"Execute", {rt::Variant(std::u16string(sql))});
}

void RunLinkedTablePhase(SelfTestRun& run) {
  auto engine = sql::NewEngine();
  const std::u16string frontPath = run.ScratchFile(u"Quorindale_LiveTest_FrontEnd.mdb");
  // Leftovers go first, so that CreateDatabase starts from no file and the row counts below hold.
  DeleteScratchFile(frontPath);
  DeleteScratchFile(frontPath + u".journal");
  ProbePoint(run, u"phase 7 set-up");
  auto front = engine->CreateDatabase(frontPath);
  Execute(front, u"CREATE TABLE Employees (EmpID LONG, FullName TEXT(50), Dept TEXT(30))");
  Execute(front, u"INSERT INTO Employees (EmpID, FullName, Dept) VALUES (1, 'Helena Marsh', 'Engineering')");
  // Dept 'Finance' is what the join of 18.4 matches; 'Engineering' has no partner among the
  // supplier cities.
  Execute(front, u"INSERT INTO Employees (EmpID, FullName, Dept) VALUES (2, 'Victor Adeyemi', 'Finance')");

  const std::u16string backPath = run.ScratchFile(u"Quorindale_LiveTest_BackEnd.mdb");
  DeleteScratchFile(backPath);
  {
    // The inner scope closes the back end and lets go of it before the link is made, so the link
    // has to reach the table through its file.
    auto back = engine->CreateDatabase(backPath);
    Execute(back, u"CREATE TABLE Suppliers (SupplierID AUTOINCREMENT, SupplierName TEXT(50), City TEXT(50))");
    Execute(back, u"INSERT INTO Suppliers (SupplierName, City) VALUES ('Acme Corp', 'Tokyo')");
    Execute(back, u"INSERT INTO Suppliers (SupplierName, City) VALUES ('Global Imports', 'London')");
    // The city 'Finance' is deliberate: it equals a Dept in Employees, which gives the join of
    // 18.4 one matching pair.
    Execute(back, u"INSERT INTO Suppliers (SupplierName, City) VALUES ('Apex Solutions', 'Finance')");
    back->Close();
  }
  run.Log(u"  [Stage 18] Backend created, binding linked table");

  // The definition gets its connection and source table before Append adds it to the front end's
  // TableDefs. This runs outside any stage, so a failure here gets no stage verdict of its own.
  rt::Variant link = CallOn(rt::Variant(front), u"CreateTableDef", {rt::Variant(u"LinkedSuppliers")});
  LetOn(link, u"Connect", rt::Variant(u";DATABASE=" + backPath));
  LetOn(link, u"SourceTableName", rt::Variant(u"Suppliers"));
  CallOn(GetOn(rt::Variant(front), u"TableDefs"), u"Append", {link});

  run.Stage(u"Stage 18.1 Native Linked Table Discovery & Schema Binding", [&] {
    const int32_t fieldCount = AsLong(GetOn(GetOn(link, u"Fields"), u"Count"));
    // Three rows are expected because the set-up inserted three suppliers; 18.3 adds a fourth, so
    // this check must come before it.
    const int32_t linkRows = AsLong(GetOn(link, u"RecordCount"));
    const rt::Variant nameField = GetOn(GetOn(link, u"Fields"), u"Item", {rt::Variant(u"SupplierName")});
    return StageResult{
        fieldCount >= 3 && linkRows == 3 && rt::TextEquals(TextOf(GetOn(nameField, u"Name")), u"SupplierName"),
        u"Fields=" + Num(fieldCount) + u", Rows=" + Num(linkRows)};
  });

  run.Log(u"  [Stage 18] Linked table bound, running SELECT");
  run.Stage(u"Stage 18.2 Native SELECT & WHERE on Linked Table", [&] {
    rt::Variant rs = Open(front, u"SELECT SupplierID, SupplierName, City FROM LinkedSuppliers WHERE City = 'Tokyo'");
    const int32_t count = RecordCountOf(rs);
    // The placeholder stays in the log line when no row came back, and the field is read only when
    // there is a current record.
    std::u16string supplier = u"<NO_RECORD>";
    if (!AtEnd(rs) && count > 0) supplier = TextOf(FieldOf(rs, u"SupplierName"));
    CallOn(rs, u"Close");
    return StageResult{count == 1 && rt::TextEquals(supplier, u"Acme Corp"),
                       u"Rows=" + Num(count) + u", Supplier=" + supplier};
  });

  run.Stage(u"Stage 18.3 Native INSERT into Linked Table with Backend Persistence", [&] {
    Execute(front, u"INSERT INTO LinkedSuppliers (SupplierName, City) VALUES ('Eastern Logistics', 'Singapore')");
    // Reading Suppliers in a second open of the back end shows that the row reached that file and
    // is not merely visible through the front end.
    auto back = engine->OpenDatabase(backPath);
    rt::Variant check = Open(back, u"SELECT * FROM Suppliers WHERE City = 'Singapore'");
    // The count is tested first, so the name is read only when exactly one row was found.
    const bool backendFound =
        RecordCountOf(check) == 1 && rt::TextEquals(TextOf(FieldOf(check, u"SupplierName")), u"Eastern Logistics");
    CallOn(check, u"Close");
    back->Close();
    return StageResult{backendFound, u"BackendFound=" + Flag(backendFound)};
  });

  run.Log(u"  [Stage 18] Running cross-database JOIN");
  run.Stage(u"Stage 18.4 Cross-Database JOIN (Local Employees + Linked Suppliers)", [&] {
    rt::Variant rs = Open(front,
                          u"SELECT Employees.FullName, LinkedSuppliers.SupplierName FROM Employees INNER JOIN "
                          u"LinkedSuppliers ON Employees.Dept = LinkedSuppliers.City");
    const int32_t count = RecordCountOf(rs);
    // Only the supplier in 'Finance' pairs with an employee, so one row is expected; with no rows
    // the text stays empty and no field is read.
    const std::u16string joined = count >= 1 ? TextOf(FieldOf(rs, u"SupplierName")) : std::u16string();
    CallOn(rs, u"Close");
    // Both sides are folded before the search, so the comparison does not depend on how the engine
    // returns the letter forms.
    return StageResult{count >= 1 && rt::FoldText(joined).find(rt::FoldText(u"Apex")) != std::u16string::npos,
                       u"JoinedRows=" + Num(count) + u", Supplier=" + joined};
  });

  run.Stage(u"Stage 18.5 Multi-User Safe Page Locking & Concurrency Invalidation", [&] {
    ProbePoint(run, u"before page lock");
    // A zero handle counts as a refused lock. The unlock repeats the same 0 and 1 as the lock, and
    // is tried only with a handle in hand.
    const int32_t handle = storage::LockFilePages(backPath, 0, 1, true);
    const bool locked = handle != 0;
    const bool unlocked = locked && storage::UnlockFilePages(handle, 0, 1);
    ProbePoint(run, u"after page lock");
    // Runs after the lock is released; the verdict rests on the lock and unlock alone.
    front->RefreshIfFileChanged();
    return StageResult{locked && unlocked, u"PageLocked=" + Flag(locked) + u", PageUnlocked=" + Flag(unlocked)};
  });

  run.Stage(u"Stage 18.6 Native UPDATE & DELETE on Linked Table", [&] {
    // Moves one supplier from London to Osaka, a city no other row has, so a count of 1 in the
    // back end means this update arrived.
    Execute(front, u"UPDATE LinkedSuppliers SET City = 'Osaka' WHERE SupplierName = 'Global Imports'");
    // Removes the row 18.3 inserted, so the later search for Singapore should find nothing.
    Execute(front, u"DELETE FROM LinkedSuppliers WHERE City = 'Singapore'");
    auto back = engine->OpenDatabase(backPath);
    const int32_t updated = RecordCountOf(Open(back, u"SELECT * FROM Suppliers WHERE City = 'Osaka'"));
    const int32_t remaining = RecordCountOf(Open(back, u"SELECT * FROM Suppliers WHERE City = 'Singapore'"));
    back->Close();
    return StageResult{updated == 1 && remaining == 0,
                       u"UpdatedRows=" + Num(updated) + u", RemainingDeleted=" + Num(remaining)};
  });
  front->Close();
}

}  // namespace

void RunLinkedTableStages(SelfTestRun& run) {
  // The numbers listed here match the Stage calls in the phase; a stage added there needs its
  // number here too.
  RunPhase(run, u"Phase 7 (linked tables)", {u"18.1", u"18.2", u"18.3", u"18.4", u"18.5", u"18.6"},
           [&] { RunLinkedTablePhase(run); });
}

}  // namespace selftest
