/*
 * Decides whether a relationship between two tables may be built and, if not, describes the first
 * obstacle. ValidateRelation finds the tables, replaces the caller's names with stored spellings
 * and then, unless attribute 2 is set, passes the resolved pairs to ScanIntegrity. The scan
 * collects the primary table's keys in a set and looks the foreign keys up in it; both sides go
 * through BuildRelationKey, so they are compared as normalized text. A read failure travels from
 * ScanKeys as an UnreadableTable exception and ends as an ordinary RelationProblem.
 */
#include "core/relationship_checks.h"

#include <unordered_set>

#include "app/errors.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/internal_tables.h"
#include "core/open_database.h"
#include "core/table_lookup.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"

namespace core {

namespace {

// Returns false so that a check can fill the problem and leave in one return statement.
bool FailCheck(RelationProblem& problem, std::u16string code, std::u16string message, std::u16string fieldName = {}) {
  problem.code = std::move(code);
  problem.message = std::move(message);
  problem.fieldName = std::move(fieldName);
  return false;
}

// Raised inside the scan when a table cannot be read: which table, and the
// field the answer names.
struct UnreadableTable {
  std::u16string table;
  // The first field of the scanned key, even when reading a later one failed.
  std::u16string field;
  std::u16string description;
};

// Calls onKey with the complete key of every row of the table, in row
// order, until it answers false. Any error opening or reading the table
// becomes UnreadableTable.
template <class OnKey>
void ScanKeys(objects::TableDef& table, const std::vector<std::u16string>& fields, OnKey&& onKey) {
  // Declared outside the try so that the catch block can still close it.
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = table.OpenRecordset();
    while (rs && !rs->IsEOF()) {
      bool incomplete = false;
      const std::u16string key = BuildRelationKey(*rs, fields, incomplete);
      // A row with an incomplete key is passed over without asking onKey; a false answer ends the
      // scan but still reaches the closing call below.
      if (!incomplete && !onKey(key)) break;
      rs->MoveNext();
    }
  } catch (...) {
    CloseQuietly(rs);
    const rt::Error e = app::ErrorFromException(std::current_exception());
    // front() needs a non-empty list, which ValidateRelation ensures by refusing a request without
    // pairs.
    throw UnreadableTable{table.Name, fields.front(), e.description};
  }
  CloseQuietly(rs);
}

// The integrity scan: every complete key of the foreign table must be among
// the keys of the primary table.
bool ScanIntegrity(objects::TableDef& primary, objects::TableDef& foreign, const RelationFieldPairs& pairs,
                   RelationProblem& problem) {
  std::unordered_set<std::u16string> keys;
  std::u16string orphan;
  bool found = false;
  InternalTableWatch watch;
  try {
    watch.Run([&] {
      // The primary side answers true throughout, because the set must be complete before the
      // first foreign key is looked up.
      ScanKeys(primary, pairs.primary, [&](const std::u16string& key) {
        keys.insert(key);
        return true;
      });
      ScanKeys(foreign, pairs.foreign, [&](const std::u16string& key) {
        if (keys.count(key)) return true;
        orphan = key;
        found = true;
        return false;
      });
    });
  } catch (const UnreadableTable& u) {
    // Asked before the general answer, so that a tripped watch is reported as a permission problem
    // and not as an unreadable table.
    if (watch.Tripped()) return FailCheck(problem, u"PERMISSION_DENIED", std::u16string(kInternalTableMessage));
    return FailCheck(problem, u"VALIDATION_FAILED",
                     u"Referential integrity cannot be checked: table [" + u.table + u"] could not be read (" +
                         u.description + u").",
                     u.field);
  }
  if (!found) return true;
  // The value shown is the whole normalized key, while the brackets name the first pair: '5|X' in
  // [Strays].[Ref].
  return FailCheck(problem, u"VALIDATION_FAILED",
                   u"Referential integrity violation: value '" + orphan + u"' in [" + foreign.Name + u"].[" +
                       pairs.foreign.front() + u"] has no matching record in [" + primary.Name + u"].[" +
                       pairs.primary.front() + u"].",
                   pairs.foreign.front());
}

}  // namespace

