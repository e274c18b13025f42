#include "engine/storage/file_engine.h"

#include <mutex>
#include <vector>

#include "engine/storage/file_errors.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "sys/fs.h"

namespace storage {

namespace {

// The engines of the files this process has open. Several Database objects
// of the process may open one file, each with an engine of its own, while
// the system's byte-range locks and a journal belong to the process and the
// file: a read lock must know whether any of them holds a transaction on the
// path, and recovery that rolls a journal back must reset every one of them.
// Only the holders own an engine; the list holds weak references, so an
// engine a holder dropped without detaching it is skipped and pruned.
struct OpenEngineList {
  std::mutex lock;
  std::vector<std::weak_ptr<FileEngine>> engines;
};

OpenEngineList& OpenEngines() {
  static auto* list = new OpenEngineList;
  return *list;
}

void ListEngine(const std::shared_ptr<FileEngine>& e) {
  OpenEngineList& list = OpenEngines();
  std::lock_guard<std::mutex> guard(list.lock);
  std::erase_if(list.engines, [&](const std::weak_ptr<FileEngine>& w) {
    const std::shared_ptr<FileEngine> held = w.lock();
    return !held || held == e;
  });
  list.engines.push_back(e);
}

void UnlistEngine(const FileEngine& e) {
  OpenEngineList& list = OpenEngines();
  std::lock_guard<std::mutex> guard(list.lock);
  std::erase_if(list.engines, [&](const std::weak_ptr<FileEngine>& w) {
    const std::shared_ptr<FileEngine> held = w.lock();
    return !held || held.get() == &e;
  });
}

// Numbers outside 1..kMaxFileNumber name no file: their engine caches and
// journals nothing.
int16_t FileNumberOf(int16_t fileNumber) {
  return fileNumber >= 1 && fileNumber <= kMaxFileNumber ? fileNumber : int16_t{0};
}

// Gives e what a file opened under fileNumber at path starts with, lists it
// among the open engines and registers its journal path.
void StartEngine(const std::shared_ptr<FileEngine>& e, int16_t fileNumber, const std::u16string& path,
                 std::shared_ptr<ReadLock> readLock) {
  e->fileNumber = FileNumberOf(fileNumber);
  e->path = path;
  e->readLock = readLock ? std::move(readLock) : std::make_shared<ReadLock>(PathUtf8(path));
  if (e->fileNumber != 0) ListEngine(e);
  RegisterJournalPath(*e, path);
}

}  // namespace

std::shared_ptr<FileEngine> AttachFileEngine(int16_t fileNumber, const std::u16string& path) {
  auto e = std::make_shared<FileEngine>();
  StartEngine(e, fileNumber, path, nullptr);
  return e;
}

void DetachFileEngine(FileEngine& engine) {
  UnlistEngine(engine);
  RegisterJournalPath(engine, u"");
}

void ReattachFileEngine(const std::shared_ptr<FileEngine>& engine, int16_t fileNumber, const std::u16string& path) {
  DetachFileEngine(*engine);
  std::shared_ptr<ReadLock> readLock = std::move(engine->readLock);
  const uint64_t changes = engine->changes;
  // Emptied by a move from a new one, made on the heap: the page cache alone
  // is tens of kilobytes.
  *engine = std::move(*std::make_unique<FileEngine>());
  engine->changes = changes + 1;
  StartEngine(engine, fileNumber, path, std::move(readLock));
}

void ForEachOpenEngine(const std::function<void(FileEngine&)>& f) {
  std::vector<std::shared_ptr<FileEngine>> open;
  {
    OpenEngineList& list = OpenEngines();
    std::lock_guard<std::mutex> guard(list.lock);
    for (const std::weak_ptr<FileEngine>& w : list.engines) {
      if (std::shared_ptr<FileEngine> e = w.lock()) open.push_back(std::move(e));
    }
  }
  for (const std::shared_ptr<FileEngine>& e : open) f(*e);
}

void ResetEnginesOfPath(const std::u16string& path) {
  const std::string target = PathUtf8(path);
  ForEachOpenEngine([&](FileEngine& e) {
    if (e.path.empty()) return;
    if (e.path == path || sys::SameFile(PathUtf8(e.path), target)) {
      ResetEngineCaches(e);
      ResetWriterState(e);
    }
  });
}

}  // namespace storage
