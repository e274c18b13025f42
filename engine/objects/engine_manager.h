// The process's database engine behind a small fixed interface: DataEngine,
// implemented only by NativeEngine, which owns a DBEngine and at most one
// open Database and forwards to them. Every DataEngine operation swallows the
// errors of what it forwards to and reports failure through its result
// (Nothing, False, an empty list); callers that need the reason use the
// Database or DBEngine directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "engine/objects/dbengine.h"

namespace objects {

class DataEngine : public rt::Object {
 public:
  virtual DatabasePtr OpenDatabase(const std::u16string& path, bool options, bool readOnly) = 0;
  virtual DatabasePtr CreateDatabase(const std::u16string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual std::u16string DatabasePath() const = 0;
  virtual std::u16string EngineName() const = 0;
  virtual std::u16string EngineVersion() const = 0;
  virtual DatabasePtr Database() const = 0;
  virtual std::shared_ptr<objects::DBEngine> DBEngine() const = 0;
  virtual rt::Variant OpenRecordset(const std::u16string& sql, int32_t recordsetType) = 0;
  virtual bool Execute(const std::u16string& sql) = 0;
  virtual bool TableExists(const std::u16string& name) = 0;
  virtual bool QueryExists(const std::u16string& name) = 0;
  virtual std::vector<std::u16string> GetTableNames() = 0;
  virtual std::vector<std::u16string> GetQueryNames() = 0;
  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void Rollback() = 0;
  virtual bool CompactDatabase(const std::u16string& source, const std::u16string& destination) = 0;

  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class NativeEngine : public DataEngine {
 public:
  // `sql` (may be null): the SQL layer of the engine it owns (DBEngine::Sql).
  explicit NativeEngine(SqlLayer* sql = nullptr);
  ~NativeEngine() override;  // Close, then the engine is released

  std::shared_ptr<objects::DBEngine> Engine;
  DatabasePtr CurrentDatabase;
  std::u16string CurrentPath;  // the DatabasePath field
  std::u16string VersionText;
  bool InTransaction = false;

  DatabasePtr OpenDatabase(const std::u16string& path, bool options, bool readOnly) override;
  DatabasePtr CreateDatabase(const std::u16string& path) override;
  void Close() override;
  bool IsOpen() const override { return CurrentDatabase != nullptr; }
  std::u16string DatabasePath() const override { return CurrentPath; }
  std::u16string EngineName() const override { return u"Quorindale Native Engine"; }
  std::u16string EngineVersion() const override { return VersionText; }
  DatabasePtr Database() const override { return CurrentDatabase; }
  std::shared_ptr<objects::DBEngine> DBEngine() const override { return Engine; }
  rt::Variant OpenRecordset(const std::u16string& sql, int32_t recordsetType) override;
  bool Execute(const std::u16string& sql) override;
  bool TableExists(const std::u16string& name) override;
  bool QueryExists(const std::u16string& name) override;
  std::vector<std::u16string> GetTableNames() override;
  std::vector<std::u16string> GetQueryNames() override;
  void BeginTrans() override;
  void CommitTrans() override;
  void Rollback() override;
  bool CompactDatabase(const std::u16string& source, const std::u16string& destination) override;

  std::u16string TypeName() const override { return u"NativeEngine"; }
};

namespace EngineManager {
// "NATIVE" or an empty mode (trimmed, case ignored) gives a new NativeEngine;
// any other mode raises 5101 on the object-error base. `sql` (may be null)
// is the SQL layer of its engine.
std::shared_ptr<DataEngine> CreateDataEngine(const std::u16string& mode, SqlLayer* sql = nullptr);
}  // namespace EngineManager

}  // namespace objects
