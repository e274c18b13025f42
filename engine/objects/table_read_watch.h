// Watching which tables a piece of work reads.
//
// Every read of a table's rows by name (TableDef::OpenRecordset, and the
// index lookups of TableDef::FindRowsByColumnValue) reports the table to the
// innermost watch of the thread. The SELECT executor, saved queries, joins,
// subqueries and domain functions all read through these two, so a watch
// sees the base tables a statement really reads, whatever its text says.
//
// Every statement Database.Execute runs (also through QueryDef.Execute and
// the interpreter's RunSQL) is shown to the innermost watch as its text
// before it runs: definition statements read no rows, yet a watch that
// keeps work off some tables must see which tables they name.
//
// Work that changes a table (its definition, fields, indexes, stored
// properties, relationships or catalog row, in the file or in the objects
// the database holds) shows the table to the watch like a read of it, so
// work that may not touch a table cannot change it through the object model
// either; a name that no table has yet (a table about to be made) is shown
// as a table of that name.
//
// A watch that is given a change callback hears of such changes there, by
// the table's name, and of reads only through its read callback. A table
// that leaves the catalog because the file changed under the database (a
// refresh) is shown as a read, never as a change.
//
// A watch may raise from its callbacks to stop the read or the statement;
// the error reaches the caller like any error of the engine (a caller that
// swallows it tries another route, which is reported again).
#pragma once

#include <functional>
#include <string_view>

namespace objects {

class TableDef;

class TableReadWatch {
 public:
  using Callback = std::function<void(const TableDef& table)>;
  using StatementCallback = std::function<void(std::u16string_view statement)>;
  using ChangeCallback = std::function<void(std::u16string_view tableName)>;

  // Watches the reads and statements of the current thread until destroyed;
  // watches nest and only the innermost is told.
  explicit TableReadWatch(Callback callback, StatementCallback statements = {}, ChangeCallback changes = {});
  ~TableReadWatch();
  TableReadWatch(const TableReadWatch&) = delete;
  TableReadWatch& operator=(const TableReadWatch&) = delete;

  // Tells the innermost watch, if any, that the table's rows are read.
  static void NoteRead(const TableDef& table);
  // Tells the innermost watch, if any, that work is about to change the
  // table (shown as a read of it to a watch without a change callback).
  static void NoteChange(const TableDef& table);
  // The same for the table of that name, whether or not it exists.
  static void NoteChange(std::u16string_view tableName);
  // Tells the read callback of the innermost watch that a table of that name
  // left the catalog on a refresh.
  static void NoteVanished(std::u16string_view tableName);
  // Tells the innermost watch, if any, the text of a statement about to run.
  static void NoteStatement(std::u16string_view statement);

 private:
  Callback callback_;
  StatementCallback statements_;
  ChangeCallback changes_;
  TableReadWatch* outer_;
};

}  // namespace objects
