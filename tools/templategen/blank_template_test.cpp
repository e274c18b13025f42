// The generated templates: the checks of the header and template readers,
// the page plan, the catalog rows, and that the embedded and installed bytes
// are the generator's.
#include "tools/templategen/blank_template.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "engine/storage/table_def.h"
#include "sys/env.h"

namespace templategen {
namespace {

using storage::Bytes;
using storage::Le16;
using storage::Le32;
using storage::testing::OpenDb;
using storage::testing::ReadFileBytes;
using storage::testing::TempDir;
using storage::testing::Utf8;
using storage::testing::WriteFileBytes;

// Path of a template file in the build tree. Without QD_BINARY_DIR the path is relative to the
// current directory, so the test then has to run from the build directory.
std::string Installed(const char* name) {
  return sys::GetEnv("QD_BINARY_DIR").value_or(".") + "/app/templates/" + name;
}

// One template format with what the readers should report for it; isAce is the flag passed to the
// template validators.
struct Format {
  TemplateFormat format;
  const char* file;
  const char* formatName;
  bool isAce;
};
const Format kFormats[] = {{TemplateFormat::Ace, "blank.accdb", "ACE 12.0 (Dedodu 2007)", true},
                           {TemplateFormat::Jet4, "blank.mdb", "Jet 4.0 (Dedodu 2000-2003)", false}};

TEST(BlankTemplate, EmbeddedAndInstalledBytesAreTheGeneratorsOwn) {
  const Bytes ace = BuildBlankTemplate(TemplateFormat::Ace);
  // A second call must give equal bytes. The fixed creation date in the catalog rows is one thing
  // this relies on.
  EXPECT_EQ(ace, BuildBlankTemplate(TemplateFormat::Ace));
  auto embedded = storage::EmbeddedTemplate(u"BLANK_ACCDB");
  EXPECT_EQ(Bytes(embedded.begin(), embedded.end()), ace);
  EXPECT_EQ(ReadFileBytes(Installed("blank.accdb")), ace);
  EXPECT_EQ(ReadFileBytes(Installed("blank.mdb")), BuildBlankTemplate(TemplateFormat::Jet4));
  // Only the ACE template is embedded; asking for the Jet one gives an empty result, not an error.
  EXPECT_TRUE(storage::EmbeddedTemplate(u"BLANK_MDB").empty());
}

TEST(BlankTemplate, PassesTheHeaderAndTemplateChecks) {
  TempDir dir;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.file);
    const Bytes bytes = BuildBlankTemplate(f.format);
    // 133 pages of 4096 bytes.
    ASSERT_EQ(bytes.size(), 544768u);
    std::u16string message;
    EXPECT_TRUE(storage::ValidateTemplateBuffer(bytes.data(), bytes.size(), f.isAce, message));
    // The same bytes must fail when checked as the other format, which shows that the validator
    // does tell the two apart.
    EXPECT_FALSE(storage::ValidateTemplateBuffer(bytes.data(), bytes.size(), !f.isAce, message));
    const std::string path = dir / f.file;
    WriteFileBytes(path, bytes);
    EXPECT_TRUE(storage::ValidateTemplateFile(rt::U(path), f.isAce, message));
    const storage::DatabaseHeaderInfo h = storage::ValidateDatabaseHeader(rt::U(path));
    EXPECT_EQ(h.Status, 1);
    EXPECT_EQ(Utf8(h.FormatName), f.formatName);
    EXPECT_EQ(h.TotalPages, 133);
    std::vector<std::string> names;
    for (const auto& n : h.SystemColumnNames) names.push_back(Utf8(n));
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "ParentId", "Type", "DateCreate", "DateUpdate", "Flags", "Name",
                                               "Reserved1", "Database", "Connect", "ForeignName", "Owner", "LvProp",
                                               "Reserved2", "Reserved3", "Reserved4", "Reserved5"}));
    // Page 0: magic, signature, version, zeros.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(bytes[20], f.isAce ? 2 : 1);
    for (size_t i = 21; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
  // Only page 0 differs between the formats.
  const Bytes a = BuildBlankTemplate(TemplateFormat::Ace), j = BuildBlankTemplate(TemplateFormat::Jet4);
  // Compares from byte 4096, the start of page 1, to the end of the file.
  EXPECT_TRUE(std::equal(a.begin() + 4096, a.end(), j.begin() + 4096));
}

