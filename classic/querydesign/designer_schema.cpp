/*
 * Gives the designers their view of the database: field lists, a judgement on which fields are
 * keys, default box places, and two text reports on relationships, which it can also create and
 * delete. Engine calls mostly run inside rt::Step, which keeps a failure in an ErrState. The
 * lookups drop such failures and answer with an empty or negative result, while the two changing
 * functions turn them into errorText. Both of those first pass through DesignDatabase, which
 * checks the design lock and the open database.
 */
#include "classic/querydesign/designer_schema.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/indexes.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"

namespace classic {

namespace {

constexpr std::u16string_view kDesignLockedRelationships =
    u"Design access denied: Schema relationships cannot be altered in compiled applications.";

// Removes brackets wherever they stand, not just at the ends, so "[Orders].[ID]" becomes
// "Orders.ID".
std::u16string WithoutBrackets(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name)
    if (c != u'[' && c != u']') out += c;
  return out;
}

// The normalised form names are compared in: no brackets, trimmed, upper case.
std::u16string Key(std::u16string_view name) { return rt::UpperCase(rt::Trim(WithoutBrackets(name))); }

bool EndsWith(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Tests the first four characters without regard to case, so "MSysObjects" matches; a shorter name
// is compared whole and fails.
bool IsSystemName(std::u16string_view name) { return rt::UpperCase(name.substr(0, 4)) == u"MSYS"; }

// Looks for a table first and a query second, so a table wins over a query of the same name. The
// result is null when neither is found or its fields can't be read.
std::shared_ptr<objects::Fields> FieldsOf(objects::Database& db, const std::u16string& name) {
  rt::ErrState ignored;
  std::shared_ptr<objects::TableDef> table;
  rt::Step(ignored, [&] { table = db.GetTableDefs()->Item(rt::Variant(name)); });
  if (table) {
    std::shared_ptr<objects::Fields> fields;
    rt::Step(ignored, [&] { fields = table->GetFields(); });
    return fields;
  }
  std::shared_ptr<objects::QueryDef> query;
  rt::Step(ignored, [&] { query = db.GetQueryDefs()->Item(rt::Variant(name)); });
  std::shared_ptr<objects::Fields> fields;
  if (query) rt::Step(ignored, [&] { fields = query->GetFields(); });
  return fields;
}

std::u16string FirstFieldName(const std::shared_ptr<objects::Fields>& fields) {
  if (!fields || fields->Count() < 1) return {};
  rt::ErrState ignored;
  std::u16string name;
  rt::Step(ignored, [&] { name = fields->Item(rt::Variant(int32_t{0}))->Name; });
  return name;
}

// Returns exactly width characters, cutting longer text, which keeps the columns of the text
// diagram aligned.
std::u16string Padded(std::u16string_view text, size_t width) {
  std::u16string out(text.substr(0, width));
  out.resize(width, u' ');
  return out;
}

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// A plain copy of one relationship, so the reports can format it without further engine calls on
// it. The first field pair is also kept apart from the joined lists, for the diagram's [PK] and
// [FK] row.
struct RelationText {
  std::u16string name, table, foreignTable, primaryFields, foreignFields, firstField, firstForeign;
  int32_t attributes = 0;
};

// The user relationships (primary table not a system table) in index order.
std::vector<RelationText> ReadRelations(objects::Database& db, std::u16string& notice) {
  std::vector<RelationText> out;
  rt::ErrState err;
  // A failure here ends the loop but keeps the relationships already collected; the caller gets
  // both the partial list and the notice.
  rt::Step(err, [&] {
    auto relations = db.GetRelations();
    for (int32_t i = 0; relations && i < relations->Count(); ++i) {
      // Each item has its own error state, so one that can't be fetched is skipped without ending
      // the loop or setting the notice.
      rt::ErrState one;
      auto rel = rt::StepOr<std::shared_ptr<objects::Relation>>(
          one, nullptr, [&] { return relations->Item(rt::Variant(i)); });
      if (!rel || IsSystemName(rel->Table)) continue;
      RelationText r{rel->Name, rel->Table, rel->ForeignTable, {}, {}, {}, {}, rel->Attributes};
      for (int32_t k = 0; rel->Fields && k < rel->Fields->Count(); ++k) {
        auto f = rel->Fields->Item(rt::Variant(k));
        if (!f) continue;
        // A relationship over several fields is listed in pair order, such as "OrderID, LineNo",
        // with the foreign names in the same order.
        if (k > 0) {
          r.primaryFields += u", ";
          r.foreignFields += u", ";
        }
        r.primaryFields += f->Name;
        r.foreignFields += f->ForeignName;
        if (k == 0) {
          r.firstField = f->Name;
          r.firstForeign = f->ForeignName;
        }
      }
      out.push_back(std::move(r));
    }
  });
  if (err.failed()) notice = u"Error reading relationships: " + err.last->description;
  return out;
}

std::u16string IntegrityText(int32_t attributes) {
  // The flag is a negative one: attributes of 0 mean that integrity is enforced.
  return attributes & kRelationNotEnforced ? u"Enforced: No" : u"Enforced: Yes";
}

// The wording for both cascades comes from the caller, because the two reports phrase it
// differently.
std::u16string CascadeText(int32_t attributes, std::u16string_view both) {
  const bool update = attributes & kRelationCascadeUpdates, remove = attributes & kRelationCascadeDeletes;
  if (update && remove) return std::u16string(both);
  if (update) return u"Cascade Update";
  if (remove) return u"Cascade Delete";
  return u"None";
}

}  // namespace

// Replaces the contents of fields and returns their number, 0 for a null database, a blank name or
// an unknown object. Tables and queries are both accepted.
int32_t ListFieldsForDesigner(const objects::DatabasePtr& db, std::u16string_view objectName,
                              std::vector<std::u16string>& fields) {
  fields.clear();
  const std::u16string name = rt::Trim(WithoutBrackets(objectName));
  if (!db || name.empty()) return 0;
  auto list = FieldsOf(*db, name);
  if (!list) return 0;
  rt::ErrState ignored;
  const int32_t n = rt::StepOr<int32_t>(ignored, 0, [&] { return list->Count(); });
  for (int32_t i = 0; i < n; ++i) {
    std::u16string field;
    rt::Step(ignored, [&] { field = list->Item(rt::Variant(i))->Name; });
    // A field whose name can't be read is added as an empty string, so the list length still
    // equals the returned count.
    fields.push_back(field);
  }
  return n;
}

// Decides by a chain of tests from cheap to costly: the field's name, the relationships, the
// indexes, and last the table's first field. A name match is enough by itself, so the answer can
// be true without any key being defined in the database.
bool IsKeyField(const objects::DatabasePtr& db, std::u16string_view table, std::u16string_view field) {
  const std::u16string f = Key(field), t = Key(table);
  if (f == u"ID" || f == u"PK" || f == t + u"ID" || f == t + u"_ID") return true;
  std::u16string stem;
  // Derives a singular from the table name: "Categories" gives CATEGORY, so CategoryID and
  // Category_ID match, and "Orders" gives ORDER.
  if (t.size() > 3 && EndsWith(t, u"IES")) stem = t.substr(0, t.size() - 3) + u"Y";
  else if (t.size() > 1 && EndsWith(t, u"S")) stem = t.substr(0, t.size() - 1);
  if (!stem.empty() && (f == stem + u"ID" || f == stem + u"_ID")) return true;

  // Without a database the naming rules above are all there is to go by.
  if (!db) return false;
  rt::ErrState ignored;
  bool key = false;
  rt::Step(ignored, [&] {
    auto relations = db->GetRelations();
    for (int32_t i = 0; relations && i < relations->Count() && !key; ++i) {
      auto rel = relations->Item(rt::Variant(i));
      // A field counts when it leads a relationship in which this table is the primary one;
      // further fields of the same relationship don't.
      if (!rel || Key(rel->Table) != t || !rel->Fields || rel->Fields->Count() < 1) continue;
      key = Key(rel->Fields->Item(rt::Variant(int32_t{0}))->Name) == f;
    }
  });
  if (key) return true;
  std::shared_ptr<objects::TableDef> def;
  rt::Step(ignored, [&] { def = db->GetTableDefs()->Item(rt::Variant(std::u16string(table))); });
  if (!def) return false;
  rt::Step(ignored, [&] {
    for (int32_t i = 0; def->Indexes && i < def->Indexes->Count() && !key; ++i) {
      auto index = def->Indexes->Item(rt::Variant(i));
      // Accepts primary indexes and unique ones that don't belong to a foreign key, again judged
      // by their first field.
      if (!index || !(index->Primary || (index->Unique && !index->Foreign))) continue;
      key = Key(FirstFieldName(index->Fields)) == f;
    }
  });
  if (key) return true;
  std::shared_ptr<objects::Fields> fields;
  rt::Step(ignored, [&] { fields = def->GetFields(); });
  // Last resort: the table's first field is taken as its key if the name ends in ID, as with
  // ClientID at the head of Customers.
  return EndsWith(f, u"ID") && Key(FirstFieldName(fields)) == f;
}

int32_t FindNameInList(std::u16string_view name, const std::vector<std::u16string>& names) {
  // Brackets are taken off the name sought but not off the list entries. The first match wins, and
  // -1 means none.
  const std::u16string key = rt::UpperCase(WithoutBrackets(name));
  for (size_t i = 0; i < names.size(); ++i)
    if (rt::UpperCase(names[i]) == key) return static_cast<int32_t>(i);
  return -1;
}

// Turns a field name into its row in the box. In "*", ID, Name, City the field City is row 3; if
// just 3 rows are visible it is held at row 2, the last one. An unknown field gives row 0, the "*"
// row.
int32_t FindFieldRow(std::u16string_view rowText, std::u16string_view fieldName, int32_t visibleRows) {
  const std::u16string key = rt::UpperCase(WithoutBrackets(fieldName));
  int32_t result = 0, part = 0;
  size_t start = 0;
  while (start <= rowText.size()) {
    const size_t tab = rowText.find(u'\t', start);
    const std::u16string_view text = rowText.substr(start, tab == std::u16string_view::npos ? tab : tab - start);
    // Part 0 is the "*" and is never matched.
    if (part > 0 && rt::UpperCase(text) == key) {
      result = part;
      break;
    }
    if (tab == std::u16string_view::npos) break;
    start = tab + 1;
    ++part;
  }
  // At least one row is assumed, so the upper limit can't fall below 0.
  visibleRows = std::max(visibleRows, 1);
  return std::min(result, visibleRows - 1);
}

namespace {
int32_t GridColumns(int32_t canvasWidth) {
  // A column takes 186 pixels, a 150-pixel box and a gap of 36. A width of 960 gives 5 columns;
  // anything that yields fewer than 3 gets 4, so the result is never zero and the callers can
  // divide by it.
  const int32_t columns = (canvasWidth - 24) / 186;
  return columns < 3 ? 4 : columns;
}
}  // namespace

int32_t DiagramPositions::DiagramBoxLeft(int32_t boxIndex, int32_t canvasWidth) const {
  // A saved place counts when it is above 0; 0 means not placed. Indexes from 64 on have no saved
  // slot and use the grid. At a width of 960 box 5 opens the second row, at left 20 and top 164.
  if (boxIndex >= 0 && boxIndex < 64 && SavedBoxLeft[static_cast<size_t>(boxIndex)] > 0)
    return SavedBoxLeft[static_cast<size_t>(boxIndex)];
  return (boxIndex % GridColumns(canvasWidth)) * 186 + 20;
}

int32_t DiagramPositions::DiagramBoxTop(int32_t boxIndex, int32_t canvasWidth) const {
  // Left and top are tested separately, so a box may have one saved coordinate and one from the
  // grid.
  if (boxIndex >= 0 && boxIndex < 64 && SavedBoxTop[static_cast<size_t>(boxIndex)] > 0)
    return SavedBoxTop[static_cast<size_t>(boxIndex)];
  return (boxIndex / GridColumns(canvasWidth)) * 120 + 44;
}

std::shared_ptr<objects::Database> DesignDatabase(const ShellState& shell, std::u16string_view lockedText,
                                                  std::u16string_view noDatabaseText, std::u16string& errorText) {
  errorText.clear();
  // The lock is tested before the database, so a locked application reports the lock even with
  // nothing open. A caller that passes an empty lockedText skips this test.
  if (!lockedText.empty() && IsDesignLocked(shell)) {
    errorText = lockedText;
    return nullptr;
  }
  auto db = shell.Database();
  if (!db) errorText = noDatabaseText;
  return db;
}

bool CreateRelationship(const ShellState& shell, const RelationshipRequest& r, std::u16string& errorText) {
  auto db = DesignDatabase(shell, kDesignLockedRelationships, u"No database currently open.", errorText);
  if (!db) return false;
  rt::ErrState err;
  std::shared_ptr<objects::Relation> rel;
  rt::Step(err, [&] {
    rel = db->CreateRelation(rt::Variant(r.name), rt::Variant(r.table), rt::Variant(r.foreignTable),
                             rt::Variant(int32_t{0}));
  });
  // Creation can also fail by returning null without an error; the message then carries no reason.
  if (err.failed() || !rel) {
    errorText = u"Failed to create relationship object: " + (err.failed() ? err.last->description : u"");
    return false;
  }
  // Appending under an existing name replaces that relationship in one step
  // of the file; when the new one is refused the old one stays.
  rt::Step(err, [&] {
    // The flags and the field pair must be set before Append, which hands the finished
    // relationship to the database. Enforcing sets no flag, while each cascade adds its own.
    int32_t attributes = 0;
    if (!r.enforce) attributes += kRelationNotEnforced;
    if (r.cascadeUpdate) attributes += kRelationCascadeUpdates;
    if (r.cascadeDelete) attributes += kRelationCascadeDeletes;
    rel->Attributes = attributes;
    rel->AddFieldPair(r.field, r.foreignField);
    db->GetRelations()->Append(rel);
  });
  if (err.failed()) {
    errorText = u"Failed to append relationship: " + err.last->description;
    return false;
  }
  return true;
}

bool DeleteRelationship(const ShellState& shell, const std::u16string& name, std::u16string& errorText) {
  auto db = DesignDatabase(shell, kDesignLockedRelationships, u"No database open.", errorText);
  if (!db) return false;
  rt::ErrState err;
  // An unknown name or a refusal by the engine comes back as false with the engine's description
  // in errorText.
  rt::Step(err, [&] { db->GetRelations()->Delete(name); });
  if (err.failed()) {
    errorText = u"Cannot delete relationship: " + err.last->description;
    return false;
  }
  return true;
}

std::vector<std::u16string> RelationshipsReportText(const objects::DatabasePtr& db, std::u16string& notice) {
  notice.clear();
  if (!db) {
    notice = u"No database currently open.";
    return {};
  }
  std::vector<std::u16string> lines = {
      u"[ Relationship Name | Primary Table(Field) -> Foreign Table(Field) | Referential Integrity | Cascades ]",
      Repeat(u'-', 90)};
  for (const RelationText& r : ReadRelations(*db, notice))
    lines.push_back(r.name + u" | " + r.table + u"(" + r.primaryFields + u") -> " + r.foreignTable + u"(" +
                    r.foreignFields + u") | " + IntegrityText(r.attributes) + u" | " +
                    CascadeText(r.attributes, u"Update & Delete"));
  // Two lines are the heading and the rule, so a size of 2 means that no relationship was added.
  if (lines.size() == 2) lines.push_back(u"(No user table relationships found in this database.)");
  return lines;
}

std::vector<std::u16string> TextErdDiagram(const objects::DatabasePtr& db, std::u16string& notice) {
  notice.clear();
  if (!db) {
    notice = u"No database open.";
    return {};
  }
  std::vector<std::u16string> lines = {Repeat(u'=', 80),
                                       u"  VISUAL RELATIONSHIPS ERD DIAGRAM (Entity Relationship Canvas)",
                                       Repeat(u'=', 80)};
  // Each side is 29 characters wide between its borders. The table and field cells are padded to
  // fill that width, so their widths have to change together with it.
  const std::u16string border =
      u"  +" + Repeat(u'-', 29) + u"+" + Repeat(u' ', 14) + u"+" + Repeat(u'-', 29) + u"+";
  std::u16string ignored;
  int32_t number = 0;
  for (const RelationText& r : ReadRelations(*db, ignored)) {
    ++number;
    lines.push_back(u"  " + Repeat(u'=', 76));
    lines.push_back(u"  RELATIONSHIP #" + rt::IntToText(number) + u": [" + r.name + u"]");
    lines.push_back(u"  " + Repeat(u'-', 76));
    lines.push_back(u"   PRIMARY (1)                                  FOREIGN (oo)");
    lines.push_back(border);
    lines.push_back(u"  | TABLE: " + Padded(r.table, 21) + u"|              | TABLE: " + Padded(r.foreignTable, 21) +
                    u"|");
    lines.push_back(border);
    lines.push_back(u"  | [PK] " + Padded(r.firstField, 15) + u" [1]==============[oo]=>| [FK] " +
                    Padded(r.firstForeign, 19) + u"|");
    std::vector<std::u16string> left, right;
    ListFieldsForDesigner(db, r.table, left);
    ListFieldsForDesigner(db, r.foreignTable, right);
    // The key field already stands in the row above, so its place here is left blank and the
    // others don't move up. Names are cut at 20 characters: 27 less the 7 of indent.
    auto cell = [](const std::vector<std::u16string>& fields, size_t row, const std::u16string& key) {
      if (row < fields.size() && fields[row] != key) return Padded(u"       " + fields[row], 27);
      return Repeat(u' ', 27);
    };
    // Four rows are printed per relationship however many fields there are: shorter tables get
    // blank cells and later fields are left out.
    for (size_t row = 0; row < 4; ++row)
      lines.push_back(u"  | " + cell(left, row, r.firstField) + u" |              | " +
                      cell(right, row, r.firstForeign) + u" |");
    lines.push_back(border);
    lines.push_back(u"  INTEGRITY: " + IntegrityText(r.attributes) + u"  |  CASCADES: " +
                    CascadeText(r.attributes, u"Cascade Update & Delete"));
    lines.push_back(u"");
  }
  if (number == 0) {
    lines.push_back(u"  (No user table relationships found in this database.)");
    lines.push_back(u"  Tip: Click 'Relations [Rel]' to view relationship catalog or define new links.");
  }
  lines.push_back(Repeat(u'=', 80));
  return lines;
}

}  // namespace classic
