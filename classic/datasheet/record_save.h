// The record editor panel's save: the first five fields of the current
// record checked against their types and required flags, then written in one
// Edit and one Update; the lookup picker of the sample database's "type"
// field; and the panel's drag within its bounds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/variant.h"
#include "ui/dialog_service.h"

namespace classic {

class DatasheetGrid;
class FormRuntime;

// Field type codes the record saves check values against: Byte, Integer,
// Long, Currency, Single, Double and Decimal (16) read as numbers; Date/Time
// and the extended date/time (20) as dates.
bool IsNumericFieldType(int32_t type);
bool IsDateFieldType(int32_t type);

// Writes the named fields of the runtime's current record in one Edit and
// one Update (empty texts as Null), or of a new record in one AddNew and one
// Update; on failure the record is left as it was and errorText names the
// field and the engine's text.
bool WriteRecordFields(FormRuntime& runtime, const std::vector<std::pair<std::u16string, std::u16string>>& values,
                       std::u16string& errorText, bool adding = false);

inline constexpr int kRecordPanelFields = 5;

struct RecordSaveHooks {
  ui::DialogService* dialogs = nullptr;  // required
  std::function<void(std::u16string_view)> setStatus;
  std::function<int32_t()> viewMode;
  std::function<int32_t()> currentViewKind;
  std::function<std::u16string()> activeRecordSource;
  std::function<void()> saveFormRecord;                                // view mode 10
  std::function<void(const std::u16string& source)> openTableDatasheet;
  std::function<void(const std::u16string& source)> openInFormView;  // view kind 2
  // The record editor's value box and label of field position 0 to 4.
  std::function<std::u16string(int position)> boxText;
  std::function<void(int position, const std::u16string& text)> setBoxText;
  std::function<std::u16string(int position)> labelCaption;
  std::function<void()> applyCompactView;
};

class RecordSaver {
 public:
  RecordSaver(DatasheetGrid& grid, RecordSaveHooks hooks);

  void SaveRecordWithValidation();
  void PickLookupComboValue();
  // Enter in a value box saves, and the key is swallowed.
  void ValueBoxKeyPress(int16_t& keyAscii);

  // The panel's drag handle.
  float RecordPanelLeft = 238, RecordPanelTop = 100;
  bool RecordPanelDragging = false;
  float RecordPanelDragStartX = 0, RecordPanelDragStartY = 0;
  void PanelMouseDown(int16_t button, float x, float y);
  void PanelMouseMove(float x, float y);
  void PanelMouseUp() { RecordPanelDragging = false; }

  // WriteRecordFields on the grid's current record.
  bool WriteCurrentRecord(const std::vector<std::pair<std::u16string, std::u16string>>& values,
                          std::u16string& errorText);

 private:
  void Reopen(const std::u16string& source);
  void Status(std::u16string_view text) const;
  std::u16string StoredValue(const std::u16string& source, const std::u16string& field, const std::u16string& text);
  DatasheetGrid& grid_;
  RecordSaveHooks hooks_;
};

}  // namespace classic
