#include "engine/index/text_key_calibration.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/index/index_page_format.h"
#include "engine/index/real_index.h"
#include "engine/rows/row_format.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace idx {

namespace {

constexpr size_t kMaxLearningEntries = kMaxEntriesOfALeafLearnedFrom;
constexpr int32_t kSystemCatalogPage = storage::page::kSystemCatalogPage;
constexpr int kMaxFileNumber = storage::kMaxFileNumber;  // file numbers that keep tables of their own
// The entry count Calibrate reads from the leaf page itself.
constexpr size_t kCountFromPage = std::numeric_limits<size_t>::max();

// Width of a present key column (flag plus segment) of the fixed-size types.
int32_t KeyColumnWidth(int32_t type) {
  switch (type) {
    case 1:
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
    case 6:
    case 18:
      return 5;
    case 5:
    case 7:
    case 8:
    case 19:
      return 9;
    case 15:
      return 17;
    default:
      return -1;
  }
}

// The scheme from the sort version of MSysObjects' first Text column; only
// page 2 itself is read. A scheme found there is fixed for the file.
void SchemeFromSystemCatalog(IndexStore& store, TextKeyState& keys) {
  if (store.TotalPages() <= kSystemCatalogPage) return;
  const Bytes& p = store.PeekPage(kSystemCatalogPage);
  if (p[0] != storage::page::kTypeTableDef) return;
  const int64_t realIndexes = static_cast<uint32_t>(storage::Le32(p.data() + storage::tdef::kRealIndexCount));
  const int32_t columns = storage::Le16(p.data() + storage::tdef::kColumnCount);
  int64_t position = storage::tdef::kRealIndexCounters + storage::tdef::kRealIndexCounterSize * realIndexes;
  for (int32_t c = 0; c < columns; ++c, position += storage::tdef::kColumnBlockSize) {
    if (position < 0 || position + storage::tdef::kColumnBlockSize > static_cast<int64_t>(p.size())) continue;
    if (p[position] == rows::coltype::kText) {
      keys.TextKeyScheme = p[position + storage::tdef::column::kSortVersion + 1] == 0 ? 1 : 2;
      keys.SchemeFixed = true;
      return;
    }
  }
}

bool LearnableChar(char16_t c) {
  return c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == kUnderscore;
}

// Copies the stored codes of one row's text into the tables, when the entry's
// text part has a length that one scheme and underscore length explain. With
// the scheme fixed by the file, only that scheme's rules are tried (C2).
void LearnFromEntry(TextKeyState& k, const Bytes& e, int32_t o, const std::u16string& s, int32_t u) {
  const int32_t L = static_cast<int32_t>(e.size());
  const int32_t n = static_cast<int32_t>(s.size());
  if (e[o] != 0x7F) return;
  const int32_t t0 = o + 1;
  int32_t t1 = -1;
  if (e[L - 6] == 1 && e[L - 5] == 0) {
    t1 = L - 6;
  } else {
    for (int32_t j = t0; j <= L - 6; ++j) {
      if (e[j] == 1) {
        t1 = j;
        break;
      }
    }
  }
  if (t1 < 0 || t1 <= t0) return;
  const int32_t m = t1 - t0;
  const bool scheme1Allowed = !k.SchemeFixed || k.TextKeyScheme == 1;
  const bool scheme2Allowed = !k.SchemeFixed || k.TextKeyScheme != 1;
  if (scheme1Allowed && m == n) {
    k.TextKeyScheme = 1;
    if (u > 0) {
      k.Scheme1UnderscoreLength = 1;
      k.Scheme1Prefix[kUnderscore] = 0;
    }
    for (int32_t i = 0; i < n; ++i) k.Scheme1Code[s[i]] = e[t0 + i];
  } else if (scheme1Allowed && u > 0 && m == n + u) {
    k.TextKeyScheme = 1;
    k.Scheme1UnderscoreLength = 2;
    int32_t p = t0;
    for (char16_t c : s) {
      if (c == kUnderscore) {
        if (p + 1 < t1) {
          k.Scheme1UnderscorePrefix = e[p];
          k.Scheme1Prefix[kUnderscore] = e[p];
          k.Scheme1Code[kUnderscore] = e[p + 1];
        }
        p += 2;
      } else {
        if (p < t1) k.Scheme1Code[c] = e[p];
        p += 1;
      }
    }
  } else if (scheme2Allowed && m == 2 * n) {
    k.TextKeyScheme = 2;
    if (u > 0) k.Scheme2UnderscoreLength = 2;
    for (int32_t i = 0; i < n; ++i) {
      k.Scheme2Group[s[i]] = e[t0 + 2 * i];
      k.Scheme2Weight[s[i]] = e[t0 + 2 * i + 1];
    }
  } else if (scheme2Allowed && u > 0 && m == 2 * n - u) {
    k.TextKeyScheme = 2;
    k.Scheme2UnderscoreLength = 1;
    int32_t p = t0;
    for (char16_t c : s) {
      if (c == kUnderscore) {
        if (p < t1) k.Scheme2Weight[kUnderscore] = e[p];
        p += 1;
      } else {
        if (p + 1 < t1) {
          k.Scheme2Group[c] = e[p];
          k.Scheme2Weight[c] = e[p + 1];
        }
        p += 2;
      }
    }
  }
}

// Leaf contents the file's tables have already learned from: calibrating a
// leaf whose bytes (with its index's key columns) hash to one of them would
// change nothing, as long as the tables are those the hashes were kept for. Learning is a last-writer-wins copy whose writes do not
// depend on the tables, so a leaf learned from once teaches nothing more
// until the tables change (then every hash goes) or its bytes do; a leaf
// that gains an entry whose own lesson is what the tables already hold is
// learned from too. Only leaves without an entry of a row being written are
// kept, and only when every row they point to was read.
// A leaf whose every entry, on its own, teaches the tables nothing is marked
// agreeing: any part of its entries teaches nothing either, so the leaves a
// rebuild or a split makes of it (with a new entry that agrees as well) are
// kept without reading their rows.
struct LearnedLeaves {
  static constexpr size_t kMaxHashes = size_t{1} << 17;
  std::unordered_map<uint64_t, bool> hashes;  // hash -> agreeing
  TextKeyState tables;       // the tables the hashes hold for
  bool lastLearned = false;  // the last leaf calibrated teaches nothing more
  // Every entry of the last leaf calibrated, those of the rows being written
  // aside, teaches nothing on its own.
  bool lastAgreeing = false;
  storage::PageRef largeLeaf;  // a shared leaf image of more entries than are learned from
  // The last shared leaf image found to teach nothing more, with whether it
  // is agreeing (the leftmost leaf, met by every insert into a tree).
  storage::PageRef learnedImage;
  bool learnedImageAgreeing = false;
  // Moves with every Clear: a mark of "learned" given out before (TextKeyLeafMark)
  // holds while it stands.
  uint64_t epoch = 1;
  void Clear() {
    hashes.clear();
    lastLearned = lastAgreeing = false;
    largeLeaf = learnedImage = nullptr;
    ++epoch;
  }
  // Forgets every hash when the tables are not those they were kept for.
  void Follow(const TextKeyState& keys) {
    if (keys == tables) return;
    Clear();
    tables = keys;
  }
  void Keep(uint64_t hash, bool agreeing) {
    if (hashes.size() >= kMaxHashes) hashes.clear();
    hashes[hash] = agreeing;
  }
};

bool& LearnedLeavesShortcut() {
  static bool on = true;
  return on;
}

struct FileTextKeySlot : storage::FileEngineState {
  TextKeyState keys;
  bool fitted = false;
  LearnedLeaves learned;
};

// The text key tables of the file open under a number, fitted to it, kept
// by the file's engine. A slot is never dropped while its engine lives:
// stores keep its tables' address.
FileTextKeySlot& SlotOf(storage::FileEngine& engine) {
  return storage::StateOf<FileTextKeySlot>(engine, storage::EngineStateKind::TextKeys);
}

void ForgetFitted(storage::FileEngine& engine) {
  if (auto* slot = storage::ExistingStateOf<FileTextKeySlot>(engine, storage::EngineStateKind::TextKeys)) {
    slot->fitted = false;
    slot->learned.Clear();
  }
}

// The learned leaves kept with keys when they are the tables of the store's
// file; null for any other tables (which always learn in full).
LearnedLeaves* LearnedLeavesOf(IndexStore& store, const TextKeyState& keys) {
  if (!LearnedLeavesShortcut()) return nullptr;
  const int16_t fileNumber = store.FileNumber();
  if (fileNumber < 0 || fileNumber > kMaxFileNumber) return nullptr;
  FileTextKeySlot* slot = storage::ExistingStateOf<FileTextKeySlot>(store.Engine(), storage::EngineStateKind::TextKeys);
  return slot && &slot->keys == &keys ? &slot->learned : nullptr;
}

// A 64-bit hash of a leaf's bytes with its index's key columns, sixteen
// bytes a step: each pair of words multiplied out to 128 bits and folded,
// the running hash multiplied on (an odd factor loses none of it) and the
// fold added in. A leaf's every insert and every calibration of a leaf whose
// image is not known hash it, so the step is kept short.
uint64_t LeafHash(const Bytes& leaf, int32_t tdefPage, std::span<const int16_t> columns, std::span<const uint8_t> flags,
                  int32_t count) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kLow = 0xA0761D6478BD642Full, kHigh = 0xE7037ED1A0B428DBull;
  uint64_t h = 0x243F6A8885A308D3ull ^ leaf.size();
  auto mix = [&h](uint64_t v) {
    h = (h ^ v) * kMultiplier;
    h ^= h >> 32;
  };
  auto mix2 = [&h](uint64_t a, uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a ^ kLow) * (b ^ kHigh);
    h = h * kMultiplier + (static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64));
  };
  // The links to the neighbouring leaves (bytes 12..19) teach nothing: a
  // neighbour's split changes them alone.
  static_assert(page::kPrevPageOffset == 12 && page::kNextPageOffset == 16);
  // Nor do the bytes past the last entry's end (the highest mark of the
  // entry-end mask, which is hashed with the header).
  size_t size = leaf.size();
  if (size == static_cast<size_t>(storage::page::kPageSize)) {
    int32_t top = page::kBitmaskSize - 1;
    while (top >= 0 && leaf[page::kBitmaskOffset + top] == 0) --top;
    const int32_t end = top < 0 ? 0 : top * 8 + (31 - __builtin_clz(leaf[page::kBitmaskOffset + top]));
    size = std::min(size, static_cast<size_t>(page::kEntryAreaOffset + end));
  }
  const auto word = [&leaf](size_t at) {
    uint64_t w;
    std::memcpy(&w, leaf.data() + at, 8);
    return w;
  };
  size_t at = 0;
  if (size >= 32) {
    mix2(word(0), word(8) & 0xFFFFFFFFull);
    mix2(word(16) & ~0xFFFFFFFFull, word(24));
    for (at = 32; at + 16 <= size; at += 16) mix2(word(at), word(at + 8));
  }
  for (; at + 8 <= size; at += 8) {
    uint64_t w = word(at);
    if (at == 8) w &= 0xFFFFFFFFull;
    else if (at == 16) w &= ~0xFFFFFFFFull;
    mix(w);
  }
  for (; at < size; ++at) mix(leaf[at]);
  mix(static_cast<uint32_t>(tdefPage));
  mix(static_cast<uint32_t>(count));
  for (int16_t c : columns) mix(static_cast<uint16_t>(c));
  for (uint8_t f : flags) mix(f);
  return h;
}

