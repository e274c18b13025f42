/*
 * Stores, lists and loads catalog objects by building SQL text and running it through the storage
 * helpers. Kinds pass through NormalizedKind first, so the exact comparisons and the ObjType
 * column agree on one spelling. A save makes sure of the table before it touches rows; listing and
 * loading do not create it and carry on with their other sources when it is absent. The link hears
 * of a form or module once a definition for it has been found.
 */
#include "vba/object_catalog.h"

#include <optional>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/containers.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/classic_link.h"
#include "vba/project_reader.h"
#include "vba/storage_sql.h"

namespace vba {

namespace {

constexpr char16_t kCreateCatalogTable[] =
    u"CREATE TABLE [_Quorindale_Objects] ([ObjID] AUTOINCREMENT PRIMARY KEY, [ObjType] TEXT(20), "
    u"[ObjName] TEXT(80), [SourceName] TEXT(80), [ObjDefinition] MEMO, [UpdatedAt] TEXT(30));";

std::u16string NormalizedKind(std::u16string_view kind) { return rt::UpperCase(rt::Trim(kind)); }

// The container and the side-file type of a kind (empty when it has none).
struct KindPlaces {
  std::u16string container;
  std::u16string sideFileType;
};
// The comparisons are exact, so the kind must come from NormalizedKind. A macro has a container
// but no side-file type, and an unknown kind has neither, which leaves its listing with catalog
// rows alone.
KindPlaces PlacesOf(const std::u16string& kind) {
  if (kind == u"FORM") return {u"Forms", u"Form"};
  if (kind == u"REPORT") return {u"Reports", u"Report"};
  if (kind == u"MACRO") return {u"Scripts", u""};
  if (kind == u"MODULE") return {u"Modules", u"Module"};
  return {};
}

// The length test keeps a short name such as "MS" from being compared as a prefix. TextEquals
// ignores case, so "msysHidden" is hidden too.
bool IsHiddenName(std::u16string_view name) {
  return (!name.empty() && name[0] == u'~') || (name.size() >= 4 && rt::TextEquals(name.substr(0, 4), u"MSys"));
}

// Walks the table definitions and compares upper-cased names. An error on the way counts as "no
// table", so a listing then skips the catalog rows instead of failing.
bool HasCatalogTable(objects::Database& db) {
  rt::ErrState err;
  return rt::StepOr(err, false, [&] {
    auto tables = db.GetTableDefs();
    for (int32_t i = 0; i < tables->Count(); ++i)
      if (rt::UpperCase(tables->Item(rt::Variant(i))->Name) == u"_QUORINDALE_OBJECTS") return true;
    return false;
  });
}

void SetActiveForm(const ClassicWindowLink& link, const std::u16string& name, const std::u16string& button,
                   const std::u16string& caption) {
  // The callbacks are optional; a link without them still loads definitions.
  if (link.setActiveForm) link.setActiveForm(name, button, caption);
}
void SetActiveModule(const ClassicWindowLink& link, const std::u16string& name) {
  if (link.setActiveModule) link.setActiveModule(name);
}

}  // namespace

bool EnsureCatalogTable(objects::Database* db, std::u16string& message) {
  if (!db) {
    message = u"No database open.";
    return false;
  }
  rt::ErrState err;
  // A lookup that fails is treated like a missing table: the CREATE below is then tried, and its
  // error is the one reported.
  if (rt::StepOr(err, false, [&] { return db->GetTableDefs()->Find(kCatalogTableName) != nullptr; })) return true;
  try {
    ExecuteSqlText(*db, kCreateCatalogTable);
  } catch (const rt::Error& e) {
    message = u"Failed to create catalog table: " + e.description;
    return false;
  }
  // The table exists by now, so a failed refresh does not turn the result into a failure.
  rt::Step(err, [&] { db->GetTableDefs()->Refresh(); });
  return true;
}

bool SaveCatalogObject(objects::Database* db, std::u16string_view kind, std::u16string_view name,
                       std::u16string_view sourceName, std::u16string_view definition, std::u16string& message) {
  if (!EnsureCatalogTable(db, message)) return false;
  // The same two literals serve the SELECT and the INSERT, so the rows looked up and the row
  // written carry the same kind and name. SqlTextLiteral makes a name such as O'Brien Orders fit
  // into the statement.
  const std::u16string kindLiteral = SqlTextLiteral(NormalizedKind(kind));
  const std::u16string nameLiteral = SqlTextLiteral(rt::Trim(name));
  const std::u16string stamp = rt::FormatValue(objects::NowDate(), u"YYYY-MM-DD HH:NN:SS");

  // The rows the new one replaces, read before it is inserted.
  std::vector<int32_t> oldIds;
  rt::ErrState err;
  // After the INSERT this condition would match the new row as well, and the deletes below would
  // remove it.
  rt::Step(err, [&] {
    objects::RecordsetPtr rs = OpenSqlRecordset(*db, u"SELECT [ObjID] FROM [_Quorindale_Objects] WHERE [ObjType] = " +
                                                         kindLiteral + u" AND [ObjName] = " + nameLiteral + u";");
    for (; !rs->IsEOF(); rs->MoveNext()) oldIds.push_back(rt::ToLong(rs->GetFieldValue(0)));
    rs->Close();
  });

  bool ownTransaction = false;
  try {
    // True when the transaction was begun here. False leaves both commit and rollback to the
    // caller whose transaction is already open.
    ownTransaction = BeginOwnTransaction(*db);
    ExecuteSqlText(*db, u"INSERT INTO [_Quorindale_Objects] ([ObjType], [ObjName], [SourceName], [ObjDefinition], "
                        u"[UpdatedAt]) VALUES (" +
                            kindLiteral + u", " + nameLiteral + u", " + SqlTextLiteral(rt::Trim(sourceName)) + u", " +
                            SqlTextLiteral(definition) + u", " + SqlTextLiteral(stamp) + u");");
    // Deleting by ObjID instead of by kind and name spares the row just inserted.
    for (int32_t id : oldIds)
      ExecuteSqlText(*db, u"DELETE FROM [_Quorindale_Objects] WHERE [ObjID] = " + rt::IntToText(id) + u";");
    if (ownTransaction) db->CommitTrans();
  } catch (const rt::Error& e) {
    // The rollback runs as a guarded step so that an error in it cannot replace the one reported
    // below.
    if (ownTransaction) rt::Step(err, [&] { db->Rollback(); });
    message = u"Cannot save custom object: " + e.description;
    return false;
  }
  return true;
}

std::vector<std::u16string> ListCatalogObjects(objects::Database* db, std::u16string_view kind) {
  std::vector<std::u16string> names;
  if (!db) return names;
  const std::u16string k = NormalizedKind(kind);

  // Catalog rows.
  rt::ErrState err;
  if (HasCatalogTable(*db)) {
    rt::Step(err, [&] {
      objects::RecordsetPtr rs = OpenSqlRecordset(*db, u"SELECT [ObjName] FROM [_Quorindale_Objects] WHERE [ObjType] = " +
                                                           SqlTextLiteral(k) + u" ORDER BY [ObjName];");
      for (; !rs->IsEOF(); rs->MoveNext()) {
        const rt::Variant v = rs->GetFieldValue(0);
        // A row whose ObjName is Null or empty has nothing to show and is left out.
        if (!rt::IsNullOrEmpty(v)) names.push_back(rt::ToText(v));
      }
      rs->Close();
    });
  }

  // Container documents.
  const KindPlaces places = PlacesOf(k);
  if (!places.container.empty()) {
    rt::Step(err, [&] {
      auto container = db->GetContainers()->Item(rt::Variant(places.container));
      if (!container) return;
      auto documents = container->Documents();
      for (int32_t i = 0; i < documents->Count(); ++i) {
        auto doc = documents->Item(rt::Variant(i));
        if (!doc || IsHiddenName(doc->Name)) continue;
        // Catalog spelling wins: with "Orders" already listed, a document "ORDERS " is not added
        // again.
        if (!IsNameInCollection(names, doc->Name)) names.push_back(doc->Name);
      }
    });
  }

  // The application store's objects, then the side file's.
  if (!places.sideFileType.empty()) {
    for (const std::u16string& name : ListApplicationObjectNames(db, places.sideFileType)) {
      bool present = false;
      // Compared without regard to case, so a stored "customers" is dropped when a document
      // "Customers" is in the list.
      for (const std::u16string& n : names) present = present || rt::TextEquals(n, name);
      if (!present) names.push_back(name);
    }
  }
  return names;
}

std::u16string LoadObjectDefinition(const ClassicWindowLink& link, objects::Database* db, std::u16string_view kind,
                                    std::u16string_view name, std::u16string& sourceName, std::u16string& message) {
  sourceName.clear();
  message.clear();
  if (!db) {
    message = u"No database open.";
    return {};
  }
  const std::u16string k = NormalizedKind(kind);
  // The query trims the name, but the messages, the fallbacks and the link get it as the caller
  // wrote it: "Nowhere " is reported as "Object [Nowhere ] not found."
  const std::u16string callerName(name);
  std::u16string definition;
  try {
    // Without the table this query throws; the catch below only sets a message, so the fallbacks
    // still get their turn.
    objects::RecordsetPtr rs =
        OpenSqlRecordset(*db, u"SELECT [SourceName], [ObjDefinition] FROM [_Quorindale_Objects] WHERE [ObjType] = " +
                                  SqlTextLiteral(k) + u" AND [ObjName] = " + SqlTextLiteral(rt::Trim(name)) + u";");
    if (!rs->IsEOF()) {
      const rt::Variant source = rs->GetFieldValue(0), text = rs->GetFieldValue(1);
      if (!source.isNull()) sourceName = rt::ToText(source);
      if (!text.isNull()) definition = rt::ToText(text);
    } else {
      message = u"Object [" + callerName + u"] not found.";
    }
    rs->Close();
  } catch (const rt::Error&) {
    message = u"Object catalog not initialized or object missing.";
  }

  // A row whose definition is blank comes here as well, not just a missing row. When a fallback
  // succeeds it clears the message left by the lookup; otherwise that message stays for the
  // caller.
  if (rt::Trim(definition).empty()) {
    if (k == u"FORM") {
      StoredFormDesign design;
      if (link.formDesignReader && link.formDesignReader(db, callerName, design)) {
        sourceName = design.recordSource;
        // Record source "Orders", button "cmdGo" and caption "Go!" give
        // "NativeDesignForm|Orders|Button:cmdGo|Caption:Go!".
        definition = u"NativeDesignForm|" + design.recordSource + u"|Button:" + design.buttonName + u"|Caption:" +
                     design.buttonCaption;
        message.clear();
        SetActiveForm(link, callerName, design.buttonName, design.buttonCaption);
      }
    } else if (k == u"MODULE") {
      definition = GetModuleSource(db, callerName);
      if (!rt::Trim(definition).empty()) {
        sourceName = u"MSysAccessStorage.VBA";
        message.clear();
        SetActiveModule(link, callerName);
      }
    }
    return definition;
  }
  // A catalog row has no separate button or caption, so empty ones are passed along with the
  // form's name.
  if (k == u"FORM") SetActiveForm(link, callerName, u"", u"");
  else if (k == u"MODULE") SetActiveModule(link, callerName);
  return definition;
}

}  // namespace vba
