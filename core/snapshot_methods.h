// The snapshot methods: app.listSnapshots, app.getSnapshot and
// app.restoreSnapshot (followed by app.changed with the kind "restored").
#pragma once

#include <string>
#include <string_view>

namespace core {

// "yyyy-mm-dd hh:nn:ss" of a snapshot id that starts with its stamp, else
// the id unchanged.
std::u16string SnapshotDisplayTime(std::u16string_view id);
// The tag after the 23rd character of an id, or "".
std::u16string SnapshotTagFromStamp(std::u16string_view id);

}  // namespace core
