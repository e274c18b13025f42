/*
 * Keeps relationships in memory, keyed by upper-cased name, and carries changes to them into the
 * database file. A relation is filled through Init and AddFieldPair or through calls by name, then
 * enters the collection by AddLoaded, which touches memory alone, or by Append, which also has the
 * Database write it. Append and Delete change the list first and the file second; on an rt::Error
 * they put the list back and pass the error on. The collection holds its database weakly, and
 * without one its changes stay in memory.
 */
#include "engine/objects/relations.h"

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/table_read_watch.h"

namespace objects {

// Starts a new Fields collection, so pairs added before this call are no longer part of the
// relation.
void Relation::Init(std::u16string name, std::u16string table, std::u16string foreignTable, int32_t attributes) {
  Name = std::move(name);
  Table = std::move(table);
  ForeignTable = std::move(foreignTable);
  Attributes = attributes;
  Fields = std::make_shared<objects::Fields>();
}

// Table should be set beforehand, since the field is given the value it has at this moment.
std::shared_ptr<Field> Relation::CreateField(const std::u16string& name) {
  auto f = std::make_shared<Field>();
  f->InitField(name, 10, 255, -1, false, Table);
  return f;
}

// The current count is passed along as the position: 0 for the first pair, 1 for the second. The
// order of calls matters, because PersistRelation writes each pair's position as ICOLUMN.
void Relation::AddFieldPair(const std::u16string& primaryColumn, const std::u16string& foreignColumn) {
  auto f = CreateField(primaryColumn);
  f->ForeignName = foreignColumn;
  Fields->items().Load(f->Name, f, Fields->items().Count());
}

rt::Variant Relation::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Relation>;
  // Built once, on the first call, and shared by all relations, so the handlers work on the
  // relation passed to them and capture nothing. A setter reads the last argument, which is the
  // value being assigned.
  static const M table(u"Name", {
      M::Prop(u"Name", [](Relation& r, rt::Args) -> rt::Variant { return r.Name; },
              [](Relation& r, rt::Args a) { r.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"Table", [](Relation& r, rt::Args) -> rt::Variant { return r.Table; },
              [](Relation& r, rt::Args a) { r.Table = rt::ToText(a.back().value()); }),
      M::Prop(u"ForeignTable", [](Relation& r, rt::Args) -> rt::Variant { return r.ForeignTable; },
              [](Relation& r, rt::Args a) { r.ForeignTable = rt::ToText(a.back().value()); }),
      M::Prop(u"Attributes", [](Relation& r, rt::Args) -> rt::Variant { return r.Attributes; },
              [](Relation& r, rt::Args a) { r.Attributes = rt::ToLong(a.back().value()); }),
      M::Get(u"Fields", [](Relation& r, rt::Args) -> rt::Variant { return rt::ObjectPtr(r.Fields); }),
      M::Method(u"CreateField",
                [](Relation& r, rt::Args a) -> rt::Variant {
                  // A call without a name gives a field with an empty name, not an error.
                  const rt::Variant& n = rt::OptionalArg(a, 0);
                  return rt::ObjectPtr(r.CreateField(rt::IsMissing(n) ? u"" : rt::ToText(n)));
                }),
  });
  return table.Invoke(*this, name, kind, args);
}

namespace {
// Brackets go first and blanks after them, so that blanks inside the brackets disappear too: "[
// custorders ]" becomes "CUSTORDERS".
std::u16string RelationKey(std::u16string_view name) {
  std::u16string s;
  for (char16_t c : name)
    if (c != u'[' && c != u']') s += c;
  return rt::UpperCase(rt::Trim(s));
}
}  // namespace

void Relation::NoteChange() const {
  TableReadWatch::NoteChange(rt::Trim(Table));
  TableReadWatch::NoteChange(rt::Trim(ForeignTable));
}

Relations::Ptr Relations::Item(const rt::Variant& index) const {
  // Text is taken as a name even when it consists of digits: "1" looks for a relation called 1,
  // not for the second entry.
  if (index.isString()) {
    auto p = list_.find(RelationKey(index.str()));
    return p ? list_.at(*p) : nullptr;
  }
  int64_t pos = 0;
  // A value that cannot become a number counts as not found, just like a position out of range.
  try {
    pos = rt::ToLong(index);
  } catch (const rt::Error&) {
    return nullptr;
  }
  return (pos >= 0 && pos < Count()) ? list_.at(static_cast<size_t>(pos)) : nullptr;
}

// Append uses this as well. A relation that replaces another goes to the end of the list, since
// the old entry is erased and the new one pushed. Unnamed relations get no key, so several can
// stand side by side, and Item finds them by position alone.
void Relations::AddLoaded(const Ptr& relation) {
  if (!relation) return;
  if (auto db = parent_.lock()) db->NoteDefinitionChange();
  if (!relation->Name.empty()) {
    std::u16string key = rt::UpperCase(relation->Name);
    list_.eraseKey(key);
    list_.push_back(relation, &key);
  } else {
    list_.push_back(relation);
  }
}

void Relations::Append(const Ptr& relation) {
  if (!relation) return;
  // What stood under the name before, to put back when the write fails.
  Ptr previous;
  size_t previousPos = 0;
  if (!relation->Name.empty()) {
    // The old entry must be noted before AddLoaded runs, because that call erases it.
    if (auto p = list_.find(rt::UpperCase(relation->Name))) {
      previous = list_.at(*p);
      previousPos = *p;
    }
  }
  // PersistRelation reports the change too, but not for a relation without fields, where it
  // returns earlier, and it is not reached at all without a database.
  relation->NoteChange();
  AddLoaded(relation);
  auto db = parent_.lock();
  if (!db) return;
  try {
    db->PersistRelation(relation);
  } catch (const rt::Error&) {
    if (!relation->Name.empty()) {
      std::u16string key = rt::UpperCase(relation->Name);
      list_.eraseKey(key);
      // Puts the old relation back in its place. With A, B, C and a new B, the list is A, C, new
      // B; erasing the key leaves A, C, and inserting at 1 restores A, B, C.
      if (previous) list_.insert(std::min(previousPos, list_.size()), previous, &key);
    } else {
      // Without a key the entry is found by pointer. The search runs from the end, where AddLoaded
      // put it, so an earlier entry for the same relation stays.
      for (size_t i = list_.size(); i-- > 0;)
        if (list_.at(i) == relation) {
          list_.erase(i);
          break;
        }
    }
    throw;
  }
}

// The file is worked on even when the list has no such name, so rows known to the file alone are
// removed too. A name found nowhere is no error.
void Relations::Delete(const std::u16string& name) {
  const std::u16string key = rt::UpperCase(rt::Trim(name));
  Ptr found;
  size_t pos = 0;
  if (auto p = list_.find(key)) {
    if (auto db = parent_.lock()) db->NoteDefinitionChange();
    found = list_.at(*p);
    found->NoteChange();
    pos = *p;
    list_.erase(*p);
  }
  auto db = parent_.lock();
  if (!db) return;
  try {
    // This call comes first because it raises on a read-only database, whereas
    // DeleteRelationObject would return silently. The error then leads to the catch block, which
    // puts the relation back.
    db->DeleteRelationshipRows(name);
    db->DeleteRelationObject(name);
    // The foreign table is known from the removed list entry alone, so without one there is
    // nothing to refresh.
    if (found && !rt::Trim(found->ForeignTable).empty()) db->RefreshLookupProperties(found->ForeignTable);
  } catch (const rt::Error&) {
    if (found) list_.insert(std::min(pos, list_.size()), found, &key);
    throw;
  }
}

bool Relations::Enumerate(std::vector<rt::Variant>& out) const {
  // The variants share ownership, so a caller can delete relations while walking through the
  // result.
  for (const Ptr& p : list_) out.emplace_back(rt::ObjectPtr(p));
  return true;
}

rt::Variant Relations::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Relations>;
  static const M table(u"Item", {
      M::Get(u"Count", [](Relations& c, rt::Args) -> rt::Variant { return c.Count(); }),
      M::Get(u"Item",
             [](Relations& c, rt::Args a) -> rt::Variant {
               return rt::ObjectPtr(c.Item(rt::RequiredArg(a, 0, u"Relations.Item")));
             }),
      M::Sub(u"Append",
             [](Relations& c, rt::Args a) {
               const rt::Variant& v = rt::RequiredArg(a, 0, u"Relations.Append");
               if (!v.isObject()) rt::Raise(13, u"Relations.Append");
               // An object of another class becomes null in the cast, and Append ignores null;
               // error 13 is raised just for values that are not objects.
               c.Append(std::dynamic_pointer_cast<Relation>(v.object()));
             }),
      M::Sub(u"Delete",
             [](Relations& c, rt::Args a) { c.Delete(rt::ToText(rt::RequiredArg(a, 0, u"Relations.Delete"))); }),
      M::Sub(u"Refresh", [](Relations&, rt::Args) {}),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace objects
