/*
 * Reads a table's definition from its pages into a TableDescriptor, and compares descriptors.
 * Parse joins the definition page and its continuation pages into one run of bytes, then reads the
 * counts, the column blocks, the column names and the index part in that order, because each part
 * starts where the one before it ends. Bytes that cannot be read raise an error at once.
 * Contradictions between values that can be read are kept as text in Damage, and RaiseIfDamaged
 * turns that text into an error for a caller that needs a sound table.
 */
#include "engine/storage/table_def.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/storage/bytes.h"
#include "engine/storage/damage.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace storage {

// Takes the next number of a counter shared by the whole process. It starts at 1, which leaves 0
// free for SameColumns to treat as no number. The atomic add gives concurrent callers different
// numbers; relaxed order is enough because nothing else is published through the counter.
void LayoutId::Renew() {
  static std::atomic<uint64_t> next{1};
  value_ = next.fetch_add(1, std::memory_order_relaxed);
}

// Only the fields listed here count as a difference, so a new descriptor field that changes how
// rows are read has to be added. Names are compared exactly, including case.
bool SameColumn(const ColumnDescriptor& a, const ColumnDescriptor& b) {
  return a.Type == b.Type && a.ColumnNumber == b.ColumnNumber && a.VarIndex == b.VarIndex &&
         a.ColumnIndex == b.ColumnIndex && a.IsFixed == b.IsFixed && a.IsAutoNumber == b.IsAutoNumber &&
         a.IsRequired == b.IsRequired && a.IsCompressedUnicode == b.IsCompressedUnicode &&
         a.FixedOffset == b.FixedOffset && a.Length == b.Length && a.Precision == b.Precision && a.Scale == b.Scale &&
         a.Name == b.Name && a.TableName == b.TableName;
}

bool SameColumns(const TableDescriptor& a, const TableDescriptor& b) {
  // Equal non-zero numbers settle the answer without a walk over the columns. Different numbers
  // prove nothing, so the columns are compared then.
  if (a.Layout.Value() != 0 && a.Layout.Value() == b.Layout.Value()) return true;
  if (a.Columns.size() != b.Columns.size()) return false;
  for (size_t i = 0; i < a.Columns.size(); ++i)
    if (!SameColumn(a.Columns[i], b.Columns[i])) return false;
  return true;
}

}  // namespace storage

