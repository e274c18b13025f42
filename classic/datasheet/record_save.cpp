/*
 * Validates the texts of the record panel and writes them to the current recordset, and also
 * handles the "type" picker and the dragging of the panel. A save reads each box through the
 * hooks, checks it, turns it into a stored key with StoredValue and collects it. Only when every
 * field has passed does WriteRecordFields open an edit, after which the view is reopened. The
 * picker shares the same write path with a single field. Dragging keeps its state between mouse
 * events, so a move has no effect without a mouse down first.
 */
#include "classic/datasheet/record_save.h"

#include <algorithm>

#include "automation/text.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "ui/dialog_service.h"

namespace classic {

using namespace datasheet;
using late::Get;
using late::IsSet;

// Code 0 is in neither this range nor the date list, so a field whose Type could not be read gets
// no type check.
bool IsNumericFieldType(int32_t type) { return (type >= 2 && type <= 7) || type == 16; }
bool IsDateFieldType(int32_t type) { return type == 8 || type == 20; }

RecordSaver::RecordSaver(DatasheetGrid& grid, RecordSaveHooks hooks) : grid_(grid), hooks_(std::move(hooks)) {}

void RecordSaver::Status(std::u16string_view text) const {
  if (hooks_.setStatus) hooks_.setStatus(text);
}

// Turns a display text into the key to store, for example "United" into "2" for a shipper lookup.
// ResolveKey may write to key even when it refuses, so the typed text is put back then and the
// engine decides whether to take it. Without a lookup cache the text passes through unchanged.
std::u16string RecordSaver::StoredValue(const std::u16string& source, const std::u16string& field,
                                        const std::u16string& text) {
  std::u16string key = text;
  if (LookupCache* lookups = grid_.Context().lookups) {
    if (!lookups->ResolveKey(grid_.Database(), source, field, text, key)) key = text;
  }
  return key;
}

// View kind 2 goes only to the form view: if that hook is unset nothing is reopened, and the
// datasheet is not used instead.
void RecordSaver::Reopen(const std::u16string& source) {
  if (hooks_.currentViewKind && hooks_.currentViewKind() == 2) {
    if (hooks_.openInFormView) hooks_.openInFormView(source);
  } else if (hooks_.openTableDatasheet) {
    hooks_.openTableDatasheet(source);
  }
}

// Runs as a sequence in which each step needs the one before: AddNew or Edit, the field values,
// then Update. Failure returns the error text of the step it runs, or an empty text on success, so
// the first step that fails ends the write.
bool WriteRecordFields(FormRuntime& fr, const std::vector<std::pair<std::u16string, std::u16string>>& values,
                       std::u16string& errorText, bool adding) {
  errorText.clear();
  const rt::Variant rs = fr.GetCurrentRecordset();
  // Position 0 means there is no current record to edit. Adding a record does not need one.
  if (!IsSet(rs) || (!adding && fr.GetRecordPosition() == 0)) {
    errorText = u"No active record selected for editing.";
    return false;
  }
  std::u16string failure = Failure([&] { late::Call(rs, adding ? u"AddNew" : u"Edit"); });
  if (!failure.empty()) {
    errorText = (adding ? u"Cannot add a record: " : u"Cannot edit recordset: ") + failure;
    return false;
  }
  for (const auto& [field, text] : values) {
    failure = Failure([&] {
      const rt::Variant f = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(field)});
      rt::AssignMember(f, u"Value", {}, text.empty() ? rt::Variant::Null() : rt::Variant(text));
    });
    if (!failure.empty()) {
      errorText = u"Field [" + field + u"]: " + failure;
      // Drops the edit along with the values already assigned to earlier fields. It runs inside
      // Try so that a failing cancel cannot replace the error already in errorText.
      Try([&] { late::Call(rs, u"CancelUpdate"); });
      return false;
    }
  }
  // Rules that concern the record as a whole, such as a unique index, are refused at this step and
  // not at the assignments, so the edit has to be cancelled here as well.
  failure = Failure([&] { late::Call(rs, u"Update"); });
  if (!failure.empty()) {
    errorText = u"Update error: " + failure;
    Try([&] { late::Call(rs, u"CancelUpdate"); });
    return false;
  }
  return true;
}

// Keeps adding at its default, so this edits the current record. The grid's context must have a
// runtime.
bool RecordSaver::WriteCurrentRecord(const std::vector<std::pair<std::u16string, std::u16string>>& values,
                                     std::u16string& errorText) {
  return WriteRecordFields(*grid_.Context().runtime, values, errorText);
}

