#!/bin/bash
# What an HTTP/2 rapid-reset attack costs the clients of the output-folder
# server: h2load fetches a 20 KB file over h2c for a fixed time alone, then
# while connections open streams and cancel them at once as fast as they can
# (a new connection for every one the server ends). Prints the clients'
# requests per second in both runs, their ratio, the server's CPU time and
# its resident memory at rest, at the end of the attack and a few seconds
# later; the same for nginx with one worker when it is installed, as a
# reference.
#
# usage: bench/host_rapid_reset.sh <program> [seconds] [attacking connections]
#   <program> is the model_beacon executable, or host_test_driver from the
#   hosting tests. Defaults: 20 s, 4 connections.
#
# Runs inside a private network namespace made here (root needed); all
# traffic goes to 127.0.0.1 inside it (bench/host_namespace.sh).

set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 <model_beacon | host_test_driver> [seconds] [attacking connections]" >&2
  exit 2
fi
PROGRAM=$(realpath "$1")
SECONDS_PER_RUN=${2:-20}
ATTACKERS=${3:-4}
PORT=8000
CLIENT=$(dirname "$(realpath "$0")")/../model_beacon/tests/hosting_attack_client.py

OURS_PID=""
NGINX_PID=""
ATTACK_PID=""
BENCH_TOOLS="h2load python3"
BENCH_CHILDREN() { echo $ATTACK_PID $OURS_PID $NGINX_PID; }
source "$(dirname "$(realpath "$0")")/host_namespace.sh"

start_program
OURS_PID=$PROGRAM_PID
SERVER_PID=$OURS_PID

# nginx (Debian's nginx-light) over the same folder, one worker, for
# reference, when it is installed.
NGINX_PORT=8081
if command -v nginx >/dev/null 2>&1; then
  chmod -R a+rX "$OUT"
  mkdir -p "$WORK/nginx"
  cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  http2_max_requests 1000000;
  client_body_temp_path $WORK/nginx/body;
  server {
    listen 127.0.0.1:$NGINX_PORT http2;
    root $OUT;
  }
}
CONF
  nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" -g 'daemon off;' 2>"$WORK/nginx/start.log" &
  NGINX_PID=$!
  if ! wait_for_answer "http://127.0.0.1:$NGINX_PORT/api/features" --http2-prior-knowledge; then
    echo "nginx did not start; the program alone is measured" >&2
    kill "$NGINX_PID"
    wait "$NGINX_PID" 2>/dev/null
    NGINX_PID=""
  fi
fi

cpu_ticks() {
  local pid total=0
  for pid in $SERVER_PID $(pgrep -P "$SERVER_PID"); do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}
# Of the process and its children (nginx's worker).
resident_mb() {
  local pid total=0
  for pid in $SERVER_PID $(pgrep -P "$SERVER_PID"); do
    total=$((total + $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")))
  done
  awk -v kb="$total" 'BEGIN { printf "%.1f", kb / 1024 }'
}

# clients: requests per second of 10 h2c connections with 10 streams each,
# and the server's CPU time (clock ticks) meanwhile.
clients() {
  local before
  before=$(cpu_ticks)
  timeout $((SECONDS_PER_RUN + 60)) h2load -c 10 -m 10 -t 2 -D "$SECONDS_PER_RUN" --warm-up-time=1 \
    "http://127.0.0.1:$1/featurefiles/0/0/small.usda" >"$WORK/h2load.log" 2>&1
  echo "$(awk '/^finished in/ { gsub(",", "", $4); print $4 }' "$WORK/h2load.log") $(($(cpu_ticks) - before))"
}

# run_attack <label> <port> <pid>: clients alone, then under attack.
run_attack() {
  local label=$1 port=$2 pid=$3 resting alone alone_ticks attacked attacked_ticks at_end after streams connections
  SERVER_PID=$pid
  resting=$(resident_mb)
  read -r alone alone_ticks < <(clients "$port")
  timeout $((SECONDS_PER_RUN + 30)) python3 "$CLIENT" rapid-reset-loop 127.0.0.1 "$port" "$ATTACKERS" \
    $((SECONDS_PER_RUN + 1)) >"$WORK/attack.log" &
  ATTACK_PID=$!
  read -r attacked attacked_ticks < <(clients "$port")
  at_end=$(resident_mb)
  wait "$ATTACK_PID"
  ATTACK_PID=""
  sleep 3
  after=$(resident_mb)
  read -r streams connections <"$WORK/attack.log"
  echo "$label: attack of $ATTACKERS connections at a time, ${streams:-?} streams opened and reset, ${connections:-?} connections used"
  awk -v a="$alone" -v b="$attacked" 'BEGIN { printf "  requests/s alone %.0f, under attack %.0f, ratio %.2f\n", a, b, (a > 0 ? b / a : 0) }'
  echo "  CPU: $alone_ticks clock ticks alone, $attacked_ticks under attack ($(getconf CLK_TCK) a second)"
  echo "  resident memory: at rest $resting MB, end of attack $at_end MB, 3 s later $after MB"
}

echo "clients: 10 h2c connections x 10 streams, 20 KB file, $SECONDS_PER_RUN s per run; load average $(cut -d' ' -f1 /proc/loadavg)"
run_attack program "$PORT" "$OURS_PID"
if [ -n "$NGINX_PID" ]; then
  run_attack "nginx (one worker)" "$NGINX_PORT" "$NGINX_PID"
fi
