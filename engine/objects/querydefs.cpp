/*
 * Turns SQL text into query objects and runs or saves them through the owning database. Setting a
 * query's text parses its PARAMETERS clause into the query's parameter list, then writes the query
 * to the catalog if it is bound, named, not loading and already known there; appending it to the
 * collection is what saves it the first time. Opening a query hands its text and the values given
 * so far to the SQL layer. Late-bound calls arrive by name and end in the same methods as direct
 * ones. The database link is weak, so methods that need it lock it first and have a result for
 * when it is gone.
 */
#include "engine/objects/querydefs.h"

#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/sql_layer.h"

namespace objects {

namespace {

// Items without a name are held under a key no name can have, so that each
// stays in the collection and none is found by name.
std::u16string UnnamedKey(int64_t serial) { return u"\x01#" + rt::Utf8ToUtf16(std::to_string(serial)); }
// One counter serves parameters and queries alike, so the first two unnamed items get keys ending
// in "#1" and "#2" whichever collection they go to.
int64_t NextUnnamedSerial() {
  static int64_t n = 0;
  return ++n;
}

// The full-width space U+3000 counts as a blank too, so a keyword followed by one is still
// recognised.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\u3000' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Only the text is folded, so the prefix must be passed in upper case. The end of the word is not
// checked: callers test the next character themselves.
bool StartsWithUpper(std::u16string_view text, std::u16string_view upperPrefix) {
  return text.size() >= upperPrefix.size() && rt::UpperCase(text.substr(0, upperPrefix.size())) == upperPrefix;
}

// Splits at commas outside quotes, brackets and parentheses; items trimmed.
std::vector<std::u16string> SplitDeclarations(std::u16string_view text) {
  // "a Decimal(10,2), [b,c] Text" gives two items, "a Decimal(10,2)" and "[b,c] Text": the first
  // comma sits at depth 1 and the one in the name is inside brackets.
  std::vector<std::u16string> out;
  std::u16string cur;
  int depth = 0;
  char16_t quote = 0;
  bool bracket = false;
  for (char16_t c : text) {
    // An open quote is tested before everything else, so brackets and commas inside it are plain
    // text. A doubled quote closes and reopens at once, which leaves the state unchanged.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (bracket) {
      if (c == u']') bracket = false;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'[') {
      bracket = true;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      // An unmatched ")" is ignored; a negative depth would stop later commas from splitting.
      if (depth > 0) --depth;
    } else if (c == u',' && depth == 0) {
      out.push_back(rt::Trim(cur));
      cur.clear();
      // Skips the append below, so the comma ends up in neither item.
      continue;
    }
    cur += c;
  }
  // The last item has no comma after it. An empty text therefore yields one empty item, which the
  // parser skips.
  out.push_back(rt::Trim(cur));
  return out;
}

}  // namespace

// ---- Parameter types and declarations ----

int32_t ParameterTypeCode(std::u16string_view typeText) {
  // The tests below compare prefixes, so a size such as "(50)" does no harm, but their order
  // matters: a longer word must be tested before a shorter one that begins it.
  const std::u16string t = rt::UpperCase(rt::Trim(typeText));
  auto starts = [&](std::initializer_list<std::u16string_view> words) {
    for (auto w : words)
      if (t.compare(0, w.size(), w) == 0) return true;
    return false;
  };
  // Searched anywhere in the text, unlike the rest, so that "Long AutoIncrement" is found as well.
  if (t.find(u"AUTOINCREMENT") != std::u16string::npos || t.find(u"COUNTER") != std::u16string::npos) return 4;
  if (starts({u"BIGINT"})) return 19;
  if (starts({u"DECIMAL", u"NUMERIC", u"DEC", u"NUM"})) return 16;
  if (starts({u"BYTE", u"TINYINT"})) return 2;
  // Must stay ahead of the INT test below: "INTEGER" is 3 while "INT" is 4.
  if (starts({u"INTEGER", u"SHORT", u"SMALLINT"})) return 3;
  // LONGBINARY and LONGTEXT also begin with LONG; they are let through here to reach 11 and 12
  // further down.
  if ((starts({u"LONG"}) && !starts({u"LONGBINARY", u"LONGTEXT"})) || starts({u"INT"})) return 4;
  if (starts({u"SINGLE", u"REAL"})) return 6;
  if (starts({u"DOUBLE", u"FLOAT"})) return 7;
  if (starts({u"CURRENCY", u"MONEY"})) return 5;
  if (starts({u"DATE", u"DATETIME", u"TIME", u"TIMESTAMP"})) return 8;
  if (starts({u"YESNO", u"BIT", u"BOOLEAN"})) return 1;
  if (starts({u"GUID", u"UNIQUEIDENTIFIER"})) return 15;
  if (starts({u"LONGBINARY", u"OLEOBJECT", u"IMAGE", u"BLOB"})) return 11;
  if (starts({u"BINARY", u"VARBINARY"})) return 9;
  if (starts({u"MEMO", u"LONGTEXT"})) return 12;
  return 10;
}

