// attach.list and attach.get: the attachments of a table cell, from a
// native attachment column's flat table or from the program's own store
// (by group key), and one attachment with its data as Base64. Both only
// read. An answer too large for one frame becomes the transport's
// RESPONSE_TOO_LARGE error, so the client always gets its one answer.
#include <string>

#include "app/core_state.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/attachment_native.h"
#include "core/attachment_store.h"
#include "core/base64.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

// A field's text, "" when it is Null or cannot be read.
std::u16string TextOr(objects::Recordset& rs, std::u16string_view field) {
  try {
    return FieldText(rs, field);
  } catch (const rt::Error&) {
    return {};
  }
}

// An unreadable field becomes Null, so one bad column does not cost the client the whole row.
// Callers test for Null before converting.
rt::Variant ValueOr(objects::Recordset& rs, std::u16string_view field) {
  try {
    return FieldValue(rs, field);
  } catch (const rt::Error&) {
    return rt::Variant::Null();
  }
}

// Calls visit(rs, index) for every row of the flat table in the cell, with
// its position among the cell's rows from 1, until visit answers true.
template <class Visit>
void WalkCell(app::CoreState& core, const std::u16string& flatTable, std::u16string_view columnName, int32_t complexId,
              Visit visit) {
  // As in the catalog walk, a database must be open here. Both callers ensure it by going on only
  // with a flat table name that was resolved.
  auto rs = TryOpenTable(*CoreDatabase(core), flatTable);
  if (!rs) return;
  const RecordsetCloser closer(rs);
  int32_t index = 0;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    int32_t link = 0;
    // Rows of other cells are skipped before the index is raised, so positions count within the
    // cell. If the second and fifth rows of the table belong to it, they get 1 and 2.
    if (!NativeAttachmentLink(*rs, columnName, link) || link != complexId) continue;
    if (visit(*rs, ++index)) break;
  }
}

std::u16string Base64Of(const std::vector<uint8_t>& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

}  // namespace

// The column decides the source: a native one is listed from its flat table by cell number, any
// other from the program's store by group key. Both fill the same items text, and a cell without
// attachments gives an empty list, not an error.
void HandleAttachList(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = rt::Trim(call.Param(u"tableName"));
  const std::u16string columnName = rt::Trim(call.Param(u"columnName"));
  const std::u16string groupKey = rt::Trim(call.Param(u"groupKey"));
  int32_t complexId = rt::RequestInt32(call.Param(u"complexId"));
  std::u16string items;
  auto append = [&](const std::u16string& item) {
    if (!items.empty()) items += u',';
    items += item;
  };
  if (IsNativeAttachmentColumn(core, tableName, columnName)) {
    // A client may send the cell number as the group key instead, so "7" is taken as cell 7 when
    // complexId is 0 or absent.
    if (complexId == 0 && !groupKey.empty()) complexId = rt::RequestInt32(groupKey);
    const std::u16string flat = ResolveNativeAttachmentTable(core, tableName, columnName);
    if (!flat.empty() && complexId > 0) {
      WalkCell(core, flat, columnName, complexId, [&](objects::Recordset& rs, int32_t index) {
        // The id is 0 because native files have no store id. A client passes nativeIndex back to
        // attach.get, which takes its native path when attachmentId is not above 0.
        append(u"{\"id\":0,\"nativeIndex\":" + rt::IntToText(index) + u",\"fileName\":" +
               app::JsonQuoted(TextOr(rs, u"FileName")) + u",\"mimeType\":" + app::JsonQuoted(TextOr(rs, u"FileType")) +
               u",\"sizeBytes\":" + rt::IntToText(NativeAttachmentListingSize(ValueOr(rs, u"FileData"))) +
               u",\"uploadedUtc\":\"\",\"source\":\"native\"}");
        // Answering false keeps the walk going, as every row of the cell is wanted.
        return false;
      });
    }
    // Native columns are reported as read-only even in a writable database, since the core does
    // not write them. This answer is also given when no flat table or no cell number was found.
    call.Result(u"{\"mode\":\"native\",\"readOnly\":true,\"items\":[" + items + u"]}");
    return;
  }
  if (!groupKey.empty()) {
    if (auto rs = OpenAttachmentRecordset(core)) {
      // A failing read answers the error, never a shorter list.
      const RecordsetCloser closer(rs);
      for (; !rs->IsEOF(); rs->MoveNext()) {
        if (!rt::TextEquals(rt::Trim(TextOr(*rs, u"GroupKey")), groupKey)) continue;
        std::u16string item = u"{";
        const rt::Variant id = ValueOr(*rs, u"AttachId");
        // A Null id or size leaves its key out of the item, so the client can tell unknown from 0.
        if (!id.isNull()) item += u"\"id\":" + rt::IntToText(rt::ToLong(id)) + u",";
        item += u"\"fileName\":" + app::JsonQuoted(TextOr(*rs, u"FileName")) + u",\"mimeType\":" +
                app::JsonQuoted(TextOr(*rs, u"MimeType")) + u",";
        const rt::Variant size = ValueOr(*rs, u"SizeBytes");
        if (!size.isNull()) item += u"\"sizeBytes\":" + rt::IntToText(rt::ToLong(size)) + u",";
        item += u"\"uploadedUtc\":" + app::JsonQuoted(TextOr(*rs, u"UploadedUtc")) + u",\"source\":\"qd\"}";
        append(item);
      }
    }
  }
  call.Result(u"{\"mode\":\"qd\",\"readOnly\":" + std::u16string(core.ReadOnly ? u"true" : u"false") +
              u",\"items\":[" + items + u"]}");
}

