/*
 * Turns a form's stored JSON text into a FormLayout in one forward pass. LoadFormFromAppStore
 * fetches the payload and ReadFormLayoutJson parses it, handing the sections and controls arrays
 * to their own readers. They share one position, pos, which the vba scan functions and the key
 * callbacks move along: a callback must consume exactly the value after its key, or the scan goes
 * on from the wrong place. Keys are compared with lower-case literals, so new ones must be written
 * in lower case too.
 */
#include "forms/app_store_layout.h"

#include "automation/conv.h"
#include "automation/text.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"

namespace forms {

namespace {

using vba::ScanJsonObject;
using vba::ScanJsonObjectArray;
using vba::ScanJsonString;
using vba::ScanJsonToken;
using vba::SkipJsonSpace;
using vba::SkipJsonValue;

// The error for an out-of-range number is not caught in this file; a layout being read at that
// moment stays partly filled.
int32_t ReadNumber(std::u16string_view text, size_t& pos) { return rt::RequestInt32(ScanJsonToken(text, pos)); }
// Letter case does not matter, so True counts as well, while 1 gives false.
bool ReadFlag(std::u16string_view text, size_t& pos) { return rt::LowerCase(ScanJsonToken(text, pos)) == u"true"; }

void ReadSection(std::u16string_view text, size_t& pos, FormLayout& layout) {
  // Values wait in locals because the index may come after them in the object. The start value of
  // -1 makes an object without an index drop out below.
  int32_t index = -1;
  bool present = false;
  int32_t height = 0, backColor = kWhite;
  ScanJsonObject(text, pos, [&](const std::u16string& key) {
    if (key == u"index") index = ReadNumber(text, pos);
    else if (key == u"present") present = ReadFlag(text, pos);
    else if (key == u"heighttw") height = ReadNumber(text, pos);
    else if (key == u"backcolor") backColor = ReadNumber(text, pos);
    else SkipJsonValue(text, pos);
  });
  if (index < 0 || index >= kSectionSlots) return;
  // All three values are written, so a key the object lacks sets the slot to its default: not
  // present, height 0 or white.
  layout.SectionPresent[static_cast<size_t>(index)] = present;
  layout.SectionHeightTw[static_cast<size_t>(index)] = height;
  layout.SectionBackColor[static_cast<size_t>(index)] = backColor;
}

LayoutControl ReadStoredControl(std::u16string_view text, size_t& pos) {
  LayoutControl c;
  // Set before the scan, so these hold only for keys the object lacks; a control without a visible
  // key is shown.
  c.Visible = true;
  c.FontSize = 9;
  c.BackColor = kWhite;
  c.ForeColor = 0;
  // Pairs a key with the member it fills, so a further text field needs just one more row in
  // kTexts.
  struct TextKey {
    const char16_t* key;
    std::u16string LayoutControl::*field;
  };
  struct NumberKey {
    const char16_t* key;
    int32_t LayoutControl::*field;
  };
  struct FlagKey {
    const char16_t* key;
    bool LayoutControl::*field;
  };
  static constexpr TextKey kTexts[] = {
      {u"ctltype", &LayoutControl::CtlType},         {u"ctlname", &LayoutControl::CtlName},
      {u"caption", &LayoutControl::Caption},         {u"controlsource", &LayoutControl::ControlSource},
      {u"rowsource", &LayoutControl::RowSource},     {u"columnwidths", &LayoutControl::ColumnWidths},
      {u"sourceobject", &LayoutControl::SourceObject}, {u"linkmaster", &LayoutControl::LinkMaster},
      {u"linkchild", &LayoutControl::LinkChild},     {u"onclick", &LayoutControl::OnClick},
      {u"parentlabelof", &LayoutControl::ParentLabelOf}, {u"fontname", &LayoutControl::FontName}};
  static constexpr NumberKey kNumbers[] = {
      {u"section", &LayoutControl::Section},         {u"lefttw", &LayoutControl::LeftTw},
      {u"toptw", &LayoutControl::TopTw},             {u"widthtw", &LayoutControl::WidthTw},
      {u"heighttw", &LayoutControl::HeightTw},       {u"boundcolumn", &LayoutControl::BoundColumn},
      {u"columncount", &LayoutControl::ColumnCount}, {u"backcolor", &LayoutControl::BackColor},
      {u"forecolor", &LayoutControl::ForeColor},     {u"fontsize", &LayoutControl::FontSize},
      {u"textalign", &LayoutControl::TextAlign},     {u"readingorder", &LayoutControl::ReadingOrder}};
  static constexpr FlagKey kFlags[] = {{u"fontbold", &LayoutControl::FontBold},
                                       {u"visible", &LayoutControl::Visible},
                                       {u"righttoleft", &LayoutControl::RightToLeft}};
  ScanJsonObject(text, pos, [&](const std::u16string& key) {
    // Each return ends the callback at the first match, so a value is consumed once and the skip
    // at the end is left for unknown keys.
    for (const TextKey& k : kTexts)
      if (key == k.key) return void(c.*k.field = ScanJsonString(text, pos));
    for (const NumberKey& k : kNumbers)
      if (key == k.key) return void(c.*k.field = ReadNumber(text, pos));
    for (const FlagKey& k : kFlags)
      if (key == k.key) return void(c.*k.field = ReadFlag(text, pos));
    SkipJsonValue(text, pos);
  });
  return c;
}

// True when pos stands on an opening bracket; otherwise the value is skipped.
bool AtArray(std::u16string_view text, size_t& pos) {
  // On true the bracket is left unread for ScanJsonObjectArray. On false the whole value has been
  // passed, so the enclosing object scan can go on.
  SkipJsonSpace(text, pos);
  if (pos < text.size() && text[pos] == u'[') return true;
  SkipJsonValue(text, pos);
  return false;
}

}  // namespace

bool LoadFormFromAppStore(const objects::Database* db, std::u16string_view formName, std::u16string_view objectType,
                          FormLayout& layout, std::u16string& /*message: never written*/) {
  // Only a blank type is replaced; any other is passed on as given, surrounding spaces included.
  const std::u16string type = rt::Trim(objectType).empty() ? std::u16string(u"Form") : std::u16string(objectType);
  std::u16string payload;
  // Once a payload is found the layout is emptied, even if the text then proves not to be an
  // object.
  if (!vba::LoadApplicationObject(db, type, formName, payload)) return false;
  return ReadFormLayoutJson(payload, layout);
}

bool ReadFormLayoutJson(std::u16string_view json, FormLayout& layout) {
  layout = FormLayout{};
  // The shortest object, {}, has two characters.
  if (json.size() < 2) return false;
  size_t pos = 0;
  SkipJsonSpace(json, pos);
  if (pos >= json.size() || json[pos] != u'{') return false;
  ScanJsonObject(json, pos, [&](const std::u16string& key) {
    if (key == u"formname") layout.FormName = ScanJsonString(json, pos);
    else if (key == u"recordsource") layout.RecordSource = ScanJsonString(json, pos);
    else if (key == u"layoutsource") layout.LayoutSource = ScanJsonString(json, pos);
    else if (key == u"defaultview") layout.DefaultView = ReadNumber(json, pos);
    else if (key == u"formwidthtw") layout.FormWidthTw = ReadNumber(json, pos);
    else if (key == u"recordselectors") layout.RecordSelectors = ReadFlag(json, pos);
    else if (key == u"navigationbuttons") layout.NavigationButtons = ReadFlag(json, pos);
    else if (key == u"allowadditions") layout.AllowAdditions = ReadFlag(json, pos);
    else if (key == u"righttoleft") layout.RightToLeft = ReadFlag(json, pos);
    else if (key == u"sections") ReadLayoutSectionsJson(json, pos, layout);
    else if (key == u"controls") ReadLayoutControlsJson(json, pos, layout);
    else SkipJsonValue(json, pos);
  });
  // Done after the scan, so a source given as an empty string is filled in as well as a missing
  // one.
  if (layout.LayoutSource.empty()) layout.LayoutSource = u"QuorindaleJson";
  return true;
}

void ReadLayoutSectionsJson(std::u16string_view text, size_t& pos, FormLayout& layout) {
  if (!AtArray(text, pos)) return;
  // Slots are not reset first: one that no object names keeps what it held.
  ScanJsonObjectArray(text, pos, [&] { ReadSection(text, pos, layout); });
}

void ReadLayoutControlsJson(std::u16string_view text, size_t& pos, FormLayout& layout) {
  if (!AtArray(text, pos)) return;
  // Cleared only once an array is known to be there, so a value of another kind leaves the earlier
  // list in place.
  layout.Controls.clear();
  layout.Controls.reserve(16);
  layout.ControlCount = 0;
  ScanJsonObjectArray(text, pos, [&] {
    layout.Controls.push_back(ReadStoredControl(text, pos));
    // Updated after each control, so the count matches the list even if reading a later control
    // raises.
    layout.ControlCount = static_cast<int32_t>(layout.Controls.size());
  });
}

}  // namespace forms
