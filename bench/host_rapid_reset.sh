#!/bin/bash
# What an HTTP/2 rapid-reset attack costs the clients of the output-folder
# server: h2load fetches a 20 KB file over h2c for a fixed time alone, then
# while connections open streams and cancel them at once as fast as they can
# (a new connection for every one the server ends). Prints the clients'
# requests per second in both runs, their ratio, the server's CPU time and
# its resident memory at rest, at the end of the attack and a few seconds
# later; the same for nginx (as many workers as the program has event loops)
# when it is installed, as a reference. With repeats, the pairs of runs
# (alone, attacked) alternate between the two servers, and the medians and
# the lowest and highest ratio are printed.
#
# usage: bench/host_rapid_reset.sh <program> [seconds] [attacking connections] [repeats]
#   <program> is the model_beacon executable, or host_test_driver from the
#   hosting tests. Defaults: 20 s, 4 connections, 1 repeat.
#   Environment: SERVER_CPUS, CLIENT_CPUS, ATTACK_CPUS (see
#   bench/host_namespace.sh); give the attacker processors of its own (else it
#   runs with the clients and takes their processor time, which is not what is
#   measured here).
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
REPEATS=${4:-1}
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

# nginx (Debian's nginx-light) over the same folder, for reference, when it
# is installed.
NGINX_PORT=8081
if command -v nginx >/dev/null 2>&1; then
  chmod -R a+rX "$OUT"
  mkdir -p "$WORK/nginx"
  cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes $SERVER_PROCESSORS;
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
  start_nginx "http://127.0.0.1:$NGINX_PORT/api/features" --http2-prior-knowledge ||
    echo "nginx did not start; the program alone is measured" >&2
fi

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
  before=$(cpu_ticks "$SERVER_PID")
  timeout $((SECONDS_PER_RUN + 60)) "${CLIENT_PIN[@]}" h2load -c 10 -m 10 -t 2 -D "$SECONDS_PER_RUN" --warm-up-time=1 \
    "http://127.0.0.1:$1/featurefiles/0/0/small.usda" >"$WORK/h2load.log" 2>&1
  echo "$(awk '/^finished in/ { gsub(",", "", $4); print $4 }' "$WORK/h2load.log") $(($(cpu_ticks "$SERVER_PID") - before))"
}

# run_attack <label> <port> <pid>: clients alone, then under attack; appends
# "alone attacked ratio alone_ticks attacked_ticks resting at_end after" to
# $WORK/<label>.runs.
run_attack() {
  local label=$1 port=$2 pid=$3 resting alone alone_ticks attacked attacked_ticks at_end after streams connections
  SERVER_PID=$pid
  resting=$(resident_mb)
  read -r alone alone_ticks < <(clients "$port")
  timeout $((SECONDS_PER_RUN + 30)) "${ATTACK_PIN[@]}" python3 "$CLIENT" rapid-reset-loop 127.0.0.1 "$port" "$ATTACKERS" \
    $((SECONDS_PER_RUN + 1)) >"$WORK/attack.log" &
  ATTACK_PID=$!
  read -r attacked attacked_ticks < <(clients "$port")
  at_end=$(resident_mb)
  wait "$ATTACK_PID"
  ATTACK_PID=""
  sleep 3
  after=$(resident_mb)
  read -r streams connections <"$WORK/attack.log"
  echo "$label: ${streams:-?} streams opened and reset on ${connections:-?} connections; requests/s alone $alone, attacked $attacked;" \
    "CPU ticks $alone_ticks / $attacked_ticks; memory $resting -> $at_end -> $after MB"
  echo "$alone $attacked $(awk -v a="$alone" -v b="$attacked" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')" \
    "$alone_ticks $attacked_ticks $resting $at_end $after" >>"$WORK/$label.runs"
}

# column <n> <label>: the nth figure of every run of <label>.
column() { awk -v c="$1" '{ print $c }' "$WORK/$2.runs"; }

# summary <label>: medians over the runs, with the lowest and highest ratio.
summary() {
  read -r alone _ _ < <(median_spread $(column 1 "$1"))
  read -r attacked _ _ < <(median_spread $(column 2 "$1"))
  read -r ratio low high < <(median_spread $(column 3 "$1"))
  read -r alone_ticks _ _ < <(median_spread $(column 4 "$1"))
  read -r attacked_ticks _ _ < <(median_spread $(column 5 "$1"))
  read -r _ rest_low _ < <(median_spread $(column 6 "$1"))
  read -r _ _ end_high < <(median_spread $(column 7 "$1"))
  read -r _ _ after_high < <(median_spread $(column 8 "$1"))
  echo "$1: attack of $ATTACKERS connections at a time, $(wc -l <"$WORK/$1.runs") run(s)"
  echo "  requests/s alone $alone, under attack $attacked (medians); ratio $ratio, lowest $low, highest $high"
  echo "  CPU: $alone_ticks clock ticks alone, $attacked_ticks under attack (medians; $(getconf CLK_TCK) a second)"
  echo "  resident memory: at rest $rest_low MB, highest at the end of an attack $end_high MB, highest 3 s later $after_high MB"
}

echo "clients: 10 h2c connections x 10 streams, 20 KB file, $SECONDS_PER_RUN s per run"
pinning_text
echo "attacker on processors ${ATTACK_CPUS:-${CLIENT_CPUS:-any}}"
for run in $(seq "$REPEATS"); do
  run_attack program "$PORT" "$OURS_PID"
  if [ -n "$NGINX_PID" ]; then
    run_attack nginx "$NGINX_PORT" "$NGINX_PID"
  fi
done
summary program
[ -n "$NGINX_PID" ] && summary nginx
