/*
 * Holds the runtime's 1-based list with optional keys on top of the 0-based KeyedList. Late-bound
 * calls enter through Invoke, whose table maps member names to the C++ methods; typed callers use
 * those methods directly. An index given as a Variant goes through ReadItemIndex and then
 * PositionOf, which yields a checked 0-based position for items_. Checks come before the change,
 * so a call refused for its key or position leaves the list as it was.
 */
#include "automation/collection.h"

#include "automation/conv.h"

namespace rt {

namespace {

// Conversion errors carry no source: give them the collection's.
template <class F>
auto WithSource(std::u16string_view source, F&& f) {
  try {
    return f();
  } catch (const Error& e) {
    // An error that already names a source keeps it.
    if (!e.source.empty()) throw;
    throw Error(e.number, std::u16string(source), e.description);
  }
}

}  // namespace

ItemIndex ReadItemIndex(const Variant& index, std::u16string_view source) {
  ItemIndex out;
  if (index.isString()) {
    out.byKey = true;
    out.key = index.str();
    return out;
  }
  if (index.isArray() || index.isError()) Raise(13, source);
  out.number = WithSource(source, [&] { return ToLong(index); });
  return out;
}

// ---- Collection ----------------------------------------------------------------

size_t Collection::PositionOf(const Variant& index, int32_t outOfRange, std::u16string_view source) const {
  ItemIndex i = ReadItemIndex(index, source);
  if (i.byKey) {
    auto p = items_.find(i.key);
    if (!p) Raise(5, source);
    return *p;
  }
  // The bounds are checked before the cast to an unsigned type: with three items, 1..3 pass and
  // become 0..2.
  if (i.number < 1 || i.number > static_cast<int64_t>(items_.size())) Raise(outOfRange, source);
  return static_cast<size_t>(i.number - 1);
}

void Collection::Add(Variant item, const Variant& key, const Variant& before, const Variant& after) {
  constexpr std::u16string_view src = u"Collection.Add";
  const bool hasBefore = !IsMissing(before), hasAfter = !IsMissing(after);
  if (hasBefore && hasAfter) Raise(5, src);
  std::u16string k;
  const bool keyed = !IsMissing(key);
  if (keyed) {
    if (!key.isString()) Raise(13, src);
    k = key.str();
    if (items_.contains(k)) Raise(457, src);
  }
  size_t pos = items_.size();
  // With before = 2 the item goes to position 1, ahead of the second item; after = 2 gives 1 + 1 =
  // 2, just behind it.
  if (hasBefore) pos = PositionOf(before, 5, src);
  else if (hasAfter) pos = PositionOf(after, 5, src) + 1;
  items_.insert(pos, std::move(item), keyed ? &k : nullptr);
}

void Collection::AddKeyed(Variant item, std::u16string_view key) {
  std::u16string k(key);
  if (!items_.push_back(std::move(item), &k)) Raise(457, u"Collection.Add");
}

const Variant& Collection::Item(const Variant& index) const {
  return items_.at(PositionOf(index, 9, u"Collection.Item"));
}

const Variant& Collection::ItemAt(int64_t position) const {
  if (position < 1 || position > static_cast<int64_t>(items_.size())) Raise(9, u"Collection.Item");
  return items_.at(static_cast<size_t>(position - 1));
}

const Variant* Collection::Find(std::u16string_view key) const {
  auto p = items_.find(key);
  // The pointer goes into the list's own storage, so adding or removing items can leave it
  // dangling.
  return p ? &items_.at(*p) : nullptr;
}

void Collection::Remove(const Variant& index) { items_.erase(PositionOf(index, 9, u"Collection.Remove")); }

bool Collection::Enumerate(std::vector<Variant>& out) const {
  // Items are added behind whatever out already holds.
  out.reserve(out.size() + items_.size());
  for (const Variant& v : items_) out.push_back(v);
  return true;
}

Variant Collection::Invoke(std::u16string_view name, CallKind kind, Args args) {
  using M = DispatchTable<Collection>;
  // Built once, on the first call, and shared by all Collection objects, so the entries take the
  // object as a parameter.
  static const M table(u"Item", {
      M::Sub(u"Add",
             [](Collection& c, Args a) {
               c.Add(RequiredArg(a, 0, u"Collection.Add"), OptionalArg(a, 1), OptionalArg(a, 2), OptionalArg(a, 3));
             }),
      M::Get(u"Count", [](Collection& c, Args) -> Variant { return c.Count(); }),
      M::Get(u"Item", [](Collection& c, Args a) -> Variant { return c.Item(RequiredArg(a, 0, u"Collection.Item")); }),
      M::Sub(u"Remove", [](Collection& c, Args a) { c.Remove(RequiredArg(a, 0, u"Collection.Remove")); }),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace rt
