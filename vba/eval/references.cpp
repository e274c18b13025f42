/*
 * Finds what a parsed name, member, bang or call node refers to and reads it, calls it or stores
 * into it. ReadReference and the two AssignTo overloads branch on the node kind; CallStatement
 * does the same for statements. Names are sought in the slots of the top frame first, then in the
 * variable stores kept by name, then on the current form, and reads go on to constants and
 * procedures. Evaluating an index or argument can run interpreted code that changes variables,
 * which is why the single-index paths look an array up again once its index is known.
 */
#include "vba/eval/references.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <typeinfo>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "vba/eval/function_calls.h"
#include "vba/eval/names.h"
#include "vba/eval/value_operators.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/docmd_statement.h"
#include "vba/exec/form_session.h"
#include "vba/exec/macro_runner.h"
#include "vba/exec/module_image.h"
#include "vba/exec/procedure_runner.h"
#include "vba/exec/write_guard.h"
#include "vba/interpreter_source.h"
#include "vba/objects/runtime_form.h"
#include "vba/objects/runtime_forms.h"
#include "vba/objects/runtime_tempvars.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

using rt::CallKind;
// Words compared on every call are views of known length.
using std::literals::string_view_literals::operator""sv;

// isObject is also true for Nothing, so both tests are needed before a member can be called on the
// value.
bool HoldsObject(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

// The member a Member, Bang or With node names, with its interned number.
rt::InternedName MemberOf(const ExprNode& e) { return {e.name, e.memberId}; }

// Members the interpreter calls by names of its own, interned once.
rt::InternedName Interned(std::u16string_view literal) { return {literal, rt::InternMemberName(literal)}; }
const rt::InternedName kValueMember = Interned(u"Value");
const rt::InternedName kItemMember = Interned(u"Item");
const rt::InternedName kFieldsMember = Interned(u"Fields");
const rt::InternedName kControlsMember = Interned(u"Controls");

// Variables kept by name are filed under the lower case form, the same form DynamicVariable
// searches with.
rt::Variant Key(std::u16string_view upperOrName) { return rt::Variant(rt::LowerCase(upperOrName)); }

[[noreturn]] void RaiseUndefined(std::u16string_view name) {
  rt::Raise(35, kInterpreterSource, u"Sub or Function not defined: " + std::u16string(name));
}

// ---- Variables ------------------------------------------------------------------------

// The storage of a name in the current frame, or null.
rt::Variant* SlotOf(const ExprNode& e, InterpreterScopes& s) {
  // Without a running frame there are no slots at all, and callers go on to the stores kept by
  // name.
  CallFrame* f = s.Top;
  if (!f) return nullptr;
  switch (e.slotKind) {
    case SlotKind::Local:
      return static_cast<size_t>(e.slot) < f->Slots.size() ? &f->Slots[static_cast<size_t>(e.slot)] : nullptr;
    case SlotKind::Module:
      return f->Module && static_cast<size_t>(e.slot) < f->Module->values.size()
                 ? &f->Module->values[static_cast<size_t>(e.slot)]
                 : nullptr;
    case SlotKind::Result:
      return &f->ReturnValue;
    case SlotKind::Implicit: {
      // Empty while something else takes the name: that is looked up.
      if (static_cast<size_t>(e.slot) >= f->Slots.size()) return nullptr;
      rt::Variant& slot = f->Slots[static_cast<size_t>(e.slot)];
      // A slot that holds a value is taken at once; the costlier question whether something else
      // owns the name is asked only while it is Empty.
      return !slot.isEmpty() || ImplicitSlotServes(e, *f, s) ? &slot : nullptr;
    }
    default:
      break;
  }
  // A name the parse did not resolve (a text EvalExpr was given while a
  // procedure runs): its declared slot by name.
  if (e.scoped) return nullptr;
  // The procedure's names are searched before the module's, so a local hides a module variable of
  // the same name.
  if (f->Proc) {
    if (auto it = f->Proc->slotIndex.find(e.upper); it != f->Proc->slotIndex.end())
      return &f->Slots[static_cast<size_t>(it->second)];
  }
  if (f->Image && f->Module) {
    if (auto it = f->Image->moduleIndex.find(e.upper); it != f->Image->moduleIndex.end())
      return &f->Module->values[static_cast<size_t>(it->second)];
  }
  return nullptr;
}

// Null means that no declared type is known, as for implicit slots and names the parse did not
// resolve; StoreElement then stores the value unconverted, and StoreName first tries the
// procedure's slot index by name.
const SlotType* TypeOfSlot(const ExprNode& e, InterpreterScopes& s) {
  const CallFrame* f = s.Top;
  if (!f) return nullptr;
  if (e.slotKind == SlotKind::Local && f->Proc) return &f->Proc->slotTypes[static_cast<size_t>(e.slot)];
  if (e.slotKind == SlotKind::Module && f->Image) return &f->Image->moduleTypes[static_cast<size_t>(e.slot)];
  if (e.slotKind == SlotKind::Result && f->Proc) return &f->Proc->resultType;
  return nullptr;
}

// A variable of the frame's own store or the top level, by name (mutable:
// element stores change it in place).
rt::Variant* DynamicVariable(const ExprNode& e, InterpreterScopes& s) {
  CallFrame* f = s.Top;
  const bool locals = f && f->Locals && f->Locals->Count() > 0;
  if (!locals && !s.GlobalVariables) return nullptr;
  std::u16string folded;
  // folded lives outside the expression so that key can refer to it; nodes that already carry
  // their lower case name need no new text.
  const std::u16string& key = e.lower.empty() ? (folded = rt::LowerCase(e.name)) : e.lower;
  if (locals) {
    // Find hands out a const pointer, and the cast lets callers change the stored value in place.
    // The frame's own store hides a global of the same name.
    if (const rt::Variant* v = f->Locals->Find(key)) return const_cast<rt::Variant*>(v);
  }
  if (s.GlobalVariables) {
    if (const rt::Variant* v = s.GlobalVariables->Find(key)) return const_cast<rt::Variant*>(v);
  }
  return nullptr;
}

// Two member calls, Controls and then Item. Callers test the answer with HoldsObject before they
// treat it as a control.
rt::Variant FormControl(const rt::ObjectPtr& form, std::u16string_view name) {
  const rt::Variant controls = rt::CallMember(rt::Variant(form), kControlsMember, CallKind::Get);
  return rt::CallMember(controls, kItemMember, CallKind::Get, {rt::Variant(name)});
}

}  // namespace

bool LookAtImplicitName(const ExprNode& e, CallFrame& f, InterpreterScopes& s) {
  // The form is asked only when no variable or declared procedure has the name, as that costs two
  // member calls.
  bool elsewhere = DynamicVariable(e, s) || IsDeclaredProcedure(SessionOf(s), e.name);
  if (!elsewhere) {
    if (const rt::ObjectPtr& form = s.CurrentFormObject) elsewhere = HoldsObject(FormControl(form, e.name));
  }
  const size_t slot = static_cast<size_t>(e.slot);
  // Sized for all slots of the frame at the first look, so later names of the same frame seldom
  // need another resize.
  if (f.ImplicitNames.size() <= slot) f.ImplicitNames.resize(std::max(f.Slots.size(), slot + 1));
  // The answer is kept per slot in the frame: 1 when the slot itself serves the name, 2 when a
  // variable, a declared procedure or a control has it.
  f.ImplicitNames[slot] = elsewhere ? 2 : 1;
  return !elsewhere;
}

