#!/usr/bin/env bash
# Runs a command inside a fresh network namespace that has only the loopback
# interface, so nothing it does can reach another address.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  exec unshare -n -- bash -c 'ip link set lo up && exec "$@"' _ "$@"
fi
exec unshare -rn -- bash -c 'ip link set lo up && exec "$@"' _ "$@"
