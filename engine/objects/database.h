// The Database object: one open database file.
//
// Created only by DBEngine.OpenDatabase, which checks the file and then calls
// OpenFromPath. From then on the object owns its file number and the file's
// engine state (storage::FileEngine: its page cache, page owner directory and
// writer hints, with its transaction under the same number), holds the
// catalog collections, runs transactions and closes the file when it is
// closed or released.
//
// Invariants:
//  D1  IsOpen is true exactly while FileNumber names an open file of this
//      object; no other Database uses that number.
//  D2  The file's engine state belongs to this object alone: work on other
//      open files never evicts, forgets or rebuilds it, so nothing is bound
//      or reset when work moves between files.
//  D3  Catalog upkeep (relationship, linked-table and drop operations) runs in
//      one transaction, joining the caller's when one is open: either every
//      row of the change is written or none is.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/collection.h"
#include "automation/dispatch.h"
#include "automation/stop_check.h"
#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/read_lock.h"
#include "engine/storage/table_def.h"

namespace storage {
struct FileEngine;
}

namespace objects {

class TableDefs;
class QueryDefs;
class QueryDef;
class Relations;
class Relation;
class Containers;
class TableDef;
class Recordset;
class SqlLayer;

class Database;

// The statements a database keeps prepared (the SQL layer's cache, made on
// first use). A schema change drops the ones it may have made wrong.
class StatementCacheBase {
 public:
  virtual ~StatementCacheBase() = default;
  // Drops the statements that name the table or query (trimmed; any case).
  virtual void DropReading(std::u16string_view name) = 0;
  // Drops the statements planned against a definition the catalog no longer
  // holds (a table or query changed, made or gone since).
  virtual void DropStale(Database& db) = 0;
};
using DatabasePtrT = std::shared_ptr<Database>;

class Database : public rt::Object {
 public:
  Database() = default;
  ~Database() override;  // termination hook: CloseFile