namespace {

// The running module's procedure of the name: the one the image found for
// a name of its own statements, else by name.
const Procedure* ModuleProcedure(const ExprNode& name, const ModuleImage*& image, InterpreterScopes& s) {
  const CallFrame* f = s.Top;
  if (!f || !f->Image) return nullptr;
  // image is set even when no procedure is found, so callers must go by the returned pointer.
  image = f->Image;
  if (name.moduleProcedure == kNotLookedAt) return image->Find(name.upper);
  // A negative index becomes a huge number in the cast, fails the bound and gives null.
  return static_cast<size_t>(name.moduleProcedure) < image->procedures.size()
             ? &image->procedures[static_cast<size_t>(name.moduleProcedure)]
             : nullptr;
}

int32_t IndexValue(const ExprNode* n, InterpreterScopes& s);
rt::Variant* HeldArray(const ExprNode& name, InterpreterScopes& s);
void StoreElement(const ExprNode& base, rt::Variant& held, std::span<const int32_t> idx, rt::Variant value,
                  InterpreterScopes& s);

// An element argument a(i, j) of a ByRef parameter: its indexes, taken once.
struct ElementArgument {
  size_t arg;
  // Taken before the call, so the write-back reaches the same element even when the callee changes
  // the variable used as index, and an index with side effects runs once.
  std::vector<int32_t> idx;
};

// The argument values of a call: on the stack for a few (made only as
// many as there are), else on the heap.
class CallValues {
 public:
  explicit CallValues(size_t n) : n_(n) {
    // Up to six arguments stay in the inline buffer; a seventh moves the whole call to the heap.
    if (n > kInline) {
      heapValues_.resize(n);
      // The flags start out unset here and in the inline array; CallUser fills each one before the
      // call is made.
      heapPresent_.reset(new bool[n]);
      values_ = heapValues_.data();
    } else {
      values_ = reinterpret_cast<rt::Variant*>(inlineStorage_);
    }
  }
  ~CallValues() {
    // Only the values made so far are destroyed, so an error raised while argument 3 is evaluated
    // cleans up the ones before it and leaves the raw bytes alone. The vector cleans up after
    // itself.
    if (n_ <= kInline)
      for (size_t i = 0; i < made_; ++i) values_[i].~Variant();
  }
  // Value i (in order: i is the number made so far) made where it stays
  // from what make() returns.
  template <class F>
  void Make(size_t i, F&& make) {
    if (n_ > kInline) {
      values_[i] = make();
      return;
    }
    // The value is built directly in the raw storage. made_ moves on only afterwards, so a make()
    // that throws is not counted.
    new (values_ + i) rt::Variant(make());
    made_ = i + 1;
  }
  CallValues(const CallValues&) = delete;
  CallValues& operator=(const CallValues&) = delete;
  // Spans all n places, but an inline place holds no Variant until Make has reached it.
  std::span<rt::Variant> values() { return {values_, n_}; }
  std::span<bool> present() { return {n_ > kInline ? heapPresent_.get() : inlinePresent_.data(), n_}; }

