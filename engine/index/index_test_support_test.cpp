// Helpers of the index tests (declared in index_test_support.h); no tests here.
#include <algorithm>
#include <set>

#include "automation/conv.h"
#include "automation/error.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_test_support.h"
#include "engine/rows/stored_values.h"

namespace idx::testing {

// Steps three characters at a time, two digits and one separator that is skipped unread. "7F 80
// 01" has 8 characters, so i takes 0, 3 and 6 and gives three bytes; an empty string gives none.
Bytes Hex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 3) out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

namespace {

void Put16(Bytes& b, size_t at, uint32_t v) { storage::PutLe16(b.data() + at, v); }
void Put32(Bytes& b, size_t at, uint32_t v) { storage::PutLe32(b.data() + at, v); }

constexpr int32_t kPage = 4096;
// A continuation page has an 8-byte header, so it carries 4096 - 8 bytes of definition.
// BuildDefinition pads to this unit, and StoreDefinition and ReadDefinition cut and join by it.
constexpr int32_t kContinuation = 4088;

}  // namespace

storage::TableDescriptor MakeTable(const std::u16string& name, int32_t tdefPage, const std::vector<ColumnDef>& cols) {
  storage::TableDescriptor t;
  t.Name = name;
  t.TdefPage = tdefPage;
  t.TableType = 0x4E;
  int16_t fixedOffset = 0;
  int16_t varIndex = 0;
  for (size_t i = 0; i < cols.size(); ++i) {
    storage::ColumnDescriptor c;
    c.Name = cols[i].name;
    c.Type = cols[i].type;
    c.ColumnNumber = static_cast<int16_t>(i);
    c.ColumnIndex = static_cast<int16_t>(i);
    c.IsFixed = cols[i].fixed;
    c.Length = cols[i].length;
    c.TableName = name;
    if (c.IsFixed) {
      c.FixedOffset = fixedOffset;
      // A type 1 column records the current offset without using up room. Fixed columns of length
      // 4, then type 1, then length 2 get offsets 0, 4 and 4.
      if (c.Type != 1) fixedOffset = static_cast<int16_t>(fixedOffset + c.Length);
    } else {
      c.VarIndex = varIndex++;
    }
    t.Columns.push_back(c);
  }
  t.ColumnCount = static_cast<int16_t>(cols.size());
  t.VarColumnCount = varIndex;
  return t;
}

Bytes BuildDefinition(const storage::TableDescriptor& table, const std::vector<RealIndexDef>& indexes,
                      int32_t extraNameLength) {
  const int32_t R = static_cast<int32_t>(indexes.size());
  const int32_t C = table.ColumnCount;
  Bytes def(kPage);
  def[0] = 2;
  def[1] = 1;
  Put32(def, 16, static_cast<uint32_t>(table.RowCount));
  def[40] = table.TableType;
  Put16(def, 41, C);
  Put16(def, 43, table.VarColumnCount);
  Put16(def, 45, C);
  Put32(def, 47, R);
  Put32(def, 51, R);
  size_t pos = 63;
  for (int32_t i = 0; i < R; ++i, pos += 12) Put32(def, pos + 4, static_cast<uint32_t>(table.RowCount));
  for (const storage::ColumnDescriptor& c : table.Columns) {
    // Put16 and Put32 write through a raw pointer and do not grow the buffer, so each block makes
    // its room first. Bytes added by resize are zero, as in the first page.
    if (def.size() < pos + 25) def.resize(pos + 25);
    def[pos] = static_cast<uint8_t>(c.Type);
    Put16(def, pos + 5, static_cast<uint16_t>(c.ColumnNumber));
    Put16(def, pos + 7, static_cast<uint16_t>(c.VarIndex));
    Put16(def, pos + 9, static_cast<uint16_t>(c.ColumnIndex));
    def[pos + 15] = static_cast<uint8_t>(0x02 | (c.IsFixed ? 0x01 : 0));
    Put16(def, pos + 21, static_cast<uint16_t>(c.FixedOffset));
    Put16(def, pos + 23, static_cast<uint16_t>(c.Length));
    pos += 25;
  }
  for (const storage::ColumnDescriptor& c : table.Columns) {
    // The names follow all the column blocks, each after its length in bytes, not characters. "ID"
    // with extraNameLength 3 stores length 10 and takes 12 bytes.
    std::u16string n = c.Name + std::u16string(extraNameLength, u'x');
    if (def.size() < pos + 2 + 2 * n.size()) def.resize(pos + 2 + 2 * n.size());
    Put16(def, pos, static_cast<uint32_t>(2 * n.size()));
    pos += 2;
    for (char16_t ch : n) {
      Put16(def, pos, ch);
      pos += 2;
    }
  }
  for (const RealIndexDef& ix : indexes) {
    if (def.size() < pos + 52) def.resize(pos + 52);
    Put32(def, pos, 1923);
    // There are always ten slots of three bytes, a column number and then its direction, so slot 1
    // stands at pos + 7 and pos + 9. Unused slots hold 0xFFFF. ascending needs an element for each
    // column used.
    for (int k = 0; k < 10; ++k) {
      const bool used = static_cast<size_t>(k) < ix.columns.size();
      Put16(def, pos + 4 + 3 * k, used ? static_cast<uint16_t>(ix.columns[k]) : 0xFFFF);
      def[pos + 6 + 3 * k] = used ? ix.ascending[k] : 0;
    }
    Put32(def, pos + 38, static_cast<uint32_t>(ix.root));
    def[pos + 46] = ix.flags;
    pos += 52;
  }
  for (int32_t i = 0; i < R; ++i) {
    if (def.size() < pos + 28) def.resize(pos + 28);
    Put32(def, pos + 4, i);
    Put32(def, pos + 8, i);
    pos += 28;
  }
  if (def.size() < pos + 2) def.resize(pos + 2);
  Put16(def, pos, 0xFFFF);
  // The length is taken before the padding below, so it ends just after the 0xFFFF mark.
  Put32(def, 8, static_cast<uint32_t>(pos + 2));
  if (def.size() > static_cast<size_t>(kPage)) {
    const size_t extra = def.size() - kPage;
    // Rounds up so that StoreDefinition can divide without a remainder: 5000 bytes are 904 over
    // the first page, which makes one continuation and 8184 bytes in all.
    def.resize(kPage + (extra + kContinuation - 1) / kContinuation * kContinuation);
  }
  return def;
}

