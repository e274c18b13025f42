// The record and code panel beside the workspace: the current record's
// first five fields (outside Form View, which shows the record itself), the
// panel's caption and run button for the active form or module, the code
// window with that object's module, and the summary of the active object
// in the side list.
#include <QListWidget>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/formview/form_view_area.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/lookup_text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "forms/stored_designs.h"
#include "vba/code_view_text.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/session.h"

namespace classic {

namespace {

// The row controls are numbered 1 to 5, while a recordset's fields count from 0, so field i
// belongs to row i + 1.
constexpr int kPanelRows = 5;

// RowName(u"RecordFieldBox", 3) gives RecordFieldBox3, the name under which the main form looks
// the control up.
std::u16string RowName(std::u16string_view kind, int row) { return std::u16string(kind) + rt::IntToText(row); }

// Any number outside 1 to 5 reads as Single Form. BuildFormSummaryText relies on this by passing 0
// when the stored layout is not valid.
std::u16string DefaultViewName(int32_t view) {
  switch (view) {
    case 1: return u"Continuous Forms";
    case 2: return u"Datasheet";
    case 3: return u"PivotTable";
    case 4: return u"PivotChart";
    case 5: return u"Split Form";
    default: return u"Single Form";
  }
}

}  // namespace

// Takes one of three paths: no lines without an open database, the stored design's lines when the
// active form's design can be read, and otherwise four lines on the current records. The form is
// taken from the shell's activeFormName; objectName appears only in the last path.
std::vector<std::u16string> BuildFormSummaryText(ShellState& shell, const std::u16string& objectName) {
  std::vector<std::u16string> lines;
  if (!GetActiveDatabase(shell)) return lines;
  const ShellState& s = shell;
  const std::u16string form = s.activeFormName;
  std::u16string recordSource, buttonName, buttonCaption, moduleSource;
  std::vector<std::u16string> controls;
  // Stays false when the form name is blank, when the read reports false and when it throws, so
  // all three cases end in the general lines at the bottom.
  bool stored = false;
  forms::StoredDesignState design;
  if (!rt::Trim(form).empty()) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      stored = forms::ReadStoredFormDesigns(shell.session, form, recordSource, controls, buttonName, buttonCaption,
                                            moduleSource, &design);
    });
  }
  if (stored) {
    lines.push_back(u"Form Name       : " + form);
    lines.push_back(u"Record Source   : " + recordSource);
    lines.push_back(u"Default View    : " +
                    DefaultViewName(design.StoredDesignLayoutValid ? design.StoredDesignLayout.DefaultView : 0));
    // An entry is split at its first bar: "TextBox|ID|more" gives "TextBox [ID]". An entry without
    // a bar is skipped, and so adds no line.
    for (const std::u16string& entry : controls) {
      const size_t bar = entry.find(u'|');
      if (bar == std::u16string::npos) continue;
      std::u16string name = entry.substr(bar + 1);
      // Whatever follows a second bar is cut off: "ID|more" is resized to "ID".
      if (const size_t more = name.find(u'|'); more != std::u16string::npos) name.resize(more);
      lines.push_back(entry.substr(0, bar) + u" [" + name + u"]");
    }
    if (!buttonName.empty()) {
      lines.push_back(u"Button Name     : " + buttonName);
      lines.push_back(u"Button Caption  : " + buttonCaption);
      lines.push_back(u"On Click        : [Event Procedure]");
    }
    return lines;
  }
  // Also reached for an active form whose design could not be read, which then shows the shell's
  // record source, count and position instead.
  lines.push_back(u"Object Name     : " + objectName);
  lines.push_back(u"Record Source   : " + s.activeRecordSource);
  lines.push_back(u"Total Records   : " + rt::IntToText(s.recordCount));
  lines.push_back(u"Active Record   : #" + rt::IntToText(s.recordPosition));
  return lines;
}

