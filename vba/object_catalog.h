// The object catalog: the table _Quorindale_Objects that the program keeps
// inside a user's database for its own forms, reports, macros and modules,
// one row per kind and name, each with a record source and a definition
// text whose form belongs to the code that saves it.
//
// Every operation works on the database it is handed (null: none is open,
// which fails a save or a load with a message and lists nothing). Listing merges the documents of the
// database's containers and the application objects (the database's store
// and the side file); loading falls back to
// the form designs of the storage tree and to the VBA project.
//
// A save is one transaction: the new row is inserted before the old row of
// the same kind and name is deleted, so a failed save leaves the stored
// object as it was. Inside a caller's transaction the statements join it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vba/classic_link.h"

namespace objects {
class Database;
}

namespace vba {

inline constexpr char16_t kCatalogTableName[] = u"_Quorindale_Objects";

// Creates the table when the current database lacks it.
bool EnsureCatalogTable(objects::Database* db, std::u16string& message);

// Stores the object (kind trimmed and upper-cased, name and source trimmed,
// definition as given, time stamp "YYYY-MM-DD HH:NN:SS"), replacing an
// earlier row of that kind and name.
bool SaveCatalogObject(objects::Database* db, std::u16string_view kind, std::u16string_view name,
                       std::u16string_view sourceName, std::u16string_view definition, std::u16string& message);

// The names of a kind: catalog rows in name order, then the container's
// documents (hidden "~" and "MSys" names left out) and the application
// objects (the store's, then the side file's) that the list does not hold yet.
std::vector<std::u16string> ListCatalogObjects(objects::Database* db, std::u16string_view kind);

// The definition of the object, empty when none was found; a missing form
// or module is looked for in the stored form designs (through the link's
// reader) and the module stores. Loading a form or a module makes it the
// link's active one.
std::u16string LoadObjectDefinition(const ClassicWindowLink& link, objects::Database* db, std::u16string_view kind,
                                    std::u16string_view name, std::u16string& sourceName, std::u16string& message);

}  // namespace vba
