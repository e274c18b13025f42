/*
 * Turns a form layout into the text lines of a property sheet and writes property and geometry
 * changes into it. The sheet is built from a tab strip, a selection line, a rule and up to four
 * blocks, for either the selected control or the form. Property edits arrive as text: the name is
 * matched to a known key and the value is converted to the type of its field. One pair of setters
 * changes a caller's layout and then copies it whole to the design model, while the other pair,
 * used by the undoable commands, changes the model's layout in place and silently ignores an index
 * it does not know.
 */
#include "forms/designer_layout.h"

#include "automation/conv.h"
#include "automation/text.h"

namespace forms {

namespace {

std::u16string YesNo(bool v) { return v ? u"Yes" : u"No"; }

// Upper-case hex without leading zeros, built from the lowest digit up: 255 gives "FF".
std::u16string ColourHex(int32_t v) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // Unsigned so that the shift brings in zeros and the loop ends for negative values too; -1 gives
  // "FFFFFFFF".
  uint32_t u = static_cast<uint32_t>(v);
  std::u16string digits;
  // Tests at the end so that 0 still yields one digit, "0".
  do {
    digits.insert(digits.begin(), kHex[u & 15]);
    u >>= 4;
  } while (u != 0);
  return digits;
}

std::u16string EventLine(std::u16string_view label) {
  std::u16string line(label);
  // Pads the label to 24 characters so the second column lines up; resize would cut a longer
  // label, but the longest one used here, "On Lost Focus:", has 14.
  line.resize(24, u' ');
  return line + u"[Event Procedure] [...]";
}

// A tab number outside 0 to 4 matches no entry, so the strip then shows every label in its plain
// form.
std::u16string TabStrip(int32_t tab) {
  static constexpr std::u16string_view kPlain[] = {u"  Format  ", u"  Data  ", u"  Event  ", u"  Other  ", u"  All  "};
  static constexpr std::u16string_view kActive[] = {u" [ FORMAT ] ", u" [ DATA ] ", u" [ EVENT ] ", u" [ OTHER ] ",
                                                    u" [ ALL ] "};
  std::u16string strip;
  for (int32_t i = 0; i < 5; ++i) strip += i == tab ? kActive[i] : kPlain[i];
  return strip;
}

// Appends one block of a control's sheet; the block numbers match the tab numbers 0 to 3, so a new
// block must keep to the order of the tab strip.
void ControlBlock(const LayoutControl& c, int32_t block, std::vector<std::u16string>& out) {
  auto n = [](int32_t v) { return rt::IntToText(v); };
  switch (block) {
    case 0:
      out.push_back(u"Caption: " + c.Caption);
      out.push_back(u"Visible: " + YesNo(c.Visible));
      out.push_back(u"Left: " + n(c.LeftTw));
      out.push_back(u"Top: " + n(c.TopTw));
      out.push_back(u"Width: " + n(c.WidthTw));
      out.push_back(u"Height: " + n(c.HeightTw));
      out.push_back(u"Back Color: &H" + ColourHex(c.BackColor));
      out.push_back(u"Fore Color: &H" + ColourHex(c.ForeColor));
      out.push_back(u"Font Name: " + c.FontName);
      out.push_back(u"Font Size: " + n(c.FontSize));
      out.push_back(u"Font Bold: " + YesNo(c.FontBold));
      out.push_back(u"Text Align: " + n(c.TextAlign));
      return;
    case 1:
      out.push_back(u"Control Source: " + c.ControlSource);
      out.push_back(u"Enabled: Yes");
      out.push_back(u"Locked: No");
      out.push_back(u"Row Source: " + c.RowSource);
      out.push_back(u"Bound Column: " + n(c.BoundColumn));
      return;
    case 2:
      for (std::u16string_view e : {u"On Click:", u"On Dbl Click:", u"On Change:", u"On Got Focus:", u"On Lost Focus:",
                                    u"On Key Down:", u"On Key Up:", u"On Mouse Move:"})
        out.push_back(EventLine(e));
      return;
    // Block 3, the Other tab, as the caller passes only 0 to 3.
    default:
      out.push_back(u"Name: " + c.CtlName);
      out.push_back(u"Section: " + n(c.Section));
      out.push_back(u"Tab Stop: Yes");
  }
}

// The counterpart of ControlBlock when no control is selected, with the same block numbers. The
// filter is passed separately because it comes from the sheet state and not from the layout.
void FormBlock(const FormLayout& f, std::u16string_view filter, int32_t block, std::vector<std::u16string>& out) {
  switch (block) {
    case 0:
      out.push_back(u"Caption: " + f.FormName);
      // Values other than 1 and 2 are all shown as "Single Form".
      out.push_back(std::u16string(u"Default View: ") +
                    (f.DefaultView == 1 ? u"Continuous Forms" : f.DefaultView == 2 ? u"Datasheet" : u"Single Form"));
      out.push_back(u"Record Selectors: " + YesNo(f.RecordSelectors));
      out.push_back(u"Navigation Buttons: " + YesNo(f.NavigationButtons));
      out.push_back(u"Width: " + rt::IntToText(f.FormWidthTw));
      return;
    case 1:
      out.push_back(u"Record Source: " + f.RecordSource);
      out.push_back(u"Filter: " + std::u16string(filter));
      // A filter made up only of blanks counts as none and shows "No", although the line above
      // prints it unchanged.
      out.push_back(u"Filter On Load: " + YesNo(!rt::Trim(filter).empty()));
      out.push_back(u"Allow Additions: " + YesNo(f.AllowAdditions));
      return;
    case 2:
      for (std::u16string_view e : {u"On Current:", u"On Load:", u"On Open:", u"On Close:", u"On Activate:",
                                    u"On Deactivate:", u"On Dirty:", u"On Resize:"})
        out.push_back(EventLine(e));
      return;
    default:
      out.push_back(u"Name: " + f.FormName);
      out.push_back(u"Has Module: Yes");
      out.push_back(u"Pop Up: No");
      out.push_back(u"Modal: No");
  }
}

enum class PropertyKind {
  None, Caption, ControlSource, RowSource, Name, Left, Top, Width, Height,
  BackColor, ForeColor, Visible, FontName, FontSize, FontBold
};

// Maps a property name to its field, ignoring case and outer blanks. Inner blanks count, so
// "Control Source", the label shown on the sheet, is not a key, while "CONTROLSOURCE" is.
PropertyKind KeyOf(std::u16string_view propertyName) {
  const std::u16string key = rt::LowerCase(rt::Trim(propertyName));
  struct Entry {
    std::u16string_view key;
    PropertyKind kind;
  };
  // Several names may lead to one field, such as "left" and "lefttw"; a new key goes in lower case
  // and needs a matching case in SetControlField.
  static constexpr Entry kKeys[] = {
      {u"caption", PropertyKind::Caption}, {u"controlsource", PropertyKind::ControlSource},
      {u"rowsource", PropertyKind::RowSource}, {u"ctlname", PropertyKind::Name},
      {u"name", PropertyKind::Name},        {u"left", PropertyKind::Left},
      {u"lefttw", PropertyKind::Left},      {u"top", PropertyKind::Top},
      {u"toptw", PropertyKind::Top},        {u"width", PropertyKind::Width},
      {u"widthtw", PropertyKind::Width},    {u"height", PropertyKind::Height},
      {u"heighttw", PropertyKind::Height},  {u"backcolor", PropertyKind::BackColor},
      {u"forecolor", PropertyKind::ForeColor}, {u"visible", PropertyKind::Visible},
      {u"fontname", PropertyKind::FontName},   {u"fontsize", PropertyKind::FontSize},
      {u"fontbold", PropertyKind::FontBold}};
  for (const Entry& e : kKeys)
    if (rt::TextEquals(key, e.key)) return e.kind;
  // Unknown names are not an error: SetControlField does nothing for None.
  return PropertyKind::None;
}

// Blanks and line ends removed, the leading number (also &H and &O) rounded
// half to even; beyond 32 bits raises 6.
int32_t TwipsValue(std::u16string_view value) { return rt::RequestInt32(value); }

// "true", "1" or "yes", case ignored; every other text is false.
bool FlagValue(std::u16string_view value) {
  return rt::TextEquals(value, u"true") || rt::TextEquals(value, u"1") || rt::TextEquals(value, u"yes");
}

// One property of a control by its key; numbers are read before anything
// changes, so an overflow leaves the field as it was.
void SetControlField(LayoutControl& c, PropertyKind kind, std::u16string_view value) {
  switch (kind) {
    case PropertyKind::Caption: c.Caption = std::u16string(value); break;
    case PropertyKind::ControlSource: c.ControlSource = std::u16string(value); break;
    case PropertyKind::RowSource: c.RowSource = std::u16string(value); break;
    case PropertyKind::Name: c.CtlName = std::u16string(value); break;
    case PropertyKind::Left: c.LeftTw = TwipsValue(value); break;
    case PropertyKind::Top: c.TopTw = TwipsValue(value); break;
    case PropertyKind::Width: c.WidthTw = TwipsValue(value); break;
    case PropertyKind::Height: c.HeightTw = TwipsValue(value); break;
    case PropertyKind::BackColor: c.BackColor = TwipsValue(value); break;
    case PropertyKind::ForeColor: c.ForeColor = TwipsValue(value); break;
    case PropertyKind::Visible: c.Visible = FlagValue(value); break;
    case PropertyKind::FontName: c.FontName = std::u16string(value); break;
    case PropertyKind::FontSize: c.FontSize = TwipsValue(value); break;
    case PropertyKind::FontBold: c.FontBold = FlagValue(value); break;
    case PropertyKind::None: break;
  }
}

// One property of the form itself by its key.
void SetFormField(FormLayout& f, std::u16string_view propertyName, std::u16string_view value) {
  // The form has its own keys, matched apart from KeyOf: "caption" sets the form's name here, and
  // "visible" matches nothing and is ignored.
  const std::u16string key = rt::Trim(propertyName);
  auto is = [&](std::u16string_view k) { return rt::TextEquals(key, k); };
  if (is(u"caption") || is(u"formname")) f.FormName = std::u16string(value);
  else if (is(u"recordsource")) f.RecordSource = std::u16string(value);
  else if (is(u"defaultview")) f.DefaultView = TwipsValue(value);
  else if (is(u"recordselectors")) f.RecordSelectors = FlagValue(value);
  else if (is(u"navigationbuttons")) f.NavigationButtons = FlagValue(value);
  else if (is(u"allowadditions")) f.AllowAdditions = FlagValue(value);
  else if (is(u"formwidthtw") || is(u"width")) f.FormWidthTw = TwipsValue(value);
}

}  // namespace

