/*
 * Produces three plain-text reports on the open database: a full catalogue, the dependencies of
 * one object, and a check of one table's keys, indexes and Null values. Each builder first asks
 * DatabaseForRequest for the database and returns no lines without one, then appends lines to a
 * vector in reading order. Reads of single objects are mostly wrapped in Try, so one bad table,
 * query or field drops its own lines while the rest of the report goes on. The dependency report
 * merges its references through AddUse, and the analyzer takes its row data from CountEmptyValues.
 */
#include "classic/dbtools/database_tools.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/format.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/dbtools/object_references.h"
#include "classic/querydesign/designer_schema.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "reports/design_text_view.h"
#include "reports/report_source.h"
#include "sys/clock.h"
#include "vba/object_catalog.h"

namespace classic {

using datasheet::Try;

namespace {

const std::u16string kHeavyRule(80, u'=');
// Two blanks and 76 hyphens, so the light rule is indented like the text and ends two columns
// before the heavy one.
const std::u16string kLightRule = u"  " + std::u16string(76, u'-');

std::u16string Number(int64_t n) { return rt::IntToText(n); }

std::u16string LocalTimeText() {
  const sys::LocalTime t = sys::LocalNow();
  const double day = rt::DateSerialOf(t.year, t.month, t.day).value_or(0);
  // A date value is whole days plus a fraction of a day, so the two parts are added. A leap second
  // (60) is held at 59 to keep the time in range.
  const rt::Variant now = rt::Variant::FromDate(day + rt::TimeFraction(t.hour, t.minute,
                                                                       t.second > 59 ? 59 : t.second));
  // In this format "nn" stands for minutes, as "mm" is the month.
  return rt::FormatValue(now, u"yyyy-mm-dd hh:nn:ss");
}

// Keeps a statement on one report line. Each break character becomes its own blank, so "a\r\nb"
// comes out with two blanks between a and b.
std::u16string OneLine(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  return rt::Trim(text);
}

}  // namespace

// ---- Documenter ----

std::vector<std::u16string> BuildDatabaseDocumenterReport(ShellState& s, std::u16string& errorText) {
  std::vector<std::u16string> out;
  const objects::DatabasePtr db = DatabaseForRequest(s, errorText);
  if (!db) return out;
  out.push_back(kHeavyRule);
  out.push_back(u"  QUORINDALE STUDIO - COMPLETE DATABASE DOCUMENTER SPECIFICATION");
  out.push_back(u"  Database File : " + GetActiveDatabasePath(s));
  out.push_back(u"  Data Engine   : v" + GetEngineVersionText(s));
  out.push_back(u"  Documented At : " + LocalTimeText());
  out.push_back(kHeavyRule);
  const std::vector<std::u16string> tables = ListTableNames(s);
  // Counts the listed names, before any definition is looked up.
  out.push_back(u"  1. USER TABLES CATALOG (" + Number(static_cast<int64_t>(tables.size())) + u" Tables):");
  out.push_back(kLightRule);
  for (const std::u16string& name : tables) {
    std::shared_ptr<objects::TableDef> def;
    // The lookup may throw or return null; def is then empty and the table is passed over.
    Try([&] { def = db->TableDefs->Find(name); });
    if (!def) continue;
    // The table's own count: a counting statement cannot name every table
    // (the engine reads no "]" inside a bracketed name after FROM).
    const int32_t rows = def->RecordCount();
    std::shared_ptr<objects::Fields> fields;
    Try([&] {
      fields = def->GetFields();
      out.push_back(u"  * TABLE: [" + name + u"] (Records: " + Number(rows) + u", Columns: " +
                    Number(fields->Count()) + u", Indexes: " + Number(def->GetIndexes()->Count()) + u")");
    });
    if (!fields) continue;
    for (int32_t i = 0; i < fields->Count(); ++i) {
      // One Try per field, so an unreadable field loses its line and the next is still listed.
      Try([&] {
        auto f = fields->Item(rt::Variant(i));
        out.push_back(u"      - " + f->Name + u" : " + reports::FieldTypeDisplayName(f->Type) + u" (Size=" +
                      Number(f->Size) + u")");
      });
    }
  }
  out.push_back(u"");
  const std::vector<std::u16string> queries = ListQueryNames(s);
  out.push_back(u"  2. SAVED QUERIES CATALOG (" + Number(static_cast<int64_t>(queries.size())) + u" Queries):");
  out.push_back(kLightRule);
  if (queries.empty()) out.push_back(u"  (No saved QueryDefs in this database.)");
  for (const std::u16string& name : queries) {
    Try([&] {
      auto q = db->GetQueryDefs()->Item(rt::Variant(name));
      // Leaves the lambda only; the loop goes on with the next query.
      if (!q) return;
      out.push_back(u"  * QUERY: [" + name + u"]");
      out.push_back(u"      SQL: " + OneLine(q->SQL));
    });
  }
  out.push_back(u"");
  out.push_back(u"  3. RELATIONSHIPS & INTEGRITY RULES:");
  out.push_back(kLightRule);
  for (const std::u16string& line : RelationshipsReportText(db, errorText)) out.push_back(u"  " + line);
  out.push_back(kHeavyRule);
  return out;
}

// ---- Object dependencies ----

namespace {

// What a name stands for in the open database: "Table", "Query", "Form",
// "Report", or "Missing Object" when nothing has that name.
std::u16string KindOfName(objects::Database& db, const std::u16string& name) {
  // The order of the checks decides when a name is used twice: a table hides a query, and a query
  // hides a form or report. A lookup that throws leaves found false, so the search moves on to the
  // next kind.
  bool found = false;
  Try([&] { found = db.TableDefs->Find(name) != nullptr; });
  if (found) return u"Table";
  Try([&] { found = db.GetQueryDefs()->Item(rt::Variant(name)) != nullptr; });
  if (found) return u"Query";
  for (std::u16string_view kind : {u"FORM", u"REPORT"}) {
    std::vector<std::u16string> names;
    Try([&] { names = vba::ListCatalogObjects(&db, kind); });
    for (const std::u16string& n : names)
      if (rt::TextEquals(n, name)) return kind == u"FORM" ? u"Form" : u"Report";
  }
  return u"Missing Object";
}

// One line per dependent and referenced object, its places joined.
struct Use {
  DependentKind kind;
  std::u16string dependent, referenced, places;
};

void AddUse(std::vector<Use>& uses, const ObjectReference& r) {
  // Merges references that agree in kind, dependent and referenced name, ignoring case in the
  // names. Places "A" and "B" become "A, B" in one entry, which later counts as one link. A
  // reference without a place still merges but adds no text.
  for (Use& u : uses) {
    if (u.kind == r.kind && rt::TextEquals(u.dependent, r.dependent) && rt::TextEquals(u.referenced, r.referenced)) {
      if (!r.place.empty()) u.places += (u.places.empty() ? u"" : u", ") + r.place;
      return;
    }
  }
  uses.push_back({r.kind, r.dependent, r.referenced, r.place});
}

std::u16string PlaceSuffix(const Use& u) { return u.places.empty() ? u"" : u" (" + u.places + u")"; }

}  // namespace

// Lists relationships first and collected references second, once for each direction. A line and
// its step of links go together, so the total at the end equals the number of arrows printed.
std::vector<std::u16string> BuildObjectDependencyReport(ShellState& s, const std::u16string& objectName,
                                                        std::u16string& errorText) {
  std::vector<std::u16string> out;
  const objects::DatabasePtr db = DatabaseForRequest(s, errorText);
  if (!db) return out;
  const std::u16string& n = objectName;
  // Comparisons use the trimmed name, while the report's text shows the name as it was passed in.
  const std::u16string key = rt::Trim(objectName);
  int32_t links = 0;
  out.push_back(kHeavyRule);
  out.push_back(u"  OBJECT DEPENDENCIES & IMPACT ANALYSIS FOR: [" + n + u"]");
  out.push_back(kHeavyRule);
  out.push_back(u"  A. UPSTREAM DEPENDENCIES (Objects that [" + n + u"] depends on):");
  out.push_back(kLightRule);
  std::shared_ptr<objects::Relations> relations;
  Try([&] { relations = db->GetRelations(); });
  // A count of 0 stands in for missing relations, so neither loop below touches a null pointer.
  const int32_t relationCount = relations ? relations->Count() : 0;
  for (int32_t i = 0; i < relationCount; ++i) {
    Try([&] {
      auto r = relations->Item(rt::Variant(i));
      // Upstream means the object is the child side. The loop in section B tests r->Table instead,
      // so a table related to itself is listed, and counted, in both sections.
      if (r && rt::TextEquals(rt::Trim(r->ForeignTable), key)) {
        out.push_back(u"    -> Parent Table: [" + r->Table + u"] via Relation [" + r->Name + u"]");
        ++links;
      }
    });
  }
  std::vector<Use> upstream, downstream;
  // One collection serves both directions; an object that refers to itself lands in both lists.
  for (const ObjectReference& r : CollectObjectReferences(s, *db)) {
    if (rt::TextEquals(r.dependent, key)) AddUse(upstream, r);
    if (rt::TextEquals(r.referenced, key)) AddUse(downstream, r);
  }
  for (const Use& u : upstream) {
    // A reference gives only the name of its target, so KindOfName has to look up what it is. A
    // name that nothing carries shows as "Missing Object".
    out.push_back(u"    -> " + KindOfName(*db, u.referenced) + u": [" + u.referenced + u"] used by " +
                  std::u16string(DependentKindName(u.kind)) + u" [" + u.dependent + u"]" + PlaceSuffix(u));
    ++links;
  }
  out.push_back(u"");
  out.push_back(u"  B. DOWNSTREAM DEPENDENTS (Objects that depend on [" + n + u"]):");
  out.push_back(kLightRule);
  for (int32_t i = 0; i < relationCount; ++i) {
    Try([&] {
      auto r = relations->Item(rt::Variant(i));
      if (r && rt::TextEquals(rt::Trim(r->Table), key)) {
        out.push_back(u"    <- Child Table: [" + r->ForeignTable + u"] via Relation [" + r->Name + u"]");
        ++links;
      }
    });
  }
  for (const Use& u : downstream) {
    // No lookup is needed here, as the reference already carries the kind of its dependent.
    const std::u16string kind(u.kind == DependentKind::Query ? u"Saved Query" : DependentKindName(u.kind));
    out.push_back(u"    <- " + kind + u": [" + u.dependent + u"] references [" + n + u"]" + PlaceSuffix(u));
    ++links;
  }
  if (links == 0) out.push_back(u"    (No direct relationship or query dependencies detected for [" + n + u"].)");
  out.push_back(kHeavyRule);
  out.push_back(u"  Total Dependency Links Found: " + Number(links));
  out.push_back(kHeavyRule);
  return out;
}

// ---- Table and performance analyzer ----

namespace {

struct EmptyValueCounts {
  bool scanned = false;  // false: the table's rows could not be read to the end
  int32_t rows = 0;
  std::vector<int32_t> nulls;  // per field position
};

// The rows and the Null values per field, in one pass over the table's own
// recordset: no statement is written, so a name holding "]" or "'" is read
// as it is, and the rows are read once for all fields.
EmptyValueCounts CountEmptyValues(objects::TableDef& table, int32_t fieldCount) {
  EmptyValueCounts counts;
  // Sized by the caller's field count before anything can fail, so each of the caller's field
  // positions is a valid index even after a broken scan.
  counts.nulls.assign(static_cast<size_t>(fieldCount), 0);
  // A read that throws midway leaves rows and nulls partly counted, so scanned must be checked
  // before they are used.
  counts.scanned = Try([&] {
    auto rs = table.OpenRecordset();
    // Local to the lambda, so it also goes out of scope when a read below throws.
    reports::RecordsetCloser closer(rs);
    // The recordset may have fewer fields than the caller counted; the smaller number keeps both
    // indexes in range.
    const int32_t n = std::min(fieldCount, rs->GetFields()->Count());
    for (; !rs->IsEOF(); rs->MoveNext()) {
      ++counts.rows;
      for (int32_t i = 0; i < n; ++i)
        if (rs->GetFieldValue(i).isNull()) ++counts.nulls[static_cast<size_t>(i)];
    }
  });
  return counts;
}

}  // namespace

// Gathers the index data and Null counts first, then writes the findings. Missing primary keys and
// unindexed ID columns raise the recommendation count; Null values are reported for information
// only.
std::vector<std::u16string> BuildTableAnalyzerReport(ShellState& s, const std::u16string& tableName,
                                                     std::u16string& errorText) {
  std::vector<std::u16string> out;
  const objects::DatabasePtr db = DatabaseForRequest(s, errorText);
  if (!db) return out;
  const std::u16string& t = tableName;
  std::shared_ptr<objects::TableDef> def;
  Try([&] { def = db->TableDefs->Find(t); });
  if (!def) {
    // The one error text set here directly; later failures only thin out the report.
    errorText = u"Table not found: " + t;
    return out;
  }
  bool hasPrimaryKey = false;
  std::vector<std::u16string> indexed;  // upper-cased names of every field in any index
  Try([&] {
    auto indexes = def->GetIndexes();
    for (int32_t i = 0; i < indexes->Count(); ++i) {
      Try([&] {
        auto index = indexes->Item(rt::Variant(i));
        if (!index) return;
        // Set before the index's fields are read, so a failure among them does not lose the
        // primary key. The || keeps a true found in an earlier index.
        hasPrimaryKey = hasPrimaryKey || index->Primary;
        for (int32_t k = 0; k < index->Fields->Count(); ++k) {
          auto f = index->Fields->Item(rt::Variant(k));
          if (f && !f->Name.empty()) indexed.push_back(rt::UpperCase(f->Name));
        }
      });
    }
  });
  std::shared_ptr<objects::Fields> fields;
  Try([&] { fields = def->GetFields(); });
  const int32_t fieldCount = fields ? fields->Count() : 0;
  const EmptyValueCounts counts = CountEmptyValues(*def, fieldCount);
  // After an incomplete scan the table's own record count is shown instead, and the Null lines
  // below are left out.
  const int32_t rows = counts.scanned ? counts.rows : def->RecordCount();
  out.push_back(kHeavyRule);
  out.push_back(u"  TABLE & PERFORMANCE ANALYZER DIAGNOSTIC: [" + t + u"]");
  out.push_back(u"  Total Rows Analyzed: " + Number(rows));
  out.push_back(kHeavyRule);
  int32_t recommendations = 0;
  if (hasPrimaryKey) {
    out.push_back(u"  [PASS] Primary Key Check: Table has an active Primary Key index.");
  } else {
    out.push_back(u"  [RECOMMENDATION] Missing Primary Key: Add an AutoNumber Primary Key via 'Modify Schema'.");
    ++recommendations;
  }
  for (int32_t i = 0; i < fieldCount; ++i) {
    std::u16string f;
    Try([&] { f = fields->Item(rt::Variant(i))->Name; });
    if (f.empty()) continue;
    const std::u16string u = rt::UpperCase(f);
    // Goes by the name alone, in any case: "CustomerID" and "customerid" are checked, while a
    // column named just "ID" is not.
    if (u.ends_with(u"ID") && u != u"ID") {
      bool isIndexed = false;
      // Any place in any index is enough, including a later field of an index over several fields.
      for (const std::u16string& k : indexed) isIndexed = isIndexed || k == u;
      if (isIndexed) {
        out.push_back(u"  [PASS] Foreign Key Column [" + f + u"] is properly indexed.");
      } else {
        out.push_back(u"  [RECOMMENDATION] Foreign Key Candidate [" + f +
                      u"] is not indexed. Consider creating an index for faster joins.");
        ++recommendations;
      }
    }
    if (rows > 0 && counts.scanned) {
      // The index i is the field's position in the table, the same position the scan counted
      // under.
      const int32_t empty = counts.nulls[static_cast<size_t>(i)];
      if (empty > 0)
        out.push_back(u"  [INFO] Field [" + f + u"]: " + Number(empty) + u" of " + Number(rows) +
                      u" row(s) contain NULL values.");
    }
  }
  out.push_back(kHeavyRule);
  out.push_back(u"  Optimization Recommendations Count: " + Number(recommendations));
  out.push_back(kHeavyRule);
  return out;
}

}  // namespace classic
