/*
 * Decides whether a request may go on to its handler. PassMethodGuards walks a method's steps in
 * order and stops at the first refusal, so a refused request gets one error envelope. The guards
 * it calls test the core's state in a fixed order, which settles the code sent when several
 * refusals apply. WritableRefusal picks a refusal without sending it, so the write rule can also
 * be asked where there is no request to answer.
 */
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

// Writes the call's refusal with the source given; answers false.
bool SendRefusal(const MethodCall& call, std::u16string_view code, int32_t nativeCode, std::u16string_view category,
                 std::u16string_view source, std::u16string_view message) {
  app::SendError(call.Core(), call.RequestId(), call.OperationId(), code, nativeCode, category, source, message, u"",
                 u"", app::ElapsedMs(call.StartTick()));
  return false;
}

bool RefuseNoDatabase(const MethodCall& call, std::u16string_view source) {
  return SendRefusal(call, u"DB_NOT_OPEN", 3024, u"STATE", source, kNoDatabase);
}

// Security is on and nobody is signed in.
bool NobodySignedIn(const app::CoreState& core) {
  const app::SecurityState& s = core.Security;
  return s.SecurityEnabled && s.SignedInRole.empty();
}

bool SignedInRoleIs(const app::CoreState& core, std::u16string_view role) {
  // Folding the signed-in role lets "aDMIN" match admin. The other side is not folded here, so
  // pass role in lower case.
  return rt::TextEquals(rt::LowerCase(core.Security.SignedInRole), role);
}

// Every caller is the administrator while security is off.
bool CallerIsAdmin(const app::CoreState& core) {
  return !core.Security.SecurityEnabled || SignedInRoleIs(core, u"admin");
}

}  // namespace

// The role itself is not looked at: whoever is signed in may read, a viewer included.
bool RequireReadAccess(const MethodCall& call) {
  if (!IsDatabaseOpen(call.Core())) return RefuseNoDatabase(call, kGuardSource);
  if (NobodySignedIn(call.Core()))
    return SendRefusal(call, u"AUTH_REQUIRED", 3033, u"SECURITY", kGuardSource,
                       u"Sign-in is required to access this protected database.");
  return true;
}

// The order decides the answer: a read-only database gives READ_ONLY_DATABASE even when nobody is
// signed in. Of the roles only viewer is turned away, so a method meant for administrators needs
// RequireAdmin as well. The views in the result point to literals and stay valid after the return.
std::optional<GuardRefusal> WritableRefusal(const app::CoreState& s) {
  if (!IsDatabaseOpen(s)) return GuardRefusal{u"DB_NOT_OPEN", 3024, u"STATE", kNoDatabase};
  if (s.ReadOnly)
    return GuardRefusal{u"READ_ONLY_DATABASE", 3027, u"STATE", u"Database was opened in Read-Only mode."};
  if (NobodySignedIn(s))
    return GuardRefusal{u"AUTH_REQUIRED", 3033, u"SECURITY", u"Sign-in is required before modifying data."};
  // The flag has to be tested too, because a role can still be set while security is off.
  if (s.Security.SecurityEnabled && SignedInRoleIs(s, u"viewer"))
    return GuardRefusal{u"PERMISSION_DENIED", 3033, u"SECURITY", u"Viewer role has read-only permissions."};
  if (s.PausedTransaction)
    return GuardRefusal{u"TX_BUSY", 3218, u"CONCURRENCY", u"Write rejected while a paused VBA transaction is active."};
  return std::nullopt;
}

bool RequireWritable(const MethodCall& call) {
  const std::optional<GuardRefusal> r = WritableRefusal(call.Core());
  if (!r) return true;
  return SendRefusal(call, r->code, r->nativeCode, r->category, kGuardSource, r->message);
}

// Neither the read-only flag nor a paused transaction is looked at, so a method that writes has to
// list Writable besides this guard.
bool RequireAdmin(const MethodCall& call) {
  const app::CoreState& core = call.Core();
  if (!IsDatabaseOpen(core)) return RefuseNoDatabase(call, kGuardSource);
  if (NobodySignedIn(core))
    return SendRefusal(call, u"AUTH_REQUIRED", 3033, u"SECURITY", kGuardSource,
                       u"Administrator sign-in is required for this operation.");
  if (core.Security.SecurityEnabled && !SignedInRoleIs(core, u"admin"))
    return SendRefusal(call, u"ADMIN_REQUIRED", 3033, u"SECURITY", kGuardSource,
                       u"Administrator role is required to modify design, schema, or security settings.");
  return true;
}

bool RejectInProtectedRuntime(const MethodCall& call, std::u16string_view feature) {
  if (call.Core().ProtectedRuntime.active)
    return SendRefusal(call, u"PROTECTED_RUNTIME", 3033, u"SECURITY", kGuardSource,
                       std::u16string(feature) + u" is disabled in Protected Runtime mode.");
  return true;
}

bool PassMethodGuards(std::span<const GuardStep> steps, const MethodCall& call) {
  const app::CoreState& core = call.Core();
  for (const GuardStep& step : steps) {
    // The refusing functions answer false, so in the || lines below the right side both sends the
    // envelope and makes the step fail.
    bool pass = true;
    switch (step.guard) {
      case Guard::OpenDatabase: pass = IsDatabaseOpen(core) || RefuseNoDatabase(call, call.Source()); break;
      case Guard::ReadAccess: pass = RequireReadAccess(call); break;
      case Guard::Writable: pass = RequireWritable(call); break;
      case Guard::Admin: pass = RequireAdmin(call); break;
      // Inside a protected runtime RequireAdmin is skipped whole, with its tests for an open
      // database and a sign-in; a method that needs those must get them from another step.
      case Guard::AdminUnlessProtected: pass = core.ProtectedRuntime.active || RequireAdmin(call); break;
      case Guard::NoProtectedRuntime: pass = RejectInProtectedRuntime(call, step.feature); break;
      case Guard::NoPausedTransaction:
        pass = !core.PausedTransaction ||
               SendRefusal(call, u"TX_BUSY", 3218, u"CONCURRENCY", kGuardSource,
                           u"Whole-file copies are refused while a paused VBA transaction is active.");
        break;
      case Guard::NotOwnTable:
      case Guard::OwnTableAdminOnly: {
        // For these two guards feature is the name of a parameter, not a text to show.
        const std::u16string table = rt::Trim(call.Param(step.feature));
        // For QD_SysUsers an administrator passes OwnTableAdminOnly but not NotOwnTable; an
        // Operator passes neither.
        const bool allowed = !IsInternalTableName(table) ||
                             (step.guard == Guard::OwnTableAdminOnly && CallerIsAdmin(core));
        // Unlike SendRefusal, this sends the handler's own source and gives the table as the
        // constraint name.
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
