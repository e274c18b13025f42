/*
 * Turns expression tokens into a tree of ExprNode and computes the tree's value against the
 * interpreter's scopes. The Parser descends one method per precedence level, moves the caller's
 * TokenRange forward and, given a NameScope, ties names to slots. Evaluate walks the result,
 * applies operators itself and passes references and calls to ReadReference and EvaluateCall.
 * EvalExpr is the way in for plain text: it reads whole numbers directly and otherwise takes the
 * tree from a cache, parsed without a scope so that it is bound to no procedure.
 */
#include "vba/eval/expression_tree.h"

#include <list>
#include <unordered_map>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/date.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "sys/clock.h"
#include "vba/eval/function_calls.h"
#include "vba/eval/names.h"
#include "vba/eval/references.h"
#include "vba/eval/value_operators.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/interpreter_session.h"
#include "vba/interpreter_source.h"

namespace vba {

namespace {

// Seconds since local midnight with the milliseconds, in single precision.
rt::Variant SecondsSinceMidnight() {
  const sys::LocalTime t = sys::LocalNow();
  // The whole seconds are summed as integers before the conversion, so 23:59:59 enters as exactly
  // 86399.
  const float seconds = static_cast<float>(t.hour * 3600 + t.minute * 60 + t.second) +
                        static_cast<float>(t.millisecond) / 1000.0f;
  return rt::Variant(static_cast<double>(seconds));
}

using ConstantFn = rt::Variant (*)();
// Holding a function lets the table be a compile-time constant, while the Variant itself is made
// at lookup.
struct NamedConstant {
  std::u16string_view name;
  ConstantFn value;
};

// Keywords and named constants. Numbers are Longs.
constexpr NamedConstant kNamedConstants[] = {
    {u"TRUE", [] { return rt::Variant(true); }},
    {u"FALSE", [] { return rt::Variant(false); }},
    {u"NULL", [] { return rt::Variant::Null(); }},
    {u"EMPTY", [] { return rt::Variant(); }},
    {u"NOTHING", [] { return rt::Variant::Nothing(); }},
    {u"TIMER", SecondsSinceMidnight},
    {u"VBCRLF", [] { return rt::Variant(u"\r\n"); }},
    {u"VBNEWLINE", [] { return rt::Variant(u"\r\n"); }},
    {u"VBCR", [] { return rt::Variant(u"\r"); }},
    {u"VBLF", [] { return rt::Variant(u"\n"); }},
    {u"VBTAB", [] { return rt::Variant(u"\t"); }},
    {u"VBNULLSTRING", [] { return rt::Variant(u""); }},
    {u"VBNULLCHAR", [] { return rt::Variant(std::u16string(1, u'\0')); }},
    {u"VBBINARYCOMPARE", [] { return rt::Variant(int32_t{0}); }},
    {u"VBTEXTCOMPARE", [] { return rt::Variant(int32_t{1}); }},
    {u"VBOBJECTERROR", [] { return rt::Variant(rt::kObjectErrorBase); }},
    {u"VBOKONLY", [] { return rt::Variant(int32_t{0}); }},
    {u"VBOKCANCEL", [] { return rt::Variant(int32_t{1}); }},
    {u"VBABORTRETRYIGNORE", [] { return rt::Variant(int32_t{2}); }},
    {u"VBYESNOCANCEL", [] { return rt::Variant(int32_t{3}); }},
    {u"VBRETRYCANCEL", [] { return rt::Variant(int32_t{5}); }},
    {u"VBOK", [] { return rt::Variant(int32_t{1}); }},
    {u"VBCANCEL", [] { return rt::Variant(int32_t{2}); }},
    {u"VBABORT", [] { return rt::Variant(int32_t{3}); }},
    {u"VBRETRY", [] { return rt::Variant(int32_t{4}); }},
    {u"VBIGNORE", [] { return rt::Variant(int32_t{5}); }},
    {u"VBYESNO", [] { return rt::Variant(int32_t{4}); }},
    {u"VBYES", [] { return rt::Variant(int32_t{6}); }},
    {u"VBNO", [] { return rt::Variant(int32_t{7}); }},
    {u"VBCRITICAL", [] { return rt::Variant(int32_t{16}); }},
    {u"VBQUESTION", [] { return rt::Variant(int32_t{32}); }},
    {u"VBEXCLAMATION", [] { return rt::Variant(int32_t{48}); }},
    {u"VBINFORMATION", [] { return rt::Variant(int32_t{64}); }},
    {u"VBDEFAULTBUTTON1", [] { return rt::Variant(int32_t{0}); }},
    {u"VBDEFAULTBUTTON2", [] { return rt::Variant(int32_t{256}); }},
    {u"VBDEFAULTBUTTON3", [] { return rt::Variant(int32_t{512}); }},
    {u"DBOPENTABLE", [] { return rt::Variant(int32_t{1}); }},
    {u"DBOPENDYNASET", [] { return rt::Variant(int32_t{2}); }},
    {u"DBOPENSNAPSHOT", [] { return rt::Variant(int32_t{4}); }},
    {u"DBOPENFORWARDONLY", [] { return rt::Variant(int32_t{8}); }},
    {u"DBFAILONERROR", [] { return rt::Variant(int32_t{128}); }},
    {u"DBSEECHANGES", [] { return rt::Variant(int32_t{512}); }},
    {u"ACVIEWNORMAL", [] { return rt::Variant(int32_t{0}); }},
    {u"ACVIEWDESIGN", [] { return rt::Variant(int32_t{1}); }},
    {u"ACVIEWPREVIEW", [] { return rt::Variant(int32_t{2}); }},
    {u"ACVIEWDS", [] { return rt::Variant(int32_t{0}); }},
    {u"ACVIEWDATASHEET", [] { return rt::Variant(int32_t{0}); }},
    {u"ACFORM", [] { return rt::Variant(int32_t{2}); }},
    {u"ACREPORT", [] { return rt::Variant(int32_t{3}); }},
    {u"ACQUERY", [] { return rt::Variant(int32_t{1}); }},
    {u"ACTABLE", [] { return rt::Variant(int32_t{0}); }},
    {u"ACSAVENO", [] { return rt::Variant(int32_t{2}); }},
    {u"ACSAVEYES", [] { return rt::Variant(int32_t{1}); }},
    {u"ACSAVEPROMPT", [] { return rt::Variant(int32_t{0}); }},
};

// TIMER changes between evaluations. Folded into a literal, it would stay fixed at the moment of
// parsing for as long as the tree is used, so it remains a name.
bool IsConstantWord(std::u16string_view upper) { return upper != u"TIMER"; }

// ---- Parsing --------------------------------------------------------------------------

struct Parser {
  // Belongs to the caller. After a parse, its pos stands at the first token that was not used.
  TokenRange& r;
  // May be null; names are then left without a slot from the scope.
  NameScope* scope;
  int32_t depth = 0;

