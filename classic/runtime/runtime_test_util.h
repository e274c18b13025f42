// Helpers of the form runtime's tests: a scratch database made by the engine,
// filled by SQL and made the classic window's open database, and recordsets
// opened on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "shell_core/shell_state.h"
#include "vba/session.h"

namespace classic::testing {

using storage::testing::Utf8;

struct ScratchDb {
  storage::testing::MemoryDir dir;
  objects::DatabasePtr db;
  vba::Session session;           // whose open database db is
  classic::ShellState shell{session};

  explicit ScratchDb(const std::vector<std::u16string>& statements) {
    auto engine = sql::NewEngine();
    db = engine->CreateDatabase(rt::U(dir / "runtime.accdb"));
    for (const auto& s : statements) Execute(s);
    session.SetDatabase(db);
  }
  ~ScratchDb() {
    session.SetDatabase(nullptr);
    db->Close();
  }
  void Execute(const std::u16string& sql) {
    rt::Arg args[] = {rt::Variant(sql)};
    db->Execute(args);
  }
  rt::Variant Open(const std::u16string& sql) {
    rt::Arg args[] = {rt::Variant(sql)};
    return db->OpenRecordset(args);
  }
};

// Orders(Id, Customer, Amount, Placed): rows 1..n, Amount i * 1.5, every
// fifth Customer Null.
inline std::vector<std::u16string> OrdersTable(int n) {
  std::vector<std::u16string> out = {
      u"CREATE TABLE Orders (Id LONG, Customer TEXT(50), Amount DOUBLE, Placed DATETIME)"};
  for (int i = 1; i <= n; ++i) {
    const std::u16string id = rt::U(std::to_string(i));
    const std::u16string customer = i % 5 == 0 ? u"Null" : u"'C" + rt::U(std::to_string(i % 3)) + u"'";
    out.push_back(u"INSERT INTO Orders (Id, Customer, Amount, Placed) VALUES (" + id + u", " + customer + u", " + id +
                  u" * 1.5, #2024-03-" + rt::U(std::to_string(1 + i % 28)) + u"#)");
  }
  return out;
}

}  // namespace classic::testing