bool IsRowBeingWritten(std::span<const RowPointer> rows, int32_t page, int32_t slot) {
  for (const RowPointer& r : rows) {
    if (r.page == page && r.row == slot) return true;
  }
  return false;
}

// The first ascending Text key column of an index (its position among the
// table's columns) and where its flag byte lies in an entry when every column
// before it is present; false when no such column can be placed.
bool FindLearnedTextColumn(const storage::TableDescriptor& table, std::span<const int16_t> keyColumnNumbers,
                           std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount, int32_t& textPosition,
                           int32_t& textOffset) {
  textOffset = 0;
  for (int32_t k = 0; k < keyColumnCount; ++k) {
    if (static_cast<size_t>(k) >= keyColumnNumbers.size() || static_cast<size_t>(k) >= ascendingFlags.size()) return false;
    int32_t position = -1;
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      if (table.Columns[i].ColumnNumber == keyColumnNumbers[k]) {
        position = static_cast<int32_t>(i);
        break;
      }
    }
    if (position < 0) return false;
    const int32_t type = table.Columns[position].Type;
    if (type == rows::coltype::kText && ascendingFlags[k] != 0) {
      textPosition = position;
      return true;
    }
    const int32_t width = KeyColumnWidth(type);
    if (width < 0) return false;
    textOffset += width;
  }
  return false;
}

