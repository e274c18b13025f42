// Binds the datasheet area (grid, in-place editing, SQL runner, record
// panel save) to the main window: its objects sit over the window's
// DatasheetCanvas, DatasheetScrollBar, CellEditorBox and LookupPickerCombo,
// share the window's flags and sort and filter texts, and fill the
// datasheet entries of the window's ClassicAreas.
#pragma once

#include <memory>

namespace classic {

class MainForm;
class DatasheetArea;

// Owns the bound objects; keep it alive as long as the window.
class DatasheetBinding {
 public:
  explicit DatasheetBinding(MainForm& form);
  ~DatasheetBinding();
  DatasheetBinding(const DatasheetBinding&) = delete;
  DatasheetBinding& operator=(const DatasheetBinding&) = delete;

 private:
  std::unique_ptr<DatasheetArea> area_;
};

}  // namespace classic
