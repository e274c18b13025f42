/*
 * Turns the columns of a table descriptor into field objects and answers reads and writes of their
 * properties by name. Property and Properties hold no values: they pass a name to the field, which
 * sends built-in names through Field::Invoke and looks up the others in StoredProperties. A field
 * does not hold the row value either; it asks the recordset it is weakly bound to. Writes through
 * Invoke or SetProperty tell the read watch first, and a property kept with the table goes to the
 * database before the copy in memory changes.
 */
#include "engine/objects/fields.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"

namespace objects {

int32_t ColumnFieldSize(const storage::ColumnDescriptor& c) {
  // A Text length (type 10) is stored in bytes, two to a character, so 100 gives 50. A length of 1
  // stays 1: halving it would give 0, which RefuseTextLongerThanField takes as no limit.
  return (c.Type == 10 && c.Length >= 2) ? c.Length / 2 : c.Length;
}

void RefuseTextLongerThanField(std::u16string_view fieldName, int32_t type, int32_t size, const rt::Variant& value,
                               std::u16string_view source) {
  // Length is counted in UTF-16 units, so a character outside the basic plane counts as two. A
  // text of exactly `size` units passes: 50 into 50 is accepted, 51 raises.
  if (type != 10 || size <= 0 || !value.isString() || value.str().size() <= static_cast<size_t>(size)) return;
  rt::Raise(rt::OnBase(3163), source,
            u"The field '" + std::u16string(fieldName) + u"' is too small to accept the amount of data you attempted to add (" +
                rt::IntToText(static_cast<int64_t>(value.str().size())) + u" characters; it holds " +
                rt::IntToText(size) + u"). Try inserting or pasting less data.");
}

namespace {

const std::u16string& ColumnSourceTable(const storage::TableDescriptor& d, const storage::ColumnDescriptor& c) {
  // A column with no table name of its own belongs to the table described.
  return c.TableName.empty() ? d.Name : c.TableName;
}

size_t FieldCount(const storage::TableDescriptor& d) {
  // The smaller of the two counts, so that indexing Columns stays in range: a ColumnCount of 3
  // with 5 columns gives 3. A negative count is raised to 0 before the cast, since -1 as size_t
  // would be huge and let every column through.
  return std::min(d.Columns.size(), static_cast<size_t>(std::max<int16_t>(d.ColumnCount, 0)));
}

void LoadColumns(rt::NamedItems<Field>& items, const storage::TableDescriptor& d, const std::shared_ptr<Recordset>& rs) {
  items.Clear();
  const size_t n = FieldCount(d);
  for (size_t i = 0; i < n; ++i) {
    const storage::ColumnDescriptor& c = d.Columns[i];
    auto f = std::make_shared<Field>();
    f->InitField(c.Name, c.Type, ColumnFieldSize(c), static_cast<int32_t>(i), c.IsAutoNumber, ColumnSourceTable(d, c));
    // Bound is weak, so a field does not keep its recordset alive; an empty rs leaves the field
    // unbound.
    f->Bound = rs;
    f->Required = c.IsRequired;
    std::u16string key = rt::UpperCase(c.Name);
    // Only the key gets the suffix, the field's Name stays as it is. A second ID column at ordinal
    // 3 is keyed ID_DUP_3, so it still counts as a field and keeps its position.
    if (!items.AddNew(key, f)) items.AddNew(key + u"_DUP_" + rt::IntToText(static_cast<int64_t>(i)), f);
  }
}

// Whether the field is bound to another recordset than rs, or to none. The
// owners are compared: rs is alive, so one held in common is rs itself.
bool BoundElsewhere(const Field& f, const std::shared_ptr<Recordset>& rs) {
  // With no recordset wanted, a binding whose recordset has gone counts as none.
  if (!rs) return !f.Bound.expired();
  // Comparing owners also tells apart a recordset that has gone from a new one at the same
  // address, which comparing raw pointers could not.
  return f.Bound.owner_before(rs) || rs.owner_before(f.Bound);
}

// Whether the fields are those LoadColumns makes of d for rs, their
// Required property aside.
bool FieldsMatch(const rt::NamedItems<Field>& items, const storage::TableDescriptor& d,
                 const std::shared_ptr<Recordset>& rs) {
  const size_t n = FieldCount(d);
  // Equal counts are needed before the loop, which indexes d.Columns by the position of the item.
  if (static_cast<size_t>(items.Count()) != n) return false;
  size_t i = 0;
  for (const auto& item : items) {
    const storage::ColumnDescriptor& c = d.Columns[i];
    const Field* f = item.get();
    // These members can be written through Field::Invoke or directly, so a kept field may have
    // drifted from its column; one difference is enough to have the whole set made again.
    if (!f || f->Type != c.Type || f->Size != ColumnFieldSize(c) || f->ColumnIndex != static_cast<int32_t>(i) ||
        f->IsAutoIncrement != c.IsAutoNumber || !rt::SameText(f->Name, c.Name) ||
        !rt::SameText(f->SourceTable, ColumnSourceTable(d, c)) || BoundElsewhere(*f, rs))
      return false;
    ++i;
  }
  return true;
}

}  // namespace

// ---- Properties -------------------------------------------------------------------

namespace {

constexpr std::u16string_view kPropertySource = u"Properties.Item";

// Built-in properties, answered from the field's own members.
constexpr std::u16string_view kBuiltIn[] = {u"Name",           u"Type",           u"Size",
                                            u"Attributes",     u"SourceTable",    u"ForeignName",
                                            u"Required",       u"AllowZeroLength", u"DefaultValue",
                                            u"ValidationRule", u"ValidationText", u"Value"};

bool IsBuiltIn(std::u16string_view name) {
  for (auto n : kBuiltIn)
    if (rt::TextEquals(n, name)) return true;
  return false;
}

[[noreturn]] void PropertyNotFound(std::u16string_view name) {
  // Being noreturn, this can end GetProperty and Properties::Item without a return value after it.
  rt::Raise(rt::OnBase(3270), kPropertySource, u"Property not found: " + std::u16string(name) + u".");
}

}  // namespace

bool Field::IsBuiltInProperty(std::u16string_view name) { return IsBuiltIn(name); }

bool Field::HasProperty(std::u16string_view name) const {
  if (IsBuiltIn(name)) return true;
  for (const auto& [n, v] : StoredProperties)
    if (rt::TextEquals(n, name)) return true;
  return false;
}

std::vector<std::u16string> Field::PropertyNames() const {
  std::vector<std::u16string> names(std::begin(kBuiltIn), std::end(kBuiltIn));
  // A stored property may carry a built-in name, such as Required; it is skipped so that the name
  // is listed once. Stored Required and Caption beside the 12 built-in names give 13.
  for (const auto& [n, v] : StoredProperties)
    if (!IsBuiltIn(n)) names.push_back(n);
  return names;
}

rt::Variant Field::GetProperty(std::u16string_view name) {
  // Built-in names are looked up first, so the member answers even when a stored property has the
  // same name.
  if (IsBuiltIn(name)) return Invoke(name, rt::CallKind::Get, {});
  for (const auto& [n, v] : StoredProperties)
    if (rt::TextEquals(n, name)) return v;
  PropertyNotFound(name);
}

void Field::SetProperty(std::u16string_view name, const rt::Variant& value) {
  NoteChange();
  if (IsBuiltIn(name)) {
    std::vector<rt::Arg> args = {rt::Arg(value)};
    // The Let handlers take the new value from the last argument, so a list of one is enough.
    Invoke(name, rt::CallKind::Let, rt::Args(args));
    return;
  }
  for (auto& [n, v] : StoredProperties)
    if (rt::TextEquals(n, name)) {
      // The write comes before the assignment: if it raises, the copy in memory keeps its old
      // value. The stored spelling of the name is passed on, not the caller's.
      StoreProperty(n, value);
      v = value;
      return;
    }
  // A write does not create a property: a name neither built in nor stored raises 3270.
  PropertyNotFound(name);
}

void Field::NoteChange() const {
  if (auto table = Table.lock()) TableReadWatch::NoteChange(*table);
}

void Field::StoreProperty(std::u16string_view name, const rt::Variant& value) {
  auto table = Table.lock();
  // The owner hears of the change before the checks below, so a definition that is not written to
  // the file, such as a linked table's, is reported too.
  if (table)
    if (auto owner = table->Owner.lock()) owner->NoteDefinitionChange();
  if (!table || table->CatalogType != 1 || table->CatalogId <= 0 || table->IsLinked()) return;
  auto db = table->Owner.lock();
  if (!db || !db->IsOpen) return;
  // The column is found by the field's current Name.
  db->WriteFieldProperty(table->Name, Name, name, value);
}

bool Field::StoreFlag(std::u16string_view name, const rt::Variant& value) {
  // Converted once, so that the file, the stored copy and the member the caller assigns from the
  // result hold the same value.
  const bool flag = rt::ToBoolean(value);
  StoreProperty(name, flag);
  KeepStored(name, flag);
  return flag;
}

std::u16string Field::StoreText(std::u16string_view name, const rt::Variant& value) {
  std::u16string text = rt::ToText(value);
  StoreProperty(name, text);
  KeepStored(name, text);
  return text;
}

void Field::KeepStored(std::u16string_view name, const rt::Variant& value) {
  // Updates a stored property of that name but adds none. Such an entry can exist behind a
  // built-in name, where PropertyNames hides it, and would otherwise go stale.
  for (auto& [n, v] : StoredProperties)
    if (rt::TextEquals(n, name)) v = value;
}

std::shared_ptr<objects::Properties> Field::GetProperties() {
  // A new object on each call; it shares ownership of the field, so the field lives as long as its
  // property list is held.
  return std::make_shared<objects::Properties>(rt::SelfOf(this));
}

rt::Variant Property::Value() const { return field_->GetProperty(name_); }
void Property::SetValue(const rt::Variant& value) { field_->SetProperty(name_, value); }

rt::Variant Property::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Property>;
  static const M table(u"Value", {
      M::Get(u"Name", [](Property& p, rt::Args) -> rt::Variant { return p.Name(); }),
      M::Prop(u"Value", [](Property& p, rt::Args) -> rt::Variant { return p.Value(); },
              [](Property& p, rt::Args a) { p.SetValue(a.back().value()); }),
  });
  return table.Invoke(*this, name, kind, args);
}

