// The simulated power cut. While armed it keeps, per file (by device and
// inode), the durable length and the durable bytes of every block written
// since the file's last flush, and, in order, the folder changes since each
// folder's last flush. SimulatePowerLoss then draws, from the seed, what each
// of them looks like after the cut.
#include "sys/power_loss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "sys/fs.h"

namespace sys {

namespace {

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kSector = 512;  // what a disk writes whole or not at all

using Inode = std::pair<dev_t, ino_t>;

// A file's changes since its last flush.
struct FileChanges {
  std::string path;          // where the file is now
  uint64_t durableLength = 0;
  std::map<uint64_t, std::string> oldBlocks;  // block -> its durable bytes (shorter at the durable end)
};

// One change of a folder's entries.
struct FolderChange {
  enum Kind { Create, Rename, Delete } kind = Create;
  Inode folder{};                       // the folder whose entry changed
  std::string path;                     // created or deleted file; rename source
  std::string to;                       // rename target
  std::optional<std::string> content;   // a deleted or replaced file's bytes
  std::optional<FileChanges> changes;   // and its unflushed changes
};

struct PowerLossState {
  std::mutex mutex;
  bool armed = false;
  std::mt19937_64 rng;
  std::map<Inode, FileChanges> files;
  std::vector<FolderChange> folderChanges;
  std::optional<FolderChange> stagedRename;
  std::function<bool(const std::string&)> skipFlush;
};

PowerLossState& GetPowerLossState() {
  static PowerLossState* s = new PowerLossState;
  return *s;
}

std::optional<Inode> InodeOfFd(int fd, uint64_t* size = nullptr) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return Inode{st.st_dev, st.st_ino};
}

std::optional<Inode> InodeOfPath(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}

std::optional<Inode> FolderInode(const std::string& path) {
  const std::string folder = FolderOf(path);
  return InodeOfPath(folder.empty() ? "." : folder);
}

std::string ReadRange(int fd, uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  size_t got = 0;
  while (got < length) {
    const ssize_t r = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  uint64_t size = 0;
  InodeOfFd(fd, &size);
  std::string bytes = ReadRange(fd, 0, size);
  ::close(fd);
  return bytes;
}

void WriteRange(int fd, uint64_t offset, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (r <= 0) return;
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
}

// The record of the file open as fd, made when the file has none: until now
// everything in it was durable.
FileChanges* RecordOf(PowerLossState& s, int fd, const std::string& path, uint64_t* size) {
  const std::optional<Inode> inode = InodeOfFd(fd, size);
  if (!inode) return nullptr;
  auto [it, made] = s.files.try_emplace(*inode);
  if (made) it->second.durableLength = *size;
  it->second.path = path;
  return &it->second;
}

// Keeps the durable bytes of blocks first..last that have none kept yet.
void KeepOldBlocks(FileChanges& f, int fd, uint64_t first, uint64_t last) {
  for (uint64_t b = first; b <= last; ++b) {
    if (f.oldBlocks.count(b)) continue;
    const uint64_t start = b * kBlock;
    const uint64_t durable = f.durableLength > start ? std::min(kBlock, f.durableLength - start) : 0;
    f.oldBlocks[b] = ReadRange(fd, start, durable);
  }
}

// The length a file comes back with: the durable one, the current one, or
// for a file that grew a sector boundary between them (its length reached
// the disk in steps).
uint64_t LengthAfterCut(PowerLossState& s, uint64_t durable, uint64_t current) {
  if (current == durable) return durable;
  const uint64_t choice = s.rng() % 3;
  if (choice == 0 || current < durable) return choice == 1 ? current : durable;
  if (choice == 1) return current;
  const uint64_t first = (durable + kSector - 1) / kSector, last = (current - 1) / kSector;
  if (last < first) return current;
  return (first + s.rng() % (last - first + 1)) * kSector;
}

// Leaves one file's unflushed changes as a power cut may.
void ApplyFileChanges(PowerLossState& s, const FileChanges& f) {
  const int fd = ::open(f.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  uint64_t current = 0;
  InodeOfFd(fd, &current);
  const uint64_t length = LengthAfterCut(s, f.durableLength, current);
  for (const auto& [b, old] : f.oldBlocks) {
    const uint64_t start = b * kBlock;
    if (start >= length) continue;
    std::string block = ReadRange(fd, start, kBlock);
    block.resize(kBlock, '\0');
    std::string then = old;
    then.resize(kBlock, '\0');  // past the durable end: zeros
    // Every sector on its own reached the disk or did not; whole blocks
    // kept or lost and blocks torn in any pattern of sectors all occur.
    const uint64_t pattern = s.rng() % 4;  // 0: all new, 1: all old, else sector by sector
    for (uint64_t k = 0; k < kBlock / kSector; ++k) {
      const bool lost = pattern == 1 || (pattern >= 2 && s.rng() % 2 == 0);
      if (lost) block.replace(k * kSector, kSector, then, k * kSector, kSector);
    }
    WriteRange(fd, start, block.data(), static_cast<size_t>(std::min(kBlock, length - start)));
  }
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
  }
  ::close(fd);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  WriteRange(fd, 0, bytes.data(), bytes.size());
  ::close(fd);
}

// Writes the content a folder change took away back at path, with that
// file's own unflushed changes drawn over it.
void RestoreFileAt(PowerLossState& s, const FolderChange& c, const std::string& path) {
  WriteWholeFile(path, *c.content);
  if (c.changes) {
    FileChanges f = *c.changes;
    f.path = path;
    ApplyFileChanges(s, f);
  }
}

// Undoes one folder change; a deleted or replaced file comes back with its
// own unflushed changes drawn as well.
void UndoFolderChange(PowerLossState& s, const FolderChange& c) {
  switch (c.kind) {
    case FolderChange::Create:
      ::unlink(c.path.c_str());
      break;
    case FolderChange::Rename:
      if (::rename(c.to.c_str(), c.path.c_str()) != 0) break;
      if (c.content) RestoreFileAt(s, c, c.to);
      break;
    case FolderChange::Delete:
      if (c.content) RestoreFileAt(s, c, c.path);
      break;
  }
}

}  // namespace

namespace {
void ForgetChanges(PowerLossState& s) {
  s.files.clear();
  s.folderChanges.clear();
  s.stagedRename.reset();
}
}  // namespace

void ArmPowerLoss(uint64_t seed) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  s.armed = true;
  s.rng.seed(seed);
  ForgetChanges(s);
}

