// Stored table and column properties. Lookup properties of foreign-key
// columns: the property block in the LvProp
// column of a table's MSysObjects row gives every column on the foreign side
// of a relationship a combo box over the related table.
//
// Block layout (little-endian; text UTF-16LE; lengths in bytes): signature
// "MR2\0"; a name chunk (length u32, type u16 0x80, names as u16 length +
// text); then property chunks (length u32, type u16 0 for the table, 1 for a
// column, block-name length u32 = 6 + name bytes, name length u16, name)
// holding entries (length u16, flag u8, data type u8, name index u16, value
// length u16, value).
//
// A refresh replaces only the lookup properties of the affected columns and
// keeps every other stored property, and it writes only when the bytes change.
// A field property written on a stored table replaces that one entry of its
// column the same way.
#include <array>
#include <cstring>
#include <functional>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"

namespace objects {

namespace {

// Edits a table's stored LvProp bytes by turning them into names and chunks and back again.
// RefreshLookupProperties, DropFieldProperties and WriteFieldProperty each pass a callback to
// UpdateTablePropertyBlock, which runs it on the matching MSysObjects rows within a catalog
// transaction and stores a result that differs. The callbacks edit what ParseBlock returns and
// hand it to Serialize; a refresh of a table with no block takes its bytes from
// BuildLookupPropertyBlob instead. Entries carry their names as text while in memory, so a name
// has to be in the block's name list before Serialize can give it an index.
constexpr std::array<std::u16string_view, 7> kLookupNames = {u"DisplayControl", u"RowSourceType", u"RowSource",
                                                             u"BoundColumn",    u"ColumnCount",   u"ColumnWidths",
                                                             u"LimitToList"};
constexpr uint8_t kSignature[4] = {0x4D, 0x52, 0x32, 0x00};

// The name is held as text, not as the stored index, so entries stay valid while the name list
// grows or shrinks. The value stays as raw bytes that dataType says how to read, and flag is only
// carried through.
struct PropEntry {
  uint8_t flag = 0;
  uint8_t dataType = 0;
  std::u16string name;
  storage::Bytes value;
};
// Either entries or raw is in use. A non-empty raw holds the whole chunk including its 6 head
// bytes, and Serialize then ignores the other members.
struct PropChunk {
  uint16_t type = 0;
  std::u16string name;
  std::vector<PropEntry> entries;
  storage::Bytes raw;  // chunks of other types, kept as they are
};
// The position of a name in names is the index that stored entries use; raw chunks keep their old
// bytes, so reordering names would not carry over to them.
struct PropBlock {
  std::vector<std::u16string> names;
  std::vector<PropChunk> chunks;
};

// False when the bytes are not a block this code understands.
bool ParseBlock(const storage::Bytes& b, PropBlock& out) {
  if (b.size() < 4 || !std::equal(kSignature, kSignature + 4, b.begin())) return false;
  size_t pos = 4;
  bool haveNames = false;
  while (pos < b.size()) {
    if (pos + 6 > b.size()) return false;
    const uint32_t len = static_cast<uint32_t>(storage::Le32(&b[pos]));
    const uint16_t type = storage::Le16(&b[pos + 4]);
    // The length counts the 6 head bytes, so a smaller one is malformed; a length of 0 would also
    // leave pos where it is and the loop would not end.
    if (len < 6 || pos + len > b.size()) return false;
    const size_t end = pos + len;
    if (type == 0x80) {
      size_t p = pos + 6;
      while (p < end) {
        if (p + 2 > end) return false;
        const uint16_t n = storage::Le16(&b[p]);
        if (p + 2 + n > end) return false;
        out.names.push_back(Utf16At(b, p + 2, n));
        p += 2 + n;
      }
      haveNames = true;
    } else if (type == 0 || type == 1) {
      // Entries refer to names by index, so the name chunk has to come first. The 12 bytes are the
      // 6 of the chunk head, the u32 block-name length and the u16 name length. The u32 is not
      // checked here, since Serialize works it out again.
      if (!haveNames || pos + 12 > end) return false;
      PropChunk c;
      c.type = type;
      const uint16_t nameBytes = storage::Le16(&b[pos + 10]);
      size_t p = pos + 12;
      if (p + nameBytes > end) return false;
      c.name = Utf16At(b, p, nameBytes);
      p += nameBytes;
      while (p < end) {
        if (p + 8 > end) return false;
        const uint16_t elen = storage::Le16(&b[p]);
        const uint16_t index = storage::Le16(&b[p + 4]);
        const uint16_t vlen = storage::Le16(&b[p + 6]);
        // The entry must cover its 8 head bytes and its value, stay inside the chunk and point at
        // a known name. With vlen 2, for example, elen must be at least 10.
        if (elen < 8 || p + elen > end || 8u + vlen > elen || index >= out.names.size()) return false;
        PropEntry e;
        e.flag = b[p + 2];
        e.dataType = b[p + 3];
        e.name = out.names[index];
        e.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p + 8),
                       b.begin() + static_cast<std::ptrdiff_t>(p + 8 + vlen));
        c.entries.push_back(std::move(e));
        // The step uses the entry's own length, which may exceed 8 + vlen; such extra bytes are
        // skipped and do not come back when the block is written.
        p += elen;
      }
      out.chunks.push_back(std::move(c));
    } else {
      PropChunk c;
      c.type = type;
      // The copy starts at pos, not after the head, so Serialize can put the chunk back without
      // knowing its type.
      c.raw.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(end));
      out.chunks.push_back(std::move(c));
    }
    pos = end;
  }
  // A signature with no name chunk after it is refused as well.
  return haveNames;
}

