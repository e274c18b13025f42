// The VBA project reader and writer on databases made by this program.
#include <gtest/gtest.h>

#include "automation/text.h"
#include "sys/fault.h"
#include "sys/fs.h"
#include "sys/shape_test_util.h"
#include "vba/app_side_file.h"
#include "vba/module_stream.h"
#include "vba/project_reader.h"
#include "vba/project_test_util.h"
#include "vba/project_writer.h"

namespace vba {
namespace {

using testing::Ascii;
using testing::BuildDirStream;
using testing::BuildModuleStream;
using testing::ProjectDb;
using testing::Utf8;

// The two Attribute lines at the top are what a save must carry over; the lines from Option
// Explicit on are the body it replaces.
const char kModule1[] =
    "Attribute VB_Name = \"Module1\"\r\nAttribute VB_Exposed = False\r\nOption Explicit\r\nSub Old()\r\nEnd Sub\r\n";
const char kOrders[] = "Attribute VB_Name = \"Form_Orders\"\r\nPrivate Sub Form_Load()\r\nEnd Sub";
const char kSales[] = "Attribute VB_Name = \"Report_Sales\"\r\nSub S()\r\nEnd Sub";
const char kPlain[] = "Attribute VB_Name = \"Plain\"\r\nSub P()\r\nEnd Sub";
const char kShifted[] = "Attribute VB_Name = \"Shifted\"\r\nSub Q()\r\nEnd Sub";

// Module1 behind a 1200-byte cache, Form_Orders, Report_Sales stored as
// "RSales", Plain, and Shifted whose dir offset (500) does not lead to its
// text (which starts at 0).
struct StandardProject : ProjectDb {
  // The Id of the project's folder row, by which the tests pick out streams and count rows.
  int32_t folder = 0;
  StandardProject() {
    // Each entry gives the module name, the stream name and the text offset. The 1200 of Module1
    // must equal the prefix length given to its stream below, or the reader would start at the
    // wrong byte.
    const Bytes dir = BuildDirStream({{"Module1", "Module1", 1200},
                                      {"Form_Orders", "Form_Orders", 0},
                                      {"Report_Sales", "RSales", 0},
                                      {"Plain", std::nullopt, std::nullopt},
                                      {"Shifted", "Shifted", 500}});
    folder = AddProject(dir, {{u"Module1", BuildModuleStream(Ascii(kModule1), 1200)},
                              {u"Form_Orders", BuildModuleStream(Ascii(kOrders), 0)},
                              {u"RSales", BuildModuleStream(Ascii(kSales), 0)},
                              {u"Plain", BuildModuleStream(Ascii(kPlain), 0)},
                              {u"Shifted", BuildModuleStream(Ascii(kShifted), 0)}});
  }
  std::string Source(std::u16string_view name) { return Utf8(ExtractVbaModuleSource(db.get(), name)); }
};

TEST(ProjectReader, FindsModulesUnderTheirNameVariants) {
  StandardProject p;
  EXPECT_EQ(p.Source(u"Module1"), kModule1);
  EXPECT_EQ(p.Source(u" MODULE1 "), kModule1);
  EXPECT_EQ(p.Source(u"Orders"), kOrders);
  EXPECT_EQ(p.Source(u"Form_Orders"), kOrders);
  // Sales and Form_Sales are not listed, so the third candidate, Report_Sales, matches and leads
  // to the stream RSales.
  EXPECT_EQ(p.Source(u"Sales"), kSales);
  EXPECT_EQ(p.Source(u"Form_Plain"), kPlain);
  // The candidates are Report_Plain, Form_Report_Plain and Plain, so the last one matches.
  EXPECT_EQ(p.Source(u"Report_Plain"), kPlain);
  // Offset 500 lies beyond this short text, so the answer comes from the second try at offset 0.
  EXPECT_EQ(p.Source(u"Shifted"), kShifted);
  EXPECT_EQ(p.Source(u"Missing"), "");
  // A name that is blank after trimming returns before any query is made.
  EXPECT_EQ(p.Source(u"  "), "");
  EXPECT_EQ(ExtractVbaModuleSource(nullptr, u"Module1"), u"");
}

TEST(ProjectReader, FallsBackToTheFolderWithoutADirStream) {
  ProjectDb p;
  const int32_t root = p.AddRow(0, u"Root", std::nullopt);
  const int32_t vba = p.AddRow(root, u"VBA", std::nullopt);
  // This text has no VB_Name line, so the row name alone can identify it.
  p.AddRow(vba, u"ByName", BuildModuleStream(Ascii("Sub A()\r\nEnd Sub"), 0));
  // The row name says nothing of the module, so the match must come from the header inside the
  // text.
  p.AddRow(vba, u"Stream7", BuildModuleStream(Ascii("Attribute VB_Name = \"ByHeader\"\r\nSub B()\r\nEnd Sub"), 0));
  p.AddRow(vba, u"Broken", Bytes(30, 0x55));
  EXPECT_EQ(Utf8(ExtractVbaModuleSource(p.db.get(), u"byname")), "Sub A()\r\nEnd Sub");
  EXPECT_EQ(Utf8(ExtractVbaModuleSource(p.db.get(), u"BYHEADER")),
            "Attribute VB_Name = \"ByHeader\"\r\nSub B()\r\nEnd Sub");
  // The row name matches but its bytes give no text, so the scan runs on to the end and returns an
  // empty text.
  EXPECT_EQ(Utf8(ExtractVbaModuleSource(p.db.get(), u"Broken")), "");

  // Here the queries themselves fail, and the reader must turn that into an empty text and not an
  // error.
  ProjectDb bare(false);  // no storage table at all
  EXPECT_EQ(Utf8(ExtractVbaModuleSource(bare.db.get(), u"Module1")), "");
}

TEST(ProjectReader, ReadsWithTheProjectsCodePage) {
  ProjectDb p;
  const std::u16string arabic = u"Attribute VB_Name = \"A\"\r\nConst T = \"\u0645\u0631\u062D\u0628\u0627\"";
  const std::u16string western = u"Attribute VB_Name = \"W\"\r\nConst T = \"Caf\u00E9 cr\u00E8me\"";
  // The record says 1256, so the Western bytes read as Arabic.
  p.AddProject(BuildDirStream({{"A", "A", 0}, {"W", "W", 0}}, 1256),
               {{u"A", BuildModuleStream(rt::ToAnsi(arabic, 1256), 0)},
                {u"W", BuildModuleStream(rt::ToAnsi(western, 1252), 0)}});
  EXPECT_EQ(ExtractVbaModuleSource(p.db.get(), u"A"), arabic);
  // The expected text is made by the same misreading: bytes written in 1252 and read back in 1256.
  EXPECT_EQ(ExtractVbaModuleSource(p.db.get(), u"W"), rt::FromAnsi(rt::ToAnsi(western, 1252), 1256));

  // Without a record the bytes decide, and accented Western text stays Western.
  ProjectDb q;
  // Both modules sit in one project and still come out in different pages, so the choice follows
  // the bytes of each module.
  q.AddProject(BuildDirStream({{"A", "A", 0}, {"W", "W", 0}}, std::nullopt),
               {{u"A", BuildModuleStream(rt::ToAnsi(arabic, 1256), 0)},
                {u"W", BuildModuleStream(rt::ToAnsi(western, 1252), 0)}});
  EXPECT_EQ(ExtractVbaModuleSource(q.db.get(), u"A"), arabic);
  EXPECT_EQ(ExtractVbaModuleSource(q.db.get(), u"W"), western);
}

TEST(ProjectReader, GetModuleSourceTakesTheSideFileFirst) {
  StandardProject p;
  EXPECT_EQ(Utf8(GetModuleSource(vba::testing::StoreTestDatabase().get(), u"Module1")), "");  // no current database
  vba::testing::StoreTestDatabase() = p.db;
  EXPECT_EQ(Utf8(GetModuleSource(vba::testing::StoreTestDatabase().get(), u"Module1")), kModule1);
  std::u16string message;
  // Saved as module1 and asked for as Module1, so the lookup ignores case. The text is two spaces
  // to show that even a blank stored text wins over the project's.
  ASSERT_TRUE(SaveModuleAppObject(p.db.get(), u"module1", u"  ", message)) << Utf8(message);
  EXPECT_EQ(Utf8(GetModuleSource(vba::testing::StoreTestDatabase().get(), u"Module1")), "  ");  // whatever the side file holds
  // Orders was not saved to the side file, so the search goes on to the project.
  EXPECT_EQ(Utf8(GetModuleSource(vba::testing::StoreTestDatabase().get(), u"Orders")), kOrders);
}

// ---- Writer ----

std::string SaveInto(ProjectDb& p, std::u16string_view name, std::u16string_view source, bool expectOk = true,
                     std::u16string_view backupPath = u"") {
  // Starts with old text so that the check below proves a successful save clears it.
  std::u16string error = u"stale";
  const bool ok = SaveModuleSource(p.db.get(), backupPath, name, source, error);
  EXPECT_EQ(ok, expectOk) << Utf8(error);
  if (ok) {
    EXPECT_TRUE(error.empty());
  }
  return Utf8(error);
}

struct WriterCase : StandardProject {
  std::string Save(std::u16string_view name, std::u16string_view source, bool expectOk = true,
                   std::u16string_view backupPath = u"") {
    return SaveInto(*this, name, source, expectOk, backupPath);
  }
};

TEST(ProjectWriter, KeepsAttributesAndResetsTheProject) {
  WriterCase p;
  const std::u16string path = rt::U(p.path());
  // The lone carriage return must be stored as a full line break, and the missing break at the end
  // must be added.
  p.Save(u"Module1", u"Sub New1()\rEnd Sub", true, path);
  p.Reopen();
  EXPECT_EQ(p.Source(u"Module1"),
            "Attribute VB_Name = \"Module1\"\r\nAttribute VB_Exposed = False\r\nSub New1()\r\nEnd Sub\r\n");
  const auto stream = p.Stream(p.folder, u"Module1");
  ASSERT_TRUE(stream);
  ASSERT_GT(stream->size(), 1200u);
  // The dir stream still says 1200, so the writer has to keep a prefix of that length; its old
  // content is overwritten with zeros and the new text starts right behind it.
  EXPECT_TRUE(std::all_of(stream->begin(), stream->begin() + 1200, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ((*stream)[1200], 0x01);
  EXPECT_EQ(*p.Stream(p.folder, u"_VBA_PROJECT"), (Bytes{0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
  // The second name is in lower case, so the caches of this folder must go whatever their case.
  EXPECT_EQ(p.RowCount(u"[ParentId] = " + rt::IntToText(p.folder) + u" AND [Name] IN ('__SRP_0', '__srp_1')"), 0);
  EXPECT_EQ(p.RowCount(u"[Name] = '__SRP_9'"), 1);  // another folder's cache
  EXPECT_EQ(p.Source(u"Orders"), kOrders);           // other modules untouched
  // The dir stream is never written: the module keeps its offset.
  EXPECT_EQ(DecompressVbaContainer(*p.Stream(p.folder, u"dir"), 0),
            BuildDirStream({{"Module1", "Module1", 1200},
                            {"Form_Orders", "Form_Orders", 0},
                            {"Report_Sales", "RSales", 0},
                            {"Plain", std::nullopt, std::nullopt},
                            {"Shifted", "Shifted", 500}}));

  // The backup copy beside the file.
  int backups = 0;
  // The backup's name holds a date and time that the test cannot know beforehand, so files are
  // counted by the shape of their name.
  for (const std::string& name : sys::ListFolder(p.dir.path())) backups += sys::testing::HasShape(name, "p_bak_########_######.bak");
  EXPECT_EQ(backups, 1);
  // The folder name has a dot too. The extension must be sought after the last slash, or the
  // second path, which has none, would be cut at "/a".
  EXPECT_EQ(Utf8(ModuleBackupPath(u"/a.b/Shop.accdb", u"20240305_140709")), "/a.b/Shop_bak_20240305_140709.bak");
  EXPECT_EQ(Utf8(ModuleBackupPath(u"/a.b/Shop", u"X")), "/a.b/Shop_bak_X.bak");
}

TEST(ProjectWriter, SuppliesHeadersAndFindsNameVariants) {
  // A form module whose old stream cannot be decoded gets the five default
  // lines under the name the dir stream lists.
  ProjectDb broken;
  broken.AddProject(BuildDirStream({{"Form_Orders", "Form_Orders", 0}, {"M", "M", 0}}),
                    {{u"Form_Orders", Bytes(200, 0x55)}, {u"M", Bytes(200, 0x55)}});
  // Saved as Orders, yet the VB_Name line must say Form_Orders, the name found in the dir stream.
  SaveInto(broken, u"Orders", u"Private Sub Form_Load()\r\nEnd Sub");
  EXPECT_EQ(Utf8(ExtractVbaModuleSource(broken.db.get(), u"Form_Orders")),
            "Attribute VB_Name = \"Form_Orders\"\r\nAttribute VB_GlobalNameSpace = False\r\n"
            "Attribute VB_Creatable = True\r\nAttribute VB_PredeclaredId = True\r\nAttribute VB_Exposed = False\r\n"
            "Private Sub Form_Load()\r\nEnd Sub\r\n");
  // With an equally unreadable old stream, a module without the form prefix gets the VB_Name line
  // alone.
  SaveInto(broken, u"M", u"Sub X()\r\nEnd Sub");
  EXPECT_EQ(Utf8(ExtractVbaModuleSource(broken.db.get(), u"M")), "Attribute VB_Name = \"M\"\r\nSub X()\r\nEnd Sub\r\n");

  WriterCase p;
  // A source with its own VB_Name line is stored as it is.
  p.Save(u"MOD_Plain", u"attribute vb_name = \"Plain\"\nSub P2()\nEnd Sub\r\n");
  EXPECT_EQ(p.Source(u"Plain"), "attribute vb_name = \"Plain\"\r\nSub P2()\r\nEnd Sub\r\n");
  // Shifted: the old stream is shorter than its offset, so no prefix; the
  // reader finds it by its retry from 0.
  p.Save(u"Shifted", u"Sub Q2()\r\nEnd Sub");
  EXPECT_EQ((*p.Stream(p.folder, u"Shifted"))[0], 0x01);
  EXPECT_EQ(p.Source(u"Shifted"), "Attribute VB_Name = \"Shifted\"\r\nSub Q2()\r\nEnd Sub\r\n");
  // Arabic text that the project's page cannot hold is refused.
  EXPECT_EQ(p.Save(u"Module1", u"Const T = \"\u0645\"", false),
            "Module text cannot be stored in code page 1252: the character U+0645 is not in it.");
}

TEST(ProjectWriter, Refusals) {
  WriterCase p;
  std::u16string error;
  EXPECT_FALSE(SaveModuleSource(nullptr, u"", u"M", u"x", error));
  EXPECT_EQ(Utf8(error), "Database object is not initialized.");
  EXPECT_EQ(p.Save(u" ", u"x", false), "Module name cannot be empty.");
  EXPECT_EQ(p.Save(u"M", u"  ", false), "Module source code cannot be empty.");
  EXPECT_EQ(p.Save(u"Nope", u"x", false), "Module [Nope] not found in VBA dir stream.");
  // The reader finds Report_Sales under this name, but the writer does not, although it does
  // accept Orders for Form_Orders.
  EXPECT_EQ(p.Save(u"Sales", u"x", false), "Module [Sales] not found in VBA dir stream.");

  ProjectDb noStream;
  // The apostrophe in the stream name checks the quoting in the query: unquoted, it would break
  // the SQL and give another message than "not found".
  noStream.AddProject(BuildDirStream({{"Lost", "Lost's", 0}}), {});
  error.clear();
  EXPECT_FALSE(SaveModuleSource(noStream.db.get(), u"", u"Lost", u"x", error));
  EXPECT_EQ(Utf8(error), "Module stream [Lost's] not found in MSysAccessStorage.");

  ProjectDb noDir;
  EXPECT_FALSE(SaveModuleSource(noDir.db.get(), u"", u"M", u"x", error));
  EXPECT_EQ(Utf8(error), "VBA dir stream not found in MSysAccessStorage.");
  // The row now exists but holds no data, which must be reported apart from a missing row.
  noDir.AddRow(5, u"dir", std::nullopt);
  EXPECT_FALSE(SaveModuleSource(noDir.db.get(), u"", u"M", u"x", error));
  EXPECT_EQ(Utf8(error), "dir stream Lv is null.");

  ProjectDb badDir;
  badDir.AddRow(5, u"dir", Bytes{0x01, 0x00, 0x00, 0x41});
  EXPECT_FALSE(SaveModuleSource(badDir.db.get(), u"", u"M", u"x", error));
  EXPECT_EQ(Utf8(error), "Failed to decompress dir stream.");

  ProjectDb bare(false);
  EXPECT_FALSE(SaveModuleSource(bare.db.get(), u"", u"M", u"x", error));
  // Compares the start of the message only, since the rest is the text of the engine's own error.
  EXPECT_EQ(Utf8(error).rfind("Failed to query MSysAccessStorage for dir: ", 0), 0u) << Utf8(error);
}

TEST(ProjectWriter, AFailureAnywhereInTheWritesLeavesTheFileAsItWas) {
  WriterCase p;
  // Closed first, so that the bytes read next are those of a file at rest; every round below
  // starts from them.
  p.db->Close();
  const Bytes before = testing::ReadFileBytes(p.path());
  const std::string oldText = kModule1;
  const std::string newText =
      "Attribute VB_Name = \"Module1\"\r\nAttribute VB_Exposed = False\r\nSub New1()\r\nEnd Sub\r\n";
  // Opens the file afresh and classifies it: 0 when the text, the _VBA_PROJECT stream and the
  // cache row are all old, 1 when all are new, -1 for any mixture.
  auto state = [&] {
    p.db = p.engine->OpenDatabase(rt::U(p.path()));
    const std::string text = p.Source(u"Module1");
    const bool reset = p.Stream(p.folder, u"_VBA_PROJECT")->size() == 7;
    const int caches = p.RowCount(u"[ParentId] = " + rt::IntToText(p.folder) + u" AND [Name] = '__SRP_0'");
    p.db->Close();
    if (text == oldText && !reset && caches == 1) return 0;
    if (text == newText && reset && caches == 0) return 1;
    return -1;
  };

  p.db = p.engine->OpenDatabase(rt::U(p.path()));
  const int64_t start = sys::DurableOpCount();
  p.Save(u"Module1", u"Sub New1()\r\nEnd Sub");
  // The run without a fault counts the durable operations, so the loop can place one failure at
  // each of them.
  const int64_t ops = sys::DurableOpCount() - start;
  p.db->Close();
  ASSERT_EQ(state(), 1);
  // With too few operations the loop would prove little about a failure between two writes.
  ASSERT_GT(ops, 2);

  int rolledBack = 0;
  for (int64_t n = 1; n <= ops; ++n) {
    SCOPED_TRACE("failure at durable operation " + std::to_string(n));
    storage::testing::WriteFileBytes(p.path(), before);
    p.db = p.engine->OpenDatabase(rt::U(p.path()));
    std::u16string error;
    sys::SetFailAfter(n, EIO);
    const bool ok = SaveModuleSource(p.db.get(), u"", u"Module1", u"Sub New1()\r\nEnd Sub", error);
    // The fault is lifted before closing and recovery, which must be able to write.
    sys::ClearFaults();
    p.db->Close();
    // A save cut short may leave a journal behind; recovery has to bring the file back before its
    // state is judged.
    storage::PageWriter::RecoverHotJournalIfPresent(rt::U(p.path()));
    const int s = state();
    EXPECT_NE(s, -1);
    // A save that reports success must have stored everything. One that reports failure may have
    // left either whole state, so just the mixture is ruled out for it.
    if (ok) {
      EXPECT_EQ(s, 1);
    }
    if (!ok && s == 0) {
      ++rolledBack;
      EXPECT_EQ(Utf8(error).rfind("Transaction failed while writing module stream: ", 0), 0u) << Utf8(error);
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Makes sure that at least one failure really led to a rollback; otherwise the message check
  // above might not have run at all.
  EXPECT_GT(rolledBack, 0);
  // Leaves the fixture with an open database again, as its constructor did.
  p.db = p.engine->OpenDatabase(rt::U(p.path()));
}

}  // namespace
}  // namespace vba