Bytes StoreDefinition(MemoryIndexStore& store, int32_t tdefPage, const Bytes& definition) {
  Bytes first(definition.begin(), definition.begin() + kPage);
  const size_t continuations = (definition.size() - kPage) / kContinuation;
  std::vector<int32_t> pages;
  // All continuation pages are allocated before any is written, because each one stores the number
  // of the next. A link of 0 ends the chain.
  for (size_t j = 0; j < continuations; ++j) pages.push_back(store.AllocatePage(2, 0));
  Put32(first, 4, pages.empty() ? 0 : static_cast<uint32_t>(pages[0]));
  for (size_t j = 0; j < continuations; ++j) {
    Bytes p(kPage);
    p[0] = 2;
    p[1] = 1;
    Put32(p, 4, j + 1 < continuations ? static_cast<uint32_t>(pages[j + 1]) : 0);
    std::copy(definition.begin() + kPage + j * kContinuation, definition.begin() + kPage + (j + 1) * kContinuation,
              p.begin() + 8);
    store.WritePage(pages[j], p);
  }
  store.WritePage(tdefPage, first);
  return first;
}

Bytes ReadDefinition(IndexStore& store, int32_t tdefPage, const Bytes* firstPage) {
  Bytes def = firstPage ? *firstPage : store.ReadPage(tdefPage);
  // The link comes from firstPage when given, so the stored first page is not read. A link that is
  // zero, negative or past the file ends the walk, as does a page of another type; the limit of 16
  // continuations stops a cycle.
  for (int32_t next = storage::Le32(def.data() + 4), n = 0; next > 0 && next < store.TotalPages() && n < 16; ++n) {
    const Bytes p = store.ReadPage(next);
    if (p[0] != 2) break;
    def.insert(def.end(), p.begin() + 8, p.end());
    next = storage::Le32(p.data() + 4);
  }
  return def;
}

int64_t RealIndexBlockOffset(const Bytes& def, int32_t i) {
  const int32_t C = storage::Le16(def.data() + 45);
  const int32_t R = storage::Le32(def.data() + 51);
  int64_t pos = 63 + 12 * R + 25 * C;
  // Names vary in length, so they must be walked. With one index and columns "ID" and "Name", pos
  // starts at 63 + 12 + 50 = 125, then moves to 131 and 141, where block 0 begins.
  for (int32_t c = 0; c < C; ++c) pos += 2 + storage::Le16(def.data() + pos);
  return pos + 52 * i;
}

