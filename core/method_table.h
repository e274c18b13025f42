// The core's one table of methods: for each method its name, its handler,
// the guards it passes (core/method_guards.h), whether it may close or
// replace the open database, and the parameters it reads with their kinds,
// required or with their defaults. The dispatcher's table, the guards, the
// parameter checks and the path checks are all built from it, and
// docs/core-protocol.md's method tables are checked against it by a test.
//
// A request of a method runs in this order: the dispatcher holds every
// listed parameter the request gives to its kind (-32602 otherwise), the
// guards run in the table's order, every path parameter is checked
// (CheckRequestPath), and the handler runs under the own-table guard
// (core/internal_tables.h). A refusal at any step answers the request and
// leaves everything as it was: no file or folder is made before the path
// checks have passed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "core/method_call.h"
#include "core/method_guards.h"

namespace core {

struct CoreMethod {
  std::u16string_view method;       // "db.open"
  std::u16string_view handlerName;  // "HandleDbOpen"
  CoreHandler handler;
  std::span<const GuardStep> guards;  // in calling order; may be empty
  bool replacesOpenDatabase;          // may close or replace the open database
  std::span<const app::ParamSpec> params;
};

// The 75 methods in the order the dispatcher compares them.
std::span<const CoreMethod> CoreMethodTable();

// The entry of a method (compared as the dispatcher compares names), or null.
const CoreMethod* FindCoreMethod(std::u16string_view method);

// "QuorindaleCore." + the handler's name of the method: the source of the
// handler's own errors ("QuorindaleCore" for a name outside the table).
std::u16string MethodSource(std::u16string_view method);

// Serves one request of the method as the dispatcher does once the
// parameter kinds have passed: guards, path checks, handler.
void ServeCoreMethod(app::CoreState& core, const CoreMethod& entry, const std::u16string& requestId,
                     const std::u16string& operationId, const app::JsonDoc& request, uint64_t startTick);

// The dispatcher's table of the core's methods, each served by
// ServeCoreMethod; the core role's state is made with it.
std::vector<app::MethodEntry> BuildCoreMethods();

}  // namespace core
