/*
 * Holds the rows of a table being designed and writes the SQL text that creates or changes tables
 * and indexes; it runs none of that SQL itself. In the design state the first FieldCount rows are
 * the fields, the row right after them is the placeholder, and later rows are spare. Type captions
 * are mapped to SQL types when the column list is built, and that list then goes into the CREATE
 * TABLE text. Name checks work on the table and query lists the caller passes in, so they are only
 * as current as those lists.
 */
#include "shell_core/table_design.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/text.h"
#include "shell_core/sql_names.h"

namespace classic {

namespace {

std::u16string Q(std::u16string_view name) { return QuoteSqlName(name); }

// A label padded with blanks so that its value starts at the 24th character.
std::u16string Line(std::u16string_view label, std::u16string_view value) {
  std::u16string s(label);
  if (s.size() < 23) s.append(23 - s.size(), u' ');
  return s + std::u16string(value);
}

std::u16string OrNone(const std::u16string& text) { return text.empty() ? std::u16string(u"(None)") : text; }

// Trims the listed names but not clean, so the caller must pass a name that is already trimmed.
bool InList(const std::vector<std::u16string>& names, std::u16string_view clean) {
  for (const std::u16string& n : names)
    if (rt::TextEquals(rt::Trim(n), clean)) return true;
  return false;
}

constexpr std::u16string_view kCrLf = u"\r\n";
constexpr std::u16string_view kGiveOtherName = u"Give this object a name that isn't already used by another table or query.";

std::u16string ClashMessage(std::u16string_view first, std::u16string_view second) {
  return std::u16string(first) + std::u16string(kCrLf) + std::u16string(kCrLf) + std::u16string(second) +
         std::u16string(kCrLf) + std::u16string(kGiveOtherName);
}

}  // namespace

DesignFieldRow DraftIdRow() {
  DesignFieldRow r;
  r.FieldName = u"ID";
  r.DataType = u"AutoNumber";
  r.FieldSize = u"4";
  r.IsPrimaryKey = r.IsAutoNumber = r.Required = true;
  r.Description = u"Primary key";
  return r;
}

// The row shown below the last field. It is not counted in FieldCount, so the column lists never
// read it.
DesignFieldRow PlaceholderRow() {
  DesignFieldRow r;
  r.DataType = std::u16string(kPlaceholderType);
  r.FieldSize = u"255";
  r.AllowZeroLength = true;
  return r;
}

// Differs from the placeholder by its real data type. Its name is still empty, and
// BuildDesignColumnList leaves it out until it gets one.
DesignFieldRow NewFieldRow() {
  DesignFieldRow r;
  r.DataType = u"Short Text";
  r.FieldSize = u"255";
  r.AllowZeroLength = true;
  return r;
}

// The AutoNumber flag is tested before the code, so a flagged column with code 4 reads AutoNumber
// and not Number (Long). A code without a case reads Short Text.
std::u16string DataTypeCaption(int16_t typeCode, bool isAutoNumber) {
  if (isAutoNumber) return u"AutoNumber";
  switch (typeCode) {
    case 1: return u"Yes/No";
    case 2: return u"Byte";
    case 3: return u"Integer (16-bit)";
    case 4: return u"Number (Long)";
    case 5: return u"Currency";
    case 6: return u"Single";
    case 7: return u"Number (Double)";
    case 8: return u"Date/Time";
    case 9: return u"Binary";
    case 11:
    case 12: return u"Long Text (Memo)";
    case 15: return u"GUID";
    default: return u"Short Text";
  }
}

// The size counts only for the text type: Short Text with 50 gives TEXT(50), while 0 or 300 falls
// back to TEXT(255). The caption itself is never copied into the result; an unknown one gives
// TEXT(255) whatever its size. That matters because callers put the result into statements
// unquoted.
std::u16string MapDesignTypeToSql(std::u16string_view caption, std::u16string_view sizeText) {
  int32_t size = rt::RequestInt32(sizeText);
  if (size <= 0 || size > 255) size = 255;
  const std::u16string key = rt::Trim(caption);
  // Entry has to stay a plain aggregate. Its key lists then live as long as the static table;
  // passed through a constructor, their arrays would not be guaranteed to outlast the
  // initialization.
  struct Entry {
    std::initializer_list<std::u16string_view> keys;
    std::u16string_view sql;
  };
  // Keys are in capitals while the design captions are in mixed case, so the match relies on
  // rt::TextEquals ignoring case. An empty SQL text marks the one type that is written with its
  // size.
  static const Entry kTable[] = {
      {{u"AUTONUMBER"}, u"AUTOINCREMENT PRIMARY KEY"},
      {{u"SHORT TEXT", u"TEXT"}, u""},
      {{u"LONG TEXT (MEMO)", u"MEMO"}, u"MEMO"},
      {{u"NUMBER (LONG)", u"LONG", u"LONG INTEGER (32-BIT)"}, u"LONG"},
      {{u"NUMBER (DOUBLE)", u"DOUBLE"}, u"DOUBLE"},
      {{u"CURRENCY"}, u"CURRENCY"},
      {{u"DATE/TIME", u"DATETIME"}, u"DATETIME"},
      {{u"YES/NO", u"YES/NO (BOOLEAN)", u"BOOLEAN", u"YESNO"}, u"YESNO"},
      {{u"BYTE"}, u"BYTE"},
      {{u"INTEGER (16-BIT)", u"INTEGER"}, u"INTEGER"},
      {{u"SINGLE"}, u"SINGLE"},
      {{u"BINARY", u"OLE OBJECT"}, u"LONGBINARY"},
  };
  for (const Entry& e : kTable)
    for (std::u16string_view k : e.keys)
      if (rt::TextEquals(key, k))
        return e.sql.empty() ? u"TEXT(" + rt::IntToText(size) + u")" : std::u16string(e.sql);
  return u"TEXT(255)";
}

// Gives an empty text for a caption without an entry, such as Long Text (Memo) or Yes/No.
std::u16string DesignFieldSize(std::u16string_view caption) {
  static constexpr struct {
    std::u16string_view caption, size;
  } kSizes[] = {{u"AutoNumber", u"4"},       {u"Number (Long)", u"4"},    {u"Number (Double)", u"8"},
                {u"Currency", u"8"},         {u"Date/Time", u"8"},        {u"Integer (16-bit)", u"2"},
                {u"Byte", u"1"},             {u"Single", u"4"},           {u"Short Text", u"255"}};
  for (const auto& s : kSizes)
    if (rt::TextEquals(rt::Trim(caption), s.caption)) return std::u16string(s.size);
  return {};
}

// An empty result means the name can be used; otherwise it is the message to show. Brackets are
// dropped for the comparison only, so [Orders] clashes with a table Orders, and the caller's name
// stays as it was. Tables are searched before queries, which decides the message if both lists
// hold the name.
std::u16string ValidateObjectName(std::u16string_view name, bool isQuery, const std::vector<std::u16string>& tables,
                                  const std::vector<std::u16string>& queries) {
  std::u16string stripped;
  for (char16_t c : name)
    if (c != u'[' && c != u']') stripped += c;
  const std::u16string clean = rt::Trim(stripped);
  if (clean.empty()) return u"Object name cannot be empty.";
  if (InList(tables, clean))
    return isQuery ? ClashMessage(u"You have given this query the same name as an existing table in your database.",
                                  u"You can't give a table and a query the same name.")
                   : ClashMessage(u"You have given this table the same name as an existing table in your database.",
                                  u"You can't give two tables the same name ('" + clean + u"').");
  if (InList(queries, clean))
    return isQuery ? ClashMessage(u"You have given this query the same name as an existing query in your database.",
                                  u"You can't give two queries the same name ('" + clean + u"').")
                   : ClashMessage(u"You have given this table the same name as an existing query in your database.",
                                  u"You can't give a table and a query the same name.");
  return {};
}

// Takes the lowest free number, and queries block a name too: with a table Table1 and a query
// Table2 the result is Table3. The loop ends because the lists are finite.
std::u16string NextFreeTableName(const std::vector<std::u16string>& tables,
                                 const std::vector<std::u16string>& queries) {
  for (int64_t n = 1;; ++n) {
    std::u16string candidate = u"Table" + rt::IntToText(n);
    if (ValidateObjectName(candidate, false, tables, queries).empty()) return candidate;
  }
}

// ---- State ----

void TableDesignState::StartDraft(const std::u16string& tableName) {
  IsNewDraft = true;
  TableName = tableName;
  FieldCount = 1;
  SelectedRow = 0;
  ScrollTop = 0;
  // Assigning five blank rows drops everything from an earlier design. Row 0 becomes the only
  // field, and row 1 the placeholder, matching the FieldCount of 1 set above.
  Rows.assign(5, DesignFieldRow{});
  Rows[0] = DraftIdRow();
  Rows[1] = PlaceholderRow();
}

// Makes rowIndex a field and fills any gap before it with new fields. After StartDraft, row 3
// turns rows 1 to 3 into fields, sets FieldCount to 4, grows the five rows to ten and puts the
// placeholder at row 4.
void TableDesignState::AddNewFieldRow(int32_t rowIndex) {
  // Must come before the casts below, which would turn a negative index into a huge size.
  if (rowIndex < 0) return;
  if (Rows.empty()) {
    Rows.resize(11);
    FieldCount = 0;
  }
  if (static_cast<size_t>(rowIndex) >= Rows.size()) Rows.resize(static_cast<size_t>(rowIndex) + 11);
  // A row that is already a field keeps its contents, so asking for it again changes no field.
  if (rowIndex < FieldCount) return;
  for (int32_t i = FieldCount; i <= rowIndex; ++i) Rows[static_cast<size_t>(i)] = NewFieldRow();
  FieldCount = rowIndex + 1;
  // Makes sure the placeholder's row exists and one more follows it. The resize can move the rows,
  // so the reference below is taken only afterwards.
  if (Rows.size() <= static_cast<size_t>(FieldCount) + 1) Rows.resize(static_cast<size_t>(FieldCount) + 6);
  DesignFieldRow& placeholder = Rows[static_cast<size_t>(FieldCount)];
  placeholder.FieldName.clear();
  placeholder.DataType = std::u16string(kPlaceholderType);
}

void TableDesignState::RemoveFieldRow(int32_t rowIndex) {
  if (!IsFieldRow(rowIndex)) return;
  Rows.erase(Rows.begin() + rowIndex);
  --FieldCount;
  // The erase moved the placeholder up to the new FieldCount; one is added only if no row is left
  // there.
  if (Rows.size() <= static_cast<size_t>(FieldCount)) Rows.push_back(PlaceholderRow());
  // Keeps the selection on a field: removing the last of three fields while it is selected moves
  // SelectedRow from 2 to 1. With no field left the result is -1, which the next line raises to 0,
  // the placeholder.
  if (SelectedRow >= FieldCount) SelectedRow = FieldCount - 1;
  if (SelectedRow < 0) SelectedRow = 0;
}

// Fields without a name are skipped, so the list can be empty even when FieldCount is not. A
// draft's ID row and a Short Text field City of size 50 give [ID] AUTOINCREMENT PRIMARY KEY,
// [City] TEXT(50).
std::u16string TableDesignState::BuildDesignColumnList() const {
  std::u16string list;
  for (int32_t i = 0; i < FieldCount; ++i) {
    const DesignFieldRow& r = Rows[static_cast<size_t>(i)];
    if (rt::Trim(r.FieldName).empty()) continue;
    std::u16string def = Q(r.FieldName) + u" " + MapDesignTypeToSql(r.DataType, r.FieldSize);
    if (r.IsPrimaryKey && rt::UpperCase(def).find(u"PRIMARY KEY") == std::u16string::npos) def += u" PRIMARY KEY";
    if (!list.empty()) list += u", ";
    list += def;
  }
  return list;
}

// Names the key columns in row order, quoted and without types, the form CreateIndexSql takes as
// its column list.
std::u16string TableDesignState::KeyColumnList() const {
  std::u16string list;
  for (int32_t i = 0; i < FieldCount; ++i) {
    const DesignFieldRow& r = Rows[static_cast<size_t>(i)];
    if (!r.IsPrimaryKey || rt::Trim(r.FieldName).empty()) continue;
    if (!list.empty()) list += u", ";
    list += Q(r.FieldName);
  }
  return list;
}

// ---- Statements ----

std::u16string DropColumnSql(std::u16string_view table, std::u16string_view field) {
  return u"ALTER TABLE " + Q(table) + u" DROP COLUMN " + Q(field) + u";";
}

std::u16string AddColumnSql(std::u16string_view table, std::u16string_view field, std::u16string_view sqlType) {
  // Only a blank type gets the default; any other text goes into the statement as it stands, so it
  // must already be SQL.
  const std::u16string type = rt::Trim(sqlType).empty() ? std::u16string(u"TEXT(100)") : std::u16string(sqlType);
  return u"ALTER TABLE " + Q(table) + u" ADD COLUMN " + Q(field) + u" " + type + u";";
}

std::u16string AlterColumnSql(std::u16string_view table, std::u16string_view field, std::u16string_view sqlType) {
  return u"ALTER TABLE " + Q(table) + u" ALTER COLUMN " + Q(field) + u" " + std::u16string(sqlType) + u";";
}

// The column list must arrive with its names quoted, as BuildDesignColumnList makes it. Quoting it
// here would turn the whole list into one name.
std::u16string CreateTableSql(std::u16string_view table, std::u16string_view columnList) {
  return u"CREATE TABLE " + Q(table) + u" (" + std::u16string(columnList) + u");";
}

// A primary index is made unique even when isUnique is false. Index PK on table T over [ID] with
// isPrimary set gives CREATE UNIQUE INDEX [PK] ON [T] ([ID]) WITH PRIMARY; as the text.
std::u16string CreateIndexSql(std::u16string_view table, std::u16string_view index, std::u16string_view columnList,
                              bool isUnique, bool isPrimary) {
  std::u16string sql = isUnique || isPrimary ? u"CREATE UNIQUE INDEX " : u"CREATE INDEX ";
  sql += Q(index) + u" ON " + Q(table) + u" (" + std::u16string(columnList) + u")";
  if (isPrimary) sql += u" WITH PRIMARY";
  return sql + u";";
}

std::u16string DropIndexSql(std::u16string_view table, std::u16string_view index) {
  return u"DROP INDEX " + Q(index) + u" ON " + Q(table) + u";";
}

// ---- Property sheet ----

std::vector<std::u16string> BuildFieldPropertySheetLines(const DesignFieldRow* row, const FieldLookupInfo& lookup) {
  if (!row) return {u"(New Field - enter a Field Name above to define properties)"};
  const DesignFieldRow& r = *row;
  // The lookup flag changes only values, so every non-null row gives the same 17 lines in the same
  // order.
  const bool l = lookup.isLookup;
  return {
      Line(u"Field Size:", r.FieldSize),
      Line(u"Format:", u"(Standard)"),
      Line(u"Caption:", r.FieldName),
      Line(u"Default Value:", OrNone(r.DefaultValue)),
      Line(u"Validation Rule:", OrNone(r.ValidationRule)),
      Line(u"Validation Text:", OrNone(r.ValidationText)),
      Line(u"Required:", r.Required ? u"Yes" : u"No"),
      Line(u"Allow Zero Length:", r.AllowZeroLength ? u"Yes" : u"No"),
      Line(u"Indexed:", r.IsPrimaryKey ? u"Yes (No Duplicates) [PK]" : u"No"),
      u"--- [Lookup Properties (Dbl-Click to Configure Foreign Key / Combo Box)] ---",
      Line(u"Display Control:", l ? u"Combo Box" : u"Text Box"),
      Line(u"Row Source Type:", u"Table/Query"),
      Line(u"Row Source:", lookup.rowSource),
      Line(u"Bound Column:", u"1"),
      Line(u"Column Count:", l ? u"2" : u"1"),
      Line(u"Column Widths:", l ? u"0in;1in" : u"1in"),
      Line(u"Limit To List:", l ? u"Yes" : u"No"),
  };
}

// The static list is built once and lives until the program ends, so the reference stays valid. It
// is shorter than the set of captions DataTypeCaption can return: an existing column may read Byte
// or Single, which are not offered here.
const std::vector<std::u16string>& DesignDataTypeChoices() {
  static const std::vector<std::u16string> kChoices = {
      u"AutoNumber", u"Short Text", u"Long Text (Memo)", u"Number (Long)",  u"Number (Double)",
      u"Currency",   u"Date/Time",  u"Yes/No",           u"Lookup Wizard..."};
  return kChoices;
}

}  // namespace classic
