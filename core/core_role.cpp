/*
 * Fills a fresh CoreState from the session, then hands control to app::RunCore. The state borrows
 * the session's interpreter by address, so the session must outlive the run.
 */
#include "core/core_role.h"

#include "app/core_main.h"
#include "app/core_state.h"
#include "core/method_table.h"
#include "engine/objects/dbengine.h"
#include "vba/session.h"

namespace core {

int RunCoreRole(vba::Session& session, std::u16string_view commandLine) {
  app::CoreState core;
  core.Methods = BuildCoreMethods();
  core.SessionEngine = session.SharedEngine();
  core.Interpreter = &session.interpreter;
  return app::RunCore(core, commandLine);
}

}  // namespace core