bool ResolveFieldName(objects::TableDef* table, std::u16string_view name, std::u16string& storedName) {
  const std::u16string wanted = rt::Trim(name);
  if (!table || wanted.empty()) return false;
  rt::ErrState err;
  std::shared_ptr<objects::Fields> fields;
  rt::Step(err, [&] { fields = table->GetFields(); });
  if (!fields) return false;
  const int32_t count = rt::StepOr(err, 0, [&] { return fields->Count(); });
  for (int32_t i = 0; i < count; ++i) {
    // A new pointer for each index, so a failed lookup leaves null and not the previous field.
    std::shared_ptr<objects::Field> field;
    rt::Step(err, [&] { field = fields->Item(rt::Variant(i)); });
    if (field && rt::TextEquals(rt::Trim(field->Name), wanted)) {
      storedName = field->Name;
      return true;
    }
  }
  return false;
}

std::u16string BuildRelationKey(objects::Recordset& rs, const std::vector<std::u16string>& fields, bool& incomplete) {
  incomplete = false;
  std::u16string key;
  auto values = rs.GetFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    // Not guarded: an error here passes through to ScanKeys, which reports the table as
    // unreadable.
    const rt::Variant value = values->Item(rt::Variant(fields[i]))->Value();
    std::u16string text;
    if (!rt::IsNullOrEmpty(value)) {
      rt::IgnoreErrors(u"a value without a text form takes no part in the key",
                       [&] { text = rt::Trim(rt::ToText(value)); });
    }
    if (text.empty()) {
      incomplete = true;
      return {};
    }
    // The separator keeps the values "1","23" and "12","3" apart: "1|23" against "12|3".
    if (i > 0) key += u'|';
    key += rt::UpperCase(text);
  }
  return key;
}

bool ValidateRelation(app::CoreState& core, std::u16string& table, std::u16string& foreignTable,
                      RelationFieldPairs& pairs, int32_t attributes, RelationProblem& problem) {
  problem = {};
  auto primaryDef = FindTableDef(core, table);
  if (!primaryDef) return FailCheck(problem, u"TABLE_NOT_FOUND", u"Primary table not found: " + table);
  auto foreignDef = FindTableDef(core, foreignTable);
  if (!foreignDef) return FailCheck(problem, u"TABLE_NOT_FOUND", u"Foreign table not found: " + foreignTable);
  // The program's own tables never take part in a relationship.
  if (IsInternalTableName(primaryDef->Name) || IsInternalTableName(foreignDef->Name))
    return FailCheck(problem, u"PERMISSION_DENIED", std::u16string(kInternalTableMessage));
  table = primaryDef->Name;
  foreignTable = foreignDef->Name;
  // Count() measures the primary list, so the foreign list needs its own length test before the
  // loop indexes both.
  if (pairs.Count() == 0 || pairs.foreign.size() != pairs.Count())
    return FailCheck(problem, u"INVALID_ARGUMENT", u"At least one primary/foreign field pair is required.");
  for (size_t i = 0; i < pairs.Count(); ++i) {
    std::u16string stored;
    if (!ResolveFieldName(primaryDef.get(), pairs.primary[i], stored))
      return FailCheck(problem, u"FIELD_NOT_FOUND",
                       u"Primary field [" + pairs.primary[i] + u"] not found in table [" + table + u"].",
                       pairs.primary[i]);
    pairs.primary[i] = stored;
    if (!ResolveFieldName(foreignDef.get(), pairs.foreign[i], stored))
      return FailCheck(problem, u"FIELD_NOT_FOUND",
                       u"Foreign field [" + pairs.foreign[i] + u"] not found in table [" + foreignTable + u"].",
                       pairs.foreign[i]);
    pairs.foreign[i] = stored;
  }
  // Attributes 4098 (4096 + 2) end here without reading a row; 4096 alone goes on to the scan.
  if ((attributes & 2) != 0) return true;
  return ScanIntegrity(*primaryDef, *foreignDef, pairs, problem);
}

}  // namespace core
