// schema.createTable, schema.alterTable, schema.dropTable,
// schema.createIndex and schema.dropIndex: each validates its request,
// takes the backup before schema changes, hands one statement (or
// TableDefs.Delete) to the engine, keeps the attachment-column register and
// the attachment store in step, answers, and then announces the change.
//
// Every name goes between square brackets; a name holding "]" (one from the
// request or one the catalog has) is refused before a statement is built,
// so no name can end its brackets early.
#include <string>
#include <vector>

#include "app/envelopes.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/attachment_columns.h"
#include "core/attachment_store.h"
#include "core/core_files.h"
#include "core/ddl_backup.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/table_lookup.h"
#include "core/table_schema_methods.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"

namespace core {

namespace {

// Surrounding spaces and letter case do not matter: " TRUE " and "1" are true. Any other text,
// such as "yes", "-1" or an empty one, counts as false and raises no error.
bool FlagText(std::u16string_view text) {
  const std::u16string lower = rt::LowerCase(rt::Trim(text));
  return lower == u"true" || lower == u"1";
}

// These are the two words that MapColumnType turns into TEXT(64). The engine then sees an ordinary
// text column, so the handlers use this test to decide whether to register it. Both lists must be
// changed together.
bool IsAttachmentWord(std::u16string_view word) {
  const std::u16string lower = rt::LowerCase(rt::Trim(word));
  return lower == u"attachment" || lower == u"attachments";
}

// A name shorter than four characters is compared whole and so does not match. "msysObjects" does,
// because letter case is ignored.
bool StartsWithMSys(std::u16string_view name) { return rt::UpperCase(name.substr(0, 4)) == u"MSYS"; }

// Only the closing bracket is looked for, since that is the character that ends a bracketed name.
bool HasBracket(std::u16string_view name) { return name.find(u']') != std::u16string_view::npos; }

// Sends the whole answer, so a caller must return at once and not answer again. The offending name
// goes into the message, and the last argument tells which table the request was about.
void RefuseBracket(const MethodCall& call, std::u16string_view what, std::u16string_view name,
                   std::u16string_view table) {
  call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
             std::u16string(what) + u" '" + std::u16string(name) + u"' contains ']', which a name may not hold.", {},
             table);
}

// Refuses a column definition whose name or type is given as anything but
// a string (a number or a flag would become a column named "5").
bool ColumnTextsFit(const MethodCall& call, std::u16string_view definition, std::u16string_view where,
                    std::u16string_view tableName) {
  const app::JsonDoc doc{std::u16string(definition)};
  // Text that is not a JSON object passes, because this check is only about the kind of the
  // values; node 0 is the root of the document.
  if (!doc.Valid() || doc.node(0).kind != app::JsonDoc::Kind::Object) return true;
  for (const app::JsonDoc::Member& m : doc.node(0).members) {
    // Size and the flags are not checked here, so they may come as numbers or booleans; the
    // handlers read them as text and convert them.
    if (m.key != u"name" && m.key != u"type") continue;
    const app::JsonDoc::Kind kind = doc.node(m.node).kind;
    // An explicit null passes as well and is left to the handler's own test for a missing name or
    // type.
    if (kind == app::JsonDoc::Kind::String || kind == app::JsonDoc::Kind::Null) continue;
    // With {"name":5} as the second column of a create request, the message starts with
    // "columns[1].name must be a string".
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               std::u16string(where) + u"." + m.key + u" must be a string; give the column's " + m.key + u" as text.",
               {}, std::u16string(tableName));
    return false;
  }
  return true;
}

void Execute(app::CoreState& core, std::u16string_view sql) { ExecuteSql(*CoreDatabase(core), sql); }

