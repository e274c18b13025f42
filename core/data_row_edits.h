// Single-row writes on a table of the open database, addressed by the
// table's one key column (GetKeyFields) and guarded by row tokens. The
// cores never raise: they answer true, or false with the failure in the
// outcome. The keyed row methods and the change batches share them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

struct RowEditOutcome {
  std::u16string code;       // error code of a failure
  int32_t nativeCode = 0;    // the raised error's number; 0 for the cores' own checks
  std::u16string message;
  std::u16string fieldName;  // the column being assigned when the failure arose
  std::u16string keyValues;  // insert: {"<key>":<value>} or {}
  std::u16string rowToken;   // insert and update: the row's token as stored
};

// Adds a row with the fields of the flat JSON object. A row that was stored
// is a success, with the key and token of the values it was stored with.
bool InsertRowCore(app::CoreState& core, std::u16string_view tableName, std::u16string_view fieldsJson,
                   RowEditOutcome& out);
// Changes the row whose key has the text of keyValues' key member; an
// expected token that is not empty must equal the row's current token. The
// row is found and written in one write transaction (the caller's, or one
// of its own), so no other process's commit comes between the two.
bool UpdateRowByKeyCore(app::CoreState& core, std::u16string_view tableName, std::u16string_view keyValuesJson,
                        std::u16string_view expectedToken, std::u16string_view changesJson, RowEditOutcome& out);
bool DeleteRowByKeyCore(app::CoreState& core, std::u16string_view tableName, std::u16string_view keyValuesJson,
                        std::u16string_view expectedToken, RowEditOutcome& out);

// Appends name unless an entry equal to it (case, width and kana ignored)
// is there.
void AddDistinctName(std::vector<std::u16string>& names, std::u16string_view name);

}  // namespace core
