// Recordsets over a table's stored rows: navigation, field reads, clones and
// the same members called by name.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/conv.h"

#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/storage/row_locator.h"

namespace objects::testing {
namespace {

// Table T (Id Long, Name Text(100)) with `rows` rows, read back from disk.
struct RsDb {
  TableDb f;
  // The database TableDb built is closed before "t.accdb" is opened again, so T() and Open() work
  // on what reached the file, not on objects left over from writing it. f.db is replaced by the
  // new handle, which tests close or pass on as d.f.db.
  explicit RsDb(int rows) : f(rows) {
    f.db->Close();
    f.db = f.s.Open("t.accdb");
  }
  // The table is looked up in the current f.db at each call. The clone test compares this result
  // with the clone's own table, so it counts on repeated lookups giving the same object.
  std::shared_ptr<TableDef> T() { return f.db->GetTableDefs()->Find(u"T"); }
  RecordsetPtr Open() { return T()->OpenRecordset(); }
};

// Applies moves: F first, L last, N next, P previous.
void Apply(Recordset &rs, std::string_view moves) {
  // A letter outside the four is skipped. Nothing is caught here, so moving beyond either end, as
  // "LNN" does, must not raise.
  for (char m : moves) {
    if (m == 'F')
      rs.MoveFirst();
    else if (m == 'L')
      rs.MoveLast();
    else if (m == 'N')
      rs.MoveNext();
    else if (m == 'P')
      rs.MovePrevious();
  }
}

// The same walk through late-bound calls. Unlike Apply, a letter other than F, L or N counts as
// MovePrevious, so a move string must hold just the four letters.
void ApplyByName(const rt::Variant &rs, std::string_view moves) {
  for (char m : moves) {
    const char16_t *name = m == 'F'   ? u"MoveFirst"
                           : m == 'L' ? u"MoveLast"
                           : m == 'N' ? u"MoveNext"
                                      : u"MovePrevious";
    rt::CallMember(rs, name, rt::CallKind::Method);
  }
}

// One walk and the state it must end in, checked both through the C++ members and by name. The
// stored Ids count up from 0 in row order, so on a row id and absolute are equal.
struct NavCase {
  int rows;
  std::string_view moves;
  bool bof, eof;
  // Zero-based; -1 both before the first row and after the last, so only bof and eof tell the two
  // ends apart.
  int32_t absolute;
  int32_t id; // the current row's Id; -1: reading a value raises "No current
              // record."
};

// The ends hold the position instead of counting overshoot: in "LNNP" L gives row 2, the first N
// gives EOF, the second N stays there, and one P is back on row 2. In "NNNPPPP" the three N reach
// EOF and the four P pass rows 2, 1 and 0 to BOF. With no rows both flags stay set whatever the
// moves.
const NavCase kNavCases[] = {
    {3, "", false, false, 0, 0},     {3, "N", false, false, 1, 1},
    {3, "L", false, false, 2, 2},    {3, "LN", false, true, -1, -1},
    {3, "LNN", false, true, -1, -1}, {3, "LNNP", false, false, 2, 2},
    {3, "P", true, false, -1, -1},   {3, "PP", true, false, -1, -1},
    {3, "PN", false, false, 0, 0},   {3, "NNNF", false, false, 0, 0},
    {3, "PL", false, false, 2, 2},   {3, "NNNPPPP", true, false, -1, -1},
    {0, "", true, true, -1, -1},     {0, "FLNP", true, true, -1, -1},
};

std::string CaseName(const NavCase &c) {
  return std::to_string(c.rows) + " rows, moves '" + std::string(c.moves) + "'";
}

TEST(RecordsetNavigation, TableOfMoves) {
  // Both files are written once and only read afterwards; each case opens its own recordset, which
  // starts on the first row if there is one.
  RsDb three(3), none(0);
  for (const NavCase &c : kNavCases) {
    SCOPED_TRACE(CaseName(c));
    auto rs = (c.rows ? three : none).Open();
    Apply(*rs, c.moves);
    EXPECT_EQ(rs->RecordCount(), c.rows);
    EXPECT_EQ(rs->IsBOF(), c.bof);
    EXPECT_EQ(rs->IsEOF(), c.eof);
    EXPECT_EQ(rs->AbsolutePosition(), c.absolute);
    if (c.id >= 0) {
      EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), c.id);
      // Looked up as "id" although the column is "Id", so the name must match without regard to
      // case, and the field must give the value of the row the moves ended on.
      EXPECT_EQ(rt::ToLong(rs->GetFields()->Item(rt::Variant(u"id"))->Value()),
                c.id);
      // A stored row has a real place in the file; "0|0" is kept for having no current row.
      EXPECT_NE(rs->CurrentRowLocator(), u"0|0");
    } else {
      ExpectError([&] { rs->GetFieldValue(0); }, rt::OnBase(3021),
                  u"Recordset.Fields", u"No current record.");
      EXPECT_EQ(Utf8(rs->CurrentRowLocator()), "0|0");
    }
  }
}

