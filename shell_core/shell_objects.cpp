/*
 * Tells the design paths whether a design write is refused and which table and query names are
 * visible. Both lists are read from the open database on each call and swallow errors, so an empty
 * list can mean no database, no visible names or a failed read.
 */
#include "shell_core/shell_objects.h"

#include "automation/error.h"
#include "automation/text.h"
#include "core/internal_tables.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "shell_core/shell_state.h"

namespace classic {

// The refusal of a design write, or "" when design is allowed.
std::u16string DesignRefusal(const ShellState& s, std::u16string_view lockedText) {
  if (!IsDesignRefused(s)) return {};
  // The lock comes before the role, so when both apply the caller's own text is shown.
  if (IsDesignLocked(s)) return std::u16string(lockedText);
  return u"Design access denied: your account's role does not allow design changes.";
}

std::vector<std::u16string> ListTableNames(const ShellState& s) {
  std::vector<std::u16string> names;
  auto db = s.Database();
  if (!db) return names;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    for (int32_t i = 0; i < db->TableDefs->Count(); ++i) {
      // Each item has its own step: a definition that raises is skipped and the rest are still
      // listed. The outer step covers a failing Count.
      rt::Step(ignored, [&] {
        auto t = db->TableDefs->Item(rt::Variant(i));
        if (!t) return;
        const std::u16string& name = t->Name;
        if (catalog::StartsWithFolded(name, u"MSys") || catalog::StartsWithFolded(name, u"~TMP") ||
            catalog::StartsWithFolded(name, u"_Quorindale_") || core::IsInternalTableName(name))
          return;
        names.push_back(name);
      });
    }
  });
  return names;
}

std::vector<std::u16string> ListQueryNames(const ShellState& s) {
  std::vector<std::u16string> names;
  auto db = s.Database();
  if (!db) return names;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto queries = db->GetQueryDefs();
    for (int32_t i = 0; i < queries->Count(); ++i) {
      rt::Step(ignored, [&] {
        auto q = queries->Item(rt::Variant(i));
        if (!q) return;
        if (catalog::StartsWithFolded(q->Name, u"~") || catalog::StartsWithFolded(q->Name, u"MSys")) return;
        names.push_back(q->Name);
      });
    }
  });
  return names;
}

}  // namespace classic
