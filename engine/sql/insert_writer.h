// New rows of one table written straight into the record writer, without a
// recordset: the INSERT statements of one shape and the records of an
// import add many rows to one table through the same column list. What does
// not change from row to row (each value's column, its type and size) is
// found once, through the table's own recordset, and kept with the table's
// definition it was found in; a row is made from the values, checked as
// Recordset.Update checks a new row (Null in a required field 3314, an empty
// text where none is allowed 3315, a primary key with a Null part 3058, a
// key another row holds 3022) and written in a statement savepoint inside
// the caller's transaction, or a transaction of its own.
//
// A table of the open file, not linked and not one of the file's own, with
// no AutoNumber but a Long one, is written here (Fits); the rest take the
// recordset path. A new row is what AddNew and Update make of it, in their
// order: AutoNumber drawn, Yes/No columns False, the default value of each
// column the values leave out (evaluated as AddNew evaluates it), then the
// values; Update's checks (required values, empty texts, the fields'
// validation rules with their texts, the keys, the parent row of each
// relationship with referential integrity) run in the write transaction.
// A new row's AutoNumber is drawn as AddNew and Update draw it for a
// statement: the counter of the definition page, raised past the largest
// number stored, which the writer reads from the rows once and then keeps,
// with each number it writes, while no page of the file changed but by its
// own writes (a rollback, another process's commit or another writer make it
// read them again). What Fits reads of the table's definition is decided
// once and kept while the file engine's count of definition changes stands
// (every DDL, rule set on a field, relationship made or deleted and commit
// of another process moves it); the fields' default values and validation
// rules, plain members any caller may set, are looked at for each row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/objects/record_validation.h"

namespace storage {
struct TableDescriptor;
}

namespace objects {
class Database;
class Field;
class TableDef;
}  // namespace objects

namespace sql {

class InsertWriter {
 public:
  // One value's column: its place in the row and what the text-length
  // check of a statement's value reads of its field.
  struct Column {
    int32_t ordinal = -1;
    int32_t type = 0;
    int32_t size = 0;
    std::u16string name;
    int32_t scale = -1;  // a Decimal column's scale (-1: the definition gives none)
  };

  // Whether new rows of the table may be written here now, after taking in
  // what other processes committed; Write relies on it having run just
  // before.
  bool Fits(objects::Database& db, const std::shared_ptr<objects::TableDef>& table);

  // Whether the columns found for the table still serve: the same table
  // with the same definition page and columns.
  bool Serves(const std::shared_ptr<objects::TableDef>& table) const;
  // Finds the column of each value as the recordset path finds them: by
  // name (a value list that names its columns) or by place. A name the
  // table lacks leaves the writer unready (Ready() false): the recordset
  // path raises its error.
  void Prepare(const std::shared_ptr<objects::TableDef>& table, const std::vector<std::u16string>* names,
               size_t values);
  // The same for values whose columns are known by their places in the
  // table's definition (-1: a value no column takes).
  void Prepare(const std::shared_ptr<objects::TableDef>& table, const std::vector<int32_t>& ordinals);
  bool Ready() const { return ready_; }
  const std::vector<Column>& Columns() const { return columns_; }

  // The row to fill, set as AddNew sets a new row: Null, False in Yes/No
  // columns, the default values of the columns no value fills (Fits of the
  // table just before).
  std::vector<rt::Variant>& StartRow(objects::Database& db, const objects::TableDef& table);
  // Puts value i into its column (values past the columns found are dropped).
  void Put(size_t i, rt::Variant value);
  // Checks the row and writes it (Fits of the table just before); a
  // refusal writes nothing.
  void Write(objects::Database& db, const std::shared_ptr<objects::TableDef>& table);

 private:
  std::weak_ptr<objects::TableDef> table_;
  int32_t tdefPage_ = 0;
  size_t columnCount_ = 0;
  std::vector<std::u16string> columnNames_;  // the definition's columns when prepared
  std::vector<Column> columns_;
  std::vector<size_t> booleans_;  // the Yes/No columns
  std::vector<size_t> numbered_;  // the AutoNumber columns
  std::vector<bool> given_;       // the columns the values fill
  objects::StoredLargestNumbers largest_;
  void NumberRow(objects::Database& db, storage::TableDescriptor& d);
  std::vector<rt::Variant> row_;
  std::vector<int16_t> checkedOnInsert_;
  bool ready_ = false;
  bool defaults_ = false;  // whether Fits found a field with a default value
  // The last decision of Fits on what the definitions give, and what it was
  // made for: the table, the file engine and its count of definition
  // changes.
  struct Decision {
    std::weak_ptr<objects::TableDef> table;
    const void* engine = nullptr;
    uint64_t definitions = 0;
    bool fits = false;
    bool parents = false;  // a relationship names the table as its child
  };
  std::optional<Decision> decision_;
  static bool DefinitionFits(objects::Database& db, const std::shared_ptr<objects::TableDef>& table);
};

}  // namespace sql
