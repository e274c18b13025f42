/*
 * Answers the requests to list, read and restore stored snapshots of forms, reports and modules.
 * Each handler first validates the request through ReadSnapshotRequest, which sends the error
 * itself, so a false result means the handler must return without a second answer. Snapshots are
 * found by scanning the snapshot recordset for the object's type and name; the row's stamp serves
 * as the snapshot's id, and its time and tag can be read from that text.
 */
#include "core/snapshot_methods.h"

#include <algorithm>
#include <vector>

#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_object_methods.h"
#include "core/app_store.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/snapshot_store.h"
#include "core/method_handlers.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

struct SnapshotType {
  std::u16string_view type;       // "Form", "Report" or "Module"; empty when invalid
  std::u16string_view extension;  // ".json" or ".bas"
};

SnapshotType ResolveSnapshotObjectType(std::u16string_view word) {
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  if (w == u"form" || w == u"forms") return {u"Form", u".json"};
  if (w == u"report" || w == u"reports") return {u"Report", u".json"};
  if (w == u"module" || w == u"modules") return {u"Module", u".bas"};
  return {};
}

bool IsDigits(std::u16string_view s) {
  // The test for empty is needed because all_of is true for an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The payload of the object's snapshot with that id; false when there is none.
bool FindSnapshot(app::CoreState& core, std::u16string_view type, std::u16string_view name, std::u16string_view id,
                  std::u16string& payload) {
  // Cleared first so that a false result leaves no old text behind. A found snapshot may itself
  // have an empty payload, so callers must go by the result and not by the text.
  payload.clear();
  auto rs = OpenSnapshotRecordset(core);
  if (!rs) return false;
  // A failing read raises: a snapshot that could not be read is not missing.
  const RecordsetCloser closer(rs);
  bool found = false;
  for (; !rs->IsEOF() && !found; rs->MoveNext()) {
    if (SnapshotRowIs(*rs, type, name) && rt::TextEquals(rt::Trim(FieldText(*rs, u"Stamp")), id)) {
      payload = FieldText(*rs, u"Payload");
      found = true;
    }
  }
  return found;
}

// The request's object: its type, the cleaned name and (for get and
// restore) the cleaned id; false after answering INVALID_ARGUMENT.
struct SnapshotRequest {
  SnapshotType kind;
  std::u16string name, id;
};
bool ReadSnapshotRequest(const MethodCall& call, bool needId, SnapshotRequest& r) {
  r.kind = ResolveSnapshotObjectType(call.Param(u"objectType"));
  r.name = SanitizeObjectName(call.Param(u"objectName"));
  // Without needId the id stays empty and a snapshotId in the request is ignored.
  r.id = needId ? SanitizeObjectName(call.Param(u"snapshotId")) : std::u16string();
  if (!r.kind.type.empty() && !r.name.empty() && (!needId || !r.id.empty())) return true;
  call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION",
             needId ? u"objectType, objectName, and snapshotId are required."
                    : u"Valid objectType (Form/Report/Module) and objectName are required.");
  return false;
}

// A fragment without braces, which the handlers place inside their own object. The type needs no
// escaping, as it is one of three fixed words.
std::u16string ObjectPart(const SnapshotRequest& r) {
  return u"\"objectType\":\"" + std::u16string(r.kind.type) + u"\",\"objectName\":\"" + app::JsonEscape(r.name) +
         u"\"";
}

}  // namespace

void HandleAppListSnapshots(const MethodCall& call) {
  app::CoreState& core = call.Core();
  SnapshotRequest r;
  if (!ReadSnapshotRequest(call, false, r)) return;
  struct Entry {
    std::u16string id, tag;
    int32_t size;
  };
  std::vector<Entry> entries;
  if (auto rs = OpenSnapshotRecordset(core)) {
    // A failing read answers the error, never a shorter list.
    const RecordsetCloser closer(rs);
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (!SnapshotRowIs(*rs, r.kind.type, r.name)) continue;
      // The size comes from the row's own field, so the list does not fetch the payload text.
      const double size = rt::SqlNumber(FieldText(*rs, u"SizeBytes"));
      entries.push_back({rt::Trim(FieldText(*rs, u"Stamp")), rt::Trim(FieldText(*rs, u"Tag")),
                         rt::RoundToLong(size)});
    }
  }
  // Descending by id, which puts the newest first because stamps begin with year, month, day and
  // time. Rows with equal ids keep the order of the recordset.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return rt::TextCompare(a.id, b.id) > 0; });
  std::u16string list;
  for (const Entry& e : entries) {
    if (!list.empty()) list += u',';
    // A row without a stored tag shows the one contained in its stamp, if there is one.
    const std::u16string tag = e.tag.empty() ? SnapshotTagFromStamp(e.id) : e.tag;
    list += u"{\"id\":\"" + app::JsonEscape(e.id) + u"\",\"fileName\":\"" +
            app::JsonEscape(e.id + std::u16string(r.kind.extension)) + u"\",\"timestamp\":\"" +
            app::JsonEscape(SnapshotDisplayTime(e.id)) + u"\",\"tag\":\"" + app::JsonEscape(tag) +
            u"\",\"sizeBytes\":" + rt::IntToText(e.size) + u"}";
  }
  call.Result(u"{" + ObjectPart(r) + u",\"snapshots\":[" + list + u"]}");
}

