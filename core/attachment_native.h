// Native attachment columns of the file format (column type 18): each file
// is a row of a hidden flat table ("f_" + 32 hexadecimal digits + "_" +
// column name) that carries the number of the cell it belongs to. The core
// only reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace objects {
class Recordset;
}

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// The table of the open database has a column of that name of type 18.
bool IsNativeAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName);

// The flat table of the column: through MSysObjects and MSysComplexColumns,
// else the first table in the catalog whose name has the flat-table shape
// and ends with the column's name; "" when none. Never raises.
std::u16string ResolveNativeAttachmentTable(app::CoreState& core, std::u16string_view tableName,
                                            std::u16string_view columnName);

// The cell number of the current flat-table row: "_" + the column's name,
// else _ID, else the first column; false when none reads as a Long.
bool NativeAttachmentLink(objects::Recordset& rs, std::u16string_view columnName, int32_t& link);

// The size attach.list reports for a FileData value: its length less 20
// (when longer than 20 bytes), 0 for a value that is no byte array.
int32_t NativeAttachmentListingSize(const rt::Variant& fileData);

// The file bytes of a FileData value: behind its header when the header is
// present (at least 20 bytes, header length H >= 8, 8 + H inside the value),
// else the whole value. Compressed bytes are not returned (compressed set,
// bytes empty); size is the stored file's size either way.
struct NativeAttachmentContent {
  std::vector<uint8_t> bytes;
  int32_t size = 0;
  bool compressed = false;
};
NativeAttachmentContent NativeAttachmentData(const rt::Variant& fileData);

}  // namespace core
