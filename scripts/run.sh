#!/usr/bin/env bash
# Builds the order form and starts it. The build lies in build-release/, apart from the
# test command's build/, so that neither undoes the other's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVATO_BUILD_TESTS=OFF -DBREVATO_BUILD_BENCH=OFF >/dev/null
cmake --build build-release --target brevato-registration
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available: the order form needs one." >&2
  echo "Run it in a virtual display instead:  xvfb-run -a build-release/src/app/brevato-registration" >&2
  exit 1
fi
exec build-release/src/app/brevato-registration
