// TableDef and TableDefs: the catalog of tables of one open database.
//
// LoadCatalog reads MSysObjects from its data pages: local tables get their
// definition parsed from their first TDEF page, linked tables keep their
// connect text and foreign name, saved queries go to QueryDefs, forms,
// reports, macros and modules become documents of the containers, and
// MSysRelationships fills Relations. Names compare without regard to case.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/collection.h"
#include "automation/text.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/table_def.h"

namespace objects {

class Database;
class Field;
class Fields;
class Index;
class Indexes;
class Recordset;

class TableDef : public rt::Object {
 public:
  std::u16string Name;
  storage::TableDescriptor Descriptor;  // empty for linked tables
  std::u16string Connect;               // linked tables: ";DATABASE=<path>" or the stored text
  std::u16string SourceTableName;       // linked tables: the table's name in the back end
  int32_t CatalogId = 0;                // MSysObjects Id
  int32_t CatalogType = 0;              // MSysObjects Type (1 local, 4/6 linked)
  std::weak_ptr<Database> Owner;
  std::shared_ptr<objects::Fields> Fields;    // loaded from the descriptor's columns
  std::shared_ptr<objects::Indexes> Indexes;  // loaded from the descriptor's index records
  std::shared_ptr<std::vector<std::vector<rt::Variant>>> MemoryRows;  // rows of a table without pages yet

  // Binds the definition to a database with the given descriptor, loads
  // Fields (Required from the column's flag and from primary-key membership)
  // and Indexes, and empties MemoryRows.
  void InitFromDescriptor(const std::shared_ptr<Database>& db, const storage::TableDescriptor& descriptor);
  void LoadFromDescriptor(const std::shared_ptr<Database>& db, const storage::TableDescriptor& descriptor) {
    InitFromDescriptor(db, descriptor);
  }
  // Linked: Connect, trimmed, is not empty.
  bool IsLinked() const;
  // The back end's name of the table: SourceTableName, else Name.
  std::u16string BackendTableName() const;
  // A link's back-end file: the path its connect text names (blank for a
  // local table).
  const std::u16string& BackendPath();
  // A link's open back-end database, found or opened through the owner's
  // cache (GetOrOpenBackendDatabase: a missing file raises 3024), then held
  // while the connect text stays and the cache keeps it open, so that a
  // statement pays no search for it. A held one is checked for a changed
  // or replaced file (RefreshIfFileChanged) unless the caller's own read of
  // it checks (CommittedRead with refresh: checkFile false). Null for a
  // local table, a blank path or a closed owner.
  std::shared_ptr<Database> LinkedBackend(bool checkFile = true);

  // The Fields collection (a linked table's is read from its back end first).
  std::shared_ptr<objects::Fields> GetFields();
  // The Indexes collection (created when missing; a linked table's is read
  // from its back end first).
  std::shared_ptr<objects::Indexes> GetIndexes();
  // A new field (name "", Text, 255 by default) after the table's fields; not appended.
  std::shared_ptr<Field> CreateField(const rt::Variant& name = rt::Missing(), const rt::Variant& type = rt::Missing(),
                                     const rt::Variant& size = rt::Missing());
  // A new index, named when a name is given; not appended.
  std::shared_ptr<Index> CreateIndex(const rt::Variant& name = rt::Missing());

  // A recordset over every row: stored rows (read from the pages as they are
  // asked for, Recordset::InitLazyTable) for a local table
  // with pages, MemoryRows for one without, the back end's recordset for a
  // linked table (the three arguments go to it unchanged). 3420 on the base
  // when the database is closed; 3024 when the back end cannot be opened.
  std::shared_ptr<Recordset> OpenRecordset(const rt::Variant& type = rt::Missing(),
                                           const rt::Variant& options = rt::Missing(),
                                           const rt::Variant& lockMode = rt::Missing());
  // A recordset for adding rows only, with the checks and results of
  // OpenRecordset's: a local table with pages gets one that reads no rows
  // (Recordset::MarkAppendOnly), any other table OpenRecordset's. reuse,
  // when it is such a recordset this table gave to this database before, is
  // made ready again (Recordset::ReopenForAppend) and returned in place of a
  // new one; its holder must not be using it.
  std::shared_ptr<Recordset> OpenAppendRecordset(const std::shared_ptr<Recordset>& reuse = nullptr);
  // The row count of the definition as loaded; for a linked table the count
  // stored in the back-end table's definition page. Never raises.
  int32_t RecordCount();

