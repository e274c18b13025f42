/*
 * Reads the slot table of a data page straight from its bytes: two per slot, low byte first, with
 * flag bits above the row's start offset. It checks the table for contradictions and works out how
 * long a new row may be. The room test needs the lowest row start, which comes from a scan or from
 * the one image noted in the file's engine state; both routes go through the same template, so
 * they differ only in cost.
 */
#include "engine/storage/data_page_slots.h"

#include <algorithm>
#include <bitset>

#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"

namespace storage {

namespace dp = datapage;

namespace {

// Where rows may end: the page's end, or the buffer's when it is shorter.
int32_t PageEnd(const Bytes& page) { return static_cast<int32_t>(std::min<size_t>(page.size(), page::kPageSize)); }

}  // namespace

// A whole page gives (4096 - 14) / 2 = 2041 slots; a buffer that ends inside the header gives 0,
// not a negative count.
int32_t SlotCapacity(const Bytes& page) {
  const int32_t end = PageEnd(page);
  return end < dp::kRowOffsetTable ? 0 : (end - dp::kRowOffsetTable) / 2;
}

int32_t SlotCount(const Bytes& page) {
  if (page.size() < dp::kRowOffsetTable) return 0;
  return std::clamp<int32_t>(Le16(page.data() + dp::kRowCountOffset), 0, SlotCapacity(page));
}

std::u16string SlotTableDamage(const Bytes& page, int32_t pageNumber) {
  // A buffer of another size is not judged, so an empty result for it means unchecked.
  if (page.size() != static_cast<size_t>(page::kPageSize)) return {};
  // The page's name is made only for a finding: scans check every page.
  const auto at = [&] { return u"data page " + Dec(pageNumber); };
  const int32_t n = Le16(page.data() + dp::kRowCountOffset);
  // This must come before the walks: it keeps the table inside the page, as they index it without
  // a further bound.
  if (n > SlotCapacity(page)) return at() + u" counts " + Dec(n) + u" slots, more than it can hold";
  const int32_t tableEnd = dp::kRowOffsetTable + 2 * n;
  const uint8_t* const table = page.data() + dp::kRowOffsetTable;
  // Live rows whose starts fall with the slot number, as every page this
  // writer lays out has them, cannot share a start: the bounds alone are
  // checked. Any other order is looked at for shared starts.
  int32_t below = page::kPageSize;
  bool falling = true;
  const uint8_t* word = table;
  for (int32_t i = 0; i < n && falling; ++i, word += 2) {
    const uint16_t w = static_cast<uint16_t>(word[0] | (word[1] << 8));
    if ((w & dp::kSlotDeleted) == dp::kSlotDeleted) continue;
    const int32_t s = w & dp::kSlotOffsetMask;
    if (s < tableEnd || s >= page::kPageSize)
      return at() + u" puts the row of slot " + Dec(i) + u" at offset " + Dec(s) + u", outside its row area";
    // The test is strict, so equal starts end this pass too: live starts 4000, 3900, 3900 stop it
    // at slot 2, and the second pass then reports offset 3900 for slot 2.
    falling = s < below;
    below = s;
  }
  if (falling) return {};
  std::bitset<page::kPageSize> starts;
  // Starts again at slot 0, because the first pass kept no record of the starts it met.
  word = table;
  for (int32_t i = 0; i < n; ++i, word += 2) {
    const uint16_t w = static_cast<uint16_t>(word[0] | (word[1] << 8));
    if ((w & dp::kSlotDeleted) == dp::kSlotDeleted) continue;
    const int32_t s = w & dp::kSlotOffsetMask;
    if (s < tableEnd || s >= page::kPageSize)
      return at() + u" puts the row of slot " + Dec(i) + u" at offset " + Dec(s) + u", outside its row area";
    if (starts.test(static_cast<size_t>(s)))
      return at() + u" puts the rows of two slots at offset " + Dec(s) + u" (slot " + Dec(i) + u" and one before it)";
    starts.set(static_cast<size_t>(s));
  }
  return {};
}

// Returns the first match in slot order: with live starts 4000, 3900, 4000, asking for slot 2
// gives 0. The slot asked about may itself be deleted, as its flags are masked off; only the other
// one must be live.
int32_t OtherSlotAtStart(const Bytes& page, int32_t rowCount, int32_t slot) {
  const int32_t n = std::clamp(rowCount, 0, SlotCount(page));
  if (slot < 0 || slot >= n) return -1;
  const uint8_t* table = page.data() + dp::kRowOffsetTable;
  const auto start = [&](int32_t i) { return static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8)); };
  const uint16_t own = start(slot) & dp::kSlotOffsetMask;
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t w = start(i);
    if (i != slot && (w & dp::kSlotDeleted) != dp::kSlotDeleted && (w & dp::kSlotOffsetMask) == own) return i;
  }
  return -1;
}

