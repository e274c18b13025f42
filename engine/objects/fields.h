// Field and Fields: the column objects of tables, indexes and relations. This
// holds what relations need (a field's name, the foreign table's column and
// the defining properties); recordset-bound values come with the recordset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/collection.h"

namespace objects {

class Field : public rt::Object {
 public:
  std::u16string Name;
  std::u16string ForeignName;  // relation fields: the column in the foreign table
  int32_t Type = 10;           // column type code
  int32_t Size = 255;
  int32_t ColumnIndex = -1;
  bool IsAutoIncrement = false;
  std::u16string SourceTable;

  // Sets the defining properties of a new field.
  void InitField(std::u16string name, int32_t type, int32_t size, int32_t columnIndex, bool autoIncrement,
                 std::u16string sourceTable);

  std::u16string TypeName() const override { return u"Field"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class Fields : public rt::EngineCollection<Field> {
 public:
  Fields() : EngineCollection(u"Fields") {}

 protected:
  std::u16string NameOf(const Field& f) const override { return f.Name; }
};

}  // namespace objects
