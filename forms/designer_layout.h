// The form designer's side of a designed layout: the design model (the
// layout a designer's edits are handed to, one per designer), the window's
// property sheet lines, and the two operations through which an edited
// property or a moved control reaches the window's layout.
//
// The window owns its state (DesignSheetState) and does the painting; the
// operations here say whether it must hand over, repaint and rebuild.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form_layout.h"

namespace forms {

// The design model of one designer: the layout its window's edits, moves
// and saves are handed to (an independent copy of the window's) and its own
// commands change when they are given no designer object. Each designer
// holds its own (classic::FormDesigner, the self-test's designer stages);
// two designers never see each other's.
struct DesignModel {
  FormLayout layout;
};

// The window state the property sheet reads.
struct DesignSheetState {
  FormLayout CurrentFormLayout;
  bool FormLayoutLoaded = false;
  int32_t SelectedDesignControl = -1;  // -1: the form itself
  int32_t PropertySheetTab = 0;        // 0 Format, 1 Data, 2 Event, 3 Other, 4 All
  // The filter the form's sheet shows; "Filter On Load" is Yes when it has
  // something left after trimming.
  std::u16string ActiveFilterText;
};

// The sheet's lines for control index (the form when index is not a valid
// control index): the tab strip, "Selection: " and the title, a rule of 40
// hyphens, then the property lines of the tab (all four blocks for tab 4).
// False, lines untouched, while no layout is loaded.
bool BuildPropertySheetText(const DesignSheetState& state, int32_t index, std::vector<std::u16string>& lines);

// Sets one property of control index of layout (keys "caption",
// "controlsource", "rowsource", "ctlname"/"name", "left"/"lefttw", "top",
// "width", "height" with or without "tw", and the colour, font and
// visibility keys of ApplyDesignProperty; trimmed, case ignored) and hands
// a copy of the layout to model. False, nothing done, for an index outside
// the controls; an unmatched key changes nothing but still hands over.
// Numbers are read as Val reads them, rounded half to even; a result outside
// 32 bits raises 6 before anything changes. The caller repaints and rebuilds
// the sheet when the result is true.
bool ApplyControlProperty(FormLayout& layout, int32_t index, std::u16string_view propertyName, std::u16string_view value,
                          DesignModel& model);
// Sets the four geometry fields of control index as given and hands a copy
// to model; false, nothing done, for an index outside the controls.
bool ApplyControlGeometry(FormLayout& layout, int32_t index, int32_t leftTw, int32_t topTw, int32_t widthTw,
                          int32_t heightTw, DesignModel& model);

// The design model's own edits of its layout. ApplyDesignProperty sets
// one property by its key: of control controlIndex (the keys above and
// "backcolor", "forecolor", "visible", "fontname", "fontsize", "fontbold"),
// or, for -1, of the form ("caption"/"formname", "recordsource",
// "defaultview", "recordselectors", "navigationbuttons", "allowadditions",
// "formwidthtw"/"width"); keys trimmed, case ignored, inner blanks kept.
// Flags are true for "true", "1" and "yes"; numbers as above (6 beyond 32
// bits, field unchanged). Other indexes and keys change nothing.
void ApplyDesignProperty(DesignModel& model, int32_t controlIndex, std::u16string_view propertyName,
                         std::u16string_view value);
// The four geometry fields of one control of the model's layout, stored as
// given; nothing for an index outside the controls.
void ApplyMoveResizeGeometry(DesignModel& model, int32_t controlIndex, int32_t left, int32_t top, int32_t width,
                             int32_t height);

// Whether an answer typed for a property line changes it: not empty, and not
// exactly the current value (letter case counts: a case-only edit is an edit).
bool IsPropertyEdit(std::u16string_view currentValue, std::u16string_view answer);

}  // namespace forms
