// Field and Fields: the column objects of tables, indexes and relations. This
// holds what relations need (a field's name, the foreign table's column and
// the defining properties); recordset-bound values come with the recordset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/collection.h"
#include "automation/text.h"
#include "engine/storage/table_def.h"

namespace objects {

class Recordset;
class Field;
class TableDef;

// A field's Size for its column: a Text column's characters, else the
// column's stored length.
int32_t ColumnFieldSize(const storage::ColumnDescriptor& c);

// Raises 3163 on the object-error base (the field is too small), with the
// given source, when value is a text longer than a Text field (type 10) of
// `size` characters holds; other types, sizes of 0 and non-texts pass.
void RefuseTextLongerThanField(std::u16string_view fieldName, int32_t type, int32_t size, const rt::Variant& value,
                               std::u16string_view source);

// One named property of a field, reached as Field.Properties(name): Value
// reads and writes it through the field.
class Property : public rt::Object {
 public:
  Property(std::shared_ptr<Field> field, std::u16string name) : field_(std::move(field)), name_(std::move(name)) {}
  const std::u16string& Name() const { return name_; }
  rt::Variant Value() const;
  void SetValue(const rt::Variant& value);

  std::u16string TypeName() const override { return u"Property"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

 private:
  std::shared_ptr<Field> field_;
  std::u16string name_;
};

// Field.Properties: the built-in properties of the field and the extended
// ones stored for its column in the table's catalog row. A name the field
// does not have raises 3270 "Property not found.".
class Properties : public rt::Object {
 public:
  explicit Properties(std::shared_ptr<Field> field) : field_(std::move(field)) {}
  int32_t Count() const;
  std::shared_ptr<Property> Item(const rt::Variant& index) const;

  std::u16string TypeName() const override { return u"Properties"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
  bool Enumerate(std::vector<rt::Variant>& out) const override;

 private:
  std::vector<std::u16string> Names() const;
  std::shared_ptr<Field> field_;
};

class Field : public rt::Object {
 public:
  std::u16string Name;
  std::u16string ForeignName;  // relation fields: the column in the foreign table
  int32_t Type = 10;           // column type code
  int32_t Size = 255;
  int32_t ColumnIndex = -1;
  bool IsAutoIncrement = false;
  std::u16string SourceTable;
  bool Required = false;         // the record checks refuse Null
  bool AllowZeroLength = true;   // false: the record checks refuse an empty text
  std::u16string DefaultValue, ValidationRule, ValidationText;  // kept with the definition
  std::weak_ptr<Recordset> Bound;  // the recordset whose current row Value reads; empty for definitions
  std::weak_ptr<TableDef> Table;   // the table whose Fields hold this definition; empty for others
  // Extended properties stored for the column (name, value), in stored order.
  std::vector<std::pair<std::u16string, rt::Variant>> StoredProperties;

  // Sets the defining properties of a new field.
  void InitField(std::u16string name, int32_t type, int32_t size, int32_t columnIndex, bool autoIncrement,
                 std::u16string sourceTable);

  // 16 when the field is auto-increment, else 0; a write keeps only bit 16.
  int32_t Attributes() const { return IsAutoIncrement ? 16 : 0; }
  void SetAttributes(int32_t value) { IsAutoIncrement = (value & 16) != 0; }
  // Bound: the recordset's value of this column; unbound: Null.
  rt::Variant Value() const;
  // Bound: written through the recordset; unbound: 3420 on the base.
  void SetValue(const rt::Variant& value);

  // Field.Properties(name).Value: the built-in properties by their member
  // names, then the stored extended ones; a missing name raises 3270. On a
  // field of a stored table a write of a stored property (the record-check
  // ones and every extended one) reaches the file first.
  bool HasProperty(std::u16string_view name) const;
  // The name is one of the built-in properties, answered by the field's own
  // members (Name, Required, DefaultValue and the like).
  static bool IsBuiltInProperty(std::u16string_view name);
  rt::Variant GetProperty(std::u16string_view name);
  void SetProperty(std::u16string_view name, const rt::Variant& value);
  std::shared_ptr<objects::Properties> GetProperties();
  // The names Properties lists: the built-in ones, then the stored ones.
  std::vector<std::u16string> PropertyNames() const;
  // Writes the property into the stored table's property block; nothing for
  // a field of no stored local table.
  void StoreProperty(std::u16string_view name, const rt::Variant& value);
  // The record-check properties: the value converted, written as above, and
  // the stored copy of it kept equal.
  bool StoreFlag(std::u16string_view name, const rt::Variant& value);
  std::u16string StoreText(std::u16string_view name, const rt::Variant& value);
  void KeepStored(std::u16string_view name, const rt::Variant& value);
  // Tells the read watch that the field's table changes (nothing for a
  // field of no table).
  void NoteChange() const;

  std::u16string TypeName() const override { return u"Field"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

// An object of a recordset as handed out: it keeps the recordset open, as a
// child keeps its parent, so `OpenRecordset(...).Fields(0).Value` reads the
// row after every other reference to the recordset has gone. The recordset
// does not hold what it hands out, so no cycle is made. Without a recordset
// the object itself.
template <class T>
std::shared_ptr<T> HeldWithRecordset(const std::shared_ptr<T>& item, std::shared_ptr<Recordset> recordset) {
  if (!item || !recordset) return item;
  struct Held {
    std::shared_ptr<Recordset> recordset;
    std::shared_ptr<T> item;
  };
  auto held = std::make_shared<Held>(Held{std::move(recordset), item});
  return std::shared_ptr<T>(held, held->item.get());
}

class Fields : public rt::EngineCollection<Field> {
 public:
  Fields() : EngineCollection(u"Fields") {}

  // One field per descriptor column, in column order; a second column of a
  // name is stored under the name + "_DUP_" + its ordinal.
  void LoadFromDescriptor(const storage::TableDescriptor& descriptor);
  // The same, every field bound to the recordset.
  void LoadBoundFromDescriptor(const storage::TableDescriptor& descriptor, const std::shared_ptr<Recordset>& rs);
  // The same for fields made so before: while they still match the
  // descriptor's columns they are kept, their other properties as new ones
  // have them, else they are made again.
  void ReloadBoundFromDescriptor(const storage::TableDescriptor& descriptor, const std::shared_ptr<Recordset>& rs);
  // Item: "[Table].[Column]" or "Table.Column" matches SourceTable and Name;
  // another text is a name; any other value a 0-based position. A miss
  // raises 3265 on the base.
  std::shared_ptr<Field> Item(const rt::Variant& index) { return ItemOf(index); }
  int32_t Count() const { return items_.Count(); }
  // Nothing is ignored; a field of the same name is replaced (the new one
  // goes to the end).
  void Append(const std::shared_ptr<Field>& field);
  // A name (trimmed, case ignored) or a 0-based position; a miss is not an error.
  void Delete(const rt::Variant& index);
  // The table whose fields these are (TableDef::GetFields), shown to the
  // read watch before Append and Delete change them.
  void SetOwner(const std::shared_ptr<TableDef>& table) { owner_ = table; }

 protected:
  std::u16string NameOf(const Field& f) const override { return f.Name; }
  Ptr ItemOf(const rt::Variant& index) override;
  void AppendItem(const rt::Variant& item) override;
  void DeleteItem(const rt::Variant& index) override;

 private:
  // Tells the read watch that the owner's fields change.
  void NoteChange() const;
  std::weak_ptr<TableDef> owner_;
};

}  // namespace objects
