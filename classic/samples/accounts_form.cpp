/*
 * Runs the accounts form: events come in through HandleEvent, and controls are read and written
 * through calls on the host object. Accounts are read from TblAccounts into AccountRecords and
 * ChildAccounts, from which BuildAccountsTree makes TreeLines, one text per visible row of
 * lstTree. A row's index in the list is its index in TreeLines, and clicks are resolved that way.
 * CurrentAccountRefId holds the account last shown, which Edit and Delete act on. After a change
 * to the table both record caches must be emptied before the outline is rebuilt, since a filled
 * cache is not read again.
 */
#include "classic/samples/accounts_form.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "ui/dialog_service.h"

namespace classic {

using datasheet::kExclamation;
using datasheet::kInformation;
using datasheet::kQuestionYesNo;

namespace {

constexpr std::u16string_view kTitle = u"Accounts";
// Accounts are read through snapshots; the dynaset is used where rows are added to
// TempTreeDisplay.
constexpr int32_t kSnapshot = 4, kDynaset = 2;

std::u16string Num(int32_t n) { return rt::IntToText(n); }

// The fields of an outline line or account record text.
std::vector<std::u16string> SplitBars(const std::u16string& line) {
  // Empty fields are kept and the text after the last bar is added too, so "7|0|" gives three
  // fields, and an empty line gives one empty field. Callers rely on this, as they pick fields by
  // position.
  std::vector<std::u16string> fields;
  size_t start = 0;
  for (size_t bar; (bar = line.find(u'|', start)) != std::u16string::npos; start = bar + 1)
    fields.push_back(line.substr(start, bar - start));
  fields.push_back(line.substr(start));
  return fields;
}

int32_t ToInt(const std::u16string& text) { return rt::ToLong(rt::Variant(text)); }

// A recordset over the statement, or Nothing when it cannot be opened.
rt::Variant OpenRows(objects::Database& db, const std::u16string& sql, int32_t type) {
  // Stays Nothing when the open fails, so callers test the result with late::IsSet before using
  // it.
  rt::Variant rs = rt::Variant::Nothing();
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    rt::Arg args[] = {rt::Variant(sql), rt::Variant(type)};
    rs = db.OpenRecordset(args);
  });
  return rs;
}

void Execute(objects::Database& db, const std::u16string& sql) {
  rt::Arg args[] = {rt::Variant(sql)};
  db.Execute(args);
}

void ExecuteIgnoringErrors(objects::Database& db, const std::u16string& sql) {
  rt::ErrState ignored;
  rt::Step(ignored, [&] { Execute(db, sql); });
}

rt::Variant Field(const rt::Variant& rs, std::u16string_view name) {
  return late::FieldValue(rs, rt::Variant(std::u16string(name)));
}

// A text value written into a statement: quoted, every "'" doubled.
std::u16string Quoted(const std::u16string& text) {
  // The result has its surrounding quotes even when the literal is reported as Null;
  // SearchAccounts counts on that when it cuts off the first and last character.
  bool isNull = false;
  const std::u16string literal = FormatSqlLiteral(rt::Variant(text), isNull);
  return isNull ? std::u16string(u"''") : literal;
}

// Only the first argument is trimmed, so the event's text goes first and the fixed name second.
bool Is(const std::u16string& a, std::u16string_view b) { return rt::TextEquals(rt::Trim(a), b); }

}  // namespace

// ---- Routing ----