TEST(BlankTemplate, PagePlanAndCatalog) {
  TempDir dir;
  WriteFileBytes(dir / "t.accdb", BuildBlankTemplate(TemplateFormat::Ace));
  OpenDb db(dir / "t.accdb");
  // Definitions fit their first page.
  for (int32_t p : {2, 5, 7, 9}) {
    const Bytes d = db.Read(p);
    EXPECT_EQ(Le32(&d[4]), 0);
    // The word at 2 is the free space and the one at 8 the definition's length, so together they
    // make up the page, as TableDefPage writes them.
    EXPECT_EQ(Le16(&d[2]), 4096 - Le32(&d[8]));
    EXPECT_EQ(Le16(&d[Le32(&d[8]) - 2]), 0xFFFF);  // empty long-value column list
  }
  const storage::TableDescriptor t = storage::CatalogReader::ParseTableDef(db.Engine(), db.pages, 2, u"MSysObjects");
  EXPECT_EQ(t.Columns[0].FixedOffset, 0);
  EXPECT_EQ(t.Columns[2].FixedOffset, 8);
  // Six fixed columns come first in MSysObjects, so a variable index is the column number less 6:
  // column 8, Database, has index 2.
  for (auto [column, var] : {std::pair{6, 0}, {8, 2}, {9, 3}, {10, 4}}) EXPECT_EQ(t.Columns[column].VarIndex, var);
  // Page 1 marks pages 2..10 only; 11..132 are free pages.
  const Bytes global = db.Read(1);
  EXPECT_EQ(global[0], 5);
  // The bitmap fills the page after its 8 header bytes: 4088 bytes of 8 bits are 32704 pages, far
  // more than the file has, and the bits past its end must be clear too.
  for (int32_t p = 0; p < 32704; ++p) ASSERT_EQ(((global[8 + p / 8] >> (p % 8)) & 1) != 0, p >= 2 && p <= 10) << p;
  for (int32_t p = 11; p < 133; ++p) {
    Bytes expected(4096, 0);
    expected[0] = 9;
    ASSERT_EQ(db.Read(p), expected) << p;
  }
  storage::BuildPageOwnerDirectory(db.Engine(), db.pages);
  const auto& owner = storage::GetPageOwnerDirectory(db.Engine()).owner;
  for (int32_t p = 0; p < 133; ++p) {
    // Only data pages have an owner, the definition page just before them. The definitions
    // themselves and the usage-map page 4 give -1.
    const int32_t want = p == 3 ? 2 : p == 6 ? 5 : p == 8 ? 7 : p == 10 ? 9 : -1;
    EXPECT_EQ(owner[p], want) << p;
  }
  // The catalog rows: Id at row bytes 2..5, Type at 10..11, Name the first
  // variable column; each row's end-of-data word holds its own offset.
  const Bytes page3 = db.Read(3);
  ASSERT_EQ(Le16(&page3[12]), 6);
  struct Row {
    int32_t id;
    int16_t type;
    const char* name;
  };
  const Row rows[] = {{static_cast<int32_t>(0xF0000002u), 3, "Tables"},
                      {static_cast<int32_t>(0xF0000003u), 3, "Relationships"},
                      {2, 1, "MSysObjects"}, {5, 1, "MSysACEs"}, {7, 1, "MSysQueries"}, {9, 1, "MSysRelationships"}};
  // Rows are packed downward from the page end, so a row ends where the one before it starts, and
  // the first ends at 4096.
  int end = 4096;
  for (int i = 0; i < 6; ++i) {
    const int start = Le16(&page3[14 + 2 * i]);
    const uint8_t* r = &page3[start];
    const int length = end - start;
    EXPECT_EQ(Le16(r), 17);
    EXPECT_EQ(Le32(r + 2), rows[i].id);
    EXPECT_EQ(static_cast<int16_t>(Le16(r + 10)), rows[i].type);
    // The row is read from its tail: 17 columns need 3 mask bytes, and the variable count is the
    // word before them. For "Relationships" the row has 78 bytes, so the count is at 73 and the
    // end-of-data word at 49.
    const int countAt = length - 3 - 2;
    EXPECT_EQ(Le16(r + countAt), 11);
    const int eod = countAt - 2 * 11 - 2;
    EXPECT_EQ(Le16(r + eod), eod);
    // Start offsets are stored last column first, so the word next to the count belongs to Name
    // and the one before it to Reserved1, whose start is Name's end.
    const int nameStart = Le16(r + countAt - 2), nameEnd = Le16(r + countAt - 4);
    EXPECT_EQ(std::string(r + nameStart + 2, r + nameEnd), rows[i].name);  // after the FF FE marker
    // As signed numbers the small page ids lie above 0xF0000000, and so do the two container ids,
    // so neither kind falls in this range.
    const bool synthetic = rows[i].id >= static_cast<int32_t>(0x80000008u) && rows[i].id < static_cast<int32_t>(0xF0000000u);
    EXPECT_FALSE(synthetic);
    end = start;
  }
  // The first allocation of a new database reuses page 52 without growing it.
  storage::PageWriter::BeginTransaction(db.Engine(), db.path, db.pages);
  // The page comes from the free range 11 to 132, so the page count below must stay the same.
  EXPECT_EQ(storage::PageWriter::AllocateNewPage(db.Engine(), db.pages, 2, 0), 52);
  EXPECT_EQ(db.pages, 133);
  storage::PageWriter::CommitTransaction(db.Engine());
}

}  // namespace
}  // namespace templategen
