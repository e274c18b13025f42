#include "engine/objects/record_validation.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/index/equal_keys.h"
#include "engine/index/index_key.h"
#include "engine/index/index_store.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/sql_layer.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"

namespace objects {

namespace {

constexpr std::u16string_view kUpdate = u"Recordset.Update";


// Numbers, Booleans and texts that read as numbers; dates are compared on
// their own.
bool IsNumericKey(const rt::Variant& v) { return !v.isDate() && rt::IsNumeric(v); }

bool ValuesEqual(const rt::Variant& a, const rt::Variant& b, bool trim) {
  if (IsMissingValue(a) || IsMissingValue(b)) return false;
  if (a.isDate() && b.isDate()) return a.dateSerial() == b.dateSerial();
  if (IsNumericKey(a) && IsNumericKey(b)) {
    try {
      return rt::ToDouble(a) == rt::ToDouble(b);
    } catch (const rt::Error&) {
      return false;
    }
  }
  std::u16string ta = rt::ToText(a), tb = rt::ToText(b);
  if (trim) {
    ta = rt::Trim(ta);
    tb = rt::Trim(tb);
  }
  return idx::LookupTextsEqual(ta, tb);
}

// Whether two names cannot be equal with case ignored because they start with
// ASCII characters of different upper case: such a character folds to its
// upper case alone, so the comparison would stop there.
bool FirstLettersDiffer(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty() || a[0] >= 0x80 || b[0] >= 0x80) return false;
  return rt::UpperChar(a[0]) != rt::UpperChar(b[0]);
}

// Whether a column's name is the name given, case ignored.
bool ColumnNamed(const std::u16string& column, std::u16string_view name) {
  return rt::SameText(column, name) || (!FirstLettersDiffer(column, name) && rt::TextEquals(column, name));
}

int32_t ColumnOrdinal(const storage::TableDescriptor& d, std::u16string_view name) {
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (ColumnNamed(d.Columns[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

// Whether the first column of d that the name finds is required. Only a
// required column of that name can make it so: the lookup runs only when
// one exists.
bool FirstNamedColumnRequired(const storage::TableDescriptor& d, std::u16string_view name) {
  bool candidate = false;
  for (size_t i = 0; i < d.Columns.size() && !candidate; ++i)
    candidate = d.Columns[i].IsRequired && ColumnNamed(d.Columns[i].Name, name);
  if (!candidate) return false;
  const int32_t ord = ColumnOrdinal(d, name);
  return ord >= 0 && d.Columns[static_cast<size_t>(ord)].IsRequired;
}

// The table's field that the column's name finds (trimmed, case ignored).
// The field at the column's own place answers without a lookup when it was
// added under that name in ASCII letters of either case, the name being plain
// ASCII without blanks around it: the lookup would find that same field.
// atPlace is the field at the column's place; the result, like it, is held
// by the collection.
const Field* NamedTableField(const Fields& fields, size_t position, const Field* atPlace, const std::u16string& name) {
  const auto& items = fields.items();
  if (position < static_cast<size_t>(items.Count()) && !name.empty() && name.front() != u' ' && name.back() != u' ') {
    const std::u16string* key = items.KeyAt(static_cast<int64_t>(position));
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    bool plain = key && key->size() == name.size();
    for (size_t i = 0; plain && i < name.size(); ++i)
      plain = name[i] >= 0x20 && name[i] < 0x7F && upper((*key)[i]) == upper(name[i]);
    if (plain) return atPlace;
  }
  return items.Find(rt::UpperCase(rt::Trim(name))).get();
}

bool IsSystemName(std::u16string_view name) {
  return name.size() >= 4 && !FirstLettersDiffer(name, u"MSys") && rt::TextEquals(name.substr(0, 4), u"MSys");
}

bool IsBlankKey(const rt::Variant& v) {
  if (IsMissingValue(v)) return true;
  try {
    return rt::Trim(rt::ToText(v)).empty();
  } catch (const rt::Error&) {
    return false;
  }
}

// One index as the key checks read it: its name, flags and key column names,
// pointing into the index object or the definition that holds them.
struct KeyIndexView {
  const std::u16string* Name = nullptr;
  bool Primary = false;
  bool Unique = false;
  std::vector<const std::u16string*> Columns;
};

// Calls visit(view) for each index of the table: from its Indexes collection
// as its members give it (each index's flags, name and key columns: the names
// of its fields, else its key column list), else, when the table has no
// Indexes collection to give, from the definition. Nothing is copied, so a
// check made for every row written costs no allocations per index.
template <class Visit>
void VisitTableIndexes(const std::shared_ptr<TableDef>& table, const storage::TableDescriptor& fallback,
                       Visit&& visit) {
  KeyIndexView view;
  std::shared_ptr<Indexes> indexes;
  if (table) {
    try {
      indexes = table->GetIndexes();
    } catch (const rt::Error&) {
      indexes = nullptr;  // no Indexes collection: the definition answers
    }
  }
  if (indexes) {
    for (const auto& item : indexes->items()) {
      if (!item) continue;  // an index that cannot be read is skipped
      view.Name = &item->Name;
      view.Primary = item->Primary;
      view.Unique = item->Unique;
      view.Columns.clear();
      if (item->Fields) {
        for (const auto& f : item->Fields->items()) {
          if (!f) break;
          view.Columns.push_back(&f->Name);
        }
      }
      if (view.Columns.empty())
        for (const auto& c : item->KeyColumns) view.Columns.push_back(&c);
      visit(view);
    }
    return;
  }
  const storage::TableDescriptor& d = table ? table->Descriptor : fallback;
  for (const auto& ix : d.Indexes) {
    view.Name = &ix.Name;
    view.Primary = ix.IsPrimary;
    view.Unique = ix.IsUnique || ix.IsPrimary;
    view.Columns.clear();
    for (const auto& c : ix.Columns) view.Columns.push_back(&c);
    visit(view);
  }
}

}  // namespace

bool IsMissingValue(const rt::Variant& v) { return v.isNull() || v.isEmpty(); }

std::optional<int64_t> WholeNumberOf(const rt::Variant& v) {
  if (v.isNull() || v.isEmpty() || v.isDate() || !rt::IsNumeric(v)) return std::nullopt;
  try {
    const double d = rt::RoundHalfEven(rt::ToDouble(v));
    if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  } catch (const rt::Error&) {
    return std::nullopt;
  }
}

int64_t StoredLargestNumbers::Of(const storage::FileEngine& file, size_t column,
                                 const std::function<const Rows&()>& rows) {
  if (file_ != &file || mark_ != file.changes) {
    largest_.clear();
    file_ = &file;
    mark_ = file.changes;
  }
  if (largest_.size() <= column) largest_.resize(column + 1);
  if (!largest_[column]) {
    int64_t found = 0;
    for (const std::vector<rt::Variant>& row : rows())
      if (column < row.size())
        if (auto n = WholeNumberOf(row[column])) found = std::max(found, *n);
    largest_[column] = found;
  }
  return *largest_[column];
}

void StoredLargestNumbers::Wrote(const storage::FileEngine& file, const std::vector<rt::Variant>& row) {
  if (file_ != &file) largest_.clear();
  for (size_t i = 0; i < largest_.size() && i < row.size(); ++i)
    if (auto n = WholeNumberOf(row[i]); n && largest_[i]) largest_[i] = std::max(*largest_[i], *n);
  file_ = &file;
  mark_ = file.changes;
}

bool KeyValuesEqual(const rt::Variant& a, const rt::Variant& b) { return ValuesEqual(a, b, false); }
bool RelatedValuesEqual(const rt::Variant& a, const rt::Variant& b) { return ValuesEqual(a, b, true); }

std::vector<KeyIndex> TableIndexes(const std::shared_ptr<TableDef>& table, const storage::TableDescriptor& fallback) {
  std::vector<KeyIndex> out;
  VisitTableIndexes(table, fallback, [&](const KeyIndexView& ix) {
    KeyIndex k{*ix.Name, ix.Primary, ix.Unique, {}};
    for (const std::u16string* c : ix.Columns) k.Columns.push_back(*c);
    out.push_back(std::move(k));
  });
  return out;
}

namespace {

bool RowMatches(const storage::TableDescriptor& d, const std::vector<rt::Variant>& row,
                const std::vector<std::u16string>& columns, const std::vector<rt::Variant>& values, bool related) {
  for (size_t k = 0; k < columns.size(); ++k) {
    const int32_t ord = ColumnOrdinal(d, columns[k]);
    if (ord < 0 || static_cast<size_t>(ord) >= row.size()) return false;
    const rt::Variant& v = row[static_cast<size_t>(ord)];
    if (!(related ? RelatedValuesEqual(v, values[k]) : KeyValuesEqual(v, values[k]))) return false;
  }
  return true;
}

std::optional<MatchedRows> FindRows(Database& db, const std::shared_ptr<TableDef>& table,
                                    const std::vector<std::u16string>& columns, const std::vector<rt::Variant>& values,
                                    bool related) {
  MatchedRows out;
  const storage::TableDescriptor& d = table->Descriptor;
  const bool stored = !table->IsLinked() && d.TdefPage > 0 && d.TdefPage < db.TotalPages;
  if (stored && !columns.empty()) {
    std::vector<std::vector<rt::Variant>> rows;
    std::vector<storage::RowLocator> locators;
    bool answered = false;
    rt::Variant probe = values[0];
    if (related && probe.isString()) probe = rt::Variant(rt::Trim(probe.str()));
    try {
      bool usedIndex = false;
      answered = table->FindRowsByColumnValue(columns[0], probe, rows, locators, usedIndex) || !related;
    } catch (const rt::Error& e) {
      if (!rt::IsError(e, 3251)) throw;  // the lookup is not available: scan
    }
    if (!answered) {
      // A related key may equal a stored value only after trimming or as a
      // number: every row is tested.
      locators.clear();
      rows = idx::ScanTableRows(db.FileState(), db.TotalPages, d, locators);
    }
    for (size_t i = 0; i < rows.size(); ++i)
      if (RowMatches(d, rows[i], columns, values, related)) {
        out.Rows.push_back(rows[i]);
        out.Locators.push_back(i < locators.size() ? locators[i] : storage::RowLocator{});
      }
    return out;
  }
  auto rs = table->OpenRecordset();
  if (!rs) return std::nullopt;
  const storage::TableDescriptor rd = rs->Descriptor();
  while (!rs->IsEOF()) {
    std::vector<rt::Variant> row;
    for (int32_t c = 0; c < rd.ColumnCount; ++c) row.push_back(rs->GetFieldValue(c));
    if (RowMatches(rd, row, columns, values, related)) {
      out.Rows.push_back(row);
      out.Locators.push_back(rs->CurrentRowPlace());
    }
    rs->MoveNext();
  }
  rs->Close();
  return out;
}

}  // namespace

MatchedRows FindTableRows(Database& db, const std::shared_ptr<TableDef>& table,
                          const std::vector<std::u16string>& columns, const std::vector<rt::Variant>& values,
                          bool related) {
  auto found = FindRows(db, table, columns, values, related);
  return found ? *found : MatchedRows{};
}


// ---- Recordset checks -------------------------------------------------------

std::shared_ptr<TableDef> Recordset::CatalogTable() const {
  if (auto t = table_.get()) return t;
  auto db = db_.get();
  if (!db || !db->TableDefs || descriptor_.TdefPage <= 0) return nullptr;
  auto t = db->TableDefs->Find(descriptor_.Name);
  if (t && !t->IsLinked() && t->Descriptor.TdefPage == descriptor_.TdefPage &&
      t->Descriptor.Columns.size() == descriptor_.Columns.size())
    return t;
  return nullptr;
}

namespace {

// The rules of column i from the fields given, named being the table's field
// of the column's name when known (else found here). namedColumn, when
// given, is the position of the table's first column of that name (-1: none).
ColumnValueRules RulesOfFields(const TableDef* table, const storage::TableDescriptor& d, size_t i, const Field* own,
                               const Field* atPlace, const Field*& named, bool namedKnown,
                               const int32_t* namedColumn = nullptr) {
  const storage::ColumnDescriptor& col = d.Columns[i];
  ColumnValueRules rules{col.IsRequired, true};
  auto take = [&](const Field* f) {
    if (!f) return;
    rules.required = rules.required || f->Required;
    rules.allowZero = rules.allowZero && f->AllowZeroLength;
  };
  take(own);
  if (table) {
    if (table->Fields) {
      take(atPlace);
      if (!namedKnown) named = NamedTableField(*table->Fields, i, atPlace, col.Name);
      take(named);
    }
    if (!rules.required) {
      const auto& columns = table->Descriptor.Columns;
      rules.required = !namedColumn ? FirstNamedColumnRequired(table->Descriptor, col.Name)
                                    : *namedColumn >= 0 && static_cast<size_t>(*namedColumn) < columns.size() &&
                                          columns[static_cast<size_t>(*namedColumn)].IsRequired;
    }
  }
  return rules;
}

// The fields at each column's place, the recordset's own and the table's,
// walked in step with the columns; named is left for later.
template <class Places>
void PlaceRuleFields(std::vector<Places>& out, size_t columns, const Fields* own, const Fields* tableFields) {
  out.assign(columns, Places{});
  auto walk = [&](const Fields* fields, const Field* Places::*member) {
    if (!fields) return;
    size_t k = 0;
    for (const auto& f : fields->items()) {
      if (k == columns) break;
      out[k++].*member = f.get();
    }
  };
  walk(own, &Places::own);
  walk(tableFields, &Places::atPlace);
}

}  // namespace

ColumnValueRules ValueRulesOf(const TableDef* table, const storage::TableDescriptor& d, size_t i, const Field* own,
                              const Field* atPlace, const Field*& named) {
  return RulesOfFields(table, d, i, own, atPlace, named, false);
}

bool CheckColumnValue(const std::u16string& tableName, const storage::ColumnDescriptor& col,
                      const ColumnValueRules& rules, const rt::Variant& v) {
  if (rules.required && !col.IsAutoNumber && IsMissingValue(v))
    rt::Raise(3314, kUpdate,
              u"The field '" + tableName + u"." + col.Name +
                  u"' cannot contain a Null value because the Required property for this field is set to True.");
  if ((col.Type == 10 || col.Type == 12) && !IsMissingValue(v) && !rules.allowZero) {
    bool empty = false;
    rt::IgnoreErrors(u"a value without a text is no zero-length string", [&] { empty = rt::ToText(v).empty(); });
    if (empty) rt::Raise(3315, kUpdate, u"Field '" + tableName + u"." + col.Name + u"' cannot be a zero-length string.");
    return true;
  }
  return false;
}

bool Recordset::RulesStand(const TableDef* table, size_t columns) const {
  auto db = db_.get();
  return rules_ && db && db->IsOpen && rules_->engine == &db->FileState() &&
         rules_->definitions == db->DefinitionChanges() && rules_->table == table &&
         rules_->tableFields == (table ? table->Fields.get() : nullptr) && rules_->ownFields == FieldsNow().get() &&
         rules_->fields.size() == columns;
}

bool Recordset::CompileRules(const std::shared_ptr<TableDef>& table, size_t columns) {
  if (RulesStand(table.get(), columns)) return true;
  rules_.reset();
  auto db = db_.get();
  if (!db || !db->IsOpen) return false;
  CompiledRules r;
  r.engine = &db->FileState();
  r.definitions = db->DefinitionChanges();
  r.table = table.get();
  r.tableFields = table ? table->Fields.get() : nullptr;
  r.ownFields = FieldsNow().get();
  PlaceRuleFields(r.fields, columns, r.ownFields, r.tableFields);
  if (r.tableFields)
    for (size_t i = 0; i < columns; ++i)
      r.fields[i].named = NamedTableField(*r.tableFields, i, r.fields[i].atPlace, descriptor_.Columns[i].Name);
  if (table)
    for (size_t i = 0; i < columns; ++i) r.namedColumns.push_back(ColumnOrdinal(table->Descriptor, descriptor_.Columns[i].Name));
  if (table || !descriptor_.Indexes.empty())
    VisitTableIndexes(table, descriptor_, [&](const KeyIndexView& ix) {
      if (!ix.Primary && !ix.Unique) return;
      CompiledKey key{ix.Primary, {}};
      for (const std::u16string* name : ix.Columns)
        if (const int32_t ord = ColumnOrdinal(descriptor_, *name); ord >= 0) key.ords.push_back(static_cast<size_t>(ord));
      if (!key.ords.empty()) r.keys.push_back(std::move(key));
    });
  // Finding the indexes may have read the catalog anew.
  if (r.definitions != db->DefinitionChanges()) return false;
  rules_ = std::move(r);
  return true;
}

void Recordset::ValidateRecordForUpdate() {
  const auto table = CatalogTable();
  const std::u16string& tableName = descriptor_.Name;
  const size_t columns = std::min(descriptor_.Columns.size(), editBuffer_.size());
  // The fields that give each column's rules, as compiled while the
  // definitions stand, else found now.
  bool compiled = false;
  auto placeFields = [&] {
    compiled = CompileRules(table, columns);
    if (compiled) ruleFields_ = rules_->fields;
    else PlaceRuleFields(ruleFields_, columns, FieldsNow().get(), table ? table->Fields.get() : nullptr);
  };
  placeFields();
  bool fieldsStand = true;

  // Required values and zero-length texts. One source that says required
  // makes the column required; one that refuses empty texts refuses them.
  for (size_t i = 0; i < columns; ++i) {
    const storage::ColumnDescriptor& col = descriptor_.Columns[i];
    RuleFields& found = ruleFields_[i];
    const int32_t* namedColumn = compiled && i < rules_->namedColumns.size() ? &rules_->namedColumns[i] : nullptr;
    const ColumnValueRules rules =
        RulesOfFields(table.get(), descriptor_, i, found.own, found.atPlace, found.named, compiled, namedColumn);
    if (CheckColumnValue(tableName, col, rules, editBuffer_[i])) {
      // The text of a value may have run code that changed the fields: the
      // next columns find them again, the rules below too.
      fieldsStand = false;
      placeFields();
    }
  }
  if (!fieldsStand) ruleFields_.clear();
  CheckValidationRules(table);
  CheckKeys(table);
  CheckRelatedParents();
}

const Field* RuleFieldOf(const Field* own, const Field* named) {
  const Field* ruleField = nullptr;
  // (Empty texts need no trimming to be seen empty.)
  auto take = [&](const Field* f) {
    if (f && !f->ValidationRule.empty() && (!ruleField || rt::Trim(ruleField->ValidationRule).empty()) &&
        !rt::Trim(f->ValidationRule).empty())
      ruleField = f;
  };
  take(own);
  take(named);
  return ruleField;
}

const Field* TableRuleField(const TableDef& table, size_t column) {
  if (!table.Fields || column >= table.Descriptor.Columns.size()) return nullptr;
  const Field* atPlace = table.Fields->items().At(static_cast<int64_t>(column)).get();
  return RuleFieldOf(atPlace,
                     NamedTableField(*table.Fields, column, atPlace, table.Descriptor.Columns[column].Name));
}

void CheckValidationRule(Database* db, const storage::TableDescriptor& d, const std::vector<rt::Variant>& row,
                         size_t column, const Field* ruleField) {
  if (!ruleField) return;
  const std::u16string rule = rt::Trim(ruleField->ValidationRule), text = ruleField->ValidationText;
  if (rule.empty()) return;
  SqlLayer& sql = RequireSqlLayer(db ? db->Sql : nullptr, 3251, kUpdate);
  if (sql.EvaluateValidationRule(db, d, row, static_cast<int32_t>(column), rule)) return;
  rt::Raise(3317, kUpdate,
            !rt::Trim(text).empty()
                ? text
                : u"One or more values are prohibited by the validation rule '" + rule + u"' set for '" + d.Name +
                      u"." + d.Columns[column].Name + u"'. Enter a value that the expression for this field can accept.");
}

void Recordset::CheckValidationRules(const std::shared_ptr<TableDef>& table) {
  const size_t columns = std::min(descriptor_.Columns.size(), editBuffer_.size());
  // The fields found for the required checks serve until a rule has run:
  // its expression may change them, so they are found again after one.
  bool found = ruleFields_.size() == columns;
  for (size_t i = 0; i < columns; ++i) {
    if (editMode_ != 2 && !changed_.empty() && (i >= changed_.size() || !changed_[i])) continue;
    const std::u16string& name = descriptor_.Columns[i].Name;
    RuleFields fields = found ? ruleFields_[i] : RuleFields{};
    if (!found) {
      if (FieldsNow()) fields.own = fields_->items().At(static_cast<int64_t>(i)).get();
      if (table && table->Fields)
        fields.named = NamedTableField(*table->Fields, i, table->Fields->items().At(static_cast<int64_t>(i)).get(), name);
    }
    const Field* ruleField = RuleFieldOf(fields.own, fields.named);
    if (!ruleField || rt::Trim(ruleField->ValidationRule).empty()) continue;
    found = false;
    CheckValidationRule(db_.get().get(), descriptor_, editBuffer_, i, ruleField);
  }
}

void RaiseDuplicateKey() {
  rt::Raise(3022, kUpdate,
            u"The changes you requested to the table were not successful because they would create duplicate values in "
            u"the index, primary key, or relationship.");
}

namespace {

// The column number of a new row's key that the index upkeep can check for a
// duplicate as it places the key (a real index keyed on that column alone):
// an integer in a Long, Integer or Byte column, whose one key every equal
// value shares byte for byte. -1 otherwise: the lookup below checks it.
int32_t KeyCheckedByUpkeep(Database& db, const storage::TableDescriptor& d, size_t ord, const rt::Variant& value) {
  if (ord >= d.Columns.size() || rt::UpperEquals(rt::Trim(d.Name), u"MSYSACCESSSTORAGE")) return -1;  // no upkeep
  const storage::ColumnDescriptor& col = d.Columns[ord];
  if (col.Type != 2 && col.Type != 3 && col.Type != 4) return -1;
  const rt::VarType t = value.type();
  if (value.isArray() || (t != rt::VarType::Byte && t != rt::VarType::Integer && t != rt::VarType::Long)) return -1;
  idx::StorageIndexStore store(db.FileState(), db.TotalPages);
  const storage::PageRef held = idx::HoldTableDefinition(store, d.TdefPage);
  const storage::Bytes& tdef = *held;
  if (tdef.size() < static_cast<size_t>(storage::page::kPageSize) ||
      tdef[storage::page::kTypeOffset] != storage::page::kTypeTableDef)
    return -1;
  bool found = false;
  const int32_t total = db.TotalPages;
  const bool located = idx::VisitRealIndexBlocks(tdef, [&](const idx::RealIndexBlock& r) {
    found = r.keyColumns.size() == 1 && r.keyColumns[0] == col.ColumnNumber && r.root > 0 && r.root < total &&
            idx::KeyColumnPosition(d, r.keyColumns[0]) == static_cast<int32_t>(ord);
    return found;
  });
  return located && found ? col.ColumnNumber : -1;
}

}  // namespace

bool HasParentRelations(Database& db, const std::u16string& table) {
  if (!db.Relations) return false;
  const int32_t count = db.Relations->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto rel = db.Relations->Item(rt::Variant(i));
    if (rel && rt::TextEquals(rel->ForeignTable, table)) return true;
  }
  return false;
}

void CheckRowKeys(Database* db, const std::shared_ptr<TableDef>& table, const RowKeyCheck& check) {
  const storage::TableDescriptor& d = check.descriptor;
  const std::vector<rt::Variant>& row = check.values;
  const bool stored = db && table && !table->IsLinked() && table->Descriptor.TdefPage > 0 &&
                      table->Descriptor.TdefPage < db->TotalPages;
  if (!table && d.Indexes.empty()) return;
  std::vector<size_t> ords;
  VisitTableIndexes(table, d, [&](const KeyIndexView& ix) {
    if (!ix.Primary && !ix.Unique) return;
    ords.clear();
    for (const std::u16string* name : ix.Columns) {
      const int32_t ord = ColumnOrdinal(d, *name);
      if (ord >= 0 && static_cast<size_t>(ord) < row.size()) ords.push_back(static_cast<size_t>(ord));
    }
    if (ords.empty()) return;
    bool incomplete = false;
    for (size_t ord : ords)
      if (IsMissingValue(row[ord])) {
        if (ix.Primary) rt::Raise(3058, kUpdate, u"Index or primary key cannot contain a Null value.");
        incomplete = true;
      }
    if (incomplete) return;
    bool keyChanged = check.adding || check.changed.empty();
    for (size_t ord : ords) keyChanged = keyChanged || (ord < check.changed.size() && check.changed[ord]);
    if (!keyChanged) return;

    if (stored) {
      // A new row's one-column key of one key value is checked by the index
      // upkeep as it places the key, in the same descent.
      if (check.adding && ords.size() == 1 && db->IsOpen && table->Owner.lock().get() == db &&
          !IsSystemName(d.Name) && !HasParentRelations(*db, d.Name)) {
        // The record writer places the row with this definition.
        const int32_t number =
            d.TdefPage == table->Descriptor.TdefPage ? KeyCheckedByUpkeep(*db, d, ords[0], row[ords[0]]) : -1;
        if (number >= 0) {
          TableReadWatch::NoteRead(*table);
          if (std::find(check.checkedOnInsert.begin(), check.checkedOnInsert.end(), number) ==
              check.checkedOnInsert.end())
            check.checkedOnInsert.push_back(static_cast<int16_t>(number));
          return;
        }
      }
      // The file holds every row of the table, also those a recordset does
      // not show. A key that the index on its first column does not list
      // has no duplicate: the lookup below would find no candidate row.
      if (db->IsOpen && table->Owner.lock().get() == db) {
        TableReadWatch::NoteRead(*table);
        bool holds = true;
        if (IndexSeekHolds(db->FileState(), db->TotalPages, table->Descriptor, d.Columns[ords[0]].Name, row[ords[0]],
                           holds) &&
            !holds)
          return;
      }
      std::vector<std::u16string> names;
      std::vector<rt::Variant> values;
      for (size_t ord : ords) {
        names.push_back(d.Columns[ord].Name);
        values.push_back(row[ord]);
      }
      MatchedRows found = FindTableRows(*db, table, names, values, false);
      bool ownSkipped = false;
      for (size_t k = 0; k < found.Rows.size(); ++k) {
        if (check.isOwnRow && !ownSkipped && check.isOwnRow(found.Locators[k], found.Rows[k])) {
          ownSkipped = true;
          continue;
        }
        RaiseDuplicateKey();
      }
      return;
    }
    if (check.inMemory) check.inMemory(ords);
  });
}

void Recordset::CheckKeys(const std::shared_ptr<TableDef>& table) {
  // An edit that changed no column of a unique key, none of them left
  // without a value, leaves every key check passed: the compiled keys answer
  // without the indexes walked.
  const size_t columns = std::min(descriptor_.Columns.size(), editBuffer_.size());
  if (editMode_ == 1 && !changed_.empty() && RulesStand(table.get(), columns)) {
    bool checked = true;
    for (const CompiledKey& key : rules_->keys)
      for (size_t ord : key.ords)
        checked = checked && ord < editBuffer_.size() && ord < changed_.size() && !changed_[ord] &&
                  !IsMissingValue(editBuffer_[ord]);
    if (checked) return;
  }
  RowKeyCheck check{descriptor_, editBuffer_, editMode_ == 2, changed_, keysCheckedOnInsert_, nullptr, nullptr};
  std::optional<storage::RowLocator> own;
  if (editMode_ == 1)
    check.isOwnRow = [&](storage::RowLocator locator, const std::vector<rt::Variant>& row) {
      if (!own) own = CurrentRowPlace();
      return own->IsStored() ? locator == *own : HasCurrentRow() && row == CurrentRow();
    };
  check.inMemory = [&](const std::vector<size_t>& ords) {
    LoadAllRows();
    for (size_t r = 0; r < rows_->size(); ++r) {
      if (editMode_ == 1 && static_cast<int32_t>(r) == position_) continue;
      const RowData& row = (*rows_)[r];
      bool duplicate = true;
      for (size_t ord : ords) {
        const rt::Variant other = ord < row.size() ? row[ord] : rt::Variant();
        if (!KeyValuesEqual(editBuffer_[ord], other)) {
          duplicate = false;
          break;
        }
      }
      if (duplicate) RaiseDuplicateKey();
    }
  };
  CheckRowKeys(db_.get().get(), table, check);
}

void CheckParentRows(Database& db, const storage::TableDescriptor& d, std::vector<rt::Variant>& row, bool every,
                     const std::vector<bool>& changed) {
  if (!db.Relations || IsSystemName(d.Name)) return;
  const int32_t count = db.Relations->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto rel = db.Relations->Item(rt::Variant(i));
    if (!rel || !rel->Fields || !rt::TextEquals(rel->ForeignTable, d.Name) || (rel->Attributes & 2)) continue;
    // Every field pair of the relationship takes part together.
    std::vector<std::u16string> parentColumns;
    std::vector<rt::Variant> values;
    std::vector<size_t> childOrds;
    bool tested = every || changed.empty(), usable = true, blank = false;
    for (const auto& f : rel->Fields->items()) {
      if (!f) continue;
      const int32_t ord = ColumnOrdinal(d, f->ForeignName);
      if (ord < 0 || static_cast<size_t>(ord) >= row.size()) {
        usable = false;
        break;
      }
      parentColumns.push_back(f->Name);
      childOrds.push_back(static_cast<size_t>(ord));
      values.push_back(row[static_cast<size_t>(ord)]);
      tested = tested || (static_cast<size_t>(ord) < changed.size() && changed[static_cast<size_t>(ord)]);
      blank = blank || IsBlankKey(row[static_cast<size_t>(ord)]);
    }
    if (!usable || parentColumns.empty() || !tested || blank) continue;  // an empty foreign key is allowed
    std::shared_ptr<TableDef> parent;
    parent = db.TableDefs ? db.TableDefs->Find(rel->Table) : nullptr;
    if (!parent) continue;
    auto found = FindRows(db, parent, parentColumns, values, true);
    if (!found)
      rt::Raise(3201, kUpdate, u"Cannot verify referential integrity against parent table '" + rel->Table + u"'.");
    // A one-column foreign key that matches no parent key may name a parent
    // by its second column (a customer's name): it then takes that parent's
    // key. This is tried only after no row holds the key itself, so a valid
    // key is never replaced by another parent's.
    if (found->Rows.empty() && parentColumns.size() == 1) {
      auto rs = parent->OpenRecordset();
      const storage::TableDescriptor pd = rs ? rs->Descriptor() : storage::TableDescriptor{};
      const int32_t keyOrd = ColumnOrdinal(pd, parentColumns[0]);
      if (rs && keyOrd >= 0 && pd.ColumnCount >= 2) {
        for (; !rs->IsEOF(); rs->MoveNext()) {
          const rt::Variant second = rs->GetFieldValue(1);
          if (!RelatedValuesEqual(values[0], second)) continue;
          row[childOrds[0]] = rs->GetFieldValue(keyOrd);
          found->Rows.push_back({});
          break;
        }
      }
      if (rs) rs->Close();
    }
    if (found->Rows.empty())
      rt::Raise(3201, kUpdate,
                u"You cannot add or change a record because a related record is required in table '" + rel->Table +
                    u"'.");
  }
}

void Recordset::CheckRelatedParents() {
  if (auto db = db_.get()) CheckParentRows(*db, descriptor_, editBuffer_, editMode_ == 2, changed_);
}

std::vector<Recordset::ParentKeyCascade> Recordset::CheckParentKeyChange() {
  std::vector<ParentKeyCascade> plan;
  auto db = db_.get();
  if (editMode_ != 1 || !db || !db->Relations || !HasCurrentRow() || IsSystemName(descriptor_.Name)) return plan;
  // The row as it stood, copied once a relationship names the table as its
  // parent.
  std::optional<RowData> held;
  const int32_t count = db->Relations->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto rel = db->Relations->Item(rt::Variant(i));
    if (!rel || !rel->Fields || !rt::TextEquals(rel->Table, descriptor_.Name) || (rel->Attributes & 2)) continue;
    if (!held) held = CurrentRow();
    const RowData& old = *held;
    ParentKeyCascade step;
    step.childTable = rel->ForeignTable;
    bool usable = true, changed = changed_.empty(), same = true;
    for (const auto& f : rel->Fields->items()) {
      if (!f) continue;
      const int32_t ord = ColumnOrdinal(descriptor_, f->Name);
      if (ord < 0 || static_cast<size_t>(ord) >= editBuffer_.size() || static_cast<size_t>(ord) >= old.size()) {
        usable = false;
        break;
      }
      const size_t o = static_cast<size_t>(ord);
      if (IsMissingValue(old[o])) usable = false;
      step.childColumns.push_back(f->ForeignName);
      step.oldKey.push_back(old[o]);
      step.newKey.push_back(editBuffer_[o]);
      changed = changed || (o < changed_.size() && changed_[o]);
      same = same && RelatedValuesEqual(old[o], editBuffer_[o]);
    }
    if (!usable || step.childColumns.empty() || !changed || same) continue;
    std::shared_ptr<TableDef> child;
    child = db->TableDefs ? db->TableDefs->Find(rel->ForeignTable) : nullptr;
    if (!child) continue;
    if (FindTableRows(*db, child, step.childColumns, step.oldKey, true).Rows.empty()) continue;
    if (!(rel->Attributes & 256))
      rt::Raise(3200, kUpdate,
                u"The record cannot be deleted or changed because table '" + rel->ForeignTable +
                    u"' includes related records.");
    plan.push_back(std::move(step));
  }
  return plan;
}

void Recordset::ApplyParentKeyCascades(const std::vector<ParentKeyCascade>& plan) {
  auto db = db_.get();
  if (!db) return;
  for (const ParentKeyCascade& step : plan) {
    auto child = db->TableDefs ? db->TableDefs->Find(step.childTable) : nullptr;
    if (!child) continue;
    auto rs = child->OpenRecordset();
    if (!rs) continue;
    const storage::TableDescriptor d = rs->Descriptor();
    std::vector<int32_t> ords;
    for (const auto& c : step.childColumns) ords.push_back(ColumnOrdinal(d, c));
    while (!rs->IsEOF()) {
      bool match = true;
      for (size_t k = 0; k < ords.size() && match; ++k)
        match = ords[k] >= 0 && RelatedValuesEqual(rs->GetFieldValue(ords[k]), step.oldKey[k]);
      if (match) {
        rs->Edit();
        for (size_t k = 0; k < ords.size(); ++k) rs->SetFieldValue(ords[k], step.newKey[k]);
        rs->Update();
      }
      rs->MoveNext();
    }
    rs->Close();
  }
}

void Recordset::DeleteRelatedRows() {
  auto db = db_.get();
  if (!db || !db->Relations || IsSystemName(descriptor_.Name) || !HasCurrentRow()) return;
  const RowData row = CurrentRow();
  const int32_t count = db->Relations->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto rel = db->Relations->Item(rt::Variant(i));
    if (!rel || !rel->Fields || rel->Fields->items().Count() == 0 || !rt::TextEquals(rel->Table, descriptor_.Name) ||
        (rel->Attributes & 2))
      continue;
    // The key is every parent column of the relationship; a missing part
    // leaves nothing to match.
    std::vector<std::u16string> childColumns;
    std::vector<rt::Variant> key;
    bool usable = true;
    for (const auto& f : rel->Fields->items()) {
      if (!f) continue;
      const int32_t ord = ColumnOrdinal(descriptor_, f->Name);
      const rt::Variant v = ord >= 0 && static_cast<size_t>(ord) < row.size() ? row[static_cast<size_t>(ord)]
                                                                              : rt::Variant::Null();
      if (IsMissingValue(v)) usable = false;
      childColumns.push_back(f->ForeignName);
      key.push_back(v);
    }
    if (!usable || childColumns.empty()) continue;
    std::shared_ptr<TableDef> child;
    std::shared_ptr<Recordset> rs;
    // A child table that cannot be read raises: its related rows are not
    // known, so the delete must not go on.
    child = db->TableDefs ? db->TableDefs->Find(rel->ForeignTable) : nullptr;
    if (child) rs = child->OpenRecordset();
    if (!rs) continue;
    const storage::TableDescriptor d = rs->Descriptor();
    std::vector<int32_t> ords;
    for (const auto& c : childColumns) ords.push_back(ColumnOrdinal(d, c));
    while (!rs->IsEOF()) {
      bool match = true;
      for (size_t k = 0; k < ords.size() && match; ++k) {
        const rt::Variant v = ords[k] >= 0 ? rs->GetFieldValue(ords[k]) : rt::Variant::Null();
        match = RelatedValuesEqual(v, key[k]);
      }
      if (!match) {
        rs->MoveNext();
        continue;
      }
      if (!(rel->Attributes & 4096)) {
        rs->Close();
        rt::Raise(3200, u"Recordset.Delete",
                  u"The record cannot be deleted or changed because table '" + rel->ForeignTable +
                      u"' includes related records.");
      }
      rs->Delete();  // the next row moves into the position
    }
    rs->Close();
  }
}

}  // namespace objects
