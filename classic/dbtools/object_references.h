// What the objects of a database really reference: the tables and queries a
// saved query reads or writes (its SQL tokenized, not searched as text), a
// form's or report's record source, its controls' row sources, control
// source expressions and subforms, and the row sources of the tables' lookup
// fields. The dependency report of the Database Tools is built on these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Database;
}

namespace classic {

struct ShellState;

// The object names a SQL text or an expression refers to, without brackets,
// each once (case ignored) in order of first appearance: every source after
// FROM and JOIN (in subqueries and parenthesised joins too, and each item of
// a FROM list), the target of INTO, UPDATE and TABLE, the domain a domain
// aggregate names in its quoted second argument (DLookup("x", "Orders")),
// and the form or report of a Forms!Name or Reports!Name reference. Comments
// are left out; field names, aliases and literals never count.
std::vector<std::u16string> ReferencedObjectNames(std::u16string_view text);

// The objects a record source or row source names: the references of SQL
// text, the name itself (brackets removed) for a plain name, nothing for an
// empty text or a value list ("a;b;c").
std::vector<std::u16string> SourceObjectNames(std::u16string_view source);

enum class DependentKind { Table, Query, Form, Report };

// One use of an object by another.
struct ObjectReference {
  DependentKind kind = DependentKind::Query;  // what the dependent object is
  std::u16string dependent;                   // its name
  std::u16string place;                       // where it names the object ("" for a query's SQL)
  std::u16string referenced;                  // the name it uses, brackets removed
};

// "Table", "Query", "Form" or "Report".
std::u16string_view DependentKindName(DependentKind kind);

// Every reference of the open database's user tables (lookup fields: the
// RowSource property, else the field's hidden "~sq_c" row-source query),
// saved queries (temporary "~" ones left out), forms and reports (the
// catalog's record source and the stored layout's record source, row
// sources, control sources beginning with "=" and subform source objects).
// An object that cannot be read adds nothing; never raises.
std::vector<ObjectReference> CollectObjectReferences(ShellState& shell, objects::Database& db);

}  // namespace classic