std::vector<std::u16string> Properties::Names() const { return field_->PropertyNames(); }

// The names are gathered again on each call, so the count follows the field's present
// StoredProperties.
int32_t Properties::Count() const { return static_cast<int32_t>(Names().size()); }

std::shared_ptr<Property> Properties::Item(const rt::Variant& index) const {
  const rt::ItemIndex i = rt::ReadItemIndex(index, kPropertySource);
  if (i.byKey) {
    const std::u16string name = rt::Trim(i.key);
    if (!field_->HasProperty(name)) PropertyNotFound(name);
    // The property is made with the listed spelling, so asking for " caption " can return one
    // named Caption.
    for (const std::u16string& n : Names())
      if (rt::TextEquals(n, name)) return std::make_shared<Property>(field_, n);
    PropertyNotFound(name);
  }
  const std::vector<std::u16string> names = Names();
  // Positions are 0-based in the order of Names: 0 to 11 are the built-in properties and 12 is the
  // first extended one. The negative test must precede the cast to size_t.
  if (i.number < 0 || i.number >= static_cast<int64_t>(names.size()))
    rt::Raise(rt::OnBase(3265), kPropertySource, u"Item not found in this collection.");
  return std::make_shared<Property>(field_, names[static_cast<size_t>(i.number)]);
}

