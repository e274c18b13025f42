/*
 * Finds and decodes files kept in native attachment columns, without writing anything. A column is
 * first recognised by its field type, then its hidden flat table is found by walking the system
 * catalog, with a search by name shape when that yields nothing. Rows of that table are tied to a
 * cell by a number, and the stored value is split into header and file bytes. Lookups answer false
 * or an empty name where nothing fits, so callers must test the result before opening a table.
 */
#include "core/attachment_native.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/attachment_columns.h"
#include "core/open_database.h"
#include "core/table_lookup.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"

namespace core {

namespace {

// Walks a catalog table from its first row until found() says stop; a
// table that does not open is walked as empty, a row that lacks what found()
// reads is passed over, and a failing read of the table raises.
template <class Found>
void WalkCatalog(app::CoreState& core, std::u16string_view table, Found found) {
  // The database pointer is used unchecked, so the caller must have made sure that one is open.
  auto rs = TryOpenTable(*CoreDatabase(core), table);
  if (!rs) return;
  const RecordsetCloser closer(rs);
  for (; !rs->IsEOF(); rs->MoveNext()) {
    bool stop = false;
    // When found() raises, stop keeps its false and the walk goes on with the next row.
    rt::IgnoreErrors(u"a catalog row without the fields looked at is not the one sought",
                     [&] { stop = found(*rs); });
    if (stop) break;
  }
}

// A missing field, a Null and a value that does not convert all answer false and leave out
// untouched, which lets the caller try another field.
bool ReadLong(objects::Recordset& rs, const rt::Variant& field, int32_t& out) {
  try {
    const rt::Variant v = rs.GetFields()->Item(field)->Value();
    if (v.isNull() || v.isEmpty()) return false;
    out = rt::ToLong(v);
    return true;
  } catch (const rt::Error&) {
    return false;
  }
}

// Reads three bytes, lowest first: 20 01 00 in hexadecimal gives 32 + 256 = 288. The caller must
// ensure that at + 2 lies inside the value.
uint32_t ThreeBytes(const std::vector<uint8_t>& v, size_t at) { return v[at] + v[at + 1] * 256u + v[at + 2] * 65536u; }

}  // namespace

bool IsNativeAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName) {
  if (!IsDatabaseOpen(core) || rt::Trim(tableName).empty() || rt::Trim(columnName).empty()) return false;
  try {
    auto table = FindTableDef(core, tableName);
    if (!table) return false;
    auto field = table->GetFields()->Item(rt::Variant(std::u16string(columnName)));
    return field && field->Type == 18;
  } catch (const rt::Error&) {
    return false;
  }
}

std::u16string ResolveNativeAttachmentTable(app::CoreState& core, std::u16string_view tableName,
                                            std::u16string_view columnName) {
  auto db = CoreDatabase(core);
  if (!db) return {};
  int32_t tableId = 0, flatId = 0;
  std::u16string name;
  WalkCatalog(core, u"MSysObjects", [&](objects::Recordset& rs) {
    // An object of the same name but another Type is passed over, as its Id would lead to the
    // wrong columns.
    if (!rt::TextEquals(FieldText(rs, u"Name"), tableName) || rt::ToLong(FieldValue(rs, u"Type")) != 1) return false;
    tableId = rt::ToLong(FieldValue(rs, u"Id"));
    return true;
  });
  // An id of 0 means that the step before found nothing, and each later walk is then left out.
  if (tableId != 0) {
    WalkCatalog(core, u"MSysComplexColumns", [&](objects::Recordset& rs) {
      if (rt::ToLong(FieldValue(rs, u"ConceptualTableID")) != tableId ||
          !rt::TextEquals(FieldText(rs, u"ColumnName"), columnName))
        return false;
      flatId = rt::ToLong(FieldValue(rs, u"FlatTableID"));
      return true;
    });
  }
  if (flatId != 0) {
    WalkCatalog(core, u"MSysObjects", [&](objects::Recordset& rs) {
      if (rt::ToLong(FieldValue(rs, u"Id")) != flatId) return false;
      name = FieldText(rs, u"Name");
      return true;
    });
  }
  if (!name.empty()) return name;
  auto tables = db->GetTableDefs();
  for (int32_t i = 0; i < tables->Count(); ++i) {
    auto t = tables->Item(rt::Variant(i));
    // The shape test must run first: it guarantees at least 36 characters, so the column name can
    // be cut from position 35.
    if (t && IsAttachmentFlatTableName(t->Name) && rt::TextEquals(std::u16string_view(t->Name).substr(35), columnName))
      return t->Name;
  }
  return {};
}

bool NativeAttachmentLink(objects::Recordset& rs, std::u16string_view columnName, int32_t& link) {
  // The first field that reads as a Long ends the chain, so the order decides which number counts
  // when several would do.
  return ReadLong(rs, rt::Variant(u"_" + std::u16string(columnName)), link) ||
         ReadLong(rs, rt::Variant(u"_ID"), link) || ReadLong(rs, rt::Variant(int32_t{0}), link);
}

int32_t NativeAttachmentListingSize(const rt::Variant& fileData) {
  if (!fileData.isByteArray()) return 0;
  const size_t n = fileData.bytes().bytes.size();
  // A value of 120 bytes is listed as 100, but one of exactly 20 as 20. The header is not read
  // here; the result agrees with NativeAttachmentData when the header length is 12, since 8 + 12 =
  // 20.
  return static_cast<int32_t>(n > 20 ? n - 20 : n);
}

NativeAttachmentContent NativeAttachmentData(const rt::Variant& fileData) {
  NativeAttachmentContent c;
  if (!fileData.isByteArray()) return c;
  const std::vector<uint8_t>& v = fileData.bytes().bytes;
  const size_t n = v.size();
  if (n >= 20) {
    const uint32_t flag = ThreeBytes(v, 0);
    const uint32_t header = ThreeBytes(v, 8);
    const size_t start = 8 + static_cast<size_t>(header);
    // For 100 bytes and a header length of 12 the file starts at 20 and has 80 bytes. A start at
    // or beyond the end is not accepted as a header, and the value is then returned whole.
    if (header >= 8 && start < n) {
      c.size = static_cast<int32_t>(n - start);
      c.compressed = flag != 0;
      if (!c.compressed) c.bytes.assign(v.begin() + static_cast<std::ptrdiff_t>(start), v.end());
      return c;
    }
  }
  c.bytes = v;
  c.size = static_cast<int32_t>(n);
  return c;
}

}  // namespace core
