// Subform sources and child queries: a subform control's Source Object text
// to the record source its rows come from, and the query of the rows whose
// Link Child Fields equal the parent record's Link Master Fields. Failures
// come back as the message the subform shows in place of its rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace classic {

// The record source of a Source Object ("Table." / "Query." + name, "Form." +
// name, or a bare form, table or query name), or empty with the message.
std::u16string ValidateSubformSource(vba::Session& session, std::u16string_view sourceObject, std::u16string& message);

// The record source of a form from the object catalog, the database's form
// list or the form's stored layout; found tells whether the form was found.
std::u16string FindFormRecordSource(vba::Session& session, std::u16string_view formName, bool& found, bool namedAsForm);

// Loads a form's layout from the caches or the storage without leaving a
// trace in the loader's state (its note, last load and defaulted
// properties), for readers that only look at a form.
bool LoadLayoutKeepingLoaderState(vba::Session& session, std::u16string_view name, forms::FormLayout& layout);

// The names of a ";"-separated link field list, trimmed, one pair of
// brackets removed, empty names dropped.
std::vector<std::u16string> SplitLinkFields(std::u16string_view listText);

// The child SQL over the record source: all rows without child fields, none
// (" WHERE 1 = 0") when the values do not pair up or one is Null, otherwise
// one "[child] = literal" term per pair.
std::u16string BuildChildQuerySql(std::u16string_view recordSource, std::u16string_view linkChildFields,
                                  const std::vector<rt::Variant>& masterValues);

// The opened child recordset, or Nothing with the reason in errorText.
rt::Variant BuildSubformChildQuery(vba::Session& session, std::u16string_view sourceObject,
                                   std::u16string_view linkChildFields,
                                   std::u16string_view linkMasterFields, const rt::Variant& parentRecordset,
                                   std::u16string& errorText);

}  // namespace classic
