// data.exportDelimited and data.importDelimited through the core, and the
// delimited text scanner.
#include "core/delimited_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/pipe_test_support.h"
#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// The blank flag of a record is dropped here, so the check for blank records has to call
// SplitDelimitedRecords itself.
std::vector<std::vector<std::string>> Fields(std::u16string_view text, std::u16string_view delimiter) {
  std::vector<std::vector<std::string>> out;
  for (const DelimitedRecord& r : SplitDelimitedRecords(text, delimiter)) {
    std::vector<std::string> fields;
    for (const auto& f : r.fields) fields.push_back(rt::Utf16ToUtf8(f));
    out.push_back(fields);
  }
  return out;
}

TEST(DelimitedText, RecordsAndFields) {
  using V = std::vector<std::vector<std::string>>;
  // CRLF, a lone LF and a lone CR each end a record, and the last record needs no line break
  // behind it.
  EXPECT_EQ(Fields(u"a,b\r\n1,2\n3,4\r5,6", u","), (V{{"a", "b"}, {"1", "2"}, {"3", "4"}, {"5", "6"}}));
  // Quotes may open in the middle of a field: ab"c,d"e joins up to abc,de with its comma kept as
  // text. The comma before the line break leaves an empty third field, and the line break at the
  // very end yields one more record with a single empty field.
  EXPECT_EQ(Fields(u"\"x,\"\"y\"\"\",ab\"c,d\"e,\n", u","), (V{{"x,\"y\"", "abc,de", ""}, {""}}));
  EXPECT_EQ(Fields(u"\"line\r\nbreak\",z", u","), (V{{"line\r\nbreak", "z"}}));
  // A delimiter of two characters splits nothing, so the whole text stays one field.
  EXPECT_EQ(Fields(u"a;;b", u";;"), (V{{"a;;b"}}));
  // A quote that is never closed runs to the end of the text; what it holds is still returned.
  EXPECT_EQ(Fields(u"\"open,end", u","), (V{{"open,end"}}));
  EXPECT_TRUE(SplitDelimitedRecords(u"a\r\n  \r\n", u",")[1].blank);
  EXPECT_EQ(rt::Utf16ToUtf8(QuoteDelimitedField(rt::Variant(u" a "), u",")), " a ");
  // Quoting depends on the delimiter in use: a comma needs none when the delimiter is a semicolon.
  EXPECT_EQ(rt::Utf16ToUtf8(QuoteDelimitedField(rt::Variant(u"a,b"), u";")), "a,b");
  EXPECT_EQ(rt::Utf16ToUtf8(QuoteDelimitedField(rt::Variant(u"a;\"b\""), u";")), "\"a;\"\"b\"\"\"");
  // Null is written as nothing at all, not as a pair of quotes or a word.
  EXPECT_EQ(rt::Utf16ToUtf8(QuoteDelimitedField(rt::Variant::Null(), u",")), "");
  EXPECT_EQ(rt::Utf16ToUtf8(QuoteDelimitedField(rt::Variant(true), u",")), "True");
}

// Src and Dst have the same columns, so a round trip can be compared row for row. Auto has a
// counter key and a short required text for the refusals, and QD_SysUsers stands for the tables
// that neither method may touch.
class DelimitedTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("csv.accdb");
    MakeDatabase(path_, {u"CREATE TABLE Src (Id LONG PRIMARY KEY, Note MEMO, Qty LONG, Ok YESNO)",
                         u"INSERT INTO Src (Id, Note, Qty, Ok) VALUES (1, 'plain', 5, True)",
                         u"INSERT INTO Src (Id, Note, Qty, Ok) VALUES (2, 'comma, \"quoted\"', Null, False)",
                         u"CREATE TABLE Dst (Id LONG PRIMARY KEY, Note MEMO, Qty LONG, Ok YESNO)",
                         u"CREATE TABLE Auto (N COUNTER PRIMARY KEY, Name TEXT(20) NOT NULL)",
                         u"CREATE TABLE QD_SysUsers (UserName TEXT(50))"});
    // Replaces 'plain' in row 1 with a text holding all three kinds of line break, so the export
    // has to quote it and the import has to keep each break as it was.
    test::EditRow(path_, u"Src", u"Id", u"1", u"Note", rt::Variant(u"two\r\nlines\nand\rmore"));
    core_.Open(path_);
  }
  // Binary mode keeps the line breaks exactly as the test gives them. The stream is a temporary
  // that closes at the end of its statement, so the file is complete before an import reads it.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string p = core_.Path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The text in more goes in unchanged before the closing brace, so it has to start with a comma,
  // as in ,"delimiter":";;".
  Answer Import(const std::string& table, const std::string& file, const std::string& more = "") {
    return core_.Call("data.importDelimited", "{\"tableName\":" + Quote(table) + ",\"srcPath\":" + Quote(file) + more + "}");
  }
  CoreSession core_;
  std::string path_;
};

