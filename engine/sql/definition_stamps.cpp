/*
 * Hashes the definitions of tables and saved queries so that a plan made against them can be
 * recognised as out of date. NoteRead records a name with its stamp at that moment, and
 * StampsCurrent works the stamps out again and compares. Names are reduced to their bare
 * upper-case form before they are recorded, which lets ReadsName compare them exactly.
 */
#include "engine/sql/definition_stamps.h"

#include <algorithm>

#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

// FNV-1a over the parts, each part's length mixed in so that parts cannot
// run into one another.
struct StampHash {
  uint64_t h = 0xCBF29CE484222325ull;
  void Byte(uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  // Feeds eight bytes, lowest first, so the hash does not depend on the machine's byte order. The
  // unsigned cast makes negative numbers shift in zeros.
  void Number(int64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  // The length goes first, so "ab", "c" and "a", "bc" give different byte sequences.
  void Text(std::u16string_view t) {
    Number(static_cast<int64_t>(t.size()));
    for (char16_t c : t) {
      Byte(static_cast<uint8_t>(c));
      Byte(static_cast<uint8_t>(c >> 8));
    }
  }
};

std::u16string UpperName(std::u16string_view name) { return rt::UpperCase(GetBareName(name)); }

}  // namespace

uint64_t DefinitionStampOf(objects::Database& db, std::u16string_view name) {
  const std::u16string bare = GetBareName(name);
  StampHash h;
  // A saved query is looked up before a table, and the leading 'Q' or 'T' keeps the two kinds
  // apart.
  if (std::shared_ptr<objects::QueryDef> query = FindQueryQuietly(db, bare)) {
    h.Byte('Q');
    h.Text(query->SQL);
    return h.h;
  }
  std::shared_ptr<objects::TableDef> table = FindTableQuietly(db, bare);
  if (!table) return 0;
  const storage::TableDescriptor& d = table->Descriptor;
  h.Byte('T');
  h.Text(table->Connect);
  h.Text(table->SourceTableName);
  h.Number(d.TdefPage);
  h.Number(d.TableType);
  h.Number(d.VarColumnCount);
  h.Number(d.MaxColumnCount);
  h.Text(d.Damage);
  h.Number(static_cast<int64_t>(d.Columns.size()));
  for (const storage::ColumnDescriptor& c : d.Columns) {
    h.Text(c.Name);
    h.Number(c.Type);
    h.Number(c.ColumnNumber);
    h.Number(c.VarIndex);
    h.Number(c.ColumnIndex);
    h.Number((c.IsFixed ? 1 : 0) | (c.IsAutoNumber ? 2 : 0) | (c.IsRequired ? 4 : 0) | (c.IsCompressedUnicode ? 8 : 0));
    h.Number(c.FixedOffset);
    h.Number(c.Length);
    // Precision and scale share one number: (10,2) gives 2562 and (18,4) gives 4612, so changing
    // either one changes the input.
    h.Number(c.Precision * 256 + c.Scale);
  }
  h.Number(static_cast<int64_t>(d.Indexes.size()));
  for (const storage::IndexDescriptor& ix : d.Indexes) {
    h.Text(ix.Name);
    h.Number(ix.IndexNumber);
    h.Number(ix.RealIndexNumber);
    h.Number((ix.IsPrimary ? 1 : 0) | (ix.IsUnique ? 2 : 0));
    h.Number(ix.IndexType * 65536 + ix.RealIndexFlags);
    h.Number(static_cast<int64_t>(ix.Columns.size()));
    for (const std::u16string& column : ix.Columns) h.Text(column);
  }
  // 0 stands for a name that was not found, so a table whose hash comes out as 0 gets 1.
  return h.h == 0 ? 1 : h.h;
}

void NoteRead(objects::Database& db, std::u16string_view name, std::vector<DefinitionStamp>& reads) {
  std::u16string upper = UpperName(name);
  if (upper.empty() || ReadsName(reads, upper)) return;
  // The stamp is taken before upper is moved into the entry; after the move the name could no
  // longer be relied on.
  const uint64_t stamp = DefinitionStampOf(db, upper);
  reads.push_back({std::move(upper), stamp});
}

bool StampsCurrent(objects::Database& db, const std::vector<DefinitionStamp>& reads,
                   std::unordered_map<std::u16string, uint64_t>& memo) {
  for (const DefinitionStamp& read : reads) {
    auto it = memo.find(read.Name);
    // A name missing from the catalog is remembered as 0 too. The memo must not outlive a schema
    // change, or old stamps would be compared.
    if (it == memo.end()) it = memo.emplace(read.Name, DefinitionStampOf(db, read.Name)).first;
    if (it->second != read.Stamp) return false;
  }
  return true;
}

bool ReadsName(const std::vector<DefinitionStamp>& reads, std::u16string_view upperName) {
  return std::any_of(reads.begin(), reads.end(), [&](const DefinitionStamp& r) { return r.Name == upperName; });
}

}  // namespace sql