namespace storage::CatalogReader {

namespace {

// Also the mark by which ParseTableDef tells its own errors from those of the functions it calls.
constexpr char16_t kSource[] = u"CatalogReader.ParseTableDef";
// No stored row is longer (rows::rowfmt::kMaxRowSize): a fixed column past it
// could never be read.
constexpr int32_t kMaxStoredRowSize = 4080;

// 16-bit count or length stored into a signed 16-bit field.
int16_t Signed16OrOverflow(int64_t v) {
  // A stored 16-bit count runs from 0 to 65535. One such as 40000 raises error 6 here instead of
  // becoming negative.
  if (v > 32767 || v < -32768) rt::Raise(6, kSource);
  return static_cast<int16_t>(v);
}

// The joined bytes of a definition. The readers u16, i32 and u8 check no bounds, so fits must have
// accepted the position first. Positions are 64-bit, so an offset computed from a damaged 32-bit
// count does not wrap round into the valid range.
struct Definition {
  Bytes bytes;
  int64_t size() const { return static_cast<int64_t>(bytes.size()); }
  bool fits(int64_t pos, int64_t width) const { return pos >= 0 && pos + width <= size(); }
  int32_t u16(int64_t pos) const { return Le16(bytes.data() + pos); }
  int32_t i32(int64_t pos) const { return Le32(bytes.data() + pos); }
  uint8_t u8(int64_t pos) const { return bytes[static_cast<size_t>(pos)]; }
};

// Decodes one column block. The caller has already checked that the whole block fits; the name is
// not part of the block and is filled in later by Parse.
void ReadColumnBlock(const Definition& d, int64_t pos, ColumnDescriptor& c) {
  namespace col = tdef::column;
  c.Type = d.u8(pos + col::kType);
  c.ColumnNumber = UInt16ToInteger(d.u16(pos + col::kNumber));
  c.VarIndex = UInt16ToInteger(d.u16(pos + col::kVarIndex));
  c.ColumnIndex = UInt16ToInteger(d.u16(pos + col::kIndex));
  const uint8_t flags = d.u8(pos + col::kFlags);
  c.IsFixed = (flags & col::kFlagFixed) != 0;
  // The flag counts only on type 4; on any other type it is ignored.
  c.IsAutoNumber = (flags & col::kFlagAutoNumber) != 0 && c.Type == 4;
  // The writer sets 0x02 on every column except those declared NOT NULL.
  c.IsRequired = (flags & col::kFlagAlways) == 0;
  c.IsCompressedUnicode = (d.u8(pos + col::kFlags2) & col::kFlag2Compressed) != 0;
  if (c.IsFixed) {
    int16_t off = UInt16ToInteger(d.u16(pos + col::kFixedOffset));
    // An offset outside 0 to 4095 falls back to 0 and does not fail the parse.
    c.FixedOffset = (off >= 0 && off <= 4095) ? off : 0;
  }
  c.Length = UInt16ToInteger(d.u16(pos + col::kLength));
  // Precision and scale are taken for type 16 only; other types keep the defaults.
  if (c.Type == 16) {
    c.Precision = d.u8(pos + col::kPrecision);
    c.Scale = d.u8(pos + col::kScale);
  }
}

// A name at pos (2-byte length + text) when its bounds hold; advances pos.
bool ReadBoundedName(const Definition& d, int64_t& pos, std::u16string& out) {
  // False means that not even the length could be read, and pos has not moved.
  if (!d.fits(pos, 2)) return false;
  int32_t n = d.u16(pos);
  pos += 2;
  // A length of zero or one that runs past the end leaves out unchanged and pos just behind the
  // length, yet the result is still true.
  if (n > 0 && pos + n <= d.size()) {
    out = ReadUcs2Name(d.bytes, pos, n);
    pos += n;
  }
  return true;
}

// Reads the compact index layout, in which everything about one index stands together: name,
// unique byte, primary byte, column count, column names. Nothing has a fixed size, so pos must be
// carried from one index to the next.
void ReadCompactIndexes(const Definition& d, int64_t pos, TableDescriptor& t) {
  for (auto& ix : t.Indexes) {
    ReadBoundedName(d, pos, ix.Name);
    if (d.fits(pos, 2)) {
      ix.IsUnique = d.u8(pos) != 0;
      ix.IsPrimary = d.u8(pos + 1) != 0;
      pos += 2;
    }
    if (d.fits(pos, 2)) {
      int32_t c = d.u16(pos);
      pos += 2;
      ix.ColumnCount = UInt16ToInteger(c);
      for (int32_t k = 0; k < c; ++k) {
        std::u16string name;
        ReadBoundedName(d, pos, name);
        // A name that could not be read is added as an empty string, so Columns keeps as many
        // entries as the stored count.
        ix.Columns.push_back(std::move(name));
      }
    }
  }
}

// First of N, N + 4, N + 8 that looks like the start of a name.
int64_t IndexNameStart(const Definition& d, int64_t n) {
  // A place passes when its length is 1 to 128, the text fits, and the first character is
  // printable ASCII in UCS-2. The bytes 08 00 4E 00 pass: length 8, then "N". If no place passes,
  // n itself is used.
  for (int probe : {0, 4, 8}) {
    int64_t c = n + probe;
    // The test below reads the bytes c to c + 3, so they must exist.
    if (c < 0 || !(c + 4 < d.size())) continue;
    int32_t len = d.u16(c);
    if (len > 0 && len <= 128 && c + 2 + len <= d.size() && d.u8(c + 3) == 0 && d.u8(c + 2) >= 0x20 &&
        d.u8(c + 2) <= 0x7E)
      return c;
  }
  return n;
}

// The first contradiction met in the index part of a definition, which the
// descriptor's fields no longer show (they fall back to defaults).
struct IndexFindings {
  std::u16string problem;
  void Note(std::u16string text) {
    // Later findings are dropped, so the report names the first one in file order.
    if (problem.empty()) problem = std::move(text);
  }
};

// Reads the standard index layout: the real index blocks, then one fixed-size entry for each
// index, then the names. Blocks and entries are found by calculation, while the names vary in
// length and are walked with cursor. Several indexes may point to the same real index, which holds
// the key columns.
void ReadStandardIndexes(const Definition& d, int64_t columnNamesEnd, int64_t realCount, TableDescriptor& t,
                         IndexFindings& findings) {
  namespace li = tdef::logicalindex;
  const int64_t entries = columnNamesEnd + tdef::kRealIndexBlockSize * realCount;
  const int64_t names = entries + static_cast<int64_t>(tdef::kLogicalIndexEntrySize) * t.IndexCount;
  int64_t cursor = IndexNameStart(d, names);
  for (int k = 0; k < t.IndexCount; ++k) {
    IndexDescriptor& ix = t.Indexes[k];
    if (d.fits(cursor, 2)) {
      int32_t n = d.u16(cursor);
      cursor += 2;
      if (cursor + n <= d.size() && n > 0) {
        ix.Name = ReadUcs2Name(d.bytes, cursor, n);
        cursor += n;
      }
    }
    const int64_t e = entries + static_cast<int64_t>(tdef::kLogicalIndexEntrySize) * k;
    ix.IndexNumber = static_cast<int16_t>(k);
    // These defaults stay when the index's entry lies past the end of the bytes.
    int64_t real = k;
    ix.RealIndexNumber = k;
    ix.RelatedIndexNumber = -1;
    if (d.fits(e, tdef::kLogicalIndexEntrySize)) {
      real = d.i32(e + li::kRealIndex);
      // A number that no real index has is noted as damage and replaced by 0, so that reading can
      // go on. With no real indexes at all there is nothing to contradict, and nothing is noted.
      if (real < 0 || real >= realCount) {
        if (realCount > 0)
          findings.Note(u"its index " + Dec(k) + u" names real index " + Dec(real) + u" of " + Dec(realCount));
        real = 0;
      }
      ix.RealIndexNumber = static_cast<int32_t>(real);
      ix.RelatedTableType = d.u8(e + li::kRelatedTableType);
      ix.RelatedIndexNumber = d.i32(e + li::kRelatedIndex);
      ix.RelatedTablePage = d.i32(e + li::kRelatedTablePage);
      ix.CascadeUpdates = d.u8(e + li::kCascadeUpdates);
      ix.CascadeDeletes = d.u8(e + li::kCascadeDeletes);
      ix.IndexType = d.u8(e + li::kIndexType);
      // Either the type code or the name, in any case, makes an index primary, and a primary index
      // is also unique.
      ix.IsPrimary = ix.IndexType == li::kPrimaryKey || rt::UpperCase(ix.Name) == u"PRIMARYKEY";
      ix.IsUnique = ix.IsPrimary;
    }
    const int64_t r = columnNamesEnd + tdef::kRealIndexBlockSize * real;
    const bool blockFits = d.fits(r, tdef::kRealIndexBlockSize);
    if (blockFits) {
      ix.RealIndexFlags = d.u8(r + tdef::realindex::kFlags);
      // A foreign key index may share a real index that is unique; it does not take over that
      // flag.
      if ((ix.RealIndexFlags & tdef::realindex::kFlagUnique) && ix.IndexType != li::kForeignKey) ix.IsUnique = true;
    }
    // An index without a name keeps the flags read so far but gets no key columns.
    if (ix.Name.empty()) continue;
    // Key columns by number, in key order, up to the first empty slot.
    auto byNumber = [&](int32_t number) -> const ColumnDescriptor* {
      if (number < 0 || number > 255) return nullptr;
      for (const auto& c : t.Columns)
        if (c.ColumnNumber == number) return &c;
      return nullptr;
    };
    std::vector<std::u16string> keyNames;
    if (blockFits) {
      // Each key slot takes 3 bytes and starts with a 2-byte column number; 0xFFFF ends the list.
      // A number that no column has is noted and skipped.
      for (int slot = 0; slot < tdef::realindex::kMaxKeyColumns; ++slot) {
        const int32_t number = d.u16(r + tdef::realindex::kKeyColumns + 3 * slot);
        if (number == 0xFFFF) break;
        const ColumnDescriptor* c = byNumber(number);
        if (!c) {
          findings.Note(u"its real index " + Dec(real) + u" keys on column number " + Dec(number) +
                        u", which no column has");
          // With the first key column unknown the rest is not read, which leaves the list empty
          // for the search by name below.
          if (slot == 0) break;
          continue;
        }
        keyNames.push_back(c->Name);
      }
    }
    // Without key columns, an index that bears the name of a column, in any case, is taken to be
    // on that column.
    if (keyNames.empty()) {
      for (const auto& c : t.Columns) {
        if (rt::UpperEquals(c.Name, ix.Name)) {
          keyNames.push_back(c.Name);
          break;
        }
      }
    }
    if (!keyNames.empty()) {
      ix.ColumnCount = static_cast<int16_t>(keyNames.size());
      ix.Columns = std::move(keyNames);
    }
  }
}

// A table holds at most 255 columns, numbered from 0; a change of its
// columns never numbers one past that.
constexpr int32_t kMaxColumnNumber = 255;

// The column type codes of the format: 1 to 12 and 15 to 20.
bool KnownColumnType(int32_t type) { return (type >= 1 && type <= 12) || (type >= 15 && type <= 20); }

// What a parsed definition contradicts itself in, empty when nothing: the
// counts against the column table, columns sharing a number, a variable slot
// or bytes of the fixed area, fixed columns past the longest row, and what
// the index part named that does not exist.
std::u16string DefinitionDamage(const TableDescriptor& t, int64_t realCount, int64_t indexCount,
                                const IndexFindings& findings) {
  const std::u16string at = u"the definition of table '" + t.Name + u"' at page " + Dec(t.TdefPage);
  const auto column = [](const ColumnDescriptor& c) { return u"column '" + c.Name + u"'"; };
  if (t.RowCount < 0) return at + u" counts " + Dec(t.RowCount) + u" rows";
  // Indexes may share a real index, so there can be fewer real ones than indexes, but not more.
  if (realCount < 0 || indexCount < 0 || realCount > indexCount)
    return at + u" counts " + Dec(indexCount) + u" indexes over " + Dec(realCount) + u" real indexes";
  int32_t variable = 0;
  for (const ColumnDescriptor& c : t.Columns) variable += c.IsFixed ? 0 : 1;
  if (variable != t.VarColumnCount)
    return at + u" counts " + Dec(t.VarColumnCount) + u" variable columns, its column table holds " + Dec(variable);
  // One place for each variable column. The count was checked just above, so if no slot is out of
  // range or used twice, every slot is filled.
  std::vector<const ColumnDescriptor*> bySlot(static_cast<size_t>(variable), nullptr);
  std::vector<std::pair<int32_t, const ColumnDescriptor*>> numbers, fixed;
  for (const ColumnDescriptor& c : t.Columns) {
    if (c.ColumnNumber < 0 || c.ColumnNumber > kMaxColumnNumber)
      return at + u": " + column(c) + u" has the number " + Dec(c.ColumnNumber);
    if (!KnownColumnType(c.Type)) return at + u": " + column(c) + u" has the type code " + Dec(c.Type) + u", no column type";
    numbers.emplace_back(c.ColumnNumber, &c);
    if (!c.IsFixed) {
      if (c.VarIndex < 0 || c.VarIndex >= variable)
        return at + u": " + column(c) + u" has variable slot " + Dec(c.VarIndex) + u" of " + Dec(variable);
      if (const ColumnDescriptor* other = bySlot[static_cast<size_t>(c.VarIndex)])
        return at + u": " + column(*other) + u" and " + column(c) + u" share variable slot " + Dec(c.VarIndex);
      bySlot[static_cast<size_t>(c.VarIndex)] = &c;
    } else if (FixedColumnWidth(c) > 0) {
      // A column at offset 4076 that is 8 bytes wide would end at 4084, past the limit of 4080.
      if (c.FixedOffset + FixedColumnWidth(c) > kMaxStoredRowSize)
        return at + u": " + column(c) + u" lies past the end of the longest row";
      fixed.emplace_back(c.FixedOffset, &c);
    }
  }
  // Sorting puts equal numbers side by side, so comparing neighbours finds every duplicate.
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i - 1].first == numbers[i].first)
      return at + u": " + column(*numbers[i - 1].second) + u" and " + column(*numbers[i].second) +
             u" share the number " + Dec(numbers[i].first);
  }
  // In order of offset, any overlap also shows between two neighbours. A column at 0 that is 8
  // bytes wide ends at 8 and overlaps one that starts at 4.
  std::sort(fixed.begin(), fixed.end());
  for (size_t i = 1; i < fixed.size(); ++i) {
    const ColumnDescriptor& before = *fixed[i - 1].second;
    if (before.FixedOffset + FixedColumnWidth(before) > fixed[i].first)
      return at + u": " + column(before) + u" and " + column(*fixed[i].second) + u" overlap in the row";
  }
  // Index findings come last, so they are reported only when counts and columns agree.
  if (!findings.problem.empty()) return at + u": " + findings.problem;
  return {};
}

