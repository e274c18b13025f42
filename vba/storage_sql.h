// The small SQL vocabulary of the project and catalog stores: text literals,
// recordsets opened from statement texts and the values of their fields.
//
// Every text value these stores put into a statement goes through
// SqlTextLiteral, so a quote inside a name or a definition never ends the
// literal early.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "vba/vba_compression.h"

namespace vba {

// The text as a single-quoted SQL literal, each single quote doubled.
std::u16string SqlTextLiteral(std::u16string_view text);

// Database.OpenRecordset of the statement as a Recordset (raises the
// engine's errors; 13 when the result is not a recordset).
objects::RecordsetPtr OpenSqlRecordset(objects::Database& db, const std::u16string& sql);

// Database.Execute of the statement (raises the engine's errors).
void ExecuteSqlText(objects::Database& db, const std::u16string& sql);

// The value of the current row's field of that name (raises 3265 on the base
// when there is none).
rt::Variant FieldValue(objects::Recordset& rs, std::u16string_view name);
void SetFieldValue(objects::Recordset& rs, std::u16string_view name, const rt::Variant& value);

// The bytes of a long binary value; nullopt for Null, Empty or any value
// that holds no bytes.
std::optional<Bytes> LongValueBytes(const rt::Variant& value);

// Opens a transaction on the database unless one is already open there;
// true when it opened one (the caller then commits or rolls back).
bool BeginOwnTransaction(objects::Database& db);

}  // namespace vba