bool AccountsForm::HandleEvent(const std::u16string& form, const std::u16string& control, const std::u16string& event,
                               bool& cancel) {
  // The result tells whether a handler ran. An event with a blank control name belongs to the form
  // itself, and of those only Load is handled.
  if (!Is(form, u"FRMACCOUNTS")) return false;
  if (rt::Trim(control).empty()) {
    if (!Is(event, u"Load")) return false;
    AccountsFormLoad();
    return true;
  }
  struct Route {
    std::u16string_view control, event;
    void (AccountsForm::*handler)();
  };
  static constexpr Route kRoutes[] = {
      {u"lstTree", u"Click", &AccountsForm::AccountsTreeClick},
      {u"btnAdd", u"Click", &AccountsForm::AccountsAddClick},
      {u"btnEdit", u"Click", &AccountsForm::AccountsEditClick},
      {u"btnDelete", u"Click", &AccountsForm::AccountsDeleteClick},
      {u"btnSave", u"Click", &AccountsForm::AccountsSaveClick},
      {u"btnCancel", u"Click", &AccountsForm::AccountsCancelClick},
      {u"BTNREFRESH", u"Click", &AccountsForm::AccountsRefreshClick},
      {u"txtSearch", u"Change", &AccountsForm::AccountsSearchChange},
      {u"BTNCLEARSEARCH", u"Click", &AccountsForm::AccountsClearSearchClick},
  };
  // Handled outside the table because this handler takes the cancel flag, which the table's member
  // pointer type has no place for.
  if (Is(control, u"lstTree") && Is(event, u"DblClick")) {
    AccountsTreeDblClick(cancel);
    return true;
  }
  for (const Route& r : kRoutes) {
    if (!Is(control, r.control) || !Is(event, r.event)) continue;
    (this->*r.handler)();
    return true;
  }
  return false;
}

void AccountsForm::Reset() {
  // Forgets the state without touching the controls or the database. Unlike AccountsFormLoad it
  // also drops the current account, and it does not build the outline.
  AccountsFormMode = u"View";
  CurrentAccountRefId = 0;
  AccountsSearchActive = false;
  TreeLines.clear();
  AccountRecords.clear();
  ExpandedAccounts.clear();
  ChildAccounts.clear();
}

// ---- The host's controls ----

void AccountsForm::Call(std::u16string_view member, std::vector<rt::Variant> args) { Ask(member, std::move(args)); }

rt::Variant AccountsForm::Ask(std::u16string_view member, std::vector<rt::Variant> args) {
  // Empty is the answer both when there is no host and when the call fails, so each caller has to
  // choose a value for that case.
  if (!late::IsSet(host_)) return {};
  std::vector<rt::Arg> a(args.begin(), args.end());
  rt::ErrState ignored;
  return rt::StepOr(ignored, rt::Variant(), [&] { return rt::CallMember(host_, member, rt::CallKind::Method, a); });
}

std::u16string AccountsForm::Text(std::u16string_view control) {
  const rt::Variant v = Ask(u"GetControlText", {rt::Variant(std::u16string(control))});
  // An answer that is not a string counts as empty text.
  return rt::Trim(v.isString() ? v.str() : std::u16string());
}

int32_t AccountsForm::SelectedIndex() {
  const rt::Variant v = Ask(u"GetListBoxSelectedIndex", {rt::Variant(std::u16string(u"lstTree"))});
  return v.isEmpty() ? -1 : rt::ToLong(v);
}

std::vector<std::u16string> AccountsForm::SelectedLine() {
  // The list can hold a row that has no line, such as the one shown when a search finds nothing.
  // Its index lies beyond TreeLines, and the empty result makes callers treat it as no selection.
  const int32_t index = SelectedIndex();
  if (index < 0 || size_t(index) >= TreeLines.size()) return {};
  return SplitBars(TreeLines.at(size_t(index)));
}

// ---- The outline ----

void AccountsForm::AccountsFormLoad() {
  AccountsFormMode = u"View";
  // AccountRecords must be empty for the accounts to be read afresh, and emptying ExpandedAccounts
  // makes the form open with every node closed.
  TreeLines.clear();
  AccountRecords.clear();
  ExpandedAccounts.clear();
  ChildAccounts.clear();
  AccountsSearchActive = false;
  BuildAccountsTree();
  SetAccountsFormMode(u"View");
}