// The table of a request, or an answer (not found, linked, a catalog name
// with "]"); null when answered.
std::shared_ptr<objects::TableDef> LocalTableOrRefuse(const MethodCall& call, const std::u16string& requested) {
  app::CoreState& core = call.Core();
  // The result is the catalog's entry, and callers go on with its Name, so statements and events
  // use the catalog's spelling and not the request's.
  auto table = FindTableDef(core, requested);
  if (!table) {
    call.Error(u"TABLE_NOT_FOUND", 3078, u"SCHEMA", u"Table not found: " + requested, {}, requested);
    return nullptr;
  }
  // A filled Connect marks a link such as the split writes (";DATABASE=" and a path). The table's
  // structure lives in that other file, so it cannot be changed from here.
  if (!rt::Trim(table->Connect).empty()) {
    app::SendError(call.Core(), call.RequestId(), call.OperationId(), u"LINKED_TABLE_READONLY_SCHEMA", 3611, u"SCHEMA",
                   u"QuorindaleCore",
                   u"Table '" + table->Name + u"' is a linked table. Open the Back-End database to modify its structure.",
                   u"", table->Name, app::ElapsedMs(call.StartTick()));
    return nullptr;
  }
  // The catalog's name is tested and not the requested one, because it is the one that the callers
  // put between brackets.
  if (HasBracket(table->Name)) {
    RefuseBracket(call, u"Table name", table->Name, table->Name);
    return nullptr;
  }
  return table;
}

}  // namespace

// Every check comes before the backup, so a refused request touches nothing. The column list is
// built as text and run as one CREATE TABLE, and attachment columns are registered once the table
// exists.
void HandleSchemaCreateTable(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = rt::Trim(call.Param(u"tableName"));
  if (tableName.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"tableName is required.");
    return;
  }
  if (StartsWithMSys(tableName)) {
    call.Error(u"FORBIDDEN", 3110, u"SECURITY", u"Cannot create system table name starting with MSys.", {}, tableName);
    return;
  }
  if (HasBracket(tableName)) return RefuseBracket(call, u"Table name", tableName, tableName);
  // A linked table of the same name counts as existing too, since the lookup also finds links.
  if (FindTableDef(core, tableName)) {
    call.Error(u"TABLE_ALREADY_EXISTS", 3010, u"SCHEMA", u"Table '" + tableName + u"' already exists.", {}, tableName);
    return;
  }
  const std::u16string array = call.ParamArray(u"columns");
  // An empty array is the two characters "[]", so a length of 2 or less covers both that and an
  // empty text.
  if (array.size() <= 2) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"At least one column definition is required.", {},
               tableName);
    return;
  }
  const std::vector<std::u16string> elements = app::JsonSplitArray(array);
  if (elements.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"Could not parse columns[] array.", {}, tableName);
    return;
  }
  std::u16string definitions;
  std::vector<std::u16string> attachmentColumns;
  // A pass of its own, so that an error names the element by its place in the request and comes
  // before any definition is built.
  for (size_t i = 0; i < elements.size(); ++i)
    if (!ColumnTextsFit(call, elements[i], u"columns[" + rt::IntToText(static_cast<int32_t>(i)) + u"]", tableName))
      return;
  for (const std::u16string& element : elements) {
    const std::u16string name = rt::Trim(app::JsonGetString(element, u"name"));
    // A column without a name is skipped without an error. The request fails only if no named
    // column is left, which the empty definitions text shows further down.
    if (name.empty()) continue;
    if (HasBracket(name)) return RefuseBracket(call, u"Column name", name, tableName);
    const std::u16string type = rt::Trim(app::JsonGetString(element, u"type"));
    const int32_t size = rt::RequestInt32(app::JsonGetString(element, u"size"));
    const bool primaryKey = FlagText(app::JsonGetString(element, u"primaryKey"));
    const bool required = FlagText(app::JsonGetString(element, u"required"));
    const bool autoNumber = FlagText(app::JsonGetString(element, u"autoNumber"));
    // The test is on the text built so far and not on the index, because skipped elements would
    // otherwise leave a leading comma.
    if (!definitions.empty()) definitions += u", ";
    // A column Name of type "text" and size 40 that is required becomes "[Name] TEXT(40) NOT
    // NULL".
    definitions += u"[" + name + u"] " + MapColumnType(type, size, autoNumber);
    // The key flag wins: a column with both flags gets PRIMARY KEY and no NOT NULL after it.
    if (primaryKey) {
      definitions += u" PRIMARY KEY";
    } else if (required) {
      definitions += u" NOT NULL";
    }
    // The names are only collected here; registering waits until the table has been made.
    if (IsAttachmentWord(type)) attachmentColumns.push_back(name);
  }
  if (definitions.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"No valid column definitions found.", {}, tableName);
    return;
  }
  const std::u16string ddl = u"CREATE TABLE [" + tableName + u"] (" + definitions + u")";
  // Tells the catch block how far the work got. If the backup or the statement fails, there is no
  // new table to remove; if registering a column fails, there is one.
  bool created = false;
  try {
    BackupBeforeDdl(core);
    Execute(core, ddl);
    created = true;
    for (const std::u16string& column : attachmentColumns) RegisterAttachmentColumn(core, tableName, column);
  } catch (...) {
    // Taken before the undo, so the answer reports the failure that started it and not one met
    // while cleaning up.
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (created) {
      // Not answered as created: the new table and its register entry go
      // again, so the failure leaves the database as it was.
      try {
        // The register entry is stored under the lower-case table name, the same key that
        // HandleSchemaDropTable deletes. If removing it fails, that is logged and the table is
        // still dropped.
        DeleteAppObject(core, kAttachMetaType, rt::LowerCase(tableName));
      } catch (...) {
        app::LogCurrentError(u"ERROR", u"HandleSchemaCreateTable",
                             u"The attachment register entry of " + tableName + u" could not be removed");
      }
      DropTablesByName(CoreDatabase(core).get(), tableName);
    }
    call.Error(u"SCHEMA_CREATE_FAILED", e.number, u"SCHEMA", e.description, {}, tableName);
    return;
  }
  call.Result(u"{\"tableName\":" + app::JsonQuoted(tableName) + u",\"created\":true,\"ddl\":" + app::JsonQuoted(ddl) +
              u"}");
  EmitSchemaChanged(core, tableName, u"table.created");
}

