// The Form View search: the LIKE condition a search text gives over the
// rows' fields, and the rows the form shows afterwards, checked against the
// same data and condition in SQLite.
#include <sqlite3.h>

#include <algorithm>

#include "classic/formview/form_view_test_support.h"
#include "automation/conv.h"
#include "engine/objects/recordset.h"
#include "vba/object_catalog.h"

namespace classic::testing {
namespace {

// Fields of types 4 and 8 never become terms, and a named product or supplier field replaces the
// first-two-text-fields rule. With both options off, the product field is still searched.
TEST(SearchFilter, TermsFollowTheFieldsAndTheOptions) {
  const std::vector<SearchField> three = {{u"ID", 4}, {u"A", 10}, {u"Seen", 8}, {u"B", 12}, {u"C", 10}};
  const std::vector<SearchField> sample = {{u"productname", 10}, {u"supplierName", 10}, {u"Note", 10}};
  struct Case {
    SearchRequest request;
    std::vector<SearchField> fields;
    std::u16string filter;
  };
  const std::vector<Case> cases = {
      {{u"ab", 0}, three, u"(([A] LIKE '*ab*') OR ([B] LIKE '*ab*'))"},  // C, the third, is never searched
      {{u"ab", 1}, {{u"A", 10}}, u"([A] LIKE 'ab*')"},
      {{u"ab", 2}, {{u"A", 10}}, u"([A] LIKE '*ab*')"},
      {{u" it's ", 0}, {{u"A", 10}}, u"([A] LIKE '*it''s*')"},
      {{u"x", 0}, {{u"Odd]Name", 10}}, u"([Odd]]Name] LIKE '*x*')"},
      {{u"  ", 0}, three, u""},
      {{u"x", 0}, {{u"ID", 4}, {u"Seen", 8}}, u""},
      {{u"x", 0, true, true}, sample, u"(([ProductName] LIKE '*x*') OR ([supplierName] LIKE '*x*'))"},
      {{u"x", 0, false, true}, sample, u"([supplierName] LIKE '*x*')"},
      {{u"x", 0, false, false}, sample, u"([ProductName] LIKE '*x*')"},
      {{u"x", 0, true, false}, {{u"Supplier", 10}}, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildSearchFilter(c.request, c.fields), c.filter) << Utf8(c.request.text);
}

class FormSearchTest : public BoundWindowTest {
 protected:
  // SQLite is closed before the base class tears down the window; the pointer is still null when
  // Make was not reached.
  void TearDown() override {
    if (lite) sqlite3_close(lite);
    BoundWindowTest::TearDown();
  }

  // The same rows in the window's database and in SQLite.
  void Make(const std::vector<std::u16string>& rows) {
    std::vector<std::u16string> sql = {u"CREATE TABLE Notes (ID LONG, Title TEXT(40), Body MEMO, Tag TEXT(10), N LONG)"};
    for (const std::u16string& r : rows) sql.push_back(u"INSERT INTO Notes VALUES (" + r + u")");
    MakeDatabase(Path("s.accdb"), sql);
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    for (std::u16string s : sql) {
      // SQLite gets the columns without types, so it applies no type conversion of its own and
      // keeps the values as the INSERT lines write them.
      if (s.starts_with(u"CREATE")) s = u"CREATE TABLE Notes (ID, Title, Body, Tag, N)";
      ASSERT_EQ(sqlite3_exec(lite, Utf8(s).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << Utf8(s);
    }
    // The file answer has to be queued before the click, because the button's handler asks for it.
    dialogs.fileAnswers.push_back(Path("s.accdb"));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
  // The IDs SQLite finds for the condition (LIKE wildcards "*" as "%").
  std::vector<int32_t> SqliteIds(const std::u16string& from, std::u16string condition) {
    // Every asterisk is replaced, so a condition passed here must use it only as a wildcard, not
    // as multiplication or literal text.
    std::replace(condition.begin(), condition.end(), u'*', u'%');
    std::string sql = "SELECT ID FROM " + Utf8(from);
    if (!condition.empty()) sql += " WHERE " + Utf8(condition);
    sql += " ORDER BY ID";
    std::vector<int32_t> ids;
    sqlite3_stmt* st = nullptr;
    // After a failed prepare the statement is null: the step loop then ends at once and finalizing
    // null does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return ids;
  }
  // The IDs of the rows the form now stands over.
  std::vector<int32_t> ShownIds() {
    std::vector<int32_t> ids;
    auto rs = State().currentRecordset;
    if (!rs || rs->RecordCount() == 0) return ids;
    // Field 0 must be ID, so each record source in the cases puts ID first.
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) ids.push_back(rt::ToLong(rs->GetFieldValue(0)));
    // The loop leaves the window's own recordset at its end, so it is put back on the first row.
    rs->MoveFirst();
    // Sorted because a source without ORDER BY promises no order, while SqliteIds returns its IDs
    // in ascending order.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  sqlite3* lite = nullptr;
};

// For "it's" over Notes the searched fields are Title and Body, which finds rows 1, 2 and 5; row 3
// has the text only in Tag, the third text field. Selecting Tag before Body and Title searches Tag
// and Body instead and finds 1, 2 and 3. Row 5 also covers upper case and NULL fields.
TEST_F(FormSearchTest, SearchedRowsMatchSqlite) {
  Make({u"1, 'it''s here', 'body one', 'it''s', 1", u"2, 'nothing', 'it''s in the body', 'x', 2",
        u"3, 'Tag only', 'none', 'it''s', 3", u"4, 'item', 'its', 'y', 4", u"5, 'IT''S LOUD', NULL, NULL, 5"});
  struct Case {
    std::u16string source;  // the form's record source
    std::u16string from;    // the same rows for SQLite
    std::u16string text;
    int32_t mode;
  };
  const std::vector<Case> cases = {
      {u"Notes", u"Notes", u"it's", 0},
      {u"Notes", u"Notes", u"it", 1},
      {u"Notes", u"Notes", u"", 0},
      {u"SELECT * FROM Notes WHERE N > 1 OR N = 0", u"Notes WHERE (N > 1 OR N = 0)", u"it's", 0},
      {u"SELECT ID, Tag, Body, Title FROM Notes ORDER BY ID", u"Notes", u"it's", 0},
  };
  int k = 0;
  for (const Case& c : cases) {
    // Each case saves and opens a form under a new name, F1, F2 and so on, so no case shows the
    // form of the one before.
    const std::u16string name = u"F" + rt::IntToText(++k);
    std::u16string message;
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", name, c.source, u"AutoFormLayout|Notes", message));
    Area().DoCmdOpenForm(name, u"");
    Area().Renderer().FormViewSearchText = c.text;
    Area().Renderer().SearchMatchMode = c.mode;
    Area().FilterFormBySearchText();
    const std::u16string filter = State().datasheetFilterText;
    SCOPED_TRACE(Utf8(c.source + u" / " + c.text + u" / " + filter));
    // The condition joins the SQLite source's own WHERE as it joins the form's.
    std::u16string from = c.from, condition = filter;
    if (const size_t at = from.find(u" WHERE "); at != std::u16string::npos) {
      // The 7 skips the length of " WHERE ". The source's own condition is in parentheses in the
      // case table: without them AND would bind only to N = 0, and rows 3 and 4 would come back
      // although they do not hold the text.
      condition = from.substr(at + 7) + (filter.empty() ? u"" : u" AND " + filter);
      from = from.substr(0, at);
    }
    EXPECT_EQ(ShownIds(), SqliteIds(from, condition));
    EXPECT_EQ(form->Caption(u"RecordCountLabel"), u"of " + rt::IntToText(int32_t(ShownIds().size())));
  }
}

}  // namespace
}  // namespace classic::testing