  // Re-reads a link's definition from its back end and rewrites its catalog
  // row; RefreshLink opens the back-end file again, RefreshLinkReuseHandle
  // reuses the cached handle. 3078 when the back end lacks the table.
  void RefreshLink() { RefreshLinkCore(true); }
  void RefreshLinkReuseHandle() { RefreshLinkCore(false); }
  void RefreshLinkCore(bool releaseHandle);
  // Takes source's definition (keeping this table's Name), its fields'
  // properties and its indexes.
  void CopyDefinitionFrom(const std::shared_ptr<TableDef>& source);
  // For a linked table without fields: copies the back-end table's definition.
  void EnsureLinkedDefinition();

  // A copy of the definition.
  storage::TableDescriptor GetDescriptor() const { return Descriptor; }
  // Replaces the definition and reloads Indexes from it; Fields are reloaded
  // when the columns changed (fields of unchanged names keep their properties).
  void SetDescriptor(const storage::TableDescriptor& descriptor);
  // A new table's definition built from Fields (column layout, types and
  // lengths), stored as the definition and returned; with no fields the
  // definition is left as it was. The index records are kept.
  storage::TableDescriptor BuildDescriptorFromFields();

  // Keeps the definition in step with Indexes.Append / Indexes.Delete: the
  // index record is added (or replaced) or removed, and for a table with
  // pages the definition is rewritten on disk (trees built from the rows; a
  // duplicate in a new unique index raises 3022 and changes nothing).
  void AddIndexToDefinition(const Index& index);
  void RemoveIndexFromDefinition(const std::u16string& name);
  // Takes the extended column properties from a catalog property block
  // (the LvProp value): Required, AllowZeroLength, DefaultValue,
  // ValidationRule and ValidationText set the fields; every entry is kept in
  // the field's StoredProperties.
  void ApplyStoredProperties(const rt::Variant& propertyBlock);
  // Field.Required written on one of this table's fields: stored as the
  // property, and False also clears the column's own required flag in the
  // stored definition (a primary-key column keeps it), both in one unit of
  // work, so that the file no longer says the column is required. The flag
  // as written.
  bool StoreFieldRequired(Field& field, const rt::Variant& value);

  // The stored rows whose value in the named column equals value (Null never
  // matches; text compares without regard to case). Answers from a
  // single-column index when one exists (usedIndex set), otherwise scans,
  // or with indexOnly answers nothing (a caller that scans on its own).
  // True when at least one row matched.
  bool FindRowsByColumnValue(const std::u16string& column, const rt::Variant& value,
                             std::vector<std::vector<rt::Variant>>& rows, std::vector<storage::RowLocator>& locators,
                             bool& usedIndex, bool indexOnly = false);

  // The stored rows whose value in the named column equals one of values
  // (Null items match none), through a single-column index, the rows of
  // each value after those of the one before, as FindRowsByColumnValue
  // gives them; the index is found once for all. False, with nothing
  // found, when no index serves or a value cannot be keyed: the caller
  // scans instead. `columns` marks the columns (by position) the caller
  // reads, the others left Null, as IndexWalk::Columns; empty: every column.
  // Each row's place is given in places, beside it.
  bool FindRowsByColumnValues(const std::u16string& column, std::span<const rt::Variant* const> values,
                              std::vector<std::vector<rt::Variant>>& rows, std::vector<storage::RowLocator>& places,
                              const std::vector<bool>& columns = {});

