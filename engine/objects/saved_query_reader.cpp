/*
 * Turns the catalog's clause-by-clause query rows back into SQL text and loads the results as
 * QueryDefs. The overload that takes only a database collects ids and names from MSysObjects and
 * hands them to the other one, which has ReadSavedQueryRows group and sort the rows and passes
 * each group to RebuildQuerySql. The rebuild takes its rows as they come, so the order of columns,
 * sort keys and joins in the text rests on that earlier sorting. Catalog read errors end as empty
 * results, and a query whose rebuild raises is still loaded, with empty SQL.
 */
#include "engine/objects/saved_query_reader.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"

namespace objects {

namespace {

constexpr char16_t kRecordSep = 29;  // between join records
constexpr char16_t kFieldSep = 30;   // between the parts of one record

// Arrays and failed conversions count as no text, so one bad cell blanks its field and the rest of
// the row is still used.
std::u16string TextOrEmpty(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v) || v.isArray()) return u"";
  try {
    return rt::Trim(rt::ToText(v));
  } catch (const rt::Error&) {
    return u"";
  }
}

// Goes through text and Val so that numbers stored as text are accepted too; null, empty, array or
// failing input gives 0.
int32_t ReadNumber(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v) || v.isArray()) return 0;
  try {
    return rt::RoundToLong(rt::Val(rt::ToText(v)));
  } catch (const rt::Error&) {
    return 0;
  }
}

// ORDER holds the position as four big-endian bytes.
int32_t ReadOrder(const rt::Variant& v) {
  if (!v.isByteArray()) return v.isArray() ? 0 : ReadNumber(v);
  int32_t n = 0;
  // The bytes 00 00 01 02 give 0, 0, 1 and then 1 * 256 + 2 = 258. The shift is done unsigned
  // because shifting into the sign bit of a signed value is not reliable; with more than four
  // bytes only the last four count.
  for (uint8_t x : v.bytes().bytes) n = static_cast<int32_t>((static_cast<uint32_t>(n) << 8) | x);
  return n;
}

// Keeps empty parts: n separators give n + 1 parts, and an empty text gives one empty part, so the
// result has at least one element.
std::vector<std::u16string> Split(const std::u16string& text, char16_t sep) {
  std::vector<std::u16string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(sep, start);
    out.push_back(text.substr(start, p == std::u16string::npos ? std::u16string::npos : p - start));
    if (p == std::u16string::npos) break;
    start = p + 1;
  }
  return out;
}

std::u16string Decimal(int32_t n) { return rt::Utf8ToUtf16(std::to_string(n)); }

}  // namespace

std::u16string TableReferenceText(const QueryAliasMap& aliases, const std::u16string& name) {
  // The prefix and the upper-casing must match how RebuildQuerySql fills the map, or the lookup
  // misses and an alias is written as if it were a table name.
  auto it = aliases.find(u"A_" + rt::UpperCase(name));
  if (it != aliases.end() && !it->second.empty() && !rt::TextEquals(it->second, name))
    return u"[" + it->second + u"] AS [" + name + u"]";
  return u"[" + name + u"]";
}