TEST_F(DelimitedTransfer, ExportThenImportGivesTheSameRows) {
  const std::string file = core_.Path("src.csv");
  Answer exported = core_.Call("data.exportDelimited", "{\"source\":\"Src\",\"dstPath\":" + Quote(file) + "}");
  ASSERT_TRUE(exported.ok) << exported.raw;
  EXPECT_EQ(exported.Get("/rowCount"), "2");
  EXPECT_EQ(exported.Get("/columnCount"), "4");
  // The Null in Qty of row 2 shows as two commas with nothing between them.
  EXPECT_EQ(app::test::ReadWholeFile(file),
            "Id,Note,Qty,Ok\r\n1,\"two\r\nlines\nand\rmore\",5,True\r\n2,\"comma, \"\"quoted\"\"\",,False\r\n");
  Answer imported = Import("Dst", file);
  ASSERT_TRUE(imported.ok) << imported.raw;
  EXPECT_EQ(imported.data, R"({"imported":true,"rowCount":2,"errorCount":0,"firstError":"","tableName":"Dst"})");
  EXPECT_EQ(test::ReadRows(path_, u"Dst"), test::ReadRows(path_, u"Src"));
  auto notes = core_.TakeNotifications();
  // The single notification belongs to the import; the export before it adds none.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Get("/kind"), "import");

  // A semicolon export of a query, and an export refused for an own table.
  const std::string semi = core_.Path("semi.csv");
  // The source may be a SELECT statement as well as a table name.
  ASSERT_TRUE(core_.Call("data.exportDelimited", "{\"source\":\"SELECT Id, Qty FROM Src WHERE Id = 1\",\"delimiter\":\";\",\"dstPath\":" + Quote(semi) + "}").ok);
  EXPECT_EQ(app::test::ReadWholeFile(semi), "Id;Qty\r\n1;5\r\n");
  const std::string secret = core_.Path("secret.csv");
  // The table is recognised inside a query and in lower case, and the refusal comes without
  // leaving a file behind.
  Answer refused = core_.Call("data.exportDelimited", "{\"source\":\"select * from qd_sysusers\",\"dstPath\":" + Quote(secret) + "}");
  EXPECT_EQ(refused.code, "PERMISSION_DENIED");
  EXPECT_FALSE(std::filesystem::exists(secret));
  Answer unknown = core_.Call("data.exportDelimited", "{\"source\":\"Nope\",\"dstPath\":" + Quote(secret) + "}");
  EXPECT_EQ(unknown.code, "EXPORT_FAILED");
  EXPECT_FALSE(std::filesystem::exists(secret));
}

