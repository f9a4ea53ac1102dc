#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it only calls apt-get when something is missing.
#   scripts/install-deps.sh          the build, tests and benchmarks
#   scripts/install-deps.sh --fuzz   also clang and its fuzzing runtime (scripts/fuzz.sh)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev
  # The GTK 4 windows (app/windows): the toolkit, the one font family they pin (with its medium
  # face, which only the -extra package has), and for their tests a private X server and XTest.
  libgtk-4-dev fonts-noto-cjk fonts-noto-cjk-extra xvfb libx11-dev libxtst-dev
  # The preferences window's document icon, and the save dialog's icons.
  adwaita-icon-theme
  # The IBus host (hosts/ibus) and the private IBus daemon its tests start.
  ibus libibus-1.0-dev dbus
)
# Only fuzzing needs these, so plain builds stay lean.
fuzz_packages=(clang libclang-rt-14-dev)
if [ "${1:-}" = "--fuzz" ]; then packages+=("${fuzz_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
