#include "vba/exec/procedure_runner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/names.h"
#include "vba/eval/references.h"
#include "vba/eval/text_limits.h"
#include "vba/eval/value_operators.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/exec/macro_runner.h"
#include "vba/exec/module_image.h"
#include "vba/exec/run_limits.h"
#include "vba/exec/run_stack.h"
#include "vba/interpreter_source.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

// How a statement ends: on to the next one, or out of blocks.
enum class Flow : uint8_t { Next, ExitFor, ExitDo, ExitProc, GoTo, Resume };

// An End statement: the whole run stops.
struct EndRun {};

// An error no handler of the procedure took, on its way out of the
// procedure's blocks with the line it happened on.
struct Unhandled {
  rt::Error error;
  int32_t line;
};

// What a block statement holds while its body runs, kept so that a Resume
// can go back into the body: the branch taken, a For's limit and step, a
// For Each's items and position, a With's object.
struct BlockState {
  size_t branch = 0;
  rt::Variant limit, step;
  std::shared_ptr<const std::vector<rt::Variant>> items;
  size_t position = 0;
  WithEntry with;
};

// One statement list being run (a procedure body or the body of a block
// statement): the statement it is at and, while that is a block statement
// whose body runs, the block's state (kept by the block's run).
struct LiveList {
  const StmtList* list = nullptr;
  size_t index = 0;
  BlockState* block = nullptr;
  LiveList* outer = nullptr;
};

// The way from the procedure's body down to a statement that failed: the
// list and statement at each level, outermost first.
struct ResumeLevel {
  const StmtList* list = nullptr;
  size_t index = 0;
  BlockState block;
};

// What the statements of one procedure call run with: the session and the
// frame of the call (the frame stays where it is while deeper calls come and
// go), and where a jump goes.
struct Context {
  InterpreterSession* session = nullptr;
  InterpreterScopes* scopes = nullptr;  // the run's, which hold the frame
  CallFrame* frame = nullptr;
  RunLimits* limits = nullptr;        // the session's
  std::u16string label;               // GoTo and Resume label target
  LiveList* live = nullptr;           // the innermost list being run
  std::vector<ResumeLevel> resume;    // where the handled error happened
  int32_t resumeMode = 0;             // Resume: 0 the statement again, 1 the next one
};

int32_t BoundOf(const ExprNode* n, int32_t fallback, InterpreterScopes& run) {
  if (!n) return fallback;
  const rt::Variant v = Evaluate(*n, run);
  return rt::CLng(v.isString() ? rt::Val(v.str()) : rt::ToDouble(rt::Coalesce(v, rt::Variant(int32_t{0}))));
}

// The array a Dim or ReDim item makes, its elements of the declared type
// (type: the item's own, else the variable's). ReDim Preserve (previous:
// the variable's value, taken) keeps the elements: only the upper bound of
// the last dimension may change, anything else raises 9; the array grows in
// place, so growing it element by element costs amortised constant time.
rt::Variant NewDimArray(const DimItem& d, const SlotType& type, rt::Variant* previous, InterpreterScopes& run) {
  if (d.bounds.empty()) return rt::Variant(rt::Array::Make1(0, -1));
  if (d.bounds.size() > 2) rt::Raise(9, kInterpreterSource, u"Arrays of more than two dimensions are not supported");
  std::array<rt::ArrayBound, 2> b{};
  for (size_t i = 0; i < d.bounds.size(); ++i) {
    b[i].lbound = BoundOf(d.bounds[i].first.get(), 0, run);
    b[i].ubound = BoundOf(d.bounds[i].second.get(), 0, run);
    if (b[i].ubound < b[i].lbound) rt::Raise(9, kInterpreterSource);
  }
  SlotType scalar = type;
  scalar.array = false;
  const rt::Variant init = InitialValue(scalar);
  if (previous && previous->isArray() && !previous->isByteArray() && previous->array().sized()) {
    const size_t dims = d.bounds.size();
    const rt::Array& old = previous->array();
    bool kept = old.dims() == static_cast<int>(dims) && old.bounds.back().lbound == b[dims - 1].lbound;
    for (size_t i = 0; kept && i + 1 < dims; ++i)
      kept = old.bounds[i].lbound == b[i].lbound && old.bounds[i].ubound == b[i].ubound;
    if (!kept)
      rt::Raise(9, kInterpreterSource,
                u"Subscript out of range: ReDim Preserve changes only the upper bound of the last dimension");
    rt::Array& grown = previous->mutableArray();
    grown.bounds.back().ubound = b[dims - 1].ubound;
    int64_t count = 1;
    for (const rt::ArrayBound& bound : grown.bounds) count *= bound.count();
    grown.items.resize(static_cast<size_t>(count), init);
    return std::move(*previous);
  }
  const rt::VarType element = type.type == rt::VarType::String ? rt::VarType::String : rt::VarType::Variant;
  rt::Array made = d.bounds.size() == 1 ? rt::Array::Make1(b[0].lbound, b[0].ubound, element)
                                        : rt::Array::Make2(b[0], b[1], element);
  if (scalar.type != rt::VarType::Variant || scalar.object)
    for (rt::Variant& v : made.items) v = init;
  return rt::Variant(std::move(made));
}

