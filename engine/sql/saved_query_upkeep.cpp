/*
 * Adds the saved-query repair to the catalog layer's upkeep of an open database. The entry point
 * hands the catalog layer a callback, which receives the queries handled there and looks for each
 * one's id in MSysQueries. A query that has no row there but is still found in QueryDefs is
 * written again through PersistQueryDef, and the cached definitions are refreshed at the end.
 */
#include "engine/sql/saved_query_upkeep.h"

#include <optional>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"

namespace sql {

void EnsureTableCatalogAndACEs(objects::Database& db, int32_t targetId, std::exception_ptr* failure) {
  // TableDefs must exist because the callback looks up a query's source table through it.
  if (!db.IsOpen || db.FileNumber <= 0 || db.TotalPages <= 0 || db.ReadOnly || !db.TableDefs) return;
  const catalog::SavedQueryStep savedQueries = [&](const std::vector<catalog::HandledQuery>& queries) {
    std::optional<storage::TableDescriptor> rowsTable;
    catalog::Quietly([&] { rowsTable = catalog::FindCatalogTable(db.FileState(), db.TotalPages, u"MSysQueries"); });
    if (!rowsTable) return;
    // The writer below reads the catalog through the cached definitions.
    RefreshCatalogDefinitions(db);
    for (const catalog::HandledQuery& q : queries) {
      catalog::Quietly([&] {
        bool hasRows = false;
        const int objectCol = catalog::ColumnPosition(*rowsTable, u"OBJECTID");
        for (const auto& row : catalog::ReadTableContent(db.FileState(), db.TotalPages, *rowsTable).rows) {
          const rt::Variant& v = catalog::RowField(row, objectCol);
          // Null, empty and array values count as 0 here, so they need no separate branch.
          const double n = rt::IsNullOrEmpty(v) || v.isArray() ? 0 : rt::SqlNumber(rt::ToText(v));
          // The range test comes before the conversion: 3000000000 does not fit a 32-bit id and is
          // skipped, while 2147483647.4 still rounds to the largest one.
          if (n > -2147483648.5 && n < 2147483647.5 && rt::RoundToLong(n) == q.id) {
            hasRows = true;
            break;
          }
        }
        if (!db.QueryDefs) db.GetQueryDefs();
        auto query = db.QueryDefs ? db.QueryDefs->Find(q.name) : nullptr;
        // This return leaves only the current query's lambda; the loop goes on with the next
        // query.
        if (hasRows || !query) return;
        const SqlStatementParts parts = SqlParser::ClassifySqlStatement(query->SQL);
        const std::u16string table = GetBareName(parts.FromName());
        // Upper case lets the search for " JOIN " also find a join typed in small letters.
        const std::u16string from = rt::UpperCase(parts.FromText);
        auto source = table.empty() ? nullptr : db.TableDefs->Find(rt::UpperCase(table));
        if (rt::Trim(parts.SelectList) == u"*" && source && from.find(u" JOIN ") == std::u16string::npos &&
            from.find(u',') == std::u16string::npos && !source->Descriptor.Columns.empty()) {
          // "*" over one table becomes its columns, so the stored rows name them.
          std::u16string columns;
          // For a table T with columns ID and Name this builds "[T].[ID], [T].[Name]".
          for (const auto& c : source->Descriptor.Columns) {
            if (!columns.empty()) columns += u", ";
            columns += u"[" + table + u"].[" + c.Name + u"]";
          }
          auto self = std::static_pointer_cast<objects::Database>(db.shared_from_this());
          query->Bind(self, true);
          query->SetSQL(u"SELECT " + columns + u" FROM [" + table + u"];");
          query->Bind(self, false);
        }
        catalog::QuietWrite(failure, [&] { PersistQueryDef(db, *query); });
      });
    }
  };
  // The callback captures locals by reference, so it is valid only while this function runs.
  catalog::EnsureTableCatalogAndACEs(db.FileState(), db.TotalPages, db.ReadOnly, targetId, failure, &savedQueries);
  // The rows written change the counters of MSysObjects and MSysACEs; their
  // cached definitions follow.
  RefreshCatalogDefinitions(db);
}

}  // namespace sql
