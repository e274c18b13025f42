/*
 * Builds the tables of a database from the MSysObjects rows and the definition pages they point
 * at, and writes changes of them back. LoadCatalog makes the TableDef objects, then has saved
 * queries and relationships read, since both need the tables. A changed definition goes to the
 * pages first, is parsed back and reaches the object through SetDescriptor, so that memory mirrors
 * the file. Refresh compares a second load with the objects held and updates these in place. A
 * linked table has no pages here: it borrows definition and rows from its back-end database.
 */
#include "engine/objects/tabledefs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/table_persistence.h"
#include "engine/catalog/tdef_writer.h"
#include "engine/index/row_scan.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/containers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/saved_query_reader.h"
#include "engine/objects/table_read_watch.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace objects {

// Gives null for a TableDef that no shared_ptr holds, such as one on the stack, where
// shared_from_this would throw.
std::shared_ptr<TableDef> TableDef::Self() { return std::static_pointer_cast<TableDef>(weak_from_this().lock()); }

namespace {

// ---- Stored column properties (the LvProp block of a table's catalog row) ----
//
// Signature "MR2\0", a name chunk (type 0x80: u16 length + UTF-16 name), then
// property chunks (type 0 the table, 1 a column: u32 block-name length, u16
// name length, name) of entries (u16 length, flag, data type, u16 name
// index, u16 value length, value). Little-endian throughout.

struct StoredEntry {
  std::u16string name;
  rt::Variant value;
};

// Decodes the n value bytes at pos by their type code. A numeric value too short for its code, or
// a code not listed, falls out of the switch and comes back as raw bytes. Code 1 gives a boolean
// at any length, so an empty value reads as false. The caller must have checked that pos + n lies
// inside b.
rt::Variant PropertyValue(uint8_t dataType, const storage::Bytes& b, size_t pos, size_t n) {
  auto bytes = [&] { return storage::Bytes(b.begin() + static_cast<std::ptrdiff_t>(pos),
                                           b.begin() + static_cast<std::ptrdiff_t>(pos + n)); };
  switch (dataType) {
    case 1: return n >= 1 && b[pos] != 0;
    case 2: if (n >= 1) return b[pos]; break;
    case 3: if (n >= 2) return static_cast<int16_t>(storage::Le16(&b[pos])); break;
    case 4: if (n >= 4) return storage::Le32(&b[pos]); break;
    case 6:
      if (n >= 4) {
        // The bits are gathered in an integer and copied over with memcpy, which reads them as a
        // float without breaking the aliasing rules.
        const uint32_t u = static_cast<uint32_t>(storage::Le32(&b[pos]));
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
      }
      break;
    case 7:
    case 8:
      if (n >= 8) {
        // Each half goes through uint32_t, so that a low half with its top bit set is not
        // sign-extended over the high half. The bytes 00 00 00 00 00 00 F0 3F give a low half of 0
        // and a high half of 0x3FF00000, which is the double 1.0.
        const uint64_t u = static_cast<uint32_t>(storage::Le32(&b[pos])) |
                           (uint64_t{static_cast<uint32_t>(storage::Le32(&b[pos + 4]))} << 32);
        double d;
        std::memcpy(&d, &u, sizeof d);
        return dataType == 8 ? rt::Variant::FromDate(d) : rt::Variant(d);
      }
      break;
    case 10:
    case 12: return Utf16At(b, pos, n);
    default: break;
  }
  return rt::Variant::FromBytes(bytes());
}

// The entries of every column chunk, by column name; empty for a block this
// reader does not understand.
std::vector<std::pair<std::u16string, std::vector<StoredEntry>>> ParseColumnProperties(const storage::Bytes& b) {
  std::vector<std::pair<std::u16string, std::vector<StoredEntry>>> out;
  static constexpr uint8_t kSignature[4] = {0x4D, 0x52, 0x32, 0x00};
  if (b.size() < 4 || !std::equal(kSignature, kSignature + 4, b.begin())) return out;
  // Names of all name chunks run on in one list, and entries refer to it by position. A name chunk
  // therefore has to come before the column chunks that use its names.
  std::vector<std::u16string> names;
  size_t pos = 4;
  while (pos + 6 <= b.size()) {
    const uint32_t len = static_cast<uint32_t>(storage::Le32(&b[pos]));
    const uint16_t type = storage::Le16(&b[pos + 4]);
    // len counts the chunk's own 6 header bytes: a smaller value could leave pos standing still,
    // and one beyond the rest of the block would read past its end. Parsing stops at such a chunk
    // and keeps the columns read before it.
    if (len < 6 || len > b.size() - pos) break;
    const size_t end = pos + len;
    if (type == 0x80) {
      for (size_t p = pos + 6; p + 2 <= end;) {
        const uint16_t n = storage::Le16(&b[p]);
        if (n > end - p - 2) break;
        names.push_back(Utf16At(b, p + 2, n));
        p += 2 + n;
      }
    } else if (type == 1 && pos + 12 <= end) {
      // The name length sits at offset 10, behind the 6 header bytes and a 4 byte length that is
      // not looked at here. For a column named ID it is 4, so the name takes offsets 12 to 15 and
      // the entries start at 16.
      const uint16_t nameBytes = storage::Le16(&b[pos + 10]);
      size_t p = pos + 12;
      if (nameBytes <= end - p) {
        std::vector<StoredEntry> entries;
        const std::u16string column = Utf16At(b, p, nameBytes);
        for (p += nameBytes; p + 8 <= end;) {
          const uint16_t elen = storage::Le16(&b[p]);
          const uint8_t dataType = b[p + 3];
          const uint16_t index = storage::Le16(&b[p + 4]);
          const uint16_t vlen = storage::Le16(&b[p + 6]);
          // An entry is 8 header bytes and its value, so one with a 4 byte value needs an elen of
          // at least 12. A bad length ends this column's entries, as the start of the next one can
          // no longer be told.
          if (elen < 8 || elen > end - p || 8u + vlen > elen) break;
          // A name index past the names read so far drops this entry alone; the walk goes on by
          // elen.
          if (index < names.size()) entries.push_back({names[index], PropertyValue(dataType, b, p + 8, vlen)});
          p += elen;
        }
        out.emplace_back(column, std::move(entries));
      }
    }
    pos = end;
  }
  return out;
}

// ---- Building a definition from fields ----------------------------------------

struct ColumnKind {
  int32_t type;
  int16_t length;
  bool fixed;
};

// Maps a field's type and size to column type, byte length and fixed or variable storage. A size
// of type 10 counts characters of two bytes, so 50 gives a length of 100, and a size outside 1 to
// 255 gives 510. Type 9 takes its size as bytes, with 510 when it is not between 1 and 32767. An
// unlisted type becomes type 10.
ColumnKind KindOfField(int32_t fieldType, int32_t size) {
  switch (fieldType) {
    case 1: return {1, 1, true};
    case 2: return {2, 1, true};
    case 3: return {3, 2, true};
    case 4: return {4, 4, true};
    case 5: return {5, 8, true};
    case 6: return {6, 4, true};
    case 7: return {7, 8, true};
    case 8: return {8, 8, true};
    case 9: return {9, static_cast<int16_t>(size > 0 && size <= 32767 ? size : 510), false};
    case 11: return {11, 0, false};
    case 12: return {12, 0, false};
    case 15: return {15, 16, true};
    case 16:
    case 20: return {16, 17, true};
    default: return {10, static_cast<int16_t>(size >= 1 && size <= 255 ? 2 * size : 510), false};
  }
}

// One unit of work on the file of db: its own transaction when none is open,
// else a statement savepoint; undone unless Commit() ran.
class WriteUnit {
 public:
  explicit WriteUnit(Database& db) : tx_(db) {}
  void Commit() { tx_.Commit(); }

