#!/bin/bash
# Load test of the output-folder server with h2load (nghttp2-client).
#
# usage: bench/host_load.sh <program> [requests for the index] [requests for the large file]
#   <program> is the model_beacon executable, or host_test_driver from the
#   hosting tests (same hosting stage, no conversion).
#
# The server listens on 0.0.0.0, so it runs inside a private network namespace
# made here (root needed): a veth pair with a documentation address carries the
# default route that the hosting stage asks for, and all load goes to
# 127.0.0.1 inside that namespace. Request counts are fixed and every h2load
# run has a time limit.
#
# Measured: requests/s for GET /api/features and for GET of a 10 MB .usda,
# over HTTP/1.1 and HTTP/2 (prior knowledge), 100 concurrent connections.

set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 <model_beacon | host_test_driver> [index requests] [large file requests]" >&2
  exit 2
fi
PROGRAM=$(realpath "$1")
INDEX_REQUESTS=${2:-100000}
LARGE_REQUESTS=${3:-2000}
CONNECTIONS=100
PORT=8000
REPO=$(cd "$(dirname "$0")/.." && pwd)

if [ "${HOST_LOAD_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
    echo "needs root and network namespaces (unshare -n): the server must not listen on the real network" >&2
    exit 77
  fi
  for tool in h2load curl ip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 77; }
  done
  HOST_LOAD_IN_NAMESPACE=1 exec unshare -n "$0" "$@"
fi

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

ip link set lo up
ip link add veth0 type veth peer name veth1
ip addr add 192.0.2.10/24 dev veth0
ip link set veth0 up
ip link set veth1 up
ip route add default via 192.0.2.1 dev veth0

OUT=$WORK/out
mkdir -p "$OUT/api"
CONTENT="generated index"
if [ "$(basename "$PROGRAM")" = model_beacon ] && [ -d "$REPO/examples/models" ]; then
  # A converted example: the index and the model files of examples/models.
  if "$PROGRAM" -i "$REPO/examples/models" -o "$OUT" >"$WORK/convert.log" 2>&1; then
    CONTENT="examples/models converted"
  else
    echo "conversion of examples/models failed, serving a generated index instead:" >&2
    tail -n 5 "$WORK/convert.log" >&2
  fi
fi
if [ ! -s "$OUT/api/features" ]; then
  printf '{"data":[{"abbr":"","classType":"modelElementRoot","name":"example","objectProps":[],"parent":"0","parentName":"","shapeType":""}],"success":true}' \
    >"$OUT/api/features"
fi

# A 10 MB USD scene: one mesh with many points.
LARGE=$OUT/featurefiles/0/large/large.usda
mkdir -p "$(dirname "$LARGE")"
awk 'BEGIN {
  print "#usda 1.0\n(\n    upAxis = \"Y\"\n)\n\ndef Mesh \"large\"\n{\n    point3f[] points = ["
  for (i = 0; bytes < 10000000; ++i) {
    line = sprintf("        (%.6f, %.6f, %.6f),", i * 0.001, i * 0.002, -i * 0.003)
    print line
    bytes += length(line) + 1
  }
  print "    ]\n}"
}' >"$LARGE"

case "$(basename "$PROGRAM")" in
  model_beacon) "$PROGRAM" -o "$OUT" --skip-conversion --start-server --port "$PORT" >"$WORK/server.log" 2>&1 & ;;
  *) "$PROGRAM" "$OUT" "$PORT" >"$WORK/server.log" 2>&1 & ;;
esac
SERVER_PID=$!

for _ in $(seq 200); do
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$PORT/api/features" && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "server ended:" >&2; cat "$WORK/server.log" >&2; exit 1; }
  sleep 0.05
done

THREADS=$(nproc)
[ "$THREADS" -gt 8 ] && THREADS=8

# run <label> <requests> <path> <protocol option>
run() {
  local label=$1 requests=$2 path=$3 protocol=$4
  local log=$WORK/h2load.log
  timeout 300 h2load $protocol -n "$requests" -c "$CONNECTIONS" -t "$THREADS" \
    "http://127.0.0.1:$PORT$path" >"$log" 2>&1
  local finished succeeded
  finished=$(grep '^finished in' "$log")
  succeeded=$(grep '^requests:' "$log" | sed 's/.* \([0-9]*\) succeeded.*/\1/')
  printf '%-32s %s (succeeded %s of %s)\n' "$label" "${finished#finished in }" "$succeeded" "$requests"
}

echo "server: $(basename "$PROGRAM"), $(nproc) hardware threads, $CONNECTIONS connections, h2load -t $THREADS"
echo "content: $CONTENT; index: $(stat -c %s "$OUT/api/features") bytes, large.usda: $(stat -c %s "$LARGE") bytes"
run "index        HTTP/1.1" "$INDEX_REQUESTS" /api/features --h1
run "index        HTTP/2" "$INDEX_REQUESTS" /api/features ""
run "large .usda  HTTP/1.1" "$LARGE_REQUESTS" /featurefiles/0/large/large.usda --h1
run "large .usda  HTTP/2" "$LARGE_REQUESTS" /featurefiles/0/large/large.usda ""