void Append16(storage::Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(storage::Bytes& b, uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
void AppendText(storage::Bytes& b, std::u16string_view s) {
  for (char16_t c : s) Append16(b, c);
}

// Writes one name chunk, then the chunks in their order. All lengths and name indexes are computed
// afresh, so callers may change names and entries freely as long as every entry's name is in
// block.names.
storage::Bytes Serialize(const PropBlock& block) {
  storage::Bytes b(kSignature, kSignature + 4);
  storage::Bytes names;
  for (const auto& n : block.names) {
    Append16(names, static_cast<uint32_t>(2 * n.size()));
    AppendText(names, n);
  }
  Append32(b, static_cast<uint32_t>(6 + names.size()));
  Append16(b, 0x80);
  b.insert(b.end(), names.begin(), names.end());
  // The comparison is exact, and a name that is not listed comes out as index 0, which would file
  // the entry under the first name. MergeLookups and WriteFieldProperty therefore add missing
  // names before calling Serialize.
  auto indexOf = [&](const std::u16string& name) {
    for (size_t i = 0; i < block.names.size(); ++i)
      if (block.names[i] == name) return static_cast<uint32_t>(i);
    return uint32_t{0};
  };
  for (const PropChunk& c : block.chunks) {
    if (!c.raw.empty()) {
      b.insert(b.end(), c.raw.begin(), c.raw.end());
      continue;
    }
    storage::Bytes body;
    for (const PropEntry& e : c.entries) {
      Append16(body, static_cast<uint32_t>(8 + e.value.size()));
      body.push_back(e.flag);
      body.push_back(e.dataType);
      Append16(body, indexOf(e.name));
      Append16(body, static_cast<uint32_t>(e.value.size()));
      body.insert(body.end(), e.value.begin(), e.value.end());
    }
    const uint32_t nameBytes = static_cast<uint32_t>(2 * c.name.size());
    // The body is built first because its size goes into the head. Column SID with one entry
    // holding 16 value bytes gives 12 + 6 + 24 = 42.
    Append32(b, 12 + nameBytes + static_cast<uint32_t>(body.size()));
    Append16(b, c.type);
    Append32(b, 6 + nameBytes);
    Append16(b, nameBytes);
    AppendText(b, c.name);
    b.insert(b.end(), body.begin(), body.end());
  }
  return b;
}

bool IsLookupName(const std::u16string& n) {
  for (auto l : kLookupNames)
    if (rt::TextEquals(n, l)) return true;
  return false;
}

std::u16string EntryText(const PropEntry& e) { return Utf16At(e.value, 0, e.value.size()); }

// A column whose stored lookup is the combo box over a table that relationships make.
bool HasRelationshipLookup(const PropChunk& c) {
  // Both marks are required, so a column with another control or another kind of row source keeps
  // its lookup when no relationship lists it.
  bool combo = false, table = false;
  for (const PropEntry& e : c.entries) {
    if (rt::TextEquals(e.name, u"DisplayControl") && e.value.size() == 2 && storage::Le16(e.value.data()) == 111)
      combo = true;
    if (rt::TextEquals(e.name, u"RowSourceType") && EntryText(e) == u"Table/Query") table = true;
  }
  return combo && table;
}

// The stored type of a value: the property's own when it has one this code
// writes, else the one the value's kind gives.
uint8_t EntryType(const rt::Variant& value, int stored) {
  // WriteFieldProperty passes -1 when the property is not stored yet, which falls through to the
  // value's kind. A stored type wins otherwise: a Long 5 assigned to a property of type 10 is
  // stored as the text "5".
  switch (stored) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 10: case 12: return static_cast<uint8_t>(stored);
    default: break;
  }
  switch (value.type()) {
    case rt::VarType::Boolean: return 1;
    // Only a byte array becomes 11, the type whose value EntryOf copies without conversion.
    case rt::VarType::Byte: return value.isByteArray() ? 11 : 2;
    case rt::VarType::Integer: return 3;
    case rt::VarType::Long: return 4;
    case rt::VarType::Single: return 6;
    case rt::VarType::Double: case rt::VarType::Currency: case rt::VarType::Decimal: return 7;
    case rt::VarType::Date: return 8;
    default: return 10;
  }
}

// One entry holding the value as the data type says; texts of more than 255
// characters are stored as memo.
PropEntry EntryOf(uint8_t dataType, std::u16string_view name, const rt::Variant& value) {
  PropEntry e;
  e.dataType = dataType;
  e.name = std::u16string(name);
  // Appends the low bytes first, so 111 in two bytes becomes 6F 00. The casts to unsigned at the
  // calls keep the bit pattern of negative values, so -1 gives FF FF.
  auto bits = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) e.value.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  switch (dataType) {
    case 1: e.value = {static_cast<uint8_t>(rt::ToBoolean(value) ? 1 : 0)}; break;
    case 2: e.value = {rt::ToByte(value)}; break;
    case 3: bits(static_cast<uint16_t>(rt::ToInteger(value)), 2); break;
    case 4: bits(static_cast<uint32_t>(rt::ToLong(value)), 4); break;
    case 6: {
      const float f = rt::ToSingle(value);
      uint32_t u;
      // Copies the bit pattern of the float; a cast to an integer would round the number instead.
      std::memcpy(&u, &f, sizeof u);
      bits(u, 4);
      break;
    }
    case 7:
    case 8: {
      const double d = dataType == 8 ? rt::ToDate(value) : rt::ToDouble(value);
      uint64_t u;
      std::memcpy(&u, &d, sizeof u);
      bits(u, 8);
      break;
    }
    case 11: e.value = value.bytes().bytes; break;
    default: {
      const std::u16string text = rt::ToText(value);
      // The limit counts UTF-16 units, not bytes. A type already 12 stays 12 for short texts, so a
      // memo property does not turn into text when it shrinks.
      if (text.size() > 255) e.dataType = 12;
      AppendText(e.value, text);
      break;
    }
  }
  // An entry's length is 16 bits wide.
  if (e.value.size() > 0xFFFF - 8)
    rt::Raise(rt::OnBase(3163), u"Property.Value",
              u"The field is too small to accept the amount of data you attempted to add.");
  // The 8 head bytes count towards the 65535 limit, leaving 65527 for the value: 32763 UTF-16
  // units (65526 bytes) fit, one more does not.
  return e;
}

