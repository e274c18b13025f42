/*
 * Answers the diag.* requests with JSON text put together by hand as UTF-16 and sent through
 * SendResult or SendError. The report and the clearing both take the log's path from
 * EnsureCachedLogPath, so they act on the same file. Errors are caught here only around the size
 * lookup and the deletion; one raised elsewhere leaves the handler and becomes the dispatcher's
 * INTERNAL_ERROR answer.
 */
#include "app/diagnostics.h"

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/envelopes.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "app/version.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/text.h"
#include "sys/fs.h"

namespace app {

namespace {

std::u16string Bool(bool b) { return b ? u"true" : u"false"; }

std::u16string EngineVersionText(const CoreState& core) {
  const rt::ObjectPtr& engine = core.CoreEngine;
  // A core without an engine still gets its report, with this text in place of a version.
  if (!engine) return u"Not Initialized";
  return rt::ToText(rt::CallMember(rt::Variant(engine), u"Version", rt::CallKind::Get));
}

}  // namespace

std::u16string PathFileName(std::u16string_view path) {
  // Either separator counts, so a mixed path such as "C:\data/shop.db" is cut at the slash and
  // gives "shop.db".
  size_t cut = path.find_last_of(u"/\\");
  if (cut == std::u16string_view::npos) return std::u16string(path);
  return std::u16string(path.substr(cut + 1));
}

int32_t DiagLineCount(std::u16string_view maxLines) {
  int32_t n = rt::RequestInt32(maxLines);
  // The tests see the rounded number: "0.5" becomes 0 and gives 200, "1000.5" becomes 1000 and
  // stays.
  if (n <= 0) return 200;
  if (n > 1000) return 1000;
  return n;
}

void HandleDiagGetReport(CoreState& core, const std::u16string& requestId, const std::u16string& operationId,
                         const JsonDoc& request, uint64_t startTick) {
  const std::u16string& logPath = EnsureCachedLogPath();
  uint64_t logSize = 0;
  try {
    std::string p = rt::Utf16ToUtf8(logPath);
    // A log that does not exist yet leaves the size at 0 without a warning.
    if (sys::FileExists(p)) logSize = sys::FileSize(p);
  } catch (...) {
    // The report goes out with a size of 0; the log says why.
    LogCurrentError(u"WARN", u"diag.getReport", u"The size of the crash log could not be read");
  }
  int32_t lines = DiagLineCount(JsonGetString(request, u"maxLines"));
  std::u16string tail = ReadLogTail(lines, kLogTailMaxBytes);
  std::u16string version = EngineVersionText(core);

  const CoreState& s = core;
  std::u16string data = u"{\"coreBuild\":\"";
  // The closing quote of a text value stands at the start of the next piece, while booleans and
  // numbers are followed by a bare comma. A field added or moved must match the kind of value
  // before it.
  data += kStudioVersion;
  data += u"\",\"engineVersion\":\"" + JsonEscape(version);
  data += u"\",\"dbOpen\":" + Bool(s.CoreDb != nullptr);
  data += u",\"dbFile\":\"" + JsonEscape(PathFileName(s.ActivePath));
  data += u"\",\"readOnly\":" + Bool(s.ReadOnly);
  data += u",\"securityEnabled\":" + Bool(s.Security.SecurityEnabled);
  data += u",\"currentUser\":\"" + JsonEscape(s.Security.SignedInUser);
  data += u"\",\"currentRole\":\"" + JsonEscape(s.Security.SecurityEnabled ? s.Security.SignedInRole : u"Admin");
  data += u"\",\"logPath\":\"" + JsonEscape(logPath);
  data += u"\",\"logSizeBytes\":" + rt::IntToText(static_cast<int64_t>(logSize));
  data += u",\"logTail\":\"" + JsonEscape(tail) + u"\"}";
  SendResult(core, requestId, operationId, data, ElapsedMs(startTick));
}

void HandleDiagLogClientError(CoreState& core, const std::u16string& requestId,
                              const std::u16string& operationId, const JsonDoc& request, uint64_t startTick) {
  std::u16string level = rt::Trim(JsonGetString(request, u"level"));
  if (level.empty()) level = u"ERROR";
  std::u16string source = rt::Trim(JsonGetString(request, u"source"));
  if (source.empty()) source = u"UI";
  std::u16string message = JsonGetString(request, u"message");
  std::u16string stack = JsonGetString(request, u"stack").substr(0, 600);
  if (!stack.empty()) message += u" | Stack: " + stack;
  // The prefix marks entries that came from the client: source "grid" is logged as "UI:grid", a
  // blank one as "UI:UI".
  AppendLog(level, u"UI:" + source, message);
  SendResult(core, requestId, operationId, u"{\"logged\":true}", ElapsedMs(startTick));
}

void HandleDiagClearLog(CoreState& core, const std::u16string& requestId, const std::u16string& operationId,
                        const JsonDoc&, uint64_t startTick) {
  const std::u16string& logPath = EnsureCachedLogPath();
  std::string path = rt::Utf16ToUtf8(logPath);
  try {
    // A missing log counts as cleared, so clearing twice succeeds both times.
    if (sys::FileExists(path)) sys::DeleteFile(path);
  } catch (...) {
    // A log still there was not cleared: the caller hears so.
    const rt::Error e = ErrorFromException(std::current_exception());
    SendError(core, requestId, operationId, u"CLEAR_LOG_FAILED", e.number, u"IO", u"QuorindaleCore.HandleDiagClearLog",
              u"The crash log " + logPath + u" could not be deleted: " + e.description +
                  u" Check the rights on its folder and try again.",
              u"", u"", ElapsedMs(startTick));
    return;
  }
  // Written after the deletion, as an earlier entry would vanish with the old file.
  AppendLog(u"INFO", u"Diagnostics", u"Crash log cleared by user.");
  SendResult(core, requestId, operationId, u"{\"cleared\":true}", ElapsedMs(startTick));
}

}  // namespace app
