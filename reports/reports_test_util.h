// Helpers of the report tests: a scratch database made by the engine with
// tables filled by SQL, the outside checkers (qpdf, pdftotext, zbarimg) and
// file contents.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "reports/classic_database.h"
#include "sys/crypto.h"
#include "vba/session.h"

namespace reports::testing {

using storage::testing::ExpectError;
using storage::testing::MemoryDir;
using storage::testing::Utf8;

inline std::string ReadFile(const std::string& path) {
  const storage::Bytes b = storage::testing::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
  storage::testing::WriteFileBytes(path, storage::Bytes(bytes.begin(), bytes.end()));
}

// The SHA-256 of the bytes in lower-case hexadecimal: pins a file byte for byte.
inline std::string Sha256Hex(const std::string& bytes) {
  const sys::Sha256Digest d = sys::Sha256(bytes.data(), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The session the report tests of one program work for (a test of two
// sessions makes its own).
inline vba::Session& TestSession() {
  static vba::Session* session = new vba::Session;
  return *session;
}

inline void Execute(objects::Database& db, const std::u16string& sql) {
  rt::Arg args[] = {rt::Variant(sql)};
  db.Execute(args);
}

// A database made by the engine in a scratch folder; the tables come from
// SQL statements. Open() makes it the open database of TestSession().
struct ReportDb {
  MemoryDir dir;
  std::u16string path;
  objects::DatabasePtr db;

  explicit ReportDb(const std::vector<std::u16string>& statements, const std::string& file = "reports.accdb") {
    path = rt::U(dir / file);
    auto engine = sql::NewEngine();
    auto made = engine->CreateDatabase(path);
    for (const auto& s : statements) Execute(*made, s);
    made->Close();
  }
  ~ReportDb() { CloseDatabase(TestSession()); }
  void Open() {
    std::u16string message;
    ASSERT_TRUE(OpenDatabaseFile(TestSession(), path, message)) << Utf8(message);
    db = TestSession().Database();
  }
  std::string operator/(const std::string& name) const { return dir / name; }
};

// INSERT statements for rows 1..n of a table (Id LONG, Name TEXT, Amount DOUBLE).
inline std::vector<std::u16string> NumberedRows(const std::u16string& table, int n) {
  std::vector<std::u16string> out = {u"CREATE TABLE " + table + u" (Id LONG, Name TEXT(50), Amount DOUBLE)"};
  for (int i = 1; i <= n; ++i)
    out.push_back(u"INSERT INTO " + table + u" (Id, Name, Amount) VALUES (" + rt::U(std::to_string(i)) + u", 'Row " +
                  rt::U(std::to_string(i)) + u"', " + rt::U(std::to_string(i)) + u".5)");
  return out;
}

// Runs a shell command and returns its standard output and exit status. A
// checker that is not installed fails the test with the package to install.
struct ToolRun {
  int status = -1;
  std::string out;
};
inline bool RequireTool(const char* tool, const char* package) {
  const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) == 0) return true;
  ADD_FAILURE() << tool << " is not installed: install the Debian package " << package
                << " (scripts/install-deps.sh does)";
  return false;
}
inline ToolRun RunTool(const std::string& command) {
  ToolRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// qpdf --check passes and pdftotext's text of the file.
inline std::string CheckedPdfText(const std::string& pdf) {
  if (!RequireTool("qpdf", "qpdf") || !RequireTool("pdftotext", "poppler-utils")) return {};
  const ToolRun check = RunTool("qpdf --check " + Quoted(pdf) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  const ToolRun text = RunTool("pdftotext -layout " + Quoted(pdf) + " - 2>&1");
  EXPECT_EQ(text.status, 0) << text.out;
  return text.out;
}

}  // namespace reports::testing
