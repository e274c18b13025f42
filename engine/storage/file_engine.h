// The engine state of one open database file: its partition of the page
// cache, its page owner directory and the row writers' placement hints.
//
// Each open file has an engine of its own, so files open side by side in
// one process never evict, forget or rebuild each other's pages: nothing is
// bound to a "current" file and nothing is reset when work moves from one
// file to another. The Database that opens a file attaches its engine and
// holds it until the file closes, when the engine is dropped, so a later
// file under the same number starts empty. The engine functions are handed
// the engine itself; the engine also holds the file's transaction and
// journal state (FileEngine::journal).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/database_file.h"
#include "engine/storage/journal.h"
#include "engine/storage/read_lock.h"
#include "engine/storage/usage_map.h"

namespace storage {

// Page buffers a cache miss reads into: an image the cache lets go, held
// by nobody else, comes back here instead of to the allocator, so a miss
// takes a buffer without allocating and clearing a new one. Each image read
// into one is a new shared image (its own owner), so nothing that remembers
// images by owner takes it for the page the buffer held before.
class PageBufferPool : public std::enable_shared_from_this<PageBufferPool> {
 public:
  static constexpr size_t kKept = 16;  // spare buffers kept at most
  // A buffer of page::kPageSize bytes of unspecified content.
  std::unique_ptr<Bytes> Take();
  // A shared image over buffer that returns to this pool when let go.
  PageRef Share(std::unique_ptr<Bytes> buffer);

 private:
  void Give(Bytes* buffer);
  std::mutex mutex_;  // images may be let go on any thread
  std::vector<std::unique_ptr<Bytes>> spare_;
};

// One file's page cache: direct-mapped, kCacheSlots slots of 4096 bytes,
// slot = (page AND &H7FFFFFFF) mod kCacheSlots. A slot holds a shared,
// never-changing image; replacing the slot leaves its holders' images intact.
struct PageCachePartition {
  static constexpr int kCacheSlots = 2048;
  PageRef image[kCacheSlots];
  int32_t slotPage[kCacheSlots];  // -1 = empty
  std::shared_ptr<PageBufferPool> buffers = std::make_shared<PageBufferPool>();
  PageCachePartition() { Clear(); }
  void Clear() {
    for (int i = 0; i < kCacheSlots; ++i) {
      slotPage[i] = -1;
      image[i].reset();
    }
  }
};

// State that a module of the engine keeps for one file beside the engine's
// own members: each module derives its own type and reaches it through
// StateOf, which makes it on first use. It lives and dies with the engine,
// so a file opened again starts without it.
struct FileEngineState {
  virtual ~FileEngineState() = default;
};

enum class EngineStateKind : uint8_t {
  FreeSpace,          // free_space_map.cpp: the tables' room maps
  KnownRowStarts,     // data_page_slots.cpp: the lowest row start last found
  WrittenLeaves,      // index/index_tree.cpp: what the last writes of leaves found
  LastLeafPosition,   // index/index_tree.cpp: where the last leaf search ended
  LastDescent,        // index/index_walk.cpp: the last search down a tree
  CheckedIndexPages,  // index/index_check.cpp: findings of index pages checked
  TextKeys,           // index/text_key_calibration.cpp: the file's text key tables
  CheckedRowCounts,   // rows/table_cursor.cpp: row counts found to agree with the slot tables
  NamedRowBounds,     // rows/data_page.cpp: the row bounds of data pages that index entries named
  HeldIntermediates,  // index/index_store.cpp: the intermediate index pages searches passed
  RightmostLeaves,    // index/index_tree.cpp: the last leaves of trees that rising keys went to
  RestoredSeparators, // index/index_walk.cpp: the separators of intermediate pages searched again
  kCount
};

struct FileEngine {
  int16_t fileNumber = 0;
  std::u16string path;
  PageCachePartition cache;
  PageOwnerDirectory directory;
  WriterPlacementHints hints;
  // The lock that statements' reads of the file take; shared with the
  // engine that replaces this one when the file is opened again.
  std::shared_ptr<ReadLock> readLock;
  // Pages a transaction holds before it spills them into the file, and of
  // them the pages it holds in memory (journal.h).
  int32_t pendingPageLimit = kDefaultPendingPageLimit;
  int32_t pendingMemoryLimit = kDefaultPendingMemoryLimit;
  // Moves with every page write of this process and every time the file's
  // cached pages are dropped (a rollback, another process's commit): what a
  // module found from the pages while it stands is still what they hold.
  uint64_t changes = 0;
  // Moves with every change of what the file's tables are defined as, seen
  // by this process: a table, field, index or relationship made, altered or
  // dropped, a field's rules (Required, DefaultValue, ValidationRule) set,
  // the catalog read anew, another process's commit taken in. A decision
  // made from the definitions while it stands still holds.
  uint64_t definitions = 0;
  // The file's transaction and what the journal keeps for it (journal.h).
  FileJournal journal;
  std::array<std::unique_ptr<FileEngineState>, static_cast<size_t>(EngineStateKind::kCount)> states;
};

// The state of the kind held by the engine, made empty on first use; T
// derives from FileEngineState and is the one type used with that kind.
template <class T>
T& StateOf(FileEngine& engine, EngineStateKind kind) {
  std::unique_ptr<FileEngineState>& s = engine.states[static_cast<size_t>(kind)];
  if (!s) s = std::make_unique<T>();
  return static_cast<T&>(*s);
}

// The state of the kind when the engine made it, else null.
template <class T>
T* ExistingStateOf(FileEngine& engine, EngineStateKind kind) {
  return static_cast<T*>(engine.states[static_cast<size_t>(kind)].get());
}

// Calls f with every engine of an open file of this process (attached and
// not yet detached), in the order they were attached.
void ForEachOpenEngine(const std::function<void(FileEngine&)>& f);

// Registers the file at path for journaling under its number, lists it
// among the open engines and hands out a new, empty engine for it; the
// caller holds it until the file closes.
std::shared_ptr<FileEngine> AttachFileEngine(int16_t fileNumber, const std::u16string& path);
// The file closes: the engine leaves the open engines and its journaling
// registration is dropped; its cache, directory, free-space maps and hints
// go with the holder's last reference.
void DetachFileEngine(FileEngine& engine);
// The file was opened again under fileNumber: engine starts over as a new
// one would (cache, directory, hints, journal and module states emptied)
// but stays the same object, so that cursors and stores of a statement under
// way that hold it read the reopened file; its read lock is kept and its
// change mark moves on, so nothing found before passes for current.
void ReattachFileEngine(const std::shared_ptr<FileEngine>& engine, int16_t fileNumber, const std::u16string& path);

// Something changed the file at path behind the engines (a journal rolled
// back by recovery): every open file that is this file forgets its state.
void ResetEnginesOfPath(const std::u16string& path);

}  // namespace storage