// Works in three stages: fill the record caches if they are empty, turn them into TreeLines from
// the top level down, then copy the lines to TempTreeDisplay and to the list box. Without a
// database it leaves the lines and the list as they were.
void AccountsForm::BuildAccountsTree() {
  const objects::DatabasePtr db = session_.Database();
  if (!db) return;
  TreeLines.clear();
  // TempTreeDisplay, made when the database has none.
  rt::ErrState ignored;
  bool haveTable = false;
  // A lookup that fails leaves this false, and the CREATE that follows may then fail as well
  // without stopping the outline.
  rt::Step(ignored, [&] { haveTable = db->GetTableDefs()->Find(u"TempTreeDisplay") != nullptr; });
  if (!haveTable)
    ExecuteIgnoringErrors(*db, u"CREATE TABLE TempTreeDisplay (ID AUTOINCREMENT PRIMARY KEY, DisplayText MEMO, "
                               u"RefID LONG, NodeLevel LONG)");
  // The table mirrors the visible rows, which are all added again below, so rows from the last
  // build have to go first.
  ExecuteIgnoringErrors(*db, u"DELETE * FROM TempTreeDisplay");
  // Opening or closing a node rebuilds from the cached records without reading TblAccounts.
  // ChildAccounts is filled in the same loop, so it has to be cleared together with
  // AccountRecords, or each child would be listed twice.
  if (AccountRecords.empty()) {
    const rt::Variant rs = OpenRows(
        *db, u"SELECT Ref_ID, AccId, AccName, IsPrimary, AccParent, CurrencyId FROM TblAccounts ORDER BY AccId", kSnapshot);
    if (late::IsSet(rs)) {
      while (!late::Flag(rs, u"EOF")) {
        // Null numbers get a fallback: an account without a parent hangs under 0, the top level,
        // and one without a currency gets 1.
        auto orDefault = [&](std::u16string_view name, int32_t fallback) {
          const rt::Variant v = Field(rs, name);
          return v.isNull() ? fallback : rt::ToLong(v);
        };
        const int32_t refId = orDefault(u"Ref_ID", 0), parent = orDefault(u"AccParent", 0),
                      currency = orDefault(u"CurrencyId", 1);
        // Six fields in the order Ref_ID, AccId, AccName, IsPrimary, AccParent, CurrencyId;
        // AddChildTreeLines takes them apart by position.
        const std::u16string record = Num(refId) + u"|" + rt::ToText(Field(rs, u"AccId")) + u"|" +
                                      rt::ToText(Field(rs, u"AccName")) + u"|" + rt::ToText(Field(rs, u"IsPrimary")) +
                                      u"|" + Num(parent) + u"|" + Num(currency);
        const std::u16string key = u"A" + Num(refId);
        AccountRecords.push_back(record, &key);
        // Rows arrive sorted by AccId, so siblings are appended, and later shown, in that order.
        ChildAccounts[u"P" + Num(parent)].push_back(record);
        late::Call(rs, u"MoveNext");
      }
      rt::Step(ignored, [&] { late::Call(rs, u"Close"); });
    }
  }
  // Parent 0 stands for the top level, so an account gets a line only if its chain of parents
  // leads there through open nodes.
  AddChildTreeLines(0, 0);

  std::vector<std::u16string> rows;
  if (TreeLines.empty()) {
    // An empty outline still shows one blank row.
    rows.emplace_back();
  } else {
    const rt::Variant shown = OpenRows(*db, u"TempTreeDisplay", kDynaset);
    for (size_t i = 0; i < TreeLines.size(); ++i) {
      const std::vector<std::u16string> f = SplitBars(TreeLines.at(i));
      // One row is added for each line, even a short one, to keep list indexes equal to TreeLines
      // indexes. Field 7 is the text the user sees.
      rows.push_back(f.size() > 7 ? f[7] : std::u16string());
      if (!late::IsSet(shown) || f.size() < 8) continue;
      // Each row is stored under its own Step, so one that fails leaves the others and the list
      // box unaffected.
      rt::Step(ignored, [&] {
        late::Call(shown, u"AddNew");
        rt::AssignMember(rt::CallMember(shown, u"Fields", rt::CallKind::Get, {rt::Variant(u"DisplayText")}), u"Value",
                         {}, rt::Variant(f[7]));
        rt::AssignMember(rt::CallMember(shown, u"Fields", rt::CallKind::Get, {rt::Variant(u"RefID")}), u"Value", {},
                         rt::Variant(ToInt(f[0])));
        rt::AssignMember(rt::CallMember(shown, u"Fields", rt::CallKind::Get, {rt::Variant(u"NodeLevel")}), u"Value",
                         {}, rt::Variant(ToInt(f[1])));
        late::Call(shown, u"Update");
      });
    }
    if (late::IsSet(shown)) rt::Step(ignored, [&] { late::Call(shown, u"Close"); });
  }
  std::vector<rt::Variant> items(rows.begin(), rows.end());
  Call(u"PopulateListBox", {rt::Variant(std::u16string(u"lstTree")), rt::Variant(rt::Array::FromList(std::move(items))),
                            rt::Variant(int32_t{2}), rt::Variant(std::u16string(u"6cm;0cm"))});
  Call(u"SetControlText", {rt::Variant(std::u16string(u"lblSearchStatus")), rt::Variant(std::u16string())});
}

