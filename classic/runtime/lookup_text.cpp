/*
 * Finds the text a form shows in place of a stored lookup value. GetControlLookupText answers from
 * the form's cache or asks ResolveRowSourceRows, which first rules out fields that are their own
 * table's key, then tries the hidden lookup queries, then the relations listed by
 * FindLookupRelation. Either source ends in ReadLookupRows, which scans the opened recordset for
 * the value. Objects are reached late bound and their errors are caught step by step, so a source
 * that cannot be opened or read leaves the value's own text as the answer.
 */
#include "classic/runtime/lookup_text.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/database.h"

namespace classic {

namespace {

using late::Get;

rt::Variant Item(const rt::Variant& collection, const rt::Variant& key) {
  return rt::CallMember(collection, u"Item", rt::CallKind::Get, {key});
}
rt::Variant Member(const rt::Variant& target, std::u16string_view name, const rt::Variant& key) {
  return rt::CallMember(target, name, rt::CallKind::Get, {key});
}

// Null and Empty become empty text here, so a blank key or display column still takes part in the
// comparison and the joined list.
std::u16string TextOf(const rt::Variant& v) { return v.isNull() || v.isEmpty() ? std::u16string() : rt::ToText(v); }
// Trimming and upper-casing both sides lets a typed " federal " match a stored "Federal".
std::u16string MatchKey(std::u16string_view s) { return rt::UpperCase(rt::Trim(s)); }

// A failed count reads as 0, which callers treat like any source with fewer than two fields: not
// usable as a lookup.
int32_t FieldCount(const rt::Variant& rs) {
  rt::ErrState st;
  return rt::StepOr(st, 0, [&] { return rt::ToLong(Get(Get(rs, u"Fields"), u"Count")); });
}

// Reads every row of the lookup source; the last row whose key or display
// text matches gives the result.
void ReadLookupRows(const rt::Variant& rs, const std::u16string& valueText, std::u16string& result, bool& found,
                    std::u16string& allTexts) {
  // Set before the first row is read, so an empty source, or one without a match, still counts as
  // found; result then keeps the text the caller put in it.
  found = true;
  const std::u16string wanted = MatchKey(valueText);
  rt::ErrState st;
  while (true) {
    bool eof = true;
    if (!rt::Step(st, [&] { eof = late::Flag(rs, u"EOF"); }) || eof) break;
    // Declared inside the loop so that a failed read leaves an empty text and not the previous
    // row's.
    std::u16string key, display;
    rt::Step(st, [&] { key = TextOf(late::FieldValue(rs, rt::Variant(int32_t{0}))); });
    rt::Step(st, [&] { display = TextOf(late::FieldValue(rs, rt::Variant(int32_t{1}))); });
    if (!allTexts.empty()) allTexts += u" | ";
    allTexts += display;
    if (MatchKey(key) == wanted || MatchKey(display) == wanted) result = display;
    // Must end the loop on failure: a cursor that cannot move would never reach EOF.
    if (!rt::Step(st, [&] { late::Call(rs, u"MoveNext"); })) break;
  }
  rt::Step(st, [&] { late::Call(rs, u"Close"); });
}

// The names carry table and field, each after "~sq_c": "~sq_cOrders~sq_cShipVia" belongs to field
// ShipVia of Orders. The "~" searched for after the table name keeps Orders from matching a query
// of OrdersOld.
bool IsHiddenLookupQuery(std::u16string_view name, std::u16string_view table, std::u16string_view field) {
  if (!name.starts_with(u"~sq_")) return false;
  const std::u16string folded = rt::FoldText(name);
  return folded.find(rt::FoldText(u"~sq_c" + std::u16string(table) + u"~")) != std::u16string::npos &&
         folded.find(rt::FoldText(u"~sq_c" + std::u16string(field))) != std::u16string::npos;
}

// SQL that fails to open gives a Nothing object, which the callers' IsSet check turns down.
rt::Variant OpenQuietly(objects::Database& db, const std::u16string& sql) {
  rt::ErrState st;
  return rt::StepOr(st, rt::Variant(rt::ObjectPtr()), [&] {
    rt::Arg args[] = {rt::Variant(sql)};
    return db.OpenRecordset(args);
  });
}

}  // namespace

std::vector<std::u16string> FindLookupRelation(const objects::DatabasePtr& db, std::u16string_view table) {
  std::vector<std::u16string> out;
  if (!db) return out;
  const rt::Variant d{rt::ObjectPtr(db)};
  rt::ErrState st;
  rt::Variant relations;
  int32_t count = 0;
  // If the relations cannot be read, count stays 0 and the list comes back empty.
  rt::Step(st, [&] {
    relations = Get(d, u"Relations");
    count = rt::ToLong(Get(relations, u"Count"));
  });
  const std::u16string upperTable = rt::UpperCase(table);
  for (int32_t i = 0; i < count; ++i) {
    // Each relation gets its own step, so one with an unreadable member is left out and the loop
    // goes on. The entry is built completely before it is appended, so no partial text can enter
    // the list.
    rt::Step(st, [&] {
      const rt::Variant r = Item(relations, rt::Variant(i));
      if (!late::IsSet(r) || rt::UpperCase(rt::ToText(Get(r, u"ForeignTable"))) != upperTable) return;
      const rt::Variant fields = Get(r, u"Fields");
      if (rt::ToLong(Get(fields, u"Count")) <= 0) return;
      // A relation over several fields is represented by its first field pair alone.
      const rt::Variant first = Item(fields, rt::Variant(int32_t{0}));
      out.push_back(rt::ToText(Get(first, u"ForeignName")) + u"|" + rt::ToText(Get(r, u"Table")) + u"|" +
                    rt::ToText(Get(first, u"Name")));
    });
  }
  return out;
}

std::u16string ResolveRowSourceRows(const objects::DatabasePtr& db, std::u16string_view table,
                                    std::u16string_view field, const rt::Variant& value, bool& found,
                                    std::u16string& allTexts) {
  found = false;
  allTexts.clear();
  const std::u16string valueText = value.isNull() ? std::u16string() : rt::ToText(value);
  // Every early return below hands back this text, so the caller gets the value's own text
  // whenever no lookup applies.
  std::u16string result = valueText;
  if (!db || rt::Trim(table).empty() || rt::Trim(field).empty()) return result;
  const rt::Variant d{rt::ObjectPtr(db)};
  rt::ErrState st;

  bool autoNumber = false;
  // An unknown table or field fails inside the step and leaves autoNumber false, so the search
  // goes on.
  rt::Step(st, [&] {
    const rt::Variant f = Member(Member(d, u"TableDefs", rt::Variant(table)), u"Fields", rt::Variant(field));
    autoNumber = (rt::ToLong(Get(f, u"Attributes")) & 16) != 0;
  });
  if (autoNumber) return result;

  const std::u16string name = rt::Trim(field);
  // A field named after its own table is that table's key, not a reference to another one.
  // CustomerID gives the base "Customer", and the candidate "Customers" equals the table, so the
  // value is returned as it is. A field named just "ID" is too short for this test.
  if (name.size() >= 3 && rt::UpperCase(name.substr(name.size() - 2)) == u"ID") {
    const std::u16string base = name.substr(0, name.size() - 2);
    for (const std::u16string& candidate : {base, base + u"s", base + u"es"})
      if (rt::TextEquals(candidate, table)) return result;
  }

  rt::Variant queries;
  int32_t queryCount = 0;
  rt::Step(st, [&] {
    queries = Get(d, u"QueryDefs");
    queryCount = rt::ToLong(Get(queries, u"Count"));
  });
  for (int32_t i = 0; i < queryCount; ++i) {
    rt::Variant q;
    std::u16string qname;
    if (!rt::Step(st, [&] {
          q = Item(queries, rt::Variant(i));
          qname = late::IsSet(q) ? rt::ToText(Get(q, u"Name")) : u"";
        }))
      continue;
    if (!IsHiddenLookupQuery(qname, table, field)) continue;
    std::u16string sql;
    if (!rt::Step(st, [&] { sql = rt::ToText(Get(q, u"SQL")); })) continue;
    const rt::Variant rs = OpenQuietly(*db, sql);
    // An unusable hidden query does not end the search: the next one is tried, and after them the
    // relations.
    if (!late::IsSet(rs) || FieldCount(rs) < 2) continue;
    ReadLookupRows(rs, valueText, result, found, allTexts);
    return result;
  }

  const std::u16string wantedField = rt::UpperCase(name);
  for (const std::u16string& text : FindLookupRelation(db, table)) {
    // For "ShipVia|Shippers|ShipperID" a is 7 and b is 16, so the primary table is the 8
    // characters from position 8.
    const size_t a = text.find(u'|');
    const size_t b = a == std::u16string::npos ? a : text.find(u'|', a + 1);
    if (b == std::u16string::npos) continue;
    if (rt::UpperCase(rt::Trim(std::u16string_view(text).substr(0, a))) != wantedField) continue;
    const std::u16string primary = text.substr(a + 1, b - a - 1);
    const rt::Variant rs = OpenQuietly(*db, u"SELECT * FROM " + QuoteSqlName(primary) + u";");
    // Unlike the queries above, the first relation on this field decides: if its table cannot
    // serve, no later relation is tried.
    if (!late::IsSet(rs) || FieldCount(rs) < 2) return result;
    ReadLookupRows(rs, valueText, result, found, allTexts);
    return result;
  }
  return result;
}

// The cache is two parallel vectors, LookupTextKeys and LookupTextValues, searched in order; an
// entry must be added to both. Changed lookup rows do not show for a cached value until the texts
// are cleared.
std::u16string FormRuntime::GetControlLookupText(int32_t controlIndex, const rt::Variant& value) {
  std::u16string valueText;
  if (!value.isNull()) {
    rt::ErrState st;
    // A value without a text form leaves valueText empty, and the guarded call below then ends
    // with an empty result instead of an error.
    rt::Step(st, [&] { valueText = rt::ToText(value); });
  }
  const std::u16string key = ControlKeyPrefix + rt::IntToText(controlIndex) + u"|" + valueText;
  for (size_t i = 0; i < LookupTextKeys.size(); ++i)
    if (LookupTextKeys[i] == key) return LookupTextValues[i];
  bool found = false;
  std::u16string all;
  std::u16string result;
  rt::ErrState st;
  rt::Step(st, [&] {
    result = ResolveRowSourceRows(Database(), FormViewLayout.RecordSource, BoundFieldName(controlIndex), value, found, all);
  });
  // A matching row with a blank display column shows the stored value instead of nothing.
  if (result.empty()) result = valueText;
  // Once the limit is reached, new values are still looked up but no longer stored, so they are
  // read from the source on every call.
  if (LookupTextKeys.size() < kLookupTextCacheLimit) {
    LookupTextKeys.push_back(key);
    LookupTextValues.push_back(result);
  }
  return result;
}

}  // namespace classic
