// Read-only verification of an open database and the refusal to repair in
// place: repairs are made on a verified copy, never on the file itself.
//
// Besides the file length and the first two pages, the verifier checks the
// structure it can see: the page types against the database-wide usage map;
// for every table of the catalog its definition chain, its usage map against
// the pages it owns, its rows against its row count, the long values its rows
// reference, and every index tree against the live rows (one entry per row,
// holding the row's key, in key order). Each problem is one "[ERROR]" line.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/restored_at_open.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/table_def.h"
#include "engine/storage/usage_map.h"
#include "sys/fs.h"

namespace objects {

namespace {

namespace pg = storage::page;

using pg::kPageSize;
constexpr int kGlobalBitmap = 8;               // first bitmap byte of a type-5 page 1
constexpr uint8_t kTypeIntermediate = 3;
constexpr uint8_t kTypeLeaf = 4;
constexpr size_t kMaxLines = 20;  // problems of one kind listed per table or index before a summary line
// Catalog rows whose TYPE differs from this value are passed over by Tables, so what they name is
// not checked as a table.
constexpr int16_t kLocalTableType = 1;

std::u16string Quote(const std::u16string& name) { return u"'" + name + u"'"; }

// The finding for a row whose index key cannot be made from its values.
std::u16string KeyNotMade(storage::RowLocator locator, const rt::Error& error) {
  return u"the key of row " + storage::FormatRowLocator(locator) + u" cannot be made from its values: " + error.description;
}

// What Census keeps of one page, so that the later checks need not read it again. The owner stays
// 0 for pages that are not data pages, so a reader must test the type before the owner.
struct PageInfo {
  uint8_t type = 0;
  int32_t owner = 0;  // data pages: the owning definition page; -1 for long-value pages
};

// Collects the structural findings for VerifyOnly. Census has to run first: GlobalMap and the
// usage map check index pages_, which is empty until then. Findings are appended to the caller's
// report as they are made and counted alongside, so the report must outlive the verifier.
class Verifier {
 public:
  Verifier(Database& db, std::u16string& report) : db_(db), report_(report), total_(db.TotalPages) {}

  int32_t problems() const { return problems_; }

  // Reads each page once and records its type and owner. This is the only check that looks at
  // pages no table or map refers to.
  void Census() {
    pages_.resize(static_cast<size_t>(total_));
    for (int32_t p = 0; p < total_; ++p) {
      db_.CheckStop();
      const storage::Bytes page = Read(p);
      PageInfo& info = pages_[static_cast<size_t>(p)];
      info.type = page[0];
      if (info.type == pg::kTypeData) {
        // A long-value page carries a four-byte marker where other data pages carry their owner.
        // It is recorded as -1, which can equal no table's definition page because Table turns
        // away page numbers of 0 and below.
        info.owner = std::equal(page.begin() + storage::datapage::kOwnerOffset,
                                page.begin() + storage::datapage::kOwnerOffset + 4, storage::datapage::kLongValueMarker)
                         ? -1
                         : storage::Le32(page.data() + storage::datapage::kOwnerOffset);
      }
      // Pages 0 and 1 are left out because VerifyOnly tests them itself, with rules of their own.
      if (p >= 2 && !KnownType(info.type)) {
        Error(u"Page " + storage::Dec(p) + u" has the unknown page type " + storage::Dec(info.type) + u".");
      }
    }
  }

