// Small helpers shared by the files that read and rewrite index pages.
#pragma once

#include <cstdint>

#include "engine/storage/bytes.h"

namespace idx {

// True when p is a page of a file of total pages, page 0 left out.
inline bool ValidPage(int32_t p, int32_t total) { return p > 0 && p < total; }

// The little-endian 32-bit field at offset of a page.
inline int32_t Field32(const storage::Bytes& p, int offset) { return storage::Le32(p.data() + offset); }

}  // namespace idx
