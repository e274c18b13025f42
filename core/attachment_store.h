// The program's own attachment store: the table QD_SysAttachments of the
// user's database, one row per file (AttachId, GroupKey, TableName,
// ColumnName, FileName, MimeType, SizeBytes, UploadedUtc, FileData; older
// tables may also carry the file as Base64 text in DataBase64 and lack
// FileData), and attach.add / attach.delete.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace objects {
class Recordset;
}

namespace app {
struct CoreState;
}  // namespace app

namespace core {

inline constexpr std::u16string_view kAttachmentTable = u"QD_SysAttachments";

// Creates the table, or brings an older one up to date (adds FileData;
// re-creates an empty table whose FileData is no OLE column). Nothing on a
// read-only database; never raises.
void EnsureAttachmentTable(app::CoreState& core);
// A recordset over every row of the store, or null (no database, no table).
std::shared_ptr<objects::Recordset> OpenAttachmentRecordset(app::CoreState& core);
// The type code of the recordset's field of that name (case, width and kana
// ignored), or -1.
int32_t RecordsetFieldType(objects::Recordset* rs, std::u16string_view field);
bool RecordsetHasField(objects::Recordset* rs, std::u16string_view field);

// Deletes the stored files of one table (and column); nothing on a read-only
// database; never raises.
void PurgeTableAttachments(app::CoreState& core, std::u16string_view tableName);
void PurgeColumnAttachments(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName);

}  // namespace core
