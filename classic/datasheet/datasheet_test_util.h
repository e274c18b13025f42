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
#include "classic/runtime/runtime_test_util.h"
#include "ui/browser_window.h"
#include "ui/drawing_surface.h"

namespace classic::testing {

inline void StartQt() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
}

struct GridBench {
  ScratchDb db;
  FormRuntime runtime;
  LookupCache lookups;
  int32_t viewMode = 0;
  bool recordDirty = false;
  std::unique_ptr<ui::DrawingSurface> canvas;
  std::unique_ptr<QScrollBar> scrollBar;
  std::unique_ptr<DatasheetGrid> grid;

  explicit GridBench(const std::vector<std::u16string>& statements, int width = 400, int height = 122)
      : db((StartQt(), statements)) {
    canvas = std::make_unique<ui::DrawingSurface>();
    canvas->resize(width, height);
    scrollBar = std::make_unique<QScrollBar>(Qt::Vertical);
    DatasheetContext context;
    context.runtime = &runtime;
    context.lookups = &lookups;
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
    grid->RefreshDatasheet();
  }
  QColor Pixel(int x, int y) { return canvas->Backing().pixelColor(x, y); }
};

}  // namespace classic::testing
