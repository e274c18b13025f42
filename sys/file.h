// Files by number: a process-wide table of up to 512 open files, each opened
// by path under a small number (1..512) and read and written at explicit byte
// offsets. Every caller of the process shares the table; it is safe to use
// from several threads (I/O on different numbers runs in parallel).
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they belong
// to the open file behind one number, conflict with locks taken through any
// other open of the same file (also in this process), and are released only
// when that number is closed. Classic POSIX record locks are never used,
// because closing any descriptor of a file would silently drop them.
//
// WriteAt, Truncate and Flush pass the fault-injection counter (sys/fault.h)
// and, while a simulated power cut is armed, tell it what they change
// (sys/power_loss.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/error.h"

namespace sys {

using FileNo = int;  // 1..kMaxFileNo

inline constexpr FileNo kMaxFileNo = 512;

enum class OpenMode {
  Read,             // existing file, read only
  ReadWrite,        // existing file, read and write
  CreateReadWrite,  // create or truncate, read and write
  CreateNew,        // create, read and write; fails (EEXIST) when it exists
};

// Lowest number that is not open. Does not reserve it. Throws SysError
// (EMFILE) when all 512 are in use.
FileNo FreeFile();

// Opens path under number n. Only a regular file is taken: the open never
// blocks (a FIFO or a device is opened without waiting and then refused).
// Throws SysError: EINVAL for a number outside 1..512, EBUSY when n is
// already open, EISDIR for a folder, ENODEV for a FIFO, device or socket, or
// the errno of open(2). Descriptors are close-on-exec.
void OpenFile(FileNo n, const std::string& path, OpenMode mode);

// Closes number n, releasing its locks. Throws SysError (EBADF) when n is not
// open.
void CloseFile(FileNo n);

bool IsOpen(FileNo n);

// Path given to OpenFile. The reference stays valid until n is closed.
// Throws SysError (EBADF) when n is not open.
const std::string& FilePath(FileNo n);

// Reads up to len bytes at offset. Returns the bytes read: fewer than len
// only when the end of the file was reached. Throws on a read error.
size_t ReadAt(FileNo n, uint64_t offset, void* buf, size_t len);
// Bytes that ReadAt has read, from every file, since the process started.
uint64_t BytesReadAt();

// Writes all len bytes at offset (looping over short writes); the file grows
// as needed. Throws on failure.
void WriteAt(FileNo n, uint64_t offset, const void* buf, size_t len);

uint64_t FileLength(FileNo n);

// Sets the file's length (cuts or extends with zeros).
void Truncate(FileNo n, uint64_t length);

// Makes written data durable (fdatasync).
void Flush(FileNo n);

// The descriptor behind n, for poll or diagnostics. Do not close it.
int Descriptor(FileNo n);

enum class LockKind { Shared, Exclusive };

// Locks [offset, offset + length) without waiting. Returns false when another
// open file description holds a conflicting lock. An exclusive lock needs a
// number opened for writing. Throws SysError for other failures, and EINVAL
// for a length of 0 (which the system would take as "to the end, forever").
bool TryLock(FileNo n, uint64_t offset, uint64_t length, LockKind kind);

// True when TryLock of the same range and kind would succeed now; takes
// nothing (one F_OFD_GETLK). Throws as TryLock does.
bool CanLock(FileNo n, uint64_t offset, uint64_t length, LockKind kind);

// Releases [offset, offset + length) held through n.
void Unlock(FileNo n, uint64_t offset, uint64_t length);

}  // namespace sys
