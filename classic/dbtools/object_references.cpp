/*
 * Finds which objects the queries, lookup fields, forms and reports of a database refer to. Each
 * collector takes source texts from its kind of object and passes them to a reader:
 * SourceObjectNames for a property that may hold a name, SQL or a value list,
 * ReferencedObjectNames for statements and expressions. The reader walks tokens instead of
 * searching text, so literals and longer names do not match. CollectObjectReferences joins the
 * results in one list, in which an entry records the dependent object, the place and the name
 * found.
 */
#include "classic/dbtools/object_references.h"

#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/querydesign/query_design.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/main_form.h"
#include "classic/runtime/subform_source.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_statement.h"
#include "forms/app_store_layout.h"
#include "forms/report_layout.h"
#include "reports/report_source.h"
#include "vba/object_catalog.h"
#include "shell_core/shell_state.h"

namespace classic {

using datasheet::Try;

namespace {

// Token kinds of the query design tokenizer.
constexpr int32_t kWord = 1, kName = 2, kQuoted = 3, kOperator = 5;

// The first spelling stays: after "Orders", a later "orders" is dropped. The name is trimmed
// before both tests, so a blank one is not added.
void AddOnce(std::vector<std::u16string>& names, std::u16string name) {
  name = rt::Trim(name);
  if (name.empty()) return;
  for (const std::u16string& n : names)
    if (rt::TextEquals(n, name)) return;
  names.push_back(std::move(name));
}

// A quoted token's text: the quotes removed, doubled quotes made single,
// and brackets around the whole name dropped ("'[Orders]'" gives Orders).
std::u16string UnquotedName(const std::u16string& token) {
  // Shorter than two characters cannot hold an opening and a closing quote.
  if (token.size() < 2) return {};
  const char16_t q = token.front();
  std::u16string text;
  // Runs from the second to the last but one character, which leaves out the outer quotes. The
  // first character decides which quote counts as doubled, so 'O''Brien' gives O'Brien.
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    text += token[i];
    if (token[i] == q && token[i + 1] == q) ++i;
  }
  text = rt::Trim(text);
  if (text.size() >= 2 && text.front() == u'[' && text.back() == u']') {
    std::u16string inner;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      inner += text[i];
      // Within brackets a doubled "]" stands for one, so "[O'Brien]]s]" gives O'Brien]s.
      if (text[i] == u']' && text[i + 1] == u']') ++i;
    }
    text = inner;
  }
  return text;
}

// Expects the upper-cased token text; a name in mixed case would not match.
bool IsDomainAggregate(const std::u16string& upper) {
  for (std::u16string_view f : {u"DLOOKUP", u"DCOUNT", u"DSUM", u"DAVG", u"DMIN", u"DMAX", u"DFIRST", u"DLAST"})
    if (upper == f) return true;
  return false;
}

// Words after which the source list of a clause ends.
bool EndsSourceList(const std::u16string& upper) {
  // SELECT is in the list because it can follow a target directly: in "INSERT INTO Archive SELECT
  // ..." it must not be read as a source itself.
  for (std::u16string_view w : {u"WHERE", u"GROUP", u"ORDER", u"HAVING", u"UNION", u"SET", u"SELECT", u"VALUES"})
    if (upper == w) return true;
  return false;
}

// Checks the range itself, so callers may ask about the tokens after i without testing for the end
// first.
bool IsOperator(const QueryParseState& s, int32_t i, std::u16string_view op) {
  return i >= 0 && i < s.TokenCount && s.TokenKinds[i] == kOperator && s.TokenTexts[i] == op;
}

bool IsNameToken(const QueryParseState& s, int32_t i) {
  return i >= 0 && i < s.TokenCount && (s.TokenKinds[i] == kWord || s.TokenKinds[i] == kName);
}

// The quoted second argument of the call whose "(" is token open, if any.
void AddDomainOfCall(const QueryParseState& s, int32_t open, std::vector<std::u16string>& names) {
  // The opening parenthesis raises the depth to 1, and only a comma at that depth separates this
  // call's arguments. In DCount(Nz(a, b), "T") the comma inside Nz is at depth 2 and is passed
  // over.
  int32_t depth = 0;
  for (int32_t i = open; i < s.TokenCount; ++i) {
    if (IsOperator(s, i, u"(")) {
      ++depth;
    } else if (IsOperator(s, i, u")")) {
      if (--depth == 0) return;
    } else if (depth == 1 && IsOperator(s, i, u",")) {
      // The quoted text must be the whole argument, followed by a comma, a closing parenthesis or
      // the end. A name put together from pieces, as in "Ord" & x, is unknown here and gives
      // nothing.
      if (i + 1 < s.TokenCount && s.TokenKinds[i + 1] == kQuoted &&
          (i + 2 >= s.TokenCount || IsOperator(s, i + 2, u",") || IsOperator(s, i + 2, u")")))
        AddOnce(names, UnquotedName(s.TokenTexts[i + 1]));
      // Stops after the second argument, so a literal in the criteria, such as "x = 'Orders'", is
      // not taken for a name.
      return;
    }
  }
}

}  // namespace

