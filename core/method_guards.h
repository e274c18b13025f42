// The access guards of the core's methods and the one table that says which
// guards each method passes, in which order.
//
// Handlers never call the guards themselves: RegisterGuardedMethod wraps a
// handler so that its guards run first, in the table's order, and the
// handler is not called once one refuses. A refusing guard has written the
// request's one error envelope. A method that is missing from the table
// cannot be registered at all, so no handler can forget its guards.
//
// The guards read only the core's state: the open database, its read-only
// flag, the security flag and signed-in role, the paused interpreter
// transaction and whether the open database is a protected runtime. While
// security is off every caller has every right.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/dispatcher.h"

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
};

struct GuardStep {
  Guard guard;
  std::u16string_view feature;  // NoProtectedRuntime only
};

struct MethodGuards {
  std::u16string_view method;
  std::span<const GuardStep> steps;  // in calling order; may be empty
};

// Every method of the dispatcher's table, with its guards.
std::span<const MethodGuards> MethodGuardTable();
// The entry of a method (compared as the dispatcher compares names), or null.
const MethodGuards* FindMethodGuards(std::u16string_view method);

// The write guard's first refusal (its code, native code, category and
// message, source "QuorindaleCore"), or none when a write may go ahead.
struct GuardRefusal {
  std::u16string_view code;
  int32_t nativeCode;
  std::u16string_view category;
  std::u16string_view message;
};
std::optional<GuardRefusal> WritableRefusal();

// The four guards: each answers true when the request may go on, or writes
// one error envelope (source "QuorindaleCore") and answers false.
bool RequireReadAccess(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick);
bool RequireWritable(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick);
bool RequireAdmin(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick);
bool RejectInProtectedRuntime(std::u16string_view requestId, std::u16string_view operationId, uint64_t startTick,
                              std::u16string_view feature);

// "QuorindaleCore." + the handler's name of the method in the dispatcher's
// table: the source of the handler's own errors.
std::u16string MethodSource(std::u16string_view method);

// Runs the method's guards in order; false as soon as one refuses.
bool PassMethodGuards(const MethodGuards& entry, std::u16string_view requestId, std::u16string_view operationId,
                      uint64_t startTick);

// Registers handler for the method with its guards run first. A method
// without a table entry, or one the dispatcher does not know, raises.
void RegisterGuardedMethod(std::u16string_view method, app::MethodHandler handler);

}  // namespace core
