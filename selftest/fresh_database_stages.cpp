// Phases 1 and 2: a new database built from nothing, one user table with
// four rows written through SQL and a recordset, edited and deleted, then
// read back through a new engine and a transaction rolled back. Each
// write is checked as the file holds it, through a Database of its own.
#include "automation/conv.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "selftest/stage_support.h"

namespace selftest {
namespace {

// The fixed order lets stages 7.3 to 7.5 and 8.4 find a row by its position. Once 103 is deleted
// the sequence is 101, 102, 104.
constexpr std::u16string_view kOrderedRows = u"SELECT EmpID, FullName, Balance, Dept FROM Employees ORDER BY EmpID";

// The views point at string literals, which live as long as the program; a row built from a
// temporary string would be left dangling.
struct EmployeeRow {
  int32_t id;
  std::u16string_view name;
  int32_t balance;
  std::u16string_view dept;
};

// Later stages depend on these rows. 5.1 changes 102 from -450 and Finance to -150 and Treasury,
// and 6.1 deletes 103. Employee 104 is left out because 4.1 adds it through the recordset.
constexpr EmployeeRow kSqlRows[] = {
    {101, u"Amara Lindqvist", 2500, u"Engineering"},
    {102, u"Tobias Okafor", -450, u"Finance"},
    {103, u"Mirela Santos", 1800, u"Engineering"},
};

// Text goes between single quotes as it stands, so a name or department in the table above must
// not contain an apostrophe. The first row ends in VALUES (101, 'Amara Lindqvist', 2500,
// 'Engineering').
std::u16string InsertStatement(const EmployeeRow& r) {
  return u"INSERT INTO Employees (EmpID, FullName, Balance, Dept) VALUES (" + Num(r.id) + u", '" +
         std::u16string(r.name) + u"', " + Num(r.balance) + u", '" + std::u16string(r.dept) + u"')";
}

// Walks rs from its first row until EOF and stops on the row whose EmpID is
// id; true when one was found.
bool FindEmployee(const rt::Variant& rs, int32_t id) {
  CallOn(rs, u"MoveFirst");
  while (!AtEnd(rs)) {
    // Returning before the next move leaves the recordset on this row, and that is the row Edit in
    // 5.1 and Delete in 6.1 act on.
    if (AsLong(FieldOf(rs, u"EmpID")) == id) return true;
    CallOn(rs, u"MoveNext");
  }
  return false;
}

// The rows of Employees as a database object of its own reads them from
// the file (a new engine, a new Database), not as the stage's recordset
// holds them: the count and, for one EmpID, its Balance and Dept.
struct FileRows {
  // The defaults also stand for "no such row": for an unknown EmpID count is still filled in,
  // while balance stays 0 and dept empty.
  int32_t count = 0;
  int32_t balance = 0;
  std::u16string dept;
};
// Called while run.db still has the file open, so a write passes only if a second Database can
// already see it. After 4.1, id 104 should give count 4 and balance 3200.
FileRows ReadBackFromFile(const SelfTestRun& run, int32_t id) {
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(run.targetPath);
  FileRows rows;
  rt::Variant rs = CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(u"SELECT COUNT(*) AS N FROM Employees")});
  // COUNT(*) yields one row even for an empty table, so no AtEnd test is needed before the read.
  rows.count = AsLong(FieldOf(rs, u"N"));
  CallOn(rs, u"Close");
  rs = CallOn(rt::Variant(db), u"OpenRecordset",
              {rt::Variant(u"SELECT Balance, Dept FROM Employees WHERE EmpID = " + Num(id))});
  // The WHERE clause may match nothing, and then there is no current row to read from.
  if (!AtEnd(rs)) {
    rows.balance = AsLong(FieldOf(rs, u"Balance"));
    rows.dept = TextOf(FieldOf(rs, u"Dept"));
  }
  CallOn(rs, u"Close");
  db->Close();
  return rows;
}

