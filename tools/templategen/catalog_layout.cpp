/*
 * Turns table descriptions and values into stored bytes: a definition page, rows, usage-map rows
 * and data pages. TableDefPage fills a descriptor and leaves the encoding to the engine's writer,
 * while PackRow encodes a row itself, using StoredText for text. DataPage then places finished
 * rows, whether they come from PackRow or InlineMapRow, without looking inside them. The functions
 * share no state and return new buffers, so a caller may use them in any order that has the rows
 * ready before their page.
 */
#include "tools/templategen/catalog_layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/catalog/tdef_writer.h"
#include "engine/rows/row_format.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map_format.h"

namespace templategen {

using storage::Bytes;
using storage::PutLe16;
using storage::PutLe32;
namespace tdef = storage::tdef;
namespace datapage = storage::datapage;

namespace {

// Low byte first; bits above the sixteenth are dropped.
void Append16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Compressed text is the marker FF FE and one byte per character, so "Tables" takes 8 bytes. One
// character of 0 or above 255 makes the whole text fall back to two bytes per character without a
// marker. Empty text still yields at least one byte: the marker, or a single 0.
Bytes StoredText(const std::u16string& text, bool compressed) {
  Bytes out;
  if (compressed && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 1 && c <= 255; })) {
    out = {0xFF, 0xFE};
    for (char16_t c : text) out.push_back(static_cast<uint8_t>(c));
    return out;
  }
  for (char16_t c : text) Append16(out, c);
  if (out.empty()) out.push_back(0);
  return out;
}

}  // namespace

Bytes TableDefPage(const TableSpec& table, int32_t rowCount) {
  // The definition is the table definition writer's own image: the template
  // and every definition the engine writes later cannot drift apart.
  storage::TableDescriptor d;
  d.Name = table.name;
  d.TdefPage = table.tdefPage;
  d.TableType = tdef::kSystemTable;
  d.RowCount = rowCount;
  d.FirstDataPage = table.dataPage;
  int16_t varColumns = 0;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnSpec& c = table.columns[i];
    storage::ColumnDescriptor column;
    column.Name = c.name;
    column.Type = c.type;
    // A column's number is its position in the spec, which must also be the order of the values
    // given to PackRow.
    column.ColumnNumber = column.ColumnIndex = static_cast<int16_t>(i);
    column.IsFixed = c.fixed;
    column.VarIndex = c.fixed ? 0 : c.varIndex;
    column.FixedOffset = c.fixed ? c.fixedOffset : 0;
    column.Length = c.length;
    column.IsCompressedUnicode = c.compressed;
    column.TableName = table.name;
    if (!c.fixed) ++varColumns;
    d.Columns.push_back(std::move(column));
  }
  d.ColumnCount = static_cast<int16_t>(d.Columns.size());
  d.VarColumnCount = varColumns;
  Bytes def = catalog::BuildTdefImage(d, catalog::TdefFormat{}, table.usageMapPointer, table.freeMapPointer, {});
  const auto length = static_cast<uint32_t>(def.size());
  // Checked before the subtraction below, which is unsigned and would wrap for a longer
  // definition.
  if (length > static_cast<uint32_t>(storage::page::kPageSize)) throw std::length_error("definition too long");
  // No continuation page: the definition has to fit on this one.
  PutLe32(&def[tdef::kNextPage], 0);
  PutLe16(&def[tdef::kFreeBytes], storage::page::kPageSize - length);
  def.resize(storage::page::kPageSize, 0);
  return def;
}

