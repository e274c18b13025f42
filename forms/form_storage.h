// Where a form's design lies in the storage table MSysAccessStorage (columns
// Id, ParentId, Name, Lv): the folder row "Forms" holds DirData streams that
// list the forms by name with a storage folder number, and one folder per
// form, named by that number in decimal, which holds the form's "TYPEINFO"
// and "BLOB" streams.
//
// DirData: a 4-byte header, then entries back to back. An entry at p holds a
// byte not read, its length n at p + 1, the name in (n - 4) \ 2 UTF-16LE code
// units from p + 2, then the folder number in three bytes (low byte first)
// and one byte not read; the next entry starts at p + 2 + n.
//
// The readers and the Blob save find a form's storage through the one lookup
// FindFormStorage, so the row a save replaces is exactly the row a read
// returned. Only numbers are ever placed into the storage statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/blob_format.h"

namespace vba {
class Session;
}

namespace objects {
class Database;
}

namespace forms {

struct DirDataEntry {
  std::u16string name;  // as stored
  int32_t folderNumber = 0;
};
// The entries of DirData bytes in order; the walk stops at an entry length of
// 4 or less or at an entry that would run past the end.
std::vector<DirDataEntry> ReadDirDataEntries(ByteView dirData);

// Where one form's streams were found; -1 for what was not.
struct FormStorage {
  int32_t formsId = -1;
  int32_t folderNumber = -1;
  int32_t folderId = -1;
  int32_t blobRowId = -1;  // the row whose Lv is the Blob
  Bytes typeInfo;
  Bytes blob;
  bool hasBlob = false;
};

// Finds the form (its name trimmed, case ignored) in the first DirData entry
// that lists it and reads its folder's streams (a later stream of the same
// name replaces an earlier one). False with one of the messages
// "No database is open.", "MSysAccessStorage has no Forms folder.",
// "Form [name] is not listed in DirData.", "Storage folder of form [name]
// not found." and "Form [name] has no Blob stream."; storage then holds
// whatever was found before the failing step. Database errors are trapped.
bool FindFormStorage(objects::Database* db, std::u16string_view formName, FormStorage& storage,
                     std::u16string& errorText);

// FindFormStorage on the classic window's open database: the Blob and
// TypeInfo bytes (empty when the folder has no TypeInfo stream).
bool ReadFormStorageStreams(vba::Session& session, std::u16string_view formName, Bytes& typeInfo, Bytes& blob,
                            std::u16string& errorText);

// The runs of at least two printable ASCII characters stored as UTF-16LE
// (low byte 32 to 126, high byte 0), found at any byte alignment, in order.
std::vector<std::u16string> ScanPrintableUtf16Runs(ByteView bytes);
inline std::vector<std::u16string> ListDirDataNames(ByteView bytes) { return ScanPrintableUtf16Runs(bytes); }

// Every row of a storage query selecting Id, Name and Lv in that order
// (kStorageRowsOf followed by a parent's Id); none when the query fails.
inline const std::u16string kStorageRowsOf = u"SELECT [Id], [Name], [Lv] FROM [MSysAccessStorage] WHERE [ParentId] = ";
struct StorageRow {
  std::u16string name;
  int32_t id = -1;
  bool hasBytes = false;
  Bytes bytes;
};
std::vector<StorageRow> QueryStorageRows(objects::Database& db, const std::u16string& sql);
// The Id in the first row of the query, -1 when none or when it fails.
int32_t FirstStorageId(objects::Database& db, const std::u16string& sql);

}  // namespace forms
