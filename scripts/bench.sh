#!/usr/bin/env bash
# Runs every benchmark. Each prints its reference, its own figure and the ratio;
# none asserts a time. Everything stays on 127.0.0.1.
#   scripts/bench.sh            all of them
#   scripts/bench.sh node|chromium|parametres|espace|planning|equipe|team|telephone|convergence
set -uo pipefail
cd "$(dirname "$0")/.."
what=("$@")
[ ${#what[@]} -eq 0 ] && what=(node chromium parametres espace planning equipe team telephone)
for w in "${what[@]}"; do
  echo "=== Banc d'essai : $w"
  case "$w" in
    node) npx vitest run --config bench/vitest.bench.config.ts bench/journal.bench.ts bench/pbkdf2.bench.ts bench/documents ;;
    chromium) scripts/loopback-only.sh node bench/navigateur.mjs ;;
    parametres) scripts/loopback-only.sh node bench/parametres.mjs ;;
    espace) scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/espace ;;
    planning) scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/planning ;;
    equipe) scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/equipe ;;
    team) bash bench/team_server/run.sh ;;
    telephone) scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone ;;
    convergence) scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone/convergence.bench.ts ;;
    *) echo "Banc inconnu : $w" ;;
  esac
done
