#include "engine/sql/database_services.h"

#include <memory>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/table_persistence.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/domain_functions.h"
#include "engine/sql/msys_queries.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/recordset_cursor.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/saved_query_upkeep.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/where_eval.h"

namespace sql {

namespace {

// The recordset a by-name argument holds, or null (Nothing, missing, no recordset).
objects::Recordset* RecordsetArg(rt::Args a, size_t i) {
  const rt::Variant& v = rt::OptionalArg(a, i);
  if (!v.isObject() || v.isNothing()) return nullptr;
  return dynamic_cast<objects::Recordset*>(v.object().get());
}

// Runs fn with a cursor over the recordset argument i (null when none).
template <class Fn>
rt::Variant WithRows(objects::Database& db, rt::Args a, size_t i, Fn fn) {
  const ExprContext ctx = DatabaseExprContext(db);
  objects::Recordset* rs = RecordsetArg(a, i);
  if (!rs) return fn(static_cast<RowCursor*>(nullptr), ctx);
  RecordsetCursor cursor(*rs);
  return fn(static_cast<RowCursor*>(&cursor), ctx);
}

std::u16string TextAt(rt::Args a, size_t i, std::u16string_view source) {
  return rt::ToText(rt::RequiredArg(a, i, source));
}

// ---- Scanner and evaluator members answered by name on a Database ----

using M = rt::DispatchTable<objects::Database>;

// The eight statement executors take the statement text (DROP TABLE: the name).
template <rt::MemberName Name, void (*Fn)(objects::Database&, const std::u16string&)>
M::Member Statement() {
  return M::Sub(Name.view(), [](objects::Database& d, rt::Args a) {
    Fn(d, TextAt(a, 0, u"Database." + std::u16string(Name.view())));
  });
}

std::vector<rt::Variant> TextList(std::vector<std::u16string> parts) {
  std::vector<rt::Variant> out;
  for (auto& p : parts) out.emplace_back(std::move(p));
  return out;
}

}  // namespace

const rt::DispatchTable<objects::Database>& DatabaseSqlMembers() {
  static const M table(u"", {
      M::Method(u"ParseSqlLiteral",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return ParseSqlLiteral(TextAt(a, 0, u"Database.ParseSqlLiteral"));
                }),
      M::Method(u"FindTopLevelKeyword",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  constexpr std::u16string_view src = u"Database.FindTopLevelKeyword";
                  return FindTopLevelKeyword(TextAt(a, 0, src), TextAt(a, 1, src));
                }),
      M::Method(u"FindTopLevelAnd",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return FindTopLevelAnd(TextAt(a, 0, u"Database.FindTopLevelAnd"));
                }),
      M::Method(u"FindSqlComparisonOperator",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  constexpr std::u16string_view src = u"Database.FindSqlComparisonOperator";
                  return FindSqlComparisonOperator(TextAt(a, 0, src), TextAt(a, 1, src));
                }),
      M::Method(u"SplitTopLevelCommas",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return rt::Array::FromList(TextList(SplitTopLevelCommas(TextAt(a, 0, u"Database.SplitTopLevelCommas"))),
                                             rt::VarType::String);
                }),
      M::Method(u"SplitCommaList",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return rt::Array::FromList(TextList(SplitCommaList(TextAt(a, 0, u"Database.SplitCommaList"))),
                                             rt::VarType::String);
                }),
      M::Sub(u"ParseTableReference",
             [](objects::Database&, rt::Args a) {
               std::u16string name, alias;
               ParseTableReference(TextAt(a, 0, u"Database.ParseTableReference"), name, alias);
               if (a.size() > 1) a[1].assign(name);
               if (a.size() > 2) a[2].assign(alias);
             }),
      M::Sub(u"SplitAsAlias",
             [](objects::Database&, rt::Args a) {
               std::u16string expression, alias;
               SplitAsAlias(TextAt(a, 0, u"Database.SplitAsAlias"), expression, alias);
               if (a.size() > 1) a[1].assign(expression);
               if (a.size() > 2) a[2].assign(alias);
             }),
      M::Method(u"ToCompareKey",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return ToCompareKey(rt::RequiredArg(a, 0, u"Database.ToCompareKey"));
                }),
      Statement<u"ExecuteInsertInto", &ExecuteInsertInto>(),
      Statement<u"ExecuteUpdate", &ExecuteUpdate>(),
      Statement<u"ExecuteDelete", &ExecuteDelete>(),
      Statement<u"ExecuteCreateTable", &ExecuteCreateTable>(),
      Statement<u"ExecuteDropTable", &ExecuteDropTable>(),
      Statement<u"ExecuteAlterTable", &ExecuteAlterTable>(),
      Statement<u"ExecuteCreateIndex", &ExecuteCreateIndex>(),
      Statement<u"ExecuteDropIndex", &ExecuteDropIndex>(),
      M::Sub(u"PersistQueryDef",
             [](objects::Database& d, rt::Args a) {
               constexpr std::u16string_view src = u"Database.PersistQueryDef";
               auto q = std::dynamic_pointer_cast<objects::QueryDef>(rt::RequireObject(rt::RequiredArg(a, 0, src), src));
               if (!q) rt::Raise(13, src);
               PersistQueryDef(d, *q);
             }),
      M::Sub(u"PersistNewTableDef",
             [](objects::Database& d, rt::Args a) {
               constexpr std::u16string_view src = u"Database.PersistNewTableDef";
               auto t = std::dynamic_pointer_cast<objects::TableDef>(rt::RequireObject(rt::RequiredArg(a, 0, src), src));
               if (!t) rt::Raise(13, src);
               d.EnsureWritable(u"PersistNewTableDef");
               catalog::CatalogNameLookups lookups;
               lookups.HasTableName = [&d](const std::u16string& n) { return d.HasTableName(n); };
               lookups.HasQueryName = [&d](const std::u16string& n) { return d.HasQueryName(n); };
               storage::TableDescriptor descriptor = t->Descriptor;
               catalog::PersistNewTableDef(d.FileNumber, d.TotalPages, descriptor, lookups);
               t->Descriptor = descriptor;
               RefreshCatalogDefinitions(d);
             }),
      M::Sub(u"WriteMSysQueriesRows",
             [](objects::Database& d, rt::Args a) {
               constexpr std::u16string_view src = u"Database.WriteMSysQueriesRows";
               const rt::Variant& order = rt::OptionalArg(a, 6);
               WriteMSysQueriesRows(d, rt::ToLong(rt::RequiredArg(a, 0, src)),
                                    static_cast<int16_t>(rt::ToLong(rt::RequiredArg(a, 1, src))),
                                    rt::IsMissing(rt::OptionalArg(a, 2)) ? rt::Variant::Null() : rt::OptionalArg(a, 2),
                                    TextAt(a, 3, src), TextAt(a, 4, src), TextAt(a, 5, src),
                                    static_cast<int16_t>(rt::IsMissing(order) ? 1 : rt::ToLong(order)));
             }),
      M::Method(u"StripOuterParens",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return StripOuterParens(TextAt(a, 0, u"Database.StripOuterParens"));
                }),
      M::Method(u"MatchFunctionCall",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  constexpr std::u16string_view src = u"Database.MatchFunctionCall";
                  std::u16string inner;
                  const bool ok = MatchFunctionCall(TextAt(a, 0, src), TextAt(a, 1, src), inner);
                  if (a.size() > 2) a[2].assign(inner);
                  return ok;
                }),
      M::Method(u"GetBareName",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return GetBareName(TextAt(a, 0, u"Database.GetBareName"));
                }),
      M::Method(u"GetNameQualifier",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return GetNameQualifier(TextAt(a, 0, u"Database.GetNameQualifier"));
                }),
      M::Method(u"IsQuotedLiteral",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  return IsQuotedLiteral(TextAt(a, 0, u"Database.IsQuotedLiteral"));
                }),
      M::Method(u"TokenizePredicate",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  constexpr std::u16string_view src = u"Database.TokenizePredicate";
                  std::u16string column;
                  rt::Variant value;
                  const bool ok = TokenizePredicate(TextAt(a, 0, src), TextAt(a, 1, src), column, value);
                  if (ok) {
                    if (a.size() > 2) a[2].assign(column);
                    if (a.size() > 3) a[3].assign(value);
                  }
                  return ok;
                }),
      M::Method(u"EvaluateRowExpr",
                [](objects::Database& d, rt::Args a) -> rt::Variant {
                  const std::u16string text = TextAt(a, 0, u"Database.EvaluateRowExpr");
                  return WithRows(d, a, 1, [&](RowCursor* r, const ExprContext& c) { return EvaluateRowExpr(text, r, c); });
                }),
      M::Method(u"EvaluateConcatenation",
                [](objects::Database& d, rt::Args a) -> rt::Variant {
                  const std::u16string text = TextAt(a, 0, u"Database.EvaluateConcatenation");
                  return WithRows(d, a, 1, [&](RowCursor* r, const ExprContext& c) {
                    return rt::Variant(EvaluateConcatenation(text, r, c));
                  });
                }),
      M::Method(u"EvaluateCondition",
                [](objects::Database& d, rt::Args a) -> rt::Variant {
                  const std::u16string text = TextAt(a, 0, u"Database.EvaluateCondition");
                  return WithRows(d, a, 1, [&](RowCursor* r, const ExprContext& c) {
                    return rt::Variant(EvaluateCondition(text, r, c));
                  });
                }),
      M::Method(u"EvaluateWhereCondition",
                [](objects::Database& d, rt::Args a) -> rt::Variant {
                  const std::u16string text = TextAt(a, 0, u"Database.EvaluateWhereCondition");
                  return WithRows(d, a, 1, [&](RowCursor* r, const ExprContext& c) {
                    return rt::Variant(EvaluateWhereCondition(text, r, c));
                  });
                }),
      M::Method(u"EvaluateAggregateExpr",
                [](objects::Database& d, rt::Args a) -> rt::Variant {
                  constexpr std::u16string_view src = u"Database.EvaluateAggregateExpr";
                  objects::Recordset* rs = RecordsetArg(a, 0);
                  if (!rs) rt::Raise(424, src);
                  const std::u16string function = TextAt(a, 1, src), argument = TextAt(a, 2, src);
                  RecordsetCursor cursor(*rs);
                  return EvaluateAggregateExpr(cursor, function, argument, DatabaseExprContext(d));
                }),
      M::Method(u"CompareValues",
                [](objects::Database&, rt::Args a) -> rt::Variant {
                  constexpr std::u16string_view src = u"Database.CompareValues";
                  const rt::Variant& desc = rt::OptionalArg(a, 2);
                  return CompareValues(rt::RequiredArg(a, 0, src), rt::RequiredArg(a, 1, src),
                                       !rt::IsMissing(desc) && rt::CBool(desc));
                }),
      M::Sub(u"RemoveDuplicateRows",
             [](objects::Database&, rt::Args a) {
               constexpr std::u16string_view src = u"Database.RemoveDuplicateRows";
               const rt::Variant& v = rt::RequiredArg(a, 0, src);
               auto rows = std::dynamic_pointer_cast<rt::Collection>(rt::RequireObject(v, src));
               if (!rows) rt::Raise(13, src);
               RemoveDuplicateRows(rows, rt::ToLong(rt::RequiredArg(a, 1, src)));
               a[0].assign(rt::ObjectPtr(rows));
             }),
  });
  return table;
}

