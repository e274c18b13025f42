// Paths, folders and whole-file operations. Paths are UTF-8; they are joined
// with "/" and split at both "/" and "\".
//
// DeleteFile, RenameFile, FlushFolder, FlushPath, TruncatePath, CopyFile,
// WriteFileAtomic and WriteWholeFile pass the fault-injection counter (sys/fault.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/error.h"

namespace sys {

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Removes a file. Throws SysError (ENOENT when it does not exist).
void DeleteFile(const std::string& path);

// Atomic rename. With replace an existing target is replaced; without it the
// rename fails with EEXIST when the target exists.
void RenameFile(const std::string& from, const std::string& to, bool replace);

// Copies from to `to` through a temporary file in the target's folder, which
// is flushed and then renamed into place, so the target is either the old
// file or the complete copy. With failIfExists an existing target is an
// error (EEXIST). The target's folder is flushed afterwards.
void CopyFile(const std::string& from, const std::string& to, bool failIfExists);

// Writes bytes as the whole content of path and flushes it: a new file is
// made with the permission bits `mode` (before the umask); without
// exclusive an existing file is emptied first (keeping its mode), with it an
// existing file is an error (EEXIST).
void WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode, bool exclusive);

// Creates the folder and every missing parent. An existing folder is fine.
void CreateFolders(const std::string& path);

// Creates one folder whose parent exists. Throws SysError (EEXIST when the
// path exists already, ENOENT when the parent is missing).
void CreateFolder(const std::string& path);

// The whole content of an existing file. Throws SysError (EISDIR for a
// folder).
std::string ReadFileBytes(const std::string& path);

// Replaces the file's content with bytes, atomically: the bytes go to a
// temporary file in the same folder, which is flushed and renamed over the
// target, so the target is either the old file or the complete new one; the
// folder is flushed afterwards. A replaced file keeps its permission bits; a
// new one gets newFileMode less the umask. The folder must exist.
void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t newFileMode = 0666);

// fsync of a folder: makes the creation, deletion or renaming of its entries
// durable (used after creating or deleting a journal).
void FlushFolder(const std::string& path);

// Steps of a durable operation that passed the fault counter itself (a
// replacement counted as one operation): neither passes the counter again.
// RenameStep is rename(2), or, without replace, a rename that fails with
// EEXIST when `to` exists; it returns 0, or -1 with errno set.
// FlushFolderStep flushes the folder like FlushFolder; its errors name
// operation.
int RenameStep(const std::string& from, const std::string& to, bool replace);
void FlushFolderStep(const std::string& path, const char* operation);

// Opens the existing file by its path, flushes it to disk and closes it.
void FlushPath(const std::string& path);

// Opens the existing file by its path, sets its length, flushes and closes it.
void TruncatePath(const std::string& path, uint64_t length);

// Creates a new empty file folder/prefix<random>.tmp (exclusively, so the
// name is unique and cannot be guessed) with mode less the umask, and
// returns its path.
std::string TempFileName(const std::string& folder, const std::string& prefix, mode_t mode = 0666);

struct FileIdentity {
  dev_t dev;
  ino_t ino;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Device and inode of an existing path (links followed); nullopt otherwise.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// True when both paths exist and name the same file.
bool SameFile(const std::string& a, const std::string& b);

// "/" and "\", the separators of a path's parts.
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// a + "/" + b without doubling separators; an empty side yields the other.
std::string JoinPath(const std::string& a, const std::string& b);

// Text before the last "/" or "\" ("" when there is none; "/" for "/x").
std::string FolderOf(const std::string& path);
// Text after the last "/" or "\" (the whole path when there is none).
std::string FileNameOf(const std::string& path);

// Full path of the running executable (/proc/self/exe resolved).
std::string ExecutablePath();
std::string ExecutableFolder();

// Size in bytes of an existing file. Throws SysError.
uint64_t FileSize(const std::string& path);

// Names of the entries of a folder (without "." and ".."), sorted.
std::vector<std::string> ListFolder(const std::string& path);
// Names of the ordinary files of a folder, sorted: regular files (links
// followed) whose name does not begin with "." (hidden on this platform);
// folders, devices, pipes and sockets are left out. Throws SysError.
std::vector<std::string> ListOrdinaryFiles(const std::string& path);

// Absolute path with symbolic links, "." and ".." resolved; a missing tail
// is kept as written. Throws SysError.
std::string CanonicalPath(const std::string& path);

}  // namespace sys