std::u16string RebuildQuerySql(const std::vector<SavedQueryRow>& rows, RebuildReport* report) {
  RebuildReport local;
  RebuildReport& rep = report ? *report : local;
  // Cleared before the early return, so a report object used for several queries does not carry
  // counts over from the last one.
  rep = RebuildReport{};
  if (rows.empty()) return u"";

  std::u16string from, select, where, groupBy, having, orderBy, stored, joins;
  bool distinct = false;
  QueryAliasMap aliases;
  std::vector<std::u16string> inputs;  // names the attribute-5 rows register

  for (const SavedQueryRow& r : rows) {
    const std::u16string& e = r.Expression;
    switch (r.Attribute) {
      case 0:
      case 1:
        // The first non-empty statement text wins. It is only a fallback, used at the end when no
        // FROM text came out of the other rows.
        if (stored.empty() && !e.empty()) stored = e;
        break;
      case 3:
        // The options row: DISTINCT (or DISTINCTROW) was written as flag 2.
        if (r.Flag == 2) distinct = true;
        break;
      case 5:
        if (!r.Name1.empty()) {
          if (!from.empty()) from += u", ";
          std::u16string key;
          if (!r.Name2.empty() && !rt::TextEquals(r.Name2, r.Name1)) {
            from += u"[" + r.Name1 + u"] AS [" + r.Name2 + u"]";
            key = r.Name2;
          } else {
            from += u"[" + r.Name1 + u"]";
            key = r.Name1;
          }
          // emplace keeps the first table when two input rows give the same key. The key is the
          // alias if there is one, because join rows are looked up by that name.
          aliases.emplace(u"A_" + rt::UpperCase(key), r.Name1);
          inputs.push_back(rt::UpperCase(key));
        } else if (!e.empty()) {
          // An input row without a name replaces the list gathered so far with its own text and
          // registers no alias and no input.
          from = e;
        }
        break;
      case 6:
        if (!e.empty()) {
          if (!select.empty()) select += u", ";
          select += e;
          if (!r.Name1.empty()) select += u" AS [" + r.Name1 + u"]";
        }
        break;
      case 7:
        if (!r.Name1.empty() && !r.Name2.empty() && !e.empty()) {
          // Join rows are only packed here and worked out after the loop, when every alias is
          // known. The condition goes last because it is free text that may contain the field
          // separator.
          if (!joins.empty()) joins += kRecordSep;
          joins += r.Name1 + kFieldSep + r.Name2 + kFieldSep + Decimal(r.Flag) + kFieldSep + e;
        }
        break;
      case 8:
        if (!e.empty()) where = e;
        break;
      case 9:
        if (!e.empty()) {
          if (!groupBy.empty()) groupBy += u", ";
          groupBy += e;
        }
        break;
      case 10:
        // Several rows are combined, and the parentheses keep an OR inside one of them from mixing
        // with the AND: a, b and c become ((a) AND (b)) AND (c).
        if (!e.empty()) having = having.empty() ? e : u"(" + having + u") AND (" + e + u")";
        break;
      case 11:
        if (!e.empty()) {
          if (!orderBy.empty()) orderBy += u", ";
          orderBy += e;
          if (rt::TextEquals(r.Name1, u"D")) orderBy += u" DESC";
        }
        break;
      default:
        break;
    }
  }

  if (!joins.empty()) {
    struct Join {
      std::u16string left, right, condition;
      int32_t kind = 0;
      bool used = false;
    };
    std::vector<Join> list;
    for (const std::u16string& rec : Split(joins, kRecordSep)) {
      std::vector<std::u16string> parts = Split(rec, kFieldSep);
      if (parts.size() < 4) {
        ++rep.DroppedJoins;
        continue;
      }
      // A condition may itself hold the separator character: keep the rest.
      std::u16string cond = parts[3];
      for (size_t k = 4; k < parts.size(); ++k) cond += kFieldSep + parts[k];
      list.push_back({parts[0], parts[1], cond, rt::RoundToLong(rt::Val(parts[2])), false});
    }
    if (!list.empty()) {
      std::vector<std::u16string> joined;
      auto isJoined = [&](const std::u16string& n) {
        return std::find(joined.begin(), joined.end(), rt::UpperCase(n)) != joined.end();
      };
      auto ref = [&](const std::u16string& n) { return TableReferenceText(aliases, n); };
      Join& first = list[0];
      std::u16string tree;
      // The first join has no tree to attach to, so kind 3, which keeps all rows of the right
      // side, is written as a LEFT JOIN with the two sides exchanged.
      if (first.kind == 3) tree = ref(first.right) + u" LEFT JOIN " + ref(first.left);
      else if (first.kind == 2) tree = ref(first.left) + u" LEFT JOIN " + ref(first.right);
      else tree = ref(first.left) + u" INNER JOIN " + ref(first.right);
      tree += u" ON " + first.condition;
      joined.push_back(rt::UpperCase(first.left));
      joined.push_back(rt::UpperCase(first.right));
      first.used = true;

      // A join can be attached only when one of its sides is already in the tree, so the list is
      // walked again as long as a pass gets something done. With A-B, C-D, B-C the first pass
      // skips C-D and attaches C, and the second attaches D. Each useful pass uses up at least one
      // join, so list.size() passes are enough.
      for (size_t pass = 0; pass < list.size(); ++pass) {
        bool handled = false;
        for (size_t j = 1; j < list.size(); ++j) {
          Join& jn = list[j];
          if (jn.used) continue;
          const bool leftIn = isJoined(jn.left), rightIn = isJoined(jn.right);
          if (leftIn && !rightIn) {
            const char16_t* kind = jn.kind == 2 ? u"LEFT JOIN" : jn.kind == 3 ? u"RIGHT JOIN" : u"INNER JOIN";
            tree = u"(" + tree + u") " + kind + u" " + ref(jn.right) + u" ON " + jn.condition;
            joined.push_back(rt::UpperCase(jn.right));
          } else if (rightIn && !leftIn) {
            // The table being added is the join row's left side but lands to the right of the
            // tree, so the outer kinds swap: kind 2, which keeps all rows of the left side,
            // becomes RIGHT JOIN.
            const char16_t* kind = jn.kind == 2 ? u"RIGHT JOIN" : jn.kind == 3 ? u"LEFT JOIN" : u"INNER JOIN";
            tree = u"(" + tree + u") " + kind + u" " + ref(jn.left) + u" ON " + jn.condition;
            joined.push_back(rt::UpperCase(jn.left));
          } else if (leftIn && rightIn) {
            where = where.empty() ? jn.condition : u"(" + where + u") AND (" + jn.condition + u")";
            ++rep.JoinsTurnedIntoFilters;
          } else {
            continue;
          }
          jn.used = true;
          handled = true;
        }
        if (!handled) break;
      }
      for (const Join& jn : list)
        if (!jn.used) ++rep.DroppedJoins;
      for (const std::u16string& in : inputs)
        if (std::find(joined.begin(), joined.end(), in) == joined.end()) ++rep.InputsOutsideJoins;
      // The tree replaces the comma list, so inputs that take part in no join are absent from the
      // text and show only in the count above.
      from = tree;
    }
  }

  // Without a FROM text the clauses gathered above are ignored and the stored statement is
  // returned, with a semicolon added only if it does not end in one.
  if (from.empty()) {
    rep.UsedStoredText = !stored.empty();
    if (stored.empty()) return u"";
    if (stored.back() != u';') stored += u';';
    return stored;
  }
  std::u16string sql = u"SELECT ";
  if (distinct) sql += u"DISTINCT ";
  sql += (select.empty() ? u"*" : select) + u" FROM " + from;
  if (!where.empty()) sql += u" WHERE " + where;
  if (!groupBy.empty()) sql += u" GROUP BY " + groupBy;
  if (!having.empty()) sql += u" HAVING " + having;
  if (!orderBy.empty()) sql += u" ORDER BY " + orderBy;
  return sql + u";";
}