// Order and data types match what BuildLookupPropertyBlob writes. A refresh that follows a fresh
// block thus arrives at the same bytes, and UpdateTablePropertyBlock has nothing to write.
std::vector<PropEntry> LookupEntries(const Database::LookupColumn& l) {
  return {EntryOf(3, u"DisplayControl", int16_t{111}), EntryOf(10, u"RowSourceType", u"Table/Query"),
          EntryOf(12, u"RowSource", l.RowSource),      EntryOf(3, u"BoundColumn", int16_t{1}),
          EntryOf(3, u"ColumnCount", l.ColumnCount),   EntryOf(10, u"ColumnWidths", l.ColumnWidths),
          EntryOf(1, u"LimitToList", true)};
}

// The new LvProp value: stored holds the current value (Null when none).
rt::Variant MergeLookups(const rt::Variant& stored, const std::vector<Database::LookupColumn>& list) {
  // An empty byte array counts as no block, the same as Null.
  const bool hasStored = stored.isByteArray() && !stored.bytes().bytes.empty();
  PropBlock block;
  if (!hasStored || !ParseBlock(stored.bytes().bytes, block)) {
    if (list.empty()) return stored;  // nothing to add, and nothing of it can be told apart
    return rt::Variant::FromBytes(Database::BuildLookupPropertyBlob(list));
  }
  for (PropChunk& c : block.chunks) {
    // The table's own chunk and raw chunks are left alone.
    if (c.type != 1 || !c.raw.empty()) continue;
    bool listed = false;
    for (const auto& l : list) listed = listed || rt::TextEquals(l.Column, c.name);
    // A listed column gets its lookup rebuilt below. An unlisted one loses it only if it looks
    // like the kind relationships make, which is how the lookup of a deleted relationship
    // disappears.
    if (!listed && !HasRelationshipLookup(c)) continue;
    // Entries such as Caption on the same column stay, in their order.
    std::erase_if(c.entries, [](const PropEntry& e) { return IsLookupName(e.name); });
  }
  // A column left without entries loses its chunk; the table chunk may stay empty.
  std::erase_if(block.chunks, [](const PropChunk& c) { return c.type == 1 && c.raw.empty() && c.entries.empty(); });
  for (const auto& l : list) {
    PropChunk* target = nullptr;
    for (PropChunk& c : block.chunks)
      if (c.type == 1 && c.raw.empty() && rt::TextEquals(c.name, l.Column)) target = &c;
    if (!target) {
      block.chunks.push_back(PropChunk{1, l.Column, {}, {}});
      // The pointer is taken after push_back, because growing the vector can move the chunks.
      target = &block.chunks.back();
    }
    for (PropEntry& e : LookupEntries(l)) target->entries.push_back(std::move(e));
  }
  // The names must match exactly, as indexOf in Serialize compares exactly; a differently cased
  // name already in the block does not serve.
  for (auto n : kLookupNames) {
    bool present = false;
    for (const auto& have : block.names) present = present || have == n;
    if (!present && !list.empty()) block.names.emplace_back(n);
  }
  // Lookup names no entry uses any more go (entries are re-indexed when
  // written; chunks kept as raw bytes may hold indexes, so then nothing moves).
  bool raw = false;
  for (const PropChunk& c : block.chunks) raw = raw || !c.raw.empty();
  if (!raw)
    std::erase_if(block.names, [&](const std::u16string& n) {
      // Names other than the lookup ones stay even when no entry uses them.
      if (!IsLookupName(n)) return false;
      for (const PropChunk& c : block.chunks)
        for (const PropEntry& e : c.entries)
          if (e.name == n) return false;
      return true;
    });
  // An empty table chunk does not count as content. Removing the last lookup from a block that
  // held nothing else therefore gives Null rather than a block of bare heads.
  bool anything = false;
  for (const PropChunk& c : block.chunks) anything = anything || !c.entries.empty() || !c.raw.empty();
  if (!anything) return rt::Variant::Null();
  return rt::Variant::FromBytes(Serialize(block));
}

}  // namespace

