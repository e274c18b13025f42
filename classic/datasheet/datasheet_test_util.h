// The datasheet's test bench: a scratch database made by the engine, the form
// runtime holding its current recordset, the lookup cache and a grid on a
// real drawing surface under the offscreen platform.
#pragma once

#include <QScrollBar>
#include <cstdlib>
#include <memory>

#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"
#include "ui/browser_window.h"
#include "ui/drawing_surface.h"

namespace classic::testing {

// Qt picks its platform when the application object is created, so the variable has to be set
// first. The 0 keeps a value that is already in the environment.
inline void StartQt() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
}

// Members are destroyed from the bottom up, so the grid goes before the scroll bar, canvas,
// lookups, runtime and database it works on. The callbacks capture this, so a bench must stay
// where it was built.
struct GridBench {
  ScratchDb db;
  FormRuntime runtime;
  LookupCache lookups;
  int32_t viewMode = 0;
  bool recordDirty = false;
  std::unique_ptr<ui::DrawingSurface> canvas;
  std::unique_ptr<QScrollBar> scrollBar;
  std::unique_ptr<DatasheetGrid> grid;

  // The comma in the db initializer starts Qt before the first member is built, then hands
  // statements on.
  explicit GridBench(const std::vector<std::u16string>& statements, int width = 400, int height = 122)
      : db((StartQt(), statements)) {
    canvas = std::make_unique<ui::DrawingSurface>();
    canvas->resize(width, height);
    scrollBar = std::make_unique<QScrollBar>(Qt::Vertical);
    DatasheetContext context;
    runtime.session = &db.session;
    context.runtime = &runtime;
    context.lookups = &lookups;
    // These callbacks read the members when called, so a test can change viewMode or recordDirty
    // later and the next call gives the new value.
    context.database = [this] { return rt::Variant(rt::ObjectPtr(db.db)); };
    context.viewMode = [this] { return viewMode; };
    context.recordDirty = [this] { return recordDirty; };
    grid = std::make_unique<DatasheetGrid>(context, canvas.get(), scrollBar.get());
  }
  // Opens the table as the current recordset and paints it.
  void Show(const std::u16string& table, bool allowNew = true) {
    runtime.SetCurrentRecordset(db.Open(u"SELECT * FROM [" + table + u"]"));
    grid->DatasheetSourceName = table;
    grid->DatasheetAllowNew = allowNew;
    // The refresh comes last, once the recordset, source name and new-record setting are in place.
    grid->RefreshDatasheet();
  }
  QColor Pixel(int x, int y) { return canvas->Backing().pixelColor(x, y); }
};

}  // namespace classic::testing

#include <QComboBox>
#include <QLineEdit>

#include "classic/datasheet/datasheet_editing.h"
#include "ui/scripted_dialogs.h"

namespace classic::testing {

// The grid with its editor, scripted dialogs, a status line and an opener
// that applies the datasheet's filter and sort as the shell's does.
struct EditBench : GridBench {
  ui::ScriptedDialogs dialogs;
  std::u16string status;
  std::u16string shownTable;
  int opened = 0;
  std::unique_ptr<QLineEdit> box = std::make_unique<QLineEdit>();
  std::unique_ptr<QComboBox> picker = std::make_unique<QComboBox>();
  std::unique_ptr<DatasheetEditor> editor;

  explicit EditBench(const std::vector<std::u16string>& statements, int width = 600, int height = 222)
      : GridBench(statements, width, height) {
    picker->setEditable(true);
    DatasheetHooks hooks;
    hooks.dialogs = &dialogs;
    hooks.setStatus = [this](std::u16string_view s) { status = std::u16string(s); };
    hooks.activeRecordSource = [this] { return shownTable; };
    hooks.shownTableName = [this] { return shownTable; };
    // The editor gets the address of the same flag the grid's context reads, so both work on one
    // dirty state.
    hooks.recordDirty = &recordDirty;
    // With the filter [Qty] > 5 and the sort [Qty], Orders opens as SELECT * FROM [Orders] WHERE
    // [Qty] > 5 ORDER BY [Qty]. The texts come from editor, which is created last in this
    // constructor, so this must not be called earlier.
    hooks.openDatasheet = [this](const std::u16string& source, std::u16string& errorText) {
      std::u16string sql = u"SELECT * FROM [" + source + u"]";
      if (!editor->DatasheetFilterText().empty()) sql += u" WHERE " + editor->DatasheetFilterText();
      if (!editor->DatasheetSortText().empty()) sql += u" ORDER BY " + editor->DatasheetSortText();
      try {
        runtime.SetCurrentRecordset(db.Open(sql));
      } catch (const rt::Error& e) {
        errorText = e.description;
        runtime.ForgetCurrentRecordset();
        return false;
      }
      return true;
    };
    hooks.openTableDatasheet = [this](const std::u16string& table) {
      ++opened;
      std::u16string ignored;
      editor->Grid().DatasheetSourceName = table;
      // The call goes through the member copy because hooks is a local of the constructor and is
      // gone by the time this runs.
      openDatasheetFn(table, ignored);
      grid->RefreshDatasheet();
    };
    openDatasheetFn = hooks.openDatasheet;
    editor = std::make_unique<DatasheetEditor>(*grid, hooks, box.get(), picker.get());
  }
  void ShowTable(const std::u16string& table) {
    shownTable = table;
    std::u16string ignored;
    openDatasheetFn(table, ignored);
    grid->DatasheetSourceName = table;
    grid->DatasheetAllowNew = true;
    grid->RefreshDatasheet();
  }
  // The values of one column of the current recordset, first to last.
  std::vector<std::string> Column(const std::u16string& field) {
    std::vector<std::string> out;
    // Walking a clone leaves the current record of the runtime's own recordset where it is.
    rt::Variant rs = rt::CallMember(runtime.CurrentRecordset, u"Clone", rt::CallKind::Method);
    // MoveFirst raises an error on a recordset without records, hence the count test.
    if (runtime.GetRecordCount() > 0) late::Call(rs, u"MoveFirst");
    for (; !late::Flag(rs, u"EOF"); late::Call(rs, u"MoveNext")) {
      const rt::Variant v = late::FieldValue(rs, rt::Variant(field));
      // Null gets a mark of its own so that a test can tell it from an empty text.
      out.push_back(v.isNull() ? "<Null>" : Utf8(rt::ToText(v)));
    }
    return out;
  }

  std::function<bool(const std::u16string&, std::u16string&)> openDatasheetFn;
};

}  // namespace classic::testing