void DisarmPowerLoss() {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  s.armed = false;
  ForgetChanges(s);
}

bool PowerLossArmed() {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  return s.armed;
}

void SimulatePowerLoss() {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  // File contents first, where the files are now; then the folders, whose
  // undone renames move files back.
  for (const auto& [inode, f] : s.files) ApplyFileChanges(s, f);
  std::map<Inode, size_t> pending, kept;
  for (const FolderChange& c : s.folderChanges) ++pending[c.folder];
  for (auto& [folder, n] : pending) kept[folder] = static_cast<size_t>(s.rng() % (n + 1));
  std::vector<const FolderChange*> undone;
  std::map<Inode, size_t> seen;
  for (const FolderChange& c : s.folderChanges) {
    if (seen[c.folder]++ >= kept[c.folder]) undone.push_back(&c);
  }
  for (auto it = undone.rbegin(); it != undone.rend(); ++it) UndoFolderChange(s, **it);
  ForgetChanges(s);
}

void SetSkippedFlushes(std::function<bool(const std::string& path)> matches) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  s.skipFlush = std::move(matches);
}

namespace powerloss {

void BeforeWrite(int fd, const std::string& path, uint64_t offset, size_t length) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed || length == 0) return;
  uint64_t size = 0;
  if (FileChanges* f = RecordOf(s, fd, path, &size)) KeepOldBlocks(*f, fd, offset / kBlock, (offset + length - 1) / kBlock);
}

void BeforeTruncate(int fd, const std::string& path, uint64_t length) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  uint64_t size = 0;
  FileChanges* f = RecordOf(s, fd, path, &size);
  if (f && size > length) KeepOldBlocks(*f, fd, length / kBlock, (size - 1) / kBlock);
}

void BeforeTruncatePath(const std::string& path, uint64_t length) {
  if (!PowerLossArmed()) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  BeforeTruncate(fd, path, length);
  ::close(fd);
}

bool SkipsFlush(const std::string& path) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  return s.skipFlush && s.skipFlush(path);
}

void AfterFlush(int fd) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  if (const std::optional<Inode> inode = InodeOfFd(fd)) s.files.erase(*inode);
}

void AfterFlushPath(const std::string& path) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  if (const std::optional<Inode> inode = InodeOfPath(path)) s.files.erase(*inode);
}

void AfterCreate(const std::string& path) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  FolderChange c;
  c.kind = FolderChange::Create;
  c.folder = FolderInode(path).value_or(Inode{});
  c.path = path;
  s.folderChanges.push_back(std::move(c));
}

void PrepareRename(const std::string& from, const std::string& to) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  s.stagedRename.reset();
  if (!s.armed) return;
  FolderChange c;
  c.kind = FolderChange::Rename;
  c.folder = FolderInode(to).value_or(Inode{});
  c.path = from;
  c.to = to;
  if (const std::optional<Inode> target = InodeOfPath(to)) {
    c.content = ReadWholeFile(to);
    if (auto it = s.files.find(*target); it != s.files.end()) c.changes = it->second;
  }
  s.stagedRename = std::move(c);
}

void RenameDone() {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed || !s.stagedRename) return;
  FolderChange c = std::move(*s.stagedRename);
  s.stagedRename.reset();
  // The renamed file's record follows it; a replaced target's goes with it.
  for (auto it = s.files.begin(); it != s.files.end();) {
    if (it->second.path == c.to) {
      it = s.files.erase(it);
    } else {
      if (it->second.path == c.path) it->second.path = c.to;
      ++it;
    }
  }
  if (const std::optional<Inode> moved = InodeOfPath(c.to)) {
    if (auto it = s.files.find(*moved); it != s.files.end()) it->second.path = c.to;
  }
  s.folderChanges.push_back(std::move(c));
}

void BeforeDelete(const std::string& path) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  FolderChange c;
  c.kind = FolderChange::Delete;
  c.folder = FolderInode(path).value_or(Inode{});
  c.path = path;
  c.content = ReadWholeFile(path);
  if (const std::optional<Inode> inode = InodeOfPath(path)) {
    if (auto it = s.files.find(*inode); it != s.files.end()) {
      c.changes = it->second;
      s.files.erase(it);
    }
  }
  s.folderChanges.push_back(std::move(c));
}

void AfterFlushFolder(const std::string& folder) {
  PowerLossState& s = GetPowerLossState();
  std::lock_guard lock(s.mutex);
  if (!s.armed) return;
  const std::optional<Inode> inode = InodeOfPath(folder.empty() ? "." : folder);
  if (!inode) return;
  std::erase_if(s.folderChanges, [&](const FolderChange& c) { return c.folder == *inode; });
}

}  // namespace powerloss

}  // namespace sys
