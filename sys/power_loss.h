// A simulated power cut, for crash tests.
//
// A process killed at a crash point (sys/fault.h) keeps every write it made,
// because the operating system still holds them. A power cut does not: what
// was written since a file's last flush may reach the disk whole, not at all
// or in part, and files created, renamed or deleted since their folder's last
// flush may come back as they were. While armed, the file layer (file.h,
// fs.h) keeps what it needs to undo such changes, and when the crash point is
// reached, right before the process dies, the unflushed changes are left the
// way a power cut may leave them, every choice drawn from the seed:
//  - each 512-byte sector of a file written since the file's last flush keeps
//    its new bytes or gets its old bytes back, so a 4096-byte block may be
//    kept whole, lost whole or torn in any pattern of sectors; a sector past
//    the file's durable end has no old bytes and comes back zeroed;
//  - a file whose length changed since its last flush keeps its new length or
//    gets its old one back, and one that grew may also stop at any sector
//    boundary between the two (the grown part then partly zeros);
//  - of the changes to a folder's entries since the folder's last flush, a
//    leading run stays and the rest is undone, the latest first.
// A sector overwritten in place is never left half written or zeroed: disks
// write a sector whole, and the journal relies on it for its record count and
// its commit footer (engine/storage/journal.h). Only changes made through
// sys/ by this process are seen; it is meant for a forked child that a test
// then lets crash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sys {

// Starts recording unflushed changes; the seed draws the outcome.
void ArmPowerLoss(uint64_t seed);
// Stops recording and forgets what was recorded.
void DisarmPowerLoss();
bool PowerLossArmed();

// Leaves every recorded change as a power cut would and forgets them. The
// crash point calls it before it kills the process; tests of this layer call
// it directly.
void SimulatePowerLoss();

// Flushes of files (Flush, FlushPath, TruncatePath) whose path matches do
// nothing at all: a disk that acknowledges a flush it never made. Lets a test
// show that its crash harness notices a missing flush. An empty function
// turns it off.
void SetSkippedFlushes(std::function<bool(const std::string& path)> matches);

// ---- Called by the file layer only -------------------------------------------
namespace powerloss {

// Before bytes [offset, offset + length) of the file open as fd are written.
void BeforeWrite(int fd, const std::string& path, uint64_t offset, size_t length);
// Before the file open as fd (or named path) is cut or extended to length.
void BeforeTruncate(int fd, const std::string& path, uint64_t length);
void BeforeTruncatePath(const std::string& path, uint64_t length);
// True when a flush of this file is to be skipped (SetSkippedFlushes).
bool SkipsFlush(const std::string& path);
// After the data of the file open as fd (or named path) reached the disk.
void AfterFlush(int fd);
void AfterFlushPath(const std::string& path);
// After a new file appeared at path.
void AfterCreate(const std::string& path);
// Around a rename: Prepare before it (it keeps a target that is replaced),
// Done after it succeeded.
void PrepareRename(const std::string& from, const std::string& to);
void RenameDone();
// Before the file at path is deleted.
void BeforeDelete(const std::string& path);
// After the entries of a folder reached the disk.
void AfterFlushFolder(const std::string& folder);

}  // namespace powerloss

}  // namespace sys
