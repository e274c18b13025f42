#!/usr/bin/env bash
# Builds the studio (the executable, the qd-sql engine shell and what they
# need at run time, not the tests and benchmarks) and starts it. Without a
# role switch among the arguments it starts the classic window (--legacy),
# opening a database path given; --host starts the host window instead
# (which needs its shell page beside the executable); other arguments are
# passed on as given.
# QD_JOBS sets the number of parallel build jobs (default: the processors).
# The plain tree is configured exactly as scripts/test.sh configures it, with
# the same ccache folder (scripts/build-env.sh), so the test command later
# reuses everything built here.
set -euo pipefail
cd "$(dirname "$0")/.."

# The packages first: they include the virtual display that the message
# below suggests.
scripts/install-deps.sh
. scripts/build-env.sh

# The window needs a display; say so before a long build rather than after.
wants_window=1
for arg in "$@"; do
  case "${arg,,}" in
    --help|-h|-\?|/\?|--pipe|*selftest*|*verifylive*) wants_window=0 ;;
  esac
done
if [ "$wants_window" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Quorindale Studio needs a display, and none is set (neither DISPLAY nor WAYLAND_DISPLAY)." >&2
  echo "Start it in a desktop session, under a virtual display (xvfb-run -a scripts/run.sh), or without a screen with QT_QPA_PLATFORM=offscreen scripts/run.sh." >&2
  exit 1
fi

role_given=0
for arg in "$@"; do
  case "${arg,,}" in
    --legacy|--pipe|--help|-h|-\?|/\?|*selftest*|*verifylive*) role_given=1 ;;
  esac
done
if [ "${1:-}" = "--host" ]; then
  shift
elif [ "$role_given" = 0 ]; then
  set -- --legacy "$@"
fi

qd_setup_ccache
qd_configure default
cmake --build --preset default -j "$qd_jobs" --target quorindale qd-sql
exec build/default/app/quorindale "$@"
