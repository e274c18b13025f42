// Notifications the core writes after an answer: JSON-RPC notifications
// without an id, each one frame, written compactly. A notification that
// cannot be written is dropped.
#pragma once

#include <string_view>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// {"jsonrpc":"2.0","method":"schema.changed","params":{"dbId":..,"tableName":..,"kind":..}}
// after a change of the open database's design. The kinds: table.created,
// table.altered, table.dropped, index.created, index.dropped,
// links.attached, links.refreshed (empty table name), query.created,
// query.updated, query.deleted, relation.created, relation.altered,
// relation.deleted.
void EmitSchemaChanged(app::CoreState& core, std::u16string_view tableName, std::u16string_view kind);

// {"jsonrpc":"2.0","method":"app.changed","params":{"dbId":..,"objectType":..,"name":..,"kind":..}}
// after an application object was saved, deleted or restored.
void EmitAppChanged(app::CoreState& core, std::u16string_view objectType, std::u16string_view name,
                    std::u16string_view kind);

// {"jsonrpc":"2.0","method":"data.changed","params":{"dbId":..,"tableName":..,
// "kind":..,"seq":n,"originOperationId":..}} after rows of a table changed
// (kinds insert, update, delete, bulk, import). seq counts the notifications
// since the database was opened: it is raised by one first.
void EmitDataChanged(app::CoreState& core, std::u16string_view tableName, std::u16string_view kind,
                     std::u16string_view operationId);

// {"jsonrpc":"2.0","method":"db.closed","params":{"dbId":..,"reason":"CLOSED"}}
void EmitDbClosed(app::CoreState& core, std::u16string_view dbId);

}  // namespace core
