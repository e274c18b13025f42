#include "automation/error.h"
#include "engine/sql/statement_executors.h"

namespace sql {

void ExecuteInsertInto(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void ExecuteUpdate(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void ExecuteDelete(objects::Database&, const std::u16string&) { rt::Raise(3251, u"Database.Execute"); }
void InstallStatementExecutor() {}

}  // namespace sql
