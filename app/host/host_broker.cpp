// Core start, shutdown and the host's frame reader and writer.
#include "app/host/host_broker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/crypto.h"
#include "sys/fs.h"
#include "sys/process.h"

// Hands the child this process's environment, so variables set here reach a core started from
// another executable too.
extern char** environ;

namespace app {

namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\pipe\\Quorindale.";
constexpr uint32_t kPollMs = 10;
// Upper bound on one accept attempt. Between attempts StartCore checks whether the core has ended,
// so an early exit is noticed after about this long.
constexpr uint32_t kAcceptSliceMs = 100;
// How long a lost core is given to finish ending before the log line says how.
constexpr uint32_t kCoreExitWaitMs = 1000;

std::u16string Num(int64_t v) { return rt::IntToText(v); }

// Starts an executable other than this one, the way SpawnSelf starts this
// one: standard input on /dev/null, output and error inherited.
pid_t SpawnExecutable(const std::string& path, const std::vector<std::string>& args) {
  // posix_spawn takes char* arguments, so they point into this copy. It must not change once argv
  // is filled, or the pointers would dangle.
  std::vector<std::string> copy;
  copy.push_back(path);
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  // The posix_spawn functions return the error number instead of setting errno, so e itself goes
  // into the exception.
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) throw sys::SysError("posix_spawn", path, e);
  int e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  if (e == 0) e = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  // Destroyed before e is checked, so a failed spawn releases the actions as well.
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw sys::SysError("posix_spawn", path, e);
  return pid;
}

bool IsSelf(const std::string& path) {
  try {
    return sys::SameFile(path, sys::ExecutablePath());
  } catch (...) {
    // A failed comparison counts as another executable; SpawnExecutable then reports whatever is
    // wrong with the path.
    return false;
  }
}

// True when our child pid has ended (and reaps it); its wait status, when
// known, in status.
bool ChildEnded(pid_t pid, std::optional<int>* status = nullptr) {
  try {
    int st = 0;
    // A wait of 0 ms makes this a poll. Once the child is reaped its status cannot be asked for
    // again, so a caller who needs it must take it from this call.
    const bool ended = sys::WaitChild(pid, 0, &st);
    if (ended && status) *status = st;
    return ended;
  } catch (...) {
    return true;  // not our child any more: it has ended, how is not known
  }
}

// True when the peer hung up; a connection that cannot be asked counts so.
bool PeerHungUp(const sys::LocalConnection& connection) {
  try {
    return connection.IsHungUp();
  } catch (...) {
    return true;
  }
}

}  // namespace

QDHostBroker::QDHostBroker(ui::DialogService& dialogs, std::function<void()> pumpEvents)
    : m_dialogs(dialogs), m_pumpEvents(std::move(pumpEvents)) {}

QDHostBroker::~QDHostBroker() {
  // Nothing may be thrown out of a destructor, hence the guard around both steps.
  rt::IgnoreAnyError(u"the window closes; a core it cannot tell to end ends with its pipe", [this] {
    ShutdownCore();
    // Reap the core if it has already gone; it is never waited for.
    if (m_corePid > 0) ChildEnded(m_corePid);
  });
}

std::u16string QDHostBroker::GetCurrentExePath() {
  try {
    return rt::Utf8ToUtf16(sys::ExecutablePath());
  } catch (...) {
    return {};
  }
}

bool QDHostBroker::Fail(std::u16string message) {
  // The caller has already built the message, so the shutdown write below may change
  // m_lastSysError without altering the reported number. Returning false lets StartCore write
  // "return Fail(...)".
  m_lastError = std::move(message);
  ShutdownCore();
  return false;
}