// The storage of a declared name (a resolved Name node), or of an undeclared
// one once it holds a value.
rt::Variant* StorageOf(CallFrame& f, const ExprNode& target, InterpreterScopes& run) {
  if (target.slotKind == SlotKind::Local) return &f.Slots[static_cast<size_t>(target.slot)];
  if (target.slotKind == SlotKind::Implicit) {
    rt::Variant& slot = f.Slots[static_cast<size_t>(target.slot)];
    return slot.isEmpty() && !ImplicitSlotServes(target, f, run) ? nullptr : &slot;
  }
  if (target.slotKind == SlotKind::Module && f.Module) return &f.Module->values[static_cast<size_t>(target.slot)];
  return nullptr;
}

// The declared type of a resolved name, or null.
const SlotType* DeclaredType(const CallFrame& f, const ExprNode& target) {
  if (target.slotKind == SlotKind::Local && f.Proc) return &f.Proc->slotTypes[static_cast<size_t>(target.slot)];
  if (target.slotKind == SlotKind::Module && f.Image) return &f.Image->moduleTypes[static_cast<size_t>(target.slot)];
  return nullptr;
}

void RunDeclarations(CallFrame& f, const Stmt& s, InterpreterScopes& run) {
  for (const DimItem& d : s.dims) {
    rt::Variant* slot = StorageOf(f, *d.target, run);
    if (s.kind == StmtKind::Const) {
      const rt::Variant v = Evaluate(*d.value, run);
      if (slot) *slot = v;
      else
        AssignTo(*d.target, v, run);
      continue;
    }
    if (s.kind == StmtKind::ReDim) {
      // "Dim a() As Long: ReDim a(3)": the elements take the declared type.
      const SlotType* declared = DeclaredType(f, *d.target);
      const SlotType& type = d.type.type == rt::VarType::Variant && !d.type.object && declared ? *declared : d.type;
      rt::Variant* held = slot;
      if (!held) {
        rt::Variant before = s.preserve ? Evaluate(*d.target, run) : rt::Variant();
        AssignTo(*d.target, NewDimArray(d, type, s.preserve ? &before : nullptr, run), run);
        continue;
      }
      rt::Variant before = s.preserve ? std::move(*held) : rt::Variant();
      *held = NewDimArray(d, type, s.preserve ? &before : nullptr, run);
      continue;
    }
    // Dim: arrays are made, As New objects created; plain variables keep the
    // value they got when the procedure started.
    if (d.array) {
      if (slot) *slot = d.bounds.empty() ? rt::Variant() : NewDimArray(d, d.type, nullptr, run);
    } else if (d.value && slot) {
      *slot = Evaluate(*d.value, run);
    } else if (!slot) {
      AssignTo(*d.target, InitialValue(d.type), run);
    }
  }
}

void DebugPrint(InterpreterSession& session, const Stmt& s, InterpreterScopes& run) {
  std::u16string text;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    for (const ExprPtr& a : s.args) text += rt::TextOrDefault(Evaluate(*a, run), u"");
  });
  std::u16string& log = session.formSession.RunDebugLog;
  if (!log.empty()) log += u'\n';
  log += text;
}

bool CaseMatches(const rt::Variant& v, const std::vector<CaseClause>& clauses, bool textCompare,
                 InterpreterScopes& run) {
  if (v.isNull()) return false;
  for (const CaseClause& c : clauses) {
    const rt::Variant a = Evaluate(*c.a, run);
    if (a.isNull()) continue;
    switch (c.kind) {
      case CaseClause::Value:
        if (CompareForOrder(v, a, textCompare) == 0) return true;
        break;
      case CaseClause::Range: {
        const rt::Variant b = Evaluate(*c.b, run);
        if (!b.isNull() && CompareForOrder(v, a, textCompare) >= 0 && CompareForOrder(v, b, textCompare) <= 0) return true;
        break;
      }
      case CaseClause::Compare:
        if (Truth(ApplyOperator(c.op, v, a, textCompare))) return true;
        break;
    }
  }
  return false;
}

// Runs the list from its start, or (level >= 0) from where ctx.resume[level]
// says, going down the recorded way into the block statements below it.
Flow ExecList(const StmtList& list, Context& ctx, int32_t level);

class WithScope {
 public:
  WithScope(CallFrame& f, WithEntry entry) : f_(f) { f_.With.push_back(std::move(entry)); }
  ~WithScope() {
    if (!f_.With.empty()) f_.With.pop_back();
  }
  WithScope(const WithScope&) = delete;
  WithScope& operator=(const WithScope&) = delete;

 private:
  CallFrame& f_;
};