  // A page in use must be marked so in the map, and a blank page must not be
  // (a page zeroed by damage would otherwise pass for free space).
  void GlobalMap() {
    const storage::Bytes map = Read(pg::kGlobalMapPage);
    // Without the usage-map type there is no bitmap to decode at this offset. The check then ends
    // with no finding of its own; VerifyOnly judges the type of page 1.
    if (map[0] != pg::kTypeUsageMap) return;
    // The bitmap holds one bit per page from kGlobalBitmap to the end of the page. Pages past its
    // last bit are not compared, and a file with fewer pages ends the loop sooner.
    const int32_t covered = std::min(total_, (kPageSize - kGlobalBitmap) * 8);
    for (int32_t p = 3; p < covered; ++p) {
      // Bits run from the lowest upward within each byte. Page 21, for example, is bit 5 (21 % 8)
      // of byte 10 (8 + 21 / 8).
      const bool used = (map[static_cast<size_t>(kGlobalBitmap + p / 8)] >> (p % 8)) & 1;
      const uint8_t type = pages_[static_cast<size_t>(p)].type;
      // Released pages may be marked free, and a blank page reads as kTypeHeader, so neither
      // counts as in use. Unknown types are left out because Census has already reported them;
      // without that test such a page could be counted twice.
      if (!used && type != pg::kTypeReleased && type != pg::kTypeHeader && KnownType(type)) {
        Error(u"Page " + storage::Dec(p) + u" (type " + storage::Dec(type) +
              u") is in use but the database-wide usage map marks it free.");
      } else if (used && type == pg::kTypeHeader) {
        Error(u"Page " + storage::Dec(p) + u" is blank but the database-wide usage map marks it in use.");
      }
    }
  }

  // Builds the list of tables from the raw catalog rows, then checks them one by one in order of
  // definition page.
  void Tables() {
    // The catalog's own rows name the tables: a table whose definition is
    // too damaged to load is still checked.
    std::map<int32_t, std::u16string> tables;
    // Entered before the catalog is read, so the catalog itself is checked even when reading its
    // rows fails. The emplace below never replaces an entry, so a catalog row naming the same page
    // cannot rename it.
    tables[pg::kSystemCatalogPage] = u"MSysObjects";
    try {
      const storage::TableDescriptor catalog =
          storage::CatalogReader::ParseTableDef(db_.FileState(), total_, pg::kSystemCatalogPage, u"MSysObjects");
      const int id = ColumnOf(catalog, u"ID");
      const int name = ColumnOf(catalog, u"NAME");
      const int type = ColumnOf(catalog, u"TYPE");
      std::vector<storage::RowLocator> locators;
      for (const auto& row : idx::ScanTableRows(db_.FileState(), total_, catalog, locators)) {
        // A negative column number would become a huge index once cast to size_t, so the rows are
        // not touched unless all three columns were found.
        if (id < 0 || name < 0 || type < 0) break;
        if (CatalogLong(row[static_cast<size_t>(type)]) != kLocalTableType) continue;
        // The map is keyed by definition page: when two catalog rows give the same ID, the first
        // name is kept and the table is checked once.
        tables.emplace(CatalogLong(row[static_cast<size_t>(id)]), CatalogText(row[static_cast<size_t>(name)]));
      }
    } catch (const rt::Error& e) {
      // The failure is one finding, not the end of the run: whatever the map holds by now, at
      // least MSysObjects, is still checked below.
      Error(u"The catalog MSysObjects cannot be read: " + e.description);
    }
    for (const auto& [page, name] : tables) {
      db_.CheckStop();
      Table(name, page);
    }
  }

 private:
  // The type bytes a page may carry. kTypeHeader is accepted for any page here, so a blank page is
  // not reported as unknown; GlobalMap decides whether it may be blank.
  static bool KnownType(uint8_t t) {
    return t == pg::kTypeHeader || t == pg::kTypeData || t == pg::kTypeTableDef || t == kTypeIntermediate ||
           t == kTypeLeaf || t == pg::kTypeUsageMap || t == pg::kTypeReleased;
  }

  storage::Bytes Read(int32_t p) { return storage::CatalogReader::ReadPageBytes(db_.FileState(), total_, p); }

  void Error(const std::u16string& text) {
    ++problems_;
    report_ += u"[ERROR] " + text + u"\r\n";
  }

  // Problems of one kind: the first kMaxLines are listed, the rest counted.
  void Errors(const std::u16string& at, const std::vector<std::u16string>& lines) {
    // With 23 lines, the first 20 go through Error, which counts each of them, and the summary
    // stands for the other 3. Those are added to problems_ by hand, so the total is 23 although
    // only 21 lines are written.
    for (size_t i = 0; i < lines.size() && i < kMaxLines; ++i) Error(at + lines[i] + u".");
    if (lines.size() > kMaxLines) {
      problems_ += static_cast<int32_t>(lines.size() - kMaxLines);
      report_ += u"[ERROR] " + at + storage::Dec(static_cast<int64_t>(lines.size() - kMaxLines)) +
                 u" more problems of this kind.\r\n";
    }
  }

