/*
 * Connects the object layer's virtual interface to the free functions of the sql namespace, which
 * do the actual work. The adapter keeps no fields, so whatever a call needs must arrive in its
 * arguments, and one instance can serve every engine made here. Most methods only forward, but
 * saving a query first drops the prepared statements that read it. Control enters through
 * NewEngine, which gives the engine a pointer to the shared instance.
 */
#include "engine/sql/sql_layer.h"

#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/sql_layer.h"
#include "engine/sql/database_services.h"
#include "engine/sql/domain_functions.h"
#include "engine/sql/form_references.h"
#include "engine/sql/msys_queries.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/saved_query_upkeep.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/validation_services.h"
#include "engine/storage/file_engine.h"

namespace sql {

namespace {

// A forward to a function of the same name needs the sql:: prefix. Without it the call would find
// the member itself and recurse without end.
class SqlLayerImpl final : public objects::SqlLayer {
 public:
  rt::Variant OpenRecordset(objects::Database& db, rt::Args args) override { return OpenRecordsetStatement(db, args); }
  void Execute(objects::Database& db, rt::Args args) override { ExecuteStatementMember(db, args); }
  rt::Variant OpenWithParameters(objects::Database& db, const std::u16string& statement,
                                 const objects::QueryParameterValues* parameters) override {
    return OpenSelectRecordset(db, statement, parameters);
  }

  // A saved query written to the catalog changes what statement texts of
  // its name read: the prepared statements that name it are dropped.
  void PersistQueryDef(objects::Database& db, objects::QueryDef& query) override {
    // Dropping comes before writing, so if the write throws, the statements that read this name
    // are already gone.
    db.DropStatementsReading(query.Name);
    sql::PersistQueryDef(db, query);
  }
  // The names are derived from the statement text alone, as no database is passed in.
  std::vector<std::u16string> QueryColumnNames(const std::u16string& sqlText) override {
    return DeriveQueryColumnNames(sqlText);
  }

  void SetReferenceValue(objects::Database& db, std::u16string_view reference, const rt::Variant& value) override {
    DatabaseReferences(db).SetReferenceValue(reference, value);
  }
  void ClearReferenceValues(objects::Database& db) override { DatabaseReferences(db).ClearReferenceValues(); }
  rt::Variant ResolveFormReference(objects::Database& db, std::u16string_view reference, bool& found) override {
    return DatabaseReferenceStore(db)->ResolveFormReference(reference, found);
  }
  std::u16string NormalizeFormReference(std::u16string_view reference) override {
    return sql::NormalizeFormReference(reference);
  }
  bool IsUnresolvedParameterReference(objects::Database& db, std::u16string_view expression) override {
    return DatabaseReferenceStore(db)->IsUnresolvedParameterReference(expression);
  }
  rt::Variant EvaluateSourceExpression(objects::Database& db, std::u16string_view text,
                                       objects::Recordset* rows) override {
    return EvaluateDatabaseSourceExpression(db, text, rows);
  }
  rt::Variant RunDomainAggregate(objects::Database& db, std::u16string_view aggregate, std::u16string_view expression,
                                 std::u16string_view domain, std::u16string_view criteria) override {
    return sql::RunDomainAggregate(DatabaseExprContext(db), aggregate, expression, domain, criteria);
  }

  // db is a pointer here, where other methods take a reference, and it is passed on unchecked,
  // null included.
  bool EvaluateValidationRule(objects::Database* db, const storage::TableDescriptor& table,
                              const std::vector<rt::Variant>& row, int32_t column,
                              const std::u16string& rule) override {
    return sql::EvaluateValidationRule(db, table, row, column, rule);
  }
  void EnsureTableCatalogAndACEs(objects::Database& db, int32_t targetId, std::exception_ptr* failure) override {
    sql::EnsureTableCatalogAndACEs(db, targetId, failure);
  }
};

}  // namespace

// The local static is initialized once, on the first call, even if several threads make that call
// together.
objects::SqlLayer& TheSqlLayer() {
  // Never destroyed: databases released during static destruction may still
  // reach it.
  static SqlLayerImpl* layer = new SqlLayerImpl;
  return *layer;
}

// The engine receives a plain pointer and no ownership, which is sound because the layer is never
// destroyed.
std::shared_ptr<objects::DBEngine> NewEngine() { return std::make_shared<objects::DBEngine>(&TheSqlLayer()); }

}  // namespace sql
