// Record checks shared by Recordset.Update and Recordset.Delete: value
// equality of keys, lookups of a table's stored rows by key, the key indexes
// of a table and the evaluator of column validation rules, which the SQL
// layer installs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/table_def.h"

namespace objects {

class Database;
class TableDef;

// True when the value is Null or Empty.
bool IsMissingValue(const rt::Variant& v);

// Raises the duplicate-key error of Recordset.Update (3022).
[[noreturn]] void RaiseDuplicateKey();

// Key equality of the duplicate test: both present; numeric values by value,
// others as text without regard to case (no trimming).
bool KeyValuesEqual(const rt::Variant& a, const rt::Variant& b);
// Equality of related keys: both present; numeric values by value, others as
// trimmed text without regard to case.
bool RelatedValuesEqual(const rt::Variant& a, const rt::Variant& b);

// One primary or unique index of a table: its key column names in order.
struct KeyIndex {
  std::u16string Name;
  bool Primary = false;
  bool Unique = false;
  std::vector<std::u16string> Columns;
};
// The table's indexes, read from its Indexes collection when it has one,
// else from its definition; with the column names of each.
std::vector<KeyIndex> TableIndexes(const std::shared_ptr<TableDef>& table, const storage::TableDescriptor& fallback);

// The rows of the table whose columns hold the given values (every pair
// together, compared with `related` ? RelatedValuesEqual : KeyValuesEqual).
// A stored table answers from the file (its index when it has one), a table
// without pages from its memory rows. Locators are "page|slot" for stored
// rows, empty otherwise.
struct MatchedRows {
  std::vector<std::vector<rt::Variant>> Rows;
  std::vector<std::u16string> Locators;
};
MatchedRows FindTableRows(Database& db, const std::shared_ptr<TableDef>& table,
                          const std::vector<std::u16string>& columns, const std::vector<rt::Variant>& values,
                          bool related);

}  // namespace objects