Bytes PackRow(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values) {
  const int32_t C = table.ColumnCount;
  const int32_t V = table.VarColumnCount;
  const int32_t M = (C + 7) / 8;
  int32_t F = 0;
  // The fixed area reaches to the furthest column end whatever the values, so a null fixed column
  // keeps its place as zeros.
  for (const auto& c : table.Columns) {
    if (c.IsFixed && c.Type != 1) F = std::max<int32_t>(F, c.FixedOffset + c.Length);
  }
  Bytes row(2 + F);
  Put16(row, 0, C);
  Bytes mask(M);
  std::vector<Bytes> var(V);
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const auto& c = table.Columns[i];
    const rt::Variant& v = values[i];
    if (rt::IsNullOrEmpty(v)) continue;
    // Column 9 sets bit 0x02 of mask byte 1.
    mask[c.ColumnNumber / 8] |= static_cast<uint8_t>(1u << (c.ColumnNumber % 8));
    if (c.IsFixed) {
      // The value passes through a double, which drops any fraction, and is stored low byte first:
      // -2 in a two-byte column becomes FE FF.
      const int64_t n = static_cast<int64_t>(rt::ToDouble(v));
      for (int k = 0; k < c.Length; ++k) row[2 + c.FixedOffset + k] = static_cast<uint8_t>(n >> (8 * k));
    } else {
      var[c.VarIndex] = rows::TextToStoredBytes(rt::ToText(v), c.IsCompressedUnicode);
    }
  }
  if (V > 0) {
    std::vector<uint32_t> starts;
    for (const Bytes& b : var) {
      // A null variable column adds no bytes, so its start equals the start of the next one, or
      // the end of the data.
      starts.push_back(static_cast<uint32_t>(row.size()));
      row.insert(row.end(), b.begin(), b.end());
    }
    const size_t eod = row.size();
    row.resize(row.size() + 2 + 2 * V + 2);
    Put16(row, eod, static_cast<uint32_t>(eod));
    // Starts are stored last column first. With V = 2 and data ending at 20, the end goes at 20,
    // starts[1] at 22, starts[0] at 24 and the count at 26; the mask follows at 28.
    for (int32_t j = 0; j < V; ++j) Put16(row, eod + 2 + 2 * (V - 1 - j), starts[j]);
    Put16(row, eod + 2 + 2 * V, V);
  }
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

Bytes MakeDataPage(int32_t tdefPage, const std::vector<Bytes>& rowsOnPage, const std::vector<uint16_t>& flags) {
  Bytes p(kPage);
  p[0] = 1;
  p[1] = 1;
  Put32(p, 4, static_cast<uint32_t>(tdefPage));
  const int32_t n = static_cast<int32_t>(rowsOnPage.size());
  Put16(p, 12, n);
  int32_t top = kPage;
  for (int32_t i = 0; i < n; ++i) {
    // Rows fill the page from its end downwards while slots grow up from 14. Rows of 20 and 30
    // bytes start at 4076 and 4046, leaving 4046 - 18 = 4028 bytes free.
    top -= static_cast<int32_t>(rowsOnPage[i].size());
    std::copy(rowsOnPage[i].begin(), rowsOnPage[i].end(), p.begin() + top);
    // The start of a non-empty row is below 4096 and fits in the low 12 bits, so flags in the
    // upper four leave it intact.
    Put16(p, 14 + 2 * i, static_cast<uint32_t>(top) | (static_cast<size_t>(i) < flags.size() ? flags[i] : 0));
  }
  Put16(p, 2, static_cast<uint32_t>(top - (14 + 2 * n)));
  return p;
}

// The neighbour and tail links stay zero, which the tree code reads as no page.
Bytes EmptyLeaf(int32_t owner) {
  Bytes p(kPage);
  p[0] = page::kTypeLeaf;
  p[1] = 1;
  Put16(p, page::kFreeSpaceOffset, page::kEntryAreaSize);
  Put32(p, page::kOwnerOffset, static_cast<uint32_t>(owner));
  return p;
}

TreeReport CheckIndexTree(IndexStore& store, int32_t root) {
  IndexTreeCheck c = idx::CheckIndexTree(store, root, true);
  TreeReport r;
  // Only the first problem is kept; entries, depth and pages are copied even when there is one.
  if (!c.problems.empty()) r.error = c.problems.front();
  r.entries = std::move(c.entries);
  r.depth = c.depth;
  r.pages = c.pages;
  return r;
}

}  // namespace idx::testing
