// Expressions of interpreted code as trees: parsed once from tokens (a module
// image parses each of its expressions when it is made; EvalExpr keeps the
// trees of the texts it was given), evaluated on Variants with no round trip
// through text.
//
// Operators by precedence, highest first: ^; unary -; * and /; \; Mod; + and
// -; &; the comparisons (= <> < > <= >= Like Is); Not; And; Or; Xor; Eqv;
// Imp. Operators of one level are kept as a flat chain evaluated from left to
// right, so a long flat sum costs time in proportion to its length and no
// stack; only parentheses, calls and unary operators nest, at most
// kMaxExpressionDepth levels (then 28 "Out of stack space").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "vba/tokenizer.h"

namespace vba {

inline constexpr int32_t kMaxExpressionDepth = 500;
// Longer expression texts are refused before they are read (28).
inline constexpr size_t kMaxExpressionLength = 1000000;

enum class ExprKind : uint8_t {
  Literal,     // value
  Name,        // a plain name; slot >= 0 when the scope resolved it
  Member,      // base.name
  Bang,        // base!name
  WithMember,  // .name inside With
  WithBang,    // !name inside With
  Call,        // base(args): a call, an element or a default member
  Chain,       // first operand, then (op, operand) pairs of one precedence level
  Unary,       // op operand: Neg, Not
  New,         // New name
  Paren,       // (operand): a value, never a reference
};

enum class Op : uint8_t {
  None, Pow, Neg, Mul, Div, IntDiv, Mod, Add, Sub, Concat,
  Eq, Ne, Lt, Gt, Le, Ge, Like, Is, Not, And, Or, Xor, Eqv, Imp,
};

// Where a resolved name lives. Implicit: a variable no declaration names
// that its procedure assigns, kept in a slot of the procedure's frame; while
// that slot is Empty the name means what an unknown name means (a global, a
// control of the form, ...), as it did before anything was stored in it.
enum class SlotKind : uint8_t { None, Local, Module, Result, Implicit };

struct Builtin;
struct InterpreterScopes;
struct InterpreterSession;

inline constexpr int32_t kNotLookedAt = -2;

struct ExprNode {
  ExprKind kind = ExprKind::Literal;
  Op op = Op::None;
  SlotKind slotKind = SlotKind::None;
  int32_t slot = -1;
  // A Name no scope resolved that names a procedure of its module (and no
  // built-in or declared procedure): its index there, set when the module
  // image is made, so that a call goes to it without looking it up.
  int32_t procedure = -1;
  // Member, Bang, WithMember, WithBang: the name's interned number
  // (rt::InternMemberName), so that a call finds the member by it.
  uint32_t memberId = 0;
  // Name of a procedure's statements: the module's procedure of that name
  // (-1: none), whatever else the name means, set when the module image is
  // made; kNotLookedAt elsewhere.
  int32_t moduleProcedure = kNotLookedAt;
  // Name: the built-in of that name (null: none), found when the tree is made.
  const Builtin* builtin = nullptr;
  // Name: the module image looked for the name among the variables of its
  // procedure and module when it was made; one it left unresolved is none
  // of them, and the run does not look for it there by name again.
  bool scoped = false;
  rt::Variant value;        // Literal
  std::u16string name;      // as written (brackets removed)
  std::u16string upper;     // upper case of name
  std::u16string lower;     // Name: lower case of name, the key of variables kept by name
  std::u16string source;    // the text it was parsed from (arguments: for built-ins that read text)
  std::vector<std::unique_ptr<ExprNode>> items;  // operands, base first, then arguments
  std::vector<Op> ops;      // Chain: ops[i] joins items[i] and items[i + 1]
  std::vector<bool> omitted;  // Call: argument i left out ("f(a, , c)")
  // Chain: the first operand is a declared local that no other operand
  // names, so nothing the others run can change it (a called procedure
  // sees only what it is given): it is read where it stands after them.
  bool leftStable = false;
};
using ExprPtr = std::unique_ptr<ExprNode>;

// How parsed names map to slots; null resolves nothing (every name is looked
// up when evaluated).
class NameScope {
 public:
  virtual ~NameScope() = default;
  // The slot of a name (upper case) read or written in an expression.
  virtual bool Resolve(std::u16string_view upper, SlotKind& kind, int32_t& slot) = 0;
};

// A position in a token list with the parse of one expression.
struct TokenRange {
  const std::vector<VbaToken>* tokens = nullptr;
  size_t pos = 0;
  size_t end = 0;  // one past the last token of the statement
  bool AtEnd() const { return pos >= end; }
  const VbaToken& Peek(size_t ahead = 0) const;
  // True when the token at pos + ahead has the upper-case word or sign.
  bool Is(std::u16string_view upperText, size_t ahead = 0) const;
  bool IsWord(size_t ahead = 0) const;  // a keyword or identifier
};

// Upper case of a token's text (ASCII letters, brackets kept).
std::u16string UpperToken(const VbaToken& t);
// The name of a word token: brackets of a bracketed name removed.
std::u16string WordName(const VbaToken& t);

// Parses one expression from r.pos (raises 1004 "Syntax error" with the text
// near the fault); stops before the first token that cannot continue it.
ExprPtr ParseExpression(TokenRange& r, NameScope* scope);
// A postfix reference (name, members, calls) without operators: targets of
// assignments and call statements.
ExprPtr ParseReference(TokenRange& r, NameScope* scope);
// The text of tokens [from, to) as written, blanks between tokens that were
// apart in the source.
std::u16string TokensText(const std::vector<VbaToken>& tokens, size_t from, size_t to);

// The value of a tree in the current frame of the run's scopes (its
// session with them).
rt::Variant Evaluate(const ExprNode& e, InterpreterScopes& run);

// A literal's value or a local variable's slot where it stands, read
// without a copy (valid until the frame changes); null for anything else.
const rt::Variant* ValueInPlace(const ExprNode& e, InterpreterScopes& run);

// The text of one expression to its value: parsed once per distinct text.
// Within a run: in the run's scopes.
rt::Variant EvalExpr(InterpreterScopes& run, std::u16string_view text);
// For session, from outside a run.
rt::Variant EvalExpr(InterpreterSession& session, std::u16string_view text);

// True when the upper-cased text names a keyword or named constant; value
// receives its value.
bool LookupNamedConstant(std::u16string_view upperText, rt::Variant& value);

// Raises 1004 "Syntax error" naming what was found.
[[noreturn]] void RaiseSyntaxError(std::u16string_view near);

}  // namespace vba