bool QDHostBroker::StartCore(std::u16string_view exePath) {
  // Names the stage in progress for the catch block at the end: a spawn refused with EACCES is
  // reported as "Step=Shell Err=70 " and the description. Keep it in step with the code when
  // adding stages.
  std::u16string_view step = u"GetExe";
  try {
    m_lastError.clear();
    std::u16string exe = rt::Trim(exePath);
    if (exe.empty() || !sys::FileExists(rt::Utf16ToUtf8(exe))) exe = GetCurrentExePath();
    if (exe.empty()) return Fail(u"GetCurrentExePath returned empty");

    step = u"CreateGUID";
    // A new id for each start also gives each start its own pipe name.
    m_sessionId = rt::Utf8ToUtf16(sys::GuidHex32(sys::NewGuid()));
    m_pipeName = std::u16string(kPipePrefix) + m_sessionId;

    step = u"CreateNamedPipeW";
    try {
      // Listening must begin before the core is spawned, or the core could try to connect before
      // there is anything to connect to.
      m_listener.Listen(sys::PipeSocketPath(rt::Utf16ToUtf8(m_pipeName)));
    } catch (const sys::SysError& e) {
      m_lastError = u"CreateNamedPipeW failed dllErr=" + Num(e.Errno());
      m_listener.Close();
      // No core has been started yet, so there is nobody to tell and ShutdownCore is not needed.
      return false;
    }

    step = u"Shell";
    std::string exe8 = rt::Utf16ToUtf8(exe);
    std::vector<std::string> args = {"--pipe",   rt::Utf16ToUtf8(m_pipeName), "--session", rt::Utf16ToUtf8(m_sessionId),
                                     "--parent", std::to_string(sys::CurrentPid())};
    m_corePid = IsSelf(exe8) ? sys::SpawnSelf(args) : SpawnExecutable(exe8, args);
    // An earlier ShutdownCore or loss leaves these flags set. Without the reset, CoreGone would
    // return early or leave the new core's end out of the log.
    m_coreLossLogged = false;
    m_coreLost = false;

    step = u"ConnectNamedPipe";
    // Only the process we started, running as our user, may connect. The
    // wait ends when it connects or when it has ended without connecting.
    std::optional<sys::LocalConnection> conn;
    while (!conn) {
      conn = m_listener.AcceptOne(kAcceptSliceMs, ::getuid(), m_corePid);
      if (!conn && ChildEnded(m_corePid)) break;
    }
    // One core connects per start, so the listener is closed whether or not it did.
    m_listener.Close();
    if (!conn) {
      m_lastError = u"ConnectNamedPipe failed dllErr=" + Num(ESRCH);
      return false;
    }
    m_pipeHandle = std::move(*conn);

    step = u"ReadHello";
    std::u16string hello;
    if (!HostReadFrame(hello)) return Fail(u"ReadHello failed dllErr=" + Num(m_lastSysError));
    // The quotes are part of the search: a frame with a bare core.hello is refused, while the case
    // of the name does not matter. The error quotes at most 80 characters of the frame.
    if (rt::UpperCase(hello).find(u"\"CORE.HELLO\"") == std::u16string::npos)
      return Fail(u"Unexpected hello frame: " + hello.substr(0, 80));
    // The session id was handed to the core on its command line; a hello
    // without it comes from some other client.
    if (JsonGetString(hello, u"sessionToken") != m_sessionId)
      return Fail(u"Core hello carried a wrong session token");
    // Optional: a hello without coreBuild leaves this empty and the start goes on.
    m_coreBuild = HostJsonField(hello, u"coreBuild");

    step = u"WriteHostHello";
    if (!HostWriteFrame(u"{\"jsonrpc\":\"2.0\",\"method\":\"host.hello\",\"params\":{\"maxFrameBytes\":16777216,"
                        u"\"heartbeatMs\":5000}}"))
      return Fail(u"WriteHostHello failed dllErr=" + Num(m_lastSysError));
    return true;
  } catch (...) {
    rt::Error e = ErrorFromException(std::current_exception());
    m_listener.Close();
    return Fail(u"Step=" + std::u16string(step) + u" Err=" + Num(e.number) + u" " + e.description);
  }
}

