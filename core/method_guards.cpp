#include "core/method_guards.h"

#include <optional>

#include "app/core_state.h"
#include "app/envelopes.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/open_database.h"

namespace core {

namespace {

constexpr std::u16string_view kGuardSource = u"QuorindaleCore";
constexpr std::u16string_view kNoDatabase = u"No database is currently open.";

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

// Every caller is the administrator while security is off.
bool CallerIsAdmin() { return !app::CoreState().Security.SecurityEnabled || SignedInRoleIs(u"admin"); }

}  // namespace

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

bool PassMethodGuards(std::span<const GuardStep> steps, const MethodCall& call) {
  const std::u16string_view requestId = call.RequestId();
  const std::u16string_view operationId = call.OperationId();
  const uint64_t startTick = call.StartTick();
  for (const GuardStep& step : steps) {
    bool pass = true;
    switch (step.guard) {
      case Guard::OpenDatabase:
        pass = IsDatabaseOpen() || RefuseNoDatabase(requestId, operationId, startTick, call.Source());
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
      case Guard::NotOwnTable:
      case Guard::OwnTableAdminOnly: {
        const std::u16string table = rt::Trim(call.Param(step.feature));
        const bool allowed = !IsInternalTableName(table) ||
                             (step.guard == Guard::OwnTableAdminOnly && CallerIsAdmin());
        if (!allowed) call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, table);
        pass = allowed;
        break;
      }
    }
    if (!pass) return false;
  }
  return true;
}

}  // namespace core
