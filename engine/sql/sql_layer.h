// The SQL layer's side of the object layer's interface to it
// (objects::SqlLayer, engine/objects/sql_layer.h): one implementation, made
// once per process. An engine made by NewEngine hands it to every database it
// opens; the assembly point, the tools and the test fixtures make their
// engines so.
#pragma once

#include <memory>

namespace objects {
class DBEngine;
class SqlLayer;
}  // namespace objects

namespace sql {

// The one implementation of objects::SqlLayer; it holds no state.
objects::SqlLayer& TheSqlLayer();

// A new engine whose databases run their statements through TheSqlLayer().
std::shared_ptr<objects::DBEngine> NewEngine();

}  // namespace sql
