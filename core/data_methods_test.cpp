// data.queryPage, the keyed row edits and the change batches through the
// core over its socket.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/json_reader.h"
#include "core/core_test_support.h"
#include "core/row_tokens.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// The first value of every row of a page, parsed once.
std::vector<std::string> Keys(const Answer& a) {
  // The list stays empty when the answer's data does not parse, so a caller sees a mismatch in
  // size or values instead of a failure in the walk below.
  std::vector<std::string> out;
  app::JsonDoc doc(rt::Utf8ToUtf16(a.data));
  if (!doc.Valid()) return out;
  // The walk goes by member name from "rows" to each row's "values" and takes item 0, so it relies
  // on the key being the first column of the source.
  for (const auto& member : doc.node(0).members) {
    if (member.key != u"rows") continue;
    for (uint32_t row : doc.node(member.node).items)
      for (const auto& field : doc.node(row).members) {
        if (field.key != u"values") continue;
        const auto& first = doc.node(doc.node(field.node).items.at(0));
        // A string gives its unescaped text and any other kind its raw JSON text, so key 17 comes
        // back as "17" and can be compared directly with nextAfter.
        out.push_back(rt::Utf16ToUtf8(first.kind == app::JsonDoc::Kind::String ? first.str
                                                                                : doc.RawText(doc.node(field.node).items.at(0))));
      }
  }
  return out;
}

// Only the source is quoted here. The text in more is spliced in as it stands, so it must be valid
// JSON members and start with a comma.
std::string Page(const std::string& source, const std::string& more = "") {
  return "{\"source\":" + Quote(source) + more + "}";
}

// A table of 20 000 rows: Id 1..20000 (key), Grp "g" + Id mod 7, N = Id * 3.
void MakeBigTable(const std::string& path) {
  MakeDatabase(path, {u"CREATE TABLE Big (Id LONG PRIMARY KEY, Grp TEXT(10), N LONG)", u"CREATE TABLE Small (A LONG)"});
  test::WithDatabase(path, [](objects::Database& db) {
    auto rs = db.TableDefs->Find(u"Big")->OpenRecordset();
    auto fields = rs->GetFields();
    // Rows are added in rising Id order. The paging tests rely on that, because a page delivers
    // rows in the order of its recordset and does not sort them by key.
    for (int32_t i = 1; i <= 20000; ++i) {
      rs->AddNew();
      fields->Item(rt::Variant(u"Id"))->SetValue(rt::Variant(i));
      // The group repeats every seven rows: Ids 3, 10, 17, 24 and 31 all leave 3 and so carry
      // "g3", which the filter tests count on.
      fields->Item(rt::Variant(u"Grp"))->SetValue(rt::Variant(u"g" + rt::Utf8ToUtf16(std::to_string(i % 7))));
      fields->Item(rt::Variant(u"N"))->SetValue(rt::Variant(i * 3));
      rs->Update();
    }
    rs->Close();
  });
}

// The tests of this suite share one core and one file, so the 20 000 rows are written once. A
// change made by one test is seen by those after it: the deletion of row 101 is lasting, and the
// tests that expect 20 000 rows are defined before it.
class DataPaging : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    core_ = new CoreSession();
    path_ = core_->Path("big.accdb");
    // The table is filled through the engine before the core opens the file, so the core finds all
    // rows in place.
    MakeBigTable(path_);
    core_->Open(path_);
  }
  static void TearDownTestSuite() {
    delete core_;
    core_ = nullptr;
  }
  static CoreSession* core_;
  static std::string path_;
};
CoreSession* DataPaging::core_ = nullptr;
std::string DataPaging::path_;