std::vector<std::pair<std::u16string, int32_t>> ParseParameterDeclarations(std::u16string_view sqlText) {
  std::vector<std::pair<std::u16string, int32_t>> out;
  const std::u16string text = rt::Trim(sqlText);
  // "PARAMETERS" is 10 characters long, so text[10] is the one after it and must be blank:
  // "PARAMETERSX a Long;" declares nothing. The size test comes first to keep that index in range.
  if (!StartsWithUpper(text, u"PARAMETERS") || text.size() <= 10 || !IsBlank(text[10])) return out;
  // The clause ends at the first ";" outside quotes and brackets.
  size_t end = std::u16string::npos;
  char16_t quote = 0;
  bool bracket = false;
  for (size_t i = 11; i < text.size() && end == std::u16string::npos; ++i) {
    const char16_t c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (bracket) {
      if (c == u']') bracket = false;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'[') {
      bracket = true;
    } else if (c == u';') {
      end = i;
    }
  }
  // Without a closing ";" the clause has no known end, so nothing is declared rather than taking
  // the statement itself for declarations.
  if (end == std::u16string::npos) return out;
  // In "PARAMETERS a Long; SELECT 1" the ";" is at 17, so 17 - 11 = 6 characters, "a Long", are
  // split. The scan starts at 11, so the length cannot go below zero.
  for (const std::u16string& decl : SplitDeclarations(std::u16string_view(text).substr(11, end - 11))) {
    // A stray or trailing comma, or an empty clause, gives an empty item; skipping it also keeps
    // decl[0] valid.
    if (decl.empty()) continue;
    std::u16string name, type;
    if (decl[0] == u'[') {
      // A bracketed name may hold blanks, so it ends at "]" and keeps both brackets: "[Start Date]
      // DateTime" is cut at 12, leaving "DateTime" as the type.
      const size_t close = decl.find(u']');
      const size_t cut = close == std::u16string::npos ? decl.size() : close + 1;
      name = decl.substr(0, cut);
      type = rt::Trim(std::u16string_view(decl).substr(cut));
    } else {
      // A plain name ends at its first blank. With no type after it the type text is empty and the
      // code becomes 10.
      size_t cut = 0;
      while (cut < decl.size() && !IsBlank(decl[cut])) ++cut;
      name = decl.substr(0, cut);
      type = rt::Trim(std::u16string_view(decl).substr(cut));
    }
    out.emplace_back(name, ParameterTypeCode(type));
  }
  return out;
}

// ---- Parameter / Parameters ----