// Fills lines with the sheet for the control at index, or for the form when index is not that of a
// control, for example -1.
bool BuildPropertySheetText(const DesignSheetState& state, int32_t index, std::vector<std::u16string>& lines) {
  // Returns before the clear, so without a loaded layout the caller's lines stay as they were.
  if (!state.FormLayoutLoaded) return false;
  lines.clear();
  const FormLayout& f = state.CurrentFormLayout;
  const bool control = index >= 0 && index < f.ControlCount;
  // Points into the state's layout, and a null pointer stands for the form in the rest of the
  // method.
  const LayoutControl* c = control ? &f.Controls[index] : nullptr;
  const int32_t tab = state.PropertySheetTab;
  lines.push_back(TabStrip(tab));
  lines.push_back(u"Selection: " + (c ? c->CtlName + u" (" + c->CtlType + u")" : u"Form: " + f.FormName));
  lines.push_back(std::u16string(40, u'-'));
  for (int32_t block = 0; block < 4; ++block) {
    // Tab 4 lets all four blocks through and tabs 0 to 3 just their own; another number leaves
    // only the three heading lines.
    if (tab != block && tab != 4) continue;
    if (c) ControlBlock(*c, block, lines);
    else FormBlock(f, state.ActiveFilterText, block, lines);
  }
  return true;
}

