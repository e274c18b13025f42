/*
 * Moves long values between memory and long-value pages. WriteLongValue picks one of three forms
 * by size and returns the reference the row must keep; the readers hand that reference to
 * WalkLongValue, which follows it page by page and either gathers the bytes or names the first
 * problem. Release finds the references inside a stored row, runs the same walk as a check, and
 * only then clears and unlinks pages. Page allocation works through the caller's totalPages, and a
 * table's pages are tied to it by its usage map, so a page's contents and its map entry must
 * change together.
 */
#include "engine/rows/long_values.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_value_format.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/row_format.h"
#include "engine/rows/stored_values.h"
#include "engine/storage/damage.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/usage_map.h"

namespace rows {

namespace dp = storage::datapage;
using storage::page::kPageSize;

namespace {

// Bytes promote to int before the shifts, so the result runs from 0 to 0xFFFFFF and is never
// negative. Bytes 34 12 01 (hex) give 0x011234, or 70196.
int32_t Le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
// Bits above the 24th are dropped silently, which is why WriteLongValue tests the length against
// kMaxLength before a reference is made.
void PutLe24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

Bytes ReadPage(storage::FileEngine& file, int32_t totalPages, int32_t page) {
  return storage::CatalogReader::ReadPageBytes(file, totalPages, page);
}

// Start and end of long-value row `row` of a page: the end of row r is the
// start of row r - 1, or the page's end for row 0. Both stay inside the page.
std::pair<int32_t, int32_t> LvalRowBounds(const Bytes& page, int32_t row) {
  // The mask strips the flag bits that share the slot word with the offset, so a deleted row still
  // yields its bounds. The caller must have checked row against the slot count.
  int32_t start = storage::Le16(page.data() + dp::kRowOffsetTable + 2 * row) & dp::kSlotOffsetMask;
  int32_t end = row == 0 ? kPageSize
                         : storage::Le16(page.data() + dp::kRowOffsetTable + 2 * (row - 1)) & dp::kSlotOffsetMask;
  // Only the upper limit is enforced here. A damaged slot table can still give start >= end, so
  // callers compare the two before using the range.
  start = std::min(start, kPageSize);
  end = std::min(end, kPageSize);
  return {start, end};
}

// Header of a long-value page holding one row at rowStart.
void FormatLvalPage(Bytes& page, int32_t rowStart) {
  page[storage::page::kTypeOffset] = storage::page::kTypeData;
  page[storage::page::kConstantOffset] = storage::page::kConstantValue;
  // The marker takes the place of an owning table in the header, so the link to the table lives
  // only in its usage map.
  std::memcpy(page.data() + dp::kOwnerOffset, dp::kLongValueMarker, 4);
  storage::PutLe16(page.data() + dp::kRowCountOffset, 1);
  storage::PutLe16(page.data() + dp::kRowOffsetTable, static_cast<uint32_t>(rowStart));
  // Free space is what lies between the single slot word and the row: a row at 3096 leaves 3080
  // bytes, a row at 16 leaves none.
  storage::PutLe16(page.data() + dp::kFreeSpaceOffset,
                   static_cast<uint32_t>(std::max(0, rowStart - lvfmt::kLowestRowStart)));
}

bool IsLvalPage(const Bytes& page) {
  // The size test must come first: the header reads after it rely on a full page.
  return page.size() == static_cast<size_t>(kPageSize) && page[0] == storage::page::kTypeData &&
         std::memcmp(page.data() + dp::kOwnerOffset, dp::kLongValueMarker, 4) == 0;
}

Bytes MakeReference(int32_t length, uint8_t flags, int32_t row, int32_t page) {
  // Zero filling supplies bytes 8 to 11, which nothing below sets.
  Bytes ref(lvfmt::kRefSize, 0);
  PutLe24(ref.data() + lvfmt::kRefLengthOffset, static_cast<uint32_t>(length));
  ref[lvfmt::kRefFlagsOffset] = flags;
  ref[lvfmt::kRefRowOffset] = static_cast<uint8_t>(row);
  PutLe24(ref.data() + lvfmt::kRefPageOffset, static_cast<uint32_t>(page));
  return ref;
}

}  // namespace

// ---- Writing -------------------------------------------------------------------

Bytes WriteLongValue(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Bytes& value) {
  const int64_t n = static_cast<int64_t>(value.size());
  // The length is held in 64 bits for this comparison, and the test precedes any allocation, so a
  // refused value leaves the file unchanged.
  if (n > lvfmt::kMaxLength) {
    rt::Raise(rt::OnBase(3047), u"WriteLongValue",
              u"Long value is too large (" + storage::Dec(n) + u" bytes exceeds max long value size of " +
                  storage::Dec(lvfmt::kMaxLength) + u" bytes).");
  }
  // Without a file, a value of any size goes inline: 5000 bytes return a 5012-byte reference.
  // Readers therefore go by the flag and never by kInlineMax.
  if (n <= lvfmt::kInlineMax || totalPages <= 0 || file.fileNumber <= 0) {
    Bytes ref = MakeReference(static_cast<int32_t>(n), lvfmt::kFlagInline, 0, 0);
    ref.insert(ref.end(), value.begin(), value.end());
    return ref;
  }
  int32_t page = 0, row = 0;
  // A value of 65 to 4000 bytes takes one row; 4001 bytes already make a chain, though its first
  // row could hold them all.
  if (n <= lvfmt::kSingleRowMax) {
    WriteLvalSinglePage(file, totalPages, tdefPage, value, page, row);
    return MakeReference(static_cast<int32_t>(n), lvfmt::kFlagSingleRow, row, page);
  }
  WriteLvalChain(file, totalPages, tdefPage, value, page, row);
  return MakeReference(static_cast<int32_t>(n), lvfmt::kFlagChain, row, page);
}

void WriteLvalSinglePage(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Bytes& value,
                         int32_t& outPage, int32_t& outRow) {
  // Allocation receives totalPages by reference, so the read and write that follow must use the
  // count as it stands afterwards.
  int32_t page = storage::PageWriter::AllocateNewPage(file, totalPages, storage::page::kTypeData, 0);
  Bytes buf = ReadPage(file, totalPages, page);
  int32_t n = static_cast<int32_t>(value.size());
  // The row is pushed against the page's end because the end of row 0 is implied, not stored: its
  // length is kPageSize - s. The lower limit keeps it off the header and slot word.
  int32_t s = std::max(kPageSize - n, lvfmt::kLowestRowStart);
  FormatLvalPage(buf, s);
  std::memcpy(buf.data() + s, value.data(), std::min(n, kPageSize - s));
  storage::PageWriter::WritePageBytes(file, totalPages, page, buf);
  if (tdefPage > 0) storage::SetTablePageUsage(file, totalPages, tdefPage, page, true);
  outPage = page;
  outRow = 0;
}

void WriteLvalChain(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Bytes& value, int32_t& outPage,
                    int32_t& outRow) {
  const int64_t n = static_cast<int64_t>(value.size());
  // Rounds up: 4072 bytes need one page, 4073 need two, and 10000 need three. An empty value still
  // gets one page, holding just a link.
  const int64_t k = std::max<int64_t>(1, (n + lvfmt::kChainChunk - 1) / lvfmt::kChainChunk);
  std::vector<int32_t> pages;
  pages.reserve(static_cast<size_t>(k));
  // Every page is allocated before any is written, because each row stores the page number of its
  // successor. The numbers need not be consecutive.
  for (int64_t i = 0; i < k; ++i) {
    pages.push_back(
        storage::PageWriter::AllocateNewPage(file, totalPages, storage::page::kTypeData, 0));
  }
  for (int64_t i = 0; i < k; ++i) {
    // All rows but the last are full. For 10000 bytes the rows carry 4072, 4072 and 1856, and the
    // last starts 1860 bytes before the page's end, link included.
    int64_t c = std::min<int64_t>(n - lvfmt::kChainChunk * i, lvfmt::kChainChunk);
    int32_t s = kPageSize - static_cast<int32_t>(lvfmt::kLinkSize + c);
    int32_t next = i < k - 1 ? pages[i + 1] : 0;
    Bytes buf = ReadPage(file, totalPages, pages[i]);
    FormatLvalPage(buf, s);
    buf[s] = 0;  // next row: chains written here always continue at slot 0
    PutLe24(buf.data() + s + 1, static_cast<uint32_t>(next));
    // An empty value may have a null data pointer, which memcpy must not be given.
    if (c > 0) std::memcpy(buf.data() + s + lvfmt::kLinkSize, value.data() + lvfmt::kChainChunk * i, c);
    storage::PageWriter::WritePageBytes(file, totalPages, pages[i], buf);
    if (tdefPage > 0) storage::SetTablePageUsage(file, totalPages, tdefPage, pages[i], true);
  }
  outPage = pages.front();
  outRow = 0;
}

// ---- Reading -------------------------------------------------------------------

namespace {

// The one walk of a reference's storage. Gathers the value's first `length`
// bytes into out (when not null) and the long-value rows it passes into
// rows (when not null). Returns what is wrong with the storage, empty when
// the value can be read whole. A whole value (not a prefix) must also end
// where its chain ends.
std::string WalkLongValue(storage::FileEngine& file, int32_t totalPages, const Bytes& ref, int64_t length, Bytes* out,
                          std::vector<std::pair<int32_t, int32_t>>* rows, bool whole = true) {
  // A zero length counts as sound without looking at the reference or any page, and leaves out
  // untouched. For other lengths the caller must supply at least kRefSize bytes.
  if (length <= 0) return {};
  const uint8_t flags = ref[lvfmt::kRefFlagsOffset];
  if (flags & lvfmt::kFlagInline) {
    // Only a shortage is a problem: a length of 50 needs 62 bytes, and bytes beyond that are
    // ignored even for a whole value.
    if (lvfmt::kRefSize + length > static_cast<int64_t>(ref.size()))
      return "the inline value is longer than the bytes that hold it";
    if (out) out->assign(ref.begin() + lvfmt::kRefSize, ref.begin() + lvfmt::kRefSize + length);
    return {};
  }
  int32_t row = ref[lvfmt::kRefRowOffset];
  int32_t page = Le24(ref.data() + lvfmt::kRefPageOffset);
  const bool chain = (flags & lvfmt::kFlagSingleRow) == 0;
  int64_t gathered = 0;
  if (out) out->clear();
  // The key is the pair, not the page alone, since a chain may lawfully pass through two different
  // rows of one page.
  std::set<std::pair<int32_t, int32_t>> visited;
  for (;;) {
    // Made only for a problem: the walk of a sound value builds no text.
    const auto at = [&] { return "long-value row " + rt::Utf16ToUtf8(storage::FormatRowLocator(page, row)); };
    if (page <= 0 || page >= totalPages) return at() + " lies outside the file";
    if (!visited.emplace(page, row).second) return at() + " is reached twice: the chain loops";
    // Recorded before the page is examined, so when a problem is returned the list can end with
    // the faulty row.
    if (rows) rows->emplace_back(page, row);
    const Bytes buf = ReadPage(file, totalPages, page);
    if (!IsLvalPage(buf)) return at() + ": page " + std::to_string(page) + " is not a long-value page";
    // The slot count is tested before anything indexes the slot table by row, including
    // LvalRowBounds below.
    if (row >= SlotCount(buf) || SlotCount(buf) > SlotCapacity(buf)) return at() + " does not exist";
    if ((SlotWord(buf, row) & dp::kSlotDeleted) == dp::kSlotDeleted) return at() + " is deleted";
    const auto [start, end] = LvalRowBounds(buf, row);
    // A start inside the slot table would make header bytes read as part of the value.
    if (end <= start || start < dp::kRowOffsetTable + 2 * SlotCount(buf)) return at() + " is empty";
    if (!chain) {
      if (end - start < length) return at() + " is shorter than the value";
      // A whole value fills its row: a longer row holds another value.
      if (whole && end - start != length)
        return at() + " holds " + std::to_string(end - start) + " bytes, not the value's " + std::to_string(length);
      if (out) out->assign(buf.begin() + start, buf.begin() + start + length);
      return {};
    }
    // The link is read from the row's first four bytes further down, so a shorter row must be
    // turned away first; it would also make take negative.
    if (end - start < lvfmt::kLinkSize) return at() + " is too short for its link";
    // The row's own bounds decide how much it gives, not kChainChunk, so chains cut into other
    // sizes read too.
    const int64_t take = std::min<int64_t>(length - gathered, end - start - lvfmt::kLinkSize);
    if (out) out->insert(out->end(), buf.begin() + start + lvfmt::kLinkSize, buf.begin() + start + lvfmt::kLinkSize + take);
    gathered += take;
    const int32_t nextRow = buf[start];
    const int32_t nextPage = Le24(buf.data() + start + 1);
    // A whole value ends where its chain ends: a last row with bytes left
    // over, or a link onward, means the rows are another value's.
    if (gathered >= length) {
      // If the length of a 10000-byte chain were damaged to 9000, the third row would give 856 of
      // its 1856 bytes, and the mismatch is reported here. A prefix read skips this test.
      if (whole && (nextPage != 0 || take != end - start - lvfmt::kLinkSize))
        return "the chain goes on past the value's " + std::to_string(length) + " bytes at " + at();
      return {};
    }
    if (nextPage == 0) return "the chain ends at " + at() + " before the value's " + std::to_string(length) + " bytes";
    row = nextRow;
    page = nextPage;
  }
}

// The value's bytes; a reference whose storage is damaged raises 3343.
Bytes GatherLongValue(storage::FileEngine& file, int32_t totalPages, const Bytes& ref, int64_t length,
                      std::u16string_view source, bool whole = true) {
  Bytes out;
  const std::string problem = WalkLongValue(file, totalPages, ref, length, &out, nullptr, whole);
  if (!problem.empty()) storage::RaiseDamage(source, rt::U(problem));
  return out;
}

int64_t ReferenceLength(const Bytes& ref) { return Le24(ref.data() + lvfmt::kRefLengthOffset); }

}  // namespace

Bytes ReadLongValueChain(storage::FileEngine& file, int32_t totalPages, const Bytes& reference, int32_t length) {
  if (length <= 0) return {};
  if (reference.size() < static_cast<size_t>(lvfmt::kRefSize)) storage::RaiseDamage(u"ReadLongValue", u"a long-value reference is cut short");
  // The copy is forced to chain form whatever its flag says, and the caller's length replaces the
  // stored one. Since whole is false, asking for 5000 bytes of a longer chain takes 4072 and then
  // 928, ignoring what follows.
  Bytes chain = reference;
  chain[lvfmt::kRefFlagsOffset] = lvfmt::kFlagChain;
  return GatherLongValue(file, totalPages, chain, length, u"ReadLongValue", false);
}

Bytes ReadOleValue(storage::FileEngine& file, int32_t totalPages, const Bytes& reference) {
  // Variable bytes shorter than a reference hold the value itself.
  if (reference.size() < static_cast<size_t>(lvfmt::kRefSize)) return reference;
  return GatherLongValue(file, totalPages, reference, ReferenceLength(reference), u"ReadOleValue");
}

std::u16string ReadLongValue(storage::FileEngine& file, int32_t totalPages, const Bytes& reference) {
  // Only a reference with no bytes reads as empty text. One of 1 to 11 bytes raises, unlike in
  // ReadOleValue, where such bytes are the value.
  if (reference.empty()) return {};
  // A Memo's row bytes are a whole reference: fewer mean the row's offsets moved.
  if (reference.size() < static_cast<size_t>(lvfmt::kRefSize))
    storage::RaiseDamage(u"ReadLongValue", u"a Memo value's reference is cut short");
  const Bytes value = GatherLongValue(file, totalPages, reference, ReferenceLength(reference), u"ReadLongValue");
  // The walk proves only that the byte count is right; the encoding of those bytes is tested
  // separately before decoding.
  if (!IsWholeStoredText(value.data(), value.size()))
    storage::RaiseDamage(u"ReadLongValue", u"a Memo value's text is cut short");
  return DecodeStoredText(value);
}

// ---- Releasing -------------------------------------------------------------------

bool HoldsLongValues(const storage::ColumnDescriptor& column) {
  return !column.IsFixed && (column.Type == coltype::kMemo || column.Type == coltype::kOle);
}

std::vector<size_t> LongValueColumnsOf(const storage::TableDescriptor& table) {
  std::vector<size_t> out;
  const size_t count = DecodedColumnCount(table);
  for (size_t i = 0; i < count; ++i)
    if (HoldsLongValues(table.Columns[i])) out.push_back(i);
  return out;
}

std::vector<LongValueReference> LongValueReferences(const storage::TableDescriptor& table, const Bytes& row) {
  std::vector<LongValueReference> out;
  // The row is parsed from its end: a mask of m bytes, before it the count v of variable columns,
  // before that v offsets in reverse order, then the end of the variable data. With L = 100, m = 2
  // and v = 3, T is 98, the count sits at 96, the offsets at 94, 92 and 90, and the data end d at
  // 88. Each early return guards the next read.
  const int32_t L = static_cast<int32_t>(row.size());
  if (L < 6) return out;
  int32_t c = storage::Le16(row.data());
  int32_t m = rowfmt::MaskLength(c);
  int32_t T = L - m;
  if (T < 4) return out;
  int32_t v = storage::Le16(row.data() + T - 2);
  if (v <= 0 || v > table.VarColumnCount) return out;
  int32_t e0 = T - 2 - 2 * v;
  if (e0 < 2) return out;
  int32_t d = storage::Le16(row.data() + e0 - 2);
  auto entry = [&](int32_t j) { return int32_t{storage::Le16(row.data() + T - 4 - 2 * j)}; };
  const size_t count = DecodedColumnCount(table);
  for (size_t i = 0; i < count; ++i) {
    const storage::ColumnDescriptor& col = table.Columns[i];
    if (!HoldsLongValues(col)) continue;
    int32_t x = col.VarIndex;
    // A row may store fewer variable columns than the table defines; a column past v has no bytes
    // in it.
    if (x < 0 || x >= v) continue;
    int32_t a = entry(x);
    // A column ends where the next begins, and the last one ends at d. Offsets 20 and 40 with d =
    // 60 give each of two columns 20 bytes.
    int32_t b = x + 1 < v ? entry(x + 1) : d;
    // Everything returned has its full 12-byte reference inside the row, which lets
    // ReleaseLongValues index it without further tests.
    if (!(b <= T && b - a >= lvfmt::kRefSize && a >= 2)) continue;
    out.push_back({i, a, b - a});
  }
  return out;
}

std::string CheckLongValue(storage::FileEngine& file, int32_t totalPages, const Bytes& ref,
                           std::vector<std::pair<int32_t, int32_t>>* rows) {
  // Too short to name any storage, so there is nothing to check; ReadOleValue takes such bytes as
  // the value itself.
  if (ref.size() < static_cast<size_t>(lvfmt::kRefSize)) return {};
  return WalkLongValue(file, totalPages, ref, ReferenceLength(ref), nullptr, rows);
}

void ReleaseLongValues(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                       const Bytes& row, const std::vector<bool>* releaseFlags) {
  for (const LongValueReference& r : LongValueReferences(table, row)) {
    if (releaseFlags && r.column < releaseFlags->size() && !(*releaseFlags)[r.column]) continue;
    const uint8_t flags = row[r.offset + lvfmt::kRefFlagsOffset];
    if (flags & lvfmt::kFlagInline) continue;
    const int32_t lr = row[r.offset + lvfmt::kRefRowOffset];
    const int32_t p = Le24(row.data() + r.offset + lvfmt::kRefPageOffset);
    // Only storage that reads back as this value is freed: a reference
    // damaged into another value's rows would free that value.
    const Bytes ref(row.begin() + r.offset, row.begin() + r.offset + r.length);
    // Columns are checked and freed one at a time, so when a later column raises, earlier ones are
    // already released and the caller has to roll back.
    if (const std::string problem = CheckLongValue(file, totalPages, ref); !problem.empty())
      storage::RaiseDamage(u"ReleaseLongValues", u"column '" + table.Columns[r.column].Name + u"': " + rt::U(problem));
    // A zero-length reference passes the check without its page being looked at, so the range is
    // tested here as well.
    if (p > 0 && p < totalPages) {
      FreeLongValuePages(file, totalPages, table.TdefPage, p, lr, (flags & lvfmt::kFlagSingleRow) == 0);
    }
  }
}

void FreeLongValuePages(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t page, int32_t row,
                        bool isChain) {
  std::set<std::pair<int32_t, int32_t>> visited;
  // Unlike WalkLongValue, this loop stops quietly at anything unexpected. A page already released
  // no longer has the data type and a deleted row is left alone, so freeing the same value twice
  // does nothing the second time.
  while (page > 0 && page < totalPages && visited.emplace(page, row).second) {
    Bytes buf = ReadPage(file, totalPages, page);
    if (!IsLvalPage(buf)) return;
    int32_t n = SlotCount(buf);
    if (row < 0 || row >= n) return;
    uint16_t w = SlotWord(buf, row);
    if ((w & dp::kSlotDeleted) == dp::kSlotDeleted) return;
    int32_t start = w & dp::kSlotOffsetMask;
    int32_t nextRow = 0, nextPage = 0;
    // The link has to be saved now, because the row's bytes, link included, are wiped below.
    if (isChain && start + lvfmt::kLinkSize <= kPageSize) {
      nextRow = buf[start];
      nextPage = Le24(buf.data() + start + 1);
    }
    // A freed value leaves none of its bytes behind: it may be text the
    // file must no longer carry (a dropped account, a replaced design).
    const auto [from, to] = LvalRowBounds(buf, row);
    if (from < to) std::memset(buf.data() + from, 0, static_cast<size_t>(to - from));
    // The offset stays in the slot word beside the deleted mark: the following row's end is this
    // row's start, so losing it would change that row's bounds.
    SetSlotWord(buf, row, static_cast<uint16_t>(w | dp::kSlotDeleted));
    // Pages may hold rows of other values, so the page is given up only when no slot is live,
    // counting the one just marked.
    bool anyLive = false;
    for (int32_t i = 0; i < n && !anyLive; ++i) {
      anyLive = (SlotWord(buf, i) & dp::kSlotDeleted) != dp::kSlotDeleted;
    }
    if (!anyLive) {
      // Clearing the whole page also removes the long-value marker and the slot table; the type is
      // set afterwards so that it survives.
      std::fill(buf.begin(), buf.end(), uint8_t{0});
      buf[storage::page::kTypeOffset] = storage::page::kTypeReleased;
      storage::PageWriter::WritePageBytes(file, totalPages, page, buf);
      if (tdefPage > 0) storage::SetTablePageUsage(file, totalPages, tdefPage, page, false);
    } else {
      storage::PageWriter::WritePageBytes(file, totalPages, page, buf);
    }
    if (!isChain) return;
    page = nextPage;
    row = nextRow;
  }
}

}  // namespace rows
