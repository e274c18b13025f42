// QueryDef and QueryDefs as far as the catalog load fills them: the saved
// queries' names and catalog ids. The SQL text rebuild and the saved-query
// writer extend these classes.
#pragma once

#include <memory>
#include <string>

#include "automation/collection.h"

namespace objects {

class Database;

class QueryDef : public rt::Object {
 public:
  std::u16string Name;
  std::u16string SQL;
  int32_t CatalogId = 0;
  std::u16string TypeName() const override { return u"QueryDef"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class QueryDefs : public rt::EngineCollection<QueryDef> {
 public:
  QueryDefs() : EngineCollection(u"QueryDefs") {}
  void SetDatabase(const std::shared_ptr<Database>& db) { db_ = db; }
  // Adds a loaded query, replacing one of the same name.
  void AddLoaded(const std::shared_ptr<QueryDef>& q) {
    if (q) items_.Append(q->Name, q);
  }
  std::shared_ptr<QueryDef> Find(std::u16string_view name) const { return items_.Find(name); }

 protected:
  std::u16string NameOf(const QueryDef& q) const override { return q.Name; }
  // A missing query is Nothing, not an error.
  Ptr ItemOf(const rt::Variant& index) override { return items_.Lookup(index, Source(u"Item")); }

 private:
  std::weak_ptr<Database> db_;
};

}  // namespace objects
