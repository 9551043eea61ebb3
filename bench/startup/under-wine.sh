#!/usr/bin/env bash
# The start-up benchmark under Wine: the Windows build's form against the minimal Qt
# Widgets program cross-built with it, in a fresh 64-bit prefix with the Windows Qt on
# Wine's search path. One wineserver is kept for the whole run, so that no sample pays
# for starting it.
#   bench/startup/under-wine.sh [ROUNDS]        (after scripts/build-windows.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
[ -f build-windows/bench/startup/bench_form_startup.exe ] || scripts/build-windows.sh
qt=$(scripts/windows/build-qt.sh | tail -n 1)
source scripts/windows/wine-prefix.sh
trap wine_prefix_remove EXIT
wine_prefix_create
WINEPATH="$WINEPATH;$(windows_path "$qt/bin")"
WINEQT_PLUGIN_PATH=$(windows_path "$qt/plugins") # seen as QT_PLUGIN_PATH
export WINEPATH WINEQT_PLUGIN_PATH
wineserver -k || true
wineserver -w
wineserver -p >/dev/null 2>&1
python3 bench/startup/run.py build-windows "${1:-25}" --wine
