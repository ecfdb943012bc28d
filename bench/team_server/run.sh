#!/usr/bin/env bash
# Team server against nginx serving the same bytes, on loopback only, every
# request closing its connection, then the team server alone filled to its
# connection cap, then fifty phones working against the team server while the
# principal pulls and republishes. About six minutes.
#   bash bench/team_server/run.sh [SECONDS_PER_RUN] [PHONES_SECONDS]
#   bash bench/team_server/run.sh phones [PHONES_SECONDS]   (the phones only)
#   bash bench/team_server/run.sh hostile [PHONES_SECONDS]  (the phones with and without attackers)
#   bash bench/team_server/run.sh nginx [SECONDS_PER_RUN]   (runs 1 and 2 only)
#   bash bench/team_server/run.sh increment [SECONDS]       (phones' bytes per cycle, before and now)
#   bash bench/team_server/run.sh memory                    (the server filled to its connection cap, then slow readers)
#   bash bench/team_server/run.sh readers                   (only the signed-in slow readers of run 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "${1:-}" = nginx ]; then
  mode=nginx
  seconds=${2:-10}
  phone_seconds=0
elif [ "${1:-}" = increment ]; then
  mode=increment
  seconds=0
  phone_seconds=0
  simulated=${2:-600}
elif [ "${1:-}" = memory ] || [ "${1:-}" = readers ]; then
  mode=$1
  seconds=0
  phone_seconds=0
elif [ "${1:-}" = phones ] || [ "${1:-}" = hostile ]; then
  mode=$1
  seconds=0
  phone_seconds=${2:-60}
else
  mode=all
  seconds=${1:-10}
  phone_seconds=${2:-60}
fi
here=bench/team_server
out=build/bench-team
if [ -z "${KORVEL_BENCH_INSIDE:-}" ]; then
  missing=()
  if [ "$mode" = all ] || [ "$mode" = nginx ]; then
    command -v wrk >/dev/null || missing+=(wrk)
    command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installation de ${missing[*]}"
    apt-get install -y -q "${missing[@]}" >/dev/null || { apt-get update -q >/dev/null && apt-get install -y -q "${missing[@]}" >/dev/null; }
  fi
  # The driver and the phones are built against the optimised host library.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_TESTS=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target korvel_core korvel_assets >/dev/null
  mkdir -p "$out"
  # increment.cpp reads answers through the tests' own client connections.
  for program in driver phones attackers increment fill readers; do
    extra=()
    [ "$program" = increment ] &&
      extra=(-Ihost/tests host/tests/support/connections.cpp host/tests/support/system_posix.cpp)
    # fill.cpp measures the connection object itself, built on Asio.
    [ "$program" = fill ] && extra=(-DASIO_STANDALONE -DASIO_NO_DEPRECATED)
    g++ -std=c++20 -O2 -Wall -Wextra -Werror -Ihost "$here/$program.cpp" "${extra[@]}" build/libkorvel_core.a \
      build/libkorvel_assets.a -lpthread -lz -o "$out/$program"
  done
  python3 "$here/make_snapshot.py" 20000 >"$out/snapshot-20000.json"
  KORVEL_BENCH_INSIDE=1 exec timeout $((4 * seconds + 4 * phone_seconds + 700)) scripts/loopback-only.sh bash "$0" "$@"
fi

# 3. The phones run on their own team server, in their own process, with the
# principal inside that process calling the host commands.
# First as before (whole reads, whole republications), then as the phones and
# the principal work now (reads by checkpoint, publications of what changed),
# with the ratio of the bytes the phones read.
phones() {
  echo "== 3. 50 téléphones pendant ${phone_seconds} s (snapshot toutes les 4 s, une modification toutes les 10 s)," \
    "le principal tire et republie toutes les 2 s"
  local mode_args label
  for label in entier points; do
    mode_args=()
    [ "$label" = points ] && mode_args=(--checkpoints)
    if [ "$label" = points ]; then
      echo "-- maintenant : lectures par point de reprise, publications de ce qui a changé"
    else
      echo "-- avant : lectures entières, republications entières"
    fi
    rm -rf "$out/appdata-phones"
    LOCALAPPDATA="$out/appdata-phones" "$out/phones" "$out/snapshot-20000.json" --seconds "$phone_seconds" \
      --phones 50 --port 47820 --poll-ms 4000 --change-ms 10000 --principal-ms 2000 "${mode_args[@]}" |
      tee "$out/phones-$label.log" || true
  done
  local before now
  before=$(sed -nE 's/.*, ([0-9.]+) Mo lus par les téléphones.*/\1/p' "$out/phones-entier.log")
  now=$(sed -nE 's/.*, ([0-9.]+) Mo lus par les téléphones.*/\1/p' "$out/phones-points.log")
  echo "Mo lus par les téléphones, par point de reprise ÷ entières : $now ÷ $before = $(python3 -c 'import sys; print("%.5f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$now" "$before")"
  grep -q '^RÉSULTAT OK' "$out/phones-entier.log" && grep -q '^RÉSULTAT OK' "$out/phones-points.log"
}