void AccountsForm::AddChildTreeLines(int32_t parent, int16_t level) {
  // Levels 0 to 50 are listed; the limit also ends the recursion should parent numbers lead back
  // to an open account already passed.
  if (level > 50) return;
  const auto children = ChildAccounts.find(u"P" + Num(parent));
  if (children == ChildAccounts.end()) return;
  for (const std::u16string& record : children->second) {
    const std::vector<std::u16string> f = SplitBars(record);
    if (f.size() < 6) continue;
    const int32_t child = ToInt(f[0]);
    // A key exists in ChildAccounts only once a record has been filed under it, so its presence is
    // enough to know there are children.
    const bool hasChildren = ChildAccounts.contains(u"P" + Num(child));
    const bool expanded = IsAccountNodeExpanded(child);
    FormatTreeLine(child, f[1], f[2], f[3], parent, level, hasChildren, expanded);
    // Children of a closed node get no line at all, which is why opening a node means building the
    // outline again.
    if (hasChildren && expanded) AddChildTreeLines(child, int16_t(level + 1));
  }
}

std::u16string AccountsForm::FormatTreeLine(int32_t refId, const std::u16string& accId, const std::u16string& accName,
                                            const std::u16string& isPrimary, int32_t parent, int16_t level,
                                            bool hasChildren, bool expanded) {
  // Account 5, code 10, "Cash", primary 0, parent 2, at level 1 with closed children becomes
  // "5|1|10|Cash|0|2|1|" followed by seven spaces and "[+] 10 - Cash". The three markers are all
  // four characters wide, so codes on one level line up.
  const std::u16string indent(size_t(level) * 7, u' ');
  const std::u16string marker = hasChildren ? (expanded ? u"[-] " : u"[+] ") : u"    ";
  const std::u16string line = Num(refId) + u"|" + Num(level) + u"|" + accId + u"|" + accName + u"|" + isPrimary + u"|" +
                              Num(parent) + u"|" + (hasChildren ? u"1" : u"0") + u"|" + indent + marker + accId +
                              u" - " + accName;
  const std::u16string key = u"N" + Num(refId);
  TreeLines.push_back(line, &key);
  return line;
}

bool AccountsForm::IsAccountNodeExpanded(int32_t refId) const {
  // A node is open while its "E" key holds a text that is not empty; an account without the key is
  // closed.
  const auto at = ExpandedAccounts.find(u"E" + Num(refId));
  return at && !ExpandedAccounts.at(*at).empty();
}

void AccountsForm::ToggleAccountNode(int32_t refId) {
  const std::u16string key = u"E" + Num(refId);
  if (IsAccountNodeExpanded(refId)) ExpandedAccounts.eraseKey(key);
  else ExpandedAccounts.push_back(u"1", &key);
  // The list box is refilled by the rebuild, so the row is selected again afterwards, by account
  // number.
  BuildAccountsTree();
  SelectAccountRow(refId);
}

void AccountsForm::SelectAccountRow(int32_t refId) {
  // Account 0 means none. If the account has no line in the present outline, the selection is left
  // alone.
  if (refId == 0 || !late::IsSet(host_)) return;
  for (size_t i = 0; i < TreeLines.size(); ++i) {
    if (ToInt(SplitBars(TreeLines.at(i))[0]) != refId) continue;
    Call(u"SelectListBoxItem", {rt::Variant(std::u16string(u"lstTree")), rt::Variant(int32_t(i))});
    return;
  }
}

void AccountsForm::SetAccountsFormMode(const std::u16string& mode) {
  // The mode is recorded even without a host or when its name is unknown; only View, Add and Edit
  // switch the controls. Outside View the outline is disabled along with Add, Edit and Delete,
  // while Save and Cancel come on.
  AccountsFormMode = mode;
  if (!late::IsSet(host_)) return;
  bool view = mode == u"View";
  if (!view && mode != u"Add" && mode != u"Edit") return;
  const std::pair<std::u16string_view, bool> states[] = {{u"btnAdd", view},    {u"btnEdit", view},
                                                          {u"btnDelete", view}, {u"btnSave", !view},
                                                          {u"btnCancel", !view}, {u"lstTree", view}};
  for (const auto& [control, on] : states)
    Call(u"SetControlEnabled", {rt::Variant(std::u16string(control)), rt::Variant(on)});
}

