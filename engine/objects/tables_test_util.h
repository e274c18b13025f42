// Helpers of the table-object tests: a scratch database with the statement
// layer installed (so that new tables and index changes reach the file), and
// small builders for tables with fields and indexes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/objects_test_util.h"
#include "engine/sql/sql_layer.h"

namespace objects::testing {

struct FieldSpec {
  std::u16string name;
  int32_t type;
  int32_t size = 0;
};

struct IndexSpec {
  std::u16string name;
  std::vector<std::u16string> columns;
  bool primary = false;
  bool unique = false;
};

// A fresh database "t.accdb" with the whole engine installed.
struct TablesDb {
  Scratch s;
  DatabasePtr db;

  TablesDb() {
    db = s.Create("t.accdb");
  }
  ~TablesDb() {
    if (db) db->Close();
  }
  void Reopen() {
    db->Close();
    db = s.Open("t.accdb");
  }
  std::shared_ptr<TableDefs> Tables() { return db->GetTableDefs(); }

  // Defines a table through CreateTableDef, CreateField, CreateIndex and
  // TableDefs.Append; returns the appended TableDef.
  std::shared_ptr<TableDef> Create(const std::u16string& name, const std::vector<FieldSpec>& fields,
                                   const std::vector<IndexSpec>& indexes = {}) {
    auto t = db->CreateTableDef(rt::Variant(name), rt::Missing(), rt::Missing(), rt::Missing());
    for (const FieldSpec& f : fields) {
      auto field = t->CreateField(rt::Variant(f.name), rt::Variant(f.type),
                                  f.size ? rt::Variant(f.size) : rt::Missing());
      t->GetFields()->Append(field);
    }
    for (const IndexSpec& i : indexes) {
      auto index = t->CreateIndex(rt::Variant(i.name));
      index->SetPrimary(i.primary);
      if (i.unique) index->Unique = true;
      for (const auto& c : i.columns) index->AddKeyColumn(c);
      t->GetIndexes()->Append(index);
    }
    Tables()->Append(t);
    return t;
  }

  // Inserts rows (values in column order) into a stored table, in one transaction.
  void Insert(const std::u16string& table, const std::vector<std::vector<rt::Variant>>& rows) {
    auto t = Tables()->Find(table);
    ASSERT_TRUE(t);
    storage::TableDescriptor d = t->Descriptor;
    db->BeginTrans();
    for (const auto& r : rows) InsertCatalogRow(*db, d, r);
    db->CommitTrans();
    t->Descriptor = d;
  }
};

// Runs change on the file in a child process, through an open of its own as
// another program's would be, then closes it there and waits for the child
// to end; the test fails when the open, the change or the close failed.
template <class Change>
void ChangeInAnotherProcess(const std::u16string& path, Change change) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    try {
      auto engine = sql::NewEngine();
      auto db = engine->OpenDatabase(path);
      change(*db);
      db->Close();
      rc = 0;
    } catch (...) {
      // The exit status tells the parent.
    }
    ::_exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs one statement on db.
inline void RunSql(Database& db, const std::u16string& sql) {
  rt::Arg a[] = {rt::Variant(sql)};
  db.Execute(a);
}

// The statements run there, one after another.
inline void ExecuteInAnotherProcess(const std::u16string& path, const std::vector<std::u16string>& statements) {
  ChangeInAnotherProcess(path, [&](Database& db) {
    for (const std::u16string& statement : statements) {
      rt::Arg a[] = {rt::Variant(statement)};
      db.Execute(a);
    }
  });
}

}  // namespace objects::testing
