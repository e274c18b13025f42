#include "engine/storage/free_space_map.h"

#include <algorithm>
#include <map>

#include "engine/storage/data_page_slots.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"

namespace storage {

namespace {

constexpr int16_t kNotMember = -2;  // a page that is not one of the table's data pages
constexpr int16_t kNoRoom = -1;

// One table's map: a tree of maxima over page numbers 0..size-1; leaf p holds
// the page's room, or kNotMember.
struct TableSpace {
  int32_t size = 0;           // leaves, a power of two
  std::vector<int16_t> tree;  // node i has children 2i and 2i+1; leaves from `size`

  void Grow(int32_t page) {
    if (page < size) return;
    int32_t n = std::max<int32_t>(size, 64);
    while (n <= page) n *= 2;
    std::vector<int16_t> grown(2 * static_cast<size_t>(n), kNotMember);
    for (int32_t p = 0; p < size; ++p) grown[n + p] = tree[size + p];
    tree.swap(grown);
    size = n;
    for (int32_t i = size - 1; i >= 1; --i) tree[i] = std::max(tree[2 * i], tree[2 * i + 1]);
  }
  int16_t Leaf(int32_t page) const { return page < size ? tree[size + page] : kNotMember; }
  void Set(int32_t page, int16_t room) {
    Grow(page);
    int32_t i = size + page;
    tree[i] = room;
    for (i /= 2; i >= 1; i /= 2) tree[i] = std::max(tree[2 * i], tree[2 * i + 1]);
  }
  // The highest page whose room is at least need, or -1.
  int32_t Highest(int32_t need) const {
    if (size == 0 || tree[1] < need) return -1;
    int32_t i = 1;
    while (i < size) i = tree[2 * i + 1] >= need ? 2 * i + 1 : 2 * i;
    return i - size;
  }
};

int16_t Room(FileEngine& file, const Bytes& image, int32_t tdefPage) {
  int32_t lowestStart = 0;
  return static_cast<int16_t>(std::max(int32_t{kNoRoom}, RoomForNewRow(file, image, tdefPage, lowestStart)));
}

// Per file, the maps of the tables searched so far (by first definition
// page) and the mark of NoReleasedPageBelow; kept by the file's engine.
struct FileSpace : FileEngineState {
  std::map<int32_t, TableSpace> tables;
  int32_t noReleasedBelow = 0;
};

FileSpace& SpaceOf(FileEngine& file) { return StateOf<FileSpace>(file, EngineStateKind::FreeSpace); }

const FileSpace* ExistingSpaceOf(const FileEngine& file) {
  return static_cast<const FileSpace*>(file.states[static_cast<size_t>(EngineStateKind::FreeSpace)].get());
}
FileSpace* ExistingSpaceOf(FileEngine& file) { return ExistingStateOf<FileSpace>(file, EngineStateKind::FreeSpace); }

}  // namespace

int32_t FindDataPageWithRoom(FileEngine& file, int32_t totalPages, int32_t tdefPage, int32_t rowLength,
                             const std::function<std::vector<int32_t>()>& candidates) {
  auto& tables = SpaceOf(file).tables;
  auto it = tables.find(tdefPage);
  if (it == tables.end()) {
    TableSpace space;
    for (int32_t p : candidates()) {
      if (p < 1 || p >= totalPages) continue;
      space.Set(p, Room(file, *CatalogReader::ReadPage(file, totalPages, p), tdefPage));
    }
    it = tables.emplace(tdefPage, std::move(space)).first;
  }
  const int32_t page = it->second.Highest(rowLength);
  return page >= 1 && page < totalPages ? page : 0;
}

int32_t NoReleasedPageBelow(const FileEngine& file) {
  const FileSpace* space = ExistingSpaceOf(file);
  return space ? space->noReleasedBelow : 0;
}

void NoteNoReleasedPageBelow(FileEngine& file, int32_t page) { SpaceOf(file).noReleasedBelow = page; }

void NoteWrittenPage(FileEngine& engine, int32_t page, const Bytes& image) {
  FileSpace* file = ExistingSpaceOf(engine);
  if (!file) return;
  if (image.size() > page::kTypeOffset && image[page::kTypeOffset] == page::kTypeReleased &&
      page < file->noReleasedBelow) {
    file->noReleasedBelow = page;
  }
  for (auto& [tdefPage, space] : file->tables) {
    if (space.Leaf(page) != kNotMember) space.Set(page, Room(engine, image, tdefPage));
  }
}

void NoteDataPageAllocated(FileEngine& engine, int32_t page, int32_t tdefPage, const Bytes& image) {
  FileSpace* file = ExistingSpaceOf(engine);
  if (!file) return;
  auto table = file->tables.find(tdefPage);
  if (table != file->tables.end()) table->second.Set(page, Room(engine, image, tdefPage));
}

void ForgetFreeSpace(FileEngine& file) { file.states[static_cast<size_t>(EngineStateKind::FreeSpace)].reset(); }

}  // namespace storage