// "s = s & a & b" while s holds a text: the pieces are appended to it in
// place, so that building a text piece by piece costs time in proportion to
// its length. False (nothing done) when s holds anything else.
bool AppendText(const Stmt& s, InterpreterScopes& run) {
  const rt::Variant* held = VariableStorage(*s.target, run);
  if (!held || !held->isString()) return false;
  const ExprNode& chain = *s.value;
  // Every piece is read before s changes (a piece may read s).
  rt::Variant first = Evaluate(*chain.items[1], run);
  std::u16string more;
  for (size_t i = 2; i < chain.items.size(); ++i) more += rt::TextOrDefault(Evaluate(*chain.items[i], run), u"");
  const std::u16string converted = first.isString() ? std::u16string() : rt::TextOrDefault(first, u"");
  const std::u16string& piece = first.isString() ? first.str() : converted;
  // The pieces may have run code that changed s.
  rt::Variant* target = VariableStorage(*s.target, run);
  if (!target || !target->isString()) return false;
  std::u16string& text = target->mutableStr();
  CheckTextLength(text.size() + piece.size() + more.size());
  text += piece;
  text += more;
  return true;
}

// The first run of a block statement's body: from the recorded statement
// when the block is re-entered by a Resume (level >= 0), else from its start.
Flow FirstBody(const StmtList& body, Context& ctx, int32_t& level) {
  const int32_t from = level;
  level = -1;
  return ExecList(body, ctx, from);
}

// A block statement. level < 0: it runs from its head. level >= 0: a Resume
// goes back into its body, which is ctx.resume[level]'s list, with the state
// the block had when the error happened (a loop goes on from there).
Flow ExecBlock(const Stmt& s, Context& ctx, int32_t level) {
  InterpreterScopes& run = *ctx.scopes;
  BlockState state;
  ctx.live->block = &state;
  if (level >= 0) state = ctx.resume[static_cast<size_t>(level) - 1].block;
  switch (s.kind) {
    case StmtKind::If:
      if (level < 0) {
        state.branch = s.conds.size() + 1;
        for (size_t i = 0; i < s.conds.size() && state.branch > s.conds.size(); ++i)
          if (Truth(Evaluate(*s.conds[i], run))) state.branch = i;
        if (state.branch > s.conds.size()) {
          if (!s.hasElse) return Flow::Next;
          state.branch = s.bodies.size() - 1;
        }
      }
      return FirstBody(s.bodies[state.branch], ctx, level);
    case StmtKind::Select:
      if (level < 0) {
        const rt::Variant v = Evaluate(*s.value, run);
        const bool textCompare = ctx.frame->Image && ctx.frame->Image->textCompare;
        state.branch = s.bodies.size();
        for (size_t i = 0; i < s.cases.size() && state.branch == s.bodies.size(); ++i)
          if (CaseMatches(v, s.cases[i], textCompare, run)) state.branch = i;
        if (state.branch == s.bodies.size()) {
          if (!s.hasElse) return Flow::Next;
          state.branch = s.bodies.size() - 1;
        }
      }
      return FirstBody(s.bodies[state.branch], ctx, level);
    case StmtKind::For: {
      if (level < 0) {
        const rt::Variant start = Evaluate(*s.value, run);
        state.limit = Evaluate(*s.limit, run);
        state.step = s.step ? Evaluate(*s.step, run) : rt::Variant(int32_t{1});
        AssignTo(*s.target, start, run);
      }
      const rt::Variant step = state.step;
      const double limitValue = rt::ToDouble(rt::Coalesce(state.limit, rt::Variant(int32_t{0})));
      const double stepValue = rt::ToDouble(rt::Coalesce(step, rt::Variant(int32_t{0})));
      // A Long counter of a variable moving by a Long step is counted in
      // place while it stays a Long; anything else takes the operators.
      const bool longStep = !step.isArray() && step.type() == rt::VarType::Long;
      const int64_t stepLong = longStep ? step.long_() : 0;
      // A declared variable's storage stays where it is while its frame
      // lives.
      rt::Variant* const counter = longStep ? StorageOf(*ctx.frame, *s.target, run) : nullptr;
      const auto longCounter = [counter] {
        return counter && !counter->isArray() && counter->type() == rt::VarType::Long;
      };
      // The counter's value when the loop itself just stored it.
      std::optional<int64_t> stored;
      while (true) {
        if (level < 0) {
          const double current =
              stored          ? static_cast<double>(*stored)
              : longCounter() ? counter->long_()
                              : rt::ToDouble(rt::Coalesce(ReadReference(*s.target, run), rt::Variant(int32_t{0})));
          if (stepValue >= 0 ? current > limitValue : current < limitValue) break;
          ctx.limits->CountStep();
        }
        stored.reset();
        const Flow out = FirstBody(s.bodies[0], ctx, level);
        if (out == Flow::ExitFor) break;
        if (out != Flow::Next) return out;
        if (longCounter()) {
          const int64_t next = int64_t{counter->long_()} + stepLong;
          if (next >= INT32_MIN && next <= INT32_MAX) {
            counter->~Variant();
            new (counter) rt::Variant(static_cast<int32_t>(next));
            stored = next;
            continue;
          }
        }
        AssignTo(*s.target, ApplyOperator(Op::Add, ReadReference(*s.target, run), step, false), run);
      }
      return Flow::Next;
    }
    case StmtKind::ForEach: {
      if (level < 0) {
        state.items = std::make_shared<const std::vector<rt::Variant>>(rt::ForEachItems(Evaluate(*s.value, run)));
        state.position = 0;
      }
      const std::shared_ptr<const std::vector<rt::Variant>> items = state.items;
      for (size_t& at = state.position; at < items->size(); ++at) {
        if (level < 0) {
          ctx.limits->CountStep();
          AssignTo(*s.target, (*items)[at], run);
        }
        const Flow out = FirstBody(s.bodies[0], ctx, level);
        if (out == Flow::ExitFor) break;
        if (out != Flow::Next) return out;
      }
      return Flow::Next;
    }
    case StmtKind::DoLoop:
    case StmtKind::While:
      while (true) {
        if (level < 0) {
          ctx.limits->CountStep();
          if (s.value && !s.postTest) {
            const bool c = Truth(Evaluate(*s.value, run));
            if (s.until ? c : !c) break;
          }
        }
        const Flow f = FirstBody(s.bodies[0], ctx, level);
        if (s.kind == StmtKind::DoLoop && f == Flow::ExitDo) break;
        if (f != Flow::Next) return f;
        if (s.value && s.postTest) {
          const bool c = Truth(Evaluate(*s.value, run));
          if (s.until ? c : !c) break;
        }
      }
      return Flow::Next;
    case StmtKind::With: {
      if (level < 0) {
        state.with = WithEntry();
        const ExprNode& v = *s.value;
        if (v.kind == ExprKind::Name && v.slotKind == SlotKind::None && v.upper == u"ME") {
          state.with.isMe = true;
          const rt::ObjectPtr& form = ctx.scopes->CurrentFormObject;
          state.with.target = form ? rt::Variant(form) : rt::Variant::Nothing();
        } else {
          state.with.target = Evaluate(v, run);
        }
      }
      WithScope scope(*ctx.frame, state.with);
      return FirstBody(s.bodies[0], ctx, level);
    }
    default:
      return Flow::Next;
  }
}

