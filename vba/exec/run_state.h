// The state of one run of a procedure, shared by the runner's loop and its
// block-statement and error halves. Each RunProcedure call owns one, so
// recursion and nested runs never see each other's tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"

namespace vba {

inline constexpr int64_t kWatchdogSteps = 500000;
// Line visits of one top-level run with all the runs nested in it: each
// nested run has its own 500000, and without a bound on the sum a loop that
// calls a looping procedure would run for hours before any watchdog fired.
inline constexpr int64_t kWatchdogTotalSteps = 20 * kWatchdogSteps;

struct ForEachState {
  std::vector<rt::Variant> items;  // copied once when the loop starts
  size_t position = 0;
  std::u16string variable;
};

struct RunState {
  std::vector<std::u16string> lines;                // the module's normalised lines
  std::unordered_map<std::u16string, int32_t> labels;  // lower-case label to its line
  // Loop heads and ends linked both ways; -1 when unmatched.
  std::vector<int32_t> forToNext, nextToFor, doToLoop, loopToDo, whileToWend, wendToWhile;

  // Block state. Every level counter is raised before its slot is written,
  // so slot 0 is the level outside every block.
  int32_t ifLevel = 0;
  std::array<bool, 32> ifExecuting{};
  std::array<bool, 32> ifTaken{};
  int32_t selectLevel = 0;
  std::array<rt::Variant, 16> selectValue{};
  std::array<bool, 16> selectActive{};
  std::array<bool, 16> selectMatched{};
  int32_t withLevel = 0;
  std::array<std::u16string, 16> withStack{};
  int32_t activeForCount = 0;
  std::array<int32_t, 32> activeFor{};
  std::map<int32_t, ForEachState> forEach;  // keyed by the FOR EACH line

  int64_t steps = 0;
  int32_t pc = 0;
  int32_t end = 0;
  // An error jumped to the On Error GoTo label: errors raised from now on in
  // this procedure go to its caller, never to the label again.
  bool inHandler = false;
  // The frame was popped on the way out with an unhandled statement error.
  bool framePopped = false;

  void ResetBlocks();
  bool Running() const { return ifExecuting[static_cast<size_t>(ifLevel)] && selectActive[static_cast<size_t>(selectLevel)]; }
};

// A Next line: "Next" alone or followed by a blank and its variable, so a
// statement such as "NextId = 1" is no Next line.
inline bool IsNextLine(const std::u16string& u) { return u == u"NEXT" || u.starts_with(u"NEXT "); }

// A raised level beyond its slots: 9 "Subscript out of range".
[[noreturn]] void RaiseNestingTooDeep();

// Block lines handled on every visit, executed or skipped (Select Case,
// Case, End Select, With, End With, If ... Then, ElseIf, Else, End If):
// true when the line was one of them (pc already moved on).
bool RunBlockLine(RunState& r, const std::u16string& t, const std::u16string& u);

// Loop lines of a running line (Exit For, Exit Do, For Each, For, Next, Do,
// Loop, While, Wend): true when the line was one of them (pc set).
bool RunLoopLine(RunState& r, const std::u16string& t, const std::u16string& u);

// On Error, Err.Clear and Err.Raise lines of a running line: true when the
// line was one of them.
bool RunErrorLine(RunState& r, const std::u16string& t, const std::u16string& u);

// Any other running line: the statement runner, its error recorded in the
// frame and dispatched (the label, Resume Next, or out to the caller).
void RunStatementLine(RunState& r, const std::u16string& t);

}  // namespace vba
