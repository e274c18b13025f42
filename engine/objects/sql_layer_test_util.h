// Test stand-ins for the object layer's SQL interface: a layer put in place
// of one database's for one scope, and a base that passes every member on to
// the layer it was given, so a test replaces or records only what it checks.
#pragma once

#include "automation/error.h"
#include "engine/objects/database.h"
#include "engine/objects/sql_layer.h"

namespace objects::testing {

// Puts `layer` (null: none) in place of the database's own for the scope,
// then puts that back.
class ScopedSqlLayer {
 public:
  ScopedSqlLayer(Database& db, SqlLayer* layer) : db_(db), previous_(db.Sql) { db.Sql = layer; }
  ~ScopedSqlLayer() { db_.Sql = previous_; }
  ScopedSqlLayer(const ScopedSqlLayer&) = delete;
  ScopedSqlLayer& operator=(const ScopedSqlLayer&) = delete;

 private:
  Database& db_;
  SqlLayer* previous_;
};

// Every member goes to `inner`; without one, members raise 3251 as the object
// layer's own would, the catalog upkeep does nothing and no member is
// answered by name.
class ForwardingSqlLayer : public SqlLayer {
 public:
  explicit ForwardingSqlLayer(SqlLayer* inner = nullptr) : inner_(inner) {}

  rt::Variant OpenRecordset(Database& db, rt::Args args) override { return Inner().OpenRecordset(db, args); }
  void Execute(Database& db, rt::Args args) override { Inner().Execute(db, args); }
  rt::Variant OpenWithParameters(Database& db, const std::u16string& statement,
                                 const QueryParameterValues* parameters) override {
    return Inner().OpenWithParameters(db, statement, parameters);
  }
  void PersistQueryDef(Database& db, QueryDef& query) override { Inner().PersistQueryDef(db, query); }
  std::vector<std::u16string> QueryColumnNames(const std::u16string& sqlText) override {
    return Inner().QueryColumnNames(sqlText);
  }
  void SetReferenceValue(Database& db, std::u16string_view reference, const rt::Variant& value) override {
    Inner().SetReferenceValue(db, reference, value);
  }
  void ClearReferenceValues(Database& db) override { Inner().ClearReferenceValues(db); }
  rt::Variant ResolveFormReference(Database& db, std::u16string_view reference, bool& found) override {
    return Inner().ResolveFormReference(db, reference, found);
  }
  std::u16string NormalizeFormReference(std::u16string_view reference) override {
    return Inner().NormalizeFormReference(reference);
  }
  bool IsUnresolvedParameterReference(Database& db, std::u16string_view expression) override {
    return Inner().IsUnresolvedParameterReference(db, expression);
  }
  rt::Variant EvaluateSourceExpression(Database& db, std::u16string_view text, Recordset* rows) override {
    return Inner().EvaluateSourceExpression(db, text, rows);
  }
  rt::Variant RunDomainAggregate(Database& db, std::u16string_view aggregate, std::u16string_view expression,
                                 std::u16string_view domain, std::u16string_view criteria) override {
    return Inner().RunDomainAggregate(db, aggregate, expression, domain, criteria);
  }
  bool EvaluateValidationRule(Database* db, const storage::TableDescriptor& table, const std::vector<rt::Variant>& row,
                              int32_t column, const std::u16string& rule) override {
    return Inner().EvaluateValidationRule(db, table, row, column, rule);
  }
  void EnsureTableCatalogAndACEs(Database& db, int32_t targetId, std::exception_ptr* failure) override {
    if (inner_) inner_->EnsureTableCatalogAndACEs(db, targetId, failure);
  }

 private:
  SqlLayer& Inner() {
    if (!inner_) rt::Raise(3251, u"SqlLayer", u"Operation is not supported for this type of object.");
    return *inner_;
  }
  SqlLayer* inner_;
};

}  // namespace objects::testing
