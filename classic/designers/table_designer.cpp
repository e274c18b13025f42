/*
 * Edits the fields of one table in a grid with a property sheet beside it, all held as rows in
 * state_, which is either a draft or the picture of a stored table. A draft lives in memory until
 * saving it, or the lookup wizard, creates the table from its column list; for a stored table a
 * changed name, type, text size, key or property is sent to the database at once. Mouse presses
 * and cell moves first take over the open cell editor through EditTableDesignGrid and only then
 * open the next one. Rows must hold at least one entry beyond FieldCount, because the placeholder
 * row is painted and clicked under that index.
 */
#include "classic/designers/table_designer.h"

#include <algorithm>
#include <functional>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/qt_text.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/ddl_export.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic {

namespace {

constexpr int32_t kOkCritical = 0x10;
// The flags add up: 4 asks for Yes and No buttons and 0x20 for the question icon.
constexpr int32_t kYesNoQuestion = 0x24;
constexpr int32_t kOkExclamation = 0x30;
constexpr int32_t kOkInformation = 0x40;
constexpr std::u16string_view kDdlLocked = u"Design access denied: DDL statements are disabled in compiled applications.";
constexpr std::u16string_view kNameClashTitle = u"Dedudedid Ozuvur";
// The record source of a query result that is not a table; the view switch and the schema command
// compare against it so as not to open it for design.
constexpr std::u16string_view kSqlResult = u"SQL Query Result";

// Grid geometry in pixels.
constexpr int kHeader = 26, kRow = 24, kNameLeft = 28, kTypeLeft = 268, kDescLeft = 468;

// Looks the table up in the open database's own objects. A missing table and a missing database
// both give null, so callers test the pointer instead of catching the lookup's error.
std::shared_ptr<objects::TableDef> FindTable(const std::shared_ptr<objects::Database>& db, const std::u16string& name) {
  if (!db || !db->TableDefs) return nullptr;
  try {
    return db->TableDefs->Item(rt::Variant(name));
  } catch (const rt::Error&) {
    return nullptr;
  }
}

// Takes a null table and answers null, which lets callers nest it around FindTable or StoredTable
// and test only the final result.
std::shared_ptr<objects::Field> FindField(const std::shared_ptr<objects::TableDef>& t, const std::u16string& name) {
  if (!t) return nullptr;
  try {
    auto fields = t->GetFields();
    return fields ? fields->Item(rt::Variant(name)) : nullptr;
  } catch (const rt::Error&) {
    return nullptr;
  }
}

// The table as the file holds it: read from a catalog loaded afresh, not
// from the open database's objects, which a write may have changed only in
// memory.
std::shared_ptr<objects::TableDef> StoredTable(const std::shared_ptr<objects::Database>& db,
                                               const std::u16string& table) {
  if (!db || !db->IsOpen) return nullptr;
  try {
    objects::TableDefs fresh;
    // Set before LoadCatalog so that the load sees it; the callers of this function read only
    // fields and indexes from the result.
    fresh.SkipRelationships = true;
    fresh.LoadCatalog(db, db->FileState(), db->TotalPages);
    // The caller's shared pointer keeps the definition alive after the local catalog is gone.
    return fresh.Item(rt::Variant(table));
  } catch (const rt::Error&) {
    return nullptr;
  }
}

std::shared_ptr<objects::Field> StoredField(const std::shared_ptr<objects::Database>& db,
                                            const std::u16string& table, const std::u16string& field) {
  // Null stands for a closed database, a missing table and a missing field alike, so a null result
  // says that the value is not confirmed, not why.
  return FindField(StoredTable(db, table), field);
}

// The upper-cased names of the fields of the table's primary indexes.
std::vector<std::u16string> PrimaryKeyFields(const std::shared_ptr<objects::TableDef>& t) {
  std::vector<std::u16string> keys;
  if (!t) return keys;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto indexes = t->GetIndexes();
    // The null test sits in the loop condition, so a table without an index collection simply
    // yields no keys.
    for (int32_t i = 0; indexes && i < indexes->Count(); ++i) {
      auto index = indexes->Item(rt::Variant(i));
      if (!index || !index->Primary) continue;
      // The names are trimmed and upper-cased here, and Contains compares exactly, so the other
      // side must be given the same treatment: a column " id" is stored as "ID".
      for (int32_t j = 0; j < index->ColumnCount(); ++j) keys.push_back(rt::UpperCase(rt::Trim(index->ColumnName(j))));
    }
  });
  return keys;
}

// The name of the table's primary index; "" when it has none.
std::u16string PrimaryIndexName(const std::shared_ptr<objects::TableDef>& t) {
  std::u16string name;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto indexes = t ? t->GetIndexes() : nullptr;
    for (int32_t i = 0; indexes && i < indexes->Count(); ++i) {
      auto index = indexes->Item(rt::Variant(i));
      if (index && index->Primary) {
        name = index->Name;
        // Leaves the step, not the function: the first primary index found gives the name.
        return;
      }
    }
  });
  return name;
}

// Compares character by character, with no folding of case, so both list and item must already be
// in the same form.
bool Contains(const std::vector<std::u16string>& list, const std::u16string& item) {
  for (const auto& s : list)
    if (s == item) return true;
  return false;
}

// A row as the field of a stored table gives it.
DesignFieldRow RowOfField(const objects::Field& f, bool isKey) {
  DesignFieldRow r;
  r.FieldName = f.Name;
  // Bit 16 of the attributes marks an AutoNumber field. It is read before the type caption, which
  // depends on it as well as on the stored type.
  r.IsAutoNumber = (f.Attributes() & 16) != 0;
  // Supplied by the caller, because membership of the key is recorded in the table's indexes and
  // not in the field.
  r.IsPrimaryKey = isKey;
  r.DataType = DataTypeCaption(static_cast<int16_t>(f.Type), r.IsAutoNumber);
  r.FieldSize = rt::IntToText(f.Size);
  r.Required = f.Required;
  r.AllowZeroLength = f.AllowZeroLength;
  r.DefaultValue = f.DefaultValue;
  r.ValidationRule = f.ValidationRule;
  r.ValidationText = f.ValidationText;
  return r;
}

bool ContainsLabel(const std::u16string& line, std::u16string_view label) {
  // Finds the label anywhere in the line and in any letter case, so when a line contains two
  // labels the order of the tests in EditFieldProperty decides.
  return rt::UpperCase(line).find(rt::UpperCase(label)) != std::u16string::npos;
}

// Runs the steps as one transaction of the database: committed when every
// step succeeds, else rolled back, so a failure leaves the file as it was.
bool RunAsOneTransaction(objects::Database& db, const std::function<bool(std::u16string&)>& steps,
                         std::u16string& errorText) {
  // When the transaction cannot be started, the function returns here, before the steps run, and
  // there is nothing to roll back.
  try {
    db.BeginTrans();
  } catch (const rt::Error& e) {
    errorText = e.description;
    return false;
  }
  bool ok = steps(errorText);
  if (ok) {
    // A failed commit counts as a failed run: ok is lowered, so the rollback below still takes
    // place and the caller gets the commit's error text.
    try {
      db.CommitTrans();
    } catch (const rt::Error& e) {
      errorText = e.description;
      ok = false;
    }
  }
  // Errors of the rollback and the refresh are swallowed, so that errorText keeps the reason for
  // the original failure.
  rt::ErrState ignored;
  if (!ok) rt::Step(ignored, [&] { db.Rollback(); });
  // Refreshed after success and after failure, since the objects in memory may show columns or
  // indexes that the rollback has taken back.
  rt::Step(ignored, [&] { db.TableDefs->Refresh(); });
  return ok;
}

}  // namespace