bool Properties::Enumerate(std::vector<rt::Variant>& out) const {
  // The list of names is fixed here, but each Property reads its value from the field only when
  // asked.
  for (const std::u16string& n : Names()) out.emplace_back(rt::ObjectPtr(std::make_shared<Property>(field_, n)));
  return true;
}

rt::Variant Properties::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Properties>;
  static const M table(u"Item", {
      M::Get(u"Count", [](Properties& p, rt::Args) -> rt::Variant { return p.Count(); }),
      M::Get(u"Item",
             [](Properties& p, rt::Args a) -> rt::Variant {
               return rt::ObjectPtr(p.Item(rt::RequiredArg(a, 0, kPropertySource)));
             }),
  });
  return table.Invoke(*this, name, kind, args);
}

// ---- Field ----------------------------------------------------------------------

rt::Variant Field::Value() const {
  // Locking holds the recordset for the length of the call; one never set or already gone reads as
  // Null.
  auto rs = Bound.lock();
  return rs ? rs->GetFieldValue(ColumnIndex) : rt::Variant::Null();
}

void Field::SetValue(const rt::Variant& value) {
  auto rs = Bound.lock();
  if (!rs) rt::Raise(rt::OnBase(3420), u"Field.Value", u"Field is not bound to an active Recordset.");
  rs->SetFieldValue(ColumnIndex, value);
}