  // A walk of the stored rows through a single-column index on a number or
  // date column, in the order of the column's values: those from Low to High
  // (each inclusive; an absent bound leaves that end open), from the lowest
  // value up or, Descending, from the highest down. WithNulls also visits
  // the rows whose value is Null, where an ascending sort puts them (before
  // the values) or a descending one (after them).
  struct IndexWalk {
    std::optional<rt::Variant> Low, High;
    bool Descending = false;
    bool WithNulls = false;
    // A text column: the rows whose text may begin with one of these
    // (upper-cased) prefixes, a superset of those that do, each row once,
    // in key order per prefix. Low and High are then not read.
    std::vector<std::u16string> TextPrefixes;
    // The columns (by position) the visitor reads; empty: every column. The
    // others are left Null, undecoded; the walked column is always decoded.
    std::vector<bool> Columns;
  };
  // Calls visit(row, at) for each row the walk reaches, read back from its
  // data page (at: the row's place; the columns the walk names decoded), until
  // visit returns false. False, with no row visited, when no such index
  // serves the column (or, WithNulls, when it leaves Null rows out), or a
  // bound cannot be keyed: the caller scans instead. An entry that names no
  // row of the table, or a row whose value is not the entry's key, raises
  // 3343.
  bool WalkIndexedRows(const std::u16string& column, const IndexWalk& walk,
                       const std::function<bool(std::vector<rt::Variant>& row, storage::RowLocator at)>& visit);

  std::u16string TypeName() const override { return u"TableDef"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 private:
  // What LinkedBackend found, for the connect text it was found for.
  struct HeldBackend {
    std::u16string connect;
    std::u16string path;
    std::weak_ptr<Database> db;
  } heldBackend_;
  // Rewrites the stored definition from d through the database's definition
  // writer, in one unit of work; the definition in memory takes the result.
  void WriteDefinition(storage::TableDescriptor d, std::u16string_view source);
  void MarkPrimaryKeyFieldsRequired();
  // This object's owning pointer, or null for one not held by a shared_ptr.
  std::shared_ptr<TableDef> Self();
};

class TableDefs : public rt::EngineCollection<TableDef> {
 public:
  TableDefs() : EngineCollection(u"TableDefs") {}
  bool SkipRelationships = false;

  // Reads the catalog of the file; see the file comment. Raises only for page
  // read failures; damaged rows and definitions are skipped.
  void LoadCatalog(const std::shared_ptr<Database>& db, storage::FileEngine& file, int32_t totalPages);
  void SetSkipRelationships(bool value) { SkipRelationships = value; }
  // Merges a fresh catalog load: new tables are added at the end, tables
  // already held keep their objects and take the new definitions.
  void Refresh();
  // Drops the entry of that name (trimmed, case ignored) without touching the file.
  void ForgetTable(const std::u16string& name);
  // The item of that name, or null.
  std::shared_ptr<TableDef> Find(std::u16string_view name) const { return items_.Find(rt::Trim(name)); }
  bool Exists(const std::u16string& name) const { return items_.Contains(rt::UpperCase(name)); }
  bool ContainsName(const std::u16string& name) const { return Exists(rt::Trim(name)); }
  int32_t Count() const { return items_.Count(); }
  // A name or a 0-based position; 3265 on the base when absent.
  std::shared_ptr<TableDef> Item(const rt::Variant& index) { return ItemOf(index); }
  // Saves a new local table (from its Fields when it has no definition yet)
  // or writes a link's catalog row and resolves it, then adds the item
  // (replacing one of the same name). Errors of the writers pass on and the
  // item is not added.
  void Append(const std::shared_ptr<TableDef>& table);
  // Removes the table from the file and from the collection: 3265 when
  // absent, 3280 when a relationship refers to it.
  void Delete(const std::u16string& name);
  // Builds the database's Relations from MSysRelationships.
  void ReadRelationships();

  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 protected:
  std::u16string NameOf(const TableDef& t) const override { return t.Name; }
  Ptr ItemOf(const rt::Variant& index) override;
  void AppendItem(const rt::Variant& item) override;
  void DeleteItem(const rt::Variant& index) override;

 private:
  std::weak_ptr<Database> db_;
};

// True for the system tables the catalog lists although their names begin
// with "MSys", "f_" or "~" (the program's older ~QDUsers and
// ~QDApplicationStore).
bool IsListedSystemTable(std::u16string_view name);

// The locators that a single-column real index of the table on
// the named column lists for value, in index order (replacing locators).
// True when an index was searched, even without a match; false when the
// table has no usable index for the column or value is Null or Empty, and
// the caller scans instead.
bool IndexSeekLocators(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                       const std::u16string& column, const rt::Variant& value, std::vector<storage::RowLocator>& locators);
// The same search reduced to whether the index lists value at all (holds),
// stopping at the first entry that does; the same errors.
bool IndexSeekHolds(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                    const std::u16string& column, const rt::Variant& value, bool& holds);

}  // namespace objects
