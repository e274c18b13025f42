/*
 * Moves a query between its saved SQL, the design model and the painted panes.
 * OpenQueryInDesignView fills a model from a saved query or a table, and the Show methods keep the
 * result in Model, then update title, SQL text, status and panes through hooks_. The shell hook is
 * used without a check, while the other callbacks are tested before they are called.
 * OpenedQueryName links the steps: it is set when a saved query was really opened or created, and
 * SaveQueryDef overwrites in place only under that name. Model, Positions and SelectedJoinIndex
 * must change together, because the index points into the model's joins.
 */
#include "classic/querydesign/query_designer.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/sql_text.h"
#include "classic/runtime/control_painting.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "ui/drawing_surface.h"
#include "ui/measured_font.h"

namespace classic {

namespace {

// The first two values are or-ed into one argument of the message hook, 4 | 0x40 = 0x44 for the
// question about SQL View; the third is compared with what the hook returns.
constexpr int32_t kInformation = 0x40;
constexpr int32_t kYesNo = 4;
constexpr int32_t kAnswerYes = 6;

// Compares a prefix without regard to case. The length test comes first, so a text shorter than
// the head is simply no match; an empty head matches any text.
bool StartsWithFolded(std::u16string_view text, std::u16string_view head) {
  return text.size() >= head.size() && rt::UpperCase(text.substr(0, head.size())) == rt::UpperCase(head);
}

std::u16string Count(size_t n) { return rt::IntToText(static_cast<int64_t>(n)); }

// Runs the lookup inside StepOr with nullptr as fallback, so callers test for null instead of
// handling an error. A null therefore covers a failed lookup as well as a missing name. The
// database is taken by reference and must already be known to exist.
std::shared_ptr<objects::QueryDef> FindQuery(objects::Database& db, const std::u16string& name) {
  rt::ErrState ignored;
  return rt::StepOr<std::shared_ptr<objects::QueryDef>>(ignored, nullptr,
                                                        [&] { return db.GetQueryDefs()->Item(rt::Variant(name)); });
}

std::shared_ptr<objects::TableDef> FindTable(objects::Database& db, const std::u16string& name) {
  rt::ErrState ignored;
  return rt::StepOr<std::shared_ptr<objects::TableDef>>(ignored, nullptr,
                                                        [&] { return db.GetTableDefs()->Item(rt::Variant(name)); });
}

// One all-fields design of the source: a column per field, or "*" when it has none.
void FillFromSource(const objects::DatabasePtr& db, const std::u16string& source, QueryDesignModel& model) {
  // The source is entered as the alias with an empty name, the form used for a table that has no
  // alias. The column fill below uses the same text as its table, so both refer to one box.
  model.QueryDesignTables = {DesignTable{source, {}}};
  model.QueryDesignJoins.clear();
  model.QueryDesignColumns.clear();
  std::vector<std::u16string> fields;
  ListFieldsForDesigner(db, source, fields);
  for (const auto& f : fields) model.QueryDesignColumns.push_back(DesignColumn{f, source, {}, u"1", {}, {}});
  // Keeps the design from having no columns when no field could be listed.
  if (fields.empty()) model.QueryDesignColumns.push_back(DesignColumn{u"*", source, {}, u"1", {}, {}});
}

// A pane's notice in place of its contents: a red bold title at (20, 20) and a
// grey detail line at (20, 42); nothing is cleared first.
void DrawPaneNotice(ui::DrawingSurface* canvas, std::u16string_view title, std::u16string_view detail) {
  // The canvas is optional, so a missing one means no notice rather than an error.
  if (!canvas) return;
  QPainter p(&canvas->Backing());
  p.setFont(ui::MeasuredFont(u"Calibri", 10, true));
  p.setPen(QColor(192, 32, 32));
  PrintAt(p, 20, 20, title);
  p.setFont(ui::MeasuredFont(u"Calibri", 10, false));
  p.setPen(QColor(64, 64, 64));
  PrintAt(p, 20, 42, detail);
  // Painting has to end before Present, which shows the finished backing image.
  p.end();
  canvas->Present();
}

}  // namespace

// Translates the name of an underlying table into the alias the design uses for it, ignoring case:
// with Customers under the alias c, "customers" gives "c". If a table appears twice, the first
// entry wins. A source not in the design is returned unchanged.
std::u16string QueryDesigner::DesignTableForSource(const std::vector<DesignTable>& tables,
                                                   std::u16string_view source) {
  for (const DesignTable& t : tables) {
    const std::u16string& object = t.Name.empty() ? t.Alias : t.Name;
    if (rt::UpperCase(object) == rt::UpperCase(source)) return t.Alias;
  }
  return std::u16string(source);
}

// Looks for a saved query first and for a table second, so a query wins if both answer to the
// name. On success the model is complete; a false result comes with an errorText to show.
bool QueryDesigner::OpenQueryInDesignView(const std::u16string& name, QueryDesignModel& model,
                                          std::u16string& errorText) const {
  if (IsDesignLocked(*hooks_.shell)) {
    errorText = u"Design access denied: Query design view is disabled in compiled applications.";
    return false;
  }
  // Cleared for this attempt, because callers ask WasDesignRefused after a false result to tell a
  // query that exists but cannot be drawn from one that could not be opened at all.
  designRefused_ = false;
  errorText.clear();
  model = {};
  auto db = hooks_.shell->Database();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  auto query = FindQuery(*db, name);
  if (!query) {
    if (!FindTable(*db, name)) {
      errorText = u"Query or table not found: " + name;
      return false;
    }
    FillFromSource(hooks_.shell->Database(), name, model);
    return true;
  }
  std::u16string reason;
  // These kinds are turned away by type or connect string before their SQL is parsed.
  const int32_t type = query->QueryType();
  if (type == 112 || StartsWithFolded(rt::Trim(query->Connect), u"ODBC;")) reason = u"pass-through query";
  else if (type == 96) reason = u"data-definition query";
  // The order matters: a reason found above skips the parser, otherwise the parser supplies the
  // reason used in the message.
  if (!reason.empty() || !QueryDesignParser(query->SQL, model, reason)) {
    model = {};
    designRefused_ = true;
    errorText = u"This query cannot be shown in Design View (" + reason + u").";
    return false;
  }
  // Shown columns the SQL left unqualified take their table from the query's
  // own result columns, k-th shown column to k-th result column.
  bool lacksTable = false, star = false;
  size_t shown = 0;
  for (const DesignColumn& c : model.QueryDesignColumns) {
    if (c.Show != u"1") continue;
    ++shown;
    lacksTable = lacksTable || c.Table.empty();
    star = star || c.Field == u"*" || (c.Field.size() >= 2 && c.Field.substr(c.Field.size() - 2) == u".*");
  }
  if (lacksTable && !star && shown > 0) {
    // This lookup is a refinement, so its errors are swallowed: if the recordset cannot be opened,
    // the columns stay unqualified and the design still opens.
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      rt::Arg args[] = {rt::Variant(name), rt::Variant(int32_t{4})};
      const rt::Variant opened = db->OpenRecordset(args);
      // The cast yields null when the result is not a recordset, and the check on the fields below
      // then ends the step.
      auto rs = std::dynamic_pointer_cast<objects::Recordset>(opened.object());
      auto fields = rs ? rs->GetFields() : nullptr;
      if (!fields || fields->Count() <= 0) return;
      int32_t k = 0;
      for (DesignColumn& c : model.QueryDesignColumns) {
        // Hidden columns have no counterpart among the result columns, so they must not advance k.
        if (c.Show != u"1") continue;
        if (c.Table.empty() && k < fields->Count()) {
          std::u16string source;
          // Has its own step, so one field whose source cannot be read does not stop the remaining
          // ones.
          rt::Step(ignored, [&] { source = fields->Item(rt::Variant(k))->SourceTable; });
          // An empty source, as a computed column may report, leaves the table blank instead of
          // inventing one.
          if (!source.empty()) c.Table = DesignTableForSource(model.QueryDesignTables, source);
        }
        // Advances for a shown column that already had a table too; otherwise, for T.A followed by
        // a bare B, B would be matched with result column 0 instead of 1.
        ++k;
      }
      rt::Step(ignored, [&] { rs->Close(); });
    });
  }
  return true;
}

