// Record checks shared by Recordset.Update and Recordset.Delete: value
// equality of keys, lookups of a table's stored rows by key, the key indexes
// of a table and the evaluator of column validation rules, which the SQL
// layer installs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/table_def.h"

namespace storage {
struct FileEngine;
}

namespace objects {

class Database;
class TableDef;

// True when the value is Null or Empty.
bool IsMissingValue(const rt::Variant& v);
// The whole number of a value, halves to even (the number an AutoNumber
// column reads it as); nullopt for a value that is not numeric.
std::optional<int64_t> WholeNumberOf(const rt::Variant& v);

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
// without pages from its memory rows. Locators are the stored rows' places,
// page 0 ("0|0") for rows of a table without pages.
struct MatchedRows {
  std::vector<std::vector<rt::Variant>> Rows;
  std::vector<storage::RowLocator> Locators;
};
MatchedRows FindTableRows(Database& db, const std::shared_ptr<TableDef>& table,
                          const std::vector<std::u16string>& columns, const std::vector<rt::Variant>& values,
                          bool related);

class Field;

// Whether a column refuses Null and whether it takes empty texts: the
// column's own flag with its recordset's field (own), the table's field at
// its place and the one its name finds (named, set here); one source that
// says required makes it required, one that refuses empty texts refuses them.
struct ColumnValueRules {
  bool required = false;
  bool allowZero = true;
};
ColumnValueRules ValueRulesOf(const TableDef* table, const storage::TableDescriptor& d, size_t column, const Field* own,
                              const Field* atPlace, const Field*& named);
// Raises 3314 for a Null in a required column and 3315 for an empty text
// where the rules refuse one; true when a text of the value was read (which
// may have run code).
bool CheckColumnValue(const std::u16string& tableName, const storage::ColumnDescriptor& col,
                      const ColumnValueRules& rules, const rt::Variant& value);

// The field whose validation rule a column's value must meet: the first of
// the recordset's own field and the table's field of the column's name that
// has a rule.
const Field* RuleFieldOf(const Field* own, const Field* named);
// The same for a row written without a recordset: the table's field at the
// column's place stands for the recordset's own field, whose rule is copied
// from it.
const Field* TableRuleField(const TableDef& table, size_t column);
// Raises 3317 (the field's ValidationText, else a message naming the rule
// and the column) when the row's value in the column does not meet the
// field's rule; nothing without a field or a rule.
void CheckValidationRule(Database* db, const storage::TableDescriptor& d, const std::vector<rt::Variant>& row,
                         size_t column, const Field* ruleField);

// Whether a relationship names the table as its child.
bool HasParentRelations(Database& db, const std::u16string& table);

// The parent row of each relationship with referential integrity that names
// the table as its child, for a row about to be written: 3201 when its
// foreign key (every part present) matches no parent key. A one-column key
// that matches none but a parent's second column takes that parent's key
// (the row changes). every: a new row, whose every key is checked; else
// only keys with a part among the changed columns.
void CheckParentRows(Database& db, const storage::TableDescriptor& d, std::vector<rt::Variant>& row, bool every,
                     const std::vector<bool>& changed);

// The default values of a new row, evaluated as AddNew evaluates them: each
// column but an AutoNumber whose field (by the column's name) has a
// DefaultValue takes its value; one the evaluator cannot read leaves the
// value the row had. given (when set) marks the columns a caller fills,
// which are left alone.
void FillDefaultValues(Database& db, const TableDef& table, const storage::TableDescriptor& d,
                       std::vector<rt::Variant>& row, const std::vector<bool>* given);

// The largest whole number stored in each AutoNumber column of a table (by
// column), read from its rows once and kept, with the numbers of each row
// written since, while the file's change mark (storage::FileEngine::changes)
// stands where the holder's last read or write left it: a rollback, another
// process's commit or another writer's page makes the rows read again.
class StoredLargestNumbers {
 public:
  using Rows = std::vector<std::vector<rt::Variant>>;
  // The largest number in the column; rows() gives the stored rows when
  // they must be read.
  int64_t Of(const storage::FileEngine& file, size_t column, const std::function<const Rows&()>& rows);
  // The row was written: its numbers join those kept.
  void Wrote(const storage::FileEngine& file, const std::vector<rt::Variant>& row);
  void Forget() { file_ = nullptr; }

 private:
  std::vector<std::optional<int64_t>> largest_;
  const storage::FileEngine* file_ = nullptr;
  uint64_t mark_ = 0;
};

// The unique and primary keys of a row about to be written to a table:
// 3058 for a primary key with a Null part, 3022 for a key another row holds.
// A new row's one-column whole-number key of a real index is left to the
// index upkeep, its column number added to checkedOnInsert (the record
// writer then raises 3022 as it places the key).
struct RowKeyCheck {
  const storage::TableDescriptor& descriptor;
  const std::vector<rt::Variant>& values;
  bool adding = false;
  const std::vector<bool>& changed;  // an edit's changed columns (empty: every column)
  std::vector<int16_t>& checkedOnInsert;
  // An edit: whether a stored row found with the key (its locator and
  // values) is the row being edited, which does not count.
  std::function<bool(storage::RowLocator, const std::vector<rt::Variant>&)> isOwnRow;
  // A table without pages: tests the key's columns against its rows in memory.
  std::function<void(const std::vector<size_t>&)> inMemory;
};
void CheckRowKeys(Database* db, const std::shared_ptr<TableDef>& table, const RowKeyCheck& check);

}  // namespace objects
