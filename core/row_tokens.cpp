#include "core/row_tokens.h"

#include <cstdint>

#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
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
    h = (h / 256) ^ ((h & 0xFFFF) * 16777);
  }
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string token = u"rt_";
  const uint32_t bits = static_cast<uint32_t>(h);
  for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(bits >> shift) & 0xF];
  return token + u"_" + rt::IntToText(static_cast<int64_t>(rowText.size()));
}

std::u16string RowTextOfRecord(objects::Recordset& rs, std::u16string_view tableName) {
  auto fields = rs.GetFields();
  std::u16string text;
  const int32_t count = fields->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto field = fields->Item(rt::Variant(i));
    text += u'|';
    text += app::ValueToJson(field->Value(), field->Type, tableName, 0, i);
  }
  return text;
}

std::u16string RowTokenOfRecord(objects::Recordset& rs, std::u16string_view tableName) {
  return MakeRowToken(RowTextOfRecord(rs, tableName));
}

void ReleaseLinkedTableBackend(std::u16string_view tableName) {
  auto db = CoreDatabase();
  if (!db || rt::Trim(tableName).empty()) return;
  try {
    auto table = db->GetTableDefs()->Find(tableName);
    if (!table) return;
    const std::u16string connect = rt::Trim(table->Connect);
    if (connect.empty()) return;
    const std::u16string path = objects::ExtractDatabasePath(connect);
    if (!path.empty()) db->ReleaseBackendHandle(path);
  } catch (const rt::Error&) {
  }
}

}  // namespace core
