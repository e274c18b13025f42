#include "engine/objects/database.h"

#include <sys/stat.h>

#include "automation/conv.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/index/text_key_calibration.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/containers.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/sql_layer.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/read_lock.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace objects {

namespace {

// Length and modification time of a file on disk; false when it cannot be read.
bool StatFile(const std::string& path, int64_t& length, double& mtime) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  length = st.st_size;
  mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return true;
}

bool StatFile(const std::u16string& path, int64_t& length, double& mtime) {
  return StatFile(storage::PathUtf8(path), length, mtime);
}

}  // namespace

Database::~Database() {
  rt::IgnoreAnyError(u"a destructor raises nothing", [&] { CloseFile(); });
}

rt::Variant Database::OpenRecordset(rt::Args args) {
  EnsureDatabaseValid(u"OpenRecordset");
  SqlLayer& sql = RequireSqlLayer(Sql, 3251, u"Database.OpenRecordset");
  const CommittedRead read(*this, true);
  return sql.OpenRecordset(*this, args);
}

void Database::Execute(rt::Args args) {
  EnsureDatabaseValid(u"Execute");
  // Between two statements of a run: a stopped request runs no more.
  CheckStop();
  RecordsAffected = 0;
  SqlLayer& sql = RequireSqlLayer(Sql, 3251, u"Database.Execute");
  if (!args.empty()) {
    const rt::Variant& text = rt::OptionalArg(args, 0);
    if (text.isString()) TableReadWatch::NoteStatement(text.str());
    else if (!text.isEmpty() && !text.isNull()) TableReadWatch::NoteStatement(rt::ToText(text));
  }
  const CommittedRead read(*this);
  sql.Execute(*this, args);
}

// ---- Services of the SQL layer ------------------------------------------------

namespace {
// The database's SQL layer, or 3251 on the base with the member's source.
SqlLayer& Need(const Database& db, std::u16string_view member) {
  return RequireSqlLayer(db.Sql, rt::OnBase(3251), u"Database." + std::u16string(member));
}
}  // namespace

void Database::SetReferenceValue(const std::u16string& reference, const rt::Variant& value) {
  Need(*this, u"SetReferenceValue").SetReferenceValue(*this, reference, value);
}
void Database::ClearReferenceValues() { Need(*this, u"ClearReferenceValues").ClearReferenceValues(*this); }
rt::Variant Database::ResolveFormReference(const std::u16string& reference, bool& found) {
  found = false;
  return Need(*this, u"ResolveFormReference").ResolveFormReference(*this, reference, found);
}
std::u16string Database::NormalizeFormReference(const std::u16string& reference) const {
  return Need(*this, u"NormalizeFormReference").NormalizeFormReference(reference);
}
bool Database::IsUnresolvedParameterReference(const std::u16string& expression) {
  return Need(*this, u"IsUnresolvedParameterReference").IsUnresolvedParameterReference(*this, expression);
}
rt::Variant Database::EvaluateSourceExpression(const std::u16string& text, Recordset* rows) {
  return Need(*this, u"EvaluateSourceExpression").EvaluateSourceExpression(*this, text, rows);
}
rt::Variant Database::RunDomainAggregate(const std::u16string& aggregate, const std::u16string& expression,
                                         const std::u16string& domain, const std::u16string& criteria) {
  return Need(*this, u"RunDomainAggregate").RunDomainAggregate(*this, aggregate, expression, domain, criteria);
}
rt::Variant Database::DLookup(const std::u16string& e, const std::u16string& d, const std::u16string& c) {
  return RunDomainAggregate(u"LOOKUP", e, d, c);
}
rt::Variant Database::DSum(const std::u16string& e, const std::u16string& d, const std::u16string& c) {
  return RunDomainAggregate(u"SUM", e, d, c);
}
rt::Variant Database::DCount(const std::u16string& e, const std::u16string& d, const std::u16string& c) {
  return RunDomainAggregate(u"COUNT", e, d, c);
}
rt::Variant Database::DMin(const std::u16string& e, const std::u16string& d, const std::u16string& c) {
  return RunDomainAggregate(u"MIN", e, d, c);
}
rt::Variant Database::DMax(const std::u16string& e, const std::u16string& d, const std::u16string& c) {
  return RunDomainAggregate(u"MAX", e, d, c);
}
void Database::EnsureTableCatalogAndACEs(int32_t targetId, std::exception_ptr* failure) {
  // Without the SQL layer no saved query can need the upkeep: nothing to do.
  if (Sql) Sql->EnsureTableCatalogAndACEs(*this, targetId, failure);
}

