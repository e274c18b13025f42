// Linked-table catalog rows: a linked table lives in the front end only as
// one MSysObjects row of type 6 naming its back-end file (Database), extra
// connect text (Connect) and the table's name in the back end (ForeignName).
// Each operation is one catalog change (D3).
#include "automation/conv.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/table_def.h"

namespace objects {

namespace {

// A negative column number or a row shorter than the definition reads as Null instead of reaching
// outside the vector.
rt::Variant At(const std::vector<rt::Variant>& row, int c) {
  return c >= 0 && static_cast<size_t>(c) < row.size() ? row[static_cast<size_t>(c)] : rt::Variant::Null();
}

}  // namespace

void Database::InsertLinkedTableRow(const std::u16string& name, const std::u16string& connect,
                                    const std::u16string& foreignName) {
  const std::u16string n = rt::Trim(name);
  // Noted before the guards, so the change is announced even when the call then returns without
  // writing.
  TableReadWatch::NoteChange(n);
  if (n.empty() || !IsOpen || FileNumber <= 0 || TotalPages <= 0 || ReadOnly) return;
  // Parsed from the file here, whereas update and delete start from the descriptor cached in
  // TableDefs.
  storage::TableDescriptor d = storage::CatalogReader::ParseTableDef(FileState(), TotalPages, 2, u"MSysObjects");
  if (d.Columns.size() < 17) return;
  const int cId = ColumnOf(d, u"ID"), cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE"),
            cOwner = ColumnOf(d, u"OWNER"), cParent = ColumnOf(d, u"PARENTID");
  // Owner and parent are fallbacks that the scan below replaces when the catalog offers better
  // values.
  rt::Variant owner = rt::Variant::FromBytes({0xA6, 0x33});
  int32_t parentId = kTablesContainerId;
  bool container = false;
  int32_t nextId = kFirstSyntheticId;

  // Opened before the scan so that choosing the id and inserting the row belong to one change.
  CatalogTransaction tx(*this);
  for (const auto& row : ReadCatalogRows(*this, d).rows) {
    const std::u16string rowName = CatalogText(At(row, cName));
    const int32_t type = static_cast<int16_t>(CatalogLong(At(row, cType)));
    const int32_t id = CatalogLong(At(row, cId));
    if (type == 3 && rt::TextEquals(rowName, u"Tables")) {
      // An id of 0 counts as missing and leaves the parent open to the guess from other tables.
      if (id != 0) {
        parentId = id;
        container = true;
      }
      if (HasCatalogValue(At(row, cOwner))) owner = At(row, cOwner);
    } else if (!container && (type == 1 || type == 6) && !catalog::StartsWithFolded(rowName, u"MSys") &&
               !catalog::StartsWithFolded(rowName, u"~") && rt::IsNumeric(At(row, cParent))) {
      // Until the Tables container is found, the parent of a user table or link stands in for it.
      // Parents 0, 1 and the container root do not qualify, and the last suitable row wins. A
      // container row met later still overrides the guess.
      const int32_t parent = CatalogLong(At(row, cParent));
      if (parent != 0 && parent != 1 && parent != catalog::kContainerRootId) parentId = parent;
    }
    // Keeps a running maximum, so row order does not matter: if 0x80000008 is the highest id in
    // the range, the new row gets 0x80000009. Ids from the container root upwards are left out.
    if (id < catalog::kContainerRootId && id >= nextId) nextId = id + 1;
  }
  const std::u16string path = ExtractDatabasePath(connect);
  // A blank back-end name means that the table has the same name in both files.
  const std::u16string foreign = rt::Trim(foreignName).empty() ? n : rt::Trim(foreignName);
  std::vector<rt::Variant> values = NewObjectRow(d, nextId, parentId, n, 6, owner);
  PutColumnValue(values, d, u"DATABASE", path);
  // Null if the connect text only repeats the path; further settings such as a password keep the
  // whole text.
  PutColumnValue(values, d, u"CONNECT", GetCatalogConnectValue(connect, path));
  PutColumnValue(values, d, u"FOREIGNNAME", foreign);
  InsertCatalogRow(*this, d, values);
  if (TableDefs)
    if (auto t = TableDefs->Find(u"MSYSOBJECTS")) t->Descriptor = d;
  // Parent, owner, flags, navigation rows and access rows of the new link; a
  // failed row write rolls the whole registration back.
  std::exception_ptr failure;
  // An error comes back through the pointer instead of being thrown, so it has to be checked
  // before Commit.
  EnsureTableCatalogAndACEs(nextId, &failure);
  if (failure) std::rethrow_exception(failure);
  tx.Commit();
}

// Changes existing link rows only; a name without one adds nothing.
void Database::UpdateLinkedTableRow(const std::u16string& name, const std::u16string& connect,
                                    const std::u16string& foreignName) {
  const std::u16string n = rt::Trim(name);
  TableReadWatch::NoteChange(n);
  if (n.empty() || !IsOpen || FileNumber <= 0 || TotalPages <= 0 || ReadOnly || !TableDefs) return;
  auto objectsTable = TableDefs->Find(u"MSYSOBJECTS");
  if (!objectsTable) return;
  const std::u16string path = rt::Trim(ExtractDatabasePath(connect));
  const std::u16string foreign = rt::Trim(foreignName).empty() ? n : rt::Trim(foreignName);
  const rt::Variant connectValue = GetCatalogConnectValue(connect, path);
  // The stored value is compared as text, so the new one, which may be Null, goes through the same
  // conversion.
  const std::u16string connectText = CatalogText(connectValue);

  storage::TableDescriptor d = objectsTable->Descriptor;
  const int cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE"), cDb = ColumnOf(d, u"DATABASE"),
            cConnect = ColumnOf(d, u"CONNECT"), cForeign = ColumnOf(d, u"FOREIGNNAME"),
            cUpdated = ColumnOf(d, u"DATEUPDATE");
  // The loop indexes rows with these five columns directly, so each must exist; DateUpdate is
  // optional and checked where it is used.
  if (cName < 0 || cType < 0 || cDb < 0 || cConnect < 0 || cForeign < 0) return;
  CatalogTransaction tx(*this);
  CatalogRows all = ReadCatalogRows(*this, d);
  for (size_t i = 0; i < all.rows.size(); ++i) {
    // A full copy of the row, so the columns not set below are written back as they were read.
    std::vector<rt::Variant> row = all.rows[i];
    const int32_t type = static_cast<int16_t>(CatalogLong(row[static_cast<size_t>(cType)]));
    // Types 6 and 4 both count as links here, although InsertLinkedTableRow writes only 6.
    if ((type != 6 && type != 4) || !rt::TextEquals(CatalogText(row[static_cast<size_t>(cName)]), n)) continue;
    // A row that already holds the same values is skipped, so a refresh leaves its update date and
    // the file untouched.
    if (CatalogText(row[static_cast<size_t>(cDb)]) == path &&
        CatalogText(row[static_cast<size_t>(cForeign)]) == foreign &&
        CatalogText(row[static_cast<size_t>(cConnect)]) == connectText)
      continue;
    row[static_cast<size_t>(cDb)] = path;
    row[static_cast<size_t>(cConnect)] = connectValue;
    row[static_cast<size_t>(cForeign)] = foreign;
    if (cUpdated >= 0) row[static_cast<size_t>(cUpdated)] = NowDate();
    catalog::UpdateRowAt(FileState(), TotalPages, d, all.locators[i], row, u"Database.UpdateLinkedTableRow");
  }
  objectsTable->Descriptor = d;
  tx.Commit();
}

void Database::DeleteLinkedTableRow(const std::u16string& name) {
  TableReadWatch::NoteChange(rt::Trim(name));
  if (!IsOpen || FileNumber <= 0 || !TableDefs) return;
  auto objectsTable = TableDefs->Find(u"MSYSOBJECTS");
  if (!objectsTable) return;
  // Raises an error for a read-only database, where insert and update return quietly.
  if (ReadOnly)
    rt::Raise(3027, u"Database.DeleteLinkedTableRow", u"Cannot update. Database or object is read-only.");
  storage::TableDescriptor d = objectsTable->Descriptor;
  const int cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE");
  if (cName < 0 || cType < 0) return;
  CatalogTransaction tx(*this);
  CatalogRows all = ReadCatalogRows(*this, d);
  for (size_t i = 0; i < all.rows.size(); ++i) {
    const auto& row = all.rows[i];
    const rt::Variant& type = row[static_cast<size_t>(cType)];
    const rt::Variant& rowName = row[static_cast<size_t>(cName)];
    const std::u16string text = rt::IsNullOrEmpty(rowName) ? u"" : rt::ToText(rowName);
    if (!type.isNull() && (CatalogLong(type) == 6 || CatalogLong(type) == 4) && rt::TextEquals(text, name)) {
      DeleteCatalogRow(*this, d, all.locators[i]);
      // Stops at the first match, so one call removes at most one row.
      break;
    }
  }
  // The working copy goes back to the cached table so that later catalog changes start from the
  // same descriptor.
  objectsTable->Descriptor = d;
  tx.Commit();
}

}  // namespace objects
