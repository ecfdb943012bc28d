#!/usr/bin/env bash
# Fuzzes one team server connection (reading in pieces, head check, body
# limit, routing, answer) with libFuzzer (ASan + UBSan).
#   scripts/fuzz.sh ci        about one minute, as part of the test run
#   scripts/fuzz.sh [SECONDS] longer runs by hand (default 600)
# Exits non-zero when an input crashes; the input is copied into
# host/fuzz/corpus/ so that every later run replays it first.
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
cmake --build build-fuzz -j"$(nproc)" --target request_fuzz >/dev/null

work=build-fuzz/corpus-work
artifacts=build-fuzz/artifacts
mkdir -p "$work" "$artifacts"
status=0
build-fuzz/request_fuzz "$work" host/fuzz/corpus -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" 2>&1 | tail -n 25 || status=$?
shopt -s nullglob
for crash in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
  cp "$crash" "host/fuzz/corpus/regression-$(basename "$crash")"
  echo "Entrée fautive gardée : host/fuzz/corpus/regression-$(basename "$crash")"
  rm -f "$crash"
  status=1
done
if [ "$status" -eq 0 ]; then echo "fuzz: aucun plantage en ${seconds} s"; else echo "fuzz: ÉCHEC"; fi
exit "$status"