 private:
  static constexpr size_t kInline = 6;
  size_t n_;
  size_t made_ = 0;
  rt::Variant* values_ = nullptr;
  // Raw bytes rather than Variants, so a call with one argument constructs one value and not six.
  alignas(rt::Variant) unsigned char inlineStorage_[kInline * sizeof(rt::Variant)];
  std::array<bool, kInline> inlinePresent_;
  std::vector<rt::Variant> heapValues_;
  std::unique_ptr<bool[]> heapPresent_;
};

rt::Variant CallUser(const ModuleImage& image, const Procedure& p, std::span<const ExprNode* const> args,
                     InterpreterScopes& s) {
  // The call runs in three steps: the arguments are evaluated from left to right, CallProcedure
  // runs with the values, and changed ByRef values are stored back. With a(2) holding 5 and a
  // callee that adds 1 to its parameter, the index 2 is kept, the callee leaves 6 in the value,
  // and 6 goes back into a(2).
  CallValues call(args.size());
  const std::span<rt::Variant> values = call.values();
  const std::span<bool> present = call.present();
  std::vector<ElementArgument> elements;
  for (size_t i = 0; i < args.size(); ++i) {
    const ExprNode* a = args[i];
    // An omitted argument still takes its place, as an Empty value marked not present, so
    // positions match the parameters.
    present[i] = a != nullptr;
    if (!a) {
      call.Make(i, [] { return rt::Variant(); });
      continue;
    }
    // An element argument a(i) of a ByRef parameter the callee may change:
    // the element is written back after the call.
    const bool byRef = i < p.params.size() && !p.params[i].byVal && !p.params[i].paramArray && p.params[i].written;
    if (byRef && a->kind == ExprKind::Call && a->items[0]->kind == ExprKind::Name && HeldArray(*a->items[0], s)) {
      ElementArgument element{i, {}};
      for (size_t k = 1; k < a->items.size(); ++k) element.idx.push_back(IndexValue(a->items[k].get(), s));
      // Looked up again because evaluating the indexes may have run code that replaced the array.
      rt::Variant* held = HeldArray(*a->items[0], s);
      if (!held) rt::Raise(9, kInterpreterSource);
      call.Make(i, [&] { return held->array().at(element.idx); });
      elements.push_back(std::move(element));
      continue;
    }
    call.Make(i, [&] { return Evaluate(*a, s); });
  }
  rt::Variant result = CallProcedure(s, image, p, values, present);
  // Procedures that change no ByRef parameter skip both loops.
  if (!p.writesBack) return result;
  // ByRef parameters write their last value back to a variable or an
  // element argument.
  for (size_t i = 0; i < args.size() && i < p.params.size(); ++i) {
    const ExprNode* a = args[i];
    const Parameter& q = p.params[i];
    // Only a plain variable name is handled here; element arguments have their own loop, so no
    // value is moved out twice. Any other expression, such as x + 1, has nowhere to store a
    // result.
    if (!a || a->kind != ExprKind::Name || q.byVal || q.paramArray || !q.written) continue;
    AssignTo(*a, std::move(values[i]), s);
  }
  for (ElementArgument& e : elements) {
    const ExprNode& base = *args[e.arg]->items[0];
    // The callee may have replaced or cleared the array; if the variable holds none now, the value
    // is dropped without an error.
    if (rt::Variant* held = HeldArray(base, s)) StoreElement(base, *held, e.idx, std::move(values[e.arg]), s);
  }
  return result;
}

// The procedure of the running module that the name was linked to, unless
// the frame holds a variable of that name; null when it is no such call.
const Procedure* LinkedProcedure(const ExprNode& name, const CallFrame* f, InterpreterScopes& s) {
  // A negative number marks a name that was not linked to a procedure.
  if (name.procedure < 0) return nullptr;
  if (!f || !f->Image || static_cast<size_t>(name.procedure) >= f->Image->procedures.size()) return nullptr;
  // The count is tested first because a frame usually has no variables by name, and then the
  // search is saved.
  if (f->Locals && f->Locals->Count() > 0 && DynamicVariable(name, s)) return nullptr;
  return &f->Image->procedures[static_cast<size_t>(name.procedure)];
}

bool CallLinkedProcedure(const ExprNode& name, std::span<const ExprNode* const> args, rt::Variant& out,
                         InterpreterScopes& s) {
  const CallFrame* f = s.Top;
  const Procedure* p = LinkedProcedure(name, f, s);
  // out is left untouched on false, so callers can go on to other meanings of the name.
  if (!p) return false;
  out = CallUser(*f->Image, *p, args, s);
  return true;
}

rt::Variant EvaluateAll(const std::vector<const ExprNode*>& args, InterpreterScopes& s) {
  std::vector<rt::Variant> values;
  // An omitted argument becomes the Missing value, which keeps the later ones at their positions.
  for (const ExprNode* a : args) values.push_back(a ? Evaluate(*a, s) : rt::Missing());
  return rt::Variant(rt::Array::FromList(std::move(values)));
}

// Item 0 is what is called and the arguments start at 1; a null pointer stands for an omitted one.
// The pointers belong to the call node and must not outlive it.
std::vector<const ExprNode*> ArgsOf(const ExprNode& call) {
  std::vector<const ExprNode*> args;
  for (size_t i = 1; i < call.items.size(); ++i) args.push_back(call.items[i].get());
  return args;
}

// The variable a name denotes when it holds an array of Variants or Strings.
rt::Variant* HeldArray(const ExprNode& name, InterpreterScopes& s) {
  // Inside a function its own name with arguments may be a recursive call, so it is not taken for
  // an array here; CallNode decides that case.
  if (name.slotKind == SlotKind::Result) return nullptr;
  rt::Variant* held = SlotOf(name, s);
  if (!held) held = DynamicVariable(name, s);
  // Byte arrays are left out since callers go on to use array() or mutableArray(); ReadElement
  // reads them separately.
  return held && held->isArray() && !held->isByteArray() ? held : nullptr;
}

int32_t IndexValue(const ExprNode* n, InterpreterScopes& s) {
  // An omitted index, as in a(,1), is a subscript error.
  if (!n) rt::Raise(9, kInterpreterSource);
  // A variable that already holds a Long is read where it is, without evaluating the node.
  if (const rt::Variant* held = ValueInPlace(*n, s); held && !held->isArray() && held->type() == rt::VarType::Long)
    return held->long_();
  const rt::Variant v = Evaluate(*n, s);
  if (!v.isArray() && v.type() == rt::VarType::Long) return v.long_();
  // A text index goes through Val, so "3abc" selects element 3; Null and Empty count as 0.
  return rt::CLng(v.isString() ? rt::Val(v.str()) : rt::ToDouble(rt::Coalesce(v, rt::Variant(int32_t{0}))));
}

// The variable a(i) names when it holds an array of Variants or Strings and
// the call has one index: the commonest element reference, taken without
// gathering its arguments.
rt::Variant* OneIndexArray(const ExprNode& call, InterpreterScopes& s) {
  // Exactly the callee and one index that is present; other shapes take the general path with
  // gathered arguments.
  if (call.items.size() != 2 || !call.items[1]) return nullptr;
  const ExprNode& base = *call.items[0];
  if (base.kind != ExprKind::Name ||
      (base.slotKind != SlotKind::Local && base.slotKind != SlotKind::Module && base.slotKind != SlotKind::Implicit))
    return nullptr;
  rt::Variant* held = SlotOf(base, s);
  return held && held->isArray() && !held->isByteArray() ? held : nullptr;
}

// Element i of a one-dimension array, its bounds checked once (9 outside
// them, or for an array of another rank).
template <class A>
auto& ElementAt(A& a, int32_t i) {
  // With bounds 1 to 5, index 3 reads items[2]. The difference is taken in 64 bits because a low
  // negative lower bound could overflow 32. A failed test goes on to at(), which raises.
  if (a.bounds.size() == 1 && i >= a.bounds[0].lbound && i <= a.bounds[0].ubound)
    return a.items[static_cast<size_t>(int64_t{i} - a.bounds[0].lbound)];
  return a.at(i);
}

rt::Variant ReadElement(const rt::Variant& array, const std::vector<const ExprNode*>& args, InterpreterScopes& s) {
  if (array.isByteArray()) {
    const rt::ByteArray& b = array.bytes();
    // The position is worked out in 64 bits and then checked, so an index below the lower bound
    // shows up as negative. An empty argument list passes null and raises inside IndexValue.
    const int64_t at = int64_t{IndexValue(args.empty() ? nullptr : args[0], s)} - b.lbound;
    if (args.size() != 1 || at < 0 || at >= static_cast<int64_t>(b.bytes.size())) rt::Raise(9, kInterpreterSource);
    return rt::Variant(b.bytes[static_cast<size_t>(at)]);
  }
  const rt::Array& a = array.array();
  // Indexes are collected on the stack, which limits an element reference to eight dimensions;
  // more raise 9.
  std::array<int32_t, 8> idx{};
  if (args.size() > idx.size() || args.empty()) rt::Raise(9, kInterpreterSource);
  for (size_t i = 0; i < args.size(); ++i) idx[i] = IndexValue(args[i], s);
  return a.at(std::span<const int32_t>(idx.data(), args.size()));
}

// Add, Count and Item of the runtime's own Collection (its class exactly),
// called directly rather than by member name; false for anything else.
bool CallCollection(const rt::Variant& object, std::u16string_view upper, const std::vector<const ExprNode*>& args,
                    rt::Variant& out, InterpreterScopes& s) {
  if (!object.isObject() || object.isNothing()) return false;
  rt::Object& o = *object.object();
  // The exact class is required because a derived class could give these members another meaning.
  if (typeid(o) != typeid(rt::Collection)) return false;
  auto& c = static_cast<rt::Collection&>(o);
  // Evaluates an argument only when asked, and gives Missing for one that is absent or omitted.
  auto value = [&](size_t i) { return i < args.size() && args[i] ? Evaluate(*args[i], s) : rt::Missing(); };
  if (upper == u"ADD"sv && args.size() == 1 && args[0]) {
    // No key, before or after: the item goes to the end.
    c.Append(Evaluate(*args[0], s));
    out = rt::Variant();
    return true;
  }
  if (upper == u"ADD"sv && !args.empty() && args.size() <= 4 && args[0]) {
    // Item, key, before and after are evaluated in the order they are written, in separate
    // statements, since C++ does not fix the order within one argument list.
    rt::Variant item = Evaluate(*args[0], s);
    const rt::Variant key = value(1), before = value(2), after = value(3);
    c.Add(std::move(item), key, before, after);
    out = rt::Variant();
    return true;
  }
  if (upper == u"COUNT"sv && args.empty()) {
    out = rt::Variant(c.Count());
    return true;
  }
  // An empty member name is how DefaultItem asks for the default member, so c(1) and c.Item(1)
  // meet here.
  if ((upper == u"ITEM"sv || upper.empty()) && args.size() == 1 && args[0]) {
    out = c.Item(Evaluate(*args[0], s));
    return true;
  }
  // No argument has been evaluated on the way to this point, so the caller can evaluate them for
  // an ordinary member call without running their code twice.
  return false;
}

// obj(args): the default member called with the arguments (a collection's
// Item, a recordset's Fields).
rt::Variant DefaultItem(const rt::Variant& object, const std::vector<const ExprNode*>& args, InterpreterScopes& s) {
  // Callers make sure the value holds a real object first. Without arguments, as in x(), the
  // object's default value is the answer.
  if (args.empty()) return rt::DefaultValueOf(object.object());
  if (rt::Variant out; CallCollection(object, u"", args, out, s)) return out;
  std::vector<rt::Arg> values;
  for (const ExprNode* a : args) values.emplace_back(a ? Evaluate(*a, s) : rt::Missing());
  return rt::CallMember(object, u"", CallKind::Get, values);
}

// ---- Me, Forms, TempVars, Err ---------------------------------------------------------

bool IsWord(const ExprNode* e, std::u16string_view upper) {
  // The node must have no slot: a variable declared as Err or DoCmd wins over the built-in word.
  return e && e->kind == ExprKind::Name && e->slotKind == SlotKind::None && e->upper == upper;
}
bool IsMe(const ExprNode* e) {
  if (IsWord(e, u"ME"sv)) return true;
  if (e && (e->kind == ExprKind::WithMember || e->kind == ExprKind::WithBang)) return false;
  return false;
}
const WithEntry* WithTop(InterpreterScopes& s) {
  const CallFrame* f = s.Top;
  if (!f || f->With.empty()) rt::Raise(91, kInterpreterSource, u"Object variable or With block variable not set");
  // Points into the frame's With stack, so it is good only until a With block is opened or closed.
  return &f->With.back();
}
// A reference whose base is Me: Me.x, Me!x, .x inside With Me.
bool BaseIsMe(const ExprNode& e, InterpreterScopes& s) {
  if (e.kind == ExprKind::Member || e.kind == ExprKind::Bang) return IsMe(e.items[0].get());
  // For .x and !x the answer comes from the innermost With block; outside of one WithTop raises
  // 91.
  if (e.kind == ExprKind::WithMember || e.kind == ExprKind::WithBang) return WithTop(s)->isMe;
  return false;
}

rt::Variant MeObject(InterpreterScopes& s) {
  const rt::ObjectPtr& form = s.CurrentFormObject;
  return form ? rt::Variant(form) : rt::Variant::Nothing();
}

constexpr std::u16string_view kFormProperties[] = {u"FILTER", u"FILTERON", u"ORDERBY", u"ORDERBYON", u"CAPTION",
                                                  u"RECORDSOURCE", u"NAME", u"OPENARGS"};
bool IsFormProperty(std::u16string_view upper) {
  for (std::u16string_view p : kFormProperties)
    if (upper == p) return true;
  return false;
}

// Members of the form object that hold objects of their own (its controls,
// its rows): Me.Controls.Count and Me.Recordset.MoveNext reach them before
// any control of that name. Me!Name still names a control.
bool IsFormObjectMember(std::u16string_view upper) { return upper == u"CONTROLS"sv || upper == u"RECORDSET"sv; }

// Me.<member> of that kind outside the host UI context.
bool IsMeObjectMember(const ExprNode& e, InterpreterScopes& s) {
  // Under the host UI context this is false, and Controls and Recordset are then read as control
  // names like other members.
  return (e.kind == ExprKind::Member || e.kind == ExprKind::WithMember) && IsFormObjectMember(e.upper) &&
         BaseIsMe(e, s) && !SessionOf(s).formSession.HostUiEnabled;
}

rt::Variant ReadMeObjectMember(const ExprNode& e, InterpreterScopes& s) {
  const rt::ObjectPtr& form = s.CurrentFormObject;
  if (!form) rt::Raise(91, kInterpreterSource, u"Me is not set: no form is open for this code");
  return rt::CallMember(rt::Variant(form), MemberOf(e), CallKind::Get);
}

// Me.x / Me!x: a control's value (or a form property).
rt::Variant ReadMe(const ExprNode& e, InterpreterScopes& s) {
  // With the host UI enabled the session's controls answer and the form object is not consulted.
  if (SessionOf(s).formSession.HostUiEnabled) return ControlPropertyByName(SessionOf(s), e.name, u"value");
  const rt::ObjectPtr& form = s.CurrentFormObject;
  if (!form) rt::Raise(91, kInterpreterSource, u"Me is not set: no form is open for this code");
  // The listed property names are tested before the controls, so a control called Caption is not
  // reached here.
  if (IsFormProperty(e.upper)) return rt::CallMember(rt::Variant(form), MemberOf(e), CallKind::Get);
  const rt::Variant control = FormControl(form, e.name);
  if (HoldsObject(control)) return rt::CallMember(control, kValueMember, CallKind::Get);
  // Neither a listed property nor a control: the form object gets the last say, including what
  // error to raise.
  return rt::CallMember(rt::Variant(form), MemberOf(e), CallKind::Get);
}

void AssignMe(const std::u16string& name, const std::u16string& upper, const rt::Variant& value, InterpreterScopes& s) {
  if (SessionOf(s).formSession.HostUiEnabled) {
    SetSessionControlValue(SessionOf(s).formSession, name, u"value", value, true);
    return;
  }
  const rt::ObjectPtr& form = s.CurrentFormObject;
  if (!form) rt::Raise(91, kInterpreterSource, u"Me is not set: no form is open for this code");
  const rt::Variant target(form);
  auto requery = [&] { rt::CallMember(target, u"Requery", CallKind::Method); };
  if (upper == u"FILTER"sv || upper == u"ORDERBY"sv || upper == u"CAPTION"sv) {
    // Stored without a requery; a new Filter or OrderBy takes effect here only when its On
    // property is set to True or the record source changes.
    rt::CallMember(target, upper, CallKind::Let, {rt::Variant(rt::ToText(value))});
  } else if (upper == u"FILTERON"sv || upper == u"ORDERBYON"sv) {
    const bool on = rt::ToBoolean(value);
    rt::CallMember(target, upper, CallKind::Let, {rt::Variant(on)});
    // Switching the filter or the order on reloads the rows; switching it off does not.
    if (on) requery();
  } else if (upper == u"RECORDSOURCE"sv) {
    rt::CallMember(target, upper, CallKind::Let, {rt::Variant(rt::ToText(value))});
    requery();
  } else {
    const rt::Variant control = FormControl(form, name);
    // Name and OpenArgs have no branch above, so assigning to them looks for a control and raises
    // 2465 when there is none.
    if (!HoldsObject(control)) rt::Raise(2465, kInterpreterSource, u"Control not found: " + name);
    rt::AssignMember(control, kValueMember, {}, value);
  }
}

// The control object of Me.ctl outside the host UI context.
rt::Variant MeControl(const std::u16string& name, InterpreterScopes& s) {
  const rt::ObjectPtr& form = s.CurrentFormObject;
  if (!form) rt::Raise(91, kInterpreterSource, u"Me is not set: no form is open for this code");
  const rt::Variant control = FormControl(form, name);
  // Stricter than ReadMe: a missing control is an error at once, with no second try as a member of
  // the form.
  if (!HoldsObject(control)) rt::Raise(2465, kInterpreterSource, u"Control not found: " + name);
  return control;
}

rt::Variant ReadErr(const std::u16string& upper, InterpreterScopes& s) {
  const CallFrame* f = s.Top;
  // The error state belongs to the running frame; with no frame the members read as 0 and "".
  if (upper == u"NUMBER"sv) return rt::Variant(f ? f->ErrNumber : int32_t{0});
  if (upper == u"DESCRIPTION"sv) return rt::Variant(f ? f->ErrDescription : std::u16string());
  if (upper == u"SOURCE"sv) return rt::Variant(f ? f->ErrSource : std::u16string());
  rt::Raise(438, u"ErrObject", u"Object doesn't support this property or method: Err." + upper);
}

rt::Variant BaseValue(const ExprNode& e, InterpreterScopes& s);

// The object value of a With member's base.
rt::Variant WithBase(InterpreterScopes& s) { return WithTop(s)->target; }

rt::Variant ReadMember(const ExprNode& e, InterpreterScopes& s) {
  // Must come before the next test, which is also true for Me.Controls and would send it to
  // ReadMe.
  if (IsMeObjectMember(e, s)) return ReadMeObjectMember(e, s);
  if (BaseIsMe(e, s)) return ReadMe(e, s);
  const ExprNode* base = e.kind == ExprKind::Member ? e.items[0].get() : nullptr;
  if (IsWord(base, u"ERR"sv)) return ReadErr(e.upper, s);
  // Me.ctl.Property
  if (base && (base->kind == ExprKind::Member || base->kind == ExprKind::Bang || base->kind == ExprKind::WithMember) &&
      BaseIsMe(*base, s) && !IsMeObjectMember(*base, s)) {
    // In Me.txtName.Visible the base node names the control and the outer node the property.
    if (SessionOf(s).formSession.HostUiEnabled) return ControlPropertyByName(SessionOf(s), base->name, e.name);
    return rt::CallMember(MeControl(base->name, s), MemberOf(e), CallKind::Get);
  }
  const rt::Variant object = base ? BaseValue(*base, s) : WithBase(s);
  // Called with no arguments, so for a Collection this serves Count; other members go on to the
  // ordinary call.
  if (rt::Variant out; CallCollection(object, e.upper, {}, out, s)) return out;
  return rt::CallMember(object, MemberOf(e), CallKind::Get);
}

rt::Variant ReadBang(const ExprNode& e, InterpreterScopes& s) {
  if (BaseIsMe(e, s)) return ReadMe(e, s);
  const ExprNode* base = e.kind == ExprKind::Bang ? e.items[0].get() : nullptr;
  if (IsWord(base, u"TEMPVARS"sv)) return GetTempVarValue(SessionOf(s), e.name);
  // Forms!Orders!Total parses as a bang on a bang: the inner node gives the form name, the outer
  // one the control, and the control's value is read.
  if (base && base->kind == ExprKind::Bang && IsWord(base->items[0].get(), u"FORMS"sv))
    return GetFormControlValue(SessionOf(s), base->name, e.name);
  if (IsWord(base, u"FORMS"sv)) {
    const rt::ObjectPtr form = GetRuntimeForms(SessionOf(s))->Item(rt::Variant(e.name));
    if (!form) rt::Raise(2450, kInterpreterSource, u"Form not open: " + e.name);
    return rt::Variant(form);
  }
  const rt::Variant object = base ? BaseValue(*base, s) : WithBase(s);
  const rt::ObjectPtr& o = rt::RequireObject(object, kInterpreterSource);
  // The class is recognised by its name. For a recordset rs!City means Fields("City").Value, so
  // the value comes back and not the field object; other objects answer through Item.
  if (o->TypeName() == u"Recordset" || o->TypeName().find(u"Recordset") != std::u16string::npos) {
    return rt::CallMember(rt::CallMember(object, kFieldsMember, CallKind::Get, {rt::Variant(e.name)}), kValueMember,
                          CallKind::Get);
  }
  return rt::CallMember(object, kItemMember, CallKind::Get, {rt::Variant(e.name)});
}

// Built-ins and user procedures of a name without arguments; false when the
// name is none of them.
bool CallWithoutArguments(const ExprNode& e, rt::Variant& out, InterpreterScopes& s) {
  // The user's own procedures are tried before declared ones and built-ins, so a module function
  // hides a built-in of the same name.
  if (CallLinkedProcedure(e, {}, out, s)) return true;
  const ModuleImage* image = nullptr;
  if (const Procedure* p = ModuleProcedure(e, image, s)) {
    out = CallUser(*image, *p, {}, s);
    return true;
  }
  if (IsDeclaredProcedure(SessionOf(s), e.name)) {
    out = InvokeDeclare(SessionOf(s), e.name, rt::Array::FromList({}));
    return true;
  }
  if (const Builtin* b = e.builtin) {
    out = CallBuiltin(*b, CallArgs(std::vector<const ExprNode*>{}, s));
    return true;
  }
  return false;
}

rt::Variant ReadName(const ExprNode& e, InterpreterScopes& s) {
  // The order of these steps decides which meaning wins: a variable hides the words Me, Err and
  // CurrentDb, and those hide a control, a constant and a procedure.
  if (rt::Variant* slot = SlotOf(e, s)) return *slot;
  if (rt::Variant* v = DynamicVariable(e, s)) return *v;
  if (e.upper == u"ME"sv) return MeObject(s);
  // Err on its own reads as its number.
  if (e.upper == u"ERR"sv) return ReadErr(u"NUMBER", s);
  if (e.upper == u"CURRENTDB"sv) return rt::Variant(GetCurrentDb(SessionOf(s)));
  if (const rt::ObjectPtr& form = s.CurrentFormObject) {
    const rt::Variant control = FormControl(form, e.name);
    // A control of the open form gives its value, not the control object, and hides a constant or
    // procedure of the same name.
    if (HoldsObject(control)) return rt::CallMember(control, kValueMember, CallKind::Get);
  }
  rt::Variant value;
  if (LookupNamedConstant(e.upper, value)) return value;
  if (CallWithoutArguments(e, value, s)) return value;
  // An unknown name reads as Empty rather than raising an error.
  return {};
}

// The value a member's base stands for: a name is read; an object held by
// a variable by reference.
rt::Variant BaseValue(const ExprNode& e, InterpreterScopes& s) {
  if (e.kind == ExprKind::Name) {
    // The special words count only for names without a slot, so a declared variable is always read
    // as a variable.
    if (e.slotKind == SlotKind::None) {
      if (e.upper == u"CURRENTDB"sv) return rt::Variant(GetCurrentDb(SessionOf(s)));
      if (e.upper == u"ME"sv) return MeObject(s);
      if (e.upper == u"DOCMD"sv && !DynamicVariable(e, s))
        rt::Raise(438, kInterpreterSource, u"DoCmd is a statement here, not a value");
    }
  }
  return ReadReference(e, s);
}

// Members whose call writes to the database pass the write guard first.
bool IsWritingMember(std::u16string_view upper) {
  // Judged by the member name alone, whatever class the object has.
  return upper == u"EXECUTE"sv || upper == u"ADDNEW"sv || upper == u"UPDATE"sv || upper == u"DELETE"sv;
}

// A method of the object a member call's base gave.
rt::Variant CallMemberOfObject(const rt::Variant& object, const ExprNode& member,
                               const std::vector<const ExprNode*>& args, InterpreterScopes& s) {
  // Tried before the write guard; the Collection members handled there include none of the writing
  // names.
  if (rt::Variant out; CallCollection(object, member.upper, args, out, s)) return out;
  // Stands before the arguments are evaluated, so a refused write does not run their code.
  if (IsWritingMember(member.upper)) CheckInterpretedWrite(SessionOf(s));
  std::vector<rt::Arg> values;
  for (const ExprNode* a : args) values.emplace_back(a ? Evaluate(*a, s) : rt::Missing());
  // Execute takes the statement; its options (dbFailOnError ...) change
  // nothing here: a failing statement always raises the engine's error.
  if (member.upper == u"EXECUTE"sv && values.size() > 1) values.resize(1);
  return rt::CallMember(object, MemberOf(member), CallKind::Method, values);
}

rt::Variant CallMemberOf(const ExprNode& member, const std::vector<const ExprNode*>& args, InterpreterScopes& s) {
  const ExprNode* base = member.kind == ExprKind::Member ? member.items[0].get() : nullptr;
  // A variable's object (c.Add x): none of the runtime's own words below.
  if (base && base->kind == ExprKind::Name && base->slotKind != SlotKind::None) {
    // A Collection's own members run no code, and arguments that are values
    // or variables run none either: the variable's object is used where it
    // is, without a reference of its own.
    if (const rt::Variant* held = SlotOf(*base, s);
        held && held->isObject() && !held->isNothing() && typeid(*held->object()) == typeid(rt::Collection) &&
        std::all_of(args.begin(), args.end(), [&](const ExprNode* a) { return !a || ValueInPlace(*a, s); })) {
      // False means the member is none of those handled directly and no argument was evaluated, so
      // the general call below starts afresh.
      if (rt::Variant out; CallCollection(*held, member.upper, args, out, s)) return out;
    }
    // ReadReference gives a value of its own, which keeps the object alive even if an argument's
    // code sets the variable to Nothing.
    return CallMemberOfObject(ReadReference(*base, s), member, args, s);
  }
  if (IsWord(base, u"ERR"sv)) {
    CallFrame* f = s.Top;
    // Clear works without a frame too and then has nothing to reset.
    if (member.upper == u"CLEAR"sv) {
      if (f) {
        f->ErrNumber = 0;
        f->ErrDescription.clear();
        f->ErrSource.clear();
      }
      return {};
    }
    if (member.upper == u"RAISE"sv) {
      // The number is the one required argument; an omitted or empty source becomes the
      // interpreter's own, and an empty description the standard text of the number.
      if (args.empty() || !args[0]) rt::Raise(450, kInterpreterSource, u"Err.Raise needs an error number");
      const int32_t number = rt::ToLong(Evaluate(*args[0], s));
      const std::u16string source = args.size() >= 2 && args[1] ? rt::TextOrDefault(Evaluate(*args[1], s), u"") : u"";
      std::u16string description =
          args.size() >= 3 && args[2] ? rt::TextOrDefault(Evaluate(*args[2], s), u"") : std::u16string();
      if (description.empty()) description = rt::StandardErrorText(number);
      // Thrown as an ordinary runtime error, so it travels the same way as one that rt::Raise
      // reports.
      throw rt::Error(number, source.empty() ? std::u16string(kInterpreterSource) : source, description);
    }
    return ReadErr(member.upper, s);
  }
  if (IsWord(base, u"MACRORUNNER"sv)) {
    // The member name is the macro's name: MacroRunner.Daily runs the macro "Daily".
    RunMacro(s, GetCurrentDb(SessionOf(s)), member.name);
    return {};
  }
  if (IsWord(base, u"DOCMD"sv)) {
    std::vector<rt::Variant> values;
    // Omitted arguments are kept as Missing, since DoCmd actions tell their arguments apart by
    // position.
    for (const ExprNode* a : args) values.push_back(a ? Evaluate(*a, s) : rt::Missing());
    ExecuteDoCmd(SessionOf(s), member.name, values);
    return {};
  }
  if (base && (base->kind == ExprKind::Member || base->kind == ExprKind::Bang || base->kind == ExprKind::WithMember) &&
      BaseIsMe(*base, s) && SessionOf(s).formSession.HostUiEnabled) {
    // For a control of Me, SetFocus only records the name in the form session, and Requery goes in
    // as a pseudo property. Another member name is read as a property of the control.
    if (member.upper == u"SETFOCUS"sv)
      SessionOf(s).formSession.FocusControlName = base->name;
    else if (member.upper == u"REQUERY"sv)
      SetSessionControlValue(SessionOf(s).formSession, base->name, u"requery", rt::Variant(true), true);
    else
      return ControlPropertyByName(SessionOf(s), base->name, member.name);
    return {};
  }
  if (BaseIsMe(member, s) && SessionOf(s).formSession.HostUiEnabled) {
    // Me.txtName() with empty parentheses is the same as reading the control; with arguments it is
    // an error.
    if (args.empty()) return ReadMe(member, s);
    rt::Raise(438, kInterpreterSource, u"Me." + member.name + u" cannot be called here");
  }
  // A member without a base comes from a With block: With Me gives the form object, another block
  // its target.
  return CallMemberOfObject(base ? BaseValue(*base, s) : (BaseIsMe(member, s) ? MeObject(s) : WithBase(s)), member,
                            args, s);
}

rt::Variant CallNode(const ExprNode& call, InterpreterScopes& s) {
  const ExprNode& base = *call.items[0];
  // A name linked to a procedure has no slot: it is no array variable.
  if (base.procedure >= 0 && call.items.size() <= 17) {
    const CallFrame* f = s.Top;
    if (const Procedure* p = LinkedProcedure(base, f, s)) {
      // Room for 16 arguments, as item 0 is the callee and at most 17 items pass the test above.
      // This avoids a heap vector; only the first size - 1 entries are set and passed on.
      std::array<const ExprNode*, 16> argv;
      for (size_t i = 1; i < call.items.size(); ++i) argv[i - 1] = call.items[i].get();
      return CallUser(*f->Image, *p, std::span<const ExprNode* const>(argv.data(), call.items.size() - 1), s);
    }
  }
  if (rt::Variant* held = OneIndexArray(call, s)) {
    const int32_t i = IndexValue(call.items[1].get(), s);
    // The index may have run code that changed the variable.
    if (held = OneIndexArray(call, s); held) return ElementAt(held->array(), i);
  }
  const std::vector<const ExprNode*> args = ArgsOf(call);
  if (base.kind == ExprKind::Member || base.kind == ExprKind::WithMember) return CallMemberOf(base, args, s);
  if (base.kind == ExprKind::Name) {
    if (base.slotKind == SlotKind::Result) {
      // The function's own name with arguments: a recursive call.
      const CallFrame* f = s.Top;
      if (f && f->Proc && f->Image) {
        const rt::Variant& held = f->ReturnValue;
        // If the result so far is an array, the name with arguments reads an element of it.
        // Otherwise it calls the function again, as Fact(n - 1) does inside Fact.
        if (held.isArray()) return ReadElement(held, args, s);
        return CallUser(*f->Image, *f->Proc, args, s);
      }
    }
    rt::Variant* held = SlotOf(base, s);
    if (!held) held = DynamicVariable(base, s);
    // A variable that holds an array or an object takes the parentheses before a procedure of the
    // same name is considered.
    if (held && held->isArray()) return ReadElement(*held, args, s);
    if (held && HoldsObject(*held)) return DefaultItem(*held, args, s);
    if (base.slotKind == SlotKind::None || base.slotKind == SlotKind::Implicit) {
      if (base.upper == u"TEMPVARS"sv && args.size() == 1 && args[0])
        return GetTempVarValue(SessionOf(s), rt::ToText(Evaluate(*args[0], s)));
      if (IsDeclaredProcedure(SessionOf(s), base.name))
        return InvokeDeclare(SessionOf(s), base.name, EvaluateAll(args, s).array());
      // Linked module procedures were tried at the top, so a built-in is hidden by those but comes
      // before the search by name below.
      if (const Builtin* b = base.builtin) return CallBuiltin(*b, CallArgs(args, s));
      const ModuleImage* image = nullptr;
      if (const Procedure* p = ModuleProcedure(base, image, s)) return CallUser(*image, *p, args, s);
      RaiseUndefined(base.name);
    }
    // Reached by a declared variable that holds neither array nor object, so the message says that
    // rather than that the name is undefined.
    if (held) rt::Raise(13, kInterpreterSource, u"Type mismatch: " + base.name + u" is no array");
    RaiseUndefined(base.name);
  }
  // (expression)(i), f(x)(i), obj.Items(0) ...: index the value.
  const rt::Variant value = Evaluate(base, s);
  // Indexes the value just computed, so f(x)(2) calls f once and takes element 2 of what it
  // returned.
  if (value.isArray()) return ReadElement(value, args, s);
  if (HoldsObject(value)) return DefaultItem(value, args, s);
  rt::Raise(13, kInterpreterSource);
}

// A value stored as the declared type asks: as it is when it already is of
// that type (or the variable takes anything), else converted.
template <class V>
[[gnu::always_inline]] inline void StoreAsDeclared(rt::Variant& slot, const SlotType& type, V&& value) {
  // A Variant variable takes anything, arrays included; another plain type takes a value of
  // exactly its own type. Storing a Long into a Long moves it, while the text "5" goes through the
  // conversion. Array and object variables always take the conversion, which checks the kind of
  // value.
  const bool asItIs = !type.array && !type.object &&
                      (type.type == rt::VarType::Variant || (!value.isArray() && value.type() == type.type));
  if (asItIs) slot = std::forward<V>(value);
  else slot = ConvertToSlotType(value, type);
}

// A store into a name the frame holds in no slot: a variable of the name in
// the frame's own store or the top level takes it, else the current form's
// control of the name. False when neither is there.
template <class V>
bool StoreInVariableOrControl(const ExprNode& e, V&& value, InterpreterScopes& s) {
  // A variable by name goes before a control, as it does when the name is read.
  if (rt::Variant* v = DynamicVariable(e, s)) {
    *v = std::forward<V>(value);
    return true;
  }
  if (const rt::ObjectPtr& form = s.CurrentFormObject) {
    const rt::Variant control = FormControl(form, e.name);
    if (HoldsObject(control)) {
      rt::AssignMember(control, kValueMember, {}, value);
      return true;
    }
  }
  // Nothing has been moved out of value on this path, so the caller may still store it elsewhere.
  // A change that forwards it earlier would break StoreImplicit.
  return false;
}

// A store into an undeclared variable with a slot of its own. Once it holds
// a value, the slot takes every store; before that a global or a control of
// the name takes it, as for a name the frame does not hold yet.
template <class V>
void StoreImplicit(const ExprNode& e, CallFrame& f, V&& value, InterpreterScopes& s) {
  rt::Variant* slot = static_cast<size_t>(e.slot) < f.Slots.size() ? &f.Slots[static_cast<size_t>(e.slot)] : nullptr;
  if (slot && (!slot->isEmpty() || ImplicitSlotServes(e, f, s))) {
    *slot = std::forward<V>(value);
    return;
  }
  if (StoreInVariableOrControl(e, std::forward<V>(value), s)) return;
  // Otherwise the name belongs to something that takes no store, such as a declared procedure. The
  // slot then gets the value, and once it is no longer Empty it serves later reads and stores
  // directly.
  if (!slot) rt::Raise(1002, kInterpreterSource, u"Out of stack space in VBA interpreter");
  *slot = std::forward<V>(value);
}

// The variable a Name target stores into; created in the frame's own store
// when the name is nowhere yet.
void StoreName(const ExprNode& e, const rt::Variant& value, InterpreterScopes& s) {
  CallFrame* f = s.Top;
  if (!f) rt::Raise(1002, kInterpreterSource, u"Out of stack space in VBA interpreter");
  // A declared local: the commonest target of all.
  if (e.slotKind == SlotKind::Local && f->Proc && static_cast<size_t>(e.slot) < f->Slots.size()) {
    StoreAsDeclared(f->Slots[static_cast<size_t>(e.slot)], f->Proc->slotTypes[static_cast<size_t>(e.slot)], value);
    return;
  }
  if (e.slotKind == SlotKind::Implicit) {
    StoreImplicit(e, *f, value, s);
    return;
  }
  if (rt::Variant* slot = SlotOf(e, s)) {
    const SlotType* type = TypeOfSlot(e, s);
    // A name resolved at run time carries no slot kind, so its declared type is found by name, the
    // way SlotOf found its storage.
    if (!type && f->Proc) {
      if (auto it = f->Proc->slotIndex.find(e.upper); it != f->Proc->slotIndex.end())
        type = &f->Proc->slotTypes[static_cast<size_t>(it->second)];
    }
    *slot = type ? ConvertToSlotType(value, *type) : value;
    // Marks that the function's result has been assigned, whatever the value.
    if (e.slotKind == SlotKind::Result) f->ReturnFlag = true;
    return;
  }
  // The function's own name in a text the parse did not resolve: it sets the result like an
  // ordinary assignment inside the function.
  if (f->Proc && f->Proc->isFunction && e.upper == f->Proc->upper) {
    f->ReturnValue = ConvertToSlotType(value, f->Proc->resultType);
    f->ReturnFlag = true;
    return;
  }
  if (StoreInVariableOrControl(e, value, s)) return;
  // Most frames never need this store, so it is made at the first variable that has no other
  // place.
  if (!f->Locals) f->Locals = platform::NewDictionary();
  f->Locals->SetItem(Key(e.name), value);
  // A frame may have a name but no parsed procedure; ProcName is compared in lower case, and the
  // result is stored besides the variable.
  if (!f->Proc && !f->ProcName.empty() && f->ProcName == rt::LowerCase(e.name)) {
    f->ReturnValue = value;
    f->ReturnFlag = true;
  }
}

// Stores an element of the array the variable base holds, converted to the
// variable's declared element type. The variable holds the only reference,
// so the store changes the array in place without copying it.
void StoreElement(const ExprNode& base, rt::Variant& held, std::span<const int32_t> idx, rt::Variant value,
                  InterpreterScopes& s) {
  const SlotType* type = TypeOfSlot(base, s);
  // A value that already has the element type skips the conversion; arrays and object element
  // types always go through it for its checks.
  if (type && type->type != rt::VarType::Variant && (value.isArray() || value.type() != type->type || type->object)) {
    SlotType element = *type;
    // The declared type describes the whole array. With the flag left on, the conversion would
    // demand an array for the single element.
    element.array = false;
    value = ConvertToSlotType(value, element);
  }
  rt::Array& array = held.mutableArray();
  if (idx.size() == 1) ElementAt(array, idx[0]) = std::move(value);
  else array.at(idx) = std::move(value);
}

void AssignElement(const ExprNode& call, const rt::Variant& value, InterpreterScopes& s) {
  const ExprNode& base = *call.items[0];
  if (OneIndexArray(call, s)) {
    const int32_t i = IndexValue(call.items[1].get(), s);
    // Taken a second time because the index may have run code that erased or replaced the array;
    // the pointer from before it could no longer be relied on.
    if (rt::Variant* held = OneIndexArray(call, s)) {
      StoreElement(base, *held, std::span<const int32_t>(&i, 1), value, s);
      return;
    }
  }
  const std::vector<const ExprNode*> args = ArgsOf(call);
  if (base.kind == ExprKind::Name) {
    rt::Variant* held = SlotOf(base, s);
    if (!held) held = DynamicVariable(base, s);
    if (held && held->isArray()) {
      if (held->isByteArray()) rt::Raise(13, kInterpreterSource);
      // The same limit of eight dimensions as in ReadElement, again to keep the indexes off the
      // heap.
      std::array<int32_t, 8> idx{};
      if (args.size() > idx.size()) rt::Raise(9, kInterpreterSource);
      for (size_t i = 0; i < args.size(); ++i) idx[i] = IndexValue(args[i], s);
      StoreElement(base, *held, std::span<const int32_t>(idx.data(), args.size()), value, s);
      return;
    }
    if (held && HoldsObject(*held)) {
      std::vector<rt::Variant> keys;
      for (const ExprNode* a : args) keys.push_back(a ? Evaluate(*a, s) : rt::Missing());
      // d(key) = value on an object becomes an assignment to its Item with the arguments as keys,
      // as for a dictionary.
      rt::AssignMember(*held, kItemMember, std::move(keys), value);
      return;
    }
    if (IsWord(&base, u"TEMPVARS"sv) && args.size() == 1 && args[0]) {
      // TempVars("x") = value adds the variable under the text of the argument.
      GetRuntimeTempVars(SessionOf(s))->Add(rt::ToText(Evaluate(*args[0], s)), value);
      return;
    }
    rt::Raise(13, kInterpreterSource, u"Type mismatch: " + base.name + u" is no array");
  }
  if (base.kind == ExprKind::Member || base.kind == ExprKind::WithMember) {
    const ExprNode* owner = base.kind == ExprKind::Member ? base.items[0].get() : nullptr;
    // Me.lst.Selected(i) = True under the host UI context.
    if (owner && BaseIsMe(*owner, s) == false && owner->kind != ExprKind::Name) {
    }
    if (owner &&
        (owner->kind == ExprKind::Member || owner->kind == ExprKind::Bang || owner->kind == ExprKind::WithMember) &&
        BaseIsMe(*owner, s) && SessionOf(s).formSession.HostUiEnabled && base.upper == u"SELECTED"sv &&
        args.size() == 1 && args[0]) {
      const rt::Variant index(rt::ToLong(Evaluate(*args[0], s)));
      // Only a true value selects a row; a false one leaves the selection alone, though the index
      // has been evaluated by then.
      if (!Truth(value)) return;
      // Both index properties are set so that they agree on the selected row.
      SetSessionControlValue(SessionOf(s).formSession, owner->name, u"selectedindex", index, true);
      SetSessionControlValue(SessionOf(s).formSession, owner->name, u"listindex", index, true);
      return;
    }
    const rt::Variant object = owner ? BaseValue(*owner, s) : WithBase(s);
    std::vector<rt::Variant> keys;
    for (const ExprNode* a : args) keys.push_back(a ? Evaluate(*a, s) : rt::Missing());
    // obj.Prop(i) = value passes the arguments as keys together with the member's name.
    rt::AssignMember(object, MemberOf(base), std::move(keys), value);
    return;
  }
  rt::Raise(424, kInterpreterSource, u"Object required");
}

}  // namespace

