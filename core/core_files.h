// File helpers the core's handlers share: copies and text files that
// replace a file only once the new content is complete, file identity, and
// dropping a table with its relationships.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/dispatcher.h"

namespace objects {
class Database;
}

namespace core {

class MethodCall;

// The largest source file a request reads whole (delimited imports).
inline constexpr uint64_t kMaxTextSourceBytes = 64ull << 20;
// The largest database file a request takes as a source (the format's own
// limit of 2 GiB).
inline constexpr uint64_t kMaxDatabaseSourceBytes = 2ull << 30;
// The longest delimiter a delimited export or import takes.
inline constexpr size_t kMaxDelimiterLength = 16;

// Resolves the destination a request names (sys/destination.h: never the
// open database or its companion files, never a folder, device, FIFO or
// socket) into *resolved, which the handler then writes. On refusal the
// call is answered INVALID_ARGUMENT (3000) naming the parameter and false
// is returned.
bool AcceptDestination(const MethodCall& call, std::u16string_view param, std::u16string_view path,
                       std::u16string* resolved);

// Checks a path parameter of a request by the kind its method table gives
// it, before anything is opened or made: a file to read must be a regular
// file (a missing one passes, for the handler's own answer), never a
// companion of the open database; a file to write as AcceptDestination
// says (the open database itself is left to the writer's own refusal); a
// folder must be a folder or not exist yet, never a companion of
// the open database. Other kinds pass. On refusal the call is answered
// INVALID_ARGUMENT (3000) naming the parameter and false is returned.
bool AcceptRequestPath(const MethodCall& call, std::u16string_view param, app::ParamType type,
                       std::u16string_view path);

// Checks a source file a request names: a regular file of at most maxBytes.
// On refusal the call is answered INVALID_ARGUMENT (3000) and false returned;
// a missing file passes, for the handler's own reading to report.
bool AcceptSource(const MethodCall& call, std::u16string_view param, std::u16string_view path, uint64_t maxBytes);

// Copies source over destination through a temporary file in the
// destination's folder, which is flushed and then renamed into place: the
// destination is either as it was or the complete copy. False on failure,
// with the system's error number in *systemError when given.
bool CopyFileOverwrite(std::u16string_view source, std::u16string_view destination, int32_t* systemError = nullptr);

// Writes the text as UTF-8 without a byte-order mark to a temporary file
// beside path, flushes it and renames it over path (the old file stays
// until the new one is complete). Raises when the file cannot be written or
// moved, and the temporary is then removed. A path that a request names is
// first checked with AcceptDestination.
void WriteTextFileAtomic(std::u16string_view path, std::u16string_view text);

// True when both paths exist and are one file (device and inode, links
// followed), whatever their text.
bool IsSameFile(std::u16string_view a, std::u16string_view b);

// A plain file or a folder exists at the path.
bool PathExists(std::u16string_view path);

// A file that is not a folder exists at the path (the handlers' "a file is
// there" test: folders never count).
bool PlainFileExists(std::u16string_view path);

// The file's size in bytes, its low 32 bits as a signed number (what the
// answers report); raises when the size cannot be read.
int32_t FileBytes(std::u16string_view path);

// Deletes the file when it exists; errors are dropped.
void DeleteFileQuietly(std::u16string_view path);

// Deletes the table whose trimmed name equals the name (case ignored) and
// first every relationship that refers to it. Never raises; a missing table
// is no error.
void DropTablesByName(objects::Database* db, std::u16string_view table);

}  // namespace core