// Box positions and the selected line belong to the design being shown, and -1 means no line is
// selected. An index kept after the joins were replaced would point at a different line.
void QueryDesigner::ResetCanvas() {
  Positions.Reset();
  SelectedJoinIndex = -1;
}

// Returns to the state without a design, including any cell edit or drag in progress. Clearing
// OpenedQueryName also means that a later save cannot overwrite the query that was open before.
void QueryDesigner::ForgetDesign() {
  Model = QueryDesignModel();
  QueryDesignColumnCount = 0;
  QueryDesignName.clear();
  OpenedQueryName.clear();
  QueryGridEditRow = QueryGridEditColumn = -1;
  BoxDragActive = FieldDragActive = false;
  ResetCanvas();
}

// View mode 8 shows relationships, which have no column grid, so only the diagram is painted; an
// unset viewMode hook counts as a query design. Positions is passed by pointer, so the painter
// works on the designer's own layout.
void QueryDesigner::Repaint() {
  const bool relationships = hooks_.viewMode && hooks_.viewMode() == 8;
  PaintRelationshipDiagram(hooks_.canvas, Model, DiagramView{relationships, SelectedJoinIndex, &Positions, hooks_.shell->Database()});
  if (!relationships) PaintQueryDesignGrid(hooks_.grid, Model.QueryDesignColumns);
}

