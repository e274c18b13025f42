/*
 * Builds a text report of a parent table's records with the matching child records beneath them.
 * BuildSubdatasheetReport takes the first entry from ListChildRelations, walks the parent
 * recordset and, for each expanded row, lets AddChildLines run one query on the child table.
 * Recordsets are reached by late-bound calls wrapped in Try, so a failing step usually costs a
 * value or a line and not the whole report.
 */
#include "classic/datasheet/subdatasheet.h"

#include "automation/dispatch.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"

namespace classic {

using late::Get;
using late::IsSet;
using namespace datasheet;

namespace {

rt::Variant Open(const rt::Variant& database, const std::u16string& sql) {
  return rt::CallMember(database, u"OpenRecordset", rt::CallKind::Method, {rt::Variant(sql)});
}

// A failed read leaves 0, which makes Joined return an empty text.
int32_t FieldCount(const rt::Variant& rs) {
  int32_t n = 0;
  Try([&] { n = rt::ToLong(Get(Get(rs, u"Fields"), u"Count")); });
  return n;
}

std::u16string Joined(const rt::Variant& rs, bool names) {
  std::u16string out;
  const int32_t n = FieldCount(rs);
  for (int32_t i = 0; i < n; ++i) {
    std::u16string text;
    // The Try covers one field, and the separator is added outside it, so an unreadable value
    // leaves an empty column and the later ones keep their place under the heading.
    Try([&] {
      const rt::Variant field = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(i)});
      const rt::Variant v = Get(field, names ? u"Name" : u"Value");
      text = v.isNull() ? u"<NULL>" : rt::ToText(v);
    });
    if (i > 0) out += u" | ";
    out += text;
  }
  return out;
}

bool AtEnd(const rt::Variant& rs) {
  // Starts as true so that a failed EOF read ends the caller's loop instead of keeping it running.
  bool end = true;
  Try([&] { end = late::Flag(rs, u"EOF"); });
  return end;
}

std::vector<std::u16string> SplitEntry(const std::u16string& entry) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : entry) {
    if (c == u'|') parts.emplace_back();
    else parts.back() += c;
  }
  // Pads or cuts to four parts, so callers can index the result without checking its size.
  parts.resize(4);
  return parts;
}

void AddChildLines(const rt::Variant& database, const std::u16string& child, const std::u16string& childKey,
                   const rt::Variant& key, std::vector<std::u16string>& lines) {
  bool isNull = false;
  std::u16string literal;
  // A failure here leaves literal empty, which is handled below like a Null key.
  Try([&] { literal = FormatSqlLiteral(key, isNull); });
  if (isNull || literal.empty()) return;  // nothing to compare with: no child lines
  rt::Variant rs;
  if (!Try([&] {
        rs = Open(database, u"SELECT * FROM " + QuoteSqlName(child) + u" WHERE " + QuoteSqlName(childKey) +
                                u" = " + literal);
      }) ||
      !IsSet(rs))
    return;
  lines.push_back(u"       +--- SUBDATASHEET [" + child + u"]: ( " + Joined(rs, true) + u" )");
  int32_t n = 0;
  while (!AtEnd(rs)) {
    ++n;
    lines.push_back(u"       |--> #" + rt::IntToText(n) + u": " + Joined(rs, false));
    // Without the break, a cursor that cannot move would deliver the same record forever.
    if (!Try([&] { late::Call(rs, u"MoveNext"); })) break;
  }
  if (n == 0) lines.push_back(u"       |--> (0 matching related records in child table)");
  Try([&] { late::Call(rs, u"Close"); });
}

}  // namespace

std::vector<std::u16string> ListChildRelations(const rt::Variant& database, const std::u16string& parentTable) {
  std::vector<std::u16string> entries;
  // The relations are read through the engine's own type, so any other kind of object gives an
  // empty list.
  auto db = IsSet(database) ? std::dynamic_pointer_cast<objects::Database>(database.object()) : nullptr;
  if (!db) return entries;
  // The outer Try keeps the entries gathered so far when the walk itself fails; the one around
  // Item skips a single relationship.
  Try([&] {
    auto relations = db->GetRelations();
    for (int32_t i = 0; i < relations->Count(); ++i) {
      objects::Relations::Ptr r;
      if (!Try([&] { r = relations->Item(rt::Variant(i)); }) || !r) continue;
      if (!rt::TextEquals(r->Table, parentTable) || !r->Fields || r->Fields->Count() <= 0) continue;
      auto f = r->Fields->Item(rt::Variant(int32_t{0}));
      if (!f) continue;
      entries.push_back(r->ForeignTable + u"|" + f->Name + u"|" + f->ForeignName + u"|" + r->Name);
    }
  });
  return entries;
}

std::vector<std::u16string> BuildSubdatasheetReport(const rt::Variant& database, const std::u16string& parentTable,
                                                    const std::u16string& expandKey, std::u16string& errorText) {
  errorText.clear();
  std::vector<std::u16string> lines;
  if (!IsSet(database)) {
    errorText = u"No database open.";
    return lines;
  }
  const std::vector<std::u16string> relations = ListChildRelations(database, parentTable);
  if (relations.empty()) {
    lines.push_back(u"Notice: No 1-to-Many relationships found with [" + parentTable + u"] as parent table.");
    lines.push_back(u"Tip: Use 'Relations [Rel]' to create a relationship linking [" + parentTable +
                    u"] to a child table.");
    return lines;
  }
  // Only the first relationship is shown, even when the table has several children.
  const std::vector<std::u16string> entry = SplitEntry(relations.front());
  const std::u16string& child = entry[0];
  const std::u16string& parentKey = entry[1];
  const std::u16string& childKey = entry[2];
  const std::u16string equals(80, u'='), hyphens(80, u'-');
  lines.push_back(equals);
  lines.push_back(u"  HIERARCHICAL SUBDATASHEET: [" + parentTable + u"] -> [" + child + u"]");
  lines.push_back(u"  Link Key: [" + parentTable + u"]." + parentKey + u" === [" + child + u"]." + childKey);
  lines.push_back(equals);

  rt::Variant master;
  const std::u16string failure = Failure([&] { master = Open(database, u"SELECT * FROM " + QuoteSqlName(parentTable)); });
  if (!failure.empty() || !IsSet(master)) {
    errorText = u"Failed to query master table: " + failure;
    // Drops the heading lines already collected, so the caller gets either a report or an error
    // text.
    return {};
  }
  lines.push_back(u"[ +/- ] [ " + Joined(master, true) + u" ]");
  lines.push_back(hyphens);
  while (!AtEnd(master)) {
    // Stays Null when the key cannot be read, and AddChildLines then adds nothing.
    rt::Variant key = rt::Variant::Null();
    Try([&] { key = late::FieldValue(master, rt::Variant(parentKey)); });
    std::u16string keyText;
    if (!key.isNull()) Try([&] { keyText = rt::ToText(key); });
    const std::u16string row = Joined(master, false);
    // With expandKey "2" and keys 1, 2, 3 the rows are marked [+], [-], [+]. A Null key has an
    // empty keyText, so it opens only when expandKey is empty.
    if (!expandKey.empty() && !rt::TextEquals(expandKey, keyText)) {
      lines.push_back(u" [+]  " + row);
    } else {
      lines.push_back(u" [-]  " + row);
      AddChildLines(database, child, childKey, key, lines);
    }
    if (!Try([&] { late::Call(master, u"MoveNext"); })) break;
  }
  Try([&] { late::Call(master, u"Close"); });
  return lines;
}

}  // namespace classic
