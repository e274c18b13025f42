// The small pieces of table layout the templates need, kept to what they
// need: a one-page table definition without indexes (built by the engine's
// table definition writer), and rows of fixed Long/Integer/Date columns and
// variable compressed-Text and Binary columns (the general row packer lives
// in the row layer; these use the same format constants).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/storage/bytes.h"

namespace templategen {

struct ColumnSpec {
  std::u16string name;
  uint8_t type = 0;          // column type code
  bool fixed = false;
  int16_t fixedOffset = 0;   // fixed columns
  int16_t varIndex = 0;      // variable columns
  int16_t length = 0;
  bool compressed = false;   // Text stored as one byte per character
};

struct TableSpec {
  std::u16string name;
  int32_t tdefPage = 0;
  int32_t dataPage = 0;
  int32_t usageMapPointer = 0;  // row pointer of the page map
  int32_t freeMapPointer = 0;   // row pointer of the free-space map
  std::vector<ColumnSpec> columns;
};

// A stored value: Null, a 32-bit or 16-bit integer, a date (double), text or bytes.
using Value = std::variant<std::monostate, int32_t, int16_t, double, std::u16string, storage::Bytes>;

// The definition of a system table on one page, rowCount rows.
storage::Bytes TableDefPage(const TableSpec& table, int32_t rowCount);

// One row in the stored row format; values in column order.
storage::Bytes PackRow(const TableSpec& table, const std::vector<Value>& values);

// The 69-byte inline usage map row marking one page.
storage::Bytes InlineMapRow(int32_t markedPage);

// A data page holding rows placed from the end of the page downward.
storage::Bytes DataPage(int32_t owner, const std::vector<storage::Bytes>& rows);

}  // namespace templategen