void Database::EnsureDatabaseValid(std::u16string_view member) const {
  if (!IsOpen) rt::Raise(rt::OnBase(3420), u"Database." + std::u16string(member), u"Object invalid or no longer set.");
}

const std::u16string& Database::GetName() const {
  EnsureDatabaseValid(u"Name");
  return Name;
}
const std::u16string& Database::GetVersion() const {
  EnsureDatabaseValid(u"Version");
  return Version;
}
std::shared_ptr<objects::TableDefs> Database::GetTableDefs() const {
  EnsureDatabaseValid(u"TableDefs");
  return TableDefs;
}
std::shared_ptr<objects::QueryDefs> Database::GetQueryDefs() {
  EnsureDatabaseValid(u"QueryDefs");
  if (!QueryDefs) QueryDefs = std::make_shared<objects::QueryDefs>();
  return QueryDefs;
}
std::shared_ptr<objects::Relations> Database::GetRelations() {
  EnsureDatabaseValid(u"Relations");
  if (!Relations) Relations = std::make_shared<objects::Relations>();
  return Relations;
}
std::shared_ptr<objects::Containers> Database::GetContainers() {
  EnsureDatabaseValid(u"Containers");
  if (!Containers) Containers = std::make_shared<objects::Containers>();
  return Containers;
}

// Opens the file under FileNumber: read-only when asked, else read and write
// with a read-only fallback.
void Database::OpenFileForAccess() {
  const std::string path = storage::PathUtf8(Name);
  if (ReadOnly) {
    storage::WithFileErrors(u"Database.OpenFromPath", [&] { sys::OpenFile(FileNumber, path, sys::OpenMode::Read); });
    return;
  }
  try {
    sys::OpenFile(FileNumber, path, sys::OpenMode::ReadWrite);
  } catch (const sys::SysError&) {
    ReadOnly = true;
    // Left marked open: the first page read reports the file layer's error.
    rt::IgnoreAnyError(u"the first page read reports it",
                       [&] { sys::OpenFile(FileNumber, path, sys::OpenMode::Read); });
  }
}

void Database::OpenFromPath(const std::u16string& path, const std::u16string& versionText, int32_t pageCount,
                            bool readOnlyRequest) {
  Name = path;
  Version = versionText;
  TotalPages = pageCount;
  ReadOnly = false;
  FileNumber = static_cast<int16_t>(storage::WithFileErrors(u"Database.OpenFromPath", [] { return sys::FreeFile(); }));
  ReadOnly = readOnlyRequest || IsDatabaseLockFileHeld(Name);
  OpenFileForAccess();
  IsOpen = true;

  Engine = storage::AttachFileEngine(FileNumber, Name);
  // The text keys of this file follow the file, never what another file or
  // an earlier process used.
  idx::FitTextKeysToFile(FileState(), TotalPages);

  if (!Containers) Containers = std::make_shared<objects::Containers>();
  for (const char16_t* n : {u"Forms", u"Reports", u"Modules", u"Scripts"}) {
    auto c = std::make_shared<Container>();
    c->Name = n;
    Containers->Append(c);
  }
  StatFile(Name, FileLengthAtCheck, FileTimeAtCheck);

  auto self = std::static_pointer_cast<Database>(shared_from_this());
  if (!Relations) Relations = std::make_shared<objects::Relations>();
  Relations->SetParent(self);
  if (!QueryDefs) QueryDefs = std::make_shared<objects::QueryDefs>();
  QueryDefs->SetDatabase(self);
  TableDefs = std::make_shared<objects::TableDefs>();
  TableDefs->LoadCatalog(self, FileState(), TotalPages);

  const size_t dot = Name.rfind(u'.');
  if (dot != std::u16string::npos) {
    const std::u16string ext = Name.substr(dot);
    if (rt::TextEquals(ext, u".accde") || rt::TextEquals(ext, u".mde")) IsCompiledLocked = true;
  }
}

