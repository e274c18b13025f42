/*
 * Passes a verify-and-repair request to the engine for a given path, or to the open database for a
 * blank one, and lets their errors through uncaught.
 */
#include "shell_core/self_healing.h"

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "shell_core/shell_state.h"

namespace classic {

int32_t RunSelfHealingDiagnostic(ShellState& s, const std::u16string& databasePath, std::u16string& errorText) {
  errorText.clear();
  const std::u16string path = rt::Trim(databasePath);
  if (!path.empty()) {
    if (!s.classicEngine) InitDatabaseEngine(s);
    const rt::Variant result = rt::CallMember(rt::Variant(s.classicEngine), u"VerifyAndRepairDatabase",
                                              rt::CallKind::Method, {rt::Variant(path), rt::Variant(errorText)});
    return rt::ToLong(result);
  }
  auto db = s.Database();
  if (!db) {
    // Here 0 means that nothing was checked; errorText tells it apart from a check that repaired
    // nothing.
    errorText = u"No database open.";
    return 0;
  }
  const rt::Variant result =
      rt::CallMember(rt::Variant(db), u"VerifyAndRepair", rt::CallKind::Method, {rt::Variant(errorText)});
  return rt::ToLong(result);
}

}  // namespace classic
