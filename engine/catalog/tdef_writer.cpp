/*
 * Turns a table descriptor into the binary definition pages of a database file, and reads such
 * pages back as one image. WriteTableTdefPages is the centre: for an existing table it first scans
 * the rows, checks unique keys and releases the old index trees; then, for new and existing tables
 * alike, it obtains pages, builds the image in memory and writes the page chain last. The image
 * holds index roots and map rows, so these must exist before it is built. The descriptor is shared
 * working state: defaults, index numbers, the row count and page numbers are stored in it on the
 * way. No transaction is opened here, so undoing a half-done write is up to the caller.
 */
#include "engine/catalog/tdef_writer.h"

#include <algorithm>
#include <set>
#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/row_placement.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_walk.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/index/text_key_calibration.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_release.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"

namespace catalog {

namespace {

namespace td = storage::tdef;
using storage::Bytes;

constexpr char16_t kTdefWriterSource[] = u"WriteTableTdefPages";
using storage::page::kPageSize;
// With 4096 bytes on the first page and 4088 on each further one, a full image needs (65536 - 4096
// + 4087) / 4088 = 16 continuation pages.
constexpr int32_t kImageLimit = 65536;
constexpr int32_t kContinuationBytes = kPageSize - td::kPageHeaderSize;  // 4088
// A real index block has a fixed row of ten key slots, so NumberRealIndexes takes no more columns
// than that and BuildImage pads the slots left over.
constexpr int32_t kMaxKeyColumns = 10;
using storage::page::kTypeData;
constexpr uint8_t kTypeTdef = storage::page::kTypeTableDef;
constexpr uint8_t kTypeIndexLeaf = idx::page::kTypeLeaf;
constexpr uint8_t kTypeIndexIntermediate = idx::page::kTypeIntermediate;

constexpr char16_t kDuplicateText[] =
    u"The changes you requested to the table were not successful because they would create duplicate values in "
    u"the index, primary key, or relationship.";
constexpr char16_t kNullKeyText[] = u"Index or primary key cannot contain a Null value.";

}  // namespace

// Learns from the definition on page 2 the values this file uses, so that new definitions match
// it: V goes into the table markers, S and R into the sort fields of text columns, and F decides
// what a fixed column stores as its variable index. Whatever cannot be read keeps the defaults of
// TdefFormat, so a file of two pages or fewer, or a page 2 of another type, yields the defaults
// alone.
TdefFormat ReadTdefFormat(storage::FileEngine& file, int32_t totalPages) {
  TdefFormat t;
  if (totalPages <= 2) return t;
  const Bytes p = storage::CatalogReader::ReadPageBytes(file, totalPages, 2);
  if (p[0] != kTypeTdef) return t;
  const int32_t v = storage::Le32(p.data() + td::kTableMarker);
  if (v > 0) t.V = v;
  // Read as unsigned and widened to 64 bits, so a damaged count such as 0xFFFFFFFF gives a huge
  // positive start that fits turns down, not a negative or wrapped offset.
  const int64_t realCount = static_cast<uint32_t>(storage::Le32(p.data() + td::kRealIndexCount));
  const int64_t start = td::kRealIndexCounters + int64_t{td::kRealIndexCounterSize} * realCount;
  // Continuation pages are not followed here, so a column block is used only if it lies completely
  // on page 2.
  auto fits = [&](int64_t pos) { return pos >= 0 && pos + td::kColumnBlockSize <= kPageSize; };
  // F is set when the first column is fixed and still has a non-zero variable index. BuildImage
  // then gives fixed columns the variable column count in that field, and 0 otherwise.
  if (fits(start) && (p[start + td::column::kFlags] & td::column::kFlagFixed) != 0 &&
      storage::Le16(p.data() + start + td::column::kVarIndex) != 0) {
    t.F = true;
  }
  const int32_t columns = storage::Le16(p.data() + td::kColumnCount);
  for (int32_t i = 0; i < columns; ++i) {
    const int64_t pos = start + int64_t{td::kColumnBlockSize} * i;
    if (!fits(pos)) break;
    // The first type 10 column with a non-zero sort order decides for the file; columns with order
    // 0 are passed over.
    if (p[pos + td::column::kType] == 10 && storage::Le16(p.data() + pos + td::column::kSortOrder) != 0) {
      t.S = storage::Le16(p.data() + pos + td::column::kSortOrder);
      t.R = storage::Le16(p.data() + pos + td::column::kSortVersion);
      break;
    }
  }
  return t;
}

namespace {

// The zero-filled image buffer; writes beyond the 65536-byte limit raise 9.
struct Image {
  Bytes bytes = Bytes(kImageLimit, 0);
  int64_t end = 0;
  // Checks the bounds before a byte is touched and keeps end at the furthest byte written. A write
  // ending exactly at 65536 passes, one byte more raises 9. The writers below all go through it,
  // so the buffer never has to grow.
  void Need(int64_t pos, int64_t width) {
    if (pos < 0 || pos + width > kImageLimit) rt::Raise(9, kTdefWriterSource);
    end = std::max(end, pos + width);
  }
  void U8(int64_t pos, uint32_t v) {
    Need(pos, 1);
    bytes[pos] = static_cast<uint8_t>(v);
  }
  void U16(int64_t pos, uint32_t v) {
    Need(pos, 2);
    storage::PutLe16(bytes.data() + pos, v);
  }
  void U32(int64_t pos, uint32_t v) {
    Need(pos, 4);
    storage::PutLe32(bytes.data() + pos, v);
  }
  // 2-byte byte length, then the 16-bit characters.
  int64_t Name(int64_t pos, const std::u16string& name) {
    const int64_t n = static_cast<int64_t>(name.size()) * 2;
    // The whole name is checked first, so a name that does not fit is not written in part. The
    // limit also keeps n within its two-byte field, as 2 + n cannot exceed 65536.
    Need(pos, 2 + n);
    U16(pos, static_cast<uint32_t>(n));
    for (size_t i = 0; i < name.size(); ++i) U16(pos + 2 + 2 * static_cast<int64_t>(i), name[i]);
    return pos + 2 + n;
  }
};

// Either mark is enough. The flags, the Null check and the logical index type in the file all ask
// this function, so they agree even when a descriptor sets just one of the two.
bool IsPrimaryIndex(const storage::IndexDescriptor& ix) {
  return ix.IsPrimary || ix.IndexType == td::logicalindex::kPrimaryKey;
}

// Gives the length a definition stores. For type 10, zero or less becomes 510, an odd length is
// doubled, an even one stays, and 510 is the cap: 255 becomes 510, 100 stays 100. The result is
// even, so a second pass over the same descriptor changes nothing. Types 1, 11 and 12 store 0, and
// other types keep their length.
int16_t Normalised(const storage::ColumnDescriptor& c) {
  switch (c.Type & 0xFF) {
    case 10: {
      int32_t len = c.Length;
      if (len <= 0) return 510;
      if (len % 2 != 0) len *= 2;
      return static_cast<int16_t>(std::min(len, 510));
    }
    case 1:
    case 11:
    case 12:
      return 0;
    default:
      return c.Length;
  }
}

// Flags already present in the descriptor win, so a rewrite keeps them. Otherwise the order of the
// tests matters: a primary index that is also unique gets 0x89, and a unique foreign key index
// gets 0x81, not 0x82.
uint8_t RealIndexFlags(const storage::IndexDescriptor& ix) {
  if (ix.RealIndexFlags != 0) return ix.RealIndexFlags;
  if (IsPrimaryIndex(ix)) return 0x89;
  if (ix.IsUnique) return 0x81;
  if (ix.IndexType == td::logicalindex::kForeignKey) return 0x82;
  return 0x80;
}

// One real index: the logical index that first received its number and the
// column numbers and positions of its key columns.
struct RealIndex {
  const storage::IndexDescriptor* owner = nullptr;
  std::vector<int16_t> keyNumbers;
  std::vector<int32_t> keyPositions;  // -1 when no column has the name
  uint8_t flags = 0;
  int32_t root = 0;
  int32_t mapRow = 0;
};

// Numbers the logical indexes in order and collects the real indexes behind them. For a primary
// key, a foreign key index with RelatedTableType 1 and a plain index, the real numbers are 0, 0
// and 1, and the result has two entries. The numbers are stored in the descriptor, where
// BuildImage reads them.
std::vector<RealIndex> NumberRealIndexes(storage::TableDescriptor& d) {
  std::vector<RealIndex> real;
  // IndexCount and the vector may disagree; the smaller one counts, and a negative count means
  // none. BuildImage limits its loop the same way, so every index it writes has been numbered
  // here.
  const int32_t count = std::max<int32_t>(0, std::min<int32_t>(d.IndexCount, static_cast<int32_t>(d.Indexes.size())));
  for (int32_t k = 0; k < count; ++k) {
    storage::IndexDescriptor& ix = d.Indexes[k];
    ix.IndexNumber = static_cast<int16_t>(k);
    // Such an index gets no tree of its own and points to real index 0. If it comes first there is
    // nothing to share yet, so it falls through and becomes a real index itself.
    if (ix.IndexType == td::logicalindex::kForeignKey && ix.RelatedTableType == 1 && !real.empty()) {
      ix.RealIndexNumber = 0;
      continue;
    }
    ix.RealIndexNumber = static_cast<int32_t>(real.size());
    RealIndex r;
    // Points into d.Indexes, so that vector must not grow or shrink while the returned list is in
    // use.
    r.owner = &ix;
    r.flags = RealIndexFlags(ix);
    const size_t keys = std::min<size_t>(ix.Columns.size(), kMaxKeyColumns);
    for (size_t j = 0; j < keys; ++j) {
      int32_t number = 0;
      // The position, not the number, tells that a key column is missing: the number would stay 0,
      // which could also be a column's real number.
      int32_t position = -1;
      for (size_t c = 0; c < d.Columns.size(); ++c) {
        if (rt::UpperEquals(d.Columns[c].Name, ix.Columns[j])) {
          number = d.Columns[c].ColumnNumber;
          position = static_cast<int32_t>(c);
          break;
        }
      }
      r.keyNumbers.push_back(static_cast<int16_t>(number));
      r.keyPositions.push_back(position);
    }
    real.push_back(std::move(r));
  }
  return real;
}

// Refuses a unique or primary index whose keys the rows would break (D2).
void CheckUniqueKeys(const idx::TextKeyState& textKeys, const storage::TableDescriptor& d, const std::vector<RealIndex>& real,
                     const idx::TableRows& rowsFound) {
  for (const RealIndex& r : real) {
    const bool primary = IsPrimaryIndex(*r.owner);
    // The flag bit is tested besides IsUnique because RealIndexFlags may have taken it from flags
    // stored in the descriptor.
    if (!(primary || r.owner->IsUnique || (r.flags & td::realindex::kFlagUnique) != 0) || r.keyPositions.empty())
      continue;
    // A key column the table lacks cannot be judged here; its caller refuses it.
    if (std::find(r.keyPositions.begin(), r.keyPositions.end(), -1) != r.keyPositions.end()) continue;
    if (r.owner->IndexType == td::logicalindex::kForeignKey) continue;
    std::vector<Bytes> keys;
    for (const auto& row : rowsFound) {
      Bytes key;
      bool complete = true;
      for (int32_t pos : r.keyPositions) {
        // A row shorter than the column list counts as Null in the columns it lacks.
        const rt::Variant v = pos >= 0 && pos < static_cast<int32_t>(row.size()) ? row[pos] : rt::Variant::Null();
        if (rt::IsNullOrEmpty(v)) {
          complete = false;
          break;
        }
        Bytes part = idx::EncodeIndexColumnKey(textKeys, v, d.Columns[pos].Type, false);
        // Each part is preceded by its length, so that different column values cannot run together
        // into the same key: without it, parts "ab" and "c" would equal "a" and "bc".
        key.push_back(static_cast<uint8_t>(part.size() >> 8));
        key.push_back(static_cast<uint8_t>(part.size()));
        key.insert(key.end(), part.begin(), part.end());
      }
      if (!complete) {
        if (primary) rt::Raise(rt::OnBase(3058), kTdefWriterSource, kNullKeyText);
        continue;  // a unique index admits incomplete keys
      }
      keys.push_back(std::move(key));
    }
    // After sorting, equal keys are neighbours, so one pass over adjacent pairs finds a duplicate
    // without comparing every pair.
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
      rt::Raise(rt::OnBase(3022), kTdefWriterSource, kDuplicateText);
  }
}

// The definition image of d: the header, the real-index counters, the
// column blocks and names, the real and logical index definitions and
// names, and the end marker; its length is stored at offset 8.
Image BuildImage(const storage::TableDescriptor& d, const TdefFormat& tv, int32_t usedMap, int32_t freeMap,
                 const std::vector<RealIndex>& real) {
  // Without an autonumber column both autonumber fields are written as 0, whatever NextAutoNumber
  // the descriptor still holds.
  const bool hasAuto = std::any_of(d.Columns.begin(), d.Columns.end(), [](const auto& c) { return c.IsAutoNumber; });
  Image im;
  const int32_t columnCount = static_cast<int32_t>(d.Columns.size());
  const int32_t logicalCount = static_cast<int32_t>(std::max<int32_t>(0, std::min<int32_t>(d.IndexCount, d.Indexes.size())));
  const int32_t realCount = static_cast<int32_t>(real.size());
  im.U8(0, kTypeTdef);
  im.U8(1, 0x01);
  im.U32(td::kTableMarker, static_cast<uint32_t>(tv.V));
  im.U32(td::kRowCount, static_cast<uint32_t>(d.RowCount));
  im.U32(td::kNextAutoNumber, hasAuto ? static_cast<uint32_t>(d.NextAutoNumber) : 0);
  im.U8(td::kAutoNumberFlag, hasAuto ? 1 : 0);
  im.U8(td::kTableType, d.TableType);
  im.U16(td::kMaxColumnCount, static_cast<uint32_t>(columnCount));
  im.U16(td::kVarColumnCount, static_cast<uint32_t>(d.VarColumnCount));
  im.U16(td::kColumnCount, static_cast<uint32_t>(columnCount));
  im.U32(td::kIndexCount, static_cast<uint32_t>(logicalCount));
  im.U32(td::kRealIndexCount, static_cast<uint32_t>(realCount));
  im.U32(td::kUsageMapPointer, static_cast<uint32_t>(usedMap));
  im.U32(td::kFreeMapPointer, static_cast<uint32_t>(freeMap));

  // From here on pos runs through the sections one after another. Names vary in length, so the
  // place of each later section is known only once the one before it is written; their order is
  // the layout of the format and must not be changed.
  int64_t pos = td::kRealIndexCounters;
  for (int32_t i = 0; i < realCount; ++i, pos += td::kRealIndexCounterSize) {
    im.U32(pos, 0);
    im.U32(pos + 4, static_cast<uint32_t>(d.RowCount));
    im.U32(pos + 8, 0);
  }

  namespace col = td::column;
  for (int32_t i = 0; i < columnCount; ++i, pos += td::kColumnBlockSize) {
    const storage::ColumnDescriptor& c = d.Columns[i];
    const int type = c.Type & 0xFF;
    im.U8(pos + col::kType, static_cast<uint32_t>(type));
    im.U32(pos + col::kTableMarker, static_cast<uint32_t>(tv.V));
    im.U16(pos + col::kNumber, static_cast<uint16_t>(c.ColumnNumber));
    im.U16(pos + col::kVarIndex, static_cast<uint16_t>(c.IsFixed ? (tv.F ? d.VarColumnCount : 0) : c.VarIndex));
    im.U16(pos + col::kIndex, static_cast<uint16_t>(c.ColumnIndex));
    if (type == 10 || type == 12) {
      im.U16(pos + col::kSortOrder, tv.S);
      im.U16(pos + col::kSortVersion, tv.R);
    } else if (type == 16) {
      im.U8(pos + col::kPrecision, c.Precision);
      im.U8(pos + col::kScale, c.Scale);
    }
    // The bit says that Null is allowed, so a required column is one without it. A required, fixed
    // autonumber column thus ends up with just the fixed and autonumber bits.
    uint8_t flags = c.IsRequired ? 0 : kColumnFlagNullable;
    if (c.IsFixed) flags |= col::kFlagFixed;
    if (c.IsAutoNumber) flags |= col::kFlagAutoNumber;
    im.U8(pos + col::kFlags, flags);
    im.U8(pos + col::kFlags2, type == 10 && c.IsCompressedUnicode ? col::kFlag2Compressed : 0);
    // The offset has a meaning for fixed columns only; a variable column gets 0 even if its
    // descriptor holds some other value.
    im.U16(pos + col::kFixedOffset, c.IsFixed ? static_cast<uint16_t>(c.FixedOffset) : 0);
    im.U16(pos + col::kLength, static_cast<uint16_t>(c.Length));
  }
  for (const auto& c : d.Columns) pos = im.Name(pos, c.Name);

  namespace ri = td::realindex;
  for (const RealIndex& r : real) {
    im.U32(pos + ri::kMarker, td::kRealIndexMarker);
    // All ten slots of three bytes are written. An index on one column has that column's number
    // and 0x01 in the first slot, and 0xFFFF with 0x00 in the other nine, because 0 could be read
    // as a column number.
    for (int32_t j = 0; j < kMaxKeyColumns; ++j) {
      const int64_t slot = pos + ri::kKeyColumns + 3 * j;
      if (j < static_cast<int32_t>(r.keyNumbers.size())) {
        im.U16(slot, static_cast<uint16_t>(r.keyNumbers[j]));
        im.U8(slot + 2, 0x01);
      } else {
        im.U16(slot, 0xFFFF);
        im.U8(slot + 2, 0x00);
      }
    }
    im.U32(pos + ri::kUsageMap, static_cast<uint32_t>(r.mapRow));
    im.U32(pos + ri::kRootPage, static_cast<uint32_t>(r.root));
    im.U8(pos + ri::kFlags, r.flags);
    im.U8(pos + td::kRealIndexBlockSize - 1, 0);
    pos += td::kRealIndexBlockSize;
  }

  namespace li = td::logicalindex;
  for (int32_t k = 0; k < logicalCount; ++k, pos += td::kLogicalIndexEntrySize) {
    const storage::IndexDescriptor& ix = d.Indexes[k];
    im.U32(pos + li::kTableMarker, static_cast<uint32_t>(tv.V));
    im.U32(pos + li::kNumber, static_cast<uint32_t>(k));
    im.U32(pos + li::kRealIndex, static_cast<uint32_t>(ix.RealIndexNumber));
    // Only a foreign key index describes a related table. For other indexes the related index is
    // set to 0xFFFFFFFF, as 0 would be a valid index number, and the remaining related fields stay
    // zero from the buffer.
    if (ix.IndexType == li::kForeignKey) {
      im.U8(pos + li::kRelatedTableType, ix.RelatedTableType);
      im.U32(pos + li::kRelatedIndex, static_cast<uint32_t>(ix.RelatedIndexNumber));
      im.U32(pos + li::kRelatedTablePage, static_cast<uint32_t>(ix.RelatedTablePage));
      im.U8(pos + li::kCascadeUpdates, ix.CascadeUpdates);
      im.U8(pos + li::kCascadeDeletes, ix.CascadeDeletes);
      im.U8(pos + li::kIndexType, li::kForeignKey);
    } else {
      im.U32(pos + li::kRelatedIndex, 0xFFFFFFFFu);
      im.U8(pos + li::kIndexType, IsPrimaryIndex(ix) ? li::kPrimaryKey : 0);
    }
    im.U32(pos + 24, 0);
  }
  for (int32_t k = 0; k < logicalCount; ++k) {
    pos = im.Name(pos, d.Indexes[k].Name.empty() ? std::u16string(u"PrimaryKey") : d.Indexes[k].Name);
  }
  im.U16(pos, 0xFFFF);
  pos += 2;
  // pos now equals the end of the image, since the end marker was the last thing written. The
  // length counts from the first byte of the first page, header included.
  im.U32(td::kDefinitionLength, static_cast<uint32_t>(pos));

  return im;
}

// The defaults every written definition gets: a user table type for 0, a
// next autonumber of at least 1 with an autonumber column, normalised lengths;
// and in a new table precision 18 with scale 4 for a Decimal column without a
// precision. The descriptor takes them too, so that rows packed with it
// afterwards use the precision and scale the file says. A rewrite keeps a
// column's precision and scale as they are: giving a column of precision 0
// the default scale would change the value of every row it holds.
void ApplyDefaults(storage::TableDescriptor& d, bool isNew) {
  if (d.TableType == 0) d.TableType = td::kUserTable;
  const bool hasAuto = std::any_of(d.Columns.begin(), d.Columns.end(), [](const auto& c) { return c.IsAutoNumber; });
  if (hasAuto && d.NextAutoNumber <= 0) d.NextAutoNumber = 1;
  for (auto& c : d.Columns) {
    c.Length = Normalised(c);
    if (isNew && (c.Type & 0xFF) == 16 && c.Precision == 0) {
      c.Precision = 18;
      c.Scale = 4;
    }
  }
}

// Releases every page of the index trees the table's definition names now:
// the rewrite builds every index afresh under new roots, which reuse these
// pages, so that a file does not grow with every change of its definition. A
// damaged tree gives up only the index pages of this table that it reaches.
void ReleaseIndexTrees(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage) {
  idx::StorageIndexStore store(file, totalPages);
  const auto indexes = idx::RealIndexDefinitions(idx::ReadTableDefinition(store, tdefPage));
  if (!indexes) return;
  // A set, so that a page reached from more than one root is released only once.
  std::set<int32_t> pages;
  for (const idx::RealIndexDefinition& r : *indexes) {
    // Roots on pages 0 to 2 or beyond the end of the file cannot be index trees of this table and
    // are not followed.
    if (r.root <= 2 || r.root >= totalPages) continue;
    for (int32_t p : idx::CollectIndexTreePages(store, r.root, false, idx::TreeDamage::Skip)) pages.insert(p);
  }
  for (int32_t p : pages) {
    const Bytes page = storage::CatalogReader::ReadPageBytes(file, totalPages, p);
    const int32_t owner = storage::Le32(page.data() + 4);
    // The type and owner are checked again on the page itself before it is given up, so a wrong
    // pointer in a tree does not free a data page or a page of another table. Owner 0 is accepted
    // as well.
    if ((page[0] == kTypeIndexLeaf || page[0] == kTypeIndexIntermediate) && (owner == tdefPage || owner == 0)) {
      storage::ReleasePage(file, totalPages, p);
    }
  }
}

// Writes the definition over its first page and as many continuation pages
// as it needs. A rewrite reuses the pages of the chain it replaces and
// releases those the new definition no longer needs.
void WriteChain(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Image& image, bool isNew) {
  std::vector<int32_t> old;
  if (!isNew) {
    const Bytes first = storage::CatalogReader::ReadPageBytes(file, totalPages, tdefPage);
    int32_t next = storage::Le32(first.data() + td::kNextPage);
    // Follows the old chain only as far as it can be believed: it stops at a page number out of
    // range, at a page already seen, at the page limit and at a page of another type. Pages behind
    // such a point are neither reused nor released.
    while (next > 2 && next < totalPages && old.size() < td::kMaxContinuationPages &&
           std::find(old.begin(), old.end(), next) == old.end()) {
      const Bytes p = storage::CatalogReader::ReadPageBytes(file, totalPages, next);
      if (p[0] != kTypeTdef) break;
      old.push_back(next);
      next = storage::Le32(p.data() + td::kNextPage);
    }
  }
  const int64_t length = image.end;
  // Rounds up the part that does not fit on the first page. An image of 4096 bytes needs 0 further
  // pages, one of 4097 needs 1, and one of 10000 needs (5904 + 4087) / 4088 = 2.
  const int64_t needed = length <= kPageSize ? 0 : (length - kPageSize + kContinuationBytes - 1) / kContinuationBytes;
  // Called after the new pages are written, when the new chain no longer links to the pages being
  // released.
  auto releaseSurplus = [&] {
    for (size_t k = static_cast<size_t>(needed); k < old.size(); ++k) storage::ReleasePage(file, totalPages, old[k]);
  };
  if (needed == 0) {
    Bytes page(image.bytes.begin(), image.bytes.begin() + kPageSize);
    storage::PutLe32(page.data() + td::kNextPage, 0);
    storage::PutLe16(page.data() + td::kFreeBytes, static_cast<uint32_t>(kPageSize - length));
    storage::PageWriter::WritePageBytes(file, totalPages, tdefPage, page);
    releaseSurplus();
    return;
  }
  std::vector<int32_t> chain(old.begin(), old.begin() + std::min<int64_t>(needed, static_cast<int64_t>(old.size())));
  // Missing pages are allocated before anything is written, because each page of the chain stores
  // the number of the one after it.
  while (static_cast<int64_t>(chain.size()) < needed) {
    chain.push_back(storage::PageWriter::AllocateNewPage(file, totalPages, kTypeTdef, tdefPage));
  }
  Bytes page(image.bytes.begin(), image.bytes.begin() + kPageSize);
  storage::PutLe32(page.data() + td::kNextPage, static_cast<uint32_t>(chain[0]));
  storage::PutLe16(page.data() + td::kFreeBytes, 0);
  storage::PageWriter::WritePageBytes(file, totalPages, tdefPage, page);
  int64_t pos = kPageSize;
  for (size_t k = 0; k < chain.size(); ++k) {
    // Every page but the last is filled completely. For 10000 bytes the two pages hold 4088 and
    // 1816, so the last one records 2272 free bytes.
    const int64_t held = std::min<int64_t>(kContinuationBytes, length - pos);
    Bytes cont(kPageSize, 0);
    cont[0] = kTypeTdef;
    cont[1] = 0x01;
    storage::PutLe16(cont.data() + td::kFreeBytes, static_cast<uint32_t>(kContinuationBytes - held));
    storage::PutLe32(cont.data() + td::kNextPage, k + 1 < chain.size() ? static_cast<uint32_t>(chain[k + 1]) : 0);
    std::copy(image.bytes.begin() + pos, image.bytes.begin() + pos + held, cont.begin() + td::kPageHeaderSize);
    storage::PageWriter::WritePageBytes(file, totalPages, chain[k], cont);
    pos += held;
  }
  releaseSurplus();
}

}  // namespace

// Writes the definition of a new table, or replaces that of an existing one and rebuilds all its
// indexes. Everything that can refuse the rewrite because of its rows runs before the first page
// changes. Later errors, such as an image over the limit, arise after pages were allocated and the
// descriptor updated, so the caller needs a transaction to get back to the old state.
void WriteTableTdefPages(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& d, bool isNew) {
  const TdefFormat tv = ReadTdefFormat(file, totalPages);

  int32_t usedMap = 0;
  int32_t freeMap = 0;
  idx::TableRows rowsFound;
  std::vector<storage::RowLocator> locators;
  if (!isNew) {
    if (d.TdefPage <= 0 || d.TdefPage >= totalPages) {
      rt::Raise(rt::OnBase(3219), kTdefWriterSource,
                u"Table '" + d.Name + u"' has no definition page in this database.");
    }
    const Bytes current = storage::CatalogReader::ReadPageBytes(file, totalPages, d.TdefPage);
    if (current[0] != kTypeTdef) {
      rt::Raise(rt::OnBase(3219), kTdefWriterSource,
                u"Table '" + d.Name + u"' has no definition page in this database.");
    }
    // A rewrite keeps the table's usage maps, since its data pages stay where they are; only the
    // definition and the indexes are replaced.
    usedMap = storage::Le32(current.data() + td::kUsageMapPointer);
    freeMap = storage::Le32(current.data() + td::kFreeMapPointer);
    // A failed scan aborts: an index built from part of the rows would lie.
    rowsFound = idx::ScanTableRows(file, totalPages, d, locators);
    d.RowCount = static_cast<int32_t>(rowsFound.size());
  }

  ApplyDefaults(d, isNew);
  std::vector<RealIndex> real = NumberRealIndexes(d);
  // A new table has no rows to check. The test must come before ReleaseIndexTrees, so that a
  // refused index leaves the old trees untouched.
  if (!isNew) CheckUniqueKeys(idx::FileTextKeys(file, totalPages), d, real, rowsFound);

  // Pages: nothing above this line writes.
  if (!isNew) ReleaseIndexTrees(file, totalPages, d.TdefPage);
  if (isNew) {
    // The definition page comes first because the data page is allocated with its number as owner;
    // the definition page itself gets owner 0.
    d.TdefPage = storage::PageWriter::AllocateNewPage(file, totalPages, kTypeTdef, 0);
    d.FirstDataPage = storage::PageWriter::AllocateNewPage(file, totalPages, kTypeData, d.TdefPage);
    usedMap = StoreRowOnDataPage(file, totalPages, d.FirstDataPage);
    freeMap = StoreRowOnDataPage(file, totalPages, d.FirstDataPage);
  } else {
    // Map pointers of 256 or more are taken over as they were read; a smaller value gets a newly
    // stored map row in its place.
    if (usedMap < 256) usedMap = StoreRowOnDataPage(file, totalPages, d.FirstDataPage);
    if (freeMap < 256) freeMap = StoreRowOnDataPage(file, totalPages, d.FirstDataPage);
  }
  d.UsageMap = usedMap;

  // Each real index starts with an empty leaf as its root and a map row of its own. This also
  // holds for a table without rows, so the definition always names an existing root page.
  for (RealIndex& r : real) {
    r.root = storage::PageWriter::AllocateNewPage(file, totalPages, kTypeIndexLeaf, d.TdefPage);
    storage::PageWriter::WritePageBytes(file, totalPages, r.root, idx::EmptyLeafPage(d.TdefPage));
    r.mapRow = StoreRowOnDataPage(file, totalPages, r.root);
  }

  // Built only now, since it records the roots and map rows from the loop above. An image that is
  // too large raises here, before the old definition is overwritten.
  const Image im = BuildImage(d, tv, usedMap, freeMap, real);

  // Index entries go into the new trees before the definition names them, so
  // a failure leaves the old definition in place for the rollback.
  for (const RealIndex& r : real) {
    if (isNew || d.RowCount <= 0 || r.keyNumbers.empty()) continue;
    // The same 0x01 for each key column that BuildImage writes into the key slots, so the entries
    // are ordered the way the definition says.
    std::vector<uint8_t> orders(r.keyNumbers.size(), 0x01);
    for (size_t i = 0; i < rowsFound.size(); ++i) {
      // ScanTableRows filled rowsFound and locators side by side, so index i names the same row in
      // both; neither may be sorted or filtered on its own.
      const storage::RowLocator at = locators[i];
      int32_t newRoot = r.root;
      idx::RecordWriter::UpdateLeafIndexPage(
          file, totalPages, d, r.root, r.keyNumbers, orders, static_cast<int32_t>(r.keyNumbers.size()), r.flags,
          idx::kIndexInsert, &rowsFound[i], at.page, static_cast<int16_t>(at.slot), 0, 0, nullptr, newRoot);
    }
  }

  WriteChain(file, totalPages, d.TdefPage, im, isNew);
}

// Builds the image for pages the caller has already chosen, without touching a file. It treats the
// definition as new, so a Decimal column without precision gets 18 and 4, and it stores defaults
// and index numbers in d. The result is cut to the bytes used.
Bytes BuildTdefImage(storage::TableDescriptor& d, const TdefFormat& format, int32_t usedMap, int32_t freeMap,
                     const std::vector<RealIndexPages>& indexPages) {
  ApplyDefaults(d, true);
  std::vector<RealIndex> real = NumberRealIndexes(d);
  // The caller must supply one entry for each real index, not for each logical one: a foreign key
  // index that shares real index 0 has none. A different count raises 5.
  if (real.size() != indexPages.size()) rt::Raise(5, kTdefWriterSource);
  for (size_t i = 0; i < real.size(); ++i) {
    real[i].root = indexPages[i].Root;
    real[i].mapRow = indexPages[i].MapRow;
  }
  const Image im = BuildImage(d, format, usedMap, freeMap, real);
  return Bytes(im.bytes.begin(), im.bytes.begin() + im.end);
}

// Rewrites the definition of a table that is already in the file. Unless givenCounters is set, the
// counters stored in the file are merged into the descriptor first, as it may have been read
// before rows were added.
void RebuildTableTdef(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor,
                      bool givenCounters) {
  if (descriptor.TdefPage <= 0 || descriptor.TdefPage >= totalPages) {
    rt::Raise(rt::OnBase(3219), u"RebuildTableTdef",
              u"Table '" + descriptor.Name + u"' has no definition page in this database.");
  }
  if (!givenCounters) {
    const storage::PageRef stored =
        storage::CatalogReader::ReadPage(file, totalPages, descriptor.TdefPage);
    if (stored->size() == static_cast<size_t>(kPageSize) && (*stored)[0] == kTypeTdef) {
      descriptor.RowCount = std::max<int32_t>(storage::Le32(stored->data() + td::kRowCount), 0);
      // The larger value wins, so the next autonumber never falls back: with 5 in the descriptor
      // and 12 in the file it becomes 12, and numbers already handed out are not given again.
      descriptor.NextAutoNumber =
          std::max<int32_t>(descriptor.NextAutoNumber, storage::Le32(stored->data() + td::kNextAutoNumber));
    }
  }
  // A definition that contradicts itself is not written over: its rows were
  // laid out by what it says, which cannot be told.
  storage::RaiseIfDamaged(descriptor, u"RebuildTableTdef");
  WriteTableTdefPages(file, totalPages, descriptor, false);
  // Reached only after a successful write; when the write raises, the caches are not reset here.
  storage::ResetEngineCaches(file);
}

// Joins the pages of a definition into one run of bytes, the reverse of WriteChain. The result
// consists of whole pages, so it can be longer than the definition, whose own length field tells
// where it ends. A page of another type is returned alone and unchanged.
Bytes ReadTdefImage(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage) {
  Bytes image = storage::CatalogReader::ReadPageBytes(file, totalPages, tdefPage);
  if (image[0] != kTypeTdef) return image;
  int32_t next = storage::Le32(image.data() + td::kNextPage);
  // The count limit also ends the loop when damaged links form a circle.
  for (int count = 0; next > 0 && next < totalPages && count < td::kMaxContinuationPages; ++count) {
    const Bytes more = storage::CatalogReader::ReadPageBytes(file, totalPages, next);
    if (more[0] != kTypeTdef) break;
    next = storage::Le32(more.data() + td::kNextPage);
    // The header of a continuation page is left out, so offsets in the joined image are the same
    // as those BuildImage used.
    image.insert(image.end(), more.begin() + td::kPageHeaderSize, more.end());
  }
  return image;
}

}  // namespace catalog