// Learns from one entry and the stored value of its row's text column, when
// the text holds only learnable characters.
void LearnFromRow(TextKeyState& keys, const Bytes& entry, int32_t textOffset, const rt::Variant& value) {
  if (rt::IsNullOrEmpty(value)) return;
  std::u16string s;
  try {
    s = rt::RTrim(rt::CStr(value));
  } catch (const rt::Error&) {
    return;
  }
  if (s.empty()) return;
  int32_t underscores = 0;
  for (char16_t& c : s) {
    c = rt::LowerChar(c);
    if (!LearnableChar(c)) return;
    if (c == kUnderscore) ++underscores;
  }
  LearnFromEntry(keys, entry, textOffset, s, underscores);
}

// entryCount entries, given either as a list or as the page that holds them.
// True when the tables changed.
// tooLarge, when given, is set when the page's own count ended the call.
bool Calibrate(IndexStore& store, TextKeyState& keys, const storage::TableDescriptor& table, size_t entryCount,
               const EntryList* given, const Bytes* leafPage, std::span<const int16_t> keyColumnNumbers,
               std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
               std::span<const RowPointer> rowsBeingWritten, bool* tooLarge = nullptr) {
  LearnedLeaves* learned = leafPage != nullptr ? LearnedLeavesOf(store, keys) : nullptr;
  // Until a step below finds otherwise: a leaf of this index teaches nothing.
  if (learned) learned->lastLearned = learned->lastAgreeing = true;
  if (entryCount != kCountFromPage && (entryCount == 0 || entryCount > kMaxLearningEntries)) {
    // The leaves split from a leaf too large to learn from may teach.
    if (learned && entryCount != 0) learned->lastAgreeing = false;
    return false;
  }
  const bool catalog = table.TdefPage == kSystemCatalogPage;
  // Once the file's catalog taught the codes, other tables of the file do not.
  if (keys.CatalogLearned && !catalog) return false;

  int32_t textPosition = -1;
  int32_t textOffset = 0;
  if (!FindLearnedTextColumn(table, keyColumnNumbers, ascendingFlags, keyColumnCount, textPosition, textOffset))
    return false;
  // A page's entries are counted only for an index that can teach, and only
  // as far as the limit.
  if (entryCount == kCountFromPage) {
    entryCount = CountIndexPageEntries(*leafPage, kMaxLearningEntries + 1);
    if (tooLarge != nullptr) *tooLarge = entryCount > kMaxLearningEntries;
    if (entryCount > kMaxLearningEntries && learned) learned->lastAgreeing = false;
    if (entryCount == 0 || entryCount > kMaxLearningEntries) return false;
  }

  uint64_t hash = 0;
  if (learned) {
    learned->Follow(keys);
    learned->lastLearned = learned->lastAgreeing = false;
    hash = LeafHash(*leafPage, table.TdefPage, keyColumnNumbers, ascendingFlags, keyColumnCount);
    if (const auto known = learned->hashes.find(hash); known != learned->hashes.end()) {
      bool points = false;
      if (!rowsBeingWritten.empty()) {
        const IndexPageView stored(*leafPage);
        for (const RowPointer& r : rowsBeingWritten) points = points || stored.AnyPointsAt(r.page, static_cast<int16_t>(r.row));
      }
      if (!points) {
        learned->lastLearned = true;
        learned->lastAgreeing = known->second;
        return false;
      }
    }
  }

  EntryList restored;
  if (given == nullptr) {
    try {
      restored = ParseIndexPageEntries(*leafPage);
    } catch (const rt::Error&) {
      return false;
    }
    given = &restored;
  }
  const EntryList& entries = *given;

  // Only the rows the entries point to can teach anything, so only those are
  // read (in scan order), and of them only the text column; never the row
  // being written (C1).
  bool skipped = false;
  std::vector<std::pair<int32_t, int32_t>> slots;
  for (const Bytes& e : entries) {
    const int32_t L = static_cast<int32_t>(e.size());
    if (L <= textOffset + 6) continue;
    const int32_t page = 65536 * e[L - 4] + 256 * e[L - 3] + e[L - 2];
    if (IsRowBeingWritten(rowsBeingWritten, page, e[L - 1])) skipped = true;
    else slots.emplace_back(page, e[L - 1]);
  }
  struct RowText {
    rows::RowPlace at;
    rt::Variant text;
  };
  std::vector<RowText> texts;
  try {
    rows::TableCursor cursor(store, table, slots);
    while (cursor.Next()) {
      if (textPosition >= cursor.ColumnCount()) continue;
      texts.push_back(RowText{cursor.Place(), cursor.TakeValue(textPosition)});
    }
  } catch (const rt::Error&) {
    return false;
  }
  const TextKeyState before = keys;
  if (catalog) keys.CatalogLearned = true;

  // The first entry that points at each row: the entries' places, ordered
  // by place and then by entry.
  std::vector<std::pair<uint32_t, uint32_t>> pointing;  // (page << 8 | slot, entry)
  pointing.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Bytes& e = entries[i];
    const size_t L = e.size();
    if (static_cast<int32_t>(L) <= textOffset + 6) continue;
    pointing.emplace_back((uint32_t{e[L - 4]} << 24) | (uint32_t{e[L - 3]} << 16) | (uint32_t{e[L - 2]} << 8) | e[L - 1],
                          static_cast<uint32_t>(i));
  }
  std::sort(pointing.begin(), pointing.end());
  // Whether every entry so far left the tables as they were.
  bool agreeing = keys == before;
  for (const RowText& row : texts) {
    const int32_t page = row.at.page, slot = row.at.slot;
    if (IsRowBeingWritten(rowsBeingWritten, page, slot) || page < 0 || page > 0xFFFFFF || slot < 0 || slot > 255)
      continue;
    const uint32_t place = (static_cast<uint32_t>(page) << 8) | static_cast<uint32_t>(slot);
    const auto at = std::lower_bound(pointing.begin(), pointing.end(), std::pair<uint32_t, uint32_t>(place, 0));
    if (at == pointing.end() || at->first != place) continue;
    LearnFromRow(keys, entries[at->second], textOffset, row.text);
    agreeing = agreeing && keys == before;
  }
  const bool changed = !(keys == before);
  if (learned) {
    if (changed) learned->Follow(keys);
    learned->lastAgreeing = agreeing;
    if (!skipped) {
      learned->Keep(hash, agreeing);
      learned->lastLearned = true;
    }
  }
  return changed;
}

