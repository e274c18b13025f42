/*
 * Raises one error number with three wordings: a page of the wrong type, a reference past the end
 * of the file, and any other contradiction the caller puts in words. Each text ends with the same
 * advice to restore a backup.
 */
#include "engine/storage/damage.h"

#include <string>

#include "automation/error.h"
#include "engine/storage/bytes.h"

namespace storage {

namespace {
constexpr int32_t kUnrecognizedFormat = 3343;
}

// Declared [[noreturn]] like the two below, so rt::Raise must leave by an exception; a reader
// needs no fallback value after the call.
void RaiseDamagedPage(std::u16string_view source, int32_t page, std::u16string_view expected, uint8_t type) {
  rt::Raise(rt::OnBase(kUnrecognizedFormat), source,
            u"Unrecognized database format: page " + Dec(page) + u" should be " + std::u16string(expected) +
                u" but has type " + Dec(type) + u"; the file is damaged. Restore it from a backup.");
}

// holder is the structure with the bad reference, since the missing page itself has nothing to
// show.
void RaiseMissingPage(std::u16string_view source, int32_t page, std::u16string_view holder, int32_t totalPages) {
  rt::Raise(rt::OnBase(kUnrecognizedFormat), source,
            u"Unrecognized database format: " + std::u16string(holder) + u" names page " + Dec(page) +
                u", which lies beyond the end of the file (TotalPages=" + Dec(totalPages) +
                u"); the file is damaged. Restore it from a backup.");
}

void RaiseDamage(std::u16string_view source, std::u16string_view what) {
  rt::Raise(rt::OnBase(kUnrecognizedFormat), source,
            u"Unrecognized database format: " + std::u16string(what) + u"; the file is damaged. Restore it from a backup.");
}

}  // namespace storage
