// Writing a designed form's control geometry and captions back into the
// form's layout Blob in the storage table. The save refuses while the
// database's lock file exists, copies the database file to
// "backup_yyyymmdd_hhnnss_<file name>" beside it, and replaces the Blob row
// that the form's storage lookup (form_storage.h) found, in one transaction.
#pragma once

#include <string>
#include <string_view>

#include "forms/blob_format.h"
#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace objects {
class Database;
}

namespace forms {

// Reads the form's Blob, patches every named control's geometry and (non-
// empty) caption into it, and saves it. On success the memory cache and the
// form's cache file are emptied.
// False with "No active form or database.", the storage reader's message, or
// "Could not write updated Form Blob to MSysAccessStorage.".
bool WriteFormBlobChanges(vba::Session& session, std::u16string_view formName, const FormLayout& layout,
                          std::u16string& errorText);

// True when the transaction was committed; never raises.
bool SaveFormBlob(objects::Database* db, std::u16string_view formName, const Bytes& blob,
                  std::u16string_view databasePath);
// Copies the file to its time-stamped backup; failures are not reported.
void BackupDatabaseFile(std::u16string_view databasePath);
// The folder number of the first DirData entry of that name, or -1.
int32_t FindDirDataFolderNumber(ByteView dirData, std::u16string_view objectName);

}  // namespace forms
