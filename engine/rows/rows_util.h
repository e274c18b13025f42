// Small helpers shared by the files that read rows off data pages.
#pragma once

#include <cstdint>

#include "engine/storage/bytes.h"

namespace rows {

// The little-endian 16-bit value at off of b, whose bounds the caller has
// checked.
inline int32_t U16(const storage::Bytes& b, int64_t off) { return storage::Le16(b.data() + off); }

}  // namespace rows
