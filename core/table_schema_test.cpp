// The schema methods and the attachment store through the core over its
// socket: listing and describing tables, creating, altering and dropping
// tables and indexes with the register of attachment columns, the backup
// before schema changes, and files attached, listed and deleted.
#include "core/table_schema_methods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "automation/text.h"
#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// Pins the word table and its limits. Text sizes from 1 to 255 are kept, while 0, -3 and 300
// become 255. The auto-number flag wins over the word, so "text" with size 10 gives COUNTER, and
// attachments have a fixed size of 64.
TEST(TableSchema, MapColumnTypeWords) {
  struct Case {
    const char16_t* word;
    int32_t size;
    bool autoNumber;
    const char16_t* type;
  };
  const Case cases[] = {
      {u"", 0, false, u"TEXT(255)"},          {u" Short Text ", 50, false, u"TEXT(50)"},
      {u"text", 0, false, u"TEXT(255)"},      {u"varchar", 300, false, u"TEXT(255)"},
      {u"string", -3, false, u"TEXT(255)"},   {u"nvarchar", 255, false, u"TEXT(255)"},
      {u"shorttext", 1, false, u"TEXT(1)"},   {u"memo", 0, false, u"MEMO"},
      {u"Long Text", 0, false, u"MEMO"},      {u"longtext", 0, false, u"MEMO"},
      {u"ntext", 0, false, u"MEMO"},          {u"integer", 0, false, u"LONG"},
      {u"long integer", 0, false, u"LONG"},   {u"int", 0, false, u"LONG"},
      {u"int32", 0, false, u"LONG"},          {u"long", 0, false, u"LONG"},
      {u"short", 0, false, u"SHORT"},         {u"int16", 0, false, u"SHORT"},
      {u"smallint", 0, false, u"SHORT"},      {u"byte", 0, false, u"BYTE"},
      {u"tinyint", 0, false, u"BYTE"},        {u"single", 0, false, u"SINGLE"},
      {u"float", 0, false, u"SINGLE"},        {u"double", 0, false, u"DOUBLE"},
      {u"number", 0, false, u"DOUBLE"},       {u"numeric", 0, false, u"DOUBLE"},
      {u"decimal", 0, false, u"DOUBLE"},      {u"currency", 0, false, u"CURRENCY"},
      {u"money", 0, false, u"CURRENCY"},      {u"datetime", 0, false, u"DATETIME"},
      {u"date", 0, false, u"DATETIME"},       {u"Date/Time", 0, false, u"DATETIME"},
      {u"time", 0, false, u"DATETIME"},       {u"yesno", 0, false, u"YESNO"},
      {u"Yes/No", 0, false, u"YESNO"},        {u"boolean", 0, false, u"YESNO"},
      {u"bool", 0, false, u"YESNO"},          {u"bit", 0, false, u"YESNO"},
      {u"attachment", 0, false, u"TEXT(64)"}, {u"Attachments", 0, false, u"TEXT(64)"},
      {u"autonumber", 0, false, u"COUNTER"},  {u"counter", 0, false, u"COUNTER"},
      {u"text", 10, true, u"COUNTER"},        {u"whatever", 9, false, u"TEXT(255)"}};
  for (const Case& c : cases)
    EXPECT_EQ(rt::Utf16ToUtf8(MapColumnType(c.word, c.size, c.autoNumber)), rt::Utf16ToUtf8(c.type))
        << rt::Utf16ToUtf8(c.word);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own session
// and runs SetUp again; no test may rely on tables left by another.
class SchemaMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("schema.accdb");
    // The tables cover the key rules: Orders has a one-column primary key, Pairs a two-column
    // primary key beside a one-column unique index, and Qd_SysHidden has a mixed-case system
    // prefix. The file is complete before the core opens it.
    MakeDatabase(path_, {u"CREATE TABLE Orders (Id COUNTER PRIMARY KEY, Note TEXT(64))",
                         u"CREATE TABLE Pairs (A LONG, B LONG, U LONG)", u"CREATE UNIQUE INDEX PK ON Pairs (A, B) WITH PRIMARY",
                         u"CREATE UNIQUE INDEX ByU ON Pairs (U)",
                         u"CREATE TABLE Qd_SysHidden (X LONG)"});
    core_.Open(path_);
  }
  Answer Call(std::string_view method, const std::string& params) { return core_.Call(method, params); }
  CoreSession core_;
  // Kept so that tests can look for the backup beside the database and read its tables without
  // going through the core.
  std::string path_;
};

