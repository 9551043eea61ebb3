#!/usr/bin/env bash
# Builds the libFuzzer targets (the decoder's parsers, the field reader, the SMTP dialogue) with clang in build-fuzz/ and runs each for
# a while from its seed corpus.
#   fuzz.sh [seconds per target]     (default 300)
# New inputs go to build-fuzz/corpus/, never into the committed seeds; a crash leaves
# its input in build-fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}

CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz

for target in order_message_fuzz order_record_fuzz mbox_split_fuzz html_text_fuzz field_text_fuzz smtp_dialogue_fuzz; do
  seeds=fuzz/corpus/${target%_fuzz}
  work=build-fuzz/corpus/${target%_fuzz}
  mkdir -p "$work"
  echo "Fuzzing $target for ${seconds}s"
  (cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 "./$target" -max_total_time="$seconds" -max_len=65536 \
     -print_final_stats=1 "../$work" "../$seeds" 2>&1 | tail -n 12)
done
