#!/usr/bin/env bash
# Installs the Debian packages the suite needs (when missing) and builds it
# into build/ (or $BUILD_DIR). Safe to run again: it only does what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libinih-dev
          libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool
          fontconfig fonts-dejavu-core dpkg-dev file lintian desktop-file-utils
          groff-base clang libclang-rt-14-dev nlohmann-json3-dev qt6-charts-dev libqt6opengl6-dev poppler-utils
          liblxi-dev libtirpc-dev libsqlite3-dev libpq-dev postgresql)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_ARGS:-}
cmake --build "$build" -j"${JOBS:-$(nproc)}"
