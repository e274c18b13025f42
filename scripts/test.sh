#!/usr/bin/env bash
# Builds everything and runs every test: the plain build first, then the
# engine layers under AddressSanitizer and UndefinedBehaviorSanitizer.
# Both builds treat compiler warnings as errors, so the tree stays free of
# them. QD_JOBS sets the number of parallel jobs (default: the processors).
# After the sanitizer tests the expression and SQL text fuzzers keep mutating
# inputs under the sanitizers for QD_FUZZ_SECONDS seconds each (default 60;
# 0 skips them); each prints its seed and the file a failing input goes to.
# The fuzzers' ordinary tests keep their fixed number of mutations.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${QD_JOBS:-$(nproc)}
fuzz_seconds=${QD_FUZZ_SECONDS:-60}
unset QD_FUZZ_SECONDS
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

cmake --preset asan -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"
fuzz() {  # <runner> <corpus folder>
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 QD_FUZZ_OUT=build/asan \
    "build/asan/$1" "$2" --seconds "$fuzz_seconds"
}
if [ "$fuzz_seconds" -gt 0 ]; then
  fuzz engine/sql/expr_fuzz_corpus engine/sql/expr_fuzz_corpus
  fuzz engine/sql/sql_text_fuzz_corpus engine/sql/sql_text_fuzz_corpus
  fuzz vba/expression_fuzz_corpus vba/eval/expression_fuzz_corpus
fi

cmake --preset default -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