rt::Variant EvaluateCall(const ExprNode& call, InterpreterScopes& s) { return CallNode(call, s); }

rt::Variant ReadReference(const ExprNode& e, InterpreterScopes& s) {
  switch (e.kind) {
    case ExprKind::Name: return ReadName(e, s);
    case ExprKind::Member:
    case ExprKind::WithMember: return ReadMember(e, s);
    case ExprKind::Bang:
    case ExprKind::WithBang: return ReadBang(e, s);
    case ExprKind::Call: return CallNode(e, s);
    // A kind that names nothing, such as a literal or an operator, is evaluated as an ordinary
    // expression.
    default: return Evaluate(e, s);
  }
}

void AssignTo(const ExprNode& target, rt::Variant&& value, InterpreterScopes& s) {
  // The variables of the running procedure take the value as it is.
  if (target.kind == ExprKind::Name && target.slotKind != SlotKind::None && target.slotKind != SlotKind::Module) {
    CallFrame* f = s.Top;
    // Without a parsed procedure there are no declared types, and the store takes the general path
    // below.
    if (f && f->Proc) {
      switch (target.slotKind) {
        case SlotKind::Result:
          StoreAsDeclared(f->ReturnValue, f->Proc->resultType, std::move(value));
          // Must be set here as in StoreName, since this path bypasses it.
          f->ReturnFlag = true;
          return;
        case SlotKind::Implicit:
          StoreImplicit(target, *f, std::move(value), s);
          return;
        default:
          if (static_cast<size_t>(target.slot) < f->Slots.size()) {
            StoreAsDeclared(f->Slots[static_cast<size_t>(target.slot)],
                            f->Proc->slotTypes[static_cast<size_t>(target.slot)], std::move(value));
            return;
          }
      }
    }
  }
  // Nothing has been moved out of value yet. The const reference selects the other overload, which
  // handles the remaining targets by name, element or member.
  AssignTo(target, static_cast<const rt::Variant&>(value), s);
}

