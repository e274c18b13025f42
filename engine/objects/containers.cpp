/*
 * Answers calls by member name on documents, containers and their lists. A list's Invoke goes
 * through the shared InvokeList to a table whose handlers call Count, Item or Append. A
 * container's Documents member can pass an index straight on to its own list, which is made when
 * first needed.
 */
#include "engine/objects/containers.h"

#include "automation/conv.h"
#include "automation/text.h"

namespace objects {

template <class T>
typename NamedList<T>::Ptr NamedList<T>::Item(const rt::Variant& index) const {
  // Text is taken as a name even when it looks like a number: "0" looks for an item called 0, not
  // the first item.
  if (index.isString()) return items_.Find(rt::UpperCase(index.str()));
  int32_t pos = 0;
  try {
    pos = rt::ToLong(index);
  } catch (const rt::Error&) {
    // A value that ToLong refuses counts as an absent item, so the conversion error stops here.
    return nullptr;
  }
  return items_.At(pos);
}

template <class T>
rt::Variant NamedList<T>::InvokeList(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<NamedList<T>>;
  static const M table(u"Item", {
      M::Get(u"Count", [](NamedList<T>& c, rt::Args) -> rt::Variant { return c.Count(); }),
      M::Get(u"Item",
             [](NamedList<T>& c, rt::Args a) -> rt::Variant {
               return rt::ObjectPtr(c.Item(rt::RequiredArg(a, 0, c.TypeName() + u".Item")));
             }),
      M::Sub(u"Append",
             [](NamedList<T>& c, rt::Args a) {
               const rt::Variant& v = rt::RequiredArg(a, 0, c.TypeName() + u".Append");
               // A non-object is skipped, and an object of another class casts to null, which
               // Append ignores.
               if (v.isObject()) c.Append(std::dynamic_pointer_cast<T>(v.object()));
             }),
  });
  return table.Invoke(*this, name, kind, args);
}

// The template bodies above are visible only in this source file, so a list of another element
// type needs its own instantiation here.
template class NamedList<Document>;
template class NamedList<Container>;

rt::Variant Document::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Document>;
  static const M table(u"Name", {
      M::Prop(u"Name", [](Document& d, rt::Args) -> rt::Variant { return d.Name; },
              [](Document& d, rt::Args a) { d.Name = rt::ToText(a.back().value()); }),
  });
  return table.Invoke(*this, name, kind, args);
}

std::shared_ptr<Documents> Container::Documents() {
  // The qualifier is needed because plain Documents names this member function inside the class.
  if (!DocumentList) DocumentList = std::make_shared<objects::Documents>();
  return DocumentList;
}

rt::Variant Container::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Container>;
  static const M table(u"Name", {
      M::Prop(u"Name", [](Container& c, rt::Args) -> rt::Variant { return c.Name; },
              [](Container& c, rt::Args a) { c.Name = rt::ToText(a.back().value()); }),
      M::PropRef(
          u"Documents",
          [](Container& c, rt::Args a) -> rt::Variant {
            auto docs = c.Documents();
            if (!a.empty() && !a[0].missing()) return rt::ObjectPtr(docs->Item(a[0].value()));
            return rt::ObjectPtr(docs);
          },
          [](Container& c, rt::Args a) {
            // An object of another class casts to null and so drops the list; the next read starts
            // an empty one.
            c.DocumentList = std::dynamic_pointer_cast<objects::Documents>(a.back().value().object());
          },
          [](Container& c, rt::Args a) {
            c.DocumentList = std::dynamic_pointer_cast<objects::Documents>(a.back().value().object());
          }),
  });
  return table.Invoke(*this, name, kind, args);
}

// Expects the type sign-extended from 16 bits: 0x8004 must arrive as -32764, since 32772 would
// give the empty name.
std::u16string ContainerNameForType(int32_t objectType) {
  switch (objectType) {
    case -32768: return u"Forms";
    case -32764: return u"Reports";
    case -32761: return u"Modules";
    case -32766: return u"Scripts";
    default: return u"";
  }
}

}  // namespace objects