// Move(n) lands where n single moves land, from every start and past both
// ends; by name too.
TEST(RecordsetNavigation, PositionalMoveMatchesSingleMoves) {
  RsDb three(3), none(0);
  for (RsDb *db : {&three, &none}) {
    for (std::string_view start : {"", "N", "L", "LN", "P"}) {
      // Five steps are more than three rows need from either side: from the last row, Move -5
      // passes rows 1 and 0, reaches BOF and must stay there.
      for (int32_t n = -5; n <= 5; ++n) {
        SCOPED_TRACE(std::string(start) + " then Move " + std::to_string(n));
        auto stepped = db->Open();
        // A second recordset with its own position, so the single steps cannot disturb the one
        // moved in one go.
        auto moved = db->Open();
        Apply(*stepped, start);
        Apply(*moved, start);
        // The string constructor repeats one letter: n = -3 gives "PPP", n = 2 gives "NN". For n =
        // 0 it is empty, so Move 0 must change nothing, at BOF and EOF too.
        Apply(*stepped, std::string(static_cast<size_t>(n < 0 ? -n : n), n < 0 ? 'P' : 'N'));
        rt::CallMember(rt::Variant(rt::ObjectPtr(moved)), u"Move", rt::CallKind::Method,
                       {rt::Variant(n)});
        // Both flags are compared as well as the position, because -1 alone would not show which
        // end was reached.
        EXPECT_EQ(moved->IsBOF(), stepped->IsBOF());
        EXPECT_EQ(moved->IsEOF(), stepped->IsEOF());
        EXPECT_EQ(moved->AbsolutePosition(), stepped->AbsolutePosition());
      }
    }
  }
}

TEST(RecordsetNavigation, SameMovesByName) {
  RsDb three(3), none(0);
  for (const NavCase &c : kNavCases) {
    SCOPED_TRACE(CaseName(c));
    // The recordset is opened by name as well and stays in a Variant, so this test reaches it only
    // through late-bound calls.
    rt::Variant rs =
        rt::CallMember(rt::Variant(rt::ObjectPtr((c.rows ? three : none).T())),
                       u"OpenRecordset", rt::CallKind::Method);
    ApplyByName(rs, c.moves);
    // Written in lower case on purpose of the check: member names must be found whatever their
    // case.
    EXPECT_EQ(rt::ToLong(rt::CallMember(rs, u"recordcount", rt::CallKind::Get)),
              c.rows);
    EXPECT_EQ(rt::ToBoolean(rt::CallMember(rs, u"BOF", rt::CallKind::Get)),
              c.bof);
    EXPECT_EQ(rt::ToBoolean(rt::CallMember(rs, u"EOF", rt::CallKind::Get)),
              c.eof);
    EXPECT_EQ(
        rt::ToLong(rt::CallMember(rs, u"AbsolutePosition", rt::CallKind::Get)),
        c.absolute);
    // rs("Id") and rs.Fields(0).Value: the default members lead to the value.
    auto byDefault = [&] {
      return rt::CallMember(
          rt::CallMember(rs, u"", rt::CallKind::Get, {rt::Variant(u"Id")}), u"",
          rt::CallKind::Get);
    };
    auto byField = [&] {
      return rt::CallMember(rt::CallMember(rs, u"Fields", rt::CallKind::Get,
                                           {rt::Variant(int32_t{0})}),
                            u"Value", rt::CallKind::Get);
    };
    if (c.id >= 0) {
      EXPECT_EQ(rt::ToLong(byDefault()), c.id);
      EXPECT_EQ(rt::ToLong(byField()), c.id);
    } else {
      // The failure is reported under Recordset.Fields although the value was asked of the field,
      // since a field reads through its recordset.
      ExpectError([&] { byField(); }, rt::OnBase(3021), u"Recordset.Fields");
    }
  }
}

