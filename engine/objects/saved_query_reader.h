// The saved-query reader: MSysQueries rows back to SQL text.
//
// A saved query is stored as rows that describe it clause by clause (input
// tables, output columns, joins, conditions, grouping, ordering), or, when the
// rows cannot say everything the query says, as its whole SQL text in the
// statement row. ReadSavedQueries reads MSysQueries once, groups the rows by
// query id, rebuilds each query's text and places one QueryDef per query into
// the database's QueryDefs (replacing an object of the same name). Reading
// never raises for bad data: a missing table gives queries with empty SQL and
// a row that cannot be read is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace objects {

class Database;
class TableDefs;

// One MSysQueries row as the rebuild sees it.
struct SavedQueryRow {
  int32_t Attribute = 0;
  int32_t Flag = 0;
  std::u16string Expression;
  std::u16string Name1;
  std::u16string Name2;
  int32_t Order = 0;  // position within its attribute (0 when not stored)
};

// Alias map of one rebuild: "A_" + upper-cased alias or name -> table name.
using QueryAliasMap = std::map<std::u16string, std::u16string>;

// What a rebuild could not place: join rows it dropped, joins whose both
// sides were already joined (their condition became a WHERE filter) and
// input tables that take part in no join when there are joins. The
// saved-query writer uses it to check that its rows come back as written.
struct RebuildReport {
  int DroppedJoins = 0;
  int JoinsTurnedIntoFilters = 0;
  int InputsOutsideJoins = 0;
  bool UsedStoredText = false;
};

// The FROM text of one join side: "[table] AS [name]" when the alias map
// gives a table whose name differs from name (ignoring case), else "[name]".
std::u16string TableReferenceText(const QueryAliasMap& aliases, const std::u16string& name);

// The SQL text of one query's rows, in the order given; the empty string
// for no rows or rows that give neither a FROM list nor stored text.
std::u16string RebuildQuerySql(const std::vector<SavedQueryRow>& rows, RebuildReport* report = nullptr);

// Reads MSysQueries (found in tables, the collection the catalog load is
// filling) and fills db's QueryDefs with one loaded QueryDef per (id, name)
// pair, in that order; ids and names have equal length. The catalog load
// calls it once the MSysObjects rows are read.
void ReadSavedQueries(TableDefs& tables, Database& db, const std::vector<int32_t>& ids,
                      const std::vector<std::u16string>& names);
// The same with db.TableDefs for every saved query listed in MSysObjects
// (Type 5; names beginning "MSys" and temporary "~" names other than "~sq_"
// left out).
void ReadSavedQueries(Database& db);

// The rows of MSysQueries grouped by ObjectId, each group sorted by
// attribute and position (stable, so rows without a position keep their
// stored order).
std::map<int32_t, std::vector<SavedQueryRow>> ReadSavedQueryRows(const TableDefs& tables, Database& db);

}  // namespace objects