// The buffer must already be long enough, as bytes are set in place and not appended. pos moves
// past what was written, so calls can follow one another; 0x1234 is written as 34 12.
void Database::WritePropUInt16(storage::Bytes& b, int64_t& pos, int64_t value) {
  b[static_cast<size_t>(pos)] = static_cast<uint8_t>(value & 0xFF);
  b[static_cast<size_t>(pos + 1)] = static_cast<uint8_t>((value >> 8) & 0xFF);
  pos += 2;
}
void Database::WritePropUInt32(storage::Bytes& b, int64_t& pos, int64_t value) {
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(pos + i)] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
  pos += 4;
}
void Database::WritePropUtf16(storage::Bytes& b, int64_t& pos, std::u16string_view text) {
  for (char16_t c : text) WritePropUInt16(b, pos, c);
}
namespace {

// An entry's head: its whole length (the 8 head bytes and the value), a zero
// byte, the data type, the name's index and the value's length.
void WritePropEntryHead(storage::Bytes& b, int64_t& pos, uint8_t dataType, int32_t nameIndex, int64_t valueSize) {
  // For the text "Security" the value is 16 bytes, so the length written here is 24 and the last
  // field of the head is 16.
  Database::WritePropUInt16(b, pos, 8 + valueSize);
  b[static_cast<size_t>(pos++)] = 0;
  b[static_cast<size_t>(pos++)] = dataType;
  Database::WritePropUInt16(b, pos, nameIndex);
  Database::WritePropUInt16(b, pos, valueSize);
}

}  // namespace