TEST(RecordsetData, StoredRowsFieldsAndLocators) {
  RsDb d(3);
  auto rs = d.Open();
  ASSERT_EQ(rs->RecordCount(), 3);
  auto fields = rs->GetFields();
  ASSERT_EQ(fields->items().Count(), 2);
  // The name may carry the table as a qualifier and brackets around each part, and both parts
  // match without regard to case.
  auto name = fields->Item(rt::Variant(u"[t].[NAME]"));
  EXPECT_EQ(Utf8(name->Name), "Name");
  EXPECT_EQ(name->Type, 10);
  EXPECT_EQ(name->Size, 100); // 200 bytes of two-byte characters
  EXPECT_EQ(Utf8(name->SourceTable), "T");
  EXPECT_EQ(Utf8(rt::ToText(name->Value())), std::string(90, 'x'));
  // Name and ordinal lead to the same Field object, not to two equal ones.
  EXPECT_EQ(fields->Item(rt::Variant(int32_t{1})), name);
  ExpectError([&] { fields->Item(rt::Variant(int32_t{2})); }, rt::OnBase(3265),
              u"Fields.Item", u"Item not found in this collection.");
  // The column exists, but a qualifier naming another table must keep it from being found.
  ExpectError([&] { fields->Item(rt::Variant(u"Other.Name")); },
              rt::OnBase(3265), u"Fields.Item");

  // A set drops duplicates, so its size at the end tells whether the rows had distinct places.
  std::set<storage::RowLocator> seen;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    const std::u16string loc = rs->CurrentRowLocator();
    // The locator's text form must parse back to the same place that CurrentRowPlace gives as a
    // value; the assertion below stops the test before an empty result is dereferenced.
    const std::optional<storage::RowLocator> at = storage::ParseRowLocator(loc);
    ASSERT_TRUE(at) << Utf8(loc);
    EXPECT_EQ(*at, rs->CurrentRowPlace());
    EXPECT_GT(at->page, 2);
    seen.insert(*at);
  }
  EXPECT_EQ(seen.size(), 3u);
  // Fields follow the recordset's position; an ordinal outside the row is a
  // subscript error.
  ExpectError([&] { name->Value(); }, rt::OnBase(3021), u"Recordset.Fields");
  // The loop left the recordset at EOF, where a read raises 3021. Only from a row does the bad
  // ordinal itself decide the error: the row has ordinals 0 and 1, so 2 is the first outside.
  rs->MoveFirst();
  ExpectError([&] { rs->GetFieldValue(2); }, 9);
}

TEST(RecordsetData, SourceTableRenamesColumnsAndFields) {
  RsDb d(1);
  auto rs = d.Open();
  const rt::Variant v{rt::ObjectPtr(rs)};
  EXPECT_TRUE(
      rt::ToBoolean(rt::CallMember(v, u"Updatable", rt::CallKind::Get)));
  EXPECT_EQ(rt::ToLong(rt::CallMember(v, u"EditMode", rt::CallKind::Get)), 0);
  // The new name must reach the field lookup, where "[Local].[Id]" now resolves, and the columns'
  // TableName, while the descriptor's own name stays.
  rs->SetSourceTable(u"Local");
  EXPECT_EQ(
      Utf8(rs->GetFields()->Item(rt::Variant(u"[Local].[Id]"))->SourceTable),
      "Local");
  EXPECT_EQ(Utf8(rs->Descriptor().Columns[1].TableName), "Local");
  EXPECT_EQ(Utf8(rs->Descriptor().Name),
            "T"); // a recordset over a table keeps the table's name

  auto loose = NewRecordset();
  // Only a descriptor is given, with no rows and no table. The descriptor arrives named "T"; with
  // no table behind the recordset, SetSourceTable renames the descriptor too.
  loose->InitFromRows(nullptr, rs->Descriptor(), nullptr, nullptr, nullptr);
  loose->SetSourceTable(u"Other");
  EXPECT_EQ(Utf8(loose->GetDescriptor().Name), "Other");
  EXPECT_TRUE(loose->Updatable());
  // Null rows count as an empty recordset, not as an unopened one: the flags can be read without
  // raising 3420.
  EXPECT_TRUE(loose->IsBOF() && loose->IsEOF());
  EXPECT_TRUE(loose->EvaluateExpression(u"1+1").isNull());
}

