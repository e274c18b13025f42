/*
 * Keeps application objects, each a type, a name and a text payload, as rows of a table inside the
 * database, with a side file as a second source for reading. The lower functions work on the table
 * through recordsets that they open, scan from the first row and close again. The upper three add
 * the checks: saving writes to the table alone and reports refusals as a message, loading tries
 * the table before the side file, and listing merges both. Names and types are compared without
 * regard to case.
 */
#include "vba/app_object_store.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "sys/clock.h"
#include "vba/app_side_file.h"

namespace vba {

namespace {

std::shared_ptr<objects::Recordset> OpenStoreRows(objects::Database& db, std::u16string_view table) {
  rt::Arg args[1] = {rt::Variant(std::u16string(table))};
  const rt::Variant v = db.OpenRecordset(rt::Args(args));
  // A result that is no object, or an object of another class, gives null and is raised under
  // 3078, a number that OpenAppStoreTable takes as a reason to try the next table name.
  auto rs = v.isObject() ? std::dynamic_pointer_cast<objects::Recordset>(v.object()) : nullptr;
  if (!rs) rt::Raise(rt::OnBase(3078), u"Database.OpenRecordset", u"No rows could be opened for " + std::u16string(table) + u".");
  return rs;
}

std::u16string StoreField(objects::Recordset& rs, std::u16string_view field) {
  return rt::TextOrDefault(rs.GetFields()->Item(rt::Variant(std::u16string(field)))->Value(), u"");
}

void SetStoreField(objects::Recordset& rs, std::u16string_view field, std::u16string_view value) {
  rs.GetFields()->Item(rt::Variant(std::u16string(field)))->SetValue(rt::Variant(std::u16string(value)));
}

void CloseStoreRows(const std::shared_ptr<objects::Recordset>& rs) {
  if (!rs) return;
  // Swallowing the error also keeps a failed close from replacing the error or result the caller
  // already has.
  rt::ErrState ignored;  // a close that fails leaves nothing to undo
  rt::Step(ignored, [&] { rs->Close(); });
}

// Moves to the first row of the object (trimmed type and name equal
// ignoring case); false at the end.
bool SeekStoredObject(objects::Recordset& rs, std::u16string_view type, std::u16string_view name) {
  // Scans forward from the current row without rewinding, so pass a freshly opened recordset. Only
  // the stored values are trimmed here; a name with outer blanks would never match, which is why
  // the callers above trim it first.
  for (; !rs.IsEOF(); rs.MoveNext()) {
    const bool typeMatches = rt::TextEquals(rt::Trim(StoreField(rs, u"ObjType")), type);
    const bool nameMatches = rt::TextEquals(rt::Trim(StoreField(rs, u"ObjName")), name);
    if (typeMatches && nameMatches) return true;
  }
  return false;
}

std::u16string StoreTimeStamp() {
  const sys::LocalTime t = sys::LocalNow();
  auto two = [](int n) { return (n < 10 ? u"0" : u"") + rt::IntToText(n); };
  return rt::IntToText(t.year) + u"-" + two(t.month) + u"-" + two(t.day) + u"T" + two(t.hour) + u":" + two(t.minute) +
         u":" + two(t.second);
}

// The store's operations change rows of the database object the callers
// hold as a const pointer for the side file's path.
objects::Database& StoreOf(const objects::Database& db) { return const_cast<objects::Database&>(db); }

}  // namespace

std::shared_ptr<objects::Recordset> OpenAppStoreTable(objects::Database& db, std::u16string& name) {
  name.clear();
  // The first table that opens is the one used, even if it has no rows; the two are not merged.
  // With neither present the result is null and the name stays empty.
  for (std::u16string_view table : {kAppStoreTable, kOlderAppStoreTable}) {
    try {
      auto rs = OpenStoreRows(db, table);
      name = table;
      return rs;
    } catch (const rt::Error& e) {
      // A missing table (or a database with no file open, whose store is
      // its side file): try the next name. Any other failure (a damaged
      // table, a lock) is the caller's to report.
      if (!rt::IsError(e, 3078) && !rt::IsError(e, 3420)) throw;
    }
  }
  return nullptr;
}

void EnsureStoreTable(objects::Database& db) {
  // Without a TableDefs collection the table cannot be looked up, so creation is simply tried and
  // its failure ignored.
  if (db.TableDefs && db.TableDefs->ContainsName(std::u16string(kAppStoreTable))) return;
  rt::ErrState ignored;  // refused under the design lock: the write that follows says so
  rt::Step(ignored, [&] {
    rt::Arg args[1] = {rt::Variant(std::u16string(kCreateAppStoreTable))};
    db.Execute(rt::Args(args));
  });
}

void UpsertStoredObject(objects::Database& db, std::u16string_view type, std::u16string_view name,
                        std::u16string_view payload) {
  // Must come before the open, which raises if the table is missing. Writes go to kAppStoreTable
  // only, even when reading had fallen back to the older table.
  EnsureStoreTable(db);
  auto rs = OpenStoreRows(db, kAppStoreTable);
  try {
    if (SeekStoredObject(*rs, type, name)) {
      rs->Edit();
    } else {
      rs->AddNew();
      // The key is built for new rows only: type "Form" and name "Main" give "Form:Main". An
      // existing row found in another letter case keeps its key, while its type and name take the
      // new spelling.
      SetStoreField(*rs, u"ObjKey", std::u16string(type) + u":" + std::u16string(name));
    }
    SetStoreField(*rs, u"ObjType", type);
    SetStoreField(*rs, u"ObjName", name);
    SetStoreField(*rs, u"Payload", payload);
    SetStoreField(*rs, u"UpdatedUtc", StoreTimeStamp());
    // Commits the fields set since Edit or AddNew; until then they are only buffered in the
    // recordset.
    rs->Update();
  } catch (...) {
    CloseStoreRows(rs);
    throw;
  }
  // Unlike the close in the error path, a failure here reaches the caller.
  rs->Close();
}

std::u16string LoadStoredObject(objects::Database& db, std::u16string_view type, std::u16string_view name,
                                bool& found) {
  found = false;
  std::u16string table;
  // Opening happens outside the guarded step, so a damaged or locked table raises an error instead
  // of looking like a missing object.
  auto rs = OpenAppStoreTable(db, table);
  if (!rs) return {};
  std::u16string result;
  rt::ErrState ignored;  // a row that cannot be read ends the search with what was found
  rt::Step(ignored, [&] {
    if (SeekStoredObject(*rs, type, name)) {
      result = StoreField(*rs, u"Payload");
      // Set after the payload is read, so a failing read reports not found. The flag also tells an
      // empty payload from a missing object.
      found = true;
    }
  });
  CloseStoreRows(rs);
  return result;
}

bool DeleteStoredObject(objects::Database& db, std::u16string_view type, std::u16string_view name) {
  std::u16string table;
  auto rs = OpenAppStoreTable(db, table);
  if (!rs) return false;
  bool deleted = false;
  rt::ErrState ignored;  // a row that cannot be read or deleted stays
  rt::Step(ignored, [&] {
    if (SeekStoredObject(*rs, type, name)) {
      rs->Delete();
      // Reached only if Delete did not raise; just the first matching row is removed.
      deleted = true;
    }
  });
  CloseStoreRows(rs);
  return deleted;
}

std::vector<std::u16string> ListStoredObjectNames(objects::Database& db, std::u16string_view type) {
  std::vector<std::u16string> names;
  std::u16string table;
  auto rs = OpenAppStoreTable(db, table);
  if (!rs) return names;
  rt::ErrState ignored;  // rows that cannot be read end the list
  // Names gathered before a failing row are kept, so the list may be partial. Duplicate rows give
  // duplicate names.
  rt::Step(ignored, [&] {
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (!rt::TextEquals(rt::Trim(StoreField(*rs, u"ObjType")), type)) continue;
      std::u16string name = rt::Trim(StoreField(*rs, u"ObjName"));
      if (!name.empty()) names.push_back(std::move(name));
    }
  });
  CloseStoreRows(rs);
  return names;
}

