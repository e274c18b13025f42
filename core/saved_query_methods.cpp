// The saved queries of the open database as the web interface manages them,
// and the checking and running of statements typed there. Every handler
// works through the database's QueryDefs, OpenRecordset and Execute; the two
// that change the catalog send schema.changed after their answer.
//
// query.validate never runs a statement that could write: a SELECT is opened
// to count its columns, any other text is prepared (kind, parts, tables and
// columns checked) without being run, so a malformed action query is
// reported as invalid. Statements run under the internal-table watch: one
// that reaches the program's own tables is refused.

#include <memory>
#include <string>

#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/statement_prepare.h"

namespace core {

namespace {

std::shared_ptr<objects::QueryDefs> Queries(app::CoreState& core) {
  auto queries = CoreDatabase(core)->GetQueryDefs();
  if (!queries) rt::Raise(rt::OnBase(3265), u"Database.QueryDefs");
  return queries;
}

// The query of that name; raises the collection's error when there is none.
std::shared_ptr<objects::QueryDef> QueryNamed(app::CoreState& core, const std::u16string& name) {
  auto query = Queries(core)->Item(rt::Variant(name));
  if (!query)
    rt::Raise(rt::OnBase(3265), u"QueryDefs.Item",
              u"Item not found in this collection: this database has no saved query '" + name +
                  u"'. Check the query's name (query.list gives the names).");
  return query;
}

// Queries the program or the engine keep for themselves.
bool IsHiddenQueryName(std::u16string_view name) {
  return name.starts_with(u"~") || (name.size() >= 4 && rt::TextEquals(name.substr(0, 4), u"MSys"));
}

}  // namespace

void HandleQueryList(const MethodCall& call) {
  app::CoreState& core = call.Core();
  try {
    auto queries = Queries(core);
    const int32_t count = queries->Count();
    std::u16string list;
    for (int32_t i = 0; i < count; ++i) {
      auto query = queries->Item(rt::Variant(i));
      if (!query || IsHiddenQueryName(query->Name)) continue;
      if (!list.empty()) list += u',';
      list += u"{\"name\":" + app::JsonQuoted(query->Name) + u"}";
    }
    call.Result(u"{\"queries\":[" + list + u"]}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"QUERY_ERROR", e.number, u"QUERY", e.description);
  }
}

void HandleQueryGetDef(const MethodCall& call) {
  app::CoreState& core = call.Core();
  // The name as received: blanks around it are part of it.
  const std::u16string name = call.Param(u"queryName");
  try {
    auto query = QueryNamed(core, name);
    call.Result(u"{\"name\":" + app::JsonQuoted(query->Name) + u",\"sql\":" + app::JsonQuoted(query->SQL) + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"QUERY_NOT_FOUND", e.number, u"QUERY", e.description);
  }
}

void HandleQuerySaveDef(const MethodCall& call) {
  app::CoreState& core = call.Core();
  std::u16string name = rt::Trim(call.Param(u"queryName"));
  if (name.empty()) name = rt::Trim(call.Param(u"name"));
  const std::u16string sqlText = rt::Trim(call.Param(u"sql"));
  if (name.empty() || sqlText.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"queryName and sql are required.");
    return;
  }
  bool existed = false;
  try {
    auto queries = Queries(core);
    if (auto query = queries->Find(name)) {
      existed = true;
      query->SetSQL(sqlText);
    } else {
      CoreDatabase(core)->CreateQueryDef(rt::Variant(name), rt::Variant(sqlText));
    }
    call.Result(u"{\"name\":" + app::JsonQuoted(name) + u",\"saved\":true}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"QUERY_SAVE_FAILED", e.number, u"QUERY", e.description);
    return;
  }
  EmitSchemaChanged(core, name, existed ? u"query.updated" : u"query.created");
}

void HandleQueryDeleteDef(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string name = rt::Trim(call.Param(u"queryName"));
  try {
    // The collection's Delete passes over a name it does not hold; the
    // lookup first makes a missing query an error.
    const std::u16string stored = QueryNamed(core, name)->Name;
    Queries(core)->Delete(stored);
    call.Result(u"{\"name\":" + app::JsonQuoted(name) + u",\"deleted\":true}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"QUERY_DELETE_FAILED", e.number, u"QUERY", e.description);
    return;
  }
  EmitSchemaChanged(core, name, u"query.deleted");
}

void HandleQueryValidate(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string sqlText = rt::Trim(call.Param(u"sql"));
  if (sqlText.empty()) {
    call.Result(u"{\"valid\":false,\"message\":\"Empty SQL statement.\"}");
    return;
  }
  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  try {
    if (rt::UpperCase(sqlText.substr(0, 6)) == u"SELECT") {
      rs = watch.Run([&] { return OpenTable(*CoreDatabase(core), sqlText); });
      const int32_t columns = rs->GetFields()->Count();
      CloseQuietly(rs);
      call.Result(u"{\"valid\":true,\"kind\":\"SELECT\",\"columnCount\":" + rt::IntToText(columns) + u"}");
      return;
    }
    watch.Run([&] { sql::PrepareStatement(*CoreDatabase(core), sqlText); });
    call.Result(u"{\"valid\":true,\"kind\":\"COMMAND\"}");
  } catch (...) {
    rt::Error e = app::ErrorFromException(std::current_exception());
    CloseQuietly(rs);
    if (watch.Tripped()) e = rt::Error(3033, u"QuorindaleCore", std::u16string(kInternalTableMessage));
    call.Result(u"{\"valid\":false,\"nativeCode\":" + rt::IntToText(e.number) + u",\"message\":" +
                app::JsonQuoted(e.description) + u"}");
  }
}

void HandleQueryExecuteCommand(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string sqlText = rt::Trim(call.Param(u"sql"));
  // A text with no statement in it (empty, blanks, comments and separators
  // only) runs nothing: it is refused rather than answered as executed.
  bool noStatement = sqlText.empty();
  if (!noStatement) {
    rt::IgnoreErrors(u"an unclosed comment is left to the engine, whose answer below names it", [&] {
      const std::u16string bare = sql::SqlParser::StripSqlComments(sqlText);
      noStatement = bare.find_first_not_of(u" \t\r\n\f\v;") == std::u16string::npos;
    });
  }
  if (noStatement) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"sql is required: give the action or definition statement to run (INSERT, UPDATE, DELETE, "
               u"CREATE, ALTER or DROP).");
    return;
  }
  InternalTableWatch watch;
  try {
    auto db = CoreDatabase(core);
    watch.Run([&] { ExecuteSql(*db, sqlText); });
    call.Result(u"{\"executed\":true,\"recordsAffected\":" + rt::IntToText(db->RecordsAffected) + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (watch.Tripped()) {
      call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage);
      return;
    }
    call.Error(u"SQL_EXECUTE_FAILED", e.number, u"SQL", e.description);
  }
}

}  // namespace core