 private:
  CatalogTransaction tx_;
};

// Writes what was set on the fields of a table not yet stored into the
// property block of the table now stored under name: the record-check
// properties that differ from a new field's, and every extended one.
// Required is the column's own flag, written with the definition.
void StoreFieldProperties(Database& db, const std::u16string& name, const objects::Fields& fields) {
  for (const auto& f : fields.items()) {
    if (!f) continue;
    auto put = [&](std::u16string_view property, const rt::Variant& value) {
      db.WriteFieldProperty(name, f->Name, property, value);
    };
    if (!f->AllowZeroLength) put(u"AllowZeroLength", false);
    if (!f->DefaultValue.empty()) put(u"DefaultValue", f->DefaultValue);
    if (!f->ValidationRule.empty()) put(u"ValidationRule", f->ValidationRule);
    if (!f->ValidationText.empty()) put(u"ValidationText", f->ValidationText);
    for (const auto& [property, value] : f->StoredProperties)
      if (!Field::IsBuiltInProperty(property)) put(property, value);
  }
}


// The text of a stored property entry of the field, empty when it has none
// (or one of a kind that reads as no text).
std::u16string StoredEntryText(const Field& f, std::u16string_view name) {
  // The first entry of that name decides, even if its value reads as no text; later ones are not
  // looked at.
  for (const auto& [n, v] : f.StoredProperties)
    if (rt::TextEquals(n, name)) {
      std::u16string text;
      rt::IgnoreErrors(u"an entry that reads as no text counts as none", [&] { text = rt::CStr(v); });
      return text;
    }
  return {};
}

// The rules another process or Database object stored on the fields of a
// table since this object read them (the stored entry read now differs from
// the one kept): the field takes the stored rule. A rule set on the field
// alone, never stored, stays while the stored entry stays.
void TakeRulesStoredElsewhere(const TableDef& read, TableDef& kept) {
  // Both tables need their fields loaded; otherwise there is nothing to compare and the kept rules
  // stand.
  if (!read.Fields || !kept.Fields) return;
  static constexpr std::u16string_view kRules[] = {u"Required", u"AllowZeroLength", u"DefaultValue",
                                                   u"ValidationRule", u"ValidationText"};
  for (const auto& f : kept.Fields->items()) {
    if (!f) continue;
    // Fields are matched by name. One that the newly read table does not have keeps both its rules
    // and its stored entries.
    const auto stored = read.Fields->items().Find(rt::UpperCase(f->Name));
    if (!stored) continue;
    for (std::u16string_view rule : kRules) {
      const std::u16string now = StoredEntryText(*stored, rule);
      // Stored entry is compared with stored entry, not with the field's present value. Say the
      // kept entry is 5 and the field was set to 7 in memory: a read entry of 5 leaves the 7
      // alone, a read entry of 9 makes the field 9.
      if (now == StoredEntryText(*f, rule)) continue;
      if (rule == u"Required") f->Required = stored->Required;
      else if (rule == u"AllowZeroLength") f->AllowZeroLength = stored->AllowZeroLength;
      else if (rule == u"DefaultValue") f->DefaultValue = stored->DefaultValue;
      else if (rule == u"ValidationRule") f->ValidationRule = stored->ValidationRule;
      else f->ValidationText = stored->ValidationText;
    }
    // The entries just read become the base of the next comparison. Without this the same outside
    // change would be taken again on each refresh, over rules set in memory since.
    f->StoredProperties = stored->StoredProperties;
  }
}

}  // namespace

// LoadCatalog leaves out tables whose names start with MSys, ~ or f_ unless this returns true, so
// a system table the engine has to find by name must pass here. MSysObjects is not in the list
// because LoadCatalog adds it by hand before it reads the rows.
bool IsListedSystemTable(std::u16string_view name) {
  // MSysAppInfo holds the rows that mark a compiled application package;
  // the package builder writes them and the classic window's open reads them.
  // The last two are the older names of the program's own accounts and
  // application store, which the core still reads.
  static constexpr std::array<std::u16string_view, 11> kListed = {
      u"MSYSACCESSSTORAGE",    u"MSYSQUERIES",          u"MSYSRELATIONSHIPS",         u"MSYSACES",
      u"MSYSCOMPLEXCOLUMNS",   u"MSYSNAVPANEOBJECTIDS", u"MSYSNAVPANEGROUPTOOBJECTS", u"MSYSNAVPANEGROUPS",
      u"MSYSAPPINFO",          u"~QDUSERS",             u"~QDAPPLICATIONSTORE"};
  for (auto n : kListed)
    if (rt::TextEquals(name, n)) return true;
  // The flat tables of complex columns.
  return catalog::StartsWithFolded(name, u"f_") && name.size() >= 36;
}

// ---- TableDef -------------------------------------------------------------------

void TableDef::InitFromDescriptor(const std::shared_ptr<Database>& db, const storage::TableDescriptor& descriptor) {
  Owner = db;
  Descriptor = descriptor;
  // The copied descriptor brings the layout id of its origin. A new id keeps plans bound to that
  // origin from being taken as bound to this table.
  Descriptor.Layout.Renew();
  Name = descriptor.Name;
  Fields = std::make_shared<objects::Fields>();
  Fields->LoadFromDescriptor(Descriptor);
  Indexes = std::make_shared<objects::Indexes>();
  // The indexes are given this table through Self(), so the TableDef must already be held by a
  // shared_ptr when it is initialised.
  Indexes->LoadFromDescriptor(Self(), Descriptor);
  MemoryRows = std::make_shared<std::vector<std::vector<rt::Variant>>>();
  MarkPrimaryKeyFieldsRequired();
}

// A primary key column counts as required even when its own flag in the definition is clear. This
// changes the Field objects themselves, so it has to run again each time a new Fields list is
// loaded. Key columns without a field of that name are passed over.
void TableDef::MarkPrimaryKeyFieldsRequired() {
  for (const auto& index : Descriptor.Indexes) {
    if (!index.IsPrimary) continue;
    for (const auto& column : index.Columns)
      if (auto f = Fields->items().Find(rt::UpperCase(rt::Trim(column)))) f->Required = true;
  }
}

// Connect alone decides: a table with just a SourceTableName is local, and so is one whose connect
// string is blank.
bool TableDef::IsLinked() const { return !Connect.empty() && !rt::Trim(Connect).empty(); }

std::u16string TableDef::BackendTableName() const { return SourceTableName.empty() ? Name : SourceTableName; }

// Owner and table are stamped on at each call, not once, because SetDescriptor and
// CopyDefinitionFrom replace the whole list with fields loaded from a descriptor alone.
std::shared_ptr<objects::Fields> TableDef::GetFields() {
  EnsureLinkedDefinition();
  if (!Fields) Fields = std::make_shared<objects::Fields>();
  // Fields reached through the table write their properties to its file.
  const std::shared_ptr<TableDef> self = Self();
  Fields->SetOwner(self);
  for (const auto& f : Fields->items())
    if (f) f->Table = self;
  return Fields;
}