  // Held by the methods that recurse for signs, Not, parentheses and argument lists, so that deep
  // nesting ends in error 28 and not in a stack overflow. Operator chains are loops and need none.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth > kMaxExpressionDepth)
        rt::Raise(28, kInterpreterSource, u"Out of stack space: the expression is nested too deeply");
    }
    ~Nest() { --p_.depth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  // Names the token at the current position, which is the first one that did not fit, so call it
  // before moving on.
  [[noreturn]] void Fail() {
    RaiseSyntaxError(r.AtEnd() ? std::u16string_view(u"end of statement") : std::u16string_view(r.Peek().Text));
  }
  void Expect(std::u16string_view sign) {
    if (!r.Is(sign)) Fail();
    ++r.pos;
  }

  ExprPtr Make(ExprKind kind) {
    auto n = std::make_unique<ExprNode>();
    n->kind = kind;
    return n;
  }

  // One precedence level: a flat chain of its operators.
  template <class Next, class Match>
  ExprPtr Level(Next next, Match match) {
    // next parses an operand of the tighter level; match only looks at the current token and does
    // not consume it. "1 - 2 + 3" becomes items 1, 2, 3 with ops Sub, Add, to be applied from left
    // to right. A chain holds one item more than it has ops, and a lone operand is returned
    // without a chain around it.
    ExprPtr first = next();
    Op op = match();
    if (op == Op::None) return first;
    ExprPtr chain = Make(ExprKind::Chain);
    chain->items.push_back(std::move(first));
    while (op != Op::None) {
      // Steps over the operator that match saw; every operator here is a single token.
      ++r.pos;
      chain->ops.push_back(op);
      chain->items.push_back(next());
      op = match();
    }
    return chain;
  }

  Op WordOp(std::u16string_view word, Op op) { return r.Is(word) ? op : Op::None; }

  // Starts at the loosest operator, Imp, and each level calls the next tighter one down to Power.
  // The order of these calls is the precedence table.
  ExprPtr Expression() { return Imp(); }
  ExprPtr Imp() { return Level([&] { return Eqv(); }, [&] { return WordOp(u"IMP", Op::Imp); }); }
  ExprPtr Eqv() { return Level([&] { return Xor(); }, [&] { return WordOp(u"EQV", Op::Eqv); }); }
  ExprPtr Xor() { return Level([&] { return Or(); }, [&] { return WordOp(u"XOR", Op::Xor); }); }
  ExprPtr Or() { return Level([&] { return And(); }, [&] { return WordOp(u"OR", Op::Or); }); }
  ExprPtr And() { return Level([&] { return Not(); }, [&] { return WordOp(u"AND", Op::And); }); }
  ExprPtr Not() {
    // Not binds looser than comparisons, so "Not a = b" negates the result of a = b. Calling
    // itself for the operand allows "Not Not a".
    if (!r.Is(u"NOT")) return Compare();
    Nest nest(*this);
    ++r.pos;
    ExprPtr n = Make(ExprKind::Unary);
    n->op = Op::Not;
    n->items.push_back(Not());
    return n;
  }
  ExprPtr Compare() {
    // All comparisons, Like and Is share one level and run from left to right: "1 < 2 = True"
    // compares the result of 1 < 2 with True.
    return Level([&] { return Concat(); },
                 [&] {
                   if (r.AtEnd()) return Op::None;
                   const VbaToken& t = r.Peek();
                   if (t.Kind == TokenOperator) {
                     if (t.Text == u"=") return Op::Eq;
                     if (t.Text == u"<>") return Op::Ne;
                     if (t.Text == u"<") return Op::Lt;
                     if (t.Text == u">") return Op::Gt;
                     if (t.Text == u"<=") return Op::Le;
                     if (t.Text == u">=") return Op::Ge;
                   }
                   if (r.Is(u"LIKE")) return Op::Like;
                   if (r.Is(u"IS")) return Op::Is;
                   return Op::None;
                 });
  }
  // Looser than "+", so "a" & 1 + 2 adds first and joins "a" with 3.
  ExprPtr Concat() { return Level([&] { return Additive(); }, [&] { return r.Is(u"&") ? Op::Concat : Op::None; }); }
  ExprPtr Additive() {
    return Level([&] { return Modulo(); },
                 [&] { return r.Is(u"+") ? Op::Add : r.Is(u"-") ? Op::Sub : Op::None; });
  }
  ExprPtr Modulo() { return Level([&] { return IntDiv(); }, [&] { return WordOp(u"MOD", Op::Mod); }); }
  ExprPtr IntDiv() { return Level([&] { return Multiplicative(); }, [&] { return r.Is(u"\\") ? Op::IntDiv : Op::None; }); }
  ExprPtr Multiplicative() {
    return Level([&] { return Unary(); }, [&] { return r.Is(u"*") ? Op::Mul : r.Is(u"/") ? Op::Div : Op::None; });
  }
  ExprPtr Unary() {
    // The operand is parsed through Unary and Power, so the minus is applied after "^": "-2 ^ 2"
    // is -(2 ^ 2), which is -4.
    if (r.Is(u"-")) {
      Nest nest(*this);
      ++r.pos;
      ExprPtr n = Make(ExprKind::Unary);
      n->op = Op::Neg;
      n->items.push_back(Unary());
      return n;
    }
    // A leading plus leaves no node in the tree; the operand stands for itself.
    if (r.Is(u"+")) {
      Nest nest(*this);
      ++r.pos;
      return Unary();
    }
    return Power();
  }
  ExprPtr PowerOperand() {
    // Allows a sign right after "^", as in "2 ^ -1". The sign covers this one operand and no later
    // "^": "2 ^ -3 ^ 2" is (2 ^ -3) ^ 2.
    if (r.Is(u"-") || r.Is(u"+")) {
      Nest nest(*this);
      const bool negative = r.Is(u"-");
      ++r.pos;
      ExprPtr operand = PowerOperand();
      if (!negative) return operand;
      ExprPtr n = Make(ExprKind::Unary);
      n->op = Op::Neg;
      n->items.push_back(std::move(operand));
      return n;
    }
    return Postfix();
  }
  // Powers also group from the left: "2 ^ 3 ^ 2" is 8 ^ 2, which is 64.
  ExprPtr Power() { return Level([&] { return PowerOperand(); }, [&] { return r.Is(u"^") ? Op::Pow : Op::None; }); }

  ExprPtr Literal(rt::Variant v) {
    ExprPtr n = Make(ExprKind::Literal);
    n->value = std::move(v);
    return n;
  }

  ExprPtr NumberToken(const VbaToken& t) {
    std::u16string text = t.Text;
    const std::u16string upper = UpperToken(t);
    // Tested before the suffixes, so a trailing "&" on such a literal is not cut off here but goes
    // to Val with the rest.
    if (upper.starts_with(u"&H") || upper.starts_with(u"&O")) return Literal(rt::Variant(rt::RoundToLong(rt::Val(text))));
    char16_t suffix = 0;
    if (!text.empty() && (text.back() == u'%' || text.back() == u'&' || text.back() == u'!' || text.back() == u'#' ||
                          text.back() == u'@')) {
      suffix = text.back();
      text.pop_back();
    }
    const std::optional<double> d = rt::TryParseNumberText(text);
    if (!d) RaiseSyntaxError(t.Text);
    // A type suffix decides the type whatever the digits look like: "5#" is a Double and "5&" a
    // Long.
    switch (suffix) {
      case u'%': return Literal(rt::Variant(rt::CInt(*d)));
      case u'&': return Literal(rt::Variant(rt::CLng(*d)));
      case u'!': return Literal(rt::Variant(rt::CSng(*d)));
      case u'#': return Literal(rt::Variant(*d));
      case u'@': return Literal(rt::Variant(rt::CCur(*d)));
      default: break;
    }
    // Without a suffix, "3" is a Long, while "3.0" and "1e3" are Doubles. A whole number beyond 32
    // bits, such as 3000000000, becomes a Double too, and the range test also keeps the cast to
    // int32_t defined.
    const bool fraction = upper.find_first_of(u".E") != std::u16string::npos;
    if (!fraction && *d >= -2147483648.0 && *d <= 2147483647.0) return Literal(rt::Variant(static_cast<int32_t>(*d)));
    return Literal(rt::Variant(*d));
  }

  ExprPtr Arguments(ExprPtr base) {
    Nest nest(*this);
    // items[0] is what is called; argument i is items[i + 1] and has its flag in omitted[i]. The
    // two lists must grow together.
    ExprPtr call = Make(ExprKind::Call);
    call->items.push_back(std::move(base));
    ++r.pos;  // "("
    if (r.Is(u")")) {
      ++r.pos;
      return call;
    }
    while (true) {
      // A comma or ")" where an argument should start means it was left out: "f(a, , b)" has three
      // arguments with a null second one, and "f(a,)" has two. Code that walks the items must
      // expect null.
      if (r.Is(u",") || r.Is(u")")) {
        call->items.push_back(nullptr);
        call->omitted.push_back(true);
      } else {
        // Named arguments are refused with a message that shows the name, before the word could be
        // parsed as an ordinary operand.
        if (r.IsWord() && r.Is(u":=", 1)) RaiseSyntaxError(u"named argument " + r.Peek().Text + u":=");
        const size_t from = r.pos;
        ExprPtr arg = Expression();
        // Keeps the text of this argument alone, rebuilt from the tokens that Expression consumed.
        arg->source = TokensText(*r.tokens, from, r.pos);
        call->items.push_back(std::move(arg));
        call->omitted.push_back(false);
      }
      if (r.Is(u",")) {
        ++r.pos;
        continue;
      }
      Expect(u")");
      return call;
    }
  }

  ExprPtr NameNode(const VbaToken& t, bool allowConstant) {
    ExprPtr n = Make(ExprKind::Name);
    n->name = WordName(t);
    n->upper = rt::UpperCase(n->name);
    n->lower = rt::LowerCase(n->name);
    n->builtin = FindBuiltin(n->upper);
    // The scope is asked first, so a name it resolves wins over a constant of the same name.
    if (scope && scope->Resolve(n->upper, n->slotKind, n->slot)) return n;
    rt::Variant constant;
    // The name itself is already consumed, so this looks at the token behind it. A name followed
    // by "(", "." or "!" is called or has a member read, and so is not folded into a constant.
    const bool followed = r.Is(u"(") || r.Is(u".") || (!r.AtEnd() && r.Peek().Kind == TokenBang);
    if (allowConstant && !followed && IsConstantWord(n->upper) && LookupNamedConstant(n->upper, constant)) {
      return Literal(std::move(constant));
    }
    return n;
  }

  ExprPtr MemberName(ExprKind kind, ExprPtr base) {
    // A number is accepted as a member name as well, as in "rs!1".
    if (!r.IsWord() && !(r.AtEnd() ? false : r.Peek().Kind == TokenNumber)) Fail();
    ExprPtr n = Make(kind);
    n->name = WordName(r.Peek());
    n->upper = rt::UpperCase(n->name);
    // The name is turned into its id once, at parse time, so evaluation need not do it for each
    // read.
    n->memberId = rt::InternMemberName(n->name);
    ++r.pos;
    // Without a base the node has no items; that is how the two With kinds differ from Member and
    // Bang.
    if (base) n->items.push_back(std::move(base));
    return n;
  }

  ExprPtr Primary(bool reference) {
    if (r.AtEnd()) Fail();
    // Refers into the token vector, not to the position, so t stays the same token after pos moves
    // on.
    const VbaToken& t = r.Peek();
    if (t.Kind == TokenPunctuation && t.Text == u".") {
      ++r.pos;
      return MemberName(ExprKind::WithMember, nullptr);
    }
    if (t.Kind == TokenBang) {
      ++r.pos;
      return MemberName(ExprKind::WithBang, nullptr);
    }
    // In reference mode literals, parentheses and New are not considered, so a text such as "5"
    // fails at the word test below.
    if (!reference) {
      if (t.Kind == TokenNumber) {
        ++r.pos;
        return NumberToken(t);
      }
      if (t.Kind == TokenString) {
        ++r.pos;
        std::u16string s;
        // Leaves out the enclosing quotes and writes a doubled quote once: after copying the first
        // of the two, the extra step skips the second, so "a""b" yields a, one quote, b.
        for (size_t i = 1; i + 1 < t.Text.size(); ++i) {
          s += t.Text[i];
          if (t.Text[i] == u'"') ++i;
        }
        return Literal(rt::Variant(std::move(s)));
      }
      if (t.Kind == TokenDate) {
        ++r.pos;
        // Cuts off the first and last character, the date's delimiters, before the conversion.
        const std::u16string inner = t.Text.size() >= 2 ? t.Text.substr(1, t.Text.size() - 2) : std::u16string();
        const std::optional<double> d = rt::TryParseDate(rt::Trim(inner));
        if (!d) RaiseSyntaxError(t.Text);
        return Literal(rt::Variant::FromDate(*d));
      }
      if (t.Text == u"(") {
        Nest nest(*this);
        ++r.pos;
        // The parentheses keep a node of their own, which lets Postfix see that a following "(" is
        // no argument list.
        ExprPtr n = Make(ExprKind::Paren);
        n->items.push_back(Expression());
        Expect(u")");
        return n;
      }
      if (r.Is(u"NEW") && r.IsWord(1)) {
        ++r.pos;
        ExprPtr n = Make(ExprKind::New);
        n->name = WordName(r.Peek());
        ++r.pos;
        // Joins a qualified class name such as Scripting.Dictionary, two tokens a round; a "."
        // without a word after it is left unread.
        while (r.Is(u".") && r.IsWord(1)) {
          n->name += u"." + WordName(r.Peek(1));
          r.pos += 2;
        }
        n->upper = rt::UpperCase(n->name);
        return n;
      }
    }
    if (!r.IsWord()) Fail();
    // Must come before NameNode, which inspects the token after the name.
    ++r.pos;
    return NameNode(t, !reference);
  }

  ExprPtr Postfix(bool reference = false) {
    ExprPtr e = Primary(reference);
    // A string literal takes no member, "!" or argument list; whatever follows is left to the
    // caller.
    if (e->kind == ExprKind::Literal && e->value.isString()) return e;
    // Each round wraps what was read so far, so the last access is the outermost node: "a.b(1)!c"
    // is a Bang over a Call over a Member over the name a.
    while (!r.AtEnd()) {
      const VbaToken& t = r.Peek();
      if (t.Kind == TokenPunctuation && t.Text == u"." ) {
        ++r.pos;
        e = MemberName(ExprKind::Member, std::move(e));
      } else if (t.Kind == TokenBang) {
        ++r.pos;
        e = MemberName(ExprKind::Bang, std::move(e));
      } else if (t.Text == u"(" && e->kind != ExprKind::Literal && e->kind != ExprKind::Paren) {
        e = Arguments(std::move(e));
      } else {
        break;
      }
    }
    return e;
  }
};

// ---- The parsed texts of EvalExpr -------------------------------------------------------

class TextTrees {
 public:
  // Returns the tree for a text, parsing it on a first or forgotten use. The key is the exact
  // text, so "a+b" and "a + b" are two entries. A text that fails to parse raises before anything
  // is stored and is parsed again next time.
  std::shared_ptr<const ExprNode> Get(std::u16string_view text) {
    auto it = index_.find(std::u16string(text));
    if (it != index_.end()) {
      // Moves the entry to the front as the latest used; splice keeps list iterators valid, so the
      // index needs no change.
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    VbaTokenList list = TokenizeVbaText(text);
    std::vector<VbaToken>& tokens = list.Tokens;
    std::erase_if(tokens, [](const VbaToken& t) {
      return t.Kind == TokenComment || t.Kind == TokenEndOfInput || t.Kind == TokenEndOfStatement;
    });
    TokenRange r{&tokens, 0, tokens.size()};
    std::shared_ptr<const ExprNode> tree;
    if (tokens.empty()) {
      auto empty = std::make_shared<ExprNode>();
      tree = empty;
    } else {
      ExprPtr parsed = ParseExpression(r, nullptr);
      // The whole text must be one expression: in "a b" the parser stops after a, and b is
      // reported.
      if (!r.AtEnd()) RaiseSyntaxError(r.Peek().Text);
      parsed->source = std::u16string(text);
      tree = std::shared_ptr<const ExprNode>(std::move(parsed));
    }
    // Stored in the list first, because the index holds an iterator to the new entry.
    order_.emplace_front(std::u16string(text), tree);
    index_[order_.front().first] = order_.begin();
    // The 4097th text pushes out the one unused for longest. The index entry goes first, since its
    // key is read from the list entry that is about to be destroyed.
    if (order_.size() > kKept) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return tree;
  }

 private:
  static constexpr size_t kKept = 4096;
  using Entry = std::pair<std::u16string, std::shared_ptr<const ExprNode>>;
  // Latest used at the front. The entries own the text and share the tree with callers that still
  // evaluate it.
  std::list<Entry> order_;
  std::unordered_map<std::u16string, std::list<Entry>::iterator> index_;
};

TextTrees& Trees() {
  // Created on first use and not destroyed, so it stays usable while the process shuts down.
  static TextTrees* trees = new TextTrees();
  return *trees;
}

// A literal's value or a declared local's slot, read without a copy; null
// for any other operand.
[[gnu::always_inline]] inline const rt::Variant* DirectOperand(const ExprNode& e, CallFrame* f, InterpreterScopes& s) {
  if (e.kind == ExprKind::Literal) return &e.value;
  if (e.kind != ExprKind::Name || (e.slotKind != SlotKind::Local && e.slotKind != SlotKind::Implicit)) return nullptr;
  // Without a frame, or with a slot the frame does not have, the caller falls back to its slower
  // path.
  if (!f || static_cast<size_t>(e.slot) >= f->Slots.size()) return nullptr;
  const rt::Variant* slot = &f->Slots[static_cast<size_t>(e.slot)];
  // An undeclared variable that holds nothing while another takes its name
  // is looked up by name.
  return e.slotKind == SlotKind::Implicit && slot->isEmpty() && !ImplicitSlotServes(e, *f, s) ? nullptr : slot;
}

// Binary comparison applies when there is no frame or the frame has no module image.
bool TextCompareInForce(const CallFrame* f) { return f && f->Image && ModuleComparesText(*f->Image); }

}  // namespace

const VbaToken& TokenRange::Peek(size_t ahead) const {
  // Stands in for tokens past the range, so callers may look ahead without a bounds test; the
  // limit is the range's end, not the vector's.
  static const VbaToken kEnd;
  return pos + ahead < end ? (*tokens)[pos + ahead] : kEnd;
}

// upperText must already be in upper case; only the token's letters a to z are raised for the
// comparison.
bool TokenRange::Is(std::u16string_view upperText, size_t ahead) const {
  if (pos + ahead >= end) return false;
  const VbaToken& t = (*tokens)[pos + ahead];
  // Literals and comments never match, so their text cannot be mistaken for a keyword or sign.
  if (t.Kind == TokenString || t.Kind == TokenDate || t.Kind == TokenComment) return false;
  if (t.Text.size() != upperText.size()) return false;
  for (size_t i = 0; i < upperText.size(); ++i) {
    char16_t c = t.Text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    if (c != upperText[i]) return false;
  }
  return true;
}

bool TokenRange::IsWord(size_t ahead) const {
  if (pos + ahead >= end) return false;
  const int32_t k = (*tokens)[pos + ahead].Kind;
  return k == TokenKeyword || k == TokenIdentifier;
}

std::u16string UpperToken(const VbaToken& t) { return rt::UpperCase(t.Text); }

std::u16string WordName(const VbaToken& t) {
  // "[Unit Price]" becomes Unit Price. The size test keeps a lone "[" from counting as both ends.
  if (t.Text.size() >= 2 && t.Text.front() == u'[' && t.Text.back() == u']') return t.Text.substr(1, t.Text.size() - 2);
  return t.Text;
}

std::u16string TokensText(const std::vector<VbaToken>& tokens, size_t from, size_t to) {
  std::u16string out;
  for (size_t i = from; i < to && i < tokens.size(); ++i) {
    const VbaToken& t = tokens[i];
    if (i > from) {
      const VbaToken& p = tokens[i - 1];
      // A token that does not start where the previous one ended, or stands on another line, gets
      // one space in front, however wide the gap was: "a   +b" becomes "a +b".
      if (p.Line != t.Line || p.Column + p.Length != t.Column) out += u' ';
    }
    out += t.Text;
  }
  return out;
}

void RaiseSyntaxError(std::u16string_view near) {
  // At most 60 characters of the text are quoted, which keeps the message short.
  rt::Raise(1004, kInterpreterSource, u"Syntax error near " + std::u16string(near.substr(0, 60)));
}

// Stops at the first token that cannot continue the expression and does not complain about it; the
// caller must check what is left in r.
ExprPtr ParseExpression(TokenRange& r, NameScope* scope) {
  Parser p{r, scope};
  return p.Expression();
}

// Reads one name with its members and arguments but no operators, so in "x = 1" it stops before
// "=", which ParseExpression would take as a comparison.
ExprPtr ParseReference(TokenRange& r, NameScope* scope) {
  Parser p{r, scope};
  return p.Postfix(true);
}

// Also answers for TIMER, although the parser does not fold it; the function behind the name runs
// at each call.
bool LookupNamedConstant(std::u16string_view upperText, rt::Variant& value) {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::u16string_view, ConstantFn>();
    for (const NamedConstant& c : kNamedConstants) m->emplace(c.name, c.value);
    return m;
  }();
  auto it = table->find(upperText);
  if (it == table->end()) return false;
  value = it->second();
  return true;
}

rt::Variant Evaluate(const ExprNode& e, InterpreterScopes& s) {
  switch (e.kind) {
    case ExprKind::Literal:
      return e.value;
    case ExprKind::Paren: {
      rt::Variant v = Evaluate(*e.items[0], s);
      return v;
    }
    case ExprKind::Chain: {
      // Option Compare Text matters to comparisons and Like only.
      const bool compares = e.ops.front() >= Op::Eq && e.ops.front() <= Op::Like;
      const bool textCompare = compares && TextCompareInForce(s.Top);
      // The single-operator case is kept apart so that operands need not be copied. Is stays out,
      // as ApplyOperator is not used for it.
      if (e.ops.size() == 1 && e.ops.front() != Op::Is) {
        // "a op b" of locals and literals: the operands read where they are.
        CallFrame* f = s.Top;
        const rt::Variant* a = DirectOperand(*e.items[0], f, s);
        const rt::Variant* b = a ? DirectOperand(*e.items[1], f, s) : nullptr;
        if (b) return ApplyOperator(e.ops.front(), *a, *b, textCompare);
        // The pointer to the left operand may be kept while the right side runs only if that is a
        // literal or the node is marked leftStable.
        if (a && (e.leftStable || e.items[0]->kind == ExprKind::Literal)) {
          const rt::Variant right = Evaluate(*e.items[1], s);
          // The frame is where it was: the calls the operand made returned.
          return ApplyOperator(e.ops.front(), *a, right, textCompare);
        }
        // Takes a copy before the right side runs: in "x + F()", an F that assigns x must not
        // change the x already read.
        const rt::Variant left = Evaluate(*e.items[0], s);
        const rt::Variant right = Evaluate(*e.items[1], s);
        return ApplyOperator(e.ops.front(), left, right, textCompare);
      }
      // v carries the result so far: "10 - 4 - 3" goes from 10 to 6 to 3.
      rt::Variant v = Evaluate(*e.items[0], s);
      for (size_t i = 0; i < e.ops.size(); ++i) {
        // A local or literal operand is read where it stands.
        if (e.ops[i] != Op::Is) {
          // The slot is looked up only now, after the operands to its left have run, so it shows
          // any change they made.
          if (const rt::Variant* r = DirectOperand(*e.items[i + 1], s.Top, s)) {
            v = ApplyOperator(e.ops[i], v, *r, textCompare);
            continue;
          }
        }
        const rt::Variant right = Evaluate(*e.items[i + 1], s);
        if (e.ops[i] == Op::Is) {
          // Is compares identity: the same object on both sides, or Nothing on both. Other pairs,
          // plain values included, give False and no error.
          const bool same = v.isObject() && right.isObject() && v.object() == right.object();
          v = rt::Variant(same || (v.isNothing() && right.isNothing()));
        } else {
          v = ApplyOperator(e.ops[i], v, right, textCompare);
        }
      }
      return v;
    }
    case ExprKind::Unary:
      return ApplyUnary(e.op, Evaluate(*e.items[0], s));
    case ExprKind::Name:
      // A local, the commonest operand of all, straight from its slot.
      if (e.slotKind == SlotKind::Local || e.slotKind == SlotKind::Implicit) {
        // A null slot pointer is no error; the name is then read by ReadReference.
        if (const rt::Variant* slot = DirectOperand(e, s.Top, s)) return *slot;
      }
      return ReadReference(e, s);
    case ExprKind::Call:
      return EvaluateCall(e, s);
    case ExprKind::New:
      // Only these two classes can be created, with or without their library prefix; any other
      // name raises 429.
      if (e.upper == u"COLLECTION" || e.upper == u"VBA.COLLECTION") return rt::Variant(rt::Collection::Make());
      if (e.upper == u"DICTIONARY" || e.upper == u"SCRIPTING.DICTIONARY") return rt::Variant(platform::NewDictionary());
      rt::Raise(429, kInterpreterSource, u"ActiveX component can't create object: " + e.name);
    default:
      return ReadReference(e, s);
  }
}

// Null means the value has to be computed with Evaluate. The pointer is borrowed from the tree or
// the frame and must not outlive either.
const rt::Variant* ValueInPlace(const ExprNode& e, InterpreterScopes& s) { return DirectOperand(e, s.Top, s); }

rt::Variant EvalExpr(InterpreterScopes& s, std::u16string_view text) {
  // Measured before trimming, so surrounding blanks count, and before any parsing work is done.
  if (text.size() > kMaxExpressionLength)
    rt::Raise(28, kInterpreterSource,
              u"Expression too long: " + rt::IntToText(static_cast<int64_t>(text.size())) + u" characters (at most " +
                  rt::IntToText(static_cast<int64_t>(kMaxExpressionLength)) + u")");
  const std::u16string trimmed = rt::Trim(text);
  if (trimmed.empty()) return {};
  // A whole text that is one number as the variant conversion reads it
  // ("1,000", "1e3") keeps that reading.
  if (const std::optional<double> d = rt::TryParseNumberText(trimmed)) {
    if (trimmed.find(u'.') != std::u16string::npos) return rt::Variant(*d);
    // As a whole text "1e3" is the Long 1000, though the parser makes it a Double inside a longer
    // expression. Numbers beyond the Long range and texts starting with "&" go on to the parser.
    if (*d >= -2147483648.0 && *d <= 2147483647.0 && trimmed.front() != u'&') return rt::Variant(rt::RoundToLong(*d));
  }
  // Holding the shared pointer keeps the tree alive if evaluating it parses further texts and
  // pushes this one out of the cache.
  const std::shared_ptr<const ExprNode> tree = Trees().Get(trimmed);
  // Recognises the blank node that Get stores for a text without usable tokens, such as a lone
  // comment; a parsed tree has its source filled in.
  if (tree->kind == ExprKind::Literal && tree->items.empty() && tree->value.isEmpty() && tree->source.empty()) return {};
  return Evaluate(*tree, s);
}

rt::Variant EvalExpr(InterpreterSession& session, std::u16string_view text) { return EvalExpr(session.scopes, text); }

}  // namespace vba
