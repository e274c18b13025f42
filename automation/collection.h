// Collections: the ordered keyed list underneath all of them, the runtime
// Collection (1-based, optional case-blind keys) and the shared shape of the
// engine's collections (TableDefs, Fields, Indexes, QueryDefs, Relations ...:
// Count, Item by name or 0-based position, Append, Delete, For Each).
//
// Keys compare as TextEquals does (case, width and kana ignored): the index
// is kept on FoldText of the key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"

namespace rt {

// Items in order, each with an optional key. Positions are 0-based here.
// Lookup by key and by position is constant time; inserting or removing
// before the end renumbers the keyed items behind it. Keys compare by
// FoldText, or exactly when the list is made with foldKeys false.
template <class V>
class KeyedList {
  struct Entry {
    V item;
    std::u16string key;
    bool keyed = false;
  };

 public:
  explicit KeyedList(bool foldKeys = true) : fold_(foldKeys) {}
  bool foldsKeys() const { return fold_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  V& at(size_t pos) { return entries_[pos].item; }
  const V& at(size_t pos) const { return entries_[pos].item; }
  // The key an item was added with, or null for an item without one.
  const std::u16string* keyAt(size_t pos) const {
    const Entry& e = entries_[pos];
    return e.keyed ? &e.key : nullptr;
  }

  std::optional<size_t> find(std::u16string_view key) const {
    auto it = index_.find(norm(key));
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  bool contains(std::u16string_view key) const { return find(key).has_value(); }

  // Inserts before pos (pos == size() appends). False, and nothing added,
  // when the key is already taken.
  bool insert(size_t pos, V item, const std::u16string* key = nullptr) {
    std::u16string folded;
    if (key) {
      folded = norm(*key);
      if (index_.count(folded)) return false;
    }
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos),
                    Entry{std::move(item), key ? *key : std::u16string(), key != nullptr});
    if (key) index_.emplace(std::move(folded), pos);
    renumberFrom(pos + 1);
    return true;
  }
  bool push_back(V item, const std::u16string* key = nullptr) { return insert(size(), std::move(item), key); }

  void erase(size_t pos) {
    if (entries_[pos].keyed) index_.erase(norm(entries_[pos].key));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    renumberFrom(pos);
  }
  bool eraseKey(std::u16string_view key) {
    auto p = find(key);
    if (!p) return false;
    erase(*p);
    return true;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }

  class const_iterator {
   public:
    using Base = typename std::vector<Entry>::const_iterator;
    explicit const_iterator(Base b) : b_(b) {}
    const V& operator*() const { return b_->item; }
    const V* operator->() const { return &b_->item; }
    const_iterator& operator++() {
      ++b_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return b_ == o.b_; }
    bool operator!=(const const_iterator& o) const { return b_ != o.b_; }

   private:
    Base b_;
  };
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }

 private:
  std::u16string norm(std::u16string_view key) const { return fold_ ? FoldText(key) : std::u16string(key); }
  void renumberFrom(size_t pos) {
    for (size_t i = pos; i < entries_.size(); ++i)
      if (entries_[i].keyed) index_[norm(entries_[i].key)] = i;
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::u16string, size_t> index_;  // norm(key) -> position
  bool fold_ = true;
};

// A value that selects an item: a String is a key; any other value is a
// value converted to a Long (ToLong: half to even, an object through its
// default value). Null raises 94; an array or Error value raises 13; a number
// outside the 32-bit range raises 6.
struct ItemIndex {
  bool byKey = false;
  std::u16string key;
  int64_t number = 0;
};
ItemIndex ReadItemIndex(const Variant& index, std::u16string_view source);

// ---- The runtime Collection ------------------------------------------------------

// Items with optional keys, positions 1..Count. Keys are unique and compare
// without regard to case, width and kana. Errors: a key already held raises
// 457; a position out of 1..Count raises 9; a key that is not held raises 5;
// a before/after position out of range or naming a missing key raises 5.
// Objects are kept by reference.
class Collection : public Object {
 public:
  static std::shared_ptr<Collection> Make() { return std::make_shared<Collection>(); }

  std::u16string TypeName() const override { return u"Collection"; }
  Variant Invoke(std::u16string_view name, CallKind kind, Args args) override;
  bool Enumerate(std::vector<Variant>& out) const override;

  // Add(item, key, before, after): each of key, before and after may be
  // Missing. The key must be a String (else 13); before and after are
  // positions or keys; giving both raises 5.
  void Add(Variant item, const Variant& key = Missing(), const Variant& before = Missing(),
           const Variant& after = Missing());
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const Variant& Item(const Variant& index) const;
  void Remove(const Variant& index);

  // Typed shortcuts for C++ callers (row sets, caches): same rules.
  void Append(Variant item) { items_.push_back(std::move(item)); }
  void AddKeyed(Variant item, std::u16string_view key);
  const Variant& ItemAt(int64_t position) const;  // 1-based, 9 when out of range
  // The item under key, or null when the key is not held.
  const Variant* Find(std::u16string_view key) const;
  void Clear() { items_.clear(); }

 private:
  size_t PositionOf(const Variant& index, int32_t outOfRange, std::u16string_view source) const;

  KeyedList<Variant> items_;
};

// ---- The engine collections' shared shape -----------------------------------------

// The items of an engine collection: each stored under its name (compared
// without regard to case), reachable by name or by 0-based position in the
// order of adding.
template <class T>
class NamedItems {
 public:
  using Ptr = std::shared_ptr<T>;

