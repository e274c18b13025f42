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

namespace {

// Gives e what a file opened under fileNumber at path starts with, lists it
// under its number and registers its journal path.
void StartEngine(const std::shared_ptr<FileEngine>& e, int16_t fileNumber, const std::u16string& path,
                 std::shared_ptr<ReadLock> readLock) {
  e->fileNumber = static_cast<int16_t>(IndexOf(fileNumber));
  e->path = path;
  e->readLock = readLock ? std::move(readLock) : std::make_shared<ReadLock>(PathUtf8(path));
  if (e->fileNumber != 0) Engines()[e->fileNumber] = e;
  RegisterJournalPath(*e, path);
}

}  // namespace

std::shared_ptr<FileEngine> AttachFileEngine(int16_t fileNumber, const std::u16string& path) {
  auto e = std::make_shared<FileEngine>();
  StartEngine(e, fileNumber, path, nullptr);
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
  if (old != 0 && Engines()[old] == engine) DetachFileEngine(engine->fileNumber);
  std::shared_ptr<ReadLock> readLock = std::move(engine->readLock);
  const uint64_t changes = engine->changes;
  // Emptied by a move from a new one, made on the heap: the page cache alone
  // is tens of kilobytes.
  *engine = std::move(*std::make_unique<FileEngine>());
  engine->changes = changes + 1;
  StartEngine(engine, fileNumber, path, std::move(readLock));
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