void Database::MakeDatabaseCurrent(bool force) {
  if (!IsOpen || FileNumber <= 0 || !force) return;
  storage::ResetWriterState(FileState());
  storage::ResetEngineCaches(FileState());
}

void Database::RefreshIfFileChanged() {
  // Inside a statement's read one such check stands for the whole read.
  if (ReadDepth > 0 && RefreshedInRead) return;
  CheckFile(true);
  if (ReadDepth > 0) RefreshedInRead = true;
}

void Database::CatchUpWithOtherProcesses() {
  if (ReadDepth > 0) return;
  CheckFile(false);
}

// One look at the open file (fstat of its descriptor) against the stamp this
// process left on it with its last open or write: another process or
// Database object wrote the file when they differ. With lengthAndTime, also
// against the length and time of the last such check, which move with this
// object's own writes outside its transactions too (the catalog is then
// read again, as callers that write catalog rows rely on), and against the
// file at the path, so that a file put in place of this one is read.
void Database::CheckFile(bool lengthAndTime) {
  if (!IsOpen || Name.empty() || FileNumber <= 0 || FileNumber > storage::kMaxFileNumber) return;
  if (storage::IsTransactionActive(FileState())) return;
  const storage::FileStamp now = storage::StampOf(FileNumber);
  const storage::FileStamp& mine = FileState().journal.stamp;
  bool changed = now.valid && mine.valid && !storage::SameStamp(mine, now);
  if (!changed && !lengthAndTime) return;
  int64_t length = now.valid ? now.size : 0;
  double time = now.valid ? static_cast<double>(now.mtimeSec) + static_cast<double>(now.mtimeNsec) / 1e9 : 0;
  int64_t pathLength = 0;
  double pathTime = 0;
  const bool stated = Engine && Engine->readLock ? StatFile(Engine->readLock->path, pathLength, pathTime)
                                                 : StatFile(Name, pathLength, pathTime);
  if (stated && (pathLength != length || pathTime != time)) {
    length = std::max(length, pathLength);
    time = pathTime;
  }
  changed = changed || length != FileLengthAtCheck || time != FileTimeAtCheck;
  FileLengthAtCheck = length;
  FileTimeAtCheck = time;
  if (!changed || length < storage::page::kPageSize) return;
  ReopenFile(length);
}

void Database::ReopenFile(int64_t length) {
  // A read under way keeps its lock: the engine, reused, holds it on.
  rt::IgnoreAnyError(u"the file is opened again at once: a failed close leaves nothing to keep",
                     [&] { sys::CloseFile(FileNumber); });
  idx::ForgetFileTextKeys(FileState());
  // Measured and reopened with errors ignored; the next page read reports them.
  rt::IgnoreAnyError(u"the old number is kept; the next page read reports it",
                     [&] { FileNumber = static_cast<int16_t>(sys::FreeFile()); });
  rt::IgnoreErrors(u"the next page read reports it", [&] { OpenFileForAccess(); });
  // The same engine object serves the reopened file: a statement's cursors
  // that hold it (a subquery's read can reopen the file under them) read on.
  if (Engine) {
    storage::ReattachFileEngine(Engine, FileNumber, Name);
  } else {
    Engine = storage::AttachFileEngine(FileNumber, Name);
  }
  rt::IgnoreAnyError(u"the length the caller measured stands; the next page read reports it", [&] {
    length = std::max<int64_t>(length, static_cast<int64_t>(sys::FileLength(FileNumber)));
  });
  const int64_t pages = length / storage::page::kPageSize;
  if (pages > INT32_MAX) rt::Raise(6, u"Database.RefreshIfFileChanged");
  TotalPages = static_cast<int32_t>(pages);
  idx::FitTextKeysToFile(FileState(), TotalPages);
  // Another process may have changed any definition: what was decided from
  // them is decided again.
  NoteDefinitionChange();
  if (TableDefs) {
    TableDefs->Refresh();
    // A refresh reads no relationships; another process may have made or
    // removed one, and the rows this process writes are held to them.
    TableDefs->ReadRelationships();
  }
}