  // Checks one table, from its definition outward. A step that the later ones depend on ends the
  // table's check when it fails, after one finding; a wrong row count or usage map does not, since
  // the rows can still be examined.
  void Table(const std::u16string& name, int32_t tdef) {
    const std::u16string t = u"Table " + Quote(name) + u": ";
    if (tdef <= 0 || tdef >= total_) {
      Error(t + u"its definition page " + storage::Dec(tdef) + u" lies outside the file.");
      return;
    }
    storage::TableDescriptor d;
    try {
      d = storage::CatalogReader::ParseTableDef(db_.FileState(), total_, tdef, name);
    } catch (const rt::Error& e) {
      Error(t + e.description);
      return;
    }
    if (!d.Damage.empty()) {
      // Rows read by a definition that contradicts itself tell nothing more.
      Error(t + d.Damage + u".");
      return;
    }
    // Comes before the row scan so that its findings are reported even when the rows cannot be
    // read and the check of this table ends there.
    UsageMap(t, tdef);

    // Runs parallel to rows: locators[i] is the place of rows[i]. Indexes relies on this to get
    // from an index entry to the row's values and back.
    std::vector<storage::RowLocator> locators;
    idx::TableRows rows;
    try {
      rows = idx::ScanTableRows(db_.FileState(), total_, d, locators, db_.Stop.get());
    } catch (const rt::Error& e) {
      Error(t + u"its rows cannot be read: " + e.description);
      return;
    }
    if (d.RowCount != static_cast<int32_t>(rows.size())) {
      Error(t + u"its definition counts " + storage::Dec(d.RowCount) + u" rows, its pages hold " +
            storage::Dec(static_cast<int64_t>(rows.size())) + u".");
    }
    AutoNumbers(t, d, rows);
    LongValues(t, d, locators);
    if (!rt::TextEquals(rt::Trim(name), u"MSysAccessStorage")) Indexes(t, d, rows, locators);  // never maintained
  }

  // Compares the table's usage map with the census in both directions: each listed page must be a
  // data page of this table, and each data page of this table must be listed. It needs no page
  // reads beyond those for the map itself.
  void UsageMap(const std::u16string& t, int32_t tdef) {
    // Stays -1 unless the map names a page past the end of the file, which is then reported apart
    // from the pages it lists.
    int64_t beyond = -1;
    std::vector<int32_t> listed;
    try {
      listed = storage::DecodeUsageMap(db_.FileState(), total_, tdef, &beyond);
    } catch (const rt::Error& e) {
      Error(t + u"its usage map cannot be read: " + e.description);
      return;
    }
    if (beyond >= 0) {
      Error(t + u"its usage map names page " + storage::Dec(beyond) + u", beyond the end of the file (TotalPages=" +
            storage::Dec(total_) + u").");
    }
    const std::set<int32_t> inMap(listed.begin(), listed.end());
    for (int32_t p : listed) {
      const PageInfo& info = pages_[static_cast<size_t>(p)];
      if (info.type != pg::kTypeData) {
        Error(t + u"page " + storage::Dec(p) + u" of its usage map has type " + storage::Dec(info.type) +
              u", not a data page.");
      } else if (info.owner != tdef) {
        Error(t + u"page " + storage::Dec(p) + u" of its usage map belongs to " +
              (info.owner < 0 ? std::u16string(u"long values") : u"the definition at page " + storage::Dec(info.owner)) +
              u".");
      }
    }
    // The reverse direction looks at the whole census, because a page missing from the map can
    // only be found through the owner the page itself records.
    for (int32_t p = 0; p < total_; ++p) {
      const PageInfo& info = pages_[static_cast<size_t>(p)];
      if (info.type == pg::kTypeData && info.owner == tdef && !inMap.count(p)) {
        Error(t + u"its data page " + storage::Dec(p) + u" is missing from its usage map.");
      }
    }
  }

