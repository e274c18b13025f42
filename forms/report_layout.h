// Reading a report's layout from the storage tree: the folder "Reports"
// with its DirData streams (joined into one run of entries) and one storage
// folder per report whose TYPEINFO and BLOB rows are joined in row order.
// The Blob is walked like a form's (records tested before tags, data types
// up to 20), then every Name property anywhere in the Blob and every
// TypeInfo name that the walk did not turn into a control is added as a
// stacked control, and a record source is taken from the Blob's texts when
// the walk found none. No cache takes part.
#pragma once

#include <string>
#include <string_view>

#include "forms/blob_format.h"
#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace objects {
class Database;
}

namespace forms {

// LoadReportLayout on the classic window's open database.
bool ReadReportLayout(vba::Session& session, std::u16string_view reportName, FormLayout& layout,
                      std::u16string& errorText);
// False with "No report name specified.", "No database is open.", a storage
// message or "Failed to parse report Blob layout.". The name "FIRST" (or an
// empty name) reads the first listed report when no report has that name.
bool LoadReportLayout(objects::Database* db, std::u16string_view reportName, FormLayout& layout,
                      std::u16string& errorText);
// On success reportName is the name as the matching DirData entry spells it.
bool ReadReportStorageStreams(objects::Database* db, std::u16string& reportName, Bytes& typeInfo, Bytes& blob,
                              std::u16string& errorText);
// With a database, a Blob text naming one of its tables or queries also
// counts as a record source.
bool ParseReportBlob(ByteView blob, ByteView typeInfo, FormLayout& layout, objects::Database* db);

}  // namespace forms