CommittedRead::CommittedRead(Database& db, bool refresh)
    : db_(db), session_(db.Engine.get(), db.Name) {
  if (db.ReadDepth == 0) {
    db.CheckFile(refresh);
    db.RefreshedInRead = refresh;
  } else if (refresh) {
    db.RefreshIfFileChanged();
  }
  ++db.ReadDepth;
}

CommittedRead::~CommittedRead() {
  if (--db_.ReadDepth == 0) db_.RefreshedInRead = false;
}

storage::FileEngine& Database::FileState() const {
  if (Engine) return *Engine;
  if (!NoFileEngine) NoFileEngine = std::make_shared<storage::FileEngine>();
  return *NoFileEngine;
}

void Database::BeginTrans() {
  EnsureDatabaseValid(u"BeginTrans");
  storage::PageWriter::BeginTransaction(FileState(), Name, TotalPages);
}

void Database::CommitTrans() {
  EnsureDatabaseValid(u"CommitTrans");
  storage::PageWriter::CommitTransaction(FileState(), Stop.get());
  // The commit stands; a file that cannot be measured keeps the page count.
  rt::IgnoreAnyError(u"the commit is durable; only the page count is refreshed", [&] {
    if (FileNumber > 0) {
      const uint64_t len = sys::FileLength(FileNumber);
      const int64_t pages = static_cast<int64_t>(len / storage::page::kPageSize);
      if (pages > TotalPages) TotalPages = static_cast<int32_t>(pages);
    }
  });
  StatFile(Name, FileLengthAtCheck, FileTimeAtCheck);
}

void Database::NoteDefinitionChange() const { ++FileState().definitions; }

uint64_t Database::DefinitionChanges() const { return FileState().definitions; }

void Database::DropPreparedStatements() {
  NoteDefinitionChange();
  PreparedStatements.reset();
}

void Database::DropStatementsReading(std::u16string_view name) {
  NoteDefinitionChange();
  if (PreparedStatements) PreparedStatements->DropReading(name);
}

void Database::DropStaleStatements() {
  NoteDefinitionChange();
  if (!PreparedStatements) return;
  bool checked = false;
  rt::IgnoreAnyError(u"a catalog that cannot be read vouches for no kept statement: all are dropped", [&] {
    PreparedStatements->DropStale(*this);
    checked = true;
  });
  if (!checked) PreparedStatements.reset();
}

void Database::ReloadCatalog() {
  DropPreparedStatements();
  auto self = std::static_pointer_cast<Database>(shared_from_this());
  TableDefs = std::make_shared<objects::TableDefs>();
  TableDefs->LoadCatalog(self, FileState(), TotalPages);
}