void Fields::NoteChange() const {
  auto table = owner_.lock();
  if (!table) return;
  // Both are told: the read watch about the table, the database about its definitions. Fields
  // without an owner, such as a recordset's, return above.
  TableReadWatch::NoteChange(*table);
  if (auto db = table->Owner.lock()) db->NoteDefinitionChange();
}

void Fields::Append(const std::shared_ptr<Field>& field) {
  if (!field) return;
  NoteChange();
  // Keys are upper case here as in LoadColumns, because ItemOf upper-cases a text before it looks
  // it up.
  items_.Append(rt::UpperCase(field->Name), field);
}

// DeleteItem does the notification, so none is made here.
void Fields::Delete(const rt::Variant& index) { DeleteItem(index); }

void Fields::AppendItem(const rt::Variant& item) {
  // Overridden so that items added through the base collection's interface are noted as well,
  // before the change.
  NoteChange();
  EngineCollection::AppendItem(item);
}

void Fields::DeleteItem(const rt::Variant& index) {
  NoteChange();
  EngineCollection::DeleteItem(index);
}

void Fields::LoadFromDescriptor(const storage::TableDescriptor& descriptor) { LoadColumns(items_, descriptor, {}); }

void Fields::LoadBoundFromDescriptor(const storage::TableDescriptor& descriptor, const std::shared_ptr<Recordset>& rs) {
  LoadColumns(items_, descriptor, rs);
}

void Fields::ReloadBoundFromDescriptor(const storage::TableDescriptor& descriptor, const std::shared_ptr<Recordset>& rs) {
  // Matching fields are kept as the same objects, so a Field a caller already holds stays part of
  // the collection.
  if (!FieldsMatch(items_, descriptor, rs)) return LoadColumns(items_, descriptor, rs);
  size_t i = 0;
  for (const auto& item : items_) {
    Field& f = *item;
    // FieldsMatch has just shown that items and columns run in step, so one counter serves both.
    // The values set below are the defaults of a new Field; a property added to Field needs its
    // reset here too, or a kept field carries the old value over.
    f.Required = descriptor.Columns[i++].IsRequired;
    f.AllowZeroLength = true;
    f.DefaultValue.clear();
    f.ValidationRule.clear();
    f.ValidationText.clear();
    f.ForeignName.clear();
    f.StoredProperties.clear();
  }
}

Fields::Ptr Fields::ItemOf(const rt::Variant& index) {
  Ptr found;
  if (index.isString()) {
    std::u16string text;
    // Brackets are dropped wherever they stand: "[Orders].[Id]" becomes ORDERS.ID.
    for (char16_t ch : rt::ToText(index))
      if (ch != u'[' && ch != u']') text += ch;
    text = rt::UpperCase(rt::Trim(text));
    // Splitting at the last dot leaves earlier dots to the table name: A.B.C is column C of table
    // A.B.
    const size_t dot = text.rfind(u'.');
    if (dot != std::u16string::npos) {
      const std::u16string table = rt::Trim(text.substr(0, dot)), column = rt::Trim(text.substr(dot + 1));
      // Scans the fields instead of the keys, so it also finds a column keyed with _DUP_: with Id
      // from two tables, Customers.Id picks the right one.
      for (const Ptr& f : items_)
        if (rt::TextEquals(f->SourceTable, table) && rt::TextEquals(f->Name, column)) {
          found = f;
          break;
        }
    } else {
      found = items_.Find(text);
    }
  } else {
    found = items_.Lookup(index, Source(u"Item"));
  }
  if (!found) rt::Raise(rt::OnBase(3265), Source(u"Item"), u"Item not found in this collection.");
  // Bound is weak, so the pointer handed out carries the recordset with it.
  return HeldWithRecordset(found, found->Bound.lock());
}