  std::u16string TypeName() const override { return u"Database"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  // ---- Fields (other engine classes read them directly) ----
  std::u16string Name;          // path of the file, trimmed by the opener
  std::u16string Version;       // format description from the header check
  int32_t TotalPages = 0;       // 4096-byte pages the page modules see
  bool IsOpen = false;
  int16_t FileNumber = 0;       // 0 when closed
  std::shared_ptr<storage::FileEngine> Engine;  // the file's engine state while open
  // The engine of the open file (its transaction, caches and memos): the one
  // the Database holds; while no file is open, an engine of no file that this
  // Database owns (it caches, journals and locks nothing).
  storage::FileEngine& FileState() const;
  std::shared_ptr<objects::TableDefs> TableDefs;
  std::shared_ptr<objects::QueryDefs> QueryDefs;
  std::shared_ptr<objects::Relations> Relations;
  std::shared_ptr<objects::Containers> Containers;
  int32_t RecordsAffected = 0;  // set by the statement executor
  // The stop signal of the engine that opened the file (DBEngine::Stop, so
  // handed in by the engine's owner): statements, verification and the
  // back-end files opened for linked tables look at it between rows and
  // raise 18 when it is up (CheckStop). Null: never stopped from outside.
  std::shared_ptr<const sys::StopSignal> Stop;
  void CheckStop() const { rt::CheckStop(Stop.get()); }
  // The SQL layer of the engine that opened the file (DBEngine::Sql): every
  // statement, saved-query write, expression and validation rule goes through
  // it. Null: the members that need it raise 3251.
  SqlLayer* Sql = nullptr;
  // The store of form, TempVars and parameter values. Its type belongs to the
  // SQL layer, which creates it on first use (sql::DatabaseReferenceStore).
  std::shared_ptr<void> ReferenceStore;
  // The statements prepared from their texts for this database; the SQL
  // layer owns the type and fills it on first use. Dropped whole when the
  // file closes or the catalog is read anew (DropPreparedStatements); a
  // schema change drops the ones that read what it touched.
  std::shared_ptr<StatementCacheBase> PreparedStatements;
  void DropPreparedStatements();
  void DropStatementsReading(std::u16string_view name);
  void DropStaleStatements();
  // Moves the file engine's count of definition changes (FileEngine::
  // definitions): every change to a table's definition, a field's rules or
  // the relationships calls it, as does every drop of prepared statements.
  void NoteDefinitionChange() const;
  uint64_t DefinitionChanges() const;
  std::shared_ptr<rt::Collection> BackendCache;  // key: upper-cased trimmed back-end path
  int64_t FileLengthAtCheck = 0;
  double FileTimeAtCheck = 0;
  // Statement reads open on this object (CommittedRead); the outermost one
  // checks the file, the inner ones and the checks inside them trust it.
  int32_t ReadDepth = 0;
  bool RefreshedInRead = false;  // RefreshIfFileChanged ran inside the open read
  bool IsCompiledLocked = false;
  bool ReadOnly = false;
  int16_t AceSidCacheFileNumber = 0;   // file for which AceSidCache was filled
  int32_t AceSidCacheParentId = 0;     // parent object id for which it was filled
  std::shared_ptr<rt::Collection> AceSidCache;

  // ---- Checked members (validity check with the member name first) ----
  void EnsureDatabaseValid(std::u16string_view member) const;
  const std::u16string& GetName() const;
  const std::u16string& GetVersion() const;
  std::shared_ptr<objects::TableDefs> GetTableDefs() const;
  std::shared_ptr<objects::QueryDefs> GetQueryDefs();
  std::shared_ptr<objects::Relations> GetRelations();
  std::shared_ptr<objects::Containers> GetContainers();
  bool Updatable() const { return !ReadOnly && !IsCompiledLocked; }

  void BeginTrans();
  void CommitTrans();
  void Rollback();

  // ---- Life cycle ----
  void OpenFromPath(const std::u16string& path, const std::u16string& versionText, int32_t pageCount,
                    bool readOnlyRequest);
  // Kept for callers by name: the file's state is always its own; with force
  // its caches and page directory are forgotten and read again as needed.
  void MakeDatabaseCurrent(bool force);
  // When the file's length or time moved since the last look, the file is
  // opened again and read afresh. Inside a statement's read it runs once.
  void RefreshIfFileChanged();
  // Before a statement reads: when another process has written the file
  // since this one last looked, the file is opened again and read afresh
  // (RefreshIfFileChanged, whatever the lengths and times say).
  void CatchUpWithOtherProcesses();
  void Close() { CloseFile(); }
  void CloseFile();

  // ---- Factories ----
  std::shared_ptr<TableDef> CreateTableDef(const rt::Variant& name, const rt::Variant& attributes,
                                           const rt::Variant& sourceTableName, const rt::Variant& connect);
  // A name that a table or a saved query has raises 3012; a named query is
  // saved at once through the SQL layer's saved-query writer, an unnamed one
  // stays a temporary query.
  std::shared_ptr<QueryDef> CreateQueryDef(const rt::Variant& name, const rt::Variant& sqlText);
  // After the validity check: 3027 when the database is read-only.
  void EnsureWritable(std::u16string_view member) const;
  std::shared_ptr<Relation> CreateRelation(const rt::Variant& name, const rt::Variant& table,
                                           const rt::Variant& foreignTable, const rt::Variant& attributes);

  // ---- Verification (verify.cpp) ----
  int32_t VerifyOnly(std::u16string& report);
  [[noreturn]] void VerifyAndRepair();

  // ---- Relationship catalog rows (relation_catalog.cpp) ----
  void PersistRelation(const std::shared_ptr<Relation>& relation);
  void DeleteRelationshipRows(const std::u16string& name);
  void InsertRelationObjectRow(const std::u16string& name);
  void DeleteRelationObject(const std::u16string& name);

  // ---- Back-end databases of linked tables (backends.cpp) ----
  // Null for a blank path; a missing file raises 3024 on the base.
  DatabasePtrT GetOrOpenBackendDatabase(const std::u16string& path, bool forceReopen = false);
  void ReleaseBackendHandle(const std::u16string& path);
  void ReleaseAllBackendHandles();
  // Null when the text only names the back-end file, else the trimmed text.
  static rt::Variant GetCatalogConnectValue(const std::u16string& connect, const std::u16string& databasePath);

  // ---- Linked-table catalog rows (linked_tables.cpp) ----
  void InsertLinkedTableRow(const std::u16string& name, const std::u16string& connect,
                            const std::u16string& foreignName);
  void UpdateLinkedTableRow(const std::u16string& name, const std::u16string& connect,
                            const std::u16string& foreignName);
  void DeleteLinkedTableRow(const std::u16string& name);
  void AddLinkedTableEntry(const std::u16string& name, const std::u16string& connect,
                           const std::u16string& foreignName) {
    InsertLinkedTableRow(name, connect, foreignName);
  }

  // ---- Dropping tables and saved queries (catalog_drop.cpp) ----
  // Removes a local table's catalog rows and turns its pages into free pages;
  // defer leaves the final reset of the page-level caches to the caller.
  void DropTableStorage(const std::u16string& name, bool defer);
  void DeleteQueryCatalogRows(const std::u16string& name);
  void DropTableCompletely(const std::u16string& name);

  // ---- Page-level steps of splitting a database (split_catalog.cpp) ----
  void RefreshPageDirectoryNow();
  int32_t PrepareShrinkTrailingFreePages();
  int32_t BulkDropMovedTablesForSplit(const std::u16string& tableList);
  int32_t BulkRemoveUiObjectsFromBackend();
  int32_t BulkRemoveQueries();
  int32_t GetTablesParentId();
  int32_t GetNextSyntheticObjectId();
  void FastInsertCatalogObject(int32_t id, int32_t parentId, const std::u16string& name, int32_t type,
                               const std::u16string& database, const std::u16string& connect,
                               const std::u16string& foreignName);

  // ---- Foreign-key index entries (foreign_keys.cpp) ----
  // Records an enforced relationship in the definitions of its two tables.
  void CreateForeignKeyIndexes(const std::shared_ptr<Relation>& relation);

  // ---- Lookup properties of foreign-key columns (lookup_properties.cpp) ----
  struct LookupColumn {
    std::u16string Column;     // the foreign column
    std::u16string RowSource;  // the SELECT over the primary table
    int32_t ColumnCount = 1;
    std::u16string ColumnWidths;
  };
  // Brings the lookup properties of the table's columns in line with the
  // relationships in the catalog; other stored properties are kept.
  void RefreshLookupProperties(const std::u16string& tableName);
  // Writes one property of a stored table's column into the table's property
  // block (Null or Empty removes it), in one catalog transaction.
  void WriteFieldProperty(const std::u16string& table, const std::u16string& column, std::u16string_view name,
                          const rt::Variant& value);
  // Removes every stored property of a column that is dropped, so that a
  // later column of that name starts without them; a block this code cannot
  // take apart is left as it is.
  void DropFieldProperties(const std::u16string& table, const std::u16string& column);
  // Replaces the table's stored property block by change(stored) when the
  // bytes differ; a row that cannot be written raises 3167 from source.
  void UpdateTablePropertyBlock(const std::u16string& table, std::u16string_view source,
                                const std::function<rt::Variant(const rt::Variant&)>& change);
  static storage::Bytes BuildLookupPropertyBlob(const std::vector<LookupColumn>& list);
  static void WritePropUInt16(storage::Bytes& b, int64_t& pos, int64_t value);
  static void WritePropUInt32(storage::Bytes& b, int64_t& pos, int64_t value);
  static void WritePropUtf16(storage::Bytes& b, int64_t& pos, std::u16string_view text);
  static void WriteTextProperty(storage::Bytes& b, int64_t& pos, uint8_t dataType, int32_t nameIndex,
                                std::u16string_view text);
  static void WriteIntegerProperty(storage::Bytes& b, int64_t& pos, int32_t nameIndex, int32_t value);
  static void WriteBooleanProperty(storage::Bytes& b, int64_t& pos, int32_t nameIndex, bool value);
  // The relationships as the catalog holds them now.
  std::vector<std::shared_ptr<Relation>> ReadCatalogRelations();

  // ---- Catalog name tests ----
  bool HasTableName(const std::u16string& name);
  bool HasQueryName(const std::u16string& name);

  // ---- The SELECT and statement executors of the SQL layer ----
  // They raise 3251 ("Operation is not supported ...") until the SQL layer is
  // installed (engine/objects/sql_layer.h).
  rt::Variant OpenRecordset(rt::Args args);
  void Execute(rt::Args args);

  // Loads MSysRelationships into Relations (the relation rows reader).
  void LoadRelations();

  // ---- Form, TempVars and parameter references ----
  // Stores value under the normalised reference (and its short key).
  void SetReferenceValue(const std::u16string& reference, const rt::Variant& value);
  // Empties the store.
  void ClearReferenceValues();
  // The stored value (found true) or Empty (found false).
  rt::Variant ResolveFormReference(const std::u16string& reference, bool& found);
  std::u16string NormalizeFormReference(const std::u16string& reference) const;
  bool IsUnresolvedParameterReference(const std::u16string& expression);

  // ---- Expressions and domain functions ----
  // A bound control's source text (optionally beginning with "="), over the
  // rows of `rows` (may be null).
  rt::Variant EvaluateSourceExpression(const std::u16string& text, Recordset* rows);
  // aggregate: "LOOKUP", "SUM", "COUNT", "MIN" or "MAX".
  rt::Variant RunDomainAggregate(const std::u16string& aggregate, const std::u16string& expression,
                                 const std::u16string& domain, const std::u16string& criteria);
  rt::Variant DLookup(const std::u16string& expression, const std::u16string& domain,
                      const std::u16string& criteria = {});
  rt::Variant DSum(const std::u16string& expression, const std::u16string& domain,
                   const std::u16string& criteria = {});
  rt::Variant DCount(const std::u16string& expression, const std::u16string& domain,
                     const std::u16string& criteria = {});
  rt::Variant DMin(const std::u16string& expression, const std::u16string& domain,
                   const std::u16string& criteria = {});
  rt::Variant DMax(const std::u16string& expression, const std::u16string& domain,
                   const std::u16string& criteria = {});

  // ---- Catalog upkeep after a new object ----
  // Brings the catalog rows of user objects in line (all with targetId 0, else
  // the object with that Id). Never raises; the first failed row write is kept
  // in *failure when failure is not null.
  void EnsureTableCatalogAndACEs(int32_t targetId, std::exception_ptr* failure = nullptr);

  // The evaluators, the reference store and the catalog upkeep above live in
  // the SQL layer (engine/objects/sql_layer.h). Until it is installed they
  // raise 3251, except EnsureTableCatalogAndACEs, which does nothing.

 private:
  friend class CommittedRead;
  void OpenFileForAccess();
  void ReloadCatalog();
  // The check of CatchUpWithOtherProcesses (lengthAndTime false) and of
  // RefreshIfFileChanged: one look at the file, opened again when it changed.
  void CheckFile(bool lengthAndTime);
  void ReopenFile(int64_t length);
  // FileState() while no file is open, made on first use.
  mutable std::shared_ptr<storage::FileEngine> NoFileEngine;
};

using DatabasePtr = std::shared_ptr<Database>;

// A statement's read of its database: from construction to destruction the
// file holds one committed state (the read lock of storage::ReadSession),
// and what other processes committed before it is taken in first.
class CommittedRead {
 public:
  // refresh: the check of RefreshIfFileChanged is made as well.
  explicit CommittedRead(Database& db, bool refresh = false);
  ~CommittedRead();
  CommittedRead(const CommittedRead&) = delete;
  CommittedRead& operator=(const CommittedRead&) = delete;

 private:
  Database& db_;
  storage::ReadSession session_;
};

// Module state of the Database class: the classic window's current database.
// Lock-file check: true when the lock file beside the database (base +
// ".laccdb" or ".ldb") is held by another process.
bool IsDatabaseLockFileHeld(const std::u16string& databasePath);
bool IsFileLockedByOtherProcess(const std::u16string& path);

// The back-end path of a connect text: the text after "DATABASE=" (case
// ignored) up to the next ";", trimmed; the whole trimmed text without the key.
std::u16string ExtractDatabasePath(const std::u16string& connect);

}  // namespace objects