void Database::Rollback() {
  EnsureDatabaseValid(u"Rollback");
  // What the engine holds is read again from the restored file.
  auto reload = [this] {
    storage::ResetWriterState(FileState());
    storage::ResetEngineCaches(FileState());
    // Codes learned from entries the rollback took away are forgotten.
    idx::FitTextKeysToFile(FileState(), TotalPages);
    // The catalog load reads Relations afresh, so relationships made inside
    // the rolled-back transaction disappear and old ones are not listed twice.
    ReloadCatalog();
  };
  const bool active = storage::IsTransactionActive(FileState());
  try {
    TotalPages = storage::PageWriter::RollbackTransaction(TotalPages, FileState());
  } catch (const rt::Error&) {
    // A rollback that ended the transaction has written the pages back even
    // when it then failed (its journal could not be removed): the reload is
    // done all the same, and the rollback's error is the one raised.
    if (active && !storage::IsTransactionActive(FileState())) {
      rt::ErrState ignored;
      rt::Step(ignored, reload);
    }
    throw;
  }
  reload();
}

void Database::CloseFile() {
  if (!IsOpen) return;
  DropPreparedStatements();
  if (FileNumber > 0 && storage::IsTransactionActive(FileState())) {
    try {
      TotalPages = storage::PageWriter::RollbackTransaction(TotalPages, FileState());
    } catch (const rt::Error&) {
      // The held pages must not outlive the file: a later open that gets
      // this file number would read them.
      storage::PageWriter::AbandonTransaction(FileState());
    }
  }
  IsOpen = false;
  if (FileNumber != 0) {
    if (Engine) storage::DetachFileEngine(*Engine);
    Engine.reset();
    rt::IgnoreAnyError(u"a closing file: its pages are already written or rolled back",
                       [&] { sys::CloseFile(FileNumber); });
    FileNumber = 0;
  }
  if (BackendCache) {
    std::vector<rt::Variant> backends;
    BackendCache->Enumerate(backends);
    for (const rt::Variant& v : backends) {
      if (!v.isObject()) continue;
      if (auto b = std::dynamic_pointer_cast<Database>(v.object()))
        rt::IgnoreErrors(u"back ends closed with their front end: one close failing stops no other",
                         [&] { b->CloseFile(); });
    }
  }
  BackendCache = rt::Collection::Make();
}

std::shared_ptr<TableDef> Database::CreateTableDef(const rt::Variant& name, const rt::Variant&,
                                                   const rt::Variant& sourceTableName, const rt::Variant& connect) {
  EnsureDatabaseValid(u"CreateTableDef");
  auto t = std::make_shared<TableDef>();
  if (!rt::IsMissing(name)) {
    storage::TableDescriptor d;
    d.Name = rt::ToText(name);
    t->InitFromDescriptor(std::static_pointer_cast<Database>(shared_from_this()), d);
  }
  if (!rt::IsMissing(sourceTableName)) t->SourceTableName = rt::ToText(sourceTableName);
  if (!rt::IsMissing(connect)) t->Connect = rt::ToText(connect);
  return t;
}

void Database::EnsureWritable(std::u16string_view member) const {
  EnsureDatabaseValid(member);
  if (ReadOnly)
    rt::Raise(3027, u"Database." + std::u16string(member), u"Cannot update. Database or object is read-only.");
}

std::shared_ptr<QueryDef> Database::CreateQueryDef(const rt::Variant& name, const rt::Variant& sqlText) {
  EnsureDatabaseValid(u"CreateQueryDef");
  const std::u16string trimmed = rt::IsMissing(name) ? u"" : rt::Trim(rt::ToText(name));
  SqlLayer* writer = nullptr;
  if (!trimmed.empty()) {
    if (HasTableName(trimmed))
      rt::Raise(3012, u"Dedudedid Ozuvur",
                u"You have given this query the same name as an existing table in your database.\r\n\r\n"
                u"You can't give a table and a query the same name.\r\n"
                u"Give this object a name that isn't already used by another table or query.");
    if (HasQueryName(trimmed))
      rt::Raise(3012, u"Dedudedid Ozuvur",
                u"You have given this query the same name as an existing query in your database.\r\n\r\n"
                u"Give this object a name that isn't already used by another table or query.");
    // Saving needs the saved-query writer; refuse before anything is made.
    writer = &RequireSqlLayer(Sql, 3251, u"Database.CreateQueryDef");
  }
  auto q = std::make_shared<QueryDef>();
  if (!rt::IsMissing(name)) q->Name = rt::ToText(name);
  // Its Parameters follow the text's PARAMETERS clause at once (not yet
  // bound, so nothing is written).
  if (!rt::IsMissing(sqlText)) q->SetSQL(rt::ToText(sqlText));
  // Bound to this database even when temporary, so that it can run and a
  // later SQL change of a named query is saved.
  q->Bind(std::static_pointer_cast<Database>(shared_from_this()), false);
  if (!trimmed.empty()) {
    writer->PersistQueryDef(*this, *q);
    GetQueryDefs()->AddLoaded(q);
  }
  return q;
}