void Database::WriteTextProperty(storage::Bytes& b, int64_t& pos, uint8_t dataType, int32_t nameIndex,
                                 std::u16string_view text) {
  WritePropEntryHead(b, pos, dataType, nameIndex, 2 * static_cast<int64_t>(text.size()));
  WritePropUtf16(b, pos, text);
}
void Database::WriteIntegerProperty(storage::Bytes& b, int64_t& pos, int32_t nameIndex, int32_t value) {
  WritePropEntryHead(b, pos, 3, nameIndex, 2);
  WritePropUInt16(b, pos, value);
}
void Database::WriteBooleanProperty(storage::Bytes& b, int64_t& pos, int32_t nameIndex, bool value) {
  WritePropEntryHead(b, pos, 1, nameIndex, 1);
  b[static_cast<size_t>(pos++)] = value ? 1 : 0;
}

// Computes the full size first, then fills a zeroed buffer through pos. The size sums and the
// writes below must change together, or pos will not end at the buffer's end.
storage::Bytes Database::BuildLookupPropertyBlob(const std::vector<LookupColumn>& list) {
  int64_t namesLength = 6;
  for (auto n : kLookupNames) namesLength += 2 + 2 * static_cast<int64_t>(n.size());
  std::vector<int64_t> chunkLength;
  int64_t total = 4 + namesLength + 12;
  for (const auto& l : list) {
    // In order: chunk head, block name, DisplayControl (8 + 2), RowSourceType (8 + 22), RowSource,
    // BoundColumn, ColumnCount, ColumnWidths and LimitToList (8 + 1). For ObjectId with a
    // 37-character RowSource and widths "0;1440" that is 6 + 22 + 10 + 30 + 82 + 10 + 10 + 20 + 9
    // = 199.
    const int64_t len = 6 + (6 + 2 * static_cast<int64_t>(l.Column.size())) + 10 + 30 +
                        (8 + 2 * static_cast<int64_t>(l.RowSource.size())) + 10 + 10 +
                        (8 + 2 * static_cast<int64_t>(l.ColumnWidths.size())) + 9;
    chunkLength.push_back(len);
    total += len;
  }
  storage::Bytes b(static_cast<size_t>(total), 0);
  int64_t pos = 0;
  for (uint8_t c : kSignature) b[static_cast<size_t>(pos++)] = c;
  WritePropUInt32(b, pos, namesLength);
  WritePropUInt16(b, pos, 0x80);
  for (auto n : kLookupNames) {
    WritePropUInt16(b, pos, 2 * static_cast<int64_t>(n.size()));
    WritePropUtf16(b, pos, n);
  }
  // A table chunk with an empty name and no entries: 12 bytes in all, with 6 as the block-name
  // length.
  WritePropUInt32(b, pos, 12);
  WritePropUInt16(b, pos, 0);
  WritePropUInt32(b, pos, 6);
  WritePropUInt16(b, pos, 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& l = list[i];
    WritePropUInt32(b, pos, chunkLength[i]);
    WritePropUInt16(b, pos, 1);
    WritePropUInt32(b, pos, 6 + 2 * static_cast<int64_t>(l.Column.size()));
    WritePropUInt16(b, pos, 2 * static_cast<int64_t>(l.Column.size()));
    WritePropUtf16(b, pos, l.Column);
    // The index arguments 0 to 6 are positions in kLookupNames, so reordering that array would
    // attach these values to the wrong names.
    WriteIntegerProperty(b, pos, 0, 111);
    WriteTextProperty(b, pos, 10, 1, u"Table/Query");
    WriteTextProperty(b, pos, 12, 2, l.RowSource);
    WriteIntegerProperty(b, pos, 3, 1);
    WriteIntegerProperty(b, pos, 4, l.ColumnCount);
    WriteTextProperty(b, pos, 10, 5, l.ColumnWidths);
    WriteBooleanProperty(b, pos, 6, true);
  }
  return b;
}