// A positive attachmentId selects a row of the program's store and the other parameters are
// ignored. Otherwise table, column, cell number and position select a native file. Each path ends
// in one answer, either an error or the result.
void HandleAttachGet(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const int32_t attachmentId = rt::RequestInt32(call.Param(u"attachmentId"));
  if (attachmentId > 0) {
    auto rs = OpenAttachmentRecordset(core);
    if (!rs) {
      call.Error(u"NOT_FOUND", 3078, u"DATA", u"Attachment table not found.");
      return;
    }
    // The store may keep its data as bytes, as Base64 text or both, so the columns present are
    // looked at once before the rows are walked.
    const bool binary = RecordsetFieldType(rs.get(), u"FileData") == 11;
    const bool text = RecordsetHasField(rs.get(), u"DataBase64");
    bool found = false;
    std::u16string fileName, mimeType, data;
    int32_t size = 0;
    {
      // A failing read answers the error, never "not found".
      const RecordsetCloser closer(rs);
      for (; !rs->IsEOF(); rs->MoveNext()) {
        const rt::Variant id = ValueOr(*rs, u"AttachId");
        if (id.isNull() || rt::ToLong(id) != attachmentId) continue;
        found = true;
        fileName = TextOr(*rs, u"FileName");
        mimeType = TextOr(*rs, u"MimeType");
        const rt::Variant bytesSize = ValueOr(*rs, u"SizeBytes");
        size = bytesSize.isNull() ? 0 : rt::ToLong(bytesSize);
        if (binary) {
          const rt::Variant bytes = ValueOr(*rs, u"FileData");
          if (bytes.isByteArray()) data = Base64Of(bytes.bytes().bytes);
        }
        // The text column serves only when the bytes gave nothing, so binary data wins where a row
        // has both.
        if (data.empty() && text) data = TextOr(*rs, u"DataBase64");
        break;
      }
    }
    // The recordset is closed by now, because the closer ended with the block above. Everything
    // the answer needs was copied out of the row before that.
    if (!found) {
      call.Error(u"NOT_FOUND", 3021, u"DATA", u"Attachment not found: " + rt::IntToText(attachmentId));
      return;
    }
    call.Result(u"{\"id\":" + rt::IntToText(attachmentId) + u",\"fileName\":" + app::JsonQuoted(fileName) +
                u",\"mimeType\":" + app::JsonQuoted(mimeType) + u",\"sizeBytes\":" + rt::IntToText(size) +
                u",\"dataBase64\":" + app::JsonQuoted(data) + u",\"native\":false,\"aceCompressed\":false}");
    return;
  }
  const std::u16string tableName = rt::Trim(call.Param(u"tableName"));
  const std::u16string columnName = rt::Trim(call.Param(u"columnName"));
  const int32_t complexId = rt::RequestInt32(call.Param(u"complexId"));
  int32_t nativeIndex = rt::RequestInt32(call.Param(u"nativeIndex"));
  // A missing or non-positive position means the first file of the cell.
  if (nativeIndex <= 0) nativeIndex = 1;
  const std::u16string flat = ResolveNativeAttachmentTable(core, tableName, columnName);
  // Where attach.list answers an empty list, a single file that cannot be located is an error. The
  // test also keeps WalkCell from running without a database, as the name is then empty.
  if (flat.empty() || complexId <= 0) {
    call.Error(u"NOT_FOUND", 3021, u"DATA", u"Native attachment source could not be resolved.", {}, tableName);
    return;
  }
  bool found = false;
  std::u16string result;
  WalkCell(core, flat, columnName, complexId, [&](objects::Recordset& rs, int32_t index) {
    // Positions rise by one, so the first that is not below the wanted one is the match: for 3,
    // rows 1 and 2 are passed. With only two rows in the cell found stays false.
    if (index < nativeIndex) return false;
    found = true;
    const NativeAttachmentContent content = NativeAttachmentData(ValueOr(rs, u"FileData"));
    // The size comes from the decoded content and can differ from the one listed, which only
    // subtracts 20. For compressed content the data is empty and aceCompressed tells the client
    // why, while sizeBytes still gives the stored length.
    result = u"{\"id\":0,\"fileName\":" + app::JsonQuoted(TextOr(rs, u"FileName")) + u",\"mimeType\":" +
             app::JsonQuoted(TextOr(rs, u"FileType")) + u",\"sizeBytes\":" + rt::IntToText(content.size) +
             u",\"dataBase64\":" + app::JsonQuoted(content.compressed ? std::u16string() : Base64Of(content.bytes)) +
             u",\"native\":true,\"aceCompressed\":" + (content.compressed ? u"true" : u"false") + u"}";
    return true;
  });
  if (!found) {
    call.Error(u"NOT_FOUND", 3021, u"DATA", u"Native attachment item not found.", {}, tableName);
    return;
  }
  // The text was built while its row was current, and it is sent only after WalkCell has closed
  // the recordset.
  call.Result(result);
}

}  // namespace core