TEST_F(DelimitedTransfer, ImportCountsTheRecordsTheTableRefuses) {
  // Extra is no column of Dst and is passed over. 1,7 goes in, abc is no number, the empty line
  // counts as neither row nor error, the second Id 1 breaks the primary key, and 3 goes in without
  // a Qty: two rows, two errors.
  Answer a = Import("Dst", Write("bad.csv", "Id,Qty,Extra\n1,7,x\n2,abc\n\n1,8\n3,\n"));
  ASSERT_TRUE(a.ok) << a.raw;
  EXPECT_EQ(a.Get("/rowCount"), "2");
  EXPECT_EQ(a.Get("/errorCount"), "2");
  // Only the first failure is described, and its row number counts the records behind the header,
  // so 2,abc is row 2.
  EXPECT_EQ(a.Get("/firstError"), "Row 2 [Qty]: Data type conversion error: 'abc' is not a valid integer value.");
  auto rows = test::ReadRows(path_, u"Dst");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("Qty"), "");

  // AutoNumber values in the file are ignored; a blank required text fails.
  Answer autos = Import("Auto", Write("auto.csv", "N,Name\r\n50,first\r\n51,  \r\n"));
  EXPECT_EQ(autos.Get("/rowCount"), "1");
  EXPECT_EQ(autos.Get("/errorCount"), "1");
  EXPECT_EQ(test::ReadRows(path_, u"Auto")[0].at("N"), "1");
  // A text longer than its column holds is refused, not stored whole.
  Answer tooLong = Import("Auto", Write("long.csv", "Name\r\n" + std::string(21, 'x') + "\r\n"));
  EXPECT_EQ(tooLong.Get("/rowCount"), "0");
  // Only the start of the message is compared, which leaves its remaining wording free.
  EXPECT_EQ(tooLong.Get("/firstError").rfind("Row 1 [Name]: The field 'Name' is too small", 0), 0u)
      << tooLong.Get("/firstError");

  // A header without records is a success whose answer has no error fields, while a file without
  // even a header fails.
  EXPECT_EQ(Import("Dst", Write("head.csv", "Id,Qty")).data, R"({"imported":true,"rowCount":0,"tableName":"Dst"})");
  EXPECT_EQ(Import("Dst", Write("empty.csv", "")).code, "IMPORT_FAILED");
  Answer missing = Import("Nope", Write("one.csv", "Id\n1\n"));
  EXPECT_EQ(missing.code, "IMPORT_FAILED");
  EXPECT_EQ(missing.category, "WRITE");
  EXPECT_EQ(missing.constraintName, "Nope");
  EXPECT_EQ(Import("QD_SysUsers", Write("u.csv", "UserName\nx\n")).code, "PERMISSION_DENIED");
  // Read with a single semicolon, this file would have given columns Id and Qty and one row; the
  // two-character delimiter must not be cut down to that.
  EXPECT_EQ(Import("Dst", Write("two.csv", "Id;;Qty\n9;;1\n"), ",\"delimiter\":\";;\"").Get("/rowCount"), "0");
}

// Bad lines at the start, in a transaction's middle and at the end: each is
// undone alone, counted, and every good line of both transactions stays.
TEST_F(DelimitedTransfer, ImportKeepsEveryGoodLineAroundBadOnes) {
  constexpr int kLines = 12001;  // more than one transaction of records
  std::string text = "Id,Qty\n";
  for (int line = 1; line <= kLines; ++line) {
    // The first and the last line carry abc as their Qty, so a failure falls on both edges of the
    // import.
    const bool badValue = line == 1 || line == kLines;
    const int id = line == 5000 ? 4999 : line;  // line 5000 repeats the key of line 4999
    text += std::to_string(id) + "," + (badValue ? std::string("abc") : std::to_string(line % 7)) + "\n";
  }
  Answer a = Import("Dst", Write("many.csv", text));
  ASSERT_TRUE(a.ok) << a.raw;
  EXPECT_EQ(a.Get("/rowCount"), std::to_string(kLines - 3));
  EXPECT_EQ(a.Get("/errorCount"), "3");
  EXPECT_EQ(a.Get("/firstError").rfind("Row 1 [Qty]:", 0), 0u) << a.Get("/firstError");
  std::vector<int> ids;
  for (const auto& row : test::ReadRows(path_, u"Dst")) ids.push_back(std::stoi(row.at("Id")));
  // Sorted because the comparison is about which rows stayed, not the order they are read back in.
  std::sort(ids.begin(), ids.end());
  std::vector<int> expected;
  for (int id = 2; id < kLines; ++id)
    if (id != 5000) expected.push_back(id);
  EXPECT_EQ(ids, expected);
}

}  // namespace
}  // namespace core