std::shared_ptr<objects::Indexes> TableDef::GetIndexes() {
  EnsureLinkedDefinition();
  if (!Indexes) {
    Indexes = std::make_shared<objects::Indexes>();
    Indexes->SetOwner(Self());
  }
  return Indexes;
}

// The field belongs to no collection until the caller appends it. Without arguments it gets type
// 10 and size 255. The present field count is handed along, so two fields made before either is
// appended are given the same number.
std::shared_ptr<Field> TableDef::CreateField(const rt::Variant& name, const rt::Variant& type, const rt::Variant& size) {
  const std::u16string n = rt::IsMissing(name) ? std::u16string() : rt::ToText(name);
  const int32_t t = rt::IsMissing(type) ? 10 : rt::ToInteger(type);
  const int32_t s = rt::IsMissing(size) ? 255 : rt::ToLong(size);
  auto f = std::make_shared<Field>();
  f->InitField(n, t, s, Fields ? Fields->Count() : 0, false, Name);
  return f;
}

std::shared_ptr<Index> TableDef::CreateIndex(const rt::Variant& name) {
  auto index = std::make_shared<Index>();
  if (!rt::IsMissing(name)) index->Name = rt::ToText(name);
  return index;
}

// Takes one of three routes: a linked table asks its back end, a table with pages is opened
// lazily, and whatever is left gets its rows at once. The watch is told before a route is chosen,
// so a callback that raises stops the read with nothing opened.
std::shared_ptr<Recordset> TableDef::OpenRecordset(const rt::Variant& type, const rt::Variant& options,
                                                   const rt::Variant& lockMode) {
  constexpr std::u16string_view kSource = u"TableDef.OpenRecordset";
  auto db = Owner.lock();
  if (!db || !db->IsOpen) rt::Raise(rt::OnBase(3420), kSource, u"Object invalid or no longer set.");
  TableReadWatch::NoteRead(*this);
  if (IsLinked()) {
    DatabasePtr backend = LinkedBackend();
    if (!backend) rt::Raise(rt::OnBase(3024), kSource, u"Could not open backend database '" + BackendPath() + u"'.");
    std::vector<rt::Arg> args = {rt::Arg(rt::Variant(BackendTableName())), rt::Arg(type), rt::Arg(options),
                                 rt::Arg(lockMode)};
    rt::Variant result = backend->OpenRecordset(rt::Args(args));
    auto rs = result.isObject() ? std::dynamic_pointer_cast<Recordset>(result.object()) : nullptr;
    // The back end opened its own table, so the recordset is given the link's name, the one known
    // in this database.
    if (rs) rs->SetSourceTable(Name);
    return rs;
  }
  // A stored table's rows are read from its pages when they are asked for,
  // each read from one committed state of the file.
  if (Descriptor.TdefPage > 0 && Descriptor.TdefPage < db->TotalPages) {
    auto rs = NewRecordset();
    // InitLazyTable can decline by returning false; the table is then scanned in full further
    // down.
    if (rs->InitLazyTable(db, Descriptor, SelfOf(this))) return rs;
  }
  // The rows are read from one committed state of the file, what other
  // processes committed before taken in first: also when a recordset reads
  // them again long after its statement returned (Requery).
  const CommittedRead read(*db);
  auto rows = std::make_shared<RowList>();
  auto locators = std::make_shared<LocatorList>();
  if (Descriptor.TdefPage > 0 && Descriptor.TdefPage < db->TotalPages) {
    *rows = idx::ScanTableRows(db->FileState(), db->TotalPages, Descriptor, *locators);
  } else {
    if (!MemoryRows) MemoryRows = std::make_shared<RowList>();
    // The pointer is shared and the rows are not copied here, so each recordset opened on a table
    // without pages is handed the same list. locators stays empty, as these rows have no place in
    // the file.
    rows = MemoryRows;
  }
  auto rs = NewRecordset();
  rs->InitFromRows(db, Descriptor, rows, locators, SelfOf(this));
  return rs;
}

// Opens a recordset for adding rows without reading those already there: it starts from empty row
// and locator lists. Linked tables and tables without a page of their own take the ordinary route,
// and so does a closed database, for which OpenRecordset raises.
std::shared_ptr<Recordset> TableDef::OpenAppendRecordset(const std::shared_ptr<Recordset>& reuse) {
  auto db = Owner.lock();
  if (!db || !db->IsOpen || IsLinked() || Descriptor.TdefPage <= 0 || Descriptor.TdefPage >= db->TotalPages)
    return OpenRecordset();
  // Reuse asks for this very TableDef object and the same database, not just an equal table name,
  // besides an open recordset that is already append-only.
  if (reuse && reuse->IsOpen() && reuse->IsAppendOnly() && reuse->GetTableDef().get() == this &&
      reuse->GetDatabase() == db) {
    reuse->ReopenForAppend(db, SelfOf(this));
    return reuse;
  }
  auto rs = NewRecordset();
  rs->InitFromRows(db, Descriptor, std::make_shared<RowList>(), std::make_shared<LocatorList>(), SelfOf(this));
  rs->MarkAppendOnly();
  return rs;
}

// For a link the count is read from the back end's definition page, so it can be newer than the
// one copied with the definition. If that page is not a table definition, the remote TableDef is
// asked. A back end or table that is not found, or an engine error on the way, leads to this
// table's own descriptor, which is also where a local table's count comes from.
int32_t TableDef::RecordCount() {
  try {
    if (IsLinked()) {
      DatabasePtr backend = LinkedBackend();
      auto remote = backend && backend->TableDefs ? backend->TableDefs->Find(BackendTableName()) : nullptr;
      if (remote) {
        const storage::TableDescriptor& d = remote->Descriptor;
        if (d.TdefPage > 0 && d.TdefPage < backend->TotalPages) {
          const storage::Bytes page = storage::CatalogReader::ReadPageBytes(backend->FileState(), backend->TotalPages,
                                                                            d.TdefPage);
          if (!page.empty() && page[storage::page::kTypeOffset] == storage::page::kTypeTableDef)
            return storage::ReadUInt32LE(page, storage::tdef::kRowCount);
        }
        return remote->RecordCount();
      }
    }
  } catch (const rt::Error&) {
    // Falls back to the count read with the definition.
  }
  return Descriptor.RowCount;
}

// LoadCatalog gives a link no columns; they are fetched here when first asked for. If the back end
// or its table is not found, Fields stays empty and the next call tries again. Once there is at
// least one field the back end is left alone.
void TableDef::EnsureLinkedDefinition() {
  if (!IsLinked() || (Fields && Fields->Count() > 0)) return;
  DatabasePtr backend = LinkedBackend();
  if (!backend || !backend->TableDefs) return;
  if (auto remote = backend->TableDefs->Find(BackendTableName())) CopyDefinitionFrom(remote);
}

