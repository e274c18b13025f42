// Watching which tables a piece of work reads.
//
// Every read of a table's rows by name (TableDef::OpenRecordset, and the
// index lookups of TableDef::FindRowsByColumnValue) reports the table to the
// innermost watch of the thread. The SELECT executor, saved queries, joins,
// subqueries and domain functions all read through these two, so a watch
// sees the base tables a statement really reads, whatever its text says.
//
// A watch may raise from its callback to stop the read; the error reaches
// the caller of the read like any error of the engine (a caller that
// swallows it tries another route, which is reported again).
#pragma once

#include <functional>
#include <string_view>

namespace objects {

class TableDef;

class TableReadWatch {
 public:
  using Callback = std::function<void(const TableDef& table)>;

  // Watches the reads of the current thread until destroyed; watches nest
  // and only the innermost is told.
  explicit TableReadWatch(Callback callback);
  ~TableReadWatch();
  TableReadWatch(const TableReadWatch&) = delete;
  TableReadWatch& operator=(const TableReadWatch&) = delete;

  // Tells the innermost watch, if any, that the table's rows are read.
  static void NoteRead(const TableDef& table);

 private:
  Callback callback_;
  TableReadWatch* outer_;
};

}  // namespace objects