# The phones' run in the background, watched: LOG [attack [MBIT]]. Prints the
# server process's peak resident memory (MB), peak descriptors and CPU
# seconds, and, with "attack", runs the strangers meanwhile (with MBIT, their
# posts no faster than a Wi-Fi of MBIT megabits a second carries).
watched_phones() {
  local log=$1 attack=${2:-} mbit=${3:-0} server="" peak_fd=0 peak_kb=0 ticks=0 attackers="" watcher="" cpu="" linger=()
  rm -rf "$out/appdata-phones"
  # With strangers, the server stays up a little after the phones so that
  # the silent peers opened at the start are past their 60 s deadline.
  [ -n "$attack" ] && linger=(--linger-ms 10000)
  LOCALAPPDATA="$out/appdata-phones" "$out/phones" "$out/snapshot-20000.json" --seconds "$phone_seconds" \
    --phones 50 --port 47820 --poll-ms 4000 --change-ms 10000 --principal-ms 2000 "${linger[@]}" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 600); do
    server=$(sed -n 's/^processus du serveur : \([0-9]*\)$/\1/p' "$log")
    [ -n "$server" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  if [ -n "$attack" ] && [ -n "$server" ]; then
    # On the Wi-Fi the strangers' own sending is done by their own devices;
    # here they share this machine's cores, so they run at the lowest
    # priority: what is measured is what their traffic costs the server.
    (ulimit -n "$(ulimit -Hn)" && exec nice -n 19 "$out/attackers" 47820 "$((phone_seconds + 8))" 1000 50 200 "$mbit") \
      >"$log.attaquants" 2>&1 &
    attackers=$!
    python3 "$here/held.py" "$server" 60 "$((phone_seconds + 60))" >"$log.muets" 2>&1 &
    watcher=$!
  fi
  # Where the processor time goes: the server's threads, the phones, the
  # strangers, the whole machine.
  if [ -n "$server" ]; then
    local named=("téléphones=$pid")
    [ -n "$attackers" ] && named+=("attaquants=$attackers")
    python3 "$here/cpu.py" "$server" "$((phone_seconds + 60))" "${named[@]}" >"$log.cpu" 2>&1 &
    cpu=$!
  fi
  while kill -0 "$pid" 2>/dev/null; do
    local fds kb t
    fds=$(ls "/proc/$server/fd" 2>/dev/null | wc -l || true)
    kb=$(awk '/VmHWM/ {print $2}' "/proc/$server/status" 2>/dev/null || true)
    t=$(awk '{print $14 + $15}' "/proc/$server/stat" 2>/dev/null || true)
    [ "${fds:-0}" -gt "$peak_fd" ] && peak_fd=$fds
    [ "${kb:-0}" -gt "$peak_kb" ] && peak_kb=$kb
    [ "${t:-0}" -gt "$ticks" ] && ticks=$t
    sleep 0.5
  done
  wait "$pid" || true
  [ -n "$attackers" ] && { wait "$attackers" || true; }
  [ -n "$watcher" ] && { wait "$watcher" || true; }
  [ -n "$cpu" ] && { wait "$cpu" || true; }
  echo "$((peak_kb / 1024)) $peak_fd $(python3 -c 'import os,sys; print("%.1f" % (int(sys.argv[1]) / os.sysconf("SC_CLK_TCK")))' "$ticks")"
}

