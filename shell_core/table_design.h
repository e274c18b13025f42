// The table designer's rows and vocabulary, free of any window: the data
// type captions, the object-name check, the new-table draft and its rows,
// the property sheet's lines and the text of every data-definition
// statement the designer runs. The window part (table_designer.h) keeps one
// TableDesignState and runs the statements through the window's DDL runner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace classic {

inline constexpr std::u16string_view kPlaceholderType = u"(Click to add field)";
inline constexpr std::u16string_view kPrimaryKeyIndex = u"PrimaryKey";

// One row of the design grid.
struct DesignFieldRow {
  std::u16string FieldName;
  std::u16string DataType;   // a caption of DataTypeCaption, or the placeholder's text
  std::u16string FieldSize;  // decimal text
  bool IsPrimaryKey = false;
  bool IsAutoNumber = false;
  bool Required = false;
  bool AllowZeroLength = false;
  std::u16string DefaultValue, ValidationRule, ValidationText;
  std::u16string Description;
  bool operator==(const DesignFieldRow&) const = default;
};

DesignFieldRow DraftIdRow();      // "ID", AutoNumber, key, required, "Primary key"
DesignFieldRow PlaceholderRow();  // "(Click to add field)", size "255"
DesignFieldRow NewFieldRow();     // unnamed "Short Text", size "255"

// The caption shown for an engine column type code; "AutoNumber" whenever
// the field auto-increments.
std::u16string DataTypeCaption(int16_t typeCode, bool isAutoNumber);

// The SQL type of a caption and size text. The size is the leading number
// of the text rounded half to even (0 and above 255 give 255); a size
// beyond 32 bits raises 6.
std::u16string MapDesignTypeToSql(std::u16string_view caption, std::u16string_view sizeText);

// The Field Size a design row shows for a data type caption: the bytes the
// file keeps for a fixed-size type (Currency and Date/Time 8, Number (Long)
// 4 ...), 255 for Short Text; "" for the types without one (Yes/No, Long
// Text, Binary, GUID), whose row keeps what it showed.
std::u16string DesignFieldSize(std::u16string_view caption);

// The clash or emptiness message for a new table (isQuery false) or query
// name against the visible table and query names; "" when the name is free.
std::u16string ValidateObjectName(std::u16string_view name, bool isQuery, const std::vector<std::u16string>& tables,
                                  const std::vector<std::u16string>& queries);
// The first "Table" + n that no table and no query uses.
std::u16string NextFreeTableName(const std::vector<std::u16string>& tables,
                                 const std::vector<std::u16string>& queries);

// The designer's state: Rows[0 .. FieldCount - 1] are fields, Rows[FieldCount]
// is the placeholder; Rows always has at least FieldCount + 1 elements.
struct TableDesignState {
  std::vector<DesignFieldRow> Rows{PlaceholderRow()};
  int32_t FieldCount = 0;
  int32_t SelectedRow = 0;
  bool IsNewDraft = false;
  std::u16string TableName;
  int32_t ScrollTop = 0;

  bool IsFieldRow(int32_t row) const { return row >= 0 && row < FieldCount; }
  // A new draft: the ID row and the placeholder.
  void StartDraft(const std::u16string& tableName);
  // Makes rows 0 to rowIndex field rows (new rows are unnamed "Short Text"),
  // with the placeholder behind them; an existing row is left alone.
  void AddNewFieldRow(int32_t rowIndex);
  // Removes a field row; the rows behind it move up, the selection stays
  // within the field rows.
  void RemoveFieldRow(int32_t rowIndex);
  // The column list of CREATE TABLE from the named rows, key rows marked.
  std::u16string BuildDesignColumnList() const;
  // The bracketed names of the key rows joined by ", " ("" when none).
  std::u16string KeyColumnList() const;
};

// The statements, names bracketed through QuoteSqlName.
std::u16string DropColumnSql(std::u16string_view table, std::u16string_view field);
std::u16string AddColumnSql(std::u16string_view table, std::u16string_view field, std::u16string_view sqlType);
std::u16string AlterColumnSql(std::u16string_view table, std::u16string_view field, std::u16string_view sqlType);
std::u16string CreateTableSql(std::u16string_view table, std::u16string_view columnList);
std::u16string CreateIndexSql(std::u16string_view table, std::u16string_view index, std::u16string_view columnList,
                              bool isUnique, bool isPrimary);
std::u16string DropIndexSql(std::u16string_view table, std::u16string_view index);

// What the property sheet shows of a field's lookup.
struct FieldLookupInfo {
  bool isLookup = false;
  std::u16string rowSource = u"(None - Double-click to link Lookup Table)";
};

// The lines of the property sheet for a row; the single "(New Field ...)"
// line when row is null (outside the field rows).
std::vector<std::u16string> BuildFieldPropertySheetLines(const DesignFieldRow* row, const FieldLookupInfo& lookup);

// The caption of the grid's data type choices, in their order.
const std::vector<std::u16string>& DesignDataTypeChoices();

}  // namespace classic
