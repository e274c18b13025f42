#!/usr/bin/env bash
# Checks that every #include keeps to the layer order of docs/architecture.md
# (scripts/check_includes.py) and that no catch drops an error in silence
# (scripts/check_catches.py), then builds everything and runs every test:
# the engine layers under AddressSanitizer and UndefinedBehaviorSanitizer
# (the asan tree builds only the tests it runs and what they start), and the
# plain build of everything.
# Both builds treat compiler warnings as errors, so the tree stays free of
# them. QD_JOBS is the total number of compiler and test jobs at any moment
# (default: the processors).
#
# The two trees build at once, so that neither build's last, narrow steps
# (the big links) leave processors idle: each side has its share of the
# jobs (the plain side the larger half), and the plain build runs at a lower
# priority. Once the sanitizer tree is built, its tests and the expression
# and SQL text fuzzers run under the sanitizers within the sanitizer side's
# share: the fuzzers beside the tests as far as the share allows, the rest
# after them, QD_FUZZ_SECONDS seconds each (default 60; 0 skips them; each
# prints its seed and the file a failing input goes to). The plain tests
# follow the plain build. With QD_JOBS=1 the sides run one after the other.
# The fuzzers' ordinary tests keep their fixed number of mutations. The
# output of the sanitizer side (build, tests, fuzzers) goes to build/logs/
# and is printed when it ends. At the end the script prints the time of each
# stage, the CTest entries run with the GoogleTest cases in them, and the
# seconds fuzzed.
#
# Both trees are configured as scripts/build-env.sh says, the plain one
# exactly as scripts/run.sh configures it, with the same ccache folder: the
# test command after the start command compiles nothing of the plain tree
# again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
fuzz_seconds=${QD_FUZZ_SECONDS:-60}
unset QD_FUZZ_SECONDS
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
sanitizers=(env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)

