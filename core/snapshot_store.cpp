/*
 * Keeps the version history of saved objects as rows of one table. SnapshotOnSave drives it: it
 * compares the stored content with the new one, adds rows through AddSnapshot under ids made by
 * SnapshotStamp, then has PruneSnapshots trim the object's history. Counting and pruning rest on
 * the same list of stamps, and the text order of those stamps stands for age. Writers first check
 * that the database is writable and otherwise return without a word.
 */
#include "core/snapshot_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/crash_log.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "sys/clock.h"

namespace core {

namespace {

constexpr std::u16string_view kSnapshotTable = u"QD_SysSnapshots";
// Stamp holds the whole snapshot id, including the tag that Tag repeats on its own. SnapId is the
// only key, so two rows may carry the same stamp.
constexpr std::u16string_view kCreateSnapshotTable =
    u"CREATE TABLE [QD_SysSnapshots] ([SnapId] COUNTER PRIMARY KEY, [ObjKey] TEXT(200), [ObjType] TEXT(20), "
    u"[ObjName] TEXT(128), [Stamp] TEXT(64), [Tag] TEXT(32), [Payload] MEMO, [SizeBytes] LONG)";

// The object's rows of the table, in storage order, as their trimmed stamps.
// A walk that fails part-way keeps what it gathered (the count and the
// pruning after a save are housekeeping), and the crash log says why.
std::vector<std::u16string> ObjectStamps(app::CoreState& core, std::u16string_view type, std::u16string_view name) {
  std::vector<std::u16string> stamps;
  auto rs = OpenSnapshotRecordset(core);
  if (!rs) return stamps;
  const RecordsetCloser closer(rs);
  try {
    // The end test, the field reads and MoveNext all run inside the try, so a failure at any row
    // ends the walk with the stamps gathered so far.
    for (; !rs->IsEOF(); rs->MoveNext())
      if (SnapshotRowIs(*rs, type, name)) stamps.push_back(rt::Trim(FieldText(*rs, u"Stamp")));
  } catch (const rt::Error& e) {
    app::AppendLog(u"WARN", u"Snapshots", u"The snapshots could not be read to their end: " + e.description);
  }
  return stamps;
}

}  // namespace

bool SnapshotRowIs(objects::Recordset& rs, std::u16string_view type, std::u16string_view name) {
  return rt::TextEquals(rt::Trim(FieldText(rs, u"ObjType")), type) &&
         rt::TextEquals(rt::Trim(FieldText(rs, u"ObjName")), name);
}

std::shared_ptr<objects::Recordset> OpenSnapshotRecordset(app::CoreState& core) {
  std::u16string found;
  return OpenFirstTable(core, {kSnapshotTable}, found);
}

void EnsureSnapshotTable(app::CoreState& core) { EnsureCoreTable(core, kSnapshotTable, kCreateSnapshotTable); }

void AddSnapshot(app::CoreState& core, std::u16string_view type, std::u16string_view name, std::u16string_view id,
                 std::u16string_view tag, std::u16string_view payload) {
  auto db = CoreDatabase(core);
  if (!db || !IsDatabaseWritable(core)) return;
  // The table is made on the first snapshot; the open below needs it to exist.
  EnsureSnapshotTable(core);
  rt::ErrState err;
  auto rs = rt::StepOr(err, std::shared_ptr<objects::Recordset>(), [&] { return OpenTable(*db, kSnapshotTable); });
  if (!rs) return;
  // Each call is a step of its own, so an error in one field stays inside this function and the
  // save that asked for the snapshot goes on.
  rt::Step(err, [&] { rs->AddNew(); });
  rt::Step(err, [&] { SetField(*rs, u"ObjKey", std::u16string(type) + u":" + std::u16string(name)); });
  rt::Step(err, [&] { SetField(*rs, u"ObjType", std::u16string(type)); });
  rt::Step(err, [&] { SetField(*rs, u"ObjName", std::u16string(name)); });
  rt::Step(err, [&] { SetField(*rs, u"Stamp", std::u16string(id)); });
  rt::Step(err, [&] { SetField(*rs, u"Tag", std::u16string(tag)); });
  rt::Step(err, [&] { SetField(*rs, u"Payload", std::u16string(payload)); });
  // The size is the number of UTF-16 code units in the payload: {"v":0} gives 7.
  rt::Step(err, [&] { SetField(*rs, u"SizeBytes", static_cast<int32_t>(payload.size())); });
  rt::Step(err, [&] { rs->Update(); });
  CloseQuietly(rs);
}

int32_t CountSnapshots(app::CoreState& core, std::u16string_view type, std::u16string_view name) {
  return static_cast<int32_t>(ObjectStamps(core, type, name).size());
}

void PruneSnapshots(app::CoreState& core, std::u16string_view type, std::u16string_view name, int32_t keep) {
  if (!IsDatabaseWritable(core) || keep < 1) return;
  std::vector<std::u16string> stamps = ObjectStamps(core, type, name);
  // This also guards the unsigned subtraction below, which would wrap round if there were fewer
  // stamps than keep.
  if (stamps.size() <= static_cast<size_t>(keep)) return;
  std::sort(stamps.begin(), stamps.end(),
            [](const std::u16string& a, const std::u16string& b) { return rt::TextCompare(a, b) < 0; });
  // After the ascending sort the front holds the oldest: with 32 stamps and keep 30, the first 2
  // stay in the list as those to delete.
  stamps.resize(stamps.size() - static_cast<size_t>(keep));  // the oldest
  auto rs = OpenSnapshotRecordset(core);
  if (!rs) return;
  try {
    while (!rs->IsEOF()) {
      bool remove = false;
      if (SnapshotRowIs(*rs, type, name)) {
        const std::u16string stamp = rt::Trim(FieldText(*rs, u"Stamp"));
        remove = std::any_of(stamps.begin(), stamps.end(),
                             [&](const std::u16string& old) { return rt::TextEquals(old, stamp); });
      }
      // A deleted row's place is taken by the one after it.
      if (remove) {
        rs->Delete();
      } else {
        rs->MoveNext();
      }
    }
  } catch (const rt::Error& e) {
    // The save stands; older snapshots stay until the next one prunes them.
    app::AppendLog(u"WARN", u"PruneSnapshots", u"Older snapshots could not be removed: " + e.description);
  }
  CloseQuietly(rs);
}

std::u16string SnapshotStamp(std::u16string_view tag) {
  // One reading of the clock: the date, the time and the hundredths all
  // come from the same instant.
  const sys::LocalTime t = sys::LocalNow();
  const double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
  // At 09:05:07.250 the day is 32707.25 seconds old, which is 3270725 hundredths and leaves
  // 270725, so the id reads yyyymmdd_090507_270725. Date and time come first, so the wrap every
  // 10000 seconds does not disturb the order of ids from different seconds.
  const long long hundredths = std::llround(seconds * 100) % 1000000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d_%06lld", t.year, t.month, t.day, t.hour, t.minute,
                t.second, hundredths);
  std::u16string id = rt::U(buf);
  // A blank tag adds no trailing underscore, so an untagged id stays at 22 characters.
  if (!rt::Trim(tag).empty()) id += u"_" + SanitizeObjectName(tag);
  return id;
}

void SnapshotOnSave(app::CoreState& core, std::u16string_view type, std::u16string_view name,
                    std::u16string_view newPayload) {
  if (!IsDatabaseWritable(core) || name.empty()) return;
  bool exists = false;
  // This must run before the object is stored, or the content about to be replaced could no longer
  // be read.
  const std::u16string current = LoadAppObject(core, type, name, exists);
  if (exists) {
    // The comparison is exact: a change of letter case alone counts as a new version.
    if (current == newPayload) return;
    // Content that has no history yet is kept once as "initial"; without this the first change
    // would lose it. Empty content is not worth a row.
    if (!current.empty() && CountSnapshots(core, type, name) == 0)
      AddSnapshot(core, type, name, SnapshotStamp(u"initial"), u"initial", current);
  }
  // The new content gets a row too, so the newest snapshot normally equals what is about to be
  // stored.
  AddSnapshot(core, type, name, SnapshotStamp(u""), u"", newPayload);
  PruneSnapshots(core, type, name, kSnapshotsKept);
}

}  // namespace core
