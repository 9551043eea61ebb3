#!/usr/bin/env bash
# The installer's size and silent-install time under Wine, against a baseline made in the
# same run from the same build the way the installer was made before its DLLs were
# stripped and the licence notices added: the stage with Debian's unstripped MinGW runtime
# and Qt DLLs, and without THIRD-PARTY-NOTICES.txt. Rounds alternate between the two, each
# into a fresh folder of one Wine prefix.
#   bench/installer/under-wine.sh [ROUNDS]        (after scripts/build-windows.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
rounds=${1:-10}
[ -f build-windows/brevato-registration-setup.exe ] || scripts/build-windows.sh
qt=$(scripts/windows/build-qt.sh | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
work=$(mktemp -d)
source scripts/windows/wine-prefix.sh
source scripts/windows/installer-checks.sh # installer_key
trap 'wine_prefix_remove; rm -rf "$work"' EXIT

# The baseline stage: the same files, the DLLs as they come, no notices.
cp -r build-windows/stage "$work/baseline-stage"
rm "$work/baseline-stage/THIRD-PARTY-NOTICES.txt"
while read -r dll; do
  name=$(basename "$dll")
  if [ -f "$work/baseline-stage/$name" ]; then cp "$dll" "$work/baseline-stage/$name"; fi
done < <(mingw_runtime_dlls; ls "$qt"/bin/Qt6*.dll)
for folder in platforms styles tls; do
  for plugin in "$work/baseline-stage/$folder"/*.dll; do cp "$qt/plugins/$folder/$(basename "$plugin")" "$plugin"; done
done
scripts/windows/make-installer.sh "$work/baseline-stage" "$work/baseline-setup.exe" "$version" >/dev/null
cp build-windows/brevato-registration-setup.exe "$work/setup.exe"

wine_prefix_create
# One server for the whole run when it can be made to stay; the prefix has one already.
wineserver -p >/dev/null 2>&1 || true
# install_nanoseconds SETUP ROUND: one silent install into a fresh folder. Its
# Add/Remove entry goes at once, so that the next install is a first one too.
install_nanoseconds() {
  local started ended
  started=$(date +%s%N)
  wine "$(windows_path "$1")" /S "/D=C:\\bench\\$2" >/dev/null 2>&1
  wineserver -w
  ended=$(date +%s%N)
  wine reg delete "$installer_key" /f >/dev/null 2>&1 || true
  echo $((ended - started))
}
baseline_times=() setup_times=()
for round in $(seq "$rounds"); do
  baseline_times+=("$(install_nanoseconds "$work/baseline-setup.exe" "baseline-$round")")
  setup_times+=("$(install_nanoseconds "$work/setup.exe" "setup-$round")")
  rm -rf "$WINEPREFIX/drive_c/bench"
done
python3 - "$(stat -c %s "$work/baseline-setup.exe")" "$(stat -c %s "$work/setup.exe")" \
  "${baseline_times[*]}" "${setup_times[*]}" <<'PY'
import statistics, sys
baseline_size, size = int(sys.argv[1]), int(sys.argv[2])
baseline = [int(t) / 1e9 for t in sys.argv[3].split()]
setup = [int(t) / 1e9 for t in sys.argv[4].split()]
print(f"setup size: {size / 2**20:.1f} MiB against {baseline_size / 2**20:.1f} MiB: {size / baseline_size:.2f}x")
b, s = statistics.median(baseline), statistics.median(setup)
print(f"silent install, median of {len(setup)}: {s:.2f} s against {b:.2f} s: {s / b:.2f}x")
PY
