#include "core/database_verification.h"

#include <memory>

#include "automation/error.h"
#include "automation/variant.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"

namespace core {

int32_t VerifyDatabaseFile(std::u16string_view path, std::u16string& report) {
  report.clear();
  auto engine = NewStoppableEngine();
  objects::DatabasePtr db = engine->OpenDatabase(std::u16string(path), rt::Variant(false), rt::Variant(true));
  try {
    const int32_t errors = db->VerifyOnly(report);
    db->Close();
    return errors;
  } catch (...) {
    try {
      db->Close();
    } catch (const rt::Error&) {
    }
    throw;
  }
}

}  // namespace core