// Walks the whole table twice, once by resuming after a key and once by offsets, and compares both
// walks with a direct read of the file. Equality of the lists also covers order, so a lost,
// doubled or misplaced row at a page border fails the test.
TEST_F(DataPaging, KeysetAndOffsetPagesCoverEveryRowOnce) {
  std::vector<std::string> all;
  for (const auto& row : test::ReadRows(path_, u"Big")) all.push_back(row.at("Id"));
  ASSERT_EQ(all.size(), 20000u);

  std::vector<std::string> keyset, offset;
  std::string after;
  // Pages of 5000 rows need four rounds for 20 000 rows. The bound of ten ends the loop if
  // nextAfter should ever stop advancing.
  for (int guard = 0; guard < 10; ++guard) {
    // The first request leaves "after" out and so starts at the first row. The limit of 6000 is
    // above the cap and is cut to 5000.
    Answer a = core_->Call("data.queryPage", Page("Big", ",\"limit\":6000" + (after.empty() ? "" : ",\"after\":" + Quote(after))));
    ASSERT_TRUE(a.ok) << a.raw.substr(0, 400);
    EXPECT_EQ(a.Get("/paginationMode"), "keyset");
    auto ids = Keys(a);
    EXPECT_LE(ids.size(), 5000u);
    keyset.insert(keyset.end(), ids.begin(), ids.end());
    if (a.Get("/hasMore") == "false") {
      // nextAfter is given only while rows remain, so on the last page it is null even though that
      // page did deliver rows.
      EXPECT_EQ(a.Get("/nextAfter"), "null");
      break;
    }
    after = a.Get("/nextAfter");
    // The key to resume after is that of the last row delivered, not of the first row left out.
    EXPECT_EQ(after, ids.back());
  }
  // The step must equal the limit: a larger one would skip rows between pages and a smaller one
  // would deliver some twice.
  for (int start = 0;; start += 5000) {
    // Without "after" the offset positions the page even on a keyed table. The answer would still
    // call its mode "keyset", since the mode follows from the source having a key, not from the
    // parameter used.
    Answer a = core_->Call("data.queryPage", Page("Big", ",\"limit\":5000,\"offset\":" + std::to_string(start)));
    auto ids = Keys(a);
    offset.insert(offset.end(), ids.begin(), ids.end());
    if (a.Get("/hasMore") == "false") break;
  }
  EXPECT_EQ(keyset, all);
  EXPECT_EQ(offset, all);

  // A query has no key: offset paging, the key ignored.
  Answer q = core_->Call("data.queryPage", Page("SELECT Id, N FROM Big WHERE N > 59991", ",\"after\":\"5\",\"includeTotal\":true"));
  ASSERT_TRUE(q.ok) << q.raw;
  EXPECT_EQ(q.Get("/paginationMode"), "offset");
  // N is three times Id, so 19997 gives exactly 59991 and is left out, while 19998 gives 59994 and
  // is the first match. An honoured "after" of 5 would not show here, but the mode checked above
  // does.
  EXPECT_EQ(Keys(q), (std::vector<std::string>{"19998", "19999", "20000"}));
  EXPECT_EQ(q.Get("/totalCount"), "3");
  EXPECT_EQ(q.Get("/columns/1/dataType"), "Long");
}

TEST_F(DataPaging, LimitsOffsetsTotalsAndFilters) {
  // A limit that is missing, zero or negative becomes 200, and one above 5000 becomes 5000.
  // Fractions round to the nearest whole number with halves going to the even one, hence 2.5 gives
  // 2 but 3.5 gives 4.
  const std::pair<const char*, size_t> limits[] = {
      {"", 200}, {",\"limit\":0", 200}, {",\"limit\":-5", 200}, {",\"limit\":6000", 5000},
      {",\"limit\":2.5", 2}, {",\"limit\":3.5", 4}, {",\"limit\":7", 7}};
  for (const auto& [more, size] : limits)
    EXPECT_EQ(Keys(core_->Call("data.queryPage", Page("Big", more))).size(), size) << more;

  // A negative offset is raised to 0, so the page starts at the first row.
  Answer negative = core_->Call("data.queryPage", Page("Big", ",\"limit\":1,\"offset\":-10"));
  EXPECT_EQ(negative.Get("/rows/0/values/0"), "1");
  // The seek ends at the last row without an error, leaving nothing to fetch. The total is taken
  // before the seek and is not affected, and "true" as a string counts like the bare value because
  // the parameter is compared as text.
  Answer past = core_->Call("data.queryPage", Page("Big", ",\"offset\":30000,\"includeTotal\":\"true\""));
  EXPECT_EQ(past.Get("/rows"), "[]");
  EXPECT_EQ(past.Get("/hasMore"), "false");
  EXPECT_EQ(past.Get("/totalCount"), "20000");
  EXPECT_EQ(core_->Call("data.queryPage", Page("Big", ",\"includeTotal\":false")).Get("/totalCount"), "null");

  // The filter compares without regard to case and does not change the total.
  Answer filtered = core_->Call("data.queryPage",
                                Page("Big", ",\"limit\":3,\"filterField\":\" Grp \",\"filterValue\":\"G3\",\"includeTotal\":true"));
  // The field name is trimmed and the limit counts only matching rows, so three rows are delivered
  // although 17 were scanned.
  EXPECT_EQ(Keys(filtered), (std::vector<std::string>{"3", "10", "17"}));
  EXPECT_EQ(filtered.Get("/totalCount"), "20000");
  // The scan stopped at row 18, so rows remain. With a filter, hasMore only says that unscanned
  // rows exist, not that one of them will match.
  EXPECT_EQ(filtered.Get("/nextAfter"), "17");
  // Positioning looks at all rows and the filter applies only afterwards, so the same filter has
  // to be sent again with each page.
  Answer next = core_->Call("data.queryPage",
                            Page("Big", ",\"limit\":2,\"filterField\":\"Grp\",\"filterValue\":\"g3\",\"after\":\"17\""));
  EXPECT_EQ(Keys(next), (std::vector<std::string>{"24", "31"}));

  // A key that no row has and none above it: an empty last page.
  Answer beyond = core_->Call("data.queryPage", Page("Big", ",\"after\":\"99999\""));
  // The search for the anchor reaches the end, and the second pass finds no key above 99999
  // either. The recordset is left at its end, which yields no rows and no further page.
  EXPECT_EQ(beyond.Get("/rows"), "[]");
  EXPECT_EQ(beyond.Get("/hasMore"), "false");

  Answer missing = core_->Call("data.queryPage", Page("NoSuchTable"));
  EXPECT_EQ(missing.code, "QUERY_FAILED");
  EXPECT_EQ(missing.category, "QUERY");
}