void QueryDesigner::BuildSqlFromDesign() {
  // The namespace qualifier selects the free function; unqualified, the name would find this
  // member, which takes no argument.
  if (hooks_.setSqlText) hooks_.setSqlText(classic::BuildSqlFromDesign(Model));
}

void QueryDesigner::ShowQueryDesignView(const std::u16string& name) {
  QueryDesignName = name;
  // Cleared before the attempt and set again only after a saved query opened, so a failed open
  // leaves no query that a save would overwrite.
  OpenedQueryName.clear();
  if (hooks_.layoutWorkspace) hooks_.layoutWorkspace(12);
  if (hooks_.setTitle) hooks_.setTitle(name);
  // The SQL text is shown before the design is tried, so it is there even when the design is
  // refused.
  if (auto db = hooks_.shell->Database()) {
    if (auto q = FindQuery(*db, name); q && !q->SQL.empty() && hooks_.setSqlText)
      hooks_.setSqlText(FormatSqlText(q->SQL, true));
  }
  ResetCanvas();
  std::u16string errorText;
  const bool ok = OpenQueryInDesignView(name, Model, errorText);
  const std::u16string tools = u"Query Tools: [" + name + u"] | ";
  if (ok) {
    QueryDesignColumnCount = static_cast<int32_t>(Model.QueryDesignColumns.size());
    // A table can be opened here too; it leaves OpenedQueryName empty, so saving its design
    // creates a query.
    if (auto db = hooks_.shell->Database(); db && FindQuery(*db, name)) OpenedQueryName = name;
    Repaint();
    if (hooks_.setStatus)
      hooks_.setStatus(tools + u"Design View | " + Count(Model.QueryDesignTables.size()) + u" table(s), " +
                       Count(Model.QueryDesignJoins.size()) + u" join(s), " +
                       Count(Model.QueryDesignColumns.size()) + u" column(s)");
    return;
  }
  Model = {};
  QueryDesignColumnCount = 0;
  // The empty design is painted first because the notice clears nothing; painting afterwards would
  // cover it.
  Repaint();
  if (WasDesignRefused()) {
    DrawPaneNotice(hooks_.canvas, u"This query cannot be shown in Design View", errorText);
    if (hooks_.setStatus) hooks_.setStatus(tools + u"This query cannot be shown in Design View");
    const std::u16string prompt = u"This query cannot be shown in Design View.\r\n\r\n" + errorText +
                                  u"\r\n\r\nOpen [" + name + u"] in SQL View?";
    // Without a message hook the first operand is false, so SQL View opens only on an explicit
    // yes.
    if (hooks_.message && hooks_.message(prompt, kYesNo | kInformation, u"Dedudedid Ozuvur") == kAnswerYes &&
        hooks_.showSqlView)
      hooks_.showSqlView(name);
    return;
  }
  DrawPaneNotice(hooks_.canvas, u"The query could not be opened in Design View.", errorText);
  if (hooks_.setStatus) hooks_.setStatus(tools + u"Design View | " + errorText);
}

