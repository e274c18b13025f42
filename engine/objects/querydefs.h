// QueryDefs, QueryDef, Parameters and Parameter: the saved queries of one
// open database and the parameters of one query.
//
// The objects hold names and SQL text only; running a query is the SELECT
// executor's work (Database.OpenRecordset, or the SQL layer's parameter-aware
// entry) and the statement executor's (Database.Execute), and writing a query
// to the catalog is the SQL layer's saved-query writer's; all are reached
// through the one interface of engine/objects/sql_layer.h.
//
// Invariants:
//  Q1  Links to the owning Database are weak: a query or collection whose
//      database is gone behaves as one without a database.
//  Q2  While IsLoading is true, setting SQL never writes to the catalog; the
//      saved-query reader sets it while it fills a loaded query.
//  Q3  Parameters always lists the declarations of the PARAMETERS clause of
//      the current SQL text (name as declared, type code), in order; values
//      set on a parameter survive a new SQL text that declares the same name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/collection.h"

namespace objects {

class Database;
class Fields;

// One declared query parameter: its name as written (brackets kept), its
// field type code and the value given for the next run (Empty at first).
class Parameter : public rt::Object {
 public:
  std::u16string Name;
  int32_t Type = 10;
  rt::Variant Value;

  std::u16string TypeName() const override { return u"Parameter"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

// The parameters of one query: Count, Item (a name ignoring case, or a
// 0-based position; Nothing when missing) and Append (replaces an item of the
// same name; Nothing raises 91).
class Parameters : public rt::EngineCollection<Parameter> {
 public:
  Parameters() : EngineCollection(u"Parameters") {}
  int32_t Count() const { return items_.Count(); }
  std::shared_ptr<Parameter> Item(const rt::Variant& index) { return ItemOf(index); }
  void Append(const std::shared_ptr<Parameter>& p);
  void Clear() { items_.Clear(); }

  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 protected:
  std::u16string NameOf(const Parameter& p) const override { return p.Name; }
  Ptr ItemOf(const rt::Variant& index) override { return items_.Lookup(index, Source(u"Item")); }
  void AppendItem(const rt::Variant& item) override;
};

// The declarations of a PARAMETERS clause at the start of the text
// ("PARAMETERS [City] Text(255), n Long; SELECT ..."): name as written and
// field type code, in order. Nothing for a text without the clause.
std::vector<std::pair<std::u16string, int32_t>> ParseParameterDeclarations(std::u16string_view sqlText);
// The field type code of a parameter type word ("Long", "Text(50)", "DateTime"
// ...), by the same words CREATE TABLE accepts; Text (10) for any other.
int32_t ParameterTypeCode(std::u16string_view typeText);

class QueryDef : public rt::Object {
 public:
  std::u16string Name;
  std::u16string SQL;          // read directly; write through SetSQL
  int32_t Type = 0;            // query type code as set (112 pass-through, 96 data definition)
  std::u16string Connect;      // empty for a local query
  bool ReturnsRecords = true;
  bool IsLoading = false;      // true: SetSQL writes nothing to the catalog
  int32_t CatalogId = 0;       // MSysObjects Id once saved or loaded

  std::u16string TypeName() const override { return u"QueryDef"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  // Type as callers read it: the value set, else 96 for a CREATE, ALTER or
  // DROP text and 0 for any other.
  int32_t QueryType() const;
  // Sets Database and IsLoading.
  void Bind(const std::shared_ptr<Database>& db, bool loading);
  std::shared_ptr<Database> GetDatabase() const { return db_.lock(); }

  // Stores the text and refreshes Parameters from its PARAMETERS clause; a
  // query bound to a database, with a non-blank name, not loading and saved
  // in the catalog under that name is written again. Errors of the writer
  // reach the caller (the new text is kept).
  void SetSQL(const std::u16string& text);
  std::shared_ptr<objects::Parameters> GetParameters();
  // The columns the query yields: those of its opened result, else the
  // select list read from the text (all Text of size 255).
  std::shared_ptr<objects::Fields> GetFields();
  int32_t RecordsAffected() const;
  // Database.Execute with the SQL text and options; nothing without a database.
  void Execute(const rt::Variant& options);
  // The query's rows: an empty Recordset without a database; else the SQL
  // run with the parameters' values (through the SQL layer's parameter-aware
  // executor), or Database.OpenRecordset (3251) when its database has no SQL layer.
  rt::Variant OpenRecordset(const rt::Variant& type, const rt::Variant& options);
  void Close() {}

  // The parameter values handed to the executor: name (as declared) and value.
  std::vector<std::pair<std::u16string, rt::Variant>> ParameterValues();

 private:
  std::weak_ptr<Database> db_;
  std::shared_ptr<objects::Parameters> parameters_;
};

// Writes the query to the catalog through the installed writer; 3251 when
// none is installed.
void PersistQueryDefToCatalog(Database& db, QueryDef& query);

class QueryDefs : public rt::EngineCollection<QueryDef> {
 public:
  QueryDefs() : EngineCollection(u"QueryDefs") {}
  void SetDatabase(const std::shared_ptr<Database>& db) { db_ = db; }
  std::shared_ptr<Database> GetDatabase() const { return db_.lock(); }

  int32_t Count() const { return items_.Count(); }
  // A String is a name (case ignored), any other value a 0-based position;
  // null when there is no such item. Never raises for a miss.
  std::shared_ptr<QueryDef> Item(const rt::Variant& index) { return ItemOf(index); }
  // Adds a loaded query, replacing one of the same name (the new one goes to
  // the end); a query with an empty name is held without a key. Writes nothing.
  void AddLoaded(const std::shared_ptr<QueryDef>& q);
  // AddLoaded, then the query is saved to the catalog when the collection has
  // a database and the trimmed name is not empty. Writer errors reach the
  // caller; the query stays in the collection.
  void Append(const std::shared_ptr<QueryDef>& q);
  // Removes the item (trimmed name) and the query's catalog rows (name as
  // given). Never raises.
  void Delete(const std::u16string& name);
  void Refresh() {}
  std::shared_ptr<QueryDef> Find(std::u16string_view name) const { return items_.Find(name); }

  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 protected:
  std::u16string NameOf(const QueryDef& q) const override { return q.Name; }
  Ptr ItemOf(const rt::Variant& index) override { return items_.Lookup(index, Source(u"Item")); }
  void AppendItem(const rt::Variant& item) override;
  void DeleteItem(const rt::Variant& index) override;

 private:
  std::weak_ptr<Database> db_;
};

}  // namespace objects
