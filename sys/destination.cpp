#include "sys/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sys/fs.h"

namespace sys {

namespace {

struct GuardedFamily {
  std::string path;                // resolved path of the file itself
  bool family = true;              // companions "<path>.*" count too
  uint64_t guard = 0;              // the FileFamilyGuard that holds it
};

// The entries of every live guard of the process.
struct GuardState {
  std::mutex mutex;
  std::vector<GuardedFamily> files;
  uint64_t lastGuard = 0;
};

GuardState& Guards() {
  static GuardState state;
  return state;
}

// ASCII letters compared without case: another spelling of a guarded name
// is refused even on a file system that tells them apart.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// The resolved form of a path, or nullopt when it cannot be resolved.
std::optional<std::string> Resolve(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    return CanonicalPath(std::string(path));
  } catch (const SysError&) {
    return std::nullopt;
  }
}

bool MatchesGuard(const GuardedFamily& g, std::string_view resolved) {
  if (SameText(resolved, g.path)) return true;
  return g.family && resolved.size() > g.path.size() && resolved[g.path.size()] == '.' &&
         SameText(resolved.substr(0, g.path.size()), g.path);
}

// Whether the resolved path is guarded, by its text or, when it exists, by
// its identity (a hard link under another name).
bool Guarded(const std::string& resolved) {
  GuardState& s = Guards();
  std::lock_guard lock(s.mutex);
  for (const GuardedFamily& g : s.files)
    if (MatchesGuard(g, resolved)) return true;
  const std::optional<FileIdentity> id = IdentityOf(resolved);
  if (!id) return false;
  for (const GuardedFamily& g : s.files) {
    if (IdentityOf(g.path) == id) return true;
    if (g.family && IdentityOf(g.path + ".journal") == id) return true;
  }
  return false;
}

// A guarded path other than a guarded file itself: the open database may
// be read as a source, its journal, lock and side files may not.
bool IsCompanion(const std::string& resolved) {
  if (!Guarded(resolved)) return false;
  GuardState& s = Guards();
  std::lock_guard lock(s.mutex);
  const std::optional<FileIdentity> id = IdentityOf(resolved);
  for (const GuardedFamily& g : s.files)
    if (g.family && (SameText(resolved, g.path) || (id && IdentityOf(g.path) == id))) return false;
  return true;
}

}  // namespace

std::u16string_view PathRefusalText(PathRefusal refusal) {
  switch (refusal) {
    case PathRefusal::None: return u"";
    case PathRefusal::Invalid: return u"The path is not a valid file name.";
    case PathRefusal::Guarded:
      return u"The path names the open database or one of its companion files (journal, lock or side file).";
    case PathRefusal::NotAFile: return u"The path names a folder, device, pipe or socket, not a regular file.";
    case PathRefusal::NotAFolder: return u"The path names a file, device, pipe or socket, not a folder.";
    case PathRefusal::Missing: return u"The file does not exist.";
    case PathRefusal::TooLarge: return u"The file is larger than this operation accepts.";
  }
  return u"";
}

FileFamilyGuard::FileFamilyGuard(const std::string& path, const std::vector<std::string>& alsoFiles) {
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved) return;
  std::vector<std::string> singles;
  for (const std::string& file : alsoFiles)
    if (std::optional<std::string> one = Resolve(file)) singles.push_back(std::move(*one));
  GuardState& s = Guards();
  std::lock_guard lock(s.mutex);
  id_ = ++s.lastGuard;
  s.files.push_back({*resolved, true, id_});
  for (std::string& one : singles) s.files.push_back({std::move(one), false, id_});
}

FileFamilyGuard::~FileFamilyGuard() { Reset(); }