// Codes from the first leaf of every MSysObjects index whose key reaches an
// ascending Text column (the first one that teaches anything wins, as the
// first leaf change of the catalog would).
void LearnFromCatalog(IndexStore& store, TextKeyState& keys, const storage::TableDescriptor& catalog) {
  const Bytes def = ReadTableDefinition(store, kSystemCatalogPage);
  const auto indexes = RealIndexDefinitions(def);
  if (!indexes) return;
  for (const RealIndexDefinition& r : *indexes) {
    if (r.keyColumns.empty() || r.root <= 0 || r.root >= store.TotalPages()) continue;
    // Down the first children to the leftmost leaf.
    int32_t p = r.root;
    for (int depth = 0; depth < 64 && store.PeekPage(p)[0] == page::kTypeIntermediate; ++depth) {
      IndexEntryCursor first(store.PeekPage(p));
      int32_t child = storage::Le32(store.PeekPage(p).data() + page::kTailPageOffset);
      if (first.Next() && first.size() >= page::kPointerSize) {
        const size_t n = first.size();
        child = static_cast<int32_t>((uint32_t{first[n - 4]} << 24) | (uint32_t{first[n - 3]} << 16) |
                                     (uint32_t{first[n - 2]} << 8) | uint32_t{first[n - 1]});
      }
      if (child <= 0 || child >= store.TotalPages()) break;
      p = child;
    }
    const Bytes leaf = store.ReadPage(p);
    if (leaf[0] != page::kTypeLeaf) continue;
    Calibrate(store, keys, catalog, CountIndexPageEntries(leaf), nullptr, &leaf, r.keyColumns, r.keyFlags,
              static_cast<int32_t>(r.keyColumns.size()), {});
    if (keys.CatalogLearned) return;
  }
}

}  // namespace