// The stages hand run.db and run.rs on to one another, and the expected counts follow from their
// order: 3 rows inserted, 4 after AddNew, 3 after the delete.
void RunPhaseOne(SelfTestRun& run) {
  run.engine = sql::NewEngine();
  run.db = run.engine->CreateDatabase(run.targetPath);

  run.Stage(u"Stage 1.1 CreateDatabase Pages", [&] {
    // Read before any user table exists, so the figure covers only what CreateDatabase itself laid
    // down.
    const int32_t pages = run.db->TotalPages;
    return StageResult{pages >= 4, u"TotalPages = " + Num(pages) + u" (expected >= 4)"};
  });

  auto defs = run.db->GetTableDefs();
  run.Debug(u"DEBUG testDbPath: " + run.targetPath);
  run.Debug(u"DEBUG TableDefs.Count: " + Num(defs->Count()));
  // debugLines is part of the loop condition, so without debug output no table definition is
  // fetched.
  for (int32_t i = 0; i < defs->Count() && run.options.debugLines; ++i) {
    rt::Variant item = GetOn(rt::Variant(defs), u"Item", {rt::Variant(i)});
    run.Debug(u"  DEBUG TableDef(" + Num(i) + u"): " + TextOf(GetOn(item, u"Name")));
  }

  run.Stage(u"Stage 1.2 MSysObjects Schema", [&] {
    const int32_t columns = run.TableDef(u"MSysObjects")->GetFields()->Count();
    return StageResult{columns == 17, u"MSysObjects.Fields.Count = " + Num(columns) + u" (expected 17)"};
  });

  // Declared outside the stage because 2.2 reads its Descriptor. It stays null if 2.1 fails before
  // the lookup.
  std::shared_ptr<objects::TableDef> employees;
  run.Stage(u"Stage 2.1 CREATE TABLE Registered", [&] {
    run.Execute(u"CREATE TABLE Employees (EmpID LONG, FullName TEXT(50), Balance LONG, Dept TEXT(30))");
    // A lookup that raises for a missing table would never let this fail:
    // the lookup ignores errors, and the table must have its four columns.
    employees = run.FindTableDef(u"Employees");
    const int32_t columns = employees ? employees->GetFields()->Count() : 0;
    return StageResult{employees != nullptr && columns == 4,
                       u"TableDefs.Count = " + Num(run.db->GetTableDefs()->Count()) + u", Columns = " + Num(columns)};
  });

  run.Stage(u"Stage 2.2 Physical TDEF & Data Page Allocated", [&] {
    // A missing table gives 0 for both pages, which fails the stage without touching a null
    // pointer.
    const int32_t tdefPage = employees ? employees->Descriptor.TdefPage : 0;
    const int32_t dataPage = employees ? employees->Descriptor.FirstDataPage : 0;
    return StageResult{tdefPage >= 4 && dataPage > 0, u"TdefPage=" + Num(tdefPage) + u", DataPage=" + Num(dataPage)};
  });

  run.Stage(u"Stage 3.1 INSERT INTO RecordCount", [&] {
    for (const EmployeeRow& r : kSqlRows) run.Execute(InsertStatement(r));
    run.OpenRecordset(u"Employees");
    const int32_t count = RecordCountOf(run.rs);
    return StageResult{count == 3, u"RecordCount = " + Num(count) + u" (expected 3)"};
  });

  run.Stage(u"Stage 4.1 Recordset.AddNew + Update", [&] {
    // Stage 3.1 leaves its recordset open; it is replaced here so that the add starts from a fresh
    // one.
    run.CloseRecordset();
    run.OpenRecordset(u"Employees");
    CallOn(run.rs, u"AddNew");
    SetFieldOf(run.rs, u"EmpID", rt::Variant(int32_t{104}));
    SetFieldOf(run.rs, u"FullName", rt::Variant(u"Noor Haddad"));
    SetFieldOf(run.rs, u"Balance", rt::Variant(int32_t{3200}));
    SetFieldOf(run.rs, u"Dept", rt::Variant(u"Management"));
    CallOn(run.rs, u"Update");
    ProbePoint(run, u"row 104 added");
    // The count comes from the recordset that made the change and is then compared with the file's
    // own. Both must read 4, so a row that exists only in memory does not pass.
    const int32_t count = RecordCountOf(run.rs);
    const FileRows file = ReadBackFromFile(run, 104);
    return StageResult{count == 4 && file.count == 4 && file.balance == 3200,
                       u"RecordCount = " + Num(count) + u" (expected 4), InFile = " + Num(file.count)};
  });

  run.Stage(u"Stage 5.1 Locate EmpID 102 for Edit", [&] {
    run.CloseRecordset();
    run.OpenRecordset(u"Employees");
    const bool found = FindEmployee(run.rs, 102);
    if (found) {
      // Edit has to come before the field changes and Update after them, since Update is what
      // stores the edited row. The recordset is then left open on 102 for the next stage.
      CallOn(run.rs, u"Edit");
      SetFieldOf(run.rs, u"Balance", rt::Variant(int32_t{-150}));
      SetFieldOf(run.rs, u"Dept", rt::Variant(u"Treasury"));
      CallOn(run.rs, u"Update");
    }
    return StageResult{found, u"Found = " + Flag(found)};
  });

  // Relies on run.rs still standing on row 102, where 5.1 left it. Reopening or moving the
  // recordset between the two stages would compare another row.
  run.Stage(u"Stage 5.2 In-Memory Edit Buffer Applied", [&] {
    ProbePoint(run, u"row 102 edited");
    // The recordset's own row, and the row as the file holds it.
    const rt::Variant balance = FieldOf(run.rs, u"Balance");
    const rt::Variant dept = FieldOf(run.rs, u"Dept");
    const FileRows file = ReadBackFromFile(run, 102);
    return StageResult{AsLong(balance) == -150 && SameText(dept, u"Treasury") && file.balance == -150 &&
                           rt::TextEquals(file.dept, u"Treasury"),
                       u"Balance=" + TextOf(balance) + u", Dept=" + TextOf(dept) + u", InFile=" + Num(file.balance) +
                           u"/" + file.dept};
  });

  run.Stage(u"Stage 6.1 Recordset.Delete EmpID 103", [&] {
    run.CloseRecordset();
    run.OpenRecordset(u"Employees");
    bool deleted = false;
    if (FindEmployee(run.rs, 103)) {
      CallOn(run.rs, u"Delete");
      deleted = true;
    }
    // Closed here so that 6.2 counts the rows of a new query and not those of the recordset that
    // did the delete.
    run.CloseRecordset();
    return StageResult{deleted, u"Deleted = " + Flag(deleted)};
  });

  run.Stage(u"Stage 6.2 Post-Delete Row Count", [&] {
    run.OpenRecordset(kOrderedRows);
    const int32_t count = RecordCountOf(run.rs);
    return StageResult{count == 3, u"RecordCount = " + Num(count) + u" (expected 3)"};
  });
  // If 6.2 failed before it opened its query, run.rs may hold no object or Nothing; the listing
  // below needs an open recordset either way.
  if (!run.rs.isObject() || run.rs.isNothing()) run.OpenRecordset(kOrderedRows);
  CallOn(run.rs, u"MoveFirst");
  while (!AtEnd(run.rs)) {
    run.Log(u"   -> [In-Session Row] EmpID=" + TextOf(FieldOf(run.rs, u"EmpID")) + u" | Name=" +
            TextOf(FieldOf(run.rs, u"FullName")) + u" | Balance=" + TextOf(FieldOf(run.rs, u"Balance")) +
            u" | Dept=" + TextOf(FieldOf(run.rs, u"Dept")));
    CallOn(run.rs, u"MoveNext");
  }
  run.EndPhase();
}

