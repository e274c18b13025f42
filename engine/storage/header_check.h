// Checks that decide whether a file is a database the engine works with:
// page-0 magic and signature, format version, file length and the system
// table definition on page 2. Never raises: every outcome is a status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storage {

struct DatabaseHeaderInfo {
  int32_t Status = 0;  // 1 supported, 2 recognised but unsupported version, 3 not usable
  std::u16string FormatName;
  std::u16string Signature;
  uint8_t VersionCode = 0;
  uint8_t VersionByte2 = 0;
  int32_t PageSize = 0;
  int32_t TotalPages = 0;
  int16_t SystemColumnCount = 0;
  std::vector<std::u16string> SystemColumnNames;
  std::u16string Message;
  // The open rolled a hot journal back into the file before reading it.
  bool RestoredFromJournal = false;
};

inline constexpr int32_t kHeaderSupported = 1;
inline constexpr int32_t kHeaderUnsupportedVersion = 2;
inline constexpr int32_t kHeaderInvalid = 3;

// Opens the file by path under a file number of its own and closes it again.
DatabaseHeaderInfo ValidateDatabaseHeader(const std::u16string& path);

}  // namespace storage
