// The Form View search: the search text as a LIKE condition over the text
// fields of the form's rows, kept as the window's datasheet filter, and the
// form's record source opened again with it.
#include "automation/error.h"
#include "automation/text.h"
#include "classic/formview/form_view_area.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/form_opening.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"

namespace classic {

// Blank text gives an empty filter, which FilterFormBySearchText takes as no filter at all. " it's
// " in mode 0 over field A becomes ([A] LIKE '*it''s*').
std::u16string BuildSearchFilter(const SearchRequest& request, const std::vector<SearchField>& fields) {
  const std::u16string text = rt::Trim(request.text);
  if (text.empty()) return {};
  // Mode 1 anchors the text at the start of the field; every other mode value matches it anywhere.
  std::u16string pattern = request.mode == 1 ? text + u"*" : u"*" + text + u"*";
  std::u16string quoted;
  for (char16_t c : pattern) {
    quoted += c;
    // The pattern stands between single quotes, so a quote inside it is doubled to keep the
    // literal from ending early.
    if (c == u'\'') quoted += u'\'';
  }
  bool product = false, supplier = false;
  std::u16string supplierName;
  std::vector<std::u16string> textFields;
  for (const SearchField& f : fields) {
    if (rt::TextEquals(f.name, u"ProductName")) product = true;
    if (rt::TextEquals(f.name, u"supplierName") || rt::TextEquals(f.name, u"Supplier")) {
      supplier = true;
      supplierName = f.name;
    }
    if (f.type == 10 || f.type == 12) textFields.push_back(f.name);
  }
  std::u16string filter;
  auto add = [&](const std::u16string& field) {
    const std::u16string term = u"(" + QuoteSqlName(field) + u" LIKE '" + quoted + u"')";
    // Each added term wraps the whole in parentheses, so the ORs stay together when the filter is
    // joined to another condition with AND.
    filter = filter.empty() ? term : u"(" + filter + u" OR " + term + u")";
  };
  // Once a product or supplier field exists, the general text fields are not used as a fallback: a
  // lone Supplier field with suppliers switched off gives an empty filter.
  if (product || supplier) {
    if (product && (request.products || !request.suppliers)) add(u"ProductName");
    if (supplier && request.suppliers && !supplierName.empty()) add(supplierName);
  } else {
    for (size_t i = 0; i < textFields.size() && i < 2; ++i) add(textFields[i]);
  }
  return filter;
}

bool FormViewArea::ApplyFormFilter(const std::u16string& filterText, bool apply, std::u16string& message) {
  message.clear();
  ShellState& s = form_.shell;
  const std::u16string source = rt::Trim(s.activeRecordSource);
  if (source.empty()) {
    message = u"No active form table or query.";
    return false;
  }
  const std::u16string filter = rt::Trim(filterText);
  // Stored before the rows are opened: the SQL branch reads it back, and the other branch passes
  // OpenDatasheet no filter of its own.
  s.datasheetFilterText = apply && !filter.empty() ? filter : u"";
  bool ok = false;
  if (IsSqlText(source)) {
    // The SQL source keeps standing for the form's rows.
    ok = form_.RunSqlToResultView(
        s.datasheetFilterText.empty() ? source : FilteredSourceSql(source, s.datasheetFilterText), message);
    s.activeRecordSource = source;
  } else {
    ok = form_.OpenDatasheet(source, message);
  }
  if (!s.currentRecordset) s.recordCount = 0;
  // Positions count from 1; 0 means there is no row to stand on.
  s.recordPosition = s.recordCount > 0 ? 1 : 0;
  TakeShellRecordset();
  return ok;
}

void FormViewArea::FilterFormBySearchText() {
  SearchRequest request{renderer_.FormViewSearchText, renderer_.SearchMatchMode, State.SearchProducts,
                        State.SearchSuppliers};
  std::vector<SearchField> fields;
  // The fields are needed only to build a condition, so a blank search skips them and goes on to
  // reopen the source unfiltered.
  if (!rt::Trim(request.text).empty()) {
    TakeShellRecordset();
    const rt::Variant rs = runtime_.GetCurrentRecordset();
    if (late::IsSet(rs)) {
      rt::ErrState ignored;
      // If reading a field fails, the filter is built from the fields gathered up to then.
      rt::Step(ignored, [&] {
        const rt::Variant list = late::Get(rs, u"Fields");
        const int32_t n = rt::ToLong(late::Get(list, u"Count"));
        for (int32_t i = 0; i < n; ++i) {
          const rt::Variant f = rt::CallMember(list, u"Item", rt::CallKind::Get, {rt::Variant(i)});
          fields.push_back({rt::ToText(late::Get(f, u"Name")), rt::ToLong(late::Get(f, u"Type"))});
        }
      });
    }
  }
  const std::u16string filter = BuildSearchFilter(request, fields);
  std::u16string message;
  ApplyFormFilter(filter, !filter.empty(), message);
  // The reopened rows may be fewer, so the old scroll offset is dropped before drawing.
  renderer_.FormViewTopRow = 0;
  if (form_.ViewMode == 10) {
    TakeShellRecordset();
    renderer_.RenderFormView();
  }
  UpdateNavigationCaption();
}

}  // namespace classic
