#include "reports/classic_database.h"

#include <memory>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "reports/report_source.h"
#include "vba/object_catalog.h"

namespace reports {

namespace {

struct ClassicDatabaseModule {
  ClassicDatabaseHooks hooks;
  std::shared_ptr<objects::DBEngine> engine;  // the default open's engine, made on first use
  bool designLocked = false;
  bool runtimeMode = false;
};

ClassicDatabaseModule& ClassicDatabaseState() {
  static ClassicDatabaseModule* m = new ClassicDatabaseModule;
  return *m;
}

void DefaultCloseDatabase() {
  ClassicDatabaseModule& m = ClassicDatabaseState();
  if (auto db = objects::GetCurrentDatabase()) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { db->Close(); });
  }
  objects::SetCurrentDatabase(nullptr);
  m.designLocked = false;
}

bool DefaultOpenDatabaseFile(const std::u16string& path, std::u16string& message) {
  ClassicDatabaseModule& m = ClassicDatabaseState();
  message.clear();
  if (!m.engine) m.engine = std::make_shared<objects::DBEngine>();
  DefaultCloseDatabase();
  try {
    objects::DatabasePtr db = m.engine->OpenDatabase(path);
    if (!db) rt::Raise(3024, u"DBEngine.OpenDatabase", u"No database was opened.");
    objects::SetCurrentDatabase(db);
    m.designLocked = IsCompiledPackageDatabase(*db);
    return true;
  } catch (const rt::Error& e) {
    message = u"Cannot open database: " + e.description;
    return false;
  }
}

bool DefaultIsDesignLocked() { return ClassicDatabaseState().designLocked; }

}  // namespace

std::u16string CurrentDatabasePath() {
  const auto db = objects::GetCurrentDatabase();
  return db ? db->Name : std::u16string();
}

bool OpenDatabaseFile(const std::u16string& path, std::u16string& message) {
  const auto& hooks = ClassicDatabaseState().hooks;
  return hooks.openDatabaseFile ? hooks.openDatabaseFile(path, message) : DefaultOpenDatabaseFile(path, message);
}

void CloseDatabase() {
  const auto& hooks = ClassicDatabaseState().hooks;
  hooks.closeDatabase ? hooks.closeDatabase() : DefaultCloseDatabase();
}

bool IsDesignLocked() {
  const auto& hooks = ClassicDatabaseState().hooks;
  return hooks.isDesignLocked ? hooks.isDesignLocked() : DefaultIsDesignLocked();
}

void SetRuntimeMode(bool on) { ClassicDatabaseState().runtimeMode = on; }

bool IsRuntimeMode() { return ClassicDatabaseState().runtimeMode; }

bool FindStartupForm(std::u16string& formName) {
  formName.clear();
  if (!objects::GetCurrentDatabase()) return false;
  const std::vector<std::u16string> forms = vba::ListCatalogObjects(u"FORM");
  if (forms.empty()) return false;
  for (std::u16string_view candidate : {u"Startup", u"Main", u"Switchboard", u"Home", u"frmMain"}) {
    for (const std::u16string& f : forms) {
      if (rt::TextEquals(f, candidate)) {
        formName = f;
        return true;
      }
    }
  }
  formName = forms.front();
  return true;
}

bool IsCompiledPackageDatabase(objects::Database& db) {
  if (EndsWithText(db.Name, u".accde") || EndsWithText(db.Name, u".mde")) return true;
  rt::ErrState ignored;
  return rt::StepOr(ignored, false, [&] {
    if (!db.TableDefs || !db.TableDefs->Find(u"MSysAppInfo")) return false;
    auto rs = OpenReportRows(db, u"SELECT PropVal FROM MSysAppInfo WHERE PropName = 'IsCompiledLocked'");
    RecordsetCloser closer(rs);
    if (rs->IsEOF()) return false;
    return rt::TextEquals(rt::Trim(rt::TextOrDefault(rs->GetFieldValue(0), u"")), u"TRUE");
  });
}

void InstallClassicDatabaseHooks(const ClassicDatabaseHooks& hooks) { ClassicDatabaseState().hooks = hooks; }

}  // namespace reports
