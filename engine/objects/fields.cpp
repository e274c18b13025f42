#include "engine/objects/fields.h"

#include "automation/conv.h"

namespace objects {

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
  static const M table(u"Name", {
      M::Prop(u"Name", [](Field& f, rt::Args) -> rt::Variant { return f.Name; },
              [](Field& f, rt::Args a) { f.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"ForeignName", [](Field& f, rt::Args) -> rt::Variant { return f.ForeignName; },
              [](Field& f, rt::Args a) { f.ForeignName = rt::ToText(a.back().value()); }),
      M::Prop(u"Type", [](Field& f, rt::Args) -> rt::Variant { return f.Type; },
              [](Field& f, rt::Args a) { f.Type = rt::ToLong(a.back().value()); }),
      M::Prop(u"Size", [](Field& f, rt::Args) -> rt::Variant { return f.Size; },
              [](Field& f, rt::Args a) { f.Size = rt::ToLong(a.back().value()); }),
      M::Get(u"SourceTable", [](Field& f, rt::Args) -> rt::Variant { return f.SourceTable; }),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace objects
