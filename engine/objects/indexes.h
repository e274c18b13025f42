// Index and Indexes: the indexes of a table. An Index names its key columns
// twice, as a list of names (ColumnCount, ColumnName) and as a Fields
// collection. Indexes is the TableDef's keyed collection; Append and Delete
// on the collection of a stored table also change its definition on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/collection.h"
#include "engine/storage/table_def.h"

namespace objects {

class Field;
class Fields;
class TableDef;

class Index : public rt::Object {
 public:
  Index();

  std::u16string Name;
  bool Primary = false;
  bool Unique = false;
  bool IgnoreNulls = false;
  bool Required = false;   // stored and returned; the engine gives it no meaning
  bool Clustered = false;  // stored and returned; the engine gives it no meaning
  bool Foreign = false;    // the definition's index type is 2 (foreign key)
  std::shared_ptr<objects::Fields> Fields;
  std::vector<std::u16string> KeyColumns;

  // True also makes the index unique; False leaves Unique as it is.
  void SetPrimary(bool value);
  // A new Text field of size 0 positioned after the index's fields; not appended.
  std::shared_ptr<Field> CreateField(const rt::Variant& name = rt::Missing());
  // Name, flags and key columns from one index record of the table's definition.
  void LoadFromIndexRecord(const TableDef* table, const storage::IndexDescriptor& record);
  // Appends a key column name and a field of that name.
  void AddKeyColumn(const std::u16string& column);
  int32_t ColumnCount() const { return static_cast<int32_t>(KeyColumns.size()); }
  // The key column at a 0-based position; "" outside 0..ColumnCount-1.
  std::u16string ColumnName(int32_t position) const;
  // The index record this object describes (for writing it into a definition).
  storage::IndexDescriptor ToIndexRecord() const;

  std::u16string TypeName() const override { return u"Index"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class Indexes : public rt::EngineCollection<Index> {
 public:
  Indexes() : EngineCollection(u"Indexes") {}

  // Replaces the items with one Index per index record of the descriptor; a
  // second record of a name is stored under name + "_DUP_" + its position.
  void LoadFromDescriptor(const std::shared_ptr<TableDef>& table, const storage::TableDescriptor& descriptor);
  // The table whose definition Append and Delete keep in step (may be empty).
  void SetOwner(const std::shared_ptr<TableDef>& table) { owner_ = table; }

  std::shared_ptr<Index> Item(const rt::Variant& index) { return ItemOf(index); }
  int32_t Count() const { return items_.Count(); }
  // Adds (replacing one of the same name). An index that the owner's
  // definition does not hold yet is added to it; for a stored table the
  // definition is rewritten (its trees built from the rows) before the item
  // is added, and a failure leaves both unchanged.
  void Append(const std::shared_ptr<Index>& index);
  // Removes by name (trimmed, case ignored) or 0-based position; a miss is
  // not an error. A stored table's definition loses the index as well.
  void Delete(const rt::Variant& index);

 protected:
  std::u16string NameOf(const Index& i) const override { return i.Name; }
  Ptr ItemOf(const rt::Variant& index) override;
  void AppendItem(const rt::Variant& item) override;
  void DeleteItem(const rt::Variant& index) override;

 private:
  std::weak_ptr<TableDef> owner_;
};

}  // namespace objects
