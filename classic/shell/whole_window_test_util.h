// The whole classic window as the program assembles it (ClassicWindow: every
// area bound, the Immediate window on the interpreter), with scripted
// prompts and menus, over a small shop database: Customers with three rows,
// Orders related to it, a saved query, a catalog form over Customers and a
// standard module.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "classic/shell/classic_window.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/shell_test_support.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/report_source.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"
#include "vba/exec/procedure_runner.h"
#include "vba/module_saving.h"
#include "vba/object_catalog.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/session.h"

namespace classic::testing {

inline constexpr char16_t kShopModule[] =
    u"Option Compare Database\r\n"
    u"Public Function Twice(ByVal n As Long) As Long\r\n"
    u"    Twice = n * 2\r\n"
    u"End Function\r\n";

class WholeWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::EnsureApplication();
    vba::ClearPendingDoCmd(session.interpreter);
    ShellServices services;
    services.session = &session;
    services.dialogs = &dialogs;
    services.menus = &menus;
    window = std::make_unique<ClassicWindow>(std::move(services));
    window->Form().MainWindowLoad();
  }
  void TearDown() override {
    CloseDatabase(State());
    window.reset();
  }

  MainForm& Form() { return window->Form(); }
  // The window's state, over the session the test made.
  ShellState& State() { return window->Form().shell; }
  std::u16string Path(const std::string& name) const { return rt::U(dir / name); }
  std::u16string DbPath() const { return Path("shop.accdb"); }

  // The shop database, opened through Open DB...
  void OpenShop() {
    MakeDatabase(DbPath(), {u"CREATE TABLE Customers (CustomerID AUTOINCREMENT PRIMARY KEY, Name TEXT(40) NOT NULL, "
                            u"City TEXT(40))",
                            u"INSERT INTO Customers (Name, City) VALUES ('Ada', 'Oslo')",
                            u"INSERT INTO Customers (Name, City) VALUES ('Bob', 'Rome')",
                            u"INSERT INTO Customers (Name, City) VALUES ('Cy', 'Lima')",
                            u"CREATE TABLE Orders (OrderID AUTOINCREMENT PRIMARY KEY, CustomerID LONG, Amount LONG)",
                            u"INSERT INTO Orders (CustomerID, Amount) VALUES (1, 10)",
                            u"INSERT INTO Orders (CustomerID, Amount) VALUES (2, 20)"});
    Open(DbPath());
    auto db = State().Database();
    auto rel = db->CreateRelation(rt::Variant(std::u16string(u"CustOrders")), rt::Variant(std::u16string(u"Customers")),
                                  rt::Variant(std::u16string(u"Orders")), rt::Variant(int32_t{0}));
    rel->AddFieldPair(u"CustomerID", u"CustomerID");
    db->GetRelations()->Append(rel);
    Execute(*db, u"CREATE TABLE Notes (NoteID AUTOINCREMENT PRIMARY KEY, Title TEXT(40))");
    db->CreateQueryDef(rt::Variant(std::u16string(u"qryRome")),
                       rt::Variant(std::u16string(u"SELECT * FROM Customers WHERE City = 'Rome'")));
    std::u16string message;
    ASSERT_TRUE(vba::SaveCatalogObject(State().Database().get(), u"FORM", u"CustomerForm", u"Customers", u"AutoFormLayout|Customers", message))
        << Utf8(message);
    ASSERT_TRUE(vba::SaveVbaModule(State().session.classicLink, State().Database().get(), u"Module1", kShopModule, message)) << Utf8(message);
    Form().FillObjectList();
    Forget();
  }
  void Open(const std::u16string& path) {
    dialogs.fileAnswers.push_back(path);
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State())) << Utf8(Form().Caption(u"StatusLabel"));
  }
  // The prompts so far are forgotten.
  void Forget() {
    dialogs.messageCalls.clear();
    dialogs.inputCalls.clear();
    dialogs.fileCalls.clear();
    dialogs.messageAnswers.clear();
    dialogs.inputAnswers.clear();
    dialogs.fileAnswers.clear();
    menus.shown.clear();
  }
  void Click(std::u16string_view button) { static_cast<QPushButton*>(Form().Control(button))->click(); }
  // Opens an entry of the object list as a click on it does.
  void Activate(const std::u16string& entry) {
    QListWidget* list = Form().List(u"ObjectList");
    const QList<QListWidgetItem*> found = list->findItems(QString::fromStdU16String(entry), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << Utf8(entry);
    {
      QSignalBlocker quiet(list);
      list->setCurrentItem(found[0]);
    }
    Form().ActivateObject();
  }
  // A key typed into the widget that has the focus (else into the widget given).
  void Key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
           QWidget* to = nullptr) {
    QWidget* target = to ? to : QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
    QApplication::sendEvent(target, &release);
  }
  void Type(const QString& text) {
    for (QChar c : text) Key(0, Qt::NoModifier, QString(c));
  }
  QLineEdit* CellEditor() { return static_cast<QLineEdit*>(Form().Control(u"CellEditorBox")); }
  ui::DrawingSurface* Grid() { return Form().Canvas(u"DatasheetCanvas"); }
  // The window made the active one, so that focus and keys go where a user's would.
  void ActivateWindow() {
    Form().activateWindow();
    QApplication::setActiveWindow(&Form());
    QApplication::processEvents();
  }
  std::u16string Status() { return Form().Caption(u"StatusLabel"); }
  std::vector<std::u16string> ListItems(std::u16string_view name = u"WorkspaceList") {
    std::vector<std::u16string> items;
    QListWidget* l = Form().List(name);
    for (int i = 0; i < l->count(); ++i) items.push_back(l->item(i)->text().toStdU16String());
    return items;
  }
  std::u16string LastPrompt() const { return dialogs.messageCalls.empty() ? u"" : dialogs.messageCalls.back().prompt; }

  // The rows of a query as the file holds them, read through a second
  // engine: one line per row, the values joined by "|".
  std::vector<std::u16string> FileRows(const std::u16string& sql) { return FileRowsOf(DbPath(), sql); }
  static std::vector<std::u16string> FileRowsOf(const std::u16string& path, const std::u16string& sql) {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(path);
    auto rs = reports::OpenReportRows(*db, sql);
    std::vector<std::u16string> rows;
    const int32_t n = rs->GetFields()->Count();
    for (; !rs->IsEOF(); rs->MoveNext()) {
      std::u16string line;
      for (int32_t i = 0; i < n; ++i) {
        const rt::Variant v = rs->GetFieldValue(i);
        line += (i ? u"|" : u"") + (v.isNull() ? std::u16string(u"<Null>") : rt::ToText(v));
      }
      rows.push_back(line);
    }
    rs->Close();
    db->Close();
    return rows;
  }

  MemoryDir dir;
  vba::Session session;  // the window's, as the assembly point makes it
  ui::ScriptedDialogs dialogs;
  ui::ScriptedMenus menus;
  std::unique_ptr<ClassicWindow> window;
};

}  // namespace classic::testing