// Refreshes the panel from top to bottom: the editor rows are emptied, then the record, the
// caption and run button, the code window and the side list are filled. The parts run as separate
// steps, so an error in one, such as a field that cannot be read, does not keep the later ones
// from being refreshed.
void FormViewArea::ShowCodeAndRecordPanel() {
  // Each step that fails leaves its part of the panel as it was.
  rt::ErrState ignored;
  auto step = [&](auto&& body) { rt::Step(ignored, body); };
  auto hide = [&](std::u16string_view name) {
    if (QWidget* w = form_.Control(name)) w->hide();
  };
  // Every row is hidden before anything is read. The record step shows just the rows it fills, so
  // a table with two fields leaves rows 3 to 5 hidden.
  step([&] {
    for (int row = 1; row <= kPanelRows; ++row) {
      hide(RowName(u"RecordFieldLabel", row));
      hide(RowName(u"RecordFieldBox", row));
    }
    hide(u"RecordEditorSideButton");
    form_.SetCaption(u"RecordEditorTitle", u"");
  });
  QListWidget* codeLines = form_.List(u"CodeLineList");
  QListWidget* info = form_.List(u"SidePaneList");
  // Without a database there is nothing to read, so fixed texts replace the code and the side
  // list, and none of the steps below run.
  if (!GetActiveDatabase(form_.shell)) {
    step([&] {
      form_.SetCaption(u"ObjectBox", vba::kGeneralObject);
      form_.SetCaption(u"ProcedureBox", vba::kDeclarationsProcedure);
      codeLines->clear();
      codeLines->addItem(QStringLiteral("Option Compare Database"));
      codeLines->addItem(QStringLiteral("' Open a database to view and edit Form/Module VBA code."));
      form_.SetCaption(u"CodeWindowText", u"Option Compare Database");
      info->clear();
    });
    return;
  }
  // Read once and used three times: to resolve lookup values, in the header captions and as the
  // object name of the summary.
  const std::u16string source = GetActiveRecordSource(form_.shell);
  // The shell's recordset is taken over before the runtime is asked for its current one;
  // RunModuleCode keeps the same order.
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  bool lookup = false;
  std::u16string lookupField;
  // Only the labels are emptied. A box keeps its earlier text, but it is hidden until its row is
  // filled again.
  step([&] {
    for (int row = 1; row <= kPanelRows; ++row) form_.SetCaption(RowName(u"RecordFieldLabel", row), u"");
  });

  // The record editor rows; Form View shows the record itself.
  if (form_.ViewMode != 10) {
    step([&] {
      if (!late::IsSet(rs)) return;
      const rt::Variant fields = late::Get(rs, u"Fields");
      // Seven fields give min(7, 5) = 5 rows, two fields give 2.
      const int32_t rows = std::min(rt::ToLong(late::Get(fields, u"Count")), kPanelRows);
      // BOF and EOF are both true only for a recordset without records. The field names are still
      // shown then, but no value is read, since there is no current record to read it from.
      const bool noRecord = late::Flag(rs, u"BOF") && late::Flag(rs, u"EOF");
      for (int32_t i = 0; i < rows; ++i) {
        // A field of its own step: if it fails, its row stays hidden and the loop goes on to the
        // next field.
        step([&] {
          const rt::Variant field = rt::CallMember(fields, u"Item", rt::CallKind::Get, {rt::Variant(i)});
          const std::u16string name = rt::ToText(late::Get(field, u"Name"));
          std::u16string shown;
          // The value has an inner step so that a failure here still leaves the field's name on
          // show. If the lookup fails after the plain value was read, the plain value is what
          // remains.
          step([&] {
            if (noRecord) return;
            const rt::Variant value = late::Get(field, u"Value");
            if (value.isNull()) return;
            shown = rt::ToText(value);
            bool found = false;
            std::u16string all;
            const std::u16string text = ResolveRowSourceRows(form_.shell.Database(), source, name, value, found, all);
            // The looked-up text replaces the stored value only when it says something else,
            // ignoring case. With several such fields the last one gives the hint its name.
            if (!text.empty() && rt::UpperCase(text) != rt::UpperCase(shown)) {
              shown = text;
              lookup = true;
              lookupField = name;
            }
          });
          const std::u16string upper = rt::UpperCase(name);
          // These two names bring up the hint even if no lookup text was found, but they do not
          // displace a field already named by an earlier row.
          if (upper == u"TYPE" || upper == u"TYPE_CUSTOMER") {
            lookup = true;
            if (lookupField.empty()) lookupField = name;
          }
          form_.SetCaption(RowName(u"RecordFieldLabel", i + 1), name + u":");
          form_.SetCaption(RowName(u"RecordFieldBox", i + 1), shown);
          form_.Control(RowName(u"RecordFieldLabel", i + 1))->show();
          form_.Control(RowName(u"RecordFieldBox", i + 1))->show();
        });
      }
    });
    step([&] {
      if (!lookup) return;
      form_.Control(u"RecordEditorSideButton")->show();
      form_.SetCaption(u"RecordEditorTitle", u"Lookup [" + lookupField + u"]: 1=good | 2=bad");
    });
    step([&] { form_.ApplyCompactView(); });
  }

  // The panel's caption and run button follow the active object.
  step([&] {
    // A form is asked for before a module, so the form's caption is used if both names are set.
    if (HasActiveFormName(form_.shell)) {
      form_.SetCaption(u"RecordEditorHeader",
                       u"Form [" + GetActiveFormName(form_.shell) + u"] Detail Section (RecordSource: " +
                                                  source + u"):");
      const std::u16string caption = GetFormButtonCaption(form_.shell);
      form_.SetCaption(u"CompactViewButton", caption.empty() ? u"Form Event [Run]" : caption);
    } else if (HasActiveModuleName(form_.shell)) {
      form_.SetCaption(u"RecordEditorHeader", u"VBA Module [" + GetActiveModuleName(form_.shell) + u"] Active:");
      form_.SetCaption(u"CompactViewButton", u"Run [" + GetActiveModuleName(form_.shell) + u"]");
    } else {
      form_.SetCaption(u"RecordEditorHeader", u"Form Detail Surface [" + source + u"]:");
      form_.SetCaption(u"CompactViewButton", u"CALL MODULE");
    }
  });

  // The code window shows the active object's module.
  step([&] {
    // The module name is asked for first here, unlike in the caption step above.
    std::u16string module;
    if (HasActiveModuleName(form_.shell)) {
      module = GetActiveModuleName(form_.shell);
    } else if (HasActiveFormName(form_.shell)) {
      const std::u16string own = u"Form_" + GetActiveFormName(form_.shell);
      // A form's module is normally stored as "Form_" plus its name, so PartsForm leads to
      // Form_PartsForm. If that has no source, the plain form name is used as the module name.
      module = vba::GetModuleSource(form_.shell.Database().get(), own).empty() ? GetActiveFormName(form_.shell) : own;
    } else {
      const std::vector<std::u16string> modules = vba::ListCatalogObjects(form_.shell.Database().get(), u"MODULE");
      // With no module in the catalog, the name Module1 heads the window, so the label is never
      // blank.
      module = modules.empty() ? std::u16string(u"Module1") : modules.front();
    }
    std::u16string object, procedure;
    const std::u16string code = vba::BuildCodeViewText(form_.shell.session.classicLink, form_.shell.Database().get(), module, object, procedure);
    form_.SetCaption(u"CodeWindowLabel", u"IDE Code: " + module + u" (Code)");
    form_.SetCaption(u"ObjectBox", object);
    form_.SetCaption(u"ProcedureBox", procedure);
    form_.SetCaption(u"CodeWindowText", code);
  });

  // The side list holds the active object's summary, except where it serves
  // the view itself (field properties, property sheet, tables to add).
  const int32_t mode = form_.ViewMode;
  // Leaving here rather than at the top means that the rows, captions and code window are
  // refreshed in these modes too; just the side list is left alone.
  if (mode == 1 || mode == 6 || mode == 8 || mode == 12) return;
  step([&] {
    info->clear();
    for (const std::u16string& line : BuildFormSummaryText(form_.shell,
                                                           source)) info->addItem(QString::fromStdU16String(line));
  });
}

}  // namespace classic