# Each stage appends "<stage> <seconds>" to times_file, printed at the end.
times_file=$(mktemp)
notes_file=$(mktemp)
run_start=$SECONDS
timed() {  # <stage> <command...>: runs the command and notes its wall time
  local stage=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  printf '%-44s %6d s\n' "$stage" $((SECONDS - start)) >>"$times_file"
  return $rc
}
summary() {
  local rc=$?
  echo
  echo "== Stage times (wall clock; the stages marked + run at once)"
  cat "$times_file"
  printf '%-44s %6d s\n' "total" $((SECONDS - run_start))
  cat "$notes_file"
  if command -v ccache >/dev/null; then
    ccache -s 2>/dev/null | grep -Ei '^ *(hits|misses):' | sed 's/^ */ccache /' || true
  fi
  echo "CPU time (user, system) of this shell, then of the processes it ran:"
  times
  rm -f "$times_file" "$notes_file"
  if [ "$rc" -eq 0 ]; then echo "All stages passed."; else echo "FAILED (exit $rc)."; fi
}
trap summary EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# "N tests" from a ctest log: the entries run (all passed or not).
tests_run() { sed -n 's/.*tests\{0,1\} passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$1" | tail -1; }
# The GoogleTest cases in a build tree's CTest entries (DISABLED_ ones left
# out), from the "# cases <entry> <N>" lines of cmake/QdTestList.cmake.
cases_in() {
  find "$1" -name '*_tests.cmake' -exec cat {} + 2>/dev/null | awk '$1 == "#" && $2 == "cases" { n += $4 } END { print n + 0 }'
}

timed "packages" scripts/install-deps.sh
# After the packages stage, which installs ccache on a fresh machine.
. scripts/build-env.sh
jobs=$qd_jobs
# Each side's share of the jobs: both at once, their sum never above jobs.
if [ "$jobs" -ge 2 ]; then
  plain_jobs=$(((jobs + 1) / 2))
  asan_jobs=$((jobs - plain_jobs))
else
  plain_jobs=1
  asan_jobs=1
fi
qd_setup_ccache
if command -v ccache >/dev/null; then ccache -z >/dev/null || true; fi
# Cheap and first: every #include keeps to the layer table of docs/architecture.md.
timed "include layers" python3 scripts/check_includes.py
# No catch drops an error in silence outside scripts/catch_allowlist.txt.
timed "silent catches" python3 scripts/check_catches.py
# Line tables are all the tests' backtraces need (QD_LINE_TABLES_ONLY).
configure() {
  qd_configure asan
  qd_configure default
}
timed "configure (both trees)" configure
logs=$root/build/logs
rm -rf "$logs"
mkdir -p "$logs"

# The precompiled headers of both trees first, at full priority: every other
# compile of a tree waits for them, and the plain build's lower priority
# below would stretch them while the sanitizer build takes the processors.
precompiled_headers() {
  local rc=0
  if [ "$jobs" -ge 2 ]; then
    cmake --build --preset asan --target qd_pch -j "$asan_jobs" >"$logs/pch-asan.log" 2>&1 &
    local asan=$!
    cmake --build --preset default --target qd_pch -j "$plain_jobs" >"$logs/pch-default.log" 2>&1 || rc=$?
    wait "$asan" || rc=$?
  else
    cmake --build --preset asan --target qd_pch -j 1 >"$logs/pch-asan.log" 2>&1 || rc=$?
    cmake --build --preset default --target qd_pch -j 1 >"$logs/pch-default.log" 2>&1 || rc=$?
  fi
  [ "$rc" -eq 0 ] || cat "$logs/pch-asan.log" "$logs/pch-default.log"
  return $rc
}
timed "precompiled headers (both trees)" precompiled_headers

# The sanitizer side, in the background beside the plain build: its build,
# then its tests and the fuzzers, never more than asan_jobs at once. Each
# step's exit code goes to $logs/<step>.rc; the output to $logs/<step>.log,
# printed when it ends.
run_fuzzer() {  # <runner>:<seed corpus>
  local runner=${1%%:*} name
  name=$(basename "$runner")
  timed "+ fuzzer $name" "${sanitizers[@]}" QD_FUZZ_OUT=build/asan "build/asan/${runner}_corpus" "${1#*:}" \
    --seconds "$fuzz_seconds" >"$logs/$name.log" 2>&1
}
sanitizer_side() {
  local rc=0 tests_pid finished next=0 running=0 limit
  declare -A step_of=()
  timed "+ sanitizer build" cmake --build --preset asan -j "$asan_jobs" >"$logs/asan-build.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/asan-build.rc"
  [ "$rc" -eq 0 ] || return 0
  # The fuzzers take one job each: as many as the share leaves beside the
  # tests' jobs at once, the others when the tests are done.
  local beside=$((asan_jobs - 1))
  [ "$beside" -le "${#fuzz_runs[@]}" ] || beside=${#fuzz_runs[@]}
  timed "+ sanitizer tests" "${sanitizers[@]}" ctest --preset asan -j "$((asan_jobs - beside))" \
    >"$logs/asan-tests.log" 2>&1 &
  tests_pid=$!
  step_of[$tests_pid]=asan-tests
  running=1
  while [ "$running" -gt 0 ] || [ "$next" -lt "${#fuzz_runs[@]}" ]; do
    if [ -n "${step_of[$tests_pid]:-}" ]; then limit=$((beside + 1)); else limit=$asan_jobs; fi
    while [ "$next" -lt "${#fuzz_runs[@]}" ] && [ "$running" -lt "$limit" ]; do
      run_fuzzer "${fuzz_runs[$next]}" &
      step_of[$!]=$(basename "${fuzz_runs[$next]%%:*}")
      next=$((next + 1))
      running=$((running + 1))
    done
    rc=0
    wait -n -p finished || rc=$?
    echo "$rc" >"$logs/${step_of[$finished]}.rc"
    unset "step_of[$finished]"
    running=$((running - 1))
  done
}
# The fuzzers, <runner>:<seed corpus>, run under the sanitizers.
fuzz_runs=(engine/sql/expr_fuzz:engine/sql/expr_fuzz_corpus
           engine/sql/sql_text_fuzz:engine/sql/sql_text_fuzz_corpus
           vba/expression_fuzz:vba/eval/expression_fuzz_corpus)
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "fuzzing: ${#fuzz_runs[@]} fuzzers, $fuzz_seconds s each: $((${#fuzz_runs[@]} * fuzz_seconds)) s" >>"$notes_file"
  echo "jobs: $jobs at most at once (plain side $plain_jobs, sanitizer side $asan_jobs)" >>"$notes_file"
else
  fuzz_runs=()
  echo "fuzzing: skipped (QD_FUZZ_SECONDS=0)" >>"$notes_file"
fi
plain_side() {
  plain_build=0
  # The plain build yields the processors to the sanitizer side: that side
  # is a chain (build, then tests with long suites such as the index
  # differential), while the plain build takes what its share leaves idle.
  timed "+ plain build" nice -n 10 cmake --build --preset default -j "$plain_jobs" || plain_build=$?
  plain_tests=0
  if [ "$plain_build" -eq 0 ]; then
    timed "+ plain tests" ctest --preset default -j "$plain_jobs" 2>&1 | tee "$logs/tests.log" || plain_tests=$?
  fi
}
if [ "$jobs" -ge 2 ]; then
  sanitizer_side &
  sanitizer_pid=$!
  plain_side
  wait "$sanitizer_pid" || true
else
  plain_side
  sanitizer_side
fi
failed=0
# rc_of <step>: the exit code the sanitizer side noted (1 when it noted none).
rc_of() { cat "$logs/$1.rc" 2>/dev/null || echo 1; }
if [ "$(rc_of asan-build)" -ne 0 ]; then
  echo "== sanitizer build (exit $(rc_of asan-build))"
  cat "$logs/asan-build.log"
  failed=1
else
  for f in "${fuzz_runs[@]}"; do
    name=$(basename "${f%%:*}")
    echo "== fuzzer $name (exit $(rc_of "$name"))"
    cat "$logs/$name.log"
    [ "$(rc_of "$name")" -eq 0 ] || failed=1
  done
  echo "== sanitizer tests (exit $(rc_of asan-tests))"
  if [ "$(rc_of asan-tests)" -eq 0 ]; then
    tail -n 3 "$logs/asan-tests.log"
  else
    cat "$logs/asan-tests.log"
    failed=1
  fi
  echo "sanitizer tests run: $(tests_run "$logs/asan-tests.log") CTest entries, $(cases_in build/asan) GoogleTest cases" >>"$notes_file"
fi

if [ "$plain_build" -ne 0 ]; then
  echo "The plain build failed." >&2
  exit "$plain_build"
fi
[ "$plain_tests" -eq 0 ] || failed=1
echo "plain tests run: $(tests_run "$logs/tests.log") CTest entries, $(cases_in build/default) GoogleTest cases" >>"$notes_file"
exit "$failed"
