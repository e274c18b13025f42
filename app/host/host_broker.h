// QDHostBroker: the host window's side of the pipe to the core.
//
// It starts the core as a second process, owns the host end of the pipe
// (a Unix socket standing in for a one-instance named pipe), performs the
// hello exchange, and relays the web page's requests to the core, answering
// five file-picker methods and the core's "ui." requests itself.
//
// Invariants the broker keeps:
//  1. The host's hello is the first frame it writes; nothing is relayed
//     before StartCore has returned.
//  2. One relayed request is in flight at a time, and between writing it and
//     returning its answer the relay loop is the only reader of the pipe.
//     Callers must not call HandleWebMessage again while it runs (the pump
//     callback may run window events; the window queues web messages that
//     arrive meanwhile).
//  3. The connecting core is accepted only when it runs as our user, is the
//     process we started, and echoes our session id in its hello.
//  4. The core is never killed: ShutdownCore asks it to stop and closes the
//     pipe.
//  5. A core that ends on its own (its process exits or its end of the pipe
//     closes) is noticed whether or not a request is waiting (WatchCore,
//     which the window calls from its event loop, and any failed read or
//     write): the pipe is closed, LastError says how the core ended, the
//     crash log has one line of it, and every waiting and later request is
//     answered "QuorindaleCore not running: ...". No new core is started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/dispatch.h"
#include "sys/socket.h"
#include "ui/dialog_service.h"

namespace app {

// One picker method the host answers itself.
struct PickerMethod {
  std::u16string_view method;
  std::u16string_view title;
  std::vector<ui::FileFilter> filters;
  bool save;
  std::u16string_view defaultExtension;
};
// The five picker methods; nullptr when method (compared ignoring case) is
// none of them.
const PickerMethod* FindPickerMethod(std::u16string_view method);

class QDHostBroker : public rt::Object {
 public:
  // dialogs shows pickers and boxes and must outlive the broker. pumpEvents
  // runs pending window events while the broker waits for the pipe.
  explicit QDHostBroker(ui::DialogService& dialogs, std::function<void()> pumpEvents = {});
  ~QDHostBroker() override;  // ShutdownCore

  std::u16string TypeName() const override { return u"QDHostBroker"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  void OwnerHwnd(uintptr_t hwnd) { m_ownerHwnd = hwnd; }
  const std::u16string& CoreBuild() const { return m_coreBuild; }
  const std::u16string& LastError() const { return m_lastError; }
  bool IsCoreConnected() const { return m_pipeHandle.IsOpen(); }
  static std::u16string GetCurrentExePath();

  // Starts exePath (trimmed; the running executable when empty or missing)
  // as the core and performs the hello exchange. False with LastError set
  // on any failure; the pipe is closed then.
  bool StartCore(std::u16string_view exePath);
  // Sends core.shutdown and closes the pipe when connected; never waits.
  void ShutdownCore();
  // Looks at the core without reading the pipe: true, once, when the core
  // has just been found gone (then the pipe is closed and LastError says how
  // the core ended); false while it runs, and after that first time.
  bool WatchCore();
  // True once the core that started ended without being asked to.
  bool CoreLost() const { return m_coreLost; }
  // The message every request gets while no core serves: "QuorindaleCore not
  // running: " and LastError, with what to do when the core was lost.
  std::u16string NotRunningMessage() const;

  // The answer to one web message ("" when there is none to post).
  std::u16string HandleWebMessage(std::u16string_view text);

  std::u16string MintFileToken(std::u16string_view path);
  std::u16string LookupFileToken(std::u16string_view token) const;
  std::u16string ResolveFileTokens(std::u16string_view text) const;
  std::u16string AnswerPickRequest(std::u16string_view id, const PickerMethod& picker);
  std::u16string ShowFileDialog(const PickerMethod& picker);
  std::u16string RelayToCore(std::u16string_view text, std::u16string_view id);
  // The result object answering one "ui." request of the core.
  std::u16string AnswerUiRequest(std::u16string_view method, std::u16string_view frame);

  // Frames: 4-byte little-endian length (1..16777216), then UTF-8. Reads
  // poll the pipe, run pumpEvents and wait 10 ms between polls, without a
  // time-out; they fail when the core hangs up.
  bool HostWriteFrame(std::u16string_view text);
  bool HostReadFrame(std::u16string& text);
  bool HostReadExact(uint8_t* buffer, size_t count);

  static std::string HostUtf8Encode(std::u16string_view text);
  static std::u16string HostUtf8Decode(std::string_view bytes);
  // The raw text of the first string member named key anywhere in json
  // ("key":"value", no blanks); escapes are not undone. "" when absent.
  static std::u16string HostJsonField(std::u16string_view json, std::u16string_view key);
  // Escapes for a JSON string (the core's JsonEscape: control characters too).
  static std::u16string JsonEsc(std::u16string_view text);
  // The text after the last "/" or "\" (the whole path when none).
  static std::u16string FileDisplayName(std::u16string_view path);

  // Observers for the window and tests.
  const std::u16string& SessionId() const { return m_sessionId; }
  const std::u16string& PipeName() const { return m_pipeName; }
  pid_t CorePid() const { return m_corePid; }

 private:
  std::u16string CoreDisconnectedAnswer(std::u16string_view id, std::u16string_view message) const;
  // The core is gone: reaps it (status when already reaped, else waiting a
  // moment for it), closes the pipe, sets LastError to how it ended (its
  // exit code or signal, or that it still runs without its pipe) and writes
  // that once to the crash log.
  void CoreGone(std::optional<int> status);
  bool Fail(std::u16string message);

  sys::LocalConnection m_pipeHandle;  // host end of the pipe; closed when none
  sys::LocalServer m_listener;        // listening only while StartCore waits
  std::u16string m_pipeName;          // "\\.\pipe\Quorindale." + session id
  std::u16string m_sessionId;         // 32 lower-case hex digits
  std::u16string m_coreBuild;         // coreBuild of the core's hello
  std::unordered_map<std::u16string, std::u16string> m_fileTokens;  // upper-cased token -> path
  int32_t m_tokenCounter = 0;         // number of the last token issued
  uintptr_t m_ownerHwnd = 0;          // window owning the file dialogs
  std::u16string m_lastError;         // why the last start failed
  int m_lastSysError = 0;             // errno of the last failed pipe call
  pid_t m_corePid = 0;                // the core we started; 0 before
  bool m_coreLossLogged = false;      // the core's end needs no log line (logged, or asked for)
  bool m_coreLost = false;            // the core ended without being asked to
  ui::DialogService& m_dialogs;
  std::function<void()> m_pumpEvents;
};

}  // namespace app
