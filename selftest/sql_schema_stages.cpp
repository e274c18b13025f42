// The rest of phase 2: a grouped query with HAVING, a column added and
// dropped, an index created, sought through and dropped. Each change is
// checked through a fresh TableDefs lookup on the same database.
#include <algorithm>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/tabledefs.h"
#include "selftest/stage_support.h"

namespace selftest {
namespace {

// tableDefs("Employees").<collection>(name), with errors ignored: Nothing
// when any step of the lookup raised.
rt::Variant LookUpIgnoringErrors(SelfTestRun& run, std::u16string_view collection, std::u16string_view name) {
  // The error state is local and dropped on return, so a lookup that fails leaves no trace in the
  // run. Callers read the result through Found and can't tell a missing item from a lookup that
  // failed for another reason.
  rt::ErrState ignored;
  return rt::StepOr(ignored, rt::Variant::Nothing(), [&] {
    return GetOn(GetOn(rt::Variant(run.TableDef(u"Employees")), collection), u"Item",
                 {rt::Variant(std::u16string(name))});
  });
}

// Both tests are needed: a Variant of plain data is no object, and Nothing is an object type
// without an object behind it.
bool Found(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

}  // namespace

void RunSqlSchemaStages(SelfTestRun& run) {
  run.Stage(u"Stage 13.2 SQL HAVING Post-Aggregation Group Filter", [&] {
    run.CloseRecordset();
    run.OpenRecordset(
        u"SELECT Dept, Count(*) AS Cnt, Sum(Balance) AS TotBal FROM Employees GROUP BY Dept HAVING Sum(Balance) > "
        u"1000");
    const int32_t groups = RecordCountOf(run.rs);
    // The two groups kept are the two whose sums pass the condition.
    std::vector<std::u16string> kept;
    for (CallOn(run.rs, u"MoveFirst"); !AtEnd(run.rs); CallOn(run.rs, u"MoveNext"))
      kept.push_back(TextOf(FieldOf(run.rs, u"Dept")));
    // The query has no ORDER BY, so the groups may come in any order; sorting gives the comparison
    // below one fixed text.
    std::sort(kept.begin(), kept.end());
    std::u16string names;
    for (const std::u16string& k : kept) names += (names.empty() ? u"" : u",") + k;
    return StageResult{groups == 2 && rt::TextEquals(names, u"Engineering,Management"),
                       u"Groups=" + Num(groups) + u" (expected 2: Engineering & Management), Found=" + names};
  });

  rt::Variant field;
  run.Stage(u"Stage 14.1 SQL ALTER TABLE ADD COLUMN (Bonus CURRENCY)", [&] {
    run.CloseRecordset();
    run.Execute(u"ALTER TABLE Employees ADD COLUMN Bonus CURRENCY");
    field = LookUpIgnoringErrors(run, u"Fields", u"Bonus");
    // Type is read only from a field that was found. The fallback 0 can't equal 5, the DAO type
    // number for Currency.
    const int32_t type = Found(field) ? AsLong(GetOn(field, u"Type")) : 0;
    return StageResult{Found(field) && type == 5, u"BonusFound=" + Flag(Found(field)) + u", Type=" + Num(type)};
  });

  run.Stage(u"Stage 14.2 SQL ALTER TABLE DROP COLUMN (Bonus)", [&] {
    run.Execute(u"ALTER TABLE Employees DROP COLUMN Bonus");
    // Lets go of the field object held since stage 14.1, so that only the new lookup decides
    // whether the column is gone.
    field = rt::Variant::Nothing();
    field = LookUpIgnoringErrors(run, u"Fields", u"Bonus");
    return StageResult{!Found(field), u"BonusDropped=" + Flag(!Found(field))};
  });

  rt::Variant index;
  run.Stage(u"Stage 14.3 SQL CREATE INDEX (idx_Dept ON Employees)", [&] {
    run.Execute(u"CREATE INDEX idx_Dept ON Employees (Dept)");
    index = LookUpIgnoringErrors(run, u"Indexes", u"idx_Dept");
    // An index without key fields doesn't count as created. The && keeps Count from being read on
    // Nothing.
    const bool indexFound = Found(index) && AsLong(GetOn(GetOn(index, u"Fields"), u"Count")) >= 1;
    return StageResult{indexFound, u"IndexFound=" + Flag(indexFound)};
  });

  run.Stage(u"Stage 14.4 Recordset.Seek using Native Index (idx_Dept)", [&] {
    // Opened from the TableDef and not from a SELECT, because in DAO Index and Seek belong to
    // table-type recordsets. Index must be set before the first Seek.
    run.rs = CallOn(rt::Variant(run.TableDef(u"Employees")), u"OpenRecordset");
    LetOn(run.rs, u"Index", rt::Variant(u"idx_Dept"));
    CallOn(run.rs, u"Seek", {rt::Variant(u"="), rt::Variant(u"Treasury")});
    // NoMatch is tested first, so EmpID is read only when there is a current row. The EmpID check
    // shows that Seek stopped on the expected Treasury row and not merely on some row.
    const bool hit = !rt::ToBoolean(GetOn(run.rs, u"NoMatch")) && AsLong(FieldOf(run.rs, u"EmpID")) == 102;
    // The second Seek uses a key that no row should have. Together the two make a NoMatch that
    // never changes fail the stage.
    CallOn(run.rs, u"Seek", {rt::Variant(u"="), rt::Variant(u"NonExistentDept")});
    const bool miss = rt::ToBoolean(GetOn(run.rs, u"NoMatch"));
    // Closes the recordset that uses idx_Dept before stage 14.5 drops that index.
    run.CloseRecordset();
    return StageResult{hit && miss, u"SeekHit=" + Flag(hit) + u", SeekMiss=" + Flag(miss)};
  });

  run.Stage(u"Stage 14.5 SQL DROP INDEX (idx_Dept ON Employees)", [&] {
    run.Execute(u"DROP INDEX idx_Dept ON Employees");
    index = rt::Variant::Nothing();
    index = LookUpIgnoringErrors(run, u"Indexes", u"idx_Dept");
    return StageResult{!Found(index), u"IndexDropped=" + Flag(!Found(index))};
  });
}

}  // namespace selftest
