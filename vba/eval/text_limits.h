// The longest text interpreted code may build. One expression can otherwise
// ask for gigabytes (Space(1000000000), a Replace that multiplies a text);
// a result beyond the limit raises 7 "Out of memory" before anything is
// allocated, as a process that cannot hold the text would.
#pragma once

#include <cstddef>

namespace vba {

inline constexpr size_t kMaxTextLength = size_t{1} << 24;  // code units (16,777,216)

// Raises 7 "Out of memory" (source "VbaInterpreter") when length exceeds
// kMaxTextLength.
void CheckTextLength(size_t length);

}  // namespace vba
