# Shared set-up of the hosting attack tests, sourced by each of them with the
# test's own arguments: <host_test_driver>.
#
# The script re-runs itself inside a private network namespace (root needed),
# where a veth pair with a documentation address carries the default route
# that the hosting stage asks for; every request goes to 127.0.0.1 inside that
# namespace. Exit status of the tests: 0 passed, 1 failed, 77 skipped.

set -u

PROGRAM=$(realpath "$1")
CLIENT=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/hosting_attack_client.py

if [ "${HOSTING_ATTACK_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: needs root for a private network namespace"
    exit 77
  fi
  for tool in unshare ip curl timeout python3 ${ATTACK_TOOLS:-}; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  if ! unshare -n true 2>/dev/null; then
    echo "skipped: cannot create a network namespace here"
    exit 77
  fi
  HOSTING_ATTACK_IN_NAMESPACE=1 exec unshare -n "$0" "$@"
fi

PORT=8000
BASE=http://127.0.0.1:$PORT
FAILURES=0
WORK=$(mktemp -d)
OUT=$WORK/out
SERVER_PID=""
HELPER_PIDS=""

cleanup() {
  for pid in $HELPER_PIDS; do kill "$pid" 2>/dev/null; done
  for pid in $HELPER_PIDS; do wait "$pid" 2>/dev/null; done
  if [ -n "$SERVER_PID" ]; then
    kill -CONT "$SERVER_PID" 2>/dev/null
    kill "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

ip link set lo up
ip link add veth0 type veth peer name veth1
ip addr add 192.0.2.10/24 dev veth0
ip link set veth0 up
ip link set veth1 up
ip route add default via 192.0.2.1 dev veth0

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
    exec "$PROGRAM" "$OUT" "$PORT" ${1:+"$1"}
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
