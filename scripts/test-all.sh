#!/usr/bin/env bash
# Runs the test layers (all of them, or the ones named) and ends with one line
# "N passed, N failed" summing every layer.
#   host     GoogleTest/CTest under ASan+UBSan, in a loopback-only namespace
#   ui       Vitest on the interface logic
#   e2e      Playwright + Chromium against browser mode, loopback-only namespace
#   desktop  the real GTK window under Xvfb
#   package  the Debian package (make package): validators, lintian, install,
#            upgrade and removal in a throw-away root, loopback-only namespace
#   windows  the Windows build under Wine (make windows windows-tests): the
#            host's GoogleTest suite, then the setup file installed, used and
#            uninstalled in a throw-away prefix, loopback-only namespace
set -uo pipefail
cd "$(dirname "$0")/.."
layers=("$@")
[ ${#layers[@]} -eq 0 ] && layers=(host ui e2e desktop package windows)
mkdir -p build/test-results
total_passed=0
total_failed=0
summary=()

count_vitest() { # json file -> "passed failed"
  node -e 'const r=JSON.parse(require("fs").readFileSync(process.argv[1],"utf8"));
    console.log(r.numPassedTests+" "+(r.numFailedTests+(r.success||r.numFailedTests>0?0:1)))' "$1" 2>/dev/null || echo "0 1"
}

run_layer() {
  local layer=$1 passed=0 failed=0 log="build/test-results/$1.log"
  echo "=== Couche de tests : $layer"
  case "$layer" in
    host)
      scripts/loopback-only.sh ctest --test-dir build-asan --output-on-failure -j2 2>&1 | tee "$log"
      local line
      line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -1)
      if [ -n "$line" ]; then
        local failed_n total_n
        failed_n=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total_n=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
        passed=$((total_n - failed_n)); failed=$failed_n
      else
        failed=1
      fi
      if [ -x scripts/fuzz.sh ]; then
        if scripts/fuzz.sh ci 2>&1 | tee -a "$log"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
      fi
      ;;
    ui)
      npx vitest run --reporter=default --reporter=json --outputFile="build/test-results/ui.json" 2>&1 | tee "$log"
      read -r passed failed < <(count_vitest build/test-results/ui.json)
      ;;
    e2e | desktop | package)
      local wrap=()
      [ "$layer" != desktop ] && wrap=(scripts/loopback-only.sh)
      "${wrap[@]}" npx vitest run --config "tests/$layer/vitest.config.ts" --reporter=default --reporter=json \
        --outputFile="build/test-results/$layer.json" 2>&1 | tee "$log"
      read -r passed failed < <(count_vitest "build/test-results/$layer.json")
      ;;
    windows)
      local setup
      setup=$(ls build-windows/installateur/KORVEL-Lustrado-*-setup.exe 2>/dev/null | tail -1)
      # The layer bounds each of its steps; this bound is the last resort, so
      # that a stuck layer ends red with its log instead of holding the run.
      timeout -k 30 1800 scripts/loopback-only.sh python3 tests/windows/essai_windows.py build-windows \
        "${setup:-absent}" build/test-results/windows-googletest.log 2>&1 | tee "$log"
      local line
      line=$(grep -E "^[0-9]+ passed, [0-9]+ failed$" "$log" | tail -1)
      if [ -n "$line" ]; then
        read -r passed _ failed _ <<<"$line"
      else
        failed=1
      fi
      ;;
    *)
      echo "Couche inconnue : $layer"; failed=1 ;;
  esac
  summary+=("$layer: $passed passed, $failed failed")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

for layer in "${layers[@]}"; do run_layer "$layer"; done
echo "=== Résumé"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
