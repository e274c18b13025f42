/*
 * Holds a session's engine and open database, creating the engine when first asked for and passing
 * each database change on to the interpreter.
 */
#include "vba/session.h"

#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"

namespace vba {

Session::Session() = default;
Session::~Session() = default;

objects::DBEngine& Session::Engine() { return *SharedEngine(); }

std::shared_ptr<objects::DBEngine> Session::SharedEngine() {
  if (!engine_) engine_ = sql::NewEngine();
  return engine_;
}

void Session::SetEngine(std::shared_ptr<objects::DBEngine> engine) { engine_ = std::move(engine); }

void Session::SetDatabase(std::shared_ptr<objects::Database> database) {
  database_ = std::move(database);
  // Passes the member, since the parameter has been moved from; session and interpreter thus share
  // one database.
  SetInterpreterDatabase(interpreter, database_);
}

std::u16string Session::DatabasePath() const { return database_ ? database_->Name : std::u16string(); }

}  // namespace vba