// ---- The selected account ----

void AccountsForm::AccountsTreeClick() {
  // Outside View a click is ignored, because showing the account would overwrite what is being
  // typed.
  if (SelectedIndex() >= 0 && AccountsFormMode == u"View") ShowSelectedAccount();
}

void AccountsForm::AccountsTreeDblClick(bool& /*cancel*/) {
  if (SelectedIndex() < 0 || AccountsFormMode != u"View") return;
  const std::vector<std::u16string> line = SelectedLine();
  // Field 6 is "1" for a line with children. Such a line opens or closes; a line without children,
  // and every line of a search result, starts an edit instead.
  if (line.size() > 6 && line[6] == u"1" && !AccountsSearchActive) ToggleAccountNode(ToInt(line[0]));
  else AccountsEditClick();
}

void AccountsForm::ShowSelectedAccount() {
  const std::vector<std::u16string> line = SelectedLine();
  if (line.empty()) return;
  // Set before the database is asked, so the current account follows the selected line even if its
  // row cannot be read.
  CurrentAccountRefId = ToInt(line[0]);
  const objects::DatabasePtr db = session_.Database();
  if (!db) return;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    const rt::Variant rs = OpenRows(*db, u"SELECT * FROM TblAccounts WHERE Ref_ID = " + Num(CurrentAccountRefId), kSnapshot);
    if (!late::IsSet(rs)) return;
    if (!late::Flag(rs, u"EOF")) {
      // Each box is filled under its own Step, so a missing field does not keep the later boxes
      // from being shown. A fallback replaces Null only for the parent and the currency.
      auto show = [&](std::u16string_view box, std::u16string_view field, std::u16string_view ifNull) {
        rt::Step(ignored, [&] {
          const rt::Variant v = Field(rs, field);
          if (v.isNull() && ifNull.empty()) return;  // a Null text keeps what the box had
          Call(u"SetControlText", {rt::Variant(std::u16string(box)),
                                   rt::Variant(v.isNull() ? std::u16string(ifNull) : rt::ToText(v))});
        });
      };
      show(u"txtRefId", u"Ref_ID", u"");
      show(u"txtAccId", u"AccId", u"");
      show(u"txtAccName", u"AccName", u"");
      show(u"txtIsPrimary", u"IsPrimary", u"");
      show(u"txtAccParent", u"AccParent", u"0");
      show(u"txtCurr", u"CurrencyId", u"1");
    }
    late::Call(rs, u"Close");
  });
}

void AccountsForm::ClearAccountFields() {
  if (!late::IsSet(host_)) return;
  // The values for primary, parent and currency are the same ones AccountsSaveClick falls back to.
  const std::pair<std::u16string_view, std::u16string_view> boxes[] = {
      {u"txtRefId", u""}, {u"txtAccId", u""}, {u"txtAccName", u""}, {u"txtIsPrimary", u"0"}, {u"txtAccParent", u"0"},
      {u"txtCurr", u"1"}};
  for (const auto& [box, text] : boxes)
    Call(u"SetControlText", {rt::Variant(std::u16string(box)), rt::Variant(std::u16string(text))});
}

// ---- Add, edit, save, delete ----

void AccountsForm::AccountsAddClick() {
  SetAccountsFormMode(u"Add");
  ClearAccountFields();
  Call(u"SetControlFocus", {rt::Variant(std::u16string(u"txtAccName"))});
}

void AccountsForm::AccountsEditClick() {
  if (SelectedIndex() < 0) {
    message_(u"Select an account to edit.", kInformation, kTitle);
    return;
  }
  // Nothing is loaded here: the boxes keep what they hold, and saving will update the account in
  // CurrentAccountRefId.
  SetAccountsFormMode(u"Edit");
  Call(u"SetControlFocus", {rt::Variant(std::u16string(u"txtAccName"))});
}

void AccountsForm::AccountsCancelClick() {
  SetAccountsFormMode(u"View");
  // Reads the selected account from the table again, so its stored values replace the entries
  // being given up.
  ShowSelectedAccount();
}