TEST_F(SchemaMethods, ListAndDescribeTables) {
  Answer list = Call("schema.listTables", "{}");
  ASSERT_TRUE(list.ok) << list.raw;
  std::string names;
  // Positions are walked until the lookup answers "<missing>", so the joined names check the order
  // of the tables and the absence of further ones in one comparison.
  for (int i = 0; list.Get(("/tables/" + std::to_string(i) + "/name").c_str()) != "<missing>"; ++i)
    names += list.Get(("/tables/" + std::to_string(i) + "/name").c_str()) + ";";
  EXPECT_EQ(names, "Orders;Pairs;") << list.data;
  EXPECT_EQ(list.Get("/tables/0/isLinked"), "false");
  EXPECT_EQ(list.Get("/tables/0/recordCount"), "0");
  Answer all = Call("schema.listTables", R"({"includeSystem":true})");
  // The search text needs name and isSystem side by side without blanks, so it depends on the
  // order in which HandleSchemaListTables writes its members.
  EXPECT_NE(all.data.find(R"("name":"MSysObjects","isSystem":true)"), std::string::npos);
  EXPECT_NE(all.data.find(R"("name":"Qd_SysHidden","isSystem":true)"), std::string::npos);

  // The key is the one the keyed edits use: the two-column primary key is
  // none, the one-column unique index is.
  Answer pairs = Call("schema.getTable", R"({"tableName":"pairs"})");
  ASSERT_TRUE(pairs.ok) << pairs.raw;
  // The table is called Pairs; the answer repeats the spelling of the request.
  EXPECT_EQ(pairs.Get("/name"), "pairs");
  EXPECT_EQ(pairs.Get("/editability"), "UniqueIndex");
  EXPECT_EQ(pairs.Get("/primaryKey"), R"(["U"])");
  // The two-column index gives no key but is still listed with its columns in index order.
  EXPECT_NE(pairs.data.find(R"("primary":true,"unique":true,"ignoreNulls":false,"fields":["A","B"])"),
            std::string::npos) << pairs.data;
  Answer orders = Call("schema.getTable", R"({"tableName":"Orders"})");
  EXPECT_EQ(orders.Get("/editability"), "PrimaryKey");
  EXPECT_EQ(orders.Get("/columns/0/autoNumber"), "true");
  EXPECT_EQ(orders.Get("/columns/1/dataType"), "Text");
  EXPECT_EQ(orders.Get("/columns/1/size"), "64");
  // An unset property is present as an empty text; a member left out would read "<missing>".
  EXPECT_EQ(orders.Get("/columns/1/caption"), "");
  Answer missing = Call("schema.getTable", R"({"tableName":"Nope"})");
  EXPECT_EQ(missing.code, "TABLE_NOT_FOUND");
}

