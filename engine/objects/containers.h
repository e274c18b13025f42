// Containers and documents: the database's lists of the objects that are
// neither tables nor queries ("Forms", "Reports", "Modules", "Scripts"), one
// Document per object, holding its name.
//
// Item never raises: a missing name or a position outside 0..Count-1 gives
// Nothing. Append keeps the first item of a name and ignores later ones.
#pragma once

#include <memory>
#include <string>

#include "automation/collection.h"

namespace objects {

class Document : public rt::Object {
 public:
  std::u16string Name;
  std::u16string TypeName() const override { return u"Document"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

// The shape both lists share.
template <class T>
class NamedList : public rt::Object {
 public:
  using Ptr = std::shared_ptr<T>;
  int32_t Count() const { return items_.Count(); }
  // A String is a name; any other value a 0-based position. Null when absent.
  Ptr Item(const rt::Variant& index) const;
  // Adds under the item's name unless the name is present.
  void Append(const Ptr& item) {
    if (item) items_.AddNew(item->Name, item);
  }
  rt::Variant InvokeList(std::u16string_view name, rt::CallKind kind, rt::Args args);
  bool Enumerate(std::vector<rt::Variant>& out) const override {
    for (const Ptr& p : items_) out.emplace_back(rt::ObjectPtr(p));
    return true;
  }

 private:
  rt::NamedItems<T> items_;
};

class Documents : public NamedList<Document> {
 public:
  std::u16string TypeName() const override { return u"Documents"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    return InvokeList(name, kind, args);
  }
};

class Container : public rt::Object {
 public:
  std::u16string Name;
  std::shared_ptr<objects::Documents> DocumentList;
  // Created on first access.
  std::shared_ptr<objects::Documents> Documents();
  std::u16string TypeName() const override { return u"Container"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
};

class Containers : public NamedList<Container> {
 public:
  std::u16string TypeName() const override { return u"Containers"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    return InvokeList(name, kind, args);
  }
};

// The container that lists MSysObjects rows of a type ("" for other types).
std::u16string ContainerNameForType(int32_t objectType);

}  // namespace objects
