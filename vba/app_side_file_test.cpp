/*
 * Exercises the side file code from path building and escaping up to refused and failed writes. A
 * small fixture supplies a folder and a database object, puts raw bytes or UTF-16 text in place of
 * the side file and reads the entries back. The tests then compare a one-line rendering of those
 * entries, the exact message or the exact bytes, the last to show that a refused or failed save
 * left the file alone.
 */
#include "vba/app_side_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/storage/storage_test_util.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace vba {
namespace {

using storage::testing::MemoryDir;

std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// A database object that only names its file: the side file needs no more.
struct SideFile {
  MemoryDir dir;
  objects::Database db;
  // Only the Name is set and no database is opened, because the side file code derives its path
  // from that alone.
  SideFile() { db.Name = rt::U(dir / "Shop.accdb"); }
  std::string path() const { return dir / "Shop.accdb.qd_app.json"; }
  // True when a write left no temporary file (named "." + the file's name) behind.
  bool NoTemporaryLeft() const {
    // A match at position 0 means the name starts with the dotted form, whatever ending follows.
    // The side file itself has no leading dot and is not counted.
    for (const std::string& name : sys::ListFolder(dir / ""))
      if (name.rfind(".Shop.accdb.qd_app.json", 0) == 0) return false;
    return true;
  }
  // Writes the bytes as given, without a mark, so that tests can try other encodings and files
  // that are too short.
  void PutBytes(const std::vector<uint8_t>& bytes) { sys::WriteFileAtomic(path(), std::string(bytes.begin(), bytes.end())); }
  void PutUtf16(std::u16string_view text) {
    std::vector<uint8_t> b = {0xFF, 0xFE};
    const auto body = rt::Utf16LeEncode(text);
    b.insert(b.end(), body.begin(), body.end());
    PutBytes(b);
  }
  std::vector<uint8_t> Bytes() const {
    const std::string raw = sys::ReadFileBytes(path());
    return std::vector<uint8_t>(raw.begin(), raw.end());
  }
  AppObjectEntries Read() {
    AppObjectEntries e;
    // Starts at a value no size can have, so the comparison below shows that the reader sets it.
    int32_t count = -1;
    ReadAppObjectsIndex(&db, e, count);
    EXPECT_EQ(count, static_cast<int32_t>(e.size()));
    return e;
  }
};

// Renders each entry as name/type/version/payload, joined by " | ". Empty parts stay visible: an
// entry with only the name a reads "a//1/".
std::string Describe(const AppObjectEntries& entries) {
  std::string out;
  for (const AppObjectEntry& e : entries)
    out += (out.empty() ? "" : " | ") + Utf8(e.name) + "/" + Utf8(e.type) + "/" + std::to_string(e.version) + "/" +
           Utf8(e.payload);
  return out;
}

TEST(AppSideFile, PathsAndUsability) {
  objects::Database db;
  db.Name = u"C:\\Data\\Shop.accdb";
  EXPECT_EQ(Utf8(BuildAppSidecarPath(&db)), "C:\\Data\\Shop.accdb.qd_app.json");
  std::u16string message;
  EXPECT_TRUE(CheckAppSidecarUsable(&db, message));
  EXPECT_TRUE(message.empty());
  db.Name = u"  ";
  EXPECT_TRUE(BuildAppSidecarPath(&db).empty());
  EXPECT_FALSE(GetAppSidecarPath(&db, message));
  EXPECT_EQ(Utf8(message), "Database is not open.");
  EXPECT_TRUE(BuildAppSidecarPath(nullptr).empty());
  EXPECT_FALSE(AppSidecarExists(nullptr));
  // The message still holds the same text from the check above; without clearing it, the next
  // comparison could pass on the leftover.
  message.clear();
  EXPECT_FALSE(SaveModuleAppObject(nullptr, u"M", u"x", message));
  EXPECT_EQ(Utf8(message), "Database is not open.");
}

TEST(AppSideFile, Escapes) {
  const std::u16string text = u"\"\\\b\f\n\r\t\u0001\u001F/\u007F\u00E9\xD83D\xDE00";
  EXPECT_EQ(Utf8(EscapeJsonString(text)), "\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001F/\u007F\u00E9\U0001F600");
  EXPECT_EQ(Utf8(QuoteJsonString(u"")), "\"\"");
  // The reader undoes every escape, a solidus escape included.
  size_t pos = 0;
  EXPECT_EQ(ScanJsonString(QuoteJsonString(text), pos), text);
  pos = 0;
  // An unknown escape such as \q stands for its letter. The closing quote is at index 15, so pos
  // ends at 16, on the x.
  EXPECT_EQ(Utf8(ScanJsonString(u"  \"a\\/b\\q\\u0041\"x", pos)), "a/bqA");
  EXPECT_EQ(pos, 16u);
  pos = 0;
  EXPECT_EQ(Utf8(ScanJsonString(u"\"cut\\u00", pos)), "cut00");
  pos = 0;
  EXPECT_EQ(Utf8(ScanJsonString(u"\"end\\", pos)), "end");
  pos = 0;
  // There is no opening quote, so only the blank is stepped over and pos stays on the digit.
  EXPECT_TRUE(ScanJsonString(u" 12", pos).empty());
  EXPECT_EQ(pos, 1u);
  pos = 0;
  try {
    ScanJsonString(u"\"\\uZZZZ\"", pos);
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 13));
  }
  pos = 0;
  // The "]}" and the escaped quote lie inside a string and must not count. The outer brace closes
  // at index 21, so pos ends at 22, on the blank before the comma.
  SkipJsonValue(u" {\"a\":[1,\"]}\\\"\"],b:{}} ,", pos);
  EXPECT_EQ(pos, 22u);
  pos = 0;
  EXPECT_EQ(Utf8(ScanJsonToken(u" -12.5e3}", pos)), "-12.5e3");
}

