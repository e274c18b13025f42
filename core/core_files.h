// File helpers the core's handlers share: copies and text files that
// replace a file only once the new content is complete, file identity, and
// dropping a table with its relationships.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace objects {
class Database;
}

namespace core {

// Copies source over destination through a temporary file in the
// destination's folder, which is flushed and then renamed into place: the
// destination is either as it was or the complete copy. False on failure,
// with the system's error number in *systemError when given.
bool CopyFileOverwrite(std::u16string_view source, std::u16string_view destination, int32_t* systemError = nullptr);

// Writes the text as UTF-8 without a byte-order mark to path + ".tmp",
// flushes it and renames it over path (the old file stays until the new one
// is complete). Raises when the file cannot be written or moved; the
// temporary file then stays.
void WriteTextFileAtomic(std::u16string_view path, std::u16string_view text);

// True when both paths exist and are one file (device and inode, links
// followed), whatever their text.
bool IsSameFile(std::u16string_view a, std::u16string_view b);

// A plain file or a folder exists at the path.
bool PathExists(std::u16string_view path);

// Deletes the file when it exists; errors are dropped.
void DeleteFileQuietly(std::u16string_view path);

// Deletes the table whose trimmed name equals the name (case ignored) and
// first every relationship that refers to it. Never raises; a missing table
// is no error.
void DropTablesByName(objects::Database* db, std::u16string_view table);

}  // namespace core
