/*
 * Keeps a stack of watches per thread, linked through outer_, and passes each note to the top one.
 * An outer watch hears nothing while an inner one lives, even of kinds the inner one has no
 * callback for.
 */
#include "engine/objects/table_read_watch.h"

#include <utility>

#include "engine/objects/tabledefs.h"

namespace objects {

namespace {
thread_local TableReadWatch* innermost = nullptr;
}  // namespace

TableReadWatch::TableReadWatch(Callback callback, StatementCallback statements, ChangeCallback changes)
    : callback_(std::move(callback)),
      statements_(std::move(statements)),
      changes_(std::move(changes)),
      outer_(innermost) {
  innermost = this;
}

// Watches must be destroyed in reverse order of their making, on their own thread, or innermost
// would point at a dead one.
TableReadWatch::~TableReadWatch() { innermost = outer_; }

void TableReadWatch::NoteRead(const TableDef& table) {
  if (innermost && innermost->callback_) innermost->callback_(table);
}

void TableReadWatch::NoteChange(const TableDef& table) {
  if (innermost && innermost->changes_) innermost->changes_(table.Name);
  else NoteRead(table);
}

void TableReadWatch::NoteChange(std::u16string_view tableName) {
  if (innermost && innermost->changes_) innermost->changes_(tableName);
  else NoteVanished(tableName);
}

void TableReadWatch::NoteVanished(std::u16string_view tableName) {
  if (!innermost || !innermost->callback_) return;
  TableDef named;
  named.Name = std::u16string(tableName);
  innermost->callback_(named);
}

void TableReadWatch::NoteStatement(std::u16string_view statement) {
  if (innermost && innermost->statements_) innermost->statements_(statement);
}

}  // namespace objects
