#include "app/dispatcher.h"

#include <array>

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

constexpr std::array<MethodEntry, 75> kMethods{{
    {u"db.getCapabilities", u"", false},
    {u"db.open", u"HandleDbOpen", true},
    {u"db.close", u"HandleDbClose", true},
    {u"db.getInfo", u"HandleDbGetInfo", false},
    {u"db.verifyOnly", u"HandleDbVerifyOnly", false},
    {u"db.backup", u"HandleDbBackup", false},
    {u"db.compact", u"HandleDbCompact", true},
    {u"db.smartCompact", u"HandleDbSmartCompact", true},
    {u"db.exportBundle", u"HandleDbExportBundle", false},
    {u"db.splitDatabase", u"HandleDbSplitDatabase", true},
    {u"link.list", u"HandleLinkList", false},
    {u"link.inspectSource", u"HandleLinkInspectSource", false},
    {u"link.attach", u"HandleLinkAttach", false},
    {u"link.refresh", u"HandleLinkRefresh", false},
    {u"schema.listTables", u"HandleSchemaListTables", false},
    {u"schema.getTable", u"HandleSchemaGetTable", false},
    {u"schema.createTable", u"HandleSchemaCreateTable", false},
    {u"schema.alterTable", u"HandleSchemaAlterTable", false},
    {u"schema.dropTable", u"HandleSchemaDropTable", false},
    {u"schema.createIndex", u"HandleSchemaCreateIndex", false},
    {u"schema.dropIndex", u"HandleSchemaDropIndex", false},
    {u"attach.list", u"HandleAttachList", false},
    {u"attach.get", u"HandleAttachGet", false},
    {u"attach.add", u"HandleAttachAdd", false},
    {u"attach.delete", u"HandleAttachDelete", false},
    {u"data.queryPage", u"HandleDataQueryPage", false},
    {u"data.insertRow", u"HandleDataInsertRow", false},
    {u"data.updateRowByKey", u"HandleDataUpdateRowByKey", false},
    {u"data.deleteRowByKey", u"HandleDataDeleteRowByKey", false},
    {u"data.applyChanges", u"HandleDataApplyChanges", false},
    {u"data.exportDelimited", u"HandleDataExportDelimited", false},
    {u"data.importDelimited", u"HandleDataImportDelimited", false},
    {u"sql.describe", u"HandleSqlDescribe", false},
    {u"query.list", u"HandleQueryList", false},
    {u"query.getDef", u"HandleQueryGetDef", false},
    {u"query.saveDef", u"HandleQuerySaveDef", false},
    {u"query.deleteDef", u"HandleQueryDeleteDef", false},
    {u"query.validate", u"HandleQueryValidate", false},
    {u"query.executeCommand", u"HandleQueryExecuteCommand", false},
    {u"rel.list", u"HandleRelList", false},
    {u"rel.create", u"HandleRelCreate", false},
    {u"rel.alter", u"HandleRelAlter", false},
    {u"rel.delete", u"HandleRelDelete", false},
    {u"expr.eval", u"HandleExprEval", false},
    {u"module.run", u"HandleModuleRun", false},
    {u"module.listProcs", u"HandleModuleListProcs", false},
    {u"app.listObjects", u"HandleAppListObjects", false},
    {u"app.getForm", u"HandleAppGetForm", false},
    {u"app.saveForm", u"HandleAppSaveForm", false},
    {u"app.getReport", u"HandleAppGetReport", false},
    {u"app.saveReport", u"HandleAppSaveReport", false},
    {u"app.getModule", u"HandleAppGetModule", false},
    {u"app.saveModule", u"HandleAppSaveModule", false},
    {u"app.deleteObject", u"HandleAppDeleteObject", false},
    {u"app.getConfig", u"HandleAppGetConfig", false},
    {u"app.saveConfig", u"HandleAppSaveConfig", false},
    {u"app.packToDb", u"HandleAppPackToDb", false},
    {u"app.unpackFromDb", u"HandleAppUnpackFromDb", false},
    {u"app.exportProtected", u"HandleAppExportProtected", false},
    {u"app.listSnapshots", u"HandleAppListSnapshots", false},
    {u"app.getSnapshot", u"HandleAppGetSnapshot", false},
    {u"app.restoreSnapshot", u"HandleAppRestoreSnapshot", false},
    {u"form.openSession", u"HandleFormOpenSession", false},
    {u"form.closeSession", u"HandleFormCloseSession", false},
    {u"form.triggerEvent", u"HandleFormTriggerEvent", false},
    {u"security.getStatus", u"HandleSecurityGetStatus", false},
    {u"security.login", u"HandleSecurityLogin", false},
    {u"security.logout", u"HandleSecurityLogout", false},
    {u"security.listUsers", u"HandleSecurityListUsers", false},
    {u"security.saveUser", u"HandleSecuritySaveUser", false},
    {u"security.deleteUser", u"HandleSecurityDeleteUser", false},
    {u"security.disable", u"HandleSecurityDisable", false},
    {u"diag.getReport", u"HandleDiagGetReport", false},
    {u"diag.logClientError", u"HandleDiagLogClientError", false},
    {u"diag.clearLog", u"HandleDiagClearLog", false},
}};

