/*
 * Looks up tables, keys and column properties in the open database, and turns type codes and
 * SELECT texts into names. The two catalog lookups start from CoreDatabase and run their engine
 * calls as steps on a local error state, testing the pointer after a step before going on. No
 * state is kept between calls, so a result reflects the catalog at the time of the call. The type
 * names and the SELECT parsing work on their arguments alone and need no open database.
 */
#include "core/table_lookup.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/tabledefs.h"

namespace core {

std::shared_ptr<objects::TableDef> FindTableDef(app::CoreState& core, std::u16string_view tableName) {
  const std::u16string name = rt::Trim(tableName);
  auto db = CoreDatabase(core);
  if (name.empty() || !db) return nullptr;
  rt::ErrState err;
  std::shared_ptr<objects::TableDefs> tables;
  rt::Step(err, [&] { tables = db->GetTableDefs(); });
  if (!tables) return nullptr;
  // A count that cannot be read becomes 0, so the loop is skipped and the table counts as not
  // found.
  const int32_t count = rt::StepOr(err, 0, [&] { return tables->Count(); });
  for (int32_t i = 0; i < count; ++i) {
    std::shared_ptr<objects::TableDef> table;
    rt::Step(err, [&] { table = tables->Item(rt::Variant(i)); });
    if (table && rt::TextEquals(rt::Trim(table->Name), name)) return table;
  }
  return nullptr;
}

std::u16string GetKeyFields(app::CoreState& core, std::u16string_view tableName) {
  auto db = CoreDatabase(core);
  if (!db) return {};
  rt::ErrState err;
  std::shared_ptr<objects::TableDef> table;
  rt::Step(err, [&] { table = db->GetTableDefs()->Find(tableName); });
  if (!table) return {};
  std::shared_ptr<objects::Indexes> indexes;
  rt::Step(err, [&] { indexes = table->GetIndexes(); });
  if (!indexes) return {};
  const int32_t count = rt::StepOr(err, 0, [&] { return indexes->Count(); });
  // The first pass looks at primary indexes and the second at unique ones, so a primary index late
  // in the list still wins over a unique one before it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      std::shared_ptr<objects::Index> index;
      rt::Step(err, [&] { index = indexes->Item(rt::Variant(i)); });
      if (!index) continue;
      const bool counts = pass == 0 ? index->Primary : index->Unique;
      if (counts && index->ColumnCount() == 1) return index->ColumnName(0);
    }
  }
  return {};
}

std::u16string EngineTypeName(int32_t typeCode) {
  switch (typeCode) {
    case 1: return u"Boolean";
    case 2: return u"Byte";
    case 3: return u"Integer";
    case 4: return u"Long";
    case 5: return u"Currency";
    case 6: return u"Single";
    case 7: return u"Double";
    case 8: return u"DateTime";
    case 9: return u"Binary";
    case 10: return u"Text";
    case 11: return u"OLE";
    case 12: return u"Memo";
    case 15: return u"GUID";
    case 16: return u"Decimal";
    case 18: return u"Attachment";
    case 19: return u"BigInt";
    case 20: return u"DateTimeExtended";
    default: return u"Unknown(" + rt::IntToText(typeCode) + u")";
  }
}

std::u16string ExtractFromTable(std::u16string_view sql) {
  // The upper-cased copy serves only to find the position, which is then applied to the original
  // text, so the name keeps its case.
  const size_t at = rt::UpperCase(sql).find(u" FROM ");
  if (at == std::u16string::npos) return {};
  const std::u16string rest = rt::LTrim(sql.substr(at + 6));
  if (!rest.empty() && rest[0] == u'[') {
    const size_t close = rest.find(u']', 1);
    // "[]" has its closing bracket at 1 and gives no name; "[Order Details]" has it at 14, so the
    // 13 characters from 1 on are taken.
    if (close == std::u16string::npos || close < 2) return {};
    return rest.substr(1, close - 1);
  }
  const size_t end = rest.find_first_of(u" ,;\r\n)");
  return end == std::u16string::npos ? rest : rest.substr(0, end);
}

std::u16string ReadPropertyText(objects::Field& field, std::u16string_view property) {
  try {
    // Asking first keeps the common case of an unset property from going through an exception.
    if (!field.HasProperty(property)) return {};
    const rt::Variant v = field.GetProperty(property);
    if (v.isNull() || v.isEmpty()) return {};
    return rt::CStr(v);
  } catch (const rt::Error&) {
    return {};
  }
}

}  // namespace core
