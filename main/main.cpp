// Program entry of the one executable and its assembly point: prepares the
// shared module state, installs the SQL layer into the object layer (once,
// before any database opens) and the interpreter's services, hides the
// secrets of database security from interpreted code, makes the session of
// the role, sets the application title and starts the role the command line
// names with it (the core role makes its own state, with the core's method
// table, from the session).
#include "app/program_entry.h"
#include "core/core_role.h"
#include "core/security_settings.h"
#include "engine/sql/sql_layer.h"
#include "reports/interpreter_services.h"
#include "selftest/self_test.h"
#include "sys/memory.h"
#include "vba/eval/outside_access.h"
#include "vba/exec/procedure_runner.h"
#include "vba/session.h"

#ifdef QD_HAVE_HOST_WINDOW
#include "app/host/host_window.h"
#endif
#ifdef QD_HAVE_CLASSIC_WINDOW
#include "classic/shell/classic_window.h"
#endif

int main(int argc, char** argv) {
  sys::KeepFreedMemoryForReuse();
  app::InitModuleArrays();
  sql::InstallSqlLayer();
  vba::HideEnvironmentVariables({core::kPepperVariable, core::kRuntimeKeyVariable});
  reports::InstallInterpreterServices();
  vba::InstallStatementRunner();
  app::SetApplicationTitle(app::kApplicationTitle);
  // The session of the role this process runs; lives until the role ends.
  vba::Session session;
  app::RoleStarters starters;
  starters.core = [&session](std::u16string_view commandLine) { return core::RunCoreRole(session, commandLine); };
  starters.selfTest = [&session](const std::u16string& target, bool debugLines) {
    return selftest::RunLiveSelfTest(session, target, selftest::SelfTestOptions{debugLines, false});
  };
#ifdef QD_HAVE_HOST_WINDOW
  starters.hostWindow = [argc, argv] { return app::RunHostWindow(argc, argv); };
#endif
#ifdef QD_HAVE_CLASSIC_WINDOW
  starters.classic = [&session](bool runtimeMode, const std::u16string& path) {
    return classic::RunClassicWindow(session, runtimeMode, path);
  };
#endif
  return app::Main(app::BuildCommandLine(argc, argv), starters);
}
