// ALTER TABLE ... ADD [COLUMN], DROP [COLUMN] and ALTER COLUMN. The change is
// made on a copy of the table's definition; then the table is rebuilt on
// disk: every row is read into memory, the data pages are emptied, the new
// definition is written (RebuildTableTdef, which also makes the indexes
// anew) and every row is inserted again under the new layout.
//
// Guarantees:
//  A1  The whole rebuild is one unit of work (a transaction of its own, or a
//      statement savepoint inside the caller's): a failure anywhere, or a
//      kill followed by journal recovery, leaves the file as it was.
//  A2  Every row read is inserted again; a row that cannot be stored fails
//      the statement instead of being left out.
//  A3  The TableDef and its Fields take the new definition only after the
//      unit committed.
//  A4  A table whose definition is not a TDEF page of this file (a linked
//      table) is refused before anything changes.
//  A5  The next autonumber value never goes backwards.
//  A6  A change that would lose a stored value is refused before anything
//      is written: a value the new type cannot hold (a text that is no
//      number, a number out of range, a text longer than the new size)
//      raises the conversion error naming the column and the value, and a
//      NOT NULL column that would hold a Null raises 3314; the table stays
//      as it was. Declared text sizes and NOT NULL are kept.
#include <algorithm>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/table_persistence.h"
#include "engine/catalog/tdef_writer.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/catalog/record_writer.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace sql {