void Field::InitField(std::u16string name, int32_t type, int32_t size, int32_t columnIndex, bool autoIncrement,
                      std::u16string sourceTable) {
  Name = std::move(name);
  Type = type;
  Size = size;
  ColumnIndex = columnIndex;
  IsAutoIncrement = autoIncrement;
  SourceTable = std::move(sourceTable);
}

rt::Variant Field::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Field>;
  // Built on the first call and shared by all fields, so the handlers capture nothing and get the
  // field as a parameter.
  static const M table(u"Value", {
      M::Prop(u"Name", [](Field& f, rt::Args) -> rt::Variant { return f.Name; },
              [](Field& f, rt::Args a) { f.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"ForeignName", [](Field& f, rt::Args) -> rt::Variant { return f.ForeignName; },
              [](Field& f, rt::Args a) { f.ForeignName = rt::ToText(a.back().value()); }),
      M::Prop(u"Type", [](Field& f, rt::Args) -> rt::Variant { return f.Type; },
              [](Field& f, rt::Args a) { f.Type = rt::ToLong(a.back().value()); }),
      M::Prop(u"Size", [](Field& f, rt::Args) -> rt::Variant { return f.Size; },
              [](Field& f, rt::Args a) { f.Size = rt::ToLong(a.back().value()); }),
      M::Prop(u"SourceTable", [](Field& f, rt::Args) -> rt::Variant { return f.SourceTable; },
              [](Field& f, rt::Args a) { f.SourceTable = rt::ToText(a.back().value()); }),
      M::Prop(u"Required", [](Field& f, rt::Args) -> rt::Variant { return f.Required; },
              [](Field& f, rt::Args a) {
                auto table = f.Table.lock();
                // A field of a live table leaves both storing and the resulting value to the
                // table; others use StoreFlag. Either way the member is assigned last.
                f.Required = table ? table->StoreFieldRequired(f, a.back().value())
                                   : f.StoreFlag(u"Required", a.back().value());
              }),
      M::Prop(u"AllowZeroLength", [](Field& f, rt::Args) -> rt::Variant { return f.AllowZeroLength; },
              [](Field& f, rt::Args a) { f.AllowZeroLength = f.StoreFlag(u"AllowZeroLength", a.back().value()); }),
      M::Prop(u"DefaultValue", [](Field& f, rt::Args) -> rt::Variant { return f.DefaultValue; },
              [](Field& f, rt::Args a) { f.DefaultValue = f.StoreText(u"DefaultValue", a.back().value()); }),
      M::Prop(u"ValidationRule", [](Field& f, rt::Args) -> rt::Variant { return f.ValidationRule; },
              [](Field& f, rt::Args a) { f.ValidationRule = f.StoreText(u"ValidationRule", a.back().value()); }),
      M::Prop(u"ValidationText", [](Field& f, rt::Args) -> rt::Variant { return f.ValidationText; },
              [](Field& f, rt::Args a) { f.ValidationText = f.StoreText(u"ValidationText", a.back().value()); }),
      M::Prop(u"Attributes", [](Field& f, rt::Args) -> rt::Variant { return f.Attributes(); },
              [](Field& f, rt::Args a) { f.SetAttributes(rt::ToLong(a.back().value())); }),
      M::Prop(u"Value", [](Field& f, rt::Args) -> rt::Variant { return f.Value(); },
              [](Field& f, rt::Args a) { f.SetValue(a.back().value()); }),
      // Properties(name) reads an item, as callers write f.Properties("Caption").
      M::Get(u"Properties",
             [](Field& f, rt::Args a) -> rt::Variant {
               auto props = f.GetProperties();
               // Without an argument the whole collection is returned.
               if (a.empty() || a[0].missing()) return rt::ObjectPtr(props);
               return rt::ObjectPtr(props->Item(a[0].value()));
             }),
  });
  // Must come before the dispatch, so that the watch hears of the table before the member changes.
  if (kind == rt::CallKind::Let || kind == rt::CallKind::Set) NoteChange();
  return table.Invoke(*this, name, kind, args);
}

}  // namespace objects
