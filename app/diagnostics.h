// The diag.* methods: a snapshot of the core with the end of its crash log,
// a client error written to the log, and clearing the log. They need no open
// database and no signed-in user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/json_reader.h"

namespace app {

struct CoreState;

// Most UTF-8 bytes of the log tail in diag.getReport. Escaping takes at most
// six bytes per byte, so the report stays far below the frame limit even
// when the log holds long lines of control characters.
inline constexpr size_t kLogTailMaxBytes = 1048576;

void HandleDiagGetReport(CoreState& core, const std::u16string& requestId, const std::u16string& operationId,
                         const JsonDoc& request, uint64_t startTick);
void HandleDiagLogClientError(CoreState& core, const std::u16string& requestId, const std::u16string& operationId,
                              const JsonDoc& request, uint64_t startTick);
void HandleDiagClearLog(CoreState& core, const std::u16string& requestId, const std::u16string& operationId,
                        const JsonDoc& request, uint64_t startTick);

// The part of a path after its last separator ("/" or "\"); the whole path
// when it has none, "" when it ends in one.
std::u16string PathFileName(std::u16string_view path);

// The line count of diag.getReport from its maxLines text: the leading
// number rounded half to even; 0 or less gives 200, above 1000 gives 1000.
// A number beyond the 32-bit range raises 6 "Overflow".
int32_t DiagLineCount(std::u16string_view maxLines);

}  // namespace app