namespace {

using storage::page::kPageSize;

[[noreturn]] void Syntax(const std::u16string& description) {
  rt::Raise(rt::OnBase(3129), kExecuteSource, description);
}

using detail::Contains;

// The column a type text declares, as CREATE TABLE reads it. An added or
// changed column never becomes an autonumber: the rows already stored hold
// no numbers of it.
DeclaredColumnType ColumnTypeOf(const std::u16string& typeText) {
  DeclaredColumnType ct = DeclaredType(typeText);
  ct.autoNumber = false;
  return ct;
}

struct ColumnSpec {
  std::u16string name;
  std::u16string typeText;
};

ColumnSpec ParseSpec(const std::u16string& spec) {
  ColumnSpec out;
  if (!spec.empty() && spec[0] == u'[') {
    const size_t q = BracketedNameEnd(spec, 0);
    if (q == std::u16string::npos) Syntax(u"Syntax error in column specification.");
    out.name = spec.substr(0, q + 1);
    out.typeText = rt::UpperCase(rt::Trim(std::u16string_view(spec).substr(q + 1)));
  } else {
    const size_t q = spec.find(u' ');
    if (q == std::u16string::npos) {
      out.name = spec;
      out.typeText = u"TEXT(255)";
    } else {
      out.name = spec.substr(0, q);
      out.typeText = rt::UpperCase(rt::Trim(std::u16string_view(spec).substr(q + 1)));
    }
  }
  out.name = GetBareName(out.name);
  return out;
}

int FindColumn(const storage::TableDescriptor& d, const std::u16string& name) {
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (rt::TextEquals(d.Columns[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Column numbers, fixed offsets and variable-column indexes packed again in
// column order; a Boolean shares its offset with the next fixed column.
void RecomputeLayout(storage::TableDescriptor& d) {
  int32_t offset = 0;
  int16_t var = 0;
  for (size_t j = 0; j < d.Columns.size(); ++j) {
    auto& c = d.Columns[j];
    c.ColumnNumber = c.ColumnIndex = static_cast<int16_t>(j);
    if (c.IsFixed) {
      c.FixedOffset = static_cast<int16_t>(offset);
      if (c.Type != 1) offset += c.Length;
      c.VarIndex = 0;
    } else {
      c.FixedOffset = 0;
      c.VarIndex = var++;
    }
  }
  d.VarColumnCount = var;
  d.ColumnCount = static_cast<int16_t>(d.Columns.size());
}

// The precision and scale a DECIMAL column declares. Without a declaration a
// column that was a Decimal already keeps its own; any other gets precision
// 18 and scale 4, as a new table's Decimal column does.
void DeclareDecimal(storage::ColumnDescriptor& c, const std::u16string& typeText, bool keepOwn) {
  uint8_t precision = 0;
  uint8_t scale = 0;
  switch (catalog::DeclaredPrecisionScale(typeText, precision, scale)) {
    case catalog::DecimalDeclaration::Invalid:
      Syntax(u"Syntax error in column specification.");
    case catalog::DecimalDeclaration::Declared:
      c.Precision = precision;
      c.Scale = scale;
      break;
    case catalog::DecimalDeclaration::None:
      if (!keepOwn || c.Precision == 0) {
        c.Precision = 18;
        c.Scale = 4;
      }
      break;
  }
}

// The size and NOT NULL a column's type text declares: a Text column takes
// its declared length; NOT NULL makes it required. ALTER COLUMN without NOT
// NULL leaves a required column required.
void DeclareSizeAndRequired(storage::ColumnDescriptor& c, const std::u16string& typeText) {
  if (c.Type == 10) c.Length = static_cast<int16_t>(DeclaredTextBytes(typeText));
  if (Contains(typeText, u"NOT NULL")) c.IsRequired = true;
}

void AddColumn(storage::TableDescriptor& d, const std::u16string& spec, const std::u16string& tableName) {
  const ColumnSpec cs = ParseSpec(spec);
  if (FindColumn(d, cs.name) >= 0) {
    rt::Raise(rt::OnBase(3191), kExecuteSource,
              u"Column '" + cs.name + u"' already exists in table '" + tableName + u"'.");
  }
  const DeclaredColumnType ct = ColumnTypeOf(cs.typeText);
  storage::ColumnDescriptor c;
  c.Name = cs.name;
  c.TableName = tableName;
  c.Type = ct.type;
  c.IsFixed = ct.fixed;
  c.Length = static_cast<int16_t>(ct.length);
  if (c.Type == 16) DeclareDecimal(c, cs.typeText, false);
  DeclareSizeAndRequired(c, cs.typeText);
  const int16_t k = static_cast<int16_t>(d.Columns.size());
  c.ColumnNumber = c.ColumnIndex = k;
  if (c.IsFixed) {
    int32_t end = 0;
    for (const auto& other : d.Columns)
      if (other.IsFixed) end = std::max<int32_t>(end, other.FixedOffset + other.Length);
    c.FixedOffset = static_cast<int16_t>(end);
  } else {
    c.VarIndex = d.VarColumnCount;
    c.IsCompressedUnicode = true;
    d.VarColumnCount = static_cast<int16_t>(d.VarColumnCount + 1);
  }
  d.Columns.push_back(std::move(c));
  d.ColumnCount = static_cast<int16_t>(d.Columns.size());
}

void DropColumn(storage::TableDescriptor& d, const std::u16string& name, const std::u16string& tableName) {
  const int i = FindColumn(d, name);
  if (i < 0) RaiseColumnNotFound(name, tableName);
  // A table of no columns could hold no row; refuse rather than write it.
  if (d.Columns.size() == 1) Syntax(u"Cannot drop the only column of table '" + tableName + u"'.");
  d.Columns.erase(d.Columns.begin() + i);
  RecomputeLayout(d);
  const int32_t count = std::max<int32_t>(0, std::min<int32_t>(d.IndexCount, static_cast<int32_t>(d.Indexes.size())));
  d.Indexes.resize(static_cast<size_t>(count));
  for (int32_t k = count - 1; k >= 0; --k) {
    const auto& cols = d.Indexes[k].Columns;
    if (std::any_of(cols.begin(), cols.end(), [&](const std::u16string& c) { return rt::TextEquals(c, name); }))
      d.Indexes.erase(d.Indexes.begin() + k);
  }
  d.IndexCount = static_cast<int16_t>(d.Indexes.size());
}

void AlterColumn(storage::TableDescriptor& d, const std::u16string& spec, const std::u16string& tableName) {
  const ColumnSpec cs = ParseSpec(spec);
  const int i = FindColumn(d, cs.name);
  if (i < 0) RaiseColumnNotFound(cs.name, tableName);
  const DeclaredColumnType ct = ColumnTypeOf(cs.typeText);
  auto& c = d.Columns[i];
  const bool wasDecimal = c.Type == 16;
  c.Type = ct.type;
  c.Length = static_cast<int16_t>(ct.length);
  c.IsFixed = ct.fixed;
  if (c.Type == 16) DeclareDecimal(c, cs.typeText, wasDecimal);
  DeclareSizeAndRequired(c, cs.typeText);
  if (ct.compressed) c.IsCompressedUnicode = true;
  RecomputeLayout(d);
}

// The type's name in a message.
std::u16string TypeName(const storage::ColumnDescriptor& c) {
  switch (c.Type) {
    case 1: return u"Yes/No";
    case 2: return u"Byte";
    case 3: return u"Integer";
    case 4: return u"Long Integer";
    case 5: return u"Currency";
    case 6: return u"Single";
    case 7: return u"Double";
    case 8: return u"Date/Time";
    case 10: return u"Text(" + rt::IntToText(c.Length / 2) + u")";
    case 16: return u"Decimal(" + rt::IntToText(c.Precision) + u", " + rt::IntToText(c.Scale) + u")";
    case 19: return u"Large Number";
    default: return u"the new type";
  }
}

// A stored value as a message shows it.
std::u16string ValueShown(const rt::Variant& v) {
  try {
    const std::u16string text = rt::ToText(v);
    return v.isString() ? u"'" + text + u"'" : text;
  } catch (const rt::Error&) {
    return u"a value without a text form";
  }
}

// One value under its column's new type, as the row will store it: a
// value the type cannot hold is refused (3421 naming the column and the
// value), never stored as Null; a blank text bound for a column of numbers
// or dates holds no value. A Null in a NOT NULL column is refused (3314).
rt::Variant ConvertValue(const storage::ColumnDescriptor& c, const rt::Variant& v, const std::u16string& table) {
  auto refuse = [&](std::u16string_view why) -> rt::Variant {
    rt::Raise(rt::OnBase(3421), kExecuteSource,
              u"Data type conversion error: column '" + c.Name + u"' of table '" + table + u"' holds " +
                  ValueShown(v) + u", " + std::u16string(why) + u" " + TypeName(c) +
                  u". Nothing was changed: correct or clear that value first, or choose a type that holds it.");
  };
  rt::Variant out = v;
  if (!rt::IsNullOrEmpty(v) && c.IsFixed && v.isString() && rt::Trim(v.str()).empty()) out = rt::Variant::Null();
  if (rt::IsNullOrEmpty(out)) {
    if (c.IsRequired)
      rt::Raise(rt::OnBase(3314), kExecuteSource,
                u"Column '" + c.Name + u"' of table '" + table +
                    u"' cannot be NOT NULL: a row holds no value in it. Nothing was changed: fill the column in every "
                    u"row first, or leave NOT NULL out.");
    return rt::Variant::Null();
  }
  // A column of numbers takes only a value that reads as a number.
  const bool number = c.Type == 5 || c.Type == 6 || c.Type == 7 || c.Type == 16 || c.Type == 19;
  if (number && !rt::IsNumeric(v)) return refuse(u"which is no");
  try {
    switch (c.Type) {
      case 1:
        if (v.isString() && !rt::IsNumeric(v)) {
          const std::u16string t = rt::UpperCase(rt::Trim(v.str()));
          if (t == u"TRUE" || t == u"YES" || t == u"ON") return rt::Variant(true);
          if (t == u"FALSE" || t == u"NO" || t == u"OFF") return rt::Variant(false);
          return refuse(u"which is no");
        }
        if (!rt::IsNumeric(v)) return refuse(u"which is no");
        // Only 0 (No) and -1 or 1 (Yes) read back as what they were; any
        // other number would be lost in a Yes/No.
        if (const double n = rt::ToDouble(v); n != 0 && n != -1 && n != 1) return refuse(u"which is no");
        return rt::Variant(rt::ToDouble(v) != 0);
      case 2: return rt::Variant(static_cast<uint8_t>(rt::StorageWholeNumber(v, 0, 255, kExecuteSource)));
      case 3: return rt::Variant(static_cast<int16_t>(rt::StorageWholeNumber(v, -32768, 32767, kExecuteSource)));
      case 4:
        return rt::Variant(static_cast<int32_t>(rt::StorageWholeNumber(v, INT32_MIN, INT32_MAX, kExecuteSource)));
      case 19: return rt::Variant(rt::ToLongLong(v));
      case 5: return rt::Variant(rt::ToCurrency(v));
      case 6: return rt::Variant(rt::ToSingle(v));
      case 7: return rt::Variant(rt::ToDouble(v));
      case 16: {
        // Rounded to the scale as the row stores it (halves away from zero).
        const rt::Decimal d = rt::ToDecimal(v).RoundHalfAway(c.Scale);
        // The whole digits must fit the precision left beside the scale.
        std::u16string digits = (d.negative() ? -d : d).ToText();
        const size_t point = digits.find(u'.');
        const size_t whole = point == std::u16string::npos ? digits.size() : point;
        if (!(whole == 1 && digits[0] == u'0') && whole > static_cast<size_t>(c.Precision - c.Scale))
          return refuse(u"which is too large for");
        return rt::Variant(d);
      }
      case 8: return rt::Variant::FromDate(rt::ToDate(v));
      case 10: {
        std::u16string text = rt::ToText(v);
        if (text.size() > static_cast<size_t>(c.Length / 2)) return refuse(u"which is longer than");
        return rt::Variant(std::move(text));
      }
      case 12: return rt::Variant(rt::ToText(v));
      default: return v;  // GUID, binary and OLE values move as they are
    }
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3421) && e.description.starts_with(u"Data type conversion error:")) throw;
    if (rt::IsError(e, 6)) return refuse(u"which is out of the range of");
    return refuse(u"which is no");
  }
}

// One stored row under the new columns: values move by column name; the
// column the statement adds or changes takes its values converted to its
// type (ConvertValue; an added column is Null), the others as they are.
std::vector<rt::Variant> ConvertRow(const storage::TableDescriptor& d, const std::vector<std::u16string>& oldNames,
                                    const std::vector<rt::Variant>& old, const std::u16string& table,
                                    const std::u16string& changed) {
  std::vector<rt::Variant> row(d.Columns.size(), rt::Variant::Null());
  for (size_t j = 0; j < d.Columns.size(); ++j) {
    const auto& c = d.Columns[j];
    rt::Variant v = rt::Variant::Null();
    for (size_t k = 0; k < oldNames.size() && k < old.size(); ++k) {
      if (!rt::TextEquals(oldNames[k], c.Name)) continue;
      v = old[k];
      break;
    }
    row[j] = rt::TextEquals(c.Name, changed) ? ConvertValue(c, v, table) : std::move(v);
  }
  return row;
}

// Marks every data page of the table empty; the row bodies stay, unreferenced.
void EmptyDataPages(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& d) {
  for (int32_t p : storage::FindAllDataPages(file, totalPages, d.TdefPage)) {
    if (p <= 0 || p >= totalPages) continue;
    storage::Bytes page = storage::CatalogReader::ReadPageBytes(file, totalPages, p);
    if (page[storage::page::kTypeOffset] != storage::page::kTypeData) continue;
    storage::PutLe16(page.data() + storage::datapage::kFreeSpaceOffset, storage::datapage::kEmptyFreeSpace);
    storage::PutLe16(page.data() + storage::datapage::kRowCountOffset, 0);
    storage::PageWriter::WritePageBytes(file, totalPages, p, page);
  }
}

}  // namespace

void ExecuteAlterTable(objects::Database& db, const std::u16string& statement) {
  std::u16string s = rt::Trim(statement);
  if (!s.empty() && s.back() == u';') s = rt::Trim(std::u16string_view(s).substr(0, s.size() - 1));
  std::u16string rest = s.size() > 11 ? rt::Trim(std::u16string_view(s).substr(11)) : std::u16string();
  if (rest.empty()) Syntax(u"Syntax error in ALTER TABLE statement.");

  std::u16string tableName;
  if (rest[0] == u'[') {
    const size_t q = BracketedNameEnd(rest, 0);
    if (q == std::u16string::npos) Syntax(u"Missing closing bracket in table name.");
    tableName = rest.substr(0, q + 1);
    rest = rt::Trim(std::u16string_view(rest).substr(q + 1));
  } else {
    const size_t q = rest.find(u' ');
    if (q == std::u16string::npos) Syntax(u"Missing clause in ALTER TABLE statement.");
    tableName = rest.substr(0, q);
    rest = rt::Trim(std::u16string_view(rest).substr(q + 1));
  }
  tableName = GetBareName(tableName);
  auto table = db.TableDefs ? db.TableDefs->Find(tableName) : nullptr;
  if (!table) RaiseDdlTableNotFound(tableName);

  storage::TableDescriptor d = table->Descriptor;
  const std::u16string u = rt::UpperCase(rest);
  enum class Clause { Add, Drop, Alter, None };
  Clause clause = Clause::None;
  if (catalog::StartsWithFolded(u, u"ADD COLUMN ") || catalog::StartsWithFolded(u, u"ADD ")) clause = Clause::Add;
  else if (catalog::StartsWithFolded(u, u"DROP COLUMN ") || catalog::StartsWithFolded(u, u"DROP "))
    clause = Clause::Drop;
  else if (catalog::StartsWithFolded(u, u"ALTER COLUMN ")) clause = Clause::Alter;
  if (clause == Clause::None) Syntax(u"Invalid ALTER TABLE syntax: " + rest);

  // Only a table with its own definition in this file can be rebuilt;
  // changing a linked table's columns in memory alone would be a lie.
  const int32_t tdef = d.TdefPage;
  bool hasPage = !table->IsLinked() && tdef > 0 && tdef < db.TotalPages;
  if (hasPage) {
    const storage::Bytes page = storage::CatalogReader::ReadPageBytes(db.FileState(), db.TotalPages, tdef);
    hasPage = page[storage::page::kTypeOffset] == storage::page::kTypeTableDef;
  }
  if (!hasPage) {
    rt::Raise(rt::OnBase(3219), kExecuteSource,
              u"Table '" + table->Name + u"' has no definition page in this database.");
  }

  catalog::WriteUnit unit(db.FileState(), db.TotalPages);
  const storage::TableDescriptor before = d;
  std::u16string dropped;
  std::vector<std::u16string> oldNames;
  for (const auto& c : d.Columns) oldNames.push_back(c.Name);
  std::vector<storage::RowLocator> locators;
  const idx::TableRows stored =
      d.Columns.empty() ? idx::TableRows{} : idx::ScanTableRows(db.FileState(), db.TotalPages, d, locators);

  switch (clause) {
    case Clause::Add:
      AddColumn(d, rt::Trim(std::u16string_view(rest).substr(catalog::StartsWithFolded(u, u"ADD COLUMN ") ? 11 : 4)),
                table->Name);
      break;
    case Clause::Drop:
      dropped = GetBareName(
          rt::Trim(std::u16string_view(rest).substr(catalog::StartsWithFolded(u, u"DROP COLUMN ") ? 12 : 5)));
      DropColumn(d, dropped, table->Name);
      break;
    case Clause::Alter:
      AlterColumn(d, rt::Trim(std::u16string_view(rest).substr(13)), table->Name);
      break;
    case Clause::None:
      break;
  }
  // The column whose values take a new type (none for DROP).
  std::u16string changed;
  if (clause == Clause::Add) changed = d.Columns.back().Name;
  else if (clause == Clause::Alter)
    changed = ParseSpec(rt::Trim(std::u16string_view(rest).substr(13))).name;

  const int32_t savedAutoNumber = d.NextAutoNumber;
  // Every row is converted before a page is written: a value the change
  // would lose refuses the statement with the file untouched.
  std::vector<std::vector<rt::Variant>> converted;
  converted.reserve(stored.size());
  for (const auto& old : stored) converted.push_back(ConvertRow(d, oldNames, old, table->Name, changed));
  if (!stored.empty()) {
    // The rows are written anew with their long values: the old ones go.
    idx::ReleaseLongValuesOfRows(db.FileState(), db.TotalPages, before, locators);
    EmptyDataPages(db.FileState(), db.TotalPages, d);
    d.RowCount = 0;
    catalog::RebuildTableTdef(db.FileState(), db.TotalPages, d, true);
    for (const auto& row : converted) {
      int32_t page = 0;
      int16_t slot = 0;
      rows::InsertRecord(db.FileState(), db.TotalPages, d, row, page, slot, false);
    }
    if (savedAutoNumber > d.NextAutoNumber) {
      d.NextAutoNumber = savedAutoNumber;
      storage::Bytes page = storage::CatalogReader::ReadPageBytes(db.FileState(), db.TotalPages, d.TdefPage);
      if (page[storage::page::kTypeOffset] == storage::page::kTypeTableDef) {
        storage::PutLe32(page.data() + storage::tdef::kNextAutoNumber, static_cast<uint32_t>(savedAutoNumber));
        storage::PageWriter::WritePageBytes(db.FileState(), db.TotalPages, d.TdefPage, page);
      }
    }
  } else {
    catalog::RebuildTableTdef(db.FileState(), db.TotalPages, d);
  }
  // A dropped column's stored properties go with it, in the same unit.
  if (!dropped.empty()) db.DropFieldProperties(table->Name, dropped);
  unit.Commit();
  storage::ResetEngineCaches(db.FileState());

  // Fields follow the new columns; fields whose names stay keep their
  // properties (Required among them).
  table->SetDescriptor(d);
}

}  // namespace sql
