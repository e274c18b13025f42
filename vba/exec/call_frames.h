// Call frames and scopes of the interpreter: the fixed table of 64 frames
// addressed by CallDepth, the module-level variables and the form object that
// Me denotes. Frame 0 is the top-level scope that exists while no procedure
// runs; frames 1 to 63 belong to procedure activations.
//
// All of it is process-wide and shared by every interpreted run of the
// process; nothing resets it between runs except ResetInterpreterScopes.
// A frame is addressed only while CallDepth lies in 0..63 (CurrentFrame); a
// refused push leaves CallDepth where it was.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/dictionary.h"
#include "automation/variant.h"

namespace vba {

inline constexpr int32_t kCallFrameCount = 64;

// One procedure activation.
struct CallFrame {
  std::shared_ptr<rt::Dictionary> Locals;  // lower-case names to values
  std::u16string ProcName;                 // trimmed, lower case
  rt::Variant ReturnValue;                 // Empty until assigned
  bool ReturnFlag = false;                 // the return value was assigned, or Exit Sub/Function ran
  bool ExitFlag = false;                   // Exit Sub/Function ran
  bool ResumeNext = false;                 // On Error Resume Next is in force
  std::u16string ErrorGotoLabel;           // label of On Error GoTo, empty when none
  int32_t ErrNumber = 0;                   // Err.Number as the procedure sees it
  std::u16string ErrDescription;           // Err.Description
  std::u16string WithTarget;               // object text of the innermost With block
  std::u16string ModuleSource;             // the whole text of the running procedure's module
};

struct InterpreterScopes {
  std::array<CallFrame, kCallFrameCount> CallFrames;
  int32_t CallDepth = 0;
  // Module-level variables (lower-case names), created on first need and
  // kept for the life of the process.
  std::shared_ptr<rt::Dictionary> GlobalVariables;
  // Lower-case names of every module-level variable and constant; items True.
  std::shared_ptr<rt::Dictionary> ModuleVariableNames;
  // The runtime form that Me denotes; null (Nothing) at first.
  rt::ObjectPtr CurrentFormObject;
};

// The process's scopes; their objects are released by rt::ShutdownSingletons.
InterpreterScopes& Scopes();

// The frame at CallDepth, or null when CallDepth lies outside 0..63.
CallFrame* CurrentFrame();

// CallDepth 0, frame 0 made blank (a new Locals), GlobalVariables created
// when missing; an existing one keeps its entries. Frames 1..63 untouched.
void ResetInterpreterScopes();

// Me from now on denotes form (stored as given).
void SetCurrentForm(rt::ObjectPtr form);

// Raises CallDepth by one (from below 0 it becomes 0) and initialises that
// frame for the procedure (name trimmed and lower-cased) of the module text.
// Above frame 63 it raises 1002 "Out of stack space in VBA interpreter"
// (source "VbaInterpreter") without touching a frame or CallDepth.
void PushFrame(std::u16string_view procName, std::u16string_view moduleText);

// Releases the current frame's Locals, ReturnValue and ModuleSource and
// lowers CallDepth by one; nothing when CallDepth is negative.
void PopFrame();

}  // namespace vba