void FitTextKeysToFile(IndexStore& store, TextKeyState& keys, const storage::TableDescriptor* catalog) {
  InitTextKeyTables(keys);
  try {
    SchemeFromSystemCatalog(store, keys);
  } catch (const rt::Error&) {
  }
  if (catalog == nullptr) return;
  try {
    LearnFromCatalog(store, keys, *catalog);
  } catch (const rt::Error&) {
  }
}

TextKeyState& FileTextKeys(storage::FileEngine& file, int32_t totalPages) {
  FileTextKeySlot& slot = SlotOf(file);
  if (file.fileNumber <= 0 || file.fileNumber > kMaxFileNumber) {
    // An engine of no file gets the default tables, afresh each time.
    slot.keys = TextKeyState();
    return slot.keys;
  }
  if (!slot.fitted) {
    // Marked first: the fit reads pages, which must not fit again.
    slot.fitted = true;
    slot.learned.Clear();
    StorageIndexStore store(file, totalPages);
    std::optional<storage::TableDescriptor> catalog;
    try {
      if (totalPages > kSystemCatalogPage) {
        catalog = storage::CatalogReader::ParseTableDef(file, totalPages, kSystemCatalogPage, u"MSysObjects");
      }
    } catch (const rt::Error&) {
    }
    FitTextKeysToFile(store, slot.keys, catalog ? &*catalog : nullptr);
  }
  return slot.keys;
}

