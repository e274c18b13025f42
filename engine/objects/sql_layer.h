// The object layer's one interface to the SQL layer above it.
//
// The object layer runs no SQL of its own: Database.OpenRecordset and
// Database.Execute, saved-query writing and reading, the reference store,
// source expressions, the domain functions, validation rules and the catalog
// upkeep of saved queries belong to the SQL layer. It implements this class
// once (sql::TheSqlLayer, engine/sql/sql_layer.h); a DBEngine takes the layer
// when it is made (sql::NewEngine) and hands it to every database it opens
// (Database::Sql).
//
// On a database without a layer every member that needs it raises 3251 with
// its own source ("Operation is not supported for this type of object.");
// nothing calls through an empty pointer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"
#include "engine/storage/table_def.h"

namespace objects {

class Database;
class QueryDef;
class Recordset;

// Parameter values handed to a SELECT: name (as declared) and value.
using QueryParameterValues = std::vector<std::pair<std::u16string, rt::Variant>>;

class SqlLayer {
 public:
  virtual ~SqlLayer() = default;

  // ---- Statements ----
  // Database.OpenRecordset and Database.Execute after their own checks.
  virtual rt::Variant OpenRecordset(Database& db, rt::Args args) = 0;
  virtual void Execute(Database& db, rt::Args args) = 0;
  // QueryDef.OpenRecordset: the statement with the query's parameter values.
  virtual rt::Variant OpenWithParameters(Database& db, const std::u16string& statement,
                                         const QueryParameterValues* parameters) = 0;

  // ---- Saved queries ----
  // Writes the query's catalog rows in one unit; raises when it cannot.
  virtual void PersistQueryDef(Database& db, QueryDef& query) = 0;
  // The output column names of a select list (QueryDef.Fields' fallback).
  virtual std::vector<std::u16string> QueryColumnNames(const std::u16string& sqlText) = 0;

  // ---- References, expressions, domain functions ----
  virtual void SetReferenceValue(Database& db, std::u16string_view reference, const rt::Variant& value) = 0;
  virtual void ClearReferenceValues(Database& db) = 0;
  virtual rt::Variant ResolveFormReference(Database& db, std::u16string_view reference, bool& found) = 0;
  virtual std::u16string NormalizeFormReference(std::u16string_view reference) = 0;
  virtual bool IsUnresolvedParameterReference(Database& db, std::u16string_view expression) = 0;
  // A source text over the rows of `rows` (may be null).
  virtual rt::Variant EvaluateSourceExpression(Database& db, std::u16string_view text, Recordset* rows) = 0;
  virtual rt::Variant RunDomainAggregate(Database& db, std::u16string_view aggregate, std::u16string_view expression,
                                         std::u16string_view domain, std::u16string_view criteria) = 0;

  // ---- Record checks and catalog upkeep ----
  // True when the row passes the rule of column `column` (a rule that yields
  // Null passes); row holds one value per column of `table`.
  virtual bool EvaluateValidationRule(Database* db, const storage::TableDescriptor& table,
                                      const std::vector<rt::Variant>& row, int32_t column,
                                      const std::u16string& rule) = 0;
  // Brings the catalog rows of user objects in line; never raises, the first
  // failed row write is kept in *failure when failure is not null.
  virtual void EnsureTableCatalogAndACEs(Database& db, int32_t targetId, std::exception_ptr* failure) = 0;
};

// `layer` itself; raises `number` with `source` and the standard "Operation
// is not supported for this type of object." when it is null.
SqlLayer& RequireSqlLayer(SqlLayer* layer, int32_t number, std::u16string_view source);

}  // namespace objects
