// Helpers of the catalog writer tests: a fresh database from the embedded
// template, opened under a file number, and small descriptor builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalog/record_writer.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/storage/database_file.h"
#include "engine/storage/storage_test_util.h"

namespace catalog::testing {

using rows::testing::Col;
using rows::testing::MakeTable;
using storage::Bytes;
using storage::TableDescriptor;
using storage::testing::ExpectError;
using storage::testing::MemoryDir;
using storage::testing::OpenDb;
using storage::testing::ReadFileBytes;

// A blank database file in dir, named name.
inline std::string FreshDatabase(const MemoryDir& dir, const std::string& name = "t.accdb") {
  const std::string path = dir / name;
  EXPECT_TRUE(storage::CopyBlankTemplate(rt::U(path), true)) << rt::Utf16ToUtf8(storage::GetLastTemplateError());
  return path;
}

// An index over the named columns; a primary key is also unique.
inline storage::IndexDescriptor MakeIndexDef(std::u16string name, std::vector<std::u16string> columns,
                                             bool primary = false, bool unique = false) {
  storage::IndexDescriptor ix;
  ix.Name = std::move(name);
  ix.Columns = std::move(columns);
  ix.ColumnCount = static_cast<int16_t>(ix.Columns.size());
  ix.IsPrimary = primary;
  ix.IsUnique = unique || primary;
  return ix;
}

// The same with its index type: 1 for a primary key, else kind.
inline storage::IndexDescriptor MakeIndex(std::u16string name, std::vector<std::u16string> columns,
                                          bool primary = false, bool unique = false, uint8_t kind = 0) {
  storage::IndexDescriptor ix = MakeIndexDef(std::move(name), std::move(columns), primary, unique);
  ix.IndexType = primary ? 1 : kind;
  return ix;
}

inline void AddIndex(TableDescriptor& t, storage::IndexDescriptor ix) {
  t.Indexes.push_back(std::move(ix));
  t.IndexCount = static_cast<int16_t>(t.Indexes.size());
}

}  // namespace catalog::testing