void AssignTo(const ExprNode& target, const rt::Variant& value, InterpreterScopes& s) {
  switch (target.kind) {
    case ExprKind::Name:
      StoreName(target, value, s);
      return;
    case ExprKind::Call:
      AssignElement(target, value, s);
      return;
    case ExprKind::Member:
    case ExprKind::WithMember:
    case ExprKind::Bang:
    case ExprKind::WithBang: {
      const bool bang = target.kind == ExprKind::Bang || target.kind == ExprKind::WithBang;
      // Comes before the general member store, because assigning to a control of Me sets its value
      // and assigning to some form properties also requeries.
      if (BaseIsMe(target, s)) {
        AssignMe(target.name, target.upper, value, s);
        return;
      }
      const ExprNode* base = (target.kind == ExprKind::Member || target.kind == ExprKind::Bang) ? target.items[0].get() : nullptr;
      if (bang && IsWord(base, u"TEMPVARS"sv)) {
        GetRuntimeTempVars(SessionOf(s))->Add(target.name, value);
        return;
      }
      if (bang && base && base->kind == ExprKind::Bang && IsWord(base->items[0].get(), u"FORMS"sv)) {
        // The store for Forms!Orders!Total = v, with the form name from the inner bang and the
        // control name from the outer one.
        CreateFormObjects(SessionOf(s), base->name, target.name, value);
        return;
      }
      if (base &&
          (base->kind == ExprKind::Member || base->kind == ExprKind::Bang || base->kind == ExprKind::WithMember) &&
          BaseIsMe(*base, s) && !bang && !IsMeObjectMember(*base, s)) {
        // Me.txtName.Visible = v sets a property of the control: through the session under the
        // host UI, on the control object otherwise.
        if (SessionOf(s).formSession.HostUiEnabled)
          SetSessionControlValue(SessionOf(s).formSession, base->name, target.name, value, true);
        else
          rt::AssignMember(MeControl(base->name, s), MemberOf(target), {}, value);
        return;
      }
      const rt::Variant object = base ? BaseValue(*base, s) : WithBase(s);
      if (bang) {
        const rt::ObjectPtr& o = rt::RequireObject(object, kInterpreterSource);
        // The counterpart of ReadBang: rs!City = v writes Fields("City").Value, while other
        // objects take the store through Item.
        if (o->TypeName().find(u"Recordset") != std::u16string::npos) {
          const rt::Variant field = rt::CallMember(object, kFieldsMember, CallKind::Get, {rt::Variant(target.name)});
          rt::AssignMember(field, kValueMember, {}, value);
        } else {
          rt::AssignMember(object, kItemMember, {rt::Variant(target.name)}, value);
        }
        return;
      }
      rt::AssignMember(object, MemberOf(target), {}, value);
      return;
    }
    default:
      rt::Raise(424, kInterpreterSource, u"Object required: the left side of the assignment cannot be assigned");
  }
}