// Row 101 serves as the anchor and is then removed through the core itself, so the resumed page
// cannot find an equal key and must fall back to the smallest key above it.
TEST_F(DataPaging, PagingGoesOnAfterTheAnchorRowWasDeleted) {
  Answer first = core_->Call("data.queryPage", Page("Small", ""));
  ASSERT_TRUE(first.ok);
  // Rows 100..102 of Big: read the page ending at 101, delete 101, resume.
  Answer page = core_->Call("data.queryPage", Page("Big", ",\"limit\":2,\"after\":\"99\""));
  // The page after 99 holds rows 100 and 101, which makes index 1 below the row to delete.
  ASSERT_EQ(page.Get("/nextAfter"), "101");
  Answer del = core_->Call("data.deleteRowByKey", "{\"tableName\":\"Big\",\"keyValues\":{\"Id\":101},\"rowToken\":" +
                                                      Quote(page.Get("/rows/1/rowToken")) + "}");
  ASSERT_TRUE(del.ok) << del.raw;
  Answer resumed = core_->Call("data.queryPage", Page("Big", ",\"limit\":2,\"after\":\"101\""));
  // Keys of a number column are compared by value. Compared as texts, the smallest key above "101"
  // would be "1010" and the page would jump over hundreds of rows.
  EXPECT_EQ(Keys(resumed), (std::vector<std::string>{"102", "103"}));
  EXPECT_EQ(resumed.Get("/hasMore"), "true");
}

TEST_F(DataPaging, CancelStopsTheScanAndIsConsumed) {
  // The large offset keeps the seek running over nearly the whole table, which gives the cancel
  // time to arrive. Both frames name the operation id "op-long", and that id is what ties the
  // cancel to the query.
  const std::string query =
      R"({"jsonrpc":"2.0","id":"q-cancel","method":"data.queryPage","params":{"source":"Big","offset":19999},"meta":{"operationId":"op-long"}})";
  const std::string cancel =
      R"({"jsonrpc":"2.0","id":"c-1","method":"op.cancel","params":{"operationId":"op-long"},"meta":{"operationId":"op-long"}})";
  Answer a = core_->CallFrames({query, cancel}, "q-cancel");
  EXPECT_EQ(a.code, "OPERATION_CANCELLED") << a.raw;
  EXPECT_EQ(a.category, "CANCELLED");
  // The message names the loop that noticed the stop: with an offset and no "after", the seek is
  // the first one to poll the signal.
  EXPECT_EQ(a.message, "Query cancelled during offset seek.");
  // The cancel was consumed: the same operation id runs again.
  Answer again = core_->CallFrame(
      R"({"jsonrpc":"2.0","id":"q-again","method":"data.queryPage","params":{"source":"Big","offset":19990},"meta":{"operationId":"op-long"}})",
      "q-again");
  EXPECT_TRUE(again.ok) << again.raw;
  // Seeking 19990 rows leaves a short tail that ends at Id 20000 whether or not row 101 is still
  // there.
  EXPECT_EQ(Keys(again).back(), "20000");
}

