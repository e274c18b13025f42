// The core role's run: the core's state (the pipe, the queues, the open
// database and its engine, security and protected runtime) made here with
// the core's method table and the engine of the session the assembly point
// hands in, and kept for as long as the run lasts. Every handler reaches it
// through its call; nothing of it is process-wide.
#pragma once

#include <string_view>

namespace vba {
class Session;
}  // namespace vba

namespace core {

// Serves the host's pipe named on the command line (app::RunCore) for the
// session; returns the process's exit code.
int RunCoreRole(vba::Session& session, std::u16string_view commandLine);

}  // namespace core
