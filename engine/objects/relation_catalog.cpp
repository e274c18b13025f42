// Relationship catalog rows: the MSysRelationships rows of a relationship
// (one per field pair), its MSysObjects row under the "Relationships"
// container and its MSysACEs row. Each operation is one catalog change (D3):
// it runs in one transaction, and a failure undoes it and reaches the caller.
#include "automation/conv.h"
#include "automation/text.h"
#include "engine/catalog/tdef_writer.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/table_read_watch.h"

namespace objects {

namespace {

// Parent id for a new object row when the scan finds no "Relationships" container row with a
// nonzero id. Ids are signed 32-bit here, so this value is negative: -268435453.
constexpr int32_t kRelationshipsContainerId = static_cast<int32_t>(0xF0000003u);

// Gives null both when the database has no TableDefs and when the table is not listed. Callers
// must test the result, and they treat null as nothing to do.
std::shared_ptr<TableDef> SystemTable(Database& db, std::u16string_view upperName) {
  return db.TableDefs ? db.TableDefs->Find(upperName) : nullptr;
}

// Owner bytes for a new row when the container row has no OWNER value to copy.
rt::Variant DefaultOwner() { return rt::Variant::FromBytes({0xA6, 0x33}); }

// Runs before the CatalogTransaction is opened, so a refused call has nothing to undo. The member
// name becomes part of the error source, for example "Database.PersistRelation".
void RefuseReadOnly(const Database& db, std::u16string_view member) {
  if (db.ReadOnly)
    rt::Raise(3027, u"Database." + std::u16string(member), u"Cannot update. Database or object is read-only.");
}

// Needs a transaction opened by the caller. It works on a copy of the table descriptor and stores
// the copy back after the last deletion, so an error on the way leaves the descriptor in memory as
// it was. A missing table or name column means no work, not an error.
void DeleteRelationshipRowsIn(Database& db, const std::u16string& name) {
  auto table = SystemTable(db, u"MSYSRELATIONSHIPS");
  if (!table) return;
  storage::TableDescriptor d = table->Descriptor;
  const int cName = ColumnOf(d, u"SZRELATIONSHIP");
  if (cName < 0) return;
  // Rows and locators run in parallel: locators[i] belongs to rows[i]. The rows are read once,
  // before the first deletion, so the loop relies on a deletion leaving the other locators valid.
  // It goes on after a match because a relationship of three field pairs has three rows.
  CatalogRows all = ReadCatalogRows(db, d);
  for (size_t i = 0; i < all.rows.size(); ++i)
    if (rt::TextEquals(CatalogText(all.rows[i][static_cast<size_t>(cName)]), name))
      DeleteCatalogRow(db, d, all.locators[i]);
  table->Descriptor = d;
}

// Needs a transaction opened by the caller. One pass over MSysObjects gathers the parent id, the
// owner, the next free id and whether the row exists already; nothing is written until that pass
// is over.
void InsertRelationObjectRowIn(Database& db, const std::u16string& name) {
  auto objectsTable = SystemTable(db, u"MSYSOBJECTS");
  if (!objectsTable) return;
  storage::TableDescriptor d = objectsTable->Descriptor;
  const int cId = ColumnOf(d, u"ID"), cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE"),
            cOwner = ColumnOf(d, u"OWNER");
  if (cId < 0 || cName < 0 || cType < 0 || d.Columns.size() < 7) return;
  rt::Variant owner = DefaultOwner();
  int32_t parentId = kRelationshipsContainerId;
  int32_t nextId = kFirstSyntheticId;
  bool exists = false;
  for (const auto& row : ReadCatalogRows(db, d).rows) {
    const std::u16string rowName = CatalogText(row[static_cast<size_t>(cName)]);
    // The type is compared as a signed 16-bit value, here and in DeleteRelationObject; both places
    // must narrow it the same way to agree on which rows are relationships.
    const int32_t type = static_cast<int16_t>(CatalogLong(row[static_cast<size_t>(cType)]));
    const int32_t id = CatalogLong(row[static_cast<size_t>(cId)]);
    // The container row can stand anywhere in the table, so its values are taken over when the
    // scan meets it. An id of 0 is ignored and the constant stays in force; an empty OWNER
    // likewise leaves the default.
    if (type == 3 && rt::TextEquals(rowName, u"Relationships")) {
      if (id != 0) parentId = id;
      if (cOwner >= 0 && HasCatalogValue(row[static_cast<size_t>(cOwner)])) owner = row[static_cast<size_t>(cOwner)];
    } else if (type == 8 && rt::TextEquals(rowName, name)) {
      exists = true;
    }
    // The new id is one above the highest synthetic id in use, whatever the type of its row. If
    // 0x80000008 is the highest taken, the row gets 0x80000009. Ids from kContainerRootId upwards
    // are left out, or a container's id would push the counter out of the synthetic range.
    if (id < catalog::kContainerRootId && id >= nextId) nextId = id + 1;
  }
  // A relationship that is being replaced keeps its object row, and with it its id and access row;
  // a second row of the same name would otherwise appear on every replacement.
  if (exists) return;

  std::vector<rt::Variant> row = NewObjectRow(d, nextId, parentId, name, 8, owner);
  InsertCatalogRow(db, d, row);
  objectsTable->Descriptor = d;

  auto aces = SystemTable(db, u"MSYSACES");
  // The object row is already written at this point and stays, even when there is no usable
  // MSysACEs table to take the access row.
  if (!aces || aces->Descriptor.Columns.size() < 4) return;
  storage::TableDescriptor a = aces->Descriptor;
  std::vector<rt::Variant> ace(a.Columns.size(), rt::Variant::Null());
  // 1048575 is 0xFFFFF, the low twenty bits all set. OBJECTID below ties this row to the object
  // row just written, and SID repeats its owner.
  PutColumnValue(ace, a, u"ACM", int32_t{1048575});
  PutColumnValue(ace, a, u"FINHERITABLE", false);
  PutColumnValue(ace, a, u"OBJECTID", nextId);
  PutColumnValue(ace, a, u"SID", owner);
  InsertCatalogRow(db, a, ace);
  aces->Descriptor = a;
}

// Removes the first non-primary index entry of that name from every user
// table's definition.
void RemoveRelationIndexEntries(Database& db, const std::u16string& name) {
  if (!db.TableDefs) return;
  for (int32_t i = 0; i < db.TableDefs->items().Count(); ++i) {
    auto t = db.TableDefs->items().At(i);
    // The test for an empty name must come before the one for "~", which reads the first
    // character.
    if (!t || t->Name.empty() || t->IsLinked()) continue;
    if ((t->Name.size() >= 4 && rt::TextEquals(std::u16string_view(t->Name).substr(0, 4), u"MSys")) ||
        t->Name[0] == u'~')
      continue;
    storage::TableDescriptor d = t->Descriptor;
    if (d.TdefPage <= 0 || d.Indexes.empty()) continue;
    // A primary index that happens to bear the relationship's name is passed over. When k reaches
    // the end there is no match, and the table's definition is not rewritten.
    size_t k = 0;
    while (k < d.Indexes.size() && (d.Indexes[k].IsPrimary || !rt::TextEquals(rt::Trim(d.Indexes[k].Name), name))) ++k;
    if (k == d.Indexes.size()) continue;
    d.Indexes.erase(d.Indexes.begin() + static_cast<std::ptrdiff_t>(k));
    // An entry's IndexNumber must equal its position. With four entries and number 1 removed, the
    // former 2 and 3 become 1 and 2; the entries before the gap keep their numbers.
    for (size_t j = k; j < d.Indexes.size(); ++j) d.Indexes[j].IndexNumber = static_cast<int16_t>(j);
    d.IndexCount = static_cast<int16_t>(d.Indexes.size());
    // The rebuild works on the copy, and the table takes the copy over afterwards, so an error
    // here leaves the listed descriptor unchanged.
    catalog::RebuildTableTdef(db.FileState(), db.TotalPages, d);
    t->Descriptor = d;
  }
}

}  // namespace

// An empty name or a closed database returns silently, but a read-only one raises 3027.
// Relations::Delete calls this operation first and so gets the error before any other step.
void Database::DeleteRelationshipRows(const std::u16string& name) {
  const std::u16string n = rt::Trim(name);
  if (n.empty() || !IsOpen || FileNumber <= 0 || TotalPages <= 0) return;
  RefuseReadOnly(*this, u"DeleteRelationshipRows");
  CatalogTransaction tx(*this);
  DeleteRelationshipRowsIn(*this, n);
  tx.Commit();
}

// A read-only database makes this return without an error. PersistRelation does not come through
// here: it calls InsertRelationObjectRowIn directly, within its own transaction.
void Database::InsertRelationObjectRow(const std::u16string& name) {
  const std::u16string n = rt::Trim(name);
  if (n.empty() || !IsOpen || FileNumber <= 0 || TotalPages <= 0 || ReadOnly) return;
  CatalogTransaction tx(*this);
  InsertRelationObjectRowIn(*this, n);
  tx.Commit();
}

// Removes at most one object row, then the index entries of that name in the user tables, all in
// one transaction. On a read-only database it returns without an error.
void Database::DeleteRelationObject(const std::u16string& name) {
  const std::u16string n = rt::Trim(name);
  if (n.empty() || !IsOpen || FileNumber <= 0 || TotalPages <= 0 || ReadOnly) return;
  auto objectsTable = SystemTable(*this, u"MSYSOBJECTS");
  if (!objectsTable) return;
  CatalogTransaction tx(*this);
  storage::TableDescriptor d = objectsTable->Descriptor;
  const int cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE");
  if (cName >= 0 && cType >= 0) {
    CatalogRows all = ReadCatalogRows(*this, d);
    for (size_t i = 0; i < all.rows.size(); ++i) {
      const auto& row = all.rows[i];
      if (static_cast<int16_t>(CatalogLong(row[static_cast<size_t>(cType)])) == 8 &&
          rt::TextEquals(CatalogText(row[static_cast<size_t>(cName)]), n)) {
        DeleteCatalogRow(*this, d, all.locators[i]);
        break;
      }
    }
  }
  objectsTable->Descriptor = d;
  RemoveRelationIndexEntries(*this, n);
  tx.Commit();
}

void Database::PersistRelation(const std::shared_ptr<Relation>& relation) {
  if (!relation || !IsOpen || FileNumber <= 0 || TotalPages <= 0) return;
  const int32_t n = relation->Fields->items().Count();
  if (n <= 0) return;
  relation->NoteChange();
  RefuseReadOnly(*this, u"PersistRelation");
  CatalogTransaction tx(*this);
  // The old rows go in the same transaction as the new ones arrive. Replacing a relationship of
  // three pairs with one of a single pair thus leaves one row, and a failure brings the three
  // back.
  DeleteRelationshipRowsIn(*this, rt::Trim(relation->Name));
  auto table = SystemTable(*this, u"MSYSRELATIONSHIPS");
  if (!table || table->Descriptor.Columns.size() < 7) {
    tx.Commit();
    return;
  }
  // This copy must be taken after the deletion, which stores an updated descriptor; an earlier
  // copy would put outdated values back.
  storage::TableDescriptor d = table->Descriptor;
  for (int32_t i = 0; i < n; ++i) {
    auto f = relation->Fields->items().At(i);
    std::vector<rt::Variant> row(d.Columns.size(), rt::Variant::Null());
    // CCOLUMN repeats the number of pairs in each row and ICOLUMN counts from 0, so three pairs
    // give 3/0, 3/1 and 3/2. SZCOLUMN and SZOBJECT name the foreign side, the two SZREFERENCED
    // columns the primary side.
    PutColumnValue(row, d, u"CCOLUMN", n);
    PutColumnValue(row, d, u"GRBIT", relation->Attributes);
    PutColumnValue(row, d, u"ICOLUMN", i);
    PutColumnValue(row, d, u"SZCOLUMN", f->ForeignName);
    PutColumnValue(row, d, u"SZOBJECT", relation->ForeignTable);
    PutColumnValue(row, d, u"SZREFERENCEDCOLUMN", f->Name);
    PutColumnValue(row, d, u"SZREFERENCEDOBJECT", relation->Table);
    PutColumnValue(row, d, u"SZRELATIONSHIP", relation->Name);
    InsertCatalogRow(*this, d, row);
  }
  table->Descriptor = d;
  const std::u16string name = rt::Trim(relation->Name);
  if (!name.empty()) InsertRelationObjectRowIn(*this, name);
  // Bit 2 marks a relationship that is not enforced and needs no index. Attributes 4354 (4096 +
  // 256 + 2) skip this call, while 4352 makes it.
  if ((relation->Attributes & 2) == 0) CreateForeignKeyIndexes(relation);
  RefreshLookupProperties(relation->ForeignTable);
  tx.Commit();
}

}  // namespace objects