Flow Exec(const Stmt& s, Context& ctx) {
  InterpreterScopes& run = *ctx.scopes;
  switch (s.kind) {
    case StmtKind::Nop:
    case StmtKind::Label:
      return Flow::Next;
    case StmtKind::Assign: {
      if (s.appendsText && AppendText(s, run)) return Flow::Next;
      rt::Variant value = Evaluate(*s.value, run);
      if (value.isObject()) value = LetValue(std::move(value));
      AssignTo(*s.target, std::move(value), run);
      return Flow::Next;
    }
    case StmtKind::SetAssign:
      AssignTo(*s.target, Evaluate(*s.value, run), run);
      return Flow::Next;
    case StmtKind::Call:
      CallStatement(*s.target, s.argNodes, run);
      return Flow::Next;
    case StmtKind::If:
    case StmtKind::Select:
    case StmtKind::For:
    case StmtKind::ForEach:
    case StmtKind::DoLoop:
    case StmtKind::While:
    case StmtKind::With:
      return ExecBlock(s, ctx, -1);
    case StmtKind::ExitFor: return Flow::ExitFor;
    case StmtKind::ExitDo: return Flow::ExitDo;
    case StmtKind::ExitProc:
      ctx.frame->ExitFlag = true;
      return Flow::ExitProc;
    case StmtKind::OnError: {
      CallFrame& f = *ctx.frame;
      f.ResumeNext = s.mode == 1;
      f.ErrorGotoLabel = s.mode == 2 ? s.label : std::u16string();
      f.ErrNumber = 0;
      f.ErrDescription.clear();
      return Flow::Next;
    }
    case StmtKind::Resume: {
      CallFrame& f = *ctx.frame;
      if (!f.InHandler) rt::Raise(20, kInterpreterSource, u"Resume without error");
      f.InHandler = false;
      f.ErrNumber = 0;
      f.ErrDescription.clear();
      if (s.mode == 2) {
        ctx.resume.clear();
        ctx.label = s.label;
        return Flow::GoTo;
      }
      ctx.resumeMode = s.mode;
      return Flow::Resume;
    }
    case StmtKind::GoTo:
      ctx.label = s.label;
      return Flow::GoTo;
    case StmtKind::Dim:
    case StmtKind::Const:
    case StmtKind::ReDim:
      RunDeclarations(*ctx.frame, s, run);
      return Flow::Next;
    case StmtKind::Erase:
      // A fixed-size array keeps its bounds with every element back at its
      // initial value; a dynamic one loses its elements and its bounds.
      for (const ExprPtr& a : s.args) {
        rt::Variant v = ReadReference(*a, run);
        if (!v.isArray() || v.isByteArray()) rt::Raise(13, kInterpreterSource, u"Type mismatch: Erase needs an array");
        const SlotType* declared = a->kind == ExprKind::Name ? DeclaredType(*ctx.frame, *a) : nullptr;
        rt::Array& array = v.mutableArray();
        if (declared && declared->fixed) {
          SlotType scalar = *declared;
          scalar.array = false;
          const rt::Variant init = InitialValue(scalar);
          for (rt::Variant& item : array.items) item = init;
        } else {
          array.bounds.clear();
          array.items.clear();
        }
        AssignTo(*a, v, run);
      }
      return Flow::Next;
    case StmtKind::DebugPrint:
      DebugPrint(*ctx.session, s, run);
      return Flow::Next;
    case StmtKind::End:
      throw EndRun{};
    case StmtKind::ErrorStatement: {
      const int32_t n = rt::ToLong(Evaluate(*s.value, run));
      rt::Raise(n, kInterpreterSource, std::u16string(rt::StandardErrorText(n)));
    }
    case StmtKind::Unsupported:
      rt::Raise(445, kInterpreterSource, u"The " + s.word + u" statement is not available in interpreted code");
    case StmtKind::MacroCall:
      RunMacro(run, GetCurrentDb(*ctx.session), s.word);
      return Flow::Next;
  }
  return Flow::Next;
}

