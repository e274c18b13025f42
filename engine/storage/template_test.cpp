// Blank-template checks, the template copy and the storage side of creating
// a database.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/storage/database_file.h"
#include "engine/storage/storage_test_util.h"
#include "sys/env.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace storage {
namespace {

using sys::testing::ScopedEnv;
using testing::AceTemplate;
using testing::ExpectError;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFileBytes;

// Turns the ACE template into one that passes the Jet checks by changing only header bytes, so its
// page count and all later content stay those of the ACE template. The cases below resize the
// result to reach the Jet size limits.
Bytes JetTemplate() {
  Bytes b = AceTemplate();
  const char* signature = "Standard Jet DB";
  // Both signatures are 15 characters long, so bytes 4 to 18 are overwritten exactly; the
  // literal's closing null is not copied.
  for (int i = 0; i < 15; ++i) b.at(4 + i) = static_cast<uint8_t>(signature[i]);
  b.at(20) = 1;
  return b;
}

// Without QD_BINARY_DIR the path is relative to the working directory, so the tests that use it
// then depend on where they are started.
std::string InstalledTemplates() { return sys::GetEnv("QD_BINARY_DIR").value_or(".") + "/app/templates"; }

// Runs each case through the buffer check and the file check, because the two word the same fault
// differently and do not always report the same one: an empty input is "empty" to the first and
// "too small" to the second.
TEST(TemplateChecks, BufferAndFileMessages) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool isAce;
    const char* bufferMessage;
    const char* fileMessage;  // with {} for the path
  };
  Bytes pages88 = AceTemplate();
  pages88.resize(88 * 4096);
  Bytes short87 = AceTemplate();
  // One page below the ACE minimum: 87 * 4096 = 356352 bytes against 88 * 4096 = 360448, the two
  // numbers in the expected messages.
  short87.resize(87 * 4096);
  Bytes unaligned = AceTemplate();
  // The length is 360450, two bytes above the minimum, so the size check passes and the alignment
  // check is the one that answers.
  unaligned.resize(88 * 4096 + 2);
  Bytes jetSmall = JetTemplate();
  jetSmall.resize(3 * 4096);
  Bytes jetMin = JetTemplate();
  // Exactly the Jet minimum, 4 * 4096 = 16384 bytes; the three-page case above has 12288 and must
  // fail.
  jetMin.resize(4 * 4096);
  const std::vector<Case> cases = {
      {"valid ACE", AceTemplate(), true, "", ""},
      {"88 pages", pages88, true, "", ""},
      {"87 pages", short87, true,
       "Template file is too small (356352 bytes; expected at least 360448 bytes / 88-page ACE structure).",
       "Template file '{}' is too small (356352 bytes; minimum 360448 bytes required)."},
      {"not aligned", unaligned, true, "Template file length is not aligned to 4096-byte pages.",
       "Template file '{}' is not aligned to 4096-byte pages."},
      {"Jet bytes as ACE", JetTemplate(), true,
       "Invalid template Page 0 signature ('Standard Jet DB', expected 'Standard ACE DB').",
       "Template file '{}' has invalid Page 0 signature ('Standard Jet DB')."},
      {"Jet 4 of 4 pages", jetMin, false, "", ""},
      {"Jet 4 of 3 pages", jetSmall, false,
       "Template file is too small (12288 bytes; expected at least 16384 bytes / 88-page ACE structure).",
       "Template file '{}' is too small (12288 bytes; minimum 16384 bytes required)."},
      {"empty", Bytes(), true, "Template buffer is empty.",
       "Template file '{}' is too small (0 bytes; minimum 360448 bytes required)."},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with leftover text, so a valid template passes only if the check empties the message
    // itself.
    std::u16string message = u"stale";
    // An empty expected message means the template is valid: the first character is then the
    // terminating null and the negation gives true.
    EXPECT_EQ(ValidateTemplateBuffer(c.bytes.data(), c.bytes.size(), c.isAce, message), !*c.bufferMessage);
    EXPECT_EQ(Utf8(message), c.bufferMessage);
    const std::string path = dir / "t.bin";
    WriteFileBytes(path, c.bytes);
    std::string expected = c.fileMessage;
    // Puts the real path in place of the two characters {}; expectations without the mark, such as
    // the empty ones, stay as they are.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path);
    EXPECT_EQ(ValidateTemplateFile(rt::U(path), c.isAce, message), expected.empty());
    EXPECT_EQ(Utf8(message), expected);
  }
  std::u16string message;
  EXPECT_FALSE(ValidateTemplateFile(rt::U(dir / "none"), true, message));
  EXPECT_EQ(Utf8(message), "Template file not found.");
}