void AccountsForm::AccountsRefreshClick() {
  // Both record caches are emptied to force a new read. ExpandedAccounts is kept, so nodes that
  // were open stay open.
  TreeLines.clear();
  AccountRecords.clear();
  ChildAccounts.clear();
  BuildAccountsTree();
}

void AccountsForm::AccountsSaveClick() {
  if (!late::IsSet(host_)) return;
  const std::u16string code = Text(u"txtAccId"), name = Text(u"txtAccName");
  std::u16string parent = Text(u"txtAccParent"), primary = Text(u"txtIsPrimary"), currency = Text(u"txtCurr");
  if (name.empty()) {
    message_(u"Account name cannot be empty.", kExclamation, kTitle);
    return;
  }
  if (code.empty()) {
    message_(u"Account ID cannot be empty.", kExclamation, kTitle);
    return;
  }
  if (primary.empty()) primary = u"0";
  // A parent that is not a number makes a top-level account, and a currency that is not a number
  // becomes 1, rather than refusing the save.
  if (!rt::IsNumeric(rt::Variant(parent))) parent = u"0";
  if (!rt::IsNumeric(rt::Variant(currency))) currency = u"1";
  const objects::DatabasePtr db = session_.Database();
  if (!db) return;
  // Both go through ToInt and back to text because they enter the statement without quotes and
  // must be whole numbers there.
  const std::u16string parentNumber = Num(ToInt(parent)), currencyNumber = Num(ToInt(currency));
  std::u16string sql;
  if (AccountsFormMode == u"Add") {
    // The new number is the highest one plus 1, so 41 gives 42. In an empty table the maximum is
    // Null and the first account gets 1.
    int32_t refId = 1;
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      const rt::Variant rs = OpenRows(*db, u"SELECT MAX(Ref_ID) AS MaxID FROM TblAccounts", kSnapshot);
      if (!late::IsSet(rs)) return;
      const rt::Variant top = Field(rs, u"MaxID");
      if (!top.isNull()) refId = rt::ToLong(top) + 1;
      late::Call(rs, u"Close");
    });
    sql = u"INSERT INTO TblAccounts (Ref_ID, AccId, AccName, IsPrimary, AccParent, CurrencyId) VALUES (" + Num(refId) +
          u", " + Quoted(code) + u", " + Quoted(name) + u", " + Quoted(primary) + u", " + parentNumber + u", " +
          currencyNumber + u")";
  } else if (AccountsFormMode == u"Edit") {
    sql = u"UPDATE TblAccounts SET AccId = " + Quoted(code) + u", AccName = " + Quoted(name) +
          u", IsPrimary = " + Quoted(primary) + u", AccParent = " + parentNumber + u", CurrencyId = " +
          currencyNumber + u" WHERE Ref_ID = " + Num(CurrentAccountRefId);
  }
  // In any mode other than Add and Edit no statement was made, and the save only refreshes the
  // outline.
  if (!sql.empty()) {
    // A refused statement is shown; the form stays in Add or Edit with the
    // entries, so nothing typed is lost.
    rt::ErrState failed;
    rt::Step(failed, [&] { Execute(*db, sql); });
    if (failed.failed()) {
      message_(u"The account could not be saved: " + failed.last->description, kExclamation, kTitle);
      return;
    }
  }
  // Reached once the statement has gone through; the caches are emptied so that the rebuild reads
  // the saved row from the table.
  SetAccountsFormMode(u"View");
  AccountRecords.clear();
  ChildAccounts.clear();
  BuildAccountsTree();
}

