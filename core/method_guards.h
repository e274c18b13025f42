// The access guards of the core's methods. The core's method table
// (core/method_table.h) says which guards each method passes, in which
// order; the table runs them before the handler, and the handler is not
// called once one refuses. A refusing guard has written the request's one
// error envelope.
//
// The guards read only the core's state: the open database, its read-only
// flag, the security flag and signed-in role, the paused interpreter
// transaction and whether the open database is a protected runtime, and
// for the own-table guards the request's table parameter. While security is
// off every caller has every right.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

enum class Guard : uint8_t {
  // No database open: DB_NOT_OPEN with the handler's own source
  // ("QuorindaleCore." + the handler's name), the test a handler makes
  // before its other guards.
  OpenDatabase,
  ReadAccess,            // RequireReadAccess
  Writable,              // RequireWritable
  Admin,                 // RequireAdmin
  AdminUnlessProtected,  // RequireAdmin, passed over inside a protected runtime
  NoProtectedRuntime,    // RejectInProtectedRuntime with the step's feature text
  NoPausedTransaction,   // TX_BUSY while a paused interpreter transaction is open
  // The step's parameter names one of the program's own tables
  // (IsInternalTableName): PERMISSION_DENIED (3033), whoever asks.
  NotOwnTable,
  // The same, but only for a caller who is not the administrator.
  OwnTableAdminOnly,
};

struct GuardStep {
  Guard guard;
  // NoProtectedRuntime: the feature's text; NotOwnTable, OwnTableAdminOnly:
  // the parameter that names the table.
  std::u16string_view feature;
};

// The write guard's first refusal (its code, native code, category and
// message, source "QuorindaleCore"), or none when a write may go ahead.
struct GuardRefusal {
  std::u16string_view code;
  int32_t nativeCode;
  std::u16string_view category;
  std::u16string_view message;
};
std::optional<GuardRefusal> WritableRefusal(const app::CoreState& core);

class MethodCall;

// The four guards: each answers true when the request may go on, or writes
// the call's one error envelope (source "QuorindaleCore") and answers false.
bool RequireReadAccess(const MethodCall& call);
bool RequireWritable(const MethodCall& call);
bool RequireAdmin(const MethodCall& call);
bool RejectInProtectedRuntime(const MethodCall& call, std::u16string_view feature);

// Runs the steps in order for the request; false as soon as one refuses.
bool PassMethodGuards(std::span<const GuardStep> steps, const MethodCall& call);

}  // namespace core