namespace {

// The request's snapshot for get and restore; false after answering.
bool FindRequestedSnapshot(const MethodCall& call, SnapshotRequest& r, std::u16string& payload) {
  app::CoreState& core = call.Core();
  if (!ReadSnapshotRequest(call, true, r)) return false;
  if (FindSnapshot(core, r.kind.type, r.name, r.id, payload)) return true;
  call.Error(u"SNAPSHOT_NOT_FOUND", 3265, u"APP", u"Snapshot '" + r.id + u"' not found.", u"", r.id);
  return false;
}

}  // namespace

void HandleAppGetSnapshot(const MethodCall& call) {
  SnapshotRequest r;
  std::u16string payload;
  if (!FindRequestedSnapshot(call, r, payload)) return;
  std::u16string content;
  // Form and report payloads go into the answer as raw JSON, so text that is not valid JSON would
  // break the whole answer and is refused here. A blank payload becomes an empty object. Module
  // source is sent as an escaped string instead.
  if (r.kind.extension == u".json") {
    content = rt::Trim(payload).empty() ? u"{}" : payload;
    if (!IsJsonValueText(content)) {
      call.Error(u"APP_OBJECT_INVALID", 3075, u"APP", u"Snapshot '" + r.id + u"' does not hold valid JSON.", u"",
                 r.id);
      return;
    }
  } else {
    content = u"\"" + app::JsonEscape(payload) + u"\"";
  }
  call.Result(u"{" + ObjectPart(r) + u",\"snapshotId\":\"" + app::JsonEscape(r.id) + u"\",\"content\":" + content +
              u"}");
}

void HandleAppRestoreSnapshot(const MethodCall& call) {
  app::CoreState& core = call.Core();
  SnapshotRequest r;
  std::u16string payload;
  if (!FindRequestedSnapshot(call, r, payload)) return;
  try {
    // The current content is saved as a "pre_restore" snapshot before it is overwritten; if that
    // save raises, the object is left unchanged. No such snapshot is made when the object does not
    // exist, is empty or already equals the payload.
    bool exists = false;
    const std::u16string current = LoadAppObject(core, r.kind.type, r.name, exists);
    if (exists && !current.empty() && current != payload)
      AddSnapshot(core, r.kind.type, r.name, SnapshotStamp(u"pre_restore"), u"pre_restore", current);
    UpsertAppObject(core, r.kind.type, r.name, payload);
  } catch (const rt::Error& e) {
    call.Error(u"SNAPSHOT_RESTORE_FAILED", e.number, u"APP", e.description, u"", r.id);
    return;
  }
  call.Result(u"{\"restored\":true," + ObjectPart(r) + u",\"snapshotId\":\"" + app::JsonEscape(r.id) + u"\"}");
  // Sent only after a successful restore, since the error path above has already returned.
  EmitAppChanged(core, r.kind.type, r.name, u"restored");
}

// Reads fixed positions: an id that begins YYYYMMDD_hhmmss gives "YYYY-MM-DD hh:mm:ss". Only the
// date digits and the underscore are tested; the six characters of the time are copied as they
// stand. An id of another shape is returned unchanged.
std::u16string SnapshotDisplayTime(std::u16string_view id) {
  if (id.size() >= 15 && id[8] == u'_' && IsDigits(id.substr(0, 4)) && IsDigits(id.substr(4, 2)) &&
      IsDigits(id.substr(6, 2))) {
    return std::u16string(id.substr(0, 4)) + u"-" + std::u16string(id.substr(4, 2)) + u"-" +
           std::u16string(id.substr(6, 2)) + u" " + std::u16string(id.substr(9, 2)) + u":" +
           std::u16string(id.substr(11, 2)) + u":" + std::u16string(id.substr(13, 2));
  }
  return std::u16string(id);
}

// The tag starts at position 23, after an underscore at position 22. The size must exceed 23, so
// an id that ends at that underscore has no tag and gives an empty text.
std::u16string SnapshotTagFromStamp(std::u16string_view id) {
  if (id.size() > 23 && id[22] == u'_') return std::u16string(id.substr(23));
  return {};
}

}  // namespace core
