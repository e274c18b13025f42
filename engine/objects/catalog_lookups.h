// Name lookups of an open database: does a table, or a saved query, of this
// name exist? Each asks the loaded collection first and then the MSysObjects
// rows of the file, where a name is found also when the collection does not
// hold it. Neither raises: an error on the way answers false (or what was
// found before it). Also the refresh of the cached catalog definitions after
// catalog rows were written.
#pragma once

#include <string>

#include "engine/catalog/table_persistence.h"

namespace objects {

class Database;

// True when TableDefs holds the name, or MSysObjects a row of Type 1, 4 or 6
// with that name. The name loses its brackets and is trimmed first; an empty
// name answers false. Names compare ignoring case, kana type and width.
bool HasTableName(Database& db, const std::u16string& name);

// True when QueryDefs (created when missing) holds the name, or MSysObjects a
// row of Type 5 with that name; the name is prepared as for HasTableName.
bool HasQueryName(Database& db, const std::u16string& name);

// The name checks a new table of the database passes: HasTableName and
// HasQueryName over db, which must outlive the result.
catalog::CatalogNameLookups DatabaseNameLookups(Database& db);

// Reads the definitions of MSysObjects and MSysACEs again into their
// TableDefs entries, so that their cached counters match the file.
void RefreshCatalogDefinitions(Database& db);

}  // namespace objects
