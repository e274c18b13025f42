// A form's layout read from its own storage: the layout Blob when it parses
// (judged exact or approximate), else the controls of its TypeInfo list
// stacked in one column.
#pragma once

#include <cstdint>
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

// The layout from the Blob (LayoutSource "Blob"; cacheable unless
// approximate, when LayoutNote names the defaulted count), else the stacked
// TypeInfo controls ("TypeInfoFallback", with its note, never cacheable).
// False with "Could not read the layout of form [name]." and the Blob and
// TypeInfo reasons; the layout is then reset.
bool LoadLayoutFromStorage(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                           std::u16string& errorText, bool& cacheable);

// The storage streams parsed into the (reset) layout; approximate when the
// layout lacks geometry or a record source that the Blob suggests.
bool BuildLayoutFromBlob(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                         std::u16string& errorText, bool& approximate);
bool IsBlobLayoutApproximate(vba::Session& session, ByteView blob, const FormLayout& layout);
// The number of property names held in the layout's defaulted-property lists.
int32_t CountDefaultedProps(const FormLayout& layout);
// True when the classic window's open database has a table or saved query of
// that (untrimmed) name; names over 64 characters are never looked up.
bool TableOrQueryExists(vba::Session& session, std::u16string_view name);
// The same test on a given database.
bool TableOrQueryExistsIn(objects::Database& db, std::u16string_view name);

// The TypeInfo controls (names of a known type, first of a name wins)
// stacked in one column, a label beside the control that follows it.
bool ParseTypeInfoControls(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                           std::u16string& errorText);

}  // namespace forms