# 4. The same phones while strangers attack from 127.0.0.2 … 127.0.0.61: the
# phones' errors and lost changes, their p99 against the run without
# attackers, the server process's peak memory, descriptors and CPU time.
# Twice: the strangers as fast as loopback lets them, then their posts no
# faster than a Wi-Fi of $wifi_mbit Mbit/s would carry them.
wifi_mbit=${KORVEL_BENCH_WIFI_MBIT:-100}
hostile() {
  echo "== 4. Les mêmes téléphones pendant ${phone_seconds} s, sans attaquants, avec attaquants à pleine vitesse," \
    "puis avec attaquants au débit d'un Wi-Fi de ${wifi_mbit} Mbit/s"
  local mb fds cpu run label
  local -A result
  for run in calme attaque wifi; do
    case $run in
      calme) read -r mb fds cpu < <(watched_phones "$out/phones-$run.log") ;;
      attaque) read -r mb fds cpu < <(watched_phones "$out/phones-$run.log" attack) ;;
      wifi) read -r mb fds cpu < <(watched_phones "$out/phones-$run.log" attack "$wifi_mbit") ;;
    esac
    label=$run
    [ "$run" = calme ] && label="sans attaquants"
    [ "$run" = attaque ] && label="avec attaquants à pleine vitesse"
    [ "$run" = wifi ] && label="avec attaquants au débit d'un Wi-Fi de ${wifi_mbit} Mbit/s"
    result[$run]=$(grep '^RÉSULTAT' "$out/phones-$run.log" || echo "RÉSULTAT absent")
    echo "$label : ${result[$run]}"
    echo "  processus du serveur (serveur d'équipe et principal) : mémoire résidente maximale $mb Mo," \
      "descripteurs au plus $fds, temps processeur $cpu s"
    cat "$out/phones-$run.log.cpu" 2>/dev/null || true
  done
  # Each kind's latency, connection to last byte, in each run.
  for run in calme attaque wifi; do
    sed -n "/^latence (connexion/,/^latence jusqu/p" "$out/phones-$run.log" |
      grep -E '^  (snapshot|modification|connexion) ' | sed "s/^/  $run : /" || true
  done
  local seen past last p_quiet p_attacked
  p_quiet=$(sed -E 's/.*p99 ([0-9.]+) ms.*/\1/' <<<"${result[calme]}")
  for run in attaque wifi; do
    echo "-- $run"
    grep -E '^erreurs|^modifications|^  ex\.' "$out/phones-$run.log" || true
    cat "$out/phones-$run.log.attaquants"
    read -r seen past last <"$out/phones-$run.log.muets" || true
    echo "pairs muets vus par le serveur : ${seen:-?}, encore ouverts plus de 62 s après leur accept : ${past:-?}" \
      "(au plus), encore tenus au dernier regard : ${last:-?}"
    p_attacked=$(sed -E 's/.*p99 ([0-9.]+) ms.*/\1/' <<<"${result[$run]}")
    echo "p99 $run ÷ calme : $(python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$p_attacked" "$p_quiet")"
  done
}
if [ "$mode" = increment ]; then
  LOCALAPPDATA="$out/appdata-increment" "$out/increment" "$out/snapshot-20000.json" "$simulated"
  exit
fi
if [ "$mode" = phones ]; then
  phones
  exit
fi
if [ "$mode" = hostile ]; then
  hostile
  exit
fi

