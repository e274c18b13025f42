// The image of one module, made once per distinct module text from the
// tokenizer: its lines, its declarations, and each procedure's statements
// as a tree with every expression parsed and every declared name resolved
// to a slot. The image is what the runner walks; nothing reads the module
// text again while code runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/variant.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/declare_bridge.h"

namespace vba {

// The declared type of a variable: what every store into it converts to.
struct SlotType {
  rt::VarType type = rt::VarType::Variant;  // Variant: anything
  bool array = false;
  bool fixed = false;   // an array declared with its bounds (Dim a(3))
  bool object = false;  // As Object, a class name, a collection...
};

struct CaseClause {
  enum Kind : uint8_t { Value, Range, Compare } kind = Value;
  Op op = Op::Eq;
  ExprPtr a, b;
};

struct DimItem {
  ExprPtr target;  // the variable (a resolved name)
  std::vector<std::pair<ExprPtr, ExprPtr>> bounds;  // lower (null: 0) and upper
  bool array = false;
  SlotType type;
  ExprPtr value;  // Const
};

enum class StmtKind : uint8_t {
  Nop, Assign, SetAssign, Call, If, Select, For, ForEach, DoLoop, While, With,
  ExitFor, ExitDo, ExitProc, OnError, Resume, GoTo, Label, Dim, Const, ReDim, Erase,
  DebugPrint, End, ErrorStatement, Unsupported, MacroCall,
};

struct Stmt {
  StmtKind kind = StmtKind::Nop;
  int32_t line = 0;  // physical line, from 1
  ExprPtr target, value, limit, step;
  std::vector<ExprPtr> args;  // a call's arguments; Debug.Print items
  std::vector<const ExprNode*> argNodes;  // Call: the arguments as the call takes them (null: left out)
  std::vector<bool> omitted;
  std::vector<ExprPtr> conds;              // If: one per branch with a condition
  std::vector<std::vector<Stmt>> bodies;   // If: branch bodies (+ Else); Select: case bodies (+ Else)
  std::vector<std::vector<CaseClause>> cases;
  bool hasElse = false;
  bool until = false;      // Do ... Until
  bool postTest = false;   // the condition stands at Loop
  bool preserve = false;   // ReDim Preserve
  bool appendsText = false;  // Assign "s = s & a & b": the pieces join the text s holds
  int32_t mode = 0;        // OnError: 0 GoTo 0, 1 Resume Next, 2 GoTo label; Resume: 0 retry, 1 Next, 2 label
  std::u16string label;    // GoTo, Label, On Error GoTo, Resume label (upper case)
  std::u16string word;     // Unsupported: the statement as written; MacroCall: the text after "MacroRunner."
  std::vector<DimItem> dims;
};
using StmtList = std::vector<Stmt>;

struct Parameter {
  std::u16string upper;
  int32_t slot = -1;
  bool byVal = false, optional = false, paramArray = false;
  // The body may change the variable (assigns it, loops with it, passes it
  // on as an argument ...): only then does a ByRef call copy it back.
  bool written = false;
  ExprPtr defaultValue;
  SlotType type;
};

// A statement the reader could not read: raised, with its line, when the
// code it belongs to runs (the whole module for a fault of the
// declarations, one procedure for a fault of its own).
struct CompileFault {
  int32_t line = 0;          // physical line, from 1
  int32_t number = 0;        // 0: no fault
  std::u16string message;    // what is wrong, without the line
  std::u16string description;  // "Line <n> [<line>]: <message>"
  explicit operator bool() const { return number != 0; }
};

struct Procedure {
  std::u16string name, upper;
  bool isFunction = false;
  int32_t headerLine = 0;
  std::vector<Parameter> params;
  StmtList body;
  std::vector<std::u16string> slotNames;  // upper case
  std::vector<SlotType> slotTypes;
  std::unordered_map<std::u16string, int32_t> slotIndex;
  // Static variables: kept at module level under a name of their own.
  std::unordered_map<std::u16string, std::u16string> statics;
  SlotType resultType;
  CompileFault fault;
  // What a call starts with: each slot's initial value (the parameters'
  // slots come first, in their order, when paramsLead), and the result's.
  std::vector<rt::Variant> initialSlots;
  rt::Variant initialResult;
  bool paramsLead = false;
  bool plainParams = false;  // no parameter is typed, Optional or a ParamArray
  bool writesBack = false;  // a ByRef parameter is written

};

struct ModuleImage {
  std::u16string text;
  uint64_t id = 0;  // the text's hash; keys the module-level variables
  std::vector<std::u16string> lines;  // physical lines, trimmed
  std::vector<Procedure> procedures;
  std::unordered_map<std::u16string, int32_t> procedureIndex;  // upper-case name
  std::vector<std::u16string> moduleNames;  // module-level variables and constants, upper case
  std::vector<SlotType> moduleTypes;
  std::unordered_map<std::u16string, int32_t> moduleIndex;
  StmtList moduleInit;  // the Dim and Const statements of the declarations
  // Its Declare statements, the first of each name: the session running the
  // module registers them when it enters the module.
  std::vector<DeclaredProcedure> declares;
  bool textCompare = false;  // Option Compare Text
  // The first fault of the declarations: every procedure of the module
  // raises it. A procedure's own faults stay with it.
  CompileFault fault;

  const Procedure* Find(std::u16string_view upperName) const;
  bool DeclaresProcedure(std::u16string_view name) const;  // any case
  std::u16string LineText(int32_t line) const;
};

// The image of the module text, made on first need and kept (keyed by the
// exact text) while it is among the most recently used.
std::shared_ptr<const ModuleImage> ModuleImageOf(std::u16string_view moduleText);

// The declared types by name ("Integer", "String" ...; upper case).
SlotType SlotTypeOfName(std::u16string_view upperTypeName);

// The value a variable of the type holds before anything is stored in it
// (0, "", Nothing, Empty).
rt::Variant InitialValue(const SlotType& type);

}  // namespace vba
