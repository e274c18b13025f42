// The classic window under test: a real MainForm on the offscreen platform,
// with scripted prompts and menus, over databases made by the engine in a
// scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "ui/browser_window.h"
#include "ui/popup_menu.h"
#include "ui/scripted_dialogs.h"
#include "vba/session.h"

namespace classic::testing {

using storage::testing::MemoryDir;
using storage::testing::Utf8;

inline void Execute(objects::Database& db, const std::u16string& sql) {
  rt::Arg args[] = {rt::Variant(sql)};
  db.Execute(args);
}

// Makes a database file at path with the statements run in it.
inline void MakeDatabase(const std::u16string& path, const std::vector<std::u16string>& statements) {
  auto engine = sql::NewEngine();
  auto db = engine->CreateDatabase(path);
  for (const auto& s : statements) Execute(*db, s);
  db->Close();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::EnsureApplication();
    ShellServices services;
    services.session = &session;
    services.dialogs = &dialogs;
    services.menus = &menus;
    form = std::make_unique<MainForm>(std::move(services));
    form->MainWindowLoad();
  }
  void TearDown() override {
    CloseDatabase(form->shell);
    form.reset();
  }

  // The window's state, over the session the test made.
  ShellState& State() const { return form->shell; }

  std::u16string Path(const std::string& name) const { return rt::U(dir / name); }

  // The open database as the window sees it.
  std::shared_ptr<objects::Database> Db() const { return form->shell.Database(); }

  std::vector<std::u16string> ListItems(std::u16string_view list) const {
    std::vector<std::u16string> items;
    QListWidget* l = form->List(list);
    for (int i = 0; i < l->count(); ++i) items.push_back(l->item(i)->text().toStdU16String());
    return items;
  }

  bool Shown(std::u16string_view name) const { return !form->Control(name)->isHidden(); }
  QRect Rect(std::u16string_view name) const { return form->Control(name)->geometry(); }
  void Click(std::u16string_view button) const { static_cast<QPushButton*>(form->Control(button))->click(); }

  MemoryDir dir;
  vba::Session session;  // the window's, as the assembly point makes it
  ui::ScriptedDialogs dialogs;
  ui::ScriptedMenus menus;
  std::unique_ptr<MainForm> form;
};

}  // namespace classic::testing
