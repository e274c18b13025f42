#include "engine/objects/table_read_watch.h"

#include <utility>

namespace objects {

namespace {
thread_local TableReadWatch* innermost = nullptr;
}  // namespace

TableReadWatch::TableReadWatch(Callback callback) : callback_(std::move(callback)), outer_(innermost) {
  innermost = this;
}

TableReadWatch::~TableReadWatch() { innermost = outer_; }

void TableReadWatch::NoteRead(const TableDef& table) {
  if (innermost && innermost->callback_) innermost->callback_(table);
}

}  // namespace objects
