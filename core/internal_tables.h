// The program's own tables inside a user's database (users, application
// store, snapshots, attachments: every name beginning "QD_Sys", and the
// older "~QDUsers" and "~QDApplicationStore") are never read or written
// through the data methods.
//
// A request names a table, a saved query or a SELECT text; what counts is
// the set of base tables its work really reads, however it reaches them
// (saved queries, subqueries, joins, domain functions): the work runs under
// a read watch of the engine, which stops it as soon as an own table is
// read. Statements it runs that name an own table anywhere in their text
// (definition statements read no rows) are refused before they run. Names
// are compared as the catalog compares them (case, width and kana ignored).
//
// Their design is the program's: no request changes an own table's
// definition, fields, indexes, catalog row or name, nor makes or drops one,
// whatever the route (a schema method, a statement, the object model,
// interpreted code). Every request runs under an OwnTableChangeGuard, which
// refuses such a change with 3033 before anything is written; only the
// stores that keep the own tables (users, application store, snapshots,
// attachments, the protected export's copy) make their changes, each inside
// an OwnTableWriter for its own table. The users table is changed only by
// the security methods.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "engine/objects/table_read_watch.h"

namespace core {

inline constexpr std::u16string_view kInternalTableMessage =
    u"Direct table access to internal system/security table is forbidden.";

// The trimmed name (square brackets around it dropped) is one of the
// program's own tables.
bool IsInternalTableName(std::u16string_view name);

// Some word of the statement text (a run between blanks, quotes, brackets,
// operators and punctuation) is an own table's name. Quoted texts are not
// skipped: a statement that merely mentions an own table is refused too.
bool NamesInternalTable(std::u16string_view statement);

// Raises 3033 when NamesInternalTable holds.
void RefuseInternalTableStatement(std::u16string_view statement);

// Runs work under the watch; when the work reads an own table it is stopped
// with error 3033 and Tripped() stays true, so the caller's error path
// answers PERMISSION_DENIED whatever the engine made of the error.
class InternalTableWatch {
 public:
  template <class F>
  decltype(auto) Run(F&& work) {
    objects::TableReadWatch watch([this](const objects::TableDef& table) { Note(table); },
                                  [this](std::u16string_view statement) { NoteStatement(statement); });
    return std::forward<F>(work)();
  }
  bool Tripped() const { return tripped_; }

 private:
  void Note(const objects::TableDef& table);
  void NoteStatement(std::u16string_view statement);
  bool tripped_ = false;
};

// Lets changes of one own table through the request's OwnTableChangeGuard
// for the writer's lifetime. Writers nest; each names its table.
class OwnTableWriter {
 public:
  explicit OwnTableWriter(std::u16string_view table);
  ~OwnTableWriter();
  OwnTableWriter(const OwnTableWriter&) = delete;
  OwnTableWriter& operator=(const OwnTableWriter&) = delete;

  // Some writer of this thread names the table (names compared as the
  // catalog compares them, square brackets around the name dropped).
  static bool Permits(std::u16string_view name);

 private:
  std::u16string table_;
  OwnTableWriter* outer_;
};

// For its lifetime, every change of an own table that no OwnTableWriter
// lets through, and every statement that names an own table no writer lets
// through, is stopped with error 3033 (kInternalTableMessage) before it is
// made. Reads are not its business: the data methods keep own tables out
// of their reads themselves.
class OwnTableChangeGuard {
 public:
  OwnTableChangeGuard();

 private:
  objects::TableReadWatch watch_;
};

}  // namespace core