// Tries Query1, Query2 and so on until NameClash has no objection: with the first two taken it
// returns Query3. There is no upper bound, so an installed validator has to accept some name
// eventually.
std::u16string QueryDesigner::NextFreeQueryName() const {
  for (int64_t n = 1;; ++n) {
    const std::u16string name = u"Query" + rt::IntToText(n);
    if (NameClash(name).empty()) return name;
  }
}

// An empty result means the name is free, any other text is the message for the user. An installed
// validator decides alone, and the check against queries and tables runs only without one.
std::u16string QueryDesigner::NameClash(const std::u16string& name) const {
  if (validateObjectName) return validateObjectName(name, true);
  auto db = hooks_.shell->Database();
  if (db && (FindQuery(*db, name) || FindTable(*db, name))) return u"An object named [" + name + u"] already exists.";
  return {};
}

// Builds a design over the source under a new query name, and clears OpenedQueryName so that
// saving creates a query. A source without listed fields is replaced by the first table, if there
// is one. The SQL text is generated from the model, so the model must be filled first.
void QueryDesigner::LoadNewDesign(const std::u16string& source) {
  QueryDesignName = NextFreeQueryName();
  OpenedQueryName.clear();
  if (hooks_.setTitle) hooks_.setTitle(QueryDesignName);
  std::u16string q = source;
  std::vector<std::u16string> fields;
  if (ListFieldsForDesigner(hooks_.shell->Database(), q, fields) == 0) {
    const std::vector<std::u16string> tables = ListTableNames(*hooks_.shell);
    if (!tables.empty()) q = tables.front();
  }
  FillFromSource(hooks_.shell->Database(), q, Model);
  QueryDesignColumnCount = static_cast<int32_t>(Model.QueryDesignColumns.size());
  BuildSqlFromDesign();
  Repaint();
  if (hooks_.setStatus)
    hooks_.setStatus(u"Query Tools: [" + q + u"] | Interactive QBE Designer | " +
                     Count(Model.QueryDesignColumns.size()) + u" column(s)");
}

// Chooses between three outcomes: the saved query's own design, a new design over the given
// source, or the blank designer when no source can be found.
void QueryDesigner::ShowQueryDesigner(const std::u16string& name) {
  if (!hooks_.shell->Database()) {
    if (hooks_.message) hooks_.message(u"Please open a database first.", kInformation, u"Dedodu QBE Query Designer");
    return;
  }
  std::u16string q = rt::Trim(name);
  // Names no stored object but a result on display, so the active record source is tried instead;
  // if that gives nothing usable either, the blank designer opens.
  if (q.empty() || rt::TextEquals(q, u"SQL Query Result")) {
    q = hooks_.activeRecordSource ? hooks_.activeRecordSource() : std::u16string();
    if (q.empty() || rt::TextEquals(q, u"SQL Query Result")) {
      ShowVisualQueryDesigner();
      return;
    }
  }
  auto db = hooks_.shell->Database();
  auto query = FindQuery(*db, q);
  if (query && !query->SQL.empty()) {
    // The trial run goes into a local model, so Model is still untouched when a refusal hands over
    // to ShowQueryDesignView.
    QueryDesignModel model;
    std::u16string errorText;
    if (!OpenQueryInDesignView(q, model, errorText) && WasDesignRefused()) {
      // A saved query the design view cannot show is not replaced by a new
      // design over it: the refusal is told and SQL View offered.
      if (hooks_.updateRibbon) hooks_.updateRibbon(u"QUERY");
      ShowQueryDesignView(q);
      return;
    }
  }
  QueryDesignName = q;
  ResetCanvas();
  if (hooks_.layoutWorkspace) hooks_.layoutWorkspace(12);
  if (hooks_.updateRibbon) hooks_.updateRibbon(u"QUERY");
  if (hooks_.setTitle) hooks_.setTitle(q);
  std::u16string errorText;
  // Opens the query again, this time into Model. If that fails, control goes on to the new design
  // below, as it does for tables and for queries without SQL.
  if (query && !query->SQL.empty() && OpenQueryInDesignView(q, Model, errorText)) {
    OpenedQueryName = q;
    QueryDesignColumnCount = static_cast<int32_t>(Model.QueryDesignColumns.size());
    if (hooks_.setSqlText) hooks_.setSqlText(FormatSqlText(query->SQL, true));
    Repaint();
    if (hooks_.setStatus)
      hooks_.setStatus(u"Query Tools: [" + q + u"] | Design View | " + Count(Model.QueryDesignTables.size()) +
                       u" table(s), " + Count(Model.QueryDesignColumns.size()) + u" column(s)");
    return;
  }
  LoadNewDesign(q);
}