void Database::RefreshLookupProperties(const std::u16string& tableName) {
  const std::u16string table = rt::Trim(tableName);
  // Called before the early returns, so the change is noted even when no lookup gets written.
  TableReadWatch::NoteChange(table);
  if (table.empty() || FileNumber <= 0 || TotalPages <= 0 || ReadOnly || !TableDefs) return;
  if (!TableDefs->Find(u"MSYSOBJECTS")) return;

  std::vector<LookupColumn> list;
  for (const auto& rel : ReadCatalogRelations()) {
    // Only relationships in which this table is the foreign side give it lookups.
    if (!rt::TextEquals(rt::Trim(rel->ForeignTable), table) || rel->Fields->items().Count() == 0) continue;
    for (const auto& f : rel->Fields->items()) {
      const std::u16string t = rt::Trim(rel->Table), fk = rt::Trim(f->ForeignName), k = rt::Trim(f->Name);
      if (t.empty() || fk.empty() || k.empty()) continue;
      auto primary = TableDefs->Find(t);
      if (!primary) continue;
      // Picks the column shown beside the key: the first of type 10 or 12 that is not the key,
      // else the first other column of any type. Id (4), Qty (4), Name (10) gives Name; Id, Qty
      // gives Qty; Id alone leaves display null.
      const storage::ColumnDescriptor* display = nullptr;
      for (const auto& c : primary->Descriptor.Columns)
        if (!display && !rt::TextEquals(c.Name, k) && (c.Type == 10 || c.Type == 12)) display = &c;
      for (const auto& c : primary->Descriptor.Columns)
        if (!display && !rt::TextEquals(c.Name, k)) display = &c;
      LookupColumn l;
      l.Column = fk;
      if (display) {
        l.RowSource = u"SELECT [" + t + u"].[" + k + u"], [" + t + u"].[" + display->Name + u"] FROM [" + t + u"];";
        l.ColumnCount = 2;
        // The first width belongs to the key, so 0 hides it and the display column is what shows,
        // while BoundColumn 1 still makes the key the value.
        l.ColumnWidths = u"0;1440";
      } else {
        l.RowSource = u"SELECT [" + t + u"].[" + k + u"] FROM [" + t + u"];";
        l.ColumnCount = 1;
        l.ColumnWidths = u"1440";
      }
      // A column keeps one lookup even if several relationships use it, and the last one read
      // wins. Two list items for one column would make MergeLookups put the seven entries into its
      // chunk twice.
      auto same = std::find_if(list.begin(), list.end(), [&](const LookupColumn& e) { return rt::TextEquals(e.Column, fk); });
      if (same != list.end()) *same = l;
      else list.push_back(l);
    }
  }

  // Also runs with an empty list, since that is how MergeLookups gets to remove lookups whose
  // relationship is gone.
  UpdateTablePropertyBlock(table, u"Database.RefreshLookupProperties",
                           [&](const rt::Variant& stored) { return MergeLookups(stored, list); });
}

void Database::UpdateTablePropertyBlock(const std::u16string& table, std::u16string_view source,
                                        const std::function<rt::Variant(const rt::Variant&)>& change) {
  auto objectsTable = TableDefs ? TableDefs->Find(u"MSYSOBJECTS") : nullptr;
  if (!objectsTable) return;
  // The update works on a copy of the descriptor, put back after the loop. If change raises, as
  // the one from WriteFieldProperty can, neither the shared descriptor is replaced nor Commit
  // reached.
  storage::TableDescriptor d = objectsTable->Descriptor;
  const int cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE"), cProp = ColumnOf(d, u"LVPROP");
  if (cName < 0 || cType < 0 || cProp < 0) return;
  CatalogTransaction tx(*this);
  CatalogRows all = ReadCatalogRows(*this, d);
  for (size_t i = 0; i < all.rows.size(); ++i) {
    std::vector<rt::Variant> row = all.rows[i];
    // Type and name must both match, so an object of another type with the same name is not
    // touched.
    if (CatalogLong(row[static_cast<size_t>(cType)]) != 1 ||
        !rt::TextEquals(CatalogText(row[static_cast<size_t>(cName)]), table))
      continue;
    const rt::Variant stored = row[static_cast<size_t>(cProp)];
    const rt::Variant merged = change(stored);
    const bool storedHas = stored.isByteArray() && !stored.bytes().bytes.empty();
    const bool mergedHas = merged.isByteArray() && !merged.bytes().bytes.empty();
    // Null and an empty byte array both count as nothing stored, so going from one to the other is
    // no change; two real blocks are compared byte by byte.
    if (storedHas == mergedHas && (!storedHas || stored.bytes().bytes == merged.bytes().bytes)) continue;
    row[static_cast<size_t>(cProp)] = merged;
    // Flags LvProp as the only column that differs, for UpdateRowAt.
    std::vector<bool> changed(row.size(), false);
    changed[static_cast<size_t>(cProp)] = true;
    catalog::UpdateRowAt(FileState(), TotalPages, d, all.locators[i], row, source, &changed);
  }
  objectsTable->Descriptor = d;
  tx.Commit();
}

