// The saved-query methods: query.list, query.getDef, query.saveDef,
// query.deleteDef, query.validate and query.executeCommand.
#pragma once

namespace core {

void RegisterSavedQueryMethods();

}  // namespace core