// The column may come as a "column" object or as separate parameters. One statement is built for
// the action; afterwards the Required flag and the attachment register are brought into line with
// it.
void HandleSchemaAlterTable(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string requested = rt::Trim(call.Param(u"tableName"));
  const std::u16string action = rt::LowerCase(rt::Trim(call.Param(u"action")));
  auto table = LocalTableOrRefuse(call, requested);
  if (!table) return;
  const std::u16string tableName = table->Name;
  const std::u16string column = call.ParamObject(u"column");
  // An empty object is the two characters "{}", so it counts as absent and the separate parameters
  // are used.
  const bool fromObject = column.size() > 2;
  if (fromObject && !ColumnTextsFit(call, column, u"column", tableName)) return;
  // The source is chosen once for the whole request, so a key absent from the object is not looked
  // up among the parameters. Just the name has different keys in the two forms: "name" and
  // "columnName".
  auto read = [&](std::u16string_view key) {
    return fromObject ? app::JsonGetString(column, key) : call.Param(key);
  };
  const std::u16string columnName = rt::Trim(read(fromObject ? u"name" : u"columnName"));
  const std::u16string type = rt::Trim(read(u"type"));
  const int32_t size = rt::RequestInt32(rt::Trim(read(u"size")));
  const bool required = FlagText(read(u"required"));
  if (columnName.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"Column name is required.", {}, tableName);
    return;
  }
  if (HasBracket(columnName)) return RefuseBracket(call, u"Column name", columnName, tableName);
  const std::u16string head = u"ALTER TABLE [" + tableName + u"] ";
  std::u16string sql;
  bool drop = false;
  // The action was lower-cased above, so "addColumn" and "ADD" both arrive here. The answer gives
  // it back in that lower-case form.
  if (action == u"addcolumn" || action == u"add") {
    sql = head + u"ADD COLUMN [" + columnName + u"] " + MapColumnType(type, size, false) + (required ? u" NOT NULL" : u"");
  } else if (action == u"dropcolumn" || action == u"drop") {
    sql = head + u"DROP COLUMN [" + columnName + u"]";
    drop = true;
  } else if (action == u"altercolumn" || action == u"alter") {
    // NOT NULL is not part of this statement; the Required flag is set on the field after the
    // statement has run.
    sql = head + u"ALTER COLUMN [" + columnName + u"] " + MapColumnType(type, size, false);
  } else {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"Unsupported action: " + action + u" (use addColumn, dropColumn, or alterColumn).", {}, tableName);
    return;
  }
  try {
    BackupBeforeDdl(core);
    Execute(core, sql);
    if (drop) {
      // The stored attachments go as well as the register entry, since the column they belonged to
      // no longer exists.
      UnregisterAttachmentColumn(core, tableName, columnName);
      PurgeColumnAttachments(core, tableName, columnName);
    } else {
      // The column the statement made or changed takes its Required flag; a
      // column that cannot be found again answers the error.
      if (auto fresh = FindTableDef(core, tableName))
        fresh->GetFields()->Item(rt::Variant(columnName))->Required = required;
      if (IsAttachmentWord(type)) {
        RegisterAttachmentColumn(core, tableName, columnName);
      } else {
        // A column changed from attachment to another type must lose its register entry, or it
        // would still be taken for an attachment column.
        UnregisterAttachmentColumn(core, tableName, columnName);
      }
    }
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"SCHEMA_ALTER_FAILED", e.number, u"SCHEMA", e.description, columnName, tableName);
    return;
  }
  call.Result(u"{\"tableName\":" + app::JsonQuoted(tableName) + u",\"action\":" + app::JsonQuoted(action) +
              u",\"columnName\":" + app::JsonQuoted(columnName) + u",\"altered\":true}");
  EmitSchemaChanged(core, tableName, u"table.altered");
}