void QDHostBroker::CoreGone(std::optional<int> status) {
  // The first report wins, so a later failed call cannot replace the recorded cause.
  if (m_coreLost) return;
  m_coreLost = true;
  bool known = status.has_value();
  // The pipe can close shortly before the process has finished ending, so without a status from
  // the caller the core gets a moment to become reapable.
  if (!known && m_corePid > 0) {
    int st = 0;
    rt::IgnoreAnyError(u"a core reaped already tells nothing more of how it ended", [&] {
      known = sys::WaitChild(m_corePid, kCoreExitWaitMs, &st);
      if (known) status = st;
    });
  }
  std::u16string how = u"the core process (pid " + rt::IntToText(m_corePid) + u") ";
  if (!known) {
    how += u"is still running but its pipe is gone";
  } else if (WIFSIGNALED(*status)) {
    how += u"was ended by signal " + rt::IntToText(WTERMSIG(*status));
  } else {
    how += u"ended with exit code " + rt::IntToText(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
  }
  m_lastError = how;
  rt::IgnoreAnyError(u"the lost core's pipe is released whatever its close says", [this] { m_pipeHandle.Close(); });
  // After ShutdownCore this flag is already set, so an end that was asked for writes no error
  // line.
  if (m_coreLossLogged) return;
  m_coreLossLogged = true;
  WriteHostLog(u"ERROR", u"QDHostBroker", u"Lost the connection to the core: " + how + u".");
}

bool QDHostBroker::WatchCore() {
  // ShutdownCore closes the pipe, so a core that was asked to stop is turned away here and not
  // reported as lost.
  if (m_coreLost || !IsCoreConnected() || m_corePid <= 0) return false;
  std::optional<int> seen;
  const bool ended = ChildEnded(m_corePid, &seen);
  // The hang-up is checked only while the process still runs. In that case seen is empty and
  // CoreGone waits for the status itself; otherwise the status just reaped is passed on, since it
  // cannot be fetched twice.
  if (!ended && !PeerHungUp(m_pipeHandle)) return false;
  CoreGone(seen);
  return true;
}

std::u16string QDHostBroker::NotRunningMessage() const {
  // Before any start m_lastError is empty, and the message ends right after the colon and blank.
  std::u16string message = u"QuorindaleCore not running: " + m_lastError;
  if (m_coreLost) message += u". Close the window and start Quorindale Studio again for a new core.";
  return message;
}

void QDHostBroker::ShutdownCore() {
  m_coreLossLogged = true;  // the core ends because we asked it to
  rt::IgnoreAnyError(u"a core that cannot be told to end ends when its pipe closes", [this] {
    m_listener.Close();
    if (IsCoreConnected()) {
      // The result is ignored and no answer is read, which keeps the shutdown from waiting on the
      // core.
      HostWriteFrame(
          u"{\"jsonrpc\":\"2.0\",\"id\":\"host-shutdown\",\"method\":\"core.shutdown\",\"params\":{},"
          u"\"meta\":{\"operationId\":\"zi_fekjdohr8665\",\"apiVersion\":1}}");
    }
  });
  // A guard of its own, so the pipe is closed even when the step above threw.
  rt::IgnoreAnyError(u"the pipe is released whatever its close says", [this] { m_pipeHandle.Close(); });
}

// ---- Frames ------------------------------------------------------------------

bool QDHostBroker::HostWriteFrame(std::u16string_view text) {
  // The length limit and the header count UTF-8 bytes, not UTF-16 units: "é" is one unit but two
  // bytes.
  std::string payload = HostUtf8Encode(text);
  // Never a broken header: an empty or oversized message is not sent.
  if (payload.empty() || payload.size() > kMaxFrameBytes) {
    m_lastSysError = payload.empty() ? EINVAL : EMSGSIZE;
    return false;
  }
  if (!m_pipeHandle.IsOpen()) {
    m_lastSysError = EBADF;
    return false;
  }
  uint32_t n = static_cast<uint32_t>(payload.size());
  // Lowest byte first: a payload of 300 bytes (0x012C) gets the header 2C 01 00 00.
  std::string frame{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                    static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
  frame += payload;
  try {
    m_pipeHandle.WriteAll(frame.data(), frame.size());
    return true;
  } catch (const sys::SysError& e) {
    m_lastSysError = e.Errno();
    return false;
  }
}

bool QDHostBroker::HostReadFrame(std::u16string& text) {
  uint8_t header[4];
  if (!HostReadExact(header, 4)) return false;
  // Reverses the writer's header: 2C 01 00 00 gives 44 + 256 = 300. The top byte is widened to
  // unsigned first, because shifting a promoted int by 24 could reach the sign bit.
  uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
  // Checked before the buffer is allocated, so a corrupt header cannot ask for up to 4 GB. The
  // payload stays unread, so the pipe no longer stands at the start of a frame.
  if (n == 0 || n > kMaxFrameBytes) {
    m_lastSysError = EPROTO;
    return false;
  }
  std::string bytes(n, '\0');
  if (!HostReadExact(reinterpret_cast<uint8_t*>(bytes.data()), n)) return false;
  text = HostUtf8Decode(bytes);
  return true;
}

bool QDHostBroker::HostReadExact(uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    try {
      for (;;) {
        if (!m_pipeHandle.IsOpen()) {
          m_lastSysError = EBADF;
          return false;
        }
        // Asked before the hang-up test, so bytes the core sent just before closing are still
        // read.
        if (m_pipeHandle.Available() > 0) break;
        if (m_pipeHandle.IsHungUp()) {
          m_lastSysError = EPIPE;
          return false;
        }
        if (m_pumpEvents) m_pumpEvents();
        // The pump may have closed the pipe (the window unloading).
        if (!m_pipeHandle.IsOpen()) continue;
        m_pipeHandle.WaitReadable(kPollMs);
      }
      // May deliver fewer bytes than asked: if 1 of 4 header bytes arrives, the next pass asks for
      // the other 3 at buffer + 1.
      size_t r = m_pipeHandle.ReadSome(buffer + got, count - got);
      // Zero bytes means the end of the stream; without this check the outer loop would make no
      // progress.
      if (r == 0) {
        m_lastSysError = EPIPE;
        return false;
      }
      got += r;
    } catch (const sys::SysError& e) {
      m_lastSysError = e.Errno();
      return false;
    }
  }
  return true;
}

std::string QDHostBroker::HostUtf8Encode(std::u16string_view text) { return rt::Utf16ToUtf8(text); }
std::u16string QDHostBroker::HostUtf8Decode(std::string_view bytes) { return rt::Utf8ToUtf16(bytes); }

std::u16string QDHostBroker::HostJsonField(std::u16string_view json, std::u16string_view key) {
  // For key id in {"id":"42"} the pattern is 6 characters long and found at 1, so the value runs
  // from 7 up to the quote at 9. An empty or unterminated value gives the same "" as an absent
  // one.
  std::u16string pattern = u"\"" + std::u16string(key) + u"\":\"";
  size_t at = json.find(pattern);
  if (at == std::u16string_view::npos) return {};
  size_t start = at + pattern.size();
  size_t end = json.find(u'"', start);
  if (end == std::u16string_view::npos || end == start) return {};
  return std::u16string(json.substr(start, end - start));
}

std::u16string QDHostBroker::JsonEsc(std::u16string_view text) { return JsonEscape(text); }

std::u16string QDHostBroker::FileDisplayName(std::u16string_view path) {
  // Accepts both separators: in C:\d\y.mdb the last one is at 4, leaving y.mdb. A path ending in a
  // separator gives "".
  size_t slash = path.find_last_of(u"/\\");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// ---- Calls by member name ------------------------------------------------------

rt::Variant QDHostBroker::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<QDHostBroker>;
  // Built on the first call and shared by all brokers, so the handlers capture nothing and get the
  // broker as a parameter.
  static const M table(u"", {
      M::Prop(u"OwnerHwnd", [](QDHostBroker& b, rt::Args) -> rt::Variant {
                return static_cast<int64_t>(b.m_ownerHwnd); },
              [](QDHostBroker& b, rt::Args a) { b.OwnerHwnd(static_cast<uintptr_t>(rt::ToLongLong(a.back().value()))); }),
      M::Get(u"CoreBuild", [](QDHostBroker& b, rt::Args) -> rt::Variant { return b.CoreBuild(); }),
      M::Get(u"LastError", [](QDHostBroker& b, rt::Args) -> rt::Variant { return b.LastError(); }),
      M::Method(u"IsCoreConnected", [](QDHostBroker& b, rt::Args) -> rt::Variant { return b.IsCoreConnected(); }),
      M::Method(u"GetCurrentExePath", [](QDHostBroker&, rt::Args) -> rt::Variant { return GetCurrentExePath(); }),
      M::Method(u"StartCore", [](QDHostBroker& b, rt::Args a) -> rt::Variant {
                  const rt::Variant& v = rt::OptionalArg(a, 0);
                  // A missing argument becomes empty text, which makes StartCore use the running
                  // executable.
                  return b.StartCore(rt::IsMissing(v) ? std::u16string() : rt::ToText(v)); }),
      M::Sub(u"ShutdownCore", [](QDHostBroker& b, rt::Args) { b.ShutdownCore(); }),
      M::Method(u"HandleWebMessage", [](QDHostBroker& b, rt::Args a) -> rt::Variant {
                  return b.HandleWebMessage(rt::ToText(rt::RequiredArg(a, 0, u"QDHostBroker.HandleWebMessage"))); }),
      M::Method(u"MintFileToken", [](QDHostBroker& b, rt::Args a) -> rt::Variant {
                  return b.MintFileToken(rt::ToText(rt::RequiredArg(a, 0, u"QDHostBroker.MintFileToken"))); }),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace app