  // The next autonumber lies above every number the column holds: a lower
  // one would be drawn again for a new row.
  void AutoNumbers(const std::u16string& t, const storage::TableDescriptor& d, const idx::TableRows& rows) {
    for (size_t c = 0; c < d.Columns.size(); ++c) {
      if (!d.Columns[c].IsAutoNumber) continue;
      // Starting from 0 means a table with no rows, or only negative numbers, still needs a next
      // autonumber of at least 1.
      int64_t highest = 0;
      for (const auto& row : rows)
        if (c < row.size() && row[c].isNumberKind()) highest = std::max<int64_t>(highest, rt::ToLong(row[c]));
      // Equality is already a finding: with 3 and 7 stored, a next number of 7 would repeat the
      // last one, while 8 passes.
      if (highest >= d.NextAutoNumber) {
        Error(t + u"its next autonumber " + storage::Dec(d.NextAutoNumber) + u" is not above the highest value " +
              storage::Dec(highest) + u" of column " + Quote(d.Columns[c].Name) + u".");
      }
    }
  }

  // Follows each long value that the table's rows refer to and looks for pieces shared between
  // values. Lines are gathered over the whole table before they are reported, so the limit of
  // kMaxLines applies per table and not per row.
  void LongValues(const std::u16string& t, const storage::TableDescriptor& d,
                  const std::vector<storage::RowLocator>& locators) {
    std::vector<std::u16string> lines;
    for (const storage::RowLocator at : locators) {
      db_.CheckStop();
      const std::u16string locator = storage::FormatRowLocator(at);
      const storage::Bytes row = rows::ReadRowSlot(db_.FileState(), total_, at.page, at.slot);
      for (const rows::LongValueReference& r : rows::LongValueReferences(d, row)) {
        const storage::Bytes ref(row.begin() + r.offset, row.begin() + r.offset + r.length);
        std::string problem;
        std::vector<std::pair<int32_t, int32_t>> passed;
        try {
          problem = rows::CheckLongValue(db_.FileState(), total_, ref, &passed);
        } catch (const rt::Error& e) {
          // A raised error becomes the value's problem text, so one unreadable value does not stop
          // the check of the others. Pieces collected in passed before the error still take part
          // in the cross-link test.
          problem = rt::Utf16ToUtf8(e.description);
        }
        // Serves as the identity of the value as well as its name in messages: table, row and
        // column together tell it from the other values met.
        const std::u16string value = t + u"row " + locator + u", column " + Quote(d.Columns[r.column].Name);
        if (!problem.empty()) {
          lines.push_back(u"row " + locator + u", column " + Quote(d.Columns[r.column].Name) + u": " + rt::U(problem));
        }
        // Each long-value row belongs to one value: a row that two values
        // reach is a cross-link, and a write to either changes both.
        for (const auto& piece : passed) {
          // The first value to reach a piece is recorded as its holder. The map lasts for the
          // whole run, so a piece shared between two tables is found too, and is reported under
          // the table checked later. A value that meets its own piece again compares equal and
          // gives no line here.
          auto [it, fresh] = longValueRows_.emplace(piece, value);
          if (!fresh && it->second != value) {
            lines.push_back(u"row " + locator + u", column " + Quote(d.Columns[r.column].Name) +
                            u": long-value row " + storage::FormatRowLocator(piece.first, piece.second) +
                            u" is also part of the value of " + it->second);
            // One cross-link line per value is enough: two values that share a chain would
            // otherwise give a line for each piece of it.
            break;
          }
        }
      }
    }
    Errors(t, lines);
  }

  // Names a real index by the first named index built on it; when none has a name, its number is
  // used.
  std::u16string IndexName(const storage::TableDescriptor& d, int32_t real) {
    for (const auto& ix : d.Indexes) {
      if (ix.RealIndexNumber == real && !ix.Name.empty()) return u"index " + Quote(ix.Name);
    }
    return u"real index " + storage::Dec(real);
  }