void QueryDesigner::ShowVisualQueryDesigner() {
  if (!hooks_.shell->Database()) {
    if (hooks_.message) hooks_.message(u"Please open a database first.", kInformation, u"Visual Query Designer");
    return;
  }
  const std::vector<std::u16string> queries = ListQueryNames(*hooks_.shell);
  std::u16string name;
  // Runs until a name is set; with Query1 present, the second turn settles on Query2.
  for (int64_t n = 1; name.empty(); ++n) {
    const std::u16string candidate = u"Query" + rt::IntToText(n);
    bool taken = false;
    for (const auto& q : queries) taken = taken || rt::TextEquals(q, candidate);
    if (!taken) name = candidate;
  }
  QueryDesignName = name;
  OpenedQueryName.clear();
  if (hooks_.setTitle) hooks_.setTitle(name);
  if (hooks_.layoutWorkspace) hooks_.layoutWorkspace(12);
  if (hooks_.updateRibbon) hooks_.updateRibbon(u"QUERY");
  Model = {};
  ResetCanvas();
  QueryDesignColumnCount = 0;
  // The same text that classic::BuildSqlFromDesign gives for a design without tables, so text and
  // model agree from the start.
  if (hooks_.setSqlText) hooks_.setSqlText(u"SELECT *;");
  Repaint();
  if (hooks_.setStatus)
    hooks_.setStatus(u"New Query: [" + name + u"] | Double-click tables in the Add Tables pane to design.");
}

// Updates the opened query in place or creates a new one. False comes with a message in errorText.
bool QueryDesigner::SaveQueryDef(const std::u16string& name, const std::u16string& sql, std::u16string& errorText) {
  auto db = DesignDatabase(*hooks_.shell, {}, u"No database open.", errorText);
  if (!db) return false;
  rt::ErrState err;
  // Matching the opened name is what permits overwriting. If that query has been deleted
  // meanwhile, the lookup fails and the save goes on to create it anew.
  if (!OpenedQueryName.empty() && rt::TextEquals(name, OpenedQueryName)) {
    if (auto query = FindQuery(*db, OpenedQueryName)) {
      rt::Step(err, [&] { query->SetSQL(sql); });
      if (err.failed()) {
        errorText = err.last->description;
        return false;
      }
      return true;
    }
  }
  // Any other name must be free, so saving under the name of another query or table is reported
  // instead of replacing it.
  const std::u16string message = NameClash(name);
  if (!message.empty()) {
    errorText = message;
    return false;
  }
  rt::Step(err, [&] { db->CreateQueryDef(rt::Variant(name), rt::Variant(sql)); });
  if (err.failed()) {
    errorText = err.last->description;
    return false;
  }
  // From here on, saving again under this name updates the new query rather than clashing with it.
  OpenedQueryName = name;
  return true;
}