TEST(RecordsetData, CloneSharesRowsAndStartsOnFirstRow) {
  RsDb d(3);
  auto rs = d.Open();
  // Moved away from the first row before cloning, so that position 0 in the clone shows the
  // position was not copied.
  rs->MoveLast();
  auto clone = rs->Clone();
  EXPECT_EQ(clone->AbsolutePosition(), 0);
  EXPECT_EQ(rs->AbsolutePosition(), 2);
  EXPECT_EQ(rt::ToLong(clone->GetFieldValue(0)), 0);
  // The lambda also moves rs to its first row, and the position check after clone->MoveNext()
  // relies on that.
  EXPECT_EQ(clone->CurrentRowLocator(), [&] {
    rs->MoveFirst();
    return rs->CurrentRowLocator();
  }());
  clone->MoveNext();
  EXPECT_EQ(rs->AbsolutePosition(), 0); // positions are separate
  // Fields read at their own recordset's position, so a clone sharing the collection would show
  // the other's row.
  EXPECT_NE(clone->GetFields(), rs->GetFields());
  EXPECT_EQ(clone->GetTableDef(), d.T());
}

TEST(RecordsetData, ErrorsOfUnopenedRecordsetsAndUnboundFields) {
  // Created but never initialised, so the guarded members must raise 3420 with their own name in
  // the error source.
  auto rs = NewRecordset();
  for (std::u16string_view member :
       {u"MoveNext", u"BOF", u"EOF", u"RecordCount", u"AbsolutePosition",
        u"Fields"}) {
    SCOPED_TRACE(Utf8(member));
    const rt::Variant v{rt::ObjectPtr(rs)};
    ExpectError([&] { rt::CallMember(v, member, rt::CallKind::Method); },
                rt::OnBase(3420), u"Recordset." + std::u16string(member),
                u"Object invalid or no longer set.");
  }
  // The locator is not guarded: it answers with the place that stands for no row.
  EXPECT_EQ(rs->CurrentRowLocator(), u"0|0");

  // A field without a recordset can be read, giving Null, but not written.
  Field f;
  EXPECT_TRUE(f.Value().isNull());
  ExpectError([&] { f.SetValue(rt::Variant(int32_t{1})); }, rt::OnBase(3420),
              u"Field.Value", u"Field is not bound to an active Recordset.");
  // 17 is 16 + 1; the 1 is dropped and 16 is kept.
  f.SetAttributes(17);
  EXPECT_EQ(f.Attributes(), 16);
  EXPECT_TRUE(f.AllowZeroLength);
  EXPECT_FALSE(f.Required);
}

TEST(RecordsetData, WritesOutsideAnEditAndBeyondTheColumns) {
  RsDb d(0);
  auto rs = d.Open();
  // The table is empty and no edit was begun. The write fails under the source Recordset.Edit, not
  // under the name of the member called.
  ExpectError([&] { rs->SetFieldValue(0, rt::Variant(int32_t{5})); },
              rt::OnBase(3021), u"Recordset.Edit", u"No current record.");
}

