/*
 * Lists, refreshes and creates table links through the TableDefs collection of the open database.
 * Listing and refreshing treat a closed database as having no links, while linking reports it as
 * an error. Refreshing collects one problem per failing link and carries on; linking stops at its
 * first failure and returns the reason in errorText.
 */
#include "classic/shell/linked_tables.h"

#include "automation/error.h"
#include "automation/text.h"
#include "classic/shell/shell_state.h"
#include "core/core_files.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"

namespace classic {

std::vector<std::u16string> ListLinkedTables(ShellState& s) {
  std::vector<std::u16string> entries;
  auto db = s.Database();
  if (!db) return entries;
  rt::ErrState ignored;
  for (int32_t i = 0; i < db->TableDefs->Count(); ++i)
    rt::Step(ignored, [&] {
      auto t = db->TableDefs->Item(rt::Variant(i));
      // An entry looks like "Depts|;DATABASE=back.accdb|Departments"; a table with an empty
      // Connect is local and left out.
      if (t && !t->Connect.empty()) entries.push_back(t->Name + u"|" + t->Connect + u"|" + t->SourceTableName);
    });
  return entries;
}

std::vector<std::u16string> RefreshLinkedTables(ShellState& s) {
  std::vector<std::u16string> problems;
  auto db = s.Database();
  if (!db) return problems;
  for (int32_t i = 0; i < db->TableDefs->Count(); ++i) {
    // Declared outside the try so that the handler can name the table. If Item itself throws, t is
    // still null and the index stands in: "[3]: " and the reason.
    std::shared_ptr<objects::TableDef> t;
    try {
      t = db->TableDefs->Item(rt::Variant(i));
      if (t && t->IsLinked()) t->RefreshLink();
    } catch (const rt::Error& e) {
      problems.push_back(u"[" + (t ? t->Name : rt::IntToText(i)) + u"]: " + e.description);
    }
  }
  return problems;
}

bool LinkExternalTable(ShellState& s, const std::u16string& localName, const std::u16string& externalPath,
                       const std::u16string& sourceTable, std::u16string& errorText) {
  errorText.clear();
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return false;
  // Tested before the collection is touched, so a wrong path leaves an existing link of that name
  // in place.
  if (!core::PlainFileExists(externalPath)) {
    errorText = u"Failed to link table: the external database was not found: " + externalPath;
    return false;
  }
  try {
    if (auto existing = db->TableDefs->Find(localName)) {
      if (!existing->IsLinked()) {
        errorText = u"Failed to link table: a local table named [" + rt::Trim(localName) + u"] already exists.";
        return false;
      }
      // The old link has to go before the new one is appended under the same name.
      db->TableDefs->Delete(existing->Name);
    }
    auto link = db->CreateTableDef(rt::Variant(localName), rt::Missing(), rt::Variant(sourceTable),
                                   rt::Variant(u";DATABASE=" + externalPath));
    db->TableDefs->Append(link);
  } catch (const rt::Error& e) {
    errorText = u"Failed to link table: " + e.description;
    return false;
  }
  rt::ErrState ignored;
  // The link is already appended here, so the outcome of this refresh does not change the result.
  rt::Step(ignored, [&] { db->TableDefs->Refresh(); });
  return true;
}

}  // namespace classic
