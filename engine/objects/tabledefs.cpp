#include "engine/objects/tabledefs.h"

#include <array>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/containers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/index/row_scan.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"

namespace objects {

namespace {

bool StartsWithText(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && rt::TextEquals(s.substr(0, prefix.size()), prefix);
}

}  // namespace

bool IsListedSystemTable(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 8> kListed = {
      u"MSYSACCESSSTORAGE",    u"MSYSQUERIES",          u"MSYSRELATIONSHIPS",         u"MSYSACES",
      u"MSYSCOMPLEXCOLUMNS",   u"MSYSNAVPANEOBJECTIDS", u"MSYSNAVPANEGROUPTOOBJECTS", u"MSYSNAVPANEGROUPS"};
  for (auto n : kListed)
    if (rt::TextEquals(name, n)) return true;
  return false;
}

void TableDef::InitFromDescriptor(const std::shared_ptr<Database>& db, const storage::TableDescriptor& descriptor) {
  Owner = db;
  Descriptor = descriptor;
  Name = descriptor.Name;
  Fields = std::make_shared<objects::Fields>();
  Fields->LoadFromDescriptor(Descriptor);
  MemoryRows = std::make_shared<std::vector<std::vector<rt::Variant>>>();
  for (const auto& index : Descriptor.Indexes) {
    if (!index.IsPrimary) continue;
    for (const auto& column : index.Columns)
      if (auto f = Fields->items().Find(rt::UpperCase(rt::Trim(column)))) f->Required = true;
  }
}

std::shared_ptr<objects::Fields> TableDef::GetFields() {
  if (!Fields) Fields = std::make_shared<objects::Fields>();
  return Fields;
}

std::shared_ptr<Recordset> TableDef::OpenRecordset(const rt::Variant& type, const rt::Variant& options,
                                                   const rt::Variant& lockMode) {
  constexpr std::u16string_view kSource = u"TableDef.OpenRecordset";
  auto db = Owner.lock();
  if (!db || !db->IsOpen) rt::Raise(rt::OnBase(3420), kSource, u"Object invalid or no longer set.");
  if (!rt::Trim(Connect).empty()) {
    const std::u16string path = ExtractDatabasePath(Connect);
    DatabasePtr backend = db->GetOrOpenBackendDatabase(path, false);
    if (!backend) rt::Raise(rt::OnBase(3024), kSource, u"Could not open backend database '" + path + u"'.");
    std::vector<rt::Arg> args = {rt::Arg(rt::Variant(SourceTableName.empty() ? Name : SourceTableName)),
                                 rt::Arg(type), rt::Arg(options), rt::Arg(lockMode)};
    rt::Variant result = backend->OpenRecordset(rt::Args(args));
    auto rs = result.isObject() ? std::dynamic_pointer_cast<Recordset>(result.object()) : nullptr;
    if (rs) rs->SetSourceTable(Name);
    return rs;
  }
  auto rows = std::make_shared<RowList>();
  auto locators = std::make_shared<LocatorList>();
  if (Descriptor.TdefPage > 0 && Descriptor.TdefPage < db->TotalPages) {
    db->MakeDatabaseCurrent(false);
    *rows = idx::ScanTableRows(db->FileNumber, db->TotalPages, Descriptor, *locators);
  } else {
    if (!MemoryRows) MemoryRows = std::make_shared<RowList>();
    rows = MemoryRows;
  }
  auto rs = NewRecordset();
  rs->InitFromRows(db, Descriptor, rows, locators, SelfOf(this));
  return rs;
}

rt::Variant TableDef::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<TableDef>;
  static const M table(u"Name", {
      M::Prop(u"Name", [](TableDef& t, rt::Args) -> rt::Variant { return t.Name; },
              [](TableDef& t, rt::Args a) { t.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"Connect", [](TableDef& t, rt::Args) -> rt::Variant { return t.Connect; },
              [](TableDef& t, rt::Args a) { t.Connect = rt::ToText(a.back().value()); }),
      M::Prop(u"SourceTableName", [](TableDef& t, rt::Args) -> rt::Variant { return t.SourceTableName; },
              [](TableDef& t, rt::Args a) { t.SourceTableName = rt::ToText(a.back().value()); }),
      M::Get(u"RecordCount", [](TableDef& t, rt::Args) -> rt::Variant { return t.Descriptor.RowCount; }),
      M::Get(u"Fields", [](TableDef& t, rt::Args) -> rt::Variant { return rt::ObjectPtr(t.GetFields()); }),
      M::Method(u"OpenRecordset",
                [](TableDef& t, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(t.OpenRecordset(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1),
                                                       rt::OptionalArg(a, 2)));
                }),
  });
  return table.Invoke(*this, name, kind, args);
}

