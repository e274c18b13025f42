#include "vba/exec/procedure_runner.h"

#include <algorithm>
#include <array>
#include <optional>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/references.h"
#include "vba/eval/value_operators.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/exec/module_image.h"
#include "vba/exec/run_limits.h"
#include "vba/interpreter_source.h"

namespace vba {

namespace {

int64_t& WatchdogSteps() {
  static int64_t steps = kWatchdogSteps;
  return steps;
}

ProcedureRunnerFn& InstalledRunner() {
  static ProcedureRunnerFn runner = nullptr;
  return runner;
}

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

struct Context {
  std::u16string label;               // GoTo and Resume label target
  const StmtList* resumeList = nullptr;  // where the handled error happened
  size_t resumeIndex = 0;
  int32_t resumeMode = 0;             // Resume: 0 the statement again, 1 the next one
};

void CountStep() {
  InterpreterScopes& s = Scopes();
  if (++s.Steps > WatchdogSteps())
    rt::Raise(1001, kInterpreterSource, u"Execution halted: watchdog loop limit exceeded");
  CheckRunLimits();
}

CallFrame& Frame() {
  CallFrame* f = CurrentFrame();
  if (!f) rt::Raise(1002, kInterpreterSource, u"Out of stack space in VBA interpreter");
  return *f;
}

rt::Variant InitialValue(const SlotType& t) {
  if (t.array) return {};
  if (t.object) return rt::Variant::Nothing();
  switch (t.type) {
    case rt::VarType::Integer: return rt::Variant(int16_t{0});
    case rt::VarType::Long: return rt::Variant(int32_t{0});
    case rt::VarType::Byte: return rt::Variant(uint8_t{0});
    case rt::VarType::Boolean: return rt::Variant(false);
    case rt::VarType::Single: return rt::Variant(0.0f);
    case rt::VarType::Double: return rt::Variant(0.0);
    case rt::VarType::LongLong: return rt::Variant(int64_t{0});
    case rt::VarType::Date: return rt::Variant::FromDate(0);
    case rt::VarType::String: return rt::Variant(u"");
    case rt::VarType::Currency:
    case rt::VarType::Decimal: return rt::ChangeType(rt::Variant(int32_t{0}), t.type);
    default: return {};
  }
}

int32_t BoundOf(const ExprNode* n, int32_t fallback) {
  if (!n) return fallback;
  const rt::Variant v = Evaluate(*n);
  return rt::CLng(v.isString() ? rt::Val(v.str()) : rt::ToDouble(rt::Coalesce(v, rt::Variant(int32_t{0}))));
}

rt::Variant NewDimArray(const DimItem& d, const rt::Variant* previous) {
  if (d.bounds.empty()) return rt::Variant(rt::Array::Make1(0, -1));
  if (d.bounds.size() > 2) rt::Raise(9, kInterpreterSource, u"Arrays of more than two dimensions are not supported");
  std::array<rt::ArrayBound, 2> b{};
  for (size_t i = 0; i < d.bounds.size(); ++i) {
    b[i].lbound = BoundOf(d.bounds[i].first.get(), 0);
    b[i].ubound = BoundOf(d.bounds[i].second.get(), 0);
    if (b[i].ubound < b[i].lbound) rt::Raise(9, kInterpreterSource);
  }
  const rt::VarType element = d.type.type == rt::VarType::String ? rt::VarType::String : rt::VarType::Variant;
  rt::Array made = d.bounds.size() == 1 ? rt::Array::Make1(b[0].lbound, b[0].ubound, element)
                                        : rt::Array::Make2(b[0], b[1], element);
  SlotType scalar = d.type;
  scalar.array = false;
  if (scalar.type != rt::VarType::Variant || scalar.object) {
    const rt::Variant init = InitialValue(scalar);
    for (rt::Variant& v : made.items) v = init;
  }
  if (previous && previous->isArray() && !previous->isByteArray()) {
    const rt::Array& old = previous->array();
    if (old.dims() == made.dims()) {
      if (made.dims() == 1) {
        for (int32_t i = std::max(old.lbound(1), made.lbound(1)); i <= std::min(old.ubound(1), made.ubound(1)); ++i)
          made.at(i) = old.at(i);
      } else {
        for (int32_t i = std::max(old.lbound(1), made.lbound(1)); i <= std::min(old.ubound(1), made.ubound(1)); ++i)
          for (int32_t j = std::max(old.lbound(2), made.lbound(2)); j <= std::min(old.ubound(2), made.ubound(2)); ++j) {
            const std::array<int32_t, 2> idx{i, j};
            made.at(idx) = old.at(idx);
          }
      }
    }
  }
  return rt::Variant(std::move(made));
}

// The storage of a declared name (a resolved Name node).
rt::Variant* StorageOf(const ExprNode& target) {
  CallFrame& f = Frame();
  if (target.slotKind == SlotKind::Local) return &f.Slots[static_cast<size_t>(target.slot)];
  if (target.slotKind == SlotKind::Module && f.Module) return &f.Module->values[static_cast<size_t>(target.slot)];
  return nullptr;
}

void RunDeclarations(const Stmt& s) {
  for (const DimItem& d : s.dims) {
    rt::Variant* slot = StorageOf(*d.target);
    if (s.kind == StmtKind::Const) {
      const rt::Variant v = Evaluate(*d.value);
      if (slot) *slot = v;
      else AssignTo(*d.target, v);
      continue;
    }
    if (s.kind == StmtKind::ReDim) {
      rt::Variant* held = slot;
      if (!held) {
        const rt::Variant before = s.preserve ? Evaluate(*d.target) : rt::Variant();
        AssignTo(*d.target, NewDimArray(d, s.preserve ? &before : nullptr));
        continue;
      }
      rt::Variant before = s.preserve ? std::move(*held) : rt::Variant();
      *held = NewDimArray(d, s.preserve ? &before : nullptr);
      continue;
    }
    // Dim: arrays are made, As New objects created; plain variables keep the
    // value they got when the procedure started.
    if (d.array) {
      if (slot) *slot = d.bounds.empty() ? rt::Variant() : NewDimArray(d, nullptr);
    } else if (d.value && slot) {
      *slot = Evaluate(*d.value);
    } else if (!slot) {
      AssignTo(*d.target, InitialValue(d.type));
    }
  }
}

void DebugPrint(const Stmt& s) {
  std::u16string text;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    for (const ExprPtr& a : s.args) text += rt::TextOrDefault(Evaluate(*a), u"");
  });
  std::u16string& log = FormSession().RunDebugLog;
  if (!log.empty()) log += u'\n';
  log += text;
}