TEST_F(SchemaMethods, CreateAlterDropTablesAndIndexes) {
  // The request mixes value forms on purpose: a padded table name, "1" as a true flag and "40" as
  // a size. The entry with an empty name is skipped, so 13 entries make 12 columns.
  Answer created = Call("schema.createTable", R"({"tableName":" Shop ","columns":[
      {"name":"Id","type":"long","autoNumber":true,"primaryKey":"1","required":true},
      {"name":"Name","type":"Short Text","size":"40","required":true},
      {"name":""},
      {"name":"Photo","type":"Attachment"},
      {"name":"Price","type":"money"},{"name":"Seen","type":"date"},{"name":"Ok","type":"yes/no"},
      {"name":"Qty","type":"int16"},{"name":"B","type":"tinyint"},{"name":"R","type":"float"},
      {"name":"D","type":"number"},{"name":"M","type":"memo"},{"name":"N","type":"integer"}]})");
  ASSERT_TRUE(created.ok) << created.raw;
  EXPECT_EQ(created.Get("/tableName"), "Shop");
  // Id is also marked required, yet gets no NOT NULL beside PRIMARY KEY, while Name does. Photo
  // becomes plain TEXT(64).
  EXPECT_EQ(created.Get("/ddl"),
            "CREATE TABLE [Shop] ([Id] COUNTER PRIMARY KEY, [Name] TEXT(40) NOT NULL, [Photo] TEXT(64), "
            "[Price] CURRENCY, [Seen] DATETIME, [Ok] YESNO, [Qty] SHORT, [B] BYTE, [R] SINGLE, [D] DOUBLE, [M] MEMO, "
            "[N] LONG)");
  Answer shop = Call("schema.getTable", R"({"tableName":"Shop"})");
  // The names read back are those of EngineTypeName and not the words of the statement: SHORT
  // comes back as "Integer" and LONG as "Long". Photo is "Attachment" because of the register.
  const char* types[] = {"Long", "Text", "Attachment", "Currency", "DateTime", "Boolean", "Integer", "Byte",
                         "Single", "Double", "Memo", "Long"};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(shop.Get(("/columns/" + std::to_string(i) + "/dataType").c_str()), types[i]) << i;
  EXPECT_EQ(shop.Get("/columns/1/nullable"), "false");
  // The query page must name the column type as the description does, although the engine holds a
  // text column.
  EXPECT_EQ(Call("data.queryPage", R"({"source":"Shop"})").Get("/columns/2/dataType"), "Attachment");
  EXPECT_TRUE(std::filesystem::exists(path_ + ".pre_ddl.bak"));

  // Existing tables are matched without regard to case, so "shop" collides with "Shop".
  EXPECT_EQ(Call("schema.createTable", R"({"tableName":"shop","columns":[{"name":"X"}]})").code,
            "TABLE_ALREADY_EXISTS");

  // The name inside the column object wins over columnName, the action word may have any case, and
  // the answer gives the table name as the catalog has it.
  Answer add = Call("schema.alterTable", R"({"tableName":"shop","action":"ADD","column":{"name":"Scan","type":"attachments","required":"TRUE"},"columnName":"Ignored"})");
  ASSERT_TRUE(add.ok) << add.raw;
  EXPECT_EQ(add.data, R"({"tableName":"Shop","action":"add","columnName":"Scan","altered":true})");
  // Columns 0 to 11 came from the creation, so the added one stands at 12.
  EXPECT_EQ(Call("schema.getTable", R"({"tableName":"Shop"})").Get("/columns/12/dataType"), "Attachment");
  // Photo is a text column for the engine before and after this call; what changes in the
  // description is that it no longer counts as an attachment column.
  Answer alter = Call("schema.alterTable", R"({"tableName":"Shop","action":"alterColumn","columnName":"Photo","type":"text","size":12.5})");
  ASSERT_TRUE(alter.ok) << alter.raw;
  EXPECT_EQ(Call("schema.getTable", R"({"tableName":"Shop"})").Get("/columns/2/dataType"), "Text");
  EXPECT_EQ(Call("schema.alterTable", R"({"tableName":"Shop","action":"rename","columnName":"Scan"})").message,
            "Unsupported action: rename (use addColumn, dropColumn, or alterColumn).");
  // The action word is accepted in lower case; the failure comes from the unknown column, whose
  // name is handed back in the error.
  Answer dropColumn = Call("schema.alterTable", R"({"tableName":"Shop","action":"dropcolumn","columnName":"Nope"})");
  EXPECT_EQ(dropColumn.code, "SCHEMA_ALTER_FAILED");
  EXPECT_EQ(dropColumn.fieldName, "Nope");

  Answer index = Call("schema.createIndex", R"({"tableName":"SHOP","indexName":"ByName","field":"Name","unique":true})");
  ASSERT_TRUE(index.ok) << index.raw;
  EXPECT_EQ(index.data, R"({"tableName":"Shop","indexName":"ByName","created":true})");
  Answer described = Call("schema.getTable", R"({"tableName":"Shop"})");
  EXPECT_NE(described.data.find(R"({"name":"ByName","primary":false,"unique":true)"), std::string::npos);
  // A failed index carries both names, the field and the index, so that the interface can point at
  // either input.
  Answer noField = Call("schema.createIndex", R"({"tableName":"Shop","indexName":"ByNope","field":"Nope"})");
  EXPECT_EQ(noField.code, "INDEX_CREATE_FAILED");
  EXPECT_EQ(noField.fieldName, "Nope");
  EXPECT_EQ(noField.constraintName, "ByNope");
  EXPECT_TRUE(Call("schema.dropIndex", R"({"tableName":"Shop","indexName":"ByName"})").ok);

  // The name is trimmed and matched without case, and the answer again has the catalog's spelling.
  Answer dropped = Call("schema.dropTable", R"({"tableName":" shop "})");
  ASSERT_TRUE(dropped.ok) << dropped.raw;
  EXPECT_EQ(dropped.data, R"({"tableName":"Shop","dropped":true})");
  EXPECT_EQ(Call("schema.getTable", R"({"tableName":"Shop"})").code, "TABLE_NOT_FOUND");

  // Six changes succeeded and left one notification each, in the order of the calls. The duplicate
  // table, the unknown action, the missing column and the failed index must leave none.
  auto notes = core_.TakeNotifications();
  std::string kinds;
  for (const auto& n : notes) kinds += n.Get("/kind") + "/" + n.Get("/tableName") + ";";
  EXPECT_EQ(kinds,
            "table.created/Shop;table.altered/Shop;table.altered/Shop;index.created/Shop;index.dropped/Shop;"
            "table.dropped/Shop;");
}