void TableDef::CopyDefinitionFrom(const std::shared_ptr<TableDef>& source) {
  if (!source) return;
  const std::u16string name = Name;
  // TdefPage is copied too and still counts pages of the source's file. It must not be used with
  // this database's pages, which is why the methods that rewrite a definition test IsLinked()
  // before they trust the page number.
  Descriptor = source->Descriptor;
  Descriptor.Name = name;
  Fields = std::make_shared<objects::Fields>();
  Fields->LoadFromDescriptor(Descriptor);
  Indexes = std::make_shared<objects::Indexes>();
  Indexes->LoadFromDescriptor(Self(), Descriptor);
  if (source->Fields) {
    // Fields are paired by position, which relies on source->Fields following the column order of
    // source->Descriptor. Rules and stored entries are copied from the live fields because the
    // descriptor alone does not bring them.
    for (int32_t i = 0; i < source->Fields->Count(); ++i) {
      auto from = source->Fields->items().At(i);
      auto to = Fields->items().At(i);
      if (!from || !to) continue;
      to->Required = from->Required;
      to->AllowZeroLength = from->AllowZeroLength;
      to->DefaultValue = from->DefaultValue;
      to->ValidationRule = from->ValidationRule;
      to->ValidationText = from->ValidationText;
      to->SetAttributes(from->Attributes());
      to->StoredProperties = from->StoredProperties;
    }
  }
  MarkPrimaryKeyFieldsRequired();
}

// Fetches the definition first and writes the catalog row last, so a link whose table is missing
// raises with its old definition and row still in place. A connect string without a path, or no
// back end, ends the call without an error.
void TableDef::RefreshLinkCore(bool releaseHandle) {
  if (!IsLinked()) return;
  TableReadWatch::NoteChange(*this);
  auto db = Owner.lock();
  const std::u16string path = ExtractDatabasePath(Connect);
  if (path.empty() || !db) return;
  DatabasePtr backend = db->GetOrOpenBackendDatabase(path, releaseHandle);
  if (!backend) return;
  const std::u16string remoteName = BackendTableName();
  // A back end whose catalog cannot be read raises its own error, not "could
  // not find the table".
  const std::shared_ptr<TableDef> remote = backend->TableDefs ? backend->TableDefs->Find(remoteName) : nullptr;
  if (!remote)
    rt::Raise(rt::OnBase(3078), u"TableDef.RefreshLink",
              u"The database engine could not find the table '" + remoteName + u"' in Back-End '" + path + u"'.");
  CopyDefinitionFrom(remote);
  db->UpdateLinkedTableRow(Name, Connect, remoteName);
}

void TableDef::SetDescriptor(const storage::TableDescriptor& descriptor) {
  if (auto db = Owner.lock()) db->NoteDefinitionChange();
  const storage::TableDescriptor old = Descriptor;
  // Columns as they were keep their layout, so plans bound to it stay bound.
  storage::LayoutId layout;
  // Must run before the assignment below, which overwrites the old columns and their layout. The
  // id to keep waits in layout meanwhile; when it is still 0 the table gets a new one.
  if (storage::SameColumns(Descriptor, descriptor)) layout.Keep(Descriptor.Layout);
  Descriptor = descriptor;
  if (layout.Value() != 0)
    Descriptor.Layout.Keep(layout);
  else
    Descriptor.Layout.Renew();
  if (!Indexes) Indexes = std::make_shared<objects::Indexes>();
  Indexes->LoadFromDescriptor(Self(), Descriptor);
  // Fields follow a change of the columns, so that a definition renewed by
  // DDL or by Refresh shows its columns; fields of the same name keep what
  // was set on them.
  bool same = Fields && Fields->Count() == static_cast<int32_t>(Descriptor.Columns.size());
  // One column that differs in name, type or size is enough to renew the list. For Required just
  // one direction counts: a NOT NULL column needs a required field, but a required field over a
  // column without the flag is fine, as the primary key or a stored property may have set it.
  for (size_t i = 0; same && i < Descriptor.Columns.size(); ++i) {
    auto f = Fields->items().At(static_cast<int64_t>(i));
    const storage::ColumnDescriptor& c = Descriptor.Columns[i];
    // A new size or NOT NULL (ALTER COLUMN) renews the field as well.
    same = f && f->Name == c.Name && f->Type == c.Type && f->Size == ColumnFieldSize(c) && (f->Required || !c.IsRequired);
  }
  // With unchanged columns the Field objects themselves stay, so references that callers hold
  // remain part of the table.
  if (same) return;
  auto fresh = std::make_shared<objects::Fields>();
  fresh->LoadFromDescriptor(Descriptor);
  if (Fields) {
    for (const auto& f : fresh->items()) {
      auto before = Fields->items().Find(rt::UpperCase(f->Name));
      if (!before) continue;
      // The flags are joined: a column that has become NOT NULL is required whatever the old field
      // said, and a requirement set on the old field outlives the renewal. A renamed column finds
      // no old field and starts from its definition.
      f->Required = f->Required || before->Required;
      f->AllowZeroLength = before->AllowZeroLength;
      f->DefaultValue = before->DefaultValue;
      f->ValidationRule = before->ValidationRule;
      f->ValidationText = before->ValidationText;
      f->StoredProperties = before->StoredProperties;
    }
  }
  Fields = fresh;
  MarkPrimaryKeyFieldsRequired();
}

// Lays out the fields as columns for a table not yet stored and keeps the result as this table's
// Descriptor. Fixed columns are given byte offsets, variable ones a running index of their own.
// Fields of types 4, 10 and 8 get fixed offset 0, variable index 0 and fixed offset 4, with one
// variable column in total. Without fields it returns early and Descriptor stays as it was.
storage::TableDescriptor TableDef::BuildDescriptorFromFields() {
  // Carried into the source of a rethrown error to tell how far the work got: "Field 2" means the
  // third field.
  std::u16string step = u"Start";
  try {
    storage::TableDescriptor d = Descriptor;
    d.Name = rt::Trim(Name).empty() ? std::u16string(u"Table1") : Name;
    d.TableType = 0x4E;
    d.RowCount = 0;
    d.NextAutoNumber = 1;
    const int32_t count = Fields ? Fields->Count() : 0;
    if (count > 32767) rt::Raise(6, u"TableDef.BuildDescriptorFromFields");
    d.ColumnCount = static_cast<int16_t>(count);
    if (count == 0) return d;
    d.Columns.assign(static_cast<size_t>(count), storage::ColumnDescriptor{});
    int32_t fixedOffset = 0;
    int16_t varIndex = 0;
    for (int32_t i = 0; i < count; ++i) {
      step = u"Field " + rt::IntToText(i);
      const auto f = Fields->items().At(i);
      storage::ColumnDescriptor& c = d.Columns[static_cast<size_t>(i)];
      c.Name = f->Name;
      c.TableName = d.Name;
      c.ColumnNumber = c.ColumnIndex = static_cast<int16_t>(i);
      c.IsAutoNumber = (f->Attributes() & 16) != 0;
      c.IsRequired = f->Required;
      const ColumnKind k = KindOfField(f->Type, f->Size);
      c.Type = k.type;
      c.Length = k.length;
      c.IsFixed = k.fixed;
      c.IsCompressedUnicode = k.type == 10 || k.type == 12;
      if (k.fixed) {
        c.VarIndex = 0;
        // Type 1 takes no room among the fixed bytes: its offset is 0 and the next column does not
        // move. Fields of types 3, 1 and 4 get the offsets 0, 0 and 2.
        if (k.type == 1) {
          c.FixedOffset = 0;
        } else {
          // The running offset is kept in 32 bits and tested before the cast, since FixedOffset
          // holds no more than 32767.
          if (fixedOffset > 32767) rt::Raise(6, u"TableDef.BuildDescriptorFromFields");
          c.FixedOffset = static_cast<int16_t>(fixedOffset);
          fixedOffset += k.length;
        }
      } else {
        c.FixedOffset = 0;
        c.VarIndex = varIndex++;
      }
    }
    d.VarColumnCount = varIndex;
    Descriptor = d;
    return d;
  } catch (const rt::Error& e) {
    throw rt::Error(e.number, u"BuildDescriptorFromFields [" + step + u"]", e.description);
  }
}