void HandleSchemaDropTable(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string requested = rt::Trim(call.Param(u"tableName"));
  if (requested.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"tableName is required.");
    return;
  }
  // Tested before the lookup, so a system name gets the same FORBIDDEN answer whether or not such
  // a table exists.
  if (StartsWithMSys(requested)) {
    call.Error(u"FORBIDDEN", 3110, u"SECURITY", u"Cannot drop system table: " + requested, {}, requested);
    return;
  }
  // Unlike the other changes, this one does not go through LocalTableOrRefuse: a linked table is
  // accepted, and a name holding "]" does no harm because Delete takes the name itself and no
  // statement is built.
  auto table = FindTableDef(core, requested);
  if (!table) {
    call.Error(u"TABLE_NOT_FOUND", 3078, u"SCHEMA", u"Table not found: " + requested, {}, requested);
    return;
  }
  const std::u16string tableName = table->Name;
  try {
    BackupBeforeDdl(core);
    // The table goes first. If Delete raises an error, the two lines after it are skipped, so a
    // table that stays keeps its register entry and attachments.
    CoreDatabase(core)->GetTableDefs()->Delete(tableName);
    DeleteAppObject(core, kAttachMetaType, rt::LowerCase(tableName));
    PurgeTableAttachments(core, tableName);
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"SCHEMA_DROP_FAILED", e.number, u"SCHEMA", e.description, {}, tableName);
    return;
  }
  call.Result(u"{\"tableName\":" + app::JsonQuoted(tableName) + u",\"dropped\":true}");
  EmitSchemaChanged(core, tableName, u"table.dropped");
}

void HandleSchemaCreateIndex(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string requested = rt::Trim(call.Param(u"tableName"));
  const std::u16string indexName = rt::Trim(call.Param(u"indexName"));
  const std::u16string field = rt::Trim(call.Param(u"field"));
  const bool unique = FlagText(call.Param(u"unique"));
  // The table is checked before the index name and field, so a request wrong in both ways is
  // answered for the table.
  auto table = LocalTableOrRefuse(call, requested);
  if (!table) return;
  const std::u16string tableName = table->Name;
  if (indexName.empty() || field.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"indexName and field are required.", {}, tableName);
    return;
  }
  if (HasBracket(indexName)) return RefuseBracket(call, u"indexName", indexName, tableName);
  if (HasBracket(field)) return RefuseBracket(call, u"field", field, tableName);
  // For a unique index ByCustomer on CustomerId of Orders this gives CREATE UNIQUE INDEX
  // [ByCustomer] ON [Orders] ([CustomerId]). The field parameter is one bracketed name, so an
  // index made here covers a single column.
  const std::u16string sql = std::u16string(unique ? u"CREATE UNIQUE INDEX [" : u"CREATE INDEX [") + indexName +
                             u"] ON [" + tableName + u"] ([" + field + u"])";
  try {
    BackupBeforeDdl(core);
    Execute(core, sql);
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    // The last argument is the index here, whereas the checks above pass the table in that place.
    call.Error(u"INDEX_CREATE_FAILED", e.number, u"SCHEMA", e.description, field, indexName);
    return;
  }
  call.Result(u"{\"tableName\":" + app::JsonQuoted(tableName) + u",\"indexName\":" + app::JsonQuoted(indexName) +
              u",\"created\":true}");
  EmitSchemaChanged(core, tableName, u"index.created");
}

