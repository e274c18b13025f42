#include "app/diagnostics.h"

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/envelopes.h"
#include "app/json_writer.h"
#include "app/version.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/text.h"
#include "sys/fs.h"

namespace app {

namespace {

std::u16string Bool(bool b) { return b ? u"true" : u"false"; }

std::u16string EngineVersionText() {
  const rt::ObjectPtr& engine = CoreState().CoreEngine;
  if (!engine) return u"Not Initialized";
  return rt::ToText(rt::CallMember(rt::Variant(engine), u"Version", rt::CallKind::Get));
}

}  // namespace

std::u16string PathFileName(std::u16string_view path) {
  size_t cut = path.find_last_of(u"/\\");
  if (cut == std::u16string_view::npos) return std::u16string(path);
  return std::u16string(path.substr(cut + 1));
}

int32_t DiagLineCount(std::u16string_view maxLines) {
  int32_t n = rt::RequestInt32(maxLines);
  if (n <= 0) return 200;
  if (n > 1000) return 1000;
  return n;
}

void HandleDiagGetReport(const std::u16string& requestId, const std::u16string& operationId, const JsonDoc& request,
                         uint64_t startTick) {
  const std::u16string& logPath = EnsureCachedLogPath();
  uint64_t logSize = 0;
  try {
    std::string p = rt::Utf16ToUtf8(logPath);
    if (sys::FileExists(p)) logSize = sys::FileSize(p);
  } catch (...) {
  }
  int32_t lines = DiagLineCount(JsonGetString(request, u"maxLines"));
  std::u16string tail = ReadLogTail(lines, kLogTailMaxBytes);
  std::u16string version = EngineVersionText();

  const CoreStateData& s = CoreState();
  std::u16string data = u"{\"coreBuild\":\"";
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
  SendResult(requestId, operationId, data, ElapsedMs(startTick));
}

void HandleDiagLogClientError(const std::u16string& requestId, const std::u16string& operationId,
                              const JsonDoc& request, uint64_t startTick) {
  std::u16string level = rt::Trim(JsonGetString(request, u"level"));
  if (level.empty()) level = u"ERROR";
  std::u16string source = rt::Trim(JsonGetString(request, u"source"));
  if (source.empty()) source = u"UI";
  std::u16string message = JsonGetString(request, u"message");
  std::u16string stack = JsonGetString(request, u"stack").substr(0, 600);
  if (!stack.empty()) message += u" | Stack: " + stack;
  AppendLog(level, u"UI:" + source, message);
  SendResult(requestId, operationId, u"{\"logged\":true}", ElapsedMs(startTick));
}

void HandleDiagClearLog(const std::u16string& requestId, const std::u16string& operationId, const JsonDoc&,
                        uint64_t startTick) {
  std::string path = rt::Utf16ToUtf8(EnsureCachedLogPath());
  try {
    if (sys::FileExists(path)) sys::DeleteFile(path);
  } catch (...) {
  }
  AppendLog(u"INFO", u"Diagnostics", u"Crash log cleared by user.");
  SendResult(requestId, operationId, u"{\"cleared\":true}", ElapsedMs(startTick));
}

}  // namespace app
