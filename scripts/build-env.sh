# Sourced by scripts/run.sh and scripts/test.sh, after scripts/install-deps.sh
# (which installs ccache on a fresh machine): the one configuration of each
# build tree and the one ccache folder both scripts use, so that the test
# command after the start command compiles nothing of the plain tree again.
#
# QD_JOBS is the total number of compiler and test jobs that may run at any
# moment (default: the processors); qd_jobs holds it.
qd_jobs=${QD_JOBS:-$(nproc)}
[ "$qd_jobs" -ge 1 ] 2>/dev/null || qd_jobs=1

# Links take the most memory: about one per 4 GiB, and at most as many as
# the jobs; the test command links in both trees at once, so each tree gets
# half. The start command uses the same number, so that its tree is
# configured exactly as the test command configures it.
qd_mem_gib=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
qd_link_jobs=$((qd_mem_gib / 8))
[ "$qd_link_jobs" -le "$qd_jobs" ] || qd_link_jobs=$qd_jobs
[ "$qd_link_jobs" -ge 1 ] || qd_link_jobs=1

# ccache, when installed, keeps its files in QD_CCACHE_DIR (default
# ~/.cache/quorindale/ccache, outside the clone), so that later runs and other
# clones on the same machine reuse them; CCACHE_DIR set by the caller wins.
# It runs in depend mode: a miss costs no extra preprocessor run.
qd_setup_ccache() {
  command -v ccache >/dev/null || return 0
  export CCACHE_DIR=${CCACHE_DIR:-${QD_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorindale/ccache}}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}  # hits across clones in other folders
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
  # The precompiled headers (QD_PCH): ccache cannot see the macros and time
  # macros a precompiled header was made with, so it is told to trust them.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  mkdir -p "$CCACHE_DIR"
}

# qd_configure <preset>: configures a tree the one way both scripts build it
# (warnings are errors, line tables only: QD_LINE_TABLES_ONLY).
qd_configure() {
  cmake --preset "$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQD_LINK_JOBS="$qd_link_jobs" -DQD_LINE_TABLES_ONLY=ON \
    >/dev/null
}
