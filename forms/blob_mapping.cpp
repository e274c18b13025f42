// The mapping of one finished Blob object onto the layout: the form's own
// fields, a section slot, a control type's default properties, or a new
// control whose missing geometry, colours and fonts come from its type's
// default object or from fixed defaults (and are then named in the
// defaulted-property lists).
//
// Values from the file are combined in 64 bits and clamped to 32, so no
// stored number can overflow.
#include <algorithm>
#include <limits>

#include "automation/text.h"
#include "forms/blob_parser.h"

namespace forms {

namespace {

// For example, 2147483647 - (-1) is 2147483648 in 64 bits and comes back as 2147483647.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Looks a control's value up in a fixed order: the control itself, its type's default object, then
// the fallback. Reaching the fallback is what puts the name in the list. It holds references, so
// the object, the default and the list must outlive it.
struct Resolver {
  const BlobObject& object;
  const BlobObject* typeDefault;  // null when the type has none
  std::u16string& list;

  bool DefaultHas(int slot) const { return typeDefault && typeDefault->HasValue[slot]; }

  // The alternative slot is either the value itself (altBaseSlot below 0) or an edge from which
  // the base is subtracted. A width without slot 13 but with 3000 in slot 24 and 1200 in slot 22
  // becomes 1800; if slot 22 is missing too, the search goes on to the type default.
  int32_t Geometry(int slot, int altSlot, int altBaseSlot, int32_t fallback, std::u16string_view name) {
    if (object.HasValue[slot]) return object.IntValue[slot];
    if (object.HasValue[altSlot]) {
      if (altBaseSlot < 0) return object.IntValue[altSlot];
      if (object.HasValue[altBaseSlot])
        return Clamp32(int64_t{object.IntValue[altSlot]} - int64_t{object.IntValue[altBaseSlot]});
    }
    if (DefaultHas(slot)) return typeDefault->IntValue[slot];
    AppendDefaultedProp(list, name);
    return fallback;
  }
  int32_t Int(int slot, int32_t fallback, std::u16string_view name) {
    if (object.HasValue[slot]) return object.IntValue[slot];
    if (DefaultHas(slot)) return typeDefault->IntValue[slot];
    AppendDefaultedProp(list, name);
    return fallback;
  }
  std::u16string Text(int slot, std::u16string_view fallback, std::u16string_view name) {
    // A stored empty text counts as a value and stops the search.
    if (object.HasValue[slot]) return object.TextValue[slot];
    if (DefaultHas(slot)) return typeDefault->TextValue[slot];
    AppendDefaultedProp(list, name);
    return std::u16string(fallback);
  }
};

// The TypeInfo list has priority over the object's own type code, and its first matching name
// wins. The guess is the last resort and yields "Unknown" at worst, so the result is not empty.
std::u16string ControlTypeName(const BlobObject& object, const std::u16string& name, const BlobParse& parse) {
  const std::u16string key = rt::Trim(name);
  for (const auto& [listed, typeName] : parse.TypeInfoNames)
    if (rt::TextEquals(rt::Trim(listed), key)) return typeName;
  std::u16string typeName = DesignControlTypeName(object.TypeCode);
  return typeName.empty() ? GuessControlType(object) : typeName;
}

// A property the form lacks keeps what the layout already holds, except DefaultView, which becomes
// 1 and is listed as defaulted.
void MapForm(const BlobObject& o, FormLayout& layout, DefaultedProps& defaulted) {
  if (o.HasValue[9]) layout.RecordSource = o.TextValue[9];
  if (o.HasValue[29]) layout.RightToLeft = o.IntValue[29] != 0;
  if (o.HasValue[17]) {
    layout.DefaultView = o.IntValue[17];
  } else {
    layout.DefaultView = 1;
    AppendDefaultedProp(defaulted.FormDefaultedProps, u"DefaultView");
  }
  if (o.HasValue[26]) layout.RecordSelectors = o.IntValue[26] != 0;
  if (o.HasValue[27]) layout.NavigationButtons = o.IntValue[27] != 0;
  if (o.HasValue[28]) layout.AllowAdditions = o.IntValue[28] != 0;
  if (o.HasValue[13]) layout.FormWidthTw = o.IntValue[13];
}

// Needs a kind 1 object, whose SlotIndex of 0 to 4 came from SectionSlotOfCode.
void MapSection(const BlobObject& o, FormLayout& layout) {
  const int32_t i = o.SlotIndex;
  layout.SectionPresent[i] = true;
  if (o.HasValue[14]) layout.SectionHeightTw[i] = o.IntValue[14];
  layout.SectionBackColor[i] = o.HasValue[18] ? o.IntValue[18] : kWhite;
}

// Expects a non-empty name and a free place below kMaxLayoutControls, both checked by
// MapBlobObject. Values fetched through the resolver may come from the type default; those read
// straight from the object, such as caption and sources, do not.
void MapControl(const BlobObject& o, const std::u16string& name, FormLayout& layout, BlobParse& parse) {
  // Keeps the code inside the 256 entries of the type default tables.
  const bool typeCodeInRange = o.TypeCode >= 0 && o.TypeCode <= 255;
  const BlobObject* typeDefault =
      typeCodeInRange && parse.TypeDefaultPresent[o.TypeCode] ? &parse.TypeDefaults[o.TypeCode] : nullptr;
  std::u16string list;
  Resolver r{o, typeDefault, list};
  LayoutControl c;
  // Set before the geometry, because the fallback width and height depend on the type and the
  // caption.
  c.CtlType = ControlTypeName(o, name, parse);
  c.CtlName = name;
  c.Section = o.SlotIndex;
  c.Caption = o.TextValue[1];
  c.LeftTw = r.Geometry(11, 22, -1, 0, u"Left");
  c.TopTw = r.Geometry(12, 23, -1, 0, u"Top");
  c.WidthTw = r.Geometry(13, 24, 22, DefaultControlSize(c.CtlType, c.Caption, true), u"Width");
  c.HeightTw = r.Geometry(14, 25, 23, DefaultControlSize(c.CtlType, c.Caption, false), u"Height");
  c.ControlSource = o.TextValue[2];
  c.RowSource = o.TextValue[3];
  // The stored column counts from 0 and the layout's from 1: a stored 2 becomes 3, and a missing
  // one gives 1.
  c.BoundColumn = o.HasValue[15] ? Clamp32(int64_t{o.IntValue[15]} + 1) : 1;
  c.ColumnWidths = o.TextValue[4];
  c.ColumnCount = o.HasValue[16] ? o.IntValue[16] : 1;
  c.SourceObject = o.TextValue[5];
  c.LinkMaster = o.TextValue[6];
  c.LinkChild = o.TextValue[7];
  c.OnClick = o.TextValue[8];
  if (rt::TextEquals(c.CtlType, u"Label")) c.ParentLabelOf = o.ParentName;
  c.BackColor = r.Int(18, kWhite, u"BackColor");
  c.ForeColor = r.Int(19, 0, u"ForeColor");
  c.FontName = r.Text(10, u"Calibri", u"FontName");
  c.FontSize = r.Int(20, 11, u"FontSize");
  // The file stores a weight, so a control with none gets 400 and is not bold; 700 and above is.
  c.FontBold = r.Int(21, 400, u"FontWeight") >= 700;
  c.Visible = true;
  c.RightToLeft = rt::HasArabicBlockChar(c.Caption);
  // One such caption turns the whole form. The root object is mapped before its children, so its
  // own flag cannot undo this later.
  if (c.RightToLeft) layout.RightToLeft = true;

  const size_t n = static_cast<size_t>(layout.ControlCount);
  if (layout.Controls.size() <= n) layout.Controls.resize(n + 1);
  layout.Controls[n] = std::move(c);
  layout.ControlCount = static_cast<int32_t>(n + 1);
  DefaultedProps& d = *parse.Defaulted;
  // Entry n of these lists belongs to control n, so both have to grow together.
  d.ControlDefaultedProps.resize(n + 1);
  d.ControlDefaultedProps[n] = std::move(list);
  d.ControlDefaultedPropsCount = static_cast<int32_t>(n + 1);
}

}  // namespace

void AppendDefaultedProp(std::u16string& list, std::u16string_view name) {
  if (!list.empty()) list += u',';
  list += name;
}

// The order of the tests decides: a caption with a click handler and no control source is a
// button, with a control source it is a text box, and alone it is a label.
std::u16string GuessControlType(const BlobObject& o) {
  const auto& t = o.TextValue;
  if (o.HasValue[5] && !t[5].empty()) return u"Subform";
  if (!t[3].empty() && !t[4].empty()) return u"ComboBox";
  if (!t[8].empty() && !t[1].empty() && t[2].empty()) return u"CommandButton";
  if (!t[2].empty()) return u"TextBox";
  if (!t[1].empty()) return u"Label";
  return u"Unknown";
}

int32_t DefaultControlSize(std::u16string_view typeName, std::u16string_view caption, bool wantWidth) {
  auto is = [&](std::u16string_view t) { return rt::TextEquals(typeName, t); };
  if (is(u"TextBox") || is(u"ComboBox")) return wantWidth ? 1440 : 315;
  if (is(u"ListBox")) return 1440;
  if (is(u"CommandButton")) return wantWidth ? 1440 : 360;
  if (is(u"CheckBox") || is(u"OptionButton")) return wantWidth ? 260 : 240;
  if (is(u"Subform")) return wantWidth ? 4320 : 2880;
  if (!wantWidth) return 315;
  // The fallback width grows with the caption: five characters give 120 * 5 + 60 = 660, and an
  // empty caption counts as one character, 180.
  const int64_t chars = std::max<int64_t>(1, static_cast<int64_t>(caption.size()));
  return Clamp32(120 * chars + 60);
}

void MapBlobObject(const BlobObject& object, FormLayout& layout, BlobParse& parse) {
  switch (object.Kind) {
    case 0:
      MapForm(object, layout, *parse.Defaulted);
      return;
    case 1:
      MapSection(object, layout);
      return;
    default:
      break;
  }
  const std::u16string name = object.HasValue[0] ? object.TextValue[0] : std::u16string();
  if (name.empty()) {
    // A nameless form-level object carries the defaults of its type. It is copied, since the walk
    // reuses its current object, and serves controls mapped after it; a later one of the same type
    // replaces it. Nameless nested objects are dropped.
    if (object.Kind == 2 && object.TypeCode >= 0 && object.TypeCode <= 255) {
      parse.TypeDefaults[object.TypeCode] = object;
      parse.TypeDefaultPresent[object.TypeCode] = true;
    }
    return;
  }
  // Further controls are dropped without an error and the walk goes on.
  if (layout.ControlCount >= kMaxLayoutControls) return;
  MapControl(object, name, layout, parse);
}

}  // namespace forms