// Keeps two states: whether the next item is a source, and for each open parenthesis whether
// commas there separate sources. In "FROM A, [B C] WHERE x IN (SELECT y FROM D) ORDER BY A.z, q"
// the first comma announces [B C]. WHERE ends that list, the subquery gets a level of its own for
// D, and the comma before q announces nothing.
std::vector<std::u16string> ReferencedObjectNames(std::u16string_view text) {
  std::vector<std::u16string> names;
  // Starts as the full text, so there is still something to parse if the step below ends before
  // its assignment.
  std::u16string plain(text);
  Try([&] { plain = sql::SqlParser::StripSqlComments(text); });
  QueryParseState s;
  InitQueryParseState(s, plain);
  // Per parenthesis level: whether a comma there starts another source.
  std::vector<bool> sourceList(1, false);
  bool expectSource = false;
  for (int32_t i = 0; i < s.TokenCount; ++i) {
    const int32_t kind = s.TokenKinds[i];
    const std::u16string& upper = s.TokenUpper[i];
    if (kind == kOperator) {
      if (upper == u"(") {
        // A parenthesis where a source belongs groups joins: its commas and
        // first item are sources too. Any other one opens a call or a list.
        sourceList.push_back(expectSource && sourceList.back());
      } else if (upper == u")") {
        // The bottom level is kept even if there are more closing than opening parentheses; the
        // code reads back() on every level and needs one to be there.
        if (sourceList.size() > 1) sourceList.pop_back();
        expectSource = false;
      } else if (upper == u",") {
        expectSource = sourceList.back();
      } else {
        expectSource = false;
      }
      continue;
    }
    // Accepted anywhere, not only where a source is due. In Forms![Order Form]!Id the name is at i
    // + 2, and the Id after it is then passed over as an ordinary word.
    if (kind == kWord && (upper == u"FORMS" || upper == u"REPORTS") && IsOperator(s, i + 1, u"!") &&
        IsNameToken(s, i + 2)) {
      AddOnce(names, s.TokenTexts[i + 2]);
      i += 2;
      expectSource = false;
      continue;
    }
    // Clause words are never names: a bare word cannot name an object
    // called SELECT, and "FROM (SELECT ..." opens a subquery.
    if (kind == kWord) {
      if (upper == u"FROM") {
        sourceList.back() = true;
        expectSource = true;
        continue;
      }
      // One source follows each of these words. They do not change whether commas at this level
      // separate sources.
      if (upper == u"JOIN" || upper == u"INTO" || upper == u"UPDATE" || upper == u"TABLE") {
        expectSource = true;
        continue;
      }
      if (EndsSourceList(upper)) {
        sourceList.back() = false;
        expectSource = false;
        continue;
      }
      if (!expectSource) {
        // Only the domain argument is picked out here. The index does not move, so the tokens
        // inside the call are still walked and a nested call or Forms! reference is found as well.
        if (IsDomainAggregate(upper) && IsOperator(s, i + 1, u"(")) AddDomainOfCall(s, i + 1, names);
        continue;
      }
    }
    if (expectSource && (kind == kWord || kind == kName)) {
      // A qualified source ("Other.Orders") names its last part.
      int32_t last = i;
      while (IsOperator(s, last + 1, u".") && IsNameToken(s, last + 2)) last += 2;
      AddOnce(names, s.TokenTexts[last]);
      // Goes on after the last part of a qualified name, so its parts are not read again.
      i = last;
    }
    // One item uses up the expectation. That is why an alias is not taken: after [Order] in "FROM
    // [Order] AS o", both AS and o are ignored.
    expectSource = false;
  }
  return names;
}

