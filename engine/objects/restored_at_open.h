// Whether the open of a database file rolled a hot journal back into it, so
// that a verification of the open database can tell that the file changed
// before it looked. Keyed by the path the database was opened with.
#pragma once

#include <string>

namespace objects {

void NoteRestoredAtOpen(const std::u16string& path, bool restored);
bool RestoredAtOpen(const std::u16string& path);

}  // namespace objects
