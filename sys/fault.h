// Fault injection for crash and I/O-error tests.
//
// Every durable operation (WriteAt, Truncate, Flush, FlushFolder, FlushPath,
// TruncatePath, RenameFile, DeleteFile, CopyFile) first passes one
// process-wide counter. A test can make the n-th such operation kill the
// process (SIGKILL, before the operation is performed: a crash at exactly
// that point) or fail with a chosen errno. The environment variable
// QD_CRASH_AT=n sets the crash point when the process starts, so a test can
// run a child process that dies at a chosen point. When a simulated power cut
// is armed (sys/power_loss.h), the crash point first leaves the unflushed
// changes as a power cut would.
//
// QD_FAIL_PATH="Operation:suffix" (read at start) makes every durable
// operation of that name whose path ends with suffix fail with EIO, for the
// process's whole life: tests of a child process use it to fail one chosen
// file step (the copy to a backup, the rename over a target) however many
// operations run before it.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// Kills the process with SIGKILL at the n-th durable operation counted from
// this call (n = 1: the next one). n <= 0 disarms.
void SetCrashAfter(int64_t n);

// Makes the n-th durable operation counted from this call throw SysError
// with errnoValue instead of being performed; the operations after it run
// normally again. n <= 0 disarms.
void SetFailAfter(int64_t n, int errnoValue);

// Durable operations passed since the process started.
int64_t DurableOpCount();

// Disarms both the crash and the failure point (the count goes on).
void ClearFaults();

// fdatasync and fsync calls made so far, of files and folders alike.
int64_t SyncCount();
// Counts one; called by the file layer right after each such call.
void CountSync();

// Passed by every durable operation before it acts: counts it, and crashes
// or throws SysError(operation, path, errno) when a fault point is reached.
void DurableCheckpoint(const char* operation, const std::string& path);

}  // namespace sys