rt::Variant Parameter::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Parameter>;
  // Built on the first call and shared by all parameters, so the lambdas take the object as an
  // argument instead of capturing it. Setters read the new value from the last argument.
  static const M table(u"Value", {
      M::Prop(u"Name", [](Parameter& p, rt::Args) -> rt::Variant { return p.Name; },
              [](Parameter& p, rt::Args a) { p.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"Type", [](Parameter& p, rt::Args) -> rt::Variant { return p.Type; },
              [](Parameter& p, rt::Args a) { p.Type = rt::ToLong(a.back().value()); }),
      M::Prop(u"Value", [](Parameter& p, rt::Args) -> rt::Variant { return p.Value; },
              [](Parameter& p, rt::Args a) { p.Value = a.back().value(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

void Parameters::Append(const std::shared_ptr<Parameter>& p) {
  if (!p) rt::Raise(91, Source(u"Append"));
  if (p->Name.empty()) items_.AddNew(UnnamedKey(NextUnnamedSerial()), p);
  else items_.Append(p->Name, p);
}

void Parameters::AppendItem(const rt::Variant& item) {
  // A plain value and Nothing both raise 91; an object of another class raises 13 below.
  if (!item.isObject() || item.isNothing()) rt::Raise(91, Source(u"Append"));
  auto p = std::dynamic_pointer_cast<Parameter>(item.object());
  if (!p) rt::Raise(13, Source(u"Append"));
  Append(p);
}

rt::Variant Parameters::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  // Count, Item and Append only: a parameter list has no Delete.
  if (rt::TextEquals(name, u"Delete")) rt::Raise(438, u"Parameters");
  return EngineCollection::Invoke(name, kind, args);
}

// ---- QueryDef ----

void PersistQueryDefToCatalog(Database& db, QueryDef& q) {
  // Appending a query comes through here too, so a missing SQL layer is reported with the source
  // "QueryDef.SQL" in that case as well.
  RequireSqlLayer(db.Sql, 3251, u"QueryDef.SQL").PersistQueryDef(db, q);
}

void QueryDef::Bind(const std::shared_ptr<Database>& db, bool loading) {
  // Held weakly, so a query never keeps its database alive.
  db_ = db;
  IsLoading = loading;
}

std::shared_ptr<objects::Parameters> QueryDef::GetParameters() {
  // Created once and then refilled in place by SetSQL, so a caller holding the list sees the
  // declarations of each new text.
  if (!parameters_) parameters_ = std::make_shared<objects::Parameters>();
  return parameters_;
}

void QueryDef::SetSQL(const std::u16string& text) {
  // Stored before anything that can raise, so a failed catalog write leaves the query with the new
  // text.
  SQL = text;
  // The declared parameters of the new text, keeping values already given.
  auto params = GetParameters();
  // The old parameters must be copied out before Clear, or their values would be lost with them.
  std::vector<std::shared_ptr<Parameter>> old;
  for (const auto& p : params->items()) old.push_back(p);
  params->Clear();
  for (const auto& [name, type] : ParseParameterDeclarations(text)) {
    auto p = std::make_shared<Parameter>();
    p->Name = name;
    p->Type = type;
    // Names are compared as declared, brackets included. Only the value is carried over,
    // unconverted, even if the new text declares another type.
    for (const auto& o : old)
      if (rt::TextEquals(o->Name, name)) p->Value = o->Value;
    params->Append(p);
  }

  auto db = db_.lock();
  // Each test stands for a query with no catalog entry to update: no database, still being filled
  // by the reader, or a blank name.
  if (!db || IsLoading || rt::Trim(Name).empty()) return;
  if (!db->HasQueryName(Name)) return;  // not saved yet: Append or CreateQueryDef saves it
  PersistQueryDefToCatalog(*db, *this);
}

int32_t QueryDef::QueryType() const {
  if (Type != 0) return Type;
  // A data-definition text reports 96, so that callers that cannot show such
  // a query (the designer) know it without parsing it.
  std::u16string text = rt::Trim(SQL);
  // A PARAMETERS clause is stepped over first, so "PARAMETERS a Long; DROP TABLE x" reports 96.
  // Without a ";" nothing is left to look at and the result is 0.
  if (StartsWithUpper(text, u"PARAMETERS")) {
    const size_t semi = text.find(u';');
    text = semi == std::u16string::npos ? std::u16string() : rt::Trim(std::u16string_view(text).substr(semi + 1));
  }
  // The keyword must be followed by a blank, so neither "CREATED" nor a bare "DROP" counts.
  for (std::u16string_view word : {u"CREATE", u"ALTER", u"DROP"})
    if (StartsWithUpper(text, word) && text.size() > word.size() && IsBlank(text[word.size()])) return 96;
  return 0;
}

std::vector<std::pair<std::u16string, rt::Variant>> QueryDef::ParameterValues() {
  std::vector<std::pair<std::u16string, rt::Variant>> out;
  if (!parameters_) return out;
  // Parameters without a value are listed too, as Empty; OpenRecordset filters them from its own
  // copy.
  for (const auto& p : parameters_->items()) out.emplace_back(p->Name, p->Value);
  return out;
}

int32_t QueryDef::RecordsAffected() const {
  auto db = db_.lock();
  // Read from the database at each call and not kept per query: two queries on one database report
  // the same number.
  return db ? db->RecordsAffected : 0;
}

void QueryDef::Execute(const rt::Variant& options) {
  auto db = db_.lock();
  if (!db) return;
  std::vector<rt::Arg> args{rt::Arg(rt::Variant(SQL)), rt::Arg(options)};
  db->Execute(rt::Args(args));
}

rt::Variant QueryDef::OpenRecordset(const rt::Variant& type, const rt::Variant& options) {
  auto db = db_.lock();
  if (!db) return rt::Variant(rt::ObjectPtr(NewRecordset()));
  // On this path the type and options arguments are not used; they matter only to the fallback
  // below.
  if (SqlLayer* sql = db->Sql) {
    // A parameter never given a value passes no value: the statement then
    // names it as the unknown it is, as the same text run alone does.
    auto values = ParameterValues();
    std::erase_if(values, [](const auto& p) { return p.second.isEmpty(); });
    return sql->OpenWithParameters(*db, SQL, &values);
  }
  std::vector<rt::Arg> args{rt::Arg(rt::Variant(SQL)), rt::Arg(type), rt::Arg(options)};
  return db->OpenRecordset(rt::Args(args));
}

std::shared_ptr<objects::Fields> QueryDef::GetFields() {
  auto db = db_.lock();
  // Each call opens the query anew to learn its columns. Only rt::Error is caught, so other
  // exceptions still reach the caller.
  if (db && !rt::Trim(SQL).empty()) {
    try {
      rt::Variant v = OpenRecordset(rt::Missing(), rt::Missing());
      if (v.isObject() && !v.isNothing())
        if (auto rs = std::dynamic_pointer_cast<Recordset>(v.object())) {
          if (auto f = rs->GetFields()) return f;
        }
    } catch (const rt::Error&) {
      // The query cannot run now: the select list gives the names.
    }
  }
  auto fields = std::make_shared<objects::Fields>();
  SqlLayer* sql = db ? db->Sql : nullptr;
  if (!sql) return fields;
  std::vector<std::u16string> names;
  try {
    names = sql->QueryColumnNames(SQL);
  } catch (const rt::Error&) {
    // A text that cannot be read either gives an empty collection, not an error.
    return fields;
  }
  for (const auto& n : names) {
    auto f = std::make_shared<Field>();
    // The count before Append serves as the position: 0 for the first name, 1 for the second.
    f->InitField(n, 10, 255, fields->items().Count(), false, Name);
    fields->items().Append(n, f);
  }
  return fields;
}

rt::Variant QueryDef::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<QueryDef>;
  // Assigning SQL goes through SetSQL, so a late-bound caller also refreshes the parameters and
  // saves the query. Type stores the raw value but reads through QueryType, so setting 0 brings
  // back the computed answer.
  static const M table(u"Name", {
      M::Prop(u"Name", [](QueryDef& q, rt::Args) -> rt::Variant { return q.Name; },
              [](QueryDef& q, rt::Args a) { q.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"Type", [](QueryDef& q, rt::Args) -> rt::Variant { return q.QueryType(); },
              [](QueryDef& q, rt::Args a) { q.Type = rt::ToLong(a.back().value()); }),
      M::Prop(u"Connect", [](QueryDef& q, rt::Args) -> rt::Variant { return q.Connect; },
              [](QueryDef& q, rt::Args a) { q.Connect = rt::ToText(a.back().value()); }),
      M::Prop(u"ReturnsRecords", [](QueryDef& q, rt::Args) -> rt::Variant { return q.ReturnsRecords; },
              [](QueryDef& q, rt::Args a) { q.ReturnsRecords = rt::ToBoolean(a.back().value()); }),
      M::Prop(u"SQL", [](QueryDef& q, rt::Args) -> rt::Variant { return q.SQL; },
              [](QueryDef& q, rt::Args a) { q.SetSQL(rt::ToText(a.back().value())); }),
      M::Get(u"Parameters", [](QueryDef& q, rt::Args) -> rt::Variant { return rt::ObjectPtr(q.GetParameters()); }),
      M::Get(u"Fields", [](QueryDef& q, rt::Args) -> rt::Variant { return rt::ObjectPtr(q.GetFields()); }),
      M::Get(u"RecordsAffected", [](QueryDef& q, rt::Args) -> rt::Variant { return q.RecordsAffected(); }),
      M::Sub(u"Execute", [](QueryDef& q, rt::Args a) { q.Execute(rt::OptionalArg(a, 0)); }),
      M::Method(u"OpenRecordset",
                [](QueryDef& q, rt::Args a) -> rt::Variant {
                  return q.OpenRecordset(rt::OptionalArg(a, 0), rt::OptionalArg(a, 1));
                }),
      M::Sub(u"Close", [](QueryDef& q, rt::Args) { q.Close(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

// ---- QueryDefs ----

void QueryDefs::AddLoaded(const std::shared_ptr<QueryDef>& q) {
  if (!q) return;
  // A query listed in a database's collection runs against that database.
  if (!q->GetDatabase())
    if (auto db = db_.lock()) q->Bind(db, q->IsLoading);
  // A query that already has a database keeps it; the binding above only fills a gap and leaves
  // IsLoading as it was.
  if (q->Name.empty()) items_.AddNew(UnnamedKey(NextUnnamedSerial()), q);
  else items_.Append(q->Name, q);
}

void QueryDefs::Append(const std::shared_ptr<QueryDef>& q) {
  if (!q) return;
  // Added before the save, and binding happens here, so the writer receives a query that already
  // knows its database.
  AddLoaded(q);
  auto db = db_.lock();
  if (!db || rt::Trim(q->Name).empty()) return;
  PersistQueryDefToCatalog(*db, *q);
}

void QueryDefs::AppendItem(const rt::Variant& item) {
  // Nothing is silently ignored here, whereas Parameters raises 91 for it.
  if (item.isNothing()) return;
  if (!item.isObject()) rt::Raise(13, Source(u"Append"));
  auto q = std::dynamic_pointer_cast<QueryDef>(item.object());
  if (!q) rt::Raise(13, Source(u"Append"));
  Append(q);
}

void QueryDefs::Delete(const std::u16string& name) {
  // A query stored only in the catalog has no item yet: its rows still go.
  rt::IgnoreErrors(u"a name the collection has not loaded", [&] { items_.Delete(rt::Trim(name)); });
  // The collection's item is removed before this point, so without a database the deletion still
  // takes effect in memory.
  auto db = db_.lock();
  if (!db) return;
  // A failed catalog delete reaches the caller: the query would come back at
  // the next open.
  db->DeleteQueryCatalogRows(name);
}

// The index is always taken as a name: the number 0 looks for a query called "0", not for the
// first one.
void QueryDefs::DeleteItem(const rt::Variant& index) { Delete(rt::ToText(index)); }

rt::Variant QueryDefs::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  // Handled before the base class sees the name; it reloads nothing and returns an empty value.
  if (rt::TextEquals(name, u"Refresh")) {
    Refresh();
    return rt::Variant();
  }
  return EngineCollection::Invoke(name, kind, args);
}

}  // namespace objects
