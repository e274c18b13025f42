// The in-memory layout of one form: its own properties, five section slots
// and its controls. Every producer of a layout fills this record and every
// consumer reads it.
//
// Units: positions and sizes in twips (1/1440 inch); colours as 32-bit
// values with red in the low byte, then green, then blue (16777215 white,
// 0 black). Section slots are numbered as forms number their sections:
// 0 Detail, 1 Form Header, 2 Form Footer, 3 Page Header, 4 Page Footer.
//
// A value-initialised record is blank: every text empty, every number 0,
// every flag false, no controls. Entries 0 .. ControlCount - 1 of Controls
// are the valid ones; the array may hold more. Copying a record copies
// everything (the two never share storage).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

inline constexpr int kSectionSlots = 5;
inline constexpr int32_t kWhite = 16777215;  // the colour of a section or control that names none

struct LayoutControl {
  std::u16string CtlType;        // "Label", "TextBox", "CommandButton", "ComboBox", ...
  std::u16string CtlName;
  int32_t Section = 0;           // section slot 0 to 4
  int32_t LeftTw = 0;            // from the section's left edge
  int32_t TopTw = 0;             // from the section's top edge
  int32_t WidthTw = 0;
  int32_t HeightTw = 0;
  std::u16string Caption;        // labels, buttons, check boxes, option and toggle buttons
  std::u16string ControlSource;  // bound field name or expression; empty when unbound
  std::u16string RowSource;      // combo and list boxes
  int32_t BoundColumn = 0;       // 1-based
  std::u16string ColumnWidths;   // as stored in the form
  int32_t ColumnCount = 0;
  std::u16string SourceObject;   // subform controls
  std::u16string LinkMaster;
  std::u16string LinkChild;
  std::u16string OnClick;        // "[Event Procedure]" marks a handler in the form's module
  std::u16string ParentLabelOf;  // on an attached label: the CtlName of its control
  int32_t BackColor = 0;
  int32_t ForeColor = 0;
  std::u16string FontName;
  int32_t FontSize = 0;          // points
  bool FontBold = false;
  bool Visible = false;
  int32_t TextAlign = 0;         // passed through as read
  int32_t ReadingOrder = 0;      // passed through as read
  bool RightToLeft = false;
};

// Which properties of a layout were not stored in the Blob it was read from
// and were given defaults: a ","-joined list for the form and one per
// control (indexed like Controls). They travel with the layout through both
// layout caches as one text (JoinDefaultedProps, layout_cache_file.h).
struct DefaultedProps {
  std::u16string FormDefaultedProps;
  std::vector<std::u16string> ControlDefaultedProps;
  int32_t ControlDefaultedPropsCount = 0;
  void Clear() {
    FormDefaultedProps.clear();
    ControlDefaultedProps.clear();
    ControlDefaultedPropsCount = 0;
  }
};

struct FormLayout {
  std::u16string FormName;
  std::u16string RecordSource;   // table, query or SQL text; empty when unbound
  int32_t DefaultView = 0;       // 0 Single Form, 1 Continuous Forms, 2 Datasheet
  bool RecordSelectors = false;
  bool NavigationButtons = false;
  bool AllowAdditions = false;
  int32_t FormWidthTw = 0;
  std::array<int32_t, kSectionSlots> SectionHeightTw{};
  std::array<int32_t, kSectionSlots> SectionBackColor{};
  std::array<bool, kSectionSlots> SectionPresent{};
  int32_t ControlCount = 0;
  std::vector<LayoutControl> Controls;
  std::u16string LayoutSource;   // where the layout came from: "Blob", "Cache", "QuorindaleJson", ...
  bool RightToLeft = false;
  DefaultedProps Defaulted;      // empty unless it was read from a form's Blob
};

// Blanks the layout (every field empty, zero or false, no controls), then
// sets FormName to formName and RecordSelectors, NavigationButtons and
// AllowAdditions to true.
void ResetFormLayout(FormLayout& layout, std::u16string_view formName);

// The control the built layouts (AutoForm, the stacked TypeInfo list) start
// from: Section 0, BoundColumn and ColumnCount 1, white on black, Calibri 11,
// visible; everything else blank.
LayoutControl StandardLayoutControl();


}  // namespace forms
