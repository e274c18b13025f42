// The state of the classic window's form runtime and its window-free
// operations: the current recordset with its cached count and position, the
// row cursors the painters walk, and the control sources of the form open in
// Form View. The main window owns one FormRuntime and hands it to every
// operation of the runtime; nothing here is process-wide.
//
// Every recordset member is called by name and in continue-on-error mode: a
// member that fails leaves its value unset and the next step runs. None of
// the record operations reports a failure to its caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "forms/form_layout.h"

namespace objects {
class Database;
}
namespace vba {
class Session;
}

namespace classic {

inline constexpr int kSubformSlots = 2;

class RuntimeScreen;

class FormRuntime {
 public:
  // The session whose open database the runtime shows (set by its owner);
  // subforms load only with one.
  vba::Session* session = nullptr;
  // The session's open database; null without a session or an open one.
  std::shared_ptr<objects::Database> Database() const;
  // The Screen object of the session's code, made on first use (the same
  // one after, while the session stays); null without a session.
  std::shared_ptr<RuntimeScreen> Screen();
  // ---- The current recordset ------------------------------------------------
  // The recordset the classic window shows (a Recordset object, or Nothing).
  // The shell's openers set it with the count they read; closing the database
  // or the record source calls ForgetCurrentRecordset.
  rt::Variant CurrentRecordset;
  int32_t CachedRecordCount = 0;   // the count last read
  int32_t CachedRecordNumber = 0;  // 1-based; count + 1 = new record; 0 = no records
  // The form view stands on the new record (written by the form view).
  bool OnNewRecord = false;
  // The child recordset of subform slots 1 and 2 (index 0 and 1).
  std::array<rt::Variant, kSubformSlots> SubformRecordset;

  void SetCurrentRecordset(rt::Variant recordset);
  void ForgetCurrentRecordset();

  rt::Variant GetCurrentRecordset() const;
  int32_t GetRecordCount();
  int32_t GetRecordPosition();
  // The 0-based row of the current record, or n when there is none or it lies
  // outside the n records.
  int32_t GetCurrentRecordPosition(int32_t recordCount);

  // A recordset on row startRow: a clone of the current recordset (isClone
  // set, the caller closes it) or, when cloning fails, the current recordset
  // itself, put back by CloseRowCursor.
  rt::Variant OpenRowCursor(int32_t startRow, bool& isClone);
  void CloseRowCursor(const rt::Variant& cursor, bool isClone, int32_t recordCount);
  static void AdvanceRecord(const rt::Variant& recordset);
  static void MoveToRow(const rt::Variant& recordset, int32_t row, int32_t recordCount);
  void CloseSubformRecordset(int slot);  // slot 1 or 2
  // The rows from the first, at most limit; a failing step ends the count.
  // The recordset stays where the count stopped.
  static int32_t CountRows(const rt::Variant& recordset, int32_t limit);

  // ---- The form open in Form View -------------------------------------------
  forms::FormLayout FormViewLayout;
  bool FormViewLayoutLoaded = false;
  std::u16string FormViewObjectKey;  // "FORM|" or "TABLE|" + name

  // The field a control is bound to, or empty (expressions, unbound controls,
  // an index outside the layout, no layout loaded).
  std::u16string BoundFieldName(int32_t controlIndex) const;
  // The bound field's value in the current record, or Null.
  rt::Variant GetBoundFieldValue(int32_t controlIndex);
  // What the control shows: the evaluated "=" expression, the field's text,
  // empty without a current record, "#Name?" for what cannot be read.
  std::u16string GetControlSourceValue(int32_t controlIndex);

  // ---- Control values ----------------------------------------------------------
  // Put before per-control cache keys: empty for the form view's own
  // controls, "S" + slot + "|" while a subform slot paints.
  std::u16string ControlKeyPrefix;
  // The lookup text cache of the form open in Form View (keys and texts with
  // the same index); the form view empties it on opening a form and after a
  // save (ClearLookupTexts).
  static constexpr size_t kLookupTextCacheLimit = 4096;
  std::vector<std::u16string> LookupTextKeys;
  std::vector<std::u16string> LookupTextValues;
  void ClearLookupTexts() {
    LookupTextKeys.clear();
    LookupTextValues.clear();
  }
  // The display text of a value of the control's bound lookup field (its own
  // text when no lookup applies), cached per control and value.
  std::u16string GetControlLookupText(int32_t controlIndex, const rt::Variant& value);
  // What control index shows for the recordset's current record: "="
  // expressions evaluated, lookup texts for combo and list boxes, "#Name?"
  // for a field that cannot be read.
  std::u16string ControlDisplayText(int32_t controlIndex, const rt::Variant& recordset);
  // The raw value of the control's bound field in the recordset, or Null.
  rt::Variant ControlBoundValue(int32_t controlIndex, const rt::Variant& recordset) const;

 private:
  // The position the current record had when a cursor walked the current
  // recordset itself, read before the walk moved it.
  int32_t cursorStartNumber_ = 0;
  bool cursorStartOnNew_ = false;
  // The Screen object Screen() made, and the session it was made over.
  std::shared_ptr<RuntimeScreen> screen_;
  const vba::Session* screenSession_ = nullptr;

  const forms::LayoutControl& ControlAt(int32_t controlIndex) const;
};

}  // namespace classic
