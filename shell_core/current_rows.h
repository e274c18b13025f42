// The shell's current rows: a table, saved query or SQL text opened as the
// window's current recordset, and its record count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace classic {

struct ShellState;

// Opens the rows of sql as the current recordset in place of the one before
// and stores their count; false with the engine's description when they
// cannot be opened.
bool OpenCurrentRows(ShellState& s, const std::u16string& sql, std::u16string& errorText);

// While one lives on a window's state, OpenCurrentRows on that state of the
// same SQL text on the same database as the open just made in its life keeps that open's recordset (back at its
// first row, unedited) instead of reading every row again. For a command that
// opens rows and then shows them through a second open of the same text, with
// nothing written in between. Scopes on one state do not nest; another
// window's opens are untouched.
class ReuseSameOpen {
 public:
  explicit ReuseSameOpen(ShellState& shell);
  ~ReuseSameOpen();
  ReuseSameOpen(const ReuseSameOpen&) = delete;
  ReuseSameOpen& operator=(const ReuseSameOpen&) = delete;

 private:
  ShellState& shell_;
};

// A second way to open what a plain open could not (the window asks a
// parameter query's values): given the trimmed source and the failure's
// text, which it may replace.
using OpenRetry = std::function<bool(const std::u16string& source, std::u16string& errorText)>;

// Opens a table or saved query as the current recordset: a saved query as it
// is, a table as "SELECT * FROM [name]" with the datasheet's filter and sort;
// the source becomes the active record source. When that fails, retry (if
// given) decides. "No database open." without a database.
bool OpenDatasheet(ShellState& s, const std::u16string& source, std::u16string& errorText, const OpenRetry& retry = {});

// How a record source is opened: a table or query name, and SQL text (both
// default to the window-free opens above); afterOpen, when given, runs
// whenever the current recordset may have changed.
struct RecordSourceOpeners {
  OpenRetry datasheet;
  OpenRetry sqlText;
  std::function<void()> afterOpen;
};

// Opens a form's record source as the current recordset: an empty source
// closes it and empties the active record source and both counters; SQL text
// (IsSqlText) becomes the active record source when it opens; any other text
// is a table or query. "No database currently open." without a database.
bool OpenRecordSource(ShellState& s, const std::u16string& source, std::u16string& errorText,
                      const RecordSourceOpeners& openers = {});

// The current recordset's RecordCount (read again when there is one, errors
// ignored), else the count stored last; 0 when nothing was opened.
int32_t GetRecordCount(ShellState& s);

}  // namespace classic
