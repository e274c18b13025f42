// Fixtures of the SELECT executor tests: a database file with user tables
// and rows, opened through the engine with the SQL layer installed, and
// helpers to read results.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/text.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/table_persistence.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/catalog/record_writer.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/file_engine.h"

namespace sql::testing {

// The catalog writer fixtures (fresh files, descriptor builders).
using namespace catalog::testing;

// A column of a test table: Long (4), Double (7) or Text (10).
struct TestColumn {
  std::u16string name;
  int32_t type = 4;
};

struct TestTable {
  std::u16string name;
  std::vector<TestColumn> columns;
  std::vector<std::vector<rt::Variant>> rows;
  std::vector<std::u16string> indexed{};  // single-column indexes (the first one primary when primaryFirst)
  bool primaryFirst = false;
};

inline TableDescriptor DescriptorOf(const TestTable& t) {
  std::vector<Col> cols;
  int16_t fixedOffset = 0, varIndex = 0;
  for (const TestColumn& c : t.columns) {
    Col col;
    col.name = c.name;
    col.type = c.type;
    if (c.type == 10) {
      col.varIndex = varIndex++;
      col.length = 200;
      col.compressed = true;
    } else {
      col.fixed = true;
      col.fixedOffset = fixedOffset;
      col.length = c.type == 7 ? 8 : 4;
      fixedOffset = static_cast<int16_t>(fixedOffset + col.length);
    }
    cols.push_back(col);
  }
  TableDescriptor d = MakeTable(cols, t.name);
  for (size_t i = 0; i < t.indexed.size(); ++i) {
    const bool primary = t.primaryFirst && i == 0;
    AddIndex(d, MakeIndex(primary ? std::u16string(u"PrimaryKey") : t.indexed[i], {t.indexed[i]}, primary));
  }
  return d;
}

// A database file holding the tables, opened through the engine.
struct SelectDb {
  MemoryDir dir;
  std::string path;
  std::shared_ptr<objects::DBEngine> engine = std::make_shared<objects::DBEngine>();
  objects::DatabasePtr db;

  explicit SelectDb(const std::vector<TestTable>& tables) {
    InstallSqlLayer();
    path = FreshDatabase(dir);
    {
      OpenDb file(path);
      for (const TestTable& t : tables) {
        TableDescriptor d = DescriptorOf(t);
        catalog::PersistNewTableDef(file.Engine(), file.pages, d);
        d = storage::CatalogReader::ParseTableDef(file.Engine(), file.pages, d.TdefPage, d.Name);
        for (const auto& row : t.rows) {
          int32_t page = 0;
          int16_t slot = 0;
          rows::InsertRecord(file.Engine(), file.pages, d, row, page, slot, false);
        }
      }
    }
    db = engine->OpenDatabase(rt::U(path));
  }

  // A saved query known to the catalog collections (not written to the file).
  void AddQuery(const std::u16string& name, const std::u16string& sql) {
    auto q = std::make_shared<objects::QueryDef>();
    q->Bind(db, true);
    q->Name = name;
    q->SQL = sql;
    db->GetQueryDefs()->AddLoaded(q);
  }

  objects::RecordsetPtr Open(const std::u16string& statement) {
    rt::Variant v = OpenSelectRecordset(*db, statement);
    if (v.isNothing()) return nullptr;
    return std::dynamic_pointer_cast<objects::Recordset>(v.object());
  }
  objects::RecordsetPtr Open(const char* statement) { return Open(rt::U(statement)); }
};

// The rows of a recordset, each value as text ("Null" for Null), joined by "|".
inline std::vector<std::string> RowTexts(objects::Recordset& rs) {
  std::vector<std::string> out;
  const int32_t columns = static_cast<int32_t>(rs.Descriptor().Columns.size());
  if (rs.RecordCount() == 0) return out;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
    std::string line;
    for (int32_t i = 0; i < columns; ++i) {
      const rt::Variant v = rs.GetFieldValue(i);
      if (i) line += "|";
      line += v.isNull() ? std::string("Null") : rt::Utf16ToUtf8(rt::ToText(v));
    }
    out.push_back(line);
  }
  return out;
}

inline std::vector<std::string> ColumnNames(objects::Recordset& rs) {
  std::vector<std::string> out;
  for (const auto& c : rs.Descriptor().Columns) out.push_back(rt::Utf16ToUtf8(c.Name));
  return out;
}

inline rt::Variant V(int32_t v) { return rt::Variant(v); }
inline rt::Variant V(double v) { return rt::Variant(v); }
inline rt::Variant V(const char* s) { return rt::Variant(rt::U(s)); }
inline rt::Variant Nul() { return rt::Variant::Null(); }

}  // namespace sql::testing