  // Compares each real index with the table's live rows in both directions: first from the entries
  // to the rows, then from the rows to the entries. An index that cannot be read costs findings
  // for itself only, and the loop goes on to the next.
  void Indexes(const std::u16string& t, const storage::TableDescriptor& d, const idx::TableRows& rows,
               const std::vector<storage::RowLocator>& locators) {
    int32_t pages = total_;
    idx::StorageIndexStore store(db_.FileState(), pages);
    std::optional<std::vector<idx::RealIndexDefinition>> defs;
    try {
      defs = idx::RealIndexDefinitions(idx::ReadTableDefinition(store, d.TdefPage));
    } catch (const rt::Error& e) {
      Error(t + u"its index definitions cannot be read: " + e.description);
      return;
    }
    if (!defs) {
      Error(t + u"its column names run past the end of its definition.");
      return;
    }
    // Leads from the place an entry names to the position of that row in rows.
    std::map<storage::RowLocator, size_t> rowAt;
    for (size_t i = 0; i < locators.size(); ++i) rowAt[locators[i]] = i;

    for (const idx::RealIndexDefinition& r : *defs) {
      if (r.keyColumns.empty()) continue;
      const std::u16string at = t + IndexName(d, r.number) + u": ";
      if (r.root <= 0 || r.root >= total_) {
        Error(at + u"its root page " + storage::Dec(r.root) + u" lies outside the file.");
        continue;
      }
      std::vector<std::u16string> lines;
      idx::IndexTreeCheck tree;
      try {
        // When this raises, tree keeps no entries. The loop over the live rows below then also
        // lists each row that should have one, up to the limit in Errors.
        tree = idx::CheckIndexTree(store, r.root, false, d.TdefPage);
      } catch (const rt::Error& e) {
        lines.push_back(e.description);
      }
      for (const std::string& p : tree.problems) lines.push_back(rt::U(p));

      // One entry per live row, holding the key the row's values give.
      std::set<storage::RowLocator> pointed;
      for (const storage::Bytes& e : tree.entries) {
        db_.CheckStop();
        // Too short to name a row, so no row is marked as pointed to by it.
        if (e.size() < 5) continue;
        const int32_t page = idx::EntryDataPage(e);
        const int32_t slot = idx::EntryRowNumber(e);
        const storage::RowLocator locator = storage::RowLocator::At(page, slot);
        // The row is marked before its key is compared. An entry with a wrong key is therefore
        // reported once, here, and the loop over the live rows does not call the same row missing.
        // A second entry for a row is reported but not compared.
        if (!pointed.insert(locator).second) {
          lines.push_back(u"row " + storage::FormatRowLocator(locator) + u" has more than one entry");
          continue;
        }
        auto it = rowAt.find(locator);
        if (it == rowAt.end()) {
          lines.push_back(u"an entry names row " + storage::FormatRowLocator(locator) + u", which holds no live row");
          continue;
        }
        storage::Bytes key;
        bool made = false;
        try {
          // Builds the entry anew from the row's values and its place, so the result can be
          // compared with the stored entry byte for byte. False means these values call for no
          // entry, in which case the one found is itself a finding.
          made = idx::EncodeIndexKey(store.TextKeys(), d, rows[it->second], r.keyColumns, r.keyFlags,
                                     static_cast<int32_t>(r.keyColumns.size()), r.flags, page,
                                     static_cast<int16_t>(slot), key);
        } catch (const rt::Error& error) {
          lines.push_back(KeyNotMade(locator, error));
          continue;
        }
        if (!made || key != e)
          lines.push_back(u"the entry of row " + storage::FormatRowLocator(locator) + u" does not hold the row's key");
      }
      for (size_t i = 0; i < locators.size(); ++i) {
        if (pointed.count(locators[i])) continue;
        const int32_t page = locators[i].page, slot = locators[i].slot;
        storage::Bytes key;
        bool wanted = true;
        try {
          // Only the return value matters here: a row the index leaves out gives false and rightly
          // has no entry.
          wanted = idx::EncodeIndexKey(store.TextKeys(), d, rows[i], r.keyColumns, r.keyFlags,
                                       static_cast<int32_t>(r.keyColumns.size()), r.flags, page,
                                       static_cast<int16_t>(slot), key);
        } catch (const rt::Error& error) {
          lines.push_back(KeyNotMade(locators[i], error));
          continue;
        }
        if (wanted) lines.push_back(u"row " + storage::FormatRowLocator(locators[i]) + u" has no entry");
      }
      Errors(at, lines);
    }
  }

