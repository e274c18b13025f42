// The table designer of the classic window: Design View of one table (or a
// new-table draft) on the window's DatasheetCanvas with the field property
// sheet in SidePaneList, the in-place editors CellEditorBox and
// LookupPickerCombo over the grid's cells, and every schema change sent to
// the open database as one statement through the window's DDL runner.
//
// Schema writes are refused while design is refused (the design lock or an
// account that is not an administrator) with a "Design access denied: ..."
// text. An edit that did not reach the file is reported and its row takes
// the file's value again, so the rows always show what the file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "automation/variant.h"
#include "classic/designers/table_design.h"

namespace classic {

struct ShellState;

class MainForm;

// Writes one property of a stored field and checks that the file keeps it.
// False with errorText: "No database open.", the design refusal, "Field [f]
// not found on table [t].", or "Failed to set property [p]: " + the reason.
bool SetFieldProperty(ShellState& shell, const std::u16string& tableName, const std::u16string& fieldName,
                      const std::u16string& propertyName, const rt::Variant& value, std::u16string& errorText);

class TableDesigner {
 public:
  explicit TableDesigner(MainForm& form);

  TableDesignState& State() { return state_; }
  const TableDesignState& State() const { return state_; }

  void ShowTableDesignView(const std::u16string& tableName);
  void NewTableDraft(const std::u16string& tableName);
  void StartNewTableDesign();
  // The Design View button on a table: Design View of the active table, or
  // back to its datasheet after the design is applied.
  void ToggleTableDesignView();
  void ModifyTableSchema();
  void BuildFieldPropertySheet(int32_t rowIndex);
  void EditFieldProperty(int32_t lineIndex);
  void PaintTableDesignGrid();
  void TableDesignGridMouseDown(int16_t button, int16_t shift, int x, int y);
  void EditTableDesignGrid();
  void CancelTableDesignEdit();
  // The grid's in-place editor over a cell: column 1 the name, 2 the data
  // type, 3 the description; the placeholder row becomes a new field.
  void OpenDesignEditor(int32_t row, int32_t column);
  // Tab and Enter: the edit is taken and the editor goes to the next cell
  // (back: the previous one), from a row's description to the next row.
  void MoveDesignEditor(bool back);
  // A new table's draft holds fields or changes the file does not have.
  bool HasUnsavedDraft() const;
  // Nothing designed is kept (the database went away, or it was discarded).
  void ForgetDesign();
  void ScrollTo(int32_t topRow);
  // Brings the stored table's columns in line with the rows: the named
  // field's row, or every row when fieldName is empty. Rows whose change
  // failed take the file's type and size again; false with the first error.
  bool ChangeFieldDataType(const std::u16string& fieldName, std::u16string& errorText);
  void TogglePrimaryKey(int32_t rowIndex);
  void DeleteDesignField(int32_t rowIndex);
  // The Save command in table design: creates a draft, or applies the rows
  // to the stored table.
  void SaveTableDesign();

  // The statements, each refused under the design lock first.
  bool DropDesignColumn(const std::u16string& table, const std::u16string& field, std::u16string& errorText);
  bool AddDesignColumn(const std::u16string& table, const std::u16string& field, const std::u16string& sqlType,
                       std::u16string& errorText);
  bool AlterDesignColumn(const std::u16string& table, const std::u16string& field, const std::u16string& sqlType,
                         std::u16string& errorText);
  bool CreateTableFromDesign(const std::u16string& table, const std::u16string& columnList, std::u16string& errorText);

 private:
  int32_t DescriptionWidth() const;
  void RunLookupWizard(int32_t row);
  void OpenLookupDialog(const std::u16string& fieldName);
  // The name a draft is stored under, asked until it is free; none on an
  // empty answer or Cancel.
  std::optional<std::u16string> AskNewTableName(std::u16string_view prompt, std::u16string_view title);
  bool RenameDesignColumn(const std::u16string& oldName, const DesignFieldRow& row, std::u16string& errorText);
  bool RebuildPrimaryKey(std::u16string& errorText);
  void ReloadRowFromFile(int32_t rowIndex);
  void ReloadKeyFlagsFromFile();
  void Report(const std::u16string& text);
  FieldLookupInfo LookupOf(const DesignFieldRow& row) const;

  MainForm& form_;
  TableDesignState state_;
  int32_t editRow_ = 0, editColumn_ = 0;
};

}  // namespace classic
