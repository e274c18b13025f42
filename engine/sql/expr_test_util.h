// Small fixtures for the evaluator tests: a cursor that owns its rows, and a
// SELECT stand-in that filters named tables with the WHERE evaluator.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/row_context.h"
#include "engine/sql/where_eval.h"

namespace sql::testing {

struct Table {
  std::vector<std::u16string> columns;
  RowSet rows;
};

// A cursor over a copy of a table's rows.
class OwnedCursor : public RowCursor {
 public:
  explicit OwnedCursor(Table t) : table_(std::move(t)), cursor_(table_.columns, table_.rows) {}
  int32_t ColumnCount() const override { return cursor_.ColumnCount(); }
  std::u16string ColumnName(int32_t i) const override { return cursor_.ColumnName(i); }
  std::optional<rt::Variant> FieldValue(std::u16string_view n) const override { return cursor_.FieldValue(n); }
  rt::Variant FieldValueAt(int32_t i) const override { return cursor_.FieldValueAt(i); }
  int32_t RecordCount() const override { return cursor_.RecordCount(); }
  bool Eof() const override { return cursor_.Eof(); }
  void MoveFirst() override { cursor_.MoveFirst(); }
  void MoveNext() override { cursor_.MoveNext(); }
  RowSetCursor& inner() { return cursor_; }

 private:
  Table table_;
  RowSetCursor cursor_;
};

// Answers "SELECT * FROM [name]" and "SELECT * FROM [name] WHERE c" (and, for
// subqueries, any text naming a known table after FROM) over fixed tables.
struct FakeDatabase {
  std::map<std::u16string, Table> tables;  // by upper-cased name
  ReferenceStore references;
  std::vector<std::u16string> statements;  // every text opened
  ExprContext ctx;

  FakeDatabase() {
    ctx.references = &references;
    ctx.openRecordset = [this](std::u16string_view sql) -> std::unique_ptr<RowCursor> {
      statements.emplace_back(sql);
      const std::u16string upper = rt::UpperCase(sql);
      const size_t from = upper.find(u" FROM ");
      if (from == std::u16string::npos) rt::Raise(3131, u"FakeDatabase", u"Syntax error in FROM clause.");
      size_t end = upper.find(u" WHERE ", from);
      std::u16string name = upper.substr(from + 6, end == std::u16string::npos ? std::u16string::npos : end - from - 6);
      std::erase(name, u'[');
      std::erase(name, u']');
      auto it = tables.find(rt::Trim(name));
      if (it == tables.end()) return nullptr;
      if (end == std::u16string::npos) return std::make_unique<OwnedCursor>(it->second);
      const std::u16string where(sql.substr(end + 7));
      Table kept{it->second.columns, {}};
      RowSetCursor all(it->second.columns, it->second.rows);
      for (all.MoveFirst(); !all.Eof(); all.MoveNext())
        if (EvaluateCondition(where, &all, ctx)) kept.rows.push_back(it->second.rows[all.Position()]);
      return std::make_unique<OwnedCursor>(std::move(kept));
    };
  }
};

inline rt::Variant N() { return rt::Variant::Null(); }
inline rt::Variant D(double d) { return rt::Variant(d); }
inline rt::Variant S(const char* s) { return rt::Variant(rt::U(s)); }

// "Type:text" of a value, for failure messages.
inline std::string Show(const rt::Variant& v) {
  std::u16string text;
  try {
    text = rt::ToText(v);
  } catch (const rt::Error&) {
  }
  return rt::Utf16ToUtf8(rt::TypeNameOf(v)) + ":" + rt::Utf16ToUtf8(text);
}

// Same kind and value; Decimals by value whatever their scale.
inline bool Same(const rt::Variant& a, const rt::Variant& b) {
  if (a.type() == rt::VarType::Decimal && b.type() == rt::VarType::Decimal) return a.decimal() == b.decimal();
  return a == b;
}

// Runs f and returns the error it raised; fails the test when it raises none.
template <class F>
rt::Error ErrorOf(F&& f) {
  try {
    f();
  } catch (const rt::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return rt::Error(0, {}, {});
}

}  // namespace sql::testing