// ---- Field properties ----

bool SetFieldProperty(ShellState& shell, const std::u16string& tableName, const std::u16string& fieldName,
                      const std::u16string& propertyName, const rt::Variant& value, std::u16string& errorText) {
  errorText.clear();
  auto db = shell.Database();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  // DesignRefusal answers with a text, and an empty text means that the change is allowed. It is
  // asked before the field is looked up, so a locked database reports the lock first.
  errorText = DesignRefusal(shell, kDdlLocked);
  if (!errorText.empty()) return false;
  auto field = FindField(FindTable(db, tableName), fieldName);
  if (!field) {
    errorText = u"Field [" + fieldName + u"] not found on table [" + tableName + u"].";
    return false;
  }
  // Used only to choose the conversion; the property itself is read and written under the name as
  // passed in.
  const std::u16string key = rt::UpperCase(propertyName);
  rt::Variant assigned;
  try {
    // Each kind of value is brought to the type its property has, inside the try because a
    // conversion can fail. A yes/no property becomes a Boolean, so the text comparison further
    // down sets like against like.
    if (key == u"DEFAULTVALUE" || key == u"VALIDATIONRULE" || key == u"VALIDATIONTEXT")
      assigned = rt::Variant(rt::ToText(value));
    else if (key == u"REQUIRED" || key == u"ALLOWZEROLENGTH")
      assigned = rt::Variant(rt::ToBoolean(value));
    else
      assigned = value;
    // Read before the write, since it is the value the field in memory returns to when the file
    // did not keep the new one.
    const rt::Variant before = field->GetProperty(propertyName);
    field->SetProperty(propertyName, assigned);
    // The write counts only once the file holds it; otherwise the field in
    // memory gets its former value back.
    auto stored = StoredField(db, tableName, fieldName);
    // Stays false when the stored field or its property cannot be found, so a write that cannot be
    // confirmed is treated as failed.
    bool kept = false;
    if (stored && stored->HasProperty(propertyName)) {
      const rt::Variant now = stored->GetProperty(propertyName);
      // Compared as text, because the value read back from the file may be a variant of another
      // type than the one assigned.
      kept = rt::ToText(now) == rt::ToText(assigned);
    }
    if (!kept) {
      rt::ErrState ignored;
      // Run as a step of its own, so that a failing restore cannot replace the message about the
      // lost write.
      rt::Step(ignored, [&] { field->SetProperty(propertyName, before); });
      errorText = u"Failed to set property [" + propertyName + u"]: the database file did not keep the new value.";
      return false;
    }
  } catch (const rt::Error& e) {
    errorText = u"Failed to set property [" + propertyName + u"]: " + e.description;
    return false;
  }
  return true;
}

// ---- The designer ----

TableDesigner::TableDesigner(MainForm& form) : form_(form) {}

void TableDesigner::Report(const std::u16string& text) { form_.Message(text, kOkCritical, u"Table Design"); }

// Like its two neighbours, this asks for a refusal first; the && keeps the statement from running
// when there is one. errorText then holds either the refusal or what the statement reported.
bool TableDesigner::DropDesignColumn(const std::u16string& table, const std::u16string& field,
                                     std::u16string& errorText) {
  errorText = DesignRefusal(form_.shell, kDdlLocked);
  return errorText.empty() && RunDdlStatement(form_.shell, DropColumnSql(table, field), errorText);
}

bool TableDesigner::AddDesignColumn(const std::u16string& table, const std::u16string& field,
                                    const std::u16string& sqlType, std::u16string& errorText) {
  errorText = DesignRefusal(form_.shell, kDdlLocked);
  return errorText.empty() && RunDdlStatement(form_.shell, AddColumnSql(table, field, sqlType), errorText);
}

bool TableDesigner::AlterDesignColumn(const std::u16string& table, const std::u16string& field,
                                      const std::u16string& sqlType, std::u16string& errorText) {
  errorText = DesignRefusal(form_.shell, kDdlLocked);
  return errorText.empty() && RunDdlStatement(form_.shell, AlterColumnSql(table, field, sqlType), errorText);
}

bool TableDesigner::CreateTableFromDesign(const std::u16string& table, const std::u16string& columnList,
                                          std::u16string& errorText) {
  // The qualified name is needed: inside the class the plain name finds this member, which hides
  // the free function.
  return classic::CreateTableFromDesign(form_.shell, table, columnList, errorText);
}