// Rewrites the definition as one unit, then parses the page again and passes the result to
// SetDescriptor, which renews indexes and, if needed, fields. If the write raises, the unit is
// undone and Descriptor has not been touched, so memory and file still agree. Callers must have
// made sure that the table is local and has a valid page.
void TableDef::WriteDefinition(storage::TableDescriptor d, std::u16string_view source) {
  auto db = Owner.lock();
  if (!db) return;
  db->EnsureWritable(source);
  {
    WriteUnit unit(*db);
    catalog::RebuildTableTdef(db->FileState(), db->TotalPages, d);
    unit.Commit();
  }
  // The file's own reading of what was written, so that counters and roots
  // match the pages.
  storage::TableDescriptor stored = storage::CatalogReader::ParseTableDef(db->FileState(), db->TotalPages, d.TdefPage, Name);
  stored.Name = Descriptor.Name;
  SetDescriptor(stored);
}

void TableDef::AddIndexToDefinition(const Index& index) {
  storage::TableDescriptor d = Descriptor;
  // The smaller of the stated count and the list length is used, and a negative count is taken as
  // 0. With an IndexCount of 2 and three records the third is cut off, and the new index then gets
  // number 2.
  const int32_t count = std::min<int32_t>(std::max<int16_t>(d.IndexCount, 0), static_cast<int32_t>(d.Indexes.size()));
  d.Indexes.resize(static_cast<size_t>(count));
  for (const auto& existing : d.Indexes)
    if (rt::TextEquals(existing.Name, index.Name)) return;  // the definition holds it already
  storage::IndexDescriptor record = index.ToIndexRecord();
  record.IndexNumber = static_cast<int16_t>(count);
  d.Indexes.push_back(record);
  d.IndexCount = static_cast<int16_t>(d.Indexes.size());
  auto db = Owner.lock();
  // A stored local table is rewritten at once. For a link TdefPage belongs to another file, so its
  // definition is changed in memory alone.
  if (db && db->IsOpen && d.TdefPage > 0 && d.TdefPage < db->TotalPages && !IsLinked()) {
    WriteDefinition(d, u"Indexes.Append");
  } else {
    Descriptor = d;  // a table still being defined: written with the table
  }
}

// Uses the same cut to the usable count as AddIndexToDefinition. A name that is not found returns
// before anything is written; otherwise the later records move up and a stored local table is
// rewritten.
void TableDef::RemoveIndexFromDefinition(const std::u16string& name) {
  storage::TableDescriptor d = Descriptor;
  const int32_t count = std::min<int32_t>(std::max<int16_t>(d.IndexCount, 0), static_cast<int32_t>(d.Indexes.size()));
  d.Indexes.resize(static_cast<size_t>(count));
  const auto it = std::find_if(d.Indexes.begin(), d.Indexes.end(),
                               [&](const storage::IndexDescriptor& x) { return rt::TextEquals(x.Name, name); });
  if (it == d.Indexes.end()) return;
  d.Indexes.erase(it);
  d.IndexCount = static_cast<int16_t>(d.Indexes.size());
  auto db = Owner.lock();
  if (db && db->IsOpen && d.TdefPage > 0 && d.TdefPage < db->TotalPages && !IsLinked()) {
    WriteDefinition(d, u"Indexes.Delete");
  } else {
    Descriptor = d;
  }
}

// Setting the flag needs just the field's stored property. Clearing it may need more:
// ApplyStoredProperties can raise Required but not lower it, so a stored False has no effect after
// the next load while the column itself is still marked as required in the definition. That mark
// is then cleared as well.
bool TableDef::StoreFieldRequired(Field& field, const rt::Variant& value) {
  const bool flag = rt::ToBoolean(value);
  auto db = Owner.lock();
  const bool stored = db && db->IsOpen && !IsLinked() && CatalogType == 1 && Descriptor.TdefPage > 0 &&
                      Descriptor.TdefPage < db->TotalPages;
  // The number of columns stands for "no column to change". It stays so for a table that is not
  // stored here, for a flag being set, and for a column whose own mark is already clear.
  size_t at = Descriptor.Columns.size();
  for (size_t i = 0; stored && !flag && i < Descriptor.Columns.size() && at == Descriptor.Columns.size(); ++i)
    if (rt::TextEquals(Descriptor.Columns[i].Name, field.Name) && Descriptor.Columns[i].IsRequired) at = i;
  // A primary key column keeps its mark in the definition, as MarkPrimaryKeyFieldsRequired holds
  // such fields required anyway.
  bool keyed = false;
  for (const auto& index : Descriptor.Indexes)
    for (const auto& column : index.Columns) keyed = keyed || (index.IsPrimary && rt::TextEquals(column, field.Name));
  if (at == Descriptor.Columns.size() || keyed) return field.StoreFlag(u"Required", flag);
  // This outer unit spans the property and the definition. The one WriteDefinition opens is a
  // savepoint within it, so if either write fails both are undone.
  WriteUnit unit(*db);
  field.StoreFlag(u"Required", flag);
  storage::TableDescriptor d = Descriptor;
  d.Columns[at].IsRequired = false;
  WriteDefinition(d, u"Field.Required");
  unit.Commit();
  return flag;
}

// Lays a stored property block over fields already loaded from the definition, so it has to run
// after InitFromDescriptor. Required is joined with the field's own flag, which keeps NOT NULL and
// key columns required against a stored False. Anything but a byte array is ignored, and so are
// columns without a field.
void TableDef::ApplyStoredProperties(const rt::Variant& propertyBlock) {
  if (!propertyBlock.isByteArray() || !Fields) return;
  for (auto& [column, entries] : ParseColumnProperties(propertyBlock.bytes().bytes)) {
    auto f = Fields->items().Find(rt::UpperCase(column));
    if (!f) continue;
    for (const StoredEntry& e : entries) {
      // Each entry has its own try, so one unusable value does not cost the field its other
      // properties.
      try {
        if (rt::TextEquals(e.name, u"Required")) f->Required = f->Required || rt::ToBoolean(e.value);
        else if (rt::TextEquals(e.name, u"AllowZeroLength")) f->AllowZeroLength = rt::ToBoolean(e.value);
        else if (rt::TextEquals(e.name, u"DefaultValue")) f->DefaultValue = rt::CStr(e.value);
        else if (rt::TextEquals(e.name, u"ValidationRule")) f->ValidationRule = rt::CStr(e.value);
        else if (rt::TextEquals(e.name, u"ValidationText")) f->ValidationText = rt::CStr(e.value);
      } catch (const rt::Error&) {
        // A value of a kind the property cannot take leaves the field's own.
      }
      // Kept for known and unknown names alike, even when the value could not be applied:
      // TakeRulesStoredElsewhere later compares these entries to find outside changes.
      f->StoredProperties.emplace_back(e.name, e.value);
    }
  }
}