void TableDefs::LoadCatalog(const std::shared_ptr<Database>& db, int16_t fileNumber, int32_t totalPages) {
  db_ = db;
  items_.Clear();
  if (!db || fileNumber <= 0 || totalPages <= 2) return;
  db->MakeDatabaseCurrent(false);

  storage::TableDescriptor objectsTable;
  try {
    objectsTable = storage::CatalogReader::ParseTableDef(fileNumber, totalPages, 2, u"MSysObjects");
  } catch (const rt::Error&) {
    objectsTable = storage::TableDescriptor{};
  }
  if (objectsTable.ColumnCount <= 0) return;
  auto self = std::make_shared<TableDef>();
  self->InitFromDescriptor(db, objectsTable);
  self->CatalogId = 2;
  self->CatalogType = 1;
  items_.Load(u"MSYSOBJECTS", self, 0);

  const int cId = ColumnOf(objectsTable, u"ID"), cName = ColumnOf(objectsTable, u"NAME"),
            cType = ColumnOf(objectsTable, u"TYPE"), cDatabase = ColumnOf(objectsTable, u"DATABASE"),
            cConnect = ColumnOf(objectsTable, u"CONNECT"), cForeign = ColumnOf(objectsTable, u"FOREIGNNAME");
  if (cId < 0 || cName < 0 || cType < 0) return;

  CatalogRows all = ReadCatalogRows(*db, objectsTable);
  auto containers = db->Containers;
  int64_t position = 1;
  for (const auto& row : all.rows) {
    if (row.size() < 17) continue;
    const std::u16string name = CatalogText(row[cName]);
    if (name.empty()) continue;
    const int32_t id = CatalogLong(row[cId]);
    const int32_t type = static_cast<int16_t>(CatalogLong(row[cType]));
    const bool sys = StartsWithText(name, u"MSys"), temp = StartsWithText(name, u"~");
    if (type == 1) {
      if ((sys || temp || StartsWithText(name, u"f_")) && !IsListedSystemTable(name)) continue;
      if (id <= 2 || id >= totalPages) continue;
      storage::TableDescriptor d;
      try {
        d = storage::CatalogReader::ParseTableDef(fileNumber, totalPages, id, name);
      } catch (const rt::Error&) {
        continue;
      }
      auto t = std::make_shared<TableDef>();
      t->InitFromDescriptor(db, d);
      t->Name = name;
      t->CatalogId = id;
      t->CatalogType = type;
      items_.Load(name, t, position++);
    } else if (type == 4 || type == 6) {
      if (sys || temp) continue;
      auto t = std::make_shared<TableDef>();
      t->Owner = db;
      t->Name = name;
      t->Descriptor.Name = name;
      t->CatalogId = id;
      t->CatalogType = type;
      const std::u16string connect = cConnect >= 0 ? CatalogText(row[cConnect]) : u"";
      const std::u16string path = cDatabase >= 0 ? CatalogText(row[cDatabase]) : u"";
      t->Connect = connect.empty() ? u";DATABASE=" + path : connect;
      const std::u16string foreign = cForeign >= 0 ? CatalogText(row[cForeign]) : u"";
      t->SourceTableName = foreign.empty() ? name : foreign;
      items_.Load(name, t, position++);
    } else if (type == 5) {
      if (sys || (temp && !StartsWithText(name, u"~sq_"))) continue;
      if (db->QueryDefs) {
        auto q = std::make_shared<QueryDef>();
        q->Name = name;
        q->CatalogId = id;
        if (!db->QueryDefs->Find(name)) db->QueryDefs->AddLoaded(q);
      }
    } else {
      const std::u16string container = ContainerNameForType(type);
      if (container.empty() || sys || temp || !containers) continue;
      if (auto c = containers->Item(rt::Variant(container))) {
        auto doc = std::make_shared<Document>();
        doc->Name = name;
        c->Documents()->Append(doc);
      }
    }
  }
  if (!SkipRelationships) db->LoadRelations();
}

void TableDefs::Refresh() {
  auto db = db_.lock();
  if (!db || !db->IsOpen) return;
  LoadCatalog(db, db->FileNumber, db->TotalPages);
}

void TableDefs::ForgetTable(const std::u16string& name) { items_.Delete(rt::UpperCase(rt::Trim(name))); }

rt::Variant TableDefs::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  if (rt::TextEquals(name, u"Refresh")) {
    Refresh();
    return rt::Variant();
  }
  return EngineCollection::Invoke(name, kind, args);
}

}  // namespace objects