bool CaseMatches(const rt::Variant& v, const std::vector<CaseClause>& clauses, bool textCompare) {
  if (v.isNull()) return false;
  for (const CaseClause& c : clauses) {
    const rt::Variant a = Evaluate(*c.a);
    if (a.isNull()) continue;
    switch (c.kind) {
      case CaseClause::Value:
        if (CompareForOrder(v, a, textCompare) == 0) return true;
        break;
      case CaseClause::Range: {
        const rt::Variant b = Evaluate(*c.b);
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

Flow ExecList(const StmtList& list, Context& ctx);

class WithScope {
 public:
  explicit WithScope(WithEntry entry) { Frame().With.push_back(std::move(entry)); }
  ~WithScope() {
    if (CallFrame* f = CurrentFrame(); f && !f->With.empty()) f->With.pop_back();
  }
  WithScope(const WithScope&) = delete;
  WithScope& operator=(const WithScope&) = delete;
};

Flow Exec(const Stmt& s, Context& ctx) {
  switch (s.kind) {
    case StmtKind::Nop:
    case StmtKind::Label:
      return Flow::Next;
    case StmtKind::Assign:
    case StmtKind::SetAssign:
      AssignTo(*s.target, Evaluate(*s.value));
      return Flow::Next;
    case StmtKind::Call: {
      std::vector<const ExprNode*> args;
      args.reserve(s.args.size());
      for (const ExprPtr& a : s.args) args.push_back(a.get());
      CallStatement(*s.target, args);
      return Flow::Next;
    }
    case StmtKind::If:
      for (size_t i = 0; i < s.conds.size(); ++i)
        if (Truth(Evaluate(*s.conds[i]))) return ExecList(s.bodies[i], ctx);
      if (s.hasElse) return ExecList(s.bodies.back(), ctx);
      return Flow::Next;
    case StmtKind::Select: {
      const rt::Variant v = Evaluate(*s.value);
      const bool textCompare = Frame().Image && Frame().Image->textCompare;
      for (size_t i = 0; i < s.cases.size(); ++i)
        if (CaseMatches(v, s.cases[i], textCompare)) return ExecList(s.bodies[i], ctx);
      if (s.hasElse) return ExecList(s.bodies.back(), ctx);
      return Flow::Next;
    }
    case StmtKind::For: {
      const rt::Variant start = Evaluate(*s.value);
      const rt::Variant limit = Evaluate(*s.limit);
      const rt::Variant step = s.step ? Evaluate(*s.step) : rt::Variant(int32_t{1});
      const double limitValue = rt::ToDouble(rt::Coalesce(limit, rt::Variant(int32_t{0})));
      const double stepValue = rt::ToDouble(rt::Coalesce(step, rt::Variant(int32_t{0})));
      AssignTo(*s.target, start);
      while (true) {
        const double current = rt::ToDouble(rt::Coalesce(ReadReference(*s.target), rt::Variant(int32_t{0})));
        if (stepValue >= 0 ? current > limitValue : current < limitValue) break;
        CountStep();
        const Flow out = ExecList(s.bodies[0], ctx);
        if (out == Flow::ExitFor) break;
        if (out != Flow::Next) return out;
        AssignTo(*s.target, ApplyOperator(Op::Add, ReadReference(*s.target), step, false));
      }
      return Flow::Next;
    }
    case StmtKind::ForEach: {
      const std::vector<rt::Variant> items = rt::ForEachItems(Evaluate(*s.value));
      for (const rt::Variant& item : items) {
        CountStep();
        AssignTo(*s.target, item);
        const Flow out = ExecList(s.bodies[0], ctx);
        if (out == Flow::ExitFor) break;
        if (out != Flow::Next) return out;
      }
      return Flow::Next;
    }
    case StmtKind::DoLoop:
    case StmtKind::While: {
      while (true) {
        CountStep();
        if (s.value && !s.postTest) {
          const bool c = Truth(Evaluate(*s.value));
          if (s.until ? c : !c) break;
        }
        const Flow f = ExecList(s.bodies[0], ctx);
        if (s.kind == StmtKind::DoLoop && f == Flow::ExitDo) break;
        if (f != Flow::Next) return f;
        if (s.value && s.postTest) {
          const bool c = Truth(Evaluate(*s.value));
          if (s.until ? c : !c) break;
        }
      }
      return Flow::Next;
    }
    case StmtKind::With: {
      WithEntry entry;
      const ExprNode& v = *s.value;
      if (v.kind == ExprKind::Name && v.slotKind == SlotKind::None && v.upper == u"ME") {
        entry.isMe = true;
        const rt::ObjectPtr& form = Scopes().CurrentFormObject;
        entry.target = form ? rt::Variant(form) : rt::Variant::Nothing();
      } else {
        entry.target = Evaluate(v);
      }
      WithScope scope(std::move(entry));
      return ExecList(s.bodies[0], ctx);
    }
    case StmtKind::ExitFor: return Flow::ExitFor;
    case StmtKind::ExitDo: return Flow::ExitDo;
    case StmtKind::ExitProc:
      Frame().ExitFlag = true;
      return Flow::ExitProc;
    case StmtKind::OnError: {
      CallFrame& f = Frame();
      f.ResumeNext = s.mode == 1;
      f.ErrorGotoLabel = s.mode == 2 ? s.label : std::u16string();
      f.ErrNumber = 0;
      f.ErrDescription.clear();
      return Flow::Next;
    }
    case StmtKind::Resume: {
      CallFrame& f = Frame();
      if (!f.InHandler) rt::Raise(20, kInterpreterSource, u"Resume without error");
      f.InHandler = false;
      f.ErrNumber = 0;
      f.ErrDescription.clear();
      if (s.mode == 2) {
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
      RunDeclarations(s);
      return Flow::Next;
    case StmtKind::Erase:
      for (const ExprPtr& a : s.args) {
        const rt::Variant v = ReadReference(*a);
        if (!v.isArray()) rt::Raise(13, kInterpreterSource);
        rt::Variant cleared = v;
        for (rt::Variant& item : cleared.mutableArray().items) item = rt::Variant();
        AssignTo(*a, cleared);
      }
      return Flow::Next;
    case StmtKind::DebugPrint:
      DebugPrint(s);
      return Flow::Next;
    case StmtKind::End:
      throw EndRun{};
    case StmtKind::ErrorStatement: {
      const int32_t n = rt::ToLong(Evaluate(*s.value));
      rt::Raise(n, kInterpreterSource, std::u16string(rt::StandardErrorText(n)));
    }
    case StmtKind::Unsupported:
      rt::Raise(445, kInterpreterSource, u"The " + s.word + u" statement is not available in interpreted code");
  }
  return Flow::Next;
}

size_t FindLabel(const StmtList& list, const std::u16string& label) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].kind == StmtKind::Label && list[i].label == label) return i;
  return list.size();
}

Flow ExecList(const StmtList& list, Context& ctx) {
  size_t i = 0;
  while (i < list.size()) {
    const Stmt& s = list[i];
    Flow f = Flow::Next;
    try {
      CountStep();
      f = Exec(s, ctx);
    } catch (const rt::Error& e) {
      // A run that must stop ends here: no On Error of its code takes it.
      if (RunMustStop()) throw Unhandled{e, s.line};
      CallFrame& frame = Frame();
      frame.ErrNumber = e.number;
      frame.ErrDescription = e.description;
      frame.ErrSource = e.source;
      if (!frame.InHandler && !frame.ErrorGotoLabel.empty()) {
        frame.InHandler = true;
        ctx.label = frame.ErrorGotoLabel;
        ctx.resumeList = &list;
        ctx.resumeIndex = i;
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
      case Flow::Resume:
        if (ctx.resumeList != &list) return f;
        i = ctx.resumeIndex + (ctx.resumeMode == 1 ? 1 : 0);
        ctx.resumeList = nullptr;
        continue;
      default:
        return f;
    }
  }
  return Flow::Next;
}

std::shared_ptr<ModuleVariables> ModuleLevelOf(const std::shared_ptr<const ModuleImage>& image, bool& made) {
  InterpreterScopes& s = Scopes();
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
  const std::u16string key = u"\x01module " + rt::IntToText(static_cast<int64_t>(image->id));
  made = false;
  if (const rt::Variant* held = s.GlobalVariables->Find(key); held && held->isObject()) {
    if (auto vars = std::dynamic_pointer_cast<ModuleVariables>(held->object())) return vars;
  }
  auto vars = std::make_shared<ModuleVariables>();
  vars->values.reserve(image->moduleNames.size());
  for (const SlotType& t : image->moduleTypes) vars->values.push_back(InitialValue(t));
  s.GlobalVariables->SetItem(rt::Variant(key), rt::Variant(vars));
  made = true;
  return vars;
}

[[noreturn]] void RaiseImageFault(const ModuleImage& image) {
  rt::Raise(image.faultNumber, kInterpreterSource, image.faultText);
}

}  // namespace

ProcedureRunnerFn InstallProcedureRunner(ProcedureRunnerFn runner) {
  ProcedureRunnerFn before = InstalledRunner();
  InstalledRunner() = runner;
  return before;
}

rt::Variant RunProcedure(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                         const rt::Variant& arguments) {
  ProcedureRunnerFn runner = InstalledRunner();
  if (!runner) rt::Raise(35, kInterpreterSource, u"Sub or Function not defined: " + rt::Trim(name));
  return runner(moduleText, form, name, arguments);
}

void SetWatchdogSteps(int64_t steps) { WatchdogSteps() = steps > 0 ? steps : kWatchdogSteps; }

rt::Variant CallProcedure(const std::shared_ptr<const ModuleImage>& image, const Procedure& proc,
                          std::vector<rt::Variant>& args, const std::vector<bool>& present) {
  InterpreterScopes& s = Scopes();
  if (s.CallFrames.size() < static_cast<size_t>(kCallFrameCount)) s.CallFrames.resize(kCallFrameCount);
  CallFrame& f = PushFrame(proc.name);
  const int32_t depth = s.CallDepth;
  try {
    f.Image = image;
    f.Proc = &proc;
    f.Slots.reserve(proc.slotTypes.size());
    for (const SlotType& t : proc.slotTypes) f.Slots.push_back(InitialValue(t));
    bool made = false;
    f.Module = ModuleLevelOf(image, made);
    if (made) {
      for (const Stmt& init : image->moduleInit) RunDeclarations(init);
    }
    size_t given = args.size();
    while (given > 0 && !present[given - 1]) --given;
    const bool paramArray = !proc.params.empty() && proc.params.back().paramArray;
    if (given > proc.params.size() && !paramArray)
      rt::Raise(450, kInterpreterSource,
                u"Wrong number of arguments: " + proc.name + u" takes " +
                    rt::IntToText(static_cast<int64_t>(proc.params.size())));
    for (size_t j = 0; j < proc.params.size(); ++j) {
      const Parameter& p = proc.params[j];
      rt::Variant& slot = f.Slots[static_cast<size_t>(p.slot)];
      if (p.paramArray) {
        std::vector<rt::Variant> rest;
        for (size_t k = j; k < given; ++k) rest.push_back(present[k] ? args[k] : rt::Missing());
        slot = rt::Variant(rt::Array::FromList(std::move(rest)));
        break;
      }
      if (j < given && present[j]) slot = ConvertToSlotType(args[j], p.type);
      else if (p.defaultValue) slot = ConvertToSlotType(Evaluate(*p.defaultValue), p.type);
      else if (p.optional) slot = p.type.type == rt::VarType::Variant && !p.type.object ? rt::Missing() : InitialValue(p.type);
      else
        rt::Raise(449, kInterpreterSource, u"Argument not optional: " + proc.name + u" needs " + p.upper);
    }
    f.ReturnValue = proc.isFunction ? InitialValue(proc.resultType) : rt::Variant();
    Context ctx;
    const Flow flow = ExecList(proc.body, ctx);
    CallFrame& done = s.CallFrames[static_cast<size_t>(depth)];
    if (flow == Flow::GoTo) rt::Raise(1004, kInterpreterSource, u"Label not defined or inside a block: " + ctx.label);
    if (flow == Flow::Resume) rt::Raise(20, kInterpreterSource, u"Resume into a block that has ended is not supported");
    if (flow == Flow::ExitFor || flow == Flow::ExitDo)
      rt::Raise(1004, kInterpreterSource,
                flow == Flow::ExitFor ? u"Exit For not within For" : u"Exit Do not within Do");
    rt::Variant result = std::move(done.ReturnValue);
    for (size_t j = 0; j < proc.params.size() && j < args.size(); ++j)
      if (!proc.params[j].byVal && !proc.params[j].paramArray) args[j] = done.Slots[static_cast<size_t>(proc.params[j].slot)];
    PopFrame();
    return result;
  } catch (const Unhandled& u) {
    if (s.CallDepth == depth) PopFrame();
    throw rt::Error(u.error.number, std::u16string(kInterpreterSource),
                    u"Line " + rt::IntToText(u.line) + u" [" + image->LineText(u.line) + u"]: " + u.error.description);
  } catch (...) {
    if (s.CallDepth == depth) PopFrame();
    throw;
  }
}

rt::Variant RunProcedureText(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                             const rt::Variant& arguments) {
  // A run that starts while another waits for the host gets scopes of its
  // own: the waiting run's frames are not touched.
  std::optional<InterpreterScopes> own;
  std::optional<ScopesGuard> guard;
  if (Scopes().CallDepth > 0) {
    own.emplace();
    own->GlobalVariables = Scopes().GlobalVariables;
    own->CurrentFormObject = Scopes().CurrentFormObject;
    guard.emplace(*own);
  }
  InterpreterScopes& s = Scopes();
  if (!s.GlobalVariables || s.CallDepth < 0) ResetInterpreterScopes();
  if (form) SetCurrentForm(form);
  const std::shared_ptr<const ModuleImage> image = ModuleImageOf(moduleText);
  if (image->faultNumber) RaiseImageFault(*image);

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
  if (topLevel) {
    s.Steps = 0;
    BeginTopLevelRun();
  }
  std::vector<bool> present(args.size(), true);
  try {
    return CallProcedure(image, *proc, args, present);
  } catch (const EndRun&) {
    if (!topLevel) throw;
    while (s.CallDepth > 0) PopFrame();
    return {};
  }
}

bool ModuleHasProcedure(std::u16string_view moduleText, std::u16string_view name) {
  std::u16string wanted = rt::Trim(name);
  if (const size_t open = wanted.find(u'('); open != std::u16string::npos) wanted = rt::Trim(std::u16string_view(wanted).substr(0, open));
  if (wanted.empty()) return true;
  return ModuleImageOf(moduleText)->Find(rt::UpperCase(wanted)) != nullptr;
}

bool FindProcedureHeader(std::u16string_view moduleText, std::u16string_view name) {
  const std::u16string wanted = rt::UpperCase(rt::Trim(name));
  if (moduleText.empty() || wanted.empty()) return false;
  return ModuleImageOf(moduleText)->Find(wanted) != nullptr;
}

void InstallStatementRunner() { InstallProcedureRunner(&RunProcedureText); }

bool InterpreterRunActive() { return Scopes().CallDepth > 0; }

}  // namespace vba
