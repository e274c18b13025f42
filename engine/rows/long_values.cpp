#include "engine/rows/long_values.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "automation/error.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_value_format.h"
#include "engine/rows/row_format.h"
#include "engine/rows/stored_values.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/usage_map.h"

namespace rows {

namespace dp = storage::datapage;
using storage::page::kPageSize;

namespace {

int32_t Le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
void PutLe24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

Bytes ReadPage(int16_t fileNumber, int32_t totalPages, int32_t page) {
  return storage::CatalogReader::ReadPageBytes(fileNumber, totalPages, page, kPageSize);
}

// Start and end of long-value row `row` of a page: the end of row r is the
// start of row r - 1, or the page's end for row 0. Both stay inside the page.
std::pair<int32_t, int32_t> LvalRowBounds(const Bytes& page, int32_t row) {
  int32_t start = storage::Le16(page.data() + dp::kRowOffsetTable + 2 * row) & dp::kSlotOffsetMask;
  int32_t end = row == 0 ? kPageSize
                         : storage::Le16(page.data() + dp::kRowOffsetTable + 2 * (row - 1)) & dp::kSlotOffsetMask;
  start = std::min(start, kPageSize);
  end = std::min(end, kPageSize);
  return {start, end};
}

// Header of a long-value page holding one row at rowStart.
void FormatLvalPage(Bytes& page, int32_t rowStart) {
  page[storage::page::kTypeOffset] = storage::page::kTypeData;
  page[storage::page::kConstantOffset] = storage::page::kConstantValue;
  std::memcpy(page.data() + dp::kOwnerOffset, dp::kLongValueMarker, 4);
  storage::PutLe16(page.data() + dp::kRowCountOffset, 1);
  storage::PutLe16(page.data() + dp::kRowOffsetTable, static_cast<uint32_t>(rowStart));
  storage::PutLe16(page.data() + dp::kFreeSpaceOffset,
                   static_cast<uint32_t>(std::max(0, rowStart - lvfmt::kLowestRowStart)));
}

bool IsLvalPage(const Bytes& page) {
  return page.size() == static_cast<size_t>(kPageSize) && page[0] == storage::page::kTypeData &&
         std::memcmp(page.data() + dp::kOwnerOffset, dp::kLongValueMarker, 4) == 0;
}

Bytes MakeReference(int32_t length, uint8_t flags, int32_t row, int32_t page) {
  Bytes ref(lvfmt::kRefSize, 0);
  PutLe24(ref.data() + lvfmt::kRefLengthOffset, static_cast<uint32_t>(length));
  ref[lvfmt::kRefFlagsOffset] = flags;
  ref[lvfmt::kRefRowOffset] = static_cast<uint8_t>(row);
  PutLe24(ref.data() + lvfmt::kRefPageOffset, static_cast<uint32_t>(page));
  return ref;
}

}  // namespace

// ---- Writing -------------------------------------------------------------------

Bytes WriteLongValue(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, const Bytes& value) {
  const int64_t n = static_cast<int64_t>(value.size());
  if (n > lvfmt::kMaxLength) {
    rt::Raise(rt::OnBase(3047), u"WriteLongValue",
              u"Long value is too large (" + storage::Dec(n) + u" bytes exceeds max long value size of " +
                  storage::Dec(lvfmt::kMaxLength) + u" bytes).");
  }
  if (n <= lvfmt::kInlineMax || totalPages <= 0 || fileNumber <= 0) {
    Bytes ref = MakeReference(static_cast<int32_t>(n), lvfmt::kFlagInline, 0, 0);
    ref.insert(ref.end(), value.begin(), value.end());
    return ref;
  }
  int32_t page = 0, row = 0;
  if (n <= lvfmt::kSingleRowMax) {
    WriteLvalSinglePage(fileNumber, totalPages, tdefPage, value, page, row);
    return MakeReference(static_cast<int32_t>(n), lvfmt::kFlagSingleRow, row, page);
  }
  WriteLvalChain(fileNumber, totalPages, tdefPage, value, page, row);
  return MakeReference(static_cast<int32_t>(n), lvfmt::kFlagChain, row, page);
}

void WriteLvalSinglePage(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, const Bytes& value,
                         int32_t& outPage, int32_t& outRow) {
  int32_t page = storage::PageWriter::AllocateNewPage(fileNumber, totalPages, storage::page::kTypeData, 0, kPageSize);
  Bytes buf = ReadPage(fileNumber, totalPages, page);
  int32_t n = static_cast<int32_t>(value.size());
  int32_t s = std::max(kPageSize - n, lvfmt::kLowestRowStart);
  FormatLvalPage(buf, s);
  std::memcpy(buf.data() + s, value.data(), std::min(n, kPageSize - s));
  storage::PageWriter::WritePageBytes(fileNumber, totalPages, page, buf, kPageSize);
  if (tdefPage > 0) storage::SetTablePageUsage(fileNumber, totalPages, tdefPage, page, true, kPageSize);
  outPage = page;
  outRow = 0;
}

void WriteLvalChain(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, const Bytes& value, int32_t& outPage,
                    int32_t& outRow) {
  const int64_t n = static_cast<int64_t>(value.size());
  const int64_t k = std::max<int64_t>(1, (n + lvfmt::kChainChunk - 1) / lvfmt::kChainChunk);
  std::vector<int32_t> pages;
  pages.reserve(static_cast<size_t>(k));
  for (int64_t i = 0; i < k; ++i) {
    pages.push_back(
        storage::PageWriter::AllocateNewPage(fileNumber, totalPages, storage::page::kTypeData, 0, kPageSize));
  }
  for (int64_t i = 0; i < k; ++i) {
    int64_t c = std::min<int64_t>(n - lvfmt::kChainChunk * i, lvfmt::kChainChunk);
    int32_t s = kPageSize - static_cast<int32_t>(lvfmt::kLinkSize + c);
    int32_t next = i < k - 1 ? pages[i + 1] : 0;
    Bytes buf = ReadPage(fileNumber, totalPages, pages[i]);
    FormatLvalPage(buf, s);
    buf[s] = 0;  // next row: chains written here always continue at slot 0
    PutLe24(buf.data() + s + 1, static_cast<uint32_t>(next));
    if (c > 0) std::memcpy(buf.data() + s + lvfmt::kLinkSize, value.data() + lvfmt::kChainChunk * i, c);
    storage::PageWriter::WritePageBytes(fileNumber, totalPages, pages[i], buf, kPageSize);
    if (tdefPage > 0) storage::SetTablePageUsage(fileNumber, totalPages, tdefPage, pages[i], true, kPageSize);
  }
  outPage = pages.front();
  outRow = 0;
}

// ---- Reading -------------------------------------------------------------------

Bytes ReadLongValueChain(int16_t fileNumber, int32_t totalPages, const Bytes& reference, int32_t length) {
  if (length <= 0) return {};
  Bytes result(static_cast<size_t>(length), 0);
  if (reference.size() < static_cast<size_t>(lvfmt::kRefPageOffset + 3)) return result;
  int32_t row = reference[lvfmt::kRefRowOffset];
  int32_t page = Le24(reference.data() + lvfmt::kRefPageOffset);
  int64_t written = 0, remaining = length;
  std::set<std::pair<int32_t, int32_t>> visited;  // a damaged chain may loop
  while (remaining > 0 && page > 0 && page < totalPages && visited.emplace(page, row).second) {
    Bytes buf = ReadPage(fileNumber, totalPages, page);
    if (buf.size() != static_cast<size_t>(kPageSize)) break;
    auto [start, end] = LvalRowBounds(buf, row);
    if (start + lvfmt::kLinkSize > kPageSize) break;
    int32_t nextRow = buf[start];
    int32_t nextPage = Le24(buf.data() + start + 1);
    int64_t chunk = end - (start + lvfmt::kLinkSize);
    int64_t take = std::min(remaining, chunk);
    if (take > 0) {
      std::memcpy(result.data() + written, buf.data() + start + lvfmt::kLinkSize, static_cast<size_t>(take));
      written += take;
      remaining -= take;
    }
    row = nextRow;
    page = nextPage;
  }
  return result;
}

Bytes ReadOleValue(int16_t fileNumber, int32_t totalPages, const Bytes& reference) {
  const int64_t n = static_cast<int64_t>(reference.size());
  if (n < lvfmt::kRefSize) return reference;
  int64_t length = Le24(reference.data() + lvfmt::kRefLengthOffset);
  uint8_t flags = reference[lvfmt::kRefFlagsOffset];
  if (flags == lvfmt::kFlagInline) {
    if (length <= 0) return {};
    if (lvfmt::kRefSize + length > n) length = n - lvfmt::kRefSize;
    return Bytes(reference.begin() + lvfmt::kRefSize, reference.begin() + lvfmt::kRefSize + length);
  }
  if (flags == lvfmt::kFlagSingleRow) {
    int32_t row = reference[lvfmt::kRefRowOffset];
    int32_t page = Le24(reference.data() + lvfmt::kRefPageOffset);
    if (page <= 0 || page >= totalPages) return reference;
    Bytes buf = ReadPage(fileNumber, totalPages, page);
    if (buf.size() != static_cast<size_t>(kPageSize)) return reference;
    auto [start, end] = LvalRowBounds(buf, row);
    if (length > end - start) length = end - start;
    if (length <= 0) return {};
    return Bytes(buf.begin() + start, buf.begin() + start + length);
  }
  if (flags == lvfmt::kFlagChain) {
    return ReadLongValueChain(fileNumber, totalPages, reference, static_cast<int32_t>(length));
  }
  return reference;
}

std::u16string ReadLongValue(int16_t fileNumber, int32_t totalPages, const Bytes& reference) {
  const int64_t R = static_cast<int64_t>(reference.size());
  if (R < lvfmt::kRefSize) return {};
  int64_t n = Le24(reference.data() + lvfmt::kRefLengthOffset);
  if (n <= 0) return {};
  uint8_t flags = reference[lvfmt::kRefFlagsOffset];
  if (flags == lvfmt::kFlagInline) {
    n = std::min(n, R - lvfmt::kRefSize);
    if (n <= 0) return {};
    return DecodeStoredText(reference.data() + lvfmt::kRefSize, static_cast<size_t>(n));
  }
  if (flags == lvfmt::kFlagSingleRow) {
    int32_t row = reference[lvfmt::kRefRowOffset];
    int32_t page = Le24(reference.data() + lvfmt::kRefPageOffset);
    if (page <= 0 || page >= totalPages) return {};
    Bytes buf = ReadPage(fileNumber, totalPages, page);
    if (buf.size() != static_cast<size_t>(kPageSize)) return {};
    auto [start, end] = LvalRowBounds(buf, row);
    if (start + n > end) n = end - start;
    if (n <= 0) return {};
    return DecodeStoredText(buf.data() + start, static_cast<size_t>(n));
  }
  if (flags == lvfmt::kFlagChain) {
    return DecodeStoredText(ReadLongValueChain(fileNumber, totalPages, reference, static_cast<int32_t>(n)));
  }
  return {};
}

// ---- Releasing -------------------------------------------------------------------

void ReleaseLongValues(int16_t fileNumber, int32_t& totalPages, const storage::TableDescriptor& table,
                       const Bytes& row, const std::vector<bool>* releaseFlags) {
  const int32_t L = static_cast<int32_t>(row.size());
  if (L < 6) return;
  int32_t c = storage::Le16(row.data());
  int32_t m = rowfmt::MaskLength(c);
  int32_t T = L - m;
  if (T < 4) return;
  int32_t v = storage::Le16(row.data() + T - 2);
  if (v <= 0 || v > table.VarColumnCount) return;
  int32_t e0 = T - 2 - 2 * v;
  if (e0 < 2) return;
  int32_t d = storage::Le16(row.data() + e0 - 2);
  auto entry = [&](int32_t j) { return int32_t{storage::Le16(row.data() + T - 4 - 2 * j)}; };
  const size_t count = std::min<size_t>(table.Columns.size(), table.ColumnCount > 0 ? table.ColumnCount : 0);
  for (size_t i = 0; i < count; ++i) {
    const storage::ColumnDescriptor& col = table.Columns[i];
    if (col.IsFixed || (col.Type != coltype::kMemo && col.Type != coltype::kOle)) continue;
    if (releaseFlags && i < releaseFlags->size() && !(*releaseFlags)[i]) continue;
    int32_t x = col.VarIndex;
    if (x < 0 || x >= v) continue;
    int32_t a = entry(x);
    int32_t b = x + 1 < v ? entry(x + 1) : d;
    if (!(b <= T && b - a >= lvfmt::kRefSize && a >= 2)) continue;
    uint8_t flags = row[a + lvfmt::kRefFlagsOffset];
    if (flags & lvfmt::kFlagInline) continue;
    int32_t r = row[a + lvfmt::kRefRowOffset];
    int32_t p = Le24(row.data() + a + lvfmt::kRefPageOffset);
    if (p > 0 && p < totalPages) {
      FreeLongValuePages(fileNumber, totalPages, table.TdefPage, p, r, (flags & lvfmt::kFlagSingleRow) == 0);
    }
  }
}

void FreeLongValuePages(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, int32_t page, int32_t row,
                        bool isChain) {
  std::set<std::pair<int32_t, int32_t>> visited;
  while (page > 0 && page < totalPages && visited.emplace(page, row).second) {
    Bytes buf = ReadPage(fileNumber, totalPages, page);
    if (!IsLvalPage(buf)) return;
    int32_t n = SlotCount(buf);
    if (row < 0 || row >= n) return;
    uint16_t w = SlotWord(buf, row);
    if ((w & dp::kSlotDeleted) == dp::kSlotDeleted) return;
    int32_t start = w & dp::kSlotOffsetMask;
    int32_t nextRow = 0, nextPage = 0;
    if (isChain && start + lvfmt::kLinkSize <= kPageSize) {
      nextRow = buf[start];
      nextPage = Le24(buf.data() + start + 1);
    }
    // A freed value leaves none of its bytes behind: it may be text the
    // file must no longer carry (a dropped account, a replaced design).
    const auto [from, to] = LvalRowBounds(buf, row);
    if (from < to) std::memset(buf.data() + from, 0, static_cast<size_t>(to - from));
    SetSlotWord(buf, row, static_cast<uint16_t>(w | dp::kSlotDeleted));
    bool anyLive = false;
    for (int32_t i = 0; i < n && !anyLive; ++i) {
      anyLive = (SlotWord(buf, i) & dp::kSlotDeleted) != dp::kSlotDeleted;
    }
    if (!anyLive) {
      std::fill(buf.begin(), buf.end(), uint8_t{0});
      buf[storage::page::kTypeOffset] = storage::page::kTypeReleased;
      storage::PageWriter::WritePageBytes(fileNumber, totalPages, page, buf, kPageSize);
      if (tdefPage > 0) storage::SetTablePageUsage(fileNumber, totalPages, tdefPage, page, false, kPageSize);
    } else {
      storage::PageWriter::WritePageBytes(fileNumber, totalPages, page, buf, kPageSize);
    }
    if (!isChain) return;
    page = nextPage;
    row = nextRow;
  }
}

}  // namespace rows