size_t FindLabel(const StmtList& list, const std::u16string& label) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].kind == StmtKind::Label && list[i].label == label) return i;
  return list.size();
}

// The way from the procedure's body to the statement each live list is at,
// with the state of the blocks whose bodies run (every level but the last,
// where the statement that failed stands).
std::vector<ResumeLevel> WayDown(const Context& ctx) {
  std::vector<ResumeLevel> way;
  for (const LiveList* l = ctx.live; l; l = l->outer) {
    way.push_back({l->list, l->index, {}});
    if (l != ctx.live && l->block) way.back().block = *l->block;
  }
  std::reverse(way.begin(), way.end());
  return way;
}

Flow ExecList(const StmtList& list, Context& ctx, int32_t level) {
  InterpreterScopes& run = *ctx.scopes;
  LiveList live{&list, 0, nullptr, ctx.live};
  ctx.live = &live;
  struct Leave {
    Context& ctx;
    LiveList& live;
    ~Leave() { ctx.live = live.outer; }
  } leave{ctx, live};
  size_t i = 0;
  // Where a Resume starts: the failing statement (again, or the one after
  // it) at the last level, else the block statement to go down into.
  auto resumeAt = [&](int32_t at) {
    const ResumeLevel& r = ctx.resume[static_cast<size_t>(at)];
    i = r.index;
    if (static_cast<size_t>(at) + 1 == ctx.resume.size()) {
      i += ctx.resumeMode == 1 ? 1 : 0;
      ctx.resume.clear();
      return -1;
    }
    return at + 1;
  };
  int32_t down = level >= 0 ? resumeAt(level) : -1;
  while (i < list.size()) {
    const Stmt& s = list[i];
    live.index = i;
    Flow f = Flow::Next;
    try {
      ctx.limits->CountStep();
      if (down >= 0) {
        const int32_t into = down;
        down = -1;
        f = ExecBlock(s, ctx, into);
      } else if (s.kind == StmtKind::Assign && !s.appendsText) {
        // The commonest statement, without the call into Exec.
        rt::Variant value = Evaluate(*s.value, run);
        if (value.isObject()) value = LetValue(std::move(value));
        AssignTo(*s.target, std::move(value), run);
      } else {
        f = Exec(s, ctx);
      }
    } catch (const rt::Error& e) {
      // A run that must stop ends here: no On Error of its code takes it.
      if (ctx.limits->MustStop()) throw Unhandled{e, s.line};
      CallFrame& frame = *ctx.frame;
      frame.ErrNumber = e.number;
      frame.ErrDescription = e.description;
      frame.ErrSource = e.source;
      if (!frame.InHandler && !frame.ErrorGotoLabel.empty()) {
        frame.InHandler = true;
        ctx.label = frame.ErrorGotoLabel;
        ctx.resume = WayDown(ctx);
        f = Flow::GoTo;
      } else if (!frame.InHandler && frame.ResumeNext) {
        f = Flow::Next;
      } else {
        throw Unhandled{e, s.line};
      }
    }
    switch (f) {
      case Flow::Next:
        ++i;
        continue;
      case Flow::GoTo: {
        const size_t at = FindLabel(list, ctx.label);
        if (at == list.size()) return f;
        i = at + 1;
        continue;
      }
      case Flow::Resume: {
        // Back into the way down to the failed statement, from the level of
        // this list: loops and blocks between go on as they were.
        size_t k = 0;
        while (k < ctx.resume.size() && ctx.resume[k].list != &list) ++k;
        if (k == ctx.resume.size()) return f;
        down = resumeAt(static_cast<int32_t>(k));
        continue;
      }
      default:
        return f;
    }
  }
  return Flow::Next;
}

std::shared_ptr<ModuleVariables> ModuleLevelOf(InterpreterScopes& s, const ModuleImage& image, bool& made) {
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
  const std::u16string key = u"\x01module " + rt::IntToText(static_cast<int64_t>(image.id));
  made = false;
  if (const rt::Variant* held = s.GlobalVariables->Find(key); held && held->isObject()) {
    if (auto vars = std::dynamic_pointer_cast<ModuleVariables>(held->object())) return vars;
  }
  auto vars = std::make_shared<ModuleVariables>();
  vars->values.reserve(image.moduleNames.size());
  for (const SlotType& t : image.moduleTypes) vars->values.push_back(InitialValue(t));
  s.GlobalVariables->SetItem(rt::Variant(key), rt::Variant(vars));
  made = true;
  return vars;
}

