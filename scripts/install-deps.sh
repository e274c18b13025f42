#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Does nothing when every package is already present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  mold  # the linker: it links the big test executables in a tenth of the time ld.bfd takes
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libicu-dev libsimdjson-dev libsqlite3-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev
  xvfb xauth xdotool x11-apps  # the virtual display, and the real clicks and screen dumps of the click-through test
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0  # the accessibility bus the screen-reader test reads the window through
  libharfbuzz-dev libfontconfig-dev zlib1g-dev  # text shaping, font lookup and font packing of the PDF reports
  fonts-dejavu-core fonts-droid-fallback  # free fonts the PDF reports embed beyond Windows-1252 (CJK in the second)
  qpdf poppler-utils zbar-tools xxd  # outside checkers of the PDF, QR code and self-test tests
  python3  # the core client and its test
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not available. Ask an administrator to run:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