std::shared_ptr<Relation> Database::CreateRelation(const rt::Variant& name, const rt::Variant& table,
                                                   const rt::Variant& foreignTable, const rt::Variant& attributes) {
  EnsureDatabaseValid(u"CreateRelation");
  auto text = [](const rt::Variant& v) { return rt::IsMissing(v) ? std::u16string() : rt::ToText(v); };
  auto r = std::make_shared<Relation>();
  r->Init(text(name), text(table), text(foreignTable), rt::IsMissing(attributes) ? 0 : rt::ToLong(attributes));
  return r;
}

namespace {
// True when MSysObjects holds a row of one of the types whose trimmed name
// equals the given one (brackets removed).
bool CatalogHasName(Database& db, const std::u16string& name, std::initializer_list<int32_t> types) {
  const std::u16string wanted = WithoutBrackets(name);
  if (wanted.empty() || !db.IsOpen || !db.TableDefs) return false;
  auto objectsTable = db.TableDefs->Find(u"MSYSOBJECTS");
  if (!objectsTable) return false;
  const auto& d = objectsTable->Descriptor;
  const int cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE");
  if (cName < 0 || cType < 0) return false;
  for (const auto& row : ReadCatalogRows(db, d).rows) {
    const int32_t type = static_cast<int16_t>(CatalogLong(row[cType]));
    bool typeOk = false;
    for (int32_t t : types) typeOk = typeOk || t == type;
    if (typeOk && rt::TextEquals(CatalogText(row[cName]), wanted)) return true;
  }
  return false;
}
}  // namespace

bool Database::HasTableName(const std::u16string& name) { return CatalogHasName(*this, name, {1, 4, 6}); }
bool Database::HasQueryName(const std::u16string& name) { return CatalogHasName(*this, name, {5}); }

std::vector<std::shared_ptr<Relation>> Database::ReadCatalogRelations() {
  std::vector<std::shared_ptr<Relation>> out;
  auto rel = TableDefs ? TableDefs->Find(u"MSYSRELATIONSHIPS") : nullptr;
  if (!rel) return out;
  const auto& d = rel->Descriptor;
  const int cName = ColumnOf(d, u"SZRELATIONSHIP"), cTable = ColumnOf(d, u"SZREFERENCEDOBJECT"),
            cForeign = ColumnOf(d, u"SZOBJECT"), cCol = ColumnOf(d, u"SZREFERENCEDCOLUMN"),
            cFCol = ColumnOf(d, u"SZCOLUMN"), cBits = ColumnOf(d, u"GRBIT"), cIndex = ColumnOf(d, u"ICOLUMN");
  if (cName < 0 || cTable < 0 || cForeign < 0 || cCol < 0 || cFCol < 0) return out;
  struct Pair {
    int32_t order;
    std::u16string col, fcol;
  };
  std::vector<std::vector<Pair>> pairs;
  for (const auto& row : ReadCatalogRows(*this, d).rows) {
    const std::u16string name = CatalogText(row[cName]);
    if (name.empty()) continue;
    size_t k = 0;
    while (k < out.size() && !rt::TextEquals(out[k]->Name, name)) ++k;
    if (k == out.size()) {
      auto r = std::make_shared<Relation>();
      r->Init(name, CatalogText(row[cTable]), CatalogText(row[cForeign]), cBits >= 0 ? CatalogLong(row[cBits]) : 0);
      out.push_back(r);
      pairs.emplace_back();
    }
    pairs[k].push_back({cIndex >= 0 ? CatalogLong(row[cIndex]) : 0, CatalogText(row[cCol]), CatalogText(row[cFCol])});
  }
  for (size_t k = 0; k < out.size(); ++k) {
    std::stable_sort(pairs[k].begin(), pairs[k].end(), [](const Pair& a, const Pair& b) { return a.order < b.order; });
    for (const Pair& p : pairs[k]) out[k]->AddFieldPair(p.col, p.fcol);
  }
  return out;
}

