// Requests from the core to the host (message box, input box, opening an
// object in the page). The core writes a request with the id "s-<n>" and
// keeps serving while it waits: it pumps the pipe, answers control methods
// and dispatches requests that arrive meanwhile. Waits nest; each waits for
// its own id only.
#pragma once

#include <string>
#include <string_view>

namespace app {

struct CoreState;

// Sends {"jsonrpc":"2.0","id":"s-<n>","method":<method>,"params":<params>,
// "meta":{"operationId":<operationId>}} and returns the whole text of the
// host's answer (its id compared ignoring case), or "" when the core stopped
// first (shutdown, hang-up, the host's exit) or when the request is too
// large for a frame (it is not sent then, and the crash log says so). When
// the request being served must stop (an op.cancel of its operation, the
// core's end while it waits) the wait raises error 18 (rt::RaiseStopped).
// The request travels on core's pipe. There is no time-out. params must be a JSON value; an empty text is sent
// as {}.
std::u16string SendHostRequest(CoreState& core, std::u16string_view method, std::u16string_view params,
                               std::u16string_view operationId);

}  // namespace app
