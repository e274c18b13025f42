/*
 * Keeps and queries the register of attachment columns, one stored text per table with the column
 * names joined by bars. Adding and removing both read the entry through one helper, change the
 * text in memory and write the whole of it back through the application store. The query reads the
 * store directly, so it also works on a read-only database. Table and column names are trimmed and
 * lower-cased on every path, which lets plain text search find them. The flat-table name check
 * stands apart and looks at the name alone.
 */
#include "core/attachment_columns.h"

#include <string>

#include "app/core_state.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/open_database.h"

namespace core {

namespace {

// One table's register entry: the names trimmed and lower-cased, the
// payload trimmed.
struct RegisterEntry {
  std::u16string table, column, payload;
  bool found = false;
};

// Reads the entry for a change; false (nothing to do) with no database
// open, a read-only database or an empty name.
bool LoadRegisterEntry(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName,
                       RegisterEntry& e) {
  if (!IsDatabaseOpen(core) || core.ReadOnly) return false;
  e.table = rt::LowerCase(rt::Trim(tableName));
  e.column = rt::LowerCase(rt::Trim(columnName));
  if (e.table.empty() || e.column.empty()) return false;
  e.payload = rt::Trim(LoadAppObject(core, kAttachMetaType, e.table, e.found));
  return true;
}

// Bars are put around both sides so that only whole names match: in "photo|files" the column file
// is sought as "|file|" and not found. The column must already be lower-cased.
bool PayloadHas(std::u16string_view payload, const std::u16string& column) {
  return (u"|" + rt::LowerCase(payload) + u"|").find(u"|" + column + u"|") != std::u16string::npos;
}

}  // namespace

bool IsAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName) {
  const std::u16string table = rt::LowerCase(rt::Trim(tableName));
  const std::u16string column = rt::LowerCase(rt::Trim(columnName));
  if (table.empty() || column.empty()) return false;
  bool found = false;
  const std::u16string payload = LoadAppObject(core, kAttachMetaType, table, found);
  return found && !payload.empty() && PayloadHas(payload, column);
}

void RegisterAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName) {
  RegisterEntry e;
  // A column that is already listed causes no write, so registering twice leaves one entry.
  if (!LoadRegisterEntry(core, tableName, columnName, e) || PayloadHas(e.payload, e.column)) return;
  UpsertAppObject(core, kAttachMetaType, e.table, e.payload.empty() ? e.column : e.payload + u"|" + e.column);
}

void UnregisterAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName) {
  RegisterEntry e;
  if (!LoadRegisterEntry(core, tableName, columnName, e) || !e.found || e.payload.empty()) return;
  const std::u16string& payload = e.payload;
  const std::u16string& column = e.column;
  const std::u16string& table = e.table;
  std::u16string kept;
  size_t start = 0;
  // The bound includes the size so that the last piece is handled. For "a|b" the pieces start at 0
  // and 2; the start then becomes 4, past the size of 3, and the loop ends.
  while (start <= payload.size()) {
    size_t bar = payload.find(u'|', start);
    if (bar == std::u16string::npos) bar = payload.size();
    const std::u16string piece = rt::Trim(std::u16string_view(payload).substr(start, bar - start));
    // Empty pieces are dropped along with the column, so stray bars vanish when the text is
    // rebuilt.
    if (!piece.empty() && !rt::TextEquals(piece, column)) kept += (kept.empty() ? u"" : u"|") + piece;
    start = bar + 1;
  }
  if (kept.empty()) {
    DeleteAppObject(core, kAttachMetaType, table);
  } else {
    UpsertAppObject(core, kAttachMetaType, table, kept);
  }
}

bool IsAttachmentFlatTableName(std::u16string_view name) {
  // The fixed part takes 35 characters (2 + 32 + 1) and one more must follow. This test comes
  // first because the next ones index up to position 34.
  if (name.size() < 36) return false;
  if (rt::LowerChar(name[0]) != u'f' || name[1] != u'_' || name[34] != u'_') return false;
  for (size_t i = 2; i < 34; ++i) {
    const char16_t c = name[i];
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace core