TEST(AppSideFile, ModuleSavesRoundTrip) {
  SideFile f;
  std::u16string message;
  // Holds line breaks, a tab, quotes, a backslash, a control character and an accented letter, so
  // one save passes through most of the escape rules.
  const std::u16string source = u"Sub A()\r\n\tMsgBox \"Hi \\ there\" ' \u0001 \u00E9\r\nEnd Sub";
  ASSERT_TRUE(SaveModuleAppObject(&f.db, u"Module1", source, message)) << Utf8(message);
  const auto bytes = f.Bytes();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  // Compares the whole text behind the two mark bytes, which fixes the order of the keys and the
  // absence of white space.
  EXPECT_EQ(Utf8(rt::Utf16LeDecode(std::span(bytes).subspan(2))),
            "{\"schemaVersion\":2,\"objects\":[{\"name\":\"Module1\",\"type\":\"Module\",\"version\":1,\"payload\":"
            "\"Sub A()\\r\\n\\tMsgBox \\\"Hi \\\\ there\\\" ' \\u0001 \u00E9\\r\\nEnd Sub\"}]}");
  EXPECT_TRUE(f.NoTemporaryLeft());

  // A later save under another letter case keeps the stored name and type.
  ASSERT_TRUE(SaveModuleAppObject(&f.db, u"MODULE1", u"new", message));
  ASSERT_TRUE(SaveModuleAppObject(&f.db, u"Other ", u"o", message));
  // The second save of Module1 raised its version from 1 to 2, and the blank at the end of "Other
  // " was kept.
  EXPECT_EQ(Describe(f.Read()), "Module1/Module/2/new | Other /Module/1/o");
  std::u16string loaded;
  EXPECT_TRUE(LoadModuleFromAppStore(&f.db, u"module1", loaded));
  EXPECT_EQ(Utf8(loaded), "new");
  EXPECT_FALSE(LoadModuleFromAppStore(&f.db, u"Other", loaded));  // names are not trimmed
  EXPECT_FALSE(LoadModuleFromAppStore(&f.db, u"  ", loaded));

  message.clear();
  EXPECT_FALSE(SaveModuleAppObject(&f.db, u"  ", u"x", message));
  EXPECT_EQ(Utf8(message), "Module name cannot be empty.");
  // The refused save with a blank name has changed nothing.
  EXPECT_EQ(Describe(f.Read()), "Module1/Module/2/new | Other /Module/1/o");
}