// Tests for SQL first, since a statement may contain semicolons; in other text a semicolon marks a
// list of values.
std::vector<std::u16string> SourceObjectNames(std::u16string_view source) {
  const std::u16string s = rt::Trim(source);
  if (s.empty()) return {};
  if (IsSqlText(s)) return ReferencedObjectNames(s);
  QueryParseState tokens;
  InitQueryParseState(tokens, s);
  for (int32_t i = 0; i < tokens.TokenCount; ++i)
    if (IsOperator(tokens, i, u";")) return {};  // a value list
  std::vector<std::u16string> names;
  // A single bracketed token supplies the name without its brackets. Other text is kept whole, so
  // an unbracketed name with a blank, such as Order Details, stays one object.
  if (tokens.TokenCount == 1 && tokens.TokenKinds[0] == kName) AddOnce(names, tokens.TokenTexts[0]);
  else AddOnce(names, s);
  return names;
}

std::u16string_view DependentKindName(DependentKind kind) {
  switch (kind) {
    case DependentKind::Table: return u"Table";
    case DependentKind::Query: return u"Query";
    case DependentKind::Form: return u"Form";
    case DependentKind::Report: return u"Report";
  }
  return u"Query";
}

namespace {

// The place tells the reader of a report where the name was found, such as "Row Source of
// [cboOrder]". It is empty for queries, which have just one text.
void AddAll(std::vector<ObjectReference>& out, DependentKind kind, const std::u16string& dependent,
            const std::u16string& place, const std::vector<std::u16string>& names) {
  for (const std::u16string& n : names) out.push_back({kind, dependent, place, n});
}

void CollectQueries(objects::Database& db, std::vector<ObjectReference>& out) {
  auto queries = db.GetQueryDefs();
  if (!queries) return;
  for (int32_t i = 0; i < queries->Count(); ++i) {
    // Each query has its own Try, so that a problem with one is kept apart from the rest.
    Try([&] {
      auto q = queries->Item(rt::Variant(i));
      // Leaves out temporary queries and also the hidden "~sq_c" ones, which CollectLookupFields
      // reads under the name of their field.
      if (!q || q->Name.starts_with(u"~")) return;
      AddAll(out, DependentKind::Query, q->Name, u"", ReferencedObjectNames(q->SQL));
    });
  }
}

// A missing property, a Null and an empty value all give an empty text, so callers have one case
// to handle.
std::u16string PropertyText(objects::Field& field, std::u16string_view name) {
  std::u16string text;
  Try([&] {
    if (!field.HasProperty(name)) return;
    const rt::Variant v = field.GetProperty(name);
    if (!rt::IsNullOrEmpty(v)) text = rt::Trim(rt::ToText(v));
  });
  return text;
}

// The table names come from the shell and the definitions from db, so both have to stand for the
// same database.
void CollectLookupFields(ShellState& s, objects::Database& db, std::vector<ObjectReference>& out) {
  auto queries = db.GetQueryDefs();
  for (const std::u16string& table : ListTableNames(s)) {
    Try([&] {
      auto def = db.TableDefs->Find(table);
      if (!def) return;
      auto fields = def->GetFields();
      for (int32_t i = 0; i < fields->Count(); ++i) {
        auto field = fields->Item(rt::Variant(i));
        if (!field) continue;
        // The row source of a value list is data; a value that happens to be a table's name must
        // not count.
        if (rt::TextEquals(PropertyText(*field, u"RowSourceType"), u"Value List")) continue;
        std::u16string source = PropertyText(*field, u"RowSource");
        if (source.empty() && queries) {
          // A Try of its own, so that a missing hidden query does not end the loop over the
          // table's remaining fields.
          Try([&] {
            if (auto hidden = queries->Item(rt::Variant(u"~sq_c" + table + u"~sq_c" + field->Name)))
              source = hidden->SQL;
          });
        }
        AddAll(out, DependentKind::Table, table, u"Lookup Field [" + field->Name + u"]", SourceObjectNames(source));
      }
    });
  }
}

// The record sources the object catalog keeps, by kind and upper-cased name.
struct CatalogSource {
  std::u16string kind, name, source;
};

// Rows read before a problem are kept. The kind is upper-cased because it is later compared
// exactly with FORM or REPORT, while names are compared as text.
std::vector<CatalogSource> ReadCatalogSources(objects::Database& db) {
  std::vector<CatalogSource> rows;
  Try([&] {
    auto rs = reports::OpenReportRows(
        db, u"SELECT [ObjType], [ObjName], [SourceName] FROM " + QuoteSqlName(vba::kCatalogTableName));
    reports::RecordsetCloser closer(rs);
    for (; !rs->IsEOF(); rs->MoveNext()) {
      const rt::Variant k = rs->GetFieldValue(0), n = rs->GetFieldValue(1), src = rs->GetFieldValue(2);
      // A row without a name belongs to no object, and one without a source has nothing to refer
      // to.
      if (rt::IsNullOrEmpty(n) || rt::IsNullOrEmpty(src)) continue;
      rows.push_back({rt::UpperCase(rt::Trim(rt::ToText(k))), rt::Trim(rt::ToText(n)), rt::ToText(src)});
    }
  });
  return rows;
}

void CollectLayout(DependentKind kind, const std::u16string& name, const forms::FormLayout& layout,
                   std::vector<ObjectReference>& out) {
  AddAll(out, kind, name, u"Record Source", SourceObjectNames(layout.RecordSource));
  for (const forms::LayoutControl& c : layout.Controls) {
    const std::u16string control = u" of [" + c.CtlName + u"]";
    AddAll(out, kind, name, u"Row Source" + control, SourceObjectNames(c.RowSource));
    const std::u16string cs = rt::Trim(c.ControlSource);
    // Only a control source beginning with "=" is an expression. Without it the text names a
    // field, so a text box bound to a field called Orders does not refer to the table.
    if (cs.starts_with(u"=")) AddAll(out, kind, name, u"Control Source" + control, ReferencedObjectNames(cs.substr(1)));
    std::u16string sub = rt::Trim(c.SourceObject);
    // Drops the kind in front of the object, so "Form.OrderForm" becomes OrderForm. A prefix with
    // nothing after it is left alone.
    for (std::u16string_view prefix : {u"Form.", u"Report.", u"Table.", u"Query."})
      if (sub.size() > prefix.size() && rt::TextEquals(std::u16string_view(sub).substr(0, prefix.size()), prefix))
        sub = sub.substr(prefix.size());
    AddAll(out, kind, name, u"Subform" + control, SourceObjectNames(sub));
  }
}

// Combines two sources for each form and report: the record source kept in the catalog and
// everything found in the layout. The catalog is read once, before the loops.
void CollectDocuments(ShellState& s, objects::Database& db, std::vector<ObjectReference>& out) {
  const std::vector<CatalogSource> catalog = ReadCatalogSources(db);
  for (DependentKind kind : {DependentKind::Form, DependentKind::Report}) {
    const bool isForm = kind == DependentKind::Form;
    const std::u16string catalogKind = isForm ? u"FORM" : u"REPORT";
    std::vector<std::u16string> names;
    Try([&] { names = vba::ListCatalogObjects(&db, catalogKind); });
    for (const std::u16string& name : names) {
      // Marks where this object's entries begin, so the search for duplicates below does not look
      // at other objects.
      const size_t first = out.size();
      for (const CatalogSource& row : catalog)
        if (row.kind == catalogKind && rt::TextEquals(row.name, name))
          AddAll(out, kind, name, u"Record Source", SourceObjectNames(row.source));
      forms::FormLayout layout;
      std::u16string message;
      bool loaded = false;
      Try([&] {
        // The side file first, as the form loader reads it, then the stored
        // layout; a form's read leaves no trace in the loader's state.
        loaded = forms::LoadFormFromAppStore(&db, name, isForm ? u"Form" : u"Report", layout, message) ||
                 (isForm ? LoadLayoutKeepingLoaderState(s.session, name, layout) : forms::ReadReportLayout(s.session,
                     name, layout, message));
      });
      // An unreadable layout does not lose the object: the record source from the catalog has
      // already been added.
      if (!loaded) continue;
      // Collected apart so that it can be compared with the catalog's entries before it joins
      // them.
      std::vector<ObjectReference> found;
      CollectLayout(kind, name, layout, found);
      for (ObjectReference& r : found) {
        // The same name at the same place is listed once, as when catalog and layout both give the
        // record source. The same name at another place stays, because it is a separate link.
        bool known = false;
        for (size_t i = first; i < out.size(); ++i)
          known = known || (out[i].place == r.place && rt::TextEquals(out[i].referenced, r.referenced));
        if (!known) out.push_back(std::move(r));
      }
    }
  }
}

}  // namespace

// The order of these calls is the order of the result: queries, lookup fields, forms, then
// reports. The expected dependency reports in the tests list their lines in this order.
std::vector<ObjectReference> CollectObjectReferences(ShellState& s, objects::Database& db) {
  std::vector<ObjectReference> out;
  CollectQueries(db, out);
  CollectLookupFields(s, db, out);
  CollectDocuments(s, db, out);
  return out;
}

}  // namespace classic