// Each request must be turned down while its arguments are checked, before the database is
// changed; the missing backup at the end shows that none got as far as a schema change.
TEST_F(SchemaMethods, RefusalsBeforeAnyStatement) {
  struct Case {
    const char* method;
    const char* params;
    const char* code;
    const char* message;  // nullptr: not checked
  };
  // The cases also fix which check comes first: without a table name, alterTable and createIndex
  // answer TABLE_NOT_FOUND and not INVALID_ARGUMENT. A "]" is refused because names are written
  // between brackets in the statement. System prefixes are refused in any case, as "msysMine" and
  // "MSYSObjects" show.
  const Case cases[] = {
      {"schema.createTable", R"({"tableName":"  "})", "INVALID_ARGUMENT", "tableName is required."},
      {"schema.createTable", R"({"tableName":"msysMine","columns":[{"name":"X"}]})", "FORBIDDEN", nullptr},
      {"schema.createTable", R"({"tableName":"A]B","columns":[{"name":"X"}]})", "INVALID_ARGUMENT", nullptr},
      {"schema.createTable", R"({"tableName":"T","columns":[{"name":"X]"}]})", "INVALID_ARGUMENT", nullptr},
      {"schema.createTable", R"({"tableName":"T","columns":[]})", "INVALID_ARGUMENT",
       "At least one column definition is required."},
      {"schema.createTable", R"({"tableName":"T","columns":["a","b"]})", "INVALID_ARGUMENT",
       "Could not parse columns[] array."},
      {"schema.createTable", R"({"tableName":"T","columns":[{"type":"text"}]})", "INVALID_ARGUMENT",
       "No valid column definitions found."},
      {"schema.alterTable", R"({"action":"add"})", "TABLE_NOT_FOUND", "Table not found: "},
      {"schema.alterTable", R"({"tableName":"Orders","action":"add"})", "INVALID_ARGUMENT",
       "Column name is required."},
      {"schema.alterTable", R"({"tableName":"Orders","action":"add","columnName":"a]"})", "INVALID_ARGUMENT",
       nullptr},
      {"schema.dropTable", R"({"tableName":"MSYSObjects"})", "FORBIDDEN", "Cannot drop system table: MSYSObjects"},
      {"schema.dropTable", R"({"tableName":"Nope"})", "TABLE_NOT_FOUND", "Table not found: Nope"},
      {"schema.createIndex", R"({})", "TABLE_NOT_FOUND", nullptr},
      {"schema.createIndex", R"({"tableName":"Orders","indexName":"I"})", "INVALID_ARGUMENT",
       "indexName and field are required."},
      {"schema.createIndex", R"({"tableName":"Orders","indexName":"I]","field":"Note"})", "INVALID_ARGUMENT",
       nullptr},
      {"schema.dropIndex", R"({"tableName":"Orders"})", "INVALID_ARGUMENT", "indexName is required."},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.method, c.params);
    // The parameters and the raw answer are added to the failure text, since the cases share this
    // one line.
    EXPECT_EQ(a.code, c.code) << c.params << " " << a.raw;
    if (c.message) {
      EXPECT_EQ(a.message, c.message) << c.params;
    }
  }
  // Checked once after the loop, because a backup made by any of the cases would still be there.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".pre_ddl.bak"));
}