rt::Variant TableDef::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<TableDef>;
  // Built once and shared by all tables, which is why the handlers capture nothing and get their
  // table as t.
  static const M table(u"Name", {
      M::Prop(u"Name", [](TableDef& t, rt::Args) -> rt::Variant { return t.Name; },
              [](TableDef& t, rt::Args a) {
                // The old name has already been shown to the watch at the end of Invoke, before
                // this handler is called; here the new one follows. Either callback can raise
                // while the table still has its old name.
                const std::u16string name = rt::ToText(a.back().value());
                TableReadWatch::NoteChange(name);
                t.Name = name;
                t.Descriptor.Name = t.Name;
              }),
      M::Prop(u"Connect", [](TableDef& t, rt::Args) -> rt::Variant { return t.Connect; },
              [](TableDef& t, rt::Args a) { t.Connect = rt::CStr(a.back().value()); }),
      M::Prop(u"SourceTableName", [](TableDef& t, rt::Args) -> rt::Variant { return t.SourceTableName; },
              [](TableDef& t, rt::Args a) { t.SourceTableName = rt::CStr(a.back().value()); }),
      M::Get(u"RecordCount", [](TableDef& t, rt::Args) -> rt::Variant { return t.RecordCount(); }),
      M::Get(u"Fields",
             [](TableDef& t, rt::Args a) -> rt::Variant {
               auto fields = t.GetFields();
               // Fields with an argument goes straight to that item; a missing argument counts as
               // none and gives the collection.
               if (a.empty() || a[0].missing()) return rt::ObjectPtr(fields);
               return rt::ObjectPtr(fields->Item(a[0].value()));
             }),
      M::Get(u"Indexes",
             [](TableDef& t, rt::Args a) -> rt::Variant {
               auto indexes = t.GetIndexes();
               if (a.empty() || a[0].missing()) return rt::ObjectPtr(indexes);
               return rt::ObjectPtr(indexes->Item(a[0].value()));
             }),
      M::Method(u"CreateField",
                [](TableDef& t, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(t.CreateField(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1), rt::OptionalArg(a, 2)));
                }),
      M::Method(u"CreateIndex",
                [](TableDef& t, rt::Args a) -> rt::Variant { return rt::ObjectPtr(t.CreateIndex(rt::OptionalArg(a, 0))); }),
      M::Method(u"OpenRecordset",
                [](TableDef& t, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(t.OpenRecordset(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1),
                                                       rt::OptionalArg(a, 2)));
                }),
      M::Sub(u"RefreshLink", [](TableDef& t, rt::Args) { t.RefreshLink(); }),
  });
  // Every property write changes what the database's objects say of the table.
  if (kind == rt::CallKind::Let || kind == rt::CallKind::Set) TableReadWatch::NoteChange(*this);
  return table.Invoke(*this, name, kind, args);
}

// ---- TableDefs ------------------------------------------------------------------

void TableDefs::LoadCatalog(const std::shared_ptr<Database>& db, storage::FileEngine& file, int32_t totalPages) {
  // The owner is kept before the early returns, so a collection that stays empty can still be
  // refreshed or appended to.
  db_ = db;
  items_.Clear();
  if (!db || file.fileNumber <= 0 || totalPages <= 2) return;
  storage::TableDescriptor objectsTable;
  try {
    // MSysObjects lists the other objects, so it cannot be looked up and is parsed from its fixed
    // page 2. If that fails it is left without columns, and the load ends with an empty collection
    // and no error.
    objectsTable = storage::CatalogReader::ParseTableDef(file, totalPages, 2, u"MSysObjects");
  } catch (const rt::Error&) {
    objectsTable = storage::TableDescriptor{};
  }
  if (objectsTable.ColumnCount <= 0) return;
  auto self = std::make_shared<TableDef>();
  self->InitFromDescriptor(db, objectsTable);
  self->CatalogId = 2;
  self->CatalogType = 1;
  // Added by hand because its own catalog row would be dropped below as an MSys table that is not
  // listed.
  items_.Load(u"MSYSOBJECTS", self, 0);

  const int cId = ColumnOf(objectsTable, u"ID"), cName = ColumnOf(objectsTable, u"NAME"),
            cType = ColumnOf(objectsTable, u"TYPE"), cDatabase = ColumnOf(objectsTable, u"DATABASE"),
            cConnect = ColumnOf(objectsTable, u"CONNECT"), cForeign = ColumnOf(objectsTable, u"FOREIGNNAME"),
            cProps = ColumnOf(objectsTable, u"LVPROP");
  // Without these three columns no row can be placed. The others may be absent and are tested
  // where they are used.
  if (cId < 0 || cName < 0 || cType < 0) return;

  CatalogRows all = ReadCatalogRows(*db, objectsTable);
  auto containers = db->Containers;
  std::vector<int32_t> queryIds;
  std::vector<std::u16string> queryNames;
  for (const auto& row : all.rows) {
    try {
      if (row.size() < 17) continue;
      const std::u16string name = CatalogText(row[cName]);
      if (name.empty()) continue;
      const int32_t id = CatalogLong(row[cId]);
      // Narrowing to 16 bits makes 32768 and -32768 the same type, whichever way the row holds it.
      const int32_t type = static_cast<int16_t>(CatalogLong(row[cType]));
      const bool sys = catalog::StartsWithFolded(name, u"MSys"), temp = catalog::StartsWithFolded(name, u"~");
      if (type == 1) {
        if ((sys || temp || catalog::StartsWithFolded(name, u"f_")) && !IsListedSystemTable(name)) continue;
        // For a local table the catalog id is also the page of its definition, hence the test
        // against the page count. Of two local rows with the same name the first one wins.
        if (id <= 0 || id >= totalPages || items_.Contains(rt::UpperCase(name))) continue;
        storage::TableDescriptor d;
        // A definition that cannot be parsed leaves out this one table, not the rest of the
        // catalog.
        try {
          d = storage::CatalogReader::ParseTableDef(file, totalPages, id, name);
        } catch (const rt::Error&) {
          continue;
        }
        if (d.ColumnCount <= 0) continue;
        auto t = std::make_shared<TableDef>();
        t->InitFromDescriptor(db, d);
        t->Name = name;
        t->CatalogId = id;
        t->CatalogType = type;
        if (cProps >= 0) t->ApplyStoredProperties(row[static_cast<size_t>(cProps)]);
        items_.AddNew(rt::UpperCase(name), t);
      } else if (type == 4 || type == 6) {
        if (sys || temp) continue;
        auto t = std::make_shared<TableDef>();
        // The descriptor of a link has a name and no columns; EnsureLinkedDefinition fills them in
        // when they are first needed.
        storage::TableDescriptor d;
        d.Name = name;
        t->InitFromDescriptor(db, d);
        t->CatalogId = id;
        t->CatalogType = type;
        const std::u16string connect = cConnect >= 0 ? CatalogText(row[cConnect]) : u"";
        const std::u16string path = cDatabase >= 0 ? CatalogText(row[cDatabase]) : u"";
        // IsLinked() looks at Connect, so a row that has just a path needs a string made from it:
        // back.accdb becomes ;DATABASE=back.accdb. A connect string in the row takes precedence
        // over the path.
        t->Connect = (connect.empty() && !path.empty()) ? u";DATABASE=" + path : connect;
        const std::u16string foreign = cForeign >= 0 ? CatalogText(row[cForeign]) : u"";
        t->SourceTableName = foreign.empty() ? name : foreign;
        items_.Append(rt::UpperCase(name), t);  // a link replaces a local table of that name
      } else if (type == 5) {
        if (sys || (temp && !catalog::StartsWithFolded(name, u"~sq_"))) continue;
        queryIds.push_back(id);
        queryNames.push_back(name);
      } else {
        // Rows of the remaining types become documents of the container that goes with the type. A
        // type without a container is passed over.
        const std::u16string container = ContainerNameForType(type);
        if (container.empty() || sys || temp || !containers) continue;
        if (auto c = containers->Item(rt::Variant(container))) {
          auto doc = std::make_shared<Document>();
          doc->Name = name;
          c->Documents()->Append(doc);
        }
      }
    } catch (const rt::Error&) {
      // A damaged catalog row is skipped.
    }
  }
  // Saved queries come back from their MSysQueries rows once every table,
  // MSysQueries among them, is known.
  if (db->QueryDefs && !queryIds.empty()) ReadSavedQueries(*this, *db, queryIds, queryNames);
  // Refresh skips this for its scratch collection, because ReadRelationships clears db->Relations,
  // the list the open database is using.
  if (!SkipRelationships) ReadRelationships();
}

