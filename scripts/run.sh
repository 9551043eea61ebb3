#!/usr/bin/env bash
# Builds the order form and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVATO_BUILD_TESTS=OFF >/dev/null
cmake --build build --target brevato-registration
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available: the order form needs one." >&2
  echo "Run it in a virtual display instead:  xvfb-run -a build/src/app/brevato-registration" >&2
  exit 1
fi
exec build/src/app/brevato-registration