// Rebuilds the relationship lines from the database and repaints. With keepLayout the boxes and
// their positions stay as they are and only missing tables are added; otherwise the canvas starts
// empty.
void QueryDesigner::ShowRelationshipsDiagram(bool keepLayout) {
  if (hooks_.setTitle)
    hooks_.setTitle(u"Database Relationships & Visual ERD Diagram (Drag Table Headers to Move, Drag Fields to Link)");
  std::vector<std::u16string> list = {
      u"[+ Double-Click Here to Create a New Relationship (or drag a field between Table boxes above)]"};
  std::vector<std::u16string> onCanvas;
  auto has = [&](const std::u16string& n) {
    for (const auto& c : onCanvas)
      if (rt::UpperCase(c) == rt::UpperCase(n)) return true;
    return false;
  };
  if (keepLayout) {
    // Seeds the duplicate check with the boxes that stay, so their tables are not added a second
    // time.
    for (const DesignTable& t : Model.QueryDesignTables) onCanvas.push_back(t.Alias);
  } else {
    Model.QueryDesignTables.clear();
    Positions.Reset();
  }
  Model.QueryDesignJoins.clear();
  Model.QueryDesignColumns.clear();
  auto add = [&](const std::u16string& n) {
    if (n.empty() || has(n)) return;
    onCanvas.push_back(n);
    Model.QueryDesignTables.push_back(DesignTable{n, {}});
  };
  if (auto db = hooks_.shell->Database()) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      auto relations = db->GetRelations();
      for (int32_t i = 0; relations && i < relations->Count(); ++i) {
        auto rel = relations->Item(rt::Variant(i));
        // Relations that touch system tables or have no fields are left out; the rest of the loop
        // reads field 0 and relies on this.
        if (!rel || StartsWithFolded(rel->Table, u"MSys") || StartsWithFolded(rel->ForeignTable, u"MSys") ||
            !rel->Fields || rel->Fields->Count() <= 0)
          continue;
        // Both end tables go in before the line, so its ends have boxes to attach to.
        add(rel->Table);
        add(rel->ForeignTable);
        // A relation over several fields is drawn as one line between its first pair.
        auto first = rel->Fields->Item(rt::Variant(int32_t{0}));
        Model.QueryDesignJoins.push_back(DesignJoin{rel->Table, first->Name, rel->ForeignTable, first->ForeignName,
                                                    rel->Attributes & kRelationUnique ? u"ONE_TO_ONE"
                                                                                      : u"ONE_TO_MANY"});
      }
    });
  }
  // With fewer than two boxes there is nothing to link, so ordinary tables are added until the
  // canvas holds eight, counting those already there. A single table related to itself also ends
  // up here.
  if (Model.QueryDesignTables.size() < 2) {
    for (const auto& t : ListTableNames(*hooks_.shell)) {
      if (Model.QueryDesignTables.size() >= 8) break;
      if (StartsWithFolded(t, u"MSys") || StartsWithFolded(t, u"~")) continue;
      add(t);
    }
  }
  PaintRelationshipDiagram(hooks_.canvas, Model, DiagramView{true, SelectedJoinIndex, &Positions, hooks_.shell->Database()});
  std::u16string notice;
  const std::vector<std::u16string> report = RelationshipsReportText(hooks_.shell->Database(), notice);
  // A notice takes the place of the report, and the status hint about dragging is then not set.
  if (!notice.empty()) {
    list.push_back(u"Relationship Notice: " + notice);
  } else {
    list.insert(list.end(), report.begin(), report.end());
    if (hooks_.setStatus)
      hooks_.setStatus(u"Relationships: Drag table title bars to move, drag a field to another table to link, or "
                       u"click a line to Edit/Delete.");
  }
  if (hooks_.setRelationshipList) hooks_.setRelationshipList(list);
}

void QueryDesigner::RemoveQueryJoinLine(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Model.QueryDesignJoins.size())) return;
  Model.QueryDesignJoins.erase(Model.QueryDesignJoins.begin() + index);
  SelectedJoinIndex = -1;
  Repaint();
  BuildSqlFromDesign();
  if (hooks_.setStatus) hooks_.setStatus(u"Relationship line removed from query.");
}

}  // namespace classic
