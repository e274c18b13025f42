// The error every reader raises when the file contradicts itself: a page of
// the wrong type where a data, index or definition page must be, or a page
// named by the file's own structures that lies beyond its end. A damaged file
// is never read as if the missing or wrong pages were empty.
#pragma once

#include <cstdint>
#include <string_view>

namespace storage {

// 3343 on the object-error base ("Unrecognized database format"), saying
// that page `page` should be `expected` (a data page, an index page, ...)
// but has type `type`.
[[noreturn]] void RaiseDamagedPage(std::u16string_view source, int32_t page, std::u16string_view expected,
                                   uint8_t type);
// The same for a page that `holder` (a usage map, an index page, ...) names
// but the file, of totalPages pages, does not hold.
[[noreturn]] void RaiseMissingPage(std::u16string_view source, int32_t page, std::u16string_view holder,
                                   int32_t totalPages);
// The same for any other contradiction the reader found, described by what
// ("page 12 holds a row whose bounds pass the page").
[[noreturn]] void RaiseDamage(std::u16string_view source, std::u16string_view what);

}  // namespace storage