// The slots of a new frame: the arguments (taken) in their parameters'
// slots, the other slots at their initial values.
void BindArguments(CallFrame& f, const Procedure& proc, std::span<rt::Variant> args, std::span<const bool> present,
                   InterpreterScopes& run) {
  size_t given = args.size();
  while (given > 0 && !present[given - 1]) --given;
  const bool paramArray = !proc.params.empty() && proc.params.back().paramArray;
  if (given > proc.params.size() && !paramArray)
    rt::Raise(450, kInterpreterSource,
              u"Wrong number of arguments: " + proc.name + u" takes " +
                  rt::IntToText(static_cast<int64_t>(proc.params.size())));
  std::vector<rt::Variant>& slots = f.Slots;
  const size_t count = proc.initialSlots.size();
  if (slots.capacity() < count) slots.reserve(count);
  // The parameters first when they lead the slots, else every slot at its
  // initial value and the parameters stored over them.
  if (proc.paramsLead && !paramArray) {
    if (given == proc.params.size() && proc.plainParams &&
        std::all_of(present.begin(), present.begin() + static_cast<std::ptrdiff_t>(given), [](bool p) { return p; })) {
      // Every parameter given, each a Variant: the arguments as they are.
      for (size_t j = 0; j < given; ++j) slots.emplace_back(std::move(args[j]));
      if (count > given)
        slots.insert(slots.end(), proc.initialSlots.begin() + static_cast<std::ptrdiff_t>(given), proc.initialSlots.end());
      return;
    }
    for (size_t j = 0; j < proc.params.size(); ++j) {
      const Parameter& p = proc.params[j];
      if (j < given && present[j]) {
        const bool asItIs = !p.type.array && !p.type.object &&
                            (p.type.type == rt::VarType::Variant ||
                             (!args[j].isArray() && args[j].type() == p.type.type));
        if (asItIs) slots.push_back(std::move(args[j]));
        else slots.push_back(ConvertToSlotType(args[j], p.type));
      } else {
        slots.push_back(proc.initialSlots[j]);
        if (p.defaultValue)
          slots.back() = ConvertToSlotType(Evaluate(*p.defaultValue, run), p.type);
        else if (p.optional) slots.back() = p.type.type == rt::VarType::Variant && !p.type.object ? rt::Missing() : proc.initialSlots[j];
        else rt::Raise(449, kInterpreterSource, u"Argument not optional: " + proc.name + u" needs " + p.upper);
      }
    }
    if (count > proc.params.size())
      slots.insert(slots.end(), proc.initialSlots.begin() + static_cast<std::ptrdiff_t>(proc.params.size()),
                   proc.initialSlots.end());
    return;
  }
  slots.assign(proc.initialSlots.begin(), proc.initialSlots.end());
  for (size_t j = 0; j < proc.params.size(); ++j) {
    const Parameter& p = proc.params[j];
    rt::Variant& slot = slots[static_cast<size_t>(p.slot)];
    if (p.paramArray) {
      std::vector<rt::Variant> rest;
      for (size_t k = j; k < given; ++k) rest.push_back(present[k] ? std::move(args[k]) : rt::Missing());
      slot = rt::Variant(rt::Array::FromList(std::move(rest)));
      break;
    }
    if (j < given && present[j]) slot = ConvertToSlotType(args[j], p.type);
    else if (p.defaultValue)
      slot = ConvertToSlotType(Evaluate(*p.defaultValue, run), p.type);
    else if (p.optional) slot = p.type.type == rt::VarType::Variant && !p.type.object ? rt::Missing() : InitialValue(p.type);
    else
      rt::Raise(449, kInterpreterSource, u"Argument not optional: " + proc.name + u" needs " + p.upper);
  }
}

// An error leaving a procedure takes the line it failed on in front of its
// description, so that the text shows the chain of calls from the outermost
// in. The chain keeps at most kLineChain lines, and running out of stack
// (which ends the deepest recursion) names only the line it happened on.
constexpr size_t kLineChain = 16;

bool AddsLinePrefix(const rt::Error& e) {
  const std::u16string_view d = e.description;
  if (!d.starts_with(u"Line ")) return true;
  if (e.number == 28) return false;
  size_t lines = 0;
  for (size_t at = d.find(u"]: "); at != std::u16string_view::npos && lines < kLineChain; at = d.find(u"]: ", at + 3))
    ++lines;
  return lines < kLineChain;
}

[[noreturn]] void RaiseCompileFault(const CompileFault& fault) {
  rt::Raise(fault.number, kInterpreterSource, fault.description);
}

}  // namespace

rt::Variant RunProcedure(InterpreterSession& session, const std::u16string& moduleText, const rt::ObjectPtr& form,
                         const std::u16string& name, const rt::Variant& arguments) {
  return RunProcedure(session.scopes, moduleText, form, name, arguments);
}