TEST(AppSideFile, TolerantReader) {
  SideFile f;
  // With no file yet, the reader gives an empty list and raises nothing.
  EXPECT_TRUE(f.Read().empty());
  EXPECT_TRUE(ListAppObjectNames(&f.db, u"").empty());
  struct Case {
    const char* what;
    std::u16string text;
    const char* entries;
  };
  // Each case pairs a document with its expected rendering. The version case shows the conversion:
  // a quoted "2" becomes 0, 2.5 becomes 2 and 3.5 becomes 4, halves going to the even number,
  // while -4 is kept. In the unterminated case the payload that was cut off is still returned as
  // far as it goes.
  const Case cases[] = {
      {"extra keys, white space, order and case",
       u" {\r\n \"Extra\" : [1, {\"x\": \"]\"}],\n \"OBJECTS\" : [ { \"Payload\" : \"p\", \"NAME\":\"F1\",\n"
       u"\t\"note\": {\"a\": 1}, \"Type\": \"Form\", \"Version\": 3 } , {\"name\":\"M\",\"type\":\"Module\"} ]\r\n}",
       "F1/Form/3/p | M/Module/1/"},
      {"versions read as numbers", u"{\"objects\":[{\"name\":\"a\",\"version\":\"2\"},{\"name\":\"b\",\"version\":2.5},"
                                   u"{\"name\":\"c\",\"version\":3.5},{\"name\":\"d\",\"version\":-4}]}",
       "a//0/ | b//2/ | c//4/ | d//-4/"},
      {"unterminated document", u"{\"schemaVersion\":2,\"objects\":[{\"name\":\"a\"},{\"name\":\"b\",\"payload\":\"cut",
       "a//1/ | b//1/cut"},
      {"no objects key", u"{\"schemaVersion\":2}", ""},
      {"objects not an array", u"{\"objects\":{\"name\":\"a\"}}", ""},
      {"the last objects array wins", u"{\"objects\":[{\"name\":\"a\"}],\"objects\":[{\"name\":\"b\"}]}", "b//1/"},
      {"not an object", u"[{\"name\":\"a\"}]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.PutUtf16(c.text);
    EXPECT_EQ(Describe(f.Read()), c.entries);
  }

  // Without a byte-order mark the bytes are read through the ANSI code page;
  // a UTF-8 mark is not an object.
  const std::string ansi = "{\"objects\":[{\"name\":\"Caf\xE9\",\"type\":\"Module\"},{\"name\":\"\xC3\xA9\"}]}";
  f.PutBytes(std::vector<uint8_t>(ansi.begin(), ansi.end()));
  // The bytes C3 A9 would be one letter in UTF-8. Two characters here prove that the ANSI code
  // page was used.
  EXPECT_EQ(Describe(f.Read()), "Caf\u00E9/Module/1/ | \u00C3\u00A9//1/");
  const std::string utf8 = "\xEF\xBB\xBF{\"objects\":[{\"name\":\"a\"}]}";
  f.PutBytes(std::vector<uint8_t>(utf8.begin(), utf8.end()));
  EXPECT_TRUE(f.Read().empty());
  // One byte is too short to hold even the mark, so the text counts as empty.
  f.PutBytes({0xFF});
  EXPECT_TRUE(f.Read().empty());

  f.PutUtf16(u"{\"objects\":[{\"name\":\"F\",\"type\":\"Form\"},{\"name\":\"M\",\"type\":\"Module\"},"
             u"{\"name\":\"F\",\"type\":\"form\"}]}");
  const auto forms = ListAppObjectNames(&f.db, u"FORM");
  // Both entries named F are listed, as repeats are kept and "Form" and "form" both match the type
  // asked for.
  EXPECT_EQ(forms.size(), 2u);
  EXPECT_EQ(ListAppObjectNames(&f.db, u" ").size(), 3u);

  // Errors of the reader reach its caller.
  f.PutUtf16(u"{\"objects\":[{\"name\":\"\\uXYZW\"}]}");
  EXPECT_THROW(f.Read(), rt::Error);
  // 3000000000 is above 2147483647, the largest 32-bit version, so the reader raises error 6.
  f.PutUtf16(u"{\"objects\":[{\"name\":\"a\",\"version\":3000000000}]}");
  try {
    f.Read();
    ADD_FAILURE() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 6));
  }
}