void Database::DropFieldProperties(const std::u16string& table, const std::u16string& column) {
  if (FileNumber <= 0 || TotalPages <= 0 || ReadOnly || rt::Trim(table).empty()) return;
  UpdateTablePropertyBlock(table, u"Database.DropFieldProperties", [&](const rt::Variant& stored) {
    PropBlock block;
    // Returning the value unchanged makes UpdateTablePropertyBlock skip the write, so a block that
    // cannot be parsed stays as it is.
    if (!stored.isByteArray() || !ParseBlock(stored.bytes().bytes, block)) return stored;
    const size_t before = block.chunks.size();
    std::erase_if(block.chunks, [&](const PropChunk& c) { return c.type == 1 && rt::TextEquals(c.name, column); });
    // With no chunk for the column the stored bytes are returned as they are, not a new
    // serialization that might differ from them. Names that only the dropped column used stay in
    // the name list.
    return block.chunks.size() == before ? stored : rt::Variant::FromBytes(Serialize(block));
  });
}

void Database::WriteFieldProperty(const std::u16string& table, const std::u16string& column, std::u16string_view name,
                                  const rt::Variant& value) {
  TableReadWatch::NoteChange(rt::Trim(table));
  if (FileNumber <= 0 || TotalPages <= 0 || ReadOnly || rt::Trim(table).empty()) return;
  UpdateTablePropertyBlock(table, u"Property.Value", [&](const rt::Variant& stored) {
    PropBlock block;
    const bool hasStored = stored.isByteArray() && !stored.bytes().bytes.empty();
    // A block this code cannot take apart is not overwritten.
    if (hasStored && !ParseBlock(stored.bytes().bytes, block))
      rt::Raise(rt::OnBase(3270), u"Property.Value", u"The stored properties of table '" + table + u"' cannot be read.");
    // A new block starts with an empty table chunk, as the blocks of BuildLookupPropertyBlob do.
    if (!hasStored) block.chunks.push_back(PropChunk{0, u"", {}, {}});
    PropChunk* target = nullptr;
    for (PropChunk& c : block.chunks)
      if (c.type == 1 && c.raw.empty() && rt::TextEquals(c.name, column)) target = &c;
    if (!target) {
      block.chunks.push_back(PropChunk{1, column, {}, {}});
      target = &block.chunks.back();
    }
    // The old type has to be read before the erase below, which removes the entry holding it.
    int storedType = -1;
    auto& entries = target->entries;
    for (const PropEntry& e : entries)
      if (rt::TextEquals(e.name, name)) storedType = e.dataType;
    std::erase_if(entries, [&](const PropEntry& e) { return rt::TextEquals(e.name, name); });
    // Null or Empty removes the property; a name the block lacks is added.
    if (!value.isNull() && !value.isEmpty()) {
      // The replaced entry goes to the end of the column's entries, not back to its old place.
      entries.push_back(EntryOf(EntryType(value, storedType), name, value));
      bool present = false;
      // Checks the spelling the entry really carries, so that indexOf finds it when the block is
      // serialized.
      for (const auto& have : block.names) present = present || have == entries.back().name;
      if (!present) block.names.push_back(entries.back().name);
    }
    return rt::Variant::FromBytes(Serialize(block));
  });
}

}  // namespace objects
