// Fuzz target for the readers of untrusted database bytes: the header
// checks, table definitions, usage maps with the page owner scan, and
// hot-journal recovery. The input is a database file image; when it is
// longer than 24 bytes its tail is also tried as a journal beside a copy.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/header_check.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/table_def.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    char shm[] = "/dev/shm/qd_storage_fuzz_XXXXXX";
    char tmp[] = "/tmp/qd_storage_fuzz_XXXXXX";
    const char* made = mkdtemp(shm);
    return std::string(made ? made : mkdtemp(tmp));
  }();
  return folder;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void ReadTables(const std::string& path, size_t size) {
  using namespace storage;
  const int no = sys::FreeFile();
  sys::OpenFile(no, path, sys::OpenMode::ReadWrite);
  const auto pages = static_cast<int32_t>(size / 4096);
  // A new engine for every input: nothing cached from the one before.
  auto file = std::make_unique<FileEngine>();
  file->fileNumber = static_cast<int16_t>(no);
  if (pages > 0) {
    for (int32_t p : {2, 3, 5, pages - 1}) {
      if (p <= 0 || p >= pages) continue;
      try {
        CatalogReader::ParseTableDef(*file, pages, p, u"T");
      } catch (const rt::Error&) {
      }
      try {
        DecodeUsageMap(*file, pages, p);
        FindAllDataPages(*file, pages, p);
      } catch (const rt::Error&) {
      }
    }
  }
  file.reset();
  sys::CloseFile(no);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string db = Folder() + "/db.accdb";
  WriteAll(db, data, size);
  storage::ValidateDatabaseHeader(rt::U(db));
  ReadTables(db, size);

  // The same bytes as a journal beside a database of 8 pages.
  if (size >= 24) {
    static const uint8_t zeros[8 * 4096] = {};
    WriteAll(db, zeros, sizeof zeros);
    WriteAll(db + ".journal", data, size);
    try {
      storage::PageWriter::RecoverHotJournalIfPresent(rt::U(db));
    } catch (const rt::Error&) {
    }
    unlink((db + ".journal").c_str());
  }
  return 0;
}