TEST_F(SchemaMethods, NoBackupWhenTheApplicationSwitchesItOff) {
  // The setting must be saved before the first schema change. It is given as the text "FALSE", so
  // its case must not matter.
  ASSERT_TRUE(Call("app.saveConfig", R"({"config":{"autoBackupOnDdl":"FALSE"}})").ok);
  ASSERT_TRUE(Call("schema.createTable", R"({"tableName":"T","columns":[{"name":"X"}]})").ok);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".pre_ddl.bak"));
}

TEST_F(SchemaMethods, AttachmentsAddedListedAndPurged) {
  // Two attachment columns are needed to show later that dropping one of them leaves the files of
  // the other in place.
  ASSERT_TRUE(Call("schema.createTable", R"({"tableName":"Docs","columns":[{"name":"Id","type":"counter","primaryKey":true},{"name":"Files","type":"attachment"},{"name":"Other","type":"attachment"}]})").ok);
  // "hello" as Base64, split by a line break, and as a data URL.
  Answer first = Call("attach.add", R"({"tableName":"Docs","columnName":"Files","fileName":"a.txt","dataBase64":"aGVs\nbG8=","sizeBytes":99})");
  ASSERT_TRUE(first.ok) << first.raw;
  // The request claims 99 bytes; the answer has the 5 that were decoded, so the size sent by the
  // client is not used.
  EXPECT_EQ(first.Get("/sizeBytes"), "5");
  EXPECT_EQ(first.Get("/mimeType"), "application/octet-stream");
  // A request without a group key gets a generated one, which is kept here for the comparison and
  // the listing further down.
  const std::string key = first.Get("/groupKey");
  EXPECT_EQ(key.rfind("att_", 0), 0u);
  // The data URL has its padding left out: the seven characters "aGVsbG8" must still decode to
  // five bytes.
  Answer second = Call("attach.add", R"({"tableName":"Docs","columnName":"Files","fileName":"b.txt","dataBase64":"data:text/plain;base64,aGVsbG8"})");
  ASSERT_TRUE(second.ok) << second.raw;
  EXPECT_NE(second.Get("/groupKey"), key);
  // A given group key is kept as it is. The column is matched trimmed and without case, and "-_-_"
  // uses the URL form of the alphabet, where four characters make three bytes.
  Answer third = Call("attach.add", R"({"tableName":"docs","columnName":" OTHER ","fileName":"c.bin","groupKey":"g1","mimeType":"x/y","dataBase64":"-_-_"})");
  ASSERT_TRUE(third.ok) << third.raw;
  EXPECT_EQ(third.Get("/groupKey"), "g1");
  EXPECT_EQ(third.Get("/sizeBytes"), "3");
  EXPECT_EQ(Call("attach.add", R"({"tableName":"Docs"})").code, "INVALID_ARGUMENT");

  // Reads the stored rows from the file itself, so the check does not rest on the answers of the
  // core.
  auto rows = test::ReadRows(path_, u"QD_SysAttachments");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("SizeBytes"), "5");

  // The key is sent in upper case with blanks around it and must still find its group. The second
  // file has a key of its own, so no further item may appear.
  Answer list = Call("attach.list", "{\"groupKey\":" + Quote(" " + rt::Utf16ToUtf8(rt::UpperCase(rt::Utf8ToUtf16(key))) + " ") + "}");
  ASSERT_TRUE(list.ok) << list.raw;
  EXPECT_EQ(list.Get("/mode"), "qd");
  EXPECT_EQ(list.Get("/readOnly"), "false");
  EXPECT_EQ(list.Get("/items/0/fileName"), "a.txt");
  EXPECT_EQ(list.Get("/items/0/sizeBytes"), "5");
  EXPECT_EQ(list.Get("/items/1"), "<missing>");
  // A missing group key gives an empty list and not an error.
  EXPECT_EQ(Call("attach.list", "{}").data, R"({"mode":"qd","readOnly":false,"items":[]})");
  Answer got = Call("attach.get", "{\"attachmentId\":" + first.Get("/id") + "}");
  ASSERT_TRUE(got.ok) << got.raw;
  EXPECT_EQ(got.Get("/dataBase64"), "aGVsbG8=");  // the bytes of "hello", byte for byte
  EXPECT_EQ(got.Get("/native"), "false");
  // Stored without padding in its request, the file comes back with it, since the output is
  // encoded anew from the bytes.
  EXPECT_EQ(Call("attach.get", "{\"attachmentId\":" + second.Get("/id") + "}").Get("/dataBase64"), "aGVsbG8=");
  EXPECT_EQ(Call("attach.get", R"({"attachmentId":999})").message, "Attachment not found: 999");

  // Dropping a column purges its files; dropping the table purges the rest.
  ASSERT_TRUE(Call("schema.alterTable", R"({"tableName":"Docs","action":"drop","columnName":"Other"})").ok);
  // Of the three files, only the one added under " OTHER " goes, which also shows that it was
  // stored for the right column.
  EXPECT_EQ(test::ReadRows(path_, u"QD_SysAttachments").size(), 2u);
  Answer del = Call("attach.delete", "{\"attachmentId\":" + first.Get("/id") + "}");
  EXPECT_EQ(del.data, "{\"deleted\":true,\"id\":" + first.Get("/id") + "}");
  // Deleting an unknown number succeeds with "deleted" false, whereas a value that is no number is
  // refused as an invalid parameter.
  EXPECT_EQ(Call("attach.delete", R"({"attachmentId":999})").Get("/deleted"), "false");
  EXPECT_EQ(Call("attach.delete", R"({"attachmentId":"abc"})").code, "-32602");
  ASSERT_TRUE(Call("schema.dropTable", R"({"tableName":"Docs"})").ok);
  // After the single delete the second file was still stored, so an empty table here is the work
  // of dropTable.
  EXPECT_TRUE(test::ReadRows(path_, u"QD_SysAttachments").empty());
}

