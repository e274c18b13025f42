// Record counts, positions and row cursors of the current recordset.
#include "automation/conv.h"
#include "automation/error.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"

namespace classic {

using late::Flag;
using late::Get;
using late::IsSet;

namespace {

// MoveFirst, then forward `rows` rows, stopping at the end; errors ignored.
// A recordset that moves by position gets there in one step; one that does
// not is walked row by row.
void WalkFromFirst(const rt::Variant& rs, int32_t rows) {
  rt::ErrState st;
  rt::Step(st, [&] { late::Call(rs, u"MoveFirst"); });
  if (rows <= 0) return;
  // Kept apart from st because a failure here only means that the recordset has no positional
  // move; the loop below then does the same walk.
  rt::ErrState positional;
  if (rt::Step(positional, [&] { rt::CallMember(rs, u"Move", rt::CallKind::Method, {rt::Variant(rows)}); })) return;
  for (int32_t i = 1; i <= rows; ++i) {
    // Starts as true so that an unreadable EOF ends the walk.
    bool eof = true;
    rt::Step(st, [&] { eof = Flag(rs, u"EOF"); });
    if (eof) break;
    rt::Step(st, [&] { late::Call(rs, u"MoveNext"); });
  }
}

}  // namespace

// The caches are zeroed before the position is read, because a failed read keeps the cached number
// and would otherwise report the previous recordset's.
void FormRuntime::SetCurrentRecordset(rt::Variant recordset) {
  CurrentRecordset = std::move(recordset);
  CachedRecordCount = 0;
  CachedRecordNumber = 0;
  GetRecordPosition();
}

// Drops the reference without closing the recordset.
void FormRuntime::ForgetCurrentRecordset() {
  CurrentRecordset = rt::Variant();
  CachedRecordCount = 0;
  CachedRecordNumber = 0;
}

// Whatever is not a usable object comes back as a Nothing object, so callers need just the one
// IsSet check.
rt::Variant FormRuntime::GetCurrentRecordset() const {
  return IsSet(CurrentRecordset) ? CurrentRecordset : rt::Variant(rt::ObjectPtr());
}

// Without a recordset, or when the count cannot be read, the last known count is returned.
int32_t FormRuntime::GetRecordCount() {
  const rt::Variant rs = GetCurrentRecordset();
  if (!IsSet(rs)) return CachedRecordCount;
  rt::ErrState st;
  rt::Step(st, [&] { CachedRecordCount = rt::ToLong(Get(rs, u"RecordCount")); });
  return CachedRecordCount;
}

// Gives the 1-based record number and refreshes both caches. At EOF or BOF the number is one past
// the count, so 5 rows give 6, and an empty recordset gives 0. A failed or negative
// AbsolutePosition keeps the last number.
int32_t FormRuntime::GetRecordPosition() {
  const rt::Variant rs = GetCurrentRecordset();
  if (!IsSet(rs)) return CachedRecordNumber;
  rt::ErrState st;
  rt::Step(st, [&] { CachedRecordCount = rt::ToLong(Get(rs, u"RecordCount")); });
  bool outside = false;
  if (rt::Step(st, [&] { outside = Flag(rs, u"EOF") || Flag(rs, u"BOF"); }) && outside) {
    CachedRecordNumber = CachedRecordCount > 0 ? CachedRecordCount + 1 : 0;
  } else if (!outside) {
    rt::ErrState read;
    int32_t p = -1;
    rt::Step(read, [&] { p = rt::ToLong(Get(rs, u"AbsolutePosition")); });
    if (!read.failed() && p >= 0) CachedRecordNumber = p + 1;
  }
  return CachedRecordNumber;
}

// Gives the 0-based row among n records, where n itself stands for the new-record row. With n = 5,
// record number 1 gives 0, 5 gives 4, and 6 (past the end) gives 5. No recordset, unreadable flags
// or a number outside 1..n also give n.
int32_t FormRuntime::GetCurrentRecordPosition(int32_t n) {
  bool noCurrent = true;
  const rt::Variant rs = GetCurrentRecordset();
  if (IsSet(rs) && n > 0) {
    rt::ErrState st;
    if (!rt::Step(st, [&] { noCurrent = Flag(rs, u"EOF") || Flag(rs, u"BOF"); })) noCurrent = true;
  }
  const int32_t p = GetRecordPosition();
  if (noCurrent || p < 1 || p > n) return n;
  return p - 1;
}

// Returns a cursor on the 0-based startRow. The caller passes isClone on to CloseRowCursor, which
// decides by it whether to close the cursor or to put the current recordset back. The start of an
// uncloned walk is held in one pair of members, so such a cursor has to be closed before the next
// one is opened.
rt::Variant FormRuntime::OpenRowCursor(int32_t startRow, bool& isClone) {
  isClone = false;
  const rt::Variant rs = GetCurrentRecordset();
  if (!IsSet(rs)) return rs;
  rt::ErrState st;
  rt::Variant c;
  rt::Step(st, [&] { c = rt::CallMember(rs, u"Clone", rt::CallKind::Method); });
  if (st.failed() || !IsSet(c)) {
    st.clear();
    c = rs;
    // Walking the current recordset itself: remember where it stood, so the
    // cursor's close puts it back there and not where the walk ended.
    const int32_t n = GetRecordCount();
    cursorStartNumber_ = GetRecordPosition();
    cursorStartOnNew_ = OnNewRecord || GetCurrentRecordPosition(n) == n;
  } else {
    isClone = true;
  }
  // Has to come after the start was recorded, since without a clone this moves the current
  // recordset.
  WalkFromFirst(c, startRow);
  return c;
}

// n is the record count and bounds the saved number; with n = 0 there is no row to go back to.
void FormRuntime::CloseRowCursor(const rt::Variant& cursor, bool isClone, int32_t n) {
  if (!IsSet(cursor)) return;
  rt::ErrState st;
  if (isClone) {
    rt::Step(st, [&] { late::Call(cursor, u"Close"); });
    return;
  }
  const rt::Variant rs = GetCurrentRecordset();
  const int32_t p = cursorStartNumber_;
  if (IsSet(rs) && n > 0) {
    if (cursorStartOnNew_ || p < 1 || p > n) {
      // Last row, then one further: this leaves the recordset at EOF, where the new-record row
      // stands.
      rt::Step(st, [&] { late::Call(rs, u"MoveLast"); });
      rt::Step(st, [&] { late::Call(rs, u"MoveNext"); });
    } else {
      // The saved number is 1-based, the walk counts steps from the first row: number 3 takes 2
      // steps.
      WalkFromFirst(rs, p - 1);
    }
  }
  // Brings the cached number back in line with the restored position.
  GetRecordPosition();
}

// EOF is tested first so that a recordset already at its end stays there; an unreadable EOF also
// means no move.
void FormRuntime::AdvanceRecord(const rt::Variant& recordset) {
  if (!IsSet(recordset)) return;
  rt::ErrState st;
  bool eof = true;
  if (rt::Step(st, [&] { eof = Flag(recordset, u"EOF"); }) && !eof)
    rt::Step(st, [&] { late::Call(recordset, u"MoveNext"); });
}

// n serves just to skip an empty recordset and does not cap row: row 10 of 3 ends at EOF, and a
// negative row stays on the first.
void FormRuntime::MoveToRow(const rt::Variant& recordset, int32_t row, int32_t n) {
  if (!IsSet(recordset) || n <= 0) return;
  WalkFromFirst(recordset, row);
}

// Counts by walking, without asking for RecordCount, and stops at limit. The recordset is left
// where the walk ended, so the caller must not rely on its position afterwards.
int32_t FormRuntime::CountRows(const rt::Variant& rs, int32_t limit) {
  int32_t n = 0;
  if (!IsSet(rs)) return n;
  rt::ErrState st;
  bool empty = true;
  rt::Step(st, [&] { empty = Flag(rs, u"BOF") && Flag(rs, u"EOF"); });
  if (empty) return n;
  rt::Step(st, [&] { late::Call(rs, u"MoveFirst"); });
  while (!st.failed()) {
    bool eof = true;
    if (!rt::Step(st, [&] { eof = Flag(rs, u"EOF"); }) || eof) break;
    // A row is counted before the cursor leaves it, so the row whose MoveNext fails is still
    // included.
    if (++n >= limit) break;
    rt::Step(st, [&] { late::Call(rs, u"MoveNext"); });
  }
  return n;
}

// Slots count from 1, the array from 0; a number outside the range is ignored. The entry is
// emptied even if Close fails, which makes a second call do nothing.
void FormRuntime::CloseSubformRecordset(int slot) {
  if (slot < 1 || slot > kSubformSlots) return;
  rt::Variant& rs = SubformRecordset[size_t(slot - 1)];
  if (!IsSet(rs)) return;
  rt::ErrState st;
  rt::Step(st, [&] { late::Call(rs, u"Close"); });
  rs = rt::Variant();
}

}  // namespace classic