void CallStatement(const ExprNode& target, const std::vector<const ExprNode*>& args, InterpreterScopes& s) {
  switch (target.kind) {
    case ExprKind::Member:
    case ExprKind::WithMember:
      CallMemberOf(target, args, s);
      return;
    case ExprKind::Call:
      // f (x), y has already been parsed as a call of f, so further arguments cannot belong to it.
      if (!args.empty()) rt::Raise(1004, kInterpreterSource, u"Syntax error: arguments after a call in parentheses");
      // The call is made for its effects and its result is dropped.
      ReadReference(target, s);
      return;
    case ExprKind::Name: {
      if (rt::Variant ignored; CallLinkedProcedure(target, args, ignored, s)) return;
      if (target.slotKind == SlotKind::None || target.slotKind == SlotKind::Implicit) {
        if (IsDeclaredProcedure(SessionOf(s), target.name)) {
          InvokeDeclare(SessionOf(s), target.name, EvaluateAll(args, s).array());
          return;
        }
        const ModuleImage* image = nullptr;
        // A module procedure is tried before a built-in, so the user's own Sub wins over a
        // built-in of the same name.
        if (const Procedure* p = ModuleProcedure(target, image, s)) {
          CallUser(*image, *p, args, s);
          return;
        }
        if (const Builtin* b = target.builtin) {
          CallBuiltin(*b, CallArgs(args, s));
          return;
        }
      }
      rt::Variant* held = SlotOf(target, s);
      if (!held) held = DynamicVariable(target, s);
      // A statement such as obj 1 calls the object's default member; without arguments a
      // variable's name is no call and ends in the error below.
      if (held && HoldsObject(*held) && !args.empty()) {
        DefaultItem(*held, args, s);
        return;
      }
      RaiseUndefined(target.name);
    }
    default:
      rt::Raise(1004, kInterpreterSource, u"Syntax error: the statement is no call");
  }
}

