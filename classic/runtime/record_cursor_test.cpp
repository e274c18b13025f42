#include "automation/conv.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"

namespace classic {
namespace {

using testing::ScratchDb;

// A recordset that cannot be cloned: every other member goes to the real one.
class UnclonableRecordset : public rt::Object {
 public:
  explicit UnclonableRecordset(rt::Variant inner) : inner_(std::move(inner)) {}
  std::u16string TypeName() const override { return u"Recordset"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    // The raised error sends OpenRowCursor down the path without a clone.
    if (rt::TextEquals(name, u"Clone")) rt::Raise(3251, u"Recordset");
    // Forwards to the real recordset, so the moves made through the wrapper are real ones.
    return rt::CallMember(inner_, name, kind, args);
  }

 private:
  rt::Variant inner_;
};

// With the rows ordered by Id, the result is the 0-based row plus 1.
int32_t IdOf(const rt::Variant& rs) { return rt::ToLong(late::FieldValue(rs, rt::Variant(u"Id"))); }

void MoveCurrentTo(FormRuntime& fr, int32_t row) {
  FormRuntime::MoveToRow(fr.CurrentRecordset, row, fr.GetRecordCount());
}

TEST(RecordPositions, FirstLastNewRowAndEmpty) {
  ScratchDb s(testing::OrdersTable(5));
  FormRuntime fr;
  // No recordset yet: cached values, and the count itself as the position.
  EXPECT_EQ(fr.GetRecordCount(), 0);
  // Without a recordset the answer is the n passed in, the new-record row.
  EXPECT_EQ(fr.GetCurrentRecordPosition(4), 4);
  EXPECT_FALSE(late::IsSet(fr.GetCurrentRecordset()));

  fr.SetCurrentRecordset(s.Open(u"SELECT * FROM Orders ORDER BY Id"));
  fr.GetRecordCount();
  // Goes to the last row before the count is checked, so that all rows have been visited.
  late::Call(fr.CurrentRecordset, u"MoveLast");
  const int32_t n = fr.GetRecordCount();
  ASSERT_EQ(n, 5);
  // Both ends outside the rows share one result: with 5 records, number 6 and row 5. "EOF" and
  // "BOF" are not called as members but reached by stepping off the last or first row.
  struct Case {
    const char* move;
    int32_t number;    // GetRecordPosition
    int32_t position;  // GetCurrentRecordPosition(n)
  } cases[] = {{"MoveFirst", 1, 0}, {"MoveLast", 5, 4}, {"EOF", 6, 5}, {"BOF", 6, 5}};
  for (const Case& c : cases) {
    const std::string m = c.move;
    if (m == "EOF") {
      late::Call(fr.CurrentRecordset, u"MoveLast");
      late::Call(fr.CurrentRecordset, u"MoveNext");
    } else if (m == "BOF") {
      late::Call(fr.CurrentRecordset, u"MoveFirst");
      late::Call(fr.CurrentRecordset, u"MovePrevious");
    } else {
      late::Call(fr.CurrentRecordset, rt::U(m));
    }
    EXPECT_EQ(fr.GetRecordPosition(), c.number) << m;
    EXPECT_EQ(fr.GetCurrentRecordPosition(n), c.position) << m;
  }

  // No row matches, so the number is 0 and not count + 1.
  fr.SetCurrentRecordset(s.Open(u"SELECT * FROM Orders WHERE Id > 100"));
  EXPECT_EQ(fr.GetRecordCount(), 0);
  EXPECT_EQ(fr.GetRecordPosition(), 0);
  EXPECT_EQ(fr.GetCurrentRecordPosition(0), 0);

  // Closing the database forgets the recordset; the caches answer until reset.
  fr.ForgetCurrentRecordset();
  EXPECT_EQ(fr.GetRecordCount(), 0);
  EXPECT_EQ(fr.GetRecordPosition(), 0);
}

TEST(RowCursors, WalkWithoutLosingTheCurrentRecord) {
  ScratchDb s(testing::OrdersTable(8));
  // The uncloned cases put the current record at the first, a middle, the last and the new row,
  // since each has to be restored after the walk.
  struct Case {
    bool cloneFails;
    int32_t currentRow;  // 8 = the new-record row
  } cases[] = {{false, 2}, {true, 2}, {true, 0}, {true, 7}, {true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Utf8(rt::U(std::to_string(c.currentRow))) + (c.cloneFails ? " without clone" : " clone"));
    FormRuntime fr;
    rt::Variant rs = s.Open(u"SELECT * FROM Orders ORDER BY Id");
    if (c.cloneFails) rs = rt::Variant(rt::ObjectPtr(std::make_shared<UnclonableRecordset>(rs)));
    fr.SetCurrentRecordset(rs);
    late::Call(rs, u"MoveLast");
    const int32_t n = fr.GetRecordCount();
    if (c.currentRow < n) {
      MoveCurrentTo(fr, c.currentRow);
    } else {
      late::Call(rs, u"MoveNext");
      // The recordset is past its last row, and the flag marks the form as being on the new
      // record, as row 8 of 8 records requires.
      fr.OnNewRecord = true;
    }
    ASSERT_EQ(fr.GetCurrentRecordPosition(n), c.currentRow);

    bool isClone = false;
    // Row 3 holds Id 4, and three steps further is Id 7; from every start row this moves an
    // uncloned recordset away from its record.
    const rt::Variant cursor = fr.OpenRowCursor(3, isClone);
    EXPECT_EQ(isClone, !c.cloneFails);
    EXPECT_EQ(IdOf(cursor), 4);
    for (int i = 0; i < 3; ++i) FormRuntime::AdvanceRecord(cursor);
    EXPECT_EQ(IdOf(cursor), 7);
    fr.CloseRowCursor(cursor, isClone, n);

    // The current record is where it was before painting, so a save that
    // follows writes that record.
    EXPECT_EQ(fr.GetCurrentRecordPosition(n), c.currentRow);
    // The new-record row has no Id to read, so there the position check above has to do.
    if (c.currentRow < n) {
      EXPECT_EQ(IdOf(rs), c.currentRow + 1);
    }
  }
}

// A recordset of n rows that answers only the walking members.
class CountingRecordset : public rt::Object {
 public:
  // failAt is the number of the MoveNext call that raises, counted from 1 after MoveFirst; -1 is
  // never reached and means no failure.
  CountingRecordset(int32_t rows, int32_t failAt) : rows_(rows), failAt_(failAt) {}
  std::u16string TypeName() const override { return u"Recordset"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind, rt::Args) override {
    if (rt::TextEquals(name, u"BOF")) return rows_ == 0;
    if (rt::TextEquals(name, u"EOF")) return at_ >= rows_;
    if (rt::TextEquals(name, u"MoveFirst")) at_ = 0;
    // The position advances before the comparison, so with failAt 5 the fifth call raises.
    if (rt::TextEquals(name, u"MoveNext") && ++at_ == failAt_) rt::Raise(3021, u"Recordset");
    return rt::Variant();
  }