void FitTextKeysToFile(storage::FileEngine& file, int32_t totalPages) {
  ForgetFileTextKeys(file);
  if (file.fileNumber > 0) FileTextKeys(file, totalPages);
}

void ForgetFileTextKeys(storage::FileEngine& file) { ForgetFitted(file); }

void CalibrateTextKeyTables(IndexStore& store, const storage::TableDescriptor& table, const EntryList& entries,
                            std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                            int32_t keyColumnCount, std::span<const RowPointer> rowsBeingWritten) {
  try {
    Calibrate(store, store.TextKeys(), table, entries.size(), &entries, nullptr, keyColumnNumbers, ascendingFlags,
              keyColumnCount, rowsBeingWritten);
  } catch (const rt::Error&) {
  }
}

bool CalibrateTextKeyTablesFromPage(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                    std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                                    int32_t keyColumnCount, std::span<const RowPointer> rowsBeingWritten) {
  return CalibrateTextKeyTablesFromPage(store, table, leafPage, kCountFromPage, keyColumnNumbers, ascendingFlags,
                                        keyColumnCount, rowsBeingWritten);
}

bool CalibrateTextKeyTablesFromPage(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                    size_t entryCount, std::span<const int16_t> keyColumnNumbers,
                                    std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
                                    std::span<const RowPointer> rowsBeingWritten) {
  try {
    return Calibrate(store, store.TextKeys(), table, entryCount, nullptr, &leafPage, keyColumnNumbers, ascendingFlags,
                     keyColumnCount, rowsBeingWritten);
  } catch (const rt::Error&) {
    return true;  // a step that failed may have changed them
  }
}