void HandleSchemaDropIndex(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string requested = rt::Trim(call.Param(u"tableName"));
  const std::u16string indexName = rt::Trim(call.Param(u"indexName"));
  auto table = LocalTableOrRefuse(call, requested);
  if (!table) return;
  const std::u16string tableName = table->Name;
  if (indexName.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"indexName is required.", {}, tableName);
    return;
  }
  if (HasBracket(indexName)) return RefuseBracket(call, u"indexName", indexName, tableName);
  try {
    BackupBeforeDdl(core);
    // The statement names the table as well, because two tables may each have an index of the same
    // name.
    Execute(core, u"DROP INDEX [" + indexName + u"] ON [" + tableName + u"]");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"INDEX_DROP_FAILED", e.number, u"SCHEMA", e.description, {}, indexName);
    return;
  }
  call.Result(u"{\"tableName\":" + app::JsonQuoted(tableName) + u",\"indexName\":" + app::JsonQuoted(indexName) +
              u",\"dropped\":true}");
  EmitSchemaChanged(core, tableName, u"index.dropped");
}

// Turns the type word of a request into the engine's column type. Letter case and outer spaces are
// ignored, and the first matching group wins.
std::u16string MapColumnType(std::u16string_view typeWord, int32_t size, bool autoNumber) {
  const std::u16string w = rt::LowerCase(rt::Trim(typeWord));
  auto any = [&](std::initializer_list<std::u16string_view> words) {
    for (std::u16string_view word : words)
      if (w == word) return true;
    return false;
  };
  // The autoNumber flag is looked at before the word, so ("text", 50, true) gives COUNTER.
  if (autoNumber || any({u"autonumber", u"counter"})) return u"COUNTER";
  // A size from 1 to 255 is kept and any other becomes 255: 40 gives TEXT(40), while 0 and 300
  // both give TEXT(255).
  if (any({u"text", u"short text", u"shorttext", u"varchar", u"nvarchar", u"string"}))
    return u"TEXT(" + rt::IntToText(size >= 1 && size <= 255 ? size : 255) + u")";
  if (any({u"memo", u"long text", u"longtext", u"ntext"})) return u"MEMO";
  if (any({u"long", u"long integer", u"integer", u"int", u"int32"})) return u"LONG";
  if (any({u"short", u"int16", u"smallint"})) return u"SHORT";
  if (any({u"byte", u"tinyint"})) return u"BYTE";
  if (any({u"single", u"float"})) return u"SINGLE";
  // Decimal and numeric become floating-point columns, so decimal fractions are held
  // approximately; "currency" or "money" gives the CURRENCY type instead.
  if (any({u"double", u"number", u"numeric", u"decimal"})) return u"DOUBLE";
  if (any({u"currency", u"money"})) return u"CURRENCY";
  if (any({u"datetime", u"date", u"date/time", u"time"})) return u"DATETIME";
  if (any({u"yesno", u"yes/no", u"boolean", u"bool", u"bit"})) return u"YESNO";
  if (any({u"attachment", u"attachments"})) return u"TEXT(64)";
  // An empty or unknown word is no error: a misspelt "lnog" makes a text column of 255 characters.
  return u"TEXT(255)";
}

}  // namespace core
