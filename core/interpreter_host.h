// The interpreter's way to the host window: the dialogs and open requests of
// interpreted code that runs for the web interface travel as "ui." requests
// over the core's pipe (app::SendHostRequest), which keeps serving other
// requests while it waits. The executable installs it once at start-up.
#pragma once

namespace core {

void InstallInterpreterHost();

}  // namespace core
