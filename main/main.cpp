// Program entry of the one executable and its assembly point: prepares the
// shared module state, hides the secrets of database security from
// interpreted code, makes the session of the role (its engine runs statements
// through the SQL layer, sql::NewEngine), sets the application title and
// starts the role the command line names with it (the core role makes its own
// state, with the core's method table, from the session).
#include "app/program_entry.h"
#include "core/core_role.h"
#include "core/security_settings.h"
#include "reports/interpreter_services.h"
#include "selftest/self_test.h"
#include "sys/memory.h"
#include "vba/eval/outside_access.h"
#include "vba/session.h"

#ifdef QD_HAVE_HOST_WINDOW
#include "app/host/host_window.h"
#endif
#ifdef QD_HAVE_CLASSIC_WINDOW
#include "classic/shell/classic_window.h"
#include "forms/stored_designs.h"
#include "platform/win_pal.h"
#include "ui/qt_display.h"
#include "vba/object_catalog.h"
#endif

int main(int argc, char** argv) {
  sys::KeepFreedMemoryForReuse();
  app::InitModuleArrays();
  vba::HideEnvironmentVariables({core::kPepperVariable, core::kRuntimeKeyVariable});
  app::SetApplicationTitle(app::kApplicationTitle);
  // The session of the role this process runs; lives until the role ends.
  // Its interpreter runs code with the statement runner and writes QR codes
  // with the reports' writer.
  vba::Session session;
  reports::LendInterpreterServices(session.interpreter);
  app::RoleStarters starters;
  starters.core = [&session](std::u16string_view commandLine) { return core::RunCoreRole(session, commandLine); };
  starters.selfTest = [&session](const std::u16string& target, bool debugLines) {
    selftest::SelfTestOptions options;
    options.debugLines = debugLines;
    return selftest::RunLiveSelfTest(session, target, options);
  };
#ifdef QD_HAVE_HOST_WINDOW
  starters.hostWindow = [argc, argv] { return app::RunHostWindow(argc, argv); };
#endif
#ifdef QD_HAVE_CLASSIC_WINDOW
  starters.classic = [&session](bool runtimeMode, const std::u16string& path) {
    // The window's catalog reads the form designs its store keeps.
    session.classicLink.formDesignReader = &forms::ReadStoredDesignForCatalog;
    // The bell and the screen's metrics are the process's: one display serves
    // every window and every session of the role.
    platform::SetDisplayServices({ui::QtBeep, ui::QtSystemMetric});
    return classic::RunClassicWindow(session, runtimeMode, path);
  };
#endif
  return app::Main(app::BuildCommandLine(argc, argv), starters);
}