void AccountsForm::AccountsDeleteClick() {
  // A selected row alone is not enough: CurrentAccountRefId is filled when an account is shown,
  // and the statements below use that number.
  if (SelectedIndex() < 0 || CurrentAccountRefId < 1) {
    message_(u"Select an account to delete.", kInformation, kTitle);
    return;
  }
  const objects::DatabasePtr db = session_.Database();
  if (!db) return;
  bool hasChildren = false;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    // Children are counted in the table rather than in ChildAccounts, which may be older than the
    // table.
    const rt::Variant rs = OpenRows(
        *db, u"SELECT COUNT(*) AS ChildCount FROM TblAccounts WHERE AccParent = " + Num(CurrentAccountRefId), kSnapshot);
    if (!late::IsSet(rs)) return;
    hasChildren = rt::ToLong(Field(rs, u"ChildCount")) >= 1;
    late::Call(rs, u"Close");
  });
  if (hasChildren) {
    message_(u"An account with sub-accounts cannot be deleted.", kExclamation, kTitle);
    return;
  }
  // Asked after the check for sub-accounts, so the user is not made to confirm a deletion that
  // would be turned down.
  if (message_(u"Are you sure you want to delete this account?", kQuestionYesNo, u"Confirm Delete") != ui::answer::kYes)
    return;
  ExecuteIgnoringErrors(*db, u"DELETE FROM TblAccounts WHERE Ref_ID = " + Num(CurrentAccountRefId));
  AccountRecords.clear();
  ChildAccounts.clear();
  BuildAccountsTree();
  ClearAccountFields();
}

// ---- Search ----

void AccountsForm::AccountsSearchChange() {
  if (!late::IsSet(host_)) return;
  const std::u16string text = Text(u"txtSearch");
  // Emptying the box ends the search and brings the outline back with the nodes that were open
  // before it.
  if (text.empty()) {
    AccountsSearchActive = false;
    BuildAccountsTree();
    return;
  }
  AccountsSearchActive = true;
  SearchAccounts(text);
}

void AccountsForm::AccountsClearSearchClick() {
  // The outline is rebuilt below in any case, whether or not setting the text brings a Change
  // event.
  Call(u"SetControlText", {rt::Variant(std::u16string(u"txtSearch")), rt::Variant(std::u16string())});
  AccountsSearchActive = false;
  BuildAccountsTree();
}

void AccountsForm::SearchAccounts(const std::u16string& text) {
  const objects::DatabasePtr db = session_.Database();
  if (!db) return;
  // Search hits take the place of the outline in TreeLines, while the record caches stay as they
  // are for the return to it.
  TreeLines.clear();
  // The outer quotes are cut off because the text goes between the wildcards of a longer literal:
  // "O'Neil" becomes O''Neil and then '*O''Neil*'.
  const std::u16string quoted = Quoted(text), q = quoted.substr(1, quoted.size() - 2);  // "'" doubled
  const rt::Variant rs = OpenRows(*db,
                                  u"SELECT Ref_ID, AccId, AccName, IsPrimary, AccParent, CurrencyId FROM TblAccounts "
                                  u"WHERE AccId LIKE '*" + q + u"*' OR AccName LIKE '*" + q + u"*' ORDER BY AccId",
                                  kSnapshot);
  if (late::IsSet(rs)) {
    while (!late::Flag(rs, u"EOF")) {
      const rt::Variant parent = Field(rs, u"AccParent");
      const std::u16string refId = Num(rt::ToLong(Field(rs, u"Ref_ID")));
      const std::u16string accId = rt::ToText(Field(rs, u"AccId")), accName = rt::ToText(Field(rs, u"AccName"));
      const std::u16string key = u"N" + refId;
      // The same eight fields as in FormatTreeLine, so clicks work alike on both. Level and
      // children flag are 0 and the text has no indent or marker, as hits form a flat list.
      TreeLines.push_back(refId + u"|0|" + accId + u"|" + accName + u"|" + rt::ToText(Field(rs, u"IsPrimary")) + u"|" +
                              Num(parent.isNull() ? 0 : rt::ToLong(parent)) + u"|0|" + accId + u" - " + accName,
                          &key);
      late::Call(rs, u"MoveNext");
    }
    late::Call(rs, u"Close");
  }
  const size_t n = TreeLines.size();
  std::vector<rt::Variant> rows;
  for (size_t i = 0; i < n; ++i) rows.emplace_back(SplitBars(TreeLines.at(i))[7]);
  // This row has no line in TreeLines, so choosing it selects no account.
  if (n == 0) rows.emplace_back(std::u16string(u"No matching accounts found"));
  Call(u"PopulateListBox", {rt::Variant(std::u16string(u"lstTree")), rt::Variant(rt::Array::FromList(std::move(rows))),
                            rt::Variant(int32_t{1}), rt::Variant(std::u16string(u"6cm"))});
  Call(u"SetControlText", {rt::Variant(std::u16string(u"lblSearchStatus")),
                           rt::Variant(Num(int32_t(n)) + u" match(es)")});
}

}  // namespace classic