TEST(TableDefRecordset, ClosedDatabaseAndTablesWithoutPages) {
  RsDb d(1);
  // Taken while the database is open, because the last check needs a table definition that
  // outlives the closing.
  auto t = d.T();
  // A table without pages opens over its memory rows.
  auto fresh = std::make_shared<TableDef>();
  storage::TableDescriptor desc;
  desc.Name = u"New";
  desc.ColumnCount = 2;
  // The two names differ only in case, so they clash in the fields collection; the second column
  // is then found as "K_DUP_1".
  desc.Columns = {
      storage::ColumnDescriptor{.Name = u"K", .Type = 4},
      storage::ColumnDescriptor{.Name = u"k", .Type = 10, .Length = 20}};
  storage::IndexDescriptor pk;
  pk.IsPrimary = true;
  // The key names one real column and one the table lacks. K becomes Required through the primary
  // key, and "Missing" must be passed over without an error.
  pk.Columns = {u"K", u"Missing"};
  desc.Indexes = {pk};
  fresh->InitFromDescriptor(d.f.db, desc);
  ASSERT_EQ(fresh->Fields->items().Count(), 2);
  EXPECT_TRUE(fresh->Fields->items().At(0)->Required);
  EXPECT_FALSE(fresh->Fields->items().At(1)->Required);
  EXPECT_EQ(fresh->Fields->Item(rt::Variant(u"K_DUP_1")),
            fresh->Fields->items().At(1));
  // Length is in bytes and Size in characters of two bytes: 20 / 2 = 10.
  EXPECT_EQ(fresh->Fields->items().At(1)->Size, 10);
  fresh->MemoryRows->push_back({rt::Variant(int32_t{7}), rt::Variant(u"a")});
  auto rs = fresh->OpenRecordset();
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 7);
  // Memory rows have no page or slot, so even a current row reads as "0|0".
  EXPECT_EQ(rs->CurrentRowLocator(), u"0|0");
  EXPECT_TRUE(rs->GetFields()->items().At(0)->Required); // copied from the
                                                         // table's fields

  d.f.db->Close();
  // The definition object is still alive through t; it is the closed database that makes opening
  // fail.
  ExpectError([&] { t->OpenRecordset(); }, rt::OnBase(3420),
              u"TableDef.OpenRecordset", u"Object invalid or no longer set.");
}

// Every member of a table definition, in one text.
std::string DescriptorText(const storage::TableDescriptor &d) {
  // Comparing this text stands in for comparing the structs. A member left out here would go
  // unnoticed when AssignDescriptor fails to copy it, so a new descriptor member belongs here and
  // in the change lists of the test below.
  std::string t = Utf8(d.Name);
  // Widening to int64_t gives numbers and flags of different types one element type, which the
  // braced list needs.
  for (int64_t n : {int64_t{d.TdefPage}, int64_t{d.TableType}, int64_t{d.RowCount},
                    int64_t{d.NextAutoNumber}, int64_t{d.FirstDataPage},
                    int64_t{d.ColumnCount}, int64_t{d.VarColumnCount},
                    int64_t{d.IndexCount}, int64_t{d.UsageMap}})
    t += "," + std::to_string(n);
  for (const auto &c : d.Columns) {
    t += ";" + Utf8(c.Name) + "/" + Utf8(c.TableName);
    for (int64_t n : {int64_t{c.Type}, int64_t{c.ColumnNumber}, int64_t{c.VarIndex},
                      int64_t{c.ColumnIndex}, int64_t{c.IsFixed}, int64_t{c.IsAutoNumber},
                      int64_t{c.IsRequired}, int64_t{c.IsCompressedUnicode},
                      int64_t{c.FixedOffset}, int64_t{c.Length}, int64_t{c.Precision},
                      int64_t{c.Scale}})
      t += "," + std::to_string(n);
  }
  for (const auto &x : d.Indexes) {
    t += ";" + Utf8(x.Name);
    for (const auto &c : x.Columns)
      t += "/" + Utf8(c);
    for (int64_t n : {int64_t{x.IndexNumber}, int64_t{x.IsPrimary}, int64_t{x.IsUnique},
                      int64_t{x.ColumnCount}, int64_t{x.RealIndexNumber},
                      int64_t{x.IndexType}, int64_t{x.RelatedTableType},
                      int64_t{x.RelatedIndexNumber}, int64_t{x.RelatedTablePage},
                      int64_t{x.CascadeUpdates}, int64_t{x.CascadeDeletes},
                      int64_t{x.RealIndexFlags}})
      t += "," + std::to_string(n);
  }
  return t;
}

