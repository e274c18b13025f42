// The table designer's vocabulary and statement texts, without a window.
#include "shell_core/table_design.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/text.h"

namespace classic {
namespace {

// The flag outranks the code: 10 with the flag set gives "AutoNumber", while 4 without it gives
// "Number (Long)". Several codes share a caption, so the mapping cannot be reversed: 0, 16 and 20
// all read "Short Text", 11 and 12 both "Long Text (Memo)".
TEST(TableDesignVocabulary, CaptionsOfTypeCodes) {
  struct Case {
    int16_t code;
    bool autoNumber;
    std::u16string_view caption;
  } cases[] = {
      {10, true, u"AutoNumber"},   {4, false, u"Number (Long)"},    {0, false, u"Short Text"},
      {16, false, u"Short Text"},  {20, false, u"Short Text"},      {11, false, u"Long Text (Memo)"},
      {12, false, u"Long Text (Memo)"}, {9, false, u"Binary"},      {3, false, u"Integer (16-bit)"},
      {1, false, u"Yes/No"},       {15, false, u"GUID"},            {8, false, u"Date/Time"},
  };
  // All cases share this one line, so the streamed code is what tells which of them failed.
  for (const Case& c : cases) EXPECT_EQ(DataTypeCaption(c.code, c.autoNumber), c.caption) << c.code;
}

// The size matters only for text. 12.5 and 13.5 lie halfway and go to the even neighbours 12 and
// 14; zero, negative, oversized, empty and non-numeric sizes all end at 255. Captions match
// without regard to case or outer spaces, and one with no SQL type of its own, such as "Lookup
// Wizard...", becomes TEXT(255).
TEST(TableDesignVocabulary, SqlTypesOfCaptionsAndSizes) {
  struct Case {
    std::u16string_view caption, size, sql;
  } cases[] = {
      {u"Short Text", u"50", u"TEXT(50)"},      {u"Short Text", u"12.5", u"TEXT(12)"},
      {u"Short Text", u"13.5", u"TEXT(14)"},    {u"Short Text", u"0", u"TEXT(255)"},
      {u"Short Text", u"-3", u"TEXT(255)"},     {u"Short Text", u"300", u"TEXT(255)"},
      {u"Short Text", u"", u"TEXT(255)"},       {u"text", u"abc", u"TEXT(255)"},
      {u"  nUmBeR (lOnG) ", u"4", u"LONG"},     {u"GUID", u"255", u"TEXT(255)"},
      {u"Lookup Wizard...", u"4", u"TEXT(255)"}, {u"ole object", u"0", u"LONGBINARY"},
      {u"AutoNumber", u"4", u"AUTOINCREMENT PRIMARY KEY"}, {u"Yes/No (Boolean)", u"", u"YESNO"},
      {u"Date/Time", u"4", u"DATETIME"},        {u"", u"", u"TEXT(255)"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapDesignTypeToSql(c.caption, c.size), c.sql) << rt::Utf16ToUtf8(c.caption) << " " << rt::Utf16ToUtf8(c.size);
  // A size beyond 32 bits is an overflow, not a silent default.
  try {
    // 99999999999 is above 2147483647, so the call has to throw; the failure below is reached only
    // if it returns a type instead.
    MapDesignTypeToSql(u"Short Text", u"99999999999");
    ADD_FAILURE() << "no overflow";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 6);
  }
}

// Outer spaces and brackets are dropped before the comparison, which ignores case. So "[Orders]"
// clashes with "orders", and "[]" counts as empty just like blanks do. The message quotes the name
// as typed, without its brackets: 'Orders', not the stored 'orders'.
TEST(TableDesignVocabulary, NameCheckMessages) {
  const std::vector<std::u16string> tables = {u"orders", u"Table1", u"Table2"};
  const std::vector<std::u16string> queries = {u"Recent", u"TABLE3"};
  // Shared ending of the four clash messages; the two messages for an empty name do not carry it.
  const std::u16string tail = u"\r\nGive this object a name that isn't already used by another table or query.";
  struct Case {
    std::u16string_view name;
    bool isQuery;
    std::u16string expected;
  } cases[] = {
      {u"[Orders]", false,
       u"You have given this table the same name as an existing table in your database.\r\n\r\nYou can't give two "
       u"tables the same name ('Orders')." + tail},
      {u"ORDERS", true,
       u"You have given this query the same name as an existing table in your database.\r\n\r\nYou can't give a "
       u"table and a query the same name." + tail},
      {u" recent ", false,
       u"You have given this table the same name as an existing query in your database.\r\n\r\nYou can't give a "
       u"table and a query the same name." + tail},
      {u"Recent", true,
       u"You have given this query the same name as an existing query in your database.\r\n\r\nYou can't give two "
       u"queries the same name ('Recent')." + tail},
      {u"  ", false, u"Object name cannot be empty."},
      {u"[]", true, u"Object name cannot be empty."},
      {u"MSysThing", false, u""},
      {u"Customers", false, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateObjectName(c.name, c.isQuery, tables, queries), c.expected) << rt::Utf16ToUtf8(c.name);
  // Tables hold 1 and 2, and the query TABLE3 blocks 3 although its case differs, so the first
  // free number is 4.
  EXPECT_EQ(NextFreeTableName(tables, queries), u"Table4");
  EXPECT_EQ(NextFreeTableName({}, {}), u"Table1");
}

TEST(TableDesignVocabulary, DraftRowsAndColumnList) {
  TableDesignState s;
  s.StartDraft(u"T");
  // Stops here on a wrong count, because the lines below index Rows on the strength of it.
  ASSERT_EQ(s.FieldCount, 1);
  EXPECT_EQ(s.Rows[1].DataType, kPlaceholderType);
  // Rows up to index 3 become new text rows, the placeholder follows.
  s.AddNewFieldRow(3);
  // The ID row at 0 plus the new rows 1 to 3; the placeholder is not counted and sits at index 4.
  EXPECT_EQ(s.FieldCount, 4);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(s.Rows[static_cast<size_t>(i)].DataType, u"Short Text");
    EXPECT_EQ(s.Rows[static_cast<size_t>(i)].FieldSize, u"255");
  }
  EXPECT_EQ(s.Rows[4].DataType, kPlaceholderType);
  s.AddNewFieldRow(1);  // an existing row is left alone
  EXPECT_EQ(s.FieldCount, 4);
  // Row 2 stays unnamed on purpose, to show that the column list skips it.
  s.Rows[1].FieldName = u"Name";
  s.Rows[3].FieldName = u"Co]de";
  s.Rows[3].IsPrimaryKey = true;
  // The unnamed row 2 is left out; the key text row gets PRIMARY KEY, the
  // AutoNumber key keeps its single one, and "]" in a name is doubled.
  EXPECT_EQ(CreateTableSql(u"T", s.BuildDesignColumnList()),
            u"CREATE TABLE [T] ([ID] AUTOINCREMENT PRIMARY KEY, [Name] TEXT(255), [Co]]de] TEXT(255) PRIMARY KEY);");
  // Key names come in row order and are already bracketed, ready to serve as the column list of an
  // index statement.
  EXPECT_EQ(s.KeyColumnList(), u"[ID], [Co]]de]");
  // Removing the last rows moves the selection back inside the field rows.
  s.SelectedRow = 3;
  // Four field rows become three, so index 3 is no longer a field: the selection drops to 2 and
  // the placeholder moves up from 4 to 3.
  s.RemoveFieldRow(3);
  EXPECT_EQ(s.SelectedRow, 2);
  EXPECT_EQ(s.Rows[3].DataType, kPlaceholderType);

  // The plain case next to the one above: a single key, held by the AutoNumber row, so PRIMARY KEY
  // appears once.
  TableDesignState draft;
  draft.StartDraft(u"T");
  draft.AddNewFieldRow(1);
  draft.Rows[1].FieldName = u"Name";
  EXPECT_EQ(CreateTableSql(u"T", draft.BuildDesignColumnList()),
            u"CREATE TABLE [T] ([ID] AUTOINCREMENT PRIMARY KEY, [Name] TEXT(255));");
}

// A blank type makes ADD COLUMN fall back to TEXT(100), whereas ALTER COLUMN has no fallback and
// keeps the empty text before the semicolon. A primary index is written as UNIQUE even when
// isUnique is false, and WITH PRIMARY appears only for it.
TEST(TableDesignVocabulary, StatementTexts) {
  struct Case {
    std::u16string actual, expected;
  } cases[] = {
      {DropColumnSql(u"My]T", u"F"), u"ALTER TABLE [My]]T] DROP COLUMN [F];"},
      {AddColumnSql(u"T", u"F", u"  "), u"ALTER TABLE [T] ADD COLUMN [F] TEXT(100);"},
      {AlterColumnSql(u"T", u"F", u""), u"ALTER TABLE [T] ALTER COLUMN [F] ;"},
      {CreateIndexSql(u"T", u"PrimaryKey", u"[A]", false, true),
       u"CREATE UNIQUE INDEX [PrimaryKey] ON [T] ([A]) WITH PRIMARY;"},
      {CreateIndexSql(u"T", u"U", u"[A]", true, false), u"CREATE UNIQUE INDEX [U] ON [T] ([A]);"},
      {CreateIndexSql(u"T", u"I", u"[A]", false, false), u"CREATE INDEX [I] ON [T] ([A]);"},
      {DropIndexSql(u"T", u"PrimaryKey"), u"DROP INDEX [PrimaryKey] ON [T];"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Lines are checked by position and exact padding: each label is filled up to 23 characters, so
// the values line up in one column.
TEST(TableDesignVocabulary, PropertySheetLines) {
  DesignFieldRow r = NewFieldRow();
  r.FieldName = u"Qty";
  r.DefaultValue = u"0";
  const std::vector<std::u16string> lines = BuildFieldPropertySheetLines(&r, {});
  // An assertion rather than an expectation, since the indexes that follow would run past a
  // shorter list.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[1], u"Format:                (Standard)");
  EXPECT_EQ(lines[3], u"Default Value:         0");
  EXPECT_EQ(lines[4], u"Validation Rule:       (None)");
  EXPECT_EQ(lines[8], u"Indexed:               No");
  EXPECT_EQ(lines[12], u"Row Source:            (None - Double-click to link Lookup Table)");
  // With a lookup the same row switches to a combo box, and the widths "0in;1in" give the first
  // column no width.
  FieldLookupInfo lookup{true, u"SELECT * FROM [Customers] (Bound to [ID])"};
  const std::vector<std::u16string> linked = BuildFieldPropertySheetLines(&r, lookup);
  EXPECT_EQ(linked[10], u"Display Control:       Combo Box");
  EXPECT_EQ(linked[15], u"Column Widths:         0in;1in");
  // A null row yields exactly one line, whatever the lookup holds.
  EXPECT_EQ(BuildFieldPropertySheetLines(nullptr, {}),
            std::vector<std::u16string>{u"(New Field - enter a Field Name above to define properties)"});
}

}  // namespace
}  // namespace classic
