// Helpers of the storage tests: scratch databases made from the embedded
// template, opened the way the Database object opens them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/storage/bytes.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/usage_map.h"
#include "sys/file.h"
#include "sys/test_util.h"

namespace storage::testing {

using sys::testing::RunInChild;
using sys::testing::TempDir;

// A scratch folder in memory when /dev/shm exists (its flushes cost nothing,
// which keeps tests that flush thousands of times fast), else under /tmp.
class MemoryDir {
 public:
  MemoryDir() {
    char shm[] = "/dev/shm/qd_storage_test_XXXXXX";
    char tmp[] = "/tmp/qd_storage_test_XXXXXX";
    const char* made = ::mkdtemp(shm);
    path_ = made ? made : ::mkdtemp(tmp);
  }
  ~MemoryDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes AceTemplate() {
  auto view = EmbeddedTemplate(u"BLANK_ACCDB");
  return Bytes(view.begin(), view.end());
}

// A database file open under a file number and registered for journaling;
// Engine() is its engine, held while the file is open.
struct OpenDb {
  int16_t no = 0;
  int32_t pages = 0;
  std::u16string path;
  std::shared_ptr<FileEngine> engine;

  explicit OpenDb(const std::string& p) : path(rt::U(p)) {
    no = static_cast<int16_t>(sys::FreeFile());
    sys::OpenFile(no, p, sys::OpenMode::ReadWrite);
    pages = static_cast<int32_t>(sys::FileLength(no) / 4096);
    engine = AttachFileEngine(no, path);
  }
  ~OpenDb() { Close(); }
  FileEngine& Engine() const { return *engine; }
  void Close() {
    if (no == 0) return;
    if (IsTransactionActive(Engine())) {
      try {
        PageWriter::RollbackTransaction(pages, Engine());
      } catch (const rt::Error&) {
      }
    }
    DetachFileEngine(Engine());
    engine.reset();
    sys::CloseFile(no);
    no = 0;
  }
  Bytes Read(int32_t page) { return CatalogReader::ReadPageBytes(Engine(), pages, page); }
};

// An engine of no file, for rows and pages that live in memory only: it
// caches, journals and locks nothing.
inline FileEngine& NoFileEngine() {
  static FileEngine* const engine = new FileEngine();
  return *engine;
}

// Runs f and expects a runtime error with this number and, when given,
// source and description.
inline void ExpectError(const std::function<void()>& f, int32_t number, std::u16string_view source = {},
                        std::u16string_view description = {}) {
  try {
    f();
    ADD_FAILURE() << "no error raised";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, number) << rt::Utf16ToUtf8(e.description);
    if (!source.empty()) {
      EXPECT_EQ(rt::Utf16ToUtf8(e.source), rt::Utf16ToUtf8(source));
    }
    if (!description.empty()) {
      EXPECT_EQ(rt::Utf16ToUtf8(e.description), rt::Utf16ToUtf8(description));
    }
  }
}

inline std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

}  // namespace storage::testing
