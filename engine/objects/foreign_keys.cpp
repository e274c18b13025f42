// Foreign-key index entries: an enforced relationship is recorded in the
// definitions of both tables, each with one entry named after the
// relationship that points at the other table's entry; a primary table
// without any index first gets a one-column primary key.
#include "automation/text.h"
#include "engine/catalog/tdef_writer.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/table_read_watch.h"

namespace objects {

namespace {

// The last non-primary entry of that name, or -1.
int FindSlot(const storage::TableDescriptor& d, const std::u16string& name) {
  int slot = -1;
  // The scan does not stop at a match, so the last one wins. Primary entries are passed over, so a
  // relationship named like the primary key cannot take its slot.
  for (size_t i = 0; i < d.Indexes.size(); ++i)
    if (!d.Indexes[i].IsPrimary && rt::TextEquals(rt::Trim(d.Indexes[i].Name), name)) slot = static_cast<int>(i);
  return slot;
}

int SlotOrNew(storage::TableDescriptor& d, const std::u16string& name, bool& changed) {
  int slot = FindSlot(d, name);
  if (slot >= 0) return slot;
  // Growing the vector may move its entries, so references into Indexes may be taken only after
  // this call.
  d.Indexes.emplace_back();
  d.IndexCount = static_cast<int16_t>(d.Indexes.size());
  changed = true;
  return static_cast<int>(d.Indexes.size()) - 1;
}

}  // namespace

void Database::CreateForeignKeyIndexes(const std::shared_ptr<Relation>& relation) {
  if (!relation || FileNumber <= 0 || TotalPages <= 0 || ReadOnly || !TableDefs) return;
  relation->NoteChange();
  // Bit 2 marks a relationship that is not enforced; it gets no entries.
  if (relation->Fields->items().Count() <= 0 || (relation->Attributes & 2) != 0) return;
  const int32_t attributes = relation->Attributes;
  const std::u16string relName = rt::Trim(relation->Name), primary = rt::Trim(relation->Table),
                       foreign = rt::Trim(relation->ForeignTable);
  // Only the first field pair is recorded, so the entries below have one column.
  auto first = relation->Fields->items().At(0);
  const std::u16string primaryColumn = rt::Trim(first->Name), foreignColumn = rt::Trim(first->ForeignName);
  if (relName.empty() || primary.empty() || foreign.empty() || primaryColumn.empty() || foreignColumn.empty()) return;
  // With one table on both sides, p and f would be two copies of the same definition, and writing
  // the second would undo the first.
  if (rt::TextEquals(primary, foreign)) return;
  auto pt = TableDefs->Find(rt::UpperCase(primary));
  auto ft = TableDefs->Find(rt::UpperCase(foreign));
  if (!pt || !ft) return;
  // Working copies: the tables keep their old descriptors until the rebuilt definition is written.
  storage::TableDescriptor p = pt->Descriptor, f = ft->Descriptor;
  if (p.TdefPage <= 0 || f.TdefPage <= 0) return;
  bool pChanged = false, fChanged = false;

  // Must run before SlotOrNew, which would leave Indexes non-empty. The key takes slot 0, so the
  // relationship's entry lands in slot 1.
  if (p.Indexes.empty()) {
    storage::IndexDescriptor pk;
    pk.Name = u"PrimaryKey";
    pk.IsPrimary = true;
    pk.IsUnique = true;
    pk.IndexType = 1;
    pk.RelatedIndexNumber = -1;
    pk.RealIndexFlags = 0x89;
    pk.ColumnCount = 1;
    pk.Columns = {primaryColumn};
    p.Indexes.push_back(pk);
    p.IndexCount = 1;
    pChanged = true;
  }
  // Both slots must be known before either entry is filled, since each stores the other's. With
  // slots 1 and 0, pe points to 0 and fe to 1.
  const int ps = SlotOrNew(p, relName, pChanged);
  const int fs = SlotOrNew(f, relName, fChanged);
  // The comparison yields 0 or 1; 256 or 4096 put straight into a uint8_t would become 0.
  const uint8_t cascadeUpdates = (attributes & 256) != 0, cascadeDeletes = (attributes & 4096) != 0;

  storage::IndexDescriptor& pe = p.Indexes[static_cast<size_t>(ps)];
  // Compared before the assignments below overwrite the old links; an entry found with the same
  // links does not cause a rewrite.
  if (pe.IndexType != 2 || pe.RelatedTableType != 1 || pe.RealIndexNumber != 0 || pe.RelatedIndexNumber != fs ||
      pe.RelatedTablePage != f.TdefPage)
    pChanged = true;
  pe.Name = relName;
  pe.IndexNumber = static_cast<int16_t>(ps);
  pe.RealIndexNumber = 0;
  pe.IsPrimary = false;
  pe.IsUnique = false;
  pe.IndexType = 2;
  pe.RelatedTableType = 1;
  pe.RelatedIndexNumber = fs;
  pe.RelatedTablePage = f.TdefPage;
  pe.CascadeUpdates = cascadeUpdates;
  pe.CascadeDeletes = cascadeDeletes;
  pe.ColumnCount = 1;
  pe.Columns = {primaryColumn};

  storage::IndexDescriptor& fe = f.Indexes[static_cast<size_t>(fs)];
  if (fe.IndexType != 2 || fe.RelatedTableType != 2 || fe.RelatedIndexNumber != ps ||
      fe.RelatedTablePage != p.TdefPage)
    fChanged = true;
  fe.Name = relName;
  fe.IndexNumber = static_cast<int16_t>(fs);
  fe.IsPrimary = false;
  fe.IsUnique = (attributes & 1) != 0;
  fe.IndexType = 2;
  fe.RelatedTableType = 2;
  fe.RelatedIndexNumber = ps;
  fe.RelatedTablePage = p.TdefPage;
  fe.CascadeUpdates = cascadeUpdates;
  fe.CascadeDeletes = cascadeDeletes;
  // Bit 1 of the attributes makes the foreign entry unique, which the flags repeat: 0x83 with it,
  // 0x82 without.
  fe.RealIndexFlags = (attributes & 1) != 0 ? 0x83 : 0x82;
  fe.ColumnCount = 1;
  fe.Columns = {foreignColumn};
  if (pChanged) {
    // The file comes first, so a failure that raises leaves the table's descriptor as it was.
    catalog::RebuildTableTdef(FileState(), TotalPages, p);
    pt->Descriptor = p;
  }
  if (fChanged) {
    catalog::RebuildTableTdef(FileState(), TotalPages, f);
    ft->Descriptor = f;
  }
}

}  // namespace objects