rt::Variant* VariableStorage(const ExprNode& name, InterpreterScopes& s) {
  // The function's own name is refused, so callers never get its result as if it were a variable.
  if (name.kind != ExprKind::Name || name.slotKind == SlotKind::Result) return nullptr;
  if (rt::Variant* slot = SlotOf(name, s)) return slot;
  return DynamicVariable(name, s);
}

rt::Variant LetValue(rt::Variant value) {
  // Plain values pass unchanged; an object is replaced by its default value, and Nothing has none
  // to give.
  if (!value.isObject()) return value;
  if (value.isNothing()) rt::Raise(91, kInterpreterSource, u"Object variable or With block variable not set");
  return rt::DefaultValueOf(value.object());
}

bool ModuleComparesText(const ModuleImage& image) { return image.textCompare; }

// The order of the tests matters: array and object variables are settled first, a Variant then
// takes anything, and only typed variables meet the checks for Null and arrays.
rt::Variant ConvertToSlotType(const rt::Variant& value, const SlotType& type) {
  if (type.array) {
    // Empty is let through, so an array variable can also hold no array.
    if (!value.isArray() && !value.isEmpty()) rt::Raise(13, kInterpreterSource, u"Type mismatch: an array is expected");
    return value;
  }
  if (type.object) {
    if (!value.isObject()) rt::Raise(13, kInterpreterSource, u"Type mismatch: an object is expected");
    return value;
  }
  if (type.type == rt::VarType::Variant) return value;
  // The object's default value is put through the same checks again, so a control holding Null
  // still raises 94 when stored into a Long.
  if (value.isObject() && !value.isNothing()) return ConvertToSlotType(rt::DefaultValueOf(value.object()), type);
  if (value.isNull()) rt::Raise(94, kInterpreterSource, u"Invalid use of Null");
  if (value.isArray()) rt::Raise(13, kInterpreterSource);
  if (type.type == rt::VarType::String) return rt::Variant(rt::TextOrDefault(value, u""));
  // Date texts have a reader of their own, and one it cannot read is a type mismatch.
  if (type.type == rt::VarType::Date && value.isString()) {
    if (const std::optional<double> d = ReadDateText(value.str())) return rt::Variant::FromDate(*d);
    rt::Raise(13, kInterpreterSource);
  }
  // Empty converts as 0, so an Empty stored into a Long gives 0 and into a Boolean gives False.
  return rt::ChangeType(value.isEmpty() ? rt::Variant(int32_t{0}) : value, type.type);
}

}  // namespace vba