std::map<int32_t, std::vector<SavedQueryRow>> ReadSavedQueryRows(const TableDefs& tables, Database& db) {
  std::map<int32_t, std::vector<SavedQueryRow>> groups;
  auto table = tables.Find(u"MSYSQUERIES");
  if (!table) return groups;
  const storage::TableDescriptor& d = table->Descriptor;
  const int cId = ColumnOf(d, u"OBJECTID"), cAttr = ColumnOf(d, u"ATTRIBUTE"), cFlag = ColumnOf(d, u"FLAG"),
            cExpr = ColumnOf(d, u"EXPRESSION"), cName1 = ColumnOf(d, u"NAME1"), cName2 = ColumnOf(d, u"NAME2"),
            cOrder = ColumnOf(d, u"ORDER");
  // Only the id and the attribute are indispensable. Any other column may be absent, since the
  // cell helper below answers an empty value for index -1 or for a row that is too short.
  if (cId < 0 || cAttr < 0) return groups;
  CatalogRows all;
  try {
    all = ReadCatalogRows(db, d);
  } catch (const rt::Error&) {
    return groups;
  }
  auto cell = [](const std::vector<rt::Variant>& row, int c) -> rt::Variant {
    return c >= 0 && static_cast<size_t>(c) < row.size() ? row[static_cast<size_t>(c)] : rt::Variant();
  };
  for (const auto& row : all.rows) {
    try {
      SavedQueryRow r;
      const int32_t id = ReadNumber(cell(row, cId));
      r.Attribute = ReadNumber(cell(row, cAttr));
      r.Flag = ReadNumber(cell(row, cFlag));
      r.Expression = TextOrEmpty(cell(row, cExpr));
      r.Name1 = TextOrEmpty(cell(row, cName1));
      r.Name2 = TextOrEmpty(cell(row, cName2));
      r.Order = ReadOrder(cell(row, cOrder));
      groups[id].push_back(std::move(r));
    } catch (const rt::Error&) {
      // A row that cannot be read is left out.
    }
  }
  // New rows may land in space freed on earlier pages, so stored order is not
  // the written order: the position column puts each attribute's rows back.
  for (auto& [id, list] : groups)
    std::stable_sort(list.begin(), list.end(), [](const SavedQueryRow& a, const SavedQueryRow& b) {
      // The attribute is compared first because positions count within one attribute and would
      // interleave the clauses if compared alone.
      if (a.Attribute != b.Attribute) return a.Attribute < b.Attribute;
      return a.Order < b.Order;
    });
  return groups;
}