// Returns false only for a bad index; an unknown property name still returns true and copies the
// unchanged layout to the model.
bool ApplyControlProperty(FormLayout& layout, int32_t index, std::u16string_view propertyName,
                          std::u16string_view value, DesignModel& model) {
  if (index < 0 || index >= layout.ControlCount) return false;
  SetControlField(layout.Controls[index], KeyOf(propertyName), value);
  // Replaces the model's whole layout, so other differences between the two are overwritten as
  // well. It comes after the setter, so a number that overflows raises before the model is
  // touched.
  model.layout = layout;
  return true;
}

// Sets all four bounds as given, with no check on their size or sign, then copies the layout to
// the model as ApplyControlProperty does.
bool ApplyControlGeometry(FormLayout& layout, int32_t index, int32_t leftTw, int32_t topTw, int32_t widthTw,
                          int32_t heightTw, DesignModel& model) {
  if (index < 0 || index >= layout.ControlCount) return false;
  LayoutControl& c = layout.Controls[index];
  c.LeftTw = leftTw;
  c.TopTw = topTw;
  c.WidthTw = widthTw;
  c.HeightTw = heightTw;
  model.layout = layout;
  return true;
}

// Index -1 means the form itself and 0 up to ControlCount - 1 a control. Other indexes are ignored
// without an error, which lets a command for a missing control still pass through the history.
void ApplyDesignProperty(DesignModel& model, int32_t controlIndex, std::u16string_view propertyName,
                         std::u16string_view value) {
  FormLayout& d = model.layout;
  if (controlIndex >= 0 && controlIndex < d.ControlCount)
    SetControlField(d.Controls[static_cast<size_t>(controlIndex)], KeyOf(propertyName), value);
  else if (controlIndex == -1)
    SetFormField(d, propertyName, value);
}

// Unlike ApplyDesignProperty it gives -1 no special meaning, as the form has no bounds to move
// here.
void ApplyMoveResizeGeometry(DesignModel& model, int32_t controlIndex, int32_t left, int32_t top, int32_t width,
                             int32_t height) {
  FormLayout& d = model.layout;
  if (controlIndex < 0 || controlIndex >= d.ControlCount) return;
  LayoutControl& c = d.Controls[static_cast<size_t>(controlIndex)];
  c.LeftTw = left;
  c.TopTw = top;
  c.WidthTw = width;
  c.HeightTw = height;
}

// Decides whether an answer is a real change: an empty one never is, so a property cannot be
// emptied this way. The comparison is exact, so "yes" in place of "Yes" counts as an edit.
bool IsPropertyEdit(std::u16string_view currentValue, std::u16string_view answer) {
  return !answer.empty() && answer != currentValue;
}

}  // namespace forms
