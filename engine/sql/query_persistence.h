// The saved-query writer: a QueryDef's name and SQL text become its catalog
// rows (MSysObjects, MSysACEs, MSysQueries).
//
// Guarantees:
//  S1  Everything is written in one unit: a transaction of its own, or a
//      statement savepoint inside the caller's open transaction, so a
//      rollback of that transaction removes the saved query again. A failure
//      undoes every row of the call and is raised to the caller.
//  S2  The MSysQueries rows are computed before anything is written: a text
//      that cannot be stored is refused without touching the file.
//  S3  A query saved again under its name keeps its MSysObjects row (Id,
//      DateCreate, Flags, Owner) and gets all its MSysQueries rows anew.
#pragma once

namespace objects {
class Database;
class QueryDef;
}  // namespace objects

namespace sql {

// Writes the query to the catalog (see the file comment). A blank name
// writes nothing. Raises 3420 on the base for a closed database, 3027 for a
// read-only one, 3265 on the base when MSysObjects or MSysQueries is
// missing, 3251 on the base when their columns cannot hold a query, and
// whatever a row write raises.
void PersistQueryDef(objects::Database& db, objects::QueryDef& query);

}  // namespace sql
