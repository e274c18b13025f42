// What the shell of the classic window is handed by the program's assembly
// point: the prompt service behind every message box, input box and file
// picker, the pop-up menus, and the entry points of the window's other areas
// (the datasheet grid and its editing, the form runtime, form view, the
// designers) that the shell's commands call on their main road.
//
// An area entry left empty is an area not bound into this build: the shell
// then leaves out that step of its command (a grid repaint, a pending cell
// commit) and goes on, exactly as when the area has nothing to do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "ui/dialog_service.h"

namespace ui {
class MenuService;
}  // namespace ui
namespace vba {
class Session;
}

namespace classic {

// A design the user made that the file does not hold yet.
struct UnsavedDesign {
  std::u16string what;           // "the new table [Table1]", named for the question
  std::function<bool()> save;    // true when the file holds it now
  std::function<void()> discard;
};

struct ClassicAreas {
  // Datasheet grid and record editing.
  std::function<void()> commitCellEdit;                 // write the in-place edit to the record
  std::function<void(bool& saved)> saveCurrentRecord;   // Update of the current record, with its messages
  std::function<void()> cancelRecordEdit;               // drop the record's changes
  std::function<void(int32_t column, int32_t row)> moveCellEditor;
  std::function<void()> refreshDatasheet;               // repaint DatasheetCanvas from CurrentRecordset
  // The datasheet's keys beyond the editor's moves: Delete on the current
  // record, Ctrl+F, PgUp / PgDn, and Esc on a record whose fields were
  // saved (its values before the edit written back). keyCode is set to 0
  // when the key was used.
  std::function<void(int16_t& keyCode, int16_t shift)> datasheetKeyDown;
  // Record panel: the lookup combo picker the add-control wizard offers.
  std::function<void()> pickLookupComboValue;
  // Form runtime and form view.
  std::function<void()> updateNavigationCaption;        // the record navigation row
  std::function<void()> resetSubformSlots;              // close the subform slots' recordsets
  std::function<void()> hidePooledControls;             // the 52 pooled controls of the form runtime
  std::function<void(const std::u16string& formName)> showFormView;
  std::function<void()> filterFormBySearchText;
  // Opening a form from the catalog in form view, with an optional WHERE
  // condition.
  std::function<void(const std::u16string& formName, const std::u16string& whereCondition)> openFormFromCatalog;
  // The expression evaluator of the immediate window: the value as text, or
  // false with the error text; it appends its line to the immediate history.
  std::function<bool(const std::u16string& expression, std::u16string& valueText, std::u16string& errorText)>
      evaluateExpressionText;
  // The record panel's action button: in a table datasheet or the code view
  // the compact / expand toggle, else the active form's button code or the
  // active module's procedure; and that code alone, in any view.
  std::function<void()> runFormOrModuleCode;
  std::function<void()> runActiveCode;
  // Form View: DoCmd.OpenForm (the form opened and shown, filtered by the
  // condition when one is given) and Save Form Record (true when edited
  // fields were written).
  std::function<void(const std::u16string& formName, const std::u16string& whereCondition)> doCmdOpenForm;
  std::function<bool()> saveFormRecord;
  // Form View's edited fields that wait to be saved; their save (true when
  // nothing waits any more; false with the reason shown and the edits kept
  // on screen); and their discard (the record shown as stored).
  std::function<bool()> formEditsPending;
  std::function<bool()> saveFormEdits;
  std::function<void()> discardFormEdits;
  std::function<void()> formViewNewRecord;  // Form View goes to its new record
  // Form View: the value a query parameter's form reference names
  // (form, control, subform); Empty when Form View has no such control.
  std::function<rt::Variant(const std::u16string& formName, const std::u16string& controlName,
                            const std::u16string& subformName)>
      getFormFieldValue;
  // The record and code panel for the active form or module.
  std::function<void()> showCodeAndRecordPanel;
  // The macro command in query design: acts on a selected relationship or
  // join line and answers true, else false.
  std::function<bool()> queryDesignMacroCommand;
  // Designers and their saves.
  std::function<void()> saveFormCommand;          // the form in design
  std::function<void()> saveTableDesign;          // the table in design, new or changed
  std::function<void()> buildSqlFromDesign;       // the query design's SQL into SqlCommandBox
  std::function<std::u16string(const std::u16string& name, bool isQuery)> validateObjectName;  // "" when free
  std::function<std::u16string()> nextFreeQueryName;
  std::function<bool(const std::u16string& name, const std::u16string& sql, std::u16string& errorText)> saveQueryDef;
  std::function<void(const std::u16string& tableName)> showTableDesignView;
  std::function<void(const std::u16string& queryName)> showQueryDesigner;
  std::function<void()> editTableDesignGrid;
  // Takes the table design grid's edit and opens the editor on the next cell
  // (back: the previous one), row after row.
  std::function<void(bool back)> moveTableDesignEditor;
  std::function<void()> fillQueryGridLists;
  // Query designer and relationships.
  std::function<std::u16string()> openedQueryDesign;  // the saved query the design shows; "" for a new design
  std::function<void()> paintQueryDesign;             // the diagram, and in query design the grid, repainted
  std::function<void()> showRelationshipsWindow;
  std::function<void()> showVisualQueryDesigner;      // a new, empty design
  std::function<int32_t()> queryDesignTableCount;
  std::function<void()> undoDesignChange, redoDesignChange;  // the designers' command history
  // Join Properties / Edit Relationships panel and the lookups it changes.
  std::function<void()> placeJoinPanel;   // the open panel placed again after a layout
  // The panel's share of the control pool's events (check boxes 1 to 3,
  // combo box clicks 3 to 5): true when the open panel took the event.
  std::function<bool(int32_t checkBox)> joinPanelCheckBoxClick;
  std::function<bool(int32_t comboBox)> joinPanelComboBoxClick;
  std::function<void(const std::u16string& relatedTable, const std::u16string& relatedField,
                     const std::u16string& primaryTable, const std::u16string& primaryField,
                     const std::u16string& relationName)>
      showEditRelationshipsDialog;
  std::function<void()> refreshTableDesign;  // the table designer's sheet and grid
  std::function<void()> clearLookupCache;    // the lookup cache and the datasheet's display texts
  std::function<bool(const std::u16string& table, const std::u16string& field)> findFieldLookup;
  // The table designer's Modify Schema command, which the add-control
  // wizard's bound-field choice runs.
  std::function<void()> modifyTableSchema;

  // Called back by every area that holds something of its own: the designs
  // not saved yet (each probe answers one or none), and what each area
  // empties when the open database goes away. Entries are kept with their
  // owner, which removes them when it goes (DropOwner).
  struct Owned {
    const void* owner;
    std::function<std::optional<UnsavedDesign>()> unsavedDesign;
    std::function<void()> databaseClosed;
  };
  std::vector<Owned> owned;
  void DropOwner(const void* owner) {
    std::erase_if(owned, [owner](const Owned& o) { return o.owner == owner; });
  }
};

struct ShellServices {
  vba::Session* session = nullptr;       // required: the session the window works for
  ui::DialogService* dialogs = nullptr;  // required
  ui::MenuService* menus = nullptr;      // required
  ClassicAreas areas;
};

}  // namespace classic
