// CREATE TABLE: the statement is cut into the table name and its column
// definitions with plain text searches, each column's type words become a
// column type and stored length, the PRIMARY KEY and UNIQUE marks become
// one-column indexes, and the finished definition is written by
// PersistNewTableDef. The new TableDef joins the database's TableDefs, so
// the table can be used at once.
//
// NOT NULL and PRIMARY KEY make a column required; the mark is stored with
// the column (IsRequired), so it survives reopening the file. A DECIMAL or
// NUMERIC column keeps the precision and scale it declares (18 and 4 when it
// declares none).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/table_persistence.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/statement_prepare.h"
#include "engine/storage/tdef_format.h"

namespace sql {

namespace {

constexpr char16_t kNameSource[] = u"Dedudedid Ozuvur";
constexpr size_t kPrefixLength = 13;  // "CREATE TABLE "

[[noreturn]] void SyntaxError() {
  rt::Raise(rt::OnBase(3290), kExecuteSource, u"Syntax error in CREATE TABLE statement.");
}

using detail::Contains;

}  // namespace

int32_t DeclaredTextBytes(const std::u16string& typeText) {
  int32_t m = 255;
  const size_t a = typeText.find(u'(');
  if (a != std::u16string::npos) {
    const size_t b = typeText.find(u')', a + 1);
    if (b != std::u16string::npos) {
      const std::u16string s = rt::Trim(typeText.substr(a + 1, b - a - 1));
      if (const std::optional<double> v = rt::TryParseNumberText(s)) m = rt::CLng(*v);
    }
  }
  if (m < 1 || m > 255) m = 255;
  return 2 * m;
}

DeclaredColumnType DeclaredType(const std::u16string& t) {
  if (Contains(t, u"AUTOINCREMENT") || Contains(t, u"COUNTER")) return {4, true, 4, true};
  if (catalog::StartsWithAnyFolded(t, {u"BIGINT"})) return {19, true, 8};
  if (catalog::StartsWithAnyFolded(t, {u"DECIMAL", u"NUMERIC", u"DEC", u"NUM"})) return {16, true, 17};
  if (catalog::StartsWithAnyFolded(t, {u"BYTE", u"TINYINT"})) return {2, true, 1};
  if (catalog::StartsWithAnyFolded(t, {u"INTEGER", u"SHORT", u"SMALLINT"})) return {3, true, 2};
  if ((catalog::StartsWithFolded(t, u"LONG") && !catalog::StartsWithAnyFolded(t, {u"LONGBINARY", u"LONGTEXT"})) ||
      catalog::StartsWithFolded(t, u"INT"))
    return {4, true, 4};
  if (catalog::StartsWithAnyFolded(t, {u"SINGLE", u"REAL"})) return {6, true, 4};
  if (catalog::StartsWithAnyFolded(t, {u"DOUBLE", u"FLOAT"})) return {7, true, 8};
  if (catalog::StartsWithAnyFolded(t, {u"CURRENCY", u"MONEY"})) return {5, true, 8};
  if (catalog::StartsWithAnyFolded(t, {u"DATE", u"DATETIME", u"TIME", u"TIMESTAMP"})) return {8, true, 8};
  if (catalog::StartsWithAnyFolded(t, {u"YESNO", u"BIT", u"BOOLEAN"})) return {1, true, 0};
  if (catalog::StartsWithAnyFolded(t, {u"GUID", u"UNIQUEIDENTIFIER"})) return {15, true, 16};
  if (catalog::StartsWithAnyFolded(t, {u"LONGBINARY", u"OLEOBJECT", u"IMAGE", u"BLOB"})) return {11, false, 0};
  if (catalog::StartsWithAnyFolded(t, {u"BINARY", u"VARBINARY"})) return {9, false, 255};
  if (catalog::StartsWithAnyFolded(t, {u"MEMO", u"LONGTEXT"})) return {12, false, 0, false, true};
  return {10, false, DeclaredTextBytes(t), false, true};
}

namespace {

bool IsTableConstraint(const std::u16string& item) {
  const std::u16string t = rt::UpperCase(rt::Trim(item));
  auto starts = [&](std::u16string_view w) { return catalog::StartsWithFolded(t, w); };
  return starts(u"CONSTRAINT ") || starts(u"PRIMARY KEY ") || starts(u"PRIMARY KEY(") || starts(u"FOREIGN KEY ") ||
         starts(u"FOREIGN KEY(");
}

// A table constraint names columns of the table in its first parenthesised
// list (a FOREIGN KEY's REFERENCES list names the other table's): each must
// be one the statement defines, or the constraint would hold nothing.
void RequireConstraintColumns(const std::u16string& item, const storage::TableDescriptor& d) {
  const size_t open = item.find(u'(');
  if (open == std::u16string::npos) return;
  const size_t close = item.find(u')', open + 1);
  if (close == std::u16string::npos) SyntaxError();
  for (const std::u16string& part : SplitTopLevelCommas(std::u16string_view(item).substr(open + 1, close - open - 1))) {
    const std::u16string column = GetBareName(rt::Trim(part));
    const bool found = std::any_of(d.Columns.begin(), d.Columns.end(),
                                   [&](const storage::ColumnDescriptor& c) { return rt::TextEquals(c.Name, column); });
    if (!found)
      rt::Raise(rt::OnBase(3191), kExecuteSource,
                u"Cannot define the constraint '" + rt::Trim(item) + u"': CREATE TABLE " + d.Name +
                    u" defines no column '" + column + u"'. Name a column the statement defines.");
  }
}

int16_t Count16(size_t n) {
  if (n > 32767) rt::Raise(6, kExecuteSource);
  return static_cast<int16_t>(n);
}

}  // namespace

std::u16string CheckCreateTableHead(objects::Database& db, const std::u16string& statement) {
  const size_t p = statement.find(u'(');
  if (p == std::u16string::npos || p < kPrefixLength) SyntaxError();
  const std::u16string name = GetBareName(std::u16string_view(statement).substr(kPrefixLength, p - kPrefixLength));
  // A table without a name could never be reached again.
  if (name.empty()) SyntaxError();

  // Every name is checked, system-looking ones too: a second table under a
  // name already taken would hide the first.
  if (HasTableName(db, name)) {
    rt::Raise(3010, kNameSource,
              u"You have given this table the same name as an existing table ('" + name +
                  u"') in your database.\r\n\r\nGive this object a name that isn't already used by another table or "
                  u"query.");
  }
  if (HasQueryName(db, name)) {
    rt::Raise(3012, kNameSource,
              u"You have given this table the same name as an existing query ('" + name +
                  u"') in your database.\r\n\r\nYou can't give a table and a query the same name.\r\nGive this "
                  u"object a name that isn't already used by another table or query.");
  }
  return name;
}

void ExecuteCreateTable(objects::Database& db, const std::u16string& statement) {
  const std::u16string name = CheckCreateTableHead(db, statement);
  const size_t p = statement.find(u'(');
  const std::vector<std::u16string> items = SplitTopLevelCommas(StripOuterParens(statement.substr(p)));
  std::vector<std::u16string> definitions;
  for (const auto& item : items)
    if (!IsTableConstraint(item)) definitions.push_back(item);
  // Only constraints: they are read as column definitions.
  const bool constraintsAsColumns = definitions.empty();
  if (constraintsAsColumns) definitions = items;
  // No column: nothing could be stored.
  if (definitions.empty()) SyntaxError();

  storage::TableDescriptor d;
  d.Name = name;
  d.TableType = storage::tdef::kUserTable;
  d.RowCount = 0;
  d.NextAutoNumber = 1;
  d.ColumnCount = Count16(definitions.size());
  std::vector<bool> primary, unique;
  int32_t fixedOffset = 0;
  int32_t varIndex = 0;
  for (size_t i = 0; i < definitions.size(); ++i) {
    const std::u16string def = rt::Trim(definitions[i]);
    std::u16string columnName, typeText;
    if (!def.empty() && def[0] == u'[') {
      // The bracketed name with its brackets: "]]" inside is one "]".
      const size_t q = BracketedNameEnd(def, 0);
      if (q == std::u16string::npos) SyntaxError();
      columnName = def.substr(0, q + 1);
      typeText = rt::UpperCase(rt::Trim(def.substr(q + 1)));
    } else {
      const size_t q = def.find(u' ');
      if (q == std::u16string::npos) {
        columnName = def;
        typeText = u"TEXT(255)";
      } else {
        columnName = def.substr(0, q);
        typeText = rt::UpperCase(rt::Trim(def.substr(q + 1)));
      }
    }
    storage::ColumnDescriptor c;
    c.Name = GetBareName(columnName);
    // Names are compared as the table's fields are looked up: without regard to case.
    for (const storage::ColumnDescriptor& earlier : d.Columns)
      if (rt::TextEquals(earlier.Name, c.Name))
        rt::Raise(rt::OnBase(3191), kExecuteSource,
                  u"Cannot define field more than once: CREATE TABLE " + name + u" names the column '" + c.Name +
                      u"' twice. Give each column a name of its own.");
    c.TableName = name;
    c.ColumnNumber = c.ColumnIndex = static_cast<int16_t>(i);
    const bool isPrimary = Contains(typeText, u"PRIMARY KEY");
    primary.push_back(isPrimary);
    unique.push_back(isPrimary || Contains(typeText, u"UNIQUE"));
    c.IsRequired = isPrimary || Contains(typeText, u"NOT NULL");

    const DeclaredColumnType ct = DeclaredType(typeText);
    c.Type = ct.type;
    c.IsFixed = ct.fixed;
    c.IsAutoNumber = ct.autoNumber;
    c.IsCompressedUnicode = ct.compressed;
    c.Length = static_cast<int16_t>(ct.length);
    if (c.Type == 16 &&
        catalog::DeclaredPrecisionScale(typeText, c.Precision, c.Scale) == catalog::DecimalDeclaration::Invalid) {
      SyntaxError();
    }
    if (c.IsFixed && c.Type != 1) {
      c.FixedOffset = Count16(static_cast<size_t>(fixedOffset));
      fixedOffset += ct.length;
      if (fixedOffset > 32767) rt::Raise(6, kExecuteSource);
    } else if (!c.IsFixed) {
      c.VarIndex = static_cast<int16_t>(varIndex++);
    }
    d.Columns.push_back(std::move(c));
  }
  d.VarColumnCount = static_cast<int16_t>(varIndex);
  for (const auto& item : items)
    if (!constraintsAsColumns && IsTableConstraint(item)) RequireConstraintColumns(item, d);
  for (size_t i = 0; i < d.Columns.size(); ++i) {
    if (!unique[i]) continue;
    storage::IndexDescriptor ix;
    ix.Name = primary[i] ? u"PrimaryKey" : u"idx_" + d.Columns[i].Name;
    ix.IsPrimary = primary[i];
    ix.IsUnique = true;
    ix.ColumnCount = 1;
    ix.Columns = {d.Columns[i].Name};
    d.Indexes.push_back(std::move(ix));
  }
  d.IndexCount = Count16(d.Indexes.size());
  catalog::PersistNewTableDef(db.FileState(), db.TotalPages, d, DatabaseNameLookups(db));
  // The new table's catalog rows changed the counters of the system tables.
  RefreshCatalogDefinitions(db);

  auto self = std::static_pointer_cast<objects::Database>(db.shared_from_this());
  auto table = std::make_shared<objects::TableDef>();
  table->InitFromDescriptor(self, d);
  table->CatalogId = d.TdefPage;
  table->CatalogType = 1;
  for (size_t i = 0; i < d.Columns.size(); ++i) {
    if (!d.Columns[i].IsRequired) continue;
    if (auto f = table->Fields->items().At(static_cast<int64_t>(i))) f->Required = true;
  }
  if (db.TableDefs) db.TableDefs->items().Append(table->Name, table);
}

}  // namespace sql
