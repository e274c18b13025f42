// The sample chart-of-accounts form "FRMACCOUNTS": built-in handlers that
// show the accounts of TblAccounts as an outline in the list lstTree
// (expanded and collapsed by double clicks), the selected account in text
// boxes, and add, edit, delete and search accounts with statements on the
// open database. The outline is also written to TempTreeDisplay, made when
// missing. Every control is reached through the window's control operations
// by member name (the host); a failed INSERT or UPDATE is shown and the form
// stays in Add or Edit with what the user typed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "automation/collection.h"
#include "automation/variant.h"
#include "vba/session.h"

namespace classic {

class AccountsForm {
 public:
  using MessageFn = std::function<int32_t(std::u16string_view prompt, int32_t style, std::u16string_view title)>;
  // The session's open database is the one the statements run on.
  AccountsForm(const vba::Session& session, rt::Variant host, MessageFn message)
      : session_(session), host_(std::move(host)), message_(std::move(message)) {}

  // Takes the event when the form is FRMACCOUNTS and the control and event
  // are one of its handlers' (names compared ignoring case; an empty control
  // is the form itself).
  bool HandleEvent(const std::u16string& form, const std::u16string& control, const std::u16string& event,
                   bool& cancel);
  // The resets of every opening of a form in Form View.
  void Reset();

  // ---- The handlers ----
  void AccountsFormLoad();
  void AccountsTreeClick();
  void AccountsTreeDblClick(bool& cancel);
  void AccountsAddClick();
  void AccountsEditClick();
  void AccountsDeleteClick();
  void AccountsSaveClick();
  void AccountsCancelClick();
  void AccountsRefreshClick();
  void AccountsSearchChange();
  void AccountsClearSearchClick();

  // ---- The shared operations ----
  void BuildAccountsTree();
  void AddChildTreeLines(int32_t parent, int16_t level);
  std::u16string FormatTreeLine(int32_t refId, const std::u16string& accId, const std::u16string& accName,
                                const std::u16string& isPrimary, int32_t parent, int16_t level, bool hasChildren,
                                bool expanded);
  bool IsAccountNodeExpanded(int32_t refId) const;
  void ToggleAccountNode(int32_t refId);
  void SelectAccountRow(int32_t refId);
  void SetAccountsFormMode(const std::u16string& mode);
  void ClearAccountFields();
  void ShowSelectedAccount();
  void SearchAccounts(const std::u16string& text);

  std::u16string AccountsFormMode = u"View";
  int32_t CurrentAccountRefId = 0;
  bool AccountsSearchActive = false;
  rt::KeyedList<std::u16string> TreeLines{false};
  rt::KeyedList<std::u16string> AccountRecords{false};
  rt::KeyedList<std::u16string> ExpandedAccounts{false};
  std::map<std::u16string, std::vector<std::u16string>> ChildAccounts;  // "P" + parent Ref_ID

 private:
  // The host's control operations; failures are ignored.
  void Call(std::u16string_view member, std::vector<rt::Variant> args);
  rt::Variant Ask(std::u16string_view member, std::vector<rt::Variant> args);
  std::u16string Text(std::u16string_view control);
  int32_t SelectedIndex();
  // The selected outline line split at "|", empty when none.
  std::vector<std::u16string> SelectedLine();

  const vba::Session& session_;
  rt::Variant host_;
  MessageFn message_;
};

}  // namespace classic