TEST_F(SchemaMethods, NativeAttachmentItemsAreReadFromTheirFlatTable) {
  // The name has the form that IsAttachmentFlatTableName accepts: "f_", 32 hexadecimal digits, "_"
  // and the column name. The requests below ask for "photo", so the column is matched without
  // case.
  const std::u16string flat = u"f_0123456789ABCDEF0123456789abcdef_Photo";
  // The flat table is written straight into the database file, since the core's own methods store
  // attachments elsewhere, in QD_SysAttachments.
  test::WithDatabase(path_, [&](objects::Database& db) {
    rt::Arg create[1] = {rt::Variant(u"CREATE TABLE [" + flat +
                                     u"] (_Photo LONG, FileName TEXT(50), FileType TEXT(10), FileData OLEOBJECT)")};
    db.Execute(rt::Args(create));
    auto rs = db.TableDefs->Find(flat)->OpenRecordset();
    auto fields = rs->GetFields();
    // Adds one row for a cell number. The values must be set between AddNew and Update, because
    // only Update stores the new row; the fields object is fetched once and serves for each row.
    auto add = [&](int32_t cell, const char16_t* name, std::vector<uint8_t> data) {
      rs->AddNew();
      fields->Item(rt::Variant(u"_Photo"))->SetValue(rt::Variant(cell));
      fields->Item(rt::Variant(u"FileName"))->SetValue(rt::Variant(name));
      fields->Item(rt::Variant(u"FileType"))->SetValue(rt::Variant(u"png"));
      fields->Item(rt::Variant(u"FileData"))->SetValue(rt::Variant::FromBytes(std::move(data)));
      rs->Update();
    };
    // A framed file of 30 bytes: byte 8 holds 12, so the content starts at 8 + 12 = 20 and runs to
    // 29, the ten letters "a" to "j".
    std::vector<uint8_t> framed(30, 0);
    framed[8] = 12;  // header length: the file starts at 20
    for (int i = 20; i < 30; ++i) framed[i] = static_cast<uint8_t>('a' + i - 20);
    // Copied after the content is filled in, so the two files differ in their first byte alone.
    std::vector<uint8_t> packed = framed;
    packed[0] = 1;  // compressed
    // The row of cell 6 stands between those of cell 5 on purpose: if items were counted without
    // filtering by cell, number 2 would give "other.png" and not "two.png".
    add(5, u"one.png", std::vector<uint8_t>{'x', 'y', 'z'});
    add(6, u"other.png", {1, 2});
    add(5, u"two.png", framed);
    add(5, u"three.png", packed);
    rs->Close();
  });
  auto get = [&](const std::string& more) {
    return Call("attach.get", R"({"tableName":"Orders","columnName":"photo","complexId":5)" + more + "}");
  };
  // Items are counted from 1, and an index below that, here -3, gives the first item.
  Answer one = get(R"(,"nativeIndex":-3)");
  ASSERT_TRUE(one.ok) << one.raw;
  // Three bytes are too few to hold a header, so they are returned unchanged as the file; "eHl6"
  // is "xyz".
  EXPECT_EQ(one.data, R"({"id":0,"fileName":"one.png","mimeType":"png","sizeBytes":3,"dataBase64":"eHl6","native":true,"aceCompressed":false})");
  Answer two = get(R"(,"nativeIndex":2)");
  // The size counts the content after the header: 30 - 20 = 10.
  EXPECT_EQ(two.Get("/sizeBytes"), "10");
  EXPECT_EQ(two.Get("/dataBase64"), "YWJjZGVmZ2hpag==");  // "abcdefghij"
  Answer three = get(R"(,"nativeIndex":3)");
  // Compressed content is reported by the flag and comes with empty data, so a reader must test
  // the flag before using the bytes.
  EXPECT_EQ(three.Get("/aceCompressed"), "true");
  EXPECT_EQ(three.Get("/dataBase64"), "");
  // Cell 5 has three rows, so number 4 is an error and does not fall back to the last item.
  EXPECT_EQ(get(R"(,"nativeIndex":4)").message, "Native attachment item not found.");
  // A cell number alone does not say which flat table to read; without table and column the
  // request is refused.
  Answer unresolved = Call("attach.get", R"({"complexId":5})");
  EXPECT_EQ(unresolved.message, "Native attachment source could not be resolved.");
  EXPECT_EQ(unresolved.constraintName, "<missing>");
}

}  // namespace
}  // namespace core