void Database::LoadRelations() {
  if (!Relations) Relations = std::make_shared<objects::Relations>();
  Relations->Clear();
  for (auto& r : ReadCatalogRelations()) Relations->AddLoaded(r);
}

// ---- Lock-file check ----------------------------------------------------------
//
// A lock file counts as held when another open of it holds a byte-range lock
// (open-file-description locks, which is how processes on this platform keep a
// file to themselves). Merely having the file open cannot be seen here.

bool IsFileLockedByOtherProcess(const std::u16string& path) {
  const std::u16string p = rt::Trim(path);
  if (p.empty()) return false;
  const std::string file = storage::PathUtf8(p);
  if (!sys::FileExists(file)) return false;
  int n = 0;
  try {
    n = sys::FreeFile();
    bool writable = true;
    try {
      sys::OpenFile(n, file, sys::OpenMode::ReadWrite);
    } catch (const sys::SysError&) {
      writable = false;
      sys::OpenFile(n, file, sys::OpenMode::Read);
    }
    constexpr uint64_t kWholeFile = uint64_t{1} << 62;
    const bool free = sys::TryLock(n, 0, kWholeFile, writable ? sys::LockKind::Exclusive : sys::LockKind::Shared);
    if (free) sys::Unlock(n, 0, kWholeFile);
    sys::CloseFile(n);
    return !free;
  } catch (const sys::SysError&) {
    if (n > 0 && sys::IsOpen(n)) storage::CloseQuietly(n);
    return false;
  }
}

bool IsDatabaseLockFileHeld(const std::u16string& databasePath) {
  const std::u16string p = rt::Trim(databasePath);
  if (p.empty()) return false;
  const size_t dot = p.rfind(u'.');
  const std::u16string base = dot == std::u16string::npos ? p : p.substr(0, dot);
  return IsFileLockedByOtherProcess(base + u".laccdb") || IsFileLockedByOtherProcess(base + u".ldb");
}

// ---- Calls by member name ---------------------------------------------------------

namespace {
// A domain function called by name: expression and domain are required,
// the criteria may be omitted (the empty text).
rt::Variant DomainCall(Database& d, std::u16string_view aggregate, std::u16string_view member, rt::Args a) {
  const std::u16string src = u"Database." + std::u16string(member);
  const std::u16string expression = rt::ToText(rt::RequiredArg(a, 0, src));
  const std::u16string domain = rt::ToText(rt::RequiredArg(a, 1, src));
  const rt::Variant& c = rt::OptionalArg(a, 2);
  return d.RunDomainAggregate(std::u16string(aggregate), expression, domain,
                              rt::IsMissing(c) || c.isNull() ? std::u16string() : rt::ToText(c));
}
}  // namespace

