// Shared pieces of the INSERT, UPDATE and DELETE executors: the evaluation
// context of a statement, the table lookup, the field lookup of a recordset
// and the unit a multi-row statement writes in. The rows themselves are written through the table's Recordset
// (AddNew/Edit/Update/Delete), which checks every rule of the table, or, for an INSERT of literal values into a
// table of the open file, by the insert writer (insert_writer.h), which applies the same rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/variant.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/row_context.h"
#include "engine/storage/table_def.h"

namespace objects {
class Database;
class Field;
class Recordset;
class TableDef;
}  // namespace objects

namespace sql {

// What expressions of a statement on db may reach: the database's stored
// references, and SELECT texts (IN (SELECT ...), domain functions) run
// through db.OpenRecordset.
ExprContext StatementContext(objects::Database& db);

// TableDefs.Item(name): 3265 on the base, source "TableDefs.Item", when the
// database holds no such table.
std::shared_ptr<objects::TableDef> StatementTable(objects::Database& db, const std::u16string& name);

// The check of an INSERT's values: as many as the columns it names, or
// without a list as the table has fields; else 3346 on the base naming the
// table and both counts.
struct PreparedRowStatement;
void RequireValueCount(const PreparedRowStatement& statement, size_t values, int64_t fields);

// rs.Fields.Item(index): a name or a 0-based position; 3265 on the base,
// source "Fields.Item", when the recordset has no such field.
std::shared_ptr<objects::Field> StatementField(objects::Recordset& rs, const rt::Variant& index);
// A statement's value written to a field: a text longer than a Text field's
// size raises 3163 on the object-error base (the field is too small) instead
// of being stored.
void SetStatementValue(objects::Field& field, const rt::Variant& value);

// One statement's writes as one unit: an automatic transaction when the file
// has none, else a statement savepoint inside the caller's transaction.
// Leaving the scope without Commit() undoes every write of the unit and puts
// the row counters of the database's table definitions back as they were at
// its start.
class StatementWriteUnit {
 public:
  explicit StatementWriteUnit(objects::Database& db);
  ~StatementWriteUnit();
  void Commit();
  StatementWriteUnit(const StatementWriteUnit&) = delete;
  StatementWriteUnit& operator=(const StatementWriteUnit&) = delete;

  // What a row write changes of a table's definition in memory: its row
  // count, next autonumber and first data page.
  struct Counters {
    std::shared_ptr<objects::TableDef> table;
    int32_t rowCount = 0;
    int32_t nextAutoNumber = 0;
    int32_t firstDataPage = 0;
  };
  using Definitions = std::vector<Counters>;

 private:
  // The counters of every table as the unit found them. An outermost unit
  // keeps them in the storage the previous outermost unit used (a statement
  // runs without a list's allocation); a unit inside another keeps its own.
  class KeptDefinitions {
   public:
    explicit KeptDefinitions(objects::Database& db);
    ~KeptDefinitions();
    KeptDefinitions(const KeptDefinitions&) = delete;
    KeptDefinitions& operator=(const KeptDefinitions&) = delete;
    void PutBack() const;

   private:
    void Release();
    Definitions own_;
    Definitions* list_ = &own_;
    size_t used_ = 0;
    bool pooled_ = false;
  };

  objects::Database& db_;
  KeptDefinitions saved_;
  bool ownTransaction_ = false;
  bool ownStatement_ = false;
  bool done_ = false;
};

}  // namespace sql
