/*
 * Turns a row into a short token by joining its fields' JSON into one text and hashing that text.
 * The current record and a list of stored values go through the same text builder, so equal values
 * give equal tokens whichever way the row is supplied. Separately, it lets go of a linked table's
 * back end by the path in the table's connect string.
 */
#include "core/row_tokens.h"

#include <cstdint>

#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"

namespace core {

std::u16string MakeRowToken(std::u16string_view rowText) {
  // Signed 32-bit arithmetic throughout: each code unit is widened with its
  // sign, and the division truncates toward zero (not a shift).
  int32_t h = static_cast<int32_t>(0x811C9DC5u);
  for (char16_t c : rowText) {
    h ^= static_cast<int32_t>(static_cast<int16_t>(c));
    // The mask keeps the product at or below 65535 * 16777 = 1099480695, so it fits in int32_t.
    // For h = -1 the division gives 0, where a shift would give -1 and change the tokens.
    h = (h / 256) ^ ((h & 0xFFFF) * 16777);
  }
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string token = u"rt_";
  // Unsigned, and always eight digits with leading zeros kept: an empty text gives
  // "rt_811C9DC5_0".
  const uint32_t bits = static_cast<uint32_t>(h);
  for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(bits >> shift) & 0xF];
  return token + u"_" + rt::IntToText(static_cast<int64_t>(rowText.size()));
}

namespace {

// "|" and the JSON of valueOf(field) for every field of the recordset.
template <class ValueOf>
std::u16string RowTextOfFields(objects::Recordset& rs, std::u16string_view tableName, ValueOf valueOf) {
  auto fields = rs.GetFields();
  std::u16string text;
  const int32_t count = fields->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto field = fields->Item(rt::Variant(i));
    text += u'|';
    text += app::ValueToJson(valueOf(*field), field->Type, tableName, 0, i);
  }
  return text;
}

}  // namespace

std::u16string RowTextOfRecord(objects::Recordset& rs, std::u16string_view tableName) {
  return RowTextOfFields(rs, tableName, [](const objects::Field& f) { return f.Value(); });
}

std::u16string RowTokenOfRecord(objects::Recordset& rs, std::u16string_view tableName) {
  return MakeRowToken(RowTextOfRecord(rs, tableName));
}

rt::Variant FieldValueIn(const std::vector<rt::Variant>& values, const objects::Field& field) {
  // Values are looked up by ColumnIndex, not by the field's place in the loop; with three values,
  // index 3 or -1 gives Null.
  const size_t i = static_cast<size_t>(field.ColumnIndex);
  return field.ColumnIndex >= 0 && i < values.size() ? values[i] : rt::Variant::Null();
}

std::u16string RowTokenOfValues(objects::Recordset& rs, const std::vector<rt::Variant>& values,
                                std::u16string_view tableName) {
  return MakeRowToken(
      RowTextOfFields(rs, tableName, [&](const objects::Field& f) { return FieldValueIn(values, f); }));
}

void ReleaseLinkedTableBackend(app::CoreState& core, std::u16string_view tableName) {
  auto db = CoreDatabase(core);
  if (!db || rt::Trim(tableName).empty()) return;
  rt::IgnoreErrors(u"a back end kept open is released when the database closes", [&] {
    auto table = db->GetTableDefs()->Find(tableName);
    if (!table) return;
    // A blank connect string marks a local table, which has no back end to release.
    const std::u16string connect = rt::Trim(table->Connect);
    if (connect.empty()) return;
    const std::u16string path = objects::ExtractDatabasePath(connect);
    if (!path.empty()) db->ReleaseBackendHandle(path);
  });
}

}  // namespace core
