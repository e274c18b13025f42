// DROP TABLE: the table leaves the file (its catalog rows and pages) and the
// TableDefs collection. CREATE TABLE, ALTER TABLE and the index statements
// live in create_table.cpp, alter_table.cpp and index_statements.cpp.
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/statement_executors.h"

namespace sql {

void RaiseDdlTableNotFound(const std::u16string& table) {
  rt::Raise(rt::OnBase(3078), kExecuteSource,
            u"Cannot find table '" + table + u"'. Check the table's name: only a table of this database can be changed this way.");
}

void RaiseDropTableNotFound(const std::u16string& table) {
  rt::Raise(rt::OnBase(3376), kExecuteSource,
            u"Table '" + table + u"' does not exist. Check the table's name.");
}

void RaiseColumnNotFound(const std::u16string& column, const std::u16string& table) {
  rt::Raise(rt::OnBase(3265), kExecuteSource,
            u"Column '" + column + u"' not found in table '" + table + u"'. Check the column's name.");
}

void ExecuteDropTable(objects::Database& db, const std::u16string& tableName) {
  const std::u16string key = rt::UpperCase(rt::Trim(tableName));
  auto table = db.TableDefs ? db.TableDefs->Find(key) : nullptr;
  if (!table) RaiseDropTableNotFound(tableName);

  // A table that relationships refer to stays: dropping it would leave them
  // pointing at nothing.
  if (auto relations = db.GetRelations()) {
    for (int32_t i = 0; i < relations->Count(); ++i) {
      auto r = relations->Item(rt::Variant(i));
      if (r && (rt::TextEquals(r->Table, table->Name) || rt::TextEquals(r->ForeignTable, table->Name))) {
        rt::Raise(rt::OnBase(3303), u"TableDefs.Delete",
                  u"You can't delete the table '" + table->Name +
                      u"'; it is participating in one or more relationships. Delete its relationships in the "
                      u"Relationships window first before you delete the table.");
      }
    }
  }
  db.EnsureWritable(u"Execute");
  if (table->IsLinked() || table->CatalogType == 4 || table->CatalogType == 6) {
    db.DeleteLinkedTableRow(table->Name);
    db.TableDefs->ForgetTable(table->Name);
    return;
  }
  db.DropTableCompletely(table->Name);
}

}  // namespace sql
