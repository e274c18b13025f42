// MSysQueries rows of a saved query: the encoding of a statement into rows
// (statement kind, options, output columns, input tables, joins, WHERE,
// GROUP BY, HAVING, ORDER BY) and the writer of one row.
//
// Guarantee: the rows written for a query rebuild (RebuildQuerySql) into SQL
// that runs as the saved text does. When the clause rows cannot say that (an
// action or DDL statement, TOP, PARAMETERS, UNION, a FROM item that is not a
// plain table reference, a join shape the rebuild would change, an output
// list the rebuild would alter), the statement row carries the whole SQL text
// instead and no clause rows are written; the reader returns that text as is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"

namespace objects {
class Database;
}

namespace sql {

// One MSysQueries row before it is written. Flag Null means "no flag".
struct QueryRowValues {
  int16_t Attribute = 0;
  rt::Variant Flag = rt::Variant::Null();
  std::u16string Expression;
  std::u16string Name1;
  std::u16string Name2;
  int16_t Order = 1;
};

// Inserts one MSysQueries row: OBJECTID, ATTRIBUTE (low 8 bits), FLAG (16-bit
// or Null), EXPRESSION/NAME1/NAME2 (Null when empty), ORDER as the bytes
// 0, 0, n / 256, n % 256 (n below 1 written as 1); other columns Null. A
// missing MSYSQUERIES raises 3265 on the base; a table with fewer than 5
// columns is left untouched; insert errors pass on.
void WriteMSysQueriesRows(objects::Database& db, int32_t objectId, int16_t attribute, const rt::Variant& flag,
                          const std::u16string& expression, const std::u16string& name1,
                          const std::u16string& name2, int16_t order);

// Splits a select item at a top-level AS: expression before it (trimmed),
// alias after it without brackets and qualifier; no AS: the item, no alias.
void SplitAsAlias(const std::u16string& item, std::u16string& expression, std::u16string& alias);

// The rows of one query's SQL text, in writing order (see the file comment).
// Raises 3075 for a text the statement parser refuses (an unclosed comment).
std::vector<QueryRowValues> EncodeQueryRows(objects::Database& db, const std::u16string& sqlText);

// The output column names of a query's select list, as QueryDef.Fields
// derives them when the query cannot be opened.
std::vector<std::u16string> DeriveQueryColumnNames(const std::u16string& sqlText);

}  // namespace sql
