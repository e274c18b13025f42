// sql.describe opens the statement to learn its columns, then decides from
// the statement's clauses whether its rows map one to one onto one table's
// rows: a join (JOIN anywhere in FROM, or several FROM items), grouping,
// DISTINCT or UNION make it read-only; otherwise it is updatable when the
// first FROM table has a one-column key (GetKeyFields), and every result
// column but that key may be written back. Keywords are found by the
// engine's clause scanner, so line breaks count as word boundaries and
// quoted texts, bracketed names and comments are never searched.

#include <algorithm>
#include <memory>
#include <string>

#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/table_lookup.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"

namespace core {

namespace {

// How the statement reads its rows, from its clauses.
struct SelectShape {
  bool join = false;
  bool grouped = false;
  std::u16string targetTable;  // the first table after FROM; "" for none or a subquery
};

SelectShape ShapeOf(std::u16string_view sqlText) {
  SelectShape shape;
  const sql::SqlStatementParts parts = sql::SqlParser::ClassifySqlStatement(sqlText);
  if (parts.Kind != sql::kSqlSelect) {
    // A crosstab or parenthesised text: nothing to write back through.
    shape.grouped = true;
    return shape;
  }
  shape.grouped = !rt::Trim(parts.GroupByText).empty() || parts.Distinct ||
                  sql::FindTopLevelKeyword(parts.Text, u"UNION") > 0;
  std::u16string from = parts.FromText;
  if (const int32_t u = sql::FindTopLevelKeyword(from, u"UNION"); u > 0) from.resize(static_cast<size_t>(u - 1));
  from = sql::StripOuterParens(from);
  shape.join = sql::FindTopLevelKeyword(from, u"JOIN") > 0 || sql::SplitCommaList(from).size() > 1;
  // Nested joins open with parentheses; the first source follows them.
  size_t start = 0;
  while (start < from.size() && (from[start] == u'(' || from[start] == u' ' || from[start] == u'\t' ||
                                 from[start] == u'\r' || from[start] == u'\n'))
    ++start;
  std::u16string rest = from.substr(start);
  std::replace(rest.begin(), rest.end(), u'\t', u' ');
  const std::u16string first = ExtractFromTable(u" FROM " + rest);
  if (!rt::TextEquals(first, u"SELECT")) shape.targetTable = first;
  return shape;
}

}  // namespace

void HandleSqlDescribe(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string sqlText = rt::Trim(call.Param(u"sql"));
  if (sqlText.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"Missing sql parameter.");
    return;
  }
  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = watch.Run([&] { return OpenTable(*CoreDatabase(core), sqlText); });
    const SelectShape shape = ShapeOf(sqlText);
    std::u16string key;
    if (!shape.join && !shape.grouped && !shape.targetTable.empty()) key = GetKeyFields(core, shape.targetTable);
    const bool updatable = !key.empty();

    auto fields = rs->GetFields();
    const int32_t count = fields->Count();
    std::u16string columns, writable;
    for (int32_t i = 0; i < count; ++i) {
      auto field = fields->Item(rt::Variant(i));
      if (!field) rt::Raise(rt::OnBase(3265), u"Fields.Item");
      const std::u16string name = field->Name;
      if (i > 0) columns += u',';
      columns += u"{\"name\":" + app::JsonQuoted(name) + u",\"dataType\":\"" + EngineTypeName(field->Type) +
                 u"\",\"size\":" + rt::IntToText(field->Size) + u"}";
      if (updatable && !rt::TextEquals(name, key)) {
        if (!writable.empty()) writable += u',';
        writable += app::JsonQuoted(name);
      }
    }
    CloseQuietly(rs);
    call.Result(u"{\"columns\":[" + columns + u"],\"isJoin\":" + app::JsonBool(shape.join) + u",\"isUpdatable\":" +
                app::JsonBool(updatable) + u",\"targetTable\":" +
                (shape.targetTable.empty() ? std::u16string(u"null") : app::JsonQuoted(shape.targetTable)) +
                u",\"primaryKey\":[" + (key.empty() ? std::u16string() : app::JsonQuoted(key)) +
                u"],\"updatableFields\":[" + writable + u"]}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    CloseQuietly(rs);
    if (watch.Tripped()) {
      call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage);
      return;
    }
    call.Error(u"SQL_ERROR", e.number, u"SQL", e.description);
  }
}

}  // namespace core
