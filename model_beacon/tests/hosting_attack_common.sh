# Shared set-up of the hosting attack tests, sourced by each of them with the
# test's own arguments: <host_test_driver>.
#
# The script re-runs itself inside a private network namespace (root needed),
# where a veth pair with a documentation address carries the default route
# that the hosting stage asks for; every request goes to 127.0.0.1 inside that
# namespace. Exit status of the tests: 0 passed, 1 failed, 77 skipped.

. "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh"
CLIENT=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/hosting_attack_client.py

in_network_namespace "ip curl timeout python3 ${ATTACK_TOOLS:-}" "$@"

PORT=8000
BASE=http://127.0.0.1:$PORT
OUT=$WORK/out
SERVER_PID=""
HELPER_PIDS=""

stop_processes() {
  for pid in $HELPER_PIDS; do kill "$pid" 2>/dev/null; done
  for pid in $HELPER_PIDS; do wait "$pid" 2>/dev/null; done
  if [ -n "$SERVER_PID" ]; then
    kill -CONT "$SERVER_PID" 2>/dev/null
    kill "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
  fi
}

ip link set lo up
add_default_route

mkdir -p "$OUT/api" "$OUT/featurefiles/0/0"
printf '{"data":[],"success":true}' >"$OUT/api/features"
head -c 20000 /dev/urandom >"$OUT/featurefiles/0/0/small.usda"

# start_server [timeout seconds]: host_test_driver in the background on
# $PORT, with every client timeout shortened when given and at most
# $SERVER_DESCRIPTORS open descriptors when that is set; waits (bounded) until
# it answers.
start_server() {
  (
    if [ -n "${SERVER_DESCRIPTORS:-}" ]; then ulimit -n "$SERVER_DESCRIPTORS" || exit 1; fi
    exec "$BIN" "$OUT" "$PORT" ${1:+"$1"}
  ) >"$WORK/server.out" 2>"$WORK/server.err" &
  SERVER_PID=$!
  for _ in $(seq 200); do
    curl -s -o /dev/null --max-time 2 "$BASE/api/features" && return 0
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
      cat "$WORK/server.out" "$WORK/server.err"
      break
    fi
    sleep 0.05
  done
  echo "the server did not start"
  exit 1
}

# expect_serving <what>: the server still runs and answers a normal request
# over HTTP/1.1 and HTTP/2 with the right bytes.
expect_serving() {
  kill -0 "$SERVER_PID" 2>/dev/null || { fail "$1: the server ended"; tail -n 3 "$WORK/server.out"; return; }
  local protocol
  for protocol in --http1.1 --http2-prior-knowledge; do
    curl -s --max-time 10 $protocol -o "$WORK/check" "$BASE/featurefiles/0/0/small.usda"
    cmp -s "$WORK/check" "$OUT/featurefiles/0/0/small.usda" || fail "$1: a normal request $protocol"
  done
}

# cpu_ticks: user + system clock ticks the server has used so far.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$SERVER_PID/stat"
}

# resident_kb: the server's resident memory in kB.
resident_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status"
}