// MSysRelationships holds one column pair per row. The first row of a name makes the relation and
// later rows of that name add their pairs to it, so the rows are first put in order.
void TableDefs::ReadRelationships() {
  auto db = db_.lock();
  if (!db) return;
  if (!db->Relations) db->Relations = std::make_shared<objects::Relations>();
  // Cleared before the table is looked for: if that is absent or cannot be read, the database has
  // no relations rather than outdated ones.
  db->Relations->Clear();
  auto table = items_.Find(u"MSYSRELATIONSHIPS");
  if (!table || !db->IsOpen) return;
  const storage::TableDescriptor& d = table->Descriptor;
  if (d.TdefPage <= 0 || d.TdefPage >= db->TotalPages) return;
  CatalogRows all;
  try {
    all = ReadCatalogRows(*db, d);
  } catch (const rt::Error&) {
    return;
  }
  const int cName = ColumnOf(d, u"SZRELATIONSHIP"), cObject = ColumnOf(d, u"SZOBJECT"),
            cColumn = ColumnOf(d, u"SZCOLUMN"), cRefObject = ColumnOf(d, u"SZREFERENCEDOBJECT"),
            cRefColumn = ColumnOf(d, u"SZREFERENCEDCOLUMN"), cGrbit = ColumnOf(d, u"GRBIT"),
            cOrder = ColumnOf(d, u"ICOLUMN");
  // A column the table lacks and a row that is too short both read as empty text, which the tests
  // below then sort out.
  auto text = [](const std::vector<rt::Variant>& row, int c) {
    return c >= 0 && static_cast<size_t>(c) < row.size() ? CatalogText(row[static_cast<size_t>(c)]) : std::u16string();
  };
  // Pairs of a multi-column relationship in their stored column order.
  std::vector<size_t> order(all.rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (cOrder >= 0) {
    // Sort by (first row of the relationship, stored column number): rows of
    // one relationship come together in column order, and relationships keep
    // the order of their first rows.
    std::vector<size_t> group(all.rows.size());
    std::vector<int32_t> column(all.rows.size());
    std::map<std::u16string, size_t> first;
    for (size_t i = 0; i < all.rows.size(); ++i) {
      // emplace leaves an existing entry alone, so it yields the first row of that name. Rows
      // named A, B, A with the column numbers 1, 0, 0 get the groups 0, 1, 0 and are read in the
      // order 2, 0, 1.
      group[i] = first.emplace(rt::UpperCase(text(all.rows[i], cName)), i).first->second;
      column[i] = static_cast<size_t>(cOrder) < all.rows[i].size() ? CatalogLong(all.rows[i][static_cast<size_t>(cOrder)]) : 0;
    }
    // The sort is stable, so rows of one relationship with equal numbers, such as the 0 given to
    // rows that lack the value, stay in file order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return group[a] != group[b] ? group[a] < group[b] : column[a] < column[b];
    });
  }
  for (size_t k : order) {
    try {
      const auto& row = all.rows[k];
      std::u16string name = text(row, cName);
      const std::u16string object = text(row, cObject), column = text(row, cColumn),
                           refObject = text(row, cRefObject), refColumn = text(row, cRefColumn);
      int32_t grbit = 0;
      if (cGrbit >= 0 && static_cast<size_t>(cGrbit) < row.size() && rt::IsNumeric(row[static_cast<size_t>(cGrbit)]))
        grbit = rt::ToLong(row[static_cast<size_t>(cGrbit)]);
      // A relationship stored without a name is given one from its two tables, the referenced one
      // first: Customers and Orders make CustomersOrders.
      if (name.empty() && !refObject.empty() && !object.empty()) name = refObject + object;
      if (name.empty() || object.empty() || refObject.empty()) continue;
      if (catalog::StartsWithFolded(object, u"MSys") || catalog::StartsWithFolded(refObject, u"MSys")) continue;
      auto relation = db->Relations->Item(rt::Variant(name));
      if (!relation) {
        // The referenced table goes first here and its column goes first in AddFieldPair. Swapping
        // one without the other would pair columns with the wrong tables.
        relation = db->CreateRelation(rt::Variant(name), rt::Variant(refObject), rt::Variant(object), rt::Variant(grbit));
        relation->AddFieldPair(refColumn, column);
        db->Relations->AddLoaded(relation);
      } else if (!column.empty() && !refColumn.empty()) {
        relation->AddFieldPair(refColumn, column);
      }
    } catch (const rt::Error&) {
      // A row that cannot be read is passed over.
    }
  }
}

void TableDefs::Refresh() {
  auto db = db_.lock();
  if (!db || !db->IsOpen) return;
  // The file is read into a scratch collection and compared, not loaded over this one. TableDef
  // objects that callers hold are thus updated in place instead of being left behind.
  TableDefs fresh;
  fresh.SkipRelationships = true;
  fresh.LoadCatalog(db, db->FileState(), db->TotalPages);
  for (const auto& t : fresh.items_) {
    auto existing = items_.Find(rt::UpperCase(t->Name));
    if (!existing) {
      items_.AddNew(rt::UpperCase(t->Name), t);
      continue;
    }
    if (existing == t) continue;
    // For a link the descriptor read has no columns, so this empties its fields, and the next
    // GetFields fetches the back end's definition afresh.
    existing->SetDescriptor(t->Descriptor);
    // Has to follow SetDescriptor, which may have replaced the Field objects that the rules are
    // put on.
    TakeRulesStoredElsewhere(*t, *existing);
    existing->Name = t->Name;
    existing->Connect = t->Connect;
    existing->SourceTableName = t->SourceTableName;
    existing->CatalogId = t->CatalogId;
    existing->CatalogType = t->CatalogType;
  }
  // Tables the catalog no longer lists (dropped by another process or
  // Database object) go; tables that only this object holds in memory stay.
  std::vector<std::u16string> gone;
  // The names are gathered first and deleted afterwards, as deleting from items_ inside the loop
  // over it would disturb the walk.
  for (const auto& t : items_)
    if ((t->CatalogId != 0 || t->Descriptor.TdefPage > 0 || t->IsLinked()) && !fresh.items_.Contains(rt::UpperCase(t->Name)))
      gone.push_back(rt::UpperCase(t->Name));
  for (const std::u16string& name : gone) {
    // The watch is told first, so a callback that raises leaves this table in the collection.
    TableReadWatch::NoteVanished(name);
    items_.Delete(name);
  }
  // What another process or Database object changed drops only the kept
  // statements planned against the definitions it changed.
  db->DropStaleStatements();
}

