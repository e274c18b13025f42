// The checks a relationship must pass before the core builds it: both tables
// exist and belong to the user, at least one field pair is given, every
// field exists in its table, and, unless integrity is not enforced
// (attribute 2), every row of the foreign table whose key is complete has a
// row with the same key in the primary table.
//
// The checks stop at the first problem. On the way the table names and the
// field names are rewritten to the spellings the database stores, so the
// caller builds the relationship (and its default name) with those.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Recordset;
class TableDef;
}  // namespace objects

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// The field pairs of a relationship: primary[i] (a field of the primary
// table) pairs with foreign[i] (the matching field of the foreign table).
struct RelationFieldPairs {
  std::vector<std::u16string> primary;
  std::vector<std::u16string> foreign;
  size_t Count() const { return primary.size(); }
};

// Why a relationship was refused. code is "TABLE_NOT_FOUND",
// "INVALID_ARGUMENT", "FIELD_NOT_FOUND" or "VALIDATION_FAILED" (answered
// with native code 3201, category "CONSTRAINT"), or "PERMISSION_DENIED" when
// a table is one of the program's own (answered 3033, "SECURITY").
struct RelationProblem {
  std::u16string code;
  std::u16string message;
  std::u16string fieldName;
};

// True when the relationship may be built; otherwise false with problem
// filled. Table and field names are replaced by their stored spellings.
// A table that cannot be read during the integrity scan fails the check:
// a relationship is never accepted over rows nobody looked at.
bool ValidateRelation(app::CoreState& core, std::u16string& table, std::u16string& foreignTable,
                      RelationFieldPairs& pairs, int32_t attributes, RelationProblem& problem);

// True when the table has a field whose trimmed name equals the trimmed name
// (case ignored); storedName is then the field's name as stored.
bool ResolveFieldName(objects::TableDef* table, std::u16string_view name, std::u16string& storedName);

// The relation key of the recordset's current row over the fields: each
// value as text, trimmed, upper-cased, joined with "|". A Null value, or
// one that is empty once trimmed, or one that has no text form, gives ""
// with incomplete set. An error reading a value reaches the caller.
std::u16string BuildRelationKey(objects::Recordset& rs, const std::vector<std::u16string>& fields, bool& incomplete);

}  // namespace core
