/*
 * Turns a table of the session's open database into lines of plain text, either its field and
 * index design or the layout of a form for it. Both public views go through DesignView, which
 * checks the lock, finds the table and only then hands it to the builder for that view. The result
 * has three outcomes: nullopt for a refusal, empty lines with an error text when there is no table
 * to show, and filled lines otherwise. The design builder lets field errors through to the caller,
 * while the layout builder steps over what it cannot read.
 */
#include "reports/design_text_view.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "reports/classic_database.h"
#include "reports/report_source.h"
#include "vba/session.h"

namespace reports {

namespace {

// The common start of both views: nullopt under the design lock, the table
// (or null with errorText set) otherwise.
std::optional<std::shared_ptr<objects::TableDef>> FindViewTable(vba::Session& session, std::u16string_view tableName,
                                                                std::u16string_view lockMessage,
                                                                std::u16string& errorText) {
  // The lock is tested before the table name is looked at, so a locked package gives the same
  // refusal for a missing or empty name and does not reveal which tables exist.
  if (IsDesignLocked(session)) {
    errorText = std::u16string(lockMessage);
    return std::nullopt;
  }
  // On the way to a found table this is the only call that is handed errorText; the code here
  // writes to it only on failure.
  const objects::DatabasePtr db = SessionDatabase(session, errorText);
  if (!db) return std::shared_ptr<objects::TableDef>();
  rt::ErrState err;
  // An error during the lookup becomes a null table, so a failed lookup and an absent name end in
  // the same message.
  auto table = rt::StepOr(err, std::shared_ptr<objects::TableDef>(),
                          [&] { return db->GetTableDefs()->Item(rt::Variant(std::u16string(tableName))); });
  if (!table) errorText = u"Table not found: " + std::u16string(tableName);
  return table;
}

// Runs build on the table once the common checks passed.
template <class Build>
std::optional<TextLines> DesignView(vba::Session& session, std::u16string_view tableName,
                                    std::u16string_view lockMessage, std::u16string& errorText, Build build) {
  // Two levels are tested in turn: an empty optional means refused and becomes nullopt, while a
  // null pointer inside it means no table and leaves the lines empty.
  auto found = FindViewTable(session, tableName, lockMessage, errorText);
  if (!found) return std::nullopt;
  TextLines lines;
  if (*found) build(session, **found, std::u16string(tableName), lines);
  return lines;
}

std::u16string OrDash(const std::u16string& s) { return s.empty() ? u"-" : s; }

// Declared ahead because the public functions pass these builders to DesignView before their
// definitions appear.
void TableDesignLines(vba::Session& session, objects::TableDef& table, const std::u16string& name, TextLines& lines);
void FormLayoutSpecLines(vba::Session& session, objects::TableDef& table, const std::u16string& name, TextLines& lines);

}  // namespace

std::u16string FieldTypeDisplayName(int32_t fieldType) {
  switch (fieldType) {
    case 1: return u"Yes/No (Boolean)";
    case 2: return u"Byte";
    case 3: return u"Integer (16-bit)";
    case 4: return u"Long Integer (32-bit)";
    case 5: return u"Currency";
    case 6: return u"Single";
    case 7: return u"Double";
    case 8: return u"Date/Time";
    case 9: return u"Binary";
    case 10: return u"Short Text";
    // Types 11 and 12 share one name. A number without a case keeps its value in the text, so 99
    // gives "Type(99)".
    case 11:
    case 12: return u"Long Text (Memo)";
    case 15: return u"GUID";
    default: return u"Type(" + rt::IntToText(fieldType) + u")";
  }
}

std::vector<std::u16string> FindLookupRelation(vba::Session& session, std::u16string_view tableName) {
  std::vector<std::u16string> out;
  const objects::DatabasePtr db = session.Database();
  if (!db) return out;
  rt::ErrState err;
  // One step surrounds the whole loop: an error in any relation ends the scan, and the entries
  // gathered so far are still returned.
  rt::Step(err, [&] {
    auto relations = db->GetRelations();
    for (int32_t i = 0; relations && i < relations->Count(); ++i) {
      auto r = relations->Item(rt::Variant(i));
      // A relation without fields has no column to bind and is passed over. Of one with several
      // field pairs only the first is used.
      if (!r || !rt::TextEquals(r->ForeignTable, tableName) || !r->Fields || r->Fields->Count() == 0) continue;
      auto f = r->Fields->Item(rt::Variant(int32_t{0}));
      // A relation from Depts.Id to Staff.DEPTID gives "DEPTID|Depts|Id". FormLayoutSpecLines
      // splits the text at the bars again, so the order of the parts must match there.
      if (f) out.push_back(f->ForeignName + u"|" + r->Table + u"|" + f->Name);
    }
  });
  return out;
}

std::optional<TextLines> TableDesignText(vba::Session& session, std::u16string_view tableName,
                                         std::u16string& errorText) {
  return DesignView(session, tableName, u"Design access denied: Table design is locked in compiled applications.",
                    errorText, TableDesignLines);
}

namespace {

void TableDesignLines(vba::Session& /*session*/, objects::TableDef& table, const std::u16string& name,
                      TextLines& lines) {
  std::vector<std::u16string> keys;
  rt::ErrState err;
  // If the indexes cannot be read, the fields are still listed, but those whose key was not
  // reached lack the PRIMARY KEY mark.
  rt::Step(err, [&] {
    auto indexes = table.GetIndexes();
    for (int32_t i = 0; i < indexes->Count(); ++i) {
      auto index = indexes->Item(rt::Variant(i));
      if (!index || !index->Primary) continue;
      for (int32_t k = 0; k < index->Fields->Count(); ++k) {
        // Names are kept in upper case and the field loop below does the same before comparing, so
        // an index on "id" marks the field "Id".
        const std::u16string key = rt::UpperCase(index->Fields->Item(rt::Variant(k))->Name);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      }
    }
  });
  lines.push_back(u"[ Field Name | Data Type | Size | Required | Primary Key | Default | Validation ]");
  lines.push_back(std::u16string(88, u'-'));
  // Not wrapped in a step, unlike the key scan: an error while reading a field has to reach the
  // caller.
  auto fields = table.GetFields();
  for (int32_t i = 0; i < fields->Count(); ++i) {
    auto f = fields->Item(rt::Variant(i));
    // A null field raises an error, since skipping it would make an incomplete design look
    // complete.
    if (!f) rt::Raise(3265, u"TableDesignText");
    const bool key = std::find(keys.begin(), keys.end(), rt::UpperCase(f->Name)) != keys.end();
    lines.push_back(f->Name + u" | " + FieldTypeDisplayName(f->Type) + u" | " + rt::IntToText(f->Size) + u" | " +
                    (f->Required ? u"Yes" : u"No") + u" | " + (key ? u"PRIMARY KEY" : u"") + u" | " +
                    OrDash(f->DefaultValue) + u" | " + OrDash(f->ValidationRule));
  }
  lines.push_back(u"");
  lines.push_back(u"[ Table Indexes Catalog (Index Name | Columns | Properties) ]");
  lines.push_back(std::u16string(88, u'-'));
  // Drops any error left by the key scan before the catalog is read.
  err.clear();
  // A catalog that cannot be read gives null and is shown like an empty one.
  auto indexes = rt::StepOr(err, std::shared_ptr<objects::Indexes>(), [&] { return table.GetIndexes(); });
  if (!indexes || indexes->Count() == 0) {
    lines.push_back(u"(No indexes defined on table [" + name + u"])");
    return;
  }
  for (int32_t i = 0; i < indexes->Count(); ++i) {
    // Each index has its own step, and its line is added last, so an index that fails leaves no
    // half-written line and the next one is still tried.
    rt::Step(err, [&] {
      auto index = indexes->Item(rt::Variant(i));
      if (!index) return;
      std::u16string columns;
      for (int32_t k = 0; k < index->Fields->Count(); ++k) {
        if (k > 0) columns += u", ";
        columns += index->Fields->Item(rt::Variant(k))->Name;
      }
      std::u16string props;
      if (index->Primary) props += u"PRIMARY ";
      if (index->Unique) props += u"UNIQUE ";
      if (index->Required) props += u"REQUIRED ";
      // Each property brings a trailing blank, trimmed when the line is built: "PRIMARY UNIQUE "
      // prints as "PRIMARY UNIQUE". With none of the three set, the text is NON-UNIQUE.
      if (rt::Trim(props).empty()) props = u"NON-UNIQUE";
      lines.push_back(u"INDEX: " + index->Name + u" | Columns: (" + columns + u") | " + rt::Trim(props));
    });
  }
}

}  // namespace

std::optional<TextLines> FormLayoutSpecText(vba::Session& session, std::u16string_view tableName,
                                            std::u16string& errorText) {
  return DesignView(session, tableName, u"Design access denied: Form design is locked in compiled applications.",
                    errorText, FormLayoutSpecLines);
}

namespace {

void FormLayoutSpecLines(vba::Session& session, objects::TableDef& table, const std::u16string& name,
                         TextLines& lines) {
  // Read once for the whole table; the field loop only searches this list.
  const std::vector<std::u16string> lookups = FindLookupRelation(session, name);
  const std::u16string rule(80, u'=');
  lines.push_back(rule);
  lines.push_back(u"  VISUAL FORM DESIGNER LAYOUT SPECIFICATION: [" + name + u"]");
  lines.push_back(rule);
  lines.push_back(u"  [ Control Name | Control Type | Left | Top | Width | Height | Bound Field | Lookup Source ]");
  lines.push_back(std::u16string(88, u'-'));
  // Top of the current row, 34 further for each field: three fields stand at 20, 54 and 88, and
  // the buttons at 122. Controls are 24 high, which leaves a gap of 10.
  int32_t y = 20;
  rt::ErrState err;
  // Stays null when the fields cannot be read; the loop is then skipped, and the heading and
  // buttons are still written.
  std::shared_ptr<objects::Fields> fields;
  rt::Step(err, [&] { fields = table.GetFields(); });
  for (int32_t i = 0; fields && i < fields->Count(); ++i) {
    // An error ends only this field. The label is added first, so it can stand without its input
    // control.
    rt::Step(err, [&] {
      auto f = fields->Item(rt::Variant(i));
      if (!f) return;
      const std::u16string top = rt::IntToText(y);
      lines.push_back(u"  lbl_" + f->Name + u" | Label | 20 | " + top + u" | 140 | 24 | (Caption) | -");
      std::u16string lookup = u"-";
      bool isLookup = false;
      for (const std::u16string& entry : lookups) {
        // In "DEPTID|Depts|Id" the bars are at 6 and 12, which gives the field "DEPTID", the table
        // "Depts" and the key "Id", shown as "Depts(Id)". The first entry that matches the field
        // wins.
        const size_t a = entry.find(u'|'), b = entry.find(u'|', a + 1);
        if (a == std::u16string::npos || b == std::u16string::npos) continue;
        if (!rt::TextEquals(entry.substr(0, a), f->Name)) continue;
        isLookup = true;
        lookup = entry.substr(a + 1, b - a - 1) + u"(" + entry.substr(b + 1) + u")";
        break;
      }
      // A lookup goes before the field type, so a Yes/No field (type 1) with a relation becomes a
      // LookupComboBox and not a CheckBox.
      const std::u16string type = isLookup ? u"LookupComboBox" : f->Type == 1 ? u"CheckBox" : u"TextBox";
      lines.push_back(u"  txt_" + f->Name + u" | " + type + u" | 170 | " + top + u" | 260 | 24 | " + f->Name + u" | " +
                      lookup);
    });
    // Outside the step, so a field that failed still takes up its row and later ones keep their
    // places.
    y += 34;
  }
  lines.push_back(std::u16string(88, u'-'));
  // One row below the last field, or 20 when there are no fields.
  const std::u16string top = rt::IntToText(y);
  lines.push_back(u"  btnSave | CommandButton | 170 | " + top + u" | 100 | 30 | (Save Record) | -");
  lines.push_back(u"  btnCancel | CommandButton | 280 | " + top + u" | 100 | 30 | (Cancel) | -");
}

}  // namespace

}  // namespace reports
