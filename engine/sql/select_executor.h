// The SELECT executor: Database.OpenRecordset over a SELECT statement, a
// saved query's name or a table's name.
//
// Every result is computed in memory. The statement is cut into clause texts,
// each source is read whole, and join, WHERE, select list, grouping,
// DISTINCT, ORDER BY and TOP each turn one set of rows into the next.
//
// Results and writes:
//  - a bare table name and "SELECT * FROM t" give the table's own recordset;
//  - "*" over one table with WHERE, ORDER BY and/or TOP keeps the table's
//    descriptor and the stored rows' locators, so edits reach the file;
//  - every other result (projection, computed columns, grouping, DISTINCT,
//    joins, cross products, rows without a source) is marked derived: it
//    reports Updatable False and carries no locators.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace objects {
class Database;
}

namespace sql {

// Values of declared query parameters, by name (case ignored, brackets
// removed when matched).
using SelectParameters = std::vector<std::pair<std::u16string, rt::Variant>>;

// Opens the statement (a SELECT, a saved query's name or a table's name) as
// a Recordset (never Nothing for a table or a SELECT; a saved query opened
// through its QueryDef may give Nothing). With parameters, a bare name in a
// condition or expression that names no column but a parameter takes that
// parameter's value. Checks that the database is open and re-reads its
// catalog when the file changed on disk. Errors carry the source
// "Database.OpenRecordset" or the evaluator's own.
rt::Variant OpenSelectRecordset(objects::Database& db, const std::u16string& statement,
                                const SelectParameters* parameters = nullptr);

// The plan the statement runs by, as DescribePlanTree prints it, made (or
// taken from the statement cache) after the same check of the file as a run
// makes, so that what another process changed is planned against. Reads no
// row; raises what planning the text raises. A text that is no SELECT is
// refused (3129).
std::u16string DescribeStatementPlan(objects::Database& db, const std::u16string& statement);

// Database.OpenRecordset's SELECT executor (after the member's own checks and
// read session): args[0] is the statement.
rt::Variant OpenRecordsetStatement(objects::Database& db, rt::Args args);

}  // namespace sql
