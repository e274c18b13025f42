// schema.listTables and schema.getTable: the tables of the open database and
// the description of one of them for the interface's views and editors.
#include <string>

#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/attachment_columns.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/table_lookup.h"
#include "core/table_schema_methods.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/tabledefs.h"

namespace core {

namespace {

// Hidden unless includeSystem: "MSys" (case counts), "~", "qd_sys" (any
// case), and the flat tables of native attachment columns.
bool IsHiddenTableName(std::u16string_view name) {
  // Two kinds of case rule meet here: "MSysObjects" is hidden by this line while "msysobjects"
  // passes it, and the next test lowers its text first.
  if (name.starts_with(u"MSys") || name.starts_with(u"~")) return true;
  // substr stops at the end of a shorter name, so "Ab" is compared as "ab" and fails without a
  // length check; "QD_SysUsers" is cut to "QD_Sys" and matches.
  if (rt::LowerCase(name.substr(0, 6)) == u"qd_sys") return true;
  return IsAttachmentFlatTableName(name);
}

// The link members shared by both answers: isLinked, connect,
// sourceTableName (the given fallback name for a link without one) and
// backendPath.
std::u16string LinkMembers(objects::TableDef& table, std::u16string_view fallbackName) {
  // The trimmed connect text alone decides whether the table is a link, so one made of blanks
  // counts as a local table.
  const std::u16string connect = rt::Trim(table.Connect);
  const bool linked = !connect.empty();
  std::u16string source = rt::Trim(table.SourceTableName);
  // A local table keeps its empty source name; the fallback is for links only.
  if (linked && source.empty()) source = std::u16string(fallbackName);
  return u"\"isLinked\":" + app::JsonBool(linked) + u",\"connect\":" + app::JsonQuoted(connect) +
         u",\"sourceTableName\":" + app::JsonQuoted(source) + u",\"backendPath\":" +
         app::JsonQuoted(objects::ExtractDatabasePath(connect));
}

}  // namespace

// The answer is gathered in one text and sent by a single Result at the end, so an error halfway
// through the catalog gives an Error answer and no partial list.
void HandleSchemaListTables(const MethodCall& call) {
  app::CoreState& core = call.Core();
  // The parameter is compared as text: "TRUE" includes the system tables, while an absent value or
  // "1" leaves them out.
  const bool includeSystem = rt::LowerCase(call.Param(u"includeSystem")) == u"true";
  try {
    auto tables = CoreDatabase(core)->GetTableDefs();
    std::u16string list;
    const int32_t count = tables->Count();
    for (int32_t i = 0; i < count; ++i) {
      auto table = tables->Item(rt::Variant(i));
      const std::u16string name = table->Name;
      const bool isSystem = IsHiddenTableName(name);
      // Skipping here also spares the hidden tables the record count below.
      if (isSystem && !includeSystem) continue;
      // Set outside the lambda because a throw in RecordCount leaves the assignment undone; -1
      // then stays apart from the 0 of an empty table.
      int32_t records = -1;
      rt::IgnoreAnyError(u"a count that cannot be taken (a link whose back end is gone) is written as -1",
                         [&] { records = table->RecordCount(); });
      // The comma depends on the text gathered so far and not on i, since the first tables may
      // have been skipped as hidden.
      if (!list.empty()) list += u',';
      list += u"{\"name\":" + app::JsonQuoted(name) + u",\"isSystem\":" + app::JsonBool(isSystem) + u"," +
              LinkMembers(*table, name) + u",\"recordCount\":" + rt::IntToText(records) + u"}";
    }
    call.Result(u"{\"tables\":[" + list + u"]}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"SCHEMA_ERROR", e.number, u"SCHEMA", e.description);
  }
}

namespace {

// Errors are left to the caller, which takes the returned text only when the whole index could be
// read.
std::u16string IndexObject(objects::Index& index) {
  std::u16string fields;
  for (int32_t k = 0; k < index.ColumnCount(); ++k) {
    if (!fields.empty()) fields += u',';
    fields += app::JsonQuoted(index.ColumnName(k));
  }
  return u"{\"name\":" + app::JsonQuoted(index.Name) + u",\"primary\":" + app::JsonBool(index.Primary) +
         u",\"unique\":" + app::JsonBool(index.Unique) + u",\"ignoreNulls\":" + app::JsonBool(index.IgnoreNulls) +
         u",\"fields\":[" + fields + u"]}";
}

// The key GetKeyFields chose comes from a one-column primary index.
bool KeyIsPrimary(objects::TableDef& table, std::u16string_view key) {
  // Stays false when nothing matches or the reading fails, and a match ends the loop through its
  // condition.
  bool primary = false;
  rt::IgnoreErrors(u"indexes that cannot be read show no primary key: the key is then a unique index", [&] {
    auto list = table.GetIndexes();
    for (int32_t j = 0; j < list->Count() && !primary; ++j) {
      auto index = list->Item(rt::Variant(j));
      // Applies the same test as the first pass of GetKeyFields and compares the name as well.
      // With a primary index on A and B and a unique index on A, the key is "A" but the result is
      // false.
      primary = index && index->Primary && index->ColumnCount() == 1 && rt::TextEquals(index->ColumnName(0), key);
    }
  });
  return primary;
}

}  // namespace

// Answers with the name as the request spelled it. The columns are required, so an error there
// ends the call, while an unreadable index is logged and left out.
void HandleSchemaGetTable(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = call.Param(u"tableName");
  try {
    auto table = CoreDatabase(core)->GetTableDefs()->Item(rt::Variant(tableName));
    // A null item is turned into an error, so both ways a lookup can fail end in the catch block
    // below.
    if (!table) rt::Raise(rt::OnBase(3265), u"TableDefs", u"Item not found in this collection.");
    auto fields = table->GetFields();
    std::u16string columns;
    const int32_t fieldCount = fields->Count();
    for (int32_t i = 0; i < fieldCount; ++i) {
      auto field = fields->Item(rt::Variant(i));
      const int32_t type = field->Type;
      const bool native = type == 18;
      // An attachment column made by schema.createTable is a TEXT(64) column for the engine, so
      // only the register can tell it from plain text. Native columns need no lookup.
      const bool registered = !native && IsAttachmentColumn(core, tableName, field->Name);
      // Both conditions must hold: the bit is tested by a mask, so other attribute bits don't
      // matter, and the type must be 4, Long.
      const bool autoNumber = (field->Attributes() & 16) != 0 && type == 4;
      if (!columns.empty()) columns += u',';
      columns += u"{\"name\":" + app::JsonQuoted(field->Name) + u",\"dataType\":\"" +
                 (native || registered ? std::u16string(u"Attachment") : EngineTypeName(type)) + u"\",\"size\":" +
                 rt::IntToText(field->Size) + u",\"nullable\":" + app::JsonBool(!field->Required) +
                 u",\"autoNumber\":" + app::JsonBool(autoNumber) + u",\"isNativeAttachment\":" + app::JsonBool(native);
      // Each property name also gives its JSON key by lowering the first letter: "InputMask" is
      // read from the field and written as "inputMask". A property the field lacks is written as
      // "", so the six keys are present for each column.
      for (std::u16string_view property : {u"Caption", u"Format", u"InputMask", u"DefaultValue", u"ValidationRule",
                                           u"ValidationText"}) {
        std::u16string key(property);
        key[0] = rt::LowerChar(key[0]);
        columns += u",\"" + key + u"\":" + app::JsonQuoted(ReadPropertyText(*field, property));
      }
      columns += u'}';
    }
    // The indexes are listed as the catalog has them; the editability and
    // its key come from GetKeyFields, the one rule the keyed edits follow,
    // so the description never offers a key that the edits refuse.
    std::u16string indexes;
    // This inner block keeps the columns already gathered when the index list fails; the answer
    // then goes out with the indexes read so far.
    try {
      auto list = table->GetIndexes();
      for (int32_t j = 0; j < list->Count(); ++j) {
        std::shared_ptr<objects::Index> index;
        try {
          index = list->Item(rt::Variant(j));
          if (!index) continue;
          // The object is completed before the list is touched, so a throw while reading it leaves
          // neither a stray comma nor half an object.
          const std::u16string text = IndexObject(*index);
          if (!indexes.empty()) indexes += u',';
          indexes += text;
        } catch (const rt::Error& e) {
          app::AppendLog(u"WARN", u"HandleSchemaGetTable",
                         u"An index of " + tableName + u" could not be read and is not listed: " + e.description);
        }
      }
    } catch (const rt::Error& e) {
      app::AppendLog(u"WARN", u"HandleSchemaGetTable",
                     u"The indexes of " + tableName + u" could not be read and are not listed: " + e.description);
    }
    // keyColumns is the content of the primaryKey array without its brackets: one quoted name, or
    // nothing, which gives [] together with "ReadOnly".
    std::u16string editability = u"ReadOnly", keyColumns;
    const std::u16string key = GetKeyFields(core, tableName);
    if (!key.empty()) {
      editability = KeyIsPrimary(*table, key) ? u"PrimaryKey" : u"UniqueIndex";
      keyColumns = app::JsonQuoted(key);
    }
    call.Result(u"{\"name\":" + app::JsonQuoted(tableName) + u"," + LinkMembers(*table, tableName) +
                u",\"editability\":\"" + editability + u"\",\"primaryKey\":[" + keyColumns + u"],\"columns\":[" +
                columns + u"],\"indexes\":[" + indexes + u"]}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"TABLE_NOT_FOUND", e.number, u"SCHEMA", e.description);
  }
}

}  // namespace core
