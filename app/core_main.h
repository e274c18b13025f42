// The life of the core process: arguments, state reset, connecting to the
// host's pipe, the hello handshake, the main loop and closing down.
//
//   quorindale --pipe <name> --session <id> --parent <pid>
//
// <name> is the logical pipe name ("\\.\pipe\Quorindale.<id>"), mapped to a
// private socket, or an absolute socket path used as it is.
#pragma once

#include <string>
#include <string_view>

#include "app/version.h"

namespace app {

struct CoreState;

// The build the core announces in core.hello.
inline constexpr std::u16string_view kCoreBuild = kStudioVersion;

// The 74 names that core.hello announces, in order.
std::u16string_view CoreCapabilityList();

// Exit codes of the core process.
inline constexpr int kCoreExitFailed = 1;  // no pipe, no handshake, or a fatal error
inline constexpr int kCoreExitUsage = 2;   // "--pipe" without a name
inline constexpr int kCoreExitStreamLost = 3;  // the connection to the host broke or hung up

// Runs the core on core (its state for this run, reset first) until it is
// told or forced to stop; returns the process's exit code when finished: 0 after core.shutdown or the host's exit,
// kCoreExitStreamLost when the connection broke or hung up (a bad frame
// header, an incomplete frame, the host closing its end), kCoreExitFailed
// when the pipe could not be reached, the handshake failed or a fatal error
// ended it (each also said on standard error). Without a "--pipe" value it says so
// and returns kCoreExitUsage at once, logging nothing.
int RunCore(CoreState& core, std::u16string_view commandLine);

// The value after switch + " " (switch found ignoring case, first
// occurrence): leading blanks skipped; a value in double quotes is the text
// between them ("" for empty quotes or a missing closing quote); otherwise
// the text up to the next blank.
std::u16string GetCommandLineValue(std::u16string_view commandLine, std::u16string_view switchName);

// The leading decimal number of text (blanks ignored, 0 when none), rounded
// half to even; 0 when it does not fit 32 bits.
int32_t LeadingProcessId(std::u16string_view text);

// The core.hello notification for the session token.
std::u16string BuildCoreHello(std::u16string_view sessionToken);

// Writes core.hello and reads exactly one frame, which must be the host's
// hello: its method is "host.hello" (ignoring case). Nothing else of it is
// read.
bool SendCoreHello(CoreState& core);

// Stops the reader, closes the open database (by member name; a failure is
// logged), releases it and the engine, and closes the pipe and the parent
// watch.
void CloseCorePipe(CoreState& core);

// True when the core's host process is known and has ended.
bool HasParentExited(const CoreState& core);

}  // namespace app
