/*
 * Replaces one module's source through a chain of lookups, each feeding the next. The dir row
 * gives the folder id and, decompressed, the code page, the stream name and the text offset;
 * folder and stream name then give the module row's id, which is the key for both the write and
 * the re-read. Until the transaction starts, the storage table is only read, so the early failures
 * return without undoing anything. The dir row itself stays as it was, which is why the offset
 * found at the start still holds when the new stream is decoded for the check.
 */
#include "vba/project_writer.h"

#include <optional>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/format.h"
#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "sys/fs.h"
#include "vba/dir_stream.h"
#include "vba/module_stream.h"
#include "vba/storage_sql.h"

namespace vba {

namespace {

constexpr char16_t kCrLf[] = u"\r\n";

// upperPrefix must already be in upper case, since only the text's side is folded; a prefix with a
// lower-case letter would not match.
bool StartsWithUpper(std::u16string_view text, std::u16string_view upperPrefix) {
  return text.size() >= upperPrefix.size() && rt::UpperCase(text.substr(0, upperPrefix.size())) == upperPrefix;
}

// As above, the needle has to be passed in upper case.
bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view upperNeedle) {
  return rt::UpperCase(text).find(upperNeedle) != std::u16string::npos;
}

// The attribute lines at the head of the old module text.
std::u16string CollectAttributeLines(const std::u16string& oldText) {
  std::u16string collected;
  bool any = false;
  size_t start = 0;
  while (start <= oldText.size()) {
    size_t end = oldText.find(kCrLf, start);
    if (end == std::u16string::npos) end = oldText.size();
    const std::u16string line = rt::Trim(std::u16string_view(oldText).substr(start, end - start));
    // Lines before the first attribute line are skipped, and blank lines between attribute lines
    // are dropped. Once one has been collected, the first other non-blank line ends the header, so
    // an attribute line further down, inside a procedure, is not picked up.
    if (StartsWithUpper(line, u"ATTRIBUTE ")) {
      if (any) collected += kCrLf;
      collected += line;
      any = true;
    } else if (any && !line.empty()) {
      break;
    }
    if (end == oldText.size()) break;
    start = end + 2;
  }
  return collected;
}

// lookupName should be the name FindModule settled on, because its prefix decides the header:
// "Form_Orders" gets the four extra lines, "Main" only VB_Name.
std::u16string DefaultAttributeHeader(const std::u16string& lookupName) {
  std::u16string header = u"Attribute VB_Name = \"" + lookupName + u"\"";
  if (StartsWithUpper(lookupName, u"FORM_") || StartsWithUpper(lookupName, u"REPORT_"))
    header += u"\r\nAttribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = True"
              u"\r\nAttribute VB_PredeclaredId = True\r\nAttribute VB_Exposed = False";
  return header;
}

// Finds the module in the dir stream, trying the writer's name variants;
// lookupName becomes the name that was found.
bool FindModule(const Bytes& dir, std::u16string& lookupName, std::u16string& streamName, int32_t& textOffset,
                int codePage) {
  // lookupName changes only on a hit, so after a failed search it still holds the name that was
  // asked for.
  auto tryName = [&](const std::u16string& name) {
    if (!ParseVbaDirStream(dir, name, streamName, textOffset, codePage)) return false;
    lookupName = name;
    return true;
  };
  // The exact name goes first, so a module listed under it wins over the variants. "Mod_Main" is
  // tried as Mod_Main, Main, Form_Main and finally Form_Mod_Main; "Form_Orders" as itself and then
  // Orders.
  if (tryName(lookupName)) return true;
  if (StartsWithUpper(lookupName, u"MOD_")) {
    const std::u16string shortName = lookupName.substr(4);
    if (tryName(shortName) || tryName(u"Form_" + shortName)) return true;
  }
  if (!StartsWithUpper(lookupName, u"FORM_")) return tryName(u"Form_" + lookupName);
  return tryName(lookupName.substr(5));
}

std::u16string StorageRowSql(int32_t id) {
  return u"SELECT * FROM [MSysAccessStorage] WHERE [Id] = " + rt::IntToText(id) + u";";
}

// A missing row is passed over silently here. For the module's own row that still surfaces,
// because ReadBackModule then returns empty text and the save fails its check.
void ReplaceStream(objects::Database& db, int32_t id, const Bytes& bytes) {
  objects::RecordsetPtr rs = OpenSqlRecordset(db, StorageRowSql(id));
  if (!rs->IsEOF()) {
    rs->Edit();
    SetFieldValue(*rs, u"Lv", rt::Variant::FromBytes(bytes));
    rs->Update();
  }
  rs->Close();
}

void DeleteCacheStreams(objects::Database& db, int32_t folderId) {
  objects::RecordsetPtr rs =
      OpenSqlRecordset(db, u"SELECT * FROM [MSysAccessStorage] WHERE [ParentId] = " + rt::IntToText(folderId) + u";");
  // After a Delete the recordset already stands on the row that followed.
  while (!rs->IsEOF()) {
    // The name is folded before the comparison, so "__srp_1" goes as well as "__SRP_0". Rows under
    // another ParentId are outside the query and stay.
    const std::u16string name = rt::TextOrDefault(FieldValue(*rs, u"Name"), u"");
    if (StartsWithUpper(rt::Trim(name), u"__SRP_")) rs->Delete();
    else rs->MoveNext();
  }
  rs->Close();
}

// Reads the row again from the table instead of checking the bytes in memory, so the check covers
// what was stored. A missing row, an Lv without bytes and an undecodable stream all come back as
// empty text.
std::u16string ReadBackModule(objects::Database& db, int32_t id, int32_t textOffset, int codePage) {
  objects::RecordsetPtr rs = OpenSqlRecordset(db, StorageRowSql(id));
  std::u16string text;
  if (!rs->IsEOF()) {
    if (const std::optional<Bytes> lv = LongValueBytes(FieldValue(*rs, u"Lv"))) {
      text = DecodeModuleStream(*lv, textOffset, codePage);
      // Recovery is the second choice, used when decoding at the listed offset yields nothing.
      if (text.empty()) text = RecoverModuleText(*lv, textOffset, codePage);
    }
  }
  rs->Close();
  return text;
}

}  // namespace

