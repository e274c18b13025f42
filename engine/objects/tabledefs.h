// TableDef and TableDefs: the catalog of tables of one open database.
//
// LoadCatalog reads MSysObjects from its data pages: local tables get their
// definition parsed from their first TDEF page, linked tables keep their
// connect text and foreign name, saved queries go to QueryDefs, forms,
// reports, macros and modules become documents of the containers, and
// MSysRelationships fills Relations. Names compare without regard to case.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/collection.h"
#include "engine/storage/table_def.h"

namespace objects {

class Database;
class Fields;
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
  std::shared_ptr<objects::Fields> Fields;  // loaded from the descriptor's columns
  std::shared_ptr<std::vector<std::vector<rt::Variant>>> MemoryRows;  // rows of a table without pages yet

  // Binds the definition to a database with the given descriptor, loads
  // Fields from its columns (primary-key columns Required) and empties
  // MemoryRows.
  void InitFromDescriptor(const std::shared_ptr<Database>& db, const storage::TableDescriptor& descriptor);
  bool IsLinked() const { return !Connect.empty(); }

  // The Fields collection (an empty one for a table that has none yet).
  std::shared_ptr<objects::Fields> GetFields();
  // A recordset over every row: stored rows (read now) for a local table
  // with pages, MemoryRows for one without, the back end's recordset for a
  // linked table (the three arguments go to it unchanged). 3420 on the base
  // when the database is closed; 3024 when the back end cannot be opened.
  std::shared_ptr<Recordset> OpenRecordset(const rt::Variant& type = rt::Missing(),
                                           const rt::Variant& options = rt::Missing(),
                                           const rt::Variant& lockMode = rt::Missing());

  // The stored rows whose value in the named column equals value (Null never
  // matches; text compares without regard to case). Answers from a
  // single-column index when one exists (usedIndex set), otherwise scans.
  // True when at least one row matched.
  bool FindRowsByColumnValue(const std::u16string& column, const rt::Variant& value,
                             std::vector<std::vector<rt::Variant>>& rows, std::vector<std::u16string>& locators,
                             bool& usedIndex);

  std::u16string TypeName() const override { return u"TableDef"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class TableDefs : public rt::EngineCollection<TableDef> {
 public:
  TableDefs() : EngineCollection(u"TableDefs") {}
  bool SkipRelationships = false;

  // Reads the catalog of the file; see the file comment. Raises only for page
  // read failures; damaged rows and definitions are skipped.
  void LoadCatalog(const std::shared_ptr<Database>& db, int16_t fileNumber, int32_t totalPages);
  // Loads the catalog again from the database's current file state.
  void Refresh();
  // Drops the entry of that name (trimmed, case ignored) without touching the file.
  void ForgetTable(const std::u16string& name);
  // The item of that name, or null.
  std::shared_ptr<TableDef> Find(std::u16string_view name) const { return items_.Find(rt::Trim(name)); }

  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 protected:
  std::u16string NameOf(const TableDef& t) const override { return t.Name; }

 private:
  std::weak_ptr<Database> db_;
};

// True for the system tables the catalog lists although their names begin
// with "MSys".
bool IsListedSystemTable(std::u16string_view name);

}  // namespace objects
