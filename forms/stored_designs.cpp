/*
 * Summarises a stored form for callers that need its record source, control names, first command
 * button and module text, and lists the database's visible tables and queries. Both form readers
 * end in ReadDesignsOf, which combines three sources: the TypeInfo entries, the parsed Blob and
 * the loose texts inside the Blob. The parsed Blob takes priority for controls and record source,
 * and the other two fill in when it cannot be parsed.
 */
#include "forms/stored_designs.h"

#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "forms/blob_parser.h"
#include "forms/form_storage.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/session.h"

namespace forms {

namespace {

bool StartsWithText(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && rt::TextEquals(s.substr(0, prefix.size()), prefix);
}

// Declared ahead so that the functions between here and its definition can call it.
bool ReadDesignsOf(objects::Database* db, std::u16string_view formName, std::u16string& recordSource,
                   std::vector<std::u16string>& controls, std::u16string& buttonName, std::u16string& buttonCaption,
                   std::u16string& moduleSource, StoredDesignState* built);

}  // namespace

// The catalog has no place for the control list, the module text or the layout, so the first two
// go into locals and a null pointer leaves out the layout.
bool ReadStoredDesignForCatalog(objects::Database* db, const std::u16string& formName, vba::StoredFormDesign& design) {
  std::vector<std::u16string> controls;
  std::u16string moduleSource;
  return ReadDesignsOf(db, formName, design.recordSource, controls, design.buttonName, design.buttonCaption,
                       moduleSource, nullptr);
}

// Several codes can share one name, and an unknown code becomes "Control" so that the entry is
// still listed.
std::u16string StoredDesignTypeName(uint16_t code) {
  switch (code) {
    case 0x1898:
    case 0x1899:
    case 0x189A: return u"Section";
    case 0x126D: return u"TextBox";
    case 0x0C64:
    case 0x0D64: return u"Label";
    case 0x0B68: return u"CommandButton";
    case 0x126E: return u"ListBox";
    case 0x126F:
    case 0x136F: return u"ComboBox";
    default: return u"Control";
  }
}

std::vector<std::u16string> ListTableNames(objects::Database* db) {
  std::vector<std::u16string> names;
  if (!db) return names;
  auto tables = db->GetTableDefs();
  // A null collection ends the loop at once, and the result is then an empty list.
  for (int32_t i = 0; tables && i < tables->Count(); ++i) {
    auto t = tables->Item(rt::Variant(i));
    if (!t || StartsWithText(t->Name, u"MSys") || StartsWithText(t->Name, u"~TMP") ||
        StartsWithText(t->Name, u"_Quorindale_"))
      continue;
    names.push_back(t->Name);
  }
  return names;
}

std::vector<std::u16string> ListQueryNames(objects::Database* db) {
  std::vector<std::u16string> names;
  if (!db) return names;
  auto queries = db->GetQueryDefs();
  for (int32_t i = 0; queries && i < queries->Count(); ++i) {
    auto q = queries->Item(rt::Variant(i));
    // Queries are filtered more widely than tables: a leading "~" alone hides them, while a table
    // needs "~TMP".
    if (!q || StartsWithText(q->Name, u"~") || StartsWithText(q->Name, u"MSys")) continue;
    names.push_back(q->Name);
  }
  return names;
}

bool ReadStoredFormDesigns(vba::Session& session, std::u16string_view formName, std::u16string& recordSource,
                           std::vector<std::u16string>& controls, std::u16string& buttonName,
                           std::u16string& buttonCaption, std::u16string& moduleSource, StoredDesignState* layout) {
  return ReadDesignsOf(session.Database().get(), formName, recordSource, controls, buttonName, buttonCaption,
                       moduleSource, layout);
}

namespace {

// The outputs are cleared first, so nothing from an earlier form survives a false result. False
// means no database, no name or no storage folder; a Blob that cannot be parsed still gives true.
bool ReadDesignsOf(objects::Database* db, std::u16string_view formName, std::u16string& recordSource,
                   std::vector<std::u16string>& controls, std::u16string& buttonName, std::u16string& buttonCaption,
                   std::u16string& moduleSource, StoredDesignState* built) {
  if (built) *built = StoredDesignState{};
  recordSource.clear();
  buttonName.clear();
  buttonCaption.clear();
  moduleSource.clear();
  controls.clear();
  const std::u16string name = rt::Trim(formName);
  if (!db || name.empty()) return false;
  // Read before the storage lookup, so the module text can be filled even when the function
  // returns false.
  moduleSource = vba::GetModuleSource(db, u"Form_" + name);

  FormStorage storage;
  std::u16string ignored;
  // The message is dropped; the folder id alone tells whether the form was found.
  FindFormStorage(db, name, storage, ignored);
  if (storage.folderId <= 0) return false;

  std::vector<std::u16string> typeInfoItems;
  for (const TypeInfoEntry& e : ReadTypeInfoEntries(storage.typeInfo)) {
    if (e.name.empty()) continue;
    const std::u16string type = StoredDesignTypeName(e.code);
    // The first command button in TypeInfo order is kept; later ones do not replace it.
    if (type == u"CommandButton" && buttonName.empty()) buttonName = e.name;
    typeInfoItems.push_back(type + u"|" + e.name);
  }

  FormLayout layout;
  ResetFormLayout(layout, name);
  const bool parsed = ParseFormBlob(storage.blob, storage.typeInfo, layout);
  if (parsed) {
    for (int32_t i = 0; i < layout.ControlCount; ++i) {
      const LayoutControl& c = layout.Controls[i];
      // Entries have the form "TextBox|Name", the same as those built from TypeInfo, so callers
      // can split both alike.
      if (!c.CtlName.empty()) controls.push_back((c.CtlType.empty() ? u"Control" : c.CtlType) + u"|" + c.CtlName);
    }
    recordSource = rt::Trim(layout.RecordSource);
    if (built) *built = StoredDesignState{layout, true};
  } else {
    // The TypeInfo list also contains sections, as "Section|" entries.
    controls = std::move(typeInfoItems);
  }

  const std::vector<std::u16string> runs = ListDirDataNames(storage.blob);
  const std::vector<std::u16string> tables = ListTableNames(db);
  const std::vector<std::u16string> queries = ListQueryNames(db);
  for (size_t k = 0; k < runs.size(); ++k) {
    const std::u16string& s = runs[k];
    // Texts are searched for a record source only when the parse failed. After a successful parse
    // an empty one is taken as it is, and the form counts as unbound.
    if (recordSource.empty() && !parsed &&
        (vba::IsNameInCollection(tables, s) || vba::IsNameInCollection(queries, s) ||
         rt::UpperCase(rt::Trim(s).substr(0, 7)) == u"SELECT "))
      recordSource = s;
    // The text right after the button's name is taken as its caption: "cmdSave" followed by "Save"
    // gives "Save". A text starting with "[" is not accepted, and the search goes on to the next
    // occurrence of the name. The bounds test has to come before the access to runs[k + 1].
    if (!buttonName.empty() && buttonCaption.empty() && rt::UpperEquals(rt::Trim(s), rt::Trim(buttonName)) &&
        k + 1 < runs.size() && (runs[k + 1].empty() || runs[k + 1][0] != u'['))
      buttonCaption = runs[k + 1];
  }
  // A button without a usable caption shows its name instead.
  if (!buttonName.empty() && buttonCaption.empty()) buttonCaption = buttonName;
  return true;
}

}  // namespace

}  // namespace forms
