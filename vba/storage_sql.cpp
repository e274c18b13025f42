/*
 * Wraps the engine's variant-based calls in typed helpers, so that the stores can run statements,
 * read and set fields and join transactions without handling argument arrays.
 */
#include "vba/storage_sql.h"

#include "automation/error.h"
#include "engine/objects/fields.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"

namespace vba {

// O'Brien becomes 'O''Brien'. The reserve covers the two outer quotes; doubled ones may make the
// string grow further.
std::u16string SqlTextLiteral(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'\'';
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  out += u'\'';
  return out;
}

objects::RecordsetPtr OpenSqlRecordset(objects::Database& db, const std::u16string& sql) {
  rt::Arg args[1] = {rt::Variant(sql)};
  const rt::Variant result = db.OpenRecordset(rt::Args(args));
  // The cast yields null for an object of another type, so that case and a non-object result raise
  // the same error 13.
  auto rs = result.isObject() ? std::dynamic_pointer_cast<objects::Recordset>(result.object()) : nullptr;
  if (!rs) rt::Raise(13, u"Database.OpenRecordset", u"The statement gave no recordset.");
  return rs;
}

void ExecuteSqlText(objects::Database& db, const std::u16string& sql) {
  rt::Arg args[1] = {rt::Variant(sql)};
  db.Execute(rt::Args(args));
}

rt::Variant FieldValue(objects::Recordset& rs, std::u16string_view name) {
  return rs.GetFields()->Item(rt::Variant(name))->Value();
}

void SetFieldValue(objects::Recordset& rs, std::u16string_view name, const rt::Variant& value) {
  rs.GetFields()->Item(rt::Variant(name))->SetValue(value);
}

std::optional<Bytes> LongValueBytes(const rt::Variant& value) {
  if (!value.isByteArray()) return std::nullopt;
  return value.bytes().bytes;
}

bool BeginOwnTransaction(objects::Database& db) {
  // False tells the caller that someone else owns the open transaction and must end it.
  if (storage::IsTransactionActive(db.FileState())) return false;
  db.BeginTrans();
  return true;
}

}  // namespace vba
