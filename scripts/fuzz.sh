#!/usr/bin/env bash
# Fuzzes with libFuzzer (ASan + UBSan), the time shared between two targets:
#   request_fuzz     one team server request (reading in pieces, head check,
#                    body limit, routing, answer)
#   connection_fuzz  the connection state machine with its timers on a
#                    virtual clock (every connection ends by its deadline)
#   scripts/fuzz.sh ci        about one minute in all, as part of the test run
#   scripts/fuzz.sh [SECONDS] longer runs by hand (default 600 in all)
# Exits non-zero when an input crashes; the input is copied into the
# target's corpus (host/fuzz/corpus/, host/fuzz/connection_corpus/) so that
# every later run replays it first.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-600}
seconds=$mode
[ "$mode" = ci ] && seconds=55

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_FUZZ=ON \
    -DKORVEL_TESTS=OFF -DKORVEL_WINDOW=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" >/dev/null
fi
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target request_fuzz connection_fuzz >/dev/null

status=0
# fuzz TARGET CORPUS SECONDS MAX_LEN
fuzz() {
  local target=$1 corpus=$2 time=$3 max_len=$4
  local work=build-fuzz/corpus-work/$target artifacts=build-fuzz/artifacts/$target
  mkdir -p "$work" "$artifacts" "$corpus"
  local ran=0
  build-fuzz/"$target" "$work" "$corpus" -max_total_time="$time" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" 2>&1 | tail -n 25 || ran=$?
  shopt -s nullglob
  for crash in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
    cp "$crash" "$corpus/regression-$(basename "$crash")"
    echo "Entrée fautive gardée : $corpus/regression-$(basename "$crash")"
    rm -f "$crash"
    ran=1
  done
  [ "$ran" -eq 0 ] || status=1
}
fuzz request_fuzz host/fuzz/corpus $((seconds / 2)) 8192
fuzz connection_fuzz host/fuzz/connection_corpus $((seconds - seconds / 2)) 4096
if [ "$status" -eq 0 ]; then echo "fuzz: aucun plantage en ${seconds} s"; else echo "fuzz: ÉCHEC"; fi
exit "$status"
