#!/bin/bash
# What clients that send half a request head cost a normal client when the
# descriptor limit is a desktop terminal's: the program runs under
# `ulimit -n 1024` while COUNT connections (default 2000) each send part of a
# request head and wait. Normal requests fetch the index one after another,
# a new connection each, 20 ms apart: alone, while the half-sent connections
# are being made, and once they all wait. The script prints the latency of
# the normal requests in each phase (median, 90th and 99th percentile,
# highest; curl's total time), failed requests, and the server's CPU use
# while the connections wait (a spinning loop would show here).
#
# usage: bench/host_half_sent.sh <program> [count] [repeats] [requests per phase]
#   <program> is the model_beacon executable, or host_test_driver from the
#   hosting tests. Defaults: 2000 connections, 1 repeat, 100 requests.
#   Environment: SERVER_CPUS, CLIENT_CPUS (see bench/host_namespace.sh); the
#   half-sent connections and the normal requests come from the clients'
#   processors.
#
# Runs inside a private network namespace made here (root needed); all
# traffic goes to 127.0.0.1 inside it (bench/host_namespace.sh).

set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 <model_beacon | host_test_driver> [count] [repeats] [requests per phase]" >&2
  exit 2
fi
PROGRAM=$(realpath "$1")
COUNT=${2:-2000}
REPEATS=${3:-1}
REQUESTS=${4:-100}
PORT=8000
CLIENT=$(dirname "$(realpath "$0")")/../model_beacon/tests/hosting_attack_client.py

PROGRAM_PID=""
ATTACK_PID=""
BENCH_TOOLS="python3"
BENCH_CHILDREN() { echo $ATTACK_PID $PROGRAM_PID; }
source "$(dirname "$(realpath "$0")")/host_namespace.sh"

# The half-sent connections need more descriptors than the server gets.
ulimit -n $((COUNT + 1024))
SERVER_DESCRIPTORS=1024 start_program
URL=http://127.0.0.1:$PORT/api/features

# probe <phase> <count> [ready file]: normal requests, 20 ms apart, each on a
# new connection (Connection: close, read to the end), one line "phase code
# milliseconds" each in $WORK/latency. With a ready file, the requests made
# before it says "connected" are of phase "connecting" and <count> more are
# made after; "started <ticks>" is written to $WORK/ready_ticks when the
# phase proper starts.
probe() {
  "${CLIENT_PIN[@]}" python3 - "$PORT" "$1" "$2" "${3:-}" "$PROGRAM_PID" >>"$WORK/latency" 2>>"$WORK/probe.err" <<'PY'
import socket, sys, time
port, phase, count, ready, server = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
request = b"GET /api/features HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"

def ticks():
    with open(f"/proc/{server}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])

def one():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(request)
            answer = b""
            while True:
                data = s.recv(65536)
                if not data:
                    break
                answer += data
        code = answer[9:12].decode() if answer.startswith(b"HTTP/1.1 ") else "000"
    except OSError:
        code = "000"
    return code, (time.monotonic() - start) * 1000

def is_ready():
    try:
        with open(ready) as f:
            return "connected" in f.read()
    except OSError:
        return False

if ready:
    while not is_ready():
        code, ms = one()
        print(f"connecting {code} {ms:.2f}", flush=True)
        time.sleep(0.02)
    print(f"started {ticks()} {time.monotonic()}", file=sys.stderr, flush=True)
for _ in range(count):
    code, ms = one()
    print(f"{phase} {code} {ms:.2f}", flush=True)
    time.sleep(0.02)
if ready:
    print(f"ended {ticks()} {time.monotonic()}", file=sys.stderr, flush=True)
PY
}

: >"$WORK/latency"
: >"$WORK/probe.err"
for run in $(seq "$REPEATS"); do
  probe alone "$REQUESTS"
  # Held for longer than the probes take; the server's head timeout (10 s)
  # closes the ones it keeps, and no new ones come.
  timeout 120 "${CLIENT_PIN[@]}" python3 "$CLIENT" half-sent 127.0.0.1 "$PORT" "$COUNT" 30 \
    >"$WORK/attack.out" 2>"$WORK/attack.ready" &
  ATTACK_PID=$!
  probe waiting "$REQUESTS" "$WORK/attack.ready"
  kill "$ATTACK_PID" 2>/dev/null
  wait "$ATTACK_PID" 2>/dev/null
  ATTACK_PID=""
  sleep 1
done

echo "$COUNT half-sent connections, server under ulimit -n 1024; $REPEATS run(s), normal requests 20 ms apart"
pinning_text
printf '%-11s %8s %6s %9s %9s %9s %9s\n' phase requests failed "median ms" "p90 ms" "p99 ms" "max ms"
for phase in alone connecting waiting; do
  awk -v p="$phase" '$1 == p' "$WORK/latency" >"$WORK/phase"
  total=$(wc -l <"$WORK/phase")
  [ "$total" = 0 ] && continue
  failed=$(awk '$2 != 200' "$WORK/phase" | wc -l)
  awk '$2 == 200 { print $3 }' "$WORK/phase" | sort -g | awk -v p="$phase" -v n="$total" -v f="$failed" '
    { v[NR] = $1 }
    function at(q) { i = int(q * NR + 0.999999); if (i < 1) i = 1; if (i > NR) i = NR; return v[i] }
    END { if (NR == 0) { printf "%-11s %8d %6d\n", p, n, f; exit }
          printf "%-11s %8d %6d %9.1f %9.1f %9.1f %9.1f\n", p, n, f, at(0.5), at(0.9), at(0.99), v[NR] }'
done
awk -v hz="$(getconf CLK_TCK)" '$1 == "started" { t = $2; s = $3 } $1 == "ended" { ticks += $2 - t; seconds += $3 - s }
  END { if (seconds > 0) printf "server CPU while the connections wait: %.1f %% of one processor (%d ticks in %.1f s)\n", 100 * ticks / hz / seconds, ticks, seconds }' "$WORK/probe.err"
grep -v '^started\|^ended' "$WORK/probe.err" | head -n 5
