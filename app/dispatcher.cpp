#include "app/dispatcher.h"

#include <utility>

#include "app/core_control.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/diagnostics.h"
#include "app/envelopes.h"
#include "app/errors.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/text.h"
#include "sys/clock.h"

namespace app {

namespace {

// The request is the one being served (the control channel's stack) while
// its handler runs, also when the handler raises.
class ServingScope {
 public:
  ServingScope(CoreControl& control, std::u16string_view requestId, std::u16string_view operationId)
      : control_(control) {
    control_.BeginServing(requestId, operationId);
  }
  ~ServingScope() { control_.EndServing(); }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  CoreControl& control_;
};

// Index of the first table name equal to method; -1 when none.
int FindMethod(const std::vector<MethodEntry>& table, std::u16string_view method) {
  for (size_t i = 0; i < table.size(); ++i)
    if (rt::TextEquals(table[i].method, method)) return static_cast<int>(i);
  return -1;
}

bool IsTextType(ParamType type) {
  return type == ParamType::Text || type == ParamType::SourceFile || type == ParamType::TargetFile ||
         type == ParamType::TargetFolder;
}

// Whether the value node has the kind the parameter takes.
bool Fits(const JsonDoc& doc, uint32_t node, ParamType type) {
  const JsonDoc::Node& n = doc.node(node);
  if (n.kind == JsonDoc::Kind::Null) return true;
  if (IsTextType(type)) return n.kind == JsonDoc::Kind::String;
  switch (type) {
    case ParamType::Boolean:
      return n.kind == JsonDoc::Kind::True || n.kind == JsonDoc::Kind::False ||
             (n.kind == JsonDoc::Kind::String && (n.str == u"true" || n.str == u"false"));
    case ParamType::Integer: {
      if (n.kind != JsonDoc::Kind::Number) return false;
      // Fractions within the range are rounded by the handlers.
      const double v = rt::SqlNumber(doc.RawText(node));
      return v >= -2147483648.5 && v < 2147483647.5;
    }
    case ParamType::Object: return n.kind == JsonDoc::Kind::Object;
    case ParamType::Array:
    case ParamType::TextArray: return n.kind == JsonDoc::Kind::Array;
    case ParamType::ValueObject: return n.kind == JsonDoc::Kind::Object;
    default: return false;
  }
}

bool IsScalar(JsonDoc::Kind kind) { return kind != JsonDoc::Kind::Object && kind != JsonDoc::Kind::Array; }

constexpr std::u16string_view kStringExpectation = u"a string";
constexpr std::u16string_view kScalarExpectation = u"a string, a number, true, false or null";

// The first element of the value that its kind does not take, as the
// answer names it; empty when every element fits (or the kind has none).
std::optional<ParamMismatch> MistypedElement(const JsonDoc& doc, uint32_t node, const ParamSpec& p) {
  const JsonDoc::Node& n = doc.node(node);
  if (p.type == ParamType::TextArray && n.kind == JsonDoc::Kind::Array) {
    for (size_t i = 0; i < n.items.size(); ++i)
      if (doc.node(n.items[i]).kind != JsonDoc::Kind::String)
        return ParamMismatch{std::u16string(p.name) + u"[" + rt::IntToText(static_cast<int32_t>(i)) + u"]",
                             kStringExpectation};
  }
  if (p.type == ParamType::ValueObject && n.kind == JsonDoc::Kind::Object) {
    for (const JsonDoc::Member& m : n.members)
      if (!IsScalar(doc.node(m.node).kind))
        return ParamMismatch{std::u16string(p.name) + u"." + m.key, kScalarExpectation};
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The word of each kind and what a value of it must be.
struct ParamKind {
  ParamType type;
  std::u16string_view name;
  std::u16string_view expectation;
};

constexpr ParamKind kParamKinds[] = {
    {ParamType::Text, u"text", u"a string"},
    {ParamType::Boolean, u"boolean", u"true or false"},
    {ParamType::Integer, u"integer", u"a number from -2147483648 to 2147483647"},
    {ParamType::Object, u"object", u"an object"},
    {ParamType::Array, u"array", u"an array"},
    {ParamType::TextArray, u"texts", u"an array of strings"},
    {ParamType::ValueObject, u"values", u"an object of column values"},
    {ParamType::SourceFile, u"source", u"a string holding the path of a file to read"},
    {ParamType::TargetFile, u"target", u"a string holding the path of a file to write"},
    {ParamType::TargetFolder, u"folder", u"a string holding the path of a folder"},
};

const ParamKind& KindOf(ParamType type) {
  for (const ParamKind& k : kParamKinds)
    if (k.type == type) return k;
  return kParamKinds[0];
}

}  // namespace

std::u16string_view ParamTypeName(ParamType type) { return KindOf(type).name; }

std::u16string_view ParamTypeExpectation(ParamType type) { return KindOf(type).expectation; }

std::optional<ParamMismatch> MistypedParam(const JsonDoc& request, std::span<const ParamSpec> params) {
  if (!request.Valid()) return std::nullopt;
  const JsonDoc::Node& root = request.node(0);
  if (root.kind != JsonDoc::Kind::Object) return std::nullopt;
  for (const JsonDoc::Member& top : root.members) {
    if (top.key != u"params") continue;
    const JsonDoc::Node& given = request.node(top.node);
    if (given.kind != JsonDoc::Kind::Object) return std::nullopt;
    for (const ParamSpec& p : params) {
      // The readers take the first member of a name: so does the check.
      for (const JsonDoc::Member& m : given.members) {
        if (m.key != p.name) continue;
        if (!Fits(request, m.node, p.type)) return ParamMismatch{std::u16string(p.name), ParamTypeExpectation(p.type)};
        if (auto element = MistypedElement(request, m.node, p)) return element;
        break;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void HandleNormalFrame(CoreState& core, const JsonDoc& request) {
  uint64_t startTick = sys::TickMs();
  std::u16string method = request.Method();
  std::u16string requestId = request.Id();
  std::u16string operationId = JsonGetString(request, u"operationId");
  ServingScope serving(core.Control, requestId, operationId);
  try {
    if (!request.Valid()) {
      // The parser refused the frame; its id is still worth finding, so
      // the host can match the answer to what it sent.
      std::u16string id = JsonScanRequestId(request.Text());
      SendAnswerFrame(core, id, u"", BuildParseError(id), ElapsedMs(startTick));
      return;
    }
    int i = FindMethod(core.Methods, method);
    if (i < 0) {
      SendAnswerFrame(core, requestId, operationId, BuildMethodNotFound(requestId, method), ElapsedMs(startTick));
      return;
    }
    // A copy: a handler may be re-entered while it waits, and the table is
    // not to be held by reference across the call.
    const MethodEntry entry = core.Methods[static_cast<size_t>(i)];
    if (entry.replacesOpenDatabase && core.HostRequestsPending > 0) {
      SendError(core, requestId, operationId, u"HOST_REQUEST_PENDING", 0, u"STATE", u"QuorindaleCore.HandleNormalFrame",
                std::u16string(entry.method) + u" is refused while the core waits for an answer from the host.", u"",
                u"", ElapsedMs(startTick));
      return;
    }
    if (const auto bad = MistypedParam(request, entry.params)) {
      SendAnswerFrame(core, requestId, operationId, BuildInvalidParams(requestId, bad->name, bad->expectation),
                      ElapsedMs(startTick));
      return;
    }
    if (!entry.handler) {
      SendError(core, requestId, operationId, u"NOT_IMPLEMENTED", 0, u"INTERNAL",
                u"QuorindaleCore." + std::u16string(entry.handlerName),
                u"Method is not available in this build: " + std::u16string(entry.method), u"", u"",
                ElapsedMs(startTick));
      return;
    }
    entry.handler(core, requestId, operationId, request, startTick);
  } catch (...) {
    rt::Error e = ErrorFromException(std::current_exception());
    AppendLog(u"ERROR", u"HandleNormalFrame(" + method + u")",
              u"Unhandled error #" + rt::IntToText(e.number) + u": " + e.description);
    SendError(core, requestId, operationId, u"INTERNAL_ERROR", e.number, u"INTERNAL",
              u"QuorindaleCore.HandleNormalFrame", e.description, u"", u"", ElapsedMs(startTick));
  }
}

void HandleNormalFrame(CoreState& core, std::u16string_view requestText) {
  HandleNormalFrame(core, JsonDoc(std::u16string(requestText)));
}

}  // namespace app
