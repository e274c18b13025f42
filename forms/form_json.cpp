/*
 * Turns a FormLayout into its JSON text and stores that text as an application object.
 * WriteFormDesignJson grows a single string: each JsonMembers writer appends one object to it, and
 * the arrays are written between the members of the outer one. The save functions check their
 * input, put the name into the layout and only then serialise it, so the text and the stored
 * object carry the same name.
 */
#include "forms/form_json.h"

#include <cstdint>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/session.h"

namespace forms {

namespace {

// Appends one JSON object to a string it borrows. The constructor writes the opening brace, but
// nothing writes the closing one until Close is called, so each writer must end with it.
class JsonMembers {
 public:
  explicit JsonMembers(std::u16string& out) : out_(out) { out_ += u'{'; }
  JsonMembers& Text(std::u16string_view key, std::u16string_view v) { return Raw(key, vba::QuoteJsonString(v)); }
  JsonMembers& Int(std::u16string_view key, int32_t v) { return Raw(key, rt::IntToText(v)); }
  JsonMembers& Flag(std::u16string_view key, bool v) { return Raw(key, JsonBoolText(v)); }
  // The key; the caller writes the value.
  std::u16string& Key(std::u16string_view key) {
    Separate();
    out_ += u'"';
    out_ += key;
    out_ += u"\":";
    return out_;
  }
  void Close() { out_ += u'}'; }

 private:
  JsonMembers& Raw(std::u16string_view key, std::u16string_view value) {
    Key(key) += value;
    return *this;
  }
  // Each writer tracks its own first member, so a nested object starts without a comma and does
  // not disturb the commas of the outer one.
  void Separate() {
    if (!first_) out_ += u',';
    first_ = false;
  }
  std::u16string& out_;
  bool first_ = true;
};

void WriteControl(std::u16string& out, const LayoutControl& c) {
  JsonMembers m(out);
  m.Text(u"ctlType", c.CtlType)
      .Text(u"ctlName", c.CtlName)
      .Int(u"section", c.Section)
      .Int(u"leftTw", c.LeftTw)
      .Int(u"topTw", c.TopTw)
      .Int(u"widthTw", c.WidthTw)
      .Int(u"heightTw", c.HeightTw)
      .Text(u"caption", c.Caption)
      .Text(u"controlSource", c.ControlSource)
      .Text(u"rowSource", c.RowSource)
      .Int(u"boundColumn", c.BoundColumn)
      .Text(u"columnWidths", c.ColumnWidths)
      .Int(u"columnCount", c.ColumnCount)
      .Text(u"sourceObject", c.SourceObject)
      .Text(u"linkMaster", c.LinkMaster)
      .Text(u"linkChild", c.LinkChild)
      .Text(u"onClick", c.OnClick)
      .Text(u"parentLabelOf", c.ParentLabelOf)
      .Int(u"backColor", c.BackColor)
      .Int(u"foreColor", c.ForeColor)
      .Text(u"fontName", c.FontName)
      .Int(u"fontSize", c.FontSize)
      .Flag(u"fontBold", c.FontBold)
      .Flag(u"visible", c.Visible)
      .Int(u"textAlign", c.TextAlign)
      .Int(u"readingOrder", c.ReadingOrder)
      .Flag(u"rightToLeft", c.RightToLeft)
      .Close();
}

}  // namespace

std::u16string JsonBoolText(bool flag) { return flag ? u"true" : u"false"; }

std::u16string WriteFormDesignJson(const FormLayout& layout) {
  std::u16string out;
  JsonMembers m(out);
  // The layout's own LayoutSource and its Defaulted lists are not written; a layout read from a
  // Blob also goes out with the fixed source name.
  m.Int(u"schemaVersion", 2)
      .Text(u"formName", layout.FormName)
      .Text(u"recordSource", layout.RecordSource)
      .Int(u"defaultView", layout.DefaultView)
      .Flag(u"recordSelectors", layout.RecordSelectors)
      .Flag(u"navigationButtons", layout.NavigationButtons)
      .Flag(u"allowAdditions", layout.AllowAdditions)
      .Int(u"formWidthTw", layout.FormWidthTw)
      .Flag(u"rightToLeft", layout.RightToLeft)
      .Text(u"layoutSource", u"QuorindaleJson");
  // This reference and out are the same string, so appending through either continues the
  // document.
  std::u16string& sections = m.Key(u"sections");
  sections += u'[';
  for (int i = 0; i < kSectionSlots; ++i) {
    if (i > 0) out += u',';
    JsonMembers(out)
        .Int(u"index", i)
        .Flag(u"present", layout.SectionPresent[i])
        .Int(u"heightTw", layout.SectionHeightTw[i])
        .Int(u"backColor", layout.SectionBackColor[i])
        .Close();
  }
  out += u']';
  m.Key(u"controls") += u'[';
  // ControlCount decides, not the vector's size: with a count of 1 and two entries, only the first
  // is written. A count beyond the vector makes at() throw.
  for (int32_t i = 0; i < layout.ControlCount; ++i) {
    if (i > 0) out += u',';
    WriteControl(out, layout.Controls.at(static_cast<size_t>(i)));
  }
  out += u']';
  m.Close();
  return out;
}

bool SaveFormAppObject(const objects::Database* db, std::u16string_view objectName, std::u16string_view objectType,
                       FormLayout& layout, std::u16string& errorText) {
  if (!db) {
    errorText = u"Database is not open.";
    return false;
  }
  if (rt::Trim(objectName).empty()) {
    errorText = u"Object name cannot be empty.";
    return false;
  }
  const std::u16string type = rt::Trim(objectType).empty() ? std::u16string(u"Form") : std::u16string(objectType);
  // Set before serialising so that formName in the text matches. The name is kept untrimmed, and
  // the layout stays renamed even when the store refuses it.
  layout.FormName = std::u16string(objectName);
  return vba::SaveApplicationObject(db, type, objectName, WriteFormDesignJson(layout), errorText);
}

bool SaveCurrentFormAppObject(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                              std::u16string& errorText) {
  // Held in a local so that the raw pointer stays valid during the save.
  const objects::DatabasePtr db = session.Database();
  return SaveFormAppObject(db.get(), formName, u"Form", layout, errorText);
}

}  // namespace forms
