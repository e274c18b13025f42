/*
 * Builds the JSON text of the core's answers and writes it to the pipe as UTF-8 frames. The Build
 * functions only return text; SendResult and SendError wrap their arguments in an envelope and
 * pass it to SendAnswerFrame, which alone writes frames here and holds them to the size limit.
 * Protocol errors have no Send function of their own, so the dispatcher hands their text straight
 * to SendAnswerFrame. SendError settles whether the request was cancelled before it logs, so the
 * log and the answer agree.
 */
#include "app/envelopes.h"

#include "app/core_control.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/stop_check.h"
#include "automation/text.h"
#include "sys/clock.h"

namespace app {

namespace {

// SendError both compares with this code and assigns it, so a handler that reports a cancellation
// itself must pass exactly this text to be recognised.
constexpr std::u16string_view kCancelledCode = u"OPERATION_CANCELLED";

// An answer's opening, up to the open quote after its id's text.
std::u16string EnvelopeHead(std::u16string_view requestId) {
  std::u16string out = u"{\"jsonrpc\":\"2.0\",\"id\":\"";
  out += JsonEscape(requestId);
  return out;
}

// A protocol error's opening, up to the open quote of its message.
std::u16string ProtocolErrorHead(std::u16string_view requestId, int32_t code) {
  std::u16string out = EnvelopeHead(requestId);
  out += u"\",\"error\":{\"code\":";
  out += rt::IntToText(code);
  out += u",\"message\":\"";
  return out;
}

// The three closing braces end meta, result and the whole answer. The caller must therefore leave
// result open and have closed everything inside it.
void AppendMeta(std::u16string& out, std::u16string_view operationId, int32_t durationMs) {
  out += u",\"meta\":{\"durationMs\":";
  out += rt::IntToText(durationMs);
  out += u",\"operationId\":\"";
  out += JsonEscape(operationId);
  out += u"\"}}}";
}

// Categories outside this list, such as STATE and CANCELLED, leave no line in the crash log.
bool IsLoggedCategory(std::u16string_view category) {
  std::u16string c = rt::UpperCase(category);
  return c == u"INTERNAL" || c == u"IO" || c == u"INTEGRITY" || c == u"RUNTIME" || c == u"SCHEMA" ||
         c == u"SECURITY";
}

// The crash-log line of an error envelope, for the categories that are
// logged.
void LogErrorEnvelope(std::u16string_view code, int32_t nativeCode, std::u16string_view category,
                      std::u16string_view source, std::u16string_view message) {
  if (!IsLoggedCategory(category)) return;
  std::u16string logSource(source);
  logSource += u" [";
  logSource += code;
  logSource += u']';
  // A failure of the core itself is an error; a request it refused for the
  // caller's reasons (a rule, a right, user code) only a warning. A method
  // this build lacks is no failure at all and is not logged.
  if (code == u"NOT_IMPLEMENTED") return;
  // For example, CLEAR_LOG_FAILED with category IO and number 70 is logged at ERROR as "#70 ..."
  // under the source "QuorindaleCore.HandleDiagClearLog [CLEAR_LOG_FAILED]"; with category SCHEMA
  // the same call would give WARN.
  const std::u16string c = rt::UpperCase(category);
  std::u16string_view level = c == u"INTERNAL" || c == u"IO" || c == u"INTEGRITY" ? u"ERROR" : u"WARN";
  AppendLog(level, logSource, u"#" + rt::IntToText(nativeCode) + u" " + std::u16string(message));
}

}  // namespace

std::u16string BuildResultEnvelope(std::u16string_view requestId, std::u16string_view operationId,
                                   std::u16string_view data, int32_t durationMs) {
  std::u16string out = EnvelopeHead(requestId);
  out += u"\",\"result\":{\"ok\":true,\"data\":";
  // The data goes in unescaped because it is JSON already, so a malformed value would spoil the
  // whole frame. Empty data needs the null, or the member would have no value at all.
  out += data.empty() ? std::u16string_view(u"null") : data;
  AppendMeta(out, operationId, durationMs);
  return out;
}

std::u16string BuildErrorEnvelope(std::u16string_view requestId, std::u16string_view operationId,
                                  std::u16string_view code, int32_t nativeCode, std::u16string_view category,
                                  std::u16string_view source, std::u16string_view message,
                                  std::u16string_view fieldName, std::u16string_view constraintName,
                                  int32_t durationMs) {
  std::u16string out = EnvelopeHead(requestId);
  out += u"\",\"result\":{\"ok\":false,\"error\":{\"code\":\"";
  out += JsonEscape(code);
  out += u"\",\"nativeCode\":";
  out += rt::IntToText(nativeCode);
  out += u",\"category\":\"";
  out += JsonEscape(category);
  out += u"\",\"source\":\"";
  out += JsonEscape(source);
  out += u"\",\"message\":\"";
  out += JsonEscape(message);
  out += u'"';
  // The two optional members each bring their own leading comma, so either can appear without the
  // other.
  if (!fieldName.empty()) {
    out += u",\"fieldName\":\"";
    out += JsonEscape(fieldName);
    out += u'"';
  }
  if (!constraintName.empty()) {
    out += u",\"constraintName\":\"";
    out += JsonEscape(constraintName);
    out += u'"';
  }
  // The first brace closes error but not result, which AppendMeta closes.
  out += u"},\"data\":null";
  AppendMeta(out, operationId, durationMs);
  return out;
}

std::u16string BuildMethodNotFound(std::u16string_view requestId, std::u16string_view method) {
  std::u16string out = ProtocolErrorHead(requestId, -32601);
  out += u"Method not found: ";
  out += JsonEscape(method);
  // Two braces are enough here, for error and the whole answer, since a protocol error carries
  // neither result nor meta.
  out += u"\"}}";
  return out;
}

std::u16string BuildParseError(std::u16string_view requestId) {
  std::u16string out = ProtocolErrorHead(requestId, -32700);
  out += u"Parse error\"}}";
  return out;
}

std::u16string RequestRuleRefusal(const JsonDoc& request) {
  if (!request.Valid()) return {};
  std::u16string_view why;
  // The id is tested before the method, so a request that lacks both is told about the id.
  if (!request.HasTopMember(u"id") || request.Id().empty()) {
    why = u"Invalid Request: the request has no id, so its answer could not be told apart. Give it an id, a "
          u"non-empty string or a number; it was not run.";
  } else if (request.Method().empty()) {
    why = u"Invalid Request: the request names no method. Give it a method name; it was not run.";
  } else {
    return {};
  }
  // The id stays empty even when only the method is missing and the request's own id is known.
  return ProtocolErrorHead(u"", -32600) + JsonEscape(why) + u"\"}}";
}

std::u16string BuildInvalidParams(std::u16string_view requestId, std::u16string_view param,
                                  std::u16string_view expected) {
  std::u16string out = ProtocolErrorHead(requestId, -32602);
  out += u"Invalid params: ";
  out += JsonEscape(param);
  out += u" must be ";
  out += JsonEscape(expected);
  // The name is given twice, in the sentence for people and in data.param for programs. For
  // "fields.Body" the answer ends in: Invalid params: fields.Body must be a
  // string.","data":{"param":"fields.Body"}}} with the braces closing data, error and the answer.
  out += u".\",\"data\":{\"param\":\"";
  out += JsonEscape(param);
  out += u"\"}}}";
  return out;
}

void SendAnswerFrame(CoreState& core, std::u16string_view requestId, std::u16string_view operationId,
                     std::u16string_view answer, int32_t durationMs) {
  // The limit counts bytes, so the text is converted before it is measured; a character outside
  // ASCII takes two to four bytes in UTF-8.
  std::string bytes = rt::Utf16ToUtf8(answer);
  if (bytes.size() <= kMaxFrameBytes) {
    WriteFrameBytes(core, bytes);
    return;
  }
  constexpr std::u16string_view kCode = u"RESPONSE_TOO_LARGE", kCategory = u"INTERNAL",
                                kSource = u"QuorindaleCore.SendAnswerFrame";
  std::u16string message = u"The answer of " + rt::IntToText(static_cast<int64_t>(bytes.size())) +
                           u" bytes is larger than the frame limit of " + rt::IntToText(kMaxFrameBytes) +
                           u" bytes and was not sent.";
  // The replacement is logged and built here rather than through SendError, which would call this
  // function again and could repeat without end when the ids alone are over the limit.
  LogErrorEnvelope(kCode, 0, kCategory, kSource, message);
  bytes = rt::Utf16ToUtf8(
      BuildErrorEnvelope(requestId, operationId, kCode, 0, kCategory, kSource, message, u"", u"", durationMs));
  // Apart from the two ids the replacement has a short, bounded text, so it can only be too large
  // because of them. Nothing is written in that case.
  if (bytes.size() <= kMaxFrameBytes) {
    WriteFrameBytes(core, bytes);
  } else {
    AppendLog(u"ERROR", kSource, u"The request id is too long to be echoed; its answer is lost.");
  }
}

void SendResult(CoreState& core, std::u16string_view requestId, std::u16string_view operationId,
                std::u16string_view data, int32_t durationMs) {
  // The duration is passed on as well as built in, because an oversized answer is replaced by an
  // envelope that needs it again.
  SendAnswerFrame(core, requestId, operationId, BuildResultEnvelope(requestId, operationId, data, durationMs),
                  durationMs);
}

void SendError(CoreState& core, std::u16string_view requestId, std::u16string_view operationId,
               std::u16string_view code, int32_t nativeCode, std::u16string_view category, std::u16string_view source,
               std::u16string_view message, std::u16string_view fieldName, std::u16string_view constraintName,
               int32_t durationMs) {
  // A request that its op.cancel stopped answers so, whatever error its work
  // ended with on the way out.
  if (code != kCancelledCode && core.Control.IsCancelled(requestId)) {
    // Must be read before nativeCode is overwritten below. An error 13 in a cancelled request goes
    // out as number 18 with the general message, whereas an error 18 keeps its own message. The
    // source stays as given in both cases.
    const bool stopped = nativeCode == rt::kStoppedError;
    code = kCancelledCode;
    category = u"CANCELLED";
    message = stopped ? message : u"The operation was cancelled.";
    nativeCode = rt::kStoppedError;
    // The field and constraint belonged to the error being replaced and would make no sense beside
    // a cancellation.
    fieldName = constraintName = {};
  }
  // Every cancelled request answers the stop's number, however it found out.
  if (code == kCancelledCode) nativeCode = rt::kStoppedError;
  // Logs the values as rewritten above: an error turned into a cancellation has category CANCELLED
  // by now and is not logged.
  LogErrorEnvelope(code, nativeCode, category, source, message);
  SendAnswerFrame(core, requestId, operationId,
                  BuildErrorEnvelope(requestId, operationId, code, nativeCode, category, source, message, fieldName,
                                     constraintName, durationMs),
                  durationMs);
}

// The subtraction is done in 64 bits and only the difference is narrowed, so the size of the tick
// count itself does not matter. The result holds up to 2147483647 ms, about 24.8 days.
int32_t ElapsedMs(uint64_t startTick) { return static_cast<int32_t>(sys::TickMs() - startTick); }

}  // namespace app
