// The text-only table services: type names, the table of a SELECT text,
// attachment flat-table names and row tokens.
#include "core/table_lookup.h"

#include <gtest/gtest.h>

#include "automation/text.h"
#include "core/attachment_columns.h"
#include "core/internal_tables.h"
#include "core/row_tokens.h"

namespace core {
namespace {

// Besides the known codes, the gaps 13 and 17 and the values 0 and -1 must reach the default
// branch with their number kept in the text.
TEST(TableLookup, EngineTypeNames) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Boolean"}, {2, "Byte"},  {3, "Integer"},    {4, "Long"},      {5, "Currency"},   {6, "Single"},
      {7, "Double"},  {8, "DateTime"}, {9, "Binary"},  {10, "Text"},     {11, "OLE"},       {12, "Memo"},
      {15, "GUID"},   {16, "Decimal"}, {18, "Attachment"}, {19, "BigInt"}, {20, "DateTimeExtended"},
      {17, "Unknown(17)"}, {13, "Unknown(13)"}, {0, "Unknown(0)"}, {-1, "Unknown(-1)"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(rt::Utf16ToUtf8(EngineTypeName(code)), name) << code;
}

TEST(TableLookup, ExtractFromTable) {
  // The keyword needs a blank on both sides, so a line break before FROM finds nothing. A derived
  // table gives "(SELECT", the text up to the next blank, which callers must expect to match no
  // table.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM [Order Details] WHERE x=1", "Order Details"},
      {"select a from Orders, Customers", "Orders"},
      {"SELECT * FROM   Orders o", "Orders"},
      {"SELECT * FROM [Orders", ""},
      {"SELECT * FROM []", ""},
      {"SELECT *\nFROM Orders", ""},
      {"SELECT * FROM (SELECT 1 FROM T) AS d", "(SELECT"},
      {"SELECT * FROM Orders;", "Orders"},
      {"SELECT 1", ""}};
  for (const auto& [sql, table] : cases)
    EXPECT_EQ(rt::Utf16ToUtf8(ExtractFromTable(rt::Utf8ToUtf16(sql))), table) << sql;
}

TEST(TableLookup, AttachmentFlatTableNames) {
  // 32 hexadecimal digits in both cases. Replacing the last with "g" keeps the length and breaks
  // only the digit rule; the case ending in "_" lacks the column name.
  const std::string digits = "0123456789abcdefABCDEF0123456789";
  const std::pair<std::string, bool> cases[] = {
      {"f_" + digits + "_Photo", true},  {"F_" + digits + "_P", true},  {"f_" + digits + "_", false},
      {"f_" + digits.substr(0, 31) + "g_Photo", false}, {"f_" + digits + "-Photo", false},
      {"g_" + digits + "_Photo", false}, {"Orders", false}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(IsAttachmentFlatTableName(rt::Utf8ToUtf16(name)), expected) << name;
}

TEST(TableLookup, InternalTableNames) {
  // Blanks, brackets, case and the full-width Q are ignored, but the prefix must stand at the
  // start and be complete: "MyQD_SysCopy" and "QD_Sy" are ordinary names.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"QD_SysUsers", true},     {u"qd_sysappstore", true}, {u" [QD_SysAttachments] ", true},
      {u"\uFF31D_SysUsers", true}, {u"~qdusers", true},      {u"~QDApplicationStore", true},
      {u"Orders", false},         {u"MyQD_SysCopy", false},  {u"QD_Sy", false}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(IsInternalTableName(name), expected) << rt::Utf16ToUtf8(name);
}

TEST(RowTokens, TokensOfRowTexts) {
  // The last part of a token is the length in UTF-16 code units: |1|"abc" has 8. The middle part
  // depends on the content, and a change in either would break tokens compared with earlier ones.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"", "rt_811C9DC5_0"},
      {u"abc", "rt_DC4F5E3A_3"},
      {u"|1|\"abc\"", "rt_E81B5022_8"},
      {u"\u9000x", "rt_20C95C58_2"},       // a code unit from U+8000 up is negative
      {u"\U0001F600", "rt_EA2FD030_2"}};  // above U+FFFF: two code units
  for (const auto& [text, token] : cases) EXPECT_EQ(rt::Utf16ToUtf8(MakeRowToken(text)), token);
  // Null and the empty text must give different tokens, or a change from one to the other would
  // look like an unchanged row.
  EXPECT_NE(MakeRowToken(u"|1|null"), MakeRowToken(u"|1|\"\""));
}

}  // namespace
}  // namespace core
