// Helpers of the object-layer tests: scratch databases made by this program
// and row access to their system tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/text.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/rows_test_fixture.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "sys/env.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace objects::testing {

using storage::testing::ExpectError;
using storage::testing::MemoryDir;
using storage::testing::ReadFileBytes;
using storage::testing::WriteFileBytes;
using sys::testing::ScopedEnv;

inline std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// An index over the named columns, for definitions held in memory; a
// primary key is unique as well.
using catalog::testing::MakeIndexDef;

// A recordset over the rows a table without pages holds in memory.
inline RecordsetPtr OpenMemoryTable(const std::shared_ptr<TableDef>& table) {
  auto rs = NewRecordset();
  rs->InitFromRows(nullptr, table->Descriptor, table->MemoryRows, nullptr, table);
  return rs;
}

// The installed blank templates of the build (both formats).
inline std::string InstalledTemplates() {
  return sys::GetEnv("QD_BINARY_DIR").value_or(".") + "/app/templates";
}

inline std::shared_ptr<TableDef> Sys(Database& db, std::u16string_view upper) { return db.TableDefs->Find(upper); }

inline CatalogRows Rows(Database& db, std::u16string_view upper) {
  return ReadCatalogRows(db, Sys(db, upper)->Descriptor);
}

inline rt::Variant Cell(Database& db, std::u16string_view table, const std::vector<rt::Variant>& row,
                        std::u16string_view upperColumn) {
  return row[static_cast<size_t>(ColumnOf(Sys(db, table)->Descriptor, upperColumn))];
}

// Adds n MSysACEs rows (object id `objectId`), enough for new data pages when n is large.
inline void AddAceRows(Database& db, int n, int32_t objectId, size_t sidBytes = 40) {
  auto t = Sys(db, u"MSYSACES");
  storage::TableDescriptor d = t->Descriptor;
  for (int i = 0; i < n; ++i) {
    std::vector<rt::Variant> row(d.Columns.size(), rt::Variant::Null());
    row[static_cast<size_t>(ColumnOf(d, u"ACM"))] = int32_t{i};
    row[static_cast<size_t>(ColumnOf(d, u"FINHERITABLE"))] = false;
    row[static_cast<size_t>(ColumnOf(d, u"OBJECTID"))] = objectId;
    row[static_cast<size_t>(ColumnOf(d, u"SID"))] = rt::Variant::FromBytes(std::vector<uint8_t>(sidBytes, 0x5A));
    InsertCatalogRow(db, d, row);
  }
  t->Descriptor = d;
}

// Deletes every MSysACEs row of that object id.
inline void DeleteAceRows(Database& db, int32_t objectId) {
  auto t = Sys(db, u"MSYSACES");
  storage::TableDescriptor d = t->Descriptor;
  CatalogRows all = ReadCatalogRows(db, d);
  const int c = ColumnOf(d, u"OBJECTID");
  for (size_t i = 0; i < all.rows.size(); ++i)
    if (CatalogLong(all.rows[i][static_cast<size_t>(c)]) == objectId) DeleteCatalogRow(db, d, all.locators[i]);
  t->Descriptor = d;
}

// Adds an MSysObjects row of the given type and name (under the parent id,
// with the DATABASE text of a link when one is given).
inline void AddObjectRow(Database& db, int16_t type, const std::u16string& name, int32_t id,
                         int32_t parentId = static_cast<int32_t>(0xF0000000u), const std::u16string& database = {},
                         int32_t flags = 0) {
  auto t = Sys(db, u"MSYSOBJECTS");
  storage::TableDescriptor d = t->Descriptor;
  std::vector<rt::Variant> row(d.Columns.size(), rt::Variant::Null());
  row[static_cast<size_t>(ColumnOf(d, u"ID"))] = id;
  row[static_cast<size_t>(ColumnOf(d, u"PARENTID"))] = parentId;
  row[static_cast<size_t>(ColumnOf(d, u"NAME"))] = name;
  row[static_cast<size_t>(ColumnOf(d, u"TYPE"))] = type;
  row[static_cast<size_t>(ColumnOf(d, u"FLAGS"))] = flags;
  row[static_cast<size_t>(ColumnOf(d, u"DATECREATE"))] = NowDate();
  row[static_cast<size_t>(ColumnOf(d, u"DATEUPDATE"))] = NowDate();
  if (!database.empty()) row[static_cast<size_t>(ColumnOf(d, u"DATABASE"))] = database;
  InsertCatalogRow(db, d, row);
  t->Descriptor = d;
}

// A fresh folder and an engine whose new databases come from the embedded
// template and run their statements through the SQL layer.
struct Scratch {
  MemoryDir dir;
  std::shared_ptr<DBEngine> engine = sql::NewEngine();
  std::u16string Path(const std::string& name) const { return rt::U(dir / name); }
  DatabasePtr Create(const std::string& name) { return engine->CreateDatabase(Path(name)); }
  DatabasePtr Open(const std::string& name) { return engine->OpenDatabase(Path(name)); }
};

// A database holding the user table "T" (Id Long, Name Text) with `rows` rows
// and three access rows of its own.
struct TableDb {
  Scratch s;
  DatabasePtr db;
  int32_t tdef = 0;

  explicit TableDb(int rows, const std::string& file = "t.accdb") {
    s.Create(file)->Close();
    auto bytes = ReadFileBytes(s.dir / file);
    tdef = static_cast<int32_t>(bytes.size() / 4096);
    const std::vector<rows::testing::Col> cols = {{u"Id", 4, true, 0, 0, 4}, {u"Name", 10, false, 0, 0, 200}};
    const auto def = rows::testing::TableDefPage(cols, tdef + 1);
    const auto map = rows::testing::MapPage();
    bytes.insert(bytes.end(), def.begin(), def.end());
    bytes.insert(bytes.end(), map.begin(), map.end());
    for (int32_t p : {tdef, tdef + 1}) bytes[4096 + 8 + p / 8] |= static_cast<uint8_t>(1u << (p % 8));  // in use
    WriteFileBytes(s.dir / file, bytes);
    db = s.Open(file);
    AddObjectRow(*db, 1, u"T", tdef);
    db->Close();
    db = s.Open(file);
    auto t = db->GetTableDefs()->Find(u"T");
    EXPECT_TRUE(t);
    storage::TableDescriptor d = t->Descriptor;
    for (int i = 0; i < rows; ++i)
      InsertCatalogRow(*db, d, {rt::Variant(int32_t{i}), rt::Variant(std::u16string(90, u'x'))});
    t->Descriptor = d;
    AddAceRows(*db, 3, tdef);
    AddAceRows(*db, 2, 4242);  // another object's rows
  }
  uint8_t PageType(int32_t p) {
    return storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, p)[0];
  }
  int AceRowsOf(int32_t id) {
    int n = 0;
    for (auto& row : Rows(*db, u"MSYSACES").rows) n += CatalogLong(Cell(*db, u"MSYSACES", row, u"OBJECTID")) == id;
    return n;
  }
  int ObjectRows(int16_t type, std::u16string_view name) {
    int n = 0;
    for (auto& row : Rows(*db, u"MSYSOBJECTS").rows)
      n += CatalogLong(Cell(*db, u"MSYSOBJECTS", row, u"TYPE")) == type &&
           rt::TextEquals(CatalogText(Cell(*db, u"MSYSOBJECTS", row, u"NAME")), name);
    return n;
  }
};

}  // namespace objects::testing