rt::Variant RunProcedureText(InterpreterSession& session, const std::u16string& moduleText, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments) {
  return RunProcedureText(session.scopes, moduleText, form, name, arguments);
}

rt::Variant RunProcedureCode(InterpreterSession& session, const ModuleCode& code, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments) {
  return RunProcedureCode(session.scopes, code, form, name, arguments);
}

rt::Variant RunProcedure(InterpreterScopes& run, const std::u16string& moduleText, const rt::ObjectPtr& form,
                         const std::u16string& name, const rt::Variant& arguments) {
  ProcedureRunnerFn runner = SessionOf(run).procedureRunner;
  if (!runner) rt::Raise(35, kInterpreterSource, u"Sub or Function not defined: " + rt::Trim(name));
  return runner(run, moduleText, form, name, arguments);
}

rt::Variant CallProcedure(InterpreterScopes& run, const ModuleImage& image, const Procedure& proc,
                          std::span<rt::Variant> args, std::span<const bool> present) {
  if (proc.fault) RaiseCompileFault(proc.fault);
  CheckStackRoom();
  // The run's scopes, and its session with them.
  InterpreterScopes& s = run;
  InterpreterSession& session = SessionOf(s);
  // A call within the module finds its module level in the caller's frame.
  const CallFrame* caller = s.Top;
  ModuleVariables* callerModule = caller && caller->Image == &image ? caller->Module : nullptr;
  CallFrame& f = PushBlankFrame(s);
  const int32_t depth = s.CallDepth;
  try {
    f.Image = &image;
    f.Proc = &proc;
    if (callerModule) {
      f.Module = callerModule;
    } else {
      if (!image.declares.empty()) session.declares.TakeModule(image);
      bool made = false;
      f.ModuleOwner = ModuleLevelOf(s, image, made);
      f.Module = f.ModuleOwner.get();
      if (made) {
        for (const Stmt& init : image.moduleInit) RunDeclarations(f, init, run);
      }
    }
    BindArguments(f, proc, args, present, run);
    if (!proc.initialResult.isEmpty()) f.ReturnValue = proc.initialResult;
    Context ctx;
    ctx.session = &session;
    ctx.scopes = &s;
    ctx.frame = &f;
    ctx.limits = &session.limits;
    const Flow flow = ExecList(proc.body, ctx, -1);
    // The frame stays where it is while deeper calls come and go.
    CallFrame& done = f;
    if (flow == Flow::GoTo) rt::Raise(1004, kInterpreterSource, u"Label not defined or inside a block: " + ctx.label);
    if (flow == Flow::Resume) rt::Raise(20, kInterpreterSource, u"Resume into a block that has ended is not supported");
    if (flow == Flow::ExitFor || flow == Flow::ExitDo)
      rt::Raise(1004, kInterpreterSource,
                flow == Flow::ExitFor ? u"Exit For not within For" : u"Exit Do not within Do");
    rt::Variant result = std::move(done.ReturnValue);
    if (proc.writesBack) {
      for (size_t j = 0; j < proc.params.size() && j < args.size(); ++j) {
        const Parameter& p = proc.params[j];
        if (p.written && !p.byVal && !p.paramArray) args[j] = std::move(done.Slots[static_cast<size_t>(p.slot)]);
      }
    }
    PopFrame(s);
    return result;
  } catch (const Unhandled& u) {
    if (s.CallDepth == depth) PopFrame(s);
    if (!AddsLinePrefix(u.error)) throw rt::Error(u.error.number, std::u16string(kInterpreterSource), u.error.description);
    throw rt::Error(u.error.number, std::u16string(kInterpreterSource),
                    u"Line " + rt::IntToText(u.line) + u" [" + image.LineText(u.line) + u"]: " + u.error.description);
  } catch (...) {
    if (s.CallDepth == depth) PopFrame(s);
    throw;
  }
}