TEST(TemplateChecks, FindsTheTemplateFolderNamedByTheEnvironmentFirst) {
  TempDir dir;
  WriteFileBytes(dir / "blank.accdb", AceTemplate());
  // The folder may be given bare, with a slash or with a backslash at its end; all three must
  // produce the same path, without a doubled separator.
  for (const std::string& value : {dir.path(), dir.path() + "/", dir.path() + "\\"}) {
    ScopedEnv env("QUORINDALE_TEMPLATE_DIR", value.c_str());
    EXPECT_EQ(Utf8(FindBlankTemplate(u"blank.accdb")), dir / "blank.accdb");
  }
  ScopedEnv env("QUORINDALE_TEMPLATE_DIR", nullptr);
  // Finding nothing is an empty string, not an error. This holds only while no blank.accdb lies in
  // another place the search looks.
  EXPECT_EQ(FindBlankTemplate(u"blank.accdb"), u"");
  EXPECT_FALSE(GetProgramFolder().empty());
}

TEST(CreateDatabase, ChoosesTheFormatAndReportsFailures) {
  TempDir dir;
  ScopedEnv noTemplates("QUORINDALE_TEMPLATE_DIR", nullptr);
  // No template file anywhere: the embedded ACE template is written.
  CreateDatabaseFile(rt::U(dir / "a.accdb"), std::nullopt);
  EXPECT_EQ(ReadFileBytes(dir / "a.accdb"), AceTemplate());
  EXPECT_EQ(Utf8(PrepareDatabaseOpen(rt::U(dir / "a.accdb")).FormatName), "ACE 12.0 (Dedodu 2007)");
  // The upper-case extension still asks for blank.mdb. Unlike ACE, Jet has no embedded copy to
  // fall back on, so the missing template becomes error 3024.
  ExpectError([&] { CreateDatabaseFile(rt::U(dir / "a.MDB"), std::nullopt); }, 3024, u"Workspace.CreateDatabase",
              u"Could not find file / template: No valid blank template blank.mdb was found, and none is built into "
              u"the program. Put one in the folder templates beside the program (" +
                  GetProgramFolder() + u"/templates) or name its folder in QUORINDALE_TEMPLATE_DIR.");
  // A path of spaces alone counts as invalid. The third argument replaces the default error
  // source, Workspace.CreateDatabase.
  ExpectError([&] { CreateDatabaseFile(u"  ", std::nullopt, u"DBEngine.CreateDatabase"); }, 3024,
              u"DBEngine.CreateDatabase", u"Could not find file / template: Invalid target file path.");

  // With the installed templates: the name or the options choose.
  ScopedEnv env("QUORINDALE_TEMPLATE_DIR", InstalledTemplates().c_str());
  struct Case {
    const char* name;
    std::optional<double> options;
    const char* format;
  };
  // An option outranks the extension: 64 makes c.accdb a Jet file and 128 makes d.mdb an ACE file.
  // With no option the extension decides, whatever its case.
  for (const Case& c : {Case{"b.mdb", std::nullopt, "Jet 4.0 (Dedodu 2000-2003)"},
                        Case{"c.accdb", 64.0, "Jet 4.0 (Dedodu 2000-2003)"},
                        Case{"d.mdb", 128.0, "ACE 12.0 (Dedodu 2007)"},
                        Case{"e.ACCDE", std::nullopt, "ACE 12.0 (Dedodu 2007)"},
                        Case{"f.mdb", 32.0, "Jet 4.0 (Dedodu 2000-2003)"}}) {
    SCOPED_TRACE(c.name);
    CreateDatabaseFile(rt::U(dir / c.name), c.options);
    // The format is read back from the created file's header, so a file whose name says otherwise
    // is still judged by its content.
    const DatabaseHeaderInfo h = PrepareDatabaseOpen(rt::U(dir / c.name));
    EXPECT_EQ(Utf8(h.FormatName), c.format);
    EXPECT_EQ(h.TotalPages, 133);
  }
  EXPECT_TRUE(CopyBlankTemplate(rt::U(dir / "g.mdb"), true));  // forced ACE
  EXPECT_EQ(ReadFileBytes(dir / "g.mdb"), AceTemplate());

  TempDir bad;
  Bytes small = AceTemplate();
  small.resize(87 * 4096);
  WriteFileBytes(bad / "blank.accdb", small);
  ScopedEnv badEnv("QUORINDALE_TEMPLATE_DIR", bad.path().c_str());
  // A template that is found but fails validation ends the copy; the embedded one is not used
  // instead. The reason is left in GetLastTemplateError, with the file check's message after a
  // prefix.
  EXPECT_FALSE(CopyBlankTemplate(rt::U(dir / "h.accdb"), false));
  EXPECT_EQ(Utf8(GetLastTemplateError()), "Template validation failed: Template file '" + bad / "blank.accdb" +
                                              "' is too small (356352 bytes; minimum 360448 bytes required).");
}

