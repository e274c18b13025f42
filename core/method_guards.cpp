#include "core/method_guards.h"

#include <optional>
#include <utility>

#include "app/core_state.h"
#include "app/envelopes.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/open_database.h"
#include "engine/objects/table_read_watch.h"

namespace core {

namespace {

constexpr std::u16string_view kGuardSource = u"QuorindaleCore";
constexpr std::u16string_view kNoDatabase = u"No database is currently open.";

constexpr GuardStep kO{Guard::OpenDatabase, {}};
constexpr GuardStep kR{Guard::ReadAccess, {}};
constexpr GuardStep kW{Guard::Writable, {}};
constexpr GuardStep kA{Guard::Admin, {}};
constexpr GuardStep kT{Guard::NoPausedTransaction, {}};
constexpr GuardStep P(std::u16string_view feature) { return {Guard::NoProtectedRuntime, feature}; }

// Read access for what returns database content; the write guard (which
// refuses a Viewer) for what changes data or runs code; the administrator
// for design changes, whole-file copies and source export.
constexpr GuardStep kRead[] = {kR};
constexpr GuardStep kOpenRead[] = {kO, kR};
constexpr GuardStep kOpenOnly[] = {kO};
constexpr GuardStep kWrite[] = {kW};
constexpr GuardStep kOpenReadWrite[] = {kO, kR, kW};
constexpr GuardStep kWriteAdmin[] = {kW, kA};
constexpr GuardStep kAdmin[] = {kA};
constexpr GuardStep kAdminCopy[] = {kA, kT};
constexpr GuardStep kOpenAdminCopy[] = {kO, kA, kT};
constexpr GuardStep kLinkRefresh[] = {kW, {Guard::AdminUnlessProtected, {}}};
constexpr GuardStep kSplit[] = {kW, kA, P(u"Splitting database")};
constexpr GuardStep kLinkAttach[] = {kW, kA, P(u"Attaching linked tables")};
constexpr GuardStep kSchema[] = {kW, kA, P(u"Schema modification")};
constexpr GuardStep kIndex[] = {kW, kA, P(u"Index modification")};
constexpr GuardStep kQuerySave[] = {kW, kA, P(u"Query design modification")};
constexpr GuardStep kQueryDelete[] = {kW, kA, P(u"Query deletion")};
constexpr GuardStep kRelation[] = {kW, kA, P(u"Relationship modification")};
constexpr GuardStep kListProcs[] = {P(u"Inspecting VBA procedures"), kO, kR};
constexpr GuardStep kSaveForm[] = {kW, kA, P(u"Form design saving")};
constexpr GuardStep kSaveReport[] = {kW, kA, P(u"Report design saving")};
constexpr GuardStep kGetModule[] = {P(u"Reading VBA source code"), kO, kR};
constexpr GuardStep kSaveModule[] = {kW, kA, P(u"VBA module editing")};
constexpr GuardStep kDeleteObject[] = {kW, kA, P(u"App object deletion")};
constexpr GuardStep kSaveConfig[] = {kW, kA, P(u"App configuration modification")};
constexpr GuardStep kPack[] = {kW, kA, P(u"Source folder import")};
constexpr GuardStep kUnpack[] = {P(u"Exporting source code to folder"), kO, kA};
constexpr GuardStep kExportProtected[] = {kW, kA, P(u"Re-exporting a protected runtime")};
constexpr GuardStep kListSnapshots[] = {P(u"Viewing version snapshots"), kO, kR};
constexpr GuardStep kGetSnapshot[] = {P(u"Reading snapshot source"), kO, kR};
constexpr GuardStep kRestoreSnapshot[] = {kW, kA, P(u"Snapshot restore")};
constexpr GuardStep kSaveUser[] = {kW, kA, P(u"User account modification")};
constexpr GuardStep kDeleteUser[] = {kW, kA, P(u"User account deletion")};
constexpr GuardStep kDisable[] = {kW, kA, P(u"Disabling security")};

constexpr MethodGuards kTable[] = {
    {u"db.getCapabilities", {}},
    {u"db.open", {}},
    {u"db.close", {}},
    {u"db.getInfo", kOpenRead},
    {u"db.verifyOnly", {}},
    {u"db.backup", kOpenAdminCopy},
    {u"db.compact", kAdminCopy},
    {u"db.smartCompact", kWriteAdmin},
    {u"db.exportBundle", kAdminCopy},
    {u"db.splitDatabase", kSplit},
    {u"link.list", kRead},
    {u"link.inspectSource", kRead},
    {u"link.attach", kLinkAttach},
    {u"link.refresh", kLinkRefresh},
    {u"schema.listTables", kRead},
    {u"schema.getTable", kOpenRead},
    {u"schema.createTable", kSchema},
    {u"schema.alterTable", kSchema},
    {u"schema.dropTable", kSchema},
    {u"schema.createIndex", kIndex},
    {u"schema.dropIndex", kIndex},
    {u"attach.list", kRead},
    {u"attach.get", kRead},
    {u"attach.add", kWrite},
    {u"attach.delete", kWrite},
    {u"data.queryPage", kRead},
    {u"data.insertRow", kWrite},
    {u"data.updateRowByKey", kWrite},
    {u"data.deleteRowByKey", kWrite},
    {u"data.applyChanges", kWrite},
    {u"data.exportDelimited", kRead},
    {u"data.importDelimited", kWrite},
    {u"sql.describe", kOpenRead},
    {u"query.list", kOpenRead},
    {u"query.getDef", kOpenRead},
    {u"query.saveDef", kQuerySave},
    {u"query.deleteDef", kQueryDelete},
    {u"query.validate", kOpenRead},
    {u"query.executeCommand", kWriteAdmin},
    {u"rel.list", kOpenRead},
    {u"rel.create", kRelation},
    {u"rel.alter", kRelation},
    {u"rel.delete", kRelation},
    {u"expr.eval", kOpenRead},
    {u"module.run", kOpenReadWrite},
    {u"module.listProcs", kListProcs},
    {u"app.listObjects", kOpenRead},
    {u"app.getForm", kOpenRead},
    {u"app.saveForm", kSaveForm},
    {u"app.getReport", kOpenRead},
    {u"app.saveReport", kSaveReport},
    {u"app.getModule", kGetModule},
    {u"app.saveModule", kSaveModule},
    {u"app.deleteObject", kDeleteObject},
    {u"app.getConfig", kOpenRead},
    {u"app.saveConfig", kSaveConfig},
    {u"app.packToDb", kPack},
    {u"app.unpackFromDb", kUnpack},
    {u"app.exportProtected", kExportProtected},
    {u"app.listSnapshots", kListSnapshots},
    {u"app.getSnapshot", kGetSnapshot},
    {u"app.restoreSnapshot", kRestoreSnapshot},
    {u"form.openSession", {}},
    {u"form.closeSession", {}},
    {u"form.triggerEvent", kOpenReadWrite},
    {u"security.getStatus", kOpenOnly},
    {u"security.login", kOpenOnly},
    {u"security.logout", {}},
    {u"security.listUsers", kAdmin},
    {u"security.saveUser", kSaveUser},
    {u"security.deleteUser", kDeleteUser},
    {u"security.disable", kDisable},
    {u"diag.getReport", {}},
    {u"diag.logClientError", {}},
    {u"diag.clearLog", {}},
};

bool SendRefusal(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick,
                 std::u16string_view code, int32_t nativeCode, std::u16string_view category, std::u16string_view source,
                 std::u16string_view message) {
  app::SendError(requestId, operationId, code, nativeCode, category, source, message, u"", u"",
                 app::ElapsedMs(startTick));
  return false;
}

bool RefuseNoDatabase(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick,
                      std::u16string_view source) {
  return SendRefusal(requestId, operationId, startTick, u"DB_NOT_OPEN", 3024, u"STATE", source, kNoDatabase);
}

// Security is on and nobody is signed in.
bool NobodySignedIn() {
  const app::SecurityState& s = app::CoreState().Security;
  return s.SecurityEnabled && s.SignedInRole.empty();
}

bool SignedInRoleIs(std::u16string_view role) {
  return rt::TextEquals(rt::LowerCase(app::CoreState().Security.SignedInRole), role);
}

}  // namespace

std::u16string MethodSource(std::u16string_view method) {
  for (const app::MethodEntry& e : app::MethodTable())
    if (rt::TextEquals(e.method, method)) return u"QuorindaleCore." + std::u16string(e.handlerName);
  return std::u16string(kGuardSource);
}

std::span<const MethodGuards> MethodGuardTable() { return kTable; }

const MethodGuards* FindMethodGuards(std::u16string_view method) {
  for (const MethodGuards& e : kTable)
    if (rt::TextEquals(e.method, method)) return &e;
  return nullptr;
}

bool RequireReadAccess(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick) {
  if (!IsDatabaseOpen()) return RefuseNoDatabase(requestId, operationId, startTick, kGuardSource);
  if (NobodySignedIn())
    return SendRefusal(requestId, operationId, startTick, u"AUTH_REQUIRED", 3033, u"SECURITY", kGuardSource,
                       u"Sign-in is required to access this protected database.");
  return true;
}

std::optional<GuardRefusal> WritableRefusal() {
  const app::CoreStateData& s = app::CoreState();
  if (!IsDatabaseOpen()) return GuardRefusal{u"DB_NOT_OPEN", 3024, u"STATE", kNoDatabase};
  if (s.ReadOnly)
    return GuardRefusal{u"READ_ONLY_DATABASE", 3027, u"STATE", u"Database was opened in Read-Only mode."};
  if (NobodySignedIn())
    return GuardRefusal{u"AUTH_REQUIRED", 3033, u"SECURITY", u"Sign-in is required before modifying data."};
  if (s.Security.SecurityEnabled && SignedInRoleIs(u"viewer"))
    return GuardRefusal{u"PERMISSION_DENIED", 3033, u"SECURITY", u"Viewer role has read-only permissions."};
  if (s.PausedTransaction)
    return GuardRefusal{u"TX_BUSY", 3218, u"CONCURRENCY", u"Write rejected while a paused VBA transaction is active."};
  return std::nullopt;
}

bool RequireWritable(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick) {
  const std::optional<GuardRefusal> r = WritableRefusal();
  if (!r) return true;
  return SendRefusal(requestId, operationId, startTick, r->code, r->nativeCode, r->category, kGuardSource, r->message);
}

bool RequireAdmin(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick) {
  if (!IsDatabaseOpen()) return RefuseNoDatabase(requestId, operationId, startTick, kGuardSource);
  if (NobodySignedIn())
    return SendRefusal(requestId, operationId, startTick, u"AUTH_REQUIRED", 3033, u"SECURITY", kGuardSource,
                       u"Administrator sign-in is required for this operation.");
  if (app::CoreState().Security.SecurityEnabled && !SignedInRoleIs(u"admin"))
    return SendRefusal(requestId, operationId, startTick, u"ADMIN_REQUIRED", 3033, u"SECURITY", kGuardSource,
                       u"Administrator role is required to modify design, schema, or security settings.");
  return true;
}

bool RejectInProtectedRuntime(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick,
                              std::u16string_view feature) {
  if (app::CoreState().ProtectedRuntime.active)
    return SendRefusal(requestId, operationId, startTick, u"PROTECTED_RUNTIME", 3033, u"SECURITY", kGuardSource,
                       std::u16string(feature) + u" is disabled in Protected Runtime mode.");
  return true;
}

bool PassMethodGuards(const MethodGuards& entry, std::u16string_view requestId, std::u16string_view operationId,
                      uint64_t startTick) {
  for (const GuardStep& step : entry.steps) {
    bool pass = true;
    switch (step.guard) {
      case Guard::OpenDatabase:
        pass = IsDatabaseOpen() || RefuseNoDatabase(requestId, operationId, startTick, MethodSource(entry.method));
        break;
      case Guard::ReadAccess: pass = RequireReadAccess(requestId, operationId, startTick); break;
      case Guard::Writable: pass = RequireWritable(requestId, operationId, startTick); break;
      case Guard::Admin: pass = RequireAdmin(requestId, operationId, startTick); break;
      case Guard::AdminUnlessProtected:
        pass = app::CoreState().ProtectedRuntime.active || RequireAdmin(requestId, operationId, startTick);
        break;
      case Guard::NoProtectedRuntime:
        pass = RejectInProtectedRuntime(requestId, operationId, startTick, step.feature);
        break;
      case Guard::NoPausedTransaction:
        pass = !app::CoreState().PausedTransaction ||
               SendRefusal(requestId, operationId, startTick, u"TX_BUSY", 3218, u"CONCURRENCY", kGuardSource,
                           u"Whole-file copies are refused while a paused VBA transaction is active.");
        break;
    }
    if (!pass) return false;
  }
  return true;
}

void RegisterGuardedMethod(std::u16string_view method, app::MethodHandler handler) {
  const MethodGuards* entry = FindMethodGuards(method);
  if (!entry) rt::Raise(5, u"RegisterGuardedMethod", u"The method " + std::u16string(method) + u" has no guard entry.");
  app::MethodHandler guarded = [entry, handler = std::move(handler)](const std::u16string& requestId,
                                                                      const std::u16string& operationId,
                                                                      const app::JsonDoc& request, uint64_t startTick) {
    if (!PassMethodGuards(*entry, requestId, operationId, startTick)) return;
    // A request served while interpreted code runs (a run that waits for the
    // host) reads under a watch of its own, not under the run's.
    objects::TableReadWatch ownReads([](const objects::TableDef&) {});
    handler(requestId, operationId, request, startTick);
  };
  if (!app::RegisterMethodHandler(method, std::move(guarded)))
    rt::Raise(5, u"RegisterGuardedMethod", u"The dispatcher has no method " + std::u16string(method) + u".");
}

}  // namespace core
