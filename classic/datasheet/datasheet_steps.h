// Small pieces the datasheet's files share: one step run with its error
// ignored, the engine's description of a failed step, and the message-box
// styles the datasheet's commands use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "automation/conv.h"
#include "automation/error.h"

namespace classic::datasheet {

// Runs f; a raised error is ignored and gives false.
template <typename F>
bool Try(F&& f) {
  rt::ErrState st;
  return rt::Step(st, std::forward<F>(f));
}

// The engine's description of what f raised, empty when it ran.
template <typename F>
std::u16string Failure(F&& f) {
  try {
    f();
  } catch (const rt::Error& e) {
    return e.description.empty() ? u"Error " + rt::IntToText(e.number) : e.description;
  }
  return {};
}

inline constexpr int32_t kCritical = 16, kQuestionYesNo = 32 + 4, kExclamation = 48, kInformation = 64;
inline constexpr std::u16string_view kTitle = u"Quorindale Studio";

}  // namespace classic::datasheet