export LOCALAPPDATA="$out/appdata"
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
www="$out/www"
mkdir -p "$www/api/wifi" "$out/nginx"
cleanup() {
  [ -n "${driver_in:-}" ] && exec {driver_in}>&-
  [ -f "$out/nginx/nginx.pid" ] && kill "$(cat "$out/nginx/nginx.pid")" 2>/dev/null || true
  [ -n "${driver_pid:-}" ] && kill "$driver_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The team server alone (no principal), fed by a pipe it reads until it is
# stopped: sets port, token, server_pid and base.
start_driver() {
  coproc DRIVER { exec "$out/driver" 47820 "$out/snapshot-20000.json" "$@"; }
  driver_pid=$DRIVER_PID
  driver_in=${DRIVER[1]}
  read -r port token server_pid <&"${DRIVER[0]}"
  base="http://127.0.0.1:$port"
}
stop_driver() {
  exec {driver_in}>&-
  driver_in=
  kill "$driver_pid" 2>/dev/null || true
  wait "$driver_pid" 2>/dev/null || true
  driver_pid=
}

# 5. The server core alone (the driver, without the principal), filled to
# its cap of open connections by strangers each holding the most one
# connection may hold, then by changes of the largest size on the driver's
# session, each kind on a fresh server; about four minutes (three times the
# deadline). Then signed-in phones reading whole snapshots slowly while
# everything is republished every 2 s (about a minute and a half more).
memory() {
  echo "== 5. Mémoire du serveur d'équipe seul (sans le principal), rempli jusqu'à son plafond de connexions"
  local kind
  : >"$out/memoire.log"
  for kind in head body signed; do
    start_driver
    (ulimit -n "$(ulimit -Hn)" && exec "$out/fill" "$port" "$server_pid" "$kind" "$token") | tee -a "$out/memoire.log"
    stop_driver
  done
  readers
}
readers() {
  echo "== 5b. Téléphones connectés lisant le snapshot entier lentement, tout republié toutes les 2 s"
  start_driver --republish-ms 2000 --memory-log "$out/memoire-lecteurs.log"
  "$out/readers" "$port" "$token" "$out/memoire-lecteurs.log" 8 2500 | tee -a "$out/memoire.log"
  stop_driver
}
if [ "$mode" = memory ]; then
  memory
  exit
fi
if [ "$mode" = readers ]; then
  readers
  exit
fi

start_driver

# nginx serves the very bytes the team server answers.
curl -s "$base/" -o "$www/index.html"
curl -s -H "Authorization: Bearer $token" "$base/api/wifi/snapshot" -o "$www/api/wifi/snapshot"
cat >"$out/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $PWD/$out/nginx/nginx.pid;
error_log $PWD/$out/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 0;
  types { text/html html; application/json snapshot; }
  client_body_temp_path $PWD/$out/nginx; proxy_temp_path $PWD/$out/nginx;
  fastcgi_temp_path $PWD/$out/nginx; uwsgi_temp_path $PWD/$out/nginx; scgi_temp_path $PWD/$out/nginx;
  server {
    listen 127.0.0.1:8088;
    root $PWD/$www;
    location = /api/wifi/snapshot { default_type application/json; }
  }
}
CONF
"$nginx_bin" -c "$PWD/$out/nginx/nginx.conf"
sleep 0.5
cmp -s "$www/index.html" <(curl -s http://127.0.0.1:8088/index.html) || { echo "nginx ne sert pas les mêmes octets"; exit 1; }

# requests/s and bytes/s of one wrk run
measure() { # url connections [header]
  local url=$1 conns=$2
  shift 2
  wrk -t2 -c"$conns" -d"${seconds}s" -H "Connection: close" "$@" "$url" 2>&1 | tee -a "$out/wrk.log" |
    awk '/Requests\/sec/ {r=$2} /Transfer\/sec/ {t=$2} /Non-2xx|Socket errors/ {e=e" "$0} END {print r, t, (e==""?"-":e)}'
}
to_bytes() { # 12.5MB -> bytes
  python3 -c 'import re,sys; v=sys.argv[1]; m=re.match(r"([0-9.]+)([KMG]?B)",v); u={"B":1,"KB":1024,"MB":1024**2,"GB":1024**3}[m.group(2)]; print(float(m.group(1))*u)' "$1"
}
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

: >"$out/wrk.log"
echo "== 1. Document d'entrée (${seconds} s chacun, 32 connexions, Connection: close)"
read -r t_rps t_tr t_err < <(measure "$base/" 32)
read -r n_rps n_tr n_err < <(measure "http://127.0.0.1:8088/index.html" 32)
echo "serveur d'équipe : $t_rps req/s ($t_err)   nginx : $n_rps req/s ($n_err)   ratio : $(ratio "$t_rps" "$n_rps")"

echo "== 2. /api/wifi/snapshot, 20 000 fiches ($(stat -c %s "$www/api/wifi/snapshot") octets), 8 connexions"
read -r t_rps t_tr t_err < <(measure "$base/api/wifi/snapshot" 8 -H "Authorization: Bearer $token")
read -r n_rps n_tr n_err < <(measure "http://127.0.0.1:8088/api/wifi/snapshot" 8)
echo "serveur d'équipe : $t_rps req/s $t_tr/s ($t_err)   nginx : $n_rps req/s $n_tr/s ($n_err)   ratio débit : $(ratio "$(to_bytes "$t_tr")" "$(to_bytes "$n_tr")")"

[ "$mode" = nginx ] && exit 0

# The driver's server and nginx stop first, so the phones' server gets port
# 47820 and the machine to itself.
stop_driver
kill "$(cat "$out/nginx/nginx.pid")" 2>/dev/null || true
rm -f "$out/nginx/nginx.pid"
memory
hostile
