// Database.Execute: prepares the statement text, applies the read-only guard
// and the design lock, and hands the text to the executor its leading words
// name. One call runs one statement.
#include <utility>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

void RunPrepared(objects::Database& db, PreparedRowStatement& statement) {
  switch (statement.kind) {
    case PreparedRowStatement::Kind::Insert: return ExecuteInsertInto(db, statement);
    case PreparedRowStatement::Kind::Update: return ExecuteUpdate(db, statement);
    case PreparedRowStatement::Kind::Delete: return ExecuteDelete(db, statement);
  }
}

// Drops the prepared statements made against definitions the statement
// changed when it goes out of scope: a definition statement changes the
// schema, also when it fails part-way.
struct SchemaChangeScope {
  objects::Database& db;
  ~SchemaChangeScope() { db.DropStaleStatements(); }
};

}  // namespace

std::u16string PrepareStatementText(std::u16string_view query) {
  std::u16string text = SqlParser::StripSqlComments(rt::Trim(query));
  if (!text.empty() && text.back() == u';') {
    text.pop_back();
    text = rt::Trim(text);
  }
  return text;
}

void ExecuteStatement(objects::Database& db, std::u16string_view query) {
  // A row statement run before is not read again.
  if (db.PreparedStatements) {
    if (std::shared_ptr<PreparedRowStatement> hit = DatabaseStatementCache(db).Find(query)) {
      db.EnsureWritable(u"Execute");
      return RunPrepared(db, *hit);
    }
  }
  RefuseRunawayStatement(query, kExecuteSource);
  // A row statement of the shape of one run before, with other numbers or
  // literal items.
  // The shape is read into storage the cache keeps from one statement to
  // the next; it is not used once the statement runs.
  StatementShape ownShape;
  StatementShape& shape = db.PreparedStatements ? DatabaseStatementCache(db).ShapeScratch() : ownShape;
  const bool shaped = ReadInsertShape(query, shape) || ReadDeleteShape(query, shape) || ReadUpdateShape(query, shape);
  if (shaped && db.PreparedStatements) {
    std::shared_ptr<PreparedRowStatement> hit = DatabaseStatementCache(db).FindShape(shape.Key);
    // A DELETE or UPDATE of a known shape runs the first text's statement
    // with its own numbers.
    if (hit && hit->kind != PreparedRowStatement::Kind::Insert) {
      db.EnsureWritable(u"Execute");
      if (std::shared_ptr<PreparedRowStatement> mine = KeyedStatementOfShape(*hit, query, shape, StatementContext(db)))
        return RunPrepared(db, *mine);
      hit = nullptr;
    }
    if (hit) {
      db.EnsureWritable(u"Execute");
      std::vector<PreparedValue> values = std::exchange(hit->ShapeValues, {});
      values.resize(shape.Literals.size());
      for (size_t i = 0; i < values.size(); ++i) ReadPreparedValue(shape.Literals[i], values[i]);
      ExecuteInsertInto(db, *hit, values);
      hit->ShapeValues = std::move(values);
      return;
    }
  }
  const std::u16string statement = PrepareStatementText(query);
  if (statement.empty()) return;
  // The statement's kind by its first words, compared without regard to
  // case, width and kana.
  if (StartsWithWords(statement, u"TRANSFORM ", true))
    rt::Raise(rt::OnBase(3075), kExecuteSource, std::u16string(kCrosstabRefusal));
  SqlParser::RefuseSecondStatement(statement, kExecuteSource);
  const int32_t kind = StatementKindOf(statement, true);

  const bool isDdl = kind >= kSqlCreateTable && kind <= kSqlDropIndex;
  if (isDdl || kind == kSqlInsert || kind == kSqlUpdate || kind == kSqlDelete) db.EnsureWritable(u"Execute");
  if (isDdl && db.IsCompiledLocked)
    rt::Raise(rt::OnBase(3033), kExecuteSource,
              u"Design access denied: DDL statements are disabled in compiled application packages.");

  std::shared_ptr<PreparedRowStatement> prepared;
  if (kind == kSqlInsert) prepared = std::make_shared<PreparedRowStatement>(PrepareInsert(statement));
  else if (kind == kSqlUpdate) prepared = std::make_shared<PreparedRowStatement>(PrepareUpdate(statement));
  else if (kind == kSqlDelete) prepared = std::make_shared<PreparedRowStatement>(PrepareDelete(statement));
  if (prepared) {
    // Its expressions are read now: a statement whose text is at fault is
    // refused before any row is read, and is not kept.
    prepared->CompileFor(StatementContext(db));
    NoteRead(db, prepared->Table, prepared->Reads);
    DatabaseStatementCache(db).Keep(query, prepared);
    if (shaped && (ShapeFits(*prepared, shape) || KeyedShapeFits(*prepared, shape)))
      DatabaseStatementCache(db).KeepShape(shape.Key, prepared);
    return RunPrepared(db, *prepared);
  }

  const SchemaChangeScope schemaChange{db};
  switch (kind) {
    case kSqlCreateTable: return ExecuteCreateTable(db, statement);
    case kSqlDropTable: return ExecuteDropTable(db, GetBareName(std::u16string_view(statement).substr(11)));
    case kSqlAlterTable: return ExecuteAlterTable(db, statement);
    case kSqlCreateIndex: return ExecuteCreateIndex(db, statement);
    case kSqlDropIndex: return ExecuteDropIndex(db, statement);
    default: break;
  }

  rt::Raise(rt::OnBase(3129), kExecuteSource,
            u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'SELECT', 'UPDATE', or DDL statement: " +
                statement.substr(0, 80));
}

void ExecuteSql(objects::Database& db, std::u16string_view query) {
  rt::Arg a[] = {rt::Variant(std::u16string(query))};
  db.Execute(rt::Args(a));
}

void ExecuteStatementMember(objects::Database& db, rt::Args args) {
  ExecuteStatement(db, rt::ToText(rt::RequiredArg(args, 0, kExecuteSource)));
}

}  // namespace sql