namespace {

struct KnownRowStarts : FileEngineState {
  PageRef image;
  int32_t rowCount = 0;
  int32_t lowestStart = 0;
};

// The room test itself, given the lowest row start of the page's first n slots.
template <class LowestStart>
int32_t RoomWithLowestStart(const Bytes& page, int32_t tdefPage, int32_t& lowestStart, LowestStart&& lowest) {
  // These early returns leave lowestStart as the caller set it, so it may be used only when the
  // result is not -1.
  if (page.size() != static_cast<size_t>(page::kPageSize) || page[page::kTypeOffset] != page::kTypeData) return -1;
  if (Le32(page.data() + dp::kOwnerOffset) != tdefPage) return -1;
  const int32_t n = Le16(page.data() + dp::kRowCountOffset);
  // The new slot's number is n itself, so a page with 255 slots may still take slot 255.
  if (n > dp::kMaxSlotNumber) return -1;  // the new slot would be 256 or above
  // The new slot word and 2 bytes more stay free: t - (14 + 2 (n + 1)) >= L + 2.
  lowestStart = lowest(n);
  // With 3 slots and the lowest start at 3000 this is 3000 - (14 + 8) - 2 = 2976. A page that is
  // too full would go below zero and is cut to -1, which stays distinct from 0, room for an empty
  // row.
  return std::max(-1, lowestStart - (dp::kRowOffsetTable + 2 * (n + 1)) - 2);
}

}  // namespace

void NoteLowestRowStart(FileEngine& file, PageRef image, int32_t rowCount, int32_t lowestStart) {
  KnownRowStarts& known = StateOf<KnownRowStarts>(file, EngineStateKind::KnownRowStarts);
  known.image = std::move(image);
  known.rowCount = rowCount;
  known.lowestStart = lowestStart;
}

bool IsNotedRowStartImage(FileEngine& file, const Bytes& page) {
  const KnownRowStarts* known = ExistingStateOf<KnownRowStarts>(file, EngineStateKind::KnownRowStarts);
  return known && known->image.get() == &page;
}

int32_t GetLowestRowStart(const Bytes& page, int32_t rowCount) {
  const int32_t n = std::clamp(rowCount, 0, SlotCapacity(page));
  int32_t lowest = page::kPageSize;
  const uint8_t* slot = page.data() + dp::kRowOffsetTable;
  for (int32_t i = 0; i < n; ++i, slot += 2) {
    // The deleted flag is not tested, so a deleted slot with a start above the header counts too;
    // that can only make the room smaller. A start inside the header, such as a zeroed slot,
    // counts as 4096 instead of pulling the result down.
    const int32_t s = (slot[0] | (slot[1] << 8)) & dp::kSlotOffsetMask;
    lowest = std::min(lowest, s > dp::kHeaderSize ? s : int32_t{page::kPageSize});  // without a branch per slot
  }
  return lowest;
}

int32_t RoomForNewRow(const Bytes& page, int32_t tdefPage, int32_t& lowestStart) {
  return RoomWithLowestStart(page, tdefPage, lowestStart, [&](int32_t n) { return GetLowestRowStart(page, n); });
}

int32_t RoomForNewRow(FileEngine& file, const Bytes& page, int32_t tdefPage, int32_t& lowestStart) {
  const KnownRowStarts* known = ExistingStateOf<KnownRowStarts>(file, EngineStateKind::KnownRowStarts);
  return RoomWithLowestStart(page, tdefPage, lowestStart, [&](int32_t n) {
    // The count must match as well as the address, because the noted start covers only that many
    // slots. n is clamped here just as GetLowestRowStart clamps it.
    if (known && known->image.get() == &page && known->rowCount == std::clamp(n, 0, SlotCapacity(page))) {
      return known->lowestStart;
    }
    return GetLowestRowStart(page, n);
  });
}

int32_t RoomForNewRow(const Bytes& page, int32_t tdefPage) {
  int32_t lowestStart = 0;
  return RoomForNewRow(page, tdefPage, lowestStart);
}

}  // namespace storage
