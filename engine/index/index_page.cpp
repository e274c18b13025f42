#include "engine/index/index_page.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "automation/error.h"
#include "engine/index/index_page_format.h"

namespace idx {

using idx::page::kBitmaskOffset;
using idx::page::kBitmaskSize;
using idx::page::kEntryAreaOffset;
using idx::page::kEntryAreaSize;
using idx::page::kFreeSpaceOffset;
using idx::page::kPageSize;
using idx::page::kPointerSize;
using idx::page::kPrefixLengthOffset;

namespace {

// Set bits of the entry-end bitmask at offsets first..3616, counted up to
// limit at most (a word at a time, so the count may pass it).
size_t MaskBits(const uint8_t* page, int32_t first, size_t limit = SIZE_MAX) {
  size_t n = 0;
  for (int32_t byte = 0; byte < kBitmaskSize && n < limit; byte += 8) {
    uint64_t bits;
    std::memcpy(&bits, page + kBitmaskOffset + byte, sizeof bits);  // bits past the mask are cut below
    const int32_t low = byte * 8;  // offset of bit 0 of this word
    if (first > low) bits &= first - low >= 64 ? 0 : ~uint64_t{0} << (first - low);
    if (kEntryAreaSize < low + 63) bits &= kEntryAreaSize < low ? 0 : ~uint64_t{0} >> (63 - (kEntryAreaSize - low));
    n += static_cast<size_t>(std::popcount(bits));
  }
  return n;
}

// Key order of key and the entry of full length `length` whose first
// `prefix` bytes are those at the start of the entry area and the rest stored
// at `start`: whole entries, or their key parts (the last 4 bytes left out).
// prefixOrder, when known, is the order of the key's first `prefix` bytes
// against the prefix (a search finds it once for every entry).
constexpr int kOrderUnknown = IndexPageView::kOrderUnknown;
int32_t CompareWithStoredEntry(EntryView key, const uint8_t* area, int32_t prefix, int32_t start, size_t length,
                               bool keyParts, int prefixOrder = kOrderUnknown) {
  size_t la = key.size(), lb = length;
  if (keyParts) {
    la = la > kPointerSize ? la - kPointerSize : 0;
    lb = lb > kPointerSize ? lb - kPointerSize : 0;
  }
  const size_t m = std::min(la, lb);
  const size_t fromPrefix = std::min(m, static_cast<size_t>(prefix));
  if (fromPrefix > 0) {
    const int c = fromPrefix == static_cast<size_t>(prefix) && prefixOrder != kOrderUnknown
                      ? prefixOrder
                      : std::memcmp(key.data(), area, fromPrefix);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (m > fromPrefix) {
    const uint8_t* a = key.data() + fromPrefix;
    const uint8_t* b = area + start;
    const size_t n = m - fromPrefix;
    if (n <= 8) {
      // Short keys (numbers, dates) compared in place, without a call.
      for (size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    } else if (const int c = std::memcmp(a, b, n); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// The order of the key's first `prefix` bytes against the prefix at area.
int PrefixOrder(EntryView key, const uint8_t* area, int32_t prefix) {
  if (prefix <= 0 || key.size() < static_cast<size_t>(prefix)) return kOrderUnknown;
  const int c = std::memcmp(key.data(), area, static_cast<size_t>(prefix));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

EntryList ParseIndexPageEntries(const Bytes& page, int32_t& lastEnd) {
  EntryList out;
  IndexEntryCursor e(page);
  while (e.Next()) out.push_back(e.Copy());
  lastEnd = e.LastEnd();
  return out;
}

IndexEntryCursor::IndexEntryCursor(const Bytes& page) : page_(page.data()) {
  if (page.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");
  prefixLength_ = storage::Le16(page_ + kPrefixLengthOffset);
}

bool IndexEntryCursor::Next() {
  int32_t n = std::max(nextBit_, previousEnd_ + 1);
  while (n <= kEntryAreaSize) {
    // 64 bits of the mask from offset n on. Near the end of the mask they run
    // into the entry area, which stays inside the page; such bits stand for
    // offsets above 3616 and end the walk below.
    const int32_t byte = n / 8;
    uint64_t bits;
    std::memcpy(&bits, page_ + kBitmaskOffset + byte, sizeof bits);
    bits >>= n % 8;
    if (bits == 0) {
      n = (byte + 8) * 8;
      continue;
    }
    n += std::countr_zero(bits);
    if (n > kEntryAreaSize) break;
    const uint8_t* begin = page_ + kEntryAreaOffset + previousEnd_;
    stored_ = begin;
    storedLength_ = static_cast<size_t>(n - previousEnd_);
    if (count_ == 0) {
      prefix_ = begin;
      prefixAvailable_ = prefixLength_ > 0 && prefixLength_ <= n ? prefixLength_ : 0;
      prefixUsed_ = 0;
    } else {
      if (prefixAvailable_ < prefixLength_) rt::Raise(9, u"");
      prefixUsed_ = static_cast<size_t>(prefixLength_);
    }
    ++count_;
    previousEnd_ = n;
    nextBit_ = n + 1;
    return true;
  }
  nextBit_ = kEntryAreaSize + 1;
  return false;
}

size_t IndexEntryCursor::CopyTo(uint8_t* out) const {
  if (prefixUsed_ > 0) std::memcpy(out, prefix_, prefixUsed_);
  std::memcpy(out + prefixUsed_, stored_, storedLength_);
  return prefixUsed_ + storedLength_;
}

Bytes IndexEntryCursor::Copy() const {
  Bytes e;
  e.reserve(size());
  e.insert(e.end(), prefix_, prefix_ + prefixUsed_);
  e.insert(e.end(), stored_, stored_ + storedLength_);
  return e;
}

int32_t CompareKeyWithEntry(const Bytes& key, const IndexEntryCursor& entry) {
  const size_t la = key.size() > kPointerSize ? key.size() - kPointerSize : 0;
  const size_t lb = entry.size() > kPointerSize ? entry.size() - kPointerSize : 0;
  const size_t m = std::min(la, lb);
  for (size_t k = 0; k < m; ++k) {
    const uint8_t b = entry[k];
    if (key[k] != b) return key[k] < b ? -1 : 1;
  }
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

IndexPageEntries::IndexPageEntries(const Bytes& page) : area_(page.data() + kEntryAreaOffset) {
  if (page.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");
  prefix_ = storage::Le16(page.data() + kPrefixLengthOffset);
  // Every set bit of offsets 1..3616 ends one entry (they ascend, so each is
  // above the previous end).
  const uint8_t* mask = page.data() + kBitmaskOffset;
  for (int32_t byte = 0; byte < kBitmaskSize; byte += 8) {
    uint64_t bits;
    std::memcpy(&bits, mask + byte, sizeof bits);  // bits past the mask are cut below
    const int32_t low = byte * 8;
    if (low == 0) bits &= ~uint64_t{1};  // offset 0 ends nothing
    while (bits != 0) {
      const int32_t n = low + std::countr_zero(bits);
      if (n > kEntryAreaSize) break;
      ends_[count_++] = static_cast<uint16_t>(n);
      bits &= bits - 1;
    }
  }
  // A prefix longer than the first entry leaves the second without one.
  if (count_ >= 2 && prefix_ > 0 && prefix_ > ends_[0]) rt::Raise(9, u"");
  if (count_ >= 1 && prefix_ > ends_[0]) prefix_ = 0;
}

Bytes IndexPageEntries::Copy(int32_t i) const {
  Bytes e;
  e.reserve(Length(i));
  if (i > 0) e.insert(e.end(), area_, area_ + prefix_);
  const EntryView stored = Stored(i);
  e.insert(e.end(), stored.begin(), stored.end());
  return e;
}

int32_t IndexPageEntries::Compare(EntryView key, int32_t i, bool keyParts) const {
  return CompareWithStoredEntry(key, area_, i == 0 ? 0 : prefix_, Start(i), Length(i), keyParts);
}

bool IndexPageEntries::PointsAt(int32_t i, int32_t dataPage, int16_t row) const {
  const size_t n = Length(i);
  if (n < 5 || row < 0 || row > 255) return false;
  if (End(i) - Start(i) >= 4) {
    // The pointer lies in the stored bytes.
    const uint8_t* p = area_ + End(i) - 4;
    return p[3] == row && static_cast<int32_t>((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]) == dataPage;
  }
  if (Byte(i, n - 1) != row) return false;
  return static_cast<int32_t>((uint32_t{Byte(i, n - 4)} << 16) | (uint32_t{Byte(i, n - 3)} << 8) |
                              uint32_t{Byte(i, n - 2)}) == dataPage;
}

int32_t IndexPageEntries::UpperBound(EntryView key) const {
  int32_t lo = 0, hi = count_;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (CompareWhole(key, mid) < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

IndexPageView::IndexPageView(const Bytes& page) : area_(page.data() + kEntryAreaOffset) {
  if (page.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");
  static_assert(kWords * 8 >= kBitmaskSize && kWords * 64 > kEntryAreaSize);
  words_[kWords - 1] = 0;
  std::memcpy(words_, page.data() + kBitmaskOffset, kBitmaskSize);
  words_[0] &= ~uint64_t{1};  // offset 0 ends nothing
  words_[kEntryAreaSize / 64] &= (uint64_t{2} << (kEntryAreaSize % 64)) - 1;
  for (int i = kEntryAreaSize / 64 + 1; i < kWords; ++i) words_[i] = 0;
  prefix_ = storage::Le16(page.data() + kPrefixLengthOffset);
  // The last entry end is the highest mark: empty words above it are passed
  // four at a time.
  int32_t top = kWords - 1;
  while (top >= 4 && (words_[top] | words_[top - 1] | words_[top - 2] | words_[top - 3]) == 0) top -= 4;
  used_ = StartOf(std::min(kEntryAreaSize, top * 64 + 63));
  if (used_ > 0) {
    // A prefix longer than the first entry leaves the second without one.
    const int32_t first = NextEndAfter(0);
    if (prefix_ > first) {
      if (first < used_) rt::Raise(9, u"");
      prefix_ = 0;
    }
  }
}

int32_t IndexPageView::NextEndAfter(int32_t offset) const {
  for (int32_t n = offset + 1; n <= kEntryAreaSize;) {
    const int32_t i = n / 64;
    const uint64_t bits = Word(i) >> (n % 64);
    if (bits != 0) return n + std::countr_zero(bits);
    n = (i + 1) * 64;
  }
  return kEntryAreaSize + 1;
}

int32_t IndexPageView::StartOf(int32_t offset) const {
  const int32_t top = offset / 64;
  for (int32_t i = top; i >= 0; --i) {
    uint64_t bits = Word(i);
    if (i == top && offset % 64 < 63) bits &= (uint64_t{2} << (offset % 64)) - 1;
    if (bits != 0) return i * 64 + 63 - std::countl_zero(bits);
  }
  return 0;
}

int32_t IndexPageView::EndsIn(int32_t from, int32_t to) const {
  if (to <= from) return 0;
  const int32_t low = (from + 1) / 64, high = to / 64;
  int32_t count = 0;
  for (int32_t i = low; i <= high; ++i) {
    uint64_t bits = Word(i);
    if (i == low) bits &= ~uint64_t{0} << ((from + 1) % 64);
    if (i == high && to % 64 < 63) bits &= (uint64_t{2} << (to % 64)) - 1;
    // Counted in the register (the build targets no population count
    // instruction, and the library's call costs more).
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    count += static_cast<int32_t>((bits * 0x0101010101010101ULL) >> 56);
  }
  return count;
}

Bytes IndexPageView::Copy(int32_t s, int32_t e) const {
  Bytes out(Length(s, e));
  CopyTo(s, e, out.data());
  return out;
}

size_t IndexPageView::CopyTo(int32_t s, int32_t e, uint8_t* out) const {
  const size_t skip = s > 0 ? static_cast<size_t>(prefix_) : 0;
  if (skip > 0) std::memcpy(out, area_, skip);
  if (e > s) std::memcpy(out + skip, area_ + s, static_cast<size_t>(e - s));
  return skip + static_cast<size_t>(std::max(0, e - s));
}

int32_t IndexPageView::Compare(EntryView key, int32_t s, int32_t e, bool keyParts, int prefixOrder) const {
  return CompareWithStoredEntry(key, area_, s == 0 ? 0 : prefix_, s, Length(s, e), keyParts, prefixOrder);
}

int32_t IndexPageView::Trailer(int32_t s, int32_t e) const {
  const size_t n = Length(s, e);
  const size_t skip = s == 0 ? 0 : static_cast<size_t>(prefix_);
  auto byte = [&](size_t k) { return uint32_t{k < skip ? area_[k] : area_[s + k - skip]}; };
  return static_cast<int32_t>((byte(n - 4) << 24) | (byte(n - 3) << 16) | (byte(n - 2) << 8) | byte(n - 1));
}

int32_t IndexPageView::Bisect(EntryView key, bool keyParts, bool stopAtEqual) const {
  // lo and hi are entry starts: the entries before lo are those the search
  // passes over, the entries from hi on those it stops at.
  const int order = PrefixOrder(key, area_, prefix_);
  int32_t lo = 0, hi = used_;
  // A key that the last entry does not stop (rising keys, such as those of
  // a counter, meet that most) lies after every entry: no search needed.
  if (hi > 0) {
    const int32_t c = Compare(key, StartOf(hi - 1), hi, keyParts, order);
    if (stopAtEqual ? c > 0 : c >= 0) return hi;
  }
  while (lo < hi) {
    const int32_t s = StartOf(lo + (hi - lo) / 2);
    const int32_t e = NextEndAfter(s);
    const int32_t c = Compare(key, s, e, keyParts, order);
    if (stopAtEqual ? c <= 0 : c < 0) {
      hi = s;
    } else {
      lo = e;
    }
  }
  return lo;
}

int32_t IndexPageView::UpperBound(EntryView key) const { return Bisect(key, false, false); }

int32_t IndexPageView::UpperBound(EntryView key, int32_t hint) const {
  // hint must be an entry start: 0 or the end of an entry.
  if (hint >= 0 && hint <= used_ && StartOf(hint) == hint &&
      (hint == 0 || Compare(key, StartOf(hint - 1), hint, false) >= 0) &&
      (hint == used_ || Compare(key, hint, NextEndAfter(hint), false) < 0)) {
    return hint;
  }
  return UpperBound(key);
}

int32_t IndexPageView::LowerBoundKeyPart(EntryView key) const { return Bisect(key, true, true); }

int32_t IndexPageView::UpperBoundKeyPart(EntryView key) const { return Bisect(key, true, false); }

bool IndexPageView::AllAtLeast(size_t bytes) const {
  if (used_ == 0) return true;
  if (static_cast<size_t>(NextEndAfter(0)) < bytes) return false;  // entry 0 is stored whole
  // A later entry is too short when its end lies within d of the end before it.
  const int64_t d = static_cast<int64_t>(bytes) - prefix_ - 1;
  if (d <= 0) return true;
  if (d < 64) {
    // The marks spread upwards by 1..d positions (carried across words) meet
    // no mark.
    uint64_t previous = 0;
    for (int32_t i = 0; i <= used_ / 64; ++i) {
      const uint64_t w = Word(i);
      if (w != 0) {
        uint64_t spread = (w << 1) | (previous >> 63);
        if (d >= 2) spread |= (w << 2) | (previous >> 62);
        if (d >= 3) spread |= (w << 3) | (previous >> 61);
        for (int k = 4; k <= d; ++k) spread |= (w << k) | (previous >> (64 - k));
        if ((w & spread) != 0) return false;
      }
      previous = w;
    }
    return true;
  }
  for (int32_t s = 0; s < used_;) {
    const int32_t e = NextEndAfter(s);
    if (Length(s, e) < bytes) return false;
    s = e;
  }
  return true;
}

IndexPageView::PointerScan IndexPageView::ScanPointers(int32_t dataPage, int16_t row) const {
  const bool valid = row >= 0 && row <= 255 && dataPage >= 0 && dataPage <= 0xFFFFFF;
  const uint32_t want = valid ? (static_cast<uint32_t>(dataPage) << 8) | static_cast<uint32_t>(row) : 0;
  // The ends a word at a time; the pointer of an entry that stores at least
  // 4 bytes is the 4 bytes before its end.
  PointerScan scan;
  int32_t previous = 0;
  for (int32_t i = 0; i <= used_ / 64; ++i) {
    for (uint64_t w = words_[i]; w != 0; w &= w - 1, ++scan.count) {
      const int32_t end = i * 64 + std::countr_zero(w);
      const int32_t length = end - previous;
      const int32_t start = previous;
      previous = end;
      uint32_t pointer;
      if (length >= 5 || (length == 4 && start > 0 && prefix_ > 0)) {
        std::memcpy(&pointer, area_ + end - 4, sizeof pointer);
        pointer = __builtin_bswap32(pointer);
      } else if (Length(start, end) >= 5) {
        pointer = static_cast<uint32_t>(Trailer(start, end));
      } else {
        continue;
      }
      if (valid && pointer == want) {
        scan.found = true;
        return scan;
      }
      scan.highest = std::max(scan.highest, pointer);
    }
  }
  return scan;
}

namespace {

void MarkEntryEnd(Bytes& page, int32_t n) { page[kBitmaskOffset + n / 8] |= BitMask8(static_cast<int16_t>(n % 8)); }

void SetFreeSpace(Bytes& page, int32_t capacity, int32_t used) {
  storage::PutLe16(page.data() + kFreeSpaceOffset, static_cast<uint32_t>(std::max(0, capacity - used)));
}

}  // namespace

bool InsertEntryInPlace(Bytes& page, const IndexPageView& entries, int32_t at, EntryView entry, int32_t capacity,
                        bool tailClear) {
  const int32_t prefix = entries.Prefix();
  const int32_t used = entries.Used();
  if (at < 0 || at > used || (at == 0 && used > 0 && prefix > 0)) return false;
  // A later entry is stored without the page's prefix, which it must share.
  const size_t skip = at == 0 ? 0 : static_cast<size_t>(prefix);
  if (entry.size() < skip || std::memcmp(entry.data(), page.data() + kEntryAreaOffset, skip) != 0) return false;
  const int32_t length = static_cast<int32_t>(entry.size() - skip);
  if (used + length > kEntryAreaSize || length <= 0) return false;
  uint8_t* area = page.data() + kEntryAreaOffset;
  std::memmove(area + at + length, area + at, static_cast<size_t>(used - at));
  std::memcpy(area + at, entry.data() + skip, static_cast<size_t>(length));
  if (!tailClear) std::fill(area + used + length, area + kEntryAreaSize, uint8_t{0});  // as a page laid out anew
  // The marks up to `at` stay, those above it move up by the entry's length,
  // the new entry's end is marked; nothing else is (bit 0 and bits past the
  // entry area end no entry and are cleared, as a layout anew leaves them).
  constexpr int kWords = (kBitmaskSize + 7) / 8;
  static_assert(kEntryAreaSize / 8 == kBitmaskSize - 1 && kEntryAreaSize % 8 == 0);
  uint8_t* mask = page.data() + kBitmaskOffset;
  mask[0] &= uint8_t{0xFE};
  mask[kBitmaskSize - 1] &= uint8_t{0x01};
  // Only the words from the insert point to the new last end change; the
  // marks above `used` are clear already, those below `at` stay.
  const int32_t newEnd = at + length;
  const int low = at / 64;
  const int top = std::min(kWords - 1, (used + length) / 64);
  const size_t fromByte = static_cast<size_t>(low) * 8;
  const size_t toByte = std::min(static_cast<size_t>(kBitmaskSize), static_cast<size_t>(top + 1) * 8);
  uint64_t words[kWords];
  words[top] = 0;  // the bytes of a last word past the mask's end read as 0
  std::memcpy(reinterpret_cast<uint8_t*>(words) + fromByte, mask + fromByte, toByte - fromByte);
  const uint64_t keep = at % 64 == 63 ? ~uint64_t{0} : (uint64_t{2} << (at % 64)) - 1;  // bits up to `at`
  const auto moving = [&](int j) { return j == low ? words[j] & ~keep : words[j]; };
  const int q = length / 64, r = length % 64;
  // From the top down, so that every word is read before it is replaced.
  for (int i = top; i >= low; --i) {
    uint64_t moved = 0;
    if (i - q >= low) {
      moved = moving(i - q) << r;
      if (r != 0 && i - q - 1 >= low) moved |= moving(i - q - 1) >> (64 - r);
    }
    words[i] = (i == low ? words[i] & keep : 0) | moved;
  }
  words[newEnd / 64] |= uint64_t{1} << (newEnd % 64);
  std::memcpy(mask + fromByte, reinterpret_cast<const uint8_t*>(words) + fromByte, toByte - fromByte);
  SetFreeSpace(page, capacity, used + length);
  return true;
}

namespace {

// The start of a removal in place: the entries before entry `first` stay
// where they are, and so do their end marks; the marks above them are
// cleared (the entries' ends were read already) and set again as the
// entries after them move down. Gives where the next kept entry goes.
int32_t ClearMarksFrom(Bytes& page, const IndexPageEntries& entries, int32_t first) {
  const int32_t keptEnd = entries.Start(first);
  uint8_t* mask = page.data() + kBitmaskOffset;
  mask[0] &= uint8_t{0xFE};  // offset 0 ends nothing
  mask[keptEnd / 8] &= static_cast<uint8_t>((2u << (keptEnd % 8)) - 1);
  std::fill(mask + keptEnd / 8 + 1, mask + kBitmaskSize, uint8_t{0});
  return keptEnd;
}

// Entries [i, j) moved down in one piece to entry-area offset `to`, with
// their end marks; gives the offset after them.
int32_t MoveEntriesDown(Bytes& page, const IndexPageEntries& entries, int32_t i, int32_t j, int32_t to) {
  const int32_t from = entries.Start(i);
  for (int32_t k = i; k < j; ++k) MarkEntryEnd(page, entries.End(k) - from + to);
  const int32_t length = entries.End(j - 1) - from;
  uint8_t* area = page.data() + kEntryAreaOffset;
  if (to != from) std::memmove(area + to, area + from, static_cast<size_t>(length));
  return to + length;
}

// The end of a removal in place: the area after the entries zeroed, as a
// page laid out anew, and the free space set.
void FinishRemoval(Bytes& page, int32_t capacity, int32_t used) {
  uint8_t* area = page.data() + kEntryAreaOffset;
  std::fill(area + used, area + kEntryAreaSize, uint8_t{0});
  SetFreeSpace(page, capacity, used);
}

}  // namespace

bool RemoveEntriesInPlace(Bytes& page, const IndexPageEntries& entries, const std::vector<bool>& remove,
                          int32_t capacity) {
  const int32_t count = entries.Count();
  if (count > 0 && remove[0] && entries.Prefix() > 0) return false;
  int32_t firstRemoved = 0;
  while (firstRemoved < count && !remove[firstRemoved]) ++firstRemoved;
  int32_t to = ClearMarksFrom(page, entries, firstRemoved);
  // Each run of kept entries moves down in one piece.
  for (int32_t i = firstRemoved; i < count;) {
    if (remove[i]) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < count && !remove[j]) ++j;
    to = MoveEntriesDown(page, entries, i, j, to);
    i = j;
  }
  FinishRemoval(page, capacity, to);
  return true;
}

namespace {

// The stored bytes [removedEnd, used) of the entry area moved down to
// keptEnd, the bytes past them zeroed and the free space set.
void TakeOutEntryBytes(Bytes& page, int32_t keptEnd, int32_t removedEnd, int32_t used, int32_t capacity) {
  // The end marks: those up to the run's start stay (offset 0 ends nothing),
  // those of the entries after the run move down by its length a word at a
  // time, every other one is cleared, as ClearMarksFrom and MoveEntriesDown
  // leave them.
  const int32_t shift = removedEnd - keptEnd;
  constexpr int kWords = (kBitmaskSize + 7) / 8;
  uint64_t marks[kWords] = {};
  uint8_t* mask = page.data() + kBitmaskOffset;
  std::memcpy(marks, mask, kBitmaskSize);
  // Bits up to and including bit b of a word.
  const auto upTo = [](int32_t b) { return b % 64 == 63 ? ~uint64_t{0} : (uint64_t{2} << (b % 64)) - 1; };
  const int lowWord = keptEnd / 64, removedWord = removedEnd / 64, highWord = used / 64;
  // The marks of the entries after the run: bits removedEnd < p <= used.
  uint64_t moved[kWords] = {};
  for (int w = removedWord; w <= highWord; ++w) moved[w] = marks[w];
  moved[removedWord] &= ~upTo(removedEnd);
  moved[highWord] &= upTo(used);
  const uint64_t kept = marks[lowWord] & upTo(keptEnd);
  const int q = shift / 64, r = shift % 64;
  for (int w = lowWord; w < kWords; ++w) {
    uint64_t down = 0;
    if (w + q <= highWord) {
      down = moved[w + q] >> r;
      if (r != 0 && w + q + 1 <= highWord) down |= moved[w + q + 1] << (64 - r);
    }
    marks[w] = (w == lowWord ? kept : 0) | down;
  }
  marks[0] &= ~uint64_t{1};  // offset 0 ends nothing
  std::memcpy(mask, marks, kBitmaskSize);
  uint8_t* area = page.data() + kEntryAreaOffset;
  if (used > removedEnd) std::memmove(area + keptEnd, area + removedEnd, static_cast<size_t>(used - removedEnd));
  FinishRemoval(page, capacity, used - shift);
}

}  // namespace

bool RemoveEntryRunInPlace(Bytes& page, const IndexPageEntries& entries, int32_t from, int32_t after,
                           int32_t capacity) {
  const int32_t count = entries.Count();
  if (from < 0 || after > count || from >= after) return false;
  if (from == 0 && entries.Prefix() > 0) return false;
  TakeOutEntryBytes(page, entries.Start(from), entries.Start(after), entries.Used(), capacity);
  return true;
}

bool RemoveEntrySpanInPlace(Bytes& page, const IndexPageView& entries, int32_t from, int32_t after,
                            int32_t capacity) {
  if (from < 0 || after > entries.Used() || from >= after) return false;
  if (from == 0 && entries.Prefix() > 0) return false;
  TakeOutEntryBytes(page, from, after, entries.Used(), capacity);
  return true;
}

EntryList ParseIndexPageEntries(const Bytes& page) {
  int32_t lastEnd = 0;
  return ParseIndexPageEntries(page, lastEnd);
}

int32_t CommonPrefixLength(EntryView a, EntryView b, int32_t limit) {
  int32_t k = 0;
  const int64_t m = std::min<int64_t>({limit, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size())});
  while (k < m && a[k] == b[k]) ++k;
  return k;
}

EntryViews RestoreIndexPageEntries(const Bytes& page, Bytes& buffer, int32_t& lastEnd) {
  // Sized for the most the entries can need, so that the views never move:
  // the stored bytes plus the prefix once for every set bit of the mask.
  IndexEntryCursor e(page);
  const size_t bits = MaskBits(page.data(), 1);
  buffer.resize(kEntryAreaSize + bits * storage::Le16(page.data() + kPrefixLengthOffset));
  EntryViews views;
  views.reserve(bits);
  size_t used = 0;
  while (e.Next()) {
    const size_t n = e.CopyTo(buffer.data() + used);
    views.emplace_back(buffer.data() + used, n);
    used += n;
  }
  lastEnd = e.LastEnd();
  return views;
}

EntryViews ViewsOf(const EntryList& entries) { return EntryViews(entries.begin(), entries.end()); }

EntryList CopyOf(const EntryViews& views) {
  EntryList out;
  out.reserve(views.size());
  for (EntryView v : views) out.emplace_back(v.begin(), v.end());
  return out;
}

int32_t LayIndexPageEntries(Bytes& page, std::span<const EntryView> entries, int32_t first, int32_t last,
                            int32_t prefix) {
  storage::PutLe16(page.data() + kPrefixLengthOffset, static_cast<uint32_t>(prefix));
  std::fill(page.begin() + kBitmaskOffset, page.begin() + kPageSize, uint8_t{0});
  int32_t position = kEntryAreaOffset;
  for (int32_t i = first; i <= last; ++i) {
    const EntryView e = entries[i];
    const size_t skip = i == first ? 0 : static_cast<size_t>(prefix);
    if (skip < e.size()) {
      const size_t n = std::min<size_t>(e.size() - skip, static_cast<size_t>(kPageSize - position));
      std::memcpy(page.data() + position, e.data() + skip, n);
      position += static_cast<int32_t>(n);
    }
    const int32_t n = position - kEntryAreaOffset;
    if (n > 0 && kBitmaskOffset + n / 8 < kEntryAreaOffset) {
      page[kBitmaskOffset + n / 8] |= BitMask8(static_cast<int16_t>(n % 8));
    }
  }
  return position - kEntryAreaOffset;
}

int32_t LayIndexPageEntries(Bytes& page, const EntryList& entries, int32_t first, int32_t last, int32_t prefix) {
  const EntryViews views = ViewsOf(entries);
  return LayIndexPageEntries(page, views, first, last, prefix);
}

void WriteIndexPageEntries(Bytes& page, const EntryList& entries, int32_t first, int32_t last) {
  const EntryViews views = ViewsOf(entries);
  WriteIndexPageEntryViews(page, views, first, last);
}

void WriteIndexPageEntryViews(Bytes& page, std::span<const EntryView> entries, int32_t first, int32_t last) {
  if (page.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");
  int32_t used = 0;
  if (last - first + 1 <= 0) {
    LayIndexPageEntries(page, entries, 0, -1, 0);
  } else {
    if (first < 0 || last >= static_cast<int32_t>(entries.size())) rt::Raise(9, u"");
    used = LayIndexPageEntries(page, entries, first, last, RunPrefixLength(entries, first, last, 255));
  }
  storage::PutLe16(page.data() + kFreeSpaceOffset, static_cast<uint32_t>(std::max(0, kEntryAreaSize - used)));
}


size_t CountIndexPageEntries(const Bytes& page) {
  if (page.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");
  return MaskBits(page.data(), 1);
}

size_t CountIndexPageEntries(const Bytes& page, size_t limit) {
  if (page.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");
  return std::min(MaskBits(page.data(), 1, limit), limit);
}

uint8_t BitMask8(int16_t n) { return n >= 0 && n <= 6 ? static_cast<uint8_t>(1u << n) : uint8_t{128}; }

int32_t CompareEntryKeyParts(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t la = a.size() > kPointerSize ? a.size() - kPointerSize : 0;
  const size_t lb = b.size() > kPointerSize ? b.size() - kPointerSize : 0;
  const size_t m = std::min(la, lb);
  for (size_t k = 0; k < m; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

int32_t EntryChildPage(EntryView e) {
  const size_t n = e.size();
  return static_cast<int32_t>((uint32_t{e[n - 4]} << 24) | (uint32_t{e[n - 3]} << 16) | (uint32_t{e[n - 2]} << 8) |
                              uint32_t{e[n - 1]});
}

int32_t EntryDataPage(EntryView e) {
  const size_t n = e.size();
  return static_cast<int32_t>((uint32_t{e[n - 4]} << 16) | (uint32_t{e[n - 3]} << 8) | uint32_t{e[n - 2]});
}

int32_t EntryRowNumber(EntryView e) { return e[e.size() - 1]; }

Bytes EntryKeyPart(EntryView e) {
  return e.size() > kPointerSize ? Bytes(e.begin(), e.end() - kPointerSize) : Bytes{};
}

Bytes MakeIntermediateEntry(EntryView key, int32_t childPage) {
  Bytes e;
  e.reserve(key.size() + kPointerSize);
  e.insert(e.end(), key.begin(), key.end());
  const auto c = static_cast<uint32_t>(childPage);
  e.push_back(static_cast<uint8_t>(c >> 24));
  e.push_back(static_cast<uint8_t>(c >> 16));
  e.push_back(static_cast<uint8_t>(c >> 8));
  e.push_back(static_cast<uint8_t>(c));
  return e;
}

Bytes EmptyLeafPage(int32_t tdefPage) {
  Bytes page(page::kPageSize, 0);
  page[page::kTypeOffset] = page::kTypeLeaf;
  page[page::kConstantOffset] = page::kConstantValue;
  storage::PutLe16(page.data() + page::kFreeSpaceOffset, static_cast<uint16_t>(page::kEntryAreaSize));
  storage::PutLe32(page.data() + page::kOwnerOffset, static_cast<uint32_t>(tdefPage));
  return page;
}

}  // namespace idx
