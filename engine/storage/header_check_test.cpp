/*
 * Runs the header check on real files made by damaging a valid template in memory and writing it
 * to a temporary folder. The first test is a table of single changes, each with the exact status,
 * format name, page size and message it must lead to, so it also pins down which check fires
 * first. The second covers a missing file, the system columns read from the untouched template,
 * and a definition without columns.
 */
#include "engine/storage/header_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/storage/storage_test_util.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFileBytes;

// Clears all 16 signature bytes first, so that a shorter text is padded with zeros and nothing of
// the template's signature remains. Longer text is cut at 16 bytes and so cannot run into the
// version at byte 20: "Standard ACE DBXY" loses its Y.
void SetSignature(Bytes& b, const char* text, uint8_t version) {
  std::memset(&b[4], 0, 16);
  std::memcpy(&b[4], text, std::min<size_t>(16, std::strlen(text)));
  b[20] = version;
}

// The format name and page size are expected for refused files too, since they show how far the
// check got: empty and 0 before a signature is recognised, filled in when a later check fails.
struct HeaderCase {
  const char* name;
  std::function<void(Bytes&)> mutate;
  int32_t status;
  const char* formatName;
  int32_t pageSize;
  const char* message;
};

TEST(HeaderCheck, ClassifiesFilesAsTheFormatTableSays) {
  // Offsets from 8192 on lie in page 2, as the pages have 4096 bytes. The 100-byte Jet 3 file
  // proves that an unsupported version is reported before the length is looked at. The random page
  // starts with 0 * 37 + 11 = 11, not zero, and so gets the message that mentions encryption,
  // unlike the zeroed page. A column count of 200 makes the name offset leave the page, while the
  // name length 0xFFFF (65535) starts inside it and runs out.
  const std::vector<HeaderCase> cases = {
      {"31 bytes", [](Bytes& b) { b.resize(31); }, 3, "", 0,
       "File truncated: size (31 bytes) is smaller than 32-byte header."},
      {"bad magic", [](Bytes& b) { b[1] = 0; }, 3, "", 0, "Invalid Page 0 magic header bytes."},
      {"unknown signature", [](Bytes& b) { SetSignature(b, "Hello", 2); }, 3, "", 0,
       "Unrecognized engine signature: Hello"},
      {"16 signature bytes without a zero", [](Bytes& b) { SetSignature(b, "Standard ACE DBXY", 2); }, 3, "", 0,
       "Unrecognized engine signature: Standard ACE DBX"},
      {"Jet 3, length never checked", [](Bytes& b) { SetSignature(b, "Standard Jet DB", 0), b.resize(100); }, 2,
       "Jet 3.x (Dedodu 97)", 2048, "Jet 3.x (2048-byte pages) is outside initial release scope."},
      {"unknown Jet", [](Bytes& b) { SetSignature(b, "Standard Jet DB", 7); }, 2, "Unknown Jet (7)", 0,
       "Unrecognized Jet format version code."},
      {"ACE 10", [](Bytes& b) { SetSignature(b, "Standard ACE DB", 10); }, 2, "Unknown ACE (A)", 4096,
       "Unrecognized ACE format version code."},
      {"Jet 4", [](Bytes& b) { SetSignature(b, "Standard Jet DB", 1); }, 1, "Jet 4.0 (Dedodu 2000-2003)", 4096, ""},
      {"ACE in lower case", [](Bytes& b) { SetSignature(b, "standard ace db", 2); }, 1, "ACE 12.0 (Dedodu 2007)",
       4096, ""},
      {"ACE 3", [](Bytes& b) { b[20] = 3; }, 1, "ACE 14.0 (Dedodu 2010)", 4096, ""},
      {"ACE 4", [](Bytes& b) { b[20] = 4; }, 1, "ACE 15.0 (Dedodu 2013)", 4096, ""},
      {"ACE 5", [](Bytes& b) { b[20] = 5; }, 1, "ACE 16.0 (Dedodu 2016)", 4096, ""},
      {"ACE 9", [](Bytes& b) { b[20] = 9; }, 1, "ACE 16.0+ (Dedodu 2019/2021/365)", 4096, ""},
      {"8192 bytes", [](Bytes& b) { b.resize(8192); }, 3, "ACE 12.0 (Dedodu 2007)", 4096,
       "File size (8192) is not a valid multiple of PageSize (4096)."},
      {"not a multiple", [](Bytes& b) { b.resize(3 * 4096 + 1); }, 3, "ACE 12.0 (Dedodu 2007)", 4096,
       "File size (12289) is not a valid multiple of PageSize (4096)."},
      {"page 2 zeros", [](Bytes& b) { std::memset(&b[8192], 0, 4096); }, 3, "ACE 12.0 (Dedodu 2007)", 4096,
       "Page 2 is not a valid system MSysObjects TDEF page."},
      {"page 2 random", [](Bytes& b) { for (int i = 0; i < 4096; ++i) b[8192 + i] = static_cast<uint8_t>(i * 37 + 11); },
       3, "ACE 12.0 (Dedodu 2007)", 4096,
       "Database is encrypted or password-protected, or Page 2 is not a valid MSysObjects TDEF page."},
      {"user table on page 2", [](Bytes& b) { b[8192 + 40] = 0x4E; }, 3, "ACE 12.0 (Dedodu 2007)", 4096,
       "Database is encrypted or password-protected, or Page 2 is not a valid MSysObjects TDEF page."},
      {"column names past the page", [](Bytes& b) { PutLe16(&b[8192 + 45], 200); }, 3, "ACE 12.0 (Dedodu 2007)",
       4096, "Out-of-bounds column name offset in Page 2 TDEF."},
      {"name longer than the page", [](Bytes& b) { PutLe16(&b[8192 + 488], 0xFFFF); }, 3, "ACE 12.0 (Dedodu 2007)",
       4096, "Truncated UCS-2 column name in Page 2 TDEF."},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh template for every case keeps one mutation from leaking into the next, although all
    // of them write to the same path.
    Bytes file = AceTemplate();
    c.mutate(file);
    WriteFileBytes(dir / "db.accdb", file);
    const DatabaseHeaderInfo h = ValidateDatabaseHeader(rt::U(dir / "db.accdb"));
    EXPECT_EQ(h.Status, c.status);
    EXPECT_EQ(Utf8(h.FormatName), c.formatName);
    EXPECT_EQ(h.PageSize, c.pageSize);
    EXPECT_EQ(Utf8(h.Message), c.message);
    // Only supported cases have a page count to compare. None of them resizes the template, so its
    // 133 pages must come back unchanged.
    if (c.status == 1) {
      EXPECT_EQ(h.TotalPages, 133);
    }
  }
}

