// Opening a form in Form View: from its catalog definition or stored layout
// (OpenFormFromCatalog), by DoCmd.OpenForm with a WHERE condition
// (DoCmdOpenForm), and the record source open both use (OpenRecordSource).
#include "classic/shell/form_opening.h"

#include <QListWidget>

#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "classic/formview/form_view_area.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "shell_core/current_rows.h"
#include "engine/sql/sql_clauses.h"
#include "engine/objects/recordset.h"
#include "forms/auto_form.h"
#include "forms/layout_loader.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic {

namespace {

// A text shorter than the prefix never matches. The comparison goes through rt::TextEquals, so it
// follows that function's rules on case.
bool StartsFolded(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && rt::TextEquals(text.substr(0, prefix.size()), prefix);
}

// The pieces are views into text, so the string behind it must outlive them and stay unchanged.
// The loop runs one step past the last character to push the final piece, so there is at least one
// piece even for an empty text, and "a||b" gives "a", "" and "b".
std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

std::u16string ParseButtonItem(std::u16string_view definition) {
  // Both spellings are seven characters long, hence the 7: "Button= Go " gives "Go". The first
  // matching item wins, even when its value is blank.
  for (std::u16string_view item : SplitAt(definition, u'|'))
    if (StartsFolded(item, u"Button=") || StartsFolded(item, u"Button:")) return rt::Trim(item.substr(7));
  return {};
}

namespace {

// Where the statement's WHERE and the first clause after it start (top
// level: outside quotes, brackets, parentheses and comments), npos for none.
struct ClauseCut {
  // Both are offsets from 0 into the scanned text, and npos is larger than any real offset, which
  // lets CutClauses take the smaller value without a special case.
  size_t where = std::u16string::npos, rest = std::u16string::npos;
};
ClauseCut CutClauses(std::u16string_view sql) {
  ClauseCut cut;
  // ScanSqlText counts positions from 1 and gives 0 for no match, so one is taken off to get an
  // offset.
  if (const int32_t at = sql::SqlParser::ScanSqlText(sql, u"WHERE")) cut.where = size_t(at - 1);
  for (std::u16string_view keyword : {u"GROUP", u"HAVING", u"ORDER"}) {
    const int32_t at = sql::SqlParser::ScanSqlText(sql, keyword);
    // Keeps the earliest of the three clauses. With GROUP at offset 30 and ORDER at 50, rest stays
    // 30, so all that follows the condition is carried over in one piece.
    if (at > 0 && size_t(at - 1) < cut.rest) cut.rest = size_t(at - 1);
  }
  return cut;
}

}  // namespace

std::u16string FilteredSourceSql(std::u16string_view recordSource, std::u16string_view condition) {
  std::u16string src = rt::Trim(recordSource);
  // Each character is replaced by exactly one blank, so line breaks and tabs no longer stand
  // between the clauses. The second trim then drops blanks this made at the ends.
  for (char16_t& c : src)
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  src = rt::Trim(src);
  // The semicolon has to go before anything is appended, or the added WHERE would follow the end
  // of the statement. One is put back at the end of every result.
  if (!src.empty() && src.back() == u';') src = rt::Trim(std::u16string_view(src).substr(0, src.size() - 1));
  const std::u16string added = u"(" + std::u16string(condition) + u")";
  // Text that is not SQL is taken as one table or query name, so it is quoted whole and needs no
  // clause search.
  if (!IsSqlText(src)) return u"SELECT * FROM " + QuoteSqlName(src) + u" WHERE " + added + u";";
  // The engine takes no SELECT as a FROM source, so the condition joins the
  // statement's own WHERE, each side in parentheses: an OR in either cannot
  // widen the other.
  const ClauseCut cut = CutClauses(src);
  // Without a later clause the statement's end serves as the cut, which leaves rest empty. "SELECT
  // * FROM T ORDER BY b" has ORDER at offset 16, so head is "SELECT * FROM T", rest is "ORDER BY
  // b", and a condition c gives "SELECT * FROM T WHERE (c) ORDER BY b;".
  const size_t restAt = cut.rest == std::u16string::npos ? src.size() : cut.rest;
  std::u16string head = rt::Trim(std::u16string_view(src).substr(0,
                                                                 cut.where == std::u16string::npos ? restAt : cut.where));
  const std::u16string rest = rt::Trim(std::u16string_view(src).substr(restAt));
  std::u16string sql = head + u" WHERE ";
  if (cut.where != std::u16string::npos)
    sql += u"(" + rt::Trim(std::u16string_view(src).substr(cut.where + 6, restAt - cut.where - 6)) + u") AND ";
  sql += added;
  if (!rest.empty()) sql += u" " + rest;
  return sql + u";";
}

bool ParseFormReference(std::u16string_view reference, FormReference& out) {
  // Clears what an earlier call left and puts kind back to PROMPT, which the last branch relies on
  // without setting it.
  out = FormReference{};
  std::u16string text = rt::Trim(reference);
  if (text.empty()) return false;
  // The replacements bring the call and dot forms to one form with "!" between the names.
  // Forms("Orders").Controls("ID") becomes Forms!"Orders").Controls("ID"), then Forms!Orders.ID
  // once the calls, parentheses and quotes are gone, and at last Forms!Orders!ID.
  rt::ReplaceAll(text, u"[", u"");
  rt::ReplaceAll(text, u"]", u"");
  rt::ReplaceAll(text, u"Forms(", u"Forms!");
  for (std::u16string_view gone : {u"Controls(", u")", u"\"", u"'"}) rt::ReplaceAll(text, gone, u"");
  if (StartsFolded(text, u"Forms.")) text = u"Forms!" + text.substr(6);
  // Dots turn into separators only in a Forms reference, so a prompt text such as "Rate 1.5" keeps
  // its dot.
  if (StartsFolded(text, u"Forms!")) rt::ReplaceAll(text, u".", u"!");
  // The pieces point into text, which must not be changed from here on.
  const std::vector<std::u16string_view> pieces = SplitAt(text, u'!');
  const size_t n = pieces.size();
  const std::u16string first = rt::UpperCase(rt::Trim(pieces[0]));
  if (n >= 3 && first == u"FORMS") {
    out.kind = u"FORM";
    out.formName = rt::Trim(pieces[1]);
    // Four names mean a control inside a subform: Forms!Main!Lines!Qty gives form Main, subform
    // Lines and control Qty. With three names the last is the control and subformName stays empty.
    if (n >= 4) {
      out.subformName = rt::Trim(pieces[2]);
      out.controlName = rt::Trim(pieces[3]);
    } else {
      out.controlName = rt::Trim(pieces[2]);
    }
    return true;
  }
  if (n >= 2 && first == u"TEMPVARS") {
    out.kind = u"TEMPVAR";
    out.controlName = rt::Trim(pieces[1]);
    return true;
  }
  // What reaches this point keeps the kind PROMPT, including a Forms reference with fewer than
  // three pieces, such as Forms!Orders.
  out.controlName = text;
  return true;
}

void SelectActiveForm(ShellState& shell, const std::u16string& formName) {
  ShellState& s = shell;
  s.activeFormName = formName;
  // A name that is not blank leaves the button fields as they were, so setting them for the new
  // form is up to the caller.
  if (rt::Trim(formName).empty()) {
    s.formButtonName.clear();
    s.formButtonCaption.clear();
  }
}

// Hands the shared opener the window's own ways to open a datasheet and to run SQL. The call is
// qualified because this member hides the free function of the same name.
bool FormViewArea::OpenRecordSource(const std::u16string& source, std::u16string& errorText) {
  RecordSourceOpeners openers;
  openers.datasheet = [this](const std::u16string& s, std::u16string& e) { return form_.OpenDatasheet(s, e); };
  openers.sqlText = [this](const std::u16string& s, std::u16string& e) { return form_.RunSqlToResultView(s, e); };
  openers.afterOpen = [this] { TakeShellRecordset(); };
  return classic::OpenRecordSource(form_.shell, source, errorText, openers);
}

// Fills runtime_.FormViewLayout by one of three routes: the stored layout, a bare automatic layout
// for a native design form, or an automatic layout over the opened rows. The loaded flag is down
// while the layout changes and is raised on all three routes, so it does not tell success; the
// result does.
bool FormViewArea::OpenFormFromCatalog(const std::u16string& formName, const std::u16string& definition,
                                       const std::u16string& recordSource) {
  runtime_.FormViewLayoutLoaded = false;
  runtime_.FormViewObjectKey = u"FORM|" + rt::UpperCase(formName);
  const bool native = StartsFolded(definition, u"NativeDesignForm|");
  bool result = false;
  std::u16string errorText;
  bool loaded = false;
  rt::ErrState ignored;
  // loaded starts as false, so a load that stops before giving its answer falls through to the
  // automatic layouts below.
  rt::Step(ignored, [&] { loaded = forms::LoadFormLayoutByName(form_.shell.session, formName,
                                                               runtime_.FormViewLayout, errorText); });
  if (loaded) {
    const std::u16string src = rt::Trim(runtime_.FormViewLayout.RecordSource);
    // A form may have no record source, and then no rows are opened. A source that fails to open
    // does not change the result, since the layout itself was loaded.
    if (!src.empty()) OpenRecordSource(src, errorText);
    State.FormViewReopenPending = false;
    result = true;
  } else if (HasActiveFormName(form_.shell) && native) {
    // No rows are opened here: the layout is built without a recordset or button, and the result
    // stays false.
    forms::BuildAutoFormLayout(formName, recordSource, nullptr, u"", u"", runtime_.FormViewLayout);
    runtime_.FormViewLayout.LayoutSource = u"None";
  } else {
    // The rows must be opened first, because the layout is built from the shell's current
    // recordset.
    OpenRecordSource(recordSource, errorText);
    State.FormViewReopenPending = false;
    result = forms::BuildAutoFormLayout(formName, recordSource, form_.shell.currentRecordset.get(), u"Command1",
                                        ParseButtonItem(definition), runtime_.FormViewLayout);
  }
  runtime_.FormViewLayoutLoaded = true;
  return result;
}

// Opens the form unfiltered first, because the record source to filter is known only once the
// layout is filled. The result speaks only for the filtered open: without a condition, or without
// a record source, failure stays empty and the result is true.
bool FormViewArea::LoadFormForView(const std::u16string& name, const std::u16string& whereCondition,
                                   std::u16string& failure) {
  failure.clear();
  std::u16string source, message;
  const std::u16string definition = vba::LoadObjectDefinition(form_.shell.session.classicLink, form_.shell.Database().get(), u"FORM", name, source, message);
  State.FormViewReopenPending = true;
  OpenFormFromCatalog(name, definition, source);
  const std::u16string condition = rt::Trim(whereCondition);
  const std::u16string layoutSource = rt::Trim(runtime_.FormViewLayout.RecordSource);
  if (!condition.empty() && !layoutSource.empty()) {
    // The filtered rows stand for the form's record source from now on; when
    // they cannot be opened the form shows no rows rather than all of them.
    OpenRecordSource(FilteredSourceSql(layoutSource, condition), failure);
    // The shell goes on naming the form's own source here, not the filtered statement that
    // supplied the rows.
    form_.shell.activeRecordSource = layoutSource;
    State.KeepFilteredRows = true;
  }
  State.FormViewReopenPending = false;
  return failure.empty();
}

void FormViewArea::DoCmdOpenForm(const std::u16string& formName, const std::u16string& whereCondition) {
  std::u16string name;
  for (char16_t c : formName)
    if (c != u'[' && c != u']') name += c;
  name = rt::Trim(name);
  if (name.empty()) return;
  if (QListWidget* list = form_.List(u"ObjectList")) {
    for (int i = 0; i < list->count(); ++i) {
      // The list shows forms as "[Form] Orders", so the name is compared with that prefix. A form
      // that is not listed is still opened below.
      if (rt::TextEquals(list->item(i)->text().toStdU16String(), u"[Form] " + name)) {
        list->setCurrentRow(i);
        break;
      }
    }
  }
  SelectActiveForm(form_.shell, name);
  form_.CurrentFormName = name;
  form_.UpdateRibbon(u"FORM");
  std::u16string failure;
  LoadFormForView(name, whereCondition, failure);
  // The view is shown even when the filter failed; the failure is then told in the status line.
  ShowFormView(name);
  // The flag is up only around the caption update, so it must come down again before the method
  // goes on.
  State.SuppressFormRepaint = true;
  UpdateNavigationCaption();
  State.SuppressFormRepaint = false;
  if (!failure.empty()) {
    Status(u"Form View: [" + name + u"] could not be opened via DoCmd.OpenForm: " + failure);
    return;
  }
  Status(u"Form View: [" + name + u"] opened via DoCmd.OpenForm.");
}

}  // namespace classic
