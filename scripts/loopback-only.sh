#!/usr/bin/env bash
# Runs a command inside a fresh network namespace that has only the loopback
# interface, so nothing it does can reach another address.
set -euo pipefail
# The team server's ports (47820 and the next ones it tries) are never handed
# out as the local port of an outgoing connection: a test's browser or client
# holding 47820 that way would push the team server to 47821.
inside='ip link set lo up && { sysctl -qw net.ipv4.ip_local_reserved_ports=47820-47839 2>/dev/null || true; } && exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare -n -- bash -c "$inside" _ "$@"
fi
exec unshare -rn -- bash -c "$inside" _ "$@"