TEST(HeaderCheck, ReportsIoErrorsAndSystemColumns) {
  TempDir dir;
  // A file that cannot be read must come back as status 3 with the error number and text in the
  // message, not as an exception.
  const DatabaseHeaderInfo missing = ValidateDatabaseHeader(rt::U(dir / "none.accdb"));
  EXPECT_EQ(missing.Status, 3);
  EXPECT_EQ(Utf8(missing.Message), "I/O Error 53: File not found");

  Bytes file = AceTemplate();
  WriteFileBytes(dir / "db.accdb", file);
  const DatabaseHeaderInfo h = ValidateDatabaseHeader(rt::U(dir / "db.accdb"));
  ASSERT_EQ(h.Status, 1);
  EXPECT_EQ(h.SystemColumnCount, 17);
  // Stops the test here on a wrong size, because the lines below index into the vector.
  ASSERT_EQ(h.SystemColumnNames.size(), 17u);
  EXPECT_EQ(Utf8(h.SystemColumnNames[0]), "Id");
  EXPECT_EQ(Utf8(h.SystemColumnNames[6]), "Name");
  EXPECT_EQ(Utf8(h.Signature), "Standard ACE DB");
  EXPECT_EQ(h.VersionCode, 2);

  PutLe16(&file[8192 + 45], 0);  // a definition without columns passes
  WriteFileBytes(dir / "db.accdb", file);
  // The zero count makes the check return before it works out any name offset, so the names still
  // present in the page are ignored.
  const DatabaseHeaderInfo none = ValidateDatabaseHeader(rt::U(dir / "db.accdb"));
  EXPECT_EQ(none.Status, 1);
  EXPECT_TRUE(none.SystemColumnNames.empty());
  // The check never keeps a file open.
  EXPECT_EQ(sys::FreeFile(), 1);
}

}  // namespace
}  // namespace storage
