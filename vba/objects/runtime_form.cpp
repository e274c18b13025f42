/*
 * Keeps the state of forms and controls for interpreted code and fills it with rows from a
 * database. CreateFormObjects finds or makes a form and its control, hands both the session's
 * database and sets the control's value. RuntimeControl::LoadRowSource and RuntimeForm::Requery
 * later open their rows through OpenRows, with engine errors swallowed, so the database must be
 * set before they run if the shared engine is not wanted. The Invoke methods map member names to
 * the same C++ methods and fields, so a call by name and a direct call change the same state.
 */
#include "vba/objects/runtime_form.h"

#include "automation/conv.h"
#include "engine/objects/engine_manager.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"
#include "vba/exec/statement_text.h"
#include "vba/objects/runtime_forms.h"

namespace vba {

namespace {

using rt::CallKind;

// Checked against the item count before a row is read, so rows beyond it stay unread in the
// recordset.
constexpr size_t kMaxRowSourceItems = 500;

int32_t ArgAsLong(rt::Args a, size_t i) { return rt::ToLong(rt::OptionalArg(a, i)); }

}  // namespace

// ---- RuntimeControl --------------------------------------------------------------

void RuntimeControl::SetValue(const rt::Variant& v) {
  // The value is stored before the object test, so an object replaces the old value while the text
  // of the earlier value stays.
  value_ = v;
  if (v.isObject()) return;
  text_ = rt::IsNullOrEmpty(v) ? std::u16string() : rt::ToText(v);
}

void RuntimeControl::SetText(std::u16string s) {
  text_ = s;
  value_ = rt::Variant(std::move(s));
}

// The index is stored unchecked, so 5 on a list of three reads back as 5 while Value and Text keep
// their contents. Readers of listIndex_ such as Column therefore check the range themselves. Value
// takes the item's text, not its entry in itemValues_.
void RuntimeControl::SetListIndex(int32_t i) {
  listIndex_ = i;
  if (i >= 0 && i < ListCount()) {
    value_ = rt::Variant(items_[static_cast<size_t>(i)]);
    text_ = items_[static_cast<size_t>(i)];
  }
}

// AddItem, RemoveItem and Clear change both lists together, so the stored value normally answers.
// The item text is the fallback for a position that has no stored value, and Null answers for an
// index outside both.
rt::Variant RuntimeControl::ItemData(int32_t i) const {
  if (i >= 0 && static_cast<size_t>(i) < itemValues_.size()) return itemValues_[static_cast<size_t>(i)];
  if (i >= 0 && i < ListCount()) return rt::Variant(items_[static_cast<size_t>(i)]);
  return rt::Variant::Null();
}

rt::Variant RuntimeControl::Column(int32_t column, const rt::Variant& row) const {
  // The selected row is the default, and an explicit row replaces it unless it is -1. The range
  // check below covers both sources, so with nothing selected and no row given the result is Null.
  int32_t r = listIndex_;
  if (!rt::IsMissing(row)) {
    const int32_t given = rt::ToLong(row);
    if (given != -1) r = given;
  }
  if (r < 0 || r >= ListCount()) return rt::Variant::Null();
  const std::u16string& text = items_[static_cast<size_t>(r)];
  int32_t part = 0;
  size_t start = 0;
  // Walks the parts from left to right. For column 1 of "a;b;c", part 0 ends at position 1, so
  // start becomes 2; the next semicolon is at 3 and the one character between them, "b", is
  // returned. Column 3 runs out of semicolons at part 2 and gives Null, as does a negative column,
  // which no part number equals.
  while (true) {
    const size_t semi = text.find(u';', start);
    if (part == column) {
      return rt::Variant(rt::Trim(std::u16string_view(text).substr(
          start, semi == std::u16string::npos ? std::u16string::npos : semi - start)));
    }
    if (semi == std::u16string::npos) return rt::Variant::Null();
    start = semi + 1;
    ++part;
  }
}

void RuntimeControl::AddItem(const std::u16string& item, const rt::Variant& index) {
  // Each path through this method adds to items_ and itemValues_ alike; ItemData and RemoveItem
  // use one index for both lists.
  if (rt::IsMissing(index)) {
    items_.push_back(item);
    itemValues_.emplace_back(item);
    return;
  }
  const int32_t position = rt::ToLong(index);
  // Raised before either list is touched, so a rejected call leaves the control unchanged.
  if (position < 0) rt::Raise(5, u"RuntimeControl.AddItem");
  if (position >= ListCount()) {
    items_.push_back(item);
    itemValues_.emplace_back(item);
    return;
  }
  items_.insert(items_.begin() + position, item);
  // The clamp keeps the iterator inside itemValues_ even if that list were shorter than items_;
  // inserting past its end would be undefined behaviour.
  itemValues_.insert(itemValues_.begin() + std::min<size_t>(static_cast<size_t>(position), itemValues_.size()),
                     rt::Variant(item));
}

void RuntimeControl::RemoveItem(int32_t index) {
  // An index outside the list is ignored without an error.
  if (index < 0 || index >= ListCount()) return;
  items_.erase(items_.begin() + index);
  if (static_cast<size_t>(index) < itemValues_.size()) itemValues_.erase(itemValues_.begin() + index);
  // Keeps the selection on the same item. With item 2 selected, removing item 0 moves ListIndex to
  // 1; removing the selected item itself clears the selection, Value and Text; removing a later
  // item changes nothing here.
  if (listIndex_ == index) {
    listIndex_ = -1;
    value_ = rt::Variant::Null();
    text_.clear();
  } else if (listIndex_ > index) {
    --listIndex_;
  }
}

// Drops the selection, Value and Text along with the items, so a successful LoadRowSource also
// discards the control's current value.
void RuntimeControl::Clear() {
  items_.clear();
  itemValues_.clear();
  listIndex_ = -1;
  value_ = rt::Variant::Null();
  text_.clear();
}

namespace {

// The rows of the statement, opened on the database (a dynaset), or on the
// shared engine's when there is none; Nothing when neither is there.
rt::Variant OpenRows(const std::weak_ptr<rt::Object>& database, const std::u16string& sql) {
  // The lock holds the database alive for the length of the call. A database that has since been
  // destroyed counts as none and leads to the shared engine.
  if (const rt::ObjectPtr db = database.lock())
    return rt::CallMember(rt::Variant(db), u"OpenRecordset", CallKind::Method,
                          {rt::Variant(sql), rt::Variant(int32_t{2})});
  const std::shared_ptr<objects::DataEngine> engine = objects::EngineManager::GetSharedDataEngine();
  return engine ? engine->OpenRecordset(sql, 2) : rt::Variant::Nothing();
}

}  // namespace

void RuntimeControl::LoadRowSource() {
  if (RowSource.empty()) return;
  // Either sign is enough: the type Table/Query in any case, or a text containing "SELECT " under
  // another type. Otherwise the source is not a query and the present items stay.
  if (rt::UpperCase(RowSourceType) != u"TABLE/QUERY" && FindNoCase(RowSource, u"SELECT ") == std::u16string::npos) {
    return;
  }
  rt::ErrState ignored;
  // Step takes up an error raised inside the lambda, and the error state is dropped, so the
  // caller's code carries on.
  rt::Step(ignored, [&] {
    const rt::Variant rs = OpenRows(Database, RowSource);
    if (!rs.isObject() || rs.isNothing()) return;
    // Comes after the rows are open: clearing earlier would lose the items when the source cannot
    // be opened.
    Clear();
    while (!rt::ToBoolean(rt::CallMember(rs, u"EOF", CallKind::Get)) && items_.size() < kMaxRowSourceItems) {
      const rt::Variant fields = rt::CallMember(rs, u"Fields", CallKind::Get);
      const int32_t count = rt::ToLong(rt::CallMember(fields, u"Count", CallKind::Get));
      // Joins the fields in the form that Column splits again. A row of 0, Null and 0 becomes
      // "0;;0", so the empty middle part keeps the later columns at their numbers.
      std::u16string row;
      for (int32_t i = 0; i < count; ++i) {
        if (i > 0) row += u';';
        const rt::Variant v =
            rt::CallMember(rt::CallMember(fields, u"Item", CallKind::Get, {rt::Variant(i)}), u"Value", CallKind::Get);
        row += rt::CStr(v);
      }
      AddItem(row, rt::Missing());
      rt::CallMember(rs, u"MoveNext", CallKind::Method);
    }
    rt::CallMember(rs, u"Close", CallKind::Method);
  });
}

rt::Variant RuntimeControl::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeControl>;
  using C = RuntimeControl;
  // Built once, on the first call, and shared by all controls, so the entries capture nothing and
  // get the control as an argument. Setters read the assigned value from the last argument. Both
  // setters of Value lead to SetValue, which itself tells objects from plain values.
  static const M table(u"Value", {
      M::Prop(u"Name", [](C& c, rt::Args) -> rt::Variant { return c.Name; },
              [](C& c, rt::Args a) { c.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"RowSource", [](C& c, rt::Args) -> rt::Variant { return c.RowSource; },
              [](C& c, rt::Args a) { c.RowSource = rt::ToText(a.back().value()); }),
      M::Prop(u"RowSourceType", [](C& c, rt::Args) -> rt::Variant { return c.RowSourceType; },
              [](C& c, rt::Args a) { c.RowSourceType = rt::ToText(a.back().value()); }),
      M::PropRef(u"Value", [](C& c, rt::Args) { return c.Value(); },
                 [](C& c, rt::Args a) { c.SetValue(a.back().value()); },
                 [](C& c, rt::Args a) { c.SetValue(a.back().value()); }),
      M::Prop(u"Text", [](C& c, rt::Args) -> rt::Variant { return c.Text(); },
              [](C& c, rt::Args a) { c.SetText(rt::ToText(a.back().value())); }),
      M::Prop(u"ListIndex", [](C& c, rt::Args) -> rt::Variant { return c.ListIndex(); },
              [](C& c, rt::Args a) { c.SetListIndex(rt::ToLong(a.back().value())); }),
      M::Get(u"ListCount", [](C& c, rt::Args) -> rt::Variant { return c.ListCount(); }),
      M::Method(u"ItemData", [](C& c, rt::Args a) { return c.ItemData(ArgAsLong(a, 0)); }),
      M::Method(u"Column", [](C& c, rt::Args a) { return c.Column(ArgAsLong(a, 0), rt::OptionalArg(a, 1)); }),
      M::Sub(u"AddItem", [](C& c, rt::Args a) { c.AddItem(rt::ArgText(a, 0), rt::OptionalArg(a, 1)); }),
      M::Sub(u"RemoveItem", [](C& c, rt::Args a) { c.RemoveItem(ArgAsLong(a, 0)); }),
      M::Sub(u"Clear", [](C& c, rt::Args) { c.Clear(); }),
      M::Sub(u"LoadRowSource", [](C& c, rt::Args) { c.LoadRowSource(); }),
      M::Sub(u"Requery", [](C& c, rt::Args) { c.LoadRowSource(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

// ---- RuntimeControls -------------------------------------------------------------

std::shared_ptr<RuntimeControl> RuntimeControls::Item(const rt::Variant& key) const {
  return KeyedEntry(controls_, key);
}

void RuntimeControls::Add(const std::shared_ptr<RuntimeControl>& control) {
  if (!control) return;
  // The key is taken from the name at this moment. Assigning Name later does not change it, so the
  // control is still found under the name it was added with.
  const std::u16string key = SessionKey(control->Name);
  controls_.eraseKey(key);
  controls_.push_back(control, &key);
}

bool RuntimeControls::Exists(std::u16string_view name) const { return controls_.contains(SessionKey(name)); }

bool RuntimeControls::Enumerate(std::vector<rt::Variant>& out) const {
  for (const auto& c : controls_) out.emplace_back(c);
  return true;
}

rt::Variant RuntimeControls::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeControls>;
  using C = RuntimeControls;
  static const M table(u"Item", {
      M::Get(u"Item",
             [](C& c, rt::Args a) -> rt::Variant {
               // An unknown key gives Nothing instead of an error, so calling code can test the
               // result.
               auto found = c.Item(rt::OptionalArg(a, 0));
               return found ? rt::Variant(found) : rt::Variant::Nothing();
             }),
      M::Get(u"Count", [](C& c, rt::Args) -> rt::Variant { return c.Count(); }),
      M::Method(u"Exists", [](C& c, rt::Args a) -> rt::Variant { return c.Exists(rt::ArgText(a, 0)); }),
      M::Sub(u"Add",
             [](C& c, rt::Args a) {
               const rt::Variant& v = rt::OptionalArg(a, 0);
               // An object of another class becomes null in the cast, and Add ignores null, so it
               // is passed over without an error.
               if (v.isObject()) c.Add(std::dynamic_pointer_cast<RuntimeControl>(v.object()));
             }),
  });
  return table.Invoke(*this, name, kind, args);
}

// ---- RuntimeForm -----------------------------------------------------------------

void RuntimeForm::InitForm(std::u16string_view name) {
  // RecordSource, the Filter and OrderBy texts and the recordsets are left alone; only the flags
  // switch filter and order off. Controls becomes a new object, so a reference to the old
  // collection no longer belongs to this form.
  Name.assign(name);
  Caption.assign(name);
  OpenFlag = true;
  FilterOn = false;
  OrderByOn = false;
  OpenArgs = rt::Variant::Null();
  Controls = std::make_shared<RuntimeControls>();
}

void RuntimeForm::Requery() {
  if (RecordSource.empty()) return;
  // Works on a copy, so RecordSource stays as assigned and repeated calls do not pile up
  // conditions.
  std::u16string text = RecordSource;
  if (FilterOn && !Filter.empty()) {
    // "SELECT * FROM T WHERE A=1" with the filter B<10 gains " AND (B<10)"; without a WHERE it
    // gains " WHERE B<10". The parentheses hold a filter containing OR together. The sort order
    // must follow the condition, as SQL requires.
    text += FindNoCase(text, u" WHERE ") != std::u16string::npos ? u" AND (" + Filter + u")" : u" WHERE " + Filter;
  }
  if (OrderByOn && !OrderBy.empty()) text += u" ORDER BY " + OrderBy;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    rt::Variant rs = OpenRows(Database, text);
    if (rs.isObject() && !rs.isNothing()) FormRecordset = std::move(rs);
  });
  // Both variants refer to the same recordset object, so a move through one is seen through the
  // other. After a failed open this is still the earlier recordset.
  if (!FormRecordset.isNothing()) FormRecordsetCopy = FormRecordset;
}

rt::Variant RuntimeForm::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeForm>;
  using F = RuntimeForm;
  // Recordset, RecordsetClone and Controls have getters only: interpreted code can use these
  // objects but not replace them, while Requery and InitForm do.
  static const M table(u"", {
      M::Prop(u"Name", [](F& f, rt::Args) -> rt::Variant { return f.Name; },
              [](F& f, rt::Args a) { f.Name = rt::ToText(a.back().value()); }),
      M::Prop(u"Caption", [](F& f, rt::Args) -> rt::Variant { return f.Caption; },
              [](F& f, rt::Args a) { f.Caption = rt::ToText(a.back().value()); }),
      M::Prop(u"OpenFlag", [](F& f, rt::Args) -> rt::Variant { return f.OpenFlag; },
              [](F& f, rt::Args a) { f.OpenFlag = rt::ToBoolean(a.back().value()); }),
      M::Prop(u"RecordSource", [](F& f, rt::Args) -> rt::Variant { return f.RecordSource; },
              [](F& f, rt::Args a) { f.RecordSource = rt::ToText(a.back().value()); }),
      M::Prop(u"Filter", [](F& f, rt::Args) -> rt::Variant { return f.Filter; },
              [](F& f, rt::Args a) { f.Filter = rt::ToText(a.back().value()); }),
      M::Prop(u"FilterOn", [](F& f, rt::Args) -> rt::Variant { return f.FilterOn; },
              [](F& f, rt::Args a) { f.FilterOn = rt::ToBoolean(a.back().value()); }),
      M::Prop(u"OrderBy", [](F& f, rt::Args) -> rt::Variant { return f.OrderBy; },
              [](F& f, rt::Args a) { f.OrderBy = rt::ToText(a.back().value()); }),
      M::Prop(u"OrderByOn", [](F& f, rt::Args) -> rt::Variant { return f.OrderByOn; },
              [](F& f, rt::Args a) { f.OrderByOn = rt::ToBoolean(a.back().value()); }),
      M::Get(u"Recordset", [](F& f, rt::Args) { return f.FormRecordset; }),
      M::Get(u"RecordsetClone", [](F& f, rt::Args) { return f.FormRecordsetCopy; }),
      M::PropRef(u"OpenArgs", [](F& f, rt::Args) { return f.OpenArgs; },
                 [](F& f, rt::Args a) { f.OpenArgs = a.back().value(); },
                 [](F& f, rt::Args a) { f.OpenArgs = a.back().value(); }),
      M::Get(u"Controls", [](F& f, rt::Args) { return rt::Variant(f.Controls); }),
      M::Sub(u"InitForm", [](F& f, rt::Args a) { f.InitForm(rt::ArgText(a, 0)); }),
      M::Method(u"ControlByName",
                [](F& f, rt::Args a) -> rt::Variant {
                  auto c = f.ControlByName(rt::ArgText(a, 0));
                  return c ? rt::Variant(c) : rt::Variant::Nothing();
                }),
      M::Sub(u"Requery", [](F& f, rt::Args) { f.Requery(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

bool CreateFormObjects(InterpreterSession& session, std::u16string_view formName, std::u16string_view controlName,
                       const rt::Variant& value) {
  const std::shared_ptr<RuntimeForms> forms = GetRuntimeForms(session);
  // Two pointers tell three cases apart: held null means no such form yet, form set means a
  // RuntimeForm, and held without form means an object of another class.
  rt::ObjectPtr held = forms->Item(rt::Variant(formName));
  std::shared_ptr<RuntimeForm> form = std::dynamic_pointer_cast<RuntimeForm>(held);
  if (!held) {
    form = std::make_shared<RuntimeForm>();
    form->InitForm(formName);
    forms->Add(form);
    held = form;
  }
  if (!form) {
    // A form object of another class: its control is reached by name.
    const rt::Variant controls = rt::CallMember(rt::Variant(held), u"Controls", CallKind::Get);
    // No control is made and no database is set here; the foreign object must already have the
    // named control.
    rt::AssignMember(rt::CallMember(controls, u"Item", CallKind::Get, {rt::Variant(controlName)}), u"Value", {},
                     value);
    return true;
  }
  std::shared_ptr<RuntimeControl> control = form->ControlByName(controlName);
  if (!control) {
    control = std::make_shared<RuntimeControl>();
    // The name must be set before Add, which derives the lookup key from it.
    control->Name.assign(controlName);
    form->Controls->Add(control);
  }
  // Both read the rows of the database the session's code runs against.
  form->Database = session.formSession.InterpreterDatabase;
  // Set again on each call, so a form or control that already existed follows the session's
  // current database.
  control->Database = session.formSession.InterpreterDatabase;
  control->SetValue(value);
  return true;
}

}  // namespace vba