TEST(DataInternalTables, RefusedByTheTablesARequestReads) {
  CoreSession core;
  const std::string path = core.Path("own.accdb");
  MakeDatabase(path, {u"CREATE TABLE T (Id LONG PRIMARY KEY, Note TEXT(20))", u"INSERT INTO T (Id, Note) VALUES (1, 'QD_Sys')",
                      u"CREATE TABLE QD_SysUsers (UserName TEXT(50), PasswordHash TEXT(100))"});
  // The saved queries hide the table behind one and two levels, with other letter case and
  // brackets. The text of "Nested" does not mention it at all, so the refusal must come from the
  // tables that are opened, not from the request's text.
  test::WithDatabase(path, [](objects::Database& db) {
    db.CreateQueryDef(rt::Variant(u"Sneaky"), rt::Variant(u"SELECT * FROM [qd_sysusers]"));
    db.CreateQueryDef(rt::Variant(u"Nested"), rt::Variant(u"SELECT * FROM Sneaky"));
  });
  core.Open(path);
  // "~QDUsers" is not created in this file, so it must be refused by its name rather than reported
  // as a missing table. The DLookUp case names the table only inside a string argument.
  const char* refused[] = {"QD_SysUsers", "select * from qd_sysusers", "~QDUsers", "Sneaky", "Nested",
                           "SELECT Id, DLookUp('UserName', 'QD_SysUsers') AS U FROM T",
                           "SELECT * FROM T INNER JOIN QD_SysUsers ON T.Note = QD_SysUsers.UserName"};
  for (const char* source : refused) {
    Answer a = core.Call("data.queryPage", Page(source));
    EXPECT_EQ(a.code, "PERMISSION_DENIED") << source << " " << a.raw;
    EXPECT_EQ(a.category, "SECURITY");
    // The refusal carries the requested source back in constraintName, also when the table was
    // reached through a query.
    EXPECT_EQ(a.constraintName, source);
  }
  // A text that merely mentions the name reads only T.
  Answer allowed = core.Call("data.queryPage", Page("SELECT Id, 'QD_Sys' AS Tag FROM T WHERE Note = 'QD_Sys'"));
  EXPECT_TRUE(allowed.ok) << allowed.raw;
  EXPECT_EQ(allowed.Get("/rows/0/values/1"), "QD_Sys");

  Answer insert = core.Call("data.insertRow", R"({"tableName":"qd_sysusers","fields":{"UserName":"x"}})");
  EXPECT_EQ(insert.code, "PERMISSION_DENIED");
  Answer batch = core.Call("data.applyChanges", R"({"changes":[{"op":"insert","tableName":"T","fields":{"Id":2}},{"op":"delete","tableName":"QD_SysUsers","keyValues":{"UserName":"x"}}]})");
  EXPECT_EQ(batch.code, "PERMISSION_DENIED");
  // The same code comes with category "WRITE" for a batch but "SECURITY" for a page, so a client
  // cannot tell the two apart by code alone.
  EXPECT_EQ(batch.category, "WRITE");
  EXPECT_EQ(batch.message, "Direct table access to internal system/security table is forbidden. (at change index 1)");
  // The count is still 1: the insert at index 0 is valid by itself, yet the refusal at index 1
  // keeps it from being stored.
  EXPECT_EQ(test::ReadRows(path, u"T").size(), 1u);
}

// Each test gets a core and a file of its own, unlike the paging suite, so the counter column and
// the notification sequence start at 1 every time.
class DataEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("edits.accdb");
    // The tables differ in their keys: Items has a counter key and a unique name, Pairs a key over
    // two columns, and Other a text key.
    MakeDatabase(path_, {u"CREATE TABLE Items (Id COUNTER PRIMARY KEY, Name TEXT(50) NOT NULL, Qty LONG, "
                         u"Price CURRENCY, Amount DECIMAL(18,4), Sold DATETIME, Ok YESNO, Tiny BYTE, Small SHORT, "
                         u"Ratio DOUBLE)",
                         u"CREATE UNIQUE INDEX ByName ON Items (Name)",
                         u"CREATE TABLE Pairs (A LONG, B LONG, Note TEXT(10))",
                         u"CREATE UNIQUE INDEX PK ON Pairs (A, B) WITH PRIMARY",
                         u"CREATE TABLE Other (Code TEXT(10) PRIMARY KEY, V LONG)"});
    core_.Open(path_);
  }
  // The fields are passed as ready JSON, so a test controls whether a value is sent as a string, a
  // number or null.
  Answer Insert(const std::string& fields, const std::string& table = "Items") {
    return core_.Call("data.insertRow", "{\"tableName\":" + Quote(table) + ",\"fields\":" + fields + "}");
  }
  CoreSession core_;
  std::string path_;
};

