// The command table walked as a user would press the window: in each view,
// on each ribbon tab, every button the window shows enabled is pressed (on a
// fresh copy of the shop database, every prompt cancelled or dismissed), and
// each must change what the window shows or say something. Every button the
// window shows has a row of the table.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <filesystem>
#include <functional>
#include <set>

#include "classic/shell/whole_window_test_util.h"

namespace classic::testing {
namespace {

struct WalkView {
  const char* name;
  std::function<void()> enter;
};

class CommandWalkTest : public WholeWindowTest {
 public:
  void SetUp() override {
    WholeWindowTest::SetUp();
    OpenShop();
    CloseDatabase(State());
    std::filesystem::copy_file(storage::PathUtf8(DbPath()), storage::PathUtf8(Path("pristine.accdb")));
  }

  // A fresh copy of the shop database, open, the window back in its first view.
  void Reset() {
    CloseDatabase(State());
    State().totalsRowShown = false;
    State().immediateHistory.clear();
    State().objectCategoryIndex = 0;
    Form().SetCaption(u"CategoryButton", u"Category: " + GetObjectCategoryCaption(0));
    Form().SetCaption(u"CategoryLabel", GetObjectCategoryCaption(0) + u":");
    Form().SetCaption(u"ObjectSearchBox", u"");
    vba::ClearPendingDoCmd(State().session.interpreter);
    std::filesystem::copy_file(storage::PathUtf8(Path("pristine.accdb")), storage::PathUtf8(DbPath()),
                               std::filesystem::copy_options::overwrite_existing);
    Form().UpdateRibbon(u"TABLE");
    Open(DbPath());
    Forget();
  }

  // What the window shows, as one text: every shown control of the window
  // with its place, state and contents, and the canvases' pictures.
  std::string Seen() {
    std::string out = "mode " + std::to_string(Form().ViewMode) + " tab " + Utf8(Form().RibbonTab) + "\n";
    for (QWidget* w : Form().findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&Form())) continue;
      const QRect g = w->geometry();
      out += w->objectName().toStdString() + " " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
             std::to_string(g.width()) + "x" + std::to_string(g.height()) + (w->isEnabled() ? "" : " off");
      if (auto* b = qobject_cast<QAbstractButton*>(w)) out += " [" + b->text().toStdString() + "]";
      if (auto* c = qobject_cast<QCheckBox*>(w)) out += c->isChecked() ? " on" : "";
      if (auto* l = qobject_cast<QLabel*>(w)) out += " [" + l->text().toStdString() + "]";
      if (auto* e = qobject_cast<QLineEdit*>(w)) out += " [" + e->text().toStdString() + "]";
      if (auto* t = qobject_cast<QPlainTextEdit*>(w)) out += " [" + t->toPlainText().toStdString() + "]";
      if (auto* c = qobject_cast<QComboBox*>(w)) out += " [" + c->currentText().toStdString() + "]";
      if (auto* s = qobject_cast<QScrollBar*>(w)) out += " " + std::to_string(s->value()) + "/" + std::to_string(s->maximum());
      if (auto* l = qobject_cast<QListWidget*>(w))
        for (int i = 0; i < l->count(); ++i) out += " |" + l->item(i)->text().toStdString();
      if (auto* d = qobject_cast<ui::DrawingSurface*>(w)) {
        const QImage& image = d->Backing();
        out += " #" + std::to_string(qHashBits(image.constBits(), static_cast<size_t>(image.sizeInBytes())));
      }
      out += "\n";
    }
    return out;
  }
  size_t Said() const {
    return dialogs.messageCalls.size() + dialogs.inputCalls.size() + dialogs.fileCalls.size() + menus.shown.size();
  }

