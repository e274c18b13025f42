// Snapshots: earlier versions of forms, reports and modules, one row each in
// the program's own table QD_SysSnapshots of the open database. A save that
// creates or changes an object takes one (and, the first time, an "initial"
// one of the content it replaces) and then keeps the object's 30 newest.
//
// A snapshot id is the local time "yyyymmdd_hhnnss", "_", six digits of the
// time of day in hundredths of a second (modulo 1000000), and "_" + tag when
// there is a tag; ids compared as text order by the time they were taken.
//
// Nothing here reports a failure to its caller: a snapshot that cannot be
// written is missing, and the save that asked for it goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace objects {
class Recordset;
}

namespace app {
struct CoreState;
}  // namespace app

namespace core {

inline constexpr int32_t kSnapshotsKept = 30;

// A recordset over QD_SysSnapshots, or null (no database, no table).
std::shared_ptr<objects::Recordset> OpenSnapshotRecordset(app::CoreState& core);
void EnsureSnapshotTable(app::CoreState& core);
void AddSnapshot(app::CoreState& core, std::u16string_view type, std::u16string_view name, std::u16string_view id,
                 std::u16string_view tag, std::u16string_view payload);
int32_t CountSnapshots(app::CoreState& core, std::u16string_view type, std::u16string_view name);
// Deletes the object's oldest snapshots beyond keep (every row of a stamp
// that is among the oldest); nothing for keep < 1.
void PruneSnapshots(app::CoreState& core, std::u16string_view type, std::u16string_view name, int32_t keep);
std::u16string SnapshotStamp(std::u16string_view tag);
// Called by the save methods just before they store the object.
void SnapshotOnSave(app::CoreState& core, std::u16string_view type, std::u16string_view name,
                    std::u16string_view newPayload);

// The current row of the snapshot table belongs to the object.
bool SnapshotRowIs(objects::Recordset& rs, std::u16string_view type, std::u16string_view name);

}  // namespace core