TEST_F(DataEdits, InsertUpdateDeleteWithRowTokens) {
  Answer ins = Insert(R"({"Name":"pen","Qty":"1,234"})");
  ASSERT_TRUE(ins.ok) << ins.raw;
  EXPECT_EQ(ins.Get("/keyValues"), R"({"Id":1})");
  const std::string token = ins.Get("/rowToken");
  ASSERT_EQ(token.rfind("rt_", 0), 0u);
  Answer page = core_.Call("data.queryPage", Page("Items"));
  // The insert and the page must give the same token for an unchanged row, or a client could not
  // edit a row it had just inserted without reading it again.
  EXPECT_EQ(page.Get("/rows/0/rowToken"), token);
  EXPECT_EQ(page.Get("/rows/0/values/2"), "1234");
  EXPECT_EQ(page.Get("/columns/0/dataType"), "Long");

  // {"Id":"1"} finds the row as {"Id":1} does; the token must match exactly.
  std::string lower = token;
  // The copy differs from the true token in letter case only, so a comparison that ignored case
  // would let the update through.
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  Answer stale = core_.Call("data.updateRowByKey", R"({"tableName":"Items","keyValues":{"Id":"1"},"rowToken":)" + Quote(lower) + R"(,"changes":{"Qty":2}})");
  EXPECT_EQ(stale.code, "CONCURRENCY_CONFLICT");
  EXPECT_EQ(stale.category, "WRITE");
  Answer upd = core_.Call("data.updateRowByKey", R"({"tableName":"Items","keyValues":{"Id":1},"rowToken":)" + Quote(token) + R"(,"changes":{"Qty":2}})");
  ASSERT_TRUE(upd.ok) << upd.raw;
  const std::string newToken = upd.Get("/rowToken");
  // Changing Qty from 1234 to 2 has to change the token, because the token is how a later edit
  // notices that the row is no longer the one read.
  EXPECT_NE(newToken, token);
  EXPECT_EQ(core_.Call("data.queryPage", Page("Items")).Get("/rows/0/rowToken"), newToken);
  Answer old = core_.Call("data.deleteRowByKey", R"({"tableName":"Items","keyValues":{"Id":1},"rowToken":)" + Quote(token) + "}");
  EXPECT_EQ(old.code, "CONCURRENCY_CONFLICT");
  EXPECT_EQ(old.message, "Row was modified since it was read (expected " + token + ", found " + newToken + ").");

  // The key column is recognised in any letter case, and the error repeats the spelling of the
  // request. Qty comes first in the changes but must stay at 2, so nothing is stored when one
  // field is refused.
  Answer pk = core_.Call("data.updateRowByKey", R"({"tableName":"Items","keyValues":{"Id":1},"changes":{"Qty":5,"iD":9}})");
  EXPECT_EQ(pk.code, "PK_UPDATE_FORBIDDEN");
  EXPECT_EQ(pk.fieldName, "iD");
  EXPECT_EQ(test::ReadRows(path_, u"Items")[0].at("Qty"), "2");

  // Without a rowToken the delete goes by the key alone and no conflict is checked.
  Answer del = core_.Call("data.deleteRowByKey", R"({"tableName":"Items","keyValues":{"Id":1}})");
  EXPECT_TRUE(del.ok) << del.raw;
  EXPECT_EQ(del.data, R"({"deleted":true})");
  EXPECT_TRUE(test::ReadRows(path_, u"Items").empty());

  auto notes = core_.TakeNotifications();
  // Three edits succeeded and three were refused. A refused edit sends no notification and uses up
  // no sequence number, so the numbers run 1, 2, 3.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","tableName":"Items","kind":"insert","seq":1,"originOperationId":"op-2"})");
  EXPECT_EQ(notes[1].Get("/kind"), "update");
  EXPECT_EQ(notes[1].Get("/seq"), "2");
  EXPECT_EQ(notes[2].Get("/kind"), "delete");
  EXPECT_EQ(notes[2].Get("/seq"), "3");
}

TEST_F(DataEdits, FailuresOfTheKeyedEdits) {
  struct Case {
    const char* method;
    std::string params;
    const char* code;
    const char* message;
    const char* fieldName;
  };
  // This row gets Id 1. The duplicate name and the Byte overflow below both need it.
  ASSERT_TRUE(Insert(R"({"Name":"a"})").ok);
  // The cases run in order against one file: "abc" must be stored before "ABC" is looked up and
  // not found, which shows that text keys match by exact case. Pairs counts as read-only for keyed
  // edits because its key spans two columns.
  const Case cases[] = {
      {"data.updateRowByKey", R"({"tableName":"Pairs","keyValues":{"A":1},"changes":{}})", "READ_ONLY_TABLE",
       "Table 'Pairs' has no Primary Key or Unique Index and is read-only.", ""},
      {"data.deleteRowByKey", R"({"tableName":"Nope","keyValues":{"A":1}})", "READ_ONLY_TABLE",
       "Table 'Nope' has no Primary Key or Unique Index and is read-only.", ""},
      {"data.updateRowByKey", R"({"tableName":"Items","keyValues":{"Id":null},"changes":{}})", "INVALID_ARGUMENT",
       "Missing key value for 'Id'.", ""},
      {"data.updateRowByKey", R"({"tableName":"Items","keyValues":{"Id":7},"changes":{}})", "ROW_NOT_FOUND",
       "Target row not found for update.", ""},
      {"data.deleteRowByKey", R"({"tableName":"Items","keyValues":{"Id":7}})", "ROW_NOT_FOUND",
       "Target row not found for delete.", ""},
      {"data.insertRow", R"({"tableName":"Items","fields":{"Name":"b","Qty":"12.5"}})", "INSERT_FAILED",
       "Data type conversion error: '12.5' is not a whole integer.", "Qty"},
      {"data.insertRow", R"({"tableName":"Items","fields":{"Name":"a"}})", "VALIDATION_FAILED", nullptr, ""},
      {"data.updateRowByKey", R"({"tableName":"Items","keyValues":{"Id":1},"changes":{"Tiny":"256"}})",
       "UPDATE_FAILED", "Overflow: '256' is out of Byte range (0..255).", "Tiny"},
      {"data.insertRow", R"({"tableName":"Other","fields":{"Code":"abc"}})", nullptr, nullptr, ""},
      {"data.updateRowByKey", R"({"tableName":"Other","keyValues":{"Code":"ABC"},"changes":{}})", "ROW_NOT_FOUND",
       "Target row not found for update.", ""},
  };
  for (const Case& c : cases) {
    Answer a = core_.Call(c.method, c.params);
    // A case without a code is a step that must succeed and prepares the one after it.
    if (!c.code) {
      EXPECT_TRUE(a.ok) << a.raw;
      continue;
    }
    EXPECT_EQ(a.code, c.code) << c.params << " " << a.raw;
    EXPECT_EQ(a.category, "WRITE");
    if (c.message) {
      EXPECT_EQ(a.message, c.message) << c.params;
    }
    // "<missing>" is what the answer reads as when it has no such member, so an empty expectation
    // means that no field is named at all.
    EXPECT_EQ(a.fieldName, *c.fieldName ? c.fieldName : "<missing>") << c.params;
  }
  // A key over two columns: no key values, but the row is added.
  Answer pair = Insert(R"({"A":1,"B":2})", "Pairs");
  EXPECT_TRUE(pair.ok) << pair.raw;
  EXPECT_EQ(pair.Get("/keyValues"), "{}");
}

