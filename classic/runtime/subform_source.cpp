/*
 * Turns a subform's Source Object text and its two link lists into an open recordset.
 * BuildSubformChildQuery drives the work: ValidateSubformSource gives the record source, asking
 * FindFormRecordSource when the name may be a form, the link values are read from the parent's
 * current record, and BuildChildQuerySql writes the statement that is opened. A step that fails
 * ends the chain with a message, whereas a linked subform whose parent has no current record, or a
 * Null link value, gets a query without rows.
 */
#include "classic/runtime/subform_source.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/database.h"
#include "forms/layout_loader.h"
#include "forms/stored_layout.h"
#include "vba/session.h"
#include "vba/storage_sql.h"
#include "vba/session.h"

namespace classic {

namespace {

// Opens sql on the database with errors swallowed: Nothing when it fails.
rt::Variant TryOpen(objects::Database& db, const std::u16string& sql) {
  rt::ErrState st;
  return rt::StepOr(st, rt::Variant(rt::ObjectPtr()), [&] {
    rt::Arg args[] = {rt::Variant(sql)};
    return db.OpenRecordset(args);
  });
}

void CloseQuietly(const rt::Variant& rs) {
  rt::ErrState st;
  rt::Step(st, [&] { late::Call(rs, u"Close"); });
}

// A recordset that cannot be asked counts as being at its end, so callers treat it as having no
// rows.
bool AtEnd(const rt::Variant& rs) {
  rt::ErrState st;
  return rt::StepOr(st, true, [&] { return late::Flag(rs, u"EOF"); });
}

}  // namespace

bool LoadLayoutKeepingLoaderState(vba::Session& session, std::u16string_view name, forms::FormLayout& layout) {
  // Copied before the load and put back after it, whether or not the load succeeded; Step keeps a
  // raised error from skipping the restore.
  const vba::LayoutLoadNote saved = session.layoutLoad;
  std::u16string error;
  bool ok = false;
  rt::ErrState st;
  rt::Step(st, [&] { ok = forms::LoadFormLayout(session, name, layout, error); });
  session.layoutLoad = saved;
  return ok && !st.failed();
}

std::u16string FindFormRecordSource(vba::Session& session, std::u16string_view formName, bool& found,
                                    bool namedAsForm) {
  found = false;
  std::u16string result;
  const objects::DatabasePtr db = session.Database();
  if (!db || formName.empty()) return result;
  const std::u16string e = vba::SqlTextLiteral(formName);

  // A catalog row settles the search even when its source is Null, blank or unreadable: found
  // stays true and the result is empty, so the later lookups are not tried.
  rt::Variant rs = TryOpen(
      *db, u"SELECT [SourceName] FROM [_Quorindale_Objects] WHERE [ObjType] = 'FORM' AND [ObjName] = " + e + u";");
  if (late::IsSet(rs)) {
    if (!AtEnd(rs)) {
      found = true;
      rt::ErrState st;
      rt::Step(st, [&] {
        const rt::Variant v = late::FieldValue(rs, rt::Variant(int32_t{0}));
        if (!v.isNull()) result = rt::ToText(v);
      });
    }
    CloseQuietly(rs);
  }
  if (found) return result;

  rs = TryOpen(*db, u"SELECT [Name] FROM [MSysObjects] WHERE [Type] = -32768 AND [Name] = " + e + u";");
  // A query that failed to open is kept apart from one that ran without rows. Only the second
  // proves that the form list lacks the name and ends the search.
  const bool queryRan = late::IsSet(rs);
  const bool formExists = queryRan && !AtEnd(rs);
  if (queryRan) CloseQuietly(rs);
  if (queryRan && !formExists) return {};
  // With no readable form list, a bare name that belongs to a table or query is left to the caller
  // as such. A name written with "Form." goes on to the layout regardless.
  if (!queryRan && !namedAsForm && forms::TableOrQueryExists(session, formName)) return {};

  forms::FormLayout layout;
  if (LoadLayoutKeepingLoaderState(session, formName, layout)) {
    found = true;
    result = layout.RecordSource;
  }
  return result;
}

std::u16string ValidateSubformSource(vba::Session& session, std::u16string_view sourceObject, std::u16string& message) {
  // Each path that returns an empty source sets message, and each path that returns a name or
  // statement leaves it empty.
  message.clear();
  const std::u16string t = rt::Trim(sourceObject);
  const std::u16string u = rt::UpperCase(t);
  if (t.empty()) {
    message = u"Subform has no Source Object.";
    return {};
  }
  // The prefix is compared in upper case but the name is cut from the original text, so its case
  // survives. Both prefixes are six characters long. Whether the table or query exists is not
  // checked here; a wrong name fails when the child query is opened.
  if (u.starts_with(u"TABLE.") || u.starts_with(u"QUERY.")) {
    std::u16string n = rt::Trim(std::u16string_view(t).substr(6));
    if (n.empty()) message = u"Subform Source Object [" + t + u"] names no table or query.";
    return n;
  }
  const bool namedAsForm = u.starts_with(u"FORM.");
  const std::u16string n = namedAsForm ? rt::Trim(std::u16string_view(t).substr(5)) : t;
  if (n.empty()) {
    message = u"Subform Source Object [" + t + u"] names no form.";
    return {};
  }
  bool found = false;
  const std::u16string r = FindFormRecordSource(session, n, found, namedAsForm);
  if (found) {
    std::u16string rs = rt::Trim(r);
    if (rs.empty()) message = u"Subform form [" + n + u"] has no Record Source.";
    return rs;
  }
  // Forms take precedence over tables and queries for a bare name; a "Form." name never falls back
  // to a table.
  if (!namedAsForm && forms::TableOrQueryExists(session, n)) return n;
  message = u"Subform Source Object [" + t + u"] was not found.";
  return {};
}

std::vector<std::u16string> SplitLinkFields(std::u16string_view listText) {
  std::vector<std::u16string> names;
  const std::u16string t = rt::Trim(listText);
  if (t.empty()) return names;
  size_t start = 0;
  while (true) {
    // The text is cut at every semicolon before brackets are looked at, so " [Order ID] ; Line;;"
    // gives "Order ID" and "Line", the empty pieces being dropped.
    const size_t semi = t.find(u';', start);
    std::u16string piece = rt::Trim(
        std::u16string_view(t).substr(start, semi == std::u16string::npos ? std::u16string::npos : semi - start));
    if (piece.size() >= 2 && piece.front() == u'[' && piece.back() == u']')
      piece = rt::Trim(piece.substr(1, piece.size() - 2));
    if (!piece.empty()) names.push_back(std::move(piece));
    if (semi == std::u16string::npos) break;
    start = semi + 1;
  }
  return names;
}

std::u16string BuildChildQuerySql(std::u16string_view recordSource, std::u16string_view linkChildFields,
                                  const std::vector<rt::Variant>& masterValues) {
  std::u16string s = rt::Trim(recordSource);
  std::u16string base;
  if (IsSqlText(s)) {
    // The statement becomes a subquery in parentheses, where a closing semicolon would end it too
    // early. Semicolons and blanks are removed together because they can alternate, as in ";\r\n".
    while (!s.empty() &&
           (s.back() == u';' || s.back() == u' ' || s.back() == u'\r' || s.back() == u'\n' || s.back() == u'\t'))
      s.pop_back();
    base = u"SELECT * FROM (" + s + u") AS [_c]";
  } else {
    base = u"SELECT * FROM " + QuoteSqlName(s);
  }
  const std::vector<std::u16string> child = SplitLinkFields(linkChildFields);
  if (child.empty()) return base;
  if (masterValues.size() != child.size()) return base + u" WHERE 1 = 0";
  std::u16string terms;
  for (size_t i = 0; i < child.size(); ++i) {
    bool isNull = false;
    const std::u16string literal = FormatSqlLiteral(masterValues[i], isNull);
    // Comparing with Null matches no row, so one Null value decides the whole condition. The query
    // still opens, with its columns and no rows.
    if (isNull) return base + u" WHERE 1 = 0";
    if (i > 0) terms += u" AND ";
    terms += QuoteSqlName(child[i]) + u" = " + literal;
  }
  return base + u" WHERE " + terms;
}

rt::Variant BuildSubformChildQuery(vba::Session& session, std::u16string_view sourceObject,
                                   std::u16string_view linkChildFields,
                                   std::u16string_view linkMasterFields, const rt::Variant& parentRecordset,
                                   std::u16string& errorText) {
  errorText.clear();
  const rt::Variant none{rt::ObjectPtr()};
  const objects::DatabasePtr db = session.Database();
  if (!db) {
    errorText = u"No database currently open.";
    return none;
  }
  std::u16string message;
  const std::u16string source = ValidateSubformSource(session, sourceObject, message);
  if (source.empty()) {
    errorText =
        !message.empty() ? message : u"Subform source object [" + rt::Trim(sourceObject) + u"] has no record source.";
    return none;
  }
  const std::vector<std::u16string> master = SplitLinkFields(linkMasterFields);
  const std::vector<std::u16string> child = SplitLinkFields(linkChildFields);
  if (master.size() != child.size()) {
    errorText = u"Link Master Fields (" + rt::IntToText(int64_t(master.size())) + u") and Link Child Fields (" +
                rt::IntToText(int64_t(child.size())) + u") have different field counts.";
    return none;
  }
  // Values start as Null, so a parent that is not set or stands on no record leads to the query
  // without rows instead of an error.
  std::vector<rt::Variant> values(master.size(), rt::Variant::Null());
  if (!master.empty() && late::IsSet(parentRecordset)) {
    rt::ErrState st;
    bool outside = true;
    // A failure while asking for BOF or EOF counts as standing outside the records, and no field
    // is then read.
    if (!rt::Step(st, [&] { outside = late::Flag(parentRecordset, u"BOF") || late::Flag(parentRecordset, u"EOF"); }))
      outside = true;
    if (!outside) {
      for (size_t i = 0; i < master.size(); ++i) {
        try {
          values[i] = late::FieldValue(parentRecordset, rt::Variant(master[i]));
        } catch (const rt::Error& e) {
          errorText = u"Link master field [" + master[i] + u"] not found in the parent record source: " + e.description;
          return none;
        }
      }
    }
  }
  // The list sizes were compared above, so the values pair up with the child fields when the list
  // is split again.
  const std::u16string sql = BuildChildQuerySql(source, linkChildFields, values);
  try {
    rt::Arg args[] = {rt::Variant(sql)};
    return db->OpenRecordset(args);
  } catch (const rt::Error& e) {
    errorText = u"Subform query error: " + e.description;
    return none;
  }
}

}  // namespace classic
