#!/usr/bin/env bash
# Builds everything and runs every test: the plain build first, then the
# engine layers under AddressSanitizer and UndefinedBehaviorSanitizer.
# Both builds treat compiler warnings as errors, so the tree stays free of
# them. QD_JOBS sets the number of parallel jobs (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${QD_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

cmake --preset asan -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"

cmake --preset default -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