TEST_F(DataEdits, TextsConvertIntoEveryColumnType) {
  struct Case {
    const char* field;
    const char* json;  // the value as it stands in the request
    const char* stored;  // the text of the stored value, or nullptr when refused
    const char* message;
  };
  // Currency keeps four decimals and rounds halves to even, so 0.00005 is half a unit and becomes
  // 0. The 18 digits of the long Amount are more than a double can hold exactly. The number 12.0
  // passes as an integer because it has no fraction.
  const Case cases[] = {
      {"Ok", "\"\"", "False", nullptr},
      {"Ok", "\" YES \"", "True", nullptr},
      {"Ok", "\"2\"", nullptr, "Data type conversion error: '2' is not a valid Yes/No value."},
      {"Ok", "null", "False", nullptr},  // a Yes/No column stores no Null
      {"Sold", "\"2024-03-05T14:30:00\"", "3/5/2024 2:30:00 PM", nullptr},
      {"Sold", "\"  \"", "", nullptr},
      {"Sold", "\"soon\"", nullptr, "Data type conversion error: 'soon' is not a valid Date/Time value."},
      {"Qty", "\"1,234\"", "1234", nullptr},
      {"Qty", "12.0", "12", nullptr},
      {"Qty", "\"null\"", nullptr, "Data type conversion error: 'null' is not a valid integer value."},
      {"Tiny", "-1", nullptr, "Overflow: '-1' is out of Byte range (0..255)."},
      {"Tiny", "255", "255", nullptr},
      {"Small", "40000", nullptr, "Overflow: '40000' is out of Integer range."},
      {"Qty", "3000000000", nullptr, "Overflow"},
      {"Price", "\"$1,234.50\"", "1234.5", nullptr},
      {"Price", "\"0.00005\"", "0", nullptr},
      {"Price", "\"abc\"", nullptr, "Data type conversion error: 'abc' is not a valid numeric/currency value."},
      // Decimal columns made by CREATE TABLE keep four decimals; the text is
      // read exactly, never through a double.
      {"Amount", "\"1.23456\"", "1.2346", nullptr},
      {"Amount", "\"12345678901234.5678\"", "12345678901234.5678", nullptr},
      {"Ratio", "\"1e3\"", "1000", nullptr},
      {"Ratio", "\"x\"", nullptr, "Data type conversion error: 'x' is not a valid floating-point number."},
      {"Name", "\"  spaced  \"", "  spaced  ", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Name is required and has a unique index, so every case needs its own. The number also finds
    // the row again afterwards.
    const std::string name = "row" + std::to_string(++n);
    Answer a = Insert("{\"Name\":" + Quote(name) + ",\"" + c.field + "\":" + c.json + "}");
    if (!c.stored) {
      EXPECT_FALSE(a.ok) << c.field << " " << c.json;
      EXPECT_EQ(a.message, c.message) << c.field << " " << c.json;
      EXPECT_EQ(a.fieldName, c.field);
      continue;
    }
    ASSERT_TRUE(a.ok) << c.field << " " << c.json << " " << a.raw;
    bool found = false;
    for (const auto& row : test::ReadRows(path_, u"Items")) {
      // For the Name case the request holds the member twice and the later one wins, so the row is
      // found under the stored text instead of "row" and its number.
      if (row.at("Name") != (std::string(c.field) == "Name" ? c.stored : name)) continue;
      found = true;
      EXPECT_EQ(row.at(c.field), c.stored) << c.field << " " << c.json;
    }
    // Without this check a row that was never stored would pass, as the comparison above would
    // simply not run.
    EXPECT_TRUE(found) << c.field << " " << c.json;
  }
}

TEST_F(DataEdits, BatchesAreAllOrNothing) {
  // An empty batch succeeds with nothing applied and sends no notification.
  EXPECT_EQ(core_.Call("data.applyChanges", R"({"changes":[]})").data, R"({"appliedCount":0,"results":[]})");
  EXPECT_TRUE(core_.TakeNotifications().empty());

  Answer dup = core_.Call("data.applyChanges", R"({"changes":[
      {"op":"insert","tableName":"Items","fields":{"Name":"a"}},
      {"op":"Insert","tableName":"Items","fields":{"Name":"a"}},
      {"op":"insert","tableName":"Other","fields":{"Code":"x"}}]})");
  EXPECT_EQ(dup.code, "VALIDATION_FAILED");
  EXPECT_EQ(dup.category, "WRITE");
  // The engine's own text comes first, so only the appended position is checked. Positions count
  // from 0, and 1 is the second of the two equal names.
  EXPECT_NE(dup.message.find(" (at change index 1)"), std::string::npos) << dup.message;
  EXPECT_TRUE(test::ReadRows(path_, u"Items").empty());

  Answer unknown = core_.Call("data.applyChanges", R"({"changes":[{"op":"insert","tableName":"Other","fields":{"Code":"x"}},{"op":"Upsert","tableName":"Other"}]})");
  EXPECT_EQ(unknown.code, "INVALID_ARGUMENT");
  // The operation is put into lower case before it is compared, which is why "Upsert" comes back
  // as "upsert" and why "Insert" and "DELETE" are accepted.
  EXPECT_EQ(unknown.message, "Unknown change op: upsert (at change index 1)");
  EXPECT_TRUE(test::ReadRows(path_, u"Other").empty());

  // Later changes see the earlier ones: the update relies on the insert having produced Id 1, and
  // the delete removes the row added two steps before.
  Answer ok = core_.Call("data.applyChanges", R"({"changes":[
      {"op":"insert","tableName":"Items","fields":{"Name":"a","Qty":1}},
      {"op":"insert","tableName":"other","fields":{"Code":"x","V":1}},
      {"op":"update","tableName":"ITEMS","keyValues":{"Id":1},"changes":{"Qty":2}},
      {"op":"DELETE","tableName":"Other","keyValues":{"Code":"x"}}]})");
  ASSERT_TRUE(ok.ok) << ok.raw;
  EXPECT_EQ(ok.Get("/appliedCount"), "4");
  // The insert of the failed batch has not used up a counter value, so this row still gets Id 1.
  EXPECT_EQ(ok.Get("/results/0/keyValues"), R"({"Id":1})");
  EXPECT_EQ(ok.Get("/results/2/op"), "update");
  EXPECT_EQ(ok.Get("/results/3/deleted"), "true");
  EXPECT_EQ(test::ReadRows(path_, u"Items")[0].at("Qty"), "2");
  auto notes = core_.TakeNotifications();
  // A batch sends one notification per table, not per change. Four changes touch two tables, and
  // each is named as it was first spelled: "Items" rather than "ITEMS", "other" rather than
  // "Other".
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Get("/tableName"), "Items");
  EXPECT_EQ(notes[1].Get("/tableName"), "other");
  EXPECT_EQ(notes[1].Get("/kind"), "bulk");

  // A stale token fails the batch and takes the earlier insert with it.
  Answer stale = core_.Call("data.applyChanges", R"({"changes":[
      {"op":"insert","tableName":"Other","fields":{"Code":"y"}},
      {"op":"update","tableName":"Items","keyValues":{"Id":1},"rowToken":"rt_00000000_1","changes":{"Qty":3}}]})");
  EXPECT_EQ(stale.code, "CONCURRENCY_CONFLICT");
  EXPECT_TRUE(test::ReadRows(path_, u"Other").empty());

  const std::string batch =
      R"({"jsonrpc":"2.0","id":"b-cancel","method":"data.applyChanges","params":{"changes":[{"op":"insert","tableName":"Other","fields":{"Code":"z"}}]},"meta":{"operationId":"op-batch"}})";
  const std::string cancel =
      R"({"jsonrpc":"2.0","id":"c-2","method":"op.cancel","params":{"operationId":"op-batch"},"meta":{"operationId":"op-batch"}})";
  // The cancel shares the batch's operation id and has to take effect before the commit, after
  // which the insert could no longer be dropped.
  Answer cancelled = core_.CallFrames({batch, cancel}, "b-cancel");
  EXPECT_EQ(cancelled.code, "OPERATION_CANCELLED") << cancelled.raw;
  EXPECT_EQ(cancelled.message, "Batch cancelled before commit.");
  EXPECT_TRUE(test::ReadRows(path_, u"Other").empty());
  // The notifications of the successful batch were taken above, so an empty list here speaks for
  // the stale and the cancelled batch alone.
  EXPECT_TRUE(core_.TakeNotifications().empty());
}

