/*
 * Turns one form's stored streams into a FormLayout. LoadLayoutFromStorage first tries the Blob,
 * then judges whether the result can be relied on for caching, and otherwise builds a one-column
 * layout from the TypeInfo names. The layout is reset before each attempt and after the last
 * failure, so no attempt sees what an earlier one left in it. The approximation test works on the
 * defaulted-property lists in the layout and on names found in the raw Blob, so it has to run
 * after parsing.
 */
#include "forms/stored_layout.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "forms/blob_parser.h"
#include "forms/form_storage.h"
#include "forms/layout_loader.h"
#include "vba/session.h"

namespace forms {

namespace {

int32_t ItemCount(const std::u16string& list) {
  if (list.empty()) return 0;
  int32_t n = 1;
  for (char16_t c : list)
    if (c == u',') ++n;
  return n;
}

// Both sides are wrapped in commas so that only whole items match: "BackColor,Height" is searched
// as ",BACKCOLOR,HEIGHT," and a longer name that merely contains "Height" is not a hit. Case is
// ignored; blanks beside a comma are not.
bool ListHas(const std::u16string& list, std::u16string_view name) {
  const std::u16string padded = rt::UpperCase(u"," + list + u",");
  return padded.find(rt::UpperCase(u"," + std::u16string(name) + u",")) != std::u16string::npos;
}

}  // namespace

bool BuildLayoutFromBlob(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                         std::u16string& errorText, bool& approximate) {
  errorText.clear();
  approximate = false;
  Bytes typeInfo, blob;
  if (!ReadFormStorageStreams(session, formName, typeInfo, blob, errorText)) return false;
  if (!ParseFormBlob(blob, typeInfo, layout)) {
    errorText = u"The form Blob holds no sections or controls.";
    return false;
  }
  approximate = IsBlobLayoutApproximate(session, blob, layout);
  return true;
}

// Two signs make a layout approximate: a visible control with a defaulted position or size, or an
// empty record source while the Blob holds a text that looks like one. A form that has a record
// source is settled without the Blob or the database being consulted.
bool IsBlobLayoutApproximate(vba::Session& session, ByteView blob, const FormLayout& layout) {
  const DefaultedProps& d = layout.Defaulted;
  for (int32_t i = 0; i < layout.ControlCount && i < d.ControlDefaultedPropsCount; ++i) {
    if (!layout.Controls[i].Visible) continue;
    const std::u16string& list = d.ControlDefaultedProps[i];
    if (ListHas(list, u"Left") || ListHas(list, u"Top") || ListHas(list, u"Width") || ListHas(list, u"Height"))
      return true;
  }
  if (!rt::Trim(layout.RecordSource).empty()) return false;
  for (const std::u16string& run : ListDirDataNames(blob)) {
    const std::u16string s = rt::Trim(run);
    if (s.empty()) continue;
    bool used = false;
    // A text that some control already uses, as a row source or caption for instance, is explained
    // by that control and says nothing about the form's record source.
    for (int32_t i = 0; i < layout.ControlCount && !used; ++i) {
      const LayoutControl& c = layout.Controls[i];
      used = rt::TextEquals(s, c.RowSource) || rt::TextEquals(s, c.ControlSource) ||
             rt::TextEquals(s, c.SourceObject) || rt::TextEquals(s, c.CtlName) || rt::TextEquals(s, c.Caption);
    }
    if (used) continue;
    if (rt::UpperCase(s.substr(0, 7)) == u"SELECT " || TableOrQueryExists(session, s)) return true;
  }
  return false;
}

int32_t CountDefaultedProps(const FormLayout& layout) {
  const DefaultedProps& d = layout.Defaulted;
  int32_t n = ItemCount(d.FormDefaultedProps);
  for (int32_t i = 0; i < d.ControlDefaultedPropsCount; ++i) n += ItemCount(d.ControlDefaultedProps[i]);
  return n;
}

bool TableOrQueryExists(vba::Session& session, std::u16string_view name) {
  const objects::DatabasePtr db = session.Database();
  return db && TableOrQueryExistsIn(*db, name);
}

bool TableOrQueryExistsIn(objects::Database& db, std::u16string_view name) {
  if (name.empty() || name.size() > 64) return false;
  const rt::Variant key = rt::Variant(std::u16string(name));
  rt::ErrState err;
  // A failed lookup counts as false through StepOr, so a name that is not a table still gets its
  // try as a saved query.
  if (rt::StepOr(err, false, [&] { return db.GetTableDefs()->Item(key) != nullptr; })) return true;
  return rt::StepOr(err, false, [&] { return db.GetQueryDefs()->Item(key) != nullptr; });
}

bool ParseTypeInfoControls(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                           std::u16string& errorText) {
  errorText.clear();
  Bytes typeInfo, blob;
  std::u16string readError;
  // The same reader serves both attempts, so a form without a Blob stream fails here too, even
  // when its TypeInfo could be read.
  if (!ReadFormStorageStreams(session, formName, typeInfo, blob, readError)) {
    errorText = readError;
    return false;
  }
  std::vector<std::pair<std::u16string, std::u16string>> list;
  for (const auto& pair : TypeInfoNameList(typeInfo)) {
    bool seen = false;
    // Names are compared without case, so "TXTB" after "txtB" is dropped and the first entry's
    // type stays.
    for (const auto& kept : list) seen = seen || rt::TextEquals(kept.first, pair.first);
    if (!seen) list.push_back(pair);
  }
  if (list.empty()) {
    errorText = u"The form TypeInfo stream lists no controls.";
    return false;
  }
  layout.DefaultView = 0;
  layout.SectionPresent[0] = true;
  layout.SectionBackColor[0] = 16777215;
  // The widest controls end at 1860 + 2880 = 4740, which leaves 300 on the right, as on the left.
  layout.FormWidthTw = 5040;
  layout.ControlCount = 0;
  layout.Controls.clear();
  layout.Controls.reserve(list.size());
  auto append = [&](LayoutControl c) {
    layout.Controls.push_back(std::move(c));
    layout.ControlCount = static_cast<int32_t>(layout.Controls.size());
  };
  int32_t y = 300;
  for (size_t i = 0; i < list.size();) {
    const bool isLabel = list[i].second == u"Label";
    // A label is paired only with a non-label directly after it. In lblA, lblB, txtB the first
    // label gets a row of its own and lblB shares the row of txtB.
    const bool paired = isLabel && i + 1 < list.size() && list[i + 1].second != u"Label";
    LayoutControl lbl = StandardLayoutControl();
    lbl.CtlType = u"Label";
    lbl.CtlName = list[i].first;
    lbl.LeftTw = 300;
    lbl.TopTw = y;
    lbl.WidthTw = 1440;
    lbl.HeightTw = 270;
    if (isLabel && !paired) {
      lbl.Caption = list[i].first;
      append(std::move(lbl));
      y += 300;
      ++i;
      continue;
    }
    const size_t c = paired ? i + 1 : i;
    const std::u16string& type = list[c].second;
    LayoutControl t = StandardLayoutControl();
    t.CtlType = type;
    t.CtlName = list[c].first;
    t.WidthTw = 2880;
    t.HeightTw = 270;
    if (type == u"CheckBox" || type == u"OptionButton") {
      t.WidthTw = 260;
    } else if (type == u"CommandButton" || type == u"ToggleButton") {
      t.WidthTw = 1440;
      t.Caption = list[c].first;
    } else if (type == u"ListBox") {
      t.HeightTw = 1170;
    } else if (type == u"Subform") {
      t.HeightTw = 2670;
    }
    t.LeftTw = 1860;
    t.TopTw = y;
    // The paired label shows the control's name, not its own, and goes into the list just before
    // the control.
    if (paired) {
      lbl.Caption = list[c].first;
      lbl.ParentLabelOf = list[c].first;
      append(std::move(lbl));
    }
    // Rounds the height plus a gap of 30 up to whole rows of 300: 270 gives 1 row, 1170 gives 4
    // and 2670 gives 9.
    const int32_t rows = (t.HeightTw + 30 + 299) / 300;
    append(std::move(t));
    y += 300 * rows;
    i = c + 1;
  }
  layout.SectionHeightTw[0] = y + 300;
  return layout.ControlCount > 0;
}

bool LoadLayoutFromStorage(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                           std::u16string& errorText, bool& cacheable) {
  cacheable = false;
  errorText.clear();
  std::u16string diag;
  ResetFormLayout(layout, formName);
  std::u16string blobError;
  bool approximate = false;
  if (BuildLayoutFromBlob(session, formName, layout, blobError, approximate)) {
    layout.LayoutSource = u"Blob";
    if (!approximate) cacheable = true;
    else
      session.layoutLoad.LayoutNote = u"Approximate layout: " + rt::IntToText(CountDefaultedProps(layout)) +
                                      u" properties defaulted (not stored in the form Blob).";
    return true;
  }
  if (!blobError.empty()) diag += u"Blob: " + blobError + u"; ";
  // The failed Blob attempt worked on this same layout, so it is reset before the TypeInfo
  // controls are put in.
  ResetFormLayout(layout, formName);
  std::u16string typeInfoError;
  if (ParseTypeInfoControls(session, formName, layout, typeInfoError)) {
    layout.LayoutSource = u"TypeInfoFallback";
    session.layoutLoad.LayoutNote =
        u"Approximate layout: the form's own controls are stacked from its TypeInfo list (positions and bindings "
        u"could not be read).";
    return true;
  }
  if (!typeInfoError.empty()) diag += u"TypeInfo: " + typeInfoError + u"; ";
  ResetFormLayout(layout, formName);
  errorText = u"Could not read the layout of form [" + std::u16string(formName) + u"].";
  // Trimming removes only the blank after the last reason; its semicolon stays in the message.
  if (!diag.empty()) errorText += u" " + rt::Trim(diag);
  return false;
}

}  // namespace forms