// All boxes are checked before anything is written. The first problem is shown and ends the save,
// so a bad fifth field also keeps the four before it from being stored.
void RecordSaver::SaveRecordWithValidation() {
  // In view mode 10 the form does its own saving, and none of the checks below apply.
  if (hooks_.viewMode && hooks_.viewMode() == 10) {
    if (hooks_.saveFormRecord) hooks_.saveFormRecord();
    return;
  }
  ui::DialogService* dialogs = hooks_.dialogs;
  if (!IsSet(grid_.Database())) {
    if (dialogs) dialogs->ShowMessageBox(u"Please open a database first.", kInformation, u"Save Record");
    return;
  }
  const std::u16string source = hooks_.activeRecordSource ? hooks_.activeRecordSource() : grid_.DatasheetSourceName;
  const rt::Variant rs = grid_.Context().runtime->GetCurrentRecordset();
  if (!IsSet(rs)) {
    Status(u"No record is shown to save: open a table or form first.");
    return;
  }
  // Stays 0 if the count cannot be read. The panel has five boxes, so a table of eight fields has
  // only its first five checked and written.
  int32_t n = 0;
  Try([&] { n = rt::ToLong(Get(Get(rs, u"Fields"), u"Count")); });
  n = std::min(n, kRecordPanelFields);
  std::vector<std::pair<std::u16string, std::u16string>> values;
  for (int32_t p = 0; p < n; ++p) {
    rt::Variant field;
    std::u16string name;
    int32_t type = 0;
    bool required = false;
    Try([&] {
      field = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(p)});
      name = rt::ToText(Get(field, u"Name"));
    });
    // The ID field is neither checked nor written. p still moves on, so each later field keeps the
    // box at its own position.
    if (rt::TextEquals(name, u"ID")) continue;
    Try([&] { type = rt::ToLong(Get(field, u"Type")); });
    Try([&] { required = late::Flag(field, u"Required"); });
    // Trimming comes before the checks, so a box of blanks counts as empty and fails a required
    // field.
    const std::u16string text = rt::Trim(hooks_.boxText ? hooks_.boxText(p) : u"");
    std::u16string problem;
    // The type checks pass over empty text, so an optional number or date can be cleared. "12abc"
    // in a numeric field stops at this test.
    if (!text.empty() && IsNumericFieldType(type) && !rt::IsNumeric(rt::Variant(text))) {
      problem = u"Validation Error: Field [" + name + u"] must be a valid numeric value.";
    } else if (IsDateFieldType(type) && !text.empty() && !rt::IsDateValue(rt::Variant(text))) {
      problem = u"Validation Error: Field [" + name + u"] must be a valid date/time format.";
    } else if (required && text.empty()) {
      problem = u"Validation Error: Field [" + name + u"] is required and cannot be empty.";
    }
    if (!problem.empty()) {
      if (dialogs) dialogs->ShowMessageBox(problem, kExclamation, u"Validation Error");
      return;
    }
    // The type checks above see the text as typed; the lookup key replaces it only here.
    values.emplace_back(name, StoredValue(source, name, text));
  }
  std::u16string errorText;
  if (WriteCurrentRecord(values, errorText)) {
    Status(u"Saved record #" + rt::IntToText(grid_.Context().runtime->GetRecordPosition()) + u" changes to [" +
           source + u"]!");
    Reopen(source);
  } else if (dialogs) {
    Status(u"Could not update record: " + errorText);
    dialogs->ShowMessageBox(u"Could not update record: " + errorText, kExclamation, u"Save Record");
  }
}

void RecordSaver::PickLookupComboValue() {
  ui::DialogService* dialogs = hooks_.dialogs;
  if (!dialogs) return;
  if (!IsSet(grid_.Database())) {
    dialogs->ShowMessageBox(u"Please open a database first.", kInformation, u"Lookup ComboBox");
    return;
  }
  const std::u16string source = hooks_.activeRecordSource ? hooks_.activeRecordSource() : grid_.DatasheetSourceName;
  const auto answer = dialogs->ShowInputBox(
      u"Lookup ComboBox [type_customer] (RowSource: ~sq_cCustomers~sq_ctype):\r\n\r\n"
      u"Select or enter Lookup value for [type]:\r\n  good  (Key = 1)\r\n  bad   (Key = 2)",
      u"Lookup ComboBox Picker", u"good");
  // Cancelling and entering only blanks come to the same thing: nothing is written.
  const std::u16string text = rt::Trim(answer.value_or(u""));
  if (text.empty()) return;
  const std::u16string key = StoredValue(source, u"type", text);
  std::u16string errorText;
  if (WriteCurrentRecord({{u"type", key}}, errorText)) {
    Status(u"Updated Lookup field [type] to '" + text + u"' (Key=" + key + u").");
    Reopen(source);
    return;
  }
  // The error is not shown if the record could not be written, for instance because it has no
  // "type" field. The choice goes into box 1 or 4 instead, whichever is labelled "type:".
  for (int p : {1, 4}) {
    if (hooks_.labelCaption && hooks_.setBoxText && rt::TextEquals(hooks_.labelCaption(p), u"type:")) {
      hooks_.setBoxText(p, text);
    }
  }
  Status(u"Selected Lookup display value: " + text);
}

void RecordSaver::ValueBoxKeyPress(int16_t& keyAscii) {
  if (keyAscii != 13) return;
  keyAscii = 0;
  SaveRecordWithValidation();
}

void RecordSaver::PanelMouseDown(int16_t button, float x, float y) {
  if (button != 1) return;
  RecordPanelDragging = true;
  RecordPanelDragStartX = x;
  RecordPanelDragStartY = y;
}

// The offset from the start point is added to the current position on every move, and the start
// point itself stays fixed. So x and y must be relative to the panel, which moves along with the
// pointer. From 238 with a start of 10, a move to -5000 gives -4772, which is clamped back to 238.
void RecordSaver::PanelMouseMove(float x, float y) {
  if (!RecordPanelDragging) return;
  RecordPanelLeft = std::clamp(RecordPanelLeft + (x - RecordPanelDragStartX), 238.0f, 1150.0f);
  RecordPanelTop = std::clamp(RecordPanelTop + (y - RecordPanelDragStartY), 100.0f, 650.0f);
  if (hooks_.applyCompactView) hooks_.applyCompactView();
}

}  // namespace classic
