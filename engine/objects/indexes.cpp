/*
 * Turns the index records of a table definition into objects that can be read and changed by
 * member name, and turns them back into records. Key columns enter through one routine that
 * extends the name list and the field collection together, while a record is written from the name
 * list alone. A change to the collection is noted with TableReadWatch, then made in the owning
 * table's definition, and last in the items, so an error from the definition step leaves the items
 * as they were. The owner is held weakly; without a live one, changes stay in memory.
 */
#include "engine/objects/indexes.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/objects/fields.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"

namespace objects {

// ---- Index ----------------------------------------------------------------------

namespace {
// Real-index flag bits besides "ignore nulls" (idx::kIndexFlagIgnoreNulls).
constexpr uint8_t kBaseFlag = 0x80;
constexpr uint8_t kUniqueFlag = 0x01;
// Read back into Required on load; when flags are written, a primary index gets it even if
// Required is false.
constexpr uint8_t kRequiredFlag = 0x08;
}  // namespace

// The collection exists from the start because CreateField and AddKeyColumn dereference it without
// a check.
Index::Index() : Fields(std::make_shared<objects::Fields>()) {}

void Index::SetPrimary(bool value) {
  Primary = value;
  if (value) Unique = true;
}

std::shared_ptr<Field> Index::CreateField(const rt::Variant& name) {
  auto f = std::make_shared<Field>();
  // The position is the current field count, so two calls with no append between them yield the
  // same position.
  f->InitField(rt::IsMissing(name) ? std::u16string() : rt::ToText(name), 10, 0, Fields->Count(), false, u"");
  return f;
}

void Index::LoadFromIndexRecord(const TableDef*, const storage::IndexDescriptor& record) {
  Name = record.Name;
  // Set directly, not through SetPrimary, so Unique comes from the record alone.
  Primary = record.IsPrimary;
  Unique = record.IsUnique;
  Foreign = record.IndexType == 2;
  IgnoreNulls = (record.RealIndexFlags & idx::kIndexFlagIgnoreNulls) != 0;
  Required = (record.RealIndexFlags & kRequiredFlag) != 0;
  KeyColumns.clear();
  // A new collection, not a cleared one: whoever still holds the earlier Fields pointer keeps the
  // old fields.
  Fields = std::make_shared<objects::Fields>();
  size_t n = record.Columns.size();
  // The count can only shorten the list. With three names, a count of 2 loads two, a count of 5
  // loads three, and 0 or less loads all three.
  if (record.ColumnCount > 0) n = std::min(n, static_cast<size_t>(record.ColumnCount));
  for (size_t i = 0; i < n; ++i) AddKeyColumn(record.Columns[i]);
}

void Index::AddKeyColumn(const std::u16string& column) {
  KeyColumns.push_back(column);
  Fields->Append(CreateField(rt::Variant(column)));
}

std::u16string Index::ColumnName(int32_t position) const {
  if (position < 0 || position >= ColumnCount()) return {};
  return KeyColumns[static_cast<size_t>(position)];
}

// A unique index with Required set gets flags 0x80 | 0x01 | 0x08 = 0x89; a plain one gets 0x88.
// With neither IgnoreNulls nor Required, RealIndexFlags keeps its default.
storage::IndexDescriptor Index::ToIndexRecord() const {
  storage::IndexDescriptor r;
  r.Name = Name;
  r.IsPrimary = Primary;
  // A primary index is written as unique even if Unique was set to false after Primary.
  r.IsUnique = Unique || Primary;
  // Primary wins over Foreign: with both set the type is 1, which loads back as not foreign.
  r.IndexType = Primary ? 1 : (Foreign ? 2 : 0);
  r.Columns = KeyColumns;
  r.ColumnCount = static_cast<int16_t>(KeyColumns.size());
  // Without IgnoreNulls or Required the definition writer picks the flags
  // from the kind of index.
  if (IgnoreNulls || Required)
    r.RealIndexFlags = static_cast<uint8_t>(kBaseFlag | (r.IsUnique ? kUniqueFlag : 0) |
                                            (IgnoreNulls ? idx::kIndexFlagIgnoreNulls : 0) |
                                            (Required || Primary ? kRequiredFlag : 0));
  return r;
}

rt::Variant Index::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Index>;
  // Built on the first call and shared by all Index objects, so the handlers take the instance as
  // a parameter. A setter finds the new value in the last argument.
  static const M table(u"Name", {
      M::Prop(u"Name", [](Index& i, rt::Args) -> rt::Variant { return i.Name; },
              [](Index& i, rt::Args a) { i.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"Primary", [](Index& i, rt::Args) -> rt::Variant { return i.Primary; },
              [](Index& i, rt::Args a) { i.SetPrimary(rt::ToBoolean(a.back().value())); }),
      M::Prop(u"Unique", [](Index& i, rt::Args) -> rt::Variant { return i.Unique; },
              [](Index& i, rt::Args a) { i.Unique = rt::ToBoolean(a.back().value()); }),
      M::Prop(u"IgnoreNulls", [](Index& i, rt::Args) -> rt::Variant { return i.IgnoreNulls; },
              [](Index& i, rt::Args a) { i.IgnoreNulls = rt::ToBoolean(a.back().value()); }),
      M::Prop(u"Required", [](Index& i, rt::Args) -> rt::Variant { return i.Required; },
              [](Index& i, rt::Args a) { i.Required = rt::ToBoolean(a.back().value()); }),
      M::Prop(u"Clustered", [](Index& i, rt::Args) -> rt::Variant { return i.Clustered; },
              [](Index& i, rt::Args a) { i.Clustered = rt::ToBoolean(a.back().value()); }),
      M::Get(u"Foreign", [](Index& i, rt::Args) -> rt::Variant { return i.Foreign; }),
      M::Get(u"Fields",
             [](Index& i, rt::Args a) -> rt::Variant {
               // Without an argument the caller gets the collection itself, with one the field it
               // selects.
               if (a.empty() || a[0].missing()) return rt::ObjectPtr(i.Fields);
               return rt::ObjectPtr(i.Fields->Item(a[0].value()));
             }),
      M::Method(u"CreateField",
                [](Index& i, rt::Args a) -> rt::Variant { return rt::ObjectPtr(i.CreateField(rt::OptionalArg(a, 0))); }),
      M::Get(u"ColumnCount", [](Index& i, rt::Args) -> rt::Variant { return i.ColumnCount(); }),
      M::Method(u"ColumnName",
                [](Index& i, rt::Args a) -> rt::Variant {
                  return i.ColumnName(rt::ToLong(rt::RequiredArg(a, 0, u"Index.ColumnName")));
                }),
  });
  return table.Invoke(*this, name, kind, args);
}

// ---- Indexes --------------------------------------------------------------------

void Indexes::LoadFromDescriptor(const std::shared_ptr<TableDef>& table, const storage::TableDescriptor& descriptor) {
  // A null table leaves an earlier owner in place.
  if (table) owner_ = table;
  items_.Clear();
  // IndexCount is signed: -1 cast straight to size_t would be huge and let every record in, so
  // negatives become 0 first.
  const size_t n = std::min(descriptor.Indexes.size(),
                            static_cast<size_t>(std::max<int16_t>(descriptor.IndexCount, 0)));
  for (size_t k = 0; k < n; ++k) {
    auto index = std::make_shared<Index>();
    index->LoadFromIndexRecord(table.get(), descriptor.Indexes[k]);
    // The position serves to tell repeated names apart; the key is upper-cased to match the
    // lookups in ItemOf and Delete.
    items_.Load(rt::UpperCase(index->Name), index, static_cast<int64_t>(k));
  }
}

// Only a string is taken as a name; other values are converted to a position. Unlike Delete, this
// does not trim the name, and a miss raises an error.
Indexes::Ptr Indexes::ItemOf(const rt::Variant& index) {
  const std::u16string source = Source(u"Item");
  if (index.isString()) {
    const std::u16string name = index.str();
    Ptr p = items_.Find(rt::UpperCase(name));
    if (!p) rt::Raise(rt::OnBase(3265), source, u"Item not found in this collection: " + name);
    return p;
  }
  const int64_t position = rt::ToLong(index);
  Ptr p = items_.At(position);
  if (!p) rt::Raise(rt::OnBase(3265), source, u"Subscript out of range: " + rt::IntToText(position));
  return p;
}

void Indexes::Append(const std::shared_ptr<Index>& index) {
  if (!index) return;
  if (auto table = owner_.lock()) {
    TableReadWatch::NoteChange(*table);
    // Can raise, for example 3022 when existing rows break a unique index, so it has to run before
    // the item is added.
    table->AddIndexToDefinition(*index);
  }
  items_.Append(rt::UpperCase(index->Name), index);
}

void Indexes::Delete(const rt::Variant& index) {
  const rt::ItemIndex i = rt::ReadItemIndex(index, Source(u"Delete"));
  // The item is looked up first because the definition needs its stored name: for the key " bya "
  // that is ByA.
  Ptr p = i.byKey ? items_.Find(rt::UpperCase(rt::Trim(i.key))) : items_.At(i.number);
  if (!p) return;
  if (auto table = owner_.lock()) {
    TableReadWatch::NoteChange(*table);
    table->RemoveIndexFromDefinition(p->Name);
  }
  if (i.byKey) items_.Delete(rt::UpperCase(rt::Trim(i.key)));
  else items_.DeleteAt(i.number);
}

// Nothing is ignored, as Append ignores a null pointer; any other value that is not an Index
// raises error 13.
void Indexes::AppendItem(const rt::Variant& item) {
  if (item.isNothing()) return;
  if (!item.isObject()) rt::Raise(13, Source(u"Append"));
  auto p = std::dynamic_pointer_cast<Index>(item.object());
  if (!p) rt::Raise(13, Source(u"Append"));
  Append(p);
}

void Indexes::DeleteItem(const rt::Variant& index) { Delete(index); }

}  // namespace objects
