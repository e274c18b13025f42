/*
 * Checks a file through an engine made for this one call; once the open has succeeded, both the
 * normal and the failing path close the file before control goes back.
 */
#include "core/database_verification.h"

#include <memory>

#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"

namespace core {

int32_t VerifyDatabaseFile(std::u16string_view path, std::u16string& report,
                           std::shared_ptr<const sys::StopSignal> stop) {
  report.clear();
  auto engine = sql::NewEngine();
  engine->Stop = std::move(stop);
  // Outside the try because a failed open leaves nothing to close.
  objects::DatabasePtr db = engine->OpenDatabase(std::u16string(path), rt::Variant(false), rt::Variant(true));
  try {
    const int32_t errors = db->VerifyOnly(report);
    db->Close();
    return errors;
  } catch (...) {
    rt::IgnoreErrors(u"the check's own error is the one raised", [&db] { db->Close(); });
    throw;
  }
}

}  // namespace core