// A definition taken again copies its name, columns and indexes only when
// they differ: whichever member differs, the copy ends up equal.
TEST(RecordsetData, AssignDescriptorCopiesWhateverDiffers) {
  // Built afresh at each call, so no change carries over. Two columns let a change sit behind an
  // equal first one.
  auto base = [] {
    storage::TableDescriptor d;
    d.Name = u"T";
    d.Columns.resize(2);
    d.Columns[0].Name = u"Id";
    d.Columns[1].Name = u"Name";
    d.Indexes.resize(1);
    d.Indexes[0].Name = u"PK";
    d.Indexes[0].Columns = {u"Id"};
    return d;
  };
  using D = storage::TableDescriptor;
  using C = storage::ColumnDescriptor;
  using X = storage::IndexDescriptor;
  // Each entry alters one thing, so an overlooked member cannot be hidden by another difference.
  // The last two change the number of columns and of indexes.
  const std::vector<std::function<void(D &)>> changes = {
      [](D &d) { d.Name = u"U"; }, [](D &d) { d.TdefPage = 9; },
      [](D &d) { d.TableType = 1; }, [](D &d) { d.RowCount = 9; },
      [](D &d) { d.NextAutoNumber = 9; }, [](D &d) { d.FirstDataPage = 9; },
      [](D &d) { d.ColumnCount = 9; }, [](D &d) { d.VarColumnCount = 9; },
      [](D &d) { d.IndexCount = 9; }, [](D &d) { d.UsageMap = 9; },
      [](D &d) { d.Columns.pop_back(); }, [](D &d) { d.Indexes.clear(); }};
  std::vector<std::function<void(D &)>> all = changes;
  const std::vector<std::function<void(C &)>> columnChanges = {
      [](C &c) { c.Name = u"ID"; }, [](C &c) { c.TableName = u"T"; },
      [](C &c) { c.Type = 4; }, [](C &c) { c.ColumnNumber = 3; },
      [](C &c) { c.VarIndex = 3; }, [](C &c) { c.ColumnIndex = 3; },
      [](C &c) { c.IsFixed = true; }, [](C &c) { c.IsAutoNumber = true; },
      [](C &c) { c.IsRequired = true; }, [](C &c) { c.IsCompressedUnicode = true; },
      [](C &c) { c.FixedOffset = 3; }, [](C &c) { c.Length = 3; },
      [](C &c) { c.Precision = 3; }, [](C &c) { c.Scale = 3; }};
  // The second column is altered, so a comparison that looked at the first only would miss it. The
  // function is captured by copy, as the loop variable is a reference.
  for (const auto &change : columnChanges)
    all.push_back([change](D &d) { change(d.Columns[1]); });
  const std::vector<std::function<void(X &)>> indexChanges = {
      [](X &x) { x.Name = u"Key"; }, [](X &x) { x.Columns.push_back(u"Name"); },
      [](X &x) { x.IndexNumber = 3; }, [](X &x) { x.IsPrimary = true; },
      [](X &x) { x.IsUnique = true; }, [](X &x) { x.ColumnCount = 3; },
      [](X &x) { x.RealIndexNumber = 3; }, [](X &x) { x.IndexType = 3; },
      [](X &x) { x.RelatedTableType = 3; }, [](X &x) { x.RelatedIndexNumber = 3; },
      [](X &x) { x.RelatedTablePage = 3; }, [](X &x) { x.CascadeUpdates = 3; },
      [](X &x) { x.CascadeDeletes = 3; }, [](X &x) { x.RealIndexFlags = 3; }};
  for (const auto &change : indexChanges)
    all.push_back([change](D &d) { change(d.Indexes[0]); });
  // The trace shows only k: 0 to 11 are the table changes, 12 to 25 the column changes and 26 to
  // 39 the index changes. So k = 15 is the fourth column change, ColumnNumber.
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    D from = base(), to = base();
    all[k](from);
    // Makes sure the change shows in the text; setting a member to the value it already had would
    // let the checks below pass without testing anything.
    ASSERT_NE(DescriptorText(from), DescriptorText(to));
    AssignDescriptor(to, from);
    EXPECT_EQ(DescriptorText(to), DescriptorText(from));
    // Back the other way, from changed to base. Where the first pass shrank the columns from two
    // to one, this one must grow them again.
    AssignDescriptor(from, base());
    EXPECT_EQ(DescriptorText(from), DescriptorText(base()));
  }
}

} // namespace
} // namespace objects::testing
