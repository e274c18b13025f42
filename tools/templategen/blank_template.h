// The blank database templates, laid out page by page from the file format:
// page 0 header, the database-wide map on page 1, MSysObjects on page 2 with
// its catalog rows, the other system tables, and free pages up to 133 pages.
// Both formats share the layout; they differ only in page 0.
#pragma once

#include "engine/storage/bytes.h"

namespace templategen {

enum class TemplateFormat { Ace, Jet4 };

inline constexpr int kTemplatePages = 133;

// Deterministic: the same bytes on every call.
storage::Bytes BuildBlankTemplate(TemplateFormat format);

}  // namespace templategen