// Gathers the definition's bytes and builds the descriptor from them. It raises when a page or a
// column cannot be read, while doubtful index data is noted and reported through Damage.
TableDescriptor Parse(FileEngine& file, int32_t totalPages, int32_t tdefPage, const std::u16string& tableName) {
  Definition d;
  d.bytes = ReadPageBytes(file, totalPages, tdefPage);
  if (d.bytes[tdef::kPageType] != page::kTypeTableDef) {
    rt::Raise(rt::OnBase(3102), kSource,
              u"Page " + Dec(tdefPage) + u" is not a valid TDEF page (type=&H" + Hex(d.bytes[0]) + u").");
  }
  // A chain cut short (a link to a page of another type or beyond the file)
  // is damage when the definition says it is longer than what was gathered;
  // otherwise the bytes gathered are the whole definition.
  const int64_t storedLength = static_cast<uint32_t>(Le32(d.bytes.data() + tdef::kDefinitionLength));
  int32_t next = Le32(d.bytes.data() + tdef::kNextPage);
  int32_t from = tdefPage;
  // The limit on the count ends the walk when damaged links lead back to an earlier page.
  for (int count = 0; next != 0 && count < tdef::kMaxContinuationPages; ++count) {
    if (next < 0 || next >= totalPages) {
      if (storedLength > static_cast<int64_t>(d.bytes.size())) {
        RaiseMissingPage(kSource, next, u"definition page " + Dec(from), totalPages);
      }
      break;
    }
    Bytes more = ReadPageBytes(file, totalPages, next);
    if (more[tdef::kPageType] != page::kTypeTableDef) {
      if (storedLength > static_cast<int64_t>(d.bytes.size())) {
        RaiseDamagedPage(kSource, next, u"a continuation page of the definition at page " + Dec(tdefPage),
                         more[tdef::kPageType]);
      }
      break;
    }
    // Kept so that the error for a bad link can name the page that holds it.
    from = next;
    next = Le32(more.data() + tdef::kNextPage);
    // The header of a continuation page is left out, so a block or a name that crosses a page
    // boundary reads as one piece.
    d.bytes.insert(d.bytes.end(), more.begin() + tdef::kPageHeaderSize, more.end());
  }

  TableDescriptor t;
  t.Name = tableName;
  t.TdefPage = tdefPage;
  t.TableType = d.u8(tdef::kTableType);
  t.RowCount = d.i32(tdef::kRowCount);
  t.NextAutoNumber = d.i32(tdef::kNextAutoNumber);
  t.VarColumnCount = Signed16OrOverflow(d.u16(tdef::kVarColumnCount));
  t.ColumnCount = Signed16OrOverflow(d.u16(tdef::kColumnCount));
  t.MaxColumnCount = UInt16ToInteger(d.u16(tdef::kMaxColumnCount));
  t.UsageMap = d.i32(tdef::kUsageMapPointer);
  const int64_t realCount = d.i32(tdef::kRealIndexCount);

  // A map that names pages beyond the file does not make the definition
  // unreadable: the table's readers report that damage when they read rows.
  std::vector<int32_t> pages;
  try {
    pages = FindAllDataPages(file, totalPages, tdefPage);
  } catch (const rt::Error& e) {
    // Only error 3343 is absorbed; anything else still ends the parse.
    if (!rt::IsError(e, 3343)) throw;
  }
  if (!pages.empty()) {
    t.FirstDataPage = pages.front();
  } else {
    // With no pages found, the usage map pointer is tried as a page number. The page is accepted
    // only if it is a data page whose owner field names this definition.
    int32_t p = d.i32(tdef::kUsageMapPointer);
    if (p > 0 && p < totalPages) {
      Bytes dp = ReadPageBytes(file, totalPages, p);
      if (dp[0] == page::kTypeData && Le32(dp.data() + datapage::kOwnerOffset) == tdefPage) t.FirstDataPage = p;
    }
  }
  const int32_t indexCount = d.i32(tdef::kIndexCount);
  IndexFindings findings;
  // Fills in Damage on the way out. It has to run after the columns and indexes are read, since it
  // compares them with the stored counts; a negative index count is passed on as 0.
  const auto checked = [&]() -> TableDescriptor& {
    t.Damage = DefinitionDamage(t, realCount, std::max(indexCount, 0), findings);
    return t;
  };
  if (t.ColumnCount <= 0) return t;

  int64_t pos = tdef::kRealIndexCounters + tdef::kRealIndexCounterSize * realCount;
  t.Columns.resize(static_cast<size_t>(t.ColumnCount));
  for (auto& c : t.Columns) {
    if (!d.fits(pos, tdef::kColumnBlockSize)) rt::Raise(rt::OnBase(3103), kSource, u"Corrupt TDEF column block offset.");
    ReadColumnBlock(d, pos, c);
    pos += tdef::kColumnBlockSize;
  }
  // The names follow after all the blocks, in the same order, which is why the columns need a
  // second pass.
  for (auto& c : t.Columns) {
    if (!d.fits(pos, 2)) rt::Raise(rt::OnBase(3104), kSource, u"Corrupt TDEF column name length.");
    int16_t n = Signed16OrOverflow(d.u16(pos));
    pos += 2;
    if (pos + n > d.size()) rt::Raise(rt::OnBase(3105), kSource, u"Truncated UCS-2 column name in TDEF.");
    c.Name = ReadUcs2Name(d.bytes, pos, n);
    c.TableName = tableName;
    pos += n;
  }
  // The index part starts here in both layouts, so its position depends on every name having been
  // read in full.
  const int64_t columnNamesEnd = pos;

  if (indexCount <= 0) return checked();
  t.IndexCount = Signed16OrOverflow(indexCount);
  t.Indexes.resize(static_cast<size_t>(t.IndexCount));

  // With no real indexes, a plausible name length at this place (1 to 128, with the text inside
  // the bytes) marks the compact layout. Anything else is read as the standard one.
  if (realCount == 0 && d.fits(columnNamesEnd, 2)) {
    int32_t n = d.u16(columnNamesEnd);
    if (n > 0 && n <= 128 && columnNamesEnd + 2 + n <= d.size()) {
      ReadCompactIndexes(d, columnNamesEnd, t);
      return checked();
    }
  }
  ReadStandardIndexes(d, columnNamesEnd, realCount, t, findings);
  return checked();
}

}  // namespace

// Runs Parse and gives every error the same source. Errors from the page and usage map readers
// keep their number and description, and those Parse raised itself pass unchanged.
TableDescriptor ParseTableDef(FileEngine& file, int32_t totalPages, int32_t tdefPage, const std::u16string& tableName) {
  try {
    return Parse(file, totalPages, tdefPage, tableName);
  } catch (const rt::Error& e) {
    if (e.source == kSource) throw;
    throw rt::Error(e.number, kSource, e.description);
  }
}

}  // namespace storage::CatalogReader

namespace storage {

// Parsing only records damage, so a damaged table can still be described; code that relies on the
// layout calls this first.
void RaiseIfDamaged(const TableDescriptor& table, std::u16string_view source) {
  if (!table.Damage.empty()) RaiseDamage(source, table.Damage);
}

}  // namespace storage