  int32_t Count() const { return static_cast<int32_t>(list_.size()); }
  Ptr Find(std::u16string_view name) const {
    auto p = list_.find(name);
    return p ? list_.at(*p) : Ptr();
  }
  Ptr At(int64_t position) const {
    return (position >= 0 && position < static_cast<int64_t>(list_.size())) ? list_.at(static_cast<size_t>(position))
                                                                            : Ptr();
  }
  // A String index is a name, any other value a 0-based position; null when
  // nothing is there. Conversion errors of the index are raised (source).
  Ptr Lookup(const Variant& index, std::u16string_view source) const {
    ItemIndex i = ReadItemIndex(index, source);
    return i.byKey ? Find(i.key) : At(i.number);
  }
  bool Contains(std::u16string_view name) const { return list_.contains(name); }

  // Removes an item stored under the same name, then adds item at the end.
  void Append(std::u16string_view name, Ptr item) {
    std::u16string key(name);
    list_.eraseKey(key);
    list_.push_back(std::move(item), &key);
  }
  // Adds item at the end unless the name is taken; false then.
  bool AddNew(std::u16string_view name, Ptr item) {
    std::u16string key(name);
    return list_.push_back(std::move(item), &key);
  }
  // Loading from a stored definition: a second item of a name already held
  // is stored under name + "_DUP_" + position, so every item stays reachable
  // by position and the first of a name by name.
  void Load(std::u16string_view name, Ptr item, int64_t position) {
    std::u16string key(name);
    if (list_.contains(key)) key += u"_DUP_" + Utf8ToUtf16(std::to_string(position));
    list_.push_back(std::move(item), &key);
  }
  bool Delete(std::u16string_view name) { return list_.eraseKey(name); }
  bool DeleteAt(int64_t position) {
    if (position < 0 || position >= static_cast<int64_t>(list_.size())) return false;
    list_.erase(static_cast<size_t>(position));
    return true;
  }
  void Clear() { list_.clear(); }

  // The key an item is stored under (its name, or the "_DUP_" form).
  const std::u16string* KeyAt(int64_t position) const { return list_.keyAt(static_cast<size_t>(position)); }

  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  KeyedList<Ptr> list_;
};

// Base of an engine collection object: Count, Item (the default member),
// Append and Delete by member name, and For Each over the items. The common
// behaviour below is what most collections do; a collection whose rules
// differ overrides the hook. A subclass with further members answers them in
// its own Invoke and hands other names to EngineCollection::Invoke.
template <class T>
class EngineCollection : public Object {
 public:
  using Ptr = std::shared_ptr<T>;

  explicit EngineCollection(std::u16string className) : className_(std::move(className)) {}

  std::u16string TypeName() const override { return className_; }

  Variant Invoke(std::u16string_view name, CallKind kind, Args args) override {
    using M = DispatchTable<EngineCollection>;
    static const M table(u"Item", {
        M::Get(u"Count", [](EngineCollection& c, Args) -> Variant { return c.items_.Count(); }),
        M::Get(u"Item",
               [](EngineCollection& c, Args a) -> Variant {
                 return ObjectPtr(c.ItemOf(RequiredArg(a, 0, c.Source(u"Item"))));
               }),
        M::Sub(u"Append", [](EngineCollection& c, Args a) { c.AppendItem(RequiredArg(a, 0, c.Source(u"Append"))); }),
        M::Sub(u"Delete", [](EngineCollection& c, Args a) { c.DeleteItem(RequiredArg(a, 0, c.Source(u"Delete"))); }),
    });
    return table.Invoke(*this, name, kind, args);
  }

  bool Enumerate(std::vector<Variant>& out) const override {
    for (const Ptr& p : items_) out.emplace_back(ObjectPtr(p));
    return true;
  }

  NamedItems<T>& items() { return items_; }
  const NamedItems<T>& items() const { return items_; }

  // "ClassName.Member", the source of this collection's errors.
  std::u16string Source(std::u16string_view member) const { return className_ + u"." + std::u16string(member); }

 protected:
  // The name an item is stored under.
  virtual std::u16string NameOf(const T& item) const = 0;

  // Item: a String is a name, other values a 0-based position; a miss raises
  // 3265 on the object-error base.
  virtual Ptr ItemOf(const Variant& index) {
    Ptr p = items_.Lookup(index, Source(u"Item"));
    if (!p) Raise(OnBase(3265), Source(u"Item"));
    return p;
  }
  // Append: Nothing is ignored; an item of the same name is replaced (the new
  // one goes to the end). An object of another class raises 13.
  virtual void AppendItem(const Variant& item) {
    if (item.isNothing()) return;
    if (!item.isObject()) Raise(13, Source(u"Append"));
    Ptr p = std::dynamic_pointer_cast<T>(item.object());
    if (!p) Raise(13, Source(u"Append"));
    const std::u16string name = NameOf(*p);
    items_.Append(name, std::move(p));
  }
  // Delete: a name is trimmed and removed, a number removes that 0-based
  // position; a missing item is not an error.
  virtual void DeleteItem(const Variant& index) {
    ItemIndex i = ReadItemIndex(index, Source(u"Delete"));
    if (i.byKey) items_.Delete(Trim(i.key));
    else items_.DeleteAt(i.number);
  }

  NamedItems<T> items_;

 private:
  std::u16string className_;
};

}  // namespace rt