// Returns false with a message for each refusal and for any rt::Error from the store; other
// exceptions pass through. On success the message is left untouched.
bool SaveApplicationObject(const objects::Database* db, std::u16string_view type, std::u16string_view name,
                           std::u16string_view payload, std::u16string& message) {
  if (!db) {
    message = u"Database is not open.";
    return false;
  }
  if (rt::Trim(name).empty()) {
    message = u"Object name cannot be empty.";
    return false;
  }
  if (!db->Updatable()) {
    message = u"Cannot save " + std::u16string(type) + u" [" + std::u16string(name) +
              u"]: the database is open read-only. Open it for editing and save again.";
    return false;
  }
  try {
    UpsertStoredObject(StoreOf(*db), type, rt::Trim(name), payload);
  } catch (const rt::Error& e) {
    message = u"Cannot save " + std::u16string(type) + u" [" + std::u16string(name) +
              u"] into the database's application store: " + e.description;
    return false;
  }
  return true;
}

bool LoadApplicationObject(const objects::Database* db, std::u16string_view type, std::u16string_view name,
                           std::u16string& payload) {
  if (!db || rt::Trim(name).empty()) return false;
  bool found = false;
  // Errors other than a missing store can still be raised from here, despite the bool result. The
  // payload is written only when true is returned.
  std::u16string stored = LoadStoredObject(StoreOf(*db), type, rt::Trim(name), found);
  if (found) {
    payload = std::move(stored);
    return true;
  }
  if (!AppSidecarExists(db)) return false;
  AppObjectEntries entries;
  int32_t count = 0;
  ReadAppObjectsIndex(db, entries, count);
  for (const AppObjectEntry& e : entries) {
    if (rt::TextEquals(e.name, name) && rt::TextEquals(e.type, type)) {
      payload = e.payload;
      return true;
    }
  }
  return false;
}

std::vector<std::u16string> ListApplicationObjectNames(const objects::Database* db, std::u16string_view type) {
  if (!db) return {};
  std::vector<std::u16string> names = ListStoredObjectNames(StoreOf(*db), type);
  // Fixed before the loop so that side-file names are compared with store names only, not with
  // each other. With "Main" stored and " main" and "Extra" in the side file, the result is "Main",
  // "Extra".
  const size_t stored = names.size();
  for (std::u16string& name : ListAppObjectNames(db, type)) {
    bool present = false;
    for (size_t i = 0; i < stored && !present; ++i) present = rt::TextEquals(names[i], rt::Trim(name));
    if (!present) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vba
