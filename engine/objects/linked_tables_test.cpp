// Linked tables to a second database file: the catalog rows of a link, the
// back-end cache, and a missing back end.
#include <gtest/gtest.h>

#include "engine/objects/objects_test_util.h"

namespace objects::testing {
namespace {

// Finds the first row of type 6 with this name, ignoring case. An empty vector means there is no
// such link, which the tests use to check removal.
std::vector<rt::Variant> LinkRow(Database& db, std::u16string_view name) {
  for (auto& row : Rows(db, u"MSYSOBJECTS").rows)
    if (CatalogLong(Cell(db, u"MSYSOBJECTS", row, u"TYPE")) == 6 &&
        rt::TextEquals(CatalogText(Cell(db, u"MSYSOBJECTS", row, u"NAME")), name))
      return row;
  return {};
}

TEST(LinkedTables, RowsAreWrittenReadBackAndRemoved) {
  Scratch s;
  s.Create("back.accdb")->Close();
  DatabasePtr front = s.Create("front.accdb");
  const std::u16string back = s.Path("back.accdb");

  // The padded name must be stored trimmed, and the blank back-end name must fall back to it, so
  // both columns end up as Customers.
  front->AddLinkedTableEntry(u" Customers ", u";DATABASE=" + back, u"");
  // This connect text says more than the path, so unlike the first it has to be kept.
  front->InsertLinkedTableRow(u"Orders", u"  ;DATABASE=" + back + u";PWD=x  ", u"tblOrders");
  auto row = LinkRow(*front, u"Customers");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(Utf8(CatalogText(Cell(*front, u"MSYSOBJECTS", row, u"DATABASE"))), Utf8(back));
  // The connect text only named the path, which the Database column already holds.
  EXPECT_TRUE(Cell(*front, u"MSYSOBJECTS", row, u"CONNECT").isNull());
  EXPECT_EQ(Utf8(CatalogText(Cell(*front, u"MSYSOBJECTS", row, u"FOREIGNNAME"))), "Customers");
  EXPECT_EQ(CatalogLong(Cell(*front, u"MSYSOBJECTS", row, u"ID")), static_cast<int32_t>(0x80000008u));
  EXPECT_EQ(CatalogLong(Cell(*front, u"MSYSOBJECTS", row, u"PARENTID")), static_cast<int32_t>(0xF0000002u));
  row = LinkRow(*front, u"Orders");
  EXPECT_EQ(Utf8(CatalogText(Cell(*front, u"MSYSOBJECTS", row, u"CONNECT"))), ";DATABASE=" + Utf8(back) + ";PWD=x");
  // One above the id of the first link.
  EXPECT_EQ(CatalogLong(Cell(*front, u"MSYSOBJECTS", row, u"ID")), static_cast<int32_t>(0x80000009u));

  // After reopening, the links have to be rebuilt from their catalog rows.
  front->Close();
  front = s.Open("front.accdb");
  auto link = front->GetTableDefs()->Find(u"customers");
  ASSERT_TRUE(link);
  // The Null Connect column is turned back into full connect text from the stored path.
  EXPECT_EQ(Utf8(link->Connect), ";DATABASE=" + Utf8(back));
  EXPECT_EQ(Utf8(link->SourceTableName), "Customers");
  EXPECT_EQ(Utf8(front->GetTableDefs()->Find(u"Orders")->SourceTableName), "tblOrders");

  // Refreshing against the same values writes nothing; another back end rewrites the row.
  const auto bytes = ReadFileBytes(Utf8(front->Name));
  front->UpdateLinkedTableRow(u"Customers", u";DATABASE=" + back, u"Customers");
  // Comparing the whole file would expose even a changed update date.
  EXPECT_EQ(ReadFileBytes(Utf8(front->Name)), bytes);
  s.Create("back2.accdb")->Close();
  front->UpdateLinkedTableRow(u"Customers", u";DATABASE=" + s.Path("back2.accdb"), u"Clients");
  row = LinkRow(*front, u"Customers");
  EXPECT_EQ(Utf8(CatalogText(Cell(*front, u"MSYSOBJECTS", row, u"DATABASE"))), Utf8(s.Path("back2.accdb")));
  EXPECT_EQ(Utf8(CatalogText(Cell(*front, u"MSYSOBJECTS", row, u"FOREIGNNAME"))), "Clients");

  front->DeleteLinkedTableRow(u"customers");
  EXPECT_TRUE(LinkRow(*front, u"Customers").empty());
  // Deleting one link must leave the other in place.
  EXPECT_FALSE(LinkRow(*front, u"Orders").empty());
}

TEST(LinkedTables, ConnectValue) {
  const std::u16string path = u"/data/Back.accdb";
  // Keyword and path are compared without regard to case, so this text adds nothing to the path
  // and gives Null.
  EXPECT_TRUE(Database::GetCatalogConnectValue(u";database=/DATA/BACK.ACCDB", path).isNull());
  EXPECT_TRUE(Database::GetCatalogConnectValue(u" DATABASE=/data/Back.accdb ", path).isNull());
  EXPECT_TRUE(Database::GetCatalogConnectValue(u"   ", path).isNull());
  // Text that says something else is kept, with the outer blanks removed.
  EXPECT_EQ(Utf8(Database::GetCatalogConnectValue(u" ODBC;DSN=x ", path).str()), "ODBC;DSN=x");
  // The path runs from the keyword to the next semicolon and is trimmed; text without the keyword,
  // as below, is taken as a path whole.
  EXPECT_EQ(Utf8(ExtractDatabasePath(u"MS;database= /a/b.accdb ;PWD=1")), "/a/b.accdb");
  EXPECT_EQ(Utf8(ExtractDatabasePath(u" /plain/path ")), "/plain/path");
}

TEST(LinkedTables, BackendCacheAndMissingBackend) {
  Scratch s;
  s.Create("back.accdb")->Close();
  DatabasePtr front = s.Create("front.accdb");
  // A blank path gives a null pointer, not an error.
  EXPECT_EQ(front->GetOrOpenBackendDatabase(u"   "), nullptr);

  DatabasePtr b1 = front->GetOrOpenBackendDatabase(s.Path("back.accdb"));
  ASSERT_TRUE(b1);
  EXPECT_TRUE(b1->IsOpen);
  // The path is trimmed before the cache is searched, so the same object comes back.
  EXPECT_EQ(front->GetOrOpenBackendDatabase(u"  " + s.Path("back.accdb") + u" "), b1);
  b1->Close();  // closed through another reference: opened again
  DatabasePtr b2 = front->GetOrOpenBackendDatabase(s.Path("back.accdb"));
  // b1 is still held here, so a new object cannot reuse its address and pass for it.
  EXPECT_NE(b2, b1);
  EXPECT_TRUE(b2->IsOpen);
  // Passing true replaces the cached back end: a new one is opened and b2 is closed, though the
  // test still holds it.
  DatabasePtr b3 = front->GetOrOpenBackendDatabase(s.Path("back.accdb"), true);
  EXPECT_NE(b3, b2);
  EXPECT_FALSE(b2->IsOpen);

  // The front end may read its own pages again after the back end was used.
  EXPECT_TRUE(front->HasTableName(u"MSysACEs"));
  EXPECT_EQ(Rows(*b3, u"MSYSACES").rows.size(), 0u);

  // The cache entry is addressed by the upper-cased path.
  front->ReleaseBackendHandle(rt::UpperCase(s.Path("back.accdb")));
  EXPECT_FALSE(b3->IsOpen);
  // Releasing an unknown entry must do nothing.
  front->ReleaseBackendHandle(u"/no/such/entry");

  // A missing file raises an error that names the path, unlike the blank path above.
  ExpectError([&] { front->GetOrOpenBackendDatabase(s.Path("gone.accdb")); }, static_cast<int32_t>(0x80040BD0),
              u"Database.GetOrOpenBackendDatabase", u"Could not find file '" + s.Path("gone.accdb") + u"'.");
  // The entry was released above, so this opens the file again and gives Close a live back end to
  // shut.
  DatabasePtr b4 = front->GetOrOpenBackendDatabase(s.Path("back.accdb"));
  front->Close();  // closes its back ends
  EXPECT_FALSE(b4->IsOpen);
}

}  // namespace
}  // namespace objects::testing
