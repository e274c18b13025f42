// The system's one error type, raised by every layer and caught at the
// boundaries (core handlers, the interpreter, the classic window).
//
// Numbers are 32-bit signed. Some errors are raised on the object-error base
// (0x80040000 + n); callers that test a number accept both forms through
// IsError().
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rt {

inline constexpr int32_t kObjectErrorBase = static_cast<int32_t>(0x80040000u);  // -2147221504

class Error : public std::exception {
 public:
  Error(int32_t number, std::u16string source, std::u16string description);

  int32_t number;
  std::u16string source;
  std::u16string description;

  // UTF-8 form of "source: description (number)", for what() and logs.
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

// The plain number of an error raised plainly or on the object-error base.
constexpr int32_t ErrorCode(int32_t n) {
  return (n >= kObjectErrorBase && n <= kObjectErrorBase + 0xFFFF) ? n - kObjectErrorBase : n;
}
inline bool IsError(const Error& e, int32_t code) { return ErrorCode(e.number) == ErrorCode(code); }

// The number n on the object-error base.
constexpr int32_t OnBase(int32_t n) { return kObjectErrorBase + n; }

// The standard text of the common numbers ("Overflow", "Type mismatch", ...),
// or an empty text for a number without one.
std::u16string_view StandardErrorText(int32_t number);

// Raises number with source and description; an empty description takes the
// standard text of the number.
[[noreturn]] void Raise(int32_t number, std::u16string_view source, std::u16string_view description = {});

// "Ignore errors in this step": a stretch is a sequence of Step calls, one per
// statement, followed by clear(). Step never clears a stored error itself, so
// a pending error stays visible to later tests until the stretch clears it.
struct ErrState {
  std::optional<Error> last;
  void clear() { last.reset(); }
  bool failed() const { return last.has_value(); }
};

template <class F>
bool Step(ErrState& s, F&& f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const Error& e) {
    s.last = e;
    return false;
  }
}

// Runs f and returns its result, or fallback when f raises ("a failing call
// leaves its result empty").
template <class T, class F>
T StepOr(ErrState& s, T fallback, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const Error& e) {
    s.last = e;
    return fallback;
  }
}

// Source chaining of multi-step operations: "Name [step] -> inner source".
// The name and the steps are texts that outlive the trace (literals): it
// keeps views of them, so that tracing costs nothing until an error.
class StepTrace {
 public:
  explicit StepTrace(std::u16string_view name) : name_(name) {}
  void step(std::u16string_view s) { step_ = s; }
  std::u16string_view current() const { return step_; }
  // The same number and description, the source "Name [step]" followed by
  // " -> " and the kept source when that is not empty.
  Error chain(const Error& e) const;
  // The same number and description, the source replaced by "Name [step]".
  Error replace(const Error& e) const;

 private:
  std::u16string Source() const;
  std::u16string_view name_;
  std::u16string_view step_ = u"Start";
};

}  // namespace rt