  Database& db_;
  std::u16string& report_;
  int32_t total_;
  int32_t problems_ = 0;
  // Indexed by page number and sized to total_ by Census.
  std::vector<PageInfo> pages_;
  // The value (table, row and column) each long-value row was first met in.
  std::map<std::pair<int32_t, int32_t>, std::u16string> longValueRows_;
};

}  // namespace

// Writes the report from scratch, dropping what the string held, and returns the number of
// problems: 0 when none were found, or -1 when there is no usable file to examine. In that last
// case the report ends without its closing summary.
int32_t Database::VerifyOnly(std::u16string& report) {
  EnsureDatabaseValid(u"VerifyOnly");
  const std::u16string crlf = u"\r\n";
  report = u"=== Quorindale Read-Only Verification ===" + crlf + u"Target: " + Name + crlf;
  int32_t problems = 0;
  if (FileNumber <= 0 || TotalPages < 4) {
    report += u"[FATAL] Invalid database handle or page count." + crlf;
    return -1;
  }
  int64_t actual = 0;
  try {
    actual = static_cast<int64_t>(sys::FileSize(storage::PathUtf8(Name)));
  } catch (const sys::SysError&) {
    // A size that cannot be read counts as 0. That makes the length check below fail and also
    // keeps the structural checks from running.
    actual = 0;
  }
  // Widened before multiplying, since the product of two 32-bit values would overflow for files of
  // 2 GiB and more.
  const int64_t expected = static_cast<int64_t>(TotalPages) * storage::page::kPageSize;
  if (actual != expected) {
    ++problems;
    report += u"[ERROR] File length is not an exact multiple of " + storage::Dec(storage::page::kPageSize) + u" or page count is stale." + crlf;
    report += u"Actual bytes: " + storage::Dec(actual) + crlf;
    report += u"Expected bytes: " + storage::Dec(expected) + crlf;
  }
  const storage::Bytes header =
      storage::CatalogReader::ReadPageBytes(FileState(), TotalPages, 0);
  // The length is tested first because the next branch reads bytes 0 and 1.
  if (header.size() < 21) {
    ++problems;
    report += u"[ERROR] Header page is shorter than expected." + crlf;
  } else if (header[0] != 0 || header[1] != 1) {
    ++problems;
    report += u"[ERROR] Header page signature bytes do not match expected values." + crlf;
  }
  const storage::Bytes map = storage::CatalogReader::ReadPageBytes(FileState(), TotalPages, 1);
  if (map.size() < 9) {
    ++problems;
    report += u"[ERROR] Usage map page is incomplete." + crlf;
  } else if (map[storage::page::kTypeOffset] != storage::page::kTypeUsageMap &&
             map[storage::page::kTypeOffset] != storage::page::kTypeData) {
    ++problems;
    report += u"[ERROR] Page 1 type is not a recognized usage-map/data-page type." + crlf;
  }
  // The structure is read only from pages the file holds: with a stale page
  // count (the length check above failed) the checks would read past the end.
  if (actual >= expected) {
    // A file longer than expected gets here as well: its length has been counted as a problem, yet
    // all the pages in TotalPages can be read. The calls below must keep this order, as Census
    // supplies what the other two read.
    Verifier v(*this, report);
    v.Census();
    v.GlobalMap();
    v.Tables();
    problems += v.problems();
  }
  report += u"Verification finished. Errors: " + storage::Dec(problems) + crlf;
  // Verification reads only; the open before it may have written the file.
  report += RestoredAtOpen(Name) ? u"Opening the database rolled an unfinished transaction back from its journal: database "
                             u"bytes were restored before verification, which modified none." + crlf
                           : u"No database bytes were modified." + crlf;
  return problems;
}

// Changes nothing in the file: once the database is found valid, it raises an error that sends the
// caller to VerifyOnly and a copy.
void Database::VerifyAndRepair() {
  EnsureDatabaseValid(u"VerifyAndRepair");
  rt::Raise(rt::OnBase(3390), u"Database.VerifyAndRepair",
            u"Automatic repair is disabled in this build. Run VerifyOnly and repair a verified copy only.");
}

}  // namespace objects