TEST(CreateDatabase, NeverDestroysAFileUnlessAskedAndNamesAMissingFolder) {
  TempDir dir;
  ScopedEnv env("QUORINDALE_TEMPLATE_DIR", InstalledTemplates().c_str());
  const std::string target = dir / "t.accdb";
  // Four bytes that are no database, so any partial write or replacement shows in the comparison.
  const Bytes old = {1, 2, 3, 4};
  WriteFileBytes(target, old);
  ExpectError([&] { CreateDatabaseFile(rt::U(target), std::nullopt); }, 3204, u"Workspace.CreateDatabase",
              u"Database already exists: '" + rt::U(target) +
                  u"'. Choose another name, or ask for the file to be replaced.");
  EXPECT_EQ(ReadFileBytes(target), old);
  // The error names the missing parent folder, not the file asked for.
  ExpectError([&] { CreateDatabaseFile(rt::U(dir / "none/x.mdb"), std::nullopt, u"DBEngine.CreateDatabase"); },
              3044, u"DBEngine.CreateDatabase",
              u"'" + rt::U(dir / "none") +
                  u"' is not a valid path: the folder does not exist. Create the folder first or choose one that "
                  u"exists.");

  // The last argument permits replacement; without it the same call raised 3204 above.
  CreateDatabaseFile(rt::U(target), std::nullopt, u"DBEngine.CreateDatabase", true);
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(InstalledTemplates() + "/blank.accdb"));
  EXPECT_EQ(sys::ListFolder(dir.path()), std::vector<std::string>{"t.accdb"});  // no temporary left
}

TEST(CreateDatabase, AFailedCopyLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string target = dir / "keep.accdb";
  const Bytes old = {1, 2, 3, 4};
  {
    ScopedEnv env("QUORINDALE_TEMPLATE_DIR", InstalledTemplates().c_str());
    WriteFileBytes(target, old);
    // ENOSPC is the error the messages below render as "Disk full".
    sys::SetFailAfter(1, ENOSPC);
    EXPECT_FALSE(CopyBlankTemplate(rt::U(target), false));
    // The fault is cleared before the old file is read back, so that the test's own file access
    // does not run with it armed.
    sys::ClearFaults();
    EXPECT_EQ(Utf8(GetLastTemplateError()), "Failed to copy template file: Disk full");
    EXPECT_EQ(ReadFileBytes(target), old);
  }
  // With no folder named, the embedded template is the source, so the same failure is now tried on
  // the extraction path.
  ScopedEnv env("QUORINDALE_TEMPLATE_DIR", nullptr);
  std::u16string message;
  sys::SetFailAfter(1, ENOSPC);
  EXPECT_FALSE(ExtractEmbeddedTemplate(rt::U(target), true, message));
  sys::ClearFaults();
  EXPECT_EQ(Utf8(message), "Failed to extract embedded template: Disk full");
  EXPECT_EQ(ReadFileBytes(target), old);
  EXPECT_EQ(sys::ListFolder(dir.path()), std::vector<std::string>{"keep.accdb"});  // no temporary left
  // Without a Jet 4 resource the extraction reports nothing and writes nothing.
  message.clear();
  EXPECT_FALSE(ExtractEmbeddedTemplate(rt::U(target), false, message));
  EXPECT_EQ(message, u"");
  // A successful copy replaces the old file.
  EXPECT_TRUE(CopyBlankTemplate(rt::U(target), false));
  // CopyBlankTemplate replaces an existing file without being asked; the refusal to overwrite
  // belongs to CreateDatabaseFile.
  EXPECT_EQ(ReadFileBytes(target), AceTemplate());
}

}  // namespace
}  // namespace storage