// Reads back what phase 1 wrote and expects 101, 102 and 104. It does not call EndPhase itself,
// because the caller runs the schema stages within the same phase.
void RunPhaseTwo(SelfTestRun& run) {
  ProbePoint(run, u"phase 2 start");
  // A new engine and Database take the place of those from phase 1, so the rows have to come from
  // the file.
  run.engine = sql::NewEngine();
  run.db = run.engine->OpenDatabase(run.targetPath);

  run.Stage(u"Stage 7.1 Reopen Catalog Discovery", [&] {
    auto employees = run.FindTableDef(u"Employees");
    return StageResult{employees != nullptr, u"Employees found in MSysObjects on disk (TdefPage=" +
                                                 Num(employees ? employees->Descriptor.TdefPage : 0) + u")"};
  });

  run.Stage(u"Stage 7.2 Reopen Disk Row Count", [&] {
    run.OpenRecordset(kOrderedRows);
    const int32_t count = RecordCountOf(run.rs);
    return StageResult{count == 3, u"RecordCount = " + Num(count) + u" (expected 3)"};
  });

  // These read the current row when called, so one lambda serves every position. Because run is
  // captured by reference, they also follow run.rs when 8.3 opens a new recordset.
  auto id = [&] { return FieldOf(run.rs, u"EmpID"); };
  auto balance = [&] { return FieldOf(run.rs, u"Balance"); };
  auto dept = [&] { return FieldOf(run.rs, u"Dept"); };
  run.Stage(u"Stage 7.3 Reopen Row 1 (EmpID 101)", [&] {
    CallOn(run.rs, u"MoveFirst");
    return StageResult{AsLong(id()) == 101 && AsLong(balance()) == 2500,
                       u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance())};
  });
  run.Stage(u"Stage 7.4 Reopen Row 2 (EmpID 102 Updated)", [&] {
    // Moves on one row from where 7.3 stopped; 7.5 does the same from here. Leaving out or
    // reordering one of these stages shifts the rows the others see.
    CallOn(run.rs, u"MoveNext");
    return StageResult{AsLong(id()) == 102 && AsLong(balance()) == -150 && SameText(dept(), u"Treasury"),
                       u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance()) + u", Dept=" + TextOf(dept())};
  });
  run.Stage(u"Stage 7.5 Reopen Row 3 (EmpID 104)", [&] {
    CallOn(run.rs, u"MoveNext");
    return StageResult{AsLong(id()) == 104 && AsLong(balance()) == 3200,
                       u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance())};
  });

  run.Stage(u"Stage 8.1 DELETE FROM Employees Inside Trans", [&] {
    run.CloseRecordset();
    // Opens a transaction that spans three stages: 8.1 deletes inside it, 8.2 looks at the result
    // and 8.3 rolls it back.
    run.engine->BeginTrans();
    run.Execute(u"DELETE FROM Employees");
    // Read straight after the DELETE, before another statement can replace the figure.
    const int32_t affected = run.db->RecordsAffected;
    return StageResult{affected == 3, u"RecordsAffected = " + Num(affected) + u" (expected 3)"};
  });

  run.Stage(u"Stage 8.2 Table Empty Before Rollback", [&] {
    // Uses run.db, which made the delete, so it should see the table empty although nothing has
    // been committed.
    run.OpenRecordset(u"SELECT * FROM Employees");
    const int32_t count = RecordCountOf(run.rs);
    return StageResult{count == 0, u"RecordCount = " + Num(count) + u" (expected 0)"};
  });

  run.Stage(u"Stage 8.3 Rollback Restored All 3 Rows", [&] {
    // The recordset from 8.2 shows the state inside the transaction; it is closed before the
    // rollback, and the count is taken from a new one.
    run.CloseRecordset();
    run.engine->Rollback();
    run.OpenRecordset(kOrderedRows);
    const int32_t count = RecordCountOf(run.rs);
    return StageResult{count == 3, u"RecordCount = " + Num(count) + u" (expected 3)"};
  });

  run.Stage(u"Stage 8.4 Rollback Preserved Updated Row 102", [&] {
    CallOn(run.rs, u"MoveFirst");
    CallOn(run.rs, u"MoveNext");
    // The row must hold the edited -150 and Treasury, not the inserted -450 and Finance: the
    // rollback may undo the DELETE but not the earlier edit.
    return StageResult{AsLong(id()) == 102 && AsLong(balance()) == -150 && SameText(dept(), u"Treasury"),
                       u"EmpID=" + TextOf(id()) + u", Balance=" + TextOf(balance())};
  });
}

}  // namespace

void RunFreshDatabaseStages(SelfTestRun& run) {
  RunPhase(run, u"Phase 1 (fresh database)",
           {u"1.1", u"1.2", u"2.1", u"2.2", u"3.1", u"4.1", u"5.1", u"5.2", u"6.1", u"6.2"}, [&] { RunPhaseOne(run); });
  // The first nine numbers belong to RunPhaseTwo; 13.2 and 14.1 to 14.5 are left to
  // RunSqlSchemaStages, which runs after it in the same phase.
  RunPhase(run, u"Phase 2 (reopened database, SQL and schema)",
           {u"7.1", u"7.2", u"7.3", u"7.4", u"7.5", u"8.1", u"8.2", u"8.3", u"8.4", u"13.2", u"14.1", u"14.2", u"14.3",
            u"14.4", u"14.5"},
           [&] {
             RunPhaseTwo(run);
             RunSqlSchemaStages(run);
             ProbePoint(run, u"phase 2 done");
             // Ends the phase only after the schema stages, so that they still run before the
             // phase is closed.
             run.EndPhase();
           });
}

}  // namespace selftest
