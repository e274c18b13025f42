// The rest of phase 2: a grouped query with HAVING, a column added and
// dropped, an index created, sought through and dropped. Each change is
// checked through a fresh TableDefs lookup on the same database.
#include "automation/conv.h"
#include "automation/error.h"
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
  rt::ErrState ignored;
  return rt::StepOr(ignored, rt::Variant::Nothing(), [&] {
    return GetOn(GetOn(rt::Variant(run.TableDef(u"Employees")), collection), u"Item",
                 {rt::Variant(std::u16string(name))});
  });
}

bool Found(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

}  // namespace

void RunSqlSchemaStages(SelfTestRun& run) {
  run.CloseRecordset();
  run.OpenRecordset(
      u"SELECT Dept, Count(*) AS Cnt, Sum(Balance) AS TotBal FROM Employees GROUP BY Dept HAVING Sum(Balance) > 1000");
  const bool opened = Found(run.rs);
  const int32_t groups = opened ? RecordCountOf(run.rs) : 0;
  run.Assert(opened && groups == 2, u"Stage 13.2 SQL HAVING Post-Aggregation Group Filter",
             u"Groups=" + Num(groups) + u" (expected 2: Engineering & Management)");

  run.CloseRecordset();
  run.Execute(u"ALTER TABLE Employees ADD COLUMN Bonus CURRENCY");
  rt::Variant field = LookUpIgnoringErrors(run, u"Fields", u"Bonus");
  const int32_t type = Found(field) ? AsLong(GetOn(field, u"Type")) : 0;
  run.Assert(Found(field) && type == 5, u"Stage 14.1 SQL ALTER TABLE ADD COLUMN (Bonus CURRENCY)",
             u"BonusFound=" + Flag(Found(field)) + u", Type=" + Num(type));

  run.Execute(u"ALTER TABLE Employees DROP COLUMN Bonus");
  field = rt::Variant::Nothing();
  field = LookUpIgnoringErrors(run, u"Fields", u"Bonus");
  run.Assert(!Found(field), u"Stage 14.2 SQL ALTER TABLE DROP COLUMN (Bonus)", u"BonusDropped=" + Flag(!Found(field)));

  run.Execute(u"CREATE INDEX idx_Dept ON Employees (Dept)");
  rt::Variant index = LookUpIgnoringErrors(run, u"Indexes", u"idx_Dept");
  const bool indexFound = Found(index) && AsLong(GetOn(GetOn(index, u"Fields"), u"Count")) >= 1;
  run.Assert(indexFound, u"Stage 14.3 SQL CREATE INDEX (idx_Dept ON Employees)", u"IndexFound=" + Flag(indexFound));

  run.rs = CallOn(rt::Variant(run.TableDef(u"Employees")), u"OpenRecordset");
  LetOn(run.rs, u"Index", rt::Variant(u"idx_Dept"));
  CallOn(run.rs, u"Seek", {rt::Variant(u"="), rt::Variant(u"Treasury")});
  const bool hit = !rt::ToBoolean(GetOn(run.rs, u"NoMatch")) && AsLong(FieldOf(run.rs, u"EmpID")) == 102;
  CallOn(run.rs, u"Seek", {rt::Variant(u"="), rt::Variant(u"NonExistentDept")});
  const bool miss = rt::ToBoolean(GetOn(run.rs, u"NoMatch"));
  run.CloseRecordset();
  run.Assert(hit && miss, u"Stage 14.4 Recordset.Seek using Native Index (idx_Dept)",
             u"SeekHit=" + Flag(hit) + u", SeekMiss=" + Flag(miss));

  run.Execute(u"DROP INDEX idx_Dept ON Employees");
  index = rt::Variant::Nothing();
  index = LookUpIgnoringErrors(run, u"Indexes", u"idx_Dept");
  run.Assert(!Found(index), u"Stage 14.5 SQL DROP INDEX (idx_Dept ON Employees)", u"IndexDropped=" + Flag(!Found(index)));
}

}  // namespace selftest
