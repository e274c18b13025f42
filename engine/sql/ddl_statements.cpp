#include "automation/error.h"
#include "engine/sql/statement_executors.h"

namespace sql {

void ExecuteCreateTable(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void ExecuteDropTable(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void ExecuteAlterTable(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void ExecuteCreateIndex(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void ExecuteDropIndex(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }

}  // namespace sql
