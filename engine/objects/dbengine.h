// DBEngine, Workspaces and Workspace: the root objects through which callers
// open, create, compact and verify database files. Each DBEngine remembers
// the database last opened or created through it and forwards the
// engine-level transaction calls to that database.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "automation/collection.h"
#include "engine/objects/database.h"

namespace objects {

class Workspaces;

class DBEngine : public rt::Object {
 public:
  // `sql` (may be null) is the SQL layer every database this engine opens
  // runs its statements through (Database::Sql); sql::NewEngine makes an
  // engine with the program's one layer.
  explicit DBEngine(SqlLayer* sql = nullptr) : Sql(sql) {}

  SqlLayer* const Sql;
  DatabasePtr CurrentDatabase;
  std::shared_ptr<objects::Workspaces> WorkspaceList;
  // Handed in by whoever owns the engine: every database it opens takes it
  // (Database::Stop), and compaction looks at it between pages. Null: the
  // work is never stopped from outside.
  std::shared_ptr<const sys::StopSignal> Stop;

  std::shared_ptr<objects::Workspaces> Workspaces();
  std::u16string Version() const;
  // Options, ReadOnly and Connect may be Missing.
  DatabasePtr OpenDatabase(const std::u16string& name, const rt::Variant& options = rt::Missing(),
                           const rt::Variant& readOnly = rt::Missing(), const rt::Variant& connect = rt::Missing());
  // An existing file at name is refused with error 3204 unless replace is set.
  DatabasePtr CreateDatabase(const std::u16string& name, const rt::Variant& locale = rt::Missing(),
                             const rt::Variant& options = rt::Missing(), bool replace = false);
  // Writes a compacted copy of the source over the destination; see dbengine.cpp.
  bool CompactDatabase(const std::u16string& srcName, const std::u16string& dstName);
  std::u16string VerifyAndRepairDatabase(const std::u16string& path, const rt::Variant& repairOption);
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  // Puts source in place of destination in one rename; false when it cannot.
  bool ReplaceFileAtomically(const std::u16string& source, const std::u16string& destination);

  std::u16string TypeName() const override { return u"DBEngine"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 private:
  DatabasePtr ActiveDatabase(std::u16string_view member);
};

class Workspace : public rt::Object {
 public:
  std::u16string Name;
  // The engine given by SetEngine is held weakly: the engine owns its
  // workspaces, and a strong link back would keep both alive forever. An
  // engine the workspace made for itself is owned; it has no SQL layer.
  std::weak_ptr<DBEngine> Engine;
  std::shared_ptr<DBEngine> OwnEngine;

  void SetEngine(const std::shared_ptr<DBEngine>& engine) {
    Engine = engine;
    OwnEngine.reset();
  }
  std::shared_ptr<DBEngine> GetEngine();
  DatabasePtr CreateDatabase(const std::u16string& name, const rt::Variant& locale = rt::Missing(),
                             const rt::Variant& options = rt::Missing());

  std::u16string TypeName() const override { return u"Workspace"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class Workspaces : public rt::Object {
 public:
  Workspaces();  // adds the default workspace under the key "0"
  int32_t Count() const { return list_.Count(); }
  // A numeric index is a 0-based position, anything else a key; a miss
  // raises the collection's error.
  std::shared_ptr<Workspace> Item(const rt::Variant& index) const;

  std::u16string TypeName() const override { return u"Workspaces"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 private:
  rt::Collection list_;
};

}  // namespace objects