bool IndexCanTeachTextKeys(const TextKeyState& keys, const storage::TableDescriptor& table,
                           std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                           int32_t keyColumnCount) {
  // As Calibrate decides before it reads any entry.
  if (keys.CatalogLearned && table.TdefPage != kSystemCatalogPage) return false;
  int32_t textPosition = -1;
  int32_t textOffset = 0;
  return FindLearnedTextColumn(table, keyColumnNumbers, ascendingFlags, keyColumnCount, textPosition, textOffset);
}

bool CalibrateTextKeyTablesFromImage(IndexStore& store, const storage::TableDescriptor& table,
                                     const storage::PageRef& leaf, std::span<const int16_t> keyColumnNumbers,
                                     std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
                                     std::span<const RowPointer> rowsBeingWritten) {
  try {
    TextKeyState& keys = store.TextKeys();
    LearnedLeaves* learned = LearnedLeavesOf(store, keys);
    if (learned != nullptr && leaf != nullptr && leaf == learned->largeLeaf) {
      // As the count of its entries would end the calibration.
      learned->lastLearned = true;
      learned->lastAgreeing = false;
      return false;
    }
    // As the hash of its bytes would end it; without the rows being written
    // only some of its entries teach, which an agreeing leaf's do not either.
    if (learned != nullptr && leaf != nullptr && leaf == learned->learnedImage &&
        (learned->learnedImageAgreeing || rowsBeingWritten.empty()) && keys == learned->tables) {
      learned->lastLearned = true;
      learned->lastAgreeing = learned->learnedImageAgreeing;
      return false;
    }
    bool tooLarge = false;
    const bool changed = Calibrate(store, keys, table, kCountFromPage, nullptr, leaf.get(), keyColumnNumbers,
                                   ascendingFlags, keyColumnCount, rowsBeingWritten, &tooLarge);
    if (learned != nullptr && tooLarge) learned->largeLeaf = leaf;
    if (learned != nullptr && !tooLarge && learned->lastLearned && keys == learned->tables) {
      learned->learnedImage = leaf;
      learned->learnedImageAgreeing = learned->lastAgreeing;
    }
    return changed;
  } catch (const rt::Error&) {
    return true;
  }
}

}  // namespace idx