Bytes PackRow(const TableSpec& table, const std::vector<Value>& values) {
  const auto& cols = table.columns;
  int32_t fixedLength = 0;
  int32_t varCount = 0;
  for (const auto& c : cols) {
    // Takes the furthest end, not a sum or the last column, since columns need not be in offset
    // order. MSysQueries ends at 1, 3 and 7, which gives 7 bytes.
    if (c.fixed && c.type != rows::coltype::kBoolean)
      fixedLength = std::max<int32_t>(fixedLength, c.fixedOffset + c.length);
    if (!c.fixed) ++varCount;
  }
  Bytes fixed(static_cast<size_t>(fixedLength), 0);
  Bytes mask((cols.size() + 7) / 8, 0);
  std::vector<Bytes> variable(static_cast<size_t>(varCount));
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColumnSpec& c = cols[i];
    // Throws std::out_of_range when there are fewer values than columns; surplus values are
    // ignored.
    const Value& v = values.at(i);
    const uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
    // For a yes/no column the mask bit is the value itself, so it has no Null: a missing value
    // reads as false. Only a nonzero int32_t sets the bit.
    if (c.type == rows::coltype::kBoolean) {
      if (const auto* b = std::get_if<int32_t>(&v); b && *b != 0) mask[i / 8] |= bit;
      continue;
    }
    // A Null leaves its mask bit clear. A fixed column keeps its zero bytes, and a variable one
    // stays empty.
    if (std::holds_alternative<std::monostate>(v)) continue;
    mask[i / 8] |= bit;
    Bytes stored;
    // The value's C++ type picks the width, not the column's type, so the caller must match them.
    if (const auto* n = std::get_if<int32_t>(&v)) {
      stored.resize(4);
      PutLe32(stored.data(), static_cast<uint32_t>(*n));
    } else if (const auto* s = std::get_if<int16_t>(&v)) {
      stored.resize(2);
      PutLe16(stored.data(), static_cast<uint16_t>(*s));
    } else if (const auto* d = std::get_if<double>(&v)) {
      stored.resize(8);
      std::memcpy(stored.data(), d, 8);
    } else if (const auto* t = std::get_if<std::u16string>(&v)) {
      stored = StoredText(*t, c.compressed);
    } else {
      stored = std::get<Bytes>(v);
    }
    if (c.fixed) {
      for (size_t k = 0; k < stored.size() && k < static_cast<size_t>(c.length); ++k)
        fixed.at(static_cast<size_t>(c.fixedOffset) + k) = stored[k];
    } else {
      // Placed by varIndex, so the stored order may differ from the column order.
      variable.at(static_cast<size_t>(c.varIndex)) = std::move(stored);
    }
  }
  // Stored order: column count, fixed bytes, variable data, end-of-data word, start offsets,
  // variable count, mask. The "Tables" row has 2 + 30 bytes, then Name at 32 to 39 and Owner at 40
  // to 41. The end-of-data word is at 42, the count at 66 and the mask at 68, 71 bytes in all.
  Bytes row;
  Append16(row, static_cast<uint32_t>(cols.size()));
  row.insert(row.end(), fixed.begin(), fixed.end());
  std::vector<uint32_t> starts;
  for (const Bytes& b : variable) {
    // An empty column gets the same start as its successor, which is how a reader sees a length of
    // 0.
    starts.push_back(static_cast<uint32_t>(row.size()));
    row.insert(row.end(), b.begin(), b.end());
  }
  if (varCount > 0) {
    Append16(row, static_cast<uint32_t>(row.size()));  // end-of-data word: its own offset
    for (int32_t j = varCount - 1; j >= 0; --j) Append16(row, starts[static_cast<size_t>(j)]);
    Append16(row, static_cast<uint32_t>(varCount));
  }
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

Bytes InlineMapRow(int32_t markedPage) {
  namespace um = storage::usagemap;
  Bytes row(um::kNewInlineRowLength, 0);
  row[um::kMapType] = um::kInline;
  PutLe32(&row[um::kInlineFirstPage], 0);
  // The map starts at page 0, so the page number is the bit number: page 10 sets bit 2 of the
  // second bitmap byte. A page past the bitmap's end makes at() throw.
  row.at(static_cast<size_t>(um::kInlineBitmap + markedPage / 8)) |= static_cast<uint8_t>(1u << (markedPage % 8));
  return row;
}

Bytes DataPage(int32_t owner, const std::vector<Bytes>& rows) {
  const int32_t size = storage::page::kPageSize;
  Bytes page = storage::PageWriter::NewPageImage(storage::page::kTypeData, owner);
  int32_t top = size;
  for (size_t i = 0; i < rows.size(); ++i) {
    top -= static_cast<int32_t>(rows[i].size());
    std::memcpy(&page[static_cast<size_t>(top)], rows[i].data(), rows[i].size());
    // Slot i holds the start of row i. Usage-map pointers name a row by this index, so the order
    // of rows matters.
    PutLe16(&page[datapage::kRowOffsetTable + 2 * i], static_cast<uint32_t>(top));
  }
  // The gap between the end of the slot table, two bytes per row, and the lowest row.
  const int32_t free = top - (datapage::kHeaderSize + 2 * static_cast<int32_t>(rows.size()));
  if (free < 0) throw std::length_error("rows do not fit on the page");
  PutLe16(&page[datapage::kFreeSpaceOffset], static_cast<uint32_t>(free));
  PutLe32(&page[datapage::kOwnerOffset], static_cast<uint32_t>(owner));
  PutLe16(&page[datapage::kRowCountOffset], static_cast<uint32_t>(rows.size()));
  return page;
}

}  // namespace templategen