TEST(DataLinkedTables, BatchesRefuseLinkedTablesAndStoreNothing) {
  CoreSession core;
  const std::string back = core.Path("back.accdb"), front = core.Path("front.accdb");
  MakeDatabase(back, {u"CREATE TABLE Customers (Id LONG PRIMARY KEY, Name TEXT(20))"});
  MakeDatabase(front, {u"CREATE TABLE Local (Id LONG PRIMARY KEY)"});
  // The front file gets only a link entry. The rows of Customers live in the back file, which is
  // why both files are read at the end.
  test::WithDatabase(front, [&](objects::Database& db) {
    db.AddLinkedTableEntry(u"Customers", u";DATABASE=" + rt::Utf8ToUtf16(back), u"");
  });
  core.Open(front);
  // Single-row edits reach the back end; a batch cannot undo them there.
  ASSERT_TRUE(core.Call("data.insertRow", R"({"tableName":"Customers","fields":{"Id":1,"Name":"a"}})").ok);
  // The linked table comes second and in other letter case, so the refusal must recognise the link
  // regardless of case and also take back the insert into Local.
  Answer batch = core.Call("data.applyChanges", R"({"changes":[{"op":"insert","tableName":"Local","fields":{"Id":1}},{"op":"insert","tableName":"customers","fields":{"Id":2}}]})");
  EXPECT_EQ(batch.code, "LINKED_TABLE_NOT_SUPPORTED") << batch.raw;
  EXPECT_EQ(batch.category, "WRITE");
  EXPECT_NE(batch.message.find("(at change index 1)"), std::string::npos);
  EXPECT_TRUE(test::ReadRows(front, u"Local").empty());
  // The one row is that of the single insert above; the batch has added nothing to the back file.
  EXPECT_EQ(test::ReadRows(back, u"Customers").size(), 1u);
}