// Opens a stored table, or a draft when there is none to open: a blank name starts a draft under
// the next free name, and a name the database does not know starts a draft under that name. The
// rows are built completely before the window is laid out.
void TableDesigner::ShowTableDesignView(const std::u16string& tableName) {
  if (IsRuntimeMode(form_.shell)) return;
  if (rt::Trim(tableName).empty()) {
    NewTableDraft(NextFreeTableName(ListTableNames(form_.shell), ListQueryNames(form_.shell)));
    return;
  }
  auto db = form_.shell.Database();
  if (!db) {
    form_.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  const std::u16string refusal = DesignRefusal(form_.shell, kDdlLocked);
  if (!refusal.empty()) {
    form_.Message(refusal, kOkInformation);
    return;
  }
  auto table = FindTable(db, tableName);
  if (!table) {
    NewTableDraft(tableName);
    return;
  }
  // Collected before the rows are built, because the rule for an AutoNumber field below has to
  // know whether the table has a key at all.
  const std::vector<std::u16string> keys = PrimaryKeyFields(table);
  state_.IsNewDraft = false;
  state_.TableName = tableName;
  state_.SelectedRow = 0;
  state_.ScrollTop = 0;
  state_.Rows.clear();
  state_.FieldCount = 0;
  rt::ErrState ignored;
  // Should reading stop at some field, the rows read so far remain, and FieldCount is taken from
  // their number afterwards, so count and rows agree.
  rt::Step(ignored, [&] {
    auto fields = table->GetFields();
    const int32_t n = fields ? fields->Count() : 0;
    for (int32_t i = 0; i < n; ++i) {
      auto f = fields->Item(rt::Variant(i));
      if (!f) continue;
      bool isKey = Contains(keys, rt::UpperCase(rt::Trim(f->Name)));
      // A table without a primary index shows its first field as the key if that is an AutoNumber.
      // This sets only the row's flag; no index is made here.
      if ((f->Attributes() & 16) != 0 && i == 0 && keys.empty()) isKey = true;
      state_.Rows.push_back(RowOfField(*f, isKey));
    }
  });
  state_.FieldCount = static_cast<int32_t>(state_.Rows.size());
  state_.Rows.push_back(PlaceholderRow());
  // Adds two blank rows behind the placeholder: a table with 3 fields has 3 + 1 + 2 = 6 rows,
  // while FieldCount stays 3.
  state_.Rows.resize(state_.Rows.size() + 2);
  // Comes before the painting, because PaintTableDesignGrid returns at once unless the window is
  // in view mode 1.
  form_.LayoutWorkspace(1);
  form_.SetCaption(u"WorkspaceTitleLabel", u"Table: [" + tableName + u"] - Design View (Schema & Properties)");
  // The navigation area may not have set this callback, so it is tested before it is called.
  if (form_.Services().areas.updateNavigationCaption) form_.Services().areas.updateNavigationCaption();
  BuildFieldPropertySheet(0);
  PaintTableDesignGrid();
  form_.SetStatus(u"Table Design View: [" + tableName + u"] | " + rt::IntToText(state_.FieldCount) + u" field(s).");
}

void TableDesigner::NewTableDraft(const std::u16string& tableName) {
  if (IsRuntimeMode(form_.shell)) return;
  // Only the state in memory is started; the database gets the table when the draft is saved or
  // the lookup wizard stores it.
  state_.StartDraft(tableName);
  form_.LayoutWorkspace(1);
  form_.SetCaption(u"WorkspaceTitleLabel", u"Table: [" + tableName + u"] - Design View (New Table Draft)");
  if (form_.Services().areas.updateNavigationCaption) form_.Services().areas.updateNavigationCaption();
  BuildFieldPropertySheet(0);
  PaintTableDesignGrid();
  form_.SetStatus(u"Designing new table [" + tableName + u"]. Click fields to edit, "
                  u"or click Save to store in database.");
}

void TableDesigner::StartNewTableDesign() {
  // An open database is needed, since the name offered must be free among its tables and queries.
  if (!GetActiveDatabase(form_.shell)) {
    form_.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  NewTableDraft(NextFreeTableName(ListTableNames(form_.shell), ListQueryNames(form_.shell)));
}

void TableDesigner::ToggleTableDesignView() {
  if (!GetActiveDatabase(form_.shell)) {
    form_.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  if (form_.ViewMode == 1) {
    // The cell being edited is taken over first, so its text counts among the changes examined
    // below.
    EditTableDesignGrid();
    // A draft that has fields is handed to the save command, and the switch ends there; an empty
    // draft goes on to the ordinary change of view.
    if (state_.IsNewDraft && state_.FieldCount > 0) {
      form_.SaveActiveObject();
      return;
    }
    // For a stored table, the empty field name means every row: types and sizes that still differ
    // are sent now. A failure is reported, but the view changes all the same.
    std::u16string errorText;
    if (!state_.TableName.empty() && !ChangeFieldDataType(u"", errorText))
      Report(u"Error changing the data type: " + errorText);
  }
  const std::u16string source = form_.shell.activeRecordSource;
  // False for an empty source and for a query result, neither of which names a table that could be
  // designed or opened.
  const bool named = !source.empty() && !rt::TextEquals(source, kSqlResult);
  if (form_.ViewMode != 1) {
    SetCurrentViewKind(form_.shell, 1);
    // The button shows where the next press leads, so it reads Datasheet View while the design is
    // open.
    form_.SetCaption(u"DesignViewButton", u"Datasheet View");
    if (named) ShowTableDesignView(source);
    else StartNewTableDesign();
    return;
  }
  SetCurrentViewKind(form_.shell, 0);
  form_.SetCaption(u"DesignViewButton", u"Design View [Alt+D]");
  if (named) form_.OpenTableDatasheet(source);
}

void TableDesigner::ModifyTableSchema() {
  // Needs a real table as the record source: a query result is turned away with the same message
  // as no selection.
  const std::u16string source = form_.shell.activeRecordSource;
  if (!GetActiveDatabase(form_.shell) || source.empty() || rt::TextEquals(source, kSqlResult)) {
    form_.Message(u"Please select a table first to modify its schema.", kOkInformation, u"Modify Table Schema");
    return;
  }
  ShowTableDesignView(source);
}

// ---- Property sheet ----

FieldLookupInfo TableDesigner::LookupOf(const DesignFieldRow& row) const {
  // Returned with its starting values when there is no database, no table name or no field name,
  // which the sheet takes as no lookup.
  FieldLookupInfo info;
  auto db = form_.shell.Database();
  if (!db || state_.TableName.empty() || row.FieldName.empty()) return info;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto relations = db->GetRelations();
    for (int32_t i = 0; relations && i < relations->Count(); ++i) {
      auto r = relations->Item(rt::Variant(i));
      // Only relations in which this table is the foreign side count. A relation over several
      // fields is matched by its first pair alone.
      if (!r || !rt::TextEquals(r->ForeignTable, state_.TableName) || !r->Fields || r->Fields->Count() == 0) continue;
      auto pair = r->Fields->Item(rt::Variant(0));
      if (!pair || !rt::TextEquals(pair->ForeignName, row.FieldName)) continue;
      info.isLookup = true;
      // Text for the sheet: if Orders.CustomerID refers to Customers.ID, it reads SELECT * FROM
      // [Customers] (Bound to [ID]).
      info.rowSource = u"SELECT * FROM [" + r->Table + u"] (Bound to [" + pair->Name + u"])";
      // Ends the step, so the first matching relation is the one shown.
      return;
    }
  });
  // No relationship: the window's lookup cache may still know a list.
  const auto& known = form_.Services().areas.findFieldLookup;
  if (!info.isLookup && known) rt::Step(ignored, [&] {
      if (known(state_.TableName, row.FieldName)) {
        info.isLookup = true;
        info.rowSource = u"Table/Query Lookup Active";
      }
    });
  return info;
}

void TableDesigner::BuildFieldPropertySheet(int32_t rowIndex) {
  QListWidget* list = form_.List(u"SidePaneList");
  if (!list) return;
  list->clear();
  // Null when the index names no field, as on the placeholder row; the lines are then built
  // without a row, and no lookup is searched for.
  const DesignFieldRow* row = state_.IsFieldRow(rowIndex) ? &state_.Rows[static_cast<size_t>(rowIndex)] : nullptr;
  for (const std::u16string& line : BuildFieldPropertySheetLines(row, row ? LookupOf(*row) : FieldLookupInfo{}))
    list->addItem(Qs(line));
}

// Acts on a double-clicked line of the sheet, always for the selected row. The line is recognised
// by the label in its text and not by its position, so the builder may reorder lines as long as
// the labels stay.
void TableDesigner::EditFieldProperty(int32_t lineIndex) {
  const int32_t row = state_.SelectedRow;
  if (!state_.IsFieldRow(row)) return;
  QListWidget* list = form_.List(u"SidePaneList");
  if (!list || lineIndex < 0 || lineIndex >= list->count()) return;
  const std::u16string line = Us(list->item(lineIndex)->text());
  // Refers into the row list; the revert functions index the list again through the row number
  // instead of capturing this reference.
  DesignFieldRow& r = state_.Rows[static_cast<size_t>(row)];
  const std::u16string fieldName = r.FieldName;
  const bool stored = !state_.IsNewDraft;
  auto refresh = [&] {
    BuildFieldPropertySheet(row);
    PaintTableDesignGrid();
  };
  // Writes the property to a stored table; a refused write is reported and
  // the row takes the former value again.
  auto write = [&](const std::u16string& property, const rt::Variant& value, auto revert) {
    // A draft has no column yet, so its properties live in the row until the table is created.
    if (!stored) return;
    std::u16string errorText;
    if (!SetFieldProperty(form_.shell, state_.TableName, fieldName, property, value, errorText)) {
      // The row gets its former value before the message appears, so nothing shown from then on
      // carries the refused one.
      revert();
      Report(errorText);
    }
  };
  auto ask = [&](std::u16string_view prompt, std::u16string_view title, const std::u16string& current) {
    std::optional<std::u16string> a =
        form_.Services().dialogs->ShowInputBox(std::u16string(prompt) + fieldName + u"]:", title, current);
    // Cancelling and leaving the box empty both give "", on which the callers return without
    // touching the property.
    return a.value_or(u"");
  };
  if (ContainsLabel(line, u"Required:")) {
    r.Required = !r.Required;
    // Holds the new value, so the revert can restore the former one as its opposite, whatever the
    // row contains by then.
    const bool now = r.Required;
    write(u"Required", rt::Variant(now), [&] { state_.Rows[static_cast<size_t>(row)].Required = !now; });
    refresh();
    return;
  }
  // Ties a sheet label to its prompt, its property name and the row member, so that one loop
  // serves both text properties; a third needs just another entry in the table.
  struct TextProperty {
    std::u16string_view label, prompt, title, property;
    std::u16string DesignFieldRow::*member;
  };
  static const TextProperty kTexts[] = {
      {u"Default Value:", u"Enter Default Value for [", u"Default Value", u"DefaultValue",
       &DesignFieldRow::DefaultValue},
      {u"Validation Rule:", u"Enter Validation Rule for [", u"Validation Rule", u"ValidationRule",
       &DesignFieldRow::ValidationRule},
  };
  for (const TextProperty& t : kTexts) {
    if (!ContainsLabel(line, t.label)) continue;
    const std::u16string before = r.*t.member;
    const std::u16string answer = ask(t.prompt, t.title, before);
    if (answer.empty()) return;
    // The row changes first and the file second; when the write is refused, the captured text goes
    // back into the row.
    r.*t.member = answer;
    write(std::u16string(t.property), rt::Variant(answer),
          [&] { state_.Rows[static_cast<size_t>(row)].*t.member = before; });
    refresh();
    return;
  }
  if (ContainsLabel(line, u"Field Size:")) {
    const std::u16string before = r.FieldSize;
    const std::u16string answer = ask(u"Enter Field Size for [", u"Field Size", before);
    if (answer.empty()) return;
    // Enough for a draft or a type without a text size. The test that follows maps the type with a
    // size of 1 just to learn whether it is a text type; the answer itself is mapped inside the
    // try, where a bad number can be reported.
    r.FieldSize = answer;
    // A stored text field is sent the new size at once through ALTER
    // COLUMN; the row then shows the size the file holds, and a size the
    // file did not take is reported.
    if (stored && !r.IsAutoNumber && MapDesignTypeToSql(r.DataType, u"1").starts_with(u"TEXT(")) {
      std::u16string errorText, sqlType;
      bool ok = false;
      try {
        sqlType = MapDesignTypeToSql(r.DataType, answer);
        ok = AlterDesignColumn(state_.TableName, fieldName, sqlType, errorText);
      } catch (const rt::Error& e) {
        errorText = e.description;
      }
      // Read back whether or not the statement worked, so the row shows what the file holds and
      // not what was typed.
      ReloadRowFromFile(row);
      const DesignFieldRow& now = state_.Rows[static_cast<size_t>(row)];
      // A statement that reports success is still checked: asked for 80, sqlType is TEXT(80), and
      // if the file says 50 the texts differ and the kept size is reported.
      if (ok && sqlType != u"TEXT(" + now.FieldSize + u")") {
        ok = false;
        errorText = u"the database file keeps the size " + now.FieldSize + u".";
      }
      if (!ok) {
        // If the row still shows the answer after a failure, the reload has not put another size
        // in its place, so the size from before the edit returns.
        if (now.FieldSize == answer) state_.Rows[static_cast<size_t>(row)].FieldSize = before;
        Report(u"Error changing the field size: " + errorText);
      }
    }
    refresh();
    return;
  }
  if (ContainsLabel(line, u"Allow Zero Length:")) {
    r.AllowZeroLength = !r.AllowZeroLength;
    const bool now = r.AllowZeroLength;
    write(u"AllowZeroLength", rt::Variant(now),
          [&] { state_.Rows[static_cast<size_t>(row)].AllowZeroLength = !now; });
    refresh();
    return;
  }
  if (ContainsLabel(line, u"Indexed:")) {
    // Flips the key and then rebuilds the sheet and the grid itself, so no refresh follows here.
    TogglePrimaryKey(row);
    return;
  }
  for (std::u16string_view label : {u"Lookup", u"Display Control:", u"Row Source", u"Bound Column:", u"Column Count:",
                                    u"Column Widths:", u"Limit To List:"}) {
    if (!ContainsLabel(line, label)) continue;
    // A relationship needs a stored table to point from, so a draft has to be saved before the
    // dialog can open.
    if (state_.IsNewDraft)
      form_.Message(u"Please save the new table first (click 'Save Object'), then double-click Lookup Properties to "
                    u"link it to a primary table.",
                    kOkInformation, u"Lookup Wizard");
    else
      OpenLookupDialog(r.FieldName);
    return;
  }
}

// ---- Grid painting ----

int32_t TableDesigner::DescriptionWidth() const {
  const ui::DrawingSurface* canvas = form_.Canvas(u"DatasheetCanvas");
  const int w = canvas ? canvas->width() : 0;
  // The columns take 28 + 240 + 200 pixels before the description and 126 for the actions after
  // it. At 954 pixels that leaves exactly 360, the minimum; at 1000 it leaves 406.
  return w > 954 ? w - 28 - 240 - 200 - 126 : 360;
}

void TableDesigner::PaintTableDesignGrid() {
  ui::DrawingSurface* canvas = form_.Canvas(u"DatasheetCanvas");
  if (form_.ViewMode != 1 || !canvas) return;
  canvas->SetBackground(ToQColor(0xFFFFFF));
  canvas->Clear();
  int W = canvas->width(), H = canvas->height();
  if (W <= 0) W = 954;
  if (H <= 0) H = 300;
  // Must give the same result as DescriptionWidth, which the mouse handler uses; otherwise the
  // buttons would be painted in one place and clicked in another.
  const int descW = W > 954 ? W - 28 - 240 - 200 - 126 : 360;
  const int actions = kDescLeft + descW;
  QPainter p(&canvas->Backing());
  FillBox(p, 0, 0, W - 1, 25, ToQColor(0xE6E6E6));
  OutlineBox(p, 0, 0, W - 1, 25, ToQColor(0xA0A0A0));
  for (int x : {kNameLeft, kTypeLeft, kDescLeft, actions}) DrawLine(p, x, 0, x, 25, ToQColor(0xA0A0A0));
  SetFont(p, QStringLiteral("Segoe UI"), 9, true);
  p.setPen(ToQColor(0x202020));
  PrintAt(p, kNameLeft + 8, 4, u"Field Name");
  PrintAt(p, kTypeLeft + 8, 4, u"Data Type");
  PrintAt(p, kDescLeft + 8, 4, u"Description / Constraints");
  PrintAt(p, actions + 8, 4, u"Actions");

  bool hasKey = false;
  // Looks at all the fields and not just the visible ones, since a key scrolled out of view must
  // still keep the first AutoNumber from being marked.
  for (int32_t i = 0; i < state_.FieldCount; ++i) hasKey = hasKey || state_.Rows[static_cast<size_t>(i)].IsPrimaryKey;
  const int32_t total = state_.FieldCount + 1;
  // Only whole rows count: a height of 300 gives (300 - 26) / 24 = 11. At least one is assumed, so
  // the scroll range stays valid in a very low window.
  const int32_t visible = std::max((H - kHeader) / kRow, 1);
  const int32_t maxTop = total > visible ? total - visible : 0;
  // The one place where the scroll position is brought into range, so callers may set any value
  // and then paint.
  if (state_.ScrollTop > maxTop) state_.ScrollTop = maxTop;
  if (state_.ScrollTop < 0) state_.ScrollTop = 0;
  if (auto* bar = qobject_cast<QScrollBar*>(form_.Control(u"DatasheetScrollBar"))) {
    // Changing the range and the value would send the bar's signals in the middle of the painting;
    // the blocker holds them back until the block ends.
    const QSignalBlocker block(bar);
    bar->setRange(0, maxTop);
    bar->setSingleStep(1);
    bar->setPageStep(visible);
    bar->setValue(state_.ScrollTop);
  }
  for (int32_t i = state_.ScrollTop; i < state_.ScrollTop + visible && i < total; ++i) {
    const int y = kHeader + (i - state_.ScrollTop) * kRow;
    // Stops before a row that would cross the lower edge, which can happen when the count of
    // visible rows was raised to 1.
    if (y + kRow > H) break;
    const bool selected = i == state_.SelectedRow;
    const QColor back = ToQColor(selected ? 0xF2E6D8 : 0xFFFFFF);
    const bool field = i < state_.FieldCount;
    // The index may equal FieldCount, which is the placeholder row, so the list must be longer
    // than the number of fields.
    const DesignFieldRow& r = state_.Rows[static_cast<size_t>(i)];
    FillBox(p, 0, y, 27, y + 23, ToQColor(0xEEEEEE));
    OutlineBox(p, 0, y, 27, y + 23, ToQColor(0xD0D0D0));
    std::u16string description;
    bool key = false;
    if (field) {
      description = r.Description;
      // The same rule as when the table is loaded: without any flagged key, a first field that is
      // an AutoNumber wears the mark.
      key = r.IsPrimaryKey || (i == 0 && !hasKey && r.IsAutoNumber);
      if (description.empty()) {
        // A field with no description of its own shows a summary instead, such as "[Required]
        // Default: 0".
        if (r.Required) description = u"[Required] ";
        if (!r.DefaultValue.empty()) description += u"Default: " + r.DefaultValue;
      }
    }
    if (key) {
      FillBox(p, 2, y + 3, 16, y + 20, ToQColor(0x00C0FF));
      OutlineBox(p, 2, y + 3, 16, y + 20, ToQColor(0x0080C0));
      SetFont(p, QStringLiteral("Segoe UI"), 6, true);
      p.setPen(ToQColor(0x000000));
      PrintAt(p, 4, y + 4, u"PK");
    }
    if (selected) {
      SetFont(p, QStringLiteral("Segoe UI Symbol"), 8, false);
      p.setPen(ToQColor(0x303030));
      PrintAt(p, 18, y + 3, u"\u25BA");
    }
    FillBox(p, kNameLeft, y, 267, y + 23, back);
    OutlineBox(p, kNameLeft, y, 267, y + 23, ToQColor(0xD8D8D8));
    SetFont(p, QStringLiteral("Segoe UI"), 9, selected);
    p.setPen(ToQColor(0x101010));
    if (field) PrintAt(p, 34, y + 3, r.FieldName);
    FillBox(p, kTypeLeft, y, 467, y + 23, back);
    OutlineBox(p, kTypeLeft, y, 467, y + 23, ToQColor(0xD8D8D8));
    SetFont(p, QStringLiteral("Segoe UI"), 9, false);
    p.setPen(ToQColor(field ? 0x202020 : 0x888888));
    PrintAt(p, 274, y + 3, field ? r.DataType : std::u16string(kPlaceholderType));
    SetFont(p, QStringLiteral("Segoe UI Symbol"), 7, false);
    p.setPen(ToQColor(0x606060));
    PrintAt(p, 452, y + 4, u"v");
    FillBox(p, kDescLeft, y, kDescLeft + descW - 1, y + 23, back);
    OutlineBox(p, kDescLeft, y, kDescLeft + descW - 1, y + 23, ToQColor(0xD8D8D8));
    SetFont(p, QStringLiteral("Segoe UI"), 8, false);
    p.setPen(ToQColor(0x505050));
    PrintAt(p, 474, y + 3, description);
    FillBox(p, actions, y, W - 1, y + 23, back);
    OutlineBox(p, actions, y, W - 1, y + 23, ToQColor(0xD8D8D8));
    if (field) {
      // The mouse handler tests the same offsets: 4 to 40 for this button, and 44 to 88 for the
      // delete button, which is painted from 46 to 86. Moving a button here means changing both
      // places.
      FillBox(p, actions + 4, y + 2, actions + 40, y + 21, ToQColor(key ? 0x00C0FF : 0xE0E0E0));
      OutlineBox(p, actions + 4, y + 2, actions + 40, y + 21, ToQColor(0xA0A0A0));
      SetFont(p, QStringLiteral("Segoe UI"), 8, true);
      p.setPen(ToQColor(0x202020));
      PrintAt(p, actions + 12, y + 3, u"PK");
      FillBox(p, actions + 46, y + 2, actions + 86, y + 21, ToQColor(0xE8E8F8));
      OutlineBox(p, actions + 46, y + 2, actions + 86, y + 21, ToQColor(0x8080C0));
      SetFont(p, QStringLiteral("Segoe UI"), 7, true);
      p.setPen(ToQColor(0x202090));
      PrintAt(p, actions + 52, y + 4, u"Del X");
    }
  }
  DrawLine(p, 0, H - 1, W - 1, H - 1, ToQColor(0xD0D0D0));
  // The painter has to let go of the backing image before the canvas presents it.
  p.end();
  canvas->Present();
}

void TableDesigner::ScrollTo(int32_t topRow) {
  // Taken unchecked from the scroll bar or the caller; the painting limits it to the valid range.
  state_.ScrollTop = topRow;
  PaintTableDesignGrid();
}

// ---- Grid editing ----

void TableDesigner::TableDesignGridMouseDown(int16_t button, int16_t /*shift*/, int x, int y) {
  ui::DrawingSurface* canvas = form_.Canvas(u"DatasheetCanvas");
  if (!canvas) return;
  const int descW = DescriptionWidth();
  if (y < kHeader) return;
  // With y = 80 and two rows scrolled away, (80 - 26) / 24 = 2, so the press is on row 4. Presses
  // on the header have already returned.
  const int32_t row = (y - kHeader) / kRow + state_.ScrollTop;
  // FieldCount itself is allowed, because pressing the placeholder row is the way to begin a new
  // field.
  if (row < 0 || row > state_.FieldCount) return;
  // Takes over the cell that was open before the selection moves, so that its text goes to the row
  // it was typed for.
  EditTableDesignGrid();
  state_.AddNewFieldRow(row);
  state_.SelectedRow = row;
  BuildFieldPropertySheet(row);
  // The right button works anywhere in the row and asks to delete the field, without opening an
  // editor.
  if (button == ui::button::kRight) {
    DeleteDesignField(row);
    return;
  }
  if (x >= kNameLeft && x < kTypeLeft) {
    OpenDesignEditor(row, 1);
  } else if (x >= kTypeLeft && x < kDescLeft) {
    // A click on the type opens its list of types at once; typing a type
    // into the box still works.
    OpenDesignEditor(row, 2);
    // Checks the column because OpenDesignEditor can return without opening anything.
    if (editColumn_ == 2) static_cast<QComboBox*>(form_.Control(u"LookupPickerCombo"))->showPopup();
  } else if (x >= kDescLeft && x < kDescLeft + descW) {
    OpenDesignEditor(row, 3);
  } else if (x >= kDescLeft + descW) {
    // Measured from the left edge of the actions column, as in the painting, so the test holds for
    // any width of the description.
    const int offset = x - (kDescLeft + descW);
    if (offset >= 4 && offset <= 40) TogglePrimaryKey(row);
    else if (offset >= 44 && offset <= 88) DeleteDesignField(row);
  }
  PaintTableDesignGrid();
}

void TableDesigner::OpenDesignEditor(int32_t row, int32_t column) {
  ui::DrawingSurface* canvas = form_.Canvas(u"DatasheetCanvas");
  // The columns are 1 for the name, 2 for the type and 3 for the description; the row may be the
  // placeholder.
  if (!canvas || row < 0 || row > state_.FieldCount || column < 1 || column > 3) return;
  state_.AddNewFieldRow(row);
  state_.SelectedRow = row;
  auto* box = static_cast<QLineEdit*>(form_.Control(u"CellEditorBox"));
  auto* drop = static_cast<QComboBox*>(form_.Control(u"LookupPickerCombo"));
  // The canvas's position within its parent. The editors lie over the canvas and are placed in the
  // same coordinates, so the origin is added to every cell position.
  const QPoint origin = canvas->geometry().topLeft();
  // The row is brought into view first.
  const int32_t visible = std::max(1, (canvas->height() - kHeader) / kRow);
  // Scrolls by as little as needed: with 11 visible rows and the top at 0, opening row 15 sets the
  // top to 15 - 11 + 1 = 5.
  if (row < state_.ScrollTop) state_.ScrollTop = row;
  if (row >= state_.ScrollTop + visible) state_.ScrollTop = row - visible + 1;
  const int top = origin.y() + kHeader + (row - state_.ScrollTop) * kRow;
  const DesignFieldRow& r = state_.Rows[static_cast<size_t>(row)];
  // Lowered while the boxes are hidden, filled and given the focus, so that a call of
  // EditTableDesignGrid on the way returns at once and does not take over a half-prepared cell.
  form_.DesignGridEditActive = false;
  if (column == 2) {
    box->hide();
    const QSignalBlocker block(drop);
    drop->clear();
    for (const std::u16string& c : DesignDataTypeChoices()) drop->addItem(Qs(c));
    drop->setGeometry(origin.x() + kTypeLeft, top, 200, kRow);
    // Set after the choices are added, since filling an empty combo box makes its first item
    // current and would overwrite the text.
    drop->setEditText(Qs(r.DataType));
    drop->show();
    drop->raise();
    drop->setFocus();
  } else {
    drop->hide();
    const std::u16string& text = column == 1 ? r.FieldName : r.Description;
    box->setGeometry(origin.x() + (column == 1 ? kNameLeft : kDescLeft), top, column == 1 ? 240 : DescriptionWidth(),
                     kRow);
    box->setText(Qs(text));
    box->show();
    box->raise();
    box->setFocus();
    if (!text.empty()) box->selectAll();
  }
  // The cell is recorded before the flag goes up, because EditTableDesignGrid relies on both
  // numbers as soon as the flag is set.
  editRow_ = row;
  editColumn_ = column;
  form_.DesignGridEditActive = true;
  BuildFieldPropertySheet(row);
  PaintTableDesignGrid();
}

void TableDesigner::MoveDesignEditor(bool back) {
  // Read before EditTableDesignGrid runs, which lowers the flag that tells the two cases apart.
  int32_t row = form_.DesignGridEditActive ? editRow_ : state_.SelectedRow;
  // With no cell open, the start lies just outside the row, so one step leads to column 3 going
  // back and to column 1 going forward.
  int32_t column = form_.DesignGridEditActive ? editColumn_ : (back ? 4 : 0);
  EditTableDesignGrid();
  // Name, data type, description, then the next row's name.
  if (back) {
    // Going back from the name in row 2 leads to the description in row 1; from the very first
    // cell there is nowhere to go, and it opens again.
    if (column > 1) {
      --column;
    } else if (row > 0) {
      --row;
      column = 3;
    }
  } else if (column < 3) {
    ++column;
  } else if (row < state_.FieldCount) {
    ++row;
    column = 1;
  }
  // Limited once more, because taking over the cell may have changed the number of fields since
  // the position was read.
  OpenDesignEditor(std::clamp<int32_t>(row, 0, state_.FieldCount), std::clamp<int32_t>(column, 1, 3));
}

// A draft counts as unsaved only if it differs from a newly started draft of the same name, so
// opening and leaving an untouched one raises no question. A stored table answers false here.
bool TableDesigner::HasUnsavedDraft() const {
  if (!state_.IsNewDraft) return false;
  TableDesignState fresh;
  fresh.StartDraft(state_.TableName);
  // Compared before the rows, so that the loop can index both lists with the same number.
  if (fresh.FieldCount != state_.FieldCount) return true;
  for (int32_t i = 0; i < state_.FieldCount; ++i)
    if (!(fresh.Rows[size_t(i)] == state_.Rows[size_t(i)])) return true;
  return false;
}

void TableDesigner::ForgetDesign() {
  // Lowered first, so an editor that is still on screen cannot write its text into the emptied
  // state.
  form_.DesignGridEditActive = false;
  state_ = TableDesignState();
  editRow_ = editColumn_ = 0;
}

void TableDesigner::CancelTableDesignEdit() {
  // With the flag down before the boxes disappear, a loss of focus finds no open cell, and the
  // typed text is dropped.
  form_.DesignGridEditActive = false;
  form_.Control(u"CellEditorBox")->hide();
  form_.Control(u"LookupPickerCombo")->hide();
}

void TableDesigner::EditTableDesignGrid() {
  auto* box = static_cast<QLineEdit*>(form_.Control(u"CellEditorBox"));
  auto* drop = static_cast<QComboBox*>(form_.Control(u"LookupPickerCombo"));
  // Does nothing when no cell is open, so callers may run it before any step that must see the
  // finished rows.
  if (!form_.DesignGridEditActive) return;
  // Lowered before any work, since hiding a box or showing a message can move the focus and lead
  // back here; the second call then returns at once.
  form_.DesignGridEditActive = false;
  const int32_t row = editRow_;
  state_.AddNewFieldRow(row);
  if (!state_.IsFieldRow(row)) return;
  const bool stored = !state_.IsNewDraft;
  bool lookup = false;
  if (editColumn_ == 1) {
    const std::u16string name = rt::Trim(Us(box->text()));
    box->hide();
    DesignFieldRow& r = state_.Rows[static_cast<size_t>(row)];
    if (!name.empty() && !rt::TextEquals(name, r.FieldName)) {
      // Decides between the two cases below: a row that had no name has no column yet, so one is
      // added, and a row that had one is renamed.
      const std::u16string old = r.FieldName;
      r.FieldName = name;
      if (stored) {
        std::u16string errorText;
        bool ok = false;
        try {
          ok = old.empty() ? AddDesignColumn(state_.TableName, name, MapDesignTypeToSql(r.DataType, r.FieldSize),
                                             errorText)
                           : RenameDesignColumn(old, r, errorText);
        } catch (const rt::Error& e) {
          errorText = e.description;
        }
        if (!ok) {
          // A refused change gives the row its old name again, so the grid never keeps a name that
          // the table does not have.
          state_.Rows[static_cast<size_t>(row)].FieldName = old;
          Report(u"Error changing field [" + (old.empty() ? name : old) + u"]: " + errorText);
        }
      }
    }
  } else if (editColumn_ == 2) {
    std::u16string type = rt::Trim(Us(drop->currentText()));
    drop->hide();
    if (!type.empty() && !rt::TextEquals(type, kPlaceholderType)) {
      // The Lookup Wizard's column is a Long holding the related key.
      if (rt::TextEquals(type, u"Lookup Wizard...")) {
        type = u"Number (Long)";
        lookup = true;
      }
      DesignFieldRow& r = state_.Rows[static_cast<size_t>(row)];
      r.DataType = type;
      if (rt::TextEquals(type, u"AutoNumber")) r.IsAutoNumber = r.IsPrimaryKey = r.Required = true;
      // An empty result means that the type prescribes no size, and the row keeps the one it has.
      if (const std::u16string size = DesignFieldSize(type); !size.empty()) r.FieldSize = size;
      // A row without a name cannot be a column yet; its type is used when the name is entered and
      // the column added.
      if (stored && !rt::Trim(r.FieldName).empty()) {
        std::u16string errorText;
        if (!ChangeFieldDataType(r.FieldName, errorText)) Report(u"Error changing the data type: " + errorText);
      }
    }
  } else if (editColumn_ == 3) {
    const std::u16string text = rt::Trim(Us(box->text()));
    box->hide();
    state_.Rows[static_cast<size_t>(row)].Description = text;
  }
  BuildFieldPropertySheet(state_.SelectedRow);
  PaintTableDesignGrid();
  // Runs last, after the column has been written and the grid painted, because the dialog works on
  // the field as the table has it.
  if (lookup) RunLookupWizard(row);
}

// The Lookup Wizard: a draft is stored first under a name asked for, then
// the Edit Relationships dialog opens on the field as the related side.
void TableDesigner::RunLookupWizard(int32_t row) {
  if (state_.IsNewDraft) {
    const std::optional<std::u16string> name =
        AskNewTableName(u"Save new table before running Lookup Wizard. Enter table name:",
                        u"Lookup Wizard - Save Table");
    if (!name) return;
    std::u16string errorText;
    bool ok = false;
    try {
      ok = classic::CreateTableFromDesign(form_.shell, *name, state_.BuildDesignColumnList(), errorText);
    } catch (const rt::Error& e) {
      errorText = e.description;
    }
    if (!ok) return;
    // Only a table that was really created turns the draft into a stored design; from here on
    // edits go to the database.
    state_.IsNewDraft = false;
    state_.TableName = *name;
    form_.FillObjectList();
    form_.SetCaption(u"WorkspaceTitleLabel", u"Table: [" + *name + u"] - Design View");
  }
  if (!state_.IsFieldRow(row)) return;
  OpenLookupDialog(state_.Rows[static_cast<size_t>(row)].FieldName);
}

void TableDesigner::OpenLookupDialog(const std::u16string& fieldName) {
  if (const auto& show = form_.Services().areas.showEditRelationshipsDialog)
    show(state_.TableName, fieldName, {}, {}, {});
  // Built again after the dialog, since LookupOf reads the relations afresh and can now show one
  // that was just made.
  BuildFieldPropertySheet(state_.SelectedRow);
  PaintTableDesignGrid();
}

std::optional<std::u16string> TableDesigner::AskNewTableName(std::u16string_view prompt, std::u16string_view title) {
  std::u16string name = state_.TableName;
  // The design's own name is offered if it is valid and free; otherwise the next free name takes
  // its place, so accepting the proposal at once works.
  if (name.empty() || !ValidateObjectName(name, false, ListTableNames(form_.shell),
                                          ListQueryNames(form_.shell)).empty())
    name = NextFreeTableName(ListTableNames(form_.shell), ListQueryNames(form_.shell));
  // Asks until the name is accepted or the user gives up.
  for (;;) {
    std::optional<std::u16string> typed = form_.Services().dialogs->ShowInputBox(prompt, title, name);
    std::u16string cleaned;
    // Square brackets are removed, so "[My Table]" becomes "My Table".
    for (char16_t c : typed.value_or(u""))
      if (c != u'[' && c != u']') cleaned += c;
    cleaned = rt::Trim(cleaned);
    // Cancelling, an empty box and a text made only of brackets all mean that no name was given.
    if (cleaned.empty()) return std::nullopt;
    const std::u16string clash = ValidateObjectName(cleaned, false, ListTableNames(form_.shell),
                                                    ListQueryNames(form_.shell));
    if (clash.empty()) return cleaned;
    form_.Message(clash, kOkInformation, kNameClashTitle);
    // The refused text is offered again, so that it can be corrected instead of typed anew.
    name = cleaned;
  }
}

// A rename keeps the column's values: the new column is added with the
// row's type, the values copied and the old column dropped, all in one
// transaction, so a failure leaves the table as it was. The renamed column
// moves to the end of the table.
bool TableDesigner::RenameDesignColumn(const std::u16string& oldName, const DesignFieldRow& row,
                                       std::u16string& errorText) {
  // Asked before the transaction begins, so a refusal leaves nothing to roll back.
  errorText = DesignRefusal(form_.shell, kDdlLocked);
  if (!errorText.empty()) return false;
  auto db = form_.shell.Database();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  // A copy cannot carry the numbering of an AutoNumber column over.
  if (row.IsAutoNumber) {
    errorText = u"an AutoNumber field keeps its name.";
    return false;
  }
  const std::u16string& table = state_.TableName;
  // Worked out before the transaction starts: if the type cannot be mapped, the error reaches the
  // caller while the database is still untouched.
  const std::u16string sqlType = MapDesignTypeToSql(row.DataType, row.FieldSize);
  return RunAsOneTransaction(
      *db,
      [&](std::u16string& e) {
        // The row already carries the new name. Renaming City to Town adds Town, sets Town = City
        // in every record and drops City; each statement runs only if the one before succeeded, so
        // values are never dropped before they are copied.
        return RunDdlStatement(form_.shell, AddColumnSql(table, row.FieldName, sqlType), e) &&
               RunDdlStatement(form_.shell,
                               u"UPDATE " + QuoteSqlName(table) + u" SET " + QuoteSqlName(row.FieldName) + u" = " +
                                   QuoteSqlName(oldName) + u";",
                               e) &&
               RunDdlStatement(form_.shell, DropColumnSql(table, oldName), e);
      },
      errorText);
}

// Brings the columns of a stored table in line with the rows; an empty field name means all rows.
// Columns that are missing are added, those whose type or text size differs are altered, and the
// rest are left alone.
bool TableDesigner::ChangeFieldDataType(const std::u16string& fieldName, std::u16string& errorText) {
  errorText.clear();
  const std::u16string tableName = state_.TableName;
  // A draft or a closed database has nothing to change, and that counts as success, so callers
  // need not check first.
  if (rt::Trim(tableName).empty() || state_.IsNewDraft || !GetActiveDatabase(form_.shell)) return true;
  auto table = FindTable(form_.shell.Database(), tableName);
  if (!table) return true;
  bool allOk = true;
  for (int32_t i = 0; i < state_.FieldCount; ++i) {
    // A copy, because the reload at the end of the pass overwrites the row itself.
    const DesignFieldRow r = state_.Rows[static_cast<size_t>(i)];
    const std::u16string name = rt::Trim(r.FieldName);
    if (name.empty() || (!fieldName.empty() && !rt::TextEquals(name, rt::Trim(fieldName)))) continue;
    std::u16string failure;
    bool ok = true;
    try {
      const std::u16string sqlType = MapDesignTypeToSql(r.DataType, r.FieldSize);
      // The table is looked up again for each row, since a statement for an earlier row may have
      // replaced the objects in memory.
      auto field = FindField(FindTable(form_.shell.Database(), tableName), name);
      if (!field) {
        ok = AddDesignColumn(tableName, name, sqlType, failure);
      } else if (!r.IsAutoNumber) {
        const std::u16string current =
            DataTypeCaption(static_cast<int16_t>(field->Type), (field->Attributes() & 16) != 0);
        // A text column whose size differs from the row's is changed too.
        const bool sizeDiffers = sqlType.starts_with(u"TEXT(") && field->Type == 10 &&
                                 sqlType != u"TEXT(" + rt::IntToText(field->Size) + u")";
        // A type match alone is not enough: a row with size 80 over a field of size 50 gives
        // TEXT(80) against TEXT(50), and the column is altered although both are text.
        if (!rt::TextEquals(current, r.DataType) || sizeDiffers)
          ok = AlterDesignColumn(tableName, name, sqlType, failure);
      }
    } catch (const rt::Error& e) {
      ok = false;
      failure = e.description;
    }
    if (!ok) {
      // Only the first failure is reported, but the loop goes on, so one refused column does not
      // hold up the others.
      if (allOk) errorText = u"[" + name + u"] " + failure;
      allOk = false;
    }
    // Done after failures too: the grid then shows the type the column really has, not the one
    // that was refused.
    ReloadRowFromFile(i);
  }
  return allOk;
}

// The row's type, size and flags as the file holds them; a row whose field
// the table lacks is left alone.
void TableDesigner::ReloadRowFromFile(int32_t rowIndex) {
  if (!state_.IsFieldRow(rowIndex) || state_.IsNewDraft) return;
  DesignFieldRow& r = state_.Rows[static_cast<size_t>(rowIndex)];
  auto field = StoredField(form_.shell.Database(), state_.TableName, rt::Trim(r.FieldName));
  if (!field) return;
  // The key flag is passed through because RowOfField asks for one; just the type, the size and
  // the AutoNumber flag are taken over below.
  const DesignFieldRow fresh = RowOfField(*field, r.IsPrimaryKey);
  r.DataType = fresh.DataType;
  r.FieldSize = fresh.FieldSize;
  r.IsAutoNumber = fresh.IsAutoNumber;
}

void TableDesigner::ReloadKeyFlagsFromFile() {
  auto table = StoredTable(form_.shell.Database(), state_.TableName);
  // When the table cannot be read from the file, the flags stay as they are instead of all being
  // cleared.
  if (!table) return;
  const std::vector<std::u16string> keys = PrimaryKeyFields(table);
  for (int32_t i = 0; i < state_.FieldCount; ++i) {
    DesignFieldRow& r = state_.Rows[static_cast<size_t>(i)];
    r.IsPrimaryKey = Contains(keys, rt::UpperCase(rt::Trim(r.FieldName)));
  }
}

// The stored table's primary key becomes the index over every flagged row:
// the old primary index is dropped and "PrimaryKey" made over the full list.
bool TableDesigner::RebuildPrimaryKey(std::u16string& errorText) {
  errorText = DesignRefusal(form_.shell, kDdlLocked);
  if (!errorText.empty()) return false;
  auto db = form_.shell.Database();
  auto table = FindTable(db, state_.TableName);
  if (!table) {
    errorText = u"Table [" + state_.TableName + u"] not found.";
    return false;
  }
  const std::u16string columns = state_.KeyColumnList();
  // Looked up and not assumed, since the present primary index may bear another name than the one
  // created below.
  const std::u16string existing = PrimaryIndexName(table);
  return RunAsOneTransaction(
      *db,
      [&](std::u16string& e) {
        // The old index has to go first, because a table can have only one primary index; should
        // creating the new one fail, the transaction brings the old one back.
        if (!existing.empty() && !RunDdlStatement(form_.shell, DropIndexSql(state_.TableName, existing),
                                                  e)) return false;
        // With no row flagged the drop was the whole task, and the table is left without a primary
        // key.
        return columns.empty() ||
               RunDdlStatement(form_.shell, CreateIndexSql(state_.TableName, kPrimaryKeyIndex, columns, true, true), e);
      },
      errorText);
}

void TableDesigner::TogglePrimaryKey(int32_t rowIndex) {
  if (!state_.IsFieldRow(rowIndex)) return;
  if (!state_.IsNewDraft) {
    // Asked before the flag is flipped, so a refused change leaves the row untouched. A draft
    // needs no permission, as nothing is written.
    const std::u16string refusal = DesignRefusal(form_.shell, kDdlLocked);
    if (!refusal.empty()) {
      form_.Message(refusal, kOkInformation);
      return;
    }
  }
  DesignFieldRow& r = state_.Rows[static_cast<size_t>(rowIndex)];
  r.IsPrimaryKey = !r.IsPrimaryKey;
  // A key field must have a value. Taking the key away again leaves Required set.
  if (r.IsPrimaryKey) r.Required = true;
  if (!state_.IsNewDraft) {
    std::u16string errorText;
    if (!RebuildPrimaryKey(errorText)) Report(u"Error changing the primary key: " + errorText);
    // The flags are read back in either case: after a failure this undoes the flip above, and
    // after success it confirms it.
    ReloadKeyFlagsFromFile();
  }
  BuildFieldPropertySheet(rowIndex);
  PaintTableDesignGrid();
}

void TableDesigner::DeleteDesignField(int32_t rowIndex) {
  if (!state_.IsFieldRow(rowIndex)) return;
  // Copied, because the row is gone by the end while the question and the statement need the name.
  const std::u16string name = state_.Rows[static_cast<size_t>(rowIndex)].FieldName;
  if (!state_.IsNewDraft) {
    const std::u16string refusal = DesignRefusal(form_.shell, kDdlLocked);
    if (!refusal.empty()) {
      form_.Message(refusal, kOkInformation);
      return;
    }
  }
  if (form_.Message(u"Do you want to permanently delete field [" + name + u"]?", kYesNoQuestion, u"Delete Field") !=
      ui::answer::kYes)
    return;
  // An unnamed row has no column in the table; only the row goes.
  if (!state_.IsNewDraft && !rt::Trim(name).empty()) {
    std::u16string errorText;
    // The column is dropped before the row is removed, so a failure leaves both in place and the
    // grid still matches the table.
    if (!DropDesignColumn(state_.TableName, name, errorText)) {
      form_.Message(u"Error dropping column: " + errorText, kOkCritical, u"Delete Field Error");
      return;
    }
  }
  state_.RemoveFieldRow(rowIndex);
  // Uses the selected row and not rowIndex, which no longer stands for the deleted field.
  BuildFieldPropertySheet(state_.SelectedRow);
  PaintTableDesignGrid();
}

void TableDesigner::SaveTableDesign() {
  // Takes over the open cell first, so that text still in the editor is saved too.
  EditTableDesignGrid();
  std::u16string name = state_.TableName;
  // A draft is asked for its name even if it has one, as that may be just the proposed name; a
  // stored table keeps its own.
  if (name.empty() || state_.IsNewDraft) {
    const std::optional<std::u16string> asked = AskNewTableName(u"Enter table name to save:", u"Save Table");
    if (!asked) return;
    name = *asked;
  }
  if (state_.IsNewDraft) {
    if (state_.FieldCount <= 0) {
      form_.Message(u"Table must have at least one field.", kOkExclamation, u"Save Table");
      return;
    }
    std::u16string errorText;
    bool ok = false;
    try {
      ok = classic::CreateTableFromDesign(form_.shell, name, state_.BuildDesignColumnList(), errorText);
    } catch (const rt::Error& e) {
      errorText = e.description;
    }
    if (!ok) {
      form_.Message(u"Error creating table: " + errorText, kOkCritical, u"Save Table Error");
      return;
    }
    // The design is marked as stored before the datasheet opens, so HasUnsavedDraft no longer
    // answers true for a table that now exists.
    state_.IsNewDraft = false;
    state_.TableName = name;
    form_.FillObjectList();
    form_.Message(u"Table [" + name + u"] created and saved successfully!", kOkInformation);
    form_.OpenTableDatasheet(name);
    return;
  }
  std::u16string errorText;
  // Names, keys and properties were written while they were edited, so only types and sizes that
  // still differ are left to send. If one fails, the design view stays open for correction.
  if (!ChangeFieldDataType(u"", errorText)) {
    form_.Message(u"Error saving table design: " + errorText, kOkCritical, u"Save Table Error");
    return;
  }
  form_.FillObjectList();
  form_.Message(u"Table [" + name + u"] design changes saved successfully!", kOkInformation);
  form_.OpenTableDatasheet(name);
}

}  // namespace classic