  // The window's buttons shown and enabled now (its own controls, not a
  // form's pooled ones).
  std::vector<std::u16string> PressableButtons() {
    std::vector<std::u16string> names;
    for (QPushButton* b : Form().findChildren<QPushButton*>()) {
      const std::u16string name = b->objectName().toStdU16String();
      if (name.empty() || Form().Control(name) != b || !b->isVisibleTo(&Form()) || !b->isEnabled()) continue;
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every button shown in the view on each tab is pressed once.
  void Walk(const WalkView& view) {
    static constexpr std::u16string_view kTabs[] = {u"", u"FileTabButton", u"HomeTabButton", u"CreateTabButton",
                                                    u"ExternalTabButton", u"ToolsTabButton"};
    for (std::u16string_view tab : kTabs) {
      auto enter = [&] {
        Reset();
        view.enter();
        if (!tab.empty()) Click(tab);
        Forget();
      };
      enter();
      const std::vector<std::u16string> buttons = PressableButtons();
      for (const std::u16string& b : buttons)
        EXPECT_NE(Form().FindCommand(b), nullptr) << view.name << ": " << Utf8(b) << " has no command";
      for (const std::u16string& b : buttons) {
        // The tab row takes the user to the tabs walked here; the tab
        // shown already has nothing more to show.
        if (b.ends_with(u"TabButton")) continue;
        enter();
        // Every command reports on the status line, even one whose outcome
        // looks as before (a query run again): a mark shows whether it did.
        const std::u16string statusBefore = Status();
        Form().SetStatus(u"(pressed)");
        const std::string before = Seen();
        Click(b);
        EXPECT_TRUE(Said() > 0 || Seen() != before)
            << view.name << ", tab " << Utf8(tab) << ": " << Utf8(b) << " changed nothing and said nothing ("
            << Utf8(statusBefore) << ")";
      }
    }
  }
};

// The views a user reaches from the database window and the ribbon.
std::vector<WalkView> Views(CommandWalkTest& t) {
  return {
      {"no database", [&t] { t.Click(u"CloseDbButton"); }},
      {"table datasheet", [&t] { t.Activate(u"Customers"); }},
      {"query datasheet", [&t] { t.Activate(u"[Query] qryRome"); }},
      {"SQL result",
       [&t] {
         t.Form().SetCaption(u"SqlCommandBox", u"SELECT Name FROM Customers");
         t.Click(u"RunSqlButton");
       }},
      {"form view", [&t] { t.Activate(u"[Form] CustomerForm"); }},
      {"table design",
       [&t] {
         t.Activate(u"Customers");
         t.Click(u"DesignViewButton");
       }},
      {"new table draft",
       [&t] {
         t.Click(u"CreateTabButton");
         t.Click(u"NewTableButton");
       }},
      {"form design",
       [&t] {
         t.Activate(u"[Form] CustomerForm");
         t.Click(u"FormDesignButton");
       }},
      {"relationships", [&t] { t.Click(u"RelationsButton"); }},
      {"query design",
       [&t] {
         t.Activate(u"[Query] qryRome");
         t.Click(u"QueryDesignViewButton");
       }},
      {"SQL view",
       [&t] {
         t.Activate(u"[Query] qryRome");
         t.Click(u"SqlViewButton");
       }},
      {"code view", [&t] { t.Activate(u"[Module] Module1"); }},
  };
}

void WalkOne(CommandWalkTest& t, const char* name) {
  for (const WalkView& v : Views(t))
    if (std::string(v.name) == name) {
      t.Walk(v);
      return;
    }
  FAIL() << "no view " << name;
}

// One suite per view, so that the views are walked side by side.
using WalkNoDatabase = CommandWalkTest;
using WalkTableDatasheet = CommandWalkTest;
using WalkQueryDatasheet = CommandWalkTest;
using WalkSqlResult = CommandWalkTest;
using WalkFormView = CommandWalkTest;
using WalkTableDesign = CommandWalkTest;
using WalkNewTableDraft = CommandWalkTest;
using WalkFormDesign = CommandWalkTest;
using WalkRelationships = CommandWalkTest;
using WalkQueryDesign = CommandWalkTest;
using WalkSqlView = CommandWalkTest;
using WalkCodeView = CommandWalkTest;
TEST_F(WalkNoDatabase, EveryShownButtonAnswers) { WalkOne(*this, "no database"); }
TEST_F(WalkTableDatasheet, EveryShownButtonAnswers) { WalkOne(*this, "table datasheet"); }
TEST_F(WalkQueryDatasheet, EveryShownButtonAnswers) { WalkOne(*this, "query datasheet"); }
TEST_F(WalkSqlResult, EveryShownButtonAnswers) { WalkOne(*this, "SQL result"); }
TEST_F(WalkFormView, EveryShownButtonAnswers) { WalkOne(*this, "form view"); }
TEST_F(WalkTableDesign, EveryShownButtonAnswers) { WalkOne(*this, "table design"); }
TEST_F(WalkNewTableDraft, EveryShownButtonAnswers) { WalkOne(*this, "new table draft"); }
TEST_F(WalkFormDesign, EveryShownButtonAnswers) { WalkOne(*this, "form design"); }
TEST_F(WalkRelationships, EveryShownButtonAnswers) { WalkOne(*this, "relationships"); }
TEST_F(WalkQueryDesign, EveryShownButtonAnswers) { WalkOne(*this, "query design"); }
TEST_F(WalkSqlView, EveryShownButtonAnswers) { WalkOne(*this, "SQL view"); }
TEST_F(WalkCodeView, EveryShownButtonAnswers) { WalkOne(*this, "code view"); }

// What the ribbon shows in each view on each tab (and in Form View reached
// from the module row): no two shown buttons read the same, every caption
// fits inside its button, and no button of the row is missing (a gap).
TEST_F(CommandWalkTest, TheRibbonRowShowsEachButtonOnceWholeAndWithoutGaps) {
  std::vector<WalkView> views = Views(*this);
  views.push_back({"form view from the module row", [this] {
                     Activate(u"Customers");
                     Activate(u"[Module] Module1");
                     Click(u"FormViewButton");
                     EXPECT_EQ(Form().ViewMode, 10);
                   }});
  static constexpr std::u16string_view kTabs[] = {u"", u"FileTabButton", u"HomeTabButton", u"CreateTabButton",
                                                  u"ExternalTabButton", u"ToolsTabButton"};
  for (const WalkView& view : views) {
    for (std::u16string_view tab : kTabs) {
      Reset();
      view.enter();
      if (!tab.empty()) Click(tab);
      std::vector<QPushButton*> row;
      for (QPushButton* b : Form().findChildren<QPushButton*>())
        if (b->isVisibleTo(&Form()) && b->y() == 38 && b->text().size() > 1) row.push_back(b);  // not the arrows
      std::sort(row.begin(), row.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
      std::set<QString> captions;
      int nextLeft = 12;
      for (QPushButton* b : row) {
        const std::string where = std::string(view.name) + ", tab " + Utf8(tab) + ": " + b->text().toStdString();
        EXPECT_TRUE(captions.insert(b->text()).second) << where << " is shown twice";
        EXPECT_EQ(b->x(), nextLeft) << where << " stands after a gap";
        nextLeft = b->x() + b->width() + 6;
        QStyleOptionButton option;
        option.initFrom(b);
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        EXPECT_LE(b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width(), room.width()) << where << " is cut";
      }
    }
  }
}

}  // namespace
}  // namespace classic::testing
