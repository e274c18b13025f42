/*
 * Runs the core's whole life from its command line to its exit code. RunCore reads the switches,
 * opens the watch of the host process, connects to the pipe and exchanges the hello frames; then
 * the control channel's reader thread starts and the main loop serves until it is told to stop.
 * The order matters: the handshake reads the pipe itself, so it has to finish before the reader
 * takes the pipe over. Once the state has been reset, each return passes through CloseCorePipe,
 * which closes the database before the pipe.
 */
#include "app/core_main.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "app/core_loop.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/socket.h"

namespace app {

namespace {

// The inside of a JSON array, without its brackets: BuildCoreHello copies it in unescaped, so each
// name needs its quotes and the last one no comma.
constexpr std::u16string_view kCapabilities =
    u"\"db.open\",\"db.close\",\"db.verifyOnly\",\"db.backup\",\"db.compact\",\"db.smartCompact\","
    u"\"db.exportBundle\",\"db.splitDatabase\",\"link.list\",\"link.inspectSource\",\"link.attach\","
    u"\"link.refresh\",\"schema.listTables\",\"schema.getTable\",\"schema.createTable\",\"schema.alterTable\","
    u"\"schema.dropTable\",\"schema.createIndex\",\"schema.dropIndex\",\"data.queryPage\",\"data.insertRow\","
    u"\"data.updateRowByKey\",\"data.deleteRowByKey\",\"data.applyChanges\",\"data.exportDelimited\","
    u"\"data.importDelimited\",\"sql.describe\",\"query.list\",\"query.getDef\",\"query.saveDef\","
    u"\"query.deleteDef\",\"query.validate\",\"query.executeCommand\",\"rel.list\",\"rel.create\",\"rel.alter\","
    u"\"rel.delete\",\"expr.eval\",\"module.run\",\"module.listProcs\",\"app.listObjects\",\"app.getForm\","
    u"\"app.saveForm\",\"app.getReport\",\"app.saveReport\",\"app.getModule\",\"app.saveModule\","
    u"\"app.deleteObject\",\"app.getConfig\",\"app.saveConfig\",\"app.packToDb\",\"app.unpackFromDb\","
    u"\"app.exportProtected\",\"app.listSnapshots\",\"app.getSnapshot\",\"app.restoreSnapshot\","
    u"\"form.openSession\",\"form.closeSession\",\"form.triggerEvent\",\"security.getStatus\",\"security.login\","
    u"\"security.logout\",\"security.listUsers\",\"security.saveUser\",\"security.deleteUser\","
    u"\"security.disable\",\"diag.getReport\",\"diag.logClientError\",\"attach.list\",\"attach.get\","
    u"\"attach.add\",\"attach.delete\",\"diag.clearLog\",\"op.cancel\"";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\u3000'; }

// text with every occurrence of the token written as "<session>".
std::u16string WithoutToken(std::u16string text, std::u16string_view token) {
  // An empty token would be found at every position and the loop would never end.
  if (token.empty()) return text;
  // The 9 is the length of the inserted text; searching on behind it keeps a token such as
  // "session" from being found again inside its own replacement. With the token ab1, the search in
  // qd-ab1 hits at 3 and goes on from 12.
  for (size_t at = text.find(token); at != std::u16string::npos; at = text.find(token, at + 9))
    text.replace(at, token.size(), u"<session>");
  return text;
}

constexpr uint32_t kConnectMs = 5000;
constexpr uint32_t kHelloMs = 5000;

// The core has no window: what stops it before it serves is said on
// standard error, which the host's terminal shows.
void SayToUser(const std::string& text) {
  std::fprintf(stderr, "Quorindale Studio core: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

std::u16string_view CoreCapabilityList() { return kCapabilities; }

// Finds the switch in any case but returns the value in its own case. For --pipe "my pipe"
// --session t1, the switch --pipe gives my pipe and --session gives t1; a missing switch gives an
// empty text.
std::u16string GetCommandLineValue(std::u16string_view commandLine, std::u16string_view switchName) {
  std::u16string line = rt::UpperCase(commandLine);
  // The blank keeps --pipe from matching a longer switch that begins with it; a switch at the very
  // end of the line, with nothing after it, is therefore not found.
  std::u16string pattern = rt::UpperCase(switchName) + u" ";
  size_t at = line.find(pattern);
  if (at == std::u16string::npos) return {};
  // The position comes from the upper-cased copy, so this relies on UpperCase keeping the length
  // of the text.
  std::u16string_view rest = commandLine.substr(at + pattern.size());
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  rest.remove_prefix(i);
  if (!rest.empty() && rest[0] == u'"') {
    size_t close = rest.find(u'"', 1);
    // Without a closing quote, or with nothing between the quotes (close is 1), there is no value.
    if (close == std::u16string_view::npos || close < 2) return {};
    return std::u16string(rest.substr(1, close - 1));
  }
  size_t blank = rest.find(u' ');
  return std::u16string(blank == std::u16string_view::npos ? rest : rest.substr(0, blank));
}

// Text that RequestInt32 refuses with an exception gives 0, which RunCore takes as no host process
// to watch.
int32_t LeadingProcessId(std::u16string_view text) {
  try {
    return rt::RequestInt32(text);
  } catch (...) {
    return 0;
  }
}

std::u16string BuildCoreHello(std::u16string_view sessionToken) {
  std::u16string out =
      u"{\"jsonrpc\":\"2.0\",\"method\":\"core.hello\",\"params\":{\"protocol\":\"qd-bridge/1"
      u"\",\"apiVersion\":1,\"coreBuild\":\"";
  out += kCoreBuild;
  out += u"\",\"sessionToken\":\"";
  out += JsonEscape(sessionToken);
  out += u"\",\"capabilities\":[";
  out += kCapabilities;
  out += u"],\"maxFrameBytes\":";
  out += rt::IntToText(kMaxFrameBytes);
  out += u"}}";
  return out;
}

bool SendCoreHello(CoreState& core) {
  if (!WriteFrame(core, BuildCoreHello(core.SessionToken))) return false;
  std::u16string answer;
  // One frame is read: if the first to come is not host.hello, the handshake fails.
  if (!ReadFrame(core, answer, kHelloMs)) return false;
  // The frame's own method decides, not any string inside it.
  return rt::UpperEquals(JsonDoc(std::move(answer)).Method(), u"host.hello");
}

// The reader is joined first, since it uses the pipe and the host watch that are closed below.
// RunCore also comes here when no connection was made; then there is no reader to join.
void CloseCorePipe(CoreState& s) {
  s.Control.StopReader();
  try {
    if (s.CoreDb) rt::CallMember(rt::Variant(s.CoreDb), u"Close", rt::CallKind::Method);
  } catch (...) {
    // The next open of the file rolls back what the failed close left.
    LogCurrentError(u"ERROR", u"CloseCorePipe", u"Closing the open database at the core's end failed");
  }
  s.CoreDb.reset();
  s.CoreEngine.reset();
  rt::IgnoreAnyError(u"the pipe closes at the core's end; the host sees its end either way",
                     [&s] { s.PipeHandle.Close(); });
  rt::IgnoreAnyError(u"the watch of the host process is released at the core's end",
                     [&s] { s.ParentHandle.Close(); });
}

// Without an open watch the host counts as running, so the core then depends on core.shutdown or
// the stream's end to tell it to stop.
bool HasParentExited(const CoreState& core) {
  const sys::ParentWatch& parent = core.ParentHandle;
  return parent.IsOpen() && parent.HasExited();
}

namespace {

// The host's exit closes the stream a moment before its process is seen to
// have ended: a stream that ends so is the ordinary end, not a lost one.
bool ParentEndsSoon(const CoreState& core) {
  if (!core.ParentHandle.IsOpen()) return false;
  // Waits about 500 ms at most: 50 looks, 10 ms apart.
  for (int i = 0; i < 50; ++i) {
    if (HasParentExited(core)) return true;
    sys::SleepMs(10);
  }
  return false;
}

}  // namespace

int RunCore(CoreState& s, std::u16string_view commandLine) {
  // Tells the catch block whether the timer resolution is still raised, so that a Begin followed
  // by an exception still gets its End.
  bool timerRaised = false;
  try {
    std::u16string pipeName = GetCommandLineValue(commandLine, u"--pipe");
    std::u16string session = GetCommandLineValue(commandLine, u"--session");
    int32_t parentPid = LeadingProcessId(GetCommandLineValue(commandLine, u"--parent"));
    if (pipeName.empty()) {
      SayToUser("--pipe needs the name of the host's pipe. The host window starts the core itself; run "
                "quorindale without arguments to start the studio, or quorindale --help for the options.");
      return kCoreExitUsage;
    }

    s.Reset();
    s.SessionToken = session;
    ResetCachedLogPath();
    EnsureCachedLogPath();

    if (parentPid > 0) s.ParentHandle.Open(parentPid);

    // The socket must belong to our own user, and so must the process that
    // serves it; Connect refuses anything else.
    std::optional<sys::LocalConnection> pipe;
    std::string socketPath;
    std::u16string connectError;
    // Caught here so that a failed connection gets its own message instead of the fatal one.
    // socketPath stays empty when building it is what failed.
    try {
      socketPath = sys::PipeSocketPath(rt::Utf16ToUtf8(pipeName));
      pipe = sys::LocalConnection::Connect(socketPath, kConnectMs);
    } catch (...) {
      pipe.reset();
      connectError = u": " + ErrorFromException(std::current_exception()).description;
    }
    if (!pipe) {
      // The pipe name holds the session token, which the log never shows.
      AppendLog(u"ERROR", u"RunCore", u"Failed to connect to the host's pipe " + WithoutToken(pipeName, session) +
                                        WithoutToken(connectError, session));
      SayToUser("could not connect to the host's pipe " + rt::Utf16ToUtf8(pipeName) +
                (socketPath.empty() ? std::string() : " (" + socketPath + ")") + " within " +
                std::to_string(kConnectMs) + " ms" + rt::Utf16ToUtf8(connectError) +
                ". The host window starts the core itself; run quorindale without arguments to start the studio.");
      CloseCorePipe(s);
      return kCoreExitFailed;
    }
    s.PipeHandle = std::move(*pipe);

    if (!SendCoreHello(s)) {
      AppendLog(u"ERROR", u"RunCore", u"Protocol handshake failed.");
      SayToUser("the host did not answer the handshake (host.hello) within " + std::to_string(kHelloMs) + " ms.");
      CloseCorePipe(s);
      return kCoreExitFailed;
    }

    sys::BeginTimerResolution1ms();
    timerRaised = true;
    s.Control.StartReader();
    RunMainLoop(s);
    sys::EndTimerResolution();
    timerRaised = false;

    // Asked before CloseCorePipe, which closes the watch ParentEndsSoon looks at. When
    // core.shutdown came first, StreamLost is false and the wait is skipped.
    const bool streamLost = s.Control.StreamLost() && !ParentEndsSoon(s);
    CloseCorePipe(s);
    if (streamLost) {
      AppendLog(u"ERROR", u"RunCore", u"The connection to the host broke; the core ends without a shutdown request.");
      return kCoreExitStreamLost;
    }
    return 0;
  } catch (...) {
    rt::Error e = ErrorFromException(std::current_exception());
    AppendLog(u"FATAL", u"RunCore", u"Unhandled fatal error #" + rt::IntToText(e.number) + u": " + e.description);
    SayToUser("stopped on an unexpected error #" + std::to_string(e.number) + ": " + rt::Utf16ToUtf8(e.description));
    if (timerRaised) sys::EndTimerResolution();
    CloseCorePipe(s);
    return kCoreExitFailed;
  }
}

}  // namespace app