namespace idx {

namespace {

// Whether the entry put into a leaf (entry: null for none) teaches the tables
// nothing once its row holds rowValues; false for a value whose stored text
// is not the value itself. textPosition and textOffset as
// FindLearnedTextColumn gives them.
bool EntryAgrees(const TextKeyState& keys, const Bytes* entry, std::span<const rt::Variant> rowValues,
                 int32_t textPosition, int32_t textOffset) {
  if (entry == nullptr) return true;
  if (static_cast<size_t>(textPosition) >= rowValues.size()) return false;
  const rt::Variant& value = rowValues[textPosition];
  if (!rt::IsNullOrEmpty(value) && !value.isString()) return false;
  if (static_cast<int32_t>(entry->size()) <= textOffset + 6) return true;
  TextKeyState lesson = keys;
  LearnFromRow(lesson, *entry, textOffset, value);
  return lesson == keys;
}

// The learned leaves of the store's file when the last leaf calibrated taught
// nothing more (agreeing: when every entry of it agreed) and the tables are
// still those; the marks of that leaf are used up. Null otherwise.
LearnedLeaves* LeavesAfterCalibration(IndexStore& store, const storage::TableDescriptor& table, bool agreeing) {
  TextKeyState& keys = store.TextKeys();
  LearnedLeaves* learned = LearnedLeavesOf(store, keys);
  if (learned == nullptr || (keys.CatalogLearned && table.TdefPage != kSystemCatalogPage)) return nullptr;
  const bool before = agreeing ? learned->lastAgreeing : learned->lastLearned;
  learned->lastLearned = learned->lastAgreeing = false;
  return before && keys == learned->tables ? learned : nullptr;
}

}  // namespace

TextKeyLeafMark NoteTextKeyEntryAdded(IndexStore& store, const storage::TableDescriptor& table, const Bytes& leafPage,
                                      size_t entryCount, std::span<const int16_t> keyColumnNumbers,
                                      std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount,
                                      const Bytes& entry, std::span<const rt::Variant> rowValues, bool keepHash) {
  // A leaf of more entries than are learned from needs no note.
  if (entryCount > kMaxLearningEntries) return {};
  try {
    LearnedLeaves* learned = LearnedLeavesOf(store, store.TextKeys());
    const bool agreeing = learned != nullptr && learned->lastAgreeing;
    learned = LeavesAfterCalibration(store, table, false);
    if (learned == nullptr) return {};
    int32_t textPosition = -1;
    int32_t textOffset = 0;
    if (!FindLearnedTextColumn(table, keyColumnNumbers, ascendingFlags, keyColumnCount, textPosition, textOffset) ||
        !EntryAgrees(learned->tables, &entry, rowValues, textPosition, textOffset))
      return {};
    if (keepHash) learned->Keep(LeafHash(leafPage, table.TdefPage, keyColumnNumbers, ascendingFlags, keyColumnCount), agreeing);
    return {learned->epoch, agreeing};
  } catch (const rt::Error&) {
    return {};
  }
}

void KeepTextKeyLeafHash(IndexStore& store, int32_t tdefPage, const Bytes& leafPage,
                         std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                         int32_t keyColumnCount, const TextKeyLeafMark& mark) {
  if (mark.epoch == 0) return;
  rt::IgnoreErrors(u"a leaf whose hash is not kept is learned from at its next change", [&] {
    TextKeyState& keys = store.TextKeys();
    LearnedLeaves* learned = LearnedLeavesOf(store, keys);
    if (learned == nullptr) return;
    learned->Follow(keys);
    if (learned->epoch != mark.epoch) return;
    learned->Keep(LeafHash(leafPage, tdefPage, keyColumnNumbers, ascendingFlags, keyColumnCount), mark.agreeing);
  });
}

bool TakeTextKeyLeafMark(IndexStore& store, const TextKeyLeafMark& mark) {
  if (mark.epoch == 0) return false;
  TextKeyState& keys = store.TextKeys();
  LearnedLeaves* learned = LearnedLeavesOf(store, keys);
  if (learned == nullptr) return false;
  learned->Follow(keys);
  if (learned->epoch != mark.epoch) return false;
  learned->lastLearned = true;
  learned->lastAgreeing = mark.agreeing;
  return true;
}

void NoteTextKeyLeavesRebuilt(IndexStore& store, const storage::TableDescriptor& table,
                              std::span<const Bytes* const> leaves, std::span<const int16_t> keyColumnNumbers,
                              std::span<const uint8_t> ascendingFlags, int32_t keyColumnCount, const Bytes* entry,
                              std::span<const rt::Variant> rowValues) {
  rt::IgnoreErrors(u"a leaf left unnoted is learned from at its next change", [&] {
    LearnedLeaves* learned = LeavesAfterCalibration(store, table, true);
    if (learned == nullptr) return;
    int32_t textPosition = -1;
    int32_t textOffset = 0;
    if (!FindLearnedTextColumn(table, keyColumnNumbers, ascendingFlags, keyColumnCount, textPosition, textOffset) ||
        !EntryAgrees(learned->tables, entry, rowValues, textPosition, textOffset))
      return;
    for (const Bytes* leaf : leaves)
      learned->Keep(LeafHash(*leaf, table.TdefPage, keyColumnNumbers, ascendingFlags, keyColumnCount), true);
  });
}

void SetLearnedLeafShortcut(bool on) {
  LearnedLeavesShortcut() = on;
  storage::ForEachOpenEngine([](storage::FileEngine& engine) {
    if (auto* slot = storage::ExistingStateOf<FileTextKeySlot>(engine, storage::EngineStateKind::TextKeys)) {
      slot->learned.Clear();
    }
  });
}

}  // namespace idx
