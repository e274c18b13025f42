/*
 * Checks the design lock, the database and the module name before touching a store, then tries the
 * stores in turn until one accepts the text. The two probes lean opposite ways on failure: an
 * unreadable side file counts as holding the module, which stops the save, while an unreadable
 * storage table counts as no project, which moves it on to the catalog.
 */
#include "vba/module_saving.h"

#include "automation/error.h"
#include "automation/text.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/classic_link.h"
#include "vba/object_catalog.h"
#include "vba/project_writer.h"
#include "vba/storage_sql.h"

namespace vba {

namespace {

// True when the side file holds an entry of the module that readers would
// find before any other store (a reading that fails counts as holding it).
bool SideFileShadows(objects::Database* db, std::u16string_view moduleName) {
  std::u16string ignored;
  try {
    return LoadModuleFromAppStore(db, moduleName, ignored);
  } catch (const rt::Error&) {
    return true;
  }
}

}  // namespace

bool HasVbaProject(objects::Database& db) {
  rt::ErrState err;
  return rt::StepOr(err, false, [&] {
    objects::RecordsetPtr rs = OpenSqlRecordset(db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [Name] = 'dir';");
    const bool found = !rs->IsEOF();
    rs->Close();
    return found;
  });
}

bool SaveVbaModule(const ClassicWindowLink& link, objects::Database* db, std::u16string_view moduleName,
                   std::u16string_view sourceText, std::u16string& errorText) {
  if (IsDesignLocked(link, db)) {
    errorText = u"Design access denied: Cannot modify VBA code in compiled applications.";
    return false;
  }
  errorText.clear();
  if (!db) {
    errorText = u"No database is currently open.";
    return false;
  }
  if (rt::Trim(moduleName).empty()) {
    errorText = u"Module name cannot be empty.";
    return false;
  }
  if (SaveApplicationObject(db, u"Module", moduleName, sourceText, errorText)) return true;
  // errorText still carries the application store's refusal, so the caller learns why the save
  // stopped.
  if (AppSidecarExists(db) && SideFileShadows(db, moduleName)) return false;
  if (HasVbaProject(*db) && SaveModuleSource(db, db->Name, moduleName, sourceText, errorText)) return true;
  // The catalog reports into its own string so that the reason from an earlier store is not
  // overwritten.
  std::u16string catalogError;
  if (SaveCatalogObject(db, u"MODULE", moduleName, u"VBA", sourceText, catalogError)) return true;
  if (errorText.empty()) errorText = catalogError;
  return false;
}

}  // namespace vba
