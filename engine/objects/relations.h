// Relations and Relation: the database's relationships between tables. A
// Relation holds the primary table (Table), the foreign table, attribute bits
// (1 one-to-one, 2 not enforced, 256 cascade updates, 4096 cascade deletes)
// and the field pairs (Field.Name in the primary table, ForeignName in the
// foreign one).
//
// Append and Delete change the file through the Database's relationship
// catalog operations. Those run in one transaction; when one fails the file
// is left as it was, the collection is put back and the error reaches the
// caller (a silent failure would let callers believe a relationship stored).
#pragma once

#include <memory>
#include <string>

#include "automation/collection.h"
#include "engine/objects/fields.h"

namespace objects {

class Database;

class Relation : public rt::Object {
 public:
  Relation() : Fields(std::make_shared<objects::Fields>()) {}
  std::u16string Name;
  std::u16string Table;
  std::u16string ForeignTable;
  int32_t Attributes = 0;
  std::shared_ptr<objects::Fields> Fields;

  void Init(std::u16string name, std::u16string table, std::u16string foreignTable, int32_t attributes);
  // A new field of type Text, size 255, SourceTable = Table; not appended.
  std::shared_ptr<Field> CreateField(const std::u16string& name);
  // Appends a field pair (primary column, foreign column).
  void AddFieldPair(const std::u16string& primaryColumn, const std::u16string& foreignColumn);
  // Tells the read watch that both tables of the relation change.
  void NoteChange() const;

  std::u16string TypeName() const override { return u"Relation"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class Relations : public rt::Object {
 public:
  using Ptr = std::shared_ptr<Relation>;
  int32_t Count() const { return static_cast<int32_t>(list_.size()); }
  // Text: "[" and "]" removed, trimmed, upper-cased key; other values a
  // 0-based position. Null when absent.
  Ptr Item(const rt::Variant& index) const;
  // Adds (replacing one of the same name) and writes it to the file.
  void Append(const Ptr& relation);
  // Removes by name from the collection and from the file.
  void Delete(const std::u16string& name);
  void SetParent(const std::shared_ptr<Database>& db) { parent_ = db; }
  // Adds without writing (the relationship rows reader).
  void AddLoaded(const Ptr& relation);
  void Clear() { list_.clear(); }

  std::u16string TypeName() const override { return u"Relations"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
  bool Enumerate(std::vector<rt::Variant>& out) const override;

 private:
  rt::KeyedList<Ptr> list_;       // key: upper-cased name; unnamed relations have none
  std::weak_ptr<Database> parent_;
};

}  // namespace objects
