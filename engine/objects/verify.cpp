// Read-only verification of an open database and the refusal to repair in
// place: repairs are made on a verified copy, never on the file itself.
#include "automation/error.h"
#include "engine/objects/database.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/page_cache.h"
#include "sys/fs.h"

namespace objects {

int32_t Database::VerifyOnly(std::u16string& report) {
  EnsureDatabaseValid(u"VerifyOnly");
  const std::u16string crlf = u"\r\n";
  report = u"=== Quorindale Read-Only Verification ===" + crlf + u"Target: " + Name + crlf;
  int32_t problems = 0;
  if (FileNumber <= 0 || TotalPages < 4) {
    report += u"[FATAL] Invalid database handle or page count." + crlf;
    return -1;
  }
  MakeDatabaseCurrent(false);
  int64_t actual = 0;
  try {
    actual = static_cast<int64_t>(sys::FileSize(storage::PathUtf8(Name)));
  } catch (const sys::SysError&) {
    actual = 0;
  }
  const int64_t expected = static_cast<int64_t>(TotalPages) * 4096;
  if (actual != expected) {
    ++problems;
    report += u"[ERROR] File length is not an exact multiple of 4096 or page count is stale." + crlf;
    report += u"Actual bytes: " + storage::Dec(actual) + crlf;
    report += u"Expected bytes: " + storage::Dec(expected) + crlf;
  }
  const storage::Bytes header = storage::CatalogReader::ReadPageBytes(FileNumber, TotalPages, 0, 4096);
  if (header.size() < 21) {
    ++problems;
    report += u"[ERROR] Header page is shorter than expected." + crlf;
  } else if (header[0] != 0 || header[1] != 1) {
    ++problems;
    report += u"[ERROR] Header page signature bytes do not match expected values." + crlf;
  }
  const storage::Bytes map = storage::CatalogReader::ReadPageBytes(FileNumber, TotalPages, 1, 4096);
  if (map.size() < 9) {
    ++problems;
    report += u"[ERROR] Usage map page is incomplete." + crlf;
  } else if (map[0] != 5 && map[0] != 1) {
    ++problems;
    report += u"[ERROR] Page 1 type is not a recognized usage-map/data-page type." + crlf;
  }
  report += u"Verification finished. Errors: " + storage::Dec(problems) + crlf;
  report += u"No database bytes were modified." + crlf;
  return problems;
}

void Database::VerifyAndRepair() {
  EnsureDatabaseValid(u"VerifyAndRepair");
  rt::Raise(rt::OnBase(3390), u"Database.VerifyAndRepair",
            u"Automatic repair is disabled in this build. Run VerifyOnly and repair a verified copy only.");
}

}  // namespace objects
