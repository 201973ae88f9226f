#!/bin/bash
# Load comparison of the output-folder server with nginx over the same folder.
#
# usage: bench/host_load.sh <program> [seconds per run] [repeats]
#   <program> is the model_beacon executable, or host_test_driver from the
#   hosting tests (same hosting stage, no conversion).
#   Environment: SERVER_CPUS, CLIENT_CPUS (see bench/host_namespace.sh);
#   FILES (small large), PROTOCOLS (h1 h2c), CONNECTIONS (10 100 1000) pick
#   rows.
#
# Both servers run inside a private network namespace made here (root needed):
# a veth pair with a documentation address carries the default route that the
# hosting stage asks for, and all load goes to 127.0.0.1 inside it. nginx
# (Debian's nginx-light, a peer of this benchmark only: installing the package
# also starts a system nginx, stop and disable it) is started by this script
# with its own configuration: sendfile on, one worker per processor the
# servers may use, no access log. For each file (20 KB and 10 MB), protocol
# (HTTP/1.1, HTTP/2 with prior knowledge: 10 streams per connection for the
# small file, one for the large) and number of connections (10, 100, 1000),
# h2load runs for a fixed time against the program and against nginx, in
# turns (which goes first alternates), `repeats` times; the script prints the
# median requests per second of both, the median of the paired ratios with
# their lowest and highest, and the median ratio of CPU time per request
# (program / nginx; below 1 is cheaper).

set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 <model_beacon | host_test_driver> [seconds per run]" >&2
  exit 2
fi
PROGRAM=$(realpath "$1")
SECONDS_PER_RUN=${2:-5}
REPEATS=${3:-1}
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
worker_processes $SERVER_PROCESSORS;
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
start_nginx "http://127.0.0.1:$NGINX_H1_PORT/api/features" || { echo "nginx did not start:"; cat "$WORK/nginx/start.log" "$WORK/nginx/error.log"; exit 1; }

THREADS=$CLIENT_PROCESSORS
[ "$THREADS" -gt 4 ] && THREADS=4

# measure <url> <protocol options> <connections> <server pid>: prints "rps ticks requests".
measure() {
  local url=$1 options=$2 connections=$3 pid=$4 before after log=$WORK/h2load.log
  before=$(cpu_ticks "$pid")
  timeout $((SECONDS_PER_RUN + 60)) "${CLIENT_PIN[@]}" h2load $options -c "$connections" -t "$THREADS" -D "$SECONDS_PER_RUN" \
    --warm-up-time=1 "$url" >"$log" 2>&1
  after=$(cpu_ticks "$pid")
  local rps requests failed
  rps=$(awk '/^finished in/ { gsub(",", "", $4); print $4 }' "$log")
  requests=$(awk '/^requests:/ { print $8 }' "$log")
  failed=$(awk '/^requests:/ { print $10 }' "$log")
  [ "${failed:-0}" = 0 ] || echo "  ($failed failed requests: $(grep '^status codes' "$log"))" >&2
  echo "${rps:-0} $((after - before)) ${requests:-0}"
}

echo "h2load -t $THREADS, $SECONDS_PER_RUN s per run after 1 s warm-up, $REPEATS run(s) each, interleaved"
pinning_text
printf '%-5s %-4s %5s %11s %11s %6s %13s %8s\n' file prot conns "program r/s" "nginx r/s" ratio "ratio min-max" "cpu/req"
for file in ${FILES:-small large}; do
  for protocol in ${PROTOCOLS:-h1 h2c}; do
    if [ "$protocol" = h1 ]; then
      options="--h1"; nginx_port=$NGINX_H1_PORT
    elif [ "$file" = small ]; then
      options="-m 10"; nginx_port=$NGINX_H2_PORT
    else
      options="-m 1"; nginx_port=$NGINX_H2_PORT
    fi
    for connections in ${CONNECTIONS:-10 100 1000}; do
      our_rates=() their_rates=() ratios=() cpus=()
      for run in $(seq "$REPEATS"); do
        # Which server goes first alternates, so that a drift of the
        # machine's load weighs on both alike.
        for turn in $([ $((run % 2)) = 1 ] && echo ours theirs || echo theirs ours); do
          if [ "$turn" = ours ]; then
            read -r ours our_ticks our_requests < <(measure "http://127.0.0.1:$PORT/featurefiles/0/0/$file.usda" "$options" "$connections" "$SERVER_PID")
          else
            read -r theirs their_ticks their_requests < <(measure "http://127.0.0.1:$nginx_port/featurefiles/0/0/$file.usda" "$options" "$connections" "$NGINX_PID")
          fi
        done
        our_rates+=("$ours")
        their_rates+=("$theirs")
        ratios+=("$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
        cpus+=("$(awk -v a="$our_ticks" -v n="$our_requests" -v b="$their_ticks" -v m="$their_requests" \
          'BEGIN { if (n > 0 && m > 0 && b > 0) printf "%.3f", (a / n) / (b / m); else print 0 }')")
      done
      read -r ours _ _ < <(median_spread "${our_rates[@]}")
      read -r theirs _ _ < <(median_spread "${their_rates[@]}")
      read -r ratio low high < <(median_spread "${ratios[@]}")
      read -r cpu _ _ < <(median_spread "${cpus[@]}")
      printf '%-5s %-4s %5s %11.0f %11.0f %6.2f %6.2f-%-6.2f %8.2f\n' "$([ $file = small ] && echo 20KB || echo 10MB)" \
        "$protocol" "$connections" "$ours" "$theirs" "$ratio" "$low" "$high" "$cpu"
      [ -n "${LOAD_RUNS_LOG:-}" ] && echo "$file $protocol $connections ours ${our_rates[*]} nginx ${their_rates[*]}" >>"$LOAD_RUNS_LOG"
    done
  done
done