namespace {

// The entry of RunProcedureText and RunProcedureCode: imageOf() gives the
// module's image, taken on the run stack (reading a module nests as deep as
// its expressions do).
template <class ImageOf>
rt::Variant RunInModule(InterpreterScopes& run, const ImageOf& imageOf, const rt::ObjectPtr& form,
                        const std::u16string& name, const rt::Variant& arguments) {
  if (!OnRunStack()) {
    rt::Variant result;
    RunOnRunStack([&] { result = RunInModule(run, imageOf, form, name, arguments); });
    return result;
  }
  // A run that starts while another waits for the host gets scopes of its
  // own: the waiting run's frames are not touched.
  std::optional<InterpreterScopes> own;
  if (run.CallDepth > 0) {
    own.emplace();
    own->GlobalVariables = run.GlobalVariables;
    own->CurrentFormObject = run.CurrentFormObject;
    own->Session = run.Session;
  }
  InterpreterScopes& s = own ? *own : run;
  if (!s.GlobalVariables || s.CallDepth < 0) ResetInterpreterScopes(s);
  if (form) s.CurrentFormObject = form;
  const std::shared_ptr<const ModuleImage> image = imageOf();
  if (image->fault) RaiseCompileFault(image->fault);

  std::u16string wanted = rt::Trim(name);
  std::vector<rt::Variant> args;
  if (arguments.isArray() && !arguments.isByteArray()) {
    const rt::Array& a = arguments.array();
    if (a.dims() == 1) {
      for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) args.push_back(a.at(i));
    } else {
      args = a.items;
    }
  } else if (!arguments.isEmpty()) {
    args.push_back(arguments);
  }
  if (const size_t open = wanted.find(u'('); open != std::u16string::npos && wanted.back() == u')') {
    // "Foo(1, "a")": the arguments must be literals, never expressions.
    const std::u16string inside = wanted.substr(open + 1, wanted.size() - open - 2);
    wanted = rt::Trim(std::u16string_view(wanted).substr(0, open));
    if (args.empty() && !rt::Trim(inside).empty()) {
      VbaTokenList list = TokenizeVbaText(u"(" + inside + u")");
      std::vector<VbaToken> tokens;
      for (VbaToken& t : list.Tokens)
        if (t.Kind != TokenEndOfStatement && t.Kind != TokenEndOfInput && t.Kind != TokenComment) tokens.push_back(t);
      TokenRange r{&tokens, 1, tokens.size() > 0 ? tokens.size() - 1 : 0};
      while (!r.AtEnd()) {
        ExprPtr e = ParseExpression(r, nullptr);
        if (e->kind == ExprKind::Unary && e->op == Op::Neg && e->items[0]->kind == ExprKind::Literal) {
          args.push_back(ApplyUnary(Op::Neg, e->items[0]->value));
        } else if (e->kind == ExprKind::Literal) {
          args.push_back(e->value);
        } else {
          rt::Raise(5, kInterpreterSource,
                    u"Invalid procedure call: the arguments of " + wanted + u" must be literal values");
        }
        if (r.Is(u",")) ++r.pos;
        else if (!r.AtEnd()) RaiseSyntaxError(r.Peek().Text);
      }
    }
  }
  const Procedure* proc = nullptr;
  if (wanted.empty()) proc = image->procedures.empty() ? nullptr : &image->procedures.front();
  else proc = image->Find(rt::UpperCase(wanted));
  if (!proc) return {};
  const bool topLevel = s.CallDepth <= 0;
  if (topLevel) SessionOf(s).limits.BeginTopLevelRun();
  const std::unique_ptr<bool[]> present(new bool[args.size() + 1]);
  std::fill_n(present.get(), args.size(), true);
  try {
    return CallProcedure(s, *image, *proc, args, std::span<const bool>(present.get(), args.size()));
  } catch (const EndRun&) {
    if (!topLevel) throw;
    while (s.CallDepth > 0) PopFrame(s);
    return {};
  }
}

bool HasProcedure(const ModuleImage& image, std::u16string_view name) {
  std::u16string wanted = rt::Trim(name);
  if (const size_t open = wanted.find(u'('); open != std::u16string::npos) wanted = rt::Trim(std::u16string_view(wanted).substr(0, open));
  if (wanted.empty()) return true;
  return image.Find(rt::UpperCase(wanted)) != nullptr;
}

}  // namespace

rt::Variant RunProcedureText(InterpreterScopes& run, const std::u16string& moduleText, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments) {
  return RunInModule(
      run, [&] { return ModuleImageOf(moduleText); }, form, name, arguments);
}

rt::Variant RunProcedureCode(InterpreterScopes& run, const ModuleCode& code, const rt::ObjectPtr& form,
                             const std::u16string& name, const rt::Variant& arguments) {
  return RunInModule(
      run, [&] { return code.Image(); }, form, name, arguments);
}

bool ModuleHasProcedure(std::u16string_view moduleText, std::u16string_view name) {
  return HasProcedure(*ModuleImageOf(moduleText), name);
}

bool ModuleHasProcedure(const ModuleCode& code, std::u16string_view name) { return HasProcedure(*code.Image(), name); }

std::vector<ModuleFault> ModuleCompileFaults(std::u16string_view moduleText) {
  const std::shared_ptr<const ModuleImage> image = ModuleImageOf(moduleText);
  std::vector<ModuleFault> out;
  auto add = [&](const CompileFault& f, std::u16string_view procedure) {
    out.push_back({f.line, image->LineText(f.line), std::u16string(procedure), f.number, f.message, f.description});
  };
  if (image->fault) add(image->fault, u"");
  for (const Procedure& p : image->procedures)
    if (p.fault) add(p.fault, p.name);
  std::sort(out.begin(), out.end(), [](const ModuleFault& a, const ModuleFault& b) { return a.line < b.line; });
  return out;
}

bool FindProcedureHeader(std::u16string_view moduleText, std::u16string_view name) {
  const std::u16string wanted = rt::UpperCase(rt::Trim(name));
  if (moduleText.empty() || wanted.empty()) return false;
  return ModuleImageOf(moduleText)->Find(wanted) != nullptr;
}

bool InterpreterRunActive(const InterpreterSession& session) { return session.scopes.CallDepth > 0; }

}  // namespace vba
