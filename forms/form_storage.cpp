/*
 * Finds a form's streams in the MSysAccessStorage table and decodes the bytes that lead to them.
 * The search goes from the Forms folder to its DirData list, from there to the form's folder
 * number, then to that folder's row and its streams; each step needs the previous result and ends
 * the search with its own message. The query helpers turn a failed query into an empty result, so
 * callers see it as nothing found.
 */
#include "forms/form_storage.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "vba/session.h"
#include "vba/storage_sql.h"

namespace forms {

// Entries start at offset 4. The second byte of each, n, counts the name's bytes plus 4; the
// number follows the name, low byte first. For "Orders" the name takes 12 bytes, n is 16, the
// number starts 14 bytes into the entry and the next entry 18 bytes in.
std::vector<DirDataEntry> ReadDirDataEntries(ByteView d) {
  std::vector<DirDataEntry> entries;
  if (d.size() < 5) return entries;
  const size_t last = d.size() - 1;
  for (size_t p = 4; p + 5 <= last;) {
    const size_t n = d[p + 1];
    // An empty name or an entry running past the data ends the reading; entries already found are
    // kept.
    if (n <= 4 || p + 1 + n > last) break;
    DirDataEntry e;
    e.name = BlobUtf16Text(d, p + 2, static_cast<uint32_t>(n - 4));
    const size_t at = p + 2 + (n - 4);
    e.folderNumber = static_cast<int32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16));
    entries.push_back(std::move(e));
    p += 2 + n;
  }
  return entries;
}

std::vector<StorageRow> QueryStorageRows(objects::Database& db, const std::u16string& sql) {
  std::vector<StorageRow> rows;
  rt::ErrState err;
  rt::Step(err, [&] {
    objects::RecordsetPtr rs = vba::OpenSqlRecordset(db, sql);
    while (!rs->IsEOF()) {
      StorageRow row;
      const rt::Variant id = rs->GetFieldValue(0);
      if (!rt::IsNullOrEmpty(id)) row.id = rt::ToLong(id);
      row.name = rt::CStr(rs->GetFieldValue(1));
      if (auto bytes = vba::LongValueBytes(rs->GetFieldValue(2))) {
        row.hasBytes = true;
        row.bytes = std::move(*bytes);
      }
      rows.push_back(std::move(row));
      rs->MoveNext();
    }
    rs->Close();
  });
  // A failure part way through drops the rows read so far, so callers never work on half a result.
  if (err.failed()) rows.clear();
  return rows;
}

// Gives -1 both for no row and for a failed query, which is why callers test for values above 0.
int32_t FirstStorageId(objects::Database& db, const std::u16string& sql) {
  rt::ErrState err;
  return rt::StepOr(err, int32_t{-1}, [&] {
    objects::RecordsetPtr rs = vba::OpenSqlRecordset(db, sql);
    int32_t id = -1;
    if (!rs->IsEOF()) id = rt::ToLong(rs->GetFieldValue(0));
    rs->Close();
    return id;
  });
}

bool FindFormStorage(objects::Database* db, std::u16string_view formName, FormStorage& s, std::u16string& errorText) {
  s = FormStorage{};
  errorText.clear();
  const std::u16string name = rt::Trim(formName);
  const std::u16string shown(formName);
  if (!db || name.empty()) {
    errorText = u"No database is open.";
    return false;
  }
  s.formsId = FirstStorageId(*db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [Name] = 'Forms';");
  if (s.formsId <= 0) {
    errorText = u"MSysAccessStorage has no Forms folder.";
    return false;
  }
  const std::u16string forms = rt::IntToText(s.formsId);
  for (const StorageRow& row :
       QueryStorageRows(*db, kStorageRowsOf + forms + u";")) {
    // Any row whose name contains DIRDATA, in any case, is tried until one lists the form.
    if (!row.hasBytes || rt::UpperCase(row.name).find(u"DIRDATA") == std::u16string::npos) continue;
    for (const DirDataEntry& e : ReadDirDataEntries(row.bytes))
      if (rt::TextEquals(rt::Trim(e.name), name)) {
        s.folderNumber = e.folderNumber;
        break;
      }
    if (s.folderNumber >= 0) break;
  }
  if (s.folderNumber < 0) {
    errorText = u"Form [" + shown + u"] is not listed in DirData.";
    return false;
  }
  // The folder row is named by the number in decimal: a form numbered 7 has the folder '7' under
  // Forms.
  s.folderId = FirstStorageId(*db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [ParentId] = " + forms +
                                       u" AND [Name] = '" + rt::IntToText(s.folderNumber) + u"';");
  if (s.folderId <= 0) {
    errorText = u"Storage folder of form [" + shown + u"] not found.";
    return false;
  }
  for (const StorageRow& row : QueryStorageRows(*db, kStorageRowsOf + rt::IntToText(s.folderId) + u";")) {
    if (!row.hasBytes) continue;
    const std::u16string upper = rt::UpperCase(row.name);
    // TypeInfo may be absent and is then left empty; only a missing Blob fails the search.
    if (upper == u"TYPEINFO") {
      s.typeInfo = row.bytes;
    } else if (upper == u"BLOB") {
      s.blob = row.bytes;
      s.hasBlob = true;
      s.blobRowId = row.id;
    }
  }
  if (!s.hasBlob) {
    errorText = u"Form [" + shown + u"] has no Blob stream.";
    return false;
  }
  return true;
}

bool ReadFormStorageStreams(vba::Session& session, std::u16string_view formName, Bytes& typeInfo, Bytes& blob,
                            std::u16string& errorText) {
  // Cleared first so that a failed search leaves both empty instead of holding an earlier form's
  // bytes.
  typeInfo.clear();
  blob.clear();
  FormStorage s;
  const objects::DatabasePtr db = session.Database();
  if (!FindFormStorage(db.get(), formName, s, errorText)) return false;
  typeInfo = std::move(s.typeInfo);
  blob = std::move(s.blob);
  return true;
}

std::vector<std::u16string> ScanPrintableUtf16Runs(ByteView b) {
  std::vector<std::u16string> runs;
  if (b.size() < 5) return runs;
  const size_t last = b.size() - 1;
  // Accepts a two-byte character, low byte first, from 32 to 126. It reads b[p + 1], so the loops
  // check the bound before calling it.
  auto printable = [&](size_t p) { return b[p + 1] == 0 && b[p] >= 32 && b[p] <= 126; };
  size_t p = 0;
  while (p + 1 <= last) {
    if (!printable(p)) {
      // Moves by one byte, not two, so that text starting at an odd offset is found as well.
      ++p;
      continue;
    }
    std::u16string text;
    while (p + 1 <= last && printable(p)) {
      text.push_back(static_cast<char16_t>(b[p]));
      p += 2;
    }
    // A lone character is more likely a chance match in binary data than text, so it is dropped.
    if (text.size() >= 2) runs.push_back(std::move(text));
  }
  return runs;
}

}  // namespace forms
