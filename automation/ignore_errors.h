// Dropping an error on purpose. IgnoreErrors runs f and passes over an Error
// it raises; IgnoreAnyError passes over every exception (clean-up in
// destructors and on paths that already carry another failure). They are for
// places where a failure changes nothing the caller could act on: clean-up
// after a failure that is already being reported, a release whose failure
// leaves nothing behind. reason says why, at the call, for the reader; an
// empty or silent catch is refused by the catch check of the test run
// (scripts/check_catches.py).
#pragma once

#include <string_view>
#include <utility>

#include "automation/error.h"

namespace rt {

// E names the error type passed over: Error by default, sys::SysError for
// the file layer's calls.
template <class E = Error, class F>
void IgnoreErrors([[maybe_unused]] std::u16string_view reason, F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const E&) {
  }
}

template <class F>
void IgnoreAnyError([[maybe_unused]] std::u16string_view reason, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (...) {
  }
}

}  // namespace rt