TEST(AppSideFile, SavesNeverRewriteADocumentTheyCannotRead) {
  SideFile f;
  // Each text fails in its own way: another version, no version, a missing closing brace, no
  // objects array, two of them, a bad escape, a quoted version, and no JSON at all. A plain read
  // tolerates most of these, but a save may not.
  const std::u16string refused[] = {
      u"{\"schemaVersion\":1,\"objects\":[{\"name\":\"a\"}]}",
      u"{\"objects\":[{\"name\":\"a\"}]}",
      u"{\"schemaVersion\":2,\"objects\":[{\"name\":\"a\"}]",
      u"{\"schemaVersion\":2}",
      u"{\"schemaVersion\":2,\"objects\":[],\"objects\":[]}",
      u"{\"schemaVersion\":2,\"objects\":[{\"name\":\"\\uXYZW\"}]}",
      u"{\"schemaVersion\":\"2\",\"objects\":[]}",
      u"not json",
  };
  for (const std::u16string& text : refused) {
    SCOPED_TRACE(Utf8(text));
    f.PutUtf16(text);
    // Taken after each text is put in place, so the comparison at the end of the loop shows that
    // the save wrote nothing.
    const auto before = f.Bytes();
    std::u16string message;
    EXPECT_FALSE(SaveModuleAppObject(&f.db, u"M", u"x", message));
    EXPECT_EQ(Utf8(message), "The side file [" + Utf8(f.db.Name) +
                                 ".qd_app.json] does not read as a version-2 application object document; it was "
                                 "left unchanged and nothing was saved.");
    EXPECT_EQ(f.Bytes(), before);
  }
  // The document behind the UTF-8 mark would be acceptable by itself; the three mark bytes alone
  // make the save refuse it.
  const std::string utf8 = "\xEF\xBB\xBF{\"schemaVersion\":2,\"objects\":[]}";
  f.PutBytes(std::vector<uint8_t>(utf8.begin(), utf8.end()));
  std::u16string message;
  EXPECT_FALSE(SaveModuleAppObject(&f.db, u"M", u"x", message));

  // A complete version-2 document with white space and extra keys is fine;
  // the extra keys are not written back.
  f.PutUtf16(u" { \"schemaVersion\" : 2 , \"extra\":1, \"objects\" : [ {\"name\":\"a\",\"type\":\"Form\",\"x\":1} ] } ");
  ASSERT_TRUE(SaveModuleAppObject(&f.db, u"M", u"x", message)) << Utf8(message);
  // The form entry survives a module save, with the default version 1 and an empty payload because
  // its document gave neither.
  EXPECT_EQ(Describe(f.Read()), "a/Form/1/ | M/Module/1/x");

  // A version that cannot grow refuses the save.
  f.PutUtf16(u"{\"schemaVersion\":2,\"objects\":[{\"name\":\"M\",\"type\":\"Module\",\"version\":2147483647}]}");
  // Adding one to 2147483647 would overflow, so the save stops with a message and does not wrap
  // the number.
  EXPECT_FALSE(SaveModuleAppObject(&f.db, u"M", u"y", message));
  EXPECT_EQ(Utf8(message), "Cannot save module [M]: its version cannot go past 2147483647.");
}

TEST(AppSideFile, AFailedWriteKeepsTheOldFile) {
  SideFile f;
  std::u16string message;
  ASSERT_TRUE(SaveModuleAppObject(&f.db, u"M", u"old", message));
  const auto before = f.Bytes();
  {  // the atomic write's durable step fails
    sys::SetFailAfter(1, ENOSPC);
    EXPECT_FALSE(SaveModuleAppObject(&f.db, u"M", u"new", message));
    // The fault is cleared before the checks, because they read the file and list the folder
    // through sys calls as well.
    sys::ClearFaults();
    // Only the start is compared; the rest is the system's reason for the failure.
    EXPECT_EQ(Utf8(message).rfind("Failed writing sidecar file: ", 0), 0u) << Utf8(message);
    EXPECT_EQ(f.Bytes(), before);
    EXPECT_TRUE(f.NoTemporaryLeft());
  }
  // An empty path is refused before any file is touched, with a message different from that of a
  // failed write.
  EXPECT_FALSE(WriteSidecarFile(u"", u"{}", message));
  EXPECT_EQ(Utf8(message), "Sidecar file path is empty.");
  AppObjectEntries none;
  // No entries still give a complete version-2 document, which a later save can read.
  EXPECT_EQ(Utf8(BuildAppObjectsJson(none, 0)), "{\"schemaVersion\":2,\"objects\":[]}");
}

}  // namespace
}  // namespace vba
