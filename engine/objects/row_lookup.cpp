// Finding a table's stored rows by the value of one column: through a
// single-column real index when the table has one on that column, otherwise
// by a scan. Every candidate is read back from its data page and compared,
// so the index only narrows the search.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/equal_keys.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_store.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_walk.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/table_read_watch.h"
#include "engine/rows/data_page.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/bytes.h"
#include "engine/storage/damage.h"
#include "engine/storage/page_cache.h"

namespace objects {

namespace {

constexpr int32_t kPageSize = 4096;
constexpr uint8_t kLeafPage = 4;
constexpr int kNextLeafOffset = 16;
constexpr int kIndexOwnerOffset = 4;
constexpr int kPreviousLeafOffset = 12;
constexpr char16_t kLookupSource[] = u"TableDef.FindRowsByColumnValue";

int32_t FindColumn(const storage::TableDescriptor& table, std::u16string_view name) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (table.Columns[i].Name == name || rt::TextEquals(table.Columns[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

bool IsNumberLike(const rt::Variant& v) { return v.isNumberKind() || v.isDate() || v.isBoolean(); }

bool ValuesMatch(const rt::Variant& stored, const rt::Variant& sought) {
  if (stored.isNull() || sought.isNull()) return false;
  try {
    if (stored.isString() || sought.isString()) return idx::LookupTextsEqual(rt::CStr(stored), rt::CStr(sought));
    if (IsNumberLike(stored) && IsNumberLike(sought)) {
      if (stored.type() == rt::VarType::Decimal || sought.type() == rt::VarType::Decimal)
        return rt::ToDecimal(stored) == rt::ToDecimal(sought);
      if (stored.type() == rt::VarType::LongLong && sought.type() == rt::VarType::LongLong)
        return stored.longLong() == sought.longLong();
      return rt::ToDouble(stored) == rt::ToDouble(sought);
    }
    return stored == sought;
  } catch (const rt::Error&) {
    return false;  // values of kinds that do not convert to each other never match
  }
}

// Adds the locators of the entries whose key part is key (or, with locators
// null, sets holds when one exists). A page of another type, or a pointer
// out of the file, is damage: the lookup fails instead of answering from
// part of the index.
void SeekKey(idx::StorageIndexStore& store, int32_t totalPages, int32_t tdefPage, int32_t rootPage,
             const storage::Bytes& key, std::vector<std::u16string>* locators, bool* holds) {
  // Down the intermediate pages to the first leaf that can hold the key. The
  // search compares whole entries, so the key goes in with the lowest row
  // pointer; the index upkeep that inserts this key next finds the same leaf
  // without a second descent (idx::SearchLeafFor).
  storage::Bytes probe = key;
  probe.insert(probe.end(), 4, 0);
  constexpr char16_t kSource[] = u"TableDef.FindRowsByColumnValue";
  const idx::LeafSearch found = idx::SearchLeafFor(store, rootPage, probe);
  if (found.leaf == 0) {
    if (found.stop == idx::LeafSearch::Stop::BrokenChild) {
      storage::RaiseMissingPage(kSource, found.brokenChild, u"index page " + storage::Dec(found.stoppedAt),
                                totalPages);
    }
    if (found.stop == idx::LeafSearch::Stop::WrongType)
      storage::RaiseDamagedPage(kSource, found.stoppedAt, u"an index page", found.wrongType);
    return;
  }

  // Along the leaf chain until a greater key or the chain's end. Equal keys
  // may fill any number of leaves; a page met twice means a broken chain.
  // (The set is filled on the first step to a next leaf: most runs end in
  // the leaf the search found.)
  std::unordered_set<int32_t> visited;
  int32_t pageNumber = found.leaf;
  storage::PageRef page = store.HoldPage(pageNumber);
  // The leaf the search found and its neighbours name each other: a leaf
  // moved to another page (pages swapped) would answer for keys it was never
  // given.
  auto linked = [&](int32_t from, int32_t to, int offset) {
    if (to <= 0 || to >= totalPages) return to == 0;
    const storage::PageRef other = store.HoldPage(to);
    return (*other)[0] == kLeafPage && static_cast<int32_t>(storage::ReadUInt32LE(*other, offset)) == from;
  };
  const int32_t previous = static_cast<int32_t>(storage::ReadUInt32LE(*page, kPreviousLeafOffset));
  if (previous == found.leaf || !linked(found.leaf, previous, kNextLeafOffset))
    storage::RaiseDamage(kSource, u"index leaf page " + storage::Dec(found.leaf) + u" is not where its neighbours put it");
  for (;;) {
    // A leaf of another table's index (pages swapped or overwritten) would
    // answer for keys it was never given.
    if (static_cast<int32_t>(storage::ReadUInt32LE(*page, kIndexOwnerOffset)) != tdefPage)
      storage::RaiseDamage(kSource, u"index leaf page " + storage::Dec(pageNumber) + u" belongs to another table");
    const idx::IndexPageView entries(*page);
    // Entries of fewer than 5 bytes hold no key: a leaf with one is walked
    // whole, any other is searched.
    const bool searchable = idx::LeafEntriesAtLeastFive(store, pageNumber, page, entries);
    const int32_t used = entries.Used();
    const int32_t from = searchable ? entries.LowerBoundKeyPart(probe) : 0;
    // The insert of this key that may follow the check starts from here.
    if (searchable && pageNumber == found.leaf) idx::NoteLeafSearchPosition(store, pageNumber, page, from);
    for (int32_t s = from; s < used;) {
      const int32_t e = entries.End(s);
      const int32_t start = s;
      s = e;
      if (entries.Length(start, e) < 5) continue;
      const int32_t c = entries.CompareKeyPart(probe, start, e);
      if (c < 0) return;
      if (c == 0) {
        if (locators == nullptr) {
          *holds = true;
          return;
        }
        const int32_t pointer = entries.Trailer(start, e);
        locators->push_back(idx::RowLocator(static_cast<int32_t>(static_cast<uint32_t>(pointer) >> 8), pointer & 0xFF));
      }
    }
    // The leaf ended without a greater key: the run may go on in the next one.
    const int32_t next = storage::ReadUInt32LE(*page, kNextLeafOffset);
    if (next == 0) return;
    if (visited.empty()) visited.insert(pageNumber);
    if (!visited.insert(next).second) 
      storage::RaiseDamage(kSource, u"the index leaf chain returns to page " + storage::Dec(next));
    if (next < 0 || next >= totalPages)
      storage::RaiseMissingPage(kSource, next, u"index page " + storage::Dec(pageNumber), totalPages);
    if (!linked(pageNumber, next, kPreviousLeafOffset))
      storage::RaiseDamage(kSource, u"index leaf page " + storage::Dec(next) + u" does not lead back to page " +
                                        storage::Dec(pageNumber));
    page = store.HoldPage(next);
    pageNumber = next;
    if ((*page)[0] != kLeafPage) storage::RaiseDamagedPage(kSource, pageNumber, u"an index leaf page", (*page)[0]);
  }
}

bool IsPrintableAscii(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= 32 && c <= 126; });
}

// The search of IndexSeekLocators. With locators null it stops at the first
// entry that holds the key and sets holds instead.
// What a search sought: the keys of the values equal to the sought one, and
// how a stored value is keyed, so that a candidate row can be checked
// against the entry that named it.
struct SoughtKeys {
  std::vector<storage::Bytes> keys;
  int32_t columnType = 0;
  bool descending = false;
  idx::TextKeyState textKeys;
};

bool HoldsOwnKey(const SoughtKeys& sought, const rt::Variant& stored) {
  if (rt::IsNullOrEmpty(stored)) return false;
  const storage::Bytes own = idx::EncodeIndexColumnKey(sought.textKeys, stored, sought.columnType, sought.descending);
  return std::find(sought.keys.begin(), sought.keys.end(), own) != sought.keys.end();
}

bool SeekIndex(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
               const std::u16string& column, const rt::Variant& value, std::vector<std::u16string>* locators,
               bool* holds, SoughtKeys* sought = nullptr) {
  if (fileNumber <= 0 || totalPages <= 2) return false;
  if (table.TdefPage <= 0 || table.TdefPage >= totalPages) return false;
  if (IsNullOrEmpty(value)) return false;
  if (rt::UpperEquals(rt::Trim(table.Name), u"MSYSACCESSSTORAGE")) return false;
  const int32_t position = FindColumn(table, column);
  if (position < 0) return false;
  const storage::ColumnDescriptor& col = table.Columns[static_cast<size_t>(position)];

  idx::StorageIndexStore store(fileNumber, totalPages);
  const storage::PageRef held = idx::HoldTableDefinition(store, table.TdefPage);
  const storage::Bytes& tdef = *held;
  if (tdef.size() < static_cast<size_t>(kPageSize) || tdef[0] != 2) return false;
  struct Chosen {
    const storage::TableDescriptor& table;
    int32_t position;
    int32_t totalPages;
    int32_t rootPage = 0;
    bool descending = false;
  } chosen{table, position, totalPages};
  const bool located = idx::VisitRealIndexBlocks(tdef, [c = &chosen](const idx::RealIndexBlock& r) {
    if (r.keyColumns.size() != 1 || idx::KeyColumnPosition(c->table, r.keyColumns[0]) != c->position) return false;
    if (r.root <= 0 || r.root >= c->totalPages) return false;
    c->rootPage = r.root;
    // The order byte is the key column's ascending flag, as the index upkeep
    // writes and reads it: 0 marks a descending column.
    c->descending = r.keyFlags[0] == 0;
    return true;
  });
  if (!located || chosen.rootPage == 0) return false;
  const int32_t rootPage = chosen.rootPage;
  const bool descending = chosen.descending;

  // Keys are encoded with the tables fitted to this file, as the index
  // upkeep encodes them when it writes entries. Equal values may have more
  // than one key (signed zeros, forms of a text): each is sought. Where the
  // keys cannot be listed the index is not used and the caller scans.
  const std::optional<std::vector<storage::Bytes>> keys =
      idx::EqualValueKeys(store.TextKeys(), value, col.Type, descending);
  if (!keys) return false;
  for (const storage::Bytes& key : *keys) {
    SeekKey(store, totalPages, table.TdefPage, rootPage, key, locators, holds);
    if (holds && *holds) break;
  }
  if (sought) {
    sought->keys = *keys;
    sought->columnType = col.Type;
    sought->descending = descending;
    sought->textKeys = store.TextKeys();
  }
  return true;
}

}  // namespace

bool IndexSeekLocators(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
                       const std::u16string& column, const rt::Variant& value, std::vector<std::u16string>& locators) {
  locators.clear();
  return SeekIndex(fileNumber, totalPages, table, column, value, &locators, nullptr);
}

bool IndexSeekHolds(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
                    const std::u16string& column, const rt::Variant& value, bool& holds) {
  holds = false;
  return SeekIndex(fileNumber, totalPages, table, column, value, nullptr, &holds);
}

bool TableDef::FindRowsByColumnValue(const std::u16string& column, const rt::Variant& value,
                                     std::vector<std::vector<rt::Variant>>& rows, std::vector<std::u16string>& locators,
                                     bool& usedIndex) {
  rows.clear();
  locators.clear();
  usedIndex = false;
  TableReadWatch::NoteRead(*this);
  const int32_t position = FindColumn(Descriptor, column);
  if (position < 0) return false;
  const size_t at = static_cast<size_t>(position);

  auto db = Owner.lock();
  const bool stored = db && db->IsOpen && Descriptor.TdefPage > 0 && Descriptor.TdefPage < db->TotalPages;
  if (stored) {
    std::vector<std::u16string> candidates;
    SoughtKeys sought;
    if (SeekIndex(db->FileNumber, db->TotalPages, Descriptor, column, value, &candidates, nullptr, &sought)) {
      usedIndex = true;
      for (const std::u16string& locator : candidates) {
        int32_t page = 0, slot = 0;
        if (!idx::ParseRowLocator(locator, page, slot)) continue;
        // An entry names a live row of this table: anything else is damage,
        // never an answer.
        const storage::Bytes bytes =
            rows::ReadNamedRow(db->FileNumber, db->TotalPages, page, slot, Descriptor.TdefPage, kLookupSource);
        std::vector<rt::Variant> row = rows::RowDecoder::CrackJet4Row(db->FileNumber, db->TotalPages, bytes, Descriptor);
        if (at >= row.size()) storage::RaiseDamage(kLookupSource, u"the row at " + locator + u" lacks its columns");
        if (!ValuesMatch(row[at], value)) {
          // Keys that equal values share may also be those of other values;
          // a row whose own key is none of them was never given this entry.
          // (Texts outside printable ASCII are keyed by the locale, whose
          // keys other writers may make differently: not checked.)
          const bool checkable = !row[at].isString() || IsPrintableAscii(row[at].str());
          if (checkable && !HoldsOwnKey(sought, row[at]))
            storage::RaiseDamage(kLookupSource, u"an index entry does not hold the key of the row at " + locator);
          continue;
        }
        rows.push_back(std::move(row));
        locators.push_back(locator);
      }
      return !rows.empty();
    }
  }

  std::vector<std::u16string> allLocators;
  std::vector<std::vector<rt::Variant>> all;
  if (stored) {
    all = idx::ScanTableRows(db->FileNumber, db->TotalPages, Descriptor, allLocators);
  } else if (MemoryRows) {
    all = *MemoryRows;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (at >= all[i].size() || !ValuesMatch(all[i][at], value)) continue;
    rows.push_back(std::move(all[i]));
    if (i < allLocators.size()) locators.push_back(allLocators[i]);
  }
  return !rows.empty();
}

}  // namespace objects