// Takes the table out of the collection and leaves the file as it is; Delete is the method that
// also drops what is stored.
void TableDefs::ForgetTable(const std::u16string& name) {
  TableReadWatch::NoteChange(rt::Trim(name));
  items_.Delete(rt::UpperCase(rt::Trim(name))); }

// A string is looked up as a name and any other value as a position, so the string "3" means a
// table called 3, not the one at position 3.
TableDefs::Ptr TableDefs::ItemOf(const rt::Variant& index) {
  Ptr p = index.isString() ? items_.Find(rt::UpperCase(index.str())) : items_.At(rt::ToLong(index));
  if (!p) rt::Raise(rt::OnBase(3265), Source(u"Item"), u"Item not found in this collection.");
  return p;
}

// A link gets its catalog row and is then refreshed; a table with columns and no page is written
// to the file; one that already has a page, or has no columns, just joins the collection. The
// object is added to items_ last, so when a write raises the collection stays as it was.
void TableDefs::Append(const std::shared_ptr<TableDef>& table) {
  if (!table) return;
  TableReadWatch::NoteChange(*table);
  if (auto db = db_.lock()) {
    if (table->IsLinked()) {
      // RefreshLinkCore returns early without an owner, so the link must have one before it is
      // refreshed.
      if (table->Owner.expired()) table->Owner = db;
      // The row has to exist before the refresh, which ends by updating the row of that name.
      db->InsertLinkedTableRow(table->Name, table->Connect, table->SourceTableName);
      try {
        table->RefreshLink();
      } catch (const rt::Error&) {
        // The link is not added, so its catalog row must not stay behind.
        rt::IgnoreErrors(u"clean-up before the link's own failure is rethrown",
                         [&] { db->DeleteLinkedTableRow(table->Name); });
        throw;
      }
    } else {
      // Works on a copy of the descriptor. Columns are made from the fields just when it has
      // neither a page nor columns; one that already has columns is used as it stands.
      storage::TableDescriptor d = table->GetDescriptor();
      if (d.TdefPage <= 0 && d.ColumnCount == 0 && table->Fields && table->Fields->Count() >= 1)
        d = table->BuildDescriptorFromFields();
      if (d.ColumnCount >= 1 && d.TdefPage <= 0) {
        db->EnsureWritable(u"TableDefs.Append");
        if (d.Name.empty()) d.Name = table->Name;
        // Its definition pages and catalog rows, with the same name checks
        // as CREATE TABLE; a new name changes what statements may name. The
        // properties set on its fields before go into its property block in
        // the same unit of work.
        db->DropStatementsReading(d.Name);
        {
          WriteUnit unit(*db);
          catalog::PersistNewTableDef(db->FileState(), db->TotalPages, d, DatabaseNameLookups(*db));
          if (table->Fields) StoreFieldProperties(*db, d.Name, *table->Fields);
          unit.Commit();
        }
        // Set after the commit: a table whose write raised is not attached here, and its own
        // descriptor still has no page, so it still counts as not stored.
        table->Owner = db;
        // The written definition as the file now holds it.
        storage::TableDescriptor stored = d;
        // The table is committed by now, so a failure to read it back is no reason to fail the
        // append; the descriptor that was written is used instead.
        try {
          stored = storage::CatalogReader::ParseTableDef(db->FileState(), db->TotalPages, d.TdefPage, d.Name);
        } catch (const rt::Error&) {
          stored = d;
        }
        const std::u16string name = table->Name.empty() ? d.Name : table->Name;
        table->SetDescriptor(stored);
        table->Name = name;
        // The id is the definition page, as in LoadCatalog. Being other than 0, it also lets
        // Refresh tell this table from one held in memory alone.
        table->CatalogId = d.TdefPage;
        table->CatalogType = 1;
      }
    }
  }
  items_.Append(rt::UpperCase(table->Name), table);
}

// The checks come before any change: the table must be known, the watch must let it pass, and no
// relation may name it. The stored part goes next and the collection entry last, so a drop that
// raises leaves the table listed.
void TableDefs::Delete(const std::u16string& name) {
  constexpr std::u16string_view kSource = u"TableDefs.Delete";
  const std::u16string key = rt::UpperCase(rt::Trim(name));
  Ptr table = items_.Find(key);
  if (!table) rt::Raise(rt::OnBase(3265), kSource, u"Item not found in this collection.");
  // Dropping a table is shown to the watch, so work that may not touch a
  // table cannot drop it through the object model.
  TableReadWatch::NoteChange(*table);
  auto db = db_.lock();
  std::u16string backendPath;
  bool linked = false;
  if (db) {
    if (db->Relations) {
      // Either side of a relationship blocks the delete, and links are held to this just like
      // local tables.
      for (int32_t i = 0; i < db->Relations->Count(); ++i) {
        auto r = db->Relations->Item(rt::Variant(i));
        if (r && (rt::TextEquals(rt::Trim(r->Table), rt::Trim(name)) ||
                  rt::TextEquals(rt::Trim(r->ForeignTable), rt::Trim(name))))
          rt::Raise(rt::OnBase(3280), kSource,
                    u"You can't delete the table '" + name +
                        u"'; it is participating in one or more relationships. Delete its relationships in the "
                        u"Relationships window first before you delete the table.");
      }
    }
    if (table->IsLinked()) {
      linked = true;
      backendPath = ExtractDatabasePath(table->Connect);
      db->DeleteLinkedTableRow(table->Name);
    } else {
      db->DropTableStorage(table->Name, false);
    }
  }
  items_.Delete(key);
  if (linked && db && !backendPath.empty()) {
    // Several links can share one back-end file, so its handle is released when no other link has
    // the same path. The deleted table must already be out of items_, or the loop would find the
    // table itself and keep the handle.
    for (const auto& t : items_)
      if (t->IsLinked() && rt::TextEquals(ExtractDatabasePath(t->Connect), backendPath)) return;
    db->ReleaseBackendHandle(backendPath);
  }
}

void TableDefs::AppendItem(const rt::Variant& item) {
  // Nothing is passed over without an error, while any other value that is not a TableDef raises
  // 13.
  if (item.isNothing()) return;
  if (!item.isObject()) rt::Raise(13, Source(u"Append"));
  auto p = std::dynamic_pointer_cast<TableDef>(item.object());
  if (!p) rt::Raise(13, Source(u"Append"));
  Append(p);
}

// The index is turned into text, so a number is taken as a table's name here and not as a position
// as in ItemOf.
void TableDefs::DeleteItem(const rt::Variant& index) { Delete(rt::ToText(index)); }

rt::Variant TableDefs::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  if (rt::TextEquals(name, u"Refresh")) {
    Refresh();
    return rt::Variant();
  }
  if (rt::TextEquals(name, u"Exists") || rt::TextEquals(name, u"ContainsName")) {
    // A call without an argument raises. One with a value that is not a string answers False,
    // since tables are known here by name alone.
    const rt::Variant& v = rt::RequiredArg(args, 0, Source(name));
    return v.isString() ? ContainsName(v.str()) : false;
  }
  // ForgetTable and SkipRelationships belong to the engine's own catalog
  // work and are not reachable by name.
  return EngineCollection::Invoke(name, kind, args);
}

}  // namespace objects