std::u16string ModuleBackupPath(std::u16string_view databasePath, std::u16string_view stamp) {
  std::u16string base(databasePath);
  const size_t separator = base.find_last_of(u"/\\");
  const size_t dot = base.rfind(u'.');
  // The dot counts only after the last separator. "C:\data\shop.accdb" with stamp S gives
  // "C:\data\shop_bak_S.bak", while "C:\my.data\shop" keeps its folder name whole and gives
  // "C:\my.data\shop_bak_S.bak".
  if (dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator)) base.resize(dot);
  return base + u"_bak_" + std::u16string(stamp) + u".bak";
}

bool SaveModuleSource(objects::Database* db, std::u16string_view databasePath, std::u16string_view moduleName,
                      std::u16string_view source, std::u16string& error) {
  error.clear();
  if (!db) {
    error = u"Database object is not initialized.";
    return false;
  }
  if (rt::Trim(moduleName).empty()) {
    error = u"Module name cannot be empty.";
    return false;
  }
  if (rt::Trim(source).empty()) {
    error = u"Module source code cannot be empty.";
    return false;
  }

  // Backup copy of the file, taken as a courtesy before the write.
  if (!rt::Trim(databasePath).empty()) {
    const std::u16string stamp = rt::FormatValue(objects::NowDate(), u"YYYYMMDD_HHNNSS");
    rt::IgnoreErrors<sys::SysError>(u"a backup that cannot be written does not stop the module's save", [&] {
      sys::CopyFile(rt::Utf16ToUtf8(databasePath), rt::Utf16ToUtf8(ModuleBackupPath(databasePath, stamp)), false);
    });
  }

  // Dir stream.
  int32_t folderId = 0;
  std::optional<Bytes> dirStream;
  // Kept apart from dirStream so that a missing row and a row whose Lv holds no bytes give
  // different messages.
  bool dirFound = false;
  try {
    objects::RecordsetPtr rs = OpenSqlRecordset(*db, u"SELECT * FROM [MSysAccessStorage] WHERE [Name] = 'dir';");
    if (!rs->IsEOF()) {
      dirFound = true;
      folderId = rt::ToLong(FieldValue(*rs, u"ParentId"));
      dirStream = LongValueBytes(FieldValue(*rs, u"Lv"));
    }
    rs->Close();
  } catch (const rt::Error& e) {
    error = u"Failed to query MSysAccessStorage for dir: " + e.description;
    return false;
  }
  if (!dirFound) {
    error = u"VBA dir stream not found in MSysAccessStorage.";
    return false;
  }
  if (!dirStream) {
    error = u"dir stream Lv is null.";
    return false;
  }
  const Bytes dir = DecompressVbaContainer(*dirStream, 0);
  if (dir.empty()) {
    error = u"Failed to decompress dir stream.";
    return false;
  }
  // This one code page serves the name lookup, the encoding and the check alike; mixing two would
  // garble characters outside ASCII.
  const int codePage = ReadProjectCodePage(dir);

  // The module's entry.
  std::u16string lookupName = rt::Trim(moduleName);
  std::u16string streamName;
  int32_t textOffset = 0;
  if (!FindModule(dir, lookupName, streamName, textOffset, codePage)) {
    error = u"Module [" + std::u16string(moduleName) + u"] not found in VBA dir stream.";
    return false;
  }

  // The module's stream.
  int32_t moduleId = 0;
  std::optional<Bytes> oldStream;
  bool streamFound = false;
  try {
    // The folder is part of the condition because a row in another folder may carry the same name.
    // The stream name comes from the dir entry and can differ from the module name.
    objects::RecordsetPtr rs =
        OpenSqlRecordset(*db, u"SELECT * FROM [MSysAccessStorage] WHERE [ParentId] = " + rt::IntToText(folderId) +
                                  u" AND [Name] = " + SqlTextLiteral(streamName) + u";");
    if (!rs->IsEOF()) {
      streamFound = true;
      moduleId = rt::ToLong(FieldValue(*rs, u"Id"));
      // May stay empty although the row exists; the header then falls back to the default one and
      // EncodeModuleText receives no old stream.
      oldStream = LongValueBytes(FieldValue(*rs, u"Lv"));
    }
    rs->Close();
  } catch (const rt::Error& e) {
    error = u"Failed to query module stream [" + streamName + u"]: " + e.description;
    return false;
  }
  if (!streamFound) {
    error = u"Module stream [" + streamName + u"] not found in MSysAccessStorage.";
    return false;
  }

  // Attribute header.
  std::u16string text(source);
  if (!ContainsIgnoringCase(text, u"ATTRIBUTE VB_NAME")) {
    std::u16string header;
    if (oldStream && !oldStream->empty()) {
      std::u16string oldText = DecodeModuleStream(*oldStream, textOffset, codePage);
      if (oldText.empty()) oldText = RecoverModuleText(*oldStream, textOffset, codePage);
      header = CollectAttributeLines(oldText);
    }
    // FindModule has replaced lookupName by the listed name, so a request for "Orders" that
    // matched "Form_Orders" writes VB_Name = "Form_Orders" with the form attributes.
    if (header.empty()) header = DefaultAttributeHeader(lookupName);
    text = header + kCrLf + text;
  }

  const std::optional<Bytes> newStream = EncodeModuleText(text, oldStream, textOffset, error, codePage);
  if (!newStream) return false;

  // The project stream to reset, if the folder has one.
  rt::ErrState probe;
  // 0 stands for "nothing to reset": the folder has no such row, or the query failed. Neither
  // stops the save.
  const int32_t projectId = rt::StepOr(probe, int32_t{0}, [&] {
    objects::RecordsetPtr rs =
        OpenSqlRecordset(*db, u"SELECT * FROM [MSysAccessStorage] WHERE [ParentId] = " + rt::IntToText(folderId) +
                                  u" AND [Name] = '_VBA_PROJECT';");
    const int32_t id = rs->IsEOF() ? 0 : rt::ToLong(FieldValue(*rs, u"Id"));
    rs->Close();
    return id;
  });

  // The writes, in one transaction.
  bool ownTransaction = false;
  // Captures ownTransaction by reference, so it acts on the value at the time of the call: nothing
  // happens if BeginOwnTransaction raised or if the transaction belongs to the caller. An error
  // from Rollback itself is swallowed to keep the original reason in error.
  auto rollback = [&] {
    if (!ownTransaction) return;
    rt::ErrState ignored;
    rt::Step(ignored, [&] { db->Rollback(); });
  };
  try {
    ownTransaction = BeginOwnTransaction(*db);
    ReplaceStream(*db, moduleId, *newStream);
    if (projectId != 0)
      ReplaceStream(*db, projectId, Bytes(std::begin(kVbaProjectResetBytes), std::end(kVbaProjectResetBytes)));
    DeleteCacheStreams(*db, folderId);
  } catch (const rt::Error& e) {
    rollback();
    error = u"Transaction failed while writing module stream: " + e.description;
    return false;
  }

  // Check, then commit.
  rt::ErrState check;
  // Runs before the commit, while the writes can still be undone. An error raised during the
  // re-read turns into empty text and so into a failed check.
  const std::u16string reread =
      rt::StepOr(check, std::u16string(), [&] { return ReadBackModule(*db, moduleId, textOffset, codePage); });
  if (reread.empty() || !ContainsIgnoringCase(reread, u"ATTRIBUTE VB_NAME")) {
    rollback();
    error = u"Verification failed: re-read module could not be decompressed or verified.";
    return false;
  }
  // In a caller's transaction the function returns true with its writes still uncommitted; they
  // last only if the caller commits.
  if (ownTransaction) {
    try {
      db->CommitTrans();
    } catch (const rt::Error& e) {
      // A failed commit may already have ended the transaction, so its state is asked before
      // rolling back.
      if (storage::IsTransactionActive(db->FileState())) rollback();
      error = u"Transaction failed while writing module stream: " + e.description;
      return false;
    }
  }
  return true;
}

}  // namespace vba