FileFamilyGuard::FileFamilyGuard(FileFamilyGuard&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

FileFamilyGuard& FileFamilyGuard::operator=(FileFamilyGuard&& other) noexcept {
  if (this != &other) {
    Reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void FileFamilyGuard::Reset() {
  if (id_ == 0) return;
  GuardState& s = Guards();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.files, [&](const GuardedFamily& g) { return g.guard == id_; });
  id_ = 0;
}

bool IsGuardedPath(std::string_view path) {
  const std::optional<std::string> resolved = Resolve(path);
  return resolved && Guarded(*resolved);
}

ResolvedPath ResolveWriteDestination(std::string_view path) {
  if (path.empty() || IsPathSeparator(path.back())) return {{}, PathRefusal::Invalid};
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved || resolved->empty() || IsPathSeparator(resolved->back())) return {{}, PathRefusal::Invalid};
  struct stat st;
  if (::lstat(resolved->c_str(), &st) == 0) {
    // A link that leads nowhere would let the writer create its target.
    if (S_ISLNK(st.st_mode) && ::stat(resolved->c_str(), &st) != 0) return {{}, PathRefusal::NotAFile};
    if (!S_ISREG(st.st_mode)) return {{}, PathRefusal::NotAFile};
  }
  if (Guarded(*resolved)) return {{}, PathRefusal::Guarded};
  return {*resolved, PathRefusal::None};
}

ResolvedPath CheckReadSource(std::string_view path, uint64_t maxBytes) {
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved || resolved->empty()) return {{}, PathRefusal::Invalid};
  struct stat st;
  if (::stat(resolved->c_str(), &st) != 0) return {{}, PathRefusal::Missing};
  // The kind is read from a descriptor opened without blocking: a FIFO opens
  // at once and is refused, and the entry cannot change kind between the
  // look and the answer.
  int fd;
  do {
    fd = ::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted) return {{}, PathRefusal::Invalid};
  } else if (errno == ENOENT) {
    return {{}, PathRefusal::Missing};
  }
  if (!S_ISREG(st.st_mode)) return {{}, PathRefusal::NotAFile};
  if (IsCompanion(*resolved)) return {{}, PathRefusal::Guarded};
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return {{}, PathRefusal::TooLarge};
  return {*resolved, PathRefusal::None};
}

ResolvedPath CheckTargetFolder(std::string_view path) {
  if (path.empty()) return {{}, PathRefusal::Invalid};
  const std::optional<std::string> resolved = Resolve(path);
  if (!resolved || resolved->empty()) return {{}, PathRefusal::Invalid};
  struct stat st;
  if (::stat(resolved->c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return {{}, PathRefusal::NotAFolder};
  } else if (::lstat(resolved->c_str(), &st) == 0) {
    return {{}, PathRefusal::NotAFolder};  // a link that leads nowhere
  }
  if (Guarded(*resolved)) return {{}, PathRefusal::Guarded};
  return {*resolved, PathRefusal::None};
}

std::string ReadSourceFile(std::string_view path, uint64_t maxBytes) {
  const std::string text(path);
  const ResolvedPath source = CheckReadSource(path, maxBytes);
  switch (source.refusal) {
    case PathRefusal::None: break;
    case PathRefusal::Missing: throw SysError("ReadSourceFile", text, ENOENT);
    case PathRefusal::NotAFile: throw SysError("ReadSourceFile", text, ENODEV);
    case PathRefusal::TooLarge: throw SysError("ReadSourceFile", text, EFBIG);
    default: throw SysError("ReadSourceFile", text, EINVAL);
  }
  int fd;
  do {
    fd = ::open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno("ReadSourceFile", text);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The entry may have been swapped since the check: the descriptor decides.
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno("ReadSourceFile", text);
  if (!S_ISREG(st.st_mode)) throw SysError("ReadSourceFile", text, ENODEV);
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("ReadSourceFile", text);
    }
    if (r == 0) break;
    if (bytes.size() + static_cast<size_t>(r) > maxBytes) throw SysError("ReadSourceFile", text, EFBIG);
    bytes.append(buf, static_cast<size_t>(r));
  }
  return bytes;
}

}  // namespace sys
