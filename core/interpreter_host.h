// The interpreter's way to the host window: the dialogs and open requests of
// interpreted code that runs for the web interface travel as "ui." requests
// over the pipe of the core the run is for (app::SendHostRequest), which
// keeps serving other requests while it waits. Each run of the core lends
// it to the interpreter for as long as it lasts (CoreRunScope).
#pragma once

#include "vba/eval/host_ui.h"
#include "vba/exec/run_limits.h"

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// Sends the interpreter's host requests over core's pipe; core outlives it.
// A wait that the request's cancel ends raises error 18 and cancels the run.
// Sends over the core's pipe; a wait the request's cancel ended cancels the
// run of session too.
vba::HostRequestSender HostRequestSenderFor(app::CoreState& core, vba::RunLimits& limits);

}  // namespace core