std::array<MethodHandler, kMethods.size()>& Handlers() {
  static std::array<MethodHandler, kMethods.size()> handlers = [] {
    std::array<MethodHandler, kMethods.size()> h;
    h[72] = HandleDiagGetReport;
    h[73] = HandleDiagLogClientError;
    h[74] = HandleDiagClearLog;
    return h;
  }();
  return handlers;
}

// The parameters the handlers read as 32-bit integers.
constexpr std::array<std::u16string_view, 9> kIntegerParams = {
    u"offset", u"limit", u"attributes", u"sizeBytes", u"attachmentId", u"complexId", u"nativeIndex", u"size", u"maxLines",
};

// The first integer parameter among the direct members of params whose
// number lies outside the signed 32-bit range once rounded (2^31, 2^64,
// 1e400); "" when none. Fractions within the range are rounded by the
// handlers, and texts are read by them as they always were.
std::u16string BadIntegerParam(const JsonDoc& request) {
  const JsonDoc::Node& root = request.node(0);
  if (root.kind != JsonDoc::Kind::Object) return {};
  for (const JsonDoc::Member& top : root.members) {
    if (top.key != u"params") continue;
    const JsonDoc::Node& params = request.node(top.node);
    if (params.kind != JsonDoc::Kind::Object) return {};
    for (const JsonDoc::Member& m : params.members) {
      if (request.node(m.node).kind != JsonDoc::Kind::Number) continue;
      bool listed = false;
      for (std::u16string_view key : kIntegerParams) listed = listed || m.key == key;
      if (!listed) continue;
      const double v = rt::SqlNumber(request.RawText(m.node));
      if (!(v >= -2147483648.5 && v < 2147483647.5)) return m.key;
    }
    return {};
  }
  return {};
}

// The request is the one being served (the control channel's stack) while
// its handler runs, also when the handler raises.
class ServingScope {
 public:
  ServingScope(std::u16string_view requestId, std::u16string_view operationId) {
    Control().BeginServing(requestId, operationId);
  }
  ~ServingScope() { Control().EndServing(); }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;
};

// Index of the first table name equal to method; -1 when none.
int FindMethod(std::u16string_view method) {
  for (size_t i = 0; i < kMethods.size(); ++i)
    if (rt::TextEquals(kMethods[i].method, method)) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::span<const MethodEntry> MethodTable() { return kMethods; }

bool RegisterMethodHandler(std::u16string_view method, MethodHandler handler) {
  int i = FindMethod(method);
  if (i <= 0) return false;  // unknown, or db.getCapabilities
  Handlers()[static_cast<size_t>(i)] = std::move(handler);
  return true;
}

void HandleNormalFrame(const JsonDoc& request) {
  uint64_t startTick = sys::TickMs();
  std::u16string method = request.Method();
  std::u16string requestId = request.Id();
  std::u16string operationId = JsonGetString(request, u"operationId");
  ServingScope serving(requestId, operationId);
  try {
    if (!request.Valid()) {
      // The parser refused the frame; its id is still worth finding, so
      // the host can match the answer to what it sent.
      std::u16string id = JsonScanRequestId(request.Text());
      SendAnswerFrame(id, u"", BuildParseError(id), ElapsedMs(startTick));
      return;
    }
    int i = FindMethod(method);
    if (i < 0) {
      SendAnswerFrame(requestId, operationId, BuildMethodNotFound(requestId, method), ElapsedMs(startTick));
      return;
    }
    const MethodEntry& entry = kMethods[static_cast<size_t>(i)];
    if (i == 0) {
      SendResult(requestId, operationId, kCapabilitiesData, ElapsedMs(startTick));
      return;
    }
    if (entry.replacesOpenDatabase && CoreState().HostRequestsPending > 0) {
      SendError(requestId, operationId, u"HOST_REQUEST_PENDING", 0, u"STATE", u"QuorindaleCore.HandleNormalFrame",
                std::u16string(entry.method) + u" is refused while the core waits for an answer from the host.", u"",
                u"", ElapsedMs(startTick));
      return;
    }
    if (const std::u16string bad = BadIntegerParam(request); !bad.empty()) {
      SendAnswerFrame(requestId, operationId, BuildInvalidParams(requestId, bad), ElapsedMs(startTick));
      return;
    }
    // A copy: a handler may register handlers, or be re-entered while it waits.
    MethodHandler handler = Handlers()[static_cast<size_t>(i)];
    if (!handler) {
      SendError(requestId, operationId, u"NOT_IMPLEMENTED", 0, u"INTERNAL",
                u"QuorindaleCore." + std::u16string(entry.handlerName),
                u"Method is not available in this build: " + std::u16string(entry.method), u"", u"",
                ElapsedMs(startTick));
      return;
    }
    handler(requestId, operationId, request, startTick);
  } catch (...) {
    rt::Error e = ErrorFromException(std::current_exception());
    AppendLog(u"ERROR", u"HandleNormalFrame(" + method + u")",
              u"Unhandled error #" + rt::IntToText(e.number) + u": " + e.description);
    SendError(requestId, operationId, u"INTERNAL_ERROR", e.number, u"INTERNAL", u"QuorindaleCore.HandleNormalFrame",
              e.description, u"", u"", ElapsedMs(startTick));
  }
}

void HandleNormalFrame(std::u16string_view requestText) { HandleNormalFrame(JsonDoc(std::u16string(requestText))); }

}  // namespace app
