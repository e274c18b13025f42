// A short description of a form kept only in the storage tree: its record
// source, its controls as "type|name" texts, its first command button with
// a caption, and its module's source. The object catalog asks for it
// (ReadStoredDesignForCatalog, which the window gives the catalog) to
// describe a form that its table does not list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/form_layout.h"

namespace objects {
class Database;
}
namespace vba {
class Session;
struct StoredFormDesign;
}  // namespace vba

namespace forms {

// The layout ReadStoredFormDesigns built from a Blob, and whether that call
// built one.
struct StoredDesignState {
  FormLayout StoredDesignLayout;
  bool StoredDesignLayoutValid = false;
};

// True when the form's storage folder was found and read (even when it
// describes no controls). The controls come from the Blob when it parses,
// else from the TypeInfo entries; the record source from the Blob, else from
// the first Blob text naming a table or query or starting with "SELECT ".
// layout, when given, receives the layout the Blob gave (or is marked not
// valid).
bool ReadStoredFormDesigns(vba::Session& session, std::u16string_view formName, std::u16string& recordSource,
                           std::vector<std::u16string>& controls, std::u16string& buttonName,
                           std::u16string& buttonCaption, std::u16string& moduleSource,
                           StoredDesignState* layout = nullptr);

// Type names of TypeInfo entries by their full 16-bit code: "Section",
// "TextBox", "Label", "CommandButton", "ListBox", "ComboBox", else "Control".
std::u16string StoredDesignTypeName(uint16_t code);

// The open database's table names without "MSys", "~TMP" and "_Quorindale_"
// names, and its saved query names without "~" and "MSys" names.
std::vector<std::u16string> ListTableNames(objects::Database* db);
std::vector<std::u16string> ListQueryNames(objects::Database* db);

// ReadStoredFormDesigns on db as the object catalog's stored-design reader
// (vba::StoredFormDesignReader) asks for it.
bool ReadStoredDesignForCatalog(objects::Database* db, const std::u16string& formName, vba::StoredFormDesign& design);

}  // namespace forms