ReferenceStore& DatabaseReferences(objects::Database& db) {
  if (!db.ReferenceStore) db.ReferenceStore = std::make_shared<ReferenceStore>();
  return *static_cast<ReferenceStore*>(db.ReferenceStore.get());
}

const ReferenceStore* DatabaseReferenceStore(objects::Database& db) { return &DatabaseReferences(db); }

ExprContext DatabaseExprContext(objects::Database& db) {
  ExprContext ctx;
  ctx.references = DatabaseReferenceStore(db);
  ctx.stop = db.Stop.get();
  objects::Database* target = &db;
  ctx.openRecordset = [target](std::u16string_view selectText) -> std::unique_ptr<RowCursor> {
    rt::Arg args[1] = {rt::Variant(std::u16string(selectText))};
    const rt::Variant v = target->OpenRecordset(rt::Args(args, 1));
    if (!v.isObject() || v.isNothing()) return nullptr;
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
    if (!rs) return nullptr;
    return std::make_unique<OwnedRecordsetCursor>(std::move(rs));
  };
  return ctx;
}

rt::Variant EvaluateDatabaseSourceExpression(objects::Database& db, std::u16string_view text,
                                            objects::Recordset* rows) {
  const ExprContext ctx = DatabaseExprContext(db);
  if (!rows) return EvaluateSourceExpression(text, nullptr, ctx);
  RecordsetCursor cursor(*rows);
  return EvaluateSourceExpression(text, &cursor, ctx);
}

}  // namespace sql
