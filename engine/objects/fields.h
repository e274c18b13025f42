// Field and Fields: the column objects of tables, indexes and relations. This
// holds what relations need (a field's name, the foreign table's column and
// the defining properties); recordset-bound values come with the recordset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/collection.h"
#include "engine/storage/table_def.h"

namespace objects {

class Recordset;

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

  std::u16string TypeName() const override { return u"Field"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class Fields : public rt::EngineCollection<Field> {
 public:
  Fields() : EngineCollection(u"Fields") {}

  // One field per descriptor column, in column order; a second column of a
  // name is stored under the name + "_DUP_" + its ordinal.
  void LoadFromDescriptor(const storage::TableDescriptor& descriptor);
  // The same, every field bound to the recordset.
  void LoadBoundFromDescriptor(const storage::TableDescriptor& descriptor, const std::shared_ptr<Recordset>& rs);
  // Item: "[Table].[Column]" or "Table.Column" matches SourceTable and Name;
  // another text is a name; any other value a 0-based position. A miss
  // raises 3265 on the base.
  std::shared_ptr<Field> Item(const rt::Variant& index) { return ItemOf(index); }

 protected:
  std::u16string NameOf(const Field& f) const override { return f.Name; }
  Ptr ItemOf(const rt::Variant& index) override;
};

}  // namespace objects
