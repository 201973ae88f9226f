#!/bin/bash
# Load comparison of the output-folder server with nginx over the same folder.
#
# usage: bench/host_load.sh <program> [seconds per run]
#   <program> is the model_beacon executable, or host_test_driver from the
#   hosting tests (same hosting stage, no conversion).
#
# Both servers run inside a private network namespace made here (root needed):
# a veth pair with a documentation address carries the default route that the
# hosting stage asks for, and all load goes to 127.0.0.1 inside it. nginx
# (Debian's nginx-light) is started by this script with its own configuration:
# sendfile on, one worker per core, no access log. For each file (20 KB and
# 10 MB), protocol (HTTP/1.1, HTTP/2 with prior knowledge: 10 streams per
# connection for the small file, one for the large) and number of connections (10, 100, 1000), h2load runs for a
# fixed time against the program and then against nginx, and the script prints
# requests per second of both, their ratio, and the ratio of CPU time spent
# per request (program / nginx; below 1 is cheaper).

set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 <model_beacon | host_test_driver> [seconds per run]" >&2
  exit 2
fi
PROGRAM=$(realpath "$1")
SECONDS_PER_RUN=${2:-5}
PORT=8000
NGINX_H1_PORT=8080
NGINX_H2_PORT=8081

PROGRAM_PID=""
NGINX_PID=""
BENCH_TOOLS="h2load nginx"
BENCH_CHILDREN() { echo $PROGRAM_PID $NGINX_PID; }
source "$(dirname "$(realpath "$0")")/host_namespace.sh"

head -c 10000000 /dev/urandom >"$OUT/featurefiles/0/0/large.usda"
chmod -R a+rX "$OUT"
ulimit -n 65536 2>/dev/null
start_program
SERVER_PID=$PROGRAM_PID

mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
worker_rlimit_nofile 65536;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 16384; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  http2_max_requests 1000000;
  client_body_temp_path $WORK/nginx/body;
  types { model/vnd.usda usda; application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$NGINX_H1_PORT;
    listen 127.0.0.1:$NGINX_H2_PORT http2;
    root $OUT;
  }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" -g 'daemon off;' 2>"$WORK/nginx/start.log" &
NGINX_PID=$!

wait_for_answer "http://127.0.0.1:$NGINX_H1_PORT/api/features" || { echo "nginx did not start:"; cat "$WORK/nginx/start.log" "$WORK/nginx/error.log"; exit 1; }

# cpu_ticks <pid...>: user + system clock ticks of the processes and their children.
cpu_ticks() {
  local total=0 pid
  for pid in "$@" $(for p in "$@"; do pgrep -P "$p"; done); do
    [ -r "/proc/$pid/stat" ] && total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}

THREADS=$(nproc)
[ "$THREADS" -gt 4 ] && THREADS=4

# measure <url> <protocol options> <connections> <server pid>: prints "rps ticks requests".
measure() {
  local url=$1 options=$2 connections=$3 pid=$4 before after log=$WORK/h2load.log
  before=$(cpu_ticks "$pid")
  timeout $((SECONDS_PER_RUN + 60)) h2load $options -c "$connections" -t "$THREADS" -D "$SECONDS_PER_RUN" \
    --warm-up-time=1 "$url" >"$log" 2>&1
  after=$(cpu_ticks "$pid")
  local rps requests failed
  rps=$(awk '/^finished in/ { gsub(",", "", $4); print $4 }' "$log")
  requests=$(awk '/^requests:/ { print $8 }' "$log")
  failed=$(awk '/^requests:/ { print $10 }' "$log")
  [ "${failed:-0}" = 0 ] || echo "  ($failed failed requests: $(grep '^status codes' "$log"))" >&2
  echo "${rps:-0} $((after - before)) ${requests:-0}"
}

echo "h2load -t $THREADS, $SECONDS_PER_RUN s per run after 1 s warm-up; $(nproc) hardware threads"
printf '%-8s %-9s %6s %14s %14s %8s %10s\n' file protocol conns "program req/s" "nginx req/s" ratio "cpu/req"
for file in small large; do
  for protocol in h1 h2c; do
    if [ "$protocol" = h1 ]; then
      options="--h1"; nginx_port=$NGINX_H1_PORT
    elif [ "$file" = small ]; then
      options="-m 10"; nginx_port=$NGINX_H2_PORT
    else
      options="-m 1"; nginx_port=$NGINX_H2_PORT
    fi
    for connections in 10 100 1000; do
      read -r ours our_ticks our_requests < <(measure "http://127.0.0.1:$PORT/featurefiles/0/0/$file.usda" "$options" "$connections" "$SERVER_PID")
      read -r theirs their_ticks their_requests < <(measure "http://127.0.0.1:$nginx_port/featurefiles/0/0/$file.usda" "$options" "$connections" "$NGINX_PID")
      ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      cpu=$(awk -v a="$our_ticks" -v n="$our_requests" -v b="$their_ticks" -v m="$their_requests" \
        'BEGIN { if (n > 0 && m > 0 && b > 0) printf "%.2f", (a / n) / (b / m); else print "-" }')
      printf '%-8s %-9s %6s %14.0f %14.0f %8s %10s\n' "$([ $file = small ] && echo 20KB || echo 10MB)" "$protocol" \
        "$connections" "$ours" "$theirs" "$ratio" "$cpu"
    done
  done
done
