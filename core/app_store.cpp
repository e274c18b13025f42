/*
 * Gives the rest of the core its access to the stored application objects, over the vba store
 * functions. Writes and deletes need an open, writable database and do nothing otherwise; reads
 * come from the protected runtime's memory when one is active, else from the store, else for
 * window types from the side file. Module code read for runs is also held per core, so repeated
 * runs can reuse it. Upserts and deletes made here drop the held entry, and changes made elsewhere
 * are noticed by comparing the engine and its change count.
 */
#include "core/app_store.h"

#include <unordered_map>

#include "app/core_state.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/internal_tables.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "engine/storage/file_engine.h"
#include "vba/app_object_store.h"

namespace core {

// The stored modules the core's runs last read. Each stands while the file's
// engine it was read from is the same and that file's pages have not moved
// since.
struct HeldModuleStore {
  struct Module {
    vba::ModuleCode code;
    // Weak, so a held module does not keep a closed engine alive. Once that engine is gone the
    // lock gives null, which cannot match a live engine, even one placed at the same address.
    std::weak_ptr<storage::FileEngine> engine;
    uint64_t changes = 0;
  };
  // Key: the module's name, upper-cased.
  std::unordered_map<std::u16string, Module> modules;
};

namespace {

using HeldModule = HeldModuleStore::Module;
using HeldModuleMap = decltype(HeldModuleStore::modules);

// The map is made on first use and belongs to the core state, so each core holds its own modules.
HeldModuleMap& HeldModules(app::CoreState& core) {
  if (!core.HeldModules) core.HeldModules = std::make_shared<HeldModuleStore>();
  return core.HeldModules->modules;
}

void ForgetHeldModule(app::CoreState& core, std::u16string_view type, std::u16string_view name) {
  // The key must be built just as in StoredModuleCode, trimmed and then upper-cased, or the stale
  // entry would not be found.
  if (rt::TextEquals(type, u"module")) HeldModules(core).erase(rt::UpperCase(rt::Trim(name)));
}

}  // namespace

std::shared_ptr<objects::Recordset> AppStoreTableName(app::CoreState& core, std::u16string& name) {
  name.clear();
  auto db = CoreDatabase(core);
  return db ? vba::OpenAppStoreTable(*db, name) : nullptr;
}

void EnsureAppStoreTable(app::CoreState& core) {
  auto db = CoreDatabase(core);
  if (!db || !IsDatabaseWritable(core)) return;
  // A named local, so that it lasts until the store call below has finished; an unnamed temporary
  // would already be destroyed by then.
  const OwnTableWriter writer(kAppStoreTable);
  vba::EnsureStoreTable(*db);
}

void UpsertAppObject(app::CoreState& core, std::u16string_view type, std::u16string_view name,
                     std::u16string_view payload) {
  auto db = CoreDatabase(core);
  if (!db || !IsDatabaseWritable(core)) return;
  const OwnTableWriter writer(kAppStoreTable);
  // Dropped before the write, so no held code survives even when the write raises.
  ForgetHeldModule(core, type, name);
  vba::UpsertStoredObject(*db, type, name, payload);
}

std::u16string LoadAppObject(app::CoreState& core, std::u16string_view type, std::u16string_view name, bool& found) {
  found = false;
  auto db = CoreDatabase(core);
  if (!db) return {};
  const app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  if (p.active) {
    std::u16string result;
    if (rt::TextEquals(type, u"form")) {
      result = FindLoadedObject(p.formNames, p.formTexts, p.formCount, name);
    } else if (rt::TextEquals(type, u"report")) {
      result = FindLoadedObject(p.reportNames, p.reportTexts, p.reportCount, name);
    } else if (rt::TextEquals(type, u"module")) {
      result = FindLoadedObject(p.moduleNames, p.moduleTexts, p.moduleCount, name);
    } else if (rt::TextEquals(type, u"config")) {
      result = p.configText;
    }
    // The loaded lists give only a text, so here an empty text means not found, unlike the store,
    // which reports found by itself.
    found = !result.empty();
    return result;
  }
  std::u16string result = vba::LoadStoredObject(*db, type, name, found);
  // Forms and modules the classic window kept in the side file beside the
  // database are read where the store does not hold them.
  if (!found && IsWindowObjectType(type)) {
    rt::ErrState ignored;  // an unreadable side file holds nothing
    rt::Step(ignored, [&] { found = vba::LoadApplicationObject(db.get(), type, name, result); });
  }
  return result;
}

bool DeleteAppObject(app::CoreState& core, std::u16string_view type, std::u16string_view name) {
  auto db = CoreDatabase(core);
  if (!db || !IsDatabaseWritable(core)) return false;
  const OwnTableWriter writer(kAppStoreTable);
  ForgetHeldModule(core, type, name);
  return vba::DeleteStoredObject(*db, type, name);
}

// Returns a module's code for a run, from the held entry when nothing has moved. Without an open
// database, or in a protected runtime, it goes through LoadAppObject and holds nothing.
vba::ModuleCode StoredModuleCode(app::CoreState& core, std::u16string_view name) {
  auto db = CoreDatabase(core);
  if (!db || !db->IsOpen || core.ProtectedRuntime.active) {
    bool found = false;
    return vba::ModuleCode(LoadAppObject(core, u"Module", name, found));
  }
  HeldModuleMap& held = HeldModules(core);
  const std::u16string key = rt::UpperCase(rt::Trim(name));
  {
    // What another process or Database object wrote is taken in first: the
    // file is opened again (a new engine) when it moved.
    const objects::CommittedRead look(*db);
  }
  auto it = held.find(key);
  // Both must match: the same engine object and the same change count. A module held at count 7 is
  // read again once the engine stands at 8.
  if (it != held.end() && db->Engine && it->second.engine.lock() == db->Engine &&
      it->second.changes == db->Engine->changes)
    return it->second.code;
  bool found = false;
  std::u16string text = vba::LoadStoredObject(*db, u"Module", rt::Trim(name), found);
  if (!found || !db->Engine) {
    // Not in the store (the older side file is not watched): read each time.
    if (it != held.end()) held.erase(it);
    return vba::ModuleCode(LoadAppObject(core, u"Module", name, found));
  }
  // The same text keeps its image; a changed one is a new module.
  if (it == held.end() || it->second.code.Text() != text)
    it = held.insert_or_assign(key, HeldModule{vba::ModuleCode(std::move(text)), {}, 0}).first;
  // Renewed even when the text was unchanged. After a change to some other object, the module read
  // again at count 8 keeps its code and is stamped 8, so the next call returns it without reading
  // the store.
  it->second.engine = db->Engine;
  it->second.changes = db->Engine->changes;
  return it->second.code;
}

// Names the types the side file may hold; the configuration is not among them, so LoadAppObject
// never looks there for it.
bool IsWindowObjectType(std::u16string_view type) {
  return rt::TextEquals(type, u"form") || rt::TextEquals(type, u"report") || rt::TextEquals(type, u"module");
}

bool HasEmbeddedAppStore(app::CoreState& core) {
  std::u16string table;
  // Opening the table is itself the test for its presence; no record is read.
  auto rs = AppStoreTableName(core, table);
  CloseQuietly(rs);
  return rs != nullptr;
}

// Replaces the characters Windows forbids in file names, since unpacking uses the result as one.
// Each becomes one underscore: Q1/Q2: Sales gives Q1_Q2_ Sales. Different names can therefore
// meet, as A/B and A:B both give A_B.
std::u16string SanitizeObjectName(std::u16string_view name) {
  std::u16string out = rt::Trim(name);
  for (char16_t& c : out) {
    switch (c) {
      case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        c = u'_';
        break;
      default: break;
    }
  }
  return out;
}

// The first name that matches wins. The index is held below the count and both vector sizes, so
// lists of unequal length are read only as far as all three reach.
std::u16string FindLoadedObject(const std::vector<std::u16string>& names, const std::vector<std::u16string>& texts,
                                int32_t count, std::u16string_view name) {
  for (int32_t i = 0; i < count && static_cast<size_t>(i) < names.size() && static_cast<size_t>(i) < texts.size();
       ++i)
    if (rt::TextEquals(names[static_cast<size_t>(i)], name)) return texts[static_cast<size_t>(i)];
  return {};
}

// Joins the protected runtime's module texts into one source, the named module first and the rest
// in list order. With Util, Form_Main and Start loaded, asking for Start gives Start, a blank
// line, then Util.
std::u16string CollectStandardModuleCode(app::CoreState& core, std::u16string_view moduleName) {
  const app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  std::u16string code;
  if (!moduleName.empty()) code = FindLoadedObject(p.moduleNames, p.moduleTexts, p.moduleCount, moduleName);
  for (int32_t i = 0; i < p.moduleCount && static_cast<size_t>(i) < p.moduleNames.size(); ++i) {
    const std::u16string& n = p.moduleNames[static_cast<size_t>(i)];
    // Already placed at the front, so taking it again would define its procedures twice.
    if (rt::TextEquals(n, moduleName)) continue;
    const std::u16string lower = rt::LowerCase(n);
    // Modules belonging to a form or report are left out, unless one was asked for by name above.
    if (lower.starts_with(u"form_") || lower.starts_with(u"report_")) continue;
    if (!code.empty()) code += u"\r\n\r\n";
    code += p.moduleTexts[static_cast<size_t>(i)];
  }
  return code;
}

}  // namespace core