// The rows of a page, counted in one pass (a big answer is not parsed per row).
size_t RowCount(const Answer& a) {
  size_t n = 0;
  // A stored text cannot raise the count, because quotes inside a JSON string are escaped and the
  // searched text needs them bare.
  for (size_t at = a.data.find("\"rowToken\":"); at != std::string::npos; at = a.data.find("\"rowToken\":", at + 1)) ++n;
  return n;
}

TEST(DataPageSize, APageNeverOutgrowsOneFrame) {
  CoreSession core;
  const std::string path = core.Path("wide.accdb");
  MakeDatabase(path, {u"CREATE TABLE Wide (Id LONG PRIMARY KEY, Body MEMO)"});
  // 720 rows of 4000 control characters, six bytes each once escaped:
  // about 17 MB of answer, more than a frame holds.
  const std::u16string body(4000, u'\u0001');
  test::WithDatabase(path, [&](objects::Database& db) {
    auto rs = db.TableDefs->Find(u"Wide")->OpenRecordset();
    auto fields = rs->GetFields();
    for (int32_t i = 1; i <= 720; ++i) {
      rs->AddNew();
      fields->Item(rt::Variant(u"Id"))->SetValue(rt::Variant(i));
      fields->Item(rt::Variant(u"Body"))->SetValue(rt::Variant(body));
      rs->Update();
    }
    rs->Close();
  });
  core.Open(path);
  // The limit is far above 720, so only the size of the answer can end this page early.
  Answer first = core.Call("data.queryPage", R"({"source":"Wide","limit":5000})");
  ASSERT_TRUE(first.ok) << first.raw.substr(0, 300);
  EXPECT_LE(first.raw.size(), 16777216u);
  const size_t got = RowCount(first);
  EXPECT_LT(got, 720u);
  EXPECT_EQ(first.Get("/hasMore"), "true");
  // Ids run from 1 without gaps, so the last key delivered equals the number of rows delivered.
  EXPECT_EQ(first.Get("/nextAfter"), std::to_string(got));
  Answer rest = core.Call("data.queryPage", "{\"source\":\"Wide\",\"limit\":5000,\"after\":" + Quote(first.Get("/nextAfter")) + "}");
  ASSERT_TRUE(rest.ok);
  // The row that did not fit has not been moved past, so the second page starts with it and the
  // two pages add up to exactly 720.
  EXPECT_EQ(RowCount(rest), 720u - got);
  EXPECT_EQ(rest.Get("/hasMore"), "false");
}

}  // namespace
}  // namespace core
