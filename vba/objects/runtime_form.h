// The runtime form and control objects of interpreted code: a form with its
// caption, record source, filter, sort order, the recordset opened from
// them, its open arguments and its controls; a control with its value and
// text and, for list-like controls, an item list that a row source query
// can fill. They hold data only; nothing is drawn. Interpreted code reaches
// every field and operation by member name as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/collection.h"
#include "automation/dispatch.h"

namespace vba {

class RuntimeControls;

class RuntimeControl : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"RuntimeControl"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  std::u16string Name;
  std::u16string RowSource;
  std::u16string RowSourceType = u"Table/Query";

  const rt::Variant& Value() const { return value_; }
  // Value := v and Text := its text (empty for Null and Empty); an object is
  // stored by reference and leaves Text as it was.
  void SetValue(const rt::Variant& v);
  const std::u16string& Text() const { return text_; }
  void SetText(std::u16string s);
  int32_t ListIndex() const { return listIndex_; }
  // Selects item i (Value and Text follow) when it exists; else only
  // ListIndex changes.
  void SetListIndex(int32_t i);
  int32_t ListCount() const { return static_cast<int32_t>(items_.size()); }
  rt::Variant ItemData(int32_t i) const;
  // Part `column` (from 0, trimmed) of the ";"-separated item text of the row
  // (ListIndex when missing or -1); Null outside the list or the parts.
  rt::Variant Column(int32_t column, const rt::Variant& row) const;
  // Inserts at the 0-based index (appends when missing or past the end); a
  // negative index raises 5.
  void AddItem(const std::u16string& item, const rt::Variant& index);
  void RemoveItem(int32_t index);
  void Clear();
  // Fills the items from the row source (a query, table or SELECT text) of
  // Database (the shared engine's when none): at most 500 rows, fields
  // joined by ";", Null as "". Errors leave the list as it was and raise
  // nothing.
  void LoadRowSource();

  // The database its row source is read from: the one of the session whose
  // code made the control (CreateFormObjects); none: the process's shared
  // engine. Not kept alive by the control.
  std::weak_ptr<rt::Object> Database;

 private:
  rt::Variant value_ = rt::Variant::Null();
  std::u16string text_;
  std::vector<std::u16string> items_;
  std::vector<rt::Variant> itemValues_;
  int32_t listIndex_ = -1;
};

class RuntimeControls : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"RuntimeControls"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
  bool Enumerate(std::vector<rt::Variant>& out) const override;

  // A String key finds the control by its trimmed, lower-cased name; a
  // number the control at that 0-based position; else null.
  std::shared_ptr<RuntimeControl> Item(const rt::Variant& key) const;
  int32_t Count() const { return static_cast<int32_t>(controls_.size()); }
  // Replaces any control of the same name (the new one goes to the end).
  void Add(const std::shared_ptr<RuntimeControl>& control);
  bool Exists(std::u16string_view name) const;

 private:
  rt::KeyedList<std::shared_ptr<RuntimeControl>> controls_{false};
};

class RuntimeForm : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"RuntimeForm"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  // Name and Caption := name; flags and OpenArgs (Null) to their start; a
  // new, empty Controls.
  void InitForm(std::u16string_view name);
  std::shared_ptr<RuntimeControl> ControlByName(std::u16string_view name) const { return Controls->Item(rt::Variant(name)); }
  // Reopens FormRecordset from RecordSource of Database (the shared
  // engine's when none) with the filter (" WHERE " or " AND (...)") and the
  // sort order when they are on; errors of the engine leave the previous
  // recordset and raise nothing.
  void Requery();

  // The database its record source is read from: the one of the session
  // whose code opened or made the form (DoCmd.OpenForm, CreateFormObjects),
  // taken each time that code does; none: the process's shared engine. Not
  // kept alive by the form.
  std::weak_ptr<rt::Object> Database;

  std::u16string Name;
  std::u16string Caption;
  bool OpenFlag = true;
  std::u16string RecordSource;
  std::u16string Filter;
  bool FilterOn = false;
  std::u16string OrderBy;
  bool OrderByOn = false;
  rt::Variant FormRecordset = rt::Variant::Nothing();
  rt::Variant FormRecordsetCopy = rt::Variant::Nothing();
  rt::Variant OpenArgs = rt::Variant::Null();
  std::shared_ptr<RuntimeControls> Controls = std::make_shared<RuntimeControls>();
};

struct InterpreterSession;

// Makes sure the form (in the session's Forms collection) and its control
// exist and sets the control's Value; always True.
bool CreateFormObjects(InterpreterSession& session, std::u16string_view formName, std::u16string_view controlName,
                       const rt::Variant& value);

}  // namespace vba