 private:
  int32_t rows_, failAt_, at_ = 0;
};

TEST(RowCursors, CountsStopAtTheLimitOrTheFirstFailure) {
  // 150000 rows are cut off at the limit of 100000. With 50 rows and a failure at the fifth move
  // the count is 5, because the fifth row was counted before the attempt to leave it.
  struct Case {
    int32_t rows, failAt, limit, expected;
  } cases[] = {{150000, -1, 100000, 100000}, {7, -1, 100000, 7}, {0, -1, 100000, 0}, {50, 5, 100000, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(FormRuntime::CountRows(rt::Variant(rt::ObjectPtr(std::make_shared<CountingRecordset>(c.rows, c.failAt))),
                                     c.limit),
              c.expected)
        << c.rows;
  // A Nothing object counts as no rows.
  EXPECT_EQ(FormRuntime::CountRows(rt::Variant(rt::ObjectPtr()), 10), 0);
}

TEST(RowCursors, AdvanceAndMoveStopAtTheEnd) {
  ScratchDb s(testing::OrdersTable(3));
  const rt::Variant rs = s.Open(u"SELECT * FROM Orders ORDER BY Id");
  // Row 10 lies beyond the 3 rows, so the walk ends at EOF without an error.
  FormRuntime::MoveToRow(rs, 10, 3);
  EXPECT_TRUE(late::Flag(rs, u"EOF"));
  FormRuntime::AdvanceRecord(rs);  // at the end: no error, stays there
  EXPECT_TRUE(late::Flag(rs, u"EOF"));
  // A negative row leaves the recordset on its first record.
  FormRuntime::MoveToRow(rs, -1, 3);
  EXPECT_EQ(IdOf(rs), 1);
  // A Nothing object is accepted and ignored.
  FormRuntime::AdvanceRecord(rt::Variant(rt::ObjectPtr()));

  FormRuntime fr;
  fr.SubformRecordset[0] = rs;
  // Slot 1 is array element 0.
  fr.CloseSubformRecordset(1);
  EXPECT_FALSE(late::IsSet(fr.SubformRecordset[0]));
  fr.CloseSubformRecordset(1);  // already closed: nothing to do
}

}  // namespace
}  // namespace classic
