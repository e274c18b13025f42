#include "engine/storage/file_engine.h"

#include "engine/storage/file_errors.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "sys/fs.h"

namespace storage {

namespace {

// Index 0 serves the numbers outside 1..kMaxFileNumber.
std::shared_ptr<FileEngine>* Engines() {
  static auto* engines = new std::shared_ptr<FileEngine>[kMaxFileNumber + 1];
  return engines;
}

int IndexOf(int16_t fileNumber) { return fileNumber >= 1 && fileNumber <= kMaxFileNumber ? fileNumber : 0; }

}  // namespace

FileEngine& EngineOf(int16_t fileNumber) {
  std::shared_ptr<FileEngine>& e = Engines()[IndexOf(fileNumber)];
  if (!e) {
    e = std::make_shared<FileEngine>();
    e->fileNumber = static_cast<int16_t>(IndexOf(fileNumber));
  }
  return *e;
}

FileEngine* ExistingEngine(int16_t fileNumber) { return Engines()[IndexOf(fileNumber)].get(); }

std::shared_ptr<FileEngine> AttachFileEngine(int16_t fileNumber, const std::u16string& path) {
  const int i = IndexOf(fileNumber);
  auto e = std::make_shared<FileEngine>();
  e->fileNumber = static_cast<int16_t>(i);
  e->path = path;
  e->readLock = std::make_shared<ReadLock>(PathUtf8(path));
  if (i != 0) Engines()[i] = e;
  RegisterJournalPath(*e, path);
  return e;
}

void DetachFileEngine(int16_t fileNumber) {
  const int i = IndexOf(fileNumber);
  if (i == 0) return;
  if (Engines()[i]) RegisterJournalPath(*Engines()[i], u"");
  Engines()[i].reset();
}

void ReattachFileEngine(const std::shared_ptr<FileEngine>& engine, int16_t fileNumber, const std::u16string& path) {
  const int old = IndexOf(engine->fileNumber);
  if (old != 0 && Engines()[old] == engine) {
    RegisterJournalPath(*engine, u"");
    Engines()[old].reset();
  }
  std::shared_ptr<ReadLock> readLock = std::move(engine->readLock);
  const uint64_t changes = engine->changes;
  // Built on the heap: the page cache alone is tens of kilobytes.
  auto fresh = std::make_unique<FileEngine>();
  fresh->fileNumber = static_cast<int16_t>(IndexOf(fileNumber));
  fresh->path = path;
  fresh->readLock = readLock ? std::move(readLock) : std::make_shared<ReadLock>(PathUtf8(path));
  fresh->changes = changes + 1;
  *engine = std::move(*fresh);
  if (engine->fileNumber != 0) Engines()[engine->fileNumber] = engine;
  RegisterJournalPath(*engine, path);
}

void NoteFileChanged(int16_t fileNumber) {
  if (FileEngine* e = ExistingEngine(fileNumber)) ++e->changes;
}

void ForEachEngine(const std::function<void(FileEngine&)>& f) {
  for (int i = 0; i <= kMaxFileNumber; ++i) {
    if (Engines()[i]) f(*Engines()[i]);
  }
}

void ResetEnginesOfPath(const std::u16string& path) {
  const std::string target = PathUtf8(path);
  ForEachEngine([&](FileEngine& e) {
    if (e.path.empty()) return;
    if (e.path == path || sys::SameFile(PathUtf8(e.path), target)) {
      ResetEngineCaches(e);
      ResetWriterState(e);
    }
  });
}

}  // namespace storage