void ReadSavedQueries(TableDefs& tables, Database& db, const std::vector<int32_t>& ids,
                      const std::vector<std::u16string>& names) {
  const auto groups = ReadSavedQueryRows(tables, db);
  // shared_from_this needs the database to be owned by a shared_ptr already, so this cannot run
  // from its constructor.
  auto self = std::static_pointer_cast<Database>(db.shared_from_this());
  auto queries = db.GetQueryDefs();
  const size_t n = std::min(ids.size(), names.size());
  for (size_t i = 0; i < n; ++i) {
    auto q = std::make_shared<QueryDef>();
    q->Bind(self, true);
    q->Name = names[i];
    q->CatalogId = ids[i];
    auto g = groups.find(ids[i]);
    std::u16string sql;
    // An id without rows still gets a QueryDef, with empty SQL, so the query keeps its place in
    // the collection.
    if (g != groups.end()) {
      try {
        sql = RebuildQuerySql(g->second);
      } catch (const rt::Error&) {
        sql.clear();
      }
    }
    q->SetSQL(sql);
    q->Bind(self, false);
    queries->AddLoaded(q);
  }
}

void ReadSavedQueries(Database& db) {
  std::vector<int32_t> ids;
  std::vector<std::u16string> names;
  if (!db.TableDefs) return;
  auto objectsTable = db.TableDefs->Find(u"MSYSOBJECTS");
  if (!objectsTable) return;
  const storage::TableDescriptor& d = objectsTable->Descriptor;
  const int cId = ColumnOf(d, u"ID"), cName = ColumnOf(d, u"NAME"), cType = ColumnOf(d, u"TYPE");
  if (cId < 0 || cName < 0 || cType < 0) return;
  CatalogRows all;
  try {
    all = ReadCatalogRows(db, d);
  } catch (const rt::Error&) {
    return;
  }
  auto startsWith = [](const std::u16string& s, std::u16string_view p) {
    return s.size() >= p.size() && rt::TextEquals(std::u16string_view(s).substr(0, p.size()), p);
  };
  for (const auto& row : all.rows) {
    // The test covers the largest of the three indexes, so the direct indexing below stays inside
    // the row.
    if (row.size() <= static_cast<size_t>(std::max({cId, cName, cType}))) continue;
    if (static_cast<int16_t>(CatalogLong(row[static_cast<size_t>(cType)])) != 5) continue;
    const std::u16string name = CatalogText(row[static_cast<size_t>(cName)]);
    // Of the names starting with a tilde, "~sq_fOrders" is kept and "~TMPCLP1" is dropped.
    if (name.empty() || startsWith(name, u"MSys") || (startsWith(name, u"~") && !startsWith(name, u"~sq_"))) continue;
    ids.push_back(CatalogLong(row[static_cast<size_t>(cId)]));
    names.push_back(name);
  }
  ReadSavedQueries(*db.TableDefs, db, ids, names);
}

}  // namespace objects