// Only the public object model answers by name: what interpreted code, the
// windows and the handlers reach late-bound. The catalog writers, the
// page-level members and the helpers of the other engine layers are called
// directly in C++ and are not reachable by name (438).
rt::Variant Database::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Database>;
  static const M table(u"", {
      M::Get(u"Name", [](Database& d, rt::Args) -> rt::Variant { return d.GetName(); }),
      M::Get(u"Version", [](Database& d, rt::Args) -> rt::Variant { return d.GetVersion(); }),
      M::Get(u"Updatable", [](Database& d, rt::Args) -> rt::Variant { return d.Updatable(); }),
      M::Get(u"IsReadOnly", [](Database& d, rt::Args) -> rt::Variant { return d.ReadOnly; }),
      M::Get(u"IsCompiledLocked", [](Database& d, rt::Args) -> rt::Variant { return d.IsCompiledLocked; }),
      M::Get(u"TableDefs",
             [](Database& d, rt::Args a) -> rt::Variant {
               auto t = d.GetTableDefs();
               if (!a.empty() && !a[0].missing()) return t->Invoke(u"Item", rt::CallKind::Get, a);
               return rt::ObjectPtr(t);
             }),
      M::Get(u"QueryDefs",
             [](Database& d, rt::Args a) -> rt::Variant {
               auto q = d.GetQueryDefs();
               if (!a.empty() && !a[0].missing()) return q->Invoke(u"Item", rt::CallKind::Get, a);
               return rt::ObjectPtr(q);
             }),
      M::Get(u"Relations",
             [](Database& d, rt::Args a) -> rt::Variant {
               auto r = d.GetRelations();
               if (!a.empty() && !a[0].missing()) return rt::ObjectPtr(r->Item(a[0].value()));
               return rt::ObjectPtr(r);
             }),
      M::Get(u"Containers",
             [](Database& d, rt::Args a) -> rt::Variant {
               auto c = d.GetContainers();
               if (!a.empty() && !a[0].missing()) return rt::ObjectPtr(c->Item(a[0].value()));
               return rt::ObjectPtr(c);
             }),
      M::Get(u"RecordsAffected", [](Database& d, rt::Args) -> rt::Variant { return d.RecordsAffected; }),
      M::Sub(u"BeginTrans", [](Database& d, rt::Args) { d.BeginTrans(); }),
      M::Sub(u"CommitTrans", [](Database& d, rt::Args) { d.CommitTrans(); }),
      M::Sub(u"Rollback", [](Database& d, rt::Args) { d.Rollback(); }),
      M::Sub(u"Execute", [](Database& d, rt::Args a) { d.Execute(a); }),
      M::Method(u"OpenRecordset", [](Database& d, rt::Args a) -> rt::Variant { return d.OpenRecordset(a); }),
      M::Sub(u"Close", [](Database& d, rt::Args) { d.Close(); }),
      M::Method(u"CreateTableDef",
                [](Database& d, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(d.CreateTableDef(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1),
                                                        rt::OptionalArg(a, 2), rt::OptionalArg(a, 3)));
                }),
      M::Method(u"CreateQueryDef",
                [](Database& d, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(d.CreateQueryDef(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1)));
                }),
      M::Method(u"CreateRelation",
                [](Database& d, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(d.CreateRelation(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1),
                                                        rt::OptionalArg(a, 2), rt::OptionalArg(a, 3)));
                }),
      M::Method(u"DLookup", [](Database& d, rt::Args a) { return DomainCall(d, u"LOOKUP", u"DLookup", a); }),
      M::Method(u"DSum", [](Database& d, rt::Args a) { return DomainCall(d, u"SUM", u"DSum", a); }),
      M::Method(u"DCount", [](Database& d, rt::Args a) { return DomainCall(d, u"COUNT", u"DCount", a); }),
      M::Method(u"DMin", [](Database& d, rt::Args a) { return DomainCall(d, u"MIN", u"DMin", a); }),
      M::Method(u"DMax", [](Database& d, rt::Args a) { return DomainCall(d, u"MAX", u"DMax", a); }),
      M::Method(u"VerifyOnly",
                [](Database& d, rt::Args a) -> rt::Variant {
                  std::u16string report;
                  const int32_t n = d.VerifyOnly(report);
                  if (!a.empty()) a[0].assign(report);
                  return n;
                }),
      M::Method(u"VerifyAndRepair", [](Database& d, rt::Args) -> rt::Variant { d.VerifyAndRepair(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace objects
